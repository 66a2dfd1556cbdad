// Link lines on the work area (every link, its menu, its focus, how it follows its boxes), the
// painters' published colours and marks, and the tree base's update brackets.
#include "framework/ui/testing/UiTesting.h"
#include "platform/base/Utf.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/WorkArea.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/oracle/OracleSyntaxProvider.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace orvex {
namespace {

// Customers 1-n orders by customer_id, over a dialect of the test's choice.
struct Lines {
    // Boxes, lines and sheets that the helpers below return all belong to this widget, so none of
    // those references may outlive the fixture.
    TtlQueryBuilderWidget Builder;

    // The dialect is only lent. Tests declare it before the fixture so that it outlives the
    // builder. The tables are added by hand and no metadata provider is set, so no database is
    // needed.
    explicit Lines(TtlBaseSyntaxProvider& dialect)
    {
        Builder.SetSyntaxProvider(&dialect);
        Builder.SetWorkOffline(true);
        Table(u"customers", {u"customer_id", u"name"});
        // Eleven columns make the list longer than a small box can show. The scrolling test links
        // to "h" because it comes last.
        Table(u"orders", {u"order_id", u"customer_id", u"note", u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"});
        Builder.SetGridSize(10);
        Builder.resize(900, 600);
    }
    // Runs before the Builder member is destroyed, so the builder lets go of the dialect while
    // both still exist.
    ~Lines() { Builder.SetSyntaxProvider(nullptr); }

    // Every column becomes an integer whatever its name, so a condition such as o.note > 5
    // compares numbers.
    void Table(std::u16string_view name, std::initializer_list<std::u16string_view> fields)
    {
        // The container creates the table and hands back a plain pointer, which nothing here
        // deletes.
        auto* table = Builder.MetadataContainer().AddNew<TtlMetadataTable>();
        table->SetNames(u"", u"", name);
        for (std::u16string_view field : fields)
            table->OwnFields().AddFieldByText(field)->FieldType = ftInteger;
    }
    // Looked up afresh at each call, so the helper itself holds no block from before a SetSQL.
    TtlUnionSubQuery& Block() { return *Builder.Query().GetFirstUnionSubQuery(); }
    TtlQueryBuilderWorkArea& Area() { return *Builder.Sheets().at(0)->WorkArea(); }
    // The index follows the order of the query's data sources, not the place on the surface: with
    // "customers c inner join orders o", 0 is customers and 1 is orders. The source must already
    // have a box, because the result of BoxOf is dereferenced at once.
    TtlQueryBuilderDataSourceControl& Box(int index)
    {
        return *Area().BoxOf(Block().Datasources().at(static_cast<std::size_t>(index)));
    }
    // A missing line ends in the exception of at() instead of a read past the end; a negative
    // index becomes a huge one and throws as well.
    TtlQueryBuilderLinkControl& Line(int index) { return *Area().LinkControls().at(static_cast<std::size_t>(index)); }
    // The right anchor of a line in viewport coordinates.
    static QPoint RightAnchor(const TtlQueryBuilderLinkControl& line) { return line.Bounds().topLeft() + line.Points()[3]; }
    // Points are relative to the line's bounds, hence the added corner. Points 1 and 2 are the
    // inner ends of the two short stubs, so their midpoint lies on the long section, clear of both
    // boxes and their marks.
    static QPoint Middle(const TtlQueryBuilderLinkControl& line)
    {
        return line.Bounds().topLeft() + (line.Points()[1] + line.Points()[2]) / 2;
    }
};

TEST(LinkLines, EveryLinkHasALineAndOnesWithoutColumnsMeetTheCaptions)
{
    TtlSQL92SyntaxProvider dialect;
    Lines s(dialect);
    s.Builder.show();
    // The second condition names a column of orders only, so its link has no pair of columns to
    // run between.
    s.Builder.SetSQL(u"select * from customers c inner join orders o on c.customer_id = o.customer_id and o.note > 5");
    ASSERT_EQ(s.Block().Links().size(), 2u);
    ASSERT_EQ(s.Area().LinkControls().size(), 2u);
    // Fixed positions replace whatever the layout chose, so the expected coordinates below can be
    // worked out by hand.
    s.Box(0).MoveBoxTo(10, 10);
    s.Box(1).MoveBoxTo(400, 100);
    // The order of the two links is not relied on: whichever is not simple is taken, and the
    // assertion after it fails if both turn out to be simple.
    TtlLink* condition = s.Block().Links()[0]->Simple() ? s.Block().Links()[1] : s.Block().Links()[0];
    ASSERT_FALSE(condition->Simple());
    TtlQueryBuilderLinkControl* plain = s.Area().LinkControlOf(condition);
    ASSERT_NE(plain, nullptr);
    // The caption strip of each box, taken whole.
    const QRect caption = s.Box(1).GetFieldRect(nullptr);
    // The x of 400 is the left edge of the orders box; the y is the box's top, 100, plus the
    // middle of its caption strip.
    EXPECT_EQ(Lines::RightAnchor(*plain), QPoint(400, 100 + caption.top() + caption.height() / 2));
    // Orders stands to the right of customers, so the line leaves customers by its right edge.
    EXPECT_TRUE(plain->LeftEndOnRight());
}

TEST(LinkLines, ALineReachesTheBoxOfADerivedTable)
{
    TtlSQL92SyntaxProvider dialect;
    Lines s(dialect);
    s.Builder.show();
    s.Builder.SetSQL(u"select * from customers c inner join (select customer_id from orders) d on c.customer_id = d.customer_id");
    ASSERT_EQ(s.Area().Boxes().size(), 2u);
    ASSERT_EQ(s.Area().LinkControls().size(), 1u);
    TtlQueryBuilderLinkControl& line = s.Line(0);
    EXPECT_TRUE(line.Visible());
    // The boxes are found through the link's own ends, so it does not matter which of them is the
    // derived table.
    TtlQueryBuilderDataSourceControl* left = s.Area().BoxOf(line.Link()->LeftSource());
    TtlQueryBuilderDataSourceControl* right = s.Area().BoxOf(line.Link()->RightSource());
    ASSERT_TRUE(left != nullptr && right != nullptr);
    EXPECT_TRUE(left->IsDerivedTable() || right->IsDerivedTable());
    left->MoveBoxTo(10, 10);
    right->MoveBoxTo(400, 200);
    EXPECT_EQ(Lines::RightAnchor(line).x(), 400);
    // The expected y is taken from the line itself, so only x is tested here: the left box starts
    // at 10 and the line must begin at 10 plus its width.
    EXPECT_EQ(line.Bounds().topLeft() + line.Points()[0], QPoint(10 + left->width(), line.Bounds().top() + line.Points()[0].y()));
}

TEST(LinkLines, TheMenuOffersOuterJoinsOnlyWhereTheDialectCanWriteThem)
{
    TtlSQL92SyntaxProvider sql92;
    TtlOracleSyntaxProvider oracle;
    struct Case {
        const char* Name;
        // Points at one of the two dialects above, which outlive the fixture made for each case.
        TtlBaseSyntaxProvider* Dialect;
        std::u16string Sql;
        int Actions;
    };
    // Three actions remain where outer joins cannot be written and six where they can. The same
    // WHERE condition gives 3 under SQL-92 and 6 under Oracle, so the dialect decides, not the
    // query alone.
    const Case cases[] = {
        {"join", &sql92, u"select * from customers c inner join orders o on c.customer_id = o.customer_id", 6},
        {"where without marks", &sql92, u"select * from customers c, orders o where c.customer_id = o.customer_id", 3},
        {"where with marks", &oracle, u"select * from customers c, orders o where c.customer_id = o.customer_id", 6},
    };
    for (const Case& c : cases) {
        // A new builder for each case. It is gone at the end of the pass, so the SQL-92 dialect is
        // free again before the second case takes it.
        Lines s(*c.Dialect);
        s.Builder.SetSQL(c.Sql);
        ASSERT_EQ(s.Area().LinkControls().size(), 1u) << c.Name;
        QMenu* menu = s.Line(0).GetPopupMenu();
        ASSERT_NE(menu, nullptr) << c.Name;
        EXPECT_EQ(menu->actions().size(), c.Actions) << c.Name;
        EXPECT_EQ(menu->defaultAction(), menu->actions().back()) << c.Name; // Properties...
    }
}

TEST(LinkLines, MenuCommandsToggleAllRowsAndRemoveTheLink)
{
    TtlSQL92SyntaxProvider dialect;
    Lines s(dialect);
    s.Builder.SetSQL(u"select * from customers c inner join orders o on c.customer_id = o.customer_id");
    QMenu* menu = s.Line(0).GetPopupMenu();
    // The actions are picked by position below, so the count is settled first; at() with a bad
    // index would stop the whole program in a debug build of Qt.
    ASSERT_EQ(menu->actions().size(), 6);
    menu->actions().at(2)->trigger(); // all rows from c
    EXPECT_NE(s.Builder.GetSQL().find(u"Left Join"), std::u16string::npos) << Utf16ToUtf8(s.Builder.GetSQL());
    ASSERT_EQ(s.Area().LinkControls().size(), 1u);
    // The menu is asked for again after each command, so that its check marks are read for the
    // link as it now stands.
    menu = s.Line(0).GetPopupMenu();
    EXPECT_TRUE(menu->actions().at(2)->isChecked());
    EXPECT_FALSE(menu->actions().at(3)->isChecked());
    menu->actions().at(3)->trigger(); // and all rows from o
    // The left side is still switched on from the step before, so adding the right one gives a
    // full join and not a right join.
    EXPECT_NE(s.Builder.GetSQL().find(u"Full Join"), std::u16string::npos) << Utf16ToUtf8(s.Builder.GetSQL());
    s.Line(0).GetPopupMenu()->actions().at(0)->trigger(); // Remove
    // Lets queued events run before the lines are counted and the SQL is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.Area().LinkControls().empty());
    // With its only link gone the join has no condition left, and the two tables are written as a
    // plain comma list with their aliases kept.
    EXPECT_EQ(s.Builder.GetSQL(), u"Select * From customers c, orders o");
}

TEST(LinkLines, AClickFocusesALineAndFocusElsewhereTakesItAway)
{
    TtlSQL92SyntaxProvider dialect;
    Lines s(dialect);
    s.Builder.show();
    s.Builder.activateWindow();
    // Qt gives keyboard focus only inside the active window, so the focus checks below would mean
    // nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.Builder));
    s.Builder.SetSQL(u"select * from customers c inner join orders o on c.customer_id = o.customer_id");
    s.Box(0).MoveBoxTo(10, 10);
    s.Box(1).MoveBoxTo(400, 100);
    TtlQueryBuilderLinkControl& line = s.Line(0);
    // Dark pixels across the line's middle.
    const auto thickness = [&] {
        // Grabbed anew at each call, so the picture shows the focus state of that moment.
        const QImage image = s.Area().viewport()->grab().toImage();
        const QPoint m = Lines::Middle(line);
        int dark = 0;
        // Looks at one column of 11 pixels, from 5 above the middle to 5 below. Black has a grey
        // value of 0 and white 255, so 128 parts the line from a light background.
        for (int y = m.y() - 5; y <= m.y() + 5; ++y)
            dark += qGray(image.pixel(m.x(), y)) < 128 ? 1 : 0;
        return dark;
    };
    const int thin = thickness();
    // Only a lower bound: a sloping line may darken more than one pixel of a column. The later
    // comparison needs no exact width either, only growth.
    EXPECT_GE(thin, 1);
    // The near miss comes first, while no line has the focus yet; together with the click at 6
    // pixels it pins down the exact reach of a line.
    QTest::mouseClick(s.Area().viewport(), Qt::LeftButton, {}, Lines::Middle(line) + QPoint(0, 7));
    EXPECT_EQ(s.Area().FocusedLink(), nullptr); // 7 pixels beside the line
    QTest::mouseClick(s.Area().viewport(), Qt::LeftButton, {}, Lines::Middle(line) + QPoint(0, 6));
    EXPECT_EQ(s.Area().FocusedLink(), &line);
    EXPECT_TRUE(line.Focused());
    EXPECT_GT(thickness(), thin); // the focused line is drawn two pixels wide
    // Focus moves to a widget inside a box, not to another line, and the surface must still forget
    // its focused link.
    s.Box(0).FieldsList().setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(s.Area().FocusedLink(), nullptr);
    EXPECT_FALSE(line.Focused());
}

TEST(LinkLines, ADoubleClickOnALineOpensTheLinksPropertiesUnlessDenied)
{
    TtlSQL92SyntaxProvider dialect;
    Lines s(dialect);
    s.Builder.show();
    s.Builder.SetSQL(u"select * from customers c inner join orders o on c.customer_id = o.customer_id");
    s.Box(0).MoveBoxTo(10, 10);
    s.Box(1).MoveBoxTo(400, 100);
    // Worked out once for both double clicks, since nothing moves between them.
    const QPoint onLine = Lines::Middle(s.Line(0));
    QString opened;
    // Set up once for both double clicks. The denied one is expected to open nothing, which leaves
    // the handler waiting for the second.
    test::OnNextModal([&](QDialog& d) {
        opened = d.windowTitle();
        // The modal dialog runs inside the double click call, so the test gets control back only
        // when the dialog is closed here.
        d.reject();
    });
    // Denied first, while the title is still empty: any dialog at all, whichever object opened it,
    // would leave its title behind.
    s.Builder.LinkOptions().SetLinkManipulations(lmDeny);
    QTest::mouseDClick(s.Area().viewport(), Qt::LeftButton, {}, onLine);
    EXPECT_TRUE(opened.isEmpty()) << opened.toStdString(); // neither the line's dialog nor the block's
    s.Builder.LinkOptions().SetLinkManipulations(lmAllow);
    QTest::mouseDClick(s.Area().viewport(), Qt::LeftButton, {}, onLine);
    // A test double click that opens a modal dialog leaves the button down: let it go, so
    // that no later test in this process sees a button held.
    QTest::mouseRelease(s.Area().viewport(), Qt::LeftButton, {}, onLine);
    EXPECT_EQ(QApplication::mouseButtons(), Qt::NoButton);
    EXPECT_EQ(opened, QStringLiteral("Link Properties"));
    EXPECT_EQ(s.Area().LinkControls().size(), 1u); // cancelled: the link stays as it was
    EXPECT_NE(s.Builder.GetSQL().find(u"Inner Join"), std::u16string::npos);
}

TEST(LinkLines, LinesFollowListScrollingMinimisingAndTheSurfacesScroll)
{
    TtlSQL92SyntaxProvider dialect;
    Lines s(dialect);
    s.Builder.show();
    // The link ends at the last of the eleven columns, the one that drops out of sight first.
    s.Builder.SetSQL(u"select * from customers c inner join orders o on c.customer_id = o.h");
    s.Box(0).MoveBoxTo(10, 10);
    s.Box(1).MoveBoxTo(400, 100);
    TtlQueryBuilderDataSourceControl& orders = s.Box(1);
    orders.resize(orders.width(), 120); // too short for all its rows: "h" lies below the view
    TtlQueryBuilderLinkControl& line = s.Line(0);
    const QPoint below = Lines::RightAnchor(line);
    // The row itself is out of view, but the anchor is held within the box instead of hanging
    // below it.
    EXPECT_LE(below.y(), orders.geometry().bottom());
    // At the end of the list the last row is visible, so the anchor can sit at the row itself.
    orders.FieldsList().verticalScrollBar()->setValue(orders.FieldsList().verticalScrollBar()->maximum());
    const QPoint scrolled = Lines::RightAnchor(line);
    EXPECT_LT(scrolled.y(), below.y()); // the row came into view further up
    orders.MinimiseOrRestore();
    // Geometry is read after the box has shrunk, so the anchor must have followed to the smaller
    // outline.
    EXPECT_LE(Lines::RightAnchor(line).y(), orders.geometry().bottom());
    orders.MinimiseOrRestore();
    // Scrolling the surface moves the line with the boxes.
    s.Box(1).MoveBoxTo(400, 900);
    const QPoint before = Lines::RightAnchor(line);
    // The box now stands at y 900 in a builder only 600 high, which gives the scroll bar a range.
    // A bar without one would cut the value 50 down and the line would move less.
    s.Area().verticalScrollBar()->setValue(50);
    EXPECT_EQ(Lines::RightAnchor(line), before - QPoint(0, 50));
}

// ---- painters

TEST(LinkPainters, PublishedColoursWithTheirDefaults)
{
    struct Case {
        std::unique_ptr<TtlQueryBuilderLinkPainter> Painter;
        // Names with default values in the order of publication. A wide integer holds colours and
        // the mark style alike, as GetOrd returns both as ordinals.
        std::vector<std::pair<const char*, std::int64_t>> Props;
    };
    Case cases[3];
    // The painters are made without a builder; reading their properties does not need one.
    cases[0] = {std::make_unique<TtlQueryBuilderLinkPainterSimple>(nullptr),
                {{"MarkColor", clBtnFace}, {"MarkColorFocused", clBtnShadow}, {"LinkColor", clBlack}, {"LinkShapesColor", clWhite}}};
    cases[1] = {std::make_unique<TtlQueryBuilderLinkPainterMSSQL>(nullptr),
                {{"MarkColor", clBtnFace}, {"MarkColorFocused", clBtnShadow}, {"LinkColor", clBlack},
                 {"LinkColorFocused", clBtnShadow}, {"LinkBorderColor", clBlack}}};
    cases[2] = {std::make_unique<TtlQueryBuilderLinkPainterAccess>(nullptr),
                {{"MarkColor", clBtnFace}, {"MarkColorFocused", clBtnShadow}, {"MarkStyle", msAccess}, {"LinkColor", clBlack}}};
    for (const Case& c : cases) {
        const TPropList& props = c.Painter->Properties();
        // Has to stop the test, because the loop uses the same index for both lists and would run
        // past the shorter one.
        ASSERT_EQ(props.Count(), c.Props.size()) << c.Painter->ClassName();
        for (std::size_t i = 0; i < props.Count(); ++i) {
            EXPECT_EQ(props[i].Name, c.Props[i].first) << c.Painter->ClassName();
            EXPECT_EQ(props[i].GetOrd(*c.Painter), c.Props[i].second) << props[i].Name;
        }
    }
}

TEST(LinkPainters, TheBuilderKeepsTheGivenPainterOrNone)
{
    TtlSQL92SyntaxProvider dialect;
    Lines s(dialect);
    s.Builder.show();
    s.Builder.SetSQL(u"select * from customers c inner join orders o on c.customer_id = o.customer_id");
    // No painter class has this name. The builder falls back to the Access style instead of ending
    // up with none.
    s.Builder.SetLinkPainterClassName("Painter");
    TtlQueryBuilderLinkPainter* unknown = s.Builder.LinkPainter();
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetName(), u"Access Style");
    s.Builder.UpdateLayout();
    EXPECT_EQ(s.Builder.LinkPainter(), unknown); // not made again at every layout

    auto own = std::make_unique<TtlQueryBuilderLinkPainterMSSQL>(&s.Builder);
    // Kept because the unique pointer is empty after the move; the address is all that is needed
    // to prove identity.
    TtlQueryBuilderLinkPainter* given = own.get();
    s.Builder.SetLinkPainter(std::move(own));
    EXPECT_EQ(s.Builder.LinkPainter(), given); // the object itself, not a copy
    EXPECT_EQ(s.Builder.LinkPainterClassName(), "TtlQueryBuilderLinkPainterMSSQL");

    s.Builder.SetLinkPainter(nullptr);
    // A layout pass must not put a default painter back: null is a setting of its own, distinct
    // from an unknown class name.
    s.Builder.UpdateLayout();
    EXPECT_EQ(s.Builder.LinkPainter(), nullptr);
    EXPECT_EQ(s.Builder.LinkPainterClassName(), "");
    // The lines are drawn by the default painter then.
    const QImage image = s.Area().viewport()->grab().toImage();
    const QPoint m = Lines::Middle(s.Line(0));
    int dark = 0;
    // Seven pixels around the middle are enough, as only the presence of a line matters here and
    // not its width.
    for (int y = m.y() - 3; y <= m.y() + 3; ++y)
        dark += qGray(image.pixel(m.x(), y)) < 128 ? 1 : 0;
    EXPECT_GE(dark, 1);

    // Naming a class makes a painter again even after the builder was told to have none.
    s.Builder.SetLinkPainterClassName("TtlQueryBuilderLinkPainterSimple");
    ASSERT_NE(s.Builder.LinkPainter(), nullptr);
    EXPECT_EQ(s.Builder.LinkPainter()->GetName(), u"Simple");
}

QImage Paint(TtlQueryBuilderLinkPainter& painter, const TtlLinkPaintInfo& info, bool focused = false)
{
    // This format has no transparency, so an untouched pixel equals opaque white exactly, which is
    // what Blank compares with.
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // The whole line lies at y 50: a stub from x 20 to 36, the long section to 150, and a stub to
    // 166. The tests derive their probe points from these numbers.
    painter.Paint(p, {QPoint(20, 50), QPoint(36, 50), QPoint(150, 50), QPoint(166, 50)}, focused, true, false, info);
    return image;
}

// True only if every pixel is exactly white; a single faintly tinted one from smoothing counts as
// ink. QRect's bottom and right are inclusive, so QRect(20, 46, 8, 3) covers x 20 to 27 and y 46
// to 48.
bool Blank(const QImage& image, const QRect& rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixel(x, y) != QColor(Qt::white).rgb())
                return false;
    return true;
}

TEST(LinkPainters, EllipseMarksStayWithinTheirBoxes)
{
    // Simple style: the circle at P0 spans (20, 46) to (28, 54), the far edges left out; at P3,
    // pointing left, (158, 46) to (166, 54).
    TtlQueryBuilderLinkPainterSimple simple(nullptr);
    const QImage image = Paint(simple, {});
    // Rows 46 to 48 lie above the line at y 50, so any ink found here comes from the circle.
    EXPECT_FALSE(Blank(image, QRect(20, 46, 8, 3)));
    // Column 28 is the first one past the circle. The strip ends at row 48, short of the line,
    // which does run through this column.
    EXPECT_TRUE(Blank(image, QRect(28, 40, 1, 9)));
    EXPECT_TRUE(Blank(image, QRect(15, 45, 20, 1)));
    // Row 54 is the far edge that must stay empty, as row 45 is the last one above the circle.
    EXPECT_TRUE(Blank(image, QRect(15, 54, 20, 1)));
    EXPECT_FALSE(Blank(image, QRect(158, 46, 8, 3)));
    EXPECT_TRUE(Blank(image, QRect(157, 40, 1, 9)));
    // Columns 166 to 169 lie beyond the line's end, where the circle must not spill over into the
    // box.
    EXPECT_TRUE(Blank(image, QRect(166, 40, 4, 9)));
}

TEST(LinkPainters, MiddleMarksTakeTheSystemColoursAndTheFocusedOne)
{
    TtlQueryBuilderLinkPainterAccess painter(nullptr);
    painter.SetMarkStyle(msEnterpriseManager);
    // The palette belongs to the whole application, so it has to be put back for later tests. The
    // checks in between are EXPECTs, which let the test reach that line even when they fail.
    const QPalette saved = QApplication::palette();
    QPalette palette = saved;
    // Button stands behind the default mark colour clBtnFace, and Dark behind clBtnShadow, the
    // default for a focused line.
    palette.setColor(QPalette::Button, QColor(200, 0, 0));
    palette.setColor(QPalette::Dark, QColor(0, 0, 200));
    QApplication::setPalette(palette);
    // That is (93, 47): halfway along the long section and three pixels above the line, so the
    // mark's filling is read and not the line.
    const QPoint inside((36 + 150) / 2, 47);
    EXPECT_EQ(Paint(painter, {}).pixelColor(inside), QColor(200, 0, 0));
    EXPECT_EQ(Paint(painter, {}, true).pixelColor(inside), QColor(0, 0, 200));
    QApplication::setPalette(saved);
    // The same painter object has now followed two palette changes, so system colours must be
    // resolved at each painting and not kept from its creation.
    EXPECT_EQ(Paint(painter, {}).pixelColor(inside), saved.color(QPalette::Button));
}

// ---- base controls

TEST(BaseControls, TreeUpdateBracketsNestAndRightClicksSelect)
{
    TtlTreeViewBase tree;
    tree.resize(200, 200);
    tree.show();
    tree.BeginUpdate();
    tree.BeginUpdate();
    tree.SetNodeText(tree.AddChildObject(nullptr, nullptr), u"first");
    // A null parent makes a top-level node. The tree's own address serves only as a pointer that
    // is easy to recognise when it is read back as node data.
    tree.SetNodeText(tree.AddChildObject(nullptr, &tree), u"second");
    tree.EndUpdate();
    // One of the two brackets is still open, so painting stays off until the outer one closes.
    EXPECT_FALSE(tree.updatesEnabled());
    tree.EndUpdate();
    EXPECT_TRUE(tree.updatesEnabled());
    EXPECT_EQ(tree.GetNodeCount(), 2);
    QTreeWidgetItem* second = tree.topLevelItem(1);
    EXPECT_EQ(TtlTreeViewBase::NodeData(second), &tree);
    // visualItemRect gives viewport coordinates, hence the click goes to the viewport and not to
    // the tree. The item must become current although the button is the right one.
    QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, tree.visualItemRect(second).center());
    EXPECT_EQ(tree.currentItem(), second);
    EXPECT_TRUE(tree.IsOnItem(tree.visualItemRect(second).center().x(), tree.visualItemRect(second).center().y()));
}

TEST(BaseControls, GridEditorsTakeAndGiveTextThroughTheHooks)
{
    struct Grid : TtlDrawGridBase {
        std::u16string Written;
        // Starts at -1 so that a write to column 0 can be told from no write at all.
        int WrittenCol = -1;
        std::u16string GetCellText(int col, int row) override { return col == 0 ? u"plain" : row == 0 ? u"Sum" : u""; }
        void SetCellText(int col, int, std::u16string_view text) override { Written = text; WrittenCol = col; }
        // The list decides the kind of editor: column 0 leaves it empty and gets a plain line
        // edit, column 1 fills it and gets a combo box.
        void GetPickListItems(int col, int, std::vector<std::u16string>& list) override
        {
            list.clear();
            if (col == 1)
                list = {u"Avg", u"Sum"};
        }
    } grid;
    // Supplies only the indexes; the texts come from the hooks above, as the model's cells are
    // left empty.
    QStandardItemModel model(2, 2);
    grid.setModel(&model);
    grid.show();
    struct Case {
        int Col;
        const char* Editor;
        QString Shown;
    };
    for (const Case& c : {Case{0, "QLineEdit", "plain"}, Case{1, "QComboBox", "Sum"}}) {
        grid.setCurrentIndex(model.index(0, c.Col));
        grid.edit(model.index(0, c.Col));
        QWidget* editor = grid.indexWidget(model.index(0, c.Col));
        // If the view does not report the editor for its index, the first direct child of the
        // viewport is taken.
        if (editor == nullptr)
            editor = grid.viewport()->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(editor, nullptr) << c.Col;
        // A combo box is typed into through its inner line edit. That is null for one that cannot
        // be edited, which the assertion below catches.
        auto* line = editor->inherits("QComboBox") ? static_cast<QComboBox*>(editor)->lineEdit() : qobject_cast<QLineEdit*>(editor);
        ASSERT_NE(line, nullptr) << c.Col;
        EXPECT_TRUE(editor->inherits(c.Editor)) << c.Col;
        EXPECT_EQ(line->text(), c.Shown);
        if (auto* list = qobject_cast<QComboBox*>(editor)) {
            EXPECT_EQ(list->count(), 2);
        }
        // This text is not in the pick list, so the combo box must accept free input as well.
        line->setText(QStringLiteral("typed"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the editor is committed by a queued call
        EXPECT_EQ(grid.Written, u"typed");
        // In the second pass Written already holds "typed" from the first, so the column is what
        // proves that the combo box wrote too.
        EXPECT_EQ(grid.WrittenCol, c.Col);
    }
}

} // namespace
} // namespace orvex
