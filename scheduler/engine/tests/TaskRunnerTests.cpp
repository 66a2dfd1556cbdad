// Task runs through the products' automation servers. This system's product runs real projects
// through the real Orvex_com library, found through a registration in a registry of the test's
// own; the source is a real SQLite database and the recording ODBC driver stands in for SQL
// Server (none runs here).
#include "scheduler/engine/TaskRunner.h"
#include "scheduler/engine/tests/EngineTestSupport.h"
#include "platform/registry/Registry.h"
#include "products/ProductConsts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

using namespace orvex;
using namespace orvex::testing;
using ::testing::HasSubstr;

namespace {

struct TOutcome {
    TTaskResult Result = trNone;
    std::string Msg;
    std::string Log;
    int Calls = 0;
};

// Runs a task thread to its end and answers what its callback received.
TOutcome RunTask(TTaskThread& thread)
{
    TOutcome outcome;
    thread.OnFinished = [&](TTaskThread* sender, TTaskResult result, const std::string& msg, const std::string& log) {
        EXPECT_EQ(sender, &thread);
        outcome.Result = result;
        outcome.Msg = msg;
        outcome.Log = log;
        ++outcome.Calls;
    };
    thread.Start();
    thread.WaitFor();
    return outcome;
}

// A registry of the test's own in a fresh folder, with or without Orvex_com registered.
class TaskRunner : public ::testing::Test {
protected:
    // The run processes read the user's registry of the environment: it is this one.
    void UseRegistry(const std::string& name, const std::string& orvexComPath)
    {
        SetTaskRunProgram(ORVEX_VELSERVICE_PATH);
        FRegistryFolder = TestFolder("runner-registry-" + name);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        FOldConfig = old ? old : "";
        setenv("XDG_CONFIG_HOME", FRegistryFolder.c_str(), 1);
        TRegistryLocation::SetDefault(TRegistryLocation::InFolder(FRegistryFolder / "orvex"));
        if (!orvexComPath.empty())
            RegisterOrvexCom(orvexComPath);
    }
    void TearDown() override
    {
        TRegistryLocation::ResetDefault();
        setenv("XDG_CONFIG_HOME", FOldConfig.c_str(), 1);
    }

    std::string FOldConfig;

    std::filesystem::path FRegistryFolder;
};

// Asks the run to stop from another thread once it reports the copy of a table.
class TAbortingOrvexWrapper : public TOrvexComExecWrapper {
public:
    void CollectMessage(const std::string& msg) override
    {
        TOrvexComExecWrapper::CollectMessage(msg);
        if (msg.rfind("Copying data from ", 0) == 0 && !FAsked.exchange(true))
            std::thread([this] { Abort(); }).join();
    }

private:
    std::atomic<bool> FAsked{false};
};

} // namespace

TEST(TaskRunnerResults, ProductCodesMapToTaskResults)
{
    const std::pair<std::int32_t, TTaskResult> cases[] = {
        {0, trSuccess}, {1, trFailure}, {2, trErrors}, {3, trAbort}, {7, trNone}, {-1, trNone}, {4, trNone}};
    for (const auto& [code, result] : cases)
        EXPECT_EQ(ProductResultToTaskResult(code), result) << code;
}

TEST(TaskRunnerResults, CollectedLinesDropLeadingEmptyOnes)
{
    struct TPeek : TOrvexComExecWrapper {
        std::string Text() const { return FLog; }
    } peek;
    for (const char* line : {"", "", "a", "", "b"})
        peek.CollectMessage(line);
    EXPECT_EQ(peek.Text(), "a\r\n\r\nb");
}

TEST_F(TaskRunner, ProductsWithoutARunnerFail)
{
    UseRegistry("unknown", ORVEX_COM_PATH);
    // 3 is the scheduler itself; 40 and 100 have rows in the product table but no runner.
    for (std::int32_t toolId : {3, 40, 100, 0, -2}) {
        TTaskThread thread(toolId, "/nonexistent/project.xml", "");
        const TOutcome outcome = RunTask(thread);
        EXPECT_EQ(outcome.Calls, 1);
        EXPECT_EQ(outcome.Result, trFailure) << toolId;
        EXPECT_EQ(outcome.Msg, "Unable to start: Unknown Application!") << toolId;
        EXPECT_EQ(outcome.Log, "");
    }
}

TEST_F(TaskRunner, SiblingProductsWithoutRegistrationFailNamingTheProduct)
{
    UseRegistry("siblings", ORVEX_COM_PATH);
    const std::pair<std::int32_t, std::string> cases[] = {
        {1, "Unable to start: Velmora Pernox is not installed. Class not registered: "
            "{751EDC77-6E32-4641-9772-661310C2BB03}"},
        {4, "Unable to start: Velmora Quillex is not installed. Class not registered: "
            "{A83BC1A3-7FC9-409C-9BD6-CE674A022764}"}};
    for (const auto& [toolId, message] : cases) {
        TTaskThread thread(toolId, "/tmp/p.xml", "");
        const TOutcome outcome = RunTask(thread);
        EXPECT_EQ(outcome.Result, trFailure);
        EXPECT_EQ(outcome.Msg, message);
    }
}

TEST_F(TaskRunner, OrvexComMissingOrBrokenFailsTheRun)
{
    UseRegistry("missing", "");
    {
        TTaskThread thread(2, "/tmp/p.xml", "");
        const TOutcome outcome = RunTask(thread);
        EXPECT_EQ(outcome.Result, trFailure);
        EXPECT_EQ(outcome.Msg, "Class not registered: {E1083864-7092-46F2-B640-C5912A28271C}");
    }
    const auto gone = (FRegistryFolder / "libgone.so").string();
    RegisterOrvexCom(gone);
    TTaskThread thread(2, "/tmp/p.xml", "");
    const TOutcome outcome = RunTask(thread);
    EXPECT_EQ(outcome.Result, trFailure);
    EXPECT_THAT(outcome.Msg, HasSubstr(gone));
}

TEST_F(TaskRunner, SavedProjectRunsThroughOrvexCom)
{
    UseRegistry("run", ORVEX_COM_PATH);
    TShopRun run("runner-run");
    const auto productLog = run.Folder / "product.log";
    std::ofstream(productLog) << "an older run\r\n"; // rewritten, not appended to

    TTaskThread thread(2, run.Project.string(), productLog.string());
    const TOutcome outcome = RunTask(thread);
    EXPECT_EQ(outcome.Calls, 1);
    EXPECT_EQ(outcome.Result, trSuccess) << outcome.Msg << outcome.Log;
    EXPECT_THAT(outcome.Msg, HasSubstr("3 of 3 object(s) has been copied successfully."));
    // The output lines, joined by CR LF, from the banner on; the product's own log has the same
    // run's lines.
    EXPECT_EQ(outcome.Log.rfind("Velmora Orvex ", 0), 0u) << outcome.Log;
    EXPECT_THAT(outcome.Log, HasSubstr("\r\nCopying data from visits to dbo.visits...\r\n"));
    EXPECT_EQ(outcome.Log.find("\n\n"), std::string::npos);
    const std::string productText = ReadText(productLog);
    EXPECT_THAT(productText, HasSubstr("Copying data from visits to dbo.visits..."));
    EXPECT_THAT(productText, ::testing::Not(HasSubstr("an older run")));
    EXPECT_FALSE(CopyStatements(run.Rec.Log()).empty());

    // The same thread object is not run twice; a second task runs on the loaded library.
    TTaskThread again(2, run.Project.string(), "");
    EXPECT_EQ(RunTask(again).Result, trSuccess);
}

TEST_F(TaskRunner, AbortFromAnotherThreadEndsTheRunAsAborted)
{
    UseRegistry("abort", ORVEX_COM_PATH);
    TShopRun run("runner-abort");
    TAbortingOrvexWrapper wrapper;
    std::string msg, log;
    EXPECT_EQ(wrapper.Run(run.Project.string(), "", msg, log), trAbort);
    EXPECT_EQ(msg, "Interrupted by user!");
    EXPECT_THAT(log, HasSubstr("Copying data from customers"));
    // After the run the product object is gone: Abort does nothing.
    wrapper.Abort();
}

TEST_F(TaskRunner, AbortBeforeTheRunEndsItAndAfterItDoesNothing)
{
    UseRegistry("idle", ORVEX_COM_PATH);
    TTaskThread early(2, "/nonexistent/project.xml", "");
    early.Abort(); // asked before its process started: it never starts
    const TOutcome aborted = RunTask(early);
    EXPECT_EQ(aborted.Result, trAbort);
    EXPECT_EQ(aborted.Msg, "The run was aborted.");
    TTaskThread thread(3, "", "");
    const TOutcome outcome = RunTask(thread);
    thread.Abort(); // ended
    EXPECT_EQ(outcome.Result, trFailure);
    EXPECT_EQ(outcome.Calls, 1);
}
