// Script mode beside the dump tools, measured the way a user runs it: the console runner
// (Orvex_capp) with a project of the example's options (project loading, catalog reading and DDL
// included) writes a T-SQL script of one table, from SQLite, PostgreSQL and MariaDB reached
// through their ODBC drivers on the data sources' default settings; paired with `sqlite3 .dump`,
// `pg_dump --inserts` and `mysqldump` of the same table. Every run is a child process: wall
// time, CPU summed over all its threads (user + system, from wait4) and peak resident memory.
// The servers are started on loopback by the test fixtures' script, in a folder of the build tree.
//
// Each line: one warm-up run of every kind (not counted), then --reps pairs (a dump and a copy,
// in turn), medians of the pairs, and the machine's 1-minute load average at the start of each
// run (median, lowest and highest): the machine is shared, so a figure means little without it.
// The copy's output is checked: the rows in the script are counted, and the script is compared
// byte for byte with one written by a run held to one core (which reads on one connection).
//
// Besides, per driver, three read-only loops over the same table on one connection: the driver
// alone (raw ODBC, every column bound as the runner binds it, row by row), the runner's read path
// (the ODBC source's query, values read into slots), and the floor reader (each driver read the
// way it reads cheapest: typed or server-cast columns, row arrays, key pages; its line names its
// read style), against which the copy's CPU is set as well as against the dump's. They are
// figures of their own: the runner reads on several connections. So the floor reader runs once
// more on as many connections at once as the runner reads with, each a share of the ids: what
// reading costs when it must be as quick as the dump (one connection alone is slower than some
// dump tools), beside the dump's wall and CPU and the copy's CPU. For PostgreSQL's small tables
// the floor is the least catalog work and reading any copy of them needs through the driver, on
// one connection: per table the driver's column list, the key, the indexes and the foreign-key
// look-up (the runner's prepared queries), then the rows in one round trip (client and server CPU);
// once more with the column list by the runner's own query (PostgreSqlColumns.h) instead.
// The small tables on SQLite have two floor readers of their own instead (one connection, every
// table in turn): the least a copy asks of each table through this driver, its columns, primary
// key, indexes and foreign keys, then its rows; once by the driver's catalog calls, once by
// SQLite's own records read by statements prepared once (see SmallFloorLoop).
//
// The online road, per driver: the same project run into the recording ODBC driver (which stands
// in for SQL Server, as no server runs here; it answers the catalog queries and logs every
// statement to a file), a warm-up and --reps runs, checked by the count of rows the runner logs.
//
// Run by hand (never by CI):
//   cmake --preset bench && cmake --build --preset bench -j4
//   build-bench/bench/orvex_script_bench [--rows=1000000,5000000] [--shapes=mixed,ledger,wide40,narrow,unicode,small,wide,text,blob,blob10k,bigblob]
//       [--drivers=sqlite,postgresql,mariadb] [--reps=5] [--no-online] [--keep-servers] [--baseline=RUNNER]
//       [--big-bytes=400000000] [--mariadb-floor=typed|text|packed] [--postgresql-floor=packed|record|text]
//       [--floor-counts[=beside]]
// --baseline: another build's runner, run beside this one in every pair (in turns, which goes
// first): its medians (its server's CPU among them), the paired new/baseline ratios (client plus
// server CPU among them), and whether the two scripts of the first
// pair are byte-identical; on the online road its rows a second and the paired ratio of rates
// (both runners load the same recording driver, this build's).
// Shapes: mixed (the first shape: integers, texts with apostrophes and letters beyond ASCII,
// NULLs, doubles, timestamps, small BLOBs); ledger (an ordinary table: BIGINT, DECIMAL(12,2),
// DATE, TIMESTAMP and SMALLINT with NULLs, VARCHAR(10), texts of 60-560 characters); wide40 (40
// columns, every common type in turn); narrow (two integers); unicode (texts of 1-100 and
// 1-4,000 characters of several scripts); small (1,000 tables of 100 rows: start-up and catalog
// work); wide (50 columns of four types), text, blob, blob10k, bigblob.
// Rows per shape: mixed gets every count of --rows; ledger and narrow the first one; small 100
// rows a table; the others the first one divided by --shape-divisor (default 5), as their rows
// are larger; blob10k (10 KiB a row) by ten times that.
// Every run also counts the server's CPU while it lasts (PostgreSQL: the postmaster's processes,
// ended backends included; MariaDB: its one process; SQLite has none) and its page faults: the
// copy's and the dump's client plus server CPU are set side by side, and the floor's.
// bigblob is one row holding one BLOB of --big-bytes=N (default 400000000): its line adds the
// time a MB and the peak memory against the value's size (check `df -h` first: the script is
// four times the value, and the table and the dump are kept in the work folder; SQLite holds
// at most 10^9 bytes in a value; MariaDB's server would need a larger max_allowed_packet).
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/odbc/OdbcRanges.h"
#include "metadata/odbc/PostgreSqlCatalog.h"
#include "metadata/odbc/SqliteRows.h"
#include "metadata/mssql/MsTables.h"
#include "platform/base/Utf.h"
#include "platform/ado/recorder/Recorder.h"
#include "platform/ado/recorder/SqlServerGreeting.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvex;
namespace fs = std::filesystem;

namespace {

const std::string kWork = ORVEX_BENCH_WORK_DIR;
const std::string kLogin = "orvex";
const std::string kPassword = "Orvex;Pa}ss{1"; // the fixture script's login

struct TRun {
    double wall = 0, cpu = 0, rssMb = 0;
    double busiestThreadCpu = 0; // the thread with the most CPU (the copy's critical path)
    bool ok = false;
    double load = 0; // the machine's 1-minute load average when the run started
    double serverCpu = 0; // the database server's CPU (all its processes) while the run lasted
    double faults = 0;    // page faults of the run (minor and major)
};

// The server whose CPU the runs count beside their own (none for SQLite).
std::string gServerDriver;

// Clock ticks of one process from its stat line: utime + stime, and with children: + cutime +
// cstime (a PostgreSQL backend's CPU goes to the postmaster's children once it has ended).
double ProcessCpu(const std::string& pid, bool children, long* parent = nullptr, char* state = nullptr)
{
    std::string stat;
    try { // a process that ends while it is read fails the read
        std::ifstream in("/proc/" + pid + "/stat");
        stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return 0;
    }
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    if (state)
        *state = close + 2 < stat.size() ? stat[close + 2] : '?';
    for (int i = 3; i <= 17 && fields >> field; ++i) {
        if (i == 4 && parent)
            *parent = std::stol(field);
        if (i == 14 || i == 15 || (children && (i == 16 || i == 17)))
            ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}


double LoadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

std::string ReadFileQuietly(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// CPU seconds of each thread of a running process (from /proc), by thread id.
void SampleThreads(pid_t pid, std::map<long, double>& cpu)
{
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tasks, ec)) {
        const std::string stat = ReadFileQuietly(entry.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15) // utime, stime
                ticks += std::stod(field);
        double& kept = cpu[std::stol(entry.path().filename().string())];
        kept = std::max(kept, ticks / static_cast<double>(sysconf(_SC_CLK_TCK)));
    }
}

std::string ReadFile(const std::string& path);
std::string Trimmed(std::string s);

// One read of the PostgreSQL server's CPU: the postmaster with its ended children, and its
// running children (their ids in *children).
double PostgreSqlServerCpuOnce(long postmaster, const std::string& pid, int* backends, std::set<std::string>& children)
{
    if (backends)
        *backends = 0;
    children.clear();
    double cpu = ProcessCpu(pid, true);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        long parent = 0;
        char state = '?';
        const double own = ProcessCpu(name, false, &parent, &state);
        if (parent != postmaster)
            continue;
        children.insert(name);
        cpu += own;
        // An ended backend not yet reaped: its CPU moves to the postmaster's children when
        // it is, possibly between the two reads above, so it is waited for as a running one.
        if (backends && state == 'Z') {
            ++*backends;
            continue;
        }
        try {
            if (backends && ReadFile("/proc/" + name + "/cmdline").find("orvex_test") != std::string::npos)
                ++*backends;
        } catch (const std::exception&) {
            // ended meanwhile
        }
    }
    return cpu;
}

// The server's CPU so far: PostgreSQL's postmaster with its ended children and its running ones;
// MariaDB's one process (all its threads). Backends still running: their count in *backends.
double ServerCpu(int* backends = nullptr)
{
    if (backends)
        *backends = 0;
    if (gServerDriver == "postgresql") {
        const std::string head = ReadFile(kWork + "/postgresql/data/postmaster.pid");
        const std::string pid = head.substr(0, head.find('\n'));
        const long postmaster = std::atol(pid.c_str());
        // A backend reaped between the postmaster's read and its own is missed by both: a read
        // counts only when it found the children the read before it found.
        double cpu = 0;
        std::set<std::string> before, children;
        for (int attempt = 0; attempt < 50; ++attempt) {
            cpu = PostgreSqlServerCpuOnce(postmaster, pid, backends, children);
            if (attempt > 0 && children == before)
                break;
            before.swap(children);
        }
        return cpu;
    }
    if (gServerDriver == "mariadb")
        return ProcessCpu(Trimmed(ReadFile(kWork + "/mariadb/mariadb.pid")), true);
    return 0;
}

// Runs argv as a child with stdout to `out` (or /dev/null) and stdin from /dev/null; oneCore:
// held to one core.
TRun RunChild(const std::vector<std::string>& argv, const std::string& out = "/dev/null", bool oneCore = false)
{
    const double load = LoadAverage();
    const double serverStart = ServerCpu();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (oneCore) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(sched_getcpu(), &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(o, 1);
        if (!std::getenv("ORVEX_BENCH_VERBOSE"))
            dup2(err, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    TRun run;
    run.load = load;
    int status = 0;
    rusage usage{};
    if (pid < 0)
        return run;
    // Each thread's CPU, sampled until the child ends (a thread's last 10 ms may be missed).
    std::map<long, double> threads;
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done < 0)
            return run;
        SampleThreads(pid, threads);
        usleep(10000);
    }
    for (const auto& [tid, cpu] : threads)
        run.busiestThreadCpu = std::max(run.busiestThreadCpu, cpu);
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.rssMb = usage.ru_maxrss / 1024.0;
    run.faults = static_cast<double>(usage.ru_minflt + usage.ru_majflt);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The server's part: a backend ends a moment after its client, then its CPU is counted.
    int backends = 0;
    double serverEnd = ServerCpu(&backends);
    for (int i = 0; i < 100 && backends > 0; ++i) {
        usleep(10000);
        serverEnd = ServerCpu(&backends);
    }
    run.serverCpu = serverEnd - serverStart;
    return run;
}

void Shell(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::vector<std::string> Split(const std::string& s)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            out.push_back(item);
    return out;
}

// ---- table shapes ---------------------------------------------------------------------------

std::int64_t gBigBytes = 400000000; // the BLOB of the bigblob shape
std::string gMariaDbFloor = "typed"; // the MariaDB floor reader's style: typed, text or packed
std::string gPostgreSqlFloor = "packed"; // the PostgreSQL floor reader's style: packed, record or text
bool gFloorCounts = false;           // the floor reader asks the table's exact count before its rows
bool gFloorCountsBeside = false;     // ... while its rows are read, on a connection and thread of its own
constexpr int kSmallTables = 1000;   // tables of the small shape, each of the rows asked

// Column definitions and, per driver, the expression of each column over the row number x.
struct TColumn {
    std::string name, type;
    std::string sqlite, postgresql, mariadb;
};

std::vector<TColumn> Shape(const std::string& shape)
{
    if (shape == "mixed") // integers, texts with apostrophes and non-ASCII letters, NULLs, floats, timestamps, small BLOBs
        return {
            {"id", "INTEGER", "x", "x", "x"},
            {"name", "VARCHAR(40)", "'item ' || x", "'item ' || x", "CONCAT('item ', x)"},
            {"note", "TEXT",
             "CASE x % 5 WHEN 0 THEN NULL WHEN 1 THEN 'O''Brien ' || x WHEN 2 THEN 'Zoë Ångström ' || x ELSE 'note number ' || x END",
             "CASE x % 5 WHEN 0 THEN NULL WHEN 1 THEN 'O''Brien ' || x WHEN 2 THEN 'Zoë Ångström ' || x ELSE 'note number ' || x END",
             "CASE x % 5 WHEN 0 THEN NULL WHEN 1 THEN CONCAT('O''Brien ', x) WHEN 2 THEN CONCAT('Zoë Ångström ', x) ELSE CONCAT('note number ', x) END"},
            {"qty", "INTEGER", "x % 1000", "x % 1000", "x % 1000"},
            {"price", "FLOAT", "x * 0.25", "x * 0.25", "x * 0.25"},
            {"created", "TIMESTAMP", "datetime(1700000000 + x, 'unixepoch')", "to_timestamp(1700000000 + x) AT TIME ZONE 'UTC'",
             "FROM_UNIXTIME(1700000000 + x)"},
            {"data", "BLOB", "CASE WHEN x % 3 = 0 THEN CAST(printf('%08x', x) AS BLOB) END",
             "CASE WHEN x % 3 = 0 THEN convert_to(lpad(to_hex(x), 8, '0'), 'UTF8') END",
             "CASE WHEN x % 3 = 0 THEN CAST(LPAD(HEX(x), 8, '0') AS BINARY) END"},
        };
    if (shape == "wide") { // 50 columns: integers, floats, short texts and timestamps in turn
        std::vector<TColumn> columns{{"id", "INTEGER", "x", "x", "x"}};
        for (int i = 1; i < 50; ++i) {
            const std::string n = "c" + std::to_string(i), k = std::to_string(i);
            switch (i % 4) {
            case 0: columns.push_back({n, "INTEGER", "x + " + k, "x + " + k, "x + " + k}); break;
            case 1: columns.push_back({n, "FLOAT", "x * 0.5 + " + k, "x * 0.5 + " + k, "x * 0.5 + " + k}); break;
            case 2: columns.push_back({n, "VARCHAR(20)", "'v" + k + " ' || x", "'v" + k + " ' || x", "CONCAT('v" + k + " ', x)"}); break;
            default:
                columns.push_back({n, "TIMESTAMP", "datetime(1600000000 + x * " + k + ", 'unixepoch')",
                                   "to_timestamp(1600000000 + x * " + k + ") AT TIME ZONE 'UTC'",
                                   "FROM_UNIXTIME(1600000000 + x * " + k + ")"});
            }
        }
        return columns;
    }
    if (shape == "text") // three texts of 100 to 400 characters
        return {
            {"id", "INTEGER", "x", "x", "x"},
            {"title", "VARCHAR(200)", "substr('Grüße aus Köln, ' || x || ' lorem ipsum dolor sit amet, consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et dolore magna aliqua', 1, 100 + x % 100)",
             "substr('Grüße aus Köln, ' || x || ' lorem ipsum dolor sit amet, consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et dolore magna aliqua', 1, 100 + x % 100)",
             "SUBSTR(CONCAT('Grüße aus Köln, ', x, ' lorem ipsum dolor sit amet, consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et dolore magna aliqua'), 1, 100 + x % 100)"},
            {"body", "TEXT", "'It''s row ' || x || ': ' || replace(hex(zeroblob(40)), '00', 'text ')",
             "'It''s row ' || x || ': ' || repeat('text ', 80)", "CONCAT('It''s row ', x, ': ', REPEAT('text ', 80))"},
            {"summary", "TEXT", "'Summary of ' || x || ' — ' || replace(hex(zeroblob(10)), '00', 'ünïcödé ')",
             "'Summary of ' || x || ' — ' || repeat('ünïcödé ', 20)", "CONCAT('Summary of ', x, ' — ', REPEAT('ünïcödé ', 20))"},
        };
    if (shape == "blob") // one BLOB of 1 KiB per row
        return {
            {"id", "INTEGER", "x", "x", "x"},
            {"payload", "BLOB", "randomblob(1024)", "decode(repeat(md5(x::text), 64), 'hex')", "UNHEX(REPEAT(MD5(x), 64))"},
        };
    if (shape == "bigblob") { // one row, one BLOB of --big-bytes (400 MB unless said)
        const std::string n = std::to_string(gBigBytes), quarter = std::to_string(gBigBytes / 16);
        return {
            {"id", "INTEGER", "x", "x", "x"},
            {"payload", "BLOB", "randomblob(" + n + ")", "decode(repeat(md5(x::text), " + quarter + "), 'hex')",
             "UNHEX(REPEAT(MD5(x), " + quarter + "))"},
        };
    }
    if (shape == "ledger") // an ordinary table: exact numbers, dates, timestamps and small integers with NULLs, texts of 60-560 characters
        return {
            {"id", "BIGINT", "x", "x", "x"},
            {"amount", "DECIMAL(12,2)", "round((x % 100000) * 1.37, 2)", "((x % 100000) * 1.37)::numeric(12,2)", "(x % 100000) * 1.37"},
            {"day", "DATE", "date(946684800 + (x % 9000) * 86400, 'unixepoch')", "DATE '2000-01-01' + (x % 9000)",
             "DATE_ADD('2000-01-01', INTERVAL x % 9000 DAY)"},
            {"stamp", "TIMESTAMP", "CASE WHEN x % 7 = 0 THEN NULL ELSE datetime(1700000000 + x, 'unixepoch') END",
             "CASE WHEN x % 7 = 0 THEN NULL ELSE to_timestamp(1700000000 + x) AT TIME ZONE 'UTC' END",
             "CASE WHEN x % 7 = 0 THEN NULL ELSE FROM_UNIXTIME(1700000000 + x) END"},
            {"code", "VARCHAR(10)", "'C-' || (x % 99999)", "'C-' || (x % 99999)", "CONCAT('C-', x % 99999)"},
            {"qty", "SMALLINT", "CASE WHEN x % 11 = 0 THEN NULL ELSE x % 30000 END", "CASE WHEN x % 11 = 0 THEN NULL ELSE x % 30000 END",
             "CASE WHEN x % 11 = 0 THEN NULL ELSE x % 30000 END"},
            {"note", "TEXT",
             "CASE WHEN x % 13 = 0 THEN NULL ELSE substr(replace(hex(zeroblob(22)), '00', 'Grüße from Zoë''s naïve café '), 1, 60 + x % 501) END",
             "CASE WHEN x % 13 = 0 THEN NULL ELSE substr(repeat('Grüße from Zoë''s naïve café ', 22), 1, 60 + x % 501) END",
             "CASE WHEN x % 13 = 0 THEN NULL ELSE SUBSTR(REPEAT('Grüße from Zoë''s naïve café ', 22), 1, 60 + x % 501) END"},
        };
    if (shape == "wide40") { // 40 columns: every common type in turn
        std::vector<TColumn> columns{{"id", "INTEGER", "x", "x", "x"}};
        for (int i = 1; i < 40; ++i) {
            const std::string n = "c" + std::to_string(i), k = std::to_string(i);
            const std::string nulls = "x % " + std::to_string(5 + i % 7) + " = 0";
            auto orNull = [&](const std::string& e) { return "CASE WHEN " + nulls + " THEN NULL ELSE " + e + " END"; };
            switch (i % 13) {
            case 0: columns.push_back({n, "INTEGER", "x + " + k, "x + " + k, "x + " + k}); break;
            case 1: columns.push_back({n, "BIGINT", "x * 100003 + " + k, "x::bigint * 100003 + " + k, "x * 100003 + " + k}); break;
            case 2: columns.push_back({n, "SMALLINT", orNull("x % 32000"), orNull("x % 32000"), orNull("x % 32000")}); break;
            case 3: columns.push_back({n, "DECIMAL(12,2)", "round(x * 0.37, 2)", "(x * 0.37)::numeric(12,2)", "x * 0.37"}); break;
            case 4: columns.push_back({n, "FLOAT", "x * 0.5 + " + k, "x * 0.5 + " + k, "x * 0.5 + " + k}); break;
            case 5: columns.push_back({n, "REAL", orNull("x * 0.25"), orNull("x * 0.25"), orNull("x * 0.25")}); break;
            case 6: columns.push_back({n, "VARCHAR(20)", "'v" + k + " ' || x", "'v" + k + " ' || x", "CONCAT('v" + k + " ', x)"}); break;
            case 7: columns.push_back({n, "CHAR(8)", "'c' || (x % 1000)", "'c' || (x % 1000)", "CONCAT('c', x % 1000)"}); break;
            case 8:
                columns.push_back({n, "TEXT", orNull("'Zoë''s row ' || x"), orNull("'Zoë''s row ' || x"), orNull("CONCAT('Zoë''s row ', x)")});
                break;
            case 9:
                columns.push_back({n, "DATE", "date(946684800 + (x % 9000) * 86400, 'unixepoch')", "DATE '2000-01-01' + (x % 9000)",
                                   "DATE_ADD('2000-01-01', INTERVAL x % 9000 DAY)"});
                break;
            case 10:
                columns.push_back({n, "TIMESTAMP", orNull("datetime(1600000000 + x * " + k + ", 'unixepoch')"),
                                   orNull("to_timestamp(1600000000 + x * " + k + ") AT TIME ZONE 'UTC'"),
                                   orNull("FROM_UNIXTIME(1600000000 + x * " + k + ")")});
                break;
            case 11: columns.push_back({n, "BOOLEAN", "x % 2", "x % 2 = 0", "x % 2"}); break;
            default:
                columns.push_back({n, "BLOB", orNull("CAST(printf('%08x', x) AS BLOB)"), orNull("convert_to(lpad(to_hex(x), 8, '0'), 'UTF8')"),
                                   orNull("CAST(LPAD(HEX(x), 8, '0') AS BINARY)")});
            }
        }
        return columns;
    }
    // PostgreSQL's series counts in 32-bit integers: a product that passes 2^31 is made in 64 bits
    // (SQLite and MariaDB count in 64 bits), so every driver gets the same values.
    if (shape == "narrow") // two integers
        return {{"id", "INTEGER", "x", "x", "x"}, {"v", "INTEGER", "(x * 7919) % 1000003", "(x::bigint * 7919) % 1000003", "(x * 7919) % 1000003"}};
    if (shape == "unicode") // texts of 1-100 and 1-4,000 characters of several scripts, emoji included
        return {
            {"id", "INTEGER", "x", "x", "x"},
            {"title", "VARCHAR(100)", "substr(replace(hex(zeroblob(5)), '00', 'Ελληνικά 日本語 ünï 🚀 '), 1, 1 + x % 100)",
             "substr(repeat('Ελληνικά 日本語 ünï 🚀 ', 5), 1, 1 + x % 100)", "SUBSTR(REPEAT('Ελληνικά 日本語 ünï 🚀 ', 5), 1, 1 + x % 100)"},
            {"body", "TEXT", "substr(replace(hex(zeroblob(200)), '00', 'Ελληνικά 日本語 ünï 🚀 '), 1, 1 + (x * 7919) % 4000)",
             "substr(repeat('Ελληνικά 日本語 ünï 🚀 ', 200), 1, 1 + ((x::bigint * 7919) % 4000)::int)",
             "SUBSTR(REPEAT('Ελληνικά 日本語 ünï 🚀 ', 200), 1, 1 + (x * 7919) % 4000)"},
        };
    if (shape == "small") // kSmallTables tables of the mixed table's columns (start-up and catalog work)
        return Shape("mixed");
    if (shape == "blob10k") // one BLOB of 10 KiB per row
        return {
            {"id", "INTEGER", "x", "x", "x"},
            {"payload", "BLOB", "randomblob(10240)", "decode(repeat(md5(x::text), 640), 'hex')", "UNHEX(REPEAT(MD5(x), 640))"},
        };
    throw std::runtime_error("unknown shape " + shape);
}

std::string TypeFor(const std::string& type, const std::string& driver)
{
    if (driver == "postgresql") {
        if (type == "FLOAT")
            return "DOUBLE PRECISION";
        if (type == "BLOB")
            return "BYTEA";
    }
    if (driver == "mariadb") {
        if (type == "FLOAT")
            return "DOUBLE";
        if (type == "TIMESTAMP")
            return "DATETIME";
        if (type == "REAL")
            return "FLOAT";
    }
    return type;
}

// ---- servers and data sources ---------------------------------------------------------------

std::map<std::string, std::string> gPorts;

void StartServers(const std::vector<std::string>& drivers)
{
    fs::create_directories(kWork);
    std::ofstream(kWork + "/odbcinst.ini") << "[OrvexRecorder]\nDriver=" << ORVEX_BENCH_RECORDER_DRIVER << "\nDontDLClose=1\n\n[Orvex SQLite3]\nDriver=" << ORVEX_BENCH_SQLITE_ODBC_DRIVER
                                           << "\n\n[Orvex PostgreSQL Unicode]\nDriver=" << ORVEX_BENCH_POSTGRESQL_ODBC_DRIVER
                                           << "\n\n[Orvex MariaDB Unicode]\nDriver=" << ORVEX_BENCH_MARIADB_ODBC_DRIVER << "\n";
    for (const auto& d : drivers) {
        if (d == "sqlite")
            continue;
        Shell("bash '" + std::string(ORVEX_BENCH_SERVER_SCRIPT) + "' start " + d + " '" + kWork + "' >/dev/null");
        gPorts[d] = Trimmed(ReadFile(kWork + "/" + d + "/port"));
    }
    // The data sources as a user would set them up: the drivers' defaults, nothing for streaming.
    std::ofstream ini(kWork + "/bench-odbc.ini");
    ini << "[BenchSQLite]\nDriver=Orvex SQLite3\nDatabase=" << kWork << "/bench.db\n\n";
    if (gPorts.count("postgresql"))
        ini << "[BenchPostgreSQL]\nDriver=Orvex PostgreSQL Unicode\nServername=127.0.0.1\nPort=" << gPorts["postgresql"]
            << "\nDatabase=orvex_test\nUsername=" << kLogin << "\nPassword=" << kPassword << "\n\n";
    if (gPorts.count("mariadb"))
        ini << "[BenchMariaDB]\nDriver=Orvex MariaDB Unicode\nServer=127.0.0.1\nPort=" << gPorts["mariadb"]
            << "\nDatabase=orvex_test\nUID=" << kLogin << "\nPWD=" << kPassword << "\nCharSet=utf8mb4\n\n";
    ini.close();
    setenv("ODBCSYSINI", kWork.c_str(), 1);
    setenv("ODBCINI", (kWork + "/bench-odbc.ini").c_str(), 1);
    // The runner's own folders stay inside the work folder.
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "ORVEX_COMMON_DATA_DIR"})
        setenv(v, (kWork + "/home/" + v).c_str(), 1);
    setenv("ORVEX_MACHINE_KEY_FILE", (kWork + "/home/machine.key").c_str(), 1);
}

void StopServers()
{
    for (const auto& [d, port] : gPorts)
        std::system(("bash '" + std::string(ORVEX_BENCH_SERVER_SCRIPT) + "' stop " + d + " '" + kWork + "' >/dev/null 2>&1").c_str());
}

std::string Dsn(const std::string& driver)
{
    return driver == "sqlite" ? "BenchSQLite" : driver == "postgresql" ? "BenchPostgreSQL" : "BenchMariaDB";
}

std::string TableName(const std::string& shape, std::int64_t rows)
{
    return shape + "_" + std::to_string(shape == "bigblob" ? gBigBytes : rows);
}

// The shape's tables: one, or kSmallTables of the small shape.
std::vector<std::string> TableNames(const std::string& shape, std::int64_t rows)
{
    if (shape != "small")
        return {TableName(shape, rows)};
    std::vector<std::string> names;
    for (int i = 0; i < kSmallTables; ++i)
        names.push_back(TableName(shape, rows) + "_t" + std::to_string(i));
    return names;
}

void Sql(const std::string& driver, const std::string& sql)
{
    const std::string file = kWork + "/load.sql";
    std::ofstream(file) << sql;
    const std::string pw = "'Orvex;Pa}ss{1'";
    if (driver == "sqlite")
        Shell(std::string(ORVEX_BENCH_SQLITE3) + " -bail '" + kWork + "/bench.db' < '" + file + "'");
    else if (driver == "postgresql")
        Shell("PGPASSWORD=" + pw + " PGOPTIONS='-c client_min_messages=warning' PGCLIENTENCODING=UTF8 psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + gPorts[driver] +
              " -U orvex -d orvex_test -f '" + file + "' >/dev/null");
    else
        Shell("mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P " + gPorts[driver] + " -u orvex -p" + pw +
              " --default-character-set=utf8mb4 orvex_test < '" + file + "'");
}

std::string TableSql(const std::string& driver, const std::string& shape, std::int64_t rows, const std::string& table);

// Builds the tables once per driver (kept in the work folder for later runs: SQLite's file, the
// servers' data folders are made anew by each start).
void EnsureTable(const std::string& driver, const std::string& shape, std::int64_t rows)
{
    const std::string mark = kWork + "/" + driver + "-" + TableName(shape, rows) + ".loaded";
    if (driver == "sqlite" && fs::exists(mark))
        return;
    std::string script;
    for (const std::string& table : TableNames(shape, rows))
        script += TableSql(driver, shape, rows, table);
    std::cerr << "building " << driver << " " << TableName(shape, rows) << "...\n";
    Sql(driver, script);
    std::ofstream(mark) << "1";
}

// The statements making one table of the shape.
std::string TableSql(const std::string& driver, const std::string& shape, std::int64_t rows, const std::string& table)
{
    const auto columns = Shape(shape);
    std::string create = "DROP TABLE IF EXISTS " + table + ";\nCREATE TABLE " + table + " (";
    std::string select;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        create += (i ? ", " : "") + columns[i].name + " " + TypeFor(columns[i].type, driver) + (i == 0 ? " PRIMARY KEY" : "");
        const std::string& e = driver == "sqlite" ? columns[i].sqlite : driver == "postgresql" ? columns[i].postgresql : columns[i].mariadb;
        select += (i ? ", " : "") + e;
    }
    create += ");\n";
    const std::string n = std::to_string(rows);
    std::string fill;
    if (driver == "sqlite")
        fill = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + n + ") INSERT INTO " + table +
               " SELECT " + select + " FROM c;\n";
    else if (driver == "postgresql")
        fill = "INSERT INTO " + table + " SELECT " + select + " FROM generate_series(1, " + n + ") AS x;\nVACUUM ANALYZE " + table + ";\n";
    else
        fill = "INSERT INTO " + table + " SELECT " + select + " FROM (SELECT seq AS x FROM seq_1_to_" + n + ") AS c;\n";
    return create + fill;
}

// A project of the example's options over one table, every column mapped.
std::string WriteProject(const std::string& driver, const std::string& shape, std::int64_t rows)
{
    const std::string example = ReadFile(std::string(ORVEX_BENCH_SOURCE_DIR) + "/examples/shop-project.xml");
    const std::size_t from = example.find("<ImportTableList>"), to = example.find("</ImportTableList>");
    if (from == std::string::npos || to == std::string::npos)
        throw std::runtime_error("the example project has no table list");
    std::string head = example.substr(0, from);
    const std::string tail = example.substr(to + std::string("</ImportTableList>").size());
    const std::string dbName = "<DBName>OrvexShop</DBName>";
    head.replace(head.find(dbName), dbName.size(), "<DBName>" + Dsn(driver) + "</DBName>");
    const std::string table = TableName(shape, rows);
    const auto columns = Shape(shape);
    std::string list = "<ImportTableList>\n";
    int item = 0;
    for (const std::string& name : TableNames(shape, rows)) {
        const std::string tag = "item" + std::to_string(item++);
        list += "    <" + tag + ">\n      <Imported>True</Imported>\n      <SourceTable>" + name +
                "</SourceTable>\n      <DestTable>dbo." + name +
                "</DestTable>\n      <DataImportMode>dimInsertAll</DataImportMode>\n"
                "      <UpdateByPrimaryKey>False</UpdateByPrimaryKey>\n      <SourceWhereFilter></SourceWhereFilter>\n"
                "      <Fields>\n";
        for (std::size_t i = 0; i < columns.size(); ++i)
            list += "        <item" + std::to_string(i) + ">\n          <SourceField>" + columns[i].name +
                    "</SourceField>\n          <DestField>" + columns[i].name +
                    "</DestField>\n          <KeyField>False</KeyField>\n        </item" + std::to_string(i) + ">\n";
        list += "      </Fields>\n    </" + tag + ">\n";
    }
    list += "  </ImportTableList>";
    const std::string path = kWork + "/" + driver + "-" + table + ".xml";
    std::ofstream(path) << head << list << tail;
    return path;
}

// The recorder's answers: a SQL Server 2005 with an empty database.
void WriteRecorderAnswers()
{
    recorder::RecorderScript s;
    recorder::ScriptSqlServerGreeting(s, {.Objects = 0});
    s.OnExact(MsTablesSQL(9, "", "")).CaseSensitive().Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"owner", "nvarchar(128)"}});
    s.OnContains("from syscolumns").Columns({{"name", "nvarchar(128)"}});
    s.Save(kWork + "/recorder-answers.txt");
}

// The project copied online into the recorder: the runner's exit and its count of rows.
TRun RunOnline(const std::string& driver, const std::string& shape, std::int64_t rows, const std::string& runner = ORVEX_BENCH_CAPP)
{
    std::string project = ReadFile(WriteProject(driver, shape, rows));
    const std::size_t from = project.find("<DestinationDatabase>");
    const std::size_t to = project.find("</DestinationDatabase>");
    project.replace(from, to - from, "<DestinationDatabase><Host>recorder</Host><Port></Port><Login>sa</Login><Password>secret</Password>"
                                     "<DBName>Bench</DBName><WinAuth>False</WinAuth>");
    const std::string path = kWork + "/online-" + driver + ".xml", log = kWork + "/online-" + driver + ".log";
    std::ofstream(path) << project;
    std::error_code ec;
    fs::remove(kWork + "/recorder-calls.log", ec);
    setenv("ORVEX_RECORDER_SCRIPT", (kWork + "/recorder-answers.txt").c_str(), 1);
    setenv("ORVEX_RECORDER_LOG", (kWork + "/recorder-calls.log").c_str(), 1);
    setenv("ORVEX_MSSQL_ODBC_DRIVER", "OrvexRecorder", 1);
    TRun run = RunChild({runner, path, "-log=" + log});
    unsetenv("ORVEX_MSSQL_ODBC_DRIVER");
    run.ok = run.ok && ReadFile(log).find("Records inserted: " + std::to_string(rows) + "\r") != std::string::npos;
    fs::remove(kWork + "/recorder-calls.log", ec);
    return run;
}

// keepAs: where the script stays (else it is removed).
TRun RunOrvex(const std::string& driver, const std::string& shape, std::int64_t rows,
              const std::string& runner = ORVEX_BENCH_CAPP, const std::string& keepAs = "", bool oneCore = false)
{
    const std::string project = WriteProject(driver, shape, rows);
    const std::string base = kWork + "/out-" + driver;
    TRun run = RunChild({runner, project, "-log=" + base + ".log", "-script=" + base + ".sql"}, "/dev/null", oneCore);
    std::error_code ec;
    if (keepAs.empty())
        fs::remove(base + ".sql", ec);
    else
        fs::rename(base + ".sql", keepAs, ec);
    return run;
}

TRun RunDump(const std::string& driver, const std::string& shape, std::int64_t rows)
{
    const std::string table = TableName(shape, rows);
    const std::string out = kWork + "/dump-" + driver + ".sql";
    TRun run;
    const bool small = shape == "small";
    if (driver == "sqlite") {
        run = RunChild({ORVEX_BENCH_SQLITE3, kWork + "/bench.db", ".dump " + table + (small ? "_t%" : "")}, out);
    } else if (driver == "postgresql") {
        setenv("PGPASSWORD", kPassword.c_str(), 1);
        run = RunChild({"pg_dump", "--inserts", "-h", "127.0.0.1", "-p", gPorts[driver], "-U", kLogin, "-t",
                        table + (small ? "_t*" : ""), "orvex_test"},
                       out);
    } else {
        std::vector<std::string> argv{"mysqldump", "--no-defaults", "--protocol=tcp", "-h", "127.0.0.1", "-P", gPorts[driver], "-u", kLogin,
                                      "-p" + kPassword, "orvex_test"};
        for (const std::string& name : TableNames(shape, rows))
            argv.push_back(name);
        run = RunChild(argv, out);
    }
    std::error_code ec;
    fs::remove(out, ec);
    return run;
}

// ---- read-only loops (in a child, for its CPU and memory) -------------------------------------

std::string SelectAll(const std::string& shape, std::int64_t rows)
{
    std::string list;
    for (const auto& c : Shape(shape))
        list += (list.empty() ? "" : ", ") + c.name;
    return "SELECT " + list + " FROM " + TableName(shape, rows);
}

// A forward-only statement on raw ODBC, on the runner's streaming connection string; nullptr
// when the connection fails. Its handles live as long as the loop's process.
// A raw ODBC connection on the runner's streaming connection string.
SQLHDBC RawConnection(const std::string& driver)
{
    TODBCDatabase db;
    db.SetName(Dsn(driver));
    if (!db.Connect())
        return nullptr;
    const std::string cs = db.BuildConnectionString() + db.StreamingAttributes();
    db.Disconnect();
    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        return nullptr;
    return dbc;
}

SQLHSTMT RawStatement(const std::string& driver)
{
    const SQLHDBC dbc = RawConnection(driver);
    if (!dbc)
        return nullptr;
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    return st;
}

// The driver alone: raw ODBC on the runner's streaming connection string, every column bound
// (text as SQL_C_CHAR, binary as SQL_C_BINARY, 512 bytes), fetched row by row.
int DriverLoop(const std::string& driver, const std::string& shape, std::int64_t rows)
{
    const SQLHSTMT st = RawStatement(driver);
    if (!st)
        return 1;
    // The statement the runner sends: SQLite's values as stored (tagged texts), the others' plain.
    std::string sql = SelectAll(shape, rows);
    if (driver == "sqlite") {
        std::string list;
        for (const auto& c : Shape(shape))
            list += (list.empty() ? "" : ", ") + SqliteExactColumnExpression("\"" + c.name + "\"");
        sql = "SELECT " + list + " FROM " + TableName(shape, rows);
    }
    if (!SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS)))
        return 1;
    SQLSMALLINT n = 0;
    SQLNumResultCols(st, &n);
    std::vector<std::vector<char>> buffers(n, std::vector<char>(512));
    std::vector<SQLLEN> ind(n);
    for (int c = 0; c < n; ++c) {
        SQLSMALLINT type = 0;
        SQLDescribeCol(st, c + 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr);
        const bool binary = type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
        SQLBindCol(st, c + 1, binary ? SQL_C_BINARY : SQL_C_CHAR, buffers[c].data(), 512, &ind[c]);
    }
    // A value longer than its buffer is read again whole, in pieces, as the runner does (where
    // the driver allows it: MariaDB's cannot read a bound value again, its long values stay cut).
    std::vector<char> piece(4096);
    std::int64_t count = 0;
    while (SQL_SUCCEEDED(SQLFetch(st))) {
        ++count;
        for (int c = 0; c < n; ++c) {
            if (ind[c] != SQL_NO_TOTAL && ind[c] < 512)
                continue;
            SQLLEN got = 0;
            while (SQL_SUCCEEDED(SQLGetData(st, c + 1, SQL_C_BINARY, piece.data(), static_cast<SQLLEN>(piece.size()), &got)) &&
                   (got == SQL_NO_TOTAL || got > static_cast<SQLLEN>(piece.size()))) {
            }
        }
    }
    return count == rows ? 0 : 1;
}

// The least reading these rows through the driver costs: each driver read the way it reads
// cheapest, on the runner's streaming connection settings (the drivers' defaults would hold the
// whole result), 256 rows a fetch (SQLite: at most 512 KiB of rows) into bound buffers wide
// enough for the shape's values (a value cut by its buffer fails the loop), nothing done with
// the values:
// - SQLite: every column as characters, the driver's own texts (it holds every value as text, so
//   a typed read prints and parses numbers and timestamps once more: 19 % more instructions on
//   the mixed table), BLOBs as its hex text (it makes that text whatever is asked: a binary read
//   decodes it again, a digit at a time; hex() in the select costs SQLite more than the driver
//   spends), a plain select;
// - PostgreSQL: each row packed on the server into one text of its values, each cast to text
//   (BLOBs as their hex digits) after its length, NULL as a minus sign (its driver costs about
//   800 instructions a value whatever the value, so one value a row is the cheapest read), bound
//   as binary data (handed over as sent) and split here into its values; large BLOBs (blob,
//   blob10k) beside it as binary data; bigblob's one BLOB as binary data in pieces;
//   --postgresql-floor=record packs each row on the server as the text of a row value instead
//   (ROW(...)::text: each value's own output text, quoted where it holds a comma, quote,
//   parenthesis, backslash or blank, NULL as nothing), split here and each quoted value
//   unquoted; =text reads every column cast to text, each bound as characters (no packing);
// - MariaDB: typed binding (its driver prints every number and date asked for as text), the
//   table in key pages of 50,000 rows (its driver holds a whole result in memory);
//   --mariadb-floor=text reads every column but the key as the driver's text, =packed each row
//   packed on the server into one text as on PostgreSQL (CONCAT), the key beside it.
// --floor-counts: the floor reader first asks the table's exact count (COUNT(*), on its own
// connection, read to its end), as a copy must that tells its rows' number before the rows: on a
// server whose exact count is a scan (InnoDB) what that costs any such copy. =beside asks it on a
// connection and thread of its own while the rows are read (on 3 connections: beside the three
// shares), as the copy asks its count while its readers read: what the count costs such a copy's
// wall.
// A BLOB larger than a buffer can sensibly be (bigblob) is read in 1 MiB pieces, row by row.
// A copy that reads through these drivers cannot spend less than this.
std::string FloorStyle(const std::string& driver, const std::string& shape)
{
    std::string style = driver == "sqlite" ? "every column as the driver's text, BLOBs as hex text, plain select"
                        : driver == "postgresql"
                            ? (shape == "bigblob" ? "every column but BLOBs cast to text on the server, BLOBs binary"
                               : gPostgreSqlFloor == "text"
                                   ? "every column cast to text on the server (BLOBs binary), each bound as characters"
                               : gPostgreSqlFloor == "record" && (shape == "blob" || shape == "blob10k")
                                   ? "each row's values but BLOBs as one row value's text (ROW(...)::text), split and unquoted here; BLOBs binary"
                               : gPostgreSqlFloor == "record"
                                   ? "each row as one row value's text (ROW(...)::text, BLOBs as hex), split and unquoted here"
                               : shape == "blob" || shape == "blob10k"
                                   ? "each row's values but BLOBs packed on the server into one text, split here; BLOBs binary"
                                   : "each row packed on the server into one text (values as text, BLOBs as hex), split here")
                        : gMariaDbFloor == "packed"
                            ? "each row packed on the server into one text (values as text, BLOBs as hex), split here, "
                              "key pages of 50,000 rows"
                        : gMariaDbFloor == "text" ? "every column but the key as the driver's text, key pages of 50,000 rows"
                                                  : "typed binding, key pages of 50,000 rows";
    if (gFloorCounts && gFloorCountsBeside)
        style = "the exact count on a connection of its own while the rows are read, " + style;
    else if (gFloorCounts)
        style = "the exact count first, then " + style;
    return style + (shape == "bigblob"   ? ", the BLOB in 1 MiB pieces, row by row"
                    : driver == "sqlite" ? ", row arrays of at most 256 rows and 512 KiB"
                                         : ", 256-row arrays") +
           ", streaming settings, one connection";
}

// The least a copy of the small tables needs through PostgreSQL's driver, on one connection: for
// each table the driver's column list (by escaped pattern, as the runner asks it), the key, the
// indexes and whether it may hold foreign keys (the runner's queries, prepared once), then its
// rows in one round trip (no server cursor), each packed into one text read as narrow text, no
// result described (the driver reads a table's catalog rows again when a result of its columns
// is described). ownColumns: the column list by the runner's own query, the driver asked only for
// a kind of column not seen before.
int SmallTablesFloorLoop(const std::string& driver, const std::string& shape, std::int64_t rows, bool ownColumns)
{
    if (driver != "postgresql")
        return 1;
    TODBCDatabase db;
    db.SetName(Dsn(driver));
    if (!db.Connect())
        return 1;
    TPostgreSqlCatalogQueries catalog(db.Connection());
    const std::string schema = "public";
    std::vector<char> buffer(64 << 10);
    std::int64_t values = 0;
    // Each row packed on the server into one text (values as text, BLOBs as hex), as the
    // floor reader of one table reads it: the driver's work once a row.
    std::vector<TPackedValueText> texts;
    for (const auto& c : Shape(shape))
        texts.push_back(c.type == "BLOB" ? TPackedValueText{"encode(" + c.name + ", 'hex')", "2 * octet_length(" + c.name + ")"}
                                         : TPackedValueText{c.name + "::text", ""});
    const std::string select = "SELECT " + PackedRowText(texts) + " FROM ";
    // Every value of every row as the driver's narrow text (as the runner reads UTF-8 text).
    auto readAll = [&](odbc::Statement& st) {
        const SQLHSTMT h = st.Handle();
        SQLSMALLINT columns = 0;
        SQLNumResultCols(h, &columns);
        while (SQL_SUCCEEDED(SQLFetch(h)))
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                SQLLEN length = 0;
                values += SQL_SUCCEEDED(SQLGetData(h, c, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(buffer.size()), &length));
            }
    };
    try {
        for (const std::string& table : TableNames(shape, rows)) {
            if (ownColumns) {
                std::optional<TPostgreSqlColumnRows> own = catalog.ColumnList().Columns(schema, table);
                if (!own)
                    return 1;
                while (own->Fetch())
                    values += own->Text(4).has_value();
            } else {
                odbc::Statement list(db.Connection());
                list.Columns(std::nullopt, schema, EscapePostgreSqlPattern(table), std::nullopt);
                readAll(list);
            }
            for (odbc::Statement* st : {catalog.PrimaryKeys(schema, table), catalog.Statistics(schema, table)}) {
                if (!st)
                    return 1;
                readAll(*st);
            }
            catalog.MayHaveForeignKeys(schema, table);
            odbc::Statement read(db.Connection());
            read.ExecDirect(select + table);
            readAll(read);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "small tables' floor: %s\n", e.what());
        return 1;
    }
    return values > 0 ? 0 : 1;
}

// Reads the rows whose id is in [first, last] (ids run 1..rows).
int FloorLoop(const std::string& driver, const std::string& shape, std::int64_t rows, std::int64_t first, std::int64_t last)
{
    const SQLHSTMT st = RawStatement(driver);
    if (!st)
        return 1;
    const bool whole = first <= 1 && last >= rows;
    const auto columns = Shape(shape);
    const bool pieces = shape == "bigblob";
    // The exact count, once (by the whole read or the first share): before the rows, or beside
    // them on a thread of its own (as the copy asks it while its readers read), joined at the end.
    auto countRows = [&driver, &shape, rows] {
        const SQLHSTMT counter = RawStatement(driver);
        const std::string count = "SELECT COUNT(*) FROM " + TableName(shape, rows);
        SQLBIGINT n = -1;
        if (!counter || !SQL_SUCCEEDED(SQLExecDirect(counter, (SQLCHAR*)count.c_str(), SQL_NTS)) ||
            !SQL_SUCCEEDED(SQLFetch(counter)) || !SQL_SUCCEEDED(SQLGetData(counter, 1, SQL_C_SBIGINT, &n, 0, nullptr)) ||
            n != rows)
            return false;
        SQLCloseCursor(counter);
        return true;
    };
    if (gFloorCounts && !gFloorCountsBeside && first <= 1 && !countRows())
        return 1;
    bool countedBeside = true;
    std::thread besideCount;
    if (gFloorCounts && gFloorCountsBeside && first <= 1)
        besideCount = std::thread([&] { countedBeside = countRows(); });
    struct TJoin {
        std::thread& Thread;
        ~TJoin()
        {
            if (Thread.joinable())
                Thread.join();
        }
    } joinCount{besideCount};
    // Bytes of a variable-length value's buffer: the shape's longest value (as text), and more.
    const SQLLEN width = shape == "blob10k"                       ? 24 << 10
                         : shape == "unicode"                     ? 16 << 10
                         : shape == "blob"                        ? 4 << 10
                         : shape == "text" || shape == "ledger" ? 2 << 10
                                                                  : 512;
    SQLULEN fetched = 0;
    const std::string table = TableName(shape, rows);
    std::string list;
    const bool packed = ((driver == "postgresql" && gPostgreSqlFloor != "text") || (driver == "mariadb" && gMariaDbFloor == "packed")) && !pieces;
    const bool record = packed && driver == "postgresql" && gPostgreSqlFloor == "record";
    // MariaDB's packed text comes after the key, which its pages are read by.
    const bool keyFirst = driver == "mariadb" && packed;
    const int at0 = keyFirst ? 1 : 0;
    // Large BLOBs read cheaper beside the packed text as binary data (measured: blob10k's floor
    // at 2.5-3.1 s with them packed, 1.2-1.3 s beside); short ones (mixed) cheaper packed.
    const bool blobsApart = shape == "blob" || shape == "blob10k";
    if (keyFirst) {
        // CONCAT is NULL when a value is; the length in bytes as PackedRowText writes it.
        list = "id, CONCAT(";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const auto& c = columns[i];
            const std::string text = c.type == "BLOB" ? "HEX(" + c.name + ")" : "CAST(" + c.name + " AS CHAR)";
            list += (i ? ", " : "") + std::string("COALESCE(CONCAT(LENGTH(") + text + "), ':', " + text + "), '-')";
        }
        list += ")";
    } else if (record) {
        list = "ROW(";
        bool any = false;
        for (const auto& c : columns)
            if (c.type != "BLOB" || !blobsApart) {
                list += (any ? ", " : "") + (c.type == "BLOB" ? "encode(" + c.name + ", 'hex')" : c.name);
                any = true;
            }
        list += ")::text";
        for (const auto& c : columns)
            if (c.type == "BLOB" && blobsApart)
                list += ", " + c.name;
    } else if (packed) {
        std::vector<TPackedValueText> texts;
        for (const auto& c : columns)
            if (c.type != "BLOB" || !blobsApart)
                texts.push_back(c.type == "BLOB" ? TPackedValueText{"encode(" + c.name + ", 'hex')", "2 * octet_length(" + c.name + ")"}
                                             : TPackedValueText{c.name + "::text", ""});
        list = PackedRowText(texts);
        for (const auto& c : columns)
            if (c.type == "BLOB" && blobsApart)
                list += ", " + c.name;
    } else {
        for (const auto& c : columns)
            list += (list.empty() ? "" : ", ") + (driver == "postgresql" && c.type != "BLOB" ? c.name + "::text" : c.name);
    }
    const std::string select = "SELECT " + list + " FROM " + table;
    const std::string upTo = " id <= " + std::to_string(last);
    constexpr std::int64_t kPageRows = 50000;
    auto pageSql = [&](std::int64_t after) {
        const std::string where = whole ? (after > 0 ? " WHERE id > " + std::to_string(after) : std::string())
                                        : " WHERE id > " + std::to_string(after) + " AND" + upTo;
        return select + where + " ORDER BY id LIMIT " + std::to_string(kPageRows);
    };
    const bool paged = driver == "mariadb";
    std::string sql = paged   ? pageSql(first - 1)
                      : whole ? select
                              : select + " WHERE id >= " + std::to_string(first) + " AND" + upTo;
    if (!SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS)))
        return 1;
    SQLSMALLINT n = 0;
    SQLNumResultCols(st, &n);
    struct TBound {
        std::vector<char> buffer;
        std::vector<SQLLEN> ind;
        SQLLEN element = 0;
        SQLSMALLINT cType = SQL_C_CHAR;
        bool variable = false, bound = true;
    };
    std::vector<TBound> bound(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        SQLSMALLINT type = 0;
        SQLDescribeCol(st, static_cast<SQLUSMALLINT>(c + 1), nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr);
        const bool binary = type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
        SQLSMALLINT cType = (binary || packed) && driver == "postgresql" ? SQL_C_BINARY : SQL_C_CHAR;
        SQLLEN element = packed && c == at0 ? width * static_cast<SQLLEN>(columns.size()) : width;
        if (driver == "sqlite") {
            // Every value as the driver's text, which is how it holds them: a number or a
            // timestamp asked for typed is printed and parsed once more. Buffers for the longest
            // text of each kind: a 64-bit integer, a double as SQLite prints it, a timestamp.
            switch (type) {
            case SQL_INTEGER: case SQL_SMALLINT: case SQL_TINYINT: case SQL_BIGINT:
                element = 24;
                break;
            case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
                element = 40;
                break;
            case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP:
                element = 32;
                break;
            default:
                break;
            }
        } else if (driver == "mariadb" && (packed || gMariaDbFloor == "text")) {
            // The key typed (the pages are read by it), the rest as the driver's text or the
            // packed text as its bytes.
            if (c == 0)
                cType = SQL_C_SBIGINT, element = 8;
            else if (packed || binary)
                cType = SQL_C_BINARY;
        } else if (driver == "mariadb") {
            switch (type) {
            case SQL_INTEGER: case SQL_SMALLINT: case SQL_TINYINT: case SQL_BIGINT:
                cType = SQL_C_SBIGINT, element = 8;
                break;
            case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
                cType = SQL_C_DOUBLE, element = 8;
                break;
            case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP:
                cType = SQL_C_TYPE_TIMESTAMP, element = sizeof(SQL_TIMESTAMP_STRUCT);
                break;
            default:
                if (binary)
                    cType = SQL_C_BINARY;
                break;
            }
        }
        TBound& b = bound[static_cast<std::size_t>(c)];
        b.cType = cType;
        b.element = element;
        b.variable = cType == SQL_C_CHAR || cType == SQL_C_BINARY;
        b.bound = !(pieces && binary);
    }
    // SQLite's driver steps its statement a row at a time whatever the array: its arrays save
    // calls, and arrays of large rows only cost fresh pages (256 rows of 10 KiB BLOBs: 1,400
    // more page faults than 21), so they hold at most 512 KiB there.
    SQLULEN arrayRows = pieces ? 1 : 256;
    if (driver == "sqlite" && !pieces) {
        SQLLEN rowBytes = 0;
        for (const TBound& b : bound)
            rowBytes += b.element;
        arrayRows = static_cast<SQLULEN>(std::clamp<SQLLEN>((512 << 10) / std::max<SQLLEN>(rowBytes, 1), 1, 256));
    }
    SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(arrayRows), 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    for (int c = 0; c < n; ++c) {
        TBound& b = bound[static_cast<std::size_t>(c)];
        b.ind.resize(arrayRows);
        if (!b.bound)
            continue;
        b.buffer.resize(static_cast<std::size_t>(b.element) * arrayRows);
        SQLBindCol(st, static_cast<SQLUSMALLINT>(c + 1), b.cType, b.buffer.data(), b.element, b.ind.data());
    }
    std::vector<char> piece(pieces ? 1 << 20 : 0);
    std::string unquoted;
    std::int64_t count = 0, inPage = 0, lastId = 0;
    bool cut = false;
    for (;;) {
        const SQLRETURN rc = SQLFetchScroll(st, SQL_FETCH_NEXT, 0);
        if (SQL_SUCCEEDED(rc)) {
            count += static_cast<std::int64_t>(fetched);
            inPage += static_cast<std::int64_t>(fetched);
            for (const TBound& b : bound)
                for (SQLULEN r = 0; b.bound && b.variable && r < fetched; ++r)
                    cut = cut || b.ind[r] == SQL_NO_TOTAL || b.ind[r] >= b.element;
            // A row value's text split into its values, each quoted one unquoted into a buffer of
            // its own (a malformed one fails the loop as a cut one).
            for (SQLULEN r = 0; record && !cut && r < fetched; ++r) {
                const TBound& p = bound[0];
                const char* at = p.buffer.data() + r * static_cast<std::size_t>(p.element);
                const char* const end = at + p.ind[r];
                std::size_t values = 0;
                if (at == end || *at++ != '(') {
                    cut = true;
                    break;
                }
                for (bool more = true; more && at < end; ++values) {
                    if (*at == '"') {
                        unquoted.clear();
                        for (++at; at < end;) {
                            if (*at == '"' && at + 1 < end && at[1] == '"')
                                unquoted += '"', at += 2;
                            else if (*at == '\\' && at + 1 < end)
                                unquoted += at[1], at += 2;
                            else if (*at == '"')
                                break;
                            else
                                unquoted += *at++;
                        }
                        ++at; // the closing quote
                    } else {
                        while (at < end && *at != ',' && *at != ')')
                            ++at;
                    }
                    more = at < end && *at == ',';
                    ++at; // the comma or the closing parenthesis
                }
                cut = at != end || values != columns.size() - (blobsApart ? 1 : 0);
            }
            // A packed row split into its values (a malformed one fails the loop as a cut one).
            for (SQLULEN r = 0; packed && !record && !cut && r < fetched; ++r) {
                const TBound& p = bound[static_cast<std::size_t>(at0)];
                const char* at = p.buffer.data() + r * static_cast<std::size_t>(p.element);
                const char* const end = at + p.ind[r];
                std::size_t values = 0;
                for (; at < end; ++values) {
                    if (*at == '-') {
                        ++at;
                        continue;
                    }
                    std::size_t length = 0;
                    while (at < end && *at >= '0' && *at <= '9')
                        length = length * 10 + static_cast<std::size_t>(*at++ - '0');
                    at += 1 + length; // the colon and the value
                }
                cut = at != end || values != columns.size() - (blobsApart && !keyFirst ? 1 : 0);
            }
            if (paged && fetched > 0)
                std::memcpy(&lastId, bound[0].buffer.data() + (fetched - 1) * 8, 8);
            for (int c = 0; pieces && c < n; ++c) {
                if (bound[static_cast<std::size_t>(c)].bound)
                    continue;
                SQLLEN got = 0;
                while (SQL_SUCCEEDED(SQLGetData(st, static_cast<SQLUSMALLINT>(c + 1), SQL_C_BINARY, piece.data(),
                                                static_cast<SQLLEN>(piece.size()), &got)) &&
                       (got == SQL_NO_TOTAL || got > static_cast<SQLLEN>(piece.size()))) {
                }
            }
            continue;
        }
        if (rc != SQL_NO_DATA)
            return 1;
        if (!paged || inPage < kPageRows)
            break;
        SQLCloseCursor(st);
        sql = pageSql(lastId);
        inPage = 0;
        if (!SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS)))
            return 1;
    }
    if (besideCount.joinable())
        besideCount.join();
    return count == last - first + 1 && !cut && countedBeside ? 0 : 1;
}

// The small tables' floor on SQLite, one connection: what any copy of a table asks through this
// driver, its columns, primary key, indexes and foreign keys, then its rows (every value as the
// driver's text, row arrays). own false: the driver's catalog calls (SQLColumns, SQLPrimaryKeys,
// SQLStatistics, SQLForeignKeys); true: SQLite's own records of the same by statements prepared
// once and run for each table (pragma_table_info, pragma_index_list with pragma_index_xinfo,
// pragma_foreign_key_list), the least catalog work through this driver.
int SmallFloorLoop(const std::string& driver, std::int64_t rows, bool own)
{
    const SQLHDBC dbc = RawConnection(driver);
    if (!dbc)
        return 1;
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    const char* pragmas[3] = {"SELECT * FROM pragma_table_info(?)",
                              "SELECT * FROM pragma_index_list(?1) il, pragma_index_xinfo(il.name)",
                              "SELECT * FROM pragma_foreign_key_list(?)"};
    SQLHSTMT kept[3] = {};
    char name[256] = {};
    SQLLEN nameLength = SQL_NTS;
    for (int q = 0; own && q < 3; ++q) {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &kept[q]);
        if (!SQL_SUCCEEDED(SQLPrepare(kept[q], (SQLCHAR*)pragmas[q], SQL_NTS)))
            return 1;
        SQLBindParameter(kept[q], 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, sizeof name - 1, 0, name, sizeof name,
                         &nameLength);
    }
    std::vector<char> cell(4096);
    SQLLEN got = 0;
    auto readAll = [&](SQLHSTMT h) {
        SQLSMALLINT n = 0;
        SQLNumResultCols(h, &n);
        std::int64_t count = 0;
        while (SQL_SUCCEEDED(SQLFetch(h))) {
            ++count;
            for (int c = 1; c <= n; ++c)
                SQLGetData(h, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, cell.data(), static_cast<SQLLEN>(cell.size()), &got);
        }
        SQLCloseCursor(h);
        return count;
    };
    const auto columns = Shape("small");
    constexpr SQLULEN kArray = 128;
    constexpr SQLLEN kWidth = 512;
    std::vector<std::vector<char>> buffers(columns.size(), std::vector<char>(kArray * kWidth));
    std::vector<std::vector<SQLLEN>> indicators(columns.size(), std::vector<SQLLEN>(kArray));
    SQLULEN fetched = 0;
    std::int64_t total = 0, catalogRows = 0;
    for (const std::string& table : TableNames("small", rows)) {
        if (own) {
            std::snprintf(name, sizeof name, "%s", table.c_str());
            for (SQLHSTMT h : kept) {
                if (!SQL_SUCCEEDED(SQLExecute(h)))
                    return 1;
                catalogRows += readAll(h);
            }
        } else {
            SQLColumns(st, nullptr, 0, nullptr, 0, (SQLCHAR*)table.c_str(), SQL_NTS, nullptr, 0);
            catalogRows += readAll(st);
            SQLPrimaryKeys(st, nullptr, 0, nullptr, 0, (SQLCHAR*)table.c_str(), SQL_NTS);
            catalogRows += readAll(st);
            SQLStatistics(st, nullptr, 0, nullptr, 0, (SQLCHAR*)table.c_str(), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
            catalogRows += readAll(st);
            SQLForeignKeys(st, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, (SQLCHAR*)table.c_str(), SQL_NTS);
            catalogRows += readAll(st);
        }
        const std::string sql = "SELECT * FROM " + table;
        SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kArray), 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        if (!SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS)))
            return 1;
        for (std::size_t c = 0; c < columns.size(); ++c)
            SQLBindCol(st, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, buffers[c].data(), kWidth, indicators[c].data());
        while (SQL_SUCCEEDED(SQLFetchScroll(st, SQL_FETCH_NEXT, 0)))
            total += static_cast<std::int64_t>(fetched);
        SQLCloseCursor(st);
        SQLFreeStmt(st, SQL_UNBIND);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    }
    return total == rows * kSmallTables && catalogRows > 0 ? 0 : 1;
}

// The floor reader on as many connections at once as the copy reads with, each its share of
// the ids: what reading costs when it must also be fast (one connection alone is slower than
// some dump tools).
int ParallelFloorLoop(const std::string& driver, const std::string& shape, std::int64_t rows)
{
    const std::int64_t parts = std::max(1, OdbcRangeReaders());
    std::vector<int> results(static_cast<std::size_t>(parts), 1);
    std::vector<std::thread> readers;
    for (std::int64_t k = 0; k < parts; ++k)
        readers.emplace_back([&, k] {
            results[static_cast<std::size_t>(k)] =
                FloorLoop(driver, shape, rows, rows * k / parts + 1, rows * (k + 1) / parts);
        });
    for (auto& t : readers)
        t.join();
    return std::all_of(results.begin(), results.end(), [](int r) { return r == 0; }) ? 0 : 1;
}

// The runner's read path: the ODBC source's row query as the import opens it, every value read
// into a slot.
int SourceLoop(const std::string& driver, const std::string& shape, std::int64_t rows)
{
    TODBCDatabase db;
    db.SetName(Dsn(driver));
    if (!db.Connect())
        return 1;
    std::vector<std::string> columns;
    for (const auto& c : Shape(shape))
        columns.push_back(c.name);
    auto query = db.CreateRowQuery(SelectAll(shape, rows), TableName(shape, rows), columns, "", qfForwardOnly | qfStreamRows);
    query->Open();
    std::vector<TVariant> slots(static_cast<std::size_t>(query->FieldCount()));
    std::int64_t count = 0;
    for (; !query->Eof(); query->Next(), ++count)
        for (int i = 0; i < query->FieldCount(); ++i)
            query->ReadValue(i, slots[static_cast<std::size_t>(i)]);
    return count == rows ? 0 : 1;
}

TRun RunLoop(const char* self, const std::string& kind, const std::string& driver, const std::string& shape, std::int64_t rows)
{
    std::vector<std::string> argv{self, "--loop=" + kind, "--drivers=" + driver, "--shapes=" + shape,
                                  "--rows=" + std::to_string(rows), "--big-bytes=" + std::to_string(gBigBytes),
                                  "--mariadb-floor=" + gMariaDbFloor, "--postgresql-floor=" + gPostgreSqlFloor};
    if (gFloorCounts)
        argv.push_back(gFloorCountsBeside ? "--floor-counts=beside" : "--floor-counts");
    return RunChild(argv);
}

std::string Fixed(double v, int digits = 2)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// The median of the repetitions (others share the machine; the median resists their bursts).
TRun Median(std::vector<TRun> runs)
{
    TRun m;
    auto pick = [&](auto field) {
        std::vector<double> v;
        for (const auto& r : runs)
            v.push_back(r.*field);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    m.wall = pick(&TRun::wall);
    m.cpu = pick(&TRun::cpu);
    m.rssMb = pick(&TRun::rssMb);
    m.serverCpu = pick(&TRun::serverCpu);
    m.faults = pick(&TRun::faults);
    m.busiestThreadCpu = pick(&TRun::busiestThreadCpu);
    m.ok = std::all_of(runs.begin(), runs.end(), [](const TRun& r) { return r.ok; });
    return m;
}

// The load averages of the runs: median (lowest-highest).
std::string LoadText(const std::vector<TRun>& runs)
{
    std::vector<double> v;
    for (const auto& r : runs)
        v.push_back(r.load);
    std::sort(v.begin(), v.end());
    return Fixed(v[v.size() / 2], 1) + " (" + Fixed(v.front(), 1) + "-" + Fixed(v.back(), 1) + ")";
}

bool SameBytes(const std::string& a, const std::string& b)
{
    return fs::exists(a) && fs::exists(b) && std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}

// The least any copy spends after reading, whatever its formatting: this script's own text,
// held in memory as UTF-8, made UTF-16 by the runner's converter in 1 MiB parts and written to a
// new file, on one thread. The least CPU (user + system) of three writes: the first write of a
// process takes fresh pages, which this VM makes the host fault in; later ones reuse the pages
// the last file freed, as the runner's own writer reuses its pages.
double ScriptWriteCpu(const std::string& script)
{
    std::ifstream in(script, std::ios::binary);
    std::string wide((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t from = wide.size() >= 2 && wide[0] == '\xFF' && wide[1] == '\xFE' ? 2 : 0;
    std::u16string units((wide.size() - from) / 2, u'\0');
    std::memcpy(units.data(), wide.data() + from, units.size() * 2);
    std::string().swap(wide);
    const std::string text = Utf16ToUtf8(units);
    std::u16string().swap(units);
    auto threadCpu = [] {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    constexpr std::size_t kPart = 512 << 10; // bytes of UTF-8: at most 1 MiB of UTF-16
    std::vector<char> part(2 * kPart);
    const std::string out = kWork + "/script-alone.sql";
    double least = 0;
    for (int rep = 0; rep < 3; ++rep) {
        const double start = threadCpu();
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool ok = fd >= 0;
        for (std::size_t at = 0; ok && at < text.size();) {
            // Parts end between characters, as the runner's do.
            std::size_t end = std::min(text.size(), at + kPart);
            while (end < text.size() && end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                --end;
            const std::size_t bytes = ConvertUtf16LE(std::string_view(text).substr(at, end - at), part.data());
            ok = ::write(fd, part.data(), bytes) == static_cast<ssize_t>(bytes);
            at = end;
        }
        if (fd >= 0)
            ::close(fd);
        const double cpu = threadCpu() - start;
        ::unlink(out.c_str());
        if (!ok)
            return -1;
        least = rep == 0 ? cpu : std::min(least, cpu);
    }
    return least;
}

// The rows of a script: each row's values start a line with "(" (the shapes' values hold no line
// breaks). UTF-16 (with or without its byte-order mark) or UTF-8, read in pieces.
std::int64_t CountScriptRows(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    std::int64_t rows = 0;
    bool wide = false, first = true, lineStart = true;
    std::size_t offset = 0; // bytes into the current UTF-16 unit
    char low = 0;
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        const std::size_t n = static_cast<std::size_t>(in.gcount());
        std::size_t i = 0;
        if (first) {
            first = false;
            if (n >= 2 && buffer[0] == '\xFF' && buffer[1] == '\xFE') {
                wide = true;
                i = 2;
            } else {
                wide = n >= 2 && buffer[1] == 0; // UTF-16 without the mark: an ASCII first character
            }
        }
        for (; i < n; ++i) {
            char c = buffer[i];
            if (wide) {
                if (offset++ == 0) {
                    low = c;
                    continue;
                }
                offset = 0;
                if (c != 0) {
                    lineStart = false;
                    continue;
                }
                c = low;
            }
            if (lineStart && c == '(')
                ++rows;
            lineStart = c == '\n';
        }
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::int64_t> rowCounts{1000000, 5000000};
    std::vector<std::string> shapes{"mixed", "wide", "text", "blob", "blob10k"};
    std::vector<std::string> drivers{"sqlite", "postgresql", "mariadb"};
    int reps = 5, divisor = 5;
    bool keep = false, online = true;
    std::string loop, baseline;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* key) { return a.rfind(key, 0) == 0 ? a.substr(std::string(key).size()) : std::string(); };
        if (auto v = value("--rows="); !v.empty()) {
            rowCounts.clear();
            for (const auto& r : Split(v))
                rowCounts.push_back(std::stoll(r));
        } else if (auto v = value("--shapes="); !v.empty()) {
            shapes = Split(v);
        } else if (auto v = value("--drivers="); !v.empty()) {
            drivers = Split(v);
        } else if (auto v = value("--reps="); !v.empty()) {
            reps = std::max(1, std::stoi(v));
        } else if (auto v = value("--big-bytes="); !v.empty()) {
            gBigBytes = std::stoll(v);
        } else if (auto v = value("--mariadb-floor="); !v.empty()) {
            gMariaDbFloor = v;
        } else if (auto v = value("--postgresql-floor="); !v.empty()) {
            gPostgreSqlFloor = v;
        } else if (a == "--floor-counts") {
            gFloorCounts = true;
        } else if (a == "--floor-counts=beside") {
            gFloorCounts = gFloorCountsBeside = true;
        } else if (auto v = value("--shape-divisor="); !v.empty()) {
            divisor = std::max(1, std::stoi(v));
        } else if (auto v = value("--loop="); !v.empty()) {
            loop = v;
        } else if (auto v = value("--baseline="); !v.empty()) {
            baseline = v;
        } else if (a == "--no-online") {
            online = false;
        } else if (a == "--keep-servers") {
            keep = true;
        } else {
            std::cerr << "unknown argument " << a << "\n";
            return 2;
        }
    }
    try {
        if (!loop.empty()) { // a child: the environment is set by the parent
            // The runner's settings for the SQLite library (no memory statistics, no lock
            // around each call), unless asked to measure the library's default.
            if (!std::getenv("ORVEX_BENCH_SQLITE_MEMSTATUS")) {
                sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
                sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
            }
            if ((loop == "floor" || loop == "floor-own") && shapes.at(0) == "small")
                return SmallTablesFloorLoop(drivers.at(0), shapes.at(0), rowCounts.at(0), loop == "floor-own");
            if (loop == "floor")
                return FloorLoop(drivers.at(0), shapes.at(0), rowCounts.at(0), 1, rowCounts.at(0));
            if (loop == "floor-parallel")
                return ParallelFloorLoop(drivers.at(0), shapes.at(0), rowCounts.at(0));
            if (loop == "small-floor" || loop == "small-floor-own")
                return SmallFloorLoop(drivers.at(0), rowCounts.at(0), loop == "small-floor-own");
            return loop == "driver" ? DriverLoop(drivers.at(0), shapes.at(0), rowCounts.at(0))
                                    : SourceLoop(drivers.at(0), shapes.at(0), rowCounts.at(0));
        }
        StartServers(drivers);
        WriteRecorderAnswers();
        std::printf("%-10s %-7s %8s | %-22s | %-22s | %-14s | %-20s | %-16s | %-17s | %s\n", "driver", "shape", "rows",
                    "dump wall cpu MB", "orvex wall cpu MB", "ratio wall cpu", "load med (min-max)", "busiest thread",
                    "1-conn loops drv src", "output");
        for (const auto& shape : shapes) {
            std::vector<std::int64_t> counts = rowCounts;
            if (shape == "bigblob")
                counts = {1};
            else if (shape == "small")
                counts = {100};
            else if (shape == "narrow" || shape == "ledger")
                counts = {rowCounts.front()};
            else if (shape != "mixed")
                counts = {std::max<std::int64_t>(1, rowCounts.front() / divisor / (shape == "blob10k" ? 10 : 1))};
            for (const auto rows : counts) {
                for (const auto& driver : drivers) {
                    const bool small = shape == "small";
                    const std::int64_t allRows = rows * (small ? kSmallTables : 1);
                    EnsureTable(driver, shape, rows);
                    gServerDriver = driver;
                    // Warm-up: caches, the servers' buffers and the loops' pages, not counted.
                    RunDump(driver, shape, rows);
                    RunOrvex(driver, shape, rows);
                    if (!baseline.empty())
                        RunOrvex(driver, shape, rows, baseline);
                    // The read-only loops read one table: none for the small tables.
                    const int loopReps = small ? 0 : reps;
                    // For them, PostgreSQL's floor of the catalog work and rows any copy needs.
                    const bool pgSmallFloor = small && driver == "postgresql";
                    if (pgSmallFloor) {
                        RunLoop(argv[0], "floor", driver, shape, rows);
                        RunLoop(argv[0], "floor-own", driver, shape, rows);
                    }
                    if (!small) {
                        RunLoop(argv[0], "driver", driver, shape, rows);
                        RunLoop(argv[0], "source", driver, shape, rows);
                        RunLoop(argv[0], "floor", driver, shape, rows);
                        RunLoop(argv[0], "floor-parallel", driver, shape, rows);
                    }
                    const bool smallFloor = small && driver == "sqlite";
                    if (smallFloor) {
                        RunLoop(argv[0], "small-floor", driver, shape, rows);
                        RunLoop(argv[0], "small-floor-own", driver, shape, rows);
                    }
                    std::vector<TRun> smallFloors, smallOwnFloors, ownColumnFloors;
                    std::vector<TRun> dumps, runs, baselines, driverLoops, sourceLoops, floorLoops, parallelLoops;
                    bool identical = true;
                    const std::string firstScript = kWork + "/first-" + driver + ".sql";
                    for (int r = 0; r < reps; ++r) { // paired: a dump and a copy, in turn
                        dumps.push_back(RunDump(driver, shape, rows));
                        if (baseline.empty()) {
                            runs.push_back(RunOrvex(driver, shape, rows, ORVEX_BENCH_CAPP, r == 0 ? firstScript : ""));
                        } else {
                            const std::string mine = r == 0 ? firstScript : "";
                            const std::string theirs = r == 0 ? kWork + "/compare-baseline.sql" : "";
                            if (r % 2 == 0)
                                baselines.push_back(RunOrvex(driver, shape, rows, baseline, theirs));
                            runs.push_back(RunOrvex(driver, shape, rows, ORVEX_BENCH_CAPP, mine));
                            if (r % 2 == 1)
                                baselines.push_back(RunOrvex(driver, shape, rows, baseline, theirs));
                            if (r == 0) {
                                identical = SameBytes(mine, theirs);
                                std::error_code ec;
                                fs::remove(theirs, ec);
                            }
                        }
                    }
                    for (int r = 0; pgSmallFloor && r < reps; ++r) {
                        floorLoops.push_back(RunLoop(argv[0], "floor", driver, shape, rows));
                        ownColumnFloors.push_back(RunLoop(argv[0], "floor-own", driver, shape, rows));
                    }
                    for (int r = 0; smallFloor && r < reps; ++r) {
                        smallFloors.push_back(RunLoop(argv[0], "small-floor", driver, shape, rows));
                        smallOwnFloors.push_back(RunLoop(argv[0], "small-floor-own", driver, shape, rows));
                    }
                    for (int r = 0; r < loopReps; ++r) {
                        driverLoops.push_back(RunLoop(argv[0], "driver", driver, shape, rows));
                        sourceLoops.push_back(RunLoop(argv[0], "source", driver, shape, rows));
                        floorLoops.push_back(RunLoop(argv[0], "floor", driver, shape, rows));
                        parallelLoops.push_back(RunLoop(argv[0], "floor-parallel", driver, shape, rows));
                    }
                    // The output: every row in the script, and the same bytes as a run on one
                    // core (one reading connection) writes; that run's CPU is shown beside it,
                    // the same work without the cost of handing it between cores.
                    const std::int64_t scriptRows = CountScriptRows(firstScript);
                    const double writeCpu = ScriptWriteCpu(firstScript);
                    const std::string oneCoreScript = kWork + "/one-core-" + driver + ".sql";
                    const TRun oneCore = RunOrvex(driver, shape, rows, ORVEX_BENCH_CAPP, oneCoreScript, true);
                    const bool sameAsOneCore = oneCore.ok && SameBytes(firstScript, oneCoreScript);
                    std::error_code ec;
                    fs::remove(firstScript, ec);
                    fs::remove(oneCoreScript, ec);
                    // Ratios of the pairs, then their median.
                    std::vector<TRun> ratios;
                    for (int r = 0; r < reps; ++r)
                        ratios.push_back({runs[r].wall / dumps[r].wall, runs[r].cpu / dumps[r].cpu, 0, 0, true});
                    std::vector<TRun> all = dumps;
                    all.insert(all.end(), runs.begin(), runs.end());
                    all.insert(all.end(), baselines.begin(), baselines.end());
                    const TRun d = Median(dumps), o = Median(runs), q = Median(ratios);
                    const TRun dl = small ? TRun{} : Median(driverLoops), sl = small ? TRun{} : Median(sourceLoops);
                    std::printf("%-10s %-7s %8lld | %5s %5s %5.0f%s | %6s %6s %6.0f%s | %5s x %5s x | %s | %5s s of %5s s | %5s s %5s s cpu | rows %s, "
                                "1-core %s (cpu %s s)\n",
                                driver.c_str(), shape.c_str(), static_cast<long long>(rows), Fixed(d.wall).c_str(),
                                Fixed(d.cpu).c_str(), d.rssMb, d.ok ? "" : " (failed)", Fixed(o.wall).c_str(),
                                Fixed(o.cpu).c_str(), o.rssMb, o.ok ? "" : " (failed)", Fixed(q.wall).c_str(),
                                Fixed(q.cpu).c_str(), LoadText(all).c_str(), Fixed(o.busiestThreadCpu).c_str(),
                                Fixed(o.cpu).c_str(), Fixed(dl.cpu).c_str(), Fixed(sl.cpu).c_str(),
                                scriptRows == allRows ? "all" : ("MISSING: " + std::to_string(scriptRows)).c_str(),
                                sameAsOneCore ? "identical" : "DIFFER", Fixed(oneCore.cpu).c_str());
                    {
                        // The server's work beside the client's, and the page faults: medians, and
                        // the median of the pairs' ratios of client plus server CPU.
                        std::vector<TRun> both;
                        for (int r = 0; r < reps; ++r)
                            both.push_back({0, (runs[r].cpu + runs[r].serverCpu) / (dumps[r].cpu + dumps[r].serverCpu), 0, 0, true});
                        std::printf("%-10s %-7s %8s | server cpu: dump %s s, copy %s s; client + server cpu: dump %s s, copy %s s = %s x; "
                                    "page faults: dump %.0f, copy %.0f (%s x)\n",
                                    "", "", "", Fixed(Median(dumps).serverCpu).c_str(), Fixed(o.serverCpu).c_str(),
                                    Fixed(d.cpu + d.serverCpu).c_str(), Fixed(o.cpu + o.serverCpu).c_str(),
                                    Fixed(Median(both).cpu).c_str(), d.faults, o.faults, Fixed(o.faults / std::max(d.faults, 1.0)).c_str());
                        std::vector<double> lows;
                        for (const TRun& r : runs)
                            lows.push_back(r.cpu);
                        std::vector<double> dumpLows;
                        for (const TRun& r : dumps)
                            dumpLows.push_back(r.cpu);
                        std::printf("%-10s %-7s %8s | least cpu: dump %s s, copy %s s; least wall: dump %s s, copy %s s\n", "", "", "",
                                    Fixed(*std::min_element(dumpLows.begin(), dumpLows.end())).c_str(),
                                    Fixed(*std::min_element(lows.begin(), lows.end())).c_str(),
                                    Fixed(std::min_element(dumps.begin(), dumps.end(), [](const TRun& a, const TRun& b) { return a.wall < b.wall; })->wall).c_str(),
                                    Fixed(std::min_element(runs.begin(), runs.end(), [](const TRun& a, const TRun& b) { return a.wall < b.wall; })->wall).c_str());
                    }
                    for (int own = 0; pgSmallFloor && own < 2; ++own) {
                        const std::vector<TRun>& loops = own ? ownColumnFloors : floorLoops;
                        std::vector<TRun> floorRatios, bothRatios, overFloor, wallRatios, copyBoth;
                        for (int r = 0; r < reps; ++r) {
                            floorRatios.push_back({0, loops[r].cpu / dumps[r].cpu, 0, 0, true});
                            bothRatios.push_back({0, (loops[r].cpu + loops[r].serverCpu) / (dumps[r].cpu + dumps[r].serverCpu), 0, 0, true});
                            overFloor.push_back({0, runs[r].cpu / loops[r].cpu, 0, 0, true});
                            wallRatios.push_back({0, loops[r].wall / dumps[r].wall, 0, 0, true});
                            copyBoth.push_back({0, (runs[r].cpu + runs[r].serverCpu) / (loops[r].cpu + loops[r].serverCpu), 0, 0, true});
                        }
                        const TRun f = Median(loops);
                        std::printf("%-10s %-7s %8s | floor reader (each table: %s, key, indexes, foreign keys "
                                    "by prepared queries, rows in one round trip packed, one connection): wall %s s = %s x the "
                                    "dump's; cpu %s s = %s x the dump's; server %s s; client + server %s s = %s x the dump's; the "
                                    "copy's cpu = %s x the floor's, its client + server %s x%s\n",
                                    "", "", "", own ? "the column list by our own query" : "the driver's column list",
                                    Fixed(f.wall).c_str(), Fixed(Median(wallRatios).cpu).c_str(), Fixed(f.cpu).c_str(),
                                    Fixed(Median(floorRatios).cpu).c_str(), Fixed(f.serverCpu).c_str(),
                                    Fixed(f.cpu + f.serverCpu).c_str(), Fixed(Median(bothRatios).cpu).c_str(),
                                    Fixed(Median(overFloor).cpu).c_str(), Fixed(Median(copyBoth).cpu).c_str(),
                                    f.ok ? "" : " (failed)");
                    }
                    if (smallFloor) {
                        // The least any copy of the tables asks through this driver, beside the dump.
                        for (const bool own : {false, true}) {
                            const std::vector<TRun>& loops = own ? smallOwnFloors : smallFloors;
                            std::vector<TRun> overDump, copyOver;
                            for (int r = 0; r < reps; ++r) {
                                overDump.push_back({0, loops[r].cpu / dumps[r].cpu, 0, 0, true});
                                copyOver.push_back({0, runs[r].cpu / loops[r].cpu, 0, 0, true});
                            }
                            const TRun f = Median(loops);
                            std::printf("%-10s %-7s %8s | floor reader (%s, then every row as the driver's text, "
                                        "128-row arrays, one connection): wall %s s cpu %s s %3.0f MB = %s x the dump's cpu, "
                                        "%s x its wall; the copy's cpu = %s x the floor's%s\n",
                                        "", "", "",
                                        own ? "each table's columns, indexes with their columns and foreign keys by "
                                              "SQLite's own records, statements prepared once"
                                            : "each table's SQLColumns, SQLPrimaryKeys, SQLStatistics, SQLForeignKeys",
                                        Fixed(f.wall).c_str(), Fixed(f.cpu).c_str(), f.rssMb,
                                        Fixed(Median(overDump).cpu).c_str(), Fixed(f.wall / d.wall).c_str(),
                                        Fixed(Median(copyOver).cpu).c_str(), f.ok ? "" : " (failed)");
                        }
                    }
                    if (!small) {
                        // The driver's floor beside the dump (the loops ran after the pairs, in the
                        // same order, so the r-th of each is compared).
                        std::vector<TRun> floorRatios;
                        for (int r = 0; r < reps; ++r)
                            floorRatios.push_back({0, floorLoops[r].cpu / dumps[r].cpu, 0, 0, true});
                        const TRun f = Median(floorLoops);
                        std::vector<TRun> overFloor;
                        for (int r = 0; r < reps; ++r)
                            overFloor.push_back({0, runs[r].cpu / floorLoops[r].cpu, 0, 0, true});
                        std::printf("%-10s %-7s %8s | floor reader (%s): wall %s s cpu %s s %3.0f MB = %s x the dump's cpu; "
                                    "the copy's cpu = %s x the floor's%s; with the server: floor %s s = %s x the dump's\n",
                                    "", "", "", FloorStyle(driver, shape).c_str(), Fixed(f.wall).c_str(), Fixed(f.cpu).c_str(),
                                    f.rssMb, Fixed(Median(floorRatios).cpu).c_str(), Fixed(Median(overFloor).cpu).c_str(),
                                    f.ok ? "" : " (failed)", Fixed(f.cpu + f.serverCpu).c_str(),
                                    Fixed((f.cpu + f.serverCpu) / std::max(d.cpu + d.serverCpu, 1e-9)).c_str());
                        std::vector<TRun> parallelRatios, overParallel;
                        for (int r = 0; r < reps; ++r) {
                            parallelRatios.push_back({parallelLoops[r].wall / dumps[r].wall, parallelLoops[r].cpu / dumps[r].cpu, 0, 0, true});
                            overParallel.push_back({0, runs[r].cpu / parallelLoops[r].cpu, 0, 0, true});
                        }
                        const TRun p = Median(parallelLoops), pr = Median(parallelRatios);
                        // Its least wall beside the dump's: under load the least is the nearest to what
                        // the reading itself takes; the server's CPU for the copy's client plus server.
                        double leastWall = parallelLoops[0].wall;
                        for (const TRun& run : parallelLoops)
                            leastWall = std::min(leastWall, run.wall);
                        std::printf("%-10s %-7s %8s | the same on %d connections at once (a share of the ids each): wall %s s cpu %s s "
                                    "%3.0f MB = %s x the dump's wall, %s x its cpu; the copy's cpu = %s x this%s; least wall %s s; "
                                    "with the server: %s s = %s x the dump's\n",
                                    "", "", "", std::max(1, OdbcRangeReaders()), Fixed(p.wall).c_str(), Fixed(p.cpu).c_str(),
                                    p.rssMb, Fixed(pr.wall).c_str(), Fixed(pr.cpu).c_str(), Fixed(Median(overParallel).cpu).c_str(),
                                    p.ok ? "" : " (failed)", Fixed(leastWall).c_str(), Fixed(p.cpu + p.serverCpu).c_str(),
                                    Fixed((p.cpu + p.serverCpu) / std::max(d.cpu + d.serverCpu, 1e-9)).c_str());
                        std::printf("%-10s %-7s %8s | the script's text alone made UTF-16 and written (no reading, no formatting, one "
                                    "thread, least of 3): cpu %s s; the floor's cpu and it = %s x the floor's, the 3 connections' and "
                                    "it = %s x the floor's\n",
                                    "", "", "", writeCpu < 0 ? "(failed)" : Fixed(writeCpu).c_str(),
                                    Fixed((f.cpu + writeCpu) / f.cpu).c_str(), Fixed((p.cpu + writeCpu) / f.cpu).c_str());
                    }
                    if (shape == "bigblob") {
                        const double mb = static_cast<double>(gBigBytes) / 1e6;
                        std::printf("%-10s %-7s %8s | one BLOB of %s MB: %s ms a MB (cpu %s ms), peak %.0f MB = %s times the value\n",
                                    "", "", "", Fixed(mb, 0).c_str(), Fixed(o.wall / mb * 1000, 1).c_str(),
                                    Fixed(o.cpu / mb * 1000, 1).c_str(), o.rssMb, Fixed(o.rssMb / mb).c_str());
                    }
                    if (!baseline.empty()) {
                        std::vector<TRun> against;
                        for (int r = 0; r < reps; ++r)
                            against.push_back({runs[r].wall / baselines[r].wall, runs[r].cpu / baselines[r].cpu, 0,
                                               runs[r].busiestThreadCpu / baselines[r].busiestThreadCpu, true});
                        // Client plus server CPU of each pair (the server's share of a copy is the runner's
                        // statements' cost too).
                        std::vector<TRun> bothAgainst;
                        for (int r = 0; r < reps; ++r)
                            bothAgainst.push_back({0, (runs[r].cpu + runs[r].serverCpu) / (baselines[r].cpu + baselines[r].serverCpu), 0, 0, true});
                        const TRun b = Median(baselines), v = Median(against);
                        std::printf("%-10s %-7s %8s | baseline wall %s s cpu %s s %3.0f MB busiest %s s%s server %s s | new/baseline wall %s cpu %s "
                                    "busiest %s c+s %s | scripts %s\n",
                                    "", "", "", Fixed(b.wall).c_str(), Fixed(b.cpu).c_str(), b.rssMb,
                                    Fixed(b.busiestThreadCpu).c_str(), b.ok ? "" : " (failed)", Fixed(b.serverCpu).c_str(),
                                    Fixed(v.wall).c_str(), Fixed(v.cpu).c_str(), Fixed(v.busiestThreadCpu).c_str(),
                                    Fixed(Median(bothAgainst).cpu).c_str(), identical ? "identical" : "DIFFER");
                    }
                    if (online && !small) {
                        RunOnline(driver, shape, rows); // warm-up
                        if (!baseline.empty())
                            RunOnline(driver, shape, rows, baseline);
                        std::vector<TRun> onlineRuns, baselineRuns, against;
                        for (int r = 0; r < reps; ++r) {
                            // In turns, as the script pairs are.
                            if (!baseline.empty() && r % 2 == 1)
                                baselineRuns.push_back(RunOnline(driver, shape, rows, baseline));
                            onlineRuns.push_back(RunOnline(driver, shape, rows));
                            if (!baseline.empty() && r % 2 == 0)
                                baselineRuns.push_back(RunOnline(driver, shape, rows, baseline));
                            if (!baseline.empty())
                                against.push_back({baselineRuns.back().wall / onlineRuns.back().wall, 0, 0, 0, true});
                        }
                        const TRun n = Median(onlineRuns);
                        std::printf("%-10s %-7s %8s | online into the recorder: wall %s s cpu %s s %3.0f MB, %s rows/s | load %s | rows %s\n",
                                    "", "", "", Fixed(n.wall).c_str(), Fixed(n.cpu).c_str(), n.rssMb,
                                    Fixed(static_cast<double>(rows) / n.wall, 0).c_str(), LoadText(onlineRuns).c_str(),
                                    n.ok ? "all" : "MISSING or failed");
                        if (!baseline.empty()) {
                            const TRun b = Median(baselineRuns);
                            std::printf("%-10s %-7s %8s | online, baseline: wall %s s cpu %s s %3.0f MB, %s rows/s | new/baseline rows/s %s | rows %s\n",
                                        "", "", "", Fixed(b.wall).c_str(), Fixed(b.cpu).c_str(), b.rssMb,
                                        Fixed(static_cast<double>(rows) / b.wall, 0).c_str(), Fixed(Median(against).wall).c_str(),
                                        b.ok ? "all" : "MISSING or failed");
                        }
                    }
                    std::fflush(stdout);
                }
            }
        }
        if (!keep)
            StopServers();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        if (!keep)
            StopServers();
        return 1;
    }
    return 0;
}
