// The connection frames with real components: the registry in a temporary folder, SQLite data
// sources through the SQLite ODBC driver, an Access sample file, and, since no SQL Server runs
// here, the recording ODBC driver in place of the server.
#include "wizard/ConnectDialogs.h"
#include "wizard/ConnectFrames.h"
#include "wizard/MsConnectFrames.h"
#include "wizard/tests/WizardRunSupport.h"

#include "framework/ui/MsgDialogs.h"
#include "framework/ui/testing/UiTesting.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/tests/BrowserResponder.h"
#include "platform/ado/recorder/Recorder.h"
#include "platform/ado/recorder/SqlServerGreeting.h"
#include "platform/base/tests/TestEnvGuard.h"
#include "platform/registry/Registry.h"
#include "wizard/tests/MessageBoxAnswers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvex {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Root of the settings in the registry: tests hand it to LoadSettings and also build section paths
// from it, so both sides have to start from this same string.
const std::string ProductKey = "\\Software\\Orvex Test\\Orvex";

// Binary mode keeps the bytes as stored. A file that can't be opened gives an empty string and no
// error, so a search for text that must be absent needs another check showing that something was
// written.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Queues an answer for the next message box and keeps its text.
using test::AnswerBox;

// Must be called before the action that opens the dialog, because a modal dialog blocks until the
// queued step closes it. The value and result are captured by copy, since the step runs after this
// function has returned.
void AnswerInput(const std::string& value, int result = mrOk)
{
    test::OnNextModal([value, result](QDialog& d) {
        if (auto* input = dynamic_cast<TInputQueryDlgForm*>(&d))
            input->Edit()->setText(QString::fromStdString(value));
        // Stands outside the cast check, so a dialog of another kind is closed too and the test
        // goes on to its expectations instead of hanging in the modal loop.
        d.done(result);
    });
}

// Puts the replies to the connect sequence into the script. The caller may add replies of its own
// and then has to call Apply on the session.
void ScriptServer(recorder::RecorderScript& s)
{
    recorder::ScriptSqlServerGreeting(s);
}

// Gives each test its own folder for the registry and the shop database. FHome is declared first,
// so it is destroyed last and the folder outlives the other members.
class ConnectFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(FHome.isValid());
        const std::filesystem::path home = FHome.path().toStdString();
        // Has to come before the body makes frames or TRegistry objects: these are given no
        // location and rely on the default set here.
        TRegistryLocation::SetDefault(TRegistryLocation::InFolder(home / "registry"));
        // The user's data sources, written anew for each test.
        const std::filesystem::path odbc = testing::ProcessOdbcFolder();
        FShopDb = (home / "shop.db").string();
        FUserIni = testing::WriteShopDataSource(odbc, FShopDb).string();
        // The unixODBC driver manager reads its system files from the folder in ODBCSYSINI and the
        // user's sources from the file in ODBCINI, so the lists don't depend on the machine's own
        // setup.
        FEnv.Set("ODBCSYSINI", (odbc / "sys").string());
        FEnv.Set("ODBCINI", FUserIni);
    }
    // Runs while FHome still exists. Modal steps are shared beyond the fixture: one left unused
    // would answer the first dialog of a later test.
    void TearDown() override
    {
        TRegistryLocation::ResetDefault();
        test::ModalSteps().clear();
    }
    // Returns the raw hive file rather than chosen values, so a search covers every key that was
    // written, including those no test names.
    std::string HiveText() const
    {
        return ReadFile(TRegistryLocation::Default().HiveFile(HKEY_CURRENT_USER));
    }

    QTemporaryDir FHome;
    testing::TEnvGuard FEnv;
    std::string FShopDb;
    std::string FUserIni;
    // Texts of the answered message boxes, in the order shown. Nothing empties it between boxes,
    // so a test that checks several in turn either clears it or counts on the indexes.
    std::vector<std::string> FBoxes;
};

// WriteRecentList changes the vector it is given and stores the same list, so each case checks
// both the vector and what is read back from the registry.
TEST_F(ConnectFrames, RecentListsMoveTheCurrentItemUpAndKeepTen)
{
    const std::string key = ProductKey + "\\ODBCConnection\\FileDSNList";
    std::vector<std::string> twelve;
    // Builds item-a to item-l, two more than the list keeps, so the cut to ten shows in every
    // case.
    for (char c = 'a'; c < 'a' + 12; ++c)
        twelve.push_back(std::string("item-") + c);
    // With ITEM-E, the old item-e is replaced by the new spelling at the top; twelve entries
    // remain and the cut ends at item-j. With "new" there are thirteen, so the cut ends one
    // earlier, at item-i. An empty current item just keeps the first ten.
    struct Case {
        const char* name;
        std::string current;
        std::vector<std::string> expected;
    } cases[] = {
        {"known item in other case moves to the top", "ITEM-E",
         {"ITEM-E", "item-a", "item-b", "item-c", "item-d", "item-f", "item-g", "item-h", "item-i", "item-j"}},
        {"new item is inserted", "new",
         {"new", "item-a", "item-b", "item-c", "item-d", "item-e", "item-f", "item-g", "item-h", "item-i"}},
        {"empty item keeps the order", "",
         {"item-a", "item-b", "item-c", "item-d", "item-e", "item-f", "item-g", "item-h", "item-i", "item-j"}},
    };
    for (const auto& c : cases) {
        TRegistry reg;
        // A fresh copy for each case, because the call below reorders and shortens it.
        std::vector<std::string> items = twelve;
        WriteRecentList(reg, key, items, c.current);
        EXPECT_EQ(items, c.expected) << c.name;
        EXPECT_EQ(ReadRegistryList(reg, key), c.expected) << c.name;
        ASSERT_TRUE(reg.OpenKeyReadOnly(key));
        // The ten values are named by letter, A to J. They are sorted first so that the check
        // doesn't depend on the order in which the registry returns names.
        std::vector<std::string> names = reg.GetValueNames();
        std::sort(names.begin(), names.end());
        EXPECT_THAT(names, ElementsAre("A", "B", "C", "D", "E", "F", "G", "H", "I", "J")) << c.name;
    }
    // A list written shorter drops the old values beyond its end.
    TRegistry reg;
    // The key still holds the ten values of the last case, so this write has to remove eight of
    // them as well as replace two.
    std::vector<std::string> two{"x", "y"};
    WriteRecentList(reg, key, two, "");
    EXPECT_THAT(ReadRegistryList(reg, key), ElementsAre("x", "y"));
}

// The first set of frames lives in an inner block and is gone before the second set is made, so
// whatever the second set shows must have come through the registry.
TEST_F(ConnectFrames, SavedSettingsComeBackAndHoldNoPassword)
{
    // One distinct string for each place a password can enter, three of them inside the OLE DB
    // connection string, so a failure tells which path let it through.
    const char* secrets[] = {"s3cret-login", "pwd-value", "plain-pass", "jet-pass", "ms-pass", "access-pass"};
    {
        TODBCConnectFrame odbc;
        TOleDBConnectFrame oledb;
        TAccessConnectFrame access;
        TMsConnectFrame ms;
        TMsDBConnectFrame msdb;
        std::vector<TBaseConnectFrame*> frames{&odbc, &oledb, &access, &ms, &msdb};
        // SaveSettings takes no key, so the frames must be loaded with one before they can be
        // saved under it.
        for (auto* f : frames)
            f->LoadSettings(ProductKey);
        odbc.SetSpecAuth(true);
        odbc.SetLogin("odbc-user");
        odbc.SetPassword("s3cret-login");
        odbc.SetFileDSN(true);
        odbc.SetDBName("/data/shop.dsn");
        odbc.SetConnectionTimeout(45);
        oledb.SetDBName("Provider=MSDASQL;DSN=OrvexShop;PWD=pwd-value;password=\"plain-pass\";"
                        "JET OLEDB:Database Password=jet-pass");
        access.SetDBName("/data/a.mdb");
        access.SetLogin("admin");
        access.SetPassword("access-pass");
        ms.SetHost("srv1");
        msdb.SetHost("srv2");
        // The cast gives both pointers the same type; without it the element type of the braced
        // list can't be deduced.
        for (auto* f : {&ms, static_cast<TMsConnectFrame*>(&msdb)}) {
            // The flag has the opposite sense here to the ODBC frame: true means Windows
            // authentication and disables the login box, so false is what puts the login and
            // password to use.
            f->SetSpecAuth(false);
            f->SetLogin("sa");
            f->SetPassword("ms-pass");
        }
        msdb.SetDBName("Shop");
        for (auto* f : frames)
            f->SaveSettings();
    }
    const std::string hive = HiveText();
    for (const char* s : secrets)
        EXPECT_THAT(hive, ::testing::Not(HasSubstr(s))) << s;
    TRegistry reg;
    // Opening each section also proves that the save took place, which gives weight to the absence
    // checks. The Password value must be missing altogether, not merely empty.
    for (const char* section : {"ODBCConnection", "OleDBConnection", "AccessConnection", "SQLServerConnection"}) {
        ASSERT_TRUE(reg.OpenKeyReadOnly(ProductKey + "\\" + section)) << section;
        EXPECT_FALSE(reg.ValueExists("Password")) << section;
    }

    TODBCConnectFrame odbc;
    TOleDBConnectFrame oledb;
    TAccessConnectFrame access;
    TMsDBConnectFrame msdb;
    int notified = 0;
    // Set before loading, so the zero below shows that LoadSettings doesn't report its own
    // changes. The single SetLogin at the end then shows that the handler was in place all along.
    odbc.SetOnChange([&] { ++notified; });
    for (TBaseConnectFrame* f : std::initializer_list<TBaseConnectFrame*>{&odbc, &oledb, &access, &msdb})
        f->LoadSettings(ProductKey);
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(odbc.GetFileDSN());
    EXPECT_EQ(odbc.GetDBName(), "/data/shop.dsn");
    EXPECT_THAT(odbc.cbFileODBCDSN()->Items(), ElementsAre("/data/shop.dsn"));
    EXPECT_TRUE(odbc.GetSpecAuth());
    EXPECT_EQ(odbc.GetLogin(), "odbc-user");
    EXPECT_EQ(odbc.GetPassword(), "");
    EXPECT_EQ(odbc.GetConnectionTimeout(), 45);
    // The entries stay and lose only their values, whatever the letter case of the name, the
    // quotes around the value or the spaces in the name.
    EXPECT_EQ(oledb.GetDBName(), "Provider=MSDASQL;DSN=OrvexShop;PWD=;password=;JET OLEDB:Database Password=");
    EXPECT_EQ(access.GetDBName(), "/data/a.mdb");
    EXPECT_EQ(access.GetLogin(), "admin");
    EXPECT_EQ(msdb.GetHost(), "srv2");
    EXPECT_FALSE(msdb.GetSpecAuth());
    EXPECT_EQ(msdb.GetDBName(), "Shop");
    EXPECT_THAT(msdb.cbServer()->Items(), ElementsAre("srv2", "(local)"));
    odbc.SetLogin("other");
    EXPECT_EQ(notified, 1);
}

TEST_F(ConnectFrames, OdbcFrameListsDataSourcesAndTestsTheChosenOne)
{
    TODBCConnectFrame frame;
    QComboBox* list = frame.cbUserODBCDSN();
    // A lower bound rather than an exact count, as other data sources may be listed besides the
    // prompt and OrvexShop.
    ASSERT_GE(list->count(), 2);
    EXPECT_EQ(list->itemText(0).toStdString(), "(Select the database)");
    // Index 0 is the prompt and findText gives -1 for no match, so 1 or more means a real entry.
    // With the prompt current, GetDBName is empty and testing stays disabled.
    EXPECT_GE(list->findText("OrvexShop"), 1);
    EXPECT_EQ(frame.GetDBName(), "");
    EXPECT_FALSE(frame.CanConnect());
    EXPECT_FALSE(frame.aTestConnection()->isEnabled());

    list->setCurrentText("OrvexShop");
    EXPECT_EQ(frame.GetDBName(), "OrvexShop");
    EXPECT_TRUE(frame.aTestConnection()->isEnabled());
    AnswerBox(FBoxes);
    frame.aTestConnection()->trigger();
    EXPECT_THAT(FBoxes, ElementsAre("Test connection succeeded!"));

    // A data source made in the dialog joins the list and is chosen.
    const std::string newDb = FHome.filePath("new.db").toStdString();
    test::OnNextModal([&](QDialog& d) {
        auto& dialog = dynamic_cast<TfmOdbcDataSource&>(d);
        dialog.cbDriver()->setCurrentText("SQLite3");
        dialog.edName()->setText("NewShop");
        dialog.SetAttribute("Database", newDb);
        // Refreshes the enabled state by hand, since click() does nothing on a disabled button.
        dialog.UpdateActions();
        dialog.bOk()->click();
        // If OK didn't accept the input the dialog is still open; rejecting it lets trigger()
        // return and the checks below fail instead of the test hanging.
        if (dialog.isVisible())
            dialog.reject();
    });
    frame.aCreateDataSource()->trigger();
    EXPECT_GE(list->findText("NewShop"), 1);
    EXPECT_EQ(frame.GetDBName(), "NewShop");
    EXPECT_THAT(ReadFile(FUserIni), HasSubstr(newDb));

    // File DSN: the name goes to the file combo, the system/user choice stays.
    frame.SetFileDSN(true);
    frame.SetDBName("/tmp/x.dsn");
    EXPECT_EQ(frame.cbFileODBCDSN()->currentText().toStdString(), "/tmp/x.dsn");
    EXPECT_EQ(list->currentText().toStdString(), "NewShop");
    EXPECT_EQ(frame.GetDBName(), "/tmp/x.dsn");
}

TEST_F(ConnectFrames, OdbcFrameConnectsWithoutUserUnlessSpecificAuthentication)
{
    TODBCConnectFrame frame;
    frame.cbUserODBCDSN()->setCurrentText("OrvexShop");
    frame.SetLogin("u");
    frame.SetPassword("p");
    frame.SetConnectionTimeout(12);
    // The login and password stay typed in the frame on both passes. They reach the database
    // object only with specific authentication; otherwise it gets empty strings.
    for (bool specific : {false, true}) {
        frame.SetSpecAuth(specific);
        EXPECT_EQ(frame.edLogin()->isEnabled(), specific);
        auto db = frame.NewDatabase();
        auto* odbc = dynamic_cast<TODBCDatabase*>(db.get());
        ASSERT_NE(odbc, nullptr);
        EXPECT_EQ(odbc->Login, specific ? "u" : "");
        EXPECT_EQ(odbc->Password, specific ? "p" : "");
        EXPECT_EQ(odbc->GetName(), "OrvexShop");
        EXPECT_FALSE(odbc->UseFileDSN);
        EXPECT_EQ(odbc->ConnectionTimeout, 12);
    }
}

TEST_F(ConnectFrames, OleDbFrameTestsTheStringAndOpensTheEditorForAnEmptyList)
{
    TOleDBConnectFrame frame;
    EXPECT_FALSE(frame.aEditConnection()->isEnabled());
    int editors = 0;
    test::OnNextModal([&](QDialog& d) {
        ++editors;
        d.done(QDialog::Rejected);
    });
    // A second step is queued though one editor is expected: if the popup opened another, it would
    // be closed and counted, giving 2 rather than a blocked test.
    test::OnNextModal([&](QDialog& d) {
        ++editors;
        d.done(QDialog::Rejected);
    });
    frame.cbSourceOLEDB()->showPopup();
    EXPECT_EQ(editors, 1);
    // Drops the unused second step, which would otherwise reject the editor that aCreateConnection
    // opens below.
    test::ModalSteps().clear();
    EXPECT_EQ(frame.GetDBName(), "");

    // The editor builds the string from the provider, the rows and the password box.
    test::OnNextModal([&](QDialog& d) {
        auto& editor = dynamic_cast<TfmOleDbConnection&>(d);
        editor.cbProvider()->setEditText("MSDASQL");
        editor.SetAttribute("DSN", "OrvexShop");
        editor.UpdateActions();
        editor.bOk()->click();
        if (editor.isVisible())
            editor.reject();
    });
    frame.aCreateConnection()->trigger();
    // The provider comes first, then the rows. The password box was left empty, so no password
    // entry is added.
    EXPECT_EQ(frame.GetDBName(), "Provider=MSDASQL;DSN=OrvexShop");
    EXPECT_TRUE(frame.aEditConnection()->isEnabled());
    AnswerBox(FBoxes);
    frame.aTestConnection()->trigger();
    EXPECT_THAT(FBoxes, ElementsAre("Test connection succeeded!"));
}

TEST_F(ConnectFrames, OleDbEditorKeepsThePasswordOutOfTheRows)
{
    TfmOleDbConnection editor;
    // The password holds a semicolon, which also separates entries, so it is quoted in the string.
    // The box shows it without quotes, and the rebuilt string must quote it again.
    editor.SetConnectionString("Provider=SQLOLEDB;Data Source=srv;User ID=sa;PWD=\"a;b\"");
    EXPECT_EQ(editor.edPassword()->text().toStdString(), "a;b");
    EXPECT_EQ(editor.edPassword()->echoMode(), QLineEdit::Password);
    for (int row = 0; row < editor.grAttributes()->rowCount(); ++row) {
        // item() returns null for a cell that was never filled, hence the test before reading its
        // text.
        if (auto* item = editor.grAttributes()->item(row, 1)) {
            EXPECT_NE(item->text().toStdString(), "a;b");
        }
    }
    EXPECT_EQ(editor.ConnectionString(), "Provider=SQLOLEDB;Data Source=srv;User ID=sa;PWD=\"a;b\"");
}

TEST_F(ConnectFrames, RefusedConnectionIsShownAndTheFrameKeepsItsState)
{
    TOleDBConnectFrame frame;
    frame.SetDBName("Provider=MSDASQL;DSN=NoSuchSource;UID=u;PWD=Secret42");
    AnswerBox(FBoxes);
    frame.aTestConnection()->trigger();
    // Fatal on purpose: the lines below index the first box, which doesn't exist if no message was
    // shown.
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_THAT(FBoxes[0], ::testing::StartsWith("Connection Failed:"));
    EXPECT_THAT(FBoxes[0], HasSubstr("NoSuchSource"));
    EXPECT_THAT(FBoxes[0], ::testing::Not(HasSubstr("Secret42")));
    // The password is kept out of the message but not out of the frame, so the user can correct
    // the string and try again.
    EXPECT_EQ(frame.GetDBName(), "Provider=MSDASQL;DSN=NoSuchSource;UID=u;PWD=Secret42");
}

TEST_F(ConnectFrames, AccessFrameOpensASampleFile)
{
    TAccessConnectFrame frame;
    EXPECT_FALSE(frame.buTestConnection()->isEnabled());
    frame.SetDBName(std::string(ORVEX_SOURCE_DIR) + "/metadata/access/tests/data/indexTestV2003.mdb");
    EXPECT_TRUE(frame.buTestConnection()->isEnabled());
    AnswerBox(FBoxes);
    frame.buTestConnection()->click();
    EXPECT_THAT(FBoxes, ElementsAre("Test connection succeeded!"));
}

// ---- SQL Server ----------------------------------------------------------------------------

TEST_F(ConnectFrames, SqlServerFrameCanConnectByAuthentication)
{
    struct Case {
        bool winAuth;
        const char* login;
        const char* password;
        const char* database;
        bool expected;
    } cases[] = {
        {true, "", "", "db", true},
        {false, "", "pw", "db", false},
        {false, "sa", "", "db", true},
        {true, "", "", "", false},
    };
    TMsDBConnectFrame frame;
    for (const auto& c : cases) {
        frame.SetSpecAuth(c.winAuth);
        frame.SetLogin(c.login);
        frame.SetPassword(c.password);
        frame.SetDBName(c.database);
        EXPECT_EQ(frame.CanConnect(), c.expected) << c.winAuth << c.login << c.database;
        // The qualified call bypasses the override and asks the base class, which doesn't look at
        // the database. The last case shows the difference: Windows authentication without a
        // database gives true here and false above.
        EXPECT_EQ(frame.TMsConnectFrame::CanConnect(), c.winAuth || *c.login) << c.winAuth << c.login;
        EXPECT_EQ(frame.edLogin()->isEnabled(), !c.winAuth);
    }
    // The last case left Windows authentication on, so the blank host alone accounts for the
    // refusal; spaces don't count as a name.
    frame.SetHost("  ");
    EXPECT_FALSE(frame.TMsConnectFrame::CanConnect());
}

TEST_F(ConnectFrames, SqlServerHostsPutLocalLastAndTakeNetworkNamesOnce)
{
    {
        TRegistry reg;
        std::vector<std::string> hosts{"alpha", "(local)", "beta"};
        WriteRecentList(reg, ProductKey + "\\SQLServerConnection\\Hosts", hosts, "");
    }
    TMsConnectFrame frame;
    // Before any settings are loaded the text is "(local)" while the list offers just "localhost";
    // loading replaces the list.
    EXPECT_EQ(frame.GetHost(), "(local)");
    EXPECT_THAT(frame.cbServer()->Items(), ElementsAre("localhost"));
    frame.LoadSettings(ProductKey);
    EXPECT_THAT(frame.cbServer()->Items(), ElementsAre("alpha", "beta", "(local)"));
    // The list drops down: the network's servers join it once.
    testing::TBrowserResponder responder({testing::Answer("ServerName;ALPHA;InstanceName;MSSQLSERVER;;"
                                                          "ServerName;gamma;InstanceName;SQLEXPRESS;;"),
                                          testing::Answer("ServerName;Beta;InstanceName;MSSQLSERVER;;")});
    const TSqlBrowserEndpoint saved = DefaultSqlBrowserEndpoint();
    // The function returns a reference to a shared endpoint, so assigning redirects the lookup to
    // the local responder. It is put back right after the popup, before the checks.
    DefaultSqlBrowserEndpoint() = responder.Endpoint();
    frame.cbServer()->showPopup();
    frame.cbServer()->hidePopup();
    DefaultSqlBrowserEndpoint() = saved;
    // ALPHA and Beta differ from listed hosts only in case and are not added again. The instance
    // MSSQLSERVER adds nothing to a host name, while another instance is appended after a
    // backslash. New names go after "(local)".
    EXPECT_THAT(frame.cbServer()->Items(), ElementsAre("alpha", "beta", "(local)", "gamma\\SQLEXPRESS"));
    EXPECT_EQ(frame.GetHost(), "(local)");
}

TEST_F(ConnectFrames, SqlServerFrameCreatesANewDatabase)
{
    recorder::RecorderSession rec;
    ScriptServer(rec.Script());
    rec.Apply();
    TMsDBConnectFrame frame;
    frame.SetHost("recorder");
    frame.SetSpecAuth(false);
    frame.SetLogin("sa");
    frame.SetPassword("pw");
    // Sets the list anew for each attempt, since the previous one changed the text, and reports
    // the choice by calling DatabaseChosen directly. Answers must be queued before it runs, in the
    // order the dialogs appear: name first, then message box.
    auto choose = [&] {
        frame.edDatabase()->SetItems({TBaseConnectFrame::GetCreateDatabaseItem(), "master"});
        frame.edDatabase()->setCurrentIndex(0);
        frame.DatabaseChosen();
    };

    AnswerInput("a]b");
    AnswerBox(FBoxes);
    choose();
    EXPECT_EQ(frame.GetDBName(), "a]b");
    EXPECT_THAT(FBoxes, ElementsAre("New database has been successfully created."));
    // A closing bracket inside a bracketed name is doubled, so a]b is sent as [a]]b]. The frame
    // keeps the plain name.
    EXPECT_THAT(rec.Log().Summary(), Contains("EXEC create database [a]]b]"));

    // No message box is queued, as cancelling shows none. The text is emptied rather than left on
    // the create item, so that item can't pass for a database name.
    AnswerInput("ignored", mrCancel);
    choose();
    EXPECT_EQ(frame.GetDBName(), "");
    EXPECT_FALSE(frame.CanConnect());

    FBoxes.clear();
    // A name of spaces alone counts as empty.
    AnswerInput("   ");
    AnswerBox(FBoxes);
    choose();
    EXPECT_THAT(FBoxes, ElementsAre("Database name can't be empty!"));
    EXPECT_EQ(frame.GetDBName(), "");

    // The server refuses the statement: its message is shown, the text stays empty.
    FBoxes.clear();
    rec.Script().OnPrefix("create database").Error("42000", 262, "CREATE DATABASE permission denied");
    rec.Apply();
    AnswerInput("Denied");
    AnswerBox(FBoxes);
    choose();
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_THAT(FBoxes[0], HasSubstr("permission denied"));
    EXPECT_EQ(frame.GetDBName(), "");
}

TEST_F(ConnectFrames, SqlServerDatabaseListStartsWithTheCreateItem)
{
    recorder::RecorderSession rec;
    ScriptServer(rec.Script());
    rec.Script()
        .OnExact("SELECT * FROM master..sysdatabases")
        .Columns({{"name", "nvarchar(128)"}, {"cmptlevel", "int"}})
        .Row({std::string("master"), std::int64_t(90)})
        .Row({std::string("Shop"), std::int64_t(90)});
    rec.Apply();
    TMsDBConnectFrame frame;
    frame.SetHost("recorder");
    frame.SetSpecAuth(false);
    frame.SetLogin("sa");
    frame.SetDBName("Shop");
    // Called directly to fill the combo. The create item goes ahead of the server's names, and the
    // text chosen before survives the refill.
    frame.FillDatabaseNames(*frame.edDatabase());
    EXPECT_THAT(frame.edDatabase()->Items(), ElementsAre("<Create new database>", "master", "Shop"));
    EXPECT_EQ(frame.GetDBName(), "Shop");
    // The last recorded event shows that the connection opened for the list isn't kept open.
    EXPECT_EQ(rec.Log().Summary().back(), "DISCONNECT");

    // A server that refuses the login: the message is shown, the create item stays, and Test
    // Connection tells the same.
    rec.Script().OnConnect().Error("28000", 18456, "Login failed for user 'sa'.");
    // Puts the refusing reply into effect; the frame's next connect meets it.
    rec.Apply();
    AnswerBox(FBoxes);
    frame.FillDatabaseNames(*frame.edDatabase());
    EXPECT_THAT(frame.edDatabase()->Items(), ElementsAre("<Create new database>"));
    AnswerBox(FBoxes);
    frame.aTestConnect()->trigger();
    ASSERT_EQ(FBoxes.size(), 2u);
    EXPECT_THAT(FBoxes[0], HasSubstr("Login failed"));
    EXPECT_THAT(FBoxes[1], ::testing::StartsWith("Connection Failed:"));
    EXPECT_THAT(FBoxes[1], HasSubstr("Login failed"));
    EXPECT_EQ(frame.GetHost(), "recorder");
    // The name stays although the refused refill left it out of the list, so a failed connection
    // costs the user no settings.
    EXPECT_EQ(frame.GetDBName(), "Shop");
}

TEST_F(ConnectFrames, SqlServerFrameMovesSettingsToAndFromTheModel)
{
    TMsDBConnectFrame frame;
    frame.SetHost("srv");
    frame.SetSpecAuth(false);
    frame.SetLogin("sa");
    frame.SetPassword("pw");
    frame.SetConnectionTimeout(20);
    frame.SetCommandTimeout(5);
    frame.SetDBName("Shop");
    TMSDatabase model;
    frame.AssignToMetaDatabase(model);
    EXPECT_EQ(model.GetHost(), "srv");
    EXPECT_EQ(model.GetLogin(), "sa");
    EXPECT_FALSE(model.GetWinAuth());
    EXPECT_EQ(model.GetName(), "Shop");
    // Directly after assigning, the frame and model agree. Each change that follows is made on its
    // own, with the name restored before the password is altered, so each result has one cause.
    // Both comparisons are case-sensitive.
    EXPECT_FALSE(frame.ConnectionChanged(model));
    frame.SetDBName("SHOP");
    EXPECT_TRUE(frame.ConnectionChanged(model));
    frame.SetDBName("Shop");
    frame.SetPassword("PW");
    EXPECT_TRUE(frame.ConnectionChanged(model));

    TMsDBConnectFrame other;
    // Reads the model, which still holds the values assigned earlier; the later edits to the first
    // frame didn't reach it.
    other.LoadFromMetaDatabase(model);
    EXPECT_EQ(other.GetHost(), "srv");
    EXPECT_EQ(other.GetDBName(), "Shop");
    EXPECT_FALSE(other.GetSpecAuth());
    EXPECT_EQ(other.GetConnectionTimeout(), 20);
    EXPECT_EQ(other.GetCommandTimeout(), 5);

    auto db = frame.NewDatabase();
    EXPECT_EQ(db->GetName(), "Shop");
    EXPECT_EQ(db->Login, "sa");
    EXPECT_EQ(db->ConnectionTimeout, 20);
}

} // namespace
} // namespace orvex
