/*
 * Checks the wizard's start, its page order, and the loading and saving of project files, without
 * a transfer being run. Each test creates a TWizardFixture before the wizard: the fixture points
 * the data and documents folders at a temporary directory, sets the application constants and
 * installs a hook that closes modal boxes as cancelled. The titles of those boxes go into the list
 * shared through Boxes(), which is how a test learns that a warning or a dialog came up. Tests
 * that do not show the window call Initialize() themselves before they touch the options.
 */
#include "wizard/MsWizard.h"

#include "engine/MigrationOptions.h"
#include "engine/ProjectInfo.h"
#include "framework/BaseAppConsts.h"
#include "framework/BaseOptions.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/WizInfoPanel.h"
#include "framework/ui/testing/UiTesting.h"
#include "products/ProductConsts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace orvex {
namespace {

// Every modal box of these tests: its window title is recorded, then it closes as cancelled.
std::vector<QString>& Boxes()
{
    // A function-local static, so the hook and the tests see one list that outlives any fixture.
    // The fixture's constructor empties it, so titles from an earlier test are not counted.
    static std::vector<QString> boxes;
    return boxes;
}

struct TWizardFixture {
    QTemporaryDir Home;
    TWizardFixture()
    {
        // Both variables are set before a test creates its wizard, which therefore starts with no
        // options or recent projects of the real user.
        qputenv("ORVEX_COMMON_DATA_DIR", Home.filePath("common").toUtf8());
        qputenv("XDG_DOCUMENTS_DIR", Home.filePath("Documents").toUtf8());
        SetAppConsts(AppConstsClass<TMsAppConsts>());
        Boxes().clear();
        SetModalHook([](QDialog& d) {
            Boxes().push_back(d.windowTitle());
            // The zero timer closes the box from the event loop instead of from inside the hook.
            // With the box as context object, the call is dropped if the box is destroyed first.
            QTimer::singleShot(0, &d, [&d] { d.done(QDialog::Rejected); });
        });
    }
    ~TWizardFixture()
    {
        // Replaces the recording hook, which would otherwise stay installed for tests that run
        // later in the same program.
        test::InstallModalScript();
    }
    // Writes a project into the temporary folder and returns its path. With complete set to false
    // the database names and the host stay unset, which gives a well-formed file that the wizard
    // still rejects as a project.
    QString WriteProject(const char* name, bool complete)
    {
        TMsProjectInfo project;
        if (complete) {
            project.SourceDatabase().DBName = "shop";
            project.DestinationDatabase().DBName = "Shop";
            project.DestinationDatabase().Host = "db1";
        }
        const QString path = Home.filePath(name);
        project.SaveToFile(path.toStdString());
        return path;
    }
};

TEST(WizardStartUp, WelcomeShowsTheProductAndItsVersion)
{
    TWizardFixture f;
    TfmMsWizard wizard;
    wizard.SetProgramArguments({});
    wizard.show();
    EXPECT_EQ(wizard.WelcomeHeading(), "Velmora Orvex");
    EXPECT_EQ(wizard.WelcomeHint().toStdString(),
              "The Velmora Orvex allows you to import structure and data of tables from any database you can connect "
              "using ODBC driver or OLE DB Provider (SQL Server, Oracle, DB2, Informix, Access, PostgreSQL, MySQL, "
              "Interbase, Firebird, dBase files, Paradox files, etc) to SQL Server.");
    // At the default size the laid-out hint holds all its wrapped lines, below the heading.
    QCoreApplication::processEvents();
    const auto* hint = wizard.tsWelcome()->findChild<QLabel*>("laWelcomeHint");
    const auto* heading = wizard.tsWelcome()->findChild<QLabel*>("laWelcomeHeading");
    ASSERT_TRUE(hint && heading);
    // heightForWidth gives the height the wrapped text needs at the label's present width; a lower
    // label would cut off its last lines.
    EXPECT_GE(hint->height(), hint->heightForWidth(hint->width())) << hint->width() << "x" << hint->height();
    EXPECT_GE(hint->y(), heading->geometry().bottom());
    EXPECT_LE(hint->geometry().right(), wizard.tsWelcome()->width()) << "inside the page";
    QStringList commands;
    for (QAction* a : wizard.OptionsMenu()->actions())
        commands << a->text();
    EXPECT_EQ(commands.mid(0, 2), (QStringList{"Load Data Import Project", "Save Data Import Project..."}));
    wizard.SetActivePage(wizard.tsSummary());
    EXPECT_EQ(wizard.tsSummary()->findChild<QPushButton*>("bSaveProject")->text(), "Save Data Import Project...");
    // Back to Welcome, because the header and Back button checks below describe that page.
    wizard.SetActivePage(wizard.tsWelcome());
    EXPECT_FALSE(wizard.WelcomeVersion().isEmpty());
    EXPECT_EQ(wizard.windowTitle(), "Velmora Orvex");
    EXPECT_FALSE(wizard.Header()->isVisible()) << "no header on the Welcome page";
    EXPECT_FALSE(wizard.BackButton()->isEnabled());
    EXPECT_TRUE(wizard.PostedMessages().empty()) << "no argument and no recent projects post nothing";
}

TEST(WizardStartUp, ArgumentsAndRecentListDecideWhatIsPosted)
{
    TWizardFixture f;
    struct Case {
        QStringList Args;
        bool Recent;
        std::vector<int> Posted;
        std::string Project;
    };
    // An argument starting with a dash and an empty argument both count as no project. A named
    // project wins over the recent list: with both present, only the command-line message is
    // posted.
    const Case cases[] = {
        {{"-x"}, false, {}, ""},
        {{}, false, {}, ""},
        {{}, true, {wpOpenProject}, ""},
        {{"/data/p.xml"}, true, {wpLoadCommandLineProject}, "/data/p.xml"},
        {{""}, false, {}, ""},
    };
    for (const auto& c : cases) {
        TfmMsWizard wizard;
        wizard.SetProgramArguments(c.Args);
        wizard.Initialize();
        if (c.Recent)
            wizard.Options().RecentProjects().Add("/data/old.xml");
        // Switched on in all cases, so that the argument and the recent list alone decide the
        // outcome.
        wizard.Options().AskLoadProject = true;
        // Takes the place of the fixture's hook: boxes are still cancelled, but their titles are
        // not recorded, as this test does not look at them.
        SetModalHook([](QDialog& d) { QTimer::singleShot(0, &d, [&d] { d.done(QDialog::Rejected); }); });
        wizard.show();
        EXPECT_EQ(wizard.PostedMessages(), c.Posted) << (c.Args.isEmpty() ? "" : c.Args[0].toStdString());
        EXPECT_EQ(wizard.CommandLineProject(), c.Project);
        wizard.hide();
    }
}

TEST(WizardProjects, BrokenFileWarnsTopsTheRecentListAndChangesNothing)
{
    TWizardFixture f;
    TfmMsWizard wizard;
    wizard.SetProgramArguments({});
    wizard.Initialize();
    const QString broken = f.Home.filePath("broken.xml");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Two elements are opened and not closed, so reading fails on the XML itself. The second file
    // below is well-formed and fails for its missing databases instead.
    file.write("<?xml version=\"1.0\"?>\n<Root><SourceDatabase>");
    file.close();
    wizard.LoadProjectFile(broken.toStdString());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Warning");
    EXPECT_EQ(wizard.Options().RecentProjects()[0], broken.toStdString());
    EXPECT_EQ(wizard.ActivePage(), wizard.tsWelcome());

    const QString incomplete = f.WriteProject("incomplete.xml", false);
    wizard.LoadProjectFile(incomplete.toStdString());
    EXPECT_EQ(Boxes().size(), 2u) << "an incomplete project is broken too";
}

TEST(WizardProjects, CommandLineProjectOpensTheGoToDialogEvenWithTheMessageOffAndStandsOnceOnTop)
{
    TWizardFixture f;
    const QString good = f.WriteProject("good.xml", true);
    TfmMsWizard wizard;
    wizard.SetProgramArguments({});
    wizard.Initialize();
    wizard.Options().LoadProjectMessage = false;
    wizard.LoadProjectFile(good.toStdString());
    EXPECT_TRUE(Boxes().empty()) << "from the menu: no go-to dialog";
    // The second argument marks the project as coming from the command line; it brings up the
    // go-to dialog although LoadProjectMessage is off.
    wizard.LoadProjectFile(good.toStdString(), true);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Go to Wizard Page");
    wizard.LoadProjectFile(f.WriteProject("other.xml", true).toStdString());
    wizard.LoadProjectFile(good.toStdString());
    const TStringList& recent = wizard.Options().RecentProjects();
    // Loading good, good, other, good leaves two entries: a project loaded again moves to the top
    // instead of being listed twice.
    ASSERT_EQ(recent.Count(), 2);
    EXPECT_EQ(recent[0], good.toStdString());
    EXPECT_EQ(wizard.Options().ProjectDirectory, f.Home.path().toStdString());
}

TEST(WizardPages, NextLeadsToConnectionTypeAndFinishTakesOverOnSummary)
{
    TWizardFixture f;
    TfmMsWizard wizard;
    wizard.SetProgramArguments({});
    wizard.show();
    wizard.NextButton()->click();
    EXPECT_EQ(wizard.ActivePage(), wizard.tsConnectionType);
    EXPECT_TRUE(wizard.Header()->isVisible());
    EXPECT_EQ(wizard.Header()->Caption(), "Step 1. Connection Type");
    wizard.SetActivePage(wizard.tsSummary());
    EXPECT_EQ(wizard.Header()->Caption(), "Step 13. Summary");
    EXPECT_EQ(wizard.NextButton()->text(), "&Finish");
    EXPECT_TRUE(wizard.BackButton()->isEnabled());
    wizard.BackButton()->click();
    // Data Options was not visited here, since the test jumped straight to the Summary. The way
    // back therefore follows the page order, not the pages seen.
    EXPECT_EQ(wizard.ActivePage(), wizard.tsDataOptions);
    wizard.SetActivePage(wizard.tsConnectionType);
    wizard.BackButton()->click();
    EXPECT_EQ(wizard.ActivePage(), wizard.tsWelcome());
    EXPECT_EQ(wizard.NextButton()->text(), "&Next >");
}

TEST(WizardProjects, SavedProjectGoesToTheRecentListAndTheDefaultNameCounts)
{
    TWizardFixture f;
    TfmMsWizard wizard;
    wizard.SetProgramArguments({});
    wizard.Initialize();
    wizard.Options().ProjectDirectory = f.Home.path().toStdString();
    wizard.Options().ProjectCounter = 7;
    // The default name is built from the project directory and the counter: a counter of 7 gives
    // Project7.xml.
    EXPECT_EQ(wizard.GetDefaultProjectFileName(), f.Home.filePath("Project7.xml").toStdString());
    const std::string target = f.Home.filePath("saved.xml").toStdString();
    EXPECT_TRUE(wizard.SaveProject(target));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(target)));
    EXPECT_EQ(wizard.Options().RecentProjects()[0], target);
}

} // namespace
} // namespace orvex
