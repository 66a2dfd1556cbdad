// The OLE DB string of the ODBC provider reaching the MariaDB test data source (started by the
// odbc_mariadb CTest fixture): a table's foreign keys read as on the ODBC road; the table list
// holds the connected database's tables only, on both roads.
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/oledb/OleDbMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/ado/AdoConnectionString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvex;

namespace {

const bool kOleDbMariaDbEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

struct TKeyFacts {
    std::vector<std::string> Columns, Referenced;
    std::string Table;
    TForeignKeyAction Update, Delete;
    bool operator==(const TKeyFacts&) const = default;
};

std::map<std::string, TKeyFacts> KeysOf(TCoreDatabase& db, const std::string& table)
{
    db.Tables().Refresh();
    TCoreTable* t = db.Tables().FindByName(table, "");
    if (!t)
        throw Exception::Fmt("table {} not found", table);
    t->ForeignKeys().Refresh();
    std::map<std::string, TKeyFacts> keys;
    for (const auto& key : t->ForeignKeys())
        keys[key->Name] = {key->KeyColumns.Lines(), key->ForeignKeyColumns.Lines(), key->ForeignTableName,
                           key->UpdateAction, key->DeleteAction};
    return keys;
}

// Two multi-column keys of one table, their columns in another order than the referenced key's:
// the driver reports the rows of all keys by key position, so reading them must keep each key
// whole on both roads.
TEST(OleDbMariaDb, ForeignKeysOfSeveralColumnsArriveWholeAsOnTheOdbcRoad)
{
    ASSERT_TRUE(kOleDbMariaDbEnvironmentSet);
    const std::string parent = "fk_road_parent", child = "fk_road_child";
    TODBCDatabase odbcDb;
    odbcDb.SetName(orvex::testing::kMariaDbDsn);
    odbcDb.Login = orvex::testing::kTestLogin;
    odbcDb.Password = orvex::testing::kTestPassword;
    ASSERT_TRUE(odbcDb.Connect());
    auto exec = [&](const std::string& sql) { odbcDb.OpenQuery(sql, qfExecute); };
    exec("DROP TABLE IF EXISTS " + child + ", " + parent);
    exec("CREATE TABLE " + parent + " (a INT, b INT, PRIMARY KEY (a, b)) ENGINE=InnoDB");
    exec("CREATE TABLE " + child + " (x1 INT, y1 INT, x2 INT, y2 INT, "
         "CONSTRAINT k1 FOREIGN KEY (y1, x1) REFERENCES " + parent + " (a, b) ON DELETE CASCADE, "
         "CONSTRAINT k2 FOREIGN KEY (x2, y2) REFERENCES " + parent + " (a, b) ON UPDATE SET NULL) ENGINE=InnoDB");
    struct TDrop {
        std::function<void()> Run;
        ~TDrop() { Run(); }
    } drop{[&] { exec("DROP TABLE IF EXISTS " + child + ", " + parent); }};

    const auto odbcKeys = KeysOf(odbcDb, child);
    const std::map<std::string, TKeyFacts> expected{
        {"k1", {{"y1", "x1"}, {"a", "b"}, parent, fkaRestrict, fkaCascade}},
        {"k2", {{"x2", "y2"}, {"a", "b"}, parent, fkaSetNull, fkaRestrict}}};
    EXPECT_EQ(odbcKeys.size(), 2u);
    EXPECT_TRUE(odbcKeys == expected);

    TOleDbDatabase oleDb;
    oleDb.SetName(BuildOleDbConnectionString({{"Provider", "MSDASQL"},
                                              {"DSN", orvex::testing::kMariaDbDsn},
                                              {"UID", orvex::testing::kTestLogin},
                                              {"PWD", orvex::testing::kTestPassword}}));
    ASSERT_TRUE(oleDb.Connect());
    const auto oleDbKeys = KeysOf(oleDb, child);
    EXPECT_EQ(oleDbKeys.size(), 2u);
    EXPECT_TRUE(oleDbKeys == expected);
}


std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : " ") + line;
    return text;
}

std::vector<std::string> TableNames(TCoreDatabase& db)
{
    db.Tables().Refresh();
    std::vector<std::string> names;
    for (const auto& table : db.Tables())
        names.push_back(table->Name);
    std::sort(names.begin(), names.end());
    return names;
}

// Asked for no catalog, the driver lists the tables of every database named as the connected one
// blind to case. Databases named like the connected one but for case (the server tells them
// apart) or matching it as a pattern ("_" stands for any letter) must not lend it their tables,
// a foreign key into the database named but for case keeps that database's name, and a table
// of the same name there lends the connected one none of its columns or indexes.
TEST(OleDbMariaDb, TableListsHoldOnlyTheConnectedDatabasesTablesOnBothRoads)
{
    ASSERT_TRUE(kOleDbMariaDbEnvironmentSet);
    const std::string admin = std::string(orvex::testing::kTestLogin) + "_admin";
    TODBCDatabase server;
    server.SetName(orvex::testing::kMariaDbDsn);
    server.Login = admin;
    server.Password = orvex::testing::kTestPassword;
    ASSERT_TRUE(server.Connect());
    auto exec = [&](const std::string& sql) { server.OpenQuery(sql, qfExecute); };
    if (VariantToText(server.OpenQuery("SELECT @@lower_case_table_names", qfForwardOnly).GetValue(0)) != "0")
        GTEST_SKIP() << "the server folds database names";
    const std::string pid = std::to_string(::getpid());
    const std::string here = "list_case_" + pid;
    const std::vector<std::string> others{"LIST_CASE_" + pid, "List_Case_" + pid, "listxcase_" + pid,
                                          "list_case_" + pid + "x"};
    struct TDrop {
        std::function<void()> Run;
        ~TDrop() { Run(); }
    } drop{[&] {
        exec("DROP DATABASE IF EXISTS `" + here + "`");
        for (const auto& name : others)
            exec("DROP DATABASE IF EXISTS `" + name + "`");
    }};
    drop.Run();
    exec("CREATE DATABASE `" + here + "`");
    exec("CREATE TABLE `" + here + "`.here_t (a INT)");
    for (const auto& name : others)
        exec("CREATE DATABASE `" + name + "`");
    exec("CREATE TABLE `" + others[0] + "`.elsewhere_t (b INT PRIMARY KEY) ENGINE=InnoDB");
    // A key into the database named but for case is a key into another database.
    exec("CREATE TABLE `" + here + "`.here_child (b INT, CONSTRAINT away FOREIGN KEY (b) REFERENCES `" + others[0] +
         "`.elsewhere_t (b)) ENGINE=InnoDB");
    exec("CREATE VIEW `" + here + "`.here_v AS SELECT a FROM `" + here + "`.here_t");
    for (const auto& name : others) {
        if (name != others[0])
            exec("CREATE TABLE `" + name + "`.elsewhere_t (b INT PRIMARY KEY) ENGINE=InnoDB");
        exec("CREATE VIEW `" + name + "`.elsewhere_v AS SELECT b FROM `" + name + "`.elsewhere_t");
    }

    // A table of the same name in a database named but for case, with columns of its own.
    exec("CREATE TABLE `" + others[1] + "`.here_t (zz INT, yy INT, PRIMARY KEY (zz)) ENGINE=InnoDB");
    exec("CREATE INDEX away_index ON `" + others[1] + "`.here_t (yy)");
    const auto shapeOf = [](TCoreDatabase& db) {
        TCoreTable* table = db.Tables().FindByName("here_t", "");
        if (!table)
            return std::string("no here_t");
        table->Fields().Refresh();
        table->Indexes().Refresh();
        std::string shape;
        for (const auto& field : table->Fields())
            shape += field->Name + " ";
        for (const auto& index : table->Indexes())
            shape += "index " + index->Name + " ";
        return shape;
    };

    const std::vector<std::string> expectedTables{"here_child", "here_t"}, expectedViews{"here_v"};
    TODBCDatabase odbcDb;
    odbcDb.ConnectionString = odbc::BuildConnectionString({{"DSN", orvex::testing::kMariaDbDsn},
                                                           {"UID", admin},
                                                           {"PWD", orvex::testing::kTestPassword},
                                                           {"DATABASE", here}});
    ASSERT_TRUE(odbcDb.Connect());
    EXPECT_EQ(TableNames(odbcDb), expectedTables);
    odbcDb.Views().Refresh();
    std::vector<std::string> views;
    for (const auto& view : odbcDb.Views())
        views.push_back(view->Name);
    EXPECT_EQ(views, expectedViews);
    EXPECT_EQ(shapeOf(odbcDb), "a ");
    TCoreTable* child = odbcDb.Tables().FindByName("here_child", "");
    ASSERT_NE(child, nullptr);
    child->ForeignKeys().Refresh();
    std::vector<std::string> referenced;
    for (const auto& key : child->ForeignKeys())
        referenced.push_back(key->ForeignTableCatalog + "." + key->ForeignTableName);
    EXPECT_EQ(referenced, std::vector<std::string>{others[0] + ".elsewhere_t"});

    TOleDbDatabase oleDb;
    oleDb.SetName(BuildOleDbConnectionString({{"Provider", "MSDASQL"},
                                              {"DSN", orvex::testing::kMariaDbDsn},
                                              {"UID", admin},
                                              {"PWD", orvex::testing::kTestPassword},
                                              {"DATABASE", here}}));
    ASSERT_TRUE(oleDb.Connect());
    EXPECT_EQ(TableNames(oleDb), expectedTables);
    EXPECT_EQ(shapeOf(oleDb), "a ");
    TCoreTable* oleChild = oleDb.Tables().FindByName("here_child", "");
    ASSERT_NE(oleChild, nullptr);
    oleChild->ForeignKeys().Refresh();
    referenced.clear();
    for (const auto& key : oleChild->ForeignKeys())
        referenced.push_back(key->ForeignTableCatalog + "." + key->ForeignTableName);
    EXPECT_EQ(referenced, std::vector<std::string>{others[0] + ".elsewhere_t"});
    oleDb.Views().Refresh();
    views.clear();
    for (const auto& view : oleDb.Views())
        views.push_back(view->Name);
    EXPECT_EQ(views, expectedViews);
}

// Names beyond ASCII, of two- and three-byte letters ("€" stands in the server's latin1, as its
// code page has it, where ISO Latin-1 has none), read through a data source whose character set
// is latin1, utf8mb3 or utf8mb4: every table, view, column, default, comment, index, key and key
// target arrives as the server keeps it, on both roads. The server keeps no name of four-byte
// letters; a table asked for by one is no other table whose name would read alike in a narrower
// character set ("t?"). A driver known only once connected (the MariaDB driver under another file
// name, as a driver of that server not told by its name) serves alike.
TEST(OleDbMariaDb, NamesBeyondAsciiArriveWholeWhateverTheDataSourcesCharacterSetOnBothRoads)
{
    ASSERT_TRUE(kOleDbMariaDbEnvironmentSet);
    const std::string admin = std::string(orvex::testing::kTestLogin) + "_admin";
    TODBCDatabase server;
    server.SetName(orvex::testing::kMariaDbDsn);
    server.Login = admin;
    server.Password = orvex::testing::kTestPassword;
    ASSERT_TRUE(server.Connect());
    auto exec = [&](const std::string& sql) { server.OpenQuery(sql, qfExecute); };
    const std::string here = "names_charset_" + std::to_string(::getpid());
    struct TDrop {
        std::function<void()> Run;
        ~TDrop() { Run(); }
    } drop{[&] { exec("DROP DATABASE IF EXISTS `" + here + "`"); }};
    drop.Run();
    exec("CREATE DATABASE `" + here + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_bin");
    exec("USE `" + here + "`");
    exec("CREATE TABLE `tablé_ß` (`çol` INT PRIMARY KEY, `naïve` VARCHAR(20) DEFAULT 'déjà' COMMENT 'note é', "
         "INDEX `índex` (`naïve`)) ENGINE=InnoDB");
    exec("CREATE TABLE `名前_€` (`番号` INT PRIMARY KEY, `値` VARCHAR(20) DEFAULT '€名' COMMENT '注€', `参照` INT, "
         "UNIQUE KEY `索引` (`値`), CONSTRAINT `外部キー` FOREIGN KEY (`参照`) REFERENCES `tablé_ß` (`çol`)) ENGINE=InnoDB");
    exec("CREATE VIEW `眺め_é` AS SELECT `番号`, `値` FROM `名前_€`");
    exec("CREATE TABLE `t?` (wrong INT, INDEX wrong_index (wrong))");
    const std::filesystem::path renamedDriver =
        std::filesystem::temp_directory_path() / ("orvex-other-driver-" + std::to_string(::getpid()) + ".so");
    std::filesystem::remove(renamedDriver);
    std::filesystem::create_symlink(odbc::DriverLibrary("DSN=" + std::string(orvex::testing::kMariaDbDsn)),
                                    renamedDriver);
    struct TRemove {
        std::filesystem::path Path;
        ~TRemove() { std::filesystem::remove(Path); }
    } removeDriver{renamedDriver};
    EXPECT_THROW(exec("CREATE TABLE `t😀` (a INT)"), std::exception) << "the server kept a name of four-byte letters";

    // The model's catalog, one line a table or view: columns (default, comment), indexes and keys.
    const auto shapeOf = [](TCoreDatabase& db) {
        std::vector<std::string> lines;
        db.Tables().Refresh();
        db.Views().Refresh();
        std::vector<TCoreNamedItem*> items;
        for (TCoreTable* table : db.Tables())
            items.push_back(table);
        for (TCoreView* view : db.Views())
            items.push_back(view);
        // Asked for by a name the server cannot keep.
        TCoreTable* missing = db.Tables().Add();
        missing->Name = "t😀";
        items.push_back(missing);
        for (TCoreNamedItem* item : items) {
            std::string line = item->Name + ":";
            auto* table = dynamic_cast<TCoreTable*>(item);
            TCoreFields& fields = table ? table->Fields() : static_cast<TCoreView*>(item)->Fields();
            fields.Refresh();
            for (const TCoreField* field : fields)
                line += " " + field->Name + (field->DefaultValue.empty() ? "" : "=" + field->DefaultValue) +
                        (field->Comment.empty() ? "" : "#" + field->Comment);
            if (table) {
                table->Indexes().Refresh();
                std::vector<std::string> indexes;
                for (const TCoreIndex* index : table->Indexes()) {
                    std::string text = " index " + index->Name + (index->Primary ? " primary" : "") + " (";
                    for (const TCoreIndexPart* part : index->Parts())
                        text += part->FieldName + " ";
                    indexes.push_back(text + ")");
                }
                std::sort(indexes.begin(), indexes.end());
                for (const std::string& index : indexes)
                    line += index;
                table->ForeignKeys().Refresh();
                for (const TCoreForeignKey* key : table->ForeignKeys())
                    line += " key " + key->Name + " (" + JoinLines(key->KeyColumns.Lines()) + ") -> " +
                            key->ForeignTableName + " (" + JoinLines(key->ForeignKeyColumns.Lines()) + ")";
            }
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const std::vector<std::string> expected{
        "t?: wrong=NULL index wrong_index (wrong )",
        "tablé_ß: çol naïve='déjà'#note é index PRIMARY primary (çol ) index índex (naïve )",
        "t😀:",
        "名前_€: 番号 値='€名'#注€ 参照=NULL index PRIMARY primary (番号 ) index 外部キー (参照 ) index 索引 (値 ) "
        "key 外部キー (参照) -> tablé_ß (çol)",
        "眺め_é: 番号 値='€名'#注€",
    };
    for (const char* charset : {"latin1", "utf8mb3", "utf8mb4"}) {
        SCOPED_TRACE(charset);
        const std::vector<std::pair<std::string, std::string>> attributes{{"DSN", orvex::testing::kMariaDbDsn},
                                                                          {"UID", admin},
                                                                          {"PWD", orvex::testing::kTestPassword},
                                                                          {"DATABASE", here},
                                                                          {"CHARSET", charset}};
        TODBCDatabase odbcDb;
        odbcDb.ConnectionString = odbc::BuildConnectionString(attributes);
        ASSERT_TRUE(odbcDb.Connect());
        EXPECT_EQ(shapeOf(odbcDb), expected);

        std::vector<std::pair<std::string, std::string>> oleDbAttributes{{"Provider", "MSDASQL"}};
        oleDbAttributes.insert(oleDbAttributes.end(), attributes.begin(), attributes.end());
        TOleDbDatabase oleDb;
        oleDb.SetName(BuildOleDbConnectionString(oleDbAttributes));
        ASSERT_TRUE(oleDb.Connect());
        EXPECT_EQ(shapeOf(oleDb), expected);

        std::vector<std::pair<std::string, std::string>> unnamedAttributes{{"DRIVER", renamedDriver.string()}};
        for (const std::string& line : orvex::testing::OdbcTestIniLines("odbc.ini", orvex::testing::kMariaDbDsn))
            if (const auto eq = line.find('='); eq != std::string::npos && line.compare(0, eq, "Driver") != 0)
                unnamedAttributes.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        unnamedAttributes.insert(unnamedAttributes.end(), attributes.begin() + 1, attributes.end());
        TODBCDatabase unnamed;
        unnamed.ConnectionString = odbc::BuildConnectionString(unnamedAttributes);
        ASSERT_TRUE(unnamed.Connect());
        EXPECT_EQ(shapeOf(unnamed), expected);
    }
}

} // namespace
