#pragma once
// The syntax provider of the InterBase dialect: the flags and name lists of the server, the
// catalog answers through the RDB$ routines and the column query of the RDB$ catalog, which the
// Firebird provider shares. Its statement and SELECT blocks carry the InterBase extenders.
#include "querybuilder/core/SyntaxProvider.h"

#include <string>
#include <vector>

namespace orvex {

class TtlIBSyntaxProvider : public TtlBaseSyntaxProvider {
public:
    TtlIBSyntaxProvider();
    TtlScannerClass GetScannerClass() const override;
    TtlParserClass GetParserClass() const override;
    void GetStarAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetDialectAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetStandardAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetComparisonOperators(std::vector<std::u16string>& list) const override;
    bool IsSupportCrossJoin() const override { return false; }
    bool IsSupportUnionBrackets() const override { return false; }
    bool IsSupportDerivedTables() const override { return false; }
    bool IsSupportUnionsInSubQueries() const override { return false; }
    bool IsSupportUnionBracketsInSubQueries() const override { return false; }
    bool IsSupportDerivedTablesInSubQueries() const override { return false; }
    bool IsSupportDatabases() const override { return false; }
    bool IsSupportSchemas() const override { return false; }
    bool IsEmptyParenthesesForFunctions() const override { return false; }
    bool IsInnerKeywordRequired() const override { return false; }
    std::u16string GetDescription() const override { return u"Interbase"; }
    bool IsNonCharacterType(std::u16string_view typeName) const override;
    std::string GetPropertiesFormClass(TtlQBObjectKind kind) const override
    {
        return DialectPropertiesFormClass(kind, "TtlQueryPropsIbForm");
    }

    int IsSupportConnectedServer(TtlBaseMetadataProvider* provider) override;
    void LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                             const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    void LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                               const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    void LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object) override;

    // Shared with the Firebird provider.
    static const std::vector<std::u16string>& ComparisonOperators();
    static bool IsCharacterTypeName(std::u16string_view typeName);
    // The column query of one table or view: the name as a string literal, its quotes doubled.
    static std::u16string CatalogColumnsQuery(std::u16string_view objectName);
    // Loads the columns when every catalog table it reads can be queried; else does nothing.
    static void LoadCatalogColumns(TtlBaseSQLContext& context, TtlMetadataObject& object);
};

extern const TtlSyntaxProviderClass IBSyntaxProviderClass;

} // namespace orvex
