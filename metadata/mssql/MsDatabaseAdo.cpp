// The parts of the database that talk to the server.
#include "metadata/MetaDatabase.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsInstance.h"
#include "platform/ado/Ado.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

namespace {
// Opens, reads and closes the ADO connection of a database and publishes the settings that a
// database list stores. Connect opens the connection, reads the server version first because later
// queries are chosen by it, then loads login facts, options and collations and times the first two
// to judge the connection's speed. Catalog reads go through ForEachRow or ReadSingleRow, and
// change scripts through ExecuteScript or RunChangeScript, all on the one shared FConnection. What
// was read stays in fields until the next read, or until Disconnect clears part of it.
constexpr int kCatalogTimeout = 30;
} // namespace

ORVEX_ENUM_NAMES(TIsolationLevel, "ilUnspecified", "ilReadUncommitted", "ilReadCommitted", "ilRepeatableRead",
                 "ilSerializable")

// The connection settings and tool settings a database list stores, in their stored order.
ORVEX_PUBLISHED(TMSDatabase,
    .Prop("Alias", [](const TMSDatabase& d) { return d.GetAlias(); },
          [](TMSDatabase& d, const std::string& v) { d.SetAlias(v); })
    .Prop("Cached", [](const TMSDatabase& d) { return d.GetCached(); }, [](TMSDatabase& d, bool v) { d.SetCached(v); })
    .Prop("Host", [](const TMSDatabase& d) { return d.GetHost(); },
          [](TMSDatabase& d, const std::string& v) { d.SetHost(v); })
    .Prop("LoginPrompt", [](const TMSDatabase& d) { return d.GetLoginPrompt(); },
          [](TMSDatabase& d, bool v) { d.SetLoginPrompt(v); })
    .Prop("Login", [](const TMSDatabase& d) { return d.GetLogin(); },
          [](TMSDatabase& d, const std::string& v) { d.SetLogin(v); })
    .Prop("Password", [](const TMSDatabase& d) { return d.GetPassword(); },
          [](TMSDatabase& d, const std::string& v) { d.SetPassword(v); })
    .Prop("Port", [](const TMSDatabase& d) { return d.GetPort(); },
          [](TMSDatabase& d, const std::string& v) { d.SetPort(v); })
    .Prop("Name", [](const TMSDatabase& d) { return d.GetName(); },
          [](TMSDatabase& d, const std::string& v) { d.SetName(v); })
    .Prop("WinAuth", [](const TMSDatabase& d) { return d.GetWinAuth(); }, [](TMSDatabase& d, bool v) { d.SetWinAuth(v); })
    .Prop("VisualDDDir", [](const TMSDatabase& d) { return d.Settings().VisualDDDir; },
          [](TMSDatabase& d, const std::string& v) { d.Settings().VisualDDDir = v; })
    .Prop("ScriptDir", [](const TMSDatabase& d) { return d.Settings().ScriptDir; },
          [](TMSDatabase& d, const std::string& v) { d.Settings().ScriptDir = v; })
    .Prop("MetaDir", [](const TMSDatabase& d) { return d.Settings().MetaDir; },
          [](TMSDatabase& d, const std::string& v) { d.Settings().MetaDir = v; })
    .Prop("ExportDir", [](const TMSDatabase& d) { return d.Settings().ExportDir; },
          [](TMSDatabase& d, const std::string& v) { d.Settings().ExportDir = v; })
    .Prop("ImportDir", [](const TMSDatabase& d) { return d.Settings().ImportDir; },
          [](TMSDatabase& d, const std::string& v) { d.Settings().ImportDir = v; })
    .Prop("HTMLDir", [](const TMSDatabase& d) { return d.Settings().HTMLDir; },
          [](TMSDatabase& d, const std::string& v) { d.Settings().HTMLDir = v; })
    .Prop("ReportDir", [](const TMSDatabase& d) { return d.Settings().ReportDir; },
          [](TMSDatabase& d, const std::string& v) { d.Settings().ReportDir = v; })
    .Prop("MetaLog", [](const TMSDatabase& d) { return d.Settings().MetaLog; },
          [](TMSDatabase& d, bool v) { d.Settings().MetaLog = v; })
    .Prop("MetaLogFile", [](const TMSDatabase& d) { return d.Settings().MetaLogFile; },
          [](TMSDatabase& d, const std::string& v) { d.Settings().MetaLogFile = v; })
    .Prop("SQLLog", [](const TMSDatabase& d) { return d.Settings().SQLLog; },
          [](TMSDatabase& d, bool v) { d.Settings().SQLLog = v; })
    .Prop("SQLLogFile", [](const TMSDatabase& d) { return d.Settings().SQLLogFile; },
          [](TMSDatabase& d, const std::string& v) { d.Settings().SQLLogFile = v; })
    .Prop("AutoCommit", &TMSDatabase::AutoCommit)
    .Prop("ToDoItems", [](TMSDatabase& d) { return d.GetToDoItems(); })
    .Prop("TransactIsolationLevel", [](const TMSDatabase& d) { return d.Connection().IsolationLevel; },
          [](TMSDatabase& d, TIsolationLevel v) { d.Connection().IsolationLevel = v; })
    .Prop("ShowSysObjects", &TMSDatabase::ShowSysObjects)
    .Prop("DBFontCharSet", [](const TMSDatabase& d) { return d.Settings().DBFontCharset; },
          [](TMSDatabase& d, TDatabaseFontCharset v) { d.Settings().DBFontCharset = v; })
    .Prop("AutoConnect", [](const TMSDatabase& d) { return d.Settings().AutoConnect; },
          [](TMSDatabase& d, bool v) { d.Settings().AutoConnect = v; })
    .Prop("TreeHiddenObjs", [](TMSDatabase& d) -> TStringList& { return d.Settings().TreeHiddenObjs; }))

void TMSDatabase::AssignToHost(THost* host)
{
    // The base part applies to whatever host is given; a host that is not a TMSHost gets nothing
    // more, since the cast then yields null.
    TManagerDatabase::AssignToHost(host);
    if (auto* msHost = dynamic_cast<TMSHost*>(host)) {
        msHost->SetDatabaseName(GetName());
        // The host is handed this object's own address, not a copy, so the database has to outlive
        // the host's use of it.
        msHost->Database = this;
        msHost->SetWinAuth(GetWinAuth());
    }
}

// Collections are created by kind number, so FCollections can be indexed directly with a
// TMsCollectionKind everywhere else. They receive a reference to this object while it is still
// being constructed.
TMSDatabase::TMSDatabase(TMetaNamedItemCollection* collection)
    : TManagerDatabase(collection), FConnection(std::make_unique<TADOConnection>())
{
    for (int kind = 0; kind < mckCount; ++kind)
        FCollections[kind] = CreateMsObjectCollection(static_cast<TMsCollectionKind>(kind), *this);
    FConnection->SetProvider(GetMsProviderName());
    FConnection->IsolationLevel = ilReadCommitted;
    FConnection->LoginPrompt = false;
    FConnection->CommandTimeout = kCatalogTimeout;
    // The executor is built from the connection object itself, so reconnecting has to reuse that
    // object rather than replace it.
    ScriptExecutor = MsBatchScriptExecutor(*FConnection);
}

TMSDatabase::~TMSDatabase()
{
    // The collections go first, while the connection and the rest of the database they were
    // created with still exist.
    for (auto& collection : FCollections)
        collection.reset();
    if (FConnection)
        try {
            // An exception leaving a destructor would end the program, so a failing close is
            // swallowed.
            FConnection->Close();
        } catch (const std::exception&) {
            // closing on the way out: nothing left to tell
        }
}

// Clock, when set, replaces the system tick count, which lets the timing in Connect run on a
// supplied time source.
std::uint32_t TMSDatabase::Now() const
{
    return Clock ? Clock() : MetaTickCount();
}

// Asks the connection itself rather than the FConnected flag, so during Connect it can already be
// true before the flag is set.
bool TMSDatabase::GetConnected() const
{
    return FConnection && FConnection->Connected();
}

// Expects a closed connection, as ADO does not accept a new connection string on an open one;
// Connect closes it just before.
void TMSDatabase::BuildConnection()
{
    FConnection->SetConnectionString(BuildMsConnectionString(FWinAuth, GetHost(), GetName(), GetLogin(), GetPassword()));
    FConnection->SetProvider(GetMsProviderName());
}

// Returns false when the base class refuses or no provider opens the connection; errors from the
// reads that follow go to the caller.
bool TMSDatabase::Connect()
{
    // Without a remembered name, CreateOnServer looks one up through FindConnectDatabase.
    ConnectDatabase.clear();
    if (!TManagerDatabase::Connect())
        return false;
    FConnection->LoginPrompt = GetLoginPrompt();
    FConnection->Close();
    BuildConnection();
    if (!OpenWithProviderFallback(*FConnection))
        return false;
    ConnectedOnce = true;
    // The version must be known before the steps below, since the provider adjustment and the
    // catalog queries all depend on it. False accepts versions outside the supported range.
    ReadServerVersion(false);
    AdjustProviderForVersion(*FConnection, ServerVersion);

    std::uint32_t start = Now();
    ReadLoginInfo();
    // The unsigned difference stays right when the counter wraps once: from 4294967290 to 10 it
    // gives 16.
    const std::uint32_t t1 = Now() - start;
    start = Now();
    ReadDatabaseOptions();
    const std::uint32_t t2 = Now() - start;
    if (IsMsSql2005OrLater(ServerVersion)) {
        // Either read reaching its limit marks the connection as slow. With t1 = 2000 and t2 = 300
        // the first limit of 1900 is passed, so the interval becomes 4500 instead of 1800.
        SlowConnection = !(t1 < 1900 && t2 < 4500);
        RefreshInterval = SlowConnection ? 4500 : 1800;
    } else {
        // Older servers are judged by tighter limits and get shorter intervals: t1 = 400 and t2 =
        // 1600 is slow and gives 1800.
        SlowConnection = !(t1 < 1000 && t2 < 1500);
        RefreshInterval = SlowConnection ? 1800 : 900;
    }
    // The repository is consulted only when a full refresh could take long. The count query runs
    // only if the connection is not already slow, and a count of -1 after a failure stays below
    // 10000.
    if (GetRefreshOnConnect() && !GetAskedNotToRefreshOnConnect())
        if (SlowConnection || CountObjects() >= 10000)
            if (TMetaRepository* repository = GetRepository())
                repository->CheckRefreshOnConnect(*this);
    if (IsMsSql2000OrLater(ServerVersion))
        LoadCollations();
    // Set last, so an exception in one of the reads above does not mark the database as connected.
    FConnected = true;
    return true;
}

bool TMSDatabase::Disconnect()
{
    // Back to the shortest interval until the next Connect measures the connection again.
    RefreshInterval = 900;
    FConnection->Close();
    FConnected = false;
    // Without this setting the loaded objects and the version stay available offline. With it they
    // are emptied, and ResetLoaded is needed as well so that an empty collection is not taken for
    // one already read.
    if (GetClearOnDisconnect()) {
        for (auto& collection : FCollections)
            if (collection) {
                collection->Clear();
                collection->ResetLoaded();
            }
        VersionInfo.Clear();
        ServerVersion = 0;
        TManagerDatabase::Disconnect();
    }
    return true;
}

// Stores the version before checking it, so ServerVersion holds the value found even when the
// exception is thrown. The accepted range is 7 to 10, both included.
void TMSDatabase::ReadServerVersion(bool raiseIfUnsupported)
{
    ServerVersion = ReadMsServerVersion(*FConnection, VersionInfo);
    if (raiseIfUnsupported && (ServerVersion < 7 || ServerVersion > 10))
        throw VersionNotSupportedError(VersionInfo.Get("ProductVersion"));
}

void TMSDatabase::ReadLoginInfo()
{
    // The facts start out with the current field values and are copied back afterwards, so a fact
    // the reader leaves untouched keeps its earlier value.
    TMsLoginInfo facts{LoginName, CurrentUser, MachineName, InstanceName};
    ReadMsLoginFacts(*FConnection, ServerVersion, GetHost(), facts);
    LoginName = facts.Login;
    CurrentUser = facts.User;
    MachineName = facts.Host;
    InstanceName = facts.Instance;
    // A default instance has no name and is addressed by machine alone: BOX1 stays BOX1, while
    // BOX1 with instance SALES becomes BOX1\SALES.
    ServerName = InstanceName.empty() ? MachineName : MachineName + "\\" + InstanceName;
}

// Loads in two steps, first the property flags and then the catalog row, and hands everything to
// Options at the end. ServerVersion must be set beforehand, since it picks the queries and
// columns.
void TMSDatabase::ReadDatabaseOptions()
{
    // The reset keeps values of an earlier read from surviving when a query returns no row.
    // PropertyBits needs it most, because the 2005 flags are added to it rather than assigned.
    Status = Status2 = PropertyBits = Category = 0;
    CreationDate = {};
    CompatibilityLevel = 0;
    FileName.clear();
    Collation.clear();
    StatusText.clear();
    const std::string name = GetName();

    std::vector<std::string> values;
    std::vector<bool> nulls;
    if (ReadSingleRow(MsDatabasePropertiesSQL(ServerVersion, name), values, nulls) > 0) {
        std::vector<std::int64_t> flags;
        // Only the text "1" counts as set: the values 1, 0, NULL become 1, 0, 0. The nulls are
        // passed on separately, so NULL can still be told from 0.
        for (std::size_t i = 0; i < values.size(); ++i)
            flags.push_back(nulls[i] ? 0 : (values[i] == "1" ? 1 : 0));
        PropertyBits = MsPropertyBitsFromFlags(flags, nulls);
    }

    auto loadRow = [this](TDataSet& row) {
        Status = MsRowInt(row, "status");
        Status2 = MsRowInt(row, "status2");
        Category = MsRowInt(row, "category");
        if (const int i = row.FieldIndex("crdate"); i >= 0)
        {
            // A missing crdate column, or a value that is not a timestamp, leaves the empty date
            // from the reset.
            const TVariant created = row.GetValue(i);
            if (const auto* ts = std::get_if<TTimestamp>(&created))
                CreationDate = *ts;
        }
        CompatibilityLevel = static_cast<int>(MsRowInt(row, "cmptlevel"));
        FileName = MsRowText(row, "filename");
        if (IsMsSql2000OrLater(ServerVersion))
            Collation = MsRowText(row, "cln");
        if (IsMsSql2005OrLater(ServerVersion)) {
            StatusText = MsRowText(row, "dbstatus");
            TMs2005DatabaseFlags f;
            f.DbChaining = MsRowBool(row, "is_db_chaining_on");
            f.Trustworthy = MsRowBool(row, "is_trustworthy_on");
            f.AutoUpdateStatsAsync = MsRowBool(row, "is_auto_update_stats_async_on");
            f.PageVerifyOption = static_cast<int>(MsRowInt(row, "page_verify_option"));
            f.SnapshotIsolationState = static_cast<int>(MsRowInt(row, "snapshot_isolation_state"));
            f.ReadCommittedSnapshot = MsRowBool(row, "is_read_committed_snapshot_on");
            f.SupplementalLogging = MsRowBool(row, "is_supplemental_logging_enabled");
            f.BrokerEnabled = MsRowBool(row, "is_broker_enabled");
            f.DateCorrelation = MsRowBool(row, "is_date_correlation_on");
            f.ParameterizationForced = MsRowBool(row, "is_parameterization_forced");
            // Adding works like setting bits only while these flags use none of the bits already
            // present.
            PropertyBits += MsPropertyBitsFrom2005Flags(f);
        }
    };
    // If the first form of the query throws, the second form is tried with the same row handler;
    // an error from that one reaches the caller.
    try {
        ForEachRow(MsDatabaseRowSQL(ServerVersion, name, false), loadRow);
    } catch (const std::exception&) {
        ForEachRow(MsDatabaseRowSQL(ServerVersion, name, true), loadRow);
    }
    // Has to come after both reads, since it takes the option state from the fields they filled.
    Options.LoadFrom(ServerVersion, Status, Status2, PropertyBits, Category, StatusText);
    // The fields now hold what the server reported, so no pending change of options, collation or
    // compatibility level is left to script.
    DbChanged = 0;
}

// Clearing first keeps a reconnect from listing each collation twice. The function queried exists
// from SQL Server 2000 on, hence the version test in Connect.
void TMSDatabase::LoadCollations()
{
    Collations.clear();
    ForEachRow("SELECT * FROM ::fn_helpcollations()",
               [this](TDataSet& row) { Collations.push_back(MsRowText(row, "name")); });
}

// Gives -1 when the query fails, returns no row or returns NULL, so callers must not take the
// result for a plain count.
int TMSDatabase::CountObjects()
{
    try {
        std::vector<std::string> values;
        std::vector<bool> nulls;
        if (ReadSingleRow("SELECT COUNT(*) FROM sysobjects", values, nulls) > 0 && !values.empty() && !nulls[0])
            return static_cast<int>(TextToInt(values[0]));
    } catch (const std::exception&) {
        // counted as unknown
    }
    return -1;
}

void TMSDatabase::ExecuteSQL(const std::string& sql)
{
    FConnection->Execute(sql);
}

// Runs inside a transaction, unlike RunChangeScript, where the caller decides.
void TMSDatabase::ExecuteScript(const std::string& script)
{
    ExecuteMsScript(*FConnection, ScriptExecutor, script, "", true, OnConfirmCommit);
}

void TMSDatabase::RunChangeScript(const std::string& script, bool inTransaction)
{
    ExecuteMsScript(*FConnection, ScriptExecutor, script, "", inTransaction, OnConfirmCommit);
}

// An empty statement is a valid request for nothing and returns 0 without touching the server.
int TMSDatabase::ForEachRow(const std::string& sql, const std::function<void(TDataSet&)>& handler)
{
    if (sql.empty())
        return 0;
    // The connection is shared with the script executor, so the limit is put back before each
    // catalog read in case other work changed it.
    FConnection->CommandTimeout = kCatalogTimeout;
    TMsQuery query(*FConnection);
    query.TimeoutSeconds = kCatalogTimeout;
    query.SetSql(sql);
    return ForEachCatalogRow(query, handler);
}

int TMSDatabase::ReadSingleRow(const std::string& sql, std::vector<std::string>& values, std::vector<bool>& nulls)
{
    TMsQuery query(*FConnection);
    query.SetSql(sql);
    return ReadFirstRowValues(query, values, nulls);
}

// Reads from master by its full name, so the list covers the server whichever database the
// connection is in. Each pair is a name with its compatibility level, and earlier contents of the
// vector are dropped.
int TMSDatabase::GetDatabaseNames(std::vector<std::pair<std::string, int>>& names)
{
    names.clear();
    return ForEachRow("SELECT * FROM master..sysdatabases", [&names](TDataSet& row) {
        names.emplace_back(MsRowText(row, "name"), static_cast<int>(MsRowInt(row, "cmptlevel")));
    });
}

} // namespace orvex
