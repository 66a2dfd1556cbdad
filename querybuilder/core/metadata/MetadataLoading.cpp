// Field loading through the SQL context and the syntax provider, and the provider's name
// matching that name binding uses.
#include "platform/base/Exception.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/MetadataProvider.h"

namespace orvex {

namespace {

// The Load methods below call this before they touch a list, outside the try blocks of FillOnce. A
// missing metadata provider therefore reaches the caller as an exception, while a failing catalog
// hook or query is swallowed.
[[noreturn]] void RaiseNoMetadataProvider()
{
    throw Exception(U8(QBText("tlQBNoMetadataProvider", u"Metadata provider is not specified")));
}

// Clears the list and runs the catalog hook, then the metadata provider's loading, once,
// unless the list is loaded; a failing step leaves the list as far as it got.
template <class List, class Hook, class Load>
void FillOnce(List& list, Hook&& hook, Load&& load)
{
    if (list.Loaded)
        return;
    TtlUpdateScope scope(list);
    // Clearing comes only after the Loaded test, so a list that is already loaded keeps its fields
    // and both steps are skipped.
    list.Clear();
    // Each step has its own try, so a hook that throws halfway still lets the provider's step run
    // on the fields added so far. The provider's step also runs after a hook that succeeded, since
    // Loaded is tested only on entry.
    try {
        hook();
    } catch (const std::exception&) {
    }
    try {
        load();
    } catch (const std::exception&) {
    }
}

} // namespace

// Chooses between two routes. A metadata provider that cannot execute SQL gets the whole request;
// otherwise the list is filled here by the catalog hook first and the provider's query step
// second. The second step can then refine what the first one found.
void TtlBaseSyntaxProvider::LoadTableFields(TtlBaseSQLContext& context, TtlMetadataTable& table)
{
    if (context.MetadataProvider() == nullptr)
        RaiseNoMetadataProvider();
    TtlBaseMetadataProvider& provider = *context.MetadataProvider();
    // This return comes before FillOnce, so on this route the list is neither cleared nor tested
    // for Loaded here; both are left to the provider.
    if (!provider.CanExecuteSQL())
        return provider.LoadTableFields(context, table);
    TtlUpdateScope scope(table);
    FillOnce(table.OwnFields(), [&] { FetchTableFields(context, table); },
             [&] { provider.LoadTableFieldsByQuery(context, table); });
}

void TtlBaseSyntaxProvider::LoadViewFields(TtlBaseSQLContext& context, TtlMetadataView& view)
{
    if (context.MetadataProvider() == nullptr)
        RaiseNoMetadataProvider();
    TtlBaseMetadataProvider& provider = *context.MetadataProvider();
    if (!provider.CanExecuteSQL())
        return provider.LoadViewFields(context, view);
    TtlUpdateScope scope(view);
    FillOnce(view.OwnFields(), [&] { FetchViewFields(context, view); },
             [&] { provider.LoadViewFieldsByQuery(context, view); });
}

// Parameters and result fields are two lists with a FillOnce each. A parameter list that is
// already loaded, or that fails to load, does not keep the fields from loading. The provider's
// LoadProcedureFields covers both lists on the route without SQL.
void TtlBaseSyntaxProvider::LoadProcedureMetadata(TtlBaseSQLContext& context, TtlMetadataProcedure& procedure)
{
    if (context.MetadataProvider() == nullptr)
        RaiseNoMetadataProvider();
    TtlBaseMetadataProvider& provider = *context.MetadataProvider();
    if (!provider.CanExecuteSQL())
        return provider.LoadProcedureFields(context, procedure);
    TtlUpdateScope scope(procedure);
    FillOnce(procedure.Parameters(), [&] { FetchProcedureParameters(context, procedure); },
             [&] { provider.LoadProcedureParameters(context, procedure); });
    FillOnce(procedure.OwnFields(), [&] { FetchProcedureFields(context, procedure); },
             [&] { provider.LoadProcedureFieldsByQuery(context, procedure); });
}

void TtlBaseSyntaxProvider::LoadSynonymFields(TtlBaseSQLContext& context, TtlMetadataSynonym& synonym)
{
    if (context.MetadataProvider() == nullptr)
        RaiseNoMetadataProvider();
    TtlBaseMetadataProvider& provider = *context.MetadataProvider();
    if (!provider.CanExecuteSQL())
        return provider.LoadSynonymFields(context, synonym);
    TtlUpdateScope scope(synonym);
    FillOnce(synonym.OwnFields(), [&] { FetchSynonymFields(context, synonym); },
             [&] { provider.LoadSynonymFieldsByQuery(context, synonym); });
}

// A free query text has no catalog entry, so there is no hook step and no Loaded test: every call
// goes to the provider, whose base version empties the list and reads it again.
void TtlBaseSyntaxProvider::LoadFieldsOfQuery(TtlBaseSQLContext& context, std::u16string_view query,
                                              TtlMetadataFieldsList& fields)
{
    if (context.MetadataProvider() == nullptr)
        RaiseNoMetadataProvider();
    context.MetadataProvider()->LoadQueryFields(context, query, fields);
}

// Runs as the hook step of FillOnce, as do the three methods below. An exception thrown here ends
// only that step, and the provider's query step follows.
void TtlBaseSyntaxProvider::FetchTableFields(TtlBaseSQLContext& context, TtlMetadataTable& table)
{
    LoadObjectFields(context, table);
}

void TtlBaseSyntaxProvider::FetchViewFields(TtlBaseSQLContext& context, TtlMetadataView& view)
{
    LoadObjectFields(context, view);
}

void TtlBaseSyntaxProvider::FetchProcedureFields(TtlBaseSQLContext& context, TtlMetadataProcedure& procedure)
{
    LoadObjectFields(context, procedure);
}

void TtlBaseSyntaxProvider::FetchSynonymFields(TtlBaseSQLContext& context, TtlMetadataSynonym& synonym)
{
    LoadObjectFields(context, synonym);
}

// Looks for the column in two passes over the whole list, so a field whose real name matches wins
// over an earlier field that matches only by its alternative name. Returns -1 when neither pass
// finds one.
int TtlBaseSyntaxProvider::FindFieldIndex(const TSQLQualifiedName& column, const TtlMetadataFieldsList& fields) const
{
    TtlBaseSQLContext* context = column.Context();
    for (int i = 0; i < fields.Count(); ++i)
        if (context->QualifiedNamesEqual(&fields.Items(i)->Name(), &column))
            return i;
    // An alternative name is a single plain text, so a column of several parts cannot match one.
    if (column.PartCount() != 1)
        return -1;
    // This pass ignores case by comparing upper-cased texts, whereas the first pass leaves the
    // comparison to the context's QualifiedNamesEqual.
    const std::u16string upper = QBUpper(column.Part(0)->Text());
    for (int i = 0; i < fields.Count(); ++i) {
        const std::u16string& alt = fields.Items(i)->AltName;
        if (!alt.empty() && QBUpper(alt) == upper)
            return i;
    }
    return -1;
}

// Tells how many leading parts of the column name denote the object, or -1 when they do not fit.
// The column is tried as written, then with the default database in front, then with the database
// and each default schema. For the object db.s.t, the column db.s.t.c gives 3, s.t.c gives 2 and
// t.c gives 1.
int TtlBaseSyntaxProvider::MatchQualifiedName(const TSQLQualifiedName& column, const TSQLQualifiedName& object) const
{
    if (column.PartCount() < 2)
        return -1;
    TtlBaseSQLContext* context = column.Context();
    std::vector<TastToken*> objectParts, columnParts;
    // Naming the class in the call bypasses virtual dispatch, so the parts come from
    // TSQLQualifiedName's own version. The vectors hold plain pointers and own no tokens.
    object.TSQLQualifiedName::CollectIdentifiers(objectParts);
    column.TSQLQualifiedName::CollectIdentifiers(columnParts);
    auto isPrefixOf = [context](const std::vector<TastToken*>& full, const std::vector<TastToken*>& prefix) {
        // The prefix has to be strictly shorter, because at least one part must remain after the
        // object name to name the field.
        if (prefix.size() >= full.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (context->CompareIdentifierTokens(*full[i], *prefix[i]) != 0)
                return false;
        return true;
    };
    // Kept as int so that the subtractions below are done in signed arithmetic.
    const int objectCount = static_cast<int>(objectParts.size());
    if (isPrefixOf(columnParts, objectParts))
        return objectCount;
    TtlMetadataContainer* container = context->MetadataContainer();
    if (container == nullptr)
        return -1;
    std::vector<TastToken*> database;
    container->DefaultDatabase().TSQLQualifiedName::CollectIdentifiers(database);
    const int databaseCount = static_cast<int>(database.size());
    std::vector<TastToken*> full = database;
    full.insert(full.end(), columnParts.begin(), columnParts.end());
    // The database parts were added here and not written in the column, so they are taken off the
    // count: with db in front of s.t.c, three parts match and 3 - 1 = 2 is returned.
    if (isPrefixOf(full, objectParts))
        return objectCount - databaseCount;
    const TSQLIdentifiersCollection& schemas = container->DefaultSchemas();
    // Default schemas are tried in list order and the first fit wins. The name is rebuilt from the
    // database for each one, so no earlier schema stays in it.
    for (int i = 0; i < schemas.Count(); ++i) {
        full = database;
        full.push_back(schemas.Identifier(i));
        full.insert(full.end(), columnParts.begin(), columnParts.end());
        // One more part is taken off for the added schema: t.c becomes db.s.t.c, and 3 - 1 - 1 =
        // 1.
        if (isPrefixOf(full, objectParts))
            return objectCount - databaseCount - 1;
    }
    return -1;
}

// The context's entry to field loading, like the four methods below: it passes itself to the
// syntax provider, which decides between the catalog hook and the metadata provider.
void TtlBaseSQLContext::LoadTableFields(TtlMetadataTable& table)
{
    RequireProvider().LoadTableFields(*this, table);
}

void TtlBaseSQLContext::LoadViewFields(TtlMetadataView& view)
{
    RequireProvider().LoadViewFields(*this, view);
}

void TtlBaseSQLContext::LoadProcedureMetadata(TtlMetadataProcedure& procedure)
{
    RequireProvider().LoadProcedureMetadata(*this, procedure);
}

void TtlBaseSQLContext::LoadSynonymFields(TtlMetadataSynonym& synonym)
{
    RequireProvider().LoadSynonymFields(*this, synonym);
}

void TtlBaseSQLContext::LoadFieldsOfQuery(std::u16string_view query, TtlMetadataFieldsList& fields)
{
    RequireProvider().LoadFieldsOfQuery(*this, query, fields);
}

} // namespace orvex
