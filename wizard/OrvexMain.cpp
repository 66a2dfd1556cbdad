// Orvex: the migration wizard program.
#include "engine/MsEngine.h"
#include "framework/BaseAppConsts.h"
#include "framework/ui/BaseForms.h"
#include "framework/ui/UiGuard.h"
#include "products/ProductConsts.h"
#include "wizard/MsWizard.h"

int main(int argc, char** argv)
{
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
