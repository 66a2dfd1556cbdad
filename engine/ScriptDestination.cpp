#include "engine/ScriptDestination.h"

#include "engine/MsDBConvertor.h"
#include "engine/MsEngine.h"
#include "engine/MsSqlDatabase.h"
#include "engine/ProjectInfo.h"
#include "engine/TableImport.h"
#include "engine/TableOrder.h"
#include "framework/NamedStrings.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsForeignKeys.h"
#include "platform/base/Utf.h"

#include <unicode/uchar.h>

#include <map>
#include <set>
#include <unordered_map>

namespace orvex {

namespace {


// What one selected table of the project becomes.
struct TTablePlan {
    TImportTable* Import = nullptr;
    TCoreNamedItem* Source = nullptr; // a table or a view of the source
    TCoreFields* SourceFields = nullptr;
    TCoreTable* SourceTable = nullptr; // none for a view: it has no keys to carry over
    std::string Owner;
    std::string Name;
    std::map<std::string, std::string> Columns; // source column -> destination column
};

// The source table, else the source view, the project names. Rows copied from a view go into
// a table made from its columns, as they would from a table. The tables are looked up by an
// index of their names (a project of a thousand tables would compare a million names).
TCoreNamedItem* FindSourceItem(TCoreDatabase& source, const TNameIndex& tables, const std::string& name)
{
    TCoreNamedItem* item = tables.FindSourceObject(name);
    if (!item)
        item = tables.FindByName(name);
    if (item || !source.GetRefreshProviderClass(source.Views()))
        return item;
    if (!source.Views().Loaded() && !source.Views().NamesLoaded())
        source.Views().RefreshNames();
    item = FindSourceObject(source.Views(), name);
    return item ? item : source.Views().FindByName(name);
}

std::string Renamed(const std::map<std::string, std::string>& columns, const std::string& name)
{
    auto it = columns.find(name);
    return it == columns.end() ? name : it->second;
}

} // namespace

namespace {

// Bytes a column takes in a row (fixed: always; else at most) and whether it is of fixed length.
// -1 for a column that cannot be in an index key.
int ColumnBytes(const TMSField& field, bool& fixed)
{
    fixed = true;
    const int size = field.GetSize();
    switch (field.GetFieldType()) {
    case msftBigInt: case msftFloat: case msftMoney: case msftDatetime: case msftTimestamp: case msftDatetime2:
        return field.GetFieldType() == msftFloat && size > 0 && size <= 24 ? 4 : 8;
    case msftInt: case msftReal: case msftSmallMoney: case msftSmallDatetime: return 4;
    case msftSmallInt: return 2;
    case msftTinyInt: case msftBit: return 1;
    case msftDate: return 3;
    case msftTime: return 5;
    case msftDatetimeOffset: return 10;
    case msUniqueIdentifier: return 16;
    case msftDecimal: case msftNumeric: {
        const int precision = size > 0 ? size : 18;
        return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
    }
    case msftChar: case msftBinary: return std::max(size, 1);
    case msftNChar: return 2 * std::max(size, 1);
    case msftVarChar: case msftVarBinary: fixed = false; return size < 0 ? -1 : std::max(size, 1);
    case msftNVarChar: fixed = false; return size < 0 ? -1 : 2 * std::max(size, 1);
    case msftSysName: fixed = false; return 256;
    default: fixed = false; return -1;
    }
}

// Why the server would refuse to create the table, empty when it would not: fixed-length
// columns wider than a row may be (8,060 bytes with the row's own overhead), an index key wider
// than the server allows (900 bytes clustered, 1,700 nonclustered from SQL Server 2016 on).
std::string TableRefusal(const TMSTable& table, int version)
{
    const TMSFields& fields = const_cast<TMSTable&>(table).Fields();
    std::set<std::string> names;
    for (int f = 0; f < fields.Count(); ++f)
        if (!names.insert(ServerNameKey(fields.GetItem(f)->GetName())).second)
            return FormatNamedString("sDestFieldTwice", "The destination column \"%s\" is named twice in table %s",
                                     fields.GetItem(f)->GetName(), table.GetName());
    int fixedBytes = 0, bits = 0;
    for (int f = 0; f < fields.Count(); ++f) {
        bool fixed = false;
        const int bytes = ColumnBytes(*fields.GetItem(f), fixed);
        if (!fixed)
            continue;
        if (fields.GetItem(f)->GetFieldType() == msftBit)
            ++bits;
        else
            fixedBytes += bytes;
    }
    // Row header (4), null bitmap (2 and a bit a column), bit columns eight to a byte.
    const int rowBytes = 4 + fixedBytes + (bits + 7) / 8 + 2 + (fields.Count() + 7) / 8;
    if (rowBytes > 8060)
        return FormatNamedString("sRowTooWide",
                                 "The table %s cannot be created: its fixed-length columns need %d bytes a row; SQL "
                                 "Server allows at most 8060",
                                 table.GetName(), rowBytes);
    TMSIndices& indexes = const_cast<TMSTable&>(table).Indices();
    for (int i = 0; i < indexes.Count(); ++i) {
        const TMSIndex& index = *indexes.GetItem(i);
        const int limit = index.GetClustered() || (version != 0 && version < 13) ? 900 : 1700;
        int keyBytes = 0;
        for (int p = 0; p < const_cast<TMSIndex&>(index).Parts().Count(); ++p) {
            const TMSIndexPart& part = *const_cast<TMSIndex&>(index).Parts().GetItem(p);
            if (part.GetIsIncluded())
                continue;
            const TMSField* field = const_cast<TMSTable&>(table).FindField(part.GetFieldName());
            bool fixed = false;
            const int bytes = field ? ColumnBytes(*field, fixed) : 0;
            keyBytes += std::max(bytes, 0);
        }
        if (keyBytes > limit)
            return FormatNamedString("sIndexKeyTooWide",
                                     "The table %s cannot be created: the key of its index %s takes up to %d bytes; SQL "
                                     "Server allows at most %d",
                                     table.GetName(), index.GetName().empty() ? "(primary key)" : index.GetName(),
                                     keyBytes, limit);
    }
    return {};
}

} // namespace

std::string ServerNameKey(std::string_view name)
{
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    std::string key;
    key.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        char32_t code = 0;
        DecodeUtf8(name, i, code, TUtf8Check::Lenient);
        AppendUtf8(key, static_cast<char32_t>(u_foldCase(static_cast<UChar32>(code), U_FOLD_CASE_DEFAULT)));
    }
    return key;
}

std::string DestColumnName(const TImportTable& table, const TImportField& field)
{
    if (TrimBlanks(field.DestField).empty())
        throw EMsNameError(FormatNamedString("sDestFieldNameEmpty", "The column %s of table %s has no destination name",
                                             field.SourceField, table.DestTable));
    try {
        return CheckedMsNamePart(field.DestField);
    } catch (const EMsNameError& error) {
        throw EMsNameError(FormatNamedString("sDestFieldNameRefused", "The destination column of %s in table %s: %s",
                                             field.SourceField, table.DestTable, std::string(error.what())));
    }
}

void SplitDestTableName(const std::string& destTable, std::string& owner, std::string& table)
{
    SplitMsQualifiedName(destTable, owner, table);
}

namespace {

// The project's copied tables that can be read, each with its destination name and columns;
// a table the server would see twice is refused (the first is created, the other fails).
std::vector<TTablePlan> PlanTables(TProjectInfo& project, TCoreDatabase& sourceDatabase)
{
    std::vector<TTablePlan> plans;
    std::map<std::string, std::string> destinations; // by ServerNameKey, to the source table
    const TNameIndex sourceTables(sourceDatabase.Tables());
    // Every table's catalog is read here before any rows: the source may ask them together.
    std::vector<std::pair<TImportTable*, TCoreNamedItem*>> copied;
    std::vector<const TCoreNamedItem*> read;
    for (TImportTable* import : project.ImportTableList().CopiedTables()) {
        copied.emplace_back(import, FindSourceItem(sourceDatabase, sourceTables, import->SourceTable));
        if (dynamic_cast<ICoreFieldsSource*>(copied.back().second))
            read.push_back(copied.back().second);
    }
    sourceDatabase.WillReadTables(read);
    struct TReadEnd {
        TCoreDatabase& Database;
        ~TReadEnd() { Database.WillReadTables({}); }
    } readEnd{sourceDatabase};
    for (auto [import, item] : copied) {
        auto* fieldsSource = dynamic_cast<ICoreFieldsSource*>(item);
        if (!fieldsSource)
            continue;
        auto* table = dynamic_cast<TCoreTable*>(item);
        try {
            fieldsSource->GetFields().Refresh();
            if (table) {
                table->Indexes().Refresh();
                table->ForeignKeys().Refresh();
            }
        } catch (const std::exception&) {
            continue; // its catalog cannot be read: the copy fails this table, naming it
        }
        import->DestRefusal.clear();
        TTablePlan plan;
        plan.Import = import;
        plan.Source = item;
        plan.SourceFields = &fieldsSource->GetFields();
        plan.SourceTable = table;
        try {
            SplitDestTableName(import->DestTable, plan.Owner, plan.Name);
        } catch (const EMsNameError&) {
            continue; // the copy fails this table, naming it; the others are created
        }
        // One server table named by two project tables ("t" and "T ", "dbo.t" and "t").
        const std::string key = ServerNameKey(plan.Owner.empty() ? std::string("dbo") : plan.Owner) + "." +
                                ServerNameKey(plan.Name);
        if (const auto [first, added] = destinations.emplace(key, import->SourceTable); !added) {
            import->DestRefusal = FormatNamedString(
                "sDestTableTwice", "The destination table %s is named by two tables of the project: %s and %s",
                import->DestTable, first->second, import->SourceTable);
            continue;
        }
        // A column name the server refuses fails its table before its CREATE, named.
        try {
            for (int f = 0; f < import->Fields.Count(); ++f) {
                const TImportField& field = import->Fields.GetItem(f);
                if (!field.SourceField.empty())
                    plan.Columns[field.SourceField] = DestColumnName(*import, field);
            }
        } catch (const EMsNameError& error) {
            import->DestRefusal = error.what();
            continue;
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

// Selects for conversion each planned table, its mapped columns and the indexes and keys
// that lie wholly over them.
void SelectForConversion(TCoreDBConvertor& convertor, const std::vector<TTablePlan>& plans)
{
    std::set<std::string> selectedNames;
    for (const TTablePlan& plan : plans)
        selectedNames.insert(plan.Source->Name);
    for (const TTablePlan& plan : plans) {
        convertor.SetObjectSelected(true, plan.Source->Id());
        // A table without column mappings takes all its columns.
        const bool allColumns = plan.Columns.empty();
        std::set<std::string> columns;
        // A column of a type not known here cannot be created or written: the source has
        // warned about it (code 100) and it is left out, with the indexes and keys over it.
        for (TCoreField* field : *plan.SourceFields)
            if ((allColumns || plan.Columns.count(field->Name)) && field->FieldType != sqlftUnknown) {
                convertor.SetObjectSelected(true, field->Id());
                columns.insert(field->Name);
            }
        if (!plan.SourceTable)
            continue;
        for (TCoreIndex* index : plan.SourceTable->Indexes()) {
            bool covered = index->Parts().Count() > 0;
            for (int p = 0; p < index->Parts().Count(); ++p)
                covered = covered && columns.count(index->Parts().GetItem(p)->FieldName) != 0;
            if (covered)
                convertor.SetObjectSelected(true, index->Id());
        }
        for (TCoreForeignKey* key : plan.SourceTable->ForeignKeys()) {
            bool covered = selectedNames.count(key->ForeignTableName) != 0 && key->KeyColumns.Count() > 0;
            for (int c = 0; c < key->KeyColumns.Count(); ++c)
                covered = covered && columns.count(key->KeyColumns[c]) != 0;
            if (covered)
                convertor.SetObjectSelected(true, key->Id());
        }
    }
}

using TPlanBySource = std::map<std::int64_t, const TTablePlan*>;

// The converted tables and columns take the project's destination names; indexes and
// references follow them. Columns are matched through the source column they came from.
void GiveDestinationNames(TMSTables& tables, const std::vector<TTablePlan>& plans, const TPlanBySource& planBySource)
{
    std::map<std::int64_t, std::string> sourceColumnNames; // by source column id
    for (const TTablePlan& plan : plans)
        for (TCoreField* field : *plan.SourceFields)
            sourceColumnNames[field->Id()] = field->Name;
    struct TRenames {
        const TTablePlan* Plan = nullptr;
        std::map<std::string, std::string> Columns; // converted name -> destination name
    };
    std::map<std::string, TRenames> renamesByTable; // by converted table name
    for (int t = 0; t < tables.Count(); ++t) {
        TMSTable* table = tables.GetItem(t);
        auto planned = planBySource.find(table->SourceItemId);
        if (planned == planBySource.end())
            continue;
        TRenames& renames = renamesByTable[table->GetName()];
        renames.Plan = planned->second;
        for (int f = 0; f < table->Fields().Count(); ++f) {
            TMSField* field = table->Fields().GetItem(f);
            auto sourceName = sourceColumnNames.find(field->SourceItemId);
            if (sourceName != sourceColumnNames.end())
                renames.Columns[field->GetName()] = Renamed(planned->second->Columns, sourceName->second);
        }
    }
    auto renamedList = [](const std::map<std::string, std::string>& columns, const TMSKeyColumnList& list) {
        std::vector<std::string> names;
        for (const auto& column : list)
            names.push_back(Renamed(columns, column.Name));
        return names;
    };
    for (int t = 0; t < tables.Count(); ++t) {
        TMSTable* table = tables.GetItem(t);
        auto own = renamesByTable.find(table->GetName());
        if (own == renamesByTable.end())
            continue;
        const TRenames& renames = own->second;
        TImportFieldList& mapped = renames.Plan->Import->Fields;
        // The copy lists its columns: a table without mappings gets those of its CREATE, and a
        // mapped column left out of the CREATE is not copied.
        const bool fillMappings = renames.Plan->Columns.empty();
        std::set<std::string> created; // destination names
        for (int f = 0; f < table->Fields().Count(); ++f) {
            TMSField* field = table->Fields().GetItem(f);
            field->SetName(Renamed(renames.Columns, field->GetName()));
            created.insert(field->GetName());
            if (field->GetIsIdentity())
                renames.Plan->Import->IdentityField = field->GetName();
            auto sourceName = sourceColumnNames.find(field->SourceItemId);
            if (fillMappings && sourceName != sourceColumnNames.end()) {
                TImportField& item = mapped.Add();
                item.SourceField = sourceName->second;
                item.DestField = field->GetName();
            }
        }
        for (int f = mapped.Count() - 1; f >= 0; --f) {
            const TImportField& item = mapped.GetItem(f);
            const TCoreField* sourceField = renames.Plan->SourceFields->FindByName(item.SourceField);
            if (sourceField && sourceField->FieldType == sqlftUnknown && !created.count(item.DestField))
                mapped.Delete(f);
        }
        for (int i = 0; i < table->Indices().Count(); ++i) {
            TMSIndexParts& parts = table->Indices().GetItem(i)->Parts();
            for (int p = 0; p < parts.Count(); ++p)
                parts.GetItem(p)->SetFieldName(Renamed(renames.Columns, parts.GetItem(p)->GetFieldName()));
        }
        for (int k = 0; k < table->ForeignKeys().Count(); ++k) {
            TMSForeignKey* key = table->ForeignKeys().GetItem(k);
            key->SetTableFields(renamedList(renames.Columns, key->GetTableFields()));
            auto ref = renamesByTable.find(key->GetForeignTable());
            if (ref != renamesByTable.end()) {
                key->SetForeignTableFields(renamedList(ref->second.Columns, key->GetForeignTableFields()));
                key->SetForeignTable(ref->second.Plan->Name);
                key->SetForeignTableOwner(ref->second.Plan->Owner);
            }
        }
    }
    for (int t = 0; t < tables.Count(); ++t) {
        TMSTable* table = tables.GetItem(t);
        auto planned = planBySource.find(table->SourceItemId);
        if (planned != planBySource.end()) {
            table->SetName(planned->second->Name);
            table->SetOwner(planned->second->Owner);
        }
    }
}

// A table the server would refuse (more columns than it allows, a row or key too wide) is not
// created: its copy fails, naming the limit, and keys of other tables to it go with it.
void DropRefusedTables(TMSTables& tables, const TPlanBySource& planBySource, int scriptVersion)
{
    std::set<std::string> refused;
    for (int t = tables.Count() - 1; t >= 0; --t) {
        const TMSTable* table = tables.GetItem(t);
        const std::string refusal = table->Fields().Count() <= kMsMaxTableColumns ? TableRefusal(*table, scriptVersion) : "";
        if (refusal.empty() && table->Fields().Count() <= kMsMaxTableColumns)
            continue;
        if (!refusal.empty())
            if (auto planned = planBySource.find(table->SourceItemId); planned != planBySource.end())
                planned->second->Import->DestRefusal = refusal;
        refused.insert(ServerNameKey(tables.GetItem(t)->GetName()));
        tables.Delete(t);
    }
    for (int t = 0; t < tables.Count() && !refused.empty(); ++t) {
        TMSForeignKeys& keys = tables.GetItem(t)->ForeignKeys();
        for (int k = keys.Count() - 1; k >= 0; --k)
            if (refused.count(ServerNameKey(keys.GetItem(k)->GetForeignTable())))
                keys.Delete(k);
    }
}

// The rows are copied in the creation order of the tables, each after the tables it refers
// to. A key whose referenced table is copied at the same time or later (a table referring to
// itself, tables in a cycle) would refuse rows while they arrive: it is created after them, in
// the project's completion script. The project's table list takes that order.
void OrderByDependency(TProjectInfo& project, TMSTables& tables, const TPlanBySource& planBySource)
{
    const int tableCount = tables.Count();
    const std::vector<int> order = SortTablesByDependency(MsEngine().TableReferences(tables));
    std::vector<int> position(static_cast<std::size_t>(tableCount));
    for (int i = 0; i < tableCount; ++i)
        position[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])] = i;
    project.CompletionScript.Clear();
    // The tables by their names' keys, each name's in collection order: a key's table is then
    // found without comparing every table's name again for every key.
    std::unordered_map<std::string, std::vector<int>> byName;
    for (int t = 0; t < tableCount; ++t)
        if (tables.GetItem(t)->ForeignKeys().Count() > 0) {
            for (int r = 0; r < tableCount; ++r)
                byName[ServerNameKey(tables.GetItem(r)->GetName())].push_back(r);
            break;
        }
    std::string deferred;
    for (int t = 0; t < tableCount; ++t) {
        TMSTable* table = tables.GetItem(t);
        for (int k = table->ForeignKeys().Count() - 1; k >= 0; --k) {
            TMSForeignKey* key = table->ForeignKeys().GetItem(k);
            int referenced = -1;
            auto named = byName.find(ServerNameKey(key->GetForeignTable()));
            if (named != byName.end()) {
                const bool anyOwner = key->GetForeignTableOwner().empty();
                const std::string owner = anyOwner ? std::string() : ServerNameKey(key->GetForeignTableOwner());
                for (const int r : named->second) {
                    const TMSTable* other = tables.GetItem(r);
                    if (anyOwner || other->GetOwner().empty() || ServerNameKey(other->GetOwner()) == owner) {
                        referenced = r;
                        break;
                    }
                }
            }
            if (referenced < 0 || position[static_cast<std::size_t>(referenced)] < position[static_cast<std::size_t>(t)])
                continue;
            deferred = key->GetCreateSQL() + (deferred.empty() ? "" : "\r\n\r\n") + deferred;
            table->ForeignKeys().Delete(k);
        }
    }
    if (!deferred.empty())
        project.CompletionScript.Add(deferred);
    TImportTableList& list = project.ImportTableList();
    int place = 0;
    for (int i : order) {
        auto planned = planBySource.find(tables.GetItem(i)->SourceItemId);
        if (planned == planBySource.end())
            continue;
        const int at = list.IndexOf(planned->second->Import);
        if (at >= 0)
            list.Move(at, place++);
    }
}

} // namespace

std::vector<std::string> BuildScriptDestination(TProjectInfo& project, TCoreDatabase& sourceDatabase,
                                                TMsSqlDatabase& destination, const TScriptDestinationOptions& options)
{
    sourceDatabase.Tables().Refresh();
    const std::vector<TTablePlan> plans = PlanTables(project, sourceDatabase);
    TPlanBySource planBySource;
    for (const TTablePlan& plan : plans)
        planBySource[plan.Source->Id()] = &plan;

    std::unique_ptr<TCoreDBConvertor> convertor = MsEngine().NewConvertor();
    SelectForConversion(*convertor, plans);
    convertor->Options().RenameObjects = options.RenameObjects;
    convertor->Convert(sourceDatabase, destination);

    TMSTables& tables = destination.MsTables();
    GiveDestinationNames(tables, plans, planBySource);
    const int scriptVersion = options.ServerVersion != 0 ? options.ServerVersion : destination.GetServerVersion();
    DropRefusedTables(tables, planBySource, scriptVersion);

    // The script is written for the version asked for; the model keeps its own afterwards.
    struct TVersion {
        TMSDatabase& Model;
        int Saved;
        ~TVersion() { Model.ServerVersion = Saved; }
    } version{destination.MsDatabase(), destination.MsDatabase().ServerVersion};
    if (options.ServerVersion != 0)
        destination.MsDatabase().ServerVersion = options.ServerVersion;
    OrderByDependency(project, tables, planBySource);
    {
        std::map<const TImportTable*, const TCoreNamedItem*> sources;
        for (const TTablePlan& plan : plans)
            sources[plan.Import] = plan.Source;
        std::vector<const TCoreNamedItem*> opened;
        // A filtered table's read asks its columns as it opens (an earlier moment's answer stands
        // only for a read that checks the types planned): not listed, so not asked for nothing.
        for (TImportTable* import : project.ImportTableList().CopiedTables())
            if (auto source = sources.find(import);
                source != sources.end() && TrimTrailingControl(import->SourceWhereFilter).empty())
                opened.push_back(source->second);
        sourceDatabase.WillOpenTableRows(opened);
    }

    TDestSQLScriptInfo& target = project.ScriptTarget();
    target.DatabaseName = destination.GetName();
    target.AddCreateDatabase = false;
    target.AddUseDatabase = !target.DatabaseName.empty();
    MsEngine().CreateDatabaseScript(destination, project.PreparedScript, target.AddCreateDatabase,
                                    target.AddUseDatabase, true, true, options.ServerVersion);
    return convertor->Warnings();
}

} // namespace orvex
