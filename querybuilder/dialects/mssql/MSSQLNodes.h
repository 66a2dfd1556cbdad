#pragma once
// The SQL Server constructs the core tree has no class for (COLLATE, the full-text predicates
// and row sources, COMPUTE) and the five extenders that carry TOP, INTO, GROUP BY ALL/CUBE/ROLLUP,
// table hints, COMPUTE and the FOR and OPTION clauses of the generic nodes and write them in place.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statements.h"

#include <cstdint>

namespace orvex {

// COLLATE name after an expression.
class TMSSQLCollate : public TastNode {
    AST_CLASS_DECL()
public:
    explicit TMSSQLCollate(TtlBaseSQLContext* context);
    TastTokenIdentifier* CollationName() const { return FieldAs<TastTokenIdentifier>(FNameSlot); }
    void SetCollationName(std::unique_ptr<TastTokenIdentifier> v) { SetField(FNameSlot, v.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FNameSlot;
};

// CONTAINSTABLE / FREETEXTTABLE (table, column or *, search text [, top n]) as a row source.
class TSQLFromFullTextQuery : public TSQLFromObject {
    AST_CLASS_DECL()
public:
    explicit TSQLFromFullTextQuery(TtlBaseSQLContext* context);
    TastTokenKeyword* FunctionKeyword() const { return FieldAs<TastTokenKeyword>(FKeywordSlot); }
    void SetFunctionKeyword(std::unique_ptr<TastTokenKeyword> v) { SetField(FKeywordSlot, v.release()); }
    // nil stands for all columns ("*").
    TSQLObjectColumn* Column() const { return FieldAs<TSQLObjectColumn>(FColumnSlot); }
    void SetColumn(std::unique_ptr<TSQLObjectColumn> v) { SetField(FColumnSlot, v.release()); }
    TastTokenString* SearchText() const { return FieldAs<TastTokenString>(FSearchSlot); }
    void SetSearchText(std::unique_ptr<TastTokenString> v) { SetField(FSearchSlot, v.release()); }
    TastTokenNumber* TopN() const { return FieldAs<TastTokenNumber>(FTopSlot); }
    void SetTopN(std::unique_ptr<TastTokenNumber> v) { SetField(FTopSlot, v.release()); }
    void BuildSourceSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FKeywordSlot;
    int FColumnSlot;
    int FSearchSlot;
    int FTopSlot;
};

// One aggregate of a COMPUTE clause.
class TSQLComputeItem : public TastNode {
    AST_CLASS_DECL()
public:
    explicit TSQLComputeItem(TtlBaseSQLContext* context);
    TSQLQualifiedName* AggregateName() const { return FieldAs<TSQLQualifiedName>(FNameSlot); }
    void SetAggregateName(std::unique_ptr<TSQLQualifiedName> v) { SetField(FNameSlot, v.release()); }
    TSQLExpressionItem* Expression() const { return FieldAs<TSQLExpressionItem>(FExpressionSlot); }
    void SetExpression(std::unique_ptr<TSQLExpressionItem> v) { SetField(FExpressionSlot, v.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FNameSlot;
    int FExpressionSlot;
};

// COMPUTE items [BY expressions]; the items are the list.
class TSQLComputeClause : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    explicit TSQLComputeClause(TtlBaseSQLContext* context);
    TSQLExpressionsList* ByList() const { return FieldAs<TSQLExpressionsList>(FBySlot); }
    void SetByList(std::unique_ptr<TSQLExpressionsList> v) { SetField(FBySlot, v.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FBySlot;
};

// CONTAINS / FREETEXT (column or *, search text): a condition.
class TSQLExpressionFulltextSearchItem : public TSQLExpressionItem {
    AST_CLASS_DECL()
public:
    explicit TSQLExpressionFulltextSearchItem(TtlBaseSQLContext* context);
    TastTokenKeyword* PredicateKeyword() const { return FieldAs<TastTokenKeyword>(FKeywordSlot); }
    void SetPredicateKeyword(std::unique_ptr<TastTokenKeyword> v) { SetField(FKeywordSlot, v.release()); }
    TSQLObjectColumn* Column() const { return FieldAs<TSQLObjectColumn>(FColumnSlot); }
    void SetColumn(std::unique_ptr<TSQLObjectColumn> v) { SetField(FColumnSlot, v.release()); }
    TastTokenString* SearchText() const { return FieldAs<TastTokenString>(FSearchSlot); }
    void SetSearchText(std::unique_ptr<TastTokenString> v) { SetField(FSearchSlot, v.release()); }
    bool IsCondition() const override { return true; }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FKeywordSlot;
    int FColumnSlot;
    int FSearchSlot;
};

// COLLATE of every expression.
class TMSSQLExpressionItemExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TMSSQLExpressionItemExtender(TtlBaseSQLContext* context);
    TMSSQLCollate* Collate() const { return FieldAs<TMSSQLCollate>(FCollateSlot); }
    void SetCollate(std::unique_ptr<TMSSQLCollate> v) { SetField(FCollateSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
    bool WritesAfterNodeOnly() const override { return true; }
    void BuildAfterNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FCollateSlot;
};

// TOP and INTO of a SELECT block; writes the whole block.
class TMSSQLSubQuerySelectExpressionExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TMSSQLSubQuerySelectExpressionExtender(TtlBaseSQLContext* context);
    TSQLSubQueryTopRows* Top() const { return FieldAs<TSQLSubQueryTopRows>(FTopSlot); }
    void SetTop(std::unique_ptr<TSQLSubQueryTopRows> v) { SetField(FTopSlot, v.release()); }
    TSQLQualifiedName* Into() const { return FieldAs<TSQLQualifiedName>(FIntoSlot); }
    void SetInto(std::unique_ptr<TSQLQualifiedName> v) { SetField(FIntoSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FTopSlot;
    int FIntoSlot;
};

// GROUP BY ALL and WITH CUBE / WITH ROLLUP.
class TMSSQLGroupByListExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    using TastExtender::TastExtender;
    bool All = false;
    std::uint8_t WithMode = 0; // 0 none, 1 WITH CUBE, 2 WITH ROLLUP
    void Assign(const TastNodeBase& source) override;
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

// COMPUTE of a statement, and its FOR and OPTION clauses as the tokens written: they change what
// the statement returns, so they are written back where they stood.
class TMSSQLSelectStatementExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TMSSQLSelectStatementExtender(TtlBaseSQLContext* context);
    TSQLComputeClause* ComputeClause() const { return FieldAs<TSQLComputeClause>(FComputeSlot); }
    void SetComputeClause(std::unique_ptr<TSQLComputeClause> v) { SetField(FComputeSlot, v.release()); }
    TastNodeWithList* ForClause() const { return FieldAs<TastNodeWithList>(FForSlot); }
    void SetForClause(std::unique_ptr<TastNodeWithList> v) { SetField(FForSlot, v.release()); }
    TastNodeWithList* OptionClause() const { return FieldAs<TastNodeWithList>(FOptionSlot); }
    void SetOptionClause(std::unique_ptr<TastNodeWithList> v) { SetField(FOptionSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FComputeSlot;
    int FForSlot;
    int FOptionSlot;
};

// Table hints of a FROM source: "With", "(", the hints, ")".
class TMSSQLFromSourceExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TMSSQLFromSourceExtender(TtlBaseSQLContext* context);
    TastNodeWithList* Hints() const { return FieldAs<TastNodeWithList>(FHintsSlot); }
    void SetHints(std::unique_ptr<TastNodeWithList> v) { SetField(FHintsSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FHintsSlot;
};

} // namespace orvex
