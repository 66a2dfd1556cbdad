/*
 * Declares two layers: clause and source nodes that write their own SQL, and extenders that hold
 * such clauses for a core node. An extender gets the core node as an argument of BuildNodeSQL and
 * writes it together with the clauses in its own slots. The getters for child nodes can return
 * null, which the writing code takes as not given. Setters take the node over from the caller's
 * unique_ptr. Plain public members lie outside the slots, so the classes that have them override
 * Assign.
 */
#pragma once
// The Oracle clauses the core tree has no place for (FOR UPDATE, restriction clauses, hierarchical
// queries, ONLY and TABLE sources, PARTITION and SAMPLE) and the four extenders that hang them on
// the core's statement, SELECT block, FROM object and derived table.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statements.h"

#include <cstdint>
#include <string>

namespace orvex {

// FOR UPDATE [OF columns] [NOWAIT | WAIT n]; the list holds the columns.
class ToraSQLForUpdateClause : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    using TastNodeWithList::TastNodeWithList;
    std::uint8_t WaitMode = 0; // 0 none, 1 NOWAIT, 2 WAIT
    // Has meaning only with WaitMode 2; in the other modes it is copied but not written.
    std::int32_t WaitSeconds = 0;
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// Serves in two places: after a whole statement through ToraSQLSelectStatementExtender, and inside
// the parentheses of a derived table through ToraSQLFromQueryExtender.
class ToraSQLSubQueryRestrictionClause : public TastNode {
    AST_CLASS_DECL()
public:
    explicit ToraSQLSubQueryRestrictionClause(TtlBaseSQLContext* context);
    std::uint8_t Kind = 0; // 0 READ ONLY, 1 CHECK OPTION
    // The constraint name for CHECK OPTION. It is ignored in the output while Kind is 0.
    TastNode* Constraint() const { return FieldAs<TastNode>(FConstraintSlot); }
    void SetConstraint(std::unique_ptr<TastNode> v) { SetField(FConstraintSlot, v.release()); }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FConstraintSlot;
};

// The two conditions are not treated alike: Start With appears only when its condition is set,
// whereas Connect By is written in either case. Code that creates this node should therefore set
// ConnectBy.
class ToraSQLHierarchicalQueryClause : public TastNode {
    AST_CLASS_DECL()
public:
    explicit ToraSQLHierarchicalQueryClause(TtlBaseSQLContext* context);
    bool NoCycle = false;
    TastNode* StartWith() const { return FieldAs<TastNode>(FStartSlot); }
    void SetStartWith(std::unique_ptr<TastNode> v) { SetField(FStartSlot, v.release()); }
    TastNode* ConnectBy() const { return FieldAs<TastNode>(FConnectSlot); }
    void SetConnectBy(std::unique_ptr<TastNode> v) { SetField(FConnectSlot, v.release()); }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FStartSlot;
    int FConnectSlot;
};

// An object named in ONLY ( ... ).
class ToraSQLFromObjectOnly : public TSQLFromObject {
    AST_CLASS_DECL()
public:
    using TSQLFromObject::TSQLFromObject;
    // Replaces only the source part, so the alias stays with the inherited code and
    // ToraSQLFromObjectExtender can still add its clauses after the parentheses.
    void BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// TABLE ( collection expression ).
class ToraSQLFromCollection : public TSQLFromSource {
    AST_CLASS_DECL()
public:
    explicit ToraSQLFromCollection(TtlBaseSQLContext* context);
    // Held as a general node, since a collection may come from a function call, a column or a
    // sub-query.
    TastNode* Collection() const { return FieldAs<TastNode>(FCollectionSlot); }
    void SetCollection(std::unique_ptr<TastNode> v) { SetField(FCollectionSlot, v.release()); }
    void BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FCollectionSlot;
};

class ToraSQLPartitionClause : public TastNode {
    AST_CLASS_DECL()
public:
    explicit ToraSQLPartitionClause(TtlBaseSQLContext* context);
    // Tested against 0 only, so a third kind would need a change in BuildOwnSQL, where it would
    // otherwise come out as SubPartition.
    std::uint8_t Kind = 0; // 0 PARTITION, 1 SUBPARTITION
    TastTokenIdentifier* Name() const { return FieldAs<TastTokenIdentifier>(FNameSlot); }
    void SetName(std::unique_ptr<TastTokenIdentifier> v) { SetField(FNameSlot, v.release()); }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FNameSlot;
};

// Has no child nodes, hence no slots, and the inherited constructor is enough.
class ToraSQLSampleClause : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    bool Block = false;
    std::u16string Percent; // the numbers as written
    std::u16string Seed;    // empty without SEED
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// Adds clauses that follow the complete statement. When both are set, the FOR UPDATE clause is
// written before the restriction.
class ToraSQLSelectStatementExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit ToraSQLSelectStatementExtender(TtlBaseSQLContext* context);
    ToraSQLForUpdateClause* ForUpdate() const { return FieldAs<ToraSQLForUpdateClause>(FForUpdateSlot); }
    void SetForUpdate(std::unique_ptr<ToraSQLForUpdateClause> v) { SetField(FForUpdateSlot, v.release()); }
    ToraSQLSubQueryRestrictionClause* Restriction() const
    {
        return FieldAs<ToraSQLSubQueryRestrictionClause>(FRestrictionSlot);
    }
    void SetRestriction(std::unique_ptr<ToraSQLSubQueryRestrictionClause> v) { SetField(FRestrictionSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FForUpdateSlot;
    int FRestrictionSlot;
};

// Adds clauses that fall in the middle of a SELECT block, so it cannot just append. BuildNodeSQL
// calls the block's own clause builders in turn and fits these two in between.
class ToraSQLSubQueryExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit ToraSQLSubQueryExtender(TtlBaseSQLContext* context);
    ToraSQLHierarchicalQueryClause* Hierarchical() const
    {
        return FieldAs<ToraSQLHierarchicalQueryClause>(FHierarchicalSlot);
    }
    void SetHierarchical(std::unique_ptr<ToraSQLHierarchicalQueryClause> v) { SetField(FHierarchicalSlot, v.release()); }
    // Typed as plain TastNode, so this header does not depend on the model node classes. Nothing
    // here checks that the node is a MODEL clause.
    TastNode* Model() const { return FieldAs<TastNode>(FModelSlot); }
    void SetModel(std::unique_ptr<TastNode> v) { SetField(FModelSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FHierarchicalSlot;
    int FModelSlot;
};

// Puts partition and sample between an object's source and its alias. BuildNodeSQL throws when the
// node is not a TSQLFromObject or a descendant of it.
class ToraSQLFromObjectExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit ToraSQLFromObjectExtender(TtlBaseSQLContext* context);
    ToraSQLPartitionClause* Partition() const { return FieldAs<ToraSQLPartitionClause>(FPartitionSlot); }
    void SetPartition(std::unique_ptr<ToraSQLPartitionClause> v) { SetField(FPartitionSlot, v.release()); }
    ToraSQLSampleClause* Sample() const { return FieldAs<ToraSQLSampleClause>(FSampleSlot); }
    void SetSample(std::unique_ptr<ToraSQLSampleClause> v) { SetField(FSampleSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FPartitionSlot;
    int FSampleSlot;
};

// Writes a derived table with the restriction inside its parentheses. The node passed to
// BuildNodeSQL must be a TSQLFromQuery or a descendant, or the call throws.
class ToraSQLFromQueryExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit ToraSQLFromQueryExtender(TtlBaseSQLContext* context);
    ToraSQLSubQueryRestrictionClause* Restriction() const
    {
        return FieldAs<ToraSQLSubQueryRestrictionClause>(FRestrictionSlot);
    }
    void SetRestriction(std::unique_ptr<ToraSQLSubQueryRestrictionClause> v) { SetField(FRestrictionSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FRestrictionSlot;
};

} // namespace orvex
