// Server-level objects: agent categories, operators, alerts with notifications, backup devices,
// and logins. Scripts are checked as texts; refreshes and applies run through the real ADO and
// ODBC layers against the recording ODBC driver, which stands in for SQL Server (none can run
// here) and answers from hand-made rows.
#include "metadata/MetaExceptions.h"
#include "metadata/mssql/MsAgent.h"
#include "metadata/mssql/MsInstance.h"
#include "metadata/mssql/MsLogins.h"
#include "metadata/mssql/MsScript.h"
#include "metadata/mssql/tests/MsFlowHelpers.h"
#include "metadata/mssql/tests/MsTestRows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

using namespace orvex;
using namespace orvex::recorder;
using namespace orvex::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

TVariant S(const char* text) { return FlowText(text); }
TVariant I(std::int64_t n) { return FlowInt(n); }

// A row that loads an item as read from the server (nothing pending).
void LoadPlain(TMSBaseHostItem& item)
{
    TMsTestRows rows({{"name", ftWideString}}, {{std::string(item.CurrentName())}});
    rows.ForEach([&](TDataSet& row) { item.LoadFromRow(row); });
}

std::unique_ptr<TMSHost> ConnectHost(RecorderSession& rec)
{
    auto host = std::make_unique<TMSHost>();
    host->SetHostName("recorder");
    host->SetLogin("sa");
    host->SetPassword("secret");
    host->SetDatabaseName("master");
    if (!host->Login())
        throw Exception("the recorder did not connect");
    host->OnConfirmCommit = [](const std::string&) { return true; };
    rec.Log().Clear();
    return host;
}

} // namespace

TEST(MsAgentObjects, CategoriesAndDevices)
{
    TMSHost host;
    TMSCategory* c = host.Categories().Add();
    c->SetName("Night's");
    c->Kind = 1;
    bool tx = false;
    EXPECT_EQ(c->GetChangeScript(tx), "EXEC msdb..sp_add_category 'JOB', 'MULTI-SERVER', 'Night''s'\r\nGO");
    EXPECT_TRUE(tx);
    LoadPlain(*c);
    c->SetName("Day");
    EXPECT_EQ(c->GetChangeScript(tx), "EXEC msdb..sp_update_category 'JOB', 'Night''s', 'Day'\r\nGO");
    EXPECT_EQ(host.Categories().GetDropSQL(0), "EXEC msdb..sp_delete_category 'JOB', 'Night''s'\r\nGO");

    TMSBackupDevice* d = host.BackupDevices().Add();
    d->SetName("nightly");
    TMsTestRows rows({{"name", ftWideString}, {"cntrltype", ftInteger}, {"phyname", ftWideString}},
                     {{std::string("nightly"), std::int64_t(2), std::string("/backup/o'n.bak")}});
    rows.ForEach([&](TDataSet& row) { d->LoadFromRow(row); });
    EXPECT_EQ(d->TypeWord(), "disk");
    d->SetName("weekly");
    EXPECT_EQ(d->GetChangeScript(tx), "EXEC master..sp_dropdevice 'nightly'\r\nGO\r\n\r\n"
                                      "EXEC master..sp_addumpdevice @devtype = 'disk',\r\n  @logicalname = 'weekly',\r\n"
                                      "  @physicalname = '/backup/o''n.bak'");
    EXPECT_FALSE(tx);
}

TEST(MsAgentObjects, OperatorsAlertsAndNotifications)
{
    TMSHost host;
    TMSOperator* op = host.Operators().Add();
    op->SetName("Ops");
    op->EmailAddress = "ops@example.org";
    bool tx = false;
    // no pager address: no pager times or days
    EXPECT_EQ(op->GetChangeScript(tx), "EXEC msdb..sp_add_operator @name = 'Ops',\r\n  @enabled = 1,\r\n"
                                       "  @email_address = 'ops@example.org',\r\n  @pager_address = '',\r\n"
                                       "  @netsend_address = '',\r\n  @category_name = NULL\r\nGO");
    op->PagerAddress = "555";
    op->PagerDays = 0x3E;
    op->WeekdayStart = 80000;
    EXPECT_THAT(op->GetChangeScript(tx), HasSubstr("@weekday_pager_start_time = 80000,"));
    EXPECT_THAT(op->GetChangeScript(tx), HasSubstr("@pager_days = 62,"));

    TMSAlert* alert = host.Alerts().Add();
    alert->SetName("Slow");
    alert->PerformanceCondition = "SQLServer:Locks|Lock Waits/sec|_Total|>|10";
    alert->DatabaseName = "ignored";
    EXPECT_THAT(alert->GetChangeScript(tx),
                HasSubstr("@message_id = 0,\r\n  @severity = 0,\r\n  @enabled = 1,\r\n"));
    EXPECT_THAT(alert->GetChangeScript(tx), HasSubstr("@database_name = '',\r\n  @event_description_keyword = '',"));

    // notifications: all methods cleared deletes, a new one without methods gives nothing
    LoadPlain(*alert);
    TMSNotification* existing = alert->Notifications.Add();
    existing->Name = "Ops";
    existing->Exists = true;
    existing->Modified = true;
    TMSNotification* fresh = alert->Notifications.Add();
    fresh->Name = "Nobody";
    fresh->Modified = true;
    EXPECT_EQ(alert->GetChangeScript(tx),
              "EXEC msdb..sp_delete_notification @alert_name = 'Slow',\r\n  @operator_name = 'Ops'\r\nGO");
    fresh->UseEmail = fresh->UseNetSend = true;
    EXPECT_EQ(fresh->GetScript(), "EXEC msdb..sp_add_notification @alert_name = 'Slow',\r\n  @operator_name = 'Nobody',\r\n"
                                  "  @notification_method = 5\r\nGO");
}

TEST(MsAgentObjects, RefreshThroughTheServer)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptFlowConnect(s);
    TFlowRows(FlowColumns({{"id", "int"}, {"name", "nvarchar(128)"}, {"enabled", "tinyint"},
                           {"email_address", "nvarchar(100)"}, {"pager_days", "tinyint"}}))
        .Row({{"id", I(2)}, {"name", S("Zed")}, {"enabled", I(1)}, {"pager_days", I(65)}})
        .Row({{"id", I(1)}, {"name", S("Ann")}, {"enabled", I(0)}, {"email_address", S("ann@x")}})
        .AnswerTo(s, "EXEC msdb..sp_help_operator");
    TFlowRows(FlowColumns({{"name", "nvarchar(128)"}, {"cntrltype", "smallint"}, {"phyname", "nvarchar(260)"}}))
        .Row({{"name", S("tape1")}, {"cntrltype", I(5)}, {"phyname", S("\\\\.\\Tape0")}})
        .AnswerTo(s, "SELECT name, cntrltype, phyname FROM master..sysdevices WHERE cntrltype > 0 ORDER BY name");
    s.OnExact("EXEC msdb..sp_help_alert @alert_name = 'Gone'").Columns({{"id", "int"}, {"name", "nvarchar(128)"}});
    rec.Apply();
    auto host = ConnectHost(rec);

    host->Operators().Refresh();
    ASSERT_EQ(host->Operators().Count(), 2);
    EXPECT_EQ(host->Operators().GetItem(0)->CurrentName(), "Ann");   // kept sorted by name
    EXPECT_FALSE(host->Operators().GetItem(0)->Enabled);
    EXPECT_EQ(host->Operators().GetItem(1)->PagerDays, 65);
    EXPECT_FALSE(host->Operators().GetItem(1)->IsNew());

    host->BackupDevices().Refresh();
    ASSERT_EQ(host->BackupDevices().Count(), 1);
    EXPECT_EQ(host->BackupDevices().GetItem(0)->TypeWord(), "tape");
    // renaming a device runs outside a transaction
    host->BackupDevices().GetItem(0)->SetName("tape2");
    rec.Log().Clear();
    host->BackupDevices().GetItem(0)->Apply();
    EXPECT_THAT(rec.Log().Summary(), ::testing::Not(::testing::Contains("AUTOCOMMIT OFF")));
    EXPECT_THAT(rec.Log().Statements(), ElementsAre(HasSubstr("sp_dropdevice 'tape1'"), HasSubstr("@logicalname = 'tape2'")));

    // an alert gone from the server
    TMSAlert* gone = host->Alerts().Add();
    gone->SetName("Gone");
    try {
        gone->Refresh();
        FAIL() << "no error";
    } catch (const ENoItem& e) {
        EXPECT_EQ(std::string(e.what()), "Item 'Gone' is not found in collection.");
    }
}

TEST(MsLogins, CreateAndChangeScripts)
{
    TMSHost host;
    TMSLogins& logins = *host.Logins();
    struct Case {
        std::string password;
        const char* expected;
    } cases[] = {
        {"", "EXEC sp_addlogin 'o''neil', @defdb = 'Shop'\r\nGO"},
        {std::string(1, '\0'), "EXEC sp_addlogin 'o''neil', @defdb = 'Shop'\r\nGO"},   // stands for none
        {"0", "EXEC sp_addlogin 'o''neil', @passwd = '0', @defdb = 'Shop'\r\nGO"},
    };
    for (const Case& c : cases) {
        TMSLogin* login = logins.Add();
        login->SetName("o'neil");
        login->Password = c.password;
        login->DefaultDatabase = "Shop";
        EXPECT_EQ(login->GetChangeScript(), c.expected) << int(login->Password.size());
    }
    TMSLogin* nt = logins.Add();
    nt->SetName("DOM\\ann");
    nt->IsNTName = true;
    nt->DenyLogin = true;
    nt->Roles = 1 | 64;
    EXPECT_EQ(nt->GetChangeScript(), "EXEC sp_grantlogin 'DOM\\ann'\r\nGO\r\n\r\nEXEC sp_denylogin 'DOM\\ann'\r\nGO\r\n\r\n"
                                     "EXEC sp_addsrvrolemember 'DOM\\ann', 'sysadmin'\r\nGO\r\n\r\n"
                                     "EXEC sp_addsrvrolemember 'DOM\\ann', 'dbcreator'\r\nGO");
    nt->NewLogin = false;
    nt->LoadedRoles = nt->Roles;
    nt->Roles = 64 | 2;
    nt->ChangeFlags = 2 | 4;
    nt->DefaultDatabase.clear();
    EXPECT_EQ(nt->GetChangeScript(), "EXEC sp_defaultdb 'DOM\\ann', NULL\r\nGO\r\n\r\n"
                                     "EXEC sp_dropsrvrolemember 'DOM\\ann', 'sysadmin'\r\nGO\r\n\r\n"
                                     "EXEC sp_addsrvrolemember 'DOM\\ann', 'securityadmin'\r\nGO\r\n\r\n"
                                     "EXEC sp_denylogin 'DOM\\ann'\r\nGO");
}

TEST(MsLogins, RefreshAndPasswordsMaskedWhereShown)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptFlowConnect(s);
    auto columns = FlowColumns({{"name", "nvarchar(128)"}, {"dbname", "nvarchar(128)"}, {"denylogin", "int"},
                                {"isntname", "int"}, {"sysadmin", "int"}, {"bulkadmin", "int"},
                                {"loginname", "nvarchar(128)"}, {"alias", "nvarchar(128)"}, {"lang", "nvarchar(128)"},
                                {"alias2", "nvarchar(128)"}, {"lang2", "nvarchar(128)"}});
    TFlowRows(columns)
        .Row({{"name", S("ann")}, {"dbname", S("Shop")}, {"sysadmin", I(1)}, {"bulkadmin", I(1)},
              {"alias2", S("Deutsch")}, {"lang2", S("German")}})
        .Row({{"name", S("sa")}, {"dbname", S("master")}, {"alias", S("English")}, {"lang", S("us_english")}})
        .AnswerTo(s, MsLoginsSQL(9, ""));
    s.OnExact(MsLoginsSQL(9, "gone")).Columns(columns);
    rec.Apply();
    auto host = ConnectHost(rec);
    TMSLogins& logins = *host->Logins();
    logins.Refresh();
    ASSERT_EQ(logins.Count(), 2);
    TMSLogin* ann = logins.FindByName("ann");
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->DefaultLanguage, "Deutsch");   // found by alias only: the second join
    EXPECT_EQ(ann->LanguageName, "German");
    EXPECT_EQ(ann->Roles, 1 | 128);
    EXPECT_FALSE(ann->NewLogin);
    EXPECT_FALSE(ann->GetModified());

    // the server gets the password, the question and the kept script do not show it
    std::string asked;
    host->OnConfirmCommit = [&](const std::string& q) { asked = q; return true; };
    ann->Password = "Geheim99";
    ann->PasswordChanged = true;
    rec.Log().Clear();
    ann->Apply();
    EXPECT_THAT(rec.Log().Statements(), ElementsAre("EXEC sp_password NULL, 'Geheim99', 'ann'"));
    EXPECT_EQ(host->LastScript, "EXEC sp_password NULL, 'Geheim99', 'ann'\r\nGO");
    EXPECT_EQ(MaskMsScriptSecrets(host->LastScript), "EXEC sp_password NULL, N'********', 'ann'\r\nGO");
    EXPECT_FALSE(ann->PasswordChanged);

    TMSLogin* added = logins.Add();
    added->SetName("bob");
    added->Password = "Secret77";
    EXPECT_EQ(MaskMsScriptSecrets(added->GetChangeScript()), "EXEC sp_addlogin 'bob', @passwd = N'********'\r\nGO");

    TMSLogin* gone = logins.Add();
    gone->SetName("gone");
    EXPECT_THROW(gone->Refresh(), ENoItem);
}
