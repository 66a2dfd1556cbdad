/*
 * Checks the records that describe a task, its state and its history, and the XML documents that
 * carry them as text. A carrier object wraps the records; DocumentToText writes it,
 * DocumentFromText reads a text into an existing carrier, and the tests compare fields, parts of
 * the text or a second writing. Text that cannot be read must leave the target as it was, and a
 * value the model does not know must be reported with its element. The other tests cover joining
 * documents into one string, ownership in the task collection, defaults taken from the clock,
 * copying by Assign and the messages of validation.
 */
#include "scheduler/service/TaskModel.h"
#include "FakeClock.h"

#include "framework/XMLWriter.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

using testing::At;

// Holds values that are hard to carry: markup characters and quotes in the name, a non-ASCII
// letter in the parameters, an empty log path, and a weekly repeat that a run-once task does not
// need but that must travel all the same.
TInterprocTask SampleRunOnceTask()
{
    TSchedulerTask schedule;
    schedule.Name = "Nightly <copy> & \"check\"";
    schedule.TaskType = ttRunOnce;
    schedule.RunOnceDate = At(2024, 5, 15, 23, 30, 15);
    schedule.StartDate = At(2024, 5, 1);
    schedule.ExecuteTime = At(2024, 5, 1, 8, 45, 0);
    schedule.FinishDate = At(2024, 5, 31);
    schedule.WeekDays = {wdTuesday, wdSaturday};
    schedule.RepeatPeriod = rpWeek;
    TTaskAction action;
    action.ToolID = 2;
    action.ProjectFile = "/srv/projects/shop.xml";
    action.LogFile = "";
    action.AppParams = "-quiet é";
    return TInterprocTask(schedule, action);
}

TEST(TaskDocument, RunOnceTaskComesBackByteForByte)
{
    testing::TFakeClock clock(At(2024, 5, 15, 10, 7, 30));
    TInterprocTask sent = SampleRunOnceTask();
    const std::string text = DocumentToText(sent);
    EXPECT_NE(text.find("<TaskType>ttRunOnce</TaskType>"), std::string::npos) << text;
    EXPECT_NE(text.find("<ToolID>2</ToolID>"), std::string::npos) << text;
    EXPECT_NE(text.find("<LogFile></LogFile>"), std::string::npos) << "empty strings are written too:\n" << text;
    // Tuesday counts 2 and Saturday 32.
    EXPECT_NE(text.find("<WeekDays>34</WeekDays>"), std::string::npos) << text;
    EXPECT_LT(text.find("<Action>"), text.find("<Schedule>")) << text;

    TInterprocTask received;
    DocumentFromText(received, text);
    EXPECT_EQ(received.Schedule.TaskType, ttRunOnce);
    EXPECT_EQ(received.Schedule.Name, sent.Schedule.Name);
    EXPECT_EQ(received.Schedule.RunOnceDate, sent.Schedule.RunOnceDate);
    EXPECT_EQ(received.Action.ToolID, 2);
    EXPECT_EQ(received.Action.AppParams, "-quiet é");
    // Writing the received task again must give the same text, which also covers the written
    // fields not compared above, such as the finish date and the week days.
    EXPECT_EQ(DocumentToText(received), text);
}

TEST(TaskDocument, WeekDaysAreABitMaskFromMonday)
{
    TInterprocTask task;
    task.Schedule.WeekDays = {wdMonday, wdSunday};
    const std::string text = DocumentToText(task);
    // Monday is 1 and Sunday 64. The database column uses other numbers for the days, so the two
    // forms cannot be exchanged.
    EXPECT_NE(text.find("<WeekDays>65</WeekDays>"), std::string::npos) << text;
    TInterprocTask back;
    DocumentFromText(back, text);
    EXPECT_TRUE(back.Schedule.WeekDays == (TSchedulerTaskWeekDays{wdMonday, wdSunday}));
}

TEST(TaskDocument, NewActivityHasItsDatesUnset)
{
    TInterprocTaskActivity carrier;
    // An unset date is TaskEmptyDate, not zero, and goes into the document as a plain number.
    EXPECT_EQ(carrier.Activity.RunDate, TaskEmptyDate);
    EXPECT_EQ(carrier.Activity.NextRunDate, TaskEmptyDate);
    EXPECT_EQ(carrier.Activity.LastRun, TaskEmptyDate);
    const std::string text = DocumentToText(carrier);
    EXPECT_NE(text.find("<NextRunDate>-657434</NextRunDate>"), std::string::npos) << text;
    // Enumerations travel by their identifier and booleans as True or False, so renaming an
    // enumeration value changes the document format.
    EXPECT_NE(text.find("<LastRunResult>trNone</LastRunResult>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Started>False</Started>"), std::string::npos) << text;

    TTaskActivity activity;
    activity.Started = true;
    activity.LastRunResult = trErrors;
    // By the XML standard a parser turns a literal CR LF into a single LF. The pair comes back
    // whole only if the writer or the reader takes care of it.
    activity.LastRunLog = "line 1\r\nline 2";
    TInterprocTaskActivity sent(activity);
    TInterprocTaskActivity back;
    DocumentFromText(back, DocumentToText(sent));
    EXPECT_TRUE(back.Activity.Started);
    EXPECT_EQ(back.Activity.LastRunResult, trErrors);
    EXPECT_EQ(back.Activity.LastRunLog, "line 1\r\nline 2");
}

TEST(TaskDocument, HistoryRecordTravelsWhole)
{
    TTaskHistory record;
    record.ID = 17;
    record.StartTime = At(2024, 5, 15, 10, 8, 0);
    // Differs from the start in minute and second, so mixing up the two times would show.
    record.FinishTime = At(2024, 5, 15, 10, 9, 1);
    record.ExecResult = trAbort;
    record.ResultMsg = "Interrupted by the user";
    TInterprocTaskHistory sent(record);
    TInterprocTaskHistory back;
    DocumentFromText(back, DocumentToText(sent));
    EXPECT_EQ(back.History.ID, 17);
    EXPECT_EQ(back.History.FinishTime, record.FinishTime);
    EXPECT_EQ(back.History.ExecResult, trAbort);
    EXPECT_EQ(back.History.ResultMsg, record.ResultMsg);
}

TEST(TaskDocument, UnreadableDocumentRaisesTheReaderErrorAndChangesNothing)
{
    TInterprocTask task;
    task.Action.ToolID = 9;
    // The closing tag on the fourth line does not match the opening one. The value 2 stands before
    // that point, so the 9 checked at the end shows that values read ahead of an error do not
    // reach the task.
    const std::string broken = "<?xml version=\"1.0\"?>\r\n<Root>\r\n  <Action>\r\n    <ToolID>2</Tool>\r\n"
                               "  </Action>\r\n</Root>\r\n";
    try {
        DocumentFromText(task, broken);
        FAIL() << "no error";
    } catch (const EXMLReaderException& e) {
        EXPECT_EQ(e.Line(), 4);
        EXPECT_NE(std::string(e.what()).find("line 4"), std::string::npos) << e.what();
    }
    EXPECT_EQ(task.Action.ToolID, 9);
}

TEST(TaskDocument, ValueTheModelDoesNotKnowIsRefusedNamingElementAndValue)
{
    TSchedulerTask schedule;
    schedule.Name = "t";
    TInterprocTask sent(schedule, TTaskAction());
    // A task with default values apart from its name. The replacements below look for those
    // defaults, such as rpDay and an interval of 1.
    const std::string good = DocumentToText(sent);
    // Pairs of the text to find and the text to put in its place: two enumerations, a boolean and
    // a number.
    const std::pair<std::string, std::string> cases[] = {
        {"<TaskType>ttRecurring</TaskType>", "<TaskType>ttBogus</TaskType>"},
        {"<RepeatPeriod>rpDay</RepeatPeriod>", "<RepeatPeriod>rpFortnight</RepeatPeriod>"},
        {"<Disabled>False</Disabled>", "<Disabled>Maybe</Disabled>"},
        {"<RepeatInterval>1</RepeatInterval>", "<RepeatInterval>often</RepeatInterval>"},
    };
    for (const auto& [from, to] : cases) {
        std::string text = good;
        const auto at = text.find(from);
        // Stops here if a default or the format has changed, because replace at npos would throw
        // out_of_range.
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        // Cuts out the element's name and the bad value. In "<TaskType>ttBogus</TaskType>" the
        // first '>' is at 9 and the last '<' at 17, which gives 8 characters of name and 17 - 9 -
        // 1 = 7 of value.
        const std::string element = from.substr(1, from.find('>') - 1);
        const std::string value = to.substr(to.find('>') + 1, to.rfind('<') - to.find('>') - 1);
        TInterprocTask received;
        try {
            DocumentFromText(received, text);
            // ADD_FAILURE does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << to << " was taken";
        } catch (const EDocumentValueError& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + element + "\" holds \"" + value + "\""), std::string::npos)
                << e.what();
        }
    }
}

TEST(TaskDocument, EmptyTextIsNoDocument)
{
    TInterprocTask task;
    task.Action.ToolID = 4;
    // Unlike the broken document above, an empty text raises nothing; the target just keeps its
    // values.
    DocumentFromText(task, "");
    EXPECT_EQ(task.Action.ToolID, 4);
}

TEST(TaskDocumentList, EveryDocumentEndsWithTheSeparator)
{
    std::string list;
    for (int id : {1, 2, 3}) {
        TTaskHistory record;
        record.ID = id;
        TInterprocTaskHistory carrier(record);
        AppendDocument(list, DocumentToText(carrier));
    }
    // The size is unsigned: with fewer than three characters, size() - 3 would wrap around and
    // substr would throw.
    ASSERT_GE(list.size(), 3u);
    // The separator closes a document instead of standing between two. A list can therefore grow
    // by appending, and splitting must not add an empty document after the last separator.
    EXPECT_EQ(list.substr(list.size() - 3), std::string("\x01\x02\x03"));
    const std::vector<std::string> documents = SplitDocuments(list);
    ASSERT_EQ(documents.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        TInterprocTaskHistory back;
        DocumentFromText(back, documents[static_cast<std::size_t>(i)]);
        EXPECT_EQ(back.History.ID, i + 1);
    }
    EXPECT_TRUE(SplitDocuments("").empty());
}

TEST(TaskCollection, NamesMatchExactlyAndRemovedTasksGoBackToTheCaller)
{
    TTaskCollection tasks;
    for (const char* name : {"Backup", "Export"}) {
        auto task = std::make_unique<TTask>();
        task->Schedule.Name = name;
        tasks.Add(std::move(task));
    }
    ASSERT_NE(tasks.FindByName("Export"), nullptr);
    EXPECT_EQ(tasks.IndexOfName("Export"), 1);
    EXPECT_EQ(tasks.FindByName("export"), nullptr);
    EXPECT_EQ(tasks.FindByName("BACKUP"), nullptr);
    EXPECT_EQ(tasks.IndexOfName("backup"), -1);

    TTask* backup = tasks.FindByName("Backup");
    // Remove gives the ownership back: taken is the same object and ends with the test. The tasks
    // behind it move up, so "Export" goes from index 1 to 0.
    std::unique_ptr<TTask> taken = tasks.Remove(backup);
    EXPECT_EQ(taken.get(), backup);
    EXPECT_EQ(tasks.Count(), 1);

    auto replacement = std::make_unique<TTask>();
    replacement->Schedule.Name = "Export";
    TTask* export1 = &tasks.Items(0);
    // previous keeps the old task alive, so its address cannot be used again and the comparison
    // below proves that another object is in place.
    std::unique_ptr<TTask> previous = tasks.Replace(0, std::move(replacement));
    EXPECT_EQ(previous.get(), export1);
    EXPECT_NE(&tasks.Items(0), export1);
}

TEST(SchedulerTask, DefaultsComeFromTheClockAndAssignKeepsTheNextRun)
{
    // Set up before the task, because a new TSchedulerTask takes its dates from the clock.
    testing::TFakeClock clock(At(2024, 5, 15, 10, 7, 30));
    TSchedulerTask s;
    EXPECT_EQ(s.TaskType, ttRecurring);
    EXPECT_EQ(s.StartDate, At(2024, 5, 15));
    // Thirty days after the start: 16 days lead to 31 May and 14 more to 14 June.
    EXPECT_EQ(s.FinishDate, At(2024, 6, 14));
    // The default holds the date as well as the time, while the start date above is cut to the
    // day.
    EXPECT_EQ(testing::DateTimeText(s.ExecuteTime), "2024-05-15 10:07:30.000");
    EXPECT_EQ(s.RepeatPeriod, rpDay);
    EXPECT_EQ(s.RepeatInterval, 1);
    EXPECT_TRUE(s.WeekDays == TSchedulerTaskWeekDays{wdMonday});
    EXPECT_EQ(s.NextRun, 0);

    s.Name = "copy me";
    s.NextRun = At(2024, 5, 16, 9, 0, 0);
    TSchedulerTask copy;
    copy.Assign(s);
    EXPECT_EQ(copy.Name, "copy me");
    EXPECT_EQ(copy.NextRun, s.NextRun);
}

// Assign copies every field of each record, published or kept by the schedule alone, into an
// object whose fields all differ.
TEST(TaskRecords, AssignCopiesEveryField)
{
    testing::TFakeClock clock(At(2024, 5, 15, 10, 7, 30));
    // A field added to one of these records needs a line here with a value other than its default.
    // With RepeatInterval left at 1, for example, the test would pass even if Assign forgot it.
    TSchedulerTask s;
    s.Name = "Nightly";
    s.TaskType = ttRunOnce;
    s.StartDate = At(2024, 6, 1);
    s.RepeatPeriod = rpMonth;
    s.RepeatInterval = 3;
    s.ExecuteTime = At(2024, 6, 1, 2, 30, 0);
    s.FinishByDate = true;
    s.FinishDate = At(2024, 12, 31);
    s.Disabled = true;
    s.RunOnceDate = At(2024, 7, 4, 5, 6, 7);
    s.WeekDays = {wdTuesday, wdSunday};
    s.StartAtMinute = 17;
    s.StartAtSecond = 42;
    s.NextRun = At(2024, 6, 2, 2, 30, 0);
    s.FiredMoment = At(2024, 6, 1, 2, 30, 0);
    // Two hours before FiredMoment, as in a zone at UTC+2, so the two fields cannot be taken for
    // each other.
    s.FiredUtc = At(2024, 6, 1, 0, 30, 0);
    TSchedulerTask sc;
    sc.Assign(s);
    EXPECT_EQ(sc.Name, "Nightly");
    EXPECT_EQ(sc.TaskType, ttRunOnce);
    EXPECT_EQ(sc.StartDate, s.StartDate);
    EXPECT_EQ(sc.RepeatPeriod, rpMonth);
    EXPECT_EQ(sc.RepeatInterval, 3);
    EXPECT_EQ(sc.ExecuteTime, s.ExecuteTime);
    EXPECT_TRUE(sc.FinishByDate);
    EXPECT_EQ(sc.FinishDate, s.FinishDate);
    EXPECT_TRUE(sc.Disabled);
    EXPECT_EQ(sc.RunOnceDate, s.RunOnceDate);
    EXPECT_TRUE(sc.WeekDays == (TSchedulerTaskWeekDays{wdTuesday, wdSunday}));
    EXPECT_EQ(sc.StartAtMinute, 17);
    EXPECT_EQ(sc.StartAtSecond, 42);
    EXPECT_EQ(sc.NextRun, s.NextRun);
    EXPECT_EQ(sc.FiredMoment, s.FiredMoment);
    EXPECT_EQ(sc.FiredUtc, s.FiredUtc);

    TTaskAction a;
    a.ToolID = 7;
    a.ProjectFile = "/p/shop.xml";
    a.LogFile = "/p/shop.log";
    a.AppParams = "-x";
    TTaskAction ac;
    ac.Assign(a);
    EXPECT_EQ(ac.ToolID, 7);
    EXPECT_EQ(ac.ProjectFile, "/p/shop.xml");
    EXPECT_EQ(ac.LogFile, "/p/shop.log");
    EXPECT_EQ(ac.AppParams, "-x");

    TTaskActivity v;
    v.Started = true;
    // The three dates lie a day apart, so a copy into the wrong field shows.
    v.RunDate = At(2024, 6, 1, 2, 30, 0);
    v.NextRunDate = At(2024, 6, 2, 2, 30, 0);
    v.LastRun = At(2024, 5, 31, 2, 30, 0);
    v.LastRunResult = trErrors;
    v.LastRunMsg = "2 rows failed";
    v.LastRunLog = "/p/shop.log";
    TTaskActivity vc;
    vc.Assign(v);
    EXPECT_TRUE(vc.Started);
    EXPECT_EQ(vc.RunDate, v.RunDate);
    EXPECT_EQ(vc.NextRunDate, v.NextRunDate);
    EXPECT_EQ(vc.LastRun, v.LastRun);
    EXPECT_EQ(vc.LastRunResult, trErrors);
    EXPECT_EQ(vc.LastRunMsg, "2 rows failed");
    EXPECT_EQ(vc.LastRunLog, "/p/shop.log");

    TTaskHistory h;
    h.ID = 12;
    h.StartTime = At(2024, 6, 1, 2, 30, 0);
    h.FinishTime = At(2024, 6, 1, 2, 31, 5);
    h.ExecResult = trAbort;
    h.ResultMsg = "stopped";
    TTaskHistory hc;
    hc.Assign(h);
    EXPECT_EQ(hc.ID, 12);
    EXPECT_EQ(hc.StartTime, h.StartTime);
    EXPECT_EQ(hc.FinishTime, h.FinishTime);
    EXPECT_EQ(hc.ExecResult, trAbort);
    EXPECT_EQ(hc.ResultMsg, "stopped");
}

TEST(SchedulerTask, ValidationNamesWhatIsWrong)
{
    struct TCase {
        const char* What;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*Setup)(TSchedulerTask&);
        const char* Expected; // part of the message; null when valid
    } cases[] = {
        {"defaults", [](TSchedulerTask&) {}, nullptr},
        {"interval 0", [](TSchedulerTask& s) { s.RepeatInterval = 0; }, "repeat interval"},
        {"minute 60", [](TSchedulerTask& s) { s.StartAtMinute = 60; }, "minute"},
        {"second -1", [](TSchedulerTask& s) { s.StartAtSecond = -1; }, "second"},
        {"week without days", [](TSchedulerTask& s) { s.RepeatPeriod = rpWeek; s.WeekDays = {}; }, "week day"},
        {"daily without days", [](TSchedulerTask& s) { s.WeekDays = {}; }, nullptr},
        {"run once without days", [](TSchedulerTask& s) { s.TaskType = ttRunOnce; s.RepeatPeriod = rpWeek; s.WeekDays = {}; },
         nullptr},
    };
    // Week days matter for a recurring weekly task alone: an empty set is refused there and
    // accepted for a daily or a run-once task. An interval of 0, a minute of 60 and a second of -1
    // are refused whatever the period, which is daily by default.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TSchedulerTask s;
        s.Name = "t1";
        c.Setup(s);
        if (!c.Expected) {
            // IsValid and Validate must agree, so both are asked in the valid and in the refused
            // cases.
            EXPECT_TRUE(s.IsValid()) << s.ValidationError();
            EXPECT_NO_THROW(s.Validate());
            continue;
        }
        EXPECT_FALSE(s.IsValid());
        try {
            s.Validate();
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidSchedule& e) {
            // Matching parts of the message leaves its wording free, as long as it names the wrong
            // field and the task in quotes.
            EXPECT_NE(std::string(e.what()).find(c.Expected), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("'t1'"), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace orvex
