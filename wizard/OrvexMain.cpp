// Orvex: the migration wizard program.
#include "engine/MsEngine.h"
#include "framework/BaseAppConsts.h"
#include "framework/ui/BaseForms.h"
#include "framework/ui/UiGuard.h"
#include "platform/shell/ProgramSwitches.h"
#include "products/ProductConsts.h"
#include "wizard/MsWizard.h"

namespace {

constexpr const char* kUsage =
    "Usage: Orvex [PROJECT_FILE] [Qt options]\n"
    "  Starts the migration wizard; a PROJECT_FILE (a saved project) is loaded into it.\n"
    "  An argument that begins with \"-\" is never taken as the project: Qt reads its own\n"
    "  options (-platform, -style, -stylesheet, -reverse, -qwindowgeometry, ...).\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n";

} // namespace

int main(int argc, char** argv)
{
    // Answered before the window system is reached, so they work without a display.
    if (const auto code = orvex::AnswerHelpOrVersion(argc, argv, "Orvex", kUsage))
        return *code;
    orvex::TOrvexApplication app(argc, argv);
    // The constants first: everything after reads them.
    orvex::SetAppConsts(orvex::AppConstsClass<orvex::TMsAppConsts>());
    QApplication::setApplicationDisplayName(QString::fromStdString(orvex::AppConsts()->ProductTitle()));
    orvex::MsEngine();
    orvex::TdmBase dmBase;
    orvex::TfmMsWizard wizard;
    wizard.show();
    return app.exec();
}
