/*
 * Turns a parsed query's select list, grouping, filters and sorting into the rows of a grid, lets
 * those rows be edited as text, and builds the SQL trees back from them. Loading fills FItems step
 * by step: select items first, then grouping, criteria and sorting look for a row with the same
 * expression before taking an empty one, and FixAfterLoad splits aggregates and settles what is
 * still undecided. Each row keeps its expression, aggregate, alias and criteria cells apart;
 * BuildExpression joins the first two whenever a whole tree is needed. Sort order lives in
 * FSortedItems, apart from row order. Setters report through Changed, after which DoUpdate and
 * NotifyChanged restore the rules between fields and rows.
 */
#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/MetadataUtils.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace orvex {

namespace {

std::u16string Trim(std::u16string_view text)
{
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    std::size_t b = 0, e = text.size();
    while (b < e && blank(text[b]))
        ++b;
    while (e > b && blank(text[e - 1]))
        --e;
    return std::u16string(text.substr(b, e - b));
}

// The server builder's text serves as the identity of an expression: LoadCriteria keys its map
// with it and ExpressionsEqual compares by it. The node must not be null, as it is dereferenced at
// once.
std::u16string TextOf(TastNode* node)
{
    return NodeToSQLText(*node, node->Context()->SQLBuilderServer());
}

// Two trees count as equal when they print the same SQL, so separately allocated copies match.
// Null equals only null. Both are printed with the builder of a's context, so that formatting
// cannot differ between the two sides.
bool ExpressionsEqual(TastNode* a, TastNode* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    TtlBaseSQLContext* context = a->Context();
    return NodeToSQLText(*a, context->SQLBuilderServer()) == NodeToSQLText(*b, context->SQLBuilderServer());
}

// The innermost node out of its brackets; the brackets are freed.
std::unique_ptr<TSQLExpressionItem> Unbracket(std::unique_ptr<TSQLExpressionItem> node)
{
    if (node == nullptr)
        return nullptr;
    // With no brackets around it the node itself comes back and ownership simply passes on.
    // Otherwise the inner node has been taken out of its brackets, so freeing the outer node
    // leaves it alive for the new owner.
    auto* inner = static_cast<TSQLExpressionItem*>(ExtractFromBrackets(node.get()));
    if (inner == node.get())
        return node;
    node.reset();
    return std::unique_ptr<TSQLExpressionItem>(inner);
}

bool TypeIn(std::uint8_t type, std::uint8_t a, std::uint8_t b = 255)
{
    return type == a || type == b;
}

// Takes the node over in either case: one that is not an expression is freed here and the caller
// gets null.
std::unique_ptr<TSQLExpressionItem> AsExpression(std::unique_ptr<TastNode> node)
{
    if (node == nullptr || !node->InheritsFrom(TSQLExpressionItem::Class))
        return nullptr;
    return std::unique_ptr<TSQLExpressionItem>(static_cast<TSQLExpressionItem*>(node.release()));
}

} // namespace

// ---- select list

TtlSelectList::TtlSelectList(TtlUnionSubQuery* unionSubQuery, TtlQueryBuilder* builder)
    : TtlQueryBuilderControlOwner(unionSubQuery, builder, unionSubQuery), FUnionSubQuery(unionSubQuery)
{
}

TtlSelectList::~TtlSelectList()
{
    // BeginDestroy comes first because each row's destructor asks whether the list is Destroying
    // and otherwise calls Changed on it. The loop ends because that same destructor takes the row
    // out of FItems.
    BeginDestroy();
    while (!FItems.empty())
        delete FItems.back();
}

// Appends an empty row, which the list owns and deletes. The constructor of the row does not enter
// it in FItems, so that is done here. Changed is left to the caller: NotifyChanged itself uses
// this method to add the closing row.
TtlSelectItem* TtlSelectList::AddItem()
{
    auto* item = new TtlSelectItem(this, QueryBuilder());
    FItems.push_back(item);
    item->SetCriteriaTypeRaw(TtlSelectItem::ctForValues);
    return item;
}

TtlSelectItem* TtlSelectList::InsertItem(int position)
{
    const int count = Count();
    // A position out of range becomes the last index, or 0 in an empty list. With 4 rows, position
    // 9 becomes 3; if row 3 is empty it is returned as it is, otherwise the new row goes in front
    // of it.
    if (position < 0 || position >= count)
        position = std::max(0, count - 1);
    // Before the closing empty row the list would drop one of the two: that row is the answer.
    if (position == count - 1 && FItems.back()->Expression() == nullptr)
        return FItems.back();
    auto* item = new TtlSelectItem(this, QueryBuilder());
    FItems.insert(FItems.begin() + position, item);
    item->SetGroupingRaw(false);
    item->SetCriteriaTypeRaw(TtlSelectItem::ctForValues);
    Changed();
    return item;
}

// The number is added to the original text and not to the last candidate, and case is ignored.
// With aliases Total and TOTAL1 in use, the text Total gives Total2. Only aliases are compared: a
// row without one is passed over, even if its column has that name.
std::u16string TtlSelectList::MakeUniqueAlias(std::u16string_view text)
{
    auto taken = [this](std::u16string_view candidate) {
        return std::any_of(FItems.begin(), FItems.end(), [candidate](TtlSelectItem* row) {
            return row->Alias() != nullptr && SameTextIgnoringCase(row->GetAliasText(), candidate);
        });
    };
    std::u16string candidate(text);
    for (int n = 1; taken(candidate); ++n)
        candidate = std::u16string(text) + Utf8ToUtf16(std::to_string(n));
    return candidate;
}

void TtlSelectList::MoveItem(int from, int to)
{
    const int count = Count();
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return;
    // The row is taken out before it is put in, so to is its final index. Moving row 0 of A B C D
    // to 2 gives B C A D. The largest permitted index, count - 1, is then the end of the shortened
    // list, which is still a valid place to insert.
    TtlSelectItem* item = FItems[static_cast<std::size_t>(from)];
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, item);
    Changed();
}

int TtlSelectList::IndexOf(const TtlSelectItem* item) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

bool TtlSelectList::AnyGrouping() const
{
    return std::any_of(FItems.begin(), FItems.end(), [](TtlSelectItem* i) { return i->Grouping(); });
}

TtlSelectItem* TtlSelectList::AddItemForExpression()
{
    for (TtlSelectItem* item : FItems)
        if (item->Expression() == nullptr)
            return item;
    return AddItem();
}

// The caller keeps from between calls, so rows already passed are not searched again. It stops on
// the returned row, also when that row is new, since it then equals the old size. This holds only
// while no row before from loses its expression.
TtlSelectItem* TtlSelectList::AddItemForExpression(std::size_t& from)
{
    for (; from < FItems.size(); ++from)
        if (FItems[from]->Expression() == nullptr)
            return FItems[from];
    return AddItem();
}

// Finds the row that builds the same SQL as the expression, or fills an empty one. Bit n of
// typeMask admits rows whose FCriteriaType is n. A row that is found keeps its decided type and is
// not bound again; newType applies to it only while it is undecided. The aggregate takes part in
// the comparison, because BuildExpression includes it.
TtlSelectItem* TtlSelectList::FindOrAddByExpression(TSQLExpressionItem* expression, std::uint8_t typeMask,
                                                    std::uint8_t newType, bool bind)
{
    for (TtlSelectItem* item : FItems) {
        if ((typeMask & (1u << item->FCriteriaType)) == 0 || item->Expression() == nullptr)
            continue;
        auto built = item->BuildExpression();
        if (built != nullptr && ExpressionsEqual(built.get(), expression)) {
            if (item->FCriteriaType == TtlSelectItem::ctUndecided)
                item->FCriteriaType = newType;
            return item;
        }
    }
    TtlSelectItem* item = AddItemForExpression();
    item->SetExpressionNode(expression, bind);
    item->FCriteriaType = newType;
    return item;
}

void TtlSelectList::LoadSelectItems(std::unique_ptr<TSQLSelectItems> items)
{
    TtlModelUpdate update(*this);
    if (items == nullptr)
        items = NewNode<TSQLSelectItems>(SQLContext());
    // A lone star makes no row. Nothing is then marked for output, and BuildSQLNode writes the
    // star back because it finds no output row.
    const bool allColumns = items->Count() == 1 && items->Item(0)->InheritsFrom(TSQLSelectItemAllColumns::Class);
    if (!allColumns)
        for (int i = 0; i < items->Count(); ++i) {
            // Existing rows are reused by position before new ones are added, so the closing empty
            // row is filled rather than left in the middle.
            TtlSelectItem* row = i < Count() ? Items(i) : AddItem();
            row->FCriteriaType = TtlSelectItem::ctUndecided;
            row->SetExpressionNode(items->Item(i), true);
            row->SetOutput(true);
        }
    // SetExpressionNode has already taken or copied what the rows need. The emptied node is kept
    // as the template that BuildSQLNode clones, so whatever it holds besides its items returns
    // with the built list.
    while (items->Count() > 0)
        items->Delete(items->Count() - 1);
    FSelectItemsTemplate = std::move(items);
}

// Undecided rows can be claimed by whichever clause is loaded next, as FindOrAddByExpression and
// LoadCriteria both accept them. FixAfterLoad gives a final type to those with an expression that
// no clause has claimed.
void TtlSelectList::ClearCriteriaTypes()
{
    for (TtlSelectItem* item : FItems)
        item->FCriteriaType = TtlSelectItem::ctUndecided;
}

void TtlSelectList::LoadGroupBy(std::unique_ptr<TSQLGroupByList> list)
{
    TtlModelUpdate update(*this);
    if (list == nullptr)
        list = NewNode<TSQLGroupByList>(SQLContext());
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items(i)->InheritsFrom(TSQLExpressionItem::Class)) {
            // The mask 0b101 passes over rows of type 1, whereas LoadOrderBy accepts types 0, 1
            // and 2 with 0b111. A select item with the same text, still undecided, becomes the
            // grouped row, so a column that is both selected and grouped takes one row.
            TtlSelectItem* row = FindOrAddByExpression(static_cast<TSQLExpressionItem*>(list->Items(i)), 0b101,
                                                       TtlSelectItem::ctForGroups, true);
            row->FGrouping = true;
        }
    // The rows hold copies, so the entries can go. The emptied list stays as the template for
    // BuildGroupBy.
    while (list->Count() > 0)
        list->Delete(list->Count() - 1);
    FGroupByTemplate = std::move(list);
}

// Spreads a condition over the grid: each operand of the outer OR is a criteria column, and each
// operand of an AND within it is one cell. For (a = 1 AND b > 2) OR a = 5, row a gets "= 1" in
// cell 0 and "= 5" in cell 1, and row b gets "> 2" in cell 0. BuildCriteriaCondition does the
// reverse.
void TtlSelectList::LoadCriteria(std::unique_ptr<TSQLExpressionItem> condition, std::uint8_t type)
{
    if (condition == nullptr)
        return;
    TtlModelUpdate update(*this);
    condition = NormalizeConditionTree(std::move(condition));
    std::vector<std::unique_ptr<TSQLExpressionItem>> columns;
    if (condition != nullptr && condition->InheritsFrom(TSQLExpressionOr::Class)) {
        // Taken from the end: taking the first each time would move the rest every time.
        auto* disjunction = static_cast<TSQLExpressionOr*>(condition.get());
        columns.resize(static_cast<std::size_t>(disjunction->Count()));
        for (int i = disjunction->Count(); i-- > 0;)
            columns[static_cast<std::size_t>(i)].reset(disjunction->ExtractOperand(i));
    } else if (condition != nullptr) {
        columns.push_back(std::move(condition));
    }
    // Rows only gain expressions here: no row before this one is empty.
    std::size_t emptyFrom = 0;
    // Several rows may show the same expression, hence a list for each text. A bare star builds no
    // expression and is therefore not entered.
    std::unordered_map<std::u16string, std::vector<TtlSelectItem*>> rowsByText;
    for (TtlSelectItem* item : FItems)
        if (auto built = item->BuildExpression())
            rowsByText[TextOf(built.get())].push_back(item);
    for (std::size_t k = 0; k < columns.size(); ++k) {
        std::unique_ptr<TSQLExpressionItem> column = Unbracket(std::move(columns[k]));
        std::vector<std::unique_ptr<TSQLExpressionItem>> operands;
        if (column->InheritsFrom(TSQLExpressionAnd::Class)) {
            auto* conjunction = static_cast<TSQLExpressionAnd*>(column.get());
            operands.resize(static_cast<std::size_t>(conjunction->Count()));
            // Operands are extracted from the end but stored under their own index, so the cells
            // are filled in the order in which the conditions were written.
            for (int i = conjunction->Count(); i-- > 0;)
                operands[static_cast<std::size_t>(i)].reset(conjunction->ExtractOperand(i));
            for (auto& operand : operands)
                operand = Unbracket(std::move(operand));
        } else {
            operands.push_back(std::move(column));
        }
        for (auto& operand : operands) {
            TSQLExpressionItem* left = nullptr;
            // The operand is handed over, and what comes back is the criterion, with the tested
            // expression in left. Both uses of left, the key and SetExpressionNode, which copies
            // it, come before AddCriterion, because that call removes the row's expression from
            // the criterion.
            std::unique_ptr<TSQLExpressionItem> criterion(operand.release()->SplitCriterion(left));
            // Rows by expression text, so a long filter is placed in linear time.
            const std::u16string key = left != nullptr ? TextOf(left) : std::u16string();
            TtlSelectItem* row = nullptr;
            // A row fits only if its type is undecided or the same and its cell k is still free.
            // For a > 1 AND a < 9 the second condition finds cell 0 of row a taken, so a second
            // row for a is made and entered under the same key.
            for (TtlSelectItem* item : rowsByText[key])
                if (TypeIn(item->FCriteriaType, TtlSelectItem::ctUndecided, type) && item->Expression() != nullptr &&
                    item->Criteria(static_cast<int>(k)) == nullptr) {
                    row = item;
                    break;
                }
            if (row == nullptr) {
                row = AddItemForExpression(emptyFrom);
                row->SetExpressionNode(left, true);
                rowsByText[key].push_back(row);
            }
            row->FCriteriaType = type;
            row->AddCriterion(static_cast<int>(k), std::move(criterion));
        }
    }
}

// Empties the given clause from the front, so rows enter FSortedItems in sorting order. If two
// entries lead to the same row, it keeps the first position and takes the direction of the later
// one.
void TtlSelectList::LoadOrderBy(TSQLOrderByClause* list, bool bind)
{
    if (list == nullptr)
        return;
    TtlModelUpdate update(*this);
    while (list->Count() > 0) {
        std::unique_ptr<TSQLOrderByItem> orderItem(static_cast<TSQLOrderByItem*>(list->Extract(0)));
        TastNode* expression = orderItem->Expression();
        if (expression == nullptr || !expression->InheritsFrom(TSQLExpressionItem::Class))
            continue;
        TtlSelectItem* row = FindOrAddByExpression(static_cast<TSQLExpressionItem*>(expression), 0b111,
                                                   TtlSelectItem::ctUndecided, bind);
        if (std::find(FSortedItems.begin(), FSortedItems.end(), row) == FSortedItems.end())
            FSortedItems.push_back(row);
        row->FSortType = orderItem->Descending ? 2 : 1;
        // The row has its own copy of the expression. The order item is kept without one, for its
        // other settings such as NullsOrder, and BuildOrderBy puts in the expression the row has
        // by then.
        orderItem->SetExpression(nullptr);
        row->FOrderByNode = std::move(orderItem);
        row->Changed();
    }
}

// Must run after the clauses are loaded, since it depends on the grouping, criteria and types they
// leave behind. First it splits a row that is wholly an aggregate into FAggregate and its
// argument: Sum(Price) becomes the expression Price with the aggregate Sum. Then it gives every
// undecided row with an expression its final type.
void TtlSelectList::FixAfterLoad()
{
    TtlModelUpdate update(*this);
    for (TtlSelectItem* item : FItems) {
        TastNode* expression = item->Expression();
        if (expression != nullptr && expression->InheritsFrom(TSQLExpressionAggregate::Class) && !item->FGrouping &&
            ((item->CriteriaCount() == 0 && item->FCriteriaType == TtlSelectItem::ctUndecided) ||
             item->FCriteriaType == TtlSelectItem::ctForGroups)) {
            auto* aggregate = static_cast<TSQLExpressionAggregate*>(expression);
            TastNode* argument = aggregate->Argument();
            TastNodeBase* holder = aggregate;
            if (argument != nullptr && argument->InheritsFrom(TSQLExpressionsList::Class)) {
                auto* list = static_cast<TSQLExpressionsList*>(argument);
                holder = list;
                argument = list->Count() == 1 ? list->Items(0) : nullptr;
            }
            // Only an aggregate with one argument, or with none and no empty brackets, can be
            // split. The second case, as in Count(*), becomes a star row. With two arguments,
            // argument is null while aggregate->Argument() is not, so the aggregate stays whole as
            // the row's expression.
            const bool single = argument != nullptr || (aggregate->Argument() == nullptr && !aggregate->EmptyBrackets);
            if (single) {
                // From here owned keeps the aggregate alive while its argument is detached. The
                // argument is taken from the list if there is one, otherwise directly from the
                // aggregate.
                std::unique_ptr<TastNode> owned(static_cast<TastNode*>(item->FExpression.release()));
                std::unique_ptr<TastNode> inner;
                if (argument != nullptr && holder != aggregate)
                    inner.reset(static_cast<TSQLExpressionsList*>(holder)->Extract(0));
                else if (argument != nullptr)
                    inner.reset(static_cast<TastNode*>(aggregate->ExtractChild(argument)));
                // FAggregate is stored without an argument, as BuildExpression puts the row's
                // expression in. When the argument came out of a list, this also drops the emptied
                // list.
                aggregate->SetArgument(nullptr);
                if (inner == nullptr)
                    inner = NewNode<TSQLSelectItemAllColumns>(SQLContext());
                item->FAggregate.reset(static_cast<TSQLExpressionAggregate*>(owned.release()));
                item->FExpression = std::move(inner);
                // A row with an aggregate has no direct column, so this clears FBoundSource and
                // FColumnName. Left as they were, FindField would take Sum(Price) for the field
                // Price.
                item->UpdateBinding();
                item->Changed();
            }
        }
        if (item->FCriteriaType == TtlSelectItem::ctUndecided && item->Expression() != nullptr)
            item->FCriteriaType = item->FGrouping || item->IsAggregated() ? TtlSelectItem::ctForGroups
                                                                          : TtlSelectItem::ctForValues;
    }
    Changed();
}

// Starts from a clone of the template left by LoadSelectItems, or from a new node, and adds copies
// of the output rows in grid order. With no output row the result is a star, as a select list may
// not be empty.
std::unique_ptr<TastNode> TtlSelectList::BuildSQLNode()
{
    std::unique_ptr<TSQLSelectItems> node;
    if (FSelectItemsTemplate != nullptr)
        node.reset(static_cast<TSQLSelectItems*>(FSelectItemsTemplate->CreateClone(SQLContext())));
    else
        node = NewNode<TSQLSelectItems>(SQLContext());
    for (TtlSelectItem* item : FItems)
        if (item->Output() && item->Expression() != nullptr)
            if (TastNode* built = item->GetSQLNode())
                node->Add(built->Clone(SQLContext()));
    if (node->Count() == 0)
        node->Add(NewNode<TSQLSelectItemAllColumns>(SQLContext()));
    return node;
}

// Rebuilds the OR of ANDs that LoadCriteria took apart, using only rows of the given type. The
// result is null when no cell is filled, which tells the caller that there is no condition.
std::unique_ptr<TSQLExpressionItem> TtlSelectList::BuildCriteriaCondition(std::uint8_t type)
{
    int columns = 0;
    for (TtlSelectItem* item : FItems)
        if (item->FCriteriaType == type && item->Expression() != nullptr)
            columns = std::max(columns, item->CriteriaCount());
    auto disjunction = NewNode<TSQLExpressionOr>(SQLContext());
    for (int k = 0; k < columns; ++k) {
        auto conjunction = NewNode<TSQLExpressionAnd>(SQLContext());
        for (TtlSelectItem* item : FItems) {
            if (item->FCriteriaType != type || item->Criteria(k) == nullptr)
                continue;
            std::unique_ptr<TSQLExpressionItem> condition = AsExpression(item->Criteria(k)->Clone(SQLContext()));
            std::unique_ptr<TSQLExpressionItem> expression = item->BuildExpression();
            // A cell is stored without its left side, so "= 1" in row Price becomes Price = 1 only
            // here. A cell therefore follows its row when the row's expression is replaced.
            condition->FillEmptyOperand(expression.get());
            // AND binds more tightly than OR. Without the brackets a cell meaning a = 1 Or a = 3,
            // joined with b = 2, would read as a = 1 Or (a = 3 And b = 2).
            if (condition->InheritsFrom(TSQLExpressionOr::Class))
                condition = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(SQLContext(), std::move(condition));
            conjunction->Add(std::move(condition));
        }
        // A criteria column in which no row of this type has a cell adds nothing, so gaps between
        // filled columns do not produce empty operands.
        if (conjunction->Count() > 0)
            disjunction->Add(std::move(conjunction));
    }
    if (disjunction->Count() == 0)
        return nullptr;
    return SimplifyBooleanComparisons(std::move(disjunction));
}

// Null when no row is grouped, so that no clause is written. Entries follow the order of the rows
// in the grid.
std::unique_ptr<TSQLGroupByList> TtlSelectList::BuildGroupBy()
{
    if (!AnyGrouping())
        return nullptr;
    std::unique_ptr<TSQLGroupByList> node;
    if (FGroupByTemplate != nullptr)
        node.reset(static_cast<TSQLGroupByList*>(FGroupByTemplate->CreateClone(SQLContext())));
    else
        node = NewNode<TSQLGroupByList>(SQLContext());
    for (TtlSelectItem* item : FItems)
        if (item->Grouping())
            if (auto e = item->BuildExpression())
                node->Add(std::move(e));
    return node;
}

std::unique_ptr<TSQLOrderByClause> TtlSelectList::BuildOrderBy()
{
    if (FSortedItems.empty())
        return nullptr;
    auto node = NewNode<TSQLOrderByClause>(SQLContext());
    // The order comes from FSortedItems and not from the rows of the grid. The stored order item
    // supplies the remaining settings, while the expression and the direction are set from the row
    // as it is now.
    for (TtlSelectItem* item : FSortedItems) {
        std::unique_ptr<TSQLOrderByItem> entry;
        if (item->FOrderByNode != nullptr)
            entry.reset(static_cast<TSQLOrderByItem*>(item->FOrderByNode->CreateClone(SQLContext())));
        else
            entry = NewNode<TSQLOrderByItem>(SQLContext());
        entry->SetExpression(item->BuildExpression());
        entry->Descending = item->SortType() == 2;
        node->Add(std::move(entry));
    }
    return node;
}

void TtlSelectList::NotifyChanged()
{
    // Exactly one empty row ends the list.
    if (FItems.empty() || FItems.back()->Expression() != nullptr)
        AddItem();
    // Deleting a row also takes it out of FItems, so the loop advances: a, empty, empty, empty
    // ends as a, empty. Empty rows between filled ones stay, because only the last two rows are
    // examined.
    while (FItems.size() >= 2 && FItems.back()->Expression() == nullptr && FItems[FItems.size() - 2]->Expression() == nullptr)
        delete FItems.back();
    // The boxes show the output columns checked.
    if (!Destroying())
        for (TtlDatasource* ds : FUnionSubQuery->Datasources())
            ds->RefreshFields();
    TtlQueryBuilderControlOwner::NotifyChanged();
}

// ---- rows

TtlSelectItem::TtlSelectItem(TtlSelectList* list, TtlQueryBuilder* builder)
    : TtlQueryBuilderControlOwner(list, builder, list), FSelectList(list)
{
}

// The row leaves both lists before the list is told, so no update meets a pointer to it. While the
// list itself is being destroyed it is not notified at all.
TtlSelectItem::~TtlSelectItem()
{
    BeginDestroy();
    EraseFromModelList(FSelectList->FItems, this);
    EraseFromModelList(FSelectList->FSortedItems, this);
    if (!FSelectList->Destroying())
        FSelectList->Changed();
}

// Null stands for an empty cell as well as for one out of range, so callers may ask for column k
// without checking how many cells the row has.
TSQLExpressionItem* TtlSelectItem::Criteria(int cell) const
{
    return cell >= 0 && cell < CriteriaCount() ? FCriteria[static_cast<std::size_t>(cell)].get() : nullptr;
}

// FExpression holds either a star, which is a select item itself, or an expression:
// SetExpressionNode takes the expression out of an ordinary select item. Several methods rely on
// this test before they cast FExpression to TSQLExpressionItem.
bool TtlSelectItem::IsStar() const
{
    return FExpression != nullptr && FExpression->InheritsFrom(TSQLSelectItem::Class);
}

// A condition such as a > 1 is selectable only where the dialect's provider allows it, and counts
// as not selectable when there is no provider.
bool TtlSelectItem::CanBeOutput() const
{
    if (IsStar())
        return true;
    if (FExpression == nullptr)
        return false;
    TtlBaseSyntaxProvider* provider = SQLContext() != nullptr ? SQLContext()->SyntaxProvider() : nullptr;
    return !static_cast<TSQLExpressionItem*>(FExpression.get())->IsCondition() ||
           (provider != nullptr && provider->IsConditionSelectable());
}

// A bare star cannot be named, but a star under an aggregate, as in Count(*), can. DoUpdate
// applies the same test to sorting.
bool TtlSelectItem::CanHaveAlias() const
{
    return IsStar() ? FAggregate != nullptr : CanBeOutput();
}

bool TtlSelectItem::CanHaveWhereCriteria() const
{
    return FExpression != nullptr && (!IsStar() || FAggregate != nullptr);
}

// The second test finds aggregates that FixAfterLoad left whole, for example those with two
// arguments; they sit in FExpression and not in FAggregate.
bool TtlSelectItem::IsAggregated() const
{
    return FAggregate != nullptr || (FExpression != nullptr && FExpression->InheritsFrom(TSQLExpressionAggregate::Class));
}

// Returns a new tree that the caller owns, so it can be altered freely. An expression Price with
// the aggregate Sum gives Sum(Price). A star under an aggregate leaves the argument empty, and a
// bare star gives null, as it is no expression.
std::unique_ptr<TSQLExpressionItem> TtlSelectItem::BuildExpression() const
{
    if (FExpression == nullptr)
        return nullptr;
    if (FAggregate == nullptr)
        return IsStar() ? nullptr : AsExpression(FExpression->Clone(SQLContext()));
    auto aggregate = AsExpression(FAggregate->Clone(SQLContext()));
    if (!IsStar())
        static_cast<TSQLExpressionAggregate*>(aggregate.get())->SetArgument(AsExpression(FExpression->Clone(SQLContext())));
    return aggregate;
}

// A null from BuildExpression here means a bare star, which is copied as a select item of its own
// and without an alias.
std::unique_ptr<TSQLSelectItem> TtlSelectItem::BuildSelectItem() const
{
    if (FExpression == nullptr)
        return nullptr;
    std::unique_ptr<TSQLExpressionItem> expression = BuildExpression();
    if (expression == nullptr)
        return std::unique_ptr<TSQLSelectItem>(static_cast<TSQLSelectItem*>(FExpression->CreateClone(SQLContext())));
    auto item = NewNode<TSQLSelectItemExpression>(SQLContext());
    item->SetExpression(std::move(expression));
    if (FAlias != nullptr)
        item->SetAlias(std::unique_ptr<TSQLAliasExpression>(static_cast<TSQLAliasExpression*>(FAlias->CreateClone(SQLContext()))));
    return item;
}

void TtlSelectItem::BindExpression(TastNode* node)
{
    if (node == nullptr || SQLContext() == nullptr || SQLContext()->SyntaxProvider() == nullptr)
        return;
    node->PrepareAndFixup(NameScope());
}

// Both fields are derived from FExpression and FAggregate and must be refreshed when either
// changes. FColumnName points into the tree of FExpression, so it would dangle once that tree is
// replaced. Brackets are looked through: (Price) still counts as the column Price, but Price + 1
// has no column.
void TtlSelectItem::UpdateBinding()
{
    FBoundSource = nullptr;
    FColumnName = nullptr;
    if (FAggregate != nullptr || FExpression == nullptr)
        return;
    if (FExpression->InheritsFrom(TSQLSelectItemAllTableColumns::Class)) {
        if (TSQLDatabaseObject* object = static_cast<TSQLSelectItemAllTableColumns*>(FExpression.get())->Object())
            FBoundSource = object->Source();
        return;
    }
    TastNode* inner = SkipBrackets(FExpression.get());
    if (inner != nullptr && inner->InheritsFrom(TSQLExpressionColumn::Class)) {
        TastNode* column = static_cast<TSQLExpressionColumn*>(inner)->Column();
        if (column != nullptr && column->InheritsFrom(TSQLObjectColumn::Class)) {
            FColumnName = static_cast<TSQLObjectColumn*>(column);
            FBoundSource = FColumnName->Source();
        }
    }
}

// The given node stays with the caller, but a select item loses its expression and alias to the
// row; other nodes are copied. An alias is only ever set here: if the node brings none, the old
// one stays. FAggregate is not touched, so callers that replace the whole content reset it first.
void TtlSelectItem::SetExpressionNode(TastNode* node, bool bind)
{
    std::unique_ptr<TastNode> expression;
    if (node != nullptr && node->InheritsFrom(TSQLSelectItemExpression::Class)) {
        auto* item = static_cast<TSQLSelectItemExpression*>(node);
        expression.reset(static_cast<TastNode*>(item->ExtractChild(item->Expression())));
        if (item->Alias() != nullptr)
            FAlias.reset(static_cast<TSQLAliasExpression*>(item->ExtractChild(item->Alias())));
    } else if (node != nullptr) {
        expression = node->Clone(SQLContext());
    }
    // Sub-selects become sub-queries first, each bound as it loads: bound here as they stand, the
    // levels below would be bound once for each level above them.
    LoadSubQueries(expression.get());
    if (expression != nullptr && !expression->InheritsFrom(TSQLSelectItem::Class)) {
        expression->FixBindingTree(true);
        if (bind)
            BindExpression(expression.get());
    }
    FExpression = std::move(expression);
    UpdateBinding();
    Changed();
}

void TtlSelectItem::SetOutput(bool flag)
{
    if (flag == FOutput)
        return;
    // Unlike SetOutputByUser, this refuses an expression that cannot be selected with an
    // exception, and the row stays unchanged.
    if (flag && !CanBeOutput())
        throw EQueryModelError(QueryModelText("tlQBCantSelectExpression", "This expression is not selectable"));
    FOutput = flag;
    Changed();
}

void TtlSelectItem::SetSortType(std::uint8_t type)
{
    auto& sorted = FSelectList->FSortedItems;
    // Zero takes the row out of the sort order; any other value appends it if it is not there yet.
    // The order item is made anew even for a row already sorted, which loses its NULLS ordering,
    // so SetSortTypeText calls this only for rows that were unsorted.
    if (type != 0) {
        if (std::find(sorted.begin(), sorted.end(), this) == sorted.end())
            sorted.push_back(this);
        FOrderByNode = NewNode<TSQLOrderByItem>(SQLContext());
    } else {
        sorted.erase(std::remove(sorted.begin(), sorted.end(), this), sorted.end());
        FOrderByNode.reset();
    }
    FSortType = type;
    Changed();
    FSelectList->Changed();
}

// Keeps the rule that the last cell is never empty. CriteriaCount then tells how many criteria
// columns the row really uses, and a count of 0 means no criteria, as FixAfterLoad and RemoveField
// assume.
void TtlSelectItem::TrimCriteria()
{
    while (!FCriteria.empty() && FCriteria.back() == nullptr)
        FCriteria.pop_back();
}

void TtlSelectItem::SetCriteria(int cell, std::unique_ptr<TSQLExpressionItem> condition)
{
    if (cell < 0)
        return;
    // Cells skipped over are null: setting cell 3 of a row with one cell makes four, with cells 1
    // and 2 empty. A null condition clears the cell, and TrimCriteria then drops empty cells at
    // the end.
    if (cell >= CriteriaCount())
        FCriteria.resize(static_cast<std::size_t>(cell) + 1);
    FCriteria[static_cast<std::size_t>(cell)] = std::move(condition);
    LoadSubQueries(FCriteria[static_cast<std::size_t>(cell)].get());
    TrimCriteria();
    Changed();
}

void TtlSelectItem::AddCriterion(int cell, std::unique_ptr<TSQLExpressionItem> condition)
{
    if (condition != nullptr && FExpression != nullptr && !IsStar()) {
        // The cell keeps only what follows the row's expression: for row Price, Price > 5 is
        // stored as "> 5". BuildCriteriaCondition supplies the left side again.
        std::unique_ptr<TSQLExpressionItem> expression = BuildExpression();
        condition->RemoveOperand(expression.get());
    }
    SetCriteria(cell, std::move(condition));
}

void TtlSelectItem::Clear()
{
    TtlModelUpdate update(*this);
    FExpression.reset();
    FAggregate.reset();
    FAlias.reset();
    FCriteria.clear();
    FGrouping = false;
    FOutput = false;
    // Goes through SetSortType so that the row also leaves FSortedItems. FCriteriaType is the one
    // setting kept.
    if (FSortType != 0)
        SetSortType(0);
    FBoundSource = nullptr;
    Changed();
}

// Takes away whatever the present expression no longer permits. If Price is replaced by a bare
// star, the alias, sorting, grouping and criteria all go, while output stays.
void TtlSelectItem::DoUpdate()
{
    if (FOutput && !CanBeOutput())
        FOutput = false;
    if (FAlias != nullptr && !CanHaveAlias())
        FAlias.reset();
    if (FSortType != 0 && !CanHaveAlias()) {
        // Sorting is undone by hand because SetSortType(0) would call Changed once more.
        auto& sorted = FSelectList->FSortedItems;
        sorted.erase(std::remove(sorted.begin(), sorted.end(), this), sorted.end());
        FSortType = 0;
    }
    if (FExpression == nullptr || IsStar())
        FGrouping = false;
    if (!CanHaveWhereCriteria())
        FCriteria.clear();
}

// True means that the row's own expression uses the datasource, and then nothing is changed here:
// the caller decides what becomes of the row. Otherwise only the criteria cells that refer to it
// are cleared, and the answer is false.
bool TtlSelectItem::DatasourceRemoved(TtlDatasource* datasource)
{
    TSQLFromSource* node = datasource->SourceNode();
    if (node == nullptr)
        return false;
    auto uses = [node](TastNodeBase* tree) {
        std::vector<TSQLFromSource*> sources;
        CollectReferencedSources(tree, sources);
        return std::find(sources.begin(), sources.end(), node) != sources.end();
    };
    if (FBoundSource == node || (FExpression != nullptr && uses(FExpression.get())))
        return true;
    // An update only where a cell goes: taken for every row, it would climb every level above.
    std::optional<TtlModelUpdate> update;
    // SetCriteria may shorten FCriteria, so the count is read anew each time round. Only cells at
    // the end are dropped, so k still points at the right cell.
    for (int k = 0; k < CriteriaCount(); ++k)
        if (FCriteria[static_cast<std::size_t>(k)] != nullptr && uses(FCriteria[static_cast<std::size_t>(k)].get())) {
            if (!update)
                update.emplace(*this);
            SetCriteria(k, nullptr);
        }
    return false;
}

// ---- texts

std::u16string TtlSelectItem::GetExpressionText()
{
    return FExpression != nullptr ? NodeToSQLText(*FExpression, SQLContext()->SQLBuilderPlain()) : std::u16string();
}

std::u16string TtlSelectItem::GetAliasText()
{
    // Prints the name token alone, without the keyword that may introduce the alias. The result
    // can thus be compared with typed text in SetAliasText and with candidates in MakeUniqueAlias.
    return FAlias != nullptr && FAlias->NameToken() != nullptr
               ? NodeToSQLText(*FAlias->NameToken(), SQLContext()->SQLBuilderPlain())
               : std::u16string();
}

std::u16string TtlSelectItem::GetCriteriaText(int cell)
{
    TSQLExpressionItem* condition = Criteria(cell);
    return condition != nullptr ? NodeToSQLText(*condition, SQLContext()->SQLBuilderPlain()) : std::u16string();
}

std::u16string TtlSelectItem::GetAggregateText()
{
    if (FAggregate == nullptr || FAggregate->Name() == nullptr)
        return {};
    std::u16string text = NodeToSQLText(*FAggregate->Name(), SQLContext()->SQLBuilderPlain());
    // The suffixes are among those SetAggregateText recognises, so the text shown can be entered
    // again: a Sum with DistinctKind 1 reads as "Sum Distinct".
    if (FAggregate->DistinctKind == 1)
        text += u" Distinct";
    else if (FAggregate->DistinctKind == 2)
        text += u" Unique";
    return text;
}

void TtlSelectItem::SetExpressionText(std::u16string_view rawText)
{
    if (FSelectList->Refreshing)
        return;
    if (SQLContext() == nullptr || SQLContext()->SyntaxProvider() == nullptr || QueryBuilder() == nullptr)
        throw EQueryModelError(QueryModelText("tlQBNoSyntaxProvider", "Syntax provider is not specified"));
    const std::u16string text = Trim(rawText);
    // Entering the text already shown must change nothing. Parsing it again would rebuild the
    // expression and its binding for no gain.
    if (text == GetExpressionText())
        return;
    TtlModelUpdate update(*this);
    if (text.empty()) {
        Clear();
        return;
    }
    std::unique_ptr<TastNode> parsed;
    // A plain name of a column of this block's datasources (the last added first) is that column.
    if (SQLContext()->IsPlainIdentifier(text))
        if (std::unique_ptr<TSQLQualifiedName> name = SQLContext()->TryParseQualifiedName(text); name != nullptr) {
            const std::vector<TtlDatasource*> sources = FSelectList->UnionSubQuery()->Datasources();
            for (auto it = sources.rbegin(); it != sources.rend() && parsed == nullptr; ++it)
                if ((*it)->SourceNode() != nullptr &&
                    SQLContext()->SyntaxProvider()->FindFieldIndex(*name, (*it)->SourceNode()->Fields()) >= 0)
                    parsed = MakeColumnReference(**it, *name);
        }
    // The text is tried as a select item first, which covers stars and texts with an alias, and
    // then as a condition. An exception from the parser only means that this reading does not fit,
    // so it leads to the next attempt.
    if (parsed == nullptr)
        try {
            parsed = SQLContext()->ParseSelectItem(text);
        } catch (const Exception&) {
            parsed.reset();
        }
    if (parsed == nullptr)
        try {
            parsed = SQLContext()->ParseSearchCondition(text, true, false);
        } catch (const Exception&) {
            parsed.reset();
        }
    if (parsed == nullptr) {
        // Text that does not parse stays as a string constant, its quotes doubled.
        auto constant = NewNode<TSQLExpressionConstant>(SQLContext());
        constant->AddString(WideQuotedStr(text));
        parsed = std::move(constant);
    }
    // SetExpressionNode replaces the alias only if the text contains one. Setting the old alias
    // aside shows which case applies: a new alias wins, otherwise the old one returns.
    std::unique_ptr<TSQLAliasExpression> oldAlias = std::move(FAlias);
    SetExpressionNode(parsed.get(), true);
    if (FAlias == nullptr)
        FAlias = std::move(oldAlias);
    if (FAggregate != nullptr && IsStar() != (FAggregate->Argument() == nullptr))
        FAggregate.reset();
    // The binding depends on FAggregate too. SetExpressionNode worked it out while the old
    // aggregate was still in place, which leaves both fields null.
    UpdateBinding();
    Changed();
}

void TtlSelectItem::SetAliasText(std::u16string_view rawText)
{
    if (FSelectList->Refreshing)
        return;
    const std::u16string text = Trim(rawText);
    if (text == GetAliasText())
        return;
    TtlModelUpdate update(*this);
    // An empty text removes the alias, and so does any text on a row that cannot have one.
    if (CanHaveAlias() && !text.empty()) {
        auto alias = NewNode<TSQLAliasExpressionAlias>(SQLContext());
        alias->AsKeyword = true;
        alias->SetName(SQLContext()->ParseIdentifier(text));
        FAlias = std::move(alias);
    } else {
        FAlias.reset();
    }
    Changed();
}

// Turns what was typed in a cell into a condition without its left side. Attempts go from the most
// definite to the loosest: number, null, column name, parsed condition, Like, comparison operator,
// and last a plain value. The result is null if even that does not parse, and SetCriteriaText then
// leaves the cell alone.
std::unique_ptr<TSQLExpressionItem> TtlSelectItem::ParseCriteria(std::u16string_view text)
{
    const bool expressionIsCondition =
        FExpression != nullptr && !IsStar() && static_cast<TSQLExpressionItem*>(FExpression.get())->IsCondition();
    auto parse = [&](std::u16string_view t) -> std::unique_ptr<TSQLExpressionItem> {
        try {
            return AsExpression(SQLContext()->ParseSearchCondition(t, false, expressionIsCondition));
        } catch (const Exception&) {
            return nullptr;
        }
    };
    // Conditions made here from the user's text are parsed from texts whose literals were
    // quoted by the model, so the text never reaches the statement unquoted.
    auto quoted = [](std::u16string_view t) {
        // Text already in quotes is unquoted first, so that 'abc' does not gain a second pair.
        // Quotes inside are doubled in both cases: it's becomes 'it''s'.
        if (t.size() > 1 && t.front() == u'\'' && t.back() == u'\'')
            return WideQuotedStr(WideDequotedStr(t));
        return WideQuotedStr(t);
    };
    auto valueCondition = [&](std::u16string_view t) {
        if (t.find(u'%') == std::u16string_view::npos)
            return parse(u"= " + quoted(t));
        // A percent sign turns a value into a pattern: A% gives Like 'A%', whereas Abc gives =
        // 'Abc'. A quoted text is tried as it stands, and if that does not parse, all of it is
        // quoted, its own quotes included.
        const bool inQuotes = t.size() > 1 && t.front() == u'\'' && t.back() == u'\'';
        auto result = inQuotes ? parse(u"Like " + std::u16string(t)) : nullptr;
        return result != nullptr ? std::move(result) : parse(u"Like " + WideQuotedStr(t));
    };
    const std::u16string trimmed = Trim(text);
    // Spaces are dropped as well as case, so "not null", "<> null" and "= null" are compared as
    // NOTNULL, <>NULL and =NULL.
    std::u16string upper;
    for (char16_t c : trimmed)
        if (c != u' ')
            upper += c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    // Digits with at most one point: 12, 1.5 and .5 pass. A sign or an exponent does not, so -5
    // goes on to the parser below.
    auto isNumber = [](std::u16string_view t) {
        int digits = 0, points = 0;
        for (char16_t c : t) {
            if (c >= u'0' && c <= u'9')
                ++digits;
            else if (c == u'.')
                ++points;
            else
                return false;
        }
        return digits > 0 && points <= 1;
    };
    // A number compares as a number, except with a character column, where the parser decides.
    auto characterColumn = [this] {
        // FColumnName is null for anything but a direct column, so with Price + 1 or Sum(Price) a
        // number is compared as a number.
        const TtlMetadataField* field = FColumnName != nullptr ? FColumnName->MetadataField() : nullptr;
        if (field == nullptr)
            return false;
        switch (field->FieldType) {
        case ftString: case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftFixedChar:
        case ftWideString: case ftOraClob: case ftFixedWideChar: case ftWideMemo:
            return true;
        default:
            return false;
        }
    };
    if (isNumber(trimmed) && !characterColumn())
        return parse(u"= " + trimmed);
    if (upper == u"NULL" || upper == u"=NULL")
        return parse(u"Is Null");
    if (upper == u"NOTNULL" || upper == u"<>NULL" || upper == u"!=NULL")
        return parse(u"Is Not Null");
    if (SQLContext()->IsPlainIdentifier(trimmed) && !trimmed.empty() && !(trimmed[0] >= u'0' && trimmed[0] <= u'9')) {
        auto column = parse(u"= " + trimmed);
        // A plain word that no datasource binds is a value.
        std::vector<TSQLFromSource*> sources;
        if (column != nullptr) {
            // Binding shows whether the word is a name: City yields "= City" if it leads to a
            // source and "= 'City'" if it does not.
            BindExpression(column.get());
            CollectReferencedSources(column.get(), sources);
        }
        return !sources.empty() ? std::move(column) : valueCondition(text);
    }
    std::unique_ptr<TSQLExpressionItem> condition = parse(trimmed);
    if (condition != nullptr) {
        condition = Unbracket(NormalizeCondition(std::move(condition)));
        TSQLExpressionOperatorBinary* binary = GetBinaryOperation(condition.get());
        // A result that is only a value, such as 5 + 1, becomes the right side of an equality with
        // an empty left operand. A binary operation whose left operand is already filled is
        // treated likewise.
        if (!condition->IsCondition() || (binary != nullptr && binary->Operand() != nullptr))
            condition = TSQLExpressionOperatorBinary::CreateBinary(SQLContext(), nullptr, u"=", std::move(condition));
        return condition;
    }
    // Reached when the text did not parse, typically for a pattern without quotes: "like A%"
    // becomes Like 'A%'. The fifth character must be a space, so a word such as Likely is not cut.
    if (upper.rfind(u"LIKE", 0) == 0 && trimmed.size() > 5 && trimmed[4] == u' ')
        return parse(u"Like " + quoted(Trim(trimmed.substr(5))));
    std::vector<std::u16string> operators;
    SQLContext()->SyntaxProvider()->GetComparisonOperators(operators);
    // Lets a value go unquoted after an operator: ">= New York" becomes >= 'New York'. The list is
    // searched from its end and the first match wins, so where one operator begins another, as >
    // begins >=, the provider's order decides which is found.
    for (auto it = operators.rbegin(); it != operators.rend(); ++it)
        if (!it->empty() && WideStartsText(*it, trimmed))
            return parse(*it + u" " + quoted(Trim(trimmed.substr(it->size()))));
    return valueCondition(text);
}

void TtlSelectItem::SetCriteriaText(int cell, std::u16string_view text)
{
    if (FSelectList->Refreshing)
        return;
    if (SQLContext() == nullptr || SQLContext()->SyntaxProvider() == nullptr)
        throw EQueryModelError(QueryModelText("tlQBNoSyntaxProvider", "Syntax provider is not specified"));
    TtlModelUpdate update(*this);
    if (Trim(text).empty()) {
        SetCriteria(cell, nullptr);
        return;
    }
    std::unique_ptr<TSQLExpressionItem> condition = ParseCriteria(text);
    // Text that no attempt could read leaves the cell with its former condition; only blank text
    // clears it.
    if (condition == nullptr)
        return;
    BindExpression(condition.get());
    if (FExpression != nullptr && !IsStar()) {
        std::unique_ptr<TSQLExpressionItem> expression = BuildExpression();
        condition->RemoveOperand(expression.get());
    }
    SetCriteria(cell, std::move(condition));
}

// ---- grid columns

void TtlSelectItem::SetGrouping(bool flag)
{
    if (FSelectList->Refreshing)
        return;
    TtlModelUpdate update(*this);
    bool anyGrouped = false;
    // Looks at the other rows only, since this row's own flag is about to change. The result tells
    // whether the query is grouped apart from this row.
    for (TtlSelectItem* other : FSelectList->FItems)
        anyGrouped = anyGrouped || (other != this && other->FGrouping);
    if (flag) {
        FAggregate.reset();
        FCriteriaType = ctForGroups;
        // The first grouping makes the query a grouped one, where a selected column must be either
        // grouped or aggregated. So with City and Year in the output, grouping by City groups Year
        // too. Stars and rows with an aggregate are left out.
        if (!anyGrouped)
            for (TtlSelectItem* other : FSelectList->FItems)
                if (other != this && other->FOutput && !other->IsAggregated() && other->FExpression != nullptr &&
                    !other->IsStar()) {
                    other->FGrouping = true;
                    other->FCriteriaType = ctForGroups;
                    other->Changed();
                }
    } else if (anyGrouped) {
        // Other rows stay grouped, so a column that is neither grouped nor aggregated can no
        // longer be selected. It leaves the output and can still serve as a filter on values.
        if (!IsAggregated()) {
            FCriteriaType = ctForValues;
            SetOutput(false);
        }
    } else {
        FCriteriaType = IsAggregated() ? ctForGroups : ctForValues;
    }
    FGrouping = flag && FExpression != nullptr && !IsStar();
    Changed();
    FSelectList->Changed();
}

void TtlSelectItem::SetCriteriaType(std::uint8_t type)
{
    if (FSelectList->Refreshing)
        return;
    if (type == FCriteriaType)
        return;
    TtlModelUpdate update(*this);
    // A condition on values is tested before grouping, where SQL allows no aggregate.
    if (type == ctForValues)
        FAggregate.reset();
    FCriteriaType = type;
    Changed();
}

// Takes ownership; null removes the aggregate. Any argument is dropped, because the row's
// FExpression is the argument, and grouping ends, because a row is either grouped or aggregated.
// Removing the aggregate leaves FCriteriaType as it was, so callers set that themselves.
void TtlSelectItem::SetAggregate(std::unique_ptr<TSQLExpressionAggregate> aggregate)
{
    if (aggregate.get() == FAggregate.get())
        return;
    FAggregate = std::move(aggregate);
    if (FAggregate != nullptr) {
        FAggregate->SetArgument(nullptr);
        FGrouping = false;
        FCriteriaType = ctForGroups;
    }
    UpdateBinding();
    Changed();
}

void TtlSelectItem::SetAggregateText(std::u16string_view rawText)
{
    if (FSelectList->Refreshing)
        return;
    std::u16string text;
    for (char16_t c : Trim(rawText))
        text += c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    TtlModelUpdate update(*this);
    if (text.empty()) {
        SetAggregate(nullptr);
        return;
    }
    std::uint8_t mode = 0;
    struct Suffix {
        const char16_t* Text;
        std::uint8_t Mode;
    } const suffixes[] = {{u" DISTINCT", 1}, {u" ALL", 0}, {u" UNIQUE", 2}};
    // Cuts the mode off the end of the name: "COUNT DISTINCT" has 14 characters and the suffix 9,
    // which leaves COUNT with mode 1. The size test requires some name in front of the suffix.
    for (const Suffix& suffix : suffixes) {
        const std::u16string_view end(suffix.Text);
        if (text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0) {
            text.resize(text.size() - end.size());
            mode = suffix.Mode;
            break;
        }
    }
    TtlBaseSyntaxProvider* provider = SQLContext()->SyntaxProvider();
    if (provider == nullptr)
        return;
    // The lookup returns a pointer to an entry of this list, so the list is declared outside the
    // lambda and must live until the name is cloned.
    TSQLQualifiedNamesList names(SQLContext(), true);
    auto find = [&](void (TtlBaseSyntaxProvider::*fill)(TSQLQualifiedNamesList&) const) -> TSQLQualifiedName* {
        (provider->*fill)(names);
        for (int i = 0; i < names.Count(); ++i)
            if (SameTextIgnoringCase(names.Items(i)->GetPartsText(), text))
                return names.Items(i);
        return nullptr;
    };
    TSQLQualifiedName* name = find(&TtlBaseSyntaxProvider::GetStandardAggregateNames);
    if (name == nullptr && SQLContext()->MetadataContainer() != nullptr) {
        const TtlMetadataQualifiedNamesList& custom = SQLContext()->MetadataContainer()->CustomAggregateFunctions();
        for (int i = 0; i < custom.Count() && name == nullptr; ++i)
            if (SameTextIgnoringCase(custom.Items(i)->GetPartsText(), text))
                name = custom.Items(i);
    }
    // Dialect and star aggregates are searched only without a modifier, so a name known only there
    // but typed with Distinct is not found and the row stays as it was. GetAggregateNames follows
    // the same rule and offers Distinct only for standard and custom names.
    if (name == nullptr && mode == 0)
        name = find(&TtlBaseSyntaxProvider::GetDialectAggregateNames);
    if (name == nullptr && mode == 0)
        name = find(&TtlBaseSyntaxProvider::GetStarAggregateNames);
    if (name == nullptr)
        return;
    // A star row takes only the star aggregates, an expression every other.
    if (IsStar()) {
        TSQLQualifiedNamesList star(SQLContext(), true);
        provider->GetStarAggregateNames(star);
        if (star.IndexOf(*name) < 0)
            return;
    }
    auto aggregate = NewNode<TSQLExpressionAggregate>(SQLContext());
    aggregate->SetName(name->Clone(SQLContext()));
    aggregate->DistinctKind = mode;
    SetAggregate(std::move(aggregate));
}

std::u16string TtlSelectItem::GetCriteriaForText()
{
    if (FExpression == nullptr)
        return {};
    const bool aggregated = FAggregate != nullptr;
    if (FCriteriaType == ctForValues && !aggregated && !FGrouping)
        return u"Where";
    if (FGrouping && !aggregated && FCriteriaType == ctForGroups)
        return u"Group By";
    if (FCriteriaType == ctForGroups && !aggregated && !FGrouping)
        return u"Having";
    if (FCriteriaType == ctForGroups && aggregated && !FGrouping)
        return GetAggregateText();
    // Combinations not listed above, such as an aggregate on a grouped row, have no text of their
    // own.
    return {};
}

void TtlSelectItem::SetCriteriaForText(std::u16string_view rawText)
{
    if (FSelectList->Refreshing)
        return;
    const std::u16string text = Trim(rawText);
    if (text.empty())
        return;
    TtlModelUpdate update(*this);
    if (SameTextIgnoringCase(text, u"WHERE")) {
        SetCriteriaType(ctForValues);
        SetAggregate(nullptr);
        SetGrouping(false);
    } else if (SameTextIgnoringCase(text, u"GROUP BY")) {
        SetGrouping(true);
        SetAggregate(nullptr);
        SetCriteriaType(ctForGroups);
    } else if (SameTextIgnoringCase(text, u"HAVING")) {
        SetAggregate(nullptr);
        SetGrouping(false);
        // The type must be set last: with the aggregate gone, SetGrouping(false) normally puts the
        // row back to conditions on values.
        SetCriteriaType(ctForGroups);
    } else {
        // The fields are set directly because SetGrouping(false) would take a row without an
        // aggregate out of the output while other rows are grouped. Here the aggregate is only
        // about to be set.
        FGrouping = false;
        FCriteriaType = ctForGroups;
        SetAggregateText(text);
    }
    Changed();
}

std::u16string TtlSelectItem::GetSortTypeText() const
{
    if (FSortType == 0)
        return {};
    std::u16string text = FSortType == 1 ? Utf8ToUtf16(QueryModelText("tlQBSortTypeAscending", "Ascending"))
                                         : Utf8ToUtf16(QueryModelText("tlQBSortTypeDescending", "Descending"));
    // The words First and Last are what SetSortTypeText searches for, so the text can be entered
    // again without changing the NULLS ordering.
    if (NullsOrdering() == 1)
        text += u" Nulls First";
    else if (NullsOrdering() == 2)
        text += u" Nulls Last";
    return text;
}

std::uint8_t TtlSelectItem::NullsOrdering() const
{
    // 0 means no explicit ordering, 1 nulls first and 2 nulls last. An unsorted row reports 0.
    return FSortType != 0 && FOrderByNode != nullptr ? FOrderByNode->NullsOrder : 0;
}

void TtlSelectItem::SetNullsOrdering(std::uint8_t value)
{
    if (FSortType == 0 || value > 2 || value == NullsOrdering())
        return;
    if (FOrderByNode == nullptr)
        FOrderByNode = NewNode<TSQLOrderByItem>(SQLContext());
    FOrderByNode->NullsOrder = value;
    Changed();
    FSelectList->Changed();
}

void TtlSelectItem::SetSortTypeText(std::u16string_view rawText)
{
    if (FSelectList->Refreshing)
        return;
    const std::u16string text = Trim(rawText);
    if (text.empty()) {
        SetSortType(0);
        return;
    }
    auto upper = [](std::u16string t) {
        for (char16_t& c : t)
            c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
        return t;
    };
    const std::u16string typed = upper(text);
    TtlModelUpdate update(*this);
    for (std::uint8_t type : {std::uint8_t(1), std::uint8_t(2)}) {
        const std::u16string name = upper(type == 1 ? Utf8ToUtf16(QueryModelText("tlQBSortTypeAscending", "Ascending"))
                                                    : Utf8ToUtf16(QueryModelText("tlQBSortTypeDescending", "Descending")));
        // Compares only as many characters as the shorter text has, so both "desc" and "Descending
        // Nulls Last" match Descending: ASCE differs from DESC, and the second name then fits.
        // Ascending is tried first and wins for text that begins both names. Text that matches
        // neither leaves the direction unchanged.
        const std::size_t n = std::min(name.size(), typed.size());
        if (name.compare(0, n, typed, 0, n) == 0) {
            // A row already sorted changes only its direction. SetSortType would give it a new
            // order item and so lose the NULLS ordering.
            if (FSortType != type) {
                const bool wasSorted = FSortType != 0;
                FSortType = type;
                if (!wasSorted)
                    SetSortType(type);
                else
                    Changed();
            }
            break;
        }
    }
    // NULLS ordering follows the words of the text, where the dialect has it.
    TtlBaseSyntaxProvider* provider = SQLContext()->SyntaxProvider();
    // Text with neither word resets the ordering to 0, so typing just "Ascending" removes an
    // earlier Nulls Last.
    if (provider != nullptr && provider->IsSupportNullsOrdering() && FSortType != 0)
        SetNullsOrdering(typed.find(u"FIRST") != std::u16string::npos  ? 1
                         : typed.find(u"LAST") != std::u16string::npos ? 2
                                                                        : 0);
}

std::u16string TtlSelectItem::GetSortOrderText() const
{
    const auto& sorted = FSelectList->FSortedItems;
    const auto it = std::find(sorted.begin(), sorted.end(), this);
    // Counted from 1, and empty for a row that is not sorted.
    return it == sorted.end() ? std::u16string() : Utf8ToUtf16(std::to_string(it - sorted.begin() + 1));
}

void TtlSelectItem::SetSortOrderText(std::u16string_view rawText)
{
    if (FSelectList->Refreshing)
        return;
    const std::u16string text = Trim(rawText);
    if (text.empty()) {
        SetSortType(0);
        return;
    }
    // A position only makes sense for a sorted row, so an unsorted one becomes ascending, at the
    // end of the order, and is then moved.
    if (FSortType == 0)
        SetSortType(1);
    if (text == GetSortOrderText())
        return;
    // Any integer: zero or less means first, beyond the end means last.
    int n = 0;
    const bool negative = text[0] == u'-';
    if (negative && text.size() == 1)
        return;
    for (char16_t c : text.substr(negative ? 1 : 0)) {
        if (c < u'0' || c > u'9')
            return;
        // The cap prevents overflow on long input: the largest value before it applies is 1000000
        // * 10 + 9, which fits an int.
        n = std::min(n * 10 + (c - u'0'), 1000000);
    }
    if (negative)
        n = -n;
    auto& sorted = FSelectList->FSortedItems;
    sorted.erase(std::remove(sorted.begin(), sorted.end(), this), sorted.end());
    // The row is already out of the list here. If 2 others remain, 2 gives index 1, 9 gives min(9,
    // 3) - 1 = 2, which is the end, and 0 gives -1, raised to 0.
    const int position = std::max(0, std::min(n, static_cast<int>(sorted.size()) + 1) - 1);
    sorted.insert(sorted.begin() + position, this);
    FSelectList->Changed();
}

} // namespace orvex

namespace orvex {

// ---- fields of datasources

namespace {

// Two column names are the same column when their last parts are the same identifier.
bool SameColumn(TtlBaseSQLContext* context, const TSQLQualifiedName* a, const TSQLQualifiedName* b)
{
    // A row with no direct column passes null here and so never matches a real name.
    if (a == nullptr || b == nullptr || a->PartCount() == 0 || b->PartCount() == 0)
        return a == b;
    return context->CompareIdentifierTokens(*a->Part(0), *b->Part(0)) == 0;
}

// Has three outcomes: null for empty text, which callers read as all columns of the source, a name
// with at least one part, or an exception for text that is not a name.
std::unique_ptr<TSQLQualifiedName> ParseColumnName(TtlBaseSQLContext* context, std::u16string_view column)
{
    if (column.empty())
        return nullptr;
    std::unique_ptr<TSQLQualifiedName> name = context->TryParseQualifiedName(column);
    if (name == nullptr || name->PartCount() == 0)
        throw EQueryModelError(QueryModelText("tlQBBadObjectName", "Invalid object name"));
    return name;
}

} // namespace

std::unique_ptr<TSQLExpressionColumn> MakeColumnReference(TtlDatasource& datasource, const TSQLQualifiedName& name)
{
    TtlBaseSQLContext* context = datasource.SQLContext();
    auto column = NewNode<TSQLObjectColumn>(context);
    TSQLFromSource* node = datasource.SourceNode();
    const TtlMetadataField* field = nullptr;
    TtlBaseSyntaxProvider* provider = context->SyntaxProvider();
    if (node != nullptr && provider != nullptr) {
        const int index = provider->FindFieldIndex(name, node->Fields());
        if (index >= 0)
            field = node->Fields().Items(index);
    }
    // A field known to the source supplies both its own spelling of the name and its metadata,
    // whatever the caller typed. An unknown column still gives a reference, but without metadata.
    if (field != nullptr) {
        column->InsertNameParts(field->Name());
        column->SetMetadataField(field);
    } else {
        // Only the column's own name: the source supplies the qualifier.
        column->InsertPart(static_cast<TastToken*>(name.Part(0)->Clone(context).release()));
    }
    column->SetSource(node);
    auto expression = NewNode<TSQLExpressionColumn>(context);
    expression->SetColumn(std::move(column));
    return expression;
}

// An empty column name means the star of the datasource. A missing datasource, or one without a
// source node, leaves the row untouched.
void TtlSelectItem::SetField(TtlDatasource* datasource, std::u16string_view column)
{
    if (datasource == nullptr || datasource->SourceNode() == nullptr)
        return;
    std::unique_ptr<TSQLQualifiedName> name = ParseColumnName(SQLContext(), column);
    TtlModelUpdate update(*this);
    if (name != nullptr) {
        std::unique_ptr<TSQLExpressionColumn> reference = MakeColumnReference(*datasource, *name);
        // The aggregate must go before the expression is set. UpdateBinding leaves FColumnName
        // null while there is one, and the alias below is taken from FColumnName.
        FAggregate.reset();
        SetExpressionNode(reference.get(), true);
        // The column's alternate name becomes its alias, where the builder asks for that.
        const TtlMetadataField* field = FColumnName != nullptr ? FColumnName->MetadataField() : nullptr;
        if (field != nullptr && !field->AltName.empty() && QueryBuilder() != nullptr &&
            QueryBuilder()->SelectListOptions().CreateColumnAliasesFromAltNames())
            SetAliasText(FSelectList->MakeUniqueAlias(field->AltName));
        // In a query that already groups, a plain column has to be grouped as well to be
        // selectable, so the new field joins the grouping.
        bool grouped = false;
        for (TtlSelectItem* row : FSelectList->FItems)
            grouped = grouped || (row != this && (row->FGrouping || row->FCriteriaType == ctForGroups));
        if (grouped) {
            FGrouping = true;
            FCriteriaType = ctForGroups;
        }
    } else {
        // The star is tied to its source directly, so it needs no binding by name and is set with
        // bind false.
        auto star = NewNode<TSQLSelectItemAllTableColumns>(SQLContext());
        auto object = NewNode<TSQLDatabaseObject>(SQLContext());
        object->SetSource(datasource->SourceNode());
        star->SetObject(std::move(object));
        FAggregate.reset();
        SetExpressionNode(star.get(), false);
    }
}

void TtlSelectItem::SetOutputByUser(bool flag)
{
    if (FSelectList->Refreshing)
        return;
    if (flag == FOutput || FExpression == nullptr)
        return;
    TtlModelUpdate update(*this);
    // Sets the flag without the exception SetOutput would throw. If the expression cannot be
    // selected, DoUpdate clears the flag again.
    FOutput = flag;
    // A column newly put in the output of a grouped query joins the grouping, as it could not be
    // selected there otherwise.
    if (flag && FAggregate == nullptr && !IsStar() && !FGrouping && FSelectList->AnyGrouping()) {
        FGrouping = true;
        FCriteriaType = ctForGroups;
    }
    // A computed column of a sub-query keeps its name through an alias.
    TtlSubQuery* owner = FSelectList->UnionSubQuery()->OwnerSubQuery();
    // A TtlQuery can also be the owner here, so the cast tells it apart: only a real sub-query
    // gets the alias.
    if (flag && owner != nullptr && dynamic_cast<TtlQuery*>(owner) == nullptr && FAlias == nullptr &&
        FColumnName != nullptr && FColumnName->MetadataField() != nullptr &&
        FColumnName->MetadataField()->IsVirtualCalculatedField())
        SetAliasText(FColumnName->MetadataField()->NameStrNotQuoted());
    Changed();
}

TtlSelectItem* TtlSelectList::FindField(TtlDatasource* datasource, std::u16string_view column) const
{
    if (datasource == nullptr || datasource->SourceNode() == nullptr)
        return nullptr;
    std::unique_ptr<TSQLQualifiedName> name = ParseColumnName(SQLContext(), column);
    for (TtlSelectItem* row : FItems) {
        // FBoundSource is null for aggregates and for computed expressions, so Sum(Price) or Price
        // + 1 is not found as the field Price. An empty column name looks for the star of the
        // datasource instead.
        if (row->FBoundSource != datasource->SourceNode())
            continue;
        if (name == nullptr ? row->IsStar() : SameColumn(SQLContext(), row->FColumnName, name.get()))
            return row;
    }
    return nullptr;
}

TtlSelectItem* TtlSelectList::AddField(TtlDatasource* datasource, std::u16string_view column)
{
    TtlModelUpdate update(*this);
    // Uses the closing empty row when there is one, so the field follows the last filled row
    // without a gap.
    TtlSelectItem* row = !FItems.empty() && FItems.back()->GetExpressionText().empty() ? FItems.back() : AddItem();
    row->SetField(datasource, column);
    return row;
}

TtlSelectItem* TtlSelectList::InsertField(int position, TtlDatasource* datasource, std::u16string_view column)
{
    TtlModelUpdate update(*this);
    TtlSelectItem* row = InsertItem(position);
    row->SetField(datasource, column);
    return row;
}

void TtlSelectList::RemoveField(TtlDatasource* datasource, std::u16string_view column)
{
    if (datasource == nullptr || datasource->SourceNode() == nullptr)
        return;
    std::unique_ptr<TSQLQualifiedName> name = ParseColumnName(SQLContext(), column);
    TtlModelUpdate update(*this);
    // Works on a copy, since FItems is reordered inside the loop and iterating over it directly
    // would skip rows or visit them twice.
    const std::vector<TtlSelectItem*> rows = FItems;
    for (TtlSelectItem* row : rows) {
        if (row->FBoundSource != datasource->SourceNode() ||
            !(name == nullptr ? row->IsStar() : SameColumn(SQLContext(), row->FColumnName, name.get())))
            continue;
        row->SetOutput(false);
        // A row that still filters loses only its place in the output; clearing it would silently
        // drop its conditions from the query.
        if (row->CriteriaCount() > 0)
            continue;
        row->Clear();
        // The emptied row goes behind the last row that still has an expression.
        FItems.erase(std::find(FItems.begin(), FItems.end(), row));
        // The reverse search finds the last filled row, and base() is the place just behind it.
        // From A, B, empty, clearing A gives B, A's emptied row, empty. With no filled row left,
        // the place is the start of the list.
        auto last = std::find_if(FItems.rbegin(), FItems.rend(), [](TtlSelectItem* r) { return r->Expression() != nullptr; });
        FItems.insert(last.base(), row);
    }
    Changed();
}

// ---- choice lists

std::vector<std::u16string> TtlSelectItem::GetAggregateNames()
{
    // The first entry is always empty and means no aggregate; given to SetAggregateText it removes
    // the present one. A row without an expression, or with a condition the dialect cannot select,
    // gets this entry alone.
    std::vector<std::u16string> names{std::u16string()};
    TtlBaseSyntaxProvider* provider = SQLContext()->SyntaxProvider();
    if (FExpression == nullptr || provider == nullptr)
        return names;
    if (!IsStar() && static_cast<TSQLExpressionItem*>(FExpression.get())->IsCondition() && !provider->IsConditionSelectable())
        return names;
    std::vector<std::u16string> found;
    auto add = [&](const TSQLQualifiedName& name, bool withDistinct) {
        const std::u16string text = NodeToSQLText(const_cast<TSQLQualifiedName&>(name), SQLContext()->SQLBuilderPlain());
        found.push_back(text);
        if (withDistinct)
            found.push_back(text + u" Distinct");
    };
    TSQLQualifiedNamesList list(SQLContext(), true);
    if (IsStar()) {
        provider->GetStarAggregateNames(list);
        for (int i = 0; i < list.Count(); ++i)
            add(*list.Items(i), false);
    } else {
        provider->GetDialectAggregateNames(list);
        for (int i = 0; i < list.Count(); ++i)
            add(*list.Items(i), false);
        TSQLQualifiedNamesList standard(SQLContext(), true);
        provider->GetStandardAggregateNames(standard);
        for (int i = 0; i < standard.Count(); ++i)
            add(*standard.Items(i), true);
        if (TtlMetadataContainer* container = SQLContext()->MetadataContainer()) {
            const TtlMetadataQualifiedNamesList& custom = container->CustomAggregateFunctions();
            for (int i = 0; i < custom.Count(); ++i)
                add(*custom.Items(i), true);
        }
    }
    // ASCII case is ignored, so names from different sources fall into one alphabetical order and
    // Avg is followed by Avg Distinct.
    std::sort(found.begin(), found.end(), [](const std::u16string& a, const std::u16string& b) {
        std::u16string ua(a), ub(b);
        for (std::u16string* t : {&ua, &ub})
            for (char16_t& c : *t)
                c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
        return ua < ub;
    });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    names.insert(names.end(), found.begin(), found.end());
    return names;
}

std::vector<std::u16string> TtlSelectItem::GetCriteriaForChoices()
{
    std::vector<std::u16string> choices = GetAggregateNames();
    // GetAggregateNames returns at least its empty entry, so there is always a first element to
    // erase. The empty choice is not wanted here, as SetCriteriaForText ignores blank text.
    choices.erase(choices.begin());
    // A bare star or an empty row can hold no criteria, so Where and Having are not offered for
    // it.
    if (CanHaveWhereCriteria()) {
        choices.insert(choices.begin(), {u"Where", u"Group By", u"Having"});
    } else {
        choices.insert(choices.begin(), u"Group By");
    }
    return choices;
}

} // namespace orvex
