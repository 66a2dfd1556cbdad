// Generated differential runs of whole copies on the live test servers and their real drivers:
// what a source asks ahead for many tables at once (MariaDB's catalogs at planning, PostgreSQL's
// result columns as the copy opens its tables) and the connections a PostgreSQL ranged read
// keeps for the next one must leave the model, the script and the copy's events as a run
// without them writes, with tables changed by another connection while the copy runs.
#include "automation/tests/AutomationTestSupport.h"
#include "engine/MsImportEngine.h"
#include "engine/MsSqlDatabase.h"
#include "engine/ProjectInfo.h"
#include "engine/ScriptDestination.h"
#include "engine/tests/ProjectTestSupport.h"
#include "metadata/mssql/tests/grammar/PinnedSql.h"
#include "metadata/odbc/MariaDbTableCatalog.h"
#include "metadata/odbc/OdbcConnectionPool.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/PostgreSqlCatalog.h"
#include "metadata/odbc/tests/CatalogProbes.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace orvex;
using namespace orvex::testing;

namespace {

using TEvents = std::vector<std::pair<int, std::string>>; // code (-1: a log line, -2: a question), value or text

struct TCopyRun {
    TEvents Events;
    std::string Script;
    int State = -1;
    int Succeeded = 0;
};

// The copy of the tables (every column each source table has as the project is made) to a
// script, planned as the console runner plans it (the destination's tables made from the
// source's catalog); hook is told each progress event as it comes, on the copy's own thread.
TCopyRun CopyToScript(TODBCDatabase& source, const std::vector<std::string>& tables, const std::string& folderName,
                      const std::function<void(int, std::int64_t)>& hook = {})
{
    TCopyRun result;
    const std::string folder = TestFolder(folderName);
    TMsProjectInfo project;
    project.ScriptMode = true;
    project.ScriptTarget().FileName = folder + "/out.sql";
    project.DataOptions().RecordsInBlock = 50;
    for (const std::string& table : tables) {
        std::vector<std::string> columns;
        for (TCoreTable* found : source.Tables())
            if (found->Name == table.substr(table.find('.') + 1)) {
                found->Fields().Refresh();
                for (const TCoreField* field : found->Fields())
                    columns.push_back(field->Name);
            }
        if (columns.empty()) // a table the source does not list: its name alone, which the copy refuses
            columns.push_back("id");
        AddTable(project, table, "dbo.t" + std::to_string(&table - tables.data()), columns);
    }
    TMsSqlDatabase destination;
    for (const std::string& warning : BuildScriptDestination(project, source, destination))
        result.Events.emplace_back(-4, warning);
    TMsImportEngine engine;
    engine.SetSourceDatabase(&source);
    engine.SetProject(&project);
    // Each table opened in its turn: what another connection changes as a table ends reaches the
    // next table's read (opened ahead, its snapshot or catalog look would be of an earlier moment).
    engine.OpenTablesAhead = false;
    engine.OnProgress = [&](TBaseImportEngine&, int code, std::int64_t value, const std::string& text) {
        if (hook)
            hook(code, value);
        std::string told = IsImportProgressText(code) ? text : std::to_string(value);
        if (const auto at = told.find("Total time: "); at != std::string::npos) // not the same twice
            told.erase(at);
        result.Events.emplace_back(code, told);
    };
    engine.OnLog = [&](TBaseImportEngine&, const std::string& text, bool, bool, bool) {
        std::string told = text;
        if (const auto at = told.find("Total time: "); at != std::string::npos)
            told.erase(at);
        result.Events.emplace_back(-1, told);
    };
    engine.OnError = [&](TBaseImportEngine&, const std::exception& error, TImportErrorChoice& choice) {
        result.Events.emplace_back(-2, error.what());
        choice = iecIgnoreAll;
    };
    engine.Run();
    result.State = engine.ResultState();
    result.Succeeded = engine.TablesSucceeded();
    KeepScriptForGrammarCheck(project.ScriptTarget().FileName);
    result.Script = ReadText(project.ScriptTarget().FileName);
    return result;
}

void ExpectSameRun(const TCopyRun& got, const TCopyRun& expected)
{
    EXPECT_EQ(got.State, expected.State);
    EXPECT_EQ(got.Succeeded, expected.Succeeded);
    EXPECT_EQ(got.Events.size(), expected.Events.size());
    for (std::size_t i = 0; i < std::min(got.Events.size(), expected.Events.size()); ++i)
        if (got.Events[i] != expected.Events[i]) {
            std::string before; // the texts told before it: which table
            for (std::size_t k = 0; k < i; ++k)
                if (got.Events[k].first == ipcStep || got.Events[k].first == -1)
                    before = got.Events[k].second;
            ADD_FAILURE() << "event " << i << " (after " << before << "): " << got.Events[i].first << " "
                          << got.Events[i].second << "; expected " << expected.Events[i].first << " "
                          << expected.Events[i].second;
            break;
        }
    if (got.Script != expected.Script) {
        std::size_t at = 0;
        while (at < got.Script.size() && at < expected.Script.size() && got.Script[at] == expected.Script[at])
            ++at;
        const std::size_t from = at > 200 ? at - 200 : 0;
        ADD_FAILURE() << "the scripts differ at byte " << at << ":\n" << got.Script.substr(from, 400)
                      << "\n-- expected:\n" << expected.Script.substr(from, 400);
    }
}

std::string DescribeForeignKeys(const TCoreForeignKeys& keys)
{
    std::string text;
    for (const TCoreForeignKey* key : keys) {
        text += "foreign key " + key->Name + " -> " + key->ForeignTableCatalog + "." + key->ForeignTableSchema + "." +
                key->ForeignTableName + " (" + key->KeyColumns.Text() + ") (" + key->ForeignKeyColumns.Text() + ") " +
                key->ForeignPKName + " " + std::to_string(key->UpdateAction) + " " + std::to_string(key->DeleteAction) + "\n";
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// MariaDB: random tables in a database of their own.

class TMariaDbGenerated {
public:
    TMariaDbGenerated() : FAdmin(std::string(kTestLogin) + "_admin")
    {
        const std::string pid = std::to_string(::getpid());
        Database = "gen batch ü`'_" + pid;
        Other = "gen other ß\"_" + pid;
        FConnection.Connect(LoginString(""));
        Exec("SET SESSION sql_mode = ''");
        Exec("SET SESSION foreign_key_checks = 0");
        // Another run's catalog read holding a table's metadata lock fails the change, never hangs.
        Exec("SET SESSION lock_wait_timeout = 5");
    }
    ~TMariaDbGenerated()
    {
        for (const std::string& name : {Database, Other})
            TryExec("DROP DATABASE IF EXISTS " + QuoteMySqlName(name));
    }

    std::string LoginString(const std::string& database) const
    {
        std::vector<std::pair<std::string, std::string>> parts{{"DSN", kMariaDbDsn}, {"UID", FAdmin}, {"PWD", kTestPassword}};
        if (!database.empty())
            parts.emplace_back("DATABASE", database);
        return odbc::BuildConnectionString(parts);
    }

    void Exec(const std::string& sql) { odbc::Statement(FConnection).ExecDirect(sql); }
    bool TryExec(const std::string& sql) { return TryExecOn(FConnection, sql); }

    // Every type the server's help and catalog name, in each form it takes.
    const std::vector<std::string>& Types()
    {
        if (FTypes.empty()) {
            const std::set<std::string> names = MariaDbServerTypeNames(FConnection);
            const std::vector<std::string> forms{"", "(5)", "(12,3)", " UNSIGNED", "(7) UNSIGNED ZEROFILL",
                                                 "(20) CHARACTER SET latin1 COLLATE latin1_german1_ci",
                                                 "(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci",
                                                 "(20) CHARACTER SET utf8mb3 COLLATE utf8mb3_bin", " CHARACTER SET ucs2",
                                                 "(20) CHARACTER SET binary", "('a','b''c','é','\\\\')"};
            for (const std::string& name : names)
                for (const std::string& form : forms)
                    if (TryExec("CREATE TEMPORARY TABLE type_try (c " + name + form + ")")) {
                        Exec("DROP TEMPORARY TABLE type_try");
                        FTypes.push_back(name + form);
                    }
        }
        return FTypes;
    }

    // The seed's tables (their names); the same seed makes the same tables with the same rows.
    std::vector<std::string> Make(unsigned seed, int count)
    {
        for (const std::string& name : {Database, Other})
            Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(name));
        Exec("CREATE DATABASE " + QuoteMySqlName(Database) + " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin");
        Exec("CREATE DATABASE " + QuoteMySqlName(Other) + " CHARACTER SET latin1");
        Exec("CREATE TABLE " + QuoteMySqlName(Other) + ".parent (a INT, b VARCHAR(12), PRIMARY KEY (a), UNIQUE KEY ub (b, a))");
        Exec("USE " + QuoteMySqlName(Database));
        const std::vector<std::string>& types = Types();
        std::mt19937 random(seed);
        const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        const std::vector<std::string> pieces{"a", "B", "x_", "`", "'", "\"", "\\", " ", "ä", "ß", "漢", "Ö", "-", ",", "é"};
        const auto oddName = [&](const std::string& stem) {
            std::string name;
            for (std::size_t i = 0, n = pick(4); i < n; ++i)
                name += pieces[pick(pieces.size())];
            // One opening with a double quote is refused as a destination's name, by the copy's
            // own rule: the model above reads such names, the copy gets another letter first.
            return (name.starts_with('"') ? "n" : "") + name + stem;
        };
        const std::vector<std::string> keyCharsets{"CHARACTER SET utf8mb4 COLLATE utf8mb4_bin",
                                                   "CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci",
                                                   "CHARACTER SET latin1", "CHARACTER SET utf8mb3"};
        const std::vector<std::string> notes{"", " COMMENT 'it''s \\\\ é'", " COMMENT '漢 \"q\" `b`'",
                                             " COMMENT 'z\\Z n\\0 t\\t " + std::string(700, 'w') + "'"};
        std::vector<std::string> tables;
        struct TKeyed {
            std::string Table, Key;
        };
        std::vector<TKeyed> keyed; // tables with a one-column INT primary key, for foreign keys
        for (int t = 0; t < count; ++t) {
            // Every fourth table a name differing from the one before only in case.
            std::string name = t % 4 == 3 ? tables.back() : oddName("T" + std::to_string(t));
            if (t % 4 == 3)
                for (char& c : name)
                    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            const std::string k1 = oddName("k1"), k2 = oddName("k2");
            std::vector<std::string> columns{QuoteMySqlName(k1) + " INT NOT NULL" + notes[pick(notes.size())],
                                             QuoteMySqlName(k2) + " VARCHAR(12) " + keyCharsets[pick(keyCharsets.size())] +
                                                 " NOT NULL DEFAULT 'd''q\\\\\\Z'"};
            std::vector<std::string> names{k1, k2};
            const bool numbered = pick(3) == 0;
            if (numbered) {
                columns.push_back("`id` BIGINT UNSIGNED AUTO_INCREMENT" + std::string(pick(2) ? " INVISIBLE" : ""));
                names.push_back("id");
            }
            for (std::size_t c = 0, n = 2 + pick(6); c < n; ++c) {
                const std::string column = oddName("c" + std::to_string(c));
                std::string type = types[pick(types.size())];
                const std::size_t extra = pick(6);
                if (extra == 0)
                    type += " NULL INVISIBLE";
                else if (extra == 1)
                    type += notes[1 + pick(3)];
                columns.push_back(QuoteMySqlName(column) + " " + type);
                names.push_back(column);
            }
            if (pick(2))
                columns.push_back("`g v` INT AS (" + QuoteMySqlName(k1) + " * 2) VIRTUAL");
            if (pick(2))
                columns.push_back("`g p` VARCHAR(30) AS (CONCAT(" + QuoteMySqlName(k2) + ", '-')) PERSISTENT");
            std::vector<std::string> keys;
            std::string primary;
            switch (pick(4)) {
            case 0: primary = QuoteMySqlName(k1); break;
            case 1: primary = QuoteMySqlName(k2) + ", " + QuoteMySqlName(k1); break;
            case 2: primary = numbered ? "`id`" : ""; break;
            default: break;
            }
            if (!primary.empty())
                keys.push_back("PRIMARY KEY (" + primary + ")");
            if (numbered && primary != "`id`")
                keys.push_back("UNIQUE KEY `u id` (`id`)");
            if (pick(2))
                keys.push_back("UNIQUE KEY " + QuoteMySqlName(oddName("u")) + " (" + QuoteMySqlName(k2) + ", " +
                               QuoteMySqlName(k1) + " DESC)");
            const std::size_t first = numbered ? 3 : 2; // the random columns
            const std::string some = names[first + pick(names.size() - first)];
            if (pick(2))
                keys.push_back("KEY " + QuoteMySqlName(oddName("p")) + " (" + QuoteMySqlName(some) + "(4), " +
                               QuoteMySqlName(k1) + ")");
            if (pick(3) == 0)
                keys.push_back("FULLTEXT KEY " + QuoteMySqlName(oddName("f")) + " (" + QuoteMySqlName(some) + ")");
            if (pick(3) == 0)
                keys.push_back("KEY `plain` (" + QuoteMySqlName(some) + ")");
            if (!keyed.empty() && pick(2)) {
                const TKeyed& parent = keyed[pick(keyed.size())];
                keys.push_back("CONSTRAINT " + QuoteMySqlName(oddName("fk")) + " FOREIGN KEY (" + QuoteMySqlName(k1) +
                               ") REFERENCES " + QuoteMySqlName(parent.Table) + " (" + QuoteMySqlName(parent.Key) +
                               ") ON DELETE " + (pick(2) ? "CASCADE" : "SET NULL"));
            }
            if (pick(3) == 0)
                keys.push_back("CONSTRAINT `fk other` FOREIGN KEY (" + QuoteMySqlName(k1) + ") REFERENCES " +
                               QuoteMySqlName(Other) + ".parent (a) ON UPDATE CASCADE");
            const bool twin = t % 4 >= 2; // of a name another table has in another case
            if (primary == QuoteMySqlName(k1) && !twin && pick(3) == 0)
                keys.push_back("CONSTRAINT `fk self` FOREIGN KEY (" + QuoteMySqlName(k1) + ") REFERENCES " +
                               QuoteMySqlName(name) + " (" + QuoteMySqlName(k1) + ")");
            const auto create = [&](const std::vector<std::string>& parts) {
                std::string sql;
                for (const std::string& part : parts)
                    sql += (sql.empty() ? "" : ", ") + part;
                // InnoDB where foreign keys are (or may come); else mostly Aria, made far quicker.
                const bool keys = sql.find("FOREIGN KEY") != std::string::npos || primary == QuoteMySqlName(k1);
                return TryExec("CREATE TABLE " + QuoteMySqlName(name) + " (" + sql + ") ENGINE=" +
                               (keys || pick(4) == 0 ? "InnoDB" : pick(2) ? "Aria" : "MyISAM"));
            };
            std::vector<std::string> all = columns;
            all.insert(all.end(), keys.begin(), keys.end());
            if (!create(all)) {
                // Refused as a whole: its columns and keys one at a time, each the server takes.
                std::vector<std::string> base{columns[0], columns[1]};
                if (numbered)
                    base.push_back(columns[2] + ", UNIQUE KEY `u id` (`id`)");
                if (!create(base))
                    ADD_FAILURE() << "table " << name;
                for (std::size_t c = base.size(); c < columns.size(); ++c)
                    TryExec("ALTER TABLE " + QuoteMySqlName(name) + " ADD COLUMN " + columns[c]);
                // Foreign keys only as the table is made (one added later waits on its parent's lock).
                for (const std::string& key : keys)
                    if (key.find("`u id`") == std::string::npos && key.find("FOREIGN KEY") == std::string::npos)
                        TryExec("ALTER TABLE " + QuoteMySqlName(name) + " ADD " + key);
            }
            tables.push_back(name);
            if (primary == QuoteMySqlName(k1) && !twin)
                keyed.push_back({name, k1});
            // Rows: each column given one text the server makes its value of (non-strict).
            const std::vector<std::string> values{"'1'", "'0'", "'é''s \\\\ x'", "'2021-03-04 05:06:07.5'", "NULL", "'-7.25'"};
            for (int r = 0, rows = static_cast<int>(pick(4)); r < rows; ++r) {
                std::string list, given;
                for (std::size_t c = 0; c < names.size(); ++c) {
                    if (names[c] == "id")
                        continue;
                    list += (list.empty() ? "" : ", ") + QuoteMySqlName(names[c]);
                    given += (given.empty() ? "" : ", ") +
                             (c == 0 ? std::to_string(r + 1) : c == 1 ? "'k" + std::to_string(r) + "'" : values[pick(values.size())]);
                }
                TryExec("INSERT IGNORE INTO " + QuoteMySqlName(name) + " (" + list + ") VALUES (" + given + ")");
            }
        }
        return tables;
    }

    std::string Database, Other;

private:
    std::string FAdmin;
    odbc::Connection FConnection;
    std::vector<std::string> FTypes;
};

// Each table, view or relation the source lists, its columns, indexes and foreign keys as read
// in the order given (told ahead where asked).
std::string DescribeModel(TODBCDatabase& source, const std::vector<std::string>& tables, bool told)
{
    std::vector<TCoreTable*> items;
    for (const std::string& name : tables) {
        items.push_back(nullptr);
        for (TCoreTable* table : source.Tables()) // by the exact name: some differ only in case
            if (table->Name == name)
                items.back() = table;
    }
    if (told) {
        std::vector<const TCoreNamedItem*> read;
        for (TCoreTable* item : items)
            if (item)
                read.push_back(item);
        source.WillReadTables(read);
    }
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += "table " + tables[i] + "\n";
        if (!items[i]) {
            text += "not listed\n";
            continue;
        }
        items[i]->Fields().Refresh();
        items[i]->Indexes().Refresh();
        items[i]->ForeignKeys().Refresh();
        text += DescribeFields(items[i]->Fields()) + DescribeIndexes(items[i]->Indexes()) +
                DescribeForeignKeys(items[i]->ForeignKeys());
    }
    if (told)
        source.WillReadTables({});
    return text;
}

// Generated MariaDB tables of every type the server names in several forms, character sets and
// collations, generated, invisible and auto-numbered columns, keys of several columns, unique,
// prefix, descending and full-text indexes, foreign keys into the database, into itself and into
// another database, names with backticks, quotes, backslashes, blanks and letters beyond ASCII and
// names differing only in case: the model a source asking the catalogs a batch of tables at a time
// reads equals the one read table by table; and a copy of them, of which a seeded choice is
// altered or dropped by another connection after planning, writes the same script and events with
// the batches as without.
TEST(GeneratedSourceBatches, MariaDbCatalogsAskedTogetherPlanAndCopyAsEachTableAskedAlone)
{
    UseOdbcTestEnvironment();
    TMariaDbGenerated gen;
    EXPECT_GE(gen.Types().size(), 100u) << "types in their forms the server takes";
    const std::vector<std::string> changes{
        "ALTER TABLE {} ADD COLUMN `late` INT DEFAULT 5",
        "ALTER TABLE {} DROP COLUMN {c}",
        "ALTER TABLE {} MODIFY {k2} VARCHAR(3) CHARACTER SET latin1 NOT NULL",
        "ALTER TABLE {} RENAME COLUMN {c} TO `renamed ä`",
        "ALTER TABLE {} ADD INDEX `late index` ({k2})",
        "DROP TABLE {}",
        "TRUNCATE TABLE {}",
    };
    for (const unsigned seed : {11u, 29u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        constexpr int kTables = 20;
        std::vector<std::string> tables = gen.Make(seed, kTables);
        ASSERT_EQ(tables.size(), static_cast<std::size_t>(kTables));
        // The model, told ahead and not.
        std::string models[2];
        for (const bool together : {true, false}) {
            TODBCDatabase source;
            source.ConnectionString = gen.LoginString(gen.Database);
            ASSERT_TRUE(source.Connect());
            source.MariaDbTableCatalogTogether = together;
            source.Tables().Refresh();
            models[together] = DescribeModel(source, tables, true);
            if (together) {
                EXPECT_GE(source.MariaDbTableCatalogs().BatchAnswers(), tables.size() - 1);
            }
        }
        EXPECT_EQ(models[1], models[0]);
        EXPECT_GE(std::count(models[0].begin(), models[0].end(), '\n'), 150);
        EXPECT_NE(models[0].find("foreign key"), std::string::npos);

        // The copy, with the same seeded changes after planning: once the first table is copied.
        TCopyRun runs[2];
        for (const bool together : {true, false}) {
            SCOPED_TRACE(together ? "together" : "alone");
            if (!together) { // made again as before the first copy changed them
                ASSERT_EQ(gen.Make(seed, kTables), tables);
            }
            std::mt19937 random(seed * 7 + 1);
            std::vector<std::string> planned;
            TODBCDatabase source;
            source.ConnectionString = gen.LoginString(gen.Database);
            ASSERT_TRUE(source.Connect());
            source.MariaDbTableCatalogTogether = together;
            source.Tables().Refresh();
            // Each change's statement; its columns are named as planned, when it is made.
            std::vector<std::string> changed;
            for (std::size_t t = 0; t < tables.size(); ++t) {
                // Tables whose names differ only in case are left to the model above and to
                // MariaDbTablesDifferingOnlyInCaseCopyEachItsOwnColumnsAndRows: the copy takes
                // tables of one dependency pass in the catalog's list order, not fixed for them.
                if (t % 4 < 2)
                    planned.push_back(tables[t]);
                const bool change = random() % 3 == 0;
                const std::string& sql = changes[random() % changes.size()];
                changed.push_back(change ? sql : std::string());
            }
            bool changedYet = false;
            runs[together] = CopyToScript(source, planned, "gen-maria-" + std::to_string(seed) + (together ? "-on" : "-off"),
                                          [&](int code, std::int64_t) {
                                              if (code != ipcTableDone || changedYet)
                                                  return;
                                              changedYet = true;
                                              for (std::size_t t = 0; t < tables.size(); ++t) {
                                                  if (changed[t].empty())
                                                      continue;
                                                  std::string sql = changed[t];
                                                  const TCoreTable* item = nullptr;
                                                  for (const TCoreTable* table : source.Tables())
                                                      item = table->Name == tables[t] ? table : item;
                                                  if (!item || item->Fields().Count() < 3) {
                                                      changed[t] += " (not made)";
                                                      continue;
                                                  }
                                                  const auto put = [&](const std::string& mark, const std::string& what) {
                                                      if (const auto at = sql.find(mark); at != std::string::npos)
                                                          sql.replace(at, mark.size(), what);
                                                  };
                                                  put("{}", QuoteMySqlName(tables[t]));
                                                  put("{k2}", QuoteMySqlName(item->Fields().GetItem(1)->Name));
                                                  put("{c}", QuoteMySqlName(item->Fields().GetItem(item->Fields().Count() - 1)->Name));
                                                  if (!gen.TryExec(sql))
                                                      changed[t] += " (refused)";
                                              }
                                          });
            EXPECT_TRUE(changedYet);
            if (together) {
                EXPECT_GE(source.MariaDbTableCatalogs().BatchAnswers(), planned.size() - 1);
            } else {
                EXPECT_EQ(source.MariaDbTableCatalogs().BatchesAsked(), 0u);
            }
            for (const std::string& change : changed)
                runs[together].Events.emplace_back(-3, change);
        }
        ExpectSameRun(runs[1], runs[0]);
        EXPECT_GT(runs[0].Succeeded, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// PostgreSQL

std::string PostgreSqlLogin()
{
    return odbc::BuildConnectionString({{"DSN", kPostgreSqlDsn}, {"UID", kTestLogin}, {"PWD", kTestPassword}});
}

void ConnectPostgreSql(TODBCDatabase& source)
{
    source.SetName(kPostgreSqlDsn);
    source.Login = kTestLogin;
    source.Password = kTestPassword;
    ASSERT_TRUE(source.Connect());
    source.Tables().Refresh();
}

// Replaces each "{}" of a statement by the table's name.
std::string ForTable(std::string sql, const std::string& table)
{
    for (auto at = sql.find("{}"); at != std::string::npos; at = sql.find("{}", at + table.size()))
        sql.replace(at, 2, table);
    return sql;
}

// Tables whose names differ only in case (beyond ASCII too, and where "_" or "%" would match as a
// pattern), each of columns and rows of its own, copied to a script with the batches on and off,
// in either order: each destination table is made of its own table's columns and filled with its
// rows, and none fails.
TEST(GeneratedSourceBatches, MariaDbTablesDifferingOnlyInCaseCopyEachItsOwnColumnsAndRows)
{
    UseOdbcTestEnvironment();
    TMariaDbGenerated gen;
    gen.Exec("CREATE DATABASE " + QuoteMySqlName(gen.Database) + " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin");
    struct TTwin {
        const char* Name;
        const char* Column;
        int Rows;
    };
    const TTwin twins[] = {{"'ßt10", "lower_ß", 3}, {"'ßT10", "UPPER_ß", 5}, {"'st10", "plain_s", 2},
                           {"Éa_%", "acute_up", 4}, {"éa_%", "acute_low", 6}, {"éaX%", "acute_x", 1}};
    for (const TTwin& twin : twins) {
        const std::string table = QuoteMySqlName(gen.Database) + "." + QuoteMySqlName(twin.Name);
        gen.Exec("CREATE TABLE " + table + " (id INT PRIMARY KEY, " + QuoteMySqlName(twin.Column) + " INT)");
        for (int r = 1; r <= twin.Rows; ++r)
            gen.Exec("INSERT INTO " + table + " VALUES (" + std::to_string(r) + ", " + std::to_string(r * 11) + ")");
    }
    for (const bool together : {true, false})
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(together ? "together" : "alone") + (reversed ? ", reversed" : ""));
            std::vector<std::string> names;
            for (const TTwin& twin : twins)
                names.emplace_back(twin.Name);
            if (reversed)
                std::reverse(names.begin(), names.end());
            TODBCDatabase source;
            source.ConnectionString = gen.LoginString(gen.Database);
            ASSERT_TRUE(source.Connect());
            source.MariaDbTableCatalogTogether = together;
            source.Tables().Refresh();
            const TCopyRun run = CopyToScript(source, names, std::string("twins-") + (together ? "on" : "off") +
                                                                 (reversed ? "-reversed" : ""));
            EXPECT_EQ(run.Succeeded, static_cast<int>(names.size()));
            const std::string script = Utf16ToUtf8(
                std::u16string(reinterpret_cast<const char16_t*>(run.Script.data()), run.Script.size() / 2));
            for (std::size_t t = 0; t < names.size(); ++t) {
                const TTwin& twin = *std::find_if(std::begin(twins), std::end(twins),
                                                  [&](const TTwin& w) { return names[t] == w.Name; });
                SCOPED_TRACE(twin.Name);
                // The destination table's INSERT statements.
                const std::string insert = "INSERT INTO [dbo].[t" + std::to_string(t) + "]";
                std::string part;
                for (std::size_t at = script.find(insert); at != std::string::npos; at = script.find(insert, at + 1))
                    part += script.substr(at, script.find('\n', script.find('\n', at) + 1) - at) + "\n";
                EXPECT_NE(part.find(insert + "([id], [" + twin.Column + "])"), std::string::npos) << script;
                for (const TTwin& other : twins)
                    if (&other != &twin) {
                        EXPECT_EQ(part.find("[" + std::string(other.Column) + "]"), std::string::npos) << part;
                    }
                EXPECT_NE(part.find("," + std::to_string(twin.Rows * 11) + ")"), std::string::npos) << part;
                EXPECT_EQ(part.find("," + std::to_string((twin.Rows + 1) * 11) + ")"), std::string::npos) << part;
            }
        }
}

// Generated small PostgreSQL tables (each read whole, in one statement) of columns whose length,
// scale or precision a change may alter alone: varchar(n), char(n), numeric(p,s), timestamp(p),
// timestamptz(p), time(p), timetz(p), interval(p), bit(n), varbit(n), beside texts, integers and
// floats; half of them of only the types a whole read packs (and checks by their type, not by its
// length). Once the first table is copied (its rows opened the copy's batch of result columns),
// another connection changes a seeded choice of the others' lengths, scales or precisions alone
// and writes values only the new one holds: the script and events equal a run asking each
// table's result columns as it opens it.
TEST(GeneratedSourceBatches, PostgreSqlLengthScaleOrPrecisionChangedAfterTheBatchCopiesAsAskedAtOpen)
{
    UseOdbcTestEnvironment();
    const std::string login = PostgreSqlLogin();
    constexpr int kTables = 30;
    std::vector<std::string> tables, drops;
    for (int t = 0; t < kTables; ++t) {
        tables.push_back("r15len_" + std::to_string(t));
        drops.push_back("DROP TABLE IF EXISTS " + tables.back());
    }
    ExecuteOnServer(login, drops);
    const TDropAtEnd dropAtEnd(login, drops);
    struct TChange {
        bool PackedOnly; // a change of a column the packed tables have
        const char* Sql;
    };
    const std::vector<TChange> changes{
        {true, "ALTER TABLE {} ALTER COLUMN v TYPE varchar(60); UPDATE {} SET v = repeat('é''\\', 20) WHERE id % 2 = 1"},
        {true, "ALTER TABLE {} ALTER COLUMN v TYPE varchar(2) USING left(v, 2)"},
        {true, "ALTER TABLE {} ALTER COLUMN c TYPE char(12); UPDATE {} SET c = 'wide chars ' WHERE id = 1"},
        {true, "ALTER TABLE {} ALTER COLUMN c TYPE char(1) USING left(c, 1)"},
        {true, "ALTER TABLE {} ALTER COLUMN ts TYPE timestamp(0)"},
        {true, "ALTER TABLE {} ALTER COLUMN ts TYPE timestamp(2)"},
        {true, "ALTER TABLE {} ALTER COLUMN tz TYPE timestamptz(6); UPDATE {} SET tz = tz + interval '0.654321 second'"},
        {true, "ALTER TABLE {} ALTER COLUMN tz TYPE timestamptz(0)"},
        {false, "ALTER TABLE {} ALTER COLUMN n TYPE numeric(14,4)"},
        {false, "ALTER TABLE {} ALTER COLUMN n TYPE numeric(6,0)"},
        {false, "ALTER TABLE {} ALTER COLUMN n TYPE numeric(20,7); UPDATE {} SET n = n + 0.0000001"},
        {false, "ALTER TABLE {} ALTER COLUMN tm TYPE time(0)"},
        {false, "ALTER TABLE {} ALTER COLUMN tm TYPE time(6); UPDATE {} SET tm = tm + interval '0.000001 second'"},
        {false, "ALTER TABLE {} ALTER COLUMN ttz TYPE timetz(5)"},
        {false, "ALTER TABLE {} ALTER COLUMN iv TYPE interval(0)"},
        {false, "ALTER TABLE {} ALTER COLUMN b TYPE bit(9) USING b::bit(9)"},
        {false, "ALTER TABLE {} ALTER COLUMN b TYPE bit(2) USING b::bit(2)"},
        {false, "ALTER TABLE {} ALTER COLUMN vb TYPE varbit(3) USING substring(vb from 1 for 3)"},
        {false, "ALTER TABLE {} ALTER COLUMN vb TYPE varbit(40); UPDATE {} SET vb = B'1010101010101010101010101010'"},
    };
    for (const unsigned seed : {3u, 41u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TCopyRun runs[2];
        std::string madeChanges[2];
        for (const bool together : {true, false}) {
            SCOPED_TRACE(together ? "together" : "each at its open");
            std::mt19937 random(seed);
            std::vector<std::string> make;
            std::vector<std::string> changed(tables.size());
            for (std::size_t t = 0; t < tables.size(); ++t) {
                const bool packedOnly = t % 2 == 1;
                make.push_back("DROP TABLE IF EXISTS " + tables[t]);
                make.push_back("CREATE TABLE " + tables[t] + " (id int, v varchar(8), c char(4), ts timestamp(6), "
                               "tz timestamptz(3), t text, f float8" +
                               (packedOnly ? std::string()
                                           : ", n numeric(10,2), tm time(4), ttz timetz(2), iv interval(3), b bit(5), "
                                             "vb varbit(9)") + ")");
                const int rows = static_cast<int>(random() % 6);
                if (rows > 0)
                    make.push_back(
                        "INSERT INTO " + tables[t] + " SELECT x, left('Zoë''s \\ ' || x, x + 2), left('xy' || x, x % 5), "
                        "timestamp '2020-02-29 10:11:12.123456' + x * interval '1 day 1.5 second', "
                        "timestamptz '2021-12-31 23:59:59.987+02' - x * interval '1 hour', "
                        "CASE WHEN x % 3 = 0 THEN NULL ELSE 'line' || chr(10) || x END, x * 0.1" +
                        (packedOnly ? std::string()
                                    : ", x * 12.25 - 30, time '10:11:12.1234' + x * interval '1 minute', "
                                      "timetz '01:02:03.45+05:30', x * interval '1 day 0.125 second', "
                                      "(x % 32)::bit(5), B'101010101'") +
                        " FROM generate_series(1, " + std::to_string(rows) + ") AS x");
                // The first table is copied before the others change.
                if (t == 0 || random() % 3 == 0)
                    continue;
                std::vector<const TChange*> fitting;
                for (const TChange& change : changes)
                    if (change.PackedOnly || !packedOnly)
                        fitting.push_back(&change);
                changed[t] = ForTable(fitting[random() % fitting.size()]->Sql, tables[t]);
            }
            ExecuteOnServer(login, make);
            TODBCDatabase source;
            ConnectPostgreSql(source);
            source.PostgreSqlResultColumnsTogether = together;
            std::vector<std::string> qualified;
            for (const std::string& table : tables)
                qualified.push_back("public." + table);
            bool changedYet = false;
            std::size_t fromBatchesThen = 0;
            runs[together] = CopyToScript(source, qualified, "gen-pg-len-" + std::to_string(seed) + (together ? "-on" : "-off"),
                                          [&](int code, std::int64_t) {
                                              if (code != ipcTableDone || changedYet)
                                                  return;
                                              changedYet = true;
                                              fromBatchesThen = source.PostgreSqlCatalog().ResultColumnsFromBatches();
                                              // A lock left held fails the change, never hangs the copy.
                                              std::vector<std::string> statements{"SET lock_timeout = 20000"};
                                              for (const std::string& change : changed)
                                                  if (!change.empty())
                                                      statements.push_back(change);
                                              ExecuteOnServer(login, statements);
                                          });
            EXPECT_TRUE(changedYet);
            if (together) {
                // The first table's open asked the batch; the others changed after it took theirs from it.
                EXPECT_EQ(fromBatchesThen, 1u);
                EXPECT_GT(source.PostgreSqlCatalog().ResultColumnsFromBatches(), kTables / 3);
            } else {
                EXPECT_EQ(source.PostgreSqlCatalog().ResultColumnsFromBatches(), 0u);
            }
            for (const std::string& change : changed)
                madeChanges[together] += change + "\n";
        }
        ASSERT_EQ(madeChanges[1], madeChanges[0]);
        ExpectSameRun(runs[1], runs[0]);
        EXPECT_GE(runs[0].Succeeded, kTables - 2);
    }
}

// A PostgreSQL copy of generated large tables (read in block ranges on several connections, which
// go back to the source's pool and serve the next ranged read) and small ones, with rows
// committed, a column dropped and a table dropped by another connection between the tables (a
// ranged read then fails inside its snapshot's transaction, part-way through its plan): every
// kept connection is out of its transaction between the tables, and the script and events are
// those of a run reading each table in one piece on the source's own connection.
TEST(KeptRangedConnections, GeneratedProjectsCopyAsReadInOnePieceAndLeaveNoTransactionOpen)
{
    UseOdbcTestEnvironment();
    const std::string login = PostgreSqlLogin();
    constexpr int kTables = 8;
    std::vector<std::string> tables, drops;
    for (int t = 0; t < kTables; ++t) {
        tables.push_back("r15kept_" + std::to_string(t));
        drops.push_back("DROP TABLE IF EXISTS " + tables.back());
    }
    ExecuteOnServer(login, drops);
    const TDropAtEnd dropAtEnd(login, drops);
    odbc::Connection watcher;
    watcher.Connect(login);
    // Connections (but the watcher's) whose last statement named one of the tables and which are
    // still inside a transaction, the one just copied (reading) left out: each its state and
    // last statement.
    const auto inTransaction = [&](const std::string& except) {
        odbc::Statement st(watcher);
        st.ExecDirect("SELECT pid || ' ' || backend_start || ' xact ' || xact_start || ' ' || state || ': ' || query FROM pg_stat_activity WHERE pid <> pg_backend_pid() "
                      "AND datname = current_database() AND state LIKE 'idle in transaction%' AND query LIKE '%r15kept\\_%'" +
                      (except.empty() ? std::string() : " AND query NOT LIKE '%" + except + "%'"));
        std::string found;
        while (st.Fetch())
            found += st.Text(1).value_or("") + "\n";
        return found;
    };
    for (const unsigned seed : {7u, 19u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::vector<std::string> make, between;
        std::vector<int> sizes;
        for (std::size_t t = 0; t < tables.size(); ++t) {
            const int rows = random() % 3 == 0 ? 3 : 2000 + static_cast<int>(random() % 4000);
            sizes.push_back(rows);
            const std::string n = std::to_string(rows);
            make.push_back("DROP TABLE IF EXISTS " + tables[t]);
            make.push_back("CREATE TABLE " + tables[t] + " (id int PRIMARY KEY, t text, f float8, n numeric(12,3), "
                           "ts timestamptz, d date, b bytea, bo bool, r real)");
            make.push_back("INSERT INTO " + tables[t] + " SELECT x, CASE WHEN x % 5 = 0 THEN NULL WHEN x % 7 = 0 THEN "
                           "'Zo\u00eb''s \\ ' || x ELSE 'it''s, ' || chr(10) || x END, x * 0.1, x * 1.0005, "
                           "timestamptz '2020-02-29 23:59:59.999+03' + x * interval '1 hour 0.001 second', "
                           "date '1999-12-31' + x, CASE WHEN x % 3 = 0 THEN NULL ELSE convert_to('b' || x, 'UTF8') END, "
                           "x % 2 = 0, x / 3.0 FROM generate_series(1, " + n + ") AS x");
            make.push_back("VACUUM ANALYZE " + tables[t]);
            // After this table is copied: rows committed in a later one; now and then a column of a
            // later one dropped, or a later table dropped.
            if (t + 1 < tables.size()) {
                const std::string& later = tables[t + 1 + random() % (tables.size() - t - 1)];
                std::string sql = ForTable("DELETE FROM {} WHERE id % 11 = 0; UPDATE {} SET t = 'changed ' || id WHERE id % 4 = 1; "
                                           "INSERT INTO {} (id, t, f) SELECT x, 'late', x * 0.3 FROM generate_series(100001, 100050) AS x",
                                           later);
                const unsigned odd = random() % 6;
                if (odd == 0)
                    sql += "; ALTER TABLE " + later + " DROP COLUMN r";
                else if (odd == 1 && t + 2 < tables.size())
                    sql += "; DROP TABLE " + tables[t + 1];
                between.push_back(sql);
            } else {
                between.emplace_back();
            }
        }
        struct TCase {
            const char* Name;
            int Readers; // 0: every table in one piece
        };
        const TCase cases[] = {{"one piece", 0}, {"two readers", 2}, {"three readers", 3}};
        std::vector<TCopyRun> runs;
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            ExecuteOnServer(login, make);
            TODBCDatabase source;
            ConnectPostgreSql(source);
            source.RangeReaders = c.Readers;
            source.RangeMinBlocks = 4;
            source.RangeThirdReaderMinBlocks = 4;
            source.RangeBytes = 16000;
            std::vector<std::string> qualified;
            for (const std::string& table : tables)
                qualified.push_back("public." + table);
            std::size_t done = 0;
            std::string leftOpen;
            std::vector<std::string> refused; // changes the server refused (a table dropped before)
            std::map<std::string, std::set<std::size_t>> readersOf; // a ranged read's connections: the tables each read
            std::set<std::size_t> polled;
            runs.push_back(CopyToScript(source, qualified, std::string("gen-pg-kept-") + std::to_string(seed) + "-" +
                                                               std::to_string(c.Readers),
                                        [&](int code, std::int64_t) {
                                            // Once a table: its readers hold their snapshot until its read ends.
                                            if (code == ipcProcessed && c.Readers > 0 && done < tables.size() &&
                                                polled.insert(done).second) {
                                                odbc::Statement st(watcher);
                                                st.ExecDirect("SELECT pid FROM pg_stat_activity WHERE query LIKE '%" +
                                                              tables[done] + "\" WHERE ctid%'");
                                                while (st.Fetch())
                                                    readersOf[st.Text(1).value_or("")].insert(done);
                                                return;
                                            }
                                            if (code != ipcTableDone || done >= tables.size())
                                                return;
                                            leftOpen += inTransaction(tables[done]);
                                            // A lock left held fails the change, never hangs the copy.
                                            if (!between[done].empty()) {
                                                try {
                                                    ExecuteOnServer(login, {"SET lock_timeout = 20000", between[done]});
                                                } catch (const odbc::EOdbcError& error) {
                                                    refused.emplace_back(error.what());
                                                }
                                            }
                                            ++done;
                                        }));
            EXPECT_EQ(done, tables.size());
            EXPECT_EQ(leftOpen, "") << "connections left in a transaction between the tables";
            EXPECT_EQ(inTransaction(""), "") << "connections left in a transaction after the copy";
            source.Disconnect();
            EXPECT_EQ(inTransaction(""), "") << "connections left in a transaction after the source disconnected";
            runs.back().Events.emplace_back(-3, std::to_string(refused.size()));
            if (c.Readers > 0) {
                // Not equal by reading each table on connections of its own.
                EXPECT_TRUE(std::any_of(readersOf.begin(), readersOf.end(), [](const auto& of) { return of.second.size() > 1; }))
                    << readersOf.size() << " connections read ranges, each of one table";
            }
            if (runs.size() > 1)
                ExpectSameRun(runs.back(), runs.front());
        }
        EXPECT_GE(runs.front().Succeeded, 3);
    }
}

// A PostgreSQL connection the source's pool keeps, taken again, is out of the transaction its
// last user began by a statement (as a ranged read's readers begin theirs), whether that
// transaction read, failed or exported a snapshot: the next statement runs in a transaction of
// its own, at the server's default isolation, and sees rows committed meanwhile. Asked of the
// server: a statement's transaction began with it where now() equals statement_timestamp().
TEST(KeptRangedConnections, ConnectionTakenFromThePoolHoldsNoTransactionOfItsLastUser)
{
    UseOdbcTestEnvironment();
    const std::string login = PostgreSqlLogin();
    ExecuteOnServer(login, {"DROP TABLE IF EXISTS r15pool", "CREATE TABLE r15pool (id int)"});
    const TDropAtEnd dropAtEnd(login, {"DROP TABLE IF EXISTS r15pool"});
    struct TCase {
        const char* Name;
        const char* Attributes; // beside the data source's
        std::vector<std::string> Statements;
    };
    const TCase cases[] = {
        {"a ranged read's snapshot", "UseDeclareFetch=0;Protocol=7.4-1;",
         {"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", "SELECT count(*) FROM r15pool"}},
        {"the snapshot's holder", "UseDeclareFetch=0;Protocol=7.4-1;",
         {"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", "SELECT pg_export_snapshot()"}},
        {"a failed statement in it", "UseDeclareFetch=0;Protocol=7.4-1;",
         {"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", "SELECT count(*) FROM r15pool", "SELECT 1 / (count(*) - count(*)) FROM r15pool"}},
        {"a streaming read's", "", {"BEGIN ISOLATION LEVEL SERIALIZABLE", "SELECT count(*) FROM r15pool"}},
        {"a reader of the holder's snapshot", "UseDeclareFetch=0;Protocol=7.4-1;",
         {"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", "SET TRANSACTION SNAPSHOT '{snapshot}'",
          "SELECT count(*) FROM r15pool WHERE ctid >= '(0,0)'::tid AND ctid < '(1,0)'::tid"}},
    };
    // The snapshot a reader takes over: exported by a transaction of its own, open meanwhile.
    odbc::Connection holder;
    holder.Connect(login + ";UseDeclareFetch=0;Protocol=7.4-1;");
    odbc::Statement(holder).ExecDirect("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    std::string snapshot;
    {
        odbc::Statement st(holder);
        st.ExecDirect("SELECT pg_export_snapshot()");
        ASSERT_TRUE(st.Fetch());
        snapshot = st.Text(1).value_or("");
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOdbcConnectionPool pool(2);
        const std::string key = "k";
        {
            auto connection = std::make_unique<odbc::Connection>();
            connection->Connect(login + ";" + c.Attributes);
            for (std::string sql : c.Statements) {
                if (const auto at = sql.find("{snapshot}"); at != std::string::npos)
                    sql.replace(at, 10, snapshot);
                try {
                    odbc::Statement st(*connection);
                    st.ExecDirect(sql);
                    while (st.Fetch()) {
                    }
                } catch (const odbc::EOdbcError& error) {
                    EXPECT_NE(c.Name, std::string("a reader of the holder's snapshot")) << error.what();
                }
            }
            pool.Give(key, std::move(connection), TOdbcDriverFamily::PostgreSql);
        }
        ExecuteOnServer(login, {"INSERT INTO r15pool VALUES (1)"});
        auto kept = pool.Take(key);
        ASSERT_NE(kept, nullptr);
        odbc::Statement st(*kept);
        st.ExecDirect("SELECT (now() = statement_timestamp())::int, current_setting('transaction_isolation'), "
                      "(SELECT count(*) FROM r15pool) = (SELECT count(*) FROM r15pool WHERE id = 1)");
        ASSERT_TRUE(st.Fetch());
        EXPECT_EQ(st.Text(1).value_or(""), "1") << "a transaction begun before it was kept";
        EXPECT_EQ(st.Text(2).value_or(""), "read committed");
        ExecuteOnServer(login, {"DELETE FROM r15pool"});
    }
}

// A PostgreSQL table read in block ranges on several connections, its rows counted by a reader
// as the copy counts them or not, read to its end or closed part-way: once the read is gone, no
// connection of it is left inside its snapshot's transaction, and a second read of the source
// sees the rows committed meanwhile, as its count and its rows tell.
TEST(KeptRangedConnections, RangedReadGoneLeavesNoSnapshotOpenAndTheNextReadSeesCommittedRows)
{
    UseOdbcTestEnvironment();
    const std::string login = PostgreSqlLogin();
    const std::string table = "r15gone";
    ExecuteOnServer(login, {"DROP TABLE IF EXISTS " + table,
                            "CREATE TABLE " + table + " (id int PRIMARY KEY, t text)",
                            "INSERT INTO " + table + " SELECT x, 'it''s ' || x FROM generate_series(1, 6000) AS x",
                            "VACUUM ANALYZE " + table});
    const TDropAtEnd dropAtEnd(login, {"DROP TABLE IF EXISTS " + table});
    odbc::Connection watcher;
    watcher.Connect(login);
    const auto inTransaction = [&] {
        odbc::Statement st(watcher);
        st.ExecDirect("SELECT state || ': ' || query FROM pg_stat_activity WHERE pid <> pg_backend_pid() "
                      "AND datname = current_database() AND state LIKE 'idle in transaction%' AND query LIKE '%r15gone%'");
        std::string found;
        while (st.Fetch())
            found += st.Text(1).value_or("") + "\n";
        return found;
    };
    const auto server = [&](const std::string& sql) {
        odbc::Statement st(watcher);
        st.ExecDirect(sql);
        return st.Fetch() ? st.Text(1).value_or("") : std::string();
    };
    struct TCase {
        const char* Name;
        bool Counted; // its rows counted by a reader, as the copy asks
        int Rows;     // rows read before it is closed (-1: all)
    };
    const TCase cases[] = {{"read whole", false, -1}, {"counted, read whole", true, -1}, {"counted, closed part-way", true, 100}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TODBCDatabase source;
        ConnectPostgreSql(source);
        source.RangeReaders = 2;
        source.RangeMinBlocks = 4;
        source.RangeBytes = 16000;
        for (int read = 0; read < 3; ++read) {
            SCOPED_TRACE("read " + std::to_string(read));
            const std::string expected = server("SELECT count(*) FROM " + table);
            std::string counted;
            int rows = 0;
            {
                auto query = source.CreateRowQuery("SELECT * FROM public." + table, "public." + table, {}, "",
                                                   qfForwardOnly | qfStreamRows);
                query->Open();
                ASSERT_EQ(query->ReadingThreads(), 2);
                TDataSetPtr count = c.Counted ? query->RowCountQuery() : nullptr;
                if (c.Counted) {
                    ASSERT_NE(count, nullptr);
                    count->Open();
                    counted = VariantToText(count->GetValue(0));
                }
                for (; !query->Eof() && (c.Rows < 0 || rows < c.Rows); query->Next())
                    ++rows;
                count.reset();
                query->Close();
            }
            EXPECT_EQ(inTransaction(), "") << "left in the read's transaction";
            if (c.Counted) {
                EXPECT_EQ(counted, expected);
            }
            if (c.Rows < 0) {
                EXPECT_EQ(std::to_string(rows), expected);
            }
            ExecuteOnServer(login, {"DELETE FROM " + table + " WHERE id % 13 = " + std::to_string(read),
                                    "INSERT INTO " + table + " SELECT x, 'late' FROM generate_series(" +
                                        std::to_string(10000 + read * 100) + ", " + std::to_string(10049 + read * 100) + ") AS x ON CONFLICT DO NOTHING"});
        }
    }
}

} // namespace
