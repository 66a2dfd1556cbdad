#pragma once
// The service's task database: the tasks and the history of their runs in a SQLite file,
// "SchedulerDB.sqlite" in the data folder. Only the service opens it, and only one engine per
// data folder: Open takes an exclusive lock on the folder.
#include "scheduler/service/TaskModel.h"

#include <string>
#include <string_view>
#include <thread>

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
    // Writes the history row and the task's last run together; a failure is written to the
    // process log as an error line and not raised.
    void SaveTaskResult(const std::string& taskName, TTaskResult result, TDateTime startTime, TDateTime finishTime,
                        const std::string& resultMsg, const std::string& log);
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
