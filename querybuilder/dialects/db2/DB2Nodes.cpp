/*
 * Writes the DB2-only parts of a syntax tree back as SQL text. Clause nodes write themselves
 * through BuildOwnSQL, while an extender's BuildNodeSQL takes over the writing of the node it is
 * attached to and decides whether its addition goes after, before or around the node's own text.
 * Child nodes sit in numbered slots reserved in the constructors, and an empty slot means that the
 * optional part was not given. Keywords are written in one fixed spelling, whatever the source
 * used.
 */
#include "querybuilder/dialects/db2/DB2Nodes.h"

#include "querybuilder/core/SQLBuilder.h"

#include <initializer_list>

namespace orvex {

// The base named in each line matches the one the class derives from in the header, so a change of
// base has to be made in both places.
AST_CLASS_DEF(TSQLFetchFirst, TastNode);
AST_CLASS_DEF(TDB2SQLForUpdateClause, TastNodeWithList);
AST_CLASS_DEF(TDB2SQLForReadOnlyClause, TastNode);
AST_CLASS_DEF(TDB2SQLForFetchOnlyClause, TastNode);
AST_CLASS_DEF(TDB2SQLOptimizeForClause, TastNode);
AST_CLASS_DEF(TDB2SQLIsolationClause, TastNode);
AST_CLASS_DEF(TDB2SubQuerySelectExpressionExtender, TastExtender);
AST_CLASS_DEF(TDB2SQLSelectStatementExtender, TastExtender);
AST_CLASS_DEF(TDB2SQLFromObjectExtender, TastExtender);
AST_CLASS_DEF(TDB2SQLFromQueryExtender, TastExtender);
AST_CLASS_DEF(TDB2SQLFromFunctionExtender, TastExtender);

namespace {

// The first word, then each further one after a space.
void Words(TSQLBuilder& builder, std::initializer_list<std::u16string_view> words)
{
    bool first = true;
    for (std::u16string_view w : words) {
        if (!first)
            builder.AddSpace(3);
        builder.AddKeyword(w);
        first = false;
    }
}

// "Row" only for a count written exactly 1.
std::u16string_view RowWord(const TastTokenNumber* count, bool rowWithoutCount)
{
    if (count == nullptr)
        return rowWithoutCount ? u"Row" : u"Rows";
    return count->Text() == u"1" ? u"Row" : u"Rows";
}

} // namespace

// The slot number returned by RegisterField is what the accessors in the header pass to FieldAs
// and SetField.
TSQLFetchFirst::TSQLFetchFirst(TtlBaseSQLContext* context)
    : TastNode(context), FCountSlot(RegisterField(TSQLFetchFirst::Class))
{
}

// Gives "Fetch First 10 Rows Only", "Fetch First 1 Row Only" or, with no count, "Fetch First Row
// Only".
void TSQLFetchFirst::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    Words(builder, {u"Fetch", u"First"});
    builder.AddSpace(3);
    if (RowCount() != nullptr) {
        RowCount()->BuildSQL(builder, format);
        builder.AddSpace(3);
    }
    Words(builder, {RowWord(RowCount(), true), u"Only"});
}

// An empty column list is valid and ends the clause after Update. Otherwise each comma follows the
// previous name directly, as in "For Update Of a, b".
void TDB2SQLForUpdateClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    Words(builder, {u"For", u"Update"});
    if (Count() == 0)
        return;
    builder.AddSpace(3);
    builder.AddKeyword(u"Of");
    for (int i = 0; i < Count(); ++i) {
        if (i > 0)
            builder.AddSymbol(u",");
        builder.AddSpace(3);
        Items(i)->BuildSQL(builder, format);
    }
}

void TDB2SQLForReadOnlyClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    Words(builder, {u"For", u"Read", u"Only"});
}

void TDB2SQLForFetchOnlyClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    Words(builder, {u"For", u"Fetch", u"Only"});
}

TDB2SQLOptimizeForClause::TDB2SQLOptimizeForClause(TtlBaseSQLContext* context)
    : TastNode(context), FCountSlot(RegisterField(TDB2SQLOptimizeForClause::Class))
{
}

// The word after the count is worked out again from the count, so "OPTIMIZE FOR 1 ROWS" comes back
// as "Optimize For 1 Row".
void TDB2SQLOptimizeForClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    Words(builder, {u"Optimize", u"For"});
    builder.AddSpace(3);
    if (RowCount() != nullptr) {
        RowCount()->BuildSQL(builder, format);
        builder.AddSpace(3);
    }
    builder.AddKeyword(RowWord(RowCount(), false));
}

TDB2SQLIsolationClause::TDB2SQLIsolationClause(TtlBaseSQLContext* context)
    : TastNode(context),
      FLevelSlot(RegisterField(TDB2SQLIsolationClause::Class)),
      FLockSlot(RegisterField(TDB2SQLIsolationClause::Class))
{
}

// The lock words are written only when a lock mode is set, as in "With RS Use And Keep Update
// Locks".
void TDB2SQLIsolationClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"With");
    builder.AddSpace(3);
    if (Level() != nullptr)
        Level()->BuildSQL(builder, format);
    if (LockMode() != nullptr) {
        builder.AddSpace(3);
        Words(builder, {u"Use", u"And", u"Keep"});
        builder.AddSpace(3);
        LockMode()->BuildSQL(builder, format);
        builder.AddSpace(3);
        builder.AddKeyword(u"Locks");
    }
}

TDB2SubQuerySelectExpressionExtender::TDB2SubQuerySelectExpressionExtender(TtlBaseSQLContext* context)
    : TastExtender(context), FFetchSlot(RegisterField(TDB2SubQuerySelectExpressionExtender::Class))
{
}

// The parser attaches this extender to every SELECT block, so an empty fetch slot is the ordinary
// case and leaves the writing to the node. With a fetch clause the block is written part by part,
// which puts FETCH FIRST after ORDER BY; a part added to the core's SELECT block needs a call here
// as well.
void TDB2SubQuerySelectExpressionExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder,
                                                        TSQLBuilderSelectFormat& format)
{
    if (FetchFirst() == nullptr || !node.InheritsFrom(TSQLSubQuerySelectExpression::Class)) {
        node.BuildOwnSQL(builder, format);
        return;
    }
    auto& block = static_cast<TSQLSubQuerySelectExpression&>(node);
    builder.AddKeyword(u"Select");
    builder.PushIndent(format.IndentInPart());
    block.BuildSelectModeSQL(builder, format);
    if (format.NewLineAfterPartKeywords())
        builder.NewLine();
    block.BuildSelectListSQL(builder, format);
    // Only the select mode and the list are indented, so the indent has to end before FROM.
    builder.PopIndent();
    block.BuildFromClauseSQL(builder, format);
    block.BuildWhereClauseSQL(builder, format);
    block.BuildGroupByClauseSQL(builder, format);
    block.BuildHavingClauseSQL(builder, format);
    block.BuildOrderByClauseSQL(builder, format);
    builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
    FetchFirst()->BuildSQL(builder, format);
}

TDB2SQLSelectStatementExtender::TDB2SQLSelectStatementExtender(TtlBaseSQLContext* context)
    : TastExtender(context),
      FForSlot(RegisterField(TDB2SQLSelectStatementExtender::Class)),
      FOptimizeSlot(RegisterField(TDB2SQLSelectStatementExtender::Class)),
      FIsolationSlot(RegisterField(TDB2SQLSelectStatementExtender::Class))
{
}

void TDB2SQLSelectStatementExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder,
                                                  TSQLBuilderSelectFormat& format)
{
    node.BuildOwnSQL(builder, format);
    // The order of this list is the order of the output: FOR clause, OPTIMIZE FOR, isolation. The
    // casts give the list a single element type.
    for (TastNode* clause : {ForClause(), static_cast<TastNode*>(OptimizeFor()), static_cast<TastNode*>(Isolation())}) {
        if (clause == nullptr)
            continue;
        builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
        clause->BuildSQL(builder, format);
    }
}

TDB2SQLFromObjectExtender::TDB2SQLFromObjectExtender(TtlBaseSQLContext* context)
    : TastExtender(context), FSampleSlot(RegisterField(TDB2SQLFromObjectExtender::Class))
{
}

// The sample clause follows everything the object writes for itself.
void TDB2SQLFromObjectExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    node.BuildOwnSQL(builder, format);
    if (Tablesample() != nullptr) {
        builder.AddSpace(3);
        Tablesample()->BuildSQL(builder, format);
    }
}

TDB2SQLFromQueryExtender::TDB2SQLFromQueryExtender(TtlBaseSQLContext* context)
    : TastExtender(context),
      FNestingSlot(RegisterField(TDB2SQLFromQueryExtender::Class)),
      FHandlerSlot(RegisterField(TDB2SQLFromQueryExtender::Class))
{
}

// Both prefixes go before the query. The handler list already ends with Within, which the parser
// adds, so nothing more is written here than a space.
void TDB2SQLFromQueryExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (NestingKeyword() != nullptr) {
        NestingKeyword()->BuildSQL(builder, format);
        builder.AddSpace(3);
    }
    if (ContinueHandler() != nullptr) {
        ContinueHandler()->BuildSQL(builder, format);
        builder.AddSpace(3);
    }
    node.BuildOwnSQL(builder, format);
}

// Source and alias are written by separate calls because the alias belongs outside the bracket, as
// in "TABLE(f(1)) x". The class test guards the cast.
void TDB2SQLFromFunctionExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (!node.InheritsFrom(TSQLFromFunction::Class)) {
        node.BuildOwnSQL(builder, format);
        return;
    }
    auto& function = static_cast<TSQLFromFunction&>(node);
    builder.AddKeyword(u"TABLE");
    builder.AddSymbol(u"(");
    function.BuildSourceSQL(builder, format);
    builder.AddSymbol(u")");
    function.BuildAliasSQL(builder, format);
}

} // namespace orvex
