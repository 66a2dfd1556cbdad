// Loading the tables of a MySQL database of 1,250 to 10,000 tables from a MariaDB server started
// on loopback by the ODBC test-server script: the names alone, and every detail of each table
// (status, CREATE text, columns, keys, foreign keys, triggers). Both must grow linearly.
//
//   build-bench/bench/orvex_mysql_catalog_bench [--benchmark_filter=...]
#include "metadata/mssql/ZADOBatchSql.h"
#include "metadata/mysql/MyDatabase.h"
#include "metadata/mysql/MyHost.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace orvex;

namespace {

// Starts a MariaDB server, fills it with one database per table count, times the loading of their
// table lists and stops the server. Every connection shares the login constants and gPort, which
// main reads from a file once the start script has succeeded. The databases must exist before the
// benchmarks run, because each benchmark finds its own by the name built from its table count.
const std::string kWork = ORVEX_BENCH_WORK_DIR;
const std::string kPassword = "Orvex;Pa}ss{1";
std::string gPort;

std::string DatabaseName(int tables) { return "bench_tables_" + std::to_string(tables); }

void SetConnection(TMyDatabase& db, int tables)
{
    db.SetHost("127.0.0.1");
    db.SetPort(gPort);
    db.SetLogin("orvex_admin");
    db.SetPassword(kPassword);
    db.SetName(DatabaseName(tables));
}

// One database of that many two-column tables, made once per server.
void MakeDatabase(TMyHost& host, int tables)
{
    const std::string name = DatabaseName(tables);
    TStringList names;
    host.GetDatabaseNames(names);
    // The name alone decides: an existing database is kept as it is, and the two load benchmarks
    // check its table count later.
    if (names.IndexOf(name) >= 0)
        return;
    host.CreateDatabase(name, "utf8mb4", "");
    TMyDatabase db;
    SetConnection(db, tables);
    db.Open();
    std::string script;
    for (int i = 0; i < tables; ++i) {
        script += "CREATE TABLE t" + std::to_string(i) +
                  " (id INT NOT NULL PRIMARY KEY, name VARCHAR(20)) ENGINE=MyISAM;\n";
        // Sends the statements in batches of 500, and the last table flushes what is left: 1,250
        // tables go out after i = 499, 999 and 1249, the last batch holding 250.
        if (i % 500 == 499 || i == tables - 1) {
            db.ExecuteScript(script);
            script.clear();
        }
    }
    db.Close();
}

void LoadTableNames(benchmark::State& state)
{
    const int tables = static_cast<int>(state.range(0));
    TMyDatabase db;
    SetConnection(db, tables);
    db.Open();
    for (auto _ : state) {
        // Emptied on each pass, so every pass fills the collection from nothing; the clearing is
        // part of the measured time.
        db.GetTables()->Clear();
        db.GetTables()->RefreshNames();
        if (db.GetTables()->Count() != tables)
            state.SkipWithError("wrong table count");
    }
    // Gives the fit declared by Complexity(oN) its N, the number of tables rather than of
    // iterations.
    state.SetComplexityN(tables);
    db.Close();
}

void LoadTables(benchmark::State& state)
{
    const int tables = static_cast<int>(state.range(0));
    TMyDatabase db;
    SetConnection(db, tables);
    db.Open();
    for (auto _ : state) {
        db.GetTables()->Clear();
        db.GetTables()->Refresh();
        if (db.GetTables()->Count() != tables)
            state.SkipWithError("wrong table count");
    }
    state.SetComplexityN(tables);
    db.Close();
}

// A second load over an unchanged collection: every row finds its item in place.
void ReloadTableNames(benchmark::State& state)
{
    const int tables = static_cast<int>(state.range(0));
    TMyDatabase db;
    SetConnection(db, tables);
    db.Open();
    // Fills the collection outside the timed loop; without this the first pass would measure a
    // first load.
    db.GetTables()->RefreshNames();
    for (auto _ : state)
        db.GetTables()->RefreshNames();
    state.SetComplexityN(tables);
    db.Close();
}

BENCHMARK(LoadTableNames)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(ReloadTableNames)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
// One pass per size here, while the library chooses the number of passes for the two name
// benchmarks.
BENCHMARK(LoadTables)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Complexity(benchmark::oN);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::filesystem::create_directories(kWork);
    const std::string script = ORVEX_BENCH_SERVER_SCRIPT;
    if (std::system(("bash '" + script + "' start mariadb '" + kWork + "' >/dev/null").c_str()) != 0)
        return 1;
    std::ifstream(kWork + "/mariadb/port") >> gPort;
    int rc = 0;
    try {
        TMyHost host;
        host.SetHostName("127.0.0.1");
        host.SetPort(gPort);
        host.SetLogin("orvex_admin");
        host.SetPassword(kPassword);
        host.Login();
        // These sizes must cover every Arg above, as a benchmark opens its database without
        // creating it. All four are made even when a filter selects fewer benchmarks.
        for (int tables : {1250, 2500, 5000, 10000})
            MakeDatabase(host, tables);
        host.Disconnect();
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        // The exception ends here so that control still reaches the stop command below; the exit
        // code keeps the failure.
        std::fprintf(stderr, "%s\n", e.what());
        rc = 1;
    }
    std::system(("bash '" + script + "' stop mariadb '" + kWork + "' >/dev/null 2>&1").c_str());
    benchmark::Shutdown();
    return rc;
}
