/*
 * Exercises login, open and close, repository lists, settings copies and table lookup without a
 * server. Test databases and hosts record calls in a log or count their loads, and the tests
 * compare those records with the flags and settings left behind. A login passes through a hook or
 * prompt when one is set, and accepted answers are written back to the object. The prompts, the
 * host hook and the language table are process-wide, so tests that set them clear them again
 * through a guard object. Where age decides whether something is read again, a test clock is moved
 * by hand.
 */
#include "MetaTestSupport.h"
#include "framework/NamedStrings.h"

using namespace orvex;
using namespace orvex::test;

namespace {

// Restores the process-wide prompt and host hook after a test.
struct TPromptScope {
    // Runs on early returns and exceptions too. A prompt left in place would hold references to
    // locals of a finished test and would answer logins in later ones.
    ~TPromptScope()
    {
        SetLoginPrompt(nullptr);
        SetHostLoginHook(nullptr);
    }
};

// A host without a server behind it: records what happens to it.
class TTestHost : public THost {
public:
    bool GetConnected() const override { return Connected; }
    void SetConnected(bool value) override { Connected = value; }
    void SetDatabaseName(const std::string& text) override { DatabaseName = text; }
    std::string GetDatabaseName() const override { return DatabaseName; }
    bool Login() override
    {
        // Logged before the base runs, so the entry shows the login and host name the call started
        // with, not what a prompt puts in their place.
        Log.push_back("login as " + GetLogin() + "@" + GetHostName());
        Connected = THost::Login();
        return Connected;
    }
    void Disconnect() override
    {
        Log.push_back("disconnect");
        Connected = false;
        THost::Disconnect();
    }

    bool Connected = false;
    std::string DatabaseName;
    std::vector<std::string> Log;

protected:
    // The list comes from a virtual factory, so a derived host can supply one with its own
    // LoadUsers, as the RefreshUsers test does.
    std::unique_ptr<TMetaUsers> CreateUsers() override { return std::make_unique<TMetaUsers>(this); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Login prompt and open/close

TEST(MetaDatabaseLogin, PromptOffConnectsWithoutAsking)
{
    TPromptScope scope;
    int asked = 0;
    SetLoginPrompt([&](TLoginRequest&) { ++asked; return true; });
    TTestDatabase database;
    EXPECT_TRUE(database.Open());
    EXPECT_TRUE(database.GetConnected());
    EXPECT_EQ(asked, 0);
}

TEST(MetaDatabaseLogin, CancelledPromptLeavesTheDatabaseClosed)
{
    TPromptScope scope;
    TTestDatabase database;
    database.SetName("sales");
    database.SetLogin("sa");
    database.SetPassword("old");
    database.SetLoginPrompt(true);
    // The setters above mark the database as modified; clearing that here lets the last check see
    // only what Open does.
    database.ClearModifications(false);
    std::string title, prefilled;
    // The login is edited before the refusal on purpose: returning false must discard the edit, so
    // the database still holds "sa" and "old" afterwards.
    SetLoginPrompt([&](TLoginRequest& request) {
        title = request.Title;
        prefilled = request.Login;
        request.Login = "other";
        return false;
    });
    // Starts as true so that the false checked below has to come from Open, which reports a
    // cancelled login by its result and not by an exception.
    bool opened = true;
    EXPECT_NO_THROW(opened = database.Open());
    EXPECT_FALSE(opened);
    EXPECT_FALSE(database.GetConnected());
    EXPECT_FALSE(database.IsConnecting());
    EXPECT_EQ(title, "sales");
    EXPECT_EQ(prefilled, "sa");
    EXPECT_EQ(database.GetLogin(), "sa");
    EXPECT_EQ(database.GetPassword(), "old");
    EXPECT_FALSE(database.GetModified());
}

TEST(MetaDatabaseLogin, AcceptedPromptStoresTheAnswer)
{
    TPromptScope scope;
    TTestDatabase database;
    database.SetName("sales");
    database.SetLoginPrompt(true);
    database.ClearModifications(false);
    // The database's own handler wins over the process-wide one.
    SetLoginPrompt([](TLoginRequest&) { return false; });
    // The process-wide prompt above refuses, so a successful open shows that it was not the one to
    // decide.
    database.SetLoginPromptHandler([](TLoginRequest& request) {
        request.Login = "joe";
        request.Password = "pw";
        return true;
    });
    EXPECT_TRUE(database.Open());
    EXPECT_TRUE(database.GetConnected());
    EXPECT_EQ(database.GetLogin(), "joe");
    EXPECT_EQ(database.GetPassword(), "pw");
    EXPECT_EQ(LogText(database), "4:sales");
}

TEST(MetaDatabaseLogin, HeadlessWithoutPromptUsesTheStoredSettings)
{
    // The guard clears the prompt only on exit, so this test counts on none being left from
    // before. With the prompt option on but nobody to ask, Open goes ahead with the stored login.
    TPromptScope scope;
    TTestDatabase database;
    database.SetLogin("svc");
    database.SetPassword("from-settings");
    database.SetLoginPrompt(true);
    EXPECT_TRUE(database.Open());
    EXPECT_EQ(database.GetLogin(), "svc");
    EXPECT_EQ(database.GetPassword(), "from-settings");
}

TEST(MetaDatabaseLogin, OpenTakesTheRefreshAnswerAndCloseFiresFirst)
{
    TTestDatabase database;
    database.SetName("db");
    EXPECT_TRUE(database.GetRefreshOnConnect());
    EXPECT_TRUE(database.GetUseTransactions());
    EXPECT_TRUE(database.GetClearOnDisconnect());
    // The answer starts out false even though refresh on connect is enabled; Open is what fills it
    // in.
    EXPECT_FALSE(database.GetRefreshOnConnectAnswer());
    database.Open();
    EXPECT_TRUE(database.GetRefreshOnConnectAnswer());

    TMetaTable* table = database.GetTables()->Add();
    table->SetName("t");
    // Gives Close a pending change and a table to get rid of, so the checks after it do not pass
    // on an untouched database.
    database.SetLogin("changed");
    ASSERT_TRUE(database.GetModified());
    // The handler runs while the connection is still being taken down: IsDisconnecting is already
    // true, and the log must show "before" ahead of "disconnect".
    database.OnBeforeDisconnect = [](TMetaDatabase& sender) {
        auto& db = static_cast<TTestDatabase&>(sender);
        EXPECT_TRUE(db.IsDisconnecting());
        db.Log.push_back("before");
    };
    EXPECT_TRUE(database.Close());
    EXPECT_EQ(database.Log, (std::vector<std::string>{"before", "disconnect"}));
    EXPECT_FALSE(database.IsDisconnecting());
    EXPECT_FALSE(database.GetConnected());
    EXPECT_FALSE(database.GetModified());
    // Clear on disconnect is on here, so the tables go away and the list stops counting as loaded.
    EXPECT_EQ(database.GetTables()->Count(), 0);
    EXPECT_FALSE(database.GetTables()->GetLoaded());
}

TEST(MetaHostLogin, PromptHookAndStoredValues)
{
    TPromptScope scope;
    TTestHost host;
    host.SetHostName("srv");
    host.SetLogin("sa");
    // The qualified call skips the override in TTestHost, so Connected and Log stay untouched and
    // only the base's answer is checked.
    EXPECT_TRUE(host.THost::Login()) << "no prompt: true at once";

    host.SetLoginPrompt(true);
    SetLoginPrompt([](TLoginRequest& request) {
        EXPECT_EQ(request.Title, "srv");
        request.Login = "admin";
        request.Password = "x";
        return true;
    });
    EXPECT_TRUE(host.THost::Login());
    EXPECT_EQ(host.GetLogin(), "admin");
    EXPECT_EQ(host.GetPassword(), "x");

    // A refusal must keep what an earlier accepted prompt stored, hence "admin" again below.
    SetLoginPrompt([](TLoginRequest&) { return false; });
    EXPECT_FALSE(host.THost::Login());
    EXPECT_EQ(host.GetLogin(), "admin");

    // The prompt option is still on and the current prompt refuses, so a true result can come only
    // from the hook.
    SetHostLoginHook([](THost& h) { return h.GetHostName() == "srv"; });
    EXPECT_TRUE(host.THost::Login()) << "the hook answers before any prompt";
}

TEST(MetaHostLogin, UpdateHostReconnectsOnlyAConnectedHost)
{
    TTestDatabase database;
    database.SetHost("new-srv");
    database.SetLogin("u");
    database.SetPassword("p");
    database.SetUseTransactions(false);

    // A host that is not connected takes over the settings but is neither disconnected nor logged
    // in, so its log stays empty.
    TTestHost idle;
    database.UpdateHost(&idle);
    EXPECT_TRUE(idle.Log.empty());
    EXPECT_EQ(idle.GetHostName(), "new-srv");
    EXPECT_EQ(idle.GetPassword(), "p");
    EXPECT_FALSE(idle.UseTransactions);

    TTestHost live;
    live.Connected = true;
    // A user from the old connection, there to show that the reconnect empties the list.
    live.GetUsers()->Add()->SetName("someone");
    database.UpdateHost(&live);
    // The login entry already carries the new user and server, so the settings have to be copied
    // before Login is called, not after it.
    EXPECT_EQ(live.Log, (std::vector<std::string>{"disconnect", "login as u@new-srv"}));
    EXPECT_TRUE(live.Connected);
    EXPECT_EQ(live.GetUsers()->Count(), 0);
    // A null host is accepted; the call only has to return.
    database.UpdateHost(nullptr);
}

TEST(MetaHostLogin, RefreshUsersSetsLoadingAroundTheLoad)
{
    class TUsers : public TMetaUsers {
    public:
        using TMetaUsers::TMetaUsers;
        void LoadUsers() override
        {
            TMetaUser* user = Add();
            user->SetName("read");
            // Captured during the load, because RefreshUsers has switched Loading off again by the
            // time it returns.
            WasLoading = Loading;
        }
        bool WasLoading = false;
    };
    class THostWithUsers : public TTestHost {
    protected:
        std::unique_ptr<TMetaUsers> CreateUsers() override { return std::make_unique<TUsers>(this); }
    };
    THostWithUsers host;
    host.RefreshUsers();
    // The cast holds because CreateUsers above builds a TUsers.
    auto* users = static_cast<TUsers*>(host.GetUsers());
    EXPECT_TRUE(users->WasLoading);
    EXPECT_FALSE(users->Loading);
    EXPECT_FALSE(users->GetItem(0)->GetModified()) << "named while loading";
    // The same setter now marks the item, so it is the Loading flag that decides whether a change
    // counts as a modification.
    users->GetItem(0)->SetName("renamed");
    EXPECT_TRUE(users->GetItem(0)->GetModified());
}

// ---------------------------------------------------------------------------------------------
// Repository and database lists

TEST(MetaRepository, AliasCollisions)
{
    TTestRepository repository;
    auto* first = static_cast<TManagerDatabase*>(repository.AddDatabase());
    auto* second = static_cast<TManagerDatabase*>(repository.AddDatabase());
    first->SetAlias("Sales");
    second->SetAlias("sales") ; // exact comparison: another alias
    try {
        // The collision has to be found before the alias is stored, otherwise the check after the
        // catch would read "Sales".
        second->SetAlias("Sales");
        FAIL() << "duplicate alias accepted";
    } catch (const EDuplicateAlias& e) {
        EXPECT_STREQ(e.what(), "Database with alias 'Sales' already exists");
    }
    EXPECT_EQ(second->GetAlias(), "sales") << "the old alias stays";
    // Setting an item's own alias again must not count as a collision with itself.
    EXPECT_NO_THROW(first->SetAlias("Sales"));
    EXPECT_EQ(repository.GetDatabases()->FindByAlias("Sales"), first);
    EXPECT_EQ(repository.GetDatabases()->FindByAlias("SALES"), nullptr);

    // No alias names nothing: two databases may both be without one.
    first->SetAlias("");
    second->SetAlias("");
    EXPECT_EQ(second->GetAlias(), "");

    // A database outside any list takes any alias.
    TTestDatabase loose;
    loose.SetAlias("Sales");
    EXPECT_EQ(loose.GetAlias(), "Sales");
}

TEST(MetaRepository, AddedDatabasesAreNotNewAndHostsAreListedOnce)
{
    TTestRepository repository;
    for (const char* host : {"alpha", "beta", "alpha"})
        repository.AddDatabase()->SetHost(host);
    // AddDatabase leaves neither the repository in its adding state nor the database marked as
    // new. Calling Add on the list directly, as the last line does, keeps the new mark.
    EXPECT_FALSE(repository.IsAdding());
    EXPECT_FALSE(repository.GetDatabases()->GetItem(0)->IsNew());
    EXPECT_EQ(repository.GetDatabases()->GetItem(0)->GetRepository(), &repository);
    EXPECT_NE(dynamic_cast<TTestDatabase*>(repository.GetDatabases()->GetItem(2)), nullptr);
    // The list is replaced, not extended: "stale" disappears, and "alpha", used by two of the
    // three databases, appears once.
    TStringList hosts = {"stale"};
    repository.GetDatabases()->FillHostNames(hosts);
    EXPECT_EQ(hosts, (TStringList{"alpha", "beta"}));
    EXPECT_TRUE(repository.GetDatabases()->Add()->IsNew()) << "added by the user: to be created";
}

TEST(MetaRepository, RefreshOnConnectQuestion)
{
    TTestRepository repository;
    TMetaDatabase* database = repository.AddDatabase();
    // Without a handler the answer is true and the asked flag stays down, since nobody was asked.
    EXPECT_TRUE(repository.CheckRefreshOnConnect(*database)) << "no question asked";
    EXPECT_FALSE(database->GetAskedNotToRefreshOnConnect());

    bool answer = true;
    int asked = 0;
    // Captures answer by reference, so the test can change the reply between calls without
    // installing another handler.
    repository.OnRefreshOnConnectQuestion = [&](TMetaDatabase&, bool& refresh) {
        ++asked;
        refresh = answer;
    };
    EXPECT_TRUE(repository.CheckRefreshOnConnect(*database));
    // The flag goes up once the question has been put, even though this reply was to refresh.
    EXPECT_TRUE(database->GetAskedNotToRefreshOnConnect());
    answer = false;
    EXPECT_FALSE(repository.CheckRefreshOnConnect(*database));
    // The first two calls with a handler ask it and get true, then false. This third one returns
    // false without asking, which keeps the count at 2.
    EXPECT_FALSE(repository.CheckRefreshOnConnect(*database));
    EXPECT_EQ(asked, 2) << "not asked again once refresh is off";
}

TEST(MetaRepository, ManagerListReloadsExpiredDatabases)
{
    TTestClock clock(10000);
    class TCountingDatabase : public TTestDatabase {
    public:
        using TTestDatabase::TTestDatabase;
        void Load() override
        {
            ++Loads;
            TTestDatabase::Load();
        }
        int Loads = 0;
    };
    class TRepository : public TMetaRepository {
    protected:
        // Makes the repository create counting databases; the casts after AddDatabase depend on
        // it.
        std::unique_ptr<TMetaDatabases> CreateDatabases() override
        {
            return std::make_unique<TManagerDatabases>(this, TMetaItemClass::Of<TCountingDatabase>());
        }
    };
    TRepository repository;
    auto* a = static_cast<TCountingDatabase*>(repository.AddDatabase());
    auto* b = static_cast<TCountingDatabase*>(repository.AddDatabase());
    // At 10000 both databases are read once. At 10500 only b is reloaded, whatever its age. At
    // 11000 a is 1000 ms old and is read again, while b is 500 ms old and is skipped, so both end
    // at 2. The expiry time must therefore lie above 500 ms and no higher than 1000 ms for this
    // test to hold.
    repository.GetDatabases()->Refresh();
    EXPECT_EQ(a->Loads + b->Loads, 2);
    clock.Now += 500;
    b->Reload();
    clock.Now += 500;
    repository.GetDatabases()->Refresh();
    EXPECT_EQ(a->Loads, 2);
    EXPECT_EQ(b->Loads, 2) << "b was read 500 ms ago";
}

TEST(MetaDatabaseSettings, CopyingSettingsAndToDoItems)
{
    TTestDatabase source;
    source.SetName("src");
    source.SetHost("h");
    source.SetLogin("l");
    source.SetPassword("p");
    source.SetLoginPrompt(true);
    source.SetRefreshOnConnect(false);
    source.Settings().ReportDir = "/reports";
    source.Settings().DBFontCharset = dfcGREEK_CHARSET;
    source.Settings().TreeHiddenObjs = {"sys"};
    TToDoItem& todo = source.GetToDoItems()->Add();
    todo.Priority = 3;
    todo.ObjectName = "Orders";
    todo.Action = "add an index";
    todo.UserName = "ann";
    todo.Category = "perf";

    // AssignSettings takes the name, connection values, refresh flag and options but leaves the
    // to-do list alone; Assign further down brings the items as well.
    TTestDatabase settingsOnly;
    settingsOnly.AssignSettings(source);
    EXPECT_EQ(settingsOnly.GetName(), "src");
    EXPECT_EQ(settingsOnly.GetHost(), "h");
    EXPECT_EQ(settingsOnly.GetPassword(), "p");
    EXPECT_TRUE(settingsOnly.GetLoginPrompt());
    EXPECT_FALSE(settingsOnly.GetRefreshOnConnect());
    EXPECT_EQ(settingsOnly.GetReportDir(), "/reports");
    EXPECT_EQ(settingsOnly.Settings().DBFontCharset, dfcGREEK_CHARSET);
    EXPECT_EQ(settingsOnly.GetToDoItems()->Count(), 0) << "to-do items are not settings";

    TTestDatabase copy;
    copy.Assign(source);
    ASSERT_EQ(copy.GetToDoItems()->Count(), 1);
    const TToDoItem& copied = (*copy.GetToDoItems())[0];
    EXPECT_EQ(copied.Action, "add an index");
    EXPECT_EQ(copied.Priority, 3);
    EXPECT_EQ(copied.Category, "perf");
    EXPECT_EQ(copy.Settings().TreeHiddenObjs, (TStringList{"sys"}));

    // What a storage walks: the manager's two refresh flags, and every to-do field.
    const TPropList& props = copy.Properties();
    ASSERT_NE(props.Find("RefreshOnConnect"), nullptr);
    // The property list comes from copy but reads source: the object is passed to GetOrd, so a
    // list is not tied to the instance that returned it. The 0 is the false set on source above.
    EXPECT_EQ(props.Find("RefreshOnConnect")->GetOrd(source), 0);
    EXPECT_NE(props.Find("AskedNotToRefreshOnConnect"), nullptr);
    std::vector<std::string> names;
    for (const auto& p : copied.Properties())
        names.push_back(p.Name);
    // Compares the order as well as the names, so moving a property in the list fails here too.
    EXPECT_EQ(names, (std::vector<std::string>{"Priority", "ObjectName", "Action", "UserName", "Category"}));

    EXPECT_EQ(DatabaseFontCharsetNames().size(), 19u);
    // The names are indexed by the enumeration value, so their order has to follow the
    // enumeration.
    EXPECT_EQ(DatabaseFontCharsetNames()[dfcOEM_CHARSET], "dfcOEM_CHARSET");
}

TEST(MetaDatabaseTables, FindTableAndSubItems)
{
    TTestClock clock(1000);
    TTestDatabase database;
    // With owner names on, a name can be given as owner.table and the owner must match:
    // "dbo.orders" is found, "hr.orders" is not. The bare "orders" used further down still finds
    // the table.
    database.OwnerNames = true;
    TMetaTable* table = database.GetTables()->Add();
    table->SetName("orders");
    table->SetOwner("dbo");
    TMetaField* id = table->GetFields()->Add();
    id->SetName("id");
    EXPECT_EQ(database.FindTable("dbo.orders"), table);
    EXPECT_EQ(database.FindTable("hr.orders"), nullptr);
    EXPECT_EQ(database.FindTableSubItem("dbo.orders", "id"), id);
    // The item type picks the collection inside the table. An unknown table gives null, and so
    // does a type that a table has no collection for, as the next two checks show.
    EXPECT_EQ(database.GetTableSubCollection(typeid(TMetaIndex), "orders"), table->GetIndices());
    EXPECT_EQ(database.GetTableSubCollection(typeid(TMetaIndex), "missing"), nullptr);
    EXPECT_EQ(table->GetSubCollection(typeid(TMetaUDF)), nullptr);

    auto* testTable = static_cast<TTestTable*>(table);
    // Passing true asks for the table to be read if needed. The test clock stands still, so the
    // table cannot expire between the two calls and the second one reads nothing.
    database.FindTable("orders", true);
    EXPECT_EQ(testTable->Loads, 1) << "never loaded: read";
    database.FindTable("orders", true);
    EXPECT_EQ(testTable->Loads, 1) << "fresh: not read again";
}

// The framework's own messages come from the language table like every other text.
TEST(MetaDatabaseTexts, MessagesComeFromTheLanguageTable)
{
    struct TableGuard {
        // The language table is shared by the whole process, so the German text must not outlive
        // this test, even if the test ends early.
        ~TableGuard() { ClearLanguageTable(); }
    } guard;
    SetLanguageText("sMetaDatabaseCannotRunStatements", "Datenbank '%s' kann keine Anweisungen ausfuehren");
    TTestDatabase database;
    database.SetName("Shop");
    try {
        // The qualified call reaches the base version, which cannot run statements and throws. Its
        // message is the replaced text with %s filled by the database name.
        database.TMetaDatabase::ExecuteSQL("SELECT 1");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Datenbank 'Shop' kann keine Anweisungen ausfuehren");
    }
}
