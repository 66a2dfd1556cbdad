#pragma once
// The small modal dialog in which the user types the arguments of a procedure or table-valued
// function being added as a datasource: "name(" [arguments] ")". The argument list is free text.
#include "framework/ui/BaseForms.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvex {

class TtlQBLocalizerForm;
class TtlQueryBuilder;

class TtlProcedureParams : public TfmBase {
    Q_OBJECT
public:
    explicit TtlProcedureParams(QWidget* parent = nullptr);

    // Shows the name (SQL text) with an empty argument list; the modal result.
    int Execute(const QString& procedureName);
    // The name, the typed arguments and the closing bracket: "dbo.orders_of(10, 'A')".
    QString GetCallText() const;

    QLineEdit* eParams() const { return FeParams; }
    QLabel* lProcName() const { return FlProcName; }
    QLabel* lProcBracket() const { return FlProcBracket; }

private:
    QLabel* FlPrompt;
    QLabel* FlProcName;
    QLineEdit* FeParams;
    QLabel* FlProcBracket;
    QPushButton* FbOk;
    QPushButton* FbCancel;
    TtlQBLocalizerForm* FLocalizer;
};

// Makes the dialog the builder's answer when a procedure call is added: the call text on OK,
// nothing on Cancel.
void UseProcedureParametersDialog(TtlQueryBuilder& builder, QWidget* parent = nullptr);

} // namespace orvex
