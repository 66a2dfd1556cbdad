/*
 * Exercises the SQL editor from the inside out: name normalisation as a plain function, then the
 * memo driven through its own calls and simulated keys, then the edit frame around it. Text
 * positions given to the word routines are 1-based column and line, while cursor and selection
 * calls inherited from QScintilla are 0-based line and index, so the two kinds must not be mixed.
 * Expected links are in normalised form, which ties the link tests to the results of the first
 * test. Frame tests call UpdateActions after a change of state, before reading the enabled flags.
 */
#include "framework/sqledit/SqlEditor.h"
#include "framework/ui/testing/UiTesting.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvex;

namespace {

// One normalisation example: the input with its dialect and case mode, then the expected name and
// quoted flag.
struct TNameCase {
    TSQLDialect dialect;
    int mode;
    const char* text;
    const char* expected;
    bool quoted;
};

// The ASSERT macro returns from the function it stands in, so this must be void; a failure is
// recorded but the calling test carries on.
void ShowActive(QWidget& w)
{
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

} // namespace

// One quoted part is enough to set the flag, and a quoted part keeps its case only in modes 1 and
// 2: [dbo].orders gives dbo.ORDERS in mode 1, while mode 0 turns [dbo].[Orders] into DBO.ORDERS.
// An unclosed bracket counts as an ordinary character. The MySQL 5 and standard dialect rows come
// back untouched, not even upper-cased.
TEST(SqlNames, NormalisedByDialectQuotesAndCaseMode)
{
    const TNameCase cases[] = {
        {sqlMSSQL2K, 0, "[dbo].[Orders]", "DBO.ORDERS", true},
        {sqlMSSQL2K, 0, "[a.b", "[A.B", false},
        {sqlMSSQL2K, 1, "[dbo].orders", "dbo.ORDERS", true},
        {sqlMSSQL2K, 0, "\"My \"\"x\"\"\"", "MY \"X\"", true},
        {sqlOracle, 0, "\"ab\"\"c\"", "AB\"C", true},
        {sqlOracle, 2, "Scott.Emp", "scott.emp", false},
        {sqlMySQL5, 0, "`Orders`", "`Orders`", false},
        {sqlStandard, 0, "\"Orders\".x", "\"Orders\".x", false},
        {sqlMySQL, 0, "`a.b`", "A.B", true},
        {sqlFirebird2, 0, "\"Quoted\"", "QUOTED", true},
        {sqlPostgreSQL, 1, "\"Mixed\".name", "Mixed.NAME", true},
    };
    for (const TNameCase& c : cases) {
        // Starts as the opposite of the expected flag, so a call that leaves it unset fails too.
        bool quoted = !c.quoted;
        EXPECT_EQ(NormalizeSqlName(c.text, c.dialect, 0, c.mode, true, &quoted).toStdString(), c.expected)
            << c.text;
        EXPECT_EQ(quoted, c.quoted) << c.text;
    }
    // Language dialect 1 of the InterBase family has no quoted names.
    EXPECT_EQ(NormalizeSqlName("\"q\"", sqlInterbase6, 1, 0, true).toStdString(), "\"q\"");
}

TEST(SqlMemo, WordAtPositionQualifiedAndOperators)
{
    TSQLMemo memo;
    memo.SetSQLDialect(sqlPostgreSQL);
    memo.setText("select a ~~* b from sch.tab x\n\nwhere");
    // Column 10 is the first tilde; a run of operator characters counts as a word.
    EXPECT_EQ(memo.GetWordAt({10, 1}, false).toStdString(), "~~*");
    // Column 21 is the s of sch; only the qualified form reaches across the dot.
    EXPECT_EQ(memo.GetWordAt({21, 1}, true).toStdString(), "sch.tab");
    EXPECT_EQ(memo.GetWordAt({21, 1}, false).toStdString(), "sch");
    EXPECT_EQ(memo.GetWordAt({1, 2}, false).toStdString(), "");
    EXPECT_EQ(memo.GetWordAt({1, 9}, false).toStdString(), "");
    memo.SetSQLDialect(sqlMSSQL2K);
    memo.setText("x [my table].[c 1] y");
    // Column 5 is inside the first brackets, where the blank belongs to the name and does not end
    // it.
    EXPECT_EQ(memo.GetWordAt({5, 1}, true).toStdString(), "[my table].[c 1]");
    EXPECT_EQ(memo.NormalizeName(memo.GetWordAt({5, 1}, true)).toStdString(), "MY TABLE.C 1");
}

TEST(SqlMemo, ErrorAndExecutionLinesFollowInsertedAndDeletedLines)
{
    TSQLMemo memo;
    memo.SetLines({"l1", "l2", "l3", "l4", "l5"});
    memo.SetErrorLine(3);
    memo.SetExecutionLine(4);
    EXPECT_TRUE(memo.ErrorLineShown());
    EXPECT_EQ(memo.SpecialLineBackground(3), QColor(128, 0, 0));
    // Two lines go in above both marks, so 3 becomes 5 and 4 becomes 6: the marks stay with l3 and
    // l4.
    memo.insertAt("n1\nn2\n", 0, 0);
    EXPECT_EQ(memo.ErrorLine(), 5);
    EXPECT_EQ(memo.ExecutionLine(), 6);
    EXPECT_FALSE(memo.ErrorLineShown()); // any change hides the error colour
    memo.SetErrorLine(5);
    // Delete lines 4 and 5 (l2, l3) whole.
    memo.setSelection(3, 0, 5, 0);
    // The error line is itself deleted and falls back to -1; the execution line is below the two
    // deleted ones and moves from 6 to 4.
    memo.removeSelectedText();
    EXPECT_EQ(memo.ErrorLine(), -1);
    EXPECT_FALSE(memo.SpecialLineBackground(3).isValid());
    EXPECT_EQ(memo.ExecutionLine(), 4);
    EXPECT_EQ(memo.Lines(), QStringList({"n1", "n2", "l1", "l4", "l5"}));
    memo.SetMarkedLines({"4"});
    EXPECT_EQ(memo.SpecialLineBackground(4), QColor(255, 0, 0)); // the marked rule wins
}

TEST(SqlMemo, SelectRangeCountsLineBreaksAsTwo)
{
    TSQLMemo memo;
    memo.SetLines({"abc", "defg", "hi"});
    // Offsets 0 to 2 are abc, 3 and 4 the line break, 5 the d, so 6 is the e. The memo holds the
    // break as a single character, hence the one bar expected below.
    memo.SelectRange(6, 6); // "efg" CR LF "h"
    EXPECT_EQ(memo.selectedText().replace("\n", "|").toStdString(), "efg|h");
    int line = 0, index = 0;
    memo.getCursorPosition(&line, &index);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(index, 1);
}

TEST(SqlMemo, CtrlEnterFollowsLinksOnlyWithTheLinkHighlighter)
{
    TSQLMemo memo;
    QStringList followed;
    memo.OnLink = [&](TSQLMemo&, const QString& link) { followed << link; };
    TSynSQLSyn plain;
    memo.setLexer(&plain);
    memo.SetSQLDialect(sqlMSSQL2K);
    memo.setText("select * from dbo.orders");
    // Index 20 is inside orders; the link reported later is still the whole qualified name.
    memo.setCursorPosition(0, 20);
    QTest::keyClick(&memo, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(followed.isEmpty());
    // The key press must not insert a line break even when there is no link to follow.
    EXPECT_EQ(memo.text().toStdString(), "select * from dbo.orders");

    TSQLSyn links;
    links.SetSQLDialect(sqlMSSQL2K);
    links.SetLinks({"dbo.Orders", "Customers"});
    memo.setLexer(&links);
    memo.setCursorPosition(0, 20);
    QTest::keyClick(&memo, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(followed, QStringList({"DBO.ORDERS"}));
    memo.setText("select * from Customers");
    memo.setCursorPosition(0, 16);
    QTest::keyClick(&memo, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(followed.last().toStdString(), "CUSTOMERS");
    // Case-sensitive modes look names up as they are.
    links.SetNameCaseMode(1);
    EXPECT_FALSE(links.IsLink("CUSTOMERS"));
    EXPECT_TRUE(links.IsLink("Customers"));
    // The highlighter is declared after the memo and so destroyed first; detaching it keeps the
    // memo from holding a dead one.
    memo.setLexer(nullptr);
}

TEST(SqlEditFrame, ActionsFollowSelectionFocusAndReadOnly)
{
    TSQLEditFrame frame;
    frame.resize(400, 200);
    ShowActive(frame);
    TSQLMemo* memo = frame.seSQLEdit();
    memo->setText("select 1");
    memo->setFocus();
    frame.UpdateActions();
    EXPECT_FALSE(frame.aCopy->isEnabled());
    EXPECT_FALSE(frame.aCut->isEnabled());
    EXPECT_FALSE(frame.aDelete->isEnabled());
    EXPECT_TRUE(frame.aSelectAll->isEnabled());
    memo->setSelection(0, 0, 0, 6);
    frame.UpdateActions();
    EXPECT_TRUE(frame.aCopy->isEnabled());
    EXPECT_TRUE(frame.aCut->isEnabled());
    EXPECT_TRUE(frame.aDelete->isEnabled());
    frame.aDelete->trigger();
    EXPECT_EQ(memo->text().toStdString(), " 1");
    frame.UpdateActions();
    EXPECT_TRUE(frame.aUndo->isEnabled());
    memo->setText("select 2");
    memo->setSelection(0, 0, 0, 6);
    memo->setReadOnly(true);
    frame.UpdateActions();
    EXPECT_TRUE(frame.aCopy->isEnabled());
    EXPECT_FALSE(frame.aCut->isEnabled());
    EXPECT_FALSE(frame.aDelete->isEnabled());
    // Qt disables child widgets along with their parent, so the memo goes too.
    frame.setEnabled(false);
    frame.UpdateActions();
    EXPECT_FALSE(frame.aSelectAll->isEnabled());
}

TEST(SqlEditFrame, PopupFromBarManagerAndFiles)
{
    TBarManager manager;
    TSQLEditFrame frame;
    // Must precede SetBarManager for this test, as the category is expected to carry the frame's
    // object name.
    frame.setObjectName("sqlBeforeSource");
    int changes = 0;
    frame.OnChange = [&](TSQLEditFrame&) { ++changes; };
    frame.SetBarManager(&manager);
    frame.SetBarManager(&manager); // built once
    ASSERT_NE(frame.PopupMenu(), nullptr);
    ASSERT_GE(frame.BarCategoryIndex(), 0);
    EXPECT_EQ(manager.Categories[frame.BarCategoryIndex()].toStdString(), "sqlBeforeSource");
    EXPECT_FALSE(manager.CategoryVisible[frame.BarCategoryIndex()]);
    QStringList items;
    for (QAction* a : frame.PopupMenu()->actions())
        items << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(items.join(",").toStdString(), "Cut,Copy,Paste,-,Undo,Redo,-,Select All,-,Save As...,Open...");
    EXPECT_EQ(frame.seSQLEdit()->PopupMenu(), frame.PopupMenu());

    QTemporaryDir dir;
    const QString file = dir.filePath("a.sql");
    frame.seSQLEdit()->setText("create table t (i int);\nselect 1;\n");
    frame.SaveFile(file);
    frame.seSQLEdit()->clear();
    frame.OpenFile(file);
    EXPECT_EQ(frame.GetLines(), QStringList({"create table t (i int);", "select 1;"}));
    // Setting the text, clearing it and opening the file are three changes; only a lower bound is
    // checked, since one call may notify more than once.
    EXPECT_GE(changes, 3);
    EXPECT_THROW(frame.OpenFile(dir.filePath("missing.sql")), std::exception);
}

TEST(Screenshots, SqlEditFrame)
{
    TSQLEditFrame frame;
    frame.resize(520, 260);
    frame.SetSQLDialect(sqlMSSQL2K);
    frame.seSQLEdit()->setText("CREATE TABLE [dbo].[Orders] (\n  [OrderID] int NOT NULL,\n"
                               "  [Customer] varchar(50) NULL -- who ordered\n);\nGO\nSELECT * FROM Orders;\n");
    // Set after the text, because a change of text hides the error colour.
    frame.seSQLEdit()->SetErrorLine(3);
    frame.seSQLEdit()->SetExecutionLine(5);
    EXPECT_TRUE(test::SaveScreenshot(frame, "SqlEditFrame"));
}
