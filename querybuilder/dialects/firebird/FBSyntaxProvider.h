#pragma once
// The syntax provider of the Firebird dialect: the InterBase provider's flags and catalog answers
// with the server version, which gates derived tables and NULLS ordering and sets the version
// the parser reads (gating CASE, derived tables and SIMILAR TO), and the server's built-in
// functions. Its statement and SELECT blocks carry the Firebird extenders.
#include "querybuilder/core/SyntaxProvider.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvex {

enum class TtlFirebirdVersion : std::uint8_t { svFirebird1, svFirebird1_5, svFirebird2, svFirebird2_5 };

class TtlFirebirdSyntaxProvider : public TtlBaseSyntaxProvider {
public:
    TtlFirebirdSyntaxProvider();
    TtlFirebirdVersion ServerVersion() const { return FServerVersion; }
    // Notifies a change only when the value differs.
    void SetServerVersion(TtlFirebirdVersion value);
    // 10, 15, 20 or 25 by the server version; 20 for a value outside the list.
    int ParserVersion() const;
    // Copies the server version too when the source is a Firebird provider.
    void Assign(const TtlBaseSyntaxProvider& source);

    TtlScannerClass GetScannerClass() const override;
    TtlParserClass GetParserClass() const override;
    void PrepareParser(TtlBaseParser& parser) override;
    void GetStarAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetDialectAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetStandardAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetBuiltinFunctionNames(TSQLQualifiedNamesList& list) const override;
    void GetComparisonOperators(std::vector<std::u16string>& list) const override;
    bool IsSupportCrossJoin() const override { return false; }
    bool IsSupportUnionBrackets() const override { return false; }
    bool IsSupportDerivedTables() const override { return FServerVersion >= TtlFirebirdVersion::svFirebird2; }
    bool IsSupportNullsOrdering() const override { return FServerVersion >= TtlFirebirdVersion::svFirebird1_5; }
    bool IsSupportUnionBracketsInSubQueries() const override { return false; }
    bool IsSupportDerivedTablesInSubQueries() const override { return IsSupportDerivedTables(); }
    bool IsSupportDatabases() const override { return false; }
    bool IsSupportSchemas() const override { return false; }
    bool IsEmptyParenthesesForFunctions() const override { return false; }
    bool IsInnerKeywordRequired() const override { return false; }
    std::u16string GetDescription() const override { return u"Firebird"; }
    std::u16string GetFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view object) const override;
    bool IsNonCharacterType(std::u16string_view typeName) const override;
    std::string GetPropertiesFormClass(TtlQBObjectKind kind) const override
    {
        return DialectPropertiesFormClass(kind, "TtlQueryPropsFbForm");
    }

    int IsSupportConnectedServer(TtlBaseMetadataProvider* provider) override;
    void LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                             const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    void LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                               const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    void LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object) override;

private:
    TtlFirebirdVersion FServerVersion = TtlFirebirdVersion::svFirebird2;
};

extern const TtlSyntaxProviderClass FirebirdSyntaxProviderClass;

} // namespace orvex
