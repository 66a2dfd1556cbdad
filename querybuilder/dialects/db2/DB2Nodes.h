#pragma once
// The DB2 clauses the core tree has no place for (FETCH FIRST, FOR UPDATE / READ ONLY / FETCH
// ONLY, OPTIMIZE FOR, the isolation clause) and the five extenders that hang them on the core's
// select statements, SELECT blocks and FROM sources and write them back.
#include "querybuilder/core/AST.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statements.h"

namespace orvex {

class TSQLFetchFirst : public TastNode {
    AST_CLASS_DECL()
public:
    explicit TSQLFetchFirst(TtlBaseSQLContext* context);
    // The count as written; nil for FETCH FIRST ROW ONLY.
    TastTokenNumber* RowCount() const { return FieldAs<TastTokenNumber>(FCountSlot); }
    void SetRowCount(std::unique_ptr<TastTokenNumber> v) { SetField(FCountSlot, v.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FCountSlot;
};

// FOR UPDATE [OF columns]: the list holds the column names.
class TDB2SQLForUpdateClause : public TastNodeWithList {
    AST_CLASS_DECL()
public:
    using TastNodeWithList::TastNodeWithList;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TDB2SQLForReadOnlyClause : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TDB2SQLForFetchOnlyClause : public TastNode {
    AST_CLASS_DECL()
public:
    using TastNode::TastNode;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TDB2SQLOptimizeForClause : public TastNode {
    AST_CLASS_DECL()
public:
    explicit TDB2SQLOptimizeForClause(TtlBaseSQLContext* context);
    TastTokenNumber* RowCount() const { return FieldAs<TastTokenNumber>(FCountSlot); }
    void SetRowCount(std::unique_ptr<TastTokenNumber> v) { SetField(FCountSlot, v.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FCountSlot;
};

// WITH RR | RS | CS | UR [USE AND KEEP SHARE | UPDATE | EXCLUSIVE LOCKS]
class TDB2SQLIsolationClause : public TastNode {
    AST_CLASS_DECL()
public:
    explicit TDB2SQLIsolationClause(TtlBaseSQLContext* context);
    TastTokenKeyword* Level() const { return FieldAs<TastTokenKeyword>(FLevelSlot); }
    void SetLevel(std::unique_ptr<TastTokenKeyword> v) { SetField(FLevelSlot, v.release()); }
    TastTokenKeyword* LockMode() const { return FieldAs<TastTokenKeyword>(FLockSlot); }
    void SetLockMode(std::unique_ptr<TastTokenKeyword> v) { SetField(FLockSlot, v.release()); }
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FLevelSlot;
    int FLockSlot;
};

class TDB2SubQuerySelectExpressionExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TDB2SubQuerySelectExpressionExtender(TtlBaseSQLContext* context);
    TSQLFetchFirst* FetchFirst() const { return FieldAs<TSQLFetchFirst>(FFetchSlot); }
    void SetFetchFirst(std::unique_ptr<TSQLFetchFirst> v) { SetField(FFetchSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FFetchSlot;
};

class TDB2SQLSelectStatementExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TDB2SQLSelectStatementExtender(TtlBaseSQLContext* context);
    // A FOR UPDATE, FOR READ ONLY or FOR FETCH ONLY clause.
    TastNode* ForClause() const { return FieldAs<TastNode>(FForSlot); }
    void SetForClause(std::unique_ptr<TastNode> v) { SetField(FForSlot, v.release()); }
    TDB2SQLOptimizeForClause* OptimizeFor() const { return FieldAs<TDB2SQLOptimizeForClause>(FOptimizeSlot); }
    void SetOptimizeFor(std::unique_ptr<TDB2SQLOptimizeForClause> v) { SetField(FOptimizeSlot, v.release()); }
    TDB2SQLIsolationClause* Isolation() const { return FieldAs<TDB2SQLIsolationClause>(FIsolationSlot); }
    void SetIsolation(std::unique_ptr<TDB2SQLIsolationClause> v) { SetField(FIsolationSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FForSlot;
    int FOptimizeSlot;
    int FIsolationSlot;
};

class TDB2SQLFromObjectExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TDB2SQLFromObjectExtender(TtlBaseSQLContext* context);
    // The TABLESAMPLE clause as its tokens.
    TastTokenList* Tablesample() const { return FieldAs<TastTokenList>(FSampleSlot); }
    void SetTablesample(std::unique_ptr<TastTokenList> v) { SetField(FSampleSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FSampleSlot;
};

class TDB2SQLFromQueryExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TDB2SQLFromQueryExtender(TtlBaseSQLContext* context);
    // "Lateral" or "Table".
    TastTokenKeyword* NestingKeyword() const { return FieldAs<TastTokenKeyword>(FNestingSlot); }
    void SetNestingKeyword(std::unique_ptr<TastTokenKeyword> v) { SetField(FNestingSlot, v.release()); }
    // The RETURN DATA UNTIL ... WITHIN clause as its tokens.
    TastTokenList* ContinueHandler() const { return FieldAs<TastTokenList>(FHandlerSlot); }
    void SetContinueHandler(std::unique_ptr<TastTokenList> v) { SetField(FHandlerSlot, v.release()); }
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FNestingSlot;
    int FHandlerSlot;
};

// Every FROM function is written inside TABLE( ... ).
class TDB2SQLFromFunctionExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    using TastExtender::TastExtender;
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

} // namespace orvex
