// Script mode end to end: a real SQLite database read through the SQLite ODBC driver, converted
// to SQL Server tables, copied into a real script file, compared byte for byte or with golden
// files. Set ORVEX_UPDATE_GOLDEN=1 to rewrite the golden files after a deliberate change.
#include "ImportTestSupport.h"
#include "automation/tests/ScriptChecker.h"
#include "ConvertorTestSupport.h"

#include "engine/MsDBConvertor.h"
#include "engine/InsertFormatter.h"
#include "engine/MsEngine.h"
#include "engine/ScriptDestination.h"
#include "engine/TableOrder.h"
#include "framework/NamedStrings.h"
#include "metadata/mssql/MsTables.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

using namespace orvex;
using namespace orvex::testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const char* const kSmallSql = "CREATE TABLE T (A INTEGER, B VARCHAR(10));\n"
                              "INSERT INTO T VALUES (1, 'x');\n"
                              "INSERT INTO T VALUES (2, NULL);\n";

std::string Utf16LE(const std::string& utf8)
{
    std::string out;
    for (char16_t unit : Utf8ToUtf16(utf8)) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

struct TScriptRun {
    TMsProjectInfo Project;
    TMsImportEngine Engine;
    TEngineRecorder Events;
    std::string ScriptFile;

    TScriptRun(TCoreDatabase& source, const std::string& folder)
    {
        ScriptFile = folder + "/out.sql";
        Project.ScriptMode = true;
        Project.ScriptTarget().FileName = ScriptFile;
        Engine.SetSourceDatabase(&source);
        Engine.SetProject(&Project);
        Events.Attach(Engine, false);
    }
    std::string Script() const { return Utf16FileText(ScriptFile); }
};

} // namespace

// A script run copies each table after those it refers to, whatever the project's order, and
// creates them in that order; the order is read here from the source's own keys (SQLite's
// pragma), not from the converted model.
TEST(ImportScript, TablesAreCreatedAndCopiedAfterTheTablesTheyReferTo)
{
    TSqliteSource source("script-order",
                         "CREATE TABLE line (id INTEGER PRIMARY KEY, item INTEGER REFERENCES item(id));\n"
                         "CREATE TABLE solo (id INTEGER PRIMARY KEY);\n"
                         "CREATE TABLE item (id INTEGER PRIMARY KEY, kind INTEGER REFERENCES kind(id));\n"
                         "CREATE TABLE kind (id INTEGER PRIMARY KEY);\n");
    ASSERT_TRUE(source.Connect());
    const std::vector<std::string> listed{"line", "solo", "item", "kind"};
    TMsProjectInfo project;
    project.ScriptMode = true;
    for (const std::string& name : listed)
        AddTable(project, name, "dbo." + name,
                 name == "line" ? std::vector<std::string>{"id", "item"}
                 : name == "item" ? std::vector<std::string>{"id", "kind"}
                                  : std::vector<std::string>{"id"});
    TMsSqlDatabase dest;
    BuildScriptDestination(project, source.Database, dest);
    // The source's references, as SQLite's own shell reads them from the file.
    std::map<std::string, std::string> refersTo;
    for (const std::string& name : listed) {
        const std::string command =
            "sqlite3 '" + source.DbPath + "' \"SELECT [table] FROM pragma_foreign_key_list('" + name + "')\" 2>/dev/null";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[64];
            while (fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            pclose(pipe);
        }
        if (!out.empty())
            refersTo[name] = out.substr(0, out.find('\n'));
    }
    ASSERT_EQ(refersTo.size(), 2u);
    std::vector<std::string> copied;
    for (const TImportTable* table : project.ImportTableList().CopiedTables())
        copied.push_back(table->SourceTable);
    ASSERT_EQ(copied.size(), listed.size());
    const std::string script = project.PreparedScript.Text();
    for (const auto& [table, referenced] : refersTo) {
        SCOPED_TRACE(table + " refers to " + referenced);
        const auto at = [&](const std::string& name) { return std::find(copied.begin(), copied.end(), name) - copied.begin(); };
        EXPECT_LT(at(referenced), at(table));
        EXPECT_LT(script.find("CREATE TABLE [dbo].[" + referenced + "]"), script.find("CREATE TABLE [dbo].[" + table + "]"));
    }
}

TEST(ImportScript, SmallTableByteForByte)
{
    TSqliteSource source("small", kSmallSql);
    ASSERT_TRUE(source.Connect());
    TScriptRun run(source.Database, source.Folder);
    AddTable(run.Project, "T", "dbo.T", {"A", "B"});
    run.Engine.Run();
    EXPECT_EQ(run.Engine.ResultState(), irsCompleted) << run.Engine.ResultText();

    const std::string expected = "-- Load with variable substitution off (sqlcmd -x): texts in this script may hold $(...).\r\n"
                                 "SET XACT_ABORT OFF\r\n"
                                 "INSERT INTO [dbo].[T]([A], [B]) VALUES\r\n(1,N'x')\r\n\r\n"
                                 "GO\r\n"
                                 "INSERT INTO [dbo].[T]([A], [B]) VALUES\r\n(2,NULL)\r\n\r\n"
                                 "GO\r\n";
    // UTF-16LE without a byte-order mark
    EXPECT_EQ(ReadFileBytes(run.ScriptFile), Utf16LE(expected));
    EXPECT_TRUE(run.Events.Has("P7:Process completed successfully!"));
    EXPECT_EQ(run.Events.Last(ipcProcessed), 2);
    EXPECT_EQ(run.Events.Last(ipcInserted), 2);
    EXPECT_THAT(run.Engine.ResultText(), HasSubstr("1"));
}

TEST(ImportScript, TableReadInRangesByThreadsGivesTheScriptOfAPlainRead)
{
    // Row ids with gaps and below zero; texts with NULLs, quotes and long values; reals; BLOBs.
    TSqliteSource source("ranged",
                         "CREATE TABLE R (ID INTEGER PRIMARY KEY, T VARCHAR(40), F REAL, B BLOB);\n"
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000)\n"
                         "INSERT INTO R SELECT CASE WHEN x % 2 = 0 THEN x * 3 ELSE -x END,\n"
                         "  CASE WHEN x % 5 = 0 THEN NULL WHEN x % 97 = 0 THEN printf('%.3000c', 'q')\n"
                         "  ELSE 'Zoë''s ' || x END, x * 0.25, CASE WHEN x % 3 = 0 THEN NULL ELSE randomblob(x % 40) END\n"
                         "FROM c;\n");
    ASSERT_TRUE(source.Connect());
    std::string scripts[2];
    for (int readers : {0, 3}) {
        source.UseRangeReaders(readers, 8000);
        {
            auto query = source.Database.CreateRowQuery("SELECT * FROM R", "R", {}, "", qfForwardOnly | qfStreamRows);
            query->Open();
            EXPECT_EQ(query->ReadingThreads(), readers == 0 ? 1 : readers);
        }
        TScriptRun run(source.Database, source.Folder);
        AddTable(run.Project, "R", "dbo.R", {"ID", "T", "F", "B"});
        run.Engine.Run();
        ASSERT_EQ(run.Engine.ResultState(), irsCompleted) << run.Engine.ResultText();
        EXPECT_EQ(run.Events.Last(ipcInserted), 20000);
        scripts[readers == 0 ? 0 : 1] = ReadFileBytes(run.ScriptFile);
        // Rows are formatted on several threads: the script still holds them in row id order,
        // each once.
        std::istringstream lines(run.Script());
        std::int64_t previous = std::numeric_limits<std::int64_t>::min(), rows = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line[0] != '(')
                continue;
            const std::int64_t id = std::stoll(line.substr(1, line.find(',') - 1));
            EXPECT_GT(id, previous) << "row " << rows;
            previous = id;
            ++rows;
        }
        EXPECT_EQ(rows, 20000);
    }
    EXPECT_GT(scripts[0].size(), 1000000u);
    EXPECT_TRUE(scripts[0] == scripts[1]) << "the scripts differ";
}

// A stop asked for at any row of a table read in ranges (the formatting threads then take the
// readers' rows themselves, and may be waiting for them or for room) ends the copy where a read in
// one piece ends it: the same script, the same events, the unfinished block left out.
TEST(ImportScript, RangedReadInterruptedAtAnyRowStopsWhereAOnePieceReadStops)
{
    TSqliteSource source("ranged-stop",
                         "CREATE TABLE R (ID INTEGER PRIMARY KEY, T VARCHAR(40));\n"
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000)\n"
                         "INSERT INTO R SELECT x, CASE WHEN x % 5 = 0 THEN NULL ELSE 'Zoë''s ' || x END FROM c;\n");
    ASSERT_TRUE(source.Connect());
    for (const std::int64_t abortAt : {1, 100, 150, 9999, 19950, 20000}) {
        SCOPED_TRACE(::testing::Message() << "stop at row " << abortAt);
        std::string scripts[2];
        std::vector<std::string> events[2];
        for (int readers : {0, 3}) {
            source.UseRangeReaders(readers, 8000);
            {
                auto query = source.Database.CreateRowQuery("SELECT * FROM R", "R", {}, "", qfForwardOnly | qfStreamRows);
                query->Open();
                ASSERT_EQ(query->ReadingThreads(), readers == 0 ? 1 : readers);
            }
            TScriptRun run(source.Database, source.Folder);
            run.Project.DataOptions().RecordsInBlock = 100;
            AddTable(run.Project, "R", "dbo.R", {"ID", "T"});
            auto record = run.Engine.OnProgress;
            run.Engine.OnProgress = [&](TBaseImportEngine& engine, int code, std::int64_t value, const std::string& text) {
                record(engine, code, value, text);
                if (code == ipcProcessed && value == abortAt)
                    engine.RequestAbort();
            };
            run.Engine.Run();
            EXPECT_EQ(run.Engine.ResultState(), irsInterrupted) << readers << " readers";
            const int at = readers == 0 ? 0 : 1;
            scripts[at] = ReadFileBytes(run.ScriptFile);
            for (const std::string& event : run.Events.Events)
                if (event.find("time") == std::string::npos)
                    events[at].push_back(event);
            EXPECT_TRUE(run.Events.Has("L[] Records inserted: " + std::to_string((abortAt - 1) / 100 * 100)))
                << readers << " readers";
        }
        EXPECT_TRUE(scripts[0] == scripts[1]) << "the scripts differ";
        EXPECT_EQ(events[0], events[1]);
    }
}

// A table read in ranges reads the columns whose stored values all are of their kind as they are
// stored, the others tagged; a table read in one piece reads every column tagged. The scripts and
// the rows named as failed are the same, whatever storage classes the columns mix: one table per
// case, each with a column of the declared type filled by an expression of the row number x.
// Copies the tables <prefix>0.. of the source into a script twice, read in one piece and in small
// ranges on three readers: the scripts and the failure and count events of each.
void ReadInOnePieceAndInRanges(TSqliteSource& source, const std::string& prefix, std::size_t tables, bool checkText,
                               std::string (&scripts)[2], std::vector<std::string> (&failures)[2],
                               const std::vector<std::string>& columns = {"ID", "V"}, std::size_t rangeBytes = 4000,
                               bool rowsFail = true)
{
    for (int readers : {0, 3}) {
        source.UseRangeReaders(readers, rangeBytes);
        TScriptRun run(source.Database, source.Folder);
        run.Project.DataOptions().RaiseErrorOnInvalidChars = checkText;
        for (std::size_t i = 0; i < tables; ++i)
            AddTable(run.Project, prefix + std::to_string(i), "dbo." + prefix + std::to_string(i), columns);
        run.Engine.Run();
        ASSERT_EQ(run.Engine.ResultState(), rowsFail ? irsCompletedWithErrors : irsCompleted) << run.Engine.ResultText();
        const int at = readers == 0 ? 0 : 1;
        scripts[at] = ReadFileBytes(run.ScriptFile);
        for (const std::string& event : run.Events.Events)
            if (event.find("Error:") != std::string::npos || event.find("Records") != std::string::npos)
                failures[at].push_back(event);
    }
}

// The tables prefix0.. of a source made by sql, each read in one piece and in ranges: the same
// script and the same failures, `failed` rows named.
void ExpectRangedReadAsOnePiece(const std::string& name, const std::string& sql, const std::string& prefix,
                                std::size_t tables, int failed)
{
    TSqliteSource source(name, sql);
    ASSERT_TRUE(source.Connect());
    std::string scripts[2];
    std::vector<std::string> failures[2];
    ReadInOnePieceAndInRanges(source, prefix, tables, false, scripts, failures);
    EXPECT_GT(scripts[0].size(), 100000u);
    EXPECT_TRUE(scripts[0] == scripts[1]) << "the scripts differ";
    EXPECT_EQ(failures[0], failures[1]);
    EXPECT_EQ(std::count_if(failures[0].begin(), failures[0].end(),
                            [](const std::string& e) { return e.find("Error:") != std::string::npos; }),
              failed);
}

// Texts whose bytes are not well-formed UTF-8 among plain ones, in a column read as stored: read
// in ranges, they are written as the one-piece read writes them (with replacement characters),
// not as their bytes. (The second table's word in a number column fails one row.)
TEST(ImportScript, IllFormedTextsReadInRangesAreWrittenAsByAOnePieceRead)
{
    std::string sql;
    const char* const values[] = {"CASE x % 5 WHEN 1 THEN CAST(x'41ff42' AS TEXT) WHEN 2 THEN CAST(x'eda080' AS TEXT) "
                                  "WHEN 3 THEN 'Zo\xC3\xAB ' || x WHEN 4 THEN CAST(x'c328' AS TEXT) ELSE 'plain ' || x END",
                                  "CASE x WHEN 7 THEN 'word' ELSE x END"};
    const char* const declared[] = {"TEXT", "INTEGER"};
    for (int i = 0; i < 2; ++i)
        sql += "CREATE TABLE U" + std::to_string(i) + " (ID INTEGER PRIMARY KEY, V " + declared[i] + ");\n"
               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000)\n"
               "INSERT INTO U" + std::to_string(i) + " SELECT x, " + values[i] + " FROM c;\n";
    ExpectRangedReadAsOnePiece("illformed", sql, "U", 2, 1);
}

// A generated column named as the row id (rowid, oid, _rowid_) hides it as a declared one does,
// though SQLite's list of a table's columns leaves generated ones out: its values (NULL in some
// rows, falling as the row id rises) are no row ids to cut ranges by. Read in ranges, every row
// comes, in the order of a one-piece read.
TEST(ImportScript, GeneratedColumnNamedAsTheRowIdKeepsARangedReadToTheOnePieceRead)
{
    std::string sql;
    const char* const names[] = {"rowid", "oid", "_rowid_", "ROWID"};
    for (std::size_t i = 0; i < std::size(names); ++i)
        sql += "CREATE TABLE G" + std::to_string(i) + " (ID INTEGER PRIMARY KEY, V TEXT, \"" + names[i] +
               "\" INT GENERATED ALWAYS AS (CASE WHEN ID % 10 = 0 THEN NULL ELSE 5000 - ID END)" +
               (i % 2 ? " STORED" : " VIRTUAL") + ");\n"
               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000)\n"
               "INSERT INTO G" + std::to_string(i) + " (ID, V) SELECT x, 'row ' || x FROM c;\n";
    TSqliteSource source("generated-rowid", sql);
    ASSERT_TRUE(source.Connect());
    std::string scripts[2];
    std::vector<std::string> failures[2];
    ReadInOnePieceAndInRanges(source, "G", std::size(names), false, scripts, failures, {"ID", "V"}, 4000, false);
    EXPECT_GT(scripts[0].size(), 100000u);
    EXPECT_TRUE(scripts[0] == scripts[1]) << "the scripts differ: " << scripts[0].size() << " and "
                                          << scripts[1].size() << " bytes";
    EXPECT_EQ(failures[0], failures[1]);
}

namespace {

// Values of every storage class in columns of each declared kind, over the row number x: the odd
// ones at x 1 to 8 and 250 to 253.
struct TStoredCase {
    const char* Declared;
    const char* Values;
};
const TStoredCase kStoredCases[] = {
    {"INTEGER", "x * 7 - 2000"},
    {"INTEGER", "CASE x WHEN 1 THEN 2147483647 WHEN 2 THEN -2147483648 WHEN 3 THEN NULL ELSE x END"},
    {"INTEGER", "CASE x WHEN 250 THEN 'lots-of-it' WHEN 251 THEN '12' ELSE x END"},
    {"INTEGER", "CASE x WHEN 250 THEN 3000000000 WHEN 251 THEN -2147483649 ELSE x END"},
    {"INTEGER", "CASE x WHEN 250 THEN 2.0 WHEN 251 THEN 2.5 ELSE x END"},
    {"INTEGER", "CASE x WHEN 250 THEN x'01' ELSE x END"},
    {"BIGINT", "CASE x WHEN 250 THEN 3000000000 WHEN 251 THEN -9223372036854775808 WHEN 252 THEN 9223372036854775807 ELSE x END"},
    {"SMALLINT", "CASE x WHEN 250 THEN 40000 WHEN 251 THEN 32767 WHEN 252 THEN -32768 ELSE x END"},
    {"TINYINT", "CASE x WHEN 250 THEN 256 WHEN 251 THEN -1 ELSE x % 256 END"},
    {"INT UNSIGNED", "CASE x WHEN 250 THEN 3000000000 ELSE x END"},
    {"SMALLINT UNSIGNED", "CASE x WHEN 250 THEN 40000 ELSE x END"},
    {"UNSIGNED BIG INT", "CASE x WHEN 250 THEN 9223372036854775807 ELSE x END"},
    {"TEXT", "'Zoë''s ' || x"},
    {"VARCHAR(10)", "CASE x WHEN 5 THEN printf('%.3000c', 'q') WHEN 6 THEN CAST(x'ff41' AS TEXT) WHEN 7 THEN '' "
                    "WHEN 8 THEN 'rocket 🚀' ELSE 'v' || x END"},
    {"TEXT", "CASE x WHEN 250 THEN 'a' || char(0) || 'b' ELSE 'n' || x END"},
    {"TEXT", "CASE x WHEN 250 THEN x'00ff' WHEN 251 THEN 42 WHEN 252 THEN 2.5 WHEN 253 THEN 1e300 ELSE 't' || x END"},
    {"CHAR(4)", "CASE x WHEN 250 THEN 7 ELSE 'c  ' END"},
    {"CLOB", "CASE x WHEN 250 THEN CAST('abc' AS BLOB) WHEN 251 THEN x'41ff' ELSE 'c' || x END"},
    {"BLOB", "CASE x WHEN 1 THEN zeroblob(0) WHEN 2 THEN NULL WHEN 3 THEN x'00' ELSE randomblob(x % 50) END"},
    {"BLOB", "CASE x WHEN 250 THEN 'ab' WHEN 251 THEN 7 WHEN 252 THEN 'a' || char(0) ELSE randomblob(8) END"},
    {"", "CASE x % 3 WHEN 0 THEN x WHEN 1 THEN 'w' || x ELSE x * 0.5 END"},
    {"REAL", "CASE x WHEN 250 THEN 'r' ELSE x * 0.1 END"},
};

} // namespace

TEST(ImportScript, RangedReadOfMixedStorageClassesGivesTheScriptOfAOnePieceRead)
{
    const auto& cases = kStoredCases;
    std::string sql;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string table = "S" + std::to_string(i);
        sql += "CREATE TABLE " + table + " (ID INTEGER PRIMARY KEY, V " + cases[i].Declared + ");\n"
               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600)\n"
               "INSERT INTO " + table + " SELECT x, " + cases[i].Values + " FROM c;\n";
    }
    TSqliteSource source("storage", sql);
    ASSERT_TRUE(source.Connect());
    for (bool checkText : {false, true}) {
        std::string scripts[2];
        std::vector<std::string> failures[2];
        ReadInOnePieceAndInRanges(source, "S", std::size(cases), checkText, scripts, failures);
        EXPECT_GT(scripts[0].size(), 200000u);
        EXPECT_TRUE(scripts[0] == scripts[1]) << "the scripts differ (text check " << checkText << ")";
        EXPECT_EQ(failures[0], failures[1]);
        // The odd values above fail their rows (the ill-formed text only when texts are checked).
        const auto failed = std::count_if(failures[0].begin(), failures[0].end(),
                                          [](const std::string& e) { return e.find("Error:") != std::string::npos; });
        EXPECT_EQ(failed, checkText ? 16 : 15);
    }
}

// A small table (fewer row ids than a ranged read takes) is read in one piece, each column checked
// by the read itself and read as stored where every value is of its kind: the same script and the
// same failures as the tagged read of every column, on tables whose odd values are there or not.
TEST(ImportScript, SmallTablesCheckedByTheirOwnReadGiveTheScriptOfATaggedRead)
{
    struct TRowSet {
        const char* Prefix;
        const char* Rows; // of x
        int Failed[2];    // rows failed without and with the text check
    };
    const TRowSet sets[] = {
        {"A", "x BETWEEN 5 AND 60", {0, 1}},                  // without most odd values (one ill-formed text)
        {"B", "x <= 40 OR x BETWEEN 248 AND 255", {15, 16}},  // the odd ones among them
    };
    std::string sql;
    for (const TRowSet& set : sets) {
        for (std::size_t i = 0; i < std::size(kStoredCases); ++i) {
            const std::string table = set.Prefix + std::to_string(i);
            // Row ids 1 to the rows' count, whatever x is.
            sql += "CREATE TABLE " + table + " (ID INTEGER PRIMARY KEY, V " + kStoredCases[i].Declared + ");\n";
            sql += "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600)\n";
            sql += "INSERT INTO " + table + " SELECT NULL, " + kStoredCases[i].Values + " FROM c WHERE " + set.Rows + ";\n";
        }
    }
    TSqliteSource source("small-checked", sql);
    ASSERT_TRUE(source.Connect());
    for (const TRowSet& set : sets) {
        for (bool checkText : {false, true}) {
            SCOPED_TRACE(::testing::Message() << set.Prefix << ", text check " << checkText);
            std::string scripts[2];
            std::vector<std::string> failures[2];
            ReadInOnePieceAndInRanges(source, set.Prefix, std::size(kStoredCases), checkText, scripts, failures,
                                      {"ID", "V"}, 4000, set.Failed[checkText] > 0);
            EXPECT_GT(scripts[0].size(), 20000u);
            EXPECT_TRUE(scripts[0] == scripts[1]) << "the scripts differ";
            EXPECT_EQ(failures[0], failures[1]);
            const auto failed = std::count_if(failures[0].begin(), failures[0].end(),
                                              [](const std::string& e) { return e.find("Error:") != std::string::npos; });
            EXPECT_EQ(failed, set.Failed[checkText]);
        }
    }
    // A table of more columns than one call of a function of ours takes, a value out of its kind
    // in the last column or in none.
    std::string wide = " (ID INTEGER PRIMARY KEY";
    std::string values = "NULL";
    std::vector<std::string> columns{"ID"};
    for (int c = 0; c < 150; ++c) {
        columns.push_back(std::string("C").append(std::to_string(c)));
        wide += ", " + columns.back() + (c % 3 == 0 ? " INTEGER" : c % 3 == 1 ? " TEXT" : " BLOB");
        values += c % 3 == 0 ? ", x * " + std::to_string(c) : c % 3 == 1 ? ", 'Zoë ' || x" : ", randomblob(x % 5)";
    }
    wide += ");\n";
    const std::string rows = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 40)\n";
    TSqliteSource wideSource("small-checked-wide", "CREATE TABLE W0" + wide + rows + "INSERT INTO W0 SELECT " + values +
                                                       " FROM c;\nCREATE TABLE W1" + wide + "INSERT INTO W1 SELECT * FROM W0;\n"
                                                       "UPDATE W1 SET C149 = 'odd' WHERE ID = 20;\n");
    ASSERT_TRUE(wideSource.Connect());
    std::string scripts[2];
    std::vector<std::string> failures[2];
    ReadInOnePieceAndInRanges(wideSource, "W", 2, false, scripts, failures, columns, 4000, true);
    EXPECT_TRUE(scripts[0] == scripts[1]) << "the scripts differ";
    EXPECT_EQ(failures[0], failures[1]);
    EXPECT_EQ(std::count_if(failures[0].begin(), failures[0].end(),
                            [](const std::string& e) { return e.find("Error:") != std::string::npos; }),
              1);
}

// A table's row count (progress 100) as SQLite's own count(*) gives it, told before anything of
// its rows, whether the copy reads it in one piece or in ranges: a whole table read in ranges
// whose values are checked is counted by that check (whatever it finds), a whole table of a few
// row ids by the look that finds it small, the others by a count statement of the engine's, which
// names itself when it fails. Each table's events are those of the one-piece read.
TEST(ImportScript, RowCountOfEachSqliteTableComesFirstAndIsSqlitesOwnCount)
{
    struct TCountCase {
        const char* Table;
        std::vector<std::string> Columns;
        const char* Filter;
        bool CountedByCheck;      // read in ranges, its count taken from the check of its values
        bool CountedByLook = false; // read in one piece, counted by the look that finds it small
    };
    const TCountCase cases[] = {
        {"clean", {"ID", "V", "N"}, "", true},           // every value of its kind
        {"misplaced", {"ID", "V", "N"}, "", true},       // values out of their columns' kinds: looked at closer
        {"gaps", {"ID", "V"}, "", true},                 // row ids far apart, some deleted: rows, not the span
        {"unchecked", {"ID", "R"}, "", false},           // nothing to check (a row id key and reals)
        {"strictly", {"ID", "B"}, "", false},            // a STRICT table whose classes need no check
        {"clean", {"ID", "V", "N"}, "ID > 100", false},  // a filter: read in one piece
        {"evens", {"ID", "V", "N"}, "", false},          // a view
        {"empty", {"ID", "V"}, "", false},
        {"few", {"ID", "V", "B"}, "", false, true},      // a few row ids, some deleted: rows, not the span
        {"one", {"ID", "V"}, "", false, true},           // a single row
        {"few", {"ID", "V"}, "ID % 2 = 0", false},       // a filter: the engine's count
        {"clean", {"ID", "V", "N"}, "nosuch > 0", false}, // the count fails, and its table with it
    };
    const std::string rows = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600)\n";
    const std::string sql =
        "CREATE TABLE clean (ID INTEGER PRIMARY KEY, V TEXT, N INTEGER);\n" + rows +
        "INSERT INTO clean SELECT x, 'Zoë ' || x, x * 3 FROM c;\n"
        "CREATE TABLE misplaced (ID INTEGER PRIMARY KEY, V TEXT, N INTEGER);\n" + rows +
        "INSERT INTO misplaced SELECT x, CASE x WHEN 250 THEN x'00ff' WHEN 251 THEN 42 ELSE 't' || x END, "
        "CASE x WHEN 300 THEN 'many' ELSE NULL END FROM c;\n"
        "CREATE TABLE gaps (ID INTEGER PRIMARY KEY, V TEXT);\n" + rows +
        "INSERT INTO gaps SELECT x * x * 1000, 'rocket 🚀' FROM c;\n"
        "DELETE FROM gaps WHERE ID % 7000 = 0;\n"
        "CREATE TABLE unchecked (ID INTEGER PRIMARY KEY, R REAL);\n" + rows +
        "INSERT INTO unchecked SELECT x, x * 0.1 FROM c;\n"
        "CREATE TABLE strictly (ID INTEGER PRIMARY KEY, B BLOB) STRICT;\n" + rows +
        "INSERT INTO strictly SELECT x, randomblob(x % 9) FROM c;\n"
        "CREATE VIEW evens AS SELECT * FROM clean WHERE ID % 2 = 0;\n"
        "CREATE TABLE empty (ID INTEGER PRIMARY KEY, V TEXT);\n"
        "CREATE TABLE few (ID INTEGER PRIMARY KEY, V TEXT, B BLOB);\n" + rows +
        "INSERT INTO few SELECT x + 1000, CASE x % 3 WHEN 0 THEN 'Zoë' WHEN 1 THEN x'00ff' ELSE x * 0.5 END, "
        "randomblob(x % 7) FROM c WHERE x < 90;\n"
        "DELETE FROM few WHERE ID % 5 = 0;\n"
        "CREATE TABLE one (ID INTEGER PRIMARY KEY, V TEXT);\n"
        "INSERT INTO one VALUES (-9223372036854775808, 'least');\n";
    TSqliteSource source("row-counts", sql);
    ASSERT_TRUE(source.Connect());
    // The counts as SQLite's own shell gives them.
    auto sqliteCount = [&](const TCountCase& c) {
        const std::string command = "sqlite3 '" + source.DbPath + "' \"SELECT count(*) FROM " + c.Table +
                                    (*c.Filter ? std::string(" WHERE ") + c.Filter : std::string()) + "\" 2>/dev/null";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[64];
            while (fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            if (pclose(pipe) != 0)
                return std::string("fails");
        }
        return out.substr(0, out.find('\n'));
    };

    std::vector<std::vector<std::string>> byReaders[2]; // each table's events, one piece and in ranges
    for (int readers : {0, 3}) {
        SCOPED_TRACE(::testing::Message() << readers << " readers");
        source.UseRangeReaders(readers, 4000);
        for (const TCountCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.Table << " " << c.Filter);
            if (std::string(c.Filter) == "nosuch > 0")
                continue;
            // The read itself: in ranges where it is meant to be, knowing its count where it checks.
            auto query = source.Database.CreateRowQuery("", c.Table, c.Columns, c.Filter, qfForwardOnly | qfStreamRows);
            query->Open();
            std::int64_t known = -1;
            EXPECT_EQ(query->KnownRowCount(known), readers > 0 && (c.CountedByCheck || c.CountedByLook));
            if (readers > 0 && (c.CountedByCheck || c.CountedByLook)) {
                EXPECT_EQ(query->ReadingThreads(), c.CountedByCheck ? 3 : 1);
                EXPECT_EQ(std::to_string(known), sqliteCount(c));
            }
        }
        TScriptRun run(source.Database, source.Folder);
        for (std::size_t t = 0; t < std::size(cases); ++t) {
            const TCountCase& c = cases[t];
            TImportTable& table = AddTable(run.Project, c.Table, "dbo.T" + std::to_string(t), c.Columns);
            table.SourceWhereFilter = c.Filter;
        }
        run.Engine.Run();
        EXPECT_EQ(run.Engine.ResultState(), irsCompletedWithErrors) << run.Engine.ResultText();
        auto& tables = byReaders[readers > 0];
        for (const std::string& event : run.Events.Events) {
            if (event.rfind("P" + std::to_string(ipcStep) + ":Copying data from ", 0) == 0)
                tables.emplace_back();
            if (!tables.empty() && (tables.back().empty() || tables.back().back() != "P" + std::to_string(ipcTableDone) + "=-1"))
                tables.back().push_back(event);
        }
        ASSERT_EQ(tables.size(), std::size(cases));
        for (std::size_t t = 0; t < std::size(cases); ++t) {
            const TCountCase& c = cases[t];
            SCOPED_TRACE(::testing::Message() << c.Table << " " << c.Filter);
            const std::string expected = sqliteCount(c);
            std::vector<std::size_t> counts;
            std::size_t firstOfRows = tables[t].size();
            std::string error;
            for (std::size_t i = 0; i < tables[t].size(); ++i) {
                const std::string& event = tables[t][i];
                if (event.rfind("P" + std::to_string(ipcRowCount) + "=", 0) == 0)
                    counts.push_back(i);
                if (event.rfind("P" + std::to_string(ipcProcessed) + "=", 0) == 0 || event == "P" + std::to_string(ipcOperation) + ":Loading data...")
                    firstOfRows = std::min(firstOfRows, i);
                if (event.rfind("P" + std::to_string(ipcErrorMessage) + ":", 0) == 0)
                    error = event;
            }
            if (expected == "fails") {
                EXPECT_TRUE(counts.empty());
                EXPECT_EQ(firstOfRows, tables[t].size()) << "rows of a table whose count failed";
                EXPECT_THAT(error, HasSubstr("\r\nSQL statement: SELECT COUNT(*) AS FIELD1 FROM \"clean\" WHERE nosuch > 0"));
                continue;
            }
            EXPECT_TRUE(error.empty()) << error;
            ASSERT_EQ(counts.size(), 1u);
            EXPECT_EQ(tables[t][counts[0]], "P" + std::to_string(ipcRowCount) + "=" + expected);
            EXPECT_LT(counts[0], firstOfRows);
            if (expected != "0") {
                EXPECT_LT(firstOfRows, tables[t].size()) << "no rows told";
            }
        }
    }
    EXPECT_EQ(byReaders[0], byReaders[1]);
}

// The same for the key: a table's INTEGER PRIMARY KEY is its row id, whose range decides alone
// whether it is read as stored; other keys are columns like any other. And whole-number columns
// of every width holding reals, texts and BLOBs.
TEST(ImportScript, RangedReadOfRowIdKeysAndWholeNumberColumnsGivesTheScriptOfAOnePieceRead)
{
    struct TKeyCase {
        const char* Key;       // the key column (ID) and what follows V's declaration
        const char* Declared;  // of V
        const char* Ids;       // of ID, over the row number x
        const char* Values;    // of V
        int Failed;            // rows that cannot be written unchanged
    };
    const TKeyCase cases[] = {
        {"ID INTEGER PRIMARY KEY", "BIGINT", "x",
         "CASE x WHEN 250 THEN 2.5 WHEN 251 THEN 'big' WHEN 252 THEN x'02' WHEN 253 THEN 1e19 "
         "WHEN 254 THEN -9223372036854775808 WHEN 255 THEN 9223372036854775807 ELSE x END", 4},
        {"ID INTEGER PRIMARY KEY", "INTEGER", "CASE x WHEN 600 THEN 3000000000 ELSE x END", "x", 1},
        {"ID INTEGER PRIMARY KEY", "INTEGER", "CASE x WHEN 1 THEN -2147483649 ELSE x END", "x", 1},
        {"ID INTEGER PRIMARY KEY", "INTEGER", "CASE x WHEN 1 THEN -2147483648 WHEN 600 THEN 2147483647 ELSE x END", "x", 0},
        {"ID INTEGER PRIMARY KEY DESC", "INTEGER", "CASE x WHEN 600 THEN 3000000000 ELSE x END", "x", 1},
        {"ID INT PRIMARY KEY", "INTEGER", "CASE x WHEN 250 THEN 'key' ELSE x END", "x", 1},
        {"ID INTEGER", "INTEGER, PRIMARY KEY (ID)", "CASE x WHEN 600 THEN 3000000000 ELSE x END", "x", 1},
        {"ID SMALLINT PRIMARY KEY", "INTEGER", "CASE x WHEN 600 THEN 40000 ELSE x END", "x", 1},
        {"ID INTEGER PRIMARY KEY", "INTEGER", "x",
         "CASE x WHEN 250 THEN 2147483648 WHEN 251 THEN 1.5 WHEN 252 THEN -0.5 WHEN 253 THEN 1e300 ELSE x END", 4},
        {"ID INTEGER PRIMARY KEY", "SMALLINT", "x", "CASE x WHEN 250 THEN -32769 WHEN 251 THEN 'w' ELSE x END", 2},
    };
    std::string sql;
    int failed = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string table = "K" + std::to_string(i);
        sql += "CREATE TABLE " + table + " (" + cases[i].Key + ", V " + cases[i].Declared + ");\n"
               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600)\n"
               "INSERT INTO " + table + " (ID, V) SELECT " + cases[i].Ids + ", " + cases[i].Values + " FROM c;\n";
        failed += cases[i].Failed;
    }
    ExpectRangedReadAsOnePiece("keys", sql, "K", std::size(cases), failed);
}

// Whole-number columns of every width whose values all fit them are read in ranges as stored,
// their literals planned from the captured values: each value's literal is SQLite's own text of
// it (read apart, as CAST(v AS TEXT)), and the script is the one-piece read's, which reads every
// value tagged. The values: both ends of each column's range and one inside them,
// every count of digits at its least and most, with and without a sign, and texts and reals
// SQLite stores as integers ('-0', '+7', ' 12 ', '007', -0.0, 5.0).
TEST(ImportScript, IntegersReadInRangesAreWrittenAsSqlitesOwnText)
{
    struct TWidth {
        const char* Declared;
        std::int64_t Low, High;
    };
    const TWidth widths[] = {
        {"SMALLINT", std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()},
        {"INTEGER", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
        {"INT", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
        {"BIGINT", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
    };
    constexpr int kRows = 900;
    std::vector<std::vector<std::string>> literals; // by column, the SQL of each row's value
    for (const TWidth& width : widths) {
        std::vector<std::string> values{"0", "1", "-1", "NULL", "'-0'", "'+7'", "' 12 '", "'007'", "-0.0", "5.0"};
        const auto add = [&](std::int64_t v) {
            if (v >= width.Low && v <= width.High)
                values.push_back(v == std::numeric_limits<std::int64_t>::min() ? "(-9223372036854775807 - 1)"
                                                                               : std::to_string(v));
        };
        for (std::int64_t v : {width.Low, width.Low + 1, width.High, width.High - 1, width.Low / 2, width.High / 3})
            add(v);
        std::int64_t power = 1; // 10^(d-1)
        for (int d = 1; d <= 19; ++d) {
            const std::int64_t most = d == 19 ? std::numeric_limits<std::int64_t>::max() : power * 10 - 1;
            for (std::int64_t v : {power, most, -power, -most})
                add(v);
            if (d < 19)
                power *= 10;
        }
        std::vector<std::string> column;
        for (int x = 0; x < kRows; ++x)
            column.push_back(values[static_cast<std::size_t>(x * 7 + static_cast<int>(literals.size())) % values.size()]);
        literals.push_back(std::move(column));
    }
    std::string sql = "CREATE TABLE N0 (ID INTEGER PRIMARY KEY";
    std::vector<std::string> columns{"ID"};
    for (std::size_t c = 0; c < std::size(widths); ++c) {
        columns.push_back("C" + std::to_string(c));
        sql += ", " + columns.back() + " " + widths[c].Declared;
    }
    sql += ");\nINSERT INTO N0 VALUES ";
    for (int x = 0; x < kRows; ++x) {
        sql += std::string(x ? ",\n" : "") + "(" + std::to_string(x + 1);
        for (const auto& column : literals)
            sql += ", " + column[static_cast<std::size_t>(x)];
        sql += ")";
    }
    sql += ";\n";
    TSqliteSource source("integer-texts", sql);
    ASSERT_TRUE(source.Connect());

    // Read in ranges, every column is read as stored, its literals planned by its captured form.
    source.UseRangeReaders(3, 4000);
    {
        auto query = source.Database.CreateRowQuery("SELECT * FROM N0", "N0", columns, "", qfForwardOnly | qfStreamRows);
        query->Open();
        ASSERT_EQ(query->ReadingThreads(), 3);
        for (std::size_t c = 1; c < columns.size(); ++c) {
            const TCapturedShape shape = query->CapturedForm(static_cast<int>(c)).Shape;
            EXPECT_TRUE(shape == csInteger64 || shape == csIntegerText) << columns[c];
        }
    }

    // SQLite's own text of each value, by row id.
    std::map<std::int64_t, std::vector<std::string>> stored;
    {
        std::string select = "SELECT ID";
        for (std::size_t c = 1; c < columns.size(); ++c)
            select += ", CASE typeof(" + columns[c] + ") WHEN 'integer' THEN CAST(" + columns[c] + " AS TEXT) WHEN 'null' " +
                      "THEN NULL ELSE '" + columns[c] + " holds ' || typeof(" + columns[c] + ") END";
        auto query = source.Database.CreateQuery(select + " FROM N0", qfForwardOnly);
        for (query->Open(); !query->Eof(); query->Next()) {
            auto& row = stored[std::stoll(VariantToText(query->GetValue(0)))];
            for (std::size_t c = 1; c < columns.size(); ++c) {
                const TVariant value = query->GetValue(static_cast<int>(c));
                row.push_back(IsNull(value) ? std::string("NULL") : VariantToText(value));
            }
        }
    }
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(kRows));

    std::string scripts[2];
    std::vector<std::string> failures[2];
    ReadInOnePieceAndInRanges(source, "N", 1, false, scripts, failures, columns, 4000, false);
    EXPECT_TRUE(scripts[0] == scripts[1]) << "the scripts differ";
    EXPECT_EQ(failures[0], failures[1]);

    TScriptRun run(source.Database, source.Folder);
    AddTable(run.Project, "N0", "dbo.N0", columns);
    run.Engine.Run();
    ASSERT_EQ(run.Engine.ResultState(), irsCompleted) << run.Engine.ResultText();
    std::istringstream lines(run.Script());
    std::size_t rows = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '(')
            continue;
        line = line.substr(1, line.find(')') - 1);
        std::vector<std::string> written;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');)
            written.push_back(field);
        ASSERT_EQ(written.size(), columns.size()) << line;
        const auto it = stored.find(std::stoll(written[0]));
        ASSERT_NE(it, stored.end()) << line;
        EXPECT_EQ(std::vector<std::string>(written.begin() + 1, written.end()), it->second) << line;
        ++rows;
    }
    EXPECT_EQ(rows, static_cast<std::size_t>(kRows));
}

// A STRICT table keeps each INT, INTEGER, TEXT and BLOB column's values in its class: a ranged
// read checks only what its field's kind could still change (an integer past an int, a NUL in a
// text), and gives the script and failures of a one-piece read, which asks every value's class.
TEST(ImportScript, RangedReadOfStrictTablesGivesTheScriptOfAOnePieceRead)
{
    struct TStrictCase {
        const char* Declared;
        const char* Values;
        int Failed;
    };
    const TStrictCase cases[] = {
        {"INTEGER", "CASE x WHEN 250 THEN 3000000000 WHEN 251 THEN -2147483649 WHEN 252 THEN NULL ELSE x * 7 END", 2},
        {"INT", "CASE x WHEN 1 THEN 2147483647 WHEN 2 THEN -2147483648 ELSE -x END", 0},
        {"TEXT", "CASE x WHEN 250 THEN 'a' || char(0) || 'b' WHEN 251 THEN NULL WHEN 252 THEN '' ELSE 'Zoë ' || x END", 0},
        {"BLOB", "CASE x WHEN 1 THEN zeroblob(0) WHEN 2 THEN NULL ELSE randomblob(x % 50) END", 0},
        // ANY is read as text: its BLOBs fail their rows.
        {"ANY", "CASE x % 4 WHEN 0 THEN x WHEN 1 THEN 'w' || x WHEN 2 THEN x * 0.5 ELSE x'00ff' END", 150},
        {"REAL", "CASE x WHEN 250 THEN 1e300 WHEN 251 THEN NULL ELSE x * 0.1 END", 0},
    };
    std::string sql;
    int failed = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string table = "Q" + std::to_string(i);
        sql += "CREATE TABLE " + table + " (ID INTEGER PRIMARY KEY, V " + cases[i].Declared + ") STRICT;\n"
               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600)\n"
               "INSERT INTO " + table + " SELECT x, " + cases[i].Values + " FROM c;\n";
        failed += cases[i].Failed;
    }
    ExpectRangedReadAsOnePiece("strict", sql, "Q", std::size(cases), failed);
}

// A date column whose values all are texts without NUL is read in ranges as it is stored (its texts
// read by the rules of a tagged one); a single number, BLOB or text holding NUL among them has it
// read tagged. Either way the script and the failed rows are those of a one-piece read, which tags
// every value, and SQL Server's row rules take every row written.
TEST(ImportScript, RangedReadOfDateColumnsGivesTheScriptOfAOnePieceRead)
{
    struct TDateCase {
        const char* Declared;
        const char* Values;
        const char* ServerType;
        bool Plain; // every value a text: read as stored in ranges
        int Failed;
    };
    const TDateCase cases[] = {
        {"TIMESTAMP", "CASE x WHEN 3 THEN NULL ELSE datetime(1700000000 + x * 3607, 'unixepoch') END", "datetime2", true, 0},
        {"DATETIME",
         "CASE x % 6 WHEN 0 THEN '2023-11-14T22:13:' || printf('%02d', x % 60) WHEN 1 THEN '2024-02-29 23:59:59.123456789' "
         "WHEN 2 THEN '2023-01-01 10:00Z' WHEN 3 THEN '2023-01-01' WHEN 4 THEN NULL ELSE '2023-12-31 00:00:00.5' END",
         "datetime2", true, 0},
        // Refused texts are named alike, ill-formed UTF-8 (row 255) too.
        {"DATE",
         "CASE x WHEN 250 THEN '2023-02-30' WHEN 251 THEN '2023-1-1' WHEN 252 THEN '' WHEN 253 THEN 'Zoë' "
         "WHEN 254 THEN '2023-01-01 10:00:00' WHEN 255 THEN CAST(x'ff41' AS TEXT) "
         "ELSE date('2000-01-01', '+' || x || ' days') END",
         "date", true, 6},
        {"TIME", "CASE x WHEN 250 THEN '25:00' WHEN 251 THEN '10:11:12.1234567891' "
                 "ELSE printf('%02d:%02d:%02d.%d', x % 24, x % 60, x * 7 % 60, x) END",
         "time", true, 2},
        // One value of another class among the texts: the column is read tagged.
        {"TIMESTAMP", "CASE x WHEN 250 THEN 1700000000 ELSE datetime(1700000000 + x, 'unixepoch') END", "datetime2", false, 1},
        {"DATETIME", "CASE x WHEN 251 THEN 2460000.5 ELSE datetime(1700000000 + x, 'unixepoch') END", "datetime2", false, 1},
        {"TIMESTAMP", "CASE x WHEN 252 THEN CAST('2023-01-01' AS BLOB) ELSE datetime(1700000000 + x, 'unixepoch') END",
         "datetime2", false, 1},
        {"DATE", "CASE x WHEN 253 THEN '2023-01-01' || char(0) || 'junk' ELSE date('2000-01-01', '+' || x || ' days') END",
         "date", false, 1},
    };
    std::string sql;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string table = "D" + std::to_string(i);
        sql += "CREATE TABLE " + table + " (ID INTEGER PRIMARY KEY, V " + cases[i].Declared + ");\n"
               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600)\n"
               "INSERT INTO " + table + " SELECT x, " + cases[i].Values + " FROM c;\n";
    }
    TSqliteSource source("dates", sql);
    ASSERT_TRUE(source.Connect());
    std::string scripts[2];
    std::vector<std::string> failures[2];
    ReadInOnePieceAndInRanges(source, "D", std::size(cases), false, scripts, failures);
    // How the ranged read (the settings the call above left) reads each table's date column.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string table = "D" + std::to_string(i);
        auto query = source.Database.CreateRowQuery("SELECT * FROM " + table, table, {}, "", qfForwardOnly | qfStreamRows);
        query->Open();
        ASSERT_EQ(query->ReadingThreads(), 3) << table;
        // A tagged column is read by the storage class's CASE, or by orvex_tag() standing for it.
        const std::string& select = query->GetSql();
        const bool tagged = select.find("typeof") != std::string::npos || select.find("orvex_tag(") != std::string::npos;
        EXPECT_EQ(!tagged, cases[i].Plain) << table << ": " << select;
    }
    EXPECT_GT(scripts[0].size(), 200000u);
    EXPECT_TRUE(scripts[0] == scripts[1]) << "the scripts differ";
    EXPECT_EQ(failures[0], failures[1]);
    int failed = 0;
    for (const TDateCase& c : cases)
        failed += c.Failed;
    EXPECT_EQ(std::count_if(failures[0].begin(), failures[0].end(),
                            [](const std::string& e) { return e.find("Error:") != std::string::npos; }),
              failed);
    // SQL Server's row rules (the suite's checker) over the ranged read's script.
    std::string tables;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        tables += "CREATE TABLE [dbo].[D" + std::to_string(i) + "] ([ID] bigint NOT NULL PRIMARY KEY, [V] " +
                  cases[i].ServerType + " NULL)\n";
    TScriptChecker checker;
    checker.Load(tables + Utf16BytesText(scripts[1]));
    EXPECT_TRUE(checker.Refused.empty()) << checker.Refused.front();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(checker.Table("D" + std::to_string(i)).Rows.size(), static_cast<std::size_t>(600 - cases[i].Failed)) << "D" << i;
}

// Rows holding values out of their column's kind among plain ones, in one table of every kind of
// column, wherever they fall in a ranged read (the first and last rows, either side of a chunk's or
// a range's end, a run of over a chunk of them): the script and the failed rows are those of a
// one-piece read, which tags every value.
TEST(ImportScript, RowsOutOfTheirColumnsKindsAmongPlainRowsGiveTheScriptOfAOnePieceReadWhereverTheyFallInARangedRead)
{
    // Per column: its declared type, its plain value of row x, and three values out of the plain
    // run (some out of the kind, some NULLs, limits and non-ASCII texts), one chosen by (x + column)
    // % 5 in an odd row (0 to 2; 3 and 4 keep the plain value).
    struct TColumn {
        const char* Name;
        const char* Declared;
        const char* Plain;
        const char* Odd[3];
    };
    const TColumn columns[] = {
        {"I", "INTEGER", "x * 7 - 2000", {"'lots-of-it'", "2.5", "2147483647"}},
        {"S", "SMALLINT", "x % 30000", {"40000", "-32768", "'w'"}},
        {"G", "BIGINT", "x * 1000003", {"1e19", "-9223372036854775808", "9223372036854775807"}},
        {"T", "TEXT", "'Zoë ' || x", {"'a' || char(0) || 'b'", "x'41ff'", "NULL"}},
        {"V", "VARCHAR(20)", "'v' || x", {"x'00ff'", "'rocket 🚀'", "CAST(x'ff41' AS TEXT)"}},
        {"D", "DATETIME", "datetime(1700000000 + x * 61, 'unixepoch')", {"1700000000", "'2023-01-01' || char(0)", "'Zoë'"}},
        {"B", "BLOB", "CAST(printf('%08d', x) AS BLOB)", {"'ab'", "7", "zeroblob(0)"}},
        {"R", "REAL", "x * 0.1", {"'r'", "1e300", "NULL"}},
    };
    const char* odd = "x IN (1, 2, 3, 480, 481, 490, 491, 500, 1023, 1024, 1025, 2047, 2048, 2049, 2050, 4998, 4999, 5000)";
    std::string create = "CREATE TABLE M0 (ID INTEGER PRIMARY KEY", select = "x";
    std::vector<std::string> names{"ID"};
    for (std::size_t c = 0; c < std::size(columns); ++c) {
        const TColumn& column = columns[c];
        create += std::string(", ") + column.Name + " " + column.Declared;
        names.push_back(column.Name);
        std::string value = std::string("CASE WHEN ") + odd + " THEN CASE (x + " + std::to_string(c) + ") % 5 WHEN 0 THEN " +
                            column.Odd[0] + " WHEN 1 THEN " + column.Odd[1] + " WHEN 2 THEN " + column.Odd[2] + " ELSE " +
                            column.Plain + " END ELSE " + column.Plain + " END";
        // Rows 3000 to 4100: a text in the BLOB column, each row named.
        if (std::string(column.Name) == "B")
            value = "CASE WHEN x BETWEEN 3000 AND 4100 THEN 'b' || x ELSE " + value + " END";
        select += ", " + value;
    }
    const std::string sql = create + ");\nWITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5000)\n"
                                     "INSERT INTO M0 SELECT " + select + " FROM c;\n";
    TSqliteSource source("odd-rows", sql);
    ASSERT_TRUE(source.Connect());
    for (bool checkText : {false, true}) {
        std::string scripts[2];
        std::vector<std::string> failures[2];
        // Ranges of about 1 MB of captured rows: each spans several chunks of rows.
        ReadInOnePieceAndInRanges(source, "M", 1, checkText, scripts, failures, names, 1000000);
        EXPECT_GT(scripts[0].size(), 1000000u);
        EXPECT_TRUE(scripts[0] == scripts[1]) << "the scripts differ (text check " << checkText << ")";
        EXPECT_EQ(failures[0], failures[1]);
        const auto failed = std::count_if(failures[0].begin(), failures[0].end(),
                                          [](const std::string& e) { return e.find("Error:") != std::string::npos; });
        EXPECT_GE(failed, 1101 + 10);
        EXPECT_LE(failed, 1101 + 18);
    }
    auto query = source.Database.CreateRowQuery("SELECT * FROM M0", "M0", {}, "", qfForwardOnly | qfStreamRows);
    query->Open();
    EXPECT_EQ(query->ReadingThreads(), 3);
    // The REAL column (texts among its numbers) is read tagged, its numbers by our function.
    EXPECT_NE(query->GetSql().find("orvex_real(\"R\")"), std::string::npos) << query->GetSql();
}

// A table of few row ids is read in ranges when its values come to many bytes (a table of BLOBs),
// judged from a sample of its rows; small tables, tables of rows larger than a range and tables
// of fewer rows than the readers can share stay in one piece. Read either way, the script and the
// rows named as failed are the same, whatever the BLOB column holds besides BLOBs (large BLOBs
// are checked by their storage class, not compared), and SQL Server's row rules take every row.
TEST(ImportScript, TableOfFewLargeRowsIsReadInRangesByItsBytesWithTheScriptOfAOnePieceRead)
{
    struct TLargeCase {
        const char* Declared;
        int Rows;
        const char* Values;
        bool Ranged;
        int Failed;
    };
    const TLargeCase cases[] = {
        {"BLOB", 300,
         "CASE x WHEN 5 THEN 'ab' WHEN 6 THEN 7 WHEN 7 THEN 2.5 WHEN 8 THEN NULL WHEN 9 THEN zeroblob(0) "
         "WHEN 10 THEN 'a' || char(0) WHEN 290 THEN 1e300 ELSE randomblob(1500 + x * 37 % 3000) END",
         true, 5},
        {"BLOB", 300, "CASE WHEN x % 7 = 0 THEN NULL ELSE randomblob(1500 + x * 37 % 3000) END", true, 0},
        {"TEXT", 300,
         "CASE x WHEN 50 THEN x'41ff' WHEN 51 THEN 12 WHEN 52 THEN 2.5 ELSE printf('%.*c', 2000 + x, 'q') || 'Zoë' END",
         true, 1},
        {"BLOB", 300, "randomblob(20)", false, 0},   // 12 KB
        {"BLOB", 40, "randomblob(20000)", false, 0}, // a row larger than a range
        {"BLOB", 10, "randomblob(5000)", false, 0},  // fewer rows than four a reader
    };
    std::string sql;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string table = "L" + std::to_string(i);
        sql += "CREATE TABLE " + table + " (ID INTEGER PRIMARY KEY, V " + cases[i].Declared + ");\n"
               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + std::to_string(cases[i].Rows) +
               ")\nINSERT INTO " + table + " SELECT x, " + cases[i].Values + " FROM c;\n";
    }
    TSqliteSource source("large-rows", sql);
    ASSERT_TRUE(source.Connect());
    std::string scripts[2];
    std::vector<std::string> failures[2];
    for (int readers : {0, 3}) {
        source.Database.RangeReaders = readers;
        source.Database.RangeBytes = 16000;
        source.Database.RangeAheadBytes = 64000;
        source.Database.RangeMinBytes = 64 << 10;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const std::string table = "L" + std::to_string(i);
            auto query = source.Database.CreateRowQuery("SELECT * FROM " + table, table, {}, "", qfForwardOnly | qfStreamRows);
            query->Open();
            EXPECT_EQ(query->ReadingThreads(), readers != 0 && cases[i].Ranged ? readers : 1) << table;
        }
        TScriptRun run(source.Database, source.Folder);
        for (std::size_t i = 0; i < std::size(cases); ++i)
            AddTable(run.Project, "L" + std::to_string(i), "dbo.L" + std::to_string(i), {"ID", "V"});
        run.Engine.Run();
        const int at = readers == 0 ? 0 : 1;
        scripts[at] = ReadFileBytes(run.ScriptFile);
        for (const std::string& event : run.Events.Events)
            if (event.find("Error:") != std::string::npos || event.find("Records") != std::string::npos)
                failures[at].push_back(event);
        if (readers == 0)
            continue;
        // SQL Server's row rules (the suite's checker) over the script: every row written loads.
        std::string tables;
        for (std::size_t i = 0; i < std::size(cases); ++i)
            tables += "CREATE TABLE [dbo].[L" + std::to_string(i) + "] ([ID] bigint NOT NULL PRIMARY KEY, [V] " +
                      (std::string(cases[i].Declared) == "TEXT" ? "nvarchar(max)" : "varbinary(max)") + " NULL)\n";
        TScriptChecker checker;
        checker.Load(tables + run.Script());
        EXPECT_TRUE(checker.Refused.empty()) << checker.Refused.front();
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(checker.Table("L" + std::to_string(i)).Rows.size(), static_cast<std::size_t>(cases[i].Rows - cases[i].Failed))
                << "L" << i;
    }
    EXPECT_GT(scripts[0].size(), 2000000u);
    EXPECT_TRUE(scripts[0] == scripts[1]) << "the scripts differ";
    EXPECT_EQ(failures[0], failures[1]);
    int failed = 0;
    for (const TLargeCase& c : cases)
        failed += c.Failed;
    EXPECT_EQ(std::count_if(failures[0].begin(), failures[0].end(),
                            [](const std::string& e) { return e.find("Error:") != std::string::npos; }),
              failed);
}

TEST(ImportScript, UnselectedTableIsNotCopied)
{
    TSqliteSource source("unselected", std::string(kSmallSql) + "CREATE TABLE U (C INTEGER);\nINSERT INTO U VALUES (7);\n");
    ASSERT_TRUE(source.Connect());
    TScriptRun run(source.Database, source.Folder);
    AddTable(run.Project, "U", "dbo.U", {"C"}).Imported = false;
    AddTable(run.Project, "T", "dbo.T", {"A", "B"});
    run.Engine.Run();
    EXPECT_EQ(run.Engine.ResultState(), irsCompleted) << run.Engine.ResultText();
    EXPECT_EQ(run.Engine.TablesStarted(), 1);
    EXPECT_TRUE(run.Events.Has("P1=1"));
    const std::string script = run.Script();
    EXPECT_THAT(script, Not(HasSubstr("[dbo].[U]")));
    EXPECT_THAT(script, HasSubstr("INSERT INTO [dbo].[T]"));
}

TEST(ImportScript, EmptyTableStillSwitchesIdentityAndProjectWithoutTables)
{
    TSqliteSource source("empty", "CREATE TABLE E (ID INTEGER PRIMARY KEY, N VARCHAR(5));\n");
    ASSERT_TRUE(source.Connect());
    {
        TScriptRun run(source.Database, source.Folder);
        AddTable(run.Project, "E", "dbo.E", {"ID", "N"}).IdentityField = "ID";
        run.Engine.Run();
        EXPECT_EQ(run.Engine.ResultState(), irsCompleted);
        EXPECT_SQL(run.Script(), "-- Load with variable substitution off (sqlcmd -x): texts in this script may hold $(...).\r\n"
                                 "SET XACT_ABORT OFF\r\n"
                                "SET IDENTITY_INSERT [dbo].[E] ON\r\nGO\r\n"
                                "SET IDENTITY_INSERT [dbo].[E] OFF\r\nGO\r\n");
        EXPECT_TRUE(run.Events.Has("P100=0"));
    }
    {
        TScriptRun run(source.Database, source.Folder);
        run.Engine.Run();
        EXPECT_EQ(run.Engine.ResultState(), irsCompleted);
        EXPECT_TRUE(run.Events.Has("P1=0"));
        EXPECT_SQL(run.Script(), "-- Load with variable substitution off (sqlcmd -x): texts in this script may hold $(...).\r\n"
                                 "SET XACT_ABORT OFF\r\n");
    }
}

// A value that cannot be written (a date SQL Server's datetime cannot hold) fails its row only:
// the rest of its block is written, the row is counted failed and named, the run ends with errors.
TEST(ImportScript, UnwritableValueFailsItsRowOnly)
{
    TSqliteSource source("baddate", "CREATE TABLE D (ID INTEGER, W TIMESTAMP);\n"
                                    "INSERT INTO D VALUES (1, '2001-01-01 00:00:00');\n"
                                    "INSERT INTO D VALUES (2, '1700-01-01 00:00:00');\n"
                                    "INSERT INTO D VALUES (3, '2002-01-01 00:00:00');\n"
                                    "INSERT INTO D VALUES (4, '2003-01-01 00:00:00');\n");
    ASSERT_TRUE(source.Connect());
    for (bool commit : {false, true}) {
        TScriptRun run(source.Database, source.Folder);
        run.Project.DataOptions().RecordsInBlock = 2;
        run.Project.DataOptions().CommitBlock = commit;
        AddTable(run.Project, "D", "dbo.D", {"ID", "W"});
        AddTable(run.Project, "T", "dbo.T", {"ID"}).Imported = false;
        run.Engine.Run();
        EXPECT_EQ(run.Engine.ResultState(), irsCompletedWithErrors) << run.Engine.ResultText();
        const std::string script = run.Script();
        EXPECT_THAT(script, HasSubstr("(1,'20010101')"));
        EXPECT_THAT(script, Not(HasSubstr("(2,")));
        EXPECT_THAT(script, HasSubstr("(3,'20020101')"));
        EXPECT_THAT(script, HasSubstr("(4,'20030101')"));
        EXPECT_EQ(run.Events.Last(ipcFailed), 1);
        EXPECT_EQ(run.Events.Last(ipcInserted), 3);
        EXPECT_TRUE(run.Events.Has("L[e] Error: Table D, row #2, column W: "
                                   "Date '1700-01-01' is not supported in SQL Server!"));
        EXPECT_TRUE(run.Events.Has("P15=5"));
        EXPECT_TRUE(run.Events.Has("L[] Records failed: 1"));
    }
}

TEST(ImportScript, ScriptFileThatCannotBeCreatedAbortsTheRun)
{
    TSqliteSource source("nofile", kSmallSql);
    ASSERT_TRUE(source.Connect());
    TScriptRun run(source.Database, source.Folder);
    run.Project.ScriptTarget().FileName = source.Folder + "/missing/folder/out.sql";
    AddTable(run.Project, "T", "dbo.T", {"A", "B"});
    run.Engine.Run();
    EXPECT_EQ(run.Engine.ResultState(), irsAborted);
    EXPECT_THAT(run.Engine.ResultText(), HasSubstr("Import process aborted!"));
    EXPECT_THAT(run.Engine.ResultText(), HasSubstr("missing/folder/out.sql"));
    EXPECT_TRUE(run.Events.Has("P14=4"));
}

// ---- the shop database, converted and copied --------------------------------------------------

namespace {


// What the wizard does before a script run: read the source catalog, convert it, write the
// database script, and map every converted table and column back to its source.
std::unique_ptr<TMsSqlDatabase> ConvertShop(TCoreDatabase& source, TProjectInfo& project)
{
    source.Tables().Refresh();
    for (TCoreTable* table : source.Tables()) {
        table->Fields().Refresh();
        table->Indexes().Refresh();
        table->ForeignKeys().Refresh();
    }
    // The keys are AUTOINCREMENT in the source; the driver reports them and no other column.
    for (TCoreTable* table : source.Tables())
        for (TCoreField* field : table->Fields())
            EXPECT_EQ(field->AutoIncrement, field->Name == "id") << table->Name << "." << field->Name;
    auto dest = MsEngine().NewDestinationDatabase();
    dest->SetName("shop");
    auto convertor = MsEngine().NewConvertor();
    static_cast<TMsDBConvertor&>(*convertor).GetOptions().Owner = "dbo";
    SelectAll(*convertor, source);
    convertor->Convert(source, *dest);
    MsEngine().CreateDatabaseScript(*dest, project.PreparedScript, false, false, false, true, 9);

    TMSTables& tables = dest->MsTables();
    const std::vector<int> order = SortTablesByDependency(tables.Count(), [&](int other, int table) {
        return MsEngine().DependsOn(*tables.GetItem(other), *tables.GetItem(table));
    });
    for (int index : order) {
        TMSTable* table = tables.GetItem(index);
        std::vector<std::string> columns;
        std::string identity;
        for (int f = 0; f < table->Fields().Count(); ++f) {
            TMSField* field = table->Fields().GetItem(f);
            columns.push_back(field->GetName());
            if (MsEngine().IsIdentityField(*field))
                identity = field->GetName();
        }
        AddTable(project, table->GetName(), "dbo." + table->GetName(), columns).IdentityField = identity;
    }
    return dest;
}

void CompareWithGolden(const std::string& script, const std::string& goldenName)
{
    const std::string golden = std::string(ORVEX_SOURCE_DIR) + "/engine/tests/data/" + goldenName;
    if (const char* update = std::getenv("ORVEX_UPDATE_GOLDEN"); update && std::string(update) == "1")
        WriteFileBytes(golden, script);
    EXPECT_SQL(script, ReadFileBytes(golden)) << "golden file " << golden;
}

} // namespace

TEST(ImportScript, ShopDatabaseRowByRow)
{
    TSqliteSource source("shop0", ReadSourceFile("import-shop.sql"));
    ASSERT_TRUE(source.Connect());
    TScriptRun run(source.Database, source.Folder);
    auto dest = ConvertShop(source.Database, run.Project);
    run.Engine.SetDestDatabase(dest.get());
    run.Project.DataOptions().CommentBlocks = true; // no comments with one row per block
    run.Engine.Run();
    ASSERT_EQ(run.Engine.ResultState(), irsCompleted) << run.Engine.ResultText();
    EXPECT_EQ(run.Engine.TablesSucceeded(), 3);
    CompareWithGolden(run.Script(), "import-shop-rows.sql");
}

TEST(ImportScript, ShopDatabaseInBlocksWithCommitsAndComments)
{
    TSqliteSource source("shop3", ReadSourceFile("import-shop.sql"));
    ASSERT_TRUE(source.Connect());
    TScriptRun run(source.Database, source.Folder);
    auto dest = ConvertShop(source.Database, run.Project);
    run.Engine.SetDestDatabase(dest.get());
    TImportDataOptions& options = run.Project.DataOptions();
    options.RecordsInBlock = 3;
    options.CommitBlock = true;
    options.CommitBlockCount = 2;
    options.CommentBlocks = true;
    run.Engine.Run();
    ASSERT_EQ(run.Engine.ResultState(), irsCompleted) << run.Engine.ResultText();
    CompareWithGolden(run.Script(), "import-shop-blocks.sql");
}

// ---- read failures in the middle of a table ------------------------------------------------

namespace {

// A source whose rows fail at a chosen place: a driver error in the middle of a result cannot be
// provoked reliably from SQLite, so this source stands in for a failing driver.
class TFailingRows : public TDataSet {
public:
    TFailingRows(int rows, int failValueAt, int failNextAt) : FRows(rows), FFailValueAt(failValueAt), FFailNextAt(failNextAt)
    {
        FDef.Name = "ID";
        FDef.DataType = ftInteger;
    }
    void SetSql(const std::string& sql) override { FSql = sql; }
    const std::string& GetSql() const override { return FSql; }
    void Open() override { FRow = 1; }
    void Close() override {}
    bool Active() const override { return true; }
    bool Eof() const override { return FRow > FRows; }
    void Next() override
    {
        if (FRow == FFailNextAt)
            throw Exception("fetch failed after row " + std::to_string(FRow));
        ++FRow;
    }
    int FieldCount() const override { return 1; }
    const TFieldDef& GetFieldDef(int) const override { return FDef; }
    TVariant GetValue(int) override
    {
        if (FRow == FFailValueAt)
            throw Exception("value of row " + std::to_string(FRow) + " unreadable");
        return std::int64_t(FRow);
    }

private:
    int FRows, FFailValueAt, FFailNextAt, FRow = 1;
    TFieldDef FDef;
    std::string FSql;
};

class TFailingSource : public TCoreDatabase {
public:
    int FailValueAt = 0, FailNextAt = 0;
    std::string GetName() const override { return "failing"; }
    void SetName(const std::string&) override {}
    int GetServerVersion() const override { return 0; }
    bool GetConnected() const override { return true; }
    bool SupportsIsolationLevel(TTransactionIsolationLevel) const override { return true; }
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection&) const override
    {
        return nullptr;
    }
    void StartTransaction() override {}
    void Commit() override {}
    void Rollback() override {}
    bool InTransaction() const override { return false; }
    TDataSet& OpenQuery(const std::string&, int) override
    {
        FCount = std::make_unique<TFailingRows>(1, 0, 0); // one row: the count 1
        FCount->Open();
        return *FCount;
    }
    TDataSetPtr CreateQuery(const std::string&, int) override
    {
        return std::make_unique<TFailingRows>(700, FailValueAt, FailNextAt);
    }

private:
    std::unique_ptr<TDataSet> FCount;
};

} // namespace

TEST(ImportScript, ReadFailureInTheMiddleOfATable)
{
    const std::string folder = TestFolder("readfailure");
    struct TCase {
        int FailValueAt, FailNextAt;
        const char* Message;
        int LastRowWritten; // blocks of 100: the blocks before the failing row's block
    } cases[] = {{650, 0, "value of row 650 unreadable", 600}, {0, 300, "fetch failed after row 300", 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        TFailingSource source;
        source.FailValueAt = c.FailValueAt;
        source.FailNextAt = c.FailNextAt;
        TScriptRun run(source, folder);
        run.Project.DataOptions().RecordsInBlock = 100;
        AddTable(run.Project, "F", "dbo.F", {"ID"});
        AddTable(run.Project, "G", "dbo.G", {"ID"});
        run.Engine.Run();
        EXPECT_EQ(run.Engine.ResultState(), irsCompletedWithErrors);
        EXPECT_EQ(run.Engine.TablesSucceeded(), 0); // both tables of this source fail the same way
        EXPECT_TRUE(run.Events.Has(std::string("L[pe] Error: ") + c.Message));
        EXPECT_TRUE(run.Events.Has("P15=2"));
        const std::string script = run.Script();
        EXPECT_NE(script.find("INSERT INTO [dbo].[F]([ID]) VALUES\r\n(" + std::to_string(c.LastRowWritten) + ")"),
                  std::string::npos);
        EXPECT_EQ(script.find("INSERT INTO [dbo].[F]([ID]) VALUES\r\n(" + std::to_string(c.LastRowWritten + 1) + ")"),
                  std::string::npos);
        EXPECT_NE(script.find("INSERT INTO [dbo].[G]"), std::string::npos); // the next table ran
    }
}

namespace {

// The engine of a script copy, its rows written straight into the file (as a SQL Server script
// is) or, for the comparison, gathered in the block text first and the block written whole (the
// way a script whose blocks are changed before writing goes). Slow blocks: every block is
// further than two seconds from the one before (the slow-block texts are sent).
class TPathEngine : public TMsImportEngine {
public:
    bool BlockPath = false;
    bool SlowBlocks = false;

protected:
    bool ScriptBlocksUnchanged() const override { return !BlockPath; }
    std::int64_t TickCount() const override
    {
        return SlowBlocks ? (FTicks += 3000) : TMsImportEngine::TickCount();
    }

private:
    mutable std::int64_t FTicks = 0;
};

} // namespace

// Rows converted from the formatting threads' text straight into the script file, each block
// held there until it is written whole, give the script of rows gathered in the block text and
// written block by block, and the same events: blocks of every size (comments foreseen and
// mended where the table ends inside a block), rows that fail, a block all of whose rows fail,
// texts that are not ASCII or not UTF-8, values of several parts (1 MiB of UTF-16 each), a stop
// inside a block and at its first row, and a progress callback that fails before and after a
// block's comment.
TEST(ImportScript, RowsWrittenStraightIntoTheScriptGiveTheScriptOfBlocksWrittenWhole)
{
    std::string sql = "CREATE TABLE P (ID INTEGER PRIMARY KEY, T TEXT, W TIMESTAMP, B BLOB);\n"
                      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 260)\n"
                      "INSERT INTO P SELECT x,\n"
                      "  CASE WHEN x % 11 = 0 THEN NULL WHEN x % 13 = 0 THEN ''\n"
                      "       WHEN x % 7 = 1 THEN 'Zoë Ångström ' || x\n"
                      "       WHEN x % 7 = 2 THEN CAST(X'41C3' AS TEXT) || x || CAST(X'E282' AS TEXT)\n"
                      "       WHEN x % 7 = 3 THEN '😀' || x || '€'\n"
                      "       ELSE 'plain ' || x END,\n"
                      "  CASE WHEN x IN (4, 5, 6, 50) THEN '1700-01-01 00:00:00' ELSE '2001-01-01 00:00:00' END,\n"
                      "  CASE WHEN x BETWEEN 100 AND 102 THEN zeroblob(300000) WHEN x % 5 = 0 THEN X'00FF10' END\n"
                      "FROM c;\n";
    TSqliteSource source("straight-into-script", sql);
    ASSERT_TRUE(source.Connect());
    struct TCase {
        const char* Name;
        int RecordsInBlock;
        bool Comments, Commit;
        int CommitCount;
        std::int64_t StopAt = 0;       // a stop asked at this row
        std::int64_t FailRowAt = 0;    // the progress of this row fails (the table fails)
        std::int64_t FailBlockAt = 0;  // the progress of the block ending at this row fails
        std::int64_t FailSavingAt = 0; // ... its slow-block text, after its comment, fails
    };
    const TCase cases[] = {
        {"row by row", 0, false, false, 0},
        {"one row a block with comments and commits", 1, true, true, 3},
        {"blocks of 3 with comments, commits every 2", 3, true, true, 2},
        {"blocks of 100 with comments", 100, true, false, 0},
        {"one block for the table, with its comment", 1000, true, true, 0},
        {"blocks of 7 without comments", 7, false, true, 0},
        {"a stop inside a block", 100, true, true, 0, 150},
        {"a stop at a block's first row", 100, true, true, 0, 201},
        {"a stop in a block of large values", 1000, true, true, 0, 103},
        {"a row's progress fails", 3, true, true, 2, 0, 8},
        {"a block's progress fails before its comment", 3, true, true, 2, 0, 0, 9},
        {"a block's progress fails, no commits", 3, true, false, 0, 0, 0, 9},
        {"a block's slow text fails after its comment", 3, true, true, 2, 0, 0, 0, 12},
        {"the last block's slow text fails", 100, true, true, 0, 0, 0, 0, 260},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string scripts[2];
        std::vector<std::string> events[2];
        for (const bool blockPath : {false, true}) {
            TMsProjectInfo project;
            project.ScriptMode = true;
            project.ScriptTarget().FileName = source.Folder + (blockPath ? "/block-path.sql" : "/straight.sql");
            project.DataOptions().RecordsInBlock = c.RecordsInBlock;
            project.DataOptions().CommentBlocks = c.Comments;
            project.DataOptions().CommitBlock = c.Commit;
            project.DataOptions().CommitBlockCount = c.CommitCount;
            AddTable(project, "P", "dbo.P", {"ID", "T", "W", "B"});
            TPathEngine engine;
            engine.BlockPath = blockPath;
            engine.SlowBlocks = c.FailSavingAt > 0;
            TEngineRecorder recorder;
            engine.SetSourceDatabase(&source.Database);
            engine.SetProject(&project);
            recorder.Attach(engine, false);
            auto record = engine.OnProgress;
            std::int64_t processed = 0;
            engine.OnProgress = [&](TBaseImportEngine& e, int code, std::int64_t value, const std::string& text) {
                record(e, code, value, text);
                const bool again = code == ipcProcessed && value == processed; // the block's, after its last row's
                if (code == ipcProcessed)
                    processed = value;
                if (code == ipcProcessed && !again && value == c.StopAt)
                    e.RequestAbort();
                if (code == ipcProcessed && !again && value == c.FailRowAt)
                    throw std::runtime_error("progress failed at a row");
                if (again && value == c.FailBlockAt)
                    throw std::runtime_error("progress failed at a block");
                if (code == ipcOperation && text == "Saving data" && processed == c.FailSavingAt)
                    throw std::runtime_error("progress failed after a comment");
            };
            engine.Run();
            EXPECT_NE(engine.ResultState(), irsCompleted) << "rows 4 to 6 and 50 fail";
            scripts[blockPath] = ReadFileBytes(project.ScriptTarget().FileName);
            for (const std::string& event : recorder.Events)
                if (event.find("time") == std::string::npos && event.find("Elapsed") == std::string::npos)
                    events[blockPath].push_back(event);
            if (!blockPath && c.RecordsInBlock == 3) // the scripts' statements are alike: a few suffice
                KeepScriptForGrammarCheck(project.ScriptTarget().FileName);
        }
        EXPECT_GT(scripts[0].size(), 100u);
        EXPECT_TRUE(scripts[0] == scripts[1]) << "the scripts differ";
        EXPECT_EQ(events[0], events[1]);
    }
}

// An engine runs again with the table renamed, or the comment's text translated or its
// translation dropped in between: each block's comment written straight into the script names
// the second run's table in the second run's words, as a fresh engine writing its blocks whole
// does, and as written out here.
TEST(ImportScript, BlockCommentsOfASecondRunNameItsOwnTableInItsOwnWords)
{
    TSqliteSource source("comments-second-run", "CREATE TABLE P (ID INTEGER PRIMARY KEY);\n"
                                                "INSERT INTO P VALUES (1), (2), (3), (4), (5);\n");
    ASSERT_TRUE(source.Connect());
    struct TLanguageGuard {
        ~TLanguageGuard() { ClearLanguageTable(); }
    } guard;
    struct TRun {
        std::string Dest;
        const char* Translation; // the comment's text in the language table; null: none
    };
    struct TCase {
        const char* Name;
        TRun First, Second;
        std::vector<std::string> Comments; // the second run's, in the script's order
    };
    const char* const french = "Donn\xC3\xA9" "es de '%s' (lignes %d \xC3\xA0 %d)";
    const TCase cases[] = {
        {"another table's name",
         {"dbo.P", nullptr},
         {"dbo.Q*/x", nullptr},
         {"/* Data for table 'dbo.Q* /x' (records from 1 to 2) */", "/* Data for table 'dbo.Q* /x' (records from 3 to 4) */",
          "/* Data for table 'dbo.Q* /x' (records from 5 to 5) */"}},
        {"a translation set between the runs",
         {"dbo.P", nullptr},
         {"dbo.P", french},
         {"/* Donn\xC3\xA9" "es de 'dbo.P' (lignes 1 \xC3\xA0 2) */", "/* Donn\xC3\xA9" "es de 'dbo.P' (lignes 3 \xC3\xA0 4) */",
          "/* Donn\xC3\xA9" "es de 'dbo.P' (lignes 5 \xC3\xA0 5) */"}},
        {"a translation dropped between the runs",
         {"dbo.R", french},
         {"dbo.P", nullptr},
         {"/* Data for table 'dbo.P' (records from 1 to 2) */", "/* Data for table 'dbo.P' (records from 3 to 4) */",
          "/* Data for table 'dbo.P' (records from 5 to 5) */"}},
    };
    auto prepare = [&](TMsProjectInfo& project, const TRun& run, const std::string& file) {
        ClearLanguageTable();
        if (run.Translation)
            SetLanguageText("sDataBlockComment", run.Translation);
        project.ScriptMode = true;
        project.ScriptTarget().FileName = source.Folder + "/" + file;
        project.DataOptions().RecordsInBlock = 2;
        project.DataOptions().CommentBlocks = true;
        if (project.ImportTableList().Count() == 0)
            AddTable(project, "P", run.Dest, {"ID"});
        else
            project.ImportTableList().GetItem(0).DestTable = run.Dest; // the same table, renamed
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMsProjectInfo project;
        TPathEngine engine;
        engine.SetSourceDatabase(&source.Database);
        engine.SetProject(&project);
        prepare(project, c.First, "first.sql");
        engine.Run();
        ASSERT_EQ(engine.ResultState(), irsCompleted) << engine.ResultText();
        prepare(project, c.Second, "second.sql");
        engine.Run();
        ASSERT_EQ(engine.ResultState(), irsCompleted) << engine.ResultText();
        const std::string second = Utf16FileText(project.ScriptTarget().FileName);

        TMsProjectInfo wholeProject;
        TPathEngine whole;
        whole.BlockPath = true;
        whole.SetSourceDatabase(&source.Database);
        whole.SetProject(&wholeProject);
        prepare(wholeProject, c.Second, "whole.sql");
        whole.Run();
        ASSERT_EQ(whole.ResultState(), irsCompleted) << whole.ResultText();
        EXPECT_EQ(second, Utf16FileText(wholeProject.ScriptTarget().FileName));

        std::vector<std::string> comments;
        for (std::size_t at = second.find("/* "); at != std::string::npos; at = second.find("/* ", at + 1))
            comments.push_back(second.substr(at, second.find(" */", at) + 3 - at));
        EXPECT_EQ(comments, c.Comments);
        // SQL Server's reading of the script (the suite's checker): no comment ends early or
        // swallows a row, every row loads.
        const std::string destName = std::string(c.Second.Dest).substr(4);
        TScriptChecker checker;
        checker.Load("CREATE TABLE [dbo].[" + destName + "] ([ID] bigint NOT NULL PRIMARY KEY)\n" + second);
        EXPECT_TRUE(checker.Refused.empty()) << checker.Refused.front();
        EXPECT_EQ(checker.Table(destName).Rows.size(), 5u);
    }
}

namespace {

// A formatter that ends a block at the rows whose first column is listed.
class TBreakingFormatter : public TMsInsertFormatter {
public:
    explicit TBreakingFormatter(std::set<std::int64_t> breaks) : FBreaks(std::move(breaks)) {}
    bool BreaksBlocks() const override { return true; }
    bool IsBlockBreak(TDataSet& dataset, std::string& breakText) override
    {
        const TVariant value = dataset.GetValue(0);
        const std::int64_t* id = std::get_if<std::int64_t>(&value);
        breakText = "listed";
        return id && FBreaks.count(*id) > 0;
    }

private:
    std::set<std::int64_t> FBreaks;
};

class TBreakingEngine : public TPathEngine {
public:
    std::set<std::int64_t> Breaks;

protected:
    std::unique_ptr<TBaseInsertFormatter> CreateFormatter() override
    {
        auto formatter = std::make_unique<TBreakingFormatter>(Breaks);
        formatter->CheckDates = true;
        return formatter;
    }
};

} // namespace

// A formatter that breaks blocks ends each block at its listed rows as well as at the multiples
// of the block's size: the script's block comments (foreseen at the multiple, mended at the
// break) give the ranges counted out here, on the path straight into the script and on the path
// of blocks written whole alike.
TEST(ImportScript, FormatterThatBreaksBlocksEndsThemAtItsRows)
{
    TSqliteSource source("breaking-formatter", "CREATE TABLE P (ID INTEGER PRIMARY KEY);\n"
                                               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 12)\n"
                                               "INSERT INTO P SELECT x FROM c;\n");
    ASSERT_TRUE(source.Connect());
    struct TCase {
        int RecordsInBlock;
        std::set<std::int64_t> Breaks;
        std::vector<std::pair<int, int>> Blocks;
    };
    const TCase cases[] = {
        {5, {3, 4, 9}, {{1, 3}, {4, 4}, {5, 5}, {6, 9}, {10, 10}, {11, 12}}},
        {3, {12}, {{1, 3}, {4, 6}, {7, 9}, {10, 12}}},
        {100, {1, 2, 11}, {{1, 1}, {2, 2}, {3, 11}, {12, 12}}},
        {2, {1, 3, 5, 7, 9, 11}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}, {12, 12}}},
        {4, {}, {{1, 4}, {5, 8}, {9, 12}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.RecordsInBlock);
        std::vector<std::string> expected;
        for (const auto& [first, last] : c.Blocks)
            expected.push_back("/* Data for table 'dbo.P' (records from " + std::to_string(first) + " to " +
                               std::to_string(last) + ") */");
        for (const bool blockPath : {false, true}) {
            SCOPED_TRACE(blockPath ? "blocks written whole" : "straight into the script");
            TMsProjectInfo project;
            project.ScriptMode = true;
            project.ScriptTarget().FileName = source.Folder + "/breaks.sql";
            project.DataOptions().RecordsInBlock = c.RecordsInBlock;
            project.DataOptions().CommentBlocks = true;
            AddTable(project, "P", "dbo.P", {"ID"});
            TBreakingEngine engine;
            engine.BlockPath = blockPath;
            engine.Breaks = c.Breaks;
            engine.SetSourceDatabase(&source.Database);
            engine.SetProject(&project);
            engine.Run();
            ASSERT_EQ(engine.ResultState(), irsCompleted) << engine.ResultText();
            const std::string script = Utf16FileText(project.ScriptTarget().FileName);
            std::vector<std::string> comments;
            for (std::size_t at = script.find("/* "); at != std::string::npos; at = script.find("/* ", at + 1))
                comments.push_back(script.substr(at, script.find(" */", at) + 3 - at));
            EXPECT_EQ(comments, expected);
        }
    }
}

// A copy's row batches go from one table's read to the next table's (and to the next run's on
// the same thread): tables of short values, NULLs and fewer columns read after a table of long
// texts and binary values, in one piece and in ranges, are written with each value as SQLite's
// own functions write its literal, every row once and in order.
TEST(ImportScript, TablesReadAfterATableOfLongValuesAreWrittenAsSqliteHoldsThem)
{
    // Quoted text, hex digits or plain text of a column, as the script writes it.
    const auto text = [](const std::string& c) {
        return "CASE WHEN " + c + " IS NULL THEN 'NULL' ELSE 'N''' || replace(" + c + ", '''', '''''') || '''' END";
    };
    const auto hex = [](const std::string& c) { return "CASE WHEN " + c + " IS NULL THEN 'NULL' ELSE '0x' || hex(" + c + ") END"; };
    const auto plain = [](const std::string& c) { return "coalesce(CAST(" + c + " AS TEXT), 'NULL')"; };
    struct TTable {
        const char* Name;
        const char* Create;
        const char* Values; // of x, the row's number
        int Rows;
        std::vector<std::string> Literals; // by column but the first, SQL of its literal
    };
    const TTable tables[] = {
        {"L0", "ID INTEGER PRIMARY KEY, A TEXT, B TEXT, C BLOB, D INTEGER, E TEXT, F TEXT, G TEXT",
         "printf('%.*c', 900 + x % 700, 'a') || 'Zo\xC3\xAB''s ' || x, printf('%.*c', 2000 - x % 900, '''') || x, "
         "randomblob(300 + x % 200), x * 1000003, printf('%.*c', 1500, 'e') || x, printf('%.*c', 700 + x, 'f'), "
         "'g ' || printf('%.*c', 1200, 'g')",
         1200, {text("A"), text("B"), hex("C"), plain("D"), text("E"), text("F"), text("G")}},
        {"N0", "ID INTEGER PRIMARY KEY, V TEXT, W INTEGER",
         "CASE x % 4 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN 'b''' ELSE CAST(x AS TEXT) END, "
         "CASE x % 3 WHEN 0 THEN NULL ELSE x * 7 END",
         700, {text("V"), plain("W")}},
        {"N1", "ID INTEGER PRIMARY KEY, V BLOB", "CASE x % 3 WHEN 0 THEN NULL ELSE randomblob(1 + x % 4) END", 300,
         {hex("V")}},
        {"N2", "ID INTEGER PRIMARY KEY", "", 150, {}},
    };
    std::string sql;
    for (const TTable& table : tables) {
        sql += std::string("CREATE TABLE ") + table.Name + " (" + table.Create + ");\n";
        sql += "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + std::to_string(table.Rows) + ")\n";
        sql += std::string("INSERT INTO ") + table.Name + " SELECT NULL" + (*table.Values ? ", " : "") + table.Values +
               " FROM c;\n";
    }
    TSqliteSource source("tables-after-long-values", sql);
    ASSERT_TRUE(source.Connect());

    // Each row's text as SQLite writes it, table after table.
    std::vector<std::string> expected;
    for (const TTable& table : tables) {
        std::string row = "'(' || ID";
        for (const std::string& literal : table.Literals)
            row += " || ',' || " + literal;
        auto query = source.Database.CreateQuery("SELECT " + row + " || ')' FROM " + table.Name + " ORDER BY ID", qfForwardOnly);
        for (query->Open(); !query->Eof(); query->Next())
            expected.push_back(VariantToText(query->GetValue(0)));
    }
    ASSERT_EQ(expected.size(), 2350u);

    for (int readers : {0, 3, 0}) {
        SCOPED_TRACE(readers);
        source.UseRangeReaders(readers, 4000);
        TScriptRun run(source.Database, source.Folder);
        run.Project.DataOptions().RecordsInBlock = 100;
        std::vector<std::string> written;
        for (const TTable& table : tables) {
            std::vector<std::string> columns{"ID"};
            for (const char* c = table.Create; (c = std::strstr(c, ", ")) != nullptr; c += 2)
                columns.emplace_back(c + 2, std::strcspn(c + 2, " "));
            AddTable(run.Project, table.Name, std::string("dbo.") + table.Name, columns);
        }
        run.Engine.Run();
        ASSERT_EQ(run.Engine.ResultState(), irsCompleted) << run.Engine.ResultText();
        std::istringstream lines(run.Script());
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty() && line.back() == ',')
                line.pop_back();
            if (!line.empty() && line[0] == '(')
                written.push_back(line);
        }
        ASSERT_EQ(written.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(written[i], expected[i]) << "row " << i;
        // SQL Server's reading of the script (the suite's checker): every row of every table loads.
        std::string create;
        for (const TTable& table : tables) {
            std::string columns = table.Create;
            for (const auto& [from, to] : {std::pair<std::string, std::string>{"INTEGER PRIMARY KEY", "bigint NOT NULL PRIMARY KEY"},
                                           {" TEXT", " nvarchar(max)"}, {" BLOB", " varbinary(max)"}, {" INTEGER", " bigint"}})
                for (std::size_t at = 0; (at = columns.find(from, at)) != std::string::npos; at += to.size())
                    columns.replace(at, from.size(), to);
            create += std::string("CREATE TABLE [dbo].[") + table.Name + "] (" + columns + ")\n";
        }
        TScriptChecker checker;
        checker.Load(create + run.Script());
        EXPECT_TRUE(checker.Refused.empty()) << checker.Refused.front();
        for (const TTable& table : tables)
            EXPECT_EQ(checker.Table(table.Name).Rows.size(), static_cast<std::size_t>(table.Rows)) << table.Name;
    }
}

// Rows written from their converted values (values out of their column's kind among them) after
// a table of more and longer columns: the same rows and failures as the table copied alone on a
// thread of its own, which starts with no batches kept.
TEST(ImportScript, ConvertedRowsReadAfterAWiderTableAreWrittenAsByAFreshRead)
{
    TSqliteSource source("converted-after-wide",
                         "CREATE TABLE L0 (ID INTEGER PRIMARY KEY, A TEXT, B TEXT, C INTEGER, D TEXT, E TEXT);\n"
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 900)\n"
                         "INSERT INTO L0 SELECT NULL, printf('%.*c', 900 + x, 'a'), printf('%.*c', 300, 'b') || x, x, "
                         "printf('%.*c', 2000, 'd'), 'e' || x FROM c;\n"
                         "CREATE TABLE M0 (ID INTEGER PRIMARY KEY, I INTEGER, T TEXT);\n"
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600)\n"
                         "INSERT INTO M0 SELECT NULL, CASE x % 7 WHEN 0 THEN 'lots-of-it' WHEN 1 THEN 2.5 WHEN 2 THEN NULL "
                         "ELSE x END, CASE x % 3 WHEN 0 THEN NULL ELSE 'Zo\xC3\xAB''s ' || x END FROM c;\n");
    ASSERT_TRUE(source.Connect());
    // The rows of M0 in the script, and the rows failed.
    const auto copy = [&](bool afterWide, std::vector<std::string>& rows, std::vector<std::string>& failed) {
        TScriptRun run(source.Database, source.Folder);
        run.Project.DataOptions().RecordsInBlock = 50;
        if (afterWide)
            AddTable(run.Project, "L0", "dbo.L0", {"ID", "A", "B", "C", "D", "E"});
        AddTable(run.Project, "M0", "dbo.M0", {"ID", "I", "T"});
        run.Engine.Run();
        std::istringstream lines(run.Script());
        bool inM0 = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("INSERT INTO", 0) == 0)
                inM0 = line.find("[M0]") != std::string::npos;
            else if (inM0 && !line.empty() && line[0] == '(')
                rows.push_back(line);
        }
        for (const std::string& event : run.Events.Events)
            if (event.find("Error:") != std::string::npos && event.find("M0") != std::string::npos)
                failed.push_back(event);
    };
    std::vector<std::string> freshRows, freshFailed;
    std::thread([&] { copy(false, freshRows, freshFailed); }).join();
    EXPECT_GT(freshRows.size(), 300u);
    EXPECT_FALSE(freshFailed.empty());
    for (int readers : {0, 3}) {
        SCOPED_TRACE(readers);
        source.UseRangeReaders(readers, 4000);
        std::vector<std::string> rows, failed;
        copy(true, rows, failed);
        EXPECT_TRUE(rows == freshRows) << rows.size() << " rows against " << freshRows.size();
        EXPECT_EQ(failed, freshFailed);
    }
}
