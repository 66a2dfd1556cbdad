/*
 * Builds the DB2 dialog and moves the select mode and row count between its controls and
 * short-lived TDB2QueryProperties editors. No editor is kept between calls: loading fills the
 * controls from a local one, and validating and saving each gather a new one, so the controls
 * alone hold the state while the dialog is open.
 */
#include "querybuilder/control/ui/dialects/QueryPropsDb2Form.h"

#include "querybuilder/control/QueryModel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orvex {

using namespace formkit;

TtlQueryPropsDb2Form::TtlQueryPropsDb2Form(QWidget* parent) : TtlQBPropertiesForm(parent)
{
    setObjectName("tlQueryPropsDb2Form");
    setWindowTitle(Text("tlQBQueryProperties", u"Query Properties"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    FpSelectType = Panel(this, "pSelectType", 101);
    QGroupBox* select = Group(FpSelectType, "gbSelectType", "SELECT", QRect(8, 4, 346, 93));
    FrbNone = Radio(select, "rbNone", Text("tlQBDefault", u"Default"), QRect(16, 20, 320, 20));
    FrbDistinct = Radio(select, "rbDistinct", "DISTINCT", QRect(16, 44, 320, 20));
    FrbAll = Radio(select, "rbAll", "ALL", QRect(16, 68, 320, 20));

    // The check box sits on the caption line of the uncaptioned group box, as its title.
    FpTop = Panel(this, "pTop", 64);
    // Must be created before the check box, since later siblings are stacked on top. The check box
    // covers y 2 to 22 and the group starts at y 10, so they overlap.
    Group(FpTop, "GroupBox1", {}, QRect(8, 10, 346, 50));
    FcbFirst = Check(FpTop, "cbFirst", "FETCH FIRST", QRect(16, 2, 120, 20));
    FeFirst = Edit(FpTop, "eFirst", QRect(24, 28, 53, 24), "0");

    FpButtons = AddButtonPanel(this);
    FpButtons->setFixedHeight(34);
    column->addWidget(FpSelectType);
    column->addWidget(FpTop);
    column->addStretch();
    column->addWidget(FpButtons);

    connect(FcbFirst, &QCheckBox::toggled, this, [this] { cbFirstClick(); });
    setTabOrder(FcbFirst, FeFirst);
    cbFirstClick();
    setFixedSize(362, 101 + 64 + 34);
    AddLocalizer(this, {"Caption", "pButtons.bOk.Caption", "pButtons.bCancel.Caption", "pSelectType.gbSelectType.rbNone.Caption"});
}

// The rule for enabling the count is asked of the editor, not repeated here. A temporary one with
// only FetchFirst set is enough for the question.
void TtlQueryPropsDb2Form::cbFirstClick()
{
    TDB2QueryProperties e;
    e.FetchFirst = FcbFirst->isChecked();
    FeFirst->setEnabled(e.FetchFirstTextEnabled());
}

void TtlQueryPropsDb2Form::LoadFromObject()
{
    TDB2QueryProperties editor;
    // The editor starts with the text now in the field, "0" in a new dialog, so whatever text it
    // holds after Load can be written back below.
    editor.FetchFirstText = U16(FeFirst->text());
    editor.Load(*dynamic_cast<TtlUnionSubQuery&>(*EditedObject()).SelectNode());
    // Indexed by the mode value, so the order of the buttons must match the numbering of the
    // editor's modes: value 0 checks FrbNone, 1 FrbDistinct and 2 FrbAll.
    QRadioButton* const byMode[] = {FrbNone, FrbDistinct, FrbAll};
    byMode[editor.Mode]->setChecked(true);
    FcbFirst->setChecked(editor.FetchFirst);
    FeFirst->setText(Q16(editor.FetchFirstText));
    // Run by hand because setChecked emits no signal when the state stays the same.
    cbFirstClick();
    // 64 + 101 + 34 = 199, the same height the constructor sets.
    setFixedSize(362, FpTop->height() + FpSelectType->height() + FpButtons->height());
    byMode[editor.Mode]->setFocus();
}

// Every value comes from the controls. The Default button, or no button checked, gives smNone.
TDB2QueryProperties TtlQueryPropsDb2Form::Gathered() const
{
    TDB2QueryProperties e;
    e.Mode = FrbDistinct->isChecked() ? TDB2QueryProperties::smDistinct
             : FrbAll->isChecked()    ? TDB2QueryProperties::smAll
                                      : TDB2QueryProperties::smNone;
    e.FetchFirst = FcbFirst->isChecked();
    e.FetchFirstText = U16(FeFirst->text());
    return e;
}

void TtlQueryPropsDb2Form::ValidateControls()
{
    // Set before Validate runs, since a throwing check would skip any line after it. The row count
    // is the only typed value here.
    FocusOnFault(FeFirst);
    Gathered().Validate();
}

void TtlQueryPropsDb2Form::SaveToObject()
{
    // The cast throws std::bad_cast unless the edited object is a union sub-query.
    auto& query = dynamic_cast<TtlUnionSubQuery&>(*EditedObject());
    Gathered().Save(*query.SelectNode());
    query.ClearSQLNode();
}

} // namespace orvex
