// The tables-to-copy frame: pairing of destination and source tables and columns in both modes,
// validation, the filter call and what the frame writes into a project. The source is an offline
// model; the server's catalog (no SQL Server runs here) is a model the test fills, handed to the
// frame where it would read the live tables.
#include "wizard/TablesToCopyFrame.h"

#include "engine/MsSqlDatabase.h"
#include "engine/ProjectInfo.h"
#include "framework/sqledit/SqlEditor.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/testing/UiTesting.h"
#include "metadata/CoreMeta.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsTables.h"
#include "wizard/tests/MessageBoxAnswers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTest>
#include <QTreeWidget>

namespace orvex {
namespace {

using ::testing::ElementsAre;

// Swaps the frame's read of the live catalog for a copy of Server's tables. Server must be set
// before any fill that goes to the server.
class TTestTablesFrame : public TDataTablesFrame {
public:
    TMsSqlDatabase* Server = nullptr; // the server's tables as its catalog would answer
    int Reads = 0;

protected:
    void ReadLiveTables(TMsSqlDatabase& online, TMsSqlDatabase&) override
    {
        ++Reads;
        // The copy is made at fill time, so a test may still change Server's tables until it calls
        // FillDataTables.
        online.MsTables().Assign(Server->MsTables());
        for (int t = 0; t < online.MsTables().Count(); ++t) {
            TMSTable* table = online.MsTables().GetItem(t);
            // Clears the links on the copies, so pairing has to come from names or from the links
            // of the converted model.
            table->SourceItemId = 0;
            for (int f = 0; f < table->Fields().Count(); ++f)
                table->Fields().GetItem(f)->SourceItemId = 0;
        }
    }
};

// The table is created inside db's own collection. With an empty nameSpace the frame lists it by
// its bare name, "items"; with "sales" it becomes "sales.items".
TCoreTable* AddSourceTable(TCoreDatabase& db, const std::string& name, const std::vector<std::string>& fields,
                           const std::string& nameSpace = {})
{
    TCoreTable* table = db.Tables().Add();
    table->Name = name;
    table->NameSpace = nameSpace;
    for (const std::string& f : fields)
        table->Fields().Add()->Name = f;
    return table;
}

// Every field starts as an int; a test that needs another type changes it afterwards. An empty key
// leaves the table without an index, so it has no key columns.
TMSTable* AddDestTable(TMsSqlDatabase& db, const std::string& owner, const std::string& name,
                       const std::vector<std::string>& fields, const std::vector<std::string>& key = {})
{
    TMSTable* table = db.MsTables().Add();
    table->SetName(name);
    table->SetOwner(owner);
    for (const std::string& f : fields) {
        TMSField* field = table->Fields().Add();
        field->SetName(f);
        field->SetFieldType(msftInt);
    }
    if (!key.empty()) {
        TMSIndex* index = table->Indices().Add();
        index->SetName("PK_" + name);
        index->SetPrimary(true);
        for (const std::string& k : key)
            index->Parts().Add()->SetFieldName(k);
    }
    return table;
}

// A converted model table: linked to its source table and columns, as the conversion leaves it.
TMSTable* AddModelTable(TMsSqlDatabase& model, TCoreTable& source, int columns)
{
    TMSTable* table = model.MsTables().Add();
    table->SetName(source.Name);
    table->SetOwner("dbo");
    // The link is the source's id, not its name, so a test may rename the made table and it still
    // pairs.
    table->SourceItemId = source.Id();
    // Takes the source's first fields in order, so columns must not exceed the source's field
    // count.
    for (int i = 0; i < columns; ++i) {
        TMSField* field = table->Fields().Add();
        field->SetName(source.Fields().GetItem(i)->Name);
        field->SetFieldType(msftInt);
        field->SourceItemId = source.Fields().GetItem(i)->Id();
    }
    return table;
}

// Names count from one: Columns(3) gives c1, c2, c3. A shorter list is the start of a longer one,
// which lets a test drop a table's last columns.
std::vector<std::string> Columns(int n, const char* prefix = "c")
{
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

// Finds a row by its owner-qualified name, such as "dbo.a", so tests need not know the row order.
// Gives -1 when no row has that name.
int RowOf(const TDataTablesFrame& frame, const std::string& dest)
{
    for (int r = 0; r < frame.RowCount(); ++r)
        if (frame.RowDestTable(r) == dest)
            return r;
    return -1;
}

using test::AnswerBox;

// Members are destroyed in reverse order, so Frame goes before the databases it holds pointers to.
// Keep it declared after them.
struct TablesFrame : ::testing::Test {
    TMsSqlDatabase Source, Model, Online, Server;
    TTestTablesFrame Frame;
    std::vector<std::string> Boxes;
    TablesFrame() { Frame.Server = &Server; }
    // The queue of modal steps outlives the fixture, so an answer left unused here could be taken
    // by a box in the next test.
    ~TablesFrame() override { test::ModalSteps().clear(); }
};

// Of nine source columns the server lacks three in the first case, exactly a third, and the table
// is listed. With four missing it gets no row.
TEST_F(TablesFrame, FullMigrationOnlinePairsLiveTablesMissingAtMostAThirdOfTheirColumns)
{
    struct Case {
        int Missing;
        bool Listed;
    };
    for (const Case c : {Case{3, true}, Case{4, false}}) {
        SCOPED_TRACE(c.Missing);
        // Each case has its own databases, since the fixture's would still hold the tables added
        // for the case before.
        TMsSqlDatabase source, model, server, online;
        TTestTablesFrame frame;
        frame.Server = &server;
        TCoreTable* src = AddSourceTable(source, "orders", Columns(9));
        AddModelTable(model, *src, 9);
        AddDestTable(server, "dbo", "orders", Columns(9 - c.Missing));
        // The two flags are script mode and data-only mode; both false means a full migration to a
        // live server. The null is the project, so no saved choices are applied.
        frame.FillDataTables(&source, &model, false, false, nullptr, &online);
        ASSERT_EQ(frame.RowCount(), c.Listed ? 1 : 0);
        if (c.Listed) {
            EXPECT_EQ(frame.RowSourceTable(0), "orders");
            EXPECT_TRUE(frame.RowSelected(0));
            EXPECT_EQ(frame.RowInfo(0).SourceColumns[0], "c1") << "columns pair by their links";
        }
    }
}

TEST_F(TablesFrame, DataOnlyPrefersTheSourceTableOfTheSameOwner)
{
    AddSourceTable(Source, "items", {"id"});
    AddSourceTable(Source, "items", {"id"}, "sales");
    AddDestTable(Server, "sales", "items", {"id"});
    AddDestTable(Server, "stock", "items", {"id"});
    Frame.FillDataTables(&Source, &Model, false, true, nullptr, &Online);
    EXPECT_EQ(Frame.Reads, 1);
    EXPECT_THAT(Frame.SourceTableItems(), ElementsAre("", "items", "sales.items"));
    EXPECT_EQ(Frame.RowSourceTable(RowOf(Frame, "sales.items")), "sales.items");
    EXPECT_EQ(Frame.RowSourceTable(RowOf(Frame, "stock.items")), "items") << "any other owner: the first of that name";
}

TEST_F(TablesFrame, ATimestampColumnIsNeverPairedNorCountedUnpaired)
{
    AddSourceTable(Source, "t", {"id", "rv"});
    TMSTable* dest = AddDestTable(Server, "dbo", "t", {"id", "rv"}, {"id"});
    // AddDestTable makes only ints, so the type is changed here, before the fill copies the table.
    dest->Fields().GetItem(1)->SetFieldType(msftTimestamp);
    Frame.FillDataTables(&Source, &Model, false, true, nullptr, &Online);
    EXPECT_EQ(Frame.RowInfo(0).SourceColumns[1], "") << "the source has a column of that name";
    // No answer is queued because no box may appear. The unpaired rv would raise the question if
    // it were counted.
    EXPECT_TRUE(Frame.ValidateDataTables()) << "no question about unpaired columns";
    TImportTableList list;
    Frame.SaveDataTables(list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.GetItem(0).Fields.GetItem(1).IsTimestamp);
    EXPECT_TRUE(list.GetItem(0).UpdateByPrimaryKey) << "the key flags are those of the primary key";
}

TEST_F(TablesFrame, KeyColumnsAreNeededExceptForInsertAll)
{
    struct Case {
        TDataImportMode Mode;
        bool Valid;
    };
    AddSourceTable(Source, "t", {"id", "name"});
    AddDestTable(Server, "dbo", "t", {"id", "name"}); // no key on the server
    for (const Case c : {Case{dimInsertAll, true}, Case{dimUpdate, false}}) {
        SCOPED_TRACE(DataImportModeToStr(c.Mode));
        // Filling again pairs the row afresh, so the mode set by the case before does not carry
        // over.
        Frame.FillDataTables(&Source, &Model, false, true, nullptr, &Online);
        Frame.SetRowMode(0, DataImportModeToStr(c.Mode));
        Boxes.clear();
        // The answer has to be queued first: the box is modal, and ValidateDataTables returns only
        // after it is closed.
        AnswerBox(Boxes);
        EXPECT_EQ(Frame.ValidateDataTables(), c.Valid);
        if (c.Valid) {
            // The text after << is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(Boxes.empty()) << Boxes.front();
            EXPECT_EQ(Frame.RowHint(0), "");
            // A passing check leaves the queued answer unused; it is dropped so that the next case
            // starts with an empty queue.
            test::ModalSteps().clear();
        } else {
            ASSERT_EQ(Boxes.size(), 1u);
            EXPECT_EQ(Boxes[0], "The table 'dbo.t' is selected for updating, but key fields are not defined.\r\n"
                                "Please unselect the table or define the key fields.");
            EXPECT_EQ(Frame.RowHint(0), Boxes[0]);
            EXPECT_EQ(Frame.FocusedRow(), 0);
        }
    }
}

// Works through the reasons one at a time: a selected table without a source, unpaired columns,
// then nothing selected. The first and last are errors, the second only a question.
TEST_F(TablesFrame, ValidationFocusesTheFirstFailingRowAndAsksAboutUnpairedColumns)
{
    AddSourceTable(Source, "a", {"id"});
    AddSourceTable(Source, "b", {"id"});
    AddDestTable(Server, "dbo", "a", {"id", "extra"});
    AddDestTable(Server, "dbo", "b", {"id"});
    AddDestTable(Server, "dbo", "nomatch", {"id"});
    Frame.FillDataTables(&Source, &Model, false, true, nullptr, &Online);
    const int nomatch = RowOf(Frame, "dbo.nomatch");
    EXPECT_FALSE(Frame.RowSelected(nomatch));
    // None of these tables has a key. Insert All does not need one, so the key check stays out of
    // the way.
    for (int r = 0; r < Frame.RowCount(); ++r)
        Frame.SetRowMode(r, DataImportModeToStr(dimInsertAll));
    Frame.SetImportData(nomatch, true);
    EXPECT_EQ(Frame.RowSourceTable(nomatch), "") << "no source table of that name";
    AnswerBox(Boxes);
    // dbo.a already has its unpaired column "extra", yet the only box is about dbo.nomatch: a
    // missing source is reported before the question is asked.
    EXPECT_FALSE(Frame.ValidateDataTables());
    EXPECT_EQ(Frame.FocusedRow(), nomatch);
    EXPECT_THAT(Boxes, ElementsAre("The table 'dbo.nomatch' is selected to import data, but a corresponding source table "
                                   "is not defined.\r\nPlease specify a source table or unselect the table."));
    Frame.SetImportData(nomatch, false);
    Boxes.clear();
    // No stops the validation and puts the focus on dbo.a. All columns of dbo.b are paired, so the
    // question does not name it.
    AnswerBox(Boxes, mrNo);
    EXPECT_FALSE(Frame.ValidateDataTables());
    EXPECT_THAT(Boxes, ElementsAre("Corresponding source fields are not defined for some fields of SQL Server table(s) "
                                   "'dbo.a'.\r\nDo you wish to continue?"));
    EXPECT_EQ(Frame.RowDestTable(Frame.FocusedRow()), "dbo.a");
    EXPECT_EQ(Frame.RowHint(Frame.FocusedRow()), "Corresponding source fields are not defined for some fields of the table.");
    AnswerBox(Boxes, mrYes);
    EXPECT_TRUE(Frame.ValidateDataTables());

    Frame.SelectAllTables(false);
    Boxes.clear();
    AnswerBox(Boxes);
    EXPECT_FALSE(Frame.ValidateDataTables());
    EXPECT_THAT(Boxes, ElementsAre("Tables to import data are not defined."));
}

TEST_F(TablesFrame, FilterResultsLoseTrailingBlanksAndAnEmptyOneClearsTheCell)
{
    AddSourceTable(Source, "t", {"id"});
    AddDestTable(Server, "dbo", "t", {"id"});
    Frame.FillDataTables(&Source, &Model, false, true, nullptr, &Online);
    std::string answer;
    bool confirm = true;
    std::string seen;
    // answer and confirm are captured by reference, so setting them before each EditRowFilter call
    // decides what the callback returns. False means the user cancelled.
    Frame.EditFilterProc = [&](TCoreDatabase&, TCoreTable& table, std::string& filter) {
        seen = table.Name + ":" + filter;
        if (confirm)
            filter = answer;
        return confirm;
    };
    // Blanks, tabs and line breaks go from the end only; the spaces inside "id > 3" stay.
    answer = "id > 3 \r\n\t \n";
    Frame.EditRowFilter(0);
    EXPECT_EQ(Frame.RowInfo(0).RowFilter, "id > 3");
    EXPECT_EQ(Frame.RowFilterCell(0), "Yes");
    confirm = false;
    Frame.EditRowFilter(0);
    EXPECT_EQ(seen, "t:id > 3");
    EXPECT_EQ(Frame.RowInfo(0).RowFilter, "id > 3") << "cancel keeps the filter";
    confirm = true;
    // Nothing but blanks trims down to an empty string, which counts as no filter.
    answer = "  \n";
    Frame.EditRowFilter(0);
    EXPECT_EQ(Frame.RowInfo(0).RowFilter, "");
    EXPECT_EQ(Frame.RowFilterCell(0), "");
    TImportTableList list;
    answer = "id < 10";
    Frame.EditRowFilter(0);
    Frame.SaveDataTables(list);
    EXPECT_EQ(list.GetItem(0).SourceWhereFilter, "id < 10");
}

// The filter cell as the user sees it: its mark whole beside the ellipsis button, inside the
// column, and painted once (by the cell, not again by the item beneath it).
TEST_F(TablesFrame, FilterMarkIsShownWholeBesideItsButtonOnceInItsColumn)
{
    AddSourceTable(Source, "customers", {"id"});
    AddDestTable(Server, "dbo", "customers", {"id"});
    Frame.FillDataTables(&Source, &Model, false, true, nullptr, &Online);
    // Positions mean something only once the window is laid out, so the frame is sized, shown and
    // waited for before anything is measured.
    Frame.resize(900, 400);
    Frame.show();
    Frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame));
    Frame.EditFilterProc = [](TCoreDatabase&, TCoreTable&, std::string& filter) {
        filter = "id > 3";
        return true;
    };
    Frame.EditRowFilter(0);
    // Runs the pending layout events after the cell's text changed; without this, old positions
    // could be measured.
    QApplication::processEvents();
    auto* tree = Frame.findChild<QTreeWidget*>("tlImportedTables");
    ASSERT_NE(tree, nullptr);
    QWidget* cell = tree->itemWidget(tree->topLevelItem(0), TDataTablesFrame::tcFilter);
    ASSERT_NE(cell, nullptr);
    auto* label = cell->findChild<QLabel*>("laFilterText");
    auto* button = cell->findChild<QToolButton*>("btFilter");
    ASSERT_TRUE(label && button);
    EXPECT_EQ(label->text(), "Yes");
    EXPECT_TRUE(label->isVisible() && button->isVisible());
    EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_FALSE(label->geometry().intersects(button->geometry()));
    // visualRect uses the viewport's coordinates, and so does the geometry of a widget placed in
    // the tree, so the two can be compared directly.
    const QRect column = tree->visualRect(tree->model()->index(0, TDataTablesFrame::tcFilter));
    EXPECT_TRUE(column.contains(cell->geometry())) << "the cell runs past its column";
    // The tree would paint the item's own text beneath the cell widget, so that text has to stay
    // empty.
    EXPECT_TRUE(tree->topLevelItem(0)->text(TDataTablesFrame::tcFilter).isEmpty()) << "painted twice";
}

TEST_F(TablesFrame, TheRowFilterDesignerAnswersTheFilterCall)
{
    TCoreTable* table = AddSourceTable(Source, "t", {"id"});
    // Queued before EditFilter, which does not return until the dialog closes. The cast relies on
    // the filter builder being the next modal dialog.
    test::OnNextModal([](QDialog& d) {
        auto& f = static_cast<TfmDataFilterBuilder&>(d);
        EXPECT_EQ(f.pcPages->currentWidget(), f.tsDesignView);
        f.SetActivePage(f.tsSqlView);
        f.SQLEditFrame->seSQLEdit()->setText("id = 1\n");
        d.accept();
    });
    std::string filter = "id = 0";
    EXPECT_TRUE(TfmDataFilterBuilder::EditFilter(Source, *table, filter));
    EXPECT_EQ(filter, "id = 1");
    // A rejected dialog returns false and leaves the caller's string as it was.
    test::OnNextModal([](QDialog& d) { d.reject(); });
    EXPECT_FALSE(TfmDataFilterBuilder::EditFilter(Source, *table, filter));
    EXPECT_EQ(filter, "id = 1");
}

// The first fill applies the saved table and sets DataOnlyPrepared in the project. A second fill
// with the same project then pairs as if none had been given.
TEST_F(TablesFrame, ALoadedProjectIsAppliedOnceInDataOnlyMode)
{
    AddSourceTable(Source, "t", {"id", "name"});
    AddSourceTable(Source, "u", {"id"});
    AddDestTable(Server, "dbo", "t", {"id", "name"}, {"id"});
    AddDestTable(Server, "dbo", "u", {"id"});
    TMsProjectInfo project;
    TImportTable& t = project.ImportTableList().Add();
    t.Imported = true;
    t.SourceTable = "T"; // letter case of the source list is ignored
    t.DestTable = "dbo.t";
    t.DataImportMode = dimInsertUpdate;
    t.SourceWhereFilter = "id > 1";
    // Only id is mapped. The column name exists on both sides, so pairing by name would have
    // filled it.
    TImportField& f = t.Fields.Add();
    f.SourceField = "id";
    f.DestField = "id";
    f.KeyField = true;
    Frame.FillDataTables(&Source, &Model, false, true, &project, &Online);
    EXPECT_TRUE(project.ImportTableList().DataOnlyPrepared);
    EXPECT_EQ(Frame.RowSourceTable(0), "t");
    EXPECT_EQ(Frame.RowMode(0), "Insert or Update");
    EXPECT_EQ(Frame.RowFilterCell(0), "Yes");
    EXPECT_EQ(Frame.RowInfo(0).SourceColumns[1], "") << "a column the project does not map stays unpaired";
    EXPECT_TRUE(Frame.RowInfo(0).IsKeyField(0));
    EXPECT_FALSE(Frame.RowSelected(1)) << "a row the project does not name stays reset";
    // Changed by hand to show that the second fill resets the mode too: it returns as "Insert
    // New", neither this choice nor the project's.
    Frame.SetRowMode(0, "Insert All");
    Frame.FillDataTables(&Source, &Model, false, true, &project, &Online);
    EXPECT_TRUE(Frame.RowSelected(1)) << "the second fill pairs automatically";
    EXPECT_EQ(Frame.RowMode(0), "Insert New");
}

TEST_F(TablesFrame, ModeActionsLeaveRowsWithoutAModeAndThePopupHasItsOrder)
{
    AddSourceTable(Source, "a", {"id"});
    AddDestTable(Server, "dbo", "a", {"id"});
    AddDestTable(Server, "dbo", "zz", {"id"});
    Frame.SetBarManager(new TBarManager(&Frame));
    Frame.FillDataTables(&Source, &Model, false, true, nullptr, &Online);
    // dbo.zz has no source table and so no mode; the action passes it by instead of giving it one.
    Frame.aSetAllToInsertAll->trigger();
    EXPECT_EQ(Frame.RowMode(RowOf(Frame, "dbo.a")), "Insert All");
    EXPECT_EQ(Frame.RowMode(RowOf(Frame, "dbo.zz")), "");
    QStringList popup;
    for (QAction* a : Frame.PopupMenu()->actions())
        popup << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(popup.join('|').toStdString(), "Select All Tables|Unselect All Tables|-|Set for All Imported Tables");
    QStringList sub;
    // The submenu is reached as the last entry, so an action added after it would break this
    // lookup.
    for (QAction* a : Frame.PopupMenu()->actions().back()->menu()->actions())
        sub << a->text();
    EXPECT_EQ(sub.join('|').toStdString(), "Import Mode to \"Insert or Update\"|Import Mode to \"Insert New\"|"
                                           "Import Mode to \"Update Existing\"|Import Mode to \"Insert All\"");
}

// The table and its first column are named differently from their source, so matching by name
// would miss them and only the links can pair them.
TEST_F(TablesFrame, ScriptModeListsTheModelAndPairsByLinks)
{
    TCoreTable* src = AddSourceTable(Source, "Order Lines", {"line id", "qty"});
    TMSTable* made = AddModelTable(Model, *src, 2);
    made->SetName("Order_Lines");
    made->Fields().GetItem(0)->SetName("line_id");
    Frame.FillDataTables(&Source, &Model, true, false, nullptr, &Online);
    EXPECT_EQ(Frame.Reads, 0) << "no server in script mode";
    ASSERT_EQ(Frame.RowCount(), 1);
    EXPECT_EQ(Frame.RowSourceTable(0), "Order Lines");
    EXPECT_EQ(Frame.RowMode(0), "Insert New");
    TImportTableList list;
    Frame.SaveDataTables(list);
    const TImportTable& t = list.GetItem(0);
    EXPECT_EQ(t.DestTable, "dbo.Order_Lines");
    EXPECT_EQ(t.Fields.GetItem(0).SourceField, "line id");
    EXPECT_EQ(t.Fields.GetItem(0).DestField, "line_id");
    // The model table has no primary key, so no field is flagged; UpdateByPrimaryKey is saved as
    // true all the same.
    EXPECT_FALSE(t.Fields.GetItem(0).KeyField);
    EXPECT_TRUE(t.UpdateByPrimaryKey);
}

} // namespace
} // namespace orvex

namespace orvex {
namespace {

TEST_F(TablesFrame, OnlyTheSourceAndModeCellsOpenAnEditor)
{
    TCoreTable* source = AddSourceTable(Source, "t", {"id"});
    AddDestTable(Server, "dbo", "t", {"id"});
    // Data-only mode lists the server's tables and script mode the model's, so both need the table
    // for each fill to give one row.
    AddModelTable(Model, *source, 1);
    for (const bool dataOnly : {true, false}) {
        SCOPED_TRACE(dataOnly);
        Frame.FillDataTables(&Source, &Model, !dataOnly, dataOnly, nullptr, &Online);
        ASSERT_EQ(Frame.RowCount(), 1);
        for (QTreeWidget* tree : {Frame.tlImportedTables, Frame.tlCopyTableDataFields}) {
            const bool tables = tree == Frame.tlImportedTables;
            for (int column = 0; column < tree->columnCount(); ++column) {
                const QModelIndex index = tree->model()->index(0, column);
                QAbstractItemDelegate* delegate = tree->itemDelegateForIndex(index);
                // Asks the delegate directly; null means the cell cannot be edited. The caller
                // owns the returned widget, so unique_ptr deletes it before the next cell.
                std::unique_ptr<QWidget> editor(delegate->createEditor(tree->viewport(), QStyleOptionViewItem(), index));
                const bool expected = dataOnly && (tables ? column == TDataTablesFrame::tcSrcTable ||
                                                                column == TDataTablesFrame::tcCopyMode
                                                          : column == TDataTablesFrame::fcSrcField);
                EXPECT_EQ(editor != nullptr, expected) << (tables ? "table column " : "field column ") << column;
            }
        }
    }
}

// Choosing a source table pairs its columns anew, choosing a column overrides that pairing, and
// choosing the empty entry unselects the row.
TEST_F(TablesFrame, TheShownCombosApplyAChoiceAtOnce)
{
    AddSourceTable(Source, "t", {"id", "name"});
    AddSourceTable(Source, "t2", {"id", "label"});
    AddDestTable(Server, "dbo", "t", {"id", "name"});
    Frame.FillDataTables(&Source, &Model, false, true, nullptr, &Online);
    QTreeWidget* tables = Frame.tlImportedTables;
    auto* combo = qobject_cast<QComboBox*>(tables->indexWidget(tables->model()->index(0, TDataTablesFrame::tcSrcTable)));
    ASSERT_NE(combo, nullptr) << "the source table's combo is shown always";
    EXPECT_EQ(combo->currentText().toStdString(), "t");
    combo->setCurrentIndex(combo->findText("t2"));
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it itself.
    emit combo->activated(combo->currentIndex());
    EXPECT_EQ(Frame.RowSourceTable(0), "t2");
    EXPECT_EQ(Frame.RowInfo(0).SourceColumns[1], "") << "columns paired anew by name";
    QTreeWidget* fields = Frame.tlCopyTableDataFields;
    // Row 1 is the destination column "name", unpaired because t2 has only id and label.
    auto* field = qobject_cast<QComboBox*>(fields->indexWidget(fields->model()->index(1, TDataTablesFrame::fcSrcField)));
    ASSERT_NE(field, nullptr);
    field->setCurrentIndex(field->findText("label"));
    emit field->activated(field->currentIndex());
    EXPECT_EQ(Frame.RowInfo(0).SourceColumns[1], "label");
    // Looked up again, so the test does not rely on the first combo outliving the changes in
    // between.
    combo = qobject_cast<QComboBox*>(tables->indexWidget(tables->model()->index(0, TDataTablesFrame::tcSrcTable)));
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    EXPECT_FALSE(Frame.RowSelected(0)) << "no source table: not imported";
}

} // namespace
} // namespace orvex
