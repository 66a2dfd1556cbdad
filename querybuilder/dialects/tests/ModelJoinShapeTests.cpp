// Joins through the query model in every dialect: a generated table of join shapes (two to eight
// tables, inner and outer joins, brackets nesting either side) is loaded into a model and written
// back. The written text must parse in its dialect, write back to the same tree, and load again to
// the same tree; on SQLite, PostgreSQL and MariaDB it must also return the rows the typed text
// returns.
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Exception.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/dialects/Dialects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvex::model_join_shape_tests {
namespace {

const char* const kDialects[] = {"sql92",    "access", "postgresql", "mysql",     "mssql",
                                 "universal", "oracle", "db2",        "interbase", "firebird"};

// A join tree over tables t<First> .. t<Last>: a leaf, or a join of two trees.
struct TJoinTree {
    int First = 0, Last = 0;
    std::unique_ptr<TJoinTree> Left, Right;
    bool Leaf() const { return Left == nullptr; }
};

std::unique_ptr<TJoinTree> Copy(const TJoinTree& tree)
{
    auto copy = std::make_unique<TJoinTree>();
    copy->First = tree.First;
    copy->Last = tree.Last;
    if (!tree.Leaf()) {
        copy->Left = Copy(*tree.Left);
        copy->Right = Copy(*tree.Right);
    }
    return copy;
}

// Every binary tree over the tables from first to last.
std::vector<std::unique_ptr<TJoinTree>> AllTrees(int first, int last)
{
    std::vector<std::unique_ptr<TJoinTree>> trees;
    if (first == last) {
        auto leaf = std::make_unique<TJoinTree>();
        leaf->First = leaf->Last = first;
        trees.push_back(std::move(leaf));
        return trees;
    }
    for (int split = first; split < last; ++split) {
        const auto lefts = AllTrees(first, split);
        const auto rights = AllTrees(split + 1, last);
        for (const auto& left : lefts)
            for (const auto& right : rights) {
                auto tree = std::make_unique<TJoinTree>();
                tree->First = first;
                tree->Last = last;
                tree->Left = Copy(*left);
                tree->Right = Copy(*right);
                trees.push_back(std::move(tree));
            }
    }
    return trees;
}

// Left-deep, right-deep and one balanced tree over n tables.
std::vector<std::unique_ptr<TJoinTree>> SomeTrees(int n)
{
    std::vector<std::unique_ptr<TJoinTree>> trees;
    auto leaf = [](int i) {
        auto t = std::make_unique<TJoinTree>();
        t->First = t->Last = i;
        return t;
    };
    auto join = [](std::unique_ptr<TJoinTree> l, std::unique_ptr<TJoinTree> r) {
        auto t = std::make_unique<TJoinTree>();
        t->First = l->First;
        t->Last = r->Last;
        t->Left = std::move(l);
        t->Right = std::move(r);
        return t;
    };
    auto leftDeep = leaf(0);
    for (int i = 1; i < n; ++i)
        leftDeep = join(std::move(leftDeep), leaf(i));
    trees.push_back(std::move(leftDeep));
    auto rightDeep = leaf(n - 1);
    for (int i = n - 2; i >= 0; --i)
        rightDeep = join(leaf(i), std::move(rightDeep));
    trees.push_back(std::move(rightDeep));
    std::function<std::unique_ptr<TJoinTree>(int, int)> balanced = [&](int first, int last) {
        if (first == last)
            return leaf(first);
        const int middle = (first + last) / 2;
        return join(balanced(first, middle), balanced(middle + 1, last));
    };
    trees.push_back(balanced(0, n - 1));
    return trees;
}

// The text of a tree: joins numbered in order take their kinds from the pattern; a join on the
// right is always bracketed, one on the left when asked.
std::string TreeText(const TJoinTree& tree, const std::vector<const char*>& kinds, int& join, bool bracketLeft)
{
    if (tree.Leaf())
        return "t" + std::to_string(tree.First);
    std::string left = TreeText(*tree.Left, kinds, join, bracketLeft);
    if (!tree.Left->Leaf() && bracketLeft)
        left = "(" + left + ")";
    const char* kind = kinds[static_cast<std::size_t>(join++) % kinds.size()];
    std::string right = TreeText(*tree.Right, kinds, join, bracketLeft);
    if (!tree.Right->Leaf())
        right = "(" + right + ")";
    // Each side's table next to the join: the left tree's last and the right tree's first.
    return left + " " + kind + " join " + right + " on t" + std::to_string(tree.Left->Last) + ".x = t" +
           std::to_string(tree.Right->First) + ".x";
}

std::vector<std::string> JoinShapes()
{
    const std::vector<std::vector<const char*>> patterns = {
        {"inner"}, {"left outer"}, {"left", "inner", "right", "full"}, {"right outer", "left outer", "inner"}};
    std::vector<std::string> texts;
    for (int n = 2; n <= 8; ++n) {
        auto trees = n <= 4 ? AllTrees(0, n - 1) : SomeTrees(n);
        for (const auto& tree : trees)
            for (const auto& pattern : patterns)
                for (const bool bracketLeft : {false, true}) {
                    if (bracketLeft && (n == 2 || tree->Left->Leaf()))
                        continue;
                    int join = 0;
                    std::string columns;
                    for (int i = 0; i < n; ++i)
                        columns += (i > 0 ? ", t" : "t") + std::to_string(i) + ".x";
                    texts.push_back("select " + columns + " from " + TreeText(*tree, pattern, join, bracketLeft));
                }
    }
    return texts;
}

TqbParseRequest Request(const char* dialect)
{
    TqbParseRequest request;
    request.Dialect = dialect;
    return request;
}

// The text written back by a model over the dialect that loaded the typed one.
std::string ThroughModel(const char* dialect, const std::string& typed)
{
    std::unique_ptr<TtlBaseSyntaxProvider> provider = FindDialect(dialect)->Class->Create();
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(provider.get());
    TtlQueryBuilder builder(context);
    builder.SetSQL(Utf8ToUtf16(typed));
    return Utf16ToUtf8(builder.GetSQL());
}

TEST(ModelJoinShapes, WrittenBackTextReadsInItsDialectAndLoadsToTheSameTree)
{
    const std::vector<std::string> shapes = JoinShapes();
    ASSERT_GE(shapes.size(), 100u);
    int checked = 0;
    for (const char* dialect : kDialects) {
        int read = 0;
        for (const std::string& typed : shapes) {
            if (!ParseText(Request(dialect), Utf8ToUtf16(typed)).Ok)
                continue; // a join the dialect does not have, or brackets it requires
            ++read;
            SCOPED_TRACE(std::string(dialect) + ": " + typed);
            std::string written;
            try {
                written = ThroughModel(dialect, typed);
            } catch (const Exception& e) {
                ADD_FAILURE() << "the model refuses it: " << e.what();
                continue;
            }
            const TqbParseResult parsed = ParseText(Request(dialect), Utf8ToUtf16(written));
            ASSERT_TRUE(parsed.Ok) << "written as\n" << written << "\n  " << parsed.Error;
            EXPECT_EQ(RoundTripFault(Request(dialect), Utf8ToUtf16(written)), "");
            const std::string again = ThroughModel(dialect, written);
            const TqbParseResult reparsed = ParseText(Request(dialect), Utf8ToUtf16(again));
            ASSERT_TRUE(reparsed.Ok) << again;
            EXPECT_EQ(TreeMeaning(Request(dialect), reparsed.Dump), TreeMeaning(Request(dialect), parsed.Dump))
                << written << "\n  loaded again:\n" << again;
            ++checked;
        }
        // Every dialect reads a good part of the table (Access only the bracketed shapes).
        EXPECT_GE(read, 20) << dialect;
    }
    EXPECT_GT(checked, 600);
}

TEST(ModelJoinShapes, AccessWritesFourAndMoreJoinedTablesInTheBracketsItReads)
{
    // Each join after the second closes a bracket round everything before it, its own ON inside.
    const std::string four = "Select a.x From ((a Inner Join b On a.x = b.x) Inner Join c On b.y = c.y) Inner Join d On "
                             "c.z = d.z";
    EXPECT_EQ(ThroughModel("access", four), four);
    const std::string five = "Select a.x From (((a Inner Join b On a.x = b.x) Left Join c On b.y = c.y) Inner Join d On "
                             "c.z = d.z) Right Join e On d.w = e.w";
    EXPECT_EQ(ThroughModel("access", five), five);
    EXPECT_TRUE(ParseText(Request("access"), Utf8ToUtf16(five)).Ok);
}

using TRows = std::vector<std::vector<std::string>>;

// The rows in order, or the server's error as the one row.
TRows SortedRows(odbc::Connection& connection, const std::string& sql)
{
    TRows rows;
    try {
        odbc::Statement statement(connection);
        statement.ExecDirect(sql);
        const int columns = statement.ColumnCount();
        while (statement.Fetch()) {
            std::vector<std::string>& row = rows.emplace_back();
            for (int c = 1; c <= columns; ++c) {
                std::string value;
                row.push_back(statement.GetText(c, value) ? value : "NULL");
            }
        }
    } catch (const Exception& e) {
        return {{std::string("error: ") + e.what()}};
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CheckRows(const char* dialect, const std::string& connectionString, const char* temporary)
{
    orvex::testing::UseOdbcTestEnvironment();
    odbc::Connection connection;
    connection.Connect(connectionString);
    // Each table misses some of the values the others have, so every outer join keeps rows an
    // inner join drops.
    for (int i = 0; i < 8; ++i) {
        const std::string t = "t" + std::to_string(i);
        odbc::Statement create(connection);
        create.ExecDirect(std::string("create ") + temporary + " table " + t + " (x integer)");
        std::string values;
        for (int v = 0; v < 10; ++v)
            if ((v + i) % 3 != 0)
                values += (values.empty() ? "(" : ", (") + std::to_string(v) + ")";
        odbc::Statement insert(connection);
        insert.ExecDirect("insert into " + t + " values " + values + ", (null)");
    }
    int compared = 0;
    for (const std::string& typed : JoinShapes()) {
        if (!ParseText(Request(dialect), Utf8ToUtf16(typed)).Ok)
            continue;
        const TRows expected = SortedRows(connection, typed);
        if (!expected.empty() && expected[0].size() == 1 && expected[0][0].starts_with("error: "))
            continue; // a join this server version does not run
        SCOPED_TRACE(typed);
        const std::string written = ThroughModel(dialect, typed);
        EXPECT_EQ(SortedRows(connection, written), expected) << "written as\n" << written;
        ++compared;
    }
    EXPECT_GE(compared, 40);
}

TEST(ModelJoinShapes, WrittenBackJoinsReturnTheSameRowsOnSQLite)
{
    CheckRows("universal", std::string("DSN=") + orvex::testing::kSqliteDsn + ";", "temp");
}

TEST(ModelJoinShapes, WrittenBackJoinsReturnTheSameRowsOnPostgreSQL)
{
    CheckRows("postgresql",
              odbc::BuildConnectionString({{"DSN", orvex::testing::kPostgreSqlDsn},
                                         {"UID", orvex::testing::kTestLogin},
                                         {"PWD", orvex::testing::kTestPassword}}),
              "temp");
}

TEST(ModelJoinShapes, WrittenBackJoinsReturnTheSameRowsOnMariaDB)
{
    CheckRows("mysql",
              odbc::BuildConnectionString({{"DSN", orvex::testing::kMariaDbDsn},
                                         {"UID", orvex::testing::kTestLogin},
                                         {"PWD", orvex::testing::kTestPassword}}),
              "temporary");
}

} // namespace
} // namespace orvex::model_join_shape_tests
