// Test support for catalog reads checked on the live servers: a driver catalog function's rows
// (14 columns at most), shown in a failure message, and a throwaway MariaDB database.
#pragma once

#include "metadata/odbc/OdbcMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Quoting.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvex::testing {

using TCatalogRow = std::array<std::optional<std::string>, 14>;

inline std::vector<TCatalogRow> ReadCatalogRows(odbc::Statement& st)
{
    std::vector<TCatalogRow> rows;
    const int columns = st.ColumnCount();
    while (st.Fetch()) {
        TCatalogRow row;
        for (int c = 0; c < 14 && c < columns; ++c)
            row[c] = st.Text(c + 1);
        rows.push_back(row);
    }
    return rows;
}

inline std::string DescribeCatalogRows(const std::vector<TCatalogRow>& rows)
{
    std::string text;
    for (const TCatalogRow& row : rows) {
        for (const auto& cell : row)
            text += (cell ? *cell : "<null>") + " | ";
        text += "\n";
    }
    return text;
}

inline std::string QuoteMySqlName(const std::string& name) { return EncloseDoubled(name, '`', '`'); }

// A database of its own on the test MariaDB (utf8mb4, binary names), made on the administrative
// login and dropped afterwards; its name starts with `prefix` (quotes and letters beyond ASCII
// in it try the catalog queries' binding) and ends with the process id. Skipped elsewhere.
class TMariaDbProbeDatabase : public ::testing::TestWithParam<std::string> {
protected:
    explicit TMariaDbProbeDatabase(std::string prefix) : FPrefix(std::move(prefix)) {}

    void SetUp() override
    {
        if (GetParam() != "mariadb")
            GTEST_SKIP() << "MariaDB only";
        UseOdbcTestEnvironment();
        db.SetName(kMariaDbDsn);
        db.Login = std::string(kTestLogin) + "_admin";
        db.Password = kTestPassword;
        ASSERT_TRUE(db.Connect());
        database = FPrefix + std::to_string(::getpid());
        Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(database));
        Exec("CREATE DATABASE " + QuoteMySqlName(database) + " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin");
        Exec("USE " + QuoteMySqlName(database));
    }

    void TearDown() override
    {
        if (!database.empty())
            Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(database));
    }

    void Exec(const std::string& sql)
    {
        odbc::Statement st(db.Connection());
        st.ExecDirect(sql);
    }

    TODBCDatabase db;
    std::string database;

private:
    std::string FPrefix;
};

} // namespace orvex::testing
