/*
 * Drives one ADO connection to a SQL Server instance: it opens and closes it, reads server facts
 * through it, and runs catalog queries and scripts on it. Login, host, password, database and
 * authentication mode are parsed out of the connection string on each read, and the setters write
 * them back through SetParam. Login settles the credentials, opens the connection, then reads the
 * version and the login facts in that order, since the later steps take the version as input.
 * Queries go through ForEachRow; scripts go through ExecuteScript, which consults the repository's
 * handlers, or straight through RunScript.
 */
#include "metadata/mssql/MsInstance.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsAgent.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsGrants.h"
#include "metadata/mssql/MsJobs.h"
#include "metadata/mssql/MsLogins.h"
#include "metadata/mssql/MsObject.h"
#include "platform/ado/Ado.h"

namespace orvex {

namespace {
constexpr int kCommandTimeout = 30;
const char* const kListDatabasesSQL = "SELECT name FROM master..sysdatabases ORDER BY name";
} // namespace

// FConnection is the first of the owned pointers in the class, so it exists before the collections
// that receive this and is destroyed after them.
TMSHost::TMSHost()
    : FConnection(std::make_unique<TADOConnection>()), FJobs(std::make_unique<TMSJobs>(this)),
      FCategories(std::make_unique<TMSCategories>(this)),
      FOperators(std::make_unique<TMSOperators>(this)), FAlerts(std::make_unique<TMSAlerts>(this)),
      FBackupDevices(std::make_unique<TMSBackupDevices>(this)),
      FBuiltinPermissions(std::make_unique<TMSBuiltinPermissions>(this))
{
    FConnection->SetProvider(GetMsProviderName());
    FConnection->CommandTimeout = kCommandTimeout;
    // scripts run statement by statement through the batch runner
    ScriptExecutor = MsBatchScriptExecutor(*FConnection);
}

TMSHost::~TMSHost()
{
    // An exception leaving a destructor would end the program, so a failed close stops here.
    try {
        FConnection->Close();
    } catch (const std::exception&) {
        // closing on the way out: nothing left to tell
    }
}

std::unique_ptr<TMetaUsers> TMSHost::CreateUsers()
{
    return std::make_unique<TMSLogins>(this);
}

TMSLogins* TMSHost::Logins() const
{
    // Gives null when the users object is not a TMSLogins, so callers have to check.
    return dynamic_cast<TMSLogins*>(GetUsers());
}

std::string TMSHost::GetConnectionString() const
{
    return FConnection->ConnectionString();
}

std::string TMSHost::GetLogin() const
{
    return GetConnectionStringParam(FConnection->ConnectionString(), "User ID");
}

std::string TMSHost::GetHostName() const
{
    return GetConnectionStringParam(FConnection->ConnectionString(), "Data Source");
}

std::string TMSHost::GetPassword() const
{
    return GetConnectionStringParam(FConnection->ConnectionString(), "Password");
}

std::string TMSHost::GetDatabaseName() const
{
    return GetConnectionStringParam(FConnection->ConnectionString(), "Initial Catalog");
}

void TMSHost::SetParam(const std::string& key, const std::string& value)
{
    // An unchanged value returns before the connection is touched, so setting the same host twice
    // does not drop an open session. A nonempty match counts only if the key is really present in
    // the string; otherwise it is written out.
    if (GetConnectionStringParam(FConnection->ConnectionString(), key) == value &&
        (value.empty() || TMsConnectionString::Parse(FConnection->ConnectionString()).Has(key)))
        return;
    const bool wasConnected = GetConnected();
    if (wasConnected)
        FConnection->Close();
    // Reopens on every way out, including a throw from the write below, but only if the connection
    // was open on entry. The catch is needed because this runs in a destructor.
    struct TRestore {
        TMSHost& Host;
        bool Connected;
        ~TRestore()
        {
            if (Connected && !Host.GetConnected())
                try {
                    Host.FConnection->Open();
                } catch (const std::exception&) {
                    // the caller sees the host disconnected and may connect again
                }
        }
    } restore{*this, wasConnected};
    FConnection->SetConnectionString(SetConnectionStringParam(FConnection->ConnectionString(), key, value));
}

void TMSHost::SetLogin(const std::string& text)
{
    THost::SetLogin(text);
    SetParam("User ID", text);
}

void TMSHost::SetHostName(const std::string& text)
{
    THost::SetHostName(text);
    SetParam("Data Source", text);
}

void TMSHost::SetPassword(const std::string& text)
{
    THost::SetPassword(text);
    SetParam("Password", text);
}

void TMSHost::SetDatabaseName(const std::string& text)
{
    SetParam("Initial Catalog", text);
}

void TMSHost::SetWinAuth(bool value)
{
    if (value == IsWinAuth())
        return;
    SetParam("Integrated Security", value ? "SSPI" : "");
}

bool TMSHost::IsWinAuth() const
{
    // The match is exact: another value of this key counts as Windows authentication being off.
    return GetConnectionStringParam(FConnection->ConnectionString(), "Integrated Security") == "SSPI";
}

bool TMSHost::GetConnected() const
{
    return FConnection->Connected();
}

void TMSHost::SetConnected(bool value)
{
    if (value == GetConnected())
        return;
    // Login's result is not passed on; GetConnected tells the caller whether it worked.
    if (value)
        Login();
    else
        Disconnect();
}

bool TMSHost::Login()
{
    FConnection->LoginPrompt = GetLoginPrompt();
    if (GetLoginPrompt()) {
        // Must come before the prompt: with Windows authentication still on, the block below would
        // strip the login and password just entered.
        SetWinAuth(false);
        if (!THost::Login())
            return false;
    }
    if (IsWinAuth()) {
        TMsConnectionString text = TMsConnectionString::Parse(FConnection->ConnectionString());
        text.Remove("Password");
        text.Remove("User ID");
        FConnection->SetConnectionString(text.ToString());
    }
    // Each login starts again from this provider, whatever an earlier one left set.
    FConnection->SetProvider(GetMsProviderName());
    if (!OpenWithProviderFallback(*FConnection))
        return false;
    ReadServerVersion();
    AdjustProviderForVersion(*FConnection, ServerVersion);
    ReadLoginInfo();
    // Machine SRV1 with instance DEV gives SRV1\DEV; with an empty instance name it is just SRV1.
    ServerName = InstanceName.empty() ? MachineName : MachineName + "\\" + InstanceName;
    return true;
}

void TMSHost::Disconnect()
{
    THost::Disconnect();
    FConnection->Close();
}

int TMSHost::ForEachRow(const std::string& sql, const std::function<void(TDataSet&)>& handler, bool clientCursor)
{
    FConnection->CommandTimeout = kCommandTimeout;
    TMsQuery query(*FConnection);
    query.ClientCursor = clientCursor;
    query.TimeoutSeconds = kCommandTimeout;
    query.SetSql(sql);
    return ForEachCatalogRow(query, handler);
}

void TMSHost::ListDatabases(std::vector<std::pair<std::string, int>>& list)
{
    list.clear();
    ForEachRow(kListDatabasesSQL, [&list](TDataSet& row) {
        // kListDatabasesSQL returns one column, so the number stored here is 0.
        const int object = row.FieldCount() > 1 ? static_cast<int>(MsRowInt(row, row.FieldName(1))) : 0;
        list.emplace_back(MsValueText(row.GetValue(0)), object);
    });
}

void TMSHost::GetDatabaseNames(TStringList& list)
{
    list.Clear();
    const bool connectedHere = !GetConnected();
    if (connectedHere && !Login())
        return;
    // Declared only after a successful login, so it disconnects just the session opened here, even
    // if the listing throws. A host that was already connected stays connected.
    struct TClose {
        TMSHost& Host;
        bool Close;
        ~TClose()
        {
            if (Close)
                Host.Disconnect();
        }
    } close{*this, connectedHere};
    std::vector<std::pair<std::string, int>> names;
    ListDatabases(names);
    for (const auto& entry : names)
        list.Add(entry.first);
}

void TMSHost::RunScript(const std::string& script, bool inTransaction)
{
    ExecuteMsScript(*FConnection, ScriptExecutor, script, "", inTransaction, OnConfirmCommit);
}

void TMSHost::ExecuteScript(const std::string& script, bool inTransaction)
{
    // Stored before the handler is asked, so a refused script stays in LastScript, and a blank one
    // leaves it empty.
    LastScript = TrimBlankLines(script);
    if (LastScript.empty())
        return;
    // Without a database or repository no handler is asked, and allow stays true.
    TMetaRepository* repository = Database ? Database->GetRepository() : nullptr;
    bool allow = true;
    if (repository && repository->OnBeforeCommit)
        repository->OnBeforeCommit(*this, allow);
    if (!allow)
        return;
    RunScript(LastScript, inTransaction);
    // Reached only when RunScript returns normally; a script that throws skips this handler.
    if (repository && repository->OnAfterCommit)
        repository->OnAfterCommit(*this);
}

void TMSHost::ReadServerVersion()
{
    ServerVersion = ReadMsServerVersion(*FConnection, VersionInfo);
}

void TMSHost::ReadLoginInfo()
{
    // Starts from the current values, so a fact the reader leaves untouched keeps its earlier
    // value. ServerVersion must already have been read.
    TMsLoginInfo facts{LoginName, CurrentUser, MachineName, InstanceName};
    ReadMsLoginFacts(*FConnection, ServerVersion, GetHostName(), facts);
    LoginName = facts.Login;
    CurrentUser = facts.User;
    MachineName = facts.Host;
    InstanceName = facts.Instance;
}

} // namespace orvex
