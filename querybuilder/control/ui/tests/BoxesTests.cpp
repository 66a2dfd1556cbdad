// Datasource boxes: the field-row columns of the fields-list options, caption icons from the
// image lists, the popup menus of the surface and of a box, the background picture, theme
// changes, and the destroy-control notice while the datasource can still be read.
#include "framework/ui/testing/UiTesting.h"
#include "querybuilder/control/ui/BuilderTrees.h"
#include "querybuilder/control/ui/ImageList.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/WorkArea.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace orvex {
namespace {

// A builder over two tables; customers has a key and described columns.
struct Boxes {
    // Declared before Builder, so it is destroyed after it: the builder holds a plain pointer to
    // the dialect for as long as it is set.
    TtlSQL92SyntaxProvider Dialect;
    TtlQueryBuilderWidget Builder;

    // Fills the metadata container by hand, offline, and sets the SQL last, so that the names in
    // the query find the tables already there. Source(0) and Box(0) are customers, Source(1) and
    // Box(1) orders, in the order of the from clause. The select list ticks credit and nothing
    // else.
    Boxes()
    {
        Builder.SetSyntaxProvider(&Dialect);
        Builder.SetWorkOffline(true);
        auto* customers = Builder.MetadataContainer().AddNew<TtlMetadataTable>();
        customers->SetNames(u"", u"", u"customers");
        TtlMetadataField* id = customers->OwnFields().AddFieldByText(u"customer_id");
        id->FieldType = ftInteger;
        // The key flag is what the row tests lean on: the mark picture, the bold name and the key
        // colour are checked on customer_id, their absence on credit.
        id->PrimaryKey = true;
        TtlMetadataField* price = customers->OwnFields().AddFieldByText(u"credit");
        price->FieldTypeName = u"DECIMAL";
        // Type name, precision and scale together give the type text: DECIMAL, 10 and 2 are shown
        // as "Decimal(10,2)" by default.
        price->Precision = 10;
        price->Scale = 2;
        price->ShortDescription = u"limit";
        price->LongDescription = u"credit limit in euros";
        auto* orders = Builder.MetadataContainer().AddNew<TtlMetadataTable>();
        orders->SetNames(u"", u"", u"orders");
        orders->OwnFields().AddFieldByText(u"order_id")->FieldType = ftInteger;
        Builder.resize(900, 600);
        Builder.SetSQL(u"select c.credit from customers c, orders o");
    }
    // Takes the dialect out while both members still exist; the members are then destroyed in
    // reverse order, Builder first.
    ~Boxes() { Builder.SetSyntaxProvider(nullptr); }

    // The page, the datasource and the box are looked up anew at each call, because SetSQL
    // replaces the query's datasources and their boxes. References kept from before a SetSQL must
    // not be used after it.
    TtlQueryBuilderWorkArea& Area() { return *Builder.Sheets().at(0)->WorkArea(); }
    // The index counts the first union block's from list, starting at 0; at() throws when it is
    // out of range.
    TtlDatasource& Source(int i) { return *Builder.Query().GetFirstUnionSubQuery()->Datasources().at(static_cast<std::size_t>(i)); }
    // The datasource must have a box on the first page, as the result of BoxOf is dereferenced
    // unchecked.
    TtlQueryBuilderDataSourceControl& Box(int i) { return *Area().BoxOf(&Source(i)); }
    TtlFieldsListOptions& Options() { return Builder.FieldsListOptions(); }
    TtlQueryBuilderDatasourceFieldsList& List() { return Box(0).FieldsList(); }
    // Searches the rows of the first box. The all-columns row has no field, hence the null check
    // before the name is read. An unknown name gives null, and LayoutFieldRow takes null for the
    // all-columns row, so names in the test cases have to match exactly.
    TtlMetadataField* Field(std::u16string_view name)
    {
        for (int r = 0; r < List().count(); ++r)
            if (List().FieldAt(r) != nullptr && List().FieldAt(r)->NameStrNotQuoted() == name)
                return List().FieldAt(r);
        return nullptr;
    }
};

std::vector<std::string> Texts(const QList<QAction*>& actions)
{
    // Puts a menu into plain strings, so that one comparison covers the entries, their order, the
    // separators ("-") and the enabling (" (off)"). A submenu shows up by its title alone; its own
    // entries need a second call on its actions.
    std::vector<std::string> texts;
    for (QAction* a : actions)
        texts.push_back(a->isSeparator() ? "-" : a->text().toStdString() + (a->isEnabled() ? "" : " (off)"));
    return texts;
}

QAction* Action(QMenu& menu, const QString& text)
{
    // Compares the whole text and looks at the direct entries only. An entry of a submenu is
    // reached by finding the submenu's action first and searching its menu(). Null when nothing
    // matches.
    for (QAction* a : menu.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// ---- field rows

TEST(FieldRows, ColumnsFollowTheFieldsListOptions)
{
    Boxes b;
    TtlFieldsListOptions& o = b.Options();
    // The four column options have different types; as pointers to their common base they fit in
    // one vector and compare with a cell's Column. The comparison is by address, so they must
    // point into the builder's own options, the object the layout reads.
    const auto* mark = static_cast<const TtlFieldsListBaseColumnOptions*>(&o.MarkColumnOptions());
    const auto* name = static_cast<const TtlFieldsListBaseColumnOptions*>(&o.NameColumnOptions());
    const auto* type = static_cast<const TtlFieldsListBaseColumnOptions*>(&o.TypeColumnOptions());
    const auto* description = static_cast<const TtlFieldsListBaseColumnOptions*>(&o.DescriptionColumnOptions());
    // Starts at x = 20 rather than 0, so a cell laid out without regard to the row's left edge is
    // noticed.
    const QRect row(20, 0, 300, 18);
    // One row of the table: Setup changes the options from their defaults, Order lists the columns
    // expected from left to right, and Check looks at the cells. Check may be null when the order
    // says enough.
    struct Case {
        const char* What;
        std::u16string_view Field; // empty: the all-columns row
        std::function<void()> Setup;
        std::vector<const TtlFieldsListBaseColumnOptions*> Order;
        std::function<void(const std::vector<TtlFieldRowCell>&)> Check;
    };
    // Metrics for names that are not keys; key names are bold and would measure differently, so
    // the text width case uses credit.
    const QFontMetrics plain(b.Builder.TableFont());
    const std::vector<Case> cases{
        {"defaults: key mark 10 wide, bold name, type; no description", u"customer_id", [] {}, {mark, name, type},
         [&](const std::vector<TtlFieldRowCell>& c) {
             EXPECT_EQ(c[0].Rect, QRect(20, 0, 10, 18));
             EXPECT_EQ(c[1].Text, u"customer_id");
             EXPECT_TRUE(c[1].Font.bold());
             EXPECT_EQ(c[2].Text, u"Integer");
             EXPECT_EQ(c[2].Color, b.Builder.palette().color(QPalette::PlaceholderText)); // clGrayText
         }},
        {"draw order reversed", u"credit",
         [&] {
             // The name keeps its default place between the two, so exchanging mark and type turns
             // the whole row round.
             o.MarkColumnOptions().SetDrawOrder(2);
             o.TypeColumnOptions().SetDrawOrder(0);
         },
         {type, name, mark},
         [&](const std::vector<TtlFieldRowCell>& c) {
             EXPECT_EQ(c[0].Rect.left(), 20);
             EXPECT_EQ(c[0].Text, u"Decimal(10,2)");
             EXPECT_FALSE(c[1].Font.bold()); // not a key
         }},
        {"widths: name at least 200 plus its margin, type exactly 50", u"credit",
         [&] {
             o.NameColumnOptions().SetWidth(200);
             o.TypeColumnOptions().SetWidth(50);
         },
         {mark, name, type},
         [&](const std::vector<TtlFieldRowCell>& c) {
             // The mark takes x 20 to 29, so the name starts at 30. Its 200 get a margin of 2,
             // which puts the type at 30 + 202 = 232. The type's width is taken as given, with no
             // margin.
             EXPECT_EQ(c[1].Rect, QRect(30, 0, 202, 18));
             EXPECT_EQ(c[2].Rect, QRect(232, 0, 50, 18));
         }},
        {"text widths: name = text + margin, type = text + margin + 1", u"credit", [] {}, {mark, name, type},
         [&](const std::vector<TtlFieldRowCell>& c) {
             EXPECT_EQ(c[1].Rect.width(), plain.horizontalAdvance(QStringLiteral("credit")) + 2);
             // Measured with the cell's own font, not with the name's. The 4 is the margin of 3
             // plus 1.
             EXPECT_EQ(c[2].Rect.width(), QFontMetrics(c[2].Font).horizontalAdvance(QStringLiteral("Decimal(10,2)")) + 4);
         }},
        {"mark of width 0 takes the key picture's width; without picture no room", u"customer_id",
         [&] { o.MarkColumnOptions().SetWidth(0); }, {mark, name, type},
         [&](const std::vector<TtlFieldRowCell>& c) {
             // Width 0 means "as wide as the content", which for the mark is the key picture.
             EXPECT_EQ(c[0].Rect.width(), PicturePixmap(o.MarkColumnOptions().PKIcon()).width());
             EXPECT_GT(c[0].Rect.width(), 0);
             // Clears the picture inside the shared options, and the row is laid out again: the
             // mark's cell is now left out instead of being 0 wide, so the name moves to index 0
             // and to the row's left edge. The loop puts the picture back before the next case.
             o.MarkColumnOptions().PKIcon().Clear();
             const auto again = b.List().LayoutFieldRow(row, b.Field(u"customer_id"), false);
             ASSERT_EQ(again.size(), 2u);
             EXPECT_EQ(again[0].Column, name);
             EXPECT_EQ(again[0].Rect.left(), 20);
         }},
        {"description column when visible, short then long text, with prefix and suffix", u"credit",
         [&] {
             o.DescriptionColumnOptions().SetVisible(true);
             o.DescriptionColumnOptions().SetPrefix(u"- ");
         },
         {mark, name, type, description},
         [&](const std::vector<TtlFieldRowCell>& c) {
             EXPECT_EQ(c[3].Text, u"- limit");
             // Changed after the first layout, so the row has to be laid out again; the cells
             // passed in still hold the short text. The prefix stays in front of either text.
             o.DescriptionColumnOptions().SetShowLongDescription(true);
             EXPECT_EQ(b.List().LayoutFieldRow(row, b.Field(u"credit"), false)[3].Text, u"- credit limit in euros");
         }},
        {"an empty description of width 0 takes no room", u"customer_id",
         [&] { o.DescriptionColumnOptions().SetVisible(true); }, {mark, name, type}, nullptr},
        {"name prefix and suffix, type upper case, hidden mark", u"credit",
         [&] {
             o.NameColumnOptions().SetPrefix(u"[");
             o.NameColumnOptions().SetSuffix(u"]");
             o.TypeColumnOptions().SetFieldTypeCase(ftcUpperCase);
             o.MarkColumnOptions().SetVisible(false);
         },
         {name, type},
         [&](const std::vector<TtlFieldRowCell>& c) {
             // With the mark hidden the cells move up by one: the name is at index 0 and the type
             // at index 1.
             EXPECT_EQ(c[0].Text, u"[credit]");
             EXPECT_EQ(c[1].Text, u"DECIMAL(10,2)");
         }},
        {"the all-columns row: a star and no type", u"", [] {}, {mark, name},
         [&](const std::vector<TtlFieldRowCell>& c) { EXPECT_EQ(c[1].Text, u"*"); }},
        {"a key name in its own colour; selected rows in the highlight text colour", u"customer_id",
         [&] { o.NameColumnOptions().SetPKFontColor(0x0000FF); }, {mark, name, type},
         [&](const std::vector<TtlFieldRowCell>& c) {
             // The option's colour number has red in its lowest byte, so 0x0000FF is red and not
             // blue.
             EXPECT_EQ(c[1].Color, QColor(255, 0, 0));
             // Same key field, now as a selected row: the highlight text colour wins over the key
             // colour just set.
             const auto selected = b.List().LayoutFieldRow(row, b.Field(u"customer_id"), true);
             EXPECT_EQ(selected[1].Color, b.Builder.palette().color(QPalette::HighlightedText));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        o.Assign(TtlFieldsListOptions()); // back to the defaults
        // Set separately because one case clears the picture in place; the key mark cases after it
        // need the default one.
        o.MarkColumnOptions().SetPKIcon(TtlFieldsListOptions().MarkColumnOptions().PKIcon());
        c.Setup();
        // A null field asks for the all-columns row.
        const auto cells = b.List().LayoutFieldRow(row, c.Field.empty() ? nullptr : b.Field(c.Field), false);
        std::vector<const TtlFieldsListBaseColumnOptions*> order;
        for (const TtlFieldRowCell& cell : cells)
            order.push_back(cell.Column);
        // An expectation and not an assertion, so that one failing case does not keep the later
        // ones from running.
        EXPECT_EQ(order, c.Order);
        // Each cell starts where the one before ends.
        for (std::size_t i = 1; i < cells.size(); ++i)
            EXPECT_EQ(cells[i].Rect.left(), cells[i - 1].Rect.right() + 1);
        // Check functions index the cells without looking at the size, so they run only when the
        // number of cells is the expected one.
        if (c.Check && cells.size() == c.Order.size())
            c.Check(cells);
    }
}

// ---- caption icons

TEST(BoxCaption, IconOfTheKindOnlyWithTableIcons)
{
    Boxes b;
    b.Builder.SetSQL(u"select * from customers c, (select 1 as x) q");
    TtlQueryBuilderDataSourceControl& table = b.Box(0);
    TtlQueryBuilderDataSourceControl& derived = b.Box(1);
    // Taken while the table has its picture; the same point is tested again later when there is
    // none.
    const QPoint icon = table.IconRect().center();
    const int caption = TtlDataSourceControlBase::htCaption;
    // The builder widget starts with the project's pictures.
    EXPECT_EQ(b.Source(0).GetImageIndex(), diTable);
    EXPECT_EQ(b.Source(1).GetImageIndex(), diDerivedTable);
    // With no painter DrawIcon draws nothing and just gives the width the icon takes, 0 when there
    // is no picture.
    EXPECT_EQ(table.DrawIcon(nullptr), 16);
    EXPECT_EQ(derived.DrawIcon(nullptr), 16);
    // HitTestCaption is handed the hit code found so far and changes it to the system menu when
    // the point lies on an icon that is there; otherwise the code comes back as it was.
    EXPECT_EQ(table.HitTestCaption(icon, caption), TtlDataSourceControlBase::htSysMenu);

    b.Builder.Builder().SetUseTableIcons(false);
    EXPECT_EQ(table.DrawIcon(nullptr), 0);

    b.Builder.Builder().SetUseTableIcons(true);
    // An index of -1 takes the picture from tables alone; the derived table has its own index and
    // keeps its 16 pixels.
    b.Builder.Builder().AddObjectFormOptions().SetImageIndexTables(-1);
    EXPECT_EQ(table.DrawIcon(nullptr), 0);
    EXPECT_EQ(table.HitTestCaption(icon, caption), caption); // no picture: the caption itself
    EXPECT_EQ(derived.DrawIcon(nullptr), 16);

    // A list of the application's own; freeing it takes it out of the options.
    auto* own = new TtlImageList(QSize(24, 24));
    QPixmap red(24, 24);
    red.fill(Qt::red);
    own->Add(red);
    b.Builder.Builder().AddObjectFormOptions().SetImageListSmall(own);
    // The new list holds a single picture, so the table's index has to be 0. The derived table's
    // index is left as it was and lies outside the list.
    b.Builder.Builder().AddObjectFormOptions().SetImageIndexTables(0);
    EXPECT_EQ(table.DrawIcon(nullptr), 24);
    EXPECT_EQ(derived.DrawIcon(nullptr), 0); // index 4 is not in it
    // The test owns the list and frees it while it is still set. The options must then report
    // null, and drawing must find no picture instead of reading the freed list.
    delete own;
    EXPECT_EQ(b.Builder.Builder().AddObjectFormOptions().ImageListSmall(), nullptr);
    EXPECT_EQ(table.DrawIcon(nullptr), 0);
}

TEST(BoxCaption, TreesTakeTheirPicturesFromTheirImageLists)
{
    Boxes b;
    TtlTreeViewMetadata metadata(b.Builder.Builder());
    // The trees are filled by Rebuild; FindNode has nothing to find before it.
    metadata.Rebuild();
    TtlTreeViewQueryStructure structure(b.Builder.Builder());
    structure.Rebuild();
    // The metadata tree is searched by the metadata object behind the datasource, the structure
    // tree by the datasource itself.
    QTreeWidgetItem* table = metadata.FindNode(b.Source(0).SourceNode()->GetMetadataObject());
    ASSERT_NE(table, nullptr);
    // Compared as images because QPixmap has no comparison of contents. The kind of the object
    // serves as the index in the list.
    EXPECT_EQ(table->icon(0).pixmap(16).toImage(), DefaultSmallImages().Pixmap(diTable).toImage());
    QTreeWidgetItem* source = structure.FindNode(&b.Source(0));
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->icon(0).isNull());
    // Without a list the nodes have no picture.
    b.Builder.Builder().TreeOptionsMetadata().SetImageList(nullptr);
    // Nodes get their icon when they are made, so the change shows after a rebuild. The node is
    // searched for again, as the old item may be gone.
    metadata.Rebuild();
    EXPECT_TRUE(metadata.FindNode(b.Source(0).SourceNode()->GetMetadataObject())->icon(0).isNull());
}

// ---- popup menus

TEST(PopupMenus, WorkAreaMenuItemsAndTheirEnabling)
{
    Boxes b;
    // GetPopupMenu fills the builder's popup menu for this surface and returns it. Entries and
    // their enabling are those of the moment of the call, so it is called again after each change
    // of the query.
    QMenu* menu = b.Area().GetPopupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Texts(menu->actions()),
              (std::vector<std::string>{"Add Object", "Add Derived Table", "Union", "Properties... (off)"}));
    // Remove is off while the query has a single union block; further down, with two blocks, it is
    // on.
    QMenu* unions = Action(*menu, "Union")->menu();
    ASSERT_NE(unions, nullptr);
    EXPECT_EQ(Texts(unions->actions()), (std::vector<std::string>{"New Union Sub-Query", "Copy Union Sub-Query",
                                                                  "Enclose In Brackets", "Remove (off)"}));
    Action(*menu, "Add Derived Table")->trigger();
    // Customers, orders and the new derived table.
    EXPECT_EQ(b.Builder.Query().GetFirstUnionSubQuery()->Datasources().size(), 3u);
    b.Area().GetPopupMenu();
    Action(*Action(b.Builder.PopupMenu(), "Union")->menu(), "New Union Sub-Query")->trigger();
    ASSERT_EQ(b.Builder.Query().UnionSubQueries().size(), 2u);
    EXPECT_TRUE(Action(*Action(*b.Area().GetPopupMenu(), "Union")->menu(), "Remove")->isEnabled());
    // The second block removed from its own page's menu: the page goes after the event.
    TtlUnionSubQueryTabSheet* sheet = b.Builder.SheetOf(b.Builder.Query().UnionSubQueries().at(1));
    ASSERT_NE(sheet, nullptr);
    // A QPointer turns null when the object is destroyed, which lets the test see when the page
    // goes.
    QPointer<TtlQueryBuilderWorkArea> second(sheet->WorkArea());
    Action(*Action(*second->GetPopupMenu(), "Union")->menu(), "Remove")->trigger();
    EXPECT_EQ(b.Builder.Query().UnionSubQueries().size(), 1u);
    // The page's deletion is deferred to the event loop, because the menu entry was triggered from
    // that very page; the test has no running loop and hands out the events itself.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(second, nullptr);

    // Without the add-object option, and without a dialect.
    b.Builder.Builder().AddObjectFormOptions().SetEnabled(false);
    b.Builder.SetSyntaxProvider(nullptr);
    EXPECT_EQ(Texts(b.Area().GetPopupMenu()->actions()),
              (std::vector<std::string>{"Add Derived Table (off)", "Union", "Properties... (off)"}));
    EXPECT_EQ(Texts(Action(b.Builder.PopupMenu(), "Union")->menu()->actions()),
              (std::vector<std::string>{"New Union Sub-Query (off)", "Copy Union Sub-Query (off)",
                                        "Enclose In Brackets (off)", "Remove (off)"}));
}

TEST(PopupMenus, BoxMenuOfATableAndOfADerivedTable)
{
    Boxes b;
    b.Builder.SetSQL(u"select c.credit from customers c, (select 1 as x) q");
    QMenu* menu = b.Box(0).GetPopupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Texts(menu->actions()), (std::vector<std::string>{"Check all", "Uncheck all", "-", "Remove",
                                                                "Properties...", "Autofit Object Height"}));
    EXPECT_EQ(menu->defaultAction(), Action(*menu, "Properties..."));
    Action(*menu, "Check all")->trigger();
    // The two real columns, customer_id and credit; the all-columns row is not counted.
    EXPECT_EQ(b.Source(0).CheckedFields().size(), 2u);
    // Filled again for the table's box before the next entry is triggered through the builder's
    // menu.
    b.Box(0).GetPopupMenu();
    Action(b.Builder.PopupMenu(), "Uncheck all")->trigger();
    EXPECT_TRUE(b.Source(0).CheckedFields().empty());

    // A derived table has no check entries but one to switch to its sub-query.
    EXPECT_EQ(Texts(b.Box(1).GetPopupMenu()->actions()),
              (std::vector<std::string>{"Switch to derived table", "Remove", "Properties...", "Autofit Object Height"}));
    TtlSubQuery* active = b.Builder.Builder().ActiveSubQuery();
    Action(b.Builder.PopupMenu(), "Switch to derived table")->trigger();
    EXPECT_NE(b.Builder.Builder().ActiveSubQuery(), active);

    // The box's own Remove: released, freed later.
    QPointer<TtlQueryBuilderDataSourceControl> box(&b.Box(0));
    b.Box(0).GetPopupMenu();
    Action(b.Builder.PopupMenu(), "Remove")->trigger();
    EXPECT_EQ(b.Builder.Query().GetFirstUnionSubQuery()->Datasources().size(), 1u);
    // The datasource has left the query, but the box must still exist here: its own menu entry has
    // just run. It goes when the events are handed out.
    ASSERT_NE(box, nullptr);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(box, nullptr);
}

// ---- background

TEST(WorkAreaBackground, PictureOnceAtTheOriginOrTiled)
{
    Boxes b;
    // Width and height differ, so mixing up the two directions in the tiling is noticed.
    QImage image(50, 40, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The background takes the bytes of an image file, not pixels, hence the PNG written to
    // memory.
    b.Builder.Builder().BkImage().SetData(bytes.toStdString());
    // Shown so that the viewport gets its laid-out size, on which the number of tiles depends.
    b.Builder.show();
    TtlQueryBuilderWorkArea& area = b.Area();
    const QSize size = PicturePixmap(b.Builder.Builder().BkImage()).size();
    // The tile checks below have 50 and 40 written into them.
    ASSERT_EQ(size, QSize(50, 40));
    // Tiles start at the scrolled origin, lie on its grid, each reaches into the view and
    // together they cover it.
    const auto checkTiles = [&](QPoint origin) {
        const std::vector<QPoint> tiles = area.BkImagePlaces(size);
        const QRect view = area.viewport()->rect();
        ASSERT_FALSE(tiles.empty());
        EXPECT_EQ(tiles.front(), origin);
        for (const QPoint& t : tiles) {
            EXPECT_EQ((t.x() - origin.x()) % 50, 0);
            EXPECT_EQ((t.y() - origin.y()) % 40, 0);
            EXPECT_TRUE(QRect(t, size).intersects(view)) << t.x() << "," << t.y();
        }
        for (const QPoint& corner : {view.topLeft(), view.topRight(), view.bottomLeft(), view.bottomRight()})
            EXPECT_TRUE(std::any_of(tiles.begin(), tiles.end(), [&](QPoint t) { return QRect(t, size).contains(corner); }));
        // Rounds up to whole tiles. For a view 480 wide and origin -30 this is (480 + 49 + 30) /
        // 50 = 11 columns, the last at -30 + 500 = 470; at origin 0 it would be 10. The exact
        // count rules out doubled tiles.
        const int columns = (view.width() + 49 - origin.x()) / 50, rows = (view.height() + 39 - origin.y()) / 40;
        EXPECT_EQ(tiles.size(), static_cast<std::size_t>(columns * rows));
    };

    EXPECT_EQ(area.BkImagePlaces(size), (std::vector<QPoint>{{0, 0}}));
    b.Builder.Builder().SetBkImagePos(bkipTile);
    checkTiles(QPoint(0, 0));

    // Scrolled: the picture moves with the surface.
    b.Box(0).MoveBoxTo(2000, 1500);
    area.CalcScrollRange();
    area.horizontalScrollBar()->setValue(30);
    ASSERT_EQ(area.ScrollX(), 30);
    checkTiles(QPoint(-30, 0));
    // The single picture hangs on the surface's origin too, so it is scrolled along and does not
    // stay in the view's corner.
    b.Builder.Builder().SetBkImagePos(bkipTopLeft);
    EXPECT_EQ(area.BkImagePlaces(size), (std::vector<QPoint>{{-30, 0}}));
}

TEST(BoxLifecycle, ADerivedTablesRowsAndTicksFollowItsColumns)
{
    Boxes b;
    // The derived table's columns are made after the outer select list was read.
    for (const char16_t* sql : {u"select q.credit from (select customer_id, credit from customers) q",
                                u"select q.total from (select customer_id, count(*) as total from customers group by customer_id) q"}) {
        // Both queries go through the same builder, so the second also checks that the rows of the
        // first are replaced.
        b.Builder.SetSQL(sql);
        TtlQueryBuilderDatasourceFieldsList& list = b.Box(0).FieldsList();
        EXPECT_TRUE(b.Box(0).FieldsInStep());
        // The all-columns row and the two columns. Row 1 is customer_id, which the outer query
        // does not select; row 2 is credit or total, which it does.
        ASSERT_EQ(list.count(), 3);
        EXPECT_FALSE(list.Checked(1)) << list.item(1)->text().toStdString();
        EXPECT_TRUE(list.Checked(2)) << list.item(2)->text().toStdString();
    }
}

// ---- box widths

// What a shown box's row needs by the font: the check box, the name and the type, side by side.
int RowNeeds(TtlQueryBuilderDatasourceFieldsList& list, const TtlMetadataField& field)
{
    // A lower bound without margins, in the list's plain font; the fields measured with it are not
    // keys, whose names would be bold.
    const QFontMetrics metrics(list.font());
    return list.CheckBoxWidth() + metrics.horizontalAdvance(ToQString(field.NameStrNotQuoted())) +
           metrics.horizontalAdvance(ToQString(list.TypeText(field)));
}

// Each box is as wide as its caption and its longest row need, from the default width up to the
// cap; a width dragged by the user or stored in a layout holds when the builder lays out again.
TEST(BoxWidth, CaptionAndLongestRowReadWholeUpToTheCapAndAUserWidthHolds)
{
    TtlSQL92SyntaxProvider dialect;
    TtlQueryBuilderWidget builder;
    builder.SetSyntaxProvider(&dialect);
    builder.SetWorkOffline(true);
    const auto table = [&](std::u16string_view name) {
        auto* t = builder.MetadataContainer().AddNew<TtlMetadataTable>();
        t->SetNames(u"", u"", name);
        return t;
    };
    TtlMetadataTable* shipments = table(u"shipments");
    TtlMetadataField* reference = shipments->OwnFields().AddFieldByText(u"shipment_tracking_reference");
    reference->FieldTypeName = u"VARCHAR";
    reference->Size = 100;
    // Short name, long type, against the long name and short type of the first field: the width
    // has to come from whole rows, not from the longest name.
    TtlMetadataField* created = shipments->OwnFields().AddFieldByText(u"created_at");
    created->FieldTypeName = u"TIMESTAMP WITH TIME ZONE";
    // A table whose caption and row are both short, for the lower end of the width range; the next
    // one has a caption beyond the upper end.
    table(u"t")->OwnFields().AddFieldByText(u"id")->FieldType = ftInteger;
    table(u"customer_order_line_items_archived_before_the_migration_of_the_year")
        ->OwnFields().AddFieldByText(u"id")->FieldType = ftInteger;
    builder.resize(1200, 700);
    builder.SetSQL(u"select * from shipments, t, customer_order_line_items_archived_before_the_migration_of_the_year");
    builder.show();
    // Viewport widths are read below, so the window must really be on screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&builder));
    TtlQueryBuilderWorkArea& area = *builder.Sheets().at(0)->WorkArea();
    const std::vector<TtlDatasource*> sources = builder.Query().GetFirstUnionSubQuery()->Datasources();
    ASSERT_EQ(sources.size(), 3u);
    TtlQueryBuilderDataSourceControl& wide = *area.BoxOf(sources[0]);
    TtlQueryBuilderDataSourceControl& narrow = *area.BoxOf(sources[1]);
    TtlQueryBuilderDataSourceControl& longName = *area.BoxOf(sources[2]);
    QApplication::processEvents();

    // The rows of the shown list read whole: its viewport holds the longest one.
    for (const TtlMetadataField* field : {reference, created}) {
        // The name's length tells the two fields apart in a failure message: 27 for the reference,
        // 10 for the other.
        SCOPED_TRACE(field->NameStrNotQuoted().size());
        EXPECT_GE(wide.FieldsList().viewport()->width(), RowNeeds(wide.FieldsList(), *field));
    }
    EXPECT_GT(wide.width(), builder.DefaultTableWidth());
    EXPECT_LE(wide.width(), TtlQueryBuilderDataSourceControl::MaxAutoWidth());
    // Short rows and caption: the default width.
    EXPECT_EQ(narrow.width(), builder.DefaultTableWidth());
    // A caption longer than the cap: the cap, the caption elided.
    EXPECT_EQ(longName.width(), TtlQueryBuilderDataSourceControl::MaxAutoWidth());
    // No box over another.
    EXPECT_FALSE(wide.geometry().intersects(narrow.geometry()));
    EXPECT_FALSE(wide.geometry().intersects(longName.geometry()));
    EXPECT_FALSE(narrow.geometry().intersects(longName.geometry()));

    // The user drags the wide box's right edge 60 px to the left.
    const QPoint edge(wide.width() - 1, wide.height() / 2);
    // Sends the event straight to the box, past the window's own search for the widget under the
    // mouse. As with real events, a move names no button but carries the held ones, and a release
    // names the button but no longer holds it. The box's left edge stays put during the drag, so
    // local positions remain valid.
    const auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(local), QPointF(wide.mapToGlobal(local)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&wide, &event);
    };
    send(QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, edge - QPoint(60, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, edge - QPoint(60, 0), Qt::LeftButton, Qt::NoButton);
    const int dragged = wide.width();
    // The dragged width is less than the longest row needs. Fitting the box again would widen it,
    // which gives the check after the new layout its meaning.
    EXPECT_LT(dragged, RowNeeds(wide.FieldsList(), *reference));
    // A box from a stored layout keeps its stored width.
    sources[1]->Width = 140;
    sources[1]->Height = 90;
    TtlQueryBuilderDataSourceControl stored(*sources[1], area);
    stored.AttachOwner(*sources[1]);
    EXPECT_EQ(stored.width(), 140);

    // The builder lays its boxes out again (a wider default): fitted boxes follow, set widths hold.
    builder.SetDefaultTableWidth(200);
    stored.Refresh();
    EXPECT_EQ(wide.width(), dragged);
    EXPECT_EQ(stored.width(), 140);
    // The narrow box follows the new default although its datasource now carries a width of 140:
    // it was fitted when it was made, not given that width.
    EXPECT_EQ(narrow.width(), 200);
    // The extra box lives on the stack and goes before its datasource does, so the tie between
    // them is cut first.
    stored.DetachOwner();
    builder.SetSyntaxProvider(nullptr);
}

// ---- theme change and the destroy-control notice

TEST(BoxLifecycle, AMinimisedBoxStaysMinimisedAcrossAThemeChange)
{
    Boxes b;
    TtlQueryBuilderDataSourceControl& minimised = b.Box(1);
    TtlQueryBuilderDataSourceControl& open = b.Box(0);
    minimised.MinimiseOrRestore();
    ASSERT_TRUE(minimised.Minimised());
    // Both are noted before the font grows: the least height has to rise with the font, the open
    // box's height has to stay.
    const int oldMin = minimised.MinHeight(), openHeight = open.height();
    for (TtlQueryBuilderDataSourceControl* box : {&minimised, &open}) {
        QFont big = box->FieldsList().font();
        big.setPointSize(big.pointSize() * 2);
        box->FieldsList().setFont(big);
        // Sent by hand, since a new font on the list is no style change for the box around it.
        QEvent change(QEvent::StyleChange);
        QApplication::sendEvent(box, &change);
    }
    EXPECT_GT(minimised.MinHeight(), oldMin);
    EXPECT_TRUE(minimised.Minimised());
    EXPECT_EQ(open.height(), openHeight);
}

TEST(BoxLifecycle, BeforeDestroyControlFiresOnceWhileTheDatasourceIsReadable)
{
    // What the callback reads is copied here at once, as the datasource and the box may be gone
    // when the test looks at it. Control is kept for comparing addresses and must not be
    // dereferenced later.
    struct Seen {
        void* Control;
        std::u16string Caption;
        bool HasNode;
        bool BoxStillShowsIt;
    };
    std::vector<Seen> seen;
    // On the heap so that the test can destroy it midway. It is declared after the vector, which
    // the callback still writes to while the builder is going.
    auto b = std::make_unique<Boxes>();
    b->Builder.Builder().OnBeforeDestroyControl = [&](TtlQueryBuilder&, TtlQueryBuilderControlOwner& owner, void* control) {
        auto* ds = dynamic_cast<TtlDatasource*>(&owner);
        ASSERT_NE(ds, nullptr);
        auto* box = static_cast<TtlQueryBuilderDataSourceControl*>(control);
        seen.push_back({control, ds->GetCaption(), ds->SourceNode() != nullptr, box->Datasource() == ds});
    };
    // One box removed by the user.
    void* orders = &b->Box(1);
    b->Box(1).RemoveDatasource();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Control, orders);
    EXPECT_EQ(seen[0].Caption, u"o (orders)"); // the object's own caption: it is whole
    EXPECT_TRUE(seen[0].HasNode);
    EXPECT_TRUE(seen[0].BoxStillShowsIt);
    // The whole block replaced: every box once.
    seen.clear();
    // Replaces the c that was left, giving one notice; the next statement replaces x and y, giving
    // two. The box for the last query stays and is reported when the window goes.
    b->Builder.SetSQL(u"select * from customers x, orders y");
    b->Builder.SetSQL(u"select * from orders");
    ASSERT_EQ(seen.size(), 3u); // c, then x and y
    EXPECT_EQ(seen[0].Caption, u"c (customers)");
    // Which of the two boxes goes first is left open, so the captions are sorted before comparing.
    std::vector<std::u16string> later{seen[1].Caption, seen[2].Caption};
    std::sort(later.begin(), later.end());
    EXPECT_EQ(later, (std::vector<std::u16string>{u"x (customers)", u"y (orders)"}));
    for (const Seen& s : seen) {
        EXPECT_TRUE(s.HasNode);
        EXPECT_TRUE(s.BoxStillShowsIt);
    }
    // The builder's window going.
    seen.clear();
    // Runs the fixture's destructor: the dialect is taken out first, then the builder goes. The
    // notice must still come, with the caption and the node readable; with no alias the caption is
    // the bare table name.
    b.reset();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Caption, u"orders");
}

} // namespace
} // namespace orvex
