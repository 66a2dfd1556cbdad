#include "querybuilder/core/Expressions.h"

#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/SyntaxProvider.h"
#include "querybuilder/core/metadata/Metadata.h"

namespace orvex {

AST_CLASS_DEF(TSQLOperator, TastNode);
AST_CLASS_DEF(TSQLExpressionsList, TastNodeWithList);
AST_CLASS_DEF(TSQLExpressionItem, TastNode);
AST_CLASS_DEF(TSQLExpressionExpressionItem, TSQLExpressionItem);
AST_CLASS_DEF(TSQLExpressionOperation, TSQLExpressionExpressionItem);
AST_CLASS_DEF(TSQLExpressionOperator, TSQLExpressionOperation);
AST_CLASS_DEF(TSQLExpressionOperatorBinary, TSQLExpressionOperator);
AST_CLASS_DEF(TSQLExpressionOperatorPrefix, TSQLExpressionOperator);
AST_CLASS_DEF(TSQLExpressionOperatorPostfix, TSQLExpressionOperator);
AST_CLASS_DEF(TSQLExpressionCompWithSet, TSQLExpressionOperator);
AST_CLASS_DEF(TSQLExpressionCompWithSubQuery, TSQLExpressionCompWithSet);
AST_CLASS_DEF(TSQLExpressionCompWithSetExpression, TSQLExpressionCompWithSet);
AST_CLASS_DEF(TSQLExpressionCompWithSetSetOfExpressions, TSQLExpressionCompWithSet);
AST_CLASS_DEF(TSQLExpressionLogicalOperation, TSQLExpressionOperation);
AST_CLASS_DEF(TSQLExpressionIn, TSQLExpressionLogicalOperation);
AST_CLASS_DEF(TSQLExpressionInSet, TSQLExpressionIn);
AST_CLASS_DEF(TSQLExpressionInSubQuery, TSQLExpressionIn);
AST_CLASS_DEF(TSQLExpressionIs, TSQLExpressionLogicalOperation);
AST_CLASS_DEF(TSQLExpressionIsNull, TSQLExpressionIs);
AST_CLASS_DEF(TSQLExpressionIsTrue, TSQLExpressionIs);
AST_CLASS_DEF(TSQLExpressionIsFalse, TSQLExpressionIs);
AST_CLASS_DEF(TSQLExpressionIsUnknown, TSQLExpressionIs);
AST_CLASS_DEF(TSQLExpressionIsNaN, TSQLExpressionIs);
AST_CLASS_DEF(TSQLExpressionIsEmpty, TSQLExpressionIs);
AST_CLASS_DEF(TSQLExpressionIsOfType, TSQLExpressionIs);
AST_CLASS_DEF(TSQLExpressionIsDistinctFrom, TSQLExpressionLogicalOperation);
AST_CLASS_DEF(TSQLExpressionBetween, TSQLExpressionLogicalOperation);
AST_CLASS_DEF(TSQLExpressionOverlaps, TSQLExpressionLogicalOperation);
AST_CLASS_DEF(TSQLExpressionLikeTemplate, TSQLExpressionLogicalOperation);
AST_CLASS_DEF(TSQLExpressionTypeCast, TSQLExpressionOperation);
AST_CLASS_DEF(TSQLExpressionCast, TSQLExpressionTypeCast);
AST_CLASS_DEF(TSQLExpressionCastOperator, TSQLExpressionTypeCast);
AST_CLASS_DEF(TSQLExpressionConvert, TSQLExpressionTypeCast);
AST_CLASS_DEF(TSQLExpressionIsNullOp, TSQLExpressionOperation);
AST_CLASS_DEF(TSQLExpressionNotNull, TSQLExpressionOperation);
AST_CLASS_DEF(TSQLExpressionOperationExpression, TSQLExpressionOperation);
AST_CLASS_DEF(TSQLExpressionNot, TSQLExpressionExpressionItem);
AST_CLASS_DEF(TSQLExpressionBrackets, TSQLExpressionExpressionItem);
AST_CLASS_DEF(TSQLExpressionFieldSelection, TSQLExpressionExpressionItem);
AST_CLASS_DEF(TSQLExpressionItemWithList, TSQLExpressionItem);
AST_CLASS_DEF(TSQLExpressionItemWithExpressionList, TSQLExpressionItemWithList);
AST_ABSTRACT_CLASS_DEF(TSQLExpressionLogicalCollection, TSQLExpressionItemWithExpressionList);
AST_CLASS_DEF(TSQLExpressionAnd, TSQLExpressionLogicalCollection);
AST_CLASS_DEF(TSQLExpressionOr, TSQLExpressionLogicalCollection);
AST_CLASS_DEF(TSQLExpressionConstant, TSQLExpressionItemWithList);
AST_CLASS_DEF(TSQLCaseFunctionItem, TastNode);
AST_CLASS_DEF(TSQLExpressionCaseFunction, TSQLExpressionItemWithList);
AST_CLASS_DEF(TSQLExpressionSubQueryOperation, TSQLExpressionItem);
AST_CLASS_DEF(TSQLExpressionExists, TSQLExpressionSubQueryOperation);
AST_CLASS_DEF(TSQLExpressionSingular, TSQLExpressionSubQueryOperation);
AST_CLASS_DEF(TSQLExpressionExpressionsList, TSQLExpressionItem);
AST_CLASS_DEF(TSQLExpressionNodesList, TSQLExpressionItem);
AST_CLASS_DEF(TSQLExpressionParameter, TSQLExpressionItem);
AST_CLASS_DEF(TSQLExpressionFunction, TSQLExpressionItem);
AST_CLASS_DEF(TSQLExpressionFunctionSubString, TSQLExpressionFunction);
AST_CLASS_DEF(TSQLExpressionColumn, TSQLExpressionItem);
AST_CLASS_DEF(TSQLExpressionSelect, TSQLExpressionItem);
AST_CLASS_DEF(TSQLExpressionAggregate, TSQLExpressionItem);

namespace {

// A sub-query is written with the builder's own format for sub-queries in expressions.
void BuildSubQuery(TastNode* query, TSQLBuilder& builder)
{
    builder.AddSymbol(u"(");
    if (query != nullptr)
        query->BuildSQL(builder, builder.ExpressionsSubQueryFormat());
    builder.AddSymbol(u")");
}

void BuildListItems(const TastNodeWithList* list, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (list == nullptr)
        return;
    for (int i = 0; i < list->Count(); ++i) {
        if (i > 0) {
            builder.AddSymbol(u",");
            builder.AddSpace(2);
        }
        list->Items(i)->BuildSQL(builder, format);
    }
}

void BuildOperandCondition(TastNode* operand, TSQLBuilder& builder, TSQLBuilderSelectFormat& format, int level,
                           const TSQLBuilderConditionFormat& conditionFormat)
{
    if (operand == nullptr)
        return;
    if (operand->InheritsFrom(TSQLExpressionItem::Class))
        static_cast<TSQLExpressionItem*>(operand)->BuildConditionSQL(builder, format, level, conditionFormat);
    else
        operand->BuildSQL(builder, format);
}

bool IsCollection(const TastNode* node)
{
    return node->InheritsFrom(TSQLExpressionLogicalCollection::Class);
}

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z')
            x = static_cast<char16_t>(x - u'a' + u'A');
        if (y >= u'a' && y <= u'z')
            y = static_cast<char16_t>(y - u'a' + u'A');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

bool SameNodeSQL(TastNode* a, TastNode* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    TtlBaseSQLContext* context = a->Context() != nullptr ? a->Context() : b->Context();
    if (context == nullptr) {
        TSQLBuilderFast builder;
        return NodeToSQLText(*a, builder) == NodeToSQLText(*b, builder);
    }
    TSQLBuilder& builder = context->SQLBuilderServer();
    return NodeToSQLText(*a, builder) == NodeToSQLText(*b, builder);
}

// ---- operator node and lists

std::unique_ptr<TSQLOperator> TSQLOperator::CreateWithText(TtlBaseSQLContext* context, std::u16string_view text)
{
    auto node = NewNode<TSQLOperator>(context);
    node->FText = text;
    return node;
}

void TSQLOperator::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    if (source.InheritsFrom(TSQLOperator::Class))
        FText = static_cast<const TSQLOperator&>(source).FText;
}

void TSQLOperator::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddSymbol(FText);
}

void TSQLExpressionsList::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildListItems(this, builder, format);
}

// ---- expression base

TSQLExpressionItem* TSQLExpressionItem::SplitCriterion(TSQLExpressionItem*& column)
{
    // A bare expression (a Boolean column) becomes "expression = True".
    TtlBaseSQLContext* context = Context();
    auto constant = NewNode<TSQLExpressionConstant>(context);
    constant->Add(TastToken::CreateWithText<TastTokenKeyword>(context, u"True"));
    column = this;
    return TSQLExpressionOperatorBinary::CreateBinary(context, std::unique_ptr<TSQLExpressionItem>(this), u"=",
                                                      std::move(constant))
        .release();
}

void TSQLExpressionItem::BuildConditionSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format, int,
                                           const TSQLBuilderConditionFormat&)
{
    BuildSQL(builder, format);
}

TSQLExpressionExpressionItem::TSQLExpressionExpressionItem(TtlBaseSQLContext* context)
    : TSQLExpressionItem(context), FOperandSlot(RegisterField(TSQLExpressionExpressionItem::Class))
{
}

void TSQLExpressionExpressionItem::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Operand(), builder, false, format);
}

TSQLExpressionExpressionItem::~TSQLExpressionExpressionItem()
{
    TastNodeBase* next = ExtractField(FOperandSlot);
    while (next != nullptr && next->InheritsFrom(TSQLExpressionExpressionItem::Class)) {
        auto* link = static_cast<TSQLExpressionExpressionItem*>(next);
        next = link->ExtractField(link->FOperandSlot);
        delete link;
    }
    delete next;
}

void TSQLExpressionExpressionItem::Assign(const TastNodeBase& source)
{
    if (&source == this)
        return;
    if (!source.InheritsFrom(TSQLExpressionExpressionItem::Class) || TastAssignWithout::LeavesOut(source)) {
        TSQLExpressionItem::Assign(source);
        return;
    }
    const auto& from = static_cast<const TSQLExpressionExpressionItem&>(source);
    {
        TastAssignWithout withoutOperand(from, from.FOperandSlot);
        TSQLExpressionItem::Assign(from);
    }
    // The operand chain, one link at a time: each link copied without its own operand.
    TSQLExpressionExpressionItem* at = this;
    for (const TastNodeBase* link = from.Operand(); link != nullptr;) {
        if (!link->InheritsFrom(TSQLExpressionExpressionItem::Class)) {
            at->SetField(at->FOperandSlot, link->CreateClone(Context()));
            break;
        }
        const auto& linkFrom = static_cast<const TSQLExpressionExpressionItem&>(*link);
        std::unique_ptr<TastNodeBase> copy = NewNodeOfClass(linkFrom.ClassType(), Context());
        {
            TastAssignWithout withoutOperand(linkFrom, linkFrom.FOperandSlot);
            copy->Assign(linkFrom);
        }
        auto* next = static_cast<TSQLExpressionExpressionItem*>(copy.get());
        at->SetField(at->FOperandSlot, copy.release());
        at = next;
        link = linkFrom.Operand();
    }
}

void TSQLExpressionOperation::RemoveOperand(const TSQLExpressionItem* expression)
{
    if (SameNodeSQL(Operand(), const_cast<TSQLExpressionItem*>(expression)))
        SetOperand(nullptr);
}

void TSQLExpressionOperation::FillEmptyOperand(const TSQLExpressionItem* expression)
{
    if (Operand() == nullptr && expression != nullptr)
        SetOperand(std::unique_ptr<TSQLExpressionItem>(static_cast<TSQLExpressionItem*>(expression->CreateClone(Context()))));
}

TSQLExpressionItem* TSQLExpressionOperation::SplitCriterion(TSQLExpressionItem*& column)
{
    column = Operand();
    return this;
}

// ---- operators

TSQLExpressionOperator::TSQLExpressionOperator(TtlBaseSQLContext* context)
    : TSQLExpressionOperation(context), FOperatorSlot(RegisterField(TSQLExpressionOperator::Class))
{
}

TSQLExpressionOperatorBinary::TSQLExpressionOperatorBinary(TtlBaseSQLContext* context)
    : TSQLExpressionOperator(context), FRightSlot(RegisterField(TSQLExpressionOperatorBinary::Class))
{
}

std::unique_ptr<TSQLExpressionOperatorBinary> TSQLExpressionOperatorBinary::CreateBinary(
    TtlBaseSQLContext* context, std::unique_ptr<TSQLExpressionItem> left, std::u16string_view op,
    std::unique_ptr<TSQLExpressionItem> right)
{
    auto node = CreateWithTextAndOperand<TSQLExpressionOperatorBinary>(context, op, std::move(left));
    node->SetRightOperand(std::move(right));
    return node;
}

bool TSQLExpressionOperatorBinary::IsCondition() const
{
    TtlBaseSQLContext* context = Context();
    if (context == nullptr || context->SyntaxProvider() == nullptr || OperatorNode() == nullptr)
        return false;
    std::vector<std::u16string> operators;
    context->SyntaxProvider()->GetComparisonOperators(operators);
    for (const std::u16string& op : operators)
        if (EqualIgnoringCase(op, OperatorNode()->Text()))
            return true;
    return false;
}

void TSQLExpressionOperatorBinary::FillEmptyOperand(const TSQLExpressionItem* expression)
{
    TSQLExpressionOperator::FillEmptyOperand(expression);
    if (RightOperand() != nullptr)
        RightOperand()->FillEmptyOperand(expression);
}

namespace {
// A left operand written as the next link of the chain: a binary operator written by this writer,
// directly or through an extender that only adds something after it.
TSQLExpressionOperatorBinary* ChainLink(TSQLExpressionItem* operand)
{
    if (operand == nullptr || &operand->ClassType() != &TSQLExpressionOperatorBinary::Class)
        return nullptr;
    TastExtender* extender = operand->Extender();
    return extender == nullptr || extender->WritesAfterNodeOnly() ? static_cast<TSQLExpressionOperatorBinary*>(operand)
                                                                  : nullptr;
}
} // namespace

void TSQLExpressionOperatorBinary::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    std::vector<TSQLExpressionOperatorBinary*> links{this};
    while (TSQLExpressionOperatorBinary* link = ChainLink(links.back()->Operand()))
        links.push_back(link);
    BuildChildSQL(links.back()->Operand(), builder, false, format);
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        TSQLExpressionOperatorBinary* link = *it;
        builder.AddSpace(3);
        BuildChildSQL(link->OperatorNode(), builder, false, format);
        builder.AddSpace(2);
        BuildChildSQL(link->RightOperand(), builder, false, format);
        // This node's own extender writes its part after the node's own writer returns.
        if (link != this && link->Extender() != nullptr)
            link->Extender()->BuildAfterNodeSQL(*link, builder, format);
    }
}

void TSQLExpressionOperatorPrefix::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (OperatorNode() != nullptr) {
        builder.AddSpace(3);
        OperatorNode()->BuildSQL(builder, format);
        // Several scanners take "~" and the word or number after it for one name.
        if (const std::u16string& text = OperatorNode()->Text(); !text.empty() && text.back() == u'~')
            builder.AddSpace(3);
    }
    BuildChildSQL(Operand(), builder, false, format);
}

void TSQLExpressionOperatorPostfix::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Operand(), builder, false, format);
    // Two operators run together read back as one ("a! !" is not "a!!").
    if (Operand() != nullptr && Operand()->InheritsFrom(TSQLExpressionOperatorPostfix::Class))
        builder.AddSpace(3);
    BuildChildSQL(OperatorNode(), builder, false, format);
}

void TSQLExpressionCompWithSet::Assign(const TastNodeBase& source)
{
    TSQLExpressionOperator::Assign(source);
    if (source.InheritsFrom(TSQLExpressionCompWithSet::Class))
        Quantifier = static_cast<const TSQLExpressionCompWithSet&>(source).Quantifier;
}

void TSQLExpressionCompWithSet::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Operand(), builder, false, format);
    if (OperatorNode() != nullptr) {
        builder.AddSpace(3);
        OperatorNode()->BuildSQL(builder, format);
        builder.AddSpace(3);
    }
    static constexpr std::u16string_view kWords[] = {u"All", u"Some", u"Any"};
    if (Quantifier < 3)
        builder.AddKeyword(kWords[Quantifier]);
}

TSQLExpressionCompWithSubQuery::TSQLExpressionCompWithSubQuery(TtlBaseSQLContext* context)
    : TSQLExpressionCompWithSet(context), FSubQuerySlot(RegisterField(TSQLExpressionCompWithSubQuery::Class))
{
}

void TSQLExpressionCompWithSubQuery::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLExpressionCompWithSet::BuildOwnSQL(builder, format);
    BuildSubQuery(SubQuery(), builder);
}

TSQLExpressionCompWithSetExpression::TSQLExpressionCompWithSetExpression(TtlBaseSQLContext* context)
    : TSQLExpressionCompWithSet(context), FSetSlot(RegisterField(TSQLExpressionCompWithSetExpression::Class))
{
}

void TSQLExpressionCompWithSetExpression::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLExpressionCompWithSet::BuildOwnSQL(builder, format);
    builder.AddSymbol(u"(");
    BuildChildSQL(SetExpression(), builder, false, format);
    builder.AddSymbol(u")");
}

TSQLExpressionCompWithSetSetOfExpressions::TSQLExpressionCompWithSetSetOfExpressions(TtlBaseSQLContext* context)
    : TSQLExpressionCompWithSet(context), FListSlot(RegisterField(TSQLExpressionCompWithSetSetOfExpressions::Class))
{
}

void TSQLExpressionCompWithSetSetOfExpressions::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLExpressionCompWithSet::BuildOwnSQL(builder, format);
    builder.AddSymbol(u"(");
    BuildListItems(ExpressionList(), builder, format);
    builder.AddSymbol(u")");
}

// ---- logical operations

void TSQLExpressionIn::Assign(const TastNodeBase& source)
{
    TSQLExpressionLogicalOperation::Assign(source);
    if (source.InheritsFrom(TSQLExpressionIn::Class))
        IsNot = static_cast<const TSQLExpressionIn&>(source).IsNot;
}

void TSQLExpressionIn::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Operand(), builder, false, format);
    if (IsNot) {
        builder.AddSpace(3);
        builder.AddKeyword(u"Not");
    }
    builder.AddSpace(3);
    builder.AddKeyword(u"In");
}

TSQLExpressionInSet::TSQLExpressionInSet(TtlBaseSQLContext* context)
    : TSQLExpressionIn(context), FListSlot(RegisterField(TSQLExpressionInSet::Class))
{
}

void TSQLExpressionInSet::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLExpressionIn::BuildOwnSQL(builder, format);
    builder.AddSpace(3);
    builder.AddSymbol(u"(");
    BuildChildSQL(ValueList(), builder, false, format);
    builder.AddSymbol(u")");
}

TSQLExpressionInSubQuery::TSQLExpressionInSubQuery(TtlBaseSQLContext* context)
    : TSQLExpressionIn(context), FSubQuerySlot(RegisterField(TSQLExpressionInSubQuery::Class))
{
}

void TSQLExpressionInSubQuery::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLExpressionIn::BuildOwnSQL(builder, format);
    builder.AddSpace(3);
    BuildSubQuery(SubQuery(), builder);
}

void TSQLExpressionIs::Assign(const TastNodeBase& source)
{
    TSQLExpressionLogicalOperation::Assign(source);
    if (source.InheritsFrom(TSQLExpressionIs::Class))
        IsNot = static_cast<const TSQLExpressionIs&>(source).IsNot;
}

void TSQLExpressionIs::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Operand(), builder, false, format);
    builder.AddSpace(3);
    builder.AddKeyword(u"Is");
    if (IsNot) {
        builder.AddSpace(3);
        builder.AddKeyword(u"Not");
    }
}

#define ORVEX_IS_WRITER(Name, Word)                                                   \
    void Name::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)     \
    {                                                                                 \
        TSQLExpressionIs::BuildOwnSQL(builder, format);                               \
        builder.AddSpace(3);                                                  \
        builder.AddKeyword(Word);                                         \
    }
ORVEX_IS_WRITER(TSQLExpressionIsNull, u"Null")
ORVEX_IS_WRITER(TSQLExpressionIsTrue, u"True")
ORVEX_IS_WRITER(TSQLExpressionIsFalse, u"False")
ORVEX_IS_WRITER(TSQLExpressionIsUnknown, u"Unknown")
ORVEX_IS_WRITER(TSQLExpressionIsNaN, u"NaN")
ORVEX_IS_WRITER(TSQLExpressionIsEmpty, u"Empty")
#undef ORVEX_IS_WRITER

TSQLExpressionIsOfType::TSQLExpressionIsOfType(TtlBaseSQLContext* context)
    : TSQLExpressionIs(context), FListSlot(RegisterField(TSQLExpressionIsOfType::Class))
{
}

void TSQLExpressionIsOfType::Assign(const TastNodeBase& source)
{
    TSQLExpressionIs::Assign(source);
    if (source.InheritsFrom(TSQLExpressionIsOfType::Class))
        TypeKeyword = static_cast<const TSQLExpressionIsOfType&>(source).TypeKeyword;
}

void TSQLExpressionIsOfType::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLExpressionIs::BuildOwnSQL(builder, format);
    builder.AddSpace(3);
    builder.AddKeyword(u"Of");
    builder.AddSpace(3);
    if (TypeKeyword) {
        builder.AddKeyword(u"Type");
        builder.AddSpace(3);
    }
    builder.AddSymbol(u"(");
    BuildListItems(TypeList(), builder, format);
    builder.AddSymbol(u")");
}

TSQLExpressionIsDistinctFrom::TSQLExpressionIsDistinctFrom(TtlBaseSQLContext* context)
    : TSQLExpressionLogicalOperation(context), FRightSlot(RegisterField(TSQLExpressionIsDistinctFrom::Class))
{
}

void TSQLExpressionIsDistinctFrom::Assign(const TastNodeBase& source)
{
    TSQLExpressionLogicalOperation::Assign(source);
    if (source.InheritsFrom(TSQLExpressionIsDistinctFrom::Class))
        IsNot = static_cast<const TSQLExpressionIsDistinctFrom&>(source).IsNot;
}

void TSQLExpressionIsDistinctFrom::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Operand(), builder, false, format);
    builder.AddSpace(3);
    builder.AddKeyword(u"Is");
    builder.AddSpace(3);
    if (IsNot) {
        builder.AddKeyword(u"Not");
        builder.AddSpace(3);
    }
    builder.AddSpace(3);
    builder.AddKeyword(u"Distinct");
    builder.AddSpace(3);
    builder.AddKeyword(u"From");
    builder.AddSpace(3);
    BuildChildSQL(RightOperand(), builder, false, format);
}

TSQLExpressionBetween::TSQLExpressionBetween(TtlBaseSQLContext* context)
    : TSQLExpressionLogicalOperation(context),
      FLowSlot(RegisterField(TSQLExpressionBetween::Class)),
      FHighSlot(RegisterField(TSQLExpressionBetween::Class))
{
}

void TSQLExpressionBetween::Assign(const TastNodeBase& source)
{
    TSQLExpressionLogicalOperation::Assign(source);
    if (source.InheritsFrom(TSQLExpressionBetween::Class))
        IsNot = static_cast<const TSQLExpressionBetween&>(source).IsNot;
}

void TSQLExpressionBetween::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Operand(), builder, false, format);
    if (IsNot) {
        builder.AddSpace(3);
        builder.AddKeyword(u"Not");
    }
    builder.AddSpace(3);
    builder.AddKeyword(u"Between");
    builder.AddSpace(3);
    BuildChildSQL(LowBound(), builder, false, format);
    builder.AddSpace(3);
    builder.AddKeyword(u"And");
    builder.AddSpace(3);
    BuildChildSQL(HighBound(), builder, false, format);
}

TSQLExpressionOverlaps::TSQLExpressionOverlaps(TtlBaseSQLContext* context)
    : TSQLExpressionLogicalOperation(context)
{
    for (int& slot : FSlots)
        slot = RegisterField(TSQLExpressionOverlaps::Class);
}

void TSQLExpressionOverlaps::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    for (int half = 0; half < 2; ++half) {
        if (half == 1) {
            builder.AddSpace(3);
            builder.AddKeyword(u"Overlaps");
            builder.AddSpace(3);
        }
        builder.AddSymbol(u"(");
        BuildChildSQL(Bound(half * 2), builder, false, format);
        builder.AddSymbol(u",");
        BuildChildSQL(Bound(half * 2 + 1), builder, false, format);
        builder.AddSymbol(u")");
    }
}

TSQLExpressionLikeTemplate::TSQLExpressionLikeTemplate(TtlBaseSQLContext* context)
    : TSQLExpressionLogicalOperation(context),
      FPatternSlot(RegisterField(TSQLExpressionLikeTemplate::Class)),
      FEscapeSlot(RegisterField(TSQLExpressionLikeTemplate::Class))
{
}

void TSQLExpressionLikeTemplate::Assign(const TastNodeBase& source)
{
    TSQLExpressionLogicalOperation::Assign(source);
    if (source.InheritsFrom(TSQLExpressionLikeTemplate::Class)) {
        const auto& like = static_cast<const TSQLExpressionLikeTemplate&>(source);
        OperatorWord = like.OperatorWord;
        IsNot = like.IsNot;
    }
}

void TSQLExpressionLikeTemplate::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Operand(), builder, false, format);
    builder.AddSpace(3);
    if (IsNot) {
        builder.AddKeyword(u"Not");
        builder.AddSpace(3);
    }
    builder.AddKeyword(OperatorWord);
    builder.AddSpace(3);
    BuildChildSQL(Pattern(), builder, false, format);
    if (EscapeExpression() != nullptr) {
        builder.AddSpace(3);
        builder.AddKeyword(u"Escape");
        builder.AddSpace(3);
        EscapeExpression()->BuildSQL(builder, format);
    }
}

// ---- casts and one-word operators

TSQLExpressionTypeCast::TSQLExpressionTypeCast(TtlBaseSQLContext* context)
    : TSQLExpressionOperation(context), FTypeSlot(RegisterField(TSQLExpressionTypeCast::Class))
{
}

void TSQLExpressionCast::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Cast");
    builder.AddSymbol(u"(");
    BuildChildSQL(Operand(), builder, false, format);
    builder.AddSpace(3);
    builder.AddKeyword(u"As");
    builder.AddSpace(3);
    BuildChildSQL(TargetType(), builder, false, format);
    builder.AddSymbol(u")");
}

void TSQLExpressionCastOperator::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Operand(), builder, false, format);
    builder.AddSymbol(u"::");
    BuildChildSQL(TargetType(), builder, false, format);
}

TSQLExpressionConvert::TSQLExpressionConvert(TtlBaseSQLContext* context)
    : TSQLExpressionTypeCast(context), FStyleSlot(RegisterField(TSQLExpressionConvert::Class))
{
}

void TSQLExpressionConvert::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Convert");
    builder.AddSymbol(u"(");
    BuildChildSQL(TargetType(), builder, false, format);
    builder.AddSymbol(u",");
    BuildChildSQL(Operand(), builder, false, format);
    if (Style() != nullptr) {
        builder.AddSymbol(u",");
        Style()->BuildSQL(builder, format);
    }
    builder.AddSymbol(u")");
}

void TSQLExpressionIsNullOp::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Operand(), builder, false, format);
    builder.AddSpace(3);
    builder.AddKeyword(u"IsNull");
}

void TSQLExpressionNotNull::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Operand(), builder, false, format);
    builder.AddSpace(3);
    builder.AddKeyword(u"NotNull");
}

TSQLExpressionOperationExpression::TSQLExpressionOperationExpression(TtlBaseSQLContext* context)
    : TSQLExpressionOperation(context), FSecondSlot(RegisterField(TSQLExpressionOperationExpression::Class))
{
}

// ---- NOT, brackets, field selection

void TSQLExpressionNot::RemoveOperand(const TSQLExpressionItem* expression)
{
    if (Operand() != nullptr)
        Operand()->RemoveOperand(expression);
}

void TSQLExpressionNot::FillEmptyOperand(const TSQLExpressionItem* expression)
{
    if (Operand() != nullptr)
        Operand()->FillEmptyOperand(expression);
}

TSQLExpressionItem* TSQLExpressionNot::SplitCriterion(TSQLExpressionItem*& column)
{
    column = nullptr;
    if (Operand() == nullptr)
        return this;
    TSQLExpressionItem* former = ExtractOperand();
    TSQLExpressionItem* result = former->SplitCriterion(column);
    SetOperand(std::unique_ptr<TSQLExpressionItem>(result));
    // NOT flag -> flag = False: the criterion keeps the column and the NOT goes away.
    if (result != former && result->ClassType().InheritsFrom(TSQLExpressionOperatorBinary::Class)) {
        auto* binary = static_cast<TSQLExpressionOperatorBinary*>(result);
        auto* right = binary->RightOperand();
        if (binary->Operand() == former && binary->OperatorText() == u"=" && right != nullptr &&
            right->ClassType().InheritsFrom(TSQLExpressionConstant::Class)) {
            auto* constant = static_cast<TSQLExpressionConstant*>(right);
            if (constant->Count() == 1 && constant->Items(0)->InheritsFrom(TastTokenKeyword::Class) &&
                static_cast<TastToken*>(constant->Items(0))->Text() == u"True") {
                static_cast<TastToken*>(constant->Items(0))->SetText(u"False");
                ExtractOperand();
                delete this;
                return binary;
            }
        }
    }
    return this;
}

void TSQLExpressionNot::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Not");
    builder.AddSpace(4);
    BuildChildSQL(Operand(), builder, false, format);
}

void TSQLExpressionBrackets::RemoveOperand(const TSQLExpressionItem* expression)
{
    if (Operand() != nullptr)
        Operand()->RemoveOperand(expression);
}

void TSQLExpressionBrackets::FillEmptyOperand(const TSQLExpressionItem* expression)
{
    if (Operand() != nullptr)
        Operand()->FillEmptyOperand(expression);
}

TSQLExpressionItem* TSQLExpressionBrackets::SplitCriterion(TSQLExpressionItem*& column)
{
    column = nullptr;
    if (Operand() != nullptr) {
        TSQLExpressionItem* operand = ExtractOperand();
        SetOperand(std::unique_ptr<TSQLExpressionItem>(operand->SplitCriterion(column)));
    }
    return this;
}

void TSQLExpressionBrackets::BuildConditionSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format, int level,
                                               const TSQLBuilderConditionFormat& conditionFormat)
{
    builder.AddSymbol(u"(");
    const bool indent = conditionFormat.IndentNestedConditions() > 0;
    if (indent)
        builder.PushIndent(conditionFormat.IndentNestedConditions());
    BuildOperandCondition(Operand(), builder, format, level + 1, conditionFormat);
    if (indent)
        builder.PopIndent();
    builder.AddSymbol(u")");
}

void TSQLExpressionBrackets::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddSymbol(u"(");
    BuildChildSQL(Operand(), builder, false, format);
    builder.AddSymbol(u")");
}

TSQLExpressionFieldSelection::TSQLExpressionFieldSelection(TtlBaseSQLContext* context)
    : TSQLExpressionExpressionItem(context), FFieldSlot(RegisterField(TSQLExpressionFieldSelection::Class))
{
}

void TSQLExpressionFieldSelection::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Operand(), builder, false, format);
    if (SelectedField() == nullptr) {
        builder.AddSymbol(u".*");
    } else {
        builder.AddSymbol(u".");
        SelectedField()->BuildSQL(builder, format);
    }
}

// ---- list expressions

TSQLExpressionItemWithList::~TSQLExpressionItemWithList()
{
    Clear();
}

int TSQLExpressionItemWithList::Add(TastNode* node)
{
    FItems.push_back(node);
    return Count() - 1;
}

void TSQLExpressionItemWithList::Insert(int index, TastNode* node)
{
    FItems.insert(FItems.begin() + index, node);
}

void TSQLExpressionItemWithList::SetItem(int index, TastNode* node)
{
    TastNode*& slot = FItems[static_cast<std::size_t>(index)];
    if (slot == node)
        return;
    delete slot;
    slot = node;
}

TastNode* TSQLExpressionItemWithList::Extract(int index)
{
    TastNode* node = FItems[static_cast<std::size_t>(index)];
    FItems.erase(FItems.begin() + index);
    return node;
}

void TSQLExpressionItemWithList::Clear()
{
    std::vector<TastNode*> items;
    items.swap(FItems);
    for (TastNode* item : items)
        delete item;
}

std::vector<TastNode*> TSQLExpressionItemWithList::TakeItems()
{
    std::vector<TastNode*> items;
    items.swap(FItems);
    return items;
}

void TSQLExpressionItemWithList::SetItems(std::vector<TastNode*> items)
{
    Clear();
    FItems = std::move(items);
}

void TSQLExpressionItemWithList::Assign(const TastNodeBase& source)
{
    if (&source == this)
        return;
    TSQLExpressionItem::Assign(source);
    if (!source.InheritsFrom(TSQLExpressionItemWithList::Class))
        return;
    const auto& list = static_cast<const TSQLExpressionItemWithList&>(source);
    Clear();
    FItems.reserve(list.FItems.size());
    for (TastNode* item : list.FItems)
        FItems.push_back(item->Clone(Context()).release());
}

void TSQLExpressionItemWithList::GetChildren(std::vector<TastNodeBase*>& list) const
{
    TSQLExpressionItem::GetChildren(list);
    list.insert(list.end(), FItems.begin(), FItems.end());
}

void TSQLExpressionItemWithList::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        FItems[i]->BuildSQL(builder, format);
        if (i + 1 < FItems.size()) {
            builder.AddSymbol(u",");
            builder.AddSpace(3);
        }
    }
}

void TSQLExpressionLogicalCollection::AbsorbOperands(TSQLExpressionLogicalCollection& source, bool negate)
{
    if (Extender() != nullptr && source.Extender() != nullptr)
        Extender()->Assign(*source.Extender());
    while (source.Count() > 0) {
        std::unique_ptr<TSQLExpressionItem> operand(source.ExtractOperand(0));
        if (negate)
            operand = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionNot>(Context(), std::move(operand));
        Add(operand.release());
    }
}

void TSQLExpressionLogicalCollection::RemoveOperand(const TSQLExpressionItem* expression)
{
    for (int i = 0; i < Count(); ++i)
        Operand(i)->RemoveOperand(expression);
}

void TSQLExpressionLogicalCollection::FillEmptyOperand(const TSQLExpressionItem* expression)
{
    for (int i = 0; i < Count(); ++i)
        Operand(i)->FillEmptyOperand(expression);
}

TSQLExpressionItem* TSQLExpressionLogicalCollection::SplitCriterion(TSQLExpressionItem*& column)
{
    column = nullptr;
    if (Count() == 0)
        return this;
    TSQLExpressionItem* first = ExtractOperand(0);
    Insert(0, first->SplitCriterion(column));
    return this;
}

void TSQLExpressionLogicalCollection::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    for (int i = 0; i < Count(); ++i) {
        if (i > 0) {
            builder.AddSpace(KeywordSpace());
            builder.AddKeyword(Keyword());
            builder.AddSpace(KeywordSpace());
        }
        Items(i)->BuildSQL(builder, format);
    }
}

namespace {

void BuildCollectionCondition(TSQLExpressionLogicalCollection& collection, std::u16string_view keyword,
                              bool breakLine, bool (*parenthesize)(const TSQLBuilder&, const TastNode*),
                              TSQLBuilder& builder, TSQLBuilderSelectFormat& format, int level,
                              const TSQLBuilderConditionFormat& conditionFormat)
{
    for (int i = 0; i < collection.Count(); ++i) {
        if (i > 0) {
            builder.AddSpace(1);
            builder.AddKeyword(keyword);
            builder.NewLineOrSpace(breakLine, 1);
        }
        TastNode* operand = collection.Items(i);
        const bool brackets = !operand->InheritsFrom(TSQLExpressionBrackets::Class) && parenthesize(builder, operand);
        if (brackets)
            builder.AddSymbol(u"(");
        BuildOperandCondition(operand, builder, format, level + 1, conditionFormat);
        if (brackets)
            builder.AddSymbol(u")");
    }
}

} // namespace

void TSQLExpressionAnd::BuildConditionSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format, int level,
                                          const TSQLBuilderConditionFormat& conditionFormat)
{
    const auto nl = conditionFormat.NewLineAfter();
    const bool breakLine = nl == TSQLBuilderConditionFormatNL::nlAllLogical ||
                           (nl == TSQLBuilderConditionFormatNL::nlTopmostLogical && level == 0);
    BuildCollectionCondition(
        *this, u"And", breakLine,
        [](const TSQLBuilder& b, const TastNode* operand) { return IsCollection(operand) || b.ParenthesizeSingleCriterion(); },
        builder, format, level, conditionFormat);
}

void TSQLExpressionOr::BuildConditionSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format, int level,
                                         const TSQLBuilderConditionFormat& conditionFormat)
{
    if (Count() == 0)
        return;
    if (Count() == 1) {
        BuildOperandCondition(Items(0), builder, format, level + 1, conditionFormat);
        return;
    }
    const auto nl = conditionFormat.NewLineAfter();
    const bool breakLine = nl == TSQLBuilderConditionFormatNL::nlAllLogical ||
                           ((nl == TSQLBuilderConditionFormatNL::nlTopmostOr ||
                             nl == TSQLBuilderConditionFormatNL::nlTopmostLogical) &&
                            level == 0);
    BuildCollectionCondition(
        *this, u"Or", breakLine,
        [](const TSQLBuilder& b, const TastNode* operand) {
            return IsCollection(operand) ? b.ParenthesizeANDGroups() : b.ParenthesizeSingleCriterion();
        },
        builder, format, level, conditionFormat);
}

namespace {
template <class T>
void AddConstantToken(TSQLExpressionConstant& constant, std::u16string_view text, bool withSpace, int kind)
{
    if (withSpace)
        constant.AddSpace(kind);
    constant.Add(TastToken::CreateWithText<T>(constant.Context(), text));
}
} // namespace

void TSQLExpressionConstant::AddKeyword(std::u16string_view text, bool withSpace, int kind)
{
    AddConstantToken<TastTokenKeyword>(*this, text, withSpace, kind);
}

void TSQLExpressionConstant::AddSymbol(std::u16string_view text, bool withSpace, int kind)
{
    AddConstantToken<TastTokenSymbol>(*this, text, withSpace, kind);
}

void TSQLExpressionConstant::AddBuiltin(std::u16string_view text, bool withSpace, int kind)
{
    AddConstantToken<TastTokenBuiltin>(*this, text, withSpace, kind);
}

void TSQLExpressionConstant::AddNumber(std::u16string_view text, bool withSpace, int kind)
{
    AddConstantToken<TastTokenNumber>(*this, text, withSpace, kind);
}

void TSQLExpressionConstant::AddString(std::u16string_view text, bool withSpace, int kind)
{
    AddConstantToken<TastTokenString>(*this, text, withSpace, kind);
}

void TSQLExpressionConstant::AddSpace(int kind)
{
    Add(TastNodeSpace::CreateWithKind(Context(), kind));
}

void TSQLExpressionConstant::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->BuildSQL(builder, format);
}

// ---- CASE

TSQLCaseFunctionItem::TSQLCaseFunctionItem(TtlBaseSQLContext* context)
    : TastNode(context),
      FWhenSlot(RegisterField(TSQLCaseFunctionItem::Class)),
      FThenSlot(RegisterField(TSQLCaseFunctionItem::Class))
{
}

void TSQLCaseFunctionItem::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"When");
    builder.AddSpace(3);
    BuildChildSQL(When(), builder, false, format);
    builder.AddSpace(3);
    builder.AddKeyword(u"Then");
    builder.AddSpace(3);
    BuildChildSQL(Then(), builder, false, format);
}

TSQLExpressionCaseFunction::TSQLExpressionCaseFunction(TtlBaseSQLContext* context)
    : TSQLExpressionItemWithList(context),
      FSelectorSlot(RegisterField(TSQLExpressionCaseFunction::Class)),
      FElseSlot(RegisterField(TSQLExpressionCaseFunction::Class))
{
}

void TSQLExpressionCaseFunction::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Case");
    builder.AddSpace(3);
    builder.PushIndent(format.IndentInPart());
    BuildChildSQL(Selector(), builder, false, format);
    for (int i = 0; i < Count(); ++i) {
        builder.AddSpace(0);
        Items(i)->BuildSQL(builder, format);
        builder.CaseItemDone(0);
    }
    if (ElseResult() != nullptr) {
        builder.AddSpace(0);
        builder.AddKeyword(u"Else");
        builder.AddSpace(3);
        ElseResult()->BuildSQL(builder, format);
        builder.CaseItemDone(1);
    }
    builder.AddSpace(0);
    builder.PopIndent();
    builder.AddKeyword(u"End");
}

// ---- sub-queries, lists, parameters, functions, columns, aggregates

TSQLExpressionSubQueryOperation::TSQLExpressionSubQueryOperation(TtlBaseSQLContext* context)
    : TSQLExpressionItem(context), FSubQuerySlot(RegisterField(TSQLExpressionSubQueryOperation::Class))
{
}

void TSQLExpressionSubQueryOperation::BuildWithKeyword(std::u16string_view keyword, TSQLBuilder& builder)
{
    builder.AddKeyword(keyword);
    BuildSubQuery(SubQuery(), builder);
}

TSQLExpressionExpressionsList::TSQLExpressionExpressionsList(TtlBaseSQLContext* context)
    : TSQLExpressionItem(context), FListSlot(RegisterField(TSQLExpressionExpressionsList::Class))
{
}

void TSQLExpressionExpressionsList::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddSymbol(u"(");
    BuildListItems(NodeList(), builder, format);
    builder.AddSymbol(u")");
}

TSQLExpressionNodesList::TSQLExpressionNodesList(TtlBaseSQLContext* context)
    : TSQLExpressionItem(context), FListSlot(RegisterField(TSQLExpressionNodesList::Class))
{
}

void TSQLExpressionNodesList::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (NodeList() != nullptr)
        NodeList()->BuildItemsSQL(builder, format, nullptr);
}

TSQLExpressionParameter::TSQLExpressionParameter(TtlBaseSQLContext* context)
    : TSQLExpressionItem(context),
      FPrefixSlot(RegisterField(TSQLExpressionParameter::Class)),
      FNameSlot(RegisterField(TSQLExpressionParameter::Class))
{
}

void TSQLExpressionParameter::Assign(const TastNodeBase& source)
{
    TSQLExpressionItem::Assign(source);
    if (!source.InheritsFrom(TSQLExpressionParameter::Class))
        return;
    const auto& p = static_cast<const TSQLExpressionParameter&>(source);
    DataType = p.DataType;
    CompareOperator = p.CompareOperator;
    FieldName = p.FieldName;
    SourceName = p.SourceName;
    MetadataObject = p.MetadataObject;
    MetadataField = p.MetadataField;
}

void TSQLExpressionParameter::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Prefix(), builder, false, format);
    BuildChildSQL(ParameterName(), builder, false, format);
}

TSQLExpressionFunction::TSQLExpressionFunction(TtlBaseSQLContext* context)
    : TSQLExpressionItem(context),
      FNameSlot(RegisterField(TSQLExpressionFunction::Class)),
      FArgsSlot(RegisterField(TSQLExpressionFunction::Class))
{
}

TastNode* TSQLExpressionFunction::Argument(int index) const
{
    const TSQLExpressionsList* args = Arguments();
    return args != nullptr && index < args->Count() ? args->Items(index) : nullptr;
}

void TSQLExpressionFunction::Assign(const TastNodeBase& source)
{
    TSQLExpressionItem::Assign(source);
    if (source.InheritsFrom(TSQLExpressionFunction::Class))
        DistinctKind = static_cast<const TSQLExpressionFunction&>(source).DistinctKind;
}

namespace {

TSQLQualifiedName* QualifiedNameOf(TastNode* node)
{
    return node != nullptr && node->InheritsFrom(TSQLQualifiedName::Class) ? static_cast<TSQLQualifiedName*>(node)
                                                                           : nullptr;
}

bool HasLink(const TSQLQualifiedName& name)
{
    return name.DatabaseLink() != nullptr && !name.DatabaseLink()->Text().empty();
}

// A built-in function is written as the dialect spells it.
void BuildFunctionName(TastNode* name, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLQualifiedName* qualified = QualifiedNameOf(name);
    TtlBaseSQLContext* context = name != nullptr ? name->Context() : nullptr;
    if (qualified != nullptr && context != nullptr && context->SyntaxProvider() != nullptr &&
        context->IsBuiltinFunction(*qualified)) {
        std::unique_ptr<TSQLQualifiedName> copy = qualified->Clone(context);
        context->NormalizeFunctionName(*copy);
        copy->BuildSQL(builder, format);
        return;
    }
    if (name != nullptr)
        name->BuildSQL(builder, format);
}

// The dialect's own aggregates as built-in words; a custom aggregate function with its database
// prefix left out where it is the default database.
void BuildAggregateName(TastNode* name, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    TSQLQualifiedName* qualified = QualifiedNameOf(name);
    TtlBaseSQLContext* context = name != nullptr ? name->Context() : nullptr;
    if (qualified == nullptr || context == nullptr || context->SyntaxProvider() == nullptr) {
        if (name != nullptr)
            name->BuildSQL(builder, format);
        return;
    }
    if (qualified->PartCount() == 1 && !HasLink(*qualified) &&
        (context->IsStandardAggregate(*qualified) || context->IsDialectAggregate(*qualified) ||
         context->IsStarAggregate(*qualified))) {
        builder.AddBuiltin(qualified->Part(0)->Text());
        return;
    }
    std::unique_ptr<TSQLQualifiedName> database = context->GetDatabasePart(*qualified);
    std::unique_ptr<TastToken> schema = context->GetSchemaPart(*qualified);
    std::unique_ptr<TastToken> object = context->GetObjectPart(*qualified);
    TtlMetadataContainer* container = context->MetadataContainer();
    const bool writeDatabase =
        database != nullptr &&
        (builder.ObjectPrefixSkipping() == TtlObjectPrefixSkipping::opsSkipNone || container == nullptr ||
         !context->NamePartsEqual(database.get(), &container->DefaultDatabase()));
    if (writeDatabase) {
        database->TSQLQualifiedName::BuildPartsSQL(builder, format);
        builder.AddSymbol(u".");
    }
    if (schema) {
        schema->BuildSQL(builder, format);
        builder.AddSymbol(u".");
    }
    if (object)
        object->BuildSQL(builder, format);
    // The link names the remote database even where its own name is left out or never typed.
    if (HasLink(*qualified))
        qualified->BuildLinkSQL(builder, format);
}

} // namespace

void TSQLExpressionFunction::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildFunctionName(Name(), builder, format);
    builder.AddSymbol(u"(");
    if (DistinctKind == 1) {
        builder.AddKeyword(u"Distinct");
        if (Arguments() != nullptr && Arguments()->Count() > 0)
            builder.AddSpace(3);
    }
    BuildListItems(Arguments(), builder, format);
    builder.AddSymbol(u")");
}

void TSQLExpressionFunctionSubString::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (Name() != nullptr)
        Name()->BuildSQL(builder, format);
    else
        builder.AddBuiltin(u"SubString");
    builder.AddSymbol(u"(");
    BuildChildSQL(Argument(0), builder, Argument(0) != nullptr, format);
    builder.AddKeyword(u"From");
    builder.AddSpace(3);
    BuildChildSQL(Argument(1), builder, false, format);
    if (Argument(2) != nullptr) {
        builder.AddSpace(3);
        builder.AddKeyword(u"For");
        builder.AddSpace(3);
        Argument(2)->BuildSQL(builder, format);
    }
    builder.AddSymbol(u")");
}

TSQLExpressionColumn::TSQLExpressionColumn(TtlBaseSQLContext* context)
    : TSQLExpressionItem(context), FColumnSlot(RegisterField(TSQLExpressionColumn::Class))
{
}

void TSQLExpressionColumn::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Column(), builder, false, format);
}

TSQLExpressionSelect::TSQLExpressionSelect(TtlBaseSQLContext* context)
    : TSQLExpressionItem(context), FStatementSlot(RegisterField(TSQLExpressionSelect::Class))
{
}

void TSQLExpressionSelect::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    BuildSubQuery(Statement(), builder);
}

TSQLExpressionAggregate::TSQLExpressionAggregate(TtlBaseSQLContext* context)
    : TSQLExpressionItem(context),
      FNameSlot(RegisterField(TSQLExpressionAggregate::Class)),
      FArgSlot(RegisterField(TSQLExpressionAggregate::Class))
{
}

void TSQLExpressionAggregate::Assign(const TastNodeBase& source)
{
    TSQLExpressionItem::Assign(source);
    if (source.InheritsFrom(TSQLExpressionAggregate::Class)) {
        DistinctKind = static_cast<const TSQLExpressionAggregate&>(source).DistinctKind;
        EmptyBrackets = static_cast<const TSQLExpressionAggregate&>(source).EmptyBrackets;
    }
}

void TSQLExpressionAggregate::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildAggregateName(Name(), builder, format);
    builder.AddSymbol(u"(");
    if (Argument() == nullptr && !EmptyBrackets) {
        builder.AddSymbol(u"*");
    } else {
        if (DistinctKind == 1 || DistinctKind == 2) {
            builder.AddKeyword(DistinctKind == 1 ? u"Distinct" : u"Unique");
            if (Argument() != nullptr)
                builder.AddSpace(3);
        }
        if (Argument() != nullptr)
            Argument()->BuildSQL(builder, format);
    }
    builder.AddSymbol(u")");
}

} // namespace orvex
