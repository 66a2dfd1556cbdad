#pragma once
// The syntax provider of the PostgreSQL dialect.
#include "querybuilder/core/SyntaxProvider.h"

#include <string>
#include <vector>

namespace orvex {

class TtlPGSQLSyntaxProvider : public TtlBaseSyntaxProvider {
public:
    TtlPGSQLSyntaxProvider();

    // The operator texts the query builder offers as comparisons; each new parser gets a copy,
    // with which the grammar tells them from other operators.
    std::vector<std::u16string> ComparisonOperators;

    TtlScannerClass GetScannerClass() const override;
    TtlParserClass GetParserClass() const override;
    void PrepareParser(TtlBaseParser& parser) override;
    void GetStarAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetDialectAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetStandardAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetComparisonOperators(std::vector<std::u16string>& list) const override;
    void GetUnionOperators(std::vector<std::u16string>& list) const override;
    bool IsSupportNullsOrdering() const override { return true; }
    bool IsConditionSelectable() const override { return true; }
    bool IsAsRequiredForExpressionAlias() const override { return true; }
    std::u16string GetDescription() const override { return u"PostgreSQL"; }
    std::string GetPropertiesFormClass(TtlQBObjectKind kind) const override
    {
        return DialectPropertiesFormClass(kind, "TtlQueryPropsPgForm");
    }
    std::u16string GetFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view object) const override;
    bool IsNonCharacterType(std::u16string_view typeName) const override;

    // Catalog requests go to the server's own catalog first; what it does not answer goes to
    // the base (and so to the metadata provider).
    int IsSupportConnectedServer(TtlBaseMetadataProvider* provider) override;
    void GetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list,
                        const TSQLQualifiedName* database) override;
    void LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                             const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    void LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                               const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    std::unique_ptr<TSQLQualifiedName> GetDefaultDatabaseName(TtlBaseSQLContext& context) override;
    void GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list) override;
    // The columns of a table or view from pg_catalog; nothing when a catalog table cannot be read.
    void LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object) override;

    // The base's copy (case rule, INTO setting), and the comparison operators from another
    // PostgreSQL provider.
    void Assign(const TtlBaseSyntaxProvider& source);
};

extern const TtlSyntaxProviderClass PGSQLSyntaxProviderClass;

} // namespace orvex
