#include "metadata/mysql/MyCatalog.h"

#include "metadata/mysql/MyDatabase.h"
#include "platform/base/Utf.h"

#include <unicode/coll.h>
#include <unicode/unistr.h>

namespace orvex {

TMyDatabase* MyDatabaseOf(const TMetaNamedItem* item)
{
    for (const TMetaNamedItem* at = item; at != nullptr;) {
        if (auto* meta = dynamic_cast<const TMetaItem*>(at))
            if (auto* database = dynamic_cast<TMyDatabase*>(meta->GetDatabase()))
                return database;
        auto* collection = dynamic_cast<TMetaCollection*>(at->GetCollection());
        if (collection == nullptr)
            return nullptr;
        TMetaPersistent* owner = collection->GetOwner();
        if (auto* database = dynamic_cast<TMyDatabase*>(owner))
            return database;
        at = dynamic_cast<TMetaNamedItem*>(owner);
    }
    return nullptr;
}

std::string GetUndoScript(const TModifyList& changes)
{
    std::string script;
    for (int i = 0; i < changes.Count(); ++i) {
        const TModifyItem* change = changes.GetItem(i);
        if (change->Kind == mkScriptLine && !change->Text.empty())
            script += change->Text + "\r\n";
    }
    return script;
}

void DeleteUndoEntries(TModifyList& changes)
{
    for (int i = changes.Count() - 1; i >= 0; --i)
        if (changes.GetItem(i)->Kind == mkScriptLine)
            changes.Delete(i);
}

void AddTextModification(TMetaObject& object, TModifyKind kind, const std::string& text)
{
    if (object.IsLoading())
        return;
    object.GetModifyList().AddModification(kind, text);
}

namespace {

const char* const kSaveSessionContext =
    "SET @saved_sql_mode = @@SESSION.sql_mode, @saved_cs_client = @@SESSION.character_set_client, "
    "@saved_col_connection = @@SESSION.collation_connection, @saved_time_zone = @@SESSION.time_zone;";
const char* const kRestoreSessionContext =
    "SET SESSION sql_mode = @saved_sql_mode, SESSION character_set_client = @saved_cs_client, "
    "SESSION collation_connection = @saved_col_connection, SESSION time_zone = @saved_time_zone;";

std::string SettingLiteral(const std::string& value)
{
    std::string out = "'";
    for (char c : value)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::string InCreationContext(const TMyCreationContext& context, const std::string& statement)
{
    if (!context.Known() || statement.empty())
        return statement;
    std::string settings;
    const auto add = [&](const char* name, const std::string& value) {
        settings += std::string(settings.empty() ? "SET " : ", ") + "SESSION " + name + " = " + SettingLiteral(value);
    };
    if (context.HasSqlMode)
        add("sql_mode", context.SqlMode);
    if (!context.CharacterSetClient.empty())
        add("character_set_client", context.CharacterSetClient);
    if (!context.CollationConnection.empty())
        add("collation_connection", context.CollationConnection);
    if (!context.TimeZone.empty())
        add("time_zone", context.TimeZone);
    return std::string(kSaveSessionContext) + "\r\n" + settings + ";\r\n" + statement + "\r\n" + kRestoreSessionContext;
}

std::string RestoreSessionContextSQL(const std::string& script)
{
    return script.find(kSaveSessionContext) != std::string::npos ? kRestoreSessionContext : std::string();
}

void RunMyChangeScript(TMetaObject& object, TMyDatabase* database)
{
    if (database == nullptr)
        return;
    const std::string script = object.GetChangeScript();
    if (script.empty())
        return;
    object.SetState(object.GetState() | osChangeApplied);
    try {
        database->ExecuteScript(script);
    } catch (...) {
        // A script that stopped inside an object's settings leaves the session under them.
        if (const std::string restore = RestoreSessionContextSQL(script); !restore.empty() && database->GetConnected()) {
            try {
                database->ExecuteSQL(restore);
            } catch (const std::exception&) {
                // the script's own error is the one to report
            }
        }
        throw;
    }
    object.SetState(object.GetState() & static_cast<std::uint8_t>(~osChangeApplied));
}

void RunMyRevertScript(TMetaObject& object, TMyDatabase* database, const std::string& script)
{
    if (!(object.GetState() & osChangeApplied) || database == nullptr)
        return;
    object.SetState(object.GetState() & static_cast<std::uint8_t>(~osChangeApplied));
    if (script.empty())
        return;
    try {
        database->ExecuteScript(script);
    } catch (const std::exception&) {
        // the object is reloaded from the server next; what could not be undone shows there
    }
}

// ---------------------------------------------------------------------------------------------

void TMyMetaItem::SetDefiner(const std::string& text)
{
    if (text == FDefiner)
        return;
    FDefiner = text;
    AddModification(mkAltered);
}

void TMyMetaItem::Save()
{
    RunMyChangeScript(*this, GetMyDatabase());
    TMetaItem::Save();
}

void TMyMetaItem::Revert()
{
    std::string script;
    try {
        script = GetRevertScript();
    } catch (const std::exception&) {
        script.clear();
    }
    RunMyRevertScript(*this, GetMyDatabase(), script);
    TMetaItem::Revert();
}

void TMyMetaItem::SetComment(const std::string& text)
{
    if (text == FComment)
        return;
    FComment = text;
    AddModification(mkAltered);
}

void TMyMetaItem::Assign(const TMetaPersistent& source)
{
    if (auto* item = dynamic_cast<const TMyMetaItem*>(&source)) {
        CreateDefinition = item->CreateDefinition;
        CreationContext = item->CreationContext;
        FDefiner = item->FDefiner;
    }
    TMetaItem::Assign(source);
    if (auto* object = dynamic_cast<const TMetaObject*>(&source))
        FComment = object->GetComment();
}

bool TMyMetaItem::CommonChangeScript(std::string& script)
{
    TModifyList& changes = GetModifyList();
    DeleteUndoEntries(changes);
    if (changes.HasModification(mkDropped)) {
        script = GetDropSQL(GetOriginalName());
        return true;
    }
    if (changes.HasModification(mkCreated)) {
        script = GetCreateSQL();
        return true;
    }
    return false;
}

TMyDatabase* TMyMetaItemsCollection::GetMyDatabase() const
{
    return dynamic_cast<TMyDatabase*>(GetDatabase());
}

// ---------------------------------------------------------------------------------------------

namespace {

class TDependentObject : public IMyDependentItem {
public:
    explicit TDependentObject(TMetaObject& object) : FObject(object) {}
    std::string Name() const override { return FObject.GetName(); }
    // The statement alone: the settings around it are no part of what it refers to.
    std::string GetCreateSQL() override
    {
        if (auto* item = dynamic_cast<TMyMetaItem*>(&FObject))
            return item->GetCreateStatement();
        return FObject.GetCreateSQL();
    }

private:
    TMetaObject& FObject;
};

} // namespace

void CollectDependencies(TMyDepList* target, TMetaObject& object, TMyDatabase& database, std::uint8_t excludedType)
{
    TDependentObject item(object);
    CollectMyDependencies(target, item, database.DependencyView(), excludedType);
}

void FindReferencingObjects(TMyDepList& result, TMyMetaItemsCollection& collection, TMyDatabase& database,
                            std::uint8_t itemKind, std::uint8_t ownKind, const std::string& name,
                            std::uint8_t refKind)
{
    const std::string wanted = AsciiLower(name);
    for (int i = 0; i < collection.Count(); ++i) {
        TMyMetaItem* item = collection.GetItem(i);
        if (itemKind == kMyObjProcedure || itemKind == kMyObjFunction || itemKind == kMyObjView)
            item->Reload();
        TMyDepList references;
        CollectDependencies(&references, *item, database, ownKind);
        for (const auto& reference : references) {
            if (reference->ObjectType != refKind || AsciiLower(reference->ObjectName) != wanted)
                continue;
            auto info = std::make_unique<TMyDepInfo>();
            info->ObjectType = itemKind;
            info->ObjectName = item->GetName();
            info->DatabaseName = database.GetName();
            result.push_back(std::move(info));
        }
    }
}

// ---------------------------------------------------------------------------------------------

TMyDatabase* TMyListItem::GetDatabase() const
{
    auto* list = dynamic_cast<TMyList*>(GetCollection());
    return list ? list->GetDatabase() : nullptr;
}

void TMyListItem::Assign(const TMetaPersistent& source)
{
    TMetaNamedItem::Assign(source);
    if (auto* item = dynamic_cast<const TMyListItem*>(&source)) {
        TableName = item->TableName;
        System = item->System;
        Comment = item->Comment;
    }
}

TMyList::TMyList(TMyDatabase* database, TMetaItemClass itemClass)
    : TRefreshableMetaCollection(itemClass), FDatabase(database)
{
}

TMetaPersistent* TMyList::GetOwner() const
{
    return FDatabase;
}

void TMyList::LoadListRow(TMyQuery& row)
{
    (void)row;
    Add();
}

void TMyList::Read()
{
    BeginUpdate();
    try {
        Clear();
        const std::string sql = GetListSQL();
        if (!sql.empty())
            ForEachRow(FDatabase, sql, [this](TMyQuery& row) { LoadListRow(row); });
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

namespace {

// The user locale's comparison of two names (the process default locale of ICU).
bool SameLocaleText(const std::string& a, const std::string& b, bool caseSensitive)
{
    UErrorCode status = U_ZERO_ERROR;
    // The POSIX locale's tailoring keeps case apart at every strength: the root order answers.
    const icu::Locale& locale = std::string_view(icu::Locale::getDefault().getName()).find("POSIX") != std::string_view::npos
                                    ? icu::Locale::getRoot()
                                    : icu::Locale::getDefault();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status))
        return caseSensitive ? a == b : SameTextAscii(a, b);
    collator->setStrength(caseSensitive ? icu::Collator::TERTIARY : icu::Collator::SECONDARY);
    return collator->compare(icu::UnicodeString::fromUTF8(a), icu::UnicodeString::fromUTF8(b), status) == UCOL_EQUAL;
}

} // namespace

TMetaObject* TMyList::Find(const std::string& name, const std::string& tableName, bool caseSensitive)
{
    RefreshIfNeeded();
    for (int i = 0; i < Count(); ++i) {
        TMyListItem* item = GetItem(i);
        if (!SameLocaleText(item->GetName(), name, caseSensitive))
            continue;
        if (!tableName.empty() && !SameLocaleText(item->TableName, tableName, caseSensitive))
            continue;
        return item->GetObject();
    }
    return nullptr;
}

void TMyList::Assign(const TMyList& source)
{
    BeginUpdate();
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        Add()->Assign(*source.GetItem(i));
    EndUpdate();
}

} // namespace orvex
