/*
 * Keeps the tasks and the history of their runs in an SQLite database, and guards the data folder
 * with a lock file so that one engine at a time uses it. Open takes the lock, opens the file and
 * then creates or upgrades the tables; the other public operations need this first and raise an
 * error on closed storage. Small wrappers finalise statements and roll back unfinished
 * transactions when an exception passes through. Tasks go through WriteTask and LoadTasks, which
 * share one column order. Runs arrive through SaveTaskResult and are cut back by TrimHistory.
 */
#include "scheduler/service/TaskStorage.h"

#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "scheduler/service/EventLog.h"
#include "scheduler/service/SchedulerClock.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvex {

namespace fs = std::filesystem;

namespace {

// The columns later versions added to the task table, with the value existing rows get
// (null: the time of the upgrade). Older files lack some of them.
struct TAddedColumn {
    const char* Name;
    const char* Type;
    // Ignored when Now is set.
    std::int64_t Value;
    bool Now;
};
// UpgradeTables adds whichever of these an existing file lacks. A new column belongs in
// CreateTaskSql too: a fresh file does not pass through the upgrade until it is next opened.
const TAddedColumn AddedColumns[] = {
    {"task_type", "int", 0, false},         // every existing task is recurring
    {"task_runoncedate", "date", 0, true},
    {"week_days", "int", 4096, false},      // Monday
    {"hour_on_minute", "int", 0, false},
    {"minute_on_second", "int", 0, false},
    {"owner_uid", "int", -1, false},       // tasks of older files belong to the service's own user
    {"task_firedmoment", "date", -657434, false}, // never started by the loop (the empty date)
    {"task_firedutc", "date", -657434, false},
};

const char CreateTaskSql[] =
    "create table task ("
    "name varchar(255) not null constraint pk_name primary key, "
    "app_code integer not null, "
    "app_project varchar(255), "
    "app_params varchar(255), "
    "app_log varchar(255), "
    "task_disabled logical not null, "
    "task_repeatinterval integer not null, "
    "task_startdate date, "
    "task_finishdate date, "
    "task_executetime time, "
    "task_finishbydate logical, "
    "task_repeatperiod int not null, "
    "task_lastrun date, "
    "task_lastresult int, "
    "task_type int, "
    "task_runoncedate date, "
    "week_days int, "
    "hour_on_minute int, "
    "minute_on_second int, "
    "owner_uid int, "
    "task_firedmoment date, "
    "task_firedutc date)";

// The log is text: a column without a text type would turn output that looks like a number
// into that number.
const char CreateTaskLogSql[] =
    "create table task_log ("
    "id integer primary key autoincrement, "
    "task_name varchar(255) not null references task (name) on delete cascade on update cascade, "
    "startdate date, "
    "finishdate date, "
    "resultcode int, "
    "resultmsg varchar(255), "
    "log text)";

// The order is a contract: LoadTasks reads by position from 0 and WriteTask binds by position from
// 1, so app_log is column 4 there and ?5 here. The two fired columns are left out on purpose of
// this list, which keeps WriteTask from touching what RecordMoment stored.
const char TaskColumns[] =
    "name, app_code, app_project, app_params, app_log, task_disabled, task_repeatinterval, task_startdate, "
    "task_finishdate, task_executetime, task_finishbydate, task_repeatperiod, task_type, task_runoncedate, "
    "week_days, hour_on_minute, minute_on_second, owner_uid";

// One prepared statement, finalised on every way out.
class TStatement {
public:
    // If preparing fails, the constructor throws and the destructor does not run; SQLite leaves
    // the statement null in that case, so nothing is left to finalise.
    TStatement(sqlite3* db, std::string_view sql) : FDb(db)
    {
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &FStmt, nullptr) != SQLITE_OK)
            Fail();
    }
    ~TStatement() { sqlite3_finalize(FStmt); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    // Parameters count from 1, while the column readers below count from 0. The Bind calls return
    // the statement so that they can be chained.
    TStatement& Bind(int index, std::int64_t value) { return Check(sqlite3_bind_int64(FStmt, index, value)); }
    TStatement& Bind(int index, int value) { return Bind(index, static_cast<std::int64_t>(value)); }
    TStatement& Bind(int index, bool value) { return Bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    TStatement& Bind(int index, double value) { return Check(sqlite3_bind_double(FStmt, index, value)); }
    TStatement& Bind(int index, const std::string& value)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the string may be a temporary that
        // is gone before the statement runs.
        return Check(sqlite3_bind_text(FStmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    }

    // True while there is a row.
    bool Step()
    {
        int rc = sqlite3_step(FStmt);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) Fail();
        return false;
    }
    void Execute()
    {
        // Steps to the end, because a statement that yields rows is not finished after the first
        // one.
        while (Step()) {}
    }

    // Null reads as 0, 0.0 and an empty text.
    std::int64_t Int(int column) const { return sqlite3_column_int64(FStmt, column); }
    bool IsNull(int column) const { return sqlite3_column_type(FStmt, column) == SQLITE_NULL; }
    double Float(int column) const { return sqlite3_column_double(FStmt, column); }
    std::string Text(int column) const
    {
        // The text must be fetched before its size: sqlite3_column_text may convert the value, and
        // sqlite3_column_bytes then gives the length of the converted form. Using that length also
        // keeps zero bytes inside the text.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
        return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(FStmt, column))) : std::string();
    }

private:
    TStatement& Check(int rc)
    {
        if (rc != SQLITE_OK) Fail();
        return *this;
    }
    // The message belongs to the connection's latest call, so this has to run before anything else
    // uses the connection.
    [[noreturn]] void Fail() const { throw ETaskStorageError(sqlite3_errmsg(FDb)); }

    sqlite3* FDb;
    sqlite3_stmt* FStmt = nullptr;
};

void Exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied first, since the buffer from SQLite has to be freed before the throw.
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw ETaskStorageError(message);
    }
}

// Rolls back unless committed.
class TTransaction {
public:
    // "immediate" takes the write lock at once, so what is read inside the transaction cannot be
    // changed by another connection before the writes follow. SQLite does not nest transactions
    // this way; a second one on the same connection fails here.
    explicit TTransaction(sqlite3* db) : FDb(db) { Exec(db, "begin immediate"); }
    ~TTransaction()
    {
        // The result is ignored because a destructor must not throw.
        if (FDb) sqlite3_exec(FDb, "rollback", nullptr, nullptr, nullptr);
    }
    void Commit()
    {
        // FDb is cleared after the commit succeeded; if the commit throws, the destructor still
        // rolls back.
        Exec(FDb, "commit");
        FDb = nullptr;
    }

private:
    sqlite3* FDb;
};

bool TableExists(sqlite3* db, const char* name)
{
    TStatement q(db, "select count(*) from sqlite_master where type = 'table' and name = ?1");
    // The explicit std::string matters: a plain const char* would choose the bool overload of
    // Bind, as pointer to bool is a standard conversion and beats the one to std::string.
    q.Bind(1, std::string(name));
    return q.Step() && q.Int(0) > 0;
}

// These helpers return the error instead of throwing it, so that Open can release its resources
// before raising it.
ETaskStorageError CreateError(const std::string& file, const std::string& reason)
{
    return ETaskStorageError(FormatNamedString("sUnableToCreateSchedulerDB",
                                               "Unable to create the scheduler database '%s'.\r\n%s", file, reason));
}

ETaskStorageError OpenError(const std::string& file, const std::string& reason)
{
    return ETaskStorageError(FormatNamedString("sUnableToOpenSchedulerDB",
                                               "Unable to open the scheduler database '%s'.\r\n%s", file, reason));
}

ETaskStorageError TaskNotFound(const std::string& name)
{
    return ETaskStorageError(FormatNamedString("sStorageTaskNotFound", "Unable to find task '%s'!", name));
}

} // namespace

// ---- codes -----------------------------------------------------------------------------------

int RepeatPeriodToCode(TSchedulerTaskRepeatPeriod period) { return static_cast<int>(period) + 1; }

TSchedulerTaskRepeatPeriod CodeToRepeatPeriod(int code)
{
    // Code 3 becomes position 2, rpDay. Code 1 and everything outside 2 to 5 end as rpMinute.
    return code >= 2 && code <= 5 ? static_cast<TSchedulerTaskRepeatPeriod>(code - 1) : rpMinute;
}

int WeekDaysToCode(const TSchedulerTaskWeekDays& days)
{
    int code = 0;
    // Each day has one bit, two places apart, with Monday highest: Monday is 1 << 12 = 4096,
    // Friday 1 << 4 = 16 and Sunday 1. Monday with Friday is therefore 4112.
    for (int d = 0; d < 7; ++d)
        if (days.Contains(static_cast<TSchedulerTaskWeekDay>(d))) code |= 1 << (2 * (6 - d));
    return code;
}

TSchedulerTaskWeekDays CodeToWeekDays(int code)
{
    TSchedulerTaskWeekDays days;
    // Tests the same bits as WeekDaysToCode; any other bits in the code are ignored.
    for (int d = 0; d < 7; ++d)
        if (code & (1 << (2 * (6 - d)))) days.Include(static_cast<TSchedulerTaskWeekDay>(d));
    return days;
}

TTaskResult CodeToTaskResult(int code)
{
    // Codes outside 1 to 4, and a null column read as 0, give trNone.
    return code >= 1 && code <= 4 ? static_cast<TTaskResult>(code) : trNone;
}

// ---- TTaskStorage ------------------------------------------------------------------------------

TTaskStorage::~TTaskStorage() { Close(); }

void TTaskStorage::Open(const std::string& dataDir)
{
    // Releases the lock this object may still hold. A second open of the lock file conflicts with
    // the first even within one process, so reopening the same folder would otherwise report it as
    // in use.
    Close();
    const std::string file = JoinPath(dataDir, DatabaseFileName);
    std::error_code ec;
    const fs::path folder = fs::path(file).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) throw CreateError(file, ec.message());
    }

    // Two engines on one database would start every task twice.
    const std::string lockFile = JoinPath(dataDir, LockFileName);
    // O_CLOEXEC keeps the descriptor out of programs this process starts. The flock lasts as long
    // as any copy of the descriptor is open, so an inherited one could hold the folder after
    // Close.
    int lockFd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0) throw OpenError(file, std::strerror(errno));
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may overwrite errno.
        int error = errno;
        ::close(lockFd);
        if (error == EWOULDBLOCK)
            throw ETaskStorageError(FormatNamedString(
                "sSchedulerDataDirInUse",
                "The scheduler data folder '%s' is already in use by another scheduler engine.", dataDir));
        throw OpenError(file, std::strerror(error));
    }

    // Asked once the lock is held, so another engine cannot create the file between this test and
    // the open. The answer later decides whether a failed start may delete the file.
    const bool existed = fs::exists(file, ec);
    sqlite3* db = nullptr;
    // Without the create flag, an existing file that disappears meanwhile gives an error and not a
    // silent empty database.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (existed ? 0 : SQLITE_OPEN_CREATE);
    int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    // Undoes a failed start and throws. The lock goes last, so another engine cannot enter while
    // the new file is still being removed.
    auto giveUp = [&](const ETaskStorageError& error) {
        sqlite3_close_v2(db);
        if (!existed) fs::remove(file, ec); // only a file made here; an existing one stays as it was
        ::close(lockFd);
        throw error;
    };
    if (rc != SQLITE_OK) {
        // SQLite usually supplies a handle even when opening fails, and it carries the detailed
        // message; it is null when there was no memory for it.
        std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        giveUp(existed ? OpenError(file, reason) : CreateError(file, reason));
    }
    FDb = db;
    try {
        // Without it the history of a deleted task would silently stay behind.
        Exec(FDb, "pragma foreign_keys = on");
        // Reads the file: anything but a database fails here.
        Exec(FDb, "select count(*) from sqlite_master");
        // What deleted tasks and trimmed history held goes back to the file system at once, so
        // the file is no larger than what it keeps. A file made without it is rebuilt once.
        bool reclaims = false;
        {
            // The inner block finalises this statement before the vacuum below, which SQLite
            // refuses while another statement is running. Mode 1 is full; the modes 0 and 2 both
            // lead to the change.
            TStatement mode(FDb, "pragma auto_vacuum");
            reclaims = mode.Step() && mode.Int(0) == 1;
        }
        if (!reclaims) {
            // In a new file this must come before the first table is created. A file that already
            // has tables takes on the mode through the vacuum.
            Exec(FDb, "pragma auto_vacuum = full");
            if (existed) Exec(FDb, "vacuum");
        }
    } catch (const ETaskStorageError& e) {
        // giveUp closes the handle through its own pointer; leaving it in FDb would make Close
        // close it a second time.
        FDb = nullptr;
        giveUp(existed ? OpenError(file, e.what()) : CreateError(file, e.what()));
    }
    try {
        // An existing file without a task table is treated like a new one, but it is kept if this
        // fails.
        if (!existed || !TableExists(FDb, "task")) CreateTables();
        else UpgradeTables();
    } catch (const ETaskStorageError& e) {
        FDb = nullptr;
        giveUp(existed ? OpenError(file, e.what()) : CreateError(file, e.what()));
    }
    // The object takes over the lock after every step has succeeded; until then giveUp is
    // responsible for closing it.
    FLockFd = lockFd;
    FFileName = file;
    FOpenedBy = std::this_thread::get_id();
}

void TTaskStorage::Close()
{
    // The database is closed before the lock is released, so the next engine does not get in while
    // this connection is still open. Repeated calls do nothing, which Open and the destructor rely
    // on.
    if (FDb) {
        sqlite3_close_v2(FDb);
        FDb = nullptr;
    }
    if (FLockFd >= 0) {
        ::close(FLockFd);
        FLockFd = -1;
    }
}

void TTaskStorage::CheckOpen() const
{
    if (!FDb) throw ETaskStorageError(GetNamedString("sStorageIsClosed", "Storage is closed!"));
}

void TTaskStorage::CreateTables()
{
    // Both tables appear together or not at all. The log table may already exist when just the
    // task table was absent.
    TTransaction transaction(FDb);
    Exec(FDb, CreateTaskSql);
    if (!TableExists(FDb, "task_log")) Exec(FDb, CreateTaskLogSql);
    transaction.Commit();
}

void TTaskStorage::UpgradeTables()
{
    std::set<std::string> columns;
    {
        TStatement info(FDb, "pragma table_info(task)");
        while (info.Step()) {
            std::string name = info.Text(1);
            // SQLite ignores the case of ASCII letters in column names. Without lowering them, a
            // column stored as TASK_TYPE would look absent and adding it again would fail.
            for (char& c : name)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            columns.insert(name);
        }
    }
    // SQLite can roll back changes to tables too, so a failure at a later column leaves the old
    // layout, and the next Open starts the upgrade afresh.
    TTransaction transaction(FDb);
    for (const TAddedColumn& column : AddedColumns) {
        if (columns.count(column.Name)) continue;
        Exec(FDb, fmt::format("alter table task add column {} {}", column.Name, column.Type));
        // A column name cannot be a bound parameter, so it is formatted in from the constant
        // table; the value is bound. Without this update the existing rows would hold null.
        TStatement update(FDb, fmt::format("update task set {} = ?1", column.Name));
        if (column.Now) update.Bind(1, SchedulerNow());
        else update.Bind(1, column.Value);
        update.Execute();
    }
    if (!TableExists(FDb, "task_log")) Exec(FDb, CreateTaskLogSql);
    transaction.Commit();
}

TTaskCollection TTaskStorage::LoadTasks()
{
    CheckOpen();
    TTaskCollection tasks;
    TStatement q(FDb, fmt::format("select {}, task_firedmoment, task_firedutc from task order by name", TaskColumns));
    while (q.Step()) {
        // The next run is not stored: NextRun keeps its initial value until the schedule is
        // calculated. Nor is the schedule validated here.
        auto task = std::make_unique<TTask>();
        TSchedulerTask& s = task->Schedule;
        TTaskAction& a = task->Action;
        s.Name = q.Text(0);
        a.ToolID = static_cast<int>(q.Int(1));
        a.ProjectFile = q.Text(2);
        a.AppParams = q.Text(3);
        a.LogFile = q.Text(4);
        s.Disabled = q.Int(5) != 0;
        s.RepeatInterval = static_cast<int>(q.Int(6));
        s.StartDate = q.Float(7);
        s.FinishDate = q.Float(8);
        s.ExecuteTime = q.Float(9);
        s.FinishByDate = q.Int(10) != 0;
        s.RepeatPeriod = CodeToRepeatPeriod(static_cast<int>(q.Int(11)));
        s.TaskType = q.Int(12) == 1 ? ttRunOnce : ttRecurring;
        s.RunOnceDate = q.Float(13);
        s.WeekDays = CodeToWeekDays(static_cast<int>(q.Int(14)));
        s.StartAtMinute = static_cast<int>(q.Int(15));
        s.StartAtSecond = static_cast<int>(q.Int(16));
        // Null has to be tested for, because it would read as 0, which is the user id of root.
        task->OwnerUid = q.IsNull(17) ? -1 : q.Int(17);
        // AddTask leaves both fired columns null. Read plainly they would give 0, which is
        // 1899-12-30 and not the empty date.
        s.FiredMoment = q.IsNull(18) ? TaskEmptyDate : q.Float(18);
        s.FiredUtc = q.IsNull(19) ? TaskEmptyDate : q.Float(19);
        tasks.Add(std::move(task));
    }
    return tasks;
}

// Serves insert and update alike, so both statements must number their parameters the same way. ?1
// is the name, which the update uses as the key to find its row. The callers check that the
// storage is open.
void TTaskStorage::WriteTask(const char* sql, const TTask& task)
{
    const TSchedulerTask& s = task.Schedule;
    const TTaskAction& a = task.Action;
    TStatement q(FDb, sql);
    q.Bind(1, s.Name)
        .Bind(2, a.ToolID)
        .Bind(3, a.ProjectFile)
        .Bind(4, a.AppParams)
        .Bind(5, a.LogFile)
        .Bind(6, s.Disabled)
        .Bind(7, s.RepeatInterval)
        .Bind(8, s.StartDate)
        .Bind(9, s.FinishDate)
        .Bind(10, s.ExecuteTime)
        .Bind(11, s.FinishByDate)
        .Bind(12, RepeatPeriodToCode(s.RepeatPeriod))
        .Bind(13, s.TaskType == ttRunOnce ? 1 : 0)
        .Bind(14, s.RunOnceDate)
        .Bind(15, WeekDaysToCode(s.WeekDays))
        .Bind(16, s.StartAtMinute)
        .Bind(17, s.StartAtSecond)
        .Bind(18, task.OwnerUid);
    q.Execute();
}

void TTaskStorage::AddTask(const TTask& task)
{
    CheckOpen();
    // The formatted text is a temporary, but it lives until the whole call has returned. A name
    // that already exists violates the primary key and raises ETaskStorageError.
    WriteTask(fmt::format("insert into task ({}) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
                          "?14, ?15, ?16, ?17, ?18)",
                          TaskColumns)
                  .c_str(),
              task);
}

void TTaskStorage::UpdateTask(const TTask& task)
{
    CheckOpen();
    WriteTask("update task set app_code = ?2, app_project = ?3, app_params = ?4, app_log = ?5, task_disabled = ?6, "
              "task_repeatinterval = ?7, task_startdate = ?8, task_finishdate = ?9, task_executetime = ?10, "
              "task_finishbydate = ?11, task_repeatperiod = ?12, task_type = ?13, task_runoncedate = ?14, "
              "week_days = ?15, hour_on_minute = ?16, minute_on_second = ?17, owner_uid = ?18 where name = ?1",
              task);
    // SQLite counts the rows the condition matched, even when the new values equal the old ones,
    // so 0 means that there is no such task.
    if (sqlite3_changes(FDb) == 0) throw TaskNotFound(task.Schedule.Name);
}

void TTaskStorage::RenameTask(const std::string& oldName, const std::string& newName)
{
    CheckOpen();
    // The history follows through its reference (on update cascade).
    TStatement q(FDb, "update task set name = ?2 where name = ?1");
    // A new name that is already taken fails on the primary key. The count below covers the task
    // row itself, not the history rows changed by the cascade.
    q.Bind(1, oldName).Bind(2, newName).Execute();
    if (sqlite3_changes(FDb) == 0) throw TaskNotFound(oldName);
}

void TTaskStorage::RecordMoment(const std::string& taskName, TDateTime moment, TDateTime utc)
{
    CheckOpen();
    // Written apart from UpdateTask, so saving an edited task cannot set these marks back.
    TStatement q(FDb, "update task set task_firedmoment = ?2, task_firedutc = ?3 where name = ?1");
    q.Bind(1, taskName).Bind(2, moment).Bind(3, utc).Execute();
    if (sqlite3_changes(FDb) == 0) throw TaskNotFound(taskName);
}

void TTaskStorage::DeleteTask(const TTask& task)
{
    CheckOpen();
    TStatement q(FDb, "delete from task where name = ?1");
    // The history goes with the task through "on delete cascade", which works because Open turned
    // foreign keys on.
    q.Bind(1, task.Schedule.Name).Execute();
    if (sqlite3_changes(FDb) == 0) throw TaskNotFound(task.Schedule.Name);
}

void TTaskStorage::SaveTaskResult(const std::string& taskName, TTaskResult result, TDateTime startTime,
                                  TDateTime finishTime, const std::string& resultMsg, const std::string& log)
{
    // Outside the try block: closed storage raises to the caller, while a failure to write is
    // logged and not passed on.
    CheckOpen();
    try {
        // The new run and the task's last result are stored together or not at all. Declared
        // first, the transaction is destroyed last, after both statements are finalised.
        TTransaction transaction(FDb);
        TStatement insert(FDb, "insert into task_log (task_name, startdate, finishdate, resultcode, resultmsg, log) "
                               "values (?1, ?2, ?3, ?4, ?5, ?6)");
        // If the task was deleted meanwhile, its name has no row to refer to; the foreign key
        // rejects the insert and the failure ends up in the log.
        insert.Bind(1, taskName)
            .Bind(2, startTime)
            .Bind(3, finishTime)
            .Bind(4, static_cast<int>(result))
            .Bind(5, resultMsg)
            .Bind(6, log)
            .Execute();
        TStatement update(FDb, "update task set task_lastrun = ?1, task_lastresult = ?2 where name = ?3");
        update.Bind(1, startTime).Bind(2, static_cast<int>(result)).Bind(3, taskName).Execute();
        transaction.Commit();
    } catch (const std::exception& e) {
        GetEventLog().LogError(FormatNamedString("sUnableToSaveTaskResult",
                                                 "Unable to save the task execution result: %s", e.what()));
    }
}

namespace {

// "(1, 2, 3)": owner ids are numbers, written into the statement as such.
std::string IdList(const std::vector<std::int64_t>& ids)
{
    // The ids 5 and 7 give "(5, 7)". An empty list gives "(null)", against which neither "in" nor
    // "not in" is true for a row.
    std::string list = "(";
    for (std::size_t i = 0; i < ids.size(); ++i)
        list += (i ? ", " : "") + std::to_string(ids[i]);
    return list + (ids.empty() ? "null)" : ")");
}

// The runs of a kind of owner (the condition on t.owner_uid), with the bytes they keep.
const char HistoryOfOwners[] = "from task_log l join task t on t.name = l.task_name where t.owner_uid {}";
// length() counts characters for text; the cast to blob makes it count bytes, so the limits hold
// for text outside ASCII as well.
const char RunBytes[] = "(ifnull(length(cast(l.log as blob)), 0) + ifnull(length(cast(l.resultmsg as blob)), 0))";

std::int64_t HistoryBytes(sqlite3* db, const std::string& owners)
{
    // The sum over no rows is null, which is turned into 0.
    TStatement q(db, fmt::format("select ifnull(sum({}), 0) {}", RunBytes,
                                 fmt::format(fmt::runtime(HistoryOfOwners), owners)));
    return q.Step() ? q.Int(0) : 0;
}

// Deletes the oldest runs of those owners until at least `excess` bytes are gone; the run saved
// last stays.
void DeleteOldest(sqlite3* db, const std::string& owners, std::int64_t excess)
{
    // Callers pass the bytes kept minus the limit, so zero or less means that the limit is met.
    if (excess <= 0)
        return;
    // The running sum less the run's own size is what the older runs hold. With an excess of 50
    // and runs of 30, 30 and 40 bytes, "earlier" is 0, 30 and 60: the first two go, freeing 60,
    // and the third stays. The highest id is taken from the whole table, so the protected run may
    // belong to another owner.
    TStatement q(db, fmt::format("delete from task_log where id in (select id from (select l.id, sum({0}) over "
                                 "(order by l.id) - {0} as earlier {1} and l.id < (select max(id) from task_log)) "
                                 "where earlier < ?1)",
                                 RunBytes, fmt::format(fmt::runtime(HistoryOfOwners), owners)));
    q.Bind(1, excess).Execute();
}

} // namespace

void TTaskStorage::TrimHistory(const std::string& taskName, const std::vector<std::int64_t>& ownerGroup,
                               const std::vector<std::int64_t>& administrators, int runsPerTask,
                               std::int64_t bytesPerOwner, std::int64_t bytesOfUsers)
{
    CheckOpen();
    // One transaction covers the three limits, and the later ones measure what the earlier ones
    // left. A limit of zero or less is skipped.
    TTransaction transaction(FDb);
    if (runsPerTask > 0) {
        // Ids are autoincrement and so grow in the order the runs were saved; the highest ones are
        // kept.
        TStatement q(FDb, "delete from task_log where task_name = ?1 and id not in "
                          "(select id from task_log where task_name = ?1 order by id desc limit ?2)");
        q.Bind(1, taskName).Bind(2, runsPerTask).Execute();
    }
    const std::string group = "in " + IdList(ownerGroup);
    if (bytesPerOwner > 0)
        DeleteOldest(FDb, group, HistoryBytes(FDb, group) - bytesPerOwner);
    const std::string users = "not in " + IdList(administrators);
    if (bytesOfUsers > 0) {
        // The user whose run came in gives up room first; then the oldest runs of anyone.
        if (ownerGroup != administrators)
            DeleteOldest(FDb, group, HistoryBytes(FDb, users) - bytesOfUsers);
        // Measured again after the group gave up room. If the users are 30 bytes over and the
        // group freed 20, the oldest runs of any user make up for the remaining 10.
        DeleteOldest(FDb, users, HistoryBytes(FDb, users) - bytesOfUsers);
    }
    transaction.Commit();
}

void TTaskStorage::GetTaskHistory(const std::string& taskName, int maxCount, TTaskHistoryCollection& collection)
{
    CheckOpen();
    collection.Clear();
    TStatement q(FDb, "select id, startdate, finishdate, resultcode, resultmsg from task_log "
                      "where task_name = ?1 order by id desc limit ?2");
    // SQLite reads a negative limit as none, so a maxCount of zero or less returns the whole
    // history, newest first. The log text is not selected, as it can be large; GetHistoryLog
    // fetches it by id.
    q.Bind(1, taskName).Bind(2, maxCount > 0 ? maxCount : -1);
    while (q.Step()) {
        auto item = std::make_unique<TTaskHistory>();
        item->ID = static_cast<int>(q.Int(0));
        item->StartTime = q.Float(1);
        item->FinishTime = q.Float(2);
        item->ExecResult = CodeToTaskResult(static_cast<int>(q.Int(3)));
        item->ResultMsg = q.Text(4);
        collection.Add(std::move(item));
    }
}

void TTaskStorage::ClearHistory(const std::string& taskName)
{
    CheckOpen();
    // Having nothing to delete is no error here, unlike in DeleteTask. The last run and result in
    // the task row remain.
    TStatement q(FDb, "delete from task_log where task_name = ?1");
    q.Bind(1, taskName).Execute();
}

std::string TTaskStorage::GetHistoryLog(int id)
{
    CheckOpen();
    TStatement q(FDb, "select log from task_log where id = ?1");
    q.Bind(1, id);
    // An unknown id gives the same empty text as a run without output.
    return q.Step() ? q.Text(0) : std::string();
}

std::string TTaskStorage::HistoryTaskName(int id)
{
    CheckOpen();
    TStatement q(FDb, "select task_name from task_log where id = ?1");
    q.Bind(1, id);
    // Empty means that there is no such run, for instance after TrimHistory removed it.
    return q.Step() ? q.Text(0) : std::string();
}

} // namespace orvex
