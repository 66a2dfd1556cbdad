// A project of several large PostgreSQL tables read in ranges, with small tables between them, a
// table whose filter fails and rows that cannot be written: the ranged reads take the connections
// the ranged read before kept, and the run writes the script and tells the events of a run
// reading every table in one piece, on two readers and on three.
#include "automation/tests/AutomationTestSupport.h"
#include "engine/MsImportEngine.h"
#include "engine/ProjectInfo.h"
#include "engine/tests/ProjectTestSupport.h"
#include "metadata/mssql/tests/grammar/PinnedSql.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace orvex;
using namespace orvex::testing;

namespace {

using TEvents = std::vector<std::pair<int, std::string>>; // code (-1: a log line, -2: a question), value or text

TEST(KeptRangedReaders, ProjectOfLargeAndSmallTablesWritesTheOnePieceRunsScriptAndEvents)
{
    UseOdbcTestEnvironment();
    const std::string login = odbc::BuildConnectionString({{"DSN", kPostgreSqlDsn}, {"UID", kTestLogin}, {"PWD", kTestPassword}});
    const std::vector<std::string> tables{"kept_big_1", "kept_small_2", "kept_big_3", "kept_bad_4", "kept_big_5", "kept_small_6"};
    std::vector<std::string> drops;
    for (const std::string& table : tables)
        drops.push_back("DROP TABLE IF EXISTS " + table);
    ExecuteOnServer(login, drops);
    const TDropAtEnd dropAtEnd(login, drops);
    // Texts with quotes, letters beyond ASCII (every 997th row's cannot be written in the
    // project's ASCII: its row fails), NULLs; doubles and bytes; dead rows in the blocks.
    const auto fill = [](const std::string& table, int rows) {
        const std::string n = std::to_string(rows);
        return std::vector<std::string>{
            "CREATE TABLE " + table + " (id INT PRIMARY KEY, t VARCHAR(40), f FLOAT8, b BYTEA)",
            "INSERT INTO " + table + " SELECT x, CASE WHEN x % 5 = 0 THEN NULL WHEN x % 997 = 0 THEN 'Zo\u00eb ' || x "
            "ELSE 'it''s ' || x END, x * 0.25::float8, CASE WHEN x % 3 = 0 THEN NULL ELSE convert_to('b' || x, 'UTF8') END "
            "FROM generate_series(1, " + n + ") AS x",
            "DELETE FROM " + table + " WHERE id % 7 = 0", "VACUUM ANALYZE " + table};
    };
    for (const auto& [table, rows] : {std::pair{tables[0], 6000}, {tables[1], 3}, {tables[2], 5000}, {tables[3], 4},
                                      {tables[4], 7000}, {tables[5], 2}})
        ExecuteOnServer(login, fill(table, rows));

    struct TRun {
        TEvents Events;
        std::string Script;
        int State = -1;
        int Succeeded = 0;
    };
    const auto run = [&](int readers) {
        TRun result;
        TODBCDatabase source;
        source.SetName(kPostgreSqlDsn);
        source.Login = kTestLogin;
        source.Password = kTestPassword;
        EXPECT_TRUE(source.Connect());
        source.RangeReaders = readers;
        source.RangeMinBlocks = 1;
        source.RangeThirdReaderMinBlocks = 1;
        source.RangeBytes = 16000;
        {
            auto query = source.CreateRowQuery("SELECT * FROM public." + tables[0], "public." + tables[0], {}, "",
                                               qfForwardOnly | qfStreamRows);
            query->Open();
            EXPECT_EQ(query->ReadingThreads(), readers == 0 ? 1 : readers);
        }
        const auto folder = TestFolder("kept-ranged-readers-" + std::to_string(readers));
        TMsProjectInfo project;
        project.ScriptMode = true;
        project.ScriptTarget().FileName = (folder / "out.sql").string();
        project.DataOptions().RecordsInBlock = 100;
        project.DataOptions().SourceDBCharset = "ASCII";
        project.DataOptions().RaiseErrorOnInvalidChars = true;
        for (const std::string& table : tables) {
            TImportTable& item = AddTable(project, "public." + table, "dbo." + table, {"id", "t", "f", "b"});
            if (table == tables[3])
                item.SourceWhereFilter = "nosuch > 0";
        }
        TMsImportEngine engine;
        engine.SetSourceDatabase(&source);
        engine.SetProject(&project);
        engine.OnProgress = [&](TBaseImportEngine&, int code, std::int64_t value, const std::string& text) {
            result.Events.emplace_back(code, IsImportProgressText(code) ? text : std::to_string(value));
        };
        engine.OnLog = [&](TBaseImportEngine&, const std::string& text, bool, bool, bool) { result.Events.emplace_back(-1, text); };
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
    };
    // The closing line tells the run's time, which is not the same twice.
    const auto untimed = [](TEvents events) {
        for (auto& event : events)
            if (const auto at = event.second.find("Total time: "); at != std::string::npos)
                event.second.erase(at);
        return events;
    };
    const TRun serial = run(0);
    EXPECT_EQ(serial.State, irsCompletedWithErrors);
    EXPECT_EQ(serial.Succeeded, 2); // the small tables: the failing filter fails its table, the texts beyond ASCII their rows
    const TEvents serialEvents = untimed(serial.Events);
    for (const int readers : {2, 3}) {
        SCOPED_TRACE(::testing::Message() << readers << " readers");
        const TRun ranged = run(readers);
        EXPECT_EQ(ranged.State, serial.State);
        EXPECT_EQ(ranged.Succeeded, serial.Succeeded);
        const TEvents events = untimed(ranged.Events);
        EXPECT_EQ(events.size(), serialEvents.size());
        for (std::size_t i = 0; i < std::min(events.size(), serialEvents.size()); ++i)
            if (events[i] != serialEvents[i]) {
                ADD_FAILURE() << "event " << i << ": " << events[i].first << " " << events[i].second << ", in a serial run "
                              << serialEvents[i].first << " " << serialEvents[i].second;
                break;
            }
        EXPECT_TRUE(ranged.Script == serial.Script) << "the scripts differ";
    }
}

} // namespace
