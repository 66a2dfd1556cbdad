#pragma once
// The PostgreSQL constructs the core tree has no class for, and the two extenders that hold a
// statement's LIMIT and OFFSET and a query block's INTO clause and print them in their place.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/Statements.h"

namespace orvex {

// INTO [TEMPORARY] TABLE name of a SELECT block.
class TPgSQLSelectIntoClause : public TastNode {
    AST_CLASS_DECL()
public:
    explicit TPgSQLSelectIntoClause(TtlBaseSQLContext* context);
    bool Temporary = false;
    TSQLQualifiedName* TableName() const { return FieldAs<TSQLQualifiedName>(FTableSlot); }
    void SetTableName(std::unique_ptr<TSQLQualifiedName> v) { SetField(FTableSlot, v.release()); }
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FTableSlot;
};

// OPERATOR([schema.]op)
class TPGSQLOperator : public TSQLOperator {
    AST_CLASS_DECL()
public:
    explicit TPGSQLOperator(TtlBaseSQLContext* context);
    TastTokenIdentifier* Schema() const { return FieldAs<TastTokenIdentifier>(FSchemaSlot); }
    void SetSchema(std::unique_ptr<TastTokenIdentifier> v) { SetField(FSchemaSlot, v.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FSchemaSlot;
};

// $n
class TPGSQLPositionalParam : public TSQLExpressionItem {
    AST_CLASS_DECL()
public:
    using TSQLExpressionItem::TSQLExpressionItem;
    std::int32_t Number = 0;
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// a[i] or a[i:j]
class TPGSQLExpressionArraySelection : public TSQLExpressionExpressionItem {
    AST_CLASS_DECL()
public:
    explicit TPGSQLExpressionArraySelection(TtlBaseSQLContext* context);
    TSQLExpressionItem* Subscript() const { return FieldAs<TSQLExpressionItem>(FSubscriptSlot); }
    void SetSubscript(std::unique_ptr<TSQLExpressionItem> v) { SetField(FSubscriptSlot, v.release()); }
    TSQLExpressionItem* UpperBound() const { return FieldAs<TSQLExpressionItem>(FUpperSlot); }
    void SetUpperBound(std::unique_ptr<TSQLExpressionItem> v) { SetField(FUpperSlot, v.release()); }
    bool IsSlice = false;
    void Assign(const TastNodeBase& source) override;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FSubscriptSlot;
    int FUpperSlot;
};

// LIMIT and OFFSET of a statement, printed after its ORDER BY.
class TPgSQLSubSelectStatementExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TPgSQLSubSelectStatementExtender(TtlBaseSQLContext* context);
    TSQLLimit* Limit() const { return FieldAs<TSQLLimit>(FLimitSlot); }
    void SetLimit(std::unique_ptr<TSQLLimit> v) { SetField(FLimitSlot, v.release()); }
    TSQLOffset* Offset() const { return FieldAs<TSQLOffset>(FOffsetSlot); }
    void SetOffset(std::unique_ptr<TSQLOffset> v) { SetField(FOffsetSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FLimitSlot;
    int FOffsetSlot;
};

// The INTO clause of a SELECT block, printed between the select list and FROM.
class TPgSQLSubQuerySelectExpressionExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TPgSQLSubQuerySelectExpressionExtender(TtlBaseSQLContext* context);
    TPgSQLSelectIntoClause* Into() const { return FieldAs<TPgSQLSelectIntoClause>(FIntoSlot); }
    void SetInto(std::unique_ptr<TPgSQLSelectIntoClause> v) { SetField(FIntoSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FIntoSlot;
};

} // namespace orvex
