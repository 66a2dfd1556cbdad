#pragma once
// The syntax provider of the MySQL dialect: scanner choice by the ANSI-quotes setting, the server
// version as a number with its text conversions, the version-gated flags, the name lists and the
// catalog answers through the MySQL catalog routines.
#include "querybuilder/core/SyntaxProvider.h"

#include <string>
#include <vector>

namespace orvex {

class TtlMYSQLSyntaxProvider : public TtlBaseSyntaxProvider {
public:
    TtlMYSQLSyntaxProvider();

    bool AutoCalcServerVersion = true;
    bool AnsiQuotes = false;
    bool TryToSelectLinksViaDriver = false;

    // major * 10000 + minor * 100 + release; a one-digit part counts as tens ("5.1" is 51000).
    int ServerVersionNumber() const { return FServerVersionNumber; }
    // Notifies a change only when the number differs.
    void SetServerVersionNumber(int value);
    std::u16string GetServerVersion() const;
    // Raises "<text> is invalid version value" for a text without digits (the number is kept).
    void SetServerVersion(std::u16string_view text);
    static std::u16string ServerVersionNumberToText(int number);

    TtlScannerClass GetScannerClass() const override;
    TtlParserClass GetParserClass() const override;
    std::u16string GetIdentQuoteBegin() const override { return u"`"; }
    std::u16string GetIdentQuoteEnd() const override { return u"`"; }
    void GetStarAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetDialectAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetStandardAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetBuiltinFunctionNames(TSQLQualifiedNamesList& list) const override;
    void GetComparisonOperators(std::vector<std::u16string>& list) const override;
    bool IsSupportUnions() const override { return FServerVersionNumber > 39999; }
    bool IsSupportUnionBrackets() const override { return false; }
    bool IsSupportDerivedTables() const override { return FServerVersionNumber > 40100; }
    bool IsSupportUnionsInSubQueries() const override { return FServerVersionNumber > 39999; }
    bool IsSupportUnionBracketsInSubQueries() const override { return false; }
    bool IsSupportDerivedTablesInSubQueries() const override { return FServerVersionNumber > 40099; }
    bool IsSupportSchemas() const override { return false; }
    bool IsInnerKeywordRequired() const override { return false; }
    bool IsConditionSelectable() const override { return true; }
    std::u16string GetDescription() const override { return u"MySQL"; }
    std::string GetPropertiesFormClass(TtlQBObjectKind kind) const override
    {
        return DialectPropertiesFormClass(kind, "TtlQueryPropsMYForm");
    }
    std::u16string GetFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view object) const override;
    bool IsNonCharacterType(std::u16string_view typeName) const override;

    int IsSupportConnectedServer(TtlBaseMetadataProvider* provider) override;
    void GetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list) override;
    std::unique_ptr<TSQLQualifiedName> GetDefaultDatabaseName(TtlBaseSQLContext& context) override;
    void LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                             const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    void LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                               const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    void LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object) override;

    // The base's copy (case rule, INTO setting) and, from another MySQL provider, the version,
    // its automatic refresh and the quotes mode; the driver fallback for links is not copied.
    void Assign(const TtlBaseSyntaxProvider& source);

private:
    int FServerVersionNumber = 50200;
};

extern const TtlSyntaxProviderClass MYSQLSyntaxProviderClass;

} // namespace orvex
