#include "engine/MsSqlDatabase.h"

#include "framework/NamedStrings.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsObject.h"
#include "metadata/mssql/MsScript.h"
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

namespace {

// Collation names are plain words; anything else would become part of the script.
const std::string& CheckedCollation(const std::string& collation)
{
    for (char c : collation)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            throw Exception(FormatNamedString("sInvalidCollation", "'%s' is not a valid collation name", collation));
    return collation;
}

std::string BracketedList(const TStringList& names)
{
    std::string out;
    for (const auto& name : names) {
        if (!out.empty())
            out += ", ";
        out += BracketMsIdent(name);
    }
    return out;
}

TMSFKAction ToMsAction(TForeignKeyAction action)
{
    switch (action) {
    case fkaCascade: return msfkaCascade;
    case fkaSetNull: return msfkaSetNull;
    case fkaSetDefault: return msfkaSetDefault;
    default: return msfkaNo;
    }
}

} // namespace

// ---- columns -------------------------------------------------------------------------------

void TMsSqlField::SetMsFieldType(TMSFieldType type)
{
    MsFieldType = type;
    FieldType = MsFieldTypeToSQLFieldType(type);
}

void TMsSqlField::Assign(const TCoreNamedItem& source)
{
    TCoreField::Assign(source);
    if (auto* s = dynamic_cast<const TMsSqlField*>(&source)) {
        SourceItemId = s->SourceItemId;
        MsFieldType = s->MsFieldType;
        UserType = s->UserType;
        IsRowGuidCol = s->IsRowGuidCol;
        IsPrimaryKey = s->IsPrimaryKey;
        IsUnique = s->IsUnique;
        NotForRepl = s->NotForRepl;
    }
}

std::string TMsSqlField::GetMsTypeText(int version) const
{
    return MsFieldTypeDeclaration(MsFieldType, UserType, static_cast<int>(Size), static_cast<int>(Precision),
                                  MsFieldType == msftUserDefined, MsSupportsSchemas(version));
}

std::string TMsSqlField::GetColumnDefinition(int version) const
{
    std::string text = BracketMsIdent(Name) + " " + GetMsTypeText(version);
    // COLLATE is only valid on character columns.
    if (!Collation.empty() && IsMsCharacterType(MsFieldType))
        text += " COLLATE " + CheckedCollation(Collation);
    if (!AutoIncrement && !DefaultValue.empty() && DefaultValue != std::string(1, '\0'))
        text += " DEFAULT " + DefaultValue;
    if (AutoIncrement) {
        text += " IDENTITY";
        if (Increment > 0)
            text += fmt::format("({}, {})", Seed, Increment);
        if (NotForRepl)
            text += " NOT FOR REPLICATION";
    }
    if (IsRowGuidCol)
        text += " ROWGUIDCOL";
    text += NotNull ? " NOT NULL" : " NULL";
    return text;
}

// ---- indexes -------------------------------------------------------------------------------

void TMsSqlIndex::SetPrimary(bool value)
{
    Primary = value;
    if (value && !FClusteredSetByUser)
        Clustered = true;
}

void TMsSqlIndex::Assign(const TCoreNamedItem& source)
{
    TCoreIndex::Assign(source);
    if (auto* s = dynamic_cast<const TMsSqlIndex*>(&source)) {
        SourceItemId = s->SourceItemId;
        FileGroup = s->FileGroup;
        Options = s->Options;
        Clustered = s->Clustered;
        IsConstraint = s->IsConstraint;
        FClusteredSetByUser = s->FClusteredSetByUser;
    }
}

std::string TMsSqlIndex::GetCreateSQL(int version) const
{
    auto* table = dynamic_cast<TMsSqlTable*>(GetOwnerItem());
    if (!table)
        throw Exception::Fmt("Index {} has no table", Name);
    TMsIndexDDLParams p;
    // A server-made constraint name is left out: the server names the key again.
    const bool systemName = (Name.rfind("PK__" + table->Name + "__", 0) == 0 ||
                             Name.rfind("UQ__" + table->Name + "__", 0) == 0) &&
                            Name.size() > table->Name.size() + 6;
    p.IndexName = systemName ? std::string() : Name;
    // Pre-bracketed: the builder keeps quoted names as they are, so "]" is doubled here.
    p.TableName = BracketMsIdent(table->Name);
    p.TableOwner = table->NameSpace.empty() ? std::string() : BracketMsIdent(table->NameSpace);
    std::string columns;
    for (const auto* part : Parts()) {
        if (!columns.empty())
            columns += ", ";
        columns += BracketMsIdent(part->FieldName);
        if (part->Desc)
            columns += " DESC";
    }
    p.Columns = columns;
    p.FileGroup = FileGroup;
    p.Options = Options;
    p.IsConstraint = IsConstraint;
    p.Clustered = Clustered;
    p.Primary = Primary;
    p.Unique = Unique || Primary;
    return MsIndexDDL(version, p);
}

// ---- foreign keys --------------------------------------------------------------------------

TMSFKAction TMsSqlForeignKey::GetMsDeleteAction() const { return ToMsAction(DeleteAction); }
TMSFKAction TMsSqlForeignKey::GetMsUpdateAction() const { return ToMsAction(UpdateAction); }

void TMsSqlForeignKey::Assign(const TCoreNamedItem& source)
{
    TCoreForeignKey::Assign(source);
    if (auto* s = dynamic_cast<const TMsSqlForeignKey*>(&source)) {
        SourceItemId = s->SourceItemId;
        WithCheck = s->WithCheck;
        Disabled = s->Disabled;
    }
}

std::string TMsSqlForeignKey::GetCreateSQL(int version) const
{
    auto* table = dynamic_cast<TMsSqlTable*>(GetOwnerItem());
    if (!table)
        throw Exception::Fmt("Foreign key {} has no table", Name);
    const std::string prefix = "FK__" + table->Name + "__";
    const bool systemNamed = Name.size() > prefix.size() && Name.compare(0, prefix.size(), prefix) == 0;
    TMsForeignKeyParams p;
    p.Name = (!systemNamed || Disabled) ? Name : std::string();
    p.TableName = BracketMsIdent(table->Name);
    p.TableOwner = table->NameSpace.empty() ? std::string() : BracketMsIdent(table->NameSpace);
    p.Columns = BracketedList(KeyColumns);
    p.RefTable = BracketMsIdent(ForeignTableName);
    p.RefOwner = ForeignTableSchema.empty() ? std::string() : BracketMsIdent(ForeignTableSchema);
    p.RefColumns = BracketedList(ForeignKeyColumns);
    p.UpdateAction = GetMsUpdateAction();
    p.DeleteAction = GetMsDeleteAction();
    p.WithActions = IsMsSql2000OrLater(version);
    p.Disabled = Disabled;
    p.WithCheck = WithCheck;
    return MsAddForeignKeyDDL(p);
}

// ---- tables and views ----------------------------------------------------------------------

TMsSqlField* TMsSqlTable::FindField(const std::string& name) const
{
    for (auto* field : Fields())
        if (SameObjectName(field->Name, name, false))
            return static_cast<TMsSqlField*>(field);
    return nullptr;
}

bool TMsSqlTable::HasTextImageColumn() const
{
    for (auto* field : Fields())
        if (IsMsTextImageType(static_cast<TMsSqlField*>(field)->MsFieldType))
            return true;
    return false;
}

void TMsSqlTable::Assign(const TCoreNamedItem& source)
{
    TCoreTable::Assign(source);
    if (auto* s = dynamic_cast<const TMsSqlTable*>(&source)) {
        SourceItemId = s->SourceItemId;
        FileGroup = s->FileGroup;
        TextFileGroup = s->TextFileGroup;
    }
}

std::string TMsSqlTable::GetQuotedName() const
{
    return NameSpace.empty() ? BracketMsIdent(Name) : BracketMsIdent(NameSpace) + "." + BracketMsIdent(Name);
}

std::string TMsSqlTable::GetCreateTableSQL(int version) const
{
    std::string columns;
    for (auto* field : Fields()) {
        if (!columns.empty())
            columns += ",\r\n";
        columns += "    " + static_cast<TMsSqlField*>(field)->GetColumnDefinition(version);
    }
    std::string suffix;
    if (!FileGroup.empty())
        suffix += "\r\nON " + BracketMsIdent(FileGroup);
    if (!TextFileGroup.empty() && HasTextImageColumn())
        suffix += "\r\nTEXTIMAGE_ON " + BracketMsIdent(TextFileGroup);
    return "CREATE TABLE " + GetQuotedName() + "(\r\n" + columns + "\r\n)" + suffix + "\r\nGO";
}

std::unique_ptr<TCoreFields> TMsSqlTable::CreateFields()
{
    return std::make_unique<TCoreFields>(this, [] { return std::make_unique<TMsSqlField>(); });
}

std::unique_ptr<TCoreIndexes> TMsSqlTable::CreateIndexes()
{
    return std::make_unique<TCoreIndexes>(this, [] { return std::make_unique<TMsSqlIndex>(); });
}

std::unique_ptr<TCoreForeignKeys> TMsSqlTable::CreateForeignKeys()
{
    return std::make_unique<TCoreForeignKeys>(this, [] { return std::make_unique<TMsSqlForeignKey>(); });
}

std::unique_ptr<TCoreFields> TMsSqlView::CreateFields()
{
    return std::make_unique<TCoreFields>(this, [] { return std::make_unique<TMsSqlField>(); });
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
            auto* field = static_cast<TMsSqlField*>(collection.Add());
            field->Name = MsRowText(*query, "COLUMN_NAME");
            if (namesOnly)
                continue;
            const std::string typeName = MsRowText(*query, "DATA_TYPE");
            field->SetMsFieldType(StrToMsFieldType(typeName));
            field->TypeName = typeName;
            field->UserType = typeName;
            if (MsFieldTypeHasScale(field->MsFieldType)) {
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

// Primary keys and unique constraints, so that key columns of existing tables can be found.
class TMsSqlRefreshIndexesProvider : public TRefreshCollectionProvider {
public:
    void Refresh(TCoreDatabase& database, TCoreNamedItem* owner, bool,
                 TCoreNamedItemCollection& collection) const override
    {
        auto* db = AsMsSql(database);
        if (!db || !owner)
            return;
        const std::string sql =
            "SELECT tc.CONSTRAINT_NAME, tc.CONSTRAINT_TYPE, k.COLUMN_NAME "
            "FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS tc "
            "INNER JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE k ON k.CONSTRAINT_SCHEMA = tc.CONSTRAINT_SCHEMA "
            "AND k.CONSTRAINT_NAME = tc.CONSTRAINT_NAME WHERE tc.CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE') AND " +
            OwnerCondition("tc.TABLE_SCHEMA", "tc.TABLE_NAME", *owner) +
            " ORDER BY tc.CONSTRAINT_TYPE, tc.CONSTRAINT_NAME, k.ORDINAL_POSITION";
        TDataSetPtr query = db->CreateQuery(sql, qfForwardOnly);
        TMsSqlIndex* index = nullptr;
        for (query->Open(); !query->Eof(); query->Next()) {
            const std::string name = MsRowText(*query, "CONSTRAINT_NAME");
            if (!index || index->Name != name) {
                index = static_cast<TMsSqlIndex*>(collection.Add());
                index->Name = name;
                index->IsConstraint = true;
                index->Unique = true;
                index->SetPrimary(SameTextAscii(MsRowText(*query, "CONSTRAINT_TYPE"), "PRIMARY KEY"));
            }
            index->Parts().Add()->FieldName = MsRowText(*query, "COLUMN_NAME");
        }
        query->Close();
    }
};

const TMsSqlRefreshTablesProvider kTablesProvider("BASE TABLE");
const TMsSqlRefreshTablesProvider kViewsProvider("VIEW");
const TMsSqlRefreshFieldsProvider kFieldsProvider;
const TMsSqlRefreshIndexesProvider kIndexesProvider;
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
    if (&collection == &Indexes())
        return &kIndexesProvider;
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

void TMsSqlDatabase::CopySettingsTo(TMSDatabase& target, const std::string& databaseName) const
{
    target.SetHost(Port.empty() ? Host : Host + "," + Port);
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
