// SQLite's column rows of our own statement against the SQLite driver's SQLColumns, field by
// field, through the real driver on a file of the test's own: every affinity rule's trigger
// words and every type name of the driver's own type list, in upper, lower and mixed case,
// unsized, sized and with digits, words SQLite knows nothing of, and no type at all; not-null
// columns, defaults of every written form, keys, generated columns, WITHOUT ROWID tables and
// views; names with quotes, blanks, letters beyond ASCII and LIKE's wildcards, names alike but
// for case or a wildcard's character, names alike in the main and an attached database and in
// the temporary one.
#include "metadata/odbc/OdbcKeptStatements.h"
#include "metadata/odbc/SqliteCatalog.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/SqliteRows.h"
#include "metadata/odbc/tests/CatalogProbes.h"
#include "metadata/odbc/tests/once/SqliteStatementWatch.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Quoting.h"
#include "platform/base/Utf.h"
#include "platform/base/Variant.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace orvex;
using orvex::testing::DescribeCatalogRows;
using orvex::testing::ReadWideCatalogRows;
using orvex::testing::TWideCatalogRow;

namespace {

const bool kSqliteCatalogEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

using TCells = std::array<std::optional<std::string>, 18>;

std::string Q(const std::string& name) { return EncloseDoubled(name, '"', '"'); }

std::string Numbered(const char* prefix, std::size_t number)
{
    std::string name = prefix;
    name += std::to_string(number);
    return name;
}

// The driver's 18 cells of a row.
template <class TRow>
std::string Describe(const TRow& cells)
{
    std::string text;
    for (std::size_t c = 0; c < 18; ++c)
        text += (cells[c] ? *cells[c] : "<null>") + " | ";
    return text;
}

// A file of the test's own, reached through the test's SQLite driver.
class SqliteColumnCatalog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kSqliteCatalogEnvironmentSet);
        folder = std::filesystem::path(orvex::testing::UserOdbcIni()).parent_path();
        path = (folder / "catalog.db").string();
        std::filesystem::remove(path);
        std::filesystem::remove(folder / "other.db");
        db.ConnectionString = odbc::BuildConnectionString({{"Driver", orvex::testing::kSqliteDriver}, {"Database", path}});
        ASSERT_TRUE(db.Connect());
    }

    void Exec(const std::string& sql)
    {
        odbc::Statement st(db.Connection());
        st.ExecDirect(sql);
    }

    // The driver's rows for the name that are that table's own (its search matches others too).
    std::vector<TCells> DriverRows(const std::string& table)
    {
        std::vector<TCells> rows;
        odbc::Statement st(db.Connection());
        st.Columns(std::nullopt, std::nullopt, table, std::nullopt);
        while (st.Fetch()) {
            TCells row;
            for (int c = 1; c <= 18; ++c)
                row[c - 1] = st.Text(c);
            if (row[2] == table)
                rows.push_back(row);
        }
        return rows;
    }

    void ExpectDriversRows(TSqliteCatalog& catalog, const std::string& table)
    {
        SCOPED_TRACE(table);
        const std::vector<TCells> driver = DriverRows(table);
        const std::optional<TSqliteColumnRows> own = catalog.Columns(table);
        ASSERT_TRUE(own) << "no answer of our own";
        ASSERT_EQ(own->Rows().size(), driver.size());
        for (std::size_t r = 0; r < driver.size(); ++r)
            EXPECT_EQ(Describe(own->Rows()[r].Cells), Describe(driver[r])) << "row " << r;
    }

    std::filesystem::path folder;
    std::string path;
    TODBCDatabase db;
};

// The declared types to try: each affinity rule's trigger words, multi-word spellings, the
// driver's own type names, words SQLite knows nothing of.
std::vector<std::string> TypeWords(odbc::Connection& connection)
{
    std::set<std::string> words{"INT",       "INTEGER",        "TINYINT",    "SMALLINT",          "MEDIUMINT",
                                "BIGINT",    "UNSIGNED BIG INT", "INT2",     "INT8",              "CHAR",
                                "CHARACTER", "VARCHAR",        "VARYING CHARACTER", "NCHAR",      "NATIVE CHARACTER",
                                "NVARCHAR",  "CHARACTER VARYING", "TEXT",   "CLOB",              "BLOB",
                                "REAL",      "DOUBLE",         "DOUBLE PRECISION", "FLOAT",       "FLOA",
                                "DOUB",      "NUMERIC",        "DECIMAL",    "BOOLEAN",           "BOOL",
                                "BIT",       "DATE",           "TIME",       "DATETIME",          "TIMESTAMP",
                                "MEMO",      "LONGVARCHAR",    "LONG VARCHAR", "WTEXT",           "WVARCHAR",
                                "LONGVARBINARY", "VARBINARY", "BINARY",     "IMAGE",             "GUID",
                                "UUID",      "JSON",           "STRING",     "POINT",             "FOO",
                                "INTERVAL",  "INTERNAL",       "SERIAL",     "MONEY",             "ENUM",
                                "YEAR",      "XML",            "NUMBER",     "CURRENCY",          "COUNTER"};
    odbc::Statement st(connection);
    st.TypeInfo();
    while (st.Fetch())
        if (auto name = st.Text(1); name && !name->empty() &&
                                    name->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 _") ==
                                        std::string::npos)
            words.insert(AsciiUpper(*name));
    return {words.begin(), words.end()};
}

std::string MixedCase(const std::string& word)
{
    std::string text = word;
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i % 2 ? AsciiLower(text.substr(i, 1))[0] : text[i]);
    return text;
}

// The driver's own SQLStatistics rows for the name (key: its SQLPrimaryKeys rows), every cell
// as its text.
std::vector<TWideCatalogRow> DriverIndexRows(odbc::Connection& connection, const std::string& table, bool key)
{
    odbc::Statement st(connection);
    if (key)
        st.PrimaryKeys(std::nullopt, std::nullopt, table);
    else
        st.Statistics(std::nullopt, std::nullopt, table, false, true);
    EXPECT_EQ(st.ColumnCount(), key ? 6 : 13);
    return ReadWideCatalogRows(st);
}

} // namespace

// The driver's own answer is asked for the tables holding each declared type first (once a type),
// then the tables that hold those types again, in other places, not NULL, with defaults and keys,
// are answered by our statement alone: every cell must be the driver's.
TEST_F(SqliteColumnCatalog, ColumnRowsAreTheDriversForEveryDeclaredTypeAndName)
{
    const std::vector<std::string> words = TypeWords(db.Connection());
    EXPECT_GE(words.size(), 60u);
    std::vector<std::string> types{""};
    for (const std::string& word : words)
        for (const std::string& cased : {word, AsciiLower(word), MixedCase(word)})
            for (const char* size : {"", "(5)", "(12,3)", "(0)", "( 7 , 2 )", "(65536)", "(-1)"})
                types.push_back(cased + std::string(size));
    types.push_back("INT UNSIGNED");
    types.push_back("int unsigned zerofill(11)");
    types.push_back("VARCHAR(10) COLLATE nocase");
    types.push_back("\"quoted type\"");
    types.push_back("DECIMAL(38, 10)");

    // Twenty columns a table, each type once: the tables that teach the driver's answers.
    int teaching = 0;
    for (std::size_t at = 0; at < types.size(); at += 20, ++teaching) {
        std::string columns = "c INT";
        for (std::size_t i = at; i < types.size() && i < at + 20; ++i)
            columns += ", " + Q(Numbered("c", i)) + " " + types[i];
        Exec("CREATE TABLE " + Q(Numbered("teach_", teaching)) + " (" + columns + ")");
    }
    // The same types in the other order, each in one of the per-column forms below.
    const std::vector<std::string> forms{"", " NOT NULL", " DEFAULT 'it''s'", " DEFAULT \"q\"", " DEFAULT 1",
                                         " DEFAULT -1.5", " DEFAULT (1 + 2)", " DEFAULT CURRENT_TIMESTAMP",
                                         " DEFAULT X'00ff'", " DEFAULT ''", " DEFAULT NULL", " NOT NULL DEFAULT 'x'",
                                         " DEFAULT ('a' || 'b')", " DEFAULT \"it's\"", " DEFAULT ''''",
                                         " UNIQUE", " CHECK (1)", " COLLATE nocase", " DEFAULT ' x '",
                                         " DEFAULT TRUE"};
    int probes = 0;
    for (std::size_t at = 0; at < types.size(); at += 15, ++probes) {
        std::string columns = "k INTEGER PRIMARY KEY";
        for (std::size_t i = at; i < types.size() && i < at + 15; ++i) {
            const std::size_t back = types.size() - 1 - i;
            columns += ", " + Q(Numbered("p", back)) + " " + types[back] + forms[(i + probes) % forms.size()];
        }
        Exec("CREATE TABLE " + Q(Numbered("probe_", probes)) + " (" + columns + ")");
    }
    // Names and table kinds; names alike in the attached and the temporary database.
    std::filesystem::path other = folder / "other.db";
    const std::vector<std::string> ddl{
        "CREATE TABLE order_item (id INTEGER PRIMARY KEY, a VARCHAR(10) DEFAULT 'x''y', b TEXT NOT NULL)",
        "CREATE TABLE orderXitem (x INT)",
        "CREATE TABLE \"order%item\" (y REAL)",
        "CREATE TABLE \"q'u\"\"o`te ä\" (\"col `ö\"\" '\" TEXT, \"ß\" NCHAR(3))",
        "CREATE TABLE \"ÄÖÜ 漢字\" (\"漢\" VARCHAR(100) NOT NULL)",
        "CREATE TABLE Mixed_Case (m BLOB)",
        "CREATE TABLE keyed (a INT, b TEXT, c INTEGER, PRIMARY KEY (b, a)) WITHOUT ROWID",
        "CREATE TABLE key_desc (id INTEGER PRIMARY KEY DESC, v TEXT)",
        "CREATE TABLE key_int (id INT PRIMARY KEY, v TEXT)",
        "CREATE TABLE key_constraint (v TEXT, id INTEGER, PRIMARY KEY (id))",
        "CREATE TABLE numbered (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)",
        "CREATE TABLE generated (a INT, g INT GENERATED ALWAYS AS (a * 2), s TEXT AS (a || 'x') STORED, z DATE)",
        "CREATE TABLE no_type (a, b, c)",
        "CREATE VIEW order_view AS SELECT id, a AS alias_a, b || 'x' AS expr, 1 AS one FROM order_item",
        "ATTACH DATABASE " + EncloseDoubled(other.string(), '\'', '\'') + " AS other",
        "CREATE TABLE other.order_item (only_in_other BIGINT)",
        "CREATE TABLE other.elsewhere (e TEXT)",
        "CREATE TEMP TABLE temp_only (t TEXT)",
    };
    for (const std::string& sql : ddl)
        Exec(sql);

    TSqliteCatalog catalog(db.Connection());
    for (int t = 0; t < teaching; ++t)
        ExpectDriversRows(catalog, Numbered("teach_", t));
    ASSERT_TRUE(catalog.Fits()) << "a cell of ours is not the driver's";
    const int taught = catalog.DriverAnswers();
    EXPECT_GE(taught, 1);
    for (int p = 0; p < probes; ++p)
        ExpectDriversRows(catalog, Numbered("probe_", p));
    EXPECT_EQ(catalog.DriverAnswers(), taught) << "a probe was answered by the driver";
    for (const char* name :
         {"order_item", "ORDER_ITEM", "Order_Item", "orderXitem", "order%item", "order_", "order%", "q'u\"o`te ä",
          "ÄÖÜ 漢字", "äöü 漢字", "Mixed_Case", "mixed_case", "keyed", "key_desc", "key_int", "key_constraint",
          "numbered", "generated", "no_type", "order_view", "ORDER_VIEW", "elsewhere", "temp_only", "missing", ""})
        ExpectDriversRows(catalog, name);
    // The schema changed after the first answers: the names searched change with it.
    Exec("CREATE TABLE created_later (x INT, y TEXT)");
    Exec("ALTER TABLE Mixed_Case RENAME TO mixed_renamed");
    Exec("DROP TABLE orderXitem");
    Exec("CREATE TEMP TABLE order_view (shadowing INT)");
    for (const char* name : {"created_later", "Mixed_Case", "mixed_renamed", "orderXitem", "order_view", "order_item"})
        ExpectDriversRows(catalog, name);
    EXPECT_TRUE(catalog.Fits());
}

// The row id's own name: the one INTEGER PRIMARY KEY of a rowid table, which SQLite itself
// keeps as the row id (the same value read either way); none for a key of another type, a key
// in descending order (SQLite keeps that one in an index), a key of two columns, WITHOUT ROWID.
TEST_F(SqliteColumnCatalog, RowidAliasIsTheColumnSqliteKeepsAsTheRowId)
{
    struct TCase {
        const char* ddl;
        const char* alias;
    };
    const TCase cases[] = {
        {"CREATE TABLE a1 (id INTEGER PRIMARY KEY, v TEXT)", "id"},
        {"CREATE TABLE a2 (v TEXT, Id integer, PRIMARY KEY (Id))", "Id"},
        {"CREATE TABLE a3 (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)", "id"},
        {"CREATE TABLE a4 (id INTEGER PRIMARY KEY DESC, v TEXT)", ""},
        {"CREATE TABLE a5 (id INT PRIMARY KEY, v TEXT)", ""},
        {"CREATE TABLE a6 (id BIGINT PRIMARY KEY, v TEXT)", ""},
        {"CREATE TABLE a7 (a INTEGER, b INTEGER, PRIMARY KEY (a, b))", ""},
        {"CREATE TABLE a8 (id INTEGER PRIMARY KEY, v TEXT) WITHOUT ROWID", ""},
        {"CREATE TABLE a9 (v TEXT)", ""},
        {"CREATE TABLE \"a 10\" (\"the id\" INTEGER PRIMARY KEY, v TEXT)", "the id"},
    };
    TSqliteCatalog catalog(db.Connection());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.ddl);
        Exec(c.ddl);
        const std::string table = c.ddl + std::string("CREATE TABLE ").size();
        const std::string name = table[0] == '"' ? table.substr(1, table.find('"', 1) - 1) : table.substr(0, table.find(' '));
        const std::optional<TSqliteColumnRows> rows = catalog.Columns(name);
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->RowidAlias(), c.alias);
        // SQLite's own answer: a value written to the alias is the row's id.
        if (*c.alias) {
            Exec("INSERT INTO " + Q(name) + " (" + Q(c.alias) + ") VALUES (4242)");
            odbc::Statement st(db.Connection());
            st.ExecDirect("SELECT count(*) FROM " + Q(name) + " WHERE rowid = 4242");
            ASSERT_TRUE(st.Fetch());
            EXPECT_EQ(st.Int(1).value_or(0), 1);
        }
    }
}

// The source's column list (types, sizes, defaults as written, not-null, auto-numbering, the
// measured values) is the same with our statement as with the driver's calls alone.
TEST_F(SqliteColumnCatalog, SourceColumnsAreTheSameWithTheDriversCallsAlone)
{
    const std::vector<std::string> ddl{
        "CREATE TABLE shop (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL DEFAULT 'n''a', note TEXT, "
        "qty INTEGER DEFAULT 0, price FLOAT, amount DECIMAL(12,2), created TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
        "data BLOB, flag BOOLEAN, small SMALLINT, big unsigned big int, d DATE, n NUMERIC, plain)",
        "INSERT INTO shop (name, note, qty, price, amount, data, flag, small, big, d, n, plain) VALUES "
        "('a', 'x', 5, 1.5, 12.25, X'00', 1, 3, 99, '2001-02-03', 7, 'p'), "
        "('bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', NULL, -70000, 2e300, 1e10, NULL, 0, NULL, NULL, "
        "NULL, 1.25, 5)",
        "CREATE TABLE keyed (a INT, b TEXT, PRIMARY KEY (b, a)) WITHOUT ROWID",
        "CREATE TABLE numbered (id INTEGER PRIMARY KEY AUTOINCREMENT, v CHAR(3) DEFAULT \"q\")",
        "CREATE VIEW shop_view AS SELECT id, name AS n, qty * 2 AS twice FROM shop",
    };
    for (const std::string& sql : ddl)
        Exec(sql);
    auto describe = [&](bool own) {
        TODBCDatabase source;
        source.ConnectionString = db.ConnectionString;
        source.OwnCatalogQueries = own;
        EXPECT_TRUE(source.Connect());
        std::string text;
        auto fields = [&](TCoreNamedItem& item, TCoreFields& list) {
            text += item.Name + ":\n";
            for (const TCoreField* f : list)
                text += "  " + f->Name + " type " + std::to_string(static_cast<int>(f->FieldType)) + " '" + f->TypeName + "' size " +
                        std::to_string(f->Size) + " precision " + std::to_string(f->Precision) + " not null " +
                        std::to_string(f->NotNull) + " default [" + f->DefaultValue + "] octets " +
                        std::to_string(f->CharOctetLength) + " unsigned " + std::to_string(f->Unsigned) + " auto " +
                        std::to_string(f->AutoIncrement) + " seed " + std::to_string(f->Seed) + " held " +
                        std::to_string(f->HeldNumbers.Measured) + " " + std::to_string(f->HeldNumbers.Low) + " " +
                        std::to_string(f->HeldNumbers.High) + " " + std::to_string(f->HeldNumbers.Reals) + " " +
                        std::to_string(f->HeldNumbers.Whole) + " " + std::to_string(f->HeldNumbers.Fraction) + "\n";
        };
        for (const char* name : {"shop", "keyed", "numbered"}) {
            TCoreTable* table = source.Tables().Add();
            table->Name = name;
            table->RefreshCollection(table->Fields(), false);
            fields(*table, table->Fields());
            TCoreTable* names = source.Tables().Add();
            names->Name = name;
            names->RefreshCollection(names->Fields(), true);
            fields(*names, names->Fields());
        }
        TCoreView* view = source.Views().Add();
        view->Name = "shop_view";
        view->RefreshCollection(view->Fields(), false);
        fields(*view, view->Fields());
        if (own) { // the columns were our statement's answers
            EXPECT_TRUE(source.SqliteCatalog().Fits());
            EXPECT_TRUE(source.SqliteCatalog().Columns("shop"));
            EXPECT_EQ(source.SqliteCatalog().DriverAnswers(), 3); // shop, keyed, numbered taught their types
        }
        return text;
    };
    const std::string driver = describe(false);
    EXPECT_NE(driver.find("default ['n''a']"), std::string::npos) << driver;
    EXPECT_EQ(describe(true), driver);
}

// Auto-numbering of each column as the driver describes it in a result of the whole table:
// AUTOINCREMENT keys only (a bare INTEGER PRIMARY KEY is not one to the driver), in the main,
// the temporary and an attached database, names alike in two of them.
TEST_F(SqliteColumnCatalog, AutoNumberingIsTheDriversDescriptionOfEachColumn)
{
    const std::filesystem::path other = folder / "other.db";
    const std::vector<std::string> ddl{
        "CREATE TABLE plain_key (id INTEGER PRIMARY KEY, v TEXT)",
        "CREATE TABLE numbered (v TEXT, id INTEGER PRIMARY KEY AUTOINCREMENT, w INT)",
        "CREATE TABLE \"Numbered Two\" (\"the id\" integer primary key autoincrement not null)",
        "CREATE TABLE key_desc (id INTEGER PRIMARY KEY DESC, v TEXT)",
        "CREATE TABLE key_int (id INT PRIMARY KEY, v TEXT)",
        "CREATE TABLE keyed (a INT, b TEXT, PRIMARY KEY (b, a)) WITHOUT ROWID",
        "CREATE TABLE generated (id INTEGER PRIMARY KEY AUTOINCREMENT, g INT AS (id * 2))",
        "ATTACH DATABASE " + EncloseDoubled(other.string(), '\'', '\'') + " AS other",
        "CREATE TABLE other.plain_key (id INTEGER PRIMARY KEY AUTOINCREMENT)",
        "CREATE TABLE other.only_there (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)",
        "CREATE TEMP TABLE numbered_temp (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)",
        "CREATE TEMP TABLE key_int (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)",
    };
    for (const std::string& sql : ddl)
        Exec(sql);
    TSqliteCatalog catalog(db.Connection());
    int numbered = 0;
    for (const char* table : {"plain_key", "numbered", "Numbered Two", "key_desc", "key_int", "keyed", "generated",
                              "only_there", "numbered_temp"}) {
        SCOPED_TRACE(table);
        odbc::Statement st(db.Connection());
        st.Prepare("SELECT * FROM " + Q(table) + " WHERE 1=0");
        std::map<std::string, std::optional<std::int64_t>> described;
        for (int i = 1; i <= st.ColumnCount(); ++i)
            described[st.DescribeColumn(i).name] = st.ColumnAttribute(i, SQL_DESC_AUTO_UNIQUE_VALUE);
        const std::optional<TSqliteColumnRows> rows = catalog.Columns(table);
        ASSERT_TRUE(rows);
        for (const TSqliteColumnRow& row : rows->Rows()) {
            const std::string name = row.Cells[3].value_or("");
            SCOPED_TRACE(name);
            if (!row.Cells[19]) { // a table the driver's search does not find has no rows
                ADD_FAILURE() << "no answer";
                continue;
            }
            ASSERT_TRUE(described.count(name));
            ASSERT_TRUE(described[name]);
            EXPECT_EQ(*row.Cells[19], std::to_string(*described[name] == SQL_TRUE ? 1 : 0));
            numbered += *row.Cells[19] == "1";
        }
    }
    EXPECT_GE(numbered, 3) << "too few numbered columns to tell";
}

// The source's index lists (names, kinds, columns in order with their directions, the primary
// key and the index it takes its order from) are the same with our statement of the directions
// and the key's index as with one PRAGMA a question; and SQLite's own record of each index's
// directions is what the list says.
TEST_F(SqliteColumnCatalog, SourceIndexesAreTheSameWithOnePragmaAQuestion)
{
    const std::filesystem::path other = folder / "other.db";
    const std::vector<std::string> ddl{
        "CREATE TABLE plain_key (id INTEGER PRIMARY KEY, v TEXT)",
        "CREATE TABLE key_desc (id INTEGER PRIMARY KEY DESC, v TEXT UNIQUE)",
        "CREATE TABLE two_keys (a INT, b TEXT, c REAL, PRIMARY KEY (b DESC, a))",
        "CREATE TABLE no_rowid (a INT, b TEXT, c INT, PRIMARY KEY (c, a DESC)) WITHOUT ROWID",
        "CREATE TABLE no_key (a INT, b TEXT UNIQUE, c INT, d INT, UNIQUE (d DESC, c))",
        "CREATE INDEX no_key_mixed ON no_key (c DESC, a, d DESC)",
        "CREATE INDEX no_key_expr ON no_key (a + 1 DESC, b)",
        "CREATE UNIQUE INDEX no_key_part ON no_key (a DESC) WHERE a > 0",
        "CREATE INDEX no_key_twice ON no_key (a, a DESC)",
        "CREATE INDEX no_key_collate ON no_key (b COLLATE nocase DESC)",
        "CREATE TABLE \"odd \"\"name\"\" ä\" (\"k ö\" INT PRIMARY KEY, \"v'\" TEXT)",
        "CREATE INDEX \"idx \"\"quoted\"\" ü\" ON \"odd \"\"name\"\" ä\" (\"v'\" DESC, \"k ö\")",
        "ATTACH DATABASE " + EncloseDoubled(other.string(), '\'', '\'') + " AS other",
        "CREATE TABLE other.two_keys (x INT, y INT, PRIMARY KEY (y DESC, x))",
        "CREATE INDEX other.two_keys_x ON two_keys (x DESC)",
        "CREATE TEMP TABLE temp_keys (a INT, b INT, PRIMARY KEY (b DESC, a))",
        "CREATE INDEX temp.temp_keys_a ON temp_keys (a DESC)",
    };
    for (const std::string& sql : ddl)
        Exec(sql);
    const std::vector<std::string> tables{"plain_key", "key_desc", "two_keys", "no_rowid", "no_key",
                                          "odd \"name\" ä", "temp_keys"};
    auto describe = [&](bool own) {
        TODBCDatabase source;
        source.ConnectionString = db.ConnectionString;
        source.OwnCatalogQueries = own;
        EXPECT_TRUE(source.Connect());
        for (const std::string& sql : {ddl[12], ddl[15], ddl[16]}) { // the attached and temporary ones
            odbc::Statement st(source.Connection());
            st.ExecDirect(sql);
        }
        std::string text;
        for (const std::string& name : tables) {
            for (const bool namesOnly : {false, true}) {
                TCoreTable* table = source.Tables().Add();
                table->Name = name;
                table->RefreshCollection(table->Indexes(), namesOnly);
                text += name + (namesOnly ? " (names):\n" : ":\n");
                for (const TCoreIndex* index : table->Indexes()) {
                    text += "  " + index->Name + " primary " + std::to_string(index->Primary) + " unique " +
                            std::to_string(index->Unique) + " type " + std::to_string(static_cast<int>(index->IndexType)) +
                            " filter [" + index->FilterCondition + "]:";
                    for (const TCoreIndexPart* part : index->Parts())
                        text += " " + part->FieldName + (part->Desc ? " desc" : " asc") + " #" + std::to_string(part->Index);
                    text += "\n";
                }
            }
        }
        if (own) {
            EXPECT_TRUE(source.SqliteCatalog().IndexFacts("no_key"));
        }
        return text;
    };
    const std::string driver = describe(false);
    // Not equal by both missing the directions: SQLite's own record, asked here directly.
    for (const char* fact : {"no_key_mixed primary 0 unique 0 type 0 filter []: c desc #1 a asc #2 d desc #3",
                             "b desc #1 a asc #2", "c asc #1 a desc #2",
                             // one column twice: each place keeps its own direction
                             "no_key_twice primary 0 unique 0 type 0 filter []: a asc #1 a desc #2"})
        EXPECT_NE(driver.find(fact), std::string::npos) << fact << "\n" << driver;
    EXPECT_EQ(describe(true), driver);
}

// A table SQLite keeps no index for: the rows of our own answer are the driver's SQLStatistics
// (every index, as the source asks it) and SQLPrimaryKeys rows, cell by cell, for every key
// SQLite keeps no index for (an INTEGER PRIMARY KEY inline, as a table constraint, ascending or
// descending there, with AUTOINCREMENT, named, in a STRICT table, of any case of its type) and for
// tables without a key, views, names in another case, with quotes, blanks and letters beyond
// ASCII, a name that is no table, names of an attached database and temporary tables shadowing
// main's in both directions. Every other key and index (an INT key, a column's INTEGER PRIMARY KEY
// DESC, keys of two columns, WITHOUT ROWID, UNIQUE, an index of its own) is an index in SQLite's
// record, answered by the driver.
TEST_F(SqliteColumnCatalog, IndexlessTablesRowsAreTheDriversStatisticsAndPrimaryKeys)
{
    const std::filesystem::path other = folder / "other.db";
    for (const std::string& sql : std::vector<std::string>{
             "CREATE TABLE il_plain (id INTEGER PRIMARY KEY, v TEXT)",
             "CREATE TABLE il_lower (id integer primary key autoincrement, v)",
             "CREATE TABLE il_constraint (v REAL, k InTeGeR, PRIMARY KEY (k ASC))",
             "CREATE TABLE il_constraint_desc (v, k INTEGER, PRIMARY KEY (k DESC))",
             "CREATE TABLE il_named (a TEXT, id INTEGER CONSTRAINT pk_il_named PRIMARY KEY NOT NULL)",
             "CREATE TABLE il_strict (id INTEGER PRIMARY KEY, v TEXT) STRICT",
             "CREATE TABLE il_nokey (a INT, b TEXT)",
             "CREATE TABLE il_untyped (a, b)",
             "CREATE TABLE \"il \"\"odd\"\" \u00e4\" (\"v'\" TEXT, \"k \u00f6\" INTEGER PRIMARY KEY)",
             "CREATE VIEW il_view AS SELECT * FROM il_plain",
             "CREATE TABLE il_shadow (id INTEGER PRIMARY KEY)",
             "CREATE TEMP TABLE il_shadow (x INT)",
             "CREATE TABLE il_shadow2 (x INT)",
             "CREATE TEMP TABLE il_shadow2 (id INTEGER PRIMARY KEY)",
             "ATTACH DATABASE " + EncloseDoubled(other.string(), '\'', '\'') + " AS other",
             "CREATE TABLE other.il_other (id INTEGER PRIMARY KEY)",
             "CREATE TABLE il_int (id INT PRIMARY KEY)",
             "CREATE TABLE il_desc (id INTEGER PRIMARY KEY DESC)",
             "CREATE TABLE il_two (a INTEGER, b INTEGER, PRIMARY KEY (a, b))",
             "CREATE TABLE il_norowid (id INTEGER PRIMARY KEY) WITHOUT ROWID",
             "CREATE TABLE il_unique (id INTEGER PRIMARY KEY, u TEXT UNIQUE)",
             "CREATE TABLE il_indexed (id INTEGER PRIMARY KEY, v TEXT)",
             "CREATE INDEX il_indexed_v ON il_indexed (v)",
         })
        Exec(sql);
    const std::vector<std::string> indexless{"il_plain", "IL_PLAIN", "il_lower", "il_constraint", "il_constraint_desc",
                                             "il_named",
                                             "il_strict", "il_nokey", "il_untyped", "il \"odd\" \u00e4", "il_view",
                                             "il_shadow", "il_shadow2", "il_other", "il_none"};
    const std::vector<std::string> indexed{"il_int", "il_desc", "il_two", "il_norowid", "il_unique", "il_indexed"};
    const auto driverRows = [&](const std::string& table, bool key) { return DriverIndexRows(db.Connection(), table, key); };
    const auto shown = DescribeCatalogRows<TWideCatalogRow>;
    TSqliteCatalog catalog(db.Connection());
    int keys = 0;
    for (const std::string& table : indexless) {
        SCOPED_TRACE(table);
        const std::optional<TSqliteIndexFacts> facts = catalog.IndexFacts(table);
        ASSERT_TRUE(facts);
        EXPECT_TRUE(facts->Columns.empty());
        const std::optional<TSqliteIndexlessRows> own = catalog.IndexlessRows(table);
        ASSERT_TRUE(own) << "no answer of our own";
        const auto statistics = driverRows(table, false);
        const auto primaryKeys = driverRows(table, true);
        EXPECT_EQ(shown(own->Statistics.FRows), shown(statistics));
        EXPECT_EQ(shown(own->PrimaryKeys.FRows), shown(primaryKeys));
        keys += primaryKeys.empty() ? 0 : 1;
    }
    // The names of a table keyed by its row id: not il_nokey, il_untyped, il_view, il_none, nor
    // il_shadow (its temporary table has no key).
    EXPECT_EQ(keys, 10);
    for (const std::string& table : indexed) {
        SCOPED_TRACE(table);
        const std::optional<TSqliteIndexFacts> facts = catalog.IndexFacts(table);
        ASSERT_TRUE(facts);
        EXPECT_FALSE(facts->Columns.empty());
    }
}

// One connection's answers while the schema changes under it, on it and on another connection
// to the file: columns added and renamed, a table dropped and made again with other types and
// then as a view of expressions, a temporary table shadowing a main one for a while, STRICT,
// WITHOUT ROWID, virtual tables and their own tables, hidden and generated columns, names and
// defaults with brackets, parentheses and quotes, a table renamed to another case, indexes
// dropped and made again under the same name in other orders and directions. After each change
// every name is answered as the driver answers it, and its index facts are SQLite's own record.
TEST_F(SqliteColumnCatalog, ColumnRowsStayTheDriversWhileTheSchemaChangesOnAnyConnection)
{
    TSqliteCatalog catalog(db.Connection());
    TODBCDatabase other;
    other.ConnectionString = db.ConnectionString;
    ASSERT_TRUE(other.Connect());
    auto otherExec = [&](const std::string& sql) {
        odbc::Statement st(other.Connection());
        st.ExecDirect(sql);
    };
    // Each change, on this connection (0) or the other one (1).
    const std::vector<std::pair<int, std::string>> steps{
        {0, "CREATE TABLE t (a INT, b TEXT DEFAULT 'q')"},
        {0, "ALTER TABLE t ADD COLUMN c VARCHAR(5) DEFAULT 'x'"},
        {0, "ALTER TABLE t RENAME COLUMN a TO aa"},
        {0, "DROP TABLE t"},
        {0, "CREATE TABLE t (a BLOB, b NUMERIC(3,1) NOT NULL DEFAULT (1.5), c INTEGER PRIMARY KEY AUTOINCREMENT)"},
        {1, "ALTER TABLE t ADD COLUMN d VARCHAR(7) DEFAULT \"dq\""},
        {1, "CREATE TABLE u (x DATE, y TIMESTAMP)"},
        {1, "DROP TABLE t"},
        {1, "CREATE VIEW t AS SELECT x AS a, y || 'z' AS b, 1 + 1 AS c FROM u"},
        {0, "CREATE TEMP TABLE u (shadow REAL)"},
        {0, "DROP TABLE temp.u"},
        {0, "CREATE TABLE s (a INT, b ANY, c TEXT, d BLOB, e REAL, f INTEGER PRIMARY KEY) STRICT"},
        {0, "CREATE TABLE w (a INT, b TEXT, PRIMARY KEY (b)) WITHOUT ROWID"},
        {0, "CREATE TABLE cv (\"A\" INT COLLATE nocase DEFAULT (('a' || ')')), \"[b]\" TEXT DEFAULT ')(', \"Ä\" CHAR(2) DEFAULT '''')"},
        {0, "CREATE VIRTUAL TABLE f USING fts5(p, q)"},
        {0, "CREATE TABLE g (a INT, b INT GENERATED ALWAYS AS (a+1) VIRTUAL, c INT, d INT AS (c*2) STORED, e TEXT)"},
        {1, "ALTER TABLE g ADD COLUMN h INT AS (a + c)"},
        {1, "ALTER TABLE cv RENAME TO CV2"},
        {0, "CREATE INDEX g_ix ON g (a DESC, c)"},
        {1, "DROP INDEX g_ix"},
        {1, "CREATE INDEX g_ix ON g (c, e DESC, a)"},
        {0, "CREATE UNIQUE INDEX w_ix ON w (a DESC)"},
        {1, "DROP TABLE w"},
        {1, "CREATE TABLE w (a INT PRIMARY KEY DESC, b TEXT UNIQUE)"},
    };
    // SQLite's own record of the table's indexes, read directly: the key's index and each index's
    // key columns in order with their directions.
    auto pragmaFacts = [&](const std::string& table) {
        std::string text;
        std::vector<std::pair<std::string, std::string>> indexes;
        {
            odbc::Statement st(db.Connection());
            st.ExecDirect("PRAGMA index_list(" + Q(table) + ")");
            while (st.Fetch())
                indexes.push_back({st.Text(2).value_or(""), st.Text(4).value_or("")});
        }
        std::sort(indexes.begin(), indexes.end());
        for (const auto& [index, origin] : indexes) {
            text += index + (origin == "pk" ? " (key):" : ":");
            odbc::Statement st(db.Connection());
            st.ExecDirect("PRAGMA index_xinfo(" + Q(index) + ")");
            // seqno, cid, name, desc, coll, key
            while (st.Fetch()) {
                st.Int(1);
                st.Int(2);
                const std::optional<std::string> name = st.Text(3);
                const bool desc = st.Int(4).value_or(0) != 0;
                st.Text(5);
                if (st.Int(6).value_or(0) == 1 && name)
                    text += " " + *name + (desc ? " desc" : " asc");
            }
            text += "\n";
        }
        return text;
    };
    auto ownFacts = [&](const std::string& table) {
        const std::optional<TSqliteIndexFacts> facts = catalog.IndexFacts(table);
        if (!facts)
            return std::string("no answer");
        std::string text;
        for (const auto& [index, columns] : facts->Columns) {
            text += index + (facts->KeyIndex == index ? " (key):" : ":");
            for (const TSqliteIndexFacts::TColumn& column : columns)
                text += " " + column.Name + (column.Desc ? " desc" : " asc");
            text += "\n";
        }
        return text;
    };
    for (const auto& [who, sql] : steps) {
        SCOPED_TRACE(sql);
        if (who == 0)
            Exec(sql);
        else
            otherExec(sql);
        for (const char* name : {"t", "u", "s", "w", "cv", "CV2", "f", "f_data", "f_config", "g"}) {
            ExpectDriversRows(catalog, name);
            EXPECT_EQ(ownFacts(name), pragmaFacts(name)) << name;
        }
    }
    EXPECT_NE(pragmaFacts("g").find("g_ix: c asc e desc a asc"), std::string::npos);
    EXPECT_TRUE(catalog.Fits());
}

using orvex::testing::SqliteStatementWatch;

// The statements of ours kept on a connection and asked for table after table are compiled by
// SQLite once a connection, not once a table (the driver compiles a statement without parameters
// again at every run): counted by SQLite itself, through the real driver, for the catalog's
// column list and index facts and the row read's declared types. The row read's probe for our
// functions, whose answer holds for the connection's session, runs once a session: once on each
// connection that asked it, and again after a reconnect.
TEST_F(SqliteColumnCatalog, KeptStatementsAreCompiledOnceAConnectionAndRunForEveryTable)
{
    orvex::testing::WatchSqliteStatements();
    SqliteOwnFunctions();
    constexpr int kTables = 6;
    std::vector<std::string> names;
    for (int i = 0; i < kTables; ++i) {
        names.push_back(Numbered("kept_", static_cast<std::size_t>(i)));
        Exec("CREATE TABLE " + names.back() + " (id INTEGER PRIMARY KEY, v TEXT UNIQUE, w REAL)");
        Exec("INSERT INTO " + names.back() + " (v, w) VALUES ('a', 1.5), ('b', NULL)");
    }
    const auto readRows = [](TODBCDatabase& source, const std::string& name) {
        TDataSetPtr read = source.CreateRowQuery("", name, {"id", "v", "w"}, "", qfForwardOnly | qfStreamRows);
        read->Open();
        EXPECT_NE(read->GetSql().find("orvex_real("), std::string::npos) << name << ": " << read->GetSql();
        int rows = 0;
        for (; !read->Eof(); read->Next())
            ++rows;
        EXPECT_EQ(rows, 2) << name;
        read->Close();
    };
    struct TCase {
        const char* What;
        const char* Marker; // a piece of the statement's text
        std::function<void(TODBCDatabase&, const std::string&)> Ask;
        bool OnceASession = false; // run once on each connection, not for every table
    };
    const TCase cases[] = {
        {"column list", "FROM pragma_table_info(?) p",
         [](TODBCDatabase& source, const std::string& name) {
             TCoreTable* table = source.Tables().Add();
             table->Name = name;
             table->RefreshCollection(table->Fields(), false);
             EXPECT_EQ(table->Fields().Count(), 3) << name;
         }},
        {"index facts", "pragma_index_xinfo(il.name)",
         [](TODBCDatabase& source, const std::string& name) {
             TCoreTable* table = source.Tables().Add();
             table->Name = name;
             table->RefreshCollection(table->Indexes(), false);
             EXPECT_EQ(table->Indexes().Count(), 2) << name;
         }},
        {"probe for our functions", "orvex_quote(0.5)", readRows, true},
        {"declared types", "SELECT name, type FROM pragma_table_info(?)", readRows},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TODBCDatabase source;
        source.ConnectionString = db.ConnectionString;
        {
            SqliteStatementWatch().Clear();
        }
        ASSERT_TRUE(source.Connect());
        for (const std::string& name : names)
            c.Ask(source, name);
        int starts = 0, fresh = 0, connections = 0;
        {
            std::lock_guard lock(SqliteStatementWatch().Lock);
            for (const auto& [sql, counts] : SqliteStatementWatch().BySql)
                if (sql.find(c.Marker) != std::string::npos) {
                    starts += counts.first;
                    fresh += counts.second;
                }
            connections = SqliteStatementWatch().Connections;
        }
        if (c.OnceASession) {
            EXPECT_GE(starts, 1);
            EXPECT_LE(starts, connections);
            EXPECT_LT(starts, kTables);
        } else {
            EXPECT_GE(starts, kTables); // asked for every table
        }
        EXPECT_GE(fresh, 1);
        EXPECT_LE(fresh, connections); // compiled once on each connection that asked it
        EXPECT_LT(fresh, kTables);
        if (!c.OnceASession)
            continue;
        // A new session asks again, on a streaming connection and on the source's own one
        // (reconnected in place): the answer kept was the old session's.
        const auto probeStarts = [&] {
            std::lock_guard lock(SqliteStatementWatch().Lock);
            int n = 0;
            for (const auto& [sql, counts] : SqliteStatementWatch().BySql)
                if (sql.find(c.Marker) != std::string::npos)
                    n += counts.first;
            return n;
        };
        for (const int flags : {int{qfForwardOnly | qfStreamRows}, int{qfForwardOnly}, int{qfForwardOnly}}) {
            source.Disconnect();
            ASSERT_TRUE(source.Connect());
            const int before = probeStarts();
            for (int i = 0; i < 2; ++i) {
                TDataSetPtr read = source.CreateRowQuery("", names[0], {"id", "v", "w"}, "", flags);
                read->Open();
                EXPECT_NE(read->GetSql().find("orvex_real("), std::string::npos) << read->GetSql();
                read->Close();
            }
            EXPECT_EQ(probeStarts(), before + 1) << flags;
        }
    }
    // A table made again with another declared type, on another connection, between two reads
    // on the same kept statements: the second read sees the new type.
    TODBCDatabase source;
    source.ConnectionString = db.ConnectionString;
    ASSERT_TRUE(source.Connect());
    const auto kindOfW = [&] {
        TDataSetPtr read = source.CreateRowQuery("", names[0], {"id", "v", "w"}, "", qfForwardOnly | qfStreamRows);
        read->Open();
        const TFieldType kind = read->GetFieldDef(2).DataType;
        read->Close();
        return kind;
    };
    EXPECT_NE(kindOfW(), ftFMTBcd);
    Exec("DROP TABLE " + names[0]);
    Exec("CREATE TABLE " + names[0] + " (id INTEGER PRIMARY KEY, v TEXT UNIQUE, w DECIMAL(10,2))");
    EXPECT_EQ(kindOfW(), ftFMTBcd);
}

// The statement kept for direct execution: one handle a connection, lease after lease, for
// statements read to their end (whole, or an aggregate's one row) and catalog calls, each answering
// as SQLite itself does over the same file; one left before its end, or failed, is freed; a lease
// taken while the kept one is in use gets a statement of its own; after a reconnect the kept
// handle is a new one. No statement of the source's own on it bars another connection's write
// (SQLite's, with no wait): kept unfinished, the look's and the measure's did.
TEST_F(SqliteColumnCatalog, DirectStatementsKeepOneHandleAConnectionAndAnswerAsSqliteDoes)
{
    constexpr int kTables = 6;
    std::vector<std::string> names;
    for (int i = 0; i < kTables; ++i) {
        names.push_back(Numbered("direct_", static_cast<std::size_t>(i)));
        Exec("CREATE TABLE " + names.back() + " (id INTEGER PRIMARY KEY, v TEXT)");
        for (int r = 0; r < i; ++r) // table i holds i rows
            Exec("INSERT INTO " + names.back() + " (v) VALUES ('" + std::string(static_cast<std::size_t>(r + 1), 'x') + "')");
    }
    Exec("CREATE TABLE direct_child (id INTEGER PRIMARY KEY, p INTEGER REFERENCES direct_1 (id))");
    // SQLite's own answers (every row's cells joined), and its writes, which fail at once where
    // another connection holds a read transaction.
    sqlite3* own = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &own, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(own, 0);
    const auto sqliteRows = [own](const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(own, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                row += (text ? text : "<null>") + std::string("|");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        return rows;
    };
    const auto rowsOf = [](odbc::Statement& st, std::size_t most) {
        std::vector<std::string> rows;
        const int columns = st.ColumnCount();
        while (rows.size() < most && st.Fetch()) {
            std::string row;
            for (int c = 1; c <= columns; ++c)
                row += st.Text(c).value_or("<null>") + "|";
            rows.push_back(row);
        }
        return rows;
    };
    struct TCase {
        const char* What;
        std::function<std::string(const std::string&)> Sql;
        std::size_t Rows; // read at most (0: the statement fails)
        bool Kept;        // its handle is the next lease's
    };
    const TCase cases[] = {
        {"rows read whole", [](const std::string& t) { return "SELECT id, v FROM " + t + " ORDER BY id"; }, 100, true},
        {"an aggregate's row", [](const std::string& t) { return "SELECT count(*), max(rowid) - min(rowid), group_concat(v) FROM " + t; }, 1, true},
        {"left after the first row", [](const std::string& t) { return "SELECT v, length(v) FROM " + t + " ORDER BY id"; }, 1, false},
        {"failed", [](const std::string& t) { return "SELECT nothing FROM " + t; }, 0, false},
    };
    const void* previous = nullptr;
    bool previousKept = false;
    int write = 0;
    for (int round = 0; round < 2; ++round) { // the same texts again: the driver compiles each anew
        for (const std::string& name : names) {
            for (const TCase& c : cases) {
                SCOPED_TRACE(std::string(c.What) + ", " + name);
                const std::string sql = c.Sql(name);
                {
                    const TKeptStatementLease lease = LeaseDirectStatement(db.Connection());
                    odbc::Statement& st = lease.Statement();
                    if (previousKept) {
                        EXPECT_EQ(st.Handle(), previous);
                    }
                    previous = st.Handle();
                    previousKept = c.Kept;
                    if (c.Rows == 0) {
                        EXPECT_THROW(st.ExecDirect(sql), odbc::EOdbcError);
                    } else {
                        st.ExecDirect(sql);
                        std::vector<std::string> expected = sqliteRows(sql);
                        if (expected.size() > c.Rows)
                            expected.resize(c.Rows);
                        EXPECT_EQ(rowsOf(st, c.Rows), expected);
                    }
                }
                const std::string insert = "INSERT INTO direct_child (p) VALUES (" + std::to_string(++write) + ")";
                EXPECT_EQ(sqlite3_exec(own, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(own);
            }
        }
    }
    {
        // The driver's catalog call on it, and a lease taken meanwhile.
        const TKeptStatementLease lease = LeaseDirectStatement(db.Connection());
        lease.Statement().ForeignKeys(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::string("direct_child"));
        const TKeptStatementLease other = LeaseDirectStatement(db.Connection());
        EXPECT_NE(other.Statement().Handle(), lease.Statement().Handle());
        other.Statement().ExecDirect("SELECT count(*) FROM " + names[3]);
        EXPECT_EQ(rowsOf(other.Statement(), 100), sqliteRows("SELECT count(*) FROM " + names[3]));
        const std::vector<std::string> keys = rowsOf(lease.Statement(), 100);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_NE(keys[0].find("|direct_1|id|"), std::string::npos) << keys[0];
        EXPECT_NE(keys[0].find("|direct_child|p|"), std::string::npos) << keys[0];
        previous = lease.Statement().Handle();
    }
    {
        const TKeptStatementLease lease = LeaseDirectStatement(db.Connection());
        EXPECT_EQ(lease.Statement().Handle(), previous); // the catalog call's, read to its end
    }
    // The source's own per-table statements on it: the columns' measure and foreign keys while
    // planning, the look of a small table's read (on a pooled connection); every table read as
    // SQLite holds it, and no statement of them bars a write.
    SqliteOwnFunctions();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TCoreTable* table = db.Tables().Add();
        table->Name = name;
        table->RefreshCollection(table->Fields(), false);
        table->RefreshCollection(table->ForeignKeys(), false);
        const std::string insert = "INSERT INTO direct_child (p) VALUES (" + std::to_string(++write) + ")";
        EXPECT_EQ(sqlite3_exec(own, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(own);
        TDataSetPtr read = db.CreateRowQuery("", name, {"id", "v"}, "", qfForwardOnly | qfStreamRows);
        read->Open();
        std::vector<std::string> rows;
        for (; !read->Eof(); read->Next())
            rows.push_back(VariantToText(read->GetValue(0)) + "|" + VariantToText(read->GetValue(1)) + "|");
        read->Close();
        EXPECT_EQ(rows, sqliteRows("SELECT id, v FROM " + name + " ORDER BY id"));
        EXPECT_EQ(sqlite3_exec(own, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(own);
    }
    db.Disconnect();
    ASSERT_TRUE(db.Connect());
    const TKeptStatementLease lease = LeaseDirectStatement(db.Connection());
    lease.Statement().ExecDirect("SELECT count(*) FROM " + names[5]);
    EXPECT_EQ(rowsOf(lease.Statement(), 100), sqliteRows("SELECT count(*) FROM " + names[5]));
    sqlite3_close(own);
}

// A table's index questions asked right after its column read, as the source asks them, are
// answered from that read where it found no index: the answers must be those the questions' own
// statements give for the same name, asked alone on another catalog of the connection, and those
// of the driver's SQLStatistics and SQLPrimaryKeys. The tables are generated: every key form
// (none, the row id's under each spelling and place, keys SQLite keeps an index for, WITHOUT ROWID,
// STRICT) with every index form (none, UNIQUE, an index of columns, of an expression, partial)
// and with and without a foreign key, over the declared types in turn; then names of other case,
// with quotes, blanks and letters beyond ASCII, views, a missing name, temporary tables shadowing
// main's both ways and an attached database's table. Where the read served them, no statement of
// theirs may start; a question of another name, or a second one, asks its statement.
TEST_F(SqliteColumnCatalog, IndexQuestionsAfterTheColumnReadAreTheirStatementsAndTheDriversAnswers)
{
    orvex::testing::WatchSqliteStatements();
    SqliteOwnFunctions();
    SqliteCatalogFunctions();
    TODBCDatabase source; // a connection opened after the watch
    source.ConnectionString = db.ConnectionString;
    ASSERT_TRUE(source.Connect());
    odbc::Connection& connection = source.Connection();
    const auto exec = [&](const std::string& sql) {
        odbc::Statement st(connection);
        st.ExecDirect(sql);
    };
    const std::vector<std::string> types = TypeWords(connection);
    struct TKeyForm {
        const char* Column; // the key column's definition ("" for none), %t its type
        const char* Constraint;
        const char* After;
    };
    const std::vector<TKeyForm> keys{
        {"k %t", "", ""},
        {"k INTEGER PRIMARY KEY", "", ""},
        {"k integer primary key autoincrement", "", ""},
        {"k InTeGeR", ", PRIMARY KEY (k ASC)", ""},
        {"k INTEGER", ", PRIMARY KEY (k DESC)", ""},
        {"k INTEGER CONSTRAINT pk_named PRIMARY KEY NOT NULL", "", ""},
        {"k INTEGER PRIMARY KEY", "", " STRICT"},
        {"k INT PRIMARY KEY", "", ""},
        {"k INTEGER PRIMARY KEY DESC", "", ""},
        {"k INTEGER", ", PRIMARY KEY (k, a)", ""},
        {"k INTEGER PRIMARY KEY", "", " WITHOUT ROWID"},
        {"k %t PRIMARY KEY", "", ""},
    };
    const std::vector<std::string> indexForms{"", "UNIQUE (a)", "INDEX ON (b, a DESC)", "INDEX ON (a + 1)",
                                              "INDEX ON (b) WHERE b > 0"};
    exec("CREATE TABLE parent (id INTEGER PRIMARY KEY, u TEXT UNIQUE)");
    std::vector<std::string> names{"parent"};
    std::size_t typeAt = 0;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        for (std::size_t i = 0; i < indexForms.size(); ++i) {
            for (const bool foreign : {false, true}) {
                const std::string type = types[typeAt++ % types.size()];
                const bool strict = std::string(keys[k].After) == " STRICT";
                const std::string aType = strict ? "INTEGER" : type, bType = strict ? "TEXT" : "TEXT";
                std::string key = keys[k].Column;
                if (const auto at = key.find("%t"); at != std::string::npos)
                    key.replace(at, 2, strict ? "INTEGER" : type);
                const std::string name = "gen_" + std::to_string(k) + "_" + std::to_string(i) + (foreign ? "_f" : "");
                std::string ddl = "CREATE TABLE " + name + " (" + key + ", a " + aType + ", b " + bType +
                                  (foreign ? " REFERENCES parent (id)" : "");
                if (indexForms[i].starts_with("UNIQUE"))
                    ddl += ", " + indexForms[i];
                ddl += std::string(keys[k].Constraint) + ")" + keys[k].After;
                exec(ddl);
                if (indexForms[i].starts_with("INDEX"))
                    exec("CREATE INDEX " + name + "_i " + indexForms[i].substr(6, 3) + name + indexForms[i].substr(8));
                names.push_back(name);
            }
        }
    }
    const std::filesystem::path other = folder / "other.db";
    for (const std::string& sql : std::vector<std::string>{
             "CREATE TABLE \"ix \"\"odd\"\" \u00e4\" (\"v'\" TEXT, \"k \u00f6\" INTEGER PRIMARY KEY)",
             "CREATE VIEW ix_view AS SELECT * FROM gen_1_0",
             "CREATE TABLE ix_shadow (id INTEGER PRIMARY KEY)",
             "CREATE TEMP TABLE ix_shadow (x INT)",
             "CREATE TABLE ix_shadow2 (x INT)",
             "CREATE TEMP TABLE ix_shadow2 (id INTEGER PRIMARY KEY)",
             "ATTACH DATABASE " + EncloseDoubled(other.string(), '\'', '\'') + " AS other",
             "CREATE TABLE other.ix_other (id INTEGER PRIMARY KEY)",
         })
        exec(sql);
    for (const char* name : {"GEN_1_0", "Gen_2_0_f", "ix \"odd\" \u00e4", "ix_view", "ix_shadow", "ix_shadow2",
                             "ix_other", "ix_none"})
        names.push_back(name);

    const auto driverRows = [&](const std::string& table, bool key) { return DriverIndexRows(connection, table, key); };
    const auto shown = DescribeCatalogRows<TWideCatalogRow>;
    const auto shownFacts = [](const std::optional<TSqliteIndexFacts>& facts) {
        if (!facts)
            return std::string("<none>");
        std::string text = "key index " + facts->KeyIndex.value_or("<none>") + "\n";
        for (const auto& [index, columns] : facts->Columns) {
            text += index + ":";
            for (const TSqliteIndexFacts::TColumn& c : columns)
                text += " " + c.Name + (c.Desc ? " desc #" : " asc #") + std::to_string(c.Position);
            text += "\n";
        }
        return text;
    };
    const auto shownRows = [&](const std::optional<TSqliteIndexlessRows>& rows) {
        return rows ? shown(rows->Statistics.FRows) + "--\n" + shown(rows->PrimaryKeys.FRows) : std::string("<none>");
    };
    const auto questionStarts = [] {
        return SqliteStatementWatch().StartsOf("pragma_index_xinfo(il.name)").first +
               SqliteStatementWatch().StartsOf("FROM pragma_table_info(?) WHERE pk > 0").first;
    };
    TSqliteCatalog alone(connection), afterRead(connection);
    int served = 0, answeredByDriversRows = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The questions' own statements, asked alone.
        const std::optional<TSqliteIndexFacts> facts = alone.IndexFacts(name);
        std::optional<TSqliteIndexlessRows> rows;
        if (facts && facts->Columns.empty())
            rows = alone.IndexlessRows(name);
        // As the source asks them: the columns first.
        const std::optional<TSqliteColumnRows> columns = afterRead.Columns(name);
        const bool read = columns && !columns->Rows().empty();
        const int before = questionStarts();
        const std::optional<TSqliteIndexFacts> factsAfter = afterRead.IndexFacts(name);
        std::optional<TSqliteIndexlessRows> rowsAfter;
        if (factsAfter && factsAfter->Columns.empty())
            rowsAfter = afterRead.IndexlessRows(name);
        const bool noStatement = questionStarts() == before;
        EXPECT_EQ(shownFacts(factsAfter), shownFacts(facts));
        EXPECT_EQ(shownRows(rowsAfter), shownRows(rows));
        if (read && facts && facts->Columns.empty()) {
            EXPECT_TRUE(noStatement) << "asked again after the column read";
            ++served;
        } else if (facts && !facts->Columns.empty()) {
            EXPECT_FALSE(noStatement) << "an index's facts not read";
        }
        if (rows) {
            EXPECT_EQ(shown(rows->Statistics.FRows), shown(driverRows(name, false)));
            EXPECT_EQ(shown(rows->PrimaryKeys.FRows), shown(driverRows(name, true)));
            ++answeredByDriversRows;
        }
        // Asked once more, or for another name after the read: their statements answer, alike.
        const int again = questionStarts();
        EXPECT_EQ(shownRows(rowsAfter ? afterRead.IndexlessRows(name) : std::nullopt), shownRows(rowsAfter));
        if (rowsAfter) {
            EXPECT_GT(questionStarts(), again) << "served twice";
        }
        afterRead.Columns(name);
        EXPECT_EQ(shownFacts(afterRead.IndexFacts("parent")), shownFacts(alone.IndexFacts("parent")));
        EXPECT_EQ(shownRows(afterRead.IndexlessRows(name)), shownRows(alone.IndexlessRows(name)))
            << "after another name's question";
    }
    // Each key form SQLite keeps no index for (seven), with and without a foreign key, and the
    // four named tables and views of main's names were served (a name in another case is none of
    // main's names to the driver, which gives it no column: answered alike, not counted).
    EXPECT_GE(served, 18);
    EXPECT_GE(answeredByDriversRows, served);
}
