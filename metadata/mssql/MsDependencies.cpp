/*
 * Reads how server objects depend on each other, scripts the re-creation of defaults and rules
 * with their bindings, and fills flat name lists of triggers and indexes. The parts share one
 * pattern: a builder makes a SELECT for the server version, ForEachRow runs it, and a row function
 * copies the result by column alias, so aliases and row functions must change together. Dependency
 * rows are sorted into objects that use this one and objects it uses. The rebind script depends on
 * bindings read from the server shortly before, since dropping the object requires unbinding it
 * first.
 */
#include "metadata/mssql/MsDependencies.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaDatabase.h"
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"

#include <fmt/format.h>

namespace orvex {

// ---- dependency query --------------------------------------------------------------------

TMsDependencyExtras MsParentDependencyExtras(std::string_view name)
{
    // These texts widen the match to child objects such as triggers and constraints. The first
    // tests the parent of the referencing object (po), the second the parent of the referenced one
    // (pod). Both start with OR because they are inserted right after the name test.
    const std::string n = MsUnicodeLiteral(name);
    return {" OR po.name = " + n, " OR pod.name = " + n};
}

TMsDependencyExtras MsNumberedDependencyExtras(int number)
{
    // These texts narrow the match instead: number 2 gives " AND d.number = 2" and " AND
    // d.depnumber = 2". Both are columns of sysdepends, so they go with the query for servers
    // before 2005.
    return {fmt::format(" AND d.number = {}", number), fmt::format(" AND d.depnumber = {}", number)};
}

std::string MsDependenciesSQL(int version, std::string_view owner, std::string_view name,
                              const TMsDependencyExtras& extras)
{
    // Both values are complete literals with their quotes, so the format strings below must not
    // quote them again.
    const std::string o = MsUnicodeLiteral(owner), n = MsUnicodeLiteral(name);
    if (IsMsSql2005OrLater(version)) {
        // A minor id above 0 is a column of the referenced object only in classes 0 and 1; in
        // other cases the name is empty. This text and the next are shared by both halves of the
        // UNION ALL, which keeps their columns aligned.
        const char* depcol =
            "CASE WHEN d.class IN (0, 1) AND d.referenced_minor_id > 0"
            " THEN COL_NAME(d.referenced_major_id, d.referenced_minor_id) ELSE '' END AS depcolname";
        const char* tail = ", d.is_selected AS readobj, d.is_updated AS resultobj, d.is_select_all AS selall";
        // The class decides which catalog view names the referenced thing: 2 a type, 3 an XML
        // schema collection, 4 a partition function, otherwise an object. The first three get the
        // codes 'T', 'XC' and 'PF', and a partition function gets an empty owner because it
        // belongs to no schema.
        std::string sql =
            "SELECT o.name, os.name AS usrname, o.type,"
            " CASE d.class WHEN 2 THEN t.name WHEN 3 THEN x.name WHEN 4 THEN f.name ELSE ro.name END AS depname,"
            " CASE d.class WHEN 2 THEN ts.name WHEN 3 THEN xs.name WHEN 4 THEN '' ELSE ros.name END AS depusrname,"
            " CASE d.class WHEN 2 THEN 'T' WHEN 3 THEN 'XC' WHEN 4 THEN 'PF' ELSE ro.type END AS deptype,"
            " po.name AS parname, po.type AS partype, pod.name AS depparname, pod.type AS deppartype,"
            " COL_NAME(d.object_id, d.column_id) AS colname, ";
        sql += depcol;
        sql += tail;
        // The class test stands in the ON clauses, not in WHERE. For each row only the joins of
        // its own class can match, and the others give nulls instead of removing the row.
        sql += " FROM sys.sql_dependencies d"
               " INNER JOIN sys.objects o ON o.object_id = d.object_id"
               " INNER JOIN sys.schemas os ON os.schema_id = o.schema_id"
               " LEFT OUTER JOIN sys.objects ro ON d.class IN (0, 1) AND ro.object_id = d.referenced_major_id"
               " LEFT OUTER JOIN sys.schemas ros ON ros.schema_id = ro.schema_id"
               " LEFT OUTER JOIN sys.types t ON d.class = 2 AND t.user_type_id = d.referenced_major_id"
               " LEFT OUTER JOIN sys.schemas ts ON ts.schema_id = t.schema_id"
               " LEFT OUTER JOIN sys.xml_schema_collections x ON d.class = 3 AND x.xml_collection_id = d.referenced_major_id"
               " LEFT OUTER JOIN sys.schemas xs ON xs.schema_id = x.schema_id"
               " LEFT OUTER JOIN sys.partition_functions f ON d.class = 4 AND f.function_id = d.referenced_major_id"
               " LEFT OUTER JOIN sys.objects po ON po.object_id = o.parent_object_id"
               " LEFT OUTER JOIN sys.objects pod ON pod.object_id = ro.parent_object_id";
        // A row counts when the object stands on either side. The inner parentheses keep an OR in
        // the extras under the owner test; without them a parent of that name in any schema would
        // match.
        sql += fmt::format(" WHERE (os.name = {0} AND (o.name = {1}{2})) OR (ros.name = {0} AND (ro.name = {1}{3})) ", o,
                           n, extras.X, extras.Y);
        // Database-level DDL triggers are not in sys.objects, so the first half cannot find them.
        // They are added here as type 'TD' with an empty owner, and only as users of the object,
        // so just the referenced side is tested.
        sql += "UNION ALL SELECT o.name, '' AS usrname, 'TD' AS type, ro.name AS depname, ros.name AS depusrname,"
               " ro.type AS deptype, NULL AS parname, NULL AS partype, pod.name AS depparname,"
               " pod.type AS deppartype, NULL AS colname, ";
        sql += depcol;
        sql += tail;
        sql += " FROM sys.sql_dependencies d"
               " INNER JOIN sys.triggers o ON o.object_id = d.object_id"
               " INNER JOIN sys.objects ro ON d.class IN (0, 1) AND ro.object_id = d.referenced_major_id"
               " INNER JOIN sys.schemas ros ON ros.schema_id = ro.schema_id"
               " LEFT OUTER JOIN sys.objects pod ON pod.object_id = ro.parent_object_id";
        // A parent_class of 0 keeps the database-level triggers; triggers on tables and views
        // already come from the first half.
        sql += fmt::format(" WHERE o.parent_class = 0 AND ros.name = {} AND (ro.name = {}{})", o, n, extras.Y);
        return sql;
    }
    // Only this query returns number and depnumber, and AddDependencyRow checks the version before
    // it reads them.
    std::string sql =
        "SELECT d.number, d.depnumber, d.selall, d.resultobj, d.readobj, o.name, o.type, u.name AS usrname,"
        " po.name AS parname, po.type AS partype, od.name AS depname, od.type AS deptype, ud.name AS depusrname,"
        " pod.name AS depparname, pod.type AS deppartype, COL_NAME(d.id, d.number) AS colname,"
        " COL_NAME(d.depid, d.depnumber) AS depcolname FROM sysdepends d INNER";
    sql += MsObjectJoin(version, "o", "d.id") + " INNER" + MsOwnerJoin(version, "u", "o");
    sql += " INNER" + MsObjectJoin(version, "od", "d.depid") + " INNER" + MsOwnerJoin(version, "ud", "od");
    // The parent joins are outer because an object without a parent would otherwise drop out of
    // the result.
    sql += " LEFT OUTER" + MsObjectJoin(version, "po", "o.parent_obj");
    sql += " LEFT OUTER" + MsObjectJoin(version, "pod", "od.parent_obj");
    sql += fmt::format(" WHERE (u.name = {0} AND (o.name = {1}{2})) OR (ud.name = {0} AND (od.name = {1}{3}))", o, n,
                       extras.X, extras.Y);
    return sql;
}

// ---- dependency rows ---------------------------------------------------------------------

std::string TMSBaseDpndObject::GetDependenciesSQL() const
{
    const TMSDatabase* database = GetDatabase();
    return MsDependenciesSQL(database ? database->GetServerVersion() : 0, GetOwner(), GetName(), {});
}

void TMSBaseDpndObject::GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses)
{
    // Clearing comes before the early returns, so the caller gets empty lists and not those of an
    // earlier call.
    usedBy.clear();
    uses.clear();
    if (!HasDependencies())
        return;
    TMSDatabase* database = GetDatabase();
    if (!database)
        return;
    try {
        database->ForEachRow(GetDependenciesSQL(), [&](TDataSet& row) { AddDependencyRow(row, usedBy, uses); });
    } catch (...) {
        // Rows may already have been added when the query fails; they are dropped before the
        // exception goes on.
        usedBy.clear();
        uses.clear();
        throw;
    }
}

void AppendMsRelatedObjects(const TMSBaseObject& object, const std::string& sql, TMsRelatedKind kind,
                            TMSDependencyList& usedBy, TMSDependencyList& uses)
{
    TMSDatabase* database = object.GetDatabase();
    if (!database)
        return;
    // New entries are added to what the lists already hold, but a failure empties both, earlier
    // entries included.
    try {
        database->ForEachRow(sql, [&](TDataSet& row) {
            auto info = std::make_unique<TMSDependencyInfo>();
            info->Name = MsRowText(row, "name");
            info->Type = MsRowText(row, "type");
            info->UserName = MsRowText(row, "usrname");
            info->ColumnName = MsRowText(row, "colname");
            info->ParentName = MsRowText(row, "parname");
            info->ParentType = MsRowText(row, "partype");
            // msrDependents sends each row to usedBy, msrByOnObj lets the onobj column of the row
            // decide, and any other kind sends the rows to uses.
            const bool dependent = kind == msrDependents || (kind == msrByOnObj && MsRowBool(row, "onobj"));
            (dependent ? usedBy : uses).push_back(std::move(info));
        });
    } catch (...) {
        usedBy.clear();
        uses.clear();
        throw;
    }
}

void TMSBaseDpndObject::AddDependencyRow(TDataSet& row, TMSDependencyList& usedBy, TMSDependencyList& uses) const
{
    const TMSDatabase* database = GetDatabase();
    const bool numbers = !IsMsSql2005OrLater(database ? database->GetServerVersion() : 0);
    const std::string owner = GetOwner(), name = GetName();
    const bool referencedIsThis = MsRowText(row, "depusrname") == owner && MsRowText(row, "depname") == name;
    const bool referencingIsThis = MsRowText(row, "usrname") == owner && MsRowText(row, "name") == name;
    // The referenced side is tested first, so an object that refers to itself is listed in usedBy.
    // If neither side is the object, the row came in through a parent match, and it counts as
    // dependent when the parent of the referenced object has this name.
    const bool dependent = referencedIsThis || (!referencingIsThis && MsRowText(row, "depparname") == name);
    auto info = std::make_unique<TMSDependencyInfo>();
    // The prefix selects the other party of the row: for a dependent, col("name") reads name; for
    // something this object uses, it reads depname.
    const char* prefix = dependent ? "" : "dep";
    auto col = [&](const char* field) { return MsRowText(row, std::string(prefix) + field); };
    info->Name = col("name");
    info->ParentName = col("parname");
    info->UserName = col("usrname");
    info->ColumnName = col("colname");
    info->Type = col("type");
    info->ParentType = col("partype");
    // The column of this object is on the opposite side from the fields above, so the choice is
    // reversed here.
    info->RefColumnName = MsRowText(row, dependent ? "depcolname" : "colname");
    // Procedures in a numbered group share one name, so the number is needed to tell them apart.
    if (numbers && info->Type == "P")
        info->Number = static_cast<int>(MsRowInt(row, dependent ? "number" : "depnumber"));
    // The bits are 1 for selall, 2 for resultobj and 4 for readobj; a row with selall and readobj
    // set gives 5.
    info->Flags = static_cast<std::uint8_t>((MsRowBool(row, "selall") ? 1 : 0) | (MsRowBool(row, "resultobj") ? 2 : 0) |
                                            (MsRowBool(row, "readobj") ? 4 : 0));
    (dependent ? usedBy : uses).push_back(std::move(info));
}

void TMSBaseDpndObject::AddBindingRow(TDataSet& row, TMSDependencyList& bound, TMSDependencyList& other) const
{
    // A binding row already describes the other party, so no side has to be worked out and onobj
    // alone picks the list.
    auto info = std::make_unique<TMSDependencyInfo>();
    info->Name = MsRowText(row, "name");
    info->ParentName = MsRowText(row, "parname");
    info->UserName = MsRowText(row, "usrname");
    info->ColumnName = MsRowText(row, "colname");
    info->RefColumnName = MsRowText(row, "depcolname");
    info->Type = MsRowText(row, "type");
    info->ParentType = MsRowText(row, "partype");
    (MsRowBool(row, "onobj") ? bound : other).push_back(std::move(info));
}

// ---- bindings ----------------------------------------------------------------------------

namespace {
// After a rename that is not yet on the server, the first log entry holds the name the server
// still knows. An empty log or an entry without text gives the fallback.
std::string FirstLogTextOr(const TMetaObject& object, const std::string& fallback)
{
    const TModifyList& log = object.GetModifyList();
    if (log.Count() > 0 && !log.GetItem(0)->Text.empty())
        return log.GetItem(0)->Text;
    return fallback;
}
} // namespace

void TMSItemWithBinds::LoadBindings()
{
    // An object without a collection or database ends up with no bindings, and LoadTime is left as
    // it was.
    Bindings.clear();
    auto* collection = dynamic_cast<TMSItemsWithBindsCollection*>(GetCollection());
    TMSDatabase* database = GetDatabase();
    if (!collection || !database)
        return;
    const std::string name = FirstLogTextOr(*this, GetName());
    TMSDependencyList bound, other;
    database->ForEachRow(collection->GetBoundObjectsSQL(name, GetOwner()),
                         [&](TDataSet& row) { AddBindingRow(row, bound, other); });
    std::vector<TMSBinding> columns, types;
    for (const auto& info : bound) {
        // The second value is the kind that GetRebindSQL tests: 0 for a column, 4 for a user type
        // and, below, -1 for a column to be left unbound. Inserting at the front reverses the row
        // order of the columns, while types keep theirs.
        if (info->Type == "U")
            columns.insert(columns.begin(), {BracketMsPath(info->UserName, info->Name, info->ColumnName), 0});
        else if (info->Type == "T")
            types.push_back({BracketMsIdent(info->Name), 4});
    }
    std::vector<TMSBinding> inherited;
    // These columns have a bound type but no binding themselves, and the rebind script has to keep
    // them that way.
    database->ForEachRow(collection->GetTypeBoundColumnsSQL(name, GetOwner()), [&](TDataSet& row) {
        inherited.push_back(
            {BracketMsPath(MsRowText(row, "usrname"), MsRowText(row, "name"), MsRowText(row, "colname")), -1});
    });
    // The order matters: the -1 entries must follow the types, because binding a type reaches its
    // columns and only a later unbind takes it off them again.
    Bindings = std::move(columns);
    Bindings.insert(Bindings.end(), types.begin(), types.end());
    Bindings.insert(Bindings.end(), inherited.begin(), inherited.end());
    // The time is set only after both queries have succeeded, so a failed load does not pass for a
    // fresh one.
    LoadTime = NowDateTime();
}

bool TMSItemWithBinds::IsBindingsFresh() const
{
    if (LoadTime == 0)
        return false;
    // Times are in days, so 86400 converts the difference to seconds. The cast cuts the fraction:
    // 1.9 seconds is still fresh, 2.0 is not. A negative age, after the clock was set back, counts
    // as stale.
    const double seconds = (NowDateTime() - LoadTime) * 86400.0;
    return seconds >= 0 && static_cast<long long>(seconds) <= 1;
}

std::string TMSItemWithBinds::GetRebindSQL(const std::string& name, const std::string& bindFormat,
                                           const std::string& unbindFormat)
{
    // The script has to undo the bindings that exist on the server now, so anything but a very
    // recent list is read again.
    if (!IsBindingsFresh())
        LoadBindings();
    const std::string oldName = FirstLogTextOr(*this, name);
    std::string script, after;
    // Text that must run before the drop collects in script, and text for after the create in
    // after. With one bound column, one bound type and one unbound column of that type, the result
    // is: unbind column, unbind type, drop, create, bind column, bind type, unbind the last
    // column.
    for (const auto& binding : Bindings) {
        const std::string target = MsUnicodeConstant(binding.Target, "The bound object \"" + binding.Target + "\"");
        const std::string unbind = fmt::format(fmt::runtime(unbindFormat), target) + "\r\n\r\n";
        if (binding.Kind == -1) {
            after += unbind;
        } else {
            script += unbind;
            after += fmt::format(fmt::runtime(bindFormat), MsUnicodeConstant(GetName(), "The name \"" + GetName() + "\""), target) + "\r\n\r\n";
        }
    }
    // The drop uses the name known to the server, while GetCreateSQL and the bind calls use the
    // current one, so this script also carries out a rename.
    script += GetDropSQL(oldName) + "\r\n\r\n" + GetCreateSQL() + "\r\n\r\n" + after;
    // Removes the final "\r\n\r\n", four characters; it is there even when nothing is bound,
    // because the create part is followed by it.
    script.resize(script.size() - 4);
    return script;
}

std::string TMSItemWithBinds::GetRenameSQL(const std::string& oldName)
{
    // An altered object is dropped and created under its new name by GetRebindSQL, so a separate
    // rename would look for a name that no longer exists.
    if (HasChanged(1) && GetModifyList().HasModification(mkAltered))
        return {};
    return TMSBaseItem::GetRenameSQL(oldName);
}

// ---- name lists --------------------------------------------------------------------------

TMSDatabase* TMSListItem::GetDatabase() const
{
    const auto* list = dynamic_cast<const TMSList*>(GetCollection());
    return list ? list->GetMsDatabase() : nullptr;
}

void TMSListItem::Assign(const TMetaPersistent& source)
{
    TMetaNamedItem::Assign(source);
    if (const auto* other = dynamic_cast<const TMSListItem*>(&source)) {
        Oid = other->Oid;
        TableName = other->TableName;
        System = other->System;
    }
}

TMSBaseObject* TMSListItem::FindInTable(TMsSubCollectionKind kind) const
{
    TMSDatabase* database = GetDatabase();
    if (!database)
        return nullptr;
    // The list item holds only names, so the full object is looked up in the sub-collection of its
    // table. Null means that the database, the collection or the object was not found.
    TMSBaseCollection* collection = database->GetTableSubCollection(kind, TableName, GetOwner(), false);
    if (!collection)
        return nullptr;
    auto* object = dynamic_cast<TMSBaseObject*>(collection->FindByName(GetName()));
    if (!object) {
        // A miss may only mean that the collection is out of date, so it gets one chance to
        // refresh before the second and last lookup.
        collection->RefreshIfExpired();
        object = dynamic_cast<TMSBaseObject*>(collection->FindByName(GetName()));
    }
    return object;
}

TMSList::TMSList(TMSDatabase* database, TMetaItemClass itemClass)
    : TRefreshableMetaCollection(itemClass), FDatabase(database)
{
}

TMetaPersistent* TMSList::GetOwner() const
{
    return FDatabase;
}

void TMSList::LoadItems()
{
    if (!FDatabase)
        return;
    // Each BeginUpdate needs its EndUpdate, also when the query throws; otherwise the list would
    // stay in its updating state.
    BeginUpdate();
    try {
        Clear();
        FDatabase->ForEachRow(GetCatalogSQL(), [this](TDataSet& row) { LoadRow(row); });
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TMSList::LoadRow(TDataSet& row)
{
    // The cast requires that the item class given to the constructor derives from TMSListItem. The
    // new item goes to the end, where TMSIndexList::LoadRow picks it up.
    auto* item = static_cast<TMSListItem*>(Add());
    item->SetName(MsRowText(row, "name"));
    item->Oid = static_cast<int>(MsRowInt(row, "id"));
    item->TableName = MsRowText(row, "tblname");
    item->SetOwner(MsRowText(row, "owner"));
    if (IsMsSql2000OrLater(FDatabase ? FDatabase->GetServerVersion() : 0))
        item->Comment = MsRowText(row, "cmt");
    // This is the type of the table or view, not of the trigger or index. Type 'S' is a system
    // table and dtproperties is a user table treated as one; for the rest a negative status marks
    // system objects. The queries for 2005 and later have no status column, hence the MsRowHas
    // test.
    const std::string type = MsRowText(row, "type");
    if (type == "S")
        item->System = true;
    else if (type == "U")
        item->System = item->TableName == "dtproperties";
    else
        item->System = MsRowHas(row, "status") && MsRowInt(row, "status") < 0;
}

TMSListItem* TMSList::FindItem(const std::string& name, const std::string& tableName, const std::string& owner) const
{
    for (int i = 0; i < Count(); ++i) {
        TMSListItem* item = GetListItem(i);
        // An empty table name or owner matches anything, and the first hit wins. Index names can
        // repeat between tables, so a caller who needs a certain one has to give the table.
        if (item->GetName() == name && (tableName.empty() || item->TableName == tableName) &&
            (owner.empty() || item->GetOwner() == owner))
            return item;
    }
    return nullptr;
}

TMSListItem* TMSList::FindEntry(const std::string& text, const std::string& owner)
{
    // The list is loaded on first use, so a search does not fail just because nothing was read
    // yet.
    if (!GetLoaded())
        Refresh();
    // The part before the name is taken as the table, not the owner: "Orders.IX_Date" looks for
    // IX_Date on the table Orders.
    return FindItem(ExtractNamePart(text), ExtractOwnerPart(text), owner);
}

void TMSList::Assign(const TMSList& source)
{
    BeginUpdate();
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        Add()->Assign(*source.GetItem(i));
    EndUpdate();
}

void TMSIndexList::LoadRow(TDataSet& row)
{
    TMSList::LoadRow(row);
    // The base method has just appended the item, so it is the last one. An index that backs a
    // constraint may have its description on the constraint, and cmt2 supplies that when the index
    // has none.
    auto* item = GetListItem(Count() - 1);
    if (IsMsSql2000OrLater(GetMsDatabase() ? GetMsDatabase()->GetServerVersion() : 0) && item->Comment.empty())
        item->Comment = MsRowText(row, "cmt2");
}

std::string MsTriggerListSQL(int version)
{
    std::string sql = "SELECT o.id, o.name, t.name AS tblname, u.name AS owner, t.type";
    // Only sysobjects before 2005 is asked for status; LoadRow copes with its absence.
    if (!IsMsSql2005OrLater(version))
        sql += ", t.status";
    if (IsMsSql2000OrLater(version))
        sql += ", CAST(p.[value] AS nvarchar(4000)) AS cmt";
    sql += " FROM sysobjects o";
    sql += " INNER" + MsObjectJoin(version, "t", "o.parent_obj");
    sql += " INNER" + MsOwnerJoin(version, "u", "t");
    if (IsMsSql2000OrLater(version))
        sql += MsDescriptionJoin(version, "o.id", "", mdkObjectAny);
    // 'TR' is a SQL trigger and 'TA' a CLR one. The second test is on the parent and admits user
    // tables, system tables and views.
    sql += " WHERE o.type IN ('TR', 'TA') AND t.type IN ('U', 'S', 'V')";
    sql += " ORDER BY o.name, t.name, u.name";
    sql += " OPTION (ROBUST PLAN)";
    return sql;
}

std::string MsIndexListSQL(int version)
{
    std::string sql;
    if (IsMsSql2005OrLater(version)) {
        // The outer join to c finds an object with the name of the index in the same schema, which
        // for a primary key or unique index is its constraint; p2 then reads the description of
        // that object.
        sql = "SELECT i.name, i.index_id AS id, t.name AS tblname, u.name AS owner, t.type,"
              " CAST(p.[value] AS nvarchar(4000)) AS cmt, CAST(p2.[value] AS nvarchar(4000)) AS cmt2"
              " FROM sys.indexes i INNER JOIN sys.objects t ON t.object_id = i.object_id"
              " INNER JOIN sys.schemas u ON u.schema_id = t.schema_id"
              " LEFT OUTER JOIN sys.objects c ON c.name = i.name AND c.schema_id = t.schema_id";
        sql += MsDescriptionJoin(version, "i.object_id", "i.index_id", mdkIndex);
        sql += " LEFT OUTER JOIN sys.extended_properties p2 ON p2.major_id = c.object_id AND p2.minor_id = 0"
               " AND p2.name = 'MS_Description'";
        // Index id 0 is the heap of a table without a clustered index, not an index.
        sql += " WHERE i.index_id > 0 ";
    } else {
        sql = "SELECT i.name, i.indid AS id, t.name AS tblname, u.name AS owner, t.type, t.status";
        if (IsMsSql2000OrLater(version))
            sql += ", CAST(p.[value] AS nvarchar(4000)) AS cmt, CAST(p2.[value] AS nvarchar(4000)) AS cmt2";
        sql += " FROM sysindexes i INNER JOIN sysobjects t ON t.id = i.id";
        sql += " INNER JOIN sysusers u ON t.uid = u.uid";
        sql += " LEFT OUTER JOIN sysobjects c ON i.name = c.name AND c.parent_obj = i.id";
        if (IsMsSql2000OrLater(version)) {
            sql += MsDescriptionJoin(version, "i.id", "i.indid", mdkIndex);
            sql += " LEFT OUTER JOIN sysproperties p2 ON c.id = p2.id AND p2.name = 'MS_Description'";
        }
        // In sysindexes, 0 is again the heap and 255 the entry for text and image data. Both
        // branches end their WHERE with a blank, so the shared conditions can follow.
        sql += " WHERE i.indid > 0 AND i.indid < 255 ";
    }
    // Statistics created by the server have names starting with _WA_Sys_, and sysindexes lists
    // them among the indexes. LEFT compares the eight characters literally, whereas LIKE would
    // take each underscore as a wildcard.
    sql += "AND t.type IN ('U', 'S', 'V') AND LEFT(i.name, 8) <> '_WA_Sys_' ";
    sql += "ORDER BY i.name, t.name, u.name";
    sql += " OPTION (ROBUST PLAN)";
    return sql;
}

std::string TMSTriggerList::GetCatalogSQL() const
{
    return MsTriggerListSQL(GetMsDatabase() ? GetMsDatabase()->GetServerVersion() : 0);
}

std::string TMSIndexList::GetCatalogSQL() const
{
    return MsIndexListSQL(GetMsDatabase() ? GetMsDatabase()->GetServerVersion() : 0);
}

} // namespace orvex
