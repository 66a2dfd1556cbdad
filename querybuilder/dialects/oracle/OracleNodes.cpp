/*
 * Writes the Oracle-only clauses as SQL and works them into the text of the core nodes. Clause
 * nodes emit keywords, symbols and children in BuildOwnSQL, and source nodes do so in
 * BuildSourceSQL. The extenders decide placement: the statement extender appends after the base
 * output, while the others write the core node piece by piece so that a clause can land in the
 * middle. Everything goes straight into one builder, so the order of the calls is the order of the
 * SQL text.
 */
#include "querybuilder/dialects/oracle/OracleNodes.h"

#include "platform/base/Exception.h"
#include "querybuilder/core/SQLBuilder.h"

#include <fmt/format.h>

#include <string>

namespace orvex {

// The second argument repeats the C++ base class of each node. Keep the two in step, since the
// code below relies on InheritsFrom before its static_casts.
AST_CLASS_DEF(ToraSQLForUpdateClause, TastNodeWithList);
AST_CLASS_DEF(ToraSQLSubQueryRestrictionClause, TastNode);
AST_CLASS_DEF(ToraSQLHierarchicalQueryClause, TastNode);
AST_CLASS_DEF(ToraSQLFromObjectOnly, TSQLFromObject);
AST_CLASS_DEF(ToraSQLFromCollection, TSQLFromSource);
AST_CLASS_DEF(ToraSQLPartitionClause, TastNode);
AST_CLASS_DEF(ToraSQLSampleClause, TastNode);
AST_CLASS_DEF(ToraSQLSelectStatementExtender, TastExtender);
AST_CLASS_DEF(ToraSQLSubQueryExtender, TastExtender);
AST_CLASS_DEF(ToraSQLFromObjectExtender, TastExtender);
AST_CLASS_DEF(ToraSQLFromQueryExtender, TastExtender);

namespace {

// Puts a gap before each word except the first, so there is none at either end and callers space
// the phrase themselves. {For, Update} gives For, a gap, then Update.
void Words(TSQLBuilder& builder, std::initializer_list<std::u16string_view> words)
{
    bool first = true;
    for (std::u16string_view w : words) {
        if (!first)
            builder.AddSpace(3);
        first = false;
        builder.AddKeyword(w);
    }
}

// Writes an expression item with the condition layout chosen by the caller, and any other node
// through plain BuildSQL. A null node writes nothing, so the caller must hold back the keywords
// and gaps around it.
void Condition(TastNode* node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format,
               const TSQLBuilderConditionFormat& conditionFormat)
{
    if (node == nullptr)
        return;
    if (node->InheritsFrom(TSQLExpressionItem::Class))
        static_cast<TSQLExpressionItem&>(*node).BuildConditionSQL(builder, format, 0, conditionFormat);
    else
        node->BuildSQL(builder, format);
}

// Checked downcast for the extenders that can handle just one kind of node. Descendants of T pass;
// anything else throws with both class names in the message.
template <class T>
T& Cast(TastNode& node)
{
    if (!node.InheritsFrom(T::Class))
        throw Exception(fmt::format("{} is not a {}", node.ClassType().Name, T::Class.Name));
    return static_cast<T&>(node);
}

std::u16string Decimal(std::int32_t n)
{
    const std::string s = std::to_string(n);
    // Widening char by char is enough because std::to_string yields only ASCII digits and perhaps
    // a minus sign.
    return std::u16string(s.begin(), s.end());
}

} // namespace

void ToraSQLForUpdateClause::Assign(const TastNodeBase& source)
{
    TastNodeWithList::Assign(source);
    // The source may be of another class. The base copy has then still run, but WaitMode and
    // WaitSeconds keep their present values. The check also makes the static_cast valid.
    if (source.InheritsFrom(ToraSQLForUpdateClause::Class)) {
        const auto& s = static_cast<const ToraSQLForUpdateClause&>(source);
        WaitMode = s.WaitMode;
        WaitSeconds = s.WaitSeconds;
    }
}

// With columns a and b, WaitMode 2 and WaitSeconds 5, the pieces come out as For Update Of a, b
// Wait 5.
void ToraSQLForUpdateClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    Words(builder, {u"For", u"Update"});
    // Of is tied to the list having items, because Oracle does not accept OF without a column.
    if (Count() > 0) {
        builder.AddSpace(3);
        builder.AddKeyword(u"Of");
        for (int i = 0; i < Count(); ++i) {
            builder.AddSpace(3);
            Items(i)->BuildSQL(builder, format);
            // A comma follows each column but the last: with two columns, i = 0 passes and i = 1
            // does not, since 1 + 1 < 2 is false.
            if (i + 1 < Count())
                builder.AddSymbol(u",");
        }
    }
    // Modes other than 1 and 2 add nothing. WaitSeconds is read in mode 2 alone, where 0 is still
    // written, as Wait 0.
    if (WaitMode == 1) {
        builder.AddSpace(3);
        builder.AddKeyword(u"NoWait");
    } else if (WaitMode == 2) {
        builder.AddSpace(3);
        builder.AddKeyword(u"Wait");
        builder.AddSpace(3);
        builder.AddNumber(Decimal(WaitSeconds));
    }
}

ToraSQLSubQueryRestrictionClause::ToraSQLSubQueryRestrictionClause(TtlBaseSQLContext* context)
    : TastNode(context), FConstraintSlot(RegisterField(ToraSQLSubQueryRestrictionClause::Class))
{
}

void ToraSQLSubQueryRestrictionClause::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    if (source.InheritsFrom(ToraSQLSubQueryRestrictionClause::Class))
        Kind = static_cast<const ToraSQLSubQueryRestrictionClause&>(source).Kind;
}

void ToraSQLSubQueryRestrictionClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"With");
    builder.AddSpace(3);
    // Read Only returns early, so a constraint name set together with Kind 0 is not written. Any
    // nonzero Kind takes the Check Option path.
    if (Kind == 0) {
        Words(builder, {u"Read", u"Only"});
        return;
    }
    Words(builder, {u"Check", u"Option"});
    if (Constraint() != nullptr) {
        builder.AddSpace(3);
        builder.AddKeyword(u"Constraint");
        builder.AddSpace(3);
        Constraint()->BuildSQL(builder, format);
    }
}

ToraSQLHierarchicalQueryClause::ToraSQLHierarchicalQueryClause(TtlBaseSQLContext* context)
    : TastNode(context),
      FStartSlot(RegisterField(ToraSQLHierarchicalQueryClause::Class)),
      FConnectSlot(RegisterField(ToraSQLHierarchicalQueryClause::Class))
{
}

void ToraSQLHierarchicalQueryClause::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    if (source.InheritsFrom(ToraSQLHierarchicalQueryClause::Class))
        NoCycle = static_cast<const ToraSQLHierarchicalQueryClause&>(source).NoCycle;
}

void ToraSQLHierarchicalQueryClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // The closing gap belongs to this branch, so that without a start condition the clause begins
    // directly at Connect.
    if (StartWith() != nullptr) {
        Words(builder, {u"Start", u"With"});
        builder.AddSpace(3);
        // Both conditions borrow the WHERE layout, so a change to that format also changes how
        // hierarchical queries look.
        Condition(StartWith(), builder, format, format.WhereFormat());
        builder.AddSpace(3);
    }
    Words(builder, {u"Connect", u"By"});
    if (NoCycle) {
        builder.AddSpace(3);
        builder.AddKeyword(u"NoCycle");
    }
    if (ConnectBy() != nullptr) {
        builder.AddSpace(3);
        Condition(ConnectBy(), builder, format, format.WhereFormat());
    }
}

void ToraSQLFromObjectOnly::BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Only");
    builder.AddSymbol(u"(");
    // The qualified call picks the base version; an unqualified one would come back to this
    // override and recurse without end.
    TSQLFromObject::BuildSourceSQL(builder, format);
    builder.AddSymbol(u")");
}

ToraSQLFromCollection::ToraSQLFromCollection(TtlBaseSQLContext* context)
    : TSQLFromSource(context), FCollectionSlot(RegisterField(ToraSQLFromCollection::Class))
{
}

void ToraSQLFromCollection::BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    builder.AddKeyword(u"Table");
    builder.AddSymbol(u"(");
    // Only the expression depends on the slot; the keyword and both parentheses are written in
    // either case.
    if (Collection() != nullptr)
        Collection()->BuildSQL(builder, format);
    builder.AddSymbol(u")");
}

ToraSQLPartitionClause::ToraSQLPartitionClause(TtlBaseSQLContext* context)
    : TastNode(context), FNameSlot(RegisterField(ToraSQLPartitionClause::Class))
{
}

void ToraSQLPartitionClause::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    if (source.InheritsFrom(ToraSQLPartitionClause::Class))
        Kind = static_cast<const ToraSQLPartitionClause&>(source).Kind;
}

void ToraSQLPartitionClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // Any Kind other than 0 counts as a subpartition: Kind 1 with the name p1 gives
    // SubPartition(p1).
    builder.AddKeyword(Kind == 0 ? u"Partition" : u"SubPartition");
    builder.AddSymbol(u"(");
    if (Name() != nullptr)
        Name()->BuildSQL(builder, format);
    builder.AddSymbol(u")");
}

void ToraSQLSampleClause::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    // The state of this clause is made up of plain members, so a new one must be added here to
    // survive a copy.
    if (source.InheritsFrom(ToraSQLSampleClause::Class)) {
        const auto& s = static_cast<const ToraSQLSampleClause&>(source);
        Block = s.Block;
        Percent = s.Percent;
        Seed = s.Seed;
    }
}

// Block true, Percent 10 and Seed 4 give Sample Block (10) Seed (4). Both numbers are handed over
// as stored text, with no numeric conversion here.
void ToraSQLSampleClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    builder.AddKeyword(u"Sample");
    if (Block) {
        builder.AddSpace(3);
        builder.AddKeyword(u"Block");
    }
    builder.AddSpace(3);
    builder.AddSymbol(u"(");
    builder.AddNumber(Percent);
    builder.AddSymbol(u")");
    // An empty string is the mark for no seed, so a seed of 0 has to be stored as the text 0.
    if (!Seed.empty()) {
        builder.AddSpace(3);
        builder.AddKeyword(u"Seed");
        builder.AddSpace(3);
        builder.AddSymbol(u"(");
        builder.AddNumber(Seed);
        builder.AddSymbol(u")");
    }
}

ToraSQLSelectStatementExtender::ToraSQLSelectStatementExtender(TtlBaseSQLContext* context)
    : TastExtender(context),
      FForUpdateSlot(RegisterField(ToraSQLSelectStatementExtender::Class)),
      FRestrictionSlot(RegisterField(ToraSQLSelectStatementExtender::Class))
{
}

void ToraSQLSelectStatementExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // The base call comes first, so both clauses are added after what it writes. Each brings its
    // own line break or space, and an absent clause therefore leaves no stray gap.
    TastExtender::BuildNodeSQL(node, builder, format);
    if (ForUpdate() != nullptr) {
        builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
        ForUpdate()->BuildSQL(builder, format);
    }
    if (Restriction() != nullptr) {
        builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
        Restriction()->BuildSQL(builder, format);
    }
}

ToraSQLSubQueryExtender::ToraSQLSubQueryExtender(TtlBaseSQLContext* context)
    : TastExtender(context),
      FHierarchicalSlot(RegisterField(ToraSQLSubQueryExtender::Class)),
      FModelSlot(RegisterField(ToraSQLSubQueryExtender::Class))
{
}

void ToraSQLSubQueryExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // Only a SELECT block has the separate clause builders used below. Other nodes write
    // themselves, and the hierarchical and model slots play no part.
    if (!node.InheritsFrom(TSQLSubQuerySelectExpression::Class)) {
        node.BuildOwnSQL(builder, format);
        return;
    }
    auto& block = static_cast<TSQLSubQuerySelectExpression&>(node);
    block.BuildSelectClauseSQL(builder, format);
    block.BuildFromClauseSQL(builder, format);
    block.BuildWhereClauseSQL(builder, format);
    // Oracle places the hierarchical clause after WHERE and before GROUP BY, which is why the
    // block is written clause by clause here. A clause builder added to the core block must be
    // called here as well.
    if (Hierarchical() != nullptr) {
        if (format.MainPartsFromNewLine())
            builder.NewLine();
        else
            builder.AddSpace(1);
        Hierarchical()->BuildSQL(builder, format);
    }
    block.BuildGroupByClauseSQL(builder, format);
    block.BuildHavingClauseSQL(builder, format);
    // MODEL has to stand after HAVING and before ORDER BY, so the ordering of the block is written
    // last.
    if (Model() != nullptr) {
        builder.NewLineOrSpace(format.MainPartsFromNewLine(), 1);
        Model()->BuildSQL(builder, format);
    }
    block.BuildOrderByClauseSQL(builder, format);
}

ToraSQLFromObjectExtender::ToraSQLFromObjectExtender(TtlBaseSQLContext* context)
    : TastExtender(context),
      FPartitionSlot(RegisterField(ToraSQLFromObjectExtender::Class)),
      FSampleSlot(RegisterField(ToraSQLFromObjectExtender::Class))
{
}

void ToraSQLFromObjectExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    auto& object = Cast<TSQLFromObject>(node);
    // BuildSourceSQL is virtual, so a ToraSQLFromObjectOnly passes the cast and writes its Only(
    // ... ) here, with partition and sample following the closing parenthesis.
    object.BuildSourceSQL(builder, format);
    if (Partition() != nullptr) {
        builder.AddSpace(3);
        Partition()->BuildSQL(builder, format);
    }
    if (Sample() != nullptr) {
        builder.AddSpace(3);
        Sample()->BuildSQL(builder, format);
    }
    // Oracle expects the alias after PARTITION and SAMPLE. Writing source and alias in separate
    // steps leaves room for them in between.
    object.BuildAliasSQL(builder, format);
}

ToraSQLFromQueryExtender::ToraSQLFromQueryExtender(TtlBaseSQLContext* context)
    : TastExtender(context), FRestrictionSlot(RegisterField(ToraSQLFromQueryExtender::Class))
{
}

void ToraSQLFromQueryExtender::BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    auto& query = Cast<TSQLFromQuery>(node);
    builder.AddSymbol(u"(");
    // The inner statement takes its layout from the builder's FROM sub-query format, while the
    // restriction and the alias use the format passed in.
    TastNode::BuildChildSQL(query.Statement(), builder, false, builder.FromSubQueryFormat());
    // The restriction belongs to the derived table's query, so it goes before the closing
    // parenthesis and the alias after it.
    if (Restriction() != nullptr) {
        builder.AddSpace(3);
        Restriction()->BuildSQL(builder, format);
    }
    builder.AddSymbol(u")");
    query.BuildAliasSQL(builder, format);
}

} // namespace orvex
