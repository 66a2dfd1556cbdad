#pragma once
// The Oracle query-properties dialog: the select mode of one SELECT (with UNIQUE).
#include "querybuilder/control/ui/dialects/DialectForms.h"
#include "querybuilder/dialects/oracle/OracleQueryProperties.h"

namespace orvex {

class TtlQueryPropsOracleForm : public TtlQBPropertiesForm {
    Q_OBJECT
public:
    explicit TtlQueryPropsOracleForm(QWidget* parent = nullptr);

protected:
    void LoadFromObject() override;
    void SaveToObject() override;

private:
    QWidget *FpSelectType, *FpButtons;
    QRadioButton *FrbNone, *FrbDistinct, *FrbAll, *FrbUnique;
};

} // namespace orvex
