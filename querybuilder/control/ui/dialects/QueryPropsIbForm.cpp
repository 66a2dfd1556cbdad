/*
 * Builds the dialog for the select mode and the FIRST and SKIP counts, and carries its state to
 * and from the SELECT node of the edited query. LoadFromObject reads the node into a short-lived
 * TFirstSkipProperties and from there into the controls; Gathered goes the other way, and both
 * ValidateControls and SaveToObject start from it. No editor is kept between calls, so the
 * controls alone hold the edits. The Firebird form differs just in name, caption and localizer.
 */
#include "querybuilder/control/ui/dialects/QueryPropsIbForm.h"

#include "querybuilder/control/QueryModel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orvex {

using namespace formkit;
using TMode = TFirstSkipProperties::TSelectMode;

namespace {
// Made by each final class, so that the section is that class's name.
void AddIbLocalizer(QWidget* form)
{
    AddLocalizer(form, {"Caption", "pButtons.bOk.Caption", "pButtons.bCancel.Caption",
                        "pSelectType.gbSelectType.rbNone.Caption"});
}
} // namespace

// The shared constructor runs to its end before the localizer is added here. The Firebird form
// calls that shared constructor directly, so each form gets one localizer, not two.
TtlQueryPropsIbForm::TtlQueryPropsIbForm(QWidget* parent) : TtlQueryPropsIbForm(parent, "tlQueryPropsIbForm", "SELECT")
{
    AddIbLocalizer(this);
}

TtlQueryPropsIbForm::TtlQueryPropsIbForm(QWidget* parent, const char* name, const QString& selectCaption)
    : TtlQBPropertiesForm(parent)
{
    setObjectName(name);
    setWindowTitle(Text("tlQBQueryProperties", u"Query Properties"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    FpSelectType = Panel(this, "pSelectType", 101);
    QGroupBox* select = Group(FpSelectType, "gbSelectType", selectCaption, QRect(8, 4, 346, 93));
    FrbNone = Radio(select, "rbNone", Text("tlQBDefault", u"Default"), QRect(16, 20, 320, 20));
    FrbDistinct = Radio(select, "rbDistinct", "DISTINCT", QRect(16, 44, 320, 20));
    FrbAll = Radio(select, "rbAll", "ALL", QRect(16, 68, 320, 20));

    // FIRST sits on the caption line of the uncaptioned group box, as its title; SKIP to its right.
    FpTop = Panel(this, "pTop", 64);
    Group(FpTop, "GroupBox1", {}, QRect(8, 10, 346, 50));
    FcbFirst = Check(FpTop, "cbFirst", "FIRST", QRect(16, 2, 80, 20));
    FeFirst = Edit(FpTop, "eFirst", QRect(24, 28, 121, 24), "0");
    FcbSkip = Check(FpTop, "cbSkip", "SKIP", QRect(168, 30, 60, 20));
    FeSkip = Edit(FpTop, "eSkip", QRect(232, 28, 113, 24), "0");

    FpButtons = AddButtonPanel(this);
    FpButtons->setFixedHeight(34);
    column->addWidget(FpSelectType);
    column->addWidget(FpTop);
    column->addStretch();
    column->addWidget(FpButtons);

    connect(FcbFirst, &QCheckBox::toggled, this, [this] { cbFirstClick(); });
    connect(FcbSkip, &QCheckBox::toggled, this, [this] { cbFirstClick(); });
    setTabOrder(FcbFirst, FeFirst);
    setTabOrder(FeFirst, FcbSkip);
    setTabOrder(FcbSkip, FeSkip);
    // toggled fires only when a state changes, so the first enabled states have to be set by hand.
    cbFirstClick();
    setFixedSize(362, 101 + 64 + 34);
}

void TtlQueryPropsIbForm::cbFirstClick()
{
    // The enabling rules are asked of a scratch editor that carries just the two flags; its texts
    // stay at their defaults.
    TFirstSkipProperties e;
    e.First = FcbFirst->isChecked();
    e.Skip = FcbSkip->isChecked();
    FeFirst->setEnabled(e.FirstTextEnabled());
    FcbSkip->setEnabled(e.SkipEnabled());
    FeSkip->setEnabled(e.SkipTextEnabled());
}

void TtlQueryPropsIbForm::LoadFromObject()
{
    TFirstSkipProperties editor;
    // The current texts go in first, so a text that LoadBlock leaves alone comes back unchanged
    // below, for example the "0" the fields start with.
    editor.FirstText = U16(FeFirst->text());
    editor.SkipText = U16(FeSkip->text());
    editor.LoadBlock(*dynamic_cast<TtlUnionSubQuery&>(*EditedObject()).SelectNode());
    // Indexed by the number behind TSelectMode, so the order here has to follow that enum: index 1
    // picks FrbDistinct.
    QRadioButton* const byMode[] = {FrbNone, FrbDistinct, FrbAll};
    QRadioButton* mode = byMode[static_cast<int>(editor.SelectMode)];
    mode->setChecked(true);
    FcbFirst->setChecked(editor.First);
    FcbSkip->setChecked(editor.Skip);
    FeFirst->setText(Q16(editor.FirstText));
    FeSkip->setText(Q16(editor.SkipText));
    cbFirstClick();
    setFixedSize(362, FpTop->height() + FpSelectType->height() + FpButtons->height());
    mode->setFocus();
}

TFirstSkipProperties TtlQueryPropsIbForm::Gathered() const
{
    TFirstSkipProperties e;
    e.SelectMode = FrbDistinct->isChecked() ? TMode::Distinct : FrbAll->isChecked() ? TMode::All : TMode::None;
    e.First = FcbFirst->isChecked();
    e.FirstText = U16(FeFirst->text());
    e.Skip = FcbSkip->isChecked();
    e.SkipText = U16(FeSkip->text());
    return e;
}

void TtlQueryPropsIbForm::ValidateControls()
{
    TtlBaseSQLContext& context = *dynamic_cast<TtlUnionSubQuery&>(*EditedObject()).SelectNode()->Context();
    // FIRST first, then SKIP, so the focus goes to the field at fault.
    TFirstSkipProperties first = Gathered();
    // The second check takes both counts again. FIRST has passed by then, so a fault that is new
    // there is put on FeSkip.
    first.Skip = false;
    FocusOnFault(FeFirst);
    first.Validate(context);
    FocusOnFault(FeSkip);
    Gathered().Validate(context);
}

void TtlQueryPropsIbForm::SaveToObject()
{
    auto& query = dynamic_cast<TtlUnionSubQuery&>(*EditedObject());
    Gathered().SaveBlock(*query.SelectNode());
    query.ClearSQLNode();
}

TtlQueryPropsFbForm::TtlQueryPropsFbForm(QWidget* parent)
    : TtlQueryPropsIbForm(parent, "tlQueryPropsFbForm", "SELECT Type")
{
    AddIbLocalizer(this);
}

} // namespace orvex
