// The columns a SQLite table read in ranges reads as stored, chosen from the storage classes the
// catalog's pass over the table kept, are those its check of plain columns chooses by a pass of
// its own (the rule), through the real driver on a database file, and every value read so is the
// one the read in one piece gives, which reads every column tagged; and the kept classes are not
// used once the database may have changed since they were measured.
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/SqliteHeldKinds.h"
#include "metadata/odbc/SqliteRows.h"
#include "metadata/odbc/tests/once/SqliteDeclaredTypes.h"
#include "metadata/odbc/tests/once/SqliteStatementWatch.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

using namespace orvex;

namespace {

const bool kSqliteHeldKindsEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

constexpr int kRows = 150;      // above the ranges' least row ids set below
constexpr int kCaseRow = 75;    // the row holding the case's value

// A user data source of this process on a file of its own (the ranges' readers are other
// connections, which a temporary table is hidden from).
void ConnectToFile(TODBCDatabase& db)
{
    SqliteOwnFunctions();
    const std::string folder = std::filesystem::path(orvex::testing::UserOdbcIni()).parent_path().string();
    std::filesystem::remove(folder + "/held_kinds.db");
    std::ofstream(orvex::testing::UserOdbcIni())
        << "[OrvexHeldKindsSQLite]\nDriver=" << orvex::testing::kSqliteDriver << "\nDatabase=" << folder
        << "/held_kinds.db\n";
    db.SetName("OrvexHeldKindsSQLite");
    ASSERT_TRUE(db.Connect());
    db.RangeReaders = 3;
    db.RangeMinRowids = 100;
    db.RangeBytes = 4000;
    db.RangeAheadBytes = 16000;
    db.SqliteHeldKindsOfLongValues = true; // the cases hold long texts' and BLOBs' columns
}

using TDeclared = orvex::testing::TSqliteDeclared;
const std::vector<TDeclared>& kDeclared = orvex::testing::kSqliteDeclared;

// Each storage class at the limits each kind checks: integers at every width's ends, reals
// whole and not (a whole one SQLite keeps as an integer in a column of integer affinity, but
// -2^63), texts empty, non-ASCII, numeric, a date's, NUL at each place in them, BLOBs.
const std::vector<const char*> kValues{
    "NULL", "0", "-1", "127", "128", "255", "256", "-129", "32767", "32768", "-32768", "-32769", "2147483647",
    "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296", "9223372036854775807",
    "-9223372036854775808", "0.5", "2.0", "-2.5", "1e20", "-9223372036854775808.0", "''", "'a'", "'Zoë 🚀'", "'12'",
    "'2.5'", "'2020-02-29'", "char(0)", "char(0) || 'a'", "'a' || char(0) || 'b'", "'a' || char(0)",
    "x''", "x'00'", "x'41'", "zeroblob(3)",
};

std::string ColumnName(std::size_t i) { return "c" + std::to_string(i); }

// The table with every declared type, its rows of ordinary values but one row holding value in
// every column (where a STRICT table takes it), refreshed in the catalog (its pass measures it).
void MakeTable(TODBCDatabase& db, const std::string& table, const std::vector<TDeclared>& declared, const char* value,
               bool strict)
{
    db.OpenQuery("DROP TABLE IF EXISTS " + table, qfExecute);
    std::string create = "CREATE TABLE " + table + " (k INTEGER PRIMARY KEY";
    std::string fillers;
    for (std::size_t i = 0; i < declared.size(); ++i) {
        create += ", " + ColumnName(i) + " " + declared[i].Type;
        fillers += std::string(", ") + declared[i].Filler;
    }
    db.OpenQuery(create + (strict ? ") STRICT" : ")"), qfExecute);
    db.OpenQuery("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(kRows) +
                     ") INSERT INTO " + table + " SELECT x" + fillers + " FROM n",
                 qfExecute);
    for (std::size_t i = 0; i < declared.size(); ++i) {
        try {
            db.OpenQuery("UPDATE " + table + " SET " + ColumnName(i) + " = " + value + " WHERE k = " +
                             std::to_string(kCaseRow),
                         qfExecute);
        } catch (const std::exception&) {
            // A STRICT column refuses a value of another class.
        }
    }
    db.Tables().RefreshNames();
    TCoreTable* found = dynamic_cast<TCoreTable*>(db.Tables().FindByName(table, ""));
    ASSERT_NE(found, nullptr) << table;
    found->Fields().Refresh();
}

// The ranged read's choice, by the kept classes or by the check's own pass.
TSqlitePlainChoice Choice(TODBCDatabase& db, const std::string& table, bool byHeldKinds)
{
    db.SqliteRangesByHeldKinds = byHeldKinds;
    TDataSetPtr rows = db.CreateRowQuery("", table, {}, "", qfForwardOnly | qfStreamRows);
    rows->Open();
    EXPECT_EQ(rows->ReadingThreads(), 3) << table;
    const std::optional<TSqlitePlainChoice> choice = SqlitePlainChoiceOf(*rows);
    rows->Close();
    db.SqliteRangesByHeldKinds = true;
    return choice.value_or(TSqlitePlainChoice{});
}

// Every value of the table as read (or refused), in ranges by the kept classes or in one piece,
// where every column is read tagged: the reading nothing is taken on trust by. readers: the
// threads the read must take (a table below the ranges' least row ids takes one however read).
std::vector<std::string> Values(TODBCDatabase& db, const std::string& table, bool ranged, int readers = 3)
{
    const int rangeReaders = db.RangeReaders;
    db.RangeReaders = ranged ? rangeReaders : 0;
    TDataSetPtr rows = db.CreateRowQuery("", table, {}, "", qfForwardOnly | qfStreamRows);
    rows->Open();
    db.RangeReaders = rangeReaders;
    EXPECT_EQ(rows->ReadingThreads(), ranged ? readers : 1) << table;
    std::vector<std::string> values;
    for (; !rows->Eof(); rows->Next()) {
        for (int i = 0; i < rows->FieldCount(); ++i) {
            TVariant value;
            try {
                rows->ReadValue(i, value);
                values.push_back(std::to_string(value.index()) + ":" + VariantToText(value));
            } catch (const EFieldValueError& error) {
                values.push_back(std::string("refused: ") + error.what());
            }
        }
    }
    rows->Close();
    return values;
}

std::string Shown(const std::vector<bool>& plain)
{
    std::string shown;
    for (bool p : plain)
        shown += p ? 'p' : 't';
    return shown;
}

TEST(SqliteHeldKinds, PlainColumnsByTheKeptClassesAreThoseTheCheckChooses)
{
    ASSERT_TRUE(kSqliteHeldKindsEnvironmentSet);
    TODBCDatabase db;
    ASSERT_NO_FATAL_FAILURE(ConnectToFile(db));
    const std::vector<TDeclared> strictDeclared{
        {"INT", "x % 100"}, {"INTEGER", "x"}, {"TEXT", "'v' || x"}, {"BLOB", "x'0102'"}, {"ANY", "'v' || x"}};
    int compared = 0, tagged = 0;
    for (const bool strict : {false, true}) {
        const std::vector<TDeclared>& declared = strict ? strictDeclared : kDeclared;
        for (std::size_t v = 0; v < kValues.size(); ++v) {
            const std::string table = (strict ? "held_strict_" : "held_") + std::to_string(v);
            const std::string shown = table + " holding " + kValues[v];
            ASSERT_NO_FATAL_FAILURE(MakeTable(db, table, declared, kValues[v], strict));
            const TSqlitePlainChoice kept = Choice(db, table, true);
            const TSqlitePlainChoice checked = Choice(db, table, false);
            EXPECT_TRUE(kept.ByHeldKinds) << shown;
            EXPECT_FALSE(checked.ByHeldKinds) << shown;
            ASSERT_EQ(kept.Plain.size(), declared.size() + 1) << shown;
            EXPECT_EQ(Shown(kept.Plain), Shown(checked.Plain)) << shown;
            EXPECT_EQ(kept.KnownRows, checked.KnownRows) << shown;
            EXPECT_EQ(kept.KnownRows, kRows) << shown;
            EXPECT_EQ(Values(db, table, true), Values(db, table, false)) << shown;
            tagged += static_cast<int>(std::count(checked.Plain.begin(), checked.Plain.end(), false));
            ++compared;
            db.OpenQuery("DROP TABLE " + table, qfExecute);
        }
    }
    EXPECT_EQ(compared, static_cast<int>(2 * kValues.size()));
    EXPECT_GT(tagged, compared); // the cases do take columns off the plain read
}

// By default the pass leaves columns that may hold long texts or BLOBs (unsized texts, BLOBs) to
// the readers' own check where rows sampled over the table hold a value past its page: such a
// table is checked by its readers; one whose such columns hold short values, or a long one the
// sample passes by, and one without such columns, are read by the kept classes. The columns read
// plain and every value are the same either way.
TEST(SqliteHeldKinds, TablesWithColumnsOfLongValuesAreCheckedByTheirReaders)
{
    ASSERT_TRUE(kSqliteHeldKindsEnvironmentSet);
    TODBCDatabase db;
    ASSERT_NO_FATAL_FAILURE(ConnectToFile(db));
    db.SqliteHeldKindsOfLongValues = false;
    struct TCase {
        TDeclared Declared;
        bool ByHeldKinds;
    };
    const std::vector<TCase> cases{
        {{"BIGINT", "x"}, true},
        {{"VARCHAR(8)", "'v' || x"}, true},
        {{"NVARCHAR(300)", "'é' || x"}, true},
        {{"TEXT", "'v' || x"}, true},
        {{"CLOB", "'v' || x"}, true},
        {{"BLOB", "x'0102'"}, true},
        {{"TEXT", "printf('%.1024c', 'v')"}, true}, // at the sample's bound
        {{"TEXT", "printf('%.2000c', 'v') || x"}, false},
        {{"CLOB", "CASE WHEN x % 2 THEN printf('%.1100c', 'é') END"}, false},
        {{"BLOB", "zeroblob(1025)"}, false},
        {{"TEXT", "CASE WHEN x = 78 THEN printf('%.5000c', 'v') ELSE 'v' || x END"}, true}, // no sampled row
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Declared.Type);
        for (const char* value : {"'a' || char(0) || 'b'", "x'00'", "2.5"}) {
            SCOPED_TRACE(value);
            ASSERT_NO_FATAL_FAILURE(MakeTable(db, "held_long", {{"INTEGER", "x"}, c.Declared}, value, false));
            const TSqlitePlainChoice chosen = Choice(db, "held_long", true);
            const TSqlitePlainChoice checked = Choice(db, "held_long", false);
            EXPECT_EQ(chosen.ByHeldKinds, c.ByHeldKinds);
            EXPECT_EQ(Shown(chosen.Plain), Shown(checked.Plain));
            EXPECT_EQ(Values(db, "held_long", true), Values(db, "held_long", false));
        }
    }
}

// After the pass, a row written by another connection, a row written by the catalog's own
// connection, a column added: the kept classes no longer answer, and the check finds the value
// out of its kind.
TEST(SqliteHeldKinds, KeptClassesAreNotUsedOnceTheDatabaseChanged)
{
    ASSERT_TRUE(kSqliteHeldKindsEnvironmentSet);
    TODBCDatabase db;
    ASSERT_NO_FATAL_FAILURE(ConnectToFile(db));
    TODBCDatabase other;
    other.SetName(db.GetName());
    ASSERT_TRUE(other.Connect());
    struct TChange {
        const char* Name;
        std::function<void()> Make;
    };
    const std::vector<TDeclared> declared{{"INTEGER", "x"}, {"TEXT", "'v' || x"}};
    const std::vector<TChange> changes{
        {"another connection's row", [&] { other.OpenQuery("UPDATE held_changed SET c0 = 'word' WHERE k = 3", qfExecute); }},
        {"the catalog connection's row", [&] { db.OpenQuery("UPDATE held_changed SET c1 = x'00' WHERE k = 4", qfExecute); }},
        {"another connection's column",
         [&] {
             other.OpenQuery("ALTER TABLE held_changed ADD COLUMN c9 TEXT", qfExecute);
             other.OpenQuery("UPDATE held_changed SET c9 = x'01', c0 = 2.5 WHERE k = 5", qfExecute);
         }},
    };
    for (const TChange& change : changes) {
        ASSERT_NO_FATAL_FAILURE(MakeTable(db, "held_changed", declared, "NULL", false));
        // Unchanged: the kept classes answer, every column plain.
        const TSqlitePlainChoice before = Choice(db, "held_changed", true);
        EXPECT_TRUE(before.ByHeldKinds) << change.Name;
        EXPECT_EQ(Shown(before.Plain), "ppp") << change.Name;
        change.Make();
        // The driver describes a table by the columns its connection knew before another
        // connection's schema change until a statement there reads the schema again.
        db.OpenQuery("SELECT * FROM held_changed WHERE 0", 0).Close();
        const TSqlitePlainChoice after = Choice(db, "held_changed", true);
        const TSqlitePlainChoice checked = Choice(db, "held_changed", false);
        EXPECT_FALSE(after.ByHeldKinds) << change.Name;
        EXPECT_EQ(Shown(after.Plain), Shown(checked.Plain)) << change.Name;
        EXPECT_NE(Shown(after.Plain), "ppp") << change.Name;
        // Nor later: they are gone until the pass measures the table again.
        EXPECT_FALSE(Choice(db, "held_changed", true).ByHeldKinds) << change.Name;
    }
}

// A table of a few row ids is looked at (counted), then read in one piece with its columns as
// stored under a check that gives no row where one holds a value out of its kind. Changed by
// another connection between the look and the read (SQLite's trace hook, as the read starts):
// each value case put into a row of every declared type or taken out of it, the table emptied,
// filled after a look found it empty, or grown. The read gives what the read with every column
// tagged gives of the table as it is then, value for value and refusal for refusal.
TEST(SqliteHeldKinds, SmallTableChangedBetweenItsLookAndItsReadReadsAsItsTaggedRead)
{
    ASSERT_TRUE(kSqliteHeldKindsEnvironmentSet);
    orvex::testing::WatchSqliteStatements();
    TODBCDatabase db;
    ASSERT_NO_FATAL_FAILURE(ConnectToFile(db));
    const std::string path =
        (std::filesystem::path(orvex::testing::UserOdbcIni()).parent_path() / "held_kinds.db").string();
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    constexpr int kSmallRows = 40; // below the ranges' least row ids: looked at, read in one piece
    constexpr int kRow = 20;
    std::string fillers, columns;
    for (std::size_t i = 0; i < kDeclared.size(); ++i) {
        fillers += std::string(", ") + kDeclared[i].Filler;
        columns += ", " + ColumnName(i);
    }
    std::string every; // every column of row x set to the case's value
    const auto setAll = [&](const std::string& value) {
        std::string set;
        for (std::size_t i = 0; i < kDeclared.size(); ++i)
            set += (set.empty() ? "" : ", ") + ColumnName(i) + " = " + value;
        return set;
    };
    const auto rows = [&](const std::string& table, int from, int to) {
        return "WITH RECURSIVE n(x) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT x + 1 FROM n WHERE x < " +
               std::to_string(to) + ") INSERT INTO " + table + " (k" + columns + ") SELECT x" + fillers + " FROM n";
    };
    struct TChange {
        const char* Name;
        bool StartsEmpty;
        bool StartsWithValue; // row kRow holds the case's value at the look
        std::function<std::string(const std::string& table, const std::string& value)> Sql;
    };
    const std::string row = std::to_string(kRow);
    const std::vector<TChange> changes{
        {"nothing", false, true, [](const std::string&, const std::string&) { return std::string(); }},
        {"value put in", false, false,
         [&](const std::string& t, const std::string& v) { return "UPDATE " + t + " SET " + setAll(v) + " WHERE k = " + row; }},
        {"value taken out", false, true,
         [&](const std::string& t, const std::string&) {
             return "DELETE FROM " + t + " WHERE k = " + row + "; " + rows(t, kRow, kRow);
         }},
        {"emptied", false, true, [](const std::string& t, const std::string&) { return "DELETE FROM " + t; }},
        {"filled after an empty look", true, false,
         [&](const std::string& t, const std::string& v) {
             return rows(t, 1, kSmallRows) + "; UPDATE " + t + " SET " + setAll(v) + " WHERE k = " + row;
         }},
        {"grown", false, false,
         [&](const std::string& t, const std::string& v) {
             return rows(t, kSmallRows + 1, kSmallRows + 20) + "; UPDATE " + t + " SET " + setAll(v) + " WHERE k = " +
                    std::to_string(kSmallRows + 5);
         }},
    };
    // The change runs once, as the first statement after the look that reads the table starts
    // (before it takes its snapshot).
    std::string watched, change;
    bool looked = false, changed = false;
    int failedChanges = 0;
    {
        std::lock_guard lock(orvex::testing::SqliteStatementWatch().Lock);
        orvex::testing::SqliteStatementWatch().OnStart = [&](const std::string& sql) {
            if (changed || watched.empty() || sql.find(watched) == std::string::npos)
                return;
            if (sql.find("min(rowid)") != std::string::npos) {
                looked = true;
                return;
            }
            if (!looked)
                return;
            changed = true;
            if (!change.empty() && sqlite3_exec(writer, change.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                ++failedChanges;
                ADD_FAILURE() << change << ": " << sqlite3_errmsg(writer);
            }
        };
    }
    orvex::testing::SqliteStatementWatch().Clear();
    int compared = 0, refusedRows = 0;
    for (std::size_t v = 0; v < kValues.size(); ++v) {
        for (const TChange& c : changes) {
            const std::string table = "small_" + std::to_string(v);
            const std::string shown = std::string(c.Name) + ", " + kValues[v];
            db.OpenQuery("DROP TABLE IF EXISTS " + table, qfExecute);
            std::string create = "CREATE TABLE " + table + " (k INTEGER PRIMARY KEY";
            for (std::size_t i = 0; i < kDeclared.size(); ++i)
                create += ", " + ColumnName(i) + " " + kDeclared[i].Type;
            db.OpenQuery(create + ")", qfExecute);
            if (!c.StartsEmpty)
                db.OpenQuery(rows(table, 1, kSmallRows), qfExecute);
            if (c.StartsWithValue)
                db.OpenQuery("UPDATE " + table + " SET " + setAll(kValues[v]) + " WHERE k = " + row, qfExecute);
            watched = "FROM \"" + table + "\"";
            change = c.Sql(table, kValues[v]);
            looked = changed = false;
            const std::vector<std::string> read = Values(db, table, true, 1);
            watched.clear();
            EXPECT_TRUE(changed) << shown;
            const std::vector<std::string> tagged = Values(db, table, false);
            EXPECT_EQ(read, tagged) << shown;
            refusedRows += static_cast<int>(
                std::count_if(read.begin(), read.end(), [](const std::string& r) { return r.rfind("refused", 0) == 0; }) > 0);
            ++compared;
        }
    }
    {
        std::lock_guard lock(orvex::testing::SqliteStatementWatch().Lock);
        orvex::testing::SqliteStatementWatch().OnStart = nullptr;
    }
    sqlite3_close(writer);
    EXPECT_EQ(failedChanges, 0);
    EXPECT_EQ(compared, static_cast<int>(kValues.size() * changes.size()));
    EXPECT_GT(refusedRows, 0); // some cases do refuse values read tagged
    // The reads did take columns as stored under the check, and did read again where it gave no row.
    EXPECT_GT(orvex::testing::SqliteStatementWatch().StartsOf(" WHERE NOT EXISTS (SELECT 1 FROM").first, compared / 2);
}

} // namespace
