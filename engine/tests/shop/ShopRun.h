#pragma once
// The example's shop as the tests above the engine run it (automation, wizard, scheduler): the
// SQLite shop database built by the sqlite3 shell from examples/shop.sql, reached through the
// SQLite ODBC driver under the data source "OrvexShop" of an odbc.ini of the test's own; project
// files for it; and a SQL Server destination that is the recording ODBC driver, since no SQL
// Server runs here. Link orvex_shop_run.
#include "platform/ado/recorder/Recorder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvex::testing {

// A table "visits" of 40 rows (so that progress dots show), added to the shop by the tests of
// the console runner.
extern const char* const kShopVisitsSql;

// folder/shop.db built from examples/shop.sql, then the extra statements; raises where the
// shell fails.
std::filesystem::path BuildShopDatabase(const std::filesystem::path& folder, const std::string& extraSql = {});
// folder/shop.db built from the given statements alone, in place of the example's.
std::filesystem::path BuildSourceDatabase(const std::filesystem::path& folder, const std::string& sql);

// folder/odbc.ini holding the data source "OrvexShop" on the database; answers its path.
std::filesystem::path WriteShopDataSource(const std::filesystem::path& folder, const std::filesystem::path& db);
// The same, made the process's user odbc.ini (after a RecorderSession, whose odbcinst.ini
// registers the SQLite3 driver).
void UseShopDataSource(const std::filesystem::path& folder, const std::filesystem::path& db);

struct TProjectTable {
    std::string Name;
    std::vector<std::string> Columns;
};

// customers, products and visits with their columns.
std::vector<TProjectTable> ShopTables();

// folder/shop-project.xml: a project from the data source into the recorder's database "Shop",
// all rows inserted, blocks of 10 rows committed per table.
std::filesystem::path WriteShopProject(const std::filesystem::path& folder,
                                       const std::vector<TProjectTable>& tables = ShopTables(),
                                       const std::string& connectionType = "ODBC",
                                       const std::string& sourceName = "OrvexShop");

// The answers of a SQL Server 2005 for connecting, the table list, and the identity columns
// (customers and products have one; visits has none).
void ScriptShopServer(recorder::RecorderScript& s);

// The statements of a copy the recorder received: SET, INSERT, COMMIT and ROLLBACK (the
// connect-time catalog queries left out).
std::vector<std::string> CopyStatements(const recorder::RecorderLog& log);

// A folder of that name under the build tree, emptied first.
std::filesystem::path TestFolder(const std::string& name);

// A recorder session answering as ScriptShopServer, with the shop database (visits added), its
// data source and project in TestFolder(name).
struct TShopRun {
    recorder::RecorderSession Rec;
    std::filesystem::path Folder;
    std::filesystem::path Project;

    explicit TShopRun(const std::string& name);
};

} // namespace orvex::testing
