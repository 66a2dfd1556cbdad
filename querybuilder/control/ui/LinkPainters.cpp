/*
 * Draws a query link as a line through four points, with join and cardinality marks, in three
 * interchangeable styles. Paint draws the line first and the marks over it, setting pen and brush
 * in between, because the shared shape helpers use whatever the painter holds. Colours stay TColor
 * values until painting resolves them against the palette. A registry creates painters by class
 * name, and setters report changed values to the builder, if there is one.
 */
#include "querybuilder/control/ui/LinkPainters.h"

#include "querybuilder/control/ui/BaseControls.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

// Stands outside the namespace because Q_INIT_RESOURCE declares the resource's init function in
// the scope where it is used; inside orvex it would name a function that does not exist and fail
// to link.
static void InitQueryBuilderResources()
{
    Q_INIT_RESOURCE(querybuilder_ui);
}

namespace orvex {

ORVEX_PUBLISHED(TtlQueryBuilderLinkPainter,
    .Prop("MarkColor", &TtlQueryBuilderLinkPainter::MarkColor, &TtlQueryBuilderLinkPainter::SetMarkColor)
    .Prop("MarkColorFocused", &TtlQueryBuilderLinkPainter::MarkColorFocused, &TtlQueryBuilderLinkPainter::SetMarkColorFocused))

ORVEX_PUBLISHED(TtlQueryBuilderLinkPainterSimple,
    .Prop("LinkColor", &TtlQueryBuilderLinkPainterSimple::LinkColor, &TtlQueryBuilderLinkPainterSimple::SetLinkColor)
    .Prop("LinkShapesColor", &TtlQueryBuilderLinkPainterSimple::LinkShapesColor,
          &TtlQueryBuilderLinkPainterSimple::SetLinkShapesColor))

ORVEX_PUBLISHED(TtlQueryBuilderLinkPainterMSSQL,
    .Prop("LinkColor", &TtlQueryBuilderLinkPainterMSSQL::LinkColor, &TtlQueryBuilderLinkPainterMSSQL::SetLinkColor)
    .Prop("LinkColorFocused", &TtlQueryBuilderLinkPainterMSSQL::LinkColorFocused,
          &TtlQueryBuilderLinkPainterMSSQL::SetLinkColorFocused)
    .Prop("LinkBorderColor", &TtlQueryBuilderLinkPainterMSSQL::LinkBorderColor,
          &TtlQueryBuilderLinkPainterMSSQL::SetLinkBorderColor))

ORVEX_PUBLISHED(TtlQueryBuilderLinkPainterAccess,
    .Prop("MarkStyle", &TtlQueryBuilderLinkPainterAccess::MarkStyle, &TtlQueryBuilderLinkPainterAccess::SetMarkStyle)
    .Prop("LinkColor", &TtlQueryBuilderLinkPainterAccess::LinkColor, &TtlQueryBuilderLinkPainterAccess::SetLinkColor))

namespace {

int Dir(bool flag) { return flag ? 1 : -1; }

// The ellipse within the box from one corner to the other, either way round; the far edges
// are outside the box, as everywhere in this drawing.
void Ellipse(QPainter& painter, int x1, int y1, int x2, int y2)
{
    // A mark to the left passes x1 = 100 and x2 = 92: left = 92 and width 7, so the outline covers
    // 92 to 99.
    const int left = std::min(x1, x2), top = std::min(y1, y2);
    // An aliased outline covers one pixel more than the rectangle's width and height.
    painter.drawEllipse(QRect(left, top, std::abs(x2 - x1) - 1, std::abs(y2 - y1) - 1));
}

void Polygon(QPainter& painter, std::initializer_list<QPoint> points)
{
    painter.drawPolygon(points.begin(), static_cast<int>(points.size()));
}

} // namespace

TtlQueryBuilderLinkPainter::TtlQueryBuilderLinkPainter(TtlQueryBuilderWidget* builder) : FBuilder(builder) {}

QColor TtlQueryBuilderLinkPainter::Resolve(TColor color)
{
    // The application's palette stands for the system colours; without a GUI the defaults.
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    return ToQColor(color, gui ? QGuiApplication::palette() : QPalette());
}

void TtlQueryBuilderLinkPainter::Changed()
{
    // DefaultLinkPainter has no builder, and a builder without its controls has nothing to lay
    // out; the new value then waits for the next paint.
    if (FBuilder != nullptr && FBuilder->ControlsCreated())
        FBuilder->UpdateLayout();
}

void TtlQueryBuilderLinkPainter::DrawLine(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused,
                                          TColor color)
{
    // Focus shows here as line width alone. Pen and empty brush stay on the painter, so a caller
    // that draws filled marks must set both again.
    painter.setPen(QPen(Resolve(color), focused ? 2 : 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
}

void TtlQueryBuilderLinkPainter::DrawFirstSideBox(QPainter& painter, QPoint m, int s)
{
    // One half of a 14-pixel square: m = (100, 50) and s = 1 span x 93 to 100 and y 43 to 57,
    // while s = -1 gives x 100 to 107.
    Polygon(painter, {{m.x(), m.y() - 7}, {m.x() - 7 * s, m.y() - 7}, {m.x() - 7 * s, m.y() + 7}, {m.x(), m.y() + 7}});
}

void TtlQueryBuilderLinkPainter::DrawSecondSideBox(QPainter& painter, QPoint m, int s)
{
    Polygon(painter, {{m.x(), m.y() - 7}, {m.x() + 7 * s, m.y() - 7}, {m.x() + 7 * s, m.y() + 7}, {m.x(), m.y() + 7}});
}

void TtlQueryBuilderLinkPainter::DrawDiamond(QPainter& painter, QPoint m)
{
    // As wide and high as both half boxes together, so under the diamond a box shows only by its
    // corners.
    Polygon(painter, {{m.x(), m.y() - 7}, {m.x() + 7, m.y()}, {m.x(), m.y() + 7}, {m.x() - 7, m.y()}});
}

// ---- simple

void TtlQueryBuilderLinkPainterSimple::Paint(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused,
                                             bool startDirection, bool endDirection, const TtlLinkPaintInfo& link)
{
    DrawLine(painter, points, focused, FLinkColor);
    painter.setBrush(Resolve(FLinkShapesColor));
    painter.setPen(QPen(Resolve(FLinkColor), 1));
    DrawEndMark(painter, points[0], Dir(startDirection), link.LeftAllRows);
    DrawEndMark(painter, points[3], Dir(endDirection), link.RightAllRows);
}

void TtlQueryBuilderLinkPainterSimple::DrawEndMark(QPainter& painter, QPoint p, int d, bool allRows)
{
    // Either shape starts at the anchor p and runs 8 pixels in direction d: p = (100, 50) and d =
    // 1 put the triangle's tip on p and its base at x = 108.
    if (allRows)
        Polygon(painter, {p, {p.x() + 8 * d, p.y() - 4}, {p.x() + 8 * d, p.y() + 4}});
    else
        Ellipse(painter, p.x(), p.y() - 4, p.x() + 8 * d, p.y() + 4);
}

// ---- MS SQL

void TtlQueryBuilderLinkPainterMSSQL::Paint(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused,
                                            bool, bool, const TtlLinkPaintInfo& link)
{
    DrawLine(painter, points, focused, FLinkColor);
    // The shapes take the focused colour whether or not the link has the focus.
    painter.setBrush(Resolve(FLinkColorFocused));
    painter.setPen(QPen(Resolve(FLinkBorderColor), 1));
    const QPoint m((points[1].x() + points[2].x()) / 2, (points[1].y() + points[2].y()) / 2);
    // The first box must face the left anchor, so s = -1 mirrors both boxes when that anchor lies
    // right of the other. Equal x counts as 1.
    const int s = points[0].x() > points[3].x() ? -1 : 1;
    if (link.LeftAllRows)
        DrawFirstSideBox(painter, m, s);
    if (link.RightAllRows)
        DrawSecondSideBox(painter, m, s);
    DrawDiamond(painter, m);
}

// ---- Access

void TtlQueryBuilderLinkPainterAccess::DrawCardinality(QPainter& painter, QPoint end, QPoint stub, int cardinality)
{
    // Redraws the piece from anchor to stub with width 2, focused or not. A cardinality other than
    // 1 or 2 has no picture and gets just this thicker piece.
    painter.setPen(QPen(Resolve(FLinkColor), 2));
    painter.drawLine(end, stub);
    if (const QPixmap* picture = LinkCardinalityPicture(cardinality)) {
        // Centred between anchor and stub, 4 pixels above the line: end (100, 50), stub (112, 50)
        // and a picture of 10 by 8 give the top left corner (101, 38).
        const QPoint q((end.x() + stub.x()) / 2, end.y());
        painter.drawPixmap(q.x() - picture->width() / 2, q.y() - picture->height() - 4, *picture);
    }
}

void TtlQueryBuilderLinkPainterAccess::DrawEndMark(QPainter& painter, QPoint p, int d, bool triangle)
{
    if (triangle)
        Polygon(painter, {p, {p.x() + 4 * d, p.y() - 4}, {p.x() + 4 * d, p.y() + 4}});
    else
        Ellipse(painter, p.x(), p.y() - 2, p.x() + 4 * d, p.y() + 2);
}

// The flags are crossed, unlike in the simple style: RightAllRows puts a triangle with its tip on
// points[0], LeftAllRows one on points[3]. With LeftAllRows alone and cardinalities 1 and 2, the
// left end stays bare and the right end gets the triangle; with no flags and both cardinalities 0,
// both ends get ellipses.
void TtlQueryBuilderLinkPainterAccess::DrawEndMarks(QPainter& painter, const TtlQueryBuilderPointArray& points,
                                                    bool startDirection, bool endDirection, const TtlLinkPaintInfo& link)
{
    const QColor color = Resolve(FLinkColor);
    painter.setBrush(color);
    painter.setPen(QPen(color, 1));
    // An end without a cardinality shows its join kind; the arrow points at the side whose rows all come.
    if (link.RightAllRows || link.LeftCardinality == 0)
        DrawEndMark(painter, points[0], Dir(startDirection), link.RightAllRows);
    if (link.LeftAllRows || link.RightCardinality == 0)
        DrawEndMark(painter, points[3], Dir(endDirection), link.LeftAllRows);
}

void TtlQueryBuilderLinkPainterAccess::DrawMiddleMarks(QPainter& painter, const TtlQueryBuilderPointArray& points,
                                                       bool focused, const TtlLinkPaintInfo& link)
{
    painter.setBrush(Resolve(focused ? MarkColorFocused() : MarkColor()));
    painter.setPen(QPen(Resolve(FLinkColor), 1));
    const QPoint m((points[1].x() + points[2].x()) / 2, (points[1].y() + points[2].y()) / 2);
    // Compares the stubs, not the anchors as the MS SQL style does, so the boxes follow the middle
    // segment: stubs at x 112 and 108 give -1 even with anchors at 100 and 120.
    const int s = points[1].x() > points[2].x() ? -1 : 1;
    if (link.LeftAllRows)
        DrawFirstSideBox(painter, m, s);
    if (link.RightAllRows)
        DrawSecondSideBox(painter, m, s);
    DrawDiamond(painter, m);
}

void TtlQueryBuilderLinkPainterAccess::Paint(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused,
                                             bool startDirection, bool endDirection, const TtlLinkPaintInfo& link)
{
    DrawLine(painter, points, focused, FLinkColor);
    if (link.LeftCardinality != 0)
        DrawCardinality(painter, points[0], points[1], link.LeftCardinality);
    if (link.RightCardinality != 0)
        DrawCardinality(painter, points[3], points[2], link.RightCardinality);
    // DrawCardinality may have left a pen of width 2, so both branches set their own pen and
    // brush.
    if (FMarkStyle == msAccess)
        DrawEndMarks(painter, points, startDirection, endDirection, link);
    else
        DrawMiddleMarks(painter, points, focused, link);
}

// ---- registry

void TtlQueryBuilderLinkPainters::RegisterPainterClass(std::string className, TFactory factory)
{
    FClasses.emplace_back(std::move(className), std::move(factory));
}

std::unique_ptr<TtlQueryBuilderLinkPainter> TtlQueryBuilderLinkPainters::CreatePainter(std::string_view className,
                                                                                       TtlQueryBuilderWidget* builder) const
{
    for (const auto& [name, factory] : FClasses)
        if (name == className)
            return factory(builder);
    // Built directly, not looked up, so the fallback does not depend on what is registered.
    return std::make_unique<TtlQueryBuilderLinkPainterAccess>(builder);
}

std::vector<std::string> TtlQueryBuilderLinkPainters::ClassNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : FClasses)
        names.push_back(entry.first);
    return names;
}

TtlQueryBuilderLinkPainters& GetLinkPainters()
{
    // Built on the first call and never deleted, so it stays usable while other static objects are
    // destroyed. The first registration of a name wins, so these three cannot be replaced by a
    // later one.
    static TtlQueryBuilderLinkPainters* registry = [] {
        auto* r = new TtlQueryBuilderLinkPainters;
        r->RegisterPainterClass("TtlQueryBuilderLinkPainterSimple",
                                [](TtlQueryBuilderWidget* b) { return std::make_unique<TtlQueryBuilderLinkPainterSimple>(b); });
        r->RegisterPainterClass("TtlQueryBuilderLinkPainterMSSQL",
                                [](TtlQueryBuilderWidget* b) { return std::make_unique<TtlQueryBuilderLinkPainterMSSQL>(b); });
        r->RegisterPainterClass("TtlQueryBuilderLinkPainterAccess",
                                [](TtlQueryBuilderWidget* b) { return std::make_unique<TtlQueryBuilderLinkPainterAccess>(b); });
        return r;
    }();
    return *registry;
}

TtlQueryBuilderLinkPainter& DefaultLinkPainter()
{
    // One object shared by all callers: a property set on it affects every link drawn with it, and
    // triggers no new layout.
    static TtlQueryBuilderLinkPainterAccess painter(nullptr);
    return painter;
}

const QPixmap* LinkCardinalityPicture(int cardinality)
{
    if (cardinality != 1 && cardinality != 2)
        return nullptr;
    // Loaded on the first valid request because a QPixmap needs a running QGuiApplication. The
    // resource has to be registered before its paths can be read. The array keeps ownership of the
    // pictures.
    static const std::array<QPixmap, 2> pictures = [] {
        InitQueryBuilderResources();
        return std::array<QPixmap, 2>{QPixmap(":/querybuilder/TLQBLINKCARDINALITYONE"),
                                      QPixmap(":/querybuilder/TLQBLINKCARDINALITYMANY")};
    }();
    return &pictures[static_cast<std::size_t>(cardinality - 1)];
}

} // namespace orvex
