/*
 * Writes the InterBase nodes back as SQL and copies their own fields. The nodes add their text to
 * a shared TSQLBuilder and pass the format on to their children, so the order of the calls is the
 * order of the text. Two extenders take part in writing a statement and a SELECT block, to put in
 * clauses the standard nodes do not have. The order has to agree with the one the builders read,
 * or written text could not be parsed again.
 */
#include "querybuilder/dialects/interbase/IBNodes.h"

#include "querybuilder/core/SQLBuilder.h"

namespace orvex {

AST_CLASS_DEF(TIBSQLPlanExpression, TastNodeWithList);
AST_CLASS_DEF(TIBSQLPlanItem, TastNodeWithList);
AST_CLASS_DEF(TIBSQLForUpdateClause, TastNodeWithList);
AST_CLASS_DEF(TSQLExpressionContaining, TSQLExpressionOperationExpression);
AST_CLASS_DEF(TSQLExpressionStarting, TSQLExpressionOperationExpression);
AST_CLASS_DEF(TIBSQLSelectStatementExtender, TastExtender);
AST_CLASS_DEF(TIBSQLSubQuerySelectExpressionExtender, TastExtender);

namespace {

// The items separated by "," and a blank.
void Separated(const TastNodeWithList& list, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0) {
            builder.AddSymbol(u",");
            builder.AddSpace(3);
        }
        list.Items(i)->BuildSQL(builder, format);
    }
}

// Puts the space in front, so it suits words that follow other text; the first word of a clause is
// added directly to the builder.
void Keyword(TSQLBuilder& builder, std::u16string_view word)
{
    builder.AddSpace(3);
    builder.AddKeyword(word);
}

} // namespace

void TIBSQLPlanExpression::Assign(const TastNodeBase& source)
{
    // The base part is copied first. A source of another class has no join method to give, so this
    // node then keeps its own.
    TastNodeWithList::Assign(source);
    if (source.InheritsFrom(TIBSQLPlanExpression::Class))
        JoinMethod = static_cast<const TIBSQLPlanExpression&>(source).JoinMethod;
}

void TIBSQLPlanExpression::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // Values from 1 to 4 choose the words and any other value writes none. With 1 and two items
    // the result reads Join (A Natural, B Index (X)); with 0 only the bracketed list appears.
    switch (JoinMethod) {
    case 1: builder.AddKeyword(u"Join"); break;
    case 2: builder.AddKeyword(u"Merge"); break;
    case 3: builder.AddKeyword(u"Sort"); break;
    case 4:
        builder.AddKeyword(u"Sort");
        Keyword(builder, u"Merge");
        break;
    default: break;
    }
    // The space belongs to the join word, so it is left out when none was written.
    if (JoinMethod >= 1 && JoinMethod <= 4)
        builder.AddSpace(3);
    builder.AddSymbol(u"(");
    Separated(*this, builder, format);
    builder.AddSymbol(u")");
}

TIBSQLPlanItem::TIBSQLPlanItem(TtlBaseSQLContext* context)
    : TastNodeWithList(context), FObjectSlot(RegisterField(TIBSQLPlanItem::Class))
{
}

void TIBSQLPlanItem::Assign(const TastNodeBase& source)
{
    TastNodeWithList::Assign(source);
    if (source.InheritsFrom(TIBSQLPlanItem::Class))
        AccessMethod = static_cast<const TIBSQLPlanItem&>(source).AccessMethod;
}

void TIBSQLPlanItem::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // An item without an object starts directly with its access method.
    if (PlanObject() != nullptr) {
        PlanObject()->BuildSQL(builder, format);
        builder.AddSpace(3);
    }
    builder.AddKeyword(AccessMethod == 1 ? u"Index" : AccessMethod == 2 ? u"Order" : u"Natural");
    // Natural access takes no index names, so a list is ignored for method 0. An empty list ends
    // the text after the word for the other methods too.
    if (AccessMethod == 0 || Count() == 0)
        return;
    builder.AddSpace(3);
    // Only Index puts its names in brackets: method 1 with X and Y gives Index (X, Y), method 2
    // with X gives Order X.
    if (AccessMethod == 1)
        builder.AddSymbol(u"(");
    Separated(*this, builder, format);
    if (AccessMethod == 1)
        builder.AddSymbol(u")");
}

void TIBSQLForUpdateClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"FOR");
    Keyword(builder, u"UPDATE");
    // An empty list means no OF was given, and OF without columns would not be valid SQL.
    if (Count() == 0)
        return;
    Keyword(builder, u"OF");
    builder.AddSpace(3);
    Separated(*this, builder, format);
}

void TSQLExpressionContaining::Assign(const TastNodeBase& source)
{
    TSQLExpressionOperationExpression::Assign(source);
    if (source.InheritsFrom(TSQLExpressionContaining::Class))
        Negated = static_cast<const TSQLExpressionContaining&>(source).Negated;
}

void TSQLExpressionContaining::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // The parts follow the order in which the parser reads them: operand, NOT, the word, then the
    // second operand. When that operand is not set, the text ends after the word.
    BuildChildSQL(Operand(), builder, false, format);
    if (Negated)
        Keyword(builder, u"Not");
    Keyword(builder, u"Containing");
    if (Second() != nullptr) {
        builder.AddSpace(3);
        Second()->BuildSQL(builder, format);
    }
}

void TSQLExpressionStarting::Assign(const TastNodeBase& source)
{
    TSQLExpressionOperationExpression::Assign(source);
    if (source.InheritsFrom(TSQLExpressionStarting::Class)) {
        // Both flags are copied together, since NOT and the optional WITH are part of how the test
        // is written.
        const auto& s = static_cast<const TSQLExpressionStarting&>(source);
        Negated = s.Negated;
        WithKeyword = s.WithKeyword;
    }
}

void TSQLExpressionStarting::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(Operand(), builder, false, format);
    if (Negated)
        Keyword(builder, u"Not");
    Keyword(builder, u"Starting");
    if (WithKeyword)
        Keyword(builder, u"With");
    if (Second() != nullptr) {
        builder.AddSpace(3);
        Second()->BuildSQL(builder, format);
    }
}

TIBSQLSelectStatementExtender::TIBSQLSelectStatementExtender(TtlBaseSQLContext* context)
    : TastExtender(context), FForUpdateSlot(RegisterField(TIBSQLSelectStatementExtender::Class))
{
}

void TIBSQLSelectStatementExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // The base runs first, so that FOR UPDATE comes behind whatever it writes for the statement.
    TastExtender::BuildNodeSQL(node, builder, format);
    if (ForUpdate() != nullptr) {
        builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
        ForUpdate()->BuildSQL(builder, format);
    }
}

TIBSQLSubQuerySelectExpressionExtender::TIBSQLSubQuerySelectExpressionExtender(TtlBaseSQLContext* context)
    : TastExtender(context),
      FTransactionSlot(RegisterField(TIBSQLSubQuerySelectExpressionExtender::Class)),
      FFirstSkipSlot(RegisterField(TIBSQLSubQuerySelectExpressionExtender::Class)),
      FPlanSlot(RegisterField(TIBSQLSubQuerySelectExpressionExtender::Class))
{
}

void TIBSQLSubQuerySelectExpressionExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder,
                                                          TSQLBuilderSelectFormat& format)
{
    // The cast below holds only for SELECT blocks; a node of another class writes its own SQL and
    // gets none of the clauses.
    if (!node.InheritsFrom(TSQLSubQuerySelectExpression::Class)) {
        node.BuildOwnSQL(builder, format);
        return;
    }
    auto& block = static_cast<TSQLSubQuerySelectExpression&>(node);
    // The block is written here piece by piece, not through its own BuildOwnSQL, because the
    // transaction and FIRST/SKIP belong between Select and the select mode.
    builder.AddKeyword(u"Select");
    // The indent covers everything up to the end of the select list and is taken back before FROM,
    // so the main clauses line up with Select. Each push needs its pop.
    builder.PushIndent(format.IndentInPart());
    if (Transaction() != nullptr) {
        Keyword(builder, u"Transaction");
        builder.AddSpace(3);
        Transaction()->BuildSQL(builder, format);
    }
    if (FirstSkip() != nullptr) {
        builder.AddSpace(3);
        FirstSkip()->BuildSQL(builder, format);
    }
    block.BuildSelectModeSQL(builder, format);
    if (format.NewLineAfterPartKeywords())
        builder.NewLine();
    block.BuildSelectListSQL(builder, format);
    builder.PopIndent();
    block.BuildFromClauseSQL(builder, format);
    block.BuildWhereClauseSQL(builder, format);
    block.BuildGroupByClauseSQL(builder, format);
    block.BuildHavingClauseSQL(builder, format);
    // The plan goes between HAVING and ORDER BY. The parser also reads it as the last part of the
    // block, before a statement's ORDER BY.
    if (Plan() != nullptr) {
        builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
        BuildPlanSQL(builder, format);
    }
    block.BuildOrderByClauseSQL(builder, format);
}

void TIBSQLSubQuerySelectExpressionExtender::BuildPlanSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // The word is written here and not by the plan node, just as the parser takes it before
    // calling PlanClause. Plan() must not be null; BuildNodeSQL checks that before the call.
    builder.AddKeyword(u"Plan");
    builder.AddSpace(3);
    Plan()->BuildSQL(builder, format);
}

} // namespace orvex
