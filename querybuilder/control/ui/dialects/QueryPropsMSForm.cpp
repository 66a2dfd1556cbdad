/*
 * Builds the dialog for the select mode, TOP, INTO and GROUP BY options of one SELECT and moves
 * them between the query and the controls. LoadFromObject fills FEditor from the query block and
 * then the controls from FEditor. Gathered overlays the control states on a copy of FEditor, and
 * ValidateControls and SaveToObject work on that copy. FEditor thus keeps what was loaded,
 * including IntoShown, which decides whether the INTO panel takes part at all.
 */
#include "querybuilder/control/ui/dialects/QueryPropsMSForm.h"

#include "querybuilder/control/QueryModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orvex {

using namespace formkit;

TtlQueryPropsMSForm::TtlQueryPropsMSForm(QWidget* parent) : TtlQBPropertiesForm(parent)
{
    setObjectName("TtlQueryPropsMSForm");
    setWindowTitle(Text("tlQBQueryProperties", u"Query Properties"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    FpSelectType = Panel(this, "pSelectType", 101);
    QGroupBox* select = Group(FpSelectType, "gbSelectType", "SELECT", QRect(8, 4, 336, 93));
    FrbNone = Radio(select, "rbNone", Text("tlQBDefault", u"Default"), QRect(16, 20, 200, 20));
    FrbDistinct = Radio(select, "rbDistinct", "DISTINCT", QRect(16, 44, 200, 20));
    FrbAll = Radio(select, "rbAll", "ALL", QRect(16, 68, 200, 20));

    FpTop = Panel(this, "pTop", 64);
    Bevel(FpTop, "Bevel1", QRect(8, 2, 336, 60));
    FcbTop = Check(FpTop, "cbTop", "TOP", QRect(16, 8, 80, 20));
    FeTop = Edit(FpTop, "eTop", QRect(100, 6, 236, 24), "0");
    FcbTopPercent = Check(FpTop, "cbTopPercent", "PERCENT", QRect(100, 36, 110, 20));
    FcbTopWithTies = Check(FpTop, "cbTopWithTies", "WITH TIES", QRect(216, 36, 120, 20));

    FpInto = Panel(this, "pInto", 64);
    Bevel(FpInto, "Bevel3", QRect(8, 2, 336, 60));
    FcbInto = Check(FpInto, "cbInto", "INTO", QRect(16, 20, 80, 20));
    FeInto = Edit(FpInto, "eInto", QRect(100, 18, 236, 24));

    FpGroupBy = Panel(this, "pGrpoupBy", 66);
    Bevel(FpGroupBy, "Bevel2", QRect(8, 2, 336, 62));
    Label(FpGroupBy, "lGroupBy", "GROUP BY", QRect(16, 8, 120, 20));
    FcbGroupByAll = Check(FpGroupBy, "cbGroupByAll", "ALL", QRect(16, 34, 80, 20));
    FcbGroupByWith = new QComboBox(FpGroupBy);
    FcbGroupByWith->setObjectName("cbGroupByWith");
    // The position in this list is the value exchanged with the editor's GroupByWith: 0 is no
    // suffix, 1 is WITH CUBE and 2 is WITH ROLLUP. Reordering the items would change what gets
    // loaded and saved.
    FcbGroupByWith->addItems({"(none)", "WITH CUBE", "WITH ROLLUP"});
    FcbGroupByWith->setGeometry(100, 32, 236, 24);

    FpButtons = AddButtonPanel(this);
    FpButtons->setFixedHeight(34);
    for (QWidget* panel : {FpSelectType, FpTop, FpInto, FpGroupBy})
        column->addWidget(panel);
    column->addStretch();
    column->addWidget(FpButtons);

    connect(FcbTop, &QCheckBox::toggled, this, [this] { cbTopClick(); });
    connect(FcbInto, &QCheckBox::toggled, this, [this] { cbIntoClick(); });
    setTabOrder(FcbTop, FeTop);
    FcbTop->setFocus();
    // The handlers run once by hand, because toggled is not emitted for boxes that merely start
    // unchecked.
    cbTopClick();
    cbIntoClick();
    setFixedSize(352, 101 + 64 + 64 + 66 + 34);
    AddLocalizer(this, {"Caption", "pButtons.bOk.Caption", "pButtons.bCancel.Caption", "pSelectType.gbSelectType.rbNone.Caption"});
}

void TtlQueryPropsMSForm::cbTopClick()
{
    const bool on = FcbTop->isChecked();
    // The casts give the braced list one element type, which the loop needs to deduce it.
    // Disabling does not clear anything: PERCENT and WITH TIES keep their ticks, and Gathered
    // still reads them next to Top = false.
    for (QWidget* w : {static_cast<QWidget*>(FeTop), static_cast<QWidget*>(FcbTopPercent),
                       static_cast<QWidget*>(FcbTopWithTies)})
        w->setEnabled(on);
}

void TtlQueryPropsMSForm::cbIntoClick() { FeInto->setEnabled(FcbInto->isChecked()); }

void TtlQueryPropsMSForm::LoadFromObject()
{
    auto& query = dynamic_cast<TtlUnionSubQuery&>(*EditedObject());
    // The callback has to run before WithGroupBy returns, since the lines below read FEditor.
    // Loading passes false here where SaveToObject passes true.
    WithGroupBy(query, false, [this](TSQLSubQuerySelectExpression& block) { FEditor.Load(block); });
    using Mode = TMSSQLQueryProperties::TSelectMode;
    (FEditor.SelectMode == Mode::All ? FrbAll : FEditor.SelectMode == Mode::Distinct ? FrbDistinct : FrbNone)
        ->setChecked(true);
    FcbTop->setChecked(FEditor.Top);
    FcbTopPercent->setChecked(FEditor.TopPercent);
    FcbTopWithTies->setChecked(FEditor.TopWithTies);
    FeTop->setText(Q16(FEditor.TopText));
    cbTopClick();
    // A hidden panel takes no room in the column layout, so the form height below has to leave it
    // out too.
    FpInto->setVisible(FEditor.IntoShown);
    if (FEditor.IntoShown) {
        FcbInto->setChecked(FEditor.Into);
        FeInto->setText(Q16(FEditor.IntoText));
        cbIntoClick();
    }
    FcbGroupByAll->setChecked(FEditor.GroupByAll);
    FcbGroupByWith->setCurrentIndex(FEditor.GroupByWith);
    // With the constructor's heights this gives 101 + 64 + 66 + 34 = 265, and 329 when the INTO
    // panel is shown.
    setFixedSize(352, FpSelectType->height() + FpTop->height() + FpGroupBy->height() + FpButtons->height() +
                          (FEditor.IntoShown ? FpInto->height() : 0));
    FcbTop->setFocus();
}

TMSSQLQueryProperties TtlQueryPropsMSForm::Gathered() const
{
    // Starting from the loaded editor carries over what has no control here, such as IntoShown.
    TMSSQLQueryProperties e = FEditor;
    using Mode = TMSSQLQueryProperties::TSelectMode;
    e.SelectMode = FrbDistinct->isChecked() ? Mode::Distinct : FrbAll->isChecked() ? Mode::All : Mode::None;
    e.Top = FcbTop->isChecked();
    e.TopText = U16(FeTop->text());
    e.TopPercent = FcbTopPercent->isChecked();
    e.TopWithTies = FcbTopWithTies->isChecked();
    // When the panel is hidden, LoadFromObject leaves its controls untouched, so a tick from an
    // earlier load could remain. The mask keeps it out of the result.
    e.Into = FEditor.IntoShown && FcbInto->isChecked();
    e.IntoText = U16(FeInto->text());
    e.GroupByAll = FcbGroupByAll->isChecked();
    e.GroupByWith = FcbGroupByWith->currentIndex();
    return e;
}

void TtlQueryPropsMSForm::ValidateControls()
{
    TSQLSubQuerySelectExpression& block = *dynamic_cast<TtlUnionSubQuery&>(*EditedObject()).SelectNode();
    TMSSQLQueryProperties e = Gathered();
    // The TOP text is checked alone first, so the focus lands on the field at fault.
    TMSSQLQueryProperties topOnly = e;
    // Only INTO is held back here. The second check then sees the full set, and as TOP has already
    // passed, a new fault is put on FeInto.
    topOnly.Into = false;
    FocusOnFault(FeTop);
    topOnly.Validate(block);
    FocusOnFault(FeInto);
    e.Validate(block);
}

void TtlQueryPropsMSForm::SaveToObject()
{
    auto& query = dynamic_cast<TtlUnionSubQuery&>(*EditedObject());
    // The controls are read once, before the block is opened for writing; the callback only copies
    // that snapshot into it.
    const auto edited = Gathered();
    WithGroupBy(query, true, [&](TSQLSubQuerySelectExpression& block) { edited.Save(block); });
    query.ClearSQLNode();
}

} // namespace orvex
