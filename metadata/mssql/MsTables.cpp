/*
 * Loads SQL Server tables from the system catalog and turns them back into CREATE, change, drop
 * and grant scripts. A table owns five sub-collections (fields, indices, checks, triggers, foreign
 * keys), and script building and change tracking walk these. Data arrives in two ways: a single
 * table reads its own row and then refreshes its sub-collections, while a load of the whole list
 * runs one query per kind of sub-object and hands the rows out to the tables. In the list load the
 * order matters: parts are attached to indices already read, and the follow-up steps run after the
 * rows are in. Generated scripts separate their batches with GO lines.
 */
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsLiteral.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsCatalog.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsDependencies.h"

#include <fmt/format.h>

#include "metadata/mssql/MsGrants.h"

namespace orvex {

// An empty name selects the whole list; otherwise one table is selected by name and owner. Both
// version branches use the aliases o for the object and u for its owner, because the shared WHERE
// clause at the end depends on them. The column aliases are the ones TMSTable::LoadFromRow and
// TMSTables::LoadRow read, so renaming one means changing both sides.
std::string MsTablesSQL(int version, const std::string& name, const std::string& owner)
{
    std::string sql;
    if (IsMsSql2005OrLater(version)) {
        // A table has either a heap (index_id 0) or a clustered index (index_id 1), so "index_id
        // <= 1" finds its storage without multiplying rows. The outer joins keep tables that have
        // no description, no partitioning column or no separate LOB storage.
        sql = "SELECT o.object_id AS id, o.name, g.name AS groupname, tg.name AS textgroup, u.name AS owner, o.type, "
              "CAST(p.[value] AS nvarchar(4000)) AS cmt, pr.name AS principal, COL_NAME(o.object_id, ic.column_id) "
              "AS partcol FROM sys.tables o INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
              "LEFT OUTER JOIN sys.indexes i ON i.object_id = o.object_id AND i.index_id <= 1 "
              "LEFT OUTER JOIN sys.data_spaces g ON g.data_space_id = i.data_space_id "
              "LEFT OUTER JOIN sys.data_spaces tg ON tg.data_space_id = o.lob_data_space_id "
              "LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = o.principal_id "
              "LEFT OUTER JOIN sys.index_columns ic ON ic.object_id = o.object_id AND ic.index_id <= 1 AND "
              "ic.partition_ordinal > 0 "
              "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND p.minor_id = 0 AND "
              "p.name = 'MS_Description'";
    } else {
        sql = "SELECT o.id, o.name, g.groupname, tg.groupname AS textgroup, u.name AS owner, o.type";
        if (IsMsSql2000OrLater(version))
            sql += ", CAST(p.[value] AS nvarchar(4000)) AS cmt";
        // In sysindexes, indid 0 or 1 is the table's own data and 255 its text and image data,
        // hence the two joins that lead to two file groups.
        sql += " FROM sysobjects o LEFT OUTER JOIN sysindexes i ON o.id = i.id AND i.indid < 2"
               " LEFT OUTER JOIN sysfilegroups g ON g.groupid = i.groupid"
               " LEFT OUTER JOIN sysindexes ti ON o.id = ti.id AND ti.indid = 255"
               " LEFT OUTER JOIN sysfilegroups tg ON tg.groupid = ti.groupid"
               " INNER JOIN sysusers u ON u.uid = o.uid";
        // The description join supplies the alias p that the cmt column reads, so both have to
        // stay in step with the version.
        sql += MsDescriptionJoin(version, "o.id", "0", mdkObjectAny);
    }
    if (name.empty())
        sql += " WHERE o.type in ('U', 'S') ORDER BY o.name, u.name";
    else
        sql += " WHERE o.name = " + MsUnicodeLiteral(name) + " AND u.name = " + MsUnicodeLiteral(owner);
    // ROBUST PLAN asks the server for a plan that copes with the widest possible row; as a query
    // hint it must come after WHERE and ORDER BY.
    return sql + " OPTION (ROBUST PLAN)";
}

// Null when the database has no table collection or it is of another class; callers have to test
// for it.
TMSTables* MsTablesOf(const TMSDatabase& database)
{
    return dynamic_cast<TMSTables*>(database.GetCollection(mckTables));
}

// Null when there is no table collection or no such name. With reloadIfExpired a table that is
// found gets the chance to reload before it is returned.
TMSTable* MsFindTable(const TMSDatabase& database, const std::string& name, bool reloadIfExpired)
{
    TMSTables* tables = MsTablesOf(database);
    TMSTable* table = tables ? tables->FindByName(name) : nullptr;
    if (table && reloadIfExpired)
        table->ReloadIfExpired();
    return table;
}

// ---- table -------------------------------------------------------------------------------

TMSTable::TMSTable(TMetaNamedItemCollection* collection)
    : TMSBaseItem(collection),
      FFields(std::make_unique<TMSFields>(this)),
      FIndices(std::make_unique<TMSIndices>(this)),
      FChecks(std::make_unique<TMSChecks>(this)),
      FTriggers(std::make_unique<TMSTriggers>(this)),
      FForeignKeys(std::make_unique<TMSForeignKeys>(this))
{
}

// Left to themselves, the members would be destroyed only after this body has ended. The explicit
// resets also fix the order, with the fields last, after the indices and keys that refer to
// columns by name.
TMSTable::~TMSTable()
{
    // sub-objects go first, while the table is still whole
    FForeignKeys.reset();
    FTriggers.reset();
    FChecks.reset();
    FIndices.reset();
    FFields.reset();
}

// Null for a table that stands in no collection or in one of another class.
TMSTables* TMSTable::GetTables() const
{
    return dynamic_cast<TMSTables*>(GetCollection());
}

// The content is copied into the existing collection, which is not replaced, so pointers handed
// out by GetSubCollection stay valid. Change flag 1 is set here, whereas GetAlterSQL looks at flag
// 0; replacing a collection therefore does not make GetAlterSQL answer a statement. The four
// setters below work the same way.
void TMSTable::SetFields(const TMSFields& value)
{
    FFields->Assign(value);
    MarkChanged(1);
}

void TMSTable::SetIndices(const TMSIndices& value)
{
    FIndices->Assign(value);
    MarkChanged(1);
}

void TMSTable::SetChecks(const TMSChecks& value)
{
    FChecks->Assign(value);
    MarkChanged(1);
}

void TMSTable::SetTriggers(const TMSTriggers& value)
{
    FTriggers->Assign(value);
    MarkChanged(1);
}

void TMSTable::SetForeignKeys(const TMSForeignKeys& value)
{
    FForeignKeys->Assign(value);
    MarkChanged(1);
}

// A source that is not a table passes on only what the base class copies. The sub-collections are
// assigned directly and not through the setters, so this method does not itself raise change flag
// 1. ObjectId is not among the values copied here.
void TMSTable::Assign(const TMetaPersistent& source)
{
    TMSBaseItem::Assign(source);
    if (const auto* other = dynamic_cast<const TMSTable*>(&source)) {
        FileGroup = other->FileGroup;
        PartitionColumn = other->PartitionColumn;
        TextFileGroup = other->TextFileGroup;
        FFields->Assign(*other->FFields);
        FIndices->Assign(*other->FIndices);
        FChecks->Assign(*other->FChecks);
        FTriggers->Assign(*other->FTriggers);
        FForeignKeys->Assign(*other->FForeignKeys);
    }
}

// The table keeps ownership of the collection it answers; a kind without a collection gives null.
TMSBaseCollection* TMSTable::GetMsSubCollection(TMsSubCollectionKind kind) const
{
    switch (kind) {
    case msckFields: return FFields.get();
    case msckIndices: return FIndices.get();
    case msckChecks: return FChecks.get();
    case msckTriggers: return FTriggers.get();
    case msckForeignKeys: return FForeignKeys.get();
    }
    return nullptr;
}

// The type must match exactly: a class derived from one of these item classes gets null.
TMSBaseCollection* TMSTable::GetSubCollection(std::type_index itemClass) const
{
    if (itemClass == typeid(TMSField))
        return FFields.get();
    if (itemClass == typeid(TMSIndex))
        return FIndices.get();
    if (itemClass == typeid(TMSCheck))
        return FChecks.get();
    if (itemClass == typeid(TMSForeignKey))
        return FForeignKeys.get();
    if (itemClass == typeid(TMSTrigger))
        return FTriggers.get();
    return nullptr;
}

// Looks in the fields already held and asks the server only when the id is not there. The answer
// is empty when there is no connected database or when the query does not give exactly one row.
std::string TMSTable::GetColumnNameById(int columnId) const
{
    if (const TMSField* field = FFields->FindById(columnId))
        return field->GetName();
    TMSDatabase* database = GetDatabase();
    if (!database || !database->GetConnected())
        return {};
    const int version = database->GetServerVersion();
    const std::string sql = "SELECT c.name FROM syscolumns c INNER" + MsObjectJoin(version, "t", "c.id") + " INNER" +
                            MsOwnerJoin(version, "u", "t") + " WHERE t.name = " + MsUnicodeLiteral(GetName()) +
                            " AND u.name = " + MsUnicodeLiteral(GetOwner()) + fmt::format(" AND c.colid = {}", columnId);
    std::vector<std::string> values;
    std::vector<bool> nulls;
    if (database->ReadSingleRow(sql, values, nulls) == 1 && !values.empty())
        return values[0];
    return {};
}

// Builds the CREATE TABLE batch alone; GetCreateScript adds what has to follow it. It can change
// the table's fields, as primary key columns are set to NOT NULL on the way, which is why it is
// not const.
std::string TMSTable::CreateTableStatement(bool withForeignKeys)
{
    // The first index flagged as primary; it stays null for a table without a primary key.
    TMSIndex* pk = nullptr;
    for (int i = 0; i < FIndices->Count() && !pk; ++i)
        if (FIndices->GetItem(i)->GetPrimary())
            pk = FIndices->GetItem(i);
    std::string body;
    bool hasTextColumn = false;
    for (int c = 0; c < FFields->Count(); ++c) {
        TMSField& field = *FFields->GetItem(c);
        const TMSFieldType type = field.GetFieldType();
        hasTextColumn = hasTextColumn || type == msftText || type == msftNText || type == msftImage;
        bool covered = false;
        // A key property of a column is covered when an index on exactly that one column expresses
        // it; the column definition is then asked for with false, so that the key is not written
        // twice. For example, a primary key on [id] alone covers the field id, while a primary key
        // on [id], [line] covers neither field. A unique field needs an index that is unique but
        // not primary.
        if (field.GetIsPrimaryKey() || field.GetIsUnique())
            for (int i = 0; i < FIndices->Count() && !covered; ++i) {
                const TMSIndex& index = *FIndices->GetItem(i);
                if (index.Parts().Count() != 1 || index.Parts().GetItem(0)->GetFieldName() != field.GetName())
                    continue;
                covered = field.GetIsPrimaryKey() ? index.GetPrimary() : (!index.GetPrimary() && index.GetUnique());
            }
        // a primary-key column is always NOT NULL
        if (pk && !field.GetIsNotNull() && pk->Parts().IndexOfField(field.GetName()) >= 0)
            field.SetIsNotNull(true);
        body += "  " + field.GetColumnDefinition(!covered) + ",\r\n";
    }
    for (int i = 0; i < FIndices->Count(); ++i)
        if (FIndices->GetItem(i)->GetIsConstraint())
            body += "  " + FIndices->GetItem(i)->GetConstraintClause() + ",\r\n";
    for (int i = 0; i < FChecks->Count(); ++i)
        body += "  " + FChecks->GetItem(i)->GetConstraintClause() + ",\r\n";
    for (int i = 0; withForeignKeys && i < FForeignKeys->Count(); ++i)
        body += "  " + FForeignKeys->GetItem(i)->GetConstraintClause() + ",\r\n";
    // Every entry ends with a comma and a line break, three characters, and the last entry must
    // lose them: "  [a] int,\r\n" becomes "  [a] int". The size test leaves an empty body alone.
    if (body.size() >= 3)
        body.resize(body.size() - 3);
    std::string storage;
    // FileGroup may also hold the name of a partition scheme, since sys.data_spaces lists both.
    // The partitioning column is written only after such a name, as in ON [scheme]([column]).
    if (!FileGroup.empty()) {
        storage += "\r\nON " + BracketMsIdent(FileGroup);
        if (!PartitionColumn.empty())
            storage += "(" + BracketMsIdent(PartitionColumn) + ")";
    }
    // The server rejects TEXTIMAGE_ON for a table without large-value columns, so a stored text
    // file group is not enough by itself.
    if (!TextFileGroup.empty() && hasTextColumn)
        storage += "\r\nTEXTIMAGE_ON " + BracketMsIdent(TextFileGroup);
    return fmt::format("CREATE TABLE {}{} (\r\n{}\r\n){}\r\nGO", MsOwnerPrefix(GetOwner()), BracketMsIdent(GetName()),
                       body, storage);
}

std::string TMSTable::GetCreateTableSQL()
{
    return CreateTableStatement(true);
}

std::string TMSTable::GetCreateSQL()
{
    return GetCreateScript(true);
}

// Puts the follow-up statements after CREATE TABLE, in an order where each object exists before it
// is mentioned. When withForeignKeys is false, the key clauses, their follow-up statements and
// their descriptions all drop out together, because a description would otherwise name a
// constraint the script never created.
std::string TMSTable::GetCreateScript(bool withForeignKeys)
{
    std::string sql = CreateTableStatement(withForeignKeys);
    // A blank line goes before each added text, and empty texts leave no gap.
    auto add = [&sql](const std::string& text) {
        if (!text.empty())
            sql += "\r\n\r\n" + text;
    };
    for (int i = 0; i < FFields->Count(); ++i)
        add(FFields->GetItem(i)->GetPostCreateSQL());
    for (int i = 0; i < FChecks->Count(); ++i)
        add(FChecks->GetItem(i)->GetPostCreateSQL());
    for (int i = 0; withForeignKeys && i < FForeignKeys->Count(); ++i)
        add(FForeignKeys->GetItem(i)->GetPostCreateSQL());
    const bool descriptions = MsSupportsDescriptions(MsVersionOf(this));
    if (descriptions) {
        if (!GetComment().empty())
            add(GetCommentSQL(GetName(), true));
        for (int i = 0; i < FFields->Count(); ++i)
            if (TMSField* field = FFields->GetItem(i); !field->GetComment().empty())
                add(field->GetCommentSQL(field->GetName(), true));
        for (int i = 0; i < FChecks->Count(); ++i)
            if (TMSCheck* check = FChecks->GetItem(i); !check->GetComment().empty())
                add(check->GetCommentSQL(check->GetName(), true));
    }
    // XML indices are held back in two groups, because a secondary XML index is built on a primary
    // one and the collection order does not guarantee that the primary comes first. An empty
    // GetPrimaryXMLIndex marks the primary.
    std::vector<TMSIndex*> primaryXml, secondaryXml;
    const bool v2005 = IsMsSql2005OrLater(MsVersionOf(this));
    for (int i = 0; i < FIndices->Count(); ++i) {
        TMSIndex* index = FIndices->GetItem(i);
        // Names with this prefix are column statistics the server created by itself, which older
        // catalogs list among the indices; they cannot be scripted as indices.
        if (index->GetName().compare(0, 8, "_WA_Sys_") == 0)
            continue;
        // The constraint itself already stands inside CREATE TABLE, so only its description is
        // left to add.
        if (index->GetIsConstraint()) {
            if (descriptions && !index->GetComment().empty())
                add(index->GetCommentSQL(index->GetName(), true));
        } else if (v2005 && index->GetIsXML()) {
            (index->GetPrimaryXMLIndex().empty() ? primaryXml : secondaryXml).push_back(index);
        } else {
            add(index->GetCreateSQL());
        }
    }
    for (TMSIndex* index : primaryXml)
        add(index->GetCreateSQL());
    for (TMSIndex* index : secondaryXml)
        add(index->GetCreateSQL());
    if (descriptions && withForeignKeys)
        for (int i = 0; i < FForeignKeys->Count(); ++i)
            if (TMSForeignKey* key = FForeignKeys->GetItem(i); !key->GetComment().empty())
                add(key->GetCommentSQL(key->GetName(), true));
    // Triggers come last, when the columns and indices they may rely on are in place.
    for (int i = 0; i < FTriggers->Count(); ++i)
        add(FTriggers->GetItem(i)->GetCreateSQL());
    return sql;
}

// A change in any sub-collection counts as a change of the table, even when the table's own
// properties are untouched.
bool TMSTable::GetModified() const
{
    return TMSBaseItem::GetModified() || FFields->GetModified() || FIndices->GetModified() ||
           FForeignKeys->GetModified() || FChecks->GetModified() || FTriggers->GetModified();
}

// The base class script takes precedence: when it is not empty, the sub-objects are not asked.
// Otherwise the scripts of all sub-objects are joined in the order of the collect calls, and items
// without changes add nothing.
std::string TMSTable::GetChangeScript()
{
    std::string script = TMSBaseItem::GetChangeScript();
    if (script.empty()) {
        auto collect = [&script](TMSBaseCollection& collection) {
            for (int i = 0; i < collection.Count(); ++i)
                if (auto* item = dynamic_cast<TMSBaseItem*>(collection.GetItem(i)))
                    if (const std::string text = item->GetChangeScript(); !text.empty())
                        script += text + "\r\n\r\n";
        };
        collect(*FFields);
        collect(*FChecks);
        collect(*FForeignKeys);
        collect(*FIndices);
        collect(*FTriggers);
    }
    // Removes the line breaks left after the last script. "GO\r\n\r\n" shrinks from 6 to 4 to 2
    // characters and ends as "GO".
    while (script.size() >= 3 && script.compare(script.size() - 2, 2, "\r\n") == 0)
        script.resize(script.size() - 2);
    return script;
}

// Has to reach the same five collections as GetModified; one left out would keep the table
// reported as modified.
void TMSTable::ClearModifications(bool keep)
{
    TMSBaseItem::ClearModifications(keep);
    FFields->ClearModifications(keep);
    FIndices->ClearModifications(keep);
    FChecks->ClearModifications(keep);
    FTriggers->ClearModifications(keep);
    FForeignKeys->ClearModifications(keep);
}

// Reads one row of MsTablesSQL. The version tests mirror that query: cmt is selected from SQL
// Server 2000 on and partcol from 2005 on, so they must not be read from older servers.
void TMSTable::LoadFromRow(TDataSet& row)
{
    const int version = MsVersionOf(this);
    // The qualified call runs the base version directly and bypasses any override of SetOwner, so
    // loading does not go through the path of an edit.
    TMetaNamedItem::SetOwner(MsRowText(row, "owner"));
    ObjectId = static_cast<int>(MsRowInt(row, "id"));
    if (IsMsSql2000OrLater(version))
        SetComment(MsRowText(row, "cmt"));
    FileGroup = MsRowText(row, "groupname");
    PartitionColumn = IsMsSql2005OrLater(version) ? MsRowText(row, "partcol") : std::string();
    TextFileGroup = MsRowText(row, "textgroup");
    // Done before the early return below, so that the positions start at 0 in both ways of
    // loading.
    for (TMSBaseCollection* collection : {static_cast<TMSBaseCollection*>(FFields.get()),
                                          static_cast<TMSBaseCollection*>(FIndices.get()),
                                          static_cast<TMSBaseCollection*>(FChecks.get()),
                                          static_cast<TMSBaseCollection*>(FTriggers.get()),
                                          static_cast<TMSBaseCollection*>(FForeignKeys.get())})
        collection->LoadPosition = 0;
    // During a load of the whole list, TMSTables::LoadItems fills the sub-collections for all
    // tables at once; refreshing here would add five refreshes per table. A table outside any
    // collection does refresh itself.
    if (const TMetaNamedItemCollection* tables = GetCollection(); tables && tables->IsLoading())
        return;
    FFields->Refresh();
    FIndices->Refresh();
    FChecks->Refresh();
    FTriggers->Refresh();
    FForeignKeys->Refresh();
}

// Drops the table under the name passed in, which may differ from GetName(), but with the table's
// current owner.
std::string TMSTable::GetDropSQL(const std::string& name)
{
    return "DROP TABLE " + MsTableRef(GetOwner(), name) + "\r\nGO";
}

// Adds to the base class result the objects bound to the table's columns and the tables linked by
// foreign keys.
void TMSTable::GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses)
{
    TMSBaseItem::GetDependencies(usedBy, uses);
    TMSDatabase* database = GetDatabase();
    if (!HasDependencies() || !database)
        return;
    try {
        database->ForEachRow(MsTableBindingsSQL(database->GetServerVersion(), GetName(), GetOwner()),
                             [&](TDataSet& row) { AddBindingRow(row, usedBy, uses); });
    } catch (...) {
        // A failure part way empties both lists, including what the base class had put there, so
        // the caller gets the exception and never half a result.
        usedBy.clear();
        uses.clear();
        throw;
    }
}

// One UNION ALL query with a branch per kind of binding. Each branch must give the seven columns
// of head in the same order, and must define c as the table's column, o as the table and u as its
// owner, because head, the table join and the filter refer to these aliases.
std::string MsTableBindingsSQL(int version, const std::string& name, const std::string& owner)
{
    const bool v2005 = IsMsSql2005OrLater(version);
    const std::string filter = " WHERE u.name = " + MsUnicodeLiteral(owner) + " AND o.name = " + MsUnicodeLiteral(name);
    const std::string table = " INNER" + MsObjectJoin(version, "o", "c.id") + " INNER" + MsOwnerJoin(version, "u", "o");
    // onobj is 1 only in the branch for foreign keys of other tables, where the dependent is a
    // constraint that sits on the table named in parname.
    auto head = [](const char* object, const char* type, const char* usrname, const char* onobj, const char* parname,
                   const char* colname) {
        return fmt::format("SELECT {} AS name, {} AS type, {} AS usrname, c.name AS depcolname, CAST({} AS bit) AS onobj, "
                           "{} AS parname, {} AS colname",
                           object, type, usrname, onobj, parname, colname);
    };
    // The cast gives the empty name columns the same type as the branches that fill them.
    const char* noName = "CAST(NULL AS sysname)";
    // Parent 0 means a default object that stands on its own; the default constraint of a column
    // has the table as its parent and is filtered out.
    const char* parentColumn = v2005 ? "d.parent_object_id" : "d.parent_obj";
    // bound defaults (DEFAULT constraints have a parent object) and bound rules
    std::string sql = head("d.name", "d.type", "du.name", "0", noName, noName) + " FROM syscolumns c" + table + " INNER" +
                      MsObjectJoin(version, "d", "c.cdefault") + " INNER" + MsOwnerJoin(version, "du", "d") + filter +
                      " AND " + parentColumn + " = 0";
    // The same join for rules, whose object id syscolumns keeps in its domain column.
    sql += " UNION ALL " + head("d.name", "d.type", "du.name", "0", noName, noName) + " FROM syscolumns c" + table +
           " INNER" + MsObjectJoin(version, "d", "c.domain") + " INNER" + MsOwnerJoin(version, "du", "d") + filter;
    // foreign keys of other tables on its columns, and the tables its own keys reference
    sql += " UNION ALL " + head("k.name", "k.type", "ku.name", "1", "kt.name", "kc.name") +
           " FROM sysforeignkeys f INNER JOIN syscolumns c ON c.id = f.rkeyid AND c.colid = f.rkey" + table + " INNER" +
           MsObjectJoin(version, "k", "f.constid") + " INNER" + MsObjectJoin(version, "kt", "f.fkeyid") + " INNER" +
           MsOwnerJoin(version, "ku", "kt") + " INNER JOIN syscolumns kc ON kc.id = f.fkeyid AND kc.colid = f.fkey" +
           filter;
    // The opposite direction: here c is the referencing column (fkeyid, fkey) and rc the
    // referenced one. sysforeignkeys has a row per column pair, so a key over two columns gives
    // two rows with the same table name.
    sql += " UNION ALL " + head("rt.name", "rt.type", "ru.name", "0", noName, "rc.name") +
           " FROM sysforeignkeys f INNER JOIN syscolumns c ON c.id = f.fkeyid AND c.colid = f.fkey" + table + " INNER" +
           MsObjectJoin(version, "rt", "f.rkeyid") + " INNER" + MsOwnerJoin(version, "ru", "rt") +
           " INNER JOIN syscolumns rc ON rc.id = f.rkeyid AND rc.colid = f.rkey" + filter;
    // user-defined types of its columns
    sql += " UNION ALL " + head("t.name", "CAST('T' AS char(2))", v2005 ? "tu.name" : "CAST('dbo' AS sysname)", "0", noName,
                                noName) +
           " FROM syscolumns c" + table +
           (v2005 ? " INNER JOIN sys.types t ON c.xusertype = t.user_type_id AND t.user_type_id <> t.system_type_id"
                    " INNER JOIN sys.schemas tu ON tu.schema_id = t.schema_id"
                  : " INNER JOIN systypes t ON c.xusertype = t.xusertype AND t.xtype <> t.xusertype") +
           filter;
    // XML schema collections exist from SQL Server 2005 on. This branch reads sys.columns directly
    // because syscolumns has no xml_collection_id, yet it keeps the aliases c, o and u for head
    // and the filter.
    if (v2005)
        sql += " UNION ALL " + head("x.name", "CAST('XC' AS char(2))", "xu.name", "0", noName, noName) +
               " FROM sys.columns c INNER JOIN sys.objects o ON o.object_id = c.object_id"
               " INNER JOIN sys.schemas u ON u.schema_id = o.schema_id"
               " INNER JOIN sys.xml_schema_collections x ON x.xml_collection_id = c.xml_collection_id"
               " INNER JOIN sys.schemas xu ON xu.schema_id = x.schema_id" +
               filter;
    return sql;
}

std::string TMSTable::GetDependenciesSQL() const
{
    // the dependencies of the table's triggers and constraints count as the table's own
    return MsDependenciesSQL(MsVersionOf(this), GetOwner(), GetName(), MsParentDependencyExtras(GetName()));
}

// Two pairs of level type and level name, for the schema and then the table. Without a database
// the first level type is "schema".
std::string TMSTable::GetExtPropLevels(const std::string& name)
{
    (void)name;
    const TMSDatabase* database = GetDatabase();
    return fmt::format("'{}', {}, 'table', {}", database ? database->GetSchemaLevelName() : "schema",
                       MsExecText(GetOwner()), MsExecText(GetName()));
}

// The description is the only property altered at table level, and only if the server supports
// descriptions and flag 0 is set. In every other case the answer is empty.
std::string TMSTable::GetAlterSQL(const std::string& name)
{
    if (MsSupportsDescriptions(MsVersionOf(this)) && HasChanged(0))
        return GetCommentSQL(name, false);
    return {};
}

// ---- collection --------------------------------------------------------------------------

TMSTable* TMSTables::FindByName(const std::string& name) const
{
    return static_cast<TMSTable*>(FindMsItemByName(*this, name));
}

void TMSTables::Assign(const TMetaCollection& source)
{
    TMSBaseObjCollection::Assign(source);
}

// Without a database the version passed on is 0.
std::string TMSTables::GetCatalogSQL(const std::string& name, const std::string& owner)
{
    const TMSDatabase* database = GetMsDatabase();
    return MsTablesSQL(database ? database->GetServerVersion() : 0, name, owner);
}

// The base class leaves the item it has just read in LastLoadedItem, so this must run after the
// base call. dtproperties, the table that holds database diagrams on older servers, is named
// explicitly because its type is that of a user table.
void TMSTables::LoadRow(TDataSet& row, bool namesOnly)
{
    TMSBaseObjCollection::LoadRow(row, namesOnly);
    if (auto* table = dynamic_cast<TMSTable*>(LastLoadedItem))
        table->System = MsRowText(row, "type") == "S" || table->GetName() == "dtproperties";
}

// Rows are assigned to tables by the columns tblname and uname, so any query passed here must
// supply both.
void TMSTables::ForEachTableRow(const std::string& sql, const std::function<void(TMSTable&, TDataSet&)>& handler)
{
    ForEachItemRow(sql, "tblname", "uname", [&](int at, TDataSet& row) { handler(*GetItem(at), row); });
}

// Loads all tables with one query per kind of sub-object instead of several per table. The base
// call comes first, because the rows that follow need the tables to be there.
void TMSTables::LoadItems()
{
    TMSBaseObjCollection::LoadItems();
    TMSDatabase* database = GetMsDatabase();
    if (Count() == 0 || !database)
        return;
    const int version = database->GetServerVersion();
    // Emptied first, so that sub-objects of an earlier load do not remain beside the new rows.
    for (int i = 0; i < Count(); ++i) {
        TMSTable& table = *GetItem(i);
        table.Fields().Clear();
        table.Indices().Clear();
        table.Checks().Clear();
        table.Triggers().Clear();
        table.ForeignKeys().Clear();
    }
    ForEachTableRow(MsColumnsSQL(version, mfpTable, true, "", "", ""),
                    [](TMSTable& t, TDataSet& row) { t.Fields().LoadRow(row, false); });
    ForEachTableRow(MsIndexesSQL(version, true, "", "", ""),
                    [](TMSTable& t, TDataSet& row) { t.Indices().LoadRow(row, false); });
    // Needs the indices from the query before. A key column whose index is not in the collection
    // is skipped.
    ForEachTableRow(MsIndexKeyColumnsSQL(version, true, "", "", ""), [](TMSTable& t, TDataSet& row) {
        const int at = t.Indices().IndexOfName(MsRowText(row, "indname"));
        if (at >= 0)
            t.Indices().GetItem(at)->AddPartFromRow(row);
    });
    // Runs once all index parts are attached, since the key flags of the columns depend on them.
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->Indices().ResetColumnKeyFlags();
    ForEachTableRow(MsChecksSQL(version, true, "", "", ""),
                    [](TMSTable& t, TDataSet& row) { t.Checks().LoadRow(row, false); });
    ForEachTableRow(MsTriggersSQL(version, true, "", "", ""),
                    [](TMSTable& t, TDataSet& row) { t.Triggers().LoadRow(row, false); });
    // Before SQL Server 2005 the trigger text comes in chunks, which are appended to the triggers
    // just loaded. This query names its table columns "tbl" and "owner", hence the direct call of
    // ForEachItemRow.
    if (!IsMsSql2005OrLater(version))
        ForEachItemRow(MsTriggerChunksSQL(version, true, false, "", "", ""), "tbl", "owner",
                       [&](int at, TDataSet& row) { GetItem(at)->Triggers().AppendTextChunkRow(row); });
    ForEachTableRow(MsForeignKeysSQL(version, true, "", "", ""),
                    [](TMSTable& t, TDataSet& row) { t.ForeignKeys().LoadRow(row, false); });

    // Starts after the last query. Adding index parts counts as a modification, so that mark is
    // cleared here, and a trigger definition can be parsed only when all its chunks have been
    // appended.
    for (int i = 0; i < Count(); ++i) {
        TMSTable& table = *GetItem(i);
        table.Fields().MarkLoaded();
        table.Indices().MarkLoaded();
        table.Checks().MarkLoaded();
        table.Triggers().MarkLoaded();
        table.ForeignKeys().MarkLoaded();
        for (int k = 0; k < table.Indices().Count(); ++k)
            table.Indices().GetItem(k)->Parts().ClearModified(false);
        for (int k = 0; k < table.Triggers().Count(); ++k)
            table.Triggers().GetItem(k)->ParseDefinition();
        for (int k = 0; k < table.ForeignKeys().Count(); ++k)
            table.ForeignKeys().GetItem(k)->ResolveForeignFieldNames();
    }
    // A separate pass, so that every table has been through the steps above before the first
    // AfterLoad runs and an item may look at other tables.
    for (int i = 0; i < Count(); ++i) {
        TMSTable& table = *GetItem(i);
        for (TMSBaseCollection* collection :
             {static_cast<TMSBaseCollection*>(&table.Fields()), static_cast<TMSBaseCollection*>(&table.Indices()),
              static_cast<TMSBaseCollection*>(&table.Checks()), static_cast<TMSBaseCollection*>(&table.Triggers()),
              static_cast<TMSBaseCollection*>(&table.ForeignKeys())})
            for (int k = 0; k < collection->Count(); ++k)
                collection->GetMsItem(k)->AfterLoad();
    }
}

// Passes the column names in field order together with ObjectId, which is set by LoadFromRow; the
// table has to be loaded for the id to match the server.
std::string TMSTable::GetGrantsSQL() const
{
    std::vector<std::string> columns;
    for (int i = 0; i < FFields->Count(); ++i)
        columns.push_back(FFields->GetItem(i)->GetName());
    return MsObjectGrantsSQL(*this, ObjectId, columns);
}

} // namespace orvex
