// Renders the wizard's windows into PNG files to be looked at (tools/ui-screenshots.sh).
#include "framework/ui/testing/UiTesting.h"
#include "wizard/MsWizard.h"
#include "wizard/Progress.h"
#include "wizard/ProjectDialogs.h"
#include "wizard/ProjectDescriptor.h"

#include "engine/MigrationOptions.h"
#include "engine/ProjectInfo.h"
#include "framework/Classes.h"
#include "framework/ui/MsgDialogs.h"
#include "products/ProductConsts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>
#include <QTextEdit>
#include <QPixmap>
#include <QTemporaryDir>

namespace orvex {
namespace {

// Saves the window under the shared "wizard-" prefix and then hides it, so that it does not stay
// open beside the next one. A failed save is an EXPECT, not an ASSERT, so the remaining windows
// are still rendered.
void ShootAndHide(QWidget& w, const QString& name)
{
    EXPECT_TRUE(test::SaveScreenshot(w, "wizard-" + name));
    w.hide();
}

TEST(Screenshots, WizardPagesProgressWindowsAndProjectDialogs)
{
    QTemporaryDir home;
    // Set before the constants and the wizard are created, so that whatever they look up through
    // this variable lands in the temporary folder, which is deleted when the test ends.
    qputenv("ORVEX_COMMON_DATA_DIR", home.filePath("common").toUtf8());
    SetAppConsts(AppConstsClass<TMsAppConsts>());
    TfmMsWizard wizard;
    wizard.SetProgramArguments({});
    ShootAndHide(wizard, "welcome");
    wizard.SetActivePage(wizard.tsSummary());
    wizard.AddTitle("Connection type: ODBC Driver");
    wizard.AddLine("Database: shop");
    wizard.AddTitle("Tables:");
    wizard.AddLine("dbo.customers <- customers (Insert all records)");
    ShootAndHide(wizard, "summary");
    wizard.SetActivePage(wizard.tsFinish());
    ShootAndHide(wizard, "finish");

    TfmProgress progress;
    // A start figure of 10 followed by a step figure of 4 puts the window in the middle of a run.
    SendProgress(&progress, pcStart, 10);
    SendProgress(&progress, pcStep, 4);
    SendProgressText(&progress, pcStatus, "Reading the tables of the source database");
    ShootAndHide(progress, "progress");

    TfmDetailProgress detail;
    detail.AddTask("Connect to the source");
    detail.AddTask("Read the catalog");
    // The tasks are added first and the start figure of 2 matches their number. The task messages
    // leave the two tasks in different states, so the shot shows more than one of them.
    SendProgress(&detail, pcStart, 2);
    SendProgress(&detail, pcTaskDone, 1);
    SendProgress(&detail, pcTaskState, 0);
    SendProgressText(&detail, pcWarning, "Index idx_x of table orders could not be read.");
    ShootAndHide(detail, "detail-progress");

    TfmImportProgress import;
    import.AddTask("dbo.customers", 1);
    import.AddTask("dbo.orders", 1);
    SendProgress(&import, pcStart, 2);
    SendProgress(&import, pcTaskState, 0);
    // The figures agree with one another in the picture: 198 inserted and 2 failed make the 200
    // processed, out of 500 expected.
    SendProgress(&import, pcRecordsExpected, 500);
    SendProgressText(&import, pcOperation, "Inserting records");
    import.SetProcessed(200);
    import.SetInserted(198);
    import.SetFailed(2);
    // Sent after the three setters, so that the window is brought up to date with their values
    // before it is shot.
    SendProgress(&import, pcRefresh);
    ShootAndHide(import, "import-progress");

    TMsOptions options;
    TfmOptions optionsForm;
    optionsForm.LoadFrom(options);
    ShootAndHide(optionsForm, "options");

    TMSMigrateClassFactory factory;
    TStringList recent;
    recent.Add("/home/user/Documents/Orvex/Projects/shop.xml");
    TfmSelectProject select(factory, recent);
    ShootAndHide(select, "select-project");

    // A project whose source string nests a password two levels deep: the summary masks it.
    {
        TMsProjectInfo nested;
        nested.SourceDatabase().ConnectionType = "OLEDB";
        nested.SourceDatabase().DBName = "Provider=MSDASQL;Extended Properties=\"DRIVER={PostgreSQL Unicode};"
                                         "SERVER=db1;UID=audit_v;pqopt={sslmode=require password=Dp3Secret9}\"";
        // The dialog is given file names, not project objects, so the project has to be on disk
        // before the dialog is built.
        nested.SaveToFile(home.filePath("nested.xml").toStdString());
        TStringList withNested;
        withNested.Add(home.filePath("nested.xml").toStdString());
        TfmSelectProject selectNested(factory, withNested);
        // The one recent file is selected as row 1, not row 0. The description is read as plain
        // text, so formatting cannot split the password and hide a match.
        selectNested.tlRecentProjects->setCurrentRow(1);
        EXPECT_FALSE(selectNested.reProjectDescription->toPlainText().contains("Dp3Secret9"));
        ShootAndHide(selectNested, "select-project-nested-password");
    }

    TfmGotoWizardPage gotoPage("shop.xml", {"Source database", "Tables to copy", "Summary", "Start the process"});
    ShootAndHide(gotoPage, "goto-page");

    TfmSaveProjectDialog save("/home/user/Documents/Orvex/Projects/Project1.xml", options, {});
    ShootAndHide(save, "save-project");

    TfmCreateDesktopShortcut shortcut("", "/home/user/shop.xml", "/home/user/log.txt");
    ShootAndHide(shortcut, "desktop-shortcut");
}

} // namespace
} // namespace orvex
