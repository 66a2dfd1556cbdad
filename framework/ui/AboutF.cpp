/*
 * Builds a fixed-size modal box from the program's constants and its named texts, and shows it.
 * The constructor works from top to bottom with hard-coded geometry and no layout, so the rows
 * depend on one another's coordinates. The constants may be absent, in which case the title comes
 * from ApplicationTitle. ShowAboutBox creates a fresh form for each call.
 */
#include "framework/ui/AboutF.h"

#include "framework/BaseAppConsts.h"
#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "framework/ui/APLinkLabel.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiText.h"

#include <QFrame>
#include <QLabel>

namespace orvex {

namespace {

// A line starts at x 12 and is 404 wide, which leaves the same 12 pixels free on the right of the
// 428-wide form. The parent owns it.
QFrame* Bevel(QWidget* parent, int y)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(12, y, 404, 2);
    return line;
}
} // namespace

TfmAbout::TfmAbout(QWidget* parent) : TfmBase(parent)
{
    setObjectName("fmAbout");
    const TBaseAppConsts* consts = AppConsts();
    const QString title = consts ? Q(consts->ProductTitle()) : Q(ApplicationTitle());
    setWindowTitle(Q(FormatNamedString("sAboutFmt", "About %s", title.toStdString())));
    setFixedSize(428, 231);

    imAppIcon = new QLabel(this);
    imAppIcon->setObjectName("imAppIcon");
    imAppIcon->setPixmap(QPixmap(":/orvex/ui/MAINICON.png"));
    imAppIcon->setGeometry(16, 16, 32, 32);

    laAppName = new QLabel(title, this);
    laAppName->setObjectName("laAppName");
    QFont big = font();
    big.setBold(true);
    big.setPixelSize(19);
    laAppName->setFont(big);
    laAppName->setGeometry(64, 18, 350, 26);

    Bevel(this, 58);
    // Captions end at x 154 (24 + 130), just short of the values at 160, so a translated text has
    // 130 pixels to fit in.
    auto label = [this](const char* key, const char* text, int y) {
        auto* l = new QLabel(Q(GetNamedString(key, text)), this);
        l->setGeometry(24, y, 130, 20);
        return l;
    };
    label("SAboutVersion", "Version:", 72);
    laVersion = new QLabel(Q(GetVersionText()), this);
    laVersion->setObjectName("laVersion");
    laVersion->setGeometry(160, 72, 250, 20);

    label("SAboutCompany", "Company Web Site:", 98);
    laCompanyHomePage = new TAPLinkLabel(this);
    laCompanyHomePage->setObjectName("laCompanyHomePage");
    laCompanyHomePage->setToolTip(Q(GetNamedString("SAboutCompanyHint", "Click here if you want to know more about our products")));
    laCompanyHomePage->setGeometry(160, 98, 250, 20);

    label("SAboutProduct", "Product Home Page:", 124);
    laProductHomePage = new TAPLinkLabel(this);
    laProductHomePage->setObjectName("laProductHomePage");
    laProductHomePage->setToolTip(Q(GetNamedString("SAboutProductHint", "Click here to download the latest version")));
    laProductHomePage->setGeometry(160, 124, 250, 20);
    if (consts) {
        laCompanyHomePage->URL = Q(consts->CompanyClass().HomeURL());
        laProductHomePage->URL = Q(consts->ProductHomeURL());
    }
    // The text is taken from URL, so this must follow the assignment above; without constants both
    // labels are blank and a click opens nothing.
    laCompanyHomePage->setText(laCompanyHomePage->URL);
    laProductHomePage->setText(laProductHomePage->URL);

    Bevel(this, 154);
    auto* notice = new QLabel(Q(GetNamedString("SAboutNotice",
        "This program is protected by copyright law and international treaties.")), this);
    notice->setObjectName("laNotice");
    notice->setWordWrap(true);
    notice->setGeometry(24, 164, 280, 56);

    // The button starts at x 332, clear of the notice, which ends at 304 (24 + 280).
    bOK = new QPushButton(Q(GetNamedString("SAboutOK", "&OK")), this);
    bOK->setObjectName("bOK");
    bOK->setDefault(true);
    bOK->setGeometry(332, 192, 80, 25);
    connect(bOK, &QPushButton::clicked, this, [this] { done(mrOk); });
}

void ShowAboutBox()
{
    TfmAbout form;
    ExecModal(form);
}

} // namespace orvex
