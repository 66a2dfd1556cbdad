// SQL Server catalog reading. No SQL Server runs here: the recording ODBC driver stands in for it
// and answers the catalog queries from hand-made rows; the ODBC layer and the data sets are the
// real ones. Also the version routines that need no server.
#include "platform/ado/recorder/Recorder.h"
#include "querybuilder/core/metadata/tests/live/CatalogFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvex::test {
namespace {

using recorder::RecorderSession;
using ::testing::ElementsAre;

// Makes a row cell of a literal; cells are std::string or TNull{}, so version numbers in int
// columns are given as text as well.
std::string Text(const char* s) { return s; }

TEST(MySQLServerVersion, VersionTextsGiveTheirNumbers)
{
    // The number is the major part followed by two digits each for the next two parts, a single
    // digit being filled with a zero on the right: 5.1.30 gives 5, 10, 30 and so 51030, and
    // 10.11.6 gives 10, 11, 60 and so 101160. Missing parts count as 00, as in 8 giving 80000, and
    // text after a hyphen is ignored.
    struct Case {
        std::u16string_view Text;
        int Number;
    } cases[] = {{u"5.1.30-community", 51030}, {u"5.0.45", 50045}, {u"4.1", 41000}, {u"10.11.6-MariaDB", 101160},
                 {u"8", 80000}};
    for (const Case& c : cases)
        EXPECT_EQ(MySQLParseServerVersion(c.Text), c.Number) << U8(c.Text);
    // A text without a number must throw and repeat the text; ADD_FAILURE reports the case where
    // nothing is thrown.
    try {
        MySQLParseServerVersion(u"none");
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "none is invalid version value");
    }
}

TEST(SqlServerCatalog, VersionsAndTheServerVersionFallbacks)
{
    RecorderSession rec;
    CatalogFixture<> f(rec.OdbcConnectionString());
    // Major versions are held within 7 to 10: 11 becomes 10 and 6 becomes 7, while 8 and 10 pass
    // unchanged.
    struct Case {
        const char* Answer;
        int Major;
    } cases[] = {{"11", 10}, {"6", 7}, {"8", 8}, {"10", 10}};
    for (const Case& c : cases) {
        // The previous answer has the same prefix and would still match, so the script is emptied
        // first; Apply is needed after each change for the new answer to count.
        rec.Script().Clear();
        rec.Script().OnPrefix("SELECT (@@microsoftversion").Columns({{"VersionMajor", "int"}}).Row({Text(c.Answer)});
        rec.Apply();
        EXPECT_EQ(MSSQLGetMajorVersion(f.Provider.get()), c.Major) << c.Answer;
    }
    // Without a provider no server is asked and 9 is assumed.
    EXPECT_EQ(MSSQLGetMajorVersion(nullptr), 9);
    rec.Script().Clear();
    // A version text that cannot be parsed gives 30000 here instead of the parser's exception, and
    // a null provider gives 0.
    rec.Script().OnExact("select version()").Columns({{"v", "nvarchar(40)"}}).Row({Text("unknown")});
    rec.Apply();
    EXPECT_EQ(MySQLGetServerVersion(f.Provider.get()), 30000);
    EXPECT_EQ(MySQLGetServerVersion(nullptr), 0);
}

TEST(SqlServerCatalog, OpenQueryFailureNamesTheTextAndTheServerMessage)
{
    RecorderSession rec;
    CatalogFixture<> f(rec.OdbcConnectionString());
    rec.Script().OnExact("select * from nowhere").Error("42S02", 208, "Invalid object name 'nowhere'.");
    rec.Apply();
    int connects = 0;
    // Counts connection attempts: the first OpenQuery connects by itself, and the count is checked
    // again after the second.
    f.Provider->OnBeforeConnect = [&](TtlBaseMetadataProvider*) { ++connects; };
    try {
        f.Provider->OpenQuery(u"select * from nowhere");
        ADD_FAILURE() << "no error";
    } catch (const EtlQueryBuilderError& e) {
        const std::string message = e.what();
        // The parts of the message are separated by carriage returns. The server's own text is
        // only searched for, so that whatever the driver puts around it does not matter.
        EXPECT_EQ(message.rfind("Error executing query:\rselect * from nowhere\rMessage:\r", 0), 0u) << message;
        EXPECT_NE(message.find("Invalid object name 'nowhere'."), std::string::npos) << message;
    }
    // The failed query must leave the connection open, so this one connects no second time. No
    // answer is scripted for it, and it still succeeds: the recorder raises an error only where a
    // rule says so, which is why other tests end with a catch-all.
    f.Provider->OpenQuery(u"select 1");
    EXPECT_EQ(connects, 1);
    EXPECT_TRUE(f.Provider->GetConnected());
}

// The hand-made answers of a SQL Server 2005 database "sales".
void Script2005(RecorderSession& rec)
{
    // The probes, the current database and the version come first, as they steer the loader;
    // version 9 selects the 2005 queries.
    auto& s = rec.Script();
    s.OnExact("select 1 as dummy_value from INFORMATION_SCHEMA.TABLES where 0<>0").Columns({{"dummy_value", "int"}});
    s.OnExact("select 1 as dummy_value from sys.all_objects where 0<>0").Columns({{"dummy_value", "int"}});
    s.OnPrefix("select distinct cast(TABLE_CATALOG").Columns({{"CATALOG_NAME", "varchar(255)"}}).Row({Text("sales")});
    s.OnPrefix("SELECT (@@microsoftversion").Columns({{"VersionMajor", "int"}}).Row({Text("9")});
    // The last two rows are system objects of different types: sys.objects says so in its type,
    // while INFORMATION_SCHEMA.TABLES is a plain VIEW and has to be recognised by its schema.
    s.OnExact("exec dbo.sp_tables")
        .Columns({{"TABLE_QUALIFIER", "nvarchar(128)"}, {"TABLE_OWNER", "nvarchar(128)"}, {"TABLE_NAME", "nvarchar(128)"},
                  {"TABLE_TYPE", "varchar(32)"}, {"REMARKS", "varchar(254)"}})
        .Row({Text("sales"), Text("dbo"), Text("orders"), Text("TABLE"), TNull{}})
        .Row({Text("sales"), Text("dbo"), Text("v_orders"), Text("VIEW"), TNull{}})
        .Row({Text("sales"), Text("sys"), Text("objects"), Text("SYSTEM TABLE"), TNull{}})
        .Row({Text("sales"), Text("INFORMATION_SCHEMA"), Text("TABLES"), Text("VIEW"), TNull{}});
    s.OnPrefix("SELECT SCHEMA_NAME(udf.schema_id)")
        .Columns({{"PROCEDURE_SCHEMA", "nvarchar(128)"}, {"PROCEDURE_NAME", "nvarchar(128)"},
                  {"PROCEDURE_TYPE", "nvarchar(20)"}})
        .Row({Text("dbo"), Text("orders_of"), Text("PROCEDURE")});
    // The target of a synonym comes as one text, which the loader must split into database, schema
    // and name.
    s.OnPrefix("SELECT SCHEMA_NAME(syn.schema_id)")
        .Columns({{"SYNONYM_SCHEMA", "nvarchar(128)"}, {"SYNONYM_NAME", "nvarchar(128)"}, {"SYNONYM_TYPE", "nvarchar(20)"},
                  {"REFERENCED_OBJECT_NAME", "nvarchar(400)"}})
        .Row({Text("dbo"), Text("all_orders"), Text("SYNONYM"), Text("sales.dbo.orders")});
    // It must stay the last rule, since it matches whatever the rules above leave.
    s.OnRegex(".").Error("42000", 2812, "Could not find the object.");
    rec.Apply();
}

TEST(SqlServerCatalog, Server2005ObjectsOfTheCurrentDatabase)
{
    RecorderSession rec;
    Script2005(rec);
    // The arguments after the connection string go to the dialect: case-insensitive names, quoted
    // by square brackets.
    CatalogFixture<> f(rec.OdbcConnectionString("sales"), TtlIdentCaseSensitivity::icsNonSensitive, u"[", u"]");
    EXPECT_TRUE(MSSQLLoadMetadataObjects(f.Context, f.Container, nullptr, f.Name(u"sales").get()));
    // The script matches this query by its prefix only, so the full text is checked here,
    // character by character; a change of spacing in the loader's SQL has to be repeated here.
    const std::u16string functions =
        u"SELECT SCHEMA_NAME(udf.schema_id) AS PROCEDURE_SCHEMA, udf.name AS PROCEDURE_NAME, CASE udf.is_ms_shipped "
        u"WHEN 0 THEN N'PROCEDURE' WHEN 1 THEN N'SYSTEM PROCEDURE' END AS PROCEDURE_TYPE FROM sys.all_objects AS udf "
        u"WHERE (udf.type in ('TF', 'FN', 'IF', 'FS', 'FT'))and  (('IF' = udf.type)or('TF' = udf.type)or('FT' = "
        u"udf.type)) ORDER BY PROCEDURE_SCHEMA,PROCEDURE_NAME";
    const std::u16string synonyms =
        u"SELECT SCHEMA_NAME(syn.schema_id) AS SYNONYM_SCHEMA, syn.name AS SYNONYM_NAME, CASE syn.is_ms_shipped WHEN 0 "
        u"THEN N'SYNONYM' WHEN 1 THEN N'SYSTEM SYNONYM' END AS SYNONYM_TYPE,  syn.base_object_name as "
        u"REFERENCED_OBJECT_NAME FROM sys.synonyms AS syn ORDER BY SYNONYM_SCHEMA,SYNONYM_NAME";
    std::vector<std::string> sent;
    // Drops the probes and the queries for current database and version, which only prepare the
    // load, and keeps the catalog reads.
    for (const std::u16string& t : f.Provider->Texts)
        if (t.rfind(u"select 1 as dummy_value", 0) != 0 && t.rfind(u"select distinct", 0) != 0 &&
            t.rfind(u"SELECT (@@", 0) != 0)
            sent.push_back(U8(t));
    // Order and number count as well: tables and views, then functions, then synonyms, each read
    // once. The procedure has no database prefix although sales was named, because sales is the
    // current database.
    EXPECT_THAT(sent, ElementsAre("exec dbo.sp_tables", U8(functions), U8(synonyms)));
    EXPECT_EQ(f.Objects(TtlMetadataKind::Table), (std::set<std::string>{"dbo.orders", "*sys.objects"}));
    EXPECT_EQ(f.Objects(TtlMetadataKind::View), (std::set<std::string>{"dbo.v_orders", "*INFORMATION_SCHEMA.TABLES"}));
    EXPECT_EQ(f.Objects(TtlMetadataKind::Procedure), (std::set<std::string>{"dbo.orders_of"}));
    // Find returns an object of whatever kind, so the cast also checks the kind: it gives null for
    // a missing object as well as for one that is no synonym.
    auto* synonym = dynamic_cast<TtlMetadataSynonym*>(f.Find(u"dbo", u"all_orders"));
    ASSERT_NE(synonym, nullptr);
    EXPECT_EQ(U8(synonym->ReferencedFullName().Clone(&f.Context)->GetUnquotedText()), "sales.dbo.orders");
    // Compares pointers: the synonym must resolve to the very table loaded into this container,
    // not to a copy.
    EXPECT_EQ(synonym->GetReferencedObject(), f.Find(u"dbo", u"orders"));
}

TEST(SqlServerCatalog, NoTableProcedureAndNoInformationSchemaIsNotHandled)
{
    RecorderSession rec;
    // Every statement fails, so neither the table procedure nor the information schema can serve
    // as a source.
    rec.Script().OnRegex(".").Error("42000", 2812, "Could not find the object.");
    rec.Apply();
    CatalogFixture<> f(rec.OdbcConnectionString(), TtlIdentCaseSensitivity::icsNonSensitive, u"[", u"]");
    // False means not handled, and the container has to stay empty so that another loader can
    // start afresh.
    EXPECT_FALSE(MSSQLLoadMetadataObjects(f.Context, f.Container, nullptr, nullptr));
    EXPECT_EQ(f.Container.Count(), 0);
    // The base provider takes over and says why it cannot.
    try {
        // Here the load is requested through the dialect, which throws where the function above
        // returned false, naming the requested database in its message.
        f.Dialect.LoadMetadataObjects(f.Context, f.Container, nullptr, f.Name(u"sales").get());
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Automatic loading of metadata is not supported for database sales by this metadata provider");
    }
}

} // namespace
} // namespace orvex::test
