// The row count a table's copy starts with (progress 100) is read on a connection of its own
// while the table is opened and read, here from the MariaDB and PostgreSQL servers the fixtures
// start: callers still get it before anything of the table's rows, with the rows the server
// holds, and a count that fails still fails its table alone, naming its statement. Each table is
// read once in one piece and once in ranges by three threads (whose rows go on while the count
// is out).
#include "automation/tests/AutomationTestSupport.h"
#include "engine/MsImportEngine.h"
#include "engine/ProjectInfo.h"
#include "metadata/mssql/tests/grammar/PinnedSql.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/ado/AdoConnectionString.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvex;
using namespace orvex::testing;
using ::testing::HasSubstr;

namespace {

constexpr std::int64_t kRows = 6000;

struct TCountCase {
    const char* Name;
    const char* Dsn;
    const char* Filter;   // of the first table, whose count fails
    const char* Failure;  // what its error names beside the count statement
    bool SelectReads;     // the same filter reads rows (only the count fails)
};

void PrintTo(const TCountCase& c, std::ostream* out) { *out << c.Name; }

std::string Utf16File(const std::filesystem::path& path)
{
    const std::string bytes = ReadText(path);
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return Utf16ToUtf8(units);
}

std::size_t Occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

class RowCount : public ::testing::TestWithParam<TCountCase> {};

TEST_P(RowCount, ComesBeforeTheRowsOfItsTableAndAFailedOneFailsItsTableAlone)
{
    const TCountCase& c = GetParam();
    UseOdbcTestEnvironment();
    // Tables of the case's own: the cases may run at once on one server.
    const std::string bad = std::string("bad_") + c.Name, big = std::string("big_") + c.Name;
    {
        odbc::Connection connection;
        connection.Connect(BuildOdbcConnectionString({{"DSN", c.Dsn}, {"UID", kTestLogin}, {"PWD", kTestPassword}}));
        const bool maria = std::string(c.Dsn) == kMariaDbDsn;
        for (const std::string& sql :
             {"DROP TABLE IF EXISTS " + bad, "DROP TABLE IF EXISTS " + big,
              "CREATE TABLE " + bad + " (id INT PRIMARY KEY, t VARCHAR(30))",
              "INSERT INTO " + bad + " VALUES (1, 'a'), (2, 'b')",
              "CREATE TABLE " + big + " (id INT PRIMARY KEY, t VARCHAR(30))",
              maria ? "INSERT INTO " + big + " SELECT seq, CONCAT('row ', seq) FROM seq_1_to_" + std::to_string(kRows)
                    : "INSERT INTO " + big + " SELECT x, 'row ' || x FROM generate_series(1, " + std::to_string(kRows) + ") x",
              (maria ? "ANALYZE TABLE " : "VACUUM ANALYZE ") + big})
            odbc::Statement(connection).ExecDirect(sql);
    }
    const std::string schema = std::string(c.Dsn) == kPostgreSqlDsn ? "public." : "";
    for (const int readers : {0, 3}) {
        SCOPED_TRACE(::testing::Message() << readers << " readers");
        TODBCDatabase source;
        source.SetName(c.Dsn);
        source.Login = kTestLogin;
        source.Password = kTestPassword;
        ASSERT_TRUE(source.Connect());
        source.RangeReaders = readers;
        source.RangeMinRowids = 100;
        source.RangeMinBlocks = 1;
        source.RangeBytes = 16000;
        {
            auto query = source.CreateRowQuery("SELECT id, t FROM " + schema + big, schema + big, {"id", "t"}, "",
                                               qfForwardOnly | qfStreamRows);
            query->Open();
            ASSERT_EQ(query->ReadingThreads(), readers == 0 ? 1 : readers);
        }
        const auto folder = TestFolder("row-count-" + std::string(c.Name) + "-" + std::to_string(readers));
        TMsProjectInfo project;
        project.ScriptMode = true;
        project.ScriptTarget().FileName = (folder / "out.sql").string();
        project.DataOptions().RecordsInBlock = 100;
        for (const std::string& name : {bad, big}) {
            TImportTable& table = project.ImportTableList().Add();
            table.Imported = true;
            table.SourceTable = schema + name;
            table.DestTable = "dbo." + name;
            table.DataImportMode = dimInsertAll;
            if (name == bad)
                table.SourceWhereFilter = c.Filter;
            for (const char* column : {"id", "t"}) {
                TImportField& field = table.Fields.Add();
                field.SourceField = column;
                field.DestField = column;
            }
        }
        TMsImportEngine engine;
        engine.SetSourceDatabase(&source);
        engine.SetProject(&project);
        std::vector<std::pair<int, std::string>> events; // code, value or text
        engine.OnProgress = [&](TBaseImportEngine&, int code, std::int64_t value, const std::string& text) {
            events.emplace_back(code, IsImportProgressText(code) ? text : std::to_string(value));
        };
        engine.OnLog = [&](TBaseImportEngine&, const std::string& text, bool, bool, bool) { events.emplace_back(-1, text); };
        engine.Run();
        EXPECT_EQ(engine.ResultState(), irsCompletedWithErrors) << engine.ResultText();
        EXPECT_EQ(engine.TablesSucceeded(), 1);

        // Each table's events: from its caption to its end (code 2).
        std::vector<std::vector<std::pair<int, std::string>>> tables;
        for (const auto& event : events) {
            if (event.first == ipcStep && event.second.rfind("Copying data from ", 0) == 0)
                tables.emplace_back();
            if (!tables.empty() && (tables.back().empty() || tables.back().back().first != ipcTableDone))
                tables.back().push_back(event);
        }
        ASSERT_EQ(tables.size(), 2u);

        // The failed count: no count, no row, the table's error names the count statement.
        std::string error;
        for (const auto& [code, value] : tables[0]) {
            EXPECT_NE(code, ipcRowCount);
            EXPECT_NE(code, ipcProcessed);
            if (code == ipcErrorMessage)
                error = value;
        }
        EXPECT_THAT(error, HasSubstr(std::string("\r\nSQL statement: SELECT COUNT(*) AS FIELD1 FROM ") +
                                     (schema.empty() ? "`" + bad + "`" : "\"public\".\"" + bad + "\"") + " WHERE " + c.Filter));
        EXPECT_THAT(error, HasSubstr(c.Failure));
        if (c.SelectReads) { // the rows the count would have gone before could be read
            odbc::Connection connection;
            connection.Connect(BuildOdbcConnectionString({{"DSN", c.Dsn}, {"UID", kTestLogin}, {"PWD", kTestPassword}}));
            odbc::Statement statement(connection);
            statement.ExecDirect("SELECT id, t FROM " + bad + " WHERE " + c.Filter);
            EXPECT_TRUE(statement.Fetch());
        }

        // The count as the server has it, before anything of the rows: every row's progress in
        // order, the loading text, the block counters.
        std::size_t count = 0, at = 0;
        for (std::size_t i = 0; i < tables[1].size(); ++i)
            if (tables[1][i].first == ipcRowCount) {
                ++count;
                at = i;
                EXPECT_EQ(tables[1][i].second, std::to_string(kRows));
            }
        ASSERT_EQ(count, 1u);
        std::int64_t processed = 0;
        for (std::size_t i = 0; i < tables[1].size(); ++i) {
            const auto& [code, value] = tables[1][i];
            const bool ofRows = code == ipcProcessed || code == ipcInserted || code == ipcUpdated || code == ipcFailed ||
                                (code == ipcOperation && value == "Loading data...") || code == ipcTableFinished;
            if (ofRows) {
                EXPECT_GT(i, at) << code << " " << value;
            }
            if (code == ipcProcessed) {
                const std::int64_t n = std::stoll(value);
                EXPECT_TRUE(n == processed + 1 || (n == processed && n % 100 == 0)) << n << " after " << processed;
                processed = n;
            }
        }
        EXPECT_EQ(processed, kRows);

        KeepScriptForGrammarCheck(project.ScriptTarget().FileName);
        const std::string script = Utf16File(project.ScriptTarget().FileName);
        EXPECT_EQ(Occurrences(script, "INSERT INTO [dbo].[" + bad + "]"), 0u);
        EXPECT_EQ(Occurrences(script, "INSERT INTO [dbo].[" + big + "]"), static_cast<std::size_t>(kRows));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, RowCount,
    ::testing::Values(
        // An unknown column fails the count and the read alike: the count's error is the one named.
        TCountCase{"mariadb_unknown_column", kMariaDbDsn, "nosuch > 0", "nosuch", false},
        TCountCase{"postgresql_unknown_column", kPostgreSqlDsn, "nosuch > 0", "nosuch", false},
        // An order in the filter reads rows but fails the count (a column outside the aggregate).
        TCountCase{"postgresql_order_in_the_filter", kPostgreSqlDsn, "id > 0 ORDER BY t", "must appear in the GROUP BY clause", true}),
    [](const ::testing::TestParamInfo<TCountCase>& info) { return std::string(info.param.Name); });

} // namespace
