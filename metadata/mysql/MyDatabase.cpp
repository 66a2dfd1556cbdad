/*
 * Implements the MySQL database object: it publishes its properties, opens and closes the
 * connection, turns pending changes into SQL, and reads the server's catalog into collections of
 * objects. Connect first logs in through a temporary TMyHost to learn the server's version and
 * variables, then opens FConnection, which later statements share. Catalog reads go through
 * ForEachRow, OpenQuery with CloseQuery, or LoadCollection; they check the database, ping it if
 * asked, and start and commit a transaction of their own when none is open. Edits are gathered as
 * modification records, which Save sends as a script and Revert drops by reading the server again.
 * In SSH mode the tunnel must be open before the connection settings are applied, and it is closed
 * after the connection that runs through it.
 */
#include "metadata/mysql/MyDatabase.h"

#include "framework/NamedStrings.h"
#include "metadata/PasswordCoding.h"
#include "metadata/mysql/MyHost.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace orvex {

// Passwords are published in the sealed form only: a stored project never holds them in the clear.
ORVEX_PUBLISHED(TMyDatabase,
    .Prop("Alias", [](const TMyDatabase& d) { return d.GetAlias(); },
          [](TMyDatabase& d, const std::string& v) { d.SetAlias(v); })
    .Prop("Cached", [](const TMyDatabase& d) { return d.GetCached(); }, [](TMyDatabase& d, bool v) { d.SetCached(v); })
    .Prop("Host", [](const TMyDatabase& d) { return d.GetHost(); },
          [](TMyDatabase& d, const std::string& v) { d.SetHost(v); })
    .Prop("LoginPrompt", [](const TMyDatabase& d) { return d.GetLoginPrompt(); },
          [](TMyDatabase& d, bool v) { d.SetLoginPrompt(v); })
    .Prop("Login", [](const TMyDatabase& d) { return d.GetLogin(); },
          [](TMyDatabase& d, const std::string& v) { d.SetLogin(v); })
    .Prop("Password", [](const TMyDatabase& d) { return ProtectPassword(d.GetPassword()); },
          [](TMyDatabase& d, const std::string& v) { d.SetPassword(UnprotectPassword(v)); })
    .Prop("Port", [](const TMyDatabase& d) { return d.GetPort(); },
          [](TMyDatabase& d, const std::string& v) { d.SetPort(v); })
    .Prop("Name", [](const TMyDatabase& d) { return d.GetName(); },
          [](TMyDatabase& d, const std::string& v) { d.SetName(v); })
    .Prop("SSL", [](const TMyDatabase& d) { return d.GetSSL(); }, [](TMyDatabase&, bool) {})
    .Prop("Compress", [](const TMyDatabase& d) { return d.GetCompress(); },
          [](TMyDatabase& d, bool v) { d.SetCompress(v); })
    .Prop("Interactive", [](const TMyDatabase& d) { return d.GetInteractive(); },
          [](TMyDatabase& d, bool v) { d.SetInteractive(v); })
    .Prop("HttpProxy", [](const TMyDatabase& d) { return d.GetHttpProxy(); },
          [](TMyDatabase& d, const std::string& v) { d.SetHttpProxy(v); })
    .Prop("ClientCharset", &TMyDatabase::ClientCharset)
    .Prop("DBConnectionType", &TMyDatabase::DBConnectionType)
    .Prop("MetaDir", [](const TMyDatabase& d) { return d.Settings().MetaDir; },
          [](TMyDatabase& d, const std::string& v) { d.Settings().MetaDir = v; })
    .Prop("ExportDir", [](const TMyDatabase& d) { return d.Settings().ExportDir; },
          [](TMyDatabase& d, const std::string& v) { d.Settings().ExportDir = v; })
    .Prop("ImportDir", [](const TMyDatabase& d) { return d.Settings().ImportDir; },
          [](TMyDatabase& d, const std::string& v) { d.Settings().ImportDir = v; })
    .Prop("ExportLastDir", [](const TMyDatabase& d) { return d.Settings().ExportLastDir; },
          [](TMyDatabase& d, const std::string& v) { d.Settings().ExportLastDir = v; })
    .Prop("ImportLastDir", [](const TMyDatabase& d) { return d.Settings().ImportLastDir; },
          [](TMyDatabase& d, const std::string& v) { d.Settings().ImportLastDir = v; })
    .Prop("HTMLDir", [](const TMyDatabase& d) { return d.Settings().HTMLDir; },
          [](TMyDatabase& d, const std::string& v) { d.Settings().HTMLDir = v; })
    .Prop("BackupDir", [](const TMyDatabase& d) { return d.Settings().BackupDir; },
          [](TMyDatabase& d, const std::string& v) { d.Settings().BackupDir = v; })
    .Prop("MetaLog", [](const TMyDatabase& d) { return d.Settings().MetaLog; },
          [](TMyDatabase& d, bool v) { d.Settings().MetaLog = v; })
    .Prop("MetaLogFile", [](const TMyDatabase& d) { return d.Settings().MetaLogFile; },
          [](TMyDatabase& d, const std::string& v) { d.Settings().MetaLogFile = v; })
    .Prop("SQLLog", [](const TMyDatabase& d) { return d.Settings().SQLLog; },
          [](TMyDatabase& d, bool v) { d.Settings().SQLLog = v; })
    .Prop("SQLLogFile", [](const TMyDatabase& d) { return d.Settings().SQLLogFile; },
          [](TMyDatabase& d, const std::string& v) { d.Settings().SQLLogFile = v; })
    .Prop("UseTransactions", [](const TMyDatabase& d) { return d.GetUseTransactions(); },
          [](TMyDatabase& d, bool v) { d.SetUseTransactions(v); })
    .Prop("AutoConnect", [](const TMyDatabase& d) { return d.Settings().AutoConnect; },
          [](TMyDatabase& d, bool v) { d.Settings().AutoConnect = v; })
    .Prop("DBFontCharset", [](const TMyDatabase& d) { return d.Settings().DBFontCharset; },
          [](TMyDatabase& d, TDatabaseFontCharset v) { d.Settings().DBFontCharset = v; })
    .Prop("ToDoItems", [](TMyDatabase& d) { return d.GetToDoItems(); })
    .Prop("AutoCommit", &TMyDatabase::AutoCommit)
    .Prop("UseQuotes", &TMyDatabase::UseQuotes)
    .Prop("KeepAlive", &TMyDatabase::KeepAlive)
    .Prop("TreeHiddenObjs", [](TMyDatabase& d) -> TStringList& { return d.Settings().TreeHiddenObjs; })
    .Prop("SSHLogin", [](const TMyDatabase& d) { return d.GetSSHLogin(); },
          [](TMyDatabase& d, const std::string& v) { d.SetSSHLogin(v); })
    .Prop("SSHPassword", [](const TMyDatabase& d) { return ProtectPassword(d.GetSSHPassword()); },
          [](TMyDatabase& d, const std::string& v) { d.SetSSHPassword(UnprotectPassword(v)); })
    .Prop("SSHHost", [](const TMyDatabase& d) { return d.GetSSHHost(); },
          [](TMyDatabase& d, const std::string& v) { d.SetSSHHost(v); })
    .Prop("SSHPort", [](const TMyDatabase& d) { return d.GetSSHPort(); }, [](TMyDatabase& d, int v) { d.SetSSHPort(v); })
    .Prop("SSHKeyFile", [](const TMyDatabase& d) { return d.GetSSHKeyFile(); },
          [](TMyDatabase& d, const std::string& v) { d.SetSSHKeyFile(v); })
    .Prop("SSHUseKeyFile", [](const TMyDatabase& d) { return d.GetSSHUseKeyFile(); },
          [](TMyDatabase& d, bool v) { d.SetSSHUseKeyFile(v); })
    .Prop("PerformanceOptions", [](TMyDatabase& d) -> TMyPerformanceOptions& { return d.PerformanceOptions(); }))

ORVEX_PUBLISHED(TMyPerformanceOptions,
    .Prop("SelectAll", &TMyPerformanceOptions::SelectAll)
    .Prop("LimitRecords", &TMyPerformanceOptions::LimitRecords)
    .Prop("LoadAllRowsMode", &TMyPerformanceOptions::LoadAllRowsMode)
    .Prop("SharedConnection", &TMyPerformanceOptions::SharedConnection)
    .Prop("SQLSort", &TMyPerformanceOptions::SQLSort)
    .Prop("SQLFilter", &TMyPerformanceOptions::SQLFilter))

ORVEX_PUBLISHED(TMyCollation,
    .Prop("Name", [](const TMyCollation& c) { return c.GetName(); },
          [](TMyCollation& c, const std::string& v) { c.SetName(v); })
    .Prop("Charset", [](const TMyCollation& c) { return c.Charset; })
    .Prop("DefaultForCharset", [](const TMyCollation& c) { return c.DefaultForCharset; })
    .Prop("Compiled", [](const TMyCollation& c) { return c.Compiled; })
    .Prop("CollationId", [](const TMyCollation& c) { return c.CollationId; })
    .Prop("SortLen", [](const TMyCollation& c) { return c.SortLen; }))

void RaiseMetaRefreshFail(const std::string& objectName, const std::string& databaseName)
{
    // The order of the arguments matters: the object's name fills the first %s and the database's
    // name the second.
    throw EMySQLMetaRefreshFail(FormatNamedString("SMySQLMetaRefreshFail", "Can't find object %s in the %s database.",
                                                  objectName, databaseName));
}

namespace {

// The whole text has to be a number that fits an int. "33" gives 33, while "", "33x", " 33" and a
// value too large for int all give 0, so a NULL column, which Text returns as empty, reads as 0.
int IntOrZero(const std::string& text)
{
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() ? v : 0;
}

// Guards the catalog routines against a null or closed database. A null pointer is reported with
// an empty name, so callers may pass the result of a failed dynamic_cast.
void RequireDatabase(const TMyDatabase* database)
{
    if (database == nullptr || !database->GetConnected())
        throw Exception(FormatNamedString("SMySQLDatabaseNotOpened", "Database '%s' is not assigned or not opened.",
                                          database ? database->GetName() : std::string()));
}

// Steps before a catalog read: the check, the keep-alive ping, the own transaction.
bool BeginCatalogWork(TMyDatabase* database)
{
    RequireDatabase(database);
    // The ping comes before the transaction state is read, so the state belongs to the connection
    // as it stands after the ping.
    if (database->KeepAlive)
        database->Ping();
    const bool wasOpen = database->InTransaction();
    if (!wasOpen && database->GetUseTransactions() && database->SupportsTransactions())
        database->SetOwnTransaction(true);
    // The result has to be handed to EndCatalogWork: true means the transaction belongs to
    // somebody else and must be left open.
    return wasOpen;
}

// Commits what BeginCatalogWork started and leaves a caller's transaction alone. The settings are
// tested again here, so they must not change between the two calls, or the pair no longer matches.
void EndCatalogWork(TMyDatabase* database, bool wasOpen)
{
    if (!wasOpen && database->GetUseTransactions() && database->SupportsTransactions())
        database->SetOwnTransaction(false);
}

// Raised before it is used, so the first query of a run is named ZMySQL_OpenQuery_2.
int g_queryCounter = 1;

} // namespace

// The database as the dependency collector reads it.
class TMyDependencyView : public IMyDependencyDatabase {
public:
    // Holds a plain reference. The database owns this view through FDependencyView, so the
    // reference lasts as long as the view does.
    explicit TMyDependencyView(TMyDatabase& database) : FDatabase(database) {}
    std::string Name() const override { return FDatabase.GetName(); }
    bool IsWindowsServer() const override { return FDatabase.IsWindowsServer(); }
    bool LowerCaseTableNames() const override { return FDatabase.LowerCaseTableNames; }
    bool HasProcedureLowerCase(const std::string& name) const override
    {
        // The name is passed on as it comes, whereas Has folds it first; the caller supplies it in
        // lower case, as the method's name asks.
        return FindItemByLowerCaseName(*FDatabase.GetProcedures(), name) != nullptr;
    }
    bool HasFunctionLowerCase(const std::string& name) const override
    {
        return FindItemByLowerCaseName(*FDatabase.GetFunctions(), name) != nullptr;
    }
    bool HasView(const std::string& name, bool lowerCase) const override
    {
        return Has(*FDatabase.GetViews(), name, lowerCase);
    }
    bool HasTable(const std::string& name, bool lowerCase) const override
    {
        return Has(*FDatabase.GetTables(), name, lowerCase);
    }

private:
    // With lowerCase set, "Orders" finds an item named "orders", because the name is folded before
    // the search. Without it the names must agree byte for byte, and the list is scanned from the
    // start.
    static bool Has(const TMetaNamedItemCollection& c, const std::string& name, bool lowerCase)
    {
        if (lowerCase)
            return FindItemByLowerCaseName(c, AsciiLower(name)) != nullptr;
        for (int i = 0; i < c.Count(); ++i)
            if (c.GetItem(i)->GetName() == name)
                return true;
        return false;
    }
    TMyDatabase& FDatabase;
};

// ---------------------------------------------------------------------------------------------

void TMyPerformanceOptions::Assign(const TMyPerformanceOptions& source)
{
    // Copied field by field, so a new option needs a line here as well as in the published list;
    // without it AssignSettings would leave the target's old value in place.
    SQLFilter = source.SQLFilter;
    SelectAll = source.SelectAll;
    LoadAllRowsMode = source.LoadAllRowsMode;
    SharedConnection = source.SharedConnection;
    SQLSort = source.SQLSort;
    LimitRecords = source.LimitRecords;
}

// A source of another class passes on just the part TMetaItem knows; the collation's own fields
// then keep their values.
void TMyCollation::Assign(const TMetaPersistent& source)
{
    if (const auto* c = dynamic_cast<const TMyCollation*>(&source)) {
        Charset = c->Charset;
        DefaultForCharset = c->DefaultForCharset;
        Compiled = c->Compiled;
        CollationId = c->CollationId;
        SortLen = c->SortLen;
    }
    TMetaItem::Assign(source);
}

// Fills the item from a SHOW COLLATION row, with columns taken by name. The item's own name is not
// set here: Read sets it beforehand, and Load already searches by it.
void TMyCollation::ReadRow(TMyQuery& row)
{
    Charset = row.Text("Charset");
    CollationId = IntOrZero(row.Text("Id"));
    DefaultForCharset = row.Text("Default") == "Yes";
    Compiled = row.Text("Compiled") == "Yes";
    SortLen = IntOrZero(row.Text("Sortlen"));
}

void TMyCollation::Load()
{
    // Without an open connection, or on a server without collations, the item is left as it is and
    // no error is raised.
    auto* database = dynamic_cast<TMyDatabase*>(GetDatabase());
    if (database == nullptr || !database->GetConnected() || !database->SupportsCollations())
        return;
    // The collation's own row only: a pattern of its name would also match longer names.
    const int rows = ForEachRowNamed(database, "SHOW COLLATION", GetName(), 0, [this](TMyQuery& row) { ReadRow(row); });
    // No row with exactly this name means the server no longer has the collation. Raising here
    // keeps the base class's Load from running for an item that was not read.
    if (rows == 0)
        RaiseMetaRefreshFail(GetName(), database->GetName());
    TMetaItem::Load();
}

void TMyCollations::Read(bool namesOnly)
{
    auto* database = dynamic_cast<TMyDatabase*>(GetDatabase());
    if (database == nullptr || !database->GetConnected())
        return;
    // Cleared after the connection check, so a list read earlier survives a call made offline,
    // while a server without collations ends with an empty list.
    Clear();
    if (!database->SupportsCollations())
        return;
    ForEachRow(database, "show collation", [&](TMyQuery& row) {
        auto* item = Add();
        item->SetName(row.Text("Collation"));
        // Every row already carries all columns, so namesOnly saves the copying and not the query.
        if (!namesOnly)
            item->ReadRow(row);
    });
}

// ---------------------------------------------------------------------------------------------

TMyDatabase::TMyDatabase(TMetaNamedItemCollection* collection) : TManagerDatabase(collection)
{
    SetHost("localhost");
    // Set straight on the connection; the login kept by the base class is not touched by this
    // line.
    FConnection.UserName = "root";
    // The collections get a plain pointer to this object and are owned by it, so they must not be
    // used after the database is destroyed.
    FCollations = std::make_unique<TMyCollations>(this);
    FUDFs = std::make_unique<TMyUDFs>(this);
    FProcedures = std::make_unique<TMyProcedures>(this);
    FFunctions = std::make_unique<TMyFunctions>(this);
    FViews = std::make_unique<TMyViews>(this);
    FEvents = std::make_unique<TMyEvents>(this);
    // Packages and their bodies are two lists of one class; the flag tells which of the two a list
    // holds.
    FPackages = std::make_unique<TMyPackages>(this, false);
    FPackageBodies = std::make_unique<TMyPackages>(this, true);
    FTriggerList = std::make_unique<TMyTriggerList>(this);
    FDependencyView = std::make_unique<TMyDependencyView>(*this);
}

std::unique_ptr<TMetaTables> TMyDatabase::CreateTables()
{
    return std::make_unique<TMyTables>(this);
}

TMyDatabase::~TMyDatabase()
{
    // An exception must not leave a destructor. Work still open is committed rather than lost, and
    // here, unlike in Disconnect, without asking whether the database uses transactions.
    try {
        if (FConnection.Connected() && InTransaction())
            FConnection.Commit();
    } catch (const std::exception&) {
        // the connection is closed below whatever the server answered
    }
    // The connection goes first because in SSH mode it runs through the tunnel.
    FConnection.Close();
    CloseTunnel();
}

// The login is held twice, by the base class and by the connection. Both must change together,
// because ApplyConnectionSettings does not copy it later.
void TMyDatabase::SetLogin(const std::string& text)
{
    TManagerDatabase::SetLogin(text);
    FConnection.UserName = text;
}

// Kept in step with the connection for the same reason as the login.
void TMyDatabase::SetPassword(const std::string& text)
{
    TManagerDatabase::SetPassword(text);
    FConnection.Password = text;
}

void TMyDatabase::SetName(const std::string& name)
{
    TManagerDatabase::SetName(name);
    // Read back from the base object instead of copied from the argument, so the connection gets
    // the name in the form in which it was stored.
    FConnection.Database = TMetaObject::GetName();
}

// Turning SSH off falls back to a direct connection if SSH was in use. SetUseSSH(false) on a
// database set to HTTP changes nothing, so the two switches do not undo each other.
void TMyDatabase::SetUseSSH(bool value)
{
    if (value)
        DBConnectionType = dbctSSH;
    else if (DBConnectionType == dbctSSH)
        DBConnectionType = dbctDirect;
}

// The counterpart of SetUseSSH: switching HTTP off leaves an SSH setting as it is.
void TMyDatabase::SetUseHttp(bool value)
{
    if (value)
        DBConnectionType = dbctHTTP;
    else if (DBConnectionType == dbctHTTP)
        DBConnectionType = dbctDirect;
}

// Carries the server, port and character set to FConnection; user, password and database name
// arrive through their own setters. In SSH mode it reads FSSHLocalPort, which CloseTunnel sets to
// 0, so it must run after OpenTunnel and again after every new tunnel.
void TMyDatabase::ApplyConnectionSettings()
{
    FConnection.Charset = ClientCharset;
    if (DBConnectionType == dbctSSH) {
        // The tunnel's end by TCP: the library would read "localhost" as its local socket.
        FConnection.Server = "127.0.0.1";
        FConnection.Port = FSSHLocalPort;
    } else {
        FConnection.Server = GetHost();
        FConnection.Port = MyPortNumber(FPort);
    }
}

// An earlier tunnel is closed first, so the object holds one tunnel at most and its port is not
// lost by being overwritten.
void TMyDatabase::OpenTunnel()
{
    CloseTunnel();
    OpenSSHTunnel(*this, GetHost(), FPort);
}

// A local port of 0 stands for no tunnel, which makes repeated calls harmless: the error paths and
// the destructor call this without checking.
void TMyDatabase::CloseTunnel()
{
    if (FSSHLocalPort != 0) {
        CloseSSHTunnel(FSSHLocalPort);
        FSSHLocalPort = 0;
    }
}

bool TMyDatabase::Connect()
{
    // The base class may refuse the connection; nothing has been opened at that point, so there is
    // nothing to undo.
    if (!TManagerDatabase::Connect())
        return false;
    // A port that is no number fails before anything is opened.
    MyPortNumber(FPort);
    if (DBConnectionType == dbctSSH)
        OpenTunnel();
    try {
        // A separate login at server level, used to learn the version and the variables that
        // decide how the database's own connection is used. AssignToHost copies the tunnel's local
        // port, so the tunnel has to be open by now.
        TMyHost host;
        AssignToHost(&host);
        host.Login();
        host.GetVariables()->LoadVariables();
        // Reset first, because the variable may be absent from the list and the value of an
        // earlier server would otherwise remain.
        LowerCaseTableNames = false;
        for (int i = 0; i < host.GetVariables()->Count(); ++i) {
            TMyVariable* v = host.GetVariables()->GetItem(i);
            if (AsciiLower(TrimBlanks(v->GetName())) == "lower_case_table_names") {
                LowerCaseTableNames = v->GetValue() == "1" || AsciiUpper(v->GetValue()) == "ON";
                break;
            }
        }
        // The collection keeps its own copy of the flag, so it must be passed on whenever the flag
        // is read anew.
        if (TMyTables* tables = Tables())
            tables->LowerCaseNames = LowerCaseTableNames;
        ServerVersionText = host.ServerVersionText();
        // The number is what later code compares with limits such as 50000 or 32306, so it must be
        // set before any of the Supports... checks further down are asked.
        ServerVersionNumber = VersionTextToNumber(ServerVersionText);
        // The server's system becomes 2 for a text with "win32", 1 for one with "linux" and 0 for
        // the rest. If the variable is absent the version text is searched instead:
        // "5.0.51-nt-log" holds "-nt-" and gives 2. DoublePathSeparators picks the separator by
        // this number.
        if (TMyVariable* os = host.GetVariables()->FindVariable("version_compile_os")) {
            const std::string v = AsciiLower(os->GetValue());
            ServerOS = v.find("win32") != std::string::npos ? 2 : v.find("linux") != std::string::npos ? 1 : 0;
        } else {
            const std::string v = AsciiLower(ServerVersionText);
            ServerOS = v.find("-nt-") != std::string::npos ? 2 : v.find("linux") != std::string::npos ? 1 : 0;
        }
        host.Disconnect();
        ProcTableDenied = false;
        // A connection left open from before is closed, so that the new settings take effect with
        // a fresh Open.
        FConnection.Close();
        ApplyConnectionSettings();
        FConnection.Open();
    } catch (...) {
        // Whatever step failed, the connection and then the tunnel are closed, and the caller gets
        // the original error.
        FConnection.Close();
        CloseTunnel();
        throw;
    }
    // This can turn quoting off but not on: after connecting to a server without backquotes the
    // option stays false until it is set again.
    UseQuotes = UseQuotes && SupportsBackQuotes();
    // A second guarded block, because the connection is open from here on: a failure while the
    // first settings are read must not leave it open behind a Connect that raised.
    try {
        if (GetUseTransactions() && SupportsTransactions())
            FConnection.StartTransaction();
        if (SupportsCollations())
            FCollations->Refresh();
        ReadDatabaseSettings();
    } catch (...) {
        FConnection.Close();
        CloseTunnel();
        throw;
    }
    // Set last, so a failure in any step above leaves before the object marks itself connected.
    FConnected = true;
    return true;
}

void TMyDatabase::ReadDatabaseSettings()
{
    // The configured name is the fallback; the query at the end replaces it if the server names a
    // current database.
    CurrentDatabase = GetName();
    // Emptied first, so a server that does not report these variables leaves them empty, and
    // GetCharsetClause then writes no clause at all.
    DatabaseCharset.clear();
    DatabaseCollation.clear();
    // The rows are name and value, read by position. The names are compared without regard to
    // ASCII case.
    ForEachRow(this, "SHOW VARIABLES;", [this](TMyQuery& row) {
        const std::string name = row.Text(0);
        if (SameTextAscii(name, "character_set_database"))
            DatabaseCharset = row.Text(1);
        else if (SameTextAscii(name, "collation_database"))
            DatabaseCollation = row.Text(1);
    });
    Engines.Clear();
    if (SupportsShowEngines()) {
        ForEachRow(this, "SHOW ENGINES;", [this](TMyQuery& row) {
            const std::string support = row.Text(1);
            // The second column tells whether the engine can be used. "DEFAULT" counts as
            // available and also names the default engine; rows with other values, such as "NO" or
            // "DISABLED", are left out of the list.
            if (SameTextAscii(support, "YES") || SameTextAscii(support, "DEFAULT")) {
                Engines.Add(row.Text(0));
                if (SameTextAscii(support, "DEFAULT"))
                    DefaultEngine = EngineFromText(row.Text(0));
            }
        });
    }
    if (ServerVersionNumber >= 50000) {
        TMyQueryHolder holder;
        try {
            // The server answers NULL if no database is selected; Text gives that as empty, and
            // the configured name stays.
            if (OpenQuery(this, "select database();", holder) && !holder.Query->Text(0).empty())
                CurrentDatabase = holder.Query->Text(0);
        } catch (...) {
            // If OpenQuery itself raised, the holder is already empty and its transaction ended,
            // so this call does nothing more. If reading the row raised, it closes the query and
            // the transaction.
            CloseQuery(this, holder);
            throw;
        }
        // Needed even if OpenQuery returned false: an empty result still leaves the query and its
        // transaction open.
        CloseQuery(this, holder);
    }
}

bool TMyDatabase::Disconnect()
{
    try {
        // Committed before closing, since the server rolls back a transaction that is open when
        // its connection ends.
        if (FConnection.Connected() && InTransaction() && GetUseTransactions() && SupportsTransactions())
            FConnection.Commit();
    } catch (...) {
        FConnection.Close();
        CloseTunnel();
        throw;
    }
    FConnection.Close();
    if (DBConnectionType == dbctSSH)
        CloseTunnel();
    // Clear drops the items and ResetLoaded the mark that they were read, so both are needed for
    // the lists to be read again after the next connect.
    if (GetClearOnDisconnect()) {
        for (TRefreshableMetaCollection* c : std::initializer_list<TRefreshableMetaCollection*>{
                 FUDFs.get(), FProcedures.get(), FFunctions.get(), FViews.get(), FEvents.get(), FPackages.get(),
                 FPackageBodies.get(), FTriggerList.get()}) {
            c->Clear();
            c->ResetLoaded();
        }
        FCollations->Clear();
        FCollations->ResetLoaded();
        Engines.Clear();
        DefaultEngine = myttMyISAM;
        // With a version of 0 the checks for a minimum version fail until the next Connect reads
        // the real one.
        ServerVersionNumber = 0;
        ProcTableDenied = false;
    }
    return TManagerDatabase::Disconnect();
}

void TMyDatabase::Ping()
{
    try {
        FConnection.Ping();
    } catch (const std::exception&) {
        // a failed keep-alive is not an error; the statement that follows reports it
    }
}

// Safe to call in either state: starting does nothing inside a transaction, and ending does
// nothing outside one. The second case occurs in practice, as MySQL commits by itself on
// statements such as CREATE TABLE and the transaction is gone before this call.
void TMyDatabase::SetOwnTransaction(bool start)
{
    if (start) {
        if (!InTransaction())
            FConnection.StartTransaction();
    } else if (InTransaction()) {
        FConnection.Commit();
    }
}

void TMyDatabase::ExecuteSQL(const std::string& sql)
{
    // Decides who owns the transaction. If the caller has one open, this method neither commits
    // nor rolls back, and the statement becomes part of the caller's work.
    const bool wasOpen = InTransaction();
    const bool own = !wasOpen && GetUseTransactions() && SupportsTransactions();
    if (KeepAlive && FConnection.Connected())
        Ping();
    if (own)
        SetOwnTransaction(true);
    try {
        TMyQuery query(FConnection, sql);
        query.ExecSQL();
    } catch (...) {
        // Work that failed is undone (statements that commit by themselves stay done).
        if (own && InTransaction())
            FConnection.Rollback();
        throw;
    }
    // Outside the try block, so an error of the commit itself goes to the caller without a
    // rollback attempt.
    if (own)
        SetOwnTransaction(false);
}

void TMyDatabase::ExecuteScript(const std::string& script)
{
    // A script may run while the database is closed, as Save can ask for. The connection is then
    // opened for this script alone and closed again on both ways out.
    const bool opened = !FConnection.Connected();
    if (opened) {
        ApplyConnectionSettings();
        FConnection.Open();
    } else if (KeepAlive) {
        Ping();
    }
    // Read after the connection is surely open, since the state of a closed one would say nothing
    // about the session the script runs in.
    const bool wasOpen = InTransaction();
    const bool own = !wasOpen && GetUseTransactions() && SupportsTransactions();
    try {
        if (own)
            SetOwnTransaction(true);
        FConnection.ExecuteScript(InClientCharsets(script, {}));
        if (own)
            SetOwnTransaction(false);
    } catch (...) {
        // The rollback has its own handler because it may fail as well, for example when the
        // connection was lost. Once that handler has ended, the bare throw below raises the
        // script's error again.
        try {
            if (own && InTransaction())
                FConnection.Rollback();
        } catch (const std::exception&) {
            // the script's own error is the one to report
        }
        if (opened)
            FConnection.Close();
        throw;
    }
    if (opened)
        FConnection.Close();
}

// Gives the pattern into which a name is put. While disconnected the version is unknown and
// UseQuotes alone decides; connected to a server numbered 32305 the name stays bare, from 32306 on
// it is set in backquotes.
std::string TMyDatabase::GetNameFormat() const
{
    if (!UseQuotes || (GetConnected() && ServerVersionNumber < 32306))
        return "%s";
    return "`%s`";
}

// A host of another class gets the base class's part only. For a TMyHost the local port of an open
// tunnel is passed along, so in SSH mode this belongs after OpenTunnel.
void TMyDatabase::AssignToHost(THost* host)
{
    TManagerDatabase::AssignToHost(host);
    if (auto* my = dynamic_cast<TMyHost*>(host)) {
        my->SetPort(FPort);
        my->DBConnectionType = DBConnectionType;
        my->SetSSHLogin(FSSHLogin);
        my->SetSSHPassword(FSSHPassword);
        my->SetSSHHost(FSSHHost);
        my->SetSSHPort(FSSHPort);
        my->SetSSHKeyFile(FSSHKeyFile);
        my->SetSSHKeyPassphrase(FSSHKeyPassphrase);
        my->SetSSHUseKeyFile(FSSHUseKeyFile);
        my->SetSSHLocalPort(FSSHLocalPort);
        my->SetHttpProxy(FHttpProxy);
        my->ClientCharset = ClientCharset;
        // The host receives the effective value, with the server's support already counted in, and
        // not the bare option.
        my->UseTransactions = GetUseTransactions() && SupportsTransactions();
    }
}

void TMyDatabase::AssignSettings(const TMetaDatabase& source)
{
    const auto* src = dynamic_cast<const TMyDatabase*>(&source);
    // Reopened only if something the connection depends on differs. A change of, say, UseQuotes or
    // KeepAlive alone is copied while the connection stays open.
    const bool reopen = src && GetConnected() && !SameConnectionSettings(this, src);
    // Closed before anything is copied, because closing still works with the old settings: the
    // connection type decides whether there is a tunnel to close.
    if (reopen)
        Close();
    try {
        TManagerDatabase::AssignSettings(source);
        if (src) {
            SetHost(src->GetHost());
            SetLogin(src->GetLogin());
            SetPassword(src->GetPassword());
            FPort = src->FPort;
            SetCompress(src->GetCompress());
            SetInteractive(src->GetInteractive());
            ClientCharset = src->ClientCharset;
            DBConnectionType = src->DBConnectionType;
            SetUseTransactions(src->GetUseTransactions());
            AutoCommit = src->AutoCommit;
            UseQuotes = src->UseQuotes;
            KeepAlive = src->KeepAlive;
            FHttpProxy = src->FHttpProxy;
            FSSHLogin = src->FSSHLogin;
            FSSHPassword = src->FSSHPassword;
            FSSHHost = src->FSSHHost;
            FSSHPort = src->FSSHPort;
            FSSHKeyFile = src->FSSHKeyFile;
            FSSHKeyPassphrase = src->FSSHKeyPassphrase;
            FSSHUseKeyFile = src->FSSHUseKeyFile;
            // These describe the source's database and serve the CREATE and ALTER text; the next
            // Connect replaces them with what the server reports.
            DatabaseCharset = src->DatabaseCharset;
            DatabaseCollation = src->DatabaseCollation;
            FPerformanceOptions.Assign(src->FPerformanceOptions);
        }
    } catch (...) {
        // A database that was open is opened again even after a failure, with whatever settings
        // had been copied by then.
        if (reopen)
            Open();
        throw;
    }
    if (reopen)
        Open();
}

void TMyDatabase::Assign(const TMetaPersistent& source)
{
    TManagerDatabase::Assign(source);
    // A source of another class stops at the base class's copy; the MySQL settings are taken from
    // a TMyDatabase alone.
    if (const auto* src = dynamic_cast<const TMyDatabase*>(&source))
        AssignSettings(*src);
}

// Returns indented lines without a closing line break or semicolon, which the callers add. With
// "utf8" and "utf8_general_ci" it gives a CHARACTER SET line and a COLLATE line; without a
// character set it is empty, even if a collation is known.
std::string TMyDatabase::GetCharsetClause() const
{
    if (DatabaseCharset.empty())
        return {};
    std::string clause = "    CHARACTER SET " + Literal(DatabaseCharset);
    if (!DatabaseCollation.empty())
        clause += "\r\n    COLLATE " + Literal(DatabaseCollation);
    return clause;
}

// The name is quoted according to UseQuotes, unlike in GetChangeScript, where CREATE and ALTER
// quote by the version alone.
std::string TMyDatabase::GetCreateSQL()
{
    std::string sql = "CREATE DATABASE " + QuoteNameByDb(GetName(), this);
    const std::string clause = GetCharsetClause();
    if (!clause.empty())
        sql += "\r\n" + clause;
    return sql + ";";
}

std::string TMyDatabase::GetChangeScript()
{
    // Offline there is no server to ask, so a fixed version is assumed for quoting;
    // ServerVersionNumber may be 0 after a disconnect.
    const int version = GetConnected() ? ServerVersionNumber : 40001;
    std::string script;
    // Joins the parts with line breaks and skips empty ones, so an object without changes leaves
    // no blank line in the script.
    const auto add = [&](const std::string& s) {
        if (s.empty())
            return;
        if (!script.empty())
            script += "\r\n";
        script += s;
    };
    const std::string clause = GetCharsetClause();
    const TModifyList& changes = GetModifyList();
    // The records are written in the order in which the changes were made. Kinds not named in the
    // switch, such as the mkReverted that Revert adds, produce no text.
    for (int i = 0; i < changes.Count(); ++i) {
        const TModifyItem* change = changes.GetItem(i);
        switch (change->Kind) {
        case mkCreated:
            add("CREATE DATABASE " + QuoteMySqlName(GetName(), version) + (clause.empty() ? "" : "\r\n" + clause) + ";");
            break;
        case mkDropped:
            add("DROP DATABASE " + QuoteNameByDb(GetName(), this) + ";");
            break;
        case mkAltered:
            // On a server without ALTER DATABASE the change is passed over silently instead of
            // producing a statement that would fail.
            if (SupportsAlterDatabase())
                add("ALTER DATABASE " + QuoteMySqlName(GetName(), version) + (clause.empty() ? "" : "\r\n" + clause) + ";");
            break;
        case mkChildRemoved:
            // The removed object is no longer in its collection, so its statement was stored as
            // text in the record.
            add(change->Text);
            break;
        default:
            break;
        }
    }
    std::string objects;
    const auto addObject = [&](std::string& block, const std::string& s) {
        if (s.empty())
            return;
        if (!block.empty())
            block += "\r\n";
        block += s;
    };
    // Tables and UDFs are collected apart so that all table changes precede all function changes,
    // and both follow the statements for the database itself.
    std::string tables, functions;
    if (TMyTables* t = Tables())
        for (int i = 0; i < t->Count(); ++i)
            if (t->GetItem(i)->GetModified())
                addObject(tables, t->GetItem(i)->GetChangeScript());
    for (int i = 0; i < FUDFs->Count(); ++i)
        if (FUDFs->GetItem(i)->GetModified())
            addObject(functions, FUDFs->GetItem(i)->GetChangeScript());
    addObject(objects, tables);
    addObject(objects, functions);
    add(objects);
    return script;
}

void TMyDatabase::CreateOnServer()
{
    // Runs through a host login, because FConnection carries this database's name and the server
    // refuses a connection to a database that does not exist yet.
    TMyHost host;
    AssignToHost(&host);
    host.Login();
    try {
        host.CreateDatabase(GetName(), DatabaseCharset, DatabaseCollation);
    } catch (...) {
        host.Disconnect();
        throw;
    }
    host.Disconnect();
}

void TMyDatabase::Save()
{
    TModifyList& changes = GetModifyList();
    const int created = changes.IndexOfModification(mkCreated);
    // A new database is created through the host, not by the change script, which needs a
    // connection to an existing one.
    if (created >= 0) {
        if (!FConnection.Connected() && DBConnectionType == dbctSSH) {
            // AssignToHost hands the tunnel's local port to the host, so the tunnel must be up
            // before CreateOnServer is called.
            OpenTunnel();
            ApplyConnectionSettings();
        }
        CreateOnServer();
        // Removed after success only: if the creation raises, the record stays and the next Save
        // tries again.
        changes.Delete(created);
    } else {
        const std::string script = GetChangeScript();
        if (!script.empty())
            ExecuteScript(script);
    }
    // Called last, so an error from the server leaves before the base class has treated the object
    // as saved.
    TManagerDatabase::Save();
}

// Lists routines whose type is none of the four kinds in the query, as pairs of the name and a
// message for the user. The query returns the type first and the name second, so the pair takes
// column 1, and the message uses the type twice.
std::vector<std::pair<std::string, std::string>> TMyDatabase::UncarriedObjects()
{
    std::vector<std::pair<std::string, std::string>> out;
    if (!GetConnected() || !SupportsRoutineSchema())
        return out;
    ForEachRow(this,
               "SELECT ROUTINE_TYPE, ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " +
                   Literal(GetName()) +
                   " AND ROUTINE_TYPE NOT IN ('PROCEDURE', 'FUNCTION', 'PACKAGE', 'PACKAGE BODY') ORDER BY ROUTINE_NAME",
               [&out](TMyQuery& row) {
                   out.emplace_back(row.Text(1),
                                    FormatNamedString("SMySQLUncarriedObject",
                                                      "%s %s cannot be created as its source stands: %s is not carried.",
                                                      row.Text(0), row.Text(1), row.Text(0)));
               });
    return out;
}

void TMyDatabase::Load()
{
    TManagerDatabase::Load();
    // Offline the base class's part is all that can be loaded; the refreshes below need the
    // server.
    if (!GetConnected())
        return;
    FUDFs->Refresh();
    FFunctions->Refresh();
    FProcedures->Refresh();
    FViews->Refresh();
    FEvents->Refresh();
    FPackages->Refresh();
    FPackageBodies->Refresh();
    FTriggerList->Refresh();
    FCollations->Refresh();
}

void TMyDatabase::RevertCollection(TRefreshableMetaCollection& collection)
{
    if (!collection.GetModified())
        return;
    // The changed items are gathered before anything is re-read, because their number decides
    // which way is the cheaper.
    std::vector<TMetaObject*> modified;
    for (int i = 0; i < collection.Count(); ++i)
        if (auto* object = dynamic_cast<TMetaObject*>(collection.GetItem(i)); object && object->GetModified())
            modified.push_back(object);
    // A refresh re-reads the items in place: their pending changes are dropped with it.
    if (modified.empty()) {
        // The collection counts as changed although none of its items does, so reading the names
        // again is enough and the items need no full reload.
        collection.RefreshNames();
        collection.ClearModifications(false);
        return;
    }
    // Many changes are cheaper to drop with one refresh than item by item. With 100 items, 11
    // changed give 100 / 11 = 9 and a full refresh, while 10 changed give 10 and single reloads. A
    // changed count forces the refresh, since reloading items cannot bring back a removed one. The
    // empty case has returned above, so the division is never by zero.
    if (collection.GetCountChanged() || collection.Count() / static_cast<int>(modified.size()) < 10) {
        collection.Refresh();
        collection.ClearModifications(false);
        return;
    }
    for (TMetaObject* object : modified)
        object->Reload();
}

void TMyDatabase::Revert()
{
    // The tables and the reports may be absent, hence the null checks; the other collections exist
    // from the constructor on.
    if (TMetaTables* tables = GetTables())
        RevertCollection(*tables);
    RevertCollection(*FUDFs);
    RevertCollection(*FFunctions);
    RevertCollection(*FProcedures);
    RevertCollection(*FViews);
    RevertCollection(*FEvents);
    RevertCollection(*FPackages);
    RevertCollection(*FPackageBodies);
    if (TMetaReports* reports = GetReports())
        RevertCollection(*reports);
    // Added after the collections are back to the server's state. It is a mark for later readers
    // of the list and yields no SQL in GetChangeScript.
    AddModification(mkReverted);
}

bool TMyDatabase::GetModified() const
{
    // Names the same lists as ClearModifications. A new collection has to be added to both and to
    // Revert, or its changes would go unnoticed or would stay pending after a save.
    return TManagerDatabase::GetModified() || FUDFs->GetModified() || FProcedures->GetModified() ||
           FFunctions->GetModified() || FViews->GetModified() || FEvents->GetModified() || FPackages->GetModified() ||
           FPackageBodies->GetModified();
}

void TMyDatabase::ClearModifications(bool keep)
{
    TManagerDatabase::ClearModifications(keep);
    FUDFs->ClearModifications(keep);
    FProcedures->ClearModifications(keep);
    FFunctions->ClearModifications(keep);
    FViews->ClearModifications(keep);
    FEvents->ClearModifications(keep);
    FPackages->ClearModifications(keep);
    FPackageBodies->ClearModifications(keep);
}

// Returns null if the table is not in the collection. The triggers belong to the table, so the
// pointer is good only as long as the table item exists.
TMyTriggers* TMyDatabase::GetTableTriggers(const std::string& tableName, bool refreshIfExpired)
{
    TMyTables* tables = Tables();
    TMyTable* table = tables ? tables->FindByName(tableName) : nullptr;
    if (table == nullptr)
        return nullptr;
    if (refreshIfExpired)
        table->Triggers()->RefreshIfExpired();
    return table->Triggers();
}

// Gives null both for an unknown table and for an unknown column; the field remains the property
// of its table.
TMyField* TMyDatabase::FindTableColumn(const std::string& tableName, const std::string& columnName)
{
    TMyTables* tables = Tables();
    TMyTable* table = tables ? tables->FindByName(tableName) : nullptr;
    return table ? table->Fields()->FindByName(columnName) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Catalog routines

int ForEachRow(TMyDatabase* database, const std::string& sql, const TMyRowRoutine& routine)
{
    // Runs the routine once per row and returns the number of rows; an empty routine just counts.
    // The rows are fetched when the query opens, so the routine may run other statements on the
    // same connection.
    const bool wasOpen = BeginCatalogWork(database);
    int count = 0;
    try {
        TMyQuery query(database->Connection(), sql);
        query.Open();
        for (; !query.Eof(); query.Next()) {
            if (routine)
                routine(query);
            ++count;
        }
    } catch (...) {
        // The transaction started for the read is ended on failure too, as it would otherwise stay
        // open and be taken for the caller's by the next read.
        EndCatalogWork(database, wasOpen);
        throw;
    }
    EndCatalogWork(database, wasOpen);
    return count;
}

int ForEachRowNamed(TMyDatabase* database, const std::string& showPrefix, const std::string& name, int nameColumn,
                    const TMyRowRoutine& routine)
{
    // Checked here although ForEachRow checks again, because the LIKE text below already uses the
    // database's connection.
    RequireDatabase(database);
    int applied = 0;
    ForEachRow(database, showPrefix + " LIKE " + database->Connection().LikeLiteral(name), [&](TMyQuery& row) {
        // LIKE usually ignores case, so a search for "orders" may also return "Orders". The exact
        // comparison drops such rows, and they are not counted: a result of 0 means that the name
        // itself was not found.
        if (row.Text(nameColumn) != name)
            return;
        ++applied;
        if (routine)
            routine(row);
    });
    return applied;
}

bool OpenQuery(TMyDatabase* database, const std::string& sql, TMyQueryHolder& holder)
{
    holder.Query.reset();
    // Keeps whether a transaction was open before, so that CloseQuery can tell whether it has one
    // to end. A true here means somebody else's.
    holder.InTransaction = BeginCatalogWork(database);
    try {
        holder.Query = std::make_unique<TMyQuery>(database->Connection(), sql);
        holder.Query->Name = "ZMySQL_OpenQuery_" + std::to_string(++g_queryCounter);
        holder.Query->Open();
    } catch (...) {
        holder.Query.reset();
        EndCatalogWork(database, holder.InTransaction);
        throw;
    }
    // False means no rows and not a failure, which raises. The query stays open in either case and
    // must go through CloseQuery.
    return !holder.Query->Eof();
}

void CloseQuery(TMyDatabase* database, TMyQueryHolder& holder)
{
    RequireDatabase(database);
    // A second call, or one after a failed OpenQuery, ends here; otherwise it could commit a
    // transaction begun since then.
    if (!holder.Query)
        return;
    holder.Query.reset();
    EndCatalogWork(database, holder.InTransaction);
}

void LoadCollection(TMyDatabase* database, TMetaItemsCollection& collection, const std::string& sql, bool namesOnly,
                    int nameColumn, const TMyRowFilter& filter, const TMyItemRowRoutine& routine)
{
    // Brings an existing collection in line with the query's rows while keeping the items that are
    // still there. Items before index are done, and those from index on are yet to be matched;
    // each row's item is found, created or moved to that place, and what remains behind index at
    // the end no longer exists on the server.
    const bool wasOpen = BeginCatalogWork(database);
    try {
        TMyQuery query(database->Connection(), sql);
        query.Open();
        // Reports the number of rows before filtering, so it may exceed the number of items that
        // result.
        if (collection.OnItemCount)
            collection.OnItemCount(collection, query.RecordCount());
        int index = 0;
        int row = 0;
        std::string previous;
        bool first = true;
        // Names known to the collection: a name outside the set is new without a search, so a
        // first load does not scan the growing collection once per row.
        const bool caseSensitive = collection.IsCaseSensitive();
        // Lowering ASCII letters is a sure test only for ASCII names. Once a collection that
        // ignores case holds another name, the set can no longer prove a name new, and the full
        // search is used.
        bool foldable = true;
        const auto key = [&](const std::string& n) { return caseSensitive ? n : AsciiLower(n); };
        std::unordered_set<std::string> known;
        known.reserve(static_cast<std::size_t>(collection.Count()) * 2 + 16);
        for (int i = 0; i < collection.Count(); ++i) {
            const std::string& n = collection.GetItem(i)->NameRef();
            foldable = foldable && IsAsciiText(n);
            known.insert(key(n));
        }
        // The row number grows for filtered rows too, so the one given to OnItemLoaded matches the
        // count reported at the start.
        for (; !query.Eof(); query.Next(), ++row) {
            if (filter && !filter(*database, query))
                continue;
            const std::string name = query.Text(nameColumn);
            const bool surelyNew =
                (caseSensitive || (foldable && IsAsciiText(name))) && known.find(key(name)) == known.end();
            // Rows come in the collection's order: the item is looked for near its place first.
            const int found = surelyNew ? -1 : FindItemNearIndex(collection, name, std::string(), index);
            TMetaItem* item;
            int at;
            // The usual case of a second load: the item already stands where the row expects it.
            if (found == index && found < collection.Count()) {
                item = collection.GetItem(found);
                at = found;
            } else if (found < 0) {
                item = collection.Insert(index);
                item->SetName(name);
                known.insert(key(name));
                foldable = foldable && IsAsciiText(name);
                at = index;
            } else if (found < index) {
                item = collection.GetItem(found); // a repeated name: the rows of one item
                at = found;
            } else {
                // The item exists further down and is moved up by copying. For A, C, B and rows A,
                // B, C, the row B finds 2 at index 1: the insertion gives A, new, C, B, the old
                // item is now at 3, which is found + 1, and after copy and deletion the list is A,
                // B, C.
                item = collection.Insert(index);
                item->Assign(*collection.GetItem(found + 1));
                collection.DeleteItem(found + 1, false);
                at = index;
            }
            // When only names are wanted the details are still read for items not loaded yet if
            // the database caches, since the row is at hand.
            if (!namesOnly || (database->GetCached() && !item->IsLoaded()))
                if (routine)
                    routine(*item, query);
            bool stop = false;
            if (collection.OnItemLoaded)
                collection.OnItemLoaded(collection, item, row, stop);
            // Moves on once per item, not per row. For rows t1, t1, t2 the index goes 0 to 1,
            // stays 1 because the second t1 is found at 0, then becomes 2.
            if ((first || name != previous) && at >= index)
                ++index;
            first = false;
            previous = name;
            // Tested after the index has moved, so the item just loaded is kept by the clean-up
            // below. The collection is marked incomplete because the remaining rows were not read.
            if (stop) {
                collection.SetIncomplete(true);
                break;
            }
        }
        query.Close();
        // Called before the leftovers are deleted, so a handler may still see old items at the end
        // of the list.
        if (collection.OnAfterLoad)
            collection.OnAfterLoad(collection);
        // Items that no row claimed have gathered from index on. With A, B, X and rows A, B the
        // index ends at 2 and X is deleted. Going backwards keeps the remaining positions valid.
        for (int i = collection.Count() - 1; i >= index; --i)
            collection.DeleteItem(i, false);
    } catch (...) {
        EndCatalogWork(database, wasOpen);
        throw;
    }
    EndCatalogWork(database, wasOpen);
}

// Tells AssignSettings whether an open connection can be kept. A missing database counts as
// different, and the SSH and proxy settings are compared only for the connection type that uses
// them.
bool SameConnectionSettings(const TMyDatabase* a, const TMyDatabase* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    if (a->GetHost() != b->GetHost() || a->GetPort() != b->GetPort() || a->GetName() != b->GetName() ||
        a->GetLogin() != b->GetLogin() || a->GetPassword() != b->GetPassword() || a->GetSSL() != b->GetSSL() ||
        a->GetInteractive() != b->GetInteractive() || a->GetCompress() != b->GetCompress() ||
        a->GetUseTransactions() != b->GetUseTransactions() || a->DBConnectionType != b->DBConnectionType ||
        a->ClientCharset != b->ClientCharset)
        return false;
    // The local port exists only while a tunnel is open, so a 0 on either side is no difference;
    // two open tunnels with different ports are.
    if (a->DBConnectionType == dbctSSH)
        return a->GetSSHHost() == b->GetSSHHost() && a->GetSSHPort() == b->GetSSHPort() &&
               a->GetSSHLogin() == b->GetSSHLogin() && a->GetSSHPassword() == b->GetSSHPassword() &&
               a->GetSSHKeyFile() == b->GetSSHKeyFile() && a->GetSSHUseKeyFile() == b->GetSSHUseKeyFile() &&
               (a->GetSSHLocalPort() == b->GetSSHLocalPort() || a->GetSSHLocalPort() == 0 ||
                b->GetSSHLocalPort() == 0);
    if (a->DBConnectionType == dbctHTTP)
        return a->GetHttpProxy() == b->GetHttpProxy();
    return true;
}

// Judges by the message text, in upper case so that case does not matter. "SELECT command denied
// to user 'bob'@'host' for table 'proc'" passes the first test for the object proc. The last test
// looks for the quoted login followed by @ and so does not depend on the wording around it.
bool IsAccessDenied(const std::string& login, const std::string& errorText, const std::string& objectName)
{
    const std::string text = AsciiUpper(errorText);
    if (text.find("SELECT") != std::string::npos && text.find(AsciiUpper(objectName)) != std::string::npos &&
        text.find('@') != std::string::npos)
        return true;
    if (text.find("ACCESS DENIED") != std::string::npos)
        return true;
    return text.find("'" + AsciiUpper(login) + "'@'") != std::string::npos;
}

// Accepts the database itself or an item that belongs to one. If neither leads to a MySQL
// database, or quoting is switched off, the name comes back unchanged.
std::string QuoteNameByDb(const std::string& name, const TMetaPersistent* object)
{
    const TMyDatabase* database = dynamic_cast<const TMyDatabase*>(object);
    if (database == nullptr)
        if (const auto* item = dynamic_cast<const TMetaItem*>(object))
            database = dynamic_cast<const TMyDatabase*>(item->GetDatabase());
    if (database == nullptr || !database->UseQuotes)
        return name;
    return QuoteMySqlName(name, database->ServerVersionNumber);
}

// An additional condition for places where older servers take no quoted names; where it holds,
// UseQuotes still has its say in QuoteNameByDb.
std::string QuoteNameByDbIfSupported(const std::string& name, const TMyDatabase* database)
{
    if (database == nullptr || !database->SupportsKeyNameQuotes())
        return name;
    return QuoteNameByDb(name, database);
}

std::string DoublePathSeparators(const std::string& name, const TMyDatabase* database)
{
    // The limit is exclusive: a server numbered 50104 gets the name unchanged, 50105 is the first
    // to get doubled separators.
    if (database == nullptr || name.empty() || database->ServerVersionNumber <= 50104)
        return name;
    // On a Windows server C:\data becomes C:\\data, on Linux /var/lib becomes //var//lib. For an
    // unknown system there is no separator to look for and the name is returned as it is.
    const char separator = database->ServerOS == 2 ? '\\' : database->ServerOS == 1 ? '/' : '\0';
    if (separator == '\0')
        return name;
    std::string out;
    for (char c : name) {
        out += c;
        if (c == separator)
            out += c;
    }
    return out;
}

} // namespace orvex
