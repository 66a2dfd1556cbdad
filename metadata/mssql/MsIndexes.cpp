/*
 * Reads the indexes, key and unique constraints and statistics of a SQL Server table or view from
 * the catalog, and writes the statements that create, alter, rename and drop them. The collection
 * runs one query for the index rows and another for their columns, and the rows fill each index
 * and its ordered list of parts. Setters record edits in change group 1, and the alter statement
 * recreates the index when that group is marked. Loading ends by clearing the marks it raised, so
 * an index just read counts as unmodified. Single-column keys are also reflected as flags on the
 * table's fields.
 */
#include "metadata/mssql/MsIndexes.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsViews.h"

#include <fmt/format.h>

#include <array>

namespace orvex {

// ---- parts -------------------------------------------------------------------------------

void TMSIndexPart::SetFieldName(const std::string& value)
{
    if (value == FFieldName)
        return;
    FFieldName = value;
    Modified = true;
}

void TMSIndexPart::SetOrder(TMSIndexOrder value)
{
    if (value == FOrder)
        return;
    FOrder = value;
    Modified = true;
}

void TMSIndexPart::SetIsIncluded(bool value)
{
    if (value == FIsIncluded)
        return;
    FIsIncluded = value;
    Modified = true;
}

// Copies the Modified flag along with the values, so a copied part keeps the edit state of its
// source instead of being marked by the copying.
void TMSIndexPart::Assign(const TMSIndexPart& source)
{
    FFieldName = source.FFieldName;
    FOrder = source.FOrder;
    Modified = source.Modified;
    FIsIncluded = source.FIsIncluded;
}

TMSIndexPart* TMSIndexParts::GetItem(int index) const
{
    // The index is checked while still signed: a negative value cast to size_t would become a huge
    // position.
    if (index < 0 || index >= Count())
        throw EMetaListError(fmt::format("List index out of bounds ({})", index));
    return FParts[static_cast<std::size_t>(index)].get();
}

// The list owns the part and the returned pointer is only borrowed. Parts are held by unique_ptr,
// so later additions do not move them; deleting the part or clearing the list ends the pointer's
// life.
TMSIndexPart* TMSIndexParts::Add()
{
    FParts.push_back(std::make_unique<TMSIndexPart>());
    return FParts.back().get();
}

void TMSIndexParts::Delete(int index)
{
    // Called only for its bounds check, which throws before erase could be given an iterator
    // outside the vector.
    GetItem(index);
    FParts.erase(FParts.begin() + index);
}

void TMSIndexParts::Assign(const TMSIndexParts& source)
{
    // Without this guard, assigning a list to itself would clear the source before copying it.
    if (&source == this)
        return;
    Clear();
    for (const auto& part : source.FParts)
        Add()->Assign(*part);
}

bool TMSIndexParts::IsModified() const
{
    for (const auto& part : FParts)
        if (part->Modified)
            return true;
    return false;
}

// Returns the first exact, case-sensitive match, or -1 when no part has that name.
int TMSIndexParts::IndexOfField(const std::string& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (FParts[static_cast<std::size_t>(i)]->GetFieldName() == name)
            return i;
    return -1;
}

void TMSIndexParts::ClearModified(bool keep)
{
    // With keep set, the flags stay as they are, so the parts still count as modified afterwards.
    if (keep)
        return;
    for (auto& part : FParts)
        part->Modified = false;
}

// ---- catalog queries ---------------------------------------------------------------------

namespace {

// Begins with AND, so the query before it must already end in a condition, and it must use the
// alias t for the parent object and u for its owner or schema.
std::string AndParent(const std::string& parentName, const std::string& parentOwner)
{
    return " AND t.name = " + MsUnicodeLiteral(parentName) + " AND u.name = " + MsUnicodeLiteral(parentOwner);
}

} // namespace

std::string MsIndexesSQL(int version, bool allParents, const std::string& parentName, const std::string& parentOwner,
                         const std::string& indexName)
{
    std::string sql;
    // The constraint object of an index is matched by name AND by table: a constraint of the same
    // name on another table must not add rows.
    if (IsMsSql2005OrLater(version)) {
        // The aliases groupname, indid and OrigFillFactor match the column names of the older
        // catalog query, so LoadFromRow reads them the same way for both.
        sql = "SELECT i.name, i.fill_factor AS OrigFillFactor, g.name AS groupname, i.index_id AS indid, "
              "CAST(p.[value] AS nvarchar(4000)) AS cmt, CAST(p2.[value] AS nvarchar(4000)) AS cmt2, i.type, "
              "i.is_unique, i.ignore_dup_key, i.is_primary_key, i.is_unique_constraint, i.is_padded, i.is_disabled, "
              "i.is_hypothetical, i.allow_row_locks, i.allow_page_locks, s.no_recompute, s.auto_created, "
              "s.user_created, x.secondary_type, px.name AS prixml";
        // The parent columns are selected only when one query serves several parents, where the
        // index name alone does not tell whose row it is.
        if (allParents)
            sql += ", t.name AS tblname, u.name AS uname";
        // A description can sit on the index itself (class 7, read as cmt) or on the constraint
        // object behind it (cmt2). The joins to statistics, XML data and descriptions are outer
        // ones, so an index lacking them still gives a row. Index id 0 stands for a heap, which is
        // not an index, hence the final condition.
        sql += " FROM sys.indexes i INNER JOIN sys.data_spaces g ON i.data_space_id = g.data_space_id "
               "INNER JOIN sys.objects t ON t.object_id = i.object_id "
               "INNER JOIN sys.schemas u ON t.schema_id = u.schema_id "
               "LEFT OUTER JOIN sys.stats s ON s.object_id = i.object_id AND "
               "s.stats_id = i.index_id "
               "LEFT OUTER JOIN sysobjects c ON i.name = c.name AND c.type = 'K' AND c.parent_obj = i.object_id "
               "LEFT OUTER JOIN sys.xml_indexes x ON x.object_id = i.object_id AND "
               "x.index_id = i.index_id "
               "LEFT OUTER JOIN sys.indexes px ON px.object_id = x.object_id AND "
               "px.index_id = x.using_xml_index_id "
               "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = i.object_id AND "
               "p.minor_id = i.index_id AND p.class = 7 AND p.name = 'MS_Description' "
               "LEFT OUTER JOIN sys.extended_properties p2 ON c.id = p2.major_id AND "
               "p2.name = 'MS_Description' "
               "WHERE i.index_id > 0";
    } else {
        sql = "SELECT i.name, i.status, i.OrigFillFactor, g.groupname, i.indid";
        if (IsMsSql2000OrLater(version))
            sql += ", CAST(p.[value] AS nvarchar(4000)) AS cmt, CAST(p2.[value] AS nvarchar(4000)) AS cmt2";
        if (allParents)
            sql += ", t.name AS tblname, u.name AS uname";
        sql += " FROM sysindexes i INNER JOIN sysfilegroups g ON i.groupid = g.groupid"
               " LEFT OUTER JOIN sysobjects c ON i.name = c.name AND c.type = 'K' AND c.parent_obj = i.id"
               " INNER JOIN sysobjects t ON t.id = i.id"
               " INNER JOIN sysusers u ON t.uid = u.uid";
        if (IsMsSql2000OrLater(version))
            sql += MsDescriptionJoin(version, "i.id", "i.indid", mdkIndex) +
                   " LEFT OUTER JOIN sysproperties p2 ON c.id = p2.id AND p2.name = 'MS_Description'";
        // Ids 0 and 255 are the heap and the text/image data, not indexes. The name test drops
        // statistics that the server created itself; comparing the first 8 characters avoids LIKE,
        // where each underscore would be a wildcard.
        sql += " WHERE i.indid < 255 AND i.indid > 0 AND LEFT(i.name, 8) <> '_WA_Sys_'";
    }
    if (allParents) {
        sql += " ORDER BY t.name, u.name, i.name";
    } else {
        sql += AndParent(parentName, parentOwner);
        if (!indexName.empty())
            sql += " AND i.name = " + MsUnicodeLiteral(indexName);
        sql += " ORDER BY i.name";
    }
    return sql + " OPTION (ROBUST PLAN)";
}

std::string MsIndexKeyColumnsSQL(int version, bool allParents, const std::string& parentName,
                                 const std::string& parentOwner, const std::string& indexName)
{
    std::string sql;
    // With one index named, the caller knows where the rows belong. Otherwise indname must be
    // selected so each column can be matched to its index, plus the parent's name and owner when
    // all parents are read.
    if (!indexName.empty())
        sql = "SELECT c.name";
    else if (allParents)
        sql = "SELECT c.name, i.name AS indname, t.name AS tblname, u.name AS uname";
    else
        sql = "SELECT c.name, i.name AS indname";
    std::string order;
    if (IsMsSql2005OrLater(version)) {
        sql += ", k.is_descending_key, k.is_included_column, k.partition_ordinal "
               "FROM sys.index_columns k "
               "INNER JOIN sys.indexes i ON k.object_id = i.object_id and k.index_id = i.index_id "
               "INNER JOIN syscolumns c ON k.object_id = c.id AND k.column_id = c.colid "
               "INNER JOIN sys.objects t ON k.object_id = t.object_id";
        // Included columns have key_ordinal 0, so they come before the key columns. For a key (b,
        // a) including c the rows arrive as c, b, a. The key order is still right, because the
        // included columns are filtered out by flag and not by position.
        order = "k.key_ordinal, k.index_column_id";
    } else {
        if (IsMsSql2000OrLater(version))
            sql += ", indexkey_property(k.id, k.indid, k.keyno, 'isdescending') AS dsc";
        sql += " FROM sysindexkeys k INNER JOIN sysindexes i ON k.id = i.id and k.indid = i.indid"
               " INNER JOIN syscolumns c ON k.id = c.id AND k.colid = c.colid"
               " INNER JOIN sysobjects t ON k.id = t.id";
        order = "k.keyno";
    }
    // The owner join supplies the alias u, which both the sort order and AndParent need. No WHERE
    // is written here, so the AND terms below extend the condition of that join; since it is an
    // inner join, they filter rows just as a WHERE would.
    sql += " INNER" + MsOwnerJoin(version, "u", "t");
    if (allParents) {
        sql += " ORDER BY t.name, u.name, i.name, " + order;
    } else {
        sql += AndParent(parentName, parentOwner);
        if (!indexName.empty())
            sql += " AND i.name = " + MsUnicodeLiteral(indexName) + " ORDER BY " + order;
        else
            sql += " ORDER BY i.name, " + order;
    }
    return sql + " OPTION (ROBUST PLAN)";
}

// ---- index -------------------------------------------------------------------------------

TMSIndex::TMSIndex(TMetaNamedItemCollection* collection) : TMSBaseSubItem(collection), FParts(this)
{
    // Row and page locks are allowed unless the catalog says otherwise: a new index must not
    // forbid them by default.
    FOptions = {msiopRowLock, msiopPageLock};
}

// Marks the index as changed even when the new parts equal the old ones, unlike the setters below,
// which go through SetMarked.
void TMSIndex::SetParts(const TMSIndexParts& parts)
{
    FParts.Assign(parts);
    MarkChanged(1);
}

// These setters all use change group 1, the definition of the index. GetAlterSQL answers a mark in
// that group by creating the index again, since it has no statement for altering a single
// property.
void TMSIndex::SetUnique(bool value) { SetMarked(FUnique, value, 1); }
void TMSIndex::SetIsConstraint(bool value) { SetMarked(FIsConstraint, value, 1); }
void TMSIndex::SetFileGroup(const std::string& value) { SetMarked(FFileGroup, value, 1); }
void TMSIndex::SetPartitionColumn(const std::string& value) { SetMarked(FPartitionColumn, value, 1); }
void TMSIndex::SetFillFactor(int value) { SetMarked(FFillFactor, value, 1); }
void TMSIndex::SetOptions(TMSIndexOptions value) { SetMarked(FOptions, value, 1); }
void TMSIndex::SetMaxDOP(int value) { SetMarked(FMaxDOP, value, 1); }
void TMSIndex::SetIsXML(bool value) { SetMarked(FIsXML, value, 1); }
void TMSIndex::SetPrimaryXMLIndex(const std::string& value) { SetMarked(FPrimaryXMLIndex, value, 1); }
void TMSIndex::SetSecondaryXMLType(TMSSecondaryXMLIndexType value) { SetMarked(FSecondaryXMLType, value, 1); }

void TMSIndex::SetPrimary(bool value)
{
    if (!SetMarked(FPrimary, value, 1))
        return;
    // A primary key becomes clustered by default, unless the user has already decided. After
    // SetClustered(false), SetPrimary(true) leaves it nonclustered. The field is written directly
    // because SetClustered would record a user's choice; group 1 is already marked by the call
    // above. Turning the primary key off again does not undo the clustering.
    if (value && !ClusteredSetByUser && !FClustered) {
        FClustered = true;
    }
}

void TMSIndex::SetClustered(bool value)
{
    // Set even when the value does not change, so that an explicit false on a nonclustered index
    // counts as a decision and SetPrimary respects it.
    ClusteredSetByUser = true;
    SetMarked(FClustered, value, 1);
}

void TMSIndex::Assign(const TMetaPersistent& source)
{
    TMSBaseSubItem::Assign(source);
    // A source of another type passes on only what the base class copies. The fields are written
    // directly and not through the setters, so this block marks no change and does not trigger the
    // clustering default. ReadAsConstraint is copied too, so the copy is dropped by the same kind
    // of statement as its source.
    if (const auto* other = dynamic_cast<const TMSIndex*>(&source)) {
        FParts.Assign(other->FParts);
        FFileGroup = other->FFileGroup;
        FFillFactor = other->FFillFactor;
        FClustered = other->FClustered;
        FOptions = other->FOptions;
        FPrimary = other->FPrimary;
        FUnique = other->FUnique;
        FIsConstraint = other->FIsConstraint;
        ReadAsConstraint = other->ReadAsConstraint;
        IndexId = other->IndexId;
        Hypothetical = other->Hypothetical;
        Statistics = other->Statistics;
        AutoCreated = other->AutoCreated;
        FPartitionColumn = other->FPartitionColumn;
        FMaxDOP = other->FMaxDOP;
        FIsXML = other->FIsXML;
        FPrimaryXMLIndex = other->FPrimaryXMLIndex;
        FSecondaryXMLType = other->FSecondaryXMLType;
    }
}

void TMSIndex::BeforeDestruction()
{
    // An existing index that is being deleted before its details were read is loaded first, while
    // the connection still allows it. GetDropSQL depends on such details: ReadAsConstraint decides
    // between dropping a constraint and dropping an index.
    if (GetDeleting() && !FDetailLoaded && !IsNew() && GetDatabase() && GetDatabase()->GetConnected())
        Reload();
    TMSBaseSubItem::BeforeDestruction();
}

bool TMSIndex::GetModified() const
{
    // The setters of a part flag only the part, not the index, so the parts have to be asked as
    // well.
    return TMSBaseSubItem::GetModified() || FParts.IsModified();
}

void TMSIndex::Save()
{
    TMSBaseSubItem::Save();
    // Once saved, the clustering choice no longer counts as a pending decision, so a later
    // SetPrimary(true) may apply its default again.
    ClusteredSetByUser = false;
}

void TMSIndex::ClearModifications(bool keep)
{
    TMSBaseSubItem::ClearModifications(keep);
    FParts.ClearModified(keep);
}

// Decides for both column lists together. When true, included columns appear only in the included
// list; when false, GetColumnList takes all parts and GetIncludedColumnList returns nothing.
// Either way no column is lost or listed twice, so both methods must keep using this test.
bool TMSIndex::ListsIncludedApart() const
{
    return MsSupportsIncludedColumns(MsVersionOf(this)) && !FIsXML && !FIsConstraint;
}

// For parts a, b descending and an included c, the quoted list is "[a], [b] DESC" where included
// columns are listed apart, and "[a], [b] DESC, [c]" where they are not. XML indexes have no sort
// direction, so DESC is left out for them.
std::string TMSIndex::GetColumnList(bool quoted) const
{
    std::string list;
    const bool apart = ListsIncludedApart();
    for (int i = 0; i < FParts.Count(); ++i) {
        const TMSIndexPart& part = *FParts.GetItem(i);
        if (apart && part.GetIsIncluded())
            continue;
        if (!list.empty())
            list += ", ";
        list += quoted ? BracketMsIdent(part.GetFieldName()) : part.GetFieldName();
        if (part.GetOrder() == msioDescending && !FIsXML)
            list += " DESC";
    }
    return list;
}

std::string TMSIndex::GetIncludedColumnList(bool quoted) const
{
    if (!ListsIncludedApart())
        return {};
    std::string list;
    for (int i = 0; i < FParts.Count(); ++i) {
        const TMSIndexPart& part = *FParts.GetItem(i);
        if (!part.GetIsIncluded())
            continue;
        if (!list.empty())
            list += ", ";
        list += quoted ? BracketMsIdent(part.GetFieldName()) : part.GetFieldName();
    }
    return list;
}

// Tests whether the name follows the server's own pattern for a primary key or unique constraint
// on this parent. Such names are generated, so GetCreateSQL and GetConstraintClause leave them
// out.
bool TMSIndex::HasSystemName() const
{
    return IsMsSystemConstraintName(GetName(), "PK", ParentName()) ||
           IsMsSystemConstraintName(GetName(), "UQ", ParentName());
}

// The name is a parameter because GetCreateSQL may pass an empty one. Statistics return early,
// since clustering, file group and the other index settings do not apply to them.
std::string TMSIndex::BuildCreateSQL(const std::string& name)
{
    if (Statistics)
        return fmt::format("CREATE STATISTICS {} ON {}\r\n  ({}){}\r\nGO", BracketMsIdent(name),
                           MsTableRef(ParentOwner(), ParentName()), GetColumnList(true),
                           FOptions.Has(msiopStatisticsNoRecompute) ? " NORECOMPUTE" : "");
    TMsIndexDDLParams p;
    p.IndexName = name;
    p.TableOwner = ParentOwner();
    p.TableName = ParentName();
    p.Columns = GetColumnList(true);
    p.IncludedColumns = GetIncludedColumnList(true);
    p.FileGroup = FFileGroup;
    p.PartitionColumn = FPartitionColumn;
    p.PrimaryXMLIndex = FPrimaryXMLIndex;
    p.Options = FOptions;
    p.FillFactor = FFillFactor;
    p.MaxDOP = FMaxDOP;
    p.IsConstraint = FIsConstraint;
    p.Clustered = FClustered;
    p.Primary = FPrimary;
    p.Unique = FUnique;
    p.IsXML = FIsXML;
    p.SecondaryXMLType = FSecondaryXMLType;
    return MsIndexDDL(MsVersionOf(this), p);
}

std::string TMSIndex::GetCreateSQL()
{
    // An index with a description keeps its name even if the server generated it, because the
    // comment statement that follows has to refer to the index by that name. Only without a
    // description is a generated name replaced by an empty one.
    if (MsSupportsDescriptions(MsVersionOf(this)) && !TrimBlankLines(GetComment()).empty())
        return BuildCreateSQL(GetName()) + "\r\n\r\n" + GetCommentSQL(GetName(), true);
    return BuildCreateSQL(HasSystemName() ? std::string() : GetName());
}

std::string TMSIndex::GetConstraintClause() const
{
    // The server makes a primary key clustered when nothing is said, so a nonclustered one must
    // say so. A unique constraint is nonclustered by default and needs no word. A nonclustered
    // primary key PK_A on a and b gives "CONSTRAINT [PK_A] PRIMARY KEY NONCLUSTERED ([a], [b])".
    const std::string kind = FClustered ? " CLUSTERED" : FPrimary ? " NONCLUSTERED" : "";
    const std::string clause = (FPrimary ? "PRIMARY KEY" : "UNIQUE") + kind + " (" + GetColumnList(true) + ")";
    if (GetName().empty() || HasSystemName())
        return clause;
    return "CONSTRAINT " + BracketMsIdent(GetName()) + " " + clause;
}

std::string TMSIndex::GetDropSQL(const std::string& name)
{
    const std::string owner = ParentOwner(), parent = ParentName();
    // Uses the state read from the server, not the edited FIsConstraint. If the user turns a
    // unique constraint into a plain index, the existing object is still a constraint and DROP
    // INDEX would be refused.
    if (ReadAsConstraint)
        return MsAlterTableSQL(owner, parent, "DROP CONSTRAINT " + BracketMsIdent(name));
    // Newer servers take the index name followed by ON and the table; older ones need the table in
    // front of the index name.
    if (MsSupportsDropIndexOn(MsVersionOf(this)))
        return fmt::format("DROP {} {} ON {}\r\nGO", Statistics ? "STATISTICS" : "INDEX", BracketMsIdent(name),
                           MsTableRef(owner, parent));
    return fmt::format("DROP {} {}.{}\r\nGO", Statistics ? "STATISTICS" : "INDEX", MsTableRef(owner, parent),
                       BracketMsIdent(name));
}

std::string TMSIndex::GetExtPropLevels(const std::string& name)
{
    // A parent that is not a table is addressed as a view. The current FIsConstraint is used here,
    // since it is also the kind BuildCreateSQL gives the object.
    return LevelsUnderParent(dynamic_cast<const TMSTable*>(MsParentOf(this)) ? "table" : "view",
                             FIsConstraint ? "constraint" : "index", name);
}

std::string TMSIndex::GetAlterSQL(const std::string& name)
{
    // The name passed in is the one to drop, while creation uses the current name. With
    // DROP_EXISTING and an unchanged name the create statement replaces the index by itself, so no
    // drop is written. GetCreateSQL already adds a description, which is why group 0, the comment,
    // is looked at only when the definition is unchanged.
    if (HasChanged(1)) {
        if (name == GetName() && FOptions.Has(msiopDropExisting))
            return GetCreateSQL();
        return GetDropSQL(name) + "\r\n\r\n" + GetCreateSQL();
    }
    if (MsSupportsDescriptions(MsVersionOf(this)) && HasChanged(0))
        return GetCommentSQL(name, false);
    return {};
}

std::string TMSIndex::GetRenameSQL(const std::string& oldName)
{
    if (ReadAsConstraint)
        return TMSBaseSubItem::GetRenameSQL(oldName);
    // sp_rename needs the old name qualified by owner and table, because index names are unique
    // only within their table. The new name must stay unqualified, or the dots would become part
    // of it.
    return fmt::format("EXEC sp_rename {}, {}, 'INDEX'\r\nGO",
                       MsExecText(BracketMsPath(ParentOwner(), ParentName(), oldName)),
                       MsExecText(GetName()));
}

void TMSIndex::MarkColumnKeyFlags()
{
    auto* table = dynamic_cast<TMSTable*>(MsParentOf(this));
    // Only a single-column key makes its column primary or unique by itself: a key on (a, b)
    // allows repeated values in a, so it sets no flags.
    if (!table || FParts.Count() != 1 || !(FPrimary || FUnique))
        return;
    // Flags are only added, never taken away, so several indexes on one column combine. Removing
    // outdated flags is the work of ResetColumnKeyFlags.
    if (TMSField* field = table->Fields().FindByName(FParts.GetItem(0)->GetFieldName()))
        field->StoreKeyFlags(field->GetIsPrimaryKey() || FPrimary, field->GetIsUnique() || FUnique);
}

// Appends one part, so the caller must clear the list beforehand and pass the rows in key order.
// The setters mark the part as modified, so the caller also has to clear those marks afterwards.
void TMSIndex::AddPartFromRow(TDataSet& row)
{
    TMSIndexPart* part = FParts.Add();
    part->SetFieldName(MsRowText(row, "name"));
    part->SetOrder(msioAscending);
    const int version = MsVersionOf(this);
    if (IsMsSql2005OrLater(version)) {
        if (MsRowBool(row, "is_descending_key"))
            part->SetOrder(msioDescending);
        part->SetIsIncluded(MsRowBool(row, "is_included_column"));
        // A positive ordinal marks the partitioning column; 0 means the column plays no part in
        // partitioning. LoadFromRow empties the field before the rows are read.
        if (MsRowInt(row, "partition_ordinal") > 0)
            FPartitionColumn = part->GetFieldName();
    } else if (IsMsSql2000OrLater(version)) {
        if (MsRowInt(row, "dsc") == 1)
            part->SetOrder(msioDescending);
    }
}

void TMSIndex::LoadFromRow(TDataSet& row)
{
    const int version = MsVersionOf(this);
    if (const TMSBaseObject* parent = MsParentOf(this))
        TMetaNamedItem::SetOwner(parent->GetOwner());
    if (IsMsSql2000OrLater(version)) {
        std::string comment = MsRowText(row, "cmt");
        // The description on the index itself wins; the one on its constraint is used only when
        // the first is empty.
        if (comment.empty())
            comment = MsRowText(row, "cmt2");
        SetComment(comment);
    }
    FFileGroup = MsRowText(row, "groupname");
    FFillFactor = static_cast<int>(MsRowInt(row, "OrigFillFactor"));
    IndexId = static_cast<int>(MsRowInt(row, "indid"));
    FPartitionColumn.clear();
    // The clustered index of a table has the id 1; nonclustered ones have higher ids.
    FClustered = IndexId == 1;
    FOptions.Clear();
    if (IsMsSql2005OrLater(version)) {
        FUnique = MsRowBool(row, "is_unique_constraint") || MsRowBool(row, "is_unique");
        FPrimary = MsRowBool(row, "is_primary_key");
        FIsConstraint = FPrimary || MsRowBool(row, "is_unique_constraint");
        FIsXML = MsRowInt(row, "type") == 3;
        FOptions.Set(msiopIgnoreDupKey, MsRowBool(row, "ignore_dup_key"));
        FOptions.Set(msiopPadIndex, MsRowBool(row, "is_padded"));
        FOptions.Set(msiopStatisticsNoRecompute, MsRowBool(row, "no_recompute"));
        FOptions.Set(msiopRowLock, MsRowBool(row, "allow_row_locks"));
        FOptions.Set(msiopPageLock, MsRowBool(row, "allow_page_locks"));
        Hypothetical = MsRowBool(row, "is_hypothetical");
        Statistics = MsRowBool(row, "user_created");
        AutoCreated = MsRowBool(row, "auto_created");
        FPrimaryXMLIndex = MsRowText(row, "prixml");
        const std::string secondary = MsRowText(row, "secondary_type");
        // Anything but P or R becomes sxtValue, including the empty text of an index that is not a
        // secondary XML index.
        FSecondaryXMLType = secondary == "P" ? sxtPath : secondary == "R" ? sxtProperty : sxtValue;
    } else {
        const std::int64_t s = MsRowInt(row, "status");
        // Older servers pack these properties into one status number. With 2066, which is 2048 +
        // 16 + 2, bits 11, 4 and 1 are set: bit 11 makes it a primary key and a constraint, bit 1
        // makes it unique, and bit 4 is not looked at.
        auto bit = [s](int n) { return ((s >> n) & 1) != 0; };
        FIsConstraint = bit(11) || bit(12);
        FPrimary = bit(11);
        FUnique = bit(12) || bit(1);
        FIsXML = false;
        FOptions.Set(msiopIgnoreDupKey, bit(0));
        FOptions.Set(msiopPadIndex, bit(8));
        FOptions.Set(msiopStatisticsNoRecompute, bit(24));
        Hypothetical = bit(5);
        Statistics = bit(6);
        AutoCreated = bit(23);
        FPrimaryXMLIndex.clear();
        FSecondaryXMLType = sxtValue;
    }
    // Remembers what the object is on the server, so that later edits of FIsConstraint do not
    // change how it is dropped or renamed.
    ReadAsConstraint = FIsConstraint;
    FParts.Clear();
    // During a bulk load the parts stay empty here, which avoids one query per index; LoadAllParts
    // can then fill them for the whole collection with a single query.
    if (!IsBulkLoading())
        if (TMSDatabase* database = GetDatabase(); database && database->GetConnected()) {
            database->ForEachRow(MsIndexKeyColumnsSQL(version, false, ParentName(), ParentOwner(), GetName()),
                                 [this](TDataSet& part) { AddPartFromRow(part); });
            MarkColumnKeyFlags();
        }
    // Adding the parts marked them as modified; clearing the marks makes the index match its state
    // on the server.
    FParts.ClearModified(false);
    ClusteredSetByUser = false;
    FDetailLoaded = true;
}

// ---- collection --------------------------------------------------------------------------

TMSIndex* TMSIndices::FindByName(const std::string& name) const
{
    return static_cast<TMSIndex*>(FindMsItemByName(*this, name));
}


// When the parent collection is refreshing, one query covers all parents, and the parent's name
// and owner are not used as a filter. Without a database the version is 0, and without a parent
// both names are empty.
std::string TMSIndices::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    (void)owner;
    const TMetaObject* parent = GetParentMsObject();
    const TMSDatabase* database = GetMsDatabase();
    return MsIndexesSQL(database ? database->GetServerVersion() : 0, MsParentCollectionRefreshing(this),
                        parent ? parent->GetName() : std::string(), parent ? parent->GetOwner() : std::string(), name);
}

std::string TMSIndices::GetKeyColumnsSQL(const std::string& indexName, bool allParents) const
{
    const TMetaObject* parent = GetParentMsObject();
    const TMSDatabase* database = GetMsDatabase();
    return MsIndexKeyColumnsSQL(database ? database->GetServerVersion() : 0, allParents,
                                parent ? parent->GetName() : std::string(),
                                parent ? parent->GetOwner() : std::string(), indexName);
}

void TMSIndices::LoadItems()
{
    if (StampOnly)
        return;
    TMSTableSubCollection::LoadItems();
    // The same test makes GetCatalogSQL read all parents at once. In that case the key columns are
    // not queried here, since GetKeyColumnsSQL would be needed once for each table.
    if (!MsParentCollectionRefreshing(this))
        LoadAllParts();
}

void TMSIndices::LoadAllParts()
{
    TMSDatabase* database = GetMsDatabase();
    // AddPartFromRow appends, so without this a refresh would list each column twice.
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->Parts().Clear();
    if (database && Count() > 0)
        ForEachItemRow(GetKeyColumnsSQL("", false), "indname", nullptr,
                       [&](int at, TDataSet& row) { GetItem(at)->AddPartFromRow(row); });
    // Must follow the loading of the parts, because the flags depend on how many parts an index
    // has and on their field names.
    ResetColumnKeyFlags();
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->Parts().ClearModified(false);
}

void TMSIndices::ResetColumnKeyFlags()
{
    auto* table = dynamic_cast<TMSTable*>(GetParentMsObject());
    if (!table)
        return;
    // All flags are cleared before any index adds its own. Clearing inside the second loop would
    // wipe what earlier indexes had set, and without clearing, a column would keep the flag of an
    // index that no longer exists.
    for (int i = 0; i < table->Fields().Count(); ++i)
        table->Fields().GetItem(i)->StoreKeyFlags(false, false);
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->MarkColumnKeyFlags();
}

} // namespace orvex
