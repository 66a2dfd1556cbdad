#pragma once
// The syntax provider of the universal dialect ("Universal Syntax"): one grammar for many
// servers, with the server-dependent answers of the current server descriptor. With a
// connected metadata provider it can find out which server it talks to.
#include "querybuilder/core/SyntaxProvider.h"
#include "querybuilder/dialects/universal/ServerDescriptors.h"

#include <memory>
#include <string>
#include <vector>

namespace orvex {

class TtlUniversalSyntaxProvider : public TtlBaseSyntaxProvider {
public:
    TtlUniversalSyntaxProvider();

    // Written back as built-in words by GetBuiltinFunctionNames.
    std::vector<std::u16string> BuiltinFunctionNames;
    bool AutoDetectServer = true;

    TtlUniversalSyntaxServerType PreferredServer() const { return FPreferred->ServerType(); }
    // Raises for a value outside the enumeration; the preferred descriptor is then kept.
    void SetPreferredServer(TtlUniversalSyntaxServerType type);
    // The descriptor answering the server-dependent questions now.
    const TtlServerDescriptor& CurrentDescriptor() const { return *FCurrent; }

    TtlServerDescriptor& FindServerDescriptorByServerType(TtlUniversalSyntaxServerType type) const;
    TtlServerDescriptor& DetectServerDescriptor(TtlBaseSQLContext& context) const;
    void SelectCurrentDescriptor(TtlBaseSQLContext& context) { FCurrent = &DetectServerDescriptor(context); }

    TtlScannerClass GetScannerClass() const override;
    TtlParserClass GetParserClass() const override;
    TtlIdentCaseSensitivity GetIdentCaseSens() const override { return FCurrent->GetIdentCaseSens(); }
    std::u16string GetIdentQuoteBegin() const override { return FCurrent->GetIdentQuoteBegin(); }
    std::u16string GetIdentQuoteEnd() const override { return FCurrent->GetIdentQuoteEnd(); }
    void GetBuiltinFunctionNames(TSQLQualifiedNamesList& list) const override;
    void GetUnionOperators(std::vector<std::u16string>& list) const override;
    bool IsSupportJoinSyntax() const override { return true; }
    bool IsBracketJoinGroups() const override { return FCurrent->IsBracketJoinGroups(); }
    bool IsSupportOuterJoinMarks() const override { return false; }
    bool IsSupportStarEqualJoins() const override { return false; }
    bool IsSupportCrossJoin() const override { return FCurrent->IsSupportCrossJoin(); }
    // The core asks the same question under two names.
    bool IsConditionSelectable() const override { return FCurrent->IsSupportConditionsInSelectList(); }
    bool IsShowAllColumnsItem() const override { return true; }
    bool IsSupportUnions() const override { return true; }
    bool IsSupportUnionBrackets() const override { return true; }
    bool IsSupportDerivedTables() const override { return true; }
    bool IsSupportUnionsInSubQueries() const override { return true; }
    bool IsSupportUnionBracketsInSubQueries() const override { return true; }
    bool IsSupportDerivedTablesInSubQueries() const override { return true; }
    bool IsSupportDatabases() const override { return FCurrent->IsSupportDatabases(); }
    bool IsSupportSchemas() const override { return FCurrent->IsSupportSchemas(); }
    bool IsOuterKeywordRequired() const override { return true; }
    bool IsInnerKeywordRequired() const override { return true; }
    bool IsAsRequiredForExpressionAlias() const override { return true; }
    bool IsAsRequiredForObjectAlias() const override { return false; }
    std::u16string GetUpperFunctionName() const override { return u"upper"; }
    std::u16string GetDescription() const override { return u"Universal Syntax"; }
    std::string GetPropertiesFormClass(TtlQBObjectKind kind) const override
    {
        return DialectPropertiesFormClass(kind);
    }
    bool IsNonCharacterType(std::u16string_view typeName) const override;
    // A word the current server reserves is never written as a plain name.
    bool IsAcceptedPlainIdentifier(std::u16string_view text) const override;

    void GetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list) override;
    void LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                             const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    void LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                               const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    std::unique_ptr<TSQLQualifiedName> GetDefaultDatabaseName(TtlBaseSQLContext& context) override;
    void GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list) override;
    void LoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object) override;

private:
    // The current descriptor for a catalog request: detected, or the preferred one.
    void ChooseCurrentDescriptor(TtlBaseSQLContext& context);

    std::vector<std::unique_ptr<TtlServerDescriptor>> FDescriptors; // in detection order
    std::unique_ptr<TtlServerDescriptor> FUnknown;
    TtlServerDescriptor* FPreferred;
    TtlServerDescriptor* FCurrent;
};

extern const TtlSyntaxProviderClass UniversalSyntaxProviderClass;

} // namespace orvex
