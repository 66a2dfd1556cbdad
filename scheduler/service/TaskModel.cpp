/*
 * Defines how tasks, their activity and their history are copied, checked, listed and turned into
 * text documents. The published property tables drive both the Assign methods and the XML form, so
 * a field missing from a table is neither written nor copied unless Assign does it by hand. To
 * send a record, a carrier is built from it, DocumentToText writes it, and AppendDocument may join
 * several into one list. The receiver splits the list and loads each text with DocumentFromText,
 * which refuses values the model cannot take. Validate is a separate step that loading does not
 * perform.
 */
#include "scheduler/service/TaskModel.h"

#include "framework/NamedStrings.h"
#include "scheduler/service/SchedulerClock.h"

#include <cmath>
#include <sstream>

namespace orvex {

// The strings are element names in the interchange documents, so changing one breaks the exchange
// with a peer that still uses the old name. NextRun, FiredMoment and FiredUtc are left out and
// therefore do not travel with a task.
ORVEX_PUBLISHED(TSchedulerTask,
    .Prop("Name", &TSchedulerTask::Name)
    .Prop("TaskType", &TSchedulerTask::TaskType)
    .Prop("StartDate", &TSchedulerTask::StartDate)
    .Prop("RepeatPeriod", &TSchedulerTask::RepeatPeriod)
    .Prop("RepeatInterval", &TSchedulerTask::RepeatInterval)
    .Prop("ExecuteTime", &TSchedulerTask::ExecuteTime)
    .Prop("FinishByDate", &TSchedulerTask::FinishByDate)
    .Prop("FinishDate", &TSchedulerTask::FinishDate)
    .Prop("Disabled", &TSchedulerTask::Disabled)
    .Prop("RunOnceDate", &TSchedulerTask::RunOnceDate)
    .Prop("WeekDays", &TSchedulerTask::WeekDays)
    .Prop("StartAtMinute", &TSchedulerTask::StartAtMinute)
    .Prop("StartAtSecond", &TSchedulerTask::StartAtSecond))

ORVEX_PUBLISHED(TTaskAction,
    .Prop("ToolID", &TTaskAction::ToolID)
    .Prop("ProjectFile", &TTaskAction::ProjectFile)
    .Prop("LogFile", &TTaskAction::LogFile)
    .Prop("AppParams", &TTaskAction::AppParams))

ORVEX_PUBLISHED(TTaskActivity,
    .Prop("Started", &TTaskActivity::Started)
    .Prop("RunDate", &TTaskActivity::RunDate)
    .Prop("NextRunDate", &TTaskActivity::NextRunDate)
    .Prop("LastRun", &TTaskActivity::LastRun)
    .Prop("LastRunResult", &TTaskActivity::LastRunResult)
    .Prop("LastRunMsg", &TTaskActivity::LastRunMsg)
    .Prop("LastRunLog", &TTaskActivity::LastRunLog))

ORVEX_PUBLISHED(TTask)

ORVEX_PUBLISHED(TTaskHistory,
    .Prop("ID", &TTaskHistory::ID)
    .Prop("StartTime", &TTaskHistory::StartTime)
    .Prop("FinishTime", &TTaskHistory::FinishTime)
    .Prop("ExecResult", &TTaskHistory::ExecResult)
    .Prop("ResultMsg", &TTaskHistory::ResultMsg))

ORVEX_PUBLISHED(TInterprocTask,
    .Prop("Action", &TInterprocTask::Action)
    .Prop("Schedule", &TInterprocTask::Schedule))

ORVEX_PUBLISHED(TInterprocTaskActivity, .Prop("Activity", &TInterprocTaskActivity::Activity))

ORVEX_PUBLISHED(TInterprocTaskHistory, .Prop("History", &TInterprocTaskHistory::History))

// ---- TSchedulerTask ------------------------------------------------------------------------

void TSchedulerTask::SetDefaults()
{
    // The clock is read once, so that today and now cannot fall on different sides of midnight.
    const TDateTime now = SchedulerNow();
    const TDateTime today = std::floor(now);
    Name.clear();
    TaskType = ttRecurring;
    StartDate = today;
    RepeatPeriod = rpDay;
    RepeatInterval = 1;
    ExecuteTime = now;
    FinishByDate = false;
    FinishDate = today + 30;
    Disabled = false;
    RunOnceDate = now;
    WeekDays = {wdMonday};
    StartAtMinute = 0;
    StartAtSecond = 0;
}

void TSchedulerTask::Assign(const TSchedulerTask& source)
{
    // Copies just the published properties; any new unpublished field has to be added to the
    // assignments below, or copies silently lose it.
    CopyPublished(*this, source, ClassProperties());
    // Kept by the schedule and the task database, not published.
    NextRun = source.NextRun;
    FiredMoment = source.FiredMoment;
    FiredUtc = source.FiredUtc;
}

std::string TSchedulerTask::ValidationError() const
{
    // The first failing check decides the message. Interval, minute and second are tested for
    // every task type and period, even where the schedule does not use them, while an empty set of
    // week days matters just for a recurring weekly task.
    if (RepeatInterval < 1)
        return FormatNamedString("sScheduleBadInterval", "Task '%s': the repeat interval must be at least 1 (it is %d).",
                                 Name, RepeatInterval);
    if (StartAtMinute < 0 || StartAtMinute > 59)
        return FormatNamedString("sScheduleBadMinute", "Task '%s': the minute of the hour must lie in 0 to 59 (it is %d).",
                                 Name, StartAtMinute);
    if (StartAtSecond < 0 || StartAtSecond > 59)
        return FormatNamedString("sScheduleBadSecond",
                                 "Task '%s': the second of the minute must lie in 0 to 59 (it is %d).", Name, StartAtSecond);
    if (TaskType == ttRecurring && RepeatPeriod == rpWeek && WeekDays.Empty())
        return FormatNamedString("sScheduleNoWeekDays", "Task '%s': a weekly schedule needs at least one week day.", Name);
    return {};
}

void TSchedulerTask::Validate() const
{
    std::string error = ValidationError();
    if (!error.empty()) throw EInvalidSchedule(error);
}

// ---- plain records ---------------------------------------------------------------------------

void TTaskAction::Assign(const TTaskAction& source) { CopyPublished(*this, source, ClassProperties()); }

void TTaskActivity::Assign(const TTaskActivity& source) { CopyPublished(*this, source, ClassProperties()); }

void TTaskHistory::Assign(const TTaskHistory& source) { CopyPublished(*this, source, ClassProperties()); }

// ---- collections -------------------------------------------------------------------------------

int TTaskCollection::Add(std::unique_ptr<TTask> task)
{
    // Names are not compared here, so a duplicate is accepted and FindByName then finds the
    // earlier one. The pointer must not be null, because IndexOfName dereferences the items it
    // passes.
    FItems.push_back(std::move(task));
    return Count() - 1;
}

TTask* TTaskCollection::FindByName(std::string_view name) const
{
    int i = IndexOfName(name);
    return i < 0 ? nullptr : FItems[static_cast<std::size_t>(i)].get();
}

int TTaskCollection::IndexOfName(std::string_view name) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Schedule.Name == name) return static_cast<int>(i);
    return -1;
}

std::unique_ptr<TTask> TTaskCollection::Remove(const TTask* task)
{
    for (auto it = FItems.begin(); it != FItems.end(); ++it) {
        // Compares addresses, not names: a copy of a task with the same name is not found, and the
        // result is then null.
        if (it->get() == task) {
            // Ownership is taken out before the erase; erasing first would destroy the task that
            // the caller is to receive.
            std::unique_ptr<TTask> taken = std::move(*it);
            FItems.erase(it);
            return taken;
        }
    }
    return nullptr;
}

std::unique_ptr<TTask> TTaskCollection::Replace(int index, std::unique_ptr<TTask> task)
{
    // A negative index becomes a huge unsigned one, so at() raises std::out_of_range for it as
    // well. This happens before anything is moved, and the list stays unchanged.
    std::unique_ptr<TTask>& slot = FItems.at(static_cast<std::size_t>(index));
    std::unique_ptr<TTask> previous = std::move(slot);
    slot = std::move(task);
    return previous;
}

int TTaskHistoryCollection::Add(std::unique_ptr<TTaskHistory> item)
{
    FItems.push_back(std::move(item));
    return Count() - 1;
}

// ---- carriers and documents ------------------------------------------------------------------

TInterprocTask::TInterprocTask(const TSchedulerTask& schedule, const TTaskAction& action)
{
    // The carrier holds its own copies, so later changes to the task do not reach the document.
    Action.Assign(action);
    Schedule.Assign(schedule);
}

TInterprocTaskActivity::TInterprocTaskActivity(const TTaskActivity& activity) { Activity.Assign(activity); }

TInterprocTaskHistory::TInterprocTaskHistory(const TTaskHistory& history) { History.Assign(history); }

std::string DocumentToText(TXMLStorage& carrier)
{
    std::ostringstream stream;
    carrier.SaveToStream(stream);
    return std::move(stream).str();
}

void DocumentFromText(TXMLStorage& carrier, std::string_view text)
{
    if (text.empty()) return;
    std::istringstream stream{std::string(text)};
    // The carrier is filled before its values are judged. When the check below raises, it already
    // holds part of the document and should be discarded.
    carrier.LoadFromStream(stream);
    // A value the model does not know (an unknown identifier, a malformed number) would leave
    // the default in its place and the task would run otherwise than its sender meant.
    if (!carrier.SkippedDetails().empty()) {
        // Reports the first bad value, and adds the line number if the reader knows one.
        const auto& bad = carrier.SkippedDetails().front();
        std::string where = bad.Line > 0 ? FormatNamedString("sDocumentLine", " (line %d)", bad.Line) : std::string();
        throw EDocumentValueError(FormatNamedString("sDocumentBadValue",
                                               "The document's element \"%s\" holds \"%s\", which is not a valid value%s.",
                                               bad.Name, bad.Text, where));
    }
}

// XML 1.0 permits none of these three control characters, so the separator cannot occur inside a
// well-formed document and needs no escaping.
const std::string_view DocumentSeparator{"\x01\x02\x03", 3};

void AppendDocument(std::string& list, std::string_view document)
{
    list.append(document);
    list.append(DocumentSeparator);
}

std::vector<std::string> SplitDocuments(std::string_view list)
{
    std::vector<std::string> documents;
    // The view shrinks from the front by one document and its separator per pass. With | for the
    // separator, "a|b|" gives "a" and "b", and "a||" gives "a" and an empty document; the closing
    // separator adds no further entry.
    while (!list.empty()) {
        std::size_t end = list.find(DocumentSeparator);
        if (end == std::string_view::npos) {
            documents.emplace_back(list); // a last document without its separator
            break;
        }
        documents.emplace_back(list.substr(0, end));
        list.remove_prefix(end + DocumentSeparator.size());
    }
    return documents;
}

} // namespace orvex
