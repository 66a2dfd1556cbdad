#pragma once
// The work area of one SELECT block: a scrolling surface with a box per datasource (caption,
// caption buttons, a check list of the source's columns) and the link lines between their rows.
#include "querybuilder/control/ui/BaseControls.h"
#include "querybuilder/control/ui/LinkPainters.h"

#include <QAbstractScrollArea>
#include <QPointer>

class QMenu;
class QTreeWidgetItem;

#include <limits>
#include <map>
#include <vector>

class QMimeData;

namespace orvex {

class TastNode;
class TtlDatasource;
class TtlLink;
struct TtlPoint;
class TtlMetadataField;
class TtlMetadataRelation;
class TtlQueryBuilderWidget;
class TtlUnionSubQuery;
class TtlUnionSubQueryTabSheet;
class TtlQueryBuilderDataSourceControl;
class TtlFieldsListBaseColumnOptions;
class TtlFieldsListOptions;
class TtlQueryBuilderLinkControl;

class TtlQueryBuilderWorkArea : public QAbstractScrollArea {
    Q_OBJECT
public:
    // The owner must be a union sub-query sheet; anything else is refused with an error.
    explicit TtlQueryBuilderWorkArea(QObject* owner);
    ~TtlQueryBuilderWorkArea() override;
    TtlUnionSubQueryTabSheet& Sheet() const { return *FSheet; }
    TtlQueryBuilderWidget& Builder() const { return *FBuilder; }
    TtlUnionSubQuery* UnionSubQuery() const;

    // Boxes and lines in step with the model's datasources and links.
    void SyncControls();
    TtlQueryBuilderDataSourceControl* BoxOf(const TtlDatasource* datasource) const;
    TtlQueryBuilderLinkControl* LinkControlOf(const TtlLink* link) const;
    std::vector<TtlQueryBuilderDataSourceControl*> Boxes() const;
    // The width of the widest box (0 without boxes).
    int WidestBox() const;
    std::vector<TtlQueryBuilderLinkControl*> LinkControls() const;
    // Lines that touch the datasource follow its box.
    void UpdateLinksOf(const TtlDatasource* datasource);
    void UpdateAllLinks();

    int ScrollX() const;
    int ScrollY() const;
    // Scroll ranges from the boxes' extents.
    void CalcScrollRange();
    // Boxes placed while the area was hidden were placed for a width it might not have: shown,
    // if one of them sticks out sideways, they are placed again for the width it shows, before
    // anybody saw them. Hidden, the area keeps them for when it shows.
    void PlaceUnseenBoxes();
    // Where the box's datasource goes free of the others, for an area that many pixels wide.
    TtlPoint FreePlaceFor(const TtlQueryBuilderDataSourceControl& box, int available) const;
    // Where the union bar covers the diagram, in the diagram's coordinates; empty when it does not show.
    QRect UnionBarRect() const;

    TtlQueryBuilderLinkControl* FocusedLink() const { return FFocusedLink; }
    void SetFocusedLink(TtlQueryBuilderLinkControl* link);
    // The line within 6 pixels of the point (viewport coordinates), topmost first.
    TtlQueryBuilderLinkControl* LinkAt(QPoint point) const;
    // Deletes the focused link after the builder's deleting event allows.
    void DeleteFocusedLink();

    void PaintBackground(QPainter& painter);
    void PaintLinks(QPainter& painter);
    // Where the background picture of that size is drawn (viewport coordinates): once at the
    // scrolled origin, or tiled over the visible area.
    std::vector<QPoint> BkImagePlaces(QSize image) const;

    // The builder's OnBeforeDestroyControl for every box, while the block is still whole (the
    // block or the builder's window is going).
    void AnnounceDestroyBoxes();

    // The block's menu: add object, add derived table, the union commands, properties.
    QMenu* GetPopupMenu();
    // The add-object dialog of the builder (made on first use and kept with the builder).
    void ShowAddObjectForm();

    // A drag that is not a box's column, over or onto a point of the viewport (the boxes and
    // their lists hand theirs on): the builder decides.
    bool DragOverAt(const QMimeData* data, QObject* source, QPoint point);
    bool DropAt(const QMimeData* data, QObject* source, QPoint point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TtlQueryBuilderDataSourceControl;
    friend class TtlQueryBuilderLinkControl;
    void Forget(TtlQueryBuilderDataSourceControl* box);
    // The box is no longer one to place again when the area shows.
    void ForgetUnseen(TtlQueryBuilderDataSourceControl* box);
    void Forget(TtlQueryBuilderLinkControl* link);
    TtlUnionSubQueryTabSheet* FSheet;
    TtlQueryBuilderWidget* FBuilder;
    std::map<const TtlDatasource*, QPointer<TtlQueryBuilderDataSourceControl>> FBoxes;
    std::map<const TtlLink*, TtlQueryBuilderLinkControl*> FLinks;
    std::vector<TtlQueryBuilderLinkControl*> FLinkOrder;
    std::vector<TtlQueryBuilderDataSourceControl*> FPlacedUnseen; // in the order they were placed
    TtlQueryBuilderLinkControl* FFocusedLink = nullptr;
};

// One cell of a field row as drawn: the column it shows, its place, text, font and text colour.
struct TtlFieldRowCell {
    const TtlFieldsListBaseColumnOptions* Column = nullptr;
    QRect Rect;
    std::u16string Text;
    QFont Font;
    QColor Color;
};

// The check list of a box: one row per column, an optional first row for all columns ("*").
// Rows are drawn in the columns of the builder's fields-list options.
class TtlQueryBuilderDatasourceFieldsList : public TtlCheckListBox {
    Q_OBJECT
public:
    explicit TtlQueryBuilderDatasourceFieldsList(TtlQueryBuilderDataSourceControl& box);
    ~TtlQueryBuilderDatasourceFieldsList() override;
    TtlQueryBuilderDataSourceControl& Box() const { return FBox; }
    TtlMetadataField* FieldAt(int row) const;
    void DrawItem(QPainter& painter, int row, const QRect& rect, bool selected, bool focused) override;
    // The visible columns in draw order, each from the right edge of the one before; columns
    // that take no room are left out.
    std::vector<TtlFieldRowCell> LayoutFieldRow(const QRect& rect, const TtlMetadataField* field, bool selected) const;
    void DrawFieldItem(QPainter& painter, const QRect& rect, const TtlMetadataField* field, bool selected, bool focused);
    // The row's rectangle beyond the check box (list viewport coordinates).
    QRect FieldItemRect(int row) const;
    // Stops listening to the options (their builder is going).
    void Unsubscribe();
    void ClickCheck(int row) override;
    void ItemDoubleClicked(int row) override;

    // Link dropping (a field of another box on a field of this one): whether the drop is taken,
    // the matching foreign key when there is one.
    bool LinkDragOver(TtlQueryBuilderDatasourceFieldsList& source, int targetRow, TtlMetadataRelation** relation = nullptr);
    // Makes the link; nil when refused or vetoed.
    TtlLink* LinkDrop(TtlQueryBuilderDatasourceFieldsList& source, int targetRow);

    // The type text of a column as the box shows it ("Decimal(10,2)", "Varchar(50)").
    std::u16string TypeText(const TtlMetadataField& field) const;
    std::u16string NameText(const TtlMetadataField* field) const;
    // The rows' height for the table font.
    void UpdateItemHeight();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPoint ToArea(QPointF point) const;
    void OptionsChanged(void* sender);
    TtlQueryBuilderDataSourceControl& FBox;
    TtlFieldsListOptions* FOptions = nullptr;
    QPoint FPressPoint{-1, -1};
};

class TtlQueryBuilderDataSourceControl : public TtlDataSourceControlBase {
    Q_OBJECT
public:
    TtlQueryBuilderDataSourceControl(TtlDatasource& datasource, TtlQueryBuilderWorkArea& workArea);
    ~TtlQueryBuilderDataSourceControl() override;
    // Nil once the datasource has gone.
    TtlDatasource* Datasource() const { return FDatasource; }
    TtlQueryBuilderWorkArea& WorkArea() const { return FWorkArea; }
    TtlQueryBuilderDatasourceFieldsList& FieldsList() const { return *FFieldsList; }

    // Fields, caption, colours and place from the datasource (stored bounds, else auto-size and a free place).
    void AttachOwner(TtlDatasource& datasource);
    // Keeps the bounds in the datasource and forgets it.
    void DetachOwner();
    void ForgetOwner() { FDatasource = nullptr; }
    void Refresh();
    void FillFields();
    // Whether the rows show the source's columns as they are now.
    bool FieldsInStep() const;
    void SetCheckedFields();
    std::u16string GetCaption() const { return FCaption; }
    void SetCaption(std::u16string_view text);
    // The row of the column in box coordinates; the caption strip when it is not listed.
    QRect GetFieldRect(const TastNode* columnName) const;
    void AutoHeight();
    // Height for the rows, width for the caption and the longest row (see FittingWidth).
    void AutoSize();
    // The width at which the caption (with icon and buttons) and every row (name, type and the
    // other shown columns) read whole: at least the builder's default table width, at most
    // MaxAutoWidth(), beyond which texts are elided.
    int FittingWidth();
    static int MaxAutoWidth() { return 320; }
    // Whether the width is the box's own fit (not dragged by the user, not from a stored layout):
    // such a box follows its caption, rows and fonts.
    bool AutoWidth() const { return FAutoWidth; }
    void UpdateMinHeight();
    int MinHeight() const { return FMinHeight; }
    bool Minimised() const { return height() == FMinHeight; }
    void MinimiseOrRestore();
    void Activate();

    // Moving and sizing with snap to the grid, never above or left of the surface's origin.
    QRect SnapBounds(const QRect& proposed) const;
    void SetBoundsChecked(const QRect& proposed);
    void MoveBoxTo(int x, int y) { SetBoundsChecked(QRect(QPoint(x, y), size())); }

    // Caption buttons: close (n 0), minimise (n 1), open for a derived table (n 2, two pixels further left).
    static int ButtonSize() { return 14; }
    QRect ButtonRect(int n, int gap) const;
    QRect IconRect() const;
    bool IsDerivedTable() const;
    int HitTestCaption(const QPoint& point, int defaultCode) override;
    void PaintCaption(QPainter& painter) override;
    // The datasource's kind picture at the caption's left when the builder uses table icons;
    // the width it takes (0 when nothing was drawn).
    int DrawIcon(QPainter* painter);

    // Asks the builder's deleting event, then frees the datasource (which releases this box).
    void RemoveDatasource();
    // The box's menu (the datasource's commands); nil without a datasource.
    QMenu* GetPopupMenu();
    // The builder's OnBeforeDestroyControl, once, while the datasource is still whole.
    void AnnounceDestroy();
    // Shows the page of the derived table's sub-query.
    void ShowDerivedTable();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void DrawButtons(QPainter& painter, QRect& strip);
    void ShowMenu(QPoint globalPos);
    TtlDatasource* FDatasource;
    TtlQueryBuilderWorkArea& FWorkArea;
    TtlQueryBuilderDatasourceFieldsList* FFieldsList;
    std::u16string FCaption;
    int FSavedHeight = 0;
    int FMinHeight = 0;
    int FHotCode = 0;
    int FPressCode = 0;
    bool FAnnounced = false;
    bool FAutoWidth = true;
    QPoint FPressOffset;
    QRect FPressBounds;
};

// The line of one link: its region between the two boxes, its four points and its hit test.
// The work area paints it beneath the boxes and hands it the clicks near the line; the
// surface shows through everywhere else, as the line has no window of its own.
class TtlQueryBuilderLinkControl : public QObject, public ItlLinkControl {
    Q_OBJECT
public:
    TtlQueryBuilderLinkControl(TtlLink& link, TtlQueryBuilderWorkArea& workArea);
    ~TtlQueryBuilderLinkControl() override;
    TtlLink* Link() const { return FLink; }
    void DetachOwner() { FLink = nullptr; }
    // The region in viewport coordinates; Points in its own coordinates.
    QRect Bounds() const { return FBounds; }
    const TtlQueryBuilderPointArray& Points() const { return FPoints; }
    bool LeftEndOnRight() const { return FLeftEndOnRight; }
    bool RightEndOnRight() const { return FRightEndOnRight; }
    bool Visible() const { return FVisible; }
    // The line has the input focus: it is the work area's focused line and the work area has the focus.
    bool Focused() const;
    TtlLinkPaintInfo PaintInfo() const;

    // Region, end sides and points from the two boxes; the old and the new region repaint.
    void UpdatePosition() override;
    void Refresh() override;
    // The builder's painter (the default one when it has none) draws the line in its region;
    // the painter's origin is the region's top-left corner.
    void PaintLink(QPainter& painter);
    // Repaints the region.
    void Invalidate();
    // Whether a point of the viewport lies within 6 pixels of the line.
    bool HitTest(QPoint viewportPoint) const;
    // The link's properties dialog; a link left without condition is freed.
    void ShowProperties();
    void ToggleLeftAllRows();
    void ToggleRightAllRows();
    // Frees the link (and with it this line).
    void RemoveLink();
    // Fills the builder's menu; nil when links may not be edited.
    QMenu* GetPopupMenu();

    // The anchor on the box edge at the middle of the row and the stub 16 pixels out.
    static void GetEndPoints(const QRect& row, bool endOnRight, QPoint& anchor, QPoint& stub);
    // The region, end sides and points for the field rows L and R (widened to their boxes). A
    // loop round the left edges that would reach left of leftmost (the diagram's left edge) goes
    // round the right edges.
    static void ComputeGeometry(const QRect& left, const QRect& right, QRect& bounds, bool& leftEndOnRight,
                                bool& rightEndOnRight, TtlQueryBuilderPointArray& points,
                                int leftmost = std::numeric_limits<int>::min() / 2);
    // The first segment within the tolerance of the point, else -1.
    static int HitTestPolyline(const TtlQueryBuilderPointArray& points, QPoint point, int tolerance);

private:
    TtlLink* FLink;
    TtlQueryBuilderWorkArea& FWorkArea;
    QRect FBounds;
    TtlQueryBuilderPointArray FPoints{};
    bool FLeftEndOnRight = false;
    bool FRightEndOnRight = false;
    bool FVisible = false;
};

} // namespace orvex
