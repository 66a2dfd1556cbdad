/*
 * Holds what the MySQL catalog objects share: finding their database, running and undoing change
 * scripts, wrapping a statement in the session settings it was created under, and searching for
 * references. A save asks the object for its script, checks that each wrapped body fits its client
 * character set, marks the object as applied and runs the script; a failure leaves the mark, which
 * is what lets a later revert run the undo statements. The wrapper's exact text is also the marker
 * by which later steps find the wrapped parts of a script, so writer and readers must change
 * together. The database-wide name lists at the end fill themselves from a query and look entries
 * up by the user's locale.
 */
#include "metadata/mysql/MyCatalog.h"

#include "framework/NamedStrings.h"
#include "metadata/mysql/MyDatabase.h"
#include "platform/base/Utf.h"

#include <unicode/coll.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

namespace orvex {

// Climbs from an item to its collection and on to that collection's owner until a database turns
// up: a column leads to its table, and the table to the database. A null item, or a chain that
// breaks off, gives null.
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
        // An owner that is not a named item turns this into null, which ends the loop.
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
    // From the end backwards, so that a deletion does not shift the entries still to be visited.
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

// The old settings go into user variables, which last as long as the session: the restoring
// statement still finds them when it is sent separately after a failed script. Both statements
// must list the same settings.
const char* const kSaveSessionContext =
    "SET @saved_sql_mode = @@SESSION.sql_mode, @saved_cs_client = @@SESSION.character_set_client, "
    "@saved_col_connection = @@SESSION.collation_connection, @saved_time_zone = @@SESSION.time_zone;";
const char* const kRestoreSessionContext =
    "SET SESSION sql_mode = @saved_sql_mode, SESSION character_set_client = @saved_cs_client, "
    "SESSION collation_connection = @saved_col_connection, SESSION time_zone = @saved_time_zone;";

// Quotes a value for SET by doubling each single quote: a'b becomes 'a''b'.
std::string SettingLiteral(const std::string& value)
{
    std::string out = "'";
    for (char c : value)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

constexpr unsigned kSpecificAccessDenied = 1227;

// The converter of a client character set whose bytes are not UTF-8's; "" for UTF-8 and the
// sets that pass bytes as they are, nullptr for one this layer cannot write.
const char* ClientCharsetConverter(const std::string& charset)
{
    static const std::pair<const char*, const char*> sets[] = {
        {"utf8", ""},           {"utf8mb3", ""},         {"utf8mb4", ""},          {"binary", ""},
        {"ascii", "US-ASCII"},  {"latin1", "windows-1252"}, {"latin2", "ISO-8859-2"}, {"latin5", "ISO-8859-9"},
        {"latin7", "ISO-8859-13"}, {"greek", "ISO-8859-7"}, {"hebrew", "ISO-8859-8"}, {"cp1250", "windows-1250"},
        {"cp1251", "windows-1251"}, {"cp1256", "windows-1256"}, {"cp1257", "windows-1257"}, {"cp850", "IBM850"},
        {"cp852", "IBM852"},    {"cp866", "IBM866"},     {"koi8r", "KOI8-R"},      {"koi8u", "KOI8-U"},
        {"macroman", "macintosh"}, {"sjis", "Shift_JIS"}, {"cp932", "windows-31j"}, {"ujis", "EUC-JP"},
        {"eucjpms", "EUC-JP"},  {"euckr", "EUC-KR"},     {"gbk", "GBK"},           {"gb2312", "GB2312"},
        {"big5", "Big5"}};
    // The table is in lower case, so LATIN1 finds latin1.
    const std::string name = AsciiLower(charset);
    for (const auto& [set, converter] : sets)
        if (name == set)
            return converter;
    // Callers must keep this apart from "": InClientCharsets throws on null, while
    // ClientTextToUtf8 hands the text back unchanged for both.
    return nullptr;
}

// UTF-8 text in the bytes of the converter's character set; false when a character has none.
bool ConvertFromUtf8(const std::string& text, const char* converterName, std::string& out)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(converterName, &status);
    if (U_FAILURE(status))
        return false;
    // By default ICU writes a substitute for a character the set lacks, which would change the
    // statement silently. Stopping makes it an error, and the function returns false.
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const icu::UnicodeString wide = icu::UnicodeString::fromUTF8(text);
    // Four bytes for each UTF-16 unit and four to spare: 10 units get 44 bytes. A result that
    // still did not fit would set a failing status and not be cut short unnoticed.
    out.assign(static_cast<std::size_t>(wide.length()) * 4 + 4, '\0');
    const int32_t n = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), wide.getBuffer(),
                                      wide.length(), &status);
    // Closed before the status is looked at, so the failing path frees the converter too.
    ucnv_close(converter);
    if (U_FAILURE(status))
        return false;
    out.resize(static_cast<std::size_t>(n));
    return true;
}

} // namespace

// The reading counterpart of ConvertFromUtf8, but it does not fail: an empty or unknown character
// set, or a conversion error, returns the bytes as they came. Under latin1 the byte E9 becomes C3
// A9.
std::string ClientTextToUtf8(const std::string& text, const std::string& charset)
{
    const char* converterName = charset.empty() ? "" : ClientCharsetConverter(charset);
    if (converterName == nullptr || *converterName == '\0')
        return text;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(converterName, &status);
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString wide(text.data(), static_cast<int32_t>(text.size()), converter, status);
    ucnv_close(converter);
    if (U_FAILURE(status))
        return text;
    std::string out;
    wide.toUTF8String(out);
    return out;
}

// Looks for the blocks InCreationContext writes (save, settings, statement, restore) and converts
// the statement in each; the text between blocks is copied as it stands. The result can therefore
// mix encodings and is no longer UTF-8 throughout.
std::string InClientCharsets(const std::string& script, const std::string& objectName)
{
    // These line breaks must match the ones InCreationContext writes, or no block is found and
    // nothing is converted.
    const std::string save = std::string(kSaveSessionContext) + "\r\n";
    const std::string restore = std::string("\r\n") + kRestoreSessionContext;
    const std::string client = "SESSION character_set_client = '";
    std::string out;
    std::size_t from = 0;
    for (auto at = script.find(save); at != std::string::npos; at = script.find(save, from)) {
        // The search starts behind the saving statement, whose own semicolon and line break would
        // otherwise pass for the end of the settings.
        const auto settingsEnd = script.find(";\r\n", at + save.size());
        const auto end = settingsEnd == std::string::npos ? std::string::npos : script.find(restore, settingsEnd);
        // A block without its end is not converted; the last return copies it with the rest.
        if (end == std::string::npos)
            break;
        const std::string settings = script.substr(at, settingsEnd - at);
        // The saving statement at the front of this text cannot match: it writes SESSION with a
        // dot after it, not a space.
        const auto named = settings.find(client);
        // Stays empty when the block sets no client character set, and the statement then goes out
        // unconverted.
        std::string charset;
        if (named != std::string::npos)
            charset = settings.substr(named + client.size(), settings.find('\'', named + client.size()) -
                                                                 named - client.size());
        // Skips the semicolon, CR and LF that close the settings.
        const std::size_t bodyAt = settingsEnd + 3;
        std::string body = script.substr(bodyAt, end - bodyAt);
        if (const char* converter = charset.empty() ? "" : ClientCharsetConverter(charset);
            converter == nullptr || (*converter != '\0' && !ConvertFromUtf8(script.substr(bodyAt, end - bodyAt), converter, body)))
            throw EMySQLUncarried(FormatNamedString(
                "SMySQLClientCharset", "%s cannot be created as its source stands: its text cannot be written in the character set %s it was created under.",
                objectName.empty() ? body.substr(0, body.find('\r')) : objectName, charset));
        // Copies everything since the last block together with this block's settings, then the
        // converted statement. The next copy starts at the restoring statement, so that is neither
        // lost nor doubled.
        out += script.substr(from, bodyAt - from) + body;
        from = end;
    }
    return out + script.substr(from);
}

std::string InCreationContext(const TMyCreationContext& context, const std::string& statement)
{
    // An empty statement must stay empty: wrapped, it would look like a script worth running.
    if (!context.Known() || statement.empty())
        return statement;
    std::string settings;
    const auto add = [&](const char* name, const std::string& value) {
        // The first setting opens the statement and later ones follow a comma: SET SESSION
        // sql_mode = 'ANSI', SESSION character_set_client = 'latin1'. A known context adds at
        // least one, so the SET is never missing.
        settings += std::string(settings.empty() ? "SET " : ", ") + "SESSION " + name + " = " + SettingLiteral(value);
    };
    // The flag decides and not the text, because an empty sql_mode is a setting of its own and has
    // to be written.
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

// Empty for a script that saved nothing: the variables would then be unset or left from an earlier
// script, and restoring from them would be wrong.
std::string RestoreSessionContextSQL(const std::string& script)
{
    return script.find(kSaveSessionContext) != std::string::npos ? kRestoreSessionContext : std::string();
}

namespace {

// A script that stopped inside an object's settings leaves the session under them.
void RestoreAfterFailedScript(TMyDatabase& database, const std::string& script)
{
    // A lost connection took its session settings with it, so there is nothing to bring back.
    if (const std::string restore = RestoreSessionContextSQL(script); !restore.empty() && database.GetConnected()) {
        try {
            database.ExecuteSQL(restore);
        } catch (const std::exception&) {
            // the script's own error is the one to report
        }
    }
}

} // namespace

// A missing database or an empty script returns before the state is touched, so a later revert has
// nothing to undo on the server.
void RunMyChangeScript(TMetaObject& object, TMyDatabase* database)
{
    if (database == nullptr)
        return;
    const std::string script = object.GetChangeScript();
    if (script.empty())
        return;
    // The database sends the text in the bytes of each creation context: a text that has none
    // stops here, by the object's name.
    InClientCharsets(script, object.GetName());
    // Set before the run, because a script of several statements can fail after some took effect.
    // It stays set when an exception leaves this function, and RunMyRevertScript acts on it.
    object.SetState(object.GetState() | osChangeApplied);
    try {
        database->ExecuteScript(script);
    } catch (const EMySQLError& e) {
        // The session is put right before any error goes on. The definer message needs both the
        // error code and a DEFINER= in the script, since other missing rights can give the same
        // code.
        RestoreAfterFailedScript(*database, script);
        // Only a login with the right to may name another definer: the object stops by its name.
        if (e.Code == kSpecificAccessDenied && script.find("DEFINER=") != std::string::npos)
            throw EMySQLUncarried(FormatNamedString(
                "SMySQLDefinerNotSet",
                "%s cannot be created as its source stands: the login %s may not set its definer (%s).",
                object.GetName(), database->GetLogin(), e.Message()));
        // Other server errors go on unchanged, with the applied mark still set.
        throw;
    } catch (...) {
        RestoreAfterFailedScript(*database, script);
        throw;
    }
    // Clears this one bit and keeps the other state bits; the cast is there because ~ works on an
    // int.
    object.SetState(object.GetState() & static_cast<std::uint8_t>(~osChangeApplied));
}

void RunMyRevertScript(TMetaObject& object, TMyDatabase* database, const std::string& script)
{
    // Without the mark no script of this object stopped half way, and running the undo statements
    // would change a server that was never touched.
    if (!(object.GetState() & osChangeApplied) || database == nullptr)
        return;
    // Cleared before the run, so a second revert does not send the same statements again.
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
    // Setting the same text again records no change and so causes no script.
    if (text == FDefiner)
        return;
    FDefiner = text;
    AddModification(mkAltered);
}

void TMyMetaItem::Save()
{
    // The script comes first: if it throws, the base Save is not reached and the pending changes
    // remain for another try or a revert.
    RunMyChangeScript(*this, GetMyDatabase());
    TMetaItem::Save();
}

void TMyMetaItem::Revert()
{
    // The undo text is gathered before the base Revert runs, since it is built from the pending
    // changes.
    std::string script;
    try {
        script = GetRevertScript();
    } catch (const std::exception&) {
        // A failure here must not block the revert: with an empty script the next call just clears
        // the applied mark.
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
    // The fields are set directly and not through the setters, so copying an object records no
    // alteration. A source of another class leaves them as they are.
    if (auto* item = dynamic_cast<const TMyMetaItem*>(&source)) {
        CreateDefinition = item->CreateDefinition;
        CreationContext = item->CreationContext;
        FDefiner = item->FDefiner;
    }
    TMetaItem::Assign(source);
    if (auto* object = dynamic_cast<const TMetaObject*>(&source))
        FComment = object->GetComment();
}

// Returns false with the script untouched when neither a drop nor a creation is pending; the
// caller then writes the alteration itself.
bool TMyMetaItem::CommonChangeScript(std::string& script)
{
    TModifyList& changes = GetModifyList();
    // Undo entries of an earlier failed save would otherwise mix with those recorded for the new
    // script.
    DeleteUndoEntries(changes);
    // Tested before the creation, so an object marked with both is dropped. The drop uses the
    // original name, because a new name may not have reached the server yet.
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

// Lets the dependency collector read a catalog object. It holds a reference, so it must not
// outlive the object; CollectDependencies keeps it on the stack for one call.
class TDependentObject : public IMyDependentItem {
public:
    explicit TDependentObject(TMetaObject& object) : FObject(object) {}
    std::string Name() const override { return FObject.GetName(); }
    // The statement alone: the settings around it are no part of what it refers to.
    std::string GetCreateSQL() override
    {
        if (auto* item = dynamic_cast<TMyMetaItem*>(&FObject))
            return item->GetCreateStatement();
        // Objects outside TMyMetaItem have no separate statement and give their full creation
        // text.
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
    // Both sides are lowered for ASCII letters, so Orders matches orders, while other letters must
    // agree exactly.
    const std::string wanted = AsciiLower(name);
    for (int i = 0; i < collection.Count(); ++i) {
        TMyMetaItem* item = collection.GetItem(i);
        // Routines and views are read anew from the server, so that the search sees their current
        // definition; other kinds are searched as they are in memory.
        if (itemKind == kMyObjProcedure || itemKind == kMyObjFunction || itemKind == kMyObjView)
            item->Reload();
        TMyDepList references;
        CollectDependencies(&references, *item, database, ownKind);
        for (const auto& reference : references) {
            if (reference->ObjectType != refKind || AsciiLower(reference->ObjectName) != wanted)
                continue;
            // The entry names the object that refers, not the one referred to: a search for table
            // orders yields the view that selects from it. Each matching reference adds an entry.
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
    // Null for an item that is in no list of this kind.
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
    // The base version adds a blank entry for each row; a derived list reads the columns.
    Add();
}

void TMyList::Read()
{
    // Each path out must reach EndUpdate once, hence the catch that ends the update and rethrows.
    // After a failure the old entries are gone and the rows read so far remain.
    BeginUpdate();
    try {
        Clear();
        const std::string sql = GetListSQL();
        // A list without a query just ends up empty.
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
    // Without a collator the names are compared byte by byte, or with ASCII case ignored.
    if (U_FAILURE(status))
        return caseSensitive ? a == b : SameTextAscii(a, b);
    // Tertiary strength tells Ab from ab; secondary treats them as equal but still tells e from é.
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
        // An empty table name matches entries of any table, so the first with the right name wins.
        if (!tableName.empty() && !SameLocaleText(item->TableName, tableName, caseSensitive))
            continue;
        // Can be null even for a match, as the base entry class has no object to give.
        return item->GetObject();
    }
    return nullptr;
}

void TMyList::Assign(const TMyList& source)
{
    BeginUpdate();
    Clear();
    // New entries are made and filled one by one, so the lists share none. The database stays this
    // list's own.
    for (int i = 0; i < source.Count(); ++i)
        Add()->Assign(*source.GetItem(i));
    EndUpdate();
}

} // namespace orvex
