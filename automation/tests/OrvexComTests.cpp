// The Orvex_com library as a host uses it: loaded with dlopen, one object per run, events
// through a sink, results read afterwards. This test program itself links the same framework
// and engine code, so it also shows that the library's globals stay its own. The source is a
// real SQLite database; the recording ODBC driver stands in for SQL Server.
#include "automation/OrvexComClient.h"
#include "products/ProductConsts.h"
#include "automation/tests/AutomationTestSupport.h"
#include "framework/BaseAppConsts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <tuple>

#include <sys/wait.h>

using namespace orvex;
using namespace orvex::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Events as texts: "msg:<line>", "start:<count>", "finish".
class TRecordingSink : public IOrvexCOMEvents {
public:
    std::vector<std::string> Events;
    std::function<void()> OnFinish; // called at each table's end

    void OnWriteMsg(const char* Msg) override { Events.push_back(std::string("msg:") + Msg); }
    void OnStartImport(std::int32_t TableCount) override { Events.push_back("start:" + std::to_string(TableCount)); }
    void OnTableFinish() override
    {
        Events.push_back("finish");
        if (OnFinish)
            OnFinish();
    }

    std::vector<std::string> Head(std::size_t n) const
    {
        return std::vector<std::string>(Events.begin(), Events.begin() + static_cast<long>(std::min(n, Events.size())));
    }
};

TOrvexComLibrary& Library()
{
    static TOrvexComLibrary library(ORVEX_COM_PATH);
    return library;
}

int ResultCodeOf(IOrvexCOM& com)
{
    std::int32_t code = -1;
    EXPECT_EQ(com.ResultCode(&code), ORVEX_COM_S_OK);
    return code;
}

std::string ResultMsgOf(IOrvexCOM& com)
{
    char* text = nullptr;
    EXPECT_EQ(com.ResultMsg(&text), ORVEX_COM_S_OK);
    return TakeOrvexComText(text);
}

// A host product of its own, to see that the library never takes it (or gives it its own).
class THostAppConsts : public TBaseAppConsts {
public:
    std::string ProductTitle() const override { return "Host Product"; }
};

} // namespace

TEST(OrvexCom, BeforeAnyRun)
{
    TOrvexComObject com = Library().CreateObject();
    EXPECT_EQ(ResultCodeOf(*com), 0);
    EXPECT_EQ(ResultMsgOf(*com), "");
    EXPECT_EQ(com->SignalAborted(), ORVEX_COM_S_OK); // no run: nothing happens
    EXPECT_EQ(com->ResultCode(nullptr), ORVEX_COM_E_POINTER);

    TRecordingSink one, two;
    EXPECT_EQ(com->Advise(&one), ORVEX_COM_S_OK);
    EXPECT_EQ(com->Advise(&two), ORVEX_COM_E_ADVISELIMIT); // one sink at a time
    EXPECT_EQ(com->Unadvise(), ORVEX_COM_S_OK);
    EXPECT_EQ(com->Advise(&two), ORVEX_COM_S_OK);
}

TEST(OrvexCom, EventsOfARunInOrder)
{
    TShopRun run("com-events");
    SetAppConsts(AppConstsClass<THostAppConsts>());

    TOrvexComObject com = Library().CreateObject();
    TRecordingSink sink;
    ASSERT_EQ(com->Advise(&sink), ORVEX_COM_S_OK);
    const auto log = run.Folder / "run.log";
    ASSERT_EQ(com->Execute(run.Project.c_str(), log.c_str(), 0), ORVEX_COM_S_OK);
    EXPECT_EQ(ResultCodeOf(*com), 0) << ReadText(log);
    EXPECT_THAT(ResultMsgOf(*com), HasSubstr("3 of 3 object(s) has been copied successfully."));

    // The library showed its own product; the host's stays the host's.
    ASSERT_GE(sink.Events.size(), 14u);
    EXPECT_THAT(sink.Events[0], StartsWith("msg:Velmora Orvex "));
    EXPECT_EQ(AppConsts()->ProductTitle(), "Host Product");

    EXPECT_THAT(sink.Events[1], HasSubstr("Morvath Software"));
    EXPECT_EQ(sink.Events[2], "msg:");
    EXPECT_EQ(sink.Events[3], "msg:");
    EXPECT_THAT(sink.Events[4], ::testing::EndsWith(": Import started"));
    EXPECT_EQ(sink.Events[5], "msg:Loading project '" + run.Project.string() + "'...");
    EXPECT_THAT(std::vector<std::string>(sink.Events.begin() + 6, sink.Events.begin() + 14),
                ElementsAre("msg:OK", "msg:Connecting to the source database...", "msg:OK",
                            "msg:Connecting to the destination database...", "msg:OK", "start:3", "msg:",
                            "msg:Adjusting source database transaction mode..."));

    // Every table ends with OnTableFinish; the 40-row table first ends its (silent) dot line.
    std::vector<std::size_t> finishes;
    for (std::size_t i = 0; i < sink.Events.size(); ++i)
        if (sink.Events[i] == "finish")
            finishes.push_back(i);
    ASSERT_EQ(finishes.size(), 3u);
    EXPECT_NE(sink.Events[finishes[0] - 1], "msg:");
    EXPECT_EQ(sink.Events[finishes[2] - 1], "msg:");
    // The log holds the messages, without the banner and the empty lines.
    const std::string text = ReadText(log);
    EXPECT_THAT(text, HasSubstr("\r\nCopying data from visits to dbo.visits...\r\n"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("Velmora Orvex ")));
}

TEST(OrvexCom, AbortFromAnotherThread)
{
    TShopRun run("com-abort");
    TOrvexComObject com = Library().CreateObject();
    TRecordingSink sink;
    // When the first table is done, another thread asks the run to stop; the next table stops
    // at its first row.
    sink.OnFinish = [&] {
        if (std::count(sink.Events.begin(), sink.Events.end(), "finish") == 1)
            std::thread([&] { EXPECT_EQ(com->SignalAborted(), ORVEX_COM_S_OK); }).join();
    };
    ASSERT_EQ(com->Advise(&sink), ORVEX_COM_S_OK);
    ASSERT_EQ(com->Execute(run.Project.c_str(), "", 0), ORVEX_COM_S_OK);
    EXPECT_EQ(ResultCodeOf(*com), 3);
    EXPECT_EQ(ResultMsgOf(*com), "Interrupted by user!");
    EXPECT_EQ(std::count(sink.Events.begin(), sink.Events.end(), "finish"), 1);
    // Nothing of the second table reached the server.
    for (const auto& statement : CopyStatements(run.Rec.Log()))
        EXPECT_THAT(statement, ::testing::Not(HasSubstr("[dbo].[products]([")));

    // The object runs again afterwards, and a new run starts without the old request.
    sink.OnFinish = nullptr;
    ASSERT_EQ(com->Execute(run.Project.c_str(), "", 0), ORVEX_COM_S_OK);
    EXPECT_EQ(ResultCodeOf(*com), 0);
}

TEST(OrvexCom, ReleaseDuringARunTakesEffectWhenExecuteReturns)
{
    // A host lets go of the object while the run goes on: from the completion event of the first
    // table (its own handler) or from another thread. The run finishes every table, no event
    // reaches the released sink, and the object is freed when Execute returns (a use after
    // free here crashes the plain build and is reported by the sanitizer build).
    for (const bool fromHandler : {true, false}) {
        TShopRun run(fromHandler ? "com-release-handler" : "com-release-thread");
        IOrvexCOM* com = Library().CreateObject().release();
        TRecordingSink sink;
        std::size_t eventsAtRelease = 0;
        std::thread releaser;
        sink.OnFinish = [&] {
            if (eventsAtRelease)
                return;
            eventsAtRelease = sink.Events.size();
            if (fromHandler) {
                com->Release();
                com->Release(); // a second release of the released object does nothing
            } else {
                // The other thread's release waits for this event to end, then the run goes on.
                releaser = std::thread([com] { com->Release(); });
            }
        };
        ASSERT_EQ(com->Advise(&sink), ORVEX_COM_S_OK);
        EXPECT_EQ(com->Execute(run.Project.c_str(), "", 0), ORVEX_COM_S_OK) << fromHandler;
        if (releaser.joinable())
            releaser.join();
        EXPECT_GT(eventsAtRelease, 0u);
        if (fromHandler) {
            EXPECT_EQ(sink.Events.size(), eventsAtRelease) << "an event reached the released sink";
        }
        // Every table was copied after the release.
        std::size_t products = 0;
        for (const auto& statement : CopyStatements(run.Rec.Log()))
            if (statement.find("[dbo].[products]([") != std::string::npos)
                ++products;
        EXPECT_GT(products, 0u) << fromHandler;
    }
}

// Two objects run at once on two threads of one host, as a scheduler runs two tasks: each
// copies every table and the destination receives each table's rows twice. Built with
// ThreadSanitizer (preset tsan) this is the test that shows shared state of the library, its
// drivers and the driver manager's installer library.
TEST(OrvexCom, TwoObjectsRunAtOnce)
{
    TShopRun run("com-two-at-once");
    struct TOne {
        TOrvexComObject Com;
        TRecordingSink Sink;
        std::filesystem::path Log;
        std::int32_t Code = -1;
    };
    TOne runs[2] = {{Library().CreateObject(), {}, run.Folder / "one.log"},
                    {Library().CreateObject(), {}, run.Folder / "two.log"}};
    std::vector<std::thread> threads;
    for (TOne& one : runs) {
        ASSERT_EQ(one.Com->Advise(&one.Sink), ORVEX_COM_S_OK);
        threads.emplace_back([&run, &one] {
            EXPECT_EQ(one.Com->Execute(run.Project.c_str(), one.Log.c_str(), 0), ORVEX_COM_S_OK);
            EXPECT_EQ(one.Com->ResultCode(&one.Code), ORVEX_COM_S_OK);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::size_t products = 0, visits = 0;
    for (const auto& statement : CopyStatements(run.Rec.Log())) {
        products += statement.find("INSERT INTO [dbo].[products]([") != std::string::npos;
        visits += statement.find("INSERT INTO [dbo].[visits]([") != std::string::npos;
    }
    for (TOne& one : runs) {
        EXPECT_EQ(one.Code, 0) << ReadText(one.Log);
        EXPECT_THAT(ResultMsgOf(*one.Com), HasSubstr("3 of 3 object(s) has been copied successfully."));
        EXPECT_EQ(std::count(one.Sink.Events.begin(), one.Sink.Events.end(), "finish"), 3);
        EXPECT_THAT(ReadText(one.Log), HasSubstr("Records inserted: 40\r\n"));
    }
    EXPECT_GT(products, 0u);
    EXPECT_EQ(products % 2, 0u);
    EXPECT_EQ(visits, 8u); // 40 rows in blocks of 10, each block a statement, twice
}

TEST(OrvexCom, SignalAbortedWhileRunsEndIsSafe)
{
    // One thread keeps asking to abort while the owner runs one short run after another: each
    // request meets either a live run or none, never a freed one.
    auto folder = TestFolder("com-abort-race");
    const auto missing = (folder / "missing.xml").string();
    TOrvexComObject com = Library().CreateObject();
    std::atomic<bool> done{false};
    std::thread aborter([&] {
        while (!done.load())
            com->SignalAborted();
    });
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(com->Execute(missing.c_str(), "", 0), ORVEX_COM_S_OK);
        ASSERT_EQ(ResultCodeOf(*com), 1);
    }
    done.store(true);
    aborter.join();
}

// A row the destination refuses is named by the source table's primary key in both unattended
// programs, as the wizard names it: the console runner (a child process) and the library. The
// project marks no key column; the runner reads the source's key itself.
TEST(OrvexCom, UnattendedRunsNameFailedRowsByTheSourcesKey)
{
    for (const bool library : {false, true}) {
        SCOPED_TRACE(library ? "Orvex_com" : "Orvex_capp");
        TShopRun run(library ? "com-row-key" : "capp-row-key");
        run.Rec.Script().Clear();
        run.Rec.Script().OnContains("(25,N'page 25')").Error("23000", 2627, "Violation of PRIMARY KEY constraint");
        ScriptShopServer(run.Rec.Script());
        run.Rec.Apply();
        const auto log = run.Folder / "run.log";
        int code = -1;
        if (library) {
            TOrvexComObject com = Library().CreateObject();
            ASSERT_EQ(com->Execute(run.Project.c_str(), log.c_str(), 0), ORVEX_COM_S_OK);
            code = ResultCodeOf(*com);
        } else {
            const std::string command =
                "'" + std::string(ORVEX_CAPP_PATH) + "' '" + run.Project.string() + "' '-log=" + log.string() + "' >/dev/null";
            const int status = std::system(command.c_str());
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        const std::string text = ReadText(log);
        EXPECT_EQ(code, 2) << text;
        // One transaction per table: the refused block and the blocks before it are rolled back.
        for (const char* line : {"Table visits, rows visit_id=1 to visit_id=10: not written",
                                 "Table visits, rows visit_id=11 to visit_id=20: not written",
                                 "Table visits, rows visit_id=21 to visit_id=30: not written"})
            EXPECT_THAT(text, HasSubstr(line));
        EXPECT_THAT(text, ::testing::Not(HasSubstr("#21")));
    }
}

TEST(OrvexCom, FailuresOfARun)
{
    auto folder = TestFolder("com-failures");
    TOrvexComObject com = Library().CreateObject();
    TRecordingSink sink;
    ASSERT_EQ(com->Advise(&sink), ORVEX_COM_S_OK);

    // Not a project: the broken-project message; events fire without a log file.
    const auto notProject = folder / "not-a-project.xml";
    std::ofstream(notProject) << "<?xml version=\"1.0\"?><Root><Other>1</Other></Root>";
    ASSERT_EQ(com->Execute(notProject.c_str(), "", 0), ORVEX_COM_S_OK);
    EXPECT_EQ(ResultCodeOf(*com), 1);
    EXPECT_EQ(ResultMsgOf(*com), "Can't load the \"" + notProject.string() +
                                     "\" file.\r\nIt's broken or isn't a correct Velmora Orvex Suite Project File.");
    EXPECT_EQ(sink.Events.back(), "msg:" + ResultMsgOf(*com));

    // Appending to a log file that does not exist.
    const auto log = folder / "absent.log";
    ASSERT_EQ(com->Execute(notProject.c_str(), log.c_str(), 1), ORVEX_COM_S_OK);
    EXPECT_EQ(ResultCodeOf(*com), 1);
    EXPECT_THAT(ResultMsgOf(*com), HasSubstr("Cannot open file \"" + log.string() + "\""));

    // A sink that calls Execute again while the run is in progress is refused.
    std::int32_t nested = 0;
    struct TReentrantSink : IOrvexCOMEvents {
        IOrvexCOM* Com = nullptr;
        std::int32_t* Answer = nullptr;
        std::string File;
        void OnWriteMsg(const char*) override
        {
            if (*Answer == 0)
                *Answer = Com->Execute(File.c_str(), "", 0);
        }
        void OnStartImport(std::int32_t) override {}
        void OnTableFinish() override {}
    } reentrant;
    reentrant.Com = com.get();
    reentrant.Answer = &nested;
    reentrant.File = notProject.string();
    com->Unadvise();
    com->Advise(&reentrant);
    ASSERT_EQ(com->Execute(notProject.c_str(), "", 0), ORVEX_COM_S_OK);
    EXPECT_EQ(nested, ORVEX_COM_E_BUSY);
}

TEST(OrvexCom, RecentProjectsFromTheOptionsFile)
{
    auto folder = TestFolder("com-recent");
    const char* saved = std::getenv("ORVEX_COMMON_DATA_DIR");
    const std::string savedValue = saved ? saved : "";
    setenv("ORVEX_COMMON_DATA_DIR", folder.c_str(), 1);

    TOrvexComObject com = Library().CreateObject();
    char* list = nullptr;
    ASSERT_EQ(com->GetRecentProjects(&list), ORVEX_COM_S_OK);
    EXPECT_EQ(TakeOrvexComText(list), ""); // no options file

    const auto config = folder / "Morvath" / "Velmora Orvex" / "config.xml";
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config) << "<?xml version=\"1.0\" standalone =\"yes\"?>\r\n<Root>\r\n  <RecentProjects>\r\n"
                             "    <item0>/p/one.xml</item0>\r\n    <item1>/p/with blank.xml</item1>\r\n"
                             "    <item2>/p/say \"hi\".xml</item2>\r\n  </RecentProjects>\r\n</Root>\r\n";
    ASSERT_EQ(com->GetRecentProjects(&list), ORVEX_COM_S_OK);
    EXPECT_EQ(TakeOrvexComText(list), "/p/one.xml,\"/p/with blank.xml\",\"/p/say \"\"hi\"\".xml\"");

    // An options file that cannot be read is a failed call with the reason.
    std::filesystem::remove(config);
    std::filesystem::create_directories(config / "not a file");
    EXPECT_EQ(com->GetRecentProjects(&list), ORVEX_COM_E_FAIL);
    EXPECT_EQ(list, nullptr);
    char* error = nullptr;
    ASSERT_EQ(com->ErrorText(&error), ORVEX_COM_S_OK);
    EXPECT_NE(TakeOrvexComText(error), "");

    if (saved)
        setenv("ORVEX_COMMON_DATA_DIR", savedValue.c_str(), 1);
    else
        unsetenv("ORVEX_COMMON_DATA_DIR");
}

TEST(OrvexCom, RegistrationNamesTheLibrary)
{
    auto folder = TestFolder("com-registration");
    const auto location = TRegistryLocation::InFolder(folder);
    EXPECT_EQ(FindOrvexComLibrary(location), "");
    RegisterOrvexCom(ORVEX_COM_PATH, HKEY_LOCAL_MACHINE, location);
    EXPECT_EQ(FindOrvexComLibrary(location), ORVEX_COM_PATH);
    {
        TRegistry registry(HKEY_LOCAL_MACHINE, location);
        ASSERT_TRUE(registry.OpenKeyReadOnly(std::string("\\Software\\Classes\\CLSID\\") + kOrvexComClsid +
                                             "\\InprocServer32"));
        EXPECT_EQ(registry.ReadString("ThreadingModel"), "Both");
    }
    // The user's registration comes before the machine's.
    RegisterOrvexCom(folder / "user" / "libOrvex_com.so", HKEY_CURRENT_USER, location);
    EXPECT_EQ(FindOrvexComLibrary(location), (folder / "user" / "libOrvex_com.so").string());
    // Each hive still answers its own (the registration tool reports the hive it wrote).
    EXPECT_EQ(RegisteredOrvexComLibrary(HKEY_LOCAL_MACHINE, location), ORVEX_COM_PATH);
    EXPECT_TRUE(UnregisterOrvexCom(HKEY_CURRENT_USER, location));
    EXPECT_FALSE(UnregisterOrvexCom(HKEY_CURRENT_USER, location));
    EXPECT_EQ(FindOrvexComLibrary(location), ORVEX_COM_PATH);

    // What a host does with it.
    TOrvexComLibrary library(FindOrvexComLibrary(location));
    EXPECT_EQ(ResultCodeOf(*library.CreateObject()), 0);
    EXPECT_THROW(TOrvexComLibrary((folder / "nothing.so").string()), EOrvexComError);
}

// A host finds a product's library by the class id of the product's row; a class id nobody
// registered is a clear "not registered" error.
TEST(OrvexCom, LibraryFoundByTheProductsClassId)
{
    auto folder = TestFolder("com-class-id");
    const auto location = TRegistryLocation::InFolder(folder);
    const std::string classId = ProductComClassId(AppConstsClass<TMsAppConsts>().ProductId());
    EXPECT_EQ(classId, kOrvexComClsid);
    try {
        FindComServerLibrary(classId, location);
        ADD_FAILURE() << "no registration yet";
    } catch (const EClassNotRegistered& e) {
        EXPECT_EQ(std::string(e.what()), "Class not registered: " + classId);
    }
    RegisterOrvexCom(ORVEX_COM_PATH, HKEY_CURRENT_USER, location);
    EXPECT_EQ(FindComServerLibrary(classId, location), ORVEX_COM_PATH);
    EXPECT_THROW(FindComServerLibrary(ProductComClassId(1), location), EClassNotRegistered);
    EXPECT_THROW(FindComServerLibrary("{x}\\..\\InprocServer32", location), EClassNotRegistered);
}

TEST(OrvexCom, RegistrationToolRegistersOnlyTheLibraryAndNamesWhatFailed)
{
    // The tool as an administrator runs it, in a home of its own (the machine's hive is not touched).
    auto folder = TestFolder("com-registration-tool");
    const std::string tool = (std::filesystem::path(ORVEX_COM_PATH).parent_path() / "Orvex_comreg").string();
    const auto run = [&](const std::string& config, const std::string& argument) {
        const std::string command = "env XDG_CONFIG_HOME='" + config + "' '" + tool + "' " + argument + " 2>&1";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[512];
        while (pipe && fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        const int status = pipe ? pclose(pipe) : -1;
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, out);
    };
    const std::string config = (folder / "config").string();
    // Any other readable file is refused before anything is written, so is a library that
    // exports the factory's name but makes no object.
    int code = 0;
    std::string out;
    for (const std::string& other : {std::string("/bin/ls"), std::string(ORVEX_COM_NULL_FACTORY_PATH)}) {
        std::tie(code, out) = run(config, other);
        EXPECT_EQ(code, 1) << other;
        EXPECT_THAT(out, HasSubstr("\"" + other + "\" is not the Orvex_com library"));
        EXPECT_FALSE(std::filesystem::exists(folder / "config" / "orvex")) << other;
    }
    // A configuration folder that cannot be made is named with the real reason.
    std::ofstream(folder / "blocked") << "a file where the folder should be";
    std::tie(code, out) = run((folder / "blocked").string(), "");
    EXPECT_EQ(code, 1);
    EXPECT_THAT(out, HasSubstr("Cannot create the registry folder \"" + (folder / "blocked" / "orvex").string() + "\""));
    EXPECT_THAT(out, HasSubstr("Not a directory"));
    // The library that came with the tool is registered and named.
    std::tie(code, out) = run(config, "");
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, "Orvex_com registered: " + std::string(ORVEX_COM_PATH) + "\n");
}
