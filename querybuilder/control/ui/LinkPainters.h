#pragma once
// Link painters: replaceable strategies that draw a link line with its join and cardinality
// marks. Three styles are registered by class name; an unknown name gives the Access style.
#include "framework/Published.h"
#include "querybuilder/control/QBOptions.h"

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

ORVEX_ENUM(TtlMarkStyle, msAccess, msEnterpriseManager);

// Colours are kept as the option objects keep them, so that a system colour follows the
// platform's palette (and a theme change) at every paint.
class TtlQueryBuilderLinkPainter : public TPersistent {
    ORVEX_PERSISTENT(TtlQueryBuilderLinkPainter, TPersistent)
    explicit TtlQueryBuilderLinkPainter(TtlQueryBuilderWidget* builder);
    ~TtlQueryBuilderLinkPainter() override = default;
    // Painters are not copied into one another.
    TtlQueryBuilderLinkPainter(const TtlQueryBuilderLinkPainter&) = delete;
    TtlQueryBuilderLinkPainter& operator=(const TtlQueryBuilderLinkPainter&) = delete;

    TtlQueryBuilderWidget* Builder() const { return FBuilder; }
    // Directions: True when the mark at that end extends to the right of its end point.
    virtual void Paint(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused, bool startDirection,
                       bool endDirection, const TtlLinkPaintInfo& link) = 0;
    virtual std::u16string GetName() const = 0;

    TColor MarkColor() const { return FMarkColor; }
    TColor MarkColorFocused() const { return FMarkColorFocused; }
    void SetMarkColor(TColor color) { Set(FMarkColor, color); }
    void SetMarkColorFocused(TColor color) { Set(FMarkColorFocused, color); }

    // A colour of the painter as the platform's palette shows it now.
    static QColor Resolve(TColor color);

protected:
    // Stores a changed value and has the builder repaint its links.
    template <class T>
    void Set(T& field, T value)
    {
        if (field == value)
            return;
        field = value;
        Changed();
    }
    void Changed();
    void DrawLine(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused, TColor color);
    void DrawFirstSideBox(QPainter& painter, QPoint m, int s);
    void DrawSecondSideBox(QPainter& painter, QPoint m, int s);
    void DrawDiamond(QPainter& painter, QPoint m);

private:
    TtlQueryBuilderWidget* FBuilder;
    TColor FMarkColor = clBtnFace;
    TColor FMarkColorFocused = clBtnShadow;
};

class TtlQueryBuilderLinkPainterSimple : public TtlQueryBuilderLinkPainter {
    ORVEX_PERSISTENT(TtlQueryBuilderLinkPainterSimple, TtlQueryBuilderLinkPainter)
    using TtlQueryBuilderLinkPainter::TtlQueryBuilderLinkPainter;
    void Paint(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused, bool startDirection,
               bool endDirection, const TtlLinkPaintInfo& link) override;
    std::u16string GetName() const override { return u"Simple"; }
    TColor LinkColor() const { return FLinkColor; }
    TColor LinkShapesColor() const { return FLinkShapesColor; }
    void SetLinkColor(TColor color) { Set(FLinkColor, color); }
    void SetLinkShapesColor(TColor color) { Set(FLinkShapesColor, color); }

private:
    void DrawEndMark(QPainter& painter, QPoint p, int d, bool allRows);
    TColor FLinkColor = clBlack;
    TColor FLinkShapesColor = clWhite;
};

class TtlQueryBuilderLinkPainterMSSQL : public TtlQueryBuilderLinkPainter {
    ORVEX_PERSISTENT(TtlQueryBuilderLinkPainterMSSQL, TtlQueryBuilderLinkPainter)
    using TtlQueryBuilderLinkPainter::TtlQueryBuilderLinkPainter;
    void Paint(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused, bool startDirection,
               bool endDirection, const TtlLinkPaintInfo& link) override;
    std::u16string GetName() const override { return u"MS SQL Style"; }
    TColor LinkColor() const { return FLinkColor; }
    TColor LinkColorFocused() const { return FLinkColorFocused; }
    TColor LinkBorderColor() const { return FLinkBorderColor; }
    void SetLinkColor(TColor color) { Set(FLinkColor, color); }
    void SetLinkColorFocused(TColor color) { Set(FLinkColorFocused, color); }
    void SetLinkBorderColor(TColor color) { Set(FLinkBorderColor, color); }

private:
    TColor FLinkColor = clBlack;
    TColor FLinkColorFocused = clBtnShadow;
    TColor FLinkBorderColor = clBlack;
};

class TtlQueryBuilderLinkPainterAccess : public TtlQueryBuilderLinkPainter {
    ORVEX_PERSISTENT(TtlQueryBuilderLinkPainterAccess, TtlQueryBuilderLinkPainter)
    using TtlQueryBuilderLinkPainter::TtlQueryBuilderLinkPainter;
    void Paint(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused, bool startDirection,
               bool endDirection, const TtlLinkPaintInfo& link) override;
    std::u16string GetName() const override { return u"Access Style"; }
    TtlMarkStyle MarkStyle() const { return FMarkStyle; }
    void SetMarkStyle(TtlMarkStyle style) { Set(FMarkStyle, style); }
    TColor LinkColor() const { return FLinkColor; }
    void SetLinkColor(TColor color) { Set(FLinkColor, color); }

private:
    void DrawCardinality(QPainter& painter, QPoint end, QPoint stub, int cardinality);
    void DrawEndMark(QPainter& painter, QPoint p, int d, bool triangle);
    void DrawEndMarks(QPainter& painter, const TtlQueryBuilderPointArray& points, bool startDirection,
                      bool endDirection, const TtlLinkPaintInfo& link);
    void DrawMiddleMarks(QPainter& painter, const TtlQueryBuilderPointArray& points, bool focused,
                         const TtlLinkPaintInfo& link);
    TtlMarkStyle FMarkStyle = msAccess;
    TColor FLinkColor = clBlack;
};

// The painter classes by name, in registration order.
class TtlQueryBuilderLinkPainters {
public:
    using TFactory = std::function<std::unique_ptr<TtlQueryBuilderLinkPainter>(TtlQueryBuilderWidget*)>;
    // Appends a class; a name registered twice keeps answering with its first registration.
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
