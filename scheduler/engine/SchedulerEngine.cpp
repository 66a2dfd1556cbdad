/*
 * Keeps the scheduler's tasks in step in three places: the storage, the collection in memory and
 * the loop that watches their schedules. The loop and the run threads do not touch the tasks'
 * state; they post start and finish messages to a queue, and the engine acts on them in
 * ProcessMessages or ProcessMessage, so its owner has to call these regularly or due tasks do not
 * start and ended runs stay listed. Running tasks stand in two lists, tasks and threads, matched
 * by index. Open loads options, storage and tasks in that order; Close stops the loop and the runs
 * before the storage.
 */
#include "scheduler/engine/SchedulerEngine.h"

#include "framework/BaseAppConsts.h"
#include "framework/StoringClasses.h"
#include "framework/SysUtils.h"
#include "platform/registry/Registry.h"
#include "products/ProductConsts.h"
#include "scheduler/service/EventLog.h"
#include "scheduler/service/SchedulerClock.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace orvex {

// The limits on tasks, bytes, runs and history exist in this set alone. The older set further down
// lacks them, so an engine that starts from old options gets their defaults.
ORVEX_PUBLISHED(TSchedulerXmlOptions,
    .Prop("NoticeOnMinimize", &TSchedulerXmlOptions::NoticeOnMinimize)
    .Prop("ConfirmExit", &TSchedulerXmlOptions::ConfirmExit)
    .Prop("DataDir", &TSchedulerXmlOptions::DataDir)
    .Prop("MinimizeToTrayOnStartup", &TSchedulerXmlOptions::MinimizeToTrayOnStartup)
    .Prop("PauseScheduler", &TSchedulerXmlOptions::PauseScheduler)
    .Prop("MaxActivityItems", &TSchedulerXmlOptions::MaxActivityItems)
    .Prop("MaxLogItems", &TSchedulerXmlOptions::MaxLogItems)
    .Prop("MaxTasksPerUser", &TSchedulerXmlOptions::MaxTasksPerUser)
    .Prop("MaxTasks", &TSchedulerXmlOptions::MaxTasks)
    .Prop("MaxTaskBytesPerUser", &TSchedulerXmlOptions::MaxTaskBytesPerUser)
    .Prop("MaxTaskBytes", &TSchedulerXmlOptions::MaxTaskBytes)
    .Prop("MaxRunsPerUser", &TSchedulerXmlOptions::MaxRunsPerUser)
    .Prop("MaxRuns", &TSchedulerXmlOptions::MaxRuns)
    .Prop("MaxHistoryPerTask", &TSchedulerXmlOptions::MaxHistoryPerTask)
    .Prop("MaxHistoryBytesPerUser", &TSchedulerXmlOptions::MaxHistoryBytesPerUser)
    .Prop("MaxHistoryBytes", &TSchedulerXmlOptions::MaxHistoryBytes))

namespace {

// "/a" becomes "/a/", "/a/" stays as it is, and an empty string becomes "/".
std::string WithTrailingDelimiter(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

void Info(const std::string& line) { GetEventLog().LogInfo(line); }
void Error(const std::string& line) { GetEventLog().LogError(line); }

} // namespace

// Falls back to the number itself for a negative id and for one without an account. getpwuid_r
// also returns 0 when there is no such user, so the found pointer has to be tested too. The name
// lies in the local buffer and is copied into the result before the buffer goes.
std::string UserNameOf(std::int64_t uid)
{
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (uid >= 0 && getpwuid_r(static_cast<uid_t>(uid), &pw, buffer.data(), buffer.size(), &found) == 0 && found)
        return pw.pw_name;
    return std::to_string(uid);
}

// Turns a stored key into text for messages: the part before the last owner mark, then the user's
// name in brackets. With uid 1000 belonging to "ann", "Backup", the mark and "1000" give "Backup
// (ann)". A key with no mark, with nothing after it or with something other than digits there is
// returned unchanged. The search runs from the end, so a mark inside the task's own name does no
// harm.
std::string TaskKeyText(const std::string& key)
{
    const auto mark = key.rfind(kTaskOwnerMark);
    if (mark == std::string::npos || mark + 1 == key.size() ||
        key.find_first_not_of("0123456789", mark + 1) != std::string::npos)
        return key;
    return key.substr(0, mark) + " (" + UserNameOf(std::stoll(key.substr(mark + 1))) + ")";
}

ORVEX_PUBLISHED(TSchedulerOptions,
    .Prop("NoticeOnMinimize", &TSchedulerOptions::NoticeOnMinimize)
    .Prop("ConfirmExit", &TSchedulerOptions::ConfirmExit)
    .Prop("DataDir", &TSchedulerOptions::DataDir)
    .Prop("MinimizeToTrayOnStartup", &TSchedulerOptions::MinimizeToTrayOnStartup)
    .Prop("PauseScheduler", &TSchedulerOptions::PauseScheduler)
    .Prop("RunAsService", &TSchedulerOptions::RunAsService))

std::string SchedulerDataFolder()
{
    // Under its systemd unit the service keeps its data in the state folder the unit gives it
    // (the service's account has no home); the first one when the unit names several.
    if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state == '/') {
        // "/a:/b" gives "/a". Without a colon find returns npos, and substr then takes the whole
        // string. An unset, empty or relative value does not get here and leads to the ordinary
        // data folder.
        std::string folder(state);
        return folder.substr(0, folder.find(':'));
    }
    return TSchedulerAppConsts().GetDataFolder();
}
// Built from the data folder and not from Options.DataDir, because that option is itself read from
// this file.
std::string SchedulerConfigFileName() { return JoinPath(SchedulerDataFolder(), "config.xml"); }

TSchedulerXmlOptions::TSchedulerXmlOptions() : DataDir(WithTrailingDelimiter(SchedulerDataFolder())) {}

// The root key and the path are set here so that Load, called right after construction, knows
// where to read.
TSchedulerOptions::TSchedulerOptions() : DataDir(WithTrailingDelimiter(SchedulerDataFolder()))
{
    SetRootKey(HKEY_CURRENT_USER);
    SetKeyPath(TSchedulerAppConsts().GetRegistryKey());
}

// The callback is in place before the loop starts, since the loop may want to use it at once. The
// two message ids are registered at run time, so HandleMessage has to compare them one by one and
// cannot switch on them.
TSchedulerEngine::TSchedulerEngine()
    : FStartMessage(RegisterMessageName(StartMessageName)), FFinishMessage(RegisterMessageName(FinishMessageName)),
      FThreadId(std::this_thread::get_id())
{
    Scheduler.OnStartTask = [this](TSchedulerTask& schedule) { DoStartTask(schedule); };
    StartLoop();
}

TSchedulerEngine::~TSchedulerEngine()
{
    // No more messages: a run that ends from now on is not recorded.
    FQueue.Close();
    Scheduler.Terminate();
    FLoop.reset();
    // Every run is told to stop before the first one is waited for, so their grace periods overlap
    // instead of adding up. Clearing the list then waits for each thread, while the members that
    // its callback uses still exist.
    for (auto& thread : FStartedTaskThreadList)
        thread->Abort();
    FStartedTaskThreadList.clear();
    FStartedTasks.clear();
}

// Does nothing while a loop exists, so the constructor and SetActive can both call it.
void TSchedulerEngine::StartLoop()
{
    if (FLoop)
        return;
    FLoop = std::make_unique<TSchedulerThread>(Scheduler);
    FLoop->Start();
}

// The options come first because they name the storage folder. The loop is given pointers to the
// schedules inside the tasks, so a task must stay at its address until its schedule has been
// replaced or deleted there. The loop has run since construction, but a task found due in the
// meantime waits in the queue until messages are processed.
void TSchedulerEngine::Open()
{
    LoadOptions();
    Storage.Open(Options.DataDir);
    Info("Scheduler engine: Storage is opened.");
    Tasks = Storage.LoadTasks();
    for (int i = 0; i < Tasks.Count(); ++i)
        Scheduler.AddSchedule(&Tasks.Items(i).Schedule);
    SetActive(true);
    Info("Scheduler engine: Opened.");
}

void TSchedulerEngine::Close()
{
    // The loop stops first, so it posts no further due tasks. The runs are then aborted, and the
    // wait below has to process messages itself, because TaskFinished is what empties the list. If
    // no message comes within four grace periods the wait is given up, so a stuck run cannot hold
    // Close forever.
    SetActive(false);
    StopAllTasks();
    // Every run ends within the abort grace period (its process is killed after it) and is
    // recorded before the storage closes.
    while (!FStartedTaskThreadList.empty())
        if (!ProcessMessage(kAbortGraceMs * 4))
            break;
    // Only options this engine made (migrated or defaults) are written: a file that was loaded
    // stays as the agent last saved it.
    if (FOptionsLoaded == false)
        Options.SaveToFile(SchedulerConfigFileName());
    Storage.Close();
    Info("Scheduler engine: Storage is closed.");
    Info("Scheduler engine: Closed.");
}

void TSchedulerEngine::LoadOptions()
{
    const std::string config = SchedulerConfigFileName();
    // An existing file wins outright: neither the old options nor the old database are looked at
    // again. Otherwise four settings are carried over, and the old data folder serves just as the
    // place to copy from.
    if (std::filesystem::exists(config)) {
        Options.LoadFromFile(config);
        FOptionsLoaded = true;
        return;
    }
    FOptionsLoaded = false;
    TSchedulerOptions old;
    old.Load();
    Options.NoticeOnMinimize = old.NoticeOnMinimize;
    Options.ConfirmExit = old.ConfirmExit;
    Options.MinimizeToTrayOnStartup = old.MinimizeToTrayOnStartup;
    Options.PauseScheduler = old.PauseScheduler;
    MoveOldDatabase(old.DataDir, Options.DataDir);
}

void TSchedulerEngine::MoveOldDatabase(const std::string& oldDir, const std::string& newDir)
{
    namespace fs = std::filesystem;
    // Made even when there is no old folder, since Open puts the storage there next. A failure
    // here throws, unlike the copying below, which reports through ec, is logged and lets the
    // engine open all the same.
    fs::create_directories(newDir);
    if (oldDir.empty())
        return;
    const fs::path from = fs::path(oldDir) / "SchedulerDB.mdb";
    const fs::path to = fs::path(newDir) / "SchedulerDB.mdb";
    std::error_code ec;
    // A database already in the new folder is not overwritten, so the copy is made once at most.
    // Nothing happens either when both paths lead to the same folder.
    if (!fs::exists(from, ec) || fs::exists(to, ec) || fs::equivalent(from.parent_path(), to.parent_path(), ec))
        return;
    // Kept beside the task database for the user: its tasks are not read from it.
    if (fs::copy_file(from, to, fs::copy_options::none, ec))
        Info(fmt::format("Scheduler engine: the old task database is copied to '{}'.", to.string()));
    else
        Error(fmt::format("Scheduler engine: unable to copy the old task database '{}': {}", from.string(),
                          ec.message()));
}

void TSchedulerEngine::SetActive(bool active)
{
    if (active) {
        Info("Scheduler engine: Actived.");
        StartLoop();
    } else {
        // WaitFor returns when the loop thread has ended. The pointer must be reset as well, or
        // StartLoop would take the ended loop for a running one and not start another.
        if (FLoop) {
            Scheduler.Terminate();
            FLoop->WaitFor();
            FLoop.reset();
        }
        Info("Scheduler engine: Unactived.");
    }
}

// Compares addresses and not names, so a new version of a task that has the same name is not taken
// for the running one.
bool TSchedulerEngine::IsStarted(const TTask* task) const
{
    for (const TTask* t : FStartedTasks)
        if (t == task)
            return true;
    return false;
}

// Counts as administrators a task without an owner (negative), root, and the account the service
// runs under. With a service under uid 998, the owners -1, 0 and 998 qualify and 1000 does not.
bool TSchedulerEngine::IsAdministrator(std::int64_t owner)
{
    return owner < 0 || owner == 0 || owner == static_cast<std::int64_t>(geteuid());
}

// Lowers MaxRuns to what the open file limit has room for. If, say, 300 files were reserved and a
// run took 10, a limit of 1024 would allow (1024 - 300) / 10 = 72 runs. The sum is signed because
// the reserve may exceed the limit; the result is then raised to 1, so one run remains possible.
// With no file limit, or if it cannot be read, MaxRuns applies as it is.
int TSchedulerEngine::RunsAtOnce() const
{
    rlimit limit{};
    int runs = Options.MaxRuns;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const auto files = static_cast<std::int64_t>(limit.rlim_cur);
        const auto room = (files - static_cast<std::int64_t>(kFilesForOthers + kSchedulerMaxConnections +
                                                            kSchedulerAdministratorConnections)) /
                          static_cast<std::int64_t>(kFilesPerRun);
        runs = static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(runs, room)));
    }
    return runs;
}

namespace {

// Whether two owners count as one user: the same member, or administrators both.
bool SameUser(std::int64_t a, std::int64_t b)
{
    return a == b || (TSchedulerEngine::IsAdministrator(a) && TSchedulerEngine::IsAdministrator(b));
}

// What listing the task answers.
std::size_t DocumentBytes(const TTask& task)
{
    // The size is that of the task written out as text, so every check of the room converts each
    // stored task once.
    TInterprocTask carrier(task.Schedule, task.Action);
    return DocumentToText(carrier).size();
}

} // namespace

// Throws when the task would break a limit, before anything is changed. Two sums are kept: the
// owner's own tasks, with administrators counted as one user, and the tasks of all other members.
// Administrators are bound by the first and left out of the second, so ordinary users cannot fill
// up their room.
void TSchedulerEngine::CheckTaskRoom(const TTask& task, const TTask* replaced) const
{
    const bool administrator = IsAdministrator(task.OwnerUid);
    std::size_t own = 0, all = 0, ownBytes = 0, allBytes = 0;
    for (int i = 0; i < Tasks.Count(); ++i) {
        const TTask& t = Tasks.Items(i);
        // The version being replaced is left out of the sums. With a limit of 1000 bytes, 700 in
        // other tasks and an old version of 200, a new one of 300 just fits and one of 301 is
        // refused. The number of tasks does not grow, so the two count checks are skipped for a
        // replacement.
        if (&t == replaced)
            continue;
        const std::size_t bytes = DocumentBytes(t);
        if (SameUser(t.OwnerUid, task.OwnerUid)) {
            ++own;
            ownBytes += bytes;
        }
        if (!IsAdministrator(t.OwnerUid)) {
            ++all;
            allBytes += bytes;
        }
    }
    const std::size_t bytes = DocumentBytes(task);
    if (!replaced && own + 1 > static_cast<std::size_t>(Options.MaxTasksPerUser))
        throw ESchedulerLimit(fmt::format("The scheduler keeps at most {} tasks of one user (MaxTasksPerUser); "
                                          "delete one first.",
                                          Options.MaxTasksPerUser));
    if (!replaced && !administrator && all + 1 > static_cast<std::size_t>(Options.MaxTasks))
        throw ESchedulerLimit(fmt::format("The scheduler keeps at most {} tasks of all its users together "
                                          "(MaxTasks); ask the administrator.",
                                          Options.MaxTasks));
    if (ownBytes + bytes > static_cast<std::size_t>(Options.MaxTaskBytesPerUser))
        throw ESchedulerLimit(fmt::format("The tasks of one user may hold at most {} bytes (MaxTaskBytesPerUser); "
                                          "with this one they would hold {}.",
                                          Options.MaxTaskBytesPerUser, ownBytes + bytes));
    if (!administrator && allBytes + bytes > static_cast<std::size_t>(Options.MaxTaskBytes))
        throw ESchedulerLimit(fmt::format("The tasks of all users together may hold at most {} bytes (MaxTaskBytes); "
                                          "with this one they would hold {}.",
                                          Options.MaxTaskBytes, allBytes + bytes));
}

// The run asked for is not in the list yet, so reaching the limit is already too much: with
// MaxRunsPerUser 2, a third run is refused while two go on. Administrators' runs take no place in
// the total and are not held back by it.
void TSchedulerEngine::CheckRunRoom(const TTask& task) const
{
    std::size_t own = 0, all = 0;
    for (const TTask* t : FStartedTasks) {
        if (SameUser(t->OwnerUid, task.OwnerUid))
            ++own;
        if (!IsAdministrator(t->OwnerUid))
            ++all;
    }
    if (own >= static_cast<std::size_t>(Options.MaxRunsPerUser))
        throw ESchedulerLimit(fmt::format("At most {} runs of one user go on at a time (MaxRunsPerUser); '{}' is not "
                                          "started.",
                                          Options.MaxRunsPerUser, TaskKeyText(task.Name())));
    if (!IsAdministrator(task.OwnerUid) && all >= static_cast<std::size_t>(RunsAtOnce()))
        throw ESchedulerLimit(fmt::format("At most {} runs of all users go on at a time (MaxRuns); '{}' is not "
                                          "started.",
                                          RunsAtOnce(), TaskKeyText(task.Name())));
}

void TSchedulerEngine::AddTask(std::unique_ptr<TTask> task)
{
    if (Tasks.FindByName(task->Name()))
        throw ESchedulerEngineError(
            fmt::format("Task '{}' is already exist. Please rename the task.", TaskKeyText(task->Name())));
    // Validation and the room check come before the storage, so a refused task leaves no trace in
    // any of the three places.
    task->Schedule.Validate();
    CheckTaskRoom(*task, nullptr);
    // Stored first: a task that cannot be stored is neither run nor kept in memory.
    Storage.AddTask(*task);
    // The name is copied because the task is moved away on the next line. From then on the
    // collection owns it, and the loop holds a pointer into that object.
    const std::string name = task->Name();
    TTask& added = Tasks.Items(Tasks.Add(std::move(task)));
    Scheduler.AddSchedule(&added.Schedule);
    Info(fmt::format("Task '{}' is added.", TaskKeyText(name)));
}

void TSchedulerEngine::UpdateTask(std::unique_ptr<TTask> task)
{
    const int index = Tasks.IndexOfName(task->Name());
    if (index < 0) {
        Info(fmt::format("UpdateTask: {} task not found!", TaskKeyText(task->Name())));
        return;
    }
    // A running task must not be replaced: the list of started tasks holds its address, and
    // TaskFinished writes the result there.
    if (IsStarted(&Tasks.Items(index)))
        throw ESchedulerEngineError(fmt::format("Task '{}' is running and cannot be changed now.", TaskKeyText(task->Name())));
    task->Schedule.Validate();
    // A task keeps the owner it was added by, whoever changes it, and the moment it was last
    // started for.
    task->OwnerUid = Tasks.Items(index).OwnerUid;
    // Comes after the owner is restored, so the size is charged to the user who owns the task and
    // not to the one who changes it.
    CheckTaskRoom(*task, &Tasks.Items(index));
    Storage.UpdateTask(*task);
    const std::string name = task->Name();
    TTask* added = task.get();
    // Declared outside the block so that the old task is freed after the lock is released, when
    // the loop already points to the new schedule.
    std::unique_ptr<TTask> old;
    {
        // The loop must never see the old schedule after it is freed.
        std::lock_guard lock(Scheduler.Lock());
        // Copied under the lock, so the loop cannot fire the old schedule between this copy and
        // the exchange. Without it the new version would not know which moment has already been
        // served.
        added->Schedule.FiredMoment = Tasks.Items(index).Schedule.FiredMoment;
        added->Schedule.FiredUtc = Tasks.Items(index).Schedule.FiredUtc;
        old = Tasks.Replace(index, std::move(task));
        Scheduler.UpdateSchedule(&added->Schedule);
    }
    Info(fmt::format("Task '{}' is updated.", TaskKeyText(name)));
}

void TSchedulerEngine::SetTaskOwner(const std::string& name, uid_t owner, const std::string& newName)
{
    TTask* task = Tasks.FindByName(name);
    if (!task)
        throw ESchedulerEngineError(fmt::format("Task '{}' not found.", TaskKeyText(name)));
    if (IsStarted(task))
        throw ESchedulerEngineError(fmt::format("Task '{}' is running and cannot be changed now.", TaskKeyText(name)));
    // An empty new name, or the present one, means a change of owner alone.
    const bool rename = !newName.empty() && newName != name;
    if (rename && Tasks.FindByName(newName))
        throw ESchedulerEngineError(fmt::format("Task '{}' is already exist. Please rename the task.", TaskKeyText(newName)));
    const std::int64_t old = task->OwnerUid;
    task->OwnerUid = owner;
    try {
        // One transaction would be neater; a rename without the owner is undone by hand.
        if (rename)
            Storage.RenameTask(name, newName);
        // The storage is given a copy under the final name. The live task keeps its old name until
        // the storage has accepted everything, because the loop may be reading it.
        TTask renamed;
        renamed.Action.Assign(task->Action);
        renamed.Schedule.Assign(task->Schedule);
        renamed.Schedule.Name = rename ? newName : name;
        renamed.OwnerUid = owner;
        try {
            Storage.UpdateTask(renamed);
        } catch (...) {
            // Brings back the stored name, so that a failed owner change does not leave the task
            // renamed. The outer handler then restores the owner in memory and passes the error on
            // to the caller.
            if (rename)
                Storage.RenameTask(newName, name);
            throw;
        }
    } catch (...) {
        task->OwnerUid = old;
        throw;
    }
    if (rename) {
        // The loop must never see the schedule while its name changes.
        std::lock_guard lock(Scheduler.Lock());
        task->Schedule.Name = newName;
    }
    Info(fmt::format("Task '{}' now belongs to {}.", TaskKeyText(rename ? newName : name), UserNameOf(owner)));
}

// An unknown name is logged and is no error, while a running task is refused with an exception.
// The storage goes first: if it fails, the task stays in memory and in the loop as before.
void TSchedulerEngine::DeleteTask(const std::string& name)
{
    TTask* task = Tasks.FindByName(name);
    if (!task) {
        Info(fmt::format("DeleteTask: '{}' task not found.", TaskKeyText(name)));
        return;
    }
    if (IsStarted(task))
        throw ESchedulerEngineError(fmt::format("Task '{}' is running and cannot be deleted now.", TaskKeyText(name)));
    Storage.DeleteTask(*task);
    // As in UpdateTask, the removed object outlives the lock. The loop forgets the schedule before
    // the collection gives up the task that contains it.
    std::unique_ptr<TTask> gone;
    {
        std::lock_guard lock(Scheduler.Lock());
        Scheduler.DeleteSchedule(name);
        gone = Tasks.Remove(task);
    }
    Info(fmt::format("Task '{}' is deleted.", TaskKeyText(name)));
}

// A run started by hand has no moment of the schedule, so none is recorded and the planned run
// still takes place.
void TSchedulerEngine::RunTask(const std::string& name) { StartRun(name, nullptr); }

// Serves both runs by hand and runs that are due. An unknown name is just logged, since a due task
// may have been deleted while its message waited. Every refusal comes before the state is changed,
// so a task that is turned down is not left marked as started.
void TSchedulerEngine::StartRun(const std::string& name, const TStartRequest* due)
{
    TTask* task = Tasks.FindByName(name);
    if (!task) {
        Info(fmt::format("RunTask: {} task not found!", TaskKeyText(name)));
        return;
    }
    if (task->Activity.Started)
        throw ESchedulerEngineError(fmt::format("RunTask: {} task is already started!", TaskKeyText(name)));
    // With a service under uid 998, tasks owned by -1 or 998 are refused unless ServiceAccountRuns
    // allows them. Root's tasks pass here, as long as the service does not run as root itself.
    if ((task->OwnerUid < 0 || task->OwnerUid == static_cast<std::int64_t>(geteuid())) && !ServiceAccountRuns())
        throw ESchedulerEngineError(fmt::format(
            "Task '{}' has no owner of its own: the service does not run tasks under its own account. "
            "Root gives it an owner with \"VelService -taskowner USER TASK\".",
            name));
    CheckRunRoom(*task);
    // A moment of the schedule is kept before its run starts: after a restart it never runs again.
    if (due)
        Storage.RecordMoment(name, due->Moment, due->Utc);
    // Set before the notice goes out, so whoever asks for the activity in response already sees
    // the task running.
    task->Activity.Started = true;
    task->Activity.RunDate = SchedulerNow();
    if (OnTaskStatusChanged)
        OnTaskStatusChanged(name);
    // Left empty for a task without an owner, so that a negative number is not turned into a user
    // id.
    std::optional<uid_t> owner;
    if (task->OwnerUid >= 0)
        owner = static_cast<uid_t>(task->OwnerUid);
    auto thread = std::make_unique<TTaskThread>(task->Action.ToolID, task->Action.ProjectFile, task->Action.LogFile,
                                                owner);
    // Only posts a message; the lists and the activity are changed later, when the engine handles
    // it. The thread's own pointer goes along as the key by which TaskFinished finds the run.
    thread->OnFinished = [this](TTaskThread* sender, TTaskResult result, const std::string& msg,
                                const std::string& log) {
        FQueue.Post(MakeMessage(FFinishMessage, TExecutionResult{msg, result, log, sender}));
    };
    TTaskThread* started = thread.get();
    // Both lists grow together and before the thread starts, which keeps equal indexes pointing to
    // the same run.
    FStartedTasks.push_back(task);
    FStartedTaskThreadList.push_back(std::move(thread));
    started->Start();
    Info(fmt::format("Scheduler engine: {} task is started.", TaskKeyText(name)));
}

// Asks the run to stop and returns without waiting. The task counts as started until its finish
// message has been handled. A task that exists but is not running is reported as not found.
void TSchedulerEngine::StopTask(const std::string& name)
{
    for (std::size_t i = 0; i < FStartedTasks.size(); ++i)
        if (FStartedTasks[i]->Schedule.Name == name) {
            FStartedTaskThreadList[i]->Abort();
            return;
        }
    Info(fmt::format("StopTask: {} task not found!", TaskKeyText(name)));
}

void TSchedulerEngine::StopAllTasks()
{
    for (auto& thread : FStartedTaskThreadList)
        thread->Abort();
}

// Returns a pointer into the task itself, which holds until the task is updated or deleted, or
// null for an unknown name. The next run is worked out at each call, so it fits the schedule as it
// is now.
TTaskActivity* TSchedulerEngine::GetTaskActivity(const std::string& name)
{
    TTask* task = Tasks.FindByName(name);
    if (!task) {
        Info(fmt::format("GetTaskActivity: {} task not found!", TaskKeyText(name)));
        return nullptr;
    }
    task->Activity.NextRunDate = Scheduler.NextRunOf(task->Schedule);
    return &task->Activity;
}

void TSchedulerEngine::GetTaskHistory(const std::string& name, int maxCount, TTaskHistoryCollection& collection)
{
    Storage.GetTaskHistory(name, maxCount, collection);
}

void TSchedulerEngine::ClearTaskHistory(const std::string& name) { Storage.ClearHistory(name); }

std::string TSchedulerEngine::GetHistoryLog(int id) { return Storage.GetHistoryLog(id); }

// Called from the loop. The message carries copies of the name and the moment, not a pointer to
// the schedule, because the task may be replaced or deleted before the message is handled;
// StartRun then looks it up again by name.
void TSchedulerEngine::DoStartTask(TSchedulerTask& schedule)
{
    FQueue.Post(MakeMessage(FStartMessage, TStartRequest{schedule.Name, schedule.FiredMoment, schedule.FiredUtc}));
}

// Works through what is queued, including messages that arrive meanwhile, and returns without
// waiting once the queue is empty.
void TSchedulerEngine::ProcessMessages()
{
    while (auto message = FQueue.Take())
        HandleMessage(*message);
}

// Waits for one message at most, and false means that none came in time. Close relies on that to
// end its wait.
bool TSchedulerEngine::ProcessMessage(int timeoutMs)
{
    auto message = FQueue.Wait(timeoutMs);
    if (!message)
        return false;
    HandleMessage(*message);
    return true;
}

// Errors end here as log lines, so one failed message does not keep the next from being handled.
// For a due task that includes a refusal by the run limits; a caller of RunTask gets the same
// refusal as an exception.
void TSchedulerEngine::HandleMessage(TMessage& message)
{
    if (message.Id == FFinishMessage) {
        try {
            if (auto* result = message.PayloadAs<TExecutionResult>())
                TaskFinished(*result);
        } catch (const std::exception& e) {
            Error(std::string("WM_TASK_FINISHED fail: ") + e.what());
        }
    } else if (message.Id == FStartMessage) {
        try {
            if (auto* start = message.PayloadAs<TStartRequest>())
                StartRun(start->Name, start);
        } catch (const std::exception& e) {
            Error(std::string("Unable to run task: ") + e.what());
        }
    }
}

void TSchedulerEngine::TaskFinished(TExecutionResult& result)
{
    std::size_t index = 0;
    while (index < FStartedTaskThreadList.size() && FStartedTaskThreadList[index].get() != result.Thread)
        ++index;
    if (index == FStartedTaskThreadList.size()) {
        Error("FStartedTaskThreadList.IndexOf(TaskResult.FThread) = -1");
        return;
    }
    // Taken before the entries are erased. Both lists lose the same index, or every later run
    // would be matched with the wrong task.
    TTask* task = FStartedTasks[index];
    FStartedTasks.erase(FStartedTasks.begin() + static_cast<long>(index));
    // Freeing the thread object waits for the thread's very end.
    FStartedTaskThreadList.erase(FStartedTaskThreadList.begin() + static_cast<long>(index));
    Info(fmt::format("{}: Task '{}' is finished.", DateTimeToStr(SchedulerNow()), TaskKeyText(task->Name())));
    TTaskActivity& activity = task->Activity;
    activity.Started = false;
    // The last run is dated by its start. The storage receives this start together with the
    // present time as the end.
    activity.LastRun = activity.RunDate;
    activity.LastRunResult = result.Result;
    activity.LastRunMsg = result.Msg;
    activity.LastRunLog = result.Log;
    // The activity is already up to date here, so a task whose result cannot be stored is still
    // free to run again.
    Storage.SaveTaskResult(task->Name(), activity.LastRunResult, activity.LastRun, SchedulerNow(),
                           activity.LastRunMsg, activity.LastRunLog);
    // The history stays within its bounds: the oldest runs go.
    try {
        // Administrators share one history allowance, just as they share one in the limits on
        // tasks and runs; another owner is measured by the own uid alone. Trimming has its own
        // handler because the result is already stored by then: a failure is logged and the status
        // notice below still goes out.
        const std::vector<std::int64_t> administrators{-1, 0, static_cast<std::int64_t>(geteuid())};
        Storage.TrimHistory(task->Name(),
                            IsAdministrator(task->OwnerUid) ? administrators : std::vector<std::int64_t>{task->OwnerUid},
                            administrators, Options.MaxHistoryPerTask, Options.MaxHistoryBytesPerUser,
                            Options.MaxHistoryBytes);
    } catch (const std::exception& e) {
        Error(fmt::format("Unable to trim the history of task '{}': {}", TaskKeyText(task->Name()), e.what()));
    }
    if (OnTaskStatusChanged)
        OnTaskStatusChanged(task->Name());
}

} // namespace orvex
