#pragma once
// One MySQL database over a client connection (directly or through an SSH tunnel): server
// version features, own transactions, statements and scripts, the database's DDL, and the
// catalog routines every MySQL catalog item reads through.
#include "metadata/MetaDatabase.h"
#include "metadata/mysql/MyCatalog.h"
#include "metadata/mysql/MyClient.h"
#include "metadata/mysql/MyTexts.h"
#include "metadata/mysql/SshTunnel.h"

#include <functional>
#include <memory>
#include <string>

namespace orvex {

class TMyHost;
class TMyDatabase;
class TMyDependencyView;

// An object that a re-read did not find on the server.
ORVEX_EXCEPTION(EMySQLMetaRefreshFail, Exception);
// A table whose source holds what the model cannot write back.
ORVEX_EXCEPTION(EMySQLUncarried, Exception);
// "Can't find object %s in the %s database."
[[noreturn]] void RaiseMetaRefreshFail(const std::string& objectName, const std::string& databaseName);

// Stored browsing options of a database; nothing here reads them.
class TMyPerformanceOptions : public TPersistent {
    ORVEX_PERSISTENT(TMyPerformanceOptions, TPersistent)
    bool SQLFilter = false;
    bool SelectAll = false;
    bool LoadAllRowsMode = true;
    bool SharedConnection = false;
    bool SQLSort = false;
    std::int32_t LimitRecords = 1000;
    void Assign(const TMyPerformanceOptions& source);
};

class TMyCollation : public TMetaItem {
    ORVEX_PERSISTENT(TMyCollation, TMetaItem)
    explicit TMyCollation(TMetaNamedItemCollection* collection) : TMetaItem(collection) {}
    std::string Charset;
    bool DefaultForCharset = false;
    bool Compiled = false;
    std::int32_t CollationId = 0;
    std::int32_t SortLen = 0;
    void Assign(const TMetaPersistent& source) override;
    // Reads this collation again; EMySQLMetaRefreshFail when the server has no such collation.
    void Load() override;
    // Fills the fields from a SHOW COLLATION row.
    void ReadRow(TMyQuery& row);
};

class TMyCollations : public TTypedMetaCollection<TMyCollation, TMetaItemsCollection> {
public:
    explicit TMyCollations(TMetaPersistent* owner)
        : TTypedMetaCollection(owner, TMetaItemClass::Of<TMyCollation>()) {}
    void LoadItems() override { Read(false); }
    void LoadNames() override { Read(true); }

private:
    void Read(bool namesOnly);
};

class TMyDatabase : public TManagerDatabase, public ISSHTunnelSettings, public IHttpTunnelSettings {
    ORVEX_PERSISTENT(TMyDatabase, TManagerDatabase)
    explicit TMyDatabase(TMetaNamedItemCollection* collection = nullptr);
    ~TMyDatabase() override;

    // Connection settings
    std::string GetLogin() const override { return FConnection.UserName; }
    std::string GetPassword() const override { return FConnection.Password; }
    void SetLogin(const std::string& text) override;
    void SetPassword(const std::string& text) override;
    void SetName(const std::string& name) override;
    std::string GetPort() const override { return FPort; }
    void SetPort(const std::string& text) override { FPort = text; }
    bool GetConnected() const override { return FConnection.Connected(); }
    bool GetSSL() const { return false; }
    bool GetCompress() const { return FConnection.Compress; }
    void SetCompress(bool value) { FConnection.Compress = value; }
    bool GetInteractive() const { return FConnection.Interactive; }
    void SetInteractive(bool value) { FConnection.Interactive = value; }
    std::string ClientCharset;
    TDBConnectionType DBConnectionType = dbctDirect;
    bool AutoCommit = false;
    bool UseQuotes = true;
    bool KeepAlive = true;
    TMyPerformanceOptions& PerformanceOptions() { return FPerformanceOptions; }
    const TMyPerformanceOptions& PerformanceOptions() const { return FPerformanceOptions; }
    void SetPerformanceOptions(const TMyPerformanceOptions& options) { FPerformanceOptions.Assign(options); }

    // ISSHTunnelSettings
    std::string GetSSHLogin() const override { return FSSHLogin; }
    void SetSSHLogin(const std::string& value) override { FSSHLogin = value; }
    std::string GetSSHPassword() const override { return FSSHPassword; }
    void SetSSHPassword(const std::string& value) override { FSSHPassword = value; }
    std::string GetSSHHost() const override { return FSSHHost; }
    void SetSSHHost(const std::string& value) override { FSSHHost = value; }
    int GetSSHPort() const override { return FSSHPort; }
    void SetSSHPort(int value) override { FSSHPort = value; }
    std::string GetSSHKeyFile() const override { return FSSHKeyFile; }
    void SetSSHKeyFile(const std::string& value) override { FSSHKeyFile = value; }
    std::string GetSSHKeyPassphrase() const override { return FSSHKeyPassphrase; }
    void SetSSHKeyPassphrase(const std::string& value) override { FSSHKeyPassphrase = value; }
    int GetSSHLocalPort() const override { return FSSHLocalPort; }
    void SetSSHLocalPort(int value) override { FSSHLocalPort = value; }
    bool GetUseSSH() const override { return DBConnectionType == dbctSSH; }
    void SetUseSSH(bool value) override;
    bool GetSSHUseKeyFile() const override { return FSSHUseKeyFile; }
    void SetSSHUseKeyFile(bool value) override { FSSHUseKeyFile = value; }
    // IHttpTunnelSettings
    std::string GetHttpProxy() const override { return FHttpProxy; }
    void SetHttpProxy(const std::string& value) override { FHttpProxy = value; }
    bool GetUseHttp() const override { return DBConnectionType == dbctHTTP; }
    void SetUseHttp(bool value) override;

    bool Connect() override;
    bool Disconnect() override;
    // Server, port and character set of the client connection from the settings.
    void ApplyConnectionSettings();
    // Never fails: a failing ping is ignored.
    void Ping();
    bool InTransaction() const { return FConnection.Connected() && FConnection.InTransaction(); }
    void SetOwnTransaction(bool start);
    // One statement in an own transaction, rolled back when it fails (MySQL DDL commits by itself).
    void ExecuteSQL(const std::string& sql) override;
    // A script (connecting for it when closed) in an own transaction, rolled back when it fails.
    void ExecuteScript(const std::string& script) override;
    bool IsSystemDatabase() const override { return GetName() == "mysql"; }
    std::string GetNameFormat() const override;
    void AssignToHost(THost* host) override;
    void Assign(const TMetaPersistent& source) override;
    void AssignSettings(const TMetaDatabase& source) override;
    std::string GetCreateSQL() override;
    std::string GetCharsetClause() const;
    std::string GetChangeScript() override;
    void Save() override;
    void Load() override;
    // Creates the database on the server through a short-lived host.
    void CreateOnServer();
    // A string literal for this connection's sql_mode.
    std::string Literal(std::string_view text) const { return FConnection.Literal(text); }

    TMyConnection& Connection() { return FConnection; }
    const TMyConnection& Connection() const { return FConnection; }
    TMyCollations* GetCollations() const { return FCollations.get(); }
    TMyTables* Tables() const { return static_cast<TMyTables*>(GetTables()); }
    TMyUDFs* GetUDFs() const { return FUDFs.get(); }
    TMyProcedures* GetProcedures() const { return FProcedures.get(); }
    TMyFunctions* GetFunctions() const { return FFunctions.get(); }
    TMyViews* GetViews() const { return FViews.get(); }
    TMyEvents* GetEvents() const { return FEvents.get(); }
    TMyPackages* GetPackages() const { return FPackages.get(); }
    TMyPackages* GetPackageBodies() const { return FPackageBodies.get(); }
    TMyTriggerList* GetTriggerList() const { return FTriggerList.get(); }
    // The trigger collection of a table (refreshed when asked and expired); none without the table.
    TMyTriggers* GetTableTriggers(const std::string& tableName, bool refreshIfExpired = false);
    TMyField* FindTableColumn(const std::string& tableName, const std::string& columnName);
    // The catalog as the dependency collector reads it.
    const IMyDependencyDatabase& DependencyView() const { return *FDependencyView; }
    // The objects of the database the catalog lists but this model does not read (a routine type
    // it has no collection for), each with the message that stops its copy: name and message.
    std::vector<std::pair<std::string, std::string>> UncarriedObjects();

    void Revert() override;
    // Brings a collection back to the server's state after failed changes: a reload of the
    // modified items, or a whole refresh when many changed or items came or went.
    void RevertCollection(TRefreshableMetaCollection& collection);
    bool GetModified() const override;
    void ClearModifications(bool keep) override;

    // Server state
    int ServerVersionNumber = 0;
    std::string ServerVersionText = "?";
    bool LowerCaseTableNames = false;
    int ServerOS = 0; // 0 other, 1 Linux, 2 Windows
    std::string DatabaseCharset;
    std::string DatabaseCollation;
    TStringList Engines;
    TMyTableType DefaultEngine = myttMyISAM;
    std::string CurrentDatabase;
    bool ProcTableDenied = false;

    // Version features
    bool SupportsMinMaxRows() const { return ServerVersionNumber >= 32200; }
    bool SupportsChecksumOption() const { return ServerVersionNumber >= 32300; }
    bool SupportsPackKeys() const { return ServerVersionNumber >= 32300; }
    bool SupportsTableComments() const { return ServerVersionNumber >= 32300; }
    bool SupportsTableStatus() const { return ServerVersionNumber >= 32300; }
    bool SupportsTableTypes() const { return ServerVersionNumber >= 32300; }
    bool SupportsDelayKeyWrite() const { return ServerVersionNumber >= 32303; }
    bool SupportsBackQuotes() const { return ServerVersionNumber >= 32306; }
    bool SupportsRowFormat() const { return ServerVersionNumber >= 32306; }
    bool SupportsTransactions() const { return DBConnectionType != dbctHTTP && ServerVersionNumber >= 32315; }
    bool SupportsShowCreateTable() const { return ServerVersionNumber >= 32320; }
    bool SupportsUnionOption() const { return ServerVersionNumber >= 32325; }
    bool SupportsForeignKeys() const { return ServerVersionNumber >= 32344; }
    bool SupportsOnDeleteActions() const { return ServerVersionNumber >= 32350; }
    bool SupportsKeyNameQuotes() const { return ServerVersionNumber >= 32350; }
    bool SupportsForeignKeysInCreateText() const { return ServerVersionNumber >= 32350; }
    bool SupportsBinaryAttribute() const { return ServerVersionNumber >= 32300 && ServerVersionNumber <= 49999; }
    bool SupportsUnsignedFloat() const { return ServerVersionNumber >= 40002; }
    bool SupportsIndexType() const { return ServerVersionNumber >= 40002; }
    bool SupportsOnUpdateActions() const { return ServerVersionNumber >= 40008; }
    bool SupportsColumnCollations() const { return ServerVersionNumber >= 40100; }
    bool SupportsColumnComments() const { return ServerVersionNumber >= 40100; }
    bool SupportsCollations() const { return ServerVersionNumber >= 40101; }
    bool SupportsAlterDatabase() const { return ServerVersionNumber >= 40101; }
    bool SupportsShowEngines() const { return ServerVersionNumber >= 40102; }
    bool SupportsEngineKeyword() const { return ServerVersionNumber >= 40102 && ServerVersionNumber != 50000; }
    bool SupportsFunctions() const { return ServerVersionNumber >= 50000; }
    bool SupportsProcedures() const { return ServerVersionNumber >= 50000; }
    bool SupportsViews() const { return ServerVersionNumber >= 50001; }
    bool SupportsFullTables() const { return ServerVersionNumber >= 50002; }
    bool SupportsRoutineSchema() const { return ServerVersionNumber >= 50002; }
    bool SupportsBitSize() const { return ServerVersionNumber >= 50003; }
    bool SupportsTriggers() const { return ServerVersionNumber >= 50010; }
    bool SupportsEvents() const { return ServerVersionNumber >= 50106; }
    // Stored objects keep the client character set and connection collation they were made under.
    bool SupportsCreationContext() const { return ServerVersionNumber >= 50121; }
    bool IsWindowsServer() const { return ServerOS == 2; }

private:
    void ReadDatabaseSettings();
    void CloseTunnel();
    void OpenTunnel();

    TMyConnection FConnection;
    std::string FPort = "3306";
    std::string FHttpProxy;
    std::string FSSHLogin;
    std::string FSSHPassword;
    std::string FSSHHost;
    int FSSHPort = 22;
    std::string FSSHKeyFile;
    std::string FSSHKeyPassphrase;
    bool FSSHUseKeyFile = false;
    int FSSHLocalPort = 0;
    TMyPerformanceOptions FPerformanceOptions;
    std::unique_ptr<TMyCollations> FCollations;
    std::unique_ptr<TMyUDFs> FUDFs;
    std::unique_ptr<TMyProcedures> FProcedures;
    std::unique_ptr<TMyFunctions> FFunctions;
    std::unique_ptr<TMyViews> FViews;
    std::unique_ptr<TMyEvents> FEvents;
    std::unique_ptr<TMyPackages> FPackages;
    std::unique_ptr<TMyPackages> FPackageBodies;
    std::unique_ptr<TMyTriggerList> FTriggerList;
    std::unique_ptr<IMyDependencyDatabase> FDependencyView;

protected:
    std::unique_ptr<TMetaTables> CreateTables() override;
};

// ---------------------------------------------------------------------------------------------
// Catalog routines

// A query opened by OpenQuery / OpenHostQuery and whether a transaction was open before it.
struct TMyQueryHolder {
    std::unique_ptr<TMyQuery> Query;
    bool InTransaction = false;
};

using TMyRowRoutine = std::function<void(TMyQuery& row)>;

// Runs the statement and hands each row to the routine (when given); answers the row count.
int ForEachRow(TMyDatabase* database, const std::string& sql, const TMyRowRoutine& routine);
// Opens the statement; true when it has a row. The own transaction lasts until CloseQuery.
bool OpenQuery(TMyDatabase* database, const std::string& sql, TMyQueryHolder& holder);
void CloseQuery(TMyDatabase* database, TMyQueryHolder& holder);
bool OpenHostQuery(TMyHost* host, const std::string& sql, TMyQueryHolder& holder);
void CloseHostQuery(TMyHost* host, TMyQueryHolder& holder);

using TMyRowFilter = std::function<bool(TMyDatabase& database, TMyQuery& row)>;
using TMyItemRowRoutine = std::function<void(TMetaItem& item, TMyQuery& row)>;
// Merges the statement's rows into the collection by name (column nameColumn): items are made,
// moved or reused at the row's position, consecutive rows of one name go to one item, items the
// statement no longer returns are deleted.
void LoadCollection(TMyDatabase* database, TMetaItemsCollection& collection, const std::string& sql,
                    bool namesOnly, int nameColumn, const TMyRowFilter& filter, const TMyItemRowRoutine& routine);
// Re-reads one named object: "<showPrefix> LIKE <pattern>" and the routine for each row whose
// column nameColumn equals the name exactly (other names the pattern matches are left alone).
// Answers the number of rows applied.
int ForEachRowNamed(TMyDatabase* database, const std::string& showPrefix, const std::string& name, int nameColumn,
                    const TMyRowRoutine& routine);

bool SameConnectionSettings(const TMyDatabase* a, const TMyDatabase* b);
bool IsAccessDenied(const std::string& login, const std::string& errorText, const std::string& objectName);
// Back-quoted (inner back-quotes doubled) for a database with UseQuotes on a new enough server;
// a name already back-quoted passes unchanged.
std::string QuoteNameByDb(const std::string& name, const TMetaPersistent* object);
std::string QuoteNameByDbIfSupported(const std::string& name, const TMyDatabase* database);
std::string DoublePathSeparators(const std::string& name, const TMyDatabase* database);

} // namespace orvex
