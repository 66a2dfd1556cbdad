// Threads kept from table to table: work starts at once whatever the kept threads are doing,
// and a run that keeps its threads writes what a run whose tables start their own writes (the
// script byte for byte, the same events in the same order), through a table whose count fails,
// rows that fail mid-table and a stop mid-table; on a real SQLite source through its ODBC driver.
#include "ImportTestSupport.h"

#include "engine/WorkerThreads.h"

#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

using namespace orvex;
using namespace orvex::testing;

namespace {

TEST(WorkerThreads, WorkStartsAtOnceAndIdleThreadsAreTakenAgain)
{
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept threads" : "threads of their own");
        const TWorkerThreadsPtr threads = keep ? MakeWorkerThreads() : nullptr;
        // Threads counted as they first run a piece (an ended thread's id may be given again).
        static std::atomic<int> threadsSeen;
        threadsSeen = 0;
        const auto countThread = [] {
            thread_local bool counted = false;
            if (!counted) {
                counted = true;
                ++threadsSeen;
            }
        };
        for (int round = 0; round < 20; ++round) {
            // Each piece waits for the one started after it (the last for none): a piece that
            // waited for a thread to be free would never end.
            constexpr int kPieces = 4;
            std::mutex lock;
            std::condition_variable changed;
            int started = 0;
            std::vector<TWorkerThread> pieces;
            for (int i = 0; i < kPieces; ++i)
                pieces.emplace_back(threads, [&] {
                    std::unique_lock<std::mutex> held(lock);
                    countThread();
                    ++started;
                    changed.notify_all();
                    changed.wait(held, [&] { return started == kPieces; });
                });
            for (TWorkerThread& piece : pieces) {
                ASSERT_TRUE(piece.joinable());
                piece.join();
                EXPECT_FALSE(piece.joinable());
            }
            EXPECT_EQ(started, kPieces); // seen once joined
        }
        // Kept: the same four threads every round; else a new thread for each piece.
        EXPECT_EQ(threadsSeen.load(), keep ? 4 : 4 * 20);
    }
}

// Six tables: one whose count fails (its filter names a column it lacks), one with rows that
// fail (texts in an integer column the script types as int), larger ones read in blocks.
const char* const kTablesSql =
    "CREATE TABLE T1 (A INTEGER PRIMARY KEY, B VARCHAR(20));\n"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)\n"
    "INSERT INTO T1 SELECT i, 'row ' || i FROM n;\n"
    "CREATE TABLE T2 (A INTEGER PRIMARY KEY, B VARCHAR(20));\nINSERT INTO T2 VALUES (1, 'x'), (2, 'y');\n"
    "CREATE TABLE T3 (A INTEGER PRIMARY KEY, N INTEGER);\n"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)\n"
    "INSERT INTO T3 SELECT i, CASE WHEN i % 500 = 7 THEN 'text ' || i ELSE i END FROM n;\n"
    "CREATE TABLE T4 (A INTEGER PRIMARY KEY, B TEXT);\n"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)\n"
    "INSERT INTO T4 SELECT i, printf('%.*c', i % 300, 'w') FROM n;\n"
    "CREATE TABLE T5 (A INTEGER PRIMARY KEY);\nINSERT INTO T5 VALUES (1);\n"
    "CREATE TABLE T6 (A INTEGER PRIMARY KEY, B VARCHAR(20));\n"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200)\n"
    "INSERT INTO T6 SELECT i, 'six ' || i FROM n;\n";

struct TRunOutput {
    int State = -1;
    int Succeeded = -1;
    std::string Script;
    std::vector<std::string> Events;
};

TEST(WorkerThreads, RunsKeepingTheirThreadsWriteWhatRunsStartingThemWrite)
{
    struct TCase {
        const char* Name;
        int Readers;       // range readers of the source (0: one piece)
        const char* StopAt; // the table stopped at its row 1,000, if any
    } cases[] = {
        {"to the end", 0, nullptr},
        {"to the end, read in ranges", 3, nullptr},
        {"stopped in the fourth table", 0, "T4"},
        {"stopped in the fourth table, read in ranges", 3, "T4"},
        {"stopped in the first table", 0, "T1"},
    };
    TSqliteSource source("worker-threads", kTablesSql);
    ASSERT_TRUE(source.Connect());
    // The summary's time is the only text that differs from run to run.
    const std::regex elapsed("Total time: [^\\n]*");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        source.UseRangeReaders(c.Readers, 8000);
        TRunOutput outputs[2];
        for (const bool keep : {false, true}) {
            const std::string scriptFile = source.Folder + (keep ? "/kept.sql" : "/own.sql");
            TMsProjectInfo project;
            project.ScriptMode = true;
            project.ScriptTarget().FileName = scriptFile;
            project.DataOptions().RecordsInBlock = 100;
            for (const char* name : {"T1", "T2", "T3", "T4", "T5", "T6"}) {
                const std::string table = name;
                TImportTable& added = AddTable(project, table, "dbo." + table,
                                               table == "T5"   ? std::vector<std::string>{"A"}
                                               : table == "T3" ? std::vector<std::string>{"A", "N"}
                                                               : std::vector<std::string>{"A", "B"});
                if (table == "T2")
                    added.SourceWhereFilter = "NoSuchColumn > 0";
            }
            TMsImportEngine engine;
            engine.KeepWorkerThreads = keep;
            engine.SetSourceDatabase(&source.Database);
            engine.SetProject(&project);
            TEngineRecorder events;
            events.Attach(engine, false);
            std::string table;
            auto record = engine.OnProgress;
            engine.OnProgress = [&](TBaseImportEngine& sender, int code, std::int64_t value, const std::string& text) {
                record(sender, code, value, text);
                if (code == ipcStep && text.rfind("Copying data from ", 0) == 0)
                    table = text.substr(18, 2);
                if (c.StopAt && table == c.StopAt && code == ipcProcessed && value == 1000)
                    sender.RequestAbort();
            };
            engine.Run();
            TRunOutput& out = outputs[keep ? 1 : 0];
            out.State = engine.ResultState();
            out.Succeeded = engine.TablesSucceeded();
            out.Script = ReadFileBytes(scriptFile);
            for (const std::string& event : events.Events)
                out.Events.push_back(std::regex_replace(event, elapsed, "Total time: ..."));
        }
        const TRunOutput& own = outputs[0];
        const TRunOutput& kept = outputs[1];
        // What the run must have done, counted here: the count's failure fails T2 alone, the
        // texts fail their four rows of T3 and the rest of it goes on.
        EXPECT_EQ(own.State, c.StopAt ? irsInterrupted : irsCompletedWithErrors);
        if (!c.StopAt) {
            EXPECT_EQ(own.Succeeded, 4);
            const std::string text = Utf16FileText(source.Folder + "/own.sql");
            std::size_t inserts = 0;
            for (auto at = text.find("INSERT INTO"); at != std::string::npos; at = text.find("INSERT INTO", at + 1))
                ++inserts;
            EXPECT_EQ(inserts, 3000u + 1996u + 5000u + 1u + 1200u);
        }
        EXPECT_EQ(kept.State, own.State);
        EXPECT_EQ(kept.Succeeded, own.Succeeded);
        EXPECT_TRUE(kept.Script == own.Script) << "scripts differ: " << kept.Script.size() << " and " << own.Script.size() << " bytes";
        std::size_t same = 0;
        while (same < kept.Events.size() && same < own.Events.size() && kept.Events[same] == own.Events[same])
            ++same;
        EXPECT_TRUE(kept.Events == own.Events)
            << "events differ at " << same << " of " << kept.Events.size() << " and " << own.Events.size() << ": "
            << (same < kept.Events.size() ? kept.Events[same] : "(none)") << " | "
            << (same < own.Events.size() ? own.Events[same] : "(none)");
    }
}

} // namespace
