#pragma once
// Source database given by a full OLE DB connection string. There is no OLE DB here: the string
// is served where an equivalent exists (see platform/ado/AdoConnectionString.h):
//   MSDASQL                                    -> the ODBC connection it wraps
//   SQLOLEDB, SQLNCLI                          -> the FreeTDS ODBC driver
//   Microsoft.Jet.OLEDB.4.0, Microsoft.ACE.OLEDB.12.0 -> the Access file, read through libmdb
//   any other provider                          -> Connect raises EDatabaseError naming it
// The catalog is read as the OLE DB schema rowsets TABLES, COLUMNS, INDEXES, PRIMARY_KEYS,
// FOREIGN_KEYS and TABLE_CONSTRAINTS, built from the equivalent ODBC catalog calls or from the
// Access catalog; rows come through the ODBC dataset or the Access query.
#include "metadata/access/AccessQuery.h"
#include "metadata/CoreMeta.h"
#include "metadata/odbc/OdbcSourceNeeds.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class TADOConnection;
class TODBCDatabase;
class TOdbcQuickQuery;

// DBTYPE indicators and DBCOLUMNFLAGS bits used by the schema rowsets.
enum : int {
    DBTYPE_EMPTY = 0, DBTYPE_NULL = 1, DBTYPE_I2 = 2, DBTYPE_I4 = 3, DBTYPE_R4 = 4, DBTYPE_R8 = 5, DBTYPE_CY = 6,
    DBTYPE_DATE = 7, DBTYPE_BSTR = 8, DBTYPE_IDISPATCH = 9, DBTYPE_ERROR = 10, DBTYPE_BOOL = 11, DBTYPE_VARIANT = 12,
    DBTYPE_IUNKNOWN = 13, DBTYPE_DECIMAL = 14, DBTYPE_I1 = 16, DBTYPE_UI1 = 17, DBTYPE_UI2 = 18, DBTYPE_UI4 = 19,
    DBTYPE_I8 = 20, DBTYPE_UI8 = 21, DBTYPE_FILETIME = 64, DBTYPE_GUID = 72, DBTYPE_BYTES = 128, DBTYPE_STR = 129,
    DBTYPE_WSTR = 130, DBTYPE_NUMERIC = 131, DBTYPE_UDT = 132, DBTYPE_DBDATE = 133, DBTYPE_DBTIME = 134,
    DBTYPE_DBTIMESTAMP = 135, DBTYPE_HCHAPTER = 136, DBTYPE_PROPVARIANT = 138, DBTYPE_VARNUMERIC = 139, DBTYPE_XML = 141,
    DBTYPE_VECTOR = 0x1000, DBTYPE_ARRAY = 0x2000, DBTYPE_BYREF = 0x4000,
};
enum : std::uint32_t {
    DBCOLUMNFLAGS_WRITE = 0x4, DBCOLUMNFLAGS_WRITEUNKNOWN = 0x8, DBCOLUMNFLAGS_ISFIXEDLENGTH = 0x10,
    DBCOLUMNFLAGS_ISNULLABLE = 0x20, DBCOLUMNFLAGS_MAYBENULL = 0x40, DBCOLUMNFLAGS_ISLONG = 0x80,
    DBCOLUMNFLAGS_ISROWVER = 0x200,
};

// The model's type of an OLE DB type indicator with the column flags of the COLUMNS rowset.
TSQLFieldType MapOleDbType(int dataType, std::uint32_t columnFlags);

// One schema rowset: named columns and rows of values (NULL as TNull, Booleans as bool,
// numbers as int64, texts as UTF-8).
struct TSchemaRowset {
    std::vector<std::string> Columns;
    std::vector<std::vector<TVariant>> Rows;

    int ColumnIndex(std::string_view name) const; // ASCII case ignored; -1 when none
    // Raises naming the column and the rowset when it has no such column.
    int RequireColumn(std::string_view name, std::string_view rowset) const;
};

// Where the schema rowsets come from. Restrictions as OLE DB defines them; an empty text is an
// empty (unassigned) restriction.
class TOleDbSchemaSource {
public:
    virtual ~TOleDbSchemaSource() = default;
    virtual TSchemaRowset Tables(const std::string& tableType) = 0;
    virtual TSchemaRowset Columns(const std::string& schema, const std::string& table) = 0;
    virtual TSchemaRowset Indexes(const std::string& schema, const std::string& table) = 0;
    virtual TSchemaRowset PrimaryKeys(const std::string& schema, const std::string& table) = 0;
    virtual TSchemaRowset ForeignKeys(const std::string& fkSchema, const std::string& fkTable) = 0;
    virtual TSchemaRowset TableConstraints(const std::string& constraintName, const std::string& schema,
                                           const std::string& table, const std::string& constraintType) = 0;
    // The value the table's next auto-number takes where the source keeps it (Access files);
    // 0 when unknown.
    virtual std::int64_t NextAutoNumber(const std::string& /*schema*/, const std::string& /*table*/) { return 0; }
};

class TOleDbTable : public TCoreTable {
public:
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const override;
};

class TOleDbView : public TCoreView {
public:
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const override;
};

class TOleDbDatabase : public TCoreDatabase {
public:
    TOleDbDatabase();
    ~TOleDbDatabase() override;

    // The name is the connection string.
    std::string GetName() const override { return FName; }
    void SetName(const std::string& name) override { FName = name; }
    int GetServerVersion() const override { return 0; }
    bool GetConnected() const override;
    std::string GetDefaultSchema() const override;
    char GetOpenQuote() const override;
    char GetCloseQuote() const override;
    bool GetCapabilityFlag() const override;
    bool SupportsForwardOnlyCursor() const override;
    bool SupportsIsolationLevel(TTransactionIsolationLevel level) const override;

    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const override;

    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override;

    TDataSet& OpenQuery(const std::string& sql, int flags) override;
    TDataSetPtr CreateQuery(const std::string& sql, int flags) override;
    // SQLite reached through MSDASQL: its values are read as stored (metadata/odbc/SqliteRows.h).
    TDataSetPtr CreateRowQuery(const std::string& sql, const std::string& table, const std::vector<std::string>& columns,
                               const std::string& filter, int flags) override;
    TDataSetPtr CreateDetachedQuery(const std::string& sql) override;
    bool RowQueryMayCount(const std::string& table, const std::string& filter) const override;

    // The provider the connection string names ("MSDASQL" when it names none); after Connect.
    const std::string& Provider() const { return FProvider; }
    // Whether the string is served by the Access file reader (Jet and ACE providers).
    bool ServedByAccess() const { return FAccessFile; }
    // Connected to SQLite through MSDASQL.
    bool ServedBySqlite() const;
    bool DeclaredTypesAreAffinities() const override;
    // MSDASQL wraps an ODBC connection: the ODBC source it reaches, which lists the tables,
    // describes their columns and reads their rows exactly as the ODBC road does, so the type
    // and the value rules below see one description of a column whichever road named it.
    // nullptr for the other providers and when not connected.
    TODBCDatabase* OdbcSource() const { return FOdbc.get(); }
    // A SQLite lock that ran out names the file and the wait, as the ODBC source does.
    std::string ErrorText(const std::exception& error) const override;
    // The schema rowsets of the open connection; raises when not connected.
    TOleDbSchemaSource& Schema() const;
    // For tests: rowsets from elsewhere (the database keeps it until the next Connect).
    void SetSchemaSource(std::unique_ptr<TOleDbSchemaSource> source) { FSchema = std::move(source); }

protected:
    std::unique_ptr<TCoreTables> CreateTables() override;
    std::unique_ptr<TCoreViews> CreateViews() override;
    bool DoConnect() override;
    bool DoDisconnect() override;

private:
    TDataSet& SharedQuery(int flags);
    void EndTransaction(bool commit);

    std::string FName;
    std::string FProvider;
    bool FAccessFile = false;
    bool FAccessTransaction = false;
    std::unique_ptr<TADOConnection> FConnection;
    std::shared_ptr<TAccessConnection> FAccess;
    std::unique_ptr<TOdbcQuickQuery> FOdbcQuery;
    std::unique_ptr<TAccessQuery> FAccessQuery;
    std::unique_ptr<TOleDbSchemaSource> FSchema;
    std::unique_ptr<TODBCDatabase> FOdbc;
    // What the provider's own ODBC connection needs (not set for FOdbc, which keeps its own).
    TOdbcSourceNeedsPtr FNeeds;
};

// The provider routines over given rowsets (what the refresh providers run).
void ReadOleDbTables(TOleDbDatabase& db, const TSchemaRowset& rowset, TCoreNamedItemCollection& collection);
void ReadOleDbColumns(TOleDbDatabase& db, TCoreNamedItem& owner, bool namesOnly, const TSchemaRowset& rowset,
                      TCoreFields& fields);
// The INDEXES pass answers whether it reached the end of the rowset (a row out of order stops
// it, and then the PRIMARY_KEYS pass does not run).
bool ReadOleDbIndexes(TOleDbDatabase& db, bool namesOnly, const TSchemaRowset& rowset, TCoreIndexes& indexes);
void ReadOleDbPrimaryKeys(TOleDbDatabase& db, bool namesOnly, const TSchemaRowset& rowset, TCoreIndexes& indexes);
void ReadOleDbForeignKeys(TOleDbDatabase& db, TCoreTable& table, bool namesOnly, const TSchemaRowset& rowset,
                          TCoreForeignKeys& keys);

} // namespace orvex
