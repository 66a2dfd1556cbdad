/*
 * Reads the foreign keys of a SQL Server table from the catalog, holds them as editable items and
 * turns them back into DDL. MsForeignKeysSQL picks a select by server version, and LoadFromRow
 * reads back the aliases that select gave, so the two have to change together. Key columns are
 * kept as pairs of name and column id; during a load of all tables the referenced names stay empty
 * until ResolveForeignFieldNames fills them from the ids. The table clause and the stand-alone
 * create statement both take their state from Params.
 */
#include "metadata/mssql/MsForeignKeys.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsTables.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

namespace {

// Plain names get id 0, since no catalog id is known for them.
TMSKeyColumnList FromNames(const std::vector<std::string>& names)
{
    TMSKeyColumnList list;
    for (const auto& name : names)
        list.push_back({name, 0});
    return list;
}

// Compares by position and ignores ASCII case, so (A, B) equals (a, b) but not (B, A). Ids are
// left out: when lists differ only in ids, the setters keep the old list.
bool SameNames(const TMSKeyColumnList& a, const TMSKeyColumnList& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameTextAscii(a[i].Name, b[i].Name))
            return false;
    return true;
}

std::string ColumnsText(const TMSKeyColumnList& list, bool bracketed)
{
    std::string text;
    for (const auto& column : list)
        text += (bracketed ? BracketMsIdent(column.Name) : column.Name) + ", ";
    // Each entry added a comma and a blank, so "Id, No, " loses two characters and becomes "Id,
    // No"; an empty list stays an empty string.
    if (!text.empty())
        text.resize(text.size() - 2);
    return text;
}

} // namespace

// With allTables set, the table name, its owner and the key name are ignored. The aliases keycnt,
// fkey1 to fkey16 and rkey1 to rkey16 have to stay the same for every version, as LoadFromRow
// builds them by number.
std::string MsForeignKeysSQL(int version, bool allTables, const std::string& tableName, const std::string& tableOwner,
                             const std::string& keyName)
{
    const bool v2005 = IsMsSql2005OrLater(version);
    const char* keys =
        "r.keycnt, r.fkey1, r.fkey2, r.fkey3, r.fkey4, r.fkey5, r.fkey6, r.fkey7, r.fkey8, r.fkey9, r.fkey10, "
        "r.fkey11, r.fkey12, r.fkey13, r.fkey14, r.fkey15, r.fkey16, r.rkey1, r.rkey2, r.rkey3, r.rkey4, r.rkey5, "
        "r.rkey6, r.rkey7, r.rkey8, r.rkey9, r.rkey10, r.rkey11, r.rkey12, r.rkey13, r.rkey14, r.rkey15, r.rkey16";
    std::string sql;
    // From 2005 the referential actions come as numeric codes; the older select has only cascade
    // flags, and those only from 2000.
    if (v2005) {
        sql = std::string("SELECT o.object_id AS id, o.name, rt.name as ftname, o.delete_referential_action, "
                          "o.update_referential_action, ru.name AS rtown, ") +
              keys +
              ", CAST(p.[value] AS nvarchar(4000)) AS cmt, ObjectProperty(o.object_id, 'CnstIsDisabled') AS dsbl, "
              "ObjectProperty(o.object_id, 'CnstIsNotRepl') AS nrepl";
    } else {
        sql = std::string("SELECT o.id, o.name, rt.name as ftname, ru.name AS rtown, ") + keys +
              ", ObjectProperty(o.id, 'CnstIsDisabled') AS dsbl, ObjectProperty(o.id, 'CnstIsNotRepl') AS nrepl";
        if (IsMsSql2000OrLater(version))
            sql += ", CAST(p.[value] AS nvarchar(4000)) AS cmt, ObjectProperty(o.id, 'CnstIsDeleteCascade') AS dcsc, "
                   "ObjectProperty(o.id, 'CnstIsUpdateCascade') AS ucsc";
    }
    if (allTables)
        sql += ", t.name AS tblname, u.name AS uname";
    // In both branches t is the table that holds the key and rt the one it refers to, with u and
    // ru for their owners. The description join supplies the alias p that the cmt column reads.
    if (v2005)
        sql += " FROM sys.foreign_keys o INNER JOIN sysreferences r ON o.object_id = r.constid"
               " INNER JOIN sys.objects rt ON rt.object_id = r.rkeyid"
               " INNER JOIN sys.schemas ru ON rt.schema_id = ru.schema_id"
               " INNER JOIN sys.objects t ON t.object_id = o.parent_object_id"
               " INNER JOIN sys.schemas u ON t.schema_id = u.schema_id" +
               MsDescriptionJoin(version, "o.object_id", "", mdkObjectAny);
    else
        sql += " FROM sysobjects o INNER JOIN sysreferences r ON o.id = r.constid"
               " INNER JOIN sysobjects rt ON rt.id = r.rkeyid"
               " INNER JOIN sysusers ru ON rt.uid = ru.uid"
               " INNER JOIN sysobjects t ON t.id = o.parent_obj"
               " INNER JOIN sysusers u ON t.uid = u.uid" +
               MsDescriptionJoin(version, "o.id", "", mdkObjectAny);
    const std::string type = v2005 ? "type" : "xtype";
    if (allTables) {
        sql += " WHERE o." + type + " = 'F' ORDER BY t.name, u.name, o.name";
    } else {
        sql += " WHERE t.name = " + MsUnicodeLiteral(tableName) + " AND u.name = " + MsUnicodeLiteral(tableOwner);
        // An empty key name lists all foreign keys of the table; a given name replaces the type
        // test instead of adding to it.
        sql += keyName.empty() ? " AND o." + type + " = 'F'" : " AND o.name = " + MsUnicodeLiteral(keyName);
    }
    return sql + " OPTION (ROBUST PLAN)";
}

// ---- key ---------------------------------------------------------------------------------

TMSTable* TMSForeignKey::GetTable() const
{
    return dynamic_cast<TMSTable*>(MsParentOf(this));
}

void TMSForeignKey::SetDeleteAction(TMSFKAction value)
{
    SetMarked(FDeleteAction, value, 1);
}

void TMSForeignKey::SetUpdateAction(TMSFKAction value)
{
    SetMarked(FUpdateAction, value, 1);
}

void TMSForeignKey::SetDisabled(bool value)
{
    // Recorded under 2, apart from the 1 that the other setters use, so switching a key on or off
    // can be told from a change of its definition.
    SetMarked(FDisabled, value, 2);
}

void TMSForeignKey::SetNotForRepl(bool value)
{
    SetMarked(FNotForRepl, value, 1);
}

void TMSForeignKey::SetForeignTable(const std::string& value)
{
    SetMarked(FForeignTable, value, 1);
}

void TMSForeignKey::SetForeignTableOwner(const std::string& value)
{
    SetMarked(FForeignTableOwner, value, 1);
}

void TMSForeignKey::SetTableFields(const TMSKeyColumnList& value)
{
    // The self test covers a caller that passes back the list from GetTableFields. A list that
    // differs only in letter case or ids records no change.
    if (&value == &FTableFields || SameNames(value, FTableFields))
        return;
    FTableFields = value;
    MarkChanged(1);
}

void TMSForeignKey::SetTableFields(const std::vector<std::string>& names)
{
    SetTableFields(FromNames(names));
}

void TMSForeignKey::SetForeignTableFields(const TMSKeyColumnList& value)
{
    if (&value == &FForeignTableFields || SameNames(value, FForeignTableFields))
        return;
    FForeignTableFields = value;
    MarkChanged(1);
}

void TMSForeignKey::SetForeignTableFields(const std::vector<std::string>& names)
{
    SetForeignTableFields(FromNames(names));
}

// Copies the fields without the setters, so none of them records a change. A source of another
// type gives only what the base class takes.
void TMSForeignKey::Assign(const TMetaPersistent& source)
{
    TMSBaseSubItem::Assign(source);
    if (const auto* other = dynamic_cast<const TMSForeignKey*>(&source)) {
        FForeignTable = other->FForeignTable;
        FForeignTableOwner = other->FForeignTableOwner;
        FUpdateAction = other->FUpdateAction;
        FDeleteAction = other->FDeleteAction;
        FNotForRepl = other->FNotForRepl;
        FDisabled = other->FDisabled;
        FForeignTableFields = other->FForeignTableFields;
        FTableFields = other->FTableFields;
    }
}

std::string TMSForeignKey::GetTableFieldsText(bool bracketed) const
{
    return ColumnsText(FTableFields, bracketed);
}

std::string TMSForeignKey::GetForeignTableFieldsText(bool bracketed) const
{
    return ColumnsText(FForeignTableFields, bracketed);
}

bool TMSForeignKey::IsSystemNamed() const
{
    return IsMsSystemConstraintName(GetName(), "FK", ParentName());
}

// A server-generated name is left out so that the server picks a new one, unless the key has a
// description or is disabled. A comment made only of blank lines does not count as a description.
std::string TMSForeignKey::WrittenName() const
{
    const bool keep = (MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty()) ||
                      !IsSystemNamed() || FDisabled;
    return keep ? GetName() : std::string();
}

TMsForeignKeyParams TMSForeignKey::Params() const
{
    TMsForeignKeyParams p;
    p.Name = WrittenName();
    p.TableOwner = ParentOwner();
    p.TableName = ParentName();
    p.Columns = GetTableFieldsText(true);
    p.RefTable = FForeignTable;
    p.RefOwner = FForeignTableOwner;
    p.RefColumns = GetForeignTableFieldsText(true);
    p.UpdateAction = FUpdateAction;
    p.DeleteAction = FDeleteAction;
    p.WithActions = MsSupportsCascadingKeys(MsVersionOf(this));
    p.NotForRepl = FNotForRepl;
    p.Disabled = FDisabled;
    p.WithCheck = WithCheck;
    return p;
}

std::string TMSForeignKey::GetConstraintClause() const
{
    return MsForeignKeyClause(Params());
}

std::string TMSForeignKey::GetCreateSQL()
{
    std::string sql = MsAddForeignKeyDDL(Params());
    // The description addresses the key by GetName, so this test must match the one in
    // WrittenName; otherwise the text could be aimed at a name the server did not use.
    if (MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty())
        sql += "\r\n" + GetCommentSQL(GetName(), true);
    return sql;
}

std::string TMSForeignKey::GetDropSQL(const std::string& name)
{
    return MsAlterTableSQL(ParentOwner(), ParentName(), "DROP CONSTRAINT " + BracketMsIdent(name));
}

std::string TMSForeignKey::GetExtPropLevels(const std::string& name)
{
    return LevelsUnderParent("table", "constraint", name);
}

std::string TMSForeignKey::GetAlterSQL(const std::string& name)
{
    return DisablableConstraintAlterSQL(name, FDisabled);
}

std::string TMSForeignKey::GetPostCreateSQL()
{
    return DisablableConstraintPostCreateSQL(FDisabled);
}

void TMSForeignKey::LoadFromRow(TDataSet& row)
{
    const int version = MsVersionOf(this);
    TMSTable* table = GetTable();
    if (table)
        TMetaNamedItem::SetOwner(table->GetOwner());
    // Before 2000 the select has no cmt column, so it is read under the same condition.
    if (IsMsSql2000OrLater(version))
        SetComment(MsRowText(row, "cmt"));
    FDisabled = MsRowInt(row, "dsbl") == 1;
    FNotForRepl = MsRowInt(row, "nrepl") == 1;
    // Both are reset first: codes outside 0 to 3, and servers before 2000, leave them at msfkaNo.
    FDeleteAction = FUpdateAction = msfkaNo;
    if (IsMsSql2005OrLater(version)) {
        const std::int64_t del = MsRowInt(row, "delete_referential_action");
        const std::int64_t upd = MsRowInt(row, "update_referential_action");
        // The code is cast as it stands, so the numbering of TMSFKAction has to follow the
        // catalog, where 1 means cascade.
        if (del >= 0 && del <= 3)
            FDeleteAction = static_cast<TMSFKAction>(del);
        if (upd >= 0 && upd <= 3)
            FUpdateAction = static_cast<TMSFKAction>(upd);
    } else if (IsMsSql2000OrLater(version)) {
        if (MsRowInt(row, "dcsc") == 1)
            FDeleteAction = msfkaCascade;
        if (MsRowInt(row, "ucsc") == 1)
            FUpdateAction = msfkaCascade;
    }
    FForeignTable = MsRowText(row, "ftname");
    FForeignTableOwner = MsRowText(row, "rtown");
    TMSTable* referenced = nullptr;
    const bool bulk = table && table->GetCollection() && table->GetCollection()->IsLoading();
    // While the table collection loads, the referenced table may not be there yet. The ids are
    // then stored with empty names for ResolveForeignFieldNames.
    if (!bulk)
        if (const TMSDatabase* database = GetDatabase())
            if (TMSTables* tables = MsTablesOf(*database)) {
                referenced = tables->Find(FForeignTable, FForeignTableOwner);
                // Names are looked up by column id, which needs the fields of the referenced table
                // in memory.
                if (referenced && !referenced->Fields().GetLoaded())
                    referenced->Fields().Refresh();
            }
    FTableFields.clear();
    FForeignTableFields.clear();
    // The select has 16 column pairs, so a larger count is cut to 16; a count of 0 leaves both
    // lists empty.
    const int count = static_cast<int>(std::min<std::int64_t>(MsRowInt(row, "keycnt"), 16));
    for (int i = 1; i <= count; ++i) {
        const int fkey = static_cast<int>(MsRowInt(row, fmt::format("fkey{}", i)));
        // The two lists grow in step, so entry i of one pairs with entry i of the other. A keycnt
        // of 2 reads fkey1, rkey1, fkey2 and rkey2.
        FTableFields.push_back({table ? table->GetColumnNameById(fkey) : std::string(), fkey});
        const int rkey = static_cast<int>(MsRowInt(row, fmt::format("rkey{}", i)));
        FForeignTableFields.push_back({referenced ? referenced->GetColumnNameById(rkey) : std::string(), rkey});
    }
}

void TMSForeignKey::ResolveForeignFieldNames()
{
    if (FForeignTableFields.empty())
        return;
    const TMSDatabase* database = GetDatabase();
    TMSTables* tables = database ? MsTablesOf(*database) : nullptr;
    TMSTable* referenced = tables ? tables->Find(FForeignTable, FForeignTableOwner) : nullptr;
    if (!referenced)
        return;
    // During a load of the tables the fields are used as they are, without starting another query.
    if (!tables->IsLoading())
        referenced->Fields().RefreshIfExpired();
    // Each name is overwritten from its id, so the list is expected to hold catalog ids.
    for (auto& column : FForeignTableFields)
        column.Name = referenced->GetColumnNameById(column.ColumnId);
}

// ---- collection --------------------------------------------------------------------------


std::string TMSForeignKeys::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    (void)owner;
    const TMetaObject* parent = GetParentMsObject();
    const TMSDatabase* database = GetMsDatabase();
    // The parent names the table, not the owner argument. While the parent's collection refreshes,
    // one select covers all tables and the key name has no effect.
    return MsForeignKeysSQL(database ? database->GetServerVersion() : 0, MsParentCollectionRefreshing(this),
                            parent ? parent->GetName() : std::string(), parent ? parent->GetOwner() : std::string(),
                            name);
}

} // namespace orvex
