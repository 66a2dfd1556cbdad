// The scheduler's agent program. Without arguments: the window and tray on the scheduler;
// "-automation" (or "-embedding"): no window, started by a client to serve one new-task request.
#include "framework/ui/BaseForms.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiGuard.h"
#include "platform/ipc/RunningObject.h"
#include "platform/shell/ProgramSwitches.h"
#include "scheduler/agent/AgentProgram.h"
#include "scheduler/agent/EditTaskF.h"
#include "scheduler/service/EventLog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include <cstdlib>
#include <cstring>

using namespace orvex;

namespace {

constexpr const char* kUsage =
    "Usage: VelAgent [-automation | -embedding] [Qt options]\n"
    "  Without an option: the task scheduler agent's window and tray icon.\n"
    "  -automation, -embedding\n"
    "              no window: serves the new-task requests of a client (Calvern) and ends\n"
    "              with it; also written with \"/\", in any letter case\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n";

// ORVEX_AGENT_ANSWER=ok|cancel answers every modal box as soon as it shows, for the tests that
// run this program as a user would start it (there is nobody to press a button there). The
// editor's fields are written to the agent's log first.
void AnswerModal(QDialog& dialog)
{
    QTimer::singleShot(0, &dialog, [&dialog] {
        const char* answer = std::getenv("ORVEX_AGENT_ANSWER");
        const bool ok = answer && std::strcmp(answer, "ok") == 0;
        if (auto* editor = qobject_cast<TfmEditTask*>(&dialog)) {
            GetEventLog().LogInfo("editor: " + editor->teTaskName->text().toStdString() + "|" +
                                  editor->cbApplication->currentText().toStdString() + "|" +
                                  editor->feProjectFile->Text().toStdString());
            if (ok) {
                editor->bOk()->click();
                return;
            }
        }
        if (auto* box = qobject_cast<TfmBaseDialog*>(&dialog); box && ok) {
            box->bOk()->click();
            return;
        }
        // A question is answered yes, and written to the log so a test sees that it was asked.
        if (auto* message = qobject_cast<TMessageDlgForm*>(&dialog)) {
            GetEventLog().LogInfo("question: " + message->windowTitle().toStdString());
            if (ok) {
                message->done(mrYes);
                return;
            }
        }
        dialog.reject();
    });
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before the window system is reached, so they work without a display.
    if (const auto code = AnswerHelpOrVersion(argc, argv, "VelAgent", kUsage))
        return *code;
    bool automation = false;
    for (int i = 1; i < argc; ++i)
        if (IsAutomationSwitch(argv[i]))
            automation = true;
    TOrvexApplication app(argc, argv);
    if (std::getenv("ORVEX_AGENT_ANSWER"))
        SetModalHook(AnswerModal);
    return AgentProgramMain(app, automation);
}
