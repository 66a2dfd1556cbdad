#pragma once
// The universal parser: the SQL-92 builders over the universal recognisers, with the builders
// of the rules the universal grammar changes.
#include "querybuilder/dialects/sql92/SQL92Builders.h"
#include "querybuilder/dialects/universal/generated/UniversalGrammar.h"

namespace orvex {

class UNIVERSALParser : public TSQL92Builders<universal::UniversalRecognisers> {
public:
    UNIVERSALParser(TtlBaseScanner* scanner, TtlBaseSQLContext* context);

protected:
    std::unique_ptr<TSQLExpressionsList> ExpressionList() override;
    std::unique_ptr<TastTokenIdentifier> Identifier() override;
    Item Primary() override;
    std::unique_ptr<TSQLQualifiedName> KeywordFunctionName() override;

private:
    Item Argument();
    Item ConditionStart();
    // The ANDs and ORs after a condition's first factor.
    Item ConditionRest(Item first);
};

} // namespace orvex
