/*
 * Moves SQL Server objects between the catalog and the model, and turns their logged changes into
 * scripts. Loading runs a collection's catalog query and passes each row to LoadRow, which merges
 * an item at LoadPosition and lets it read its own columns; AfterLoad then resets the change
 * state. Edits go the other way: setters record an entry in the change log and a bit in
 * ChangedProps, GetChangeScript renders the log in order, and Save runs the result before the bits
 * are cleared. The lookup functions at the end resolve names with or without an owner.
 */
#include "metadata/mssql/MsObject.h"
#include "metadata/mssql/MsLiteral.h"

#include "framework/NamedStrings.h"
#include "metadata/MetaDatabase.h"
#include "metadata/MetaExceptions.h"
#include "metadata/MetaText.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

// ---- row helpers -------------------------------------------------------------------------

bool MsRowHas(TDataSet& row, std::string_view column)
{
    return row.FieldIndex(column) >= 0;
}

// A column the row lacks counts as null, so queries for different server versions can share one
// loader.
bool MsRowIsNull(TDataSet& row, std::string_view column)
{
    const int i = row.FieldIndex(column);
    return i < 0 || row.IsNullValue(i);
}

std::string MsRowText(TDataSet& row, std::string_view column)
{
    const int i = row.FieldIndex(column);
    return i < 0 ? std::string() : MsValueText(row.GetValue(i));
}

// A missing column and a null both give whenNull. Integers pass through, booleans become 1 or 0,
// doubles lose their fraction, and other types are parsed from their text.
std::int64_t MsRowInt(TDataSet& row, std::string_view column, std::int64_t whenNull)
{
    const int i = row.FieldIndex(column);
    if (i < 0)
        return whenNull;
    const TVariant v = row.GetValue(i);
    if (IsNull(v))
        return whenNull;
    if (const auto* n = std::get_if<std::int64_t>(&v))
        return *n;
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    if (const auto* d = std::get_if<double>(&v))
        return static_cast<std::int64_t>(*d);
    const std::string text = MsValueText(v);
    // Only the digits before the point are parsed, so "12.75" gives 12. Without a point, find
    // returns npos and substr keeps the whole text.
    if (const auto* dec = std::get_if<TDecimal>(&v))
        return TextToInt(dec->text.substr(0, dec->text.find('.')));
    return TextToInt(text);
}

// Null and missing columns read as false. The value goes through MsRowInt first, so a fraction
// such as 0.5 is cut to 0 and is false too.
bool MsRowBool(TDataSet& row, std::string_view column)
{
    return MsRowInt(row, column, 0) != 0;
}

// ---- objects -----------------------------------------------------------------------------

TMSDatabase* TMSBaseObject::GetDatabase() const
{
    // The cast gives null when the item is in no SQL Server database, so callers have to test the
    // result.
    return dynamic_cast<TMSDatabase*>(TMetaItem::GetDatabase());
}

TMSBaseCollection* TMSBaseObject::GetMsCollection() const
{
    return dynamic_cast<TMSBaseCollection*>(GetCollection());
}

void TMSBaseObject::Assign(const TMetaPersistent& source)
{
    TMetaItem::Assign(source);
    if (const auto* other = dynamic_cast<const TMSBaseObject*>(&source)) {
        Principal = other->Principal;
        SourceItemId = other->SourceItemId;
    }
}

// Reloads this one object in place. The query is narrowed by the current name and owner, so both
// must still match the server; a renamed but unsaved object would be looked up under its new name.
void TMSBaseObject::Load()
{
    TMetaItem::Load();
    TMSBaseCollection* collection = GetMsCollection();
    TMSDatabase* database = GetDatabase();
    if (!collection || !database)
        throw NoItemError(GetName());
    const int rows = database->ForEachRow(collection->GetCatalogSQL(GetName(), GetOwner()),
                                          [this](TDataSet& row) { LoadFromRow(row); });
    // No row means the object is not on the server. The throw comes before AfterLoad, so the
    // change state is not reset for an object that was not read.
    if (rows == 0)
        throw NoItemError(GetName());
    AfterLoad();
}

void TMSBaseObject::Save()
{
    const std::string script = GetChangeScript();
    // A script of blank lines counts as nothing to run, so an unchanged object can be saved
    // without a database.
    if (!TrimBlankLines(script).empty()) {
        TMSDatabase* database = GetDatabase();
        if (!database)
            throw Exception(FormatNamedString("sMsItemWithoutDatabase",
                                              "'%s' belongs to no database and cannot be saved", GetName()));
        // If the script throws, TMetaItem::Save below is not reached, nor is the reset of the
        // change flags in TMSBaseItem::Save.
        database->RunChangeScript(script, UsesTransaction());
    }
    TMetaItem::Save();
}

void TMSBaseItem::Assign(const TMetaPersistent& source)
{
    TMSBaseDpndObject::Assign(source);
    if (const auto* other = dynamic_cast<const TMSBaseItem*>(&source)) {
        // This must come before ChangedProps is copied: SetComment marks flag 0 when the text
        // differs, and the copy then replaces that with the source's own flags.
        SetComment(other->GetComment());
        HasServerComment = other->HasServerComment;
        ChangedProps = other->ChangedProps;
        System = other->System;
    }
}

// Renders the log entries in the order they were recorded. An entry's text is what the DROP,
// RENAME and ALTER builders receive as the name, while a removed child's entry already holds its
// finished script. GetCreateSQL takes no text and works from the object's present state.
std::string TMSBaseItem::GetChangeScript()
{
    std::string script, previous;
    TModifyList& log = GetModifyList();
    // the log can change while texts are rendered (owner defaulting); read it by index
    for (int i = 0; i < log.Count(); ++i) {
        const TModifyItem* entry = log.GetItem(i);
        if (!entry)
            continue;
        ChangeIndex = i;
        // Copied because the builders below may add to the log, which could leave a reference into
        // the entry dangling.
        const std::string text = entry->Text;
        switch (entry->Kind) {
        case mkCreated: script += GetCreateSQL(); break;
        case mkDropped: script += GetDropSQL(text); break;
        case mkRenamed: script += GetRenameSQL(text); break;
        case mkAltered: script += GetAlterSQL(text); break;
        case mkChildRemoved: script += text; break;
        default: break;
        }
        // A blank line follows an entry only if it added text and is not the last. With entries
        // giving "A", nothing and "B", the second leaves script equal to previous, so just one
        // separator stands between A and B.
        if (i < log.Count() - 1 && script != previous)
            script += "\r\n\r\n";
        previous = script;
    }
    return script;
}

// The flags and HasServerComment are inputs to the script, so they change only after the base
// class has run it. From then on the server's description is taken to be the current one.
void TMSBaseItem::Save()
{
    TMSBaseDpndObject::Save();
    ChangedProps = 0;
    HasServerComment = !GetComment().empty();
}

void TMSBaseItem::SetComment(const std::string& text)
{
    // Setting the same text again records nothing; a different one marks flag 0, the comment flag.
    SetMarked(FComment, text, 0);
}

void TMSBaseItem::ClearModifications(bool keep)
{
    TMSBaseDpndObject::ClearModifications(keep);
    if (!keep)
        ChangedProps = 0;
}

// Loading sets properties through setters that may mark them as changed, so the flags are cleared
// once the rows are in. HasServerComment keeps whether the server had a description, which later
// decides between adding, updating and dropping it.
void TMSBaseItem::AfterLoad()
{
    ChangedProps = 0;
    HasServerComment = !GetComment().empty();
}

// The old name is passed with its owner so that the right object is found. The new name goes
// without brackets, because sp_rename would store them as part of the name.
std::string TMSBaseItem::GetRenameSQL(const std::string& oldName)
{
    return fmt::format("EXEC sp_rename {}, {}, 'OBJECT'\r\nGO",
                       MsExecText(QuoteMsObjectName(oldName, GetOwner(), false)),
                       MsExecText(GetName()));
}

// Chooses the procedure from what the server holds and what the object has now. No description
// before and "x" now adds it, "x" to "y" updates it, "x" to empty drops it. With `always` the
// server is treated as holding none, so the text is added, or nothing is returned when it is
// empty.
std::string TMSBaseItem::GetCommentSQL(const std::string& name, bool always)
{
    TMSDatabase* database = GetDatabase();
    const int version = database ? database->GetServerVersion() : 0;
    if (!IsMsSql2000OrLater(version))
        return {};
    auto defaultOwner = [&]() {
        if (!database)
            return std::string();
        return IsMsSql2005OrLater(version) ? database->GetDefaultSchema() : database->CurrentUser;
    };
    // Owners of new objects are filled in before the level arguments are built, since these name
    // the owner; for a sub-item, LevelsUnderParent reads it from the parent. This changes the
    // object and its parent while a script is being rendered.
    if (GetOwner().empty() && IsNew())
        SetOwner(defaultOwner());
    if (TMetaObject* parent = GetParentObject(); parent && parent->GetOwner().empty() && parent->IsNew())
        parent->SetOwner(defaultOwner());
    const std::string comment = GetComment().empty() ? std::string() : MsUnicodeConstant(GetComment(), "The description");
    const std::string levels = GetExtPropLevels(name);
    if (!HasServerComment || always)
        return GetComment().empty()
                   ? std::string()
                   : fmt::format("EXEC sp_addextendedproperty 'MS_Description', {}, {}\r\nGO", comment, levels);
    if (!GetComment().empty())
        return fmt::format("EXEC sp_updateextendedproperty 'MS_Description', {}, {}\r\nGO", comment, levels);
    return fmt::format("EXEC sp_dropextendedproperty 'MS_Description', {}\r\nGO", levels);
}

// A flag outside 0 to 7 still logs the alteration but sets no bit. Flag 2 sets the value 4, so
// flags 0 and 2 together make 5.
void TMSBaseItem::MarkChanged(int flag)
{
    AddModification(mkAltered);
    if (flag >= 0 && flag <= 7)
        ChangedProps = static_cast<TMSChangedProps>(ChangedProps | (1u << flag));
}

void TMSBaseItem::AppendCommentChange(std::string& sql, const std::string& name)
{
    if (!MsSupportsDescriptions(MsVersionOf(this)) || !HasChanged(0))
        return;
    // When only the description changed, sql is still empty and gets no leading blank line.
    if (!sql.empty())
        sql += "\r\n\r\n";
    sql += GetCommentSQL(name, false);
}

bool TMSBaseItem::IsBulkLoading() const
{
    if (const auto* collection = GetCollection(); collection && collection->IsLoading())
        return true;
    if (const TMetaObject* parent = GetParentObject()) {
        if (parent->IsLoading())
            return true;
        if (const auto* parentCollection = parent->GetCollection(); parentCollection && parentCollection->IsLoading())
            return true;
    }
    return false;
}

// A sub-item's own System field is not consulted: it is a system object exactly when its parent
// is, and without a parent it is not.
bool TMSBaseSubItem::IsSystemObject() const
{
    if (const auto* parent = dynamic_cast<const TMetaItem*>(GetParentObject()))
        return parent->IsSystemObject();
    return false;
}

std::string TMSBaseSubItem::ParentOwner() const
{
    const TMSBaseObject* parent = MsParentOf(this);
    return parent ? parent->GetOwner() : GetOwner();
}

std::string TMSBaseSubItem::ParentName() const
{
    const TMSBaseObject* parent = MsParentOf(this);
    return parent ? parent->GetName() : std::string();
}

// For column C of table T owned by dbo the levels run schema dbo, table T, column C. The first
// level's name comes from the database, with "schema" used when there is none.
std::string TMSBaseSubItem::LevelsUnderParent(std::string_view parentKind, std::string_view kind,
                                              const std::string& name) const
{
    const TMSDatabase* database = GetDatabase();
    return fmt::format("'{}', {}, '{}', {}, '{}', {}", database ? database->GetSchemaLevelName() : "schema",
                       MsExecText(ParentOwner()), parentKind, MsExecText(ParentName()), kind,
                       MsExecText(name));
}

std::string TMSBaseSubItem::DisablableConstraintAlterSQL(const std::string& name, bool disabled)
{
    // Flag 1, the definition, outranks the rest: the constraint is dropped under the name given
    // and created from its present state, and flags 2 and 0 are not looked at.
    if (HasChanged(1))
        return GetDropSQL(name) + "\r\n\r\n" + GetCreateSQL();
    std::string sql;
    if (HasChanged(2))
        sql = MsAlterTableSQL(ParentOwner(), ParentName(),
                              (disabled ? "NOCHECK CONSTRAINT " : "CHECK CONSTRAINT ") + BracketMsIdent(GetName()));
    AppendCommentChange(sql, name);
    return sql;
}

std::string TMSBaseSubItem::DisablableConstraintPostCreateSQL(bool disabled) const
{
    if (!disabled)
        return {};
    return MsAlterTableSQL(ParentOwner(), ParentName(), "NOCHECK CONSTRAINT " + BracketMsIdent(GetName()));
}

void TMSItemWDef::SetName(const std::string& name)
{
    const std::string old = GetName();
    if (name == old)
        return;
    TMSBaseItem::SetName(name);
    // The old name was copied before the rename, because the definition still contains it. The new
    // text goes through the virtual SetDef, so a class that overrides it sees the change.
    const auto pos = FindSqlWordOutsideStrings(FDef, old);
    if (pos != std::string::npos) {
        std::string def = FDef;
        def.replace(pos, old.size(), GetName());
        SetDef(def);
    }
}

// Works on the text passed in, not on FDef.
std::string TMSItemWDef::GetAlterDefinition(const std::string& text) const
{
    return CreateToAlter(text);
}

// ---- collections -------------------------------------------------------------------------

TMSDatabase* TMSBaseCollection::GetMsDatabase() const
{
    return dynamic_cast<TMSDatabase*>(GetDatabase());
}

TMetaObject* TMSBaseCollection::GetParentMsObject() const
{
    return dynamic_cast<TMetaObject*>(GetOwner());
}

// Loose matches are only candidates. The search stops early at a name spelled exactly as asked if
// an owner was given or the item belongs to dbo; otherwise the last match wins. Asking for
// "Orders" without an owner, with sales.Orders before dbo.Orders, gives the dbo one.
TMetaNamedItem* TMSBaseCollection::Find(const std::string& name, const std::string& owner, bool ignoreCase) const
{
    const bool exact = IsCaseSensitive() && !ignoreCase;
    auto match = [exact](const std::string& a, const std::string& b) { return exact ? a == b : SameTextAscii(a, b); };
    TMetaNamedItem* candidate = nullptr;
    for (int i = 0; i < Count(); ++i) {
        TMetaNamedItem* item = TMetaNamedItemCollection::GetItem(i);
        if (!match(item->GetName(), name) || (!owner.empty() && !match(item->GetOwner(), owner)))
            continue;
        candidate = item;
        if (item->GetName() != name)
            continue;
        if (!owner.empty() || item->GetOwner() == "dbo")
            break;
    }
    return candidate;
}

namespace {
// Merges the rows of the collection's catalog query inside one update and answers their count.
// A full load starts from an empty collection; a names-only load keeps the items it meets and
// drops those the catalog no longer has.
int MergeCatalogRows(TMSBaseCollection& collection, TMSDatabase& database, bool namesOnly)
{
    // LoadRow places rows by LoadPosition, so each run has to start at 0. The pointer is cleared
    // because the item it names may be removed below.
    collection.LoadPosition = 0;
    collection.LastLoadedItem = nullptr;
    collection.BeginUpdate();
    int rows = 0;
    try {
        if (!namesOnly)
            collection.Clear();
        rows = database.ForEachRow(collection.GetCatalogSQL("", ""),
                                   [&](TDataSet& row) { collection.LoadRow(row, namesOnly); });
        // Merged rows fill the front of the collection, so leftovers sit at the end. With 5 items
        // and 3 rows, indexes 4 and 3 are deleted.
        while (namesOnly && collection.Count() > rows && collection.Count() > 0)
            collection.Delete(collection.Count() - 1);
    } catch (...) {
        // Each BeginUpdate needs its EndUpdate, on failure too. Rows merged before the error are
        // not rolled back.
        collection.EndUpdate();
        throw;
    }
    collection.EndUpdate();
    return rows;
}
} // namespace

void TMSBaseCollection::LoadItems()
{
    TMSDatabase* database = GetMsDatabase();
    if (!database)
        return;
    MergeCatalogRows(*this, *database, false);
    // AfterLoad waits until all rows are merged and the update has ended; a failed load throws
    // before reaching it.
    for (int i = 0; i < Count(); ++i)
        GetMsItem(i)->AfterLoad();
}

void TMSBaseCollection::ForEachItemRow(const std::string& sql, const char* nameColumn, const char* ownerColumn,
                                       const std::function<void(int index, TDataSet& row)>& handler)
{
    TMSDatabase* database = GetMsDatabase();
    if (!database || sql.empty())
        return;
    int hint = 0;
    database->ForEachRow(sql, [&](TDataSet& row) {
        const int at = FindItemNearIndex(*this, MsRowText(row, nameColumn),
                                         ownerColumn ? MsRowText(row, ownerColumn) : std::string(), hint);
        if (at < 0)
            return;
        // The hint stays on the matched item instead of moving past it, so several rows for one
        // item all find it. A row without a match leaves the hint where it was.
        hint = at;
        handler(at, row);
    });
}

void TMSBaseCollection::LoadNames()
{
    if (TMSDatabase* database = GetMsDatabase())
        MergeCatalogRows(*this, *database, true);
}

void TMSBaseCollection::LoadRow(TDataSet& row, bool namesOnly)
{
    const std::string owner = MsRowText(row, "owner");
    // A missing owner column just gives an empty owner, but without a name no row could be matched
    // to an item, so the load stops.
    if (!MsRowHas(row, "Name"))
        throw Exception(GetNamedString("sMsCatalogWithoutNameColumn",
                                       "The catalog query of this collection has no \"Name\" column"));
    const std::string name = MsRowText(row, "Name");
    auto* item = dynamic_cast<TMSBaseObject*>(MergeItem(LoadPosition, name, owner));
    if (!item)
        throw Exception(FormatNamedString("sMsNotServerObject", "Item '%s' is not a SQL Server object", name));
    // Overrides call this method first and then use LastLoadedItem to add to the item just merged.
    LastLoadedItem = item;
    ++LoadPosition;
    // Tested by column, not by value: a null description clears the item's comment, while a query
    // without the column leaves it alone.
    if (MsRowHas(row, "cmt"))
        item->SetComment(MsRowText(row, "cmt"));
    if (!namesOnly)
        item->LoadFromRow(row);
    item->Principal = MsRowText(row, "principal");
}

void TMSBaseObjCollection::LoadRow(TDataSet& row, bool namesOnly)
{
    TMSBaseOwnedCollection::LoadRow(row, namesOnly);
    // Only the sign counts: a negative status marks a system object, and null reads as 0, which
    // does not. Without the column, System keeps its value.
    if (MsRowHas(row, "status"))
        if (auto* item = dynamic_cast<TMSBaseItem*>(LastLoadedItem))
            item->System = MsRowInt(row, "status") < 0;
}

// The owner is ignored because the items all belong to one table or view. An exact spelling ends
// the search; otherwise the last match that differs only in case is returned.
TMetaNamedItem* TMSBaseSubObjCollection::Find(const std::string& name, const std::string& owner, bool ignoreCase) const
{
    (void)owner;
    const bool exact = IsCaseSensitive() && !ignoreCase;
    TMetaNamedItem* candidate = nullptr;
    for (int i = 0; i < Count(); ++i) {
        TMetaNamedItem* item = TMetaNamedItemCollection::GetItem(i);
        if (exact ? item->GetName() != name : !SameTextAscii(item->GetName(), name))
            continue;
        candidate = item;
        if (item->GetName() == name)
            break;
    }
    return candidate;
}

void TMSBaseSubObjCollection::LoadRow(TDataSet& row, bool namesOnly)
{
    TMSBaseOwnedCollection::LoadRow(row, namesOnly);
    // A names-only load skips LoadFromRow, so an item whose row gave no owner takes the parent's
    // here.
    if (namesOnly && LastLoadedItem && LastLoadedItem->GetOwner().empty())
        if (const TMetaObject* parent = GetParentMsObject())
            LastLoadedItem->SetOwner(parent->GetOwner());
}

TMSBaseObject* TMSBaseSubObjCollection::AddSubItem()
{
    auto* item = static_cast<TMSBaseObject*>(Add());
    if (const TMetaObject* parent = GetParentMsObject())
        item->SetOwner(parent->GetOwner());
    return item;
}

// ---- name lookup -------------------------------------------------------------------------

void SplitNameAndOwner(const std::string& text, std::string& name, std::string& owner)
{
    // These defaults stand if no suffix is found, so a caller cannot tell a plain name from one
    // with "(dbo)" by the owner alone.
    owner = "dbo";
    name = text;
    if (text.size() < 3 || text.back() != ')')
        return;
    // Searches from the right, so the last " (" starts the owner. In "Orders (sales)", 14
    // characters long, it is found at 6: the name is the first 6 characters and the owner the 5
    // from position 8. Stopping at 1 keeps the name from being empty and the unsigned index from
    // wrapping.
    for (std::size_t i = text.size() - 2; i >= 1; --i) {
        if (text[i] == ' ' && text[i + 1] == '(') {
            name = text.substr(0, i);
            owner = text.substr(i + 2, text.size() - i - 3);
            return;
        }
    }
}

// Tries up to three readings of the text and returns the first hit: split at the separator, split
// once more for owners that contain the separator, and last the "name (owner)" form.
TMetaNamedItem* FindMsItemByName(const TMSBaseCollection& collection, const std::string& name)
{
    const TMSDatabase* database = collection.GetMsDatabase();
    const bool ownerNames = database ? database->UsesOwnerNames(collection) : collection.UsesOwnerNames();
    const bool sub = dynamic_cast<const TMSBaseSubObjCollection*>(&collection) != nullptr;
    const std::string separator = collection.GetOwnerSeparator();
    std::string owner, part = name;
    if (ownerNames) {
        owner = ExtractOwnerPart(name, separator);
        part = ExtractNamePart(name, separator);
    }
    TMetaNamedItem* result = collection.Find(part, owner, false);
    if (!result && (!owner.empty() || sub) && ownerNames && part.find(separator) != std::string::npos) {
        const std::string first = ExtractOwnerPart(part, separator);
        if (!first.empty()) {
            // Moves one more part from the name to the owner: owner "a" with name "b.c" is retried
            // as owner "a.b" with name "c".
            owner = owner.empty() ? first : owner + separator + first;
            part = ExtractNamePart(part, separator);
            result = collection.Find(part, owner, false);
        }
    }
    if (!result && owner.empty() && !sub) {
        std::string n2, o2;
        SplitNameAndOwner(name, n2, o2);
        // The lookup is skipped when the split changed nothing, as for a plain "Orders". "Orders
        // (sales)" passes the first test, and "Orders (dbo)" passes the second because its name
        // part differs.
        if (!o2.empty() && o2 != "dbo")
            result = collection.Find(n2, o2, false);
        else if (n2 != part)
            result = collection.Find(n2, o2, false);
    }
    return result;
}

std::vector<std::string> FillQualifiedNameList(const TMetaNamedItemCollection& collection)
{
    std::vector<std::string> names;
    for (int i = 0; i < collection.Count(); ++i) {
        const TMetaNamedItem* item = collection.GetItem(i);
        // The names are joined with a fixed point and no quoting, whatever separator the
        // collection itself uses.
        names.push_back(item->GetOwner().empty() ? item->GetName() : item->GetOwner() + "." + item->GetName());
    }
    return names;
}

} // namespace orvex
