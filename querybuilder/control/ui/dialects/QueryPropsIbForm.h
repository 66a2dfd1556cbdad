#pragma once
// The InterBase and Firebird query-properties dialogs: select mode and the FIRST/SKIP counts, over
// the one editor both dialects share. The transaction name and the plan are not touched.
#include "querybuilder/control/ui/dialects/DialectForms.h"
#include "querybuilder/dialects/interbase/FirstSkipProperties.h"

namespace orvex {

class TtlQueryPropsIbForm : public TtlQBPropertiesForm {
    Q_OBJECT
public:
    explicit TtlQueryPropsIbForm(QWidget* parent = nullptr);

protected:
    // The Firebird form is this one with its own name and the caption "SELECT Type".
    TtlQueryPropsIbForm(QWidget* parent, const char* name, const QString& selectCaption);
    void LoadFromObject() override;
    void ValidateControls() override;
    void SaveToObject() override;

private:
    TFirstSkipProperties Gathered() const;
    void cbFirstClick();

    QWidget *FpSelectType, *FpTop, *FpButtons;
    QRadioButton *FrbNone, *FrbDistinct, *FrbAll;
    QCheckBox *FcbFirst, *FcbSkip;
    QLineEdit *FeFirst, *FeSkip;
};

class TtlQueryPropsFbForm : public TtlQueryPropsIbForm {
    Q_OBJECT
public:
    explicit TtlQueryPropsFbForm(QWidget* parent = nullptr);
};

} // namespace orvex
