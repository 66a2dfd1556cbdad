/*
 * Builds a dialog with four radio buttons for the select mode and moves the choice between them
 * and the SELECT node. Loading and saving each use their own short-lived TOracleQueryProperties,
 * so the checked button is all the state there is. With no free text to check, the form does not
 * override ValidateControls.
 */
#include "querybuilder/control/ui/dialects/QueryPropsOracleForm.h"

#include "querybuilder/control/QueryModel.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orvex {

using namespace formkit;

TtlQueryPropsOracleForm::TtlQueryPropsOracleForm(QWidget* parent) : TtlQBPropertiesForm(parent)
{
    setObjectName("tlQueryPropsOracleForm");
    setWindowTitle(Text("tlQBQueryProperties", u"Query Properties"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    FpSelectType = Panel(this, "pSelectType", 125);
    QGroupBox* select = Group(FpSelectType, "gbSelectType", "SELECT", QRect(3, 7, 346, 114));
    FrbNone = Radio(select, "rbNone", Text("tlQBDefault", u"Default"), QRect(12, 19, 320, 20));
    FrbDistinct = Radio(select, "rbDistinct", "DISTINCT", QRect(12, 42, 320, 20));
    FrbAll = Radio(select, "rbAll", "ALL", QRect(12, 65, 320, 20));
    FrbUnique = Radio(select, "rbUnique", "UNIQUE", QRect(12, 88, 320, 20));
    FpButtons = AddButtonPanel(this);
    FpButtons->setFixedHeight(34);
    column->addWidget(FpSelectType);
    column->addStretch();
    column->addWidget(FpButtons);
    setFixedSize(352, 125 + 34);
    AddLocalizer(this, {"Caption", "pButtons.bOk.Caption", "pButtons.bCancel.Caption", "pSelectType.gbSelectType.rbNone.Caption"});
}

void TtlQueryPropsOracleForm::LoadFromObject()
{
    TOracleQueryProperties editor;
    editor.Load(*dynamic_cast<TtlUnionSubQuery&>(*EditedObject()).SelectNode());
    // Indexed by the editor's Mode, so the order has to match the numbers of smDefault,
    // smDistinct, smAll and smUnique. A mode added to the enum needs a button here and a case in
    // SaveToObject.
    QRadioButton* const byMode[] = {FrbNone, FrbDistinct, FrbAll, FrbUnique};
    byMode[editor.Mode]->setChecked(true);
    byMode[editor.Mode]->setFocus();
    setFixedSize(352, FpSelectType->height() + FpButtons->height());
}

void TtlQueryPropsOracleForm::SaveToObject()
{
    auto& query = dynamic_cast<TtlUnionSubQuery&>(*EditedObject());
    TOracleQueryProperties editor;
    // The default mode is the fallback, so it also results when no button is checked, as before
    // the first load.
    editor.Mode = FrbDistinct->isChecked() ? TOracleQueryProperties::smDistinct
                  : FrbAll->isChecked()    ? TOracleQueryProperties::smAll
                  : FrbUnique->isChecked() ? TOracleQueryProperties::smUnique
                                           : TOracleQueryProperties::smDefault;
    editor.Save(*query.SelectNode());
    query.ClearSQLNode();
}

} // namespace orvex
