// Renders every box and form of the library into PNG files to be looked at; under
// tools/ui-screenshots.sh they come from a real X server, otherwise from the offscreen one.
#include "framework/ui/testing/UiTesting.h"

#include "framework/BaseAppConsts.h"
#include "framework/ui/AboutF.h"
#include "framework/ui/BaseForms.h"
#include "framework/ui/FileEdits.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/WizInfoPanel.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QPixmap>

namespace orvex {
namespace {

using test::OnNextModal;

// Supplies the application constants in force while the about box is shown.
class TShotConsts : public TBaseAppConsts {
public:
    std::string ShortProductName() const override { return "Orvex"; }
    std::string ProductTitle() const override { return "Orvex"; }
    std::string ProductHomeURL() const override { return "https://www.example.org/orvex/"; }
};

// A failed save is reported without ending the test, so the remaining pictures are still taken.
void Shoot(QWidget& w, const QString& name) { EXPECT_TRUE(test::SaveScreenshot(w, name)); }

void ShootNextModal(const QString& name)
{
    // The name is captured by value because the step runs after this function has returned, when
    // the referenced string may be gone.
    OnNextModal([name](QDialog& d) {
        Shoot(d, name);
        // Closing comes after the picture, and it lets the blocking call that showed the box
        // return. The callers below ignore the result.
        d.done(1);
    });
}

TEST(Screenshots, MessageBoxesDialogsHeaderAndEdits)
{
    // Each shot is queued just before the call it belongs to. Were a call to show no box, its step
    // would stay queued and the next box would be saved under the wrong name.
    ShootNextModal("info");
    ShowInfo("The project has been saved.\nIt can be run by the console runner or the scheduler.");
    ShootNextModal("warning");
    ShowWarning("The table \"Orders\" has no primary key.");
    ShootNextModal("error");
    ShowError("Unable to connect to the data source: the server refused the login.");
    ShootNextModal("confirm");
    ConfirmYesNo("Do you want to save the project before you exit?");
    ShootNextModal("check");
    bool checked = true;
    MessageDlgCheck("The destination table exists. Replace its rows?", TMsgDlgType::mtConfirmation, mbYesNoCancel,
                    "Apply to every table", checked);
    ShootNextModal("custom");
    MessageDlgCustom("How should the rows be copied?", TMsgDlgType::mtCustom, {"Insert", "Update", "Skip"}, {1, 2, 3}, 0, 2);
    ShootNextModal("input");
    std::string value = "Shop migration";
    InputQueryDlg("Project", "Name of the new project:", value);
    ShootNextModal("login");
    std::string login = "sa", password;
    ShowLoginDialog("Connect to SQL Server", login, password);
    // Kept so that the about box's constants can be replaced again afterwards. With none set
    // before, the pointer is null and TShotConsts stays in force.
    const TBaseAppConsts* previous = AppConsts();
    SetAppConsts(AppConstsClass<TShotConsts>());
    ShootNextModal("about");
    ShowAboutBox();
    if (previous)
        SetAppConsts(*previous);

    // From here on the widgets are not run modally, so they are captured directly and no step is
    // queued.
    TfmBaseDialog dialog;
    dialog.setWindowTitle("Options");
    // The layout gives the widgets added to it to paDialog as children, so they are destroyed
    // along with the dialog and need no delete.
    auto* form = new QFormLayout(dialog.paDialog());
    form->addRow("Project folder:", new TcxDirectoryEdit);
    auto* file = new TcxFilenameEdit;
    // This edit is a save field, while the one below keeps its default kind, so the picture shows
    // both.
    file->SetKind(TDialogKind::dkSave);
    file->SetFileName("/home/user/shop.sql");
    form->addRow("Script file:", file);
    auto* open = new TcxFilenameEdit;
    open->SetFileName("/home/user/shop.xml");
    form->addRow("Project file:", open);
    form->addRow(new QCheckBox("Open the log afterwards"));
    dialog.resize(460, 200);
    Shoot(dialog, "dialog-with-edits");

    TWizardInfoPanel panel;
    panel.SetCaption("Source database");
    panel.SetComments({"Choose the database whose tables you want to move to SQL Server."});
    // A missing resource gives a null QPixmap rather than an error, so that would have to be
    // noticed in the picture.
    panel.SetImage(QPixmap(":/orvex/ui/MAINICON.png"));
    panel.resize(560, 60);
    Shoot(panel, "wizard-header");
}

} // namespace
} // namespace orvex
