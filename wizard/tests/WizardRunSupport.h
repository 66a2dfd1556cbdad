/*
 * Prepares process-wide state for wizard tests and ties it to the life of one object: environment
 * variables, application constants, the default registry location and the ODBC data source.
 * Constructing TWizardShop also loads the recorder with the server's replies, one rule for each
 * catalog statement, and applies them last. TShopSource sets up the source side alone and takes
 * its driver files from a folder shared by the whole process. Both destructors put the registry
 * location back and empty the queue of modal steps. As this state is global, a test should hold
 * just one of these objects at a time.
 */
#pragma once
// The wizard as a user runs it on the example: the shop database built by sqlite3 from
// examples/shop.sql behind the ODBC data source "OrvexShop", a registry and home folder of the
// test's own, and the recording ODBC driver standing in for SQL Server (which cannot run here),
// answering like a SQL Server 2005 whose database "Shop" holds the tables customers and products.
#include "engine/tests/shop/ShopRun.h"
#include "framework/BaseAppConsts.h"
#include "framework/ui/testing/UiTesting.h"
#include "metadata/mssql/MsChecksTriggers.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsForeignKeys.h"
#include "metadata/mssql/MsIndexes.h"
#include "metadata/mssql/MsSchemas.h"
#include "metadata/mssql/MsTables.h"
#include "platform/ado/recorder/Recorder.h"
#include "platform/ado/recorder/SqlServerGreeting.h"
#include "platform/base/tests/TestEnvGuard.h"
#include "platform/registry/Registry.h"
#include "products/ProductConsts.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvex::testing {

// A screenshot of the window as it stands, named for the wizard.
inline void Shoot(QWidget& w, const QString& name) { EXPECT_TRUE(test::SaveScreenshot(w, "wizard-" + name)); }

// Reads in binary mode, so line ends come back as they are stored. A file that cannot be opened
// gives an empty string, the same as an empty file.
inline std::string ReadFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Member order matters: Env is declared after Home, so it is destroyed first, while the temporary
// folder its variables point into still exists.
struct TWizardShop {
    recorder::RecorderSession Rec; // its odbcinst.ini registers the SQLite3 driver
    QTemporaryDir Home;
    TEnvGuard Env;
    std::filesystem::path Folder;

    // The example's shop, or a source database of the given statements.
    explicit TWizardShop(const std::string& sourceSql = {})
    {
        Folder = Home.path().toStdString();
        // The home, settings, documents and key paths all lead into the temporary folder, so a run
        // neither reads nor changes the files of the user who starts it.
        Env.Set("HOME", Folder.string());
        Env.Set("XDG_CONFIG_HOME", (Folder / "config").string());
        Env.Set("XDG_DOCUMENTS_DIR", (Folder / "Documents").string());
        Env.Set("ORVEX_COMMON_DATA_DIR", (Folder / "common").string());
        Env.Set("ORVEX_MACHINE_KEY_FILE", (Folder / "machine.key").string());
        SetAppConsts(AppConstsClass<TMsAppConsts>());
        TRegistryLocation::SetDefault(TRegistryLocation::InFolder(Folder / "registry"));
        const auto db = sourceSql.empty() ? BuildShopDatabase(Folder) : BuildSourceDatabase(Folder, sourceSql);
        Env.Set("ODBCINI", WriteShopDataSource(Folder, db).string());
        // The script must be complete before Apply hands it over.
        ScriptServer(Rec.Script());
        Rec.Apply();
    }
    ~TWizardShop()
    {
        // Runs before the members are destroyed, so the default registry location no longer points
        // into Home when that folder is removed.
        TRegistryLocation::ResetDefault();
        test::ModalSteps().clear();
    }

    // The rules take their text from the same SQL builders that the metadata code offers, here for
    // version 9. OnExact compares the whole statement, so a reader that passes other arguments to
    // a builder will not meet its rule. The values of each Row must follow the order of its
    // Columns.
    static void ScriptServer(recorder::RecorderScript& s)
    {
        using recorder::TColumnSpec;
        recorder::ScriptSqlServerGreeting(s);
        auto& tables = s.OnExact(MsTablesSQL(9, "", ""))
                           .CaseSensitive()
                           .Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"owner", "nvarchar(128)"},
                                     {"type", "char(2)"}, {"groupname", "nvarchar(128)"}, {"cmt", "nvarchar(4000)"}});
        // The type is a char(2), so "U " carries the blank that fills its fixed width.
        tables.Row({std::int64_t(101), std::string("customers"), std::string("dbo"), std::string("U "),
                    std::string("PRIMARY"), TNull{}});
        tables.Row({std::int64_t(102), std::string("products"), std::string("dbo"), std::string("U "),
                    std::string("PRIMARY"), TNull{}});
        tables.Row({std::int64_t(103), std::string("orders"), std::string("dbo"), std::string("U "),
                    std::string("PRIMARY"), TNull{}});
        // One line describes one column and feeds several replies: Identity also decides
        // nullability and the primary key. Length is in bytes, so an nvarchar of 200 holds 100
        // characters, and -1 stands for max.
        struct TCol {
            const char* Table;
            int Id;
            const char* Name;
            const char* Type;
            int Length, Prec, Scale;
            bool Identity;
        };
        // Keep the lines of one table together, because the numbering below starts again whenever
        // the table name changes.
        const TCol columns[] = {
            {"customers", 101, "customer_id", "int", 4, 10, 0, true},
            {"customers", 101, "name", "nvarchar", 200, 0, 0, false},
            {"customers", 101, "city", "nvarchar", 120, 0, 0, false},
            {"customers", 101, "email", "nvarchar", 240, 0, 0, false},
            // The example's times hold milliseconds datetime would round (.125): datetime2.
            {"customers", 101, "created_at", "datetime2", 8, 27, 7, false},
            {"products", 102, "product_id", "int", 4, 10, 0, true},
            {"products", 102, "title", "nvarchar", 240, 0, 0, false},
            {"products", 102, "price", "decimal", 9, 10, 2, false},
            {"products", 102, "weight_kg", "float", 8, 53, 0, false},
            {"products", 102, "picture", "varbinary", -1, 0, 0, false},
            {"products", 102, "description", "nvarchar", -1, 0, 0, false},
            {"orders", 103, "order_id", "int", 4, 10, 0, true},
            {"orders", 103, "customer_id", "int", 4, 10, 0, false},
            {"orders", 103, "ordered_on", "datetime", 8, 23, 3, false},
            {"orders", 103, "shipped_at", "datetime2", 8, 27, 7, false},
            {"orders", 103, "note", "nvarchar", 400, 0, 0, false},
        };
        auto& rows = s.OnExact(MsColumnsSQL(9, mfpTable, true, "", "", ""))
                         .CaseSensitive()
                         .Columns({{"name", "nvarchar(128)"}, {"colid", "int"}, {"id", "int"},
                                   {"typename", "nvarchar(128)"}, {"systpname", "nvarchar(128)"},
                                   {"length", "smallint"}, {"prec", "tinyint"}, {"scale", "tinyint"},
                                   {"is_nullable", "bit"}, {"is_identity", "bit"}, {"iseed", "int"},
                                   {"iincr", "int"}, {"typeschema", "nvarchar(128)"}, {"tblname", "nvarchar(128)"},
                                   {"uname", "nvarchar(128)"}});
        int colid = 0;
        const char* last = "";
        for (const TCol& c : columns) {
            // Numbers the columns within each table: created_at, the fifth of customers, gets 5,
            // and product_id after it gets 1 again. The std::string makes this a comparison of
            // text, not of pointers.
            colid = std::string(last) == c.Table ? colid + 1 : 1;
            last = c.Table;
            // The type name is sent twice, as the column's type and as its system type, so no
            // column has a user-defined type. Every column but the identity is nullable.
            rows.Row({std::string(c.Name), std::int64_t(colid), std::int64_t(c.Id), std::string(c.Type),
                      std::string(c.Type), std::int64_t(c.Length), std::int64_t(c.Prec), std::int64_t(c.Scale),
                      !c.Identity, c.Identity, std::int64_t(1), std::int64_t(1), std::string("sys"),
                      std::string(c.Table), std::string("dbo")});
        }
        // Column headings without rows: the reader gets a valid but empty result for checks,
        // triggers and foreign keys.
        const std::vector<TColumnSpec> empty = {{"name", "nvarchar(128)"}, {"tblname", "nvarchar(128)"},
                                                {"uname", "nvarchar(128)"}};
        s.OnExact(MsSchemasSQL(""))
            .CaseSensitive()
            .Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"principal", "nvarchar(128)"}, {"cmt", "nvarchar(4000)"}})
            .Row({std::int64_t(1), std::string("dbo"), std::string("dbo"), TNull{}});
        // Each table's primary key on its identity column.
        auto& indexes = s.OnExact(MsIndexesSQL(9, true, "", "", ""))
                            .CaseSensitive()
                            .Columns({{"name", "nvarchar(128)"}, {"OrigFillFactor", "tinyint"},
                                      {"groupname", "nvarchar(128)"}, {"indid", "int"}, {"type", "tinyint"},
                                      {"is_unique", "bit"}, {"is_primary_key", "bit"}, {"is_unique_constraint", "bit"},
                                      {"allow_row_locks", "bit"}, {"allow_page_locks", "bit"},
                                      {"tblname", "nvarchar(128)"}, {"uname", "nvarchar(128)"}});
        // A key column finds its index through the index, table and owner names, so these must
        // equal the ones in the index row.
        auto& parts = s.OnExact(MsIndexKeyColumnsSQL(9, true, "", "", ""))
                          .CaseSensitive()
                          .Columns({{"name", "nvarchar(128)"}, {"indname", "nvarchar(128)"}, {"tblname", "nvarchar(128)"},
                                    {"uname", "nvarchar(128)"}, {"is_descending_key", "bit"},
                                    {"is_included_column", "bit"}, {"partition_ordinal", "tinyint"}});
        for (const TCol& c : columns) {
            // Each table has exactly one identity column, so this leaves one index and one key
            // part for each, such as PK_orders on order_id.
            if (!c.Identity)
                continue;
            const std::string pk = std::string("PK_") + c.Table;
            indexes.Row({pk, std::int64_t(0), std::string("PRIMARY"), std::int64_t(1), std::int64_t(1), true, true,
                         false, true, true, std::string(c.Table), std::string("dbo")});
            parts.Row({std::string(c.Name), pk, std::string(c.Table), std::string("dbo"), false, false,
                       std::int64_t(0)});
        }
        for (const std::string& sql : {MsChecksSQL(9, true, "", "", ""), MsTriggersSQL(9, true, "", "", ""),
                                       MsForeignKeysSQL(9, true, "", "", "")})
            s.OnExact(sql).CaseSensitive().Columns(empty);
        // Matched by a fragment, so the rest of the statement may vary. The key names here must
        // agree with the identity columns in the table above.
        for (const auto& [t, id] : {std::pair<const char*, const char*>{"customers", "customer_id"},
                                    {"products", "product_id"}, {"orders", "order_id"}})
            s.OnContains(std::string("o.name = N'") + t + "'").Columns({{"name", "nvarchar(128)"}}).Row({std::string(id)});
        s.OnContains("from syscolumns").Columns({{"name", "nvarchar(128)"}});
    }
};

// The folder of the process's ODBC files: the drivers of the test odbcinst.ini in "sys" (and no
// system data sources), the user's odbc.ini beside it. The driver manager keeps the first ini
// paths it reads for the whole process, so there is one such folder a process.
inline std::filesystem::path ProcessOdbcFolder()
{
    // Created on the first call and kept until the process ends, so every later call returns the
    // same path.
    static QTemporaryDir odbcHome;
    const std::filesystem::path odbc = odbcHome.path().toStdString();
    std::filesystem::create_directories(odbc / "sys");
    // Each TShopSource calls this function again; without overwrite_existing the second copy would
    // throw because the file is already there.
    std::filesystem::copy_file(std::filesystem::path(ORVEX_TEST_ODBC_FOLDER) / "odbcinst.ini",
                               odbc / "sys" / "odbcinst.ini", std::filesystem::copy_options::overwrite_existing);
    std::ofstream(odbc / "sys" / "odbc.ini").flush();
    return odbc;
}

// A registry, the SQLite driver and the example's shop database behind the data source
// "OrvexShop", all in folders of their own (the wizard's pages without a destination).
struct TShopSource {
    QTemporaryDir Home;
    TEnvGuard Env;
    TShopSource()
    {
        const std::filesystem::path home = Home.path().toStdString();
        Env.Set("ORVEX_COMMON_DATA_DIR", (home / "common").string());
        SetAppConsts(AppConstsClass<TMsAppConsts>());
        TRegistryLocation::SetDefault(TRegistryLocation::InFolder(home / "registry"));
        // The ODBC folder is the same for each object while the database lives in the object's own
        // home, so the data source is written again to point at the new database.
        const std::filesystem::path odbc = ProcessOdbcFolder();
        Env.Set("ODBCSYSINI", (odbc / "sys").string());
        Env.Set("ODBCINI", WriteShopDataSource(odbc, BuildShopDatabase(home)).string());
    }
    ~TShopSource()
    {
        TRegistryLocation::ResetDefault();
        test::ModalSteps().clear();
    }
};

} // namespace orvex::testing
