// Tables whose names differ only in letter case (or only where the server's case-blind collation
// sees one letter, as "ß" and "s", or where a pattern would match: "_", "%") on the live test
// MariaDB, whose names are case-sensitive, through its real driver: each table is found by its
// own name and every catalog and row read asked for it answers that table and no other, alone
// and batched. What each table holds is known from how it was made.
#include "metadata/odbc/MariaDbCatalog.h"
#include "metadata/odbc/MariaDbReadPlan.h"
#include "metadata/odbc/MariaDbTableCatalog.h"
#include "metadata/odbc/MySqlPagingKey.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/tests/CatalogProbes.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace orvex;

namespace {

using orvex::testing::kPostgreSqlDsn;
using orvex::testing::kSqliteDriver;
using orvex::testing::kTestLogin;
using orvex::testing::kTestPassword;
using orvex::testing::OdbcTestDir;
using orvex::testing::QuoteMySqlName;
using orvex::testing::UseOdbcTestEnvironment;

struct TTwin {
    std::string Name;
    std::vector<std::string> Columns; // the first is the primary key, an INT
    std::string Index;                // a key on the second column
    std::string ForeignKey;           // its third column into the table before it; empty: none
    int Rows;
};

// Twins are made in order, a referenced table before the one naming it.
const std::vector<TTwin> kTwins{
    {"'ßt10", {"lo_id", "lo_text", "lo_ref"}, "lo_k", "", 3},
    {"'ßT10", {"UP_ID", "up_n", "up_ref", "up_more"}, "UP_K", "up_fk", 5},
    {"'st10", {"s_id", "s_v", "s_ref"}, "s_k", "s_fk", 2},
    {"'ST10", {"S2_ID", "S2_V", "S2_REF"}, "S2_K", "S2_FK", 4},
    {"Ab_c", {"ab_id", "ab_v", "ab_ref"}, "ab_k", "", 6},
    {"aB_c", {"AB2_ID", "AB2_V", "AB2_REF"}, "ab2_k", "ab2_fk", 7},
    {"AbXc", {"x_id", "x_v", "x_ref"}, "x_k", "", 1},
    {"p%q", {"pc_id", "pc_v", "pc_ref"}, "pc_k", "pc_fk", 8},
    {"P%Q", {"PC2_ID", "PC2_V", "PC2_REF"}, "PC2_K", "", 9},
    {"pq", {"q_id", "q_v", "q_ref"}, "q_k", "q_fk", 2},
    {"éa", {"é_id", "é_v", "é_ref"}, "é_k", "", 3},
    {"Éa", {"É_ID", "É_V", "É_REF", "É_X"}, "É_K", "É_FK", 5},
};

template <class Names>
std::string Joined(const Names& names)
{
    std::string text;
    for (const std::string& name : names)
        text += name + ";";
    return text;
}

class MariaDbNameCase : public orvex::testing::TMariaDbProbeDatabase {
protected:
    MariaDbNameCase() : TMariaDbProbeDatabase("case `twins\"ü_") {}

    void BuildTwins()
    {
        for (std::size_t t = 0; t < kTwins.size(); ++t) {
            const TTwin& twin = kTwins[t];
            std::string ddl = "CREATE TABLE " + QuoteMySqlName(twin.Name) + " (";
            for (std::size_t c = 0; c < twin.Columns.size(); ++c)
                ddl += (c ? ", " : "") + QuoteMySqlName(twin.Columns[c]) + (c == 0 ? " INT PRIMARY KEY" : " INT");
            ddl += ", KEY " + QuoteMySqlName(twin.Index) + " (" + QuoteMySqlName(twin.Columns[1]) + ")";
            if (!twin.ForeignKey.empty())
                ddl += ", CONSTRAINT " + QuoteMySqlName(twin.ForeignKey) + " FOREIGN KEY (" +
                       QuoteMySqlName(twin.Columns[2]) + ") REFERENCES " + QuoteMySqlName(kTwins[t - 1].Name) + " (" +
                       QuoteMySqlName(kTwins[t - 1].Columns[0]) + ")";
            Exec(ddl + ") ENGINE=InnoDB");
            for (int r = 1; r <= twin.Rows; ++r)
                Exec("INSERT INTO " + QuoteMySqlName(twin.Name) + " (" + QuoteMySqlName(twin.Columns[0]) +
                     ") VALUES (" + std::to_string(Key(t, r)) + ")");
        }
        // A key into a unique column that is not its table's primary key, whose twin's primary
        // key is a column of that name: the source keeps keys into primary keys only.
        Exec("CREATE TABLE `Uq` (id INT PRIMARY KEY, u INT UNIQUE)");
        Exec("CREATE TABLE `uQ` (u INT PRIMARY KEY)");
        Exec("CREATE TABLE `uq_ref` (v INT, CONSTRAINT into_u FOREIGN KEY (v) REFERENCES `Uq` (u))");
        Exec("CREATE TABLE `UQ_REF` (v INT, CONSTRAINT into_pk FOREIGN KEY (v) REFERENCES `uQ` (u))");
    }

    static int Key(std::size_t table, int row) { return static_cast<int>(table) * 100 + row; }
};

// Each table by its name in the source's model, and its columns, indexes and foreign keys: those
// it was made with, read one table at a time, batched, and told but not batched.
TEST_P(MariaDbNameCase, EachTwinsCatalogIsItsOwn)
{
    BuildTwins();
    enum TWay { Alone, Batched, ToldNotBatched };
    for (const TWay way : {Alone, Batched, ToldNotBatched}) {
        SCOPED_TRACE("way " + std::to_string(way));
        TODBCDatabase source;
        ASSERT_TRUE(ConnectToProbeDatabase(source));
        source.MariaDbTableCatalogTogether = way == Batched;
        source.Tables().Refresh();
        const TNameIndex index(source.Tables());
        std::vector<TCoreTable*> tables;
        for (const TTwin& twin : kTwins) {
            TCoreNamedItem* found = index.FindSourceObject(twin.Name);
            ASSERT_NE(found, nullptr) << twin.Name;
            EXPECT_EQ(found->Name, twin.Name);
            EXPECT_EQ(index.FindByName(twin.Name), found) << twin.Name;
            EXPECT_EQ(source.Tables().FindByName(twin.Name, ""), found) << twin.Name;
            EXPECT_EQ(FindSourceObject(source.Tables(), twin.Name), found) << twin.Name;
            tables.push_back(dynamic_cast<TCoreTable*>(found));
            ASSERT_NE(tables.back(), nullptr);
        }
        if (way != Alone)
            source.WillReadTables(std::vector<const TCoreNamedItem*>(tables.begin(), tables.end()));
        for (std::size_t t = 0; t < kTwins.size(); ++t) {
            const TTwin& twin = kTwins[t];
            SCOPED_TRACE(twin.Name);
            TCoreTable& table = *tables[t];
            table.Fields().Refresh();
            table.Indexes().Refresh();
            table.ForeignKeys().Refresh();
            std::vector<std::string> fields, indexes, keys;
            for (const TCoreField* f : table.Fields())
                fields.push_back(f->Name);
            for (const TCoreIndex* i : table.Indexes())
                indexes.push_back(i->Name);
            for (const TCoreForeignKey* k : table.ForeignKeys())
                keys.push_back(k->Name + " " + k->ForeignTableName + " " + Joined(k->KeyColumns) + "-> " +
                               Joined(k->ForeignKeyColumns));
            EXPECT_EQ(Joined(fields), Joined(twin.Columns));
            std::vector<std::string> made{"PRIMARY", twin.Index};
            if (!twin.ForeignKey.empty())
                made.push_back(twin.ForeignKey); // the server's index for the key, of its name
            std::sort(made.begin(), made.end());
            std::sort(indexes.begin(), indexes.end());
            EXPECT_EQ(Joined(indexes), Joined(made));
            EXPECT_EQ(Joined(keys), twin.ForeignKey.empty()
                                        ? ""
                                        : twin.ForeignKey + " " + kTwins[t - 1].Name + " " + twin.Columns[2] + ";-> " +
                                              kTwins[t - 1].Columns[0] + ";;");
        }
        for (const auto& [name, keys] : {std::pair<std::string, std::string>{"uq_ref", ""},
                                         std::pair<std::string, std::string>{"UQ_REF", "into_pk uQ;"}}) {
            SCOPED_TRACE(name);
            auto* table = dynamic_cast<TCoreTable*>(index.FindSourceObject(name));
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table->Name, name);
            table->ForeignKeys().Refresh();
            std::string got;
            for (const TCoreForeignKey* k : table->ForeignKeys())
                got += k->Name + " " + k->ForeignTableName + ";";
            EXPECT_EQ(got, keys);
        }
        if (way == Batched) {
            EXPECT_GT(source.MariaDbTableCatalogs().BatchAnswers(), 0u);
        }
        source.WillReadTables({});
    }
}

// The name in the other case (ASCII letters, and "é"/"É").
std::string OtherCase(const std::string& name)
{
    std::string other;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= 'a' && c <= 'z')
            other += static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            other += static_cast<char>(c - 'A' + 'a');
        else if (name.compare(i, 2, "\xC3\xA9") == 0 || name.compare(i, 2, "\xC3\x89") == 0) {
            other += name[i + 1] == '\xA9' ? "\xC3\x89" : "\xC3\xA9";
            ++i;
        } else
            other += c;
    }
    return other;
}

// A table's columns and indexes are one name whatever its case on the server, whose tables are
// told apart by case: a column or index asked in the other case is the one the server reads.
TEST_P(MariaDbNameCase, EachTwinsColumnsAndIndexesAreFoundInEitherCaseAsTheServerFindsThem)
{
    BuildTwins();
    TODBCDatabase source;
    ASSERT_TRUE(ConnectToProbeDatabase(source));
    source.Tables().Refresh();
    const TNameIndex index(source.Tables());
    int checked = 0;
    for (const TTwin& twin : kTwins) {
        SCOPED_TRACE(twin.Name);
        auto* table = dynamic_cast<TCoreTable*>(index.FindSourceObject(twin.Name));
        ASSERT_NE(table, nullptr);
        table->Fields().Refresh();
        table->Indexes().Refresh();
        const TNameIndex fields(table->Fields());
        for (const std::string& column : twin.Columns) {
            const std::string other = OtherCase(column);
            SCOPED_TRACE(other);
            // The server reads the column by either name.
            ASSERT_TRUE(TryExec("SELECT " + QuoteMySqlName(other) + " FROM " + QuoteMySqlName(twin.Name) + " LIMIT 0"));
            const TCoreField* found = table->Fields().FindByName(other);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->Name, column);
            EXPECT_EQ(fields.FindByName(other), found);
            ++checked;
        }
        // The server finds an index in the other case where its name is ASCII (beyond, it tells
        // "é_k" from "É_K"; the model, as before, does not).
        const std::string otherIndex = OtherCase(twin.Index);
        if (TryExec("SELECT 1 FROM " + QuoteMySqlName(twin.Name) + " FORCE INDEX (" + QuoteMySqlName(otherIndex) +
                    ") LIMIT 0")) {
            const TCoreNamedItem* found = table->Indexes().FindByName(otherIndex);
            ASSERT_NE(found, nullptr) << otherIndex;
            EXPECT_EQ(found->Name, twin.Index);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 38 + 10);
}

// The statements a table's rows are read with: its paging key, its read plan, its rows.
TEST_P(MariaDbNameCase, EachTwinsRowsAndKeyAreItsOwn)
{
    BuildTwins();
    TODBCDatabase source;
    ASSERT_TRUE(ConnectToProbeDatabase(source));
    for (const bool utf8 : {false, true})
        for (std::size_t t = 0; t < kTwins.size(); ++t) {
            const TTwin& twin = kTwins[t];
            SCOPED_TRACE(twin.Name + (utf8 ? " utf8" : ""));
            std::int64_t bytes = 0;
            EXPECT_EQ(ReadMySqlPagingKey(source.Connection(), "", twin.Name, bytes, utf8), twin.Columns[0]);
            EXPECT_EQ(ReadMySqlPagingKey(source.Connection(), database, twin.Name, bytes, utf8), twin.Columns[0]);
            const std::optional<TMariaDbReadPlan> plan =
                ReadMariaDbReadPlan(source.Connection(), "", twin.Name, twin.Columns, utf8);
            ASSERT_TRUE(plan.has_value());
            EXPECT_EQ(plan->Key, twin.Columns[0]);
            EXPECT_EQ(plan->DateTimeTypes.size(), twin.Columns.size());
        }
    for (std::size_t t = 0; t < kTwins.size(); ++t) {
        const TTwin& twin = kTwins[t];
        SCOPED_TRACE(twin.Name);
        std::string list;
        for (const std::string& column : twin.Columns)
            list += (list.empty() ? "" : ", ") + QuoteMySqlName(column);
        auto query = source.CreateRowQuery("SELECT " + list + " FROM " + QuoteMySqlName(twin.Name), twin.Name,
                                           twin.Columns, "", qfForwardOnly | qfStreamRows);
        query->Open();
        ASSERT_EQ(query->FieldCount(), static_cast<int>(twin.Columns.size()));
        std::vector<TVariant> keys;
        for (; !query->Eof(); query->Next())
            keys.push_back(query->GetValue(0));
        std::vector<TVariant> made;
        for (int r = 1; r <= twin.Rows; ++r)
            made.emplace_back(std::int64_t{Key(t, r)});
        EXPECT_EQ(keys, made);
    }
}

// The same names on every server, each table of one column of its own: whichever of them the
// server takes, the source finds for each name the table the server itself reads for it (the
// columns of "SELECT *" from the quoted name), alone and batched. PostgreSQL keeps every name as
// given; SQLite's names are blind to case in ASCII letters only, so there a twin of "é" and "É"
// can exist while one of "a" and "A" cannot.
class OdbcNameCase : public orvex::testing::TProbeConnection {
protected:
    void SetUp() override
    {
        UseOdbcTestEnvironment();
        const std::string pid = std::to_string(::getpid());
        if (GetParam() == "postgresql") {
            db.SetName(kPostgreSqlDsn);
            db.Login = kTestLogin;
            db.Password = kTestPassword;
            ASSERT_TRUE(db.Connect());
            schema = "case twins " + pid;
            Exec("DROP SCHEMA IF EXISTS " + Quoted(schema) + " CASCADE");
            Exec("CREATE SCHEMA " + Quoted(schema));
        } else if (GetParam() == "sqlite") {
            file = OdbcTestDir() + "/case-twins-" + pid + ".db";
            std::remove(file.c_str());
            db.ConnectionString = odbc::BuildConnectionString({{"DRIVER", kSqliteDriver}, {"Database", file}});
            ASSERT_TRUE(db.Connect());
        } else {
            GTEST_SKIP() << "MariaDB: MariaDbNameCase";
        }
    }

    void TearDown() override
    {
        if (!schema.empty())
            Exec("DROP SCHEMA IF EXISTS " + Quoted(schema) + " CASCADE");
        db.Disconnect();
        if (!file.empty())
            std::remove(file.c_str());
    }

    std::string Quoted(const std::string& name) const { return EncloseDoubled(name, '"', '"'); }
    std::string Table(const std::string& name) const
    {
        return schema.empty() ? Quoted(name) : Quoted(schema) + "." + Quoted(name);
    }

    std::string schema, file;
};

TEST_P(OdbcNameCase, EachNameFindsTheTableTheServerReads)
{
    std::vector<std::string> names{"Tw_c", "tW_c", "TwXc", "'ßt", "'ßT", "'st", "Éa", "éa", "p%q", "P%Q", "pq"};
    for (std::size_t i = 0; i < names.size(); ++i)
        TryExec("CREATE TABLE " + Table(names[i]) + " (" + Quoted("c" + std::to_string(i)) + " INTEGER)");
    std::vector<std::string> serverReads;
    for (const std::string& name : names) {
        odbc::Statement st(db.Connection());
        st.ExecDirect("SELECT * FROM " + Table(name));
        serverReads.push_back(st.DescribeColumns().at(0).name);
    }
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "alone");
        db.Tables().Refresh();
        const TNameIndex index(db.Tables());
        std::vector<TCoreNamedItem*> found;
        for (const std::string& name : names) {
            found.push_back(index.FindByName(name, schema));
            EXPECT_EQ(db.Tables().FindByName(name, schema), found.back()) << name;
        }
        if (batched)
            db.WillReadTables(std::vector<const TCoreNamedItem*>(found.begin(), found.end()));
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            auto* table = dynamic_cast<TCoreTable*>(found[i]);
            ASSERT_NE(table, nullptr);
            table->Fields().Refresh();
            ASSERT_EQ(table->Fields().Count(), 1);
            EXPECT_EQ(table->Fields().GetItem(0)->Name, serverReads[i]);
        }
        db.WillReadTables({});
    }
    // Columns of one table told apart by the server beyond ASCII (it reads each by its name):
    // each name finds its own.
    ASSERT_TRUE(TryExec("CREATE TABLE " + Table("cols") + " (\"\xC3\xA9\" INTEGER, \"\xC3\x89\" TEXT, \"Ab\" INTEGER)"));
    db.Tables().Refresh();
    auto* table = dynamic_cast<TCoreTable*>(db.Tables().FindByName("cols", schema));
    ASSERT_NE(table, nullptr);
    table->Fields().Refresh();
    for (const std::string name : {"\xC3\xA9", "\xC3\x89", "Ab"}) {
        odbc::Statement st(db.Connection());
        st.ExecDirect("SELECT " + Quoted(name) + " FROM " + Table("cols"));
        const TCoreField* found = table->Fields().FindByName(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->Name, name);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcNameCase, ::testing::Values(std::string(orvex::testing::OdbcTestKind())),
                         [](const auto& info) { return info.param; });

INSTANTIATE_TEST_SUITE_P(Drivers, MariaDbNameCase, ::testing::Values(std::string(orvex::testing::OdbcTestKind())),
                         [](const auto& info) { return info.param; });

} // namespace
