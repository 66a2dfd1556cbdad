#include "engine/MsSqlDatabase.h"

#include "framework/NamedStrings.h"
#include "metadata/MetaExceptions.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsObject.h"
#include "metadata/mssql/MsScript.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsViews.h"
#include "platform/ado/Ado.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

// ---- type helpers --------------------------------------------------------------------------

TSQLFieldType MsFieldTypeToSQLFieldType(TMSFieldType type)
{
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
// The catalog is read with INFORMATION_SCHEMA views, which every supported server answers;
// names reach the server only as N'...' literals.

namespace {

TMsSqlDatabase* AsMsSql(TCoreDatabase& database) { return dynamic_cast<TMsSqlDatabase*>(&database); }

std::string OwnerCondition(const std::string& schemaColumn, const std::string& nameColumn, const TCoreNamedItem& item)
{
    std::string text = nameColumn + " = " + MsUnicodeLiteral(item.Name);
    if (!item.NameSpace.empty())
        text += " AND " + schemaColumn + " = " + MsUnicodeLiteral(item.NameSpace);
    return text;
}

class TMsSqlRefreshTablesProvider : public TRefreshCollectionProvider {
public:
    explicit TMsSqlRefreshTablesProvider(const char* tableType) : FTableType(tableType) {}
    void Refresh(TCoreDatabase& database, TCoreNamedItem*, bool namesOnly,
                 TCoreNamedItemCollection& collection) const override
    {
        auto* db = AsMsSql(database);
        if (!db)
            return;
        TDataSetPtr query = db->CreateQuery(
            fmt::format("SELECT TABLE_NAME, TABLE_SCHEMA FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE = '{}' "
                        "ORDER BY TABLE_SCHEMA, TABLE_NAME",
                        FTableType),
            qfForwardOnly);
        for (query->Open(); !query->Eof(); query->Next()) {
            TCoreNamedItem* item = collection.Add();
            item->Name = MsRowText(*query, "TABLE_NAME");
            item->NameSpace = MsRowText(*query, "TABLE_SCHEMA");
        }
        query->Close();
        // A full refresh reads the columns too (one query per table, after the list is read).
        if (!namesOnly)
            for (TCoreNamedItem* item : collection)
                if (auto* source = dynamic_cast<ICoreFieldsSource*>(item))
                    source->GetFields().Refresh();
    }

private:
    const char* FTableType;
};

class TMsSqlRefreshFieldsProvider : public TRefreshCollectionProvider {
public:
    void Refresh(TCoreDatabase& database, TCoreNamedItem* owner, bool namesOnly,
                 TCoreNamedItemCollection& collection) const override
    {
        auto* db = AsMsSql(database);
        if (!db || !owner)
            return;
        const std::string sql =
            "SELECT COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE, "
            "IS_NULLABLE, COLUMN_DEFAULT, COLLATION_NAME, "
            "COLUMNPROPERTY(OBJECT_ID(QUOTENAME(TABLE_SCHEMA) + '.' + QUOTENAME(TABLE_NAME)), COLUMN_NAME, "
            "'IsIdentity') AS IS_IDENTITY FROM INFORMATION_SCHEMA.COLUMNS WHERE " +
            OwnerCondition("TABLE_SCHEMA", "TABLE_NAME", *owner) + " ORDER BY ORDINAL_POSITION";
        TDataSetPtr query = db->CreateQuery(sql, qfForwardOnly);
        for (query->Open(); !query->Eof(); query->Next()) {
            auto* field = static_cast<TCoreField*>(collection.Add());
            field->Name = MsRowText(*query, "COLUMN_NAME");
            if (namesOnly)
                continue;
            const std::string typeName = MsRowText(*query, "DATA_TYPE");
            const TMSFieldType type = StrToMsFieldType(typeName);
            field->FieldType = MsFieldTypeToSQLFieldType(type);
            field->TypeName = typeName;
            if (MsFieldTypeHasScale(type)) {
                field->Size = MsRowInt(*query, "NUMERIC_PRECISION");
                field->Precision = MsRowInt(*query, "NUMERIC_SCALE");
            } else {
                field->Size = MsRowInt(*query, "CHARACTER_MAXIMUM_LENGTH");
            }
            field->NotNull = SameTextAscii(MsRowText(*query, "IS_NULLABLE"), "NO");
            std::string def = MsRowText(*query, "COLUMN_DEFAULT");
            if (def.size() >= 2 && def.front() == '(' && def.back() == ')')
                def = def.substr(1, def.size() - 2);
            field->DefaultValue = def;
            field->Collation = MsRowText(*query, "COLLATION_NAME");
            field->AutoIncrement = MsRowInt(*query, "IS_IDENTITY") == 1;
            database.DataTypes().AddType(typeName, field->FieldType);
        }
        query->Close();
    }
};

const TMsSqlRefreshTablesProvider kTablesProvider("BASE TABLE");
const TMsSqlRefreshTablesProvider kViewsProvider("VIEW");
const TMsSqlRefreshFieldsProvider kFieldsProvider;
const TEmptyRefreshProvider kNothingProvider;


} // namespace

const TRefreshCollectionProvider* TMsSqlDatabase::GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const
{
    if (&collection == &Tables())
        return &kTablesProvider;
    if (&collection == &Views())
        return &kViewsProvider;
    return &kNothingProvider;
}

const TRefreshCollectionProvider* TMsSqlTable::GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const
{
    if (&collection == &Fields())
        return &kFieldsProvider;
    return &kNothingProvider;
}

const TRefreshCollectionProvider* TMsSqlView::GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const
{
    if (&collection == &Fields())
        return &kFieldsProvider;
    return &kNothingProvider;
}

// ---- the database --------------------------------------------------------------------------

TMsSqlDatabase::TMsSqlDatabase() : FMsDatabase(std::make_unique<TMSDatabase>())
{
    ServerKind = skMsSql;
    FMsDatabase->SetLoginPrompt(false);
    FMsDatabase->SetRefreshOnConnect(false);
}

TMsSqlDatabase::~TMsSqlDatabase()
{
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
    if (table || !GetConnected() || MsTables().GetNamesLoaded())
        return table;
    // Only this table is read from the catalog: a destination may hold many others.
    TMSTables& tables = MsTables();
    table = tables.Add();
    table->SetName(name);
    table->SetOwner(owner);
    try {
        table->Load();
    } catch (const ENoItem&) {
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
    return name.rfind("PK__", 0) == 0;
}

std::string TMsSqlDatabase::QuoteName(const std::string& name) const { return BracketMsIdent(name); }

void TMsSqlDatabase::AssignConnectionTo(TCoreDatabase* target) const
{
    TCoreDatabase::AssignConnectionTo(target);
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
    if (!other || other == this)
        return;
    other->MsTables().Assign(MsTables());
    MsViewsOf(*other->FMsDatabase)->Assign(*MsViewsOf(*FMsDatabase));
}

void TMsSqlDatabase::CopySettingsTo(TMSDatabase& target, const std::string& databaseName) const
{
    target.SetHost(MsDataSource(Host, Port));
    target.SetName(databaseName);
    target.SetLogin(Login);
    target.SetPassword(Password);
    target.SetWinAuth(WinAuth);
    if (ConnectionTimeout > 0)
        target.Connection().ConnectionTimeout = ConnectionTimeout;
    if (CommandTimeout > 0)
        target.Connection().CommandTimeout = CommandTimeout;
}

bool TMsSqlDatabase::DoConnect()
{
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
    return FMsDatabase->GetConnected() && FMsDatabase->Connection().InTransaction();
}

TDataSetPtr TMsSqlDatabase::CreateQuery(const std::string& sql, int flags)
{
    RequireConnection();
    auto query = std::make_unique<TMsQuery>(FMsDatabase->Connection());
    query->ClientCursor = (flags & qfForwardOnly) == 0;
    if (CommandTimeout > 0)
        query->TimeoutSeconds = CommandTimeout;
    query->SetSql(sql);
    return query;
}

TDataSet& TMsSqlDatabase::OpenQuery(const std::string& sql, int flags)
{
    if (FSharedQuery && FSharedQuery->Active())
        FSharedQuery->Close();
    FSharedQuery = CreateQuery(sql, flags);
    if (flags & qfExecute)
        Execute(sql);
    else
        FSharedQuery->Open();
    return *FSharedQuery;
}

std::int64_t TMsSqlDatabase::Execute(const std::string& sql)
{
    RequireConnection();
    return FMsDatabase->Connection().Execute(sql);
}

void TMsSqlDatabase::GetDatabaseNames(TStringList& list)
{
    TCoreDatabase::GetDatabaseNames(list);
    std::vector<std::pair<std::string, int>> names;
    FMsDatabase->GetDatabaseNames(names);
    for (const auto& entry : names)
        list.Add(entry.first);
}

void TMsSqlDatabase::CreateDatabase()
{
    if (!FMsDatabase->GetConnected()) {
        CopySettingsTo(*FMsDatabase, std::string());
        if (!FMsDatabase->Connect())
            return;
    }
    FMsDatabase->Connection().Execute("create database " + BracketMsIdent(FName));
}

std::unique_ptr<TCoreTables> TMsSqlDatabase::CreateTables()
{
    return std::make_unique<TCoreTables>(this, [] { return std::make_unique<TMsSqlTable>(); });
}

std::unique_ptr<TCoreViews> TMsSqlDatabase::CreateViews()
{
    return std::make_unique<TCoreViews>(this, [] { return std::make_unique<TMsSqlView>(); });
}

} // namespace orvex
