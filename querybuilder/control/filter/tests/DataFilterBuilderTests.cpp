// The row-filter designer: conditions shown as criteria, the pages, the composed condition,
// and Check Filter counting rows on real databases (SQLite and MariaDB through their ODBC
// drivers, the rows in temporary tables of the test's own connection).
#include "querybuilder/control/filter/DataFilterBuilder.h"

#include "framework/sqledit/SqlEditor.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/testing/UiTesting.h"
#include "metadata/CoreMeta.h"
#include "metadata/DataSet.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "querybuilder/core/SyntaxProvider.h"
#include "querybuilder/dialects/db2/DB2SyntaxProvider.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>

#include <fstream>

namespace orvex {
namespace {

// The comma expression runs UseOdbcTestEnvironment while the globals of this file are initialised,
// ahead of the tests' first Connect, and then yields true whatever the call did. Connect refers to
// the constant.
const bool kEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

// The text of the next message box, which the step closes.
void CaptureNextMessage(std::string& into)
{
    // The hook must be armed before the call that opens the box, because that call does not return
    // until the box is closed. The string is held by reference, so it has to live until then.
    test::OnNextModal([&into](QDialog& d) {
        // A dialog of another type leaves the string as it was. A test that reuses one string for
        // two captures would then still see the first text.
        if (auto* box = dynamic_cast<TMessageDlgForm*>(&d))
            into = box->TextLabel()->text().toStdString();
        d.reject();
    });
}

// Works without a server: the metadata is filled by hand with one table, whose columns get the
// item indexes 0 (A), 1 (B) and 2 (my col). The third is not a plain identifier, so the tests can
// see quoting. Open may be called repeatedly on the same dialog; criteria left over from an
// earlier filter would show up in the expected strings.
class FilterDesigner : public ::testing::Test {
protected:
    FilterDesigner()
    {
        Table = Db.Tables().Add();
        Table->Name = "t";
        for (const char* name : {"A", "B", "my col"})
            Table->Fields().Add()->Name = name;
    }
    void Open(const std::string& filter)
    {
        Dialog.FillFilterFieldsOf(Db, *Table);
        Dialog.CreateQueryBuilder();
        Dialog.LoadFilter(filter);
    }
    TFilterCriteriaList& Root() { return Dialog.FilterControl->Root(); }

    // Declared before Dialog and so destroyed after it, since the dialog is handed references to
    // this database and its table.
    TODBCDatabase Db; // never connected: SQL-92
    TCoreTable* Table;
    TfmDataFilterBuilder Dialog;
};

// Writes the criteria as one line so that a whole tree can be compared as a string. A list becomes
// its caption with its items in square brackets, a column criterion stands in round brackets and a
// whole condition in braces. It calls itself for nested lists: A = 1 AND B = 2 loads as OR[AND[(A
// equals 1), (B equals 2)]].
std::string Describe(const TFilterControl& control, const TFilterCriteriaItem& item)
{
    if (auto* list = dynamic_cast<const TFilterCriteriaList*>(&item)) {
        std::string text = TFilterControl::BoolOperatorCaption(list->BoolOperator) + "[";
        for (std::size_t i = 0; i < list->Items.size(); ++i)
            text += (i > 0 ? ", " : "") + Describe(control, *list->Items[i]);
        return text + "]";
    }
    // The cast holds because an item is either a list, handled above, or a criterion. A third kind
    // of item would need a branch of its own before this line.
    auto& criterion = static_cast<const TFilterCriterion&>(item);
    // This has to come before the name lookup: -1 cast to size_t would be a huge index into the
    // field names. The operator is left out because a whole condition carries its own.
    if (criterion.ItemIndex < 0)
        return "{" + criterion.Value + "}";
    return "(" + control.FieldNames()[static_cast<std::size_t>(criterion.ItemIndex)] + " " +
           TFilterControl::OperatorCaption(criterion.Operator) + " " + criterion.Value + ")";
}

TEST_F(FilterDesigner, ConditionsBecomeCriteriaUnderTheirLists)
{
    struct TCase {
        const char* Filter;
        const char* Criteria;
        const char* Composed;
    };
    // In each case the root loads as an OR list, so a top-level OR fills the root directly while a
    // top-level AND becomes a nested list and is composed with brackets. A column on the right is
    // turned round with its operator: 1 < A becomes A > 1. LIKE, IS NULL and BETWEEN load as whole
    // conditions. BETWEEN is bracketed when joined because its text contains And; A Is Null beside
    // it is not.
    const TCase cases[] = {
        {"A = 1", "OR[(A equals 1)]", "A = 1"},
        {"1 < A", "OR[(A is greater than 1)]", "A > 1"},
        {"A = B", "OR[(A equals B)]", "A = B"},
        {"A != 2", "OR[(A does not equal 2)]", "A <> 2"},
        {"A = 1 AND B = 2", "OR[AND[(A equals 1), (B equals 2)]]", "(A = 1 AND B = 2)"},
        {"A = 1 OR B = 2", "OR[(A equals 1), (B equals 2)]", "A = 1 OR B = 2"},
        {"NOT (A = 1)", "OR[NOT AND[(A equals 1)]]", "NOT (A = 1)"},
        {"A LIKE 'x%'", "OR[{A Like 'x%'}]", "A Like 'x%'"},
        {"A NOT LIKE 'x!%' ESCAPE '!'", "OR[{A Not Like 'x!%' Escape '!'}]", "A Not Like 'x!%' Escape '!'"},
        {"A IS NULL OR B BETWEEN 1 AND 2", "OR[{A Is Null}, {B Between 1 And 2}]", "A Is Null OR (B Between 1 And 2)"},
        {"\"my col\" >= 'it''s'", "OR[(my col is greater than or equal to 'it''s')]", "\"my col\" >= 'it''s'"},
        {"A = 1 AND (B = 2 OR B = 3)", "OR[AND[(A equals 1), OR[(B equals 2), (B equals 3)]]]",
         "(A = 1 AND (B = 2 OR B = 3))"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Filter);
        Open(c.Filter);
        EXPECT_EQ(Describe(*Dialog.FilterControl, Root()), c.Criteria);
        // With Design View active the text is composed from the criteria, so this checks the way
        // back, not the text that was loaded.
        EXPECT_EQ(Dialog.GetFilterText(), c.Composed);
    }
}

TEST_F(FilterDesigner, ConditionsTheCriteriaCannotHoldAreRefusedWithTheirReason)
{
    struct TCase {
        const char* Filter;
        const char* Message;
    };
    // Two kinds of refusal: the first six can be parsed but have no form as criteria, the last two
    // fail in the parser. Both messages begin with the same sentence, and the part given here
    // tells them apart.
    const TCase cases[] = {
        {"a = 1", "Perhaps it's too complex"},       // names compare exactly
        {"t.A = 1", "Perhaps it's too complex"},     // qualified
        {"A + 1 = 2", "Perhaps it's too complex"},   // no column on either side
        {"A = 1 ORDER BY A", "Perhaps it's too complex"},
        {"A = 1 GROUP BY A", "Perhaps it's too complex"},
        {"A = 1 UNION SELECT * FROM t", "Perhaps it's too complex"},
        {"WHERE A = 1", "Parser error"},
        {"A = ", "Parser error"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Filter);
        try {
            Open(c.Filter);
            // Reached when Open returned without throwing, so a filter that loads unexpectedly
            // fails the test and shows the criteria it became.
            ADD_FAILURE() << "loaded as " << Describe(*Dialog.FilterControl, Root());
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("Designer can't visualize the filter condition."), std::string::npos);
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
}

TEST_F(FilterDesigner, ComposedConditionQuotesNamesBracketsGroupsAndSkipsUnfinishedCriteria)
{
    Open("");
    TFilterControl& control = *Dialog.FilterControl;
    EXPECT_EQ(control.FilterText(), "");
    TFilterCriteriaList& root = control.Root();
    // Set explicitly, so the expected text does not depend on which operator an empty load leaves
    // in the root.
    root.BoolOperator = TFilterBoolOperator::Or;
    root.AddCriterion(2, TFilterOperator::Like, "'a%'", "'a%'");
    TFilterCriteriaList& group = root.AddList(TFilterBoolOperator::And);
    group.AddCriterion(0, TFilterOperator::IsNotNull, "", "");
    // Item index -1 makes the value a whole condition, and the operator passed with it does not
    // appear in the result. Its OR must be bracketed inside the AND group; otherwise B = 2 alone
    // would satisfy the group.
    group.AddCriterion(-1, TFilterOperator::Equal, "B = 1 OR B = 2", "");
    TFilterCriteriaList& negated = root.AddList(TFilterBoolOperator::NotAnd);
    // A comparison without a value is left out together with its joining AND, which leaves NOT (B
    // < 0). An empty value does not drop the IS NOT NULL criterion above, as that operator takes
    // none.
    negated.AddCriterion(1, TFilterOperator::Equal, "", ""); // no value yet
    negated.AddCriterion(1, TFilterOperator::Less, "0", "");
    EXPECT_EQ(control.FilterText(), "\"my col\" LIKE 'a%' OR (A IS NOT NULL AND (B = 1 OR B = 2)) OR NOT (B < 0)");
    // What the designer composes loads again as the same criteria.
    const std::string once = control.FilterText();
    Dialog.LoadFilter(once);
    // The second load takes the text composed after the first, so the round trip has to be stable.
    // The tree differs in shape from the one built above: LIKE and IS NOT NULL come back as whole
    // conditions, and the typed B = 1 OR B = 2 comes back as an OR list with two criteria.
    Dialog.LoadFilter(control.FilterText());
    EXPECT_EQ(Describe(control, Root()),
              "OR[{\"my col\" Like 'a%'}, AND[{A Is Not Null}, OR[(B equals 1), (B equals 2)]], NOT AND[(B is less than 0)]]");
}

TEST_F(FilterDesigner, EditingRowsThroughTheControl)
{
    Open("A = 1");
    TFilterControl& control = *Dialog.FilterControl;
    control.FocusItem(Root().Items[0].get());
    QTreeWidget* tree = control.tvCriteria();
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(tree->currentItem()->text(0), "A");
    EXPECT_EQ(tree->currentItem()->text(1), "equals");
    // A group added at the focused criterion goes into its list; a condition into the group.
    TFilterCriteriaList& group = control.AddGroup(control.FocusedList(), TFilterBoolOperator::Or);
    // Focusing the group makes FocusedList return it, so the next condition lands inside the group
    // instead of beside A = 1.
    control.FocusItem(&group);
    TFilterCriterion& added = control.AddCondition(control.FocusedList());
    // The fields are set straight on the criterion without rebuilding the tree; FilterText reads
    // the criteria. The references stay valid while lists grow, since a list holds its items
    // through unique_ptr and growth moves just the pointers.
    added.Value = "5";
    added.ItemIndex = 1;
    TFilterCriterion& second = control.AddCondition(group);
    second.Value = "6";
    second.ItemIndex = 1;
    EXPECT_EQ(control.FilterText(), "A = 1 OR (B = 5 OR B = 6)");
    // Removing the group frees it with the criteria in it, so group, added and second must not be
    // used after this line.
    control.RemoveItem(&group);
    EXPECT_EQ(control.FilterText(), "A = 1");
    // The first top-level row stands for the root list; its one remaining child shows that the
    // tree followed the removal.
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 1);
}

TEST_F(FilterDesigner, PageSwitchesCarryTheConditionAndARefusedSwitchKeepsTheText)
{
    Open("A = 1 OR B = 2");
    ASSERT_EQ(Dialog.pcPages->currentWidget(), Dialog.tsDesignView);
    // Stale text on the hidden page: the switch must replace it with the composed condition, not
    // keep it.
    Dialog.SQLEditFrame->seSQLEdit()->setText("typed before");
    ASSERT_TRUE(Dialog.SetActivePage(Dialog.tsSqlView));
    EXPECT_EQ(Dialog.SQLEditFrame->seSQLEdit()->text().toStdString(), "A = 1 OR B = 2");
    Dialog.SQLEditFrame->seSQLEdit()->setText("B <= 7\n");
    // With SQL View active the result is the typed text, without its trailing line break.
    EXPECT_EQ(Dialog.GetFilterText(), "B <= 7");
    ASSERT_TRUE(Dialog.SetActivePage(Dialog.tsDesignView));
    EXPECT_EQ(Describe(*Dialog.FilterControl, Root()), "OR[(B is less than or equal to 7)]");
    ASSERT_TRUE(Dialog.SetActivePage(Dialog.tsSqlView));
    Dialog.SQLEditFrame->seSQLEdit()->setText("B <= ");
    std::string message;
    // Armed before the switch because the refusal opens a modal box inside SetActivePage.
    CaptureNextMessage(message);
    EXPECT_FALSE(Dialog.SetActivePage(Dialog.tsDesignView));
    EXPECT_NE(message.find("Parser error"), std::string::npos) << message;
    EXPECT_NE(message.find("1"), std::string::npos) << "the parser's position: " << message;
    EXPECT_EQ(Dialog.pcPages->currentWidget(), Dialog.tsSqlView);
    EXPECT_EQ(Dialog.SQLEditFrame->seSQLEdit()->text().toStdString(), "B <= ");
    // The tab bar asks the same way.
    CaptureNextMessage(message);
    // Goes past SetActivePage and changes the tab widget directly, as a click on a tab would. The
    // refusal has to bring SQL View back here too, and its box needs a capture of its own.
    Dialog.pcPages->setCurrentWidget(Dialog.tsDesignView);
    EXPECT_EQ(Dialog.pcPages->currentWidget(), Dialog.tsSqlView);
    Dialog.aClearFilterExecute();
    EXPECT_EQ(Dialog.SQLEditFrame->seSQLEdit()->text().toStdString(), "");
    EXPECT_EQ(Dialog.pcPages->currentWidget(), Dialog.tsSqlView);
    EXPECT_EQ(Dialog.GetFilterText(), "");
}

TEST(FilterDesignerRun, OkCancelAndAStoredFilterThatDoesNotLoad)
{
    TODBCDatabase db;
    TCoreTable* table = db.Tables().Add();
    table->Name = "t";
    table->Fields().Add()->Name = "A";
    // Loads into Design View; OK gives the composed condition.
    test::OnNextModal([](QDialog& d) {
        // EditFilter runs the dialog modally, so the checks have to happen in this hook. The cast
        // relies on the designer being the first modal to open; a message box ahead of it would
        // end up here instead.
        auto& f = static_cast<TfmDataFilterBuilder&>(d);
        EXPECT_EQ(f.pcPages->currentWidget(), f.tsDesignView);
        EXPECT_EQ(f.windowTitle(), "Data Filter Builder");
        EXPECT_FALSE(f.bOk()->isDefault());
        d.accept();
    });
    // The string is both input and result. The lower-case or comes back as OR, which shows that
    // the text was composed anew from the criteria.
    std::string filter = "A = 1 or A = 2";
    EXPECT_TRUE(TfmDataFilterBuilder::EditFilter(db, *table, filter));
    EXPECT_EQ(filter, "A = 1 OR A = 2");
    // Does not load: SQL View holds it unchanged, and so does OK.
    const std::string stored = "A = 1 order by A  ";
    filter = stored;
    test::OnNextModal([&stored](QDialog& d) {
        auto& f = static_cast<TfmDataFilterBuilder&>(d);
        EXPECT_EQ(f.pcPages->currentWidget(), f.tsSqlView);
        EXPECT_EQ(f.SQLEditFrame->seSQLEdit()->text().toStdString(), stored);
        d.accept();
    });
    EXPECT_TRUE(TfmDataFilterBuilder::EditFilter(db, *table, filter));
    EXPECT_EQ(filter, "A = 1 order by A");
    // Cancel changes nothing, whatever was edited.
    test::OnNextModal([](QDialog& d) {
        auto& f = static_cast<TfmDataFilterBuilder&>(d);
        f.aClearFilterExecute();
        d.reject();
    });
    // The dialog was cleared before it was rejected, so an edit written through to the string
    // early would show in the next check.
    EXPECT_FALSE(TfmDataFilterBuilder::EditFilter(db, *table, filter));
    EXPECT_EQ(filter, "A = 1 order by A");
}

TEST(FilterDesignerRun, ProvidersFollowTheServerKind)
{
    struct TCase {
        std::uint8_t Kind;
        const char* Filter;
    };
    // Each dialect reads a condition of its own.
    const TCase cases[] = {{skMsSql, "[my col] = 1"}, {skAccess, "[my col] = #2020-01-01#"},
                           {skMySql, "`my col` = 1"}, {skPostgreSql, "\"my col\" ~ 'x'"},
                           {skOracle, "\"my col\" = 1"},
                           {skDb2, "\"my col\" > current date - 3 days"}, {skInterBase, "\"my col\" containing 'x'"},
                           {skFirebird, "\"my col\" is distinct from 1"},
                           {skUnknown, "\"my col\" = 1"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Filter);
        auto provider = TQBHelper::CreateFilterSyntaxProvider(c.Kind);
        ASSERT_NE(provider, nullptr);
        // DB2 alone is checked by type. The other kinds are told apart by a condition in their own
        // syntax, such as a date between # signs for Access, which the provider has to parse.
        if (c.Kind == skDb2) {
            EXPECT_NE(dynamic_cast<TtlDB2SyntaxProvider*>(provider.get()), nullptr);
        }
        TODBCDatabase db;
        // Set by hand, as no connection is made that could determine it. The dialog below picks
        // its dialect from this database.
        db.ServerKind = static_cast<TServerKind>(c.Kind);
        TCoreTable* table = db.Tables().Add();
        table->Name = "t";
        table->Fields().Add()->Name = "my col";
        TfmDataFilterBuilder dialog;
        dialog.FillFilterFieldsOf(db, *table);
        dialog.CreateQueryBuilder();
        EXPECT_NO_THROW(dialog.LoadFilter(c.Filter));
        // Checks that something is composed, not how it reads; the wording is left to the dialect.
        EXPECT_FALSE(dialog.GetFilterText().empty());
    }
}

// ---- on real databases

class CheckFilter : public ::testing::Test {
protected:
    // A failed ASSERT leaves this function and not the calling test, though it marks the test as
    // failed. Login and password must be set before Db.Connect; the SQLite tests pass false and go
    // without them.
    void Connect(const char* dsn, bool credentials)
    {
        ASSERT_TRUE(kEnvironmentSet);
        Db.SetName(dsn);
        if (credentials) {
            Db.Login = orvex::testing::kTestLogin;
            Db.Password = orvex::testing::kTestPassword;
        }
        ASSERT_TRUE(Db.Connect());
    }
    void Exec(const std::string& sql) { Db.OpenQuery(sql, qfExecute); }
    std::int64_t Count(const std::string& condition)
    {
        // Runs on the connection that created the temporary table, as another connection would not
        // see it. The condition is appended as it stands, so it is read just as the server reads a
        // typed WHERE clause.
        TDataSet& data = Db.OpenQuery("select count(*) from t where " + condition, 0);
        const TVariant value = data.GetValue(0);
        data.Close();
        // std::get throws when the count arrives as another type than a 64-bit integer, which ends
        // the test with an error instead of a wrong number.
        return std::get<std::int64_t>(value);
    }
    TCoreTable& Table(const std::vector<std::string>& columns)
    {
        // Describes the temporary table by hand under the same name, t. The order of the columns
        // matters: it gives the item indexes that AddCriterion takes.
        TCoreTable* table = Db.Tables().Add();
        table->Name = "t";
        for (const std::string& c : columns)
            table->Fields().Add()->Name = c;
        return *table;
    }
    // Check Filter with the dialog as the user left it; answers the message shown.
    std::string Check(TfmDataFilterBuilder& dialog)
    {
        std::string message;
        CaptureNextMessage(message);
        dialog.aCheckFilterExecute();
        return message;
    }

    TODBCDatabase Db;
};

std::vector<std::string> CorpusLines(const std::string& path)
{
    // A file that cannot be opened yields no lines and no error here, so the caller has to check
    // the number of conditions.
    std::ifstream in(std::string(ORVEX_SOURCE_DIR) + path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#' && line.find("--") == std::string::npos)
            lines.push_back(line);
    return lines;
}

TEST_F(CheckFilter, OkWithoutEditsCountsTheRowsOfEveryCorpusConditionOnSQLite)
{
    Connect(orvex::testing::kSqliteDsn, false);
    Exec("create temp table t (a integer, b real, s text)");
    // The nulls matter: a wrongly placed NOT or bracket can change the count where a comparison
    // gives unknown instead of false.
    Exec("insert into t values (1, 1.5, 'abc'), (2, 2.5, 'bcd'), (3, 3.5, null), (null, 0.5, 'a%b'),"
         " (0, 2, 'it''s'), (4, 1, 'b_x')");
    TCoreTable& table = Table({"a", "b", "s"});
    const auto conditions = CorpusLines("/querybuilder/dialects/sql92/sql92.filters");
    ASSERT_GT(conditions.size(), 30u);
    int designed = 0;
    for (const std::string& condition : conditions) {
        SCOPED_TRACE(condition);
        std::string filter = condition;
        bool onDesign = false;
        // Notes which page the dialog opened on. SQL View means the condition did not load as
        // criteria and passes through as text.
        test::OnNextModal([&onDesign](QDialog& d) {
            auto& f = static_cast<TfmDataFilterBuilder&>(d);
            onDesign = f.pcPages->currentWidget() == f.tsDesignView;
            d.accept();
        });
        ASSERT_TRUE(TfmDataFilterBuilder::EditFilter(Db, table, filter));
        designed += onDesign ? 1 : 0;
        // Compares the meaning, not the wording: the composed text may differ in case, brackets or
        // quoting, but must select as many rows as the original.
        EXPECT_EQ(Count(filter), Count(condition)) << "composed as " << filter;
    }
    // Without this the test could pass with no condition designed at all, since text that stays in
    // SQL View trivially gives the same count.
    EXPECT_GT(designed, 20);
}

TEST_F(CheckFilter, OkWithoutEditsCountsTheRowsOfEveryCorpusConditionOnPostgreSQL)
{
    Connect(orvex::testing::kPostgreSqlDsn, true);
    ASSERT_EQ(Db.ServerKind, skPostgreSql);
    Exec("create temp table t (a integer, b numeric(6, 2), s text, arr integer[])");
    Exec("insert into t values (1, 1.5, 'abc', '{1,2,3}'), (2, 2.5, 'bcd', '{2,2}'), (3, 3.5, null, null),"
         " (null, 0.5, 'a%b', '{}'), (0, 2, 'it''s', '{0}'), (4, 1, 'ab', '{5,6,7}'), (5, 2, 'BX', '{-1}')");
    TCoreTable& table = Table({"a", "b", "s", "arr"});
    // pg_temp is PostgreSQL's alias for the schema of the session's own temporary tables.
    table.NameSpace = "pg_temp";
    std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/querybuilder/dialects/postgresql/postgresql.filters");
    std::vector<std::string> conditions;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // A line starting with a space continues the condition before it: "a = 1" followed by "
        // and b = 2" gives one condition of two lines, with that one space dropped. Unlike
        // CorpusLines, this loop keeps lines that contain --.
        if (line[0] == ' ' && !conditions.empty())
            conditions.back() += "\n" + line.substr(1); // a continued line
        else
            conditions.push_back(line);
    }
    ASSERT_GT(conditions.size(), 20u);
    int designed = 0;
    for (const std::string& condition : conditions) {
        SCOPED_TRACE(condition);
        std::string filter = condition;
        bool onDesign = false;
        test::OnNextModal([&onDesign](QDialog& d) {
            auto& f = static_cast<TfmDataFilterBuilder&>(d);
            onDesign = f.pcPages->currentWidget() == f.tsDesignView;
            d.accept();
        });
        ASSERT_TRUE(TfmDataFilterBuilder::EditFilter(Db, table, filter));
        designed += onDesign ? 1 : 0;
        EXPECT_EQ(Count(filter), Count(condition)) << "composed as " << filter;
    }
    EXPECT_GT(designed, 10);
}

TEST_F(CheckFilter, CountsRowsOnSQLiteAndShowsTheDatabasesError)
{
    Connect(orvex::testing::kSqliteDsn, false);
    Exec("create temp table t (a integer, s text)");
    Exec("insert into t values (1, 'x'), (2, 'y'), (3, null)");
    TCoreTable& table = Table({"a", "s"});
    TfmDataFilterBuilder dialog;
    dialog.FillFilterFieldsOf(Db, table);
    dialog.CreateQueryBuilder();
    dialog.LoadFilter("");
    // An empty filter restricts nothing, so all three rows are counted.
    EXPECT_EQ(Check(dialog), "The filter has been successfully applied: 3 records filtered.");
    dialog.LoadFilter("a >= 2");
    EXPECT_EQ(Check(dialog), "The filter has been successfully applied: 2 records filtered.");
    ASSERT_TRUE(dialog.SetActivePage(dialog.tsSqlView));
    // Text in SQL View goes to the database without a check against the known columns, so the
    // message must carry the database's own error naming the column.
    dialog.SQLEditFrame->seSQLEdit()->setText("nosuchcolumn = 1\n");
    EXPECT_NE(Check(dialog).find("nosuchcolumn"), std::string::npos);
}

// Names are written by the dialect's rule (a keyword is quoted), and a whole condition typed with
// a comment at its end keeps its comment to its own line: the server counts both criteria.
TEST_F(CheckFilter, KeywordNamesAreQuotedAndATypedCommentEndsAtItsLine)
{
    Connect(orvex::testing::kSqliteDsn, false);
    Exec("create temp table t (\"order\" integer, a integer)");
    Exec("insert into t values (1, 1), (1, 5), (2, 5), (1, 0), (3, 0)");
    TCoreTable& table = Table({"order", "a"});
    TfmDataFilterBuilder dialog;
    dialog.FillFilterFieldsOf(Db, table);
    dialog.CreateQueryBuilder();
    dialog.LoadFilter("");
    TFilterCriteriaList& root = dialog.FilterControl->Root();
    root.BoolOperator = TFilterBoolOperator::And;
    // The comment would take in whatever followed on its line, so the composed text must break the
    // line before the next criterion. The rows show it: a > 0 alone matches three, and with
    // "order" = 1 and a being 5 or 1 two are left, (1, 1) and (1, 5).
    root.AddCriterion(-1, TFilterOperator::Equal, "a > 0 -- or a < 0", "");
    root.AddCriterion(0, TFilterOperator::Equal, "1", "");
    TFilterCriteriaList& either = root.AddList(TFilterBoolOperator::Or);
    either.AddCriterion(1, TFilterOperator::Equal, "5", "");
    // A block comment ends itself, so what follows may stay on the same line.
    either.AddCriterion(-1, TFilterOperator::Equal, "a = 1 /* first */", "");
    const std::string filter = dialog.FilterControl->FilterText();
    EXPECT_NE(filter.find("\"order\" = 1"), std::string::npos) << filter;
    EXPECT_EQ(Count(filter), 2) << filter;
    EXPECT_EQ(Check(dialog), "The filter has been successfully applied: 2 records filtered.");
}

TEST_F(CheckFilter, CountsRowsOnMariaDBInItsOwnDialect)
{
    Connect(orvex::testing::kMariaDbDsn, true);
    ASSERT_EQ(Db.ServerKind, skMySql);
    Exec("create temporary table t (a integer, `my col` varchar(20))");
    Exec("insert into t values (1, 'It''s'), (2, 'x'), (3, null), (4, 'y')");
    TCoreTable& table = Table({"a", "my col"});
    TfmDataFilterBuilder dialog;
    dialog.FillFilterFieldsOf(Db, table);
    dialog.CreateQueryBuilder();
    // The C++ literal gives the server \', the backslash form of a quote that MariaDB accepts,
    // while the row was inserted with a doubled quote. The criterion keeps the value as written,
    // and the filter matches rows 1 and 4.
    dialog.LoadFilter("`my col` = 'It\\'s' or a > 3");
    EXPECT_EQ(Describe(*dialog.FilterControl, dialog.FilterControl->Root()),
              "OR[(my col equals 'It\\'s'), (a is greater than 3)]");
    EXPECT_EQ(Check(dialog), "The filter has been successfully applied: 2 records filtered.");
    ASSERT_TRUE(dialog.SetActivePage(dialog.tsSqlView));
    // Invalid on purpose: in SQL View the text reaches the server unparsed, and the server's
    // syntax error is what the box shows.
    dialog.SQLEditFrame->seSQLEdit()->setText("a = = 1");
    EXPECT_NE(Check(dialog).find("syntax"), std::string::npos);
}

// ---- screenshots

TEST(Screenshots, RowFilterDesigner)
{
    TODBCDatabase db;
    TCoreTable* table = db.Tables().Add();
    table->Name = "orders";
    for (const char* name : {"order_id", "customer_id", "ordered_at", "total", "status"})
        table->Fields().Add()->Name = name;
    TfmDataFilterBuilder dialog;
    dialog.FillFilterFieldsOf(db, *table);
    dialog.CreateQueryBuilder();
    // Puts the different kinds of row into one picture: an AND list with an OR list inside, a NOT
    // AND list and a whole condition, under the OR root.
    dialog.LoadFilter("total > 100 and (status = 'open' or status = 'held') or not (customer_id = 7) "
                      "or ordered_at is null");
    EXPECT_TRUE(test::SaveScreenshot(dialog, "filter-designer-design-view"));
    ASSERT_TRUE(dialog.SetActivePage(dialog.tsSqlView));
    EXPECT_TRUE(test::SaveScreenshot(dialog, "filter-designer-sql-view"));
}

} // namespace
} // namespace orvex
