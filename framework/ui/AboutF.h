#pragma once
// The About box: the program's icon, title, version and the maker's and product's web pages.
#include "framework/ui/BaseForms.h"

class QLabel;

namespace orvex {

class TAPLinkLabel;

class TfmAbout : public TfmBase {
    Q_OBJECT
public:
    explicit TfmAbout(QWidget* parent = nullptr);
    QLabel* imAppIcon;
    QLabel* laAppName;
    QLabel* laVersion;
    TAPLinkLabel* laCompanyHomePage;
    TAPLinkLabel* laProductHomePage;
    QPushButton* bOK;

protected:
    // OK is default and cancel button alike: Escape answers its result too.
    void reject() override { done(1); }
};

void ShowAboutBox();

} // namespace orvex
