#pragma once
// The syntax provider of the Access (Jet) dialect and the extender that holds a SELECT block's
// TOP and INTO parts.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/SyntaxProvider.h"

namespace orvex {

enum class TAccessServerVersion { svMSJET3, svMSJET4 };

class TAccessSubQuerySelectExpressionExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    explicit TAccessSubQuerySelectExpressionExtender(TtlBaseSQLContext* context);

    TSQLSubQueryTopRows* TopPart() const { return FieldAs<TSQLSubQueryTopRows>(FTopSlot); }
    void SetTopPart(std::unique_ptr<TSQLSubQueryTopRows> v) { SetField(FTopSlot, v.release()); }
    TSQLQualifiedName* IntoTarget() const { return FieldAs<TSQLQualifiedName>(FIntoSlot); }
    void SetIntoTarget(std::unique_ptr<TSQLQualifiedName> v) { SetField(FIntoSlot, v.release()); }

    // Select, mode, Top, list, Into, then the block's other clauses.
    void BuildNodeSQL(TastNode& node, TSQLBuilder& builder, TSQLBuilderSelectFormat& format) override;

private:
    int FTopSlot;
    int FIntoSlot;
};

class TtlMSAccessSyntaxProvider : public TtlBaseSyntaxProvider {
public:
    TtlMSAccessSyntaxProvider();

    TAccessServerVersion ServerVersion() const { return FServerVersion; }
    // Stores the version and tells the provider's subscribers.
    void SetServerVersion(TAccessServerVersion value);
    // Stored and copied with the provider.
    bool LoadQueriesWithParameters = false;
    bool LoadLinkedTables = true;

    TtlScannerClass GetScannerClass() const override;
    TtlParserClass GetParserClass() const override;
    void PrepareParser(TtlBaseParser& parser) override;
    TtlIdentCaseSensitivity GetIdentCaseSens() const override { return TtlIdentCaseSensitivity::icsNonSensitive; }
    std::u16string GetIdentQuoteBegin() const override { return u"["; }
    std::u16string GetIdentQuoteEnd() const override { return u"]"; }
    void GetDialectAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetStandardAggregateNames(TSQLQualifiedNamesList& list) const override;
    void GetComparisonOperators(std::vector<std::u16string>& list) const override;
    bool IsAcceptedPlainIdentifier(std::u16string_view text) const override;
    bool IsBracketJoinGroups() const override { return true; }
    bool IsSupportCrossJoin() const override { return false; }
    bool IsSupportDerivedTables() const override { return FServerVersion == TAccessServerVersion::svMSJET4; }
    bool IsSupportDatabases() const override { return false; }
    bool IsSupportSchemas() const override { return false; }
    bool IsAsRequiredForExpressionAlias() const override { return true; }
    std::u16string GetUpperFunctionName() const override { return u"UCase"; }
    std::u16string GetDescription() const override { return u"MS Access"; }
    std::string GetPropertiesFormClass(TtlQBObjectKind kind) const override
    {
        return DialectPropertiesFormClass(kind, "TtlQueryPropsAccessForm");
    }
    // The engine's date probe: 2 for an Access source; the base's answer when it cannot run SQL.
    int IsSupportConnectedServer(TtlBaseMetadataProvider* provider) override;
    std::u16string GetFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view object) const override;

    // The base's copy; from another Access provider also the version and the two switches.
    void Assign(const TtlBaseSyntaxProvider& source);

private:
    TAccessServerVersion FServerVersion = TAccessServerVersion::svMSJET4;
};

extern const TtlSyntaxProviderClass MSAccessSyntaxProviderClass;

} // namespace orvex
