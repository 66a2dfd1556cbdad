#pragma once
// The syntax provider of the SQL Server (Transact-SQL) dialect: scanner and parser, the server
// version the parser reads, the extenders of the SQL Server tree, the dialect's lists and
// capabilities, and the catalog queries it runs when a live metadata provider is connected.
#include "querybuilder/core/SyntaxProvider.h"

#include <functional>
#include <string>
#include <vector>

namespace orvex {

class TSQLQualifiedName;

enum class TtlQBServerVersionMSSQL : std::uint8_t { svMSSQLAuto, svMSSQL7, svMSSQL2000, svMSSQL2005, svMSSQL2008 };

class TtlMSSQLSyntaxProvider : public TtlBaseSyntaxProvider {
public:
    TtlMSSQLSyntaxProvider();

    TtlQBServerVersionMSSQL ServerVersion() const { return FServerVersion; }
    // Stores a different value and tells the provider's subscribers.
    void SetServerVersion(TtlQBServerVersionMSSQL value);
    // Stored and copied with the provider; no operation of the dialect reads it.
    std::u16string DefaultSchema = u"dbo";
    // Where a catalog step that must not interrupt the user reports its failure (the trace log
    // by default).
    std::function<void(const std::string&)> OnWarning;

    // The parser's server major version: 7, 8, 10, and 9 for Auto and 2005.
    int ParserVersion() const;

    TtlScannerClass GetScannerClass() const override;
    TtlParserClass GetParserClass() const override;
    void PrepareParser(TtlBaseParser& parser) override;
    std::u16string GetIdentQuoteBegin() const override { return u"["; }
    std::u16string GetIdentQuoteEnd() const override { return u"]"; }
    void GetStarAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetDialectAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetStandardAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetBuiltinFunctionNames(TSQLQualifiedNamesList& list) const override;
    void GetComparisonOperators(std::vector<std::u16string>& list) const override;
    void GetUnionOperators(std::vector<std::u16string>& list) const override;
    bool IsSupportStarEqualJoins() const override;
    bool IsSupportSchemas() const override { return true; }
    bool IsInnerKeywordRequired() const override { return false; }
    std::u16string GetDescription() const override { return u"MS SQL Server"; }
    std::string GetPropertiesFormClass(TtlQBObjectKind kind) const override
    {
        return DialectPropertiesFormClass(kind, "TtlQueryPropsMSForm");
    }
    std::u16string GetFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view object) const override;
    bool IsNonCharacterType(std::u16string_view typeName) const override;

    int IsSupportConnectedServer(TtlBaseMetadataProvider* provider) override;
    void GetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list) override;
    void GetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list,
                        const TSQLQualifiedName* database) override;
    void LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                             const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    void LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                               const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    void LoadCustomAggregateFunctions(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                      const TSQLQualifiedName* database) override;
    void LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object) override;
    std::unique_ptr<TSQLQualifiedName> GetDefaultDatabaseName(TtlBaseSQLContext& context) override;
    void GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list) override;

    // The base's copy; from another SQL Server provider also the version and the default schema.
    void Assign(const TtlBaseSyntaxProvider& source);

    // The catalog column query of one object: prefix is the database text and ".", the names
    // are given as stored (their apostrophes are doubled here).
    static std::u16string CatalogColumnsQuery(bool from2005, std::u16string_view prefix,
                                              std::u16string_view schemaName, std::u16string_view objectName);
    // The CLR aggregate query with its database prefix.
    static std::u16string ClrAggregatesQuery(std::u16string_view prefix);

private:
    void Warn(const std::string& text) const;
    TtlQBServerVersionMSSQL FServerVersion = TtlQBServerVersionMSSQL::svMSSQLAuto;
};

extern const TtlSyntaxProviderClass MSSQLSyntaxProviderClass;

} // namespace orvex
