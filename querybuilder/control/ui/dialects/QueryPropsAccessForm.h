/*
 * FEditor holds the state as loaded and is written only by LoadFromObject. Gathered combines it
 * with the controls into a separate copy, which validation and saving use.
 */
#pragma once
// The Access query-properties dialog: select mode (with DISTINCTROW), TOP with PERCENT, INTO.
#include "querybuilder/control/ui/dialects/DialectForms.h"
#include "querybuilder/dialects/access/AccessQueryProperties.h"

namespace orvex {

class TtlQueryPropsAccessForm : public TtlQBPropertiesForm {
    Q_OBJECT
public:
    explicit TtlQueryPropsAccessForm(QWidget* parent = nullptr);

protected:
    void LoadFromObject() override;
    void ValidateControls() override;
    void SaveToObject() override;

private:
    TAccessQueryProperties Gathered() const;
    void cbTopClick();
    void cbIntoClick();

    TAccessQueryProperties FEditor;
    // The panels are kept as members because loading adds up their heights to size the window.
    QWidget *FpSelectType, *FpTop, *FpInto, *FpButtons;
    QRadioButton *FrbNone, *FrbDistinct, *FrbDistinctRow, *FrbAll;
    QCheckBox *FcbTop, *FcbTopPercent, *FcbInto;
    QLineEdit *FeTop, *FeInto;
};

} // namespace orvex
