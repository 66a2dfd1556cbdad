// The structure editors on the SQL Server model, and the wizard's structure and script pages
// driven offscreen on the example's shop database (SQLite through its ODBC driver).
#include "wizard/MsWizard.h"
#include "wizard/ConnectFrames.h"
#include "wizard/ObjectTree.h"
#include "wizard/SourceObjectsFrame.h"
#include "wizard/TypeMapEditors.h"

#include "engine/MsDBConvertor.h"
#include "engine/MsEngine.h"
#include "engine/MsSqlDatabase.h"
#include "framework/BaseAppConsts.h"
#include "framework/sqledit/SqlEditor.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/testing/UiTesting.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsForeignKeys.h"
#include "metadata/mssql/MsTables.h"
#include "platform/ado/recorder/Recorder.h"
#include "platform/ado/recorder/SqlServerGreeting.h"
#include "platform/base/tests/TestEnvGuard.h"
#include "wizard/MsConnectFrames.h"
#include "wizard/tests/WizardRunSupport.h"
#include "platform/registry/Registry.h"
#include "products/ProductConsts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orvex {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// A model destination with two tables: dbo.customers(id identity, name varchar(max), note) and
// sales.ORDERS(id, customer_id -> customers.id, price decimal(10,2)).
struct TModel {
    // This in-memory model is never connected to a server in these tests. The member initializer
    // runs before the constructor body, so the helpers below can already add tables to Db.
    std::unique_ptr<TMsSqlDatabase> Db = MsEngine().NewDestinationDatabase();
    // Adds an empty table to the model and returns it for filling. The pointer refers to an item
    // of Db's table collection, so use it only while the model lives.
    TMSTable* Table(const char* name, const char* owner)
    {
        auto* t = static_cast<TMSTable*>(Db->MsTables().Add());
        t->SetName(name);
        t->SetOwner(owner);
        return t;
    }
    // Appends a column. The digits after the decimal point go in through SetPrecision and the
    // total digits through SetSize, so decimal(10,2) is Size 10 and Precision 2.
    static TMSField* Field(TMSTable* t, const char* name, TMSFieldType type, int size = 0, int scale = 0)
    {
        auto* f = static_cast<TMSField*>(t->Fields().Add());
        f->SetName(name);
        f->SetFieldType(type);
        f->SetSize(size);
        f->SetPrecision(scale);
        return f;
    }
    TModel()
    {
        TMSTable* c = Table("customers", "dbo");
        Field(c, "id", msftInt)->SetIsIdentity(true);
        // A size of -1 is how the model holds varchar(max). The column editor test relies on it:
        // the editor shows it as a ticked Max box with size 0 and saves it as -1 again.
        Field(c, "name", msftVarChar, -1);
        Field(c, "note", msftNVarChar, 50);
        TMSTable* o = Table("ORDERS", "sales");
        Field(o, "id", msftInt);
        Field(o, "customer_id", msftInt);
        Field(o, "price", msftDecimal, 10, 2);
        // The key names its target by owner, table and column text. Renaming customers.id
        // therefore has to rewrite this list too, which the rename test checks.
        auto* key = static_cast<TMSForeignKey*>(o->ForeignKeys().Add());
        key->SetName("fk_orders_customers");
        key->SetTableFields(std::vector<std::string>{"customer_id"});
        key->SetForeignTable("customers");
        key->SetForeignTableOwner("dbo");
        key->SetForeignTableFields(std::vector<std::string>{"id"});
    }
};

std::vector<std::string> ComboItems(QComboBox* combo)
{
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(combo->itemText(i).toStdString());
    return items;
}

// One row of the type map test. The members down to setSpecificSizeZero are the input and the
// user's steps; those after it are the expected state of the form and the values saved back into
// the map.
struct TMapCase {
    const char* what;
    TMSFieldType type;
    int size, scale;
    bool max;
    const char* chooseType; // nullptr: keep
    bool setSpecificSizeZero;
    bool okEnabled;
    bool sizeChecked, maxChecked, scaleChecked;
    // -2 is the saved value when the matching "specific" box is not ticked, so it differs from a
    // real 0.
    int savedSize, savedScale;
};

} // namespace

TEST(TypeMapEditor, LoadsRulesAndSavesEntries)
{
    // In the first row size 0 loads as "not specific" and is saved as -2. In the max row both the
    // size and max boxes are ticked and 0 is saved. In the row that types size 0 without max, OK
    // is disabled, yet SaveTypeMap called directly still writes 0.
    const TMapCase cases[] = {
        {"nothing specific", msftVarChar, 0, 0, false, nullptr, false, true, false, false, false, -2, -2},
        {"max flag", msftVarChar, -2, 0, true, nullptr, false, true, true, true, false, 0, -2},
        {"int clears both", msftDecimal, 10, 2, false, "int", false, true, false, false, false, -2, -2},
        {"size 0 without max", msftVarChar, 10, 0, false, nullptr, true, false, true, false, false, 0, -2},
        {"decimal keeps both", msftDecimal, 10, 2, false, nullptr, false, true, true, false, true, 10, 2},
    };
    TModel model;
    for (const TMapCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new map and a new form, so a box ticked by one case cannot leak into the
        // next.
        TMsFieldMap map;
        map.FieldType = sqlftChar;
        map.MsFieldType = c.type;
        map.Size = c.size;
        map.Precision = c.scale;
        map.Max = c.max;
        TfmMsEditDataTypeMap form;
        form.FillDestinationTypes(model.Db.get());
        form.LoadTypeMap(map);
        EXPECT_EQ(form.edSourceType->text().toStdString(), "CHAR");
        if (c.chooseType)
            form.cbDestType->setCurrentText(c.chooseType);
        // The size box is ticked before the value is set, which gives the one combination the form
        // refuses: a specific size of 0 with Max not ticked.
        if (c.setSpecificSizeZero) {
            form.cbSpecificSize->setChecked(true);
            form.seSize->setValue(0);
        }
        // The test refreshes the actions itself, because no event loop turns between the edits
        // above and the checks below.
        form.UpdateActions();
        EXPECT_EQ(form.aOK()->isEnabled(), c.okEnabled);
        EXPECT_EQ(form.cbSpecificSize->isChecked(), c.sizeChecked);
        EXPECT_EQ(form.cbMaxSize->isChecked(), c.maxChecked);
        EXPECT_EQ(form.cbSpecificScale->isChecked(), c.scaleChecked);
        // Saving goes into the same map that was loaded, so the checks also prove that old values
        // are overwritten: decimal 10 and 2 switched to int ends as -2 and -2.
        form.SaveTypeMap(map);
        EXPECT_EQ(map.Size, c.savedSize);
        EXPECT_EQ(map.Precision, c.savedScale);
        if (c.chooseType) {
            EXPECT_EQ(map.MsFieldType, msftInt);
        }
    }
    // A version 7 server lists none of the later types.
    model.Db->MsDatabase().ServerVersion = 7;
    TfmMsEditDataTypeMap form;
    form.FillDestinationTypes(model.Db.get());
    const std::vector<std::string> items = ComboItems(form.cbDestType);
    for (const char* missing : {"bigint", "sql_variant", "table", "xml"})
        EXPECT_THAT(items, Not(Contains(missing)));
    EXPECT_THAT(items, Contains("varchar"));
    EXPECT_EQ(form.laDestType->text().toStdString(), "SQL Server type");
}

// Renames dbo.customers through the dialog, first to a name already taken and then to a free one.
// The two modal steps are nested: the first drives the editor, and its first OK click opens the
// message box that the second step answers.
TEST(TableEditor, RefusesAnExistingNameAndSavesOwner)
{
    // Must come before the first dialog opens: the steps queued with OnNextModal stand in for the
    // user, and without them a modal dialog would wait for input.
    test::InstallModalScript();
    TModel model;
    std::vector<std::string> boxes;
    bool stayed = false;
    test::OnNextModal([&](QDialog& d) {
        auto& form = dynamic_cast<TfmEditTable&>(d);
        EXPECT_EQ(ComboItems(form.Frame()->cbOwner).front(), "<Default>");
        form.Frame()->edTable->setText("  ");
        form.UpdateActions();
        EXPECT_FALSE(form.aOK()->isEnabled()) << "a blank name";
        // The clash is found although the case differs and the existing table belongs to sales,
        // while the edited one belongs to dbo.
        form.Frame()->edTable->setText("orders"); // sales.ORDERS in other case
        form.UpdateActions();
        // This click returns only after the message box has been closed by the second step. The
        // editor must still be open then, which is recorded in stayed and checked after EditTable
        // returns.
        form.bOk()->click();
        stayed = form.isVisible();
        form.Frame()->edTable->setText("clients");
        form.UpdateActions();
        form.bOk()->click();
    });
    test::OnNextModal([&](QDialog& d) {
        auto* box = dynamic_cast<TMessageDlgForm*>(&d);
        boxes.push_back(box ? box->TextLabel()->text().toStdString() : "?");
        d.done(mrOk);
    });
    std::string name = "dbo.customers";
    // The name is both input and output: it goes in as "dbo.customers" and comes back as
    // "clients", without the owner. The owner is therefore checked on the model itself.
    EXPECT_TRUE(EditTable(name, model.Db->MsDatabase(), 0));
    EXPECT_TRUE(stayed);
    EXPECT_THAT(boxes, ElementsAre("Table 'orders' already exists in the database."));
    EXPECT_EQ(name, "clients");
    // The owner the (unconnected) list does not hold is kept.
    EXPECT_EQ(model.Db->MsTables().FindByName("dbo.clients")->GetOwner(), "dbo");

    // A table the database does not hold: no dialog at all.
    bool shown = false;
    // This step is expected to stay unused. It would record and close a dialog if one opened, and
    // it has to be cleared at the end so that it does not answer a dialog of a later test.
    test::OnNextModal([&](QDialog& d) { shown = true; d.done(0); });
    std::string missing = "nowhere";
    EXPECT_FALSE(EditTable(missing, model.Db->MsDatabase(), 0));
    EXPECT_FALSE(shown);
    test::ModalSteps().clear();
}

// Works on the editor's frame directly, without running the dialog. Each block opens its own form,
// so the state set in one block does not reach the next.
TEST(ColumnEditor, TypeRulesIdentityCollationAndLongNames)
{
    TModel model;
    TMSTable* customers = model.Db->MsTables().FindByName("customers");
    TMSTable* orders = model.Db->MsTables().FindByName("ORDERS");
    // The database is handed over before Setup loads the column. The caller keeps the returned
    // form alive for as long as it uses the frame reference taken from it.
    auto open = [&](TMSTable* table, const char* column) {
        auto form = std::make_unique<TfmEditColumn>();
        form->Frame()->SetDatabase(model.Db->MsDatabase(), 0);
        form->Frame()->Setup(*table, column);
        return form;
    };
    {
        auto form = open(customers, "name");
        TEditColumnFrame& f = *form->Frame();
        EXPECT_TRUE(f.cbMax->isChecked());
        EXPECT_EQ(f.edSize->value(), 0);
        EXPECT_EQ(f.cbCollation->currentText().toStdString(), "Default");
        EXPECT_FALSE(f.chAutoInc->isEnabled()) << "customers.id is the identity";
        // Save turns the display values back into model values: Max with size 0 becomes -1 again,
        // and the "Default" collation entry becomes an empty string.
        f.Save(*f.Field());
        EXPECT_EQ(f.Field()->GetSize(), -1);
        EXPECT_EQ(f.Field()->GetCollation(), "");
    }
    {
        auto form = open(customers, "id");
        EXPECT_TRUE(form->Frame()->chAutoInc->isEnabled()) << "on the identity column itself";
    }
    {
        auto form = open(orders, "price");
        TEditColumnFrame& f = *form->Frame();
        EXPECT_TRUE(f.edPrecision->isEnabled());
        EXPECT_EQ(f.edPrecision->value(), 2);
        // Choosing int must also drop the scale of 2 loaded from decimal(10,2); otherwise a
        // disabled box would still hold a value that no longer fits the type.
        f.cbType->setCurrentText("int");
        EXPECT_FALSE(f.edPrecision->isEnabled());
        EXPECT_EQ(f.edPrecision->value(), 0);
        EXPECT_FALSE(f.cbMax->isEnabled());
        // Unlike customers, ORDERS has no identity column yet, so switching to an integer type
        // makes the identity box available.
        EXPECT_TRUE(f.chAutoInc->isEnabled());
    }
    {
        // A converted name longer than the typing limit survives OK unchanged.
        const std::string longName(128, 'n');
        TModel::Field(orders, longName.c_str(), msftInt);
        auto form = open(orders, longName.c_str());
        TEditColumnFrame& f = *form->Frame();
        // A QLineEdit cuts its text to maxLength even when the text is set by code. With a fixed
        // limit of 64 this name would be shortened on loading, and Save would then rename the
        // column.
        EXPECT_EQ(f.edField->text().size(), 128);
        f.Save(*f.Field());
        EXPECT_EQ(f.Field()->GetName(), longName);
        // Typing stops at 64 characters.
        auto other = open(orders, "id");
        other->Frame()->edField->setText(QString(64, 'x'));
        // The field already holds 64 characters, so both simulated key presses have to be dropped.
        QTest::keyClicks(other->Frame()->edField, "yz");
        EXPECT_EQ(other->Frame()->edField->text().size(), 64);
    }
}

// Goes through the wizard rather than the frame alone, because the column being renamed is in
// customers while the key that must follow it is in ORDERS.
TEST(ColumnEditor, RenameFollowsForeignKeysOfOtherTables)
{
    test::InstallModalScript();
    SetAppConsts(AppConstsClass<TMsAppConsts>());
    TModel model;
    test::OnNextModal([](QDialog& d) {
        auto& form = dynamic_cast<TfmEditColumn&>(d);
        form.Frame()->edField->setText("customer_no");
        form.UpdateActions();
        form.bOk()->click();
    });
    TfmMsWizard wizard;
    // The wizard edits its own model: move the test's tables there.
    wizard.ModelDestination()->MsTables().Assign(model.Db->MsTables());
    // EditColumn takes the column name by reference and hands back the new one, here "id" in and
    // "customer_no" out.
    std::string column = "id";
    EXPECT_TRUE(wizard.EditColumn("dbo.customers", column));
    EXPECT_EQ(column, "customer_no");
    TMSTable* orders = wizard.ModelDestination()->MsTables().FindByName("ORDERS");
    auto* key = static_cast<TMSForeignKey*>(orders->ForeignKeys().GetItem(0));
    EXPECT_EQ(key->GetForeignTableFields().at(0).Name, "customer_no");
    test::ModalSteps().clear();
}

TEST(MsWizardTexts, MappedTypesAndDescriptions)
{
    SetAppConsts(AppConstsClass<TMsAppConsts>());
    TfmMsWizard wizard;
    // A size of -2 gives the bare type name, int ignores its size of 4, and a scale of 0 is left
    // out, so 10 and 0 give decimal(10).
    struct {
        TMSFieldType type;
        int size, scale;
        const char* text;
    } cases[] = {{msftVarChar, 50, 0, "varchar(50)"}, {msftDecimal, 10, 2, "decimal(10,2)"},
                 {msftVarChar, -2, 0, "varchar"},     {msftInt, 4, 0, "int"},
                 {msftDecimal, 10, 0, "decimal(10)"}};
    for (const auto& c : cases) {
        TMsFieldMap map;
        map.MsFieldType = c.type;
        map.Size = c.size;
        map.Precision = c.scale;
        EXPECT_EQ(wizard.GetMappedTypeText(map), c.text);
    }
    TModel model;
    TMSTable* orders = model.Db->MsTables().FindByName("ORDERS");
    EXPECT_EQ(wizard.GetObjectDescription(orders->ForeignKeys().GetItem(0)), "(customer_id) ref table dbo.customers (id)");
    // The description of a model column puts a blank after the comma, while the mapped type text
    // above does not. The two texts are checked separately, so keep both spellings.
    EXPECT_EQ(wizard.GetObjectDescription(orders->FindField("price")), "decimal(10, 2)");
}

namespace {


// Finds a table's node by the end of its text, so a prefix such as an owner does not matter. The
// first match wins, and the result is null when no node fits.
QTreeWidgetItem* RootNode(QTreeWidget* tree, const char* text)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0).endsWith(text))
            return tree->topLevelItem(i);
    return nullptr;
}

// Joins the three columns of each row with bars: the property, the source value and the
// destination value, as in "Data Type|INTEGER|int".
std::vector<std::string> DetailRows(QTreeWidget* details)
{
    std::vector<std::string> rows;
    for (int i = 0; i < details->topLevelItemCount(); ++i) {
        QTreeWidgetItem* r = details->topLevelItem(i);
        rows.push_back((r->text(0) + "|" + r->text(1) + "|" + r->text(2)).toStdString());
    }
    return rows;
}

// Welcome to Transfer Type in script mode on the shop database.
void WalkToTransferType(TfmMsWizard& wizard)
{
    // Callers must already hold a TShopSource and have shown the wizard; both tests that use this
    // helper do so first.
    auto next = [&] { wizard.NextButton()->click(); };
    next();
    next();
    wizard.ODBCConnectFrame->cbUserODBCDSN()->setCurrentText("OrvexShop");
    next();
    next();
    next();
    // A failed ASSERT leaves only this helper, not the test that called it. The caller's own page
    // checks then report the wrong page.
    ASSERT_EQ(wizard.ActivePage(), wizard.tsSourceDBObjectsToTransfer);
    next();
    ASSERT_EQ(wizard.ActivePage(), wizard.tsTransferType);
    // Only the choice is made here. The caller presses Next, so it can still set the script file
    // or take a picture on this page.
    wizard.rbGenerateScript->setChecked(true);
}

} // namespace

TEST(StructurePages, ScriptModeConvertsShowsDetailsAndWritesTheScriptOfTheScriptVersion)
{
    // Declared before the wizard so that it is destroyed after it; the wizard reads from this
    // database throughout the test.
    testing::TShopSource source;
    TfmMsWizard wizard;
    wizard.SetProgramArguments({});
    wizard.show();
    WalkToTransferType(wizard);
    // The file name's save button.
    const QString chosen = QDir(source.Home.path()).filePath("my_script.sql");
    ASSERT_TRUE(wizard.bScriptFile->isEnabled());
    // The step is queued before the click, because the click does not return until the file dialog
    // is closed. accept is protected in QFileDialog, so it is called by name through the
    // meta-object.
    test::OnNextModal([&](QDialog& d) {
        auto& files = dynamic_cast<QFileDialog&>(d);
        files.selectFile(chosen);
        QMetaObject::invokeMethod(&files, "accept");
    });
    wizard.bScriptFile->click();
    EXPECT_EQ(wizard.edScriptFile->text().toStdString(), chosen.toStdString());
    wizard.NextButton()->click();
    ASSERT_EQ(wizard.ActivePage(), wizard.tsAdvancedOptions);
    // Script mode has no server to ask, so only these two entries appear. The online test gets
    // "sales" as well, from the scripted schema rows.
    EXPECT_THAT(ComboItems(wizard.cbDefaultOwner), ElementsAre("<Default>", "dbo"));
    EXPECT_EQ(wizard.cbNamesStandard->currentText().toStdString(), "SQL Server");
    ASSERT_GT(wizard.tlTypeMap->topLevelItemCount(), 5);
    EXPECT_EQ(wizard.tlTypeMap->currentItem(), wizard.tlTypeMap->topLevelItem(0));

    wizard.NextButton()->click();
    ASSERT_EQ(wizard.ActivePage(), wizard.tsTargetDBStructure);
    QTreeWidget* tree = wizard.tlTargetDB;
    EXPECT_EQ(tree->topLevelItemCount(), wizard.ModelDestination()->MsTables().Count());
    EXPECT_GE(tree->topLevelItemCount(), 4);
    QTreeWidgetItem* lines = RootNode(tree, "order_lines");
    ASSERT_NE(lines, nullptr);
    // The group order is fixed here because the code below reaches the groups by position: 0 for
    // fields, 1 for indexes and 2 for foreign keys.
    ASSERT_EQ(lines->childCount(), 3);
    EXPECT_EQ(lines->child(0)->text(0).toStdString(), "Fields");
    EXPECT_EQ(lines->child(1)->text(0).toStdString(), "Indexes");
    EXPECT_EQ(lines->child(2)->text(0).toStdString(), "Foreign Keys");
    EXPECT_EQ(lines->child(0)->childCount(), 5);
    EXPECT_EQ(lines->child(2)->childCount(), 2);
    EXPECT_TRUE(wizard.aEditObject->isEnabled()) << "a table node is focused";

    // The Indexes group: one "No %d" row per pair of source and destination indexes.
    const int destIndexes = lines->child(1)->childCount();
    const int sourceIndexes = wizard.SourceDatabase()->Tables().FindByName("order_lines")->Indexes().Count();
    tree->setCurrentItem(lines->child(1));
    EXPECT_FALSE(wizard.aEditObject->isEnabled());
    const std::vector<std::string> rows = DetailRows(wizard.tlBothDeatils);
    // rfind with position 0 matches only at the start of the row, and each match adds 1. With 2
    // source and 3 destination indexes, for example, 2 numbered rows are expected.
    int numbered = 0;
    for (const std::string& r : rows)
        numbered += r.rfind("No ", 0) == 0;
    EXPECT_EQ(numbered, std::min(sourceIndexes, destIndexes));
    EXPECT_EQ(rows.at(0).substr(0, 5), "Name|");

    // A field's details and the column editor renaming it in the other tables' keys.
    QTreeWidgetItem* customers = RootNode(tree, "customers");
    ASSERT_NE(customers, nullptr);
    QTreeWidgetItem* idNode = customers->child(0)->child(0);
    tree->setCurrentItem(idNode);
    EXPECT_EQ(wizard.laBothDetails->text().toStdString(), " Details for field 'customer_id'");
    EXPECT_THAT(DetailRows(wizard.tlBothDeatils), Contains("Data Type|INTEGER|int"));
    test::OnNextModal([](QDialog& d) {
        auto& form = dynamic_cast<TfmEditColumn&>(d);
        form.Frame()->edField->setText("customer_no");
        form.UpdateActions();
        form.bOk()->click();
    });
    wizard.aEditObject->trigger();
    // idNode is the pointer taken before the edit, so the wizard has to relabel the node in place.
    // Rebuilding the tree on each edit would leave this pointer dangling.
    EXPECT_EQ(idNode->text(0).toStdString(), "customer_no");
    QTreeWidgetItem* orders = RootNode(tree, "orders");
    ASSERT_NE(orders, nullptr);
    // Column 1 holds the key's description, whose last parentheses list the referenced columns.
    // This shows that the rename reached both the model and the text of a node that was not
    // edited.
    EXPECT_THAT(orders->child(2)->child(0)->text(1).toStdString(), ::testing::HasSubstr("(customer_no)"));

    wizard.NextButton()->click();
    ASSERT_EQ(wizard.ActivePage(), wizard.tsDatabaseScript);
    // The expected text is generated from the wizard's model after the rename, so the page must
    // show a script built from the edited model and for the fixed script version.
    const std::string expected =
        MsEngine().CreateDatabaseScript(*wizard.ModelDestination(), true, true, true, true, kMsScriptServerVersion);
    QString shown = wizard.seSQLScript->text();
    EXPECT_EQ(shown.toStdString(), expected);
    EXPECT_THAT(expected, ::testing::HasSubstr("customer_no"));
    EXPECT_FALSE(wizard.paExecute->isVisibleTo(&wizard)) << "no execution in script mode";
    wizard.NextButton()->click();
    EXPECT_EQ(wizard.ActivePage(), wizard.tsDataTables);
}

namespace {

// Prepares the answers of the fake server: the greeting, two schemas and one failing statement.
// Matching is by prefix, so any table whose name starts with c would be refused; the scripts below
// keep to one-letter names for that reason.
void ScriptRecordedServer(recorder::RecorderScript& s)
{
    recorder::ScriptSqlServerGreeting(s);
    s.OnPrefix("SELECT s.schema_id AS id")
        .Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"principal", "nvarchar(128)"}, {"cmt", "nvarchar(4000)"}})
        .Row({std::int64_t(1), std::string("dbo"), std::string("dbo"), TNull{}})
        .Row({std::int64_t(5), std::string("sales"), std::string("dbo"), TNull{}});
    s.OnPrefix("CREATE TABLE c").Error("42S01", 2714, "There is already an object named 'c' in the database.");
}

// Queues one answer to a coming message box and notes its text, or "?" for another kind of dialog.
// Call it before the action that opens the box. The vector is held by reference and must outlive
// the step.
void Answer(std::vector<std::string>& texts, int result)
{
    test::OnNextModal([&texts, result](QDialog& d) {
        auto* box = dynamic_cast<TMessageDlgForm*>(&d);
        texts.push_back(box ? box->TextLabel()->text().toStdString() : std::string("?"));
        d.done(result);
    });
}

struct TLogRow {
    std::string state, line, start, message;
};

// Copies the log into plain strings, so the rows can still be compared after a later run has
// replaced the tree's items.
std::vector<TLogRow> LogRows(QTreeWidget* log)
{
    std::vector<TLogRow> rows;
    for (int i = 0; i < log->topLevelItemCount(); ++i) {
        QTreeWidgetItem* r = log->topLevelItem(i);
        rows.push_back({r->text(TfmWizard::slState).toStdString(), r->text(TfmWizard::slLine).toStdString(),
                        r->text(TfmWizard::slStart).toStdString(), r->text(TfmWizard::slMessage).toStdString()});
    }
    return rows;
}

// Counts the recorded calls whose summary line contains the text, at most once per line. It shows
// which statements really reached the driver, independent of the wizard's own log.
int CountCalls(const recorder::RecorderSession& rec, const std::string& text)
{
    int n = 0;
    for (const std::string& line : rec.Log().Summary())
        n += line.find(text) != std::string::npos;
    return n;
}

} // namespace

// The recording ODBC driver stands in for a SQL Server: it answers the catalog queries the
// connect makes and refuses the third statement.
TEST(StructurePages, OnlineScriptRunLogsLinesStopsOnAbortAndResumesThere)
{
    SetAppConsts(AppConstsClass<TMsAppConsts>());
    QTemporaryDir home;
    // Settings are redirected to a temporary folder before the wizard exists, and the default
    // location is restored at the end of the test.
    TRegistryLocation::SetDefault(TRegistryLocation::InFolder(home.path().toStdString() + "/registry"));
    recorder::RecorderSession rec;
    ScriptRecordedServer(rec.Script());
    rec.Apply();
    TfmMsWizard wizard;
    wizard.SetProgramArguments({});
    wizard.show();
    TMsDBConnectFrame& frame = *wizard.DestinationFrame;
    frame.SetHost("recorder");
    frame.SetSpecAuth(false);
    frame.SetLogin("sa");
    frame.SetPassword("pw");
    frame.SetDBName("shop");
    // Jumps over the earlier pages, so the connection fields had to be filled in first. The Next
    // click below makes the connection.
    wizard.SetActivePage(wizard.tsTransferType);
    std::vector<std::string> connectBoxes;
    // Queued only in case the connect reports a problem: the box would then be closed and its text
    // printed by the assertion. After a good connect the step is still waiting and is cleared
    // before it can take a later box.
    Answer(connectBoxes, mrOk);
    wizard.NextButton()->click();
    ASSERT_EQ(wizard.ActivePage(), wizard.tsAdvancedOptions) << ::testing::PrintToString(connectBoxes) << ::testing::PrintToString(rec.Log().Summary());
    test::ModalSteps().clear();
    ASSERT_TRUE(wizard.ModelDestination()->GetConnected());
    EXPECT_THAT(ComboItems(wizard.cbDefaultOwner), ElementsAre("<Default>", "dbo", "sales"));
    EXPECT_EQ(wizard.laDefaultOwner->text().toStdString(), "Default schema");
    wizard.NextButton()->click();
    wizard.NextButton()->click();
    ASSERT_EQ(wizard.ActivePage(), wizard.tsDatabaseScript);
    EXPECT_TRUE(wizard.ScriptNeedsRun()) << "a new destination connection";

    const QStringList script = {"CREATE TABLE a (i int)", "GO", "CREATE TABLE b (i int)", "GO", "CREATE TABLE c (i int)",
                                "GO", "CREATE TABLE d (i int)", "GO", "-- the last one", "CREATE TABLE e (i int)", "GO"};
    wizard.seSQLScript->SetLines(script);
    auto offsetOf = [&](int line) {
        int offset = 0;
        for (int i = 0; i + 1 < line; ++i)
            offset += int(script[i].size()) + 2;
        return std::to_string(offset);
    };
    wizard.SetExecutionPoint(1, true);
    std::vector<std::string> boxes;
    bool lockedWhileRunning = false;
    // The run opens two boxes in this order: the question about the failing statement, then the
    // closing summary, which the Answer below takes. The button states are stored here because
    // they can be seen only while the run is held up by the question.
    test::OnNextModal([&](QDialog& d) {
        // Asked about the failing statement while the run goes on.
        lockedWhileRunning = !wizard.BackButton()->isEnabled() && !wizard.NextButton()->isEnabled() &&
                             !wizard.aShowHelp()->isEnabled() &&
                             wizard.bExecuteScript->text() == "Stop Execution";
        boxes.push_back(dynamic_cast<TMessageDlgForm&>(d).TextLabel()->text().toStdString());
        d.done(100); // Abort
    });
    Answer(boxes, mrOk);
    wizard.bExecuteScript->click();
    EXPECT_TRUE(lockedWhileRunning);
    EXPECT_TRUE(wizard.aShowHelp()->isEnabled());
    EXPECT_TRUE(wizard.BackButton()->isEnabled());
    std::vector<TLogRow> rows = LogRows(wizard.tlSQLScriptLog);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].line, "1");
    EXPECT_EQ(rows[0].start, offsetOf(1));
    EXPECT_EQ(rows[0].message, "OK");
    EXPECT_EQ(rows[1].line, "3");
    EXPECT_EQ(rows[1].start, offsetOf(3));
    EXPECT_EQ(rows[2].line, "5");
    EXPECT_EQ(rows[2].start, offsetOf(5));
    EXPECT_THAT(rows[2].message, ::testing::HasSubstr("already an object named 'c'"));
    EXPECT_THAT(rows[3].message, ::testing::HasSubstr("Interrupted by user!"));
    EXPECT_EQ(rows[3].line, "");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_THAT(boxes[0], ::testing::HasSubstr("Error on execution statement at line 5:"));
    EXPECT_THAT(boxes[1], ::testing::HasSubstr("Statements processed: 3"));
    EXPECT_EQ(wizard.GetExecutionPoint(), 5) << "the point stays on the failing statement";
    EXPECT_EQ(wizard.bExecuteScript->text().toStdString(), "Execute Database Script");

    // The next run starts there; Ignore goes on to the end.
    boxes.clear();
    Answer(boxes, 200);
    Answer(boxes, mrOk);
    wizard.bExecuteScript->click();
    rows = LogRows(wizard.tlSQLScriptLog);
    // Again four rows, not eight: each run starts with an empty log.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].line, "5");
    EXPECT_EQ(rows[1].line, "7");
    EXPECT_EQ(rows[2].line, "9") << "a statement begins with the comment before it";
    EXPECT_EQ(rows[2].start, offsetOf(9));
    EXPECT_THAT(rows[3].message, ::testing::HasSubstr("Execution completed."));
    EXPECT_EQ(CountCalls(rec, "CREATE TABLE a"), 1) << "the first run's statements are not run again";
    EXPECT_EQ(wizard.GetExecutionPoint(), 0);

    // From line 10 only the text from line 10 on is split and run.
    wizard.SetExecutionPoint(10, false);
    Answer(boxes, mrOk);
    wizard.bExecuteScript->click();
    rows = LogRows(wizard.tlSQLScriptLog);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].line, "10");
    EXPECT_EQ(rows[0].start, offsetOf(10));
    EXPECT_EQ(CountCalls(rec, "CREATE TABLE d"), 1);
    EXPECT_EQ(CountCalls(rec, "CREATE TABLE e"), 2);
    // The statement of a log row is selected in the script.
    wizard.tlSQLScriptLog->setCurrentItem(wizard.tlSQLScriptLog->topLevelItem(0));
    wizard.ShowStatementInScript();
    // The selection covers the statement alone, without the GO line that ends it.
    EXPECT_EQ(wizard.seSQLScript->selectedText().toStdString(), "CREATE TABLE e (i int)");
    TRegistryLocation::ResetDefault();
}

// Online, the script page holds back the first Next with a reminder when the script has not been
// run. The second Next must not repeat it.
TEST(StructurePages, ScriptPageNextRemindsOnceThenGoesOn)
{
    SetAppConsts(AppConstsClass<TMsAppConsts>());
    QTemporaryDir home;
    TRegistryLocation::SetDefault(TRegistryLocation::InFolder(home.path().toStdString() + "/registry"));
    recorder::RecorderSession rec;
    ScriptRecordedServer(rec.Script());
    rec.Apply();
    TfmMsWizard wizard;
    wizard.SetProgramArguments({});
    wizard.show();
    TMsDBConnectFrame& frame = *wizard.DestinationFrame;
    frame.SetHost("recorder");
    frame.SetSpecAuth(false);
    frame.SetLogin("sa");
    frame.SetDBName("shop");
    wizard.SetActivePage(wizard.tsTransferType);
    // Three clicks lead from Transfer Type, where the connection is made, through the advanced
    // options and the structure page to the script page.
    wizard.NextButton()->click();
    wizard.NextButton()->click();
    wizard.NextButton()->click();
    ASSERT_EQ(wizard.ActivePage(), wizard.tsDatabaseScript);
    std::vector<std::string> boxes;
    Answer(boxes, mrOk);
    wizard.NextButton()->click();
    EXPECT_EQ(wizard.ActivePage(), wizard.tsDatabaseScript);
    EXPECT_THAT(boxes, ElementsAre("Please press the 'Execute Database Script' button to create the destination SQL Server database."));
    // The second Next goes on (here without a source the tables to copy cannot be listed).
    boxes.clear();
    Answer(boxes, mrOk);
    wizard.NextButton()->click();
    EXPECT_THAT(boxes, Not(Contains(::testing::HasSubstr("Please press"))));
    test::ModalSteps().clear();
    // Back to Transfer Type and forward without changes does not connect again.
    const int connects = CountCalls(rec, "SELECT USER AS usr");
    wizard.SetActivePage(wizard.tsTransferType);
    wizard.NextButton()->click();
    EXPECT_EQ(CountCalls(rec, "SELECT USER AS usr"), connects);
    TRegistryLocation::ResetDefault();
}

TEST(ScreenshotsStructure, WizardStructurePagesAndEditors)
{
    testing::TShopSource source;
    TfmMsWizard wizard;
    wizard.SetProgramArguments({});
    wizard.resize(820, 600);
    wizard.show();
    WalkToTransferType(wizard);
    // Adds the common prefix, so "edit-table" is saved as "wizard-edit-table", and fails the test
    // if the picture cannot be written.
    auto shoot = [&](QWidget& w, const char* name) { EXPECT_TRUE(test::SaveScreenshot(w, QString("wizard-") + name)); };
    shoot(wizard, "transfer-type-script");
    wizard.NextButton()->click();
    shoot(wizard, "database-script-options");
    wizard.NextButton()->click();
    wizard.tlTargetDB->expandAll();
    // Selecting the Indexes group fills the details list, so the picture shows the comparison of
    // source and destination as well as the tree.
    wizard.tlTargetDB->setCurrentItem(RootNode(wizard.tlTargetDB, "order_lines")->child(1));
    shoot(wizard, "database-structure");
    wizard.NextButton()->click();
    shoot(wizard, "database-script");

    // The editors are pictured on the small test model, not the shop database, and are drawn
    // without being run as dialogs, so no modal steps are needed.
    TModel model;
    TMsFieldMap map;
    map.FieldType = sqlftVarchar;
    map.MsFieldType = msftDecimal;
    map.Size = 10;
    map.Precision = 2;
    TfmMsEditDataTypeMap typeMap;
    typeMap.FillDestinationTypes(model.Db.get());
    typeMap.LoadTypeMap(map);
    shoot(typeMap, "edit-data-type-map");
    TfmEditTable table(model.Db->MsDatabase(), *model.Db->MsTables().FindByName("ORDERS"), 0);
    shoot(table, "edit-table");
    TfmEditColumn column;
    column.Frame()->SetDatabase(model.Db->MsDatabase(), 0);
    column.Frame()->Setup(*model.Db->MsTables().FindByName("ORDERS"), "price");
    shoot(column, "edit-column");
}

} // namespace orvex

namespace orvex {

// Pictures the script page after an aborted run, so that the log holds a success, an error and the
// interruption.
TEST(ScreenshotsStructure, OnlineScriptPageWithItsLog)
{
    SetAppConsts(AppConstsClass<TMsAppConsts>());
    QTemporaryDir home;
    TRegistryLocation::SetDefault(TRegistryLocation::InFolder(home.path().toStdString() + "/registry"));
    recorder::RecorderSession rec;
    ScriptRecordedServer(rec.Script());
    rec.Apply();
    TfmMsWizard wizard;
    wizard.SetProgramArguments({});
    wizard.resize(820, 600);
    wizard.show();
    TMsDBConnectFrame& frame = *wizard.DestinationFrame;
    frame.SetHost("recorder");
    frame.SetSpecAuth(false);
    frame.SetLogin("sa");
    frame.SetDBName("shop");
    wizard.SetActivePage(wizard.tsTransferType);
    wizard.NextButton()->click();
    wizard.NextButton()->click();
    wizard.NextButton()->click();
    wizard.seSQLScript->SetLines({"CREATE TABLE a (i int)", "GO", "CREATE TABLE c (i int)", "GO", "CREATE TABLE d (i int)", "GO"});
    wizard.SetExecutionPoint(1, true);
    std::vector<std::string> boxes;
    Answer(boxes, 100);
    Answer(boxes, mrOk);
    wizard.bExecuteScript->click();
    EXPECT_TRUE(test::SaveScreenshot(wizard, "wizard-database-script-online"));
    TRegistryLocation::ResetDefault();
}

} // namespace orvex
