// A caller that needs the rows' progress only at the multiples of a step (the console draws its
// dots there) gets from a run exactly what a caller of every row gets, less the processed values
// off its step: the same other events in the same order, the same script; on a real SQLite source
// through its ODBC driver, with a count that fails, rows that fail, blocks of several sizes, reads
// in one piece and in ranges, and a stop mid-table.
#include "ImportTestSupport.h"

#include <gmock/gmock.h>

#include <regex>

using namespace orvex;
using namespace orvex::testing;

namespace {

const char* const kStepTablesSql =
    "CREATE TABLE T1 (A INTEGER PRIMARY KEY, B VARCHAR(20));\n"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)\n"
    "INSERT INTO T1 SELECT i, 'row ' || i FROM n;\n"
    "CREATE TABLE T2 (A INTEGER PRIMARY KEY, B VARCHAR(20));\nINSERT INTO T2 VALUES (1, 'x'), (2, 'y');\n"
    "CREATE TABLE T3 (A INTEGER PRIMARY KEY, N INTEGER);\n"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)\n"
    "INSERT INTO T3 SELECT i, CASE WHEN i % 500 = 7 OR i = 1000 THEN 'text ' || i ELSE i END FROM n;\n"
    "CREATE TABLE T4 (A INTEGER PRIMARY KEY, B TEXT);\n"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)\n"
    "INSERT INTO T4 SELECT i, printf('%.*c', i % 300, 'w') FROM n;\n"
    "CREATE TABLE T5 (A INTEGER PRIMARY KEY);\nINSERT INTO T5 VALUES (1);\n";

struct TStepRunOutput {
    int State = -1;
    std::string Script;
    std::vector<std::string> Events;
};

TEST(ProgressStep, ACallersStepLeavesOutOnlyTheProcessedValuesOffIt)
{
    // The step a caller takes from a table's count (0: every row), as the console's twentieth.
    using TStepRule = std::int64_t (*)(std::int64_t count);
    const TStepRule twentieth = [](std::int64_t count) { return count / 20; };
    const TStepRule seventh = [](std::int64_t count) { return count / 7; };
    const TStepRule fixed64 = [](std::int64_t) -> std::int64_t { return 64; };
    const TStepRule beyond = [](std::int64_t count) { return count + 1; };
    const TStepRule everyRow = [](std::int64_t) -> std::int64_t { return 1; };
    struct TCase {
        const char* Name;
        TStepRule Step;
        int Readers;        // range readers of the source (0: one piece)
        int RecordsInBlock;
        bool Stop;          // stopped in T4 at its row 1,500 (a multiple of every step it is run with)
        bool BeforeRun = false; // the step set once, before the run, not at each count
    } cases[] = {
        {"a twentieth of the count", twentieth, 0, 100, false},
        {"a twentieth, read in ranges", twentieth, 3, 100, false},
        {"a seventh, blocks of 37 rows", seventh, 0, 37, false},
        {"64 rows, a row a block", fixed64, 0, 1, false},
        {"more than the table, blocks of 1,000", beyond, 3, 1000, false},
        {"every row", everyRow, 0, 100, false},
        {"64 rows set before the run, read in ranges", fixed64, 3, 100, false, true},
        {"a twentieth, stopped mid-table", twentieth, 0, 100, true},
        {"a twentieth, read in ranges, stopped mid-table", twentieth, 3, 100, true},
    };
    TSqliteSource source("progress-step", kStepTablesSql);
    ASSERT_TRUE(source.Connect());
    const std::regex elapsed("Total time: [^\\n]*");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        source.UseRangeReaders(c.Readers, 8000);
        TStepRunOutput outputs[2];
        for (const bool stepped : {false, true}) {
            const std::string scriptFile = source.Folder + (stepped ? "/stepped.sql" : "/every.sql");
            TMsProjectInfo project;
            project.ScriptMode = true;
            project.ScriptTarget().FileName = scriptFile;
            project.DataOptions().RecordsInBlock = c.RecordsInBlock;
            for (const char* name : {"T1", "T2", "T3", "T4", "T5"}) {
                const std::string table = name;
                TImportTable& added = AddTable(project, table, "dbo." + table,
                                               table == "T5"   ? std::vector<std::string>{"A"}
                                               : table == "T3" ? std::vector<std::string>{"A", "N"}
                                                               : std::vector<std::string>{"A", "B"});
                if (table == "T2")
                    added.SourceWhereFilter = "NoSuchColumn > 0";
            }
            TMsImportEngine engine;
            engine.SetSourceDatabase(&source.Database);
            engine.SetProject(&project);
            TEngineRecorder events;
            events.Attach(engine, false);
            if (stepped && c.BeforeRun)
                engine.SetProcessedStep(c.Step(0));
            std::string table;
            auto record = engine.OnProgress;
            engine.OnProgress = [&](TBaseImportEngine& sender, int code, std::int64_t value, const std::string& text) {
                record(sender, code, value, text);
                if (code == ipcStep && text.rfind("Copying data from ", 0) == 0)
                    table = text.substr(18, 2);
                if (stepped && !c.BeforeRun && code == ipcRowCount)
                    sender.SetProcessedStep(c.Step(value));
                if (c.Stop && table == "T4" && code == ipcProcessed && value == 1500)
                    sender.RequestAbort();
            };
            engine.Run();
            TStepRunOutput& out = outputs[stepped ? 1 : 0];
            out.State = engine.ResultState();
            out.Script = ReadFileBytes(scriptFile);
            for (const std::string& event : events.Events)
                out.Events.push_back(std::regex_replace(event, elapsed, "Total time: ..."));
        }
        const TStepRunOutput& every = outputs[0];
        const TStepRunOutput& stepped = outputs[1];
        EXPECT_EQ(every.State, c.Stop ? irsInterrupted : irsCompletedWithErrors);
        EXPECT_EQ(stepped.State, every.State);
        EXPECT_TRUE(stepped.Script == every.Script)
            << "scripts differ: " << stepped.Script.size() << " and " << every.Script.size() << " bytes";
        // Every row's events with those off the step (the step of the last count told) left out;
        // the dots a caller draws at the step's multiples counted in both.
        const std::string countPrefix = "P" + std::to_string(ipcRowCount) + "=";
        const std::string processedPrefix = "P" + std::to_string(ipcProcessed) + "=";
        std::vector<std::string> expected;
        std::int64_t step = c.BeforeRun ? c.Step(0) : 0, dots = 0, rows = 0;
        for (const std::string& event : every.Events) {
            if (event.rfind(countPrefix, 0) == 0 && !c.BeforeRun)
                step = c.Step(std::stoll(event.substr(countPrefix.size())));
            if (event.rfind(processedPrefix, 0) == 0) {
                const std::int64_t value = std::stoll(event.substr(processedPrefix.size()));
                ++rows;
                if (step > 1 && value % step != 0)
                    continue;
                dots += step > 1;
            }
            expected.push_back(event);
        }
        std::int64_t steppedDots = 0;
        step = c.BeforeRun ? c.Step(0) : 0;
        for (const std::string& event : stepped.Events) {
            if (event.rfind(countPrefix, 0) == 0 && !c.BeforeRun)
                step = c.Step(std::stoll(event.substr(countPrefix.size())));
            else if (event.rfind(processedPrefix, 0) == 0 && step > 1)
                steppedDots += std::stoll(event.substr(processedPrefix.size())) % step == 0;
        }
        EXPECT_GT(rows, 6000);
        EXPECT_EQ(steppedDots, dots);
        std::size_t same = 0;
        while (same < stepped.Events.size() && same < expected.size() && stepped.Events[same] == expected[same])
            ++same;
        EXPECT_TRUE(stepped.Events == expected)
            << "events differ at " << same << " of " << stepped.Events.size() << " and " << expected.size() << ": "
            << (same < stepped.Events.size() ? stepped.Events[same] : "(none)") << " | "
            << (same < expected.size() ? expected[same] : "(none)");
        if (c.Step == everyRow)
            EXPECT_EQ(stepped.Events.size(), every.Events.size());
        else
            EXPECT_LT(stepped.Events.size(), every.Events.size());
    }
}

} // namespace
