/*
 * Reads CLR assemblies from the catalog views and writes their CREATE, ALTER and DROP statements.
 * A full load takes all assemblies first and then all their files with a second query, while a
 * single reload fetches the files of that assembly alone. LoadedFiles is a snapshot of the file
 * names on the server, and GetAlterSQL compares it with the current list, so it has to be renewed
 * after each load and after changes are applied. Change number 1 stands for the files, 2 for the
 * permission set and 3 for the visibility.
 */
#include "metadata/mssql/MsAssemblies.h"
#include "metadata/mssql/MsLiteral.h"

#include "framework/NamedStrings.h"
#include "metadata/MetaText.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsDependencies.h"

#include <algorithm>
#include <fmt/format.h>

namespace orvex {

namespace {
// A missing column, a null and a value of another type all give 0 instead of an error.
TDateTime RowDate(TDataSet& row, const char* column)
{
    const int i = row.FieldIndex(column);
    const TVariant value = i < 0 ? TVariant{} : row.GetValue(i);
    const auto* ts = std::get_if<TTimestamp>(&value);
    return ts ? ts->ToDateTime() : TDateTime(0);
}

// The comparison is exact, so names that differ only in case count as different files.
bool Contains(const std::vector<std::string>& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

// "ALL", or the names one a line: "\r\n    'a',\r\n    'b'".
std::string FilePlace(const std::vector<std::string>& names, bool all)
{
    if (all)
        return "ALL";
    std::string place = "\r\n";
    for (const std::string& name : names)
        place += "    " + MsUnicodeConstant(name, "The assembly file name \"" + name + "\"") + ",\r\n";
    // Cuts the comma and line break after the last name, three characters. The list must not be
    // empty here; both callers test that first.
    place.resize(place.size() - 3);
    return place;
}
} // namespace

std::string MsAssembliesSQL(const std::string& name)
{
    // The outer joins keep assemblies that lack a principal or a description. The tests on the
    // property belong in the ON clause: in a WHERE they would remove each assembly without a
    // description. The value is a sql_variant, hence the cast to text.
    std::string sql = "SELECT a.assembly_id AS id, a.name, a.permission_set, a.is_visible, a.clr_name, a.create_date, "
                      "pr.name AS principal, CAST(p.[value] AS nvarchar(4000)) AS cmt FROM sys.assemblies a "
                      "LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = a.principal_id "
                      "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = a.assembly_id AND p.class = 5 AND "
                      "p.name = 'MS_Description'";
    return sql + (name.empty() ? " ORDER BY a.name" : " WHERE a.name = " + MsUnicodeLiteral(name));
}

std::string MsAssemblyFilesSQL(const std::string& name)
{
    // Each row repeats the assembly name, because the full load uses that column to find the item
    // a file belongs to.
    std::string sql = "SELECT f.file_id, f.name, a.name AS assembly FROM sys.assembly_files f INNER JOIN "
                      "sys.assemblies a ON a.assembly_id = f.assembly_id ";
    return sql + (name.empty() ? "ORDER BY a.name, f.file_id"
                               : "WHERE a.name = " + MsUnicodeLiteral(name) + " ORDER BY f.file_id");
}

std::string MsAssemblyDependentsSQL(const std::string& name)
{
    // The constant colname and onobj columns complete the row for AppendMsRelatedObjects: the
    // dependent is an object as a whole and not a column.
    return "SELECT o.name, o.type, u.name AS usrname, '' AS colname, CAST(1 AS bit) AS onobj FROM sys.assemblies a "
           "INNER JOIN sys.assembly_modules am ON a.assembly_id = am.assembly_id INNER JOIN sys.objects o ON "
           "o.object_id = am.object_id INNER JOIN sys.schemas u ON o.schema_id = u.schema_id WHERE a.name = " +
           MsUnicodeLiteral(name);
}

void TMSAssembly::SetFiles(const std::vector<TMSAssemblyFile>& files)
{
    SetMarked(FFiles, files, 1);
}

void TMSAssembly::AddFile(const std::string& name)
{
    FFiles.push_back({name, 0});
    // Without this mark GetAlterSQL would skip the comparison of the file lists and the new file
    // would never be scripted.
    MarkChanged(1);
}

void TMSAssembly::Assign(const TMetaPersistent& source)
{
    TMSBaseItem::Assign(source);
    // A source of another class passes on only what the base class copies.
    if (const auto* other = dynamic_cast<const TMSAssembly*>(&source)) {
        FFiles = other->FFiles;
        // Copied together with the list, so that the copy has the same difference to script as the
        // source.
        LoadedFiles = other->LoadedFiles;
        FVisible = other->FVisible;
        UnCheckData = other->UnCheckData;
        FPermission = other->FPermission;
        CreateDate = other->CreateDate;
    }
}

std::string TMSAssembly::GetCreateSQL()
{
    // "FROM" needs at least one file: without one the statement is no statement at all.
    if (FFiles.empty())
        throw Exception(FormatNamedString("sMsAssemblyWithoutFiles",
                                          "The assembly %s has no files: it cannot be created", GetName()));
    std::string from;
    for (const TMSAssemblyFile& file : FFiles)
        from += "\r\n  " + MsUnicodeConstant(file.Name, "The assembly file name \"" + file.Name + "\"") + ",";
    // Removes the comma that the loop leaves after the last file name.
    if (!from.empty())
        from.pop_back();
    from += "\r\nWITH PERMISSION_SET = " + MsAssemblyPermissionText(FPermission);
    const std::string authorization = Principal.empty() ? std::string() : "\r\n  AUTHORIZATION " + BracketMsIdent(Principal);
    std::string sql = "CREATE ASSEMBLY " + BracketMsIdent(GetName()) + authorization + "\r\nFROM " + from + "\r\nGO";
    // CREATE ASSEMBLY has no visibility option and makes the assembly visible, so a hidden one
    // needs a second statement in its own batch.
    if (!FVisible)
        sql += "\r\n\r\nALTER ASSEMBLY " + BracketMsIdent(GetName()) + "\r\nWITH VISIBILITY = OFF\r\nGO";
    // The description comes last because the assembly must exist before a property can be attached
    // to it.
    if (MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty())
        sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
    return sql;
}

void TMSAssembly::ClearModifications(bool keep)
{
    TMSBaseItem::ClearModifications(keep);
    // With the changes applied, the current names become the new baseline; otherwise the next
    // ALTER would add and drop the same files again. When the modifications are kept, the old
    // baseline stays too.
    if (!keep)
        KeepLoadedFiles();
}

void TMSAssembly::LoadFromRow(TDataSet& row)
{
    AssemblyId = static_cast<int>(MsRowInt(row, "id"));
    SetComment(MsRowText(row, "cmt"));
    // Code 1 is the safe level and shares the default branch with any value not listed, so an
    // unknown code is shown as safe.
    switch (MsRowInt(row, "permission_set")) {
    case 2: FPermission = msapExternalAccess; break;
    case 3: FPermission = msapUnsafe; break;
    default: FPermission = msapSafe; break;
    }
    CreateDate = RowDate(row, "create_date");
    FVisible = MsRowBool(row, "is_visible");
    ClrName = MsRowText(row, "clr_name");
    // The file rows are appended, so a reload without this would list each file twice.
    FFiles.clear();
    // During a bulk load LoadItems fetches the files of all assemblies at once, which avoids one
    // query for each assembly.
    if (!IsBulkLoading())
        if (TMSDatabase* database = GetDatabase(); database && database->GetConnected())
            database->ForEachRow(MsAssemblyFilesSQL(GetName()), [this](TDataSet& fileRow) { AddFileRow(fileRow); });
    KeepLoadedFiles();
}

void TMSAssembly::AddFileRow(TDataSet& row)
{
    // Appends without marking a change, since the file is already on the server. The caller must
    // take the snapshot once the last row is in.
    FFiles.push_back({MsRowText(row, "name"), static_cast<int>(MsRowInt(row, "file_id"))});
}

void TMSAssembly::KeepLoadedFiles()
{
    LoadedFiles.clear();
    for (const TMSAssemblyFile& file : FFiles)
        LoadedFiles.push_back(file.Name);
}

std::string TMSAssembly::GetDropSQL(const std::string& name)
{
    return "DROP ASSEMBLY " + BracketMsIdent(name) + "\r\nGO";
}

void TMSAssembly::GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses)
{
    TMSBaseItem::GetDependencies(usedBy, uses);
    if (HasDependencies())
        AppendMsRelatedObjects(*this, MsAssemblyDependentsSQL(GetName()), msrDependents, usedBy, uses);
}

std::string TMSAssembly::GetExtPropLevels(const std::string& name)
{
    // An assembly is itself a level 0 object of an extended property, so no schema precedes it.
    return "'ASSEMBLY', " + MsExecText(name);
}

std::string TMSAssembly::GetAlterSQL(const std::string& name)
{
    std::string fileClauses;
    // Loaded a and b, now b and c: a is dropped by name and c is added. If only c is left, nothing
    // loaded was kept and the clause becomes DROP FILE ALL, followed by the ADD. A mere change of
    // order gives no clause at all.
    if (HasChanged(1)) {
        std::vector<std::string> current, removed, added;
        for (const TMSAssemblyFile& file : FFiles)
            current.push_back(file.Name);
        bool anyKept = false;
        for (const std::string& loaded : LoadedFiles) {
            if (Contains(current, loaded))
                anyKept = true;
            else
                removed.push_back(loaded);
        }
        for (const std::string& name2 : current)
            if (!Contains(LoadedFiles, name2))
                added.push_back(name2);
        if (!removed.empty())
            fileClauses += "  DROP FILE " + FilePlace(removed, !anyKept) + "\r\n";
        if (!added.empty())
            fileClauses += "  ADD FILE FROM " + FilePlace(added, false) + "\r\n";
        // Takes off the line break of the last clause, as the statement adds its own before GO.
        if (!fileClauses.empty())
            fileClauses.resize(fileClauses.size() - 2);
    }
    std::vector<std::string> options;
    if (HasChanged(2))
        options.push_back("PERMISSION_SET = " + MsAssemblyPermissionText(FPermission));
    if (HasChanged(3))
        options.push_back(FVisible ? "VISIBILITY = ON" : "VISIBILITY = OFF");
    if (UnCheckData && (!options.empty() || !fileClauses.empty()))
        options.push_back("UNCHECKED DATA");
    std::string optionText;
    if (options.size() == 1) {
        optionText = "  WITH " + options[0];
    } else if (!options.empty()) {
        optionText = "  WITH\r\n";
        for (std::size_t i = 0; i < options.size(); ++i)
            optionText += "    " + options[i] + (i + 1 < options.size() ? ",\r\n" : "");
    }
    // The grammar of ALTER ASSEMBLY wants the WITH options before DROP FILE and ADD FILE.
    std::string body = optionText;
    if (!optionText.empty() && !fileClauses.empty())
        body += "\r\n";
    body += fileClauses;
    std::string sql;
    // When only the description changed the body is empty, and the result is just what
    // AppendCommentChange adds.
    if (!body.empty())
        sql = "ALTER ASSEMBLY " + BracketMsIdent(name) + "\r\n" + body + "\r\nGO";
    AppendCommentChange(sql, name);
    return sql;
}

std::string TMSAssembly::GetRenameSQL(const std::string& oldName)
{
    // SQL Server has no statement to rename an assembly. Keeping the new name would make later
    // scripts address an assembly that does not exist.
    FName = oldName;
    return {};
}

std::string TMSAssemblies::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    (void)owner;
    return MsAssembliesSQL(name);
}

void TMSAssemblies::LoadItems()
{
    TMSBaseObjCollection::LoadItems();
    // Runs after the base has created the items, because each file row is attached to an existing
    // item through its assembly column.
    if (Count() > 0)
        ForEachItemRow(MsAssemblyFilesSQL(""), "assembly", nullptr,
                       [this](int at, TDataSet& row) { GetItem(at)->AddFileRow(row); });
    // The snapshots taken while the items loaded were made before the files arrived and are empty,
    // so they are taken again here, for assemblies without file rows too.
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->KeepLoadedFiles();
    ClearModifications(false);
}

} // namespace orvex
