#pragma once
// Progress windows of long operations: a status line, a bar and a Stop button; a list of tasks
// with their states and a list of errors; record counters, timing and per-table figures of a
// transfer run. One event drives them all: a code and a value, and a text carried by value in
// the event itself, so nothing depends on the sender's buffer outliving the event.
#include <QDialog>
#include <QEvent>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;

namespace orvex {

// Codes of the progress event.
enum TProgressCode : int {
    pcStart = 1, pcStep = 2, pcStatus = 3, pcStopRequested = 6, pcFinished = 7, pcClose = 8, pcFailed = 9,
    pcSteps = 11, pcError = 12, pcText = 13, pcTaskState = 14, pcTaskDone = 15, pcWarning = 16, pcNote = 17,
    pcRecordsExpected = 100, pcProcessed = 101, pcInserted = 102, pcFailedRecords = 103, pcUpdated = 104,
    pcOperation = 105, pcRefresh = 106, pcTableFinished = 107
};

class TProgressEvent : public QEvent {
public:
    static QEvent::Type EventType();
    TProgressEvent(int code, std::int64_t value, std::string text = {}, bool hasText = false)
        : QEvent(EventType()), Code(code), Value(value), Text(std::move(text)), HasText(hasText) {}
    int Code;
    std::int64_t Value;
    std::string Text;
    bool HasText;
};

// Posting queues the event; the text is copied into it.
void PostProgress(QObject* window, int code, std::int64_t value = 0);
void PostProgressText(QObject* window, int code, const std::string& text);
// Sending handles it at once.
void SendProgress(QObject* window, int code, std::int64_t value = 0);
void SendProgressText(QObject* window, int code, const std::string& text);

// Milliseconds of a steady clock; tests replace it.
using TTickSource = std::function<std::uint32_t()>;
void SetProgressTickSource(TTickSource source);
std::uint32_t ProgressTicks();

class TfmProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfmProgress(QWidget* parent = nullptr);

    enum TState { psRunning = 0, psStopRequested = 1, psFinished = 3 };
    int State() const { return FState; }
    int ErrorCount() const { return FErrorCount; }
    QString StatusText() const;
    QPushButton* StopButton() const { return FStop; }
    QProgressBar* Bar() const { return FBar; }
    // Asked before a stop; clearing allow keeps the run going.
    std::function<void(TfmProgress&, bool& allow)> OnStopQuery;
    // Zero until the window was closed (OK by code 8, Cancel otherwise).
    int ModalResult() const { return FModalResult; }

    void HandleProgress(int code, std::int64_t value, const std::string* text);
    void StopClicked();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    virtual void DoProgress(int code, std::int64_t value, const std::string* text);
    void SetStatus(const std::string* text);
    void CloseWindow(int result);
    QWidget* ProgressPanel() const { return FProgressPanel; }

    int FState = psRunning;
    int FErrorCount = 0;
    bool FClosing = false;

private:
    QWidget* FProgressPanel;
    QLabel* FStatus;
    QProgressBar* FBar;
    QPushButton* FStop;
    int FModalResult = 0;
};

class TfmDetailProgress : public TfmProgress {
    Q_OBJECT
public:
    explicit TfmDetailProgress(QWidget* parent = nullptr);

    enum TDetailsTab { dtTasks = 0, dtErrors = 1 };
    // Adds a task row ("Not run"); data 0 marks a task without record figures.
    void AddTask(const std::string& name, int data = 0);
    void SelectDetailsTab(TDetailsTab tab);
    int CurrentTask() const { return FCurrentTask; }
    int TaskState() const { return FTaskState; }
    int WarningCount() const { return FWarningCount; }
    int NoteCount() const { return FNoteCount; }
    bool DetailsShown() const { return FDetailsShown; }
    void SetDetailsShown(bool shown);
    QTreeWidget* Tasks() const { return FTasks; }
    QTreeWidget* Errors() const { return FErrors; }
    QTabWidget* DetailsTabs() const { return FTabs; }
    QString TaskStatusText(int row) const;
    // Copies the rows of the error list as text: all of them, or the selected ones.
    QString ErrorRowsText(bool selectedOnly) const;

protected:
    void DoProgress(int code, std::int64_t value, const std::string* text) override;
    void SetTaskState(int state);
    void AddErrorRow(const std::string& text, int image);
    virtual void ResizeForDetails();
    int TaskCount() const;
    QWidget* DetailsPanel() const { return FDetails; }
    QPushButton* DetailsButton() const { return FDetailsButton; }

    int FCurrentTask = 0;
    int FTaskState = 6;
    int FWarningCount = 0;
    int FNoteCount = 0;
    bool FDetailsShown = false;

private:
    QPushButton* FDetailsButton;
    QWidget* FDetails;
    QTabWidget* FTabs;
    QTreeWidget* FTasks;
    QTreeWidget* FErrors;
};

class TfmImportProgress : public TfmDetailProgress {
    Q_OBJECT
public:
    explicit TfmImportProgress(QWidget* parent = nullptr);

    void SetProcessed(std::int64_t n) { FProcessed = n; }
    void SetInserted(std::int64_t n) { FInserted = n; }
    void SetUpdated(std::int64_t n) { FUpdated = n; }
    void SetFailed(std::int64_t n) { FFailed = n; }
    void SetShowUpdated(bool show);
    void Refresh(bool forced);
    // The label texts, for the tests and the detailed log.
    QString LabelText(const char* name) const;
    int RefreshCount() const { return FRefreshCount; }

protected:
    void DoProgress(int code, std::int64_t value, const std::string* text) override;
    void ResizeForDetails() override;

private:
    static constexpr int DefaultWidth = 800; // a table task's name and every figure column fit
    void ResetCounters();
    bool CurrentTaskHasFigures() const;
    QString Elapsed(std::uint32_t start, bool started) const;
    bool FFiguresOn = false;
    bool FRunStarted = false;
    std::uint32_t FRunStart = 0, FTableStart = 0, FLastRefresh = 0;
    std::int64_t FProcessed = 0, FInserted = 0, FUpdated = 0, FFailed = 0, FRecordTotal = 0, FProcessedAtRefresh = 0;
    std::int64_t FSpeed = 0;
    // The run's figures: the counters of every table finished so far.
    std::int64_t FRunProcessed = 0, FRunInserted = 0, FRunUpdated = 0, FRunFailed = 0;
    int FTablesCounted = 0;
    bool FShowUpdated = false;
    int FRefreshCount = 0;
    QProgressBar* FRecordBar;
};

} // namespace orvex
