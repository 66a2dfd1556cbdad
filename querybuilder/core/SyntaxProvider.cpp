/*
 * Supplies the default answers that a SQL dialect inherits and keeps the global state of the
 * query-builder core. A dialect overrides the virtual methods; CreateScanner and CreateParser ask
 * it for its classes and pass each new object through a Prepare hook before handing it out. The
 * pools and the two registries exist from the first StartQueryBuilderCore to the matching last
 * StopQueryBuilderCore, and the registry accessors throw outside that span.
 */
#include "querybuilder/core/SyntaxProvider.h"

#include "querybuilder/core/QBText.h"

#include <atomic>

namespace orvex {

namespace detail {
void SetPools(TtlQBWayPointsCache* wayPoints, TtlQBWayPointListsCache* lists);
}

TtlBaseSyntaxProvider::TtlBaseSyntaxProvider() = default;

TtlBaseSyntaxProvider::~TtlBaseSyntaxProvider()
{
    // The derived part is already destroyed here, so a handler that calls back into the provider
    // reaches the base versions of the virtual methods and must not call a pure virtual one such
    // as GetScannerClass.
    FDestroyEvent.Fire(this);
}

void TtlBaseSyntaxProvider::SetIdentCaseSens(TtlIdentCaseSensitivity value)
{
    if (value == GetIdentCaseSens())
        return;
    FIdentCaseSens = value;
    NotifyChanged();
}

const TastClass* TtlBaseSyntaxProvider::FindExtenderClass(const TastClass& nodeClass, bool allowAncestors) const
{
    const TastClass* best = nullptr;
    int bestDistance = 0;
    for (const auto& entry : FExtenders) {
        if (entry.NodeClass == &nodeClass)
            return entry.ExtenderClass;
        if (!allowAncestors)
            continue;
        // Entries whose distance is not positive are passed over. With distances 3, 1 and 1 the
        // second entry is kept, because only a strictly smaller distance replaces it. The loop
        // runs on even then, since an exact match further down must still win.
        const int distance = FindExtenderDistance(nodeClass, *entry.NodeClass);
        if (distance > 0 && (best == nullptr || distance < bestDistance)) {
            best = entry.ExtenderClass;
            bestDistance = distance;
        }
    }
    return best;
}

void TtlBaseSyntaxProvider::RegisterExtender(const TastClass& nodeClass, const TastClass& extenderClass)
{
    // Asks for the exact class only, so a class can get its own extender although an ancestor
    // already has one. The list stores addresses, so both class objects must last as long as the
    // provider.
    if (FindExtenderClass(nodeClass, false) != nullptr)
        throw Exception(fmt::format("Extender for \"{}\" already registered!", nodeClass.Name));
    FExtenders.push_back({&nodeClass, &extenderClass});
}

void TtlBaseSyntaxProvider::GetStarAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    list.AddName(u"Count", false);
}

void TtlBaseSyntaxProvider::GetDialectAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
}

void TtlBaseSyntaxProvider::GetStandardAggregateNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
    for (const char16_t* name : {u"Avg", u"Count", u"Max", u"Min", u"Sum"})
        list.AddName(name, false);
}

void TtlBaseSyntaxProvider::GetBuiltinFunctionNames(TSQLQualifiedNamesList& list) const
{
    list.Clear();
}

void TtlBaseSyntaxProvider::GetComparisonOperators(std::vector<std::u16string>& list) const
{
    list = {u"=", u">", u">=", u"<", u"<=", u"<>"};
}

void TtlBaseSyntaxProvider::GetUnionOperators(std::vector<std::u16string>& list) const
{
    list = {u"Union", u"Union All"};
}

std::u16string TtlBaseSyntaxProvider::GetDescription() const
{
    return u"TtlBaseSyntaxProvider";
}

std::u16string TtlBaseSyntaxProvider::GetFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view object) const
{
    std::u16string sql = u"select ";
    // An empty field list asks for all columns. The condition 0<>0 is never true, so the query
    // describes its columns without returning rows: for Orders it reads select * from Orders a
    // where 0<>0.
    sql += fieldList.empty() ? std::u16string_view(u"*") : fieldList;
    sql += u" from ";
    sql += object;
    sql += u" a where 0<>0";
    return sql;
}

std::u16string TtlBaseSyntaxProvider::GetTableFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view table) const
{
    return GetFieldsProbeSQL(fieldList, table);
}

std::u16string TtlBaseSyntaxProvider::GetViewFieldsProbeSQL(std::u16string_view fieldList, std::u16string_view view) const
{
    return GetFieldsProbeSQL(fieldList, view);
}

std::u16string TtlBaseSyntaxProvider::GetProcedureFieldsProbeSQL(std::u16string_view fieldList,
                                                                 std::u16string_view procedure,
                                                                 std::u16string_view arguments) const
{
    // The call takes the place of the table name: procedure F with arguments 1, 2 gives select *
    // from F(1, 2) a where 0<>0. Without arguments the brackets stay, empty.
    std::u16string call(procedure);
    call += u"(";
    call += arguments;
    call += u")";
    return GetFieldsProbeSQL(fieldList, call);
}

std::u16string TtlBaseSyntaxProvider::GetSynonymFieldsProbeSQL(std::u16string_view fieldList,
                                                               std::u16string_view synonym) const
{
    return GetFieldsProbeSQL(fieldList, synonym);
}

bool TtlBaseSyntaxProvider::IsDecimalType(std::u16string_view typeName) const
{
    const std::u16string upper = QBUpper(typeName);
    return upper == u"DECIMAL" || upper == u"NUMERIC";
}

void TtlBaseSyntaxProvider::Assign(const TtlBaseSyntaxProvider& source)
{
    // Only these two settings are copied; extenders and event handlers stay with the object they
    // were registered on.
    SetIdentCaseSens(source.GetIdentCaseSens());
    SetDenyIntoClause(source.DenyIntoClause());
}

std::unique_ptr<TtlBaseScanner> TtlBaseSyntaxProvider::CreateScanner()
{
    std::unique_ptr<TtlBaseScanner> scanner = GetScannerClass()();
    PrepareScanner(*scanner);
    return scanner;
}

std::unique_ptr<TtlBaseParser> TtlBaseSyntaxProvider::CreateParser(TtlBaseScanner* scanner, TtlBaseSQLContext* context)
{
    std::unique_ptr<TtlBaseParser> parser = GetParserClass()(scanner, context);
    PrepareParser(*parser);
    return parser;
}

const char* TtlBaseSyntaxProvider::GetUnionOperatorBitmap(std::u16string_view operatorText)
{
    const std::u16string upper = QBUpper(operatorText);
    if (upper == u"UNION")
        return "TLQB_UNION";
    if (upper == u"UNION ALL")
        return "TLQB_UNIONALL";
    if (upper == u"EXCEPT" || upper == u"MINUS")
        return "TLQB_EXCEPT";
    if (upper == u"EXCEPT ALL")
        return "TLQB_EXCEPTALL";
    if (upper == u"INTERSECT")
        return "TLQB_INTERSECT";
    if (upper == u"INTERSECT ALL")
        return "TLQB_INTERSECTALL";
    return nullptr;
}

// ---- start-up and shutdown

namespace {
// Plain pointers: the core's objects are made and freed by the start-up and shutdown calls
// alone, never by the order in which static objects of the program are destroyed.
struct TCore {
    TtlQBWayPointsCache* WayPoints = nullptr;
    TtlQBWayPointListsCache* Lists = nullptr;
    TtlSyntaxProvidersList* SyntaxProviders = nullptr;
    TtlMetadataProvidersList* MetadataProviders = nullptr;
};
// Initialized at compile time, so the pointers are null before constructors of static objects run,
// and an accessor called that early throws.
constinit TCore GCore;
int GStarts = 0;
} // namespace

void StartQueryBuilderCore()
{
    if (GStarts++ > 0)
        return;
    GCore.WayPoints = new TtlQBWayPointsCache;
    GCore.Lists = new TtlQBWayPointListsCache;
    detail::SetPools(GCore.WayPoints, GCore.Lists);
    GCore.SyntaxProviders = new TtlSyntaxProvidersList;
    GCore.MetadataProviders = new TtlMetadataProvidersList;
}

void StopQueryBuilderCore()
{
    // A stop without a start is ignored, so the count never drops below zero. Of two nested stops
    // the first goes from 2 to 1 and returns; the second reaches 0 and frees.
    if (GStarts == 0 || --GStarts > 0)
        return;
    delete GCore.MetadataProviders;
    GCore.MetadataProviders = nullptr;
    delete GCore.SyntaxProviders;
    GCore.SyntaxProviders = nullptr;
    // The pools are unhooked before they are deleted, so the pointers handed out at start-up never
    // refer to a freed cache.
    detail::SetPools(nullptr, nullptr);
    delete GCore.Lists;
    GCore.Lists = nullptr;
    delete GCore.WayPoints;
    GCore.WayPoints = nullptr;
}

bool QueryBuilderCoreStarted()
{
    return GStarts > 0;
}

TtlSyntaxProvidersList& SyntaxProviders()
{
    if (!GCore.SyntaxProviders)
        throw Exception("The query-builder core is not started (StartQueryBuilderCore)");
    // The reference is valid only until the last StopQueryBuilderCore deletes the list.
    return *GCore.SyntaxProviders;
}

TtlMetadataProvidersList& MetadataProviders()
{
    if (!GCore.MetadataProviders)
        throw Exception("The query-builder core is not started (StartQueryBuilderCore)");
    return *GCore.MetadataProviders;
}

} // namespace orvex
