/*
 * Turns a SQL Server model into T-SQL text and answers dialect questions about that model. Script
 * building first checks names for control characters, then orders the tables by their foreign
 * keys, and writes drops, tables and keys from that one order. Callers pass general metadata
 * objects; the casting helpers narrow them to the SQL Server classes and throw on a mismatch,
 * while the column type tests just answer false. The engine holds no state about a database: what
 * changes during a call is the model itself, such as its server version or name, which scope
 * objects put back. The single engine instance is built and given its import factory on first
 * request.
 */
#include "engine/MsEngine.h"

#include "engine/InsertFormatter.h"
#include "engine/MigrationOptions.h"
#include "engine/MsDBConvertor.h"
#include "engine/MsSqlDatabase.h"
#include "engine/ProjectInfo.h"
#include "engine/TableOrder.h"
#include "framework/NamedStrings.h"
#include "metadata/MetaDatabase.h"
#include "metadata/StatementList.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsInstance.h"
#include "metadata/mssql/MsSplitter.h"
#include "metadata/mssql/MsTables.h"
#include "platform/base/Quoting.h"
#include "platform/base/TextChecks.h"
#include "platform/base/Utf.h"

#include <unordered_map>

namespace orvex {

namespace {

// "[x]" with every inner "]" doubled, or "\"x\"" with every inner quote doubled.
bool IsWellFormedQuoted(std::string_view part)
{
    // An empty part, or one that starts with neither "[" nor a double quote, leaves close at '\0'
    // and counts as not quoted. So "[a]]b]" passes, while "[a]b]" fails because its inner "]" is
    // single.
    const char open = part.empty() ? '\0' : part.front();
    const char close = open == '[' ? ']' : open == '"' ? '"' : '\0';
    return close != '\0' && IsEnclosedDoubled(part, open, close);
}

// Position of the first "." outside brackets and double quotes; npos when none.
std::size_t OwnerDot(std::string_view name)
{
    // close holds the character that ends the quoted stretch being read, or '\0' outside one. For
    // "[a.b].c" the dot at 2 is skipped and 5 is returned.
    char close = '\0';
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (close != '\0') {
            if (c == close) {
                // A doubled closing character stands for one literal character, so both are
                // stepped over and the quoted stretch goes on. Without this, "[a]].b].c" would
                // split at 4 instead of 7.
                if (i + 1 < name.size() && name[i + 1] == close)
                    ++i;
                else
                    close = '\0';
            }
        } else if (c == '[') {
            close = ']';
        } else if (c == '"') {
            close = '"';
        } else if (c == '.') {
            return i;
        }
    }
    // Also reached when a bracket or quote is opened and not closed: dots after it do not count,
    // and the caller treats the whole name as one part.
    return std::string_view::npos;
}

// Keeping a well-formed part as it is makes quoting repeatable: "[a]" stays "[a]" and does not
// become "[[a]]]". Anything else, including a part that only begins like a quoted one, is
// bracketed as plain text.
std::string QuotePart(std::string_view part)
{
    return IsWellFormedQuoted(part) ? std::string(part) : BracketMsIdent(part);
}

// Throws instead of returning null, so callers use the result without a check. Constness is
// dropped because the engine's interface often passes const objects; writing through the result is
// only valid when the object itself was not defined const.
TMsSqlDatabase& AsDestination(const TCoreDatabase& database)
{
    auto* db = dynamic_cast<const TMsSqlDatabase*>(&database);
    if (!db)
        throw Exception("The destination database is not a SQL Server database");
    return const_cast<TMsSqlDatabase&>(*db);
}

// The model object of the class the engine's destination operations take.
template <class T>
T& As(const TMetaObject& object, const char* what)
{
    // The cast is checked at run time, so an object from another model ends in an error that names
    // it and the expected kind, given by what.
    auto* item = dynamic_cast<const T*>(&object);
    if (!item)
        throw Exception::Fmt("{} is not a SQL Server {}", object.GetName(), what);
    return const_cast<T&>(*item);
}

// Writes a model by the rules of one server version for the moment.
class TVersionScope {
public:
    // Version 0 leaves the model's own version in force. The old value is saved in either case, so
    // the destructor needs no condition.
    TVersionScope(TMSDatabase& database, int version) : FDatabase(database), FSaved(database.ServerVersion)
    {
        if (version != 0)
            database.ServerVersion = version;
    }
    // Runs on every way out of the scope, including an exception thrown while a script is being
    // written, so a borrowed version does not stick to the model.
    ~TVersionScope() { FDatabase.ServerVersion = FSaved; }
    // A copy would write the saved version back a second time, possibly after someone else had
    // changed it.
    TVersionScope(const TVersionScope&) = delete;
    TVersionScope& operator=(const TVersionScope&) = delete;

private:
    TMSDatabase& FDatabase;
    int FSaved;
};

// A name that breaks a line would let a batch-splitting client end the statement inside its
// brackets and run the rest on its own: such names never reach a script.
void CheckScriptName(std::string_view kind, std::string_view kindText, const std::string& name)
{
    if (FindControlChar(name) != std::string::npos)
        throw EMsNameError(FormatNamedString("sScriptNameControlChar",
                                             "The %s name \"%s\" holds a line break or another control character.",
                                             GetNamedString(std::string(kind), std::string(kindText)),
                                             ShowControlChars(name)));
}

// Runs before any script text is built, so a bad name gives an error and no partial script. The
// first bad name found ends the check. The database name is tested even when neither CREATE
// DATABASE nor USE is asked for.
void CheckScriptNames(const TMSTables& tables, const std::string& databaseName)
{
    CheckScriptName("sNameKindDatabase", "database", databaseName);
    for (int t = 0; t < tables.Count(); ++t) {
        const TMSTable& table = *tables.GetItem(t);
        CheckScriptName("sNameKindSchema", "schema", table.GetOwner());
        CheckScriptName("sNameKindTable", "table", table.GetName());
        CheckScriptName("sNameKindFileGroup", "file group", table.FileGroup);
        CheckScriptName("sNameKindFileGroup", "file group", table.TextFileGroup);
        for (int i = 0; i < table.Fields().Count(); ++i) {
            CheckScriptName("sNameKindColumn", "column", table.Fields().GetItem(i)->GetName());
            CheckScriptName("sNameKindCollation", "collation", table.Fields().GetItem(i)->GetCollation());
        }
        for (int i = 0; i < table.Indices().Count(); ++i)
            CheckScriptName("sNameKindIndex", "index", table.Indices().GetItem(i)->GetName());
        for (int i = 0; i < table.ForeignKeys().Count(); ++i) {
            // A key also carries the owner and name of the table it refers to. These are stored in
            // the key itself, so checking the model's tables does not cover them.
            const TMSForeignKey& key = *table.ForeignKeys().GetItem(i);
            CheckScriptName("sNameKindKey", "key", key.GetName());
            CheckScriptName("sNameKindSchema", "schema", key.GetForeignTableOwner());
            CheckScriptName("sNameKindTable", "table", key.GetForeignTable());
        }
        for (int i = 0; i < table.Checks().Count(); ++i)
            CheckScriptName("sNameKindConstraint", "constraint", table.Checks().GetItem(i)->GetName());
        for (int i = 0; i < table.Triggers().Count(); ++i)
            CheckScriptName("sNameKindTrigger", "trigger", table.Triggers().GetItem(i)->GetName());
    }
}

} // namespace

void ThrowNotInBuild(std::string_view what)
{
    throw Exception(FormatNamedString("sNotInBuild", "The %s is not part of this build", what));
}

// ---- base ----------------------------------------------------------------------------------

void TBaseEngine::CreateDatabaseScript(TCoreDatabase& database, TStringList& lines, bool addCreateDatabase, bool addUse,
                                       bool addDrop, bool addForeignKeys, int serverVersion) const
{
    // The script is built before the list is cleared: if building throws, the caller's lines are
    // still there.
    const std::string text =
        CreateDatabaseScript(database, addCreateDatabase, addUse, addDrop, addForeignKeys, serverVersion);
    // A line end ends a line (as the wizard's editor counts them): Text() gives the script back
    // unchanged, with no extra empty line after a final line end.
    lines.Clear();
    // With "a\r\n\r\nb\r\n" the starts are 0, 3 and 5, giving "a", "" and "b"; the next start is
    // 8, the size of the text, and the loop ends without a fourth line. An empty script gives an
    // empty list.
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        lines.Add(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
}

std::string SqlCommentText(std::string_view text)
{
    std::string out = "/* ";
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (i + 1 < text.size() && ((text[i] == '*' && text[i + 1] == '/') || (text[i] == '/' && text[i + 1] == '*')))
            out += ' ';
        // A line of the comment (a server's message has several) starts with "* ": the loading
        // tool reads no line inside a comment as GO or as a command of its own.
        if ((text[i] == '\n' || text[i] == '\r') && !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += "* ";
    }
    out += " */";
    return out;
}

std::string TBaseEngine::CommentText(std::string_view text) const
{
    return SqlCommentText(text);
}

// ---- SQL Server ----------------------------------------------------------------------------

std::string TMsEngine::CreateDatabaseScript(TCoreDatabase& database, bool addCreateDatabase, bool addUse,
                                            bool addDrop, bool addForeignKeys, int serverVersion) const
{
    TMsSqlDatabase& db = AsDestination(database);
    return CreateDatabaseScript(db.MsDatabase(), db.GetName(), addCreateDatabase, addUse, addDrop, addForeignKeys,
                                serverVersion);
}

std::string TMsEngine::CreateDatabaseScript(TMSDatabase& model, const std::string& databaseName,
                                            bool addCreateDatabase, bool addUse, bool addDrop, bool addForeignKeys,
                                            int serverVersion) const
{
    // Must stay alive until the function returns, because the tables and keys write their
    // statements further down under this version. It changes the shared model for that time, so
    // the same model must not be used from another thread meanwhile.
    TVersionScope version(model, serverVersion);
    TMSTables& tables = *MsTablesOf(model);
    CheckScriptNames(tables, databaseName);
    const std::string quotedName = BracketMsIdent(databaseName);
    std::string text;
    if (addCreateDatabase)
        text += "CREATE DATABASE " + quotedName + "\r\nGO";
    if (addUse) {
        if (!text.empty())
            text += "\r\n";
        text += "USE " + quotedName + "\r\nGO";
    }
    // Holds positions in tables, not tables. The drops, the creates and the keys all walk this one
    // list, so the collection must not change until the script is done.
    const std::vector<int> order = SortTablesByDependency(TableReferences(tables));
    if (addDrop) {
        if (!text.empty())
            text += "\r\n";
        // Walks the order backwards so that a referring table goes before the table it refers to:
        // SQL Server refuses to drop a table that a foreign key still points at. The existence
        // test lets the script run on a database that lacks the table. The name appears twice, as
        // a string literal for object_id and as an identifier in the drop.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const TMSTable* table = tables.GetItem(*it);
            const std::string name = MsTableRef(table->GetOwner(), table->GetName());
            text += "if exists (select * from dbo.sysobjects where id = object_id(" + MsUnicodeLiteral(name) +
                    ") and OBJECTPROPERTY(id, N'IsUserTable') = 1)\r\n    drop table " + name + "\r\nGO\r\n\r\n";
        }
    }
    // Each table as the model writes it; its foreign keys follow all tables.
    for (int i : order) {
        if (!text.empty())
            text += "\r\n\r\n";
        text += tables.GetItem(i)->GetCreateScript(false);
    }
    // Keys are gathered apart because tables may refer to each other in a circle, and then no
    // order of creation puts each referenced table first. Once all tables exist, the order of the
    // key statements does not matter.
    std::string keys;
    if (addForeignKeys) {
        for (int i : order) {
            TMSTable* table = tables.GetItem(i);
            for (int k = 0; k < table->ForeignKeys().Count(); ++k) {
                TMSForeignKey* key = table->ForeignKeys().GetItem(k);
                if (key->GetForeignTable() == table->GetName() && key->GetForeignTableOwner() == table->GetOwner())
                    continue; // a table referring to itself gets no key statement
                keys += "\r\n\r\n" + key->GetCreateSQL();
            }
        }
    }
    return text + "\r\n\r\n" + keys;
}

std::string TMsEngine::QuoteName(const TCoreDatabase*, std::string_view name) const
{
    // Only the first dot outside quotes separates the owner, so "a.b.c" gives "[a].[b.c]" and
    // "dbo.t" gives "[dbo].[t]".
    const std::size_t dot = OwnerDot(name);
    if (dot == std::string_view::npos || dot + 1 >= name.size())
        return QuotePart(name);
    // A leading dot means an empty owner, which is left out: ".t" gives "[t]".
    if (dot == 0)
        return QuotePart(name.substr(1));
    return QuotePart(name.substr(0, dot)) + "." + QuotePart(name.substr(dot + 1));
}

void TMsEngine::CreateServerDatabase(TMSDatabase& database) const
{
    // A copy is needed, since the model's own name is cleared below. It is declared before
    // restore, which refers to it, and so outlives it.
    const std::string name = database.GetName();
    struct TRestore {
        TMSDatabase& db;
        const std::string& name;
        ~TRestore() { db.SetName(name); }
    } restore{database, name};
    // The database does not exist yet, so connecting under its name would fail. The name stays
    // cleared while the statement runs, and restore sets it again on return or when an exception
    // passes through.
    database.SetName(std::string());
    if (database.Connect())
        database.ExecuteSQL("create database " + BracketMsIdent(name));
}

// This maker and the ones below are defined here because creating an object needs its complete
// class, and the header only declares those classes by name.
std::unique_ptr<TMsSqlDatabase> TMsEngine::NewDestinationDatabase() const
{
    return std::make_unique<TMsSqlDatabase>();
}

std::unique_ptr<TBaseInsertFormatter> TMsEngine::NewFormatter() const
{
    return std::make_unique<TMsInsertFormatter>();
}

std::unique_ptr<TCoreDBConvertor> TMsEngine::NewConvertor() const
{
    return std::make_unique<TMsDBConvertor>();
}

std::unique_ptr<TBaseParser> TMsEngine::NewParser() const
{
    return std::make_unique<TMSParser>();
}

std::unique_ptr<THost> TMsEngine::NewHost() const
{
    return std::make_unique<TMSHost>();
}

std::unique_ptr<TMigrateOptions> TMsEngine::NewOptions() const
{
    return std::make_unique<TMsOptions>();
}

std::unique_ptr<TProjectInfo> TMsEngine::NewProject() const
{
    return std::make_unique<TMsProjectInfo>();
}

TMetaNamedItem* TMsEngine::FindObjectById(const TCoreDatabase& database, std::int64_t id) const
{
    // Without this test, 0 would match the first item whose SourceItemId is 0.
    if (id == 0)
        return nullptr;
    TMSTables& tables = AsDestination(database).MsTables();
    for (int t = 0; t < tables.Count(); ++t) {
        TMSTable* table = tables.GetItem(t);
        // The table is tested before its parts, and all parts of one table before the next table.
        // If an id occurs more than once, this order decides which item is returned. Checks and
        // triggers are not searched.
        if (table->SourceItemId == id)
            return table;
        for (int i = 0; i < table->Fields().Count(); ++i)
            if (table->Fields().GetItem(i)->SourceItemId == id)
                return table->Fields().GetItem(i);
        for (int i = 0; i < table->Indices().Count(); ++i)
            if (table->Indices().GetItem(i)->SourceItemId == id)
                return table->Indices().GetItem(i);
        for (int i = 0; i < table->ForeignKeys().Count(); ++i)
            if (table->ForeignKeys().GetItem(i)->SourceItemId == id)
                return table->ForeignKeys().GetItem(i);
    }
    return nullptr;
}

bool TMsEngine::IsNumericField(const TMetaObject& field) const
{
    // An object that is not a SQL Server column gives false here and in the three tests below, not
    // an error as As would.
    auto* f = dynamic_cast<const TMSField*>(&field);
    return f && IsMsNumericType(f->GetFieldType());
}

bool TMsEngine::IsCharacterField(const TMetaObject& field) const
{
    auto* f = dynamic_cast<const TMSField*>(&field);
    return f && IsMsCharacterType(f->GetFieldType());
}

bool TMsEngine::IsTimestampField(const TMetaObject& field) const
{
    auto* f = dynamic_cast<const TMSField*>(&field);
    return f && f->GetFieldType() == msftTimestamp;
}

bool TMsEngine::IsIdentityField(const TMetaObject& field) const
{
    auto* f = dynamic_cast<const TMSField*>(&field);
    return f && f->GetIsIdentity();
}

bool TMsEngine::DependsOn(const TMetaObject& table, const TMetaObject& other) const
{
    // The second argument is the one whose keys are read, so it must be a SQL Server table; of the
    // first only the name and owner are used.
    const TMSTable& referencing = As<TMSTable>(other, "table");
    for (int k = 0; k < referencing.ForeignKeys().Count(); ++k) {
        const TMSForeignKey* key = referencing.ForeignKeys().GetItem(k);
        if (!SameTextAscii(key->GetForeignTable(), table.GetName()))
            continue;
        // Owners are compared only when both are known. A key to "T" without an owner matches both
        // "dbo.T" and "app.T", while a key to "dbo.T" does not match "app.T".
        if (!key->GetForeignTableOwner().empty() && !table.GetOwner().empty() &&
            !SameTextAscii(key->GetForeignTableOwner(), table.GetOwner()))
            continue;
        return true;
    }
    return false;
}

std::vector<std::vector<int>> TMsEngine::TableReferences(const TMSTables& tables) const
{
    const int count = tables.Count();
    std::vector<std::vector<int>> references(static_cast<std::size_t>(count));
    // The names the keys refer to, each with its tables in order. DependsOn's name test is
    // SameTextAscii: equal AsciiLower forms.
    std::unordered_map<std::string, std::vector<int>> byName;
    // The first pass enters each referenced name with an empty list, the second fills in the
    // tables that bear those names, and the third resolves each key. Tables nobody refers to never
    // enter the map. With table 0 "Orders" holding a key to "Customers" and table 1 named
    // "customers", the map ends as "customers" -> {1} and references[0] as {1}.
    for (int i = 0; i < count; ++i) {
        const TMSForeignKeys& keys = tables.GetItem(i)->ForeignKeys();
        for (int k = 0; k < keys.Count(); ++k)
            byName.emplace(AsciiLower(keys.GetItem(k)->GetForeignTable()), std::vector<int>());
    }
    if (byName.empty())
        return references;
    for (int i = 0; i < count; ++i) {
        auto named = byName.find(AsciiLower(tables.GetItem(i)->GetName()));
        if (named != byName.end())
            named->second.push_back(i);
    }
    for (int i = 0; i < count; ++i) {
        const TMSForeignKeys& keys = tables.GetItem(i)->ForeignKeys();
        for (int k = 0; k < keys.Count(); ++k) {
            const TMSForeignKey* key = keys.GetItem(k);
            auto named = byName.find(AsciiLower(key->GetForeignTable()));
            if (named == byName.end())
                continue;
            for (const int j : named->second) {
                const TMSTable* table = tables.GetItem(j);
                // The owner rule must stay the same as in DependsOn, or the script order and that
                // test would disagree. Two keys to the same table add its position twice, so the
                // user of the lists must accept repeats.
                if (key->GetForeignTableOwner().empty() || table->GetOwner().empty() ||
                    SameTextAscii(key->GetForeignTableOwner(), table->GetOwner()))
                    references[static_cast<std::size_t>(i)].push_back(j);
            }
        }
    }
    return references;
}

int TMsEngine::GetIndexColumnCount(const TMetaObject& index) const
{
    // Counts every part, included columns too, whereas GetKeyColumns leaves those out.
    return As<TMSIndex>(index, "index").Parts().Count();
}

std::string TMsEngine::GetIndexColumnName(const TMetaObject& index, int i) const
{
    const TMSIndexPart* part = As<TMSIndex>(index, "index").Parts().GetItem(i);
    return part ? part->GetFieldName() : std::string();
}

void TMsEngine::GetKeyColumns(TMetaObject& table, std::vector<std::string>& list) const
{
    list.clear();
    TMSIndices& indexes = As<TMSTable>(table, "table").Indices();
    // The indexes of a server's table are read (by the catalog queries of its version) when they
    // were never loaded; a converted table keeps what the conversion gave it.
    TMSDatabase* db = indexes.GetMsDatabase();
    // All conditions are needed: an index list that already has entries, or one already loaded, is
    // not overwritten, and without a connection there is nothing to read from. The read fills the
    // table's own collection, so a later call finds it there.
    if (!indexes.GetLoaded() && indexes.Count() == 0 && db && db->GetConnected())
        indexes.Refresh();
    const TMSIndex* key = nullptr;
    for (int i = 0; i < indexes.Count() && !key; ++i)
        if (indexes.GetItem(i)->GetPrimary())
            key = indexes.GetItem(i);
    // Does nothing when a primary index was found, so a primary index wins even over a unique one
    // listed earlier. With neither, the list stays empty.
    for (int i = 0; i < indexes.Count() && !key; ++i)
        if (indexes.GetItem(i)->GetUnique())
            key = indexes.GetItem(i);
    if (key)
        for (int p = 0; p < key->Parts().Count(); ++p)
            if (!key->Parts().GetItem(p)->GetIsIncluded())
                list.push_back(key->Parts().GetItem(p)->GetFieldName());
}

int TMsEngine::GetForeignKeyColumnCount(const TMetaObject& key) const
{
    return static_cast<int>(As<TMSForeignKey>(key, "foreign key").GetTableFields().size());
}

std::string TMsEngine::GetForeignKeyColumnName(const TMetaObject& key, int i) const
{
    // Positions start at 0, and at() throws std::out_of_range for one outside the list; a negative
    // i becomes a huge unsigned value and throws too.
    return As<TMSForeignKey>(key, "foreign key").GetTableFields().at(static_cast<std::size_t>(i)).Name;
}

int TMsEngine::GetReferencedColumnCount(const TMetaObject& key) const
{
    return static_cast<int>(As<TMSForeignKey>(key, "foreign key").GetForeignTableFields().size());
}

std::string TMsEngine::GetReferencedColumnName(const TMetaObject& key, int i) const
{
    return As<TMSForeignKey>(key, "foreign key").GetForeignTableFields().at(static_cast<std::size_t>(i)).Name;
}

TRefreshableMetaCollection& TMsEngine::GetTables(TCoreDatabase& database) const
{
    // This and the three getters below hand out the model's own collections, not copies: changes
    // made through them change the model, and the reference is valid only as long as its owner
    // lives.
    return AsDestination(database).MsTables();
}

TRefreshableMetaCollection& TMsEngine::GetFields(TMetaObject& table) const
{
    return As<TMSTable>(table, "table").Fields();
}

TRefreshableMetaCollection& TMsEngine::GetIndexes(TMetaObject& table) const
{
    return As<TMSTable>(table, "table").Indices();
}

TRefreshableMetaCollection& TMsEngine::GetForeignKeys(TMetaObject& table) const
{
    return As<TMSTable>(table, "table").ForeignKeys();
}

void TMsEngine::RefreshCollection(TRefreshableMetaCollection& collection) const
{
    collection.Refresh();
}

// engine/MsImportEngine.cpp: sets the import engine factory (linking this unit links that one).
void RegisterMsImportEngine(TMsEngine& engine);

TMsEngine& MsEngine()
{
    // Initialization of a local static is thread-safe, so concurrent first callers get the same
    // finished engine.
    static TMsEngine engine;
    // The comma expression calls the registration for its effect and yields true; the static makes
    // it run once, after the engine is built. Registration must use the engine it is passed:
    // calling MsEngine() from inside it would re-enter this initialization, which is undefined.
    static const bool registered = (RegisterMsImportEngine(engine), true);
    (void)registered;
    return engine;
}

} // namespace orvex
