#pragma once

// Projects built by tests, shared by the engine's and the automation's tests.

#include "engine/ProjectInfo.h"

#include <string>
#include <vector>

namespace orvex::testing {

// A table of the project: every listed column copied to the column of the same name.
inline TImportTable& AddTable(TProjectInfo& project, const std::string& source, const std::string& dest,
                              const std::vector<std::string>& columns)
{
    TImportTable& table = project.ImportTableList().Add();
    table.Imported = true;
    table.SourceTable = source;
    table.DestTable = dest;
    table.DataImportMode = dimInsertAll;
    for (const auto& column : columns) {
        TImportField& field = table.Fields.Add();
        field.SourceField = column;
        field.DestField = column;
    }
    return table;
}

} // namespace orvex::testing
