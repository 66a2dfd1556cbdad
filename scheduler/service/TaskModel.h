#pragma once
// A scheduled task: what to run (TTaskAction), when (TSchedulerTask) and what happened so far
// (TTaskActivity), the record of one finished run (TTaskHistory), and the XML documents in
// which the service and the agent hand them to each other. The published property names are
// the element names of those documents.
#include "framework/XMLStorage.h"
#include "platform/base/Variant.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

ORVEX_ENUM(TSchedulerTaskType, ttRecurring, ttRunOnce);
ORVEX_ENUM(TSchedulerTaskRepeatPeriod, rpMinute, rpHour, rpDay, rpWeek, rpMonth);
ORVEX_ENUM(TSchedulerTaskWeekDay, wdMonday, wdTuesday, wdWednesday, wdThursday, wdFriday, wdSaturday, wdSunday);
using TSchedulerTaskWeekDays = TSet<TSchedulerTaskWeekDay>;
ORVEX_ENUM(TTaskResult, trNone, trSuccess, trFailure, trErrors, trAbort);

// 0001-01-01 00:00: an activity date that is not set.
constexpr TDateTime TaskEmptyDate = -657434.0;
// 9999-12-31 23:59:59.999: a schedule without a further run.
constexpr TDateTime TaskNeverDate = 2958465.99999;

ORVEX_EXCEPTION(EInvalidSchedule, Exception);
// A document holds a value its element cannot take (an unknown identifier, a malformed number).
ORVEX_EXCEPTION(EDocumentValueError, Exception);

class TSchedulerTask : public TPersistent {
    ORVEX_PERSISTENT(TSchedulerTask, TPersistent)
    TSchedulerTask() { SetDefaults(); }

    std::string Name; // the key of the task everywhere; letter case counts
    TSchedulerTaskType TaskType = ttRecurring;
    TDateTime StartDate = 0; // no run is computed before this moment
    TSchedulerTaskRepeatPeriod RepeatPeriod = rpDay;
    int RepeatInterval = 1;
    TDateTime ExecuteTime = 0; // only its time of day counts
    bool FinishByDate = false;
    TDateTime FinishDate = 0;
    bool Disabled = false;
    TDateTime RunOnceDate = 0;
    TSchedulerTaskWeekDays WeekDays;
    int StartAtMinute = 0; // minute within the hour of an hourly schedule
    int StartAtSecond = 0; // second within the minute of a minute schedule

    // Not published: kept up to date by CalculateNextRun and AdvanceNextRun.
    TDateTime NextRun = 0;
    // Not published either: the moment the loop last started the task for, as the schedule
    // names it (wall-clock time), and when that was (UTC); the empty date when never. The task
    // database keeps them: a moment already started never runs again, across restarts, stalls
    // and changes of the clock.
    TDateTime FiredMoment = TaskEmptyDate;
    TDateTime FiredUtc = TaskEmptyDate;

    // Start today, run now, finish in 30 days, on Mondays; the clock gives today and now.
    void SetDefaults();
    void Assign(const TSchedulerTask& source);

    // Computes NextRun from scratch for the moment now, aligned to the calendar.
    void CalculateNextRun(TDateTime now);
    // Moves NextRun on after the task was started for it, stepping from the previous NextRun.
    void AdvanceNextRun();

    // Empty when the schedule can be computed; otherwise what is wrong with it. A schedule
    // that is not valid never becomes due.
    std::string ValidationError() const;
    bool IsValid() const { return ValidationError().empty(); }
    // Raises EInvalidSchedule with ValidationError when there is one.
    void Validate() const;
};

class TTaskAction : public TPersistent {
    ORVEX_PERSISTENT(TTaskAction, TPersistent)
    int ToolID = 0;          // product id of the product that runs the project
    std::string ProjectFile;
    std::string LogFile;     // the product's log; empty for none
    std::string AppParams;   // stored and carried, never passed to a product

    void Assign(const TTaskAction& source);
};

class TTaskActivity : public TPersistent {
    ORVEX_PERSISTENT(TTaskActivity, TPersistent)
    bool Started = false;
    TDateTime RunDate = TaskEmptyDate;
    TDateTime NextRunDate = TaskEmptyDate;
    TDateTime LastRun = TaskEmptyDate;
    TTaskResult LastRunResult = trNone;
    std::string LastRunMsg;
    std::string LastRunLog;

    void Assign(const TTaskActivity& source);
};

class TTask : public TPersistent {
    ORVEX_PERSISTENT(TTask, TPersistent)
    TTaskAction Action;
    TSchedulerTask Schedule;
    TTaskActivity Activity;
    // The user who added the task (as the service saw its caller; never from a document): its
    // runs have that user's rights. -1: the service's own user (tasks stored before owners were).
    std::int64_t OwnerUid = -1;

    const std::string& Name() const { return Schedule.Name; }
};

// Ordered list of tasks. It owns them: Remove and Replace hand the task taken out back to
// the caller, who decides when it goes.
class TTaskCollection {
public:
    int Add(std::unique_ptr<TTask> task);
    // The first task whose schedule name equals the name exactly (letter case counts), or null.
    TTask* FindByName(std::string_view name) const;
    int IndexOfName(std::string_view name) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    TTask& Items(int index) const { return *FItems.at(static_cast<std::size_t>(index)); }
    std::unique_ptr<TTask> Remove(const TTask* task);
    std::unique_ptr<TTask> Replace(int index, std::unique_ptr<TTask> task);

private:
    std::vector<std::unique_ptr<TTask>> FItems;
};

class TTaskHistory : public TPersistent {
    ORVEX_PERSISTENT(TTaskHistory, TPersistent)
    int ID = 0; // row id in the task database
    TDateTime StartTime = 0;
    TDateTime FinishTime = 0;
    TTaskResult ExecResult = trNone;
    std::string ResultMsg;

    void Assign(const TTaskHistory& source);
};

class TTaskHistoryCollection {
public:
    int Add(std::unique_ptr<TTaskHistory> item);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TTaskHistory& Items(int index) const { return *FItems.at(static_cast<std::size_t>(index)); }

private:
    std::vector<std::unique_ptr<TTaskHistory>> FItems;
};

// ---- interchange documents ---------------------------------------------------------------

class TInterprocTask : public TXMLStorage {
    ORVEX_PERSISTENT(TInterprocTask, TXMLStorage)
    TInterprocTask() = default;
    TInterprocTask(const TSchedulerTask& schedule, const TTaskAction& action);

    TTaskAction Action;
    TSchedulerTask Schedule;
};

class TInterprocTaskActivity : public TXMLStorage {
    ORVEX_PERSISTENT(TInterprocTaskActivity, TXMLStorage)
    TInterprocTaskActivity() = default;
    explicit TInterprocTaskActivity(const TTaskActivity& activity);

    TTaskActivity Activity;
};

class TInterprocTaskHistory : public TXMLStorage {
    ORVEX_PERSISTENT(TInterprocTaskHistory, TXMLStorage)
    TInterprocTaskHistory() = default;
    explicit TInterprocTaskHistory(const TTaskHistory& history);

    TTaskHistory History;
};

// A carrier's document as text (UTF-8), and back. An empty text stands for no document and
// leaves the carrier as it is; an unreadable one raises the XML reader's error, which names
// the line and position, and one with a value its element cannot take raises
// EDocumentValueError naming the element and the value.
std::string DocumentToText(TXMLStorage& carrier);
void DocumentFromText(TXMLStorage& carrier, std::string_view text);

// A list of documents: each document followed by the characters 1, 2 and 3.
extern const std::string_view DocumentSeparator;
void AppendDocument(std::string& list, std::string_view document);
// The documents of a list, in order; an empty list gives none.
std::vector<std::string> SplitDocuments(std::string_view list);

} // namespace orvex
