#pragma once
// The registered SQL Server databases of the process, with the T-SQL reference lists.
#include "metadata/MetaDatabase.h"
#include "metadata/mssql/MsDatabase.h"

namespace orvex {

class TMSRepository : public TMetaRepository {
public:
    TMSRepository();
    TMSDatabases* GetMsDatabases() const { return static_cast<TMSDatabases*>(GetDatabases()); }
    // Copies the other list's databases (nothing for the own list).
    void SetDatabases(const TMSDatabases& value);

protected:
    std::unique_ptr<TMetaDatabases> CreateDatabases() override;
};

} // namespace orvex
