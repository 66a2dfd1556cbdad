/*
 * Reads file groups and physical files from the catalog and writes the ALTER DATABASE statements
 * and CREATE DATABASE clauses for them. Sizes are held in 8 KB pages as the catalog gives them and
 * become MB or KB only when text is written. A file is tied to its group by name alone, and a file
 * with an empty group name is treated as a log file when the clauses are built. The group
 * collection builds those clauses by asking the database's file collection for the files of each
 * group, so both collections must be filled beforehand.
 */
#include "metadata/mssql/MsFiles.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

namespace {
// These bits belong to two different status words: the first two are tested on the status of a
// file group, the other two on that of a file.
constexpr std::int64_t kStatusDefaultGroup = 16;
constexpr std::int64_t kStatusReadOnlyGroup = 8;
constexpr std::int64_t kStatusPercentGrowth = 1048576;
constexpr std::int64_t kStatusLogFile = 64;

std::string DatabaseNameOf(const TMSBaseObject& item)
{
    const TMSDatabase* database = item.GetDatabase();
    return database ? database->GetName() : std::string();
}

// GetFileSpec applies this to the logical name, so a name of blanks alone counts as missing and
// its NAME item is left out.
std::string TrimmedRight(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

// The same number means percent or pages depending on the flag: 10 gives "10 %" or "80 KB". A
// growth of 0 gives "0" in both cases, which turns growth off.
std::string GrowthText(int growth, bool inPercent)
{
    if (inPercent && growth != 0)
        return std::to_string(growth) + " %";
    return FormatFileSize(growth);
}

// Zero and negative values both mean no limit here. Callers leave MAXSIZE out when growth is 0,
// since a limit says nothing about a file that cannot grow.
std::string MaxSizeText(int maxSize)
{
    return maxSize <= 0 ? std::string("UNLIMITED") : FormatFileSize(maxSize);
}
} // namespace

std::string FormatFileSize(std::int64_t pages)
{
    // Zero is a multiple of a megabyte too and would otherwise come out as "0 MB".
    if (pages == 0)
        return "0";
    // With 64-bit pages the product does not overflow at ordinary file sizes: 300000 pages are
    // 2457600000 bytes, more than a 32-bit int holds. As examples of the result, 128 pages give "1
    // MB" and 100 pages give "800 KB".
    const std::int64_t bytes = pages * 8192;
    constexpr std::int64_t kMegabyte = 1024 * 1024;
    if (bytes % kMegabyte == 0)
        return std::to_string(bytes / kMegabyte) + " MB";
    return std::to_string(pages * 8) + " KB";
}

// Only the database name is bracketed here. The clause goes in as it is, so callers must quote the
// names inside it.
std::string MsAlterDatabaseSQL(const std::string& database, const std::string& clause)
{
    return "ALTER DATABASE " + BracketMsIdent(database) + "\r\n" + clause + "\r\nGO";
}

std::string MsFileGroupsSQL(const std::string& name)
{
    std::string sql = "SELECT g.groupid AS id, g.groupname AS name, g.status FROM sysfilegroups g";
    sql += name.empty() ? " ORDER BY g.groupid" : " WHERE g.groupname = " + MsUnicodeLiteral(name);
    return sql + " OPTION (ROBUST PLAN)";
}

std::string MsFilesSQL(const std::string& name)
{
    // Log files belong to no file group, so the outer join is what keeps them in the result. Their
    // groupname is null.
    std::string sql = "SELECT f.fileid AS id, f.name, f.size, f.maxsize, f.growth, f.status, f.filename, g.groupname "
                      "FROM sysfiles f LEFT OUTER JOIN sysfilegroups g ON f.groupid = g.groupid";
    sql += name.empty() ? " ORDER BY f.name" : " WHERE f.name = " + MsUnicodeLiteral(name);
    return sql + " OPTION (ROBUST PLAN)";
}

// ---- file group --------------------------------------------------------------------------

void TMSFileGroup::Assign(const TMetaPersistent& source)
{
    TMSItemWOTran::Assign(source);
    if (const auto* other = dynamic_cast<const TMSFileGroup*>(&source)) {
        FIsDefault = other->FIsDefault;
        FIsReadOnly = other->FIsReadOnly;
        GroupId = other->GroupId;
    }
}

std::string TMSFileGroup::GetCreateSQL()
{
    const std::string db = DatabaseNameOf(*this);
    std::string sql = MsAlterDatabaseSQL(db, "ADD FILEGROUP " + BracketMsIdent(GetName()));
    if (FIsDefault)
        sql += "\r\n\r\n" + MsAlterDatabaseSQL(db, "MODIFY FILEGROUP " + BracketMsIdent(GetName()) + " DEFAULT");
    if (FIsReadOnly)
        sql += "\r\n\r\n" + MsAlterDatabaseSQL(db, "MODIFY FILEGROUP " + BracketMsIdent(GetName()) + " READONLY");
    return sql;
}

void TMSFileGroup::LoadFromRow(TDataSet& row)
{
    GroupId = static_cast<int>(MsRowInt(row, "id"));
    const std::int64_t status = MsRowInt(row, "status");
    // Written to the fields directly, because the setters would record a freshly loaded value as a
    // change.
    FIsDefault = (status & kStatusDefaultGroup) != 0;
    FIsReadOnly = (status & kStatusReadOnlyGroup) != 0;
}

std::string TMSFileGroup::GetDropSQL(const std::string& name)
{
    return MsAlterDatabaseSQL(DatabaseNameOf(*this), "REMOVE FILEGROUP " + BracketMsIdent(name));
}

std::string TMSFileGroup::GetAlterSQL(const std::string& name)
{
    // Flag 1 stands for the default setting and flag 2 for read-only, as the setters record them.
    const std::string db = DatabaseNameOf(*this);
    std::string sql;
    // The default only moves by making another group the default: switching it off says nothing.
    if (HasChanged(1) && FIsDefault)
        sql = MsAlterDatabaseSQL(db, "MODIFY FILEGROUP " + BracketMsIdent(name) + " DEFAULT");
    if (HasChanged(2)) {
        if (!sql.empty())
            sql += "\r\n\r\n";
        sql += MsAlterDatabaseSQL(db, "MODIFY FILEGROUP " + BracketMsIdent(name) +
                                          (FIsReadOnly ? " READONLY" : " READWRITE"));
    }
    return sql;
}

std::string TMSFileGroup::GetRenameSQL(const std::string& oldName)
{
    return MsAlterDatabaseSQL(DatabaseNameOf(*this),
                              "MODIFY FILEGROUP " + BracketMsIdent(oldName) + " NAME = " + BracketMsIdent(GetName()));
}

// ---- file --------------------------------------------------------------------------------

void TMSFile::SetLimited(int& field, int value, int flag)
{
    // Going from -1 to 0 stores the value but marks nothing, so GetAlterSQL stays silent. Going
    // from 0 to 1280 passes through SetMarked and is scripted.
    if (field <= 0 && value <= 0) {
        field = value;
        return;
    }
    SetMarked(field, value, flag);
}

void TMSFile::Assign(const TMetaPersistent& source)
{
    TMSItemWOTran::Assign(source);
    if (const auto* other = dynamic_cast<const TMSFile*>(&source)) {
        FSize = other->FSize;
        FMaxSize = other->FMaxSize;
        FFileGrowth = other->FFileGrowth;
        IsInPercent = other->IsInPercent;
        FileId = other->FileId;
        PhysicalName = other->PhysicalName;
        GroupName = other->GroupName;
        StatusWord = other->StatusWord;
        IsLogFile = other->IsLogFile;
    }
}

std::string TMSFile::GetFileSpec() const
{
    std::string text = "    ";
    const std::string name = TrimmedRight(GetName());
    if (!name.empty())
        text += "NAME = " + BracketMsIdent(name) + ",\r\n    ";
    text += "FILENAME = " + MsUnicodeConstant(PhysicalName, "The file name \"" + PhysicalName + "\"");
    // A size of 0 is left out, which leaves the initial size to the server.
    if (FSize > 0)
        text += ",\r\n    SIZE = " + FormatFileSize(FSize);
    if (FFileGrowth != 0)
        text += ",\r\n    MAXSIZE = " + MaxSizeText(FMaxSize);
    // Written even when 0, because without the item the server would apply its own default growth.
    text += ",\r\n    FILEGROWTH = " + GrowthText(FFileGrowth, IsInPercent);
    return text;
}

std::string TMSFile::GetCreateSQL()
{
    std::string clause = (IsLogFile ? "ADD LOG FILE (\r\n" : "ADD FILE (\r\n") + GetFileSpec() + " )";
    // Only data files can be placed in a file group; ADD LOG FILE has no such clause.
    if (!IsLogFile && !GroupName.empty())
        clause += "\r\n  TO FILEGROUP " + BracketMsIdent(GroupName);
    return MsAlterDatabaseSQL(DatabaseNameOf(*this), clause);
}

void TMSFile::LoadFromRow(TDataSet& row)
{
    FileId = static_cast<int>(MsRowInt(row, "id"));
    PhysicalName = MsRowText(row, "filename");
    GroupName = MsRowText(row, "groupname");
    FSize = static_cast<int>(MsRowInt(row, "size"));
    FMaxSize = static_cast<int>(MsRowInt(row, "maxsize"));
    FFileGrowth = static_cast<int>(MsRowInt(row, "growth"));
    StatusWord = MsRowInt(row, "status");
    // This bit decides how GrowthText reads the growth number, so the two must be loaded together.
    IsInPercent = (StatusWord & kStatusPercentGrowth) != 0;
    IsLogFile = (StatusWord & kStatusLogFile) != 0;
}

std::string TMSFile::GetDropSQL(const std::string& name)
{
    return MsAlterDatabaseSQL(DatabaseNameOf(*this), "REMOVE FILE " + BracketMsIdent(name));
}

std::string TMSFile::GetAlterSQL(const std::string& name)
{
    // NAME tells the server which file is meant and is present from the start. A list of one item
    // therefore means that nothing changed, and no statement is written.
    std::vector<std::string> items{"NAME = " + BracketMsIdent(name)};
    if (HasChanged(1))
        items.push_back("SIZE = " + FormatFileSize(FSize));
    if (HasChanged(2) && FFileGrowth != 0)
        items.push_back("MAXSIZE = " + MaxSizeText(FMaxSize));
    if (HasChanged(3))
        items.push_back("FILEGROWTH = " + GrowthText(FFileGrowth, IsInPercent));
    if (items.size() == 1)
        return {};
    std::string list = "    ";
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Breaks the line before the second and fourth item. With all four present the lines are
        // NAME, then SIZE and MAXSIZE, then FILEGROWTH.
        if (i > 0)
            list += (i == 1 || i == 3) ? ", \r\n    " : ", ";
        list += items[i];
    }
    return MsAlterDatabaseSQL(DatabaseNameOf(*this), "MODIFY FILE (\r\n" + list + " )");
}

std::string TMSFile::GetRenameSQL(const std::string& oldName)
{
    return MsAlterDatabaseSQL(DatabaseNameOf(*this), "MODIFY FILE (\r\nNAME = " + BracketMsIdent(oldName) +
                                                         ", NEWNAME = " + BracketMsIdent(GetName()) + " )");
}

// ---- collections -------------------------------------------------------------------------

std::string TMSFiles::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    (void)owner;
    return MsFilesSQL(name);
}

std::string TMSFiles::GetFileSpecs(const std::string& groupName) const
{
    std::string specs;
    for (int i = 0; i < Count(); ++i) {
        const TMSFile* file = GetItem(i);
        const bool match = groupName.empty() ? file->GroupName.empty() : SameTextAscii(file->GroupName, groupName);
        if (match)
            specs += "  ( " + TrimBlankLines(file->GetFileSpec()) + " ),\r\n";
    }
    // Drops the final ",\r\n", three characters, so that the list does not end in a comma.
    if (!specs.empty())
        specs.resize(specs.size() - 3);
    return specs;
}

std::string TMSFileGroups::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    (void)owner;
    return MsFileGroupsSQL(name);
}

// Splits the groups in two, because CREATE DATABASE can name a group only together with its files.
// With one file in PRIMARY and none in a group FG1, clauses holds the PRIMARY entry and
// extraScript an ADD FILEGROUP for FG1. Both outputs are emptied first, so earlier content is
// lost.
void TMSFileGroups::GetDataFileClauses(std::string& clauses, std::string& extraScript) const
{
    clauses.clear();
    extraScript.clear();
    const TMSDatabase* database = GetMsDatabase();
    const auto* files = database ? dynamic_cast<const TMSFiles*>(database->GetCollection(mckFiles)) : nullptr;
    for (int i = 0; i < Count(); ++i) {
        const TMSFileGroup* group = GetItem(i);
        // Without a file collection every group looks empty, and all but PRIMARY end up in
        // extraScript.
        const std::string specs = files ? files->GetFileSpecs(group->GetName()) : std::string();
        if (!specs.empty()) {
            if (group->GetName() == "PRIMARY")
                clauses += "PRIMARY\r\n" + specs + ",\r\n";
            else
                clauses += "FILEGROUP " + BracketMsIdent(group->GetName()) + "\r\n" + specs + ",\r\n";
        } else if (group->GetName() != "PRIMARY") {
            // PRIMARY always exists: adding it again would fail
            extraScript += MsAlterDatabaseSQL(database ? database->GetName() : std::string(),
                                              "ADD FILEGROUP " + BracketMsIdent(group->GetName())) +
                           "\r\n\r\n";
        }
    }
    // The separators differ in length: ",\r\n" has three characters, while the "\r\n\r\n" between
    // statements has four.
    if (clauses.size() >= 3)
        clauses.resize(clauses.size() - 3);
    if (extraScript.size() >= 4)
        extraScript.resize(extraScript.size() - 4);
}

std::string TMSFileGroups::GetLogFileClause() const
{
    const TMSDatabase* database = GetMsDatabase();
    const auto* files = database ? dynamic_cast<const TMSFiles*>(database->GetCollection(mckFiles)) : nullptr;
    // The empty group name selects the files without a group, which is how log files are loaded.
    // The result is empty when there are none.
    return files ? files->GetFileSpecs("") : std::string();
}

} // namespace orvex
