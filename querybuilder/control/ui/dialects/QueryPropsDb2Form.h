#pragma once
// The DB2 query-properties dialog: select mode and the FETCH FIRST row count.
#include "querybuilder/control/ui/dialects/DialectForms.h"
#include "querybuilder/dialects/db2/DB2QueryProperties.h"

namespace orvex {

class TtlQueryPropsDb2Form : public TtlQBPropertiesForm {
    Q_OBJECT
public:
    explicit TtlQueryPropsDb2Form(QWidget* parent = nullptr);

protected:
    void LoadFromObject() override;
    void ValidateControls() override;
    void SaveToObject() override;

private:
    TDB2QueryProperties Gathered() const;
    void cbFirstClick();

    QWidget *FpSelectType, *FpTop, *FpButtons;
    QRadioButton *FrbNone, *FrbDistinct, *FrbAll;
    QCheckBox* FcbFirst;
    QLineEdit* FeFirst;
};

} // namespace orvex
