/*
 * Checks the wizard header, the base form and dialog, the menu helpers, the link label and the
 * exception guard by calling them directly. Clicks and events are sent from code, and what would
 * reach the user is caught by replaceable callbacks, the link's opener and the error sink. No test
 * here queues a modal step, so a modal box that goes through the hook would fail the running test.
 */
#include "framework/ui/testing/UiTesting.h"

#include "framework/ui/APLinkLabel.h"
#include "framework/ui/BaseForms.h"
#include "framework/ui/UiGuard.h"
#include "framework/ui/WizInfoPanel.h"

#include "platform/base/Exception.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

namespace orvex {
namespace {

TEST(WizardHeader, GradientRunsFromStartToEndRoundingHalvesToEven)
{
    const auto colors = TWizardInfoPanel::BuildGradient(QColor(0, 0, 128), Qt::white);
    ASSERT_EQ(colors.size(), 255u);
    EXPECT_EQ(colors.front(), QColor(0, 0, 128));
    EXPECT_EQ(colors.back(), QColor(255, 255, 255));
    EXPECT_EQ(colors[1], QColor(1, 1, 128));   // 128.5 rounds to the even 128
    EXPECT_EQ(colors[3], QColor(3, 3, 130));   // 129.5 rounds to 130
    // Blue moves 127 * 127 / 254 = 63.5 here, which rounds to the even 64, so 128 + 64 = 192.
    EXPECT_EQ(colors[127], QColor(128, 128, 192)); // 127.5 rounds to 128
}

TEST(WizardHeader, CommentFollowsPageIndexWithinTheList)
{
    TWizardInfoPanel panel;
    EXPECT_EQ(panel.CurrentComment(), "Some comment text");
    panel.SetComments({"first", "second", "third"});
    // Three comments make 0 to 2 the valid indexes: 7 is held to the last line and -1 to the
    // first.
    const std::pair<int, QString> cases[] = {{0, "first"}, {2, "third"}, {7, "third"}, {-1, "first"}};
    for (const auto& [index, text] : cases) {
        panel.SetPageIndex(index);
        EXPECT_EQ(panel.CurrentComment(), text) << index;
    }
}

// A form that answers for its own help context; 42 must come back although no widget was given a
// number.
class THelpForm : public TfmBase, public IFormHelpContext {
public:
    int GetHelpContext() const override { return 42; }
};

TEST(BaseForm, HelpContextComesFromTheFormThenTheFocusedControlThenTheForm)
{
    THelpForm wizard;
    EXPECT_EQ(wizard.CurrentHelpContext(), 42);

    TfmBase plain;
    EXPECT_EQ(plain.CurrentHelpContext(), 0);
    SetHelpContext(&plain, 7);
    auto* box = new QVBoxLayout(&plain);
    auto* panel = new QWidget(&plain);
    auto* edit = new QLineEdit(panel);
    box->addWidget(panel);
    plain.show();
    edit->setFocus();
    // Neither the focused edit nor its panel has a number yet, so the form's 7 is used. Once the
    // panel has 12, that wins, though the focus is still in the edit inside it.
    EXPECT_EQ(plain.CurrentHelpContext(), 7);
    SetHelpContext(panel, 12);
    EXPECT_EQ(plain.CurrentHelpContext(), 12);
    plain.aShowHelp()->trigger(); // no help viewer here: nothing happens, nothing breaks
    EXPECT_EQ(plain.aShowHelp()->shortcut(), QKeySequence(Qt::Key_F1));
}

class TNameDialog : public TfmBaseDialog {
public:
    // The base class is built before this initialiser runs, so paDialog() can be the parent; as
    // its child, the edit is deleted by Qt.
    QLineEdit* Name = new QLineEdit(paDialog());
    int Initialized = 0;

protected:
    void InitializeForm() override { ++Initialized; }
    bool alDialogUpdate() override
    {
        aOK()->setEnabled(!Name->text().isEmpty());
        return true;
    }
};

TEST(BaseDialog, OkFollowsTheUpdateHandlerAndInitializeRunsOnce)
{
    TNameDialog dialog;
    // The update is called by hand, so the test does not depend on when the dialog would run it by
    // itself.
    dialog.UpdateActions();
    EXPECT_FALSE(dialog.bOk()->isEnabled());
    dialog.Name->setText("x");
    dialog.UpdateActions();
    EXPECT_TRUE(dialog.bOk()->isEnabled());
    EXPECT_TRUE(dialog.bOk()->isDefault());
    EXPECT_EQ(dialog.paButtons()->height(), 46);
    dialog.show();
    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.Initialized, 1);
    // click() does nothing on a disabled button, so this needs the name entered above.
    dialog.bOk()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(BarHelpers, CategoriesAreFoundWithoutCaseAndButtonsJoinMenusInGroups)
{
    TBarManager manager;
    // A category not found is added and its index returned: "File" becomes 0 and "Edit" 1, the
    // latter hidden by the false argument. "FILE" then finds 0 again.
    EXPECT_EQ(BarHelper::GetBarCategory(&manager, "File"), 0);
    EXPECT_EQ(BarHelper::GetBarCategory(&manager, "Edit", false), 1);
    EXPECT_EQ(BarHelper::GetBarCategory(&manager, "FILE"), 0);
    EXPECT_FALSE(manager.CategoryVisible[1]);

    QMenu menu;
    QAction open("Open", &menu), save("Save", &menu), recent("Recent", &menu);
    BarHelper::AddBarButton(&menu, &open, 0, &manager, true);
    BarHelper::AddBarButton(&menu, &save, 0, &manager, true);
    QMenu* sub = BarHelper::AddBarSubItem(&menu, &recent, 1, &manager, false);
    // The last argument starts a group, but the first entry of an empty menu gets no separator.
    // The four entries are Open, separator, Save and the submenu.
    ASSERT_EQ(menu.actions().size(), 4);
    EXPECT_EQ(menu.actions()[0], &open);
    EXPECT_TRUE(menu.actions()[1]->isSeparator());
    EXPECT_EQ(menu.actions()[3], sub->menuAction());
    EXPECT_EQ(sub->title(), "Recent");
    EXPECT_EQ(manager.CategoryItems[0].size(), 2u);
    recent.setText("Recent files");
    EXPECT_EQ(sub->title(), "Recent files");
}

TEST(LinkLabel, ClickMarksVisitedAndOpensOnlyAnAddress)
{
    std::vector<std::string> opened;
    TAPLinkLabel label;
    label.Opener = [&](const std::string& url) { opened.push_back(url); return true; };
    label.resize(100, 20);
    EXPECT_EQ(label.CurrentColor(), QColor(Qt::blue));
    // Without an address the click still marks the link as visited, but the opener must not be
    // called.
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_TRUE(label.Visited);
    EXPECT_TRUE(opened.empty());
    // Nothing moves the pointer off the label in this test, so the Leave event is sent by hand.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&label, &leave);
    EXPECT_EQ(label.CurrentColor(), label.ColorLinkUp);
    label.URL = "https://example.org/";
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/"});
}

TEST(SlotGuard, AnExceptionIsShownAndNeverLeavesTheHandler)
{
    std::vector<std::string> shown;
    SetErrorSink([&](const std::string& m) { shown.push_back(m); });
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, [] { Guarded([] { throw Exception("Table x is missing"); }); });
    button.click();
    // An int is not a std::exception, so it takes the guard's catch-all branch and shows the
    // general text.
    Guarded([] { throw 5; });
    // The sink is global and refers to the local list, so it must be cleared before the list goes
    // out of scope. It is done ahead of the ASSERT, which would leave the test early on failure.
    SetErrorSink({});
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Table x is missing");
    EXPECT_EQ(shown[1], "An unknown error occurred.");
}

} // namespace
} // namespace orvex
