/*
 * Holds the connection settings of databases and hosts and builds their table, report, to-do and
 * user collections on first use. Open and Close wrap the overridable Connect and Disconnect in
 * state flags, so code running inside them can ask IsConnecting or IsDisconnecting. The base
 * Connect only settles login and password; reaching a server is left to derived classes.
 * UpdateHost carries a database's settings over to a host, which has its own login step. The
 * repository owns the database list and settles, through an event, whether a database refreshes on
 * connect.
 */
#include "metadata/MetaDatabase.h"

#include "framework/NamedStrings.h"

namespace orvex {

namespace {

// Holds a flag on for one scope and turns it off on every way out, exceptions included. It resets
// to false, not to the earlier value, so an inner guard on the same flag would end the outer one
// early.
struct TFlagGuard {
    bool& Flag;
    explicit TFlagGuard(bool& flag) : Flag(flag) { Flag = true; }
    ~TFlagGuard() { Flag = false; }
};

// Asks through the object's own prompt, else the process-wide one; without any prompt the
// stored values stand (headless programs keep their settings).
bool AskLogin(const TLoginPrompt& own, const std::string& title, std::string& login, std::string& password)
{
    const TLoginPrompt& prompt = own ? own : GetLoginPrompt();
    if (!prompt)
        return true;
    // Only the title and the login go into the request; the stored password is not handed to the
    // prompt. A cancelled prompt returns before the write-back, so the caller's login and password
    // stay as they were.
    TLoginRequest request{title, login, {}};
    if (!prompt(request))
        return false;
    login = request.Login;
    password = request.Password;
    return true;
}

} // namespace

const std::vector<std::string>& DatabaseFontCharsetNames()
{
    // The index is the enum value, for example names[4] is dfcSHIFTJIS_CHARSET, so a new
    // enumerator needs its name at the same position. The list is built once, and the returned
    // reference stays valid until program exit.
    static const std::vector<std::string> names = {
        "dfcDEFAULT_CHARSET",   "dfcANSI_CHARSET",     "dfcSYMBOL_CHARSET",      "dfcMAC_CHARSET",
        "dfcSHIFTJIS_CHARSET",  "dfcHANGEUL_CHARSET",  "dfcJOHAB_CHARSET",       "dfcGB2312_CHARSET",
        "dfcCHINESEBIG5_CHARSET", "dfcGREEK_CHARSET",  "dfcTURKISH_CHARSET",     "dfcVIETNAMESE_CHARSET",
        "dfcHEBREW_CHARSET",    "dfcARABIC_CHARSET",   "dfcBALTIC_CHARSET",      "dfcRUSSIAN_CHARSET",
        "dfcTHAI_CHARSET",      "dfcEASTEUROPE_CHARSET", "dfcOEM_CHARSET",
    };
    return names;
}

ORVEX_PUBLISHED(TToDoItem,
    .Prop("Priority", &TToDoItem::Priority)
    .Prop("ObjectName", &TToDoItem::ObjectName)
    .Prop("Action", &TToDoItem::Action)
    .Prop("UserName", &TToDoItem::UserName)
    .Prop("Category", &TToDoItem::Category))

void TToDoItem::Assign(const TToDoItem& source)
{
    // Keep this in step with the published properties: TToDoItems::Assign rebuilds its items
    // through this method, so a field left out here would fall back to its default in the copy.
    Priority = source.Priority;
    ObjectName = source.ObjectName;
    Action = source.Action;
    UserName = source.UserName;
    Category = source.Category;
}

void TToDoItems::Assign(const TToDoItems& source)
{
    // Without this check, Clear would empty the source before anything was copied.
    if (&source == this)
        return;
    BeginUpdate();
    try {
        Clear();
        for (int i = 0; i < source.Count(); ++i)
            Add().Assign(source[i]);
    } catch (...) {
        // Each BeginUpdate needs its EndUpdate, also when a copy fails. The list then keeps the
        // items added so far, as the old ones are already gone.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

ORVEX_PUBLISHED(TManagerDatabase,
    .Prop("RefreshOnConnect",
          [](const TManagerDatabase& d) { return d.GetRefreshOnConnect(); },
          [](TManagerDatabase& d, bool v) { d.SetRefreshOnConnect(v); })
    .Prop("AskedNotToRefreshOnConnect",
          [](const TManagerDatabase& d) { return d.GetAskedNotToRefreshOnConnect(); },
          [](TManagerDatabase& d, bool v) { d.SetAskedNotToRefreshOnConnect(v); }))

// ---------------------------------------------------------------------------------------------
// Databases

TMetaDatabase::TMetaDatabase(TMetaNamedItemCollection* collection) : TMetaObject(collection) {}

// Both collections were created with this database as owner, so they go first, while its other
// members still exist. The made flags stay set, so a getter called during this teardown answers
// null instead of building a collection again.
TMetaDatabase::~TMetaDatabase()
{
    FReports.reset();
    FTables.reset();
}

std::unique_ptr<TMetaTables> TMetaDatabase::CreateTables()
{
    return std::make_unique<TMetaTables>(this);
}

std::unique_ptr<TMetaReports> TMetaDatabase::CreateReports()
{
    return std::make_unique<TMetaReports>(this);
}

// Const methods such as GetModified come through here too, so the first of them may build the
// collection; hence the mutable members and the const_cast.
TMetaTables* TMetaDatabase::GetTables() const
{
    // A separate flag is needed because CreateTables may answer none. Testing the pointer alone
    // would call the factory again each time.
    if (!FTablesMade) {
        FTablesMade = true;
        FTables = const_cast<TMetaDatabase*>(this)->CreateTables();
    }
    return FTables.get();
}

TMetaReports* TMetaDatabase::GetReports() const
{
    if (!FReportsMade) {
        FReportsMade = true;
        FReports = const_cast<TMetaDatabase*>(this)->CreateReports();
    }
    return FReports.get();
}

void TMetaDatabase::AssignToHost(THost* host)
{
    if (!host)
        return;
    host->SetHostName(GetHost());
    host->SetLogin(GetLogin());
    host->SetPassword(GetPassword());
    host->UseTransactions = FUseTransactions;
}

bool TMetaDatabase::RunLoginPrompt(const std::string& title, std::string& login, std::string& password)
{
    return AskLogin(FLoginPromptHandler, title, login, password);
}

// True means that the login was settled, not that a connection exists; FConnected is left alone.
// With the login prompt off, the stored values are accepted as they are.
bool TMetaDatabase::Connect()
{
    if (!GetLoginPrompt())
        return true;
    std::string login = GetLogin();
    std::string password = GetPassword();
    if (!RunLoginPrompt(GetName(), login, password))
        return false;
    // The setters record an alteration only when the text differs, so confirming the prompt with
    // the same values leaves the database unmodified.
    SetLogin(login);
    SetPassword(password);
    return true;
}

bool TMetaDatabase::Disconnect()
{
    FConnected = false;
    GetModifyList().Clear();
    // Emptied and marked unread, so that the next refresh reads them again.
    for (TMetaCollection* collection : {static_cast<TMetaCollection*>(GetTables()),
                                        static_cast<TMetaCollection*>(GetReports())}) {
        if (!collection)
            continue;
        collection->Clear();
        collection->ResetLoaded();
        // Comes last, so that changes recorded while emptying the collection are dropped as well.
        collection->ClearModifications(false);
    }
    return true;
}

void TMetaDatabase::ExecuteSQL(const std::string& sql)
{
    (void)sql;
    throw EMetaAbstractError(
        FormatNamedString("sMetaDatabaseCannotRunStatements", "Database '%s' cannot run statements", GetName()));
}

void TMetaDatabase::ExecuteScript(const std::string& script)
{
    (void)script;
    throw EMetaAbstractError(
        FormatNamedString("sMetaDatabaseCannotRunScripts", "Database '%s' cannot run scripts", GetName()));
}

void TMetaDatabase::SetLogin(const std::string& text)
{
    if (text == FLogin)
        return;
    FLogin = text;
    AddModification(mkAltered);
}

void TMetaDatabase::SetPassword(const std::string& text)
{
    if (text == FPassword)
        return;
    FPassword = text;
    AddModification(mkAltered);
}

TRefreshableMetaCollection* TMetaDatabase::GetObjectCollection(int index) const
{
    (void)index;
    // The base count is 0, so no index is valid. A derived class that raises
    // GetObjectCollectionCount has to override this method too.
    throw EMetaListError(TranslateMetaString("idsMetaListIndexError", "List index is out of bounds"));
}

void TMetaDatabase::AssignSettings(const TMetaDatabase& source)
{
    if (&source == this)
        return;
    // Written straight to the field, without the duplicate check of TManagerDatabase::SetAlias, so
    // the target takes the source's alias even within one list.
    FAlias = source.FAlias;
    SetName(source.GetName());
    SetHost(source.GetHost());
    SetLogin(source.GetLogin());
    SetPassword(source.GetPassword());
    SetLoginPrompt(source.GetLoginPrompt());
    FUseTransactions = source.FUseTransactions;
    FRefreshOnConnect = source.FRefreshOnConnect;
}

void TMetaDatabase::UpdateHost(THost* host)
{
    if (!host)
        return;
    if (!host->GetConnected()) {
        AssignToHost(host);
        return;
    }
    // The host must be offline while its settings change, so that the new login uses the new
    // values. A host that was not connected only receives them and stays offline.
    host->Disconnect();
    try {
        AssignToHost(host);
    } catch (...) {
        // A failed copy still logs the host in again before the exception goes on, using whatever
        // values it holds by then.
        host->Login();
        throw;
    }
    host->Login();
}

void TMetaDatabase::Load()
{
    TMetaObject::Load();
    if (TMetaTables* tables = GetTables())
        tables->Refresh();
    if (TMetaReports* reports = GetReports(); reports && reports->GetModified())
        reports->Refresh();
}

bool TMetaDatabase::GetModified() const
{
    if (TMetaObject::GetModified())
        return true;
    if (TMetaTables* tables = GetTables(); tables && tables->GetModified())
        return true;
    TMetaReports* reports = GetReports();
    return reports && reports->GetModified();
}

void TMetaDatabase::ClearModifications(bool keep)
{
    TMetaObject::ClearModifications(keep);
    if (TMetaTables* tables = GetTables())
        tables->ClearModifications(false);
    if (TMetaReports* reports = GetReports())
        reports->ClearModifications(false);
}

void TMetaDatabase::Assign(const TMetaPersistent& source)
{
    TMetaObject::Assign(source);
    auto* database = dynamic_cast<const TMetaDatabase*>(&source);
    if (!database || database == this)
        return;
    // The getters build missing collections on both sides, so the copy is skipped only where a
    // factory answered none.
    if (GetTables() && database->GetTables())
        GetTables()->Assign(*database->GetTables());
    if (GetReports() && database->GetReports())
        GetReports()->Assign(*database->GetReports());
    FAlias = database->FAlias;
    SetHost(database->GetHost());
    SetLogin(database->GetLogin());
    SetPassword(database->GetPassword());
    SetLoginPrompt(database->GetLoginPrompt());
    FUseTransactions = database->FUseTransactions;
    FRefreshOnConnect = database->FRefreshOnConnect;
}

bool TMetaDatabase::Open()
{
    bool result;
    {
        TFlagGuard guard(FConnecting);
        result = Connect();
    }
    // Taken after Connect even when that answered false, but not when it threw. Later changes to
    // FRefreshOnConnect do not reach this answer until the next Open.
    FRefreshOnConnectAnswer = FRefreshOnConnect;
    return result;
}

bool TMetaDatabase::Close()
{
    // Set before the event, so a handler of OnBeforeDisconnect already sees IsDisconnecting as
    // true.
    TFlagGuard guard(FDisconnecting);
    if (OnBeforeDisconnect)
        OnBeforeDisconnect(*this);
    return Disconnect();
}

TMetaTable* TMetaDatabase::FindTable(const std::string& name, bool reloadIfExpired)
{
    TMetaTables* tables = GetTables();
    TMetaTable* table = tables ? tables->FindByName(name) : nullptr;
    if (table && reloadIfExpired)
        table->ReloadIfExpired();
    return table;
}

TMetaItemsCollection* TMetaDatabase::GetTableSubCollection(std::type_index itemClass, const std::string& tableName,
                                                           bool refreshIfExpired)
{
    // Looked up without reloading the table itself; refreshIfExpired concerns only the
    // sub-collection.
    TMetaTable* table = FindTable(tableName);
    if (!table)
        return nullptr;
    TMetaItemsCollection* collection = table->GetSubCollection(itemClass);
    if (collection && refreshIfExpired)
        collection->RefreshIfExpired();
    return collection;
}

TMetaField* TMetaDatabase::FindTableSubItem(const std::string& tableName, const std::string& itemName,
                                            bool refreshIfExpired)
{
    TMetaItemsCollection* columns = GetTableSubCollection(typeid(TMetaField), tableName, refreshIfExpired);
    // Null covers a missing table, a missing collection, an unknown name and an item of another
    // type alike.
    return columns ? dynamic_cast<TMetaField*>(columns->FindByName(itemName)) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Manager databases

TToDoItems* TManagerDatabase::GetToDoItems() const
{
    // Assign and SetToDoItems use the result without a null check, so an override of
    // CreateToDoItems must return an object.
    if (!FToDoItems)
        FToDoItems = const_cast<TManagerDatabase*>(this)->CreateToDoItems();
    return FToDoItems.get();
}

// The check applies only inside a TMetaDatabases list; a free-standing database takes any alias.
// On a duplicate the exception leaves the old alias in place.
void TManagerDatabase::SetAlias(const std::string& alias)
{
    if (alias == FAlias)
        return;
    // An empty alias names nothing, so it never collides.
    if (auto* list = dynamic_cast<TMetaDatabases*>(GetCollection()); list && !alias.empty()) {
        TMetaDatabase* other = list->FindByAlias(alias);
        if (other && other != this)
            throw EDuplicateAlias(FormatMetaText(
                TranslateMetaString("idsMetaDuplicateAlias", "Database with alias '%s' already exists"), {alias}));
    }
    FAlias = alias;
}

void TManagerDatabase::Assign(const TMetaPersistent& source)
{
    TMetaDatabase::Assign(source);
    auto* database = dynamic_cast<const TManagerDatabase*>(&source);
    if (!database || database == this)
        return;
    FSettings = database->FSettings;
    GetToDoItems()->Assign(*database->GetToDoItems());
}

// Unlike Assign, this leaves the to-do items, tables and reports alone.
void TManagerDatabase::AssignSettings(const TMetaDatabase& source)
{
    if (auto* database = dynamic_cast<const TManagerDatabase*>(&source); database && database != this)
        FSettings = database->FSettings;
    TMetaDatabase::AssignSettings(source);
}

// Compares exactly, case included, and answers the first match in list order.
TMetaDatabase* TMetaDatabases::FindByAlias(const std::string& alias) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->GetAlias() == alias)
            return GetItem(i);
    return nullptr;
}

void TMetaDatabases::FillHostNames(TStringList& list) const
{
    list.Clear();
    for (int i = 0; i < Count(); ++i) {
        std::string host = GetItem(i)->GetHost();
        bool seen = false;
        // Hosts db1, db2, db1 give db1, db2: the third finds its equal and is not added. An empty
        // host name counts as a value and is listed once.
        for (const auto& entry : list)
            seen = seen || entry == host;
        if (!seen)
            list.Add(host);
    }
}

void TManagerDatabases::LoadItems()
{
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->ReloadIfExpired();
}

void TManagerDatabases::Assign(const TMetaCollection& source)
{
    TMetaDatabases::Assign(source);
    // A plain TMetaDatabases source has no such flag, so the present value is kept.
    if (auto* list = dynamic_cast<const TManagerDatabases*>(&source))
        Encrypted = list->Encrypted;
}

// ---------------------------------------------------------------------------------------------
// Hosts

THost::~THost()
{
    // The derived part is already destroyed here, so the users' teardown must not call GetUsers:
    // the pointer is null by then, and the call would reach the pure virtual CreateUsers.
    FUsers.reset();
}

TMetaUsers* THost::GetUsers() const
{
    if (!FUsers)
        FUsers = const_cast<THost*>(this)->CreateUsers();
    return FUsers.get();
}

void THost::RefreshUsers()
{
    TMetaUsers* users = GetUsers();
    if (!users)
        return;
    TFlagGuard guard(users->Loading);
    users->LoadUsers();
}

bool THost::Login()
{
    if (!GetLoginPrompt())
        return true;
    // The hook replaces the prompt altogether. Its answer is final, and storing any new login or
    // password in the host is up to the hook.
    if (const THostLoginHook& hook = GetHostLoginHook())
        return hook(*this);
    std::string login = GetLogin();
    std::string password = GetPassword();
    if (!AskLogin(FLoginPromptHandler, GetHostName(), login, password))
        return false;
    SetLogin(login);
    SetPassword(password);
    return true;
}

void THost::Disconnect()
{
    // GetUsers creates the collection if there is none yet, so even a host whose users were never
    // read calls CreateUsers here.
    if (TMetaUsers* users = GetUsers())
        users->Clear();
}

// ---------------------------------------------------------------------------------------------
// Repository

TMetaRepository::~TMetaRepository()
{
    FDatabases.reset();
}

std::unique_ptr<TMetaDatabases> TMetaRepository::CreateDatabases()
{
    return std::make_unique<TMetaDatabases>(this);
}

TMetaDatabases* TMetaRepository::GetDatabases() const
{
    if (!FDatabases)
        FDatabases = const_cast<TMetaRepository*>(this)->CreateDatabases();
    return FDatabases.get();
}

TMetaDatabase* TMetaRepository::AddDatabase()
{
    // Lets code that runs during Add recognise the insertion through IsAdding.
    TFlagGuard guard(FAdding);
    return GetDatabases()->Add();
}

bool TMetaRepository::CheckRefreshOnConnect(TMetaDatabase& database)
{
    // Asked only while the setting is on. Once a handler turns it off, later calls answer false
    // without asking until something turns it on again.
    if (database.GetRefreshOnConnect() && OnRefreshOnConnectQuestion) {
        // Starts as true, so a handler that leaves the argument untouched keeps the refresh on.
        bool refresh = true;
        OnRefreshOnConnectQuestion(database, refresh);
        database.SetRefreshOnConnect(refresh);
        if (refresh)
            database.SetAskedNotToRefreshOnConnect(true);
    }
    return database.GetRefreshOnConnect();
}

} // namespace orvex
