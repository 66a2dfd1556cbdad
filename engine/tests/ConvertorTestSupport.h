#pragma once
// Test helper: what a user does who ticks every table with all its columns, indexes and keys.
#include "engine/MsDBConvertor.h"
#include "metadata/CoreMeta.h"

namespace orvex::testing {

inline void SelectAll(TCoreDBConvertor& convertor, TCoreDatabase& source)
{
    for (TCoreTable* table : source.Tables()) {
        if (table->Name.rfind("sqlite_", 0) == 0) // SQLite's own bookkeeping
            continue;
        convertor.SetObjectSelected(true, table->Id());
        for (auto* item : table->Fields())
            convertor.SetObjectSelected(true, item->Id());
        for (auto* item : table->Indexes())
            convertor.SetObjectSelected(true, item->Id());
        for (auto* item : table->ForeignKeys())
            convertor.SetObjectSelected(true, item->Id());
    }
}

} // namespace orvex::testing
