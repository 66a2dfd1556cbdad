#pragma once
// A metadata provider over an Access file read by the project's Access reader: its queries are
// the reader's data sets, and its objects are the file's tables and saved queries (as views).
#include "querybuilder/core/metadata/MetadataProvider.h"

namespace orvex {

class TADOXDatabase;

class TAccessMetadataProvider : public TtlBaseMetadataProvider {
public:
    // The database is not owned; it must outlive the provider.
    explicit TAccessMetadataProvider(TADOXDatabase& database) : FDatabase(database) {}

    bool GetConnected() override;
    void DoConnect() override;
    void DoDisconnect() override;
    TDataSetPtr CreateQueryDataset(std::u16string_view sql) override;
    // The reader tells its columns only once open; a probe reads no row.
    TDataSetPtr PrepareQuery(std::u16string_view sql) override { return OpenQuery(sql); }
    // Tables and saved queries of the file; an Access file has no databases, so naming one raises.
    void LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                             const TtlMetadataFilter* filter, const TSQLQualifiedName* database) override;
    std::u16string GetDescription() const override { return u"Access file"; }

private:
    TADOXDatabase& FDatabase;
};

} // namespace orvex
