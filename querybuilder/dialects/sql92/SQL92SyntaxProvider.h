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
    std::string GetPropertiesFormClass(TtlQBObjectKind kind) const override
    {
        return DialectPropertiesFormClass(kind);
    }
    bool IsNonCharacterType(std::u16string_view typeName) const override;

    // With UseInformationSchema the catalog is read from the information schema first (the
    // base operations where it does not answer); without it these are the base's.
    void LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object) override;
    void LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                             const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    void LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                               const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    std::unique_ptr<TSQLQualifiedName> GetDefaultDatabaseName(TtlBaseSQLContext& context) override;

    // The base's copy (case rule, INTO setting), and the information-schema switch from
    // another SQL-92 provider.
    void Assign(const TtlBaseSyntaxProvider& source);

    // The information-schema column query of one object: one row per column in column order,
    // with its primary-key column (Null outside the key). The names are compared as the server
    // stores them, each in a literal with its apostrophes doubled; databasePrefix is the
    // database name as quoted for SQL text ("" for none), databaseName the name as stored.
    static std::u16string InformationSchemaColumnsQuery(std::u16string_view databasePrefix,
                                                        std::u16string_view databaseName,
                                                        std::u16string_view schemaName,
                                                        std::u16string_view objectName);
};

extern const TtlSyntaxProviderClass SQL92SyntaxProviderClass;

} // namespace orvex
