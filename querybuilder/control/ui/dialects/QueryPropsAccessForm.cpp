/*
 * Builds the Access dialog from fixed-height panels and moves values between its controls and a
 * TAccessQueryProperties editor. Loading reads the block into FEditor and then into the controls;
 * validating and saving each gather the controls into a new copy of that editor. The INTO panel
 * shows only when the loaded editor asks for it, and the window height follows.
 */
#include "querybuilder/control/ui/dialects/QueryPropsAccessForm.h"

#include "querybuilder/control/QueryModel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orvex {

using namespace formkit;

TtlQueryPropsAccessForm::TtlQueryPropsAccessForm(QWidget* parent) : TtlQBPropertiesForm(parent)
{
    setObjectName("tlQueryPropsAccessForm");
    setWindowTitle(Text("tlQBQueryProperties", u"Query Properties"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    FpSelectType = Panel(this, "pSelectType", 129);
    QGroupBox* select = Group(FpSelectType, "gbSelectType", "SELECT", QRect(8, 4, 336, 121));
    // The four buttons share the group box as parent, which makes them exclusive: checking one
    // clears the others.
    FrbNone = Radio(select, "rbNone", Text("tlQBDefault", u"Default"), QRect(16, 20, 200, 20));
    FrbDistinct = Radio(select, "rbDistinct", "DISTINCT", QRect(16, 44, 200, 20));
    FrbDistinctRow = Radio(select, "rbDistinctRow", "DISTINCTROW", QRect(16, 68, 200, 20));
    FrbAll = Radio(select, "rbAll", "ALL", QRect(16, 92, 200, 20));

    FpTop = Panel(this, "pTop", 64);
    Bevel(FpTop, "Bevel1", QRect(8, 2, 336, 60));
    FcbTop = Check(FpTop, "cbTop", "TOP", QRect(16, 8, 80, 20));
    FeTop = Edit(FpTop, "eTop", QRect(100, 6, 236, 24), "0");
    FcbTopPercent = Check(FpTop, "cbTopPercent", "PERCENT", QRect(100, 36, 110, 20));

    FpInto = Panel(this, "pInto", 64);
    Bevel(FpInto, "Bevel3", QRect(8, 2, 336, 60));
    FcbInto = Check(FpInto, "cbInto", "INTO", QRect(16, 8, 80, 20));
    FeInto = Edit(FpInto, "eInto", QRect(16, 32, 321, 24));

    FpButtons = AddButtonPanel(this);
    FpButtons->setFixedHeight(34);
    for (QWidget* panel : {FpSelectType, FpTop, FpInto})
        column->addWidget(panel);
    column->addStretch();
    column->addWidget(FpButtons);

    connect(FcbTop, &QCheckBox::toggled, this, [this] { cbTopClick(); });
    connect(FcbInto, &QCheckBox::toggled, this, [this] { cbIntoClick(); });
    // The toggled signal fires only on a change, so the handlers are run once by hand to disable
    // the fields of boxes that start unchecked.
    cbTopClick();
    cbIntoClick();
    setFixedSize(352, 129 + 64 + 64 + 34);
    // The paths are spelled with the object names given above, so renaming rbNone or one of its
    // parents means changing its path here as well.
    AddLocalizer(this, {"Caption", "pButtons.bOk.Caption", "pButtons.bCancel.Caption", "pTop.Caption",
                        "pSelectType.gbSelectType.rbNone.Caption"});
}

// Unticking TOP only disables the count and PERCENT; their values stay and are back in use when
// TOP is ticked again.
void TtlQueryPropsAccessForm::cbTopClick()
{
    FeTop->setEnabled(FcbTop->isChecked());
    FcbTopPercent->setEnabled(FcbTop->isChecked());
}

void TtlQueryPropsAccessForm::cbIntoClick() { FeInto->setEnabled(FcbInto->isChecked()); }

// The edited object must be a union sub-query; the reference cast throws std::bad_cast for
// anything else.
void TtlQueryPropsAccessForm::LoadFromObject()
{
    auto& query = dynamic_cast<TtlUnionSubQuery&>(*EditedObject());
    FEditor.Load(*query.SelectNode());
    using Mode = TAccessQueryProperties::TSelectMode;
    (FEditor.SelectMode == Mode::All           ? FrbAll
     : FEditor.SelectMode == Mode::Distinct    ? FrbDistinct
     : FEditor.SelectMode == Mode::DistinctRow ? FrbDistinctRow
                                               : FrbNone)
        ->setChecked(true);
    FcbTop->setChecked(FEditor.Top);
    FcbTopPercent->setChecked(FEditor.TopPercent);
    FeTop->setText(Q16(FEditor.TopText));
    // Needed although the signal is connected: setting a box to the state it already has emits
    // nothing.
    cbTopClick();
    FpInto->setVisible(FEditor.IntoShown);
    if (FEditor.IntoShown) {
        FcbInto->setChecked(FEditor.Into);
        FeInto->setText(Q16(FEditor.IntoText));
        cbIntoClick();
    }
    // With INTO shown the height is 64 + 129 + 34 + 64 = 291, without it 227, so the hidden panel
    // leaves no gap.
    setFixedSize(352, FpTop->height() + FpSelectType->height() + FpButtons->height() +
                          (FEditor.IntoShown ? FpInto->height() : 0));
    FcbTop->setFocus();
}

// Starts from the loaded editor, so that values without a control here, such as IntoShown, carry
// over. FEditor itself is not changed.
TAccessQueryProperties TtlQueryPropsAccessForm::Gathered() const
{
    TAccessQueryProperties e = FEditor;
    using Mode = TAccessQueryProperties::TSelectMode;
    e.SelectMode = FrbDistinct->isChecked()      ? Mode::Distinct
                   : FrbDistinctRow->isChecked() ? Mode::DistinctRow
                   : FrbAll->isChecked()         ? Mode::All
                                                 : Mode::None;
    e.Top = FcbTop->isChecked();
    e.TopText = U16(FeTop->text());
    e.TopPercent = FcbTopPercent->isChecked();
    // A hidden INTO panel counts as off, whatever state its check box was left in.
    e.Into = FEditor.IntoShown && FcbInto->isChecked();
    e.IntoText = U16(FeInto->text());
    return e;
}

void TtlQueryPropsAccessForm::ValidateControls()
{
    // Two passes tie a fault to its field. The first runs with INTO switched off while FeTop is
    // the field named; the second checks the full set with FeInto named, after the TOP values have
    // already passed.
    TSQLSubQuerySelectExpression& block = *dynamic_cast<TtlUnionSubQuery&>(*EditedObject()).SelectNode();
    TAccessQueryProperties e = Gathered();
    TAccessQueryProperties topOnly = e;
    topOnly.Into = false;
    FocusOnFault(FeTop);
    topOnly.Validate(block);
    FocusOnFault(FeInto);
    e.Validate(block);
}

void TtlQueryPropsAccessForm::SaveToObject()
{
    auto& query = dynamic_cast<TtlUnionSubQuery&>(*EditedObject());
    // The controls are gathered again here, as validation keeps nothing for the save.
    Gathered().Save(*query.SelectNode());
    query.ClearSQLNode();
}

} // namespace orvex
