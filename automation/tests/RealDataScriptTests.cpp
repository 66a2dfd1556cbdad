// Real data through the console runner in script mode: small SQLite databases built here and the
// sample Access files, each run by the real Orvex_capp into a script that is then loaded into a
// checker applying SQL Server's row rules (it stands in for a live SQL Server, which cannot run
// here). No row of the source may be refused by the checker, and every row not written must be
// named in the log.
#include "automation/tests/AutomationTestSupport.h"
#include "automation/tests/ScriptChecker.h"
#include "framework/SysUtils.h"
#include "metadata/mssql/tests/grammar/PinnedSql.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsChecksTriggers.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsForeignKeys.h"
#include "metadata/mssql/MsIndexes.h"
#include "metadata/mssql/tests/LiteralTexts.h"
#include "metadata/mssql/tests/TsqlTextExpression.h"
#include "metadata/access/tests/AccessTestData.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/odbc/Odbc.h"
#include "platform/base/Utf.h"

#include <gmock/gmock.h>
#include <sqlite3.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <map>
#include <mutex>
#include <algorithm>
#include <charconv>
#include <optional>
#include <regex>
#include <set>
#include <thread>

using namespace orvex;
using namespace orvex::testing;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

struct TScriptRunResult {
    int ExitCode = -1;
    std::string Script; // UTF-8
    std::string Log;
    TScriptChecker Checker;

    // The CREATE part: everything before the first row or identity switch.
    std::string CreatePart() const
    {
        std::size_t end = Script.find("SET IDENTITY_INSERT");
        end = std::min(end, Script.find("INSERT INTO"));
        end = std::min(end, Script.find("BEGIN TRANSACTION"));
        return Script.substr(0, end);
    }
    std::vector<std::string> ErrorLines() const
    {
        std::vector<std::string> lines;
        std::size_t at = 0;
        while ((at = Log.find("Error: ", at)) != std::string::npos) {
            std::size_t end = Log.find('\n', at);
            std::string line = Log.substr(at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            at = end;
        }
        return lines;
    }
};

// Tables listed without columns take all of theirs.
std::filesystem::path WriteProject(const std::filesystem::path& folder, const std::string& connectionType,
                                   const std::string& source, const std::vector<std::string>& tables,
                                   const std::string& dataOptions = {})
{
    std::string x = "<?xml version=\"1.0\" standalone =\"yes\"?>\n<Root>\n  <SourceDatabase><ConnectionType>" +
                    connectionType + "</ConnectionType><DBName>" + source +
                    "</DBName></SourceDatabase>\n"
                    "  <DestinationDatabase><Host>server</Host><Login>sa</Login><DBName>Target</DBName>"
                    "<WinAuth>False</WinAuth></DestinationDatabase>\n  <ImportTableList>\n";
    for (std::size_t i = 0; i < tables.size(); ++i)
        x += "    <item" + std::to_string(i) + "><Imported>True</Imported><SourceTable>" + tables[i] +
             "</SourceTable><DestTable>dbo." + tables[i].substr(tables[i].rfind('.') + 1) + "</DestTable><DataImportMode>dimInsertAll</DataImportMode>"
             "<Fields></Fields></item" + std::to_string(i) + ">\n";
    x += "  </ImportTableList>\n  <DataOptions><RecordsInBlock>3</RecordsInBlock><CommitBlock>True</CommitBlock>" +
         dataOptions +
         "</DataOptions>\n</Root>\n";
    const auto path = folder / "project.xml";
    std::ofstream(path) << x;
    return path;
}

TScriptRunResult RunScript(const std::filesystem::path& folder, const std::filesystem::path& project)
{
    TExecProcess process;
    process.Arguments = {ORVEX_CAPP_PATH, project.string(), "-log=" + (folder / "run.log").string(),
                         "-script=" + (folder / "out.sql").string()};
    process.CaptureOutput = true;
    process.Execute();
    TScriptRunResult result;
    result.ExitCode = static_cast<int>(process.ExitCode());
    const std::string wide = ReadText(folder / "out.sql");
    result.Script = Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(wide.data()), wide.size() / 2));
    result.Log = ReadText(folder / "run.log");
    result.Checker.Load(result.Script);
    if (result.ExitCode == 0)
        KeepScriptForGrammarCheck((folder / "out.sql").string());
    return result;
}

// Tests run in parallel processes: each test works in folders of its own name.
std::string CurrentTestFolderName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("real-data-") + info->test_suite_name() + "-" + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

TScriptRunResult RunSqlite(const std::string& name, const std::string& sql, const std::vector<std::string>& tables,
                           const std::string& connectionType = "ODBC", const std::string& dataOptions = {})
{
    const auto folder = TestFolder(CurrentTestFolderName() + "-" + name);
    const auto db = folder / "source.db";
    std::ofstream(folder / "source.sql") << sql;
    const std::string command =
        std::string("'") + ORVEX_SQLITE3_PATH + "' -bail '" + db.string() + "' < '" + (folder / "source.sql").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ofstream(folder / "odbc.ini") << "[RealData]\nDriver=SQLite3\nDatabase=" << db.string() << "\n";
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    const std::string source = connectionType == "ODBC" ? "RealData" : "Provider=MSDASQL;DSN=RealData";
    return RunScript(folder, WriteProject(folder, connectionType, source, tables, dataOptions));
}

TScriptRunResult RunAccess(const std::string& file, const std::vector<std::string>& tables,
                           const std::string& connectionType = "MSAccess")
{
    const auto folder = TestFolder(CurrentTestFolderName() + "-" + file + "-" + connectionType);
    const std::string source = connectionType == "MSAccess" ? AccessFixture(file)
                                                            : "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                                                                  AccessFixture(file);
    return RunScript(folder, WriteProject(folder, connectionType, source, tables));
}

std::string Cell(TScriptChecker& checker, const std::string& table, std::size_t row, const std::string& column)
{
    const auto& rows = checker.Table(table).Rows;
    if (row >= rows.size())
        return "<no row " + std::to_string(row) + ">";
    auto it = rows[row].find(column);
    if (it == rows[row].end())
        return "<no column " + column + ">";
    return it->second.kind == TScriptChecker::TValue::Null ? "NULL" : it->second.text;
}

// Texts stored as raw bytes: well-formed ASCII, a stray 0xFF, Latin-1 "Zoë", and a UTF-8 lead
// byte followed by no continuation.
constexpr const char* kStoredBytes =
    "CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT);\n"
    "INSERT INTO t VALUES (1, 'ok'), (2, CAST(X'61FF62' AS TEXT)), (3, CAST(X'5A6FEB' AS TEXT)),\n"
    "  (4, CAST(X'78C328' AS TEXT));\n";

struct TSqliteCase {
    const char* Name;
    const char* Sql;
    std::vector<std::string> Tables; // project order
    std::map<std::string, std::size_t> Rows; // rows each table must hold on the server
    std::vector<std::string> Failed;         // log lines naming the rows not written
    std::vector<std::tuple<std::string, std::size_t, std::string, std::string>> Values; // table, row, column, value
    std::vector<std::string> Created; // column definitions the CREATE part holds
    std::string DataOptions = {};     // elements added to the project's data options
};

void PrintTo(const TSqliteCase& c, std::ostream* out) { *out << c.Name; }

class RealSqliteData : public ::testing::TestWithParam<TSqliteCase> {
protected:
    recorder::RecorderSession Recorder; // its odbcinst.ini registers the SQLite driver
};

} // namespace

TEST_P(RealSqliteData, EveryValidRowArrivesAndEveryOtherIsNamed)
{
    const TSqliteCase& c = GetParam();
    auto run = RunSqlite(c.Name, c.Sql, c.Tables, "ODBC", c.DataOptions);
    EXPECT_THAT(run.Checker.Refused, IsEmpty()) << run.Script;
    for (const auto& [table, rows] : c.Rows)
        EXPECT_EQ(run.Checker.Table(table).Rows.size(), rows) << table << "\n" << run.Log;
    EXPECT_EQ(run.ErrorLines(), c.Failed) << run.Log;
    EXPECT_EQ(run.ExitCode, c.Failed.empty() ? 0 : 2) << run.Log;
    for (const auto& [table, row, column, value] : c.Values)
        EXPECT_EQ(Cell(run.Checker, table, row, column), value) << table << "." << column << " row " << row;
    for (const std::string& column : c.Created)
        EXPECT_THAT(run.CreatePart(), HasSubstr(column));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RealSqliteData,
    ::testing::Values(
        TSqliteCase{"child_before_parent",
                    "CREATE TABLE parent (id INTEGER PRIMARY KEY, name VARCHAR(10) NOT NULL);\n"
                    "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL REFERENCES parent(id));\n"
                    "INSERT INTO parent VALUES (1, 'a'), (2, 'b');\n"
                    "INSERT INTO child VALUES (10, 2), (11, 1), (12, 2);\n",
                    {"child", "parent"},
                    {{"parent", 2}, {"child", 3}},
                    {},
                    {},
                    {}},
        TSqliteCase{"self_reference_and_cycle",
                    "CREATE TABLE staff (id INTEGER PRIMARY KEY, boss INTEGER REFERENCES staff(id));\n"
                    "CREATE TABLE a (id INTEGER PRIMARY KEY, b_id INTEGER REFERENCES b(id));\n"
                    "CREATE TABLE b (id INTEGER PRIMARY KEY, a_id INTEGER REFERENCES a(id));\n"
                    "INSERT INTO staff VALUES (1, 3), (2, 3), (3, NULL);\n"
                    "INSERT INTO a VALUES (1, 1), (2, NULL);\n"
                    "INSERT INTO b VALUES (1, 2);\n",
                    {"a", "staff", "b"},
                    {{"staff", 3}, {"a", 2}, {"b", 1}},
                    {},
                    {},
                    {}},
        TSqliteCase{"exact_numbers",
                    "CREATE TABLE money (id INTEGER PRIMARY KEY, price NUMERIC(10,2), rate DECIMAL(5,4), x DOUBLE);\n"
                    "INSERT INTO money VALUES (1, 12.34, 0.0625, 0.1 + 0.2), (2, '-0.5', 1, 1.0 / 3),\n"
                    "  (3, 99999999.99, NULL, 1.7976931348623157e308);\n",
                    {"money"},
                    {{"money", 3}},
                    {},
                    {{"money", 0, "price", "12.34"}, // numeric(10, 2) on the server, checked there
                     {"money", 1, "price", "-0.5"},
                     {"money", 2, "price", "99999999.99"},
                     {"money", 0, "rate", "0.0625"},
                     {"money", 0, "x", "0.30000000000000004"},
                     {"money", 1, "x", "0.3333333333333333"},
                     {"money", 2, "x", "1.7976931348623157e+308"}},
                    {"[price] numeric(10, 2) NULL", "[rate] decimal(5, 4) NULL", "[x] float NULL"}},
        TSqliteCase{"values_that_do_not_fit_their_type",
                    "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, d DATETIME, s TEXT);\n"
                    "INSERT INTO t VALUES (1, 5, '2020-02-28 10:00:00', 'ok'), (2, 'lots-of-it', NULL, NULL),\n"
                    "  (3, 12.3, NULL, NULL), (4, NULL, 12345, NULL), (5, NULL, '2020-02-30', NULL),\n"
                    "  (6, NULL, NULL, X'0102'), (7, NULL, '1700-01-01', NULL), (8, 7, NULL, 'a' || char(0) || 'b');\n",
                    {"t"},
                    {{"t", 4}},
                    {"Error: Table t, row id=2, column n: The value 'lots-of-it' cannot be written as an integer (n) "
                     "unchanged",
                     "Error: Table t, row id=4, column d: The value 12345 cannot be written as a date and time (d) "
                     "unchanged",
                     "Error: Table t, row id=5, column d: The value '2020-02-30' cannot be written as a date and time "
                     "(d) unchanged",
                     "Error: Table t, row id=6, column s: The value a BLOB of 2 bytes cannot be written as a text (s) "
                     "unchanged"},
                    // SQLite's DATETIME becomes datetime2, which holds 1700 as well; an INTEGER
                    // column holding a real, float.
                    {{"t", 0, "d", "2020-02-28 10:00:00.0000000"}, {"t", 1, "n", "12.3"},
                     {"t", 2, "d", "1700-01-01 00:00:00.0000000"}, {"t", 3, "s", std::string("a\0b", 3)}},
                    {"[n] float NULL", "[d] datetime2 NULL"}},
        // Each column holding values of other storage classes than its declared type's (a table
        // small enough to be read in one piece, every column asked for its class): a real with 17
        // digits, a whole number and a text in a REAL column, reals in INTEGER (which becomes
        // float) and TIMESTAMP columns, dates as texts and as numbers, a text in a BLOB column,
        // NULLs, and NUMERIC of no digits holding all of them.
        TSqliteCase{"mixed_storage_classes_arrive_exactly_or_are_named",
                    "CREATE TABLE m (id INTEGER PRIMARY KEY, r REAL, f FLOAT, n INTEGER, d TIMESTAMP, t TEXT, b BLOB, u NUMERIC);\n"
                    "INSERT INTO m VALUES (1, 0.1 + 0.2, -2.5, 7.0, '2023-11-14 22:13:21', 2.5, x'00ff', 2.5),\n"
                    "  (2, 7, '1e-300', '12', '2024-02-29T08:00:00.5', 'Zoë', NULL, '-0.5'),\n"
                    "  (3, -1.7976931348623157e308, 123456789.123456789, -2147483648, NULL, 12, NULL, 12),\n"
                    "  (4, 'abc', NULL, NULL, NULL, NULL, NULL, NULL), (5, x'0102', NULL, NULL, NULL, NULL, NULL, NULL),\n"
                    "  (6, 1e308 * 10, NULL, NULL, NULL, NULL, NULL, NULL), (7, NULL, NULL, 2.5, NULL, NULL, NULL, NULL),\n"
                    "  (8, NULL, NULL, NULL, 2460000.5, NULL, NULL, NULL), (9, NULL, NULL, NULL, 1700000000, NULL, NULL, NULL),\n"
                    "  (10, NULL, NULL, NULL, NULL, NULL, NULL, 9007199254740993), (11, NULL, NULL, NULL, NULL, NULL, NULL, 'abc'),\n"
                    "  (12, NULL, NULL, NULL, NULL, NULL, NULL, NULL), (13, NULL, NULL, NULL, NULL, NULL, 'text in a blob', NULL);\n",
                    {"m"},
                    {{"m", 7}},
                    {"Error: Table m, row id=4, column r: The value 'abc' cannot be written as a floating-point number "
                     "(r) unchanged",
                     "Error: Table m, row id=5, column r: The value a BLOB of 2 bytes cannot be written as a "
                     "floating-point number (r) unchanged",
                     "Error: Table m, row id=6, column r: The value inf cannot be written as float (r) unchanged",
                     "Error: Table m, row id=8, column d: The value 2460000.5 cannot be written as a date and time (d) "
                     "unchanged",
                     "Error: Table m, row id=9, column d: The value 1700000000 cannot be written as a date and time (d) "
                     "unchanged",
                     "Error: Table m, row id=13, column b: The value 'text in a blob' cannot be written as bytes (b) unchanged"},
                    {{"m", 0, "r", "0.30000000000000004"}, {"m", 0, "f", "-2.5"}, {"m", 0, "n", "7"},
                     {"m", 0, "d", "2023-11-14 22:13:21.0000000"}, {"m", 0, "t", "2.5"}, {"m", 0, "b", "00FF"},
                     {"m", 1, "r", "7"}, {"m", 1, "f", "1e-300"}, {"m", 1, "n", "12"},
                     {"m", 1, "d", "2024-02-29 08:00:00.5000000"}, {"m", 1, "t", "Zoë"},
                     {"m", 1, "b", "NULL"}, {"m", 2, "r", "-1.7976931348623157e+308"},
                     {"m", 2, "f", "123456789.12345679"}, {"m", 2, "n", "-2147483648"}, {"m", 2, "t", "12"},
                     {"m", 2, "d", "NULL"}, {"m", 2, "b", "NULL"}, {"m", 3, "r", "NULL"}, {"m", 0, "u", "2.5"},
                     {"m", 1, "u", "-0.5"}, {"m", 2, "u", "12"},
                     // NUMERIC of no digits holds integers, reals and texts alike: its exact text.
                     {"m", 3, "n", "2.5"}, {"m", 4, "u", "9007199254740993"}, {"m", 5, "u", "abc"}},
                    {"[r] float NULL", "[n] float NULL", "[d] datetime2 NULL", "[u] nvarchar(max) NULL"}},
        // SQLite enforces no declared length: a column gets the length its values need (a bound
        // of its longest text's UTF-16 units, past 4,000 max), a key column the declared one
        // where more would make the key too wide, and a longer value there fails its row, named,
        // as one longer than the width a TEXT key gets on the server.
        TSqliteCase{"lengths_sqlite_does_not_enforce",
                    "CREATE TABLE t (id INTEGER PRIMARY KEY, v VARCHAR(3), c CHAR(3), w VARCHAR(2), b VARBINARY(2),\n"
                    "  n VARCHAR(2));\n"
                    "CREATE TABLE k (k TEXT PRIMARY KEY);\n"
                    "CREATE TABLE kv (k VARCHAR(5) PRIMARY KEY);\n"
                    "INSERT INTO t VALUES (1, 'abc', 'ab', NULL, x'01', 'a' || char(0) || 'bcdef'),\n"
                    "  (2, 'abcdefghij', NULL, NULL, x'010203', NULL),\n"
                    "  (3, NULL, 'a\xF0\x9F\x98\x80', replace(hex(zeroblob(2500)), '0', '\xC3\xA9'), NULL, NULL);\n"
                    "INSERT INTO k VALUES ('short'), (replace(hex(zeroblob(300)), '0', 'x'));\n"
                    "INSERT INTO kv VALUES ('short'), (replace(hex(zeroblob(300)), '0', 'x'));\n",
                    {"t", "k", "kv"},
                    {{"t", 3}, {"k", 1}, {"kv", 1}},
                    {"Error: Table k, row k=" + std::string(600, 'x') + ", column k: The value '" + std::string(60, 'x') +
                         "...' (600 characters) cannot be written as nvarchar(450) (k) unchanged",
                     "Error: Table kv, row k=" + std::string(600, 'x') + ", column k: The value '" + std::string(60, 'x') +
                         "...' (600 characters) cannot be written as nvarchar(5) (k) unchanged"},
                    {{"t", 0, "v", "abc"}, {"t", 0, "c", "ab"}, {"t", 0, "n", std::string("a\0bcdef", 7)},
                     {"t", 1, "v", "abcdefghij"}, {"t", 1, "b", "010203"},
                     {"t", 2, "c", "a\xF0\x9F\x98\x80"}, {"k", 0, "k", "short"}, {"kv", 0, "k", "short"}},
                    {"[v] nvarchar(10) NULL", "[c] nvarchar(3) NULL", "[w] nvarchar(max) NULL", "[b] varbinary(3) NULL",
                     "[n] nvarchar(7) NULL",
                     "[k] nvarchar(450) NOT NULL", "[k] nvarchar(5) NOT NULL"}},
        // Date-times SQLite keeps as text, with any fraction: datetime2 holds them all; datetime
        // would move .125 to .127 and .999 to the next second.
        TSqliteCase{"datetime_fractions_arrive_exactly",
                    "CREATE TABLE d (id INTEGER PRIMARY KEY, at DATETIME);\n"
                    "INSERT INTO d VALUES (1, '2020-01-01 09:30:00.125'), (2, '2020-01-01 09:30:00.999'),\n"
                    "  (3, '2020-01-01 09:30:00.001'), (4, '9999-12-31 23:59:59'), (5, '9999-12-31 23:59:59.997');\n",
                    {"d"},
                    {{"d", 5}},
                    {},
                    {{"d", 0, "at", "2020-01-01 09:30:00.1250000"}, {"d", 1, "at", "2020-01-01 09:30:00.9990000"},
                     {"d", 2, "at", "2020-01-01 09:30:00.0010000"}, {"d", 3, "at", "9999-12-31 23:59:59.0000000"},
                     {"d", 4, "at", "9999-12-31 23:59:59.9970000"}},
                    {"[at] datetime2 NULL"}},
        // Outside rowid tables SQLite takes NULL in a primary key; the server takes none.
        TSqliteCase{"null_in_a_key_column",
                    "CREATE TABLE k (id integer auto_increment primary key, v text);\n"
                    "INSERT INTO k VALUES (NULL, 'a'), (1, 'b'), (NULL, 'c');\n",
                    {"k"},
                    {{"k", 1}},
                    {"Error: Table k, row id=NULL (#1), column id: NULL cannot be written into a NOT NULL column",
                     "Error: Table k, row id=NULL (#3), column id: NULL cannot be written into a NOT NULL column"},
                    {{"k", 0, "v", "b"}},
                    {"[id] int NOT NULL"}},
        // SQLite reads every type spelled with "int" as an integer; unsigned ones need a wider
        // column on the server, and so does a column holding integers beyond its declared range.
        TSqliteCase{"integer_spellings_and_unsigned",
                    "CREATE TABLE n (id INTEGER PRIMARY KEY, si short integer, lu unsigned integer, su smallint unsigned,\n"
                    "  iu int unsigned, bu bigint unsigned, tu tinyint unsigned, mu mediumint unsigned, b8 int8,\n"
                    "  ub unsigned big int);\n"
                    "INSERT INTO n VALUES (1, -32768, 4294967295, 65535, 4294967295, 9223372036854775807, 255, 16777215,\n"
                    "  9223372036854775807, 9223372036854775807),\n"
                    "  (2, 32767, 0, 0, 0, 0, 0, 0, -9223372036854775808, 0),\n"
                    "  (3, 32768, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),\n"
                    "  (4, 'many', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),\n"
                    "  (5, NULL, NULL, NULL, NULL, 18446744073709551615, NULL, NULL, NULL, NULL);\n",
                    {"n"},
                    {{"n", 3}},
                    {"Error: Table n, row id=4, column si: The value 'many' cannot be written as an integer (si) "
                     "unchanged",
                     "Error: Table n, row id=5, column bu: The value 18446744073709551616 cannot be written as decimal "
                     "(bu) unchanged"},
                    {{"n", 0, "si", "-32768"}, {"n", 0, "lu", "4294967295"}, {"n", 0, "su", "65535"},
                     {"n", 0, "iu", "4294967295"}, {"n", 0, "bu", "9223372036854775807"}, {"n", 0, "tu", "255"},
                     {"n", 0, "mu", "16777215"}, {"n", 0, "b8", "9223372036854775807"},
                     {"n", 0, "ub", "9223372036854775807"}, {"n", 1, "b8", "-9223372036854775808"},
                     {"n", 2, "si", "32768"}},
                    {"[si] int NULL", "[lu] bigint NULL", "[su] int NULL", "[iu] bigint NULL",
                     "[bu] decimal(20, 0) NULL", "[tu] tinyint NULL", "[mu] int NULL", "[b8] bigint NULL",
                     "[ub] decimal(20, 0) NULL"}},
        // The row id under a name of its own is measured too (by two seeks, not a pass).
        TSqliteCase{"row_id_beyond_int",
                    "CREATE TABLE big (id INTEGER PRIMARY KEY, v TEXT);\n"
                    "INSERT INTO big VALUES (1, 'a'), (3000000000, 'b');\n",
                    {"big"},
                    {{"big", 2}},
                    {},
                    {{"big", 1, "id", "3000000000"}},
                    {"[id] bigint NOT NULL"}},
        TSqliteCase{"unicode_text",
                    "CREATE TABLE words (id INTEGER PRIMARY KEY, w VARCHAR(5) NOT NULL);\n"
                    "INSERT INTO words VALUES (1, 'Zoë'), (2, '東京'), (3, 'a🚀b');\n",
                    {"words"},
                    {{"words", 3}},
                    {},
                    {{"words", 2, "w", "a🚀b"}},
                    {"[w] nvarchar(5) NOT NULL"}},
        // Stored bytes that are no text of the source's character set: replaced by U+FFFD, or the
        // row fails when the project asks for that; a named single-byte set decodes its bytes.
        TSqliteCase{"ill_formed_utf8_replaced",
                    kStoredBytes,
                    {"t"},
                    {{"t", 4}},
                    {},
                    {{"t", 0, "s", "ok"}, {"t", 1, "s", "a\uFFFDb"}, {"t", 2, "s", "Zo\uFFFD"},
                     {"t", 3, "s", "x\uFFFD("}},
                    {}},
        TSqliteCase{"ill_formed_utf8_refused",
                    kStoredBytes,
                    {"t"},
                    {{"t", 1}},
                    {"Error: Table t, row id=2, column s: The text is not valid UTF-8: its byte 2 cannot be read",
                     "Error: Table t, row id=3, column s: The text is not valid UTF-8: its byte 3 cannot be read",
                     "Error: Table t, row id=4, column s: The text is not valid UTF-8: its byte 2 cannot be read"},
                    {{"t", 0, "s", "ok"}},
                    {},
                    "<RaiseErrorOnInvalidChars>True</RaiseErrorOnInvalidChars>"},
        TSqliteCase{"latin1_decoded",
                    kStoredBytes,
                    {"t"},
                    {{"t", 4}},
                    {},
                    {{"t", 0, "s", "ok"}, {"t", 1, "s", "a\u00FFb"}, {"t", 2, "s", "Zo\u00EB"},
                     {"t", 3, "s", "x\u00C3\u0028"}},
                    {},
                    "<SourceDBCharset>latin1</SourceDBCharset><RaiseErrorOnInvalidChars>True</RaiseErrorOnInvalidChars>"},
        TSqliteCase{"ascii_replaced",
                    kStoredBytes,
                    {"t"},
                    {{"t", 4}},
                    {},
                    {{"t", 0, "s", "ok"}, {"t", 1, "s", "a\uFFFDb"}, {"t", 2, "s", "Zo\uFFFD"},
                     {"t", 3, "s", "x\uFFFD("}},
                    {},
                    "<SourceDBCharset>ASCII</SourceDBCharset>"},
        TSqliteCase{"ascii_refused",
                    kStoredBytes,
                    {"t"},
                    {{"t", 1}},
                    {"Error: Table t, row id=2, column s: The text is not valid ASCII: its byte 2 cannot be read",
                     "Error: Table t, row id=3, column s: The text is not valid ASCII: its byte 3 cannot be read",
                     "Error: Table t, row id=4, column s: The text is not valid ASCII: its byte 2 cannot be read"},
                    {{"t", 0, "s", "ok"}},
                    {},
                    "<SourceDBCharset>ASCII</SourceDBCharset><RaiseErrorOnInvalidChars>True</RaiseErrorOnInvalidChars>"}),
    [](const ::testing::TestParamInfo<TSqliteCase>& info) { return std::string(info.param.Name); });

// SQLite names its constraint indexes "sqlite_autoindex_..."; on the server they are named after
// their table. A table the project does not copy is neither read nor warned about.
TEST(RealData, SqliteKeysAreNamedAfterTheirTableAndOtherTablesAreNotWarnedAbout)
{
    recorder::RecorderSession rec;
    auto run = RunSqlite("key_names",
                         "CREATE TABLE code (c TEXT PRIMARY KEY, u TEXT UNIQUE, v INT, w INT, UNIQUE (v, w));\n"
                         "CREATE TABLE other (x INT);\n"
                         "INSERT INTO code VALUES ('a', 'b', 1, 2);\n",
                         {"code"});
    EXPECT_EQ(run.ExitCode, 0) << run.Log;
    EXPECT_THAT(run.Checker.Refused, IsEmpty()) << run.Script;
    EXPECT_EQ(run.Checker.Table("code").Rows.size(), 1u);
    EXPECT_THAT(run.CreatePart(), HasSubstr("CONSTRAINT [pk_code]"));
    EXPECT_THAT(run.CreatePart(), HasSubstr("[uq_code_2]"));
    EXPECT_THAT(run.CreatePart(), HasSubstr("[uq_code_3]"));
    EXPECT_THAT(run.Script, ::testing::Not(HasSubstr("sqlite_")));
    EXPECT_THAT(run.Log, ::testing::Not(HasSubstr("Warning")));
}

namespace {

// A SQLite source folder/source.db of one table t, which the returned connection holds locked
// (BEGIN EXCLUSIVE); its data source RealData takes the extra attribute lines given.
sqlite3* LockedSqliteSource(const std::filesystem::path& folder, const std::string& attributes = {})
{
    const auto db = folder / "source.db";
    std::filesystem::remove(db);
    sqlite3* locker = nullptr;
    EXPECT_EQ(sqlite3_open(db.c_str(), &locker), SQLITE_OK);
    const bool locked =
        sqlite3_exec(locker, "CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1); BEGIN EXCLUSIVE", nullptr,
                     nullptr, nullptr) == SQLITE_OK;
    EXPECT_TRUE(locked) << sqlite3_errmsg(locker);
    std::ofstream(folder / "odbc.ini") << "[RealData]\nDriver=SQLite3\nDatabase=" << db.string() << "\n" << attributes;
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    if (!locked) {
        sqlite3_close(locker);
        return nullptr;
    }
    return locker;
}

} // namespace

// Another connection holds the SQLite file locked (BEGIN EXCLUSIVE), so the run waits inside the
// driver for it; Ctrl+C ends the run as interrupted (exit code 3) while the lock is still held.
TEST(RealData, InterruptEndsARunWaitingForALockedSqliteSource)
{
    recorder::RecorderSession rec;
    const auto folder = TestFolder(CurrentTestFolderName());
    sqlite3* locker = LockedSqliteSource(folder);
    ASSERT_NE(locker, nullptr);
    const auto project = WriteProject(folder, "ODBC", "RealData", {"t"});

    TExecProcess process;
    process.Arguments = {ORVEX_CAPP_PATH, project.string(), "-log=" + (folder / "run.log").string(),
                         "-script=" + (folder / "out.sql").string()};
    process.CaptureOutput = true;
    process.Timeout = 60000; // the driver alone would wait minutes
    std::mutex lock;
    std::condition_variable said;
    bool connecting = false;
    std::string output;
    process.OnOutput = [&](const std::string& line) {
        std::lock_guard guard(lock);
        output += line + "\n";
        if (line.find("Connecting to the source database") == std::string::npos)
            return;
        connecting = true;
        said.notify_all();
    };
    std::string failure;
    std::thread runner([&] {
        try {
            process.Execute();
        } catch (const std::exception& e) {
            failure = e.what();
            std::lock_guard guard(lock);
            connecting = true; // nothing more will be said
            said.notify_all();
        }
    });
    {
        std::unique_lock guard(lock);
        said.wait(guard, [&] { return connecting; });
    }
    if (process.ProcessHandle() > 0)
        kill(process.ProcessHandle(), SIGINT);
    runner.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(process.ExitCode(), 3u) << output; // interrupted
    // The log waits in memory until the source is open (it might be one of its files); ended
    // before, the run still writes it, with what was interrupted, as the output says it.
    EXPECT_THAT(output, HasSubstr("Interrupted by user during \"Connecting to the source database...\""));
    const std::string log = ReadText(folder / "run.log");
    EXPECT_THAT(log, HasSubstr("Loading project"));
    EXPECT_THAT(log, HasSubstr("Interrupted by user during \"Connecting to the source database...\""));
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
}

// BLOBs are read in pieces and written as hex literals: every size around the driver's bound
// buffer (512 bytes, or characters of its hex text) and its pieces (64 KiB) and around the steps
// of sixteen and thirty-two bytes the hex text is read and written in, empty, NULL, a few MB, every
// byte value, bytes that look like quotes, and BLOBs and texts holding a zero byte arrive byte for
// byte as SQLite itself hands them out.
TEST(RealData, BlobsOfEverySizeArriveByteExact)
{
    recorder::RecorderSession rec;
    const std::vector<int> sizes{0,     1,     15,    16,    17,    31,    32,    33,    63,   64,  65,
                                 255,   256,   511,   512,   513,   10240, 32766, 32767, 65535,
                                 65536, 65537, 3 * 1024 * 1024 + 7};
    std::string sql = "CREATE TABLE b (id INTEGER PRIMARY KEY, v BLOB, s TEXT);\n";
    for (std::size_t i = 0; i < sizes.size(); ++i)
        sql += "INSERT INTO b VALUES (" + std::to_string(i + 1) + ", " +
               (sizes[i] == 0 ? std::string("X''") : "randomblob(" + std::to_string(sizes[i]) + ")") + ", NULL);\n";
    sql += "INSERT INTO b VALUES (101, NULL, 'x' || char(0) || 'y');\n"
           "INSERT INTO b VALUES (102, CAST('a' || char(0) || 'b' AS BLOB), NULL);\n"
           "INSERT INTO b VALUES (103, X'0027FF2700', NULL);\n";
    // Every byte value, in order and in reverse (a hex digit of each value in each place).
    std::string every;
    for (int b = 0; b < 256; ++b) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", b);
        every += pair;
    }
    sql += "INSERT INTO b VALUES (104, X'" + every + std::string(every.rbegin(), every.rend()) + "', NULL);\n";
    auto run = RunSqlite("blobs", sql, {"b"});
    ASSERT_EQ(run.ExitCode, 0) << run.Log;
    EXPECT_THAT(run.Checker.Refused, IsEmpty());

    // The source's values as SQLite's own library reads them.
    const auto db = std::filesystem::path(ORVEX_BINARY_DIR) / "automation" / "test-tmp" /
                    (CurrentTestFolderName() + "-blobs") / "source.db"; // RunSqlite's
    sqlite3* source = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &source, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* rows = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(source, "SELECT id, v, s FROM b ORDER BY id", -1, &rows, nullptr), SQLITE_OK);
    std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> stored;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        auto bytes = [&](int column) -> std::optional<std::string> {
            if (sqlite3_column_type(rows, column) == SQLITE_NULL)
                return std::nullopt;
            const void* data = sqlite3_column_blob(rows, column);
            return std::string(static_cast<const char*>(data), static_cast<std::size_t>(sqlite3_column_bytes(rows, column)));
        };
        stored[std::to_string(sqlite3_column_int64(rows, 0))] = {bytes(1), bytes(2)};
    }
    sqlite3_finalize(rows);
    sqlite3_close(source);
    ASSERT_EQ(stored.size(), sizes.size() + 4);

    // The script's values: hex literals decoded, texts as the checker reads them.
    auto decoded = [](const TScriptChecker::TValue& value) -> std::optional<std::string> {
        if (value.kind == TScriptChecker::TValue::Null)
            return std::nullopt;
        if (value.kind != TScriptChecker::TValue::Binary)
            return "<not binary: " + value.text + ">";
        std::string bytes;
        for (std::size_t i = 0; i + 1 < value.text.size(); i += 2)
            bytes += static_cast<char>(std::stoi(value.text.substr(i, 2), nullptr, 16));
        return bytes;
    };
    const auto& written = run.Checker.Table("b").Rows;
    ASSERT_EQ(written.size(), stored.size());
    for (const auto& row : written) {
        const std::string id = row.at("id").text;
        ASSERT_TRUE(stored.count(id)) << id;
        const auto& [blob, text] = stored[id];
        const auto v = decoded(row.at("v"));
        EXPECT_EQ(v.has_value(), blob.has_value()) << "row " << id;
        if (v && blob) {
            EXPECT_EQ(v->size(), blob->size()) << "row " << id;
            EXPECT_TRUE(*v == *blob) << "row " << id << ": the bytes differ";
        }
        const auto& s = row.at("s");
        if (text)
            EXPECT_EQ(s.text, *text) << "row " << id;
        else
            EXPECT_EQ(s.kind, TScriptChecker::TValue::Null) << "row " << id;
    }
}

// PostgreSQL's bytea values reach the script byte for byte whatever the server's bytea_output
// (hex, or escape set for the runner's sessions by the data source): empty, NULL, every byte value
// in order and reversed, and sizes around the steps of sixteen and thirty-two bytes, the driver's
// bound buffer (512 characters of hex text, and its growth to 64 KiB) and the pieces a longer
// value is read in (64 KiB, an odd count of characters a piece). The bytes are the test's own.
TEST(RealData, PostgreSqlByteaArrivesByteExactWhateverTheServersByteaOutput)
{
    UseOdbcTestEnvironment();
    const std::vector<int> sizes{0,   1,   15,  16,  17,   31,    32,    33,    63,    64,    65,    255,
                                 256, 257, 511, 512, 1000, 10240, 32767, 32768, 32769, 65535, 65536, 200003};
    std::map<std::string, std::optional<std::string>> stored; // by id
    std::string sql = "DROP TABLE IF EXISTS bytea_values;\n"
                      "CREATE TABLE bytea_values (id integer PRIMARY KEY, v bytea);\n"
                      "INSERT INTO bytea_values VALUES (1, NULL)";
    stored["1"] = std::nullopt;
    auto add = [&](const std::string& bytes) {
        const std::string id = std::to_string(stored.size() + 1);
        std::string hex;
        for (const unsigned char b : bytes) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", b);
            hex += pair;
        }
        sql += ", (" + id + ", '\\x" + hex + "')";
        stored[id] = bytes;
    };
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    add(every);
    add(std::string(every.rbegin(), every.rend()));
    std::uint32_t seed = 12345;
    for (const int size : sizes) {
        std::string bytes;
        for (int i = 0; i < size; ++i) {
            seed = seed * 1103515245u + 12345u;
            bytes += static_cast<char>(seed >> 23);
        }
        add(bytes);
    }
    odbc::Connection connection;
    connection.Connect(odbc::BuildConnectionString({{"DSN", kPostgreSqlDsn}, {"UID", kTestLogin}, {"PWD", kTestPassword}}));
    for (std::size_t at = 0; at < sql.size();) {
        const std::size_t end = std::min(sql.find(";\n", at), sql.size());
        odbc::Statement(connection).ExecDirect(sql.substr(at, end - at));
        at = end + 2;
    }
    // The catalog tests of the same server list every table.
    struct TDrop {
        odbc::Connection& Connection;
        ~TDrop()
        {
            try {
                odbc::Statement(Connection).ExecDirect("DROP TABLE IF EXISTS bytea_values");
            } catch (const std::exception& error) {
                ADD_FAILURE() << "the table stays: " << error.what();
            }
        }
    } drop{connection};
    for (const std::string output : {"hex", "escape"}) {
        SCOPED_TRACE("bytea_output " + output);
        const auto folder = TestFolder(CurrentTestFolderName() + "-" + output);
        std::string ini;
        for (const std::string& line : OdbcTestIniLines("odbc.ini", kPostgreSqlDsn))
            ini += line + "\n";
        std::ofstream(folder / "odbc.ini") << "[RealServer]\n" << ini << "UID=" << kTestLogin << "\nPWD=" << kTestPassword
                                           << "\nUsername=" << kTestLogin << "\nPassword=" << kTestPassword
                                           << "\nConnSettings=SET bytea_output = '" << output << "'\n";
        setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
        auto run = RunScript(folder, WriteProject(folder, "ODBC", "RealServer", {"public.bytea_values"}));
        ASSERT_EQ(run.ExitCode, 0) << run.Log;
        EXPECT_THAT(run.Checker.Refused, IsEmpty());
        const auto& written = run.Checker.Table("bytea_values").Rows;
        ASSERT_EQ(written.size(), stored.size());
        for (const auto& row : written) {
            const std::string id = row.at("id").text;
            ASSERT_TRUE(stored.count(id)) << id;
            const auto& value = row.at("v");
            if (!stored[id]) {
                EXPECT_EQ(value.kind, TScriptChecker::TValue::Null) << "row " << id;
                continue;
            }
            ASSERT_EQ(value.kind, TScriptChecker::TValue::Binary) << "row " << id << ": " << value.text.substr(0, 80);
            std::string bytes;
            for (std::size_t i = 0; i + 1 < value.text.size(); i += 2)
                bytes += static_cast<char>(std::stoi(value.text.substr(i, 2), nullptr, 16));
            EXPECT_EQ(bytes.size(), stored[id]->size()) << "row " << id;
            EXPECT_TRUE(bytes == *stored[id]) << "row " << id << ": the bytes differ";
        }
    }
}

// Another connection holds the SQLite file locked (BEGIN EXCLUSIVE) longer than the driver waits
// (the data source's Timeout, a fifth of a second here): the table fails naming the file, the
// wait and the setting, not only SQLite's "database is locked".
TEST(RealData, LockedSqliteSourceIsNamedWithTheWaitThatRanOut)
{
    // Each road to the driver, its wait other than the default and other than the named data
    // source's: the connection string's Timeout first, else the file data source's, else the
    // named data source's.
    struct TRoad {
        const char* Name;
        const char* ConnectionType;
        std::string Source; // "<file>" stands for the file data source's path
        const char* Seconds;
        const char* Milliseconds;
    };
    const TRoad roads[] = {
        {"data source", "ODBC", "RealData", "0.2", "200"},
        {"file data source", "ODBCFileDSN", "<file>", "0.3", "300"},
        {"connection string", "OLEDB", "Provider=MSDASQL;DSN=RealData;Timeout=250", "0.25", "250"},
    };
    for (const TRoad& road : roads) {
        SCOPED_TRACE(road.Name);
        recorder::RecorderSession rec;
        const auto folder = TestFolder(CurrentTestFolderName() + "-" + std::string(road.ConnectionType));
        const auto db = folder / "source.db";
        sqlite3* locker = LockedSqliteSource(folder, "Timeout=200\n");
        ASSERT_NE(locker, nullptr);
        // unixODBC takes a file data source that names its driver.
        const auto fileDsn = folder / "source.dsn";
        std::ofstream(fileDsn) << "[ODBC]\nDRIVER=SQLite3\nDatabase=" << db.string() << "\nTimeout=300\n";
        const std::string source = road.Source == "<file>" ? fileDsn.string() : road.Source;
        auto run = RunScript(folder, WriteProject(folder, road.ConnectionType, source, {"t"}));
        sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(locker);
        EXPECT_EQ(run.ExitCode, 2) << run.Log;
        EXPECT_THAT(run.Log, HasSubstr("Error: The SQLite file " + db.string() +
                                       " is locked by another connection: the run gave up after waiting " +
                                       road.Seconds + " seconds for it (the data source's Timeout setting, " +
                                       road.Milliseconds + " ms)"));
        EXPECT_THAT(run.Log, HasSubstr("database is locked")); // the driver's own words follow
    }
}

// A project cannot forge lines of the log: a source field, a row filter or a missing source
// table's name holding line breaks (and a line of its own that looks like the run's) is written on
// one line, its breaks escaped.
TEST(RealData, NamesReachTheLogOnOneLine)
{
    recorder::RecorderSession rec;
    const auto folder = TestFolder(CurrentTestFolderName());
    {
        sqlite3* source = nullptr;
        ASSERT_EQ(sqlite3_open((folder / "source.db").c_str(), &source), SQLITE_OK);
        sqlite3_exec(source, "CREATE TABLE t (id INTEGER PRIMARY KEY)", nullptr, nullptr, nullptr);
        sqlite3_close(source);
    }
    std::ofstream(folder / "odbc.ini") << "[RealData]\nDriver=SQLite3\nDatabase=" << (folder / "source.db").string() << "\n";
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    const auto project = folder / "project.xml";
    std::ofstream(project) << "<?xml version=\"1.0\"?>\n<Root>\n  <SourceDatabase><ConnectionType>ODBC</ConnectionType>"
                              "<DBName>RealData</DBName></SourceDatabase>\n  <ImportTableList>\n    <item0>"
                              "<Imported>True</Imported><SourceTable>t</SourceTable><DestTable>dbo.t</DestTable><Fields><item0><SourceField>id\r\n"
                              "Records inserted: 1000000\r\nProcess completed successfully!</SourceField>"
                              "<DestField>id</DestField></item0></Fields></item0>\n  </ImportTableList>\n</Root>\n";
    auto run = RunScript(folder, project);
    EXPECT_EQ(run.ExitCode, 2) << run.Log;
    EXPECT_THAT(run.Log, HasSubstr("Field 'id\\r\\nRecords inserted: 1000000\\r\\nProcess completed successfully!' is "
                                   "not found in the source table t"));
    EXPECT_THAT(run.Log, ::testing::Not(HasSubstr("\nRecords inserted: 1000000")));
    EXPECT_THAT(run.Log, ::testing::Not(HasSubstr("\nProcess completed successfully!")));
    // Nor a row filter, or a missing source table's name and the driver's message that names it.
    const std::string forged = "\r\nFORGED LINE\r\n";
    std::ofstream(project) << "<?xml version=\"1.0\"?>\n<Root>\n  <SourceDatabase><ConnectionType>ODBC</ConnectionType>"
                              "<DBName>RealData</DBName></SourceDatabase>\n  <ImportTableList>\n"
                              "    <item0><Imported>True</Imported><SourceTable>t</SourceTable><DestTable>dbo.t</DestTable>"
                              "<SourceWhereFilter>id &gt; 0 AND (" + forged + "</SourceWhereFilter></item0>\n"
                              "    <item1><Imported>True</Imported><SourceTable>missing" + forged +
                                  "</SourceTable><DestTable>dbo.m</DestTable></item1>\n  </ImportTableList>\n</Root>\n";
    run = RunScript(folder, project);
    EXPECT_NE(run.ExitCode, 0) << run.Log;
    EXPECT_THAT(run.Log, HasSubstr("\\r\\nFORGED LINE\\r\\n"));
    EXPECT_THAT(run.Log, ::testing::Not(HasSubstr("\nFORGED LINE"))) << run.Log;
}

// An output that names a driver library odbcinst.ini names (the run loads it) is refused before
// anything is written, and the library stays as it was.
TEST(RealData, OutputNamingADriverLibraryIsRefused)
{
    recorder::RecorderSession rec;
    const auto folder = TestFolder(CurrentTestFolderName());
    // A copy of the SQLite driver registered under a name of its own, as odbcinst.ini names it.
    const std::string ini = ReadText(std::filesystem::path(getenv("ODBCSYSINI")) / "odbcinst.ini");
    const std::size_t section = ini.find("[SQLite3]");
    ASSERT_NE(section, std::string::npos);
    const std::size_t key = ini.find("\nDriver=", section) + 8;
    const std::string driver = ini.substr(key, ini.find('\n', key) - key);
    const auto library = folder / "driver-copy.so";
    std::filesystem::copy_file(driver, library);
    std::ofstream(folder / "odbcinst.ini") << ini << "\n[SQLiteCopy]\nDriver=" << library.string() << "\n";
    setenv("ODBCSYSINI", folder.c_str(), 1);
    {
        sqlite3* source = nullptr;
        ASSERT_EQ(sqlite3_open((folder / "source.db").c_str(), &source), SQLITE_OK);
        sqlite3_exec(source, "CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr);
        sqlite3_close(source);
    }
    std::ofstream(folder / "odbc.ini") << "[RealData]\nDriver=SQLiteCopy\nDatabase=" << (folder / "source.db").string() << "\n";
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    const std::string before = ReadText(library);
    for (const std::string option : {"-script=", "-log="}) {
        TExecProcess process;
        process.Arguments = {ORVEX_CAPP_PATH, WriteProject(folder, "ODBC", "RealData", {"t"}).string(),
                             option + library.string()};
        if (option == "-log=")
            process.Arguments.push_back("-script=" + (folder / "out.sql").string());
        process.CaptureOutput = true;
        std::string output;
        process.OnOutput = [&](const std::string& line) { output += line + "\n"; };
        process.Execute();
        EXPECT_EQ(process.ExitCode(), 1u) << option << output;
        EXPECT_THAT(output, HasSubstr("cannot be written")) << option;
        EXPECT_TRUE(ReadText(library) == before) << option << ": the driver library was changed";
    }
}

// Keys that rows of their own table or of a later one would break are created after the rows.
TEST(RealData, KeysInCyclesAndSelfReferencesFollowTheRows)
{
    recorder::RecorderSession rec;
    auto run = RunSqlite("key_order",
                         "CREATE TABLE staff (id INTEGER PRIMARY KEY, boss INTEGER REFERENCES staff(id));\n"
                         "CREATE TABLE child (id INTEGER PRIMARY KEY, staff_id INTEGER REFERENCES staff(id));\n"
                         "INSERT INTO staff VALUES (1, 2), (2, NULL);\n",
                         {"child", "staff"});
    const std::size_t lastRow = run.Script.rfind("INSERT INTO");
    const std::size_t selfKey = run.Script.find("REFERENCES [dbo].[staff] ([id])");
    ASSERT_NE(selfKey, std::string::npos) << run.Script;
    // The child's key comes with the tables; the self-reference after the rows.
    EXPECT_LT(selfKey, run.Script.find("INSERT INTO")) << run.Script;
    EXPECT_GT(run.Script.rfind("REFERENCES [dbo].[staff] ([id])"), lastRow) << run.Script;
    EXPECT_LT(run.Script.find("INSERT INTO [dbo].[staff]"), run.Script.find("INSERT INTO [dbo].[child]")) << run.Script;
}

// MariaDB and PostgreSQL, started by the test scripts: tables holding the values their drivers
// hand out oddly (times beyond a day, zero dates, unsigned maxima, microseconds, time zones,
// years before 1753). Values the created columns hold arrive exactly; every other row is named.
struct TServerCase {
    const char* Name;
    const char* Dsn;         // system data source of the test servers
    std::string Sql;         // statements separated by ";\n"
    std::string Table;       // project name of the table
    std::size_t Rows;        // rows the table holds on the server
    std::vector<std::string> Failed;
    std::vector<std::tuple<std::size_t, std::string, std::string>> Values; // row, column, value
    std::vector<std::string> Created;
};

void PrintTo(const TServerCase& c, std::ostream* out) { *out << c.Name; }

class RealServerData : public ::testing::TestWithParam<TServerCase> {};

TEST_P(RealServerData, EveryValidRowArrivesExactlyAndEveryOtherIsNamed)
{
    const TServerCase& c = GetParam();
    UseOdbcTestEnvironment();
    const std::string login = odbc::BuildConnectionString({{"DSN", c.Dsn}, {"UID", kTestLogin}, {"PWD", kTestPassword}});
    std::vector<std::string> statements, drops;
    for (std::size_t at = 0; at < c.Sql.size();) {
        std::size_t end = c.Sql.find(";\n", at);
        if (end == std::string::npos)
            end = c.Sql.size();
        statements.push_back(c.Sql.substr(at, end - at));
        if (statements.back().starts_with("DROP "))
            drops.push_back(statements.back());
        at = end + 2;
    }
    ExecuteOnServer(login, statements);
    // Its drops come first, the view before its table.
    const TDropAtEnd dropAtEnd(login, drops);
    // The project reaches the server through a user data source that holds the login.
    const auto folder = TestFolder(CurrentTestFolderName());
    std::string ini;
    for (const std::string& line : OdbcTestIniLines("odbc.ini", c.Dsn))
        ini += line + "\n";
    std::ofstream(folder / "odbc.ini") << "[RealServer]\n" << ini << "UID=" << kTestLogin << "\nPWD=" << kTestPassword
                                       << "\nUsername=" << kTestLogin << "\nPassword=" << kTestPassword << "\n";
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    auto run = RunScript(folder, WriteProject(folder, "ODBC", "RealServer", {c.Table}));
    const std::string table = c.Table.substr(c.Table.find('.') + 1);
    EXPECT_THAT(run.Checker.Refused, IsEmpty()) << run.Script;
    EXPECT_EQ(run.Checker.Table(table).Rows.size(), c.Rows) << run.Log;
    EXPECT_EQ(run.ErrorLines(), c.Failed) << run.Log;
    EXPECT_EQ(run.ExitCode, c.Failed.empty() ? 0 : 2) << run.Log;
    for (const auto& [row, column, value] : c.Values)
        EXPECT_EQ(Cell(run.Checker, table, row, column), value) << column << " row " << row;
    for (const std::string& column : c.Created)
        EXPECT_THAT(run.CreatePart(), HasSubstr(column));
}

INSTANTIATE_TEST_SUITE_P(
    Values, RealServerData,
    ::testing::Values(
        // A view is copied like a table: the script creates a table of its columns.
        TServerCase{"mariadb_view",
                    kMariaDbDsn,
                    "DROP VIEW IF EXISTS pets_v;\n"
                    "DROP TABLE IF EXISTS pets_src;\n"
                    "CREATE TABLE pets_src (id INT PRIMARY KEY, name VARCHAR(20) CHARACTER SET utf8mb4, born DATE);\n"
                    "INSERT INTO pets_src VALUES (1, 'Łódź 😀', '2020-01-02'), (2, 'x', NULL);\n"
                    "CREATE VIEW pets_v AS SELECT id, name, born FROM pets_src WHERE id > 0",
                    "pets_v",
                    2,
                    {},
                    {{0, "name", "Łódź 😀"}, {0, "born", "20200102"}, {1, "born", "NULL"}},
                    {"CREATE TABLE [dbo].[pets_v]", "[name] nvarchar(40) NULL"}},
        TServerCase{"postgresql_view",
                    kPostgreSqlDsn,
                    "DROP VIEW IF EXISTS pets_v;\n"
                    "DROP TABLE IF EXISTS pets_src;\n"
                    "CREATE TABLE pets_src (id int PRIMARY KEY, name varchar(20), born date);\n"
                    "INSERT INTO pets_src VALUES (1, 'Łódź 😀', '2020-01-02'), (2, 'x', NULL);\n"
                    "CREATE VIEW pets_v AS SELECT id, name, born FROM pets_src WHERE id > 0",
                    "public.pets_v",
                    2,
                    {},
                    {{0, "name", "Łódź 😀"}, {0, "born", "20200102"}, {1, "born", "NULL"}},
                    {"CREATE TABLE [dbo].[pets_v]", "[name] nvarchar(40) NULL"}},
        TServerCase{"mariadb_edges",
                    kMariaDbDsn,
                    "DROP TABLE IF EXISTS edges;\n"
                    "CREATE TABLE edges (id INT PRIMARY KEY, tm TIME(6), d DATE, dt DATETIME(6), su SMALLINT UNSIGNED,\n"
                    "  bu BIGINT UNSIGNED, iu INT UNSIGNED, tu TINYINT UNSIGNED, mu MEDIUMINT UNSIGNED, ti TINYINT);\n"
                    "INSERT INTO edges VALUES (1, '10:11:12.345678', '1000-01-01', '2020-01-02 03:04:05.123456', 65535,\n"
                    "  18446744073709551615, 4294967295, 255, 16777215, -128),\n"
                    "  (2, '838:59:59', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),\n"
                    "  (3, '-01:00:00', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),\n"
                    "  (4, NULL, '0000-00-00', NULL, NULL, NULL, NULL, NULL, NULL, NULL),\n"
                    "  (5, NULL, NULL, '0000-00-00 00:00:00', NULL, NULL, NULL, NULL, NULL, NULL),\n"
                    "  (6, NULL, '2020-00-15', '9999-12-31 23:59:59.999999', NULL, NULL, NULL, NULL, NULL, NULL),\n"
                    "  (7, NULL, NULL, '9999-12-31 23:59:59.999999', 0, 0, 0, 0, 0, 127)",
                    "edges",
                    2,
                    {"Error: Table edges, row id=2, column tm: The value '838:59:59.000000' cannot be written as a time "
                     "(tm) unchanged",
                     "Error: Table edges, row id=3, column tm: The value '-01:00:00.000000' cannot be written as a time "
                     "(tm) unchanged",
                     "Error: Table edges, row id=4, column d: The value '0000-00-00' cannot be written as a date (d) "
                     "unchanged",
                     "Error: Table edges, row id=5, column dt: The value '0000-00-00 00:00:00.000000' cannot be written "
                     "as a date and time (dt) unchanged",
                     "Error: Table edges, row id=6, column d: The value '2020-00-15' cannot be written as a date (d) "
                     "unchanged"},
                    {{0, "tm", "10:11:12.3456780"},
                     {0, "d", "10000101"},
                     {0, "dt", "2020-01-02 03:04:05.1234560"},
                     {0, "su", "65535"},
                     {0, "bu", "18446744073709551615"},
                     {0, "iu", "4294967295"},
                     {0, "tu", "255"},
                     {0, "mu", "16777215"},
                     {0, "ti", "-128"},
                     {1, "dt", "9999-12-31 23:59:59.9999990"}},
                    {"[tm] time NULL", "[d] date NULL", "[dt] datetime2 NULL", "[su] int NULL", "[bu] decimal(20, 0) NULL",
                     "[iu] bigint NULL", "[tu] tinyint NULL", "[mu] int NULL", "[ti] smallint NULL"}},
        TServerCase{"postgresql_edges",
                    kPostgreSqlDsn,
                    "DROP TABLE IF EXISTS edges;\n"
                    "CREATE TABLE edges (id int PRIMARY KEY, d date, ts timestamp, tz timestamptz, tm time,\n"
                    "  t3 timestamp(3));\n"
                    "INSERT INTO edges VALUES (1, '1500-06-01', '1500-06-01 10:00:00.123456',\n"
                    "  '2020-01-02 03:04:05.123456+02', '10:11:12.345678', '2020-01-01 00:00:00.123'),\n"
                    "  (2, NULL, NULL, NULL, '24:00:00', NULL),\n"
                    "  (3, '0001-01-01', '9999-12-31 23:59:59.999999', NULL, NULL, NULL),\n"
                    "  (4, NULL, NULL, NULL, NULL, '1500-01-01'),\n"
                    "  (5, '0001-01-01', NULL, '0001-01-01 00:30:00+01', NULL, NULL),\n"
                    "  (6, '9999-12-31', '9999-12-31 23:59:59.999999', '9999-12-31 23:00:00-00:59', NULL, NULL),\n"
                    "  (7, 'infinity', NULL, NULL, NULL, NULL), (8, NULL, '-infinity', NULL, NULL, NULL),\n"
                    "  (9, NULL, NULL, 'infinity', NULL, NULL), (10, '0044-03-15 BC', NULL, NULL, NULL, NULL),\n"
                    "  (11, NULL, '0044-03-15 10:00:00.5 BC', NULL, NULL, NULL), (12, '12000-12-15', NULL, NULL, NULL, NULL)",
                    "public.edges",
                    4,
                    {"Error: Table public.edges, row id=2, column tm: The value '24:00:00' cannot be written as a time "
                     "(tm) unchanged",
                     "Error: Table public.edges, row id=5, column tz: The value '0001-12-31 23:30:00+00 BC' cannot be "
                     "written as a date and time (tz) unchanged",
                     "Error: Table public.edges, row id=7, column d: The value 'infinity' cannot be written as a date "
                     "(d) unchanged",
                     "Error: Table public.edges, row id=8, column ts: The value '-infinity' cannot be written as a date "
                     "and time (ts) unchanged",
                     "Error: Table public.edges, row id=9, column tz: The value 'infinity' cannot be written as a date "
                     "and time (tz) unchanged",
                     "Error: Table public.edges, row id=10, column d: The value '0044-03-15 BC' cannot be written as a "
                     "date (d) unchanged",
                     "Error: Table public.edges, row id=11, column ts: The value '0044-03-15 10:00:00.5 BC' cannot be "
                     "written as a date and time (ts) unchanged",
                     "Error: Table public.edges, row id=12, column d: The value '12000-12-15' cannot be written as a "
                     "date (d) unchanged"},
                    {{0, "d", "15000601"},
                     {0, "ts", "1500-06-01 10:00:00.1234560"},
                     {0, "tz", "2020-01-02 01:04:05.1234560 +00:00"},
                     {0, "tm", "10:11:12.3456780"},
                     {0, "t3", "2020-01-01 00:00:00.1230000"},
                     {1, "d", "00010101"},
                     {1, "ts", "9999-12-31 23:59:59.9999990"},
                     {2, "t3", "1500-01-01 00:00:00.0000000"},
                     {3, "d", "99991231"},
                     {3, "tz", "9999-12-31 23:59:00.0000000 +00:00"}},
                    {"[d] date NULL", "[ts] datetime2 NULL", "[tz] datetimeoffset NULL", "[tm] time NULL",
                     "[t3] datetime2 NULL"}},
        // Types chosen from what the source's columns hold: text of a UTF-8 database in Unicode
        // columns of twice the characters, bool as bit, money exact (read as a number, its whole
        // range in decimal(19, 2)), numeric wider than 38 digits as decimal(38, s), interval as
        // text long enough, oid (unsigned 32 bits) as bigint.
        TServerCase{"postgresql_types_from_their_domain",
                    kPostgreSqlDsn,
                    "DROP TABLE IF EXISTS dom;\n"
                    "CREATE TABLE dom (id int PRIMARY KEY, b boolean, m money, n numeric(1000), iv interval, t text,\n"
                    "  v varchar(20), o oid);\n"
                    "INSERT INTO dom VALUES (1, true, '12.34', 123456789012345678901234567890,\n"
                    "  '1 year 2 mons 3 days 04:05:06.789', '\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x82\xAC', "
                    "'a\xF0\x9F\x9A\x80" "b', 4294967295),\n"
                    "  (2, false, '-92233720368547758.08', NULL, NULL, NULL, NULL, 0),\n"
                    "  (3, NULL, '922337203685477.58', NULL, NULL, NULL, NULL, NULL),\n"
                    "  (4, NULL, NULL, 1" + std::string(40, '0') + ", NULL, NULL, NULL, NULL),\n"
                    "  (5, NULL, '-0.01', NULL, '-178000000 years -3 days -04:05:06.000001', '\xF0\x9F\x98\x80', '', NULL)",
                    "public.dom",
                    4,
                    {"Error: Table public.dom, row id=4, column n: The value 1" + std::string(40, '0') +
                         " cannot be written as numeric (n) unchanged"},
                    {{0, "b", "1"},
                     {0, "m", "12.34"},
                     {0, "n", "123456789012345678901234567890"},
                     {0, "iv", "1 year 2 mons 3 days 04:05:06.789"},
                     {0, "t", "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x82\xAC"},
                     {0, "v", "a\xF0\x9F\x9A\x80" "b"},
                     {0, "o", "4294967295"},
                     {1, "m", "-92233720368547758.08"},
                     {2, "m", "922337203685477.58"},
                     {3, "m", "-0.01"},
                     {3, "iv", "-178000000 years -3 days -04:05:06.000001"},
                     {3, "t", "\xF0\x9F\x98\x80"},
                     {3, "v", ""}},
                    {"[b] bit NULL", "[m] decimal(19, 2) NULL", "[n] numeric(38, 0) NULL", "[iv] nvarchar(100) NULL",
                     "[t] nvarchar(max) NULL", "[v] nvarchar(40) NULL", "[o] bigint NULL"}},
        // varchar of no declared length as a key: as long as a key may be (450 characters), a
        // longer value named; numeric of no declared digits: the digits its values use.
        TServerCase{"postgresql_key_of_no_declared_length",
                    kPostgreSqlDsn,
                    "DROP TABLE IF EXISTS undeclared;\n"
                    "CREATE TABLE undeclared (code varchar PRIMARY KEY, n numeric);\n"
                    "INSERT INTO undeclared VALUES ('a\xF0\x9F\x98\x80', 1.25), (repeat('k', 450), -100),\n"
                    "  (repeat('k', 451), NULL)",
                    "public.undeclared",
                    2,
                    {"Error: Table public.undeclared, row code=" + std::string(451, 'k') + ", column code: The value '" +
                     std::string(60, 'k') + "...' (451 characters) cannot be written as nvarchar(450) (code) unchanged"},
                    {{0, "code", "a\xF0\x9F\x98\x80"}, {0, "n", "1.25"}, {1, "code", std::string(450, 'k')}, {1, "n", "-100"}},
                    {"[code] nvarchar(450) NOT NULL", "[n] numeric(5, 2) NULL"}},
        // MariaDB's text in utf8mb4 as Unicode of twice the characters, BIT(n) as exactly its
        // bytes, SET and ENUM as text of their longest value, CHAR without the blanks MariaDB cuts.
        TServerCase{"mariadb_types_from_their_domain",
                    kMariaDbDsn,
                    "DROP TABLE IF EXISTS dom;\n"
                    "CREATE TABLE dom (id INT PRIMARY KEY, t TEXT, v VARCHAR(10), b64 BIT(64), b9 BIT(9),\n"
                    "  s SET('a','bb','ccc'), e ENUM('x','yy'), c CHAR(3)) DEFAULT CHARSET utf8mb4;\n"
                    "INSERT INTO dom VALUES (1, '\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x82\xAC', 'a\xF0\x9F\x9A\x80" "b',\n"
                    "  b'1111111111111111111111111111111111111111111111111111111111111111', b'100000001', 'a,ccc', 'yy', 'ab'),\n"
                    "  (2, '\xF0\x9F\x98\x80', '', b'1', b'0', '', 'x', '')",
                    "dom",
                    2,
                    {},
                    {{0, "t", "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x82\xAC"},
                     {0, "v", "a\xF0\x9F\x9A\x80" "b"},
                     {0, "b64", "FFFFFFFFFFFFFFFF"},
                     {0, "b9", "0101"},
                     {0, "s", "a,ccc"},
                     {0, "e", "yy"},
                     {0, "c", "ab"},
                     {1, "t", "\xF0\x9F\x98\x80"},
                     {1, "b64", "0000000000000001"},
                     {1, "b9", "0000"},
                     {1, "s", ""},
                     {1, "c", ""}},
                    {"[t] nvarchar(max) NULL", "[v] nvarchar(20) NULL", "[b64] varbinary(9) NULL", "[b9] varbinary(2) NULL",
                     "[s] nvarchar(16) NULL", "[e] nvarchar(4) NULL", "[c] nvarchar(6) NULL"}}),
    [](const ::testing::TestParamInfo<TServerCase>& info) { return std::string(info.param.Name); });

// The sample Access files, whole: every row arrives (a Date/Time column holding dates before
// 1753, which datetime cannot hold, becomes datetime2; the others stay datetime), none is refused
// by the server's rules, and the columns of kinds SQL Server cannot take are left out with a
// warning in the log.
struct TAccessCase {
    const char* File;
    std::map<std::string, std::size_t> Rows; // table -> rows it holds on the server
    std::vector<std::string> Failed;         // log lines naming the rows not written
    std::vector<std::string> Warnings;       // log lines
    std::vector<std::tuple<std::string, std::size_t, std::string, std::string>> Values; // table, row, column, value
    std::vector<std::string> Created;        // column definitions the CREATE part holds
};

void PrintTo(const TAccessCase& c, std::ostream* out) { *out << c.File; }

class RealAccessData : public ::testing::TestWithParam<TAccessCase> {};

TEST_P(RealAccessData, EveryRowArrivesWhole)
{
    const TAccessCase& c = GetParam();
    std::vector<std::string> tables;
    for (const auto& [table, rows] : c.Rows)
        tables.push_back(table);
    auto run = RunAccess(c.File, tables);
    EXPECT_THAT(run.Checker.Refused, IsEmpty()) << run.Script;
    EXPECT_EQ(run.ErrorLines(), c.Failed) << run.Log;
    EXPECT_EQ(run.ExitCode, c.Failed.empty() ? 0 : 2) << run.Log;
    for (const auto& [table, rows] : c.Rows)
        EXPECT_EQ(run.Checker.Table(table).Rows.size(), rows) << table;
    for (const std::string& warning : c.Warnings)
        EXPECT_THAT(run.Log, HasSubstr(warning));
    for (const std::string& column : c.Created)
        EXPECT_THAT(run.CreatePart(), HasSubstr(column));
    for (const auto& [table, row, column, value] : c.Values)
        EXPECT_EQ(Cell(run.Checker, table, row, column), value) << table << "." << column << " row " << row;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RealAccessData,
    ::testing::Values(
        // Jet 3 marks Text, Date and Currency columns with the GUID auto-numbering bit: they stay nullable.
        TAccessCase{"testV1997.mdb",
                    {{"Table1", 2}, {"Table2", 0}, {"Table3", 0}, {"Table4", 0}},
                    {},
                    {},
                    {},
                    {"[B] nvarchar(100) NULL", "[G] datetime NULL", "[H] money DEFAULT 0 NULL"}},
        TAccessCase{"testEmoticonsV2010.accdb", {{"data", 80}}, {}, {}, {{"data", 0, "data", "a😀a"}}, {}},
        // Calculated Decimal results carry a scale each: the column gets the digits its values
        // need. BigNumTest's would need 39 (11 before the point, 28 after), one more than SQL
        // Server has: the row whose value the server would round is named instead.
        TAccessCase{"calcFieldTestV2010.accdb",
                    {{"Table1", 3}},
                    {"Error: Table Table1, row ID=2, column BigNumTest: The value -0.0784734499180612994241100748 "
                     "cannot be written as numeric (BigNumTest) unchanged"},
                    {},
                    {{"Table1", 0, "bignumtest", "56505085819.42479129657228018"},
                     {"Table1", 2, "bignumtest", "0.000000278701928982421698083"},
                     {"Table1", 0, "decimaltest", "50.325"},
                     {"Table1", 0, "weeklysalary", "19230.7692307692"},
                     {"Table1", 0, "lastfirst", "Wayne, Bruce"},
                     {"Table1", 0, "lastfirstlen", "12"},
                     {"Table1", 0, "isrich", "1"},
                     {"Table1", 0, "popularity", "50.325"},
                     {"Table1", 1, "isrich", "0"},
                     {"Table1", 0, "floattest", "2583.2092"}}, // a single, in its own shortest form
                    {"[FloatTest] real NULL", "[IsRich] bit NULL", "[DecimalTest] numeric(18, 6) NULL",
                     "[BigNumTest] numeric(38, 27) NULL"}},
        TAccessCase{"extDateTestV2019.accdb",
                    {{"Table1", 9}},
                    {},
                    {},
                    {{"Table1", 0, "dateext", "2020-06-17 00:00:00.0000000"},
                     {"Table1", 2, "dateext", "2021-06-14 12:45:00.0000000"},
                     {"Table1", 6, "datenormal", "1265-06-14 12:45:00.0000000"},
                     {"Table1", 8, "datenormal", "0100-06-14 12:45:00.0000000"}},
                    {"[DateExt] datetime2 NULL", "CREATE NONCLUSTERED INDEX [DateExtAsc]", "[DateNormal] datetime2 NULL"}},
        TAccessCase{"complexDataTestV2010.accdb",
                    {{"Table1", 4}},
                    {},
                    {"Warning 100: Table1.multi-value-data: the column's type is not known here; the column is left out",
                     "Warning 100: Table1.attach-data: the column's type is not known here; the column is left out"},
                    {},
                    {"[memo-data] nvarchar(max) NULL"}},
        TAccessCase{"oldDatesV2007.accdb",
                    {{"Table1", 4}},
                    {},
                    {},
                    {{"Table1", 0, "datefield", "1582-10-15 00:00:00.0000000"},
                     {"Table1", 1, "datefield", "1582-10-14 00:00:00.0000000"},
                     {"Table1", 3, "datefield", "1392-01-10 00:00:00.0000000"}},
                    {"[DateField] datetime2 NULL"}}),
    [](const ::testing::TestParamInfo<TAccessCase>& info) {
        std::string name = info.param.File;
        return name.substr(0, name.find('.'));
    });

// Tables and columns named beyond ASCII on a MariaDB data source whose character set is latin1,
// utf8mb3 or utf8mb4, on the ODBC road and the OLE DB one: the script creates them by their names
// and holds every row, texts of four-byte letters too, read by key pages (the keyed table) and
// whole (the other).
TEST(RealData, MariaDbNamesBeyondAsciiArriveWholeWhateverTheDataSourcesCharacterSet)
{
    UseOdbcTestEnvironment();
    const std::string login = odbc::BuildConnectionString({{"DSN", kMariaDbDsn}, {"UID", kTestLogin}, {"PWD", kTestPassword}});
    const std::vector<std::string> drops{"DROP TABLE IF EXISTS `名前_€`, `tablé_ß`"};
    ExecuteOnServer(login, drops);
    const TDropAtEnd dropAtEnd(login, drops);
    ExecuteOnServer(login, {"CREATE TABLE `tablé_ß` (`çol` INT PRIMARY KEY, `naïve` VARCHAR(20) CHARACTER SET utf8mb4) "
                            "ENGINE=InnoDB",
                            "INSERT INTO `tablé_ß` VALUES (1, 'déjà'), (2, '😀€名'), (3, NULL)",
                            "CREATE TABLE `名前_€` (`値` VARCHAR(20) CHARACTER SET utf8mb4, `数` INT)",
                            "INSERT INTO `名前_€` VALUES ('€名', 1), ('😀', 2)"});
    for (const char* charset : {"latin1", "utf8mb3", "utf8mb4"})
        for (const std::string connectionType : {"ODBC", "OLEDB"}) {
            SCOPED_TRACE(std::string(charset) + " " + connectionType);
            const auto folder = TestFolder(CurrentTestFolderName() + "-" + charset + "-" + connectionType);
            std::string ini;
            for (const std::string& line : OdbcTestIniLines("odbc.ini", kMariaDbDsn))
                if (!line.starts_with("CharSet="))
                    ini += line + "\n";
            std::ofstream(folder / "odbc.ini") << "[RealServer]\n" << ini << "CharSet=" << charset << "\nUID=" << kTestLogin
                                               << "\nPWD=" << kTestPassword << "\n";
            setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
            const std::string source = connectionType == "ODBC" ? "RealServer" : "Provider=MSDASQL;DSN=RealServer";
            auto run = RunScript(folder, WriteProject(folder, connectionType, source, {"tablé_ß", "名前_€"}));
            EXPECT_EQ(run.ExitCode, 0) << run.Log;
            EXPECT_THAT(run.Checker.Refused, IsEmpty()) << run.Script;
            for (const auto& [table, columns] : std::map<std::string, std::vector<std::string>>{
                     {"tablé_ß", {"çol", "naïve"}}, {"名前_€", {"値", "数"}}}) {
                ASSERT_TRUE(run.Checker.Tables.count(table)) << run.Script;
                std::vector<std::string> created;
                for (const auto& column : run.Checker.Table(table).Columns)
                    created.push_back(column.Name);
                EXPECT_EQ(created, columns) << table;
            }
            ASSERT_EQ(run.Checker.Table("tablé_ß").Rows.size(), 3u) << run.Script;
            EXPECT_EQ(Cell(run.Checker, "tablé_ß", 0, "naïve"), "déjà");
            EXPECT_EQ(Cell(run.Checker, "tablé_ß", 1, "naïve"), "😀€名");
            EXPECT_EQ(Cell(run.Checker, "tablé_ß", 2, "naïve"), "NULL");
            ASSERT_EQ(run.Checker.Table("名前_€").Rows.size(), 2u) << run.Script;
            EXPECT_EQ(Cell(run.Checker, "名前_€", 0, "値"), "€名");
            EXPECT_EQ(Cell(run.Checker, "名前_€", 1, "値"), "😀");
            EXPECT_EQ(Cell(run.Checker, "名前_€", 1, "数"), "2");
        }
}

// A table wider than the server allows is not created and its copy fails naming the limit; the
// other tables go on.
TEST(RealData, TableWiderThanTheServerAllowsFailsAlone)
{
    recorder::RecorderSession rec;
    std::string sql = "CREATE TABLE wide (id INTEGER PRIMARY KEY";
    for (int i = 1; i <= 1024; ++i)
        sql += ", c" + std::to_string(i) + " INTEGER";
    sql += ");\nINSERT INTO wide (id) VALUES (1);\n"
           "CREATE TABLE narrow (id INTEGER PRIMARY KEY, v TEXT);\nINSERT INTO narrow VALUES (1, 'a');\n";
    auto run = RunSqlite("wide", sql, {"wide", "narrow"});
    EXPECT_EQ(run.ExitCode, 2) << run.Log;
    EXPECT_THAT(run.Script, ::testing::Not(HasSubstr("[wide]")));
    EXPECT_THAT(run.Log, HasSubstr("Error: The table dbo.wide has 1025 columns; SQL Server allows at most 1024 in a table"));
    EXPECT_EQ(run.Checker.Table("narrow").Rows.size(), 1u);
    EXPECT_THAT(run.Checker.Refused, IsEmpty());
}

// One source reached natively and through an OLE DB connection string gives the same tables.
TEST(RealData, OleDbRoadGivesTheNativeTables)
{
    recorder::RecorderSession rec;
    const char* sql = "CREATE TABLE parent (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(10) NOT NULL);\n"
                      "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id),\n"
                      "  price NUMERIC(10,2), note TEXT, born DATE);\n"
                      "CREATE UNIQUE INDEX child_note ON child(note);\n"
                      "INSERT INTO parent (name) VALUES ('a');\n";
    auto native = RunSqlite("road_native", sql, {"parent", "child"});
    auto oledb = RunSqlite("road_oledb", sql, {"parent", "child"}, "OLEDB");
    EXPECT_EQ(oledb.CreatePart(), native.CreatePart());
    const std::pair<const char*, std::vector<std::string>> files[] = {{"testV2003.mdb", {"Table1", "Table2"}},
                                                                       {"indexTestV2003.mdb", {"Table1", "Table2"}},
                                                                       {"testV2010.accdb", {"Table1", "Table2"}},
                                                                       {"calcFieldTestV2010.accdb", {"Table1"}},
                                                                       {"extDateTestV2019.accdb", {"Table1"}},
                                                                       {"oldDatesV2007.accdb", {"Table1"}}};
    for (const auto& [file, tables] : files) {
        auto jet = RunAccess(file, tables, "OLEDB");
        auto access = RunAccess(file, tables);
        EXPECT_EQ(jet.CreatePart(), access.CreatePart()) << file;
        EXPECT_THAT(jet.Checker.Refused, IsEmpty()) << file;
    }
    EXPECT_THAT(native.CreatePart(), HasSubstr("[id] int IDENTITY(1, 1) NOT NULL"));
}

namespace {

// A source whose read stops inside the SQLite ODBC driver at row `holdAt` of the view "slow"
// (tests/hold: the row's function call never returns) after a table "first" of 5 rows; rows of
// 100 KB, so blocks reach the script file while the read goes on. Answers the project.
std::filesystem::path HeldSource(const std::filesystem::path& folder, int holdAt)
{
    const auto db = folder / "source.db";
    std::filesystem::remove(db);
    sqlite3* source = nullptr;
    EXPECT_EQ(sqlite3_open(db.c_str(), &source), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(source,
                           "CREATE TABLE first (id INTEGER PRIMARY KEY, v TEXT);"
                           "INSERT INTO first VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e');"
                           "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
                           "INSERT INTO t SELECT i, printf('%.*c', 100000, 'x') FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(source);
    sqlite3_close(source);
    // The view calls orvex_hold, which the driver's connection loads; SQLite itself (here) need
    // not know it to store the view.
    EXPECT_EQ(sqlite3_open(db.c_str(), &source), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(source, "CREATE VIEW slow AS SELECT id, v, orvex_hold(id) AS h FROM t", nullptr, nullptr,
                           nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(source);
    sqlite3_close(source);
    std::ofstream(folder / "odbc.ini") << "[RealData]\nDriver=SQLite3\nDatabase=" << db.string()
                                       << "\nLoadExt=" << ORVEX_TEST_HOLD_PATH << "\n";
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    setenv("ORVEX_HOLD_AT", std::to_string(holdAt).c_str(), 1);
    // A commit every second block: the script holds whole groups of the held table before the hold.
    return WriteProject(folder, "ODBC", "RealData", {"first", "slow"}, "<CommitBlockCount>2</CommitBlockCount>");
}

// The value of the last "label N" line of the log; -1 when there is none.
std::int64_t LastCount(const std::string& log, const std::string& label)
{
    const std::size_t at = log.rfind(label);
    return at == std::string::npos ? -1 : std::stoll(log.substr(at + label.size()));
}

struct THeldRun {
    char Said = 0;       // 'h': the read was held and the signal sent; 'x': the run ended first
    std::string Failure; // what running the process raised
    unsigned ExitCode = 0;
};

// Runs the console runner with the arguments on a held source (HeldSource), sends the signal
// once the source says through the FIFO folder/held that its read is held, never after a wait,
// and waits for the run to end.
THeldRun RunUntilHeldThenSignal(const std::filesystem::path& folder, std::vector<std::string> arguments, int signal)
{
    THeldRun run;
    const auto fifo = folder / "held";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("ORVEX_HOLD_SIGNAL", fifo.c_str(), 1);
    // Opened for reading and writing, so neither side waits for the other to open it.
    const int held = ::open(fifo.c_str(), O_RDWR);
    EXPECT_GE(held, 0);
    if (held < 0)
        return run;
    TExecProcess process;
    process.Arguments = std::move(arguments);
    process.CaptureOutput = true;
    process.Timeout = 120000; // held for ever otherwise
    std::thread runner([&] {
        try {
            process.Execute();
        } catch (const std::exception& e) {
            run.Failure = e.what();
        }
        // A run that ended without reaching the held row wakes the test up too.
        if (::write(held, "x", 1) != 1)
            run.Failure += " (the FIFO could not be written)";
    });
    EXPECT_EQ(::read(held, &run.Said, 1), 1);
    if (run.Said == 'h')
        kill(process.ProcessHandle(), signal);
    runner.join();
    ::close(held);
    run.ExitCode = static_cast<unsigned>(process.ExitCode());
    return run;
}

} // namespace

// Ctrl+C or SIGTERM while a driver call does not return (a read held inside the driver, as a huge
// value or the check pass over millions of rows holds it): the run is ended, and it leaves the
// script in place, cut back to its last whole statement, and a log whose counts are the rows the
// script holds, naming what was interrupted. The signal is sent once the source says the read is
// held (through a FIFO), never after a wait.
TEST(RealData, InterruptDuringAHeldDriverCallLeavesScriptAndLogThatAgree)
{
    recorder::RecorderSession rec;
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        const auto folder = TestFolder(CurrentTestFolderName() + (signal == SIGINT ? "-int" : "-term"));
        const auto project = HeldSource(folder, 55);
        const THeldRun run = RunUntilHeldThenSignal(
            folder,
            {ORVEX_CAPP_PATH, project.string(), "-log=" + (folder / "run.log").string(),
             "-script=" + (folder / "out.sql").string()},
            signal);
        ASSERT_EQ(run.Said, 'h') << "the run ended before the read was held: " << ReadText(folder / "run.log");
        EXPECT_EQ(run.Failure, "");
        EXPECT_EQ(run.ExitCode, 3u); // interrupted

        // The script is in place, and nothing is left beside it.
        ASSERT_TRUE(std::filesystem::exists(folder / "out.sql"));
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().rfind("out.sql.", 0), std::string::npos) << entry.path();
        const std::string wide = ReadText(folder / "out.sql");
        const std::string script =
            Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(wide.data()), wide.size() / 2));
        ASSERT_GE(script.size(), 4u);
        EXPECT_EQ(script.substr(script.size() - 4), "GO\r\n") << "the script ends inside a statement";
        // The checker loads the whole script as a server would (the view's rows go into the table
        // the script makes of its columns).
        TScriptChecker checker;
        checker.Load(script);
        EXPECT_THAT(checker.Refused, IsEmpty());
        KeepScriptForGrammarCheck((folder / "out.sql").string());

        // The log counts what the script holds, and names the interruption.
        const std::string log = ReadText(folder / "run.log");
        EXPECT_EQ(checker.Table("first").Rows.size(), 5u);
        std::int64_t slowRows = 0;
        for (std::size_t at = script.find("INSERT INTO [dbo].[slow]"); at != std::string::npos;
             at = script.find("INSERT INTO [dbo].[slow]", at + 1))
            ++slowRows;
        EXPECT_EQ(static_cast<std::int64_t>(checker.Table("slow").Rows.size()), slowRows);
        EXPECT_LT(script.rfind("BEGIN TRANSACTION"), script.rfind("COMMIT")); // whole groups only
        const std::int64_t inserted = LastCount(log, "Records inserted: ");
        EXPECT_EQ(inserted, slowRows) << log;
        EXPECT_GT(inserted, 0) << "groups of the held table reached the script before the hold";
        // Rows read before the held one, of which those not in the script failed.
        const std::int64_t processed = LastCount(log, "Records processed: ");
        EXPECT_LE(processed, 54) << log;
        EXPECT_GE(processed, inserted) << log;
        if (processed > inserted) {
            EXPECT_EQ(LastCount(log, "Records failed: "), processed - inserted) << log;
        }
        EXPECT_THAT(log, HasSubstr("Interrupted by user during \"Copying data from slow to dbo.slow..."));
        EXPECT_THAT(log, HasSubstr("The script file ends with the last whole statement"));
        EXPECT_THAT(log, ::testing::Not(HasSubstr("waiting for the source database")));
    }
}

namespace {

// The rows of each table that a SQL Server keeps of the calls the recording driver received, for
// a session that ended without a word (its process was ended): a statement's rows are kept once
// its transaction commits, at once in autocommit mode; a rollback drops what it undoes (to a
// savepoint, or all); what is still open when the session ends or disconnects is rolled back.
// Rows are counted from the statements' text: the row constructors after each INSERT's VALUES.
std::map<std::string, std::int64_t> RowsTheServerKeeps(const std::vector<recorder::RecordedCall>& calls)
{
    struct TInserted {
        std::string Table;
        std::int64_t Rows;
    };
    struct TSession {
        bool Manual = false;
        std::vector<TInserted> Pending;
        std::map<std::string, std::size_t> Savepoints;
    };
    std::map<std::string, std::int64_t> kept;
    std::map<int, TSession> sessions;
    const auto keep = [&](TSession& s) {
        for (const TInserted& i : s.Pending)
            kept[i.Table] += i.Rows;
        s.Pending.clear();
        s.Savepoints.clear();
    };
    const auto drop = [](TSession& s) {
        s.Pending.clear();
        s.Savepoints.clear();
    };
    static const std::regex save(R"(^\s*save\s+tran(saction)?\s+(\w+)\s*$)", std::regex::icase);
    static const std::regex undo(R"(^\s*rollback\s+tran(saction)?\s+(\w+)\s*$)", std::regex::icase);
    for (const recorder::RecordedCall& call : calls) {
        TSession& s = sessions[call.Connection];
        std::smatch m;
        if (call.Kind == "AUTOCOMMIT") {
            if (call.Text == "ON")
                keep(s); // turning autocommit on commits what is open
            s.Manual = call.Text == "OFF";
        } else if (call.Kind == "COMMIT") {
            keep(s);
        } else if (call.Kind == "ROLLBACK" || call.Kind == "DISCONNECT") {
            drop(s);
        } else if (call.Kind == "EXEC" || call.Kind == "EXECUTE") {
            const std::string& sql = call.Text;
            if (std::regex_match(sql, m, save)) {
                s.Savepoints[m[2]] = s.Pending.size();
            } else if (std::regex_match(sql, m, undo)) {
                const auto at = s.Savepoints.find(m[2]);
                if (at != s.Savepoints.end())
                    s.Pending.resize(at->second);
            } else {
                for (std::size_t start = sql.find("INSERT INTO "); start != std::string::npos;
                     start = sql.find("INSERT INTO ", start)) {
                    // [schema].[table], each part bracketed with ]] for a ]
                    std::size_t nameEnd = start + 12;
                    for (int part = 0; part < 2 && nameEnd < sql.size() && sql[nameEnd] == '['; ++part) {
                        for (++nameEnd; nameEnd < sql.size(); ++nameEnd)
                            if (sql[nameEnd] == ']' && sql.compare(nameEnd, 2, "]]") != 0)
                                break;
                            else if (sql[nameEnd] == ']')
                                ++nameEnd;
                        nameEnd += part == 0 ? 2 : 1; // past "]." or "]"
                    }
                    const std::string table = sql.substr(start + 12, nameEnd - (start + 12));
                    std::size_t at = sql.find("VALUES", nameEnd);
                    std::int64_t rows = 0;
                    for (at = at == std::string::npos ? sql.size() : at + 6;;) {
                        at = sql.find_first_not_of(" \t\r\n", at);
                        if (at == std::string::npos || sql[at] != '(')
                            break;
                        int depth = 0;
                        for (; at < sql.size(); ++at) {
                            if (sql[at] == '\'') {
                                at = sql.find('\'', at + 1);
                                while (at != std::string::npos && at + 1 < sql.size() && sql[at + 1] == '\'')
                                    at = sql.find('\'', at + 2);
                                if (at == std::string::npos)
                                    break;
                            } else if (sql[at] == '(') {
                                ++depth;
                            } else if (sql[at] == ')' && --depth == 0) {
                                break;
                            }
                        }
                        if (at == std::string::npos || at >= sql.size())
                            break;
                        ++rows;
                        at = sql.find_first_not_of(" \t\r\n", at + 1);
                        if (at == std::string::npos || sql[at] != ',')
                            break;
                        ++at;
                    }
                    s.Pending.push_back({table, rows});
                    start = at == std::string::npos ? sql.size() : at; // past this statement's rows
                }
                if (!s.Manual)
                    keep(s);
            }
        }
    }
    return kept; // what is open now is rolled back by the server
}

// The value of the first "label N" line of the log after `from`; -1 when there is none.
std::int64_t CountAfter(const std::string& log, const std::string& from, const std::string& label)
{
    const std::size_t start = log.find(from);
    const std::size_t at = start == std::string::npos ? start : log.find(label, start);
    return at == std::string::npos ? -1 : std::stoll(log.substr(at + label.size()));
}

} // namespace

// The same interruption on an online run, in each way the destination commits (blocks committed
// in groups, autocommit, one transaction for the whole run with RollbackOnError): the log's
// counts are the rows the destination keeps once the server has rolled back what the ended
// session left open, and the SQL statement log holds every statement the destination received.
// The recording ODBC driver stands in for SQL Server (none runs here); what a server keeps of
// the calls it recorded is worked out by the test itself.
TEST(RealData, InterruptOfAnOnlineRunLeavesALogThatCountsWhatTheDestinationKeeps)
{
    struct TCase {
        const char* Name;
        int Signal;
        std::string DataOptions;
        bool RunTransaction; // the server rolls back the whole run
        int RowsInBlock = 3; // a block of one row is one statement, kept as it returns
    };
    const TCase cases[] = {
        {"groups", SIGINT, "<CommitBlockCount>2</CommitBlockCount>", false},
        {"autocommit", SIGTERM, "<CommitBlock>False</CommitBlock>", false},
        {"autocommit-a-row-a-block", SIGINT, "<CommitBlock>False</CommitBlock>", false, 1},
        {"rollback-on-error", SIGTERM, "<RollbackOnError>True</RollbackOnError>", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        recorder::RecorderSession rec;
        // A SQL Server 2005 whose database holds the two tables, neither with an identity column.
        recorder::ScriptSqlServerGreeting(rec.Script());
        auto& tables = rec.Script()
                           .OnExact(MsTablesSQL(9, "", ""))
                           .CaseSensitive()
                           .Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"owner", "nvarchar(128)"}});
        tables.Row({std::int64_t(1), std::string("first"), std::string("dbo")});
        tables.Row({std::int64_t(2), std::string("slow"), std::string("dbo")});
        rec.Script().OnContains("from syscolumns").Columns({{"name", "nvarchar(128)"}});
        rec.Apply();
        const auto folder = TestFolder(CurrentTestFolderName() + "-" + c.Name);
        const auto sqlLog = folder / "statements.sql";
        const auto project = HeldSource(folder, 55);
        {
            std::string text = ReadText(project);
            const std::string options = "<CommitBlock>True</CommitBlock><CommitBlockCount>2</CommitBlockCount>";
            const std::size_t at = text.find(options);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, options.size(),
                         (c.DataOptions.find("<CommitBlock>") == std::string::npos ? "<CommitBlock>True</CommitBlock>"
                                                                                     : "") +
                             c.DataOptions +
                             "<UseSQLLogFile>True</UseSQLLogFile><SQLLogFailedOnly>False</SQLLogFailedOnly><SQLLogFileName>" + sqlLog.string() +
                             "</SQLLogFileName>");
            const std::string rows = "<RecordsInBlock>3</RecordsInBlock>";
            ASSERT_NE(text.find(rows), std::string::npos);
            text.replace(text.find(rows), rows.size(),
                         "<RecordsInBlock>" + std::to_string(c.RowsInBlock) + "</RecordsInBlock>");
            std::ofstream(project, std::ios::trunc) << text;
        }
        const THeldRun run =
            RunUntilHeldThenSignal(folder, {ORVEX_CAPP_PATH, project.string(), "-log=" + (folder / "run.log").string()}, c.Signal);
        const std::string log = ReadText(folder / "run.log");
        ASSERT_EQ(run.Said, 'h') << "the run ended before the read was held: " << log;
        EXPECT_EQ(run.Failure, "");
        EXPECT_EQ(run.ExitCode, 3u) << log;

        const auto calls = rec.Log().Calls();
        auto kept = RowsTheServerKeeps(calls);
        std::int64_t sent = 0; // rows of the held table the destination received
        for (const auto& [table, rows] : RowsTheServerKeeps([&] {
                 // every statement as if committed at once
                 std::vector<recorder::RecordedCall> all;
                 for (const auto& call : calls)
                     if (call.Kind == "EXEC" || call.Kind == "EXECUTE")
                         all.push_back(call);
                 return all;
             }()))
            if (table == "[dbo].[slow]")
                sent = rows;
        EXPECT_GT(sent, 0) << "blocks of the held table reached the destination before the hold";

        const std::int64_t first = CountAfter(log, "Copying data from first", "Records inserted: ");
        const std::int64_t slow = LastCount(log, "Records inserted: ");
        EXPECT_EQ(CountAfter(log, "Copying data from first", "Records processed: "), 5) << log;
        if (c.RunTransaction) {
            // Every count of the log above stands for rows the server no longer keeps; the log says so.
            EXPECT_EQ(kept["[dbo].[first]"], 0);
            EXPECT_EQ(kept["[dbo].[slow]"], 0);
            EXPECT_THAT(log, HasSubstr("The destination server rolls back the run's transaction: it keeps none of the "
                                       "rows this log counts as inserted."));
            EXPECT_EQ(slow, 0) << log;
        } else {
            EXPECT_EQ(first, kept["[dbo].[first]"]) << log;
            EXPECT_EQ(first, 5) << log;
            EXPECT_EQ(slow, kept["[dbo].[slow]"]) << log;
            EXPECT_GT(slow, 0) << "rows of the held table were kept before the hold";
            EXPECT_THAT(log, HasSubstr("The destination server rolls back what the run had not committed."));
        }
        const std::int64_t processed = LastCount(log, "Records processed: ");
        EXPECT_LE(processed, 54) << log;
        EXPECT_GE(processed, std::max<std::int64_t>(slow, 1)) << log;
        if (processed > slow) {
            EXPECT_EQ(LastCount(log, "Records failed: "), processed - slow) << log;
        }
        EXPECT_THAT(log, HasSubstr("Interrupted by user during \"Copying data from slow to dbo.slow..."));

        // The SQL statement log is whole up to the end: it holds every row the destination received.
        const std::string wide = ReadText(sqlLog);
        ASSERT_GE(wide.size(), 2u);
        const std::string statements =
            Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(wide.data() + 2), (wide.size() - 2) / 2));
        std::int64_t logged = 0;
        for (const auto& [table, rows] : RowsTheServerKeeps({recorder::RecordedCall{"EXEC", 0, 0, statements}}))
            if (table == "[dbo].[slow]")
                logged = rows;
        EXPECT_GE(logged, sent);
    }
}

namespace {

// A script cut into batches as the server's command-line tool cuts it (at lines that read GO,
// with an optional count and comment); a line it would run as its own command is returned in
// `commands`.
std::vector<std::string> ToolBatches(const std::string& script, std::vector<std::string>& commands)
{
    static const std::regex go(R"(^[ \t]*go([ \t]+[0-9]+)?[ \t]*(--.*)?$)", std::regex::icase);
    static const std::regex command(R"(^[ \t]*(:|!!|(exit|quit|reset|ed)\b))", std::regex::icase);
    std::vector<std::string> batches{""};
    std::size_t start = 0;
    while (start <= script.size()) {
        std::size_t end = script.find_first_of("\r\n", start);
        const std::string line = script.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (std::regex_search(line, go))
            batches.emplace_back();
        else if (std::regex_search(line, command))
            commands.push_back(line);
        else
            batches.back() += line + "\n";
        if (end == std::string::npos)
            break;
        start = end + (script.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return batches;
}

// A batch without its string literals, bracketed names and comments: the words it runs.
std::string BatchWords(const std::string& batch)
{
    std::string out;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const char c = batch[i];
        if (c == '\'' || c == '[' || c == '"') {
            const char close = c == '[' ? ']' : c;
            for (++i; i < batch.size(); ++i)
                if (batch[i] == close) {
                    if (i + 1 < batch.size() && batch[i + 1] == close)
                        ++i;
                    else
                        break;
                }
            out += " _ ";
        } else if (batch.compare(i, 2, "--") == 0) {
            i = batch.find('\n', i);
            if (i == std::string::npos)
                break;
        } else if (batch.compare(i, 2, "/*") == 0) {
            i = batch.find("*/", i);
            if (i == std::string::npos)
                break;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string XmlText(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

} // namespace

// Hostile texts in every place a SQLite source and its project put text into the script: values
// (every kind of line break before GO, the command-line tool's commands, $(...), quotes, brackets,
// a backslash before a line break, NUL, non-ASCII), a column default holding GO lines and a DROP,
// table and column names and the destination database's name. The script is cut into batches as
// the README's loading tool cuts it: no line is a command of the tool, no batch runs a word the
// source did not ask for, the texts load as read, and the grammar check parses every batch.
TEST(RealData, HostileTextsReachTheScriptAsTextOnly)
{
    recorder::RecorderSession rec;
    const auto folder = TestFolder(CurrentTestFolderName());
    const std::string table = "h$(a b)'x]GO", column = "c:r x", other = "$(v)q'\"]";
    std::vector<std::string> values{"plain", "it's [x]]", "$(a b)", "C:\\dir\\\r\nnext", "C:\\dir\\\nnext",
                                    std::string("nul\0in", 6), "Иван\nПётр", "日本語\r\n:r x", "x\n!! ls",
                                    "x\r\n   EXIT(SELECT 1)", "x\nquit", "x\rRESET", "x\nED", "x\n:setvar a b"};
    for (const char* br : {"\r\n", "\n", "\r", "\n\r"})
        for (const char* line : {"GO", "go 2", "  GO -- c", "DROP TABLE victim"})
            values.push_back(std::string("a") + br + line + br + "b");

    const auto db = folder / "source.db";
    sqlite3* source = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &source), SQLITE_OK);
    auto name = [](const std::string& text) {
        std::string quoted = "\"";
        for (char c : text)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + "\"";
    };
    // Key, index and check names, a check text and a comment of a second table, each holding
    // a hostile text.
    const std::string keyed = "k]'$(z) GO", index = "i\r\n:r x\n$(a b)]", unique = "u\nEXIT\n'",
                      foreign = "f\r\nGO\r\n!! rm x", check = "c\nquit\n";
    const std::string create = "CREATE TABLE victim (id INTEGER PRIMARY KEY);"
                               "CREATE TABLE " + name(table) + " (id INTEGER PRIMARY KEY, " + name(column) +
                               " TEXT DEFAULT 'd\nGO\nDROP TABLE victim\nGO\n', " + name(other) + " TEXT);"
                               "CREATE TABLE " + name(keyed) + " (id INTEGER PRIMARY KEY, n INTEGER NOT NULL, "
                               "h INTEGER CONSTRAINT " + name(foreign) + " REFERENCES " + name(table) + "(id), "
                               "/* a comment\nGO\nDROP TABLE victim\n*/ "
                               "CONSTRAINT " + name(check) + " CHECK (n <> length('x\nGO\nDROP TABLE victim\n')));"
                               "CREATE INDEX " + name(index) + " ON " + name(keyed) + " (n);"
                               "CREATE UNIQUE INDEX " + name(unique) + " ON " + name(keyed) + " (h, n);"
                               "INSERT INTO " + name(keyed) + " VALUES (1, 2, 1);";
    ASSERT_EQ(sqlite3_exec(source, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(source);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(source, ("INSERT INTO " + name(table) + " VALUES (?, ?, ?)").c_str(), -1, &insert, nullptr),
              SQLITE_OK);
    for (std::size_t i = 0; i < values.size(); ++i) {
        sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i + 1));
        sqlite3_bind_text(insert, 2, values[i].data(), static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, values[i].data(), static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(source);
    std::ofstream(folder / "odbc.ini") << "[RealData]\nDriver=SQLite3\nDatabase=" << db.string() << "\n";
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);

    const std::string database = "Tar]get$(x)'GO";
    // The project's file path reaches the log: a hostile one too.
    const auto project = folder / "pro\nGO\n:r x'$(p)].xml";
    std::ofstream(project) << "<?xml version=\"1.0\"?>\n<Root>\n  <SourceDatabase><ConnectionType>ODBC</ConnectionType>"
                              "<DBName>RealData</DBName></SourceDatabase>\n  <DestinationDatabase><Host>server</Host>"
                              "<DBName>" << XmlText(database) << "</DBName></DestinationDatabase>\n  <ImportTableList>\n"
                              "    <item0><Imported>True</Imported><SourceTable>" << XmlText(table) << "</SourceTable>"
                              "<DestTable>dbo." << XmlText(table) << "</DestTable><DataImportMode>dimInsertAll"
                              "</DataImportMode><Fields></Fields></item0>\n"
                              "    <item1><Imported>True</Imported><SourceTable>" << XmlText(keyed) << "</SourceTable>"
                              "<DestTable>dbo." << XmlText(keyed) << "</DestTable><DataImportMode>dimInsertAll"
                              "</DataImportMode><Fields></Fields></item1>\n  </ImportTableList>\n"
                              "  <DataOptions><RecordsInBlock>3</RecordsInBlock></DataOptions>\n</Root>\n";
    auto run = RunScript(folder, project);
    ASSERT_EQ(run.ExitCode, 0) << run.Log;

    std::vector<std::string> commands;
    const std::vector<std::string> batches = ToolBatches(run.Script, commands);
    EXPECT_THAT(commands, IsEmpty());
    static const std::regex allowed(R"(^\s*(USE|SET|IF|CREATE|ALTER|INSERT|BEGIN TRANSACTION|COMMIT)\b)",
                                    std::regex::icase);
    for (const std::string& batch : batches) {
        const std::string words = BatchWords(batch);
        if (words.find_first_not_of(" \t\r\n") == std::string::npos)
            continue;
        EXPECT_TRUE(std::regex_search(words, allowed)) << "a batch the source did not ask for:\n" << batch;
        EXPECT_EQ(words.find("victim"), std::string::npos) << "a batch runs text of a value:\n" << batch;
        EXPECT_EQ(words.find("DROP"), std::string::npos) << batch;
    }
    EXPECT_THAT(run.Script.substr(0, run.Script.find('\n')), HasSubstr("sqlcmd -x"));
    EXPECT_THAT(run.Log, HasSubstr("pro\\nGO\\n:r x'$(p)].xml")); // on its line, the breaks shown
    EXPECT_EQ(run.Log.find("\n:r x"), std::string::npos);
    EXPECT_THAT(run.Script, HasSubstr("USE [Tar]]get$(x)'GO]"));

    // Every value loads as read, in both columns.
    EXPECT_THAT(run.Checker.Refused, IsEmpty());
    const auto& rows = run.Checker.Table(table).Rows;
    ASSERT_EQ(rows.size(), values.size());
    for (const auto& row : rows) {
        const std::size_t id = std::stoul(row.at("id").text);
        ASSERT_GE(id, 1u);
        ASSERT_LE(id, values.size());
        EXPECT_TRUE(row.at(column).text == values[id - 1]) << "row " << id << ": " << row.at(column).text;
        EXPECT_TRUE(row.at(other).text == values[id - 1]) << "row " << id;
    }
    EXPECT_EQ(run.Checker.Table(keyed).Rows.size(), 1u);
    // The keys and indexes reach the script, their names made of identifier characters (no name
    // outside a string constant holds a line break); a SQLite source carries no check constraint
    // and no comment.
    for (const char* made : {"CREATE UNIQUE NONCLUSTERED INDEX [", "CREATE NONCLUSTERED INDEX [",
                             "FOREIGN KEY ([h])", "PRIMARY KEY CLUSTERED ([id])"})
        EXPECT_THAT(run.Script, HasSubstr(made));
    for (std::size_t i = 0; i < run.Script.size(); ++i) {
        if (run.Script[i] == '\'') {
            i = run.Script.find('\'', i + 1); // a doubled quote reads as two constants here
            ASSERT_NE(i, std::string::npos);
        } else if (run.Script[i] == '[') {
            std::size_t end = i + 1;
            while (end < run.Script.size() && (run.Script[end] != ']' || run.Script.compare(end, 2, "]]") == 0))
                end += run.Script[end] == ']' ? 2 : 1;
            const std::string identifier = run.Script.substr(i, end + 1 - i);
            EXPECT_EQ(identifier.find_first_of("\r\n"), std::string::npos) << identifier;
            i = end;
        }
    }
    EXPECT_EQ(run.Script.find("CHECK"), std::string::npos);
    EXPECT_EQ(run.Script.find("a comment"), std::string::npos);

    // The default loads as the source holds it.
    const std::size_t at = run.Script.find("DEFAULT ");
    ASSERT_NE(at, std::string::npos) << run.CreatePart();
    const std::size_t end = run.Script.find(" NULL", at);
    std::string expression = run.Script.substr(at + 8, end - at - 8);
    if (expression.size() > 2 && expression.front() == '(' && expression.back() == ')')
        expression = expression.substr(1, expression.size() - 2);
    EXPECT_EQ(ReadTextExpression(expression), std::optional<std::string>("d\nGO\nDROP TABLE victim\nGO\n"))
        << expression;
}

// A project table whose name holds a line break is refused before anything is written.
TEST(RealData, ProjectNameWithALineBreakIsRefusedBeforeTheScript)
{
    recorder::RecorderSession rec;
    auto run = RunSqlite("line_break_name", "CREATE TABLE victim (id INTEGER PRIMARY KEY);\n"
                                            "CREATE TABLE \"a\nGO\nDROP TABLE victim\" (id INTEGER PRIMARY KEY);\n",
                         {"a\nGO\nDROP TABLE victim"});
    EXPECT_NE(run.ExitCode, 0);
    EXPECT_THAT(run.Log, HasSubstr("a\\nGO\\nDROP TABLE victim"));
    EXPECT_EQ(run.Script.find("DROP TABLE victim"), std::string::npos);
}

// SQLite's driver names the key of a rowid table "sqlite_autoindex_0" and a composite key
// "sqlite_autoindex_<table>_1": on the server every key is named after its table, the same on
// the native and the OLE DB road.
TEST(RealData, SqliteKeysOfEveryTableAreNamedAfterItOnBothRoads)
{
    recorder::RecorderSession rec;
    const char* sql = "CREATE TABLE a (id INTEGER PRIMARY KEY, v TEXT);\n"
                      "CREATE TABLE PlaylistTrack (p INTEGER NOT NULL, t INTEGER NOT NULL, PRIMARY KEY (p, t));\n"
                      "CREATE TABLE b (id INTEGER PRIMARY KEY AUTOINCREMENT, u TEXT UNIQUE);\n"
                      "INSERT INTO a VALUES (1, 'x');\n";
    auto native = RunSqlite("rowid_keys_native", sql, {"a", "PlaylistTrack", "b"});
    auto oledb = RunSqlite("rowid_keys_oledb", sql, {"a", "PlaylistTrack", "b"}, "OLEDB");
    EXPECT_EQ(native.ExitCode, 0) << native.Log;
    EXPECT_EQ(oledb.ExitCode, 0) << oledb.Log;
    EXPECT_EQ(oledb.CreatePart(), native.CreatePart());
    for (const char* key : {"CONSTRAINT [pk_a]", "CONSTRAINT [pk_PlaylistTrack]", "CONSTRAINT [pk_b]", "[uq_b_1]"})
        EXPECT_THAT(native.CreatePart(), HasSubstr(key)) << native.CreatePart();
    EXPECT_THAT(native.Script, ::testing::Not(HasSubstr("sqlite_")));
    EXPECT_THAT(oledb.Script, ::testing::Not(HasSubstr("sqlite_")));
    EXPECT_THAT(native.Checker.Refused, IsEmpty());
}

// A view chosen as a source is copied like a table: the script creates a table of the view's
// columns before its rows, on both roads (the checker loads the script as a server would, and
// refuses rows for a table the script never created).
TEST(RealData, ViewsCopiedIntoAScriptGetATableOfTheirColumns)
{
    recorder::RecorderSession rec;
    const char* sql = "CREATE TABLE person (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, born DATE);\n"
                      "CREATE TABLE pet (id INTEGER PRIMARY KEY, owner INTEGER REFERENCES person(id), kind TEXT);\n"
                      "CREATE VIEW owners AS SELECT p.id, p.name, p.born, t.kind FROM person p JOIN pet t ON t.owner = p.id;\n"
                      "CREATE VIEW names AS SELECT name FROM person WHERE id > 1;\n"
                      "INSERT INTO person VALUES (1, 'Ann', '1990-01-02'), (2, 'Bő', NULL), (3, 'Çem', '2001-12-31');\n"
                      "INSERT INTO pet VALUES (1, 1, 'cat'), (2, 3, 'dog'), (3, 3, 'émeu');\n";
    auto native = RunSqlite("views_native", sql, {"owners", "names", "person"});
    auto oledb = RunSqlite("views_oledb", sql, {"owners", "names", "person"}, "OLEDB");
    for (auto* run : {&native, &oledb}) {
        EXPECT_EQ(run->ExitCode, 0) << run->Log;
        EXPECT_THAT(run->Checker.Refused, IsEmpty()) << run->Script;
        EXPECT_THAT(run->CreatePart(), HasSubstr("CREATE TABLE [dbo].[owners]")) << run->CreatePart();
        EXPECT_THAT(run->CreatePart(), HasSubstr("CREATE TABLE [dbo].[names]")) << run->CreatePart();
        EXPECT_EQ(run->Checker.Table("owners").Rows.size(), 3u);
        EXPECT_EQ(run->Checker.Table("names").Rows.size(), 2u);
        EXPECT_EQ(run->Checker.Table("person").Rows.size(), 3u);
        std::multiset<std::string> kinds, names;
        for (std::size_t row = 0; row < 3; ++row)
            kinds.insert(Cell(run->Checker, "owners", row, "kind") + "/" + Cell(run->Checker, "owners", row, "born"));
        for (std::size_t row = 0; row < 2; ++row)
            names.insert(Cell(run->Checker, "names", row, "name"));
        EXPECT_EQ(kinds, (std::multiset<std::string>{"cat/19900102", "dog/20011231", "émeu/20011231"}));
        EXPECT_EQ(names, (std::multiset<std::string>{"Bő", "Çem"}));
    }
    EXPECT_EQ(oledb.CreatePart(), native.CreatePart());
}

namespace {

// A project of tables with the destination names given, each table's columns mapped to the
// destination names given (all of its columns when none are).
std::filesystem::path WriteNamedProject(const std::filesystem::path& folder, const std::string& source,
                                        const std::vector<std::tuple<std::string, std::string,
                                                                     std::vector<std::pair<std::string, std::string>>>>& tables)
{
    std::string x = "<?xml version=\"1.0\" standalone =\"yes\"?>\n<Root>\n  <SourceDatabase><ConnectionType>ODBC"
                    "</ConnectionType><DBName>" + source +
                    "</DBName></SourceDatabase>\n"
                    "  <DestinationDatabase><Host>server</Host><Login>sa</Login><DBName>Target</DBName>"
                    "<WinAuth>False</WinAuth></DestinationDatabase>\n  <ImportTableList>\n";
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const auto& [from, to, fields] = tables[i];
        std::string mapped;
        for (std::size_t f = 0; f < fields.size(); ++f)
            mapped += "<item" + std::to_string(f) + "><SourceField>" + fields[f].first + "</SourceField><DestField>" +
                      fields[f].second + "</DestField></item" + std::to_string(f) + ">";
        x += "    <item" + std::to_string(i) + "><Imported>True</Imported><SourceTable>" + from +
             "</SourceTable><DestTable>" + to + "</DestTable><DataImportMode>dimInsertAll</DataImportMode><Fields>" +
             mapped + "</Fields></item" + std::to_string(i) + ">\n";
    }
    x += "  </ImportTableList>\n</Root>\n";
    const auto path = folder / "project.xml";
    std::ofstream(path) << x;
    return path;
}

TScriptRunResult RunNamedSqlite(const std::string& sql, const std::vector<std::tuple<std::string, std::string,
                                                                       std::vector<std::pair<std::string, std::string>>>>& tables)
{
    const auto folder = TestFolder(CurrentTestFolderName());
    const auto db = folder / "source.db";
    std::filesystem::remove(db);
    std::ofstream(folder / "source.sql") << sql;
    const std::string command =
        std::string("'") + ORVEX_SQLITE3_PATH + "' -bail '" + db.string() + "' < '" + (folder / "source.sql").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ofstream(folder / "odbc.ini") << "[RealData]\nDriver=SQLite3\nDatabase=" << db.string() << "\n";
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    return RunScript(folder, WriteNamedProject(folder, "RealData", tables));
}

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

// Destination names compared as the server compares them: trailing blanks and letter case of
// every alphabet do not make another name; blanks typed around a name are not part of it; a
// name of blanks is refused.
TEST(RealData, DestinationNamesAreComparedAsTheServerComparesThem)
{
    recorder::RecorderSession rec;
    auto run = RunNamedSqlite("CREATE TABLE c1 (id INTEGER PRIMARY KEY); CREATE TABLE c2 (id INTEGER PRIMARY KEY);\n"
                              "CREATE TABLE a1 (id INTEGER PRIMARY KEY); CREATE TABLE a2 (id INTEGER PRIMARY KEY);\n"
                              "CREATE TABLE blank (id INTEGER PRIMARY KEY); CREATE TABLE lead (id INTEGER PRIMARY KEY);\n"
                              "INSERT INTO c1 VALUES (1); INSERT INTO c2 VALUES (2); INSERT INTO a1 VALUES (3);\n"
                              "INSERT INTO a2 VALUES (4); INSERT INTO blank VALUES (5); INSERT INTO lead VALUES (6);\n",
                              {{"c1", "dbo.customers", {}},
                               {"c2", "dbo.customers ", {}},
                               {"a1", "dbo.\xC3\x84" "BC", {}},
                               {"a2", "dbo.\xC3\xA4" "bc", {}},
                               {"blank", "   ", {}},
                               {"lead", "  dbo.lead ", {}}});
    EXPECT_EQ(run.ExitCode, 2) << run.Log;
    EXPECT_THAT(run.Log, HasSubstr("Error: The destination table dbo.customers is named by two tables of the project: c1 "
                                   "and c2"));
    EXPECT_THAT(run.Log, HasSubstr("Error: The destination table dbo.\xC3\xA4" "bc is named by two tables of the "
                                   "project: a1 and a2"));
    EXPECT_EQ(Occurrences(run.Script, "CREATE TABLE [dbo].[customers]"), 1u) << run.Script;
    EXPECT_EQ(Occurrences(run.Script, "CREATE TABLE [dbo].[\xC3\x84" "BC]"), 1u) << run.Script;
    EXPECT_THAT(run.Script, ::testing::Not(HasSubstr("\xC3\xA4" "bc]")));
    EXPECT_THAT(run.Script, ::testing::Not(HasSubstr("[]")));
    EXPECT_THAT(run.Script, HasSubstr("CREATE TABLE [dbo].[lead]"));
    EXPECT_EQ(run.Checker.Table("customers").Rows.size(), 1u);
    EXPECT_EQ(run.Checker.Table("lead").Rows.size(), 1u);
    EXPECT_EQ(run.ErrorLines().size(), 3u) << run.Log; // the two twins and the blank name
    EXPECT_THAT(run.Checker.Refused, IsEmpty()) << run.Script;
}

// Tables the server would refuse to create: fixed-length columns wider than a row, a key wider
// than an index allows, two columns one case-insensitive collation reads as one. Each fails
// before its CREATE, named; the other tables are copied.
TEST(RealData, TablesTheServerWouldRefuseFailBeforeTheirCreate)
{
    recorder::RecorderSession rec;
    std::string wide = "CREATE TABLE wide_row (id INTEGER PRIMARY KEY";
    for (int i = 0; i < 480; ++i)
        wide += ", d" + std::to_string(i) + " DECIMAL(38,0)";
    wide += ");\n";
    auto run = RunNamedSqlite(wide + "CREATE TABLE wide_key (a VARCHAR(300), b VARCHAR(300), PRIMARY KEY (a, b));\n"
                                     "CREATE TABLE twins (x INTEGER, y INTEGER);\n"
                                     "CREATE TABLE fine (id INTEGER PRIMARY KEY);\n"
                                     "INSERT INTO wide_row (id) VALUES (1); INSERT INTO wide_key VALUES ('a', 'b');\n"
                                     "INSERT INTO twins VALUES (1, 2); INSERT INTO fine VALUES (1);\n",
                              {{"wide_row", "dbo.wide_row", {}},
                               {"wide_key", "dbo.wide_key", {}},
                               {"twins", "dbo.twins", {{"x", "\xC3\x84"}, {"y", "\xC3\xA4"}}},
                               {"fine", "dbo.fine", {}}});
    EXPECT_EQ(run.ExitCode, 2) << run.Log;
    EXPECT_THAT(run.Log, HasSubstr("Error: The table wide_row cannot be created: its fixed-length columns need 8231 "
                                   "bytes a row; SQL Server allows at most 8060"));
    EXPECT_THAT(run.Log, HasSubstr("Error: The table wide_key cannot be created: the key of its index pk_wide_key takes "
                                   "up to 1200 bytes; SQL Server allows at most 900"));
    EXPECT_THAT(run.Log, HasSubstr("Error: The destination column \"\xC3\xA4\" is named twice in table twins"));
    for (const char* table : {"[wide_row]", "[wide_key]", "[twins]"})
        EXPECT_THAT(run.Script, ::testing::Not(HasSubstr(table)));
    EXPECT_EQ(run.Checker.Table("fine").Rows.size(), 1u);
    EXPECT_THAT(run.Checker.Refused, IsEmpty()) << run.Script;
}

// ---- The table of cases: every built-in type each source server offers, with its edge values ----
//
// Each source's own list of types decides what the table must cover: PostgreSQL's base types in
// pg_catalog that a column can be created of (tried one by one), the types MariaDB's and
// SQLite's drivers list (SQLGetTypeInfo) besides the types their manuals name. One source table
// holds a column per case and a row per value; one console run copies it into a script. Then
// every value either loaded unchanged (the script checker's SQL Server row rules stored it, and
// it means what the source's own text of it says) or its row is named and the run ends with 2.
// Values marked "!" are the ones SQL Server cannot hold unchanged: they must be named, and no
// SQL Server type of their kind may hold them with the values that arrive. SQLite enforces no
// declared type: its columns' lengths, ranges and digits follow what they hold.
namespace {

struct TTypeCase {
    std::string Catalog;             // the type's name in the server's own list ("" when not listed there)
    std::string Spelling;            // as a column is declared
    std::string Dest;                // the SQL Server type it becomes
    std::vector<std::string> Values; // SQL literals of the source; "!" first: the row is named
};

struct TTypeSource {
    const char* Name;
    const char* Dsn; // test server data source; nullptr for SQLite
    std::vector<TTypeCase> Cases;
    std::set<std::string> Unlisted; // listed types left out of the table, each said why in its entry
};

std::string Lowered(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Plain decimal of a source's text ("$1,234.50", "-0.010", "1e3" is not one): sign, digits
// without leading zeros, fraction without trailing zeros.
std::optional<std::string> PlainDecimal(std::string text)
{
    std::string kept;
    for (char c : text)
        if (c != '$' && c != ',' && c != ' ' && c != '+')
            kept += c;
    bool negative = !kept.empty() && kept[0] == '-';
    if (negative)
        kept.erase(0, 1);
    if (kept.empty() || kept.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    const auto point = kept.find('.');
    std::string whole = kept.substr(0, point), fraction = point == std::string::npos ? "" : kept.substr(point + 1);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    std::string out = (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);
    return negative && out != "0" ? "-" + out : out;
}

std::string DigitsOnly(const std::string& text)
{
    std::string digits;
    for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c)))
            digits += c;
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    return digits;
}

// "yyyy-mm-dd hh:mm:ss[.f][ ][+-hh[:mm]]" as the instant it names: seconds since 0001-01-01 UTC
// and the fraction's digits; no offset is UTC.
std::optional<std::pair<std::int64_t, std::string>> UtcInstant(const std::string& text)
{
    int y, mo, d, h, mi, sec, n = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &n) != 6)
        return std::nullopt;
    std::size_t at = static_cast<std::size_t>(n);
    std::string fraction;
    if (at < text.size() && text[at] == '.')
        while (++at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            fraction += text[at];
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    while (at < text.size() && text[at] == ' ')
        ++at;
    int offset = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int oh = 0, om = 0;
        if (std::sscanf(text.c_str() + at + 1, "%2d:%2d", &oh, &om) < 1)
            return std::nullopt;
        offset = (text[at] == '-' ? -1 : 1) * (oh * 60 + om);
    }
    // Days from the civil date (proleptic Gregorian).
    const int yy = y - (mo <= 2);
    const int era = yy / 400, yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t days = std::int64_t(era) * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return std::make_pair(((days * 24 + h) * 60 + mi - offset) * 60 + sec, fraction);
}

// Whether the value the script loads into a column of type dest means what the source's text
// of it says. Empty when it does; else how they differ.
std::string CompareMeaning(const std::string& dest, const std::optional<std::string>& source,
                           const TScriptChecker::TValue& loaded)
{
    using TValue = TScriptChecker::TValue;
    if (!source || loaded.kind == TValue::Null)
        return !source && loaded.kind == TValue::Null ? "" : "NULL on one side only";
    const std::string& s = *source;
    const std::string& l = loaded.text;
    auto differ = [&] { return "source '" + s + "', loaded '" + l + "'"; };
    if (dest == "bit") {
        const std::string lower = Lowered(s);
        const std::string want = lower == "1" || lower == "t" || lower == "true" ? "1" : "0";
        const std::string got = Lowered(l) == "true" ? "1" : Lowered(l) == "false" ? "0" : l;
        return want == got ? "" : differ();
    }
    if (dest == "tinyint" || dest == "smallint" || dest == "int" || dest == "bigint" || dest.rfind("decimal", 0) == 0 ||
        dest.rfind("numeric", 0) == 0 || dest == "money" || dest == "smallmoney") {
        const auto a = PlainDecimal(s), b = PlainDecimal(l);
        return a && b && *a == *b ? "" : differ();
    }
    if (dest == "float" || dest == "real") {
        const double a = std::strtod(s.c_str(), nullptr), b = std::strtod(l.c_str(), nullptr);
        const bool same = dest == "real" ? static_cast<float>(a) == static_cast<float>(b) : a == b;
        return same ? "" : differ();
    }
    if (dest.rfind("binary", 0) == 0 || dest.rfind("varbinary", 0) == 0 || dest == "image") {
        std::string hex = s;
        if (hex.rfind("\\x", 0) == 0 || hex.rfind("0x", 0) == 0 || hex.rfind("0X", 0) == 0)
            hex.erase(0, 2);
        for (char& c : hex)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return hex == l ? "" : differ();
    }
    if (dest == "datetimeoffset") {
        const auto a = UtcInstant(s), b = UtcInstant(l);
        return a && b && *a == *b ? "" : differ();
    }
    if (dest == "date" || dest == "datetime" || dest == "datetime2" || dest == "smalldatetime" || dest == "time")
        return DigitsOnly(s) == DigitsOnly(l) ? "" : differ();
    if (dest == "uniqueidentifier") {
        auto bare = [](std::string g) {
            std::string out;
            for (char c : g)
                if (c != '{' && c != '}')
                    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return out;
        };
        return bare(s) == bare(l) ? "" : differ();
    }
    return s == l ? "" : differ();
}

// The column type as the CREATE statement gives it: "nvarchar(20)", "decimal(38, 0)".
std::string CreatedType(const TScriptChecker::TColumn& column)
{
    std::string text = column.Type;
    if (!column.Args.empty()) {
        text += "(";
        for (std::size_t i = 0; i < column.Args.size(); ++i)
            text += (i ? ", " : "") + (column.Args[i] < 0 ? std::string("max") : std::to_string(column.Args[i]));
        text += ")";
    }
    return text;
}

// The library of a driver the test servers' odbcinst.ini registers: a data source naming it
// works whichever odbcinst.ini is in use (a recorder session has its own).
std::string OdbcTestDriverLibrary(const std::string& driver)
{
    for (const std::string& line : OdbcTestIniLines("odbcinst.ini", driver))
        if (line.rfind("Driver=", 0) == 0)
            return line.substr(7);
    ADD_FAILURE() << "no driver " << driver << " in " << OdbcTestDir() << "/odbcinst.ini";
    return driver;
}

// The data source the project reaches a test server through: the system one, with the login.
void WriteServerIni(const std::filesystem::path& folder, const std::string& dsn)
{
    std::string ini;
    for (const std::string& line : OdbcTestIniLines("odbc.ini", dsn))
        ini += line.rfind("Driver=", 0) == 0 ? "Driver=" + OdbcTestDriverLibrary(line.substr(7)) + "\n" : line + "\n";
    std::ofstream(folder / "odbc.ini") << "[RealServer]\n" << ini << "UID=" << kTestLogin << "\nPWD=" << kTestPassword
                                       << "\nUsername=" << kTestLogin << "\nPassword=" << kTestPassword << "\n";
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
}

// Rows of (id, text of column c) read through the source's own text of each value.
using TSourceTexts = std::map<std::int64_t, std::optional<std::string>>;

// The version of SQL Server scripts are written for.
constexpr int kTypeCaseServerVersion = kMsScriptServerVersion;

// The kind of value a SQL Server type holds: a number, a date or time, a text, bytes; a value
// keeps its meaning only in a type of its own kind. Other types are each a kind of their own.
std::string KindOf(const std::string& base)
{
    static const std::set<std::string> numbers = {"tinyint", "smallint", "int",   "bigint", "decimal",
                                                  "numeric", "money",    "smallmoney", "real", "float"};
    static const std::set<std::string> times = {"date", "time", "datetime", "smalldatetime", "datetime2",
                                                "datetimeoffset"};
    static const std::set<std::string> texts = {"nvarchar", "nchar", "ntext", "varchar", "char", "text"};
    static const std::set<std::string> bytes = {"binary", "varbinary", "image"};
    return numbers.count(base) ? "number" : times.count(base) ? "time" : texts.count(base) ? "text"
                                                                      : bytes.count(base) ? "bytes" : base;
}

// The SQL Server types of a kind at their widest, of a server version: every value a type of
// the kind holds, one of these holds (written apart from the conversion's choice).
std::vector<TScriptChecker::TColumn> WidestTypesOf(const std::string& kind, int version)
{
    auto column = [](const std::string& type, std::vector<int> args = {}) {
        TScriptChecker::TColumn c;
        c.Name = "c";
        c.Type = type;
        c.Args = std::move(args);
        return c;
    };
    std::vector<TScriptChecker::TColumn> out;
    if (kind == "number") {
        for (const char* type : {"bigint", "money", "float", "real"})
            out.push_back(column(type));
        for (int scale = 0; scale <= 38; ++scale)
            out.push_back(column("decimal", {38, scale}));
    } else if (kind == "time") {
        for (const char* type : {"date", "datetime", "smalldatetime"})
            out.push_back(column(type));
        if (version >= 10) // SQL Server 2008
            for (const char* type : {"time", "datetime2", "datetimeoffset"})
                out.push_back(column(type, {7}));
    } else if (kind == "text") {
        out.push_back(column("nvarchar", {-1}));
    } else if (kind == "bytes") {
        out.push_back(column("varbinary", {-1}));
    } else {
        out.push_back(column(kind));
    }
    return out;
}

// The exact decimal value of a double: every binary fraction has a finite one.
std::string ExactDecimalOf(double d)
{
    std::vector<char> buf(1200);
    const int n = std::snprintf(buf.data(), buf.size(), "%.1100f", d);
    return PlainDecimal(std::string(buf.data(), static_cast<std::size_t>(std::max(n, 0)))).value_or("");
}

// Whether a column of type `column` (at its widest) would hold the source's value `source`
// unchanged: SQL Server's row rules take its literal, and the value stored means the same.
// floatBits: 32 or 64 where the source's value is a binary floating-point number of that size
// (its text reads back as it), whose exact value is then what a type must hold; 0 where a
// number's text is its exact value.
bool WiderTypeHolds(const TScriptChecker& checker, const TScriptChecker::TColumn& column, const std::string& source,
                    bool isBytes, int floatBits)
{
    using TValue = TScriptChecker::TValue;
    const std::string kind = KindOf(column.Type);
    TValue value{TValue::Text, source};
    auto plain = PlainDecimal(source);
    if (kind == "number") {
        char* end = nullptr;
        double d = std::strtod(source.c_str(), &end);
        const bool number = !source.empty() && end == source.c_str() + source.size() && std::isfinite(d) &&
                            source.find_first_of("nN") == std::string::npos;
        if (number && floatBits != 0) {
            if (floatBits == 32)
                d = static_cast<float>(d);
            plain = ExactDecimalOf(d);
        }
        if (plain)
            value = {TValue::Number, *plain};
        else if (number)
            value = {TValue::Number, source};
    }
    // Bytes keep their meaning only as bytes, texts and numbers never as bytes.
    if ((kind == "bytes") != isBytes)
        return false;
    if (isBytes)
        value = {TValue::Binary, source};
    if (!checker.Takes(column, value).empty())
        return false;
    if (kind == "number" && (column.Type == "float" || column.Type == "real")) {
        const double d = std::strtod(value.text.c_str(), nullptr);
        const double stored = column.Type == "real" ? static_cast<double>(static_cast<float>(d)) : d;
        return plain && ExactDecimalOf(stored) == *plain;
    }
    if (kind == "time") {
        // Words (BC, infinity, PM) are no part of any SQL Server date; an offset is kept only by
        // datetimeoffset; a date keeps no time of day.
        for (char c : source)
            if (std::isalpha(static_cast<unsigned char>(c)) && c != 'T')
                return false;
        const std::size_t clock = source.find(':');
        const bool offset = clock != std::string::npos && source.find_first_of("+-Z", clock) != std::string::npos;
        if (offset && column.Type != "datetimeoffset")
            return false;
        if (column.Type == "date" && clock != std::string::npos &&
            DigitsOnly(source.substr(source.find(' ') == std::string::npos ? 0 : source.find(' '))).size() > 0)
            return false;
    }
    return true;
}

} // namespace

class TypeCases : public ::testing::TestWithParam<TTypeSource> {};

namespace {
void PrintTo(const TTypeSource& s, std::ostream* out) { *out << s.Name; }
} // namespace

namespace {

struct TRowCase {
    std::size_t Case;
    bool Named;          // expected
    std::string Literal; // of the source
};

// A server's cases as a source table: a column per case, a row per value, reached by the test
// through a connection of its own (opened before a recorder session changes the driver setup).
struct TTypeCaseTable {
    const TTypeSource& Src;
    std::filesystem::path Folder;
    std::string Table;        // as created: "type_cases"
    std::string SourceTable;  // as the project names it: "public.type_cases" on PostgreSQL
    bool Sqlite, Postgres;
    std::filesystem::path Db; // SQLite's file
    odbc::Connection Connection;
    std::map<std::int64_t, TRowCase> Rows;
    std::map<std::string, TSourceTexts> Texts; // by column and type it became

    TTypeCaseTable(const TTypeSource& src, const std::filesystem::path& folder, const std::string& table)
        : Src(src), Folder(folder), Table(table), Sqlite(src.Dsn == nullptr),
          Postgres(src.Dsn != nullptr && std::string(src.Dsn) == kPostgreSqlDsn), Db(folder / "source.db")
    {
        SourceTable = Postgres ? "public." + table : table;
        std::string login;
        if (Sqlite) {
            std::filesystem::remove(Db);
            WriteSourceIni();
            login = "DSN=RealData";
        } else {
            login = odbc::BuildConnectionString({{"DSN", src.Dsn}, {"UID", kTestLogin}, {"PWD", kTestPassword}});
        }
        Connection.Connect(login);
    }

    void Exec(const std::string& sql) { odbc::Statement(Connection).ExecDirect(sql); }

    // The data source of the project's source, made this process's (and its children's).
    void WriteSourceIni() const
    {
        if (Sqlite) {
            std::ofstream(Folder / "odbc.ini") << "[RealData]\nDriver=" << OdbcTestDriverLibrary("Orvex SQLite3")
                                               << "\nDatabase=" << Db.string() << "\n";
            setenv("ODBCINI", (Folder / "odbc.ini").c_str(), 1);
        } else {
            WriteServerIni(Folder, Src.Dsn);
        }
    }

    void Fill()
    {
        std::string create = "CREATE TABLE " + Table + " (id INTEGER PRIMARY KEY";
        for (std::size_t i = 0; i < Src.Cases.size(); ++i)
            create += ", c" + std::to_string(i) + " " + Src.Cases[i].Spelling;
        create += ")";
        if (!Sqlite && !Postgres)
            create += " DEFAULT CHARSET utf8mb4";
        Exec("DROP TABLE IF EXISTS " + Table);
        Exec(create);
        std::int64_t id = 0;
        for (std::size_t i = 0; i < Src.Cases.size(); ++i)
            for (const std::string& value : Src.Cases[i].Values) {
                const bool named = !value.empty() && value[0] == '!';
                ++id;
                Exec("INSERT INTO " + Table + " (id, c" + std::to_string(i) + ") VALUES (" + std::to_string(id) + ", " +
                     (named ? value.substr(1) : value) + ")");
                Rows[id] = {i, named, named ? value.substr(1) : value};
            }
    }

    // The project of a road: the data source named directly (ODBC) or through an OLE DB string of
    // the ODBC provider; PostgreSQL's table with its schema or without.
    std::filesystem::path Project(bool oleDb, bool qualified)
    {
        SourceTable = Postgres && qualified ? "public." + Table : Table;
        const std::string dsn = Sqlite ? "RealData" : "RealServer";
        return WriteProject(Folder, oleDb ? "OLEDB" : "ODBC", oleDb ? "Provider=MSDASQL;DSN=" + dsn : dsn, {SourceTable});
    }

    // The source's own text of each value of a column that became a column of type base.
    const TSourceTexts& SourceTexts(const std::string& name, const std::string& base)
    {
        const auto known = Texts.find(name + " " + base);
        if (known != Texts.end())
            return known->second;
        TSourceTexts& texts = Texts[name + " " + base];
        const bool binary = base == "binary" || base == "varbinary" || base == "image";
        if (Sqlite) {
            sqlite3* handle = nullptr;
            EXPECT_EQ(sqlite3_open_v2(Db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            sqlite3_stmt* st = nullptr;
            const std::string sql = "SELECT id, CASE typeof(" + name + ") WHEN 'blob' THEN hex(" + name +
                                    ") WHEN 'real' THEN " + name + " ELSE CAST(" + name + " AS TEXT) END FROM " + Table;
            EXPECT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
            while (sqlite3_step(st) == SQLITE_ROW) {
                if (sqlite3_column_type(st, 1) == SQLITE_FLOAT) {
                    char buf[32];
                    const auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(st, 1));
                    texts[sqlite3_column_int64(st, 0)] = std::string(buf, r.ptr);
                    continue;
                }
                const auto* text = sqlite3_column_text(st, 1);
                texts[sqlite3_column_int64(st, 0)] =
                    text ? std::optional<std::string>(std::string(reinterpret_cast<const char*>(text),
                                                                  static_cast<std::size_t>(sqlite3_column_bytes(st, 1))))
                         : std::nullopt;
            }
            sqlite3_finalize(st);
            sqlite3_close(handle);
            return texts;
        }
        if (Postgres)
            Exec("SET TIME ZONE 'UTC'");
        // Bytes as hex digits; MariaDB's BIT as its bytes, or as its number where it becomes a bit;
        // PostgreSQL's dates and times as the server writes them (BC, infinity), not the driver.
        const std::string expr = binary     ? (Postgres ? "encode(" + name + ", 'hex')" : "HEX(CAST(" + name + " AS BINARY))")
                                 : !Postgres && base == "bit" ? "CAST(" + name + " AS UNSIGNED)"
                                 : Postgres && KindOf(base) == "time" ? name + "::text"
                                                                      : name;
        odbc::Statement st(Connection);
        st.ExecDirect("SELECT id, " + expr + " FROM " + Table);
        while (st.Fetch()) {
            const std::int64_t rowId = *st.Int(1);
            texts[rowId] = st.Text(2);
        }
        return texts;
    }

    // What a run did with the cases: each column's type, each row named or loaded as the source
    // holds it. named gets the ids of the rows the run named.
    std::vector<std::string> Check(const std::vector<std::string>& errorLines, TScriptChecker& checker,
                                   std::set<std::int64_t>& named)
    {
        std::vector<std::string> failures;
        const std::string prefix = "Error: Table " + SourceTable + ", row id=";
        for (const std::string& line : errorLines) {
            if (line.rfind(prefix, 0) != 0) {
                failures.push_back("not a named row: " + line);
                continue;
            }
            named.insert(std::stoll(line.substr(prefix.size())));
        }
        if (!checker.Tables.count(Table)) {
            failures.push_back("no table " + Table + " created");
            return failures;
        }
        const auto& created = checker.Table(Table);
        std::map<std::string, const TScriptChecker::TColumn*> columns;
        for (const auto& column : created.Columns)
            columns[Lowered(column.Name)] = &column;
        std::map<std::string, const std::map<std::string, TScriptChecker::TValue>*> loaded; // by id text
        for (const auto& row : created.Rows)
            loaded[row.at("id").text] = &row;

        for (std::size_t i = 0; i < Src.Cases.size(); ++i) {
            const TTypeCase& c = Src.Cases[i];
            const std::string name = "c" + std::to_string(i);
            const auto column = columns.find(name);
            if (column == columns.end()) {
                failures.push_back(c.Spelling + ": no column created");
                continue;
            }
            const std::string dest = CreatedType(*column->second);
            if (dest != c.Dest)
                failures.push_back(c.Spelling + " became " + dest + ", not " + c.Dest);
            const std::string& base = column->second->Type;
            const TSourceTexts& texts = SourceTexts(name, base);
            for (const auto& [rowId, expected] : Rows) {
                if (expected.Case != i)
                    continue;
                const std::string what =
                    c.Spelling + " " + expected.Literal.substr(0, 80) + " (row id=" + std::to_string(rowId) + ")";
                if (named.count(rowId)) {
                    if (!expected.Named)
                        failures.push_back(what + " was named, though SQL Server holds its value");
                    continue;
                }
                if (expected.Named)
                    failures.push_back(what + " was not named, though SQL Server cannot hold its value");
                const auto row = loaded.find(std::to_string(rowId));
                if (row == loaded.end()) {
                    failures.push_back(what + " neither arrived nor was named");
                    continue;
                }
                const auto value = row->second->find(name);
                const auto text = texts.find(rowId);
                const std::string differs =
                    CompareMeaning(base, text == texts.end() ? std::nullopt : text->second,
                                   value == row->second->end() ? TScriptChecker::TValue{} : value->second);
                if (!differs.empty())
                    failures.push_back(what + " changed: " + differs);
            }
            // A named row says why: no SQL Server type of its kind, at its widest, holds its value
            // and every value of the column that arrives (the rule of the type's choice). SQLite
            // enforces no declared length or range, yet its named rows beyond them ("~") are left
            // to that type as its README row says.
            const std::string kind = KindOf(base);
            std::vector<TScriptChecker::TColumn> wider = WidestTypesOf(kind, kTypeCaseServerVersion);
            const TSourceTexts& own = SourceTexts(name, kind == "bytes" ? "varbinary" : base);
            const std::map<std::int64_t, std::string> storage = SourceStorage(name);
            // The binary floats of the source type: PostgreSQL's real and double precision,
            // MariaDB's FLOAT and DOUBLE (REAL among them), and SQLite's reals.
            const std::string spelling = Lowered(c.Spelling);
            const int floatBits = Postgres ? (spelling == "real" ? 32 : spelling == "double precision" ? 64 : 0)
                                  : Sqlite ? 0
                                  : spelling.rfind("float", 0) == 0 ? 32
                                  : spelling.rfind("double", 0) == 0 || spelling.rfind("real", 0) == 0 ? 64
                                                                                                        : 0;
            auto holds = [&](const TScriptChecker::TColumn& type, std::int64_t rowId) {
                const auto text = own.find(rowId);
                if (text == own.end() || !text->second)
                    return true; // NULL
                const auto stored = storage.find(rowId);
                const bool isBytes = stored == storage.end() ? kind == "bytes" : stored->second == "blob";
                const int bits = stored == storage.end() ? floatBits : stored->second == "real" ? 64 : 0;
                return WiderTypeHolds(checker, type, *text->second, isBytes, bits);
            };
            for (const auto& [rowId, expected] : Rows) {
                if (expected.Case != i || !named.count(rowId))
                    continue;
                for (const TScriptChecker::TColumn& type : wider) {
                    bool all = holds(type, rowId);
                    for (const auto& [otherId, other] : Rows)
                        if (all && other.Case == i && !named.count(otherId))
                            all = holds(type, otherId);
                    if (all) {
                        failures.push_back(c.Spelling + " " + expected.Literal.substr(0, 80) + " (row id=" +
                                           std::to_string(rowId) + ") was named, though " + CreatedType(type) +
                                           " holds it and every value of the column that arrives");
                        break;
                    }
                }
            }
        }
        return failures;
    }

    // How SQLite keeps each value of a column ("integer", "real", "text", "blob": it keeps any
    // value in any column); empty for a server that enforces its types, whose column's type says.
    std::map<std::int64_t, std::string> SourceStorage(const std::string& name)
    {
        std::map<std::int64_t, std::string> out;
        if (!Sqlite)
            return out;
        odbc::Statement st(Connection);
        st.ExecDirect("SELECT id, typeof(" + name + ") FROM " + Table);
        while (st.Fetch())
            out[*st.Int(1)] = st.Text(2).value_or("");
        return out;
    }
};


// A server whose catalog lists one table, with the columns a script's CREATE gave it (read by the
// checker of the script), as SQL Server's catalog views describe such columns.
void ScriptCatalogOf(recorder::RecorderScript& s, int version, const std::string& table,
                     const TScriptChecker::TTable& created)
{
    const std::int64_t id = 101;
    s.OnExact(MsTablesSQL(version, "", ""))
        .CaseSensitive()
        .Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"groupname", "nvarchar(128)"},
                  {"textgroup", "nvarchar(128)"}, {"owner", "nvarchar(128)"}, {"type", "char(2)"},
                  {"cmt", "nvarchar(4000)"}, {"principal", "nvarchar(128)"}, {"partcol", "nvarchar(128)"}})
        .Row({id, table, std::string("PRIMARY"), TNull{}, std::string("dbo"), std::string("U "), TNull{}, TNull{}, TNull{}});
    auto& rows = s.OnExact(MsColumnsSQL(version, mfpTable, true, "", "", ""))
                     .CaseSensitive()
                     .Columns({{"name", "nvarchar(128)"}, {"colid", "int"}, {"id", "int"}, {"typename", "nvarchar(128)"},
                               {"systpname", "nvarchar(128)"}, {"length", "smallint"}, {"prec", "tinyint"},
                               {"scale", "tinyint"}, {"is_nullable", "bit"}, {"is_identity", "bit"}, {"iseed", "int"},
                               {"iincr", "int"}, {"typeschema", "nvarchar(128)"}, {"tblname", "nvarchar(128)"},
                               {"uname", "nvarchar(128)"}});
    // sys.columns: max_length in bytes (-1 for max), precision and scale of the types that have them.
    const std::map<std::string, std::tuple<int, int, int>> fixed = {
        {"bit", {1, 1, 0}},       {"tinyint", {1, 3, 0}},     {"smallint", {2, 5, 0}},   {"int", {4, 10, 0}},
        {"bigint", {8, 19, 0}},   {"money", {8, 19, 4}},      {"smallmoney", {4, 10, 4}}, {"real", {4, 24, 0}},
        {"float", {8, 53, 0}},    {"date", {3, 10, 0}},       {"datetime", {8, 23, 3}},  {"smalldatetime", {4, 16, 0}},
        {"datetime2", {8, 27, 7}}, {"time", {5, 16, 7}},      {"datetimeoffset", {10, 34, 7}},
        {"uniqueidentifier", {16, 0, 0}}, {"image", {16, 0, 0}}, {"text", {16, 0, 0}}, {"ntext", {16, 0, 0}},
        {"xml", {-1, 0, 0}}};
    // No indexes, checks, triggers or foreign keys: the values are what is checked here.
    const std::vector<recorder::TColumnSpec> named = {
        {"name", "nvarchar(128)"}, {"tblname", "nvarchar(128)"}, {"uname", "nvarchar(128)"}};
    for (const std::string& sql : {MsIndexesSQL(version, true, "", "", ""), MsIndexKeyColumnsSQL(version, true, "", "", ""),
                                   MsChecksSQL(version, true, "", "", ""), MsTriggersSQL(version, true, "", "", ""),
                                   MsForeignKeysSQL(version, true, "", "", "")})
        if (!sql.empty())
            s.OnExact(sql).CaseSensitive().Columns(named);
    // The identity columns, as the copy asks for them before its rows.
    auto& identity = s.OnContains("from syscolumns").Columns({{"name", "nvarchar(128)"}});
    std::int64_t colid = 0;
    for (const TScriptChecker::TColumn& column : created.Columns) {
        if (column.Identity)
            identity.Row({column.Name});
        int length = 0, prec = 0, scale = 0;
        const std::string& type = column.Type;
        const int n = column.Args.empty() ? 1 : column.Args[0];
        if (type == "nchar" || type == "nvarchar")
            length = n < 0 ? -1 : 2 * n;
        else if (type == "char" || type == "varchar" || type == "binary" || type == "varbinary")
            length = n;
        else if (type == "decimal" || type == "numeric") {
            prec = column.Args.empty() ? 18 : column.Args[0];
            scale = column.Args.size() > 1 ? column.Args[1] : 0;
            length = prec <= 9 ? 5 : prec <= 19 ? 9 : prec <= 28 ? 13 : 17;
        } else if (const auto known = fixed.find(type); known != fixed.end()) {
            std::tie(length, prec, scale) = known->second;
            if (!column.Args.empty() && (type == "datetime2" || type == "time" || type == "datetimeoffset"))
                scale = column.Args[0];
        } else
            ADD_FAILURE() << "no catalog row for a column of type " << type;
        rows.Row({column.Name, ++colid, id, type, type, std::int64_t(length), std::int64_t(prec), std::int64_t(scale),
                  !column.NotNull, column.Identity, std::int64_t(1), std::int64_t(1), std::string("sys"), table,
                  std::string("dbo")});
    }
}

// The same cases copied online by the console runner (which copies data only), into the
// recording driver standing in for SQL Server (none runs here): a server of the script's version
// whose catalog lists the table as the script creates it. What the driver received is loaded
// after that CREATE by the checker of SQL Server's row rules.
TScriptRunResult RunOnline(TTypeCaseTable& cases, const std::filesystem::path& project, TScriptRunResult& script)
{
    TScriptRunResult online;
    std::string sent;
    {
        recorder::RecorderSession rec;
        recorder::TSqlServerGreeting version;
        version.Version = std::to_string(kTypeCaseServerVersion) + ".0.1600.22";
        recorder::ScriptSqlServerGreeting(rec.Script(), version);
        if (!script.Checker.Tables.count(cases.Table)) {
            ADD_FAILURE() << "no table created by the script\n" << script.Log;
            return online;
        }
        ScriptCatalogOf(rec.Script(), kTypeCaseServerVersion, cases.Table, script.Checker.Table(cases.Table));
        rec.Apply();
        cases.WriteSourceIni(); // the session named its own data-source file
        {
            // The destination of the project: the recorder's server.
            std::string text = ReadText(project);
            const std::string from = "<Host>server</Host><Login>sa</Login>";
            text.replace(text.find(from), from.size(), "<Host>recorder</Host><Login>sa</Login><Password>secret</Password>");
            std::ofstream(project) << text;
        }
        TExecProcess process;
        process.Arguments = {ORVEX_CAPP_PATH, project.string(), "-log=" + (cases.Folder / "online.log").string()};
        process.CaptureOutput = true;
        process.Execute();
        online.ExitCode = static_cast<int>(process.ExitCode());
        online.Log = ReadText(cases.Folder / "online.log");
        // The statements that change tables or fill them, as the server would run them in turn.
        for (const std::string& statement : rec.Log().Statements()) {
            const std::string head = Lowered(statement.substr(0, 30));
            if (head.rfind("create", 0) == 0 || head.rfind("alter", 0) == 0 || head.rfind("insert", 0) == 0 ||
                head.rfind("set identity_insert", 0) == 0)
                sent += statement + "\n";
        }
    }
    // The table as the script made it, then what the server received.
    online.Checker.Load(script.CreatePart() + sent);
    return online;
}

// The roads a project reaches a source by: its data source named directly (ODBC) or through an
// OLE DB string of the ODBC provider, copied into a script or online; PostgreSQL's table named
// with its schema on two roads and without on the other two. One road's rows named are every
// road's: the type and the value rules run below them all.
struct TRoad {
    const char* Name;
    bool OleDb, Online, Qualified;
};
constexpr TRoad kRoads[] = {{"ODBC script", false, false, true},
                            {"OLE DB string script", true, false, false},
                            {"ODBC online", false, true, false},
                            {"OLE DB string online", true, true, true}};

} // namespace

// Every value of every type either arrives exactly as the source holds it or its row is named,
// on every road alike, and no road names a row whose value a wider SQL Server type would hold.
// The source table is filled once for all four roads.
TEST_P(TypeCases, EveryValueArrivesExactOrItsRowIsNamedAlikeOnEveryRoad)
{
    const TTypeSource& src = GetParam();
    UseOdbcTestEnvironment();
    TTypeCaseTable cases(src, TestFolder(CurrentTestFolderName()), "type_cases");
    auto exec = [&](const std::string& sql) { cases.Exec(sql); };

    // The server's own list of types, each covered by a case or left out with a reason.
    std::set<std::string> covered = src.Unlisted;
    for (const TTypeCase& c : src.Cases)
        covered.insert(Lowered(c.Catalog));
    std::vector<std::string> uncovered;
    if (cases.Postgres) {
        std::vector<std::string> names;
        odbc::Statement list(cases.Connection);
        list.ExecDirect("SELECT t.typname FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace "
                        "WHERE n.nspname = 'pg_catalog' AND t.typtype = 'b' AND t.typcategory <> 'A' AND t.typisdefined "
                        "ORDER BY 1");
        while (list.Fetch())
            names.push_back(*list.Text(1));
        for (const std::string& name : names) {
            try {
                exec("CREATE TEMP TABLE type_probe (c pg_catalog.\"" + name + "\")");
                exec("DROP TABLE type_probe");
            } catch (const std::exception&) {
                continue; // no column can be of it
            }
            if (!covered.count(Lowered(name)))
                uncovered.push_back(name);
        }
    } else {
        odbc::Statement list(cases.Connection);
        list.TypeInfo();
        while (list.Fetch())
            if (auto name = list.Text(1); name && !covered.count(Lowered(*name)))
                uncovered.push_back(*name);
    }
    EXPECT_THAT(uncovered, IsEmpty()) << "types of the server's list without a case";

    cases.Fill();
    std::optional<std::set<std::int64_t>> firstNamed;
    std::optional<int> firstExit;
    std::map<bool, TScriptRunResult> scripts; // by OLE DB
    for (const TRoad& road : kRoads) {
        SCOPED_TRACE(road.Name);
        cases.WriteSourceIni();
        const auto project = cases.Project(road.OleDb, road.Qualified);
        TScriptRunResult run;
        if (!road.Online) {
            run = RunScript(cases.Folder, project);
            EXPECT_THAT(run.Checker.Refused, IsEmpty()) << run.Log;
        } else {
            run = RunOnline(cases, project, scripts[road.OleDb]);
            EXPECT_THAT(run.Checker.Refused, IsEmpty()) << run.Log;
        }
        std::set<std::int64_t> named;
        EXPECT_THAT(cases.Check(run.ErrorLines(), run.Checker, named), IsEmpty()) << run.Log;
        EXPECT_EQ(run.ExitCode, named.empty() ? 0 : 2) << run.Log;
        if (!firstNamed) {
            firstNamed = named;
            firstExit = run.ExitCode;
        } else {
            EXPECT_EQ(named, *firstNamed) << run.Log;
            EXPECT_EQ(run.ExitCode, *firstExit) << run.Log;
        }
        if (!road.Online)
            scripts[road.OleDb] = std::move(run);
    }
    // Both roads create the same table.
    EXPECT_EQ(scripts[true].CreatePart(), scripts[false].CreatePart());
}

// The classes of the literal rule's generated texts, each once: every text of up to two of its
// characters, and each of its characters at every place from 0 to 33 bytes (the steps of eight
// and sixteen bytes and the block after them) with a quote just before and just after it, as
// the rows of a SQLite table: written into a script and sent online by the console runner, each
// arrives as SQLite holds it. (The whole generated table goes through every writer in process.)
// The recording ODBC driver stands in for SQL Server online (none runs here); what it received
// is loaded after the script's CREATE by the checker of SQL Server's row rules.
// The console runner's online copy of the project in folder (a SQLite source there), into the
// recorder answering as a SQL Server that holds `name` as the checker read it.
TScriptRunResult RunOnlineIntoRecorder(recorder::RecorderSession& rec, const std::filesystem::path& folder,
                                       const std::string& name, const TScriptChecker::TTable& table)
{
    recorder::TSqlServerGreeting version;
    version.Version = std::to_string(kTypeCaseServerVersion) + ".0.1600.22";
    recorder::ScriptSqlServerGreeting(rec.Script(), version);
    ScriptCatalogOf(rec.Script(), kTypeCaseServerVersion, name, table);
    rec.Apply();
    std::ofstream(folder / "odbc.ini") << "[RealData]\nDriver=SQLite3\nDatabase=" << (folder / "source.db").string() << "\n";
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    const auto project = folder / "project.xml";
    std::string text = ReadText(project);
    const std::string from = "<Host>server</Host><Login>sa</Login>";
    text.replace(text.find(from), from.size(), "<Host>recorder</Host><Login>sa</Login><Password>secret</Password>");
    std::ofstream(project) << text;
    TExecProcess process;
    process.Arguments = {ORVEX_CAPP_PATH, project.string(), "-log=" + (folder / "online.log").string()};
    process.CaptureOutput = true;
    process.Execute();
    TScriptRunResult online;
    online.ExitCode = static_cast<int>(process.ExitCode());
    online.Log = ReadText(folder / "online.log");
    return online;
}

TEST(RealData, GeneratedTextsArriveAsReadByScriptAndOnline)
{
    const std::vector<std::string> alphabet{"a", "'", "\r", "\n", std::string(1, '\0'), "\\", "\xC3\xA9",
                                            "\xF0\x9F\x9A\x80", "G", "O", ":", "!", "$", "(", " ", "\r\n"};
    std::vector<std::string> texts{""};
    for (const std::string& c : alphabet) {
        texts.push_back(c);
        for (const std::string& d : alphabet)
            texts.push_back(c + d);
        for (std::size_t at = 0; at <= 33; ++at)
            texts.push_back(std::string(at, 'x') + "'" + c + "'xyz");
    }
    texts.push_back("first line\nsecond'); DROP TABLE victim; --");
    texts.push_back("170 Prince Edward Parade\r\nHunter's Hill");
    // SQLite's own literal of each text: its pieces joined to char(n) for the breaks and NULs.
    std::string sql = "CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT NOT NULL);\n";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string literal = "'";
        for (char c : texts[i]) {
            if (c == '\r' || c == '\n' || c == '\0')
                literal += "'||char(" + std::to_string(static_cast<int>(c)) + ")||'";
            else
                literal += c == '\'' ? std::string("''") : std::string(1, c);
        }
        sql += "INSERT INTO t VALUES (" + std::to_string(i + 1) + ", " + literal + "');\n";
    }
    auto script = RunSqlite("texts", sql, {"t"});
    ASSERT_EQ(script.ExitCode, 0) << script.Log;
    EXPECT_THAT(script.Checker.Refused, IsEmpty());
    ASSERT_EQ(script.Checker.Table("t").Rows.size(), texts.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (Cell(script.Checker, "t", i, "s") != texts[i] && ++wrong <= 5)
            ADD_FAILURE() << "script, row " << i + 1 << ": " << ::testing::PrintToString(Cell(script.Checker, "t", i, "s"))
                          << " for " << ::testing::PrintToString(texts[i]);
    EXPECT_EQ(wrong, 0u) << "of " << texts.size();

    const auto folder = std::filesystem::path(ORVEX_BINARY_DIR) / "automation" / "test-tmp" / (CurrentTestFolderName() + "-texts");
    TScriptRunResult online;
    std::string sent;
    {
        recorder::RecorderSession rec;
        online = RunOnlineIntoRecorder(rec, folder, "t", script.Checker.Table("t"));
        for (const std::string& statement : rec.Log().Statements())
            if (Lowered(statement.substr(0, 6)) == "insert")
                sent += statement + "\n";
    }
    EXPECT_EQ(online.ExitCode, 0) << online.Log;
    online.Checker.Load(script.CreatePart() + sent);
    EXPECT_THAT(online.Checker.Refused, IsEmpty());
    ASSERT_EQ(online.Checker.Table("t").Rows.size(), texts.size()) << online.Log;
    wrong = 0;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (Cell(online.Checker, "t", i, "s") != texts[i] && ++wrong <= 5)
            ADD_FAILURE() << "online, row " << i + 1 << ": " << ::testing::PrintToString(Cell(online.Checker, "t", i, "s"))
                          << " for " << ::testing::PrintToString(texts[i]);
    EXPECT_EQ(wrong, 0u) << "of " << texts.size();
}

namespace {

const std::string kLongText = "repeat('x', 100000)";
const std::string kPolish = "'\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x82\xAC'"; // Łódź €
const std::string kEmoji = "'a\xF0\x9F\x98\x80" "b'";                       // a😀b

TTypeSource PostgreSqlCases()
{
    return {"postgresql",
            kPostgreSqlDsn,
            {
                {"bool", "boolean", "bit", {"NULL", "true", "false"}},
                {"int2", "smallint", "smallint", {"NULL", "-32768", "32767", "0"}},
                {"int4", "integer", "int", {"NULL", "-2147483648", "2147483647"}},
                {"int8", "bigint", "bigint", {"NULL", "-9223372036854775808", "9223372036854775807"}},
                {"numeric", "numeric(10,2)", "numeric(10, 2)", {"NULL", "-99999999.99", "0.01", "12.5"}},
                {"", "numeric(1000)", "numeric(38, 0)",
                 {"NULL", std::string(38, '9'), "!1" + std::string(38, '0'), "-1"}},
                // More than 38 digits: the whole digits kept, the scale what is left.
                {"", "numeric(60,30)", "numeric(38, 8)",
                 {"NULL", "123456789012345678901234567890.12345678", "-1", "!0.123456789"}},
                {"", "numeric(50,45)", "numeric(38, 33)",
                 {"NULL", "1.5", "99999." + std::string(33, '9'), "!0." + std::string(44, '0') + "1"}},
                // numeric of no declared digits: the digits its values use (38 at most, the
                // scale kept), not the driver's (28, 6).
                {"", "numeric", "numeric(15, 12)",
                 {"NULL", "1.5", "0.1234567", "123.4567890123", "0.000000000001", "-1", "!'NaN'"}},
                {"", "numeric", "numeric(38, 1)",
                 {"NULL", "123456789012345678901234567890", "-0.5", std::string(37, '9'), "!1" + std::string(40, '0'),
                  "!'Infinity'"}},
                {"", "numeric", "numeric(38, 38)", {"NULL", "0.5", "!0." + std::string(40, '0') + "1"}},
                {"float4", "real", "real", {"NULL", "3.4028235e38", "-1.17549435e-38", "0.1", "!'NaN'", "!'Infinity'"}},
                {"float8", "double precision", "float",
                 {"NULL", "1.7976931348623157e308", "2.2250738585072014e-308", "0.1", "-0.30000000000000004", "!'NaN'",
                  "!'-Infinity'"}},
                {"money", "money", "decimal(19, 2)",
                 {"NULL", "'12.34'", "'-0.01'", "'9999999999999.99'", "'922337203685477.58'", "'-922337203685477.58'",
                  "'123456789012345.67'", "'922337203685478.00'", "'92233720368547758.07'", "'-92233720368547758.08'"}},
                {"oid", "oid", "bigint", {"NULL", "0", "4294967295"}},
                {"xid", "xid", "bigint", {"NULL", "'4294967295'"}},
                {"cid", "cid", "bigint", {"NULL", "'4294967295'"}},
                // Lengths in characters, which take up to two UTF-16 units each.
                {"bpchar", "char(3)", "nvarchar(6)", {"NULL", "'abc'", "'a'", "'\xE2\x82\xAC'", kEmoji}},
                {"", "char(1)", "nvarchar(2)", {"NULL", "'\xF0\x9F\x98\x80'", "'a'"}},
                // One byte, written \ooo above 127.
                {"char", "\"char\"", "nvarchar(4)", {"NULL", "'a'", "'\\201'"}},
                {"varchar", "varchar(5)", "nvarchar(10)", {"NULL", "''", "'\xC5\x81\xC3\xB3" "d\xC5\xBA'", kEmoji}},
                {"", "varchar(1)", "nvarchar(2)", {"NULL", "'\xF0\x9F\x98\x80'", "'a'"}},
                {"", "varchar", "nvarchar(max)",
                 {"NULL", "'x'", "repeat('x', 300)", "repeat('\xC5\x81\xF0\x9F\x98\x80', 2500)", kEmoji}},
                {"", "bpchar", "nvarchar(max)", {"NULL", "'ab  '", "repeat('y', 300)"}},
                {"text", "text", "nvarchar(max)", {"NULL", "''", kPolish, kEmoji, kLongText}},
                {"name", "name", "nvarchar(63)", {"NULL", "'pg_class'"}},
                {"bytea", "bytea", "image", {"NULL", "''", "'\\x00" "ff27'", "decode(repeat('ab', 5000), 'hex')"}},
                {"uuid", "uuid", "uniqueidentifier", {"NULL", "'6f9619ff-8b86-d011-b42d-00c04fc964ff'"}},
                {"date", "date", "date",
                 {"NULL", "'0001-01-01'", "'9999-12-31'", "!'infinity'", "!'0044-03-15 BC'", "!'12000-01-01'"}},
                {"time", "time", "time", {"NULL", "'00:00:00'", "'23:59:59.999999'", "!'24:00:00'"}},
                {"timestamp", "timestamp", "datetime2",
                 {"NULL", "'0001-01-01 00:00:00'", "'9999-12-31 23:59:59.999999'", "!'-infinity'"}},
                {"", "timestamp(3)", "datetime2",
                 {"NULL", "'2020-01-01 00:00:00.123'", "'2020-01-01 00:00:00.125'", "'1500-01-01'", "'0001-01-01'",
                  "'1752-12-31 23:59:59.001'"}},
                {"", "timestamp(0)", "datetime2", {"NULL", "'0001-01-01 00:00:00'", "'1752-12-31 10:00:00'"}},
                {"timestamptz", "timestamptz", "datetimeoffset",
                 {"NULL", "'2020-01-02 03:04:05.123456+02'", "'0001-01-01 00:00:00+00'", "!'infinity'"}},
                {"interval", "interval", "nvarchar(100)",
                 {"NULL", "'1 year 2 mons 3 days 04:05:06.789'", "'-178000000 years -11 mons -2147483648 days'",
                  "'00:00:00'"}},
                {"timetz", "timetz", "nvarchar(max)", {"NULL", "'10:11:12+02'"}},
                {"bit", "bit(3)", "nvarchar(3)", {"NULL", "B'101'"}},
                {"", "bit varying(8)", "nvarchar(8)", {"NULL", "B'10110011'", "B''"}},
                {"varbit", "varbit", "nvarchar(max)", {"NULL", "B'1011'", "B''"}},
                {"json", "json", "nvarchar(max)", {"NULL", "'{\"a\": [1, 2]}'"}},
                {"jsonb", "jsonb", "nvarchar(max)", {"NULL", "'{\"a\": 1}'"}},
                {"jsonpath", "jsonpath", "nvarchar(max)", {"NULL", "'$.a'"}},
                {"xml", "xml", "xml", {"NULL", "'<a>1</a>'"}},
                {"point", "point", "nvarchar(max)", {"NULL", "'(1,2)'"}},
                {"lseg", "lseg", "nvarchar(max)", {"NULL", "'[(1,2),(3,4)]'"}},
                {"path", "path", "nvarchar(max)", {"NULL", "'((1,2),(3,4))'"}},
                {"box", "box", "nvarchar(max)", {"NULL", "'(3,4),(1,2)'"}},
                {"polygon", "polygon", "nvarchar(max)", {"NULL", "'((1,2),(3,4),(5,6))'"}},
                {"line", "line", "nvarchar(max)", {"NULL", "'{1,2,3}'"}},
                {"circle", "circle", "nvarchar(max)", {"NULL", "'<(1,2),3>'"}},
                {"inet", "inet", "nvarchar(50)", {"NULL", "'192.168.0.1/24'", "'::1'"}},
                {"cidr", "cidr", "nvarchar(50)", {"NULL", "'10.0.0.0/8'"}},
                {"macaddr", "macaddr", "nvarchar(17)", {"NULL", "'08:00:2b:01:02:03'"}},
                {"macaddr8", "macaddr8", "nvarchar(max)", {"NULL", "'08:00:2b:01:02:03:04:05'"}},
                {"tsvector", "tsvector", "nvarchar(max)", {"NULL", "'a fat cat'"}},
                {"tsquery", "tsquery", "nvarchar(max)", {"NULL", "'fat & rat'"}},
                {"int2vector", "int2vector", "nvarchar(max)", {"NULL", "'1 2'"}},
                {"oidvector", "oidvector", "nvarchar(max)", {"NULL", "'1 2'"}},
                {"tid", "tid", "nvarchar(max)", {"NULL", "'(0,1)'"}},
                {"xid8", "xid8", "nvarchar(max)", {"NULL", "'18446744073709551615'"}},
                {"pg_lsn", "pg_lsn", "nvarchar(max)", {"NULL", "'16/B374D848'"}},
                {"pg_snapshot", "pg_snapshot", "nvarchar(max)", {"NULL", "'10:20:10,14,15'"}},
                {"txid_snapshot", "txid_snapshot", "nvarchar(max)", {"NULL", "'10:20:10,14,15'"}},
                {"refcursor", "refcursor", "nvarchar(max)", {"NULL", "'c'", "repeat('c', 100)::refcursor"}},
                {"aclitem", "aclitem", "nvarchar(max)", {"NULL", "'orvex=r/orvex'"}},
                {"regproc", "regproc", "nvarchar(max)", {"NULL", "'now'"}},
                {"regprocedure", "regprocedure", "nvarchar(max)", {"NULL", "'now()'"}},
                {"regoper", "regoper", "nvarchar(max)", {"NULL", "'||/'"}},
                {"regoperator", "regoperator", "nvarchar(max)", {"NULL", "'+(integer,integer)'"}},
                {"regclass", "regclass", "nvarchar(max)", {"NULL", "'pg_class'"}},
                {"regcollation", "regcollation", "nvarchar(max)", {"NULL", "'\"C\"'"}},
                {"regtype", "regtype", "nvarchar(max)", {"NULL", "'integer'"}},
                {"regrole", "regrole", "nvarchar(max)", {"NULL", "'orvex'"}},
                {"regnamespace", "regnamespace", "nvarchar(max)", {"NULL", "'pg_catalog'"}},
                {"regconfig", "regconfig", "nvarchar(max)", {"NULL", "'simple'"}},
                {"regdictionary", "regdictionary", "nvarchar(max)", {"NULL", "'simple'"}},
                // Types a column can be made of but that take no value from SQL text.
                {"pg_node_tree", "pg_node_tree", "nvarchar(max)", {"NULL"}},
                {"pg_ndistinct", "pg_ndistinct", "nvarchar(max)", {"NULL"}},
                {"pg_dependencies", "pg_dependencies", "nvarchar(max)", {"NULL"}},
                {"pg_mcv_list", "pg_mcv_list", "nvarchar(max)", {"NULL"}},
                {"gtsvector", "gtsvector", "nvarchar(max)", {"NULL"}},
                {"pg_brin_bloom_summary", "pg_brin_bloom_summary", "nvarchar(max)", {"NULL"}},
                {"pg_brin_minmax_multi_summary", "pg_brin_minmax_multi_summary", "nvarchar(max)", {"NULL"}},
            },
            {}};
}

TTypeSource MariaDbCases()
{
    return {"mariadb",
            kMariaDbDsn,
            {
                {"bit", "BIT(1)", "bit", {"NULL", "b'0'", "b'1'"}},
                {"", "BIT(64)", "varbinary(9)", {"NULL", "b'0'", "18446744073709551615"}},
                {"tinyint", "TINYINT", "smallint", {"NULL", "-128", "127"}},
                {"tinyint unsigned", "TINYINT UNSIGNED", "tinyint", {"NULL", "0", "255"}},
                {"smallint", "SMALLINT", "smallint", {"NULL", "-32768", "32767"}},
                {"smallint unsigned", "SMALLINT UNSIGNED", "int", {"NULL", "65535"}},
                {"mediumint", "MEDIUMINT", "int", {"NULL", "-8388608", "8388607"}},
                {"mediumint unsigned", "MEDIUMINT UNSIGNED", "int", {"NULL", "16777215"}},
                {"integer", "INTEGER", "int", {"NULL", "-2147483648", "2147483647"}},
                {"int", "INT", "int", {"NULL", "0"}},
                {"integer unsigned", "INTEGER UNSIGNED", "bigint", {"NULL", "4294967295"}},
                {"int unsigned", "INT UNSIGNED", "bigint", {"NULL", "0"}},
                {"bigint", "BIGINT", "bigint", {"NULL", "-9223372036854775808", "9223372036854775807"}},
                {"bigint unsigned", "BIGINT UNSIGNED", "decimal(20, 0)", {"NULL", "18446744073709551615"}},
                {"decimal", "DECIMAL(10,2)", "decimal(10, 2)", {"NULL", "-99999999.99", "0.01"}},
                {"", "DECIMAL(65,30)", "decimal(38, 3)",
                 {"NULL", "12345678901234567890123456789012345.123", "123456789.5",
                  "!12345678.123456789012345678901234567890"}},
                {"numeric", "NUMERIC(5,0)", "decimal(5, 0)", {"NULL", "-99999"}},
                {"float", "FLOAT", "real", {"NULL", "0.5", "-3.40282e38"}},
                // Binary floats however many digits are declared: 9999.999 is kept as 9999.9990234375.
                {"", "FLOAT(7,3)", "real", {"NULL", "9999.999", "-0.001"}},
                {"", "DOUBLE(10,4)", "float", {"NULL", "123456.1235", "0.0001"}},
                {"double", "DOUBLE", "float", {"NULL", "1.7976931348623157e308", "0.1", "-2.2250738585072014e-308"}},
                {"double precision", "DOUBLE PRECISION", "float", {"NULL", "0.30000000000000004"}},
                {"real", "REAL", "float", {"NULL", "1e300"}},
                {"char", "CHAR(3)", "nvarchar(6)", {"NULL", "''", "'ab'", "'\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC'", kEmoji}},
                {"varchar", "VARCHAR(10)", "nvarchar(20)", {"NULL", "''", kPolish, kEmoji}},
                {"", "VARCHAR(1)", "nvarchar(2)", {"NULL", "'\xF0\x9F\x98\x80'"}},
                {"tinytext", "TINYTEXT", "nvarchar(max)", {"NULL", "''", kPolish}},
                {"text", "TEXT", "nvarchar(max)", {"NULL", "''", kPolish, kEmoji}},
                {"mediumtext", "MEDIUMTEXT", "nvarchar(max)", {"NULL", "REPEAT('x', 100000)"}},
                {"longtext", "LONGTEXT", "nvarchar(max)", {"NULL", kEmoji}},
                {"long varchar", "LONG VARCHAR", "nvarchar(max)", {"NULL", kPolish}},
                {"", "VARCHAR(10) CHARACTER SET latin1", "nvarchar(10)", {"NULL", "'caf\xC3\xA9'"}},
                {"binary", "BINARY(4)", "binary(4)", {"NULL", "X'00FF2700'", "X'01'"}}, // MariaDB pads it itself
                {"varbinary", "VARBINARY(10)", "varbinary(10)", {"NULL", "X''", "X'00FF27'"}},
                {"tinyblob", "TINYBLOB", "image", {"NULL", "X'00'"}},
                {"blob", "BLOB", "image", {"NULL", "X''", "X'0102'"}},
                {"mediumblob", "MEDIUMBLOB", "image", {"NULL", "REPEAT(X'AB', 70000)"}},
                {"longblob", "LONGBLOB", "image", {"NULL", "X'FF'"}},
                {"long varbinary", "LONG VARBINARY", "image", {"NULL", "X'01'"}},
                {"bool", "BOOL", "smallint", {"NULL", "0", "1", "-128"}},
                {"enum", "ENUM('x','yy')", "nvarchar(4)", {"NULL", "'x'", "'yy'"}},
                {"set", "SET('a','bb','ccc')", "nvarchar(16)", {"NULL", "''", "'a,bb,ccc'"}},
                {"date", "DATE", "date", {"NULL", "'1000-01-01'", "'9999-12-31'", "!'0000-00-00'"}},
                {"time", "TIME(6)", "time", {"NULL", "'00:00:00'", "'23:59:59.999999'", "!'838:59:59'", "!'-00:00:01'"}},
                {"datetime", "DATETIME(6)", "datetime2",
                 {"NULL", "'1000-01-01 00:00:00'", "'9999-12-31 23:59:59.999999'", "!'0000-00-00 00:00:00'"}},
                {"timestamp", "TIMESTAMP NULL", "datetime2", {"NULL", "'2020-01-02 03:04:05'"}},
                {"", "YEAR", "smallint", {"NULL", "1901", "2155"}},
                {"", "JSON", "nvarchar(max)", {"NULL", "'{\"a\": 1}'"}},
                // The catalog lists these as bytes of no length; a read hands out their text.
                {"", "INET4", "nvarchar(15)", {"NULL", "'0.0.0.0'", "'255.255.255.255'"}},
                {"", "INET6", "nvarchar(39)",
                 {"NULL", "'::1'", "'ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff'", "'::ffff:192.168.0.1'", "'::'"}},
                {"", "UUID", "uniqueidentifier",
                 {"NULL", "'6f9619ff-8b86-d011-b42d-00c04fc964ff'", "'00000000-0000-0000-0000-000000000000'",
                  "'FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF'"}},
            },
            {}};
}

TTypeSource SqliteCases()
{
    return {"sqlite",
            nullptr,
            {
                // Beyond the declared range or digits, which SQLite does not enforce: the narrowest
                // wider type of their kind (reals, binary doubles, in float).
                {"integer", "INTEGER", "float", {"NULL", "-2147483648", "2147483647", "2147483648", "!'x'", "1.5"}},
                {"", "INTEGER", "bigint", {"NULL", "-2147483648", "2147483648", "9223372036854775807"}},
                {"", "INTEGER", "int", {"NULL", "-2147483648", "2147483647"}},
                {"int", "INT", "int", {"NULL", "0"}},
                {"bigint", "BIGINT", "bigint", {"NULL", "-9223372036854775808", "9223372036854775807"}},
                {"smallint", "SMALLINT", "int", {"NULL", "-32768", "32768"}},
                {"", "SMALLINT", "smallint", {"NULL", "-32768", "32767"}},
                {"tinyint", "TINYINT", "smallint", {"NULL", "255", "-1"}},
                {"", "TINYINT", "tinyint", {"NULL", "0", "255"}},
                {"", "INT8", "bigint", {"NULL", "1"}},
                {"", "UNSIGNED BIG INT", "decimal(20, 0)", {"NULL", "9223372036854775807"}},
                {"numeric", "NUMERIC(10,2)", "numeric(12, 3)", {"NULL", "12.34", "12.345", "123456789.5"}},
                {"", "NUMERIC(10,2)", "numeric(10, 2)", {"NULL", "12.34", "-99999999.99"}},
                {"", "NUMERIC(5,4)", "numeric(18, 17)", {"NULL", "0.1", "0.30000000000000004"}},
                {"decimal", "DECIMAL(5,4)", "decimal(5, 4)", {"NULL", "0.0625"}},
                {"", "DECIMAL", "nvarchar(max)", {"NULL", "'12.5'"}},
                {"", "NUMERIC", "nvarchar(max)", {"NULL", "9223372036854775807", "0.1", "'12.5'"}},
                {"real", "REAL", "float", {"NULL", "0.1", "1.7976931348623157e308", "!'abc'"}},
                {"double", "DOUBLE", "float", {"NULL", "0.30000000000000004"}},
                {"float", "FLOAT", "float", {"NULL", "-1e-300"}},
                {"text", "TEXT", "nvarchar(max)", {"NULL", "''", kPolish, kEmoji, "!X'0102'"}},
                {"varchar", "VARCHAR(5)", "nvarchar(6)", {"NULL", "''", kEmoji, "'abcdef'"}},
                {"char", "CHAR(3)", "nvarchar(4)", {"NULL", "'a'", "'abc'", "'abcd'"}},
                {"", "NVARCHAR(4)", "nvarchar(4)", {"NULL", "'\xE2\x82\xAC'"}},
                {"blob", "BLOB", "image", {"NULL", "X''", "X'00FF27'", "randomblob(70000)", "!'abc'", "!1"}},
                {"date", "DATE", "date", {"NULL", "'0001-01-01'", "'9999-12-31'", "!'2020-02-30'", "!12345"}},
                {"datetime", "DATETIME", "datetime2",
                 {"NULL", "'2020-01-01 09:30:00.125'", "'2020-01-01 09:30:00.999'", "'0001-01-01 00:00:00'",
                  "'9999-12-31 23:59:59.997'"}},
                {"time", "TIME", "time", {"NULL", "'23:59:59'", "'00:00:00.5'"}},
                {"timestamp", "TIMESTAMP", "datetime2", {"NULL", "'2020-01-01 00:00:00.001'"}},
                {"", "DATETIMEOFFSET", "datetimeoffset",
                 {"NULL", "'2020-01-01 10:00:00+02:00'", "'2020-01-01 10:00:00.1234567-05:30'", "'2020-01-01 10:00:00'"}},
                // Texts of a type SQLite's driver does not read as a date: checked all the same.
                {"", "SMALLDATETIME", "datetime2",
                 {"NULL", "'2024-02-01 10:00:00'", "!'not a date'", "!'2024-02-30 10:00:00'",
                  "!'2024-02-01 10:00:00.123456789'", "!'10:00 PM'", "!'02/01/2024'"}},
                {"boolean", "BOOLEAN", "bit", {"NULL", "0", "1", "!2"}},
                {"bit", "BIT", "bit", {"NULL", "0", "1"}},
                {"varbinary", "VARBINARY(4)", "varbinary(5)", {"NULL", "X'0102'", "X'0102030405'"}},
                {"longvarbinary", "LONGVARBINARY", "image", {"NULL", "X'FF'"}},
                {"longvarchar", "LONGVARCHAR", "nvarchar(max)", {"NULL", kPolish}},
            },
            {}};
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Sources, TypeCases, ::testing::Values(SqliteCases(), PostgreSqlCases(), MariaDbCases()),
                         [](const ::testing::TestParamInfo<TTypeSource>& info) { return std::string(info.param.Name); });

// The README's table of what each source type becomes says what the table of cases finds: every
// row naming a type of the cases (a length or digits written n, p, s stand for any) gives the
// SQL Server type the case's column was created as; a row giving more SQL Server types than it
// names source types (a type and the wider ones its values may need), one of them.
TEST(TypeCasesReadme, AgreesWithTheTableOfCases)
{
    std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(in.good());
    const std::map<std::string, TTypeSource> sources = {
        {"SQLite", SqliteCases()}, {"PostgreSQL", PostgreSqlCases()}, {"MariaDB", MariaDbCases()}};
    auto backticked = [](const std::string& cell) {
        std::vector<std::string> items;
        for (std::size_t at = cell.find('`'); at != std::string::npos;) {
            const std::size_t end = cell.find('`', at + 1);
            if (end == std::string::npos)
                break;
            items.push_back(cell.substr(at + 1, end - at - 1));
            at = cell.find('`', end + 1);
        }
        return items;
    };
    // "VARCHAR(n)" as a pattern: n, p and s in parentheses stand for numbers, "..." for anything.
    auto pattern = [](const std::string& type) {
        std::string re;
        for (char c : type)
            re += std::string(".^$|()[]{}*+?\\").find(c) == std::string::npos ? std::string(1, c) : std::string("\\") + c;
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"\\(p, s\\)", "\\((\\d+), ?(\\d+)\\)"}, {"\\(p,s\\)", "\\((\\d+), ?(\\d+)\\)"},
                 {"\\(n\\)", "\\((\\d+)\\)"}, {"\\(\\.\\.\\.\\)", "\\(.*\\)"}}) {
            const auto at = re.find(from);
            if (at != std::string::npos)
                re.replace(at, from.size(), to);
        }
        return std::regex(re, std::regex::icase);
    };
    struct TClaim {
        bool Exact;
        std::vector<std::string> Wants; // any of them
        std::string ReadmeDests, Source;
    };
    std::map<std::string, std::vector<TClaim>> claims; // by source and spelling
    std::vector<std::string> failures;
    int matched = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| ", 0) != 0)
            continue;
        std::vector<std::string> cells;
        for (std::size_t at = 1; at < line.size();) {
            const std::size_t end = line.find('|', at);
            if (end == std::string::npos)
                break;
            cells.push_back(std::string(TrimBlanks(line.substr(at, end - at))));
            at = end + 1;
        }
        if (cells.size() < 3 || !sources.count(cells[0]))
            continue;
        const std::vector<std::string> types = backticked(cells[1]), dests = backticked(cells[2]);
        if (dests.empty() || dests.size() < types.size())
            continue;
        for (std::size_t k = 0; k < types.size(); ++k) {
            std::vector<std::string> readmeDests = dests;
            if (dests.size() == types.size())
                readmeDests = {dests[k]};
            for (const TTypeCase& c : sources.at(cells[0]).Cases) {
                std::smatch numbers;
                if (!std::regex_match(c.Spelling, numbers, pattern(types[k])))
                    continue;
                ++matched;
                TClaim claim{Lowered(types[k]) == Lowered(c.Spelling), {}, {}, c.Dest};
                for (const std::string& readmeDest : readmeDests) {
                    std::string want = readmeDest;
                    // The numbers of the spelling, in order, in place of n, or p and s; 2n twice n.
                    if (const auto at = want.find("(2n)"); at != std::string::npos && numbers.size() == 2)
                        want.replace(at, 4, "(" + std::to_string(2 * std::stoi(numbers[1].str())) + ")");
                    for (const char* letter : {"(n)", "(p, s)"}) {
                        const auto at = want.find(letter);
                        if (at == std::string::npos)
                            continue;
                        want.replace(at, std::string(letter).size(),
                                     numbers.size() > 2 ? "(" + numbers[1].str() + ", " + numbers[2].str() + ")"
                                                        : "(" + numbers[1].str() + ")");
                    }
                    claim.Wants.push_back(want);
                    claim.ReadmeDests += (claim.ReadmeDests.empty() ? "" : " or ") + readmeDest;
                }
                claims[cells[0] + " " + c.Spelling].push_back(claim);
            }
        }
    }
    // A row naming the spelling itself ("BIT(1)") says more than one naming a pattern ("BIT(n)").
    for (const auto& [spelling, list] : claims) {
        const bool anyExact = std::any_of(list.begin(), list.end(), [](const TClaim& c) { return c.Exact; });
        for (const TClaim& claim : list) {
            if (anyExact && !claim.Exact)
                continue;
            const std::string& dest = claim.Source;
            const bool same = std::any_of(claim.Wants.begin(), claim.Wants.end(), [&](const std::string& want) {
                return want.find('(') == std::string::npos ? dest.substr(0, dest.find('(')) == want : dest == want;
            });
            if (!same)
                failures.push_back(spelling + ": the README says " + claim.ReadmeDests + ", the case " + dest);
        }
    }
    EXPECT_THAT(failures, IsEmpty());
    EXPECT_GT(matched, 30);
}

// A destination column name the server refuses (none, blank, over 128 characters as the server
// counts them, unbalanced quotes) fails its table before its CREATE, naming the table and the
// column, on the script road and online; the other tables are copied. (A name holding a line
// break is refused when the project is read.)
TEST(RealData, ColumnNamesTheServerRefusesFailTheirTableBeforeItsCreate)
{
    const std::string emoji = "\xF0\x9F\x98\x80"; // two UTF-16 units
    std::string longest;
    for (int i = 0; i < 64; ++i)
        longest += emoji;
    const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
        // destination column, what the log line says after naming table and column
        {"", "", "has no destination name"},
        {"blank", "   ", "has no destination name"},
        {"long", std::string(129, 'c'), "is longer than 128 characters"},
        {"long_wide", longest + "c", "is longer than 128 characters"},
        {"unbalanced", "[ab", "has unbalanced quotes"},
    };
    std::string sql = "CREATE TABLE fine (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO fine VALUES (1, 'x');\n";
    std::vector<std::tuple<std::string, std::string, std::vector<std::pair<std::string, std::string>>>> tables = {
        {"fine", "dbo.fine", {{"id", "id"}, {"v", longest}}}}; // 128 units: allowed
    for (const auto& [name, column, said] : refused) {
        const std::string table = "t_" + (name.empty() ? std::string("none") : name);
        sql += "CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO " + table + " VALUES (1, 'y');\n";
        tables.push_back({table, "dbo." + table, {{"id", "id"}, {"v", column}}});
    }
    recorder::RecorderSession rec;
    auto run = RunNamedSqlite(sql, tables);
    EXPECT_EQ(run.ExitCode, 2) << run.Log;
    EXPECT_THAT(run.Checker.Refused, IsEmpty()) << run.Script;
    EXPECT_EQ(Cell(run.Checker, "fine", 0, longest), "x") << run.Script;
    const std::vector<std::string> errors = run.ErrorLines();
    EXPECT_EQ(errors.size(), refused.size()) << run.Log;
    for (const auto& [name, column, said] : refused) {
        const std::string table = "t_" + (name.empty() ? std::string("none") : name);
        EXPECT_THAT(run.Script, ::testing::Not(HasSubstr("[" + table + "]"))) << table;
        bool named = false;
        for (const std::string& line : errors)
            named = named || (line.find(" v ") != std::string::npos && line.find("dbo." + table) != std::string::npos &&
                              line.find(said) != std::string::npos);
        EXPECT_TRUE(named) << table << " in\n" << run.Log;
    }

    // Online, into tables that exist: the same tables fail before any row is sent, named alike.
    const auto folder = std::filesystem::path(ORVEX_BINARY_DIR) / "automation" / "test-tmp" / CurrentTestFolderName();
    const TScriptRunResult online = RunOnlineIntoRecorder(rec, folder, "fine", run.Checker.Table("fine"));
    EXPECT_EQ(online.ExitCode, 2) << online.Log;
    for (const std::string& statement : rec.Log().Statements())
        EXPECT_THAT(Lowered(statement), ::testing::Not(HasSubstr("[t_"))) << statement;
    const std::vector<std::string> onlineErrors = online.ErrorLines();
    for (const auto& [name, column, said] : refused) {
        const std::string table = "t_" + (name.empty() ? std::string("none") : name);
        bool named = false;
        for (const std::string& line : onlineErrors)
            named = named || (line.find(" v ") != std::string::npos && line.find("dbo." + table) != std::string::npos &&
                              line.find(said) != std::string::npos);
        EXPECT_TRUE(named) << table << " in\n" << online.Log;
    }
}
