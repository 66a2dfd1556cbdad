// The import engine's hot path: a large SQLite table of mixed types, read through the SQLite ODBC
// driver and written as a T-SQL script file, timed beside the SQLite shell's own ".dump" of the
// same table; and the peak memory of the copy at two table sizes, each measured in a child
// process of its own (so one size cannot inflate the other's figure).
//
// Run by hand:  build-bench/bench/orvex_engine_bench
// The databases are built once under the build tree (a 5 million row one takes a while).
#include "engine/MsImportEngine.h"
#include "engine/ProjectInfo.h"
#include "metadata/odbc/OdbcMeta.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvex;

namespace {

const std::string kWork = ORVEX_BENCH_WORK_DIR;

std::string DatabasePath(std::int64_t rows) { return kWork + "/items-" + std::to_string(rows) + ".db"; }
std::string DataSourceName(std::int64_t rows) { return "OrvexBench" + std::to_string(rows); }

// odbcinst.ini and odbc.ini of the benchmark, named before the first ODBC call.
void PrepareOdbc()
{
    std::filesystem::create_directories(kWork);
    std::ofstream(kWork + "/odbcinst.ini") << "[BenchSQLite3]\nDriver=" << ORVEX_BENCH_SQLITE_ODBC_DRIVER << "\n";
    std::ofstream ini(kWork + "/odbc.ini");
    for (std::int64_t rows : {1000000, 5000000})
        ini << "[" << DataSourceName(rows) << "]\nDriver=BenchSQLite3\nDatabase=" << DatabasePath(rows)
            << "\n\n";
    setenv("ODBCSYSINI", kWork.c_str(), 1);
    setenv("ODBCINI", (kWork + "/odbc.ini").c_str(), 1);
}

void Shell(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// One table of mixed types: integers, texts with apostrophes and non-ASCII letters, NULLs,
// floats, timestamps and small BLOBs.
void EnsureDatabase(std::int64_t rows)
{
    const std::string path = DatabasePath(rows);
    if (std::filesystem::exists(path))
        return;
    const std::string sql = kWork + "/items.sql";
    std::ofstream(sql)
        << "CREATE TABLE item (id INTEGER PRIMARY KEY, name VARCHAR(40), note TEXT, qty INTEGER, price FLOAT,\n"
           "  created TIMESTAMP, data BLOB);\n"
           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
        << rows
        << ")\n"
           "INSERT INTO item SELECT x, 'item ' || x,\n"
           "  CASE x % 5 WHEN 0 THEN NULL WHEN 1 THEN 'O''Brien ' || x WHEN 2 THEN 'Zoë Ångström ' || x\n"
           "    ELSE 'note number ' || x END,\n"
           "  x % 1000, x * 0.25, datetime(1700000000 + x, 'unixepoch'),\n"
           "  CASE WHEN x % 3 = 0 THEN CAST(printf('%08x', x) AS BLOB) ELSE NULL END\n"
           "FROM c;\n";
    Shell(std::string(ORVEX_BENCH_SQLITE3) + " '" + path + ".tmp' < '" + sql + "'");
    std::filesystem::rename(path + ".tmp", path);
}

// The engine's copy of the table into a script file; answers the file's size.
std::int64_t CopyToScript(std::int64_t rows, int recordsInBlock)
{
    TODBCDatabase source;
    source.SetName(DataSourceName(rows));
    if (!source.Connect())
        throw std::runtime_error("cannot connect to " + DataSourceName(rows));
    TMsProjectInfo project;
    project.ScriptMode = true;
    project.ScriptTarget().FileName = kWork + "/items-" + std::to_string(rows) + ".sql";
    project.DataOptions().RecordsInBlock = recordsInBlock;
    TImportTable& table = project.ImportTableList().Add();
    table.Imported = true;
    table.SourceTable = "item";
    table.DestTable = "dbo.item";
    for (const char* column : {"id", "name", "note", "qty", "price", "created", "data"}) {
        TImportField& field = table.Fields.Add();
        field.SourceField = column;
        field.DestField = column;
    }
    TMsImportEngine engine;
    engine.SetSourceDatabase(&source);
    engine.SetProject(&project);
    engine.Run();
    if (engine.ResultState() != irsCompleted)
        throw std::runtime_error("copy failed: " + engine.ResultText());
    return static_cast<std::int64_t>(std::filesystem::file_size(project.ScriptTarget().FileName));
}

void BM_EngineScript(benchmark::State& state)
{
    const std::int64_t rows = state.range(0);
    EnsureDatabase(rows);
    std::int64_t bytes = 0;
    for (auto _ : state)
        bytes = CopyToScript(rows, static_cast<int>(state.range(1)));
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["script_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void BM_SqliteDump(benchmark::State& state)
{
    const std::int64_t rows = state.range(0);
    EnsureDatabase(rows);
    const std::string out = kWork + "/items-" + std::to_string(rows) + ".dump";
    for (auto _ : state)
        Shell(std::string(ORVEX_BENCH_SQLITE3) + " '" + DatabasePath(rows) + "' '.dump item' > '" + out + "'");
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["dump_MB"] = static_cast<double>(std::filesystem::file_size(out)) / (1024.0 * 1024.0);
}

// The copy in a child process; its peak resident set comes back through wait4.
// The source's share: every value of the table read through the ODBC source, nothing written.
void BM_SourceReadOnly(benchmark::State& state)
{
    const std::int64_t rows = state.range(0);
    EnsureDatabase(rows);
    for (auto _ : state) {
        TODBCDatabase source;
        source.SetName(DataSourceName(rows));
        if (!source.Connect())
            throw std::runtime_error("cannot connect to " + DataSourceName(rows));
        auto query = source.CreateQuery("SELECT id, name, note, qty, price, created, data FROM item",
                                        qfForwardOnly | qfStreamRows);
        query->Open();
        std::int64_t values = 0;
        for (; !query->Eof(); query->Next())
            for (int i = 0; i < query->FieldCount(); ++i)
                values += IsNull(query->GetValue(i)) ? 0 : 1;
        benchmark::DoNotOptimize(values);
    }
}

void BM_EnginePeakMemory(benchmark::State& state)
{
    const std::int64_t rows = state.range(0);
    EnsureDatabase(rows);
    long peakKb = 0;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            try {
                CopyToScript(rows, static_cast<int>(state.range(1)));
                _exit(0);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s\n", error.what());
                _exit(1);
            }
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the copy in the child process failed");
            return;
        }
        peakKb = usage.ru_maxrss;
    }
    state.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024.0;
}

} // namespace

// Timings: three runs each, the fastest is the figure to compare (others share the machine).
double Fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

BENCHMARK(BM_SqliteDump)
    ->Arg(1000000)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", Fastest)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineScript)
    ->Args({1000000, 0})
    ->Args({1000000, 1000})
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", Fastest)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceReadOnly)->Arg(1000000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnginePeakMemory)
    ->Args({1000000, 0})
    ->Args({5000000, 0})
    ->Args({5000000, 1000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    PrepareOdbc();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
