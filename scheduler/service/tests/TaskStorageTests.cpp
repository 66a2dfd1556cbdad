/*
 * Checks the SQLite file that keeps tasks and their run history, through the storage object and
 * beside it through a second connection that reads or changes the tables directly. The fixture
 * names a folder that does not exist yet; Open makes it, creates or upgrades the tables and holds
 * the folder until Close. Tasks are found by name, and a history row belongs to its task through
 * that name. The tests also cover the codes in the columns, the trimming of history, the disk
 * space given back, and which failures are raised and which are logged.
 */
#include "scheduler/service/EventLog.h"
#include "scheduler/service/TaskStorage.h"
#include "FakeClock.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvex {
namespace {

using testing::ReadFileText;
using testing::TTempFolder;

using testing::At;

// Rows of a statement run on its own connection, as "a|b" lines; null as "NULL".
std::vector<std::string> Rows(const std::string& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    // Creates a missing file, which lets a test build an old database before the storage opens it.
    // As a connection of its own it sees what the storage has committed, not what is still pending
    // in a transaction.
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    std::vector<std::string> rows;
    char* error = nullptr;
    // SQLite calls the function once per row, and 0 asks it to go on; another value would stop the
    // statement. A null column arrives as a null pointer, from which no std::string can be made,
    // hence the word NULL.
    sqlite3_exec(
        db, sql.c_str(),
        [](void* target, int count, char** values, char**) {
            std::string row;
            for (int i = 0; i < count; ++i) row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
            static_cast<std::vector<std::string>*>(target)->push_back(row);
            return 0;
        },
        &rows, &error);
    EXPECT_EQ(error, nullptr) << error << " in " << sql;
    // The message is SQLite's own allocation and has to be freed by it. After success the pointer
    // is null, which sqlite3_free accepts.
    sqlite3_free(error);
    sqlite3_close(db);
    return rows;
}

void RunSql(const std::string& file, const std::string& sql) { Rows(file, sql); }

// The result also serves as a key: UpdateTask and DeleteTask look for the name, so a fresh object
// with the right name is enough to reach a stored task.
std::unique_ptr<TTask> MakeTask(const std::string& name)
{
    auto task = std::make_unique<TTask>();
    task->Schedule.Name = name;
    task->Action.ToolID = 2;
    task->Action.ProjectFile = "/srv/projects/" + name + ".xml";
    return task;
}

// Compares two tasks in one go and shows the whole text when they differ. The owner is not handed
// to the carrier, so tests check it separately.
std::string TaskText(const TTask& task)
{
    TInterprocTask carrier(task.Schedule, task.Action);
    return DocumentToText(carrier);
}

class TaskStorage : public ::testing::Test {
protected:
    testing::TFakeClock Clock{At(2024, 5, 15, 10, 7, 30)};
    TTempFolder Temp;
    std::string DataDir = Temp / "data";
    // Members are initialised in the order of declaration: DataDir needs Temp, and JoinFile needs
    // DataDir. Moving this line above DataDir would read a string that does not exist yet. Storage
    // comes last and is therefore destroyed first, before the folder object.
    std::string File = JoinFile();
    TTaskStorage Storage;

    std::string JoinFile() const { return DataDir + "/SchedulerDB.sqlite"; }

    std::vector<std::string> TaskColumns() const
    {
        std::vector<std::string> names;
        // cid is the position of a column in its table, so the names come in table order.
        for (const std::string& row : Rows(File, "select name from pragma_table_info('task') order by cid"))
            names.push_back(row);
        return names;
    }

    std::vector<int> HistoryIds(const std::string& name, int maxCount)
    {
        TTaskHistoryCollection history;
        Storage.GetTaskHistory(name, maxCount, history);
        std::vector<int> ids;
        for (int i = 0; i < history.Count(); ++i) ids.push_back(history.Items(i).ID);
        return ids;
    }
};

// The order counts. SQLite adds a column at the end of a table, and both a new file and an
// upgraded one are compared with this list, so a further column belongs at the end, here and in a
// newly created table.
const std::vector<std::string> AllTaskColumns = {
    "name", "app_code", "app_project", "app_params", "app_log", "task_disabled", "task_repeatinterval",
    "task_startdate", "task_finishdate", "task_executetime", "task_finishbydate", "task_repeatperiod", "task_lastrun",
    "task_lastresult", "task_type", "task_runoncedate", "week_days", "hour_on_minute", "minute_on_second", "owner_uid",
    "task_firedmoment", "task_firedutc"};

TEST_F(TaskStorage, FirstOpenCreatesFolderFileAndTablesAndASecondChangesNothing)
{
    ASSERT_FALSE(std::filesystem::exists(DataDir));
    Storage.Open(DataDir);
    EXPECT_TRUE(Storage.IsOpen());
    EXPECT_EQ(Storage.FileName(), File);
    EXPECT_EQ(TaskColumns(), AllTaskColumns);
    EXPECT_EQ(Rows(File, "select name from pragma_table_info('task_log') order by cid"),
              (std::vector<std::string>{"id", "task_name", "startdate", "finishdate", "resultcode", "resultmsg", "log"}));
    Storage.AddTask(*MakeTask("kept"));
    Storage.Close();
    // Read after Close, so that the bytes are complete. Comparing them later shows that a second
    // open finds nothing to create or upgrade and that loading the tasks writes nothing.
    const std::string before = ReadFileText(File);

    Storage.Open(DataDir);
    EXPECT_EQ(Storage.LoadTasks().Count(), 1);
    Storage.Close();
    EXPECT_EQ(ReadFileText(File), before);
}

TEST_F(TaskStorage, OldFileGainsTheMissingColumnsAndLosesNothing)
{
    std::filesystem::create_directories(DataDir);
    RunSql(File, ReadFileText(ORVEX_SOURCE_DIR "/scheduler/service/tests/data/old-scheduler-db.sql"));
    // The old table has the first 14 columns of the list; the upgrade adds the other 8, from
    // task_type on.
    ASSERT_EQ(TaskColumns().size(), 14u);

    Storage.Open(DataDir);
    EXPECT_EQ(TaskColumns(), AllTaskColumns);
    // Rows already present get values for the new columns: code 0 for a recurring task, 4096 for
    // Monday, and zero for minute and second.
    EXPECT_EQ(Rows(File, "select name, task_type, week_days, hour_on_minute, minute_on_second from task order by name"),
              (std::vector<std::string>{"Hourly sync|0|4096|0|0", "Weekly export|0|4096|0|0"}));

    TTaskCollection tasks = Storage.LoadTasks();
    ASSERT_EQ(tasks.Count(), 2);
    const TTask& sync = tasks.Items(0);
    EXPECT_EQ(sync.Name(), "Hourly sync");
    EXPECT_EQ(sync.Schedule.RepeatPeriod, rpHour);
    EXPECT_EQ(sync.Schedule.RepeatInterval, 2);
    EXPECT_TRUE(sync.Schedule.Disabled);
    EXPECT_EQ(sync.Schedule.FinishDate, 0); // null
    EXPECT_EQ(sync.Action.LogFile, "");      // null
    EXPECT_EQ(sync.Action.AppParams, "-x");
    EXPECT_EQ(sync.OwnerUid, -1); // before owners: the service's own user
    const TTask& exportTask = tasks.Items(1);
    EXPECT_EQ(exportTask.Action.ToolID, 2);
    EXPECT_EQ(exportTask.Action.ProjectFile, "/srv/projects/export.xml");
    EXPECT_EQ(exportTask.Action.LogFile, "/var/log/export.log");
    EXPECT_EQ(exportTask.Schedule.RepeatPeriod, rpDay);
    // 0.375 of a day is 09:00; this row holds a bare time of day without a date.
    EXPECT_EQ(exportTask.Schedule.ExecuteTime, 0.375);
    EXPECT_EQ(exportTask.Schedule.TaskType, ttRecurring);
    EXPECT_EQ(testing::DateTimeText(exportTask.Schedule.RunOnceDate), "2024-05-15 10:07:30.000"); // the upgrade
    EXPECT_TRUE(exportTask.Schedule.WeekDays == TSchedulerTaskWeekDays{wdMonday});
    EXPECT_EQ(exportTask.Schedule.StartAtMinute, 0);
    EXPECT_EQ(exportTask.Schedule.StartAtSecond, 0);
    // The last run in the file does not make an activity.
    EXPECT_EQ(exportTask.Activity.LastRun, TaskEmptyDate);
    EXPECT_EQ(exportTask.Activity.LastRunResult, trNone);

    TTaskHistoryCollection history;
    Storage.GetTaskHistory("Weekly export", 0, history);
    ASSERT_EQ(history.Count(), 1);
    EXPECT_EQ(history.Items(0).ResultMsg, "Process completed successfully!");
    EXPECT_EQ(history.Items(0).ExecResult, trSuccess);
    // The log text is fetched by the id of the run, apart from the history record.
    EXPECT_EQ(Storage.GetHistoryLog(history.Items(0).ID), "copied 10 rows");
}

TEST_F(TaskStorage, EveryMappedValueComesBack)
{
    Storage.Open(DataDir);
    auto task = MakeTask("round trip");
    // The values set below differ from the defaults of a new task, so a column that is left out or
    // mixed up with another shows in the comparison.
    TSchedulerTask& s = task->Schedule;
    s.TaskType = ttRunOnce;
    s.StartDate = At(2024, 5, 1);
    s.RepeatPeriod = rpMonth;
    s.RepeatInterval = 3;
    s.ExecuteTime = At(2024, 5, 1, 8, 15, 0);
    s.FinishByDate = true;
    s.FinishDate = At(2024, 12, 31);
    s.Disabled = true;
    s.RunOnceDate = At(2024, 6, 1, 6, 30, 0);
    s.WeekDays = {wdTuesday, wdSunday};
    s.StartAtMinute = 45;
    s.StartAtSecond = 59;
    task->Action.LogFile = "/var/log/round trip.log";
    task->Action.AppParams = "-p ü";
    task->OwnerUid = 4321;
    Storage.AddTask(*task);
    TTaskCollection tasks = Storage.LoadTasks();
    ASSERT_EQ(tasks.Count(), 1);
    EXPECT_EQ(TaskText(tasks.Items(0)), TaskText(*task));
    EXPECT_EQ(tasks.Items(0).OwnerUid, 4321);

    // The name stays, since UpdateTask finds the row by it. Assigning the new collection to tasks
    // replaces the loaded one, so no reference into the old one may be used afterwards.
    task->Action.ToolID = 1;
    task->Schedule.RepeatPeriod = rpWeek;
    task->Schedule.Disabled = false;
    Storage.UpdateTask(*task);
    tasks = Storage.LoadTasks();
    EXPECT_EQ(TaskText(tasks.Items(0)), TaskText(*task));
}

TEST_F(TaskStorage, ColumnCodes)
{
    Storage.Open(DataDir);
    auto task = MakeTask("codes");
    task->Schedule.WeekDays = {wdMonday, wdFriday};
    task->Schedule.RepeatPeriod = rpWeek;
    Storage.AddTask(*task);
    // Monday is 4096 and Friday 16, together 4112, while the XML document counts Monday as 1.
    // Files already written hold these numbers, so changing a code would change what they mean.
    EXPECT_EQ(Rows(File, "select week_days, task_repeatperiod, task_type from task"),
              std::vector<std::string>{"4112|4|0"});

    struct TCase {
        const char* Set;
        std::function<void(const TTask&)> Check;
    } cases[] = {
        {"task_repeatperiod = 0", [](const TTask& t) { EXPECT_EQ(t.Schedule.RepeatPeriod, rpMinute); }},
        {"task_repeatperiod = 1", [](const TTask& t) { EXPECT_EQ(t.Schedule.RepeatPeriod, rpMinute); }},
        {"task_repeatperiod = 2", [](const TTask& t) { EXPECT_EQ(t.Schedule.RepeatPeriod, rpHour); }},
        {"task_repeatperiod = 5", [](const TTask& t) { EXPECT_EQ(t.Schedule.RepeatPeriod, rpMonth); }},
        {"task_repeatperiod = 7", [](const TTask& t) { EXPECT_EQ(t.Schedule.RepeatPeriod, rpMinute); }},
        {"task_type = 1", [](const TTask& t) { EXPECT_EQ(t.Schedule.TaskType, ttRunOnce); }},
        {"task_type = 2", [](const TTask& t) { EXPECT_EQ(t.Schedule.TaskType, ttRecurring); }},
        {"week_days = 4112 + 2048 + 1", // an odd bit is ignored
         [](const TTask& t) { EXPECT_TRUE(t.Schedule.WeekDays == (TSchedulerTaskWeekDays{wdMonday, wdFriday, wdSunday})); }},
        {"week_days = 1024 + 256 + 64 + 4",
         [](const TTask& t) {
             EXPECT_TRUE(t.Schedule.WeekDays == (TSchedulerTaskWeekDays{wdTuesday, wdWednesday, wdThursday, wdSaturday}));
         }},
        {"week_days = null", [](const TTask& t) { EXPECT_TRUE(t.Schedule.WeekDays.Empty()); }},
    };
    // An unknown code gives a fallback instead of an error: periods 0 and 7 load as rpMinute, type
    // 2 as ttRecurring. Among the days 2048 is Sunday, while 1024, 256, 64 and 4 together make
    // Tuesday, Wednesday, Thursday and Saturday. Null loads as an empty set.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Set);
        // No where clause is needed, as the table holds one row. Values set by earlier cases stay,
        // so a check must look at its own column alone.
        RunSql(File, std::string("update task set ") + c.Set);
        TTaskCollection tasks = Storage.LoadTasks();
        ASSERT_EQ(tasks.Count(), 1);
        c.Check(tasks.Items(0));
    }
}

TEST_F(TaskStorage, NamesAreCaseSensitiveAndUnknownNamesAreReported)
{
    Storage.Open(DataDir);
    Storage.AddTask(*MakeTask("Backup"));
    Storage.AddTask(*MakeTask("backup"));
    EXPECT_EQ(Storage.LoadTasks().Count(), 2);
    try {
        Storage.UpdateTask(*MakeTask("BACKUP"));
        FAIL() << "no error";
    } catch (const ETaskStorageError& e) {
        EXPECT_STREQ(e.what(), "Unable to find task 'BACKUP'!");
    }
    EXPECT_THROW(Storage.DeleteTask(*MakeTask("x")), ETaskStorageError);
    EXPECT_THROW(Storage.AddTask(*MakeTask("Backup")), ETaskStorageError); // the key stays unique
    // Takes away "backup" and must leave "Backup", which differs in case alone.
    Storage.DeleteTask(*MakeTask("backup"));
    TTaskCollection left = Storage.LoadTasks();
    ASSERT_EQ(left.Count(), 1);
    EXPECT_EQ(left.Items(0).Name(), "Backup");
}

TEST_F(TaskStorage, DeletingATaskRemovesItsHistory)
{
    Storage.Open(DataDir);
    Storage.AddTask(*MakeTask("gone"));
    Storage.AddTask(*MakeTask("kept"));
    // Two runs of the deleted task and one of another, so a delete that takes too little or too
    // much would show.
    for (const char* name : {"gone", "gone", "kept"})
        Storage.SaveTaskResult(name, trSuccess, At(2024, 5, 15, 10, 8, 0), At(2024, 5, 15, 10, 9, 0), "ok", "");
    Storage.DeleteTask(*MakeTask("gone"));
    EXPECT_EQ(Rows(File, "select task_name from task_log"), std::vector<std::string>{"kept"});
}

TEST_F(TaskStorage, SpaceOfDeletedTasksAndHistoryGoesBackToTheFileSystem)
{
    Storage.Open(DataDir);
    for (int i = 0; i < 20; ++i) {
        auto task = MakeTask("t" + std::to_string(i));
        // A path of 100,000 characters and a log of the same length: twenty tasks make 4,000,000
        // bytes of text, which is where the bound below comes from.
        task->Action.ProjectFile = "/" + std::string(100000, 'p');
        Storage.AddTask(*task);
        Storage.SaveTaskResult(task->Name(), trSuccess, 1, 2, "ok", std::string(100000, 'l'));
    }
    const auto full = std::filesystem::file_size(File);
    EXPECT_GT(full, 4000000u);
    for (int i = 0; i < 20; ++i)
        Storage.DeleteTask(*MakeTask("t" + std::to_string(i)));
    // By default SQLite keeps the pages of deleted rows in the file for later use. The file
    // shrinks here because the storage has it return them.
    EXPECT_LT(std::filesystem::file_size(File), 100000u) << "from " << full;
}

TEST_F(TaskStorage, FileMadeWithoutReclaimingIsRebuiltOnceAndKeepsItsTasks)
{
    std::filesystem::create_directories(DataDir);
    RunSql(File, ReadFileText(ORVEX_SOURCE_DIR "/scheduler/service/tests/data/old-scheduler-db.sql"));
    // 0 stands for no auto-vacuum and 1 for full. In a database that already has tables, SQLite
    // makes this switch only through a VACUUM, which rebuilds the whole file, so the test counts
    // the tasks afterwards.
    ASSERT_EQ(Rows(File, "pragma auto_vacuum"), std::vector<std::string>{"0"});
    Storage.Open(DataDir);
    Storage.Close();
    EXPECT_EQ(Rows(File, "pragma auto_vacuum"), std::vector<std::string>{"1"});
    Storage.Open(DataDir);
    EXPECT_EQ(Storage.LoadTasks().Count(), 2);
}

TEST_F(TaskStorage, HistoryIsTrimmedToTheRunsOfATaskAndTheBytesOfAUserAndOfAllUsers)
{
    Storage.Open(DataDir);
    // Owners 1001 and 1002 are users; -1 and 0 administrators.
    const std::vector<std::int64_t> administrators{-1, 0};
    // Tasks a and b share an owner, so the bound for a user spans two tasks.
    const std::pair<const char*, std::int64_t> owners[] = {{"a", 1001}, {"b", 1001}, {"c", 1002}, {"r", 0}};
    for (const auto& [name, uid] : owners) {
        auto task = MakeTask(name);
        task->OwnerUid = uid;
        Storage.AddTask(*task);
    }
    // Each run keeps 100 bytes: a message of 10 and a log of 90.
    const auto save = [&](const char* name, std::int64_t uid, int runs, std::int64_t perOwner, std::int64_t all) {
        // Saves and trims in turn, so the bounds are applied run by run. Owners below 1 are
        // trimmed as one group, and a bound of 0 bytes means none.
        for (int i = 0; i < runs; ++i) {
            Storage.SaveTaskResult(name, trSuccess, 1, 2, std::string(10, 'm'), std::string(90, 'l'));
            Storage.TrimHistory(name, uid < 1 ? administrators : std::vector<std::int64_t>{uid}, administrators, 3,
                                perOwner, all);
        }
    };
    const auto count = [&](const char* name) { return HistoryIds(name, 0).size(); };
    // A task keeps its newest three runs.
    save("a", 1001, 5, 0, 0);
    // The five runs got the ids 1 to 5, and the bound of three drops 1 and 2.
    EXPECT_EQ(HistoryIds("a", 0), (std::vector<int>{5, 4, 3}));
    // The user's tasks together keep 400 bytes: the oldest runs of the user go, whichever task.
    save("b", 1001, 2, 400, 0);
    // The first run of b brings the user to 400 bytes, which is still within the bound. The second
    // makes 500, so the oldest run goes, id 3 of task a, although the new run belongs to b.
    EXPECT_EQ(count("a"), 2u);
    EXPECT_EQ(count("b"), 2u);
    // All users keep 500 bytes: the user whose run came in gives room first, then the oldest go.
    save("c", 1002, 2, 400, 500);
    // The first run of c brings the users to 500 bytes and the second to 600. User 1002 gives room
    // first, so c loses its older run while a and b keep their four.
    EXPECT_EQ(count("a") + count("b"), 4u);
    EXPECT_EQ(count("c"), 1u);
    // The administrators' runs are not counted among the users' and are not taken for them.
    save("r", 0, 3, 400, 500);
    // These runs add 300 bytes. Were they counted with the users' 500, runs of a, b or c would
    // have to go.
    EXPECT_EQ(count("r"), 3u);
    EXPECT_EQ(count("a") + count("b") + count("c"), 5u);
    // A run larger than every bound is the one kept.
    Storage.SaveTaskResult("c", trSuccess, 1, 2, "", std::string(1000, 'l'));
    // The new run alone is over both bounds. The older run of c goes, then the runs of a and b,
    // and trimming stops at the run just saved, so a large log does not remove its own result.
    Storage.TrimHistory("c", {1002}, administrators, 3, 400, 500);
    EXPECT_EQ(Rows(File, "select count(*) from task_log l join task t on t.name = l.task_name where t.owner_uid > 0"),
              std::vector<std::string>{"1"});
}

TEST_F(TaskStorage, QuotesInANameReachOnlyItsOwnHistory)
{
    Storage.Open(DataDir);
    // The third name carries quotes and a condition of its own, and "it" is the beginning of two
    // others. Names must be matched whole and as plain text: a task finds its one row, and
    // clearing the third name leaves three of the four rows.
    const std::vector<std::string> names = {"it's", "say \"hi\"", "it's' or '1'='1", "it"};
    for (const std::string& name : names) {
        Storage.AddTask(*MakeTask(name));
        Storage.SaveTaskResult(name, trErrors, 1, 2, "for " + name, "");
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TTaskHistoryCollection history;
        Storage.GetTaskHistory(name, 0, history);
        ASSERT_EQ(history.Count(), 1);
        EXPECT_EQ(history.Items(0).ResultMsg, "for " + name);
    }
    Storage.ClearHistory("it's' or '1'='1");
    EXPECT_EQ(Rows(File, "select count(*) from task_log"), std::vector<std::string>{"3"});
    Storage.ClearHistory("say \"hi\"");
    EXPECT_EQ(Rows(File, "select task_name from task_log order by id"), (std::vector<std::string>{"it's", "it"}));
}

TEST_F(TaskStorage, HistoryComesNewestFirstWithAndWithoutALimit)
{
    Storage.Open(DataDir);
    Storage.AddTask(*MakeTask("t"));
    Storage.AddTask(*MakeTask("other"));
    for (int i = 0; i < 5; ++i) {
        // The runs of the two tasks alternate, so "t" gets the odd ids from 1 to 9. A limit of 2
        // then gives 9 and 7: it counts rows of the task, not of the table.
        Storage.SaveTaskResult("t", trSuccess, At(2024, 5, 15, 10, i, 0), At(2024, 5, 15, 10, i, 30), "run", "");
        Storage.SaveTaskResult("other", trFailure, 0, 0, "", "");
    }
    EXPECT_EQ(HistoryIds("t", 0), (std::vector<int>{9, 7, 5, 3, 1}));
    EXPECT_EQ(HistoryIds("t", 2), (std::vector<int>{9, 7}));
    // A negative limit means no limit, just as zero does.
    EXPECT_EQ(HistoryIds("t", -1), (std::vector<int>{9, 7, 5, 3, 1}));
    TTaskHistoryCollection history;
    Storage.GetTaskHistory("t", 1, history);
    Storage.GetTaskHistory("nobody", 0, history); // cleared first
    EXPECT_EQ(history.Count(), 0);
}

TEST_F(TaskStorage, SavedResultKeepsLongMessagesAndTheLogAsText)
{
    Storage.Open(DataDir);
    Storage.AddTask(*MakeTask("t"));
    const std::string longMessage(300, 'm');
    const TDateTime start = At(2024, 5, 15, 10, 8, 0);
    // In a column with numeric affinity SQLite would turn the text 1e5 into a number and give back
    // different characters, so the log has to be stored as text.
    Storage.SaveTaskResult("t", trErrors, start, At(2024, 5, 15, 10, 9, 0), longMessage, "1e5");
    // Dates count in days: this run starts a day after the first and lasts twelve hours.
    Storage.SaveTaskResult("t", trSuccess, start + 1, start + 1.5, "second", "line 1\r\n\r\nline 2");
    TTaskHistoryCollection history;
    Storage.GetTaskHistory("t", 0, history);
    ASSERT_EQ(history.Count(), 2);
    EXPECT_EQ(history.Items(1).ResultMsg, longMessage);
    EXPECT_EQ(history.Items(1).ExecResult, trErrors);
    EXPECT_EQ(history.Items(1).StartTime, start);
    EXPECT_EQ(Storage.GetHistoryLog(history.Items(1).ID), "1e5");
    EXPECT_EQ(Storage.GetHistoryLog(history.Items(0).ID), "line 1\r\n\r\nline 2");
    // An id without a row gives an empty text, not an error.
    EXPECT_EQ(Storage.GetHistoryLog(4711), "");
    // The task row holds its latest run. The first 1 is SQLite's true for the comparison, the
    // second the code of trSuccess. The comparison is exact, so the date must be written with
    // enough digits to give the same double again.
    EXPECT_EQ(Rows(File, "select task_lastrun = " + FloatToText(start + 1) + ", task_lastresult from task"),
              std::vector<std::string>{"1|1"});
}

TEST_F(TaskStorage, FailedSaveIsLoggedAndWritesNothing)
{
    std::vector<std::string> errors;
    // The address of this variable is the key under which the log handler is added and later
    // removed; its value is not used.
    int owner = 0;
    GetEventLog().AddLogMsgProc(&owner, [&](const std::string& msg, TMsgType type, TMsgSignificance significance) {
        if (type == mtError && significance == msHigh) errors.push_back(msg);
    });
    Storage.Open(DataDir);
    Storage.AddTask(*MakeTask("t"));
    // No task has this name. The failure goes to the event log and the caller gets no exception.
    EXPECT_NO_THROW(Storage.SaveTaskResult("unknown", trSuccess, 1, 2, "ok", ""));
    // The history row and the last run go together: a failing second write takes back the first.
    RunSql(File, "create trigger refuse before update of task_lastrun on task begin select raise(abort, 'disk full'); end");
    // The trigger refuses the update of task_lastrun. If the two writes were not one transaction,
    // the history row would stay and the count below would be 1.
    EXPECT_NO_THROW(Storage.SaveTaskResult("t", trSuccess, 1, 2, "ok", ""));
    // The handler refers to the local list of errors, so it must be gone before the test returns.
    GetEventLog().RemoveLogMsgProc(&owner);

    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("Unable to save the task execution result: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[1].find("disk full"), std::string::npos) << errors[1];
    EXPECT_EQ(Rows(File, "select count(*) from task_log"), std::vector<std::string>{"0"});
    EXPECT_EQ(Rows(File, "select task_lastrun from task"), std::vector<std::string>{"NULL"});
}

TEST_F(TaskStorage, ClosedStorageRefusesEveryOperation)
{
    // SaveTaskResult belongs in this list too: a failed write is merely logged, but a call on a
    // closed storage is raised.
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"LoadTasks", [&] { Storage.LoadTasks(); }},
        {"AddTask", [&] { Storage.AddTask(*MakeTask("t")); }},
        {"UpdateTask", [&] { Storage.UpdateTask(*MakeTask("t")); }},
        {"DeleteTask", [&] { Storage.DeleteTask(*MakeTask("t")); }},
        {"SaveTaskResult", [&] { Storage.SaveTaskResult("t", trSuccess, 0, 0, "", ""); }},
        {"GetTaskHistory", [&] { TTaskHistoryCollection h; Storage.GetTaskHistory("t", 0, h); }},
        {"ClearHistory", [&] { Storage.ClearHistory("t"); }},
        {"GetHistoryLog", [&] { Storage.GetHistoryLog(1); }},
    };
    for (int round = 0; round < 2; ++round) { // never opened, then opened and closed
        for (const auto& [name, operation] : operations) {
            SCOPED_TRACE(name);
            try {
                operation();
                ADD_FAILURE() << "no error";
            } catch (const ETaskStorageError& e) {
                EXPECT_STREQ(e.what(), "Storage is closed!");
            }
        }
        Storage.Open(DataDir);
        Storage.Close();
    }
}

TEST_F(TaskStorage, OneEnginePerDataFolder)
{
    Storage.Open(DataDir);
    // Tried within one process as well as from a second one, because some locks, such as those of
    // fcntl, do not work against the process that holds them.
    TTaskStorage second;
    try {
        second.Open(DataDir);
        FAIL() << "no error";
    } catch (const ETaskStorageError& e) {
        EXPECT_NE(std::string(e.what()).find("'" + DataDir + "'"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(second.IsOpen());

    // Another process: the child reports by its exit code.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    // The child is a copy of the whole test program. It has to leave through _exit, since
    // returning would destroy the copied fixture and go on with the tests in a second process.
    if (child == 0) {
        TTaskStorage other;
        try {
            other.Open(DataDir);
        } catch (const ETaskStorageError& e) {
            _exit(std::string(e.what()).find("'" + DataDir + "' is already in use") != std::string::npos ? 0 : 2);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An exit code exists only if the child ended by itself and not through a signal, so this
    // comes before WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the second process opened the folder; 2: another error";

    Storage.Close();
    // Close frees the folder, and an object whose first Open failed can still be opened later.
    EXPECT_NO_THROW(second.Open(DataDir));
}

TEST_F(TaskStorage, UnreadableFileIsReportedAndKept)
{
    std::filesystem::create_directories(DataDir);
    const std::string junk(2048, 'x');
    {
        // The stream is closed at the end of the inner block, so the bytes are in the file before
        // Open reads it.
        std::ofstream out(File, std::ios::binary);
        out << junk;
    }
    try {
        Storage.Open(DataDir);
        FAIL() << "no error";
    } catch (const ETaskStorageError& e) {
        // Only the beginning of the message is compared, up to the line break; the rest is left
        // free.
        EXPECT_EQ(std::string(e.what()).rfind("Unable to open the scheduler database '" + File + "'.\r\n", 0), 0u)
            << e.what();
    }
    EXPECT_FALSE(Storage.IsOpen());
    // An unreadable file is neither emptied nor replaced by a new database.
    EXPECT_EQ(ReadFileText(File), junk);
    // The lock went with the failed open.
    std::filesystem::remove(File);
    EXPECT_NO_THROW(Storage.Open(DataDir));
}

TEST_F(TaskStorage, FolderThatCannotBeMadeIsReported)
{
    { std::ofstream(Temp / "plain-file") << "x"; }
    try {
        // A regular file stands where a folder is needed, so the path below it cannot be made. The
        // message speaks of creating the database, while an unreadable file is reported as a
        // failure to open it.
        Storage.Open(Temp / "plain-file/data");
        FAIL() << "no error";
    } catch (const ETaskStorageError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unable to create the scheduler database '", 0), 0u) << e.what();
    }
}

} // namespace
} // namespace orvex
