// The builder's drawing surface: base controls, boxes on the work area, link drops, link lines,
// painters and the deferred freeing of controls removed from inside their own events.
#include "framework/ui/testing/UiTesting.h"
#include "platform/base/Utf.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/UnionNavBar.h"
#include "querybuilder/control/ui/WorkArea.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace orvex {
namespace {

// Brackets the whole test run: GoogleTest calls SetUp before the first test and TearDown after the
// last. The core is started before the dialects are registered, and the two are undone in the
// opposite order, so the dialects exist only while the core is running.
class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        StartQueryBuilderCore();
        RegisterDialects();
    }
    void TearDown() override
    {
        StopDialects();
        StopQueryBuilderCore();
    }
};

// Registration happens while the program's statics are initialised, early enough for GoogleTest to
// pick the environment up when the tests start. GoogleTest takes ownership of the object and
// deletes it, so nothing here may. The variable exists only to make the call run.
[[maybe_unused]] const auto* const GSurfaceEnvironment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

// A builder over a small catalog: customers 1-n orders by customer_id, products alone.
struct Surface {
    // Declared before Builder, which holds its address, so that it is constructed first and
    // destroyed last.
    TtlSQL92SyntaxProvider Dialect;
    TtlQueryBuilderWidget Builder;

    Surface()
    {
        Builder.SetSyntaxProvider(&Dialect);
        // The catalog is filled by hand below, with no metadata provider behind the builder.
        Builder.SetWorkOffline(true);
        TtlMetadataTable* customers = Table(u"customers", {{u"customer_id", ftInteger}, {u"name", ftString}});
        customers->OwnFields().Items(0)->PrimaryKey = true;
        Table(u"orders", {{u"order_id", ftInteger}, {u"customer_id", ftInteger}, {u"note", ftString}});
        Table(u"products", {{u"product_id", ftInteger}, {u"title", ftString}});
        // The relation belongs to customers, the key side, and names orders as its child, with
        // customer_id as the column on both sides. The link drop tests rely on it: it is what lets
        // a customers and orders drop through under lmAllowRelationsOnly, and what makes
        // OnLinkCreating receive a non-null relation.
        TtlMetadataRelation* r = customers->OwnRelations().AddNew();
        TtlBaseSQLContext* c = &Builder.SQLContext();
        r->KeyFields().Add(*c->ParseQualifiedName(u"customer_id"));
        r->ChildFields().Add(*c->ParseQualifiedName(u"customer_id"));
        auto child = TastTokenIdentifier::CreateWith(c, false, u"orders");
        r->SetChildName(child.get());
        // The snapping test's numbers depend on this step: with 10, a drop at (23, 47) lands on
        // (20, 40).
        Builder.SetGridSize(10);
        Builder.resize(900, 600);
    }
    // Detaches the dialect while both members are still whole; the members themselves are
    // destroyed after this body, Builder first.
    ~Surface() { Builder.SetSyntaxProvider(nullptr); }

    // Adds a table with the given columns in order and returns it, so that a test can set further
    // properties on its fields. A test that needs another table calls this before the SetSQL that
    // names it.
    TtlMetadataTable* Table(std::u16string_view name, std::vector<std::pair<std::u16string_view, TFieldType>> fields)
    {
        auto* table = Builder.MetadataContainer().AddNew<TtlMetadataTable>();
        table->SetNames(u"", u"", name);
        for (auto [field, type] : fields)
            table->OwnFields().AddFieldByText(field)->FieldType = type;
        return table;
    }
    // Looks the first sheet up afresh on each call, because SetSQL can replace the sheets. A
    // reference kept across SetSQL may belong to an old page that is waiting to be freed.
    TtlQueryBuilderWorkArea& Area() { return *Builder.Sheets().at(0)->WorkArea(); }
    // The index counts the datasources of the first union block in FROM order: for "customers c,
    // orders o", 0 is customers and 1 is orders. An index out of range throws from at().
    TtlQueryBuilderDataSourceControl& Box(int index)
    {
        return *Area().BoxOf(Builder.Query().GetFirstUnionSubQuery()->Datasources().at(static_cast<std::size_t>(index)));
    }
    // The row of a column in a box's list.
    int Row(TtlQueryBuilderDataSourceControl& box, std::u16string_view column)
    {
        // The comparison is exact, case included, on the unquoted name. A column that isn't listed
        // gives -1, and rows without a field are passed over.
        for (int r = 0; r < box.FieldsList().count(); ++r)
            if (box.FieldsList().FieldAt(r) != nullptr && box.FieldsList().FieldAt(r)->NameStrNotQuoted() == column)
                return r;
        return -1;
    }
    bool CanDrop(int fromBox, std::u16string_view from, int toBox, std::u16string_view to)
    {
        // The dragged column is not an argument of LinkDragOver: it is read from the source list's
        // current row, so that row has to be set first. Only the target row is passed. The call
        // answers whether a drop would be accepted and makes no link.
        Box(fromBox).FieldsList().setCurrentRow(Row(Box(fromBox), from));
        return Box(toBox).FieldsList().LinkDragOver(Box(fromBox).FieldsList(), Row(Box(toBox), to));
    }
};

// ---- base controls

TEST(BaseControls, SplittersCollapseAndRestoreTheirPanels)
{
    QWidget host;
    QWidget* panel = new QWidget(&host);
    // The splitters are locals declared after host, so they are destroyed first and take
    // themselves off their parent's child list. The panels are heap children that host deletes.
    TtlSplitter left(&host);
    panel->setFixedWidth(150);
    left.BindLeft(panel);
    left.Collapse();
    EXPECT_EQ(panel->width(), 0);
    left.Restore();
    EXPECT_EQ(panel->width(), 150);

    QWidget* never = new QWidget(&host);
    // A panel that starts at width 0 and was not collapsed by the splitter leaves it no size to
    // restore.
    never->setFixedWidth(0);
    TtlSplitter other(&host);
    other.BindRight(never);
    other.Restore();
    EXPECT_EQ(never->width(), 30); // nothing saved: the least useful width

    QWidget* bottom = new QWidget(&host);
    bottom->setFixedHeight(80);
    TtlSplitter below(&host);
    below.BindBottom(bottom);
    // Bound to the bottom, the splitter works on the panel's height: 80 is saved and the height
    // becomes 0. If a second Collapse saved the current height again, it would store 0 and the way
    // back to 80 would be lost.
    below.Collapse();
    EXPECT_EQ(bottom->height(), 0);
    EXPECT_EQ(below.SavedSize(), 80);
    below.Collapse(); // collapsed already: the saved size stays
    EXPECT_EQ(below.SavedSize(), 80);
}

TEST(BaseControls, CheckListHeightAndDoubleClicksOnTheCheckBox)
{
    // Overrides the list's virtual handlers with counters, so the test sees which mouse events
    // reach them without any model behind the list.
    struct List : TtlCheckListBox {
        int DoubleClicks = 0, Clicks = 0;
        void ItemDoubleClicked(int) override { ++DoubleClicks; }
        void ClickCheck(int) override { ++Clicks; }
    } list;
    // With the frame off, the content height below is 84: five rows of 16 make 80, and 4 more
    // pixels are added to the rows.
    list.setFrameShape(QFrame::NoFrame);
    list.SetItemHeight(16);
    for (int i = 0; i < 5; ++i)
        list.AddItem(u"item", nullptr);
    EXPECT_EQ(list.GetContentHeight(), 84);
    list.resize(200, 120);
    list.show();
    // Both double clicks use the middle of the second row, so only the x position decides the
    // outcome. CheckBoxWidth() - 1 is the last pixel of the check box area and must not count as
    // an item double click; 20 pixels past the area must.
    const int y = list.visualItemRect(list.item(1)).center().y();
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(list.CheckBoxWidth() - 1, y));
    EXPECT_EQ(list.DoubleClicks, 0);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(list.CheckBoxWidth() + 20, y));
    EXPECT_EQ(list.DoubleClicks, 1);
}

// Switching one side off sets that side's margin to 0 and leaves the others at the border width of
// 4, so child widgets can touch the edge there.
TEST(BaseControls, PanelSidesWithoutBorderReachTheEdge)
{
    TtlPanel panel;
    panel.SetBorderWidth(4);
    panel.SetBorderLeft(false);
    const QMargins m = panel.contentsMargins();
    EXPECT_EQ(m.left(), 0);
    EXPECT_EQ(m.top(), 4);
    EXPECT_EQ(m.right(), 4);
}

TEST(BaseControls, CheckBoxInASmallRectangleIsClippedToIt)
{
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read back.
        QPainter painter(&image);
        DrawCheckBox(painter, QRect(10, 10, 6, 6), 1, true);
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (!QRect(10, 10, 6, 6).contains(x, y)) {
                // The rectangle covers x and y from 10 to 15; the other 1564 of the 1600 pixels
                // must still be white. ASSERT stops at the first stray pixel, which keeps a
                // failure from printing hundreds of lines.
                ASSERT_EQ(image.pixel(x, y), QColor(Qt::white).rgb()) << x << "," << y;
            }
}

// ---- work area and boxes

TEST(WorkArea, OnlyAUnionSubQuerySheetCanOwnIt)
{
    // A plain widget and a null parent are both refused by an exception from the constructor, so
    // no half-made area is left behind.
    QWidget other;
    EXPECT_THROW({ TtlQueryBuilderWorkArea area(&other); }, EQueryModelError);
    EXPECT_THROW({ TtlQueryBuilderWorkArea area(nullptr); }, EQueryModelError);
}

TEST(WorkArea, BoxesShowTheirSourcesColumnsAndFollowTheModel)
{
    Surface s;
    s.Builder.SetSQL(u"select c.name from customers c, orders o");
    ASSERT_EQ(s.Builder.Sheets().size(), 1u);
    ASSERT_EQ(s.Area().Boxes().size(), 2u);
    TtlQueryBuilderDataSourceControl& customers = s.Box(0);
    EXPECT_EQ(customers.FieldsList().count(), 3); // "*", customer_id, name
    EXPECT_EQ(customers.FieldsList().NameText(customers.FieldsList().FieldAt(0)), u"*");
    // The ticks mirror the select list: c.name is selected, customer_id is not.
    EXPECT_TRUE(customers.FieldsList().Checked(s.Row(customers, u"name")));
    EXPECT_FALSE(customers.FieldsList().Checked(s.Row(customers, u"customer_id")));
    // As wide as its rows need ("customer_id" beside its type), never under the default.
    EXPECT_GE(customers.width(), s.Builder.DefaultTableWidth());
    // Boxes placed apart without stored places.
    EXPECT_FALSE(s.Box(0).geometry().intersects(s.Box(1).geometry()));
}

TEST(WorkArea, BoxesSnapToTheGridAndStayOnTheSurface)
{
    Surface s;
    s.Builder.SetSQL(u"select * from customers");
    TtlQueryBuilderDataSourceControl& box = s.Box(0);
    // One drop position and where the box must end up. Snapping goes down to the grid line, not to
    // the nearest one: 47 becomes 40, not 50, and 5 becomes 0. Negative coordinates end at 0 with
    // or without snapping, which is why (-7, -3) gives (0, 0) with the grid off.
    struct Case {
        bool Snap;
        QPoint Drop, Expected;
    };
    for (const Case& c : {Case{true, {23, 47}, {20, 40}}, Case{true, {-7, 5}, {0, 0}}, Case{false, {23, 47}, {23, 47}},
                          Case{false, {-7, -3}, {0, 0}}}) {
        s.Builder.SetSnapToGrid(c.Snap);
        box.MoveBoxTo(c.Drop.x(), c.Drop.y());
        EXPECT_EQ(box.pos(), c.Expected) << c.Drop.x() << "," << c.Drop.y();
    }
    // The place is kept in the datasource for the layout.
    EXPECT_EQ(s.Builder.Query().GetFirstUnionSubQuery()->Datasources()[0]->Left, 0);
}

TEST(WorkArea, CaptionButtonsAndTheirHits)
{
    Surface s;
    s.Builder.SetSQL(u"select * from customers");
    TtlQueryBuilderDataSourceControl& box = s.Box(0);
    // Buttons are counted from the right end of the caption strip, 14 pixels apart. Index 2 would
    // sit at 28, and the second argument of 1 moves it by 2 more, giving 30.
    const QRect strip = box.GetCaptionRect();
    EXPECT_EQ(box.ButtonRect(0, 0).right(), strip.right());
    EXPECT_EQ(box.ButtonRect(1, 0).right(), strip.right() - 14);
    EXPECT_EQ(box.ButtonRect(2, 1).right(), strip.right() - 30); // two pixels further left
    // The second argument is the hit found so far. HitTestCaption refines a caption hit into the
    // button under the point, and hands another hit back unchanged, as the htLeft check below
    // shows.
    EXPECT_EQ(box.HitTestCaption(box.ButtonRect(0, 0).center(), TtlDataSourceControlBase::htCaption),
              TtlDataSourceControlBase::htClose);
    EXPECT_EQ(box.HitTestCaption(box.ButtonRect(1, 0).center(), TtlDataSourceControlBase::htCaption),
              TtlDataSourceControlBase::htMinButton);
    // A table has no open button: a click there is a caption click.
    EXPECT_EQ(box.HitTestCaption(box.ButtonRect(2, 1).center(), TtlDataSourceControlBase::htCaption),
              TtlDataSourceControlBase::htCaption);
    EXPECT_EQ(box.HitTestCaption(QPoint(1, 1), TtlDataSourceControlBase::htLeft), TtlDataSourceControlBase::htLeft);

    // Two calls in a row must be neutral: the first saves the height and shrinks the box, the
    // second brings exactly that height back.
    const int full = box.height();
    box.MinimiseOrRestore();
    EXPECT_TRUE(box.Minimised());
    box.MinimiseOrRestore();
    EXPECT_EQ(box.height(), full);
}

TEST(WorkArea, ABoxClosedFromItsOwnButtonIsFreedByAQueuedCall)
{
    Surface s;
    s.Builder.show();
    s.Builder.SetSQL(u"select * from customers c inner join orders o on c.customer_id = o.customer_id");
    ASSERT_EQ(s.Area().LinkControls().size(), 1u);
    // A QPointer turns null when its object is destroyed, so the test can tell a removed box from
    // a freed one without touching dead memory.
    QPointer<TtlQueryBuilderDataSourceControl> box(&s.Box(1));
    QPointer<QWidget> list(&box->FieldsList());
    const QPoint close = box->ButtonRect(0, 0).center();
    // The press and the release both go to the box itself, so the close runs inside the box's own
    // event handling. Deleting the box there would pull the object away from under the running
    // handler, hence the deferred freeing.
    QTest::mousePress(box.data(), Qt::LeftButton, {}, close);
    QTest::mouseRelease(box.data(), Qt::LeftButton, {}, close);
    // Gone from the model and the display at once, the object itself still alive under its caller.
    EXPECT_EQ(s.Builder.Query().GetFirstUnionSubQuery()->Datasources().size(), 1u);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(box->Datasource(), nullptr);
    // Removing a datasource takes its links along, in the model as on the display: the join
    // condition is gone from the SQL and customers stands alone.
    EXPECT_EQ(s.Area().LinkControls().size(), 0u);
    EXPECT_EQ(s.Builder.GetSQL(), u"Select * From customers c");
    // No event loop is running in the test, so the queued freeing happens only when the posted
    // events are delivered by hand. The fields list goes with the box.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(box, nullptr);
    EXPECT_EQ(list, nullptr);
}

TEST(WorkArea, AVetoedDeletionKeepsTheBox)
{
    Surface s;
    s.Builder.SetSQL(u"select * from customers");
    // The handler answers through the allow reference. Setting it to false refuses each deletion,
    // whatever asked for it.
    s.Builder.Builder().OnBeforeDeleteDatasource = [](TtlUnionSubQuery&, bool& allow, TtlDatasource&) { allow = false; };
    TtlQueryBuilderDataSourceControl& box = s.Box(0);
    // The first empty block's sheet, replaced by the statement, may still wait to be freed.
    const int released = s.Builder.ReleasedCount();
    QTest::keyClick(&box.FieldsList(), Qt::Key_Delete);
    QTest::keyClick(&box.FieldsList(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(s.Builder.Query().GetFirstUnionSubQuery()->Datasources().size(), 1u);
    EXPECT_FALSE(box.isHidden());
    // A release count that has not moved shows that the veto came before the box was handed over
    // for freeing, not merely that the box is still visible.
    EXPECT_EQ(s.Builder.ReleasedCount(), released);
}

TEST(WorkArea, ManyReleasedControlsAreFreedTogetherLater)
{
    Surface s;
    // The same table three times under different aliases gives three datasources and so three
    // boxes, all on one page.
    s.Builder.SetSQL(u"select * from customers a, customers b, customers c");
    std::vector<QPointer<TtlQueryBuilderDataSourceControl>> old;
    for (TtlQueryBuilderDataSourceControl* box : s.Area().Boxes())
        old.emplace_back(box);
    QPointer<TtlUnionSubQueryTabSheet> oldSheet(s.Builder.Sheets().at(0));
    s.Builder.SetSQL(u"select * from orders");
    // The old page and its boxes are released, not freed under SetSQL.
    EXPECT_GE(s.Builder.ReleasedCount(), 1);
    // Both checks run before any event is delivered: the old sheet and its three boxes must still
    // be alive after SetSQL has returned. Delivering the events then frees them in one go and
    // brings the count back to 0.
    EXPECT_NE(oldSheet, nullptr);
    EXPECT_EQ(std::count(old.begin(), old.end(), nullptr), 0);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.Builder.ReleasedCount(), 0);
    EXPECT_EQ(oldSheet, nullptr);
    EXPECT_EQ(std::count(old.begin(), old.end(), nullptr), 3);
    EXPECT_EQ(s.Area().Boxes().size(), 1u);
}

TEST(WorkArea, TicksAndDoubleClicksEditTheSelectListUnlessVetoed)
{
    Surface s;
    s.Builder.show();
    s.Builder.SetSQL(u"select c.name from customers c");
    TtlQueryBuilderDataSourceControl& box = s.Box(0);
    TtlQueryBuilderDatasourceFieldsList& list = box.FieldsList();
    // Clicks the middle of the check box in the column's row, in viewport coordinates. The row is
    // looked up by name on each call, so the helper does not depend on row numbers.
    const auto tick = [&](std::u16string_view column) {
        const int row = s.Row(box, column);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(list.CheckBoxWidth() / 2, list.visualItemRect(list.item(row)).center().y()));
    };
    // Ticking appends the column to the select list, after c.name; unticking name then removes its
    // item and leaves the rest in place.
    tick(u"customer_id");
    EXPECT_EQ(s.Builder.GetSQL(), u"Select c.name, c.customer_id From customers c");
    tick(u"name");
    EXPECT_EQ(s.Builder.GetSQL(), u"Select c.customer_id From customers c");
    EXPECT_FALSE(list.Checked(s.Row(box, u"name")));
    EXPECT_TRUE(list.Checked(s.Row(box, u"customer_id")));

    // The handler captures this variable by reference, so changing it later switches the veto
    // without installing a new handler.
    bool allow = false;
    s.Builder.Builder().OnDatasourceFieldAdding = [&](TtlQueryBuilder&, TtlUnionSubQuery&, TtlDatasource&, TtlMetadataField*,
                                                      bool& a) { a = allow; };
    // The tick is refused in the model too: the SQL stays as it was, with no name column.
    tick(u"name");
    EXPECT_EQ(s.Builder.GetSQL(), u"Select c.customer_id From customers c");
    // A double click beside the check box adds a row for the column even when one exists.
    allow = true;
    // Counts the select list rows whose expression text is exactly the given one, so duplicates
    // show up where a search would stop at the first.
    const auto rowsOf = [&](std::u16string_view text) {
        TtlSelectList& rows = s.Builder.Query().GetFirstUnionSubQuery()->SelectList();
        int n = 0;
        for (int i = 0; i < rows.Count(); ++i)
            n += rows.Items(i)->GetExpressionText() == text ? 1 : 0;
        return n;
    };
    EXPECT_EQ(rowsOf(u"c.customer_id"), 1);
    // Calls the double-click handler directly. Unlike a tick, which toggles a column, it adds a
    // row without looking for an existing one, so the count goes from 1 to 2.
    list.ItemDoubleClicked(s.Row(box, u"customer_id"));
    EXPECT_EQ(rowsOf(u"c.customer_id"), 2);
}

TEST(WorkArea, BoxSizesPlacesAndRows)
{
    Surface s;
    // The setters clamp instead of refusing: a negative maximum height becomes 0, and the grid
    // size is held between 0 and 100, so 1000 gives 100 and -5 gives 0.
    s.Builder.SetMaxTableHeight(-1);
    EXPECT_EQ(s.Builder.MaxTableHeight(), 0);
    s.Builder.SetGridSize(1000);
    EXPECT_EQ(s.Builder.GridSize(), 100);
    s.Builder.SetGridSize(-5);
    EXPECT_EQ(s.Builder.GridSize(), 0);
    s.Builder.SetSQL(u"select * from customers c, orders o");
    TtlQueryBuilderDataSourceControl& box = s.Box(1);
    const int full = box.height();
    // A maximum of 20 must make the automatic height smaller than the full one measured above,
    // while the width still keeps the default as its lower bound.
    s.Builder.SetMaxTableHeight(20);
    box.AutoSize();
    EXPECT_LT(box.height(), full);
    EXPECT_GE(box.width(), s.Builder.DefaultTableWidth());
    // Minimising a box whose saved height is not above the minimum auto-sizes it on restore.
    box.resize(box.width(), box.MinHeight());
    box.MinimiseOrRestore();
    EXPECT_GT(box.height(), box.MinHeight());

    // Stored places survive a reload of the same boxes' layout; a zero width auto-sizes.
    TtlDatasource* orders = s.Builder.Query().GetFirstUnionSubQuery()->Datasources()[1];
    // Writes the stored layout straight into the model, as if it had been loaded. The box already
    // on the surface is not told.
    orders->Left = 300;
    orders->Top = 120;
    orders->Width = 0;
    // A second box on the same datasource, kept local to the test. AttachOwner applies the stored
    // place, and since the width is 0 the box sizes itself and writes the result back to the
    // datasource. Declared after s, it is destroyed before the area it sits on.
    TtlQueryBuilderDataSourceControl fresh(*orders, s.Area());
    fresh.AttachOwner(*orders);
    EXPECT_EQ(fresh.pos(), QPoint(300, 120));
    EXPECT_GT(orders->Width, 0);

    // Rows of a column: by name in any case; the caption strip for a column not listed.
    auto column = s.Builder.SQLContext().ParseQualifiedName(u"o.NOTE");
    // The alias o resolves to this box, and NOTE finds the column declared as note. The rectangle
    // is in the box's own coordinates, so a row starts no higher than the caption's height.
    const QRect note = box.GetFieldRect(column.get());
    EXPECT_GT(note.height(), 0);
    EXPECT_GE(note.top(), TtlDataSourceControlBase::SmallCaptionHeight());
    auto missing = s.Builder.SQLContext().ParseQualifiedName(u"o.nothing");
    EXPECT_LE(box.GetFieldRect(missing.get()).bottom(), box.GetFieldRect(column.get()).top());
}

TEST(WorkArea, TypeTextsAndAlternateNames)
{
    Surface s;
    // Three fields for three forms of the type text: name with precision and scale, name with
    // size, and no type name at all. In the last case the text comes from the field type, so
    // ftInteger reads "Integer". Given names are recased: DECIMAL becomes "Decimal".
    TtlMetadataTable* t = s.Table(u"prices", {{u"amount", ftBCD}, {u"label", ftString}, {u"plain", ftInteger}});
    t->OwnFields().Items(0)->FieldTypeName = u"DECIMAL";
    t->OwnFields().Items(0)->Precision = 10;
    t->OwnFields().Items(0)->Scale = 2;
    t->OwnFields().Items(1)->FieldTypeName = u"VARCHAR";
    t->OwnFields().Items(1)->Size = 50;
    t->OwnFields().Items(1)->AltName = u"Caption";
    s.Builder.SetSQL(u"select * from prices");
    TtlQueryBuilderDatasourceFieldsList& list = s.Box(0).FieldsList();
    EXPECT_EQ(list.TypeText(*t->OwnFields().Items(0)), u"Decimal(10,2)");
    EXPECT_EQ(list.TypeText(*t->OwnFields().Items(1)), u"Varchar(50)");
    EXPECT_EQ(list.TypeText(*t->OwnFields().Items(2)), u"Integer");
    // Row 0 is "*", so list row 2 is the table's field number 1, label.
    EXPECT_EQ(list.item(2)->text(), QStringLiteral("Caption"));
    // The alternate name finds the same row as the real one, and here too case does not matter.
    auto alt = s.Builder.SQLContext().ParseQualifiedName(u"CAPTION");
    EXPECT_EQ(s.Box(0).GetFieldRect(alt.get()), s.Box(0).GetFieldRect(s.Builder.SQLContext().ParseQualifiedName(u"label").get()));
    // The visible texts change at once, without setting the SQL again.
    s.Builder.SetUseAltNames(false);
    EXPECT_EQ(list.item(2)->text(), QStringLiteral("label"));
}

TEST(WorkArea, WheelScrollsVerticallyShiftHorizontallyOtherKeysNot)
{
    Surface s;
    s.Builder.show();
    s.Builder.SetSQL(u"select * from customers c, orders o");
    // Pushes a box far outside the window so that the surface outgrows the view; without that the
    // scroll bars would have no range and the wheel nothing to move.
    s.Box(1).MoveBoxTo(2000, 2000);
    TtlQueryBuilderWorkArea& area = s.Area();
    ASSERT_GT(area.verticalScrollBar()->maximum(), 0);
    // Sends one wheel notch towards the user: Qt reports 120 units per notch, negative for this
    // direction. The delta is vertical in each call, so horizontal scrolling can come only from
    // the Shift modifier.
    const auto wheel = [&](Qt::KeyboardModifiers modifiers) {
        QWheelEvent e(QPointF(10, 10), area.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(area.viewport(), &e);
    };
    // Runs first, while both offsets are still 0, so that a movement caused by Ctrl would be
    // visible.
    wheel(Qt::ControlModifier);
    EXPECT_EQ(area.ScrollX(), 0);
    EXPECT_EQ(area.ScrollY(), 0);
    wheel(Qt::NoModifier);
    EXPECT_EQ(area.ScrollY(), 120);
    wheel(Qt::ShiftModifier);
    EXPECT_EQ(area.ScrollX(), 120);
    // Boxes cannot go above or left of the scrolled surface's origin.
    s.Box(0).MoveBoxTo(-500, -500);
    // Positions are relative to the visible part. After scrolling by 120 both ways, the surface's
    // origin lies at (-120, -120), and the box is stopped there.
    EXPECT_EQ(s.Box(0).pos(), QPoint(-120, -120));
}

// ---- link drops

TEST(LinkDrops, RefusedForTheSameColumnsDeniedLinksMissingKeysAndOtherTypes)
{
    // The manipulation modes are tried one after another on the same builder. The order matters,
    // because each setting stays in force until the next one replaces it.
    Surface s;
    s.Builder.SetSQL(u"select * from customers c inner join orders o on c.customer_id = o.customer_id, products p");
    // customers 0, orders 1, products 2
    EXPECT_FALSE(s.CanDrop(0, u"customer_id", 1, u"customer_id")); // linked already
    EXPECT_FALSE(s.CanDrop(1, u"customer_id", 0, u"customer_id")); // in the other direction too
    EXPECT_TRUE(s.CanDrop(0, u"customer_id", 1, u"order_id"));
    // Columns of one datasource cannot be linked to each other by a drop.
    EXPECT_FALSE(s.CanDrop(0, u"customer_id", 0, u"name")); // the same box

    s.Builder.LinkOptions().SetLinkManipulations(lmDeny);
    EXPECT_FALSE(s.CanDrop(0, u"customer_id", 1, u"order_id"));

    s.Builder.LinkOptions().SetLinkManipulations(lmAllowRelationsOnly);
    EXPECT_FALSE(s.CanDrop(0, u"customer_id", 2, u"product_id")); // no foreign key
    // Sets the statement again without the join. With the two columns still linked, the drop would
    // be refused as a duplicate and the check would say nothing about the relation.
    s.Builder.SetSQL(u"select * from customers c, orders o");
    EXPECT_TRUE(s.CanDrop(0, u"customer_id", 1, u"customer_id"));
    EXPECT_TRUE(s.CanDrop(1, u"customer_id", 0, u"customer_id")); // the key found from either side

    // Goes back to lmAllow so that from here on the column types alone decide: customer_id and
    // order_id are both integers, note is a string.
    s.Builder.LinkOptions().SetLinkManipulations(lmAllow);
    s.Builder.LinkOptions().SetLinkCompatibleTypesOnly(true);
    EXPECT_FALSE(s.CanDrop(0, u"customer_id", 1, u"note")); // integer on string
    EXPECT_TRUE(s.CanDrop(0, u"customer_id", 1, u"order_id"));

    // The all-columns row neither starts nor takes a link.
    s.Box(0).FieldsList().setCurrentRow(0);
    EXPECT_FALSE(s.Box(1).FieldsList().LinkDragOver(s.Box(0).FieldsList(), s.Row(s.Box(1), u"order_id")));
    s.Box(0).FieldsList().setCurrentRow(s.Row(s.Box(0), u"customer_id"));
    EXPECT_FALSE(s.Box(1).FieldsList().LinkDragOver(s.Box(0).FieldsList(), 0));
}

TEST(LinkDrops, ADropMakesTheLinkUnlessTheEventVetoes)
{
    Surface s;
    s.Builder.SetSQL(u"select * from customers c, orders o");
    // The counter tells the two events apart: OnLinkCreating asks before the link exists,
    // OnLinkCreated reports it afterwards. It must end at 1, so the vetoed drop may not have
    // raised the second event.
    int created = 0;
    bool allow = false;
    s.Builder.Builder().OnLinkCreating = [&](TtlQueryBuilder&, TtlUnionSubQuery&, TtlDatasource&, TtlMetadataField*,
                                             TtlDatasource&, TtlMetadataField*, void* relation, bool& a) {
        EXPECT_NE(relation, nullptr);
        a = allow;
    };
    s.Builder.Builder().OnLinkCreated = [&](TtlQueryBuilder&, TtlLink&) { ++created; };
    s.Box(0).FieldsList().setCurrentRow(s.Row(s.Box(0), u"customer_id"));
    // A vetoed drop returns null and leaves the statement as it was. The same drop repeated with
    // allow set to true returns the new link, which shows that the veto alone had stopped it.
    EXPECT_EQ(s.Box(1).FieldsList().LinkDrop(s.Box(0).FieldsList(), s.Row(s.Box(1), u"customer_id")), nullptr);
    EXPECT_EQ(s.Builder.GetSQL(), u"Select * From customers c, orders o");
    allow = true;
    ASSERT_NE(s.Box(1).FieldsList().LinkDrop(s.Box(0).FieldsList(), s.Row(s.Box(1), u"customer_id")), nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(s.Area().LinkControls().size(), 1u);
    EXPECT_NE(s.Builder.GetSQL().find(u"c.customer_id = o.customer_id"), std::u16string::npos) << Utf16ToUtf8(s.Builder.GetSQL());
}

// ---- link lines

TEST(LinkLines, RegionsAndEndSides)
{
    // Two rows as rectangles in the same coordinates, the region expected for the line between
    // them, and the side on which each end leaves its box. Leftmost is the smallest x the region
    // may start at. Its default is far below the coordinates used, and halving the minimum leaves
    // room for small offsets without overflow.
    struct Case {
        const char* Name;
        QRect L, R;
        QRect Bounds;
        bool LeftOnRight, RightOnRight;
        int Leftmost = std::numeric_limits<int>::min() / 2;
    };
    // Rows widened to their boxes; boxes 100 wide, rows 16 high.
    const Case cases[] = {
        {"side by side", {0, 50, 100, 16}, {200, 80, 100, 16}, {100 - 4, 50 - 20, 100 + 8, 46 + 24}, true, false},
        {"swapped", {200, 80, 100, 16}, {0, 50, 100, 16}, {100 - 4, 50 - 20, 100 + 8, 46 + 24}, false, true},
        {"stacked", {10, 20, 100, 16}, {10, 200, 100, 16}, {10 - 16 - 4, 20 - 20, 16 + 8, 196 + 24}, false, false},
        {"5 apart", {0, 0, 100, 16}, {105, 0, 100, 16}, {100 + 5 - 16 - 4, -20, 27 + 8, 16 + 24}, true, false},
        {"stacked, right edges nearer", {0, 20, 110, 16}, {10, 200, 100, 16}, {110 - 4, 20 - 20, 16 + 8, 196 + 24},
         true, true},
        {"stacked at the diagram's left edge", {10, 20, 120, 16}, {10, 200, 100, 16},
         {110 - 4, 20 - 20, 20 + 16 + 8, 196 + 24}, true, true, 0},
    };
    for (const Case& c : cases) {
        QRect bounds;
        bool l = false, r = false;
        TtlQueryBuilderPointArray points{};
        // The region spans the line, stubs included, with 4 pixels left, right and below and 20
        // above. For "5 apart" the left stub runs from 100 to 116 and the right one from 105 back
        // to 89, so x spans 27 from 89, and the region starts at 85 and is 35 wide.
        TtlQueryBuilderLinkControl::ComputeGeometry(c.L, c.R, bounds, l, r, points, c.Leftmost);
        EXPECT_EQ(bounds, c.Bounds) << c.Name;
        // For stacked boxes the line loops round the side whose edges lie closer together. "Right
        // edges nearer" has left edges at 0 and 10 but both right edges at 110, so it goes right.
        // At the diagram's left edge the left edges are equal, but a loop there would reach 10 -
        // 16 - 4 = -10, below Leftmost 0, so it goes right as well.
        EXPECT_EQ(l, c.LeftOnRight) << c.Name;
        EXPECT_EQ(r, c.RightOnRight) << c.Name;
        // Anchors on the box edges at the middle of the rows, stubs 16 pixels out.
        const QPoint leftAnchor = QPoint(l ? c.L.left() + c.L.width() : c.L.left(), c.L.top() + 8) - bounds.topLeft();
        // Points are relative to the region's top left corner, which is why bounds.topLeft() is
        // subtracted. The right edge is left plus width, one more than QRect::right() gives.
        EXPECT_EQ(points[0], leftAnchor) << c.Name;
        EXPECT_EQ(points[1], leftAnchor + QPoint(l ? 16 : -16, 0)) << c.Name;
        // The whole line, stubs included, inside the region.
        for (const QPoint& p : points)
            EXPECT_TRUE(QRect(QPoint(0, 0), bounds.size()).contains(p)) << c.Name;
        EXPECT_GE(bounds.left(), c.Leftmost) << c.Name;
    }
}

TEST(LinkLines, ClicksWithinSixPixelsHitTheLine)
{
    // A stub at y 30, a slanted middle part and a stub at y 90. The result is the index of the
    // segment that was hit, or -1.
    const TtlQueryBuilderPointArray points{QPoint(10, 30), QPoint(26, 30), QPoint(80, 90), QPoint(96, 90)};
    struct Case {
        QPoint P;
        int Segment;
    };
    // The distance is measured at right angles to the segment. (53, 60) is the middle of the
    // slanted part; (59, 60) is 6 to the right of it but only about 4.5 from the line, and (62,
    // 56) is about 9.4 away. (200, 90) lies in line with the last segment but far past its end at
    // x 96, so it misses.
    for (const Case& c : {Case{{15, 36}, 0}, Case{{15, 37}, -1}, Case{{15, 24}, 0}, Case{{15, 23}, -1},
                          Case{{53, 60}, 1}, Case{{59, 60}, 1}, Case{{62, 56}, -1}, Case{{90, 96}, 2}, Case{{200, 90}, -1}})
        EXPECT_EQ(TtlQueryBuilderLinkControl::HitTestPolyline(points, c.P, 6), c.Segment) << c.P.x() << "," << c.P.y();
    // A vertical run: 6 beside hits, 7 misses.
    const TtlQueryBuilderPointArray stacked{QPoint(20, 10), QPoint(4, 10), QPoint(4, 200), QPoint(20, 200)};
    EXPECT_EQ(TtlQueryBuilderLinkControl::HitTestPolyline(stacked, QPoint(10, 100), 6), 1);
    EXPECT_EQ(TtlQueryBuilderLinkControl::HitTestPolyline(stacked, QPoint(11, 100), 6), -1);
}

TEST(LinkLines, LinesFollowTheirBoxesAndAreSelectedByClicks)
{
    Surface s;
    s.Builder.show();
    s.Builder.SetSQL(u"select * from customers c inner join orders o on c.customer_id = o.customer_id");
    // Placed well apart, side by side, so the line leaves customers on its right edge and enters
    // orders on its left.
    s.Box(0).MoveBoxTo(10, 10);
    s.Box(1).MoveBoxTo(300, 100);
    TtlQueryBuilderLinkControl* line = s.Area().LinkControls().at(0);
    EXPECT_TRUE(line->LeftEndOnRight());
    EXPECT_FALSE(line->RightEndOnRight());
    // Points()[3] is the anchor on the right box, and adding the region's corner turns it into
    // surface coordinates. Its x must be 300, the left edge of orders.
    const QPoint rightAnchor = line->Bounds().topLeft() + line->Points()[3];
    EXPECT_EQ(rightAnchor.x(), 300);
    const QRect row = s.Box(1).GetFieldRect(s.Builder.Query().GetFirstUnionSubQuery()->Links()[0]->RightColumn());
    // The row is in the box's coordinates, so the box's top of 100 is added. QRect::bottom() is
    // top + height - 1; the + 1 makes the sum halve to the row's exact middle.
    EXPECT_EQ(rightAnchor.y(), 100 + (row.top() + row.bottom() + 1) / 2);
    s.Box(1).MoveBoxTo(-290, 300); // kept on the surface: (0, 300)
    // Overlapping boxes at the surface's left edge: a loop round the left would leave the
    // surface, so both ends leave on the right.
    EXPECT_TRUE(line->LeftEndOnRight());
    EXPECT_TRUE(line->RightEndOnRight());
    EXPECT_GE(line->Bounds().left(), 0);
    // Widens customers to reach from x 10 to 410, so that orders, moved to x 300, begins under it
    // and no gap is left for a direct line. The left edges are then 290 apart.
    s.Box(0).resize(400, s.Box(0).height());
    s.Box(1).MoveBoxTo(300, 300);
    // Left edges differ more than right edges: both ends leave on the right.
    EXPECT_TRUE(line->LeftEndOnRight());
    EXPECT_TRUE(line->RightEndOnRight());
    // A click on the line selects it, one beside it does not.
    const QPoint onLine = line->Bounds().topLeft() + (line->Points()[1] + line->Points()[2]) / 2;
    EXPECT_EQ(s.Area().LinkAt(onLine), line);
    // A point near the lower left corner, well away from the line, gives null.
    EXPECT_EQ(s.Area().LinkAt(QPoint(5, 590)), nullptr);
}

TEST(LinkLines, ALoopRoundTheRightEdgesCanBeScrolledTo)
{
    Surface s;
    s.Builder.show();
    s.Builder.SetSQL(u"select * from customers c inner join orders o on c.customer_id = o.customer_id");
    QAbstractScrollArea& area = s.Area();
    // The view's width is the measure for both boxes: with left edges at 0 the loop cannot go
    // left, and with right edges at shown and shown - 10 it has to lie outside the view.
    const int shown = area.viewport()->width();
    // Two boxes stacked at the left edge, as wide as the diagram shows: the loop goes round
    // their right edges, past what the diagram shows.
    s.Box(0).MoveBoxTo(0, 10);
    s.Box(0).resize(shown, s.Box(0).height());
    s.Box(1).MoveBoxTo(0, 300);
    s.Box(1).resize(shown - 10, s.Box(1).height());
    // Lets pending layout and scroll bar updates finish before the line's position is read.
    QApplication::processEvents();
    TtlQueryBuilderLinkControl* line = s.Area().LinkControls().at(0);
    ASSERT_TRUE(line->LeftEndOnRight());
    ASSERT_TRUE(line->RightEndOnRight());
    // Guards the purpose of the test: if the loop fitted into the view already, scrolling to it
    // would prove nothing.
    ASSERT_GT(line->Bounds().right(), shown);
    // The scroll range has to cover the link's region, not just the boxes, or the farthest
    // position would still cut the loop off. Bounds moves with the scrolling, so it can be
    // compared with the view's width.
    area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_LE(line->Bounds().right(), area.viewport()->width()) << "the whole loop in view once scrolled";
    EXPECT_GE(line->Bounds().left(), 0);
}

TEST(WorkArea, TheUnionBarCoversNoBoxCaption)
{
    // A box about as wide as the diagram, placed at the top: the bar in the top right corner
    // would cover the end of its caption.
    Surface s;
    s.Builder.resize(760, 600);
    // The long name is there to widen the box, since its caption and width follow from the table.
    s.Table(u"a_table_whose_name_makes_its_box_about_as_wide_as_the_diagram_itself", {{u"id", ftInteger}});
    s.Builder.SetSQL(u"select * from a_table_whose_name_makes_its_box_about_as_wide_as_the_diagram_itself");
    s.Builder.show();
    QApplication::processEvents();
    const QList<TtlQueryTabSheet*> pages = s.Builder.findChildren<TtlQueryTabSheet*>();
    ASSERT_EQ(pages.size(), 1);
    const QWidget* bar = pages[0]->GetNavBar();
    ASSERT_TRUE(bar->isVisible());
    // Bar and box have different parents, so both rectangles are mapped to screen coordinates
    // before they are compared.
    const QRect barOnScreen(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    QWidget& box = s.Box(0);
    const QRect boxOnScreen(box.mapToGlobal(QPoint(0, 0)), box.size());
    // Makes sure that the two overlap horizontally. Otherwise the last check would pass just
    // because the box is narrow; with it, they can be apart only vertically.
    ASSERT_GT(boxOnScreen.right(), barOnScreen.left()) << "the box reaches under the bar's column";
    EXPECT_FALSE(barOnScreen.intersects(boxOnScreen));
}

TEST(LinkLines, DeleteKeyRemovesTheFocusedLinkUnlessDenied)
{
    Surface s;
    s.Builder.show();
    s.Builder.SetSQL(u"select * from customers c inner join orders o on c.customer_id = o.customer_id");
    // Delete needs both: a focused link to act on, and keyboard focus on the area so that the key
    // arrives there.
    s.Area().SetFocusedLink(s.Area().LinkControls().at(0));
    s.Area().setFocus();
    // Under lmDeny the key is ignored and the link offers no menu, so neither way of removing it
    // is open.
    s.Builder.LinkOptions().SetLinkManipulations(lmDeny);
    QTest::keyClick(&s.Area(), Qt::Key_Delete);
    EXPECT_EQ(s.Area().LinkControls().size(), 1u);
    EXPECT_EQ(s.Area().LinkControls().at(0)->GetPopupMenu(), nullptr);
    s.Builder.LinkOptions().SetLinkManipulations(lmAllow);
    // Shift+Delete is left alone even though links may now be changed; the plain key further down
    // removes the same link.
    QTest::keyClick(&s.Area(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(s.Area().LinkControls().size(), 1u);
    QMenu* menu = s.Area().LinkControls().at(0)->GetPopupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 6); // Remove, the two all-rows toggles, Properties (default), two separators
    EXPECT_EQ(menu->defaultAction(), menu->actions().back());
    QTest::keyClick(&s.Area(), Qt::Key_Delete);
    EXPECT_EQ(s.Area().LinkControls().size(), 0u);
    // Without its link the join falls back to a comma list, and both tables stay in the statement.
    EXPECT_EQ(s.Builder.GetSQL(), u"Select * From customers c, orders o");
}

// ---- painters

TEST(LinkPainters, ClassNamesChooseThePainterAndUnknownOnesGiveTheAccessStyle)
{
    Surface s;
    EXPECT_EQ(s.Builder.LinkPainterClassName(), "TtlQueryBuilderLinkPainterAccess");
    s.Builder.SetLinkPainterClassName("TtlQueryBuilderLinkPainterMSSQL");
    EXPECT_EQ(s.Builder.LinkPainter()->GetName(), u"MS SQL Style");
    s.Builder.SetLinkPainterClassName("TtlQueryBuilderLinkPainterSimple");
    EXPECT_EQ(s.Builder.LinkPainter()->GetName(), u"Simple");
    // Lookup is by exact name: the lower-case spelling of a registered class counts as unknown, as
    // does an empty name.
    for (const char* name : {"Painter", "ttlquerybuilderlinkpaintermssql", ""}) {
        s.Builder.SetLinkPainterClassName(name);
        EXPECT_EQ(s.Builder.LinkPainter()->GetName(), u"Access Style") << name;
    }
    // A registry of its own, so the builder's painters stay untouched. Two factories are
    // registered under one name, and made records which of them ran: the first registration wins
    // and the second is ignored.
    TtlQueryBuilderLinkPainters registry;
    int made = 0;
    registry.RegisterPainterClass("X", [&](TtlQueryBuilderWidget* b) { made = 1; return std::make_unique<TtlQueryBuilderLinkPainterSimple>(b); });
    registry.RegisterPainterClass("X", [&](TtlQueryBuilderWidget* b) { made = 2; return std::make_unique<TtlQueryBuilderLinkPainterMSSQL>(b); });
    EXPECT_EQ(registry.CreatePainter("X", nullptr)->GetName(), u"Simple");
    EXPECT_EQ(made, 1);
}

// Dark pixels within the rectangle of an image painted by the painter.
int Ink(const QImage& image, const QRect& rect)
{
    // Both loops include the rectangle's last row and column, as QRect::right() and bottom() are
    // inclusive. Pixels of gray 128 or lighter are not counted, and the rectangle must lie inside
    // the image.
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return count;
}

// Draws one fixed link on white: a straight line at y 50 with points at x 20, 36, 150 and 166, the
// left end leaving on the right and the right end on the left. The rectangles in the tests below
// are chosen to fit these numbers.
QImage PaintLink(TtlQueryBuilderLinkPainter& painter, const TtlLinkPaintInfo& info, bool focused = false)
{
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    painter.Paint(p, {QPoint(20, 50), QPoint(36, 50), QPoint(150, 50), QPoint(166, 50)}, focused, true, false, info);
    return image;
}

TEST(LinkPainters, AccessMarksCardinalityPicturesAndFocus)
{
    // The cast is unchecked and relies on the default painter being the Access one, the style that
    // unknown class names also give.
    TtlQueryBuilderLinkPainterAccess& painter = static_cast<TtlQueryBuilderLinkPainterAccess&>(DefaultLinkPainter());
    // aboveFirst is the space over the first stub, where a cardinality picture goes; rightOfP0 is
    // a 3 by 3 patch at the start of the line; aboveLine lies over the middle part, where nothing
    // may be drawn.
    const QRect aboveFirst(20, 30, 17, 16), rightOfP0(21, 46, 3, 3), aboveLine(60, 30, 60, 16);
    const QImage inner = PaintLink(painter, {});
    EXPECT_EQ(Ink(inner, aboveFirst), 0);
    EXPECT_GT(Ink(inner, rightOfP0), 0); // the circle of an end without cardinality
    const QImage many = PaintLink(painter, {false, false, 2, 1});
    EXPECT_GT(Ink(many, aboveFirst), 0); // the many picture above the first segment
    EXPECT_EQ(Ink(many, QRect(21, 48, 3, 1)), 0); // no mark at P0
    EXPECT_GT(Ink(PaintLink(painter, {false, true, 2, 1}), QRect(21, 47, 3, 1)), 0); // the arrow at P0 with right all rows
    EXPECT_EQ(Ink(PaintLink(painter, {false, false, 7, 0}), aboveFirst), 0); // no picture for other values
    // The strip is 40 columns wide and 9 rows high around the line, so 40 dark pixels mean a line
    // exactly one pixel thick, and 80 mean two.
    EXPECT_EQ(Ink(inner, QRect(60, 46, 40, 9)), 40);
    EXPECT_EQ(Ink(PaintLink(painter, {}, true), QRect(60, 46, 40, 9)), 80); // focused: two pixels wide
    EXPECT_EQ(Ink(inner, aboveLine), 0);
}

TEST(LinkPainters, MSSQLShowsADiamondAndHalfBoxesForOuterJoins)
{
    TtlQueryBuilderLinkPainterMSSQL painter(nullptr);
    painter.SetLinkColorFocused(Qt::black);
    // The middle of the centre segment, (36 + 150) / 2 = 93, is where the painter puts its
    // diamond. The two small patches lie 4 to 6 pixels to either side and stay white unless a half
    // box is drawn there.
    const int m = (36 + 150) / 2;
    const QRect leftHalf(m - 6, 44, 2, 2), rightHalf(m + 4, 44, 2, 2);
    const QImage inner = PaintLink(painter, {});
    EXPECT_GT(Ink(inner, QRect(m - 1, 45, 2, 2)), 0);
    EXPECT_EQ(Ink(inner, leftHalf), 0);
    EXPECT_EQ(Ink(inner, rightHalf), 0);
    // Both all-rows flags are set, so both halves must appear; an inner join shows the diamond
    // alone.
    const QImage full = PaintLink(painter, {true, true, 0, 0});
    EXPECT_GT(Ink(full, leftHalf), 0);
    EXPECT_GT(Ink(full, rightHalf), 0);
}

} // namespace
} // namespace orvex
