#pragma once
// The agent's new-task object: a product that saved a project asks the agent to schedule it.
// The object is registered under the agent's class id in the user's runtime folder and served
// from the Qt loop; a call waits while the task editor is open.
#include "platform/ipc/RunningObject.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;
class QWidget;

namespace orvex {

class TAgentComServer : public QObject {
    Q_OBJECT
public:
    using TNewTaskDialog = std::function<void(std::int32_t programId, const std::string& projectFile)>;

    // Raises ERunningObjectExists when a live agent holds the registration.
    TAgentComServer(TNewTaskDialog newTaskDialog, const TRunningObjectFolders& folders, QObject* parent = nullptr);
    ~TAgentComServer() override;

    // Withdraws the registration; calls being served finish first.
    void Revoke();
    bool Registered() const { return FRegistration != nullptr; }
    // Called when a client that connected has left and none is left.
    std::function<void()> OnLastClientGone;

private:
    void Readable();

    TNewTaskDialog FNewTaskDialog;
    std::unique_ptr<TRunningObject> FRegistration;
    QSocketNotifier* FNotifier = nullptr;
    bool FServing = false;
    bool FRevokeRequested = false;
};

// The automation object of an agent started for one creation: each call opens its own
// connection to the service, edits a new task and adds it on OK.
class TNewTaskEngine {
public:
    TRunningObjectFolders Folders = TRunningObjectFolders::Default();
    std::string ServerProgram; // empty: VelService beside the agent
    void NewTaskDialog(std::int32_t programId, const std::string& projectFile, QWidget* parent = nullptr);
};

// "New task", else "New task" followed by 1, 2, ... : the first that no task has (letter case counts).
class TInterprocTaskList;
std::string FirstFreeTaskName(const TInterprocTaskList& tasks);

} // namespace orvex
