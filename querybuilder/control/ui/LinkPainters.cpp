#include "querybuilder/control/ui/LinkPainters.h"

#include "querybuilder/control/ui/QueryBuilderWidget.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

static void InitQueryBuilderResources()
{
    Q_INIT_RESOURCE(querybuilder_ui);
}

namespace orvex {

namespace {

QColor SystemColor(QPalette::ColorRole role, const QColor& fallback)
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr ? QApplication::palette().color(role)
                                                                              : fallback;
}

int Dir(bool flag) { return flag ? 1 : -1; }

// The rectangle between two corners, either way round.
QRect Box(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
}

void Polygon(QPainter& painter, std::initializer_list<QPoint> points)
{
    painter.drawPolygon(points.begin(), static_cast<int>(points.size()));
}

} // namespace

TtlQueryBuilderLinkPainter::TtlQueryBuilderLinkPainter(TtlQueryBuilderWidget* builder)
    : FBuilder(builder), FMarkColor(SystemColor(QPalette::Button, QColor(240, 240, 240))),
      FMarkColorFocused(SystemColor(QPalette::Dark, QColor(160, 160, 160)))
{
}

void TtlQueryBuilderLinkPainter::Set(QColor& field, const QColor& value)
{
    if (field == value)
        return;
    field = value;
    Changed();
}

void TtlQueryBuilderLinkPainter::Changed()
{
    if (FBuilder != nullptr && FBuilder->ControlsCreated())
        FBuilder->UpdateLayout();
}

void TtlQueryBuilderLinkPainter::DrawLine(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused,
                                          const QColor& color)
{
    painter.setPen(QPen(color, focused ? 2 : 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
}

void TtlQueryBuilderLinkPainter::DrawFirstSideBox(QPainter& painter, QPoint m, int s)
{
    Polygon(painter, {{m.x(), m.y() - 7}, {m.x() - 7 * s, m.y() - 7}, {m.x() - 7 * s, m.y() + 7}, {m.x(), m.y() + 7}});
}

void TtlQueryBuilderLinkPainter::DrawSecondSideBox(QPainter& painter, QPoint m, int s)
{
    Polygon(painter, {{m.x(), m.y() - 7}, {m.x() + 7 * s, m.y() - 7}, {m.x() + 7 * s, m.y() + 7}, {m.x(), m.y() + 7}});
}

void TtlQueryBuilderLinkPainter::DrawDiamond(QPainter& painter, QPoint m)
{
    Polygon(painter, {{m.x(), m.y() - 7}, {m.x() + 7, m.y()}, {m.x(), m.y() + 7}, {m.x() - 7, m.y()}});
}

// ---- simple

void TtlQueryBuilderLinkPainterSimple::Paint(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused,
                                             bool startDirection, bool endDirection, const TtlLinkPaintInfo& link)
{
    DrawLine(painter, points, focused, FLinkColor);
    painter.setBrush(FLinkShapesColor);
    painter.setPen(QPen(FLinkColor, 1));
    DrawEndMark(painter, points[0], Dir(startDirection), link.LeftAllRows);
    DrawEndMark(painter, points[3], Dir(endDirection), link.RightAllRows);
}

void TtlQueryBuilderLinkPainterSimple::DrawEndMark(QPainter& painter, QPoint p, int d, bool allRows)
{
    if (allRows)
        Polygon(painter, {p, {p.x() + 8 * d, p.y() - 4}, {p.x() + 8 * d, p.y() + 4}});
    else
        painter.drawEllipse(Box(p.x(), p.y() - 4, p.x() + 8 * d, p.y() + 4));
}

// ---- MS SQL

TtlQueryBuilderLinkPainterMSSQL::TtlQueryBuilderLinkPainterMSSQL(TtlQueryBuilderWidget* builder)
    : TtlQueryBuilderLinkPainter(builder), FLinkColorFocused(SystemColor(QPalette::Dark, QColor(160, 160, 160)))
{
}

void TtlQueryBuilderLinkPainterMSSQL::Paint(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused,
                                            bool, bool, const TtlLinkPaintInfo& link)
{
    DrawLine(painter, points, focused, FLinkColor);
    painter.setBrush(FLinkColorFocused);
    painter.setPen(QPen(FLinkBorderColor, 1));
    const QPoint m((points[1].x() + points[2].x()) / 2, (points[1].y() + points[2].y()) / 2);
    const int s = points[0].x() > points[3].x() ? -1 : 1;
    if (link.LeftAllRows)
        DrawFirstSideBox(painter, m, s);
    if (link.RightAllRows)
        DrawSecondSideBox(painter, m, s);
    DrawDiamond(painter, m);
}

// ---- Access

void TtlQueryBuilderLinkPainterAccess::SetMarkStyle(TtlMarkStyle style)
{
    if (style == FMarkStyle)
        return;
    FMarkStyle = style;
    Changed();
}

void TtlQueryBuilderLinkPainterAccess::DrawCardinality(QPainter& painter, QPoint end, QPoint stub, int cardinality)
{
    painter.setPen(QPen(FLinkColor, 2));
    painter.drawLine(end, stub);
    if (const QPixmap* picture = LinkCardinalityPicture(cardinality)) {
        const QPoint q((end.x() + stub.x()) / 2, end.y());
        painter.drawPixmap(q.x() - picture->width() / 2, q.y() - picture->height() - 4, *picture);
    }
}

void TtlQueryBuilderLinkPainterAccess::DrawEndMark(QPainter& painter, QPoint p, int d, bool triangle)
{
    if (triangle)
        Polygon(painter, {p, {p.x() + 4 * d, p.y() - 4}, {p.x() + 4 * d, p.y() + 4}});
    else
        painter.drawEllipse(Box(p.x(), p.y() - 2, p.x() + 4 * d, p.y() + 2));
}

void TtlQueryBuilderLinkPainterAccess::Paint(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused,
                                             bool startDirection, bool endDirection, const TtlLinkPaintInfo& link)
{
    DrawLine(painter, points, focused, FLinkColor);
    if (link.LeftCardinality != 0)
        DrawCardinality(painter, points[0], points[1], link.LeftCardinality);
    if (link.RightCardinality != 0)
        DrawCardinality(painter, points[3], points[2], link.RightCardinality);
    if (FMarkStyle == msAccess) {
        painter.setBrush(FLinkColor);
        painter.setPen(QPen(FLinkColor, 1));
        if (link.RightAllRows || link.LeftCardinality == 0)
            DrawEndMark(painter, points[0], Dir(startDirection), link.RightAllRows);
        if (link.LeftAllRows || link.RightCardinality == 0)
            DrawEndMark(painter, points[3], Dir(endDirection), link.LeftAllRows);
        return;
    }
    painter.setBrush(focused ? MarkColorFocused() : MarkColor());
    painter.setPen(QPen(FLinkColor, 1));
    const QPoint m((points[1].x() + points[2].x()) / 2, (points[1].y() + points[2].y()) / 2);
    const int s = points[1].x() > points[2].x() ? -1 : 1;
    if (link.LeftAllRows)
        DrawFirstSideBox(painter, m, s);
    if (link.RightAllRows)
        DrawSecondSideBox(painter, m, s);
    DrawDiamond(painter, m);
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
    static TtlQueryBuilderLinkPainterAccess painter(nullptr);
    return painter;
}

const QPixmap* LinkCardinalityPicture(int cardinality)
{
    if (cardinality != 1 && cardinality != 2)
        return nullptr;
    static const std::array<QPixmap, 2> pictures = [] {
        InitQueryBuilderResources();
        return std::array<QPixmap, 2>{QPixmap(":/querybuilder/TLQBLINKCARDINALITYONE"),
                                      QPixmap(":/querybuilder/TLQBLINKCARDINALITYMANY")};
    }();
    return &pictures[static_cast<std::size_t>(cardinality - 1)];
}

} // namespace orvex
