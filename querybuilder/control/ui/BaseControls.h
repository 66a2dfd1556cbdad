#pragma once
// The thin layer of the query builder's own over Qt widgets: a splitter that collapses its panel,
// a tree, a check list, a page control, a grid with text hooks, the datasource box frame whose
// caption the builder paints itself, a panel with per-side borders, and the check-box and text
// drawing routines the boxes and the grid share.
#include <QFrame>
#include <QListWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <cstdint>
#include <string>

class QPainter;

namespace orvex {

// What the model asks of every visual control of the builder.
class ItlControl {
public:
    virtual ~ItlControl() = default;
    virtual void Refresh() = 0;
};

// A link line: it follows its two boxes when one of them moves.
class ItlLinkControl : public ItlControl {
public:
    virtual void UpdatePosition() = 0;
};

// A handle beside a panel: collapsing saves the panel's size and zeroes it, restoring brings it back.
class TtlSplitterBase : public QFrame {
    Q_OBJECT
public:
    enum class TAlign { Left, Right, Bottom, Top };
    explicit TtlSplitterBase(QWidget* parent = nullptr);
    QWidget* Panel() const { return FPanel; }
    TAlign Align() const { return FAlign; }
    int SavedSize() const { return FSavedSize; }
    void BindLeft(QWidget* panel);
    void BindRight(QWidget* panel);
    void BindBottom(QWidget* panel);
    // The width for a side splitter, the height otherwise.
    void SetSplitterSize(int size);
    void Collapse();
    void Restore();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Bind(QWidget* panel, TAlign align);
    bool Horizontal() const { return FAlign == TAlign::Left || FAlign == TAlign::Right; }
    int PanelSize() const;
    void SetPanelSize(int size);
    QWidget* FPanel = nullptr;
    TAlign FAlign = TAlign::Left;
    int FSavedSize = 0;
    int FPressOffset = 0;
    int FPressSize = 0;
};

class TtlSplitter : public TtlSplitterBase {
    Q_OBJECT
public:
    using TtlSplitterBase::TtlSplitterBase;
};

// Selection stays visible without focus, no label editing.
class TtlTreeViewBase : public QTreeWidget {
    Q_OBJECT
public:
    explicit TtlTreeViewBase(QWidget* parent = nullptr);
    // Brackets nest; the tree repaints when the outermost one ends.
    void BeginUpdate();
    void EndUpdate();
    void Clear() { clear(); }
    int GetNodeCount() const;
    std::u16string GetNodeText(QTreeWidgetItem* node) const;
    void SetNodeText(QTreeWidgetItem* node, std::u16string_view text);
    QTreeWidgetItem* GetFirstNode() const { return topLevelItemCount() > 0 ? topLevelItem(0) : nullptr; }
    // An empty child of the parent, or a new root without one; data kept with the node.
    QTreeWidgetItem* AddChildObject(QTreeWidgetItem* parent, void* data);
    static void* NodeData(const QTreeWidgetItem* node);
    bool IsOnItem(int x, int y) const { return itemAt(x, y) != nullptr; }
    // The width the shown nodes need, indentation and icons included.
    int NodesWidth() const { return sizeHintForColumn(0); }

private:
    int FUpdateCount = 0;
};

// A list of checkable rows of fixed height, drawn by the descendant.
class TtlCheckListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TtlCheckListBox(QWidget* parent = nullptr);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int height);
    int BorderWidth() const { return frameWidth(); }
    // Rows times row height, the frame on both sides and 4.
    int GetContentHeight() const;
    // What a drag of the object from this list stands for: the object itself, unless a
    // descendant acts for another control.
    virtual QObject* GetDragSource(QObject* object) { return object; }
    void AddItem(std::u16string_view text, void* object);
    static void* ItemObject(const QListWidgetItem* item);
    bool Checked(int row) const;
    void SetChecked(int row, bool checked);
    // The width of the check-box area at the left of each row.
    int CheckBoxWidth() const;
    // Rows drawn by the descendant; the base draws nothing.
    virtual void DrawItem(QPainter& painter, int row, const QRect& rect, bool selected, bool focused);
    // A click in the check-box area toggles the row (after the toggle: the row).
    virtual void ClickCheck(int /*row*/) {}
    virtual void ItemDoubleClicked(int /*row*/) {}

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int FItemHeight = 16;
};

// Tabs with a colour of their own and a frame the tree panels line up with.
class TtlPageControlBase : public QTabWidget {
    Q_OBJECT
public:
    explicit TtlPageControlBase(QWidget* parent = nullptr);
    QColor TabColor() const { return FTabColor; }
    void SetTabColor(const QColor& color);
    static int GetFrameWidth() { return 4; }

private:
    QColor FTabColor;
};

// A grid whose cell texts and choice lists come from virtual hooks; the select-list grid fills them.
// Its own cell editor (a line, or a drop-down when the cell has choices) reads and writes the
// cell's text through the hooks; a descendant may put an editor of its own in its place.
class TtlDrawGridBase : public QTableView {
    Q_OBJECT
public:
    explicit TtlDrawGridBase(QWidget* parent = nullptr);
    virtual std::u16string GetCellText(int /*col*/, int /*row*/) { return {}; }
    virtual void SetCellText(int /*col*/, int /*row*/, std::u16string_view /*text*/) {}
    virtual void GetPickListItems(int /*col*/, int /*row*/, std::vector<std::u16string>& list) { list.clear(); }
};

// A small framed window inside the work area whose caption strip is painted by the builder.
// Coordinates of the frame ("window coordinates") start at the widget's top-left corner.
class TtlDataSourceControlBase : public QFrame {
    Q_OBJECT
public:
    // What a point of the frame is: the codes the caption hit test answers.
    enum THit { htNowhere = 0, htClient = 1, htCaption = 2, htSysMenu = 5, htMinButton = 8, htMaxButton = 9,
                htLeft = 10, htRight = 11, htTop = 12, htBottom = 15, htBottomRight = 17, htClose = 20 };
    explicit TtlDataSourceControlBase(QWidget* parent = nullptr);
    static int FrameWidth() { return 3; }
    static int SmallCaptionHeight() { return 17; }
    // From (frame, frame) to (width - frame, frame + small caption height).
    QRect GetCaptionRect() const;
    virtual void PaintCaption(QPainter& painter);
    // The caption painted onto another device (a picture of the box).
    void PaintCaptionOnDC(QPaintDevice& device);
    // The answer for a point of the frame in window coordinates; the base answers the default.
    virtual int HitTestCaption(const QPoint& point, int defaultCode) { (void)point; return defaultCode; }
    // The frame's own answer before the caption buttons are asked.
    int FrameHitTest(const QPoint& point) const;
    void InvalidateFrame() { update(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// An opaque panel whose border can be left off per side.
class TtlPanel : public QFrame {
    Q_OBJECT
public:
    explicit TtlPanel(QWidget* parent = nullptr);
    bool BorderTop() const { return FBorder[0]; }
    bool BorderLeft() const { return FBorder[1]; }
    bool BorderBottom() const { return FBorder[2]; }
    bool BorderRight() const { return FBorder[3]; }
    void SetBorderTop(bool flag) { SetBorder(0, flag); }
    void SetBorderLeft(bool flag) { SetBorder(1, flag); }
    void SetBorderBottom(bool flag) { SetBorder(2, flag); }
    void SetBorderRight(bool flag) { SetBorder(3, flag); }
    void SetBorderWidth(int width);
    int BorderWidth() const { return FBorderWidth; }

private:
    void SetBorder(int side, bool flag);
    void Realign();
    bool FBorder[4] = {true, true, true, true};
    int FBorderWidth = 0;
};

// ---- drawing routines

// The style's check-box indicator size, measured once per process.
QSize GetCheckBoxGlyphSize();
// State 0 clear, 1 ticked, 2 mixed; centred on the rectangle and clipped to it.
void DrawCheckBox(QPainter& painter, const QRect& rect, int state, bool enabled, const QWidget* widget = nullptr);

QSize WideTextExtent(const QPainter& painter, std::u16string_view text);
// Draws at (x, y) clipped to the rectangle; a right-to-left painter draws one text width plus one further right.
void WideTextRect(QPainter& painter, const QRect& rect, int x, int y, std::u16string_view text, bool opaque = false);
// Fills the rectangle with the brush when the output is opaque.
void WideClearRect(QPainter& painter, const QRect& rect, bool opaque);

QString ToQString(std::u16string_view text);
// A colour of the option objects (plain 0x00BBGGRR, or a system colour named by its low byte);
// clNone gives an invalid colour.
QColor ToQColor(std::int32_t color, const QPalette& palette);
// A font of the option objects over the base font: the family when it is not the default one,
// the size, the styles.
QFont ToQFont(const class TtlFont& font, const QFont& base);
std::u16string FromQString(const QString& text);

} // namespace orvex
