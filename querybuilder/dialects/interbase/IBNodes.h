#pragma once
// The InterBase clauses the core tree has no place for (PLAN, FOR UPDATE, CONTAINING, STARTING)
// and the two extenders that hang them, with TRANSACTION and FIRST/SKIP, on the core's statement
// and SELECT block. Firebird reads CONTAINING and STARTING the same way and uses these nodes.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/Statements.h"

#include <cstdint>

namespace orvex {

// PLAN [JOIN | MERGE | SORT | SORT MERGE] (elements); the list holds plan items and nested plans.
class TIBSQLPlanExpression : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    using TastNodeWithList::TastNodeWithList;
    std::uint8_t JoinMethod = 0; // 0 none, 1 JOIN, 2 MERGE, 3 SORT, 4 SORT MERGE
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// table NATURAL | table INDEX (names) | table ORDER name; the list holds the index names.
class TIBSQLPlanItem : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    explicit TIBSQLPlanItem(TtlBaseSQLContext* context);
    std::uint8_t AccessMethod = 0; // 0 NATURAL, 1 INDEX, 2 ORDER
    TSQLDatabaseObject* PlanObject() const { return FieldAs<TSQLDatabaseObject>(FObjectSlot); }
    void SetPlanObject(std::unique_ptr<TSQLDatabaseObject> v) { SetField(FObjectSlot, v.release()); }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FObjectSlot;
};

// FOR UPDATE [OF columns]; the list holds the columns.
class TIBSQLForUpdateClause : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    using TastNodeWithList::TastNodeWithList;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// value [NOT] CONTAINING text: the operand is the tested value, the second child the text.
class TSQLExpressionContaining : public TSQLExpressionOperationExpression {
    AST_CLASS_DECL()
public:
    using TSQLExpressionOperationExpression::TSQLExpressionOperationExpression;
    bool Negated = false;
    bool IsCondition() const override { return true; }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// value [NOT] STARTING [WITH] prefix.
class TSQLExpressionStarting : public TSQLExpressionOperationExpression {
    AST_CLASS_DECL()
public:
    using TSQLExpressionOperationExpression::TSQLExpressionOperationExpression;
    bool Negated = false;
    bool WithKeyword = false;
    bool IsCondition() const override { return true; }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TIBSQLSelectStatementExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TIBSQLSelectStatementExtender(TtlBaseSQLContext* context);
    TIBSQLForUpdateClause* ForUpdate() const { return FieldAs<TIBSQLForUpdateClause>(FForUpdateSlot); }
    void SetForUpdate(std::unique_ptr<TIBSQLForUpdateClause> v) { SetField(FForUpdateSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FForUpdateSlot;
};

class TIBSQLSubQuerySelectExpressionExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TIBSQLSubQuerySelectExpressionExtender(TtlBaseSQLContext* context);
    TastTokenIdentifier* Transaction() const { return FieldAs<TastTokenIdentifier>(FTransactionSlot); }
    void SetTransaction(std::unique_ptr<TastTokenIdentifier> v) { SetField(FTransactionSlot, v.release()); }
    TSQLSubQueryFirstSkipClause* FirstSkip() const { return FieldAs<TSQLSubQueryFirstSkipClause>(FFirstSkipSlot); }
    void SetFirstSkip(std::unique_ptr<TSQLSubQueryFirstSkipClause> v) { SetField(FFirstSkipSlot, v.release()); }
    // An InterBase plan expression, or a Firebird one.
    TastNode* Plan() const { return FieldAs<TastNode>(FPlanSlot); }
    void SetPlan(std::unique_ptr<TastNode> v) { SetField(FPlanSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

protected:
    // "Plan" and the plan, after the line break or blank before it.
    virtual void BuildPlanSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format);

private:
    int FTransactionSlot;
    int FFirstSkipSlot;
    int FPlanSlot;
};

} // namespace orvex
