#pragma once
// The object every node of one query builder shares: the syntax provider, the metadata
// provider and container, six text builders, the provider-change event, the parse entry points
// and the rules for comparing identifiers and names.
#include "querybuilder/core/AST.h"
#include "querybuilder/core/SQLBuilder.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/SyntaxProvider.h"
#include "querybuilder/core/UpdatablePersistent.h"

#include <memory>
#include <string>

namespace orvex {

class TtlBaseMetadataProvider;
class TtlMetadataContainer;
class TtlMetadataTable;
class TtlMetadataView;
class TtlMetadataProcedure;
class TtlMetadataSynonym;
class TtlMetadataFieldsList;

class TtlBaseSQLContext : public TtlUpdatablePersistent {
public:
    explicit TtlBaseSQLContext(TtlUpdatablePersistent* owner = nullptr);
    ~TtlBaseSQLContext() override;

    TtlBaseSyntaxProvider* SyntaxProvider() const { return FSyntaxProvider; }
    void SetSyntaxProvider(TtlBaseSyntaxProvider* provider);
    TtlBaseMetadataProvider* MetadataProvider() const { return FMetadataProvider; }
    void SetMetadataProvider(TtlBaseMetadataProvider* provider);
    TtlMetadataContainer* MetadataContainer() const { return FMetadataContainer; }
    void SetMetadataContainer(TtlMetadataContainer* container);

    TSQLBuilderFast& SQLBuilderPlain() { return *FBuilders[0]; }
    TSQLBuilderFast& SQLBuilderQuoteAll() { return *FBuilders[1]; }
    TSQLBuilderFast& SQLBuilderNoQuotes() { return *FBuilders[2]; }
    TSQLBuilderFast& SQLBuilderServer() { return *FBuilders[3]; }
    TSQLBuilderFast& SQLBuilderServerNoQuotes() { return *FBuilders[4]; }
    TSQLBuilderFast& SQLBuilderCaptions() { return *FBuilders[5]; }
    void SetSQLBuilderPlain(const TSQLBuilder& builder) { SetBuilder(0, builder); }
    void SetSQLBuilderQuoteAll(const TSQLBuilder& builder) { SetBuilder(1, builder); }
    void SetSQLBuilderNoQuotes(const TSQLBuilder& builder) { SetBuilder(2, builder); }
    void SetSQLBuilderServer(const TSQLBuilder& builder) { SetBuilder(3, builder); }
    void SetSQLBuilderServerNoQuotes(const TSQLBuilder& builder) { SetBuilder(4, builder); }
    void SetSQLBuilderCaptions(const TSQLBuilder& builder) { SetBuilder(5, builder); }

    // Providers and builder settings; the container is not copied.
    void Assign(const TtlBaseSQLContext& source);
    void MarkProviderChanged();
    TtlNotificationEvent& ProviderChangedEvent() { return FProviderChangedEvent; }

    // Parse entry points; the caller owns the result.
    // A dialect builder that hands back a node of another class than the entry promises raises.
    std::unique_ptr<TSQLSelectStatement> ParseSelectStatement(std::u16string_view text);
    std::unique_ptr<TSQLExpressionItem> ParseExpression(std::u16string_view text);
    // An item: an expression, or "*" and "t.*", which are items too.
    std::unique_ptr<TSQLSelectItem> ParseSelectItem(std::u16string_view text);
    std::unique_ptr<TSQLExpressionItem> ParseSearchCondition(std::u16string_view text, bool requireLeftOperand,
                                                             bool leftOperandIsCondition);
    std::unique_ptr<TSQLFromSource> ParseFromObject(std::u16string_view text);
    std::unique_ptr<TSQLQualifiedName> TryParseQualifiedName(std::u16string_view text);
    std::unique_ptr<TastTokenIdentifier> TryParseIdentifier(std::u16string_view text);
    std::unique_ptr<TSQLQualifiedName> ParseQualifiedName(std::u16string_view text);
    std::unique_ptr<TastTokenIdentifier> ParseIdentifier(std::u16string_view text);
    bool IsPlainIdentifier(std::u16string_view text);
    std::unique_ptr<TSQLFromObject> CreateFromObject(const TSQLQualifiedName* name, const TastTokenIdentifier* alias);

    // Name comparison.
    std::u16string GetIdentifierKey(const TastTokenIdentifier& identifier) const;
    int CompareIdentifiers(const TastTokenIdentifier& a, const TastTokenIdentifier& b) const;
    int CompareIdentifierTokens(const TastToken& a, const TastToken& b) const;
    bool IdentifiersEqual(const TastTokenIdentifier& a, const TastTokenIdentifier& b) const;
    int CompareQualifiedNames(const TSQLQualifiedName& a, const TSQLQualifiedName& b) const;
    bool QualifiedNamesEqual(const TSQLQualifiedName* a, const TSQLQualifiedName* b) const;
    int CompareNameParts(const TSQLQualifiedName& a, const TSQLQualifiedName& b) const;
    bool NamePartsEqual(const TSQLQualifiedName* a, const TSQLQualifiedName* b) const;
    std::unique_ptr<TastToken> GetObjectPart(const TSQLQualifiedName& name);
    std::unique_ptr<TastToken> GetSchemaPart(const TSQLQualifiedName& name);
    std::unique_ptr<TSQLQualifiedName> GetDatabasePart(const TSQLQualifiedName& name);

    // Aggregate and function names of the provider.
    bool IsStarAggregate(const TSQLQualifiedName& name);
    bool IsDialectAggregate(const TSQLQualifiedName& name);
    bool IsStandardAggregate(const TSQLQualifiedName& name);
    bool IsBuiltinFunction(const TSQLQualifiedName& name);
    void NormalizeAggregateName(TSQLQualifiedName& name);
    // Whether the name, as written or completed with the container's defaults, is one of the
    // container's custom aggregate functions.
    bool IsCustomAggregate(const TSQLQualifiedName& name);
    // The name as written, then completed with the default database and schemas.
    std::unique_ptr<TSQLQualifiedNamesList> GetNameVariants(const TSQLQualifiedName& name);
    void NormalizeFunctionName(TSQLQualifiedName& name);

    // Field loading of metadata objects, through the syntax provider.
    void LoadTableFields(TtlMetadataTable& table);
    void LoadViewFields(TtlMetadataView& view);
    void LoadProcedureMetadata(TtlMetadataProcedure& procedure);
    void LoadSynonymFields(TtlMetadataSynonym& synonym);
    void LoadFieldsOfQuery(std::u16string_view query, TtlMetadataFieldsList& fields);

    // Whether "select 1 as dummy_value from <text> where 0<>0" opens on the metadata provider.
    bool IsObjectQueryable(std::u16string_view objectText);

    // Locale-aware comparison of two texts, with or without regard to case.
    int CompareText(std::u16string_view a, std::u16string_view b, bool caseSensitive) const;
    // A key that two names share exactly when CompareQualifiedNames finds them equal, for lookups
    // in hashed tables; false (and no key) when a part is not an identifier. No name is a name
    // without parts.
    bool QualifiedNameKey(const TSQLQualifiedName* name, std::string& key) const;

protected:
    void DoChanged() override;

private:
    void SetBuilder(int index, const TSQLBuilder& builder);
    void SyntaxProviderSettingsChanged(void* sender);
    void SyntaxProviderDestroyed(void* sender);
    void MetadataProviderDestroyed(void* sender);
    std::unique_ptr<TastNode> RunParse(TtlParseEntry entry, std::u16string_view text, bool errorIfNone,
                                       std::u16string_view errorMessage, bool exactToken = false,
                                       bool requireLeftOperand = true, bool leftOperandIsCondition = false);
    TtlBaseSyntaxProvider& RequireProvider() const;
    bool FindInList(void (TtlBaseSyntaxProvider::*fill)(TSQLQualifiedNamesList&) const,
                    const TSQLQualifiedName& name, TSQLQualifiedName* normalised);
    int CompareTokenLists(const std::vector<TastToken*>& a, const std::vector<TastToken*>& b) const;
    const TSQLQualifiedNamesList& NamesList(void (TtlBaseSyntaxProvider::*fill)(TSQLQualifiedNamesList&) const);

    // The provider's aggregate and function lists, built once per provider setting: building one
    // parses every name, far dearer than the lookup.
    struct TCachedNames {
        void (TtlBaseSyntaxProvider::*Fill)(TSQLQualifiedNamesList&) const;
        std::unique_ptr<TSQLQualifiedNamesList> List;
    };
    std::vector<TCachedNames> FCachedNames;
    std::unique_ptr<TtlBaseScanner> FCachedScanner;
    std::unique_ptr<TtlBaseParser> FCachedParser;
    TtlBaseSyntaxProvider* FSyntaxProvider = nullptr;
    TtlBaseMetadataProvider* FMetadataProvider = nullptr;
    TtlMetadataContainer* FMetadataContainer = nullptr;
    std::unique_ptr<TSQLBuilderFast> FBuilders[6];
    bool FProviderChanged = false;
    TtlNotificationEvent FProviderChangedEvent;
    // One collation per context (case-sensitive and case-blind strengths).
    struct TCollation;
    std::unique_ptr<TCollation> FCollation;
};

} // namespace orvex
