#pragma once
// Database, server-host and repository bases of the server object models.
#include "framework/Classes.h"
#include "metadata/MetaItems.h"
#include "metadata/MetaObject.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvex {

// A database alias already used in the same list.
ORVEX_EXCEPTION(EDuplicateAlias, Exception);

// How a derived database reaches its server.
enum TDBConnectionType : std::uint8_t { dbctDirect, dbctSSH, dbctHTTP };

// Font character sets, in the order of the platform's font API.
enum TDatabaseFontCharset : std::uint8_t {
    dfcDEFAULT_CHARSET,
    dfcANSI_CHARSET,
    dfcSYMBOL_CHARSET,
    dfcMAC_CHARSET,
    dfcSHIFTJIS_CHARSET,
    dfcHANGEUL_CHARSET,
    dfcJOHAB_CHARSET,
    dfcGB2312_CHARSET,
    dfcCHINESEBIG5_CHARSET,
    dfcGREEK_CHARSET,
    dfcTURKISH_CHARSET,
    dfcVIETNAMESE_CHARSET,
    dfcHEBREW_CHARSET,
    dfcARABIC_CHARSET,
    dfcBALTIC_CHARSET,
    dfcRUSSIAN_CHARSET,
    dfcTHAI_CHARSET,
    dfcEASTEUROPE_CHARSET,
    dfcOEM_CHARSET,
};
// Identifiers in declaration order (19).
const std::vector<std::string>& DatabaseFontCharsetNames();
ORVEX_ENUM_NAMES(TDatabaseFontCharset, "dfcDEFAULT_CHARSET", "dfcANSI_CHARSET", "dfcSYMBOL_CHARSET",
                 "dfcMAC_CHARSET", "dfcSHIFTJIS_CHARSET", "dfcHANGEUL_CHARSET", "dfcJOHAB_CHARSET",
                 "dfcGB2312_CHARSET", "dfcCHINESEBIG5_CHARSET", "dfcGREEK_CHARSET", "dfcTURKISH_CHARSET",
                 "dfcVIETNAMESE_CHARSET", "dfcHEBREW_CHARSET", "dfcARABIC_CHARSET", "dfcBALTIC_CHARSET",
                 "dfcRUSSIAN_CHARSET", "dfcTHAI_CHARSET", "dfcEASTEUROPE_CHARSET", "dfcOEM_CHARSET")
ORVEX_ENUM_NAMES(TDBConnectionType, "dbctDirect", "dbctSSH", "dbctHTTP")

// ---------------------------------------------------------------------------------------------
// To-do items of a managed database

// Published: Priority, ObjectName, Action, UserName, Category.
class TToDoItem : public TCollectionItem {
    ORVEX_PERSISTENT(TToDoItem, TCollectionItem)
    std::int16_t Priority = 0;
    std::string ObjectName;
    std::string Action;
    std::string UserName;
    std::string Category;
    virtual void Assign(const TToDoItem& source);
};

class TToDoItems : public TCollectionOf<TToDoItem> {
public:
    // Clears, then appends a copy of every source item.
    void Assign(const TToDoItems& source);
};

// ---------------------------------------------------------------------------------------------
// Databases

class TMetaDatabase : public TMetaObject {
public:
    explicit TMetaDatabase(TMetaNamedItemCollection* collection = nullptr);
    ~TMetaDatabase() override;
    TMetaDatabase* GetOwningDatabase() override { return this; }

    // Interface queries without reference counting (both answer -1 and never free).
    virtual int _AddRef() { return -1; }
    virtual int _Release() { return -1; }

    // Collections, made by the factories on first use (a factory may answer none).
    TMetaTables* GetTables() const;
    TMetaReports* GetReports() const;

    // Copies host name, login, password and the use-transactions flag into the host.
    virtual void AssignToHost(THost* host);
    virtual bool GetConnected() const { return FConnected; }
    virtual std::string GetHost() const { return FHost; }
    virtual void SetHost(const std::string& text) { FHost = text; }
    virtual std::string GetLogin() const { return FLogin; }
    virtual std::string GetPassword() const { return FPassword; }
    // Base: the login prompt when it is on; false when cancelled.
    virtual bool Connect();
    // Base: empties the change log, clears tables and reports.
    virtual bool Disconnect();
    virtual bool GetLoginPrompt() const { return FLoginPrompt; }
    virtual void SetLoginPrompt(bool value) { FLoginPrompt = value; }
    virtual void ExecuteSQL(const std::string& sql);
    virtual void ExecuteScript(const std::string& script);
    // Store a different value and record kind 4.
    virtual void SetLogin(const std::string& text);
    virtual void SetPassword(const std::string& text);
    virtual bool IsSystemDatabase() const { return false; }
    // The objects of that collection have owner-qualified names.
    virtual bool UsesOwnerNames(const TMetaNamedItemCollection& collection) const { (void)collection; return false; }
    // The format that quotes one name, e.g. "[%s]".
    virtual std::string GetNameFormat() const { return "%s"; }
    virtual std::string GetPort() const { return {}; }
    virtual void SetPort(const std::string& text) { (void)text; }
    virtual bool TracksOwnerChanges() const { return false; }
    virtual int GetObjectCollectionCount() const { return 0; }
    virtual TRefreshableMetaCollection* GetObjectCollection(int index) const;
    // Connection settings (and, for manager databases, the tool settings) of another database.
    virtual void AssignSettings(const TMetaDatabase& source);
    // A connected host is disconnected, given the settings and logged in again.
    virtual void UpdateHost(THost* host);

    // Base load, then the tables, and the reports when they report changes.
    void Load() override;
    bool GetModified() const override;
    void ClearModifications(bool keep) override;
    void Assign(const TMetaPersistent& source) override;

    // Connect with the connecting flag set, then takes the refresh-on-connect answer.
    bool Open();
    // Fires OnBeforeDisconnect, then Disconnect with the disconnecting flag set.
    bool Close();
    bool IsConnecting() const { return FConnecting; }
    bool IsDisconnecting() const { return FDisconnecting; }

    TMetaTable* FindTable(const std::string& name, bool reloadIfExpired = false);
    TMetaItemsCollection* GetTableSubCollection(std::type_index itemClass, const std::string& tableName,
                                                bool refreshIfExpired = false);
    TMetaField* FindTableSubItem(const std::string& tableName, const std::string& itemName,
                                 bool refreshIfExpired = false);

    const std::string& GetAlias() const { return FAlias; }
    bool GetCached() const { return FCached; }
    void SetCached(bool value) { FCached = value; }
    bool GetUseTransactions() const { return FUseTransactions; }
    void SetUseTransactions(bool value) { FUseTransactions = value; }
    bool GetRefreshOnConnect() const { return FRefreshOnConnect; }
    void SetRefreshOnConnect(bool value) { FRefreshOnConnect = value; }
    bool GetAskedNotToRefreshOnConnect() const { return FAskedNotToRefreshOnConnect; }
    void SetAskedNotToRefreshOnConnect(bool value) { FAskedNotToRefreshOnConnect = value; }
    // The refresh-on-connect choice taken by Open, for the first load.
    bool GetRefreshOnConnectAnswer() const { return FRefreshOnConnectAnswer; }
    // Derived databases clear their objects on disconnect only while this is on (on at creation).
    bool GetClearOnDisconnect() const { return FClearOnDisconnect; }
    void SetClearOnDisconnect(bool value) { FClearOnDisconnect = value; }

    // This database's own prompt; without one the process-wide prompt answers.
    void SetLoginPromptHandler(TLoginPrompt prompt) { FLoginPromptHandler = std::move(prompt); }

    std::function<void(TMetaDatabase&)> OnBeforeDisconnect;

protected:
    virtual std::unique_ptr<TMetaTables> CreateTables();
    virtual std::unique_ptr<TMetaReports> CreateReports();
    // Asks for login and password; true for OK.
    bool RunLoginPrompt(const std::string& title, std::string& login, std::string& password);

    bool FConnected = false;
    std::string FAlias;

private:
    friend class TManagerDatabase;
    std::string FHost;
    std::string FLogin;
    std::string FPassword;
    bool FLoginPrompt = false;
    bool FConnecting = false;
    bool FDisconnecting = false;
    bool FCached = false;
    bool FUseTransactions = true;
    bool FRefreshOnConnect = true;
    bool FAskedNotToRefreshOnConnect = false;
    bool FRefreshOnConnectAnswer = false;
    bool FClearOnDisconnect = true;
    TLoginPrompt FLoginPromptHandler;
    mutable std::unique_ptr<TMetaTables> FTables;
    mutable std::unique_ptr<TMetaReports> FReports;
    mutable bool FTablesMade = false;
    mutable bool FReportsMade = false;
};

// Tool settings of a database in a management tool.
struct TManagerSettings {
    bool AutoConnect = false;
    bool SQLLog = false;
    bool MetaLog = false;
    std::string SQLLogFile;
    std::string MetaLogFile;
    std::string ImportDir;
    std::string ExportDir;
    std::string MetaDir;
    std::string ExportLastDir;
    std::string ImportLastDir;
    std::string HTMLDir;
    std::string BackupDir;
    std::string ReportDir;
    std::string VisualDDDir;
    std::string ScriptDir;
    TDatabaseFontCharset DBFontCharset = dfcDEFAULT_CHARSET;
    TStringList TreeHiddenObjs;
};

// Publishes RefreshOnConnect and AskedNotToRefreshOnConnect; derived databases publish the rest.
class TManagerDatabase : public TMetaDatabase {
    ORVEX_PERSISTENT(TManagerDatabase, TMetaDatabase)
    explicit TManagerDatabase(TMetaNamedItemCollection* collection = nullptr) : TMetaDatabase(collection) {}

    TManagerSettings& Settings() { return FSettings; }
    const TManagerSettings& Settings() const { return FSettings; }
    const std::string& GetReportDir() const { return FSettings.ReportDir; }
    TToDoItems* GetToDoItems() const;
    void SetToDoItems(const TToDoItems& items) { GetToDoItems()->Assign(items); }

    // Unique among the databases of one list ("Database with alias '%s' already exists").
    void SetAlias(const std::string& alias);

    void Assign(const TMetaPersistent& source) override;
    void AssignSettings(const TMetaDatabase& source) override;

protected:
    virtual std::unique_ptr<TToDoItems> CreateToDoItems() { return std::make_unique<TToDoItems>(); }

private:
    TManagerSettings FSettings;
    mutable std::unique_ptr<TToDoItems> FToDoItems;
};

class TMetaDatabases : public TTypedMetaCollection<TMetaDatabase, TMetaCollection> {
public:
    explicit TMetaDatabases(TMetaPersistent* owner, TMetaItemClass itemClass = TMetaItemClass::Of<TMetaDatabase>())
        : TTypedMetaCollection(owner, itemClass) {}
    TMetaDatabase* FindByAlias(const std::string& alias) const;
    // Clears the list, then adds each database's host once, in order.
    void FillHostNames(TStringList& list) const;
    void LoadItems() override {}
    void LoadNames() override {}
};

class TManagerDatabases : public TMetaDatabases {
public:
    explicit TManagerDatabases(TMetaPersistent* owner,
                               TMetaItemClass itemClass = TMetaItemClass::Of<TManagerDatabase>())
        : TMetaDatabases(owner, itemClass) {}
    bool Encrypted = false;
    // Reloads every expired database.
    void LoadItems() override;
    void Assign(const TMetaCollection& source) override;
};

// ---------------------------------------------------------------------------------------------
// One server with its users

class THost : public TMetaPersistent {
public:
    THost() = default;
    ~THost() override;

    virtual int _AddRef() { return -1; }
    virtual int _Release() { return -1; }
    virtual std::string GetLogin() const { return FLogin; }
    virtual std::string GetHostName() const { return FHostName; }
    virtual std::string GetPassword() const { return FPassword; }
    virtual bool GetLoginPrompt() const { return FLoginPrompt; }
    virtual void SetLogin(const std::string& text) { if (text != FLogin) FLogin = text; }
    virtual void SetHostName(const std::string& text) { if (text != FHostName) FHostName = text; }
    virtual void SetPassword(const std::string& text) { if (text != FPassword) FPassword = text; }
    virtual void SetLoginPrompt(bool value) { FLoginPrompt = value; }
    virtual bool GetConnected() const = 0;
    virtual void SetConnected(bool value) = 0;
    virtual void SetDatabaseName(const std::string& text) = 0;
    virtual std::string GetDatabaseName() const = 0;
    // Sets the users' loading flag around their load.
    void RefreshUsers();
    // True at once without the prompt; else the host-login hook, else the login prompt.
    virtual bool Login();
    // Clears the users.
    virtual void Disconnect();
    virtual void GetDatabaseNames(TStringList& list) { (void)list; }

    TMetaUsers* GetUsers() const;
    bool UseTransactions = true;
    void SetLoginPromptHandler(TLoginPrompt prompt) { FLoginPromptHandler = std::move(prompt); }

protected:
    virtual std::unique_ptr<TMetaUsers> CreateUsers() = 0;

private:
    std::string FHostName;
    std::string FLogin;
    std::string FPassword;
    bool FLoginPrompt = false;
    TLoginPrompt FLoginPromptHandler;
    mutable std::unique_ptr<TMetaUsers> FUsers;
};

// ---------------------------------------------------------------------------------------------
// Repository: the list of registered databases with the model-wide events

class TMetaRepository : public TMetaPersistent {
public:
    TMetaRepository() = default;
    ~TMetaRepository() override;

    TMetaDatabases* GetDatabases() const;
    // Appends a database without recording its creation.
    virtual TMetaDatabase* AddDatabase();
    // The question event may turn refresh on connect off; when it stays on, the database is
    // marked as asked. Answers the database's refresh on connect.
    bool CheckRefreshOnConnect(TMetaDatabase& database);

    bool Loading = false;
    bool IsAdding() const { return FAdding; }

    // Reference lists for SQL editing, filled by derived repositories.
    TStringList ReservedWords;
    TStringList Functions;

    std::function<void(TRefreshableMetaCollection&, bool firstLoad, bool namesOnly)> OnRefresh;
    std::function<void(TMetaDatabase&, bool& refresh)> OnRefreshOnConnectQuestion;
    std::function<void(TMetaPersistent& sender, bool& allow)> OnBeforeCommit;
    std::function<void(TMetaPersistent& sender)> OnAfterCommit;

protected:
    virtual std::unique_ptr<TMetaDatabases> CreateDatabases();

private:
    mutable std::unique_ptr<TMetaDatabases> FDatabases;
    bool FAdding = false;
};

} // namespace orvex
