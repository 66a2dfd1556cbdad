#pragma once
// The service's task database: the tasks and the history of their runs in a SQLite file,
// "SchedulerDB.sqlite" in the data folder. Only the service opens it, and only one engine per
// data folder: Open takes an exclusive lock on the folder.
#include "scheduler/service/TaskModel.h"

#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;

namespace orvex {

ORVEX_EXCEPTION(ETaskStorageError, Exception);

class TTaskStorage {
public:
    static constexpr std::string_view DatabaseFileName = "SchedulerDB.sqlite";
    // Held while the storage is open; a second engine on the folder cannot take it.
    static constexpr std::string_view LockFileName = "SchedulerDB.lock";

    TTaskStorage() = default;
    TTaskStorage(const TTaskStorage&) = delete;
    TTaskStorage& operator=(const TTaskStorage&) = delete;
    ~TTaskStorage();

    // Creates the folder, the file and its tables when missing and brings an older file's
    // tables up to date. Raises ETaskStorageError: "Unable to create the scheduler database
    // '%s'.", "Unable to open the scheduler database '%s'." (each with the reason on a second
    // line), or the folder-in-use error naming the folder.
    void Open(const std::string& dataDir);
    void Close();
    bool IsOpen() const { return FDb != nullptr; }
    const std::string& FileName() const { return FFileName; }

    // Every operation below raises "Storage is closed!" when the storage is not open.

    // One new task per row, in name order, with an empty activity.
    TTaskCollection LoadTasks();
    void AddTask(const TTask& task);
    // Raise "Unable to find task '%s'!" when no row has the task's name.
    void UpdateTask(const TTask& task);
    void DeleteTask(const TTask& task); // the task's history goes with it
    // The task stored as oldName is stored as newName from now on, its history with it.
    void RenameTask(const std::string& oldName, const std::string& newName);
    // The moment the loop starts the task for (see TSchedulerTask::FiredMoment), kept before the
    // run starts; raises when it cannot be kept.
    void RecordMoment(const std::string& taskName, TDateTime moment, TDateTime utc);
    // Writes the history row and the task's last run together; a failure is written to the
    // process log as an error line and not raised.
    void SaveTaskResult(const std::string& taskName, TTaskResult result, TDateTime startTime, TDateTime finishTime,
                        const std::string& resultMsg, const std::string& log);
    // Keeps the history within its bounds after a run of the task was saved, dropping the
    // oldest runs first (the run saved last stays): the task's newest runsPerTask runs; of the
    // tasks of the owners in ownerGroup (one user, or all administrators) bytesPerOwner bytes
    // of messages and output; of the tasks of every owner not among administrators
    // bytesOfUsers bytes, taken first from ownerGroup's runs. A bound of 0 or less keeps all.
    void TrimHistory(const std::string& taskName, const std::vector<std::int64_t>& ownerGroup,
                     const std::vector<std::int64_t>& administrators, int runsPerTask, std::int64_t bytesPerOwner,
                     std::int64_t bytesOfUsers);
    // Newest first; at most maxCount rows when maxCount > 0. The collection is cleared first.
    void GetTaskHistory(const std::string& taskName, int maxCount, TTaskHistoryCollection& collection);
    void ClearHistory(const std::string& taskName);
    // The collected output of one run; empty when there is no such row.
    std::string GetHistoryLog(int id);
    // The task a history row belongs to; empty when there is no such row.
    std::string HistoryTaskName(int id);

private:
    void CheckOpen() const;
    void CreateTables();
    void UpgradeTables();
    void WriteTask(const char* sql, const TTask& task);

    sqlite3* FDb = nullptr;
    int FLockFd = -1;
    std::string FFileName;
    std::thread::id FOpenedBy;
};

// Column codes of the task database.
int RepeatPeriodToCode(TSchedulerTaskRepeatPeriod period);
TSchedulerTaskRepeatPeriod CodeToRepeatPeriod(int code);
int WeekDaysToCode(const TSchedulerTaskWeekDays& days);
TSchedulerTaskWeekDays CodeToWeekDays(int code);
TTaskResult CodeToTaskResult(int code);

} // namespace orvex
