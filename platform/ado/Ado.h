#pragma once
// ADO-style data access over the ODBC layer: a connection opened from an OLE DB connection
// string (AdoConnectionString.h says which providers are served), commands with a timeout,
// forward-only and static recordsets with fields by name and position, transactions, and the
// connection's will-execute and execute-complete events.
//
// Batches: a command text may hold several statements. Executing it drains every result
// (SQLMoreResults), sums the row counts and collects every error; when any statement failed the
// call raises EOleException with all the errors, so a failure in a later statement of a batch
// never reads as success.
//
// Driver errors arrive as EOleException (records with SQLSTATE, native code and the message
// without driver tags); misuse of the layer as EDatabaseError.
#include "platform/ado/AdoConnectionString.h"
#include "platform/ado/AdoErrors.h"
#include "platform/base/Variant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

namespace odbc {
class Connection;
class EOdbcError;
class Statement;
} // namespace odbc

// The error of a connection the driver refused: "Cannot connect to <server>" (the data source,
// server or provider target names, never a password) above the driver's errors.
EOleException ConnectError(const TAdoTarget& target, const odbc::EOdbcError& error);

// ADO's DataTypeEnum values for the kinds of field this layer delivers.
enum TAdoDataType : int {
    adEmpty = 0, adSmallInt = 2, adInteger = 3, adSingle = 4, adDouble = 5, adCurrency = 6, adDate = 7,
    adBoolean = 11, adVariant = 12, adDecimal = 14, adTinyInt = 16, adUnsignedTinyInt = 17, adBigInt = 20,
    adGUID = 72, adBinary = 128, adChar = 129, adWChar = 130, adNumeric = 131, adDBDate = 133, adDBTime = 134,
    adDBTimeStamp = 135, adVarChar = 200, adLongVarChar = 201, adVarWChar = 202, adLongVarWChar = 203,
    adVarBinary = 204, adLongVarBinary = 205,
};
bool IsAdoTextType(TAdoDataType type);   // char, wide char, their variable and long forms
bool IsAdoBinaryType(TAdoDataType type);

enum TCursorType { ctForwardOnly, ctStatic };
enum TCursorLocation { clUseServer, clUseClient };
enum TIsolationLevel { ilUnspecified, ilReadUncommitted, ilReadCommitted, ilRepeatableRead, ilSerializable };
// ADO's EventStatusEnum.
enum TEventStatus { esOK = 1, esErrorsOccurred = 2, esCantDeny = 3, esCancel = 4, esUnwantedEvent = 5 };

class TADOConnection;
class TAdoCommand;

struct TAdoFieldDef {
    std::string Name;
    TAdoDataType Type = adEmpty;
    std::int64_t DefinedSize = 0;   // characters or bytes; 0 for long kinds
    int Precision = 0;
    int NumericScale = 0;
    bool Nullable = true;
    short SqlType = 0;              // the driver's ODBC type
};

// A field of the current record.
class TAdoField {
public:
    const std::string& Name() const { return def_->Name; }
    TAdoDataType Type() const { return def_->Type; }
    const TAdoFieldDef& Def() const { return *def_; }
    const TVariant& Value() const { return *value_; }
    bool IsNull() const { return orvex::IsNull(*value_); }
    // Text form: numbers in locale-free form, booleans "True"/"False", timestamps
    // "yyyy-mm-dd hh:nn:ss[.fff]", bytes as they are; NULL gives "".
    std::string AsString() const;
    std::int64_t AsInteger() const;   // NULL gives 0; raises EDatabaseError for a non-number
    double AsFloat() const;
    bool AsBoolean() const;

private:
    friend class TAdoRecordset;
    const TAdoFieldDef* def_ = nullptr;
    const TVariant* value_ = nullptr;
};

// The rows of one result. Forward-only recordsets read row by row from the driver; static ones
// read the whole result when opened (client-side cursor) and can move freely.
class TAdoRecordset {
public:
    ~TAdoRecordset();
    TAdoRecordset(const TAdoRecordset&) = delete;
    TAdoRecordset& operator=(const TAdoRecordset&) = delete;

    TCursorType CursorType() const { return cursorType_; }
    bool Active() const { return active_; }
    void Close();

    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    void MoveNext();
    // Static recordsets only; a forward-only one raises EDatabaseError.
    void MoveFirst();
    void MovePrevious();
    void MoveLast();
    // Static: the number of rows; forward-only: -1.
    std::int64_t RecordCount() const;
    // 1-based number of the current record; 0 when there is none.
    std::int64_t RecNo() const;
    // Row counts of the statements of the batch read so far.
    std::int64_t RecordsAffected() const { return recordsAffected_; }
    // A recordset opened for all results moves to the batch's next result that has columns;
    // false when there is none (the recordset is then at its end).
    bool NextRecordset();

    int FieldCount() const { return static_cast<int>(defs_.size()); }
    const TAdoFieldDef& FieldDef(int index) const;
    TAdoField Field(int index) const;
    // ASCII case ignored; FieldByName raises EDatabaseError "Field 'x' not found.".
    std::optional<TAdoField> FindField(std::string_view name) const;
    TAdoField FieldByName(std::string_view name) const;
    int FieldIndex(std::string_view name) const;   // -1 when none
    const TVariant& Value(int index) const;
    const std::vector<TVariant>& Row() const { return row_; }

private:
    friend class TADOConnection;
    TAdoRecordset(TADOConnection& connection, TCursorType cursorType);
    void Start(std::unique_ptr<odbc::Statement> statement);
    bool ReadRow();
    void FinishBatch();
    void Show(std::size_t index);

    TADOConnection* owner_;   // null once closed or when the connection went first
    TCursorType cursorType_;
    std::unique_ptr<odbc::Statement> statement_;
    std::vector<TAdoFieldDef> defs_;
    std::vector<TVariant> row_;
    std::vector<std::vector<TVariant>> rows_;   // static
    std::size_t position_ = 0;                  // static: index in rows_
    std::int64_t rowNumber_ = 0;                // forward-only: rows read
    std::int64_t recordsAffected_ = 0;
    bool active_ = false;
    bool keepResults_ = false;   // the later results stay for NextRecordset
    bool eof_ = true;
    bool bof_ = true;
};

struct TWillExecuteEvent {
    std::string& Source;          // the command text; a handler may change it
    TEventStatus& Status;         // esCancel cancels the command
    TADOConnection& Connection;
    const TAdoCommand* Command;   // null for Connection::Execute
};

struct TExecuteCompleteEvent {
    std::int64_t RecordsAffected;
    TEventStatus Status;          // esOK or esErrorsOccurred
    const EOleException* Error;   // the error when Status is esErrorsOccurred
    TADOConnection& Connection;
    const TAdoCommand* Command;
    const std::string& Source;
};

class TADOConnection {
public:
    TADOConnection();
    ~TADOConnection();
    TADOConnection(const TADOConnection&) = delete;
    TADOConnection& operator=(const TADOConnection&) = delete;

    // Setting the string clears an explicitly set provider when the string names one.
    const std::string& ConnectionString() const { return connectionString_; }
    void SetConnectionString(const std::string& text);
    // The explicit provider, else the string's Provider, else "MSDASQL".
    std::string Provider() const;
    void SetProvider(const std::string& provider) { provider_ = provider; }

    int ConnectionTimeout = 15;   // seconds to log in; 0 waits as long as the driver does
    int CommandTimeout = 30;      // seconds per command; 0 without limit
    TIsolationLevel IsolationLevel = ilUnspecified;
    TCursorLocation CursorLocation = clUseClient;
    // Stored for the callers that switch it; nothing prompts on this platform.
    bool LoginPrompt = false;

    std::function<void(TWillExecuteEvent&)> OnWillExecute;
    std::function<void(TExecuteCompleteEvent&)> OnExecuteComplete;

    bool Connected() const;
    void SetConnected(bool value) { value ? Open() : Close(); }
    // Raises EOleException with the driver's errors ("Cannot connect to <server>: ...") or
    // EDatabaseError for a provider that is not available.
    void Open();
    // Rolls back an open transaction first.
    void Close();

    // Runs a command text without records; answers the rows affected (the sum over the batch;
    // statements without a count add nothing). timeoutSeconds < 0 takes CommandTimeout.
    std::int64_t Execute(const std::string& sql, int timeoutSeconds = -1);
    // Opens the first result that has columns; row counts before it go to RecordsAffected.
    std::unique_ptr<TAdoRecordset> OpenRecordset(const std::string& sql, TCursorType cursorType = ctForwardOnly,
                                                 int timeoutSeconds = -1);
    // As OpenRecordset, keeping the batch's later results for NextRecordset.
    std::unique_ptr<TAdoRecordset> OpenRecordsets(const std::string& sql, TCursorType cursorType = ctForwardOnly,
                                                  int timeoutSeconds = -1);

    // Transactions (one level, as the SQL Server providers have). Answers the new level (1).
    int BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return inTransaction_; }

    // The translated target (after Open, or translated now when closed).
    TAdoTarget Target() const;
    // The ODBC connection; raises EDatabaseError when closed.
    odbc::Connection& Odbc() const;

    // Used by TAdoCommand.
    std::int64_t ExecuteCommand(std::string sql, int timeoutSeconds, const TAdoCommand* command);
    std::unique_ptr<TAdoRecordset> OpenCommand(std::string sql, TCursorType cursorType, int timeoutSeconds,
                                               const TAdoCommand* command, bool keepResults = false);

private:
    friend class TAdoRecordset;
    std::unique_ptr<odbc::Statement> NewStatement(int timeoutSeconds);
    void WillExecute(std::string& sql, const TAdoCommand* command);
    void ExecuteComplete(std::int64_t affected, const EOleException* error, const TAdoCommand* command, const std::string& sql);

    std::string connectionString_;
    std::string provider_;
    std::unique_ptr<odbc::Connection> odbc_;
    bool inTransaction_ = false;
    std::set<TAdoRecordset*> recordsets_;   // open ones: closed before the connection goes
};

// A command text with its own timeout on a connection.
class TAdoCommand {
public:
    explicit TAdoCommand(TADOConnection& connection) : connection_(&connection) {}
    TADOConnection& Connection() const { return *connection_; }
    void SetConnection(TADOConnection& connection) { connection_ = &connection; }

    std::string CommandText;
    int CommandTimeout = 30;

    // Without records; answers the rows affected (see TADOConnection::Execute).
    std::int64_t Execute();
    std::unique_ptr<TAdoRecordset> Open(TCursorType cursorType = ctForwardOnly);

private:
    TADOConnection* connection_;
};

} // namespace orvex
