// Condition rewriting: the shapes the query model expects before it splits a WHERE or HAVING
// condition into criteria rows.
#include "querybuilder/core/Expressions.h"

namespace orvex {

namespace {

using ExprPtr = std::unique_ptr<TSQLExpressionItem>;

bool IsBrackets(const TastNode* node)
{
    return node != nullptr && node->InheritsFrom(TSQLExpressionBrackets::Class);
}

bool IsNot(const TastNode* node)
{
    return node != nullptr && node->InheritsFrom(TSQLExpressionNot::Class);
}

bool IsCollectionNode(const TastNode* node)
{
    return node != nullptr && node->InheritsFrom(TSQLExpressionLogicalCollection::Class);
}

bool IsOrNode(const TastNode* node)
{
    return node != nullptr && node->InheritsFrom(TSQLExpressionOr::Class);
}

// The innermost node out of its bracket chain; the chain is freed.
ExprPtr Unbracket(ExprPtr node)
{
    auto* inner = static_cast<TSQLExpressionItem*>(ExtractFromBrackets(node.get()));
    if (inner == node.get())
        return node;
    node.reset();
    return ExprPtr(inner);
}

// Brackets round the operands of an AND go, except round an OR.
void UnbracketAndOperands(TSQLExpressionLogicalCollection& collection)
{
    std::vector<TastNode*> items = collection.TakeItems();
    for (TastNode*& item : items) {
        if (IsBrackets(item) && !IsOrNode(SkipBrackets(item)))
            item = Unbracket(ExprPtr(static_cast<TSQLExpressionItem*>(item))).release();
    }
    collection.SetItems(std::move(items));
}

ExprPtr StripDoubleNots(ExprPtr condition)
{
    for (;;) {
        TastNode* outer = SkipBrackets(condition.get());
        if (!IsNot(outer))
            return condition;
        auto* outerNot = static_cast<TSQLExpressionNot*>(outer);
        TastNode* inner = SkipBrackets(outerNot->Operand());
        if (!IsNot(inner))
            return condition;
        ExprPtr operand(static_cast<TSQLExpressionNot*>(inner)->ExtractOperand());
        condition = std::move(operand); // frees the brackets and both NOTs
        if (condition == nullptr)
            return condition;
    }
}

ExprPtr NegateCollection(ExprPtr condition)
{
    auto* notNode = static_cast<TSQLExpressionNot*>(SkipBrackets(condition.get()));
    auto* collection = static_cast<TSQLExpressionLogicalCollection*>(SkipBrackets(notNode->Operand()));
    std::unique_ptr<TSQLExpressionLogicalCollection> result;
    if (collection->InheritsFrom(TSQLExpressionAnd::Class))
        result = NewNode<TSQLExpressionOr>(condition->Context());
    else
        result = NewNode<TSQLExpressionAnd>(condition->Context());
    result->AbsorbOperands(*collection, true);
    return result;
}

ExprPtr NormalizeSteps(ExprPtr condition);
void FinishNormalized(TSQLExpressionLogicalCollection& collection);

ExprPtr FlattenLogicalCollection(std::unique_ptr<TSQLExpressionLogicalCollection> collection)
{
    // Rebuilt in one pass so that a long flat list is not shifted once per operand. Operands of
    // the same kind are opened where they stand through a stack of pending lists, so a deep chain
    // (a AND (b AND (c ...))) moves each operand a fixed number of times and does not recurse.
    const TastClass& kind = collection->ClassType();
    auto sameKind = [&kind](TastNode* node) {
        return node != nullptr && node->ClassType().InheritsFrom(kind) && kind.InheritsFrom(node->ClassType());
    };
    struct TPending {
        std::vector<TastNode*> Items;
        std::size_t Next = 0;
    };
    std::vector<TPending> stack;
    stack.push_back(TPending{collection->TakeItems()});
    std::vector<TastNode*> kept;
    struct TFreeLeft {
        std::vector<TPending>& Stack;
        ~TFreeLeft()
        {
            for (TPending& pending : Stack)
                for (std::size_t i = pending.Next; i < pending.Items.size(); ++i)
                    delete pending.Items[i];
        }
    } freeLeft{stack};
    while (!stack.empty()) {
        TPending& top = stack.back();
        if (top.Next == top.Items.size()) {
            stack.pop_back();
            continue;
        }
        ExprPtr operand(static_cast<TSQLExpressionItem*>(top.Items[top.Next]));
        top.Items[top.Next++] = nullptr;
        if (sameKind(SkipBrackets(operand.get()))) {
            ExprPtr inner = Unbracket(std::move(operand));
            stack.push_back(TPending{static_cast<TSQLExpressionLogicalCollection*>(inner.get())->TakeItems()});
            continue;
        }
        // The last unbracketing step runs once, where the operands end up.
        ExprPtr normal = NormalizeSteps(std::move(operand));
        if (normal == nullptr)
            continue;
        if (sameKind(SkipBrackets(normal.get()))) {
            ExprPtr inner = Unbracket(std::move(normal));
            for (TastNode* item : static_cast<TSQLExpressionLogicalCollection*>(inner.get())->TakeItems())
                kept.push_back(item);
            continue;
        }
        if (IsCollectionNode(normal.get()))
            FinishNormalized(*static_cast<TSQLExpressionLogicalCollection*>(normal.get()));
        kept.push_back(normal.release());
    }
    if (kept.empty())
        return nullptr;
    collection->SetItems(std::move(kept));
    return collection;
}

} // namespace

TastNode* SkipBrackets(TastNode* node)
{
    while (IsBrackets(node))
        node = static_cast<TSQLExpressionBrackets*>(node)->Operand();
    return node;
}

TastNode* ExtractFromBrackets(TastNode* node)
{
    if (!IsBrackets(node))
        return node;
    auto* last = static_cast<TSQLExpressionBrackets*>(node);
    while (IsBrackets(last->Operand()))
        last = static_cast<TSQLExpressionBrackets*>(last->Operand());
    return last->ExtractOperand();
}

TSQLExpressionOperatorBinary* GetBinaryOperation(TastNode* node)
{
    node = SkipBrackets(node);
    if (node != nullptr && node->InheritsFrom(TSQLExpressionOperatorBinary::Class))
        return static_cast<TSQLExpressionOperatorBinary*>(node);
    return nullptr;
}

namespace {

ExprPtr NormalizeSteps(ExprPtr condition)
{
    TastNode* bare = SkipBrackets(condition.get());
    if (!IsNot(bare) && !IsCollectionNode(bare))
        return condition;
    condition = StripDoubleNots(std::move(condition));
    if (condition == nullptr)
        return condition;
    bare = SkipBrackets(condition.get());
    if (IsNot(bare) && IsCollectionNode(SkipBrackets(static_cast<TSQLExpressionNot*>(bare)->Operand())))
        condition = NegateCollection(std::move(condition));
    if (!IsCollectionNode(condition.get()))
        return condition;
    return FlattenLogicalCollection(std::unique_ptr<TSQLExpressionLogicalCollection>(
        static_cast<TSQLExpressionLogicalCollection*>(condition.release())));
}

void FinishNormalized(TSQLExpressionLogicalCollection& collection)
{
    if (IsOrNode(&collection)) {
        std::vector<TastNode*> items = collection.TakeItems();
        for (TastNode*& item : items) {
            item = Unbracket(ExprPtr(static_cast<TSQLExpressionItem*>(item))).release();
            if (item->InheritsFrom(TSQLExpressionAnd::Class))
                UnbracketAndOperands(*static_cast<TSQLExpressionLogicalCollection*>(item));
        }
        collection.SetItems(std::move(items));
    } else {
        UnbracketAndOperands(collection);
    }
}

} // namespace

std::unique_ptr<TSQLExpressionItem> NormalizeCondition(std::unique_ptr<TSQLExpressionItem> condition)
{
    condition = NormalizeSteps(std::move(condition));
    if (condition != nullptr && IsCollectionNode(condition.get()))
        FinishNormalized(*static_cast<TSQLExpressionLogicalCollection*>(condition.get()));
    return condition;
}

std::unique_ptr<TSQLExpressionItem> NormalizeConditionTree(std::unique_ptr<TSQLExpressionItem> condition)
{
    if (condition == nullptr)
        return condition;
    return NormalizeCondition(Unbracket(std::move(condition)));
}

std::unique_ptr<TSQLExpressionItem> SimplifyBooleanComparisons(std::unique_ptr<TSQLExpressionItem> expression)
{
    if (expression == nullptr)
        return expression;
    if (IsCollectionNode(expression.get())) {
        auto* collection = static_cast<TSQLExpressionLogicalCollection*>(expression.get());
        std::vector<TastNode*> items = collection->TakeItems();
        std::vector<TastNode*> kept;
        kept.reserve(items.size());
        for (TastNode*& item : items) {
            ExprPtr simple = SimplifyBooleanComparisons(ExprPtr(static_cast<TSQLExpressionItem*>(item)));
            item = nullptr;
            if (simple != nullptr)
                kept.push_back(simple.release());
        }
        collection->SetItems(std::move(kept));
        return expression;
    }
    if (IsNot(expression.get()) || IsBrackets(expression.get())) {
        auto* unary = static_cast<TSQLExpressionExpressionItem*>(expression.get());
        unary->SetOperand(SimplifyBooleanComparisons(ExprPtr(unary->ExtractOperand())));
        return expression;
    }
    if (!expression->InheritsFrom(TSQLExpressionOperatorBinary::Class))
        return expression;
    auto* binary = static_cast<TSQLExpressionOperatorBinary*>(expression.get());
    TSQLExpressionItem* left = binary->Operand();
    TSQLExpressionItem* right = binary->RightOperand();
    if (left == nullptr || !left->IsCondition() || binary->OperatorText() != u"=" || right == nullptr ||
        !right->InheritsFrom(TSQLExpressionConstant::Class))
        return expression;
    auto* constant = static_cast<TSQLExpressionConstant*>(right);
    if (constant->Count() != 1 || !constant->Items(0)->InheritsFrom(TastTokenKeyword::Class))
        return expression;
    std::u16string word = static_cast<TastToken*>(constant->Items(0))->Text();
    for (char16_t& ch : word)
        if (ch >= u'a' && ch <= u'z')
            ch = static_cast<char16_t>(ch - u'a' + u'A');
    if (word != u"TRUE" && word != u"FALSE")
        return expression;
    TtlBaseSQLContext* context = expression->Context();
    ExprPtr operand(binary->ExtractOperand());
    expression.reset();
    if (word == u"TRUE")
        return operand;
    return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionNot>(context, std::move(operand));
}

std::u16string UnquoteIdentifierText(std::u16string_view text, std::u16string_view openQuote,
                                     std::u16string_view closeQuote)
{
    if (text.empty() || openQuote.empty() || text[0] != openQuote[0])
        return std::u16string(text);
    const char16_t close = closeQuote.empty() ? openQuote[0] : closeQuote[0];
    std::u16string result;
    if (text.size() < 2)
        return result;
    const std::u16string_view inner = text.substr(1, text.size() - 2);
    result.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        result += inner[i];
        if (inner[i] == close && i + 1 < inner.size() && inner[i + 1] == close)
            ++i;
    }
    return result;
}

} // namespace orvex
