#pragma once
// One SQL Server instance as a whole: its own connection (the connection string is the single
// store of host, login, password, database and authentication), server facts and the list of
// its databases.
#include "metadata/MetaDatabase.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsScript.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvex {

class TADOConnection;
class TMSDatabase;
class TMSJobs;
class TMSCategories;
class TMSOperators;
class TMSAlerts;
class TMSBackupDevices;
class TMSLogins;
class TMSBuiltinPermissions;

class TMSHost : public THost {
public:
    TMSHost();
    ~TMSHost() override;

    // Read from and written into the connection string ("User ID", "Data Source", "Password").
    std::string GetLogin() const override;
    std::string GetHostName() const override;
    std::string GetPassword() const override;
    void SetLogin(const std::string& text) override;
    void SetHostName(const std::string& text) override;
    void SetPassword(const std::string& text) override;
    bool GetConnected() const override;
    void SetConnected(bool value) override;
    void SetDatabaseName(const std::string& text) override;
    std::string GetDatabaseName() const override;
    bool Login() override;
    void Disconnect() override;
    // Names of the server's databases; a disconnected host connects for the moment.
    void GetDatabaseNames(TStringList& list) override;

    // Windows authentication is the pair Integrated Security=SSPI.
    void SetWinAuth(bool value);
    bool IsWinAuth() const;
    void SetPort(const std::string&) {}
    std::string GetConnectionString() const;

    // Runs a query; answers the row count. A lost connection is repaired once.
    int ForEachRow(const std::string& sql, const std::function<void(TDataSet&)>& handler, bool clientCursor = false);
    // "SELECT name FROM master..sysdatabases ORDER BY name" (with a second column's integer
    // value kept beside the name when the result has one).
    void ListDatabases(std::vector<std::pair<std::string, int>>& list);
    void RunScript(const std::string& script, bool inTransaction);
    // Asks the repository's handlers around the run; a blank script runs nothing.
    void ExecuteScript(const std::string& script, bool inTransaction);
    void ReadServerVersion();
    void ReadLoginInfo();

    TADOConnection& Connection() const { return *FConnection; }
    // The agent's objects and the backup devices, made with the server object.
    TMSJobs& Jobs() const { return *FJobs; }
    TMSCategories& Categories() const { return *FCategories; }
    TMSOperators& Operators() const { return *FOperators; }
    TMSAlerts& Alerts() const { return *FAlerts; }
    TMSBackupDevices& BackupDevices() const { return *FBackupDevices; }
    // The server's logins (its users).
    TMSLogins* Logins() const;
    // The server's permission names by securable class and type code (read when first needed).
    TMSBuiltinPermissions& BuiltinPermissions() const { return *FBuiltinPermissions; }
    TMsScriptExecutor ScriptExecutor;
    TMsConfirm OnConfirmCommit;

    int ServerVersion = 0;
    TMsValueList VersionInfo;
    TMSDatabase* Database = nullptr;   // the database that last assigned its settings
    std::string LastScript;   // the text that ran, passwords included: show MaskMsScriptSecrets of it
    std::string CurrentUser, LoginName, MachineName, InstanceName, ServerName;

protected:
    std::unique_ptr<TMetaUsers> CreateUsers() override;

private:
    // Writes one connection-string key, closing an open connection and restoring the state.
    void SetParam(const std::string& key, const std::string& value);

    std::unique_ptr<TADOConnection> FConnection;
    std::unique_ptr<TMSJobs> FJobs;
    std::unique_ptr<TMSCategories> FCategories;
    std::unique_ptr<TMSOperators> FOperators;
    std::unique_ptr<TMSAlerts> FAlerts;
    std::unique_ptr<TMSBackupDevices> FBackupDevices;
    std::unique_ptr<TMSBuiltinPermissions> FBuiltinPermissions;
};

} // namespace orvex
