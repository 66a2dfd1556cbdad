// Server-level objects: agent categories, operators, alerts with notifications, backup devices,
// and logins. Scripts are checked as texts; refreshes and applies run through the real ADO and
// ODBC layers against the recording ODBC driver, which stands in for SQL Server (none can run
// here) and answers from hand-made rows.
#include "metadata/MetaExceptions.h"
#include "metadata/mssql/MsAgent.h"
#include "metadata/mssql/MsInstance.h"
#include "metadata/mssql/MsJobs.h"
#include "metadata/mssql/MsLogins.h"
#include "metadata/mssql/MsReports.h"
#include "metadata/mssql/MsScript.h"
#include "metadata/mssql/tests/MsFlowHelpers.h"
#include "metadata/mssql/tests/MsTestRows.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

using namespace orvex;
using namespace orvex::recorder;
using namespace orvex::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A row that loads an item as read from the server (nothing pending).
void LoadPlain(TMSBaseHostItem& item)
{
    // The row repeats the current name, so loading does not rename the item. It has no other
    // column, and fields may lose what a new item starts with: the renamed job further down is
    // scripted with @enabled = 0, a new one with 1. Set other fields after this call.
    TMsTestRows rows({{"name", ftWideString}}, {{std::string(item.CurrentName())}});
    rows.ForEach([&](TDataSet& row) { item.LoadFromRow(row); });
}

// The recorder must already have its connection answers, from ScriptFlowConnect, and rec.Apply()
// must have run; otherwise the login here has nothing to answer it.
std::unique_ptr<TMSHost> ConnectHost(RecorderSession& rec)
{
    auto host = std::make_unique<TMSHost>();
    host->SetHostName("recorder");
    host->SetLogin("sa");
    host->SetPassword("secret");
    host->SetDatabaseName("master");
    // A failed login becomes an exception, so the test stops here and not at some later empty
    // answer.
    if (!host->Login())
        throw Exception("the recorder did not connect");
    // Apply asks for consent through this hook; answering yes lets it run without a user.
    host->OnConfirmCommit = [](const std::string&) { return true; };
    // Drops what connecting wrote to the log, so a test sees its own statements.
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
    // Filled in by GetChangeScript: whether the script may run inside a transaction. It starts
    // false so that the check for true proves it was written.
    bool tx = false;
    EXPECT_SQL(c->GetChangeScript(tx), "EXEC msdb..sp_add_category N'JOB', N'MULTI-SERVER', N'Night''s'\r\nGO");
    EXPECT_TRUE(tx);
    LoadPlain(*c);
    // LoadPlain made "Night's" the stored name, so this is a rename and gives sp_update_category
    // with the old and the new name.
    c->SetName("Day");
    EXPECT_SQL(c->GetChangeScript(tx), "EXEC msdb..sp_update_category N'JOB', N'Night''s', N'Day'\r\nGO");
    // The drop uses the stored name although "Day" is pending, because the server still knows the
    // category by the old one.
    EXPECT_SQL(host.Categories().GetDropSQL(0), "EXEC msdb..sp_delete_category N'JOB', N'Night''s'\r\nGO");

    TMSBackupDevice* d = host.BackupDevices().Add();
    d->SetName("nightly");
    // cntrltype 2 is a disk device; that word is then needed as @devtype when the device is added
    // again.
    TMsTestRows rows({{"name", ftWideString}, {"cntrltype", ftInteger}, {"phyname", ftWideString}},
                     {{std::string("nightly"), std::int64_t(2), std::string("/backup/o'n.bak")}});
    rows.ForEach([&](TDataSet& row) { d->LoadFromRow(row); });
    EXPECT_EQ(d->TypeWord(), "disk");
    // Backup devices have no rename procedure, so the old one is dropped and the new one added.
    // Type and physical path must come from the loaded row, or the new device would point nowhere.
    d->SetName("weekly");
    EXPECT_SQL(d->GetChangeScript(tx), "EXEC master..sp_dropdevice N'nightly'\r\nGO\r\n\r\n"
                                      "EXEC master..sp_addumpdevice @devtype = N'disk',\r\n  @logicalname = N'weekly',\r\n"
                                      "  @physicalname = N'/backup/o''n.bak'");
    // sp_addumpdevice cannot run inside a transaction. tx was true after the category script, so
    // false shows it is set anew and not just left alone.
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
    EXPECT_SQL(op->GetChangeScript(tx), "EXEC msdb..sp_add_operator @name = N'Ops',\r\n  @enabled = 1,\r\n"
                                       "  @email_address = N'ops@example.org',\r\n  @pager_address = N'',\r\n"
                                       "  @netsend_address = N'',\r\n  @category_name = NULL\r\nGO");
    op->PagerAddress = "555";
    // A bit mask with Sunday as 1: 0x3E is 2 + 4 + 8 + 16 + 32 = 62, Monday to Friday.
    op->PagerDays = 0x3E;
    // Agent times are integers in the form HHMMSS, so 80000 is 08:00:00.
    op->WeekdayStart = 80000;
    EXPECT_THAT(op->GetChangeScript(tx), HasSubstr("@weekday_pager_start_time = 80000,"));
    EXPECT_THAT(op->GetChangeScript(tx), HasSubstr("@pager_days = 62,"));

    TMSAlert* alert = host.Alerts().Add();
    alert->SetName("Slow");
    // A performance condition excludes the message, severity, database and keyword of an alert.
    // The script therefore writes zeros and empty strings for them, even though DatabaseName is
    // set on the next line.
    alert->PerformanceCondition = "SQLServer:Locks|Lock Waits/sec|_Total|>|10";
    alert->DatabaseName = "ignored";
    EXPECT_THAT(alert->GetChangeScript(tx),
                HasSubstr("@message_id = 0,\r\n  @severity = 0,\r\n  @enabled = 1,\r\n"));
    EXPECT_THAT(alert->GetChangeScript(tx), HasSubstr("@database_name = N'',\r\n  @event_description_keyword = N'',"));

    // notifications: all methods cleared deletes, a new one without methods gives nothing
    LoadPlain(*alert);
    // The alert was just loaded and has no change of its own, so the script holds notifications
    // only. This one exists on the server and has no method left, which means a delete.
    TMSNotification* existing = alert->Notifications.Add();
    existing->Name = "Ops";
    existing->Exists = true;
    existing->Modified = true;
    // Not on the server and without a method: there is neither anything to delete nor anything to
    // add.
    TMSNotification* fresh = alert->Notifications.Add();
    fresh->Name = "Nobody";
    fresh->Modified = true;
    EXPECT_SQL(alert->GetChangeScript(tx),
              "EXEC msdb..sp_delete_notification @alert_name = N'Slow',\r\n  @operator_name = N'Ops'\r\nGO");
    // Methods add up as bits, 1 for e-mail and 4 for net send, hence @notification_method = 5.
    fresh->UseEmail = fresh->UseNetSend = true;
    EXPECT_SQL(fresh->GetScript(), "EXEC msdb..sp_add_notification @alert_name = N'Slow',\r\n  @operator_name = N'Nobody',\r\n"
                                  "  @notification_method = 5\r\nGO");
}

TEST(MsAgentObjects, RefreshThroughTheServer)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptFlowConnect(s);
    // The rows come in the order Zed, Ann, so the check on the first item shows sorting by the
    // collection and not the server's order.
    TFlowRows(FlowColumns({{"id", "int"}, {"name", "nvarchar(128)"}, {"enabled", "tinyint"},
                           {"email_address", "nvarchar(100)"}, {"pager_days", "tinyint"}}))
        .Row({{"id", I(2)}, {"name", S("Zed")}, {"enabled", I(1)}, {"pager_days", I(65)}})
        .Row({{"id", I(1)}, {"name", S("Ann")}, {"enabled", I(0)}, {"email_address", S("ann@x")}})
        .AnswerTo(s, "EXEC msdb..sp_help_operator");
    // The statement is matched as text, so a change to the query in the device collection has to
    // be made here too.
    TFlowRows(FlowColumns({{"name", "nvarchar(128)"}, {"cntrltype", "smallint"}, {"phyname", "nvarchar(260)"}}))
        .Row({{"name", S("tape1")}, {"cntrltype", I(5)}, {"phyname", S("\\\\.\\Tape0")}})
        .AnswerTo(s, "SELECT name, cntrltype, phyname FROM master..sysdevices WHERE cntrltype > 0 ORDER BY name");
    // Columns without a row: the procedure answers, but knows no such alert.
    s.OnExact("EXEC msdb..sp_help_alert @alert_name = N'Gone'").Columns({{"id", "int"}, {"name", "nvarchar(128)"}});
    // The answers must be in place before ConnectHost, whose login already asks the recorder.
    rec.Apply();
    auto host = ConnectHost(rec);

    host->Operators().Refresh();
    // ASSERT, because the lines below index into the collection.
    ASSERT_EQ(host->Operators().Count(), 2);
    EXPECT_EQ(host->Operators().GetItem(0)->CurrentName(), "Ann");   // kept sorted by name
    EXPECT_FALSE(host->Operators().GetItem(0)->Enabled);
    // 65 is 64 + 1, Saturday and Sunday.
    EXPECT_EQ(host->Operators().GetItem(1)->PagerDays, 65);
    EXPECT_FALSE(host->Operators().GetItem(1)->IsNew());

    host->BackupDevices().Refresh();
    ASSERT_EQ(host->BackupDevices().Count(), 1);
    EXPECT_EQ(host->BackupDevices().GetItem(0)->TypeWord(), "tape");
    // renaming a device runs outside a transaction
    host->BackupDevices().GetItem(0)->SetName("tape2");
    // Cleared after the refresh, so the log holds the statements of Apply alone.
    rec.Log().Clear();
    host->BackupDevices().GetItem(0)->Apply();
    // Switching autocommit off is how ODBC opens a transaction; its absence from the log is the
    // proof that none was begun.
    EXPECT_THAT(rec.Log().Summary(), ::testing::Not(::testing::Contains("AUTOCOMMIT OFF")));
    // The script is cut at GO into two statements, sent in order: the old device goes before the
    // new one is added.
    EXPECT_THAT(rec.Log().Statements(), ElementsAre(HasSubstr("sp_dropdevice N'tape1'"), HasSubstr("@logicalname = N'tape2'")));

    // an alert gone from the server
    TMSAlert* gone = host->Alerts().Add();
    gone->SetName("Gone");
    try {
        // Refreshing one item asks the server for it by name. An empty result means it no longer
        // exists, reported as ENoItem with the item's name.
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
        // A std::string, since one case is a single zero character, which a plain C string would
        // lose.
        std::string password;
        const char* expected;
    } cases[] = {
        {"", "EXEC sp_addlogin N'o''neil', @defdb = N'Shop'\r\nGO"},
        {std::string(1, '\0'), "EXEC sp_addlogin N'o''neil', @defdb = N'Shop'\r\nGO"},   // stands for none
        {"0", "EXEC sp_addlogin N'o''neil', @passwd = N'0', @defdb = N'Shop'\r\nGO"},
    };
    // The empty string and the lone zero character both leave @passwd out, but "0" is a real
    // password: the test for none must look at the character, not at a numeric value.
    for (const Case& c : cases) {
        TMSLogin* login = logins.Add();
        login->SetName("o'neil");
        login->Password = c.password;
        login->DefaultDatabase = "Shop";
        // The size goes into the message because the password with a zero character would not be
        // readable there.
        EXPECT_SQL(login->GetChangeScript(), c.expected) << int(login->Password.size());
    }
    TMSLogin* nt = logins.Add();
    nt->SetName("DOM\\ann");
    nt->IsNTName = true;
    nt->DenyLogin = true;
    // Each server role is one bit: 1 is sysadmin, 64 dbcreator, and each set bit gives its own
    // sp_addsrvrolemember.
    nt->Roles = 1 | 64;
    EXPECT_SQL(nt->GetChangeScript(), "EXEC sp_grantlogin N'DOM\\ann'\r\nGO\r\n\r\nEXEC sp_denylogin N'DOM\\ann'\r\nGO\r\n\r\n"
                                     "EXEC sp_addsrvrolemember N'DOM\\ann', N'sysadmin'\r\nGO\r\n\r\n"
                                     "EXEC sp_addsrvrolemember N'DOM\\ann', N'dbcreator'\r\nGO");
    // From here the login counts as existing: no sp_grantlogin, just the differences.
    nt->NewLogin = false;
    // The roles the server has now. The script compares with them: 65 before and 66 after means 1
    // is dropped, 2 is added, and 64, present in both, gives no statement.
    nt->LoadedRoles = nt->Roles;
    nt->Roles = 64 | 2;
    nt->ChangeFlags = 2 | 4;
    // An empty default database is passed as NULL, not as an empty name.
    nt->DefaultDatabase.clear();
    EXPECT_SQL(nt->GetChangeScript(), "EXEC sp_defaultdb N'DOM\\ann', NULL\r\nGO\r\n\r\n"
                                     "EXEC sp_dropsrvrolemember N'DOM\\ann', N'sysadmin'\r\nGO\r\n\r\n"
                                     "EXEC sp_addsrvrolemember N'DOM\\ann', N'securityadmin'\r\nGO\r\n\r\n"
                                     "EXEC sp_denylogin N'DOM\\ann'\r\nGO");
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
    // ann has her language in the alias2 and lang2 columns, sa in alias and lang, so both ways to
    // the language are covered. Each role arrives as a column of its own.
    TFlowRows(columns)
        .Row({{"name", S("ann")}, {"dbname", S("Shop")}, {"sysadmin", I(1)}, {"bulkadmin", I(1)},
              {"alias2", S("Deutsch")}, {"lang2", S("German")}})
        .Row({{"name", S("sa")}, {"dbname", S("master")}, {"alias", S("English")}, {"lang", S("us_english")}})
        .AnswerTo(s, MsLoginsSQL(9, ""));
    // The query for one login gets columns but no row, which is what the refresh at the end runs
    // into.
    s.OnExact(MsLoginsSQL(9, "gone")).Columns(columns);
    rec.Apply();
    auto host = ConnectHost(rec);
    TMSLogins& logins = *host->Logins();
    logins.Refresh();
    ASSERT_EQ(logins.Count(), 2);
    TMSLogin* ann = logins.FindByName("ann");
    // ASSERT, as the pointer is used from the next line on.
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->DefaultLanguage, "Deutsch");   // found by alias only: the second join
    EXPECT_EQ(ann->LanguageName, "German");
    // sysadmin gives bit 1, bulkadmin bit 128.
    EXPECT_EQ(ann->Roles, 1 | 128);
    EXPECT_FALSE(ann->NewLogin);
    // Loading fills the fields without marking the login as changed; otherwise a refresh alone
    // would lead to a script.
    EXPECT_FALSE(ann->GetModified());

    // the server gets the password, the question and the kept script do not show it
    std::string asked;
    // Takes the place of the hook from ConnectHost and must also return true, or Apply would not
    // go on to the server.
    host->OnConfirmCommit = [&](const std::string& q) { asked = q; return true; };
    ann->Password = "Geheim99";
    // The flag belongs with the new password: it is what brings sp_password into the script of an
    // existing login.
    ann->PasswordChanged = true;
    rec.Log().Clear();
    ann->Apply();
    EXPECT_THAT(rec.Log().Statements(), ElementsAre("EXEC sp_password NULL, N'Geheim99', N'ann'"));
    // LastScript holds the text as sent, with its GO. Masking is a separate step, so whatever
    // displays this script has to pass it through MaskMsScriptSecrets.
    EXPECT_SQL(host->LastScript, "EXEC sp_password NULL, N'Geheim99', N'ann'\r\nGO");
    EXPECT_SQL(MaskMsScriptSecrets(host->LastScript), "EXEC sp_password NULL, N'********', N'ann'\r\nGO");
    // Reset by a successful Apply, so the next script does not set the password again.
    EXPECT_FALSE(ann->PasswordChanged);

    TMSLogin* added = logins.Add();
    added->SetName("bob");
    added->Password = "Secret77";
    // Here the password is a named argument, not the second one by position as in sp_password; the
    // mask has to recognise both forms and leave the login name readable.
    EXPECT_SQL(MaskMsScriptSecrets(added->GetChangeScript()), "EXEC sp_addlogin N'bob', @passwd = N'********'\r\nGO");

    TMSLogin* gone = logins.Add();
    gone->SetName("gone");
    EXPECT_THROW(gone->Refresh(), ENoItem);
}

namespace {

// A loaded job with four loaded steps s1..s4; s2 goes to s4 on success, the job starts at s2.
TMSJob* LoadedJobWithSteps(TMSHost& host)
{
    TMSJob* job = host.Jobs().Add();
    job->SetName("Nightly");
    LoadPlain(*job);
    // Set after LoadPlain, whose row has no start step and could overwrite it.
    job->StartStepId = 2;
    for (int i = 1; i <= 4; ++i) {
        TMSJobStep* step = job->Steps.Add();
        step->SetName("s" + std::to_string(i));
        // Actions and flags come as text, a number followed by its meaning, such as "4 (goto
        // step)". s2 alone has a target step, 4; the others go on to the next and carry 0.
        TMsTestRows rows({{"step_id", ftInteger}, {"step_name", ftWideString}, {"subsystem", ftWideString},
                          {"on_success_action", ftWideString}, {"on_success_step_id", ftInteger},
                          {"on_fail_action", ftWideString}, {"flags", ftWideString}},
                         {{std::int64_t(i), "s" + std::to_string(i), std::string("TSQL"),
                           std::string(i == 2 ? "4 (goto step)" : "3 (goto next step)"), std::int64_t(i == 2 ? 4 : 0),
                           std::string("2 (quit with failure)"), std::string("6 (append, history)")}});
        rows.ForEach([&](TDataSet& row) { step->LoadFromRow(row); });
    }
    return job;
}

} // namespace

TEST(MsJobs, NewJobGetsTheLocalServerAndQuotedTexts)
{
    TMSHost host;
    // A job without a target server is given this one; the doubled backslash is C++ escaping, the
    // name has one.
    host.ServerName = "DBHOST\\SQL1";
    TMSJob* job = host.Jobs().Add();
    job->SetName("O'Reilly job");
    job->Description = "Bob's backup";
    bool tx = false;
    const std::string script = job->GetChangeScript(tx);
    EXPECT_TRUE(tx);
    // Compares the beginning only. Unset texts such as category and owner are written as NULL, not
    // as empty strings.
    EXPECT_EQ(script.rfind("EXEC msdb..sp_add_job @job_name = N'O''Reilly job',\r\n  @enabled = 1,\r\n"
                           "  @description = N'Bob''s backup',\r\n  @start_step_id = NULL,\r\n  @category_name = NULL,\r\n"
                           "  @owner_login_name = NULL,\r\n", 0), 0u) << script;
    EXPECT_THAT(script, ::testing::EndsWith("\r\nGO\r\n\r\nEXEC msdb..sp_add_jobserver @job_name = N'O''Reilly job', "
                                            "@server_name = N'DBHOST\\SQL1'\r\nGO"));
    // The test gave the job no server, yet the list has one afterwards: the default target is a
    // real entry in the model, not just text in the script.
    ASSERT_EQ(job->Servers.Count(), 1);
}

TEST(MsJobs, MovingAStepRenumbersAllAndReferencesFollow)
{
    TMSHost host;
    TMSJob* job = LoadedJobWithSteps(host);
    // Positions count from 0, so the third step moves to the front and the order becomes s3, s1,
    // s2, s4.
    job->Steps.Move(2, 0);   // s3 first
    bool tx = false;
    const std::string script = job->GetChangeScript(tx);
    std::vector<std::string> statements;
    // Collects the statements: from each "EXEC " up to the next line break with GO. The increment
    // moves past the match just found, or the search would find it again.
    for (std::size_t at = 0; (at = script.find("EXEC ", at)) != std::string::npos; ++at)
        statements.push_back(script.substr(at, script.find("\r\nGO", at) - at));
    // One delete, four steps added again and one job update. ASSERT, since fixed positions are
    // read below.
    ASSERT_EQ(statements.size(), 6u) << script;
    // Step 0 means all steps. Deleting them first avoids clashes of numbers while the steps are
    // written in their new order.
    EXPECT_SQL(statements[0], "EXEC msdb..sp_delete_jobstep @job_name = N'Nightly', @step_id = 0");
    const char* order[] = {"s3", "s1", "s2", "s4"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_THAT(statements[1 + i], HasSubstr("EXEC msdb..sp_add_jobstep @job_name = N'Nightly',\r\n  @step_id = " +
                                                 std::to_string(i + 1) + ",\r\n  @step_name = N'" + order[i] + "'"));
        // The steps are created from scratch, so settings the user never touched, like these
        // flags, must be carried over from the loaded row.
        EXPECT_THAT(statements[1 + i], HasSubstr("@flags = 6"));
    }
    // s2 (now 3) still goes to s4 (still 4); the job still starts at s2
    EXPECT_THAT(statements[3], HasSubstr("@on_success_action = 4,\r\n  @on_success_step_id = 4,"));
    // The new number is also written back to the model: step 2 became step 3, and StartStepId
    // follows it.
    EXPECT_EQ(job->StartStepId, 3);
    // The job update stands after the steps, so the start step it names exists by then.
    EXPECT_THAT(statements[5], HasSubstr("EXEC msdb..sp_update_job @job_name = N'Nightly'"));
    EXPECT_THAT(statements[5], HasSubstr("@start_step_id = 3,"));
}

TEST(MsJobs, Schedules)
{
    TMSHost host;
    TMSJob* job = host.Jobs().Add();
    job->SetName("J");
    LoadPlain(*job);
    TMSSchedule* loaded = job->Schedules.Add();
    // freq_type 8 is weekly. For it freq_interval is a mask of days, 2 for Monday and 32 for
    // Friday, and lands in WeekDays.
    TMsTestRows rows({{"schedule_id", ftInteger}, {"schedule_name", ftWideString}, {"enabled", ftInteger},
                      {"freq_type", ftInteger}, {"freq_interval", ftInteger}, {"freq_recurrence_factor", ftInteger},
                      {"active_start_date", ftInteger}, {"active_end_date", ftInteger}},
                     {{std::int64_t(3), std::string("Old"), std::int64_t(1), std::int64_t(8), std::int64_t(2 | 32),
                       std::int64_t(1), std::int64_t(20070101), std::int64_t(99991231)}});
    rows.ForEach([&](TDataSet& row) { loaded->LoadFromRow(row); });
    EXPECT_EQ(loaded->EndDate, 0);   // 99991231 is no end date
    EXPECT_EQ(loaded->WeekDays, 2 | 32);

    TMSSchedule* fresh = job->Schedules.Add();
    fresh->SetName("Mon/Fri");
    // Kind 1 is written as freq_type 8, weekly. @freq_interval then takes the day mask, 2 + 32 =
    // 34, and not the Interval of 1.
    fresh->RecurrenceKind = 1;
    fresh->Interval = 1;
    fresh->WeekDays = 2 | 32;   // Monday and Friday
    fresh->StartDate = MsAgentDateTime(20070101, 0);
    const std::string add = fresh->GetChangeScript();
    EXPECT_THAT(add, HasSubstr("@freq_type = 8,\r\n  @freq_interval = 34,"));
    // No end date was set: the 0 in the model goes out as 99991231, the reverse of what loading
    // does.
    EXPECT_THAT(add, HasSubstr("@active_end_date = 99991231,"));
    TMSSchedule* never = job->Schedules.Add();
    never->SetName("Never");

    // a modified schedule that keeps its name has no @new_name
    loaded->Modified = true;
    // Passing @new_name with an unchanged name would ask the server for a rename that is none.
    EXPECT_THAT(loaded->GetChangeScript(), ::testing::Not(HasSubstr("@new_name")));
    loaded->SetName("Renamed");
    // @name stays the stored name, by which the server finds the schedule.
    EXPECT_THAT(loaded->GetChangeScript(), HasSubstr("@name = N'Old',\r\n  @new_name = N'Renamed',"));

    // deleting: the loaded one's drop first, the never-applied one nothing
    job->Schedules.Delete(2, true);
    // The higher position was deleted first, so 0 still means the loaded schedule.
    job->Schedules.Delete(0, true);
    // The loaded schedule had been renamed to "Renamed" but not applied, so its drop must say
    // "Old". Drops come before adds, which leaves a dropped name free for a new schedule.
    const std::string script = job->Schedules.GetChangeScript();
    EXPECT_EQ(script.rfind("EXEC msdb..sp_delete_jobschedule @job_name = N'J', @name = N'Old'\r\nGO\r\n"
                           "EXEC msdb..sp_add_jobschedule @job_name = N'J',\r\n  @name = N'Mon/Fri',", 0), 0u) << script;
    EXPECT_THAT(script, ::testing::Not(HasSubstr("Never")));
}

TEST(MsJobs, RefreshReadsTheResultsOfTheJobProcedure)
{
    RecorderSession rec;
    RecorderScript& s = rec.Script();
    ScriptFlowConnect(s);
    // One call answers with four result sets: the job, its steps, its schedules and its servers.
    // The reader walks through them in this order, so a set left out or moved would be read as
    // another.
    s.OnExact("EXEC msdb..sp_help_job @job_name = N'Nightly'")
        .CaseSensitive()
        .Columns({{"job_id", "uniqueidentifier"}, {"name", "nvarchar(128)"}, {"enabled", "tinyint"},
                  {"description", "nvarchar(512)"}, {"start_step_id", "int"}, {"owner", "nvarchar(128)"}})
        .Row({S("6F9619FF-8B86-D011-B42D-00C04FC964FF"), S("Nightly"), I(1), S("Backups"), I(1), S("sa")})
        .Columns({{"step_id", "int"}, {"step_name", "nvarchar(128)"}, {"subsystem", "nvarchar(40)"},
                  {"on_success_action", "nvarchar(50)"}, {"on_fail_action", "nvarchar(50)"}, {"flags", "nvarchar(50)"}})
        .Row({I(1), S("dump"), S("TSQL"), S("1 (quit with success)"), S("2 (quit with failure)"), S("0 (normal)")})
        .Row({I(2), S("shrink"), S("CmdExec"), S("3 (goto next step)"), S("2 (quit with failure)"), S("0 (normal)")})
        .Columns({{"schedule_id", "int"}, {"schedule_name", "nvarchar(128)"}})
        .Row({I(1), S("ignored here")})
        .Columns({{"server_id", "int"}, {"server_name", "nvarchar(128)"}})
        .Row({I(0), S("(local)")});
    // Schedules are taken from this procedure. The schedule set of sp_help_job holds a different
    // name on purpose, so that reading the wrong one would be noticed.
    s.OnExact("EXEC msdb..sp_help_jobschedule @job_name = N'Nightly', @include_description = 1")
        .Columns({{"schedule_id", "int"}, {"schedule_name", "nvarchar(128)"}, {"enabled", "int"},
                  {"freq_type", "int"}, {"active_end_date", "int"}})
        .Row({I(7), S("Daily"), I(1), I(4), I(99991231)});
    // a job whose procedure answers the job only: the load ends there
    s.OnExact("EXEC msdb..sp_help_job @job_name = N'Short'")
        .Columns({{"name", "nvarchar(128)"}, {"enabled", "tinyint"}})
        .Row({S("Short"), I(0)});
    // The action text starts with a word where the number should be.
    s.OnExact("EXEC msdb..sp_help_job @job_name = N'Bad'")
        .Columns({{"name", "nvarchar(128)"}})
        .Row({S("Bad")})
        .Columns({{"step_id", "int"}, {"step_name", "nvarchar(128)"}, {"on_success_action", "nvarchar(50)"}})
        .Row({I(1), S("x"), S("quit (with success)")});
    rec.Apply();
    auto host = ConnectHost(rec);

    TMSJob* job = host->Jobs().Add();
    job->SetName("Nightly");
    job->Refresh();
    EXPECT_FALSE(job->IsNew());
    EXPECT_EQ(job->Description, "Backups");
    ASSERT_EQ(job->Steps.Count(), 2);
    // Subsystems are kept as an index: CmdExec is 1.
    EXPECT_EQ(job->Steps.GetItem(1)->Subsystem, 1);
    // The model counts actions from 0, the server from 1: "3 (goto next step)" is kept as 2, and
    // scripts add the one again.
    EXPECT_EQ(job->Steps.GetItem(1)->OnSuccessAction, 2);
    ASSERT_EQ(job->Servers.Count(), 1);
    // The server's own word for itself is kept as it came and not replaced by the host name.
    EXPECT_EQ(job->Servers.GetItem(0)->GetStoredName(), "(local)");
    ASSERT_EQ(job->Schedules.Count(), 1);
    EXPECT_EQ(job->Schedules.GetItem(0)->GetStoredName(), "Daily");
    EXPECT_EQ(job->Schedules.GetItem(0)->EndDate, 0);
    bool tx = false;
    // A job just read has nothing pending, so no part of it, steps and schedules included, may
    // give a statement.
    EXPECT_EQ(job->GetChangeScript(tx), "");

    TMSJob* shortJob = host->Jobs().Add();
    shortJob->SetName("Short");
    // With no further result sets there are no steps to read, and this is not an error.
    EXPECT_NO_THROW(shortJob->Refresh());
    EXPECT_FALSE(shortJob->Enabled);
    EXPECT_EQ(shortJob->Steps.Count(), 0);

    TMSJob* bad = host->Jobs().Add();
    bad->SetName("Bad");
    try {
        bad->Refresh();
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The number is the text before the first space, here "quit". It must fail with a message
        // and not quietly become some default action, which would be written back later.
        EXPECT_THAT(std::string(e.what()), HasSubstr("'quit' is not a valid integer value"));
    }
}

namespace {

// The quoted literals of a script that hold a letter outside ASCII and have no N before them.
std::vector<std::string> NonUnicodeLiteralsWithLetters(const std::string& script)
{
    std::vector<std::string> out;
    // Walks from one literal to the next. Text between literals is skipped, so letters in unquoted
    // names do not count.
    for (std::size_t at = 0; at < script.size(); ++at) {
        if (script[at] != '\'')
            continue;
        std::size_t end = at + 1;
        for (; end < script.size(); ++end)
            if (script[end] == '\'') {
                // Two quotes in a row are one quote inside the literal, so both are passed over
                // and the search for the end goes on.
                if (end + 1 < script.size() && script[end + 1] == '\'')
                    ++end;
                else
                    break;
            }
        // Includes both quotes. If the closing one is absent, end equals the size and substr
        // simply stops at the end of the script.
        const std::string literal = script.substr(at, end + 1 - at);
        // The check for at > 0 keeps a script that begins with a quote from reading before its
        // start.
        const bool prefixed = at > 0 && (script[at - 1] == 'N' || script[at - 1] == 'n');
        // In UTF-8 every byte of a character outside ASCII is 0x80 or higher. The cast is needed
        // because plain char may be signed, and such bytes would then be negative.
        if (!prefixed && std::any_of(literal.begin(), literal.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            out.push_back(literal);
        // Continues from the closing quote, which the loop's increment then steps over; otherwise
        // it would be taken for the start of a new literal.
        at = end;
    }
    return out;
}

} // namespace

// Names and texts in Cyrillic reach every server-level procedure as N'...' literals: a '...'
// literal is read in the server's code page, where a letter it lacks is stored as '?'.
TEST(MsUnicodeNames, ServerLevelProceduresTakeCyrillicAsUnicodeLiterals)
{
    TMSHost host;
    host.ServerName = "СЕРВЕР";
    bool tx = false;

    TMSJob* job = host.Jobs().Add();
    job->SetName("Ночная копия");
    job->Description = "Копия базы «Склад»";
    job->CategoryName = "Обслуживание";
    TMSJobStep* step = job->Steps.Add();
    step->SetName("Шаг первый");
    step->DatabaseName = "Склад";
    // A command with a literal of its own: inside @command its quotes are doubled, N''Пётр'', and
    // the scan must see the whole command as one prefixed literal.
    step->Command = "UPDATE dbo.Остатки SET Кол = 0 WHERE Имя = N'Пётр'";
    TMSSchedule* schedule = job->Schedules.Add();
    schedule->SetName("Каждую ночь");
    // Kind 0 is written as freq_type 4, daily, and here Interval itself is the @freq_interval.
    schedule->RecurrenceKind = 0;
    schedule->Interval = 1;
    schedule->StartDate = MsAgentDateTime(20070101, 0);

    TMSOperator* op = host.Operators().Add();
    op->SetName("Дежурный");
    op->EmailAddress = "дежурный@пример.рф";
    op->CategoryName = "Ночные";

    TMSAlert* alert = host.Alerts().Add();
    alert->SetName("Мало места");
    alert->Severity = 17;
    alert->NotificationMessage = "Место кончается";
    alert->DatabaseName = "Склад";
    alert->EventDescriptionKeyword = "диск";
    alert->JobName = "Ночная копия";
    TMSNotification* notify = alert->Notifications.Add();
    notify->Name = "Дежурный";
    notify->UseEmail = true;
    notify->Modified = true;

    TMSLogin* login = host.Logins()->Add();
    login->SetName("Пётр");
    login->Password = "пароль";
    login->DefaultDatabase = "Склад";
    TMSLogin* domain = host.Logins()->Add();
    domain->SetName("ДОМЕН\\Анна");
    domain->IsNTName = true;
    domain->Roles = 1;

    TMSLogin* changed = host.Logins()->Add();
    changed->SetName("Ольга");
    // Makes this an existing login, so the script changes it and does not call sp_addlogin.
    changed->NewLogin = false;
    changed->PasswordChanged = true;
    changed->Password = "новый пароль";
    // Flag 4 brings sp_defaultdb into the script; the password depends on PasswordChanged instead.
    changed->ChangeFlags = 4;
    changed->DefaultDatabase = "Архив";
    TMSJob* renamed = host.Jobs().Add();
    renamed->SetName("Старая копия");
    LoadPlain(*renamed);
    // A second way to rename a job: the stored name stays in @job_name, and this one is appended
    // as @new_name.
    renamed->NewName = "Новая копия";
    renamed->Description = "Описание";
    // NewName and Description are plain fields, so the change is announced by hand.
    renamed->SetModified(true);

    TMSDatabase db;
    db.ServerVersion = 9;
    // The alias is stored with each report, as repalias in the INSERT.
    db.SetAlias("Склад");
    TMetaReport* report = db.GetReports()->Add();
    report->SetName("Отчёт о продажах");
    auto* msReport = dynamic_cast<TMSReport*>(report);
    // The collection hands out the general report type, while GetChangeScript is called on the SQL
    // Server one. ASSERT stops the test before a null pointer is used.
    ASSERT_NE(msReport, nullptr);
    TMetaReport* stored = db.GetReports()->Add();
    stored->SetName("Старый отчёт");
    // Makes the old name the stored one; the SetName after it becomes an UPDATE that finds the row
    // by that old name.
    stored->ClearModifications(false);
    stored->SetName("Новый отчёт");
    auto* msStored = dynamic_cast<TMSReport*>(stored);
    ASSERT_NE(msStored, nullptr);

    const struct {
        const char* Family;
        // Filled while the array is built, so all objects above must be complete by then. The
        // notification is scripted twice, within its alert and alone, which shows that writing a
        // script does not use up the pending change.
        std::string Actual;
        std::string Expected;
    } cases[] = {
        {"agent job", job->GetChangeScript(tx),
         "EXEC msdb..sp_add_job @job_name = N'Ночная копия',\r\n  @enabled = 1,\r\n"
         "  @description = N'Копия базы «Склад»',\r\n  @start_step_id = NULL,\r\n"
         "  @category_name = N'Обслуживание',\r\n  @owner_login_name = NULL,\r\n"
         "  @notify_level_eventlog = 0,\r\n  @notify_level_email = 0,\r\n  @notify_level_netsend = 0,\r\n"
         "  @notify_level_page = 0,\r\n  @notify_email_operator_name = NULL,\r\n"
         "  @notify_netsend_operator_name = NULL,\r\n  @notify_page_operator_name = NULL,\r\n"
         "  @delete_level = 0\r\nGO\r\n\r\nEXEC msdb..sp_add_jobstep @job_name = N'Ночная копия',\r\n"
         "  @step_id = 1,\r\n  @step_name = N'Шаг первый',\r\n  @subsystem = N'TSQL',\r\n"
         "  @command = N'UPDATE dbo.Остатки SET Кол = 0 WHERE Имя = N''Пётр''',\r\n"
         "  @additional_parameters = NULL,\r\n  @cmdexec_success_code = 0,\r\n"
         "  @on_success_action = 1,\r\n  @on_success_step_id = 0,\r\n  @on_fail_action = 1,\r\n"
         "  @on_fail_step_id = 0,\r\n  @server = NULL,\r\n  @database_name = N'Склад',\r\n"
         "  @database_user_name = NULL,\r\n  @retry_attempts = 0,\r\n  @retry_interval = 0,\r\n"
         "  @output_file_name = NULL,\r\n  @flags = 0\r\nGO\r\n\r\n"
         "EXEC msdb..sp_add_jobschedule @job_name = N'Ночная копия',\r\n  @name = N'Каждую ночь',\r\n"
         "  @enabled = 1,\r\n  @freq_type = 4,\r\n  @freq_interval = 1,\r\n  @freq_subday_type = 1,\r\n"
         "  @freq_subday_interval = 0,\r\n  @freq_relative_interval = 0,\r\n"
         "  @freq_recurrence_factor = 0,\r\n  @active_start_date = 20070101,\r\n"
         "  @active_end_date = 99991231,\r\n  @active_start_time = 0,\r\n  @active_end_time = 0\r\nGO\r\n"
         "\r\nEXEC msdb..sp_add_jobserver @job_name = N'Ночная копия', @server_name = N'СЕРВЕР'\r\nGO"},
        {"job renamed", renamed->GetChangeScript(tx),
         "EXEC msdb..sp_update_job @job_name = N'Старая копия',\r\n  @enabled = 0,\r\n"
         "  @description = N'Описание',\r\n  @start_step_id = NULL,\r\n  @category_name = NULL,\r\n"
         "  @notify_level_eventlog = 0,\r\n  @notify_level_email = 0,\r\n  @notify_level_netsend = 0,\r\n"
         "  @notify_level_page = 0,\r\n  @notify_email_operator_name = NULL,\r\n"
         "  @notify_netsend_operator_name = NULL,\r\n  @notify_page_operator_name = NULL,\r\n"
         "  @delete_level = 0, @new_name = N'Новая копия'\r\nGO"},
        {"operator", op->GetChangeScript(tx),
         "EXEC msdb..sp_add_operator @name = N'Дежурный',\r\n  @enabled = 1,\r\n"
         "  @email_address = N'дежурный@пример.рф',\r\n  @pager_address = N'',\r\n"
         "  @netsend_address = N'',\r\n  @category_name = N'Ночные'\r\nGO"},
        {"alert", alert->GetChangeScript(tx),
         "EXEC msdb..sp_add_alert @name = N'Мало места',\r\n  @message_id = 0,\r\n  @severity = 17,\r\n"
         "  @enabled = 1,\r\n  @delay_between_responses = 0,\r\n"
         "  @notification_message = N'Место кончается',\r\n  @include_event_description_in = 0,\r\n"
         "  @database_name = N'Склад',\r\n  @event_description_keyword = N'диск',\r\n"
         "  @job_name = N'Ночная копия',\r\n  @performance_condition = N'',\r\n"
         "  @category_name = NULL\r\nGO\r\n\r\n"
         "EXEC msdb..sp_add_notification @alert_name = N'Мало места',\r\n"
         "  @operator_name = N'Дежурный',\r\n  @notification_method = 1\r\nGO"},
        {"notification", notify->GetScript(),
         "EXEC msdb..sp_add_notification @alert_name = N'Мало места',\r\n"
         "  @operator_name = N'Дежурный',\r\n  @notification_method = 1\r\nGO"},
        {"login with password", login->GetChangeScript(),
         "EXEC sp_addlogin N'Пётр', @passwd = N'пароль', @defdb = N'Склад'\r\nGO"},
        {"Windows login", domain->GetChangeScript(),
         "EXEC sp_grantlogin N'ДОМЕН\\Анна'\r\nGO\r\n\r\n"
         "EXEC sp_addsrvrolemember N'ДОМЕН\\Анна', N'sysadmin'\r\nGO"},
        {"login changed", changed->GetChangeScript(),
         "EXEC sp_password NULL, N'новый пароль', N'Ольга'\r\nGO\r\n\r\n"
         "EXEC sp_defaultdb N'Ольга', N'Архив'\r\nGO"},
        {"report", msReport->GetChangeScript(),
         "INSERT INTO [dbo].[mvreports] (repalias, repname, source)\r\n"
         "VALUES (N'Склад', N'Отчёт о продажах', NULL)\r\nGO"},
        {"report renamed", msStored->GetChangeScript(),
         "UPDATE [dbo].[mvreports] SET repname=N'Новый отчёт' where repname=N'Старый отчёт';"},
    };
    // The scan finds what it looks for.
    EXPECT_THAT(NonUnicodeLiteralsWithLetters("EXEC sp_addlogin 'Пётр', @passwd = N'п''а', @defdb = 'x'"),
                ElementsAre("'Пётр'"));
    for (const auto& c : cases) {
        // Puts the family into the message of both checks below.
        SCOPED_TRACE(c.Family);
        EXPECT_SQL(c.Actual, c.Expected);
        // Looks at the actual text on its own, so an N forgotten in the expected text as well
        // would still be caught.
        EXPECT_THAT(NonUnicodeLiteralsWithLetters(c.Actual), ::testing::IsEmpty());
    }
}
