#pragma once
// Link painters: replaceable strategies that draw a link line with its join and cardinality
// marks. Three styles are registered by class name; an unknown name gives the Access style.
#include <QColor>
#include <QPoint>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPixmap;

namespace orvex {

class TtlQueryBuilderWidget;

// Left anchor, left stub, right stub, right anchor.
using TtlQueryBuilderPointArray = std::array<QPoint, 4>;

// What the painters read of a link: the outer-join flags and the cardinalities (0 unknown, 1 one, 2 many).
struct TtlLinkPaintInfo {
    bool LeftAllRows = false;
    bool RightAllRows = false;
    int LeftCardinality = 0;
    int RightCardinality = 0;
};

class TtlQueryBuilderLinkPainter {
public:
    explicit TtlQueryBuilderLinkPainter(TtlQueryBuilderWidget* builder);
    virtual ~TtlQueryBuilderLinkPainter() = default;
    TtlQueryBuilderLinkPainter(const TtlQueryBuilderLinkPainter&) = delete;
    TtlQueryBuilderLinkPainter& operator=(const TtlQueryBuilderLinkPainter&) = delete;

    TtlQueryBuilderWidget* Builder() const { return FBuilder; }
    // Directions: True when the mark at that end extends to the right of its end point.
    virtual void Paint(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused, bool startDirection,
                       bool endDirection, const TtlLinkPaintInfo& link) = 0;
    virtual std::u16string GetName() const = 0;
    virtual std::string ClassName() const = 0;

    QColor MarkColor() const { return FMarkColor; }
    QColor MarkColorFocused() const { return FMarkColorFocused; }
    void SetMarkColor(const QColor& color) { Set(FMarkColor, color); }
    void SetMarkColorFocused(const QColor& color) { Set(FMarkColorFocused, color); }

protected:
    // Stores a changed value and has the builder repaint its links.
    void Set(QColor& field, const QColor& value);
    void Changed();
    void DrawLine(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused, const QColor& color);
    void DrawFirstSideBox(QPainter& painter, QPoint m, int s);
    void DrawSecondSideBox(QPainter& painter, QPoint m, int s);
    void DrawDiamond(QPainter& painter, QPoint m);

private:
    TtlQueryBuilderWidget* FBuilder;
    QColor FMarkColor;
    QColor FMarkColorFocused;
};

class TtlQueryBuilderLinkPainterSimple : public TtlQueryBuilderLinkPainter {
public:
    using TtlQueryBuilderLinkPainter::TtlQueryBuilderLinkPainter;
    void Paint(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused, bool startDirection,
               bool endDirection, const TtlLinkPaintInfo& link) override;
    std::u16string GetName() const override { return u"Simple"; }
    std::string ClassName() const override { return "TtlQueryBuilderLinkPainterSimple"; }
    QColor LinkColor() const { return FLinkColor; }
    QColor LinkShapesColor() const { return FLinkShapesColor; }
    void SetLinkColor(const QColor& color) { Set(FLinkColor, color); }
    void SetLinkShapesColor(const QColor& color) { Set(FLinkShapesColor, color); }

private:
    void DrawEndMark(QPainter& painter, QPoint p, int d, bool allRows);
    QColor FLinkColor = Qt::black;
    QColor FLinkShapesColor = Qt::white;
};

class TtlQueryBuilderLinkPainterMSSQL : public TtlQueryBuilderLinkPainter {
public:
    explicit TtlQueryBuilderLinkPainterMSSQL(TtlQueryBuilderWidget* builder);
    void Paint(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused, bool startDirection,
               bool endDirection, const TtlLinkPaintInfo& link) override;
    std::u16string GetName() const override { return u"MS SQL Style"; }
    std::string ClassName() const override { return "TtlQueryBuilderLinkPainterMSSQL"; }
    QColor LinkColor() const { return FLinkColor; }
    QColor LinkColorFocused() const { return FLinkColorFocused; }
    QColor LinkBorderColor() const { return FLinkBorderColor; }
    void SetLinkColor(const QColor& color) { Set(FLinkColor, color); }
    void SetLinkColorFocused(const QColor& color) { Set(FLinkColorFocused, color); }
    void SetLinkBorderColor(const QColor& color) { Set(FLinkBorderColor, color); }

private:
    QColor FLinkColor = Qt::black;
    QColor FLinkColorFocused;
    QColor FLinkBorderColor = Qt::black;
};

class TtlQueryBuilderLinkPainterAccess : public TtlQueryBuilderLinkPainter {
public:
    enum TtlMarkStyle { msAccess, msEnterpriseManager };
    using TtlQueryBuilderLinkPainter::TtlQueryBuilderLinkPainter;
    void Paint(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused, bool startDirection,
               bool endDirection, const TtlLinkPaintInfo& link) override;
    std::u16string GetName() const override { return u"Access Style"; }
    std::string ClassName() const override { return "TtlQueryBuilderLinkPainterAccess"; }
    TtlMarkStyle MarkStyle() const { return FMarkStyle; }
    void SetMarkStyle(TtlMarkStyle style);
    QColor LinkColor() const { return FLinkColor; }
    void SetLinkColor(const QColor& color) { Set(FLinkColor, color); }

private:
    void DrawCardinality(QPainter& painter, QPoint end, QPoint stub, int cardinality);
    void DrawEndMark(QPainter& painter, QPoint p, int d, bool triangle);
    TtlMarkStyle FMarkStyle = msAccess;
    QColor FLinkColor = Qt::black;
};

// The painter classes by name, in registration order.
class TtlQueryBuilderLinkPainters {
public:
    using TFactory = std::function<std::unique_ptr<TtlQueryBuilderLinkPainter>(TtlQueryBuilderWidget*)>;
    void RegisterPainterClass(std::string className, TFactory factory);
    // The first class whose name equals the text exactly; an Access-style painter when none does.
    std::unique_ptr<TtlQueryBuilderLinkPainter> CreatePainter(std::string_view className,
                                                              TtlQueryBuilderWidget* builder) const;
    std::vector<std::string> ClassNames() const;

private:
    std::vector<std::pair<std::string, TFactory>> FClasses;
};

// Simple, MS SQL and Access, registered at first use.
TtlQueryBuilderLinkPainters& GetLinkPainters();
// An Access-style painter without a builder, for links of a builder that has no painter.
TtlQueryBuilderLinkPainter& DefaultLinkPainter();
// The cardinality pictures ("TLQBLINKCARDINALITYONE", "TLQBLINKCARDINALITYMANY"); null for other values.
const QPixmap* LinkCardinalityPicture(int cardinality);

} // namespace orvex
