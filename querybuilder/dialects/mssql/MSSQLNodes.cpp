/*
 * Writes the SQL text of the SQL Server syntax that the core tree has no place for. Plain nodes
 * such as COLLATE, COMPUTE and the full-text forms write themselves through BuildOwnSQL or
 * BuildSourceSQL. Extenders hang on a core node and take over its output in BuildNodeSQL, putting
 * their parts before, after or in the middle of the node's own text. Child nodes sit in slots
 * obtained from RegisterField in the constructors, and an optional child that is null is left out
 * together with its separators.
 */
#include "querybuilder/dialects/mssql/MSSQLNodes.h"

#include "querybuilder/core/SQLBuilder.h"
#include "querybuilder/core/SQLContext.h"

namespace orvex {

AST_CLASS_DEF(TMSSQLCollate, TastNode);
AST_CLASS_DEF(TSQLFromFullTextQuery, TSQLFromObject);
AST_CLASS_DEF(TSQLComputeItem, TastNode);
AST_CLASS_DEF(TSQLComputeClause, TastNodeWithList);
AST_CLASS_DEF(TSQLExpressionFulltextSearchItem, TSQLExpressionItem);
AST_CLASS_DEF(TMSSQLExpressionItemExtender, TastExtender);
AST_CLASS_DEF(TMSSQLSubQuerySelectExpressionExtender, TastExtender);
AST_CLASS_DEF(TMSSQLGroupByListExtender, TastExtender);
AST_CLASS_DEF(TMSSQLSelectStatementExtender, TastExtender);
AST_CLASS_DEF(TMSSQLFromSourceExtender, TastExtender);

namespace {

// A null column stands for the star, so a full-text search over all columns needs no node of its
// own.
void BuildColumnOrStar(TSQLObjectColumn* column, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (column != nullptr)
        column->BuildSQL(builder, format);
    else
        builder.AddSymbol(u"*");
}

} // namespace

TMSSQLCollate::TMSSQLCollate(TtlBaseSQLContext* context)
    : TastNode(context), FNameSlot(RegisterField(TMSSQLCollate::Class))
{
}

void TMSSQLCollate::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Collate");
    builder.AddSpace(3);
    BuildChildSQL(CollationName(), builder, false, format);
}

// C++ initialises members in the order the class declares them, whatever the order written here,
// so the declaration decides the order in which the slots are registered.
TSQLFromFullTextQuery::TSQLFromFullTextQuery(TtlBaseSQLContext* context)
    : TSQLFromObject(context),
      FKeywordSlot(RegisterField(TSQLFromFullTextQuery::Class)),
      FColumnSlot(RegisterField(TSQLFromFullTextQuery::Class)),
      FSearchSlot(RegisterField(TSQLFromFullTextQuery::Class)),
      FTopSlot(RegisterField(TSQLFromFullTextQuery::Class))
{
}

// Writes keyword(table,column,search) with an optional row limit at the end, for example
// ContainsTable(Docs,*,'sql',10). With no column set, the second argument is "*".
void TSQLFromFullTextQuery::BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(FunctionKeyword(), builder, false, format);
    builder.AddSymbol(u"(");
    if (Name() != nullptr)
        Name()->BuildShortNameSQL(builder, format);
    builder.AddSymbol(u",");
    BuildColumnOrStar(Column(), builder, format);
    builder.AddSymbol(u",");
    BuildChildSQL(SearchText(), builder, false, format);
    // The comma belongs to the limit, so without one the list ends after the search text.
    if (TopN() != nullptr) {
        builder.AddSymbol(u",");
        TopN()->BuildSQL(builder, format);
    }
    builder.AddSymbol(u")");
}

TSQLComputeItem::TSQLComputeItem(TtlBaseSQLContext* context)
    : TastNode(context),
      FNameSlot(RegisterField(TSQLComputeItem::Class)),
      FExpressionSlot(RegisterField(TSQLComputeItem::Class))
{
}

// Writes one aggregate of the COMPUTE list, such as Sum(Price).
void TSQLComputeItem::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (TSQLQualifiedName* name = AggregateName()) {
        // The name is handed over by reference and normalised before it is written, so building
        // the text can change the tree. A node without a context writes its name as it stands.
        if (Context() != nullptr)
            Context()->NormalizeAggregateName(*name);
        name->BuildSQL(builder, format);
    }
    builder.AddSymbol(u"(");
    BuildChildSQL(Expression(), builder, false, format);
    builder.AddSymbol(u")");
}

TSQLComputeClause::TSQLComputeClause(TtlBaseSQLContext* context)
    : TastNodeWithList(context), FBySlot(RegisterField(TSQLComputeClause::Class))
{
}

// Gives, for example, Compute Sum(a), Avg(b) By c. Both lists share one indent, so the pop has to
// stay after the BY part.
void TSQLComputeClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Compute");
    builder.AddSpace(3);
    builder.PushIndent(format.IndentInPart());
    for (int i = 0; i < Count(); ++i) {
        if (i > 0) {
            builder.AddSymbol(u",");
            builder.AddSpace(2);
        }
        Items(i)->BuildSQL(builder, format);
    }
    // A null list means there is no BY at all; the keyword is written only from inside this
    // branch.
    if (TSQLExpressionsList* by = ByList()) {
        builder.AddSpace(3);
        builder.AddKeyword(u"By");
        builder.AddSpace(3);
        for (int i = 0; i < by->Count(); ++i) {
            if (i > 0) {
                builder.AddSymbol(u",");
                builder.AddSpace(2);
            }
            by->Items(i)->BuildSQL(builder, format);
        }
    }
    builder.PopIndent();
}

TSQLExpressionFulltextSearchItem::TSQLExpressionFulltextSearchItem(TtlBaseSQLContext* context)
    : TSQLExpressionItem(context),
      FKeywordSlot(RegisterField(TSQLExpressionFulltextSearchItem::Class)),
      FColumnSlot(RegisterField(TSQLExpressionFulltextSearchItem::Class)),
      FSearchSlot(RegisterField(TSQLExpressionFulltextSearchItem::Class))
{
}

// The predicate form of the full-text search, such as Contains(*,'sql'). Unlike
// TSQLFromFullTextQuery it names no table and has no row limit.
void TSQLExpressionFulltextSearchItem::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    BuildChildSQL(PredicateKeyword(), builder, false, format);
    builder.AddSymbol(u"(");
    BuildColumnOrStar(Column(), builder, format);
    builder.AddSymbol(u",");
    BuildChildSQL(SearchText(), builder, false, format);
    builder.AddSymbol(u")");
}

TMSSQLExpressionItemExtender::TMSSQLExpressionItemExtender(TtlBaseSQLContext* context)
    : TastExtender(context), FCollateSlot(RegisterField(TMSSQLExpressionItemExtender::Class))
{
}

// The collation follows the complete expression, as in Name Collate Latin1_General_CI_AS.
void TMSSQLExpressionItemExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    node.BuildOwnSQL(builder, format);
    BuildAfterNodeSQL(node, builder, format);
}

// Adds only what comes after the node and ignores the node itself, so a caller has to have written
// the expression already. Without a collation it writes nothing, not even a space.
void TMSSQLExpressionItemExtender::BuildAfterNodeSQL(TastNode&, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (Collate() != nullptr) {
        builder.AddSpace(3);
        Collate()->BuildSQL(builder, format);
    }
}

TMSSQLSubQuerySelectExpressionExtender::TMSSQLSubQuerySelectExpressionExtender(TtlBaseSQLContext* context)
    : TastExtender(context),
      FTopSlot(RegisterField(TMSSQLSubQuerySelectExpressionExtender::Class)),
      FIntoSlot(RegisterField(TMSSQLSubQuerySelectExpressionExtender::Class))
{
}

// Writes the SELECT block piece by piece instead of calling its BuildOwnSQL, because TOP and INTO
// belong in the middle: Select Distinct Top 10 a Into t From s. A clause added to the core block
// therefore has to be added here as well, or it will be missing from the output.
void TMSSQLSubQuerySelectExpressionExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder,
                                                          TSQLBuilderSelectFormat& format)
{
    auto* block = dynamic_cast<TSQLSubQuerySelectExpression*>(&node);
    // A node of another type has no such pieces to call, so it is written whole, without TOP and
    // INTO.
    if (block == nullptr) {
        node.BuildOwnSQL(builder, format);
        return;
    }
    builder.AddKeyword(u"Select");
    builder.PushIndent(format.IndentInPart());
    // The select mode has to come before TOP, since T-SQL accepts DISTINCT TOP but not TOP
    // DISTINCT.
    block->BuildSelectModeSQL(builder, format);
    if (Top() != nullptr) {
        builder.AddSpace(3);
        Top()->BuildSQL(builder, format);
    }
    if (format.NewLineAfterPartKeywords())
        builder.NewLine();
    block->BuildSelectListSQL(builder, format);
    // Closed before INTO, so that its keyword lines up with Select and not with the select list.
    builder.PopIndent();
    if (Into() != nullptr) {
        builder.NewLineOrSpace(format.MainPartsFromNewLine(), 0);
        builder.AddKeyword(u"Into");
        builder.PushIndent(format.IndentInPart());
        builder.NewLineOrSpace(format.NewLineAfterPartKeywords(), 1);
        Into()->BuildSQL(builder, format);
        builder.PopIndent();
    }
    block->BuildFromClauseSQL(builder, format);
    block->BuildWhereClauseSQL(builder, format);
    block->BuildGroupByClauseSQL(builder, format);
    block->BuildHavingClauseSQL(builder, format);
    block->BuildOrderByClauseSQL(builder, format);
}

// All and WithMode are plain members, not child slots, so they are copied by hand; a new member of
// this kind needs its own line here. A source of another class leaves both as they were. The class
// test also has to come before the static_cast, which checks nothing itself.
void TMSSQLGroupByListExtender::Assign(const TastNodeBase& source)
{
    TastExtender::Assign(source);
    if (source.InheritsFrom(TMSSQLGroupByListExtender::Class)) {
        const auto& other = static_cast<const TMSSQLGroupByListExtender&>(source);
        All = other.All;
        WithMode = other.WithMode;
    }
}

// Wraps the group list on both sides, giving for example All a, b With Cube. The Group By keywords
// are not written here.
void TMSSQLGroupByListExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    if (All) {
        builder.AddKeyword(u"All");
        builder.AddSpace(3);
    }
    node.BuildOwnSQL(builder, format);
    // 1 is Cube and 2 is Rollup; any other value writes no WITH part.
    if (WithMode == 1 || WithMode == 2) {
        builder.AddSpace(3);
        builder.AddKeyword(u"With");
        builder.AddSpace(3);
        builder.AddKeyword(WithMode == 1 ? u"Cube" : u"Rollup");
    }
}

TMSSQLSelectStatementExtender::TMSSQLSelectStatementExtender(TtlBaseSQLContext* context)
    : TastExtender(context),
      FComputeSlot(RegisterField(TMSSQLSelectStatementExtender::Class)),
      FForSlot(RegisterField(TMSSQLSelectStatementExtender::Class)),
      FOptionSlot(RegisterField(TMSSQLSelectStatementExtender::Class))
{
}

// The clauses follow the whole statement in the order T-SQL requires: COMPUTE, then FOR, then
// OPTION.
void TMSSQLSelectStatementExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    node.BuildOwnSQL(builder, format);
    // The casts give the braced list a single element type, which the loop needs to go over
    // different node classes.
    for (TastNode* part : {static_cast<TastNode*>(ComputeClause()), static_cast<TastNode*>(ForClause()),
                           static_cast<TastNode*>(OptionClause())}) {
        if (part == nullptr)
            continue;
        // The separator is written only for a clause that is present, so a statement without any
        // of them ends with its own text.
        builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
        part->BuildSQL(builder, format);
    }
}

TMSSQLFromSourceExtender::TMSSQLFromSourceExtender(TtlBaseSQLContext* context)
    : TastExtender(context), FHintsSlot(RegisterField(TMSSQLFromSourceExtender::Class))
{
}

void TMSSQLFromSourceExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // A system function read after "@@" is written with it, or it would read back as a plain
    // function (OPENQUERY's name is its keyword).
    if (auto* builtIn = dynamic_cast<TSQLFromBuiltInFunction*>(&node)) {
        // A missing or empty name gets no prefix. The count has to be tested before Part(0) is
        // read.
        TSQLDatabaseObject* name = builtIn->Name();
        if (name != nullptr && name->PartCount() > 0 && !name->Part(0)->InheritsFrom(TastTokenKeyword::Class))
            builder.AddSymbol(u"@@");
    }
    node.BuildOwnSQL(builder, format);
    // Table hints come after everything the source writes for itself, separated by a space.
    if (Hints() != nullptr) {
        builder.AddSpace(3);
        Hints()->BuildSQL(builder, format);
    }
}

} // namespace orvex
