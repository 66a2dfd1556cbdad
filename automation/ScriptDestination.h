#pragma once
// Script mode of the console runner: a project file always names a server, so a run that
// writes a T-SQL script instead builds the destination offline. The project's selected source
// tables are converted to SQL Server tables under the project's destination names, and their
// CREATE statements become the head of the script; the import engine then appends the rows.
#include <string>

namespace orvex {

class TCoreDatabase;
class TMsSqlDatabase;
class TProjectInfo;

// Fills destination (offline, named after the project's destination database) with the
// converted tables of the project's selected tables, sets each table's identity column, and
// writes the script head into the project's PreparedScript: USE of the destination database
// (when it has a name), drops of existing tables, CREATE TABLE with indexes, foreign keys.
// Source tables missing from the source are left to the copy, which reports them.
void BuildScriptDestination(TProjectInfo& project, TCoreDatabase& source, TMsSqlDatabase& destination);

// "owner.table" split at its first full stop (unless an opening parenthesis comes first), each
// part without its brackets or double quotes; owner is empty for a name without one.
void SplitDestTableName(const std::string& destTable, std::string& owner, std::string& table);

} // namespace orvex
