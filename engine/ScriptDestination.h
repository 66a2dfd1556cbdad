#pragma once
// A destination built offline from a project: a run that writes a T-SQL script instead of
// reaching a server (the console runner's script switch, the wizard's script mode). The
// project's copied source tables are converted into the SQL Server model under the project's
// destination names, and their CREATE statements become the head of the script; the import
// engine then appends the rows.
#include "metadata/mssql/MsConnection.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class TCoreDatabase;
class TMsSqlDatabase;
class TProjectInfo;
class TImportTable;
class TImportField;

// How the offline destination is made.
struct TScriptDestinationOptions {
    // Rules of this server version in the script: the one the wizard's script mode writes for too.
    int ServerVersion = kMsScriptServerVersion;
    // Legal, unique names for everything the project does not name itself (indexes and keys
    // named after the source, such as "sqlite_autoindex_0" in every table, would collide on the
    // server, where a key constraint's name belongs to the database).
    bool RenameObjects = true;
};

// Fills destination's model (offline, named after the project's destination database) with the
// converted tables of the project's copied tables, sets each table's identity column, and
// writes the script head into the project's PreparedScript: USE of the destination database
// (when it has a name), drops of existing tables, CREATE TABLE with indexes, foreign keys.
// Source tables missing from the source are left to the copy, which reports them. Answers the
// conversion's warnings (an index it left out), one line each.
std::vector<std::string> BuildScriptDestination(TProjectInfo& project, TCoreDatabase& sourceDatabase,
                                                TMsSqlDatabase& destination, const TScriptDestinationOptions& options = {});

// "owner.table" read as every statement of the copy reads it (SplitMsQualifiedName): each part
// unquoted, owner empty for a name without one; raises EMsNameError for a name no statement
// can use.
void SplitDestTableName(const std::string& destTable, std::string& owner, std::string& table);

// The destination column of a copied field as every statement names it, read plain or quoted
// and answered unquoted. A name the server refuses (none, blank, over 128 characters, a line
// break, unbalanced quotes) raises EMsNameError naming the table and the column.
std::string DestColumnName(const TImportTable& table, const TImportField& field);

// A name as the server compares it under a case-insensitive collation: trailing blanks left
// out, letters of every alphabet without their case. Two names with one key are one name.
std::string ServerNameKey(std::string_view name);

} // namespace orvex
