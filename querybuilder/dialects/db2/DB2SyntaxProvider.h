#pragma once
// The syntax provider of the DB2 dialect: the DB2 scanner, the extenders that write the DB2
// clauses, the aggregate and set-operator lists and the probe texts.
#include "querybuilder/core/SyntaxProvider.h"

#include <string>
#include <vector>

namespace orvex {

class TtlDB2SyntaxProvider : public TtlBaseSyntaxProvider {
public:
    TtlDB2SyntaxProvider();

    TtlScannerClass GetScannerClass() const override;
    TtlParserClass GetParserClass() const override;
    void GetStarAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetDialectAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetStandardAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetUnionOperators(std::vector<std::u16string>& list) const override;
    bool IsSupportNullsOrdering() const override { return true; }
    std::u16string GetDescription() const override { return u"IBM DB2"; }
    std::u16string GetFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view object) const override;
    std::u16string WrapTableFunction(std::u16string_view text) const override;
    bool IsNonCharacterType(std::u16string_view typeName) const override;
};

extern const TtlSyntaxProviderClass DB2SyntaxProviderClass;

} // namespace orvex
