#pragma once
// One SQL Server database as the model sees it: connection settings, one owned connection with
// a reusable catalog query and a script runner, the server version and login facts read at
// connect, the object collections and the database options.
#include "metadata/MetaDatabase.h"
#include "metadata/mssql/MsConnection.h"
#include "metadata/mssql/MsObject.h"
#include "metadata/mssql/MsOptions.h"
#include "metadata/mssql/MsScript.h"
#include "metadata/MetaExceptions.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvex {

class TADOConnection;

// The object collections of a database, in the order the database creates them.
enum TMsCollectionKind {
    mckXMLSchemaColls, mckPartitionFuncs, mckPartitionSchemes, mckSynonyms, mckDDLTriggers,
    mckAggregates, mckAssemblies, mckSchemas, mckDefaults, mckDomains, mckIndexList, mckRules,
    mckProcedures, mckTables, mckTriggerList, mckUDFs, mckUsers, mckViews, mckFiles, mckFileGroups,
    mckCount
};

class TMSDatabase;
// Makes the collection of that kind for a new database; none for kinds not built yet.
// The model's collection classes answer here (MsCollections.cpp).
std::unique_ptr<TRefreshableMetaCollection> CreateMsObjectCollection(TMsCollectionKind kind, TMSDatabase& owner);

// Runs one step; its duration in milliseconds feeds the refresh interval.
using TMsClock = std::function<std::uint32_t()>;

class TMSDatabase : public TManagerDatabase {
    ORVEX_PERSISTENT(TMSDatabase, TManagerDatabase)
    explicit TMSDatabase(TMetaNamedItemCollection* collection = nullptr);
    ~TMSDatabase() override;

    // ---- settings ----
    bool GetWinAuth() const { return FWinAuth; }
    void SetWinAuth(bool value) { FWinAuth = value; }   // takes effect at the next Connect
    std::string GetPort() const override { return {}; }
    void SetPort(const std::string&) override {}
    void SetHost(const std::string& text) override;
    void SetName(const std::string& name) override;
    bool ShowSysObjects = false;
    bool AutoCommit = false;
    // The framework's copy, then the database name, this database and WinAuth of a SQL Server host.
    void AssignToHost(THost* host) override;

    // ---- connection ----
    bool Connect() override;
    bool Disconnect() override;
    bool GetConnected() const override;
    // Runs text as one batch, unchanged.
    void ExecuteSQL(const std::string& sql) override;
    // The script in one transaction, committed after the confirmation.
    void ExecuteScript(const std::string& script) override;
    // Applies an object's change script (in a confirmed transaction, or statement by statement).
    void RunChangeScript(const std::string& script, bool inTransaction);
    // Runs a catalog query and calls handler for each row; answers the row count (0 for empty
    // sql without touching the server). A lost connection is repaired once.
    int ForEachRow(const std::string& sql, const std::function<void(TDataSet&)>& handler);
    // The first row as right-trimmed texts and null flags; 0 without rows, else 1.
    int ReadSingleRow(const std::string& sql, std::vector<std::string>& values, std::vector<bool>& nulls);

    TADOConnection& Connection() const { return *FConnection; }
    // Runs a script statement by statement on Connection (the T-SQL batch runner).
    TMsScriptExecutor ScriptExecutor;
    // Answers the commit question of ExecuteScript and of saving objects.
    TMsConfirm OnConfirmCommit;

    // ---- catalog values ----
    int GetServerVersion() const { return ServerVersion; }
    std::string GetServerVersionText() const;
    const TMsValueList& GetVersionInfo() const { return VersionInfo; }
    // name and compatibility level of each database of the server.
    int GetDatabaseNames(std::vector<std::pair<std::string, int>>& names);
    std::string GetDefaultSchema();
    std::string GetSchemaLevelName() const { return IsMsSql2005OrLater(ServerVersion) ? "schema" : "user"; }
    int GetCompatibilityLevelIndex() const;
    std::uint32_t GetRefreshInterval() const override { return RefreshInterval < 900 ? 900 : RefreshInterval; }
    bool IsSystemDatabase() const override;
    bool UsesOwnerNames(const TMetaNamedItemCollection& collection) const override;
    std::string GetNameFormat() const override { return "[%s]"; }
    int GetObjectCollectionCount() const override;
    TRefreshableMetaCollection* GetObjectCollection(int index) const override;
    TRefreshableMetaCollection* GetCollection(TMsCollectionKind kind) const { return FCollections[kind].get(); }
    // The table (else the view) owner.tableName and its sub-collection of that kind, refreshed
    // when expired (forceRefresh) or not loaded; none when neither exists.
    TMSBaseCollection* GetTableSubCollection(TMsSubCollectionKind kind, const std::string& tableName,
                                             const std::string& owner, bool forceRefresh);
    TMSBaseCollection* GetTableIndices(const std::string& tableName, const std::string& owner, bool forceRefresh)
    {
        return GetTableSubCollection(msckIndices, tableName, owner, forceRefresh);
    }
    TMSBaseCollection* GetTableTriggers(const std::string& tableName, const std::string& owner, bool forceRefresh)
    {
        return GetTableSubCollection(msckTriggers, tableName, owner, forceRefresh);
    }
    // Number of rows of sysobjects; -1 on any error.
    int CountObjects();
    // Reads version, options (also used by Load and Revert of the database).
    void ReadServerVersion(bool raiseIfUnsupported);
    void ReadDatabaseOptions();
    // Tick source of the connect timings (tests make it deterministic).
    TMsClock Clock;

    int ServerVersion = 0;
    TMsValueList VersionInfo;
    std::vector<std::string> Collations;
    std::string LoginName, CurrentUser, MachineName, InstanceName, ServerName;
    std::int64_t Status = 0, Status2 = 0, Category = 0, PropertyBits = 0;
    TTimestamp CreationDate;
    int CompatibilityLevel = 0;
    std::string FileName, Collation, StatusText;
    TMSDBOptions Options;

    // ---- changes of the database itself and of its objects ----
    // CREATE DATABASE with its file clauses, then the statements adding file groups without files.
    std::string GetCreateSQL() override;
    // The database's own changes, then the pending changes of every collection in dependency order.
    std::string GetChangeScript() override;
    // Options, collation and compatibility level changes for the database called `name`.
    std::string GetAlterOptionsSQL(const std::string& name);
    // A new database is created through another database of the server; an existing one runs
    // its change script.
    void Save() override;
    void Revert() override;
    void Load() override;
    void ClearModifications(bool keep) override;
    bool GetModified() const override;
    void Assign(const TMetaPersistent& source) override;
    // A connected database whose connection settings change is closed before and opened after.
    void AssignSettings(const TMetaDatabase& source) override;
    void SetCollation(const std::string& value);
    // Records kind 4 with the current name and sets the flag (0 options, 1 collation, 2 level).
    void MarkDbChanged(int flag);
    // The object collections that exist at this server version, in change-script order.
    std::vector<TRefreshableMetaCollection*> ChangeScriptCollections() const;

    int CreateMode = 0;            // 0 plain, 1 FOR LOAD, 2 FOR ATTACH
    std::string ConnectDatabase;   // emptied by Connect
    bool NoTransaction = false;
    std::uint8_t DbChanged = 0;    // bit 0 options, 1 collation, 2 compatibility level
    std::uint32_t RefreshInterval = 900;
    bool ConnectedOnce = false;
    bool SlowConnection = false;

protected:
    std::unique_ptr<TMetaTables> CreateTables() override { return nullptr; }
    std::unique_ptr<TMetaReports> CreateReports() override;

private:
    void BuildConnection();
    void CreateOnServer();
    // Reloads what changed: names only, the whole collection, or the modified items.
    void RevertCollection(TRefreshableMetaCollection& collection);
    void ReadLoginInfo();
    void LoadCollations();
    std::uint32_t Now() const;

    bool FWinAuth = true;
    std::unique_ptr<TADOConnection> FConnection;
    std::array<std::unique_ptr<TRefreshableMetaCollection>, mckCount> FCollections;
};

// The first database of the list on that host (ignoring case) with a name, using Windows
// authentication while login is empty, or exactly this login otherwise; "master" without one.
std::string FindConnectDatabase(const TMetaDatabases* databases, const std::string& host, const std::string& login);

class TMSDatabases : public TManagerDatabases {
public:
    explicit TMSDatabases(TMetaPersistent* owner, TMetaItemClass itemClass = TMetaItemClass::Of<TMSDatabase>())
        : TManagerDatabases(owner, itemClass) {}
    TMSDatabase* GetItem(int index) const { return static_cast<TMSDatabase*>(TManagerDatabases::GetItem(index)); }
    TMSDatabase* Add() { return static_cast<TMSDatabase*>(TManagerDatabases::Add()); }
};

} // namespace orvex
