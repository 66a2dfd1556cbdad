// The parts of the database that talk to the server. They need the ADO layer; until that layer
// is part of the build they raise a clear error instead.
#include "metadata/mssql/MsDatabase.h"

namespace orvex {

class TADOConnection {};
class TADOQuery {};
class TZADOBatchSql {};

namespace {
[[noreturn]] void NoAdo()
{
    throw Exception("The SQL Server connection layer is not part of this build");
}
} // namespace

TMSDatabase::TMSDatabase(TMetaNamedItemCollection* collection) : TManagerDatabase(collection)
{
    for (int kind = 0; kind < mckCount; ++kind)
        FCollections[kind] = CreateMsObjectCollection(static_cast<TMsCollectionKind>(kind), *this);
}

TMSDatabase::~TMSDatabase() = default;

bool TMSDatabase::Connect() { NoAdo(); }
bool TMSDatabase::Disconnect() { return TManagerDatabase::Disconnect(); }
bool TMSDatabase::GetConnected() const { return false; }
void TMSDatabase::ExecuteSQL(const std::string&) { NoAdo(); }
void TMSDatabase::ExecuteScript(const std::string&) { NoAdo(); }
void TMSDatabase::RunChangeScript(const std::string&, bool) { NoAdo(); }
int TMSDatabase::ForEachRow(const std::string& sql, const std::function<void(TDataSet&)>&)
{
    if (sql.empty())
        return 0;
    NoAdo();
}
int TMSDatabase::ReadSingleRow(const std::string&, std::vector<std::string>&, std::vector<bool>&) { NoAdo(); }
int TMSDatabase::GetDatabaseNames(std::vector<std::pair<std::string, int>>&) { NoAdo(); }
int TMSDatabase::CountObjects() { return -1; }
void TMSDatabase::ReadServerVersion(bool) { NoAdo(); }
void TMSDatabase::ReadDatabaseOptions() { NoAdo(); }

} // namespace orvex
