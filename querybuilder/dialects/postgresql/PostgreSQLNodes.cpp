/*
 * Prints the PostgreSQL constructs of a syntax tree as SQL text through a shared TSQLBuilder.
 * Child nodes sit in slots that the constructors get from RegisterField, and the accessors look
 * them up by slot; plain values such as Temporary, Number and IsSlice are ordinary members that
 * Assign copies itself. The two extenders wrap the printing of another node: one appends LIMIT and
 * OFFSET after it, the other prints a SELECT block clause by clause to fit INTO in.
 */
#include "querybuilder/dialects/postgresql/PostgreSQLNodes.h"

#include "querybuilder/core/SQLBuilder.h"

#include <string>

namespace orvex {

AST_CLASS_DEF(TPgSQLSelectIntoClause, TastNode);
AST_CLASS_DEF(TPGSQLOperator, TSQLOperator);
AST_CLASS_DEF(TPGSQLPositionalParam, TSQLExpressionItem);
AST_CLASS_DEF(TPGSQLExpressionArraySelection, TSQLExpressionExpressionItem);
AST_CLASS_DEF(TPgSQLSubSelectStatementExtender, TastExtender);
AST_CLASS_DEF(TPgSQLSubQuerySelectExpressionExtender, TastExtender);

namespace {

void PartBreak(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
}

} // namespace

TPgSQLSelectIntoClause::TPgSQLSelectIntoClause(TtlBaseSQLContext* context)
    : TastNode(context), FTableSlot(RegisterField(TPgSQLSelectIntoClause::Class))
{
}

void TPgSQLSelectIntoClause::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    // Temporary is a plain member and not a registered field, so it is copied here. The class test
    // must come before the cast, because source may be a node of another class.
    if (source.InheritsFrom(TPgSQLSelectIntoClause::Class))
        Temporary = static_cast<const TPgSQLSelectIntoClause&>(source).Temporary;
}

// For a temporary table t this gives Into Temporary Table t. Table is printed even if the parsed
// text left it out, and an unset name ends the clause after that keyword. PushIndent and PopIndent
// must stay paired, or the text that follows keeps the deeper indent.
void TPgSQLSelectIntoClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Into");
    builder.PushIndent(format.IndentInPart());
    builder.NewLineOrSpace(format.NewLineAfterPartKeywords(), 1);
    if (Temporary) {
        builder.AddKeyword(u"Temporary");
        builder.AddSpace(3);
    }
    builder.AddKeyword(u"Table");
    builder.AddSpace(3);
    if (TableName() != nullptr)
        TableName()->BuildSQL(builder, format);
    builder.PopIndent();
}

TPGSQLOperator::TPGSQLOperator(TtlBaseSQLContext* context)
    : TSQLOperator(context), FSchemaSlot(RegisterField(TPGSQLOperator::Class))
{
}

void TPGSQLOperator::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Operator");
    builder.AddSymbol(u"(");
    if (Schema() != nullptr) {
        Schema()->BuildSQL(builder, format);
        builder.AddSymbol(u".");
    }
    // The inherited printing supplies just the operator, so schema s and operator + give
    // Operator(s.+), and without a schema Operator(+).
    TSQLOperator::BuildOwnSQL(builder, format);
    builder.AddSymbol(u")");
}

void TPGSQLPositionalParam::Assign(const TastNodeBase& source)
{
    TSQLExpressionItem::Assign(source);
    if (source.InheritsFrom(TPGSQLPositionalParam::Class))
        Number = static_cast<const TPGSQLPositionalParam&>(source).Number;
}

void TPGSQLPositionalParam::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddSymbol(u"$");
    // Digits are ASCII, so widening char by char to UTF-16 is exact: Number 12 prints as $
    // followed by 12.
    const std::string digits = std::to_string(Number);
    builder.AddNumber(std::u16string(digits.begin(), digits.end()));
}

TPGSQLExpressionArraySelection::TPGSQLExpressionArraySelection(TtlBaseSQLContext* context)
    : TSQLExpressionExpressionItem(context),
      FSubscriptSlot(RegisterField(TPGSQLExpressionArraySelection::Class)),
      FUpperSlot(RegisterField(TPGSQLExpressionArraySelection::Class))
{
}

void TPGSQLExpressionArraySelection::Assign(const TastNodeBase& source)
{
    TSQLExpressionExpressionItem::Assign(source);
    if (source.InheritsFrom(TPGSQLExpressionArraySelection::Class))
        IsSlice = static_cast<const TPGSQLExpressionArraySelection&>(source).IsSlice;
}

// Prints a[1] for a plain subscript and a[1:3] for a slice. An upper bound brings the colon even
// when IsSlice is false, and an unset subscript leaves its place empty, as in a[:3].
void TPGSQLExpressionArraySelection::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Operand(), builder, false, format);
    builder.AddSymbol(u"[");
    if (Subscript() != nullptr)
        Subscript()->BuildSQL(builder, format);
    // A slice with an empty upper bound in criteria mode still prints its colon.
    if (IsSlice || UpperBound() != nullptr) {
        builder.AddSymbol(u":");
        if (UpperBound() != nullptr)
            UpperBound()->BuildSQL(builder, format);
    }
    builder.AddSymbol(u"]");
}

TPgSQLSubSelectStatementExtender::TPgSQLSubSelectStatementExtender(TtlBaseSQLContext* context)
    : TastExtender(context),
      FLimitSlot(RegisterField(TPgSQLSubSelectStatementExtender::Class)),
      FOffsetSlot(RegisterField(TPgSQLSubSelectStatementExtender::Class))
{
}

void TPgSQLSubSelectStatementExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder,
                                                    TSQLBuilderSelectFormat& format)
{
    // LIMIT and OFFSET start their own part (new line or space).
    node.BuildOwnSQL(builder, format);
    if (Limit() != nullptr)
        Limit()->BuildSQL(builder, format);
    if (Offset() != nullptr)
        Offset()->BuildSQL(builder, format);
}

TPgSQLSubQuerySelectExpressionExtender::TPgSQLSubQuerySelectExpressionExtender(TtlBaseSQLContext* context)
    : TastExtender(context), FIntoSlot(RegisterField(TPgSQLSubQuerySelectExpressionExtender::Class))
{
}

void TPgSQLSubQuerySelectExpressionExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder,
                                                          TSQLBuilderSelectFormat& format)
{
    // Without INTO, or for a node that is no SELECT block, the node's own printing is enough. The
    // class test also guards the cast below.
    if (Into() == nullptr || !node.InheritsFrom(TSQLSubQuerySelectExpression::Class)) {
        node.BuildOwnSQL(builder, format);
        return;
    }
    auto& block = static_cast<TSQLSubQuerySelectExpression&>(node);
    // INTO belongs between the select list and FROM, inside the block, so the clauses are called
    // one by one. A clause that is not called here does not appear when INTO is set.
    block.BuildSelectClauseSQL(builder, format);
    PartBreak(builder, format);
    Into()->BuildSQL(builder, format);
    block.BuildFromClauseSQL(builder, format);
    block.BuildWhereClauseSQL(builder, format);
    block.BuildGroupByClauseSQL(builder, format);
    block.BuildHavingClauseSQL(builder, format);
    block.BuildOrderByClauseSQL(builder, format);
}

} // namespace orvex
