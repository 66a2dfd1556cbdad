// A PostgreSQL table's catalog as the source reads it (primary keys, indexes and column lists by
// queries of its own, the driver's column rows asked by an escaped pattern, auto-numbered columns
// from the driver's catalog rows) against the
// driver's own answers, field by field, on the live test server: a table holding a column of every
// type the server's pg_type lists, columns with sizes, odd and case-variant names, a name in two
// schemas, a view, a partitioned table, dropped, generated and identity columns, indexes of
// every kind.
#include "metadata/odbc/PostgreSqlCatalog.h"
#include "metadata/odbc/PostgreSqlDescribe.h"
#include "metadata/odbc/PostgreSqlResultColumnBatch.h"
#include "metadata/odbc/PostgreSqlRowTexts.h"
#include "metadata/odbc/PostgreSqlTableCatalog.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/tests/CatalogProbes.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/ado/AdoConnectionString.h"
#include "platform/base/Quoting.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace orvex;

namespace {

using TRow = orvex::testing::TWideCatalogRow;
using orvex::testing::DescribeCatalogRows;
using orvex::testing::ReadWideCatalogRows;
using orvex::testing::DescribeFields;
using orvex::testing::DescribeIndexes;


class PostgreSqlCatalog : public orvex::testing::TPostgreSqlProbeSchemas {
protected:
    PostgreSqlCatalog() : TPostgreSqlProbeSchemas("cat probe \"ü_", "Cat_Other_") {}

    // A source on the test server that reads its catalog by the driver's calls alone: the
    // reference our own queries are held to.
    static void ConnectReadingByTheDriversCalls(TODBCDatabase& reference)
    {
        reference.SetName(orvex::testing::kPostgreSqlDsn);
        reference.Login = orvex::testing::kTestLogin;
        reference.Password = orvex::testing::kTestPassword;
        reference.OwnCatalogQueries = false;
        ASSERT_TRUE(reference.Connect());
    }

    // Tables of every kind in both schemas: a column of every type pg_type lists, sizes, odd and
    // case-variant names, a name in both schemas, dropped, generated and auto-numbered columns,
    // indexes of every kind, a partitioned table, a view.
    void BuildProbeTables()
    {
        const std::string a = Q(schemas[0]) + ".", b = Q(schemas[1]) + ".";
        // Types of our own of every kind the server knows, each also as an array (pg_type lists both).
        for (const std::string& sql : {
                 "CREATE TYPE " + a + "mood AS ENUM ('sad', 'ok')",
                 "CREATE TYPE " + a + "pair AS (x int, y text)",
                 "CREATE TYPE " + a + "floatrange AS RANGE (subtype = float8)",
                 "CREATE SEQUENCE " + a + "counter",
                 "CREATE DOMAIN " + a + "counted AS bigint DEFAULT nextval('" + EncloseDoubled(schemas[0], '"', '"') +
                     ".counter'::regclass) NOT NULL",
                 "CREATE DOMAIN " + a + "short_text AS varchar(10) CHECK (VALUE <> '')",
                 "CREATE DOMAIN " + a + "money2 AS numeric(8, 2)",
                 // Domains over the types whose values are read as the server's text.
                 "CREATE DOMAIN " + a + "day AS date CHECK (VALUE > '1900-01-01')",
                 "CREATE DOMAIN " + a + "day_again AS " + a + "day",
                 "CREATE DOMAIN " + a + "stamp AS timestamptz(2)",
                 "CREATE DOMAIN " + a + "blob AS bytea",
                 "CREATE DOMAIN " + a + "cash AS money",
             })
            Exec(sql);

        // A column of every type pg_type lists that a table can hold (pseudo-types and the like
        // refuse); the same but domains in a second table (a table without a domain column is
        // described by a query of its own).
        Exec("CREATE TABLE " + a + "every_type (id int PRIMARY KEY)");
        Exec("CREATE TABLE " + a + "every_type_but_domains (id int PRIMARY KEY)");
        std::vector<std::string> types;
        std::vector<bool> domains;
        {
            odbc::Statement st(db.Connection());
            st.Prepare("SELECT t.oid::regtype::text, (t.typtype = 'd')::int FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace "
                       "WHERE t.typtype <> 'p' AND (n.nspname IN ('pg_catalog', 'information_schema') OR n.nspname = ?) "
                       "ORDER BY t.oid");
            st.BindParameters({TVariant(schemas[0])});
            st.Execute();
            while (st.Fetch()) {
                types.push_back(*st.Text(1));
                domains.push_back(*st.Text(2) == "1");
            }
        }
        int held = 0, heldBut = 0;
        for (std::size_t i = 0; i < types.size(); ++i) {
            const std::string column = " ADD COLUMN " + Q("c" + std::to_string(i) + " " + types[i]) + " " + types[i];
            held += TryExec("ALTER TABLE " + a + "every_type" + column);
            if (!domains[i])
                heldBut += TryExec("ALTER TABLE " + a + "every_type_but_domains" + column);
        }
        // Not a handful: base types, their arrays, the catalogs' row types, ours.
        EXPECT_GT(held, 300);
        EXPECT_GT(heldBut, 300);
        Exec("ALTER TABLE " + a + "every_type DROP COLUMN " + Q("c1 " + types[1])); // a dropped column among them

        const std::vector<std::string> ddl{
            // Sizes, and the same types without them.
            "CREATE TABLE " + a + "sized (v10 varchar(10), v varchar, c3 char(3), c bpchar, n12 numeric(12, 4), n5 numeric(5), "
                "n numeric, t3 time(3), tz0 timestamptz(0), ts2 timestamp(2), i1 interval(1), ids interval day to second(2), "
                "b5 bit(5), vb7 varbit(7), vb varbit, a2 varchar(4)[], d " + a + "money2, s " + a + "short_text)",
            // Auto-numbering of every kind, generated and dropped columns, a default that is not a sequence.
            "CREATE TABLE " + a + Q("Mi\"x ed_%") + " (s serial, bs bigserial PRIMARY KEY, ss smallserial, "
                "ia int GENERATED ALWAYS AS IDENTITY, ib bigint GENERATED BY DEFAULT AS IDENTITY, "
                "g int GENERATED ALWAYS AS (s * 2) STORED, dropped int, k " + a + "counted, "
                "n bigint DEFAULT nextval('" + EncloseDoubled(schemas[0], '"', '"') + ".counter'::regclass), "
                "plain int DEFAULT 7, t text DEFAULT 'nextval')",
            "ALTER TABLE " + a + Q("Mi\"x ed_%") + " DROP COLUMN dropped",
            // Case variants and a LIKE pattern of another name.
            "CREATE TABLE " + a + "upper (id int PRIMARY KEY, v text)",
            "CREATE TABLE " + a + "\"UPPER\" (\"ID\" int, \"V\" text, PRIMARY KEY (\"V\", \"ID\"))",
            "CREATE TABLE " + a + "\"Upper\" (id int UNIQUE, v text)",
            "CREATE TABLE " + a + "up_er (x int)",
            "CREATE TABLE " + a + Q("back\\slash") + " (x int PRIMARY KEY)",
            "CREATE TABLE " + a + Q("back\\\\slash") + " (y int PRIMARY KEY)",
            "CREATE TABLE " + a + Q("per%cent") + " (x int PRIMARY KEY)",
            "CREATE TABLE " + a + Q("per_cent") + " (y int)",
            // The same name in both schemas, different columns and keys.
            "CREATE TABLE " + a + "twin (a int, b int, c text, PRIMARY KEY (a, b) INCLUDE (c))",
            "CREATE TABLE " + b + "twin (z text PRIMARY KEY, y int)",
            // Indexes of every kind.
            "CREATE TABLE " + a + Q("idx \"kinds\" ß") + " (a int, b text, c int, d int, gone int, e int, r int4range, "
                "j jsonb, PRIMARY KEY (a, c) INCLUDE (d))",
            "ALTER TABLE " + a + Q("idx \"kinds\" ß") + " DROP COLUMN gone",
            "CREATE UNIQUE INDEX " + Q("u \"desc\"") + " ON " + a + Q("idx \"kinds\" ß") + " (c DESC, b)",
            "CREATE INDEX x_expr ON " + a + Q("idx \"kinds\" ß") + " (lower(b), a, (c + d))",
            "CREATE INDEX x_part ON " + a + Q("idx \"kinds\" ß") + " (e) WHERE e > 0",
            "CREATE INDEX x_hash ON " + a + Q("idx \"kinds\" ß") + " USING hash (b)",
            "CREATE INDEX x_gist ON " + a + Q("idx \"kinds\" ß") + " USING gist (r)",
            "CREATE INDEX x_gin ON " + a + Q("idx \"kinds\" ß") + " USING gin (j)",
            "CREATE INDEX x_brin ON " + a + Q("idx \"kinds\" ß") + " USING brin (e)",
            "CREATE INDEX x_clu ON " + a + Q("idx \"kinds\" ß") + " (e NULLS FIRST, d DESC NULLS LAST)",
            "CLUSTER " + a + Q("idx \"kinds\" ß") + " USING x_clu",
            "CREATE INDEX \"X_Include\" ON " + a + Q("idx \"kinds\" ß") + " (a) INCLUDE (e, b)",
            "CREATE UNIQUE INDEX x_nulls ON " + a + Q("idx \"kinds\" ß") + " (d) NULLS NOT DISTINCT",
            // A table without any index; a partitioned one with its key and an index, and a partition.
            "CREATE TABLE " + a + "bare (x int, y text)",
            "CREATE TABLE " + a + "parted (id int, at date, v text, PRIMARY KEY (id, at)) PARTITION BY RANGE (at)",
            "CREATE INDEX parted_v ON " + a + "parted (v)",
            "CREATE TABLE " + a + "parted_2026 PARTITION OF " + a + "parted FOR VALUES FROM ('2026-01-01') TO ('2027-01-01')",
            // A view over a table with auto-numbered columns.
            "CREATE VIEW " + a + Q("view \"v\"") + " AS SELECT s, bs, t FROM " + a + Q("Mi\"x ed_%"),
        };
        for (const std::string& sql : ddl) {
            // NULLS NOT DISTINCT is of servers 15 on; every other statement must run.
            if (!TryExec(sql)) {
                EXPECT_NE(sql.find("NULLS NOT DISTINCT"), std::string::npos) << sql;
            }
        }
    }

    // Beside the probe tables: a table of every type modifier (sizes, precisions, interval
    // fields, bit strings, arrays and domains of sized types), the same as views, a materialized
    // view and an inheriting table, a copy of every type with every column NOT NULL, a table of no
    // columns.
    void BuildTypeModifierTables()
    {
        const std::string a = Q(schemas[0]) + ".", b = Q(schemas[1]) + ".";
        for (const std::string& sql : {
                 "CREATE DOMAIN " + a + "v20 AS varchar(20)",
                 "CREATE DOMAIN " + a + "n_10_3 AS numeric(10, 3) NOT NULL",
                 "CREATE DOMAIN " + a + "t_3 AS time(3)",
                 "CREATE TABLE " + a + "typmods (v1 varchar(1), v300 varchar(300), vbig varchar(10485760), c1 char(1), "
                     "c300 char(300), n1 numeric(1), n38 numeric(38, 38), n1000 numeric(1000, 500), n20 numeric(20), "
                     "t0 time(0), t6 time(6), ttz3 timetz(3), ts0 timestamp(0), tstz6 timestamptz(6), iy interval year, "
                     "iym interval year to month, idh interval day to hour, ims interval minute to second(0), "
                     "is3 interval second(3), ih interval hour, i6 interval(6), b1 bit(1), b64 bit(64), vb1 varbit(1), "
                     "va5 varchar(5)[], na numeric(10, 2)[], ta time(2)[], ca char(7)[][], d20 " + a + "v20, "
                     "d103 " + a + "n_10_3, dt3 " + a + "t_3, d20a " + a + "v20[])",
                 "CREATE TABLE " + b + "every_type_copy (LIKE " + a + "every_type INCLUDING DEFAULTS)",
                 "CREATE VIEW " + a + "every_type_view AS SELECT * FROM " + a + "every_type",
                 "CREATE VIEW " + a + "typmods_view AS SELECT * FROM " + a + "typmods",
                 "COMMENT ON COLUMN " + a + "typmods.v1 IS 'a remark'",
                 "CREATE MATERIALIZED VIEW " + a + "typmods_kept AS SELECT * FROM " + a + "typmods",
                 "CREATE TABLE " + a + "typmods_child () INHERITS (" + a + "typmods)",
                 "CREATE TABLE " + a + "no_columns ()",
             })
            Exec(sql);
        // Negative scales are of servers 15 on.
        TryExec("ALTER TABLE " + a + "typmods ADD COLUMN nneg numeric(5, -2)");
        // Every column of the copy NOT NULL.
        {
            std::vector<std::string> names;
            odbc::Statement st(db.Connection());
            st.Prepare("SELECT attname FROM pg_attribute WHERE attrelid = to_regclass(?) AND attnum > 0 AND NOT attisdropped");
            st.BindParameters({TVariant(b + "every_type_copy")});
            st.Execute();
            while (st.Fetch())
                names.push_back(*st.Text(1));
            ASSERT_GT(names.size(), 300u);
            for (const std::string& name : names)
                Exec("ALTER TABLE " + b + "every_type_copy ALTER COLUMN " + Q(name) + " SET NOT NULL");
        }
    }

    // A table whose column names hold what a row value's text quotes or escapes (commas, quotes,
    // backslashes, parentheses, blanks, letters beyond ASCII, the word NULL), a domain's column
    // among them (a NULL type name in the result columns' rows).
    void BuildOddColumnNames()
    {
        Exec("CREATE TABLE " + Q(schemas[0]) + "." + Q("odd, (names) \\ \"ü\"") + " (" + Q("a,b") + " int, " + Q("q\"uote") +
             " text, " + Q("back\\slash\\") + " varchar(5), " + Q("(paren)") + " numeric(4, 1), " + Q(" blank  ") +
             " text, " + Q("ünï ß €") + " date, " + Q("NULL") + " int, " + Q(")") + " money, " + Q("\\\"") + " " +
             Q(schemas[0]) + ".short_text, " + Q("(\",\\)") + " bytea)");
        Exec("INSERT INTO " + Q(schemas[0]) + "." + Q("odd, (names) \\ \"ü\"") + " (" + Q("a,b") + ") VALUES (1)");
    }

    // Connection strings of the roads a source is reached by ("": the data source as it is): the
    // OLE DB form's MSDASQL string, settings that change the driver's sizes and types, a session
    // escaping strings with backslashes and the driver writing parameters into the text.
    std::vector<std::pair<std::string, std::string>> Roads() const
    {
        const TConnectionPairs credentials{{"UID", orvex::testing::kTestLogin}, {"PWD", orvex::testing::kTestPassword}};
        auto oleDbRoad = [&credentials](TConnectionPairs pairs) {
            pairs.insert(pairs.begin(), {"Provider", "MSDASQL"});
            pairs.insert(pairs.end(), credentials.begin(), credentials.end());
            return TranslateAdoConnectionString(BuildOleDbConnectionString(pairs)).OdbcConnectionString;
        };
        return {
            {"the data source", ""},
            {"the OLE DB form", oleDbRoad({{"DSN", orvex::testing::kPostgreSqlDsn}})},
            {"other settings", oleDbRoad({{"DSN", orvex::testing::kPostgreSqlDsn}, {"MaxVarcharSize", "100"},
                                          {"TextAsLongVarchar", "0"}, {"UnknownSizes", "1"}, {"BoolsAsChar", "0"},
                                          {"MaxLongVarcharSize", "1000"}})},
            {"escaping strings", oleDbRoad({{"DSN", orvex::testing::kPostgreSqlDsn},
                                            {"ConnSettings", "SET standard_conforming_strings = off"},
                                            {"UseServerSidePrepare", "0"}})},
        };
    }

    // The source reached by a road of Roads().
    static void SetRoad(TODBCDatabase& source, const std::string& connectionString)
    {
        if (connectionString.empty()) {
            source.SetName(orvex::testing::kPostgreSqlDsn);
            source.Login = orvex::testing::kTestLogin;
            source.Password = orvex::testing::kTestPassword;
        } else {
            source.ConnectionString = connectionString;
        }
    }

    // The relations of both schemas: schema, name, relkind.
    std::vector<std::vector<std::string>> Relations()
    {
        std::vector<std::vector<std::string>> out;
        odbc::Statement st(db.Connection());
        st.Prepare("SELECT n.nspname, c.relname, c.relkind::text FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                   "WHERE n.nspname IN (?, ?) AND c.relkind IN ('r', 'p', 'v', 'm', 'f') ORDER BY 1, 2");
        st.BindParameters({TVariant(schemas[0]), TVariant(schemas[1])});
        st.Execute();
        while (st.Fetch())
            out.push_back({*st.Text(1), *st.Text(2), *st.Text(3)});
        return out;
    }
};

TEST_P(PostgreSqlCatalog, OwnQueriesGiveTheDriversRowsForEveryTypeNameAndIndexKind)
{
    BuildProbeTables();
    // One set of prepared queries for every table, as the source keeps them: planned once the
    // server takes a plan for all (after five tables), the later tables test that plan.
    TPostgreSqlCatalogQueries queries(db.Connection());
    const auto relations = Relations();
    ASSERT_GE(relations.size(), 19u);
    std::size_t keyRows = 0, indexRows = 0, columnRows = 0, autoColumns = 0, expressions = 0, togetherTables = 0;
    TKeptStatementLease together;
    for (const auto& relation : relations) {
        const std::string& schema = relation[0];
        const std::string& table = relation[1];
        const bool view = relation[2] == "v";
        SCOPED_TRACE(schema + "." + table);

        // Columns asked by the escaped name and by the plain name as a pattern: the same rows,
        // every column.
        std::vector<TRow> byPattern, byName;
        {
            odbc::Statement st(db.Connection());
            st.Columns(std::nullopt, schema, table, std::nullopt);
            for (TRow& row : ReadWideCatalogRows(st))
                if (row[1] == schema && row[2] == table) // a pattern matches more
                    byPattern.push_back(std::move(row));
        }
        {
            odbc::Statement st(db.Connection());
            st.Columns(std::nullopt, EscapePostgreSqlPattern(schema), EscapePostgreSqlPattern(table), std::nullopt);
            byName = ReadWideCatalogRows(st);
        }
        // ORDINAL_POSITION aside: the driver counts it along its rows, so a pattern that also
        // matches another table ("per_cent" matches "per%cent") numbers on from that table's.
        for (std::size_t i = 0; i < byName.size(); ++i)
            EXPECT_EQ(byName[i][16], std::to_string(i + 1));
        auto withoutPosition = [](std::vector<TRow> rows) {
            for (TRow& row : rows)
                row[16].reset();
            return rows;
        };
        EXPECT_EQ(withoutPosition(byName), withoutPosition(byPattern))
            << "by name:\n" << DescribeCatalogRows(byName) << "by pattern:\n" << DescribeCatalogRows(byPattern);
        columnRows += byName.size();

        // Each column's AUTO_INCREMENT in the catalog rows against the driver's description of
        // the table's result, column by column.
        if (!view) {
            odbc::Statement st(db.Connection());
            st.Prepare("SELECT * FROM " + Q(schema) + "." + Q(table) + " WHERE 1=0");
            const int count = st.ColumnCount();
            ASSERT_EQ(static_cast<std::size_t>(count), byName.size());
            for (int i = 1; i <= count; ++i) {
                const std::string name = st.DescribeColumn(i).name;
                const auto described = st.ColumnAttribute(i, SQL_DESC_AUTO_UNIQUE_VALUE);
                ASSERT_TRUE(described.has_value());
                const TRow& row = byName[static_cast<std::size_t>(i - 1)];
                EXPECT_EQ(row[3], name);
                ASSERT_TRUE(row[20].has_value()) << name;
                EXPECT_EQ(*row[20] != "0", *described == SQL_TRUE) << name << " " << *row[5];
                autoColumns += *described == SQL_TRUE;
            }
        }

        // The primary key and the index list.
        {
            odbc::Statement driver(db.Connection());
            driver.PrimaryKeys(std::nullopt, schema, table);
            const std::vector<TRow> expected = ReadWideCatalogRows(driver);
            odbc::Statement* own = queries.PrimaryKeys(schema, table);
            ASSERT_NE(own, nullptr);
            const std::vector<TRow> got = ReadWideCatalogRows(*own);
            EXPECT_EQ(got, expected) << "own:\n" << DescribeCatalogRows(got) << "driver:\n" << DescribeCatalogRows(expected);
            keyRows += expected.size();
        }

        // The four asked in one round trip: each part the rows of its own query, cell by cell as
        // the driver gives that query's cells (the key and the index list the driver's own rows).
        {
            std::optional<TPostgreSqlTableCatalog> asked = ReadPostgreSqlTableCatalog(db.Connection(), together, schema, table);
            ASSERT_TRUE(asked.has_value());
            ++togetherTables;
            odbc::Statement columns(db.Connection());
            columns.Prepare(PostgreSqlColumnsSql());
            columns.BindParameters({TVariant(table), TVariant(schema)});
            columns.Execute();
            const std::vector<TRow> expectedColumns = ReadWideCatalogRows(columns);
            EXPECT_FALSE(expectedColumns.empty());
            EXPECT_EQ(asked->Columns, expectedColumns) << "together:\n"
                                                       << DescribeCatalogRows(asked->Columns) << "alone:\n"
                                                       << DescribeCatalogRows(expectedColumns);
            odbc::Statement keys(db.Connection());
            keys.PrimaryKeys(std::nullopt, schema, table);
            const std::vector<TRow> expectedKeys = ReadWideCatalogRows(keys);
            EXPECT_EQ(asked->PrimaryKeys.Rows(), expectedKeys)
                << "together:\n" << DescribeCatalogRows(asked->PrimaryKeys.Rows()) << "driver:\n"
                << DescribeCatalogRows(expectedKeys);
            std::vector<TRow> expectedIndexes;
            if (view) { // the driver refuses a view's index list; our query's rows, none
                odbc::Statement* own = queries.Statistics(schema, table);
                ASSERT_NE(own, nullptr);
                expectedIndexes = ReadWideCatalogRows(*own);
            } else {
                odbc::Statement indexes(db.Connection());
                indexes.Statistics(std::nullopt, schema, table, false, true);
                expectedIndexes = ReadWideCatalogRows(indexes);
            }
            EXPECT_EQ(asked->Statistics.Rows(), expectedIndexes)
                << "together:\n" << DescribeCatalogRows(asked->Statistics.Rows()) << "driver:\n"
                << DescribeCatalogRows(expectedIndexes);
            EXPECT_EQ(asked->MayHaveForeignKeys, queries.MayHaveForeignKeys(schema, table));
        }
        if (!view) {
            odbc::Statement driver(db.Connection());
            driver.Statistics(std::nullopt, schema, table, false, true);
            const std::vector<TRow> expected = ReadWideCatalogRows(driver);
            odbc::Statement* own = queries.Statistics(schema, table);
            ASSERT_NE(own, nullptr);
            const std::vector<TRow> got = ReadWideCatalogRows(*own);
            EXPECT_EQ(got, expected) << "own:\n" << DescribeCatalogRows(got) << "driver:\n" << DescribeCatalogRows(expected);
            indexRows += expected.size();
            for (const TRow& row : expected)
                expressions += row[8] && row[8]->find('(') != std::string::npos;
        }
    }
    // Not equal by both reading nothing.
    EXPECT_GT(columnRows, 350u);
    EXPECT_EQ(togetherTables, relations.size());
    EXPECT_GE(autoColumns, 4u); // serial, bigserial, the two identities (the driver: not smallserial)
    EXPECT_GE(keyRows, 12u);
    EXPECT_GE(indexRows, 25u);
    EXPECT_GE(expressions, 2u);

    // Without a schema the source leaves the question to the driver.
    EXPECT_FALSE(ReadPostgreSqlTableCatalog(db.Connection(), together, "", "twin").has_value());
    EXPECT_EQ(queries.PrimaryKeys("", "twin"), nullptr);
    EXPECT_EQ(queries.Statistics("", "twin"), nullptr);
}

// The column lists built by our own query with what the driver makes of each kind of column
// learnt from its answers: every row and cell the driver's SQLColumns gives (by the escaped name,
// as the source asks), for every relation of the probe schemas (a column of every type pg_type
// lists, domains, arrays, ranges, composites, enums, auto-numbering of every kind) and columns of
// every type modifier, in a view, NOT NULL; on the data source's own settings, on the connection
// string the OLE DB form's MSDASQL becomes, and on settings that change the driver's sizes and
// types (what is learnt on one connection is not another's), and on a session that escapes
// strings with backslashes, the parameters written into the statement's text by the driver (the
// names hold backslashes and quotes). A second pass finds every kind learnt and asks the driver
// nothing. The sizes the driver does not report, learnt with the list (for tables without a
// domain's column), are those their own query tells.
TEST_P(PostgreSqlCatalog, OwnColumnListsGiveTheDriversRowsForEveryTypeModifierAndSetting)
{
    BuildProbeTables();
    ASSERT_NO_FATAL_FAILURE(BuildTypeModifierTables());
    const auto relations = Relations();
    ASSERT_GE(relations.size(), 26u);
    const auto roads = Roads();
    std::vector<std::vector<TRow>> firstRoad; // every relation's rows on the data source's settings
    for (const auto& [road, connectionString] : roads) {
        SCOPED_TRACE(road);
        TODBCDatabase source;
        SetRoad(source, connectionString);
        ASSERT_TRUE(source.Connect());
        {
            // The escaping road's session escapes with backslashes, its parameters written into the text.
            odbc::Statement st(source.Connection());
            st.ExecDirect("SHOW standard_conforming_strings");
            ASSERT_TRUE(st.Fetch());
            EXPECT_EQ(st.Text(1), road == "escaping strings" ? "off" : "on");
        }
        TPostgreSqlColumnList list(source.Connection());
        // The same lists asked with the index list, key and foreign-key look-up in one round trip.
        TPostgreSqlColumnList together(source.Connection());
        together.KeptAnswersFor = std::chrono::hours(1); // the driver's answers asked in between
        TPostgreSqlCatalogQueries catalog(source.Connection());
        std::size_t rows = 0, differing = 0, askedFirst = 0, undeclaredSizes = 0, learntSizes = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t r = 0; r < relations.size(); ++r) {
                const std::string& schema = relations[r][0];
                const std::string& table = relations[r][1];
                SCOPED_TRACE(schema + "." + table + " pass " + std::to_string(pass));
                odbc::Statement st(source.Connection());
                st.Columns(std::nullopt, EscapePostgreSqlPattern(schema), EscapePostgreSqlPattern(table), std::nullopt);
                const std::vector<TRow> expected = ReadWideCatalogRows(st);
                std::optional<TPostgreSqlColumnRows> own = list.Columns(schema, table);
                ASSERT_TRUE(own.has_value());
                EXPECT_EQ(own->Rows(), expected) << "own:\n"
                                                 << DescribeCatalogRows(own->Rows()) << "driver:\n"
                                                 << DescribeCatalogRows(expected);
                // Read as the source reads a catalog statement.
                std::size_t fetched = 0;
                while (own->Fetch()) {
                    EXPECT_EQ(own->Text(4), expected[fetched][3]);
                    ASSERT_TRUE(expected[fetched][4].has_value());
                    EXPECT_EQ(own->Int(5), std::stoll(*expected[fetched][4]));
                    ++fetched;
                }
                EXPECT_EQ(fetched, expected.size());
                std::optional<TPostgreSqlColumnRows> withOthers = together.Columns(schema, table, true);
                ASSERT_TRUE(withOthers.has_value());
                EXPECT_EQ(withOthers->Rows(), expected) << "together:\n" << DescribeCatalogRows(withOthers->Rows());
                {
                    odbc::Statement driver(source.Connection());
                    driver.PrimaryKeys(std::nullopt, schema, table);
                    const std::vector<TRow> keys = ReadWideCatalogRows(driver);
                    std::optional<TPostgreSqlColumnRows> got = together.TakePrimaryKeys(schema, table);
                    ASSERT_TRUE(got.has_value());
                    EXPECT_EQ(got->Rows(), keys) << "together:\n" << DescribeCatalogRows(got->Rows()) << "driver:\n"
                                                 << DescribeCatalogRows(keys);
                }
                if (relations[r][2] != "v") {
                    odbc::Statement driver(source.Connection());
                    driver.Statistics(std::nullopt, schema, table, false, true);
                    const std::vector<TRow> indexes = ReadWideCatalogRows(driver);
                    std::optional<TPostgreSqlColumnRows> got = together.TakeStatistics(schema, table);
                    ASSERT_TRUE(got.has_value());
                    EXPECT_EQ(got->Rows(), indexes) << "together:\n" << DescribeCatalogRows(got->Rows()) << "driver:\n"
                                                    << DescribeCatalogRows(indexes);
                }
                {
                    std::optional<bool> keys = together.TakeMayHaveForeignKeys(schema, table);
                    ASSERT_TRUE(keys.has_value());
                    EXPECT_EQ(*keys, catalog.MayHaveForeignKeys(schema, table));
                }
                // The sizes the driver does not report, learnt with the list: those its own
                // query tells (rows in any order), taken once; not learnt (asked) only for a
                // table with a column of a domain.
                auto undeclared = list.UndeclaredSizes(schema, table);
                EXPECT_FALSE(list.UndeclaredSizes(schema, table).has_value());
                const std::string quoted = source.QuoteQualifiedName(source.BuildQualifiedName(table, schema, false));
                {
                    odbc::Statement st(source.Connection());
                    st.Prepare("SELECT count(*) FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
                               "WHERE a.attrelid = to_regclass(?) AND a.attnum > 0 AND NOT a.attisdropped AND t.typtype = 'd'");
                    st.BindParameters({TVariant(quoted)});
                    st.Execute();
                    ASSERT_TRUE(st.Fetch());
                    EXPECT_EQ(undeclared.has_value(), st.Text(1) == "0");
                }
                std::vector<TPostgreSqlColumnList::TUndeclaredSize> asked;
                odbc::Statement* sizes = catalog.UndeclaredSizes(quoted);
                ASSERT_NE(sizes, nullptr);
                TPostgreSqlColumnList::TUndeclaredSize size;
                while (sizes->Fetch()) {
                    ASSERT_TRUE(sizes->GetText(1, size.Column) && sizes->GetText(2, size.Type) && sizes->GetInt64(3, size.Modifier));
                    asked.push_back(size);
                }
                auto byName = [](const auto& x, const auto& y) { return x.Column < y.Column; };
                std::sort(asked.begin(), asked.end(), byName);
                if (undeclared) {
                    std::sort(undeclared->begin(), undeclared->end(), byName);
                    EXPECT_TRUE(*undeclared == asked);
                    learntSizes += asked.size();
                }
                undeclaredSizes += asked.size();
                if (pass == 0) {
                    rows += expected.size();
                    if (firstRoad.size() < relations.size())
                        firstRoad.push_back(expected);
                    else
                        differing += expected != firstRoad[r];
                }
            }
            if (pass == 0)
                askedFirst = list.DriverAnswers();
        }
        // The second pass from our query alone; the first asked the driver only for tables
        // holding a kind of column not seen before.
        EXPECT_EQ(list.DriverAnswers(), askedFirst);
        EXPECT_LT(askedFirst, relations.size());
        EXPECT_GT(rows, 1200u);
        EXPECT_GE(undeclaredSizes, 20u); // varchar, bpchar, numeric without sizes; bit strings with
        EXPECT_GE(learntSizes, 6u);
        // Without a schema the source leaves the question to the driver.
        EXPECT_FALSE(list.Columns("", "typmods").has_value());
        // The same settings give the same rows; other settings others (sizes, types).
        if (road == "other settings")
            EXPECT_GE(differing, 5u);
        else
            EXPECT_EQ(differing, 0u);
    }
}

// A type renamed keeps its oid: the column lists read on one connection after each rename (an
// enum, a domain, a table's row type, each also as an array, in two tables) are the driver's,
// though every kind of column was learnt before the renames.
TEST_P(PostgreSqlCatalog, OwnColumnListsFollowTypesRenamedBetweenReads)
{
    const std::string a = Q(schemas[0]) + ".";
    for (const std::string& sql : {
             "CREATE TYPE " + a + "mood AS ENUM ('sad', 'ok')",
             "CREATE DOMAIN " + a + "short AS varchar(10)",
             "CREATE TABLE " + a + "pair (x int, y text)",
             "CREATE TABLE " + a + "holder (m " + a + "mood, ms " + a + "mood[], s " + a + "short, p " + a + "pair, ps " +
                 a + "pair[])",
             "CREATE TABLE " + a + "holder_too (p " + a + "pair, s " + a + "short, m " + a + "mood)",
         })
        Exec(sql);
    TPostgreSqlColumnList list(db.Connection());
    std::vector<std::string> typeNames;
    for (const std::string& rename : {std::string(), "ALTER TYPE " + a + "mood RENAME TO feeling",
                                      "ALTER DOMAIN " + a + "short RENAME TO \"Brief one\"",
                                      "ALTER TABLE " + a + "pair RENAME TO couple"}) {
        SCOPED_TRACE(rename);
        if (!rename.empty())
            Exec(rename);
        for (const std::string table : {"holder", "holder_too"}) {
            SCOPED_TRACE(table);
            odbc::Statement st(db.Connection());
            st.Columns(std::nullopt, EscapePostgreSqlPattern(schemas[0]), table, std::nullopt);
            const std::vector<TRow> expected = ReadWideCatalogRows(st);
            std::optional<TPostgreSqlColumnRows> own = list.Columns(schemas[0], table);
            ASSERT_TRUE(own.has_value());
            EXPECT_EQ(own->Rows(), expected) << "own:\n"
                                             << DescribeCatalogRows(own->Rows()) << "driver:\n"
                                             << DescribeCatalogRows(expected);
            for (const TRow& row : expected)
                typeNames.push_back(row[5].value_or(""));
        }
    }
    // The driver's names did change.
    for (const char* name : {"mood", "_mood", "feeling", "_feeling", "short", "Brief one", "pair", "couple", "_couple"})
        EXPECT_NE(std::find(typeNames.begin(), typeNames.end(), name), typeNames.end()) << name;
}

// Types of the probe schemas named as the server's own types without sizes (a domain "varchar"
// over varchar(10), a domain "numeric" over numeric(5, 2), enums "numeric" and "bpchar") keep
// the sizes and digits the driver reports for them; the table's own numeric without digits gets
// those its values use (12.345: five and three), and so do the domains over the server's types
// without sizes, and domains over those (no length for texts, the digits of numbers, a bit
// string's declared length). Through the source's own queries and through the driver's calls
// alone.
TEST_P(PostgreSqlCatalog, TypesNamedAsTheServersUnsizedOnesKeepTheDriversSizes)
{
    const std::string a = Q(schemas[0]) + ".", b = Q(schemas[1]) + ".";
    for (const std::string& sql : {
             "CREATE DOMAIN " + a + "varchar AS pg_catalog.varchar(10)",
             "CREATE DOMAIN " + a + "numeric AS pg_catalog.numeric(5, 2)",
             "CREATE TYPE " + b + "numeric AS ENUM ('one')",
             "CREATE TYPE " + b + "bpchar AS ENUM ('x')",
             "CREATE DOMAIN " + a + "open_text AS pg_catalog.varchar",
             "CREATE DOMAIN " + a + "open_text_again AS " + a + "open_text",
             "CREATE DOMAIN " + a + "open_chars AS pg_catalog.bpchar",
             "CREATE DOMAIN " + a + "open_number AS pg_catalog.numeric",
             "CREATE DOMAIN " + a + "open_number_again AS " + a + "open_number",
             "CREATE DOMAIN " + a + "bits7 AS pg_catalog.varbit(7)",
             "CREATE DOMAIN " + a + "bits7_again AS " + a + "bits7",
             "CREATE TABLE " + a + "sizes (v " + a + "varchar, n " + a + "numeric, e " + b + "numeric, c " + b +
                 "bpchar, plain pg_catalog.numeric, ot " + a + "open_text, ota " + a + "open_text_again, oc " + a +
                 "open_chars, onum " + a + "open_number, onuma " + a + "open_number_again, b7 " + a + "bits7, b7a " +
                 a + "bits7_again)",
             "INSERT INTO " + a + "sizes VALUES ('abc', 1.5, 'one', 'x', 12.345, repeat('t', 300), repeat('u', 400), "
                 "repeat('c', 500), 123456.789, 1.5, B'1010101', B'1')",
         })
        Exec(sql);
    // Sizes and digits of the columns past the first five, as declared or held.
    const std::vector<std::pair<std::string, std::pair<std::int64_t, std::int64_t>>> held{
        {"ot", {0, 0}}, {"ota", {0, 0}}, {"oc", {0, 0}}, {"onum", {9, 3}}, {"onuma", {2, 1}}, {"b7", {7, 0}},
        {"b7a", {7, 0}}};
    // The driver's report of each column: its size and digits.
    std::vector<std::pair<std::string, std::pair<std::int64_t, std::int64_t>>> expected;
    {
        odbc::Statement st(db.Connection());
        st.Columns(std::nullopt, EscapePostgreSqlPattern(schemas[0]), "sizes", std::nullopt);
        for (const TRow& row : ReadWideCatalogRows(st))
            expected.push_back({row[3].value_or(""), {std::stoll(row[6].value_or("0")), std::stoll(row[8].value_or("0"))}});
    }
    ASSERT_EQ(expected.size(), 5 + held.size());
    ASSERT_EQ(expected[4].first, "plain");
    expected[4].second = {5, 3};
    expected.resize(5);
    expected.insert(expected.end(), held.begin(), held.end());
    TODBCDatabase reference;
    ASSERT_NO_FATAL_FAILURE(ConnectReadingByTheDriversCalls(reference));
    for (TODBCDatabase* source : {&db, &reference}) {
        SCOPED_TRACE(source == &db ? "own queries" : "driver's calls");
        source->Tables().Refresh();
        TCoreTable* table = source->Tables().FindByName("sizes", schemas[0]);
        ASSERT_NE(table, nullptr);
        table->Fields().Refresh();
        std::vector<std::pair<std::string, std::pair<std::int64_t, std::int64_t>>> got;
        for (const TCoreField* f : table->Fields())
            got.push_back({f->Name, {f->Size, f->Precision}});
        EXPECT_EQ(got, expected);
    }
}

// The whole read of every probe table, through the source's own queries and through the driver's
// catalog calls and descriptions alone: the same model, the same selects of the rows.
TEST_P(PostgreSqlCatalog, SourceReadsTheSameModelAndRowSelectsWithItsOwnQueriesAsWithTheDriversCalls)
{
    BuildProbeTables();
    TODBCDatabase reference;
    ASSERT_NO_FATAL_FAILURE(ConnectReadingByTheDriversCalls(reference));
    for (TODBCDatabase* source : {&db, &reference}) {
        source->Tables().Refresh();
        source->Views().Refresh();
    }
    std::size_t tables = 0, views = 0, fields = 0, indexes = 0, casts = 0;
    for (const auto& relation : Relations()) {
        const std::string& schema = relation[0];
        const std::string& name = relation[1];
        SCOPED_TRACE(schema + "." + name);
        TCoreTable* own = db.Tables().FindByName(name, schema);
        TCoreTable* driver = reference.Tables().FindByName(name, schema);
        ASSERT_EQ(own != nullptr, driver != nullptr);
        if (own) {
            ++tables;
            own->Fields().Refresh();
            driver->Fields().Refresh();
            EXPECT_EQ(DescribeFields(own->Fields()), DescribeFields(driver->Fields()));
            fields += static_cast<std::size_t>(own->Fields().Count());
            own->Indexes().Refresh();
            driver->Indexes().Refresh();
            EXPECT_EQ(DescribeIndexes(own->Indexes()), DescribeIndexes(driver->Indexes()));
            indexes += static_cast<std::size_t>(own->Indexes().Count());
        } else {
            TCoreView* ownView = db.Views().FindByName(name, schema);
            TCoreView* driverView = reference.Views().FindByName(name, schema);
            ASSERT_NE(ownView, nullptr);
            ASSERT_NE(driverView, nullptr);
            ++views;
            ownView->Fields().Refresh();
            driverView->Fields().Refresh();
            EXPECT_EQ(DescribeFields(ownView->Fields()), DescribeFields(driverView->Fields()));
        }

        // The select of the rows, of every column and of every other column from the last.
        const std::string qualified = db.BuildQualifiedName(name, schema, false);
        std::vector<std::string> columns;
        {
            odbc::Statement st(db.Connection());
            st.Prepare("SELECT attname FROM pg_attribute WHERE attrelid = to_regclass(?) AND attnum > 0 "
                       "AND NOT attisdropped ORDER BY attnum DESC");
            st.BindParameters({TVariant(db.QuoteQualifiedName(qualified))});
            st.Execute();
            for (bool take = true; st.Fetch(); take = !take)
                if (take)
                    columns.push_back(*st.Text(1));
        }
        for (const auto& chosen : {std::vector<std::string>{}, columns}) {
            const std::string sql = "SELECT * FROM " + db.QuoteQualifiedName(qualified);
            TDataSetPtr ownQuery = db.CreateRowQuery(sql, qualified, chosen, "", qfForwardOnly);
            TDataSetPtr driverQuery = reference.CreateRowQuery(sql, qualified, chosen, "", qfForwardOnly);
            EXPECT_EQ(ownQuery->GetSql(), driverQuery->GetSql());
            auto* ownQuick = dynamic_cast<TOdbcQuickQuery*>(ownQuery.get());
            auto* driverQuick = dynamic_cast<TOdbcQuickQuery*>(driverQuery.get());
            ASSERT_NE(ownQuick, nullptr);
            ASSERT_NE(driverQuick, nullptr);
            EXPECT_EQ(ownQuick->DateTimeTextKinds, driverQuick->DateTimeTextKinds);
            for (TFieldType kind : driverQuick->DateTimeTextKinds)
                casts += kind != ftUnknown;
        }
    }
    // Not equal by both reading nothing: every table and view, and the casts of the dates,
    // timestamps and bytea of every_type (its own and the domains') and of the partitioned tables.
    EXPECT_GE(tables, 18u);
    EXPECT_EQ(views, 1u);
    EXPECT_GT(fields, 350u);
    EXPECT_GE(indexes, 25u);
    EXPECT_GE(casts, 16u);
}

// The index list, key and foreign-key look-up asked with a table's column list are that moment's
// answers, handed to that table's reads that follow at once, each once: asked again where another
// table's columns were asked in between, where the time they are kept for has passed, and at a
// second read, so that a table changed in between is read as the driver's calls read it then.
// (Read at once, the table changed after its column list is read as it was: the answers are the
// ones asked with the columns.)
TEST_P(PostgreSqlCatalog, AnswersAskedWithTheColumnListAreTakenOnceByThatTableWhileFresh)
{
    const std::string a = Q(schemas[0]) + ".";
    const std::string name = "t \"ü_%";
    auto describe = [&](TODBCDatabase& source) {
        TCoreTable* table = source.Tables().FindByName(name, schemas[0]);
        EXPECT_NE(table, nullptr);
        if (!table)
            return std::string();
        std::string text = DescribeIndexes(table->Indexes());
        for (const TCoreForeignKey* key : table->ForeignKeys())
            text += "key " + key->Name + " -> " + key->ForeignTableName + "\n";
        return text;
    };
    auto readByTheDriver = [&] {
        TODBCDatabase reference;
        ConnectReadingByTheDriversCalls(reference);
        reference.Tables().Refresh();
        TCoreTable* table = reference.Tables().FindByName(name, schemas[0]);
        EXPECT_NE(table, nullptr);
        if (table) {
            table->Fields().Refresh();
            table->Indexes().Refresh();
            table->ForeignKeys().Refresh();
        }
        return describe(reference);
    };
    struct TCase {
        const char* What;
        bool OtherTableBetween, TimePassed, ReadTwice;
        bool AsBefore; // read as the table was when its columns were read
    };
    const TCase cases[] = {
        {"read at once", false, false, false, true},
        {"another table's columns read in between", true, false, false, false},
        {"the time kept for passed", false, true, false, false},
        {"read a second time", false, false, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Exec("DROP TABLE IF EXISTS " + a + Q(name) + ", " + a + "parent");
        Exec("CREATE TABLE " + a + "parent (id int PRIMARY KEY)");
        Exec("CREATE TABLE " + a + Q(name) + " (id int NOT NULL, p int, v text, UNIQUE (v))");
        const std::string before = readByTheDriver();
        TODBCDatabase source;
        source.SetName(orvex::testing::kPostgreSqlDsn);
        source.Login = orvex::testing::kTestLogin;
        source.Password = orvex::testing::kTestPassword;
        ASSERT_TRUE(source.Connect());
        ASSERT_TRUE(source.OwnCatalogQueries && source.PostgreSqlTableCatalogTogether);
        source.PostgreSqlCatalog().ColumnList().KeptAnswersFor =
            c.TimePassed ? std::chrono::steady_clock::duration::zero() : std::chrono::hours(1);
        source.Tables().Refresh();
        TCoreTable* table = source.Tables().FindByName(name, schemas[0]);
        ASSERT_NE(table, nullptr);
        table->Fields().Refresh();
        if (c.OtherTableBetween)
            source.Tables().FindByName("parent", schemas[0])->Fields().Refresh();
        Exec("ALTER TABLE " + a + Q(name) + " ADD PRIMARY KEY (id), ADD CONSTRAINT " + Q("to \"parent\"") +
             " FOREIGN KEY (p) REFERENCES " + a + "parent, DROP CONSTRAINT " + Q(name.substr(0, 57) + "_v_key"));
        Exec("CREATE INDEX " + Q("by v ü") + " ON " + a + Q(name) + " (v DESC)");
        const std::string after = readByTheDriver();
        ASSERT_NE(before, after);
        for (int read = 0; read < (c.ReadTwice ? 2 : 1); ++read) {
            table->Indexes().Refresh();
            table->ForeignKeys().Refresh();
        }
        EXPECT_EQ(describe(source), c.AsBefore ? before : after);
    }
}

// Names bound as a text array reach the server as they are: each element of the array the server
// reads from the bound text is the name, byte for byte, on every road (a session escaping strings
// with backslashes among them, whose parameters the driver writes into the statement's text).
TEST_P(PostgreSqlCatalog, NamesBoundAsATextArrayReachTheServerUnchanged)
{
    const std::vector<std::vector<std::string>> lists{
        {},
        {""},
        {"plain", "Upper", "UPPER"},
        {"q\"uote", "\"", "\"\"", "back\\slash", "\\", "\\\\", "\\\"", "ends\\"},
        {"a,b", "{braces}", "}", "{", "(paren)", " blank  ", " ", "NULL", "null", "'single'", "$1", "?"},
        {"ünï ß €", "日本語", "𝄞 four bytes", "tab\there", "new\nline"},
    };
    for (const auto& [road, connectionString] : Roads()) {
        SCOPED_TRACE(road);
        TODBCDatabase source;
        SetRoad(source, connectionString);
        ASSERT_TRUE(source.Connect());
        for (const auto& names : lists) {
            odbc::Statement st(source.Connection());
            st.Prepare("SELECT u.name, octet_length(u.name) FROM unnest(CAST(? AS text[])) WITH ORDINALITY AS u(name, i) "
                       "ORDER BY u.i");
            st.BindParameters({TVariant(PostgreSqlTextArray(names))});
            st.Execute();
            std::vector<std::string> got;
            while (st.Fetch()) {
                got.push_back(st.Text(1).value_or("(null)"));
                EXPECT_EQ(st.Int(2), static_cast<std::int64_t>(got.back().size())) << got.back();
            }
            EXPECT_EQ(got, names);
        }
    }
}

// The four answers of many tables asked in one statement: each table's answer is the one its own
// statement gives, cell by cell, for every relation of the probe schemas (a column of every type
// pg_type lists, arrays, domains, enums, sized types, identity, serial and generated columns,
// keys of several columns, unique, expression, partial and INCLUDE indexes, foreign keys into the
// other schema, names with quotes, backslashes, blanks, case variants and letters beyond ASCII, a
// view, a materialized view, a partitioned table and its partition), for names that are no
// relation, in batches of every size, on every road.
TEST_P(PostgreSqlCatalog, TablesAskedTogetherGetTheAnswersEachTableIsGivenAlone)
{
    BuildProbeTables();
    ASSERT_NO_FATAL_FAILURE(BuildTypeModifierTables());
    BuildOddColumnNames();
    const std::string a = Q(schemas[0]) + ".", b = Q(schemas[1]) + ".";
    Exec("CREATE TABLE " + b + Q("par\"ent ü") + " (x int, y text, PRIMARY KEY (x, y))");
    Exec("CREATE TABLE " + a + Q("Chi ld") + " (id int PRIMARY KEY, x int, y text, FOREIGN KEY (y, x) REFERENCES " + b +
         Q("par\"ent ü") + " (y, x) ON DELETE CASCADE)");
    std::vector<TPostgreSqlTableName> names;
    for (const auto& relation : Relations())
        names.emplace_back(relation[0], relation[1]);
    ASSERT_GE(names.size(), 25u);
    // Names of nothing, and a table named twice.
    names.emplace_back(schemas[0], "no such table ü");
    names.emplace_back("no such schema", "twin");
    names.emplace_back(schemas[1], "TWIN");
    names.push_back(names.front());

    for (const auto& [road, connectionString] : Roads()) {
        SCOPED_TRACE(road);
        TODBCDatabase source;
        SetRoad(source, connectionString);
        ASSERT_TRUE(source.Connect());
        TKeptStatementLease alone, together;
        std::vector<TPostgreSqlTableCatalog> expected;
        std::size_t columns = 0, indexes = 0, keys = 0, withForeignKeys = 0;
        for (const auto& [schema, table] : names) {
            std::optional<TPostgreSqlTableCatalog> answer = ReadPostgreSqlTableCatalog(source.Connection(), alone, schema, table);
            ASSERT_TRUE(answer.has_value()) << schema << "." << table;
            columns += answer->Columns.size();
            indexes += answer->Statistics.Rows().size();
            keys += answer->PrimaryKeys.Rows().size();
            withForeignKeys += answer->MayHaveForeignKeys;
            expected.push_back(std::move(*answer));
        }
        // Not equal by both reading nothing.
        EXPECT_GT(columns, 1000u);
        EXPECT_GE(indexes, 25u);
        EXPECT_GE(keys, 12u);
        EXPECT_EQ(withForeignKeys, 1u);
        for (const std::size_t batch : {std::size_t{1}, std::size_t{7}, names.size()}) {
            SCOPED_TRACE("batches of " + std::to_string(batch));
            for (std::size_t first = 0; first < names.size(); first += batch) {
                const std::vector<TPostgreSqlTableName> asked(
                    names.begin() + static_cast<std::ptrdiff_t>(first),
                    names.begin() + static_cast<std::ptrdiff_t>(std::min(first + batch, names.size())));
                const auto answers = ReadPostgreSqlTableCatalogs(source.Connection(), together, asked);
                ASSERT_TRUE(answers.has_value());
                EXPECT_EQ(answers->size(), std::set<TPostgreSqlTableName>(asked.begin(), asked.end()).size());
                for (std::size_t i = 0; i < asked.size(); ++i) {
                    SCOPED_TRACE(asked[i].first + "." + asked[i].second);
                    const auto answer = answers->find(asked[i]);
                    ASSERT_NE(answer, answers->end());
                    const TPostgreSqlTableCatalog& want = expected[first + i];
                    EXPECT_EQ(answer->second.Columns, want.Columns) << "together:\n"
                                                                     << DescribeCatalogRows(answer->second.Columns)
                                                                     << "alone:\n" << DescribeCatalogRows(want.Columns);
                    EXPECT_EQ(answer->second.Statistics.Rows(), want.Statistics.Rows());
                    EXPECT_EQ(answer->second.PrimaryKeys.Rows(), want.PrimaryKeys.Rows());
                    EXPECT_EQ(answer->second.MayHaveForeignKeys, want.MayHaveForeignKeys);
                }
            }
        }
    }
    // A table without a schema is left to the driver; no tables, no statement.
    TKeptStatementLease lease;
    EXPECT_FALSE(ReadPostgreSqlTableCatalogs(db.Connection(), lease, {{schemas[0], "twin"}, {"", "twin"}}).has_value());
    const auto none = ReadPostgreSqlTableCatalogs(db.Connection(), lease, {});
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

// The result columns' query of many tables asked in one statement (as a copy opens its tables):
// each table's rows are the driver's own text of each cell of the query asked for that table
// alone, for every relation of the probe schemas (a column of every type pg_type lists, arrays,
// domains, enums, ranges, sizes, identity, serial and generated columns, names with quotes,
// backslashes, blanks, case variants and letters beyond ASCII, a view, a materialized view, a
// partitioned table and its partition, an inheriting table, a table of no columns), names of
// nothing and a table named twice, in batches of every size, on every road. A name the server
// cannot read fails its batch, as it fails asked alone.
TEST_P(PostgreSqlCatalog, ResultColumnsAskedTogetherGiveEachTableTheQuerysOwnCells)
{
    BuildProbeTables();
    ASSERT_NO_FATAL_FAILURE(BuildTypeModifierTables());
    BuildOddColumnNames();
    Exec("CREATE TABLE " + Q(schemas[1]) + "." + Q("no columns ü") + " ()");
    std::vector<std::string> names;
    for (const auto& relation : Relations())
        names.push_back(db.QuoteQualifiedName(db.BuildQualifiedName(relation[1], relation[0], false)));
    ASSERT_GE(names.size(), 26u);
    names.push_back(Q(schemas[0]) + "." + Q("no such table ü"));
    names.push_back(Q("no such schema") + ".twin");
    names.push_back(names.front());

    for (const auto& [road, connectionString] : Roads()) {
        SCOPED_TRACE(road);
        TODBCDatabase source;
        SetRoad(source, connectionString);
        ASSERT_TRUE(source.Connect());
        // The reference: the query itself, asked for each table, each cell the driver's text.
        std::vector<TPostgreSqlRowCells> expected;
        std::size_t rows = 0, nulls = 0;
        {
            odbc::Statement st(source.Connection());
            st.Prepare(PostgreSqlResultColumnsSql());
            for (const std::string& name : names) {
                st.BindParameters({TVariant(name)});
                st.Execute();
                TPostgreSqlRowCells cells;
                while (st.Fetch()) {
                    cells.emplace_back();
                    for (std::size_t c = 1; c <= kPostgreSqlResultColumnCells; ++c) {
                        cells.back().push_back(st.Text(static_cast<int>(c)));
                        nulls += !cells.back().back();
                    }
                }
                st.CloseCursor();
                rows += cells.size();
                expected.push_back(std::move(cells));
            }
        }
        // Not equal by both reading nothing: every column, domains' NULL types among them.
        EXPECT_GT(rows, 1000u);
        EXPECT_GT(nulls, 0u);
        TKeptStatementLease lease;
        for (const std::size_t batch : {std::size_t{1}, std::size_t{7}, names.size()}) {
            SCOPED_TRACE("batches of " + std::to_string(batch));
            for (std::size_t first = 0; first < names.size(); first += batch) {
                const std::vector<std::string> asked(
                    names.begin() + static_cast<std::ptrdiff_t>(first),
                    names.begin() + static_cast<std::ptrdiff_t>(std::min(first + batch, names.size())));
                const auto answers = ReadPostgreSqlResultColumnBatch(source.Connection(), lease, asked);
                ASSERT_TRUE(answers.has_value());
                EXPECT_EQ(answers->size(), std::set<std::string>(asked.begin(), asked.end()).size());
                for (std::size_t i = 0; i < asked.size(); ++i) {
                    SCOPED_TRACE(asked[i]);
                    const auto answer = answers->find(asked[i]);
                    ASSERT_NE(answer, answers->end());
                    const TPostgreSqlRowCells& want = expected[first + i];
                    ASSERT_EQ(answer->second.size(), want.size());
                    for (std::size_t r = 0; r < want.size(); ++r)
                        EXPECT_EQ(answer->second[r], want[r]) << "row " << r;
                }
            }
        }
    }
    // A name the server cannot read: the batch fails (each table is then asked alone), and so
    // does the query asked for it alone.
    TKeptStatementLease lease;
    const std::vector<std::string> malformed{names.front(), "a.b.c.d"};
    EXPECT_FALSE(ReadPostgreSqlResultColumnBatch(db.Connection(), lease, malformed).has_value());
    EXPECT_FALSE(db.PostgreSqlCatalog().ResultColumns("a.b.c.d", {}).has_value());
    const auto none = ReadPostgreSqlResultColumnBatch(db.Connection(), lease, {});
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

// A source told the tables it is about to read (as a copy's planning does) reads every table and
// view into the same model, table after table, as one told nothing: fields, indexes and foreign
// keys. The answers of a batch are of the moment the batch was asked: a table altered or dropped
// after its batch was asked is read as it was then, one altered before its batch as it is then; a
// table not in the list, or read a second time, is read as it is, by itself. A table holding a kind
// of column new to the source (whose driver's rows are asked at its read) and altered after its
// batch is read whole as it is at its read: its fields, indexes and keys all of one moment. (The
// source has read every other table once before, so that it knows their kinds.)
TEST_P(PostgreSqlCatalog, SourceToldItsTablesReadsTheModelAsOfTheMomentEachBatchWasAsked)
{
    BuildProbeTables();
    const std::string a = Q(schemas[0]) + ".", b = Q(schemas[1]) + ".";
    Exec("CREATE TABLE " + b + Q("par\"ent ü") + " (x int, y text, PRIMARY KEY (x, y))");
    Exec("CREATE TABLE " + a + Q("Chi ld") + " (id int PRIMARY KEY, x int, y text, FOREIGN KEY (y, x) REFERENCES " + b +
         Q("par\"ent ü") + " (y, x) ON DELETE CASCADE)");
    const std::vector<std::string> moved{"altered in batch", "dropped in batch", "new kind in batch",
                                         "altered before batch"};
    for (const std::string& name : moved)
        Exec("CREATE TABLE " + a + Q(name) + " (id int PRIMARY KEY, v " + (name == moved[2] ? "varchar(77)" : "text") + ")");
    auto describe = [](TCoreNamedItem* item) {
        std::string text;
        if (auto* table = dynamic_cast<TCoreTable*>(item)) {
            text = DescribeFields(table->Fields()) + DescribeIndexes(table->Indexes());
            for (const TCoreForeignKey* key : table->ForeignKeys()) {
                text += "foreign key " + key->Name + " -> " + key->ForeignTableSchema + "." + key->ForeignTableName + " (";
                for (const std::string& column : key->KeyColumns.Lines())
                    text += column + ",";
                text += ") " + std::to_string(key->DeleteAction) + "\n";
            }
        } else if (auto* view = dynamic_cast<TCoreView*>(item)) {
            text = "view\n" + DescribeFields(view->Fields());
        }
        return text;
    };
    auto connect = [&](TODBCDatabase& source) {
        source.SetName(orvex::testing::kPostgreSqlDsn);
        source.Login = orvex::testing::kTestLogin;
        source.Password = orvex::testing::kTestPassword;
        ASSERT_TRUE(source.Connect());
        source.Tables().Refresh();
        source.Views().Refresh();
    };
    // Every relation of both schemas: the first, then the three changed in its batch, the others,
    // and last the one changed before its batch is asked; nullptr where it is no more.
    auto items = [&](TODBCDatabase& source) {
        auto find = [&](const std::string& schema, const std::string& name) -> TCoreNamedItem* {
            if (TCoreNamedItem* table = source.Tables().FindByName(name, schema))
                return table;
            return source.Views().FindByName(name, schema);
        };
        std::vector<TCoreNamedItem*> list;
        for (const auto& relation : Relations())
            if (std::find(moved.begin(), moved.end(), relation[1]) == moved.end() && relation[1] != "created_after")
                list.push_back(find(relation[0], relation[1]));
        std::vector<TCoreNamedItem*> inOrder{list.front()};
        for (const std::string& name : moved)
            if (name != moved.back())
                inOrder.push_back(find(schemas[0], name));
        inOrder.insert(inOrder.end(), list.begin() + 1, list.end());
        inOrder.push_back(find(schemas[0], moved.back()));
        return inOrder;
    };
    auto readAll = [&](const std::vector<TCoreNamedItem*>& list, std::size_t from, std::size_t to) {
        std::vector<std::string> text;
        for (std::size_t i = from; i < to; ++i) {
            TCoreNamedItem* item = list[i];
            if (!item) {
                text.push_back("(none)");
                continue;
            }
            if (auto* table = dynamic_cast<TCoreTable*>(item)) {
                table->Fields().Refresh();
                table->Indexes().Refresh();
                table->ForeignKeys().Refresh();
            } else if (auto* view = dynamic_cast<TCoreView*>(item)) {
                view->Fields().Refresh();
            }
            text.push_back(describe(item));
        }
        return text;
    };
    // The reference: a source told nothing.
    auto readAlone = [&] {
        TODBCDatabase alone;
        connect(alone);
        const std::vector<TCoreNamedItem*> list = items(alone);
        return readAll(list, 0, list.size());
    };
    const std::vector<std::string> before = readAlone();
    ASSERT_GE(before.size(), 24u);
    EXPECT_EQ(std::count_if(before.begin(), before.end(), [](const std::string& t) { return t.starts_with("view"); }), 1);
    EXPECT_EQ(std::count_if(before.begin(), before.end(), [](const std::string& t) { return t.find("foreign key ") != t.npos; }),
              1);

    constexpr std::size_t kBatch = 4;
    TODBCDatabase told;
    connect(told);
    {
        const std::vector<TCoreNamedItem*> first = items(told);
        readAll(first, 0, 3);
        readAll(first, 4, first.size()); // not the one of a kind of column new to the source
        told.Tables().Refresh();
        told.Views().Refresh();
    }
    const std::size_t driverAnswers = told.PostgreSqlCatalog().ColumnList().DriverAnswers();
    const std::vector<TCoreNamedItem*> list = items(told);
    told.PostgreSqlCatalog().ColumnList().BatchTables = kBatch;
    told.WillReadTables(std::vector<const TCoreNamedItem*>(list.begin(), list.end()));
    // The first table read asks the first batch; then the changes; then the others are read.
    std::vector<std::string> got = readAll(list, 0, 1);
    Exec("ALTER TABLE " + a + Q(moved[0]) + " ADD COLUMN w int, DROP CONSTRAINT " + Q(moved[0] + "_pkey"));
    Exec("CREATE UNIQUE INDEX in_batch_w ON " + a + Q(moved[0]) + " (w)");
    Exec("DROP TABLE " + a + Q(moved[1]));
    Exec("ALTER TABLE " + a + Q(moved[2]) + " ADD COLUMN w int, ADD UNIQUE (v)");
    Exec("ALTER TABLE " + a + Q(moved[3]) + " ADD COLUMN w int, ADD UNIQUE (w, v)");
    Exec("CREATE TABLE " + a + "created_after (id int PRIMARY KEY)");
    for (std::string& text : readAll(list, 1, list.size()))
        got.push_back(std::move(text));
    const std::vector<std::string> after = readAlone();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[2], "(none)");
    EXPECT_NE(after[1], before[1]);
    EXPECT_NE(after[3], before[3]);
    EXPECT_NE(after.back(), before.back());
    // The first batch's tables as they were when it was asked, but the one of a new kind of
    // column; the last one as it is now.
    std::vector<std::string> expected = before;
    expected[3] = after[3];
    expected.back() = after.back();
    EXPECT_EQ(got, expected);
    TPostgreSqlColumnList& columns = told.PostgreSqlCatalog().ColumnList();
    const std::size_t batches = columns.BatchesAsked();
    // A last batch of one table is asked by that table's own statement.
    EXPECT_EQ(batches, list.size() / kBatch + (list.size() % kBatch > 1 ? 1 : 0));
    // All but the one of a new kind of column (and a last table alone) answered from their batch.
    EXPECT_GE(columns.BatchAnswers(), list.size() - 2);
    EXPECT_LT(columns.BatchAnswers(), list.size());
    EXPECT_GT(columns.DriverAnswers(), driverAnswers);

    // Read a second time, and a table not in the list: each asked by itself, as it is now.
    told.Tables().Refresh();
    told.Views().Refresh();
    std::vector<TCoreNamedItem*> again = items(told);
    again.push_back(told.Tables().FindByName("created_after", schemas[0]));
    ASSERT_NE(again.back(), nullptr);
    std::vector<std::string> expectedAgain = after;
    {
        TODBCDatabase alone;
        connect(alone);
        const std::vector<TCoreNamedItem*> created{alone.Tables().FindByName("created_after", schemas[0])};
        ASSERT_NE(created.front(), nullptr);
        expectedAgain.push_back(readAll(created, 0, 1).front());
    }
    EXPECT_EQ(readAll(again, 0, again.size()), expectedAgain);
    EXPECT_EQ(columns.BatchesAsked(), batches);
    const std::size_t batchAnswers = columns.BatchAnswers();

    // Told the tables and then told none: each asked by itself.
    std::vector<const TCoreNamedItem*> present;
    std::copy_if(again.begin(), again.end(), std::back_inserter(present), [](const TCoreNamedItem* item) { return item; });
    told.WillReadTables(present);
    told.WillReadTables({});
    readAll(again, 0, again.size());
    EXPECT_EQ(columns.BatchesAsked(), batches);
    EXPECT_EQ(columns.BatchAnswers(), batchAnswers);
}

// Scans of the catalog's column rows (pg_attribute) in the connection's open transaction, as the
// server counts them. By the fixed oids of pg_attribute (1249) and its two indexes (2658, 2659),
// not through the statistics views: a query naming a relation rebuilds that relation's cached
// description (scanning pg_attribute) whenever another session has just vacuumed or analyzed a
// catalog beneath it, which the server's own autovacuum does at any moment.
std::int64_t ColumnCatalogScans(const odbc::Connection& connection)
{
    odbc::Statement st(connection);
    st.ExecDirect("SELECT (pg_stat_get_xact_numscans(1249) + pg_stat_get_xact_numscans(2658) + "
                  "pg_stat_get_xact_numscans(2659))::bigint");
    std::int64_t scans = -1;
    EXPECT_TRUE(st.Fetch() && st.GetInt64(1, scans));
    return scans;
}

std::string DescribeColumnInfos(const std::vector<odbc::ColumnInfo>& columns)
{
    std::string text;
    for (const odbc::ColumnInfo& c : columns)
        text += c.name + " sql " + std::to_string(c.sqlType) + " size " + std::to_string(c.size) + " digits " +
                std::to_string(c.decimalDigits) + "\n";
    return text;
}

// A result described without the driver reading the catalog (as the source's readers describe
// theirs) is the driver's whole description, field by field but the nullability, which it leaves
// unknown: the columns the source's catalog tells are described alike so (those not of a domain
// and of a size their modifier gives) of every relation of the probe schemas and the tables of
// every type modifier (a column of every type pg_type lists, arrays, ranges, composites, enums,
// sizes, views, a materialized view, an inheriting table, NOT NULL), each selected as it is,
// without rows and as the source's reader casts it, the rows held whole by the driver and read
// through its cursor, on every road's settings (sizes and types changed by them). Each result is
// described so before the driver has read any catalog rows on its connection, and the server
// counts no catalog read for a result of such columns alone (no dates, times or intervals, which
// are described whole); the whole description does read the catalog. The source's readers read
// the same columns and values either way.
// The result columns of the table asked as row texts and by the query's own cells: the same
// columns, kinds, marks and types, and the same size learnt. The catalog is left asking by row texts.
void ExpectResultColumnsAlikeAsRowTexts(TPostgreSqlCatalogQueries& catalog, const std::string& quoted)
{
    SCOPED_TRACE(quoted);
    std::optional<std::vector<TPostgreSqlCatalogQueries::TResultColumn>> answers[2];
    std::optional<TPostgreSqlCatalogQueries::TRelationSize> sizes[2];
    for (int own = 0; own < 2; ++own) {
        catalog.ResultColumnsAsRowTexts = own == 0;
        answers[own] = catalog.ResultColumns(quoted, {});
        sizes[own] = catalog.RelationSize(quoted);
    }
    catalog.ResultColumnsAsRowTexts = true;
    ASSERT_TRUE(answers[1].has_value());
    ASSERT_TRUE(answers[0].has_value());
    ASSERT_EQ(answers[0]->size(), answers[1]->size());
    for (std::size_t i = 0; i < answers[1]->size(); ++i) {
        const auto &texts = (*answers[0])[i], &cells = (*answers[1])[i];
        EXPECT_EQ(texts.Name, cells.Name);
        EXPECT_EQ(texts.Kind, cells.Kind) << cells.Name;
        EXPECT_EQ(texts.DescribedAlike, cells.DescribedAlike) << cells.Name;
        EXPECT_EQ(texts.Type, cells.Type) << cells.Name;
    }
    ASSERT_EQ(sizes[0].has_value(), sizes[1].has_value());
    if (sizes[1]) {
        EXPECT_EQ(sizes[0]->Blocks, sizes[1]->Blocks);
        EXPECT_EQ(sizes[0]->Rows, sizes[1]->Rows);
        EXPECT_EQ(sizes[0]->OwnBlocksOnly, sizes[1]->OwnBlocksOnly);
    }
}

// A catalog query's rows read as row value texts, against the driver's own text of each cell of the
// query itself: every column of every relation (names with every character a row value's text
// quotes or escapes, NULL, empty and negative cells, NULL beside an empty text), on every road;
// a text of another count of cells, and a query that fails, give nothing.
TEST_P(PostgreSqlCatalog, RowTextsGiveTheDriversTextOfEveryCellOfTheQuery)
{
    BuildProbeTables();
    ASSERT_NO_FATAL_FAILURE(BuildTypeModifierTables());
    BuildOddColumnNames();
    static const char* const kSql =
        "SELECT a.attname, a.attnum, format_type(a.atttypid, a.atttypmod), NULLIF(a.attnum, a.attnum), '', "
        "a.attname || ' ' || a.attname, -a.attnum::bigint * 1000000000, CASE WHEN a.attnum % 2 = 0 THEN '' END "
        "FROM pg_catalog.pg_attribute a WHERE a.attrelid = to_regclass(?) AND a.attnum > 0 ORDER BY a.attnum DESC";
    static const std::string rowTexts = PostgreSqlRowTextSql(kSql, 8), tooFew = PostgreSqlRowTextSql(kSql, 7),
                             failing = PostgreSqlRowTextSql("SELECT 1 / 0 AS x", 1);
    const auto relations = Relations();
    std::size_t cells = 0, odd = 0;
    for (const auto& [road, connectionString] : Roads()) {
        SCOPED_TRACE(road);
        odbc::Connection connection;
        connection.Connect(connectionString.empty()
                               ? odbc::BuildConnectionString({{"DSN", orvex::testing::kPostgreSqlDsn},
                                                              {"UID", orvex::testing::kTestLogin},
                                                              {"PWD", orvex::testing::kTestPassword}})
                               : connectionString);
        TKeptStatementLease lease;
        for (const auto& relation : relations) {
            const std::string quoted = Q(relation[0]) + "." + Q(relation[1]);
            SCOPED_TRACE(quoted);
            const auto read = ReadPostgreSqlRowTexts(connection, lease, rowTexts.c_str(), {TVariant(quoted)}, 8);
            ASSERT_TRUE(read.has_value());
            std::vector<std::vector<std::optional<std::string>>> expected;
            odbc::Statement st(connection);
            st.Prepare(kSql);
            st.BindParameters({TVariant(quoted)});
            st.Execute();
            while (st.Fetch()) {
                expected.emplace_back();
                for (int c = 1; c <= 8; ++c)
                    expected.back().push_back(st.Text(c));
            }
            EXPECT_EQ(*read, expected);
            for (const auto& row : expected) {
                cells += row.size();
                odd += row[0]->find_first_of(",\"\\() ") != std::string::npos;
            }
            if (!expected.empty()) { // a table of no columns gives no row to tell
                EXPECT_FALSE(ReadPostgreSqlRowTexts(connection, lease, tooFew.c_str(), {TVariant(quoted)}, 8));
            }
        }
        EXPECT_FALSE(ReadPostgreSqlRowTexts(connection, lease, failing.c_str(), {}, 1));
    }
    EXPECT_GT(cells, 4u * 8u * 1500u);
    EXPECT_GT(odd, 4u * 600u);
}

TEST_P(PostgreSqlCatalog, ResultsDescribedWithoutTheCatalogReadGiveTheDriversDescriptionForEveryType)
{
    BuildProbeTables();
    ASSERT_NO_FATAL_FAILURE(BuildTypeModifierTables());
    BuildOddColumnNames();
    const std::string a = Q(schemas[0]) + ".";
    // Rows, so that sizes the driver takes from the values it holds are tried too.
    for (const std::string& sql : {
             "INSERT INTO " + a + "every_type (id) VALUES (1), (2)",
             "INSERT INTO " + a + "sized (v, c, n, d, s, vb, a2) VALUES (repeat('v', 300), 'cc', 12.345, 1.5, 'abc', "
                 "B'101', '{ab, cd}')",
             "INSERT INTO " + a + "upper (id, v) VALUES (1, repeat('w', 9000)), (2, 'short')",
             "INSERT INTO " + a + "typmods (v300, vbig, c300, n1000, d103, t6, ts0, ttz3) VALUES (repeat('x', 280), "
                 "repeat('y', 5000), 'z', 1.5, 2.25, '12:34:56.789', '2026-12-17 10:11:12', '10:11:12.345+02')",
         })
        Exec(sql);
    // A value in every_type's columns of the server's types of a fixed size (their sizes too may
    // come from the values held).
    Exec("DO $$ DECLARE r record; BEGIN FOR r IN SELECT a.attname, v.x FROM pg_attribute a JOIN (VALUES "
         "('bool'::regtype, 'true'), ('int2', '-32768'), ('int4', '-2147483648'), ('int8', '-9223372036854775808'), "
         "('oid', '4294967295'), ('float4', '-1.17549435e-38'), ('float8', '-2.2250738585072014e-308'), "
         "('money', '-92233720368547758.08'), ('date', '9999-12-31'), ('time', '23:59:59.999999'), "
         "('timetz', '23:59:59.999999-15:59'), ('timestamp', '9999-12-31 23:59:59.999999'), "
         "('timestamptz', '9999-12-31 23:59:59.999999+00'), ('interval', '-178000000 years -11 mons -2147483647 days'), "
         "('uuid', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'), ('name', repeat('n', 63)), ('char', 'c')) AS v(t, x) "
         "ON a.atttypid = v.t WHERE a.attrelid = '" + a + "every_type'::regclass AND a.attnum > 0 AND NOT a.attisdropped AND a.attname <> 'id' "
         "LOOP EXECUTE format('UPDATE " + a + "every_type SET %I = %L', r.attname, r.x); END LOOP; END $$");
    const auto relations = Relations();
    ASSERT_GE(relations.size(), 26u);
    // Each relation's selects: as it is, without rows, as the source's reader casts its columns.
    std::vector<std::vector<std::string>> selects;
    for (const auto& relation : relations) {
        const std::string qualified = db.BuildQualifiedName(relation[1], relation[0], false);
        const std::string sql = "SELECT * FROM " + db.QuoteQualifiedName(qualified);
        selects.push_back({sql, sql + " WHERE false", db.CreateRowQuery(sql, qualified, {}, "", qfForwardOnly)->GetSql()});
    }
    ASSERT_NE(selects[0][2], selects[0][0]); // casts, not the plain select again

    std::size_t columns = 0, described = 0, withoutRead = 0, driverReads = 0;
    for (const auto& [road, connectionString] : Roads()) {
        TODBCDatabase source;
        SetRoad(source, connectionString);
        std::string base = source.BuildConnectionString();
        if (!base.empty() && base.back() != ';')
            base += ';';
        // The columns the source's reader describes without the catalog rows on this road.
        ASSERT_TRUE(source.Connect());
        std::vector<std::vector<bool>> alike;
        std::size_t alikeColumns = 0;
        for (std::size_t r = 0; r < relations.size(); ++r) {
            const std::string qualified = source.BuildQualifiedName(relations[r][1], relations[r][0], false);
            // The result columns' rows read as row texts (the source's reading, below, held to the
            // driver's description) answer as the query's own cells do.
            ExpectResultColumnsAlikeAsRowTexts(source.PostgreSqlCatalog(), source.QuoteQualifiedName(qualified));
            TDataSetPtr query = source.CreateRowQuery("SELECT * FROM " + source.QuoteQualifiedName(qualified), qualified,
                                                      {}, "", qfForwardOnly);
            auto* quick = dynamic_cast<TOdbcQuickQuery*>(query.get());
            ASSERT_NE(quick, nullptr);
            ASSERT_EQ(query->GetSql(), selects[r][2]);
            alike.push_back(quick->DescribedWithoutCatalog);
            std::string marks;
            for (std::size_t i = 0; i < alike.back().size(); ++i) {
                alikeColumns += alike.back()[i];
                marks += alike.back()[i] ? "+" : "-";
            }
            // Not alike: sizes their modifier does not give, bit strings, arrays, domains; texts
            // where the settings size them from the rows.
            if (relations[r][1] == "sized") {
                EXPECT_EQ(marks, "+-+-++-+++++------");
            }
            if (relations[r][1] == "upper") {
                EXPECT_EQ(marks, road == "other settings" ? "+-" : "++");
            }
        }
        EXPECT_GT(alikeColumns, 150u);
        for (const std::string fetch : {"UseDeclareFetch=0;", "UseDeclareFetch=1;Fetch=1;"}) {
            for (std::size_t kind = 0; kind < 3; ++kind) {
                SCOPED_TRACE(road + ", " + fetch + " select " + std::to_string(kind));
                // A connection of its own: the driver keeps a table's catalog rows for the
                // connection once read. In one transaction, so the server's counts are its own.
                odbc::Connection connection;
                connection.Connect(base + fetch);
                connection.SetAutoCommit(false);
                ColumnCatalogScans(connection); // the counting's own catalog lookups done
                std::vector<std::vector<odbc::ColumnInfo>> light;
                for (std::size_t r = 0; r < relations.size(); ++r) {
                    SCOPED_TRACE(selects[r][kind]);
                    odbc::Statement st(connection);
                    st.ExecDirect(selects[r][kind]);
                    const std::int64_t before = ColumnCatalogScans(connection);
                    light.push_back(DescribePostgreSqlResult(st, alike[r]));
                    const bool whole = std::any_of(light.back().begin(), light.back().end(),
                                                   [](const odbc::ColumnInfo& c) { return c.nullable != SQL_NULLABLE_UNKNOWN; });
                    if (!whole) {
                        EXPECT_EQ(ColumnCatalogScans(connection), before);
                        ++withoutRead;
                    }
                }
                for (std::size_t r = 0; r < relations.size(); ++r) {
                    SCOPED_TRACE(selects[r][kind]);
                    odbc::Statement st(connection);
                    st.ExecDirect(selects[r][kind]);
                    const std::int64_t before = ColumnCatalogScans(connection);
                    const std::vector<odbc::ColumnInfo> expected = st.DescribeColumns();
                    driverReads += ColumnCatalogScans(connection) > before;
                    EXPECT_EQ(DescribeColumnInfos(light[r]), DescribeColumnInfos(expected));
                    ASSERT_EQ(light[r].size(), expected.size());
                    for (std::size_t i = 0; i < expected.size(); ++i) {
                        if (light[r][i].nullable != SQL_NULLABLE_UNKNOWN) {
                            EXPECT_EQ(light[r][i].nullable, expected[i].nullable) << expected[i].name;
                        } else {
                            ++described;
                        }
                    }
                    columns += expected.size();
                }
                connection.Rollback();
            }
        }
    }
    // Not equal by describing nothing: every road's 600-odd columns of every_type among them,
    // most described without the catalog read, which the driver's whole description does read.
    EXPECT_GT(columns, 4u * 2u * 3u * 1500u);
    EXPECT_GT(described, 4u * 2u * 3u * 100u);
    EXPECT_GE(withoutRead, 4u * 2u * 3u * 5u);
    EXPECT_GT(driverReads, 4u * 2u * 3u * 10u);

    // The source's readers (the rows held whole and through the cursor): the same columns and
    // values whichever way the result is described.
    std::size_t values = 0, readersWithout = 0;
    for (const auto& relation : relations) {
        SCOPED_TRACE(relation[0] + "." + relation[1]);
        const std::string qualified = db.BuildQualifiedName(relation[1], relation[0], false);
        const std::string sql = "SELECT * FROM " + db.QuoteQualifiedName(qualified);
        for (const std::int64_t wholeReadBlocks : {std::int64_t{1000}, std::int64_t{-1}}) {
            db.WholeReadMaxBlocks = wholeReadBlocks;
            std::string describedColumns[2];
            std::vector<TVariant> read[2];
            for (int withoutCatalog = 0; withoutCatalog < 2; ++withoutCatalog) {
                TDataSetPtr query = db.CreateRowQuery(sql, qualified, {}, "", qfForwardOnly | qfStreamRows);
                auto* quick = dynamic_cast<TOdbcQuickQuery*>(query.get());
                ASSERT_NE(quick, nullptr);
                readersWithout += withoutCatalog && !quick->DescribedWithoutCatalog.empty();
                if (!withoutCatalog)
                    quick->DescribedWithoutCatalog.clear(); // the driver's whole description
                query->Open();
                describedColumns[withoutCatalog] = orvex::testing::DescribeReadColumns(quick->Columns());
                read[withoutCatalog] = orvex::testing::ReadEveryValue(*query);
            }
            EXPECT_EQ(describedColumns[1], describedColumns[0]);
            EXPECT_TRUE(read[1] == read[0]);
            values += read[0].size();
        }
    }
    db.WholeReadMaxBlocks = 1;
    EXPECT_GT(values, 2u * 1200u);
    EXPECT_GE(readersWithout, 2u * 20u);
}

// A column's type changed after its table's row query was made and before it is opened (another
// session's ALTER TABLE, between the source's catalog query and the read): the values read are
// those the driver's whole description reads, on settings that size texts by the catalog rows
// alone (UnknownSizes=1) and on the data source's own. (The description itself may then differ
// from the driver's whole one in sizes: the columns were chosen as described alike by their
// former types.)
TEST_P(PostgreSqlCatalog, ColumnsRetypedBetweenTheRowQueryAndItsOpeningReadTheDriversValues)
{
    struct TRetype {
        const char* Before;
        const char* After;
        const char* Using = nullptr; // the new value of v (v::text cast to the new type when not given)
    };
    const TRetype retypes[] = {
        {"varchar(300)", "text"}, {"int", "text"}, {"bool", "text"}, {"char(5)", "varchar"}, {"numeric(10, 2)", "numeric"},
        {"text", "varchar(20)"}, {"int", "date", "DATE '2026-12-17' + v"}, {"varchar(300)", "bytea"}, {"bool", "int", "v::int"},
        {"text", "varchar(20)[]", "ARRAY[v]"}, {"char(5)", "text[]", "ARRAY[v, v]"},
    };
    const std::string a = Q(schemas[0]) + ".";
    std::size_t marked = 0; // cases whose v was planned as described alike by its former type
    for (const char* settings : {"", "UnknownSizes=1;"}) {
        for (const TRetype& retype : retypes) {
            SCOPED_TRACE(std::string(settings) + retype.Before + " to " + retype.After);
            Exec("DROP TABLE IF EXISTS " + a + "retyped");
            Exec("CREATE TABLE " + a + "retyped (id int, v " + std::string(retype.Before) + ")");
            Exec("INSERT INTO " + a + "retyped VALUES (1, NULL), (2, " +
                 (std::string(retype.Before) == "bool" ? "true" : "'1'") + ")");
            TODBCDatabase source;
            source.ConnectionString = odbc::BuildConnectionString({{"DSN", orvex::testing::kPostgreSqlDsn},
                                                                   {"UID", orvex::testing::kTestLogin},
                                                                   {"PWD", orvex::testing::kTestPassword}}) +
                                      settings;
            ASSERT_TRUE(source.Connect());
            source.WholeReadMaxBlocks = 1000;
            const std::string qualified = source.BuildQualifiedName("retyped", schemas[0], false);
            const std::string sql = "SELECT * FROM " + source.QuoteQualifiedName(qualified);
            std::string described[2];
            std::vector<TVariant> read[2];
            for (int whole = 0; whole < 2; ++whole) {
                TDataSetPtr query = source.CreateRowQuery(sql, qualified, {}, "", qfForwardOnly | qfStreamRows);
                auto* quick = dynamic_cast<TOdbcQuickQuery*>(query.get());
                ASSERT_NE(quick, nullptr);
                if (whole) {
                    quick->DescribedWithoutCatalog.clear(); // the driver's whole description
                } else {
                    ASSERT_EQ(quick->DescribedWithoutCatalog.size(), 2u);
                    marked += quick->DescribedWithoutCatalog[1];
                    Exec("ALTER TABLE " + a + "retyped ALTER COLUMN v TYPE " + retype.After + " USING " +
                         (retype.Using ? std::string(retype.Using) : "v::text::" + std::string(retype.After)));
                }
                query->Open();
                described[whole] = orvex::testing::DescribeReadColumns(quick->Columns());
                read[whole] = orvex::testing::ReadEveryValue(*query);
            }
            EXPECT_TRUE(read[0] == read[1]) << described[0] << described[1];
            EXPECT_EQ(read[0].size(), 4u);
        }
    }
    EXPECT_GE(marked, 15u);
}

// A small table read in one round trip (the driver taking the whole result in, no server cursor):
// every relation of the probe schemas, a column of every type pg_type lists among them (domains,
// arrays, row types, ranges, sizes), is described and mapped as the driver's cursor read of the
// table's select describes it (the driver sizes some columns from the rows it holds: compared),
// and the tables read so are counted by it.
TEST_P(PostgreSqlCatalog, SmallTablesReadInOneRoundTripAreDescribedAsTheCursorReadDescribesThem)
{
    BuildProbeTables();
    BuildOddColumnNames();
    Exec("INSERT INTO " + Q(schemas[0]) + ".every_type (id) VALUES (1), (2)");
    std::size_t counted = 0, columns = 0;
    for (const auto& relation : Relations()) {
        const std::string& schema = relation[0];
        const std::string& name = relation[1];
        SCOPED_TRACE(schema + "." + name);
        const std::string qualified = db.BuildQualifiedName(name, schema, false);
        const std::string sql = "SELECT * FROM " + db.QuoteQualifiedName(qualified);
        {
            // The size learnt with the result columns (read as row texts and by the query's own
            // cells) is the one its own query tells.
            TPostgreSqlCatalogQueries& catalog = db.PostgreSqlCatalog();
            const std::string quoted = db.QuoteQualifiedName(qualified);
            ExpectResultColumnsAlikeAsRowTexts(catalog, quoted);
            for (const bool asRowTexts : {true, false}) {
                catalog.ResultColumnsAsRowTexts = asRowTexts;
                catalog.ResultColumns(quoted, {});
                const auto learnt = catalog.RelationSize(quoted);
                const auto asked = catalog.RelationSize(quoted);
                ASSERT_TRUE(learnt && asked);
                EXPECT_EQ(learnt->Blocks, asked->Blocks);
                EXPECT_EQ(learnt->Rows, asked->Rows);
                EXPECT_EQ(learnt->OwnBlocksOnly, asked->OwnBlocksOnly);
                EXPECT_EQ(asked->OwnBlocksOnly, relation[2] == "r");
            }
            catalog.ResultColumnsAsRowTexts = true;
        }
        std::string described[2];
        std::size_t rows[2] = {0, 0};
        for (int whole = 0; whole < 2; ++whole) {
            db.WholeReadMaxBlocks = whole ? 1000 : -1;
            TDataSetPtr query = db.CreateRowQuery(sql, qualified, {}, "", qfForwardOnly | qfStreamRows);
            query->Open();
            std::int64_t count = -1;
            const bool known = query->KnownRowCount(count);
            auto* quick = dynamic_cast<TOdbcQuickQuery*>(query.get());
            ASSERT_NE(quick, nullptr);
            described[whole] = orvex::testing::DescribeReadColumns(quick->Columns());
            columns += whole ? 0 : static_cast<std::size_t>(query->FieldCount());
            TVariant value;
            for (; !query->Eof(); query->Next()) {
                for (int i = 0; i < query->FieldCount(); ++i)
                    query->ReadValue(i, value);
                ++rows[whole];
            }
            query->Close();
            // Tables of their own storage alone; not a view or a partitioned table.
            EXPECT_EQ(known, whole == 1 && relation[2] == "r");
            if (known) {
                EXPECT_EQ(count, static_cast<std::int64_t>(rows[whole]));
                ++counted;
            }
        }
        db.WholeReadMaxBlocks = 1;
        EXPECT_EQ(described[1], described[0]);
        EXPECT_EQ(rows[1], rows[0]);
    }
    // Not equal by reading nothing: every table of both schemas, every_type's 300-odd columns.
    EXPECT_GE(counted, 17u);
    EXPECT_GT(columns, 650u);
}

// The model read through the source: the keys, indexes and auto-numbered columns of the tables.
TEST_P(PostgreSqlCatalog, SourceReadsKeysIndexesAndAutoNumberedColumnsIntoTheModel)
{
    const std::string a = Q(schemas[0]) + ".", b = Q(schemas[1]) + ".";
    for (const std::string& sql : {
             "CREATE TABLE " + a + Q("Mi\"x ed_%") + " (s serial, bs bigserial PRIMARY KEY, "
                 "ia int GENERATED ALWAYS AS IDENTITY, g int GENERATED ALWAYS AS (s * 2) STORED, gone int, plain int DEFAULT 7)",
             "ALTER TABLE " + a + Q("Mi\"x ed_%") + " DROP COLUMN gone",
             "CREATE TABLE " + a + "twin (a int, b int, c text, PRIMARY KEY (b, a))",
             "CREATE UNIQUE INDEX twin_c ON " + a + "twin (c DESC)",
             "CREATE INDEX twin_expr ON " + a + "twin (lower(c))",
             "CREATE TABLE " + b + "twin (z text PRIMARY KEY, y int)",
         })
        Exec(sql);
    db.Tables().Refresh();

    TCoreTable* mixed = db.Tables().FindByName("Mi\"x ed_%", schemas[0]);
    ASSERT_NE(mixed, nullptr);
    mixed->Fields().Refresh();
    std::vector<std::pair<std::string, bool>> autos;
    for (const TCoreField* f : mixed->Fields())
        autos.emplace_back(f->Name, f->AutoIncrement);
    EXPECT_EQ(autos, (std::vector<std::pair<std::string, bool>>{
                         {"s", true}, {"bs", true}, {"ia", true}, {"g", false}, {"plain", false}}));

    TCoreTable* twin = db.Tables().FindByName("twin", schemas[0]);
    ASSERT_NE(twin, nullptr);
    twin->Indexes().Refresh();
    ASSERT_EQ(twin->Indexes().Count(), 3);
    const TCoreIndex* key = twin->Indexes().FindByName("twin_pkey");
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->Primary);
    ASSERT_EQ(key->Parts().Count(), 2);
    EXPECT_EQ(key->Parts().GetItem(0)->FieldName, "b");
    EXPECT_EQ(key->Parts().GetItem(1)->FieldName, "a");
    const TCoreIndex* unique = twin->Indexes().FindByName("twin_c");
    ASSERT_NE(unique, nullptr);
    EXPECT_TRUE(unique->Unique);
    ASSERT_EQ(unique->Parts().Count(), 1);
    EXPECT_TRUE(unique->Parts().GetItem(0)->Desc);
    const TCoreIndex* expression = twin->Indexes().FindByName("twin_expr");
    ASSERT_NE(expression, nullptr);
    ASSERT_EQ(expression->Parts().Count(), 1);
    EXPECT_EQ(expression->Parts().GetItem(0)->FieldName, "lower(c)");

    TCoreTable* other = db.Tables().FindByName("twin", schemas[1]);
    ASSERT_NE(other, nullptr);
    other->Indexes().Refresh();
    ASSERT_EQ(other->Indexes().Count(), 1);
    ASSERT_EQ(other->Indexes().GetItem(0)->Parts().Count(), 1);
    EXPECT_EQ(other->Indexes().GetItem(0)->Parts().GetItem(0)->FieldName, "z");
    other->Fields().Refresh();
    ASSERT_EQ(other->Fields().Count(), 2);
    EXPECT_EQ(other->Fields().GetItem(0)->Name, "z");
}

INSTANTIATE_TEST_SUITE_P(Drivers, PostgreSqlCatalog, ::testing::Values(std::string(orvex::testing::OdbcTestKind())),
                         [](const auto& info) { return info.param; });

} // namespace
