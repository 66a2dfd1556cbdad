/*
 * Shows one union block as a scrollable diagram: a child widget per datasource, link lines painted
 * on the viewport beneath them, and the mouse, key, menu and drag handling that edits the query
 * model. SyncControls makes controls for model objects that lack one and chains destroy notices
 * that take them away again. The model keeps box places in diagram coordinates, viewport position
 * plus scroll value; moves and resizes write them back, reroute the lines and recompute the scroll
 * range. Deletions run inside a TtlModelUpdate, and the control that asked for one outlives its
 * own handler because it is freed later.
 */
#include "querybuilder/control/ui/WorkArea.h"

#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/control/ui/AddObjectForm.h"
#include "querybuilder/control/ui/BuilderTrees.h"
#include "querybuilder/control/ui/ImageList.h"
#include "querybuilder/control/ui/PropertiesForm.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/UnionNavBar.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/SyntaxProvider.h"
#include "querybuilder/core/metadata/Binding.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/MetadataUtils.h"

#include <QApplication>
#include <QDrag>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvex {

namespace {

// The data stored under this format is the dragged row's number, yet the drop side tests just the
// format's presence: LinkDragOver takes the column from the source list's current row.
const char* const kFieldMime = "application/x-orvex-querybuilder-field";

// Runs inside the constructor's initialiser list, before the scroll area base exists, so an owner
// of the wrong type ends in an exception rather than in a half-built area. A null owner takes the
// same path, as qobject_cast gives null for it.
TtlUnionSubQueryTabSheet* SheetOwner(QObject* owner)
{
    auto* sheet = qobject_cast<TtlUnionSubQueryTabSheet*>(owner);
    if (sheet == nullptr)
        throw EQueryModelError(QueryModelText("tlQBWorkAreaOwner", "A work area must belong to a union sub-query sheet"));
    return sheet;
}

// A datasource without a source node yields null, which FindRelation accepts as "no relation", so
// its callers need no test of their own.
TtlMetadataObject* BoundObject(TtlDatasource& datasource)
{
    return datasource.SourceNode() != nullptr ? datasource.SourceNode()->GetMetadataObject() : nullptr;
}

// Searches one direction only, parent to child, so LinkDragOver calls it twice with the sides
// swapped. A match needs the child's name and both column names to agree, ignoring case, and the
// column names are compared without quotes. Null for either object gives null.
TtlMetadataRelation* FindRelation(TtlMetadataObject* parent, const TtlMetadataField& key, TtlMetadataObject* child,
                                  const TtlMetadataField& childField)
{
    if (parent == nullptr || child == nullptr)
        return nullptr;
    TtlMetadataRelationsList& relations = parent->GetRelations();
    for (int i = 0; i < relations.Count(); ++i) {
        TtlMetadataRelation* r = relations.Items(i);
        // A relation over several columns cannot be expressed by dragging one column onto another,
        // so it is passed over. The test also ensures that Items(0) exists on both sides before it
        // is read below.
        if (r->KeyFields().Count() != 1 || r->ChildFields().Count() != 1)
            continue;
        if (!SameTextIgnoringCase(r->ChildName().Text(), child->Name().Text()))
            continue;
        if (SameTextIgnoringCase(r->KeyFields().Items(0)->Part(0)->Text(), key.NameStrNotQuoted()) &&
            SameTextIgnoringCase(r->ChildFields().Items(0)->Part(0)->Text(), childField.NameStrNotQuoted()))
            return r;
    }
    return nullptr;
}

} // namespace

// ---- work area

TtlQueryBuilderWorkArea::TtlQueryBuilderWorkArea(QObject* owner)
    : QAbstractScrollArea(SheetOwner(owner)), FSheet(SheetOwner(owner)), FBuilder(&FSheet->Builder())
{
    // Qt no longer clears the viewport before a paint event with this attribute, so
    // PaintBackground has to fill the whole surface before anything else is drawn.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::StyledPanel);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    horizontalScrollBar()->setSingleStep(16);
    verticalScrollBar()->setSingleStep(16);
    // The block can outlive this area or go before it, so the chained notice holds a QPointer and
    // does nothing once the area is gone.
    if (TtlUnionSubQuery* block = UnionSubQuery()) {
        QPointer<TtlQueryBuilderWorkArea> self(this);
        ChainOnDestroy(*block, [self](TtlQueryBuilderControlOwner&) {
            if (self != nullptr)
                self->AnnounceDestroyBoxes();
        });
    }
}

// Walks the copy that Boxes returns, so a host handler that makes a box go does not upset the
// loop's container. The datasources' own notices come later and call AnnounceDestroy again; the
// flag each box keeps makes that second call do nothing.
void TtlQueryBuilderWorkArea::AnnounceDestroyBoxes()
{
    // The block's notice comes before any of its datasources starts going: each box is
    // announced while the whole block can still be read.
    for (TtlQueryBuilderDataSourceControl* box : Boxes())
        box->AnnounceDestroy();
}

// The link controls are QObject children and are deleted in the base destructor, after this
// class's members are gone. They are detached here while FLinks still exists. DetachOwner must not
// lead to Forget, which would erase from the map being walked.
TtlQueryBuilderWorkArea::~TtlQueryBuilderWorkArea()
{
    for (auto& [link, control] : FLinks)
        control->DetachOwner();
}

// Asked of the sheet anew at each call rather than kept, so a block that went is not reached
// through an old pointer. The result can be null, and the handlers that edit the query test for it
// first.
TtlUnionSubQuery* TtlQueryBuilderWorkArea::UnionSubQuery() const
{
    return FSheet->UnionSubQuery();
}

// The offset between the two coordinate systems: diagram place = viewport place + scroll value. A
// box at viewport x 40 with the bar at 100 has Left 140 in its datasource.
int TtlQueryBuilderWorkArea::ScrollX() const { return horizontalScrollBar()->value(); }
int TtlQueryBuilderWorkArea::ScrollY() const { return verticalScrollBar()->value(); }

// Null means either that no box was made for the datasource or that the widget has been deleted
// since, as the map holds guarded pointers. SyncControls reads both cases as "make one".
TtlQueryBuilderDataSourceControl* TtlQueryBuilderWorkArea::BoxOf(const TtlDatasource* datasource) const
{
    const auto it = FBoxes.find(datasource);
    return it != FBoxes.end() ? it->second.data() : nullptr;
}

TtlQueryBuilderLinkControl* TtlQueryBuilderWorkArea::LinkControlOf(const TtlLink* link) const
{
    const auto it = FLinks.find(link);
    return it != FLinks.end() ? it->second : nullptr;
}

// Returns a copy without the deleted boxes, so callers may run code that calls Forget while they
// loop over it.
std::vector<TtlQueryBuilderDataSourceControl*> TtlQueryBuilderWorkArea::Boxes() const
{
    std::vector<TtlQueryBuilderDataSourceControl*> list;
    for (const auto& [ds, box] : FBoxes)
        if (box != nullptr)
            list.push_back(box);
    return list;
}

int TtlQueryBuilderWorkArea::WidestBox() const
{
    int widest = 0;
    for (const auto& [ds, box] : FBoxes)
        if (box != nullptr)
            widest = std::max(widest, box->width());
    return widest;
}

// Asks the block for a free column place, then corrects it for the floating union bar. The result
// is in diagram coordinates, and callers subtract the scroll values before moving the widget. The
// box needs its final size beforehand, because its width and height take part in both steps.
TtlPoint TtlQueryBuilderWorkArea::FreePlaceFor(const TtlQueryBuilderDataSourceControl& box, int available) const
{
    // Columns as wide as the widest box, so that boxes wider than the default stand apart.
    const int grid = FBuilder->SnapToGrid() ? FBuilder->GridSize() : 0;
    TtlPoint place = box.Datasource()->UnionSubQuery()->FindFreePosition(
        *box.Datasource(), available, std::max({FBuilder->DefaultTableWidth(), WidestBox(), box.width()}), grid);
    // The union bar floats over a corner of the diagram: a box whose caption it would cover goes
    // below it, unless another box is in the way there.
    const QRect bar = UnionBarRect();
    // An area that is not visible reports an empty bar, so a box placed unseen skips this
    // correction; PlaceUnseenBoxes makes up for it once the area shows.
    if (bar.isEmpty() || !bar.intersects(QRect(place.X, place.Y, box.width(), box.height())))
        return place;
    // QRect's bottom is the last row inside, hence the 1, and 6 more pixels are left as a gap.
    // With a grid the result is rounded up, never down under the bar: a bottom of 40 gives 47, and
    // a grid of 8 makes it (47 + 7) / 8 * 8 = 48.
    int top = bar.bottom() + 1 + 6;
    if (grid > 0)
        top = (top + grid - 1) / grid * grid;
    // The lowered place is tested against the rectangles in the model, not the widgets. On a clash
    // the first place is kept, so the box may lie partly under the bar but not on another box
    // because of this step.
    const QRect moved(place.X, top, box.width(), box.height());
    for (const TtlDatasource* other : box.Datasource()->UnionSubQuery()->Datasources())
        if (other != box.Datasource() && moved.intersects(QRect(other->Left, other->Top, other->Width, other->Height)))
            return place;
    place.Y = top;
    return place;
}

// Climbs from the area to the enclosing query page and converts its bar's rectangle to diagram
// coordinates. An empty result stands for no bar, a hidden bar or a hidden area, and callers then
// ignore the bar. The mapping requires the bar's parent to be an ancestor of this viewport.
QRect TtlQueryBuilderWorkArea::UnionBarRect() const
{
    if (!isVisible())
        return {};
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
        if (auto* page = qobject_cast<TtlQueryTabSheet*>(w)) {
            const QWidget* bar = page->GetNavBar();
            if (bar == nullptr || !bar->isVisible() || bar->parentWidget() == nullptr)
                return {};
            const QRect r(viewport()->mapFrom(bar->parentWidget(), bar->pos()), bar->size());
            // In the diagram's own coordinates, as the datasources keep their places.
            return r.translated(ScrollX(), ScrollY());
        }
    return {};
}

// Boxes attached while the area was hidden were placed against a guessed width. Once the real
// width is known they are checked together: if all of them fit and none touches the bar they stay,
// otherwise the whole group is placed again.
void TtlQueryBuilderWorkArea::PlaceUnseenBoxes()
{
    // Leaving before the swap keeps the list for a later call. After the swap the list is empty,
    // so the group is treated once and later shows leave the boxes where the user put them.
    if (!isVisible())
        return;
    std::vector<TtlQueryBuilderDataSourceControl*> boxes;
    boxes.swap(FPlacedUnseen);
    const int shown = viewport()->width();
    // Taken back to viewport coordinates, since the boxes' geometry is compared with it there. A
    // null rectangle stays null when translated and intersects nothing, so a missing bar passes
    // the test below.
    const QRect bar = UnionBarRect().translated(-ScrollX(), -ScrollY());
    if (std::all_of(boxes.begin(), boxes.end(), [&](const TtlQueryBuilderDataSourceControl* box) {
            return box->Datasource() == nullptr || (box->x() + box->width() <= shown && !bar.intersects(box->geometry()));
        }))
        return;
    // Out of the way while they are placed again one by one, in their order.
    constexpr int kParked = -1000000;
    // Only the model's places are parked; the widgets stay put for now. FreePlaceFor tests
    // candidates against the datasources' rectangles, so without this the old places of boxes
    // still to come would block the earlier ones.
    for (TtlQueryBuilderDataSourceControl* box : boxes)
        if (TtlDatasource* datasource = box->Datasource())
            datasource->Left = datasource->Top = kParked;
    const int sx = ScrollX(), sy = ScrollY();
    for (TtlQueryBuilderDataSourceControl* box : boxes) {
        TtlDatasource* datasource = box->Datasource();
        if (datasource == nullptr)
            continue;
        // Never less than 300: a narrower width would be taken for no width at all.
        const TtlPoint place = FreePlaceFor(*box, std::max(shown, 300));
        // The model is written explicitly after the move because no move event may come: a hidden
        // widget gets it later, and a widget already at that position gets none. In both cases the
        // parked value would otherwise remain.
        box->move(place.X - sx, place.Y - sy);
        datasource->Left = place.X;
        datasource->Top = place.Y;
    }
    CalcScrollRange();
    UpdateAllLinks();
    viewport()->update();
}

// In order of creation, which is also the painting order from bottom to top.
std::vector<TtlQueryBuilderLinkControl*> TtlQueryBuilderWorkArea::LinkControls() const
{
    return FLinkOrder;
}

// FPlacedUnseen holds plain pointers, so a box has to leave it before it is freed.
// SetBoundsChecked also calls this once somebody has chosen a place, which exempts the box from
// being placed again.
void TtlQueryBuilderWorkArea::ForgetUnseen(TtlQueryBuilderDataSourceControl* box)
{
    FPlacedUnseen.erase(std::remove(FPlacedUnseen.begin(), FPlacedUnseen.end(), box), FPlacedUnseen.end());
}

// Found by value and not by key, so the datasource is not needed. It must run before the box is
// released: FBoxes would notice a deleted widget, the unseen list would not.
void TtlQueryBuilderWorkArea::Forget(TtlQueryBuilderDataSourceControl* box)
{
    ForgetUnseen(box);
    for (auto it = FBoxes.begin(); it != FBoxes.end();)
        it = it->second == box ? FBoxes.erase(it) : std::next(it);
}

// The line is held in three places, the map, the drawing order and the focus, and has to leave all
// of them, since none is cleared by the control's deletion here. Nothing is repainted, so the
// caller invalidates the line's area first.
void TtlQueryBuilderWorkArea::Forget(TtlQueryBuilderLinkControl* link)
{
    for (auto it = FLinks.begin(); it != FLinks.end();)
        it = it->second == link ? FLinks.erase(it) : std::next(it);
    FLinkOrder.erase(std::remove(FLinkOrder.begin(), FLinkOrder.end(), link), FLinkOrder.end());
    if (FFocusedLink == link)
        FFocusedLink = nullptr;
}

// Safe to repeat after any model change: objects that already have a control are skipped, and
// removal is left to the destroy notices. Boxes are made before lines, because a line needs the
// boxes of both its sides to find its course.
void TtlQueryBuilderWorkArea::SyncControls()
{
    TtlUnionSubQuery* block = UnionSubQuery();
    if (block == nullptr)
        return;
    QPointer<TtlQueryBuilderWorkArea> self(this);
    for (TtlDatasource* ds : block->Datasources()) {
        if (BoxOf(ds) != nullptr)
            continue;
        auto* box = new TtlQueryBuilderDataSourceControl(*ds, *this);
        // Entered before AttachOwner runs, because the moves and resizes made there can lead to
        // UpdateLinksOf and CalcScrollRange, which look boxes up in this map.
        FBoxes[ds] = box;
        QPointer<TtlQueryBuilderDataSourceControl> boxRef(box);
        ChainOnDestroy(*ds, [self, boxRef](TtlQueryBuilderControlOwner&) {
            if (self == nullptr || boxRef == nullptr)
                return;
            // The notice comes first in the datasource's destruction: it is whole still.
            boxRef->AnnounceDestroy();
            // From here on the box is unreachable from the area and from its datasource, yet it
            // still exists until the released controls are freed. The field list therefore stops
            // listening to the options now and does not wait for its destructor.
            self->Forget(boxRef.data());
            boxRef->ForgetOwner();
            boxRef->FieldsList().Unsubscribe();
            self->FBuilder->ReleaseControl(boxRef.data());
        });
        // The host's event comes after the rows, caption and size are set and before the box is
        // shown, so a handler sees a complete box and its changes cause no flicker.
        box->AttachOwner(*ds);
        box->Refresh();
        if (FBuilder->Builder().OnAfterCreateControl)
            FBuilder->Builder().OnAfterCreateControl(FBuilder->Builder(), *ds, box);
        box->show();
    }
    for (TtlLink* link : block->Links()) {
        // A link that is not a plain column comparison is drawn between its display sides.
        if (link->LeftSource() == nullptr || link->RightSource() == nullptr || LinkControlOf(link) != nullptr)
            continue;
        auto* control = new TtlQueryBuilderLinkControl(*link, *this);
        // The line gets no course here; UpdateAllLinks at the end computes it, once the ticks have
        // been set and any row refills are done.
        FLinks[link] = control;
        FLinkOrder.push_back(control);
        QPointer<TtlQueryBuilderLinkControl> ref(control);
        ChainOnDestroy(*link, [self, ref](TtlQueryBuilderControlOwner&) {
            if (self == nullptr || ref == nullptr)
                return;
            // What lay beneath the line shows again.
            ref->Invalidate();
            // Deletion is deferred because the link may be dying inside one of this control's own
            // methods: RemoveLink and ShowProperties delete the link, and their stack frames still
            // run when this notice arrives.
            self->Forget(ref.data());
            ref->DetachOwner();
            ref->deleteLater();
        });
    }
    // Goes before the lines and the range: setting the ticks can refill the rows of a derived
    // table and change a box's width, and both move the points at which lines end.
    for (TtlQueryBuilderDataSourceControl* box : Boxes())
        box->SetCheckedFields();
    UpdateAllLinks();
    CalcScrollRange();
    viewport()->update();
}

// Called when a box moves or changes size and when its field list scrolls, as a line ends at the
// height of its column's row. Lines whose link is already gone are skipped.
void TtlQueryBuilderWorkArea::UpdateLinksOf(const TtlDatasource* datasource)
{
    for (TtlQueryBuilderLinkControl* control : FLinkOrder) {
        TtlLink* link = control->Link();
        if (link != nullptr && (link->LeftSource() == datasource || link->RightSource() == datasource))
            control->UpdatePosition();
    }
}

void TtlQueryBuilderWorkArea::UpdateAllLinks()
{
    for (TtlQueryBuilderLinkControl* control : FLinkOrder)
        control->UpdatePosition();
}

// The extent is the furthest right and bottom edge in diagram coordinates, so the current scroll
// value is added to the widget positions. With a viewport 800 wide and a box at diagram x 700 of
// width 200, the extent is 900 and the bar runs from 0 to 100. The range starts at 0, so nothing
// at a negative place could be scrolled to.
void TtlQueryBuilderWorkArea::CalcScrollRange()
{
    int extentX = 0, extentY = 0;
    // A box whose area is not on screen is not visible either, but it is not hidden itself; the
    // second test counts it so that the range is right before the first show.
    for (TtlQueryBuilderDataSourceControl* box : Boxes())
        if (box->isVisible() || !box->isHidden()) {
            extentX = std::max(extentX, box->x() + ScrollX() + box->width());
            extentY = std::max(extentY, box->y() + ScrollY() + box->height());
        }
    // A line looping round the boxes' edges reaches beyond them: it can be scrolled to as well.
    for (const TtlQueryBuilderLinkControl* link : FLinkOrder) {
        const QRect bounds = link->Bounds();
        if (bounds.isEmpty())
            continue;
        extentX = std::max(extentX, bounds.x() + ScrollX() + bounds.width());
        extentY = std::max(extentY, bounds.y() + ScrollY() + bounds.height());
    }
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
    // A range that shrinks below the current value makes Qt lower the value, which arrives in
    // scrollContentsBy before this call returns.
    horizontalScrollBar()->setRange(0, std::max(0, extentX - viewport()->width()));
    verticalScrollBar()->setRange(0, std::max(0, extentY - viewport()->height()));
}

// Both the line losing the focus and the one gaining it are repainted, since the focus state is
// handed to the painter. Null clears the focus.
void TtlQueryBuilderWorkArea::SetFocusedLink(TtlQueryBuilderLinkControl* link)
{
    if (link == FFocusedLink)
        return;
    if (FFocusedLink != nullptr)
        FFocusedLink->Invalidate();
    FFocusedLink = link;
    if (FFocusedLink != nullptr)
        FFocusedLink->Invalidate();
}

// Walks from the newest line back, because later lines are painted over earlier ones and the click
// should find the one seen on top. The point is in viewport coordinates.
TtlQueryBuilderLinkControl* TtlQueryBuilderWorkArea::LinkAt(QPoint point) const
{
    for (auto it = FLinkOrder.rbegin(); it != FLinkOrder.rend(); ++it)
        if ((*it)->HitTest(point))
            return *it;
    return nullptr;
}

// Does nothing without a focused link, without a block or when link editing is denied. The host
// may then refuse through the flag it receives by reference.
void TtlQueryBuilderWorkArea::DeleteFocusedLink()
{
    TtlUnionSubQuery* block = UnionSubQuery();
    if (FFocusedLink == nullptr || FFocusedLink->Link() == nullptr || block == nullptr ||
        FBuilder->LinkOptions().LinkManipulations() == lmDeny)
        return;
    TtlLink* link = FFocusedLink->Link();
    bool allow = true;
    if (FBuilder->Builder().OnLinkDeleting)
        FBuilder->Builder().OnLinkDeleting(FBuilder->Builder(), *block, *link, allow);
    if (!allow)
        return;
    // The update object outlives the delete, so the model's change notices are bracketed around
    // it. The link's destroy notice runs during the delete and clears FFocusedLink through Forget.
    TtlModelUpdate update(FBuilder->Query());
    delete link;
}

// Places are in viewport coordinates. An empty picture returns early, and the tile loops depend on
// this: they step by the picture's size and would not advance with a size of 0.
std::vector<QPoint> TtlQueryBuilderWorkArea::BkImagePlaces(QSize image) const
{
    std::vector<QPoint> places;
    if (image.isEmpty())
        return places;
    if (FBuilder->Builder().BkImagePos() == bkipTopLeft) {
        places.emplace_back(-ScrollX(), -ScrollY());
        return places;
    }
    // Tiles from the scrolled origin, stepping by the picture, while they reach into the view.
    const QSize client = viewport()->size();
    // Tiles that lie wholly above or left of the view are skipped. At scroll value 250 with a
    // picture 100 high, y runs -250, -150, -50: the first two end at -150 and -50, so drawing
    // starts with the tile at -50.
    for (int y = -ScrollY(); y < client.height(); y += image.height()) {
        if (y + image.height() <= 0)
            continue;
        for (int x = -ScrollX(); x < client.width(); x += image.width())
            if (x + image.width() > 0)
                places.emplace_back(x, y);
    }
    return places;
}

// The colour goes down first and covers everything, also where a picture has transparent parts or
// a single picture in the corner leaves the rest free.
void TtlQueryBuilderWorkArea::PaintBackground(QPainter& painter)
{
    painter.fillRect(viewport()->rect(), FBuilder->BkColor());
    const QPixmap picture = PicturePixmap(FBuilder->Builder().BkImage());
    if (picture.isNull())
        return;
    for (const QPoint& place : BkImagePlaces(picture.size()))
        painter.drawPixmap(place, picture);
}

void TtlQueryBuilderWorkArea::PaintLinks(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Lines created later lie above earlier ones.
    for (TtlQueryBuilderLinkControl* control : FLinkOrder) {
        if (!control->Visible())
            continue;
        // A line's points are relative to its own bounds, so the origin moves there for the time
        // it draws. Save and restore keep one line's offset, clip and pen from reaching the next.
        painter.save();
        painter.translate(control->Bounds().topLeft());
        // Each line draws within its own region only.
        painter.setClipRect(QRect(QPoint(0, 0), control->Bounds().size()), Qt::IntersectClip);
        control->PaintLink(painter);
        painter.restore();
    }
}

void TtlQueryBuilderWorkArea::paintEvent(QPaintEvent* event)
{
    // The painter has to be opened on the viewport: a scroll area receives its viewport's paint
    // events here, and drawing on the area itself would not reach the surface.
    QPainter painter(viewport());
    painter.setClipRegion(event->region());
    PaintBackground(painter);
    // The lines lie beneath the boxes: the boxes are child windows painted over this surface.
    PaintLinks(painter);
}

void TtlQueryBuilderWorkArea::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    CalcScrollRange();
}

void TtlQueryBuilderWorkArea::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    // An area shown on a builder already on screen (a query loaded into it, a union part turned
    // to) places its unseen boxes itself. While the builder is being shown it does not: the
    // builder's show, which comes after this one, still changes the area's width and places them.
    if (event->spontaneous() || !FBuilder->ShowSettled())
        return;
    // A tree side fitted to a new query waits for its layout's posted turn.
    if (QLayout* layout = FBuilder->layout())
        layout->activate();
    // The layout has been activated just above, so the viewport already has its final width when
    // the boxes are measured against it.
    PlaceUnseenBoxes();
}

// Scrolling the viewport moves the child boxes as well, and each one's moveEvent writes its place
// back. The diagram place stays the same because the bar's value has already changed: from 100 to
// 116 a box goes from x 40 to 24, and 24 + 116 is still 140. The lines and the background are
// painted rather than child widgets, so they are recomputed and drawn in full.
void TtlQueryBuilderWorkArea::scrollContentsBy(int dx, int dy)
{
    viewport()->scroll(dx, dy);
    UpdateAllLinks();
    viewport()->update();
}

void TtlQueryBuilderWorkArea::wheelEvent(QWheelEvent* event)
{
    // No modifier scrolls vertically and Shift alone horizontally. Other combinations, and a bar
    // with nothing to scroll, leave the event to the parent widget.
    QScrollBar* bar = event->modifiers() == Qt::NoModifier        ? verticalScrollBar()
                      : event->modifiers() == Qt::ShiftModifier ? horizontalScrollBar()
                                                                 : nullptr;
    if (bar == nullptr || bar->maximum() <= bar->minimum()) {
        event->ignore();
        return;
    }
    // Some wheels and modifier keys report the turn along x, so that axis is used when y is 0. The
    // angle counts directly as pixels: a usual notch of 120 scrolls by 120, and a turn away from
    // the user, being positive, scrolls up. The bar itself limits the value.
    const QPoint delta = event->angleDelta();
    bar->setValue(bar->value() - (delta.y() != 0 ? delta.y() : delta.x()));
    event->accept();
}

// A click on free surface finds no line and so clears the link focus. Keyboard focus is taken as
// well, because a line is drawn focused, and Delete reaches it, only while the area has it.
void TtlQueryBuilderWorkArea::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    SetFocusedLink(LinkAt(event->position().toPoint()));
    QAbstractScrollArea::mousePressEvent(event);
}

void TtlQueryBuilderWorkArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    // On a line the double click is the line's, also when links may not be edited.
    if (TtlQueryBuilderLinkControl* link = LinkAt(event->position().toPoint())) {
        if (event->button() == Qt::LeftButton)
            link->ShowProperties();
        return;
    }
    // A double click beside the lines belongs to the block as a whole, whichever button made it.
    if (UnionSubQuery() != nullptr)
        ShowPropertiesDialog(*UnionSubQuery(), this);
}

void TtlQueryBuilderWorkArea::keyPressEvent(QKeyEvent* event)
{

    // With a line focused the Delete key ends here even when the line is kept, so it does not go
    // on to the base class or a parent that might act on it.
    if (event->key() == Qt::Key_Delete && FFocusedLink != nullptr) {
        // Any shift-state key or mouse button held keeps the link; the keypad's Delete is a Delete.
        if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && QApplication::mouseButtons() == Qt::NoButton)
            DeleteFocusedLink();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TtlQueryBuilderWorkArea::contextMenuEvent(QContextMenuEvent* event)
{
    if (TtlQueryBuilderLinkControl* link = LinkAt(event->pos())) {
        SetFocusedLink(link);
        if (QMenu* menu = link->GetPopupMenu()) {
            menu->popup(event->globalPos());
            return;
        }
        // A line without a menu leaves the request to what lies beneath it.
    }
    // The block's menu also serves a line when link editing is denied, as the link's GetPopupMenu
    // returns null then. Without a block the event is ignored and passes to the parent.
    if (QMenu* menu = GetPopupMenu()) {
        menu->popup(event->globalPos());
        return;
    }
    event->ignore();
}

void TtlQueryBuilderWorkArea::ShowAddObjectForm()
{
    FBuilder->ShowAddObjectForm();
}

// Fills the builder's one shared popup menu and returns it without showing it. The builder owns
// it, and the next ClearPopupMenu, by any control, empties it. Null means that there is no block
// to act on.
QMenu* TtlQueryBuilderWorkArea::GetPopupMenu()
{
    TtlUnionSubQuery* block = UnionSubQuery();
    if (block == nullptr)
        return nullptr;
    TtlQueryBuilderWidget& builder = *FBuilder;
    TtlBaseSyntaxProvider* dialect = builder.SQLContext().SyntaxProvider();
    // Dialects may allow less inside a sub-query than in the main query, so each capability below
    // is asked through one of two functions depending on where the block sits.
    const bool mainQuery = block->OwnerSubQuery() == &builder.Query();
    const auto text = [](const char* key, const char* defaultText) {
        return ToQString(Utf8ToUtf16(QueryModelText(key, defaultText)));
    };
    // Every command finds the block again: the menu may outlive it. A command the model refuses
    // (the dialect allows no more unions) says why and changes nothing more.
    QPointer<TtlQueryBuilderWorkArea> self(this);
    // Wraps an action so that the area and block are looked up when the command runs. The action
    // gets references, which hold at its start; an action that removes the block must not touch
    // them afterwards.
    const auto withBlock = [self](auto action) {
        return [self, action] {
            if (self == nullptr || self->UnionSubQuery() == nullptr)
                return;
            // Nothing may be thrown through Qt's event dispatch, so a refusal by the model is
            // caught here and shown as a message.
            try {
                action(*self, *self->UnionSubQuery());
            } catch (const std::exception& e) {
                QMessageBox::warning(self, QString(), QString::fromUtf8(e.what()));
            }
        };
    };
    builder.ClearPopupMenu();
    if (builder.Builder().AddObjectFormOptions().Enabled())
        builder.AddPopupMenuItem(nullptr, text("tlAddObject", "Add Object"),
                                 withBlock([](TtlQueryBuilderWorkArea& area, TtlUnionSubQuery&) { area.ShowAddObjectForm(); }));
    // Without a known dialect the capability counts as missing. The item is added in either case,
    // and the result is passed as its last flag.
    const bool derived = dialect != nullptr && (mainQuery ? dialect->IsSupportDerivedTables()
                                                          : dialect->IsSupportDerivedTablesInSubQueries());
    builder.AddPopupMenuItem(nullptr, text("tlAddSubQuery", "Add Derived Table"),
                             withBlock([](TtlQueryBuilderWorkArea&, TtlUnionSubQuery& b) { b.AddDerivedTable(); }), false,
                             false, derived);
    // The submenu goes with its item when the menu is next cleared.
    QAction* unionItem = builder.AddPopupMenuItem(nullptr, text("tlUnionSubMenu", "Union"), nullptr);
    auto* unionMenu = new QMenu(&builder.PopupMenu());
    unionItem->setMenu(unionMenu);
    connect(unionItem, &QObject::destroyed, unionMenu, &QObject::deleteLater);
    const bool unions = dialect != nullptr && (mainQuery ? dialect->IsSupportUnions() : dialect->IsSupportUnionsInSubQueries());
    const bool brackets =
        dialect != nullptr && (mainQuery ? dialect->IsSupportUnionBrackets() : dialect->IsSupportUnionBracketsInSubQueries());
    builder.AddPopupMenuItem(unionMenu, text("tlQBNewUnionSubQuery", "New Union Sub-Query"),
                             withBlock([](TtlQueryBuilderWorkArea&, TtlUnionSubQuery& b) { b.NewUnionSubQuery(); }), false,
                             false, unions);
    builder.AddPopupMenuItem(unionMenu, text("tlQBCopyToNewUnionSubQuery", "Copy Union Sub-Query"),
                             withBlock([](TtlQueryBuilderWorkArea&, TtlUnionSubQuery& b) { b.CopyToNewUnionSubQuery(); }),
                             false, false, unions);
    builder.AddPopupMenuItem(unionMenu, text("tlQBEncloseInBrackets", "Enclose In Brackets"),
                             withBlock([](TtlQueryBuilderWorkArea&, TtlUnionSubQuery& b) { b.EncloseInBrackets(); }), false,
                             false, brackets);
    builder.AddPopupMenuItem(unionMenu, text("tlQBRemove", "Remove"),
                             withBlock([](TtlQueryBuilderWorkArea& area, TtlUnionSubQuery& b) {
                                 // The builder is fetched before the removal, while the area is
                                 // surely in use; afterwards just this reference is needed.
                                 TtlQueryBuilderWidget& w = area.Builder();
                                 b.Remove(); // releases this page; it is freed later
                                 w.PostFreeReleased();
                             }),
                             false, false, dialect != nullptr && block->CanRemove());
    builder.AddPopupMenuItem(nullptr, text("tlQBEdit", "Properties..."),
                             withBlock([](TtlQueryBuilderWorkArea& area, TtlUnionSubQuery& b) {
                                 ShowPropertiesDialog(b, &area);
                             }),
                             false, false, !PropertiesFormClassOf(*block).empty());
    // Comes after the last item, so that the host's validation sees the finished menu and can
    // change or drop entries of it.
    builder.DoValidatePopupMenu(block, this);
    return &builder.PopupMenu();
}

// The point is in viewport coordinates; boxes and field lists convert theirs before they ask.
// Whether the data is welcome is the builder's decision.
bool TtlQueryBuilderWorkArea::DragOverAt(const QMimeData* data, QObject* source, QPoint point)
{
    // A box's column is never taken here: links are made on a field list.
    return !data->hasFormat(kFieldMime) && UnionSubQuery() != nullptr &&
           FBuilder->WorkAreaDragOver(*this, data, source, point);
}

// True means that the builder was handed the drop, not that an object came of it. Callers accept
// the proposed action on the strength of this alone.
bool TtlQueryBuilderWorkArea::DropAt(const QMimeData* data, QObject* source, QPoint point)
{
    if (data->hasFormat(kFieldMime) || UnionSubQuery() == nullptr)
        return false;
    FBuilder->WorkAreaDragDrop(*this, data, source, point);
    return true;
}

void TtlQueryBuilderWorkArea::dragEnterEvent(QDragEnterEvent* event)
{
    event->setAccepted(DragOverAt(event->mimeData(), event->source(), event->position().toPoint()));
}

void TtlQueryBuilderWorkArea::dragMoveEvent(QDragMoveEvent* event)
{
    event->setAccepted(DragOverAt(event->mimeData(), event->source(), event->position().toPoint()));
}

void TtlQueryBuilderWorkArea::dropEvent(QDropEvent* event)
{
    if (DropAt(event->mimeData(), event->source(), event->position().toPoint()))
        event->acceptProposedAction();
}

bool TtlQueryBuilderWorkArea::viewportEvent(QEvent* event)
{
    return QAbstractScrollArea::viewportEvent(event);
}

void TtlQueryBuilderWorkArea::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Gaining the keyboard focus changes how the focused line is drawn, though FFocusedLink itself
    // stays the same, so SetFocusedLink would not repaint it.
    if (FFocusedLink != nullptr)
        FFocusedLink->Invalidate();
}

void TtlQueryBuilderWorkArea::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // A line is focused by a click only: focus that goes elsewhere for good takes it along,
    // while a popup menu or another window leaves it for the return.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        SetFocusedLink(nullptr);
    else if (FFocusedLink != nullptr)
        FFocusedLink->Invalidate();
}

void TtlQueryBuilderWorkArea::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::PaletteChange:
        // Another look can change the rows' heights and the colours the lines are drawn in.
        UpdateAllLinks();
        viewport()->update();
        break;
    default:
        break;
    }
}

// ---- field list

TtlQueryBuilderDatasourceFieldsList::TtlQueryBuilderDatasourceFieldsList(TtlQueryBuilderDataSourceControl& box)
    : TtlCheckListBox(&box), FBox(box), FOptions(&box.WorkArea().Builder().FieldsListOptions())
{
    setFrameShape(QFrame::NoFrame);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // The list view's own drag is off because mouseMoveEvent starts one with the private format;
    // both together would compete for the same gesture.
    setDragEnabled(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    UpdateItemHeight();
    // The options keep a reference to this list from now on, so Unsubscribe has to run before the
    // list is freed.
    FOptions->AddChangeHandler(MakeMethod<&TtlQueryBuilderDatasourceFieldsList::OptionsChanged>(this));
}

TtlQueryBuilderDatasourceFieldsList::~TtlQueryBuilderDatasourceFieldsList()
{
    Unsubscribe();
}

// Can be called twice: the datasource's destroy notice does it early and the destructor again. A
// null FOptions marks the handler as already removed.
void TtlQueryBuilderDatasourceFieldsList::Unsubscribe()
{
    if (FOptions != nullptr)
        FOptions->RemoveChangeHandler(MakeMethod<&TtlQueryBuilderDatasourceFieldsList::OptionsChanged>(this));
    FOptions = nullptr;
}

// Only repaints, since the cells are laid out anew at each drawing. The box's width follows in its
// Refresh. A hidden list needs nothing, as it is painted when shown.
void TtlQueryBuilderDatasourceFieldsList::OptionsChanged(void*)
{
    if (isVisible())
        viewport()->update();
}

// The tallest of three wins: 16 pixels, the font with 2 to spare, the check box glyph with 2 to
// spare. A font 17 high and a glyph of 13 give max(16, 19, 15) = 19. The box's minimum height is
// built on this, so UpdateMinHeight has to follow a change.
void TtlQueryBuilderDatasourceFieldsList::UpdateItemHeight()
{
    const QFontMetrics metrics(font());
    SetItemHeight(std::max({16, metrics.height() + 2, GetCheckBoxGlyphSize().height() + 2}));
}

// Null stands for the all-columns row, which FillFields adds with no field behind it. The pointer
// is not owned here and belongs to the datasource's field list.
TtlMetadataField* TtlQueryBuilderDatasourceFieldsList::FieldAt(int row) const
{
    return static_cast<TtlMetadataField*>(ItemObject(item(row)));
}

// A null field gives "*". The alternative name is used only when the builder asks for it and the
// column has one; otherwise the name appears without quotes.
std::u16string TtlQueryBuilderDatasourceFieldsList::NameText(const TtlMetadataField* field) const
{
    if (field == nullptr)
        return u"*";
    if (FBox.WorkArea().Builder().UseAltNames() && !field->AltName.empty())
        return field->AltName;
    return field->NameStrNotQuoted();
}

// Builds the text from the type name in lower case, or from the field type when there is no name.
// A decimal type with precision 10 and scale 2 becomes "decimal(10,2)" and a varchar of size 50
// "varchar(50)". Without a dialect to classify the name, neither suffix is added.
std::u16string TtlQueryBuilderDatasourceFieldsList::TypeText(const TtlMetadataField& field) const
{
    std::u16string name = field.FieldTypeName;
    // Just the ASCII letters are lowered; tolower is not meant for the larger UTF-16 values, which
    // stay as they are.
    for (char16_t& c : name)
        if (c < 128)
            c = static_cast<char16_t>(std::tolower(c));
    TtlBaseSyntaxProvider* provider = FBox.Datasource() != nullptr && FBox.Datasource()->SQLContext() != nullptr
                                          ? FBox.Datasource()->SQLContext()->SyntaxProvider()
                                          : nullptr;
    std::u16string text;
    if (name.empty())
        text = FieldTypeDisplayName(field.FieldType);
    else if (field.Precision != 0 && provider != nullptr && provider->IsDecimalType(name))
        text = name + u"(" + Utf8ToUtf16(std::to_string(field.Precision)) + u"," +
               Utf8ToUtf16(std::to_string(field.Scale)) + u")";
    else if (field.Size != 0 && provider != nullptr && !provider->IsNonCharacterType(name))
        text = name + u"(" + Utf8ToUtf16(std::to_string(field.Size)) + u")";
    else
        text = name;
    // Works on the finished text, suffix included. A stored name "VARCHAR" has been lowered by
    // now, so capitalising yields "Varchar" and not "VARCHAR".
    switch (FBox.WorkArea().Builder().FieldsListOptions().TypeColumnOptions().FieldTypeCase()) {
    case ftcCapitalize: // only the first letter changes
        if (!text.empty() && text[0] >= u'a' && text[0] <= u'z')
            text[0] = static_cast<char16_t>(text[0] - u'a' + u'A');
        break;
    case ftcLowerCase:
    case ftcUpperCase:
        text = FBox.WorkArea().Builder().FieldsListOptions().TypeColumnOptions().ApplyCase(text);
        break;
    }
    return text;
}

namespace {

// Sets all four attributes, on or off, so a bold table font is not bold in a column whose own
// style lacks it. Family and size stay.
QFont WithStyles(QFont font, TFontStyles styles)
{
    font.setBold(styles.Contains(fsBold));
    font.setItalic(styles.Contains(fsItalic));
    font.setUnderline(styles.Contains(fsUnderline));
    font.setStrikeOut(styles.Contains(fsStrikeOut));
    return font;
}

} // namespace

// The single source of row widths: DrawFieldItem paints these cells and FittingWidth measures
// them, so a box sized to fit really shows its rows. Cells follow the configured column order
// without gaps, may reach beyond the given rectangle, and are left out when their width is 0. A
// null field lays out the all-columns row.
std::vector<TtlFieldRowCell> TtlQueryBuilderDatasourceFieldsList::LayoutFieldRow(const QRect& rect,
                                                                                 const TtlMetadataField* field,
                                                                                 bool selected) const
{
    std::vector<TtlFieldRowCell> cells;
    TtlQueryBuilderWidget& builder = FBox.WorkArea().Builder();
    TtlFieldsListOptions& options = builder.FieldsListOptions();
    const QFont tableFont = builder.TableFont();
    const QColor tableColor = ToQColor(builder.Builder().TableFont().Color(), palette());
    const QColor highlightText = palette().color(QPalette::HighlightedText);
    const auto colour = [&](TColor c) {
        const QColor q = ToQColor(c, palette());
        return q.isValid() ? q : tableColor; // clNone: the table font's own colour
    };
    int left = rect.left();
    for (const TtlFieldsListBaseColumnOptions* column : options.DrawOrderList()) {
        if (!column->Visible())
            continue;
        TtlFieldRowCell cell;
        cell.Column = column;
        int width = 0;
        // The mark column takes its configured width or, at 0, the icon's width. It does so on
        // rows without a key too, which keeps the names of all rows in line.
        if (column == &options.MarkColumnOptions()) {
            const QPixmap icon = PicturePixmap(options.MarkColumnOptions().PKIcon());
            width = column->Width() != 0 || icon.isNull() ? column->Width() : icon.width();
        } else {
            const auto* text = static_cast<const TtlFieldsListBaseTextColumnOptions*>(column);
            TFontStyles styles = text->FontStyle();
            TColor color = text->FontColor();
            // A column of fixed width keeps its room when the text is empty, so the columns after
            // it stay aligned from row to row. The name column is excepted further down.
            bool emptyTakesRoom = column->Width() != 0;
            if (column == &options.NameColumnOptions()) {
                cell.Text = NameText(field);
                if (!cell.Text.empty())
                    cell.Text = column->Prefix() + cell.Text + column->Suffix();
                if (field != nullptr && field->PrimaryKey) {
                    styles = options.NameColumnOptions().PKFontStyle();
                    color = options.NameColumnOptions().PKFontColor();
                }
                emptyTakesRoom = false;
            } else if (column == &options.TypeColumnOptions()) {
                if (field != nullptr) {
                    cell.Text = column->Prefix() + TypeText(*field) + column->Suffix();
                }
            } else if (field != nullptr) {
                cell.Text = column->Prefix() +
                            (options.DescriptionColumnOptions().ShowLongDescription() ? field->LongDescription
                                                                                      : field->ShortDescription) +
                            column->Suffix();
            }
            cell.Font = WithStyles(tableFont, styles);
            cell.Color = selected ? highlightText : colour(color);
            // The configured width means different things. For the name it is a minimum: text 40,
            // width 60 and margin 4 give 64. For the others it is exact: width 80 gives 80
            // whatever the text, and width 0 means text plus margin plus 1, so 30 and 4 give 35.
            const int textWidth = QFontMetrics(cell.Font).horizontalAdvance(ToQString(cell.Text));
            if (cell.Text.empty() && !emptyTakesRoom)
                width = 0;
            else if (column == &options.NameColumnOptions())
                width = std::max(textWidth, column->Width()) + column->Margin();
            else
                width = column->Width() != 0 ? column->Width() : textWidth + column->Margin() + 1;
        }
        if (width <= 0)
            continue;
        cell.Rect = QRect(left, rect.top(), width, rect.height());
        left += width;
        cells.push_back(std::move(cell));
    }
    return cells;
}

// The row without its check box, limited to a width of 0 when the list is narrower than the box
// itself.
QRect TtlQueryBuilderDatasourceFieldsList::FieldItemRect(int row) const
{
    const QRect r = visualItemRect(item(row));
    return QRect(r.left() + CheckBoxWidth(), r.top(), std::max(0, r.width() - CheckBoxWidth()), r.height());
}

void TtlQueryBuilderDatasourceFieldsList::DrawItem(QPainter& painter, int row, const QRect& rect, bool selected, bool focused)
{
    // A box parted from its datasource can still be asked to paint until it is freed. Its rows
    // then hold field pointers whose owner may be gone, so nothing is read.
    if (FBox.Datasource() == nullptr)
        return;
    TtlQueryBuilderWidget& builder = FBox.WorkArea().Builder();
    const QRect check(rect.left(), rect.top(), CheckBoxWidth(), rect.height());
    painter.fillRect(check, builder.TableColor());
    DrawCheckBox(painter, check, Checked(row) ? 1 : 0, isEnabled(), this);
    // QRect's right is the last pixel inside, which the sums rely on: in a row 200 wide with a
    // check box of 20, check.right() is 19, so the field part starts at 20 and is 199 - 19 = 180
    // wide.
    DrawFieldItem(painter, QRect(check.right() + 1, rect.top(), std::max(0, rect.right() - check.right()), rect.height()),
                  FieldAt(row), selected, focused);
}

// The list is painted opaque, so each pixel of the row has to be covered here: the cells fill
// their own rectangles, and the strip after the last one is filled at the end.
void TtlQueryBuilderDatasourceFieldsList::DrawFieldItem(QPainter& painter, const QRect& rect, const TtlMetadataField* field,
                                                        bool selected, bool focused)
{
    if (FBox.Datasource() == nullptr)
        return;
    TtlQueryBuilderWidget& builder = FBox.WorkArea().Builder();
    TtlFieldsListMarkColumnOptions& mark = builder.FieldsListOptions().MarkColumnOptions();
    // A selected row is drawn in the highlight colour from end to end, as the list's brush is.
    const QColor brush = selected ? palette().color(QPalette::Highlight) : builder.TableColor();
    const std::vector<TtlFieldRowCell> cells = LayoutFieldRow(rect, field, selected);
    int left = rect.left();
    for (const TtlFieldRowCell& cell : cells) {
        if (cell.Column == &mark) {
            painter.fillRect(cell.Rect, focused ? palette().color(QPalette::Highlight) : brush);
            if (field != nullptr && field->PrimaryKey) {
                const QPixmap icon = PicturePixmap(mark.PKIcon());
                if (!icon.isNull()) {
                    // The icon can be larger than a mark column of fixed width. The clip keeps it
                    // off the neighbouring cell, and restoring removes the clip for the text that
                    // follows.
                    painter.save();
                    painter.setClipRect(cell.Rect, Qt::IntersectClip);
                    painter.drawPixmap(cell.Rect.left() + (cell.Rect.width() - icon.width()) / 2 + mark.Margin(),
                                       cell.Rect.top() + (cell.Rect.height() - icon.height()) / 2, icon);
                    painter.restore();
                }
            }
        } else {
            painter.fillRect(cell.Rect, brush);
            painter.setFont(cell.Font);
            painter.setPen(cell.Color);
            const QFontMetrics metrics(cell.Font);
            const int y = cell.Rect.top() + (cell.Rect.height() - metrics.height()) / 2;
            // A row wider than the box ends in an ellipsis rather than a cut word.
            const int textLeft = cell.Rect.left() + cell.Column->Margin();
            // The text ends at the cell's or the row's right edge, whichever comes first, counting
            // both ends. A cell at 50 of width 100 ends at 149; in a row ending at 129 with a
            // margin of 4 the room is 129 - 54 + 1 = 76.
            const int room = std::min(cell.Rect.right(), rect.right()) - textLeft + 1;
            const QString whole = ToQString(cell.Text);
            if (room > 0 && metrics.horizontalAdvance(whole) > room)
                WideTextRect(painter, cell.Rect, textLeft, y, FromQString(metrics.elidedText(whole, Qt::ElideRight, room)));
            else
                WideTextRect(painter, cell.Rect, textLeft, y, cell.Text);
        }
        left = cell.Rect.right() + 1;
    }
    if (left <= rect.right())
        painter.fillRect(QRect(left, rect.top(), rect.right() - left + 1, rect.height()), brush);
}

// Expects the row's tick to be in its new state already and carries it into the model. The host is
// asked first and told afterwards, in both directions. The all-columns row is passed on as an
// empty column name.
void TtlQueryBuilderDatasourceFieldsList::ClickCheck(int row)
{
    TtlDatasource* ds = FBox.Datasource();
    TtlUnionSubQuery* block = FBox.WorkArea().UnionSubQuery();
    if (ds == nullptr || block == nullptr)
        return;
    TtlQueryBuilderWidget& builder = FBox.WorkArea().Builder();
    builder.SelectStructureNode(ds);
    TtlMetadataField* field = FieldAt(row);
    const std::u16string column = field != nullptr ? field->NameStr() : std::u16string();
    TtlSelectList& list = block->SelectList();
    // A veto leaves the tick as the user set it until the next refresh sets it from the model.
    if (Checked(row)) {
        if (!builder.Builder().DoDatasourceFieldAdding(*block, *ds, field))
            return;
        ds->SetFieldChecked(column, true);
        builder.Builder().DoDatasourceFieldAdded(*block, *ds, field, list.FindField(ds, column));
    } else {
        if (!builder.Builder().DoDatasourceFieldRemoving(*block, *ds, field))
            return;
        ds->SetFieldChecked(column, false);
        builder.Builder().DoDatasourceFieldRemoved(*block, *ds, field);
    }
}

void TtlQueryBuilderDatasourceFieldsList::ItemDoubleClicked(int row)
{
    // A new row for the column every time, even when one exists.
    TtlDatasource* ds = FBox.Datasource();
    TtlUnionSubQuery* block = FBox.WorkArea().UnionSubQuery();
    // No row under the double click arrives as a negative number. The tick needs no setting here,
    // since this method changes only the select list.
    if (ds == nullptr || block == nullptr || row < 0)
        return;
    TtlQueryBuilderWidget& builder = FBox.WorkArea().Builder();
    TtlMetadataField* field = FieldAt(row);
    if (!builder.Builder().DoDatasourceFieldAdding(*block, *ds, field))
        return;
    TtlSelectItem* added = block->SelectList().AddField(ds, field != nullptr ? field->NameStr() : std::u16string());
    builder.Builder().DoDatasourceFieldAdded(*block, *ds, field, added);
}

// Decides whether the source list's current row may be linked to a row of this one. It runs for
// each drag move and once more from LinkDrop, so what was refused while hovering cannot be
// dropped. The relation found is reported through the pointer even when the link is then refused.
bool TtlQueryBuilderDatasourceFieldsList::LinkDragOver(TtlQueryBuilderDatasourceFieldsList& source, int targetRow,
                                                       TtlMetadataRelation** relation)
{
    if (relation != nullptr)
        *relation = nullptr;
    TtlDatasource* from = source.FBox.Datasource();
    TtlDatasource* to = FBox.Datasource();
    TtlUnionSubQuery* block = FBox.WorkArea().UnionSubQuery();
    // A box cannot be linked to itself, and both boxes must lie on the same surface: a column
    // dragged from another block's area has another parent widget.
    if (from == nullptr || to == nullptr || block == nullptr || from == to ||
        source.FBox.parentWidget() != FBox.parentWidget())
        return false;
    TtlMetadataField* t = FieldAt(targetRow);
    TtlMetadataField* s = source.FieldAt(source.currentRow());
    if (t == nullptr || s == nullptr) // the all-columns row neither starts nor takes a link
        return false;
    // The user may drag from either end, so the relation is looked for from both objects. The
    // first match counts, with the drag's own direction tried first.
    TtlMetadataRelation* r = FindRelation(BoundObject(*from), *s, BoundObject(*to), *t);
    if (r == nullptr)
        r = FindRelation(BoundObject(*to), *t, BoundObject(*from), *s);
    if (relation != nullptr)
        *relation = r;
    TtlQueryBuilderWidget& builder = FBox.WorkArea().Builder();
    const std::u16string sName = s->NameStrNotQuoted(), tName = t->NameStrNotQuoted();
    // An existing link between the same two columns blocks a second one, whichever side it was
    // drawn from.
    bool accept = block->FindLink(from, sName, tName, to) == nullptr && block->FindLink(to, tName, sName, from) == nullptr;
    if (accept)
        switch (builder.LinkOptions().LinkManipulations()) {
        case lmAllow: break;
        case lmAllowRelationsOnly: accept = r != nullptr; break;
        case lmDeny: accept = false; break;
        }
    if (accept && builder.LinkOptions().LinkCompatibleTypesOnly())
        accept = s->FieldType == t->FieldType;
    // The host is asked only about a link that passed the tests so far. It can turn the answer to
    // no, but a link refused above is not brought to it.
    if (accept && builder.Builder().OnLinkDragOver)
        builder.Builder().OnLinkDragOver(builder.Builder(), *block, *from, s, *to, t, r, accept);
    return accept;
}

// Returns null when the link is refused, vetoed or not created. The rules are checked again here,
// which also fills in the relation handed to the host's handler.
TtlLink* TtlQueryBuilderDatasourceFieldsList::LinkDrop(TtlQueryBuilderDatasourceFieldsList& source, int targetRow)
{
    TtlMetadataRelation* r = nullptr;
    if (!LinkDragOver(source, targetRow, &r))
        return nullptr;
    TtlDatasource* from = source.FBox.Datasource();
    TtlDatasource* to = FBox.Datasource();
    TtlUnionSubQuery* block = FBox.WorkArea().UnionSubQuery();
    TtlMetadataField* s = source.FieldAt(source.currentRow());
    TtlMetadataField* t = FieldAt(targetRow);
    TtlQueryBuilderWidget& builder = FBox.WorkArea().Builder();
    bool allow = true;
    if (builder.Builder().OnLinkCreating)
        builder.Builder().OnLinkCreating(builder.Builder(), *block, *from, s, *to, t, r, allow);
    if (!allow)
        return nullptr;
    // The names go in as NameStr gives them, while the search for an existing link compares them
    // unquoted. OnLinkCreated is raised only for a link that exists.
    TtlLink* link = block->CreateLinkBetween(from, s->NameStr(), t->NameStr(), to);
    if (link != nullptr && builder.Builder().OnLinkCreated)
        builder.Builder().OnLinkCreated(builder.Builder(), *link);
    return link;
}

void TtlQueryBuilderDatasourceFieldsList::mousePressEvent(QMouseEvent* event)
{
    FPressPoint = event->position().toPoint();
    FBox.raise();
    // The pressed row becomes current before the base class acts, because a drag, and the list it
    // is dropped on, read the current row as the column being dragged.
    const QModelIndex index = indexAt(FPressPoint);
    if (index.isValid())
        setCurrentRow(index.row());
    TtlCheckListBox::mousePressEvent(event);
    if (FBox.Datasource() != nullptr)
        FBox.WorkArea().Builder().SelectStructureNode(FBox.Datasource());
}

void TtlQueryBuilderDatasourceFieldsList::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        FPressPoint = QPoint(-1, -1);
        return;
    }
    if (FPressPoint.x() < 0 || currentRow() < 0)
        return;
    const QPoint d = event->position().toPoint() - FPressPoint;
    // Compared as squares to avoid a root. With a drag distance of 10 a move of (6, 8) gives 100
    // and does not start a drag yet, while (7, 8) gives 113 and does.
    const int threshold = QApplication::startDragDistance();
    if (d.x() * d.x() + d.y() * d.y() <= threshold * threshold)
        return;
    TtlDatasource* ds = FBox.Datasource();
    TtlUnionSubQuery* block = FBox.WorkArea().UnionSubQuery();
    if (ds == nullptr || block == nullptr)
        return;
    bool allow = true;
    TtlQueryBuilderWidget& builder = FBox.WorkArea().Builder();
    if (builder.Builder().OnBeforeDatasourceFieldDrag)
        builder.Builder().OnBeforeDatasourceFieldDrag(builder.Builder(), *block, *ds, FieldAt(currentRow()), allow);
    // A negative x means that no press is pending. It is set before the veto is looked at, so one
    // press asks the host once, and the moves after a refusal stay quiet.
    FPressPoint = QPoint(-1, -1);
    if (!allow)
        return;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData(kFieldMime, QByteArray::number(currentRow()));
    drag->setMimeData(data);
    // Blocks in a loop of its own until the drop, during which the model can change; nothing of
    // this list is read after it. Qt frees the drag object and the data it took over.
    drag->exec(Qt::LinkAction);
}

void TtlQueryBuilderDatasourceFieldsList::mouseReleaseEvent(QMouseEvent* event)
{
    FPressPoint = QPoint(-1, -1);
    TtlCheckListBox::mouseReleaseEvent(event);
}

void TtlQueryBuilderDatasourceFieldsList::keyPressEvent(QKeyEvent* event)
{
    // Delete acts on the whole datasource and not on the current column. The key is consumed even
    // when a modifier or a held mouse button prevents the removal.
    if (event->key() == Qt::Key_Delete) {
        if (event->modifiers() == Qt::NoModifier && QApplication::mouseButtons() == Qt::NoButton)
            FBox.RemoveDatasource();
        return;
    }
    TtlCheckListBox::keyPressEvent(event);
}

void TtlQueryBuilderDatasourceFieldsList::scrollContentsBy(int dx, int dy)
{
    TtlCheckListBox::scrollContentsBy(dx, dy);
    // Lines end at the height of their column's row, so they have to follow when the rows move
    // inside a box that itself stays in place.
    if (FBox.Datasource() != nullptr)
        FBox.WorkArea().UpdateLinksOf(FBox.Datasource());
}

namespace {

// Both conditions are needed: the format shows that a column is being dragged, and the cast that
// it comes from a list of this process. A drag from another application has no source object and
// gives null.
TtlQueryBuilderDatasourceFieldsList* FieldSource(QDropEvent* event)
{
    return event->mimeData()->hasFormat(kFieldMime) ? qobject_cast<TtlQueryBuilderDatasourceFieldsList*>(event->source())
                                                    : nullptr;
}

} // namespace

// Anything but a box's column goes to the work area, at the point in its coordinates.
void TtlQueryBuilderDatasourceFieldsList::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepted without looking at the row, because Qt sends move events only to a widget that
    // accepted the enter. The moves then decide row by row.
    if (FieldSource(event) != nullptr)
        event->accept();
    else
        event->setAccepted(FBox.WorkArea().DragOverAt(event->mimeData(), event->source(), ToArea(event->position())));
}

void TtlQueryBuilderDatasourceFieldsList::dragMoveEvent(QDragMoveEvent* event)
{
    TtlQueryBuilderDatasourceFieldsList* source = FieldSource(event);
    if (source == nullptr) {
        event->setAccepted(FBox.WorkArea().DragOverAt(event->mimeData(), event->source(), ToArea(event->position())));
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    event->setAccepted(index.isValid() && LinkDragOver(*source, index.row()));
}

void TtlQueryBuilderDatasourceFieldsList::dropEvent(QDropEvent* event)
{
    TtlQueryBuilderDatasourceFieldsList* source = FieldSource(event);
    if (source == nullptr) {
        if (FBox.WorkArea().DropAt(event->mimeData(), event->source(), ToArea(event->position())))
            event->acceptProposedAction();
        return;
    }
    // A column released below the last row hits no index and makes no link.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        LinkDrop(*source, index.row());
}

// Valid because the box is a child of the area's viewport, which makes that viewport an ancestor
// of this list's own, as mapTo requires.
QPoint TtlQueryBuilderDatasourceFieldsList::ToArea(QPointF point) const
{
    return viewport()->mapTo(FBox.WorkArea().viewport(), point.toPoint());
}

void TtlQueryBuilderDatasourceFieldsList::contextMenuEvent(QContextMenuEvent* event)
{
    // Ignoring it passes the request to the parent, the box, whose handler shows the datasource's
    // menu. The same menu thus appears on the rows as on the caption.
    event->ignore();
}

// ---- datasource box

TtlQueryBuilderDataSourceControl::TtlQueryBuilderDataSourceControl(TtlDatasource& datasource,
                                                                   TtlQueryBuilderWorkArea& workArea)
    : TtlDataSourceControlBase(workArea.viewport()), FDatasource(&datasource), FWorkArea(workArea)
{
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(FrameWidth(), FrameWidth() + SmallCaptionHeight(), FrameWidth(), FrameWidth());
    // The list reads the box's work area in its own constructor, so FWorkArea has to be set in the
    // initialiser list above. UpdateMinHeight in turn reads the list's row height and must come
    // last.
    FFieldsList = new TtlQueryBuilderDatasourceFieldsList(*this);
    layout->addWidget(FFieldsList);
    setMinimumWidth(64);
    UpdateMinHeight();
}

TtlQueryBuilderDataSourceControl::~TtlQueryBuilderDataSourceControl()
{
    FFieldsList->clear();
}

// Rows and caption come first because AutoSize measures both. Then one of three cases applies: a
// stored size and place are used as they are, a stored place alone gets a fitted size, and a
// datasource with all four values 0 counts as new and is given a free place.
void TtlQueryBuilderDataSourceControl::AttachOwner(TtlDatasource& datasource)
{
    FDatasource = &datasource;
    FillFields();
    FCaption = datasource.UpdateCaption(FWorkArea.Builder().Builder().TableChecksCountInCaption());
    const int sx = FWorkArea.ScrollX(), sy = FWorkArea.ScrollY();
    if (datasource.Left != 0 || datasource.Top != 0 || datasource.Width != 0 || datasource.Height != 0) {
        move(datasource.Left - sx, datasource.Top - sy);
        if (datasource.Width != 0 && datasource.Height != 0) {
            // A stored size holds, as the user or the saved layout left it.
            FAutoWidth = false;
            resize(datasource.Width, datasource.Height);
        } else {
            AutoSize();
            // Written directly, since a hidden widget receives its resize event only when it is
            // shown, and other boxes placed before then already need this rectangle.
            datasource.Width = width();
            datasource.Height = height();
        }
    } else {
        AutoSize();
        datasource.Width = width();
        datasource.Height = height();
        // On a shown surface as many columns as it shows whole, else as if it were 600 wide (and
        // placed again once it shows).
        const int available = FWorkArea.isVisible() ? FWorkArea.viewport()->width() : std::max(FWorkArea.viewport()->width(), 600);
        const TtlPoint place = FWorkArea.FreePlaceFor(*this, available);
        move(place.X - sx, place.Y - sy);
        datasource.Left = place.X;
        datasource.Top = place.Y;
        // Remembered for PlaceUnseenBoxes, as the width used above was an assumption. Boxes with a
        // stored place are not entered and so keep it.
        if (!FWorkArea.isVisible())
            FWorkArea.FPlacedUnseen.push_back(this);
    }
    SetCheckedFields();
}

// Saves the final geometry in diagram coordinates before the tie is cut. After that the pointer is
// null and the move and resize handlers write nothing more.
void TtlQueryBuilderDataSourceControl::DetachOwner()
{
    if (FDatasource != nullptr) {
        FDatasource->Left = x() + FWorkArea.ScrollX();
        FDatasource->Top = y() + FWorkArea.ScrollY();
        FDatasource->Width = width();
        FDatasource->Height = height();
    }
    FDatasource = nullptr;
}

// Takes over colours, fonts and caption from the builder. The width is fitted last, because it
// depends on the caption and on the row font set before it.
void TtlQueryBuilderDataSourceControl::Refresh()
{
    TtlQueryBuilderWidget& builder = FWorkArea.Builder();
    QPalette p = FFieldsList->palette();
    p.setColor(QPalette::Base, builder.TableColor());
    FFieldsList->setPalette(p);
    if (FFieldsList->font() != builder.TableFont()) {
        // Read before the metrics change: UpdateMinHeight replaces FMinHeight, which is the height
        // a minimised box has, and the state could no longer be told from the height. The box then
        // shrinks or grows to the new minimum.
        const bool minimised = Minimised();
        FFieldsList->setFont(builder.TableFont());
        FFieldsList->UpdateItemHeight();
        UpdateMinHeight();
        if (minimised)
            resize(width(), FMinHeight);
    }
    if (FDatasource != nullptr)
        SetCaption(FDatasource->UpdateCaption(builder.Builder().TableChecksCountInCaption()));
    // Fonts, columns or the default width may have changed; a width the user set stays.
    if (FAutoWidth)
        resize(FittingWidth(), height());
    InvalidateFrame();
}

// Updates are off while the rows are rebuilt, which avoids drawing a half-filled list. The
// all-columns row has no text and a null field, and comes first when the dialect wants it;
// FieldsInStep relies on that position.
void TtlQueryBuilderDataSourceControl::FillFields()
{
    FFieldsList->setUpdatesEnabled(false);
    FFieldsList->clear();
    if (FDatasource != nullptr && FDatasource->SourceNode() != nullptr) {
        TtlBaseSQLContext* context = FDatasource->SQLContext();
        if (context != nullptr && context->SyntaxProvider() != nullptr && context->SyntaxProvider()->IsShowAllColumnsItem())
            FFieldsList->AddItem(u"", nullptr);
        TtlMetadataFieldsList& fields = FDatasource->SourceNode()->Fields();
        for (int i = 0; i < fields.Count(); ++i)
            FFieldsList->AddItem(FFieldsList->NameText(fields.Items(i)), fields.Items(i));
    }
    FFieldsList->setUpdatesEnabled(true);
}

// Compares rows and model without changing either. The row's field pointers are compared but not
// followed, as a derived table may have made its columns anew. The texts are compared too, because
// a renamed column or a switch to alternative names leaves the pointers equal.
bool TtlQueryBuilderDataSourceControl::FieldsInStep() const
{
    if (FDatasource == nullptr || FDatasource->SourceNode() == nullptr)
        return FFieldsList->count() == 0;
    TtlMetadataFieldsList& fields = FDatasource->SourceNode()->Fields();
    // An all-columns row is left out of the count: 6 rows with a null field in row 0 match 5
    // columns, and row 1 is then compared with column 0.
    const int first = FFieldsList->count() > 0 && FFieldsList->FieldAt(0) == nullptr ? 1 : 0;
    if (FFieldsList->count() - first != fields.Count())
        return false;
    for (int i = 0; i < fields.Count(); ++i)
        if (FFieldsList->FieldAt(first + i) != fields.Items(i) ||
            FFieldsList->item(first + i)->text() != ToQString(FFieldsList->NameText(fields.Items(i))))
            return false;
    return true;
}

// Brings the box in step with the model, from there to the screen and not back. The order matters:
// the rows must match before they can be ticked, and the caption must be current before the width
// is fitted to it.
void TtlQueryBuilderDataSourceControl::SetCheckedFields()
{
    if (FDatasource == nullptr)
        return;
    // A derived table's columns follow its select list: the rows are made again when they changed.
    if (!FieldsInStep()) {
        FillFields();
        FWorkArea.UpdateLinksOf(FDatasource);
    }
    // Read again: a derived table's columns may have been made anew after the ticks were taken.
    FDatasource->RefreshFields();
    const std::vector<TtlMetadataField*>& checked = FDatasource->CheckedFields();
    // Matched by pointer, and the all-columns row is ticked when the checked list holds a null
    // entry, as FieldAt returns null for that row.
    for (int r = 0; r < FFieldsList->count(); ++r)
        FFieldsList->SetChecked(r, std::find(checked.begin(), checked.end(), FFieldsList->FieldAt(r)) != checked.end());
    FFieldsList->viewport()->update();
    // The ticked count may be part of the caption.
    SetCaption(FDatasource->UpdateCaption(FWorkArea.Builder().Builder().TableChecksCountInCaption()));
    if (FAutoWidth) // a resize to the same size does nothing
        resize(FittingWidth(), height());
}

void TtlQueryBuilderDataSourceControl::SetCaption(std::u16string_view text)
{
    if (text == FCaption)
        return;
    FCaption = text;
    InvalidateFrame();
}

// Gives the row that a link's column occupies, in the box's coordinates, for a line to end at. The
// name is compared without case, and a name of a single part may also match the alternative name.
// The first matching row is taken.
QRect TtlQueryBuilderDataSourceControl::GetFieldRect(const TastNode* columnName) const
{
    const auto* name = dynamic_cast<const TSQLQualifiedName*>(columnName);
    int row = -1;
    if (name != nullptr && name->PartCount() > 0) {
        const std::u16string& text = name->Part(0)->Text();
        for (int r = 0; r < FFieldsList->count() && row < 0; ++r) {
            const TtlMetadataField* field = FFieldsList->FieldAt(r);
            if (field != nullptr && (SameTextIgnoringCase(field->NameStrNotQuoted(), text) ||
                                     (name->PartCount() == 1 && !field->AltName.empty() &&
                                      SameTextIgnoringCase(field->AltName, text))))
                row = r;
        }
    }
    // Without a matching row the line ends at the caption instead: the rectangle reaches from one
    // caption height above the list to its top edge.
    if (row < 0)
        return QRect(QPoint(0, -SmallCaptionHeight()), QPoint(width(), 0)).translated(0, FFieldsList->y());
    QRect r = FFieldsList->visualItemRect(FFieldsList->item(row));
    const int bottom = FFieldsList->viewport()->height();
    // A row scrolled out of sight is pressed to the list's nearer edge, so the line stays attached
    // to the box. In a view 100 high, a row from 130 to 146 becomes 100 to 100, and one from -40
    // to -24 becomes 0 to 0.
    r.setTop(std::clamp(r.top(), 0, bottom));
    r.setBottom(std::clamp(r.bottom(), 0, bottom));
    return r.translated(FFieldsList->viewport()->mapTo(this, QPoint(0, 0)));
}

// Room for the frame, the caption and one row. It is both the lower limit for resizing and the
// height of a minimised box, so it has to be recomputed when the row height changes.
void TtlQueryBuilderDataSourceControl::UpdateMinHeight()
{
    FMinHeight = 2 * FrameWidth() + SmallCaptionHeight() + 2 * FFieldsList->BorderWidth() + FFieldsList->ItemHeight() + 1;
    setMinimumHeight(FMinHeight);
}

// MaxTableHeight limits the list, not the box, and 0 or less means no limit. Content of 400 under
// a limit of 250 gives a list of 250, to which frame and caption are added.
void TtlQueryBuilderDataSourceControl::AutoHeight()
{
    int client = FFieldsList->GetContentHeight();
    if (FWorkArea.Builder().MaxTableHeight() > 0)
        client = std::min(client, FWorkArea.Builder().MaxTableHeight());
    resize(width(), std::max(FMinHeight, client + 2 * FrameWidth() + SmallCaptionHeight()));
}

void TtlQueryBuilderDataSourceControl::AutoSize()
{
    AutoHeight();
    // From here on Refresh and SetCheckedFields may change the width again. Dragging a side edge,
    // or a stored size, switches this off.
    FAutoWidth = true;
    resize(FittingWidth(), height());
}

// Measures caption and rows as they are painted and takes the wider of the two, so a change to
// PaintCaption, ButtonRect or the row layout has to be repeated here.
int TtlQueryBuilderDataSourceControl::FittingWidth()
{
    const int least = FWorkArea.Builder().DefaultTableWidth();
    // The caption as PaintCaption lays it out: icon, text between its margins, the buttons.
    QFont captionFont = font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.9);
    captionFont.setBold(true);
    // A derived table has a third button, set off by the 2 pixels that ButtonRect adds for a gap
    // of 1. The 3 and 2 in the next line are the margins PaintCaption leaves around the text.
    const int buttons = IsDerivedTable() ? 3 * ButtonSize() + 2 : 2 * ButtonSize();
    const int caption = DrawIcon(nullptr) + 3 + QFontMetrics(captionFont).horizontalAdvance(ToQString(FCaption)) + 2 + buttons;
    // The rows as DrawItem lays them out: the check box, then each shown column at its width.
    int row = 0;
    for (int r = 0; r < FFieldsList->count(); ++r) {
        // The cells start at 0 and do not depend on the rectangle's width, so the last cell's
        // right edge plus 1 is the full width of the row.
        const std::vector<TtlFieldRowCell> cells =
            FFieldsList->LayoutFieldRow(QRect(0, 0, QWIDGETSIZE_MAX / 2, FFieldsList->ItemHeight()), FFieldsList->FieldAt(r), false);
        if (!cells.empty())
            row = std::max(row, cells.back().Rect.right() + 1);
    }
    const int maxHeight = FWorkArea.Builder().MaxTableHeight();
    // AutoHeight caps the list at the same limit, so content above it brings a scroll bar, which
    // would cover the end of the rows if its width were not added.
    const bool scrolls = maxHeight > 0 && FFieldsList->GetContentHeight() > maxHeight;
    const int list = 2 * FFieldsList->frameWidth() + FFieldsList->CheckBoxWidth() + row +
                     (scrolls ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0);
    const int wanted = 2 * FrameWidth() + std::max(caption, list) + 1;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. With bounds of 150 and 400 a wanted 120 becomes 150 and 500 becomes 400.
    return std::clamp(wanted, least, std::max(least, MaxAutoWidth()));
}

// The height before minimising is remembered. If none above the minimum is known, for instance
// when the box was dragged down to it, restoring fits the height to the rows.
void TtlQueryBuilderDataSourceControl::MinimiseOrRestore()
{
    if (Minimised()) {
        if (FSavedHeight > FMinHeight)
            resize(width(), FSavedHeight);
        else
            AutoHeight();
    } else {
        FSavedHeight = height();
        resize(width(), FMinHeight);
    }
}

void TtlQueryBuilderDataSourceControl::Activate()
{
    raise();
    if (FFieldsList->isEnabled() && FFieldsList->isVisible())
        FFieldsList->setFocus(Qt::OtherFocusReason);
}

// Turns a proposed geometry in viewport coordinates into an allowed one. Dragging the left edge of
// a box at 50, 150 wide, to 45 proposes a width of 155. With a grid of 8 the remainder is 5,
// giving x 40 and width 160, so the right edge stays at 200. A plain move leaves the width
// untouched.
QRect TtlQueryBuilderDataSourceControl::SnapBounds(const QRect& proposed) const
{
    const TtlQueryBuilderWidget& builder = FWorkArea.Builder();
    const int g = builder.SnapToGrid() ? builder.GridSize() : 0;
    int x = proposed.x(), y = proposed.y(), w = proposed.width(), h = proposed.height();
    if (g > 0) {
        // Remainders truncate towards zero, so negative places snap towards zero as well.
        const int rx = x % g, ry = y % g;
        x -= rx;
        y -= ry;
        // Resizing by the left or top edge keeps the opposite edge where it was.
        if (w != width())
            w += rx;
        if (h != height())
            h += ry;
    }
    // Diagram coordinates start at 0, which in the viewport is minus the scroll value. Anything
    // further left or up would lie outside the scroll range.
    x = std::max(x, -FWorkArea.ScrollX());
    y = std::max(y, -FWorkArea.ScrollY());
    return QRect(x, y, w, h);
}

void TtlQueryBuilderDataSourceControl::SetBoundsChecked(const QRect& proposed)
{
    const QRect bounds = SnapBounds(proposed);
    setGeometry(bounds);
    // Placed by the host or the user: the area's show leaves it where it is.
    FWorkArea.ForgetUnseen(this);
    // Kept at once: a hidden box gets its move event only when shown.
    if (FDatasource != nullptr) {
        FDatasource->Left = bounds.x() + FWorkArea.ScrollX();
        FDatasource->Top = bounds.y() + FWorkArea.ScrollY();
        FDatasource->Width = bounds.width();
        FDatasource->Height = bounds.height();
    }
}

// Counts buttons from the right. With the strip ending at pixel 199 and a button size of 16,
// button 0 covers 184 to 199. Button 2 with a gap of 1 ends 2 * 16 + 2 pixels further left and
// covers 150 to 165. Painting and hit testing share this.
QRect TtlQueryBuilderDataSourceControl::ButtonRect(int n, int gap) const
{
    const QRect strip = GetCaptionRect();
    const int s = ButtonSize();
    const int right = strip.right() + 1 - n * s - 2 * gap;
    return QRect(QPoint(right - s, strip.top() + 1), QPoint(right - 1, strip.top() + s));
}

QRect TtlQueryBuilderDataSourceControl::IconRect() const
{
    const QRect strip = GetCaptionRect();
    return QRect(strip.left(), strip.top() + 1, ButtonSize(), ButtonSize());
}

bool TtlQueryBuilderDataSourceControl::IsDerivedTable() const
{
    return FDatasource != nullptr && FDatasource->SourceNode() != nullptr &&
           FDatasource->SourceNode()->InheritsFrom(TSQLFromQuery::Class);
}

// Refines the base's answer for the caption only; borders and corners pass through unchanged. The
// window codes serve as button numbers: htMaxButton stands for opening the derived table, and
// htSysMenu for the icon, which counts only if the datasource has one.
int TtlQueryBuilderDataSourceControl::HitTestCaption(const QPoint& point, int defaultCode)
{
    if (defaultCode != htCaption)
        return defaultCode;
    if (ButtonRect(0, 0).contains(point))
        return htClose;
    if (ButtonRect(1, 0).contains(point))
        return htMinButton;
    if (IsDerivedTable() && ButtonRect(2, 1).contains(point))
        return htMaxButton;
    if (FDatasource != nullptr && FDatasource->GetImageIndex() != -1 && IconRect().contains(point))
        return htSysMenu;
    return htCaption;
}

void TtlQueryBuilderDataSourceControl::DrawButtons(QPainter& painter, QRect& strip)
{
    struct TButton {
        int Code;
        QRect Rect;
        QStyle::StandardPixmap Pixmap;
    };
    std::vector<TButton> buttons{{htClose, ButtonRect(0, 0), QStyle::SP_TitleBarCloseButton},
                                 {htMinButton, ButtonRect(1, 0),
                                  Minimised() ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarMinButton}};
    if (IsDerivedTable())
        buttons.push_back({htMaxButton, ButtonRect(2, 1), QStyle::SP_TitleBarMaxButton});
    for (const TButton& b : buttons) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = b.Rect;
        option.state = QStyle::State_Enabled | QStyle::State_AutoRaise;
        // A button is drawn pressed only while the mouse is still over the one where the press
        // began, which matches mouseReleaseEvent: releasing elsewhere does nothing.
        if (FHotCode == b.Code) {
            option.state |= QStyle::State_MouseOver | QStyle::State_Raised;
            if (FPressCode == b.Code)
                option.state |= QStyle::State_Sunken;
            style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
        }
        const QIcon icon = style()->standardIcon(b.Pixmap, &option, this);
        icon.paint(&painter, b.Rect.adjusted(1, 1, -1, -1));
        // The strip shrinks to end before the leftmost button, which gives PaintCaption the room
        // left for the text.
        strip.setRight(std::min(strip.right(), b.Rect.left() - 1));
    }
}

void TtlQueryBuilderDataSourceControl::PaintCaption(QPainter& painter)
{
    TtlDataSourceControlBase::PaintCaption(painter);
    QRect strip = GetCaptionRect();
    // The icon takes its width from the left and the buttons theirs from the right, so the text
    // has to be placed last, in what remains.
    strip.setLeft(strip.left() + DrawIcon(&painter));
    DrawButtons(painter, strip);
    const QRect text = strip.adjusted(3, 0, -2, 0);
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    font.setBold(true);
    painter.setFont(font);
    // The caption takes the highlighted text colour when the focused widget lies inside the box,
    // which is normally the field list, as the box itself takes no focus.
    const bool active = isAncestorOf(QApplication::focusWidget());
    painter.setPen(palette().color(active ? QPalette::HighlightedText : QPalette::WindowText));
    const QString caption = painter.fontMetrics().elidedText(ToQString(FCaption), Qt::ElideRight, text.width());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
}

// Serves for drawing and for measuring: a null painter just returns the width, as FittingWidth
// needs it. The width is that of the image list and not of the single picture, so captions line
// up. No icon gives 0.
int TtlQueryBuilderDataSourceControl::DrawIcon(QPainter* painter)
{
    TtlQueryBuilderWidget& builder = FWorkArea.Builder();
    const TtlImageList* images = builder.Builder().AddObjectFormOptions().ImageListSmall();
    if (!builder.UseTableIcons() || images == nullptr || FDatasource == nullptr)
        return 0;
    const QPixmap picture = images->Pixmap(FDatasource->GetImageIndex());
    if (picture.isNull())
        return 0;
    if (painter != nullptr) {
        const QRect strip = GetCaptionRect();
        painter->drawPixmap(strip.left(), strip.top() + (strip.height() - picture.height()) / 2, picture);
    }
    return images->Width();
}

void TtlQueryBuilderDataSourceControl::RemoveDatasource()
{
    TtlDatasource* ds = FDatasource;
    TtlUnionSubQuery* block = FWorkArea.UnionSubQuery();
    if (ds == nullptr || block == nullptr)
        return;
    TtlQueryBuilderWidget& builder = FWorkArea.Builder();
    {
        // The inner block ends the update before the freeing is posted. The box is still running
        // its own mouse, key or menu handler here, which is why it must not be deleted directly.
        TtlModelUpdate update(builder.Query());
        // A veto leaves box and model as they were; otherwise this box is released, not freed here.
        block->DeleteDatasource(ds);
    }
    builder.PostFreeReleased();
}

void TtlQueryBuilderDataSourceControl::mousePressEvent(QMouseEvent* event)
{
    raise();
    const QPoint p = event->position().toPoint();
    const int code = HitTestCaption(p, FrameHitTest(p));
    FPressCode = code;
    // Kept in global coordinates because the box moves under the mouse while it is dragged, and
    // positions relative to the box would shift along with it.
    FPressOffset = event->globalPosition().toPoint();
    FPressBounds = geometry();
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        Activate();
    update();
    // The menu comes with the context-menu event, on the caption as on the list.
}

void TtlQueryBuilderDataSourceControl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const int hot = HitTestCaption(p, FrameHitTest(p));
    // Mouse tracking delivers moves without a button too, so the caption is redrawn only when the
    // part under the mouse changes.
    if (hot != FHotCode) {
        FHotCode = hot;
        update(GetCaptionRect());
    }
    switch (hot) {
    case htLeft: case htRight: setCursor(Qt::SizeHorCursor); break;
    case htTop: case htBottom: setCursor(Qt::SizeVerCursor); break;
    case htBottomRight: setCursor(Qt::SizeFDiagCursor); break;
    default: unsetCursor(); break;
    }
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Each step is computed from the geometry at the press and the whole distance since, not from
    // the last step. Snapping to the grid therefore does not add up, and slow moves are not lost
    // to rounding.
    const QPoint d = event->globalPosition().toPoint() - FPressOffset;
    QRect r = FPressBounds;
    switch (FPressCode) {
    case htCaption: r.translate(d); break;
    // Changing the width by hand ends automatic fitting. The top and bottom edges leave it on, as
    // they do not touch the width.
    case htLeft: FAutoWidth = false; r.setLeft(r.left() + d.x()); break;
    case htRight: FAutoWidth = false; r.setRight(r.right() + d.x()); break;
    case htTop: r.setTop(r.top() + d.y()); break;
    case htBottom: r.setBottom(r.bottom() + d.y()); break;
    case htBottomRight: FAutoWidth = false; r.setBottomRight(r.bottomRight() + d); break;
    default: return;
    }
    SetBoundsChecked(r);
}

void TtlQueryBuilderDataSourceControl::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const int code = HitTestCaption(p, FrameHitTest(p));
    // The press is cleared before the action runs, since a menu or the removal of the box may
    // follow and no drag should remain pending. An action needs press and release on the same
    // part.
    const int pressed = FPressCode;
    FPressCode = 0;
    update();
    if (event->button() != Qt::LeftButton || code != pressed)
        return;
    switch (code) {
    case htSysMenu:
        if (QMenu* menu = GetPopupMenu())
            menu->popup(FFieldsList->mapToGlobal(QPoint(0, 0)));
        break;
    case htMinButton: MinimiseOrRestore(); break;
    case htMaxButton: ShowDerivedTable(); break;
    case htClose: RemoveDatasource(); break;
    default: break;
    }
}

void TtlQueryBuilderDataSourceControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The box never maximises; the caption's double click opens the properties dialog.
    event->accept();
    const QPoint p = event->position().toPoint();
    const int code = HitTestCaption(p, FrameHitTest(p));
    if (FDatasource != nullptr && (code == htCaption || code == htSysMenu))
        ShowPropertiesDialog(*FDatasource, this);
}

void TtlQueryBuilderDataSourceControl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        if (event->modifiers() == Qt::NoModifier && QApplication::mouseButtons() == Qt::NoButton)
            RemoveDatasource();
        return;
    }
    TtlDataSourceControlBase::keyPressEvent(event);
}

// Keeps the model's place current for user moves, program moves and scrolling alike. After the
// datasource is gone the pointer is null, and nothing is written or looked up.
void TtlQueryBuilderDataSourceControl::moveEvent(QMoveEvent* event)
{
    TtlDataSourceControlBase::moveEvent(event);
    if (FDatasource == nullptr)
        return;
    FDatasource->Left = x() + FWorkArea.ScrollX();
    FDatasource->Top = y() + FWorkArea.ScrollY();
    FWorkArea.UpdateLinksOf(FDatasource);
    FWorkArea.CalcScrollRange();
}

void TtlQueryBuilderDataSourceControl::resizeEvent(QResizeEvent* event)
{
    TtlDataSourceControlBase::resizeEvent(event);
    if (FDatasource == nullptr)
        return;
    FDatasource->Width = width();
    FDatasource->Height = height();
    FWorkArea.UpdateLinksOf(FDatasource);
    FWorkArea.CalcScrollRange();
}

void TtlQueryBuilderDataSourceControl::leaveEvent(QEvent* event)
{
    // No more moves arrive once the mouse has left, so a button would otherwise stay highlighted.
    FHotCode = 0;
    update(GetCaptionRect());
    TtlDataSourceControlBase::leaveEvent(event);
}

// Uses the builder's shared menu, so the one it held before is cleared. A derived table offers the
// way into its query in place of the check commands. Null means that the box has lost its
// datasource.
QMenu* TtlQueryBuilderDataSourceControl::GetPopupMenu()
{
    if (FDatasource == nullptr)
        return nullptr;
    TtlQueryBuilderWidget& builder = FWorkArea.Builder();
    builder.ClearPopupMenu();
    QPointer<TtlQueryBuilderDataSourceControl> self(this);
    const auto text = [](const char* key, const char* defaultText) {
        return ToQString(Utf8ToUtf16(QueryModelText(key, defaultText)));
    };
    // Every command finds the box (and so the datasource) again: the menu may outlive either.
    const auto withDatasource = [self](auto action) {
        return [self, action] {
            if (self != nullptr && self->FDatasource != nullptr)
                action(*self, *self->FDatasource);
        };
    };
    if (IsDerivedTable()) {
        builder.AddPopupMenuItem(nullptr, text("tlQBSwitchToDerivedTable", "Switch to derived table"),
                                 withDatasource([](TtlQueryBuilderDataSourceControl& box, TtlDatasource&) {
                                     box.ShowDerivedTable();
                                 }));
    } else {
        builder.AddPopupMenuItem(nullptr, text("tlQBCheckAll", "Check all"),
                                 withDatasource([](TtlQueryBuilderDataSourceControl&, TtlDatasource& ds) { ds.CheckAll(); }));
        builder.AddPopupMenuItem(nullptr, text("tlQBUncheckAll", "Uncheck all"),
                                 withDatasource([](TtlQueryBuilderDataSourceControl&, TtlDatasource& ds) { ds.UncheckAll(); }));
        builder.AddPopupMenuItem(nullptr, QStringLiteral("-"), nullptr);
    }
    builder.AddPopupMenuItem(nullptr, text("tlQBRemove", "Remove"),
                             withDatasource([](TtlQueryBuilderDataSourceControl& box, TtlDatasource&) {
                                 box.RemoveDatasource();
                             }));
    builder.AddPopupMenuItem(nullptr, text("tlQBEdit", "Properties..."),
                             withDatasource([](TtlQueryBuilderDataSourceControl& box, TtlDatasource& ds) {
                                 ShowPropertiesDialog(ds, &box);
                             }),
                             true);
    builder.AddPopupMenuItem(nullptr, text("tlQBAftofitHeight", "Autofit Object Height"),
                             withDatasource([](TtlQueryBuilderDataSourceControl& box, TtlDatasource&) { box.AutoHeight(); }));
    builder.DoValidatePopupMenu(FDatasource, this);
    return &builder.PopupMenu();
}

void TtlQueryBuilderDataSourceControl::ShowMenu(QPoint globalPos)
{
    if (QMenu* menu = GetPopupMenu())
        menu->popup(globalPos);
}

// Makes the first sub-query among the datasource's children the active one. For a plain table, or
// a box without a datasource, the cast gives null and nothing happens.
void TtlQueryBuilderDataSourceControl::ShowDerivedTable()
{
    if (auto* query = dynamic_cast<TtlDataSourceQuery*>(FDatasource))
        for (TtlQueryBuilderControlOwner* child : query->Children())
            if (auto* sub = dynamic_cast<TtlSubQuery*>(child)) {
                FWorkArea.Builder().Builder().SetActiveSubQuery(sub);
                break;
            }
}

void TtlQueryBuilderDataSourceControl::AnnounceDestroy()
{
    // Not while the builder's window itself goes: the component is past reach then.
    if (FAnnounced || FDatasource == nullptr || !FWorkArea.Builder().ControlsCreated())
        return;
    // Set before the host is called, so neither a nested call nor the datasource's own notice
    // after the block's raises the event twice.
    FAnnounced = true;
    TtlQueryBuilder& builder = FWorkArea.Builder().Builder();
    if (builder.OnBeforeDestroyControl)
        builder.OnBeforeDestroyControl(builder, *FDatasource, this);
}

void TtlQueryBuilderDataSourceControl::changeEvent(QEvent* event)
{
    TtlDataSourceControlBase::changeEvent(event);
    if (event->type() != QEvent::StyleChange && event->type() != QEvent::PaletteChange &&
        event->type() != QEvent::FontChange)
        return;
    // A theme change may change the metrics: a minimised box stays minimised at the new minimum.
    const bool minimised = Minimised();
    FFieldsList->UpdateItemHeight();
    UpdateMinHeight();
    if (minimised)
        resize(width(), FMinHeight);
    InvalidateFrame();
}

void TtlQueryBuilderDataSourceControl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowMenu(event->globalPos());
}

// Drags over the frame go to the work area, at the point in its coordinates.
void TtlQueryBuilderDataSourceControl::dragEnterEvent(QDragEnterEvent* event)
{
    event->setAccepted(FWorkArea.DragOverAt(event->mimeData(), event->source(), mapToParent(event->position().toPoint())));
}

void TtlQueryBuilderDataSourceControl::dragMoveEvent(QDragMoveEvent* event)
{
    event->setAccepted(FWorkArea.DragOverAt(event->mimeData(), event->source(), mapToParent(event->position().toPoint())));
}

void TtlQueryBuilderDataSourceControl::dropEvent(QDropEvent* event)
{
    if (FWorkArea.DropAt(event->mimeData(), event->source(), mapToParent(event->position().toPoint())))
        event->acceptProposedAction();
}

// ---- link line

TtlQueryBuilderLinkControl::TtlQueryBuilderLinkControl(TtlLink& link, TtlQueryBuilderWorkArea& workArea)
    : QObject(&workArea), FLink(&link), FWorkArea(workArea)
{
}

TtlQueryBuilderLinkControl::~TtlQueryBuilderLinkControl() = default;

// Two conditions, because the area keeps its focused link while a popup menu has the keyboard
// focus; the line is then drawn unfocused but is still the one that Delete would act on
// afterwards.
bool TtlQueryBuilderLinkControl::Focused() const
{
    return FWorkArea.FocusedLink() == this && FWorkArea.hasFocus();
}

// Repaints the bounds as they are now, so a move needs it twice: before the change for the old
// place and after it for the new one.
void TtlQueryBuilderLinkControl::Invalidate()
{
    if (FVisible)
        FWorkArea.viewport()->update(FBounds);
}

void TtlQueryBuilderLinkControl::Refresh()
{
    UpdatePosition();
    Invalidate();
}

TtlLinkPaintInfo TtlQueryBuilderLinkControl::PaintInfo() const
{
    TtlLinkPaintInfo info;
    if (FLink == nullptr)
        return info;
    info.LeftAllRows = FLink->LeftAllRows;
    info.RightAllRows = FLink->RightAllRows;
    info.LeftCardinality = FLink->LeftCardinality;
    info.RightCardinality = FLink->RightCardinality;
    return info;
}

// Chooses the sides of the two boxes at which the line ends and the rectangle it needs. With a gap
// between the boxes it runs through the gap; with overlapping columns it loops round one side,
// where the edges are closer together. Input and bounds share one coordinate system, and leftmost
// is the diagram's left border in it.
void TtlQueryBuilderLinkControl::ComputeGeometry(const QRect& left, const QRect& right, QRect& bounds,
                                                 bool& leftEndOnRight, bool& rightEndOnRight,
                                                 TtlQueryBuilderPointArray& points, int leftmost)
{
    // Edges as the region arithmetic wants them: Right and Bottom one past the last pixel.
    const int lL = left.left(), lR = left.left() + left.width(), lT = left.top(), lB = left.top() + left.height();
    const int rL = right.left(), rR = right.left() + right.width(), rT = right.top(), rB = right.top() + right.height();
    int x = 0, width = 0;
    if (lR < rL) {
        x = lR;
        width = rL - lR;
        leftEndOnRight = true;
        rightEndOnRight = false;
    } else if (rR < lL) {
        x = rR;
        width = lL - rR;
        leftEndOnRight = false;
        rightEndOnRight = true;
    } else if (std::abs(lL - rL) > std::abs(lR - rR) || std::min(lL, rL) - 16 - 4 < leftmost) {
        // Round the right edges (also where a loop round the left would leave the diagram).
        x = std::min(lR, rR);
        width = std::max(lR, rR) + 16 - x;
        leftEndOnRight = rightEndOnRight = true;
    } else {
        x = std::min(lL, rL) - 16;
        width = std::max(lL, rL) - x;
        leftEndOnRight = rightEndOnRight = false;
    }
    const int y = std::min(lT, rT);
    const int height = std::max(lB, rB) - y;
    // In a narrow gap the two 16-pixel stubs overlap and reach past each other. For edges at 110
    // and 120 the width is 10, so x becomes 104 and the width 22. That covers 104 to 126, the ends
    // of both stubs.
    if (width < 16) {
        x = x + width - 16;
        width = 32 - width;
    }
    // Painting is clipped to these bounds, so whatever a link painter adds to the line has to fit
    // the margins: 4 pixels at the left, right and bottom, 20 above.
    bounds = QRect(x - 4, y - 20, width + 8, height + 24);
    // Points in the region's own coordinates: left anchor, left stub, right stub, right anchor.
    GetEndPoints(left.translated(-bounds.topLeft()), leftEndOnRight, points[0], points[1]);
    // The last two arguments are swapped on purpose: the right side's anchor is the final point
    // and its stub the one before, so the four points form a continuous path.
    GetEndPoints(right.translated(-bounds.topLeft()), rightEndOnRight, points[3], points[2]);
}

// The anchor sits on the box's edge at half the row's height, and the stub 16 pixels outward. A
// row at x 10, y 40, 100 wide and 16 high gives (110, 48) and (126, 48) on its right side.
void TtlQueryBuilderLinkControl::GetEndPoints(const QRect& row, bool endOnRight, QPoint& anchor, QPoint& stub)
{
    // Right and Bottom one past the last pixel, as the region arithmetic has them.
    const int top = row.top(), bottom = row.top() + row.height();
    anchor = QPoint(endOnRight ? row.left() + row.width() : row.left(), (top + bottom) / 2);
    stub = QPoint(endOnRight ? anchor.x() + 16 : anchor.x() - 16, anchor.y());
}

void TtlQueryBuilderLinkControl::UpdatePosition()
{
    // The old place shows the surface again.
    Invalidate();
    // Hidden until proven drawable: a line without both sources and both living boxes leaves by
    // one of the returns below and stays invisible to painting and hit testing.
    FVisible = false;
    if (FLink == nullptr || FLink->LeftSource() == nullptr || FLink->RightSource() == nullptr)
        return;
    TtlQueryBuilderDataSourceControl* lb = FWorkArea.BoxOf(FLink->LeftSource());
    TtlQueryBuilderDataSourceControl* rb = FWorkArea.BoxOf(FLink->RightSource());
    if (lb == nullptr || rb == nullptr || lb->Datasource() == nullptr || rb->Datasource() == nullptr)
        return;
    const auto side = [](TtlQueryBuilderDataSourceControl* box, const TastNode* column) {
        QRect row = box->GetFieldRect(column).translated(box->pos());
        // The row widened to the whole box.
        return QRect(box->x(), row.top(), box->width(), row.height());
    };
    // The rows are in viewport coordinates, in which the diagram's left border lies at minus the
    // scroll value; hence the last argument.
    ComputeGeometry(side(lb, FLink->LeftColumn()), side(rb, FLink->RightColumn()), FBounds, FLeftEndOnRight,
                    FRightEndOnRight, FPoints, -FWorkArea.ScrollX());
    FVisible = true;
    Invalidate();
}

// The painter arrives already moved to the line's bounds, so the points are passed as they are. A
// builder without its own link painter gets the default one.
void TtlQueryBuilderLinkControl::PaintLink(QPainter& painter)
{
    TtlQueryBuilderLinkPainter* painterObject = FWorkArea.Builder().LinkPainter();
    (painterObject != nullptr ? *painterObject : DefaultLinkPainter())
        .Paint(painter, FPoints, Focused(), FLeftEndOnRight, FRightEndOnRight, PaintInfo());
}

// The cheap rectangle test comes first and spares the segment search for most points. Up to 6
// pixels beside the line still count as a hit.
bool TtlQueryBuilderLinkControl::HitTest(QPoint viewportPoint) const
{
    return FVisible && FBounds.contains(viewportPoint) &&
           HitTestPolyline(FPoints, viewportPoint - FBounds.topLeft(), 6) >= 0;
}

namespace {

// Distance measured along both axes; the other coordinate follows the segment's slope.
struct TSlopedSegment {
    // T runs along the segment's longer axis and C along the other. T2 and C2 are the segment's
    // second end, PT and PC the tested point in the same order. Distance adds both differences
    // instead of taking the straight line, which is larger on a slope and so makes the hit zone a
    // little tighter.
    bool AlongY;
    double K;
    int T2, C2;
    int PT, PC;
    int Distance(int t) const
    {
        const int c = static_cast<int>(std::nearbyint(K * (t - T2) + C2)); // halves to even
        return std::abs(t - PT) + std::abs(c - PC);
    }
};

} // namespace

// Returns the index of the first segment within the tolerance, or -1. Vertical and horizontal
// segments are measured straight across and not beyond their ends; sloped ones are searched for
// their nearest place.
int TtlQueryBuilderLinkControl::HitTestPolyline(const TtlQueryBuilderPointArray& points, QPoint p, int tolerance)
{
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const QPoint a = points[i], b = points[i + 1];
        if (a.x() == b.x()) {
            if (p.y() >= std::min(a.y(), b.y()) && p.y() <= std::max(a.y(), b.y()) && std::abs(a.x() - p.x()) <= tolerance)
                return static_cast<int>(i);
            continue;
        }
        if (a.y() == b.y()) {
            if (p.x() >= std::min(a.x(), b.x()) && p.x() <= std::max(a.x(), b.x()) && std::abs(a.y() - p.y()) <= tolerance)
                return static_cast<int>(i);
            continue;
        }
        const int dx = b.x() - a.x(), dy = b.y() - a.y();
        // Both differences are non-zero here, since the straight cases are done. Dividing by the
        // larger one keeps the slope between -1 and 1, so a step of one pixel along T moves C by
        // at most one.
        const bool alongY = std::abs(dy) > std::abs(dx);
        TSlopedSegment s{alongY,
                         alongY ? double(dx) / dy : double(dy) / dx,
                         alongY ? b.y() : b.x(),
                         alongY ? b.x() : b.y(),
                         alongY ? p.y() : p.x(),
                         alongY ? p.x() : p.y()};
        int lo = alongY ? std::min(a.y(), b.y()) : std::min(a.x(), b.x());
        int hi = alongY ? std::max(a.y(), b.y()) : std::max(a.x(), b.x());
        int mid = lo;
        bool hit = false;
        // The distance falls towards the nearest place and rises after it, so comparing a place
        // with its neighbour tells which half to keep. From (0, 0) to (40, 20) with the point (30,
        // 20): at 20 the distance is 20 and at 21 it is 19, so the search goes right; at 30 it is
        // 5, a hit.
        for (;;) {
            mid = lo + (hi - lo) / 2;
            const int d = s.Distance(mid);
            if (d <= tolerance) {
                hit = true;
                break;
            }
            if (mid == lo)
                break;
            if (s.Distance(mid + 1) >= d)
                hi = mid;
            else
                lo = mid;
        }
        // The loop ends with two neighbouring places left and has tested the lower one; this tests
        // the upper, which can be the segment's very end.
        if (hit || s.Distance(mid + 1) <= tolerance)
            return static_cast<int>(i);
    }
    return -1;
}

// The update closes with the inner block, and its notices may run code that takes this control
// away, so the guarded pointer is asked before the line is repainted.
void TtlQueryBuilderLinkControl::ToggleLeftAllRows()
{
    if (FLink == nullptr)
        return;
    QPointer<TtlQueryBuilderLinkControl> self(this);
    {
        TtlModelUpdate update(FWorkArea.Builder().Query());
        FLink->SetLeftAllRows(!FLink->LeftAllRows);
    }
    if (self != nullptr)
        Invalidate();
}

void TtlQueryBuilderLinkControl::ToggleRightAllRows()
{
    if (FLink == nullptr)
        return;
    QPointer<TtlQueryBuilderLinkControl> self(this);
    {
        TtlModelUpdate update(FWorkArea.Builder().Query());
        FLink->SetRightAllRows(!FLink->RightAllRows);
    }
    if (self != nullptr)
        Invalidate();
}

// Deleting the link triggers the notice that detaches this control and schedules it for deletion.
// The object itself remains until control returns to the event loop, so leaving the method is in
// order.
void TtlQueryBuilderLinkControl::RemoveLink()
{
    if (FLink == nullptr)
        return;
    TtlModelUpdate update(FWorkArea.Builder().Query());
    delete FLink;
}

void TtlQueryBuilderLinkControl::ShowProperties()
{
    if (FLink == nullptr || FWorkArea.Builder().LinkOptions().LinkManipulations() == lmDeny)
        return;
    // While the dialog is open the link or this control may go. The control is tested first, as
    // FLink can be read only if it still exists.
    QPointer<TtlQueryBuilderLinkControl> self(this);
    ShowPropertiesDialog(*FLink, &FWorkArea);
    // A link whose dialog took its condition away goes.
    if (self != nullptr && FLink != nullptr && FLink->Condition() == nullptr) {
        TtlModelUpdate update(FWorkArea.Builder().Query());
        delete FLink;
    }
}

// Null when link editing is denied, which lets the area show the block's menu in its place.
// Otherwise the builder's shared menu is refilled, with commands that look for the control again
// when they run.
QMenu* TtlQueryBuilderLinkControl::GetPopupMenu()
{
    TtlQueryBuilderWidget& builder = FWorkArea.Builder();
    if (FLink == nullptr || builder.LinkOptions().LinkManipulations() == lmDeny)
        return nullptr;
    builder.ClearPopupMenu();
    QPointer<TtlQueryBuilderLinkControl> self(this);
    // The menu's command frees the link at once: the line is no window in the menu's call chain.
    builder.AddPopupMenuItem(nullptr, ToQString(Utf8ToUtf16(QueryModelText("tlQBRemove", "Remove"))), [self] {
        if (self != nullptr)
            self->RemoveLink();
    });
    builder.AddPopupMenuItem(nullptr, QStringLiteral("-"), nullptr);
    // Outer joins are offered for a JOIN link, and for a WHERE link when the dialect can mark one there.
    const TtlBaseSyntaxProvider* dialect = FLink->SQLContext() != nullptr ? FLink->SQLContext()->SyntaxProvider() : nullptr;
    const bool outerJoins = !FLink->WhereStyle ||
                            (dialect != nullptr && (dialect->IsSupportOuterJoinMarks() || dialect->IsSupportStarEqualJoins()));
    if (outerJoins && FLink->LeftSource() != nullptr && FLink->RightSource() != nullptr) {
        const QString format =
            ToQString(Utf8ToUtf16(QueryModelText("tlQBSelectAllRowsFrom", "Select all rows from %s")));
        // Replaced in a copy, because replace changes the string it is called on and the format is
        // needed again for the right side. The last argument passes the current state, so the
        // entry shows whether choosing it turns the outer join on or off.
        builder.AddPopupMenuItem(nullptr, QString(format).replace(QLatin1String("%s"), ToQString(FLink->LeftSource()->GetCaption())),
                                 [self] { if (self != nullptr) self->ToggleLeftAllRows(); }, false, FLink->LeftAllRows);
        builder.AddPopupMenuItem(nullptr, QString(format).replace(QLatin1String("%s"), ToQString(FLink->RightSource()->GetCaption())),
                                 [self] { if (self != nullptr) self->ToggleRightAllRows(); }, false, FLink->RightAllRows);
        builder.AddPopupMenuItem(nullptr, QStringLiteral("-"), nullptr);
    }
    builder.AddPopupMenuItem(nullptr, ToQString(Utf8ToUtf16(QueryModelText("tlQBEdit", "Properties..."))), [self] {
        if (self != nullptr)
            self->ShowProperties();
    }, true);
    builder.DoValidatePopupMenu(FLink, &FWorkArea);
    return &builder.PopupMenu();
}

} // namespace orvex
