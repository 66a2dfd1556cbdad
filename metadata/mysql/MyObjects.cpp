// Triggers, loadable functions, stored routines, views and events.
#include "metadata/mysql/MyCatalog.h"

#include "metadata/mysql/MyDatabase.h"
#include "metadata/mysql/MyDefinitionText.h"
#include "metadata/mysql/Tokenizer.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <charconv>
#include <random>

namespace orvex {

namespace {

// The whole text must be one number: "12" gives 12, while "12a", an empty text and a value too
// large for int all give 0. A caller therefore cannot tell a real 0 from unreadable text.
int ToInt(std::string_view text)
{
    text = TrimBlanks(text);
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() ? v : 0;
}

// Spaces and tabs stay, so "\r\n\n  BEGIN" becomes "  BEGIN" and keeps its indentation. A text
// made of breaks alone ends with at equal to its size, for which substr answers an empty string.
std::string StripLeadingBreaks(const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == '\r' || text[at] == '\n'))
        ++at;
    return text.substr(at);
}

// TMyView::LoadCreateDefinition swallows this server error and goes on with a row count of zero,
// which it then reports as a failed refresh.
constexpr unsigned kNoSuchTable = 1146;
// The routine counterpart, swallowed in TMyStoredObject::LoadCreateDefinition for the same reason.
constexpr unsigned kNoSuchRoutine = 1305;

// The order of the tests matters: the connection is asked only once a database exists and is
// connected. Without one the answer is false, so backslashes count as escape characters.
bool NoBackslashEscapes(const TMyDatabase* db)
{
    return db != nullptr && db->GetConnected() && db->Connection().NoBackslashEscapes();
}

// A text value inside a string literal of a statement.
std::string Escaped(const std::string& text, const TMyDatabase* db)
{
    return EscapeMySqlLiteral(text, ftString, false, NoBackslashEscapes(db));
}

// The same inside a statement run under the object's own sql_mode.
std::string EscapedForObject(const std::string& text, const TMyMetaItem& item)
{
    const TMyCreationContext& context = item.CreationContext;
    // With no recorded sql_mode the connection's own setting decides. A recorded but empty mode is
    // different: it goes on below and means that backslashes do escape.
    if (!context.HasSqlMode)
        return Escaped(text, item.GetMyDatabase());
    // The commas added at both ends make the search match a whole mode name wherever it stands.
    // For example "ansi_quotes,no_backslash_escapes" becomes ",ANSI_QUOTES,NO_BACKSLASH_ESCAPES,",
    // in which the last entry is found just like a middle one.
    const bool noBackslashEscapes = ("," + AsciiUpper(context.SqlMode) + ",").find(",NO_BACKSLASH_ESCAPES,") !=
                                    std::string::npos;
    return EscapeMySqlLiteral(text, ftString, false, noBackslashEscapes);
}

// "DEFINER=`user`@`host` " of an object whose definer the catalog names ("user@host", or a
// role's name alone), empty when it names none.
std::string DefinerClause(const TMyMetaItem& item)
{
    const std::string& definer = item.GetDefiner();
    if (definer.empty())
        return {};
    // The last "@" splits the text, since a user name may hold one itself: "a@b@localhost" gives
    // user "a@b" and host "localhost". Both halves are quoted separately, because the "@" between
    // them must stay outside the quotes.
    const auto at = definer.rfind('@');
    if (at == std::string::npos)
        return "DEFINER=" + QuoteMySqlName(definer, 50100) + " ";
    return "DEFINER=" + QuoteMySqlName(definer.substr(0, at), 50100) + "@" +
           QuoteMySqlName(definer.substr(at + 1), 50100) + " ";
}

// A text read from the catalog without the qualifiers naming the object's own database.
std::string WithoutOwnQualifiers(const std::string& text, const TMyDatabase* db)
{
    // Without a database there is no name to look for, so the text comes back unchanged.
    return db != nullptr ? RemoveQualifiers(text, db->GetName()) : text;
}

// A whole string literal of a catalog query.
std::string QueryLiteral(const TMyDatabase& db, const std::string& text)
{
    // A connected database builds the literal itself. Without a connection the text is escaped
    // locally and the quotes are added here.
    return db.GetConnected() ? db.Literal(text) : "'" + EscapeQuotesAndBackslashes(text) + "'";
}

// The creation context from a row's columns (sql_mode, client character set, connection
// collation; a negative index for a column the row does not have).
TMyCreationContext ContextFromRow(TMyQuery& row, int mode, int client, int collation, int zone = -1)
{
    TMyCreationContext context;
    // A negative index, an index past the row's last column and a NULL value all give an empty
    // string, so callers may pass positions of optional columns without testing for them first.
    const auto text = [&row](int column) {
        return column >= 0 && column < row.FieldCount() && !row.IsNullValue(column) ? row.Text(column) : std::string();
    };
    // Kept apart from the text because an empty sql_mode is a valid setting: HasSqlMode tells
    // "read and empty" from "not read", and EscapedForObject depends on that difference.
    context.HasSqlMode = mode >= 0 && mode < row.FieldCount() && !row.IsNullValue(mode);
    context.SqlMode = text(mode);
    context.CharacterSetClient = text(client);
    context.CollationConnection = text(collation);
    context.TimeZone = text(zone);
    return context;
}

// Marks an object as loading for the length of a scope, so that setters which test IsLoading
// record no modification while catalog values are filled in. The destructor also runs when a row
// reader throws, so the mark cannot be left behind.
class TLoadingGuard {
public:
    explicit TLoadingGuard(TMetaObject& object) : FObject(object), FWas(object.GetState())
    {
        // The flag is added to the state found on entry. If that state already had it, as with
        // nested guards, the inner guard leaves it set and the outer one removes it.
        object.SetState(FWas | osLoading);
    }
    // Puts back the whole saved state, so other state bits changed inside the scope are lost as
    // well.
    ~TLoadingGuard() { FObject.SetState(FWas); }

private:
    // A reference, not an owner: the object must outlive the guard.
    TMetaObject& FObject;
    std::uint8_t FWas;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

TMyTable* TMyTrigger::GetTable() const
{
    // Null when the parent is not a MySQL table. Callers test for it before they query the
    // catalog.
    return dynamic_cast<TMyTable*>(GetParentObject());
}

// Must run before a field changes: the text it stores is the statement as it stands at that
// moment, and GetChangeScript later uses the oldest such entry to undo the change. Calling it
// after the assignment would store the new text instead.
void TMyTrigger::RecordDefinition()
{
    AddTextModification(*this, mkDefinition, GetCreateSQL());
}

void TMyTrigger::SetActionStatement(const std::string& text)
{
    // An equal value must leave no entry, or GetChangeScript would drop and create the trigger for
    // nothing.
    if (text == FActionStatement)
        return;
    RecordDefinition();
    FActionStatement = text;
}

void TMyTrigger::SetTriggerEvent(std::uint8_t value)
{
    if (value == FTriggerEvent)
        return;
    RecordDefinition();
    FTriggerEvent = value;
}

void TMyTrigger::SetTriggerTiming(std::uint8_t value)
{
    if (value == FTriggerTiming)
        return;
    RecordDefinition();
    FTriggerTiming = value;
}

void TMyTrigger::SetName(const std::string& name)
{
    if (name == GetName())
        return;
    // The first name given to a nameless trigger is not an edit and leaves no entry. A later
    // rename records the statement while GetName still answers the old name, so the base call has
    // to come last.
    if (!GetName().empty())
        RecordDefinition();
    TMySubItem::SetName(name);
}

// Fills the fields straight from a catalog row, past the setters, so nothing is recorded as a
// change. Leading line breaks are cut because GetCreateStatement writes its own break before the
// statement; otherwise reading and creating a trigger repeatedly would pile up blank lines.
void TMyTrigger::SetFields(std::uint8_t event, std::uint8_t timing, const std::string& statement)
{
    FTriggerEvent = event;
    FTriggerTiming = timing;
    FActionStatement = WithoutOwnQualifiers(StripLeadingBreaks(statement), GetMyDatabase());
}

void TMyTrigger::Assign(const TMetaPersistent& source)
{
    // The fields are copied directly, so these copies record no edits. The table and trigger names
    // noted at reading time go along, which lets GetCreateStatement see that a copy placed under
    // another table no longer matches its typed text.
    if (auto* t = dynamic_cast<const TMyTrigger*>(&source)) {
        FActionStatement = t->FActionStatement;
        FTriggerEvent = t->FTriggerEvent;
        FTriggerTiming = t->FTriggerTiming;
        FReadTable = t->FReadTable;
        FReadName = t->FReadName;
    }
    TMySubItem::Assign(source);
}

// Answers one of two texts. The typed statement holds the old names literally, so it serves only
// while the table and trigger names equal those noted by ReadOriginalStatement and no definition
// edit is pending. A trigger read from table "a" and now under table "b" fails that test and is
// built from its fields.
std::string TMyTrigger::GetCreateStatement()
{
    TMyTable* table = GetTable();
    const TMyDatabase* db = GetMyDatabase();
    // The statement as its author typed it, while it still names this trigger and its table.
    if (!CreateDefinition.empty() && table != nullptr && table->GetName() == FReadTable &&
        GetName() == FReadName && !GetModifyList().HasModification(mkDefinition))
        return TrimStatementEnd(CreateDefinition) + ";";
    return "CREATE " + DefinerClause(*this) + "TRIGGER " + QuoteNameByDb(GetName(), db) + " " +
           TriggerTimingText(FTriggerTiming) + " " +
           TriggerEventText(FTriggerEvent) + " ON " + QuoteNameByDb(table ? table->GetName() : std::string(), db) +
           "\r\n  FOR EACH ROW\r\n" + FActionStatement + ";";
}

std::string TMyTrigger::GetDropSQL(const std::string& name)
{
    return "DROP TRIGGER " + QuoteNameByDb(name.empty() ? GetName() : name, GetMyDatabase()) + ";";
}

std::string TMyTrigger::GetChangeScript()
{
    std::string script;
    if (CommonChangeScript(script))
        return script;
    TModifyList& changes = GetModifyList();
    // Several edits leave several states behind, and the first entry is the one taken before the
    // first edit, thus the definition the server still has. It is added as a script line to serve
    // as the undo statement.
    const int first = changes.IndexOfModification(mkDefinition);
    if (first < 0)
        return {};
    changes.AddModification(mkScriptLine, changes.GetItem(first)->Text);
    // The server still knows the trigger by its original name, so the drop uses that one, while
    // the create statement carries the current name and fields.
    return GetDropSQL(GetOriginalName()) + "\r\n" + GetCreateSQL();
}

void TMyTrigger::Load()
{
    TMySubItem::Load();
    TMyDatabase* db = GetMyDatabase();
    TMyTable* table = GetTable();
    if (db == nullptr || table == nullptr || !db->GetConnected())
        return;
    // The row reader below takes event, statement and timing by position (0, 3 and 5), so a column
    // added to the front or middle of this list shifts them.
    const std::string sql =
        "select t.event_manipulation, t.action_order, t.action_condition, t.action_statement, "
        "t.action_orientation, t.action_timing" +
        std::string(db->SupportsCreationContext()
                        ? ", t.sql_mode, t.character_set_client, t.collation_connection"
                        : "") + ", t.definer" +
        " from information_schema.triggers t where t.event_object_schema=" +
        QueryLiteral(*db, db->GetName()) + " and t.event_object_table=" + QueryLiteral(*db, table->GetName()) +
        " and t.trigger_schema=" + QueryLiteral(*db, db->GetName()) + " and t.trigger_name=" +
        QueryLiteral(*db, GetName());
    ForEachRow(db, sql, [this](TMyQuery& row) {
        SetFields(static_cast<std::uint8_t>(TriggerEventFromText(row.Text(0))),
                  static_cast<std::uint8_t>(TriggerTimingFromText(row.Text(5))), row.Text(3));
        CreationContext = ContextFromRow(row, 6, 7, 8);
        // Looked up by name because its position depends on whether the three creation context
        // columns stand before it: 9 with them, 6 without.
        if (const int definer = row.FieldIndex("definer"); definer >= 0)
            FDefiner = row.Text(definer);
    });
    // Runs after the row query has finished, since it sends a statement of its own.
    ReadOriginalStatement();
}

void TMyTrigger::ReadOriginalStatement()
{
    TMyDatabase* db = GetMyDatabase();
    TMyTable* table = GetTable();
    // Cleared before the early return, so that a server without this support, or a lost
    // connection, leaves no text from an earlier read for GetCreateStatement to use.
    CreateDefinition.clear();
    if (db == nullptr || table == nullptr || !db->GetConnected() || !db->SupportsCreationContext())
        return;
    // Column 2 of the result holds the statement itself.
    ForEachRow(db, "SHOW CREATE TRIGGER " + QuoteNameByDb(GetName(), db), [&](TMyQuery& row) {
        CreateDefinition = WithoutOwnQualifiers(row.Text(2), db);
    });
    // Noted even when no row came. That does no harm, because GetCreateStatement tests the text
    // for being empty first.
    FReadTable = table->GetName();
    FReadName = GetName();
}

void TMyTrigger::GetDependencies(TMyDepList* usedBy, TMyDepList* uses, bool reload)
{
    (void)usedBy, (void)reload;
    // Only the objects this trigger uses are collected; the usedBy list is left as it came.
    if (TMyDatabase* db = GetMyDatabase())
        CollectDependencies(uses, *this, *db, kMyObjTrigger);
}

void TMyTriggers::Read(bool namesOnly)
{
    TMyDatabase* db = GetMyDatabase();
    auto* table = dynamic_cast<TMyTable*>(GetOwner());
    if (db == nullptr || table == nullptr || !db->SupportsTriggers())
        return;
    // Shared by both forms of the query, so a names-only read lists the same triggers as a full
    // one.
    const std::string where = " from information_schema.triggers t where t.event_object_schema=" +
                              QueryLiteral(*db, db->GetName()) +
                              " and t.event_object_table=" + QueryLiteral(*db, table->GetName());
    // In the order they fire, so that copies made in this order fire in it too.
    const std::string sql = (namesOnly ? std::string("select t.trigger_schema, t.trigger_name")
                                       : std::string("select t.trigger_schema, t.trigger_name, t.event_manipulation, "
                                                     "t.action_order, t.action_condition, t.action_statement, "
                                                     "t.action_orientation, t.action_timing") +
                                             (db->SupportsCreationContext()
                                                  ? ", t.sql_mode, t.character_set_client, t.collation_connection"
                                                  : "") + ", t.definer") +
                            where + " order by t.action_order, t.trigger_name";
    // The 1 is the position of trigger_name, which both select lists keep in second place.
    LoadCollection(db, *this, sql, namesOnly, 1, {}, [namesOnly](TMetaItem& item, TMyQuery& row) {
        // A names-only row has just the schema and the name, so the columns read below do not
        // exist in it.
        if (namesOnly)
            return;
        static_cast<TMyTrigger&>(item).SetFields(static_cast<std::uint8_t>(TriggerEventFromText(row.Text(2))),
                                                 static_cast<std::uint8_t>(TriggerTimingFromText(row.Text(7))),
                                                 row.Text(5));
        static_cast<TMyTrigger&>(item).CreationContext = ContextFromRow(row, 8, 9, 10);
        if (const int definer = row.FieldIndex("definer"); definer >= 0)
            static_cast<TMyTrigger&>(item).SetDefinerRaw(row.Text(definer));
    });
    // A second pass over the finished collection, with one SHOW CREATE statement for each trigger,
    // sent after the list query is done.
    if (!namesOnly)
        for (int i = 0; i < Count(); ++i)
            GetItem(i)->ReadOriginalStatement();
}

TMetaObject* TMyTriggerItem::GetObject()
{
    TMyDatabase* db = GetDatabase();
    TMyTriggers* triggers = db ? db->GetTableTriggers(TableName) : nullptr;
    if (triggers == nullptr)
        return nullptr;
    TMyTrigger* trigger = triggers->FindByName(GetName());
    // The cached list may be older than a trigger created since. It gets one chance to refresh and
    // is then searched again, so null means that the name was not found in the second search
    // either.
    if (trigger == nullptr) {
        triggers->RefreshIfExpired();
        trigger = triggers->FindByName(GetName());
    }
    return trigger;
}

std::string TMyTriggerList::GetListSQL()
{
    TMyDatabase* db = GetDatabase();
    if (db == nullptr || !db->SupportsTriggers())
        return {};
    // The aliases trigname and objname are the names LoadListRow reads by; rename them in both
    // places together.
    return "select tr.TRIGGER_SCHEMA as trigschema, tr.TRIGGER_NAME as trigname, tr.EVENT_OBJECT_TABLE as objname "
           "from information_schema.triggers as tr where tr.EVENT_OBJECT_SCHEMA=" +
           QueryLiteral(*db, db->GetName());
}

void TMyTriggerList::LoadListRow(TMyQuery& row)
{
    auto* item = static_cast<TMyListItem*>(Add());
    item->SetName(row.Text("trigname"));
    item->TableName = row.Text("objname");
}

// ---------------------------------------------------------------------------------------------
// Loadable functions

namespace {

std::string ReturnWord(TMyUDFResType type)
{
    switch (type) {
    case myrtString: return "STRING";
    case myrtReal: return "REAL";
    case myrtInteger: return "INTEGER";
    }
    return {};
}

bool HasFunctionTable(TMyDatabase* db)
{
    TMyQueryHolder holder;
    bool found = false;
    try {
        found = OpenQuery(db, "SHOW TABLES FROM mysql LIKE 'func';", holder);
    } catch (...) {
        // The query is closed on the failing path too, and the exception is then passed on
        // unchanged.
        CloseQuery(db, holder);
        throw;
    }
    CloseQuery(db, holder);
    return found;
}

} // namespace

// Unlike the trigger's method of this name, this one runs after the field has changed, so it
// stores the new statement. The undo text comes from RefreshedDDL, not from these entries. Nothing
// is recorded while a row is being read.
void TMyUDF::RecordDefinition()
{
    if (!IsLoading())
        GetModifyList().AddModification(mkDefinition, GetCreateSQL());
}

void TMyUDF::SetAggregate(bool value)
{
    if (value == FAggregate)
        return;
    FAggregate = value;
    RecordDefinition();
}

void TMyUDF::SetReturns(TMyUDFResType value)
{
    if (value == FReturns)
        return;
    FReturns = value;
    RecordDefinition();
}

void TMyUDF::SetLib(const std::string& library)
{
    if (library == GetLibName())
        return;
    SetLibName(library);
    RecordDefinition();
}

void TMyUDF::SetName(const std::string& name)
{
    if (name == GetName())
        return;
    // The base sets the name first, so that the recorded statement already carries the new one.
    TMetaUDF::SetName(name);
    RecordDefinition();
}

void TMyUDF::Assign(const TMetaPersistent& source)
{
    if (auto* u = dynamic_cast<const TMyUDF*>(&source)) {
        FAggregate = u->FAggregate;
        FReturns = u->FReturns;
        // The copy keeps the source's statement as last read, so its change script has the same
        // undo text.
        RefreshedDDL = u->RefreshedDDL;
    }
    TMetaUDF::Assign(source);
}

std::string TMyUDF::GetCreateSQL()
{
    const TMyDatabase* db = MyDatabaseOf(this);
    return std::string(FAggregate ? "CREATE AGGREGATE FUNCTION " : "CREATE FUNCTION ") + QuoteNameByDb(GetName(), db) +
           " RETURNS " + ReturnWord(FReturns) + " SONAME \"" + Escaped(GetLibName(), db) + "\";";
}

std::string TMyUDF::GetDropSQL(const std::string& name)
{
    return "DROP FUNCTION " + QuoteNameByDb(name.empty() ? GetName() : name, MyDatabaseOf(this)) + ";";
}

std::string TMyUDF::GetChangeScript()
{
    TModifyList& changes = GetModifyList();
    // The script can be asked for repeatedly, and earlier calls left their undo lines in the list.
    // They are removed first so that they don't pile up.
    DeleteUndoEntries(changes);
    // The order of the tests decides: a drop outranks a creation, and a creation outranks edits. A
    // function both created and edited thus needs just its CREATE statement.
    if (changes.HasModification(mkDropped))
        return GetDropSQL(GetOriginalName());
    if (changes.HasModification(mkCreated))
        return GetCreateSQL();
    if (changes.HasModification(mkDefinition) || changes.HasModification(mkAltered) ||
        changes.HasModification(mkRenamed)) {
        // A change is made by dropping the function under the name the server knows and creating
        // it anew. Should the second statement fail, the function is gone, which is why
        // RefreshedDDL is added as the undo line.
        const std::string script = GetDropSQL(GetOriginalName()) + "\r\n" + GetCreateSQL();
        changes.AddModification(mkScriptLine, RefreshedDDL);
        return script;
    }
    return {};
}

void TMyUDF::Save()
{
    // The script goes first: if it raises, the base Save is not reached and the object is not
    // taken as saved.
    RunMyChangeScript(*this, MyDatabaseOf(this));
    TMetaUDF::Save();
}

void TMyUDF::Revert()
{
    // Same order as in Save: an exception from the revert script keeps the base Revert from
    // running.
    RunMyRevertScript(*this, MyDatabaseOf(this), GetRevertScript());
    TMetaUDF::Revert();
}

void TMyUDF::ReadRow(TMyQuery& row)
{
    // The guard covers the whole method, so filling the object from a row counts as no edit.
    TLoadingGuard guard(*this);
    SetLibName(row.Text("dl"));
    FAggregate = SameTextAscii(row.Text("type"), "aggregate");
    // The codes map 0 to a string, 1 to a real and 2 to an integer. Another number leaves the
    // former type in place, while unreadable text takes the string branch, because ToInt turns it
    // into 0.
    switch (ToInt(row.Text("ret"))) {
    case 0: FReturns = myrtString; break;
    case 1: FReturns = myrtReal; break;
    case 2: FReturns = myrtInteger; break;
    default: break;
    }
    // Has to be the last step, as the statement is built from the fields set above.
    // GetChangeScript later uses it to restore this state.
    RefreshedDDL = GetCreateSQL();
}

void TMyUDF::Load()
{
    TMetaUDF::Load();
    TMyDatabase* db = MyDatabaseOf(this);
    if (db == nullptr || !db->GetConnected() || !HasFunctionTable(db))
        return;
    TMyQueryHolder holder;
    try {
        // The row is read only when one was found and the function belongs to a TMyUDFs
        // collection. Otherwise the fields keep their values and no error is raised, unlike the
        // stored routines below.
        if (OpenQuery(db, "SELECT * FROM mysql.func WHERE name = " + QueryLiteral(*db, GetName()) + ";", holder) &&
            dynamic_cast<TMyUDFs*>(GetCollection()) != nullptr)
            ReadRow(*holder.Query);
    } catch (...) {
        CloseQuery(db, holder);
        throw;
    }
    CloseQuery(db, holder);
}

void TMyUDFs::Read(bool namesOnly)
{
    TMyDatabase* db = dynamic_cast<TMyDatabase*>(GetDatabase());
    if (db == nullptr || !db->GetConnected() || !HasFunctionTable(db))
        return;
    // Column 0 is the function's name. The same query serves both kinds of read, so namesOnly just
    // changes what LoadCollection does with the rows.
    LoadCollection(db, *this, "SELECT * FROM mysql.func;", namesOnly, 0, {},
                   [](TMetaItem& item, TMyQuery& row) { static_cast<TMyUDF&>(item).ReadRow(row); });
}

// ---------------------------------------------------------------------------------------------
// Stored procedures and functions

std::function<int()> TMyStoredObject::RandomSuffix;

TMyDatabase* TMyParameter::GetMyDatabase() const
{
    // A parameter has no database of its own; it goes through its collection to the routine that
    // owns it. A parameter outside a TMyParameters collection answers null.
    auto* parameters = dynamic_cast<TMyParameters*>(GetCollection());
    return parameters ? MyDatabaseOf(dynamic_cast<TMetaNamedItem*>(parameters->GetOwner())) : nullptr;
}

std::string TMyParameter::GetCreateSQL()
{
    // The type alone, without name or direction; TMyParameters::ParametersText puts those in front
    // when it builds a list.
    return FieldTypeWithSize(GetMyDatabase(), DataType, DataSize, DataEnum, DataPrec);
}

void TMyParameter::Assign(const TMetaPersistent& source)
{
    TMetaObject::Assign(source);
    if (auto* p = dynamic_cast<const TMyParameter*>(&source)) {
        Name = p->Name;
        ParamType = p->ParamType;
        DataType = p->DataType;
        DataSize = p->DataSize;
        DataPrec = p->DataPrec;
        DataEnum = p->DataEnum;
    }
}

std::string TMyParameters::ParametersText() const
{
    std::string out;
    for (int i = 0; i < Count(); ++i) {
        const TMyParameter* p = GetItem(i);
        if (i > 0)
            out += ", ";
        // An IN parameter gets no word: IN is the default, and a function's parameter list does
        // not accept the direction words. With an IN parameter "a" and an OUT parameter "b" the
        // list reads "a", its type, then "OUT b" and its type.
        out += p->ParamType == myptOut ? "OUT " : p->ParamType == myptInOut ? "INOUT " : "";
        out += p->Name + " " + FieldTypeWithSize(nullptr, p->DataType, p->DataSize, p->DataEnum, p->DataPrec);
    }
    return out;
}

bool TMyParameters::SameAs(const TMyParameters& other) const
{
    // Two lists are equal when they would be written the same, so order, names, directions and
    // types count, and nothing else does.
    return ParametersText() == other.ParametersText();
}

TMyStoredObject::TMyStoredObject(TMetaNamedItemCollection* collection)
    : TMyMetaItem(collection), FParameters(std::make_unique<TMyParameters>(this))
{
}

TMyStoredObject::~TMyStoredObject() = default;

void TMyStoredObject::RecordDefinition()
{
    // Stores the name rather than a statement, because the undo text of a routine comes from
    // CreateDefinition. It therefore makes no difference that the setters here call it after
    // changing the field.
    AddTextModification(*this, mkDefinition, GetName());
}

void TMyStoredObject::SetLanguage(TMyProcLanguage value)
{
    if (value == FLanguage)
        return;
    FLanguage = value;
    RecordDefinition();
}

void TMyStoredObject::SetDeterministic(bool value)
{
    if (value == FDeterministic)
        return;
    FDeterministic = value;
    RecordDefinition();
}

void TMyStoredObject::SetSQLDataAccess(const std::string& value)
{
    if (value == FSQLDataAccess)
        return;
    FSQLDataAccess = value;
    RecordDefinition();
}

void TMyStoredObject::SetSQLSecurity(TMyProcSQLSecurity value)
{
    if (value == FSQLSecurity)
        return;
    FSQLSecurity = value;
    // The security clause can be changed by an ALTER statement, so this is marked as altered and
    // not as a new definition, which would make GetChangeScript create the routine again.
    AddModification(mkAltered);
}

void TMyStoredObject::SetParameters(const TMyParameters& parameters)
{
    // The identity test comes first, so a list handed back to its own routine is not assigned to
    // itself. A list that would be written the same is no edit either.
    if (&parameters == FParameters.get() || parameters.SameAs(*FParameters))
        return;
    FParameters->Assign(parameters);
    RecordDefinition();
}

// This text, when not empty, is what RoutineCreateText writes, ahead of the parameter objects. The
// setter does not parse it into those objects.
void TMyStoredObject::SetParametersAsStr(const std::string& text)
{
    if (text == FParametersAsStr)
        return;
    FParametersAsStr = text;
    RecordDefinition();
}

void TMyStoredObject::SetBody(const std::string& text)
{
    if (text == FBody)
        return;
    FBody = text;
    RecordDefinition();
}

void TMyFunction::SetReturns(const std::string& text)
{
    if (text == FReturns)
        return;
    FReturns = text;
    RecordDefinition();
}

void TMyFunction::Assign(const TMetaPersistent& source)
{
    if (auto* f = dynamic_cast<const TMyFunction*>(&source))
        FReturns = f->FReturns;
    TMyStoredObject::Assign(source);
}

std::string TMyFunction::OptionsPrefix() const
{
    // RETURNS has to stand right after the parameter list and before the characteristics, so it is
    // handed over as a prefix to the options. An empty type gives no clause.
    return FReturns.empty() ? std::string() : "    RETURNS " + FReturns + "\r\n";
}

void TMyStoredObject::Assign(const TMetaPersistent& source)
{
    if (auto* s = dynamic_cast<const TMyStoredObject*>(&source)) {
        FLanguage = s->FLanguage;
        FDeterministic = s->FDeterministic;
        FSQLDataAccess = s->FSQLDataAccess;
        FSQLSecurity = s->FSQLSecurity;
        FParameters->Assign(*s->FParameters);
        FBody = s->FBody;
        FParametersAsStr = s->FParametersAsStr;
        Aggregate = s->Aggregate;
    }
    TMyMetaItem::Assign(source);
}

bool TMyStoredObject::GetModified() const
{
    // The parameter list keeps modifications of its own, so a change to a parameter shows here
    // even when the routine itself has no entry.
    return TMyMetaItem::GetModified() || FParameters->GetModified();
}

void TMyStoredObject::ClearModifications(bool keep)
{
    TMyMetaItem::ClearModifications(keep);
    // The parameters' entries go only when the routine's own are not to be kept.
    if (!keep)
        FParameters->ClearModifications(false);
}

namespace {

// The CREATE text of a routine under the given (already quoted) name.
std::string RoutineCreateText(TMyStoredObject& routine, const std::string& quotedName, const std::string& prefix)
{
    std::string options = prefix + (routine.GetDeterministic() ? "    DETERMINISTIC" : "    NOT DETERMINISTIC");
    if (!routine.GetSQLDataAccess().empty())
        options += "\r\n    " + routine.GetSQLDataAccess();
    options += std::string("\r\n    ") +
               (routine.GetSQLSecurity() == mypssInvoker ? "SQL SECURITY INVOKER" : "SQL SECURITY DEFINER");
    // The parameter text as typed or read wins, since it keeps the original spelling; the list
    // built from the parameter objects is used when that text is empty.
    const std::string params =
        routine.GetParametersAsStr().empty() ? routine.Parameters().ParametersText() : routine.GetParametersAsStr();
    // Escaped by the routine's own sql_mode, not the session's, because GetChangeScript runs this
    // text in the routine's creation context.
    options += "\r\n    COMMENT '" + EscapedForObject(routine.GetComment(), routine) + "'";
    const std::string text = "CREATE " + DefinerClause(routine) +
                             (routine.IsFunction() ? (routine.Aggregate ? "AGGREGATE FUNCTION " : "FUNCTION ")
                                                   : "PROCEDURE ") +
                             quotedName + "(" + params + ")" + "\r\n" + options + "\r\n" + routine.GetBody();
    // The statement end is trimmed first because the body may bring its own terminator; one
    // semicolon is then added.
    return TrimStatementEnd(text) + ";";
}

} // namespace

std::string TMyStoredObject::GetCreateStatement()
{
    return RoutineCreateText(*this, QuoteNameByDb(GetName(), GetMyDatabase()), OptionsPrefix());
}

std::string TMyStoredObject::GetDropSQL(const std::string& name)
{
    return "DROP " + Keyword() + " " + QuoteNameByDb(name.empty() ? GetName() : name, GetMyDatabase()) + ";";
}

std::string TMyStoredObject::GetDropIfExistsSQL(const std::string& name)
{
    return "DROP " + Keyword() + " IF EXISTS " + QuoteNameByDb(name.empty() ? GetName() : name, GetMyDatabase()) + ";";
}

std::string TMyStoredObject::GetChangeScript()
{
    std::string script;
    if (CommonChangeScript(script))
        return script;
    TMyDatabase* db = GetMyDatabase();
    TModifyList& changes = GetModifyList();
    const std::string previous = GetOriginalName();
    const std::string quotedPrevious = QuoteNameByDb(previous, db);
    const std::string quotedName = QuoteNameByDb(GetName(), db);
    // Without a database the version counts as 0 and takes the branches for old servers.
    const int version = db ? db->ServerVersionNumber : 0;
    // A changed text or parameter list means creating the routine again. This branch returns by
    // itself, since the new statement also carries a new name, security clause and comment.
    if (FParameters->GetModified() || changes.HasModification(mkDefinition)) {
        int n = 0;
        // When set, this function supplies the number for the temporary name, which makes the
        // script repeatable.
        if (RandomSuffix) {
            n = RandomSuffix();
        } else {
            static std::mt19937 generator(std::random_device{}());
            // Gives 100 to 199, so the suffix has three digits.
            n = 100 + std::uniform_int_distribution<int>(0, 99)(generator);
        }
        // Here ALTER can rename: the original is moved aside, the new text created and the backup
        // dropped. For "calc" and 137 the backup is named "calc_bak_137". The undo line renames it
        // back.
        if (version <= 50002) {
            const std::string bak = QuoteNameByDb(previous + "_bak_" + std::to_string(n), db);
            script = "ALTER " + Keyword() + " " + quotedPrevious + " NAME " + bak + ";\r\n" + GetCreateSQL() + "\r\n" +
                     GetDropSQL(bak);
            changes.AddModification(mkScriptLine, "ALTER " + Keyword() + " " + bak + " NAME " + quotedPrevious + ";");
            return script;
        }
        // A trial run: the new text is first created under a name such as "calc_compile137" and
        // dropped again. A mistake in it shows there, before the statement that drops the
        // original, so the order of these four statements must be kept.
        const std::string tmp = QuoteNameByDb(GetName() + "_compile" + std::to_string(n), db);
        script = InCreationContext(CreationContext,
                                   RoutineCreateText(*this, tmp, OptionsPrefix()) + "\r\n" + GetDropSQL(tmp) +
                                       "\r\n" + GetDropSQL(previous) + "\r\n" +
                                       RoutineCreateText(*this, quotedName, OptionsPrefix()));
        // The original is dropped before the new text is created: when that fails, the undo
        // statement creates the original again (it fails harmlessly while the original stands).
        if (!CreateDefinition.empty())
            changes.AddModification(mkScriptLine,
                                    InCreationContext(CreationContext, TrimStatementEnd(CreateDefinition) + ";"));
        return script;
    }
    if (changes.HasModification(mkRenamed) || changes.HasModification(mkAltered)) {
        // A rename and back again leaves an entry but equal names, and then needs no statement.
        if (previous != GetName()) {
            if (version <= 50002)
                script = "ALTER " + Keyword() + " " + quotedPrevious + "\r\n    NAME " + quotedName + ";";
            else
                script = GetCreateSQL() + "\r\n" + GetDropSQL(previous);
        }
        // Comes after the rename, so it names the routine by its new name; put before it, the
        // ALTER would not find the routine.
        if (changes.HasModification(mkAltered)) {
            if (!script.empty())
                script += "\r\n";
            // The comment is escaped by the connection's setting here, because this ALTER is not
            // wrapped in the creation context as the recreated text above is.
            script += "ALTER " + Keyword() + " " + quotedName + "\r\n    " +
                      (FSQLSecurity == mypssDefiner ? "SQL SECURITY DEFINER" : "SQL SECURITY INVOKER") +
                      "\r\n    COMMENT '" + Escaped(GetComment(), db) + "';";
        }
    }
    return script;
}

// Builds the query for one of two sources whose columns stand in the same order, so that ReadRow
// can go by position for both: 5 is the data access, 8 the parameters, 9 the return type, 10 the
// body, 14 the sql_mode, 16 and 17 the client character set and collation. Change both lists
// together.
std::string MyRoutineQuery(const TMyDatabase& db, bool function, bool fromInformationSchema, const std::string& name)
{
    const std::string type = function ? "'FUNCTION'" : "'PROCEDURE'";
    if (!fromInformationSchema) {
        std::string sql = "SELECT p.db, p.name, p.type, p.specific_name, p.language, p.sql_data_access, "
                          "p.is_deterministic, p.security_type, p.param_list, p.returns, p.body, p.definer, "
                          "p.created, p.modified, p.sql_mode, p.comment" +
                          std::string(db.SupportsCreationContext() ? ", p.character_set_client, p.collation_connection" : "") +
                          " FROM `mysql`.`proc` p WHERE p.type = " +
                          type + " AND p.db = " + QueryLiteral(db, db.GetName());
        if (!name.empty())
            sql += " AND p.name = " + QueryLiteral(db, name);
        return sql;
    }
    // This source has no parameter text, so an empty column 8 holds its place and ReadRow takes
    // the parameters from the CREATE statement.
    std::string sql = "SELECT routine_schema AS db, routine_name AS name, routine_type AS type, specific_name, "
                      "routine_body AS language, sql_data_access, is_deterministic, security_type, '' AS param_list, "
                      "dtd_identifier AS `returns`, routine_definition AS body, definer, created, "
                      "last_altered AS modified, sql_mode, routine_comment AS comment" +
                      std::string(db.SupportsCreationContext() ? ", character_set_client, collation_connection" : "") +
                      " FROM information_schema.routines WHERE routine_type = " +
                      type + " AND routine_schema = " + QueryLiteral(db, db.GetName());
    // An empty name means all routines of that type in the database.
    if (!name.empty())
        sql += " AND routine_name = " + QueryLiteral(db, name);
    return sql + " ORDER BY routine_name";
}

void TMyStoredObject::ReadRow(TMyQuery& row)
{
    TLoadingGuard guard(*this);
    TMyDatabase* db = GetMyDatabase();
    FLanguage = myplSQL;
    FDeterministic = row.Text(6) == "YES";
    // The procedure table writes READS_SQL_DATA, the information schema READS SQL DATA.
    FSQLDataAccess = row.Text(5);
    // Brings both spellings to the one SQL accepts, because RoutineCreateText writes this value
    // straight into the statement: "READS_SQL_DATA" becomes "READS SQL DATA".
    std::replace(FSQLDataAccess.begin(), FSQLDataAccess.end(), '_', ' ');
    // A value other than INVOKER counts as DEFINER, which is also the server's default.
    FSQLSecurity = row.Text(7) == "INVOKER" ? mypssInvoker : mypssDefiner;
    // Only a function has a return type. The character set is taken from the row here, because
    // CreationContext is not filled until further down. The raw setter is used so that reading the
    // type is no edit.
    if (auto* function = dynamic_cast<TMyFunction*>(this))
        function->SetReturnsRaw(db != nullptr && !db->ProcTableDenied
                                    ? ClientTextToUtf8(row.Text(9), ContextFromRow(row, 14, 16, 17).CharacterSetClient)
                                    : row.Text(9));
    FDefiner = row.Text(11);
    FComment = row.Text(15);
    CreationContext = ContextFromRow(row, 14, 16, 17);
    // The procedure table keeps the body in the bytes its client sent.
    const bool clientBytes = db != nullptr && !db->ProcTableDenied;
    const auto text = [&](int column) {
        return clientBytes ? ClientTextToUtf8(row.Text(column), CreationContext.CharacterSetClient) : row.Text(column);
    };
    FBody = WithoutOwnQualifiers(text(10), db);
    // Sends a query of its own and fills CreateDefinition, on which both the aggregate test and,
    // for the information schema, the parameter text below depend.
    LoadCreateDefinition();
    // The catalog rows do not tell an aggregate function; its CREATE text does.
    const std::string head = AsciiUpper(CreateDefinition.substr(0, CreateDefinition.find('(')));
    Aggregate = IsFunction() && head.find(" AGGREGATE FUNCTION ") != std::string::npos;
    // When the procedure table was denied, the row came from the information schema with an empty
    // parameter column, so the text is cut out of the CREATE statement.
    FParametersAsStr = db != nullptr && db->ProcTableDenied ? ExtractParameterText(CreateDefinition) : text(8);
    ParseParameterList(FParametersAsStr, *FParameters, db);
    // Parsing has just added these parameters. Taking their number as the count at refresh and
    // clearing their entries makes them the unmodified state; otherwise a freshly read routine
    // could count as changed.
    FParameters->SetCountAtRefresh(FParameters->Count());
    for (int i = 0; i < FParameters->Count(); ++i)
        FParameters->GetItem(i)->ClearModifications(false);
}

void TMyStoredObject::Load()
{
    TMyMetaItem::Load();
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr || !db->GetConnected() || !db->SupportsProcedures())
        return;
    // Stays empty when the procedure table is denied and the server has no routine schema. The row
    // count is then 0, and the method ends in a refresh failure just as for a missing routine.
    std::string sql;
    if (!db->ProcTableDenied)
        sql = MyRoutineQuery(*db, IsFunction(), false, GetName());
    else if (db->SupportsRoutineSchema())
        sql = MyRoutineQuery(*db, IsFunction(), true, GetName());
    const int rows = sql.empty() ? 0 : ForEachRow(db, sql, [this](TMyQuery& row) { ReadRow(row); });
    if (rows == 0)
        RaiseMetaRefreshFail(GetName(), db->GetName());
}

void TMyStoredObject::LoadCreateDefinition()
{
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr || !db->GetConnected() || !db->SupportsProcedures())
        return;
    int rows = 0;
    try {
        rows = ForEachRow(db,
                          "SHOW CREATE " + Keyword() + " " + QuoteNameByDb(db->GetName(), db) + "." +
                              QuoteNameByDb(GetName(), db),
                          [this](TMyQuery& row) { CreateDefinition = row.Text(2); });
    } catch (const EMySQLError& e) {
        // A routine that no longer exists falls through with no rows and gets the same refresh
        // failure as an empty result; other server errors go on to the caller.
        if (e.Code != kNoSuchRoutine)
            throw;
    }
    if (rows == 0)
        RaiseMetaRefreshFail(GetName(), db->GetName());
}

void TMyStoredObjects::Read(bool namesOnly)
{
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr || !db->GetConnected() || !db->SupportsProcedures())
        return;
    const auto reader = [](TMetaItem& item, TMyQuery& row) { static_cast<TMyStoredObject&>(item).ReadRow(row); };
    // The procedure table is tried first. Once a server has refused it, the database remembers
    // that, so later reads go straight to the information schema.
    if (!db->ProcTableDenied) {
        try {
            LoadCollection(db, *this, MyRoutineQuery(*db, IsFunctions(), false, {}), namesOnly, 1, {}, reader);
            return;
        } catch (const Exception& e) {
            // Only a refusal for that table leads to the second source. Other failures are passed
            // on, so they are not hidden behind a second query.
            if (!IsAccessDenied(db->GetLogin(), e.Message(), "proc"))
                throw;
        }
        // Must be set before the second load, since ReadRow uses it to decide whether the text is
        // in the client's bytes and where the parameters come from.
        db->ProcTableDenied = true;
    }
    if (db->SupportsRoutineSchema())
        LoadCollection(db, *this, MyRoutineQuery(*db, IsFunctions(), true, {}), namesOnly, 1, {}, reader);
}

void TMyProcedure::GetDependencies(TMyDepList* usedBy, TMyDepList* uses, bool reload)
{
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr)
        return;
    // Comes before the collection, so that the references are taken from the current body.
    if (reload)
        Reload();
    CollectDependencies(uses, *this, *db, kMyObjProcedure);
    if (usedBy == nullptr)
        return;
    // Lowered once here, because routine names are compared without regard to case.
    const std::string wanted = AsciiLower(GetName());
    TMyTables* tables = db->Tables();
    // The callers come from a scan of the triggers: every trigger of every table is parsed, and
    // its references to procedures are compared by name. The cost grows with the number of
    // triggers, so the scan is skipped when the caller passes no usedBy list.
    for (int t = 0; tables != nullptr && t < tables->Count(); ++t) {
        TMyTable* table = tables->GetItem(t);
        for (int i = 0; i < table->Triggers()->Count(); ++i) {
            TMyTrigger* trigger = table->Triggers()->GetItem(i);
            TMyDepList references;
            CollectDependencies(&references, *trigger, *db, kMyObjTrigger);
            for (const auto& reference : references) {
                if (reference->ObjectType != kMyObjProcedure || AsciiLower(reference->ObjectName) != wanted)
                    continue;
                // An entry of its own for the caller's list, which takes ownership; the references
                // collected above live only for this trigger's turn. The owning table is noted
                // because a trigger is reached through its table.
                auto info = std::make_unique<TMyDepInfo>();
                info->ObjectType = kMyObjTrigger;
                info->ObjectName = trigger->GetName();
                info->DatabaseName = db->GetName();
                info->OwnerTable = table->GetName();
                usedBy->push_back(std::move(info));
            }
        }
    }
}

void TMyFunction::GetDependencies(TMyDepList* usedBy, TMyDepList* uses, bool reload)
{
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr)
        return;
    if (reload)
        Reload();
    // One pass for each object type, with the results of the four passes gathered in the same
    // list.
    for (std::uint8_t excluded : {kMyObjView, kMyObjTable, kMyObjProcedure, kMyObjFunction})
        CollectDependencies(uses, *this, *db, excluded);
    if (usedBy == nullptr)
        return;
    FindReferencingObjects(*usedBy, *db->GetProcedures(), *db, kMyObjProcedure, kMyObjProcedure, GetName(),
                           kMyObjFunction);
    CollectDependencies(usedBy, *this, *db, kMyObjFunction);
}

// ---------------------------------------------------------------------------------------------
// Views

TMyView::TMyView(TMetaNamedItemCollection* collection)
    : TMyMetaItem(collection), FFields(std::make_unique<TMyFields>(this))
{
}

TMyView::~TMyView() = default;

void TMyView::SetViewText(const std::string& text)
{
    if (text == FViewText)
        return;
    FViewText = text;
    // Records just the name. The entry makes GetModified true, which switches GetCreateStatement
    // from the server's text to FViewText.
    AddTextModification(*this, mkDefinition, GetName());
}

void TMyView::SetName(const std::string& name)
{
    if (name == GetName())
        return;
    // Comes first, since the replacement below quotes the new name from GetName.
    TMyMetaItem::SetName(name);
    // The view's text holds its name, so a rename has to be written into it. While loading this is
    // skipped: LoadCreateDefinition sets the text from the server right after the name.
    if (!IsLoading())
        FViewText = ReplaceObjectName(FViewText, GetOriginalName(), QuoteNameByDb(GetName(), GetMyDatabase()), "VIEW");
}

void TMyView::Assign(const TMetaPersistent& source)
{
    if (auto* v = dynamic_cast<const TMyView*>(&source)) {
        FViewText = v->FViewText;
        FFields->Assign(*v->FFields);
    }
    TMyMetaItem::Assign(source);
}

std::string TMyView::GetCreateStatement()
{
    TMyDatabase* db = GetMyDatabase();
    std::string text;
    // An edited view answers the text as the user left it, and so does one without a server
    // definition. The tidying below applies just to the untouched server text.
    if (CreateDefinition.empty() || GetModified()) {
        text = FViewText;
    } else {
        text.reserve(CreateDefinition.size());
        for (char c : CreateDefinition) {
            // Turns a lone line feed into a carriage return and line feed without doubling an
            // existing pair: "a\nb" becomes "a\r\nb", and "a\r\nb" stays. The test for an empty
            // text guards the call to back.
            if (c == '\n' && (text.empty() || text.back() != '\r'))
                text += '\r';
            text += c;
        }
        if (db != nullptr && !db->UseQuotes)
            text = RemoveIdentifierQuotes(text);
        // The server may answer the whole definition on one line, which is hard to read, so a text
        // without line breaks is laid out. A text that has them keeps its own layout.
        if (text.find("\r\n") == std::string::npos)
            text = FormatSelectText(text);
        if (db != nullptr)
            text = RemoveQualifiers(text, db->GetName());
    }
    return TrimStatementEnd(text) + ";";
}

std::string TMyView::GetDropSQL(const std::string& name)
{
    return "DROP VIEW " + QuoteNameByDb(name.empty() ? GetName() : name, GetMyDatabase()) + ";";
}

std::string TMyView::GetDropIfExistsSQL(const std::string& name)
{
    return "DROP VIEW IF EXISTS " + QuoteNameByDb(name.empty() ? GetName() : name, GetMyDatabase()) + ";";
}

std::string TMyView::GetChangeScript()
{
    std::string script;
    if (CommonChangeScript(script))
        return script;
    const TModifyList& changes = GetModifyList();
    // A rename alone creates the view under its new name before the old one is dropped, so a
    // failing CREATE leaves the old view in place.
    if (!changes.HasModification(mkDefinition) && !changes.HasModification(mkAltered)) {
        if (changes.HasModification(mkRenamed))
            return GetCreateSQL() + "\r\n" + GetDropSQL(GetOriginalName());
        return {};
    }
    std::string text = FViewText;
    try {
        TMySQLTokenizer tokenizer(true, false);
        tokenizer.SetText(text);
        for (; !tokenizer.IsEnd(); tokenizer.Next()) {
            // A copy, because the calls to Next below move the tokenizer on, while the position of
            // CREATE is still needed for the insertion.
            const TToken token = tokenizer.Token;
            if (!(token.Kind & kTokKeyword) || !SameTextAscii(token.TokenText, "CREATE"))
                continue;
            const TToken first = tokenizer.Next();
            // The second call to Next happens only after an OR was found, so the words are read
            // one at a time and an existing OR REPLACE is left alone.
            const bool orReplace = (first.Kind & kTokKeyword) && SameTextAscii(first.TokenText, "OR") &&
                                   (tokenizer.Next().Kind & kTokKeyword) &&
                                   SameTextAscii(tokenizer.Token.TokenText, "REPLACE");
            // TextPos counts from 1, so for "CREATE VIEW v" the place is 1 - 1 + 6 = 6, right
            // after the word. The result is "CREATE OR REPLACE  VIEW v", where the double space
            // has no meaning.
            if (!orReplace)
                text.insert(static_cast<std::size_t>(token.TextPos - 1) + token.TokenText.size(), " OR REPLACE ");
            // Only the first CREATE matters; a later one belongs to the text after it.
            break;
        }
    } catch (const std::exception&) {
        // Text the tokenizer cannot read is sent as typed, so that the server judges it.
        text = FViewText;
    }
    return InCreationContext(CreationContext, TrimStatementEnd(text) + ";");
}

void TMyView::Load()
{
    // Runs first because it raises when the view is gone, before the fields are asked for.
    LoadCreateDefinition();
    FFields->Refresh();
    TMyMetaItem::Load();
}

void TMyView::LoadCreateDefinition()
{
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr || !db->GetConnected() || !db->SupportsViews())
        return;
    int rows = 0;
    try {
        rows = ForEachRow(db,
                          "SHOW CREATE VIEW " + QuoteNameByDb(db->GetName(), db) + "." + QuoteNameByDb(GetName(), db) +
                              ";",
                          [this, db](TMyQuery& row) {
                              // Without the guard, SetName below would take the server's name for
                              // a rename and rewrite the old view text.
                              TLoadingGuard guard(*this);
                              SetName(row.Text(0));
                              // The editable text loses the database's own qualifiers at once,
                              // while CreateDefinition keeps the server's text in full and is
                              // stripped when GetCreateStatement writes it.
                              FViewText = WithoutOwnQualifiers(row.Text(1), db);
                              CreateDefinition = row.Text(1);
                              // This result has no sql_mode column, hence the -1: HasSqlMode stays
                              // false.
                              CreationContext = ContextFromRow(row, -1, 2, 3);
                          });
    } catch (const EMySQLError& e) {
        // A view the server no longer has is reported like one without a row.
        if (e.Code != kNoSuchTable)
            throw;
    }
    if (rows == 0)
        RaiseMetaRefreshFail(GetName(), db->GetName());
}

void TMyView::GetDependencies(TMyDepList* usedBy, TMyDepList* uses, bool reload)
{
    (void)reload;
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr)
        return;
    for (std::uint8_t excluded : {kMyObjView, kMyObjTable}) {
        CollectDependencies(uses, *this, *db, excluded);
        CollectDependencies(usedBy, *this, *db, excluded);
    }
    if (usedBy == nullptr)
        return;
    // Views, functions and procedures are searched for references to this view; triggers and
    // events are not looked at here.
    FindReferencingObjects(*usedBy, *db->GetViews(), *db, kMyObjView, kMyObjTable, GetName(), kMyObjView);
    FindReferencingObjects(*usedBy, *db->GetFunctions(), *db, kMyObjFunction, kMyObjFunction, GetName(), kMyObjView);
    FindReferencingObjects(*usedBy, *db->GetProcedures(), *db, kMyObjProcedure, kMyObjProcedure, GetName(),
                           kMyObjView);
}

void TMyViews::Read(bool namesOnly)
{
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr || !db->GetConnected() || !db->SupportsViews())
        return;
    // The FULL form adds the column that tells a view from a table, which the filter below needs.
    // The name is column 0 in both.
    const std::string sql = db->SupportsFullTables() ? "SHOW FULL TABLES;" : "SHOW TABLES;";
    LoadCollection(
        db, *this, sql, namesOnly, 0,
        [](TMyDatabase& database, TMyQuery& row) {
            // Without a type column (SHOW TABLES) nothing tells a view: none is listed.
            return database.SupportsViews() && row.FieldCount() > 1 && SameTextAscii(row.Text(1), "VIEW");
        },
        [](TMetaItem& item, TMyQuery&) { item.Reload(); });
}

// ---------------------------------------------------------------------------------------------
// Events

std::string EventTimeValue(const std::string& value)
{
    // Also guards value[0] below, which needs at least one character.
    if (value.empty())
        return value;
    const std::string upper = AsciiUpper(value);
    // An expression has to stay unquoted, or the server would read it as a plain string. That
    // covers CURRENT_TIMESTAMP in either case and a sum such as a time plus an INTERVAL.
    if (upper.find("CURRENT_TIMESTAMP") != std::string::npos || value.find('+') != std::string::npos)
        return value;
    // A bare time begins with a digit and has no call in it: 2030-01-02 03:04:05 gets quotes.
    // "NOW()" and a value that already starts with a quote come back as they are.
    if (value.find('(') == std::string::npos && value[0] >= '0' && value[0] <= '9')
        return "'" + value + "'";
    return value;
}

// TMyEvent::ReadRow reads the full column list by position, from 3 for the definer to 17 for the
// comment, and 18 to 20 for the creation context. New columns therefore belong at the end. The
// name stands at 1 in the short list and at 2 in the full one.
std::string MyEventQuery(const TMyDatabase& db, bool namesOnly, const std::string& name)
{
    std::string sql = namesOnly ? "select e.event_schema, e.event_name"
                                : "select e.event_catalog, e.event_schema, e.event_name, e.definer, e.event_definition as event_body, "
                                  "e.event_type, e.execute_at, e.interval_value, e.interval_field, e.sql_mode, "
                                  "e.starts, e.ends, e.status, e.on_completion, e.created, e.last_altered, "
                                  "e.last_executed, e.event_comment" +
                                  std::string(db.SupportsCreationContext()
                                                  ? ", e.time_zone, e.character_set_client, e.collation_connection"
                                                  : "");
    sql += " from information_schema.events e where e.event_schema=" + QueryLiteral(db, db.GetName());
    if (!name.empty())
        sql += " and e.event_name=" + QueryLiteral(db, name);
    return sql;
}

void TMyEvent::Touch()
{
    AddModification(mkAltered);
}

// Generates setters of one pattern: an equal value returns without an entry, so setting a field to
// what it holds produces no ALTER statement.
#define ORVEX_EVENT_SETTER(Name, Type, Field)                                                               \
    void TMyEvent::Set##Name(Type v)                                                                        \
    {                                                                                                       \
        if (v == Field)                                                                                     \
            return;                                                                                         \
        Touch();                                                                                            \
        Field = v;                                                                                          \
    }
ORVEX_EVENT_SETTER(EventBody, const std::string&, FEventBody)
ORVEX_EVENT_SETTER(Preserve, bool, FPreserve)
ORVEX_EVENT_SETTER(Enabled, bool, FEnabled)
ORVEX_EVENT_SETTER(DisabledOnSlave, bool, FDisabledOnSlave)
ORVEX_EVENT_SETTER(IntervalValue, const std::string&, FIntervalValue)
ORVEX_EVENT_SETTER(ExecuteAt, const std::string&, FExecuteAt)
ORVEX_EVENT_SETTER(Starts, const std::string&, FStarts)
ORVEX_EVENT_SETTER(Ends, const std::string&, FEnds)
ORVEX_EVENT_SETTER(IntervalField, std::uint8_t, FIntervalField)
ORVEX_EVENT_SETTER(EventType, std::uint8_t, FEventType)
#undef ORVEX_EVENT_SETTER

void TMyEvent::SetComment(const std::string& text)
{
    if (text == FComment)
        return;
    AddModification(mkComment);
    TMyMetaItem::SetComment(text);
}

void TMyEvent::Assign(const TMetaPersistent& source)
{
    if (auto* e = dynamic_cast<const TMyEvent*>(&source)) {
        FEventBody = e->FEventBody;
        FPreserve = e->FPreserve;
        FEnabled = e->FEnabled;
        FDisabledOnSlave = e->FDisabledOnSlave;
        FIntervalValue = e->FIntervalValue;
        FExecuteAt = e->FExecuteAt;
        FStarts = e->FStarts;
        FEnds = e->FEnds;
        LastExecuted = e->LastExecuted;
        FIntervalField = e->FIntervalField;
        FEventType = e->FEventType;
    }
    TMyMetaItem::Assign(source);
}

std::string TMyEvent::ClauseText(const std::string& renameTarget, bool renameOnly)
{
    const TMyDatabase* db = GetMyDatabase();
    const std::string rename = renameTarget.empty() ? std::string() : "  RENAME TO " + QuoteNameByDb(renameTarget, db);
    // An ALTER that only renames must leave out the other clauses, since writing them would set
    // the schedule, status and body again.
    if (renameOnly)
        return rename;
    // A unit of 0 means that no interval is set, whatever the value text holds.
    const std::string interval = FIntervalField != 0 ? FIntervalValue + " " + IntervalText(FIntervalField) : "";
    std::string text = "  ON SCHEDULE";
    // Type 1 runs once, at a time with an optional interval added; type 2 repeats, with optional
    // bounds. A recurring event with the value "5" thus gets EVERY, the 5 and the unit's word,
    // followed by STARTS and ENDS when those are filled.
    if (FEventType == 1) {
        text += " AT " + EventTimeValue(FExecuteAt);
        if (!interval.empty())
            text += " + INTERVAL " + interval;
    } else if (FEventType == 2) {
        text += " EVERY " + interval;
        if (!FStarts.empty())
            text += " STARTS " + EventTimeValue(FStarts);
        if (!FEnds.empty())
            text += " ENDS " + EventTimeValue(FEnds);
    }
    // From here on the clauses follow the order the server's grammar demands: completion, rename,
    // status, comment, body. They cannot be swapped freely.
    text += FPreserve ? "\r\n  ON COMPLETION PRESERVE" : "\r\n  ON COMPLETION NOT PRESERVE";
    if (!rename.empty())
        text += "\r\n" + rename;
    // Enabled outranks the replica setting; DISABLE ON SLAVE is written only for an event that is
    // not enabled.
    text += FEnabled ? "\r\n  ENABLE" : FDisabledOnSlave ? "\r\n  DISABLE ON SLAVE" : "\r\n  DISABLE";
    text += "\r\n  COMMENT '" + EscapedForObject(FComment, *this) + "'  DO\r\n" + FEventBody;
    return text;
}

std::string TMyEvent::GetCreateStatement()
{
    return "CREATE " + DefinerClause(*this) + "EVENT " + QuoteNameByDb(GetName(), GetMyDatabase()) + "\r\n" +
           ClauseText({}, false) + ";";
}

std::string TMyEvent::GetDropSQL(const std::string& name)
{
    return "DROP EVENT " + QuoteNameByDb(name.empty() ? GetName() : name, GetMyDatabase()) + ";";
}

std::string TMyEvent::GetDropIfExistsSQL(const std::string& name)
{
    return "DROP EVENT IF EXISTS " + QuoteNameByDb(name.empty() ? GetName() : name, GetMyDatabase()) + ";";
}

std::string TMyEvent::GetChangeScript()
{
    std::string script;
    if (CommonChangeScript(script))
        return script;
    const TModifyList& changes = GetModifyList();
    const bool altered = changes.HasModification(mkAltered);
    // The names are compared as well, so a rename that was taken back gives no statement.
    const bool renamed = changes.HasModification(mkRenamed) && GetOriginalName() != GetName();
    if (!altered && !renamed)
        return {};
    // The ALTER must name the event as the server knows it, and the new name goes into the RENAME
    // TO clause. Renaming "a" to "b" with nothing else changed gives an ALTER EVENT for "a" that
    // holds just that clause.
    const std::string target = renamed ? GetOriginalName() : GetName();
    // An altered event takes the session's sql_mode as its own.
    return InCreationContext(CreationContext, "ALTER EVENT " + QuoteNameByDb(target, GetMyDatabase()) + "\r\n" +
                                                  ClauseText(renamed ? GetName() : std::string(), !altered) + ";");
}

void TMyEvent::ReadRow(TMyQuery& row)
{
    TLoadingGuard guard(*this);
    // Times are kept with their quotes, so EventTimeValue sees a leading quote and leaves them
    // alone. NULL becomes an empty text, which ClauseText takes as a clause to leave out for
    // STARTS and ENDS.
    const auto literal = [&row](int column) {
        return row.IsNullValue(column) ? std::string() : "'" + row.Text(column) + "'";
    };
    FDefiner = row.Text(3);
    FEventBody = WithoutOwnQualifiers(row.Text(4), GetMyDatabase());
    const std::string type = row.Text(5);
    // A type other than these two gives 0.
    FEventType = SameTextAscii(type, "ONE TIME") ? 1 : SameTextAscii(type, "RECURRING") ? 2 : 0;
    FExecuteAt = literal(6);
    FIntervalValue = row.Text(7);
    std::string field = AsciiUpper(row.Text(8));
    // The prefix has 9 characters, so "INTERVAL_DAY" becomes "DAY", the same as a server that
    // sends the bare word.
    if (field.rfind("INTERVAL_", 0) == 0)
        field = field.substr(9);
    FIntervalField = field.empty() ? 0 : static_cast<std::uint8_t>(IntervalFromText(field));
    FStarts = literal(10);
    FEnds = literal(11);
    FEnabled = SameTextAscii(row.Text(12), "ENABLED");
    // Read from the same status column as the line above. When neither word matches, both flags
    // are false and ClauseText writes a plain DISABLE.
    FDisabledOnSlave = SameTextAscii(row.Text(12), "SLAVESIDE_DISABLED");
    FPreserve = SameTextAscii(row.Text(13), "PRESERVE");
    LastExecuted = row.Text(16);
    FComment = row.Text(17);
    // The arguments are not in column order: the time zone stands at 18, before the character set
    // and the collation. On a server without these three columns the positions lie past the row's
    // end and ContextFromRow leaves the texts empty.
    CreationContext = ContextFromRow(row, 9, 19, 20, 18);
}

void TMyEvent::Load()
{
    TMyMetaItem::Load();
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr || !db->GetConnected() || !db->SupportsEvents())
        return;
    const int rows = ForEachRow(db, MyEventQuery(*db, false, GetName()), [this](TMyQuery& row) { ReadRow(row); });
    // The query succeeds for a name that is not there, so a missing event shows only as zero rows.
    if (rows == 0)
        RaiseMetaRefreshFail(GetName(), db->GetName());
}

void TMyEvents::Read(bool namesOnly)
{
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr || !db->GetConnected() || !db->SupportsEvents())
        return;
    LoadCollection(db, *this, MyEventQuery(*db, namesOnly, {}), namesOnly, namesOnly ? 1 : 2, {},
                   [](TMetaItem& item, TMyQuery& row) {
                       // Tells a full row, whose last fixed column is 17, from a names-only row of
                       // two columns that ReadRow could not read.
                       if (row.FieldCount() > 17)
                           static_cast<TMyEvent&>(item).ReadRow(row);
                   });
}

// ---------------------------------------------------------------------------------------------
// Packages

bool TMyPackage::IsBody() const
{
    const auto* packages = dynamic_cast<const TMyPackages*>(GetCollection());
    return packages != nullptr && packages->Bodies;
}

std::string TMyPackage::GetCreateStatement()
{
    // A package has no parsed parts here: its statement is the text read from the server, with the
    // terminator made uniform.
    return TrimStatementEnd(CreateDefinition) + ";";
}

std::string TMyPackage::GetDropSQL(const std::string& name)
{
    return "DROP " + Keyword() + " " + QuoteNameByDb(name.empty() ? GetName() : name, GetMyDatabase()) + ";";
}

std::string TMyPackage::GetDropIfExistsSQL(const std::string& name)
{
    return "DROP " + Keyword() + " IF EXISTS " + QuoteNameByDb(name.empty() ? GetName() : name, GetMyDatabase()) + ";";
}

std::string TMyPackage::GetChangeScript()
{
    std::string script;
    // The answer is not needed, since there are no further changes to handle: the script stays
    // empty unless the common part filled it.
    CommonChangeScript(script);
    return script;
}

void TMyPackage::LoadCreateDefinition()
{
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr || !db->GetConnected())
        return;
    // The statement is column 2, the sql_mode column 1, and the character set and collation are 3
    // and 4.
    const int rows = ForEachRow(db, "SHOW CREATE " + Keyword() + " " + QuoteNameByDb(GetName(), db), [this, db](TMyQuery& row) {
        CreateDefinition = WithoutOwnQualifiers(row.Text(2), db);
        CreationContext = ContextFromRow(row, 1, 3, 4);
    });
    if (rows == 0)
        RaiseMetaRefreshFail(GetName(), db->GetName());
}

void TMyPackages::Read(bool namesOnly)
{
    TMyDatabase* db = GetMyDatabase();
    if (db == nullptr || !db->GetConnected() || !db->SupportsRoutineSchema())
        return;
    // The specification and the body are listed by the same query with a different type, chosen by
    // the collection's Bodies flag. The rows carry just the name, so a full read reloads the
    // packages one by one.
    LoadCollection(db, *this,
                   "SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " +
                       QueryLiteral(*db, db->GetName()) + " AND ROUTINE_TYPE = " +
                       (Bodies ? "'PACKAGE BODY'" : "'PACKAGE'") + " ORDER BY ROUTINE_NAME",
                   namesOnly, 0, {}, [namesOnly](TMetaItem& item, TMyQuery&) {
                       if (!namesOnly)
                           item.Reload();
                   });
}

} // namespace orvex
