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
    std::string GetPropertiesFormClass(TtlQBObjectKind kind) const override
    {
        return DialectPropertiesFormClass(kind, "TtlQueryPropsDb2Form");
    }

    int IsSupportConnectedServer(TtlBaseMetadataProvider* provider) override;
    void GetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list,
                        const TSQLQualifiedName* database) override;
    void LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                             const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    void LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                               const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    std::unique_ptr<TSQLQualifiedName> GetDefaultDatabaseName(TtlBaseSQLContext& context) override;
    void GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list) override;
    void LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object) override;

    // The columns query of one table or view: its own columns that are not hidden, user types
    // written as "schema"."type"; schema and name go in as string literals.
    static std::u16string ColumnsSQL(std::u16string_view schema, std::u16string_view name);
};

extern const TtlSyntaxProviderClass DB2SyntaxProviderClass;

} // namespace orvex
