/*
 * Reads partition functions and schemes from the catalog and scripts their creation, change,
 * renaming and removal. A collection loads its items with one query, then distributes boundary
 * values or file groups over them with a second; an item loaded singly fetches its own. Boundary
 * values are kept as finished T-SQL literals, and a function's alter script comes from comparing
 * them as text with a baseline taken at load or save. A function in use by a scheme is changed by
 * splitting and merging ranges, otherwise it is dropped and created again. Alter and rename
 * scripts consult the modification log so that this happens only once.
 */
#include "metadata/mssql/MsPartitions.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsDependencies.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace orvex {

namespace {
// A column that is missing or holds something other than a timestamp gives the zero date, so the
// caller needs no check.
TDateTime RowDate(TDataSet& row, const char* column)
{
    const int i = row.FieldIndex(column);
    const TVariant value = i < 0 ? TVariant{} : row.GetValue(i);
    const auto* ts = std::get_if<TTimestamp>(&value);
    return ts ? ts->ToDateTime() : TDateTime(0);
}

// The comparison is by exact text, so boundary values match only if they were written in the same
// form: 10 and 10.0 count as different.
bool Contains(const std::vector<std::string>& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

std::string RightTrimmed(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

// An entry of that kind stands before the entry being rendered.
bool EarlierEntry(const TMSBaseItem& item, TModifyKind kind)
{
    // With ChangeIndex 2, entries 0 and 1 are examined; with 0 the answer is false. The second
    // bound covers an index beyond the end of the log.
    const TModifyList& log = item.GetModifyList();
    for (int i = 0; i < item.ChangeIndex && i < log.Count(); ++i)
        if (log.GetItem(i)->Kind == kind)
            return true;
    return false;
}

bool IsCharacterOrBinary(TMSFieldType t)
{
    return t == msftChar || t == msftVarChar || t == msftNChar || t == msftNVarChar || t == msftBinary ||
           t == msftVarBinary;
}

// The size of a parameter: precision, else the length (in characters for Unicode types).
int ParameterSize(TMSFieldType type, std::int64_t precision, std::int64_t maxLength)
{
    // The catalog reports precision 0 for character and binary types, so their size comes from the
    // length instead. For an int the precision 10 is returned unchanged.
    if (precision == 0 && maxLength != 0 && IsCharacterOrBinary(type)) {
        // Unicode lengths are in bytes, two per character: nvarchar(20) arrives as 40 and becomes
        // 20. The length -1 of a max type must not be halved, as integer division would turn it
        // into 0.
        if ((type == msftNChar || type == msftNVarChar) && maxLength > 0)
            return static_cast<int>(maxLength / 2);
        return static_cast<int>(maxLength);
    }
    return static_cast<int>(precision);
}
} // namespace

// Types not listed, such as the numeric ones, are written bare. The answer depends on the
// parameter type, not on the type in which a value arrives.
bool MsPartitionTypeIsQuoted(TMSFieldType t)
{
    switch (t) {
    case msftDatetime: case msftDate: case msftSmallDatetime: case msftChar: case msftVarChar: case msftText:
    case msftNChar: case msftNVarChar: case msftNText: case msftSql_variant: case msftTimestamp:
    case msUniqueIdentifier: case msftSysName: case msftXML: case msftUserDefined: case msftDatetime2:
    case msftTime: case msftDatetimeOffset:
        return true;
    default: return false;
    }
}

// The result is used both in scripts and as the key by which GetAlterSQL compares old and new
// boundaries, so a change of format here affects both.
std::string MsBoundaryLiteral(const TVariant& value, bool quoted)
{
    std::string text;
    if (const auto* ts = std::get_if<TTimestamp>(&value)) {
        const int millis = ts->nanosecond / 1000000;
        // The date part is written as eight digits without separators, a form SQL Server reads the
        // same way whatever the session's date format is. Padding keeps the fields at fixed width,
        // so hour 7 is written 07.
        text = fmt::format("{:04}{:02}{:02} {:02}:{:02}:{:02}.{:03}", ts->year, ts->month, ts->day, ts->hour,
                           ts->minute, ts->second, millis);
    } else if (const auto* d = std::get_if<double>(&value)) {
        // to_chars writes the shortest text that reads back as the same number, with a point
        // whatever the locale. It adds no terminating zero, so result.ptr marks the end.
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, *d);
        text.assign(buffer, result.ptr);
    } else if (const auto* n = std::get_if<std::int64_t>(&value)) {
        text = std::to_string(*n);
    } else if (const auto* dec = std::get_if<TDecimal>(&value)) {
        text = dec->text;
    } else if (const auto* b = std::get_if<bool>(&value)) {
        text = *b ? "1" : "0";
    } else if (const auto* s = std::get_if<std::string>(&value)) {
        // Values of fixed-length types arrive padded with blanks; trailing white space is cut,
        // leading white space kept.
        text = RightTrimmed(*s);
    } else if (const auto* bytes = std::get_if<TBytes>(&value)) {
        // The bytes 1 and 171 become 0x01AB. This returns ahead of the quoting step because a
        // binary constant in quotes would be a character string.
        text = "0x";
        for (std::uint8_t byte : *bytes)
            text += fmt::format("{:02X}", byte);
        return text;
    } else {
        // Also returned ahead of the quoting, since otherwise it would become the text 'NULL'.
        return "NULL";
    }
    return quoted ? MsUnicodeConstant(text, "The boundary value \"" + text + "\"") : text;
}

std::string MsPartitionFuncsSQL(const std::string& name)
{
    // Joining system_type_id to user_type_id finds the base type only; alias types share the
    // system id and would multiply the rows. Class 21 selects properties of partition functions,
    // and the outer join keeps functions without a description. An empty name reads all functions.
    std::string sql = "SELECT f.function_id AS id, f.name, f.fanout, f.boundary_value_on_right, f.create_date, "
                      "f.modify_date, p.max_length, p.precision, p.scale, p.collation_name, t.name AS type, "
                      "CAST(d.[value] AS nvarchar(4000)) AS cmt FROM sys.partition_functions f INNER JOIN "
                      "sys.partition_parameters p ON f.function_id = p.function_id INNER JOIN sys.types t ON "
                      "p.system_type_id = t.user_type_id LEFT OUTER JOIN sys.extended_properties d ON d.class = 21 "
                      "AND d.major_id = f.function_id AND d.name = 'MS_Description'";
    return sql + (name.empty() ? " ORDER BY f.name" : " WHERE f.name = " + MsUnicodeLiteral(name));
}

std::string MsPartitionValuesSQL(const std::string& name)
{
    // Ordering by boundary_id makes the values arrive in range order, which is the order in which
    // AddValueRow stores them.
    std::string sql = "SELECT f.name, v.[value] FROM sys.partition_functions f INNER JOIN sys.partition_range_values v "
                      "ON f.function_id = v.function_id ";
    return sql + (name.empty() ? "ORDER BY f.name, v.boundary_id"
                               : "WHERE f.name = " + MsUnicodeLiteral(name) + " ORDER BY v.boundary_id");
}

// Returns a row only if at least one scheme is built on the function; IsInUse tests just for its
// presence.
std::string MsPartitionFuncInUseSQL(const std::string& name)
{
    return "SELECT f.function_id FROM sys.partition_functions f WHERE f.name = " + MsUnicodeLiteral(name) +
           " AND EXISTS(SELECT s.data_space_id FROM sys.partition_schemes s WHERE s.function_id = f.function_id)";
}

std::string MsPartitionSchemesSQL(const std::string& name)
{
    // Class 20 selects properties of data spaces, the catalog's common kind for file groups and
    // partition schemes.
    std::string sql = "SELECT s.data_space_id AS id, s.name, s.is_default, f.name AS func, CAST(d.[value] AS "
                      "nvarchar(4000)) AS cmt FROM sys.partition_schemes s INNER JOIN sys.partition_functions f ON "
                      "f.function_id = s.function_id LEFT OUTER JOIN sys.extended_properties d ON d.class = 20 AND "
                      "d.major_id = s.data_space_id AND d.name = 'MS_Description' ";
    return sql + (name.empty() ? " ORDER BY s.name" : " WHERE s.name = " + MsUnicodeLiteral(name));
}

std::string MsPartitionFileGroupsSQL(const std::string& name)
{
    // The destination order is significant: the first file group takes the first partition, and
    // CREATE PARTITION SCHEME lists them in the same order.
    std::string sql = "SELECT s.name, g.name AS filegroup FROM sys.destination_data_spaces d INNER JOIN "
                      "sys.partition_schemes s ON s.data_space_id = d.partition_scheme_id INNER JOIN sys.filegroups g "
                      "ON g.data_space_id = d.data_space_id ";
    return sql + (name.empty() ? "ORDER BY s.name, d.destination_id"
                               : "WHERE s.name = " + MsUnicodeLiteral(name) + " ORDER BY d.destination_id");
}

// ---- function ----------------------------------------------------------------------------

std::string TMSPartitionFunc::ValueListText() const
{
    // The values are already literals, so they are joined without further quoting.
    std::string text;
    for (const std::string& value : FValues)
        text += (text.empty() ? "" : ", ") + value;
    return text;
}

// Needs the name the server currently knows, which is not the item's name while a rename is
// pending. Without a database the answer is false.
bool TMSPartitionFunc::IsInUse(const std::string& serverName)
{
    TMSDatabase* database = GetDatabase();
    if (!database)
        return false;
    std::vector<std::string> values;
    std::vector<bool> nulls;
    return database->ReadSingleRow(MsPartitionFuncInUseSQL(serverName), values, nulls) > 0;
}

void TMSPartitionFunc::Assign(const TMetaPersistent& source)
{
    TMSBaseItem::Assign(source);
    // A source of another class contributes only its base fields. The baseline is copied along
    // with the values, so a pending boundary change is still visible in the copy.
    if (const auto* other = dynamic_cast<const TMSPartitionFunc*>(&source)) {
        RangeRight = other->RangeRight;
        ParamType = other->ParamType;
        Size = other->Size;
        Scale = other->Scale;
        CollationName = other->CollationName;
        CreateDate = other->CreateDate;
        ModifyDate = other->ModifyDate;
        FunctionId = other->FunctionId;
        FValues = other->FValues;
        BaselineValues = other->BaselineValues;
    }
}

// For an int parameter, RangeRight and the values 1 and 100 the script ends in AS RANGE RIGHT FOR
// VALUES (1, 100), giving three partitions, with 100 belonging to the last. The text stops at GO
// without a line break; callers add their own separators.
std::string TMSPartitionFunc::GetCreateSQL()
{
    std::string type = MsFieldTypeDeclaration(ParamType, "", Size, Scale, false, false);
    // The collation is part of the parameter type and so has to stand inside the parentheses.
    if (!CollationName.empty())
        type += " COLLATE " + CollationName;
    std::string sql = "CREATE PARTITION FUNCTION " + BracketMsIdent(GetName()) + " (" + type + ")\r\nAS RANGE " +
                      (RangeRight ? "RIGHT" : "LEFT") + "\r\nFOR VALUES (" + ValueListText() + ")\r\nGO";
    if (MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty())
        sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
    return sql;
}

void TMSPartitionFunc::Save()
{
    TMSBaseItem::Save();
    // What has been saved is the new starting point; with the old baseline the next alter script
    // would repeat the same splits and merges.
    BaselineValues = FValues;
}

void TMSPartitionFunc::ClearModifications(bool keep)
{
    TMSBaseItem::ClearModifications(keep);
    // When modifications are kept, the old baseline stays, because GetAlterSQL still needs it to
    // work out the difference.
    if (!keep)
        BaselineValues = FValues;
}

void TMSPartitionFunc::LoadFromRow(TDataSet& row)
{
    FunctionId = static_cast<int>(MsRowInt(row, "id"));
    SetComment(MsRowText(row, "cmt"));
    System = false;
    RangeRight = MsRowBool(row, "boundary_value_on_right");
    CreateDate = RowDate(row, "create_date");
    ModifyDate = RowDate(row, "modify_date");
    // The type has to be known before the size is derived and before any value is read, since
    // AddValueRow decides on quoting by ParamType.
    ParamType = StrToMsFieldType(MsRowText(row, "type"));
    Size = ParameterSize(ParamType, MsRowInt(row, "precision"), MsRowInt(row, "max_length"));
    Scale = static_cast<int>(MsRowInt(row, "scale"));
    CollationName = MsRowText(row, "collation_name");
    FValues.clear();
    // During a bulk load the values come from one query for all functions in
    // TMSPartitionFuncs::LoadItems, which also sets the baseline again; querying here would read
    // them twice. A single load without a connection leaves the list empty.
    if (!IsBulkLoading())
        if (TMSDatabase* database = GetDatabase(); database && database->GetConnected())
            database->ForEachRow(MsPartitionValuesSQL(GetName()), [this](TDataSet& r) { AddValueRow(r); });
    BaselineValues = FValues;
}

void TMSPartitionFunc::AddValueRow(TDataSet& row)
{
    const int i = row.FieldIndex("value");
    FValues.push_back(MsBoundaryLiteral(i < 0 ? TVariant{} : row.GetValue(i), MsPartitionTypeIsQuoted(ParamType)));
}

std::string TMSPartitionFunc::GetDropSQL(const std::string& name)
{
    return "DROP PARTITION FUNCTION " + BracketMsIdent(name) + "\r\nGO";
}

void TMSPartitionFunc::GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses)
{
    // The lists are emptied before the early return, so the caller never sees results from a
    // previous item.
    usedBy.clear();
    uses.clear();
    if (!HasDependencies())
        return;
    AppendMsRelatedObjects(*this,
                           "SELECT s.name, '' AS usrname, 'PS' AS type, NULL AS depcolname, CAST(1 AS bit) AS onobj, "
                           "CAST('' AS sysname) AS parname, CAST('' AS sysname) AS colname FROM "
                           "sys.partition_functions f INNER JOIN sys.partition_schemes s ON s.function_id = "
                           "f.function_id WHERE f.name = " +
                               MsUnicodeLiteral(GetName()),
                           msrDependents, usedBy, uses);
}

std::string TMSPartitionFunc::GetExtPropLevels(const std::string& name)
{
    return "'partition function', " + MsExecText(name);
}

// Flag 1 stands for a changed definition, flag 0 for the comment. For a function in use, new
// values are split in first and dropped ones merged afterwards: going from 10, 20, 30 to 10, 25,
// 30 gives SPLIT RANGE (25) and then MERGE RANGE (20).
std::string TMSPartitionFunc::GetAlterSQL(const std::string& name)
{
    std::string sql;
    if (HasChanged(1)) {
        // the server still knows the function under its name before any pending rename
        if (IsInUse(GetOriginalName())) {
            const auto* schemes = GetDatabase()
                                      ? dynamic_cast<const TMSPartitionSchemes*>(GetDatabase()->GetCollection(mckPartitionSchemes))
                                      : nullptr;
            for (const std::string& value : FValues) {
                if (Contains(BaselineValues, value))
                    continue;
                // A split creates a partition in every scheme on this function, and each scheme
                // needs a file group marked NEXT USED to receive it. These statements therefore
                // come before the split. Only the first non-empty group recorded for the boundary
                // is used.
                for (int i = 0; schemes && i < schemes->Count(); ++i) {
                    const TMSPartitionScheme* scheme = schemes->GetItem(i);
                    if (scheme->FunctionName != name)
                        continue;
                    for (const auto& [boundary, group] : scheme->NextUsed)
                        if (boundary == value && !group.empty()) {
                            sql += "ALTER PARTITION SCHEME " + BracketMsIdent(scheme->GetName()) + "\r\nNEXT USED " +
                                   BracketMsIdent(group) + "\r\nGO\r\n\r\n";
                            break;
                        }
                }
                sql += "ALTER PARTITION FUNCTION " + BracketMsIdent(name) + " ()\r\nSPLIT RANGE (" + value +
                       ")\r\nGO\r\n\r\n";
            }
            // Merging removes a boundary, so it applies to the baseline values that are no longer
            // in the list.
            for (const std::string& value : BaselineValues)
                if (!Contains(FValues, value))
                    sql += "ALTER PARTITION FUNCTION " + BracketMsIdent(name) + " ()\r\nMERGE RANGE (" + value +
                           ")\r\nGO\r\n\r\n";
        } else if (!EarlierEntry(*this, mkRenamed)) {
            // Reached only when no scheme uses the function and no earlier log entry is a rename;
            // in that case GetRenameSQL has already created the function with its current values.
            sql += GetDropSQL(name) + "\r\n\r\n" + GetCreateSQL() + "\r\n\r\n";
        }
    }
    // Each block above ends in two line breaks. They serve as the separator when a comment
    // statement follows; otherwise those four characters are cut off.
    if (HasChanged(0) && MsSupportsDescriptions(MsVersionOf(this)))
        sql += GetCommentSQL(name, false);
    else if (sql.size() >= 4)
        sql.resize(sql.size() - 4);
    return sql;
}

std::string TMSPartitionFunc::GetRenameSQL(const std::string& oldName)
{
    // asked with the name the server knows: the old one
    if (IsInUse(oldName)) {
        // A function in use cannot be dropped, so the rename is given up: the item takes its old
        // name back and the script is empty. Asking for this script can therefore change the item.
        FName = oldName;
        return {};
    }
    // The earlier alter entry has already dropped the function and created it under its current
    // name, so a second pass would repeat that work.
    if (EarlierEntry(*this, mkAltered) && HasChanged(1))
        return {};
    return GetDropSQL(oldName) + "\r\n\r\n" + GetCreateSQL();
}

// ---- scheme ------------------------------------------------------------------------------

std::string TMSPartitionScheme::FileGroupListText() const
{
    // Unlike boundary values, the group names are stored raw and are bracketed here.
    std::string text;
    for (const std::string& group : FFileGroups)
        text += (text.empty() ? "" : ", ") + BracketMsIdent(group);
    return text;
}

void TMSPartitionScheme::Assign(const TMetaPersistent& source)
{
    TMSBaseItem::Assign(source);
    if (const auto* other = dynamic_cast<const TMSPartitionScheme*>(&source)) {
        IsDefault = other->IsDefault;
        FunctionName = other->FunctionName;
        DataSpaceId = other->DataSpaceId;
        FFileGroups = other->FFileGroups;
    }
}

std::string TMSPartitionScheme::GetCreateSQL()
{
    // every destination is listed, even when all are the same group
    std::string sql = "CREATE PARTITION SCHEME " + BracketMsIdent(GetName()) + "\r\nAS PARTITION " +
                      BracketMsIdent(FunctionName) + "\r\nTO (" + FileGroupListText() + ")\r\nGO";
    if (MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty())
        sql += "\r\n\r\n" + GetCommentSQL(GetName(), true);
    return sql;
}

void TMSPartitionScheme::LoadFromRow(TDataSet& row)
{
    DataSpaceId = static_cast<int>(MsRowInt(row, "id"));
    SetComment(MsRowText(row, "cmt"));
    System = false;
    FunctionName = MsRowText(row, "func");
    IsDefault = MsRowBool(row, "is_default");
    // Rows are appended in destination order, so leftovers from an earlier load would shift the
    // assignment of groups to partitions. In a bulk load TMSPartitionSchemes::LoadItems supplies
    // the rows instead.
    FFileGroups.clear();
    if (!IsBulkLoading())
        if (TMSDatabase* database = GetDatabase(); database && database->GetConnected())
            database->ForEachRow(MsPartitionFileGroupsSQL(GetName()), [this](TDataSet& r) { AddFileGroupRow(r); });
}

void TMSPartitionScheme::AddFileGroupRow(TDataSet& row)
{
    FFileGroups.push_back(MsRowText(row, "filegroup"));
}

std::string TMSPartitionScheme::GetDropSQL(const std::string& name)
{
    return "DROP PARTITION SCHEME " + BracketMsIdent(name) + "\r\nGO";
}

void TMSPartitionScheme::GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses)
{
    usedBy.clear();
    uses.clear();
    TMSDatabase* database = GetDatabase();
    if (!HasDependencies() || !database)
        return;
    std::vector<std::string> values;
    std::vector<bool> nulls;
    try {
        // The scheme's id is looked up by name first; unless exactly one row comes back, both
        // lists stay empty.
        if (database->ReadSingleRow("SELECT d.data_space_id FROM sys.data_spaces d WHERE d.name = " +
                                        MsUnicodeLiteral(GetName()),
                                    values, nulls) != 1 ||
            values.empty())
            return;
    } catch (...) {
        usedBy.clear();
        uses.clear();
        throw;
    }
    const std::string id = values[0];
    // Three sources share one column layout, which UNION ALL requires to agree in number and
    // order. The first gives the function the scheme is built on, with onobj 0; the others give
    // tables keeping LOB or filestream data there and indexes stored on it, with onobj 1.
    const std::string sql =
        "SELECT f.name, '' AS usrname, 'PF' AS type, NULL AS depcolname, CAST(0 AS bit) AS onobj, CAST('' AS sysname) "
        "AS parname, CAST('' AS CHAR(2)) AS partype, CAST('' AS sysname) AS colname FROM sys.partition_functions f "
        "INNER JOIN sys.partition_schemes s ON s.function_id = f.function_id WHERE s.name = " +
        MsUnicodeLiteral(GetName()) +
        " UNION ALL SELECT t.name, s.name AS usrname, t.type, NULL AS depcolname, CAST(1 AS bit) AS onobj, "
        "CAST('' AS sysname) AS parname, CAST('' AS CHAR(2)) AS partype, CAST('' AS sysname) AS colname FROM "
        "sys.tables t INNER JOIN sys.schemas s ON s.schema_id = t.schema_id WHERE t.lob_data_space_id = " +
        id + " OR t.filestream_data_space_id = " + id +
        " UNION ALL SELECT i.name, s.name AS usrname, 'IX' AS type, NULL AS depcolname, CAST(1 AS bit) AS onobj, "
        "o.name AS parname, o.type AS partype, CAST('' AS sysname) AS colname FROM sys.indexes i INNER JOIN "
        "sys.objects o ON o.object_id = i.object_id INNER JOIN sys.schemas s ON s.schema_id = o.schema_id WHERE "
        "i.data_space_id = " +
        id + " ";
    AppendMsRelatedObjects(*this, sql, msrByOnObj, usedBy, uses);
}

std::string TMSPartitionScheme::GetExtPropLevels(const std::string& name)
{
    return "'partition scheme', " + MsExecText(name);
}

std::string TMSPartitionScheme::GetAlterSQL(const std::string& name)
{
    // A changed definition is handled by dropping and creating the whole scheme. That script
    // already carries the comment, which is why this test comes before the one for flag 0. After
    // an earlier rename entry nothing is left to do, because the rename script creates the scheme
    // in its current form.
    if (HasChanged(1)) {
        if (EarlierEntry(*this, mkRenamed))
            return {};
        return GetDropSQL(name) + "\r\n\r\n" + GetCreateSQL();
    }
    if (HasChanged(0) && MsSupportsDescriptions(MsVersionOf(this)))
        return GetCommentSQL(name, false);
    return {};
}

std::string TMSPartitionScheme::GetRenameSQL(const std::string& oldName)
{
    // after a file-group change the scheme was already made again under its current name
    if (EarlierEntry(*this, mkAltered) && HasChanged(1))
        return {};
    // The drop has to name the scheme as the server knows it, while the create uses the current
    // name.
    return GetDropSQL(oldName) + "\r\n\r\n" + GetCreateSQL();
}

// ---- collections -------------------------------------------------------------------------

std::string TMSPartitionFuncs::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    (void)owner;
    return MsPartitionFuncsSQL(name);
}

void TMSPartitionFuncs::LoadItems()
{
    // The items have to exist before the second query runs, because its rows are matched to them
    // by the name column. One query for all values replaces one per function.
    TMSBaseObjCollection::LoadItems();
    if (Count() > 0)
        ForEachItemRow(MsPartitionValuesSQL(""), "name", nullptr,
                       [this](int at, TDataSet& row) { GetItem(at)->AddValueRow(row); });
    // In a bulk load LoadFromRow took the baseline while the value list was still empty. Left that
    // way, each boundary would look new, and altering a function in use would split at values it
    // already has.
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->BaselineValues = GetItem(i)->GetValues();
    ClearModifications(false);
}

std::string TMSPartitionSchemes::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    (void)owner;
    return MsPartitionSchemesSQL(name);
}

void TMSPartitionSchemes::LoadItems()
{
    // As with the functions, the schemes come first and their file groups follow in one query,
    // sorted so that each scheme receives its groups in destination order. No baseline is needed,
    // since a changed scheme is created anew and not compared.
    TMSBaseObjCollection::LoadItems();
    if (Count() > 0)
        ForEachItemRow(MsPartitionFileGroupsSQL(""), "name", nullptr,
                       [this](int at, TDataSet& row) { GetItem(at)->AddFileGroupRow(row); });
    ClearModifications(false);
}

} // namespace orvex
