#pragma once
// What the catalog routines of every server share: the usable-provider and queryable tests, the
// one-value read and the fetcher loads that answer "not handled" when the query fails to open.
#include "querybuilder/core/metadata/MetadataFetchers.h"

#include <memory>
#include <optional>
#include <string>

namespace orvex {

class TtlBaseMetadataProvider;

namespace catalog {

bool UsableProvider(TtlBaseSQLContext& context);
bool UsableProvider(TtlBaseMetadataProvider* provider);
bool Queryable(TtlBaseSQLContext& context, std::u16string_view text);
std::optional<std::u16string> FirstValue(TDataSet& dataset);
// Any failure reads as no value.
std::optional<std::u16string> OneValue(TtlBaseMetadataProvider& provider, std::u16string_view sql);
std::unique_ptr<TSQLQualifiedName> OnePartName(TtlBaseSQLContext& context, const std::optional<std::u16string>& text,
                                               bool quoted);
bool SameAsCurrent(TtlBaseSQLContext& context, const TSQLQualifiedName* database, const TSQLQualifiedName* current);
std::u16string ServerText(const TSQLQualifiedName& name);
std::u16string SQLText(const TSQLQualifiedName& name);
std::u16string UnquotedText(const TSQLQualifiedName& name);
bool IdentifiersCaseSensitive(TtlBaseSQLContext& context);
// False when the query does not open (or lacks requiredColumn); errors while rows load pass.
bool LoadObjects(TtlMetadataObjectFetcherFromQuery& fetcher, TtlMetadataContainer& container,
                 const TtlMetadataFilter* filter, const TSQLQualifiedName* database,
                 std::u16string_view requiredColumn = {});
bool LoadRelations(TtlMetadataRelationsFetcherFromQuery& fetcher, TtlMetadataContainer& container,
                   const TtlMetadataFilter* filter, const TSQLQualifiedName* database);
bool LoadDatabases(TtlMetadataDatabasesFetcherFromQuery& fetcher, TSQLQualifiedNamesList& list);
bool LoadSchemas(TtlMetadataSchemasFetcherFromQuery& fetcher, TSQLIdentifiersCollection& list);
void SetTypeColumns(TtlMetadataObjectFetcherFromDataset& fetcher, std::u16string schema, std::u16string name,
                    std::u16string type);

} // namespace catalog
} // namespace orvex
