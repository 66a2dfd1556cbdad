// The wizard's source pages and the source-objects tree, driven offscreen on the example's shop
// database, a real SQLite file read through the SQLite ODBC driver.
#include "wizard/MsWizard.h"
#include "wizard/ConnectFrames.h"
#include "wizard/MsConnectFrames.h"
#include "wizard/ObjectTree.h"
#include "wizard/SourceObjectsFrame.h"
#include "wizard/tests/WizardRunSupport.h"

#include "framework/BaseAppConsts.h"
#include "framework/BaseOptions.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/testing/UiTesting.h"
#include "metadata/CoreMeta.h"
#include "platform/base/tests/TestEnvGuard.h"
#include "platform/registry/Registry.h"
#include "products/ProductConsts.h"
#include "wizard/tests/MessageBoxAnswers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orvex {
namespace {

using ::testing::ElementsAre;

using test::AnswerBox;


// Gives each test a new shop data source and a visible wizard started without program arguments.
// Pages are reached through real button clicks, so the tests cover the checks a page makes before
// it lets the user go on, as well as the work done on the way. Boxes is a member because AnswerBox
// keeps a reference to it until the dialog opens, which happens after the helper has returned.
class SourcePages : public ::testing::Test {
protected:
    void SetUp() override
    {
        Source = std::make_unique<testing::TShopSource>();
        Wizard = std::make_unique<TfmMsWizard>();
        Wizard->SetProgramArguments({});
        Wizard->show();
    }
    void TearDown() override
    {
        // The wizard reads through the shop's data source, so it is destroyed before the source is
        // taken away.
        Wizard.reset();
        Source.reset();
    }
    // Welcome -> Connection Type -> Source Database with the shop's data source -> Next.
    void ConnectShop()
    {
        // An ASSERT in this helper ends only the helper, not the test that called it; a failure
        // here therefore tends to be followed by further failures, and the first one is the one to
        // look at.
        Next();
        ASSERT_EQ(Wizard->ActivePage(), Wizard->tsConnectionType);
        Next();
        ASSERT_EQ(Wizard->ActivePage(), Wizard->tsSourceDatabase);
        Wizard->ODBCConnectFrame->cbUserODBCDSN()->setCurrentText("OrvexShop");
        Next();
        ASSERT_EQ(Wizard->ActivePage(), Wizard->tsSourceObjectsToExtract);
    }
    // The click is handled before it returns, including a connect or a read of the structure.
    // Clicking a disabled button does nothing, so a test must check the active page to know
    // whether the step was taken.
    void Next() { Wizard->NextButton()->click(); }
    void SetMask(const char* mask)
    {
        // The mask has an effect only while both the selected-objects choice and the "like" box
        // are on, so both are set every time.
        Wizard->rbExtractSelected->setChecked(true);
        Wizard->cbOnlyTablesLike->setChecked(true);
        Wizard->edTablesMask->setText(mask);
    }
    TSelectSourceObjectsFrame& Frame() { return *Wizard->SelectSourceObjectsFrame; }
    QTreeWidgetItem* TableNode(const char* name)
    {
        // Goes through the table nodes wherever they stand in the tree and compares the name
        // exactly. The result is null for a table that has no node, which a test uses to show that
        // a table was left out.
        for (QTreeWidgetItem* node : Frame().TableNodes())
            if (node->text(0) == name)
                return node;
        return nullptr;
    }
    static Qt::CheckState Check(QTreeWidgetItem* node) { return node->checkState(TSelectSourceObjectsFrame::tlSourceDBCheck); }
    void ClickImport(QTreeWidgetItem* node)
    {
        QTreeWidget* tree = Frame().tlSourceDB();
        // The row must be visible to have a usable rectangle, so the caller expands the node's
        // parents and this line scrolls to it.
        tree->scrollToItem(node);
        const QRect cell = tree->visualItemRect(node);
        // Takes the left edge of the check column from the header and goes ten pixels in, to land
        // on the check box. Both coordinates are relative to the viewport, which is why the click
        // is sent there and not to the tree itself.
        const int x = tree->header()->sectionViewportPosition(TSelectSourceObjectsFrame::tlSourceDBCheck) + 10;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(x, cell.center().y()));
    }

    std::unique_ptr<testing::TShopSource> Source;
    std::unique_ptr<TfmMsWizard> Wizard;
    std::vector<std::string> Boxes;
};

TEST_F(SourcePages, NextConnectsInTheProgressWindowOnceForTheSameText)
{
    Next();
    Next();
    EXPECT_FALSE(Wizard->NextButton()->isEnabled()) << "no data source chosen";
    Wizard->ODBCConnectFrame->cbUserODBCDSN()->setCurrentText("OrvexShop");
    EXPECT_TRUE(Wizard->NextButton()->isEnabled());
    // A Back pressed while the connect runs is not taken.
    QTimer::singleShot(0, Wizard.get(), [this] { Wizard->BackButton()->click(); });
    Next();
    EXPECT_EQ(Wizard->ActivePage(), Wizard->tsSourceObjectsToExtract);
    EXPECT_EQ(Wizard->ConnectCount(), 1);
    EXPECT_THAT(Wizard->LastProgressTasks(), ElementsAre("Connecting to the database...", "Retrieving schema information..."));
    EXPECT_NE(Wizard->SourceDatabase()->Tables().FindByName("order_lines"), nullptr);
    EXPECT_TRUE(Wizard->edScriptFile->text().endsWith(".sql"));
    // Going back and forward without touching the connection must reuse the open one, so the count
    // stays at 1 although Next passes the same page twice.
    Wizard->BackButton()->click();
    Next();
    EXPECT_EQ(Wizard->ActivePage(), Wizard->tsSourceObjectsToExtract);
    EXPECT_EQ(Wizard->ConnectCount(), 1) << "the same connection text connects once";
}

TEST_F(SourcePages, NameMasksMatchAnywhereAndBadMasksStopBeforeReading)
{
    ConnectShop();
    // The rows show the rules of a mask: "?" stands for at most one character, so "ab?c" takes
    // "abc" and "abxc" but not "abyyc"; "*" stands for a run of characters; letter case is
    // ignored; and the mask may match in the middle of a name, as in "xxabcyy".
    struct Case {
        const char* mask;
        const char* table;
        bool matches;
    } cases[] = {{"ab?c", "abc", true},     {"ab?c", "abxc", true},   {"ab?c", "xxabcyy", true},
                 {"ab?c", "abyyc", false},  {"ord*", "orders", true}, {"ord*", "order_lines", true},
                 {"ORD*", "orders", true},  {"ord*", "customers", false}};
    for (const Case& c : cases) {
        SetMask(c.mask);
        EXPECT_EQ(Wizard->TableMatchesFilter(c.table, ""), c.matches) << c.mask << " / " << c.table;
    }
    Wizard->rbExtractAll->setChecked(true);
    EXPECT_TRUE(Wizard->TableMatchesFilter("anything", "")) << "extract all ignores the mask";

    SetMask("[");
    // Each queued answer serves one dialog, so it is queued again before every Next that should be
    // refused. The first mask is malformed and the second is valid but finds no table; both leave
    // the wizard on the same page.
    AnswerBox(Boxes);
    Next();
    SetMask("zzz");
    AnswerBox(Boxes);
    Next();
    EXPECT_THAT(Boxes, ElementsAre("Syntax error in 'like as' expression at position 1",
                                   "Could not find tables in the database like as 'zzz'."));
    EXPECT_EQ(Wizard->ActivePage(), Wizard->tsSourceObjectsToExtract);

    // After two refusals a good mask must still work from the same page. Only the two matching
    // tables are read, and ElementsAre also fixes their order.
    SetMask("ord*");
    Next();
    EXPECT_EQ(Wizard->ActivePage(), Wizard->tsMigrationType);
    std::vector<std::string> names;
    for (TCoreTable* t : Wizard->SourceDatabase()->Tables())
        names.push_back(t->Name);
    EXPECT_THAT(names, ElementsAre("orders", "order_lines"));
    EXPECT_THAT(Wizard->LastProgressTasks(),
                ElementsAre("Refreshing tables...", "Refreshing indices...", "Refreshing primary and unique keys...",
                            "Refreshing foreign keys...", "Visualizing..."));
}

TEST_F(SourcePages, SkippedKeysStillReadForeignKeysAndSkippedForeignKeysReadNone)
{
    ConnectShop();
    Wizard->rbExtractSelected->setChecked(true);
    Wizard->cbNoKeys->setChecked(true);
    Next();
    ASSERT_EQ(Wizard->ActivePage(), Wizard->tsMigrationType);
    // Counts anew at each call, because going through the page again reads the structure again and
    // the earlier objects must not be relied on.
    auto keys = [this] {
        int n = 0;
        for (TCoreTable* t : Wizard->SourceDatabase()->Tables())
            n += t->ForeignKeys().Count();
        return n;
    };
    // One key from orders and two from order_lines make 3, although primary and unique keys were
    // skipped.
    EXPECT_EQ(keys(), 3) << "orders refers to customers, order_lines to orders and products";
    Wizard->BackButton()->click();
    Wizard->cbNoKeys->setChecked(false);
    // The opposite choice: the keys are read and the foreign keys are not, so the count falls to 0
    // and the step for foreign keys disappears from the progress list.
    Wizard->cbNoForeignKeys->setChecked(true);
    Next();
    ASSERT_EQ(Wizard->ActivePage(), Wizard->tsMigrationType);
    EXPECT_EQ(keys(), 0);
    EXPECT_THAT(Wizard->LastProgressTasks(), ElementsAre("Refreshing tables...", "Refreshing indices...",
                                                         "Refreshing primary and unique keys...", "Visualizing..."));
}

TEST_F(SourcePages, SourceObjectsTreeChecksGroupsAndDetails)
{
    ConnectShop();
    Next(); // read the structure
    Next(); // Migration Type
    ASSERT_EQ(Wizard->ActivePage(), Wizard->tsSourceDBObjectsToTransfer);
    TCoreDatabase* db = Wizard->SourceDatabase();
    // Taken before the metadata is changed. The changes below are made to the objects in memory,
    // not to the database, and appear only once the tree is filled again.
    const std::size_t before = Frame().TableNodes().size();
    // A table without fields is left out; one without indexes has an unchecked Indexes group.
    db->Tables().FindByName("products")->Fields().Clear();
    db->Tables().FindByName("customers")->Indexes().Clear();
    Frame().FillSourceTree(db);
    ASSERT_EQ(Frame().TableNodes().size(), before - 1);
    EXPECT_EQ(TableNode("products"), nullptr);
    QTreeWidgetItem* customers = TableNode("customers");
    ASSERT_NE(customers, nullptr);
    // The groups under a table have a fixed order, fields at 0 and indexes at 1, and the rest of
    // the test addresses them by these positions.
    EXPECT_EQ(customers->child(1)->text(0), "Indexes");
    EXPECT_EQ(Check(customers->child(1)), Qt::Unchecked);
    EXPECT_EQ(Check(customers->child(0)), Qt::Checked);

    // order_lines: one of its five fields cleared by a click makes Fields undetermined.
    QTreeWidgetItem* lines = TableNode("order_lines");
    ASSERT_NE(lines, nullptr);
    // The node and its group are both expanded because the simulated click needs a field row that
    // is laid out on the screen.
    lines->setExpanded(true);
    QTreeWidgetItem* fields = lines->child(0);
    fields->setExpanded(true);
    ASSERT_EQ(fields->childCount(), 5);
    EXPECT_EQ(fields->child(0)->text(TSelectSourceObjectsFrame::tlSourceDBDescription), "INTEGER NOT NULL");
    ClickImport(fields->child(1));
    EXPECT_EQ(Check(fields->child(1)), Qt::Unchecked);
    EXPECT_EQ(Check(fields), Qt::PartiallyChecked);
    // The count covers all children of the group, not just the checked ones: it stays at 5 with
    // one field cleared.
    EXPECT_EQ(TObjectNameDelegate::CountText(fields), "(5)");
    // Clicking the undetermined group sets it and its children.
    ClickImport(fields);
    // A click on an undetermined group always means "set", never "clear", and it carries the field
    // cleared above along with it.
    EXPECT_EQ(Check(fields), Qt::Checked);
    EXPECT_EQ(Check(fields->child(1)), Qt::Checked);

    // The Indexes group shows its table's details and one row per index.
    QTreeWidgetItem* indexes = lines->child(1);
    Frame().tlSourceDB()->setCurrentItem(indexes);
    EXPECT_EQ(Frame().laSourceDetailsHint()->text(), " Details for table 'order_lines'");
    QTreeWidget* details = Frame().tlSourceDetails();
    ASSERT_GE(details->topLevelItemCount(), 3);
    EXPECT_EQ(details->topLevelItem(0)->text(0), "Name");
    EXPECT_EQ(details->topLevelItem(0)->text(1), "order_lines");
    // The property rows come first, starting with the name, and the group of the selected kind is
    // the last top-level row.
    QTreeWidgetItem* group = details->topLevelItem(details->topLevelItemCount() - 1);
    EXPECT_EQ(group->text(0), "Indexes");
    EXPECT_EQ(group->childCount(), indexes->childCount());
    EXPECT_GE(indexes->childCount(), 1);
    EXPECT_EQ(group->child(0)->text(1), indexes->child(0)->text(TSelectSourceObjectsFrame::tlSourceDBDescription));

    // Popup captions follow the focused node.
    Frame().UpdatePopupCaptions();
    // The captions take the kind of object from the current node: a group names its own objects,
    // while a table node speaks of tables.
    EXPECT_EQ(Frame().aSelectAll->text(), "Select All Indexes");
    Frame().tlSourceDB()->setCurrentItem(lines);
    Frame().UpdatePopupCaptions();
    EXPECT_EQ(Frame().aUnselectAll->text(), "Unselect All Tables");

    // Every table cleared: Next is refused.
    Frame().UnselectAll();
    EXPECT_EQ(Frame().GetCheckedTableCount(), 0);
    AnswerBox(Boxes);
    Next();
    EXPECT_THAT(Boxes, ElementsAre("You should select source tables to import"));
    EXPECT_EQ(Wizard->ActivePage(), Wizard->tsSourceDBObjectsToTransfer);
    // Inverting an empty selection checks every table in the tree. That is one less than the
    // earlier count, because the table without fields has no node.
    Frame().InvertSelection();
    EXPECT_EQ(Frame().GetCheckedTableCount(), static_cast<int>(before - 1));
    int items = 0;
    // Counts only the ids that can be found again in the database, so a node carrying a stale or
    // wrong id would not help to reach the required number.
    Frame().ForEachItemSelection([&](void*, bool, std::int64_t id) { items += db->FindItemByID(id) != nullptr; }, nullptr);
    EXPECT_GT(items, 3) << "tables, fields, indexes and keys all reach the conversion";
}

TEST_F(SourcePages, ObjectRoutinesShowFullNumbersOneBasedPartsAndTheForeignTable)
{
    ConnectShop();
    Next();
    TCoreTable* orders = Wizard->SourceDatabase()->Tables().FindByName("orders");
    ASSERT_NE(orders, nullptr);
    TCoreField* id = orders->Fields().GetItem(0);
    // The value is 2 to the power of 32, one more than an unsigned 32-bit number can hold; a
    // conversion through such a type would show 0.
    id->Increment = 4294967296;
    EXPECT_EQ(GetPropertyCaption(pkIncrement, 0), "Increment");
    EXPECT_EQ(GetPropertyValue(id, pkIncrement, 0), "4294967296");
    // Parts are addressed from zero but shown from one, so index 0 has the caption "No 1".
    for (TPropertyKind kind : {pkIndexField, pkKeyField, pkRefField})
        EXPECT_EQ(GetPropertyCaption(kind, 0), "No 1");
    // A property that the object's class does not have, like a missing object on the next line,
    // gives an empty text and no error, so callers can ask without checking first.
    EXPECT_EQ(GetPropertyValue(id, pkPrimary, 0), "") << "a kind of another class gives nothing";
    EXPECT_EQ(GetPropertyValue(nullptr, pkName, 0), "");
    ASSERT_EQ(orders->ForeignKeys().Count(), 1);
    TCoreForeignKey* key = orders->ForeignKeys().GetItem(0);
    key->ForeignTableSchema = "main";
    // The catalog is left out when it is empty or names the current database, whatever the letter
    // case; the upper-case row covers the latter. Another catalog is put in front of the schema,
    // as in "other.main.customers".
    struct Case {
        std::string catalog;
        const char* text;
    } cases[] = {{"", "main.customers"},
                 {QString::fromStdString(Wizard->SourceDatabase()->GetName()).toUpper().toStdString(), "main.customers"},
                 {"other", "other.main.customers"}};
    for (const Case& c : cases) {
        key->ForeignTableCatalog = c.catalog;
        EXPECT_EQ(GetForeignTableText(*key), c.text) << c.catalog;
    }
    EXPECT_TRUE(IsGroupImage(oiSchemas) && IsGroupImage(oiFields) && !IsGroupImage(oiSchema));
    EXPECT_TRUE(IsObjectImage(oiSchema) && !IsObjectImage(oiTables));
}

TEST_F(SourcePages, DataOnlyStepNumbersAndTheOleDbForOdbcWarning)
{
    Wizard->rbImport->setChecked(true);
    // Jumps straight to the page, past the connect and the reading of the structure, which the
    // step numbers do not need.
    Wizard->SetActivePage(Wizard->tsMigrationType);
    Next();
    EXPECT_EQ(Wizard->ActivePage(), Wizard->tsTransferType) << "Source Objects to Transfer is hidden";
    // Step numbers count only the pages that are in use: with the object selection hidden, the
    // target page is 5 and the following ones continue without a gap up to 9.
    struct Case {
        QWidget* page;
        int step;
    } cases[] = {{Wizard->tsTransferType, 5}, {Wizard->tsDataTables, 6}, {Wizard->tsScripts, 7},
                 {Wizard->tsDataOptions, 8}, {Wizard->tsSummary(), 9}};
    for (const Case& c : cases) {
        Wizard->SetActivePage(c.page);
        EXPECT_EQ(Wizard->GetStepNumber(), c.step) << c.page->objectName().toStdString();
    }
    EXPECT_EQ(Wizard->PageCaption(Wizard->tsTransferType), "Target SQL Server database.");

    Wizard->rbOleDB->setChecked(true);
    Wizard->SetActivePage(Wizard->tsConnectionType);
    Next();
    // The attribute name is in lower case on purpose of the check: the provider must be recognised
    // whatever the case of its key.
    Wizard->OleDBConnectFrame->SetDBName("provider=MSDASQL;DSN=OrvexShop");
    // Answering No keeps the user on the page and must come before any connect, which the count of
    // 0 confirms.
    AnswerBox(Boxes, mrNo);
    Next();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_THAT(Boxes[0], ::testing::StartsWith("You choose OLE DB Provider for ODBC Drivers"));
    EXPECT_EQ(Wizard->ActivePage(), Wizard->tsSourceDatabase);
    EXPECT_EQ(Wizard->ConnectCount(), 0);
}

TEST(WizardTransferType, RadioButtonsEnableTheirGroupAndTheScriptNeedsItsNames)
{
    testing::TShopSource source;
    TfmMsWizard wizard;
    wizard.SetProgramArguments({});
    wizard.show();
    // Opened directly, without a connect first, because this page's enabling rules depend on its
    // own controls alone as far as the test goes.
    wizard.SetActivePage(wizard.tsTransferType);
    EXPECT_FALSE(wizard.edScriptFile->isEnabled());
    EXPECT_FALSE(wizard.edScriptDatabase->isEnabled());
    EXPECT_FALSE(wizard.NextButton()->isEnabled()) << "online needs a server to connect to";
    wizard.rbGenerateScript->setChecked(true);
    EXPECT_TRUE(wizard.IsScriptMode());
    EXPECT_TRUE(wizard.edScriptFile->isEnabled());
    EXPECT_TRUE(wizard.cbAddCreateDatabase->isChecked());
    EXPECT_TRUE(wizard.edScriptDatabase->isEnabled());
    EXPECT_FALSE(wizard.NextButton()->isEnabled()) << "no file name";
    wizard.edScriptFile->setText("/tmp/shop.sql");
    EXPECT_TRUE(wizard.NextButton()->isEnabled());
    // A name made only of blanks counts as missing and blocks Next, just like an empty one.
    wizard.edScriptDatabase->setText("   ");
    EXPECT_FALSE(wizard.NextButton()->isEnabled()) << "CREATE DATABASE needs a name";
    // Without CREATE DATABASE the blank name no longer blocks Next. Once the USE statement is off
    // as well, nothing needs the name and its edit is disabled.
    wizard.cbAddCreateDatabase->setChecked(false);
    EXPECT_TRUE(wizard.NextButton()->isEnabled());
    wizard.cbAddUseStatement->setChecked(false);
    EXPECT_FALSE(wizard.edScriptDatabase->isEnabled()) << "neither statement needs the name";
    wizard.rbTransferOnline->setChecked(true);
    EXPECT_FALSE(wizard.edScriptFile->isEnabled());
    EXPECT_TRUE(wizard.DestinationFrame->isEnabled());
}

TEST(WizardOptions, ExitAsksFirstAndTheSqlLogSettingsLiveInTheOptions)
{
    testing::TShopSource source;
    {
        // The first wizard is destroyed at the end of this block, before the second one is built,
        // so what the second shows was stored and loaded and not shared in memory. The shop source
        // lives across both.
        TfmMsWizard wizard;
        wizard.SetProgramArguments({});
        wizard.show();
        EXPECT_FALSE(wizard.cbWriteSQLLog->isChecked());
        EXPECT_FALSE(wizard.edLogFile->isEnabled());
        EXPECT_TRUE(wizard.edLogFile->text().endsWith("/errors.txt"));
        EXPECT_TRUE(wizard.rbLogFailedOnly->isChecked());
        wizard.cbWriteSQLLog->setChecked(true);
        EXPECT_TRUE(wizard.edLogFile->isEnabled());
        wizard.rbLogAll->setChecked(true);
        wizard.edLogFile->setText("/var/tmp/orvex-sql.txt");
        std::vector<std::string> boxes;
        AnswerBox(boxes, mrNo);
        wizard.close();
        EXPECT_THAT(boxes, ElementsAre("Are you sure you wish to quit Velmora Orvex?"));
        EXPECT_TRUE(wizard.isVisible()) << "No keeps the wizard open";
        // With the question switched off, close() opens no box, so no further answer is queued for
        // it.
        wizard.Options().ConfirmExit = false;
        wizard.close();
        EXPECT_FALSE(wizard.isVisible());
    }
    TfmMsWizard again;
    again.SetProgramArguments({});
    again.show();
    EXPECT_TRUE(again.cbWriteSQLLog->isChecked());
    EXPECT_TRUE(again.rbLogAll->isChecked());
    EXPECT_EQ(again.edLogFile->text(), "/var/tmp/orvex-sql.txt");
}

TEST(ScriptName, DefaultSchemaGivesAFileNameThatStaysInTheScriptFolder)
{
    // Both kinds of slash separate folders, and only the last part without its last extension is
    // kept: "a\b/c.d.e" gives "c.d". When nothing usable remains, as for an empty schema or
    // "dir/..", the name falls back to "new_database", so the result can never lead out of the
    // script folder.
    struct Case {
        const char* schema;
        const char* name;
    } cases[] = {{"main", "main"},           {"", "new_database"},         {"C:\\data\\shop.mdb", "shop"},
                 {"../../etc/passwd", "passwd"}, {"dir/..", "new_database"}, {"a\\b/c.d.e", "c.d"}};
    for (const Case& c : cases)
        EXPECT_EQ(TfmWizard::ScriptNameFromSchema(c.schema), c.name) << c.schema;
}

using testing::Shoot;

// Walks through the pages in the order a user would and takes a picture before each further step.
// It connects to the shop database on the way, so the pictures show real tables and fields.
TEST(Screenshots, WizardSourcePagesAndSourceObjectsTree)
{
    testing::TShopSource source;
    TfmMsWizard wizard;
    wizard.SetProgramArguments({});
    wizard.resize(820, 600);
    wizard.show();
    wizard.NextButton()->click();
    Shoot(wizard, "connection-type");
    wizard.NextButton()->click();
    wizard.ODBCConnectFrame->cbUserODBCDSN()->setCurrentText("OrvexShop");
    Shoot(wizard, "source-database");
    wizard.NextButton()->click();
    wizard.rbExtractSelected->setChecked(true);
    wizard.cbOnlyTablesLike->setChecked(true);
    wizard.cbNoKeys->setChecked(true);
    Shoot(wizard, "source-objects-to-extract");
    wizard.NextButton()->click();
    Shoot(wizard, "migration-type");
    wizard.NextButton()->click();
    auto& frame = *wizard.SelectSourceObjectsFrame;
    frame.tlSourceDB()->expandAll();
    for (QTreeWidgetItem* table : frame.TableNodes())
        if (table->text(0) == "order_lines") {
            // Clears one index directly, so that the picture contains an unchecked entry, and then
            // selects the Indexes group to fill the details beside the tree. This relies on
            // order_lines having at least one index.
            table->child(1)->child(0)->setCheckState(TSelectSourceObjectsFrame::tlSourceDBCheck, Qt::Unchecked);
            frame.tlSourceDB()->setCurrentItem(table->child(1));
        }
    frame.tlSourceDB()->setFocus();
    Shoot(wizard, "source-objects-tree");
    wizard.NextButton()->click();
    Shoot(wizard, "transfer-type");
}

} // namespace
} // namespace orvex
