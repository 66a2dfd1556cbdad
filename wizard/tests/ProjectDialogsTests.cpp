/*
 * Checks the project dialogs and the text routines behind them: choosing, saving and scheduling a
 * project, its summary, the desktop shortcut and the options. A typical test builds a dialog from
 * plain values, sets its child widgets directly, calls UpdateActions or done itself instead of
 * running the dialog, and then reads the answer, the shown text or the written file. Tests that
 * depend on product names install the application constants before building the dialog. Where a
 * call opens a further modal box, the expectation for that box is queued before the call. The
 * largest test follows passwords through several places that show connection strings and checks
 * that they stay hidden there yet survive in the data.
 */
#include "wizard/ConnectDialogs.h"
#include "wizard/ConnectFrames.h"
#include "wizard/Progress.h"
#include "wizard/ProjectDescriptor.h"
#include "wizard/ProjectDialogs.h"

#include "engine/MigrationOptions.h"
#include "engine/ProjectInfo.h"
#include "framework/BaseAppConsts.h"
#include "framework/Classes.h"
#include "framework/ui/FileEdits.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/testing/UiTesting.h"
#include "metadata/PasswordCoding.h"
#include "metadata/odbc/OdbcAdmin.h"
#include "metadata/tests/SecretCases.h"
#include "platform/ado/AdoConnectionString.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

namespace orvex {
namespace {

// Fixed values that the tests below rely on: the product title is part of the shortcut's proposed
// name, and the console runner's file name must appear in the written launcher. Changing either
// here means changing the expectations of the shortcut test.
class TTestConsts : public TMigrateAppConsts {
public:
    std::string ShortProductName() const override { return "Orvex"; }
    std::string ProductTitle() const override { return "Velmora Orvex"; }
    std::string ProjectTypeName() const override { return "Velmora Orvex Suite"; }
    std::string ConsoleRunnerFileName() const override { return "Orvex_capp"; }
    std::int32_t ProductId() const override { return 2; }
};

// The constants belong to the process and stay set after this object is gone. A test that depends
// on them creates its own guard first, so it does not rely on another test having run before it.
struct TConstsGuard {
    TConstsGuard() { SetAppConsts(AppConstsClass<TTestConsts>()); }
};

TEST(GotoWizardPage, HeightFollowsTheCaptionsAndOkWaitsForAChoice)
{
    QStringList captions;
    for (int i = 0; i < 15; ++i)
        captions << QString("Page %1").arg(i);
    TfmGotoWizardPage form("shop.xml", captions);
    // The height is the exact result for fifteen captions, so a change to the form's row spacing
    // or fixed parts has to be followed here.
    EXPECT_EQ(form.height(), 658);
    form.UpdateActions();
    EXPECT_FALSE(form.aOK()->isEnabled());
    // The buttons are found by object name with a zero-based number: rbPage3 stands for the fourth
    // caption, "Page 3", and Chosen returns the same 3.
    form.findChild<QRadioButton*>("rbPage3")->click();
    EXPECT_TRUE(form.aOK()->isEnabled());
    EXPECT_EQ(form.Chosen(), 3);
    EXPECT_TRUE(form.laProjectLoaded->text().startsWith("Project file shop.xml has been successfully loaded."));
}

TEST(SelectProject, MoreFilesAnswersOkWithTheBrowseFlagAndBrokenFilesShowTheirError)
{
    TConstsGuard consts;
    TMSMigrateClassFactory factory;
    TStringList recent;
    recent.Add("/no/such/project.xml");
    TfmSelectProject form(factory, recent);
    // Row 0 is the entry for browsing and is selected at the start, so the recent projects begin
    // at row 1.
    EXPECT_EQ(form.tlRecentProjects->item(0)->text(), "More Files...");
    EXPECT_EQ(form.reProjectDescription->toPlainText(), "Browse for existing Project files");
    // The file does not exist. Selecting it must not throw; the load error appears in red in the
    // description instead.
    form.tlRecentProjects->setCurrentRow(1);
    EXPECT_FALSE(form.reProjectDescription->toPlainText().isEmpty());
    EXPECT_TRUE(form.reProjectDescription->toHtml().contains("#ff0000"));
    // Going back to row 0 makes the answer a request to browse: Ok and Browse are set and the file
    // name stays empty, although a broken project was selected a moment ago.
    form.tlRecentProjects->setCurrentRow(0);
    form.cbDontShowAgain->setChecked(true);
    form.done(QDialog::Accepted);
    const auto answer = form.Answer();
    EXPECT_TRUE(answer.Ok);
    EXPECT_TRUE(answer.Browse);
    EXPECT_EQ(answer.FileName, "");
    EXPECT_TRUE(answer.DontShowAgain);
}

TEST(SelectProject, OpensWithTheListFocusedSoTheArrowKeysMoveThroughTheProjects)
{
    TConstsGuard consts;
    TMSMigrateClassFactory factory;
    TStringList recent;
    recent.Add("/no/such/first.xml");
    recent.Add("/no/such/second.xml");
    TfmSelectProject form(factory, recent);
    form.show();
    form.activateWindow();
    // Keyboard focus exists only in an active window; without this wait focusWidget() could still
    // be null and the key clicks below would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.tlRecentProjects);
    // The keys go to whatever widget holds the focus, not to the list by name, so a wrong initial
    // focus makes the test fail. Two steps down from row 0 reach row 2, the second project.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(form.tlRecentProjects->currentItem()->text(), "/no/such/second.xml");
}

TEST(ProjectSummary, TablesWithModesAndKeyFields)
{
    // Records titles with a "# " prefix in the same list as the plain lines, so that one
    // comparison covers the wording, the kind and the order of everything written.
    struct TWriter : ISummaryWriter {
        std::vector<std::string> Lines;
        void AddTitle(const std::string& t) override { Lines.push_back("# " + t); }
        void AddLine(const std::string& t) override { Lines.push_back(t); }
    } writer;
    TMsProjectInfo project;
    project.SourceDatabase().SetConnectionKind(sckODBCFileDSN);
    project.SourceDatabase().DBName = "shop.dsn";
    project.DestinationDatabase().Host = "db1";
    project.DestinationDatabase().DBName = "Shop";
    // Adds an imported table with a single field "id", which is a key field or not. The casts are
    // needed because AddItem returns the collection's general item type.
    auto add = [&](const char* dest, TDataImportMode mode, bool key) {
        auto& t = static_cast<TImportTable&>(project.ImportTableList().AddItem());
        t.Imported = true;
        t.DestTable = dest;
        t.SourceTable = "src";
        t.DataImportMode = mode;
        auto& f = static_cast<TImportField&>(t.Fields.AddItem());
        f.DestField = "id";
        f.KeyField = key;
    };
    // The key text depends on the mode: the insert-all table has a key field but the summary
    // leaves it out, the update table without one gets a notice, and the insert-update table lists
    // its key.
    add("dbo.A", dimInsertAll, true);
    add("dbo.B", dimUpdate, false);
    add("dbo.C", dimInsertUpdate, true);
    TMigrateProjectDescriptor().Describe(project, writer);
    // Only the destination has a "Host:" line, as the source's host was never set; an empty
    // property produces no line.
    const std::vector<std::string> expected = {
        "# Connection type: ODBC Driver", "Database: shop.dsn", "# Destination database", "Host: db1", "Database: Shop",
        "# Tables:",
        "dbo.A <- src (" + GetDataImportModeText(dimInsertAll) + ")",
        "dbo.B <- src (" + GetDataImportModeText(dimUpdate) + ", Key fields are not defined)",
        "dbo.C <- src (" + GetDataImportModeText(dimInsertUpdate) + ", Key fields: id)",
    };
    EXPECT_EQ(writer.Lines, expected);
}

// The generated table of connection strings through what the wizard shows: the project summary
// of the select-project dialog (a project file as the program writes it), the OLE DB page's
// connection box and the connection-string dialog (whose table and password box show no
// password, while the string they stand for comes back whole), and the data-source dialog's error
// about a line break in a value.
TEST(ShownTexts, NoPasswordOfTheGeneratedTableIsShown)
{
    TConstsGuard consts;
    QTemporaryDir dir;
    TMSMigrateClassFactory factory;
    TOleDBConnectFrame frame;
    for (const testing::TSecretCase& c : testing::ConnectionStringSecretCases()) {
        SCOPED_TRACE(c.Name + ": " + c.Text);
        // The same file is written again for every case, so each summary is read from a project
        // that went through saving and loading.
        const std::string file = dir.filePath("p.xml").toStdString();
        {
            TMsProjectInfo project;
            project.SourceDatabase().ConnectionType = "OLEDB";
            project.SourceDatabase().DBName = c.Text;
            project.SaveToFile(file);
        }
        TStringList recent;
        recent.Add(file);
        TfmSelectProject select(factory, recent);
        select.tlRecentProjects->setCurrentRow(1);
        const std::string summary = select.reProjectDescription->toPlainText().toStdString();
        // Makes sure that the summary really reached the database line. Otherwise the search for
        // secrets below would also succeed on an empty text or a load error.
        EXPECT_NE(summary.find("Database: "), std::string::npos) << summary;
        EXPECT_EQ(testing::SecretTrace(summary, c.Secrets), "") << summary;

        frame.SetDBName(c.Text);
        EXPECT_EQ(testing::SecretTrace(frame.cbSourceOLEDB()->currentText().toStdString(), c.Secrets), "");
        // The box shows the masked text, but the value handed on must be the complete original,
        // with only outer blanks removed.
        EXPECT_EQ(frame.GetDBName(), QString::fromStdString(c.Text).trimmed().toStdString());

        TfmOleDbConnection dialog;
        try {
            dialog.SetConnectionString(c.Text);
        } catch (const std::exception& e) {
            EXPECT_EQ(testing::SecretTrace(e.what(), c.Secrets), "") << e.what();
            continue; // a malformed string the dialog refuses, naming the attribute
        }
        // A cell that was never filled has no item and item() returns null for it, hence the check
        // inside the loops.
        for (int row = 0; row < dialog.grAttributes()->rowCount(); ++row)
            for (int column = 0; column < 2; ++column)
                if (const QTableWidgetItem* item = dialog.grAttributes()->item(row, column)) {
                    EXPECT_EQ(testing::SecretTrace(item->text().toStdString(), c.Secrets), "");
                }
        EXPECT_EQ(dialog.edPassword()->echoMode(), QLineEdit::Password);
        const std::string rebuilt = dialog.ConnectionString();
        // The rebuilt string holds the real passwords. Masking it must hide them all, which also
        // shows that the masking routine understands the quoting the dialog writes.
        EXPECT_EQ(testing::SecretTrace(MaskConnectionStringPasswords(rebuilt), c.Secrets), "");
        // What the dialog writes back means what the string meant, passwords included.
        auto meaning = [](const std::string& text) {
            // The dialog may write attributes in another order or letter case than the original.
            // Lowering the keys and sorting the pairs removes those differences, while the values
            // are still compared exactly.
            auto pairs = ParseOleDbConnectionString(text);
            for (auto& [key, value] : pairs)
                key = QString::fromStdString(key).toLower().toStdString();
            std::sort(pairs.begin(), pairs.end());
            return pairs;
        };
        EXPECT_EQ(meaning(rebuilt), meaning(c.Text)) << rebuilt;
    }
    // A password typed into the connection box is masked once the user leaves it, and the string
    // it stands for is the one typed.
    const std::string typed = "Provider=MSDASQL;Extended Properties=\"DSN=x;PWD=Typed7pw\"";
    frame.cbSourceOLEDB()->setEditText(QString::fromStdString(typed));
    // setEditText does not count as finished editing, so the signal is emitted by hand in place of
    // the user leaving the box.
    emit frame.cbSourceOLEDB()->lineEdit()->editingFinished();
    EXPECT_EQ(frame.cbSourceOLEDB()->currentText().toStdString(), "Provider=MSDASQL;Extended Properties=\"DSN=x;PWD=***\"");
    EXPECT_EQ(frame.GetDBName(), typed);
    // The user changes the data source name but leaves the asterisks alone. They stand for the
    // remembered password, so GetDBName has to combine the new name with the old password instead
    // of returning the asterisks.
    frame.cbSourceOLEDB()->setEditText("Provider=MSDASQL;Extended Properties=\"DSN=y;PWD=***\"");
    EXPECT_EQ(frame.GetDBName(), "Provider=MSDASQL;Extended Properties=\"DSN=y;PWD=Typed7pw\"");

    // The data-source dialog's check names the attribute and where the break stands.
    try {
        // The value has five characters before the line break, so the break is at position 6,
        // counted from one. The expected message gives the attribute and the position but no part
        // of the value.
        CreateOdbcDataSource("Orvex SQLite3", {{"DSN", "OrvexBreak"}, {"PWD", "Sx1pw\nsecond"}});
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The value of the data source attribute \"PWD\" holds a line break or NUL at position 6");
    }
}

TEST(SaveProjectDialog, NameIsTrimmedForSavingAndScheduling)
{
    TConstsGuard consts;
    TMsOptions options;
    std::vector<std::string> saved;
    // The callback takes the place of the real saving; returning true reports success. It records
    // each name, so the test can also tell that saving happened exactly once.
    TfmSaveProjectDialog form("  /tmp/my project.xml  ", options, [&](const std::string& f) { saved.push_back(f); return true; });
    form.UpdateActions();
    EXPECT_TRUE(form.aOK()->isEnabled());
    static_cast<QDialog&>(form).done(QDialog::Accepted);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], "/tmp/my project.xml");
    // As a single parameter string the path needs quotes because it contains a blank. As an
    // argument list below each element is passed separately and stays unquoted. Outer blanks are
    // removed in both forms.
    EXPECT_EQ(ScheduleTaskParameters(2, "  /tmp/my project.xml "), "2 \"/tmp/my project.xml\"");
    EXPECT_EQ(ScheduleTaskArguments(2, " a.xml"), (QStringList{"2", "a.xml"}));

    // A missing scheduling program is reported and the dialog stays open.
    QTemporaryDir empty;
    // The last argument is the folder to look in; an empty one guarantees that the program is not
    // found.
    EXPECT_THROW(StartScheduleTaskProgram(2, "a.xml", empty.path()), Exception);
    TfmSaveProjectDialog again("a.xml", options, [](const std::string&) { return true; });
    again.cbScheduleTask->setChecked(true);
    again.show();
    // The box opens inside done(), which returns only after it is answered, so the expected box
    // has to be queued first.
    test::ExpectBox("The task scheduling program ");
    static_cast<QDialog&>(again).done(QDialog::Accepted);
    EXPECT_TRUE(again.isVisible());
}

TEST(DesktopShortcut, WritesARunnerLauncherAndRefusesNamesLeavingTheDesktop)
{
    TConstsGuard consts;
    QTemporaryDir desktop;
    // Directs the launcher into the temporary folder, so that running the test leaves nothing on
    // the real desktop. The variable is removed again at the end.
    qputenv("XDG_DESKTOP_DIR", desktop.path().toUtf8());
    TfmCreateDesktopShortcut form("", "/data/shop project.xml", "/data/run log.txt");
    // The proposed name is the project's file name without folder and extension, followed by the
    // product title in parentheses.
    EXPECT_EQ(form.edShortcutName->text(), "shop project (Velmora Orvex)");
    form.frConsoleOptions->cbEnableLog->setChecked(false);
    form.frConsoleOptions->SetLogFile("");
    form.UpdateActions();
    EXPECT_TRUE(form.aOK()->isEnabled()) << "an empty log file is fine without a log";
    form.frConsoleOptions->cbEnableLog->setChecked(true);
    form.frConsoleOptions->SetLogFile("/data/run log.txt");
    const std::string path = form.WriteShortcut();
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    const QString entry = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(entry.contains("Orvex_capp")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("shop project.xml"));
    EXPECT_TRUE(entry.contains("-log="));
    EXPECT_TRUE(entry.contains("/O"));
    // The name becomes a file name on the desktop, so a path separator, as in the first two names,
    // and a leading dot, as in the third, are refused with an exception.
    for (const char* bad : {"../escape", "a/b", ".hidden"}) {
        form.edShortcutName->setText(bad);
        EXPECT_THROW(form.WriteShortcut(), Exception) << bad;
    }
    qunsetenv("XDG_DESKTOP_DIR");
}

TEST(OptionsDialog, LogFolderIsWrittenBackEvenWhenDisabled)
{
    TConstsGuard consts;
    TMsOptions options;
    options.EnableAutoLogSaving = true;
    TfmOptions form;
    form.LoadFrom(options);
    EXPECT_TRUE(form.edAutoLogDir->isEnabled());
    // Clearing the box only disables the folder edit; the text in it is kept and can still be set
    // from code.
    form.cbEnableAutoLogSaving->setChecked(false);
    EXPECT_FALSE(form.edAutoLogDir->isEnabled());
    form.edAutoLogDir->SetDirectory("/logs/here");
    form.cbConfirmExit->setChecked(false);
    // A separate copy goes through the unanswered dialog, so that its unchanged folder can be
    // compared with the original before the edited form is saved.
    TMsOptions unchanged = options;
    test::ExpectBox("Options"); // closed without an answer
    EXPECT_FALSE(ShowOptions(unchanged)) << "an unanswered dialog is a Cancel";
    EXPECT_EQ(unchanged.AutoLogDir, options.AutoLogDir);
    // SaveTo copies the folder even though its edit is disabled, so switching automatic logs off
    // does not lose the chosen folder.
    form.SaveTo(options);
    EXPECT_EQ(options.AutoLogDir, "/logs/here");
    EXPECT_FALSE(options.EnableAutoLogSaving);
    EXPECT_FALSE(options.ConfirmExit);
}

} // namespace
} // namespace orvex
