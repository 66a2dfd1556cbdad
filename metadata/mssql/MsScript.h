#pragma once
// Running scripts and catalog queries on a SQL Server connection: the catalog query over an ADO
// recordset, the reconnecting open, the confirming script runner and the connect-time reads
// (provider fallback, version, login facts).
#include "metadata/DataSet.h"
#include "metadata/mssql/MsConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class TADOConnection;
class TAdoRecordset;

// Asks a person (the wizard shows a box, headless programs answer from their settings and log
// it). Answers true for Yes.
using TMsConfirm = std::function<bool(const std::string& message)>;

// The text of the commit question (passwords masked).
std::string MsCommitQuestion(const std::string& script);

// Passwords written into a script: the literal after PASSWORD = or OLD_PASSWORD = and the
// password arguments of sp_addapprole, sp_approlepassword, sp_setapprole, sp_addlogin and
// sp_password. Each secret keeps the form its literal has in the script as well as its value.
struct TMsSecret {
    std::string Value;     // the password itself
    std::string Literal;   // as written: N'...' or '...' with quotes doubled
};
std::vector<TMsSecret> MsScriptSecrets(std::string_view script);
// The mask that stands for a password in every text that is shown or kept.
inline constexpr std::string_view MsPasswordMask = "********";
// text with each secret's literal (and its bare value when it is at least four characters
// long, as in a server message) replaced by a masked literal or the mask.
std::string MaskMsSecrets(std::string_view text, const std::vector<TMsSecret>& secrets);
// The script as it may be shown, logged or quoted in an error: its passwords masked.
std::string MaskMsScriptSecrets(std::string_view script);

// A catalog query on a connection, read as a dataset.
class TMsQuery : public TDataSet {
public:
    explicit TMsQuery(TADOConnection& connection);
    ~TMsQuery() override;

    TADOConnection& Connection() const { return *FConnection; }
    // Server-side (forward-only) by default; a client-side cursor reads the whole result.
    bool ClientCursor = false;
    int TimeoutSeconds = -1;   // < 0: the connection's command timeout
    // Keeps the later results of the batch: NextResult moves to the next one with columns.
    bool AllResults = false;
    bool NextResult();

    void SetSql(const std::string& sql) override { FSql = sql; }
    const std::string& GetSql() const override { return FSql; }
    void Open() override;
    void Close() override;
    bool Active() const override;
    bool Eof() const override;
    void Next() override;
    bool IsUniDirectional() const override { return !ClientCursor; }
    int FieldCount() const override { return static_cast<int>(FDefs.size()); }
    const TFieldDef& GetFieldDef(int index) const override;
    TVariant GetValue(int index) override;
    // Rows of a client-side cursor; -1 for a server-side one.
    std::int64_t RecordCount() const;

private:
    TADOConnection* FConnection;
    std::string FSql;
    void ReadDefs();
    std::unique_ptr<TAdoRecordset> FRecordset;
    std::vector<TFieldDef> FDefs;
};

// Opens the query; a lost connection (outside a transaction) is reopened once. Inside a
// transaction a lost connection raises at once: reopening would drop the transaction's work
// silently.
void OpenQueryReconnecting(TMsQuery& query, bool connectFirst);
bool IsConnectionLostError(const std::exception& error);

// Opens with one reconnect, calls handler for each row, closes; answers the row count.
int ForEachCatalogRow(TMsQuery& query, const std::function<void(TDataSet&)>& handler);
// The first row as right-trimmed texts and null flags; 0 without rows, else the record count
// of a client-side cursor or 1.
int ReadFirstRowValues(TMsQuery& query, std::vector<std::string>& values, std::vector<bool>& nulls);

// Connect-time reads.
bool OpenWithProviderFallback(TADOConnection& connection);
void AdjustProviderForVersion(TADOConnection& connection, int version);
void GetMsServerVersionInfo(TMsQuery& query, TMsValueList& list);
struct TMsLoginInfo {
    std::string Login, User, Host, Instance;
};
std::string MsLoginInfoSQL(int version);
bool GetMsLoginInfo(TMsQuery& query, int version, TMsLoginInfo& info);
// The server's version facts into info on a query of its own; answers the major version (0 when
// the server named none).
int ReadMsServerVersion(TADOConnection& connection, TMsValueList& info);
// The login facts of a connection made to hostName (left as they were when the server answers no
// row). Servers before 2000 cannot name their machine: the host name stands for it unless it
// names the local machine ("localhost", "(local)").
void ReadMsLoginFacts(TADOConnection& connection, int version, std::string_view hostName, TMsLoginInfo& facts);

// Runs one statement-split script: `before` is called with each statement before it runs.
using TMsStatementHook = std::function<void(const std::string& statement)>;
using TMsScriptExecutor = std::function<void(const std::string& script, const TMsStatementHook& before)>;
// Runs scripts statement by statement on the connection through the T-SQL batch runner; a
// failing statement stops the run. The connection must outlive the executor.
TMsScriptExecutor MsBatchScriptExecutor(TADOConnection& connection);
// Replacement of ExecuteMsScript (none by default): receives every non-blank script.
using TMsScriptHook = std::function<void(const std::string& script, const std::string& prefix, bool inTransaction)>;
void SetMsScriptHook(TMsScriptHook hook);

// In a transaction: runs prefix + script, then asks confirm("Commit transaction?...") and commits
// on Yes; No rolls back and raises ETransactionRollback (a silent cancel); without a confirm
// handler the work is rolled back and an error says so. Statement mode: runs script statement by
// statement; a failure names the failing statement and lists those already executed.
void ExecuteMsScript(TADOConnection& connection, const TMsScriptExecutor& run, const std::string& script,
                     const std::string& prefix, bool inTransaction, const TMsConfirm& confirm);

} // namespace orvex
