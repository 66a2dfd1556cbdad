// Data-source administration through the installer library, with the SQLite test database.
#include "metadata/odbc/OdbcAdmin.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

using namespace orvex;

namespace {

// Creates, lists, opens and removes a data source through the installer calls, then checks that
// unacceptable attributes are refused. The comma expression switches to the test environment while
// statics are initialised, so it runs before either test body, and both tests assert the flag
// first. The tests share no data source.
const bool kOdbcAdminEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

TEST(OdbcDataSources, CreatedDataSourceIsListedAndConnects)
{
    ASSERT_TRUE(kOdbcAdminEnvironmentSet);
    // The process id keeps concurrent runs from creating or removing each other's entry.
    const std::string name = "OrvexAdminTest" + std::to_string(::getpid());
    const std::string path = orvex::testing::OdbcTestDir() + "/sqlite/" + orvex::testing::kTestDatabase + ".db";
    ASSERT_TRUE(CreateOdbcDataSource(orvex::testing::kSqliteDriver, {{"DSN", name}, {"Database", path}}));
    TStringList names;
    GetOdbcDataSourceNames(names);
    EXPECT_GE(names.IndexOf(name), 0);
    EXPECT_GE(names.IndexOf(orvex::testing::kSqliteDsn), 0);
    {
        // The inner scope destroys the connection before the entry it was opened through is
        // removed.
        TODBCDatabase db;
        db.SetName(name);
        ASSERT_TRUE(db.Connect());
        db.Tables().RefreshNames();
        EXPECT_NE(db.Tables().FindByName("doc"), nullptr);
    }
    ASSERT_TRUE(RemoveOdbcDataSource(name));
    // The list still holds the created name here, so the refill must replace the old contents for
    // the next check to pass.
    GetOdbcDataSourceNames(names);
    EXPECT_LT(names.IndexOf(name), 0);
    auto drivers = GetOdbcDriverNames();
    EXPECT_NE(std::find(drivers.begin(), drivers.end(), orvex::testing::kMariaDbDriver), drivers.end());
}

TEST(OdbcDataSources, RefusesValuesThatWouldAddEntries)
{
    ASSERT_TRUE(kOdbcAdminEnvironmentSet);
    // One broken rule a row: a bracket in the name, line breaks in a value, an equals sign in an
    // attribute name, no DSN.
    const std::vector<TOdbcAttributes> bad = {
        {{"DSN", "Orvex]Bad"}},
        {{"DSN", "OrvexBad"}, {"Database", "x\n[Injected]\nDriver=evil.so"}},
        {{"DSN", "OrvexBad"}, {"Data=base", "x"}},
        {{"Database", "no name"}},
    };
    for (const auto& attributes : bad)
        EXPECT_THROW(CreateOdbcDataSource(orvex::testing::kSqliteDriver, attributes), TODBCException);
    TStringList names;
    GetOdbcDataSourceNames(names);
    EXPECT_LT(names.IndexOf("OrvexBad"), 0);
    EXPECT_THROW(ManageOdbcDataSources(), TODBCException);
}

} // namespace
