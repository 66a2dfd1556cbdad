// The syntax-provider base's catalog requests, handed to the context's metadata provider, and
// the context's probe of whether an object can be queried.
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/MetadataProvider.h"

namespace orvex {

namespace {

// Sends catalog requests to whichever metadata provider the context holds at that moment. The
// forwarding methods fetch it through the lookup below, which throws when there is none, so they
// hold no null test of their own. The two requests for defaults first ask the dialect whether it
// knows databases or schemas at all. The queryable probe runs a query instead of reading a catalog
// and reports its failure as false.
TtlBaseMetadataProvider& RequireMetadataProvider(TtlBaseSQLContext& context)
{
    if (context.MetadataProvider() == nullptr)
        throw Exception(U8(QBText("tlQBNoMetadataProvider", u"Metadata provider is not specified")));
    return *context.MetadataProvider();
}

} // namespace

void TtlBaseSyntaxProvider::GetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list)
{
    RequireMetadataProvider(context).GetDatabasesList(context, list);
}

void TtlBaseSyntaxProvider::GetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list,
                                           const TSQLQualifiedName* database)
{
    RequireMetadataProvider(context).GetSchemasList(context, list, database);
}

void TtlBaseSyntaxProvider::LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    RequireMetadataProvider(context).LoadMetadataObjects(context, container, filter, database);
}

void TtlBaseSyntaxProvider::LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                  const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    RequireMetadataProvider(context).LoadMetadataRelations(context, container, filter, database);
}

std::unique_ptr<TSQLQualifiedName> TtlBaseSyntaxProvider::GetDefaultDatabaseName(TtlBaseSQLContext& context)
{
    // Tested before the provider is looked up, so a dialect without databases gives this message
    // even when no provider is set.
    if (!IsSupportDatabases())
        throw Exception("The server doesn't support queries with objects from different databases.");
    return RequireMetadataProvider(context).GetDefaultDatabaseName(context);
}

void TtlBaseSyntaxProvider::GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list)
{
    if (!IsSupportSchemas())
        throw Exception("The server doesn't support schemas.");
    RequireMetadataProvider(context).GetDefaultSchemaNames(context, list);
}

bool TtlBaseSQLContext::IsObjectQueryable(std::u16string_view objectText)
{
    // A missing provider throws here, outside the try block, while a provider that cannot run SQL
    // just gives false.
    TtlBaseMetadataProvider& provider = RequireMetadataProvider(*this);
    if (!provider.CanExecuteSQL())
        return false;
    try {
        // The condition is never true, so the query returns no rows and only shows whether the
        // server accepts the name. The text goes in as it stands: the caller must pass it already
        // rendered for the server.
        std::u16string sql = u"select 1 as dummy_value from ";
        sql += objectText;
        sql += u" where 0<>0";
        provider.OpenQuery(sql);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orvex
