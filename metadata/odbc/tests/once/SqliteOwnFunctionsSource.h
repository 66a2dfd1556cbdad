#pragma once
// The test SQLite data source opened on a connection that has our SQL functions, which are
// registered for connections opened after SqliteOwnFunctions.
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/SqliteRows.h"
#include "metadata/tests/servers/OdbcTestEnv.h"

#include <gtest/gtest.h>

namespace orvex::testing {

inline void ConnectWithOwnFunctions(TODBCDatabase& db)
{
    SqliteOwnFunctions();
    db.SetName(kSqliteDsn);
    ASSERT_TRUE(db.Connect());
}

} // namespace orvex::testing
