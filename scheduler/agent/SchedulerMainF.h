#pragma once
// The agent's window: the service's tasks with their runs, the details and history of the
// focused task, the service's messages, the actions on tasks and the service, and the tray
// icon that keeps the agent alive while the window is hidden.
#include "framework/ui/BaseForms.h"
#include "scheduler/service/EventLog.h"
#include "scheduler/service/TaskModel.h"

#include <exception>
#include <functional>
#include <string>

class QLabel;
class QMenu;
class QMenuBar;
class QSessionManager;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QTextEdit;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvex {

class TAgentEngine;
class TAgentEventPump;

// The groups of the activity page, in their order.
enum class TActivityCategory { Today, Yesterday, LastWeek, LastMonth, Older };
TActivityCategory ActivityCategory(TDateTime start, TDateTime now);
// The user's short date and long time; the time is left out at exactly midnight.
std::string DefaultDateTimeText(TDateTime value);
// A new private file (mode 0600) in the temporary folder named prefix + unique part + extension.
std::string UniqueTempFileName(const std::string& prefix, const std::string& extension);

class TfmSchedulerMain : public TfmBase {
    Q_OBJECT
public:
    explicit TfmSchedulerMain(QWidget* parent = nullptr);
    ~TfmSchedulerMain() override;

    // Not owned. Listens to its events, sets the caption and lists the tasks.
    void SetEngine(TAgentEngine* engine);
    TAgentEngine* Engine() const { return FEngine; }
    bool Connected() const;

    void AddTaskFor(int productId, const std::string& projectFile);
    void RefreshTasks();
    void ShowDetails();
    void ShowActivity(const std::string& taskName);
    void EditTask();
    void DeleteTask();
    void ViewActivityLog();
    void UpdateCaption();
    void UpdateActions();
    // The focused task's name; empty when no row is focused.
    std::string FocusedTaskName() const;
    // The engine became unreachable: closed, emptied, told, and the panel shown.
    void ServiceUnavailable();
    // The desktop asks whether the session may end: answers the close query, then lets the
    // window close without questions and stops the running tasks.
    bool QueryEndSession();
    // Shows the window, or hides it to the tray.
    void ShowWindow();
    void HideWindow();
    bool HasTray() const { return FHasTray; }
    // Tests run without a desktop tray; they may pretend there is one.
    void SetTrayAvailable(bool available);
    bool FirstHide() const { return FFirstHide; }
    int BalloonCount() const { return FBalloonCount; }
    bool Finished() const { return FFinished; }
    // Runs what the tray menu does before it opens (captions and check marks).
    void TrayMenuPopup();

    // Replaceable for tests: the clock, and how a written log file is opened.
    std::function<TDateTime()> Now;
    std::function<bool(const std::string&)> OpenFile;
    std::string LastLogFile;

    QMenuBar* mbMain;
    QMenu* miFile;
    QMenu* miTasks;
    QMenu* miOptions;
    QMenu* miHelp;
    QToolBar* tbMain;
    QSplitter* spMain;
    QTreeWidget* tlTasks;
    QMenu* pmTasks;
    QLabel* paServiceUnavailable;
    QTabWidget* pcTaskDetails;
    QWidget* tsDetails;
    QWidget* tsActivity;
    QWidget* tsSchedulerLog;
    QTextEdit* reDetails;
    QTreeWidget* tlActivity;
    QMenu* pmActivity;
    QTreeWidget* tlSchedulerLog;
    QMenu* pmSchedulerLog;
    QSystemTrayIcon* tiTray;
    QMenu* pmTray;

    QAction* aShow;
    QAction* aConnectToService;
    QAction* aPause;
    QAction* aExit;
    QAction* aAddTask;
    QAction* aEditTask;
    QAction* aDeleteTask;
    QAction* aRunTask;
    QAction* aAbortTask;
    QAction* aClearTaskLog;
    QAction* aViewActivityLog;
    QAction* aPreferences;
    QAction* aRunAtStartup;
    QAction* aHelp;
    QAction* aHomePage;
    QAction* aAbout;
    QAction* aClearSchedulerLog;

signals:
    // The window ended (Exit or the end of the session): the program's loop ends.
    void Exited();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class F>
    void Guard(F&& body);
    void CreateActions();
    void CreateLayout();
    QTreeWidgetItem* AddTaskNode(const TInterprocTask& task);
    void FillRunColumns(QTreeWidgetItem* row, const TTaskActivity& activity);
    QTreeWidgetItem* FindTaskRow(const std::string& name) const;
    bool FocusedTaskRunning() const;
    void SchedulerMessage(const std::string& msg, TMsgType type, TMsgSignificance significance);
    void TaskStatusChanged(const std::string& name, const TTaskActivity& activity);
    void TogglePause();
    void ClearTaskLog();
    void ConnectToService();
    void StopRunningTasks();
    bool CloseQuery();
    void Finish();
    void PlaceUnavailablePanel();
    void FileMenuPopup();
    void OptionsMenuPopup();

    TAgentEngine* FEngine = nullptr;
    TAgentEventPump* FPump = nullptr;
    bool FUpdating = false;
    bool FExitRequested = false;
    bool FFirstHide = true;
    bool FShuttingDown = false;
    bool FHasTray = false;
    bool FFinished = false;
    int FBalloonCount = 0;
};

} // namespace orvex
