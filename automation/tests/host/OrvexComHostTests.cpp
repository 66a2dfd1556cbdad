// A host program of the Orvex_com library: it loads the library by its path, as hosts do, and
// reaches it only through its exported factory (the test's own helpers are linked beside it, the
// library keeps its own hidden copies). Built with the asan preset this program shows a use after free or a leak of the
// library; built with the tsan preset, a data race of two objects running at once. The source is
// a real SQLite database; the recording ODBC driver stands in for SQL Server (none runs here).
//
// The library holds a call at named points when the host defines OrvexComTestPause (this program
// exports it): "execute-entered", "execute-returning" (after the run's last lock, just before
// Execute returns) and "object-destroyed".
#include "automation/OrvexComClient.h"
#include "automation/tests/AutomationTestSupport.h"
#include "framework/SysUtils.h"
#include "metadata/tests/servers/OdbcTestEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using namespace orvex;
using namespace orvex::testing;
using ::testing::HasSubstr;

namespace {

std::mutex gPauseLock;
std::function<void(IOrvexCOM*, const std::string&)> gPause;
std::mutex gDestroyedLock;
std::set<const IOrvexCOM*> gDestroyed;

bool Destroyed(const IOrvexCOM* object)
{
    std::lock_guard guard(gDestroyedLock);
    return gDestroyed.count(object) > 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void OrvexComTestPause(IOrvexCOM* object, const char* point)
{
    if (std::string(point) == "object-destroyed") {
        std::lock_guard guard(gDestroyedLock);
        gDestroyed.insert(object);
        return;
    }
    std::function<void(IOrvexCOM*, const std::string&)> pause;
    {
        std::lock_guard guard(gPauseLock);
        pause = gPause;
    }
    if (pause)
        pause(object, point);
}

namespace {

TOrvexComLibrary& Library()
{
    static TOrvexComLibrary library(ORVEX_COM_PATH);
    return library;
}

struct TPauseScope {
    explicit TPauseScope(std::function<void(IOrvexCOM*, const std::string&)> pause)
    {
        std::lock_guard guard(gPauseLock);
        gPause = std::move(pause);
    }
    ~TPauseScope()
    {
        std::lock_guard guard(gPauseLock);
        gPause = nullptr;
    }
};

// Counts the events; calls OnEvent with each event's number (from 0) before counting it.
class TCountingSink : public IOrvexCOMEvents {
public:
    int Count = 0;
    std::function<void(int)> OnEvent;
    void OnWriteMsg(const char*) override { Next(); }
    void OnStartImport(std::int32_t) override { Next(); }
    void OnTableFinish() override { Next(); }

private:
    void Next()
    {
        if (OnEvent)
            OnEvent(Count);
        ++Count;
    }
};

std::size_t InsertCount(const recorder::RecorderLog& log)
{
    std::size_t n = 0;
    for (const std::string& statement : CopyStatements(log))
        n += statement.rfind("INSERT INTO [dbo].[visits]", 0) == 0;
    return n;
}

} // namespace

// The host releases its object at every point of a run: in each event handler, on the thread
// of the run, and from another thread while Execute is held at its start and between its last
// unlock and its return. Each time the run copies every table, Execute answers, and the object
// is freed only once Execute has returned (never while the call still uses it).
TEST(OrvexComHost, ReleasedAtEveryPointOfARunTheObjectOutlivesTheCall)
{
    TShopRun run("com-host-release");
    int events = 0;
    {
        TOrvexComObject com = Library().CreateObject();
        TCountingSink sink;
        ASSERT_EQ(com->Advise(&sink), ORVEX_COM_S_OK);
        ASSERT_EQ(com->Execute(run.Project.c_str(), "", 0), ORVEX_COM_S_OK);
        std::int32_t code = -1;
        ASSERT_EQ(com->ResultCode(&code), ORVEX_COM_S_OK);
        ASSERT_EQ(code, 0);
        events = sink.Count;
    }
    ASSERT_GT(events, 10);
    const std::size_t visits = InsertCount(run.Rec.Log());
    ASSERT_EQ(visits, 4u);

    struct TPoint {
        std::string Name;
        int Event = -1;          // release in this event's handler
        std::string PausePoint;  // or from another thread while Execute is held here
    };
    std::vector<TPoint> points;
    for (int i = 0; i < events; ++i)
        points.push_back({"event " + std::to_string(i), i, {}});
    points.push_back({"Execute entered", -1, "execute-entered"});
    points.push_back({"between the last unlock and the return", -1, "execute-returning"});

    for (const TPoint& p : points) {
        SCOPED_TRACE(p.Name);
        run.Rec.Log().Clear();
        IOrvexCOM* com = Library().CreateObject().release();
        {
            std::lock_guard guard(gDestroyedLock);
            gDestroyed.erase(com); // an earlier object may have had the same address
        }
        TCountingSink sink;
        bool released = false, destroyedWhileHeld = false, destroyedAtReturn = false;
        sink.OnEvent = [&](int i) {
            if (i == p.Event) {
                com->Release();
                released = true;
                com->Release(); // a second release of the released object does nothing
            }
        };
        TPauseScope pause([&](IOrvexCOM* object, const std::string& point) {
            if (object != com)
                return;
            if (point == p.PausePoint) {
                std::thread([com] { com->Release(); }).join();
                released = true;
                destroyedWhileHeld = Destroyed(com);
            }
            if (point == "execute-returning")
                destroyedAtReturn = Destroyed(com);
        });
        ASSERT_EQ(com->Advise(&sink), ORVEX_COM_S_OK);
        EXPECT_EQ(com->Execute(run.Project.c_str(), "", 0), ORVEX_COM_S_OK);
        EXPECT_TRUE(released);
        EXPECT_FALSE(destroyedWhileHeld);
        EXPECT_FALSE(destroyedAtReturn);
        EXPECT_TRUE(Destroyed(com)) << "the released object is freed once Execute returned";
        EXPECT_EQ(InsertCount(run.Rec.Log()), visits) << "the run goes on after the release";
        if (p.Event >= 0) {
            EXPECT_EQ(sink.Count, p.Event + 1) << "no event after the release";
        }
    }
}

// A host whose event handler hands work to another thread (its UI thread) and waits for it,
// while that thread releases the object: the release returns at once, without waiting for the
// handler; the handler then returns, no further event reaches the sink, the run copies every
// table and the object goes when Execute returns. Under ThreadSanitizer no race is reported. A
// handler that still waits after a minute fails the test instead of hanging it.
TEST(OrvexComHost, AReleaseOnAnotherThreadNeverWaitsForARunningHandler)
{
    TShopRun run("com-host-release-waiting");
    for (int eventNo : {0, 5}) {
        SCOPED_TRACE("released during event " + std::to_string(eventNo));
        run.Rec.Log().Clear();
        IOrvexCOM* com = Library().CreateObject().release();
        {
            std::lock_guard guard(gDestroyedLock);
            gDestroyed.erase(com);
        }
        std::mutex lock;
        std::condition_variable changed;
        bool releaseReturned = false;
        int eventsAfterRelease = 0;
        std::thread ui;
        TCountingSink sink;
        sink.OnEvent = [&](int i) {
            {
                std::lock_guard guard(lock);
                if (releaseReturned)
                    ++eventsAfterRelease;
            }
            if (i != eventNo)
                return;
            ui = std::thread([&] {
                com->Release();
                std::lock_guard guard(lock);
                releaseReturned = true;
                changed.notify_all();
            });
            std::unique_lock wait(lock);
            EXPECT_TRUE(changed.wait_for(wait, std::chrono::minutes(1), [&] { return releaseReturned; }))
                << "the release waited for the handler";
        };
        ASSERT_EQ(com->Advise(&sink), ORVEX_COM_S_OK);
        EXPECT_EQ(com->Execute(run.Project.c_str(), "", 0), ORVEX_COM_S_OK);
        ui.join();
        EXPECT_TRUE(releaseReturned);
        EXPECT_EQ(eventsAfterRelease, 0);
        EXPECT_EQ(sink.Count, eventNo + 1);
        EXPECT_TRUE(Destroyed(com)) << "the released object is freed once Execute returned";
        EXPECT_EQ(InsertCount(run.Rec.Log()), 4u) << "the run goes on after the release";
    }
}

// Two objects run at once on two threads of the host, each into its own log, then each is
// released and the library stays loaded, as a scheduler runs two tasks. Under ThreadSanitizer no
// race is reported; under AddressSanitizer the leak check at the program's end finds nothing the
// two runs left behind.
TEST(OrvexComHost, TwoObjectsRunAtOnceAndLeaveNothingBehind)
{
    TShopRun run("com-host-two");
    for (int round = 0; round < 2; ++round) {
        std::int32_t codes[2] = {-1, -1};
        std::string messages[2];
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                TCountingSink sink;
                TOrvexComObject com = Library().CreateObject();
                com->Advise(&sink);
                const auto log = run.Folder / ("run" + std::to_string(i) + ".log");
                EXPECT_EQ(com->Execute(run.Project.c_str(), log.c_str(), 0), ORVEX_COM_S_OK);
                com->ResultCode(&codes[i]);
                char* text = nullptr;
                com->ResultMsg(&text);
                messages[i] = TakeOrvexComText(text);
            });
        for (std::thread& t : threads)
            t.join();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(codes[i], 0) << messages[i];
            EXPECT_THAT(messages[i], HasSubstr("3 of 3 object(s) has been copied successfully."));
        }
    }
    EXPECT_EQ(InsertCount(run.Rec.Log()), 16u); // 4 blocks of visits, two objects, two rounds
}

namespace {

// The data source of a test server from the fixtures' odbc.ini, with the driver named by its
// library (the process's odbcinst.ini is the recorder's) and the test login.
std::string ServerDataSource(const std::string& name, const std::string& dsn, const std::string& driverLibrary)
{
    std::string ini = "[" + name + "]\nDriver=" + driverLibrary + "\n";
    for (const std::string& line : OdbcTestIniLines("odbc.ini", dsn))
        if (line.rfind("Driver=", 0) != 0)
            ini += line + "\n";
    EXPECT_NE(ini.find("Port="), std::string::npos) << dsn << " is not running";
    return ini + "UID=" + kTestLogin + "\nPWD=" + kTestPassword + "\nUsername=" + kTestLogin +
           "\nPassword=" + kTestPassword + "\n";
}

// A project copying one table of a data source into the recorder's database as dbo.<dest>.
std::filesystem::path OneTableProject(const std::filesystem::path& folder, const std::string& dsn,
                                      const std::string& table, const std::string& dest)
{
    const auto path = folder / (dest + ".xml");
    std::ofstream(path) << "<?xml version=\"1.0\" standalone =\"yes\"?>\n<Root>\n  <SourceDatabase><ConnectionType>ODBC"
                           "</ConnectionType><DBName>" << dsn << "</DBName></SourceDatabase>\n"
                           "  <DestinationDatabase><Host>recorder</Host><Port></Port><Login>sa</Login><Password>secret"
                           "</Password><DBName>Shop</DBName><WinAuth>False</WinAuth></DestinationDatabase>\n"
                           "  <ImportTableList>\n    <item0><Imported>True</Imported><SourceTable>" << table
                        << "</SourceTable><DestTable>dbo." << dest
                        << "</DestTable><DataImportMode>dimInsertAll</DataImportMode><Fields></Fields></item0>\n"
                           "  </ImportTableList>\n  <DataOptions><RecordsInBlock>10</RecordsInBlock><CommitBlock>True"
                           "</CommitBlock></DataOptions>\n</Root>\n";
    return path;
}

std::size_t InsertCount(const recorder::RecorderLog& log, const std::string& table)
{
    std::size_t n = 0;
    for (const std::string& statement : CopyStatements(log))
        n += statement.rfind("INSERT INTO [dbo].[" + table + "]", 0) == 0;
    return n;
}

} // namespace

// A host that links none of the library's code loads it with a plain dlopen, runs three objects
// at once (SQLite, PostgreSQL and MariaDB sources, each driver named by its library as a user's
// odbc.ini may, so the driver manager loads and unloads it), releases them and lets go of the
// library. The library stays loaded, with the driver manager it brought, so nothing they keep
// for the process is lost: under AddressSanitizer the host's leak check at its end finds nothing.
TEST(OrvexComHost, AHostLettingGoOfTheLibraryAfterRunsAtOnceLosesNoMemory)
{
    TShopRun run("com-host-unloading");
    std::ofstream(run.Folder / "odbc.ini")
        << "[OrvexShop]\nDriver=" ORVEX_SQLITE_ODBC_DRIVER "\nDatabase=" << (run.Folder / "shop.db").string() << "\n"
        << ServerDataSource("HostPostgreSQL", kPostgreSqlDsn, ORVEX_POSTGRESQL_ODBC_DRIVER)
        << ServerDataSource("HostMariaDB", kMariaDbDsn, ORVEX_MARIADB_ODBC_DRIVER);
    TExecProcess host;
    host.Arguments = {ORVEX_COM_UNLOADING_HOST, ORVEX_COM_PATH, run.Project.string(),
                      OneTableProject(run.Folder, "HostPostgreSQL", "shop.customer", "pg_customer").string(),
                      OneTableProject(run.Folder, "HostMariaDB", "customer", "ma_customer").string()};
    std::string output, errors;
    host.CaptureOutput = true;
    host.OnOutput = [&](const std::string& line) { output += line + "\n"; };
    host.OnError = [&](const std::string& text) { errors += text; };
    host.Execute();
    EXPECT_EQ(host.ExitCode(), 0u) << output << errors;
    EXPECT_EQ(output, "run 0: code 0\nrun 1: code 0\nrun 2: code 0\nloaded after dlclose: yes\n") << errors;
    EXPECT_THAT(errors, ::testing::Not(HasSubstr("LeakSanitizer")));
    EXPECT_EQ(InsertCount(run.Rec.Log(), "visits"), 4u);
    EXPECT_EQ(InsertCount(run.Rec.Log(), "pg_customer"), 1u);
    EXPECT_EQ(InsertCount(run.Rec.Log(), "ma_customer"), 1u);
}
