/*
 * Writes the SQL text for the two Firebird nodes that spell it their own way: the FOR UPDATE
 * clause and the PLAN of a SELECT block. Both send keywords, spacing and child nodes to the
 * builder in reading order.
 */
#include "querybuilder/dialects/firebird/FBNodes.h"

#include "querybuilder/core/SQLBuilder.h"

namespace orvex {

AST_CLASS_DEF(TFirebirdSQLForUpdateClause, TIBSQLForUpdateClause);
AST_CLASS_DEF(TFirebirdSQLSelectStatementExtender, TIBSQLSelectStatementExtender);
AST_CLASS_DEF(TFirebirdSQLSubQuerySelectExpressionExtender, TIBSQLSubQuerySelectExpressionExtender);

void TFirebirdSQLForUpdateClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"For");
    builder.AddSpace(3);
    builder.AddKeyword(u"Update");
    // An empty list gives plain For Update; items a and b give For Update Of a, b.
    if (Count() == 0)
        return;
    builder.AddSpace(3);
    builder.AddKeyword(u"Of");
    builder.AddSpace(3);
    for (int i = 0; i < Count(); ++i) {
        if (i > 0) {
            builder.AddSymbol(u",");
            builder.AddSpace(3);
        }
        Items(i)->BuildSQL(builder, format);
    }
}

void TFirebirdSQLSubQuerySelectExpressionExtender::BuildPlanSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Plan");
    // Must be matched by the PopIndent() below, or the text after the plan would stay indented.
    builder.PushIndent(format.IndentInPart());
    builder.NewLineOrSpace(format.NewLineAfterPartKeywords(), 3);
    Plan()->BuildSQL(builder, format);
    builder.PopIndent();
}

} // namespace orvex
