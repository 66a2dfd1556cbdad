/*
 * Sets up everything a test needs to copy a small shop database: a SQLite source built by the
 * sqlite3 program, an ODBC data source file pointing to it, a project in XML and scripted answers
 * for the SQL Server destination. TShopRun does these steps in order inside one emptied folder,
 * and CopyStatements afterwards reduces the recorder's log to the statements that matter for the
 * copy. The files have fixed names within the folder, and the data source is chosen through the
 * process-wide ODBCINI variable, so one process has one current source at a time.
 */
#include "engine/tests/shop/ShopRun.h"

#include "metadata/mssql/MsTables.h"
#include "platform/ado/recorder/SqlServerGreeting.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvex::testing {

// The recursion stops at 40, giving rows 1 to 40, four times the RecordsInBlock of 10 that
// WriteShopProject sets.
const char* const kShopVisitsSql =
    "CREATE TABLE visits (visit_id INTEGER PRIMARY KEY, page VARCHAR(40) NOT NULL);\n"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)\n"
    "INSERT INTO visits SELECT i, 'page ' || i FROM n;\n";

namespace {

// The script is fed through standard input. With -bail sqlite3 stops at the first SQL error and
// exits with a non-zero code, which becomes the exception; without it later statements would still
// run.
void RunSqlite(const std::filesystem::path& db, const std::filesystem::path& script)
{
    const std::string command =
        std::string("'") + ORVEX_SQLITE3_PATH + "' -bail '" + db.string() + "' < '" + script.string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("sqlite3 failed: " + command);
}

} // namespace

std::filesystem::path BuildShopDatabase(const std::filesystem::path& folder, const std::string& extraSql)
{
    const auto db = folder / "shop.db";
    RunSqlite(db, std::filesystem::path(ORVEX_SOURCE_DIR) / "examples" / "shop.sql");
    if (!extraSql.empty()) {
        const auto extra = folder / "extra.sql";
        // The temporary stream is closed at the end of this statement, so the script is fully on
        // disk before sqlite3 reads it.
        std::ofstream(extra) << extraSql;
        RunSqlite(db, extra);
    }
    return db;
}

// Uses the same shop.db name as BuildShopDatabase, so in a folder that already has one the SQL
// runs on top of its contents.
std::filesystem::path BuildSourceDatabase(const std::filesystem::path& folder, const std::string& sql)
{
    const auto db = folder / "shop.db";
    const auto script = folder / "source.sql";
    std::ofstream(script) << sql;
    RunSqlite(db, script);
    return db;
}

std::filesystem::path WriteShopDataSource(const std::filesystem::path& folder, const std::filesystem::path& db)
{
    const auto ini = folder / "odbc.ini";
    std::ofstream(ini) << "[OrvexShop]\nDriver=SQLite3\nDatabase=" << db.string() << "\n";
    return ini;
}

// Replaces any earlier ODBCINI value for the whole process, so it has to run before the source is
// connected, and the last call wins.
void UseShopDataSource(const std::filesystem::path& folder, const std::filesystem::path& db)
{
    setenv("ODBCINI", WriteShopDataSource(folder, db).c_str(), 1);
}

std::vector<TProjectTable> ShopTables()
{
    return {
        {"customers", {"customer_id", "name", "city", "email", "created_at"}},
        {"products", {"product_id", "title", "price", "weight_kg", "picture", "description"}},
        {"visits", {"visit_id", "page"}},
    };
}

// Names go into the XML unescaped, so they must not contain markup characters. Each column is
// mapped to one of the same name, and each table to its namesake under dbo.
std::filesystem::path WriteShopProject(const std::filesystem::path& folder, const std::vector<TProjectTable>& tables,
                                       const std::string& connectionType, const std::string& sourceName)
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
        // The index is part of the tag name, so the second column is written as item1 and its
        // closing tag must repeat the same number.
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

void ScriptShopServer(recorder::RecorderScript& s)
{
    recorder::ScriptSqlServerGreeting(s);
    // the names of the destination's tables, as the model reads them
    auto& tables = s.OnExact(MsTablesSQL(9, "", ""))
                       .CaseSensitive()
                       .Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"owner", "nvarchar(128)"}});
    // The first letter's character code serves as the id, which stays distinct only while the
    // table names start with different letters.
    for (const char* t : {"customers", "products", "visits"})
        tables.Row({std::int64_t(t[0]), std::string(t), std::string("dbo")});
    // The std::string makes the comparison one of text; two const char pointers would be compared
    // by address.
    for (const char* t : {"customers", "products"})
        s.OnContains(std::string("o.name = N'") + t + "'")
            .Columns({{"name", "nvarchar(128)"}})
            .Row({std::string(t == std::string("customers") ? "customer_id" : "product_id")});
    s.OnContains("from syscolumns").Columns({{"name", "nvarchar(128)"}});
}

// Keeps the log's order and strips the five characters of the EXEC prefix. The tests are on exact,
// case-sensitive beginnings, so a statement that starts with a line break is left out, as are
// queries; COMMIT and ROLLBACK must be the whole entry.
std::vector<std::string> CopyStatements(const recorder::RecorderLog& log)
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

// Empties the folder left by an earlier run, so tests that may run at the same time need different
// names.
std::filesystem::path TestFolder(const std::string& name)
{
    auto folder = std::filesystem::path(ORVEX_BINARY_DIR) / "automation" / "test-tmp" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Folder is initialised first because the database, data source and project are all written into
// it. The answers are scripted before Apply.
TShopRun::TShopRun(const std::string& name) : Folder(TestFolder(name))
{
    UseShopDataSource(Folder, BuildShopDatabase(Folder, kShopVisitsSql));
    Project = WriteShopProject(Folder);
    ScriptShopServer(Rec.Script());
    Rec.Apply();
}

} // namespace orvex::testing
