/*
 * Reads the catalog of an Access file into the tables, views, columns, indexes and foreign keys of
 * the core model, and manages the connection and queries this needs. Connecting opens the file
 * into a connection object that the database shares with its queries; the refresh functions,
 * reached through one provider set, then read from that open file. Table definitions come from a
 * cache that a disconnect clears. Column types go in two steps, from the file's kinds to ADO codes
 * and from those to field types. A refresh needs a connected database, since File() raises
 * otherwise.
 */
#include "metadata/access/AccessMeta.h"

#include "framework/NamedStrings.h"
#include "metadata/access/MdbReader.h"
#include "metadata/OleDbConnectionString.h"
#include "platform/ado/AdoConnectionString.h"
#include "platform/ado/AdoErrors.h"
#include "platform/base/Utf.h"

#include <ctime>

namespace orvex {

namespace {

// ADO data types used below.
enum : int {
    adSmallInt = 2, adInteger = 3, adSingle = 4, adDouble = 5, adCurrency = 6, adDate = 7, adBSTR = 8, adError = 10,
    adBoolean = 11, adDecimal = 14, adTinyInt = 16, adUnsignedTinyInt = 17, adUnsignedSmallInt = 18, adUnsignedInt = 19,
    adBigInt = 20, adUnsignedBigInt = 21, adFileTime = 64, adGUID = 72, adBinary = 128, adChar = 129, adWChar = 130,
    adNumeric = 131, adDBDate = 133, adDBTime = 134, adDBTimeStamp = 135, adChapter = 136, adVarNumeric = 139,
    adVarChar = 200, adLongVarChar = 201, adVarWChar = 202, adLongVarWChar = 203, adVarBinary = 204, adLongVarBinary = 205,
};

// The catalog table of an item: exactly its name, tables only.
const mdb::TMdbObject* CatalogTable(TADOXDatabase& db, const TCoreNamedItem& item)
{
    return db.File().FindTableExact(item.Name);
}

// What ADOX reports as a column's precision (0 for the kinds without one).
int AdoPrecision(const mdb::TMdbColumn& c)
{
    // A 0 here makes the callers use the column's length as the field size instead. Only Decimal
    // has a precision that differs from column to column.
    switch (c.Type) {
    case mdb::mctByte: return 3;
    case mdb::mctInteger: return 5;
    case mdb::mctLong: return 10;
    case mdb::mctSingle: return 7;
    case mdb::mctDouble: return 15;
    case mdb::mctCurrency: return 19;
    case mdb::mctDecimal: return c.Precision;
    default: return 0;
    }
}

// Digits after the decimal point, the counterpart of AdoPrecision: fixed at four for Currency, the
// column's own for Decimal, 0 for other kinds.
int AdoScale(const mdb::TMdbColumn& c)
{
    switch (c.Type) {
    case mdb::mctCurrency: return 4;
    case mdb::mctDecimal: return c.Scale;
    default: return 0;
    }
}

// Adds names only, and only of objects that UserTable() accepts. Columns, indexes and keys are
// filled by the table providers below.
void RefreshTableList(TADOXDatabase& db, TCoreNamedItemCollection& collection)
{
    for (const mdb::TMdbObject& o : db.File().Objects()) {
        if (!o.UserTable())
            continue;
        collection.Add()->Name = o.Name;
    }
}

// Whether a column, given by its position in the table definition, holds dates too early for
// datetime. The size check comes first, so a position beyond the returned list counts as "no early
// dates" instead of being read. Callers ask only for Date/Time columns.
bool EarlyDate(TADOXDatabase& db, const mdb::TMdbTable& def, std::size_t column)
{
    const std::vector<bool> early = db.Connection().EarlyDateColumns(def.Name);
    return column < early.size() && early[column];
}

// Precision and scale of a column: a calculated Decimal result states none of its own (each
// value carries its scale), so those that hold every value of the column, within 38 digits.
void SetDecimalDigits(TADOXDatabase& db, const mdb::TMdbTable& def, std::size_t column, TCoreField& field)
{
    const mdb::TMdbColumn& c = def.Columns[column];
    if (!c.Calculated || c.Type != mdb::mctDecimal)
        return;
    // Replaces the values the caller took from AdoPrecision and AdoScale, so it must run after
    // them. In a field, Size holds the number of digits and Precision the scale: a result of (12,
    // 3) gives Size 12 and Precision 3.
    const auto [precision, scale] = db.Connection().CalculatedDecimalType(def.Name, column);
    field.Size = precision;
    field.Precision = scale;
}

// Joins two sources: a select without rows gives the names and their order, the table definition
// gives type, size, default and description, matched by exact name. With namesOnly set, only the
// names are filled. An owner that is no table in the catalog leaves the list as it was.
void RefreshColumnList(TADOXDatabase& db, TCoreNamedItem& owner, bool namesOnly, TCoreFields& fields)
{
    if (!CatalogTable(db, owner))
        return;
    const mdb::TMdbTable& def = db.TableDefinition(owner.Name);
    // The query gives the column order and the columns a query returns.
    std::vector<std::string> names;
    {
        // The condition 1=2 never holds, so the query has columns but no rows. OpenQuery hands out
        // the database's one shared query, so the names are copied and the query closed before
        // anything else can reuse it.
        TDataSet& q = db.OpenQuery("select * from " + db.BuildQualifiedName(owner.Name, owner.NameSpace, true) + " where 1=2", 0);
        for (int i = 0; i < q.FieldCount(); ++i)
            names.push_back(q.FieldName(i));
        q.Close();
    }
    for (const std::string& name : names) {
        TCoreField* field = fields.Add();
        field->Name = name;
        const mdb::TMdbColumn* column = nullptr;
        for (const auto& c : def.Columns)
            if (c.Name == name) {
                column = &c;
                break;
            }
        if (namesOnly)
            continue;
        if (column) {
            // The file's own definition is the source from here on; the select above told no more
            // than the name.
            field->NotNull = column->NeverNull();
            // "Date/Time Extended" has no ADO type of its own; a Date/Time column holding dates
            // before datetime's first year needs datetime2 as well.
            const bool wide = column->Type == mdb::mctExtDateTime ||
                              (column->Type == mdb::mctDateTime &&
                               EarlyDate(db, def, static_cast<std::size_t>(column - def.Columns.data())));
            field->FieldType = wide ? sqlftDatetime2 : MapAdoType(AdoTypeOfAccessColumn(column->Type, column->Fixed));
            // Kinds with a precision use it as the size, the others their length: a Long column
            // gets Size 10, a Text column of length 50 has precision 0 and gets Size 50.
            const int precision = AdoPrecision(*column);
            field->Size = precision > 0 ? precision : column->Length;
            field->Precision = AdoScale(*column);
            // The column pointer points into def.Columns, so subtracting the start of that array
            // gives the column's position.
            SetDecimalDigits(db, def, static_cast<std::size_t>(column - def.Columns.data()), *field);
            field->DefaultValue = column->DefaultValue;
            field->Comment = column->Description;
            field->AutoIncrement = column->AutoNumber;
            // A positive NextAutoNumber becomes the seed, anything else gives 1: 58 gives Seed 58,
            // and 0 gives Seed 1.
            if (column->AutoNumber) {
                field->Increment = 1;
                field->Seed = def.NextAutoNumber > 0 ? def.NextAutoNumber : 1;
            }
        } else {
            // The query returned a name the definition does not hold. The field stays in the list
            // with an unknown type, which raises the warning below.
            field->FieldType = sqlftUnknown;
        }
        if (field->FieldType == sqlftUnknown)
            db.AddWarning(cwUnknownFieldType, owner.Name, owner.NameSpace, field->Name);
    }
}

// Takes the indexes that ListedAccessIndexes lets through, so those left out there, and the
// warnings for them, are the same with and without namesOnly.
void RefreshIndexList(TADOXDatabase& db, TCoreTable& table, bool namesOnly, TCoreIndexes& indexes)
{
    if (!CatalogTable(db, table))
        return;
    const mdb::TMdbTable& def = db.TableDefinition(table.Name);
    for (const mdb::TMdbIndex* listed : ListedAccessIndexes(db, def, table.Name, table.NameSpace)) {
        const mdb::TMdbIndex& ix = *listed;
        TCoreIndex* index = indexes.Add();
        index->Name = ix.Name;
        // Without parts there are no columns to compare, so a names-only list skips the removal of
        // duplicates below and can be longer than the full one.
        if (namesOnly)
            continue;
        index->Primary = ix.Kind == mdb::TMdbIndexKind::Primary;
        index->Unique = ix.Unique;
        for (const mdb::TMdbIndexColumn& c : ix.Columns) {
            TCoreIndexPart* part = index->Parts().Add();
            part->FieldName = c.Name;
            part->Desc = c.Descending;
        }
    }
    // One index per set of columns, the primary key (then a unique one) kept over a plain
    // index that comes before it: Access often indexes a key column twice.
    if (!namesOnly)
        table.RemoveDuplicateIndexes();
}

// Reads the relationships of the whole file and keeps those where this table holds the referring
// columns. Relationships where it is merely the referenced table are left to the other table's
// list.
void RefreshForeignKeyList(TADOXDatabase& db, TCoreTable& table, bool namesOnly, TCoreForeignKeys& keys)
{
    if (!CatalogTable(db, table))
        return;
    for (const mdb::TMdbRelationship& r : db.File().ReadRelationships()) {
        // Relationships without enforced integrity are no constraint: the data may break them.
        if (r.Table != table.Name || !r.Enforced())
            continue;
        TCoreForeignKey* key = keys.Add();
        key->Name = r.Name;
        if (namesOnly)
            continue;
        key->ForeignTableName = r.ReferencedTable;
        // Cascading deletes take precedence over setting null when both are flagged. For updates
        // there are just two outcomes, cascade or no action.
        key->DeleteAction = r.CascadeDeletes() ? fkaCascade : r.CascadeNull() ? fkaSetNull : fkaNoAction;
        key->UpdateAction = r.CascadeUpdates() ? fkaCascade : fkaNoAction;
        for (std::size_t i = 0; i < r.Columns.size(); ++i) {
            key->KeyColumns.Add(r.Columns[i]);
            // The size check comes first, so a list of referenced columns shorter than the key's
            // own is never read past its end.
            if (i < r.ReferencedColumns.size() && !r.ReferencedColumns[i].empty())
                key->ForeignKeyColumns.Add(r.ReferencedColumns[i]);
        }
    }
}

// Saved SELECT queries are the file's views, with their SQL text.
void RefreshViewList(TADOXDatabase& db, TCoreNamedItemCollection& collection)
{
    for (const mdb::TMdbQuery& q : db.File().Queries()) {
        if (q.System || q.Type != mdb::mqtSelect)
            continue;
        // The cast holds because this function is registered for the Views collection alone.
        auto* view = static_cast<TCoreView*>(collection.Add());
        view->Name = q.Name;
        // Views made through CreateViews are of this class and keep the SQL; another view class
        // gets just the name.
        if (auto* adox = dynamic_cast<TADOXView*>(view))
            adox->SqlText = q.Sql;
    }
}

// A view's columns are those its rows give, described as the table columns they come from. A
// query whose rows this reader cannot compute raises the error naming it, as the column query of
// any source does.
void RefreshViewColumnList(TADOXDatabase& db, TCoreView& view, bool namesOnly, TCoreFields& fields)
{
    // Queries that are not selects give no columns, in line with RefreshViewList, which does not
    // list them as views.
    const mdb::TMdbQuery* query = db.File().FindQuery(view.Name);
    if (!query || query->Type != mdb::mqtSelect)
        return;
    std::vector<std::pair<std::string, int>> columns; // name, table column
    std::string table;
    {
        // A query of its own, so the shared one behind OpenQuery and whatever it has open are left
        // alone.
        auto q = db.CreateQuery("select * from " + db.BuildQualifiedName(view.Name, view.NameSpace, true) + " where 1=2", 0);
        q->Open();
        // CreateQuery makes a TAccessQuery, so the cast holds. It tells which table the rows come
        // from and, for each field, the position of its column in that table.
        auto& access = static_cast<TAccessQuery&>(*q);
        table = access.SourceTable();
        for (int i = 0; i < q->FieldCount(); ++i)
            columns.emplace_back(q->FieldName(i), access.SourceColumn(i));
        q->Close();
    }
    const mdb::TMdbTable& def = db.TableDefinition(table);
    for (const auto& [name, index] : columns) {
        TCoreField* field = fields.Add();
        field->Name = name;
        if (namesOnly)
            continue;
        // Must be handled before the position is used: cast to std::size_t, -1 would become the
        // largest value and index far outside def.Columns.
        if (index < 0) { // COUNT(*)
            field->FieldType = sqlftInteger;
            field->NotNull = true;
            continue;
        }
        const mdb::TMdbColumn& column = def.Columns[static_cast<std::size_t>(index)];
        field->NotNull = column.NeverNull();
        // The same rules as in RefreshColumnList, so a view column gets the type and size of the
        // table column behind it. Default value and automatic numbering are not carried over.
        const bool wide = column.Type == mdb::mctExtDateTime ||
                          (column.Type == mdb::mctDateTime && EarlyDate(db, def, static_cast<std::size_t>(index)));
        field->FieldType = wide ? sqlftDatetime2 : MapAdoType(AdoTypeOfAccessColumn(column.Type, column.Fixed));
        const int precision = AdoPrecision(column);
        field->Size = precision > 0 ? precision : column.Length;
        field->Precision = AdoScale(column);
        SetDecimalDigits(db, def, static_cast<std::size_t>(index), *field);
        field->Comment = column.Description;
        if (field->FieldType == sqlftUnknown)
            db.AddWarning(cwUnknownFieldType, view.Name, view.NameSpace, field->Name);
    }
}

const TListRefreshProvider<TADOXDatabase> kTablesProvider(RefreshTableList);
const TListRefreshProvider<TADOXDatabase> kViewsProvider(RefreshViewList);
const TEmptyRefreshProvider kNoProvider;
// The lambda passes the table on as the TCoreNamedItem that RefreshColumnList takes.
const TSubListRefreshProvider<TADOXDatabase, TCoreTable, TCoreFields> kTableFieldsProvider(
    [](TADOXDatabase& db, TCoreTable& table, bool namesOnly, TCoreFields& fields) {
        RefreshColumnList(db, table, namesOnly, fields);
    });
const TSubListRefreshProvider<TADOXDatabase, TCoreTable, TCoreIndexes> kTableIndexesProvider(RefreshIndexList);
const TSubListRefreshProvider<TADOXDatabase, TCoreTable, TCoreForeignKeys> kTableFKProvider(RefreshForeignKeyList);

const TSubListRefreshProvider<TADOXDatabase, TCoreView, TCoreFields> kViewFieldsProvider(RefreshViewColumnList);

// The one place that ties each kind of collection to its refresh function. The
// GetRefreshProviderClass methods of database, table and view all look here. It holds addresses,
// so the providers above must live as long as it does, which namespace scope ensures.
const TRefreshProviderSet kProviders{.Tables = &kTablesProvider,
                                     .Views = &kViewsProvider,
                                     .TableFields = &kTableFieldsProvider,
                                     .TableIndexes = &kTableIndexesProvider,
                                     .TableForeignKeys = &kTableFKProvider,
                                     .ViewFields = &kViewFieldsProvider};

// Names a query after the local day of the month and the time: on the 7th at 14:05:09 it is
// Query07140509. Queries made within the same second share a name, so it cannot serve as a unique
// key.
std::string QueryComponentName()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The format gives eight digits, which with the closing null take 9 of the 16 bytes.
    char buf[16];
    std::strftime(buf, sizeof buf, "%d%H%M%S", &local);
    return std::string("Query") + buf;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TSQLFieldType MapAdoType(int adoDataType)
{
    // Second step of the type mapping. Signed and unsigned codes of one width share a field type,
    // so an Access Byte, passed on as adUnsignedTinyInt, becomes sqlftTinyint. The 0 that
    // AdoTypeOfAccessColumn returns for kinds without a code ends in the default, and the column
    // refreshes then warn.
    switch (adoDataType) {
    case adSmallInt:
    case adUnsignedSmallInt: return sqlftSmallint;
    case adInteger:
    case adError:
    case adUnsignedInt:
    case adChapter: return sqlftInteger;
    case adSingle: return sqlftReal; // four bytes, as on the server's real
    case adDouble:
    case adFileTime:
    case adVarNumeric: return sqlftDouble;
    case adCurrency: return sqlftCurrency;
    case adDate: return sqlftDatetime; // an Access Date/Time holds the time of day as well
    case adDBDate: return sqlftDate;
    case adBSTR: return sqlftBSTR;
    case adBoolean: return sqlftBoolean;
    case adDecimal: return sqlftDecimal;
    case adTinyInt:
    case adUnsignedTinyInt: return sqlftTinyint;
    case adBigInt:
    case adUnsignedBigInt: return sqlftBigint;
    case adGUID: return sqlftGUID;
    case adBinary: return sqlftBinary;
    case adChar: return sqlftChar;
    case adWChar: return sqlftWChar;
    case adNumeric: return sqlftNumeric;
    case adDBTime: return sqlftTime;
    case adDBTimeStamp: return sqlftTimestamp;
    case adVarChar: return sqlftVarchar;
    case adLongVarChar: return sqlftLongvarchar;
    case adVarWChar: return sqlftWVarchar;
    case adLongVarWChar: return sqlftWLongvarchar;
    case adVarBinary: return sqlftVarbinary;
    case adLongVarBinary: return sqlftLongvarbinary;
    default: return sqlftUnknown;
    }
}

int AdoTypeOfAccessColumn(int mdbColumnType, bool fixed)
{
    // First step of the type mapping. The fixed flag matters for Binary alone; Text is
    // variable-length wide text either way. mctExtDateTime also ends in the default, which is why
    // the column refreshes test for it before they call this.
    switch (mdbColumnType) {
    case mdb::mctBoolean: return adBoolean;
    case mdb::mctByte: return adUnsignedTinyInt;
    case mdb::mctInteger: return adSmallInt;
    case mdb::mctLong: return adInteger;
    case mdb::mctCurrency: return adCurrency;
    case mdb::mctSingle: return adSingle;
    case mdb::mctDouble: return adDouble;
    case mdb::mctDateTime: return adDate;
    case mdb::mctBinary: return fixed ? adBinary : adVarBinary;
    case mdb::mctText: return adVarWChar;
    case mdb::mctOle: return adLongVarBinary;
    case mdb::mctMemo: return adLongVarWChar;
    case mdb::mctGuid: return adGUID;
    case mdb::mctDecimal: return adNumeric;
    default: return 0; // attachments, multi-valued fields and unknown kinds
    }
}

TForeignKeyAction MapAdoRuleToAction(int rule)
{
    // ADOX numbers its key rules from 0, which stands for no action; unknown numbers are treated
    // the same. RefreshForeignKeyList takes its actions from the relationship flags and does not
    // come through here.
    switch (rule) {
    case 1: return fkaCascade;
    case 2: return fkaSetNull;
    case 3: return fkaSetDefault;
    default: return fkaNoAction;
    }
}

// Returns pointers into def.Indexes, so the result is valid only while def is. A problem with the
// table's indexes as a whole gives a warning with no index name, and the indexes that are present
// are still gone through.
std::vector<const mdb::TMdbIndex*> ListedAccessIndexes(TCoreDatabase& db, const mdb::TMdbTable& def,
                                                       const std::string& table, const std::string& schema)
{
    std::vector<const mdb::TMdbIndex*> listed;
    if (!def.IndexProblem.empty())
        db.AddWarning(cwIndexNotRead, table, schema, {});
    for (const mdb::TMdbIndex& ix : def.Indexes) {
        // Checked before Problem, so an index that merely backs a relationship is left out without
        // a warning even when it has one.
        if (ix.Kind == mdb::TMdbIndexKind::ForeignKey)
            continue;
        if (!ix.Problem.empty()) {
            db.AddWarning(cwIndexNotRead, table, schema, ix.Name);
            continue;
        }
        listed.push_back(&ix);
    }
    return listed;
}

const TRefreshCollectionProvider* TADOXTable::GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const
{
    return kProviders.ForTable(collection);
}

// A source of another class has no SQL to give, and SqlText then keeps its present value.
void TADOXView::Assign(const TCoreNamedItem& source)
{
    TCoreView::Assign(source);
    if (auto* v = dynamic_cast<const TADOXView*>(&source))
        SqlText = v->SqlText;
}

const TRefreshCollectionProvider* TADOXView::GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const
{
    return kProviders.ForView(collection);
}

// ---------------------------------------------------------------------------------------------

TADOXDatabase::TADOXDatabase()
    : FConnection(std::make_shared<TAccessConnection>()), FDefinitions(std::make_unique<mdb::TMdbTableCache>())
{
    static int counter = 0;
    // The query shares the connection object, so it sees the file that a later DoConnect opens and
    // need not be made again.
    FQuery = std::make_unique<TAccessQuery>(FConnection);
    FQuery->Name = "ADOQuery" + std::to_string(++counter);
}

TADOXDatabase::~TADOXDatabase()
{
    // The query goes before the file it reads from. The file is closed explicitly because a query
    // from CreateQuery may keep the shared connection alive; it then finds a connection without a
    // file.
    FQuery.reset();
    FConnection->File.reset();
}

std::unique_ptr<TCoreTables> TADOXDatabase::CreateTables()
{
    // The factory makes every table added to the collection a TADOXTable, whose
    // GetRefreshProviderClass leads to the providers above.
    return std::make_unique<TCoreTables>(this, [] { return std::make_unique<TADOXTable>(); });
}

std::unique_ptr<TCoreViews> TADOXDatabase::CreateViews()
{
    return std::make_unique<TCoreViews>(this, [] { return std::make_unique<TADOXView>(); });
}

// The open file is the whole connection state; no separate flag has to be kept in step with it.
bool TADOXDatabase::GetConnected() const { return FConnection->File != nullptr; }

const TRefreshCollectionProvider* TADOXDatabase::GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const
{
    return kProviders.ForDatabase(collection);
}

// Access to the open file for all refresh functions, raising an error with the database's name
// when there is none. The reference must not be kept across a disconnect, which closes the file.
mdb::TMdbFile& TADOXDatabase::File() const
{
    if (!FConnection->File)
        throw EDatabaseError(FormatNamedString("sAccessDatabaseNotConnected", "The Access database '%s' is not connected", FName));
    return *FConnection->File;
}

// Looked up by name through the cache. DoDisconnect clears it, so a definition must not be held
// across a disconnect or reconnect.
const mdb::TMdbTable& TADOXDatabase::TableDefinition(const std::string& name)
{
    return FDefinitions->Get(File(), name);
}

bool TADOXDatabase::DoConnect()
{
    // Drops the old file and its cached definitions first, so a reconnect cannot answer from the
    // previous file. When a check below raises, the database is left disconnected.
    DoDisconnect();
    const std::string connectionString = GetConnectionString();
    TAdoTarget target = TranslateAdoConnectionString(connectionString);
    if (target.Kind != TAdoTargetKind::Access)
        throw EDatabaseError(FormatNamedString(
            "sAccessNeedsJetProvider",
            "An Access database is opened with the provider Microsoft.Jet.OLEDB.4.0 or Microsoft.ACE.OLEDB.12.0, not '%s'",
            target.Provider));
    if (target.AccessFile.empty())
        throw EDatabaseError(GetNamedString("sAccessNoDataSource", "The connection string names no Access database file (Data Source)"));
    // The file is read directly: isolation levels and database passwords play no part.
    FConnection->File = mdb::TMdbFile::Open(target.AccessFile);
    ServerKind = OleDbServerKind(connectionString);
    if (ServerKind == skUnknown) // the ACE provider names an Access file too
        ServerKind = skAccess;
    return GetConnected();
}

bool TADOXDatabase::DoDisconnect()
{
    // The query is closed before its file. Running this with nothing connected is allowed, and
    // DoConnect relies on it for the first connect.
    if (FQuery)
        FQuery->Close();
    FConnection->File.reset();
    FDefinitions->Clear();
    FInTransaction = false;
    return true;
}

// Runs every statement on the one shared query, so each call ends the previous result. The caller
// must be done with the returned reference before the next call; rows needed side by side come
// from CreateQuery.
TDataSet& TADOXDatabase::OpenQuery(const std::string& sql, int flags)
{
    if (FQuery->Active())
        FQuery->Close();
    FQuery->SetSql(sql);
    // With qfExecute the statement is run and no result is opened, so the returned dataset has no
    // rows to read.
    if (flags & qfExecute)
        FQuery->ExecSQL();
    else
        FQuery->Open();
    return *FQuery;
}

// Returns a separate query that the caller owns and has to open itself. The flags are ignored.
TDataSetPtr TADOXDatabase::CreateQuery(const std::string& sql, int)
{
    auto query = std::make_unique<TAccessQuery>(FConnection);
    query->Name = QueryComponentName();
    query->SetSql(sql);
    return query;
}

// ---------------------------------------------------------------------------------------------

std::string TAccessDatabase::GetDefaultSchema() const
{
    // The file name without folder and last extension: "/data/sales.2020.accdb" gives
    // "sales.2020". The folder is cut first so that a dot in a folder name is not taken for the
    // extension, and a leading dot is kept, so ".mdb" stays whole.
    std::string name = GetName();
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

std::string TAccessDatabase::GetConnectionString() const
{
    const std::string path = GetName();
    std::size_t dot = path.rfind('.');
    std::size_t slash = path.find_last_of("/\\");
    // The dot must come after the last separator to start an extension: in "/old.accdb/sales" it
    // belongs to the folder, so the Jet provider is chosen.
    const bool accdb = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                       SameTextAscii(path.substr(dot), ".accdb");
    std::vector<std::pair<std::string, std::string>> pairs{
        {"Provider", accdb ? "Microsoft.ACE.OLEDB.12.0" : "Microsoft.Jet.OLEDB.4.0"}};
    // The key the password goes under depends on the login: with one, it is the user's password;
    // without one, it is the password of the database file. With neither, no credentials are
    // written.
    if (!Login.empty()) {
        pairs.insert(pairs.end(), {{"Data Source", path}, {"Persist Security Info", "True"}, {"User ID", Login}, {"Password", Password}});
        return BuildOleDbConnectionString(pairs) + ";";
    }
    if (!Password.empty()) {
        pairs.insert(pairs.end(), {{"Data Source", path}, {"Jet OLEDB:Database Password", Password}});
        return BuildOleDbConnectionString(pairs);
    }
    pairs.insert(pairs.end(), {{"Data Source", path}, {"Persist Security Info", "False"}});
    return BuildOleDbConnectionString(pairs);
}

bool TAccessDatabase::DoConnect()
{
    bool connected = TADOXDatabase::DoConnect();
    // Set after the base call, which assigns a kind worked out from the connection string; for
    // this class it is Access in any case.
    ServerKind = skAccess;
    return connected;
}

} // namespace orvex
