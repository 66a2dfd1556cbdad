/*
 * Reads SQL Server Agent jobs from the msdb help procedures and turns edited jobs back into EXEC
 * scripts for the matching add, update and delete procedures. A refresh fills the job, its steps
 * and its target servers from the results of sp_help_job, then asks for the schedules separately;
 * each child row is merged by its stored name and then loads itself. Edits set flags on the items,
 * and removed items leave drop statements in their list. A job's script gathers the texts of
 * steps, schedules and servers, in that order, before it tests its own modified flag, because
 * renumbering the steps can set that flag.
 */
#include "metadata/mssql/MsJobs.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaExceptions.h"
#include "metadata/MetaText.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsInstance.h"
#include "metadata/mssql/MsObject.h"
#include "metadata/mssql/MsScript.h"
#include "platform/base/Utf.h"

#include <cctype>
#include <fmt/format.h>

namespace orvex {

// TMSJobStep::Subsystem holds the index and @subsystem gets the text, so the order must not
// change: the step code tests index 1 for CMDEXEC and falls back on index 6 for TSQL.
const char* const MsJobSubsystemNames[7] = {"ACTIVESCRIPTING", "CMDEXEC", "DISTRIBUTION", "SNAPSHOT",
                                            "LOGREADER",       "MERGE",   "TSQL"};

namespace {
// A negative value stands for unset and goes out as the bare word NULL, while 0 is a real value:
// -1 gives NULL and 0 gives 0.
std::string IdOrNull(int value)
{
    return value < 0 ? std::string("NULL") : std::to_string(value);
}

// Levels outside 0 to 3 are read as 0, so the notify and delete levels loaded through it stay in
// that range.
int Level0To3(std::int64_t value)
{
    return value >= 0 && value <= 3 ? static_cast<int>(value) : 0;
}

// "1 (quit with success)" -> 0; the first word must be a number.
int ActionFromText(const std::string& text)
{
    const std::string word = text.substr(0, text.find(' '));
    // The server's text counts actions from 1 and the fields count from 0, so a leading 4 gives 3.
    // A code outside 1 to 4 gives 0.
    const std::int64_t code = TextToInt(word) - 1;
    return code >= 0 && code <= 3 ? static_cast<int>(code) : 0;
}

// The decimal digits at the start of "6 (append output, write to history)", when a non-digit follows.
int LeadingNumber(const std::string& text)
{
    std::size_t n = 0;
    // The cast keeps isdigit defined for bytes above 127, which are negative where char is signed.
    while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n])))
        ++n;
    if (n == 0 || n == text.size())
        return 0;
    return static_cast<int>(TextToInt(text.substr(0, n)));
}

// A missing column, or a value that is not a timestamp, gives a zero date instead of an error.
TDateTime RowDateTime(TDataSet& row, const char* column)
{
    const int i = row.FieldIndex(column);
    const TVariant value = i < 0 ? TVariant{} : row.GetValue(i);
    const auto* ts = std::get_if<TTimestamp>(&value);
    return ts ? ts->ToDateTime() : TDateTime(0);
}
} // namespace

// ---- per-job bases -----------------------------------------------------------------------

TMSJob* TMSJobSubItem::GetJob() const
{
    return FCollection ? FCollection->GetJob() : nullptr;
}

std::string TMSJobSubItem::JobName() const
{
    const TMSJob* job = GetJob();
    return job ? job->GetName() : std::string();
}

// A new item takes the name at once, as the server does not know it yet. A loaded one keeps its
// stored name, by which the server still knows it, and holds the new name as a pending rename.
void TMSJobSubItem::SetName(const std::string& name)
{
    if (name == GetName())
        return;
    if (FNew) {
        FStoredName = name;
    } else {
        FNewName = name;
        Modified = true;
    }
}

// Copies the state flags along with the names, so a copy put in place of a loaded item still
// counts as loaded and keeps its pending rename. MergeItem and TMSJobSteps::Move rely on this. The
// owning collection is not taken over: the copy stays with the one it was created in.
void TMSJobSubItem::Assign(const TMSJobSubItem& source)
{
    FStoredName = source.FStoredName;
    FNewName = source.FNewName;
    FNew = source.FNew;
    Modified = source.Modified;
}

// Puts the row's item at LoadPosition, then lets the item read its columns. LoadPosition must be 0
// before the first row, since each call moves it on by one.
void TMSJobSubCol::LoadRow(TDataSet& row)
{
    TMSJobSubItem* item = MergeItem(LoadPosition, MsRowText(row, GetNameColumn()));
    ++LoadPosition;
    item->LoadFromRow(row);
}

// Puts the recorded drops ahead of the items' own texts, so a new item may reuse the name of a
// dropped one. Unchanged items give an empty text and are skipped, which keeps blank lines out of
// the script. PendingDrops is only read here; LoadFromDataSet empties it.
std::string TMSJobSubCol::GetChangeScript()
{
    std::string script = PendingDrops;
    for (int i = 0; i < Count(); ++i)
        if (const std::string text = GetItem(i)->GetChangeScript(); !text.empty())
            script += (script.empty() ? "" : "\r\n") + text;
    return script;
}

// Merges the rows into the list, which ends up in row order, and forgets drops that were recorded
// earlier.
void TMSJobSubCol::LoadFromDataSet(TDataSet& rows)
{
    PendingDrops.clear();
    LoadPosition = 0;
    // the rows are read from where the data set stands (one result of a batch of several)
    for (; !rows.Eof(); rows.Next())
        LoadRow(rows);
    // LoadPosition is now the number of rows read, so items from that index on had no row and are
    // removed. With five items and three rows, indexes 4 and 3 go; counting down keeps the lower
    // indexes valid.
    for (int i = Count() - 1; i >= LoadPosition; --i)
        TItemList::Delete(i);
}

void TMSJobSubCol::Delete(int index, bool record)
{
    // The drop text is built before the delete because it needs the item's name or number. An item
    // that is still new has nothing on the server to drop.
    if (record && !GetItem(index)->IsNew())
        PendingDrops += (PendingDrops.empty() ? "" : "\r\n") + GetDropSQL(index);
    TItemList::Delete(index);
}

// Looks an item up by the name the server knows and ignores a pending rename; null when none
// matches.
TMSJobSubItem* TMSJobSubCol::FindByStoredName(const std::string& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameTextAscii(GetItem(i)->GetStoredName(), name))
            return GetItem(i);
    return nullptr;
}

// Looks an item up by its current name, a pending rename included. The first match wins, and null
// means there is none.
TMSJobSubItem* TMSJobSubCol::FindByName(const std::string& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameTextAscii(GetItem(i)->GetName(), name))
            return GetItem(i);
    return nullptr;
}

// Finds the item a row belongs to, or creates it, and makes sure it stands at the given position.
// An item found elsewhere is not moved: its content goes to a fresh item and the old one is
// deleted, so callers must go on with the returned pointer.
TMSJobSubItem* TMSJobSubCol::MergeItem(int position, const std::string& name)
{
    TMSJobSubItem* item = FindByStoredName(name);
    if (item) {
        const int at = IndexOf(item);
        if (at != position) {
            TMSJobSubItem* copy = Insert(position);
            copy->Assign(*item);
            // The insert may have shifted the old item, so its index is looked up again. An item
            // found at 3 with a target of 1 stands at 4 by now.
            TItemList::Delete(IndexOf(item));
            item = copy;
        }
    } else {
        item = Insert(position);
    }
    item->SetStoredName(name);
    return item;
}

// ---- steps -------------------------------------------------------------------------------

std::string TMSJobStep::GetChangeScript()
{
    if (!IsNew() && !Modified)
        return {};
    // Sends the whole definition, not just the changed fields. The zero-based actions go back to
    // the server's 1 to 4, so go to step, 3 here, is sent as 4. The flags are summed from their
    // bits: append (2) with history (4) gives 6. The success code is sent for CMDEXEC, index 1;
    // other subsystems send 0.
    const std::string params = fmt::format(
        "@job_name = {},\r\n  @step_id = {},\r\n  @step_name = {},\r\n  @subsystem = {},\r\n  @command = {},\r\n"
        "  @additional_parameters = NULL,\r\n  @cmdexec_success_code = {},\r\n  @on_success_action = {},\r\n"
        "  @on_success_step_id = {},\r\n  @on_fail_action = {},\r\n  @on_fail_step_id = {},\r\n  @server = {},\r\n"
        "  @database_name = {},\r\n  @database_user_name = {},\r\n  @retry_attempts = {},\r\n  @retry_interval = {},\r\n"
        "  @output_file_name = {},\r\n  @flags = {}",
        MsExecText(JobName()), NewStepId, MsExecText(GetName()), MsExecText(MsJobSubsystemNames[Subsystem]), MsExecText(Command),
        Subsystem == 1 ? std::to_string(CmdExecSuccessCode) : std::string("0"), OnSuccessAction + 1,
        IdOrNull(OnSuccessStepId), OnFailAction + 1, IdOrNull(OnFailStepId), MsExecTextOrNull(Server),
        MsExecTextOrNull(DatabaseName), MsExecTextOrNull(DatabaseUserName), IdOrNull(RetryAttempts), IdOrNull(RetryInterval),
        MsExecTextOrNull(OutputFileName), (AppendOutput ? 2 : 0) + (StepHistory ? 4 : 0));
    // The update procedure finds a step by @step_id, so a step whose number differs from the
    // loaded one cannot be updated under it and is added instead. TMSJobSteps::GetChangeScript has
    // to set NewStepId before this runs.
    const bool add = IsNew() || NewStepId != StepId;
    return fmt::format("EXEC msdb..{} {}\r\nGO", add ? "sp_add_jobstep" : "sp_update_jobstep", params);
}

void TMSJobStep::LoadFromRow(TDataSet& row)
{
    TMSJobSubItem::LoadFromRow(row);
    // Equal numbers mean that the step has not moved; TMSJobSteps::GetChangeScript compares the
    // two later.
    StepId = NewStepId = static_cast<int>(MsRowInt(row, "step_id"));
    FStoredName = MsRowText(row, "step_name");
    const std::string subsystem = AsciiUpper(MsRowText(row, "subsystem"));
    // TSQL is preset, so the loop tests just the six names before it.
    Subsystem = 6;
    for (int i = 0; i < 6; ++i)
        if (subsystem == MsJobSubsystemNames[i])
            Subsystem = i;
    Command = MsRowText(row, "command");
    CmdExecSuccessCode = static_cast<int>(MsRowInt(row, "cmdexec_success_code"));
    OnSuccessAction = ActionFromText(MsRowText(row, "on_success_action"));
    OnSuccessStepId = static_cast<int>(MsRowInt(row, "on_success_step_id"));
    OnFailAction = ActionFromText(MsRowText(row, "on_fail_action"));
    OnFailStepId = static_cast<int>(MsRowInt(row, "on_fail_step_id"));
    Server = MsRowText(row, "server");
    DatabaseName = MsRowText(row, "database_name");
    DatabaseUserName = MsRowText(row, "database_user_name");
    RetryAttempts = static_cast<int>(MsRowInt(row, "retry_attempts"));
    RetryInterval = static_cast<int>(MsRowInt(row, "retry_interval"));
    OsPriority = MsRowText(row, "os_run_priority");
    OutputFileName = MsRowText(row, "output_file_name");
    // A value of 6 sets both booleans: 6 & 2 is 2 and 6 & 4 is 4. The change script adds the same
    // two bits up again.
    const int flags = LeadingNumber(MsRowText(row, "flags"));
    AppendOutput = (flags & 2) != 0;
    StepHistory = (flags & 4) != 0;
    const std::int64_t outcome = MsRowInt(row, "last_run_outcome");
    LastRunOutcome = outcome >= 0 && outcome < 4 ? static_cast<int>(outcome) : 0;
    LastRunDuration = static_cast<int>(MsRowInt(row, "last_run_duration"));
    LastRunRetries = static_cast<int>(MsRowInt(row, "last_run_retries"));
    LastRun = MsAgentDateTime(MsRowInt(row, "last_run_date"), MsRowInt(row, "last_run_time"));
    // Cleared at the end of the load, so a freshly read step is not written back by the next
    // script.
    Modified = false;
}

// StepId is copied as well as NewStepId, so a step copied to another position still knows its
// number on the server, from which a renumbering is detected. SuccessStepName and FailStepName are
// left out because the list's change script fills them anew on each call.
void TMSJobStep::Assign(const TMSJobSubItem& source)
{
    TMSJobSubItem::Assign(source);
    // A source of another kind passes on just the base part, as its own fields have no counterpart
    // here.
    if (const auto* o = dynamic_cast<const TMSJobStep*>(&source)) {
        StepId = o->StepId;
        NewStepId = o->NewStepId;
        Subsystem = o->Subsystem;
        RetryInterval = o->RetryInterval;
        RetryAttempts = o->RetryAttempts;
        CmdExecSuccessCode = o->CmdExecSuccessCode;
        OnSuccessAction = o->OnSuccessAction;
        OnFailAction = o->OnFailAction;
        OnSuccessStepId = o->OnSuccessStepId;
        OnFailStepId = o->OnFailStepId;
        DatabaseName = o->DatabaseName;
        Server = o->Server;
        DatabaseUserName = o->DatabaseUserName;
        OsPriority = o->OsPriority;
        OutputFileName = o->OutputFileName;
        Command = o->Command;
        AppendOutput = o->AppendOutput;
        StepHistory = o->StepHistory;
        LastRun = o->LastRun;
        LastRunOutcome = o->LastRunOutcome;
        LastRunDuration = o->LastRunDuration;
        LastRunRetries = o->LastRunRetries;
    }
}

// Names the step by its loaded number. The recorded text is used only while the remaining steps
// keep their numbers; otherwise TMSJobSteps::GetChangeScript leaves it out and deletes the steps
// all at once.
std::string TMSJobSteps::GetDropSQL(int index)
{
    return fmt::format("EXEC msdb..sp_delete_jobstep @job_name = {}, @step_id = {}\r\nGO", MsExecText(GetJob()->GetName()),
                       GetItem(index)->StepId);
}

// Inserts a copy at the target and then deletes the original, whose index depends on the
// direction. Moving 0 to 2 in A, B, C inserts at 3 and deletes index 0, which gives B, C, A.
// Moving 2 to 0 inserts at 0, which shifts C to index 3, and deletes that, which gives C, A, B.
void TMSJobSteps::Move(int from, int to)
{
    TMSJobStep* copy = Insert(to > from ? to + 1 : to);
    const int source = to > from ? from : from + 1;
    copy->Assign(*GetItem(source));
    TItemList::Delete(source);
}

// Works out the new numbering and builds the script from it, so the order of the loops matters.
// The names of start and go-to steps are noted under the old numbers, positions become the new
// numbers, and the names are turned back into ids. If C of A, B, C moves to the front, C is 1, A
// is 2 and B is 3; a start step of 1, A, becomes 2, and a go-to of 3, C, becomes 1. The call
// changes the steps and may change the job.
std::string TMSJobSteps::GetChangeScript()
{
    TMSJob* job = GetJob();
    // references by name, so they follow their steps through the renumbering
    std::string startStep;
    // Searches by NewStepId, which still holds the numbering that the start step and the go-to ids
    // refer to. It may be used only before the loop that assigns the new numbers.
    auto nameOfId = [this](int id) {
        for (int i = 0; i < Count(); ++i)
            if (GetItem(i)->NewStepId == id)
                return GetItem(i)->GetName();
        return std::string();
    };
    if (job && job->StartStepId > 0)
        startStep = nameOfId(job->StartStepId);
    for (int i = 0; i < Count(); ++i) {
        TMSJobStep* s = GetItem(i);
        // Action 3 is go to step. Other actions have no target, so the name stays empty and the id
        // is left alone further down.
        s->SuccessStepName = s->OnSuccessAction == 3 && s->OnSuccessStepId > 0 ? nameOfId(s->OnSuccessStepId) : "";
        s->FailStepName = s->OnFailAction == 3 && s->OnFailStepId > 0 ? nameOfId(s->OnFailStepId) : "";
    }
    for (int i = 0; i < Count(); ++i) {
        TMSJobStep* s = GetItem(i);
        s->NewStepId = i + 1;
        // A new step gets its position as its loaded number too, so adding one at the end is not
        // taken for a renumbering. A fourth step behind three loaded ones sends a single
        // sp_add_jobstep; placed first, it shifts the other three and the whole list is rebuilt.
        if (s->IsNew())
            s->StepId = s->NewStepId;
        else if (s->NewStepId != s->StepId)
            s->Modified = true;
    }
    // Gives the number of a step under the new numbering, or 0 for an empty name or one that is
    // not in the list.
    auto newIdOf = [this](const std::string& name) {
        if (name.empty())
            return 0;
        TMSJobSubItem* item = FindByName(name);
        return item ? static_cast<TMSJobStep*>(item)->NewStepId : 0;
    };
    // If the start step has been removed, no name was found for it and the start step becomes 0.
    // Marking the job as modified makes TMSJob::GetChangeScript send the new number.
    if (job && (job->StartStepId > 0 || !startStep.empty())) {
        const int id = newIdOf(startStep);
        if (id != job->StartStepId) {
            job->StartStepId = id;
            job->SetModified(true);
        }
    }
    for (int i = 0; i < Count(); ++i) {
        TMSJobStep* s = GetItem(i);
        if (!s->SuccessStepName.empty()) {
            const int id = newIdOf(s->SuccessStepName);
            if (id != s->OnSuccessStepId) {
                s->OnSuccessStepId = id;
                s->Modified = true;
            }
        }
        if (!s->FailStepName.empty()) {
            const int id = newIdOf(s->FailStepName);
            if (id != s->OnFailStepId) {
                s->OnFailStepId = id;
                s->Modified = true;
            }
        }
    }
    bool renumbered = false;
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->NewStepId != GetItem(i)->StepId)
            renumbered = true;
    std::string script;
    // Deleting step 0 removes the job's steps as a whole and so covers PendingDrops, which is sent
    // only if the numbers have not changed. Deleting step 2 of three and inserting a new one in
    // its place leaves 1 and 3 as they are, so the drop and the add of step 2 are enough.
    if (renumbered) {
        // steps cannot be moved in place: all go and come back in their new order
        script = fmt::format("EXEC msdb..sp_delete_jobstep @job_name = {}, @step_id = 0\r\nGO\r\n",
                             MsExecText(job ? job->GetName() : std::string()));
        // Makes the unchanged steps send sp_add_jobstep as well, since the delete has left the job
        // without steps.
        for (int i = 0; i < Count(); ++i)
            GetItem(i)->SetNew(true);
    } else if (!PendingDrops.empty()) {
        script = PendingDrops + "\r\n";
    }
    for (int i = 0; i < Count(); ++i)
        if (const std::string text = GetItem(i)->GetChangeScript(); !text.empty())
            script += text + "\r\n";
    // Cuts the line break behind the last part, because TMSJob::GetChangeScript puts its own
    // separator between the parts.
    if (script.size() >= 2 && script.compare(script.size() - 2, 2, "\r\n") == 0)
        script.resize(script.size() - 2);
    return script;
}

// ---- schedules ---------------------------------------------------------------------------

void TMSSchedule::SetName(const std::string& name)
{
    if (IsNew()) {
        FStoredName = name;
        return;
    }
    // The stored name stays, because sp_update_jobschedule finds the schedule by it and takes the
    // other one as @new_name.
    if (name != FStoredName) {
        FNewName = name;
        Modified = true;
    }
}

// Translates the kinds back into the agent's frequency codes. LoadFromRow does the reverse, so a
// change to a mapping has to be made in both.
std::string TMSSchedule::GetChangeScript()
{
    if (!IsNew() && !Modified)
        return {};
    int freqType = 0;
    std::string extra;
    switch (ScheduleKind) {
    case 0: freqType = 64; break;
    case 1: freqType = 128; break;
    case 2:
        // A single run needs no more than its start date and time.
        freqType = 1;
        extra = fmt::format(",\r\n  @active_start_date = {},\r\n  @active_start_time = {}", MsAgentDateNumber(StartDate),
                            MsAgentTimeNumber(StartTime));
        break;
    default: {
        int freqInterval = 0, relative = 0, factor = 0;
        if (RecurrenceKind == 1) {
            freqType = 8;
            // The day bits are sent as they are. WeekDays 34 is 2 + 32, Monday and Friday, and
            // with an Interval of 2 the job runs on these days in every second week.
            freqInterval = WeekDays;
            factor = Interval;
        } else if (RecurrenceKind == 2) {
            factor = Interval;
            if (MonthDay > 0) {
                freqType = 16;
                freqInterval = MonthDay;
            } else {
                // The agent counts the relative days from 1 and codes the week as one bit.
                // RelativeDay 1 with RelativeWeek 4 sends interval 2 and 1 << 4 = 16, the last
                // Monday of the month.
                freqType = 32;
                freqInterval = RelativeDay + 1;
                relative = 1 << RelativeWeek;
            }
        } else {
            freqType = 4;
            freqInterval = Interval;
        }
        // The codes run against the order of SubdayKind: hours are 8 and minutes 4. Once a day is
        // 1, and then the interval and the end time are sent as 0.
        const int subdayType = SubdayKind == 1 ? 8 : SubdayKind == 2 ? 4 : 1;
        const int subdayInterval = SubdayKind == 0 ? 0 : SubdayInterval;
        extra = fmt::format(",\r\n  @freq_interval = {},\r\n  @freq_subday_type = {},\r\n  @freq_subday_interval = {},\r\n"
                            "  @freq_relative_interval = {},\r\n  @freq_recurrence_factor = {},\r\n"
                            "  @active_start_date = {},\r\n  @active_end_date = {},\r\n  @active_start_time = {},\r\n"
                            "  @active_end_time = {}",
                            freqInterval, subdayType, subdayInterval, relative, factor, MsAgentDateNumber(StartDate),
                            EndDate == 0 ? std::int64_t(99991231) : MsAgentDateNumber(EndDate),
                            MsAgentTimeNumber(StartTime), SubdayKind == 0 ? 0 : MsAgentTimeNumber(EndTime));
    }
    }
    if (IsNew())
        return fmt::format("EXEC msdb..sp_add_jobschedule @job_name = {},\r\n  @name = {},\r\n  @enabled = {},\r\n"
                           "  @freq_type = {}{}\r\nGO",
                           MsExecText(JobName()), MsExecText(FStoredName), Enabled ? 1 : 0, freqType, extra);
    // A rename is sent only if the pending name differs from the stored one, which goes out as
    // @name in either case.
    const std::string newName =
        !FNewName.empty() && FNewName != FStoredName ? ",\r\n  @new_name = " + MsExecText(FNewName) : std::string();
    return fmt::format("EXEC msdb..sp_update_jobschedule @job_name = {},\r\n  @name = {}{},\r\n  @enabled = {},\r\n"
                       "  @freq_type = {}{}\r\nGO",
                       MsExecText(JobName()), MsExecText(FStoredName), newName, Enabled ? 1 : 0, freqType, extra);
}

void TMSSchedule::LoadFromRow(TDataSet& row)
{
    TMSJobSubItem::LoadFromRow(row);
    ScheduleId = static_cast<int>(MsRowInt(row, "schedule_id"));
    FStoredName = MsRowText(row, "schedule_name");
    Description = MsRowText(row, "schedule_description");
    Enabled = MsRowInt(row, "enabled") > 0;
    // The agent keeps dates and times as separate numbers. The dates are read with time 0, and the
    // times below with a fixed date, 30 December 1899 in the agent's yyyymmdd form.
    StartDate = MsAgentDateTime(MsRowInt(row, "active_start_date"), 0);
    const std::int64_t end = MsRowInt(row, "active_end_date");
    // A date in the year 9999 means no end and is held as 0; the change script sends 0 as 99991231
    // again.
    EndDate = end < 99990000 ? MsAgentDateTime(end, 0) : 0;
    StartTime = MsAgentDateTime(18991230, MsRowInt(row, "active_start_time"));
    EndTime = MsAgentDateTime(18991230, MsRowInt(row, "active_end_time"));
    const std::int64_t subday = MsRowInt(row, "freq_subday_type");
    SubdayKind = subday == 4 ? 2 : subday == 8 ? 1 : 0;
    SubdayInterval = static_cast<int>(MsRowInt(row, "freq_subday_interval"));
    const std::int64_t freqType = MsRowInt(row, "freq_type");
    // Codes other than 1, 64 and 128 count as recurring, and among these, codes other than 8, 16
    // and 32 count as daily.
    ScheduleKind = freqType == 1 ? 2 : freqType == 64 ? 0 : freqType == 128 ? 1 : 3;
    RecurrenceKind = freqType == 8 ? 1 : (freqType == 16 || freqType == 32) ? 2 : 0;
    const std::int64_t freqInterval = MsRowInt(row, "freq_interval");
    Interval = 0;
    // A daily rule has its step in freq_interval. For weekly and monthly rules that column holds
    // the days, so the step comes from freq_recurrence_factor.
    if (ScheduleKind == 3)
        Interval = static_cast<int>(RecurrenceKind == 0 ? freqInterval : MsRowInt(row, "freq_recurrence_factor"));
    WeekDays = ScheduleKind == 3 && RecurrenceKind == 1 ? static_cast<std::uint8_t>(freqInterval & 0x7F) : 0;
    // Cleared first, so a reload keeps nothing of a former monthly rule. A MonthDay that stays 0
    // is also what marks a rule by relative day.
    MonthDay = RelativeDay = RelativeWeek = 0;
    if (ScheduleKind == 3 && RecurrenceKind == 2) {
        if (freqType == 16) {
            MonthDay = static_cast<int>(freqInterval);
        } else {
            if (freqInterval >= 1 && freqInterval <= 10)
                RelativeDay = static_cast<int>(freqInterval - 1);
            // Undoes the 1 << RelativeWeek of the change script: 16 gives 4, and 1, the first
            // week, ends in the default.
            switch (MsRowInt(row, "freq_relative_interval")) {
            case 2: RelativeWeek = 1; break;
            case 4: RelativeWeek = 2; break;
            case 8: RelativeWeek = 3; break;
            case 16: RelativeWeek = 4; break;
            default: RelativeWeek = 0;
            }
        }
    }
    // Read as a timestamp, unlike the numeric dates and times around it.
    Created = RowDateTime(row, "date_created");
    NextRun = MsAgentDateTime(MsRowInt(row, "next_run_date"), MsRowInt(row, "next_run_time"));
    Modified = false;
}

void TMSSchedule::Assign(const TMSJobSubItem& source)
{
    TMSJobSubItem::Assign(source);
    if (const auto* o = dynamic_cast<const TMSSchedule*>(&source)) {
        ScheduleId = o->ScheduleId;
        Description = o->Description;
        Enabled = o->Enabled;
        ScheduleKind = o->ScheduleKind;
        RecurrenceKind = o->RecurrenceKind;
        Interval = o->Interval;
        WeekDays = o->WeekDays;
        MonthDay = o->MonthDay;
        RelativeDay = o->RelativeDay;
        RelativeWeek = o->RelativeWeek;
        SubdayKind = o->SubdayKind;
        SubdayInterval = o->SubdayInterval;
        StartDate = o->StartDate;
        EndDate = o->EndDate;
        StartTime = o->StartTime;
        EndTime = o->EndTime;
        Created = o->Created;
        NextRun = o->NextRun;
    }
}

// Uses the stored name, because a pending rename has not reached the server yet.
std::string TMSSchedules::GetDropSQL(int index)
{
    return fmt::format("EXEC msdb..sp_delete_jobschedule @job_name = {}, @name = {}\r\nGO",
                       MsExecText(GetJob() ? GetJob()->GetName() : std::string()), MsExecText(GetItem(index)->GetStoredName()));
}

// ---- target servers ----------------------------------------------------------------------

void TMSJobServer::SetName(const std::string& name)
{
    // On a loaded target the call has no effect and raises no error, as GetChangeScript has no
    // statement that renames a target.
    if (IsNew())
        FStoredName = name;
}

// A target is added here or dropped through the list's PendingDrops; there is no update, so a
// loaded one sends nothing.
std::string TMSJobServer::GetChangeScript()
{
    if (!IsNew())
        return {};
    return fmt::format("EXEC msdb..sp_add_jobserver @job_name = {}, @server_name = {}\r\nGO", MsExecText(JobName()),
                       MsExecText(FStoredName));
}

void TMSJobServer::LoadFromRow(TDataSet& row)
{
    TMSJobSubItem::LoadFromRow(row);
    ServerId = static_cast<int>(MsRowInt(row, "server_id"));
    FStoredName = MsRowText(row, "server_name");
    EnlistDate = RowDateTime(row, "enlist_date");
    LastPollDate = RowDateTime(row, "last_poll_date");
    // Date and time of the last run come as two numbers and are joined into one value.
    LastRun = MsAgentDateTime(MsRowInt(row, "last_run_date"), MsRowInt(row, "last_run_time"));
    LastRunDuration = static_cast<int>(MsRowInt(row, "last_run_duration"));
    const std::int64_t outcome = MsRowInt(row, "last_run_outcome");
    LastRunOutcome = outcome >= 0 && outcome < 4 ? static_cast<int>(outcome) : 0;
    LastOutcomeMessage = MsRowText(row, "last_outcome_message");
}

void TMSJobServer::Assign(const TMSJobSubItem& source)
{
    TMSJobSubItem::Assign(source);
    if (const auto* o = dynamic_cast<const TMSJobServer*>(&source)) {
        ServerId = o->ServerId;
        EnlistDate = o->EnlistDate;
        LastPollDate = o->LastPollDate;
        LastRun = o->LastRun;
        LastRunDuration = o->LastRunDuration;
        LastRunOutcome = o->LastRunOutcome;
        LastOutcomeMessage = o->LastOutcomeMessage;
    }
}

std::string TMSJobServers::GetDropSQL(int index)
{
    return fmt::format("EXEC msdb..sp_delete_jobserver @job_name = {}, @server_name = {}\r\nGO",
                       MsExecText(GetJob() ? GetJob()->GetName() : std::string()), MsExecText(GetItem(index)->GetStoredName()));
}

// ---- jobs --------------------------------------------------------------------------------

TMSJob::TMSJob(TMSBaseHostCol* collection)
    : TMSBaseHostItem(collection), Steps(this), Schedules(this), Servers(this)
{
}

// Builds the script for the job and its children. A new job is created before its children are
// attached; for a loaded job the children's statements come first. Child texts are parted by a
// blank line, and a job without changes gives an empty script.
std::string TMSJob::GetChangeScript(bool& usesTransaction)
{
    usesTransaction = true;
    // A new job without a target gets the server of the host it belongs to. The entry is added to
    // the list itself, so it stays there after the call.
    if (IsNew() && Servers.Count() == 0)
        if (const TMSHost* host = GetHost())
            Servers.Add()->SetName(host->ServerName);
    std::string parts;
    // A braced list is evaluated from left to right, so the steps come first. Their renumbering
    // may change StartStepId and mark the job as modified, which the test below has to see.
    for (const std::string& part : {Steps.GetChangeScript(), Schedules.GetChangeScript(), Servers.GetChangeScript()})
        if (!part.empty())
            parts += (parts.empty() ? "" : "\r\n\r\n") + part;
    if (!GetModified() && !IsNew())
        return parts;
    // The owner is sent for a new job or when it differs from the loaded one. The piece brings its
    // own indent and line end, so leaving it out leaves no gap in the parameter list.
    const std::string owner = IsNew() || Owner != LoadedOwner
                                  ? "  @owner_login_name = " + MsExecTextOrNull(Owner) + ",\r\n"
                                  : std::string();
    // A start step of 0 or less means unset and goes out as NULL.
    const std::string params = fmt::format(
        "@job_name = {},\r\n  @enabled = {},\r\n  @description = {},\r\n  @start_step_id = {},\r\n"
        "  @category_name = {},\r\n{}  @notify_level_eventlog = {},\r\n  @notify_level_email = {},\r\n"
        "  @notify_level_netsend = {},\r\n  @notify_level_page = {},\r\n  @notify_email_operator_name = {},\r\n"
        "  @notify_netsend_operator_name = {},\r\n  @notify_page_operator_name = {},\r\n  @delete_level = {}",
        MsExecText(GetName()), Enabled ? "1" : "0", MsExecTextOrNull(Description),
        StartStepId <= 0 ? std::string("NULL") : std::to_string(StartStepId), MsExecTextOrNull(CategoryName), owner,
        NotifyLevelEventLog, NotifyLevelEmail, NotifyLevelNetSend, NotifyLevelPage, MsExecTextOrNull(NotifyEmailOperator),
        MsExecTextOrNull(NotifyNetSendOperator), MsExecTextOrNull(NotifyPageOperator), DeleteLevel);
    // The job has to exist before the statements that follow can refer to it by name.
    if (IsNew())
        return "EXEC msdb..sp_add_job " + params + "\r\nGO" + (parts.empty() ? "" : "\r\n\r\n" + parts);
    const std::string newName = NewName.empty() ? std::string() : ", @new_name = " + MsExecText(NewName);
    // Here the children go first: their statements use the job's present name, which would no
    // longer fit after @new_name has taken effect. The steps also have their new numbers by the
    // time @start_step_id refers to one.
    return parts + (parts.empty() ? "" : "\r\n\r\n") + "EXEC msdb..sp_update_job " + params + newName + "\r\nGO";
}

void TMSJob::LoadFromRow(TDataSet& row)
{
    TMSBaseHostItem::LoadFromRow(row);
    // A pending rename ends with the reload; otherwise the next script would send it again.
    NewName.clear();
    JobId = MsRowText(row, "job_id");
    OriginatingServer = MsRowText(row, "originating_server");
    Enabled = MsRowInt(row, "enabled") > 0;
    Description = MsRowText(row, "description");
    StartStepId = static_cast<int>(MsRowInt(row, "start_step_id"));
    CategoryName = MsRowText(row, "category");
    // Kept twice, so the change script can tell whether the owner has been edited.
    Owner = LoadedOwner = MsRowText(row, "owner");
    NotifyLevelEventLog = Level0To3(MsRowInt(row, "notify_level_eventlog"));
    NotifyLevelEmail = Level0To3(MsRowInt(row, "notify_level_email"));
    NotifyLevelNetSend = Level0To3(MsRowInt(row, "notify_level_netsend"));
    NotifyLevelPage = Level0To3(MsRowInt(row, "notify_level_page"));
    NotifyEmailOperator = MsRowText(row, "notify_email_operator");
    NotifyNetSendOperator = MsRowText(row, "notify_netsend_operator");
    NotifyPageOperator = MsRowText(row, "notify_page_operator");
    DeleteLevel = Level0To3(MsRowInt(row, "delete_level"));
    DateCreated = RowDateTime(row, "date_created");
    DateModified = RowDateTime(row, "date_modified");
    VersionNumber = static_cast<int>(MsRowInt(row, "version_number"));
    LastRun = MsAgentDateTime(MsRowInt(row, "last_run_date"), MsRowInt(row, "last_run_time"));
    const std::int64_t outcome = MsRowInt(row, "last_run_outcome");
    LastRunOutcome = outcome >= 0 && outcome < 4 ? static_cast<int>(outcome) : 0;
    NextRun = MsAgentDateTime(MsRowInt(row, "next_run_date"), MsRowInt(row, "next_run_time"));
    NextRunScheduleId = static_cast<int>(MsRowInt(row, "next_run_schedule_id"));
    CurrentExecutionStatus = static_cast<int>(MsRowInt(row, "current_execution_status"));
    CurrentExecutionStep = MsRowText(row, "current_execution_step");
    CurrentRetryAttempt = static_cast<int>(MsRowInt(row, "current_retry_attempt"));
    HasStep = static_cast<int>(MsRowInt(row, "has_step"));
    HasSchedule = static_cast<int>(MsRowInt(row, "has_schedule"));
    HasTarget = static_cast<int>(MsRowInt(row, "has_target"));
    // Types outside 0 to 2 are held as 0.
    const std::int64_t type = MsRowInt(row, "Type");
    JobType = type >= 0 && type < 3 ? static_cast<int>(type) : 0;
}

// Reloads the job and its children in place. Throws NoItemError without a host or when no row
// comes back; the child lists are then still as they were, since they are cleared only after a row
// has been read.
void TMSJob::Refresh()
{
    TMSHost* host = GetHost();
    if (!host)
        throw NoItemError(GetName());
    TMsQuery query(host->Connection());
    query.AllResults = true;
    query.SetSql("EXEC msdb..sp_help_job @job_name = " + MsExecText(FName));
    OpenQueryReconnecting(query, false);
    // Closes the query on every way out: the early returns, an exception and the normal end.
    struct TCloseQuery {
        TMsQuery& Query;
        ~TCloseQuery() { Query.Close(); }
    } closeQuery{query};
    int rows = 0;
    for (; !query.Eof(); query.Next(), ++rows)
        LoadFromRow(query);
    if (rows == 0)
        throw NoItemError(GetName());
    // Emptied before the later results are read, so a missing result leaves a list empty and not
    // stale.
    Steps.Clear();
    Schedules.Clear();
    Servers.Clear();
    // the later results: steps, schedules (read below with their descriptions), target servers
    if (!query.NextResult())
        return;
    Steps.LoadFromDataSet(query);
    // The first call steps onto the schedules, which are passed over, and the second onto the
    // target servers.
    if (!query.NextResult() || !query.NextResult())
        return;
    Servers.LoadFromDataSet(query);
    // The query is finished before the host runs the next statement; closeQuery calls Close once
    // more at the end.
    query.Close();
    // The rows go straight to LoadRow, without LoadFromDataSet, which would otherwise set the
    // position back.
    Schedules.LoadPosition = 0;
    host->ForEachRow(fmt::format("EXEC msdb..sp_help_jobschedule @job_name = {}, @include_description = 1",
                                 MsExecText(FName)),
                     [this](TDataSet& row) { Schedules.LoadRow(row); });
}

// Copies the job with its children and its pending edits. LoadedOwner goes along with Owner, so
// the copy gives the same answer on whether the owner has changed.
void TMSJob::Assign(const TMSBaseHostItem& source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto* o = dynamic_cast<const TMSJob*>(&source)) {
        JobId = o->JobId;
        OriginatingServer = o->OriginatingServer;
        Enabled = o->Enabled;
        Description = o->Description;
        StartStepId = o->StartStepId;
        CategoryName = o->CategoryName;
        Owner = o->Owner;
        LoadedOwner = o->LoadedOwner;
        NotifyLevelEventLog = o->NotifyLevelEventLog;
        NotifyLevelEmail = o->NotifyLevelEmail;
        NotifyLevelNetSend = o->NotifyLevelNetSend;
        NotifyLevelPage = o->NotifyLevelPage;
        NotifyEmailOperator = o->NotifyEmailOperator;
        NotifyNetSendOperator = o->NotifyNetSendOperator;
        NotifyPageOperator = o->NotifyPageOperator;
        DeleteLevel = o->DeleteLevel;
        DateCreated = o->DateCreated;
        DateModified = o->DateModified;
        LastRun = o->LastRun;
        NextRun = o->NextRun;
        VersionNumber = o->VersionNumber;
        LastRunOutcome = o->LastRunOutcome;
        NextRunScheduleId = o->NextRunScheduleId;
        CurrentExecutionStatus = o->CurrentExecutionStatus;
        CurrentRetryAttempt = o->CurrentRetryAttempt;
        CurrentExecutionStep = o->CurrentExecutionStep;
        HasStep = o->HasStep;
        HasSchedule = o->HasSchedule;
        HasTarget = o->HasTarget;
        JobType = o->JobType;
        NewName = o->NewName;
        Steps.Assign(o->Steps);
        Schedules.Assign(o->Schedules);
        Servers.Assign(o->Servers);
    }
}

// The same procedure lists the jobs or, given a name, returns that one job.
std::string TMSJobs::GetCatalogSQL(const std::string& name)
{
    return name.empty() ? "EXEC msdb..sp_help_job" : "EXEC msdb..sp_help_job @job_name = " + MsExecText(name);
}

std::string TMSJobs::GetDropSQL(int index)
{
    return "EXEC msdb..sp_delete_job @job_name = " + MsExecText(GetItem(index)->CurrentName()) + "\r\nGO";
}

std::string TMSJobs::GetRowName(TDataSet& row)
{
    return MsRowText(row, "name");
}

} // namespace orvex
