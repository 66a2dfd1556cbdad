#pragma once
// The union navigation bar of a sub-query's page: the operand tree in one row, a button per
// SELECT block, an operator control between operands and bracket labels around bracket groups.
// Buttons switch the shown block; the operator control's menu changes the set operator; buttons
// and brackets dragged onto one another reshape the operand tree.
#include "querybuilder/control/ui/BaseControls.h"

#include <QLabel>
#include <QToolButton>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QMenu;

namespace orvex {

class TtlQueryBase;
class TtlSubQuery;
class TtlUnionGroup;
class TtlUnionSubQuery;
class TtlUnionNavBar;

// The 16 by 16 operator picture with the caption "u", "ua", "e", "ea", "i", "ia".
class TtlUnionOperator : public QWidget {
    Q_OBJECT
public:
    TtlUnionOperator(TtlQueryBase& owner, QWidget* parent);
    TtlQueryBase& Owner() const { return FOwner; }
    // An empty text stores "union".
    void SetOperatorText(const std::u16string& text);
    void SetUnionAll(bool all);
    const QString& Caption() const { return FCaption; }
    // The set operators of the dialect, the current one ticked; choosing one sets it.
    QMenu* BuildPopupMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void UpdateCaption();
    TtlQueryBase& FOwner;
    std::u16string FOperatorText = u"union";
    bool FAll = false;
    QString FCaption;
    std::unique_ptr<QMenu> FMenu;
};

class TtlUnionButton : public QToolButton {
    Q_OBJECT
public:
    TtlUnionButton(TtlUnionSubQuery& owner, TtlUnionNavBar& bar);
    TtlUnionSubQuery& Owner() const { return FOwner; }
    void SetDown(bool down) { setChecked(down); }
    // A press followed by a move of more than 4 pixels either way starts a drag.
    static bool StartsDrag(QPoint press, QPoint now);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TtlUnionSubQuery& FOwner;
    TtlUnionNavBar& FBar;
    QPoint FPress{-10, 0};
};

class TtlBracket : public QLabel {
    Q_OBJECT
public:
    TtlBracket(TtlUnionGroup& owner, bool left, TtlUnionNavBar& bar);
    TtlUnionGroup& Owner() const { return FOwner; }
    bool IsLeft() const { return FLeft; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TtlUnionGroup& FOwner;
    bool FLeft;
    TtlUnionNavBar& FBar;
    QPoint FPress{-10, 0};
};

class TtlUnionNavBar : public TtlPanel {
    Q_OBJECT
public:
    TtlUnionNavBar(TtlSubQuery& subQuery, QWidget* parent = nullptr);
    ~TtlUnionNavBar() override;
    TtlSubQuery& SubQuery() const { return FSubQuery; }

    // Brings the controls in step with the operand tree and lays them out.
    void Rebuild();
    // Places the visible controls left to right in display order.
    void AlignControls();
    int GetPreferredWidth();

    // The controls in display order (hidden operator controls included).
    std::vector<QWidget*> CollectControls() const;
    // Depth first: a block once, a bracket group before and after its operands.
    std::vector<TtlQueryBase*> CollectOperands() const;
    TtlUnionOperator* OperatorOf(const TtlQueryBase* operand) const;
    TtlUnionButton* ButtonOf(const TtlUnionSubQuery* block) const;
    TtlBracket* BracketOf(const TtlUnionGroup* group, bool left) const;

    // Drag and drop between the bar's buttons and brackets.
    bool CanDrop(QWidget* target, QWidget* source) const;
    void Drop(QWidget* target, QWidget* source);
    // The commands of a block's button (move, new, copy, enclose, remove) and of a bracket
    // (move, remove brackets), in the builder's shared menu when the bar is in a builder.
    QMenu* UnionSubQueryMenu(TtlUnionSubQuery& block, QWidget* control);
    QMenu* BracketMenu(TtlUnionGroup& group, bool left, QWidget* control);
    // Starts the drag of a button or bracket (a test may catch it here).
    std::function<void(QWidget* source)> OnStartDrag;
    void StartDrag(QWidget* source);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CollectControls(const TtlUnionGroup& group, std::vector<QWidget*>& list) const;
    void CollectOperands(const TtlUnionGroup& group, std::vector<TtlQueryBase*>& list) const;
    int FindGroupEnd(std::vector<TtlQueryBase*>& list, const TtlUnionGroup* group) const;
    void UpdateOperator(TtlQueryBase& operand);
    QWidget* DropTargetAt(QPoint point) const;

    TtlSubQuery& FSubQuery;
    // Keyed by the model object; controls of objects that left the tree are freed unread.
    std::map<const void*, std::unique_ptr<TtlUnionOperator>> FOperators;
    std::map<const void*, std::unique_ptr<TtlUnionButton>> FButtons;
    std::map<const void*, std::unique_ptr<TtlBracket>> FLeftBrackets, FRightBrackets;
    QWidget* FDragged = nullptr;
    int FAlignLock = 0;
    std::unique_ptr<QMenu> FMenu;
};

} // namespace orvex
