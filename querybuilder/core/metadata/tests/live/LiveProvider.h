#pragma once
// A metadata provider over one ODBC connection, as an application would write one: its data
// sets are the ODBC source's queries, and its source database is the migration engine's ODBC
// source on a connection of its own to the same database. It keeps the SQL texts it was asked
// to run.
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/OdbcQuery.h"
#include "platform/base/Utf.h"
#include "querybuilder/core/metadata/MetadataProvider.h"

#include <memory>
#include <string>
#include <vector>

namespace orvex::test {

class OdbcMetadataProvider : public TtlBaseMetadataProvider {
public:
    explicit OdbcMetadataProvider(std::string connectionString) : FConnectionString(std::move(connectionString)) {}

    std::vector<std::u16string> Texts;

    void DoConnect() override
    {
        FConnection.Connect(FConnectionString);
        TtlBaseMetadataProvider::DoConnect();
    }
    TDataSetPtr CreateQueryDataset(std::u16string_view sql) override
    {
        Texts.emplace_back(sql);
        auto query = std::make_unique<TOdbcQuickQuery>();
        query->SetConnection(&FConnection);
        query->SetSql(Utf16ToUtf8(sql));
        return query;
    }
    TCoreDatabase* SourceDatabase() override
    {
        if (FSource == nullptr) {
            FSource = std::make_unique<TODBCDatabase>();
            FSource->ConnectionString = FConnectionString;
        }
        return FSource.get();
    }
    odbc::Connection& Connection() { return FConnection; }
    // Runs statements directly (test set-up).
    void Run(const std::string& sql)
    {
        Connect();
        odbc::Statement statement(FConnection);
        statement.ExecDirect(sql);
    }
    bool Sent(std::u16string_view text) const
    {
        for (const std::u16string& t : Texts)
            if (t == text)
                return true;
        return false;
    }

private:
    std::string FConnectionString;
    odbc::Connection FConnection;
    std::unique_ptr<TODBCDatabase> FSource;
};

} // namespace orvex::test
