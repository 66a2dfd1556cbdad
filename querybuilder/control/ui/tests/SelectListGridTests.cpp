// The select-list grid over real query models (SQL-92 dialect): its columns follow the model,
// edits go through the row setters, refusals and vetoes change nothing, the type-ahead editor,
// the row toolbar, and a screenshot over the example shop database read through SQLite.
#include "querybuilder/control/ui/SelectListGrid.h"

#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/WorkArea.h"
#include "querybuilder/control/QBStatistics.h"

#include "framework/ui/MsgDialogs.h"
#include "framework/ui/testing/UiTesting.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/tests/live/LiveProvider.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"
#include "querybuilder/control/tests/QueryTexts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

namespace orvex {
namespace {

using test::U8;

// A builder over t1(a, b, c, d) and t2(x, y) with a grid on its first SELECT block.
struct GridFixture {
    TtlSQL92SyntaxProvider Provider;
    TtlBaseSQLContext Context;
    TtlMetadataContainer Container{nullptr, &Context};
    TtlQueryBuilder Builder{Context};
    std::unique_ptr<TtlQueryBuilderSelectListControl> Grid;

    explicit GridFixture(std::u16string_view sql = u"")
    {
        Context.SetSyntaxProvider(&Provider);
        Context.SetMetadataContainer(&Container);
        Container.SetLoadingFlag(true);
        Table(u"t1", {u"a", u"b", u"c", u"d"});
        Table(u"t2", {u"x", u"y"});
        Container.SetLoadingFlag(false);
        if (!sql.empty())
            Builder.SetSQL(sql);
        else if (Builder.Query().GetFirstUnionSubQuery() == nullptr)
            Builder.Query().AddUnionSubQuery();
        Grid = std::make_unique<TtlQueryBuilderSelectListControl>(List());
        Grid->resize(900, 300);
    }
    ~GridFixture()
    {
        Grid.reset();
        Context.SetMetadataContainer(nullptr);
    }
    TtlMetadataTable* Table(std::u16string_view name, std::initializer_list<std::u16string_view> fields)
    {
        auto* table = Container.AddNew<TtlMetadataTable>();
        table->SetNames(u"", u"", name);
        for (std::u16string_view field : fields)
            table->OwnFields().AddFieldByText(field);
        return table;
    }
    TtlSelectList& List() { return Builder.Query().GetFirstUnionSubQuery()->SelectList(); }
    TtlSelectItem& Row(int index) { return *List().Items(index); }
    int Col(TtlQueryBuilderSelectListControlColumn kind) const { return Grid->ColumnOf(kind); }
    std::string Cell(TtlQueryBuilderSelectListControlColumn kind, int row, int criteria = 0)
    {
        return U8(Grid->GetCellText(Col(kind) + criteria, row));
    }
    std::vector<std::string> Headers() const
    {
        std::vector<std::string> headers;
        for (int c = Grid->FixedCols(); c < Grid->ColCount(); ++c)
            headers.push_back(U8(Grid->GetHeaderText(c)));
        return headers;
    }
    std::string SQL() { return U8(Builder.GetSQL()); }
    // The editor open on the current cell, once the grid's posted work is done.
    TtlQueryBuilderSelectListInplaceEdit* Editor() const { return OpenEditor(*Grid); }
    static TtlQueryBuilderSelectListInplaceEdit* OpenEditor(TtlQueryBuilderSelectListControl& grid)
    {
        QApplication::processEvents();
        for (auto* editor : grid.findChildren<TtlQueryBuilderSelectListInplaceEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }
    // Commits as the user does and lets the grid refresh.
    bool Commit(TtlQueryBuilderSelectListControlColumn kind, int row, std::u16string_view text, int criteria = 0)
    {
        const bool ok = Grid->CommitCellText(Col(kind) + criteria, row, text);
        QApplication::processEvents();
        return ok;
    }
};

TEST(SelectListGrid, ColumnsFollowTheRowsAndTheGroupingStyle)
{
    {
        GridFixture fresh;
        // A fresh block: one empty row, four criteria columns, no Criteria for and no Group By.
        EXPECT_EQ(fresh.List().Count(), 1);
        EXPECT_EQ(fresh.Grid->RowCount(), 2);
        EXPECT_EQ(fresh.Headers(), (std::vector<std::string>{"Output", "Expression", "Aggregate", "Alias", "Sort Type",
                                                             "Sort Order", "Grouping", "Criteria", "Or...", "Or...", "Or..."}));
        EXPECT_EQ(fresh.Grid->CriteriaColumnCount(), 4);
        EXPECT_EQ(fresh.Col(slcConditionsType), -1);
        EXPECT_EQ(fresh.Col(slcGroupingType), -1);
        EXPECT_EQ(fresh.Grid->model()->columnCount(), fresh.Grid->ColCount() - 1);
        EXPECT_EQ(fresh.Grid->model()->rowCount(), 1);
    }

    // Three cells keep four criteria columns; four cells bring a fifth.
    GridFixture f(u"select a from t1 where a = 1 or a = 2 or a = 3");
    EXPECT_EQ(f.Row(0).CriteriaCount(), 3);
    EXPECT_EQ(f.Grid->CriteriaColumnCount(), 4);
    EXPECT_EQ(f.Grid->LastCriteriaColumn(), f.Col(slcConditions) + 3);
    ASSERT_TRUE(f.Commit(slcConditions, 1, u"> 10", 3));
    EXPECT_EQ(f.Row(0).CriteriaCount(), 4);
    EXPECT_EQ(f.Grid->CriteriaColumnCount(), 5);
    EXPECT_EQ(f.Headers().back(), "Or...");
    EXPECT_EQ(f.Cell(slcConditions, 1, 3), "> 10");
    EXPECT_EQ(f.Grid->ColCount(), 1 + 7 + 5);

    // Grouping brings Criteria for; MS-style grouping shows Group By instead of Aggregate,
    // Grouping and Criteria for.
    ASSERT_TRUE(f.Grid->ToggleCheckCell(f.Col(slcGrouping), 1));
    QApplication::processEvents();
    EXPECT_TRUE(f.Row(0).Grouping());
    EXPECT_NE(f.Col(slcConditionsType), -1);
    EXPECT_EQ(f.Cell(slcConditionsType, 1), "For groups");
    f.Builder.SelectListOptions().SetUseMSStyleGrouping(true);
    f.Grid->Refresh();
    EXPECT_EQ(f.Col(slcAggregate), -1);
    EXPECT_EQ(f.Col(slcGrouping), -1);
    EXPECT_EQ(f.Col(slcConditionsType), -1);
    EXPECT_EQ(f.Cell(slcGroupingType, 1), "Group By");
}

TEST(SelectListGrid, UserSizedWidthsSurviveARebuild)
{
    GridFixture f(u"select a from t1");
    f.Grid->setColumnWidth(f.Col(slcExpression) - 1, 133);
    f.Grid->setColumnWidth(f.Col(slcConditions), 77); // the second criteria column
    f.Grid->Refresh();
    EXPECT_EQ(f.Grid->columnWidth(f.Col(slcExpression) - 1), 133);
    EXPECT_EQ(f.Grid->columnWidth(f.Col(slcConditions)), 77);
    EXPECT_EQ(f.Grid->columnWidth(f.Col(slcAlias) - 1), 60);
}

// At its first showing a list column is wide enough for its choices and the Expression column
// for its rows' expressions, in the grid's own font.
TEST(SelectListGrid, ChoicesAndExpressionsAreReadWhole)
{
    GridFixture f(u"select t1.a, t2.y from t1, t2 order by t1.a desc");
    f.Grid->show();
    QApplication::processEvents();
    const QFontMetrics metrics(f.Grid->font());
    auto width = [&](TtlQueryBuilderSelectListControlColumn kind) { return f.Grid->columnWidth(f.Col(kind) - 1); };
    EXPECT_GT(width(slcSortType), metrics.horizontalAdvance("Descending")) << "Sort Type";
    EXPECT_GT(width(slcExpression), metrics.horizontalAdvance("t1.a")) << "Expression";
    EXPECT_GT(width(slcExpression), metrics.horizontalAdvance(QString::fromStdString(f.Cell(slcExpression, 2))));
}

TEST(SelectListGrid, CommittedTextsGoThroughTheRowSetters)
{
    GridFixture f(u"select a, b from t1");
    struct Case {
        TtlQueryBuilderSelectListControlColumn Kind;
        int Row, Criteria;
        std::u16string_view Text;
        const char* Shown;
    } const cases[] = {
        {slcAlias, 1, 0, u"total", "total"},
        {slcAggregate, 2, 0, u"sum", "Sum"},
        {slcSortType, 1, 0, u"desc", "Descending"},
        {slcConditions, 1, 0, u"5", "= 5"},
        {slcConditions, 1, 1, u"abc%", "Like 'abc%'"},
        {slcExpression, 3, 0, u"c", "t1.c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.Text));
        ASSERT_TRUE(f.Commit(c.Kind, c.Row, c.Text, c.Criteria));
        EXPECT_EQ(f.Cell(c.Kind, c.Row, c.Criteria), c.Shown);
    }
    // A new expression in the trailing row gives a new trailing empty row.
    EXPECT_EQ(f.List().Count(), 4);
    EXPECT_EQ(f.Grid->RowCount(), 5);
    const std::string sql = f.SQL();
    EXPECT_NE(sql.find("t1.a As total"), std::string::npos) << sql;
    EXPECT_NE(sql.find("Sum(t1.b)"), std::string::npos) << sql;
    EXPECT_NE(sql.find("t1.a = 5"), std::string::npos) << sql;
    EXPECT_NE(sql.find("Desc"), std::string::npos) << sql;

    // Criteria for: "having" and the localised "For groups" give 2, any other text 1.
    ASSERT_TRUE(f.Commit(slcGrouping, 1, u"1"));
    ASSERT_NE(f.Col(slcConditionsType), -1);
    ASSERT_TRUE(f.Commit(slcConditionsType, 2, u" having "));
    EXPECT_EQ(f.Row(1).CriteriaType(), TtlSelectItem::ctForGroups);
    ASSERT_TRUE(f.Commit(slcConditionsType, 2, u"where"));
    EXPECT_EQ(f.Row(1).CriteriaType(), TtlSelectItem::ctForValues);
    ASSERT_TRUE(f.Commit(slcConditionsType, 2, u"for GROUPS"));
    EXPECT_EQ(f.Row(1).CriteriaType(), TtlSelectItem::ctForGroups);
}

TEST(SelectListGrid, ARefusedTextShowsItsMessageAndTheModelsText)
{
    GridFixture f(u"select a from t1");
    const std::string before = f.SQL();
    std::string message;
    test::OnNextModal([&message](QDialog& d) {
        if (auto* box = dynamic_cast<TMessageDlgForm*>(&d))
            message = box->TextLabel()->text().toStdString();
        d.reject();
    });
    // The row's setter refuses any expression while the context has no dialect.
    f.Context.SetSyntaxProvider(nullptr);
    EXPECT_FALSE(f.Commit(slcExpression, 1, u"b + 1"));
    f.Context.SetSyntaxProvider(&f.Provider);
    EXPECT_EQ(message, "Syntax provider is not specified");
    EXPECT_EQ(f.Cell(slcExpression, 1), "t1.a");
    EXPECT_EQ(f.Grid->model()->data(f.Grid->IndexOf(f.Col(slcExpression), 1)).toString().toStdString(), "t1.a");
    EXPECT_EQ(f.SQL(), before);
}

TEST(SelectListGrid, VetoedAndRewrittenEditsFollowTheChangingEvent)
{
    GridFixture f(u"select a, b from t1");
    f.Row(1).SetOutput(false);
    f.Grid->Refresh();
    const std::string before = f.SQL();
    std::vector<std::string> changed;
    bool veto = true;
    f.Builder.OnGridCellChanging = [&](TtlQueryBuilder&, TtlUnionSubQuery&, TtlSelectList&, TtlSelectItem*, int, int,
                                       std::u16string_view, std::u16string& newText, bool& allow) {
        if (veto)
            allow = false;
        else if (newText == u"1")
            newText = u"0";
    };
    f.Builder.OnGridCellChanged = [&](TtlQueryBuilder&, TtlUnionSubQuery&, TtlSelectList&, TtlSelectItem*, int, int,
                                      std::u16string_view oldText, std::u16string_view newText) {
        changed.push_back(U8(oldText) + ">" + U8(newText));
    };
    EXPECT_TRUE(f.Commit(slcExpression, 1, u"c"));
    EXPECT_TRUE(f.Commit(slcConditions, 2, u"> 3"));
    EXPECT_TRUE(f.Grid->ToggleCheckCell(f.Col(slcSelect), 2));
    EXPECT_EQ(f.SQL(), before);
    EXPECT_TRUE(changed.empty());
    // A handler that turns a tick into "0" leaves Output off and still reports "0".
    veto = false;
    EXPECT_TRUE(f.Grid->ToggleCheckCell(f.Col(slcSelect), 2));
    EXPECT_FALSE(f.Row(1).Output());
    EXPECT_EQ(changed, (std::vector<std::string>{"0>0"}));
    // A row ticked while another is grouped is grouped too.
    f.Builder.OnGridCellChanging = nullptr;
    ASSERT_TRUE(f.Grid->ToggleCheckCell(f.Col(slcGrouping), 1));
    ASSERT_TRUE(f.Grid->ToggleCheckCell(f.Col(slcSelect), 2));
    EXPECT_TRUE(f.Row(1).Output());
    EXPECT_TRUE(f.Row(1).Grouping());
}

TEST(SelectListGrid, CheckBoxesToggleOnlyWhereTheRowAllows)
{
    GridFixture f(u"select a from t1");
    f.Grid->show();
    QApplication::processEvents();
    const int output = f.Col(slcSelect);
    // Space on the Output cell toggles it.
    f.Grid->setCurrentIndex(f.Grid->IndexOf(output, 1));
    QTest::keyClick(f.Grid.get(), Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_FALSE(f.Row(0).Output());
    // A click inside the centred box toggles it back; one outside the box does not.
    const QRect box = f.Grid->CheckBoxRect(output, 1);
    QTest::mouseClick(f.Grid->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    QApplication::processEvents();
    EXPECT_TRUE(f.Row(0).Output());
    const QRect cell = f.Grid->CellRect(output, 1);
    QTest::mouseClick(f.Grid->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(cell.left() + 1, cell.center().y()));
    QApplication::processEvents();
    EXPECT_TRUE(f.Row(0).Output());
    // The trailing empty row may not be output; a condition may not be either (SQL-92).
    EXPECT_FALSE(f.Grid->ToggleCheckCell(output, 2));
    ASSERT_TRUE(f.Commit(slcExpression, 2, u"a < 1"));
    EXPECT_FALSE(f.Row(1).CanBeOutput());
    EXPECT_FALSE(f.Grid->ToggleCheckCell(output, 2));
    EXPECT_FALSE(f.Row(1).Output());
}

TEST(SelectListGrid, PickListsOfTheCells)
{
    GridFixture f(u"select a, b, c, d from t1 q, t2 order by a, b, c");
    auto texts = [](const std::vector<std::u16string>& list) {
        std::vector<std::string> out;
        for (const auto& t : list)
            out.push_back(U8(t));
        return out;
    };
    EXPECT_EQ(texts(f.Grid->GetPickListItems(f.Col(slcExpression), 1)),
              (std::vector<std::string>{"q.*", "q.a", "q.b", "q.c", "q.d", "t2.*", "t2.x", "t2.y"}));
    // An unsorted row among three sorted ones offers 1 to 4, a sorted one 1 to 3.
    GridFixture sorted(u"select a, b, c, d from t1");
    for (int row : {1, 2, 3})
        ASSERT_TRUE(sorted.Commit(slcSortType, row, u"Ascending"));
    EXPECT_EQ(texts(sorted.Grid->GetPickListItems(sorted.Col(slcSortOrder), 4)),
              (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(texts(sorted.Grid->GetPickListItems(sorted.Col(slcSortOrder), 1)), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(texts(f.Grid->GetPickListItems(f.Col(slcSortType), 1)),
              (std::vector<std::string>{"", "Ascending", "Descending"}));
    const auto aggregates = texts(f.Grid->GetPickListItems(f.Col(slcAggregate), 1));
    ASSERT_FALSE(aggregates.empty());
    EXPECT_EQ(aggregates.front(), "");
    EXPECT_NE(std::find(aggregates.begin(), aggregates.end(), "Sum Distinct"), aggregates.end());
    // Group By offers the clauses before the aggregates.
    f.Builder.SelectListOptions().SetUseMSStyleGrouping(true);
    f.Grid->Refresh();
    const auto clauses = texts(f.Grid->GetPickListItems(f.Col(slcGroupingType), 1));
    ASSERT_GE(clauses.size(), 4U);
    EXPECT_EQ(std::vector<std::string>(clauses.begin(), clauses.begin() + 3), (std::vector<std::string>{"Where", "Group By", "Having"}));
    EXPECT_NE(std::find(clauses.begin(), clauses.end(), "Sum Distinct"), clauses.end());
    f.Builder.SelectListOptions().SetUseMSStyleGrouping(false);
    f.Grid->Refresh();
    // Criteria cells of a plain expression have no list.
    EXPECT_TRUE(f.Grid->GetPickListItems(f.Col(slcConditions), 1).empty());
    EXPECT_EQ(f.Grid->GetCellEditStyle(f.Col(slcConditions), 1), TtlCellEditStyle::Plain);
    EXPECT_EQ(f.Grid->GetCellEditStyle(f.Col(slcExpression), 1), TtlCellEditStyle::PickList);
}

TEST(SelectListGrid, AlternateNamesAreQuotedWithClosingQuotesDoubled)
{
    GridFixture f(u"select a from t1");
    f.Builder.SetUseAltNames(true);
    TSQLFromSource* source = f.Builder.Query().GetFirstUnionSubQuery()->Datasources().front()->SourceNode();
    ASSERT_NE(source, nullptr);
    ASSERT_GE(source->Fields().Count(), 3);
    source->Fields().Items(0)->AltName = u"Amount";
    source->Fields().Items(1)->AltName = u"Big \"O\" value";
    source->Fields().Items(2)->AltName = u"plain name";
    const auto list = f.Grid->GetPickListItems(f.Col(slcExpression), 1);
    ASSERT_GE(list.size(), 4U);
    EXPECT_EQ(U8(list[1]), "t1.Amount");
    EXPECT_EQ(U8(list[2]), "t1.\"Big \"\"O\"\" value\"");
    EXPECT_EQ(U8(list[3]), "t1.\"plain name\"");
    // What the list offers reads back as the same name.
    EXPECT_EQ(U8(f.Context.ParseIdentifier(u"\"Big \"\"O\"\" value\"")->Text()), "Big \"O\" value");
}

TEST(SelectListGrid, TypeAheadCompletesFromTheList)
{
    GridFixture f(u"select a from t1");
    f.Grid->show();
    const QModelIndex cell = f.Grid->IndexOf(f.Col(slcAggregate), 1);
    f.Grid->setCurrentIndex(cell);
    QApplication::processEvents();
    auto* editor = qobject_cast<TtlQueryBuilderSelectListInplaceEdit*>(f.Grid->indexWidget(cell));
    if (editor == nullptr)
        editor = f.Grid->findChild<TtlQueryBuilderSelectListInplaceEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->EditStyle(), TtlCellEditStyle::PickList);
    QTest::keyClicks(editor, "su");
    EXPECT_EQ(editor->Text().toStdString(), "Sum");
    EXPECT_EQ(editor->lineEdit()->selectedText().toStdString(), "m");
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(editor->Text().toStdString(), "Su");
    // A character no item starts with goes into the text as typed.
    QTest::keyClick(editor, 'q');
    EXPECT_EQ(editor->Text().toStdString(), "Suq");
    // Escape reloads the model's text; Enter commits and stays on the cell.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(editor->Text().toStdString(), "");
    QTest::keyClicks(editor, "cou");
    EXPECT_EQ(editor->Text().toStdString(), "Count");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(f.Cell(slcAggregate, 1), "Count");
    EXPECT_NE(f.SQL().find("Count(t1.a)"), std::string::npos) << f.SQL();
}

// Keys while the list is open go to the list: arrows move in it, typing finds an item from the
// top, Enter takes the item into the cell and Escape closes it. With the list closed the arrows
// move between the grid's rows.
TEST(SelectListGrid, TheOpenListTakesArrowsTypingEnterAndEscape)
{
    GridFixture f(u"select a, b from t1");
    std::vector<TtlSelectItem*> clicked;
    f.Grid->OnRowClick = [&](TtlSelectItem& row) { clicked.push_back(&row); };
    f.Grid->show();
    f.Grid->setCurrentIndex(f.Grid->IndexOf(f.Col(slcAggregate), 1));
    TtlQueryBuilderSelectListInplaceEdit* editor = f.Editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(clicked.empty());
    EXPECT_EQ(clicked.back(), &f.Row(0));
    QWidget* const toFocus = nullptr; // the keys go where the application sends them: the open list
    QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
    QApplication::processEvents();
    ASSERT_TRUE(editor->ListVisible());
    auto listItem = [&] { return editor->view()->currentIndex().data().toString().toStdString(); };
    QTest::keyClicks(toFocus, "co");
    EXPECT_EQ(listItem(), "Count");
    const int count = editor->view()->currentIndex().row();
    QTest::keyClick(toFocus, Qt::Key_Down);
    EXPECT_EQ(editor->view()->currentIndex().row(), count + 1);
    QTest::keyClick(toFocus, Qt::Key_Up);
    EXPECT_EQ(listItem(), "Count");
    // Moving in the list leaves the cell alone until Enter takes the item.
    EXPECT_EQ(editor->Text().toStdString(), "");
    QTest::keyClick(toFocus, Qt::Key_Return);
    EXPECT_FALSE(editor->ListVisible());
    // The window system gives the grid's window back its activation once the popup is gone.
    f.Grid->activateWindow();
    EXPECT_EQ(f.Cell(slcAggregate, 1), "Count");
    EXPECT_NE(f.SQL().find("Count(t1.a)"), std::string::npos) << f.SQL();
    // Escape closes the list and changes nothing.
    editor = f.Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Text().toStdString(), "Count");
    QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
    QApplication::processEvents();
    ASSERT_TRUE(editor->ListVisible());
    QTest::keyClicks(toFocus, "su");
    EXPECT_EQ(listItem(), "Sum");
    QTest::keyClick(toFocus, Qt::Key_Escape);
    EXPECT_FALSE(editor->ListVisible());
    f.Grid->activateWindow();
    EXPECT_EQ(editor->Text().toStdString(), "Count");
    EXPECT_EQ(f.Cell(slcAggregate, 1), "Count");
    // A cell without a list opens none.
    f.Grid->setCurrentIndex(f.Grid->IndexOf(f.Col(slcAlias), 1));
    editor = f.Editor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
    EXPECT_FALSE(editor->ListVisible());
    // With the list closed, Down moves to the next row and the cell keeps its text.
    f.Grid->setCurrentIndex(f.Grid->IndexOf(f.Col(slcAggregate), 1));
    editor = f.Editor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(f.Grid->GridRowOf(f.Grid->currentIndex()), 2);
    EXPECT_EQ(f.Cell(slcAggregate, 1), "Count");
    EXPECT_EQ(clicked.back(), &f.Row(1));
    // A whole selected text lets Right go on to the next cell.
    editor = f.Editor();
    ASSERT_NE(editor, nullptr);
    editor->lineEdit()->selectAll();
    QTest::keyClick(editor, Qt::Key_Right);
    QApplication::processEvents();
    EXPECT_EQ(f.Grid->GridColumnOf(f.Grid->currentIndex()), f.Col(slcAggregate) + 1);
    // Tab goes from cell to cell only with the grid's tab option.
    const QModelIndex before = f.Grid->currentIndex();
    editor = f.Editor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(f.Grid->currentIndex(), before);
    f.Builder.SelectListOptions().SetAcceptTabs(true);
    f.Grid->Refresh();
    editor = f.Editor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(f.Grid->GridColumnOf(f.Grid->currentIndex()), f.Col(slcAggregate) + 2);
    // Typing on a cell that cannot be edited does nothing, not even a search in the column.
    ASSERT_TRUE(f.Commit(slcAlias, 1, u"tx"));
    f.Grid->setCurrentIndex(f.Grid->IndexOf(f.Col(slcAlias), 3));
    QApplication::processEvents();
    QTest::keyClick(f.Grid.get(), 't');
    EXPECT_EQ(f.Grid->GridRowOf(f.Grid->currentIndex()), 3);
    // A click on a cell of the first row reports that row.
    QTest::mouseClick(f.Grid->viewport(), Qt::LeftButton, Qt::NoModifier, f.Grid->CellRect(f.Col(slcSortOrder), 1).center());
    EXPECT_EQ(clicked.back(), &f.Row(0));
}

// The builder's grid font and colour: cells, headers and the editor take them.
TEST(SelectListGrid, GridFontAndColourReachCellsHeadersAndTheEditor)
{
    GridFixture f(u"select a from t1");
    f.Builder.GridFont().SetSize(15);
    f.Builder.GridFont().SetStyle(TFontStyles{fsBold});
    f.Builder.GridFont().SetColor(0x0000FF);  // red
    f.Builder.SetGridColor(0x336699);         // 0x00BBGGRR
    f.Grid->Refresh();
    f.Grid->show();
    QApplication::processEvents();
    EXPECT_EQ(f.Grid->font().pointSize(), 15);
    EXPECT_TRUE(f.Grid->horizontalHeader()->font().bold());
    EXPECT_EQ(f.Grid->horizontalHeader()->font().pointSize(), 15);
    const QColor back(0x99, 0x66, 0x33);
    const QImage cells = f.Grid->viewport()->grab().toImage();
    const QRect empty = f.Grid->CellRect(f.Col(slcConditions) + 1, 1);
    EXPECT_EQ(cells.pixelColor(empty.center()), back);
    // Below the rows too.
    EXPECT_EQ(cells.pixelColor(empty.center().x(), cells.height() - 3), back);
    auto hasRed = [](const QImage& image, const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(hasRed(cells, f.Grid->CellRect(f.Col(slcExpression), 1)));
    const QImage header = f.Grid->horizontalHeader()->grab().toImage();
    EXPECT_TRUE(hasRed(header, header.rect()));
    f.Grid->setCurrentIndex(f.Grid->IndexOf(f.Col(slcAlias), 1));
    TtlQueryBuilderSelectListInplaceEdit* editor = f.Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->font().pointSize(), 15);
    EXPECT_EQ(editor->lineEdit()->palette().color(QPalette::Base), back);
    // Back to the defaults: the inherited font again.
    f.Builder.GridFont().SetSize(8);
    f.Builder.GridFont().SetStyle(TFontStyles{});
    f.Grid->Refresh();
    EXPECT_EQ(f.Grid->font().pointSize(), QApplication::font().pointSize());
    EXPECT_FALSE(f.Grid->font().bold());
}

TEST(SelectListGrid, TheEllipsisOpensASubQueryOrTheCustomExpressionBuilder)
{
    GridFixture f(u"select a, (select max(x) from t2) from t1");
    f.Grid->show();
    const int expressionColumn = f.Col(slcExpression);
    EXPECT_EQ(f.Grid->GetCellEditStyle(expressionColumn, 1), TtlCellEditStyle::PickList);
    EXPECT_EQ(f.Grid->GetCellEditStyle(expressionColumn, 2), TtlCellEditStyle::Ellipsis);
    auto editorOn = [&](int column, int row) {
        f.Grid->setCurrentIndex(f.Grid->IndexOf(column, row));
        QApplication::processEvents();
        return qobject_cast<TtlQueryBuilderSelectListInplaceEdit*>(f.Grid->indexWidget(f.Grid->IndexOf(column, row)));
    };
    // One sub-query and no custom builder: its page is wanted.
    TtlQueryBuilderSelectListInplaceEdit* editor = editorOn(expressionColumn, 2);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->EllipsisAction()->isVisible());
    const auto proxies = GetProxiesOf(f.Row(1).Expression());
    ASSERT_EQ(proxies.size(), 1U);
    editor->EllipsisClick();
    EXPECT_EQ(f.Builder.ActiveSubQuery(), proxies[0]->SubQuery());
    // Two sub-queries: a menu offers both.
    ASSERT_TRUE(f.Commit(slcExpression, 2, u"(select max(x) from t2) + (select min(y) from t2)"));
    ASSERT_EQ(GetProxiesOf(f.Row(1).Expression()).size(), 2U);
    editor = editorOn(expressionColumn, 2);
    ASSERT_NE(editor, nullptr);
    std::vector<std::string> offered;
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                offered.push_back(action->text().toStdString());
            menu->close();
        }
    });
    editor->EllipsisClick();
    ASSERT_EQ(offered.size(), 2U);
    EXPECT_NE(offered[0], offered[1]);

    // The custom builder gets the cell's text and criteria index and answers through the parameters.
    f.Builder.UseCustomExpressionBuilder = true;
    EXPECT_EQ(f.Grid->GetCellEditStyle(expressionColumn, 1), TtlCellEditStyle::Ellipsis);
    EXPECT_EQ(f.Grid->GetCellEditStyle(f.Col(slcConditions), 1), TtlCellEditStyle::Ellipsis);
    std::string seen;
    f.Builder.OnCustomExpressionBuilder = [&](TtlQueryBuilder&, ItlExpressionBuilderParams& params) {
        std::u16string text;
        TtlSelectItem* item = nullptr;
        params.GetExpression(text);
        params.GetSelectItem(item);
        seen = U8(text) + (item == &f.Row(0) ? " row 1" : " other row");
        params.SetExpression(u"> 7");
    };
    ASSERT_TRUE(f.Commit(slcConditions, 1, u"= 3"));
    editor = editorOn(f.Col(slcConditions), 1);
    ASSERT_NE(editor, nullptr);
    editor->RunCustomExpressionBuilder();
    EXPECT_EQ(seen, "= 3 row 1");
    EXPECT_EQ(f.Cell(slcConditions, 1), "> 7");
    EXPECT_EQ(editor->Text().toStdString(), "> 7");
}

TEST(SelectListGrid, RowToolbarButtonsAndRowCommands)
{
    GridFixture f(u"select a, b, c from t1");
    f.Grid->show();
    f.Grid->ToggleToolbarColumn();
    EXPECT_EQ(f.Grid->FixedCols(), 2);
    EXPECT_EQ(f.Grid->columnWidth(0), 50);
    auto buttons = f.Grid->ToolbarButtons();
    ASSERT_EQ(buttons.size(), 16U); // four rows, the trailing empty one included
    auto enabled = [&](int row) {
        std::string flags;
        for (int i = 0; i < 4; ++i)
            flags += f.Grid->ToolbarButtons()[static_cast<std::size_t>(row * 4 + i)]->isEnabled() ? '1' : '0';
        return flags;
    };
    EXPECT_EQ(enabled(0), "0111");
    EXPECT_EQ(enabled(1), "1111");
    EXPECT_EQ(enabled(3), "0000");
    // The Delete button removes its own row; the old buttons are freed only afterwards.
    QTest::mouseClick(f.Grid->ToolbarButtons()[7], Qt::LeftButton);
    EXPECT_GT(f.Grid->DiscardedButtonCount(), 0);
    QApplication::processEvents();
    EXPECT_EQ(f.Grid->DiscardedButtonCount(), 0);
    EXPECT_EQ(f.List().Count(), 3);
    EXPECT_EQ(f.Cell(slcExpression, 2), "t1.c");
    // Ctrl+Up moves the current row; on the trailing empty row the commands do nothing.
    f.Grid->setCurrentIndex(f.Grid->IndexOf(f.Col(slcExpression), 2));
    QTest::keyClick(f.Grid.get(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(f.Cell(slcExpression, 1), "t1.c");
    EXPECT_EQ(f.Grid->GetRow(), 0);
    QTest::keyClick(f.Grid.get(), Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(f.List().Count(), 4);
    EXPECT_EQ(f.Cell(slcExpression, 1), "");
    f.Grid->setCurrentIndex(f.Grid->IndexOf(f.Col(slcExpression), 4));
    QTest::keyClick(f.Grid.get(), Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(f.Grid.get(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(f.List().Count(), 4);
    // A toolbar button's menu is its row's menu.
    QWidget* button = f.Grid->ToolbarButtons()[4];
    QContextMenuEvent menuRequest(QContextMenuEvent::Mouse, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(button, &menuRequest);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().front()->text().toStdString(), "Move Up");
    EXPECT_TRUE(menu->actions().front()->isEnabled());
    menu->close();
    // The toggle hides the toolbar column again.
    f.Grid->ToggleButton()->click();
    EXPECT_EQ(f.Grid->FixedCols(), 1);
    EXPECT_TRUE(f.Grid->ToolbarButtons().empty());
    QApplication::processEvents();
    // A press on the row indicator moves to that row in the current column.
    f.Grid->setCurrentIndex(f.Grid->IndexOf(f.Col(slcAlias), 1));
    QHeaderView* indicator = f.Grid->verticalHeader();
    QTest::mouseClick(indicator->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(4, indicator->sectionViewportPosition(2) + 8));
    QApplication::processEvents();
    EXPECT_EQ(f.Grid->GridColumnOf(f.Grid->currentIndex()), f.Col(slcAlias));
    EXPECT_EQ(f.Grid->GridRowOf(f.Grid->currentIndex()), 3);
}

TEST(SelectListGrid, GlyphsAreStripsOfTwo)
{
    GridFixture f;
    for (const char* name : {"TLQBGRIDTOOLBAR_UP", "TLQBGRIDTOOLBAR_DOWN", "TLQBGRIDTOOLBAR_INSERT", "TLQBGRIDTOOLBAR_DELETE",
                             "TLQBGRIDTOOLBAR_COLLAPSE", "TLQBGRIDTOOLBAR_EXPAND"}) {
        const QPixmap& glyph = f.Grid->Glyph(name);
        EXPECT_EQ(glyph.width(), 24) << name;
        EXPECT_EQ(glyph.height(), 12) << name;
    }
}

// The builder widget places a grid in each block's columns pane; the grid follows the model's
// changes, takes columns dropped from the block's own boxes, and lets a vetoed drop change nothing.
TEST(SelectListGrid, TheBuilderWidgetsGridTakesDroppedColumnsOfItsOwnBlock)
{
    TtlSQL92SyntaxProvider dialect;
    TtlQueryBuilderWidget builder;
    builder.SetSyntaxProvider(&dialect);
    builder.MetadataContainer().SetLoadingFlag(true);
    for (auto [name, fields] : {std::pair{u"t1", std::vector<std::u16string>{u"a", u"b", u"c"}},
                                std::pair{u"t2", std::vector<std::u16string>{u"x", u"y"}}}) {
        auto* table = builder.MetadataContainer().AddNew<TtlMetadataTable>();
        table->SetNames(u"", u"", name);
        for (const std::u16string& field : fields)
            table->OwnFields().AddFieldByText(field);
    }
    builder.MetadataContainer().SetLoadingFlag(false);
    builder.resize(900, 500);
    builder.SetSQL(u"select a from t1 union select x from t2");
    ASSERT_EQ(builder.Sheets().size(), 2U);
    TtlQueryBuilderSelectListControl* grid = builder.Sheets()[0]->Grid();
    ASSERT_NE(grid, nullptr);
    TtlSelectList& list = *grid->SelectList();
    auto expression = [&](int row) { return U8(grid->GetCellText(grid->ColumnOf(slcExpression), row)); };
    EXPECT_EQ(expression(1), "t1.a");
    // A change made through the model reaches the grid.
    list.Items(0)->SetAliasText(u"first_a");
    EXPECT_EQ(U8(grid->GetCellText(grid->ColumnOf(slcAlias), 1)), "first_a");

    TtlQueryBuilderDatasourceFieldsList& own = builder.Sheets()[0]->WorkArea()->Boxes().at(0)->FieldsList();
    TtlQueryBuilderDatasourceFieldsList& other = builder.Sheets()[1]->WorkArea()->Boxes().at(0)->FieldsList();
    auto rowOf = [](TtlQueryBuilderDatasourceFieldsList& fields, std::u16string_view name) {
        for (int r = 0; r < fields.count(); ++r)
            if (fields.FieldAt(r) != nullptr && fields.FieldAt(r)->NameStrNotQuoted() == name)
                return r;
        return -1;
    };
    EXPECT_TRUE(grid->CanDropField(&own));
    EXPECT_FALSE(grid->CanDropField(&other));
    EXPECT_FALSE(grid->CanDropField(grid));
    // On the header: before the trailing empty row; on row 1: first; on row 3: third.
    ASSERT_NE(grid->DropField(&own, rowOf(own, u"b"), 0), nullptr);
    ASSERT_NE(grid->DropField(&own, rowOf(own, u"c"), 1), nullptr);
    ASSERT_NE(grid->DropField(&own, rowOf(own, u"a"), 3), nullptr);
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(expression(1), "t1.c");
    EXPECT_EQ(expression(2), "t1.a");
    EXPECT_EQ(expression(3), "t1.a");
    EXPECT_EQ(expression(4), "t1.b");
    EXPECT_TRUE(list.Items(0)->Output());
    // Another block's column and a vetoed drop change nothing.
    const std::string before = U8(builder.GetSQL());
    EXPECT_EQ(grid->DropField(&other, rowOf(other, u"x"), 1), nullptr);
    builder.Builder().OnDatasourceFieldAdding = [](TtlQueryBuilder&, TtlUnionSubQuery&, TtlDatasource&, TtlMetadataField*,
                                                   bool& allow) { allow = false; };
    EXPECT_EQ(grid->DropField(&own, rowOf(own, u"b"), 1), nullptr);
    EXPECT_EQ(U8(builder.GetSQL()), before);
    builder.Builder().OnDatasourceFieldAdding = nullptr;
    // A drop on the open editor is the grid's: the row goes where a drop on its cell puts it.
    // (No drag runs offscreen, so the test hands the dragged list with the event.)
    builder.show();
    grid->setCurrentIndex(grid->IndexOf(grid->ColumnOf(slcExpression), 3));
    TtlQueryBuilderSelectListInplaceEdit* editor = GridFixture::OpenEditor(*grid);
    ASSERT_NE(editor, nullptr);
    QMimeData data;
    QDragMoveEvent foreign(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier, QEvent::DragMove);
    EXPECT_TRUE(editor->PassDragToGrid(editor->lineEdit(), &foreign, &other));
    EXPECT_FALSE(foreign.isAccepted());
    own.setCurrentRow(rowOf(own, u"c"));
    QDropEvent drop(QPointF(editor->lineEdit()->rect().center()), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(editor->PassDragToGrid(editor->lineEdit(), &drop, &own));
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(expression(3), "t1.c");
    EXPECT_EQ(expression(4), "t1.a");
    // A new statement takes the blocks away; their grids show nothing until they are freed.
    builder.SetSQL(u"select y from t2");
    QApplication::processEvents();
    ASSERT_EQ(builder.Sheets().size(), 1U);
    EXPECT_EQ(U8(builder.Sheets()[0]->Grid()->GetCellText(builder.Sheets()[0]->Grid()->ColumnOf(slcExpression), 1)),
              "t2.y");
    builder.SetSyntaxProvider(nullptr);
}

// The shop database of the bundled example, built by sqlite3 and read through the SQLite ODBC
// driver by the catalog loader: the grid alone and in the builder widget.
TEST(Screenshots, SelectListGridOverTheShopCatalog)
{
    orvex::testing::UseOdbcTestEnvironment();
    const std::string db = (std::filesystem::path(std::getenv("ODBCINI")).parent_path() / "qbgrid-shop.db").string();
    std::filesystem::remove(db);
    const std::string command = "sqlite3 -bail '" + db + "' < '" ORVEX_SOURCE_DIR "/examples/shop.sql'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    test::OdbcMetadataProvider metadata(odbc::BuildConnectionString({{"Driver", orvex::testing::kSqliteDriver}, {"Database", db}}));
    TtlSQL92SyntaxProvider dialect;
    TtlQueryBuilderWidget builder;
    builder.SetSyntaxProvider(&dialect);
    builder.SQLContext().SetMetadataProvider(&metadata);
    ASSERT_TRUE(SQLiteLoadMetadataObjects(builder.SQLContext(), builder.MetadataContainer(), nullptr, nullptr));
    ASSERT_GE(builder.MetadataContainer().Count(), 4);
    builder.resize(1000, 640);
    builder.SetSQL(u"select c.name, c.city, o.ordered_on, sum(l.quantity * l.unit_price) as total "
                   u"from customers c inner join orders o on o.customer_id = c.customer_id "
                   u"inner join order_lines l on l.order_id = o.order_id "
                   u"where c.city = 'London' and o.ordered_on >= '2024-01-01' or c.city = 'Cork' "
                   u"group by c.name, c.city, o.ordered_on having sum(l.quantity * l.unit_price) > 10 "
                   u"order by total desc");
    ASSERT_EQ(builder.Sheets().size(), 1U);
    TtlQueryBuilderSelectListControl& grid = *builder.Sheets()[0]->Grid();
    builder.Builder().SelectListOptions().SetShowToolbarColumn(true);
    grid.Refresh();
    // The names in the Expression list come from the catalog.
    const auto choices = grid.GetPickListItems(grid.ColumnOf(slcExpression), 1);
    EXPECT_NE(std::find(choices.begin(), choices.end(), u"c.email"), choices.end());
    EXPECT_EQ(U8(grid.GetCellText(grid.ColumnOf(slcConditions), 5)), "= 'London'");
    EXPECT_EQ(U8(grid.GetCellText(grid.ColumnOf(slcConditions) + 1, 5)), "= 'Cork'");
    const QPoint places[] = {{20, 20}, {260, 40}, {520, 20}};
    auto datasources = builder.Query().GetFirstUnionSubQuery()->Datasources();
    for (std::size_t i = 0; i < datasources.size() && i < 3; ++i)
        builder.Sheets()[0]->WorkArea()->BoxOf(datasources[i])->MoveBoxTo(places[i].x(), places[i].y());
    EXPECT_TRUE(test::SaveScreenshot(builder, "query-builder-with-grid"));
    EXPECT_TRUE(test::SaveScreenshot(grid, "select-list-grid"));
    // The builder's grid font and colour, with the editor open on an Aggregate cell.
    builder.Builder().GridFont().SetSize(10);
    builder.Builder().GridFont().SetColor(0x602000);
    builder.Builder().SetGridColor(0xE8FFFF);
    grid.Refresh();
    grid.setCurrentIndex(grid.IndexOf(grid.ColumnOf(slcAggregate), 4));
    QApplication::processEvents();
    EXPECT_TRUE(test::SaveScreenshot(grid, "select-list-grid-font-colour"));
    builder.SQLContext().SetMetadataProvider(nullptr);
    builder.SetSyntaxProvider(nullptr);
}

} // namespace
} // namespace orvex
