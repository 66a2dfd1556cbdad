#pragma once
// Shared pieces of the automation tests: the example's SQLite shop database (built from
// examples/shop.sql by the sqlite3 shell, plus a 40-row table so progress dots show) reached
// through the SQLite ODBC driver under a data source of a user odbc.ini of its own; project
// files for it; and a SQL Server destination that is the recording ODBC driver, since no SQL
// Server runs here.
#include "metadata/mssql/MsTables.h"
#include "platform/ado/recorder/Recorder.h"
#include "platform/ado/recorder/SqlServerGreeting.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orvex::testing {

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A folder under the build tree, emptied first.
inline std::filesystem::path TestFolder(const std::string& name)
{
    auto folder = std::filesystem::path(ORVEX_BINARY_DIR) / "automation" / "test-tmp" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The shop database with a table "visits" of 40 rows, in folder/shop.db.
inline std::filesystem::path BuildShopDatabase(const std::filesystem::path& folder)
{
    const auto db = folder / "shop.db";
    const auto extra = folder / "visits.sql";
    std::ofstream(extra) << "CREATE TABLE visits (visit_id INTEGER PRIMARY KEY, page VARCHAR(40) NOT NULL);\n"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)\n"
                            "INSERT INTO visits SELECT i, 'page ' || i FROM n;\n";
    const std::string command = std::string("'") + ORVEX_SQLITE3_PATH + "' -bail '" + db.string() + "' < '" +
                                ORVEX_SOURCE_DIR + "/examples/shop.sql' && '" + ORVEX_SQLITE3_PATH + "' -bail '" +
                                db.string() + "' < '" + extra.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return db;
}

// A user odbc.ini in the folder with the data source "OrvexShop" on the database, made the
// process's (after a RecorderSession, whose odbcinst.ini registers the SQLite3 driver).
inline void UseShopDataSource(const std::filesystem::path& folder, const std::filesystem::path& db)
{
    const auto ini = folder / "odbc.ini";
    std::ofstream(ini) << "[OrvexShop]\nDriver=SQLite3\nDatabase=" << db.string() << "\n";
    setenv("ODBCINI", ini.c_str(), 1);
}

struct TProjectTable {
    std::string Name;
    std::vector<std::string> Columns;
};

inline std::vector<TProjectTable> ShopTables()
{
    return {
        {"customers", {"customer_id", "name", "city", "email", "created_at"}},
        {"products", {"product_id", "title", "price", "weight_kg", "picture", "description"}},
        {"visits", {"visit_id", "page"}},
    };
}

// A project from the shop's data source into the recorder's database "Shop", all rows
// inserted, blocks of 10 rows committed per table.
inline std::filesystem::path WriteShopProject(const std::filesystem::path& folder,
                                              const std::vector<TProjectTable>& tables = ShopTables(),
                                              const std::string& connectionType = "ODBC",
                                              const std::string& sourceName = "OrvexShop")
{
    std::ostringstream x;
    x << "<?xml version=\"1.0\" standalone =\"yes\"?>\n<Root>\n"
         "  <SourceDatabase><ConnectionType>" << connectionType << "</ConnectionType><DBName>" << sourceName
      << "</DBName></SourceDatabase>\n"
         "  <DestinationDatabase><Host>recorder</Host><Port></Port><Login>sa</Login><Password>secret</Password>"
         "<DBName>Shop</DBName><WinAuth>False</WinAuth></DestinationDatabase>\n"
         "  <ImportTableList>\n";
    for (std::size_t i = 0; i < tables.size(); ++i) {
        x << "    <item" << i << "><Imported>True</Imported><SourceTable>" << tables[i].Name
          << "</SourceTable><DestTable>dbo." << tables[i].Name
          << "</DestTable><DataImportMode>dimInsertAll</DataImportMode><Fields>\n";
        for (std::size_t c = 0; c < tables[i].Columns.size(); ++c)
            x << "      <item" << c << "><SourceField>" << tables[i].Columns[c] << "</SourceField><DestField>"
              << tables[i].Columns[c] << "</DestField></item" << c << ">\n";
        x << "    </Fields></item" << i << ">\n";
    }
    x << "  </ImportTableList>\n"
         "  <DataOptions><RecordsInBlock>10</RecordsInBlock><CommitBlock>True</CommitBlock>"
         "<CommitBlockCount>0</CommitBlockCount></DataOptions>\n</Root>\n";
    const auto path = folder / "shop-project.xml";
    std::ofstream(path) << x.str();
    return path;
}

// The answers of a SQL Server 2005 for connecting, the table list, and the identity columns
// (customers and products have one; visits has none).
inline void ScriptShopServer(recorder::RecorderScript& s)
{
    using recorder::TColumnSpec;
    recorder::ScriptSqlServerGreeting(s);
    // the names of the destination's tables, as the model reads them
    auto& tables = s.OnExact(MsTablesSQL(9, "", ""))
                       .CaseSensitive()
                       .Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"owner", "nvarchar(128)"}});
    for (const char* t : {"customers", "products", "visits"})
        tables.Row({std::int64_t(t[0]), std::string(t), std::string("dbo")});
    for (const char* t : {"customers", "products"})
        s.OnContains(std::string("o.name = N'") + t + "'")
            .Columns({{"name", "nvarchar(128)"}})
            .Row({std::string(t == std::string("customers") ? "customer_id" : "product_id")});
    s.OnContains("from syscolumns").Columns({{"name", "nvarchar(128)"}});
}

// The statements of the copy the recorder received (connect-time catalog queries left out).
inline std::vector<std::string> CopyStatements(const recorder::RecorderLog& log)
{
    std::vector<std::string> out;
    for (const std::string& s : log.Activity()) {
        if (s.rfind("EXEC ", 0) == 0) {
            const std::string sql = s.substr(5);
            if (sql.rfind("SET ", 0) == 0 || sql.rfind("INSERT", 0) == 0)
                out.push_back(sql);
        } else if (s == "COMMIT" || s == "ROLLBACK") {
            out.push_back(s);
        }
    }
    return out;
}

// A recorder session with the shop database and project in a folder.
struct TShopRun {
    recorder::RecorderSession Rec;
    std::filesystem::path Folder;
    std::filesystem::path Project;

    explicit TShopRun(const std::string& name) : Folder(TestFolder(name))
    {
        UseShopDataSource(Folder, BuildShopDatabase(Folder));
        Project = WriteShopProject(Folder);
        ScriptShopServer(Rec.Script());
        Rec.Apply();
    }
};

// SQL statements run in turn on one new connection of a test server (login: a connection string).
inline void ExecuteOnServer(const std::string& login, const std::vector<std::string>& statements)
{
    odbc::Connection connection;
    connection.Connect(login);
    for (const std::string& statement : statements)
        odbc::Statement(connection).ExecDirect(statement);
}

// What a test made in the test servers' shared database goes when the test ends, passed or
// failed: other test programs list that database's tables. Errors of the drops are ignored.
class TDropAtEnd {
public:
    TDropAtEnd(std::string login, std::vector<std::string> drops) : FLogin(std::move(login)), FDrops(std::move(drops)) {}
    TDropAtEnd(const TDropAtEnd&) = delete;
    TDropAtEnd& operator=(const TDropAtEnd&) = delete;
    ~TDropAtEnd()
    {
        try {
            ExecuteOnServer(FLogin, FDrops);
        } catch (...) {
        }
    }

private:
    std::string FLogin;
    std::vector<std::string> FDrops;
};

} // namespace orvex::testing
