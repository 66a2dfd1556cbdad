#pragma once
// The syntax provider of the generic SQL-92 dialect ("ANSI SQL92").
#include "querybuilder/core/SyntaxProvider.h"

namespace orvex {

class TtlSQL92SyntaxProvider : public TtlBaseSyntaxProvider {
public:
    TtlSQL92SyntaxProvider();

    bool UseInformationSchema = false;

    TtlScannerClass GetScannerClass() const override;
    TtlParserClass GetParserClass() const override;
    void GetBuiltinFunctionNames(TSQLQualifiedNamesList& list) const override;
    void GetUnionOperators(std::vector<std::u16string>& list) const override;
    bool IsSupportDatabases() const override { return true; }
    bool IsSupportSchemas() const override { return true; }
    std::u16string GetDescription() const override { return u"ANSI SQL92"; }
    bool IsNonCharacterType(std::u16string_view typeName) const override;

    // The base's copy (case rule, INTO setting), and the information-schema switch from
    // another SQL-92 provider.
    void Assign(const TtlBaseSyntaxProvider& source);
};

extern const TtlSyntaxProviderClass SQL92SyntaxProviderClass;

} // namespace orvex
