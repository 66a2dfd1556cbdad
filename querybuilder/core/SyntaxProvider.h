#pragma once
// The syntax provider stands for one SQL dialect: scanner and parser classes, identifier quoting
// and case rule, name lists, the constructs the dialect allows and the extender classes that
// print its own clauses. This file also holds the two class registries and the start-up and
// shutdown of the query-builder core.
#include "querybuilder/core/AST.h"
#include "querybuilder/core/Events.h"
#include "querybuilder/core/Parser.h"
#include "querybuilder/core/Scanner.h"

#include <memory>
#include <string>
#include <vector>

namespace orvex {

class TtlBaseSQLContext;
class TtlMetadataObject;
class TtlMetadataTable;
class TtlMetadataView;
class TtlMetadataProcedure;
class TtlMetadataSynonym;
class TtlMetadataFieldsList;
class TtlBaseMetadataProvider;
class TtlMetadataContainer;
class TtlMetadataFilter;

enum class TtlIdentCaseSensitivity { icsNonSensitive, icsSensitiveUpperCase, icsSensitiveLowerCase };

// The kinds of query-model object that may have a properties dialog. The model lives above the
// core, so the provider is asked by kind.
enum class TtlQBObjectKind { Other, Link, Datasource, UnionSubQuery };

// The names of the properties dialogs a provider may answer; the windowed layer maps each name
// to its dialog.
inline constexpr const char* kLinkPropsForm = "TtlLinkPropsForm";
inline constexpr const char* kDatasourcePropsForm = "TtlDatasourcePropsForm";

struct TastClassToExtenderEntry {
    const TastClass* NodeClass;
    const TastClass* ExtenderClass;
};

class TtlBaseSyntaxProvider {
public:
    TtlBaseSyntaxProvider();
    // Fires the destroy event first, so contexts that use the provider drop it.
    virtual ~TtlBaseSyntaxProvider();
    TtlBaseSyntaxProvider(const TtlBaseSyntaxProvider&) = delete;
    TtlBaseSyntaxProvider& operator=(const TtlBaseSyntaxProvider&) = delete;

    virtual TtlScannerClass GetScannerClass() const = 0;
    virtual TtlParserClass GetParserClass() const = 0;
    virtual void PrepareScanner(TtlBaseScanner& /*scanner*/) {}
    // Dialects store their server-version number in the parser here.
    virtual void PrepareParser(TtlBaseParser& /*parser*/) {}
    virtual TtlIdentCaseSensitivity GetIdentCaseSens() const { return FIdentCaseSens; }
    virtual void SetIdentCaseSens(TtlIdentCaseSensitivity value);
    virtual std::u16string GetIdentQuoteBegin() const { return u"\""; }
    virtual std::u16string GetIdentQuoteEnd() const { return u"\""; }
    // Exact class first; with allowAncestors the nearest registered ancestor (the first
    // registered among equally near ones).
    virtual const TastClass* FindExtenderClass(const TastClass& nodeClass, bool allowAncestors) const;
    virtual void GetStarAggregateNames(TSQLQualifiedNamesList& list) const;
    virtual void GetDialectAggregateNames(TSQLQualifiedNamesList& list) const;
    virtual void GetStandardAggregateNames(TSQLQualifiedNamesList& list) const;
    virtual void GetBuiltinFunctionNames(TSQLQualifiedNamesList& list) const;
    virtual void GetComparisonOperators(std::vector<std::u16string>& list) const;
    virtual void GetUnionOperators(std::vector<std::u16string>& list) const;
    virtual bool IsAcceptedPlainIdentifier(std::u16string_view /*text*/) const { return true; }
    virtual bool IsSupportJoinSyntax() const { return true; }
    virtual bool IsBracketJoinGroups() const { return false; }
    virtual bool IsSupportOuterJoinMarks() const { return false; }
    virtual bool IsSupportStarEqualJoins() const { return false; }
    virtual bool IsSupportCrossJoin() const { return true; }
    // Whether a logical expression may be output, sorted, grouped and aggregated like a value.
    virtual bool IsConditionSelectable() const { return false; }
    virtual bool IsShowAllColumnsItem() const { return true; }
    virtual bool IsSupportUnions() const { return true; }
    virtual bool IsSupportUnionBrackets() const { return true; }
    virtual bool IsSupportDerivedTables() const { return true; }
    virtual bool IsSupportNullsOrdering() const { return false; }
    virtual bool IsSupportUnionsInSubQueries() const { return true; }
    virtual bool IsSupportUnionBracketsInSubQueries() const { return true; }
    virtual bool IsSupportDerivedTablesInSubQueries() const { return true; }
    virtual bool IsSupportDatabases() const { return true; }
    virtual bool IsSupportSchemas() const { return true; }
    virtual bool IsEmptyParenthesesForFunctions() const { return true; }
    virtual bool IsOuterKeywordRequired() const { return false; }
    virtual bool IsInnerKeywordRequired() const { return true; }
    virtual bool IsAsRequiredForExpressionAlias() const { return false; }
    // The same setting under the name the dialects use; only IsConditionSelectable is overridden.
    bool IsSupportConditionsAsValues() const { return IsConditionSelectable(); }
    virtual bool IsAsRequiredForObjectAlias() const { return false; }
    virtual std::u16string GetUpperFunctionName() const { return u"upper"; }
    virtual std::u16string GetDescription() const;
    // The name of the properties dialog for a model object of the kind; empty for none.
    virtual std::string GetPropertiesFormClass(TtlQBObjectKind /*kind*/) const { return {}; }
    // The dialects' answer: the shared link and datasource dialogs, and the dialect's own query
    // dialog (none when null).
    static std::string DialectPropertiesFormClass(TtlQBObjectKind kind, const char* queryForm = nullptr)
    {
        if (kind == TtlQBObjectKind::Link)
            return kLinkPropsForm;
        if (kind == TtlQBObjectKind::Datasource)
            return kDatasourcePropsForm;
        if (kind == TtlQBObjectKind::UnionSubQuery && queryForm != nullptr)
            return queryForm;
        return {};
    }
    virtual std::u16string GetFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view object) const;
    virtual std::u16string GetTableFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view table) const;
    virtual std::u16string GetViewFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view view) const;
    virtual std::u16string GetProcedureFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view procedure,
                                                      std::u16string_view arguments) const;
    virtual std::u16string GetSynonymFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view synonym) const;
    virtual std::u16string WrapTableFunction(std::u16string_view text) const { return std::u16string(text); }
    virtual bool IsDecimalType(std::u16string_view typeName) const;
    virtual bool IsNonCharacterType(std::u16string_view /*typeName*/) const { return true; }

    // Field loading: each needs the context's metadata provider; the dialects' catalog hooks
    // (Fetch...) run first, then the provider's own loading.
    virtual void LoadTableFields(TtlBaseSQLContext& context, TtlMetadataTable& table);
    virtual void LoadViewFields(TtlBaseSQLContext& context, TtlMetadataView& view);
    virtual void LoadProcedureMetadata(TtlBaseSQLContext& context, TtlMetadataProcedure& procedure);
    virtual void LoadSynonymFields(TtlBaseSQLContext& context, TtlMetadataSynonym& synonym);
    virtual void LoadFieldsOfQuery(TtlBaseSQLContext& context, std::u16string_view query, TtlMetadataFieldsList& fields);
    virtual void LoadObjectFields(TtlBaseSQLContext& /*context*/, TtlMetadataObject& /*object*/) {}
    virtual void FetchTableFields(TtlBaseSQLContext& context, TtlMetadataTable& table);
    virtual void FetchViewFields(TtlBaseSQLContext& context, TtlMetadataView& view);
    virtual void FetchProcedureParameters(TtlBaseSQLContext& /*context*/, TtlMetadataProcedure& /*procedure*/) {}
    virtual void FetchProcedureFields(TtlBaseSQLContext& context, TtlMetadataProcedure& procedure);
    virtual void FetchSynonymFields(TtlBaseSQLContext& context, TtlMetadataSynonym& synonym);

    // Catalog requests: the base hands them to the context's metadata provider; dialects answer
    // through their catalog loaders first. IsSupportConnectedServer: 2 this server, 1 another
    // server answered, 0 the probe failed, 3 cannot tell.
    virtual int IsSupportConnectedServer(TtlBaseMetadataProvider* /*provider*/) { return 3; }
    virtual void GetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list);
    virtual void GetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list,
                                const TSQLQualifiedName* database);
    virtual void LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                     const TtlMetadataFilter* filter, const TSQLQualifiedName* database);
    virtual void LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                       const TtlMetadataFilter* filter, const TSQLQualifiedName* database);
    virtual void LoadCustomAggregateFunctions(TtlBaseSQLContext& /*context*/, TtlMetadataContainer& /*container*/,
                                              const TSQLQualifiedName* /*database*/)
    {
    }
    // Raise when the dialect has no databases (schemas); the caller owns the name (nil: none).
    virtual std::unique_ptr<TSQLQualifiedName> GetDefaultDatabaseName(TtlBaseSQLContext& context);
    virtual void GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list);
    // The schema whose objects carry no schema (nil: the dialect has none).
    virtual std::unique_ptr<TastTokenIdentifier> GetPublicSchemaName(TtlBaseSQLContext& /*context*/) { return nullptr; }

    // Name binding: the field of a list a column names (-1 for none), and how many of the
    // column's outer parts name an object (-1 when they do not).
    virtual int FindFieldIndex(const TSQLQualifiedName& column, const TtlMetadataFieldsList& fields) const;
    virtual int MatchQualifiedName(const TSQLQualifiedName& column, const TSQLQualifiedName& object) const;

    bool DenyIntoClause() const { return FDenyIntoClause; }
    void SetDenyIntoClause(bool value) { FDenyIntoClause = value; }
    void Assign(const TtlBaseSyntaxProvider& source);
    void NotifyChanged() { FChangedEvent.Fire(this); }

    std::unique_ptr<TtlBaseScanner> CreateScanner();
    std::unique_ptr<TtlBaseParser> CreateParser(TtlBaseScanner* scanner, TtlBaseSQLContext* context);
    // Raises when an extender is already registered for exactly that node class.
    void RegisterExtender(const TastClass& nodeClass, const TastClass& extenderClass);
    static int FindExtenderDistance(const TastClass& nodeClass, const TastClass& ancestor)
    {
        return nodeClass.DistanceTo(ancestor);
    }
    // The name of the set operator's picture ("TLQB_UNIONALL", ...), nullptr for none.
    static const char* GetUnionOperatorBitmap(std::u16string_view operatorText);

    TtlNotificationEvent& ChangedEvent() { return FChangedEvent; }
    TtlNotificationEvent& DestroyEvent() { return FDestroyEvent; }

private:
    std::vector<TastClassToExtenderEntry> FExtenders;
    TtlIdentCaseSensitivity FIdentCaseSens = TtlIdentCaseSensitivity::icsSensitiveUpperCase;
    TtlNotificationEvent FChangedEvent;
    TtlNotificationEvent FDestroyEvent;
    bool FDenyIntoClause = false;
};

// Class reference of a provider: its name and virtual constructor.
struct TtlSyntaxProviderClass {
    const char* Name;
    std::unique_ptr<TtlBaseSyntaxProvider> (*Create)();
};

template <class T>
std::unique_ptr<TtlBaseSyntaxProvider> CreateProviderOf()
{
    return std::make_unique<T>();
}

class TtlSyntaxProvidersList {
public:
    void RegisterProvider(const TtlSyntaxProviderClass& providerClass) { FClasses.push_back(&providerClass); }
    int Count() const { return static_cast<int>(FClasses.size()); }
    const TtlSyntaxProviderClass& Items(int index) const { return *FClasses[static_cast<std::size_t>(index)]; }

private:
    std::vector<const TtlSyntaxProviderClass*> FClasses;
};

// Created empty and left empty: no metadata provider registers itself in this system.
class TtlMetadataProvidersList {
public:
    int Count() const { return 0; }
};

// Start-up of the core: the pools and the two registries. Dialects register their providers
// afterwards with an explicit call (static registrars would vanish from static libraries).
// Repeated calls are counted; the last StopQueryBuilderCore frees everything in reverse order.
void StartQueryBuilderCore();
void StopQueryBuilderCore();
bool QueryBuilderCoreStarted();
TtlSyntaxProvidersList& SyntaxProviders();
TtlMetadataProvidersList& MetadataProviders();

// StartQueryBuilderCore/StopQueryBuilderCore as a scope.
class TtlQueryBuilderCore {
public:
    TtlQueryBuilderCore() { StartQueryBuilderCore(); }
    ~TtlQueryBuilderCore() { StopQueryBuilderCore(); }
    TtlQueryBuilderCore(const TtlQueryBuilderCore&) = delete;
    TtlQueryBuilderCore& operator=(const TtlQueryBuilderCore&) = delete;
};

} // namespace orvex
