/*
 * Declares the in-memory model of agent jobs and the change scripts that carry edits back to the
 * server. A TMSJob owns three child lists, and each list points back to the job, which is how the
 * items find the job name their statements need. Items are filled by LoadFromRow, edited through
 * SetName and their public fields, and then asked for their script. Plain fields cannot notice a
 * change, so the editing code has to set the modified flag itself.
 */
#pragma once
// Agent jobs of a SQL Server instance with their steps, schedules and target servers.
#include "metadata/mssql/MsAgent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvex {

class TMSJob;
class TMSJobSubCol;

// One child of a job. It keeps the name known to the server apart from a pending new one, so
// statements can address the object until the rename has run. An item starts out as new and counts
// as loaded after LoadFromRow.
class TMSJobSubItem : public TMetaPersistent {
public:
    explicit TMSJobSubItem(TMSJobSubCol* collection) : FCollection(collection) {}
    TMSJobSubCol* GetCollection() const { return FCollection; }
    TMSJob* GetJob() const;
    // The owning job's name ("" without one).
    std::string JobName() const;

    virtual std::string GetChangeScript() = 0;
    // The overrides call this first: it turns a new item into a loaded one, which its script then
    // no longer adds.
    virtual void LoadFromRow(TDataSet& row) { (void)row; FNew = false; }
    virtual std::string GetName() const { return FNewName.empty() ? FStoredName : FNewName; }
    virtual void SetName(const std::string& name);
    virtual void Assign(const TMSJobSubItem& source);
    const std::string& GetStoredName() const { return FStoredName; }
    // Sets the name as the server knows it, without a pending rename and without touching
    // Modified; MergeItem uses it for loaded rows.
    void SetStoredName(const std::string& name) { FStoredName = name; }
    const std::string& PendingNewName() const { return FNewName; }
    bool IsNew() const { return FNew; }
    void SetNew(bool value) { FNew = value; }
    // To be set by code that edits a public field; without it a loaded step or schedule sends no
    // script.
    bool Modified = false;

protected:
    // FStoredName is the name on the server or, while the item is new, the name chosen for it.
    // FNewName stays empty until a loaded item is renamed.
    std::string FStoredName, FNewName;
    bool FNew = true;

private:
    TMSJobSubCol* FCollection;
};

// Common part of the three child lists: it merges loaded rows by name, keeps them in row order and
// gathers the scripts. The derived lists supply the name column and the drop statement.
class TMSJobSubCol : public TItemList<TMSJobSubItem, TMSJobSubCol> {
public:
    TMSJobSubCol(TItemClass itemClass, TMSJob* job) : TItemList(itemClass), FJob(job) {}
    TMSJob* GetJob() const { return FJob; }

    // Needs the item at that index, so it has to be called before the item is deleted.
    virtual std::string GetDropSQL(int index) = 0;
    virtual void LoadRow(TDataSet& row);
    virtual std::string GetNameColumn() const { return "name"; }
    virtual std::string GetChangeScript();
    virtual void LoadFromDataSet(TDataSet& rows);

    using TItemList::Delete;
    // With record, a loaded item's drop goes out with the job's next change script.
    void Delete(int index, bool record);
    TMSJobSubItem* FindByStoredName(const std::string& name) const;
    TMSJobSubItem* FindByName(const std::string& name) const;
    TMSJobSubItem* MergeItem(int position, const std::string& name);
    void Assign(const TMSJobSubCol& source) { AssignItems(source); }

    // Index at which the next loaded row is placed; it has to be 0 when a load begins.
    int LoadPosition = 0;
    // Drop statements of deleted items that the server still has, parted by line breaks.
    std::string PendingDrops;

private:
    TMSJob* FJob;
};

// ---- steps -------------------------------------------------------------------------------

extern const char* const MsJobSubsystemNames[7];

class TMSJobStep : public TMSJobSubItem {
public:
    using TMSJobSubItem::TMSJobSubItem;
    int StepId = 0;      // as loaded
    int NewStepId = 0;   // its position
    int Subsystem = 6;   // index into MsJobSubsystemNames
    int RetryInterval = 0, RetryAttempts = 0, CmdExecSuccessCode = 0;
    int OnSuccessAction = 0, OnFailAction = 0;   // 0 quit ok, 1 quit failing, 2 next step, 3 go to step
    // Step numbers counted from 1, used with action 3; 0 means no step. They are rewritten when
    // the steps are renumbered.
    int OnSuccessStepId = 0, OnFailStepId = 0;
    std::string DatabaseName, Server, DatabaseUserName, OsPriority, OutputFileName, Command;
    bool AppendOutput = false, StepHistory = false;
    TDateTime LastRun = 0;
    int LastRunOutcome = 0, LastRunDuration = 0, LastRunRetries = 0;
    // Names of the steps the go-to ids point at, kept while the steps are renumbered.
    std::string SuccessStepName, FailStepName;

    std::string GetChangeScript() override;
    void LoadFromRow(TDataSet& row) override;
    void Assign(const TMSJobSubItem& source) override;
};

// A step's position in the list is its number on the server, so this list has its own change
// script, which renumbers. The typed GetItem, Add and Insert hide those of the base, and their
// casts hold because the constructor sets TMSJobStep as the item class.
class TMSJobSteps : public TMSJobSubCol {
public:
    explicit TMSJobSteps(TMSJob* job) : TMSJobSubCol(TItemClass::Of<TMSJobStep>(), job) {}
    TMSJobStep* GetItem(int index) const { return static_cast<TMSJobStep*>(TMSJobSubCol::GetItem(index)); }
    TMSJobStep* Add() { return static_cast<TMSJobStep*>(TMSJobSubCol::Add()); }
    TMSJobStep* Insert(int index) { return static_cast<TMSJobStep*>(TMSJobSubCol::Insert(index)); }
    std::string GetDropSQL(int index) override;
    std::string GetNameColumn() const override { return "step_name"; }
    std::string GetChangeScript() override;
    // Moves the step at `from` to `to` (the editing code's reordering).
    void Move(int from, int to);
};

// ---- schedules ---------------------------------------------------------------------------

class TMSSchedule : public TMSJobSubItem {
public:
    using TMSJobSubItem::TMSJobSubItem;
    int ScheduleId = 0;
    std::string Description;
    bool Enabled = true;
    int ScheduleKind = 3;     // 0 agent start, 1 idle, 2 once, 3 recurring
    // Counts only for ScheduleKind 3, like the interval, day and subday fields below.
    int RecurrenceKind = 0;   // 0 daily, 1 weekly, 2 monthly
    // Days, weeks or months from one run to the next, depending on RecurrenceKind.
    int Interval = 0;
    std::uint8_t WeekDays = 0;   // bit 0 Sunday ... bit 6 Saturday
    int MonthDay = 0;            // 0 or less: by relative day
    int RelativeDay = 0;         // 0..6 Sunday..Saturday, 7 day, 8 weekday, 9 weekend day
    int RelativeWeek = 0;        // 0 first ... 4 last
    int SubdayKind = 0;          // 0 once, 1 hours, 2 minutes
    int SubdayInterval = 0;
    // EndDate 0 means no end. StartTime and EndTime carry the time of day apart from the dates, as
    // the agent takes them as separate parameters.
    TDateTime StartDate = 0, EndDate = 0, StartTime = 0, EndTime = 0, Created = 0, NextRun = 0;

    std::string GetJobName() const { return JobName(); }
    void SetName(const std::string& name) override;
    std::string GetChangeScript() override;
    void LoadFromRow(TDataSet& row) override;
    void Assign(const TMSJobSubItem& source) override;
};

class TMSSchedules : public TMSJobSubCol {
public:
    explicit TMSSchedules(TMSJob* job) : TMSJobSubCol(TItemClass::Of<TMSSchedule>(), job) {}
    TMSSchedule* GetItem(int index) const { return static_cast<TMSSchedule*>(TMSJobSubCol::GetItem(index)); }
    TMSSchedule* Add() { return static_cast<TMSSchedule*>(TMSJobSubCol::Add()); }
    std::string GetDropSQL(int index) override;
    std::string GetNameColumn() const override { return "schedule_name"; }
};

// ---- target servers ----------------------------------------------------------------------

class TMSJobServer : public TMSJobSubItem {
public:
    using TMSJobSubItem::TMSJobSubItem;
    int ServerId = 0;
    TDateTime EnlistDate = 0, LastPollDate = 0, LastRun = 0;
    int LastRunDuration = 0, LastRunOutcome = 0;
    std::string LastOutcomeMessage;
    // Only a new target takes a name.
    void SetName(const std::string& name) override;
    std::string GetChangeScript() override;
    void LoadFromRow(TDataSet& row) override;
    void Assign(const TMSJobSubItem& source) override;
};

class TMSJobServers : public TMSJobSubCol {
public:
    explicit TMSJobServers(TMSJob* job) : TMSJobSubCol(TItemClass::Of<TMSJobServer>(), job) {}
    TMSJobServer* GetItem(int index) const { return static_cast<TMSJobServer*>(TMSJobSubCol::GetItem(index)); }
    TMSJobServer* Add() { return static_cast<TMSJobServer*>(TMSJobSubCol::Add()); }
    std::string GetDropSQL(int index) override;
    std::string GetNameColumn() const override { return "server_name"; }
};

// ---- jobs --------------------------------------------------------------------------------

// Job history entries exist as collections; nothing of this system fills them.
class TMSJobStepHistoryItem {
public:
    int StepId = 0;
    std::string StepName, Message;
    int RunStatus = 0;
    TDateTime RunDate = 0;
};
class TMSJobHistoryItem {
public:
    int InstanceId = 0;
    std::string JobName, Message;
    int RunStatus = 0;
    TDateTime RunDate = 0;
    std::vector<TMSJobStepHistoryItem> Steps;
};

class TMSJob : public TMSBaseHostItem {
public:
    // The lists receive the job while it is still being built, so their constructors may store the
    // pointer but not use it.
    explicit TMSJob(TMSBaseHostCol* collection);
    std::string JobId, OriginatingServer;
    bool Enabled = true;
    std::string Description;
    int StartStepId = 0;
    std::string CategoryName;
    // Owner is the value to edit and LoadedOwner the one last read; an update sends the owner only
    // if they differ.
    std::string Owner, LoadedOwner;
    int NotifyLevelEventLog = 0, NotifyLevelEmail = 0, NotifyLevelNetSend = 0, NotifyLevelPage = 0;
    std::string NotifyEmailOperator, NotifyNetSendOperator, NotifyPageOperator;
    int DeleteLevel = 0;
    TDateTime DateCreated = 0, DateModified = 0, LastRun = 0, NextRun = 0;
    int VersionNumber = 0, LastRunOutcome = 0, NextRunScheduleId = 0;
    int CurrentExecutionStatus = 0, CurrentRetryAttempt = 0;
    std::string CurrentExecutionStep;
    int HasStep = 0, HasSchedule = 0, HasTarget = 0;
    int JobType = 0;
    // Empty means no rename. It goes out with sp_update_job only, so the job must also be marked
    // as modified.
    std::string NewName;   // set by the editing code

    TMSJobSteps Steps;
    TMSSchedules Schedules;
    TMSJobServers Servers;

    // More than a getter: it may add a target server, renumber the steps and mark the job as
    // modified.
    std::string GetChangeScript(bool& usesTransaction) override;
    void LoadFromRow(TDataSet& row) override;
    // The job, then its steps and target servers from the later results of sp_help_job, then its
    // schedules; a missing result ends the load without error.
    void Refresh() override;
    void Assign(const TMSBaseHostItem& source) override;
};

// The jobs of one host, with the procedure calls that list and drop them.
class TMSJobs : public TMSSortedHostCol {
public:
    explicit TMSJobs(TMSHost* host) : TMSSortedHostCol(TItemClass::Of<TMSJob>(), host) {}
    TMSJob* GetItem(int index) const { return static_cast<TMSJob*>(TMSBaseHostCol::GetItem(index)); }
    TMSJob* Add() { return static_cast<TMSJob*>(TMSBaseHostCol::Add()); }
    std::string GetCatalogSQL(const std::string& name) override;
    std::string GetDropSQL(int index) override;
    std::string GetRowName(TDataSet& row) override;
    std::vector<TMSJobHistoryItem> History;
};

} // namespace orvex
