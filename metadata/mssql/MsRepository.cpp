/*
 * Fills the reserved word and function lists at construction and creates the TMSDatabases
 * collection that the typed accessor relies on; assigning a list to itself is skipped.
 */
#include "metadata/mssql/MsRepository.h"

#include "metadata/mssql/MsReserved.h"

namespace orvex {

TMSRepository::TMSRepository()
{
    for (const auto& word : MsReservedWords())
        ReservedWords.Add(word);
    for (const auto& entry : MsFunctions())
        Functions.Add(entry);
}

std::unique_ptr<TMetaDatabases> TMSRepository::CreateDatabases()
{
    return std::make_unique<TMSDatabases>(this);
}

void TMSRepository::SetDatabases(const TMSDatabases& value)
{
    if (&value != GetDatabases())
        GetMsDatabases()->Assign(value);
}

} // namespace orvex
