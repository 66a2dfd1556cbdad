// A MariaDB table's read plan (its paging key and its columns' date types in one catalog
// statement) against what it stands in for, on the live test server and its driver: the paging
// key's own query, and the driver's description of the columns' select; for a column of every
// type the server names in each form it takes, names needing quotes or beyond ASCII, keys of
// several columns, indexes of every kind, foreign keys into another database, views, a table of
// another database asked by its schema, and a table altered between two reads; the key page's
// select described by the names it gives its columns against the driver's description. Then the
// rows read through the source with both and without them.
#include "metadata/odbc/MariaDbReadPlan.h"
#include "metadata/odbc/MariaDbDescribe.h"
#include "metadata/odbc/MySqlPagingKey.h"
#include "metadata/odbc/OdbcKeyPages.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/tests/CatalogProbes.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvex;

namespace {

using orvex::testing::QuoteMySqlName;

// How a reader of the rows treats a described column: as a date, a timestamp, a time, or as it
// comes.
char DateTimeClass(short sqlType)
{
    switch (sqlType) {
    case SQL_TYPE_DATE:
    case SQL_DATETIME: return 'd';
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return 's';
    case SQL_TYPE_TIME:
    case SQL_TIME: return 't';
    default: return '-';
    }
}

class MariaDbReadPlan : public orvex::testing::TMariaDbProbeDatabase {
protected:
    MariaDbReadPlan() : TMariaDbProbeDatabase("plan `probe\"ü_") {}

    void TearDown() override
    {
        TMariaDbProbeDatabase::TearDown(); // its tables hold keys into the other's
        if (!other.empty())
            Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(other));
    }

    // The table's columns in order, invisible ones included, as the server's SHOW lists them.
    std::vector<std::string> ColumnsOf(const std::string& schema, const std::string& table)
    {
        std::vector<std::string> columns;
        odbc::Statement st(db.Connection());
        st.ExecDirect("SHOW FULL COLUMNS FROM " + QuoteMySqlName(table) + " FROM " + QuoteMySqlName(schema));
        while (st.Fetch())
            columns.push_back(*st.Text(1));
        return columns;
    }

    // The plan against the paging key's own query and the driver's description of the select
    // of those columns, asked both ways (wide and as the session's UTF-8). Returns the plan's key.
    std::string ExpectPlanIsReference(const std::string& schema, const std::string& table,
                                      const std::vector<std::string>& columns)
    {
        std::string list;
        for (const std::string& column : columns)
            list += (list.empty() ? "" : ", ") + QuoteMySqlName(column);
        std::vector<char> described;
        {
            odbc::Statement st(db.Connection());
            st.ExecDirect("SELECT " + list + " FROM " + QuoteMySqlName(schema.empty() ? database : schema) + "." +
                          QuoteMySqlName(table) + " WHERE 1 = 0");
            for (const odbc::ColumnInfo& column : st.DescribeColumns())
                described.push_back(DateTimeClass(column.sqlType));
        }
        std::string key;
        for (const bool utf8 : {false, true}) {
            SCOPED_TRACE(utf8 ? "as UTF-8" : "wide");
            std::int64_t referenceBytes = -1;
            const std::string referenceKey = ReadMySqlPagingKey(db.Connection(), schema, table, referenceBytes, utf8);
            const std::optional<TMariaDbReadPlan> plan = ReadMariaDbReadPlan(db.Connection(), schema, table, columns, utf8);
            if (!plan) {
                ADD_FAILURE() << "no plan";
                return {};
            }
            EXPECT_EQ(plan->Key, referenceKey);
            if (!referenceKey.empty()) {
                EXPECT_EQ(plan->DataBytes, referenceBytes);
            }
            std::vector<char> planned;
            for (short type : plan->DateTimeTypes)
                planned.push_back(DateTimeClass(type));
            EXPECT_EQ(std::string(planned.begin(), planned.end()), std::string(described.begin(), described.end()))
                << list;
            key = plan->Key;
            if (!utf8)
                ExpectNamedDescriptionIsDrivers(schema, table, columns, *plan);
        }
        return key;
    }

    // The key page's select as the reader makes it from the plan (dates as their text by either
    // form, named as the columns; the key last): described by the names it gives each column,
    // and by the driver.
    void ExpectNamedDescriptionIsDrivers(const std::string& schema, const std::string& table,
                                         const std::vector<std::string>& columns, const TMariaDbReadPlan& plan)
    {
        for (const bool concat : {false, true})
            ExpectNamedDescriptionIsDrivers(schema, table, columns, plan, concat);
    }
    void ExpectNamedDescriptionIsDrivers(const std::string& schema, const std::string& table,
                                         const std::vector<std::string>& columns, const TMariaDbReadPlan& plan,
                                         bool concat)
    {
        SCOPED_TRACE(concat ? "dates by CONCAT" : "dates by CAST");
        std::string list;
        std::vector<std::string> names = columns;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::string name = QuoteMySqlName(columns[i]);
            list += (list.empty() ? "" : ", ") +
                    (DateTimeClass(plan.DateTimeTypes[i]) == '-' ? name
                     : concat                                    ? "CONCAT(" + name + ") AS " + name
                                                                 : "CAST(" + name + " AS CHAR) AS " + name);
        }
        if (!plan.Key.empty()) {
            list += ", " + QuoteMySqlName(plan.Key);
            names.push_back(plan.Key);
        }
        odbc::Statement st(db.Connection());
        st.ExecDirect("SELECT " + list + " FROM " + QuoteMySqlName(schema.empty() ? database : schema) + "." +
                      QuoteMySqlName(table) + " LIMIT 1");
        const std::vector<odbc::ColumnInfo> drivers = st.DescribeColumns();
        const std::vector<odbc::ColumnInfo> named = DescribeMariaDbResult(st, names);
        ASSERT_EQ(named.size(), drivers.size());
        for (std::size_t i = 0; i < drivers.size(); ++i) {
            SCOPED_TRACE(drivers[i].name);
            EXPECT_EQ(named[i].name, drivers[i].name);
            EXPECT_EQ(named[i].sqlType, drivers[i].sqlType);
            EXPECT_EQ(named[i].size, drivers[i].size);
            EXPECT_EQ(named[i].decimalDigits, drivers[i].decimalDigits);
            EXPECT_EQ(named[i].nullable, drivers[i].nullable);
        }
        // Names that are not the result's count: the driver's own description.
        names.push_back("one too many");
        const std::vector<odbc::ColumnInfo> whole = DescribeMariaDbResult(st, names);
        ASSERT_EQ(whole.size(), drivers.size());
        for (std::size_t i = 0; i < drivers.size(); ++i)
            EXPECT_EQ(whole[i].name, drivers[i].name);
    }

    std::string other;
};

TEST_P(MariaDbReadPlan, GivesThePagingKeyAndTheDriversDateTypesForEveryTypeNameAndKey)
{
    ASSERT_TRUE(db.Needs().MariaDbCatalogQueries) << "the driver is not the release the plan was compared with";
    // Every type the server names, in each form it takes; ten columns a table beside its key.
    const std::set<std::string> typeNames = orvex::testing::MariaDbServerTypeNames(db.Connection());
    const std::vector<std::string> forms{"",
                                         "(5)",
                                         "(12,3)",
                                         "(1)",
                                         "(6)",
                                         " UNSIGNED",
                                         "(7) UNSIGNED ZEROFILL",
                                         "(20) CHARACTER SET latin1",
                                         "(20) CHARACTER SET utf8mb3",
                                         " CHARACTER SET latin1",
                                         "(20) CHARACTER SET binary",
                                         "('a','b''c','é')",
                                         " NOT NULL",
                                         " INVISIBLE DEFAULT NULL"};
    std::set<std::string> acceptedNames;
    const std::vector<std::string> accepted = AcceptedTypes(typeNames, forms, "k INT, ", acceptedNames);
    EXPECT_GE(acceptedNames.size(), 50u) << "of " << typeNames.size();
    for (const char* must : {"DATE", "TIME", "DATETIME", "TIMESTAMP", "YEAR", "INT", "VARCHAR", "INET6", "JSON"})
        EXPECT_TRUE(acceptedNames.count(must)) << must;
    std::vector<std::string> tables;
    for (std::size_t at = 0; at < accepted.size(); at += 10) {
        std::string body = "id INT PRIMARY KEY";
        for (std::size_t i = at; i < accepted.size() && i < at + 10; ++i)
            body += ", " + QuoteMySqlName("c" + std::to_string(i)) + " " + accepted[i];
        const std::string name = "types_" + std::to_string(tables.size());
        if (TryExec("CREATE TABLE " + QuoteMySqlName(name) + " (" + body + ") ENGINE=InnoDB")) {
            tables.push_back(name);
            continue;
        }
        for (std::size_t i = at; i < accepted.size() && i < at + 10; ++i) {
            const std::string one = "types_" + std::to_string(tables.size());
            EXPECT_TRUE(TryExec("CREATE TABLE " + QuoteMySqlName(one) + " (id INT PRIMARY KEY, c " + accepted[i] +
                                ") ENGINE=InnoDB"))
                << accepted[i];
            tables.push_back(one);
        }
    }

    // Names, keys, indexes and engines; a table of another database with a name alike.
    other = "plan other ü_" + std::to_string(::getpid());
    Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(other));
    Exec("CREATE DATABASE " + QuoteMySqlName(other) + " CHARACTER SET latin1");
    Exec("CREATE TABLE " + QuoteMySqlName(other) + ".parent (id BIGINT PRIMARY KEY, d DATE, t TIME(3)) ENGINE=InnoDB");
    const std::vector<std::pair<std::string, std::string>> named{
        {"q'u\"o`te ä b", "(" + QuoteMySqlName("k `'\" é") + " BIGINT UNSIGNED PRIMARY KEY, " +
                              QuoteMySqlName("d a`t\"e 'ö") + " DATETIME(6), " + QuoteMySqlName("名前") +
                              " TIMESTAMP NULL, " + QuoteMySqlName("ß") + " TIME, plain VARCHAR(5)) ENGINE=InnoDB"},
        {"ÄÖÜ 漢字", "(" + QuoteMySqlName("漢") + " SMALLINT PRIMARY KEY, d DATE) ENGINE=InnoDB"},
        {"two_keys", "(a INT NOT NULL, b DATE NOT NULL, c DATETIME, PRIMARY KEY (a, b)) ENGINE=InnoDB"},
        {"no_key", "(a INT NOT NULL, d DATE, UNIQUE KEY ua (a)) ENGINE=InnoDB"},
        {"date_key", "(d DATE PRIMARY KEY, v INT) ENGINE=InnoDB"},
        {"every_index", "(id INT PRIMARY KEY, a INT, b VARCHAR(20), c TEXT, p POINT NOT NULL, d DATETIME, "
                        "UNIQUE KEY ua (a), KEY kb (b DESC), KEY kc (c(10)), FULLTEXT KEY fc (c), SPATIAL KEY sp (p), "
                        "UNIQUE KEY uc (c), KEY ki (a) IGNORED) ENGINE=InnoDB"},
        {"myisam", "(id INT PRIMARY KEY, d DATE) ENGINE=MyISAM"},
        {"child", "(id INT PRIMARY KEY, parent BIGINT, at TIMESTAMP(2) NULL, FOREIGN KEY (parent) REFERENCES " +
                      QuoteMySqlName(other) + ".parent (id)) ENGINE=InnoDB"},
        {"Case", "(id INT PRIMARY KEY, d DATE) ENGINE=InnoDB"},
        {"case", "(id VARCHAR(3) PRIMARY KEY, d TIME) ENGINE=InnoDB"},
    };
    for (const auto& [name, body] : named) {
        Exec("CREATE TABLE " + QuoteMySqlName(name) + " " + body);
        tables.push_back(name);
    }
    Exec("CREATE VIEW " + QuoteMySqlName("v`ie\"w ü") + " AS SELECT * FROM " + QuoteMySqlName("q'u\"o`te ä b"));
    tables.push_back("v`ie\"w ü");

    int keyed = 0;
    for (const std::string& table : tables) {
        SCOPED_TRACE(table);
        const std::vector<std::string> columns = ColumnsOf(database, table);
        if (!ExpectPlanIsReference("", table, columns).empty())
            ++keyed;
        // The columns asked in another order, some left out; the database named.
        std::vector<std::string> some(columns.rbegin(), columns.rend());
        if (some.size() > 2)
            some.erase(some.begin() + 1);
        ExpectPlanIsReference(database, table, some);
    }
    // Not equal by both finding nothing.
    EXPECT_GE(keyed, static_cast<int>(tables.size()) - 6);
    {
        SCOPED_TRACE("another database's table");
        EXPECT_EQ(ExpectPlanIsReference(other, "parent", {"d", "id", "t"}), "id");
    }

    // A column the catalog does not name exactly leaves the answer to the describing select.
    const std::vector<std::vector<std::string>> notExact{{"ID", "d"}, {"id", "missing"}, {}, {"id", "d "}};
    for (const std::vector<std::string>& columns : notExact) {
        EXPECT_EQ(ReadMariaDbReadPlan(db.Connection(), "", "Case", columns, true), std::nullopt)
            << ::testing::PrintToString(columns);
    }
    EXPECT_EQ(ReadMariaDbReadPlan(db.Connection(), "", "no such table", {"id"}), std::nullopt);

    // Altered between two reads: the second tells the table as it is then.
    ExpectPlanIsReference("", "two_keys", {"a", "b", "c"});
    Exec("ALTER TABLE two_keys DROP PRIMARY KEY, MODIFY b VARCHAR(10) NOT NULL, MODIFY c TIME, ADD PRIMARY KEY (a)");
    EXPECT_EQ(ExpectPlanIsReference("", "two_keys", {"a", "b", "c"}), "a");
    Exec("ALTER TABLE two_keys CHANGE c e DATE");
    EXPECT_EQ(ReadMariaDbReadPlan(db.Connection(), "", "two_keys", {"a", "b", "c"}), std::nullopt);
    ExpectPlanIsReference("", "two_keys", {"a", "e", "b"});
}

// The rows read through the source with the plan and with the paging key's query and the
// describing select: the same reader, the same columns, the same values, for dates, times and
// timestamps of every width at their ends.
TEST_P(MariaDbReadPlan, RowsReadByThePlanAreThoseOfTheDescribingSelect)
{
    Exec("CREATE TABLE " + QuoteMySqlName("r `a'\" ü") + " (id INT PRIMARY KEY, d DATE, s DATETIME(6), t TIMESTAMP(3) NULL, " +
         QuoteMySqlName("ti me ß") + " TIME(2), y YEAR, v VARCHAR(20), n DECIMAL(10,2)) ENGINE=InnoDB");
    Exec("INSERT INTO " + QuoteMySqlName("r `a'\" ü") +
         " VALUES (1, '2026-12-18', '2026-12-18 07:01:02.123456', '2026-12-18 07:01:02.5', '23:59:59.99', 2026, 'x''y', 1.5), "
         "(2, '1000-01-01', '9999-12-31 23:59:59.999999', NULL, '00:00:00', 0, NULL, NULL), "
         "(3, NULL, NULL, '1970-01-01 00:00:01', '12:00:00.01', NULL, 'ü', -0.01)");
    Exec("CREATE TABLE plain (id BIGINT PRIMARY KEY, v VARCHAR(5)) ENGINE=InnoDB");
    Exec("INSERT INTO plain VALUES (1, 'a'), (2, 'b')");
    const std::vector<std::pair<std::string, std::vector<std::string>>> reads{
        {"r `a'\" ü", {"id", "d", "s", "t", "ti me ß", "y", "v", "n"}},
        {"r `a'\" ü", {"n", "ti me ß", "d"}},
        {"plain", {"v", "id"}},
    };
    std::vector<std::vector<std::vector<TVariant>>> byWay;
    std::vector<std::string> describedByWay;
    for (const bool planned : {false, true}) {
        TODBCDatabase source;
        ASSERT_TRUE(ConnectToProbeDatabase(source));
        source.MariaDbReadPlanQuery = planned;
        source.MariaDbNamedDescribe = planned;
        std::vector<std::vector<TVariant>> values;
        std::string described;
        for (const auto& [table, columns] : reads) {
            SCOPED_TRACE(table);
            std::string list;
            for (const std::string& column : columns)
                list += (list.empty() ? "" : ", ") + QuoteMySqlName(column);
            auto query = source.CreateRowQuery("SELECT " + list + " FROM " + QuoteMySqlName(table), table, columns, "",
                                               qfForwardOnly | qfStreamRows);
            EXPECT_NE(dynamic_cast<TOdbcKeyPagedQuery*>(query.get()), nullptr);
            query->Open();
            for (int i = 0; i < query->FieldCount(); ++i) {
                const TFieldDef& field = query->GetFieldDef(i);
                described += field.Name + " " + std::to_string(static_cast<int>(field.DataType)) + " " +
                             std::to_string(field.Size) + " " + std::to_string(field.Precision) + (field.Required ? " not null" : "") + "; ";
            }
            values.push_back(orvex::testing::ReadEveryValue(*query));
            EXPECT_EQ(values.back().size(), columns.size() * (table == "plain" ? 2 : 3));
        }
        byWay.push_back(values);
        describedByWay.push_back(described);
    }
    EXPECT_EQ(byWay[1], byWay[0]);
    EXPECT_EQ(describedByWay[1], describedByWay[0]);
}

INSTANTIATE_TEST_SUITE_P(Drivers, MariaDbReadPlan, ::testing::Values(std::string(orvex::testing::OdbcTestKind())),
                         [](const auto& info) { return info.param; });

} // namespace
