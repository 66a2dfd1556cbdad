/*
 * Drives the progress windows by sending them progress codes and reads back their texts, states
 * and counters. SendProgress and SendProgressText take effect before the next line runs, while a
 * text sent with PostProgressText shows up only after the event loop has handled it. Each test
 * sends the start code before the other codes, and windows with a task list get their tasks added
 * before that. The import test also replaces the tick source, so that elapsed time and speed
 * follow a counter moved by hand and not the clock.
 */
#include "wizard/Progress.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace orvex {
namespace {

// The installed function reads Now through this, so the object must outlive the window that uses
// it; declaring it before the window ensures that. The destructor installs an empty function, so
// no later test calls into a dead object. Ticks are milliseconds.
struct TFakeTicks {
    std::uint32_t Now = 100000;
    TFakeTicks() { SetProgressTickSource([this] { return Now; }); }
    ~TFakeTicks() { SetProgressTickSource({}); }
};

TEST(ProgressWindow, FinishedTextFollowsStopAndErrors)
{
    struct Case {
        bool Stop;
        int Errors;
        const char* Text; // null: no text with code 7
        QString Expected;
    };
    // Of a supplied text only the part before the line break is shown. Without one, the wording
    // depends on the stop flag first and then on the error count: 3 errors without a stop read as
    // completed with errors, while 2 errors after a stop read as interrupted.
    const Case cases[] = {
        {false, 0, "All done\r\nsecond line", "All done"},
        {false, 0, nullptr, "Process completed successfully!"},
        {false, 3, nullptr, "Completed with 3 error(s)"},
        {true, 2, nullptr, "Interrupted. 2 error(s) occurred during the process!"},
        {true, 0, nullptr, "Interrupted by the user!"},
    };
    for (const auto& c : cases) {
        TfmProgress w;
        SendProgress(&w, pcStart, 10);
        for (int i = 0; i < c.Errors; ++i)
            SendProgressText(&w, pcError, "bad row");
        if (c.Stop)
            w.StopClicked(); // posts the stop request and handles it at once
        if (c.Text)
            SendProgressText(&w, pcFinished, c.Text);
        else
            SendProgress(&w, pcFinished);
        EXPECT_EQ(w.StatusText(), c.Expected);
        EXPECT_EQ(w.State(), TfmProgress::psFinished);
        EXPECT_EQ(w.StopButton()->text(), "Close");
    }
}

TEST(ProgressWindow, PostedTextsAreCarriedByValue)
{
    TfmProgress w;
    SendProgress(&w, pcStart, 3);
    {
        std::string text = "Reading table Orders";
        PostProgressText(&w, pcStatus, text);
        // The new content is longer than the old 20 characters and the string dies with this
        // block, so a window that kept only a pointer to the text could not show the expected
        // words below.
        text.assign(100, 'x'); // the sender's buffer changes before the event is handled
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(w.StatusText(), "Reading table Orders");
}

TEST(ProgressWindow, StopCanBeRefusedAndTheWindowClosesOnlyWhenAllowed)
{
    TfmProgress w;
    SendProgress(&w, pcStart, 3);
    // The query can veto the stop through its reference parameter. With the veto in place the
    // window stays in the running state, which in turn makes close() have no effect until a
    // failure or finish code arrives.
    w.OnStopQuery = [](TfmProgress&, bool& allow) { allow = false; };
    w.StopClicked();
    EXPECT_EQ(w.State(), TfmProgress::psRunning);
    w.close();
    EXPECT_TRUE(w.isVisible()) << "a running window does not close";
    SendProgress(&w, pcFailed);
    EXPECT_EQ(w.StatusText(), "Error occurred during the process!");
    w.StopClicked(); // now "Close"
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.ModalResult(), 2);
}

TEST(DetailProgress, TaskStatesAndErrorsFollowTheCodes)
{
    TfmDetailProgress w;
    w.AddTask("Orders", 1);
    w.AddTask("Customers", 1);
    SendProgress(&w, pcStart, 2);
    EXPECT_EQ(w.TaskStatusText(0), "Not run");
    // The value sent with pcTaskState is a state number for the current task, not a task index: 0
    // reads as "Executing", 1 as "Completed" and 9 as an empty text.
    SendProgress(&w, pcTaskState, 0);
    EXPECT_EQ(w.TaskStatusText(0), "Executing");
    EXPECT_EQ(w.StatusText(), "Orders");
    SendProgress(&w, pcTaskState, 9);
    EXPECT_EQ(w.TaskStatusText(0), "") << "above 6 shows no state text";
    SendProgress(&w, pcTaskState, 1);
    // Ends task 0 and moves on to task 1. The same code sent again at the last task leaves the
    // index where it is.
    SendProgress(&w, pcTaskDone, 9);
    EXPECT_EQ(w.TaskStatusText(0), "Completed") << "15 with 9 keeps the state";
    EXPECT_EQ(w.CurrentTask(), 1);
    SendProgress(&w, pcTaskDone, 1);
    EXPECT_EQ(w.CurrentTask(), 1) << "nothing after the last task";

    EXPECT_FALSE(w.DetailsShown());
    // One warning is enough to open the details on the errors tab and to mark the current task.
    // The later error raises that mark to "Failed", while the note in between has its own counter
    // but shares the row list, hence three rows and three counts of one.
    SendProgressText(&w, pcWarning, "truncated");
    EXPECT_TRUE(w.DetailsShown());
    EXPECT_EQ(w.DetailsTabs()->currentIndex(), int(TfmDetailProgress::dtErrors));
    EXPECT_EQ(w.TaskStatusText(1), "Error occurred");
    SendProgressText(&w, pcNote, "a note");
    SendProgressText(&w, pcError, "failed row");
    EXPECT_EQ(w.TaskStatusText(1), "Failed");
    EXPECT_EQ(w.Errors()->topLevelItemCount(), 3);
    EXPECT_EQ(w.ErrorRowsText(false), "2\ttruncated\r\n2\ta note\r\n2\tfailed row");
    EXPECT_EQ(w.WarningCount(), 1);
    EXPECT_EQ(w.NoteCount(), 1);
    EXPECT_EQ(w.ErrorCount(), 1);
}

TEST(ImportProgress, CountersRefreshAtMostOnceASecondAndFiguresWaitForTheirTable)
{
    TFakeTicks ticks;
    TfmImportProgress w;
    w.AddTask("Orders", 1);
    SendProgress(&w, pcStart, 1);
    EXPECT_EQ(w.LabelText("laProcessed"), "-");
    SendProgress(&w, pcTaskState, 0);
    EXPECT_EQ(w.LabelText("laProcessed"), "-") << "no figures before code 100";
    SendProgress(&w, pcRecordsExpected, 1000);
    EXPECT_EQ(w.LabelText("laRecords"), "0 of 1000");
    // The earlier codes may already have refreshed the labels, so only the difference from this
    // count is compared.
    const int refreshes = w.RefreshCount();
    // Ten steps of 200 ms make 2000 ms, and with at least 1000 ms between refreshes the labels
    // change at the fifth and the tenth step. The tenth carries the value 100, which over two
    // seconds gives a speed of 50.
    for (int i = 1; i <= 10; ++i) { // every 200 ms for two seconds
        ticks.Now += 200;
        SendProgress(&w, pcProcessed, i * 10);
    }
    EXPECT_EQ(w.RefreshCount() - refreshes, 2);
    EXPECT_EQ(w.LabelText("laProcessed"), "100");
    EXPECT_EQ(w.LabelText("laSpeed"), "50");
    EXPECT_EQ(w.LabelText("laTime"), "00:00:02");
    // No time has passed since the last refresh, so the extra one can only come from the code
    // itself bypassing the interval.
    SendProgress(&w, pcRefresh);
    EXPECT_EQ(w.RefreshCount() - refreshes, 3) << "code 106 refreshes at once";
    w.SetShowUpdated(true);
    SendProgress(&w, pcUpdated, 4);
    SendProgress(&w, pcRefresh);
    EXPECT_EQ(w.LabelText("laInserted"), "0 / 4");
    EXPECT_EQ(w.LabelText("laInsertedCaption"), "Records inserted/updated");
    SendProgress(&w, pcTaskDone, 1);
    SendProgress(&w, pcTableFinished);
    EXPECT_EQ(w.LabelText("laProcessed"), "-");
    // One hour on top of the two seconds gives 01:00:02: finishing a table clears its figures but
    // does not restart the elapsed time.
    ticks.Now += 3600 * 1000;
    SendProgress(&w, pcRefresh);
    EXPECT_EQ(w.LabelText("laTime"), "01:00:02");
}

} // namespace
} // namespace orvex
