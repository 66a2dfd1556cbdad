/*
 * Supplies the Qt side of the builder's controls: conversions of its text, colours and fonts, a
 * set of base widgets, and check box and text drawing. The widgets keep geometry and state
 * themselves and leave content to hooks. The check list's delegate sends each row back to the list
 * to be drawn, and the grid's delegate moves edit text through the grid's cell methods instead of
 * the model. Object pointers attached to tree nodes and check list rows are stored as integers and
 * are not owned. The text conversions at the top are shared by the widgets and drawing routines
 * further down.
 */
#include "querybuilder/control/ui/BaseControls.h"

#include "querybuilder/control/QBOptions.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace orvex {

QString ToQString(std::u16string_view text)
{
    // The length is passed along, so the view need not end in a zero character.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Turns one packed number into a colour, either a palette role or plain red, green and blue.
// clNone gives an invalid QColor, which callers can tell from black.
QColor ToQColor(std::int32_t color, const QPalette& palette)
{
    if (color == clNone)
        return {};
    // Unsigned, so the masks and shifts below also work for values that are negative as signed
    // integers.
    const auto value = static_cast<std::uint32_t>(color);
    // A top byte of FF marks a palette colour chosen by the low byte: FF000008 gives the palette's
    // text colour. Codes not listed fall to the window colour.
    if ((value & 0xFF000000u) == 0xFF000000u) {
        switch (value & 0xFFu) {
        case 0x05: return palette.color(QPalette::Base);
        case 0x08: return palette.color(QPalette::Text);
        case 0x0C: return palette.color(QPalette::Dark);
        case 0x0D: return palette.color(QPalette::Highlight);
        case 0x0E: return palette.color(QPalette::HighlightedText);
        case 0x0F: return palette.color(QPalette::Button);
        case 0x10: return palette.color(QPalette::Dark);
        case 0x11: return palette.color(QPalette::PlaceholderText);
        default: return palette.color(QPalette::Window);
        }
    }
    // Red sits in the lowest byte, so 0080FF is red 255, green 128, blue 0.
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF), static_cast<int>((value >> 16) & 0xFF));
}

QFont ToQFont(const TtlFont& font, const QFont& base)
{
    QFont result = base;
    // The library's default face is a Windows one; the platform's own face stands in for it.
    if (!font.Name().empty() && font.Name() != u"Tahoma")
        result.setFamily(ToQString(font.Name()));
    // Size 8 is treated like no size at all and leaves the base font's size, so asking for 8
    // explicitly has no effect here.
    if (font.Size() > 0 && font.Size() != 8)
        result.setPointSize(font.Size());
    // The four styles are set either way, so a bold base font turns regular if the given font is
    // not bold.
    result.setBold(font.Style().Contains(fsBold));
    result.setItalic(font.Style().Contains(fsItalic));
    result.setUnderline(font.Style().Contains(fsUnderline));
    result.setStrikeOut(font.Style().Contains(fsStrikeOut));
    return result;
}

std::u16string FromQString(const QString& text)
{
    return text.toStdU16String();
}

// ---- splitter

TtlSplitterBase::TtlSplitterBase(QWidget* parent) : QFrame(parent)
{
    setAutoFillBackground(false);
}

void TtlSplitterBase::Bind(QWidget* panel, TAlign align)
{
    // The panel is only pointed to, not owned. Binding null detaches the splitter: dragging,
    // Collapse and Restore then do nothing.
    FPanel = panel;
    FAlign = align;
    setCursor(Horizontal() ? Qt::SplitHCursor : Qt::SplitVCursor);
    if (panel == nullptr)
        return;
    // Puts the splitter at the panel's inner edge and leaves its other coordinate alone. A left
    // panel at 0 that is 200 wide puts it at x 200; a right panel starting at 600 puts it at 599.
    const QRect r = panel->geometry();
    switch (align) {
    case TAlign::Left: move(r.left() + r.width(), y()); break;
    case TAlign::Right: move(r.left() - 1, y()); break;
    case TAlign::Bottom: move(x(), r.top() - 1); break;
    case TAlign::Top: move(x(), r.top() + r.height()); break;
    }
}

void TtlSplitterBase::BindLeft(QWidget* panel) { Bind(panel, TAlign::Left); }
void TtlSplitterBase::BindRight(QWidget* panel) { Bind(panel, TAlign::Right); }
void TtlSplitterBase::BindBottom(QWidget* panel) { Bind(panel, TAlign::Bottom); }

// Fixes the thickness across the bar and leaves its length to the layout.
void TtlSplitterBase::SetSplitterSize(int size)
{
    if (Horizontal())
        setFixedWidth(size);
    else
        setFixedHeight(size);
}

// Needs a bound panel, as does SetPanelSize; the callers here check FPanel first.
int TtlSplitterBase::PanelSize() const
{
    return Horizontal() ? FPanel->width() : FPanel->height();
}

void TtlSplitterBase::SetPanelSize(int size)
{
    // Fixed so that a layout holding the panel keeps the size the user chose.
    if (Horizontal())
        FPanel->setFixedWidth(size);
    else
        FPanel->setFixedHeight(size);
}

void TtlSplitterBase::Collapse()
{
    // A panel already at zero is left alone, otherwise a second Collapse would overwrite the saved
    // size with 0.
    if (FPanel == nullptr || PanelSize() == 0)
        return;
    FSavedSize = PanelSize();
    SetPanelSize(0);
}

void TtlSplitterBase::Restore()
{
    if (FPanel == nullptr || PanelSize() != 0)
        return;
    // Goes back to the size saved by the last Collapse, say 180. If none was saved, as when the
    // user dragged the panel shut, 30 is used so that it can be seen again.
    SetPanelSize(FSavedSize != 0 ? FSavedSize : 30);
}

void TtlSplitterBase::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
}

void TtlSplitterBase::mousePressEvent(QMouseEvent* event)
{
    if (FPanel == nullptr)
        return;
    // Screen coordinates are used because the splitter itself moves during a drag, which would
    // shift positions measured inside it.
    FPressOffset = Horizontal() ? event->globalPosition().toPoint().x() : event->globalPosition().toPoint().y();
    FPressSize = PanelSize();
}

// The size is worked out from the press each time and not from the previous move, so errors do not
// add up and the panel follows the mouse back after being stopped at zero.
void TtlSplitterBase::mouseMoveEvent(QMouseEvent* event)
{
    if (FPanel == nullptr || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint g = event->globalPosition().toPoint();
    const int delta = (Horizontal() ? g.x() : g.y()) - FPressOffset;
    // A left (or top) panel grows as the splitter moves away from it, a right or bottom one shrinks.
    const int sign = FAlign == TAlign::Left || FAlign == TAlign::Top ? 1 : -1;
    // With a press size of 200 and the mouse 30 to the right, a left panel becomes 230 and a right
    // one 170. The size never drops below 0.
    SetPanelSize(std::max(0, FPressSize + sign * delta));
}

// ---- tree

TtlTreeViewBase::TtlTreeViewBase(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Keep the selection painted as active when the tree loses the focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
}

// Calls can nest: painting stops at the first BeginUpdate and resumes at the EndUpdate that brings
// the count back to zero. After two begins and one end the tree is still frozen.
void TtlTreeViewBase::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        setUpdatesEnabled(false);
}

void TtlTreeViewBase::EndUpdate()
{
    // An EndUpdate with no matching begin is ignored and does not drive the count below zero.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        setUpdatesEnabled(true);
}

// Walks the whole tree at each call, nodes under collapsed parents included, so its cost grows
// with the tree. The const_cast is there because the iterator takes a non-const tree.
int TtlTreeViewBase::GetNodeCount() const
{
    int count = 0;
    for (QTreeWidgetItemIterator it(const_cast<TtlTreeViewBase*>(this)); *it != nullptr; ++it)
        ++count;
    return count;
}

std::u16string TtlTreeViewBase::GetNodeText(QTreeWidgetItem* node) const
{
    return node != nullptr ? FromQString(node->text(0)) : std::u16string();
}

void TtlTreeViewBase::SetNodeText(QTreeWidgetItem* node, std::u16string_view text)
{
    if (node != nullptr)
        node->setText(0, ToQString(text));
}

// A null parent makes a top-level node. The tree owns the node but not the data, which must live
// as long as the node is asked for it.
QTreeWidgetItem* TtlTreeViewBase::AddChildObject(QTreeWidgetItem* parent, void* data)
{
    auto* node = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    node->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
    return node;
}

// Gives back what AddChildObject stored, or null for a null node or one with no data. The type is
// lost on the way, so callers must cast to the pointer type they passed in.
void* TtlTreeViewBase::NodeData(const QTreeWidgetItem* node)
{
    return node != nullptr ? reinterpret_cast<void*>(node->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// ---- check list

namespace {

// Rows drawn by the list itself.
class TCheckListDelegate : public QAbstractItemDelegate {
public:
    explicit TCheckListDelegate(TtlCheckListBox* list) : QAbstractItemDelegate(list), FList(list) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Saving and restoring lets DrawItem change pen, font or clip without the change carrying
        // over to the next row.
        painter->save();
        FList->DrawItem(*painter, index.row(), option.rect, option.state & QStyle::State_Selected,
                        option.state & QStyle::State_HasFocus);
        painter->restore();
    }
    // Only the height matters; a width of 0 asks for no horizontal room.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, FList->ItemHeight()}; }

private:
    TtlCheckListBox* FList;
};

} // namespace

TtlCheckListBox::TtlCheckListBox(QWidget* parent) : QListWidget(parent)
{
    // A view does not own its delegate, so the delegate is made a child of the list and goes with
    // it.
    setItemDelegate(new TCheckListDelegate(this));
    // Qt may measure one row and reuse the result, which holds because sizeHint gives the same
    // height for each row.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TtlCheckListBox::SetItemHeight(int height)
{
    FItemHeight = height;
    // Changing the stored height does not move the rows by itself; the layout has to be run again.
    doItemsLayout();
}

int TtlCheckListBox::GetContentHeight() const
{
    // The height that shows the rows without scrolling: 5 rows of 17 with a border of 1 need 85 +
    // 2 + 4 = 91.
    return count() * FItemHeight + 2 * BorderWidth() + 4;
}

void TtlCheckListBox::AddItem(std::u16string_view text, void* object)
{
    auto* item = new QListWidgetItem(ToQString(text), this);
    item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
    // The check state starts out explicitly as unchecked and lives in the item, where Checked and
    // SetChecked find it.
    item->setData(Qt::CheckStateRole, Qt::Unchecked);
}

void* TtlCheckListBox::ItemObject(const QListWidgetItem* item)
{
    return item != nullptr ? reinterpret_cast<void*>(item->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

// A row that does not exist reads as unchecked.
bool TtlCheckListBox::Checked(int row) const
{
    const QListWidgetItem* i = item(row);
    return i != nullptr && i->data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

// Ignores a row that does not exist. It does not call ClickCheck, which the mouse and keyboard
// handlers call themselves after a toggle by the user.
void TtlCheckListBox::SetChecked(int row, bool checked)
{
    if (QListWidgetItem* i = item(row))
        i->setData(Qt::CheckStateRole, checked ? Qt::Checked : Qt::Unchecked);
}

int TtlCheckListBox::CheckBoxWidth() const
{
    // Also the width of the click zone at the left of a row: a 13 pixel glyph makes it 17.
    return GetCheckBoxGlyphSize().width() + 4;
}

// Draws nothing at this level; the row's text and check box are left to a derived list.
void TtlCheckListBox::DrawItem(QPainter&, int, const QRect&, bool, bool) {}

void TtlCheckListBox::mousePressEvent(QMouseEvent* event)
{
    // The base handler goes first so that the clicked row is already current when ClickCheck runs.
    QListWidget::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    const QModelIndex index = indexAt(p);
    // The toggle is done here because the delegate derives from QAbstractItemDelegate, which has
    // no check box handling of its own.
    if (event->button() == Qt::LeftButton && index.isValid() && p.x() < CheckBoxWidth()) {
        SetChecked(index.row(), !Checked(index.row()));
        viewport()->update();
        // Called after the state has changed, so the hook sees the new value.
        ClickCheck(index.row());
    }
}

void TtlCheckListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on the check box is two clicks on it, not a command on the row.
    if (event->position().x() < CheckBoxWidth()) {
        // Qt reports the second press of a fast pair as a double click. Unless it went through the
        // press handler, two quick clicks would toggle the box just once.
        mousePressEvent(event);
        return;
    }
    QListWidget::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        ItemDoubleClicked(index.row());
}

void TtlCheckListBox::keyPressEvent(QKeyEvent* event)
{
    // Space toggles the current row and is not passed on, so the list does not also treat it as a
    // selection key. With a modifier held it goes to the list as usual.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && currentRow() >= 0) {
        SetChecked(currentRow(), !Checked(currentRow()));
        viewport()->update();
        ClickCheck(currentRow());
        return;
    }
    QListWidget::keyPressEvent(event);
}

// ---- page control

TtlPageControlBase::TtlPageControlBase(QWidget* parent) : QTabWidget(parent) {}

void TtlPageControlBase::SetTabColor(const QColor& color)
{
    // Setting the same colour again costs no repaint.
    if (color == FTabColor)
        return;
    FTabColor = color;
    update();
}

// ---- grid

namespace {

// The in-place editor of the grid base: the edit text comes from and goes to the grid's hooks.
class TDrawGridEditor : public QStyledItemDelegate {
public:
    explicit TDrawGridEditor(TtlDrawGridBase* grid) : QStyledItemDelegate(grid), FGrid(grid) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        std::vector<std::u16string> items;
        // The grid hooks take the column first and then the row, the reverse of Qt's usual order.
        FGrid->GetPickListItems(index.column(), index.row(), items);
        // A cell with no pick list gets a plain edit line. Otherwise the combo is editable, so
        // text outside the list can still be typed.
        if (items.empty())
            return new QLineEdit(parent);
        auto* list = new QComboBox(parent);
        list->setEditable(true);
        for (const std::u16string& item : items)
            list->addItem(ToQString(item));
        return list;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const QString text = ToQString(FGrid->GetCellText(index.column(), index.row()));
        if (auto* list = qobject_cast<QComboBox*>(editor))
            list->setEditText(text);
        else if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setText(text);
    }
    // Writes through the grid's hook and leaves the model argument unused, so a grid must store
    // the value in SetCellText for an edit to last.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        QString text;
        if (auto* list = qobject_cast<QComboBox*>(editor))
            text = list->currentText();
        else if (auto* line = qobject_cast<QLineEdit*>(editor))
            text = line->text();
        FGrid->SetCellText(index.column(), index.row(), FromQString(text));
    }

private:
    TtlDrawGridBase* FGrid;
};

} // namespace

TtlDrawGridBase::TtlDrawGridBase(QWidget* parent) : QTableView(parent)
{
    // The grid is passed as parent because setItemDelegate does not take ownership.
    setItemDelegate(new TDrawGridEditor(this));
}

// ---- datasource box frame

TtlDataSourceControlBase::TtlDataSourceControlBase(QWidget* parent) : QFrame(parent)
{
    // Tells Qt not to erase the background first, which obliges the paint code to cover the whole
    // rectangle; PaintCaption starts with such a fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect TtlDataSourceControlBase::GetCaptionRect() const
{
    // Built from two corner points, and QRect counts the second as inside, hence the -1. A width
    // of 200, a frame of 4 and a caption of 16 give x 4 to 195 and y 4 to 19.
    return QRect(QPoint(FrameWidth(), FrameWidth()),
                 QPoint(width() - FrameWidth() - 1, FrameWidth() + SmallCaptionHeight() - 1));
}

// Sorts a point in widget coordinates into a frame part, with the first match winning. Bottom
// right is the one corner with its own code; the other corners count as left or right because the
// sides are tested before top and bottom. In a 200 by 100 box with a frame of 4, point 198, 98 is
// bottom right and 1, 99 is left.
int TtlDataSourceControlBase::FrameHitTest(const QPoint& p) const
{
    if (!rect().contains(p))
        return htNowhere;
    const int f = FrameWidth();
    const bool right = p.x() >= width() - f, bottom = p.y() >= height() - f;
    if (right && bottom)
        return htBottomRight;
    if (p.x() < f)
        return htLeft;
    if (right)
        return htRight;
    if (p.y() < f)
        return htTop;
    if (bottom)
        return htBottom;
    // Reached only by points inside the frame, so the caption band begins below the top border.
    if (p.y() < f + SmallCaptionHeight())
        return htCaption;
    return htClient;
}

void TtlDataSourceControlBase::PaintCaption(QPainter& painter)
{
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.lineWidth = 1;
    frame.rect = rect();
    // The order counts: the fill would wipe out the frame and the caption if it came after them.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    style()->drawPrimitive(QStyle::PE_FrameWindow, &frame, &painter, this);
    // A widget is not its own ancestor, so its own focus is tested separately. With no focus
    // widget the box is drawn inactive.
    const bool active = isAncestorOf(QApplication::focusWidget()) || hasFocus();
    painter.fillRect(GetCaptionRect(), palette().color(active ? QPalette::Highlight : QPalette::Mid));
}

// Draws the same picture on another device, such as a pixmap, at that device's origin.
void TtlDataSourceControlBase::PaintCaptionOnDC(QPaintDevice& device)
{
    QPainter painter(&device);
    PaintCaption(painter);
}

void TtlDataSourceControlBase::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintCaption(painter);
}

// ---- panel

TtlPanel::TtlPanel(QWidget* parent) : QFrame(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(true);
}

void TtlPanel::SetBorderWidth(int width)
{
    FBorderWidth = width;
    Realign();
}

// The side must be 0 to 3, read by Realign as top, left, bottom, right.
void TtlPanel::SetBorder(int side, bool flag)
{
    if (FBorder[side] == flag)
        return;
    FBorder[side] = flag;
    Realign();
}

void TtlPanel::Realign()
{
    // A side without its border lets the client area reach the edge.
    const int w = FBorderWidth;
    // Qt takes left, top, right, bottom, so the indexes are not in order. A width of 2 with only
    // top and left on gives margins 2, 2, 0, 0.
    setContentsMargins(FBorder[1] ? w : 0, FBorder[0] ? w : 0, FBorder[3] ? w : 0, FBorder[2] ? w : 0);
    update();
}

// ---- drawing routines

QSize GetCheckBoxGlyphSize()
{
    // Measured on first use and then kept, so a later change of application style does not alter
    // it. The first call needs the QApplication to exist, and an empty result is measured again.
    static QSize size;
    if (size.isEmpty()) {
        QStyle* style = QApplication::style();
        size = QSize(style->pixelMetric(QStyle::PM_IndicatorWidth), style->pixelMetric(QStyle::PM_IndicatorHeight));
    }
    return size;
}

void DrawCheckBox(QPainter& painter, const QRect& rect, int state, bool enabled, const QWidget* widget)
{
    const QSize glyph = GetCheckBoxGlyphSize();
    // The +1 makes up for QRect's inclusive right and bottom: a span of 0 to 19 has its centre at
    // 10, and a 13 pixel box then starts at 4.
    const QPoint centre((rect.left() + rect.right() + 1) / 2, (rect.top() + rect.bottom() + 1) / 2);
    const QRect box(centre.x() - glyph.width() / 2, centre.y() - glyph.height() / 2, glyph.width(), glyph.height());
    QStyleOptionButton option;
    option.rect = box;
    option.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
    // State 1 is checked, 2 is the undecided look, and other values draw unchecked.
    option.state |= state == 1 ? QStyle::State_On : state == 2 ? QStyle::State_NoChange : QStyle::State_Off;
    painter.save();
    // Keeps the glyph inside the given rectangle when that is smaller than the box, and inside a
    // clip the caller has set.
    painter.setClipRect(rect.intersected(box), Qt::IntersectClip);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, widget);
    painter.restore();
}

QSize WideTextExtent(const QPainter& painter, std::u16string_view text)
{
    // Empty text has no height either, whereas other text gets the full line height whatever its
    // letters.
    if (text.empty())
        return {0, 0};
    const QFontMetrics metrics(painter.font());
    return {metrics.horizontalAdvance(ToQString(text)), metrics.height()};
}

// Draws one line with its top left near x, y, clipped to the rectangle. The optional fill uses the
// painter's current brush, so the caller sets that beforehand.
void WideTextRect(QPainter& painter, const QRect& rect, int x, int y, std::u16string_view text, bool opaque)
{
    if (opaque)
        painter.fillRect(rect, painter.brush());
    const QString s = ToQString(text);
    // For right-to-left text x becomes the right edge, and the width comes off again when the box
    // is made. With x at 10 and a width of 50 it turns to 61, and the box starts at 11.
    if (painter.layoutDirection() == Qt::RightToLeft)
        x += WideTextExtent(painter, text).width() + 1;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    // Qt places text drawn at a point by its baseline, so the ascent is added to turn the given
    // top into one.
    const QFontMetrics metrics(painter.font());
    if (painter.layoutDirection() == Qt::RightToLeft)
        painter.drawText(QRect(x - metrics.horizontalAdvance(s), y, metrics.horizontalAdvance(s), metrics.height()),
                         Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, s);
    else
        painter.drawText(QPoint(x, y + metrics.ascent()), s);
    painter.restore();
}

// Does nothing unless opaque is set; the colour comes from the painter's brush, as in
// WideTextRect.
void WideClearRect(QPainter& painter, const QRect& rect, bool opaque)
{
    if (opaque)
        painter.fillRect(rect, painter.brush());
}

} // namespace orvex
