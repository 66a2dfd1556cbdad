/*
 * Models the MODEL clause as a tree of nodes, each writing its own part of the SQL through
 * BuildOwnSQL. The clause node reaches one main model through a slot and keeps the reference
 * models as list items. Both kinds of model use the same column clauses and cell reference
 * options, while the rules hang on the main model alone. Child nodes live in numbered slots that
 * FieldAs reads and SetField fills. Classes that also carry plain mode bytes override Assign,
 * because those bytes sit outside the slots.
 */
#pragma once
// The MODEL clause of an Oracle SELECT block: the clause node (reference models as its items,
// cell reference options, RETURN ROWS and the main model) and its parts.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/Statements.h"

#include <cstdint>

namespace orvex {

// PARTITION BY expressions (the list).
class ToraSQLQueryPartitionClause : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    using TastNodeWithList::TastNodeWithList;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// One entry of a DIMENSION BY or MEASURES list: an expression with its alias beside it. Both are
// child nodes in slots, so there is no plain data that would need an Assign override.
class ToraSQLModelColumn : public TastNode {
    AST_CLASS_DECL()
public:
    explicit ToraSQLModelColumn(TtlBaseSQLContext* context);
    TastNode* Expression() const { return FieldAs<TastNode>(FExpressionSlot); }
    // Ownership leaves the caller here: release() empties the unique_ptr and hands the bare
    // pointer to SetField. The other setters follow the same pattern.
    void SetExpression(std::unique_ptr<TastNode> v) { SetField(FExpressionSlot, v.release()); }
    TSQLAliasExpressionAlias* Alias() const { return FieldAs<TSQLAliasExpressionAlias>(FAliasSlot); }
    void SetAlias(std::unique_ptr<TSQLAliasExpressionAlias> v) { SetField(FAliasSlot, v.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    // An index for FieldAs and SetField, not a pointer. Getter and setter must use the same slot,
    // and the type named in FieldAs must fit what the setter accepts.
    int FExpressionSlot;
    int FAliasSlot;
};

// The columns of DIMENSION BY or MEASURES (the list).
class ToraSQLModelColumnsList : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    using TastNodeWithList::TastNodeWithList;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// The column part used by both the main model and the reference models. The partition alias sits
// here beside the partition list, not inside it.
class ToraSQLModelColumnClauses : public TastNode {
    AST_CLASS_DECL()
public:
    explicit ToraSQLModelColumnClauses(TtlBaseSQLContext* context);
    ToraSQLQueryPartitionClause* Partition() const { return FieldAs<ToraSQLQueryPartitionClause>(FSlots[0]); }
    void SetPartition(std::unique_ptr<ToraSQLQueryPartitionClause> v) { SetField(FSlots[0], v.release()); }
    TastTokenIdentifier* PartitionAlias() const { return FieldAs<TastTokenIdentifier>(FSlots[1]); }
    void SetPartitionAlias(std::unique_ptr<TastTokenIdentifier> v) { SetField(FSlots[1], v.release()); }
    // Dimensions and measures share one node type, so the compiler cannot notice a mix-up of
    // indexes 2 and 3; the index alone tells the two lists apart.
    ToraSQLModelColumnsList* Dimensions() const { return FieldAs<ToraSQLModelColumnsList>(FSlots[2]); }
    void SetDimensions(std::unique_ptr<ToraSQLModelColumnsList> v) { SetField(FSlots[2], v.release()); }
    ToraSQLModelColumnsList* Measures() const { return FieldAs<ToraSQLModelColumnsList>(FSlots[3]); }
    void SetMeasures(std::unique_ptr<ToraSQLModelColumnsList> v) { SetField(FSlots[3], v.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    // 0 partition list, 1 partition alias, 2 dimensions, 3 measures. A further child needs a
    // larger array as well as its own slot.
    int FSlots[4];
};

// Two independent choices, each with its own byte, so both can be set at once: Navigation 1 with
// Uniqueness 2 stands for IGNORE NAV UNIQUE SINGLE REFERENCE. The clause, the main model and a
// reference model can each hold such a node.
class ToraSQLModelCellReferenceOptions : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    std::uint8_t Navigation = 0; // 0 none, 1 IGNORE NAV, 2 KEEP NAV
    std::uint8_t Uniqueness = 0; // 0 none, 1 UNIQUE DIMENSION, 2 UNIQUE SINGLE REFERENCE
    // Navigation and Uniqueness are plain members, so a new option byte has to be added to this
    // override too, or copies would keep its default.
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// Kind has no value for an absent clause, since the default 0 already means ALL. To leave RETURN
// ROWS out, leave the ReturnRows slot of ToraSQLModelClause unset.
class ToraSQLModelReturnRowsClause : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    std::uint8_t Kind = 0; // 0 ALL, 1 UPDATED
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// measure[dimension values]; the list holds the values.
class ToraSQLModelCellAssignment : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    explicit ToraSQLModelCellAssignment(TtlBaseSQLContext* context);
    // The measure sits in a slot and the dimension values in the inherited list, so for
    // sales[2001, 'x'] the slot holds sales and the list has two items.
    TSQLObjectColumn* Measure() const { return FieldAs<TSQLObjectColumn>(FMeasureSlot); }
    void SetMeasure(std::unique_ptr<TSQLObjectColumn> v) { SetField(FMeasureSlot, v.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FMeasureSlot;
};

// A single rule. Oracle writes it as mode, cell, ordering, equals sign and expression, and the
// slots follow that sequence.
class ToraSQLModelRuleItem : public TastNode {
    AST_CLASS_DECL()
public:
    explicit ToraSQLModelRuleItem(TtlBaseSQLContext* context);
    // Uses the same numbering as UpdateMode in ToraSQLModelRulesClause; keep the two in step. In
    // Oracle, a mode on a rule takes precedence over the one given for RULES.
    std::uint8_t UpdateMode = 0; // 0 none, 1 UPDATE, 2 UPSERT, 3 UPSERT ALL
    ToraSQLModelCellAssignment* Cell() const { return FieldAs<ToraSQLModelCellAssignment>(FSlots[0]); }
    void SetCell(std::unique_ptr<ToraSQLModelCellAssignment> v) { SetField(FSlots[0], v.release()); }
    TSQLOrderByClause* OrderBy() const { return FieldAs<TSQLOrderByClause>(FSlots[1]); }
    void SetOrderBy(std::unique_ptr<TSQLOrderByClause> v) { SetField(FSlots[1], v.release()); }
    TastNode* Expression() const { return FieldAs<TastNode>(FSlots[2]); }
    void SetExpression(std::unique_ptr<TastNode> v) { SetField(FSlots[2], v.release()); }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    // 0 cell, 1 ordering, 2 expression.
    int FSlots[3];
};

// RULES [mode] [order] [ITERATE (n) [UNTIL (condition)]] (rules); the list holds the rules.
class ToraSQLModelRulesClause : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    explicit ToraSQLModelRulesClause(TtlBaseSQLContext* context);
    std::uint8_t UpdateMode = 0; // 0 none, 1 UPDATE, 2 UPSERT, 3 UPSERT ALL
    // Concerns the evaluation order of the rules as a group and is separate from the OrderBy of a
    // single rule.
    std::uint8_t Order = 0;      // 0 none, 1 AUTOMATIC ORDER, 2 SEQUENTIAL ORDER
    TastTokenNumber* IterationCount() const { return FieldAs<TastTokenNumber>(FIterateSlot); }
    void SetIterationCount(std::unique_ptr<TastTokenNumber> v) { SetField(FIterateSlot, v.release()); }
    // Oracle accepts UNTIL only after ITERATE, but these two slots are independent, so code that
    // sets Until has to set IterationCount as well.
    TastNode* Until() const { return FieldAs<TastNode>(FUntilSlot); }
    void SetUntil(std::unique_ptr<TastNode> v) { SetField(FUntilSlot, v.release()); }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FIterateSlot;
    int FUntilSlot;
};

// The main model, and the one class here with a place for ToraSQLModelRulesClause.
class ToraSQLModelMain : public TastNode {
    AST_CLASS_DECL()
public:
    explicit ToraSQLModelMain(TtlBaseSQLContext* context);
    TastTokenIdentifier* Name() const { return FieldAs<TastTokenIdentifier>(FSlots[0]); }
    void SetName(std::unique_ptr<TastTokenIdentifier> v) { SetField(FSlots[0], v.release()); }
    ToraSQLModelColumnClauses* Columns() const { return FieldAs<ToraSQLModelColumnClauses>(FSlots[1]); }
    void SetColumns(std::unique_ptr<ToraSQLModelColumnClauses> v) { SetField(FSlots[1], v.release()); }
    ToraSQLModelCellReferenceOptions* Options() const { return FieldAs<ToraSQLModelCellReferenceOptions>(FSlots[2]); }
    void SetOptions(std::unique_ptr<ToraSQLModelCellReferenceOptions> v) { SetField(FSlots[2], v.release()); }
    ToraSQLModelRulesClause* Rules() const { return FieldAs<ToraSQLModelRulesClause>(FSlots[3]); }
    void SetRules(std::unique_ptr<ToraSQLModelRulesClause> v) { SetField(FSlots[3], v.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FSlots[4];
};

// REFERENCE name ON (sub-query) column clauses [options], written in that order.
class ToraSQLModelReference : public TastNode {
    AST_CLASS_DECL()
public:
    explicit ToraSQLModelReference(TtlBaseSQLContext* context);
    TastTokenIdentifier* Name() const { return FieldAs<TastTokenIdentifier>(FSlots[0]); }
    void SetName(std::unique_ptr<TastTokenIdentifier> v) { SetField(FSlots[0], v.release()); }
    // Typed as plain TastNode, so the compiler accepts a node of another kind; check with
    // InheritsFrom before casting to a concrete class.
    TastNode* SubQuery() const { return FieldAs<TastNode>(FSlots[1]); }
    void SetSubQuery(std::unique_ptr<TastNode> v) { SetField(FSlots[1], v.release()); }
    // Columns and Options are at 2 and 3 here, against 1 and 2 in ToraSQLModelMain, because the
    // sub-query takes index 1. Indexes cannot be carried over between the two classes.
    ToraSQLModelColumnClauses* Columns() const { return FieldAs<ToraSQLModelColumnClauses>(FSlots[2]); }
    void SetColumns(std::unique_ptr<ToraSQLModelColumnClauses> v) { SetField(FSlots[2], v.release()); }
    ToraSQLModelCellReferenceOptions* Options() const { return FieldAs<ToraSQLModelCellReferenceOptions>(FSlots[3]); }
    void SetOptions(std::unique_ptr<ToraSQLModelCellReferenceOptions> v) { SetField(FSlots[3], v.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FSlots[4];
};

// MODEL [options] [RETURN ... ROWS] {reference models} main model; the list holds the references.
class ToraSQLModelClause : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    explicit ToraSQLModelClause(TtlBaseSQLContext* context);
    // The options that follow MODEL directly. They are held apart from those of the main model and
    // of each reference model, which have slots of their own.
    ToraSQLModelCellReferenceOptions* Options() const { return FieldAs<ToraSQLModelCellReferenceOptions>(FSlots[0]); }
    void SetOptions(std::unique_ptr<ToraSQLModelCellReferenceOptions> v) { SetField(FSlots[0], v.release()); }
    ToraSQLModelReturnRowsClause* ReturnRows() const { return FieldAs<ToraSQLModelReturnRowsClause>(FSlots[1]); }
    void SetReturnRows(std::unique_ptr<ToraSQLModelReturnRowsClause> v) { SetField(FSlots[1], v.release()); }
    // The main model is a slot and not a list item, so a loop over the inherited items meets only
    // reference models, and Count() is 0 when there are none.
    ToraSQLModelMain* Main() const { return FieldAs<ToraSQLModelMain>(FSlots[2]); }
    void SetMain(std::unique_ptr<ToraSQLModelMain> v) { SetField(FSlots[2], v.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FSlots[3];
};

} // namespace orvex
