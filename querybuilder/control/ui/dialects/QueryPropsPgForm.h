#pragma once
// The PostgreSQL query-properties dialog: select mode of one SELECT, LIMIT and OFFSET of its
// statement, and SELECT ... INTO [TEMPORARY] TABLE.
#include "querybuilder/control/ui/dialects/DialectForms.h"
#include "querybuilder/dialects/postgresql/PostgreSQLQueryProperties.h"

namespace orvex {

class TtlSubQuery;

class TtlQueryPropsPgForm : public TtlQBPropertiesForm {
    Q_OBJECT
public:
    explicit TtlQueryPropsPgForm(QWidget* parent = nullptr);

protected:
    void LoadFromObject() override;
    void ValidateControls() override;
    void SaveToObject() override;

private:
    TPgSQLQueryProperties Gathered() const;
    TSQLSubSelectStatement& Statement() const;
    void cbLimitClick();
    void cbOffsetClick();
    void checkIntoClauseClick();

    TPgSQLQueryProperties FEditor;
    QWidget *FpSelectType, *FpTop, *FpInto, *FpButtons;
    QRadioButton *FrbNone, *FrbDistinct, *FrbAll;
    QCheckBox *FcbLimit, *FcbOffset, *FcheckIntoClause, *FcheckTemporary;
    QLineEdit *FeLimit, *FeOffset, *FeditTableName;
    QLabel* FlblTable;
};

} // namespace orvex
