#pragma once
// The agent program's start: the look at the scheduler's system service (start it, or run the
// scheduler as an application), the engine opened in the matching mode, and the two ways the
// program runs: standalone with its window and tray, or for automation with no window, serving
// one new-task request.
#include "framework/ui/BaseForms.h"
#include "platform/ipc/RunningObject.h"

#include <memory>
#include <string>

class QApplication;

namespace orvex {

class TAgentEngine;

class TAgentProgram {
public:
    TAgentProgram();
    ~TAgentProgram();
    // Where the engine finds the service (tests use folders of their own).
    TRunningObjectFolders Folders = TRunningObjectFolders::Default();
    std::string ServerProgram;

    // True when the agent goes on with an open engine; false when the user chose to close.
    // Raises when the service manager cannot be asked or the engine cannot be opened.
    bool Start();
    // Closes the engine (stops the service's engine when this agent started it).
    void Stop();
    TAgentEngine* Engine() const { return FEngine.get(); }

private:
    std::unique_ptr<TAgentEngine> FEngine;
};

// The invisible main form of the automation mode.
class TfmAgentStub : public TfmBase {
    Q_OBJECT
public:
    explicit TfmAgentStub(QWidget* parent = nullptr);
};

// The program body after the application object exists; answers the exit code.
int AgentProgramMain(QApplication& app, bool automation);
int StartAsStandalone(QApplication& app);
int StartAsAutomation(QApplication& app);

} // namespace orvex
