#pragma once
// The filter control of the row-filter designer: a tree of AND, OR and NOT AND lists holding
// criteria. A criterion compares a column with a value that already is SQL text; one without
// a column holds a whole condition as SQL text. The control composes the condition itself.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvex {

enum class TFilterOperator { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Like, NotLike, IsNull, IsNotNull };
enum class TFilterBoolOperator { And, Or, NotAnd };

class TFilterCriteriaList;

class TFilterCriteriaItem {
public:
    explicit TFilterCriteriaItem(TFilterCriteriaList* parent) : FParent(parent) {}
    virtual ~TFilterCriteriaItem() = default;
    TFilterCriteriaList* Parent() const { return FParent; }

private:
    TFilterCriteriaList* FParent;
};

class TFilterCriterion : public TFilterCriteriaItem {
public:
    using TFilterCriteriaItem::TFilterCriteriaItem;
    int ItemIndex = -1; // the filter item (column); -1: the value is a whole condition
    TFilterOperator Operator = TFilterOperator::Equal;
    std::string Value;
    std::string DisplayText;
};

class TFilterCriteriaList : public TFilterCriteriaItem {
public:
    using TFilterCriteriaItem::TFilterCriteriaItem;
    TFilterBoolOperator BoolOperator = TFilterBoolOperator::And;
    std::vector<std::unique_ptr<TFilterCriteriaItem>> Items;

    TFilterCriteriaList& AddList(TFilterBoolOperator op);
    TFilterCriterion& AddCriterion(int itemIndex, TFilterOperator op, const std::string& value,
                                   const std::string& displayText);
    void Clear() { Items.clear(); }
    // Takes the item out of the list (freed).
    void Remove(TFilterCriteriaItem* item);
};

// Quotes a column name that is not a plain identifier with the dialect's quote characters.
using TIdentifierWriter = std::function<std::string(const std::string& name)>;

// How a criterion's text reads in the dialect: whether it joins conditions with AND or OR at any
// depth, and whether what follows it on its line would be taken into it (a line comment).
struct TConditionShape {
    bool HasLogicalWord = true;
    bool EatsRestOfLine = false;
};
using TConditionReader = std::function<TConditionShape(const std::string& condition)>;

class TFilterControl : public QWidget {
    Q_OBJECT
public:
    explicit TFilterControl(QWidget* parent = nullptr);
    ~TFilterControl() override;

    // Filter items: one per column.
    void ClearItems() { FFieldNames.clear(); }
    void AddItem(const std::string& fieldName) { FFieldNames.push_back(fieldName); }
    const std::vector<std::string>& FieldNames() const { return FFieldNames; }
    TIdentifierWriter WriteIdentifier;
    // Without a reader every whole condition joined with others is bracketed.
    TConditionReader ReadCondition;

    TFilterCriteriaList& Root() { return *FRoot; }
    // The root becomes an empty AND list.
    void Clear();
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    // Rebuilds the tree from the criteria.
    void UpdateDisplay();

    // The condition composed from the criteria; empty without criteria.
    std::string FilterText() const;

    // Editing, as the buttons and cells do it, on the focused list or criterion.
    TFilterCriterion& AddCondition(TFilterCriteriaList& list);
    TFilterCriteriaList& AddGroup(TFilterCriteriaList& list, TFilterBoolOperator op);
    void RemoveItem(TFilterCriteriaItem* item);
    // The list that new rows go to: the focused list, the list of the focused criterion, or the root.
    TFilterCriteriaList& FocusedList() const;
    TFilterCriteriaItem* FocusedItem() const;
    void FocusItem(TFilterCriteriaItem* item);

    QTreeWidget* tvCriteria() const { return FTree; }
    QTreeWidgetItem* TreeItemOf(TFilterCriteriaItem* item) const;

    static std::string OperatorCaption(TFilterOperator op);
    static std::string BoolOperatorCaption(TFilterBoolOperator op);

private:
    void AddTreeItems(QTreeWidgetItem* parent, TFilterCriteriaList& list);
    void CellEdited(QTreeWidgetItem* item, int column, const QString& text);
    std::string ListText(const TFilterCriteriaList& list, bool nested) const;
    std::string CriterionText(const TFilterCriterion& criterion) const;

    std::unique_ptr<TFilterCriteriaList> FRoot;
    std::vector<std::string> FFieldNames;
    QTreeWidget* FTree;
    QPushButton *FbuAddCondition, *FbuAddGroup, *FbuRemove;
    int FUpdateCount = 0;
    bool FFilling = false;

    friend class TFilterCellDelegate;
};

} // namespace orvex
