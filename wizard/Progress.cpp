/*
 * Carries progress reports to the progress windows as Qt events and shows them. A report is posted
 * or sent with a code and a value or text; event() unpacks it and HandleProgress passes it to the
 * virtual DoProgress. Each derived window lets its base handle the code first and then adds its
 * own part: the task and error lists, then the record figures. They share FCurrentTask and the
 * error count, which pcStart resets, so a run has to begin with that code. Within a run,
 * pcRecordsExpected opens the counting for a table and pcTaskDone closes it and moves on.
 */
#include "wizard/Progress.h"

#include "framework/NamedStrings.h"
#include "framework/ui/UiGuard.h"
#include "framework/ui/UiText.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvex {

namespace {

TTickSource& TickSource()
{
    // A local static is built on first use, so the source can be set or read during the start-up
    // of other objects. Left empty, it means the built-in clock.
    static TTickSource source;
    return source;
}

// The first line of a text: cut before the first CR LF.
QString FirstLine(const std::string& text)
{
    // A line feed without a carriage return before it does not cut the text.
    const auto at = text.find("\r\n");
    return Q(at == std::string::npos ? text : text.substr(0, at));
}

// Image numbers outside 1 to 6 give a null icon, which clears the mark of a row.
QIcon StateIcon(int image)
{
    QStyle* s = QApplication::style();
    switch (image) {
    case 1: return s->standardIcon(QStyle::SP_MediaPlay);
    case 2: return s->standardIcon(QStyle::SP_DialogApplyButton);
    case 3: return s->standardIcon(QStyle::SP_DialogCancelButton);
    case 4: return s->standardIcon(QStyle::SP_MessageBoxWarning);
    case 5: return s->standardIcon(QStyle::SP_MessageBoxCritical);
    case 6: return s->standardIcon(QStyle::SP_MessageBoxInformation);
    default: return {};
    }
}

// One task state: the string key and default text of its name, and the number StateIcon takes. A
// null Key stands for an empty status.
struct TStateInfo {
    const char* Key;
    const char* Text;
    int Image;
};
// The position in this table is the task state itself, so the order must not change: SetTaskState
// and DoProgress use the numbers directly. The last entry, 6, is the blank one that takes values
// out of range.
const TStateInfo kStates[7] = {
    {"sExecuting", "Executing", 1}, {"sCompleted", "Completed", 2}, {"sFailed", "Failed", 3},
    {"sStopping", "Stopping...", 3}, {"sAborted", "Aborted", 3}, {"sErrorOccurred", "Error occurred", 4},
    {nullptr, "", 0},
};

QString Clock(std::uint32_t ms)
{
    const std::uint32_t s = ms / 1000;
    // Hours are not wrapped at 24. For example, 3725000 ms are 3725 seconds and read as 01:02:05.
    return QString::asprintf("%2.2u:%2.2u:%2.2u", s / 3600, (s / 60) % 60, s % 60);
}

} // namespace

QEvent::Type TProgressEvent::EventType()
{
    // registerEventType hands out a new number on each call, so it is called once and kept;
    // senders and event() must compare the same value.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void PostProgress(QObject* window, int code, std::int64_t value)
{
    // Qt's queue takes over the event and deletes it after delivery, hence the new. The call
    // returns at once and may come from a thread other than the window's.
    QCoreApplication::postEvent(window, new TProgressEvent(code, value));
}

void PostProgressText(QObject* window, int code, const std::string& text)
{
    QCoreApplication::postEvent(window, new TProgressEvent(code, 0, text, true));
}

void SendProgress(QObject* window, int code, std::int64_t value)
{
    // A sent event is handled before sendEvent returns, so it can live on the stack. Unlike the
    // posted form, it must be called in the window's own thread.
    TProgressEvent e(code, value);
    QCoreApplication::sendEvent(window, &e);
}

void SendProgressText(QObject* window, int code, const std::string& text)
{
    TProgressEvent e(code, 0, text, true);
    QCoreApplication::sendEvent(window, &e);
}

// Replaces the clock behind all elapsed times and the refresh interval; an empty source brings the
// built-in one back.
void SetProgressTickSource(TTickSource source) { TickSource() = std::move(source); }

std::uint32_t ProgressTicks()
{
    if (TickSource())
        return TickSource()();
    // The built-in clock starts at the first call, so its readings have meaning only as
    // differences. Cut to 32 bits, they start again from 0 after about 49 days.
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return std::uint32_t(timer.elapsed());
}

// ---- simple window ----------------------------------------------------------------------

TfmProgress::TfmProgress(QWidget* parent) : QDialog(parent)
{
    setObjectName("fmProgress");
    setWindowTitle(T("sProgressCaption", "Progress"));
    // These flags leave a title bar without a close button, so the user leaves the window through
    // the Stop button, which turns into Close at the end.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    FProgressPanel = new QWidget(this);
    FProgressPanel->setObjectName("paProgress");
    FProgressPanel->setFixedHeight(78);
    auto* grid = new QGridLayout(FProgressPanel);
    grid->setContentsMargins(10, 8, 10, 8);
    FStatus = new QLabel(FProgressPanel);
    FStatus->setObjectName("laStatus");
    FStatus->setAlignment(Qt::AlignCenter);
    FStatus->setWordWrap(true);
    FBar = new QProgressBar(FProgressPanel);
    FBar->setObjectName("pbProgress");
    FBar->setTextVisible(false);
    FStop = new QPushButton(T("sStop", "&Stop"), FProgressPanel);
    FStop->setObjectName("bStop");
    grid->addWidget(FStatus, 0, 0, 1, 2);
    grid->addWidget(FBar, 1, 0);
    grid->addWidget(FStop, 1, 1);
    outer->addWidget(FProgressPanel);
    resize(500, 78);
    connect(FStop, &QPushButton::clicked, this, [this] { Guarded([this] { StopClicked(); }); });
}

QString TfmProgress::StatusText() const { return FStatus->text(); }

bool TfmProgress::event(QEvent* e)
{
    if (e->type() == TProgressEvent::EventType()) {
        auto* p = static_cast<TProgressEvent*>(e);
        // The text pointer is null only when the event carries none, so an empty text can still be
        // told from a missing one.
        Guarded([&] { HandleProgress(p->Code, p->Value, p->HasText ? &p->Text : nullptr); });
        return true;
    }
    if (e->type() == QEvent::WindowDeactivate && !FClosing && isVisible()) {
        // Stays in front of the wizard until it may close; other windows (a message box, a
        // second progress window) are left alone, so two windows never take turns forever.
        QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        // While the deactivation is being delivered, the next active window may not be known yet,
        // so the check waits for the event loop. Naming this as context drops the call if the
        // dialog is destroyed first; owner is only compared, never dereferenced.
        QTimer::singleShot(0, this, [this, owner] {
            QWidget* active = QApplication::activeWindow();
            if (!FClosing && isVisible() && owner && active == owner) {
                raise();
                activateWindow();
            }
        });
    }
    return QDialog::event(e);
}

void TfmProgress::HandleProgress(int code, std::int64_t value, const std::string* text) { DoProgress(code, value, text); }

void TfmProgress::SetStatus(const std::string* text) { FStatus->setText(text ? FirstLine(*text) : QString()); }

void TfmProgress::DoProgress(int code, std::int64_t value, const std::string* text)
{
    switch (code) {
    // Puts the window back to its first state, including the button, the error count and the
    // closing flag, so the same object can serve another run.
    case pcStart:
        FBar->setRange(0, int(value));
        FBar->setValue(0);
        FStatus->clear();
        FState = psRunning;
        FErrorCount = 0;
        FStop->setText(T("sStop", "&Stop"));
        FStop->setEnabled(true);
        FClosing = false;
        FModalResult = 0;
        show();
        break;
    case pcStep:
        // A negative value means one step further and any other is an absolute position: with the
        // bar at 4, -1 moves it to 5 and 10 moves it to 10.
        FBar->setValue(value < 0 ? FBar->value() + 1 : int(value));
        break;
    case pcStatus:
    case pcText:
        SetStatus(text);
        break;
    // The button stays disabled until pcFinished or pcFailed arrives, so a second request cannot
    // be made while the process is winding down.
    case pcStopRequested:
        FStop->setText(T("sStopping", "Stopping..."));
        FStop->setEnabled(false);
        FState = psStopRequested;
        break;
    case pcFinished: {
        FStop->setText(T("sClose", "Close"));
        FStop->setEnabled(true);
        // Has to be read before FState is overwritten on the next line, as it selects between the
        // completed and the interrupted messages.
        const bool stopped = FState == psStopRequested;
        FState = psFinished;
        // A text sent with the code takes precedence. Otherwise the message depends on whether a
        // stop was requested and whether FErrorCount is above zero. The window stays open until
        // pcClose or a click on Close.
        if (text) {
            FStatus->setText(FirstLine(*text));
        } else if (!stopped) {
            FStatus->setText(FErrorCount > 0
                ? Q(FormatNamedString("sCompletedWithErrorsFmt", "Completed with %d error(s)", FErrorCount))
                : T("sCompletedSuccessfully", "Process completed successfully!"));
        } else {
            FStatus->setText(FErrorCount > 0
                ? Q(FormatNamedString("sInterruptedWithErrorFmt", "Interrupted. %d error(s) occurred during the process!", FErrorCount))
                : T("sInterrupted", "Interrupted by the user!"));
        }
        break;
    }
    case pcClose:
        CloseWindow(QDialog::Accepted);
        break;
    case pcFailed:
        FStop->setText(T("sClose", "Close"));
        FStop->setEnabled(true);
        FStatus->setText(T("sErrorOccurredInProcess", "Error occurred during the process!"));
        FState = psFinished;
        break;
    case pcSteps:
        // Changes the length of the bar during a run and, unlike pcStart, keeps its position and
        // the counters.
        FBar->setMaximum(int(value));
        break;
    case pcError:
        SetStatus(text);
        ++FErrorCount;
        break;
    default:
        break;
    }
}

void TfmProgress::StopClicked()
{
    // The same button serves both purposes: once the run is finished, it closes the window instead
    // of asking for a stop.
    if (FState == psFinished) {
        CloseWindow(QDialog::Rejected);
        return;
    }
    // Without a handler the stop is allowed; OnStopQuery can refuse it by setting the flag to
    // false.
    bool allow = true;
    if (OnStopQuery)
        OnStopQuery(*this, allow);
    if (!allow)
        return;
    // The request goes through the event queue like other progress codes, so derived windows react
    // to it in their DoProgress. Processing events right after makes the change visible before
    // this method returns.
    PostProgress(this, pcStopRequested);
    QCoreApplication::processEvents();
}

void TfmProgress::CloseWindow(int result)
{
    // Must be set before done(): closeEvent refuses to close while it is false, and event() would
    // go on bringing the window to the front.
    FClosing = true;
    // The result is 1 for accepted and 2 for anything else; 0, set by pcStart, means the window
    // has not been closed yet.
    FModalResult = result == QDialog::Accepted ? 1 : 2;
    done(result);
    hide();
}

void TfmProgress::closeEvent(QCloseEvent* e)
{
    // An attempt to close the window from outside, for instance by keyboard, is refused during the
    // run.
    if (!FClosing) {
        e->ignore();
        return;
    }
    // A result already set by CloseWindow is kept; a close that came another way counts as
    // rejected.
    if (FModalResult == 0)
        FModalResult = 2;
    QDialog::closeEvent(e);
}

// ---- tasks and errors -------------------------------------------------------------------

TfmDetailProgress::TfmDetailProgress(QWidget* parent) : TfmProgress(parent)
{
    setObjectName("fmDetailProgress");
    FDetailsButton = new QPushButton(T("sDetailsOn", "&Details >>"), ProgressPanel());
    FDetailsButton->setObjectName("bDetails");
    // The cast relies on the base constructor having given the panel a grid layout; the button
    // goes into its second row, next to Stop.
    static_cast<QGridLayout*>(ProgressPanel()->layout())->addWidget(FDetailsButton, 1, 2);
    FDetails = new QWidget(this);
    FDetails->setObjectName("paDetails");
    auto* box = new QVBoxLayout(FDetails);
    box->setContentsMargins(8, 0, 8, 8);
    FTabs = new QTabWidget(FDetails);
    FTasks = new QTreeWidget(FTabs);
    FTasks->setObjectName("tlTasks");
    FTasks->setRootIsDecorated(false);
    FTasks->setHeaderLabels({T("sTaskColumn", "Task"), T("sTaskNameColumn", "Task Name"), T("sStatusColumn", "Status")});
    FErrors = new QTreeWidget(FTabs);
    FErrors->setObjectName("tlErrors");
    FErrors->setRootIsDecorated(false);
    FErrors->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FErrors->setHeaderLabels({T("sTaskColumn", "Task"), T("sErrorMessageColumn", "Error Message")});
    FErrors->setContextMenuPolicy(Qt::CustomContextMenu);
    FTabs->addTab(FTasks, T("sTasksTab", "Tasks"));
    FTabs->addTab(FErrors, T("sErrorsTab", "Errors"));
    box->addWidget(FTabs);
    layout()->addWidget(FDetails);
    FDetails->hide();
    connect(FDetailsButton, &QPushButton::clicked, this, [this] { SetDetailsShown(!FDetailsShown); });
    connect(FErrors, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        QAction* all = menu.addAction(T("sCopyAllMessages", "Copy All Messages to Clipboard"));
        QAction* selected = menu.addAction(T("sCopySelectedMessages", "Copy Selected Message(s) to Clipboard"));
        all->setEnabled(FErrors->topLevelItemCount() > 0);
        selected->setEnabled(!FErrors->selectedItems().isEmpty());
        // Dismissing the menu returns null, and the clipboard is then left as it was.
        QAction* chosen = menu.exec(FErrors->viewport()->mapToGlobal(at));
        if (chosen)
            QApplication::clipboard()->setText(ErrorRowsText(chosen == selected));
    });
    ResizeForDetails();
}

int TfmDetailProgress::TaskCount() const { return FTasks->topLevelItemCount(); }

void TfmDetailProgress::AddTask(const std::string& name, int data)
{
    auto* row = new QTreeWidgetItem(FTasks);
    // The row is already in the tree at this point, so TaskCount() includes it and the first task
    // is numbered 1.
    row->setText(0, QString::number(TaskCount()));
    row->setText(1, Q(name));
    row->setToolTip(1, Q(name));
    row->setText(2, T("sNotRun", "Not run"));
    // The import window reads this value back: anything but 0 marks a task that has record
    // figures.
    row->setData(0, Qt::UserRole, data);
}

QString TfmDetailProgress::TaskStatusText(int row) const
{
    const auto* item = FTasks->topLevelItem(row);
    return item ? item->text(2) : QString();
}

void TfmDetailProgress::SelectDetailsTab(TDetailsTab tab) { FTabs->setCurrentIndex(int(tab)); }

void TfmDetailProgress::SetDetailsShown(bool shown)
{
    FDetailsShown = shown;
    FDetails->setVisible(shown);
    FDetailsButton->setText(shown ? T("sDetailsOff", "<< &Details") : T("sDetailsOn", "&Details >>"));
    ResizeForDetails();
}

void TfmDetailProgress::ResizeForDetails()
{
    const int panel = ProgressPanel()->height();
    // The open details add 240 pixels, so the 78 pixel panel gives a window of 318.
    resize(width(), FDetailsShown ? panel + 240 : panel - 3);
}

void TfmDetailProgress::SetTaskState(int state)
{
    // Kept even when there is no row for the current task, because pcFinished later tests it to
    // see whether a stop was under way.
    FTaskState = state;
    auto* row = FTasks->topLevelItem(FCurrentTask);
    if (!row)
        return;
    // Values outside 0 to 6 fall back to the blank entry, so the table is never read past its
    // ends.
    const auto& info = kStates[state < 0 || state > 6 ? 6 : state];
    row->setText(2, info.Key ? T(info.Key, info.Text) : QString());
    row->setIcon(2, StateIcon(info.Image));
    // The status line follows the two ordinary states: the task's name when it starts, "Completed"
    // when it ends. The other states leave the line to the base class.
    if (state == 0) {
        const std::string name = row->text(1).toStdString();
        SetStatus(&name);
    } else if (state == 1) {
        const std::string text = row->text(2).toStdString();
        SetStatus(&text);
    }
}

void TfmDetailProgress::AddErrorRow(const std::string& text, int image)
{
    auto* row = new QTreeWidgetItem(FErrors);
    // FCurrentTask counts from 0; adding 1 gives the number AddTask shows for the same task.
    row->setText(0, QString::number(FCurrentTask + 1));
    row->setText(1, Q(text));
    row->setIcon(0, StateIcon(image));
    FErrors->scrollToItem(row);
    // Opens the details when a message arrives, as the list would otherwise fill up unseen.
    if (!FDetailsShown)
        SetDetailsShown(true);
}

QString TfmDetailProgress::ErrorRowsText(bool selectedOnly) const
{
    QStringList lines;
    // Goes through the rows from top to bottom, so selected messages are copied in list order and
    // not in the order they were clicked. Each line holds the task number, a tab and the message.
    for (int i = 0; i < FErrors->topLevelItemCount(); ++i) {
        const auto* row = FErrors->topLevelItem(i);
        if (!selectedOnly || row->isSelected())
            lines << row->text(0) + "\t" + row->text(1);
    }
    return lines.join("\r\n");
}

void TfmDetailProgress::DoProgress(int code, std::int64_t value, const std::string* text)
{
    // The base runs first so that its counters are up to date: for pcError it has already raised
    // FErrorCount, which is why the first error is recognised below by a count of 1.
    TfmProgress::DoProgress(code, value, text);
    switch (code) {
    case pcStart:
        FCurrentTask = 0;
        FWarningCount = FNoteCount = 0;
        break;
    case pcStopRequested:
        SetTaskState(3);
        break;
    case pcFinished:
        // Only a task left at "Stopping..." becomes "Aborted"; a run that ends normally keeps the
        // state of its last task.
        if (FTaskState == 3)
            SetTaskState(4);
        break;
    case pcError:
        SetTaskState(2);
        AddErrorRow(text ? *text : std::string(), 5);
        // The tab is switched for the first error only, so a user who goes back to the tasks is
        // not pulled away by later ones.
        if (FErrorCount == 1)
            SelectDetailsTab(dtErrors);
        break;
    case pcTaskState:
        // As an unsigned number a negative value becomes very large, so one comparison sends both
        // ends of the range to the blank state 6.
        SetTaskState(std::uint64_t(value) > 6 ? 6 : int(value));
        break;
    case pcTaskDone:
        // A value outside 0 to 6 leaves the state as it is, but the task still counts as done and
        // the next one becomes current.
        if (std::uint64_t(value) < 7)
            SetTaskState(int(value));
        // The index stops at the last task, so it still points to a row after the run and later
        // messages have a task to refer to.
        if (FCurrentTask + 1 < TaskCount())
            ++FCurrentTask;
        break;
    case pcWarning:
        ++FWarningCount;
        SetTaskState(5);
        AddErrorRow(text ? *text : std::string(), 5);
        if (FWarningCount == 1)
            SelectDetailsTab(dtErrors);
        break;
    case pcNote:
        // A note is listed and counted but, unlike a warning, does not change the state of the
        // task.
        ++FNoteCount;
        AddErrorRow(text ? *text : std::string(), 6);
        if (FNoteCount == 1)
            SelectDetailsTab(dtErrors);
        break;
    default:
        break;
    }
}

// ---- transfer run -----------------------------------------------------------------------

TfmImportProgress::TfmImportProgress(QWidget* parent) : TfmDetailProgress(parent)
{
    setObjectName("fmImportProgress");
    setWindowTitle(T("sImportProgressCaption", "Import Progress"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* figures = new QWidget(this);
    figures->setObjectName("paFigures");
    auto* grid = new QGridLayout(figures);
    grid->setContentsMargins(10, 4, 10, 4);
    // Adds a caption and a value label side by side. Refresh and LabelText find the value by its
    // object name, and SetShowUpdated finds a caption by that name plus "Caption", so renaming one
    // here breaks those lookups.
    auto add = [&](const char* name, const char* key, const char* caption, int row, int column) {
        auto* title = new QLabel(T(key, caption), figures);
        title->setObjectName(QString(name) + "Caption");
        grid->addWidget(title, row, column);
        auto* value = new QLabel("-", figures);
        value->setObjectName(name);
        grid->addWidget(value, row, column + 1);
    };
    add("laOperation", "sOperationLabel", "Operation:", 0, 0);
    add("laProcessed", "sRecordsProcessed", "Records processed", 1, 0);
    add("laInserted", "sRecordsInserted", "Records inserted", 2, 0);
    add("laFailed", "sRecordsFailed", "Records failed", 3, 0);
    add("laTime", "sTimeLabel", "Time", 1, 2);
    add("laSpeed", "sTransferSpeed", "Transfer speed (rec/s)", 2, 2);
    add("laTotalErrors", "sTotalErrors", "Total errors", 3, 2);
    findChild<QLabel*>("laOperation")->setText(QString());
    grid->addWidget(new QLabel(T("sRecordsProcessedBar", "Records processed:"), figures), 4, 0);
    FRecordBar = new QProgressBar(figures);
    FRecordBar->setObjectName("pbRecords");
    FRecordBar->setTextVisible(false);
    grid->addWidget(FRecordBar, 4, 1, 1, 2);
    auto* records = new QLabel("-", figures);
    records->setObjectName("laRecords");
    grid->addWidget(records, 4, 3);
    grid->addWidget(new QLabel(T("sTablesProcessed", "Tables processed:"), figures), 5, 0);
    auto* tables = new QLabel("0 of 0", figures);
    tables->setObjectName("laTables");
    grid->addWidget(tables, 5, 3);
    // Position 1 lies between the progress panel and the details, so the figures stay visible when
    // the details are closed.
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, figures);
    // The status line is the "Task:" line of this window.
    auto* taskCaption = new QLabel(T("sTaskLabel", "Task:"), ProgressPanel());
    static_cast<QGridLayout*>(ProgressPanel()->layout())->addWidget(taskCaption, 0, 0, Qt::AlignLeft);
    Tasks()->setHeaderLabels({T("sTaskColumn", "Task"), T("sTaskNameColumn", "Task Name"), T("sStatusColumn", "Status"),
                              T("sProcessedColumn", "Processed"), T("sUpdatedColumn", "Updated"),
                              T("sInsertedColumn", "Inserted"), T("sFailedColumn", "Failed"),
                              T("sExecutionColumn", "Execution")});
    // Column 4 holds the updated counts and stays hidden until SetShowUpdated(true).
    Tasks()->setColumnHidden(4, true);
    // The task names take what the figures leave; a name still too long keeps its start and
    // its end (the destination table) and shows whole as a tip.
    QHeaderView* header = Tasks()->header();
    header->setStretchLastSection(false);
    // This sets the mode of every column, so it must come before the call that makes column 1
    // stretch; the other way round would undo that.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    Tasks()->setTextElideMode(Qt::ElideMiddle);
    SetDetailsShown(true);
    setMinimumWidth(DefaultWidth);
    resize(DefaultWidth, 561);
}

// The width is never reduced below DefaultWidth, while a window the user has made wider keeps its
// width.
void TfmImportProgress::ResizeForDetails() { resize(std::max(width(), DefaultWidth), DetailsShown() ? 561 : 319); }

void TfmImportProgress::SetShowUpdated(bool show)
{
    // Refresh reads this flag as well and then writes both counts into one label, for example "40
    // / 2".
    FShowUpdated = show;
    Tasks()->setColumnHidden(4, !show);
    if (auto* caption = findChild<QLabel*>("laInsertedCaption"))
        caption->setText(show ? T("sRecordsInsertedUpdated", "Records inserted/updated") : T("sRecordsInserted", "Records inserted"));
}

QString TfmImportProgress::LabelText(const char* name) const
{
    const auto* label = findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

bool TfmImportProgress::CurrentTaskHasFigures() const
{
    const auto* row = Tasks()->topLevelItem(FCurrentTask);
    // The value comes from AddTask. A missing row counts as a task without figures.
    return row && row->data(0, Qt::UserRole).toInt() != 0;
}

void TfmImportProgress::ResetCounters()
{
    FProcessed = FInserted = FUpdated = FFailed = 0;
    // Has to go back to 0 together with FProcessed; otherwise the next speed would be worked out
    // against the count of the previous table.
    FProcessedAtRefresh = 0;
}

QString TfmImportProgress::Elapsed(std::uint32_t start, bool started) const
{
    // The unsigned subtraction stays right when the 32-bit clock passes its end between the two
    // readings. Until the first pcStart there is no start time, so a fixed zero is shown.
    return started ? Clock(ProgressTicks() - start) : QStringLiteral("00:00:00");
}

void TfmImportProgress::Refresh(bool forced)
{
    const std::uint32_t now = ProgressTicks();
    // Record counts may arrive very often, so an unforced refresh is skipped until a full second,
    // 1000 ticks, has passed since the last one.
    if (!forced && std::uint32_t(now - FLastRefresh) <= 999)
        return;
    ++FRefreshCount;
    auto set = [this](const char* name, const QString& text) {
        if (auto* label = findChild<QLabel*>(name))
            label->setText(text);
    };
    // The labels have three forms: the counts of the table being copied, the totals of the run
    // when at least one table is done and the current task has no figures, and dashes otherwise.
    if (FFiguresOn) {
        set("laProcessed", QString::number(FProcessed));
        set("laFailed", QString::number(FFailed));
        set("laInserted", FShowUpdated ? QString("%1 / %2").arg(FInserted).arg(FUpdated) : QString::number(FInserted));
        // The speed is renewed only when records were added and time has passed, which also keeps
        // the divisor from being 0. With 500 more records in 2000 ms it is 500 * 1000 / 2000 = 250
        // per second; otherwise the last speed stays.
        if (FProcessed != FProcessedAtRefresh && now != FLastRefresh) {
            const std::int64_t ticks = std::abs(std::int64_t(now) - std::int64_t(FLastRefresh));
            FSpeed = (FProcessed - FProcessedAtRefresh) * 1000 / ticks;
        }
        set("laSpeed", QString::number(FSpeed));
        set("laRecords", Q(FormatNamedString("sProgressCapt", "%d of %d", FProcessed, FRecordTotal)));
    } else if (FTablesCounted > 0 && !CurrentTaskHasFigures()) {
        // Between and after the tables the run's own figures stand, not a dash.
        set("laProcessed", QString::number(FRunProcessed));
        set("laFailed", QString::number(FRunFailed));
        set("laInserted", FShowUpdated ? QString("%1 / %2").arg(FRunInserted).arg(FRunUpdated)
                                       : QString::number(FRunInserted));
        set("laRecords", "-");
    } else {
        for (const char* name : {"laProcessed", "laFailed", "laInserted", "laSpeed", "laRecords"})
            set(name, "-");
    }
    set("laTime", Elapsed(FRunStart, FRunStarted));
    set("laTables", Q(FormatNamedString("sProgressCapt", "%d of %d", Bar()->value() < 0 ? 0 : Bar()->value(), Bar()->maximum())));
    set("laTotalErrors", QString::number(FErrorCount + FWarningCount));
    // The figures are written to the row of the current task at each refresh, so the row keeps its
    // last values once FCurrentTask has moved on.
    if (auto* row = Tasks()->topLevelItem(FCurrentTask)) {
        const bool figures = row->data(0, Qt::UserRole).toInt() != 0;
        row->setText(3, figures ? QString::number(FProcessed) : QString());
        row->setText(4, figures ? QString::number(FUpdated) : QString());
        row->setText(5, figures ? QString::number(FInserted) : QString());
        row->setText(6, figures ? QString::number(FFailed) : QString());
        row->setText(7, Elapsed(FTableStart, FRunStarted));
    }
    // The maximum is at least 1 because Qt shows a bar with the range 0 to 0 as busy. The value is
    // capped at the total, since QProgressBar ignores a value beyond its range.
    FRecordBar->setMaximum(int(std::max<std::int64_t>(FRecordTotal, 1)));
    FRecordBar->setValue(int(std::min(FProcessed, FRecordTotal)));
    FLastRefresh = now;
    FProcessedAtRefresh = FProcessed;
    // Comes last because it may deliver further progress events that call Refresh again; by now
    // the time and count they compare with are stored. It also lets a click on Stop through during
    // a long run.
    QCoreApplication::processEvents();
}

void TfmImportProgress::DoProgress(int code, std::int64_t value, const std::string* text)
{
    // The base class may advance FCurrentTask on pcTaskDone, so the old index is kept for the
    // comparison below.
    const int taskBefore = FCurrentTask;
    TfmDetailProgress::DoProgress(code, value, text);
    switch (code) {
    case pcStart:
        FFiguresOn = false;
        FRunProcessed = FRunInserted = FRunUpdated = FRunFailed = 0;
        FTablesCounted = 0;
        // The run and its first task start on the same reading; afterwards only FTableStart is
        // moved, at each pcTaskDone.
        FRunStart = FTableStart = ProgressTicks();
        FRunStarted = true;
        FRecordTotal = 0;
        ResetCounters();
        Refresh(true);
        break;
    case pcStep:
    case pcError:
    case pcTaskState:
    case pcRefresh:
    case pcTableFinished:
        // These codes mark a change worth showing at once, so the one-second limit is bypassed.
        // For pcTableFinished this puts the final counts into the row before pcTaskDone clears
        // them.
        Refresh(true);
        break;
    case pcTaskDone:
        // Only a task that announced its records adds to the totals. It must happen before
        // ResetCounters below, which sets the same counters to 0.
        if (FFiguresOn) {
            FRunProcessed += FProcessed;
            FRunInserted += FInserted;
            FRunUpdated += FUpdated;
            FRunFailed += FFailed;
            ++FTablesCounted;
        }
        FFiguresOn = false;
        FTableStart = ProgressTicks();
        ResetCounters();
        // If the last task stays current, a refresh here would replace the figures in its row with
        // the counters just cleared.
        if (FCurrentTask != taskBefore)
            Refresh(true);
        break;
    case pcFinished:
        Refresh(true);
        break;
    case pcRecordsExpected:
        // Starts the figures of a table: the value is the number of records expected, and counting
        // begins again from 0.
        FFiguresOn = true;
        FRecordTotal = value;
        ResetCounters();
        Refresh(true);
        break;
    // The value is the running count of the table, not an increment, so a report that is skipped
    // on screen loses nothing: the next one replaces it.
    case pcProcessed: FProcessed = value; Refresh(false); break;
    case pcInserted: FInserted = value; Refresh(false); break;
    case pcFailedRecords: FFailed = value; Refresh(false); break;
    case pcUpdated: FUpdated = value; Refresh(false); break;
    case pcOperation:
        // A report without text clears the label, and no refresh is needed as the label is written
        // directly.
        if (auto* label = findChild<QLabel*>("laOperation"))
            label->setText(text ? Q(*text) : QString());
        break;
    default:
        break;
    }
}

} // namespace orvex
