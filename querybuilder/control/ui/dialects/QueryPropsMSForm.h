#pragma once
// The SQL Server query-properties dialog: select mode, TOP with PERCENT and WITH TIES, INTO, and
// GROUP BY ALL with WITH CUBE or WITH ROLLUP of one SELECT.
#include "querybuilder/control/ui/dialects/DialectForms.h"
#include "querybuilder/dialects/mssql/MSSQLQueryProperties.h"

namespace orvex {

class TtlQueryPropsMSForm : public TtlQBPropertiesForm {
    Q_OBJECT
public:
    explicit TtlQueryPropsMSForm(QWidget* parent = nullptr);

protected:
    void LoadFromObject() override;
    void ValidateControls() override;
    void SaveToObject() override;

private:
    TMSSQLQueryProperties Gathered() const;
    void cbTopClick();
    void cbIntoClick();

    TMSSQLQueryProperties FEditor;
    QWidget *FpSelectType, *FpTop, *FpInto, *FpGroupBy, *FpButtons;
    QRadioButton *FrbNone, *FrbDistinct, *FrbAll;
    QCheckBox *FcbTop, *FcbTopPercent, *FcbTopWithTies, *FcbInto, *FcbGroupByAll;
    QLineEdit *FeTop, *FeInto;
    QComboBox* FcbGroupByWith;
};

} // namespace orvex
