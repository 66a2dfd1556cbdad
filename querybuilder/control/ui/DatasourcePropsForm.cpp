/*
 * Builds two property dialogs from plain Qt widgets and moves values between their controls and
 * the edited model object. Each constructor assembles panels with the local helpers and runs the
 * localizer once the named controls exist; LoadFromObject then fills the controls and sizes the
 * window, and SaveToObject writes the choices back. The link dialog has a step between these:
 * ValidateControls parses the typed text into FNewCondition, which SaveToObject consumes, so
 * validation has to come first. FLink, set while loading, is a plain pointer shared by saving and
 * the checkbox handlers.
 */
#include "querybuilder/control/ui/DatasourcePropsForm.h"

#include "framework/ui/UiText.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/control/ui/QBLocalizerForm.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/SyntaxProvider.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace orvex {

namespace {

QWidget* Panel(QWidget* parent, const char* name, int height)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    // A height of 0 or less leaves the panel's height to its layout or parent.
    if (height > 0)
        panel->setFixedHeight(height);
    return panel;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text, const QRect& rect)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(rect);
    return label;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QRect& rect, bool readOnly)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(rect);
    edit->setReadOnly(readOnly);
    if (readOnly) {
        // The button face of a read-only edit.
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        edit->setPalette(palette);
    }
    return edit;
}

// Labels and edits follow the panel's width.
class TStretchPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // Each child keeps its position and height and ends 8 pixels before the right edge: in a
        // panel 356 wide, a child at x = 8 becomes 356 - 8 - 8 = 340 wide. The widths given to
        // Label and Edit are only starting values, and two children placed side by side would
        // overlap.
        for (QObject* child : children())
            if (auto* w = qobject_cast<QWidget*>(child))
                w->resize(width() - w->x() - 8, w->height());
    }
};

QWidget* StretchPanel(QWidget* parent, const char* name, int height)
{
    auto* panel = new TStretchPanel(parent);
    panel->setObjectName(name);
    if (height > 0)
        panel->setFixedHeight(height);
    return panel;
}

} // namespace

// ---- datasource

TtlDatasourcePropsForm::TtlDatasourcePropsForm(QWidget* parent) : TtlQBPropertiesForm(parent)
{
    setObjectName("TtlDatasourcePropsForm");
    setWindowTitle("Datasource Properties");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    FpDatasource = StretchPanel(this, "pDatasource", 101);
    Label(FpDatasource, "lObject", "Object", QRect(8, 8, 340, 18));
    FeObj = Edit(FpDatasource, "eObj", QRect(8, 26, 340, 24), true);
    Label(FpDatasource, "lAlias", "Alias", QRect(8, 54, 340, 18));
    FeAlias = Edit(FpDatasource, "eAlias", QRect(8, 72, 340, 24), false);
    FpButtons = AddButtonPanel(this);
    FpButtons->setFixedHeight(34);
    column->addWidget(FpDatasource);
    column->addStretch();
    column->addWidget(FpButtons);
    resize(356, 228);
    // The dotted keys spell out the object names given above, so renaming a control means changing
    // its key as well.
    FLocalizer = new TtlQBLocalizerForm(this, {"Caption", "pButtons.bOk.Caption", "pButtons.bCancel.Caption",
                                               "pDatasource.lObject.Caption", "pDatasource.lAlias.Caption"});
    FLocalizer->Loaded();
    FeAlias->setFocus();
}

// The edited object must be a TtlDatasource, since the reference cast throws std::bad_cast
// otherwise. A datasource without a source node shows an empty object name. The height shrinks
// from the constructor's 228 to the two fixed panels, 34 + 101 = 135.
void TtlDatasourcePropsForm::LoadFromObject()
{
    auto& datasource = dynamic_cast<TtlDatasource&>(*EditedObject());
    TSQLFromSource* source = datasource.SourceNode();
    FeObj->setText(source != nullptr ? Q(source->GetSourceSQLText(SQLContext()->SQLBuilderPlain())) : QString());
    FeAlias->setText(Q(datasource.GetAlias()));
    resize(width(), FpButtons->height() + FpDatasource->height());
    FeAlias->setFocus();
}

void TtlDatasourcePropsForm::SaveToObject()
{
    auto& datasource = dynamic_cast<TtlDatasource&>(*EditedObject());
    const std::u16string alias = FeAlias->text().toStdU16String();
    // An untouched alias leaves the model alone, so pressing OK without an edit makes no SetAlias
    // call.
    if (alias == datasource.GetAlias())
        return;
    // Clearing the alias of a TtlDataSourceQuery gives it "Query1" instead of an empty name; for
    // other datasources the empty text is passed on and removes the alias text.
    if (alias.empty() && dynamic_cast<TtlDataSourceQuery*>(&datasource) != nullptr)
        datasource.SetAlias(u"Query1");
    else
        datasource.SetAlias(alias);
}

// ---- link

TtlLinkPropsForm::TtlLinkPropsForm(QWidget* parent) : TtlQBPropertiesForm(parent)
{
    setObjectName("TtlLinkPropsForm");
    setWindowTitle("Link Properties");
    setMinimumSize(358, 180);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The two halves inside this panel belong to no layout; FormResize positions them by hand.
    FpObjects = Panel(this, "pObjects", 73);
    FpLeftObj = StretchPanel(FpObjects, "pLeftObj", 73);
    Label(FpLeftObj, "lLeftObject", "Left object", QRect(8, 4, 160, 18));
    FeLeftObj = Edit(FpLeftObj, "eLeftObj", QRect(8, 22, 160, 24), true);
    FcbAllFromLeft = new QCheckBox("Select All From Left", FpLeftObj);
    FcbAllFromLeft->setObjectName("cbAllFromLeft");
    FcbAllFromLeft->setGeometry(8, 50, 160, 20);
    FpRightObj = StretchPanel(FpObjects, "pRightObj", 73);
    Label(FpRightObj, "lRightObject", "Right object", QRect(8, 4, 160, 18));
    FeRightObj = Edit(FpRightObj, "eRightObj", QRect(8, 22, 160, 24), true);
    FcbAllFromRight = new QCheckBox("Select All From Right", FpRightObj);
    FcbAllFromRight->setObjectName("cbAllFromRight");
    FcbAllFromRight->setGeometry(8, 50, 160, 20);

    FpExpression = StretchPanel(this, "pExpression", 48);
    Label(FpExpression, "lJoinExpression", "Join expression", QRect(8, 2, 336, 18));
    FeExpression = Edit(FpExpression, "eExpression", QRect(8, 20, 336, 24), false);
    // Stays hidden until LoadFromObject has a link to show, and ValidateControls skips the
    // expression while it is hidden.
    FpExpression->setVisible(false);

    FpButtons = AddButtonPanel(this);
    FpButtons->setFixedHeight(34);
    column->addWidget(FpObjects);
    column->addWidget(FpExpression);
    column->addStretch();
    column->addWidget(FpButtons);

    // The clicked signal comes from the user's action and not from setChecked, so neither filling
    // the boxes in ShowSides nor one handler clearing the other box sets off a handler.
    connect(FcbAllFromLeft, &QCheckBox::clicked, this, [this] { cbAllFromLeftClick(); });
    connect(FcbAllFromRight, &QCheckBox::clicked, this, [this] { cbAllFromRightClick(); });
    resize(352, 155);
    FLocalizer = new TtlQBLocalizerForm(
        this, {"Caption", "pButtons.bOk.Caption", "pButtons.bCancel.Caption", "pObjects.pLeftObj.lLeftObject.Caption",
               "pObjects.pLeftObj.cbAllFromLeft.Caption", "pObjects.pRightObj.lRightObject.Caption",
               "pObjects.pRightObj.cbAllFromRight.Caption", "pSimple.lLeftField.Caption", "pSimple.lRightField.Caption"});
    FLocalizer->Loaded();
    // Qt holds back the resize event of a widget that is not shown yet, so the halves are placed
    // here directly.
    FormResize();
}

TtlLinkPropsForm::~TtlLinkPropsForm() = default;

// FLink has to be set before ShowSides, which reads it, and the link must outlive its use by the
// dialog. A link without a condition leaves the expression empty. The panels add up to 73 + 48 +
// 34 = 155, below the minimum height of 180, so 180 is used.
void TtlLinkPropsForm::LoadFromObject()
{
    FLink = &dynamic_cast<TtlLink&>(*EditedObject());
    ShowSides();
    FpExpression->setVisible(true);
    if (TSQLExpressionItem* condition = FLink->Condition())
        FeExpression->setText(Q(NodeToSQLText(*condition, SQLContext()->SQLBuilderPlain())));
    // The minimum height takes over when the panels are lower.
    resize(width(), std::max(minimumHeight(), FpObjects->height() + FpExpression->height() + FpButtons->height()));
    FeExpression->setFocus();
}

void TtlLinkPropsForm::ShowSides()
{
    TtlDatasource* left = FLink->LeftSource();
    TtlDatasource* right = FLink->RightSource();
    FcbAllFromLeft->setChecked(FLink->LeftAllRows);
    FcbAllFromRight->setChecked(FLink->RightAllRows);
    FeLeftObj->setText(left != nullptr ? Q(left->GetCaption()) : QString());
    FeRightObj->setText(right != nullptr ? Q(right->GetCaption()) : QString());
    // A link that is not WhereStyle can always keep all rows of a side; a WhereStyle one only if
    // CanUseOuterJoin agrees. Disabled boxes still show the link's current state, and SaveToObject
    // still reads them.
    const bool enabled = !FLink->WhereStyle || FLink->CanUseOuterJoin();
    FcbAllFromLeft->setEnabled(enabled);
    FcbAllFromRight->setEnabled(enabled);
}

void TtlLinkPropsForm::FormResize()
{
    // The right half takes the odd pixel: a width of 359 splits into 179 and 180, leaving no gap.
    const int half = width() / 2;
    FpLeftObj->setGeometry(0, 0, half, FpObjects->height());
    FpRightObj->setGeometry(half, 0, width() - half, FpObjects->height());
}

void TtlLinkPropsForm::resizeEvent(QResizeEvent* event)
{
    TtlQBPropertiesForm::resizeEvent(event);
    FormResize();
}

// In a WhereStyle link the two boxes exclude each other, so ticking one clears the other. Other
// links may have both ticked, which SaveToObject turns into a full join. FLink is null until an
// object is loaded.
void TtlLinkPropsForm::cbAllFromLeftClick()
{
    if (FLink != nullptr && FLink->WhereStyle && FcbAllFromLeft->isChecked())
        FcbAllFromRight->setChecked(false);
}

void TtlLinkPropsForm::cbAllFromRightClick()
{
    if (FLink != nullptr && FLink->WhereStyle && FcbAllFromRight->isChecked())
        FcbAllFromLeft->setChecked(false);
}

void TtlLinkPropsForm::ValidateControls()
{
    // Drops the result of an earlier attempt, so a failed or skipped validation cannot leave an
    // old condition for SaveToObject to apply.
    FNewCondition.reset();
    // isVisibleTo tests whether the panel itself was hidden, and so works even while the dialog is
    // not on screen.
    if (!FpExpression->isVisibleTo(this))
        return;
    const std::u16string text = FeExpression->text().toStdU16String();
    try {
        FNewCondition = SQLContext()->ParseSearchCondition(text, true, false);
    } catch (const std::exception&) {
        FNewCondition.reset();
    }
    // A parser exception and a null result end the same way: focus goes to the edit and the error
    // quotes the typed text.
    if (FNewCondition == nullptr) {
        FocusOnFault(FeExpression);
        throw Exception(U8(QBFormat(QBText("tlQBBadExpression", u"\"%s\" is not valid expression"), {text})));
    }
}

void TtlLinkPropsForm::SaveToObject()
{
    // The parsed tree is prepared against the link's name scope while this form still owns it,
    // then handed over, leaving FNewCondition null. Unedited text is parsed and replaced too; a
    // null value means the expression was not validated and the link keeps its condition.
    if (FNewCondition != nullptr) {
        FNewCondition->PrepareAndFixup(FLink->NameScope());
        FLink->SetConditionKeepStyle(std::move(FNewCondition));
    }
    const bool left = FcbAllFromLeft->isChecked();
    const bool right = FcbAllFromRight->isChecked();
    // Both boxes must be tested first, or a full join would be saved as a one-sided one. With only
    // the right box ticked the kind is right, and with neither it is inner.
    if (left && right)
        FLink->SetJoinKind(TSQLJoinKindFull::Class);
    else if (right)
        FLink->SetJoinKind(TSQLJoinKindRight::Class);
    else if (left)
        FLink->SetJoinKind(TSQLJoinKindLeft::Class);
    else
        FLink->SetJoinKind(TSQLJoinKindInner::Class);
    // The group is notified last, when condition and join kind are both in place; a link outside a
    // group has nobody to notify.
    if (FLink->Group() != nullptr)
        FLink->Group()->Changed();
}

// Each factory call creates a new dialog and returns it in a unique_ptr, so the receiver owns it
// even when a parent widget is given.
void RegisterVisualPropertiesForms()
{
    RegisterPropertiesForm(kLinkPropsForm, [](QWidget* parent) { return std::make_unique<TtlLinkPropsForm>(parent); });
    RegisterPropertiesForm(kDatasourcePropsForm,
                           [](QWidget* parent) { return std::make_unique<TtlDatasourcePropsForm>(parent); });
}

} // namespace orvex
