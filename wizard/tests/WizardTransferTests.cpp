// The wizard as the main road: walking the pages on the example's shop database, the transfer
// run with its questions, the project it saves (replayed by the console runner) and loads, the
// summary and the detailed log.
#include "wizard/MsWizard.h"
#include "wizard/ConnectFrames.h"
#include "wizard/DetailedLog.h"
#include "wizard/MsConnectFrames.h"
#include "wizard/Progress.h"
#include "wizard/ProjectDescriptor.h"
#include "wizard/ProjectDialogs.h"
#include "wizard/TablesToCopyFrame.h"
#include "wizard/tests/WizardRunSupport.h"
#include "metadata/mssql/tests/grammar/PinnedSql.h"
#include "metadata/tests/SecretCases.h"

#include "engine/ImportEngine.h"
#include "engine/MigrationOptions.h"
#include "engine/MsEngine.h"
#include "engine/MsSqlDatabase.h"
#include "engine/ProjectInfo.h"
#include "engine/StreamDigest.h"
#include "framework/SysUtils.h"
#include "framework/ui/FileEdits.h"
#include "framework/sqledit/SqlEditor.h"
#include "framework/ui/MsgDialogs.h"

#include <gmock/gmock.h>
#include <functional>
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QTest>
#include <QTreeWidget>

namespace orvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::CopyStatements;
using testing::ReadFileText;

// The text of a message box. Any other dialog yields its object name in parentheses, so an
// unexpected window shows up by name in a failed comparison instead of as a null pointer.
std::string MessageText(QDialog& d)
{
    auto* box = dynamic_cast<TMessageDlgForm*>(&d);
    return box ? box->TextLabel()->text().toStdString() : std::string("(") + d.objectName().toStdString() + ")";
}

// Finds the open import window among the application's top-level widgets, because the wizard
// creates it during the run and the tests hold no pointer to it. Returns null when there is none.
// The static_cast relies on the object name being used by that class alone.
TfmImportProgress* ImportWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "fmImportProgress")
            return static_cast<TfmImportProgress*>(w);
    return nullptr;
}

// The wizard's script and the console runner's for one project are the same but for what the
// user chose on a page the project does not store.
void CompareWizardAndConsoleScripts(std::string wizard, std::string console)
{
    // Removes the first occurrence of the piece and reports whether it was there, so a statement
    // missing from the wizard's script fails the check instead of passing unnoticed. The scripts
    // are taken by value, so the caller's texts keep their full content.
    auto cut = [](std::string& text, const std::string& piece) {
        const auto at = text.find(piece);
        const bool found = at != std::string::npos;
        if (found)
            text.erase(at, piece.size());
        return found;
    };
    // Chosen on Transfer Type ("Add CREATE DATABASE statement", "Add USE statement" and the
    // database name), which the project does not store: the runner's script has neither.
    EXPECT_TRUE(cut(wizard, "CREATE DATABASE [shop]\r\nGO\r\n")) << wizard.substr(0, 200);
    EXPECT_TRUE(cut(wizard, "USE [shop]\r\nGO\r\n")) << wizard.substr(0, 200);
    // Nothing else differs: both roads write one script version.
    EXPECT_EQ(console, wizard);
}

// The fixture for whole walks through the wizard. Pages are passed by clicking Next as a user
// does, and the pages' controls are set directly in between. Finish runs the transfer and its
// modal boxes before the click returns, so a test has to queue its answers with OnNextModal first,
// in the order in which the boxes will appear. Shop holds the source, the folder for written files
// and the recorder whose log shows the statements sent; W is the wizard under test.
class WizardRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shop is made before the wizard, and TearDown removes it after the wizard, so the
        // wizard has its data source and folder for its whole life. SourceSql is virtual and works
        // here because SetUp runs on the finished object.
        Shop = std::make_unique<testing::TWizardShop>(SourceSql());
        W = std::make_unique<TfmMsWizard>();
        W->SetProgramArguments({});
        W->show();
    }
    void TearDown() override
    {
        W.reset();
        Shop.reset();
    }
    // The source's statements; none for the example's shop.
    virtual std::string SourceSql() const { return {}; }
    void Next() { W->NextButton()->click(); }
    // Welcome to Migration Type on the shop's data source.
    void ToMigrationType()
    {
        // Two clicks lead from Welcome through Connection Type, left at its default, to the Source
        // Database page with the ODBC frame. An ASSERT here leaves only this helper; a caller that
        // must stop too has to wrap the call in ASSERT_NO_FATAL_FAILURE.
        Next();
        Next();
        W->ODBCConnectFrame->cbUserODBCDSN()->setCurrentText("OrvexShop");
        Next();
        ASSERT_EQ(W->ActivePage(), W->tsSourceObjectsToExtract);
        Next();
        ASSERT_EQ(W->ActivePage(), W->tsMigrationType);
    }
    void SetDestination()
    {
        W->DestinationFrame->SetSpecAuth(false);
        W->DestinationFrame->SetHost("recorder");
        W->DestinationFrame->SetLogin("sa");
        // The test of the automatic detailed log searches the written file for this very word, so
        // the two must be changed together.
        W->DestinationFrame->SetPassword("secret");
        W->DestinationFrame->SetDBName("Shop");
    }
    // Data-only online to the Summary, every table copied whole.
    void DataOnlyToSummary()
    {
        // The page is asserted after the clicks, so a page that refuses to be left is reported
        // where the walk got stuck and not as a puzzling failure later on.
        ToMigrationType();
        W->rbImport->setChecked(true);
        Next();
        ASSERT_EQ(W->ActivePage(), W->tsTransferType);
        SetDestination();
        Next();
        ASSERT_EQ(W->ActivePage(), W->tsDataTables);
        W->DataTablesFrame->aSetAllToInsertAll->trigger();
        Next();
        ASSERT_EQ(W->ActivePage(), W->tsScripts);
        Next();
        ASSERT_EQ(W->ActivePage(), W->tsDataOptions);
        EXPECT_FALSE(W->cbExtractPictures->isEnabled() || W->cbExtractPictures->isChecked()) << "not an Access source";
        W->seRecordsInBlock->setValue(2);
        Next();
        ASSERT_EQ(W->ActivePage(), W->tsSummary());
    }
    void Finish()
    {
        // On the Summary the Next button acts as Finish. The same click anywhere else would only
        // turn a page, hence the check first. When this returns, the run and its boxes are over.
        ASSERT_EQ(W->ActivePage(), W->tsSummary());
        Next();
    }
    // The boxes that end every run, queued after any the test expects before them: the closing
    // text, the import window waiting to be closed, the offer to save the project (cancelled,
    // or saved as `project`).
    static void ExpectRunEnd(const std::string& project = {})
    {
        test::OnNextModal([](QDialog& d) { // the closing text
            EXPECT_NE(dynamic_cast<TMessageDlgForm*>(&d), nullptr) << test::BoxText(d).toStdString();
            d.done(mrOk);
        });
        // The import window comes up a second time as a modal dialog after the closing text. The
        // casts in these three handlers tie each answer to its box, so a box too many or too few
        // is reported with its text.
        test::OnNextModal([](QDialog& d) {
            EXPECT_NE(dynamic_cast<TfmImportProgress*>(&d), nullptr) << test::BoxText(d).toStdString();
            d.reject();
        });
        // The project path is captured by value: this handler runs long after ExpectRunEnd has
        // returned, when a reference to the argument could point to a destroyed temporary.
        test::OnNextModal([project](QDialog& d) {
            auto* offer = dynamic_cast<TfmSaveProjectDialog*>(&d);
            ASSERT_NE(offer, nullptr) << test::BoxText(d).toStdString();
            if (project.empty()) {
                d.reject();
                return;
            }
            offer->edProjectFile->SetFileName(QString::fromStdString(project));
            d.done(QDialog::Accepted); // Save
        });
    }
    // The script road as a user walks it, never asked for a destination: script mode and the
    // file on Transfer Type, Next to the Summary, Finish, the project saved from the offer.
    void WalkTheScriptRoad(const std::filesystem::path& script, const std::string& project)
    {
        // From Migration Type two more clicks pass the page of source objects and reach Transfer
        // Type. No destination is filled in on this road, which the tests of the saved project
        // depend on.
        ToMigrationType();
        Next();
        Next();
        ASSERT_EQ(W->ActivePage(), W->tsTransferType);
        // A click, not setChecked, so that handlers bound to the button's clicked signal run as
        // they do for a user.
        W->rbGenerateScript->click();
        ASSERT_TRUE(W->IsScriptMode());
        W->edScriptFile->setText(QString::fromStdString(script.string()));
        // The limit of 20 clicks turns a page that cannot be left into a failure of the assertion
        // below, where an open loop would hang the test program.
        for (int guard = 0; guard < 20 && W->ActivePage() != W->tsSummary(); ++guard)
            Next();
        ASSERT_EQ(W->ActivePage(), W->tsSummary());
        ExpectRunEnd(project);
        Finish();
    }
    std::string TransferLog() const { return W->meTransferDataLog->toPlainText().toStdString(); }

    // Members are destroyed in reverse order, so even without TearDown the wizard would go before
    // the shop.
    std::unique_ptr<testing::TWizardShop> Shop;
    std::unique_ptr<TfmMsWizard> W;
};

TEST_F(WizardRun, DataOnlyRunSendsWhatTheConsoleRunnerSendsForTheSavedProject)
{
    DataOnlyToSummary();
    EXPECT_THAT(W->SummaryEdit()->toPlainText().toStdString(), HasSubstr("dbo.customers <- customers (Insert All)"));
    // Drops what the walk itself sent while the pages were filled, so that the log holds the run
    // alone.
    Shop->Rec.Log().Clear();
    ExpectRunEnd();
    Finish();
    EXPECT_EQ(W->ActivePage(), W->tsFinish());
    // Three tables stand between a preparing and a completing task, which makes the second table
    // the task at index 2. The screenshot test at the end of the file waits for that index.
    EXPECT_THAT(W->LastImportTasks(),
                ElementsAre("Preparing...", "Copying data from customers to dbo.customers...",
                            "Copying data from products to dbo.products...", "Copying data from orders to dbo.orders...",
                            "Completion..."));
    EXPECT_THAT(W->LastClosingText(), HasSubstr("3 of 3 object(s) has been copied successfully."));
    const std::vector<std::string> wizard = CopyStatements(Shop->Rec.Log());
    // Without this, two empty lists would count as equal in the last comparison and the test would
    // pass with nothing copied.
    ASSERT_FALSE(wizard.empty());
    EXPECT_THAT(TransferLog(), HasSubstr("Records inserted: "));

    const std::string project = (Shop->Folder / "shop.xml").string();
    ASSERT_TRUE(W->SaveProject(project));
    Shop->Rec.Log().Clear();
    // The console runner is a separate process, but it reaches the same recorder. The wizard's
    // statements are already kept in a local list, so the log can be cleared and then read again
    // for the runner's part.
    TExecProcess runner;
    runner.Arguments = {ORVEX_CAPP_PATH, project};
    runner.CaptureOutput = true;
    std::string output;
    runner.OnOutput = [&](const std::string& line) { output += line + "\n"; };
    runner.Execute();
    ASSERT_EQ(runner.ExitCode(), 0) << output;
    EXPECT_EQ(CopyStatements(Shop->Rec.Log()), wizard);
}

TEST_F(WizardRun, NoInputIsTakenWhileTheRunLasts)
{
    DataOnlyToSummary();
    // Starts at -1, which is no page index, so the comparison after the run fails if the timer did
    // not fire at all.
    int back = -1;
    // The zero timer is queued before Finish and fires when the run handles events, which is the
    // moment at which a user could click. Both clicks must leave the page index on the Finish
    // page, and the second must not start another run.
    QTimer::singleShot(0, W.get(), [&] {
        EXPECT_TRUE(W->Running());
        W->BackButton()->click();
        W->NextButton()->click(); // Finish again
        back = W->ActivePageIndex();
    });
    ExpectRunEnd();
    Finish();
    EXPECT_EQ(back, W->Pages()->indexOf(W->tsFinish()));
    EXPECT_EQ(W->ActivePage(), W->tsFinish());
    EXPECT_FALSE(W->Running());
}

TEST_F(WizardRun, YesToTheStopQuestionInterruptsTheRun)
{
    DataOnlyToSummary();
    std::vector<std::string> asked;
    std::string stateWhileStopping, stateAtEnd;
    // Boxes are answered in the order queued: the stop question, the closing text, the import
    // window, the offer to save. ExpectRunEnd is not used here because the texts and the window's
    // state are collected on the way.
    test::OnNextModal([&](QDialog& d) { // the stop question
        asked.push_back(MessageText(d));
        d.done(mrYes);
    });
    QTimer::singleShot(0, W.get(), [&] {
        TfmImportProgress* window = ImportWindow();
        ASSERT_NE(window, nullptr);
        // The click opens the stop question, which the first queued handler answers with Yes
        // before click() returns. The status read next is therefore the one after the answer,
        // "Stopping...", while the run has yet to notice it.
        window->StopButton()->click();
        stateWhileStopping = window->TaskStatusText(window->CurrentTask()).toStdString();
    });
    test::OnNextModal([&](QDialog& d) { // the closing text
        asked.push_back(MessageText(d));
        d.done(mrOk);
    });
    test::OnNextModal([&](QDialog& d) { // the import window, waiting to be closed
        auto* window = dynamic_cast<TfmImportProgress*>(&d);
        ASSERT_NE(window, nullptr);
        // By now the run has ended, and the same task has moved on from "Stopping..." to
        // "Aborted".
        stateAtEnd = window->TaskStatusText(window->CurrentTask()).toStdString();
        d.reject();
    });
    test::ExpectBox("Save Current Project"); // the offer to save the project, cancelled
    Finish();
    EXPECT_THAT(asked, ElementsAre("Do you really want to abort the import process?", "Interrupted by user!"));
    EXPECT_EQ(stateWhileStopping, "Stopping...");
    EXPECT_EQ(stateAtEnd, "Aborted");
    EXPECT_THAT(W->LastClosingText(), HasSubstr("Interrupted by user!"));
}

TEST_F(WizardRun, IgnoreAllAsksNoMore)
{
    // Any statement that begins with INSERT fails, so all three tables run into the error. With a
    // single question asked, the later failures must have been passed over without another one,
    // and the closing text counts 0 of 3 objects.
    Shop->Rec.Script().OnPrefix("INSERT").Error("23000", 2627, "Violation of PRIMARY KEY constraint");
    Shop->Rec.Apply();
    DataOnlyToSummary();
    std::vector<std::string> asked;
    test::OnNextModal([&](QDialog& d) {
        asked.push_back(MessageText(d));
        // Closes the question with the result 102. It is queued once: a second error question
        // would meet the handlers of ExpectRunEnd, which expect other boxes in that place.
        d.done(102);
    });
    ExpectRunEnd();
    Finish();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_THAT(asked[0], HasSubstr("Error occurs on script execution:\r\n"));
    EXPECT_THAT(asked[0], HasSubstr("Do you want to abort the import process?"));
    EXPECT_THAT(W->LastClosingText(), HasSubstr("0 of 3 object(s)"));
}

TEST_F(WizardRun, ADismissedQuestionUnderRollbackOnErrorRollsBack)
{
    // Only the products table fails. Customers comes before it in the run, so there is already
    // copied data that the rollback has to take back.
    Shop->Rec.Script().OnContains("INSERT INTO [dbo].[products]").Error("23000", 2627, "Violation of PRIMARY KEY constraint");
    Shop->Rec.Apply();
    // The pages are walked here step by step instead of with DataOnlyToSummary, because the
    // rollback box has to be ticked on Data Options before the Summary is reached.
    ToMigrationType();
    W->rbImport->setChecked(true);
    Next();
    SetDestination();
    Next();
    W->DataTablesFrame->aSetAllToInsertAll->trigger();
    Next();
    Next();
    W->cbRollbackOnError->setChecked(true);
    EXPECT_FALSE(W->cbCommitData->isChecked()) << "rollback on error clears the commit blocks";
    Next();
    Shop->Rec.Log().Clear();
    std::vector<std::string> asked;
    test::OnNextModal([&](QDialog& d) {
        asked.push_back(MessageText(d));
        // A result of -1 belongs to no button, as when the box is closed from its frame. The
        // wizard must take it as a wish to roll back, not to ignore the error.
        d.done(-1); // closed without a button
    });
    ExpectRunEnd();
    Finish();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_THAT(asked[0], HasSubstr("Do you want to rollback all changes or to ignore the error and continue?"));
    const std::vector<std::string> statements = CopyStatements(Shop->Rec.Log());
    ASSERT_FALSE(statements.empty());
    // The rollback has to be the last copy statement, with no COMMIT anywhere, so nothing of the
    // run is kept on the server.
    EXPECT_EQ(statements.back(), "ROLLBACK");
    EXPECT_THAT(statements, Not(::testing::Contains("COMMIT")));
}

TEST_F(WizardRun, TheAutomaticDetailedLogGoesOnlyIntoAnExistingFolder)
{
    DataOnlyToSummary();
    // Options() gives access through a more general type; the settings for the automatic log
    // belong to TMigrateOptions, hence the cast.
    auto& options = static_cast<TMigrateOptions&>(W->Options());
    options.EnableAutoLogSaving = true;
    options.AutoLogDir = (Shop->Folder / "missing").string();
    ExpectRunEnd();
    Finish();
    // A missing folder is neither created nor reported as an error: the run ends as usual and the
    // transfer log has no line about a saved file.
    EXPECT_FALSE(std::filesystem::exists(Shop->Folder / "missing"));
    EXPECT_THAT(TransferLog(), Not(HasSubstr("Detailed log has been successfully saved")));

    std::filesystem::create_directories(Shop->Folder / "logs");
    options.AutoLogDir = (Shop->Folder / "logs").string();
    // Back from the Finish page returns to the Summary, so the same wizard can run a second time
    // with the changed option. The closing boxes have to be queued again for that run.
    W->BackButton()->click();
    ASSERT_EQ(W->ActivePage(), W->tsSummary());
    ExpectRunEnd();
    Finish();
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(Shop->Folder / "logs"))
        logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    // The name is "log", the date, a space and six digits for the time, as in "log2024-01-31
    // 093005.xml".
    EXPECT_THAT(logs[0].filename().string(), ::testing::MatchesRegex("log[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{6}\\.xml"));
    EXPECT_THAT(TransferLog(), HasSubstr("Detailed log has been successfully saved to '" + logs[0].string() + "'"));
    const std::string text = ReadFileText(logs[0]);
    EXPECT_THAT(text, HasSubstr("<!-- Transfer data log"));
    // The line about the saved log is in the window but not in the file, because it can only be
    // added once the file has been written.
    EXPECT_THAT(text, Not(HasSubstr("Detailed log has been successfully saved")));
    EXPECT_THAT(text, Not(HasSubstr("<!-- SQL Script"))) << "data-only: no database script";
    // This is the password that SetDestination typed in. The login element must be missing as
    // well.
    EXPECT_THAT(text, Not(HasSubstr("secret")));
    EXPECT_THAT(text, Not(HasSubstr("<Login>")));
}

TEST_F(WizardRun, AScriptModeMigrationWritesTheEngineScriptAndItsProjectReplays)
{
    ToMigrationType();
    Next(); // Source Objects to Transfer
    ASSERT_EQ(W->ActivePage(), W->tsSourceDBObjectsToTransfer);
    Next();
    ASSERT_EQ(W->ActivePage(), W->tsTransferType);
    SetDestination(); // kept in the project for a later online run
    W->rbGenerateScript->setChecked(true);
    const std::string script = (Shop->Folder / "shop.sql").string();
    W->edScriptFile->setText(QString::fromStdString(script));
    W->edScriptDatabase->setText("ShopCopy");
    std::vector<QWidget*> walked;
    while (W->ActivePage() != W->tsSummary()) {
        const int before = W->ActivePageIndex();
        Next();
        // A click that leaves the page index unchanged means the page refused to be left. The
        // check ends the loop, which has no other limit, and names the page.
        ASSERT_NE(W->ActivePageIndex(), before) << W->ActivePage()->objectName().toStdString();
        walked.push_back(W->ActivePage());
    }
    EXPECT_THAT(walked, ElementsAre(W->tsAdvancedOptions, W->tsTargetDBStructure, W->tsDatabaseScript, W->tsDataTables,
                                    W->tsDataOptions, W->tsSummary()));
    EXPECT_FALSE(W->cbWriteSQLLog->isEnabled()) << "no SQL log in script mode";
    EXPECT_FALSE(W->cbCommentBlocks->isHidden()) << "block comments exist in scripts only";
    EXPECT_THAT(W->SummaryEdit()->toPlainText().toStdString(), HasSubstr("File Name: " + script));
    ExpectRunEnd();
    Finish();
    // The shop's four tables; SQLite's own sqlite_sequence is not offered.
    EXPECT_THAT(W->LastClosingText(), HasSubstr("4 of 4 object(s) has been copied successfully."));
    const std::string written = ReadFileText(script);
    ASSERT_FALSE(written.empty());

    // The engine run headless on the same project and options writes the same script.
    TMsProjectInfo project;
    W->FillProject(project);
    // A file name of its own keeps the headless run from overwriting the wizard's script, so that
    // the two can be compared below.
    project.ScriptTarget().FileName = (Shop->Folder / "headless.sql").string();
    // The engine works on the wizard's own source and model destination, with a project filled
    // from its pages, so the runs differ only in how they are started. The engine gets the project
    // as a pointer; the project is declared first and so outlives it.
    auto engine = MsEngine().NewImportEngine();
    engine->SetSourceDatabase(W->SourceDatabase());
    engine->SetDestDatabase(W->ModelDestination());
    engine->SetProject(&project);
    engine->SetDataOnly(false);
    engine->Run();
    ASSERT_EQ(engine->ResultState(), irsCompleted) << engine->ResultText();
    EXPECT_EQ(ReadFileText(Shop->Folder / "headless.sql"), written);

    // The saved project: the console runner writes its script, the wizard opens it again and
    // "Start Migrate Immediately" runs it as a data-only online transfer.
    const std::string file = (Shop->Folder / "shop-project.xml").string();
    ASSERT_TRUE(W->SaveProject(file));
    TExecProcess runner;
    // The -script= argument sends the runner's script to a third file and leaves those of the
    // wizard and of the headless engine untouched.
    runner.Arguments = {ORVEX_CAPP_PATH, file, "-script=" + (Shop->Folder / "console.sql").string()};
    runner.CaptureOutput = true;
    std::string output;
    runner.OnOutput = [&](const std::string& line) { output += line + "\n"; };
    runner.Execute();
    ASSERT_EQ(runner.ExitCode(), 0) << output;
    EXPECT_THAT(output, HasSubstr("4 of 4 object(s) has been copied successfully."));

    // The first wizard is destroyed before the next is created, so no page, connection or choice
    // of the old one can take part in what the saved project brings back.
    W.reset();
    W = std::make_unique<TfmMsWizard>();
    W->SetProgramArguments({QString::fromStdString(file)});
    Shop->Rec.Log().Clear();
    std::vector<std::string> pages;
    test::OnNextModal([&](QDialog& d) {
        for (QRadioButton* rb : d.findChildren<QRadioButton*>())
            pages.push_back(rb->text().toStdString());
        // The last radio button is "Start Migrate Immediately", as the list of texts checked below
        // confirms. Accepting with it chosen starts the run without a walk through the pages.
        d.findChildren<QRadioButton*>().back()->click();
        d.accept();
    });
    // Queued before show(), because the project is loaded and run from the event loop and the
    // closing boxes can appear without a further click from the test.
    ExpectRunEnd();
    W->show();
    // Loading is started by a posted message, so the test has to let events through. After 50
    // rounds it gives up, and the page assertion below reports where the wizard stopped.
    for (int i = 0; i < 50 && W->ActivePage() != W->tsFinish(); ++i)
        QApplication::processEvents();
    // The step numbers are those of the data-only online road, where Summary is step 9; on the
    // full script road it is step 13.
    EXPECT_THAT(pages, ElementsAre("Step 2. Source Database", "Step 4. Migration Type", "Step 6. Tables to Copy Data",
                                   "Step 7. Additional SQL Scripts", "Step 8. Data Copy Options", "Step 9. Summary",
                                   "Start Migrate Immediately"));
    EXPECT_TRUE(W->IsDataOnly());
    EXPECT_FALSE(W->IsScriptMode());
    EXPECT_EQ(W->ActivePage(), W->tsFinish()) << W->ActivePage()->objectName().toStdString();
    EXPECT_THAT(W->LastClosingText(), HasSubstr("3 of 3 object(s) has been copied successfully."))
        << "the three tables the server has";
    // The rows of orders are inserted into a table whose name starts with "tmp_orders_", not into
    // orders itself.
    EXPECT_THAT(CopyStatements(Shop->Rec.Log()), ::testing::Contains(HasSubstr("INSERT INTO [dbo].[tmp_orders_")));
}

// A script file's text (UTF-16 with its byte-order mark).
std::string ScriptFileText(const std::filesystem::path& file)
{
    // The length is given in 16-bit units, hence half the byte count. QString::fromUtf16 picks the
    // byte order from the mark and leaves the mark out of the result, so the text starts with the
    // first statement.
    const std::string bytes = ReadFileText(file);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), static_cast<qsizetype>(bytes.size() / 2))
        .toStdString();
}

// The console runner on the arguments: its exit code and what it printed.
std::pair<int, std::string> RunConsole(const std::vector<std::string>& arguments)
{
    // Output arrives line by line and gets its line ends back, so callers can search it as one
    // text. The program's path must come first in the list, followed by the arguments in the order
    // given. The exit code is read only after Execute.
    TExecProcess runner;
    runner.Arguments = {ORVEX_CAPP_PATH};
    runner.Arguments.insert(runner.Arguments.end(), arguments.begin(), arguments.end());
    runner.CaptureOutput = true;
    std::string output;
    runner.OnOutput = [&](const std::string& line) { output += line + "\n"; };
    runner.Execute();
    return {runner.ExitCode(), output};
}

// The script road as a user walks it, never asked for a destination: the script is written, the
// project saved from the offer after the run opens again in the wizard on that road and writes
// the same script, and the console runner replays it with -script=.
TEST_F(WizardRun, AProjectSavedOnTheScriptRoadOpensAgainOnThatRoadAndReplays)
{
    const std::filesystem::path script = Shop->Folder / "shop.sql";
    const std::string project = (Shop->Folder / "Project1.xml").string();
    // An ASSERT inside the walk leaves only the helper; this wrapper ends the test too, so that
    // the checks below do not run on a script that was not written.
    ASSERT_NO_FATAL_FAILURE(WalkTheScriptRoad(script, project));
    EXPECT_THAT(W->LastClosingText(), HasSubstr("4 of 4 object(s) has been copied successfully."));
    const std::string wizardScript = ScriptFileText(script);
    ASSERT_THAT(wizardScript, HasSubstr("CREATE TABLE"));
    ASSERT_TRUE(std::filesystem::exists(project));
    {
        TMsProjectInfo saved;
        saved.LoadFromFile(project);
        // Complete in spite of the missing destination: for a project of the script road the
        // script target takes its place.
        EXPECT_TRUE(saved.IsComplete());
        EXPECT_FALSE(saved.HasDestination()) << "the script road never asks for a destination";
        // The select-project summary says it writes a script, not the host the page showed.
        struct : ISummaryWriter {
            std::vector<std::string> Lines;
            void AddTitle(const std::string& text) override { Lines.push_back("# " + text); }
            void AddLine(const std::string& text) override { Lines.push_back(text); }
        } summary;
        // Describes the project as read back from the file, not the wizard's pages, so this also
        // checks that the script mode survived saving.
        TMigrateProjectDescriptor().Describe(saved, summary);
        EXPECT_THAT(summary.Lines, ::testing::Contains("# Destination: SQL Script"));
        EXPECT_THAT(summary.Lines, Not(::testing::Contains(::testing::StartsWith("Host:"))));
        EXPECT_THAT(summary.Lines, Not(::testing::Contains("# Destination database")));
    }

    // Opened again from the command line: the go-to list is the script road's; the user goes to
    // Transfer Type, where the script file is chosen, and walks on to Finish.
    W.reset();
    W = std::make_unique<TfmMsWizard>();
    W->SetProgramArguments({QString::fromStdString(project)});
    std::vector<std::string> pages;
    test::OnNextModal([&](QDialog& d) {
        ASSERT_NE(dynamic_cast<TfmGotoWizardPage*>(&d), nullptr) << test::BoxText(d).toStdString();
        for (QRadioButton* rb : d.findChildren<QRadioButton*>())
            pages.push_back(rb->text().toStdString());
        // Index 2 is "Step 6. Transfer type.", the third entry of the list checked below.
        d.findChildren<QRadioButton*>().at(2)->click();
        d.accept();
    });
    W->show();
    // After the dialog the wizard goes through the pages by itself up to the chosen one. The loop
    // therefore waits both for Welcome to be left and for WalkingPages to turn false, or the page
    // could be read halfway. It ends after 50 rounds in any case.
    for (int i = 0; i < 50 && (W->ActivePage() == W->tsWelcome() || W->WalkingPages()); ++i)
        QApplication::processEvents();
    EXPECT_THAT(pages, ElementsAre("Step 2. Source Database", "Step 4. Migration Type", "Step 6. Transfer type.",
                                   "Step 10. Tables to Copy Data", "Step 12. Data Copy Options", "Step 13. Summary",
                                   "Start Migrate Immediately"));
    ASSERT_EQ(W->ActivePage(), W->tsTransferType) << W->ActivePage()->objectName().toStdString();
    EXPECT_TRUE(W->rbMigrate->isChecked());
    EXPECT_TRUE(W->IsScriptMode());
    // A new file name, so that the script of the reopened project can be compared with the first
    // one and does not replace it.
    const std::filesystem::path again = Shop->Folder / "again.sql";
    W->edScriptFile->setText(QString::fromStdString(again.string()));
    for (int guard = 0; guard < 20 && W->ActivePage() != W->tsSummary(); ++guard)
        Next();
    ExpectRunEnd();
    Finish();
    EXPECT_EQ(ScriptFileText(again), wizardScript) << "the reopened project writes the same script";

    // The console runner: without -script= it says what is missing; with it, it writes the script.
    const auto [refused, refusal] = RunConsole({project});
    // The runner must refuse with exit code 1 and name both the missing value and the argument
    // that helps, because a script-road project has no server to connect to.
    EXPECT_EQ(refused, 1) << refusal;
    EXPECT_THAT(refusal, HasSubstr("names no destination database (DBName)")) << "the host is the frame's default";
    EXPECT_THAT(refusal, HasSubstr("-script="));
    const std::filesystem::path console = Shop->Folder / "console.sql";
    const auto [code, output] = RunConsole({project, "-script=" + console.string()});
    ASSERT_EQ(code, 0) << output;
    EXPECT_THAT(output, HasSubstr("4 of 4 object(s) has been copied successfully."));
    const std::string consoleScript = ScriptFileText(console);
    // Checked before the comparison, so that a runner which wrote an empty script is reported as
    // such and not as one long difference.
    ASSERT_THAT(consoleScript, HasSubstr("CREATE TABLE"));
    CompareWizardAndConsoleScripts(wizardScript, consoleScript);
    testing::KeepScriptForGrammarCheck(script.string());
    testing::KeepScriptForGrammarCheck(console.string());
}

// SQLite sources whose defaults, unique texts and checks the conversion must write as a server
// reads them. The wizard's script road and the console runner on the project it saved write the
// same script (but for what Transfer Type chose), and the grammar check parses both.
struct TScriptSource {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores, and each source needs a name of its own.
    const char* Name;
    const char* Sql;                  // empty: the example's shop
    int Tables;                       // tables offered and copied
    std::vector<std::string> Written; // whole lines the script holds (a column's without its comma)
    std::vector<std::string> Absent;  // texts it must not hold
};

// GoogleTest finds this by the argument's type and prints the short name in its messages, where it
// would otherwise dump the struct's bytes.
void PrintTo(const TScriptSource& c, std::ostream* out) { *out << c.Name; }

class WizardScriptRoad : public WizardRun, public ::testing::WithParamInterface<TScriptSource> {
protected:
    // SetUp of the base class asks for this text when it builds the shop, so each parameter gets
    // its own database. The empty text of the first one keeps the example's shop.
    std::string SourceSql() const override { return GetParam().Sql; }
};

// The lines of a script without their line ends, and without the comma that parts a column
// from the next.
std::vector<std::string> ScriptLines(const std::string& script)
{
    std::vector<std::string> lines;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        // The carriage return has to go first, since it stands behind the comma: "  [qty] int NOT
        // NULL,\\r" loses the return, then the comma, and can then be compared with the expected
        // line as a whole.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.back() == ',')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST_P(WizardScriptRoad, TheWizardAndTheConsoleRunnerWriteOneScriptThatParses)
{
    const TScriptSource& c = GetParam();
    const std::filesystem::path script = Shop->Folder / "wizard.sql";
    const std::string project = (Shop->Folder / "Project1.xml").string();
    ASSERT_NO_FATAL_FAILURE(WalkTheScriptRoad(script, project));
    // For a source with one table this gives "1 of 1 object(s)", so a table that is skipped, or an
    // extra one that is offered, changes the text.
    const std::string copied = std::to_string(c.Tables) + " of " + std::to_string(c.Tables) + " object(s)";
    EXPECT_THAT(W->LastClosingText(), HasSubstr(copied + " has been copied successfully."));
    const std::string wizardScript = ScriptFileText(script);
    testing::KeepScriptForGrammarCheck(script.string());

    const std::filesystem::path console = Shop->Folder / "console.sql";
    const auto [code, output] = RunConsole({project, "-script=" + console.string()});
    ASSERT_EQ(code, 0) << output;
    EXPECT_THAT(output, HasSubstr(copied + " has been copied successfully."));
    const std::string consoleScript = ScriptFileText(console);
    testing::KeepScriptForGrammarCheck(console.string());

    const std::vector<std::string> lines = ScriptLines(wizardScript);
    // Written lines must match whole lines, so a wrong length or a missing NULL cannot hide inside
    // a longer line. Absent texts are searched for anywhere in the script.
    for (const std::string& line : c.Written)
        EXPECT_THAT(lines, ::testing::Contains(line)) << wizardScript;
    for (const std::string& text : c.Absent)
        EXPECT_THAT(wizardScript, Not(HasSubstr(text)));
    CompareWizardAndConsoleScripts(wizardScript, consoleScript);
}

// The expected lines follow from the sources. The default 'n''a' must become N'n''a'; N'n''''a'
// would mean its quote was doubled twice. Row 1 of table d gives only its id, so its VALUES show
// the defaults the source filled in. In unique_texts, code takes 20 characters of two bytes, 40 of
// the 900 bytes of the key, which leaves 860 bytes or nvarchar(430) for name; body is in no index
// and stays nvarchar(max). The final lambda names each test after its source.
INSTANTIATE_TEST_SUITE_P(
    Sources, WizardScriptRoad,
    ::testing::Values(
        TScriptSource{"example_shop", "", 4, {}, {}},
        TScriptSource{"quoted_defaults_and_boolean_words",
                      "CREATE TABLE d (id INTEGER PRIMARY KEY, a TEXT DEFAULT 'n''a', b VARCHAR(5) DEFAULT 'yes',\n"
                      "  c VARCHAR(5) DEFAULT 'false', e VARCHAR(1) DEFAULT '0', f VARCHAR(1) DEFAULT '1',\n"
                      "  g BOOLEAN DEFAULT TRUE, h BOOLEAN DEFAULT false, i INTEGER DEFAULT 7, j REAL DEFAULT -1.5);\n"
                      "INSERT INTO d (id) VALUES (1);\n"
                      "INSERT INTO d VALUES (2, 'it''s', 'no', 'true', '1', '0', 0, 1, -3, 2.5);\n",
                      1,
                      {"  [a] nvarchar(max) DEFAULT N'n''a' NULL", "  [b] nvarchar(5) DEFAULT N'yes' NULL",
                       "  [c] nvarchar(5) DEFAULT N'false' NULL", "  [e] nvarchar(1) DEFAULT N'0' NULL",
                       "  [f] nvarchar(1) DEFAULT N'1' NULL", "  [g] bit DEFAULT 1 NULL", "  [h] bit DEFAULT 0 NULL",
                       "  [i] int DEFAULT 7 NULL", "  [j] float DEFAULT -1.5 NULL",
                       "(1,N'n''a',N'yes',N'false',N'0',N'1',1,0,7,-1.5)"},
                      {"N'n''''a'"}},
        // The index over (code, name) keys at most 900 bytes: name takes what code leaves.
        TScriptSource{"unique_texts",
                      "CREATE TABLE u (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, code VARCHAR(20) UNIQUE,\n"
                      "  body TEXT);\n"
                      "CREATE UNIQUE INDEX ix_u_code_name ON u (code, name);\n"
                      "INSERT INTO u VALUES (1, 'Ёлка', 'A1', 'long text'), (2, 'tree', NULL, NULL);\n",
                      1,
                      {"  [name] nvarchar(430) NOT NULL", "  [code] nvarchar(20) NULL", "  [body] nvarchar(max) NULL",
                       "    ([name])", "    ([code])", "    ([code], [name])", "(1,N'Ёлка',N'A1',N'long text')"},
                      {}},
        // The source's checks are not carried (the source model holds none); their quoted texts
        // must not unsettle the rest.
        TScriptSource{"checks_in_the_source",
                      "CREATE TABLE c (id INTEGER PRIMARY KEY, qty INTEGER NOT NULL CHECK (qty >= 0),\n"
                      "  price NUMERIC(10,2) CHECK (price > 0 AND price < 1000), kind TEXT CHECK (kind IN ('a', 'b''c')),\n"
                      "  CONSTRAINT ck_qty_price CHECK (qty < 100 OR price < 10));\n"
                      "INSERT INTO c VALUES (1, 5, 9.5, 'a'), (2, 0, 999.99, 'b''c');\n",
                      1,
                      {"  [qty] int NOT NULL", "  [price] numeric(10, 2) NULL", "(2,0,999.99,N'b''c')"},
                      {}}),
    [](const ::testing::TestParamInfo<TScriptSource>& info) { return std::string(info.param.Name); });

// As a user would: the Filter button of the customers row opens the designer, two criteria
// are set in Design View, the project is saved, and the console runner's script holds only
// the rows the filter lets through.
TEST_F(WizardRun, AFilterSetInTheDesignerIsSavedAndTheConsoleRunnerCopiesOnlyMatchingRows)
{
    ToMigrationType();
    W->rbImport->setChecked(true);
    Next();
    SetDestination();
    Next();
    ASSERT_EQ(W->ActivePage(), W->tsDataTables);
    W->DataTablesFrame->aSetAllToInsertAll->trigger();
    // Stays at -1 when no row has customers as its source. The assertion after the loop then stops
    // the test before that value is used as a row number.
    int row = -1;
    for (int r = 0; r < W->DataTablesFrame->RowCount(); ++r)
        if (W->DataTablesFrame->RowSourceTable(r) == "customers")
            row = r;
    ASSERT_GE(row, 0);
    test::OnNextModal([](QDialog& d) {
        auto& f = static_cast<TfmDataFilterBuilder&>(d);
        ASSERT_EQ(f.pcPages->currentWidget(), f.tsDesignView);
        TFilterControl& control = *f.FilterControl;
        // The root joins its conditions with OR, which must be chosen here: with AND no row could
        // have both cities and nothing would be copied.
        control.Root().BoolOperator = TFilterBoolOperator::Or;
        for (const char* city : {"'London'", "'Cork'"}) {
            TFilterCriterion& c = control.AddCondition(control.Root());
            c.ItemIndex = f.IndexOfFilterField("city");
            // The value is SQL text and brings its own quotes. It goes into the filter as it
            // stands, giving city = 'London'.
            c.Value = city;
        }
        d.accept();
    });
    W->DataTablesFrame->EditRowFilter(row);
    // The accepted dialog must have stored the criteria as one condition text, and the grid cell
    // shows only "Yes", not the filter itself.
    EXPECT_EQ(W->DataTablesFrame->RowInfo(row).RowFilter, "city = 'London' OR city = 'Cork'");
    EXPECT_EQ(W->DataTablesFrame->RowFilterCell(row), "Yes");
    while (W->ActivePage() != W->tsSummary())
        Next();
    const std::string file = (Shop->Folder / "filtered.xml").string();
    ASSERT_TRUE(W->SaveProject(file));
    EXPECT_THAT(ReadFileText(file), HasSubstr("<SourceWhereFilter>city = 'London' OR city = 'Cork'</SourceWhereFilter>"));
    TExecProcess runner;
    const std::string script = (Shop->Folder / "filtered.sql").string();
    runner.Arguments = {ORVEX_CAPP_PATH, file, "-script=" + script};
    runner.CaptureOutput = true;
    std::string output;
    runner.OnOutput = [&](const std::string& line) { output += line + "\n"; };
    runner.Execute();
    ASSERT_EQ(runner.ExitCode(), 0) << output;
    // Decoded from 16-bit units before the search, since plain 8-bit names would not be found in
    // the raw bytes.
    const std::string bytes = ReadFileText(script); // UTF-16
    const std::string written =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), static_cast<qsizetype>(bytes.size() / 2))
            .toStdString();
    EXPECT_THAT(written, HasSubstr("Ada Lovelace"));
    // The quote in the name is doubled because the name stands inside an SQL string literal.
    EXPECT_THAT(written, HasSubstr("O''Brien"));
    // Only the plain end of the name is searched for, so the result does not depend on how the ü
    // was written.
    EXPECT_EQ(written.find("ller"), std::string::npos) << "Jürgen Müller lives in München";
    EXPECT_THAT(written, HasSubstr("Tea pot")) << "other tables are copied whole";
}

TEST_F(WizardRun, ALoadedProjectComesBackAsDataOnlyOnline)
{
    const std::string file = (Shop->Folder / "p.xml").string();
    // The stream is a temporary that is destroyed at the end of this statement, which closes the
    // file before the wizard reads it. A block size of 0, a commit count of -3 and an unknown
    // charset are put in to see how loading treats values the pages cannot show.
    std::ofstream(file) << "<?xml version=\"1.0\"?>\n<Root><SourceDatabase><ConnectionType>ODBCFileDSN</ConnectionType>"
                           "<DBName>/tmp/shop.dsn</DBName></SourceDatabase><DestinationDatabase><Host>h</Host>"
                           "<DBName>Shop</DBName><WinAuth>True</WinAuth></DestinationDatabase><UserScripts><DestDB>"
                           "<BeforeImport><item0>DELETE FROM t</item0></BeforeImport><AbortOnError>True</AbortOnError>"
                           "</DestDB></UserScripts><DataOptions><RecordsInBlock>0</RecordsInBlock><CommitBlock>True"
                           "</CommitBlock><CommitBlockCount>-3</CommitBlockCount><SourceDBCharset>nonesuch"
                           "</SourceDBCharset></DataOptions></Root>";
    // Set to the opposite of what is expected, so that loading has to switch the page back to an
    // online transfer and cannot pass by leaving the default alone.
    W->rbGenerateScript->setChecked(true);
    test::ExpectBox("has been successfully loaded", QDialog::Rejected); // the go-to-page dialog
    W->LoadProjectFile(file);
    EXPECT_TRUE(W->rbImport->isChecked());
    EXPECT_TRUE(W->rbTransferOnline->isChecked());
    // Both numbers are raised to 1: the 0 records in a block and the commit count of -3.
    EXPECT_EQ(W->seRecordsInBlock->value(), 1);
    EXPECT_EQ(W->seCommitBlockCount->value(), 1);
    EXPECT_EQ(W->cbCharset->currentIndex(), 0) << "an unknown charset selects \"Unknown\"";
    EXPECT_TRUE(W->ODBCConnectFrame->GetFileDSN());
    EXPECT_EQ(W->ODBCConnectFrame->GetDBName(), "/tmp/shop.dsn");
    EXPECT_EQ(W->seDestBeforeScript->seSQLEdit()->text().toStdString(), "DELETE FROM t");
    EXPECT_TRUE(W->cbDestAbortOnError->isChecked());
    EXPECT_EQ(W->DestinationFrame->GetHost(), "h");
    EXPECT_EQ(W->ActivePage(), W->tsWelcome()) << "the Welcome page stays";

    // Saved again, the project keeps what the pages show.
    TMsProjectInfo again;
    // The values come from the controls, not from the file. The corrected block size of 1 is
    // therefore what gets stored, and the unknown charset turns into an empty one.
    W->FillProject(again);
    EXPECT_EQ(again.SourceDatabase().ConnectionType, "ODBCFileDSN");
    EXPECT_EQ(again.DataOptions().RecordsInBlock, 1);
    EXPECT_EQ(again.DataOptions().SourceDBCharset, "");
    EXPECT_EQ(again.UserScripts().DestDB.BeforeImport.Count(), 1);
    EXPECT_FALSE(again.ScriptMode);
}

// ---------------------------------------------------------------------------------------------

struct TLines : ISummaryWriter {
    std::vector<std::string> Lines;
    // Titles get a "# " in front, so that a comparison of the lines also shows which of them are
    // headings.
    void AddTitle(const std::string& text) override { Lines.push_back("# " + text); }
    void AddLine(const std::string& text) override { Lines.push_back(text); }
};

TEST(ProjectSummary, TablesSayTheirModeAndKeysAndFileSourcesAreODBC)
{
    TMsProjectInfo project;
    project.SourceDatabase().ConnectionType = "ODBCFileDSN";
    project.SourceDatabase().DBName = "shop.dsn";
    project.DestinationDatabase().Host = "srv";
    project.DestinationDatabase().DBName = "Shop";
    struct Case {
        TDataImportMode Mode;
        bool Key;
        const char* Line;
    };
    // Insert All does not mention keys even though one is set. Update and Insert or Update name
    // the key fields or say that there are none, since those modes need them to find the rows.
    const Case cases[] = {{dimInsertAll, true, "dbo.a <- a (Insert All)"},
                          {dimUpdate, false, "dbo.a <- a (Update, Key fields are not defined)"},
                          {dimInsertUpdate, true, "dbo.a <- a (Insert or Update, Key fields: id)"}};
    // All three tables go into one project, which is described once after the loop. The summary
    // must therefore list them in the order in which they were added.
    for (const Case& c : cases) {
        TImportTable& t = project.ImportTableList().Add();
        t.Imported = true;
        t.SourceTable = "a";
        t.DestTable = "dbo.a";
        t.DataImportMode = c.Mode;
        TImportField& f = t.Fields.Add();
        f.DestField = "id";
        f.KeyField = c.Key;
    }
    TLines writer;
    TMigrateProjectDescriptor().Describe(project, writer);
    EXPECT_THAT(writer.Lines, ElementsAre("# Connection type: ODBC Driver", "Database: shop.dsn", "# Destination database",
                                          "Host: srv", "Database: Shop", "# Tables:", cases[0].Line, cases[1].Line,
                                          cases[2].Line));
}

// ---------------------------------------------------------------------------------------------

// The file's text with the date and the program's version masked.
std::string MaskDate(std::string text)
{
    for (const std::string element : {"Date", "ProductVersion"}) {
        // The 2 added to the name's length stands for the angle brackets: for <Date> the value
        // begins 6 characters after the tag. Only what lies between the tags is replaced, and an
        // element that is not there leaves the text as it is, so a changed layout still shows up
        // against the golden file.
        const auto at = text.find("<" + element + ">");
        const auto end = text.find("</" + element + ">");
        if (at != std::string::npos && end != std::string::npos)
            text.replace(at + element.size() + 2, end - at - element.size() - 2, "MASKED");
    }
    return text;
}

struct DetailedLog : ::testing::Test {
    QTemporaryDir Dir;
    // Paths lie in the test's own temporary directory, which is removed together with the fixture.
    std::string File(const char* name) const { return (std::filesystem::path(Dir.path().toStdString()) / name).string(); }
};

TEST_F(DetailedLog, LayoutMatchesTheGoldenFileAndTheChecksumCoversEveryByte)
{
    TMsProjectInfo project;
    project.SourceDatabase().ConnectionType = "ODBC";
    project.SourceDatabase().DBName = "OrvexShop";
    TImportTable& t = project.ImportTableList().Add();
    t.Imported = true;
    t.SourceTable = "customers";
    t.DestTable = "dbo.customers";
    TMsSqlDatabase source;
    source.SetName("OrvexShop");
    source.Tables().Add()->Name = "customers";
    TStringList script, transfer;
    script.Add("CREATE TABLE [dbo].[customers] ([id] int)");
    transfer.Add("Copying data from customers to dbo.customers...");
    // The escapes spell "été" in UTF-8, so the layout and the checksum are also tested on bytes
    // outside ASCII.
    transfer.Add("Records inserted: 5 -- \xC3\xA9t\xC3\xA9");
    const std::string sqlLog = File("sql.log");
    // A little-endian UTF-16 log: the byte-order mark followed by "IN". The length of 6 is given
    // explicitly, because the text holds zero bytes and would otherwise end after the "I".
    std::ofstream(sqlLog, std::ios::binary) << std::string("\xFF\xFE" "I\0N\0", 6);
    TDetailedLog log;
    log.ProductName = "Orvex";
    // The log keeps pointers to the project, the source and the line lists. These locals must stay
    // alive until SaveToFile has returned.
    log.Project = &project;
    log.SourceDatabase = &source;
    log.ScriptLines = &script;
    log.TransferLogLines = &transfer;
    log.SQLLogFileName = sqlLog;
    log.SaveToFile(File("log.xml"));
    const std::string text = ReadFileText(File("log.xml"));
    const std::string golden = ReadFileText(ORVEX_SOURCE_DIR "/wizard/tests/data/detailed-log.golden");
    // The checksum is the last line of the file. The body it covers ends before the line break in
    // front of it, so that break is not part of the sum.
    const auto sum = text.rfind("\r\n");
    ASSERT_NE(sum, std::string::npos);
    const std::string body = text.substr(0, sum);
    // One line end at the close of the golden file is left out of the comparison, because the body
    // has none there.
    EXPECT_EQ(MaskDate(body), golden.substr(0, golden.size() - (golden.size() && golden.back() == '\n' ? 1 : 0)));
    const std::string digest = text.substr(sum + 2);
    EXPECT_THAT(digest, ::testing::MatchesRegex("[0-9A-F]{32}"));
    EXPECT_EQ(MD5Hex(body), digest);
    // Changes the lowest bit of the first, the middle and the last byte in turn. Each change has
    // to give another sum, which shows that neither end of the body is left out.
    for (std::size_t at : {std::size_t(0), body.size() / 2, body.size() - 1}) {
        std::string changed = body;
        changed[at] ^= 1;
        EXPECT_NE(MD5Hex(changed), digest) << at;
    }
}

TEST_F(DetailedLog, BlocksAndTheSQLLogAreCutWithANotice)
{
    const std::string notice = "...............................................\r\nText was truncated!";
    struct Case {
        int Lines, Length;
        int Written;
        bool Cut;
    };
    // 200 lines of 100 characters: the 99th line brings the count to 10098; 99 lines of 99
    // characters count exactly 9999.
    for (const Case c : {Case{200, 100, 99, true}, Case{99, 99, 99, false}}) {
        // Each line counts with two more characters for its line end. In the first case 98 lines
        // make 98 x 102 = 9996, still below the limit, so the 99th is written in full and the
        // block stops after it. In the second, 99 x 101 = 9999 and nothing is cut.
        TStringList lines;
        for (int i = 0; i < c.Lines; ++i)
            lines.Add(std::string(static_cast<std::size_t>(c.Length), 'x'));
        TDetailedLog log;
        log.TransferLogLines = &lines;
        log.SaveToFile(File("log.xml"));
        const std::string text = ReadFileText(File("log.xml"));
        const auto block = text.find("<!-- Transfer data log");
        ASSERT_NE(block, std::string::npos);
        const std::string line = std::string(static_cast<std::size_t>(c.Length), 'x');
        std::size_t count = 0;
        // The search goes on behind the line just found. Going on by one character could count
        // overlapping runs of x more than once.
        for (auto at = text.find(line, block); at != std::string::npos; at = text.find(line, at + line.size()))
            ++count;
        EXPECT_EQ(count, static_cast<std::size_t>(c.Written));
        EXPECT_EQ(text.find(notice) != std::string::npos, c.Cut);
    }
    // One size exactly at the limit and one a byte above it. The final byte is a z: at 10000 it
    // must still be copied, at 10001 it is the byte that falls away.
    for (const std::size_t size : {std::size_t(10000), std::size_t(10001)}) {
        std::string bytes(size, 'a');
        bytes.back() = 'z';
        std::ofstream(File("sql.log"), std::ios::binary) << bytes;
        TDetailedLog log;
        log.SQLLogFileName = File("sql.log");
        log.SaveToFile(File("log.xml"));
        const std::string text = ReadFileText(File("log.xml"));
        const auto at = text.find("\r\n<!-- SQL errors log\r\n");
        ASSERT_NE(at, std::string::npos);
        // The marker is 23 characters long with both its line breaks, so the copied log starts
        // right behind it.
        const std::string copied = text.substr(at + 23, 10000);
        EXPECT_EQ(copied, bytes.substr(0, 10000));
        // At the limit the comment closes at once. One byte more, and a line break with the notice
        // stands before the closing mark; the 5 added to the notice's length are these two and
        // three characters.
        if (size == 10000)
            EXPECT_EQ(text.substr(at + 23 + 10000, 3), "-->");
        else
            EXPECT_EQ(text.substr(at + 23 + 10000, notice.size() + 5), "\r\n" + notice + "-->");
    }
    TDetailedLog log;
    log.SQLLogFileName = File("missing.log");
    // A log file that is named but cannot be read is an error, and it must be raised before the
    // target is created, so that no half-written log is left behind.
    EXPECT_THROW(log.SaveToFile(File("none.xml")), Exception);
    EXPECT_FALSE(std::filesystem::exists(File("none.xml"))) << "nothing is written";
}

// The text of the first element of that name, its XML escapes undone.
std::string ElementText(const std::string& xml, const std::string& name)
{
    // The closing tag is searched for from the opening one onwards. If either is missing, a text
    // in parentheses comes back, which a failed comparison then shows to the reader.
    const auto at = xml.find("<" + name + ">");
    const auto end = xml.find("</" + name + ">", at);
    if (at == std::string::npos || end == std::string::npos)
        return "(no <" + name + ">)";
    QString text = QString::fromStdString(xml.substr(at + name.size() + 2, end - at - name.size() - 2));
    // The ampersand has to be undone last. If it came first, the stored text "&amp;lt;" would turn
    // into "&lt;" and then wrongly into "<".
    text.replace("&quot;", "\"").replace("&apos;", "'").replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
    return text.toStdString();
}

// The source connection text of the OLE DB page goes into the detailed log with every password
// value emptied, braces, quotes and doubled closing characters included.
TEST(DetailedLogPasswords, NoPasswordCharacterOfTheSourceReachesTheLog)
{
    QTemporaryDir dir;
    testing::TWizardShop shop;
    TfmMsWizard w;
    w.SetProgramArguments({});
    w.show();
    w.rbOleDB->setChecked(true);
    struct Case {
        const char* In;
        const char* Out;
        std::vector<std::string> Secret; // pieces of the password
    };
    // Only the value goes; the keyword and the rest of the string stay. In PWD={se}}c;ret};UID=u
    // the doubled brace belongs to the value, so it ends at the single brace and UID=u is kept.
    // Blanks around a quoted value are dropped with it, and a brace that is not closed takes
    // everything up to the end. The pieces are chosen on both sides of such characters, so a value
    // cut off too early is caught.
    const Case cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=x1",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=", {"x1"}},
        {"DSN=shop;UID=sa;PWD=s3cret;", "DSN=shop;UID=sa;PWD=;", {"s3cret"}},
        {"Server=h; password = 'a;b' ;Database=d", "Server=h; password =;Database=d", {"a;b"}},
        {"pwd={x;y}", "pwd=", {"x;y"}},
        {"DSN=x;PWD={se}}c;ret};UID=u", "DSN=x;PWD=;UID=u", {"se}", "c;ret", "ret}"}},
        {"Password=\"a\"\"b;c\";User ID=u", "Password=;User ID=u", {"a\"", "b;c", ";c\""}},
        {"Provider=x;Password='it''s;here';Jet OLEDB:Database Password={t}}w;o}", "Provider=x;Password=;Jet OLEDB:Database Password=",
         {"it'", "s;here", "here'", "t}", "w;o"}},
        {"PWD={open;to the end", "PWD=", {"open;to", "the end"}},
        {"OrvexShop", "OrvexShop", {}},
    };
    for (const Case& c : cases) {
        w.OleDBConnectFrame->SetDBName(c.In);
        const std::string file = (std::filesystem::path(dir.path().toStdString()) / "log.xml").string();
        w.SaveDetailedLog(file);
        const std::string text = ReadFileText(file);
        // The XML part ends where the first comment block begins, and the element is read from
        // that part. The password pieces are searched for in the whole file, blocks included.
        const auto scripts = text.find("\r\n<!--");
        const std::string xml = text.substr(0, scripts);
        EXPECT_EQ(ElementText(xml, "DBName"), c.Out) << c.In;
        for (const std::string& piece : c.Secret)
            EXPECT_EQ(text.find(piece), std::string::npos) << c.In << ": " << piece;
    }
    // The generated table: no password in any encoding.
    for (const orvex::testing::TSecretCase& c : orvex::testing::ConnectionStringSecretCases()) {
        w.OleDBConnectFrame->SetDBName(c.Text);
        const std::string file = (std::filesystem::path(dir.path().toStdString()) / "log.xml").string();
        w.SaveDetailedLog(file);
        // SecretTrace must come back empty for each entry of the table; any other text is printed
        // together with the name and the input of the case.
        EXPECT_EQ(orvex::testing::SecretTrace(ReadFileText(file), c.Secrets), "") << c.Name << ": " << c.Text;
    }
}

// What a user can read in a window: labels, buttons, boxes other than password boxes, combo
// boxes with their lists, editors, and the items of lists, trees and tables.
std::string ShownTexts(QWidget& window)
{
    std::string out;
    auto add = [&](const QString& text) { out += text.toStdString() + "\n"; };
    // A std::function, because the lambda calls itself for the children and a plain auto variable
    // cannot be used in its own initializer. Children are followed under column 0 only, where Qt
    // models keep them by convention; following them under each column could list the same items
    // repeatedly.
    std::function<void(const QAbstractItemModel&, const QModelIndex&)> items = [&](const QAbstractItemModel& model,
                                                                               const QModelIndex& parent) {
        for (int row = 0; row < model.rowCount(parent); ++row)
            for (int column = 0; column < model.columnCount(parent); ++column) {
                const QModelIndex index = model.index(row, column, parent);
                add(model.data(index).toString());
                if (column == 0)
                    items(model, index);
            }
    };
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Asks whether the widget would be visible within this window, so the pages of a stack
        // that are not in front are left out, whether or not the window itself is on screen.
        if (!w->isVisibleTo(&window))
            continue;
        // A line edit that hides its input fails the echo-mode condition, falls through to the
        // later casts, matches none of them and adds nothing. For a combo box the whole list is
        // read as well as the current text, since a user can open the list.
        if (auto* label = qobject_cast<QLabel*>(w))
            add(label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(button->text());
        else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->echoMode() == QLineEdit::Normal)
            add(edit->text());
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            items(*combo->model(), {}), add(combo->currentText());
        else if (auto* text = qobject_cast<QTextEdit*>(w))
            add(text->toPlainText());
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            add(plain->toPlainText());
        else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model())
            items(*view->model(), view->rootIndex());
    }
    return out;
}

// A user on the OLE DB road with the ODBC string the README documents, its password nested in
// Extended Properties, and a destination password: after the walk, the run with its automatic
// detailed log, the saved project, the closed wizard (options, registry) and a console run of
// that project with a log, no file under the home folder holds either password, in 8-bit or
// 16-bit text; the saved project still carries both, sealed, and the runner connects with them.
TEST_F(WizardRun, NoPasswordOfANestedConnectionStringReachesAnyFileOrLog)
{
    // Two different words, so a failure tells whether the source's or the destination's password
    // got through.
    const std::string nested = "nestedPw9", destination = "destPw7";
    // Every page the walk passes shows neither password (its shot is written to be looked at).
    int shot = 0;
    // Called after each page is filled in. The counter gives the shots their own names, in the
    // order of the walk, and the same name marks a failed check.
    auto look = [&] {
        const std::string name = "nested-password-" + std::to_string(++shot);
        EXPECT_TRUE(test::SaveScreenshot(*W, QString::fromStdString("wizard-" + name)));
        const std::string shown = ShownTexts(*W);
        EXPECT_EQ(shown.find(nested), std::string::npos) << name << ":\n" << shown;
        EXPECT_EQ(shown.find(destination), std::string::npos) << name << ":\n" << shown;
    };
    Next();
    W->rbOleDB->setChecked(true);
    Next();
    ASSERT_EQ(W->ActivePage(), W->tsSourceDatabase);
    W->OleDBConnectFrame->SetDBName("Provider=MSDASQL;Extended Properties=\"DSN=OrvexShop;UID=u;PWD=" + nested + "\"");
    look();
    // Has to be queued before the click, because Next brings up the question and waits for its
    // answer before it leaves the page.
    test::OnNextModal([](QDialog& d) { d.done(mrYes); }); // the advice against MSDASQL
    Next();
    ASSERT_EQ(W->ActivePage(), W->tsSourceObjectsToExtract);
    look();
    Next();
    ASSERT_EQ(W->ActivePage(), W->tsMigrationType);
    W->rbImport->setChecked(true);
    look();
    Next();
    ASSERT_EQ(W->ActivePage(), W->tsTransferType);
    SetDestination();
    W->DestinationFrame->SetPassword(destination);
    look();
    Next();
    ASSERT_EQ(W->ActivePage(), W->tsDataTables);
    W->DataTablesFrame->aSetAllToInsertAll->trigger();
    look();
    // At most five more pages are expected before the Summary. A page that does not let go ends
    // the loop, and the assertion below reports it.
    for (int guard = 0; guard < 5 && W->ActivePage() != W->tsSummary(); ++guard) {
        Next();
        look();
    }
    ASSERT_EQ(W->ActivePage(), W->tsSummary());
    // Shows that the Summary does print the connection string with its password masked. The checks
    // for the bare password would also pass if the string were not shown at all.
    EXPECT_NE(ShownTexts(*W).find("PWD=***"), std::string::npos) << ShownTexts(*W);
    auto& options = static_cast<TMigrateOptions&>(W->Options());
    options.EnableAutoLogSaving = true;
    std::filesystem::create_directories(Shop->Folder / "logs");
    options.AutoLogDir = (Shop->Folder / "logs").string();
    // Without this the close() below could stop at a question that no queued handler answers.
    options.ConfirmExit = false;
    const std::string project = (Shop->Folder / "nested.xml").string();
    ExpectRunEnd(project);
    Finish();
    ASSERT_EQ(W->ActivePage(), W->tsFinish());
    EXPECT_THAT(W->LastClosingText(), HasSubstr("3 of 3 object(s) has been copied successfully."));
    // Closed before the folder is searched, so that files written on closing are searched as well.
    W->close();

    const std::string xml = ReadFileText(project);
    // Only the password inside the nested string is replaced by its sealed form; the data source
    // and user name around it stay readable. The destination's password is sealed as a whole.
    EXPECT_THAT(ElementText(xml, "DBName"), HasSubstr("Extended Properties=\"DSN=OrvexShop;UID=u;PWD=protected1_"));
    EXPECT_THAT(ElementText(xml, "Password"), ::testing::StartsWith("protected1_"));
    TExecProcess runner;
    // Started without -script=, so the runner has to connect to both sides. Exit code 0 therefore
    // also shows that it could recover the passwords from their sealed form.
    runner.Arguments = {ORVEX_CAPP_PATH, project, "-log=" + (Shop->Folder / "runner.log").string()};
    runner.CaptureOutput = true;
    std::string output;
    runner.OnOutput = [&](const std::string& line) { output += line + "\n"; };
    runner.Execute();
    EXPECT_EQ(runner.ExitCode(), 0) << output;
    EXPECT_THAT(output, Not(HasSubstr(nested)));

    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Shop->Folder)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        const std::string bytes = ReadFileText(entry.path());
        for (const std::string& secret : {nested, destination}) {
            std::string wide;
            // A zero byte after each character gives the little-endian 16-bit form of an ASCII
            // word, which a search for the plain word would miss.
            for (char c : secret)
                wide += std::string{c, '\0'};
            EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path() << ": " << secret;
            EXPECT_EQ(bytes.find(wide), std::string::npos) << entry.path() << ": " << secret << " (16-bit)";
        }
    }
    // Guards against an empty search: with no files found, the loop above would pass without
    // having looked at anything.
    EXPECT_GE(files, 5); // the project, the detailed log, the runner's log, the options, the registry
}

} // namespace
} // namespace orvex

namespace orvex {
namespace {

using testing::Shoot;

// A data-only walk on the shop database into the recording driver, each later page shot.
TEST(Screenshots, WizardDataPagesTransferLogAndFilterEditor)
{
    testing::TWizardShop shop;
    TfmMsWizard w;
    w.SetProgramArguments({});
    // A fixed size, so that the shots of the pages have the same dimensions from one run to the
    // next.
    w.resize(900, 680);
    w.show();
    auto next = [&] { w.NextButton()->click(); };
    next();
    next();
    w.ODBCConnectFrame->cbUserODBCDSN()->setCurrentText("OrvexShop");
    next();
    next();
    w.rbImport->setChecked(true);
    next();
    w.DestinationFrame->SetSpecAuth(false);
    w.DestinationFrame->SetHost("recorder");
    w.DestinationFrame->SetLogin("sa");
    w.DestinationFrame->SetPassword("secret");
    w.DestinationFrame->SetDBName("Shop");
    next();
    ASSERT_EQ(w.ActivePage(), w.tsDataTables);
    // Row 1 is set to be copied while row 0 is given the focus and, after this shot, a filter.
    w.DataTablesFrame->SetRowMode(1, "Insert All");
    w.DataTablesFrame->FocusRow(0);
    Shoot(w, "tables-to-copy");
    test::OnNextModal([](QDialog& d) {
        auto& f = static_cast<TfmDataFilterBuilder&>(d);
        // The condition is typed as SQL and the dialog then switched back to Design View, so the
        // shot shows the designer after it has taken over a written filter. Accepting from there
        // has to keep it, which the "Yes" in the row's cell confirms.
        f.SetActivePage(f.tsSqlView);
        f.SQLEditFrame->seSQLEdit()->setText("city IS NOT NULL OR name LIKE 'A%'");
        f.SetActivePage(f.tsDesignView);
        Shoot(d, "filter-designer");
        d.accept();
    });
    w.DataTablesFrame->EditRowFilter(0);
    EXPECT_EQ(w.DataTablesFrame->RowFilterCell(0), "Yes");
    Shoot(w, "tables-to-copy-filtered");
    next();
    ASSERT_EQ(w.ActivePage(), w.tsScripts);
    w.seDestBeforeScript->seSQLEdit()->setText("DELETE FROM dbo.orders;");
    w.tlScripts->setCurrentItem(w.tlScripts->topLevelItem(1)->child(0));
    Shoot(w, "additional-scripts");
    next();
    ASSERT_EQ(w.ActivePage(), w.tsDataOptions);
    Shoot(w, "data-options");
    next();
    ASSERT_EQ(w.ActivePage(), w.tsSummary());
    Shoot(w, "summary-data-only");
    // The import window while the second table is copied and after the run, as placed.
    bool shotDuring = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        TfmImportProgress* window = ImportWindow();
        // Does nothing until the window exists and has reached task 2. Index 0 is the preparation
        // and index 1 the first table, so the shot is taken during the second. The flag keeps
        // later ticks from taking it again.
        if (shotDuring || !window || window->CurrentTask() < 2)
            return;
        shotDuring = true;
        Shoot(*window, "import-progress-during-run");
    });
    // With an interval of 0 the timer fires each time the run lets events through. The slot refers
    // to local variables, so the timer is stopped once the run is over.
    during.start(0);
    test::OnNextModal([](QDialog& d) { d.done(mrOk); }); // the closing text
    test::OnNextModal([](QDialog& d) {
        auto* window = dynamic_cast<TfmImportProgress*>(&d);
        ASSERT_NE(window, nullptr) << test::BoxText(d).toStdString();
        Shoot(d, "import-progress-after-run");
        // A dash stands for a figure that is not set; after a run the label must still show the
        // number.
        EXPECT_NE(window->LabelText("laProcessed"), "-") << "the run's figures stand after it";
        d.reject();
    });
    test::OnNextModal([](QDialog& d) { d.reject(); }); // the offer to save the project
    w.NextButton()->click();
    during.stop();
    // Fails if the run got past the second table without an event being handled, in which case the
    // picture during the run would be missing.
    EXPECT_TRUE(shotDuring);
    ASSERT_EQ(w.ActivePage(), w.tsFinish());
    Shoot(w, "transfer-log");
}

} // namespace
} // namespace orvex
