/*
 * Shows the union structure of a sub-query as a row of small controls: a button for a block, a
 * pair of brackets for a group and an operator sign before an operand that follows another. The
 * bar keeps the controls in maps keyed by the model's operands; Rebuild retires those whose
 * operand has left the tree, makes the missing ones and lets AlignControls place them in tree
 * order. Edits go the other way: menu commands and drops call the model's operands, and after a
 * drop the bar reads the tree again. While a drag runs, FDragged holds the dragged control, and
 * the cases CanDrop permits for a bracket have to match the calls Drop makes for them.
 */
#include "querybuilder/control/ui/UnionNavBar.h"

#include "querybuilder/control/QueryModel.h"
#include "querybuilder/control/ui/PropertiesForm.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/SyntaxProvider.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMessageBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <set>

namespace orvex {

namespace {

// The format marks a drag as one of a union part; its data stays empty, because the dragged
// control itself is held in FDragged.
constexpr const char* KDragFormat = "application/x-orvex-union-part";

QFont BarFont()
{
    QFont font("Arial");
    font.setBold(true);
    font.setPixelSize(13);
    return font;
}

// The operand's place among its siblings, counted from 0; -1 when it has no parent group. Callers
// use index > 0 to mean that another operand stands before it.
int IndexIn(const TtlQueryBase* operand)
{
    const TtlUnionGroup* parent = operand->ParentGroup();
    if (parent == nullptr)
        return -1;
    const auto& items = parent->Items();
    return static_cast<int>(std::find(items.begin(), items.end(), operand) - items.begin());
}

// Returns the first match. A group stands twice in the lists of CollectOperands, so for a group
// this is the place of its left bracket.
int PositionIn(const std::vector<TtlQueryBase*>& list, const TtlQueryBase* operand)
{
    auto it = std::find(list.begin(), list.end(), operand);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Two overlapping circles; the operator's part is filled (ALL: drawn twice, offset).
void PaintOperatorPicture(QPainter& p, const std::string& name)
{
    // The circles span x 1 to 10 and 6 to 15, so they share a lens 4 wide and fit the operator's
    // fixed 16 by 16 pixels.
    const QRectF left(1, 4, 9, 9), right(6, 4, 9, 9);
    QPainterPath a, b;
    a.addEllipse(left);
    b.addEllipse(right);
    QPainterPath filled;
    // rfind with position 0 is a prefix test, so a name with a further ending still gets the
    // picture of its operator. A name with neither prefix is drawn as an intersection.
    if (name.rfind("TLQB_UNION", 0) == 0)
        filled = a.united(b);
    else if (name.rfind("TLQB_EXCEPT", 0) == 0)
        filled = a.subtracted(b);
    else
        filled = a.intersected(b);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(filled, QColor(70, 110, 190));
    p.setPen(QPen(Qt::black, 1));
    p.drawPath(a);
    p.drawPath(b);
    // A name ending in ALL gets a line above the circles. The length test comes first because
    // size() - 3 would wrap around for a shorter name.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "ALL") == 0) {
        p.setPen(QPen(Qt::black, 1.5));
        p.drawLine(QPointF(3, 1.5), QPointF(13, 1.5));
    }
}

} // namespace

// ---- operator

TtlUnionOperator::TtlUnionOperator(TtlQueryBase& owner, QWidget* parent) : QWidget(parent), FOwner(owner)
{
    setFont(BarFont());
    setFixedSize(16, 16);
    UpdateCaption();
}

void TtlUnionOperator::SetOperatorText(const std::u16string& text)
{
    // An empty text falls back to "union", so the caption and the tool tip have a word to show.
    FOperatorText = text.empty() ? u"union" : text;
    UpdateCaption();
    update();
}

void TtlUnionOperator::SetUnionAll(bool all)
{
    FAll = all;
    UpdateCaption();
    update();
}

void TtlUnionOperator::UpdateCaption()
{
    // For "except" the caption is "e" and the tool tip "except"; with the ALL flag set they become
    // "ea" and "except all".
    const QString word = QString::fromStdU16String(FOperatorText).toLower();
    FCaption = word.left(1) + (FAll ? "a" : "");
    setToolTip(word + (FAll ? " all" : ""));
}

// The picture is chosen from the owner's operator text at paint time, not from FOperatorText, so a
// change in the model needs a repaint to show. Without a syntax provider, or without a picture for
// the operator, a plain frame is drawn.
void TtlUnionOperator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    TtlBaseSQLContext* context = FOwner.SQLContext();
    const char* picture = nullptr;
    if (context != nullptr && context->SyntaxProvider() != nullptr)
        picture = TtlBaseSyntaxProvider::GetUnionOperatorBitmap(FOwner.GetUnionOperatorText());
    if (picture == nullptr) {
        // drawRect with a one pixel pen reaches one pixel beyond the rectangle's width and height,
        // so both are reduced to keep the right and bottom edges inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    PaintOperatorPicture(p, picture);
}

// Builds the menu afresh from the operators of the current syntax. The operator owns the menu, so
// the returned pointer holds until the next call; without a syntax provider the menu is empty.
QMenu* TtlUnionOperator::BuildPopupMenu()
{
    FMenu = std::make_unique<QMenu>();
    TtlBaseSQLContext* context = FOwner.SQLContext();
    if (context == nullptr || context->SyntaxProvider() == nullptr)
        return FMenu.get();
    std::vector<std::u16string> operators;
    context->SyntaxProvider()->GetUnionOperators(operators);
    const std::u16string current = QBUpper(FOwner.GetUnionOperatorText());
    for (const std::u16string& text : operators) {
        QAction* action = FMenu->addAction(QString::fromStdU16String(text));
        action->setCheckable(true);
        // Both sides are put in upper case, so the current operator is ticked however its letters
        // are written in the model.
        action->setChecked(QBUpper(text) == current);
        TtlQueryBase* owner = &FOwner;
        // The text is captured by value because the list of operators is gone by the time the user
        // picks an item.
        connect(action, &QAction::triggered, this, [owner, text] { owner->SetUnionOperatorText(text); });
    }
    return FMenu.get();
}

void TtlUnionOperator::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // The menu opens on a plain left click: no modifier key, and no other mouse button still held.
    // popup returns at once, which is why the menu lives in a member and not in a local.
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier && event->buttons() == Qt::NoButton)
        BuildPopupMenu()->popup(mapToGlobal(event->position().toPoint()));
}

// ---- button

TtlUnionButton::TtlUnionButton(TtlUnionSubQuery& owner, TtlUnionNavBar& bar)
    : QToolButton(&bar), FOwner(owner), FBar(bar)
{
    setFont(BarFont());
    setText(QString::fromStdU16String(QBText("tlQBUnionButtonCaption", u"Q")));
    setCheckable(true);
    // Qt applies auto-exclusion among checkable buttons of the same parent, so checking one
    // block's button unchecks the others in the bar.
    setAutoExclusive(true);
    setFixedSize(22, 22);
    // The sub-query is looked up at the click and not kept from construction; a block without one
    // ignores the click.
    connect(this, &QToolButton::clicked, this, [this] {
        if (TtlSubQuery* query = FOwner.OwnerSubQuery())
            query->SetActiveUnionSubQuery(&FOwner);
    });
}

// A move of more than 4 pixels along either axis counts as a drag: from (10, 10), a move to (14,
// 14) does not start one, a move to (15, 10) does. Brackets share this test.
bool TtlUnionButton::StartsDrag(QPoint press, QPoint now)
{
    return std::abs(now.x() - press.x()) > 4 || std::abs(now.y() - press.y()) > 4;
}

void TtlUnionButton::mousePressEvent(QMouseEvent* event)
{
    // The block is active before anything else, so a drag starts from the active block.
    SetDown(true);
    // click() emits clicked, so the handler from the constructor activates the block on the press
    // already, without waiting for the release.
    click();
    QToolButton::mousePressEvent(event);
    FPress = event->position().toPoint();
}

void TtlUnionButton::mouseMoveEvent(QMouseEvent* event)
{
    QToolButton::mouseMoveEvent(event);
    // An x of -10 in FPress means that no press is waiting to become a drag.
    if (FPress.x() != -10 && isChecked() && (event->buttons() & Qt::LeftButton) &&
        StartsDrag(FPress, event->position().toPoint())) {
        // The mark is cleared before StartDrag, because the drag runs inside that call and a move
        // handled afterwards must not start a second one from the same press.
        FPress.setX(-10);
        FBar.StartDrag(this);
    }
}

void TtlUnionButton::mouseReleaseEvent(QMouseEvent* event)
{
    QToolButton::mouseReleaseEvent(event);
    FPress.setX(-10);
}

void TtlUnionButton::contextMenuEvent(QContextMenuEvent* event)
{
    FBar.UnionSubQueryMenu(FOwner, this)->popup(event->globalPos());
}

void TtlUnionButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    QToolButton::mouseDoubleClickEvent(event);
    ShowPropertiesDialog(FOwner, this);
}

// ---- brackets

TtlBracket::TtlBracket(TtlUnionGroup& owner, bool left, TtlUnionNavBar& bar)
    : QLabel(left ? "(" : ")", &bar), FOwner(owner), FLeft(left), FBar(bar)
{
    setFont(BarFont());
    setAlignment(Qt::AlignCenter);
    // Only the width is fixed here; AlignControls gives the bracket the full height of the row.
    setFixedWidth(10);
}

void TtlBracket::contextMenuEvent(QContextMenuEvent* event)
{
    FBar.BracketMenu(FOwner, FLeft, this)->popup(event->globalPos());
}

void TtlBracket::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    FPress = event->position().toPoint();
}

void TtlBracket::mouseMoveEvent(QMouseEvent* event)
{
    QLabel::mouseMoveEvent(event);
    if (FPress.x() != -10 && (event->buttons() & Qt::LeftButton) &&
        TtlUnionButton::StartsDrag(FPress, event->position().toPoint())) {
        // Cleared before the drag, as in the button: the next press sets it again.
        FPress.setX(-10);
        FBar.StartDrag(this);
    }
}

// ---- popup menus of buttons and brackets

namespace {

// Fills the builder's shared menu when the bar sits in a builder, else a menu of the bar's own.
class TMenuFiller {
public:
    TMenuFiller(QWidget* control, std::unique_ptr<QMenu>& own) : FControl(control)
    {
        // The search starts at the control itself and goes up its parents, stopping at the nearest
        // builder widget.
        for (QWidget* w = control; w != nullptr && FBuilder == nullptr; w = w->parentWidget())
            FBuilder = qobject_cast<TtlQueryBuilderWidget*>(w);
        if (FBuilder != nullptr) {
            // The builder's menu is shared, so the items of its previous use have to go before new
            // ones are added.
            FBuilder->ClearPopupMenu();
            FMenu = &FBuilder->PopupMenu();
        } else {
            // Assigning the new menu frees the one from the last call; the owner of the pointer
            // keeps this one alive after the filler is gone.
            own = std::make_unique<QMenu>();
            FMenu = own.get();
        }
    }
    void Add(const char* key, const char16_t* text, bool enabled, std::function<void()> command)
    {
        const QString caption = QString::fromStdU16String(QBText(key, text));
        // A refused command (the dialect allows no more unions) says why and changes nothing more.
        auto action = [command = std::move(command)] {
            // The command runs from a menu signal, and Qt does not support exceptions passing
            // through its signal delivery, so a refusal is turned into a message here.
            try {
                command();
            } catch (const std::exception& e) {
                QMessageBox::warning(QApplication::activeWindow(), QString(), QString::fromUtf8(e.what()));
            }
        };
        if (FBuilder != nullptr) {
            FBuilder->AddPopupMenuItem(nullptr, caption, std::move(action), false, false, enabled);
            return;
        }
        QAction* item = FMenu->addAction(caption);
        item->setEnabled(enabled);
        QObject::connect(item, &QAction::triggered, FMenu, [action = std::move(action)] { action(); });
    }
    void Separator() { FMenu->addSeparator(); }
    // Call this last: the builder's handler then sees the finished menu, with its items and their
    // enabled states. A menu of the bar's own is returned as it is.
    QMenu* Finish(TtlQueryBuilderControlOwner* owner)
    {
        if (FBuilder != nullptr)
            FBuilder->DoValidatePopupMenu(owner, FControl);
        return FMenu;
    }

private:
    QWidget* FControl;
    TtlQueryBuilderWidget* FBuilder = nullptr;
    QMenu* FMenu = nullptr;
};

// Decides by the nearest sub-query above the operand, not by the outermost one. For a block of a
// sub-query nested in a main query the walk stops at the nested one and gives false, though a
// TtlQuery stands further up. An operand under no sub-query counts as main.
bool InMainQuery(const TtlQueryBase& operand)
{
    for (const TtlQueryBuilderControlOwner* o = &operand; o != nullptr; o = o->Parent())
        if (dynamic_cast<const TtlSubQuery*>(o) != nullptr)
            return dynamic_cast<const TtlQuery*>(o) != nullptr;
    return true;
}

} // namespace

QMenu* TtlUnionNavBar::UnionSubQueryMenu(TtlUnionSubQuery& block, QWidget* control)
{
    TMenuFiller menu(control, FMenu);
    TtlBaseSyntaxProvider* provider = block.SQLContext() != nullptr ? block.SQLContext()->SyntaxProvider() : nullptr;
    const bool main = InMainQuery(block);
    // A syntax can permit unions and brackets in the main query but not in sub-queries, so the
    // place of the block selects the question asked. Without a provider these commands are
    // disabled.
    const bool unions = provider != nullptr && (main ? provider->IsSupportUnions() : provider->IsSupportUnionsInSubQueries());
    const bool brackets = provider != nullptr &&
                          (main ? provider->IsSupportUnionBrackets() : provider->IsSupportUnionBracketsInSubQueries());
    TtlUnionSubQuery* b = &block;
    menu.Add("tlMoveLeft", u"Move Left", block.CanMoveLeft(), [b] { b->MoveLeft(); });
    menu.Add("tlMoveRight", u"Move Right", block.CanMoveRight(), [b] { b->MoveRight(); });
    menu.Separator();
    menu.Add("tlQBNewUnionSubQuery", u"New Union Sub-Query", unions, [b] { b->NewUnionSubQuery(); });
    menu.Add("tlQBCopyToNewUnionSubQuery", u"Copy Union Sub-Query", unions, [b] { b->CopyToNewUnionSubQuery(); });
    menu.Add("tlQBEncloseInBrackets", u"Enclose In Brackets", brackets, [b] { b->EncloseInBrackets(); });
    menu.Add("tlQBRemove", u"Remove", block.CanRemove(), [b] { b->Remove(); });
    return menu.Finish(&block);
}

// Offers to move one bracket over the neighbouring operand, which changes what the group holds.
// For A (B C) D the left bracket can take in A or let out B, and the right one can let out C or
// take in D.
QMenu* TtlUnionNavBar::BracketMenu(TtlUnionGroup& group, bool left, QWidget* control)
{
    TMenuFiller menu(control, FMenu);
    TtlUnionGroup* g = &group;
    TtlUnionGroup* parent = group.ParentGroup();
    // The conditional yields a temporary list, which the reference keeps alive to the end of the
    // method. A group without a parent gets an empty list.
    const auto& siblings = parent != nullptr ? parent->Items() : std::vector<TtlQueryBase*>{};
    // Without a parent the index is -1, and the tests on it below leave both neighbours null,
    // which disables the commands that take an operand in.
    const int index = IndexIn(&group);
    const bool hasOperands = !group.Items().empty();
    if (left) {
        // Move Left takes the operand before the group in; Move Right lets its first operand out.
        TtlQueryBase* before = index > 0 ? siblings[static_cast<std::size_t>(index - 1)] : nullptr;
        menu.Add("tlMoveLeft", u"Move Left", before != nullptr, [g, before] { g->TakeInFromLeft(before); });
        TtlQueryBase* first = hasOperands ? group.Items().front() : nullptr;
        menu.Add("tlMoveRight", u"Move Right", first != nullptr, [g, first] { g->MoveOutLeft(first); });
    } else {
        TtlQueryBase* last = hasOperands ? group.Items().back() : nullptr;
        menu.Add("tlMoveLeft", u"Move Left", last != nullptr, [g, last] { g->MoveOutRight(last); });
        TtlQueryBase* after = index >= 0 && index + 1 < static_cast<int>(siblings.size())
                                  ? siblings[static_cast<std::size_t>(index + 1)]
                                  : nullptr;
        menu.Add("tlMoveRight", u"Move Right", after != nullptr, [g, after] { g->TakeInFromRight(after); });
    }
    menu.Separator();
    menu.Add("tlQBRemoveBrackets", u"Remove Brackets", true, [g] { g->RemoveBrackets(); });
    return menu.Finish(&group);
}

// ---- bar

TtlUnionNavBar::TtlUnionNavBar(TtlSubQuery& subQuery, QWidget* parent) : TtlPanel(parent), FSubQuery(subQuery)
{
    setAcceptDrops(true);
    setFixedHeight(24);
    // The bar paints no picture of its own: the window colour shows behind its controls.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Comes last in the constructor: it makes the controls as children of the bar and lays them
    // out.
    Rebuild();
}

// The maps own the controls although the bar is also their Qt parent. As members they are
// destroyed before the QWidget base deletes its children, and a deleted child leaves its parent's
// list, so nothing is freed twice.
TtlUnionNavBar::~TtlUnionNavBar() = default;

// Flattens the tree in reading order, entering a group once before its operands and once after
// them. A (B C) D becomes A, g, B, C, g, D, where g is the group; the two entries stand for its
// two brackets.
void TtlUnionNavBar::CollectOperands(const TtlUnionGroup& group, std::vector<TtlQueryBase*>& list) const
{
    for (TtlQueryBase* operand : group.Items()) {
        if (auto* brackets = dynamic_cast<TtlUnionGroup*>(operand)) {
            list.push_back(brackets);
            CollectOperands(*brackets, list);
            list.push_back(brackets);
        } else {
            list.push_back(operand);
        }
    }
}

std::vector<TtlQueryBase*> TtlUnionNavBar::CollectOperands() const
{
    std::vector<TtlQueryBase*> list;
    CollectOperands(FSubQuery, list);
    return list;
}

// The same walk for the controls, with an operand's operator placed before it. A group's operator
// therefore stands before its left bracket.
void TtlUnionNavBar::CollectControls(const TtlUnionGroup& group, std::vector<QWidget*>& list) const
{
    for (TtlQueryBase* operand : group.Items()) {
        if (TtlUnionOperator* op = OperatorOf(operand))
            list.push_back(op);
        if (auto* brackets = dynamic_cast<TtlUnionGroup*>(operand)) {
            list.push_back(BracketOf(brackets, true));
            CollectControls(*brackets, list);
            list.push_back(BracketOf(brackets, false));
        } else if (auto* block = dynamic_cast<TtlUnionSubQuery*>(operand)) {
            list.push_back(ButtonOf(block));
        }
    }
}

std::vector<QWidget*> TtlUnionNavBar::CollectControls() const
{
    std::vector<QWidget*> list;
    CollectControls(FSubQuery, list);
    // A control that has not been made yet comes back as null from the lookups; callers of this
    // overload get a list without such gaps.
    std::erase(list, nullptr);
    return list;
}

TtlUnionOperator* TtlUnionNavBar::OperatorOf(const TtlQueryBase* operand) const
{
    auto it = FOperators.find(operand);
    return it != FOperators.end() ? it->second.get() : nullptr;
}

TtlUnionButton* TtlUnionNavBar::ButtonOf(const TtlUnionSubQuery* block) const
{
    auto it = FButtons.find(block);
    return it != FButtons.end() ? it->second.get() : nullptr;
}

TtlBracket* TtlUnionNavBar::BracketOf(const TtlUnionGroup* group, bool left) const
{
    const auto& map = left ? FLeftBrackets : FRightBrackets;
    auto it = map.find(group);
    return it != map.end() ? it->second.get() : nullptr;
}

// Copies the operand's operator name and ALL flag into its sign and hides the sign where there is
// nothing to join: at the first operand of a group, or when the name is empty.
void TtlUnionNavBar::UpdateOperator(TtlQueryBase& operand)
{
    TtlUnionOperator* op = OperatorOf(&operand);
    if (op == nullptr)
        return;
    op->SetOperatorText(QBLower(operand.GetUnionOperatorName()));
    op->SetUnionAll(operand.OperatorAll());
    op->setVisible(IndexIn(&operand) > 0 && !operand.GetUnionOperatorName().empty());
}

// Brings the controls in line with the tree and can be repeated freely: existing controls are
// kept, so a button in use survives a change elsewhere. Retired controls are removed first, then
// missing ones are made, and the layout comes last because it depends on which operators
// UpdateOperator has hidden.
void TtlUnionNavBar::Rebuild()
{
    const std::vector<TtlQueryBase*> operands = CollectOperands();
    // Serves only to compare addresses: the maps may still hold keys of operands that have left
    // the tree, and those must not be dereferenced.
    const std::set<const void*> alive(operands.begin(), operands.end());
    // A control whose object left the tree may be the one whose event is running (a menu
    // command, a drop): it is hidden now and freed on a later turn of the event loop.
    auto prune = [&](auto& map) {
        for (auto it = map.begin(); it != map.end();) {
            if (alive.count(it->first) != 0) {
                ++it;
                continue;
            }
            // release takes the control out of the map's ownership, so that erase does not delete
            // it on the spot.
            QWidget* control = it->second.release();
            control->hide();
            control->deleteLater();
            it = map.erase(it);
        }
    };
    prune(FOperators);
    prune(FButtons);
    prune(FLeftBrackets);
    prune(FRightBrackets);
    TtlUnionSubQuery* active = FSubQuery.ActiveUnionSubQuery();
    for (TtlQueryBase* operand : operands) {
        // A group comes up twice in the list; these tests for an existing control make its second
        // turn add nothing.
        if (OperatorOf(operand) == nullptr)
            FOperators.emplace(operand, std::make_unique<TtlUnionOperator>(*operand, this));
        if (auto* block = dynamic_cast<TtlUnionSubQuery*>(operand); block != nullptr && ButtonOf(block) == nullptr)
            FButtons.emplace(block, std::make_unique<TtlUnionButton>(*block, *this));
        if (auto* group = dynamic_cast<TtlUnionGroup*>(operand); group != nullptr && BracketOf(group, true) == nullptr) {
            FLeftBrackets.emplace(group, std::make_unique<TtlBracket>(*group, true, *this));
            FRightBrackets.emplace(group, std::make_unique<TtlBracket>(*group, false, *this));
        }
        UpdateOperator(*operand);
    }
    for (auto& [block, button] : FButtons)
        button->SetDown(block == active);
    AlignControls();
}

// A control made under a bar already on screen starts hidden without anyone hiding it; only
// one hidden on purpose (an operator without a name) stays out of the row.
static bool InRow(const QWidget& control)
{
    return !control.isHidden() || !control.testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// Places the controls from left to right at their own widths. Rebuild still adds and retires
// controls while FAlignLock is held, but their positions wait for the call after the lock is
// released.
void TtlUnionNavBar::AlignControls()
{
    if (FAlignLock > 0)
        return;
    const QRect r = contentsRect();
    int left = r.left();
    for (QWidget* control : CollectControls()) {
        if (!InRow(*control))
            continue;
        const int width = control->width();
        if (qobject_cast<TtlBracket*>(control) != nullptr)
            control->setGeometry(left, r.top(), width, r.height());
        else if (qobject_cast<TtlUnionOperator*>(control) != nullptr)
            control->move(left, (r.height() - control->height()) / 2);
        else
            control->move(left, r.top());
        control->show();
        left += width;
    }
}

// Adds 3 pixels to the widths of the controls in the row. For A (B C) with named operators that is
// 22 + 16 + 10 + 22 + 16 + 22 + 10 = 118, so 121; B's operator is hidden because B is first in its
// group.
int TtlUnionNavBar::GetPreferredWidth()
{
    int width = 3;
    for (QWidget* control : CollectControls())
        if (InRow(*control))
            width += control->width();
    return width;
}

void TtlUnionNavBar::resizeEvent(QResizeEvent* event)
{
    TtlPanel::resizeEvent(event);
    AlignControls();
}

// Finds the place of the group's right bracket, its second entry in the list. In A, g, B, C, g, D
// the result is 4; a group not in the list gives -1.
int TtlUnionNavBar::FindGroupEnd(std::vector<TtlQueryBase*>& list, const TtlUnionGroup* group) const
{
    const int first = PositionIn(list, group);
    if (first < 0)
        return -1;
    TtlQueryBase* kept = list[static_cast<std::size_t>(first)];
    // The first entry is blanked so that the search runs on to the second, and it is put back
    // before returning, since the caller goes on using the list.
    list[static_cast<std::size_t>(first)] = nullptr;
    const int end = PositionIn(list, group);
    list[static_cast<std::size_t>(first)] = kept;
    return end;
}

// Tells whether a drop may be offered. A button may go to any target, while a bracket may cross
// only an operand directly inside its group or a sibling on its outer side, as crossing anything
// else would break the nesting.
bool TtlUnionNavBar::CanDrop(QWidget* target, QWidget* source) const
{
    if (target == nullptr || source == nullptr)
        return false;
    if (target == source || qobject_cast<TtlUnionButton*>(source) != nullptr)
        return true;
    auto* bracket = qobject_cast<TtlBracket*>(source);
    if (bracket == nullptr)
        return false;
    TtlUnionGroup* moved = &bracket->Owner();
    TtlQueryBase* t = nullptr;
    if (auto* button = qobject_cast<TtlUnionButton*>(target))
        t = &button->Owner();
    auto* targetBracket = qobject_cast<TtlBracket*>(target);
    if (targetBracket != nullptr)
        t = &targetBracket->Owner();
    if (t == nullptr)
        return false;
    const bool toButton = targetBracket == nullptr;
    const bool toLeft = targetBracket != nullptr && targetBracket->IsLeft();
    // In A (B C) D the left bracket may go to A, a sibling with index 0 before the group's 1, or
    // to B and C, which are the group's own. D has index 2 and is refused.
    if (bracket->IsLeft()) {
        if (toButton)
            return moved == t->ParentGroup() ||
                   (moved->ParentGroup() == t->ParentGroup() && IndexIn(t) < IndexIn(moved));
        if (toLeft)
            return moved->ParentGroup() == t->ParentGroup() && IndexIn(t) < IndexIn(moved);
        return moved == t->ParentGroup();
    }
    // The mirror image for a right bracket: in A (B C) D it may go to D, index 2 after the group's
    // 1, or to B and C, but not to A.
    if (toButton)
        return moved == t->ParentGroup() || (moved->ParentGroup() == t->ParentGroup() && IndexIn(moved) < IndexIn(t));
    if (toLeft)
        return moved == t->ParentGroup();
    return moved->ParentGroup() == t->ParentGroup() && IndexIn(moved) < IndexIn(t);
}

// Carries out the move in the model and rebuilds the bar. A control dropped on itself is accepted
// by CanDrop but changes nothing here.
void TtlUnionNavBar::Drop(QWidget* target, QWidget* source)
{
    if (target == source || !CanDrop(target, source))
        return;
    // Holds back the layout while the model changes, so the controls are not placed from a
    // half-changed tree.
    ++FAlignLock;
    try {
        std::vector<TtlQueryBase*> list = CollectOperands();
        auto* sourceButton = qobject_cast<TtlUnionButton*>(source);
        auto* sourceBracket = qobject_cast<TtlBracket*>(source);
        if (auto* button = qobject_cast<TtlUnionButton*>(target)) {
            TtlQueryBase* t = &button->Owner();
            if (sourceButton != nullptr) {
                TtlQueryBase* u = &sourceButton->Owner();
                // The block lands on the far side of the target as seen from where it came. In A B
                // C, A dropped on C gives B C A, and C dropped on A gives C A B.
                if (PositionIn(list, u) < PositionIn(list, t))
                    TtlQueryBase::MoveOperandAfter(t, u);
                else
                    TtlQueryBase::MoveOperandBefore(t, u);
            } else if (sourceBracket->IsLeft()) {
                // CanDrop has already ensured that the source is a bracket when it is not a
                // button. A target outside the group is taken in, one of its own operands is let
                // out.
                TtlUnionGroup& l = sourceBracket->Owner();
                if (&l != t->ParentGroup())
                    l.TakeInFromLeft(t);
                else
                    l.MoveOutLeft(t);
            } else {
                TtlUnionGroup& r = sourceBracket->Owner();
                if (&r != t->ParentGroup())
                    r.TakeInFromRight(t);
                else
                    r.MoveOutRight(t);
            }
        } else if (auto* bracket = qobject_cast<TtlBracket*>(target)) {
            TtlUnionGroup* g = &bracket->Owner();
            if (sourceButton != nullptr) {
                TtlQueryBase* u = &sourceButton->Owner();
                if (bracket->IsLeft()) {
                    // A block coming from before the group passes the left bracket and becomes the
                    // group's first operand. One from inside or after the group is put in front of
                    // the group instead.
                    if (PositionIn(list, u) < PositionIn(list, g))
                        u->SetParentGroup(g, 0);
                    else
                        TtlQueryBase::MoveOperandBefore(g, u);
                } else {
                    // The comparison needs the place of the right bracket: a block beyond it
                    // enters the group, while one inside or before the group is put after it.
                    if (PositionIn(list, u) > FindGroupEnd(list, g))
                        u->SetParentGroup(g);
                    else
                        TtlQueryBase::MoveOperandAfter(g, u);
                }
            } else if (bracket->IsLeft()) {
                // The target is a whole group here. Two left brackets mean an earlier sibling to
                // take in; a right bracket dragged to a left one means a nested group to let out
                // on the right.
                if (sourceBracket->IsLeft())
                    sourceBracket->Owner().TakeInFromLeft(g);
                else
                    sourceBracket->Owner().MoveOutRight(g);
            } else {
                if (sourceBracket->IsLeft())
                    sourceBracket->Owner().MoveOutLeft(g);
                else
                    sourceBracket->Owner().TakeInFromRight(g);
            }
        }
    } catch (...) {
        // The lock is released before Rebuild, as AlignControls would otherwise return without
        // placing anything. The bar then shows whatever state the failed move left, and the caller
        // still gets the exception.
        --FAlignLock;
        Rebuild();
        throw;
    }
    --FAlignLock;
    Rebuild();
}

void TtlUnionNavBar::StartDrag(QWidget* source)
{
    // FDragged is set for the length of the drag alone, as exec returns when the drag has ended. A
    // handler in OnStartDrag takes the place of the Qt drag and runs under the same rule.
    FDragged = source;
    if (OnStartDrag) {
        OnStartDrag(source);
    } else {
        auto* drag = new QDrag(source);
        auto* data = new QMimeData;
        data->setData(KDragFormat, QByteArray());
        drag->setMimeData(data);
        drag->exec(Qt::MoveAction);
    }
    FDragged = nullptr;
}

QWidget* TtlUnionNavBar::DropTargetAt(QPoint point) const
{
    // Hidden controls are passed over because they keep their old geometry and could cover a
    // visible one.
    for (QWidget* control : CollectControls())
        if (!control->isHidden() && control->geometry().contains(point))
            return control;
    return nullptr;
}

void TtlUnionNavBar::dragEnterEvent(QDragEnterEvent* event)
{
    // The format alone is not enough: FDragged is null in a bar where the drag did not start, so
    // parts cannot be carried from one bar to another.
    if (FDragged != nullptr && event->mimeData()->hasFormat(KDragFormat))
        event->acceptProposedAction();
    else
        TtlPanel::dragEnterEvent(event);
}

void TtlUnionNavBar::dragMoveEvent(QDragMoveEvent* event)
{
    if (FDragged != nullptr && CanDrop(DropTargetAt(event->position().toPoint()), FDragged))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TtlUnionNavBar::dropEvent(QDropEvent* event)
{
    // Copied now because StartDrag clears FDragged once the drag ends, before the queued call
    // runs.
    QWidget* source = FDragged;
    QWidget* target = DropTargetAt(event->position().toPoint());
    if (source == nullptr || target == nullptr) {
        TtlPanel::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    // The dragged control may go with the rebuild: finish the drag first.
    QMetaObject::invokeMethod(this, [this, target, source] {
        // The tree may have changed before this turn of the event loop, so both pointers are
        // looked up among the present controls before they are used. If the bar itself has gone,
        // Qt drops the queued call.
        const auto controls = CollectControls();
        if (std::find(controls.begin(), controls.end(), target) != controls.end() &&
            std::find(controls.begin(), controls.end(), source) != controls.end())
            Drop(target, source);
    }, Qt::QueuedConnection);
}

} // namespace orvex
