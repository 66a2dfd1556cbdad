/*
 * Runs the agent's main window: a task list, pages with details, run history and scheduler log,
 * menus and a tray icon, all working on an engine the window does not own. SetEngine attaches the
 * engine and its callbacks; RefreshTasks then rebuilds the list, and the focused row decides what
 * ShowDetails loads and which actions UpdateActions enables. Task commands pass through Guard,
 * which reports errors and answers a lost service by closing the engine and refreshing the list.
 * Closing goes through CloseQuery, which may hide the window to the tray, ask about running tasks
 * or lead to Finish.
 */
#include "scheduler/agent/SchedulerMainF.h"

#include "framework/BaseAppConsts.h"
#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "framework/ui/AboutF.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiGuard.h"
#include "framework/ui/UiText.h"
#include "platform/shell/ShellExec.h"
#include "products/ProductConsts.h"
#include "scheduler/agent/AgentDates.h"
#include "scheduler/agent/AgentEngine.h"
#include "scheduler/agent/AgentEventPump.h"
#include "scheduler/agent/AgentProducts.h"
#include "scheduler/agent/EditTaskF.h"
#include "scheduler/agent/OptionsF.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSessionManager>
#include <QSplitter>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace orvex {

namespace {

// Item data of rows: the state icon's number, and on history rows the row's id.
constexpr int kStateRole = Qt::UserRole;
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kHistoryColumnCount = 6;
// The column numbers follow the order of the header labels given to tlActivity in CreateLayout;
// moving a label there means changing them here.
constexpr int kLogColumn = 4;
constexpr int kIdColumn = 5;

// Numbers 0 to 3 come from AddTaskNode for tasks: idle, running, disabled, expired. Numbers 4 to 7
// come from ShowActivity for finished runs: failure, success, abort, errors. Another number gives
// an empty icon.
QIcon StateIcon(int state)
{
    QStyle* style = QApplication::style();
    switch (state) {
    case 0: return style->standardIcon(QStyle::SP_FileIcon);
    case 1: return style->standardIcon(QStyle::SP_MediaPlay);
    case 2: return style->standardIcon(QStyle::SP_MediaStop);
    case 3: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case 4: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case 5: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case 6: return style->standardIcon(QStyle::SP_BrowserStop);
    case 7: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    default: return {};
    }
}

// The scheduler log's own icons: 4 information, 3 warning, 1 error.
void SetLogState(QTreeWidgetItem* row, int state)
{
    QStyle* style = QApplication::style();
    row->setData(0, kStateRole, state);
    row->setIcon(0, state == 4   ? style->standardIcon(QStyle::SP_MessageBoxInformation)
                    : state == 3 ? style->standardIcon(QStyle::SP_MessageBoxWarning)
                    : state == 1 ? style->standardIcon(QStyle::SP_MessageBoxCritical)
                                 : QIcon());
}

// Keeps number and icon together, since FocusedTaskRunning reads the number back to decide which
// actions are enabled. A negative state clears the icon.
void SetState(QTreeWidgetItem* row, int state)
{
    row->setData(0, kStateRole, state);
    row->setIcon(0, state < 0 ? QIcon() : StateIcon(state));
}

// The agent's own title, for the caption and the exit question. RunAtLogonName takes its title
// from TSchedulerAppConsts instead, so the two need not be equal.
std::string ProductTitle() { return TSchedulerAgentAppConsts().ProductTitle(); }

// At most five lines of a text, for a cell.
QString FiveLines(const std::string& text)
{
    QStringList lines = Q(text).split('\n');
    // Cuts from the end: a message of eight lines loses its last three, with no mark that it was
    // shortened.
    while (lines.size() > 5)
        lines.removeLast();
    return lines.join('\n');
}

// No row gives -1, a number no task state uses, so an empty list does not count as running.
int CurrentTaskState(const QTreeWidgetItem* row) { return row ? row->data(0, kStateRole).toInt() : -1; }

} // namespace

// The checks go from narrow to wide and the first match wins. A start later than now counts as
// Today. LastWeek means the same ISO week as today and LastMonth the same calendar month, so on 2
// March 2025 a run of 20 February is already Older.
TActivityCategory ActivityCategory(TDateTime start, TDateTime now)
{
    const QDate s = DateOf(start);
    const QDate today = DateOf(now);
    if (start > now || s == today)
        return TActivityCategory::Today;
    if (s.addDays(1) == today)
        return TActivityCategory::Yesterday;
    // The week-numbering year goes with the ISO week, so the last days of December and the
    // first of January share their week.
    int sYear = 0, nowYear = 0;
    const int sWeek = s.weekNumber(&sYear);
    const int nowWeek = today.weekNumber(&nowYear);
    // A run on Monday 30 December 2024, seen on Thursday 2 January 2025, gives week 1 of 2025 on
    // both sides, so it lands here although the calendar years differ.
    if (sYear == nowYear && sWeek == nowWeek)
        return TActivityCategory::LastWeek;
    if (s.year() == today.year() && s.month() == today.month())
        return TActivityCategory::LastMonth;
    return TActivityCategory::Older;
}

std::string DefaultDateTimeText(TDateTime value)
{
    // The time is the fraction of a day: 45000.0 has none and prints as a date alone, while
    // 45000.5 prints with noon. A time of exactly midnight therefore shows without a time.
    if (value == std::floor(value))
        return DateToStr(value);
    return DateTimeToStr(value);
}

// Returns the name of a file that already exists, empty and closed. The caller fills it, and
// nothing here deletes it.
std::string UniqueTempFileName(const std::string& prefix, const std::string& extension)
{
    std::string pattern = JoinPath(QDir::tempPath().toStdString(), prefix + "XXXXXX" + extension);
    // mkstemps fills in the six X characters in place and creates the file in the same step. It
    // needs a writable buffer and the length of the extension behind the X characters, which is 4
    // for ".txt".
    const int fd = mkstemps(pattern.data(), static_cast<int>(extension.size()));
    if (fd >= 0) {
        close(fd);
        return pattern;
    }
    // No usable temporary folder: a time-stamped name in the current folder, made here so that
    // nobody else's file is taken over.
    const TTimestamp t = TTimestamp::FromDateTime(NowDateTime());
    // With the prefix tasklog and the extension .txt, 5 March 2025 at 07:08:09 and 123456789
    // nanoseconds gives tasklog20250305070809123.txt.
    const std::string name = JoinPath(std::filesystem::current_path().string(),
                                      prefix + fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}{:03}", t.year, t.month, t.day,
                                                           t.hour, t.minute, t.second, t.nanosecond / 1000000) +
                                          extension);
    // O_EXCL makes the call fail when the name exists, so two calls within one millisecond end in
    // an exception rather than in a shared file.
    const int made = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made < 0)
        throw Exception(fmt::format("Cannot create a temporary file {}: {}", name, std::strerror(errno)));
    close(made);
    return name;
}

// Runs one user command and handles what it throws, to keep its exceptions out of Qt's event loop.
// A lost service is caught first, because it needs the engine closed and not just a message. The
// actions are brought up to date afterwards, on success and failure alike.
template <class F>
void TfmSchedulerMain::Guard(F&& body)
{
    try {
        body();
    } catch (const ECOMSchedulerUnavailable&) {
        ServiceUnavailable();
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowUnknownException();
    }
    UpdateActions();
}

TfmSchedulerMain::TfmSchedulerMain(QWidget* parent) : TfmBase(parent)
{
    setObjectName("fmSchedulerMain");
    // The clock and the file opener are members that can be replaced; these are the defaults. They
    // are set before the list is first filled, because task rows ask Now whether a task has
    // expired.
    Now = [] { return NowDateTime(); };
    OpenFile = [](const std::string& file) { return OpenWithDesktop(file); };
    SetHelpContext(this, 1000);
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // The actions come first: the menus, toolbar and tray menu that CreateLayout builds refer to
    // them.
    CreateActions();
    CreateLayout();
    FHasTray = QSystemTrayIcon::isSystemTrayAvailable();
    if (FHasTray)
        tiTray->show();
    // Qt emits this when the session manager asks applications to save their state before the
    // session ends.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { QueryEndSession(); });
    UpdateCaption();
    RefreshTasks();
}

// The callbacks capture this window, so an engine that outlives it must not keep them. The engine
// itself must still exist at this point.
TfmSchedulerMain::~TfmSchedulerMain()
{
    if (FEngine) {
        FEngine->OnTaskStatusChanged = nullptr;
        FEngine->OnSchedulerMessage = nullptr;
    }
}

void TfmSchedulerMain::CreateActions()
{
    // Takes the object name, the key of the named string and the caption to go with it. The window
    // is the parent and so deletes the action.
    auto make = [this](const char* name, const char* key, const char* caption) {
        auto* action = new QAction(Q(GetNamedString(key, caption)), this);
        action->setObjectName(name);
        AddFormAction(action);
        return action;
    };
    aShow = make("aShow", "sShowScheduler", "Show");
    aConnectToService = make("aConnectToService", "sConnectToService", "Connect to Task Scheduler Service");
    aPause = make("aPause", "sPauseScheduler", "Pause Task Scheduler");
    aPause->setCheckable(true);
    aExit = make("aExit", "sExit", "Exit");
    aAddTask = make("aAddTask", "sAddTask", "Add Task...");
    aAddTask->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
    aEditTask = make("aEditTask", "sEditTaskAction", "Edit Task...");
    aEditTask->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    aDeleteTask = make("aDeleteTask", "sDeleteTask", "Delete Task");
    aDeleteTask->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    aRunTask = make("aRunTask", "sRunTask", "Run Task");
    aAbortTask = make("aAbortTask", "sAbortTask", "Stop Task");
    aClearTaskLog = make("aClearTaskLog", "sClearTaskLog", "Clear Task Log");
    aViewActivityLog = make("aViewActivityLog", "sViewActivityLog", "View Activity Log");
    aPreferences = make("aPreferences", "sPreferences", "Preferences");
    aRunAtStartup = make("aRunAtStartup", "sRunAtStartup", "Run Task Scheduler automatically when user logon");
    aRunAtStartup->setCheckable(true);
    aHelp = make("aHelp", "sHelp", "Help");
    aHomePage = make("aHomePage", "sHomePage", "Task Scheduler Home Page");
    aAbout = make("aAbout", "sAboutScheduler", "About Task Scheduler...");
    aClearSchedulerLog = make("aClearSchedulerLog", "sClearSchedulerLog", "Clear Scheduler Log");

    QStyle* st = style();
    aConnectToService->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    aAddTask->setIcon(st->standardIcon(QStyle::SP_FileDialogNewFolder));
    aEditTask->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
    aDeleteTask->setIcon(st->standardIcon(QStyle::SP_TrashIcon));
    aRunTask->setIcon(st->standardIcon(QStyle::SP_MediaPlay));
    aAbortTask->setIcon(st->standardIcon(QStyle::SP_MediaStop));
    aPreferences->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));
    aHelp->setIcon(st->standardIcon(QStyle::SP_DialogHelpButton));
    aAbout->setIcon(st->standardIcon(QStyle::SP_MessageBoxInformation));
    aExit->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));

    // Menu and tray share this one action as a toggle; FileMenuPopup sets the caption that fits
    // before a menu opens.
    connect(aShow, &QAction::triggered, this, [this] {
        if (isVisible())
            HideWindow();
        else
            ShowWindow();
    });
    connect(aConnectToService, &QAction::triggered, this, [this] { ConnectToService(); });
    connect(aPause, &QAction::triggered, this, [this] { Guard([this] { TogglePause(); }); });
    connect(aExit, &QAction::triggered, this, [this] {
        // Tells CloseQuery that the user wants to quit. Without the flag, a window with a tray
        // icon would just hide.
        FExitRequested = true;
        if (CloseQuery())
            Finish();
    });
    connect(aAddTask, &QAction::triggered, this, [this] { Guard([this] { AddTaskFor(-1, {}); }); });
    connect(aEditTask, &QAction::triggered, this, [this] { Guard([this] { EditTask(); }); });
    connect(aDeleteTask, &QAction::triggered, this, [this] { Guard([this] { DeleteTask(); }); });
    connect(aRunTask, &QAction::triggered, this, [this] {
        Guard([this] {
            // FEngine is used unchecked here, which relies on UpdateActions enabling the action
            // only for a connected engine and a focused task.
            FEngine->RunTask(FocusedTaskName());
        });
    });
    connect(aAbortTask, &QAction::triggered, this, [this] {
        Guard([this] {
            FEngine->AbortTask(FocusedTaskName());
        });
    });
    connect(aClearTaskLog, &QAction::triggered, this, [this] { Guard([this] { ClearTaskLog(); }); });
    connect(aViewActivityLog, &QAction::triggered, this, [this] { Guard([this] { ViewActivityLog(); }); });
    connect(aPreferences, &QAction::triggered, this, [this] {
        Guard([this] {
            // Needs an engine but not an open one, so preferences can be edited while the service
            // is unavailable. OptionsDialog changes the engine's options in place.
            if (FEngine)
                OptionsDialog(FEngine->Options, this);
        });
    });
    connect(aRunAtStartup, &QAction::triggered, this, [this](bool checked) {
        try {
            SetRunAtLogon(RunAtLogonName(), AgentProgramPath(), checked);
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
        // Qt has already flipped the check mark when this handler runs. Reading the entry back
        // makes the mark show what is really stored, also after a failed write. setChecked does
        // not emit triggered, so the handler does not call itself.
        aRunAtStartup->setChecked(IsRunAtLogon(RunAtLogonName(), AgentProgramPath()));
    });
    connect(aHelp, &QAction::triggered, this, [] { ShowHelpContext(1000); });
    connect(aHomePage, &QAction::triggered, this,
            [] { OpenWithDesktop(TSchedulerAgentAppConsts().ProductHomeURL()); });
    connect(aAbout, &QAction::triggered, this, [] { ShowAboutBox(); });
    connect(aClearSchedulerLog, &QAction::triggered, this, [this] {
        tlSchedulerLog->clear();
        UpdateActions();
    });
}

void TfmSchedulerMain::CreateLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    mbMain = new QMenuBar(this);
    miFile = mbMain->addMenu(Q(GetNamedString("sFileMenu", "&File")));
    miFile->addAction(aShow);
    miFile->addAction(aConnectToService);
    miFile->addAction(aPause);
    miFile->addSeparator();
    miFile->addAction(aExit);
    miTasks = mbMain->addMenu(Q(GetNamedString("sTasksMenu", "&Tasks")));
    miTasks->addAction(aAddTask);
    miTasks->addAction(aEditTask);
    miTasks->addAction(aDeleteTask);
    miTasks->addSeparator();
    miTasks->addAction(aRunTask);
    miTasks->addAction(aAbortTask);
    miTasks->addSeparator();
    miTasks->addAction(aClearTaskLog);
    miTasks->addAction(aViewActivityLog);
    miOptions = mbMain->addMenu(Q(GetNamedString("sOptionsMenu", "&Options")));
    miOptions->addAction(aPreferences);
    miOptions->addAction(aRunAtStartup);
    miHelp = mbMain->addMenu(Q(GetNamedString("sHelpMenu", "&Help")));
    miHelp->addAction(aHomePage);
    miHelp->addAction(aHelp);
    miHelp->addSeparator();
    miHelp->addAction(aAbout);
    // These two menus are refreshed as they open, since the window's visibility and the autostart
    // entry can change in other places.
    connect(miFile, &QMenu::aboutToShow, this, [this] { FileMenuPopup(); });
    connect(miOptions, &QMenu::aboutToShow, this, [this] { OptionsMenuPopup(); });
    layout->setMenuBar(mbMain);

    tbMain = new QToolBar(this);
    tbMain->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbMain->addAction(aConnectToService);
    tbMain->addSeparator();
    tbMain->addAction(aAddTask);
    tbMain->addAction(aEditTask);
    tbMain->addAction(aDeleteTask);
    tbMain->addSeparator();
    tbMain->addAction(aPreferences);
    tbMain->addAction(aHelp);
    tbMain->addAction(aAbout);
    tbMain->addSeparator();
    tbMain->addAction(aExit);
    layout->addWidget(tbMain);

    spMain = new QSplitter(Qt::Vertical, this);
    layout->addWidget(spMain, 1);

    tlTasks = new QTreeWidget(spMain);
    tlTasks->setObjectName("tlTasks");
    tlTasks->setRootIsDecorated(false);
    tlTasks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlTasks->setHeaderLabels({Q(GetNamedString("sTaskColumn", "Task")), Q(GetNamedString("sProjectColumn", "Project")),
                              Q(GetNamedString("sNextRunColumn", "Next Run Time")),
                              Q(GetNamedString("sLastRunColumn", "Last Run Time")),
                              Q(GetNamedString("sLastResultColumn", "Last Result"))});
    tlTasks->header()->setSectionResizeMode(QHeaderView::Stretch);
    tlTasks->setContextMenuPolicy(Qt::CustomContextMenu);
    pmTasks = new QMenu(this);
    for (QAction* a : {aAddTask, aEditTask, aDeleteTask})
        pmTasks->addAction(a);
    pmTasks->addSeparator();
    pmTasks->addAction(aRunTask);
    pmTasks->addAction(aAbortTask);
    connect(tlTasks, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmTasks->popup(tlTasks->viewport()->mapToGlobal(p)); });
    connect(tlTasks, &QTreeWidget::currentItemChanged, this, [this] {
        // Skips the signals that clearing and filling the list sends. RefreshTasks calls
        // ShowDetails once itself when the rows are complete.
        if (!FUpdating)
            Guard([this] { ShowDetails(); });
    });
    connect(tlTasks, &QTreeWidget::itemDoubleClicked, this, [this] { Guard([this] { EditTask(); }); });

    // A child of the list outside any layout, so it floats above the rows. PlaceUnavailablePanel
    // centres it, and the event filter installed below repeats that whenever the list is resized.
    paServiceUnavailable = new QLabel(
        Q(GetNamedString("sServiceUnavailablePanel", "Velmora Schediler Service is unavailable!")), tlTasks);
    paServiceUnavailable->setObjectName("paServiceUnavailable");
    paServiceUnavailable->setAlignment(Qt::AlignCenter);
    paServiceUnavailable->setFrameShape(QFrame::StyledPanel);
    paServiceUnavailable->setAutoFillBackground(true);
    paServiceUnavailable->setMargin(12);
    tlTasks->installEventFilter(this);

    pcTaskDetails = new QTabWidget(spMain);
    pcTaskDetails->setObjectName("pcTaskDetails");
    tsDetails = new QWidget;
    reDetails = new QTextEdit(tsDetails);
    reDetails->setObjectName("reDetails");
    reDetails->setReadOnly(true);
    auto* l1 = new QVBoxLayout(tsDetails);
    l1->setContentsMargins(0, 0, 0, 0);
    l1->addWidget(reDetails);
    pcTaskDetails->addTab(tsDetails, Q(GetNamedString("sTaskDetailsPage", "Task Details")));

    tsActivity = new QWidget;
    tlActivity = new QTreeWidget(tsActivity);
    tlActivity->setObjectName("tlActivity");
    tlActivity->setColumnCount(kHistoryColumnCount);
    tlActivity->setHeaderLabels({Q(GetNamedString("sStartDateColumn", "Start Date")),
                                 Q(GetNamedString("sFinishDateColumn", "Finish Date")),
                                 Q(GetNamedString("sResultColumn", "Result")),
                                 Q(GetNamedString("sInformationColumn", "Information")),
                                 Q(GetNamedString("sLogColumn", "Log")), "ID"});
    // The id is for the code and not for the user; ViewActivityLog takes it from the row's kIdRole
    // data, not from this text.
    tlActivity->setColumnHidden(kIdColumn, true);
    tlActivity->setContextMenuPolicy(Qt::CustomContextMenu);
    pmActivity = new QMenu(this);
    pmActivity->addAction(aClearTaskLog);
    pmActivity->addAction(aViewActivityLog);
    connect(tlActivity, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmActivity->popup(tlActivity->viewport()->mapToGlobal(p)); });
    connect(tlActivity, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
    connect(tlActivity, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        // Category rows have no parent and no log, so a double click on them keeps its normal
        // effect of opening or closing the group.
        if (column == kLogColumn && item && item->parent())
            Guard([this] { ViewActivityLog(); });
    });
    auto* l2 = new QVBoxLayout(tsActivity);
    l2->setContentsMargins(0, 0, 0, 0);
    l2->addWidget(tlActivity);
    pcTaskDetails->addTab(tsActivity, Q(GetNamedString("sTaskActivityPage", "Task Activity")));

    tsSchedulerLog = new QWidget;
    tlSchedulerLog = new QTreeWidget(tsSchedulerLog);
    tlSchedulerLog->setObjectName("tlSchedulerLog");
    tlSchedulerLog->setRootIsDecorated(false);
    tlSchedulerLog->setHeaderLabels({Q(GetNamedString("sTypeColumn", "Type")), Q(GetNamedString("sDateColumn", "Date")),
                                     Q(GetNamedString("sMessageColumn", "Message"))});
    tlSchedulerLog->setContextMenuPolicy(Qt::CustomContextMenu);
    pmSchedulerLog = new QMenu(this);
    pmSchedulerLog->addAction(aClearSchedulerLog);
    connect(tlSchedulerLog, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmSchedulerLog->popup(tlSchedulerLog->viewport()->mapToGlobal(p)); });
    auto* l3 = new QVBoxLayout(tsSchedulerLog);
    l3->setContentsMargins(0, 0, 0, 0);
    l3->addWidget(tlSchedulerLog);
    pcTaskDetails->addTab(tsSchedulerLog, Q(GetNamedString("sSchedulerLogPage", "Scheduler Log")));
    // Connected after the pages are added, because adding the first page already emits
    // currentChanged.
    connect(pcTaskDetails, &QTabWidget::currentChanged, this, [this] { Guard([this] { ShowDetails(); }); });
    spMain->setStretchFactor(0, 3);
    spMain->setStretchFactor(1, 2);

    tiTray = new QSystemTrayIcon(this);
    // A window without an icon of its own gets a stock one, as a tray icon needs a picture to be
    // seen.
    tiTray->setIcon(windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : windowIcon());
    pmTray = new QMenu(this);
    pmTray->addAction(aShow);
    pmTray->addSeparator();
    pmTray->addAction(aPause);
    pmTray->addAction(aRunAtStartup);
    pmTray->addSeparator();
    pmTray->addAction(aAbout);
    pmTray->addAction(aHelp);
    pmTray->addSeparator();
    pmTray->addAction(aExit);
    tiTray->setContextMenu(pmTray);
    connect(pmTray, &QMenu::aboutToShow, this, [this] { TrayMenuPopup(); });
    connect(tiTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Triggers the toggle, so a double click on the tray icon shows a hidden window and hides
        // a visible one.
        if (reason == QSystemTrayIcon::DoubleClick)
            aShow->trigger();
    });
    resize(880, 580);
}

// FHasTray decides whether closing or minimizing hides the window. Flag and icon change together,
// because a hidden window without an icon would leave the user no way to bring it back.
void TfmSchedulerMain::SetTrayAvailable(bool available)
{
    FHasTray = available;
    tiTray->setVisible(available);
}

bool TfmSchedulerMain::eventFilter(QObject* watched, QEvent* event)
{
    // The list already has its new size when this event arrives, so the panel can be centred from
    // it. The event is then passed on, not swallowed.
    if (watched == tlTasks && event->type() == QEvent::Resize)
        PlaceUnavailablePanel();
    return TfmBase::eventFilter(watched, event);
}

void TfmSchedulerMain::PlaceUnavailablePanel()
{
    paServiceUnavailable->adjustSize();
    const QSize size = paServiceUnavailable->size();
    // A panel of 240 by 60 in a list of 600 by 200 goes to (180, 70).
    paServiceUnavailable->move((tlTasks->width() - size.width()) / 2, (tlTasks->height() - size.height()) / 2);
}

// Attaches an engine, or detaches with null; the window never deletes it. The pump belongs to one
// engine, so the old one goes before a new one is made.
void TfmSchedulerMain::SetEngine(TAgentEngine* engine)
{
    FEngine = engine;
    delete FPump;
    FPump = nullptr;
    if (FEngine) {
        FEngine->OnTaskStatusChanged = [this](const std::string& name, const TTaskActivity& activity) {
            TaskStatusChanged(name, activity);
        };
        FEngine->OnSchedulerMessage = [this](const std::string& msg, TMsgType type, TMsgSignificance significance) {
            SchedulerMessage(msg, type, significance);
        };
        FPump = new TAgentEventPump(*FEngine, this);
        // Not from inside the pump's own notification: closing the engine replaces its notifier.
        FPump->OnConnectionLost = [this](const std::string&) {
            // The queued call runs from the event loop after the notification has returned.
            // Another path may have closed the engine by then, so Connected is asked again to
            // avoid a second message. With the window as context, Qt drops the call if the window
            // is gone.
            QMetaObject::invokeMethod(
                this, [this] { if (Connected()) ServiceUnavailable(); }, Qt::QueuedConnection);
        };
    }
    // Guarded, so that a service lost while the state and the tasks are being read is reported in
    // the same way as during a command.
    Guard([this] {
        UpdateCaption();
        if (Connected())
            aPause->setChecked(FEngine->Paused());
        RefreshTasks();
    });
}

// The test to make before asking the engine for data: an engine can be attached and still be
// closed.
bool TfmSchedulerMain::Connected() const { return FEngine && FEngine->Opened(); }

void TfmSchedulerMain::UpdateCaption()
{
    std::string text = ProductTitle();
    // Paused wins over service mode, so the title carries at most one suffix. The paused state is
    // asked only of an open engine.
    if (Connected() && FEngine->Paused())
        text += GetNamedString("sPausedCaption", " (paused)");
    else if (FEngine && FEngine->ConnectToRunningInstance)
        text += GetNamedString("sServiceModeCaption", " (service mode)");
    setWindowTitle(Q(text));
    qApp->setApplicationDisplayName(Q(text));
    tiTray->setToolTip(Q(text));
}

// The text of column 0 is the key handed to the engine, so a task row must show the name
// unchanged. Without a focused row the result is empty.
std::string TfmSchedulerMain::FocusedTaskName() const
{
    const QTreeWidgetItem* row = tlTasks->currentItem();
    return row ? S(row->text(0)) : std::string();
}

// Compares exactly, letter case included, and returns the first match or null. The pointer is good
// until the list is next cleared.
QTreeWidgetItem* TfmSchedulerMain::FindTaskRow(const std::string& name) const
{
    for (int i = 0; i < tlTasks->topLevelItemCount(); ++i)
        if (S(tlTasks->topLevelItem(i)->text(0)) == name)
            return tlTasks->topLevelItem(i);
    return nullptr;
}

bool TfmSchedulerMain::FocusedTaskRunning() const { return CurrentTaskState(tlTasks->currentItem()) == 1; }

void TfmSchedulerMain::RefreshTasks()
{
    paServiceUnavailable->setVisible(!Connected());
    PlaceUnavailablePanel();
    // Taken before clear deletes the rows, so that focus can return to the same task by name.
    const std::string focused = FocusedTaskName();
    FUpdating = true;
    try {
        tlTasks->clear();
        if (Connected()) {
            TInterprocTaskList& tasks = FEngine->GetTasks();
            for (int i = 0; i < tasks.Count(); ++i)
                AddTaskNode(tasks.Items(i));
        }
    } catch (...) {
        // Reset before the exception goes on; a flag left set would stop later focus changes from
        // loading their details.
        FUpdating = false;
        throw;
    }
    // A deleted or renamed task is no longer found, so focus moves to the first row. An empty list
    // leaves no current row, and ShowDetails then blanks the pages.
    QTreeWidgetItem* row = FindTaskRow(focused);
    if (!row && tlTasks->topLevelItemCount() > 0)
        row = tlTasks->topLevelItem(0);
    if (row) {
        tlTasks->setCurrentItem(row);
        row->setSelected(true);
    }
    FUpdating = false;
    ShowDetails();
    UpdateActions();
}

QTreeWidgetItem* TfmSchedulerMain::AddTaskNode(const TInterprocTask& task)
{
    auto* row = new QTreeWidgetItem(tlTasks);
    row->setText(0, Q(task.Schedule.Name));
    // Shows the last part of the path: /work/site.prj becomes site.prj.
    row->setText(1, Q(std::filesystem::path(task.Action.ProjectFile).filename().string()));
    std::unique_ptr<TTaskActivity> activity = FEngine->GetTaskActivity(task.Schedule.Name);
    if (activity)
        FillRunColumns(row, *activity);
    // FillRunColumns has just set running or idle from the activity alone, and this choice
    // replaces it. Expired beats disabled, and disabled beats running, so a disabled task that has
    // also expired shows 3.
    int state = 0;
    if (IsExpired(task.Schedule, Now()))
        state = 3;
    else if (task.Schedule.Disabled)
        state = 2;
    else if (activity && activity->Started)
        state = 1;
    SetState(row, state);
    return row;
}

void TfmSchedulerMain::FillRunColumns(QTreeWidgetItem* row, const TTaskActivity& activity)
{
    const std::string none = GetNamedString("sNotAvailable", "N\\A");
    // TaskEmptyDate stands for no date, so a task that has not run yet shows this text and not a
    // meaningless day.
    row->setText(2, Q(activity.NextRunDate == TaskEmptyDate ? none : DefaultDateTimeText(activity.NextRunDate)));
    row->setText(3, Q(activity.LastRun == TaskEmptyDate ? none : DefaultDateTimeText(activity.LastRun)));
    row->setText(4, Q(TaskResultName(activity.LastRunResult)));
    SetState(row, activity.Started ? 1 : 0);
}

// Called by the engine. One row is updated in place rather than the list rebuilt, which keeps
// focus and scroll position. A name without a row is ignored. The details are reloaded for the
// focused task, whichever task changed.
void TfmSchedulerMain::TaskStatusChanged(const std::string& name, const TTaskActivity& activity)
{
    QTreeWidgetItem* row = FindTaskRow(name);
    if (!row)
        return;
    FillRunColumns(row, activity);
    Guard([this] { ShowDetails(); });
}

// Clears both views first, so that each early return leaves blank pages and not the data of the
// task shown before. Needs the service, so callers run it under Guard or pass its exceptions on.
void TfmSchedulerMain::ShowDetails()
{
    reDetails->clear();
    tlActivity->clear();
    if (!Connected() || !tlTasks->currentItem())
        return;
    const std::string name = FocusedTaskName();
    // Any page but the details page loads the history, the scheduler log page included. The
    // details text stays empty meanwhile and is built again when its page is opened.
    if (pcTaskDetails->currentWidget() != tsDetails) {
        ShowActivity(name);
        return;
    }
    // The rows can be older than the engine's tasks, so the name may no longer be found; the page
    // then stays empty.
    const TInterprocTask* task = FEngine->Tasks().FindByName(name);
    if (!task)
        return;
    const TSchedulerTask& s = task->Schedule;
    QStringList lines;
    auto add = [&lines](const std::string& line) { lines << Q(line); };
    add(FormatNamedString("sTaskNameDetail", "Task name: %s", s.Name));
    add(FormatNamedString("sApplicationDetail", "Application: %s", TAppEnumerator::GetProductTitle(task->Action.ToolID)));
    add(FormatNamedString("sProjectFileDetail", "Project file: %s", task->Action.ProjectFile));
    if (!task->Action.LogFile.empty())
        add(FormatNamedString("sLogFileDetail", "Log file: %s", task->Action.LogFile));
    add(FormatNamedString("sStartDateDetail", "Start date: %s",
                          IsExpired(s, Now()) ? GetNamedString("sNotAvailable", "N\\A") : DefaultDateTimeText(s.StartDate)));
    if (s.TaskType == ttRunOnce) {
        add(FormatNamedString("sRunOnceDetails", "Run once at %s", DefaultDateTimeText(s.RunOnceDate)));
    } else {
        // Interval and period come first, then one suffix at most. An hourly task with
        // StartAtMinute 15 gets " on 15 minute", while with 0 it gets no suffix. Daily, weekly and
        // monthly tasks get the time of day.
        std::string repeat = FormatText("%d %s(s)", s.RepeatInterval, RepeatPeriodName(s.RepeatPeriod));
        if (s.RepeatPeriod == rpHour && s.StartAtMinute != 0)
            repeat += FormatNamedString("sExecuteOnMinute", " on %d minute", s.StartAtMinute);
        else if (s.RepeatPeriod == rpMinute && s.StartAtSecond != 0)
            repeat += FormatNamedString("sExecuteOnSecond", " on %d second", s.StartAtSecond);
        else if (s.RepeatPeriod == rpDay || s.RepeatPeriod == rpWeek || s.RepeatPeriod == rpMonth)
            repeat += FormatNamedString("sExecuteAtDetail", " at %s", TimeToStr(s.ExecuteTime));
        add(FormatNamedString("sRepeatEachDetail", "Repeat each: %s", repeat));
        if (s.FinishByDate)
            add(FormatNamedString("sUntilDetail", "Until: %s", DefaultDateTimeText(s.FinishDate)));
    }
    reDetails->setPlainText(lines.join('\n'));
}

void TfmSchedulerMain::ShowActivity(const std::string& taskName)
{
    static const std::pair<const char*, const char*> captions[] = {{"sTodayCategory", "Today"},
                                                                   {"sYesterdayCategory", "Yesterday"},
                                                                   {"sLastWeekCategory", "Last Week"},
                                                                   {"sLastMonthCategory", "Last Month"},
                                                                   {"sOlderCategory", "Older"}};
    tlActivity->setUpdatesEnabled(false);
    QTreeWidgetItem* categories[5];
    QFont bold = tlActivity->font();
    bold.setBold(true);
    for (int i = 0; i < 5; ++i) {
        categories[i] = new QTreeWidgetItem(tlActivity);
        categories[i]->setText(0, Q(GetNamedString(captions[i].first, captions[i].second)));
        categories[i]->setFont(0, bold);
        // Takes effect only for an item that is already in a tree, which the constructor with
        // tlActivity as parent sees to.
        categories[i]->setFirstColumnSpanned(true);
    }
    TInterprocTaskHistoryList history;
    try {
        FEngine->GetTaskHistory(taskName, history);
    } catch (...) {
        // Painting must be switched on again before the exception leaves, or the view would stay
        // frozen after the error message.
        tlActivity->setUpdatesEnabled(true);
        throw;
    }
    // One moment serves the whole list, so a load that runs across midnight does not sort its rows
    // by two different days.
    const TDateTime now = Now();
    for (int i = 0; i < history.Count(); ++i) {
        const TTaskHistory& h = history.Items(i).History;
        // The enum value is used as the index, so TActivityCategory must keep the order of
        // captions, from Today as 0 to Older as 4.
        auto* row = new QTreeWidgetItem(categories[static_cast<int>(ActivityCategory(h.StartTime, now))]);
        row->setText(0, Q(DefaultDateTimeText(h.StartTime)));
        row->setText(1, Q(DefaultDateTimeText(h.FinishTime)));
        row->setText(2, Q(TaskResultName(h.ExecResult)));
        row->setText(3, FiveLines(h.ResultMsg));
        row->setText(kLogColumn, Q(GetNamedString("sLogCell", "(log)")));
        row->setText(kIdColumn, QString::number(h.ID));
        row->setData(0, kIdRole, h.ID);
        // Picks the icon number for StateIcon. A result outside these four gets -1, which SetState
        // shows without an icon.
        const int state = h.ExecResult == trSuccess   ? 5
                          : h.ExecResult == trFailure ? 4
                          : h.ExecResult == trAbort   ? 6
                          : h.ExecResult == trErrors  ? 7
                                                      : -1;
        SetState(row, state);
    }
    tlActivity->setUpdatesEnabled(true);
    categories[0]->setExpanded(true);
    for (int c = 0; c < kLogColumn; ++c)
        tlActivity->resizeColumnToContents(c);
    // A long message must not push the log cell out of sight.
    tlActivity->setColumnWidth(3, std::min(tlActivity->columnWidth(3), 360));
    // Deleting an item also takes it out of the tree. The loop stops at 1, so Today stays even for
    // a task without history, and the lines below have a row to select.
    for (int i = 4; i >= 1; --i)
        if (categories[i]->childCount() == 0)
            delete categories[i];
    tlActivity->setCurrentItem(categories[0]);
    categories[0]->setSelected(true);
}

// Called by the engine. The newest message goes on top, stamped with the time of its arrival, as
// the call brings no time of its own.
void TfmSchedulerMain::SchedulerMessage(const std::string& msg, TMsgType type, TMsgSignificance)
{
    auto* row = new QTreeWidgetItem;
    row->setText(1, Q(DateTimeToStr(Now())));
    row->setText(2, FiveLines(msg));
    switch (type) {
    case mtInfo:
        row->setText(0, Q(GetNamedString("sInfo", "Information")));
        SetLogState(row, 4);
        break;
    case mtWarning:
        row->setText(0, Q(GetNamedString("sWarning", "Warning")));
        SetLogState(row, 3);
        break;
    case mtError:
        row->setText(0, Q(GetNamedString("sError", "Error")));
        SetLogState(row, 1);
        break;
    default: SetLogState(row, -1); break;
    }
    tlSchedulerLog->insertTopLevelItem(0, row);
    tlSchedulerLog->resizeColumnToContents(0);
    tlSchedulerLog->resizeColumnToContents(1);
    // Without an engine, or with a limit of 0, nothing is trimmed. With a limit of 100 the 101st
    // row, which is the oldest, is taken from the bottom. takeTopLevelItem hands over ownership,
    // hence the delete.
    const int max = FEngine ? FEngine->Options.MaxLogItems : 0;
    if (max > 0)
        while (tlSchedulerLog->topLevelItemCount() > max)
            delete tlSchedulerLog->takeTopLevelItem(tlSchedulerLog->topLevelItemCount() - 1);
    UpdateActions();
}

// Needs an engine, as the search for a free name asks it at once. The product and project file
// passed in are the editor's starting values.
void TfmSchedulerMain::AddTaskFor(int productId, const std::string& projectFile)
{
    std::string name = GetNamedString("sNewTaskName", "New task");
    const std::string base = name;
    // Tries New task, then New task1, New task2 and so on until a name is free. The number is put
    // on the base, as otherwise New task1 would be followed by New task12.
    for (int i = 1; FEngine->Tasks().FindByName(name); ++i)
        name = base + std::to_string(i);
    TSchedulerTask schedule;
    schedule.Name = name;
    TTaskAction action;
    action.ToolID = productId;
    action.ProjectFile = projectFile;
    TInterprocTask task(schedule, action);
    // The engine gets the task after the user confirms; on cancel the carrier is dropped and
    // nothing needs undoing.
    if (EditTaskDialog(task, true, this)) {
        FEngine->AddTask(task);
        RefreshTasks();
    }
}

void TfmSchedulerMain::EditTask()
{
    // A double click in the list comes here without going through aEditTask, so the action's
    // enabled state does not cover this case.
    if (!Connected())
        return;
    const TInterprocTask* found = FEngine->Tasks().FindByName(FocusedTaskName());
    if (!found)
        return;
    // Edits a copy, so cancelling leaves the engine's task as it was. The found pointer is also
    // not used once the dialog is open, when events can still reach the engine.
    TInterprocTask copy(found->Schedule, found->Action);
    if (EditTaskDialog(copy, false, this)) {
        FEngine->UpdateTask(copy);
        RefreshTasks();
    }
}

void TfmSchedulerMain::DeleteTask()
{
    if (!tlTasks->currentItem())
        return;
    // Held as a copy while the question is open, so the task that is deleted is the one the user
    // was asked about, even if focus changes meanwhile.
    const std::string name = FocusedTaskName();
    if (ConfirmYesNo(FormatNamedString("sDeleteTaskQuestion", "Delete task '%s'?", name))) {
        FEngine->DeleteTask(name);
        RefreshTasks();
    }
}

void TfmSchedulerMain::ClearTaskLog()
{
    const std::string name = FocusedTaskName();
    if (ConfirmYesNo(FormatNamedString("sClearLogConfirm", "Clear log of '%s' task?", name))) {
        FEngine->ClearTaskHistory(name);
        ShowDetails();
    }
}

void TfmSchedulerMain::ViewActivityLog()
{
    const QTreeWidgetItem* row = tlActivity->currentItem();
    // Category rows have no parent and carry no history id, so there is no log to fetch for them.
    if (!Connected() || !row || !row->parent())
        return;
    const std::string text = FEngine->GetHistoryLog(row->data(0, kIdRole).toInt());
    if (text.empty()) {
        ShowInfo(GetNamedString("sActivityLogEmpty", "Activity log is empty."));
        return;
    }
    const std::string file = UniqueTempFileName("tasklog", ".txt");
    // The file exists already, so O_CREAT is left out. O_NOFOLLOW makes the call fail if the name
    // has become a symbolic link.
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw Exception(fmt::format("Cannot write {}: {}", file, std::strerror(errno)));
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take less than it is given: if it takes 4 of 10 bytes, the next turn starts at
        // offset 4 with 6 left. A call interrupted by a signal is tried again from the same place.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // close may change errno, so the cause of the failure is kept first.
            const int err = errno;
            ::close(fd);
            throw Exception(fmt::format("Cannot write {}: {}", file, std::strerror(err)));
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Noted before the file is opened, so the name is known even when no program opens it. The
    // file stays on disk, as the program that opens it reads it in its own time.
    LastLogFile = file;
    if (!OpenFile(file))
        ShowError(FormatNamedString("sNoOpener", "No program opens %s.", file));
}

void TfmSchedulerMain::TogglePause()
{
    FEngine->SetPaused(!FEngine->Paused());
    // Read back from the engine, so the check mark follows the state it reports and not the click.
    aPause->setChecked(FEngine->Paused());
    UpdateCaption();
    RefreshTasks();
}

// The Guard sits inside, so the handler in CreateActions calls this bare. After a failed Open the
// connect action stays visible for another try as long as the engine is not open.
void TfmSchedulerMain::ConnectToService()
{
    Guard([this] {
        if (!FEngine)
            return;
        FEngine->Open();
        UpdateCaption();
        aPause->setChecked(FEngine->Paused());
        RefreshTasks();
    });
}

// Reached from Guard's own handler, so it catches for itself instead of going through Guard again.
// The engine is closed first, so that RefreshTasks finds it disconnected and asks it for no tasks.
void TfmSchedulerMain::ServiceUnavailable()
{
    if (FEngine) {
        try {
            FEngine->Close();
        } catch (const std::exception&) {
            // The service has gone; the options were saved before anything could fail.
        }
    }
    try {
        RefreshTasks();
    } catch (const std::exception&) {
    }
    ShowError(GetNamedString("sSchedulerUnavailable", "Velmora Schediler Service is unavailable."));
    // Set here as well, because RefreshTasks may have thrown and the panel must show in any case.
    paServiceUnavailable->setVisible(true);
    PlaceUnavailablePanel();
    UpdateActions();
}

// Derives the state of the actions from connection, focus and the running mark, so it must run
// after a change to one of them. A running task can be stopped but not edited, deleted or started
// again.
void TfmSchedulerMain::UpdateActions()
{
    const bool connected = Connected();
    const bool task = tlTasks->currentItem() != nullptr;
    const bool running = FocusedTaskRunning();
    aConnectToService->setVisible(!connected);
    aPause->setEnabled(connected);
    aAddTask->setEnabled(connected);
    aEditTask->setEnabled(connected && task && !running);
    aDeleteTask->setEnabled(connected && task && !running);
    aRunTask->setEnabled(connected && task && !running);
    aAbortTask->setEnabled(connected && task && running);
    // The Today group remains after loading, so this holds even when the task has no runs; the
    // count is 0 when ShowDetails left the view blank.
    aClearTaskLog->setEnabled(connected && tlActivity->topLevelItemCount() > 0);
    const QTreeWidgetItem* activity = tlActivity->currentItem();
    aViewActivityLog->setEnabled(connected && activity && activity->parent());
}

void TfmSchedulerMain::FileMenuPopup()
{
    aShow->setText(Q(isVisible() ? GetNamedString("sHideScheduler", "Hide") : GetNamedString("sShowScheduler", "Show")));
}

// Preferences and the exit question can change the entry too, so it is read again each time the
// menu opens.
void TfmSchedulerMain::OptionsMenuPopup() { aRunAtStartup->setChecked(IsRunAtLogon(RunAtLogonName(), AgentProgramPath())); }

void TfmSchedulerMain::TrayMenuPopup()
{
    FileMenuPopup();
    OptionsMenuPopup();
    // Stays false for a closed engine or one that fails to answer, so the pause mark is then
    // cleared.
    bool paused = false;
    if (Connected()) {
        try {
            paused = FEngine->Paused();
        } catch (const std::exception&) {
            // Told when the user next acts; the menu still opens.
        }
    }
    aPause->setChecked(paused);
    UpdateActions();
}

// show alone can leave the window behind others, so it is also raised and activated.
void TfmSchedulerMain::ShowWindow()
{
    show();
    raise();
    activateWindow();
}

void TfmSchedulerMain::HideWindow()
{
    hide();
    // Without a tray there is no icon to point at.
    if (FFirstHide && FHasTray) {
        tiTray->showMessage(windowTitle(),
                            Q(GetNamedString("sNoticeOnMinimize2", "To restore Task Scheduler click double on the "
                                                                   "Scheduler application icon in the system tray.")),
                            QSystemTrayIcon::Information);
        ++FBalloonCount;
        // The hint appears on the first hide and not again for the life of this window.
        FFirstHide = false;
    }
}

void TfmSchedulerMain::changeEvent(QEvent* event)
{
    TfmBase::changeEvent(event);
    // Without a tray the window stays an ordinary minimized one. The isMinimized test also stops
    // the further state change that setWindowState below causes, which would otherwise hide the
    // window twice.
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || !FHasTray)
        return;
    if (FEngine && FEngine->Options.NoticeOnMinimize) {
        ShowInfo(GetNamedString("sNoticeOnMinimize1", "Task Scheduler will be minimized to the system tray.") + "\n" +
                 GetNamedString("sNoticeOnMinimize2",
                                "To restore Task Scheduler click double on the Scheduler application icon in the "
                                "system tray."));
        // The notice switches itself off after it has been shown. The flag sits in the engine's
        // options, not in this window, so a new window on the same engine does not repeat it.
        FEngine->Options.NoticeOnMinimize = false;
    }
    // Clears the minimized state before hiding, so that ShowWindow later brings back a normal
    // window and not a minimized one.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    HideWindow();
}

void TfmSchedulerMain::StopRunningTasks()
{
    // The names are copied first, because the calls in the second loop go to the engine that owns
    // this list and must not disturb a walk over it. Callers check the connection beforehand.
    TInterprocTaskList& tasks = FEngine->Tasks();
    std::vector<std::string> names;
    for (int i = 0; i < tasks.Count(); ++i)
        names.push_back(tasks.Items(i).Schedule.Name);
    for (const std::string& name : names) {
        std::unique_ptr<TTaskActivity> activity = FEngine->GetTaskActivity(name);
        if (activity && activity->Started)
            FEngine->AbortTask(name);
    }
}

// Returns true when the program may quit. Both flags hold for one question: the local object
// clears them on each way out, so after a No the next click on the close button is not taken for
// an exit.
bool TfmSchedulerMain::CloseQuery()
{
    struct TClear {
        TfmSchedulerMain& F;
        ~TClear() { F.FExitRequested = F.FShuttingDown = false; }
    } clear{*this};
    if (FShuttingDown)
        return true;
    // A plain close with a tray present hides the window and answers no; the questions below are
    // for a real exit or a desktop without a tray.
    if (!FExitRequested && FHasTray) {
        HideWindow();
        return false;
    }
    bool result = true;
    // If the service fails in here, Guard reports it and result stays true, so a lost service does
    // not keep the program from quitting. The return leaves just the lambda, which is why a
    // refusal travels out in result.
    Guard([&] {
        // Skipped in service mode, where running tasks are neither asked about nor stopped when
        // the window goes.
        if (Connected() && !FEngine->ConnectToRunningInstance) {
            const int running = FEngine->RunningTaskCount();
            if (running > 0) {
                if (!ConfirmYesNo(FormatNamedString(
                        "sStopActiveTasksQuestion",
                        "%d task(s) are executing this moment.\nDo you want to stop the task(s) and quit?", running))) {
                    result = false;
                    return;
                }
                StopRunningTasks();
            }
        }
    });
    if (!result)
        return false;
    if (FEngine && FEngine->Options.ConfirmExit) {
        const bool atLogon = IsRunAtLogon(RunAtLogonName(), AgentProgramPath());
        bool checked = false;
        // The box offers what is not set yet. With autostart on, it offers quitting without
        // confirmation; with autostart off, it offers autostart itself, under the caption of
        // aRunAtStartup. The branch below reads the answer by the same atLogon value.
        const std::string check =
            atLogon ? GetNamedString("sQuitWoQuestions", "Quit without confirmation") : S(aRunAtStartup->text());
        const int answer =
            MessageDlgCheck(FormatNamedString("sQuitAppFmt", "Are you sure you wish to quit %s?", ProductTitle()),
                            TMsgDlgType::mtConfirmation, mbYesNo, check, checked);
        // Anything but Yes keeps the program running, and the check box is then ignored.
        if (answer != mrYes)
            return false;
        if (checked) {
            if (atLogon) {
                FEngine->Options.ConfirmExit = false;
            } else {
                try {
                    SetRunAtLogon(RunAtLogonName(), AgentProgramPath(), true);
                } catch (const std::exception& e) {
                    // A failed write is reported but does not stop the exit.
                    ShowError(e.what());
                }
            }
        }
    }
    return true;
}

bool TfmSchedulerMain::QueryEndSession()
{
    CloseQuery();
    // Set after CloseQuery, which clears the flag as it returns. The next CloseQuery then answers
    // true at once, without hiding or asking.
    FShuttingDown = true;
    if (Connected()) {
        try {
            StopRunningTasks();
        } catch (const std::exception&) {
            // The session ends anyway.
        }
    }
    return true;
}

// Neither closes the window nor ends the program itself: it hides window and tray icon and emits
// Exited for the listener to act on. FFinished lets a later close event pass without more
// questions.
void TfmSchedulerMain::Finish()
{
    FFinished = true;
    tiTray->hide();
    hide();
    emit Exited();
}

void TfmSchedulerMain::closeEvent(QCloseEvent* event)
{
    if (FFinished) {
        event->accept();
        return;
    }
    // Ignored before asking, because CloseQuery may just hide the window or be answered with No.
    // Even after a Yes, Finish hides the window and leaves the event ignored.
    event->ignore();
    if (CloseQuery())
        Finish();
}

// Sends a dialog's reject, such as from the Escape key, through closeEvent, so that the same rules
// apply as for the close button.
void TfmSchedulerMain::reject() { close(); }

} // namespace orvex
