// The row id's column's held integers told by the seeks that size a SQLite table up, and an empty
// table's measures told without a pass, against the catalog read that seeks them again in its
// pass (SqliteHeldBySpan off), through the real driver on files of the test's own, made by SQLite
// itself: the whole model of every table (columns with what the pass measured, indexes, foreign
// keys) must be equal. Tables are generated: every key
// form (row id keys of every spelling, AUTOINCREMENT, DESC, INT keys, keys of two columns,
// WITHOUT ROWID, columns named as the row id declared or generated beside the key) times sets
// of row ids (none, one, dense, spread just below and at the ranges' gate, the 64-bit ends),
// each with a column of another declared type and an odd name, in UTF-8 and UTF-16 files, and
// again after the tables are altered.
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/SqliteRowidSpan.h"
#include "metadata/odbc/tests/once/SqliteDeclaredTypes.h"
#include "metadata/odbc/tests/once/SqliteStatementWatch.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Quoting.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

using namespace orvex;

namespace rowid_span_tests {

const bool kSqliteRowidSpanEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

std::string Q(const std::string& name) { return EncloseDoubled(name, '"', '"'); }

constexpr std::int64_t kGate = 100; // the ranges' least span of row ids, set on both sources

struct TKeyForm {
    const char* Columns; // the key's columns, first in the table
    const char* Key;     // the key column the rows' numbers go to
    const char* Extra;   // constraints after the columns, and the table's options
    bool Rowids;         // a rowid table whose row ids are set apart from the key (by oid)
    const char* Second = nullptr; // a second key column, given a text
};

const std::vector<TKeyForm> kKeyForms{
    {"id INTEGER PRIMARY KEY", "id", ")", false},
    {"id integer primary key autoincrement", "id", ")", false},
    {"Id Integer", "Id", ", PRIMARY KEY (Id))", false},
    {"id INTEGER PRIMARY KEY DESC", "id", ")", true},
    {"id INT PRIMARY KEY", "id", ")", true},
    {"id INTEGER", "id", ")", true},
    {"ka INTEGER, kb TEXT", "ka", ", PRIMARY KEY (kb, ka))", true, "kb"},
    {"id INTEGER PRIMARY KEY", "id", ") WITHOUT ROWID", false},
    {"id INTEGER PRIMARY KEY, \"RowId\" TEXT", "id", ")", false},
    {"id INTEGER PRIMARY KEY, \"rowid\" INTEGER GENERATED ALWAYS AS (-id) VIRTUAL", "id", ")", false},
    {"\"i\"\"d \xC3\xA9\" INTEGER PRIMARY KEY", "\"i\"\"d \xC3\xA9\"", ")", false},
    {"_rowid_ INTEGER PRIMARY KEY, oid TEXT", "_rowid_", ")", false},
};

// The rows' numbers (their key, and their row id where that is apart).
const std::vector<std::vector<std::string>> kRowSets{
    {},
    {"5"},
    {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
    {"-3", "0", "96"},  // a span of 99: below the gate
    {"1", "50", "101"}, // 100: at it
    {"-9223372036854775808", "0", "9223372036854775807"},
};

const std::vector<std::string> kTableNames{"t", "t two", "T\"q", "t'a", "t\xC3\xA9", "[t]"};

std::string TableName(std::size_t i) { return kTableNames[i % kTableNames.size()] + std::to_string(i); }

void Run(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << (error ? error : "");
}

// The tables, one per key form and row set, a view and a table of foreign keys, made by SQLite.
void MakeFile(const std::string& path, bool utf16)
{
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    if (utf16)
        Run(db, "PRAGMA encoding = 'UTF-16le'");
    const auto& declared = orvex::testing::kSqliteDeclared;
    std::size_t i = 0;
    for (const TKeyForm& form : kKeyForms)
        for (const auto& rows : kRowSets) {
            const std::string table = Q(TableName(i));
            const auto& type = declared[i % declared.size()];
            Run(db, "CREATE TABLE " + table + " (" + form.Columns + ", v VARCHAR(8), n INTEGER, x NUMERIC(10,2), d " + type.Type +
                        ", t TEXT, b BLOB" + form.Extra);
            for (const std::string& x : rows) {
                std::string into = form.Key;
                std::string values = x;
                if (form.Second) {
                    into += std::string(", ") + form.Second;
                    values += ", 'k'";
                }
                if (form.Rowids) {
                    into += ", oid";
                    values += ", " + x;
                }
                Run(db, "INSERT INTO " + table + " (" + into + ", v, n, x, d, t) SELECT " + values +
                            ", CASE WHEN x % 3 = 0 THEN 'vvvvvvvvvvvvv' || x ELSE 'v' || (x % 9) END, (x % 1000) * 7 - 3, "
                            "x * 0.25, " +
                            type.Filler + ", 'text ' || x FROM (SELECT " + x + " AS x)");
            }
            if (i % 5 == 0)
                Run(db, "CREATE UNIQUE INDEX " + Q("u" + std::to_string(i)) + " ON " + table + " (v, n)");
            if (i % 5 == 1)
                Run(db, "CREATE INDEX " + Q("p" + std::to_string(i)) + " ON " + table + " (n DESC) WHERE n > 0");
            if (i % 5 == 2)
                Run(db, "CREATE INDEX " + Q("e" + std::to_string(i)) + " ON " + table + " (lower(v), n)");
            ++i;
        }
    Run(db, "CREATE TABLE parent (a INTEGER, b TEXT, c INTEGER PRIMARY KEY, t TEXT, UNIQUE (a, b))");
    Run(db, "INSERT INTO parent VALUES (1, 'x', 7, 'p'), (2, 'y', 9, 'q')");
    Run(db, "CREATE TABLE child (id INTEGER PRIMARY KEY AUTOINCREMENT, a INTEGER, b TEXT, c INTEGER, t TEXT, "
            "FOREIGN KEY (a, b) REFERENCES parent (a, b) ON DELETE CASCADE, FOREIGN KEY (c) REFERENCES parent)");
    Run(db, "INSERT INTO child (a, b, c, t) VALUES (1, 'x', 7, 'c'), (2, 'y', 9, 'd')");
    Run(db, "CREATE VIEW " + Q("v\xC3\xA9w") + " AS SELECT * FROM " + Q(TableName(14)));
    sqlite3_close(db);
}

std::vector<std::string> AllTables()
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kKeyForms.size() * kRowSets.size(); ++i)
        names.push_back(TableName(i));
    names.push_back("parent");
    names.push_back("child");
    return names;
}

// The model the catalog reads of every table (and the view): columns with their measures, indexes
// and foreign keys, a text a table.
std::vector<std::string> Model(const std::string& path, bool bySpan)
{
    TODBCDatabase source;
    source.ConnectionString = odbc::BuildConnectionString({{"Driver", orvex::testing::kSqliteDriver}, {"Database", path}});
    source.RangeReaders = 3;
    source.RangeMinRowids = kGate;
    source.SqliteHeldBySpan = bySpan;
    EXPECT_TRUE(source.Connect());
    std::vector<std::string> model;
    const auto fields = [&](TCoreNamedItem& item, TCoreFields& list) {
        std::string& text = model.emplace_back(item.Name + ":\n");
        for (const TCoreField* f : list)
            text += "  " + f->Name + " type " + std::to_string(static_cast<int>(f->FieldType)) + " '" + f->TypeName +
                    "' size " + std::to_string(f->Size) + " precision " + std::to_string(f->Precision) + " not null " +
                    std::to_string(f->NotNull) + " default [" + f->DefaultValue + "] auto " +
                    std::to_string(f->AutoIncrement) + " held " + std::to_string(f->HeldNumbers.Measured) + " " +
                    std::to_string(f->HeldNumbers.Low) + " " + std::to_string(f->HeldNumbers.High) + " " +
                    std::to_string(f->HeldNumbers.Reals) + " " + std::to_string(f->HeldNumbers.Whole) + " " +
                    std::to_string(f->HeldNumbers.Fraction) + "\n";
    };
    for (const std::string& name : AllTables()) {
        TCoreTable* table = source.Tables().Add();
        table->Name = name;
        table->RefreshCollection(table->Fields(), false);
        fields(*table, table->Fields());
        table->RefreshCollection(table->Indexes(), false);
        for (const TCoreIndex* index : table->Indexes())
            model.back() += "  index " + index->GetDDL() + "\n";
        table->RefreshCollection(table->ForeignKeys(), false);
        for (const TCoreForeignKey* key : table->ForeignKeys())
            model.back() += "  foreign key " + key->GetDDL() + "\n";
    }
    TCoreView* view = source.Views().Add();
    view->Name = "v\xC3\xA9w";
    view->RefreshCollection(view->Fields(), false);
    fields(*view, view->Fields());
    return model;
}

// Row ids moved across the gate, rows deleted, a column added and one renamed, on a connection of
// SQLite's own, between the catalog reads.
void Alter(const std::string& path)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::size_t i = 0;
    for (const TKeyForm& form : kKeyForms)
        for (std::size_t r = 0; r < kRowSets.size(); ++r, ++i) {
            const std::string table = Q(TableName(i));
            Run(db, "ALTER TABLE " + table + " ADD COLUMN w VARCHAR(3) DEFAULT 'www'");
            Run(db, "ALTER TABLE " + table + " RENAME COLUMN n TO m");
            if (r % 2 == 0)
                Run(db, "DELETE FROM " + table + " WHERE m % 2 = 0");
            else
                Run(db, "UPDATE " + table + " SET " + form.Key + " = " + form.Key + " + 1000 WHERE " + form.Key +
                            " > 0 AND " + form.Key + " < 60");
        }
    sqlite3_close(db);
}

TEST(SqliteRowidSpan, ModelIsTheSeekingPassesForEveryKeyFormRowSetAndEncoding)
{
    ASSERT_TRUE(kSqliteRowidSpanEnvironmentSet);
    orvex::testing::WatchSqliteStatements();
    auto& watch = orvex::testing::SqliteStatementWatch();
    const std::string folder = std::filesystem::path(orvex::testing::UserOdbcIni()).parent_path().string();
    const std::string first = Q(TableName(0));
    const std::string seeks = SqliteRowidSpanSql(first, Q("id"));
    const auto seeksRun = [&] { // that statement exactly (the pass's own seeks begin alike)
        std::lock_guard lock(watch.Lock);
        const auto it = watch.BySql.find(seeks);
        return it == watch.BySql.end() ? 0 : it->second.first;
    };
    const auto firstMeasured = [&] { // the first table, keyed by a row id column, has no rows
        std::lock_guard lock(watch.Lock);
        int runs = 0;
        for (const auto& [sql, counts] : watch.BySql)
            if (sql.find("orvex_held(") != std::string::npos && sql.size() >= first.size() &&
                sql.compare(sql.size() - first.size(), first.size(), first) == 0)
                runs += counts.first;
        return runs;
    };
    for (bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16 ? "UTF-16" : "UTF-8");
        const std::string path = folder + (utf16 ? "/rowid_span16.db" : "/rowid_span8.db");
        MakeFile(path, utf16);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "as made" : "altered");
            if (round == 1)
                Alter(path);
            watch.Clear();
            const std::vector<std::string> reference = Model(path, false);
            const auto referenceSpans = watch.StartsOf("max(rowid)");
            EXPECT_EQ(seeksRun(), 0);
            EXPECT_EQ(firstMeasured(), utf16 ? 0 : 1);
            watch.Clear();
            const std::vector<std::string> told = Model(path, true);
            ASSERT_EQ(told.size(), reference.size());
            for (std::size_t t = 0; t < told.size(); ++t)
                EXPECT_EQ(told[t], reference[t]);
            // Our aggregate (and so the seeks first) on UTF-8 files only.
            EXPECT_EQ(seeksRun(), utf16 ? 0 : 1);
            EXPECT_EQ(firstMeasured(), 0); // the seeks found it empty
            if (!utf16) {
                EXPECT_LT(watch.StartsOf("max(rowid)").first, referenceSpans.first);
            }
            EXPECT_NE(reference[5].find("held 1 -9223372036854775808 9223372036854775807 0"), std::string::npos)
                << reference[5];
        }
    }
}

// The decision the seeks stand for: max(rowid) - min(rowid) >= gate as SQLite works it out,
// differences past 64 bits included.
TEST(SqliteRowidSpan, WideIsSqlitesComparisonOfTheDifference)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const std::vector<std::int64_t> values{INT64_MIN, INT64_MIN + 1, -32769, -1, 0, 1, 99, 100, 101, 32767, 32768,
                                           INT64_MAX - 1, INT64_MAX};
    for (std::int64_t low : values)
        for (std::int64_t high : values)
            for (std::int64_t gate : {std::int64_t{1}, std::int64_t{100}, std::int64_t{32768}, INT64_MAX}) {
                sqlite3_stmt* st = nullptr;
                ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?2 - ?1 >= ?3", -1, &st, nullptr), SQLITE_OK);
                sqlite3_bind_int64(st, 1, low);
                sqlite3_bind_int64(st, 2, high);
                sqlite3_bind_int64(st, 3, gate);
                ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
                const bool sqlite = sqlite3_column_int(st, 0) != 0;
                sqlite3_finalize(st);
                const TSqliteRowidSpan span{low, high};
                EXPECT_EQ(span.Wide(gate), sqlite) << low << " " << high << " " << gate;
            }
    EXPECT_FALSE(TSqliteRowidSpan{}.Wide(1));
    sqlite3_close(db);
}

} // namespace rowid_span_tests
