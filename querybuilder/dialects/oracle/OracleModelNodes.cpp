/*
 * Writes Oracle's MODEL clause and the partition clause back to SQL from a syntax tree. The clause
 * node writes its options, the return-rows part, the listed items and then the main model; the
 * main model leads on to columns and rules, and a rule to its cell and expression. Constructors
 * register a slot for each child, and Assign copies the plain values kept beside the slots. A node
 * leaves no blank after its last word, because its parent decides whether one follows.
 */
#include "querybuilder/dialects/oracle/OracleModelNodes.h"

#include "querybuilder/core/SQLBuilder.h"

namespace orvex {

// Defines the Class objects that InheritsFrom and RegisterField use below. The second name is the
// parent class and has to agree with the C++ base.
AST_CLASS_DEF(ToraSQLQueryPartitionClause, TastNodeWithList);
AST_CLASS_DEF(ToraSQLModelColumn, TastNode);
AST_CLASS_DEF(ToraSQLModelColumnsList, TastNodeWithList);
AST_CLASS_DEF(ToraSQLModelColumnClauses, TastNode);
AST_CLASS_DEF(ToraSQLModelCellReferenceOptions, TastNode);
AST_CLASS_DEF(ToraSQLModelReturnRowsClause, TastNode);
AST_CLASS_DEF(ToraSQLModelCellAssignment, TastNodeWithList);
AST_CLASS_DEF(ToraSQLModelRuleItem, TastNode);
AST_CLASS_DEF(ToraSQLModelRulesClause, TastNodeWithList);
AST_CLASS_DEF(ToraSQLModelMain, TastNode);
AST_CLASS_DEF(ToraSQLModelReference, TastNode);
AST_CLASS_DEF(ToraSQLModelClause, TastNodeWithList);

namespace {

// For keywords that have something after them. The last keyword of a clause goes through
// AddKeyword directly, so that no blank trails.
void Word(TSQLBuilder& builder, std::u16string_view word)
{
    builder.AddKeyword(word);
    builder.AddSpace(3);
}

// A null child writes nothing, not even its blank, so optional parts drop out without leaving a
// double space. Pass false for spaceAfter on the last part of a clause or just before a closing
// bracket.
void Child(TastNode* node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format, bool spaceAfter = true)
{
    if (node == nullptr)
        return;
    node->BuildSQL(builder, format);
    if (spaceAfter)
        builder.AddSpace(3);
}

// The items separated by "," and a blank.
void ListItems(TastNodeWithList& list, TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0) {
            builder.AddSymbol(u",");
            builder.AddSpace(3);
        }
        // Unlike Child, this does not test for null, so a list must not hold empty items.
        list.Items(i)->BuildSQL(builder, format);
    }
}

// Shared by the RULES clause and the single rule. Mode 0 writes nothing, 1 gives "Update", 2 gives
// "Upsert", and 3 passes the last two tests to give "Upsert All".
void WriteUpdateMode(std::uint8_t mode, TSQLBuilder& builder)
{
    if (mode == 1)
        Word(builder, u"Update");
    if (mode >= 2)
        Word(builder, u"Upsert");
    if (mode == 3)
        Word(builder, u"All");
}

// Expression items are written as conditions, so the caller's condition format applies to them;
// other nodes write themselves in the usual way. The node must not be null.
void Condition(TastNode* node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format,
               const TSQLBuilderConditionFormat& conditionFormat)
{
    if (node->InheritsFrom(TSQLExpressionItem::Class))
        static_cast<TSQLExpressionItem&>(*node).BuildConditionSQL(builder, format, 0, conditionFormat);
    else
        node->BuildSQL(builder, format);
}

} // namespace

// Writes the items without brackets around them.
void ToraSQLQueryPartitionClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    Word(builder, u"Partition");
    Word(builder, u"By");
    ListItems(*this, builder, format);
}

// Both slots are registered under this class, and Expression() and Alias() reach the children
// through them.
ToraSQLModelColumn::ToraSQLModelColumn(TtlBaseSQLContext* context)
    : TastNode(context),
      FExpressionSlot(RegisterField(ToraSQLModelColumn::Class)),
      FAliasSlot(RegisterField(ToraSQLModelColumn::Class))
{
}

void ToraSQLModelColumn::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    Child(Expression(), builder, format, false);
    if (Alias() != nullptr) {
        // The blank goes before the alias, so a column without one ends right after its
        // expression. No "As" is written.
        builder.AddSpace(3);
        Alias()->BuildSQL(builder, format);
    }
}

void ToraSQLModelColumnsList::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    ListItems(*this, builder, format);
}

ToraSQLModelColumnClauses::ToraSQLModelColumnClauses(TtlBaseSQLContext* context) : TastNode(context)
{
    for (int& slot : FSlots)
        slot = RegisterField(ToraSQLModelColumnClauses::Class);
}

// Only the partition and its alias are optional as a whole. "Dimension By" and "Measures" are
// written with their brackets even when the lists are null, giving for example "Dimension By (a,
// b) Measures (c)".
void ToraSQLModelColumnClauses::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    Child(Partition(), builder, format);
    Child(PartitionAlias(), builder, format);
    Word(builder, u"Dimension");
    Word(builder, u"By");
    builder.AddSymbol(u"(");
    Child(Dimensions(), builder, format, false);
    builder.AddSymbol(u")");
    builder.AddSpace(3);
    Word(builder, u"Measures");
    builder.AddSymbol(u"(");
    Child(Measures(), builder, format, false);
    builder.AddSymbol(u")");
}

// Navigation and Uniqueness are plain values and no registered children, so a new field of this
// kind must be added here or copies lose it. From a source of another class only the base part is
// copied.
void ToraSQLModelCellReferenceOptions::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    if (source.InheritsFrom(ToraSQLModelCellReferenceOptions::Class)) {
        const auto& s = static_cast<const ToraSQLModelCellReferenceOptions&>(source);
        Navigation = s.Navigation;
        Uniqueness = s.Uniqueness;
    }
}

// Navigation 1 with Uniqueness 1 gives "Ignore Nav Unique Dimension"; 2 with 2 gives "Keep Nav
// Unique Single Reference". With both at 0 nothing is written, which is why the parents test the
// values before they add a blank.
void ToraSQLModelCellReferenceOptions::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    if (Navigation != 0) {
        Word(builder, Navigation == 1 ? u"Ignore" : u"Keep");
        builder.AddKeyword(u"Nav");
    }
    if (Uniqueness != 0) {
        // The blank between the two options is added only when the first one was written.
        if (Navigation != 0)
            builder.AddSpace(3);
        Word(builder, u"Unique");
        if (Uniqueness == 1) {
            builder.AddKeyword(u"Dimension");
        } else {
            Word(builder, u"Single");
            builder.AddKeyword(u"Reference");
        }
    }
}

void ToraSQLModelReturnRowsClause::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    if (source.InheritsFrom(ToraSQLModelReturnRowsClause::Class))
        Kind = static_cast<const ToraSQLModelReturnRowsClause&>(source).Kind;
}

// Kind 0 gives "Return All Rows" and any other value "Return Updated Rows".
void ToraSQLModelReturnRowsClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat&)
{
    Word(builder, u"Return");
    Word(builder, Kind == 0 ? u"All" : u"Updated");
    builder.AddKeyword(u"Rows");
}

ToraSQLModelCellAssignment::ToraSQLModelCellAssignment(TtlBaseSQLContext* context)
    : TastNodeWithList(context), FMeasureSlot(RegisterField(ToraSQLModelCellAssignment::Class))
{
}

// Writes a cell such as s[p = 1, y = 2]. An index may be a comparison as well as a value, so the
// items go through Condition with the WHERE format instead of ListItems.
void ToraSQLModelCellAssignment::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    Child(Measure(), builder, format, false);
    builder.AddSymbol(u"[");
    for (int i = 0; i < Count(); ++i) {
        if (i > 0) {
            builder.AddSymbol(u",");
            builder.AddSpace(3);
        }
        Condition(Items(i), builder, format, format.WhereFormat());
    }
    builder.AddSymbol(u"]");
}

ToraSQLModelRuleItem::ToraSQLModelRuleItem(TtlBaseSQLContext* context) : TastNode(context)
{
    for (int& slot : FSlots)
        slot = RegisterField(ToraSQLModelRuleItem::Class);
}

void ToraSQLModelRuleItem::Assign(const TastNodeBase& source)
{
    TastNode::Assign(source);
    if (source.InheritsFrom(ToraSQLModelRuleItem::Class))
        UpdateMode = static_cast<const ToraSQLModelRuleItem&>(source).UpdateMode;
}

// Writes the update mode, the cell, an optional ordering, "=" and the expression, in that order. A
// rule with UpdateMode 0 has no word of its own before the cell.
void ToraSQLModelRuleItem::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    WriteUpdateMode(UpdateMode, builder);
    Child(Cell(), builder, format, false);
    if (OrderBy() != nullptr) {
        builder.AddSpace(3);
        OrderBy()->BuildKeywordSQL(builder, format); // the clause node writes its items only
        builder.AddSpace(3);
        OrderBy()->BuildSQL(builder, format);
    }
    // Neither the cell nor the ordering leaves a blank behind, so this one serves both cases.
    builder.AddSpace(3);
    builder.AddSymbol(u"=");
    builder.AddSpace(2);
    Child(Expression(), builder, format, false);
}

ToraSQLModelRulesClause::ToraSQLModelRulesClause(TtlBaseSQLContext* context)
    : TastNodeWithList(context),
      FIterateSlot(RegisterField(ToraSQLModelRulesClause::Class)),
      FUntilSlot(RegisterField(ToraSQLModelRulesClause::Class))
{
}

// The base call is the list version, as this node keeps its rules as list items. UpdateMode and
// Order are plain values and are copied by hand.
void ToraSQLModelRulesClause::Assign(const TastNodeBase& source)
{
    TastNodeWithList::Assign(source);
    if (source.InheritsFrom(ToraSQLModelRulesClause::Class)) {
        const auto& s = static_cast<const ToraSQLModelRulesClause&>(source);
        UpdateMode = s.UpdateMode;
        Order = s.Order;
    }
}

// With UpdateMode 3, Order 2 and an iteration count of 10 the text starts "Rules Upsert All
// Sequential Order Iterate(10)", and the bracketed rules follow.
void ToraSQLModelRulesClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    Word(builder, u"Rules");
    WriteUpdateMode(UpdateMode, builder);
    if (Order != 0) {
        Word(builder, Order == 1 ? u"Automatic" : u"Sequential");
        Word(builder, u"Order");
    }
    // An Until condition in a node without an iteration count is left out of the text.
    if (IterationCount() != nullptr) {
        builder.AddKeyword(u"Iterate");
        builder.AddSymbol(u"(");
        IterationCount()->BuildSQL(builder, format);
        builder.AddSymbol(u")");
        builder.AddSpace(3);
        // UNTIL only with ITERATE: the grammar reads it there alone.
        if (Until() != nullptr) {
            builder.AddKeyword(u"Until");
            builder.AddSymbol(u"(");
            Condition(Until(), builder, format, format.HavingFormat());
            builder.AddSymbol(u")");
            builder.AddSpace(3);
        }
    }
    // The brackets are written even when there are no rules.
    builder.AddSymbol(u"(");
    ListItems(*this, builder, format);
    builder.AddSymbol(u")");
}

ToraSQLModelMain::ToraSQLModelMain(TtlBaseSQLContext* context) : TastNode(context)
{
    for (int& slot : FSlots)
        slot = RegisterField(ToraSQLModelMain::Class);
}

void ToraSQLModelMain::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    // Without a name the word "Main" is dropped too, and the text starts with the columns.
    if (Name() != nullptr) {
        Word(builder, u"Main");
        Child(Name(), builder, format);
    }
    Child(Columns(), builder, format);
    // An options node with both values at 0 writes nothing, yet Child would still add its blank
    // after it; the test prevents a double space.
    if (Options() != nullptr && (Options()->Navigation != 0 || Options()->Uniqueness != 0))
        Child(Options(), builder, format);
    Child(Rules(), builder, format, false);
}

ToraSQLModelReference::ToraSQLModelReference(TtlBaseSQLContext* context) : TastNode(context)
{
    for (int& slot : FSlots)
        slot = RegisterField(ToraSQLModelReference::Class);
}

// Gives "Reference", the name, "On" with the subquery in brackets, then the columns. Here the
// options come last, so their blank is written before them and not after.
void ToraSQLModelReference::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    Word(builder, u"Reference");
    Child(Name(), builder, format);
    Word(builder, u"On");
    builder.AddSymbol(u"(");
    Child(SubQuery(), builder, format, false);
    builder.AddSymbol(u")");
    builder.AddSpace(3);
    Child(Columns(), builder, format, false);
    if (Options() != nullptr && (Options()->Navigation != 0 || Options()->Uniqueness != 0)) {
        builder.AddSpace(3);
        Options()->BuildSQL(builder, format);
    }
}

ToraSQLModelClause::ToraSQLModelClause(TtlBaseSQLContext* context) : TastNodeWithList(context)
{
    // Registration follows the array order, so the index of a slot in FSlots is fixed by its
    // position.
    for (int& slot : FSlots)
        slot = RegisterField(ToraSQLModelClause::Class);
}

// The order is fixed by Oracle's grammar: cell options, returned rows, reference models, main
// model. Everything before the main model adds its own blank, and the main model ends the clause
// without one.
void ToraSQLModelClause::BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format)
{
    Word(builder, u"Model");
    if (Options() != nullptr && (Options()->Navigation != 0 || Options()->Uniqueness != 0))
        Child(Options(), builder, format);
    Child(ReturnRows(), builder, format);
    for (int i = 0; i < Count(); ++i)
        Child(Items(i), builder, format);
    Child(Main(), builder, format, false);
}

} // namespace orvex
