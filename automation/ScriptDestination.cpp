/*
 * Converts the project's selected source tables into offline SQL Server tables and writes the
 * script head made from them into the project. Each selected table gets a plan, the plans decide
 * which columns, indexes and foreign keys the convertor is told to take, and the converted objects
 * are then renamed to the project's destination names. Source item ids tie converted tables and
 * columns back to their plans. The passes depend on their order: references are rewritten while
 * tables still carry their converted names, table names change after that, and the script is
 * generated last.
 */
#include "automation/ScriptDestination.h"

#include "engine/MsDBConvertor.h"
#include "engine/MsEngine.h"
#include "engine/MsSqlDatabase.h"
#include "engine/ProjectInfo.h"

#include <map>
#include <set>

namespace orvex {

namespace {

// SQL Server 2005 when the offline model knows no version: the first with (max) types.
constexpr int kDefaultScriptVersion = 9;

// Strips one pair of brackets or double quotes and undoubles the closing character inside: [a]]b]
// becomes a]b. A part without a matching pair, such as a lone bracket, comes back unchanged.
std::string Unquote(std::string part)
{
    if (part.size() >= 2 && ((part.front() == '[' && part.back() == ']') || (part.front() == '"' && part.back() == '"'))) {
        const char close = part.back();
        std::string inner = part.substr(1, part.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < inner.size(); ++i) {
            out += inner[i];
            // The first of two closing characters has just been copied; stepping over the second
            // keeps one of them.
            if (inner[i] == close && i + 1 < inner.size() && inner[i + 1] == close)
                ++i;
        }
        return out;
    }
    return part;
}

// What one selected table of the project becomes.
struct TTablePlan {
    // Points into the project's own table list, so the identity column found after the conversion
    // is stored directly in the project. The list must not change while plans exist.
    TImportTable* Import = nullptr;
    TCoreTable* Source = nullptr;
    std::string Owner;
    std::string Name;
    std::map<std::string, std::string> Columns; // source column -> destination column
};

// The qualified name goes first, so the plain name is only a fallback for projects that name a
// table without its owner. The answer is null when neither matches or the item is not a table.
TCoreTable* FindSourceTable(TCoreDatabase& source, const std::string& name)
{
    TCoreNamedItem* item = source.Tables().FindByQualifiedName(name);
    if (!item)
        item = source.Tables().FindByName(name);
    return dynamic_cast<TCoreTable*>(item);
}

// A name without an entry stays as it is, which lets callers pass every column through without
// checking first.
std::string Renamed(const std::map<std::string, std::string>& columns, const std::string& name)
{
    auto it = columns.find(name);
    return it == columns.end() ? name : it->second;
}

} // namespace

void SplitDestTableName(const std::string& destTable, std::string& owner, std::string& table)
{
    const auto dot = destTable.find('.');
    const auto paren = destTable.find('(');
    // A parenthesis before the first full stop keeps the name whole: f(a.b) has its parenthesis at
    // 1 and its stop at 3, so all of it is the table name. For dbo.[Order Details] the stop at 3
    // gives owner dbo and table Order Details.
    if (dot == std::string::npos || (paren != std::string::npos && paren < dot)) {
        owner.clear();
        table = Unquote(destTable);
        return;
    }
    owner = Unquote(destTable.substr(0, dot));
    table = Unquote(destTable.substr(dot + 1));
}

void BuildScriptDestination(TProjectInfo& project, TCoreDatabase& source, TMsSqlDatabase& destination)
{
    source.Tables().Refresh();

    std::vector<TTablePlan> plans;
    for (int i = 0; i < project.ImportTableList().Count(); ++i) {
        TImportTable& import = project.ImportTableList().GetItem(i);
        if (!import.Imported)
            continue;
        TCoreTable* table = FindSourceTable(source, import.SourceTable);
        if (!table)
            continue;
        table->Fields().Refresh();
        table->Indexes().Refresh();
        table->ForeignKeys().Refresh();
        TTablePlan plan;
        plan.Import = &import;
        plan.Source = table;
        SplitDestTableName(import.DestTable, plan.Owner, plan.Name);
        for (int f = 0; f < import.Fields.Count(); ++f) {
            const TImportField& field = import.Fields.GetItem(f);
            // Fields without a source column add nothing here. If no field has one, the map stays
            // empty and the table later counts as having no mappings.
            if (!field.SourceField.empty())
                plan.Columns[field.SourceField] = field.DestField;
        }
        plans.push_back(std::move(plan));
    }

    std::unique_ptr<TCoreDBConvertor> convertor = MsEngine().NewConvertor();
    // Holds pointers into plans, so nothing may be added to or removed from that vector from here
    // on.
    std::map<std::int64_t, const TTablePlan*> planBySource;
    std::set<std::string> selectedNames;
    for (const TTablePlan& plan : plans) {
        planBySource[plan.Source->Id()] = &plan;
        selectedNames.insert(plan.Source->Name);
    }
    for (const TTablePlan& plan : plans) {
        convertor->SetObjectSelected(true, plan.Source->Id());
        // A table without column mappings takes all its columns.
        const bool allColumns = plan.Columns.empty();
        // The source names of the columns taken; indexes and foreign keys below are tested against
        // it.
        std::set<std::string> columns;
        for (TCoreField* field : plan.Source->Fields())
            if (allColumns || plan.Columns.count(field->Name)) {
                convertor->SetObjectSelected(true, field->Id());
                columns.insert(field->Name);
            }
        for (TCoreIndex* index : plan.Source->Indexes()) {
            // An index is taken only when every one of its columns is. With parts a and b but only
            // a mapped, covered is true after a and false after b, so the index is left out; one
            // without parts starts as false.
            bool covered = index->Parts().Count() > 0;
            for (int p = 0; p < index->Parts().Count(); ++p)
                covered = covered && columns.count(index->Parts().GetItem(p)->FieldName) != 0;
            if (covered)
                convertor->SetObjectSelected(true, index->Id());
        }
        for (TCoreForeignKey* key : plan.Source->ForeignKeys()) {
            // The referenced table must be selected too, or the script would hold a reference to a
            // table it does not create.
            bool covered = selectedNames.count(key->ForeignTableName) != 0 && key->KeyColumns.Count() > 0;
            for (int c = 0; c < key->KeyColumns.Count(); ++c)
                covered = covered && columns.count(key->KeyColumns[c]) != 0;
            if (covered)
                convertor->SetObjectSelected(true, key->Id());
        }
    }
    // Legal, unique names: the keys a source names after itself ("sqlite_autoindex_0" in every
    // table) would collide on the server, where a key constraint's name is the database's.
    convertor->Options().RenameObjects = true;
    convertor->Convert(source, destination);

    // The converted tables and columns take the project's destination names; indexes and
    // references follow them. Columns are matched through the source column they came from.
    std::map<std::int64_t, std::string> sourceFieldNames;
    for (const TTablePlan& plan : plans)
        for (TCoreField* field : plan.Source->Fields())
            sourceFieldNames[field->Id()] = field->Name;
    // Keyed by converted names because index parts and key columns refer to columns by those
    // names, not by id.
    struct TRenames {
        const TTablePlan* Plan = nullptr;
        std::map<std::string, std::string> Columns; // converted name -> destination name
    };
    std::map<std::string, TRenames> renamesByTable; // by converted table name
    for (int t = 0; t < destination.Tables().Count(); ++t) {
        TMsSqlTable* table = destination.TableAt(t);
        auto it = planBySource.find(table->SourceItemId);
        if (it == planBySource.end())
            continue;
        TRenames& renames = renamesByTable[table->Name];
        renames.Plan = it->second;
        for (int f = 0; f < table->Fields().Count(); ++f) {
            TMsSqlField* field = table->FieldAt(f);
            // Inside this loop the name source is the iterator and hides the source database
            // parameter.
            auto source = sourceFieldNames.find(field->SourceItemId);
            // Joins two steps: if source column "order id" was converted to order_id and the
            // project maps it to OrderId, the entry is order_id to OrderId. An unmapped column
            // gets its source name back.
            if (source != sourceFieldNames.end())
                renames.Columns[field->Name] = Renamed(it->second->Columns, source->second);
        }
    }
    // A separate pass, since a foreign key may refer to a table further down the list, whose
    // renames must already be recorded.
    for (int t = 0; t < destination.Tables().Count(); ++t) {
        TMsSqlTable* table = destination.TableAt(t);
        auto own = renamesByTable.find(table->Name);
        if (own == renamesByTable.end())
            continue;
        const TRenames& renames = own->second;
        for (int f = 0; f < table->Fields().Count(); ++f) {
            TMsSqlField* field = table->FieldAt(f);
            field->Name = Renamed(renames.Columns, field->Name);
            // Stored after the rename, so the project holds the destination name of the identity
            // column.
            if (field->AutoIncrement)
                renames.Plan->Import->IdentityField = field->Name;
        }
        for (int i = 0; i < table->Indexes().Count(); ++i) {
            TMsSqlIndex* index = table->IndexAt(i);
            for (int p = 0; p < index->Parts().Count(); ++p)
                index->Parts().GetItem(p)->FieldName = Renamed(renames.Columns, index->Parts().GetItem(p)->FieldName);
        }
        for (int k = 0; k < table->ForeignKeys().Count(); ++k) {
            TMsSqlForeignKey* key = table->ForeignKeyAt(k);
            for (int c = 0; c < key->KeyColumns.Count(); ++c)
                key->KeyColumns[c] = Renamed(renames.Columns, key->KeyColumns[c]);
            // This lookup needs the referenced table's converted name, so no table may have been
            // renamed yet.
            auto ref = renamesByTable.find(key->ForeignTableName);
            if (ref != renamesByTable.end()) {
                // These columns belong to the referenced table, so its renames apply and not those
                // of the table holding the key.
                for (int c = 0; c < key->ForeignKeyColumns.Count(); ++c)
                    key->ForeignKeyColumns[c] = Renamed(ref->second.Columns, key->ForeignKeyColumns[c]);
                key->ForeignTableName = ref->second.Plan->Name;
                key->ForeignTableSchema = ref->second.Plan->Owner;
            }
        }
    }
    // Table names change only now, when no lookup by converted name is left; the plan is found by
    // source id, which renaming does not touch.
    for (int t = 0; t < destination.Tables().Count(); ++t) {
        TMsSqlTable* table = destination.TableAt(t);
        auto it = planBySource.find(table->SourceItemId);
        if (it != planBySource.end()) {
            table->Name = it->second->Name;
            table->NameSpace = it->second->Owner;
        }
    }

    TDestSQLScriptInfo& target = project.ScriptTarget();
    target.DatabaseName = destination.GetName();
    target.AddCreateDatabase = false;
    target.AddUseDatabase = !target.DatabaseName.empty();
    // A version of 0 means the offline model knows none, and the script is then written for
    // version 9.
    const int version = destination.GetServerVersion() != 0 ? destination.GetServerVersion() : kDefaultScriptVersion;
    MsEngine().CreateDatabaseScript(destination, project.PreparedScript, target.AddCreateDatabase,
                                    target.AddUseDatabase, true, true, version);
}

} // namespace orvex
