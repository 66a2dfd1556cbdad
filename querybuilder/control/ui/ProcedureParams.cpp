/*
 * Asks for a procedure's arguments in a one-line modal dialog and returns the complete call as
 * text. The constructor creates the controls, but Execute places most of them, since the layout
 * depends on the width of the name. GetCallText then joins the texts of name, input and bracket. A
 * callback set on the builder runs these steps with a fresh dialog for each call.
 */
#include "querybuilder/control/ui/ProcedureParams.h"

#include "framework/ui/MsgDialogs.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/control/ui/QBLocalizerForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace orvex {

namespace {
QLabel* BoldLabel(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->move(x, y);
    // Measured after the bold font is set, since bold text is usually wider.
    label->adjustSize();
    return label;
}
} // namespace

TtlProcedureParams::TtlProcedureParams(QWidget* parent) : TfmBase(parent)
{
    setObjectName("TtlProcedureParams");
    setWindowTitle("Edit Procedure Parameter Values");
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    FlPrompt = new QLabel("Edit parameter values for selected procedure:", this);
    FlPrompt->setObjectName("lPrompt");
    FlPrompt->move(9, 9);
    FlPrompt->adjustSize();
    FlProcName = BoldLabel(this, "lProcName", "fn_ord(", 9, 37);
    FeParams = new QLineEdit(this);
    FeParams->setObjectName("eParams");
    FeParams->setGeometry(57, 33, 209, 24);
    FlProcBracket = BoldLabel(this, "lProcBracket", ")", 273, 37);
    FbOk = new QPushButton("OK", this);
    FbOk->setObjectName("bOk");
    FbOk->setDefault(true);
    FbCancel = new QPushButton("Cancel", this);
    FbCancel->setObjectName("bCancel");
    connect(FbOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FbCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(297, 99);
    // The name and bracket labels are left out of the list: GetCallText reads their texts as part
    // of the SQL.
    FLocalizer = new TtlQBLocalizerForm(this, {"Caption", "lPrompt.Caption", "bOk.Caption", "bCancel.Caption"});
    FLocalizer->Loaded();
    setTabOrder(FeParams, FbOk);
    setTabOrder(FbOk, FbCancel);
}

int TtlProcedureParams::Execute(const QString& procedureName)
{
    FlProcName->setText(procedureName + "(");
    // Each position builds on the width before it, so the label is resized first. A name 60 pixels
    // wide puts the input at 9 + 60 + 4 = 73 and the bracket at 73 + 209 + 4 = 286.
    FlProcName->adjustSize();
    FeParams->clear();
    FeParams->move(FlProcName->x() + FlProcName->width() + 4, FeParams->y());
    FlProcBracket->move(FeParams->x() + FeParams->width() + 4, FlProcBracket->y());
    const int width = FlProcBracket->x() + FlProcBracket->width() + 20;
    setFixedSize(std::max(width, FlPrompt->x() + FlPrompt->width() + 9), 99);
    // The buttons keep to the right edge.
    FbOk->setGeometry(this->width() - 164, 69, 75, 25);
    // Uses the real width, not the local one, which is smaller when the prompt decided the size.
    FbCancel->setGeometry(this->width() - 81, 69, 75, 25);
    FeParams->setFocus();
    return ExecModal(*this);
}

QString TtlProcedureParams::GetCallText() const
{
    return FlProcName->text() + FeParams->text() + FlProcBracket->text();
}

void UseProcedureParametersDialog(TtlQueryBuilder& builder, QWidget* parent)
{
    // The callback can outlive the parent widget; the QPointer then turns null and the dialog
    // opens without a parent.
    QPointer<QWidget> owner(parent);
    builder.OnProcedureParameters = [owner](TtlUnionSubQuery& query, const TSQLQualifiedName& name,
                                            std::u16string& callText) {
        TtlProcedureParams dialog(owner);
        const std::u16string text = name.Clone(query.SQLContext())->GetSQLText();
        if (dialog.Execute(QString::fromStdU16String(text)) != QDialog::Accepted)
            return false;
        // Reached on OK alone, so Cancel leaves the caller's text untouched.
        callText = dialog.GetCallText().toStdU16String();
        return true;
    };
}

} // namespace orvex
