/*
 * Builds the dialog for the select mode, LIMIT with OFFSET, and INTO with its TEMPORARY flag and
 * table name. The settings are loaded from and saved to two nodes, the SELECT node of the edited
 * query and the statement of its owning subquery, which Statement looks up. LoadFromObject fills
 * FEditor and then the controls; Gathered overlays the controls on a copy of FEditor for
 * ValidateControls and SaveToObject. IntoShown in FEditor decides whether the INTO panel is used.
 */
#include "querybuilder/control/ui/dialects/QueryPropsPgForm.h"

#include "querybuilder/control/QueryModel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orvex {

using namespace formkit;

TtlQueryPropsPgForm::TtlQueryPropsPgForm(QWidget* parent) : TtlQBPropertiesForm(parent)
{
    setObjectName("TtlQueryPropsPgForm");
    setWindowTitle(Text("tlQBQueryProperties", u"Query Properties"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    FpSelectType = Panel(this, "pSelectType", 101);
    QGroupBox* select = Group(FpSelectType, "gbSelectType", "SELECT Type", QRect(8, 4, 346, 93));
    FrbNone = Radio(select, "rbNone", Text("tlQBDefault", u"Default"), QRect(16, 20, 200, 20));
    FrbDistinct = Radio(select, "rbDistinct", "DISTINCT", QRect(16, 44, 200, 20));
    FrbAll = Radio(select, "rbAll", "ALL", QRect(16, 68, 200, 20));

    FpTop = Panel(this, "pTop", 93);
    QGroupBox* top = Group(FpTop, "GroupBox1", "", QRect(8, 2, 346, 87));
    FcbLimit = Check(top, "cbLimit", "LIMIT", QRect(16, 16, 90, 20));
    FeLimit = Edit(top, "eLimit", QRect(110, 14, 220, 24), "0");
    FcbOffset = Check(top, "cbOffset", "OFFSET", QRect(16, 52, 90, 20));
    FeOffset = Edit(top, "eOffset", QRect(110, 50, 220, 24), "0");

    FpInto = Panel(this, "pInto", 75);
    QGroupBox* into = Group(FpInto, "gbIntoClause", "", QRect(8, 2, 346, 69));
    FcheckIntoClause = Check(into, "checkIntoClause", "INTO", QRect(16, 12, 90, 20));
    FcheckTemporary = Check(into, "checkTemporary", "TEMPORARY", QRect(110, 12, 150, 20));
    FlblTable = Label(into, "lblTable", "TABLE", QRect(16, 40, 90, 20));
    FeditTableName = Edit(into, "editTableName", QRect(110, 38, 220, 24));

    FpButtons = AddButtonPanel(this);
    FpButtons->setFixedHeight(34);
    for (QWidget* panel : {FpSelectType, FpTop, FpInto})
        column->addWidget(panel);
    column->addStretch();
    column->addWidget(FpButtons);

    connect(FcbLimit, &QCheckBox::toggled, this, [this] { cbLimitClick(); });
    connect(FcbOffset, &QCheckBox::toggled, this, [this] { cbOffsetClick(); });
    connect(FcheckIntoClause, &QCheckBox::toggled, this, [this] { checkIntoClauseClick(); });
    // Nothing has been toggled yet, so the three handlers are called once to disable the fields of
    // the unchecked boxes.
    cbLimitClick();
    cbOffsetClick();
    checkIntoClauseClick();
    setFixedSize(362, 101 + 93 + 75 + 34);
    AddLocalizer(this, {"Caption", "pButtons.bOk.Caption", "pButtons.bCancel.Caption", "pSelectType.gbSelectType.rbNone.Caption"});
}

void TtlQueryPropsPgForm::cbLimitClick() { FeLimit->setEnabled(FcbLimit->isChecked()); }
// OFFSET depends on its own box only; unlike in the MySQL form, it can be edited without LIMIT.
void TtlQueryPropsPgForm::cbOffsetClick() { FeOffset->setEnabled(FcbOffset->isChecked()); }

void TtlQueryPropsPgForm::checkIntoClauseClick()
{
    const bool on = FcheckIntoClause->isChecked();
    FcheckTemporary->setEnabled(on);
    FeditTableName->setEnabled(on);
    FlblTable->setEnabled(on);
}

// Goes from the edited query up to its owning subquery and returns that one's source node. The
// first cast is checked and throws std::bad_cast for another kind of object; the second is not, so
// the source node has to be a TSQLSubSelectStatement.
TSQLSubSelectStatement& TtlQueryPropsPgForm::Statement() const
{
    auto& query = dynamic_cast<TtlUnionSubQuery&>(*EditedObject());
    return static_cast<TSQLSubSelectStatement&>(*query.OwnerSubQuery()->SourceNode());
}

void TtlQueryPropsPgForm::LoadFromObject()
{
    auto& query = dynamic_cast<TtlUnionSubQuery&>(*EditedObject());
    FEditor.Load(Statement(), *query.SelectNode());
    using Mode = TPgSQLQueryProperties::TSelectMode;
    (FEditor.SelectMode == Mode::All ? FrbAll : FEditor.SelectMode == Mode::Distinct ? FrbDistinct : FrbNone)
        ->setChecked(true);
    FcbLimit->setChecked(FEditor.Limit);
    // The text is replaced only if the clause is present. Otherwise the field keeps what it had,
    // on a first load the "0" from the constructor, which is then ready when the box is ticked.
    if (FEditor.Limit)
        FeLimit->setText(Q16(FEditor.LimitText));
    cbLimitClick();
    FcbOffset->setChecked(FEditor.Offset);
    if (FEditor.Offset)
        FeOffset->setText(Q16(FEditor.OffsetText));
    // Called directly as well, since setChecked emits nothing when the box already has that state.
    cbOffsetClick();
    FpInto->setVisible(FEditor.IntoShown);
    if (FEditor.IntoShown) {
        FcheckIntoClause->setChecked(FEditor.Into);
        FcheckTemporary->setChecked(FEditor.Temporary);
        FeditTableName->setText(Q16(FEditor.IntoText));
        checkIntoClauseClick();
    }
    // Comes to 93 + 101 + 34 = 228 with the panel heights from the constructor, plus 75 when the
    // INTO panel is shown.
    setFixedSize(362, FpTop->height() + FpSelectType->height() + FpButtons->height() +
                          (FEditor.IntoShown ? FpInto->height() : 0));
    // Exactly one of the three buttons is checked by now, so the last branch stands for ALL.
    FrbNone->isChecked() ? FrbNone->setFocus() : FrbDistinct->isChecked() ? FrbDistinct->setFocus() : FrbAll->setFocus();
}

TPgSQLQueryProperties TtlQueryPropsPgForm::Gathered() const
{
    // Keeps IntoShown and whatever else the dialog has no control for.
    TPgSQLQueryProperties e = FEditor;
    using Mode = TPgSQLQueryProperties::TSelectMode;
    e.SelectMode = FrbDistinct->isChecked() ? Mode::Distinct : FrbAll->isChecked() ? Mode::All : Mode::None;
    e.Limit = FcbLimit->isChecked();
    e.LimitText = U16(FeLimit->text());
    e.Offset = FcbOffset->isChecked();
    e.OffsetText = U16(FeOffset->text());
    // The INTO controls are not refreshed while their panel is hidden, so a tick left there must
    // not count.
    e.Into = FEditor.IntoShown && FcheckIntoClause->isChecked();
    e.Temporary = FcheckTemporary->isChecked();
    e.IntoText = U16(FeditTableName->text());
    return e;
}

void TtlQueryPropsPgForm::ValidateControls()
{
    // Each field is checked alone in the dialog's order, so the focus lands on the one at fault.
    TPgSQLQueryProperties e = Gathered();
    TPgSQLQueryProperties part = e;
    // Leaves LIMIT as the first clause to be checked. OFFSET is added for the second check, and
    // the third uses e, which by then differs from part only in Into.
    part.Offset = part.Into = false;
    FocusOnFault(FeLimit);
    part.Validate(*SQLContext());
    part.Offset = e.Offset;
    FocusOnFault(FeOffset);
    part.Validate(*SQLContext());
    FocusOnFault(FeditTableName);
    e.Validate(*SQLContext());
}

void TtlQueryPropsPgForm::SaveToObject()
{
    auto& query = dynamic_cast<TtlUnionSubQuery&>(*EditedObject());
    Gathered().Save(Statement(), *query.SelectNode());
    query.ClearSQLNode();
    // Save is given the owner's statement as well as the SELECT node, so ClearSQLNode is called on
    // both objects. The other dialect forms write to the SELECT node alone and clear just the
    // query.
    query.OwnerSubQuery()->ClearSQLNode();
}

} // namespace orvex
