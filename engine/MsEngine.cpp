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
#include "metadata/mssql/MsDatabase.h"
#include "platform/base/Quoting.h"
#include "platform/base/Utf.h"

namespace orvex {

namespace {

// "[x]" with every inner "]" doubled, or "\"x\"" with every inner quote doubled.
bool IsWellFormedQuoted(std::string_view part)
{
    const char open = part.empty() ? '\0' : part.front();
    const char close = open == '[' ? ']' : open == '"' ? '"' : '\0';
    return close != '\0' && IsEnclosedDoubled(part, open, close);
}

// Position of the first "." outside brackets and double quotes; npos when none.
std::size_t OwnerDot(std::string_view name)
{
    char close = '\0';
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (close != '\0') {
            if (c == close) {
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
    return std::string_view::npos;
}

std::string QuotePart(std::string_view part)
{
    return IsWellFormedQuoted(part) ? std::string(part) : BracketMsIdent(part);
}

TMsSqlDatabase& AsDestination(TCoreDatabase& database)
{
    auto* db = dynamic_cast<TMsSqlDatabase*>(&database);
    if (!db)
        throw Exception("The destination database is not a SQL Server database");
    return *db;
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
    const std::string text =
        CreateDatabaseScript(database, addCreateDatabase, addUse, addDrop, addForeignKeys, serverVersion);
    lines.Clear();
    std::size_t start = 0;
    while (true) {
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
    const int version = serverVersion != 0 ? serverVersion : db.GetServerVersion();
    const std::string databaseName = BracketMsIdent(db.GetName());
    std::string text;
    if (addCreateDatabase)
        text += "CREATE DATABASE " + databaseName + "\r\nGO";
    if (addUse) {
        if (!text.empty())
            text += "\r\n";
        text += "USE " + databaseName + "\r\nGO";
    }
    const std::vector<int> order = SortTablesByDependency(db.Tables().Count(), [&](int other, int table) {
        return DependsOn(*db.TableAt(other), *db.TableAt(table));
    });
    if (addDrop) {
        if (!text.empty())
            text += "\r\n";
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const std::string name = db.TableAt(*it)->GetQuotedName();
            text += "if exists (select * from dbo.sysobjects where id = object_id(" + MsUnicodeLiteral(name) +
                    ") and OBJECTPROPERTY(id, N'IsUserTable') = 1)\r\n    drop table " + name + "\r\nGO\r\n\r\n";
        }
    }
    for (int i : order) {
        const TMsSqlTable* table = db.TableAt(i);
        if (!text.empty())
            text += "\r\n\r\n";
        text += table->GetCreateTableSQL(version);
        for (int k = 0; k < table->Indexes().Count(); ++k)
            text += "\r\n\r\n" + table->IndexAt(k)->GetCreateSQL(version);
    }
    std::string keys;
    if (addForeignKeys) {
        for (int i : order) {
            const TMsSqlTable* table = db.TableAt(i);
            for (int k = 0; k < table->ForeignKeys().Count(); ++k) {
                const TMsSqlForeignKey* key = table->ForeignKeyAt(k);
                if (key->ForeignTableName == table->Name && key->ForeignTableSchema == table->NameSpace)
                    continue; // a table referring to itself gets no key statement
                keys += "\r\n\r\n" + key->GetCreateSQL(version);
            }
        }
    }
    return text + "\r\n\r\n" + keys;
}

std::string TMsEngine::QuoteName(const TCoreDatabase*, std::string_view name) const
{
    const std::size_t dot = OwnerDot(name);
    if (dot == std::string_view::npos || dot + 1 >= name.size())
        return QuotePart(name);
    if (dot == 0)
        return QuotePart(name.substr(1));
    return QuotePart(name.substr(0, dot)) + "." + QuotePart(name.substr(dot + 1));
}

void TMsEngine::CreateServerDatabase(TMSDatabase& database) const
{
    const std::string name = database.GetName();
    struct TRestore {
        TMSDatabase& db;
        const std::string& name;
        ~TRestore() { db.SetName(name); }
    } restore{database, name};
    database.SetName(std::string());
    if (database.Connect())
        database.ExecuteSQL("create database " + BracketMsIdent(name));
}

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
    if (!FFactories.Parser)
        ThrowNotInBuild("T-SQL statement splitter");
    return FFactories.Parser();
}

std::unique_ptr<THost> TMsEngine::NewHost() const
{
    if (!FFactories.Host)
        ThrowNotInBuild("SQL Server host object");
    return FFactories.Host();
}

std::unique_ptr<TMigrateOptions> TMsEngine::NewOptions() const
{
    return std::make_unique<TMsOptions>();
}

std::unique_ptr<TProjectInfo> TMsEngine::NewProject() const
{
    return std::make_unique<TMsProjectInfo>();
}

TCoreNamedItem* TMsEngine::FindObjectById(const TCoreDatabase& database, std::int64_t id) const
{
    auto matches = [id](const TCoreNamedItem* item, std::int64_t sourceId) {
        return item->Id() == id || (sourceId != 0 && sourceId == id);
    };
    for (TCoreTable* t : database.Tables()) {
        auto* table = dynamic_cast<TMsSqlTable*>(t);
        if (matches(t, table ? table->SourceItemId : 0))
            return t;
        for (TCoreField* f : t->Fields()) {
            auto* field = dynamic_cast<TMsSqlField*>(f);
            if (matches(f, field ? field->SourceItemId : 0))
                return f;
        }
        for (TCoreIndex* i : t->Indexes()) {
            auto* index = dynamic_cast<TMsSqlIndex*>(i);
            if (matches(i, index ? index->SourceItemId : 0))
                return i;
        }
        for (TCoreForeignKey* k : t->ForeignKeys()) {
            auto* key = dynamic_cast<TMsSqlForeignKey*>(k);
            if (matches(k, key ? key->SourceItemId : 0))
                return k;
        }
    }
    return nullptr;
}

bool TMsEngine::IsNumericField(const TCoreField& field) const
{
    auto* f = dynamic_cast<const TMsSqlField*>(&field);
    return f && IsMsNumericType(f->MsFieldType);
}

bool TMsEngine::IsCharacterField(const TCoreField& field) const
{
    auto* f = dynamic_cast<const TMsSqlField*>(&field);
    return f && IsMsCharacterType(f->MsFieldType);
}

bool TMsEngine::IsTimestampField(const TCoreField& field) const
{
    auto* f = dynamic_cast<const TMsSqlField*>(&field);
    return f && f->MsFieldType == msftTimestamp;
}

bool TMsEngine::IsIdentityField(const TCoreField& field) const
{
    return dynamic_cast<const TMsSqlField*>(&field) && field.AutoIncrement;
}

bool TMsEngine::DependsOn(const TCoreTable& table, const TCoreTable& other) const
{
    for (const TCoreForeignKey* key : other.ForeignKeys()) {
        if (!SameTextAscii(key->ForeignTableName, table.Name))
            continue;
        if (!key->ForeignTableSchema.empty() && !table.NameSpace.empty() &&
            !SameTextAscii(key->ForeignTableSchema, table.NameSpace))
            continue;
        return true;
    }
    return false;
}

std::string TMsEngine::GetIndexColumnName(const TCoreIndex& index, int i) const
{
    return index.Parts().GetItem(i)->FieldName;
}

void TMsEngine::GetKeyColumns(TCoreTable& table, std::vector<std::string>& list) const
{
    list.clear();
    TCoreIndexes& indexes = table.Indexes();
    // A table of the server is read when its indexes were never loaded; a converted table
    // (not connected) keeps what the conversion gave it.
    TCoreDatabase* db = table.GetDatabase();
    if (!indexes.Loaded() && indexes.Count() == 0 && db && db->GetConnected())
        indexes.Refresh();
    const TCoreIndex* key = nullptr;
    for (const TCoreIndex* index : indexes)
        if (index->Primary) {
            key = index;
            break;
        }
    if (!key)
        for (const TCoreIndex* index : indexes)
            if (index->Unique) {
                key = index;
                break;
            }
    if (key)
        for (const TCoreIndexPart* part : key->Parts())
            list.push_back(part->FieldName);
}

// engine/MsImportEngine.cpp: sets the import engine factory (linking this unit links that one).
void RegisterMsImportEngine(TMsEngine& engine);

TMsEngine& MsEngine()
{
    static TMsEngine engine;
    static const bool registered = (RegisterMsImportEngine(engine), true);
    (void)registered;
    return engine;
}

} // namespace orvex
