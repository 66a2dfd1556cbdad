#pragma once
// The Firebird clauses and extenders: the InterBase ones with Firebird's FOR UPDATE spelling and
// its PLAN, a list of tokens. CONTAINING and STARTING are the InterBase nodes.
#include "querybuilder/dialects/interbase/IBNodes.h"

namespace orvex {

// FOR UPDATE [OF columns], written "For Update Of".
class TFirebirdSQLForUpdateClause : public TIBSQLForUpdateClause {
    AST_CLASS_DECL()
public:
    using TIBSQLForUpdateClause::TIBSQLForUpdateClause;
    void BuildOwnSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

class TFirebirdSQLSelectStatementExtender : public TIBSQLSelectStatementExtender {
    AST_CLASS_DECL()
public:
    using TIBSQLSelectStatementExtender::TIBSQLSelectStatementExtender;
};

class TFirebirdSQLSubQuerySelectExpressionExtender : public TIBSQLSubQuerySelectExpressionExtender {
    AST_CLASS_DECL()
public:
    using TIBSQLSubQuerySelectExpressionExtender::TIBSQLSubQuerySelectExpressionExtender;

protected:
    void BuildPlanSQL(TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;
};

} // namespace orvex
