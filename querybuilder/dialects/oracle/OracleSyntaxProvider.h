#pragma once
// The syntax provider of the Oracle dialect: the server version (the parser's version number and
// the version-gated lists and flags), the Oracle extenders, the name lists and the catalog answers
// through the Oracle catalog routines and the ALL_TAB_COLUMNS query.
#include "querybuilder/core/SyntaxProvider.h"

#include <string>
#include <vector>

namespace orvex {

enum class TtlQBServerVersionOracle : std::uint8_t { svOracle7, svOracle8, svOracle9, svOracle10, svOracle11 };

class TtlOracleSyntaxProvider : public TtlBaseSyntaxProvider {
public:
    TtlOracleSyntaxProvider();

    TtlQBServerVersionOracle ServerVersion() const { return FServerVersion; }
    // Notifies a change only when the value differs.
    void SetServerVersion(TtlQBServerVersionOracle value);
    // The number the grammar's version gates test: 7, 8, 9, and 10 for the later servers.
    int ParserVersion() const;

    TtlScannerClass GetScannerClass() const override;
    TtlParserClass GetParserClass() const override;
    void PrepareParser(TtlBaseParser& parser) override;
    void GetStarAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetDialectAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetStandardAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetBuiltinFunctionNames(TSQLQualifiedNamesList& list) const override;
    void GetComparisonOperators(std::vector<std::u16string>& list) const override;
    void GetUnionOperators(std::vector<std::u16string>& list) const override;
    bool IsSupportJoinSyntax() const override { return FServerVersion >= TtlQBServerVersionOracle::svOracle9; }
    bool IsSupportOuterJoinMarks() const override { return true; }
    bool IsSupportCrossJoin() const override { return FServerVersion >= TtlQBServerVersionOracle::svOracle9; }
    bool IsSupportNullsOrdering() const override { return true; }
    bool IsSupportDatabases() const override { return false; }
    bool IsSupportSchemas() const override { return true; }
    std::u16string GetDescription() const override { return u"Oracle"; }
    std::string GetPropertiesFormClass(TtlQBObjectKind kind) const override
    {
        return DialectPropertiesFormClass(kind, "TtlQueryPropsOracleForm");
    }
    std::u16string GetFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view object) const override;
    bool IsNonCharacterType(std::u16string_view typeName) const override;

    int IsSupportConnectedServer(TtlBaseMetadataProvider* provider) override;
    void GetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list,
                        const TSQLQualifiedName* database) override;
    void LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                             const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    void LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                               const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    void LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object) override;
    void GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list) override;
    std::unique_ptr<TastTokenIdentifier> GetPublicSchemaName(TtlBaseSQLContext& context) override;

    // The column query of one object: owner and name as string literals, inner quotes doubled.
    static std::u16string ColumnsSQL(std::u16string_view owner, std::u16string_view object);

    // The base's copy and, from another Oracle provider, the server version.
    void Assign(const TtlBaseSyntaxProvider& source);

private:
    TtlQBServerVersionOracle FServerVersion = TtlQBServerVersionOracle::svOracle11;
};

extern const TtlSyntaxProviderClass OracleSyntaxProviderClass;

} // namespace orvex
