// The builder as one window: a page per sub-query with its union navigation bar, the tree
// panels behind their splitters, metadata objects dropped on a work area and the structure tree
// in step with the grid.
#include "framework/ui/testing/UiTesting.h"
#include "platform/base/Utf.h"
#include "querybuilder/control/QBOptions.h"
#include "querybuilder/control/ui/AddObjectForm.h"
#include "querybuilder/control/ui/BuilderTrees.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/SelectListGrid.h"
#include "querybuilder/control/ui/UnionNavBar.h"
#include "querybuilder/control/ui/WorkArea.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"
#include "querybuilder/dialects/universal/UniversalSyntaxProvider.h"
#include "ShopCatalog.h"
#include "querybuilder/control/tests/QueryTexts.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

namespace orvex {
namespace {

using test::U8;

// A builder over two small tables, shown, so layouts and geometry are real.
struct Window {
    TtlSQL92SyntaxProvider Dialect;
    TtlQueryBuilderWidget Builder;

    Window()
    {
        Builder.SetSyntaxProvider(&Dialect);
        Builder.SetWorkOffline(true);
        Table(u"t1", {u"a", u"b", u"c"});
        Table(u"t2", {u"x", u"y"});
        Builder.resize(1000, 600);
        Builder.show();
        QApplication::processEvents();
    }
    ~Window() { Builder.SetSyntaxProvider(nullptr); }

    TtlMetadataTable* Table(std::u16string_view name, std::vector<std::u16string_view> fields)
    {
        auto* table = Builder.MetadataContainer().AddNew<TtlMetadataTable>();
        table->SetNames(u"", u"", name);
        for (std::u16string_view field : fields)
            table->OwnFields().AddFieldByText(field);
        return table;
    }
    void Load(std::u16string_view sql)
    {
        Builder.SetSQL(sql);
        QApplication::processEvents();
    }
    QTreeWidgetItem* MetadataLeaf(std::u16string_view text)
    {
        for (QTreeWidgetItem* node : Builder.MetadataTree()->AllNodes())
            if (TtlTreeViewMetadata::ObjectOf(node) != nullptr && Builder.MetadataTree()->GetNodeText(node) == text)
                return node;
        return nullptr;
    }
};

TEST(BuilderWindow, AUnionShowsOnePageWithABarButtonPerBlock)
{
    Window w;
    w.Load(u"select a from t1 union select x from t2 union all select y from t2");
    ASSERT_EQ(w.Builder.Pages().size(), 1u);
    EXPECT_EQ(w.Builder.PageControl()->count(), 1);
    EXPECT_EQ(w.Builder.PageControl()->tabText(0), "Main");
    TtlQueryTabSheet& page = *w.Builder.Pages()[0];
    ASSERT_EQ(page.UnionSheets().size(), 3u);
    const std::vector<TtlUnionSubQuery*> blocks = w.Builder.Query().UnionSubQueries();
    int buttons = 0;
    for (TtlUnionSubQuery* block : blocks)
        buttons += page.GetNavBar()->ButtonOf(block) != nullptr ? 1 : 0;
    EXPECT_EQ(buttons, 3);
    // Only the active block's sheet is shown, and its button is down.
    EXPECT_EQ(w.Builder.Query().ActiveUnionSubQuery(), blocks[0]);
    EXPECT_TRUE(page.UnionSheetOf(blocks[0])->isVisible());
    EXPECT_FALSE(page.UnionSheetOf(blocks[1])->isVisible());
    EXPECT_TRUE(page.GetNavBar()->ButtonOf(blocks[0])->isChecked());

    // A click on the third button shows the third block.
    QTest::mouseClick(page.GetNavBar()->ButtonOf(blocks[2]), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(w.Builder.Query().ActiveUnionSubQuery(), blocks[2]);
    EXPECT_TRUE(page.UnionSheetOf(blocks[2])->isVisible());
    EXPECT_FALSE(page.UnionSheetOf(blocks[0])->isVisible());
    EXPECT_TRUE(page.GetNavBar()->ButtonOf(blocks[2])->isChecked());
    EXPECT_FALSE(page.GetNavBar()->ButtonOf(blocks[0])->isChecked());
    // The structure tree follows the shown block.
    ASSERT_NE(w.Builder.StructureTree()->currentItem(), nullptr);
    EXPECT_EQ(TtlTreeViewBase::NodeData(w.Builder.StructureTree()->currentItem()), blocks[2]);

    // Removing the shown block shows the one before it; its sheet is released with it.
    QPointer<TtlUnionSubQueryTabSheet> removed(page.UnionSheetOf(blocks[2]));
    ASSERT_TRUE(blocks[2]->Remove());
    QApplication::processEvents();
    ASSERT_NE(removed, nullptr);
    EXPECT_FALSE(removed->isVisible());
    w.Builder.FreeReleased();
    EXPECT_EQ(removed, nullptr);
    EXPECT_EQ(page.UnionSheets().size(), 2u);
    EXPECT_EQ(w.Builder.Query().ActiveUnionSubQuery(), blocks[1]);
    EXPECT_TRUE(page.UnionSheetOf(blocks[1])->isVisible());
}

// A union loaded into a builder already on screen: every button and bracket of the bar is
// visible, left to right without overlap, and the bar is wide enough to show them all.
TEST(BuilderWindow, AUnionLoadedOnScreenShowsItsButtonsAndBrackets)
{
    Window w;
    w.Load(u"select a from t1 union (select x from t2 union all select y from t2) except select b from t1");
    ASSERT_EQ(w.Builder.Pages().size(), 1u);
    TtlUnionNavBar* bar = w.Builder.Pages()[0]->GetNavBar();
    ASSERT_TRUE(bar->isVisible());
    int buttons = 0, brackets = 0, operators = 0, right = -1;
    for (QWidget* control : bar->CollectControls()) {
        if (qobject_cast<TtlUnionOperator*>(control) != nullptr && !control->isVisible())
            continue; // the first operand's operator has no name to show
        EXPECT_TRUE(control->isVisible()) << control->metaObject()->className();
        EXPECT_GT(control->width(), 0);
        EXPECT_GE(control->x(), right) << control->metaObject()->className();
        right = control->x() + control->width();
        buttons += qobject_cast<TtlUnionButton*>(control) != nullptr ? 1 : 0;
        brackets += qobject_cast<TtlBracket*>(control) != nullptr ? 1 : 0;
        operators += qobject_cast<TtlUnionOperator*>(control) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(buttons, 4);
    EXPECT_EQ(brackets, 2);
    EXPECT_EQ(operators, 3);
    EXPECT_LE(right, bar->width());
    // A click on a visible button turns the block, as the user sees it.
    const std::vector<TtlUnionSubQuery*> blocks = w.Builder.Query().UnionSubQueries();
    ASSERT_EQ(blocks.size(), 4u);
    TtlUnionButton* third = bar->ButtonOf(blocks[2]);
    ASSERT_TRUE(third->isVisible());
    QTest::mouseClick(third, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(w.Builder.Query().ActiveUnionSubQuery(), blocks[2]);
    EXPECT_TRUE(w.Builder.Pages()[0]->UnionSheetOf(blocks[2])->isVisible());
}

// The builder opens its own dialogs: no host files them first. A double click on a box's
// caption opens the datasource dialog, one on the link line the link dialog.
TEST(BuilderWindow, DoubleClicksOpenTheBuildersOwnDialogs)
{
    Window w;
    w.Load(u"select t1.a from t1 inner join t2 on t1.a = t2.x");
    TtlQueryBuilderWorkArea* area = w.Builder.SheetOf(w.Builder.Query().GetFirstUnionSubQuery())->WorkArea();
    const std::vector<TtlQueryBuilderDataSourceControl*> boxes = area->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    std::vector<std::string> opened;
    auto record = [&](QDialog& d) {
        opened.push_back(d.metaObject()->className());
        d.reject();
    };
    test::OnNextModal(record);
    QTest::mouseDClick(boxes[0], Qt::LeftButton, {}, QPoint(boxes[0]->width() / 2, 8));
    QApplication::processEvents();

    QPoint onLine(-1, -1);
    const QRect view = area->viewport()->rect();
    for (int y = view.top(); y < view.bottom() && onLine.x() < 0; ++y)
        for (int x = view.left(); x < view.right(); ++x)
            if (area->LinkAt(QPoint(x, y)) != nullptr) {
                onLine = QPoint(x, y);
                break;
            }
    ASSERT_GE(onLine.x(), 0) << "no link line on the work area";
    test::OnNextModal(record);
    QTest::mouseDClick(area->viewport(), Qt::LeftButton, {}, onLine);
    QApplication::processEvents();
    test::ModalSteps().clear();
    EXPECT_EQ(opened, (std::vector<std::string>{"orvex::TtlDatasourcePropsForm", "orvex::TtlLinkPropsForm"}));
}

// A host window as a program has it: the builder above a SQL pane, active, with real focus.
struct HostWindow {
    QWidget Host;
    TtlSQL92SyntaxProvider Dialect;
    TtlQueryBuilderWidget* Builder = new TtlQueryBuilderWidget(&Host);
    QPlainTextEdit* Pane = new QPlainTextEdit(&Host);

    HostWindow()
    {
        auto* layout = new QVBoxLayout(&Host);
        layout->addWidget(Builder, 3);
        layout->addWidget(Pane, 1);
        Builder->SetSyntaxProvider(&Dialect);
        Builder->SetWorkOffline(true);
        auto* table = Builder->MetadataContainer().AddNew<TtlMetadataTable>();
        table->SetNames(u"", u"", u"t1");
        table->OwnFields().AddFieldByText(u"name");
        Builder->SetSQL(u"select t1.name from t1");
        Host.resize(1000, 700);
        Host.show();
        Host.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Host));
        QApplication::processEvents();
    }
    ~HostWindow() { Builder->SetSyntaxProvider(nullptr); }
    TtlQueryBuilderSelectListControl& Grid() { return *Builder->SheetOf(Builder->Query().GetFirstUnionSubQuery())->Grid(); }
    // Clicks the first criteria cell of the first row: its editor opens with the focus.
    QWidget* OpenCriteriaEditor()
    {
        TtlQueryBuilderSelectListControl& grid = Grid();
        const QRect cell = grid.CellRect(grid.ColumnOf(slcConditions), 1);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
        QApplication::processEvents();
        QWidget* focus = QApplication::focusWidget();
        QWidget* editor = focus;
        while (editor != nullptr && qobject_cast<TtlQueryBuilderSelectListInplaceEdit*>(editor) == nullptr)
            editor = editor->parentWidget();
        EXPECT_NE(editor, nullptr) << (focus != nullptr ? focus->metaObject()->className() : "no focus");
        return focus;
    }
    // Types as the keyboard does: into whatever has the focus.
    void Type(const char* text)
    {
        QTest::keyClicks(QApplication::focusWidget(), text);
        QApplication::processEvents();
    }
};

// Once a cell editor has been open, the focus still goes where the user puts it: a click on the
// SQL pane or setFocus on it, and typing lands there, not in the criteria cell.
TEST(BuilderWindow, FocusLeavesAnOpenCellEditorForTheWidgetTheUserChooses)
{
    for (const bool byClick : {true, false}) {
        SCOPED_TRACE(byClick ? "click" : "setFocus");
        HostWindow w;
        w.OpenCriteriaEditor();
        w.Type("= 'a'");
        if (byClick)
            QTest::mouseClick(w.Pane->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
        else
            w.Pane->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus == w.Pane || w.Pane->isAncestorOf(focus)) << (focus != nullptr ? focus->metaObject()->className() : "none");
        w.Type("x");
        EXPECT_EQ(w.Pane->toPlainText().toStdString(), "x");
        // What was typed in the cell before the focus left is the row's criterion, nothing more.
        const std::string sql = U8(w.Builder->GetSQL());
        EXPECT_NE(sql.find("t1.name = 'a'"), std::string::npos) << sql;
        EXPECT_EQ(sql.find('x'), std::string::npos) << sql;
    }
}

QAction* Item(QMenu* menu, const char* text)
{
    for (QAction* action : menu->actions())
        if (action->text() == QLatin1String(text))
            return action;
    return nullptr;
}

TEST(BuilderWindow, ButtonAndBracketMenusReshapeTheUnion)
{
    Window w;
    w.Load(u"select a from t1 union (select x from t2 union select y from t2)");
    TtlQueryTabSheet& page = *w.Builder.Pages()[0];
    TtlUnionNavBar& bar = *page.GetNavBar();
    std::vector<TtlUnionSubQuery*> blocks = w.Builder.Query().UnionSubQueries();
    ASSERT_EQ(blocks.size(), 3u);
    int validated = 0;
    w.Builder.OnValidatePopupMenu = [&](TtlQueryBuilderControlOwner*, QWidget*, QMenu&) { ++validated; };
    // The first block: it cannot move left; the builder's shared menu is used.
    QMenu* menu = bar.UnionSubQueryMenu(*blocks[0], bar.ButtonOf(blocks[0]));
    EXPECT_EQ(menu, &w.Builder.PopupMenu());
    EXPECT_EQ(validated, 1);
    ASSERT_NE(Item(menu, "Move Left"), nullptr);
    EXPECT_FALSE(Item(menu, "Move Left")->isEnabled());
    EXPECT_TRUE(Item(menu, "Move Right")->isEnabled());
    EXPECT_TRUE(Item(menu, "Remove")->isEnabled());
    // New Union Sub-Query: a fourth block at the end of the chain, active and shown, with its button.
    Item(menu, "New Union Sub-Query")->trigger();
    QApplication::processEvents();
    blocks = w.Builder.Query().UnionSubQueries();
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(w.Builder.Query().ActiveUnionSubQuery(), blocks[3]);
    EXPECT_NE(bar.ButtonOf(blocks[3]), nullptr);
    EXPECT_TRUE(page.UnionSheetOf(blocks[3])->isVisible());
    EXPECT_FALSE(page.UnionSheetOf(blocks[0])->isVisible());
    // Remove Brackets from the group's right bracket: a flat chain of four.
    auto* group = dynamic_cast<TtlUnionGroup*>(w.Builder.Query().Items().at(1));
    ASSERT_NE(group, nullptr);
    QPointer<QWidget> bracket(bar.BracketOf(group, false));
    menu = bar.BracketMenu(*group, false, bracket);
    EXPECT_TRUE(Item(menu, "Move Right")->isEnabled()); // the new block after the group
    EXPECT_TRUE(Item(menu, "Move Left")->isEnabled());
    Item(menu, "Remove Brackets")->trigger();
    EXPECT_EQ(w.Builder.Query().Items().size(), 4u);
    EXPECT_EQ(bar.BracketOf(group, false), nullptr);
    // Not freed under its own menu: hidden now, freed on a later turn.
    ASSERT_NE(bracket, nullptr);
    EXPECT_TRUE(bracket->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bracket, nullptr);
    EXPECT_EQ(U8(w.Builder.GetSQL()).find('('), std::string::npos);
    // The only block left cannot be removed.
    w.Load(u"select a from t1");
    menu = bar.UnionSubQueryMenu(*w.Builder.Query().GetFirstUnionSubQuery(), nullptr);
    EXPECT_FALSE(Item(menu, "Remove")->isEnabled());
}

TEST(BuilderWindow, DerivedTablesAndSubSelectsGetPagesOfTheirOwn)
{
    Window w;
    w.Load(u"select q.a from (select a from t1) q where q.a in (select x from t2)");
    ASSERT_EQ(w.Builder.Pages().size(), 3u);
    EXPECT_EQ(w.Builder.PageControl()->count(), 3);
    EXPECT_EQ(w.Builder.PageControl()->tabText(0), "Main");
    for (int i = 1; i < 3; ++i) {
        TtlSubQuery* sub = w.Builder.Pages()[static_cast<std::size_t>(i)]->SubQuery();
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(w.Builder.PageControl()->tabText(i).toStdU16String(), sub->GetCaption());
        EXPECT_EQ(w.Builder.Pages()[static_cast<std::size_t>(i)]->UnionSheets().size(), 1u);
    }
    // Every block of every page has its sheet.
    EXPECT_EQ(w.Builder.Sheets().size(), 3u);
    EXPECT_EQ(w.Builder.PageControl()->currentIndex(), 0);
}

TEST(BuilderWindow, TurningAPageMakesItsSubQueryActiveOnce)
{
    Window w;
    w.Load(u"select q.a from (select a from t1) q");
    ASSERT_EQ(w.Builder.Pages().size(), 2u);
    TtlSubQuery* derived = w.Builder.Pages()[1]->SubQuery();
    int notices = 0;
    w.Builder.Builder().OnActiveSubQueryChanged = [&](TtlQueryBuilder&) { ++notices; };
    w.Builder.PageControl()->setCurrentIndex(1);
    EXPECT_EQ(w.Builder.Builder().ActiveSubQuery(), derived);
    EXPECT_EQ(notices, 1);
    ASSERT_NE(w.Builder.StructureTree()->currentItem(), nullptr);
    EXPECT_EQ(TtlTreeViewBase::NodeData(w.Builder.StructureTree()->currentItem()), derived);

    // The model's choice turns the page without asking the model again.
    notices = 0;
    w.Builder.Builder().SetActiveSubQuery(&w.Builder.Query());
    EXPECT_EQ(w.Builder.PageControl()->currentIndex(), 0);
    EXPECT_EQ(notices, 1);

    // Choosing the derived table's node in the structure tree shows its page.
    w.Builder.StructureTree()->setCurrentItem(w.Builder.StructureTree()->FindNode(derived));
    EXPECT_EQ(w.Builder.PageControl()->currentIndex(), 1);

    // The active sub-query's page goes with its derived table: the main query becomes active.
    TtlUnionSubQuery* main = w.Builder.Query().GetFirstUnionSubQuery();
    ASSERT_TRUE(main->DeleteDatasource(main->Datasources().at(0)));
    QApplication::processEvents();
    EXPECT_EQ(w.Builder.Pages().size(), 1u);
    EXPECT_EQ(w.Builder.PageControl()->count(), 1);
    EXPECT_EQ(w.Builder.Builder().ActiveSubQuery(), &w.Builder.Query());
    EXPECT_EQ(w.Builder.PageControl()->currentIndex(), 0);
}

TEST(BuilderWindow, TreePanelsFollowTheTreeOptions)
{
    Window w;
    TtlTreeOptions& structure = w.Builder.Builder().TreeOptions();
    TtlMetadataTreeOptions& metadata = w.Builder.Builder().TreeOptionsMetadata();
    EXPECT_TRUE(w.Builder.StructurePanel()->isVisible());
    EXPECT_TRUE(w.Builder.MetadataSplitter()->isVisible());
    EXPECT_EQ(w.Builder.MetadataPanel()->width(), 150);
    // The panels sit left and right of the pages, each behind its splitter.
    EXPECT_LT(w.Builder.StructurePanel()->x(), w.Builder.StructureSplitter()->x());
    EXPECT_LT(w.Builder.StructureSplitter()->x(), w.Builder.PageControl()->x());
    EXPECT_LT(w.Builder.PageControl()->x(), w.Builder.MetadataSplitter()->x());
    EXPECT_LT(w.Builder.MetadataSplitter()->x(), w.Builder.MetadataPanel()->x());

    structure.SetTreeVisible(false);
    QApplication::processEvents();
    EXPECT_FALSE(w.Builder.StructurePanel()->isVisible());
    EXPECT_FALSE(w.Builder.StructureSplitter()->isVisible());
    EXPECT_EQ(w.Builder.PageControl()->x(), 0);
    structure.SetTreeVisible(true);
    structure.SetTreeWidth(200);
    QApplication::processEvents();
    EXPECT_TRUE(w.Builder.StructurePanel()->isVisible());
    EXPECT_EQ(w.Builder.StructurePanel()->width(), 200);
    // Never wider than 300.
    structure.SetTreeWidth(400);
    QApplication::processEvents();
    EXPECT_EQ(w.Builder.StructurePanel()->width(), 300);

    // Width 0 collapses through the splitter; the splitter stays.
    metadata.SetTreeWidth(0);
    QApplication::processEvents();
    EXPECT_EQ(w.Builder.MetadataPanel()->width(), 0);
    EXPECT_TRUE(w.Builder.MetadataSplitter()->isVisible());
    metadata.SetTreeWidth(180);
    QApplication::processEvents();
    EXPECT_EQ(w.Builder.MetadataPanel()->width(), 180);

    // The user's drag is stored as the width without a change notice.
    int changes = 0;
    metadata.OnChanged = [&](TtlUpdatablePersistent*) { ++changes; };
    TtlSplitter* splitter = w.Builder.MetadataSplitter();
    const QPoint at(splitter->width() / 2, splitter->height() / 2);
    QTest::mousePress(splitter, Qt::LeftButton, {}, at);
    QMouseEvent move(QEvent::MouseMove, QPointF(at - QPoint(30, 0)), splitter->mapToGlobal(QPointF(at - QPoint(30, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(splitter, &move);
    QTest::mouseRelease(splitter, Qt::LeftButton, {}, at - QPoint(30, 0));
    QApplication::processEvents();
    EXPECT_EQ(w.Builder.MetadataPanel()->width(), 210);
    EXPECT_EQ(metadata.TreeWidth(), 210);
    EXPECT_EQ(changes, 0);
    metadata.OnChanged = nullptr;

    // Border style, width and splitter size frame the panels.
    w.Builder.Builder().SetBorderWidth(5);
    w.Builder.Builder().SetTreeSplitterWidth(4);
    w.Builder.Builder().SetBorderStyle(qbbsNone);
    EXPECT_EQ(w.Builder.StructurePanel()->BorderWidth(), TtlPageControlBase::GetFrameWidth() + 5);
    EXPECT_EQ(w.Builder.StructureSplitter()->width(), 5);
}

// Whether every shown node's text ends inside the tree's viewport (so nothing is cut short).
bool NodesReadWhole(TtlTreeViewBase& tree)
{
    const QFontMetrics metrics(tree.font());
    for (QTreeWidgetItemIterator it(&tree); *it != nullptr; ++it) {
        const QRect rect = tree.visualItemRect(*it);
        if (rect.isEmpty())
            continue; // inside a collapsed node
        const int textStart = rect.x() + tree.iconSize().width() + 4;
        if (textStart + metrics.horizontalAdvance((*it)->text(0)) > tree.viewport()->width())
            return false;
    }
    return true;
}

TEST(BuilderWindow, TreesStartWideEnoughForTheirNodes)
{
    Window w;
    w.Table(u"customer_order_lines_archive", {u"order_line_identifier", u"customer_reference_number"});
    w.Builder.Builder().TreeOptionsMetadata().SetTreeWidth(kStartTreeWidth);
    w.Builder.MetadataTree()->Rebuild(true);
    w.Load(u"SELECT c.order_line_identifier, c.customer_reference_number FROM customer_order_lines_archive c");
    for (QTreeWidgetItem* node : w.Builder.MetadataTree()->AllNodes())
        node->setExpanded(true);
    w.Builder.MetadataTree()->Rebuild(true);
    QApplication::processEvents();
    EXPECT_GT(w.Builder.MetadataPanel()->width(), kStartTreeWidth);
    EXPECT_TRUE(NodesReadWhole(*w.Builder.MetadataTree())) << w.Builder.MetadataPanel()->width();
    EXPECT_TRUE(NodesReadWhole(*w.Builder.StructureTree())) << w.Builder.StructurePanel()->width();

    // A width the user chose is kept, whatever the nodes.
    TtlMetadataTreeOptions& metadata = w.Builder.Builder().TreeOptionsMetadata();
    metadata.SetTreeWidth(160);
    QApplication::processEvents();
    w.Builder.MetadataTree()->Rebuild(true);
    QApplication::processEvents();
    EXPECT_EQ(w.Builder.MetadataPanel()->width(), 160);
}

// As a user first meets it: sized by nobody, over the example database read through the SQLite
// driver under the universal dialect. The trees' nodes, the two boxes and the grid's Expression
// column are all in view, whole.
TEST(BuilderWindow, AtItsOwnSizeTreesBoxesAndGridReadWhole)
{
    const auto shop = test::ShopCatalogProvider("shop-own-size.db");
    TtlUniversalSyntaxProvider dialect;
    TtlQueryBuilderWidget builder;
    test::LoadShopJoin(builder, dialect, *shop);
    builder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&builder));
    // Qt opens a window nobody sized at its size hint, within two thirds of the screen (this
    // test's screen is small: the rest is checked at the hint itself).
    const QSize screen = builder.screen()->availableGeometry().size() * 2 / 3;
    EXPECT_EQ(builder.size(), builder.sizeHint().boundedTo(screen));
    builder.resize(builder.sizeHint());
    builder.StructureTree()->expandAll();
    QApplication::processEvents();
    EXPECT_TRUE(NodesReadWhole(*builder.StructureTree())) << builder.StructurePanel()->width();
    EXPECT_TRUE(NodesReadWhole(*builder.MetadataTree())) << builder.MetadataPanel()->width();

    TtlUnionSubQueryTabSheet* sheet = builder.Sheets().at(0);
    QWidget* area = sheet->WorkArea()->viewport();
    const QRect shown(area->mapToGlobal(QPoint(0, 0)), area->size());
    ASSERT_EQ(sheet->WorkArea()->Boxes().size(), 2u);
    for (const TtlQueryBuilderDataSourceControl* box : sheet->WorkArea()->Boxes())
        EXPECT_TRUE(shown.contains(QRect(box->mapToGlobal(QPoint(0, 0)), box->size())))
            << U8(box->Datasource()->NameForAlias()) << " outside the work area of " << area->width() << "x"
            << area->height() << " builder " << builder.width() << "x" << builder.height() << " hint " << builder.sizeHint().width() << " sides " << builder.StructurePanel()->width() << "+" << builder.MetadataPanel()->width();

    TtlQueryBuilderSelectListControl& grid = *sheet->Grid();
    const int expression = grid.ColumnOf(slcExpression) - 1;
    EXPECT_LE(grid.columnViewportPosition(expression) + grid.columnWidth(expression), grid.viewport()->width())
        << "the Expression column";
    builder.SQLContext().SetMetadataProvider(nullptr);
    builder.SetSyntaxProvider(nullptr);
}

// A union of two joins of the shop's tables.
constexpr std::u16string_view kShopUnion =
    u"select c.name, o.ordered_on from customers c inner join orders o on c.customer_id = o.customer_id union "
    u"select p.title, l.quantity from products p inner join order_lines l on p.product_id = l.product_id";

// The boxes of a shown work area on screen, top to bottom, then left to right; each must lie
// whole inside the area's visible part.
std::vector<QRect> ShownBoxes(TtlQueryBuilderWidget& builder, TtlQueryBuilderWorkArea& area)
{
    const QRect shown(area.viewport()->mapToGlobal(QPoint(0, 0)), area.viewport()->size());
    std::vector<QRect> boxes;
    for (const TtlQueryBuilderDataSourceControl* box : area.Boxes()) {
        boxes.emplace_back(box->mapToGlobal(QPoint(0, 0)), box->size());
        EXPECT_TRUE(shown.contains(boxes.back()))
            << U8(box->Datasource()->NameForAlias()) << " at " << box->x() << "," << box->y() << " " << box->width()
            << "x" << box->height() << " outside the work area of " << area.viewport()->width() << "x"
            << area.viewport()->height() << ", sides " << builder.StructurePanel()->width() << "+"
            << builder.MetadataPanel()->width();
    }
    std::sort(boxes.begin(), boxes.end(), [](const QRect& a, const QRect& b) {
        return std::pair(a.top(), a.left()) < std::pair(b.top(), b.left());
    });
    return boxes;
}

// A join loaded before the window shows: its boxes are placed before the work area has a size.
// Shown, both boxes read whole without scrolling sideways: side by side where the area holds
// them (a window at its size hint, as it opens on a wide screen), one below the other where it
// does not (the two thirds of a 1280-pixel screen, with both trees at their nodes' width). The
// size chosen before the show holds. Long names widen the trees and the boxes alike: the trees
// leave the diagram room for the widest box and the link line round its edge.
TEST(BuilderWindow, BoxesPlacedBeforeTheShowReadWholeBesideOrBelow)
{
    const std::u16string_view longNames =
        u"select customers_of_the_northern_region.name, orders_of_the_northern_region.ordered_on "
        u"from customers customers_of_the_northern_region inner join orders orders_of_the_northern_region "
        u"on customers_of_the_northern_region.customer_id = orders_of_the_northern_region.customer_id";
    const struct {
        const char* Name;
        QSize Size; // empty: the size hint asked before the show, as Qt sizes a new window
        bool Beside;
        std::u16string_view SQL;
    } cases[] = {
        {"at its size hint", QSize(), true, test::kShopJoin},
        {"a narrow window a host sets", QSize(640, 420), false, test::kShopJoin},
        {"long names in two thirds of a 1280-pixel screen", QSize(853, 444), false, longNames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto shop = test::ShopCatalogProvider("shop-boxes-placed.db");
        TtlUniversalSyntaxProvider dialect;
        TtlQueryBuilderWidget builder;
        test::LoadShopCatalogAs(builder, dialect, *shop);
        builder.SetSQL(c.SQL);
        // A catalog name longer than the metadata tree's starting width.
        builder.MetadataContainer().AddNew<TtlMetadataTable>()->SetNames(u"", u"", u"customer_order_lines_archive");
        const QSize size = c.Size.isEmpty() ? builder.sizeHint() : c.Size;
        builder.resize(size);
        builder.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&builder));
        QApplication::processEvents();
        EXPECT_EQ(builder.size(), size);

        TtlQueryBuilderWorkArea& area = *builder.Sheets().at(0)->WorkArea();
        const std::vector<QRect> boxes = ShownBoxes(builder, area);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_FALSE(boxes[0].intersects(boxes[1]));
        if (c.Beside)
            EXPECT_TRUE(boxes[0].right() < boxes[1].left() && boxes[0].top() == boxes[1].top());
        else
            EXPECT_LT(boxes[0].bottom(), boxes[1].top());
        EXPECT_FALSE(area.horizontalScrollBar()->isVisible()) << "the diagram scrolls sideways";
        ASSERT_EQ(area.LinkControls().size(), 1u);
        const QRect line = area.LinkControls()[0]->Bounds();
        EXPECT_TRUE(area.viewport()->rect().contains(line))
            << "the link line reaches " << line.right() << " of " << area.viewport()->width();
        builder.SQLContext().SetMetadataProvider(nullptr);
        builder.SetSyntaxProvider(nullptr);
    }
}

// Boxes made while their work area is hidden under a builder that is on screen or about to be:
// the sheet of a join loaded into a shown builder (made before its page shows), the second part
// of a union (its sheet waits behind the first until its button is pressed). Once their area
// shows, both boxes read whole in it, apart, without scrolling sideways, though a builder as
// narrow as this holds them only one below the other.
TEST(BuilderWindow, BoxesPlacedWhileTheirAreaWasHiddenReadWholeWhenItShows)
{
    const struct {
        const char* Name;
        std::u16string_view SQL;
        bool LoadedOnScreen;
        std::size_t Part; // the union part whose boxes are looked at, shown by its bar button
    } cases[] = {
        {"a join loaded on screen", test::kShopJoin, true, 0},
        {"a union's second part, loaded on screen", kShopUnion, true, 1},
        {"a union's second part, loaded before the show", kShopUnion, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto shop = test::ShopCatalogProvider("shop-boxes-unseen.db");
        TtlUniversalSyntaxProvider dialect;
        TtlQueryBuilderWidget builder;
        test::LoadShopCatalogAs(builder, dialect, *shop);
        // The join's area holds its boxes side by side until the structure side widens for the
        // loaded query; tall enough for them one below the other above the grid.
        builder.resize(760, 600);
        if (!c.LoadedOnScreen)
            builder.SetSQL(c.SQL);
        builder.show();
        builder.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&builder));
        if (c.LoadedOnScreen)
            builder.SetSQL(c.SQL);
        QApplication::processEvents();

        const std::vector<TtlUnionSubQuery*> parts = builder.Query().UnionSubQueries();
        ASSERT_GT(parts.size(), c.Part);
        if (c.Part > 0) {
            TtlUnionButton* button = builder.Pages().at(0)->GetNavBar()->ButtonOf(parts[c.Part]);
            ASSERT_TRUE(button != nullptr && button->isVisible());
            QTest::mouseClick(button, Qt::LeftButton);
            QApplication::processEvents();
        }
        TtlQueryBuilderWorkArea& area = *builder.SheetOf(parts[c.Part])->WorkArea();
        ASSERT_TRUE(area.isVisible());
        const std::vector<QRect> boxes = ShownBoxes(builder, area);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_FALSE(boxes[0].intersects(boxes[1]));
        EXPECT_FALSE(area.horizontalScrollBar()->isVisible()) << "the diagram scrolls sideways";
        builder.SQLContext().SetMetadataProvider(nullptr);
        builder.SetSyntaxProvider(nullptr);
    }
}

// A layout the host gives the boxes while their area is hidden holds when the area shows, even
// where a box lies beyond the area's width: the first part laid out before the builder shows,
// the second laid out on screen and turned to by its bar button.
TEST(BuilderWindow, BoxesTheHostPlacesWhileTheirAreaIsHiddenKeepTheirPlaces)
{
    const auto shop = test::ShopCatalogProvider("shop-boxes-host.db");
    TtlUniversalSyntaxProvider dialect;
    TtlQueryBuilderWidget builder;
    test::LoadShopCatalogAs(builder, dialect, *shop);
    builder.resize(760, 600);
    builder.SetSQL(kShopUnion);
    const std::vector<TtlUnionSubQuery*> parts = builder.Query().UnionSubQueries();
    ASSERT_EQ(parts.size(), 2u);
    const QPoint places[] = {{20, 40}, {900, 60}};
    const auto layOut = [&](TtlUnionSubQuery& part) {
        TtlQueryBuilderWorkArea& area = *builder.SheetOf(&part)->WorkArea();
        ASSERT_FALSE(area.isVisible());
        const std::vector<TtlDatasource*> datasources = part.Datasources();
        ASSERT_EQ(datasources.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
            area.BoxOf(datasources[i])->MoveBoxTo(places[i].x(), places[i].y());
    };
    const auto expectKept = [&](TtlUnionSubQuery& part) {
        TtlQueryBuilderWorkArea& area = *builder.SheetOf(&part)->WorkArea();
        ASSERT_TRUE(area.isVisible());
        const std::vector<TtlDatasource*> datasources = part.Datasources();
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(U8(datasources[i]->NameForAlias()));
            const std::pair wanted(places[i].x(), places[i].y());
            EXPECT_EQ(std::pair(datasources[i]->Left, datasources[i]->Top), wanted);
            const QPoint shown = area.BoxOf(datasources[i])->pos() + QPoint(area.ScrollX(), area.ScrollY());
            EXPECT_EQ(std::pair(shown.x(), shown.y()), wanted);
        }
    };
    layOut(*parts[0]);
    builder.show();
    builder.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&builder));
    QApplication::processEvents();
    expectKept(*parts[0]);

    layOut(*parts[1]);
    QTest::mouseClick(builder.Pages().at(0)->GetNavBar()->ButtonOf(parts[1]), Qt::LeftButton);
    QApplication::processEvents();
    expectKept(*parts[1]);
    builder.SQLContext().SetMetadataProvider(nullptr);
    builder.SetSyntaxProvider(nullptr);
}

TEST(BuilderWindow, AMetadataObjectDroppedOnAWorkAreaBecomesADatasourceThere)
{
    Window w;
    w.Builder.Builder().SetSnapToGrid(false);
    TtlTreeViewMetadata& tree = *w.Builder.MetadataTree();
    QApplication::processEvents(); // the tree follows the container
    QTreeWidgetItem* leaf = w.MetadataLeaf(u"t2");
    ASSERT_NE(leaf, nullptr);
    tree.setCurrentItem(leaf);
    TtlQueryBuilderWorkArea& area = *w.Builder.Sheets().at(0)->WorkArea();
    area.horizontalScrollBar()->setRange(0, 500);
    area.horizontalScrollBar()->setValue(0);
    std::unique_ptr<QMimeData> data(tree.DragMimeData());
    const QPoint at(120, 80);
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area.viewport(), &drop);
    QApplication::processEvents();
    TtlUnionSubQuery& block = *w.Builder.Query().GetFirstUnionSubQuery();
    ASSERT_EQ(block.Datasources().size(), 1u);
    TtlDatasource* added = block.Datasources()[0];
    EXPECT_EQ(added->Left, 120);
    EXPECT_EQ(added->Top, 80);
    ASSERT_NE(area.BoxOf(added), nullptr);
    EXPECT_EQ(area.BoxOf(added)->pos(), at);
    EXPECT_NE(U8(w.Builder.GetSQL()).find("t2"), std::string::npos);
    // Over a box, the drag reaches the work area through the box.
    QWidget* list = area.BoxOf(added)->FieldsList().viewport();
    QDragEnterEvent enterBox(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enterBox);
    EXPECT_TRUE(enterBox.isAccepted());
    QDragMoveEvent overBox(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &overBox);
    EXPECT_TRUE(overBox.isAccepted());
    // Dropped on a box, the object lands at that point of the work area.
    tree.setCurrentItem(w.MetadataLeaf(u"t1"));
    const QPoint onArea = list->mapTo(area.viewport(), QPoint(5, 5));
    QDropEvent dropOnBox(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &dropOnBox);
    QApplication::processEvents();
    ASSERT_EQ(block.Datasources().size(), 2u);
    EXPECT_EQ(QPoint(block.Datasources()[1]->Left, block.Datasources()[1]->Top), onArea);

    // A folder node carries no object: nothing is taken.
    tree.setCurrentItem(tree.topLevelItem(0)->childCount() > 0 ? tree.topLevelItem(0) : nullptr);
    if (tree.currentItem() != nullptr && TtlTreeViewMetadata::ObjectOf(tree.currentItem()) == nullptr) {
        QDragEnterEvent folder(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area.viewport(), &folder);
        EXPECT_FALSE(folder.isAccepted());
    }
}

TEST(BuilderWindow, ForeignDropsGoToTheBuildersDragHandlers)
{
    Window w;
    TtlQueryBuilderWorkArea& area = *w.Builder.Sheets().at(0)->WorkArea();
    QMimeData text;
    text.setText("customers");
    const QPoint at(40, 30);
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area.viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted()); // no handler: refused

    TtlUnionSubQuery* overSender = nullptr;
    TtlUnionSubQuery* dropSender = nullptr;
    QPoint dropPoint;
    w.Builder.OnDragOver = [&](TtlUnionSubQuery& sender, QObject*, QPoint, bool& accept) {
        overSender = &sender;
        EXPECT_TRUE(accept); // starts accepted
    };
    w.Builder.OnDragDrop = [&](TtlUnionSubQuery& sender, QObject*, QPoint point) {
        dropSender = &sender;
        dropPoint = point;
    };
    QDragEnterEvent enter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area.viewport(), &drop);
    EXPECT_EQ(overSender, w.Builder.Query().ActiveUnionSubQuery());
    EXPECT_EQ(dropSender, w.Builder.Query().ActiveUnionSubQuery());
    EXPECT_EQ(dropPoint, at);
    EXPECT_TRUE(w.Builder.Query().GetFirstUnionSubQuery()->Datasources().empty());
}

TEST(BuilderWindow, GridRowsAndStructureNodesFollowEachOther)
{
    Window w;
    w.Load(u"select a, b, c from t1");
    TtlQueryBuilderSelectListControl& grid = *w.Builder.Sheets().at(0)->Grid();
    TtlSelectList& list = *grid.SelectList();
    TtlTreeViewQueryStructure& tree = *w.Builder.StructureTree();
    // A click on the second row's alias cell shows that column in the tree.
    const int alias = grid.ColumnOf(slcAlias);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(alias, 2).center());
    ASSERT_NE(tree.currentItem(), nullptr);
    EXPECT_EQ(TtlTreeViewBase::NodeData(tree.currentItem()), list.Items(1));
    // Choosing the third column's node moves the grid to its expression cell.
    tree.setCurrentItem(tree.FindNode(list.Items(2)));
    EXPECT_EQ(grid.GridRowOf(grid.currentIndex()), 3);
    EXPECT_EQ(grid.GridColumnOf(grid.currentIndex()), grid.ColumnOf(slcExpression));
    // A tick in a box shows its datasource.
    TtlQueryBuilderDataSourceControl& box = *w.Builder.Sheets().at(0)->WorkArea()->Boxes().at(0);
    QTest::mouseClick(box.FieldsList().viewport(), Qt::LeftButton, {}, box.FieldsList().visualItemRect(box.FieldsList().item(1)).center());
    ASSERT_NE(tree.currentItem(), nullptr);
    EXPECT_EQ(TtlTreeViewBase::NodeData(tree.currentItem()), box.Datasource());
}

TEST(BuilderWindow, TheMetadataTreeFollowsTheContainer)
{
    Window w;
    QApplication::processEvents();
    EXPECT_NE(w.MetadataLeaf(u"t1"), nullptr);
    EXPECT_EQ(w.MetadataLeaf(u"t3"), nullptr);
    w.Table(u"t3", {u"z"});
    QApplication::processEvents();
    EXPECT_NE(w.MetadataLeaf(u"t3"), nullptr);
}

TEST(BuilderWindow, ControlsAreMadeAgainAfterTheyWereDestroyed)
{
    Window w;
    w.Load(u"select q.a from (select a from t1) q");
    std::vector<std::string> events;
    TtlQueryBuilder& b = w.Builder.Builder();
    b.OnBeforeDestroyControls = [&](TtlQueryBuilder&) { events.push_back("before destroy"); };
    b.OnAfterDestroyControls = [&](TtlQueryBuilder&) { events.push_back("after destroy"); };
    b.OnBeforeCreateControls = [&](TtlQueryBuilder&) { events.push_back("before create"); };
    b.OnAfterCreateControls = [&](TtlQueryBuilder&) { events.push_back("after create"); };
    QPointer<QWidget> tree(w.Builder.StructureTree());
    w.Builder.DestroyControls();
    EXPECT_EQ(tree, nullptr);
    EXPECT_FALSE(b.ControlsCreated());
    EXPECT_TRUE(w.Builder.Pages().empty());
    // Without controls the model still works.
    w.Builder.SetSQL(u"select a from t1 union select x from t2");
    EXPECT_NE(QString::fromStdU16String(w.Builder.GetSQL()).toLower().indexOf("union"), -1);
    w.Builder.CreateControls();
    EXPECT_EQ(events, (std::vector<std::string>{"before destroy", "after destroy", "before create", "after create"}));
    ASSERT_EQ(w.Builder.Pages().size(), 1u);
    EXPECT_EQ(w.Builder.Sheets().size(), 2u);
    EXPECT_NE(w.Builder.StructureTree()->FindNode(&w.Builder.Query()), nullptr);
    b.OnBeforeDestroyControls = b.OnAfterDestroyControls = nullptr;
}

TEST(BuilderWindow, TheAddObjectDialogIsMadeOnceAndFreedWithTheControls)
{
    Window w;
    w.Builder.Builder().AddObjectFormOptions().SetShowAsModal(false);
    EXPECT_EQ(w.Builder.AddObjectForm(), nullptr);
    int width = 0, height = 0;
    EXPECT_FALSE(w.Builder.Builder().AddObjectFormSize(width, height));
    w.Builder.ShowAddObjectForm();
    QPointer<TtlAddObjectForm> form(w.Builder.AddObjectForm());
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    w.Builder.ShowAddObjectForm();
    EXPECT_EQ(w.Builder.AddObjectForm(), form.data());
    EXPECT_TRUE(w.Builder.Builder().AddObjectFormSize(width, height));
    EXPECT_EQ(width, form->width());
    w.Builder.DestroyControls();
    EXPECT_EQ(form, nullptr);
    w.Builder.CreateControls();
}

TEST(BuilderWindow, TheBarKeepsToItsCornerOfTheWorkArea)
{
    Window w;
    w.Load(u"select a from t1 union select x from t2");
    TtlQueryTabSheet& page = *w.Builder.Pages()[0];
    TtlUnionSubQueryTabSheet& sheet = *page.UnionSheets()[0];
    TtlUnionNavBar& bar = *page.GetNavBar();
    const int extent = sheet.WorkArea()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QRect area(sheet.WorkArea()->viewport()->mapTo(&page, QPoint(0, 0)), sheet.WorkArea()->viewport()->size());
    EXPECT_EQ(bar.width(), bar.GetPreferredWidth());
    EXPECT_EQ(bar.height(), 24);
    // Top right by default; the room of a hidden vertical scroll bar is kept.
    ASSERT_FALSE(sheet.WorkArea()->verticalScrollBar()->isVisible());
    EXPECT_EQ(bar.geometry().right(), area.right() - extent);
    EXPECT_EQ(bar.y(), area.top());
    w.Builder.Builder().SetUnionNavBarPos(unbBottomLeft);
    EXPECT_EQ(bar.x(), area.left());
    EXPECT_EQ(bar.geometry().bottom(), area.bottom() - (sheet.WorkArea()->horizontalScrollBar()->isVisible() ? 0 : extent));
}

TEST(BuilderWindow, LanguageAndFontChangesReachTheTrees)
{
    Window w;
    TtlFont font;
    font.SetSize(14);
    w.Builder.Builder().SetTreeFont(font);
    EXPECT_EQ(w.Builder.StructureTree()->font().pointSize(), 14);
    EXPECT_EQ(w.Builder.MetadataTree()->font().pointSize(), 14);
    w.Builder.Builder().LanguageChanged();
    EXPECT_EQ(w.Builder.PageControl()->layoutDirection(), Qt::LeftToRight);
}

} // namespace
} // namespace orvex
