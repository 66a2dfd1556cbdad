/*
 * Checks the parts of the SQL Server layer that turn plain values into other values: version
 * tests, connection strings, provider choice, catalog joins and code maps. No server is contacted;
 * drivers and version rows are made up by the tests. Connection strings are built, edited and read
 * back, and a second parser has to agree with the result. The driver lister and the language table
 * are shared state, so a test that replaces one has to put it back before it ends.
 */
#include "framework/NamedStrings.h"
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsConnection.h"
#include "platform/ado/AdoConnectionString.h"
#include "platform/base/Exception.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvex;

TEST(MsTiers, VersionTests)
{
    // Version 0 passes each test, just like the newest version, so code that does not know the
    // version yet takes the modern path. Schemas go with version 9, as the shared expectation
    // shows.
    struct Case { int version; bool v2000, v2005; } cases[] = {
        {0, true, true}, {10, true, true}, {9, true, true}, {8, true, false}, {7, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsMsSql2000OrLater(c.version), c.v2000) << c.version;
        EXPECT_EQ(IsMsSql2005OrLater(c.version), c.v2005) << c.version;
        EXPECT_EQ(MsSupportsSchemas(c.version), c.v2005) << c.version;
    }
}

TEST(MsConnectionString, Build)
{
    // Integrated security wins: the user and password are left out although both are given.
    EXPECT_EQ(BuildMsConnectionString(true, "srv", "Shop", "sa", "pw"),
              "Data Source=srv;Initial Catalog=Shop;Integrated Security=SSPI");
    // An empty user drops the password too, whereas an empty password below drops only itself.
    EXPECT_EQ(BuildMsConnectionString(false, "srv", "Shop", "", "pw"), "Data Source=srv;Initial Catalog=Shop");
    EXPECT_EQ(BuildMsConnectionString(false, "srv", "Shop", "sa", ""),
              "Data Source=srv;Initial Catalog=Shop;User ID=sa");
    EXPECT_EQ(BuildMsConnectionString(false, "srv", "Shop", "sa", "pw"),
              "Data Source=srv;Initial Catalog=Shop;User ID=sa;Password=pw");
}

TEST(MsConnectionString, ValuesCannotAddAttributes)
{
    // A password that looks like further attributes stays one value.
    const std::string cs = BuildMsConnectionString(false, "srv", "Shop", "sa", "x;Initial Catalog=master");
    // The semicolon would end the value, so the builder puts the whole password in double quotes.
    EXPECT_EQ(cs, "Data Source=srv;Initial Catalog=Shop;User ID=sa;Password=\"x;Initial Catalog=master\"");
    EXPECT_EQ(GetConnectionStringParam(cs, "Initial Catalog"), "Shop");
    EXPECT_EQ(GetConnectionStringParam(cs, "Password"), "x;Initial Catalog=master");
    const auto parsed = TMsConnectionString::Parse(cs);
    // Four pairs and not five: the catalog inside the password did not become an attribute.
    ASSERT_EQ(parsed.Pairs().size(), 4u);
    // braces inside a value need no quotes in the OLE DB form; a value the model once wrote
    // braced still reads
    const std::string odd = SetConnectionStringParam("Data Source=srv", "Password", "a}b{c");
    EXPECT_EQ(odd, "Data Source=srv;Password=a}b{c");
    EXPECT_EQ(GetConnectionStringParam(odd, "password"), "a}b{c");
    // Within braces a doubled closing brace stands for one, so {a}}b{c} reads as a}b{c. The name
    // is found although its case differs.
    EXPECT_EQ(GetConnectionStringParam("Data Source=srv;Password={a}}b{c}", "password"), "a}b{c");
    // Whatever the model writes, the connection's own reader reads back the same.
    for (const char* value : {"a;b", "{x}", "\"q\"", "'q'", " pad ", "u\"s'e=r", "Grüße"}) {
        // The values cover the separator, wrapping braces, both kinds of quotes, outer blanks, an
        // equals sign and letters outside ASCII.
        const std::string written = SetConnectionStringParam("Data Source=srv", "Password", value);
        EXPECT_EQ(ParseOleDbConnectionString(written), TMsConnectionString::Parse(written).Pairs()) << written;
        // The password is the last pair because setting an attribute that is not there yet appends
        // it after Data Source.
        EXPECT_EQ(TMsConnectionString::Parse(written).Pairs().back().second, value) << written;
    }
    // Text after a closing quote is refused, as the connection refuses it; it is not dropped.
    for (const char* text : {"Password='ab'cd", "Password=\"ab\"cd;x=1", "Password={ab}cd"}) {
        EXPECT_THROW(TMsConnectionString::Parse(text), Exception) << text;
        EXPECT_THROW(ParseOleDbConnectionString(text), Exception) << text;
    }
}

TEST(MsConnectionString, GetMatchesWholeNamesOnly)
{
    // The value of User ID is itself "Initial Catalog", so a plain text search would stop at the
    // wrong place. The blanks around the real attribute check trimming.
    const std::string cs = "Data Source=srv;User ID=Initial Catalog;Initial Catalog = Shop ;X=\"a;b\"";
    EXPECT_EQ(GetConnectionStringParam(cs, "Initial Catalog"), "Shop");
    // Catalog is just the end of a longer name. It does not match, and an attribute that is not
    // found reads as an empty string.
    EXPECT_EQ(GetConnectionStringParam(cs, "Catalog"), "");
    EXPECT_EQ(GetConnectionStringParam(cs, "x"), "a;b");
    // An existing attribute is replaced where it stands, so the order is kept; the blanks around
    // it are gone afterwards.
    EXPECT_EQ(SetConnectionStringParam(cs, "Initial Catalog", "master"),
              "Data Source=srv;User ID=Initial Catalog;Initial Catalog=master;X=\"a;b\"");
    // Setting an empty value removes the attribute together with its separator.
    EXPECT_EQ(SetConnectionStringParam("A=1;Initial Catalog=Shop;B=2", "Initial Catalog", ""), "A=1;B=2");
    // The empty segment between the two semicolons disappears when the string is written again,
    // and the new attribute goes to the end.
    EXPECT_EQ(SetConnectionStringParam("A=1;;B=2", "C", "3"), "A=1;B=2;C=3");
    EXPECT_EQ(SetConnectionStringParam("", "C", "3"), "C=3");
    EXPECT_THROW(TMsConnectionString::Parse("Password={abc"), Exception);
}

TEST(MsProvider, DriverPreference)
{
    EXPECT_FALSE(ClassifyMsDrivers({"SQLite3", "PostgreSQL Unicode"}).SqlOleDb);
    const auto tds = ClassifyMsDrivers({"SQLite3", "FreeTDS"});
    // FreeTDS is enough for SQLOLEDB but does not count as a native client.
    EXPECT_TRUE(tds.SqlOleDb);
    EXPECT_FALSE(tds.NativeClient);
    EXPECT_TRUE(ClassifyMsDrivers({"ODBC Driver 18 for SQL Server"}).NativeClient);

    SetMsDriverLister([] { return std::vector<std::string>{"FreeTDS"}; });
    EXPECT_EQ(GetMsProviderName(), "SQLOLEDB");
    SetMsDriverLister([] { return std::vector<std::string>{"FreeTDS", "SQL Server Native Client 10.0"}; });
    // The native client is preferred even though it stands second in the list.
    EXPECT_EQ(GetMsProviderName(), "SQLNCLI");
    SetMsDriverLister([]() -> std::vector<std::string> { throw Exception("no driver manager"); });
    // An error while listing drivers does not reach the caller; the name falls back to SQLOLEDB.
    EXPECT_EQ(GetMsProviderName(), "SQLOLEDB");
    EXPECT_TRUE(GetMsProviderRegistration().Filled);
    // Takes the throwing lister out again, since it would otherwise stay in force for later tests
    // in the same process.
    SetMsDriverLister(nullptr);
}

TEST(MsVersion, XpMsverRows)
{
    // hand-made rows in the shape of the procedure's result
    TMsRows rows;
    rows.Names = {"Index", "Name", "Internal_Value", "Character_Value"};
    // Runs parallel to Names and says which columns hold text: here the second and the fourth.
    rows.IsText = {false, true, false, true};
    rows.Rows = {{std::int64_t(1), std::string("ProductName    "), TNull{}, std::string("SQL Server   ")},
                 {std::int64_t(2), std::string("ProductVersion"), std::int64_t(589824), std::string("9.00.1399.06  ")},
                 {std::int64_t(3), std::string("Language"), TNull{}, TNull{}}};
    TMsValueList list;
    ReadMsVersionRows(rows, list);
    // Trailing blanks are cut from both the name and the value; otherwise the padded ProductName
    // would not be found under this key.
    EXPECT_EQ(list.Get("ProductName"), "SQL Server");
    EXPECT_EQ(list.Get("ProductVersion"), "9.00.1399.06");
    // A NULL value reads as an empty string.
    EXPECT_EQ(list.Get("Language"), "");
    EXPECT_EQ(MsMajorVersion(list.Get("ProductVersion")), 9);

    // a server speaking another language: no "Name" column; the name column is found by the
    // ProductName text and the value column is the last text column
    TMsRows other;
    other.Names = {"Idx", "Nome", "Valore", "Testo"};
    other.IsText = {false, true, false, true};
    other.Rows = {{std::int64_t(1), std::string("ProductName"), TNull{}, std::string("SQL Server")},
                  {std::int64_t(2), std::string("ProductVersion"), TNull{}, std::string("8.00.2039")}};
    TMsValueList list2;
    ReadMsVersionRows(other, list2);
    EXPECT_EQ(list2.Get("ProductVersion"), "8.00.2039");
}

TEST(MsVersion, FromVersionText)
{
    // The short 7.00 comes first in the text but is passed over; the three-part number is the one
    // taken.
    EXPECT_EQ(MsProductVersionFromVersionText("SQL Server  7.00 - 7.00.623 (Intel X86) \n\tNov 27 1998"), "7.00.623");
    EXPECT_EQ(MsProductVersionFromVersionText("Server version 7.00.1063 build"), "7.00.1063");
    // A bare number gives the same default, 7.00.000, as an empty text.
    EXPECT_EQ(MsProductVersionFromVersionText("7.00.1063"), "7.00.000");
    EXPECT_EQ(MsProductVersionFromVersionText(""), "7.00.000");
    EXPECT_EQ(MsMajorVersion("10.50.1600.1"), 10);
    // An empty version gives 0, the value the version tests treat as modern, while a text that
    // does not start with a number throws.
    EXPECT_EQ(MsMajorVersion(""), 0);
    EXPECT_THROW(MsMajorVersion("x.1"), Exception);
}

TEST(MsCatalogJoins, PerTier)
{
    EXPECT_EQ(MsOwnerJoin(9, "u", "t"), " JOIN sys.schemas u ON u.schema_id = t.schema_id");
    EXPECT_EQ(MsOwnerJoin(8, "u", "t"), " JOIN sysusers u ON u.uid = t.uid");
    // The optional hint goes after the alias and before ON, where T-SQL expects a table hint.
    EXPECT_EQ(MsOwnerJoin(7, "u", "t", "WITH (NOLOCK)"), " JOIN sysusers u WITH (NOLOCK) ON u.uid = t.uid");
    // Version 0 gets the sys views here too, in step with the version tests above.
    EXPECT_EQ(MsObjectJoin(0, "o", "d.id"), " JOIN sys.objects o ON o.object_id = d.id");
    EXPECT_EQ(MsObjectJoin(8, "o", "d.id"), " JOIN sysobjects o ON o.id = d.id");
    // Version 7 has no table of descriptions, so there is nothing to join and the text is empty.
    EXPECT_EQ(MsDescriptionJoin(7, "c.id", "c.colid", mdkColumn), "");
    // These are outer joins, so an object without a description keeps its row.
    EXPECT_EQ(MsDescriptionJoin(8, "c.id", "c.colid", mdkColumn),
              " LEFT OUTER JOIN sysproperties p ON p.id = c.id AND p.smallid = c.colid AND p.type = 4"
              " AND p.name = 'MS_Description'");
    EXPECT_EQ(MsDescriptionJoin(9, "c.object_id", "c.column_id", mdkColumn),
              " LEFT OUTER JOIN sys.extended_properties p ON p.major_id = c.object_id AND p.minor_id = c.column_id"
              " AND p.class = 1 AND p.name = 'MS_Description'");
    // With no column given and the kind left open, the conditions on minor_id and class both fall
    // away.
    EXPECT_EQ(MsDescriptionJoin(9, "o.object_id", "", mdkObjectAny),
              " LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND p.name = 'MS_Description'");
    EXPECT_EQ(MsDescriptionJoin(8, "i.id", "i.indid", mdkIndex),
              " LEFT OUTER JOIN sysproperties p ON p.id = i.id AND p.smallid = i.indid AND p.type = 6"
              " AND p.name = 'MS_Description'");
    EXPECT_EQ(MsDescriptionJoin(10, "u.principal_id", "", mdkUser),
              " LEFT OUTER JOIN sys.extended_properties p ON p.major_id = u.principal_id AND p.class = 4"
              " AND p.name = 'MS_Description'");
}

TEST(MsCatalog, ConnectionLost)
{
    // Recognised by its wording alone, since there is no SQLSTATE in the message. The next two are
    // recognised by their state; class 08 stands for connection errors.
    EXPECT_TRUE(IsConnectionLostMessage("[Microsoft][ODBC] General network error. CONNECTION FAILURE"));
    EXPECT_TRUE(IsConnectionLostMessage("Write to the server failed\r\nSQLSTATE: 08S01\r\n"));
    EXPECT_TRUE(IsConnectionLostMessage("Unable to connect\r\nSQLSTATE: 08001\r\n"));
    // A missing object is an ordinary error of a statement and must not be taken for a lost
    // connection.
    EXPECT_FALSE(IsConnectionLostMessage("Invalid object name 'Cargo'.\r\nSQLSTATE: 42S02\r\n"));
    EXPECT_TRUE(IsConnectionLostState("08S01"));
    EXPECT_FALSE(IsConnectionLostState("42000"));
}

TEST(MsCatalog, CodeMaps)
{
    EXPECT_EQ(MsStatementPermissionFromAction(235), 8);
    // An unknown code gives an empty optional, because 0 is a valid permission number: it is the
    // bit printed as SELECT below.
    EXPECT_FALSE(MsStatementPermissionFromAction(193).has_value());
    EXPECT_EQ(MsPermissionFromAction(26), 3);
    // Codes are matched without regard to case. The number 13 is also the bit position that is
    // printed as SEND below.
    EXPECT_EQ(MsPermissionFromType("sn"), 13);
    EXPECT_FALSE(MsPermissionFromType("XX").has_value());
    EXPECT_EQ(MsPermissionStateFromProtectType(204), 3);
    EXPECT_EQ(MsPermissionStateFromProtectType(1), 0);
    EXPECT_EQ(MsPermissionStateFromLetter("w"), 3);
    EXPECT_EQ(MsUserTypeFromPrincipalType("K"), msutAssymKey);
    EXPECT_EQ(MsUserTypeFromPrincipalType(""), msutSSUser);
    EXPECT_EQ(MsSecurableClassFromKeyword("xml schema collection"), 21);
    // For securable classes 0 means unknown, and the way back from a class without a keyword gives
    // an empty string.
    EXPECT_EQ(MsSecurableClassFromKeyword("nonsense"), 0);
    EXPECT_EQ(MsSecurableClassKeyword(9), "LOGIN");
    EXPECT_EQ(MsSecurableClassKeyword(22), "");
    EXPECT_EQ(MsSecurableClassFromCatalogClass(26), 3);
    EXPECT_EQ(MsSecurableClassFromCatalogClass(2), 0);
    EXPECT_EQ(MsPermissionSetText(0), "");
    // The set is a bit mask printed from the lowest bit up: bits 0, 4 and 13 give SELECT, UPDATE
    // and SEND.
    EXPECT_EQ(MsPermissionSetText((1 << 0) | (1 << 4) | (1 << 13)), "SELECT, UPDATE, SEND");
}

TEST(MsConnectionTexts, ErrorsComeFromTheLanguageTable)
{
    struct TableGuard {
        // The destructor also runs when the test ends early, so the replaced texts do not leak
        // into other tests.
        ~TableGuard() { ClearLanguageTable(); }
    } guard;
    SetLanguageText("sMsInvalidServerVersion", "Keine Version: %s");
    // The position counts from 1: in "A=1;Password={se;cret" the opening brace is the 14th
    // character. The message names the attribute and leaves out its value, which may be a
    // password.
    SetLanguageText("sMsConnectionValueNotClosed", "Wert von %s ab %d offen");
    SetLanguageText("sMsConnectionTextAfterValue", "Text nach %s");
    const struct {
        const char* what;
        std::function<void()> run;
        const char* expected;
    } cases[] = {
        {"version", [] { MsMajorVersion("x.1"); }, "Keine Version: x.1"},
        {"open brace", [] { TMsConnectionString::Parse("A=1;Password={se;cret"); }, "Wert von Password ab 14 offen"},
        {"text after", [] { TMsConnectionString::Parse("Password={x} y"); }, "Text nach Password"},
    };
    for (const auto& c : cases) {
        try {
            c.run();
            // Unlike FAIL, this records the failure and goes on, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.expected) << c.what;
        }
    }
}
