/*
 * Presents an Access file to the query builder as a source of metadata. Connection and query calls
 * are passed on to the database object. Loading objects copies the names of tables and views into
 * a list, and the fetcher then walks that list through the same cursor calls a catalog query would
 * answer.
 */
#include "querybuilder/dialects/access/AccessMetadataProvider.h"

#include "metadata/access/AccessMeta.h"
#include "platform/base/Utf.h"
#include "querybuilder/core/metadata/MetadataFetchers.h"

#include <utility>
#include <vector>

namespace orvex {

namespace {

// The file's objects, listed as a catalog query would list them.
class TAccessObjectsFetcher : public TtlBaseMetadataObjectsFetcher {
public:
    TAccessObjectsFetcher(TtlBaseSQLContext& context, std::vector<std::pair<std::u16string, bool>> objects)
        : TtlBaseMetadataObjectsFetcher(context), FObjects(std::move(objects))
    {
    }
    void First() override { FIndex = 0; }
    bool Eof() override { return FIndex >= FObjects.size(); }
    // Reads the current entry without a bounds check, so Eof must have answered false first;
    // GetObjectName has the same need.
    TtlMetadataObjectClass GetObjectClass() override
    {
        return FObjects[FIndex].second ? TtlMetadataKind::View : TtlMetadataKind::Table;
    }
    void GetObjectName(TastTokenIdentifier& schema, TastTokenIdentifier& name) override
    {
        // The schema is cleared explicitly, since the caller's token may still hold a value.
        schema.SetText(u"");
        name.SetText(FObjects[FIndex].first);
    }
    void Next() override { ++FIndex; }

private:
    std::vector<std::pair<std::u16string, bool>> FObjects; // name, saved query
    std::size_t FIndex = 0;
};

} // namespace

bool TAccessMetadataProvider::GetConnected()
{
    return FDatabase.GetConnected();
}

void TAccessMetadataProvider::DoConnect()
{
    FDatabase.Connect();
}

void TAccessMetadataProvider::DoDisconnect()
{
    FDatabase.Disconnect();
}

TDataSetPtr TAccessMetadataProvider::CreateQueryDataset(std::u16string_view sql)
{
    return FDatabase.CreateQuery(Utf16ToUtf8(sql), 0);
}

void TAccessMetadataProvider::LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                                  const TtlMetadataFilter* filter, const TSQLQualifiedName* database)
{
    // A named database is left to the base class, before any connection is made.
    if (database != nullptr && database->PartCount() > 0)
        return TtlBaseMetadataProvider::LoadMetadataObjects(context, container, filter, database);
    if (!GetConnected())
        Connect();
    std::vector<std::pair<std::u16string, bool>> objects;
    // The names are refreshed before the loop so that it sees the file's present tables; the views
    // get the same treatment below.
    FDatabase.Tables().RefreshNames();
    for (TCoreNamedItem* table : FDatabase.Tables())
        objects.emplace_back(Utf8ToUtf16(table->Name), false);
    FDatabase.Views().RefreshNames();
    for (TCoreNamedItem* view : FDatabase.Views())
        objects.emplace_back(Utf8ToUtf16(view->Name), true);
    // The list is moved into the fetcher and must not be used after this.
    TAccessObjectsFetcher fetcher(context, std::move(objects));
    fetcher.LoadObjects(container, filter, database);
}

} // namespace orvex
