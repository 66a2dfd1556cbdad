// The MySQL database and server host against the MariaDB test server (direct connections).
#include "metadata/mysql/MyDatabase.h"
#include "metadata/mysql/MyHost.h"
#include "metadata/mysql/tests/MyTestEnv.h"
#include "metadata/tests/SecretCases.h"

#include <gtest/gtest.h>

using namespace orvex;
using namespace orvex::testing;

namespace {

// Names come back in collection order, so comparing the result with a literal list checks position
// as well as presence.
std::vector<std::string> Names(const TMetaItemsCollection& c)
{
    std::vector<std::string> names;
    for (int i = 0; i < c.Count(); ++i)
        names.push_back(c.GetItem(i)->GetName());
    return names;
}

} // namespace

TEST(MyServer, ConnectsDirectlyAndReadsTheServer)
{
    TMyDatabase db;
    // SetDirect fills in the connection settings, so it has to run before Open.
    SetDirect(db);
    ASSERT_TRUE(db.Open());
    EXPECT_TRUE(db.GetConnected());
    EXPECT_GE(db.ServerVersionNumber, 100000);
    EXPECT_NE(db.ServerVersionText.find("MariaDB"), std::string::npos);
    EXPECT_EQ(db.ServerOS, 1);
    EXPECT_FALSE(db.LowerCaseTableNames);
    EXPECT_GE(db.Engines.IndexOf("InnoDB"), 0);
    EXPECT_EQ(db.DefaultEngine, myttInnoDB);
    EXPECT_EQ(db.DatabaseCharset, "utf8mb4");
    EXPECT_EQ(db.DatabaseCollation, "utf8mb4_bin");
    EXPECT_EQ(db.CurrentDatabase, kTestDatabase);
    EXPECT_TRUE(db.InTransaction()) << "an own transaction is open while connected";
    ASSERT_GT(db.GetCollations()->Count(), 10);
    // The text is assembled from the name, character set and collation checked above, with CRLF
    // line ends and a closing semicolon.
    EXPECT_EQ(db.GetCreateSQL(), "CREATE DATABASE `orvex_test`\r\n    CHARACTER SET 'utf8mb4'\r\n    COLLATE 'utf8mb4_bin';");
    db.Close();
    EXPECT_FALSE(db.GetConnected());
    // Close takes back what Open had read: the version number returns to 0 and the collation list
    // is emptied, so server facts must be read while the database is open.
    EXPECT_EQ(db.ServerVersionNumber, 0);
    EXPECT_EQ(db.GetCollations()->Count(), 0);
}

TEST(MyServer, BadInputFailsBeforeTouchingTheServer)
{
    TMyDatabase closed;
    closed.SetName("shop");
    try {
        // The name is set beforehand because the error text quotes it. The database was never
        // opened, so the call must fail without a connection.
        ForEachRow(&closed, "select 1", {});
        // Reached when nothing was thrown. FAIL records the failure and returns from the test, so
        // the handler below is not entered in its place.
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Database 'shop' is not assigned or not opened.");
    }
    EXPECT_THROW(ForEachRow(nullptr, "select 1", {}), Exception);

    TMyDatabase badPort;
    SetDirect(badPort);
    // The letter o makes the port non-numeric. SetPort lies outside the try block and must accept
    // the text as it is; the conversion error is expected from Open.
    badPort.SetPort("33o6");
    try {
        badPort.Open();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "'33o6' is not a valid integer value");
    }
    EXPECT_FALSE(badPort.GetConnected());

    TMyHost host;
    TMyQueryHolder holder;
    // On a host that was never logged in the two calls differ: asking for rows throws, while
    // running a statement does nothing. A caller of ExecuteHostSQL therefore gets no sign that the
    // host was closed.
    EXPECT_THROW(OpenHostQuery(&host, "SHOW DATABASES", holder), Exception);
    host.ExecuteHostSQL("select 1"); // a closed host runs nothing and reports nothing

    TMyDatabase db;
    SetDirect(db);
    ASSERT_TRUE(db.Open());
    // This block does reach the server. It checks that a server error arrives as EMySQLError with
    // both the message and the number, 1064 being MySQL's parse error.
    try {
        db.ExecuteSQL("SELEC 1");
        FAIL() << "no error";
    } catch (const EMySQLError& e) {
        EXPECT_NE(std::string(e.what()).find("SQL syntax"), std::string::npos) << e.what();
        EXPECT_EQ(e.Code, 1064u);
    }
}

TEST(MyServer, FailedWorkIsRolledBackAndScriptsNameTheFailingStatement)
{
    // Objects go to a database of the test's own: the ODBC tests list orvex_test meanwhile.
    TScratchDatabase scratch("orvex_scripts");
    // Declared after the scratch database and so destroyed before it: the connection object is
    // gone by the time the scratch object's destructor runs.
    TMyDatabase db;
    SetDirect(db, kAdminLogin, "orvex_scripts");
    ASSERT_TRUE(db.Open());
    // InnoDB is named because the test depends on rollback; in a non-transactional table the first
    // inserted row would stay.
    db.ExecuteSQL("CREATE TABLE IF NOT EXISTS script_rows (id INT PRIMARY KEY) ENGINE=InnoDB");
    // Together with IF NOT EXISTS this gives an empty table even when one was already there.
    db.ExecuteSQL("DELETE FROM script_rows");
    db.SetOwnTransaction(false); // the bracket of each call is its own
    try {
        // Statement 1 inserts key 1, statement 2 repeats it and breaks the primary key. The error
        // must carry the number 2, counted from one, and the text of that statement.
        db.ExecuteScript("INSERT INTO script_rows VALUES (1);\nINSERT INTO script_rows VALUES (1);\nINSERT INTO script_rows VALUES (3);");
        FAIL() << "no error";
    } catch (const EMySQLError& e) {
        const std::string text = e.what();
        // rfind with position 0 can match at index 0 alone, so this is a test for the prefix.
        EXPECT_EQ(text.rfind("Statement 2 failed: Duplicate entry", 0), 0u) << text;
        EXPECT_NE(text.find("\nINSERT INTO script_rows VALUES (1)"), std::string::npos) << text;
    }
    // ForEachRow returns the number of rows, and an empty callback is accepted when the count is
    // enough. Zero shows that neither key 1 nor key 3 remained.
    EXPECT_EQ(ForEachRow(&db, "SELECT id FROM script_rows", {}), 0) << "the script's first row was rolled back";

    try {
        // Script errors quote the failing statement, as the check above shows, so the password in
        // this one would appear in the message unless it is masked.
        db.ExecuteScript("SELECT 1;\nCREATE USER 'orvex_admin'@'127.0.0.1' IDENTIFIED BY 'hidden pw';"); // exists
        FAIL() << "no error";
    } catch (const EMySQLError& e) {
        EXPECT_EQ(std::string(e.what()).find("hidden pw"), std::string::npos) << e.what();
    }
    db.ExecuteSQL("DROP TABLE script_rows");
}

// The server's own messages quote a statement it could not read from where it stopped: every
// password of the table is masked there, for a single statement and in a script, and the
// message still names the server's complaint.
TEST(MyServer, ServerMessagesAboutAStatementShowNoPassword)
{
    TMyDatabase db;
    SetDirect(db);
    ASSERT_TRUE(db.Open());
    for (const TSecretCase& c : StatementSecretCases()) {
        SCOPED_TRACE(c.Name);
        // A word the server does not know stops it before the statement does anything.
        const std::string statement = "XYZZY " + c.Text;
        // Both ways of running are tried because a script error is worded differently. The leading
        // SELECT succeeds, which makes the unreadable statement the second one of its script.
        for (bool script : {false, true}) {
            try {
                if (script)
                    db.ExecuteScript("SELECT 1;\n" + statement);
                else
                    db.ExecuteSQL(statement);
                // ADD_FAILURE does not leave the test, so the remaining cases still run; FAIL
                // would stop at the first one.
                ADD_FAILURE() << "no error";
            } catch (const EMySQLError& e) {
                const std::string text = e.what();
                // The trace is compared with an empty string instead of being tested for truth, so
                // a failure prints what was found.
                EXPECT_EQ(SecretTrace(text, c.Secrets), "") << text;
                EXPECT_NE(text.find("error in your SQL syntax"), std::string::npos) << text;
                // The unknown word stands before the secret and must survive, so masking may not
                // simply drop the whole quoted statement.
                EXPECT_NE(text.find("XYZZY"), std::string::npos) << text;
            }
        }
    }
}

TEST(MyServer, LiteralsFollowTheSessionSqlMode)
{
    TMyDatabase db;
    SetDirect(db);
    ASSERT_TRUE(db.Open());
    // The samples hold the characters whose quoting depends on the mode: single quotes,
    // backslashes inside and at the end, and a quote next to a backslash. A trailing backslash
    // left unescaped in the default mode would swallow the closing quote.
    const std::string texts[] = {"plain", "a'b", "back\\slash\\", "line\nfeed", "\"both\" '\\'"};
    for (const char* mode : {"", "NO_BACKSLASH_ESCAPES"}) {
        // The mode changes on an open session, and NoBackslashEscapes must follow it at once,
        // because Literal has to quote for the mode in force when it is called.
        db.Connection().Execute(std::string("SET SESSION sql_mode = '") + mode + "'");
        EXPECT_EQ(db.Connection().NoBackslashEscapes(), *mode != '\0');
        for (const std::string& text : texts) {
            // Declared inside the loop, so a query that gives no row leaves it empty and cannot
            // pass on the value of the previous text.
            std::string read;
            ForEachRow(&db, "SELECT " + db.Literal(text), [&](TMyQuery& row) { read = row.Text(0); });
            EXPECT_EQ(read, text) << mode << ": " << db.Literal(text);
        }
    }
    // The session is still in the last mode of the loop. There a backslash is an ordinary
    // character and stays single, while the quote is doubled: a\b'c becomes 'a\b''c'.
    EXPECT_EQ(db.Literal("a\\b'c"), "'a\\b''c'");
}

TEST(MyServer, OddDatabaseNamesAndRereadsOfOneName)
{
    // In a LIKE pattern the underscore stands for one arbitrary character, so an unescaped a_b
    // would match axb too. Both databases must exist for the checks below to tell the difference.
    TScratchDatabase quote("a'b"), underscore("a_b"), other("axb");
    TMyDatabase db;
    SetDirect(db, kAdminLogin, "a'b");
    ASSERT_TRUE(db.Open());
    EXPECT_EQ(db.CurrentDatabase, "a'b");
    db.ExecuteSQL("CREATE TABLE `t` (a INT)");
    EXPECT_EQ(ForEachRow(&db, "SHOW TABLES", {}), 1);

    TMyQueryHolder holder;
    ASSERT_TRUE(OpenQuery(&db, "SHOW DATABASES LIKE " + db.Connection().LikeLiteral("a_b"), holder));
    EXPECT_EQ(holder.Query->RecordCount(), 1) << "the pattern matches a_b only, not axb";
    // The holder's query is closed before the same connection is used for the next one.
    CloseQuery(&db, holder);
    std::vector<std::string> applied;
    EXPECT_EQ(ForEachRowNamed(&db, "SHOW DATABASES", "a_b", 0, [&](TMyQuery& row) { applied.push_back(row.Text(0)); }),
              1);
    EXPECT_EQ(applied, std::vector<std::string>{"a_b"});

    // Under NO_BACKSLASH_ESCAPES the pattern cannot be escaped: only the row of the name applies.
    db.Connection().Execute("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'");
    // The callback appends, so the row of the previous call has to be removed first.
    applied.clear();
    ForEachRowNamed(&db, "SHOW DATABASES", "a_b", 0, [&](TMyQuery& row) { applied.push_back(row.Text(0)); });
    EXPECT_EQ(applied, std::vector<std::string>{"a_b"});
}

TEST(MyServer, CollectionsMergeRowsByName)
{
    TMyDatabase db;
    SetDirect(db);
    ASSERT_TRUE(db.Open());
    TMyCollations items(&db);
    items.Add()->SetName("a");
    items.Add()->SetName("d");
    // The address is kept so that the test can tell a reused item from a new one of the same name.
    TMetaItem* a = items.GetItem(0);
    int calls = 0;
    LoadCollection(&db, items, "SELECT 'b' UNION ALL SELECT 'a' UNION ALL SELECT 'a' UNION ALL SELECT 'c'", false, 0,
                   {}, [&](TMetaItem&, TMyQuery&) { ++calls; });
    // The list held a and d. Row b gets a new item in front, the first a reuses the old item, the
    // second a adds nothing, c is appended, and d goes because no row names it.
    EXPECT_EQ(Names(items), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(items.GetItem(1), a) << "the item standing at the row's place is reused";
    // The routine runs per row and not per item: the repeated a makes it four calls for three
    // items.
    EXPECT_EQ(calls, 4);

    // Names only: the row routine runs for items not loaded yet only when the database caches.
    calls = 0;
    LoadCollection(&db, items, "SELECT 'b' UNION ALL SELECT 'c'", true, 0, {}, [&](TMetaItem&, TMyQuery&) { ++calls; });
    EXPECT_EQ(calls, 0);
    // The same names-only load is repeated with caching on, and now the row routine runs for both
    // rows.
    db.SetCached(true);
    LoadCollection(&db, items, "SELECT 'b' UNION ALL SELECT 'c'", true, 0, {}, [&](TMetaItem&, TMyQuery&) { ++calls; });
    EXPECT_EQ(calls, 2);

    // A handler that stops after the first row leaves the rest deleted and the load marked.
    items.OnItemLoaded = [](TRefreshableMetaCollection&, TMetaNamedItem*, int, bool& stop) { stop = true; };
    // The handler stays attached and would cut short later loads as well, so this load comes last.
    LoadCollection(&db, items, "SELECT 'x' UNION ALL SELECT 'y'", false, 0, {}, {});
    EXPECT_EQ(Names(items), std::vector<std::string>{"x"});
    EXPECT_TRUE(items.GetIncomplete());
}

TEST(MyServer, CollationsAreReadAndReread)
{
    TMyDatabase db;
    SetDirect(db);
    ASSERT_TRUE(db.Open());
    TMyCollations* collations = db.GetCollations();
    TMyCollation* bin = collations->FindByName("utf8mb4_bin");
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(bin->Charset, "utf8mb4");
    EXPECT_GT(bin->CollationId, 0);
    // The field is emptied first; otherwise the check after Load would pass on the old value.
    bin->Charset.clear();
    bin->Load();
    EXPECT_EQ(bin->Charset, "utf8mb4");

    TMyCollation* latin = collations->Add();
    // latin1 is a character set and not a collation, so the server has no row for this name and
    // Load must throw instead of leaving an empty item.
    latin->SetName("latin1");
    try {
        latin->Load();
        FAIL() << "no error";
    } catch (const EMySQLMetaRefreshFail& e) {
        EXPECT_STREQ(e.what(), "Can't find object latin1 in the orvex_test database.");
    }
    collations->RefreshNames();
    // The item is looked up again instead of going through bin, so the test does not rely on items
    // outliving a refresh.
    EXPECT_EQ(collations->FindByName("utf8mb4_bin")->Charset, "") << "names only";
}

TEST(MyServer, HostVariablesProcessesAndDatabases)
{
    TMyHost host;
    SetAdminHost(host);
    TStringList names;
    // The host is still closed here; GetDatabaseNames connects for itself and must restore the
    // closed state.
    host.GetDatabaseNames(names);
    EXPECT_GE(names.IndexOf(kTestDatabase), 0);
    EXPECT_FALSE(host.GetConnected()) << "a host connected for the list is left closed";

    ASSERT_TRUE(host.Login());
    host.RefreshUsers();
    TMyVariables* variables = host.GetVariables();
    ASSERT_NE(variables->FindVariable("version"), nullptr);
    // The lookup is case-sensitive: version is found, VERSION is not.
    EXPECT_EQ(variables->FindVariable("VERSION"), nullptr);
    EXPECT_FALSE(variables->FindVariable("version")->IsStatus);
    ASSERT_NE(variables->FindVariable("Uptime"), nullptr);
    // Server variables and status counters share one list, and IsStatus tells them apart.
    EXPECT_TRUE(variables->FindVariable("Uptime")->IsStatus);

    host.Connection().Execute("SELECT 1 /* first\nsecond */");
    host.GetProcesses()->LoadProcesses();
    bool self = false;
    for (int i = 0; i < host.GetProcesses()->Count(); ++i) {
        const TMyProcess* p = host.GetProcesses()->GetItem(i);
        // The statement that reads the process list is itself running at that moment, so one row
        // must describe this very connection.
        if (p->Info.find("PROCESSLIST") != std::string::npos) {
            self = true;
            EXPECT_EQ(p->User, kAdminLogin);
            EXPECT_GT(p->Id, 0);
        }
    }
    // Without the flag a list lacking that row would pass, since the checks inside the loop would
    // never run.
    EXPECT_TRUE(self);
    EXPECT_GT(host.GetMyUsers()->Count(), 1);
    host.Disconnect();
    // The collection outlives the connection: the pointer taken before Disconnect is still usable,
    // but the list is empty.
    EXPECT_EQ(variables->Count(), 0);
}

TEST(MyServer, AccountsAndGrantsReadBackAsWritten)
{
    TMyHost host;
    SetAdminHost(host);
    ASSERT_TRUE(host.Login());
    // Accounts belong to the server and not to the scratch database, so ones that already exist
    // must be dropped here, or creating and renaming below would fail.
    for (const char* account : {"'orvex_acct'@'127.0.0.1'", "'orvex_acct2'@'localhost'"})
        host.ExecuteHostSQL(std::string("DROP USER IF EXISTS ") + account);
    TScratchDatabase scratch("orvex_grants");
    // The table and the routines must exist before the grants are applied, because the server
    // refuses column and routine grants on objects it does not know.
    host.ExecuteHostSQL("CREATE TABLE orvex_grants.granted (a INT, b INT)");
    host.ExecuteHostSQL("CREATE PROCEDURE orvex_grants.granted_proc() SELECT 1");
    host.ExecuteHostSQL("CREATE FUNCTION orvex_grants.granted_fn() RETURNS INT RETURN 1");
    host.RefreshUsers();

    TMyUsers* users = host.GetMyUsers();
    auto* user = static_cast<TMyUser*>(users->Add());
    user->SetName("orvex_acct");
    user->SetHost("127.0.0.1");
    user->Password = "pw'1";
    EXPECT_EQ(user->GetAccountSQL(), "CREATE USER 'orvex_acct'@'127.0.0.1' IDENTIFIED BY 'pw\\'1';");
    TMyGrants* grants = user->GetMyGrants();
    // GrantMask holds the privileges to add, combined bit by bit, and Privileges, checked further
    // down, holds those read from the server. A column is addressed by database, table and column.
    grants->FindOrAddGrant("orvex_grants.granted.a", myGrantKind::Column)->GrantMask = myPriv::Select | myPriv::Insert;
    grants->FindOrAddGrant("orvex_grants.granted_proc", myGrantKind::Procedure)->GrantMask = myPriv::Execute;
    grants->FindOrAddGrant("orvex_grants.granted_fn", myGrantKind::Function)->GrantMask = myPriv::Execute;
    grants->FindOrAddGrant("orvex_grants.*", myGrantKind::Database)->GrantMask = myPriv::Select;
    // One Apply sends the new account and the four pending grants; afterwards the item counts as
    // an existing account.
    user->Apply();
    EXPECT_FALSE(user->IsNewAccount());

    // The whole user list is refreshed, so the test goes on with the account returned here and
    // takes its grants from it anew.
    const auto reread = [&](const std::string& name, const std::string& hostName) -> TMyUser* {
        host.RefreshUsers();
        return host.GetMyUsers()->FindAccount(name, hostName);
    };
    TMyUser* read = reread("orvex_acct", "127.0.0.1");
    ASSERT_NE(read, nullptr);
    TMyGrants* readGrants = read->GetMyGrants();
    const int column = readGrants->FindGrant("orvex_grants.granted.a", myGrantKind::Column);
    ASSERT_GE(column, 0);
    EXPECT_EQ(readGrants->GetItem(column)->Privileges, myPriv::Select | myPriv::Insert);
    // The column list follows each privilege separately, as the GRANT syntax for columns requires.
    EXPECT_EQ(readGrants->GetItem(column)->GetText(),
              "GRANT SELECT (`a`), INSERT (`a`) ON `orvex_grants`.`granted` TO 'orvex_acct'@'127.0.0.1';");
    const int routine = readGrants->FindGrant("orvex_grants.granted_proc", myGrantKind::Procedure);
    ASSERT_GE(routine, 0);
    EXPECT_EQ(readGrants->GetItem(routine)->Privileges, myPriv::Execute);
    // A routine grant's text names the routine's kind, and the server runs it.
    const int function = readGrants->FindGrant("orvex_grants.granted_fn", myGrantKind::Function);
    ASSERT_GE(function, 0);
    EXPECT_EQ(readGrants->GetItem(routine)->GetText(),
              "GRANT EXECUTE ON PROCEDURE `orvex_grants`.`granted_proc` TO 'orvex_acct'@'127.0.0.1';");
    EXPECT_EQ(readGrants->GetItem(function)->GetText(),
              "GRANT EXECUTE ON FUNCTION `orvex_grants`.`granted_fn` TO 'orvex_acct'@'127.0.0.1';");
    // Granting what the account already holds changes nothing, so the texts can be run to prove
    // that the server accepts them.
    for (int grant : {column, routine, function})
        EXPECT_NO_THROW(host.ExecuteHostSQL(readGrants->GetItem(grant)->GetText())) << grant;
    const int database = readGrants->FindGrant("orvex_grants.*", myGrantKind::Database);
    ASSERT_GE(database, 0);
    EXPECT_EQ(readGrants->GetItem(database)->Privileges, myPriv::Select);
    // An account without global privileges still has its server-wide entry, with an empty mask.
    EXPECT_EQ(readGrants->GetItem(readGrants->FindGrant("*.*", myGrantKind::Server))->Privileges, 0u);

    // Rows read for the account alone give the same entries.
    read->Refresh();
    EXPECT_GE(read->GetMyGrants()->FindGrant("orvex_grants.granted_proc", myGrantKind::Procedure), 0);

    // Revoke the column and routine privileges, then rename the account and move it to another host.
    readGrants = read->GetMyGrants();
    // Revoking Insert from Select and Insert must leave Select, while the routine below loses its
    // sole privilege.
    readGrants->GetItem(readGrants->FindGrant("orvex_grants.granted.a", myGrantKind::Column))->RevokeMask = myPriv::Insert;
    readGrants->GetItem(readGrants->FindGrant("orvex_grants.granted_proc", myGrantKind::Procedure))->RevokeMask =
        myPriv::Execute;
    read->SetName("orvex_acct_tmp");
    // The name is set twice on purpose: the RENAME must lead from the name known to the server
    // straight to the last one, without the intermediate name.
    read->SetName("orvex_acct2");
    read->SetHost("localhost");
    EXPECT_EQ(read->GetAccountSQL(), "RENAME USER 'orvex_acct'@'127.0.0.1' to 'orvex_acct2'@'localhost';");
    read->Apply();

    read = reread("orvex_acct2", "localhost");
    ASSERT_NE(read, nullptr);
    // The old account must be gone, which tells a rename from a newly created second account.
    EXPECT_EQ(host.GetMyUsers()->FindAccount("orvex_acct", "127.0.0.1"), nullptr);
    readGrants = read->GetMyGrants();
    const int after = readGrants->FindGrant("orvex_grants.granted.a", myGrantKind::Column);
    ASSERT_GE(after, 0);
    // The remaining column privilege has followed the account to its new name and host.
    EXPECT_EQ(readGrants->GetItem(after)->Privileges, myPriv::Select);
    // An entry whose last privilege was revoked is not read back at all, and FindGrant answers
    // with a negative index.
    EXPECT_LT(readGrants->FindGrant("orvex_grants.granted_proc", myGrantKind::Procedure), 0);

    host.ExecuteHostSQL("DROP USER 'orvex_acct2'@'localhost'");
}

TEST(MyServer, TheTestLoginIsRefusedOnTheProcedureTable)
{
    TMyDatabase db;
    SetDirect(db);
    ASSERT_TRUE(db.Open());
    try {
        ForEachRow(&db, "SELECT * FROM mysql.proc", {});
        FAIL() << "no error";
    } catch (const EMySQLError& e) {
        // The recognizer gets the login, the server's message and the bare table name, so it is
        // tested against the wording of a real server.
        EXPECT_TRUE(IsAccessDenied(db.GetLogin(), e.what(), "proc")) << e.what();
    }
}
