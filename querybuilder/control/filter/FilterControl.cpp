/*
 * Shows a filter as a tree of groups and criteria, lets the user edit it in place, and writes it
 * out as SQL. The criteria under FRoot are the real data; the tree rows are thrown away and
 * rebuilt from them after a change, each row holding a plain pointer to its item. An edit goes
 * from the cell editor to CellEdited, into the criteria, and then to a delayed rebuild. ListText
 * composes the condition recursively, using two callbacks, when set, for column names and for a
 * look at the finished parts.
 */
#include "querybuilder/control/filter/FilterControl.h"

#include "framework/NamedStrings.h"
#include "framework/ui/UiText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace orvex {
namespace {

// The role under which column 0 of a row keeps the pointer to its criteria item. The row does not
// own the item, so the rows must be rebuilt whenever an item is deleted.
constexpr int kItemRole = Qt::UserRole + 1;
// Column numbers of the tree; their order has to match the header labels set in the constructor.
enum { ccField = 0, ccOperator = 1, ccValue = 2 };

// This is also the order of the choices in the drop-down list.
const TFilterOperator kOperators[] = {TFilterOperator::Equal,        TFilterOperator::NotEqual, TFilterOperator::Less,
                                      TFilterOperator::LessEqual,    TFilterOperator::Greater,  TFilterOperator::GreaterEqual,
                                      TFilterOperator::Like,         TFilterOperator::NotLike,  TFilterOperator::IsNull,
                                      TFilterOperator::IsNotNull};
const TFilterBoolOperator kBoolOperators[] = {TFilterBoolOperator::And, TFilterBoolOperator::Or,
                                              TFilterBoolOperator::NotAnd};

const char* OperatorSQL(TFilterOperator op)
{
    switch (op) {
    case TFilterOperator::Equal: return "=";
    case TFilterOperator::NotEqual: return "<>";
    case TFilterOperator::Less: return "<";
    case TFilterOperator::LessEqual: return "<=";
    case TFilterOperator::Greater: return ">";
    case TFilterOperator::GreaterEqual: return ">=";
    case TFilterOperator::Like: return "LIKE";
    case TFilterOperator::NotLike: return "NOT LIKE";
    case TFilterOperator::IsNull: return "IS NULL";
    case TFilterOperator::IsNotNull: return "IS NOT NULL";
    }
    return "=";
}

bool TakesValue(TFilterOperator op) { return op != TFilterOperator::IsNull && op != TFilterOperator::IsNotNull; }

// Whether SQL text holds AND or OR as a word outside quotes, so that joining it with other
// terms needs brackets to keep its meaning.
} // namespace

// ---- criteria

TFilterCriteriaList& TFilterCriteriaList::AddList(TFilterBoolOperator op)
{
    // The new list gets this one as its parent, which FocusedList and RemoveItem rely on to get
    // from an item back to its list.
    auto list = std::make_unique<TFilterCriteriaList>(this);
    list->BoolOperator = op;
    Items.push_back(std::move(list));
    // Items holds pointers, so the returned reference stays good when the vector grows; it ends
    // when the item is removed or the list is cleared.
    return static_cast<TFilterCriteriaList&>(*Items.back());
}

// An itemIndex of -1 stands for a whole SQL condition kept in value; otherwise it is a position in
// the control's list of column names.
TFilterCriterion& TFilterCriteriaList::AddCriterion(int itemIndex, TFilterOperator op, const std::string& value,
                                                    const std::string& displayText)
{
    auto criterion = std::make_unique<TFilterCriterion>(this);
    criterion->ItemIndex = itemIndex;
    criterion->Operator = op;
    criterion->Value = value;
    criterion->DisplayText = displayText;
    Items.push_back(std::move(criterion));
    return static_cast<TFilterCriterion&>(*Items.back());
}

// Deletes the item together with everything below it. Only direct children are looked at, so it
// has to be called on the item's own parent; an item that is not there changes nothing.
void TFilterCriteriaList::Remove(TFilterCriteriaItem* item)
{
    Items.erase(std::remove_if(Items.begin(), Items.end(), [item](const auto& p) { return p.get() == item; }),
                Items.end());
}

// ---- cell editors

class TFilterCellDelegate : public QStyledItemDelegate {
public:
    TFilterCellDelegate(TFilterControl* control) : QStyledItemDelegate(control), FControl(control) {}

    // Returning null makes a cell read-only. A group can be edited in the first column only, where
    // its AND, OR or NOT AND is shown; a criterion offers columns, operators or a plain text
    // editor, depending on the cell.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The pointer is kept in column 0, so it is read from there whichever column is being
        // edited.
        auto* item = static_cast<TFilterCriteriaItem*>(index.siblingAtColumn(0).data(kItemRole).value<void*>());
        if (item == nullptr)
            return nullptr;
        QStringList choices;
        if (dynamic_cast<TFilterCriteriaList*>(item) != nullptr) {
            if (index.column() != ccField)
                return nullptr;
            for (TFilterBoolOperator op : kBoolOperators)
                choices << Q(TFilterControl::BoolOperatorCaption(op));
        } else if (index.column() == ccField) {
            for (const std::string& name : FControl->FieldNames())
                choices << Q(name);
            if (choices.isEmpty())
                return nullptr;
        } else if (index.column() == ccOperator) {
            if (static_cast<TFilterCriterion*>(item)->ItemIndex < 0)
                return nullptr; // a whole condition has no operator of its own
            for (TFilterOperator op : kOperators)
                choices << Q(TFilterControl::OperatorCaption(op));
        } else {
            return QStyledItemDelegate::createEditor(parent, option, index);
        }
        auto* combo = new QComboBox(parent);
        combo->addItems(choices);
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // findText gives -1 for a caption that is not in the list, as for a whole condition's
        // first column; max raises it to 0, so the first entry is preselected.
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            combo->setCurrentIndex(std::max(0, combo->findText(index.data().toString())));
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    // The new text is not written to the item model, as the base class would do. It goes to the
    // criteria through CellEdited, and the tree shows it after the rebuild.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        QString text;
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            text = combo->currentText();
        else if (auto* edit = qobject_cast<QLineEdit*>(editor))
            text = edit->text();
        QTreeWidgetItem* row = FControl->FTree->itemFromIndex(index);
        if (row != nullptr)
            FControl->CellEdited(row, index.column(), text);
    }

private:
    TFilterControl* FControl;
};

// ---- the control

TFilterControl::TFilterControl(QWidget* parent) : QWidget(parent), FRoot(std::make_unique<TFilterCriteriaList>(nullptr))
{
    setObjectName("FilterControl");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FTree = new QTreeWidget(this);
    FTree->setObjectName("tvCriteria");
    FTree->setColumnCount(3);
    FTree->setHeaderLabels({T("sFilterColumnCol", "Column"), T("sFilterOperatorCol", "Operator"),
                            T("sFilterValueCol", "Value")});
    FTree->header()->resizeSection(ccField, 220);
    FTree->header()->resizeSection(ccOperator, 130);
    FTree->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // A view does not take ownership of its delegate; here the delegate is freed as a child of
    // this control.
    FTree->setItemDelegate(new TFilterCellDelegate(this));
    auto* buttons = new QHBoxLayout;
    FbuAddCondition = new QPushButton(T("sFilterAddCondition", "Add &Condition"), this);
    FbuAddCondition->setObjectName("buAddCondition");
    FbuAddGroup = new QPushButton(T("sFilterAddGroup", "Add &Group"), this);
    FbuAddGroup->setObjectName("buAddGroup");
    FbuRemove = new QPushButton(T("sFilterRemove", "&Remove"), this);
    FbuRemove->setObjectName("buRemove");
    buttons->addWidget(FbuAddCondition);
    buttons->addWidget(FbuAddGroup);
    buttons->addWidget(FbuRemove);
    buttons->addStretch(1);
    layout->addWidget(FTree, 1);
    layout->addLayout(buttons);
    // The new item goes into the group in focus. Adding it rebuilds the tree, so its row is looked
    // up afterwards by the item's address.
    connect(FbuAddCondition, &QPushButton::clicked, this, [this]() { FocusItem(&AddCondition(FocusedList())); });
    connect(FbuAddGroup, &QPushButton::clicked, this,
            [this]() { FocusItem(&AddGroup(FocusedList(), TFilterBoolOperator::And)); });
    connect(FbuRemove, &QPushButton::clicked, this, [this]() {
        if (TFilterCriteriaItem* item = FocusedItem())
            RemoveItem(item);
    });
    // Even an empty filter has a row for its root group, so there is something to show and edit
    // from the start.
    UpdateDisplay();
}

TFilterControl::~TFilterControl() = default;

// The captions serve as keys as well: CellEdited finds the operator by comparing the chosen text
// with them. Translations must therefore differ from one another, as the last match would win.
std::string TFilterControl::OperatorCaption(TFilterOperator op)
{
    switch (op) {
    case TFilterOperator::Equal: return GetNamedString("sFilterOpEqual", "equals");
    case TFilterOperator::NotEqual: return GetNamedString("sFilterOpNotEqual", "does not equal");
    case TFilterOperator::Less: return GetNamedString("sFilterOpLess", "is less than");
    case TFilterOperator::LessEqual: return GetNamedString("sFilterOpLessEqual", "is less than or equal to");
    case TFilterOperator::Greater: return GetNamedString("sFilterOpGreater", "is greater than");
    case TFilterOperator::GreaterEqual: return GetNamedString("sFilterOpGreaterEqual", "is greater than or equal to");
    case TFilterOperator::Like: return GetNamedString("sFilterOpLike", "like");
    case TFilterOperator::NotLike: return GetNamedString("sFilterOpNotLike", "not like");
    case TFilterOperator::IsNull: return GetNamedString("sFilterOpIsNull", "is blank");
    case TFilterOperator::IsNotNull: return GetNamedString("sFilterOpIsNotNull", "is not blank");
    }
    return {};
}

// As with the operators, CellEdited recognizes the choice by this text, so the three captions have
// to stay distinct.
std::string TFilterControl::BoolOperatorCaption(TFilterBoolOperator op)
{
    switch (op) {
    case TFilterBoolOperator::And: return GetNamedString("sFilterAnd", "AND");
    case TFilterBoolOperator::Or: return GetNamedString("sFilterOr", "OR");
    case TFilterBoolOperator::NotAnd: return GetNamedString("sFilterNotAnd", "NOT AND");
    }
    return {};
}

// The column names are kept; just the criteria go, and the root returns to AND.
void TFilterControl::Clear()
{
    FRoot->Clear();
    FRoot->BoolOperator = TFilterBoolOperator::And;
    UpdateDisplay();
}

// Updates can be nested, and just the outermost end redraws: after two begins the first end lowers
// the count to 1 and the second to 0. An end without a begin does nothing.
void TFilterControl::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        UpdateDisplay();
}

void TFilterControl::UpdateDisplay()
{
    if (FUpdateCount > 0)
        return;
    // While this is set CellEdited ignores calls, so filling the rows cannot be taken for an edit
    // by the user.
    FFilling = true;
    // Deletes all rows, so any row pointer held from before is dead and the current row is lost.
    // Callers that want to keep the focus look the item up again with FocusItem.
    FTree->clear();
    auto* root = new QTreeWidgetItem(FTree);
    root->setText(ccField, Q(BoolOperatorCaption(FRoot->BoolOperator)));
    root->setData(0, kItemRole, QVariant::fromValue(static_cast<void*>(FRoot.get())));
    root->setFlags(root->flags() | Qt::ItemIsEditable);
    QFont bold = root->font(0);
    bold.setBold(true);
    root->setFont(ccField, bold);
    AddTreeItems(root, *FRoot);
    FTree->expandAll();
    FFilling = false;
}

// Adds one row for each item and calls itself for groups, so the rows mirror the nesting of the
// criteria.
void TFilterControl::AddTreeItems(QTreeWidgetItem* parent, TFilterCriteriaList& list)
{
    for (const auto& owned : list.Items) {
        auto* row = new QTreeWidgetItem(parent);
        row->setData(0, kItemRole, QVariant::fromValue(static_cast<void*>(owned.get())));
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        if (auto* sub = dynamic_cast<TFilterCriteriaList*>(owned.get())) {
            row->setText(ccField, Q(BoolOperatorCaption(sub->BoolOperator)));
            QFont bold = row->font(0);
            bold.setBold(true);
            row->setFont(ccField, bold);
            AddTreeItems(row, *sub);
        } else {
            auto* criterion = static_cast<TFilterCriterion*>(owned.get());
            // An index outside the list of names is shown as a whole SQL condition, the same test
            // CriterionText uses when writing it. The operator cell stays empty then.
            if (criterion->ItemIndex >= 0 && criterion->ItemIndex < static_cast<int>(FFieldNames.size())) {
                row->setText(ccField, Q(FFieldNames[static_cast<std::size_t>(criterion->ItemIndex)]));
                row->setText(ccOperator, Q(OperatorCaption(criterion->Operator)));
            } else {
                row->setText(ccField, T("sFilterSQLCondition", "(SQL condition)"));
            }
            row->setText(ccValue, Q(criterion->DisplayText.empty() ? criterion->Value : criterion->DisplayText));
        }
    }
}

// Compares addresses without looking into the item, so it can be asked about an item that no
// longer exists and then finds no row.
QTreeWidgetItem* TFilterControl::TreeItemOf(TFilterCriteriaItem* item) const
{
    for (QTreeWidgetItemIterator it(FTree); *it != nullptr; ++it)
        if ((*it)->data(0, kItemRole).value<void*>() == item)
            return *it;
    return nullptr;
}

TFilterCriteriaItem* TFilterControl::FocusedItem() const
{
    QTreeWidgetItem* row = FTree->currentItem();
    return row != nullptr ? static_cast<TFilterCriteriaItem*>(row->data(0, kItemRole).value<void*>()) : nullptr;
}

// Where a new item should go: the focused group itself, the group around a focused criterion, or
// the root when nothing is focused.
TFilterCriteriaList& TFilterControl::FocusedList() const
{
    TFilterCriteriaItem* item = FocusedItem();
    if (auto* list = dynamic_cast<TFilterCriteriaList*>(item))
        return *list;
    if (item != nullptr && item->Parent() != nullptr)
        return *item->Parent();
    return *FRoot;
}

void TFilterControl::FocusItem(TFilterCriteriaItem* item)
{
    if (QTreeWidgetItem* row = TreeItemOf(item))
        FTree->setCurrentItem(row);
}

// Starts with the first column, "equals" and no value, which adds nothing to the SQL until a value
// is typed. With no columns known the index is -1, and the value cell takes a whole condition.
TFilterCriterion& TFilterControl::AddCondition(TFilterCriteriaList& list)
{
    TFilterCriterion& criterion = list.AddCriterion(FFieldNames.empty() ? -1 : 0, TFilterOperator::Equal, {}, {});
    UpdateDisplay();
    return criterion;
}

TFilterCriteriaList& TFilterControl::AddGroup(TFilterCriteriaList& list, TFilterBoolOperator op)
{
    TFilterCriteriaList& group = list.AddList(op);
    UpdateDisplay();
    return group;
}

void TFilterControl::RemoveItem(TFilterCriteriaItem* item)
{
    if (item == nullptr)
        return;
    // The root has no parent and must exist at all times, so removing it means clearing the filter
    // instead.
    if (item == FRoot.get()) {
        Clear();
        return;
    }
    // The item is deleted here, while its row still holds the address; the rebuild that follows
    // removes that row.
    item->Parent()->Remove(item);
    UpdateDisplay();
}

// Takes an edited cell over into the criteria. A text that matches no caption or column name
// leaves the item as it was.
void TFilterControl::CellEdited(QTreeWidgetItem* row, int column, const QString& text)
{
    if (FFilling)
        return;
    auto* item = static_cast<TFilterCriteriaItem*>(row->data(0, kItemRole).value<void*>());
    if (auto* list = dynamic_cast<TFilterCriteriaList*>(item)) {
        for (TFilterBoolOperator op : kBoolOperators)
            if (Q(BoolOperatorCaption(op)) == text)
                list->BoolOperator = op;
    } else if (auto* criterion = dynamic_cast<TFilterCriterion*>(item)) {
        if (column == ccField) {
            const auto at = std::find(FFieldNames.begin(), FFieldNames.end(), S(text));
            if (at != FFieldNames.end())
                criterion->ItemIndex = static_cast<int>(at - FFieldNames.begin());
        } else if (column == ccOperator) {
            for (TFilterOperator op : kOperators)
                if (Q(OperatorCaption(op)) == text)
                    criterion->Operator = op;
        } else {
            // The shown text has to follow the value, since the tree prefers DisplayText when it
            // is not empty.
            criterion->Value = S(text);
            criterion->DisplayText = criterion->Value;
        }
    }
    // The tree is rebuilt after the editor has let go of the row.
    QMetaObject::invokeMethod(
        this,
        [this, item]() {
            // The item's address is just compared with those in the rows, so if it was removed
            // before this runs, no row gets the focus. As the call is queued on this control, it
            // is dropped if the control is destroyed first.
            UpdateDisplay();
            FocusItem(item);
        },
        Qt::QueuedConnection);
}

// ---- composing the condition

std::string TFilterControl::CriterionText(const TFilterCriterion& criterion) const
{
    if (criterion.ItemIndex < 0 || criterion.ItemIndex >= static_cast<int>(FFieldNames.size()))
        return criterion.Value; // a whole condition, written as it is
    // Leaving it out keeps a half-entered row from producing "Age = " with nothing behind it. IS
    // NULL and IS NOT NULL need no value and are written regardless.
    if (TakesValue(criterion.Operator) && criterion.Value.empty())
        return {}; // not filled in yet
    const std::string& name = FFieldNames[static_cast<std::size_t>(criterion.ItemIndex)];
    std::string text = WriteIdentifier ? WriteIdentifier(name) : name;
    text += ' ';
    text += OperatorSQL(criterion.Operator);
    // The value is SQL as typed, with no quotes added: column Age, Greater and 5 give Age > 5,
    // while a string has to be entered with its own quotes.
    if (TakesValue(criterion.Operator))
        text += ' ' + criterion.Value;
    return text;
}

// Builds the text of one group from the texts of its items and calls itself for groups inside. An
// AND root with a = 1 and an OR group of b = 2 and c = 3 gives a = 1 AND (b = 2 OR c = 3). nested
// is false for the root, whose text needs no brackets around it.
std::string TFilterControl::ListText(const TFilterCriteriaList& list, bool nested) const
{
    std::vector<std::string> parts;
    // Runs parallel to parts: entry i tells whether part i is a whole condition containing AND or
    // OR. Both must be extended together, which is why empty parts are skipped before either is
    // touched.
    std::vector<bool> logical;
    for (const auto& owned : list.Items) {
        std::string part;
        bool whole = false;
        if (auto* sub = dynamic_cast<const TFilterCriteriaList*>(owned.get())) {
            part = ListText(*sub, true);
        } else {
            const auto& criterion = static_cast<const TFilterCriterion&>(*owned);
            part = CriterionText(criterion);
            whole = criterion.ItemIndex < 0;
        }
        // Covers criteria without a value and groups that came out empty, so no AND or OR is left
        // without a term beside it.
        if (part.empty())
            continue;
        // With no callback set, the default shape decides.
        const TConditionShape shape = ReadCondition ? ReadCondition(part) : TConditionShape{};
        // A typed comment ends at its line's end, not at the next criterion or bracket.
        if (shape.EatsRestOfLine)
            part += '\n';
        parts.push_back(std::move(part));
        // Only typed conditions are marked; a column compared with a value is a single term as far
        // as this test goes.
        logical.push_back(whole && shape.HasLogicalWord);
    }
    if (parts.empty())
        return {};
    const bool negate = list.BoolOperator == TFilterBoolOperator::NotAnd;
    // NOT AND joins its terms with AND as well; the negation is put around the joined text further
    // down.
    const char* glue = list.BoolOperator == TFilterBoolOperator::Or ? " OR " : " AND ";
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += glue;
        // A whole condition joined with others keeps its meaning in brackets.
        const bool bracket = (parts.size() > 1 || negate) && logical[i];
        // The typed condition a = 1 or b = 2 next to c = 3 becomes (a = 1 or b = 2) AND c = 3;
        // without brackets AND would bind b = 2 to c = 3 first. Under NOT AND even a lone one is
        // bracketed.
        text += bracket ? "(" + parts[i] + ")" : parts[i];
    }
    // NOT brings its own brackets, so it covers all the terms and the result can be joined to
    // others as it is.
    if (negate)
        return "NOT (" + text + ")";
    // Keeps the terms of an inner group together when the outer one joins them with another
    // operator, as AND binds more tightly than OR.
    if (nested && parts.size() > 1)
        return "(" + text + ")";
    return text;
}

std::string TFilterControl::FilterText() const { return ListText(*FRoot, false); }

} // namespace orvex
