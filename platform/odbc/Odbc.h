#pragma once
// A thin RAII layer over the ODBC driver manager. Every call crosses the edge in UTF-16
// (the wide entry points); callers see UTF-8 text only. The driver manager's headers stay out of
// this header so users do not inherit its macros: handles are void*, codes are plain integers
// with the values of the ODBC standard.
#include "platform/base/Exception.h"
#include "platform/base/Variant.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex::odbc {

// One diagnostic record of a handle (SQLGetDiagRec).
struct DiagRecord {
    std::string state;     // five characters
    std::int32_t nativeError = 0;
    std::string message;
};

// A failing ODBC call. what() is the error text (ErrorText below); the records and the return
// code stay available for callers that branch on a SQLSTATE.
class EOdbcError : public Exception {
public:
    EOdbcError(const std::string& text, int returnCode, std::vector<DiagRecord> records)
        : Exception(text), returnCode_(returnCode), records_(std::move(records)) {}
    int ReturnCode() const { return returnCode_; }
    const std::vector<DiagRecord>& Records() const { return records_; }
    // State of the first record, empty when there is none.
    std::string SqlState() const { return records_.empty() ? std::string() : records_.front().state; }

private:
    int returnCode_;
    std::vector<DiagRecord> records_;
};

// Handle types of SQLGetDiagRec.
enum class HandleType : short { Env = 1, Dbc = 2, Stmt = 3 };

// Diagnostic records of a handle, in order (narrow calls, read as UTF-8, when wide is false).
std::vector<DiagRecord> ReadDiagRecords(HandleType type, void* handle, bool wide = true);

// The error text of a return code: for SQL_ERROR and SQL_SUCCESS_WITH_INFO the diagnostic
// records, each as "message\r\n" ["Error code: %X\r\n"] "SQLSTATE: xxxxx\r\n" with "\r\n" between
// records; for the other codes their names. Empty for an information result without records.
std::string ErrorText(int returnCode, HandleType type, void* handle, bool wide = true);

// Throws EOdbcError for every code but SQL_SUCCESS and SQL_SUCCESS_WITH_INFO.
void Check(int returnCode, HandleType type, void* handle, bool wide = true);

// An attribute of a data source as odbc.ini holds it (empty when it is not set).
std::string DataSourceAttribute(const std::string& dataSource, const std::string& key);

// The library file of the driver a connection string names (DRIVER=, or DSN= or FILEDSN= through
// the data source), as odbcinst.ini gives it; empty when that cannot be told.
std::string DriverLibrary(const std::string& connectionString);

// Whether the driver a connection string names (DRIVER=, or DSN= through odbc.ini) has wide
// entry points; true when that cannot be told.
bool DriverHasWideCalls(const std::string& connectionString);

// The ODBC form of connection strings: its one reader, quoter and writer. (The OLE DB form has
// its own beside its reader in the ADO layer, which uses these for the ODBC form.)
// Splits "KEY=value;KEY={va;lue}" into entries (braces removed, "}}" read as "}") as the driver
// manager and the drivers read the strings handed to them.
std::vector<std::pair<std::string, std::string>> ParseConnectionString(const std::string& text);
// Braces ("}" doubled) around a value holding ";", "=" or a brace, or beginning or ending with a
// space: what the driver manager and most drivers read. Some drivers read no braces at all (the
// SQLite one), so a value goes bare wherever it can.
std::string QuoteConnectionValue(std::string_view value);
// "KEY=value;" per entry, in order, values quoted as needed; entries with an empty value are left
// out. Raises for a name that holds ";", "=" or a brace.
std::string BuildConnectionString(const std::vector<std::pair<std::string, std::string>>& attributes);

// The process-wide ODBC 3 environment; connections keep it alive.
class Environment {
public:
    Environment();
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    void* Handle() const { return handle_; }
    static std::shared_ptr<Environment> Shared();

private:
    void* handle_ = nullptr;
};

enum class DataSourceScope { All, User, System };

struct DataSourceInfo {
    std::string name;
    std::string driver;   // the driver's description as the driver manager reports it
};

struct DriverInfo {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes; // from the driver's odbcinst entry
};

// SQLDataSources: first SQL_FETCH_FIRST(_USER/_SYSTEM), then SQL_FETCH_NEXT while it succeeds.
std::vector<DataSourceInfo> ListDataSources(DataSourceScope scope = DataSourceScope::All);
// SQLDrivers in the driver manager's order.
std::vector<DriverInfo> ListDrivers();

// ODBC standard values used with the attribute setters below.
namespace attr {
constexpr int LoginTimeout = 103;    // SQL_ATTR_LOGIN_TIMEOUT
constexpr int AutoCommit = 102;      // SQL_ATTR_AUTOCOMMIT
constexpr int TxnIsolation = 108;    // SQL_ATTR_TXN_ISOLATION
constexpr int QueryTimeout = 0;      // SQL_ATTR_QUERY_TIMEOUT
constexpr int CursorType = 6;        // SQL_ATTR_CURSOR_TYPE
constexpr int MaxRows = 1;           // SQL_ATTR_MAX_ROWS
constexpr int MetadataId = 10014;    // SQL_ATTR_METADATA_ID
} // namespace attr

class Statement;

class Connection {
public:
    explicit Connection(std::shared_ptr<Environment> env = Environment::Shared());
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void* Handle() const { return handle_; }
    bool Connected() const { return connected_; }
    // Expires when the connection object is destroyed: for holders of a plain pointer to it.
    std::weak_ptr<const void> Lifetime() const { return lifetime_; }

    // SQLDriverConnect without prompting; answers the completed connection string.
    std::string Connect(const std::string& connectionString);

    // False for a driver without wide entry points: the driver manager would squeeze wide text
    // into Latin-1 for it, so text arguments go to such a driver as UTF-8 through the narrow
    // calls. Results are still read as wide characters, which such drivers convert themselves.
    bool WideCalls() const { return wide_; }
    // Frees the handles of the connection's statements and rolls back an open transaction
    // first, so disconnecting never fails for those reasons. The statements stay as objects but
    // raise on use (closing or destroying them is a no-op). When the driver refuses (e.g. a
    // statement still waits for parameter data and cannot be freed yet), the connection stays
    // open, the statements not freed stay usable and EOdbcError is raised.
    void Disconnect();

    void SetAttribute(int attribute, std::uintptr_t value);
    std::uint64_t GetAttribute(int attribute) const;
    void SetLoginTimeout(int seconds) { SetAttribute(attr::LoginTimeout, static_cast<std::uintptr_t>(seconds)); }

    // Transactions: autocommit off starts one, EndTran ends it (autocommit stays off).
    void SetAutoCommit(bool on);
    bool AutoCommit() const;
    void Commit();
    void Rollback();

    // SQLGetInfo; nullopt when the call does not succeed.
    std::optional<std::string> InfoText(unsigned short infoType) const;
    std::optional<std::uint32_t> InfoUInt32(unsigned short infoType) const;
    std::optional<std::uint16_t> InfoUInt16(unsigned short infoType) const;

    // The live statements of a connection; shared with them so that either may go first.
    struct StatementRegistry;

private:
    friend class Statement;
    // With the registry's lock held: frees the statements' handles (cancelling them first
    // when asked), marking those freed closed; ForgetStatements marks the rest closed once the
    // driver manager has freed them with the connection.
    void FreeStatements(bool cancel);
    void ForgetStatements();

    std::shared_ptr<Environment> env_;
    void* handle_ = nullptr;
    bool connected_ = false;
    bool wide_ = true;
    std::shared_ptr<StatementRegistry> statements_;
    std::shared_ptr<const void> lifetime_ = std::make_shared<char>(0);
};

// SQLDescribeCol of one result column.
struct ColumnInfo {
    std::string name;
    short sqlType = 0;
    std::uint64_t size = 0;
    short decimalDigits = 0;
    short nullable = 2;   // SQL_NULLABLE_UNKNOWN
};

// Optional text argument of the catalog functions: nullopt passes NULL.
using OptText = std::optional<std::string>;

class Statement {
public:
    // A statement of the connection. It may outlive the connection's session: once the
    // connection disconnects (or is destroyed) every call raises EOdbcError, while closing,
    // unbinding, resetting and destroying do nothing.
    explicit Statement(const Connection& connection);
    // On a bare connection handle (the handle must outlive the statement, which is not told
    // of a disconnect); wideCalls as Connection::WideCalls of that connection.
    explicit Statement(void* connectionHandle, bool wideCalls = true);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // The statement handle; raises when the connection has closed it.
    void* Handle() const;
    // False once the connection has disconnected and freed the handle.
    bool Valid() const { return handle_ != nullptr; }

    void SetAttribute(int attribute, std::uintptr_t value);
    void SetQueryTimeout(int seconds) { SetAttribute(attr::QueryTimeout, static_cast<std::uintptr_t>(seconds)); }

    // Execution. Both answer false when the driver reports SQL_NO_DATA (a searched UPDATE or
    // DELETE that touched no row), true otherwise.
    bool ExecDirect(const std::string& sql);
    void Prepare(const std::string& sql);
    bool Execute();
    // Moves to the next result (SQLMoreResults); false when there is none.
    bool MoreResults();
    // Rows affected by the last INSERT, UPDATE or DELETE; -1 when the driver cannot tell.
    std::int64_t RowCount();

    // Input parameters bound from values (kept by the statement until the next Bind or reset).
    // Text goes as wide characters (textUtf8: as its UTF-8 bytes, SQL_C_CHAR, for a driver that
    // passes them to a session of UTF-8 as they are), TDecimal as text, bytes as binary, TNull
    // as a NULL of the type given by nullSqlType (SQL_VARCHAR by default).
    void BindParameters(const std::vector<TVariant>& values, short nullSqlType = 12, bool textUtf8 = false);
    void ResetParameters();

    // Result description.
    int ColumnCount();
    // typeAndNullability false: the type and nullability are not asked (sqlType 0, nullable
    // SQL_NULLABLE_UNKNOWN); some drivers read their catalog to answer those.
    ColumnInfo DescribeColumn(int column, bool typeAndNullability = true);
    std::vector<ColumnInfo> DescribeColumns();
    // The data source's type name of a result column (SQL_DESC_TYPE_NAME); empty when unknown.
    std::string ColumnTypeName(int column);
    // A numeric attribute of a result column (SQLColAttribute with a field identifier such as
    // SQL_DESC_AUTO_UNIQUE_VALUE, 11); nullopt when the driver does not answer it.
    std::optional<std::int64_t> ColumnAttribute(int column, int field);

    // SQLFetch; false at the end of the result.
    bool Fetch();
    // SQLFetchScroll with an orientation (SQL_FETCH_NEXT 1, FIRST 2, LAST 3, PRIOR 4, ...).
    bool FetchScroll(short orientation, std::int64_t offset = 0);
    // Closes the cursor and discards pending results; the statement can execute again.
    void CloseCursor();
    void Unbind();

    // SQLBindCol. buffer and indicator must stay valid until Unbind or destruction.
    void BindColumn(int column, short cType, void* buffer, std::int64_t bufferLength, std::int64_t* indicator);

    // Reading an unbound column of the current row (columns in ascending order for drivers
    // that need it). Each answers false for NULL. Long values are read in pieces.
    bool GetText(int column, std::string& value);        // wide, converted to UTF-8
    bool GetWideText(int column, std::u16string& value);
    bool GetBytes(int column, TBytes& value);
    bool GetBytes(int column, std::string& value);
    // SQL_C_CHAR bytes as the driver gives them, in its own character set (UTF-8 for some
    // drivers, a code page for others: callers decide where that is known).
    bool GetCharData(int column, std::string& value);
    bool GetInt64(int column, std::int64_t& value);
    bool GetDouble(int column, double& value);
    bool GetTimestamp(int column, TTimestamp& value);
    // Convenience for catalog rows: NULL reads as nullopt.
    std::optional<std::string> Text(int column);
    std::optional<std::int64_t> Int(int column);

    // Catalog functions (results are read with Fetch and the getters above).
    void Tables(const OptText& catalog, const OptText& schema, const OptText& table, const OptText& types);
    void Columns(const OptText& catalog, const OptText& schema, const OptText& table, const OptText& column);
    void Statistics(const OptText& catalog, const OptText& schema, const std::string& table, bool uniqueOnly, bool quick);
    void PrimaryKeys(const OptText& catalog, const OptText& schema, const std::string& table);
    void ForeignKeys(const OptText& pkCatalog, const OptText& pkSchema, const OptText& pkTable,
                     const OptText& fkCatalog, const OptText& fkSchema, const OptText& fkTable);
    void TypeInfo(short sqlType = 0);   // 0 = SQL_ALL_TYPES

private:
    friend class Connection;
    void Check(int rc);
    // The handle for a driver call; raises when the connection has closed the statement.
    void* Live() const { return handle_ ? handle_ : Handle(); }
    void* handle_ = nullptr;
    bool wide_ = true;
    std::shared_ptr<Connection::StatementRegistry> registry_;
    struct ParamData;
    std::vector<std::unique_ptr<ParamData>> params_;
};

} // namespace orvex::odbc
