/*
 * Joins the generic database model to the SQL Server model, TMSDatabase, whose connection carries
 * the statements. On a refresh, a generic collection asks for its provider, which lets the SQL
 * Server model read the catalog and then copies names and column properties into generic items.
 * Host, login and timeout fields are only stored until DoConnect or CreateDatabase copies them
 * into the wrapped database, so a change takes effect on the connection at the next connect.
 * Transactions, queries and Execute require an open connection and throw without one. One shared
 * query is kept for OpenQuery and is dropped before the connection it uses is closed.
 */
#include "engine/MsSqlDatabase.h"

#include "framework/NamedStrings.h"
#include "metadata/MetaExceptions.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsObject.h"
#include "metadata/mssql/MsScript.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsViews.h"
#include "platform/ado/Ado.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

// ---- type helpers --------------------------------------------------------------------------

TSQLFieldType MsFieldTypeToSQLFieldType(TMSFieldType type)
{
    // Several types fall together, such as money and smallmoney in sqlftCurrency or binary and
    // image in sqlftBinary, so the result cannot be mapped back to the exact column type.
    switch (type) {
    case msftBigInt: return sqlftBigint;
    case msftInt: return sqlftInteger;
    case msftSmallInt: return sqlftSmallint;
    case msftTinyInt: return sqlftTinyint;
    case msftBit: return sqlftBit;
    case msftDecimal: return sqlftDecimal;
    case msftNumeric: return sqlftNumeric;
    case msftMoney: case msftSmallMoney: return sqlftCurrency;
    case msftFloat: return sqlftFloat;
    case msftReal: return sqlftReal;
    case msftDatetime: case msftSmallDatetime: return sqlftDatetime;
    case msftDate: return sqlftDate;
    case msftDatetime2: case msftDatetimeOffset: return sqlftDatetime2;
    case msftTime: return sqlftTime;
    case msftChar: return sqlftChar;
    case msftVarChar: return sqlftVarchar;
    case msftText: return sqlftLongvarchar;
    case msftNChar: return sqlftWChar;
    case msftNVarChar: return sqlftWVarchar;
    case msftNText: return sqlftWLongvarchar;
    case msftBinary: case msftImage: return sqlftBinary;
    case msftVarBinary: return sqlftVarbinary;
    case msftCursor: return sqlftCursor;
    case msftSql_variant: return sqlftVariant;
    case msftTable: return sqlftTable;
    case msftTimestamp: return sqlftTimestamp;
    case msUniqueIdentifier: return sqlftGUID;
    case msftSysName: return sqlftSysName;
    case msftXML: return sqlftXml;
    case msftUserDefined: return sqlftUDT;
    }
    return sqlftUnknown;
}

bool IsMsNumericType(TMSFieldType type)
{
    // Money, float, real and bit are not counted here, although they hold numbers too.
    switch (type) {
    case msftBigInt: case msftInt: case msftSmallInt: case msftTinyInt: case msftDecimal: case msftNumeric:
        return true;
    default:
        return false;
    }
}

bool IsMsCharacterType(TMSFieldType type)
{
    switch (type) {
    case msftChar: case msftVarChar: case msftText: case msftNChar: case msftNVarChar: case msftNText:
        return true;
    default:
        return false;
    }
}

bool IsMsTextImageType(TMSFieldType type)
{
    return type == msftText || type == msftNText || type == msftImage;
}

std::string MsDataSource(const std::string& host, const std::string& port)
{
    const std::string trimmed(TrimBlanks(port));
    // A host that names its port already keeps it: "host,1433,1500" would reach no server.
    if (trimmed.empty() || host.find(',') != std::string::npos)
        return host;
    // Host "db1" with port "1500" gives "db1,1500", the comma form that SQL Server clients expect;
    // a blank port leaves the host alone.
    return host + "," + trimmed;
}

// ---- tables ------------------------------------------------------------------------------

TCoreField* TMsSqlTable::FindField(const std::string& name) const
{
    for (auto* field : Fields())
        if (SameObjectName(field->Name, name, false))
            return field;
    return nullptr;
}

// ---- refresh providers ---------------------------------------------------------------------
// The generic items present the SQL Server model's objects: the model reads the catalog (by the
// queries of the server's version) and the generic collections are filled from it.

namespace {

// Answers null for a database of another kind, and the providers then return without touching the
// collection.
TMsSqlDatabase* AsMsSql(TCoreDatabase& database) { return dynamic_cast<TMsSqlDatabase*>(&database); }

TMSBaseCollection& ModelCollection(TMsSqlDatabase& database, bool views)
{
    if (views)
        return *MsViewsOf(database.MsDatabase());
    return database.MsTables();
}

// One class serves both tables and views; the flag given at construction picks the model
// collection. Refresh is const and keeps nothing between calls, so one instance can serve every
// database.
class TMsSqlRefreshTablesProvider : public TRefreshCollectionProvider {
public:
    explicit TMsSqlRefreshTablesProvider(bool views) : FViews(views) {}
    void Refresh(TCoreDatabase& database, TCoreNamedItem*, bool namesOnly,
                 TCoreNamedItemCollection& collection) const override
    {
        auto* db = AsMsSql(database);
        if (!db)
            return;
        TMSBaseCollection& objects = ModelCollection(*db, FViews);
        // Only names are read at this point, even for a full refresh; the columns follow through
        // each item's own field collection once the list is complete.
        objects.RefreshNames();
        for (int i = 0; i < objects.Count(); ++i) {
            const TMSBaseObject* object = objects.GetMsItem(i);
            if (object->IsSystemObject() && !database.ShowSystemObjects)
                continue;
            // Items are only added here. The collection is not emptied first, so whatever it
            // already holds stays in it.
            TCoreNamedItem* item = collection.Add();
            item->Name = object->GetName();
            item->NameSpace = object->GetOwner();
            item->System = object->IsSystemObject();
        }
        // A full refresh reads the columns too (one query per object, after the list is read).
        if (!namesOnly)
            for (TCoreNamedItem* item : collection)
                if (auto* source = dynamic_cast<ICoreFieldsSource*>(item))
                    source->GetFields().Refresh();
    }

private:
    bool FViews;
};

// Fills the columns of one table or view. The generic owner is matched to the model's object by
// name and schema, that object's field collection reads the catalog, and the result is copied
// column by column.
class TMsSqlRefreshFieldsProvider : public TRefreshCollectionProvider {
public:
    explicit TMsSqlRefreshFieldsProvider(bool views) : FViews(views) {}
    void Refresh(TCoreDatabase& database, TCoreNamedItem* owner, bool namesOnly,
                 TCoreNamedItemCollection& collection) const override
    {
        auto* db = AsMsSql(database);
        if (!db || !owner)
            return;
        TMSBaseCollection& objects = ModelCollection(*db, FViews);
        // When the model has no such object the collection is left as it is and no error is raised
        // here.
        auto* object = dynamic_cast<TMSBaseObject*>(objects.Find(owner->Name, owner->NameSpace, true));
        if (!object)
            return;
        auto* fields = dynamic_cast<TMSFields*>(object->GetMsSubCollection(msckFields));
        if (!fields)
            return;
        if (namesOnly)
            fields->RefreshNames();
        else
            fields->Refresh();
        for (int i = 0; i < fields->Count(); ++i) {
            const TMSField& column = *fields->GetItem(i);
            // The cast relies on this provider being handed out only for the Fields() collections
            // of tables and views.
            auto* field = static_cast<TCoreField*>(collection.Add());
            field->Name = column.GetName();
            // A names-only refresh has not loaded the other properties, so they must not be copied
            // from the model.
            if (namesOnly)
                continue;
            field->FieldType = MsFieldTypeToSQLFieldType(column.GetFieldType());
            field->Size = column.GetSize();
            field->Precision = column.GetPrecision();
            // The model marks a missing default with MsNoDefault; on the generic side an empty
            // string stands for it, so the marker must not get through as if it were a default
            // expression.
            field->DefaultValue = column.GetDefaultValue() == MsNoDefault ? std::string() : column.GetDefaultValue();
            field->NotNull = column.GetIsNotNull();
            field->TypeName = column.GetUserType();
            field->AutoIncrement = column.GetIsIdentity();
            field->Seed = column.GetIdentitySeed();
            field->Increment = column.GetIdentityInc();
            field->Collation = column.GetCollation();
            field->Comment = column.GetComment();
            // Registers the column's type name with its generic type, so the database's type list
            // covers the types its columns use.
            database.DataTypes().AddType(field->TypeName, field->FieldType);
        }
    }

private:
    bool FViews;
};

// These objects live as long as the program, so the pointers answered by the
// GetRefreshProviderClass methods stay valid and nobody has to free them.
const TMsSqlRefreshTablesProvider kTablesProvider(false);
const TMsSqlRefreshTablesProvider kViewsProvider(true);
const TMsSqlRefreshFieldsProvider kTableFieldsProvider(false);
const TMsSqlRefreshFieldsProvider kViewFieldsProvider(true);
const TEmptyRefreshProvider kNothingProvider;

} // namespace

const TRefreshCollectionProvider* TMsSqlDatabase::GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const
{
    // The collection is recognized by its address, not its type. Any collection other than the
    // database's own tables and views gets the empty provider.
    if (&collection == &Tables())
        return &kTablesProvider;
    if (&collection == &Views())
        return &kViewsProvider;
    return &kNothingProvider;
}

const TRefreshCollectionProvider* TMsSqlTable::GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const
{
    if (&collection == &Fields())
        return &kTableFieldsProvider;
    return &kNothingProvider;
}

const TRefreshCollectionProvider* TMsSqlView::GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const
{
    if (&collection == &Fields())
        return &kViewFieldsProvider;
    return &kNothingProvider;
}

// ---- the database --------------------------------------------------------------------------

TMsSqlDatabase::TMsSqlDatabase() : FMsDatabase(std::make_unique<TMSDatabase>())
{
    ServerKind = skMsSql;
    // The model neither prompts for a login nor refreshes on connect; reading the catalog is left
    // to the refresh providers and to FindMsTable.
    FMsDatabase->SetLoginPrompt(false);
    FMsDatabase->SetRefreshOnConnect(false);
}

TMsSqlDatabase::~TMsSqlDatabase()
{
    // The shared query was created on the model's connection, so it has to go before the
    // disconnect. An exception leaving a destructor would end the program, hence the catch around
    // the rest.
    FSharedQuery.reset();
    try {
        if (FMsDatabase->GetConnected())
            FMsDatabase->Disconnect();
    } catch (...) {
        // a failing disconnect while going away has nobody left to tell
    }
}

TMsSqlTable* TMsSqlDatabase::FindTable(const std::string& name, const std::string& owner) const
{
    // The first match wins, so with an empty owner and the same name in two schemas the order of
    // the list decides. The cast holds because CreateTables makes every item a TMsSqlTable.
    for (auto* table : Tables())
        if (SameObjectName(table->Name, name, false) &&
            (owner.empty() || SameObjectName(table->NameSpace, owner, false)))
            return static_cast<TMsSqlTable*>(table);
    return nullptr;
}

TMSTables& TMsSqlDatabase::MsTables() const { return *MsTablesOf(*FMsDatabase); }

TMSTable* TMsSqlDatabase::FindMsTable(const std::string& name, const std::string& owner)
{
    auto find = [&]() -> TMSTable* {
        TMSTables& tables = MsTables();
        for (int i = 0; i < tables.Count(); ++i) {
            TMSTable* table = tables.GetItem(i);
            if (SameObjectName(table->GetName(), name, false) &&
                (owner.empty() || SameObjectName(table->GetOwner(), owner, false)))
                return table;
        }
        return nullptr;
    };
    TMSTable* table = find();
    // The search ends here in three cases: the table was found, there is no connection to ask, or
    // the full list of names has been read and its absence is the answer.
    if (table || !GetConnected() || MsTables().GetNamesLoaded())
        return table;
    // Only this table is read from the catalog: a destination may hold many others.
    TMSTables& tables = MsTables();
    // The table must be in the model with its name and owner set before Load can look for it. If
    // loading fails, it has to be taken out again, or later searches would find an empty table
    // that was never read.
    table = tables.Add();
    table->SetName(name);
    table->SetOwner(owner);
    try {
        table->Load();
    } catch (const ENoItem&) {
        // A table missing on the server is an ordinary answer and gives null. The handler below
        // also removes the entry but passes the original exception on, so a failed read is not
        // mistaken for a missing table.
        tables.Delete(tables.IndexOf(table));
        return nullptr;
    } catch (...) {
        tables.Delete(tables.IndexOf(table));
        throw;
    }
    table->ClearModifications(false); // a table of the server, not a new one
    return table;
}

int TMsSqlDatabase::GetServerVersion() const { return FMsDatabase->GetServerVersion(); }

bool TMsSqlDatabase::GetConnected() const { return FMsDatabase->GetConnected(); }

bool TMsSqlDatabase::IsPrimaryKeyIndexName(const std::string& name) const
{
    // SQL Server starts the names it generates for unnamed primary keys with "PK__". The test is
    // for a prefix and minds case: "PK__Orders__1A2B" matches, "PK_Orders" does not.
    return name.rfind("PK__", 0) == 0;
}

std::string TMsSqlDatabase::QuoteName(const std::string& name) const { return BracketMsIdent(name); }

void TMsSqlDatabase::AssignConnectionTo(TCoreDatabase* target) const
{
    TCoreDatabase::AssignConnectionTo(target);
    // Only the fields are copied. A connection the target already has open goes on with its old
    // settings until it connects again.
    if (auto* other = dynamic_cast<TMsSqlDatabase*>(target)) {
        other->Host = Host;
        other->Port = Port;
        other->WinAuth = WinAuth;
        other->ConnectionTimeout = ConnectionTimeout;
        other->CommandTimeout = CommandTimeout;
    }
}

void TMsSqlDatabase::AssignMetadataTo(TCoreDatabase& target) const
{
    TCoreDatabase::AssignMetadataTo(target);
    auto* other = dynamic_cast<TMsSqlDatabase*>(&target);
    // The second test keeps the model's collections from being assigned to themselves.
    if (!other || other == this)
        return;
    other->MsTables().Assign(MsTables());
    MsViewsOf(*other->FMsDatabase)->Assign(*MsViewsOf(*FMsDatabase));
}

void TMsSqlDatabase::CopySettingsTo(TMSDatabase& target, const std::string& databaseName) const
{
    // The database name is a parameter because CreateDatabase must connect without one, while
    // DoConnect passes FName.
    target.SetHost(MsDataSource(Host, Port));
    target.SetName(databaseName);
    target.SetLogin(Login);
    target.SetPassword(Password);
    target.SetWinAuth(WinAuth);
    // A timeout of zero or less counts as not set and leaves the connection's present value in
    // place.
    if (ConnectionTimeout > 0)
        target.Connection().ConnectionTimeout = ConnectionTimeout;
    if (CommandTimeout > 0)
        target.Connection().CommandTimeout = CommandTimeout;
}

bool TMsSqlDatabase::DoConnect()
{
    // The order matters: the shared query is released while its connection is still open, the old
    // connection is closed, and only then are the current settings copied for the new one.
    FSharedQuery.reset();
    if (FMsDatabase->GetConnected())
        FMsDatabase->Disconnect();
    CopySettingsTo(*FMsDatabase, FName);
    return FMsDatabase->Connect();
}

bool TMsSqlDatabase::DoDisconnect()
{
    FSharedQuery.reset();
    return FMsDatabase->Disconnect();
}

void TMsSqlDatabase::RequireConnection() const
{
    // Turns a call on a closed connection into a message that names the database, before the ADO
    // connection is touched.
    if (!FMsDatabase->GetConnected())
        throw Exception(FormatNamedString("sDestinationNotConnected", "Database %s is not connected", FName));
}

void TMsSqlDatabase::StartTransaction()
{
    RequireConnection();
    FMsDatabase->Connection().BeginTrans();
}

void TMsSqlDatabase::Commit()
{
    RequireConnection();
    FMsDatabase->Connection().CommitTrans();
}

void TMsSqlDatabase::Rollback()
{
    RequireConnection();
    FMsDatabase->Connection().RollbackTrans();
}

bool TMsSqlDatabase::InTransaction() const
{
    // The connected test comes first, so a closed database answers false and its connection is not
    // asked.
    return FMsDatabase->GetConnected() && FMsDatabase->Connection().InTransaction();
}

TDataSetPtr TMsSqlDatabase::CreateQuery(const std::string& sql, int flags)
{
    RequireConnection();
    // The query is returned unopened and belongs to the caller. It works on this database's
    // connection, so it should be released before the database is. A client cursor is used unless
    // qfForwardOnly is among the flags.
    auto query = std::make_unique<TMsQuery>(FMsDatabase->Connection());
    query->ClientCursor = (flags & qfForwardOnly) == 0;
    if (CommandTimeout > 0)
        query->TimeoutSeconds = CommandTimeout;
    query->SetSql(sql);
    return query;
}

TDataSet& TMsSqlDatabase::OpenQuery(const std::string& sql, int flags)
{
    // The returned reference is good only until the next OpenQuery, connect or disconnect, each of
    // which replaces or drops the shared query. Use CreateQuery when two results are needed at
    // once.
    if (FSharedQuery && FSharedQuery->Active())
        FSharedQuery->Close();
    FSharedQuery = CreateQuery(sql, flags);
    // With qfExecute the text runs once through Execute and the returned dataset is never opened,
    // so there are no rows to read from it.
    if (flags & qfExecute)
        Execute(sql);
    else
        FSharedQuery->Open();
    return *FSharedQuery;
}

std::int64_t TMsSqlDatabase::Execute(const std::string& sql)
{
    RequireConnection();
    // Runs under the connection's own timeout, set at connect time. A CommandTimeout changed
    // afterwards reaches new queries at once but this call only after reconnecting.
    return FMsDatabase->Connection().Execute(sql);
}

void TMsSqlDatabase::GetDatabaseNames(TStringList& list)
{
    TCoreDatabase::GetDatabaseNames(list);
    std::vector<std::pair<std::string, int>> names;
    FMsDatabase->GetDatabaseNames(names);
    // The model answers pairs, of which only the name is passed on.
    for (const auto& entry : names)
        list.Add(entry.first);
}

void TMsSqlDatabase::CreateDatabase()
{
    if (!FMsDatabase->GetConnected()) {
        // The database does not exist yet, so naming it in the connection settings would make the
        // login fail; the empty name leaves the choice to the server.
        CopySettingsTo(*FMsDatabase, std::string());
        if (!FMsDatabase->Connect())
            return;
    }
    // SQL Server refuses "create database" inside a user transaction, so none may be open on this
    // connection.
    FMsDatabase->Connection().Execute("create database " + BracketMsIdent(FName));
}

std::unique_ptr<TCoreTables> TMsSqlDatabase::CreateTables()
{
    // The factory decides the type of each item in Tables(). The casts in FindTable and TableAt
    // depend on it, and so does the choice of provider that reads a table's columns.
    return std::make_unique<TCoreTables>(this, [] { return std::make_unique<TMsSqlTable>(); });
}

std::unique_ptr<TCoreViews> TMsSqlDatabase::CreateViews()
{
    // Views need their own item type for the same reason: TMsSqlView selects the provider that
    // looks the owner up among the model's views.
    return std::make_unique<TCoreViews>(this, [] { return std::make_unique<TMsSqlView>(); });
}

} // namespace orvex
