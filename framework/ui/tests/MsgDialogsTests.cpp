/*
 * Checks the message-box functions through real dialogs. For a modal box a step is queued first;
 * the call that shows the box then blocks until that step has pressed a key, clicked a button or
 * closed it, and the returned result is compared. The order matters, because a step queued after
 * the call would come too late for its box. Button lists and layout are checked without a modal
 * box, by calling BuildButtonLists and Arrange directly.
 */
#include "framework/ui/testing/UiTesting.h"

#include "framework/ui/MsgDialogs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace orvex {
namespace {

// Outside the test body: the failure-expecting check takes no local state.
void ShowTheDiskIsFull() { ShowWarning("The disk is full."); }

// A box no step was queued for fails the test that shows it, saying what the box said; the
// same box expected passes.
TEST(ModalScript, AnUnexpectedBoxFailsTheTestWithItsText)
{
    // The macro passes only when the statement gives exactly one non-fatal failure whose message
    // contains this text.
    EXPECT_NONFATAL_FAILURE(ShowTheDiskIsFull(), "An unexpected box (orvex::TMessageDlgForm): \"The disk is full.\"");
    test::ExpectBox("The disk is full.");
    ShowTheDiskIsFull();
    // The queue outlives the test, so a step left behind would run in the next box shown, even one
    // from another test.
    EXPECT_TRUE(test::ModalSteps().empty());
}

using test::OnNextModal;

// Buttons are found by object name, counted from 0 in caption order. The lookup gives null for a
// missing button, so i must lie within the box's captions.
QPushButton* ButtonAt(QDialog& d, int i) { return d.findChild<QPushButton*>(QString("Button%1").arg(i)); }

TEST(MessageBoxButtons, ListsFollowBitOrderWithDefaultAndCancelRules)
{
    struct Case {
        TMsgDlgButtons Buttons;
        QStringList Captions;
        std::vector<int> Results;
        // Both are indexes into Captions, with -1 for none.
        int Default, Cancel;
    };
    // The rows pin these rules: the default is Yes or OK, and Escape's button is Cancel, or No
    // when there is no Cancel. With Yes, No and Cancel together the cancel index is 2, not 1. In
    // the last row No precedes OK, so the default is 1 and cancel is 0. Neither Abort, Retry,
    // Ignore nor the "All" buttons and Help fill either role.
    const Case cases[] = {
        {mbOKOnly, {"OK"}, {mrOk}, 0, -1},
        {mbYesNo, {"&Yes", "&No"}, {mrYes, mrNo}, 0, 1},
        {mbOKCancel, {"OK", "Cancel"}, {mrOk, mrCancel}, 0, 1},
        {mbYesNoCancel, {"&Yes", "&No", "Cancel"}, {mrYes, mrNo, mrCancel}, 0, 2},
        {MsgButton(mbAbort) | MsgButton(mbRetry) | MsgButton(mbIgnore), {"&Abort", "&Retry", "&Ignore"}, {3, 4, 5}, -1, -1},
        {MsgButton(mbAll) | MsgButton(mbNoToAll) | MsgButton(mbYesToAll) | MsgButton(mbHelp),
         {"&All", "N&o to All", "Yes to &All", "&Help"}, {8, 9, 10, 0}, -1, -1},
        {MsgButton(mbNo) | MsgButton(mbOK), {"&No", "OK"}, {mrNo, mrOk}, 1, 0},
    };
    for (const auto& c : cases) {
        const auto lists = BuildButtonLists(c.Buttons);
        EXPECT_EQ(lists.Captions, c.Captions);
        EXPECT_EQ(lists.Results, c.Results);
        EXPECT_EQ(lists.DefaultIndex, c.Default) << c.Buttons;
        EXPECT_EQ(lists.CancelIndex, c.Cancel) << c.Buttons;
    }
}

TEST(MessageBoxKeys, EscapeAnswersNoOnConfirmAndNothingOnOkOnlyBox)
{
    // A Yes/No box has no Cancel, so Escape falls to No and the answer is false.
    OnNextModal([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    EXPECT_FALSE(ConfirmYesNo("Go on?"));

    bool stillOpen = false;
    // An OK-only box has cancel index -1, so Escape must leave it open. Visibility is read before
    // Return closes the box; without that second key ShowInfo would not return.
    OnNextModal([&](QDialog& d) {
        QTest::keyClick(&d, Qt::Key_Escape);
        stillOpen = d.isVisible();
        QTest::keyClick(&d, Qt::Key_Return); // OK is the default button
    });
    EXPECT_EQ(ShowInfo("Done."), mrOk);
    EXPECT_TRUE(stillOpen);

    OnNextModal([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Return); });
    EXPECT_TRUE(ConfirmYesNo("Go on?"));

    // No key or button is involved here, yet the caller must still get the Cancel button's result.
    OnNextModal([](QDialog& d) { d.reject(); }); // the window's close button
    EXPECT_EQ(ShowMessageDlg("x", TMsgDlgType::mtWarning, mbOKCancel), mrCancel);
}

TEST(MessageBoxCustom, ButtonWithoutResultDoesNotClose)
{
    bool openAfterThird = false;
    // There are three captions but two results, so "Three" at index 2 has none and its click must
    // leave the box open. The click on "Two" at index 1 then ends it with 12.
    OnNextModal([&](QDialog& d) {
        ButtonAt(d, 2)->click();
        openAfterThird = d.isVisible();
        ButtonAt(d, 1)->click();
    });
    EXPECT_EQ(MessageDlgCustom("Choose", TMsgDlgType::mtConfirmation, {"One", "Two", "Three"}, {11, 12}, 0, 1), 12);
    EXPECT_TRUE(openAfterThird);
}

TEST(MessageBoxVariants, InputQueryKeepsValueOnCancelAndCheckStateIsStoredWhateverButton)
{
    // The starting text differs from the typed one, so a write to value on Escape would show.
    std::string value = "before";
    OnNextModal([](QDialog& d) {
        d.findChild<QLineEdit*>("Edit")->setText("typed");
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_FALSE(InputQueryDlg("Name", "Enter a name:", value));
    EXPECT_EQ(value, "before");

    OnNextModal([](QDialog& d) {
        d.findChild<QLineEdit*>("Edit")->setText("typed");
        QTest::keyClick(&d, Qt::Key_Return);
    });
    EXPECT_TRUE(InputQueryDlg("Name", "Enter a name:", value));
    EXPECT_EQ(value, "typed");

    for (const int button : {0, 1}) {
        // Reset for each button, so a true left by the Yes round cannot hide a lost tick in the No
        // round.
        bool checked = false;
        OnNextModal([button](QDialog& d) {
            d.findChild<QCheckBox*>("CheckBox")->setChecked(true);
            ButtonAt(d, button)->click();
        });
        const int result = MessageDlgCheck("Overwrite?", TMsgDlgType::mtConfirmation, mbYesNo, "Do not ask again", checked);
        EXPECT_EQ(result, button == 0 ? mrYes : mrNo);
        EXPECT_TRUE(checked) << "button " << button;
    }
}

TEST(MessageBoxLayout, BoxIsAsWideAsItsWidestLineAndButtonsAreCentred)
{
    TMessageDlgForm form;
    const QString text = "short\na much much longer second line of the message\nend";
    const auto lists = BuildButtonLists(mbOKOnly);
    form.Arrange(text, TMsgDlgType::mtInformation, lists.Captions, lists.Results, lists.DefaultIndex, lists.CancelIndex);
    // Measured with the label's own font, so the bounds hold whatever font the platform supplies.
    const int widest = QFontMetrics(form.TextLabel()->font()).horizontalAdvance("a much much longer second line of the message");
    const int panelLeft = form.TextPanel()->x();
    EXPECT_GE(form.TextPanel()->width(), widest);
    // The form may exceed panel, text and right margin by two pixels at most. With a panel at 60,
    // a line of 300 and a margin of 10, the limit is 372.
    EXPECT_LE(form.width(), panelLeft + widest + 1 + form.HorizontalMargin() + 1);
    // Three lines, none wrapped.
    EXPECT_EQ(form.TextLabel()->height(), form.TextLabel()->heightForWidth(form.TextPanel()->width()));
    // Fatal on purpose: the next line reads element 0.
    ASSERT_EQ(form.Buttons().size(), 1u);
    QPushButton* ok = form.Buttons()[0];
    EXPECT_TRUE(ok->isDefault());
    EXPECT_GE(ok->width(), 75);
    EXPECT_GE(ok->height(), 25);
    // Halving whole pixels rounds down, so the two centres may differ by one.
    EXPECT_NEAR(ok->x() + ok->width() / 2, form.width() / 2, 1);
    EXPECT_EQ(form.windowTitle(), "Information");
    ASSERT_NE(form.Image(), nullptr);
    EXPECT_EQ(form.Image()->objectName(), "Image");
}

TEST(MessageBoxLayout, LongTextIsCappedAtTwoThirdsOfTheScreen)
{
    TMessageDlgForm form;
    const auto lists = BuildButtonLists(mbOKOnly);
    // An unbroken run of 2000 letters has no space to wrap at, so its natural width goes far
    // beyond the cap.
    form.Arrange(QString(2000, QChar('x')), TMsgDlgType::mtCustom, lists.Captions, lists.Results, 0, -1);
    const int screenWidth = form.screen()->geometry().width();
    // Multiplying before dividing keeps the whole-number result close: a screen 800 wide allows
    // 533.
    EXPECT_LE(form.TextPanel()->width(), screenWidth * 2 / 3);
    // mtCustom has no picture, so the text panel must move left to the margin instead of leaving a
    // gap.
    EXPECT_EQ(form.Image(), nullptr);
    EXPECT_EQ(form.TextPanel()->x(), form.HorizontalMargin());
}

} // namespace
} // namespace orvex
