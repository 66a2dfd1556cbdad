// The union navigation bar over a loaded union: operator captions, the controls in display
// order, the drag threshold, the operator menu and drops that reshape the operand tree.
#include "framework/ui/testing/UiTesting.h"
#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/control/ui/UnionNavBar.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPixmap>
#include <QTest>

namespace orvex {
namespace {

// Wires a context, a metadata container and a builder by hand around one SQL text and keeps them
// alive for a test. A navigation bar is then built over Query(), and changes made through the bar
// are read back with SQL() or from the operand tree.
struct Union {
    // SetSQL comes last, so the text is parsed with the dialect set and the offline container
    // attached.
    explicit Union(const char16_t* sql)
    {
        Context.SetSyntaxProvider(&Provider);
        Container.SetLoadingFlag(true);
        Context.SetMetadataContainer(&Container);
        Builder.SetSQL(sql);
    }
    // Members are destroyed in reverse order, so Container goes before Context. Detaching it here,
    // while both still exist, keeps the context from holding a pointer to a destroyed container.
    ~Union() { Context.SetMetadataContainer(nullptr); }
    std::string SQL() { return Utf16ToUtf8(Builder.GetSQL()); }
    TtlSubQuery& Query() { return Builder.Query(); }

    // The declaration order matters: Container and Builder are both constructed from Context, so
    // it has to come before them.
    TtlSQL92SyntaxProvider Provider;
    TtlBaseSQLContext Context;
    TtlMetadataContainer Container{nullptr, &Context};
    TtlQueryBuilder Builder{Context};
};

// The visible controls as text: buttons "Q", operators by caption, brackets.
std::string Row(TtlUnionNavBar& bar)
{
    std::string row;
    for (QWidget* control : bar.CollectControls()) {
        // isHidden is true only for controls that were hidden themselves. isVisible would not do,
        // because it is false for every child of a bar that has not been shown, and most tests
        // never show it.
        if (control->isHidden())
            continue;
        if (auto* op = qobject_cast<TtlUnionOperator*>(control))
            row += "<" + op->Caption().toStdString() + ">";
        else if (auto* button = qobject_cast<TtlUnionButton*>(control))
            row += button->text().toStdString();
        else if (auto* bracket = qobject_cast<TtlBracket*>(control))
            row += bracket->text().toStdString();
    }
    return row;
}

// The caption is the word's first letter in lower case, plus "a" for All, and the hint spells the
// same out. An empty word counts as union, and case is ignored: EXCEPT with All gives "ea" and
// "except all".
TEST(UnionOperator, CaptionAndHintFromTheWordAndAll)
{
    Union u(u"SELECT a FROM t");
    struct Case {
        const char16_t* Word;
        bool All;
        const char* Caption;
        const char* Hint;
    } cases[] = {{u"", false, "u", "union"}, {u"union", true, "ua", "union all"}, {u"except", false, "e", "except"},
                 {u"intersect", true, "ia", "intersect all"}, {u"EXCEPT", true, "ea", "except all"}};
    TtlUnionOperator op(*u.Query().GetFirstUnionSubQuery(), nullptr);
    // One control goes through all the cases, so each case sets both the word and the flag and
    // nothing carries over from the one before. The size stays 16 by 16 for one letter or two.
    for (const Case& c : cases) {
        op.SetOperatorText(c.Word);
        op.SetUnionAll(c.All);
        EXPECT_EQ(op.Caption().toStdString(), c.Caption);
        EXPECT_EQ(op.toolTip().toStdString(), c.Hint);
        EXPECT_EQ(op.size(), QSize(16, 16));
    }
}

TEST(UnionNavBar, ShowsTheOperandTreeInOneRow)
{
    Union u(u"SELECT a FROM t UNION ALL SELECT b FROM u UNION (SELECT c FROM v UNION SELECT d FROM w)");
    TtlUnionNavBar bar(u.Query());
    EXPECT_EQ(Row(bar), "Q<ua>Q<u>(Q<u>Q)") << "the first operand of each group has no operator control";
    // The preferred width is 3 pixels plus the widths of the controls that are not hidden. Hidden
    // ones take no room, either here or in the positions checked below.
    int width = 3;
    for (QWidget* control : bar.CollectControls())
        if (!control->isHidden())
            width += control->width();
    EXPECT_EQ(bar.GetPreferredWidth(), width);
    // Controls sit side by side without gaps.
    int left = bar.contentsRect().left();
    for (QWidget* control : bar.CollectControls())
        if (!control->isHidden()) {
            EXPECT_EQ(control->x(), left);
            left += control->width();
        }
}

TEST(UnionNavBar, OperatorMenuTicksTheCurrentOperator)
{
    Union u(u"SELECT a FROM t UNION ALL SELECT b FROM u");
    TtlUnionNavBar bar(u.Query());
    // The second operand is used because the first of a group shows no operator.
    TtlUnionOperator* op = bar.OperatorOf(u.Query().Items()[1]);
    ASSERT_NE(op, nullptr);
    QMenu* menu = op->BuildPopupMenu();
    QAction* unionItem = nullptr;
    QAction* unionAllItem = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == "Union")
            unionItem = action;
        if (action->text() == "Union All")
            unionAllItem = action;
        // Requires Union All to be ticked and every other item not. Items that come before it are
        // compared with a null pointer, so they have to be unticked as well.
        EXPECT_EQ(action->isChecked(), action == unionAllItem) << action->text().toStdString();
    }
    ASSERT_TRUE(unionItem != nullptr && unionAllItem != nullptr);
    // trigger runs the item's action directly, so the menu never has to be opened.
    unionItem->trigger();
    EXPECT_EQ(u.SQL().find("All"), std::string::npos) << u.SQL();
}

TEST(UnionNavBar, DragStartsPastFourPixels)
{
    // Each axis is measured on its own: 4 pixels across and 4 up is not yet a drag, although the
    // two add up to 8. Five pixels along either axis, in either direction, is enough.
    EXPECT_FALSE(TtlUnionButton::StartsDrag({10, 10}, {14, 6}));
    EXPECT_TRUE(TtlUnionButton::StartsDrag({10, 10}, {15, 10}));
    EXPECT_TRUE(TtlUnionButton::StartsDrag({10, 10}, {10, 5}));

    Union u(u"SELECT a FROM t UNION SELECT b FROM u");
    TtlUnionNavBar bar(u.Query());
    bar.show();
    QWidget* dragged = nullptr;
    bar.OnStartDrag = [&](QWidget* source) { dragged = source; };
    auto* second = bar.ButtonOf(static_cast<TtlUnionSubQuery*>(u.Query().Items()[1]));
    // The press at x = 5 is the point the distance is measured from, so the moves to 9 and 10
    // below are 4 and 5 pixels long.
    QTest::mousePress(second, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(u.Query().ActiveUnionSubQuery(), &second->Owner()) << "a press activates the block";
    // A move event has no button of its own, hence NoButton; the held left button goes in the next
    // argument, the button state.
    QMouseEvent four(QEvent::MouseMove, QPointF(9, 5), second->mapToGlobal(QPointF(9, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(second, &four);
    EXPECT_EQ(dragged, nullptr);
    QMouseEvent five(QEvent::MouseMove, QPointF(10, 5), second->mapToGlobal(QPointF(10, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(second, &five);
    EXPECT_EQ(dragged, second);
    QTest::mouseRelease(second, Qt::LeftButton, {}, QPoint(10, 5));
}

TEST(UnionNavBar, DropsReshapeTheOperandTree)
{
    Union u(u"SELECT a FROM t UNION SELECT b FROM u UNION (SELECT c FROM v UNION SELECT d FROM w)");
    TtlUnionNavBar bar(u.Query());
    // Reads the operands at the time of the call. The cast is unchecked, so it is used only for
    // indexes 0 and 1, which are plain blocks; the group at 2 gets a dynamic_cast.
    auto block = [&](int i) { return static_cast<TtlUnionSubQuery*>(u.Query().Items()[static_cast<std::size_t>(i)]); };
    TtlUnionSubQuery* first = block(0);
    TtlUnionSubQuery* second = block(1);
    auto* group = dynamic_cast<TtlUnionGroup*>(u.Query().Items()[2]);
    ASSERT_NE(group, nullptr);
    // Text taken before any drop, so a drop that should change nothing can be checked against the
    // whole query.
    const std::string before = u.SQL();

    // On itself: nothing.
    bar.Drop(bar.ButtonOf(first), bar.ButtonOf(first));
    bar.Drop(bar.BracketOf(group, true), bar.BracketOf(group, true));
    EXPECT_EQ(u.SQL(), before);

    // A button dropped on a later one goes after it.
    bar.Drop(bar.ButtonOf(second), bar.ButtonOf(first));
    EXPECT_EQ(u.Query().Items()[0], second);
    EXPECT_EQ(u.Query().Items()[1], first);

    // A button left of a group dropped on its left bracket becomes the group's first operand.
    bar.Drop(bar.BracketOf(group, true), bar.ButtonOf(first));
    ASSERT_EQ(group->Items().size(), 3u);
    EXPECT_EQ(group->Items()[0], first);
    EXPECT_EQ(Row(bar), "Q<u>(Q<u>Q<u>Q)");

    // The right bracket cannot go left of its group; the left bracket takes the button in.
    EXPECT_FALSE(bar.CanDrop(bar.ButtonOf(second), bar.BracketOf(group, false)));
    ASSERT_TRUE(bar.CanDrop(bar.ButtonOf(second), bar.BracketOf(group, true)));
    // The group now holds b, a, c, d and is the only operand left at the top, yet its brackets
    // stay.
    bar.Drop(bar.ButtonOf(second), bar.BracketOf(group, true));
    EXPECT_EQ(Row(bar), "(Q<u>Q<u>Q<u>Q)");
    EXPECT_EQ(group->Items()[0], second);
}

TEST(ScreenshotsQueryBuilderDialogs, UnionNavBar)
{
    Union u(u"SELECT a FROM t UNION ALL SELECT b FROM u UNION (SELECT c FROM v UNION SELECT d FROM w)");
    TtlUnionNavBar bar(u.Query());
    bar.resize(bar.GetPreferredWidth() + 20, 24);
    // Has to succeed before going on, because the saved file is read back below to make the
    // enlarged copy.
    ASSERT_TRUE(test::SaveScreenshot(bar, "qb-union-nav-bar"));
    // The bar is small: a three times larger copy to look at.
    const QPixmap shot(test::ScreenshotFolder() + "/qb-union-nav-bar.png");
    // By default scaled does not smooth, so each pixel becomes a sharp 3 by 3 square.
    shot.scaled(shot.size() * 3).save(test::ScreenshotFolder() + "/qb-union-nav-bar-x3.png");
}

} // namespace
} // namespace orvex
