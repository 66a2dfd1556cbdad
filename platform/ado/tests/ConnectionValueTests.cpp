// Connection-string values of every awkward kind, written by the one quoter in both forms and
// read back by the one reader, by the ODBC layer's reader, and by the real driver manager and
// drivers when connecting: SQLite (a database file the value names), PostgreSQL and MariaDB (a
// login whose password is the value), each through the ODBC form and through the OLE DB form
// an ADO connection translates.
#include "platform/ado/Ado.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include "metadata/tests/servers/OdbcTestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace orvex;

namespace {

const bool kEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

// What ends, opens or encloses a value in either form, blanks at either end, a backslash and
// non-ASCII text. None holds "/" (they also name files) or "$v$" (the PostgreSQL quote below).
const std::string kValues[] = {
    "plain", "semi;colon", "x;DSN=Other", "eq=sign", "a}b", "{braced}", "}{", "dq\"in", "\"lead\"",
    "sq'in", "'lead'", " lead", "trail ", "\ttab", "tab\t", "back\\slash", "all ;{}\"'= ", "Grüße Ünïcødé ✓",
};

using TForm = std::function<std::string(const TConnectionPairs& odbcForm, const TConnectionPairs& oleDbForm)>;

// An ADO connection string for MSDASQL: the ODBC form wrapped whole in Extended Properties, or
// the OLE DB form's own attributes, which the ADO layer turns into the ODBC form.
const struct {
    const char* name;
    TForm make;
} kForms[] = {
    {"ODBC form", [](const TConnectionPairs& odbcForm, const TConnectionPairs&) {
         return BuildOleDbConnectionString(
             {{"Provider", "MSDASQL"}, {"Extended Properties", odbc::BuildConnectionString(odbcForm)}});
     }},
    {"OLE DB form", [](const TConnectionPairs&, const TConnectionPairs& oleDb) {
         TConnectionPairs pairs{{"Provider", "MSDASQL"}};
         pairs.insert(pairs.end(), oleDb.begin(), oleDb.end());
         return BuildOleDbConnectionString(pairs);
     }},
};

void Open(TADOConnection& connection, const std::string& connectionString)
{
    connection.SetConnectionString(connectionString);
    connection.ConnectionTimeout = 0;
    connection.Open();
}

} // namespace

TEST(ConnectionValues, ReadBackWholeByEveryReaderInBothForms)
{
    std::vector<std::string> values(std::begin(kValues), std::end(kValues));
    values.emplace_back();
    for (const std::string& v : values) {
        SCOPED_TRACE("value [" + v + "]");
        const TConnectionPairs around{{"A", "1"}, {"K", v}, {"B", "2"}};
        // Each form is read by its own reader: the ODBC form as drivers read it (a bare quote
        // is text there), the OLE DB form by the ADO layer's reader.
        const std::string odbcText = "A=1;K=" + odbc::QuoteConnectionValue(v) + ";B=2";
        EXPECT_EQ(odbc::ParseConnectionString(odbcText), around) << odbcText;
        const std::string oleDbText = "A=1;K=" + QuoteOleDbConnectionValue(v) + ";B=2";
        EXPECT_EQ(ParseOleDbConnectionString(oleDbText), around) << oleDbText;
        EXPECT_EQ(ParseOleDbConnectionString(BuildOleDbConnectionString(around)), around);
        const TConnectionPairs written = v.empty() ? TConnectionPairs{{"A", "1"}, {"B", "2"}} : around;
        EXPECT_EQ(odbc::ParseConnectionString(odbc::BuildConnectionString(around)), written);
        if (!v.empty()) {
            // The password reader finds every written password whole.
            EXPECT_EQ(MaskConnectionSecrets(BuildOleDbConnectionString({{"Password", v}, {"B", "2"}})),
                      "Password=***;B=2");
            EXPECT_EQ(MaskConnectionSecrets(odbc::BuildConnectionString({{"PWD", v}, {"B", "2"}})), "PWD=***;B=2;");
        }
    }
}

TEST(ConnectionValues, NameTheSqliteDatabaseFileWhole)
{
    ASSERT_TRUE(kEnvironmentSet);
    std::string folder = orvex::testing::OdbcTestDir() + "/values.XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    struct Cleanup {
        std::string path;
        ~Cleanup() { std::filesystem::remove_all(path); }
    } cleanup{folder};
    int files = 0;
    for (const auto& form : kForms) {
        for (const std::string& v : kValues) {
            // The value ends the path, so a blank at its end is the connection value's end too.
            const std::string path = folder + "/" + form.name + " " + v;
            // This driver reads no braces: a path the ODBC form must brace cannot reach it (nor
            // could it before). Quotes, backslashes, blanks inside and non-ASCII text go bare.
            if (odbc::QuoteConnectionValue(path) != path)
                continue;
            SCOPED_TRACE(std::string(form.name) + ": [" + path + "]");
            const TConnectionPairs attributes{{"Driver", orvex::testing::kSqliteDriver}, {"Database", path}};
            TADOConnection connection;
            ASSERT_NO_THROW(Open(connection, form.make(attributes, attributes)));
            connection.Execute("CREATE TABLE t (a INTEGER)");
            connection.Close();
            ++files;
            EXPECT_TRUE(std::filesystem::is_regular_file(path));
        }
    }
    // No file under another name: each value reached the driver whole.
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found += entry.is_regular_file();
    EXPECT_EQ(found, files);
}

namespace {

// Each value becomes the password of the login `login` (by `setPassword` over the admin
// connection); the login then connects with it in both forms, and fails with one character more.
// A driver that trims blanks around every value, braced or not (MariaDB's), cannot be given a
// password with a blank at either end through a connection string: those values are left out.
void ExpectEveryValueLogsIn(const std::string& dsn, const std::string& login, TADOConnection& admin,
                            const std::function<std::string(const std::string&)>& setPassword,
                            bool driverTrimsBlanks = false)
{
    for (const std::string& v : kValues) {
        if (driverTrimsBlanks && TrimBlanks(v) != v)
            continue;
        SCOPED_TRACE("password [" + v + "]");
        admin.Execute(setPassword(v));
        for (const auto& form : kForms) {
            SCOPED_TRACE(form.name);
            auto connect = [&](const std::string& password) {
                TADOConnection connection;
                Open(connection, form.make({{"DSN", dsn}, {"UID", login}, {"PWD", password}},
                                           {{"Data Source", dsn}, {"User ID", login}, {"Password", password}}));
            };
            EXPECT_NO_THROW(connect(v));
            EXPECT_ANY_THROW(connect(v + "x"));
        }
    }
}

} // namespace

TEST(ConnectionValues, LogInToPostgreSqlAsPasswords)
{
    ASSERT_TRUE(kEnvironmentSet);
    TADOConnection admin; // the superuser may log in from loopback without a password
    Open(admin, BuildOleDbConnectionString({{"Provider", "MSDASQL"},
                                            {"Data Source", orvex::testing::kPostgreSqlDsn},
                                            {"User ID", "postgres"}}));
    admin.Execute("DROP ROLE IF EXISTS orvex_values");
    admin.Execute("CREATE ROLE orvex_values LOGIN");
    // Dollar quoting takes the text as it stands.
    ExpectEveryValueLogsIn(orvex::testing::kPostgreSqlDsn, "orvex_values", admin,
                           [](const std::string& v) { return "ALTER ROLE orvex_values PASSWORD $v$" + v + "$v$"; });
    admin.Execute("DROP ROLE orvex_values");
}

TEST(ConnectionValues, LogInToMariaDbAsPasswords)
{
    ASSERT_TRUE(kEnvironmentSet);
    TADOConnection admin;
    Open(admin, BuildOleDbConnectionString({{"Provider", "MSDASQL"},
                                            {"Data Source", orvex::testing::kMariaDbDsn},
                                            {"User ID", std::string(orvex::testing::kTestLogin) + "_admin"},
                                            {"Password", orvex::testing::kTestPassword}}));
    const std::string user = "'orvex_values'@'127.0.0.1'";
    admin.Execute("CREATE OR REPLACE USER " + user);
    admin.Execute("GRANT SELECT ON " + std::string(orvex::testing::kTestDatabase) + ".* TO " + user);
    // A MariaDB string literal: the backslash escapes, the quote doubles.
    ExpectEveryValueLogsIn(orvex::testing::kMariaDbDsn, "orvex_values", admin, [&](const std::string& v) {
        std::string literal;
        for (char c : v) {
            if (c == '\\' || c == '\'')
                literal += c == '\\' ? '\\' : '\'';
            literal += c;
        }
        return "ALTER USER " + user + " IDENTIFIED BY '" + literal + "'";
    }, /*driverTrimsBlanks=*/true);
    admin.Execute("DROP USER " + user);
}
