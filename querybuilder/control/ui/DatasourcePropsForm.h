#pragma once
// The properties dialogs of the visual layer: a datasource's alias, and a link's condition with
// the sides that keep all their rows. The providers name them for links and datasources.
#include "querybuilder/control/ui/PropertiesForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace orvex {

class TtlDatasource;
class TtlDatasourceBase;
class TtlLink;
class TSQLExpressionItem;
class TtlQBLocalizerForm;

class TtlDatasourcePropsForm : public TtlQBPropertiesForm {
    Q_OBJECT
public:
    explicit TtlDatasourcePropsForm(QWidget* parent = nullptr);
    QLineEdit* eObj() const { return FeObj; }
    QLineEdit* eAlias() const { return FeAlias; }

protected:
    void LoadFromObject() override;
    void SaveToObject() override;

private:
    QWidget* FpDatasource;
    QWidget* FpButtons;
    QLineEdit* FeObj;
    QLineEdit* FeAlias;
    TtlQBLocalizerForm* FLocalizer;
};

class TtlLinkPropsForm : public TtlQBPropertiesForm {
    Q_OBJECT
public:
    explicit TtlLinkPropsForm(QWidget* parent = nullptr);
    ~TtlLinkPropsForm() override;
    QCheckBox* cbAllFromLeft() const { return FcbAllFromLeft; }
    QCheckBox* cbAllFromRight() const { return FcbAllFromRight; }
    QLineEdit* eExpression() const { return FeExpression; }
    QLineEdit* eLeftObj() const { return FeLeftObj; }
    QLineEdit* eRightObj() const { return FeRightObj; }

protected:
    void LoadFromObject() override;
    void ValidateControls() override;
    void SaveToObject() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowSides();
    void FormResize();
    void cbAllFromLeftClick();
    void cbAllFromRightClick();
    TtlLink* FLink = nullptr;
    std::unique_ptr<TSQLExpressionItem> FNewCondition;
    QWidget* FpObjects;
    QWidget* FpLeftObj;
    QWidget* FpRightObj;
    QWidget* FpExpression;
    QWidget* FpButtons;
    QLineEdit* FeLeftObj;
    QLineEdit* FeRightObj;
    QCheckBox* FcbAllFromLeft;
    QCheckBox* FcbAllFromRight;
    QLineEdit* FeExpression;
    TtlQBLocalizerForm* FLocalizer;
};

// Files the two dialogs under the names the providers answer.
void RegisterVisualPropertiesForms();

} // namespace orvex
