/*
 * Shows and edits the select list of one SELECT block as a table, a row per select item, the last
 * row being kept as the empty one. Cells have no storage of their own: the Qt model passes reads
 * and writes to the grid, which asks the item behind the row. Inside the grid, rows and columns
 * count from 1, with 0 for the header row and the indicator column, so grid cell (3, 1) is model
 * row 0, column 2. An edit goes from the cell editor through CommitCellText to SetCellText and the
 * select item; a queued Refresh then rebuilds the columns, the current cell and the row buttons.
 * The flags FCommitting, FRefreshing and FRefreshPosted keep commits and rebuilds from running
 * inside each other. Dropped fields, row moves and deletions change the select list first and call
 * Refresh afterwards.
 */
#include "querybuilder/control/ui/SelectListGrid.h"

#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiText.h"
#include "querybuilder/control/QBStatistics.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/WorkArea.h"
#include "platform/base/Utf.h"
#include "querybuilder/core/metadata/Metadata.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPointer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QWheelEvent>

#include <algorithm>
#include <map>

// Static libraries drop a resource object nobody names: the grid registers its glyphs itself.
static void InitSelectListGridResources()
{
    // The macro declares the resource's function in the scope it stands in, so this helper has to
    // stay outside namespace orvex; inside it the linker would look for a function of that
    // namespace.
    Q_INIT_RESOURCE(SelectListGrid);
}

namespace orvex {

namespace {

// A box's column may be dropped here (as the user asked: move or copy) or not at all.
void AnswerFieldDrag(QDragMoveEvent& drag, bool droppable)
{
    // QDragEnterEvent derives from QDragMoveEvent, so the entering and the moving stage of a drag
    // can share this answer.
    if (droppable) {
        drag.setDropAction(drag.proposedAction());
        drag.accept();
    } else {
        drag.ignore();
    }
}

QString Caption(const char* key, const char* text)
{
    return QString::fromStdString(QueryModelText(key, text));
}

// The same text as Caption gives, in the UTF-16 form that the grid's cell and list functions work
// with.
std::u16string Caption16(const char* key, const char* text)
{
    return Utf8ToUtf16(QueryModelText(key, text));
}

// QString's upper case follows Unicode whatever the locale, so localised captions can be compared
// as well as plain Latin words.
std::u16string Upper(std::u16string_view text)
{
    return QString(Q(text)).toUpper().toStdU16String();
}

std::u16string Trim(std::u16string_view text)
{
    return Q(text).trimmed().toStdU16String();
}

// Nil counts as no, so a row that has no expression yet gets neither a Grouping check box nor the
// True and False choices.
bool IsExpressionItem(TastNode* node)
{
    return node != nullptr && node->InheritsFrom(TSQLExpressionItem::Class);
}

// An identifier between the dialect's quotes: a closing quote inside is doubled, so the text
// reads back as the same name.
std::u16string QuoteIdentifier(std::u16string_view name, const std::u16string& begin, const std::u16string& end)
{
    std::u16string text = begin;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The closing quote is compared as a whole, so one of several characters is doubled as a
        // unit and i moves to its last character. With [ and ] the name a]b becomes [a]]b]. The
        // test for an empty quote is needed: it would match everywhere, and a step of 0 - 1 would
        // cancel the loop's own increment and never end.
        if (!end.empty() && name.compare(i, end.size(), end) == 0) {
            text += end + end;
            i += end.size() - 1;
        } else {
            text += name[i];
        }
    }
    return text + end;
}

const char* const kGlyphNames[] = {"TLQBGRIDTOOLBAR_UP",     "TLQBGRIDTOOLBAR_DOWN",     "TLQBGRIDTOOLBAR_INSERT",
                                   "TLQBGRIDTOOLBAR_DELETE", "TLQBGRIDTOOLBAR_COLLAPSE", "TLQBGRIDTOOLBAR_EXPAND"};

// A glyph strip of two: the normal glyph then the disabled one.
QIcon StripIcon(const QPixmap& strip)
{
    QIcon icon;
    // A glyph that did not load gives an icon without a picture.
    if (strip.isNull())
        return icon;
    // A strip 24 pixels wide gives two glyphs of 12: columns 0 to 11 and 12 to 23.
    const int w = strip.width() / 2;
    icon.addPixmap(strip.copy(0, 0, w, strip.height()), QIcon::Normal);
    icon.addPixmap(strip.copy(w, 0, w, strip.height()), QIcon::Disabled);
    return icon;
}

} // namespace

// ---- Qt model

TtlSelectListGridModel::TtlSelectListGridModel(TtlQueryBuilderSelectListControl& grid) : FGrid(grid) {}

// A table has no child rows, so a valid parent gets 0. The count is that of the last Reshape and
// not the select list's present one, so the view's idea of the shape changes by a reset and not in
// the middle of an edit.
int TtlSelectListGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRows;
}

int TtlSelectListGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FColumns;
}

// To be called between BeginReset and EndReset, as RebuildColumns does; the view would otherwise
// go on with indexes of the old shape.
void TtlSelectListGridModel::Reshape(int rows, int columns)
{
    FRows = rows;
    FColumns = columns;
}

// Has the view ask for its texts again without a change of shape. With no rows or columns there is
// no first and last cell to name, so the cell signal is left out.
void TtlSelectListGridModel::TextsChanged()
{
    if (FRows > 0 && FColumns > 0)
        emit dataChanged(index(0, 0), index(FRows - 1, FColumns - 1));
    emit headerDataChanged(Qt::Horizontal, 0, FColumns - 1);
}

// Display and edit roles give the same text, fetched from the select item at each call; nothing is
// cached here that could go stale. Other roles get nothing, and the delegate paints check boxes
// from the item itself.
QVariant TtlSelectListGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return Q(FGrid.GetCellText(FGrid.GridColumnOf(index), FGrid.GridRowOf(index)));
}

// The dataChanged signal that Qt expects of a changed model is sent by CommitCellText, through
// TextsChanged. False means that the text was refused or that no commit was possible at the
// moment.
bool TtlSelectListGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    return FGrid.CommitCellText(FGrid.GridColumnOf(index), FGrid.GridRowOf(index), U(value.toString()));
}

QVariant TtlSelectListGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // An empty text replaces the row numbers that Qt would give by default; the indicator header
    // paints dots instead.
    if (orientation == Qt::Vertical)
        return QString();
    return Q(FGrid.GetHeaderText(section + 1));
}

Qt::ItemFlags TtlSelectListGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No drop flag is given: whether a drag may land is decided by the grid's own drag handlers
    // through CanDropField, not by Qt's item flags.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (FGrid.CanEditCell(FGrid.GridColumnOf(index), FGrid.GridRowOf(index)))
        flags |= Qt::ItemIsEditable;
    return flags;
}

// ---- indicator column

TtlSelectListIndicatorHeader::TtlSelectListIndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent)
{
    // Dragging a section is how the user moves a row. The sectionMoved signal that follows is
    // connected to RowMoved, which moves the select item and puts the header back.
    setSectionsMovable(true);
    setSectionResizeMode(QHeaderView::Fixed);
    setMinimumSectionSize(1);
    setDefaultSectionSize(TtlQueryBuilderSelectListControl::DefaultRowHeight);
    setFixedWidth(8);
    setHighlightSections(false);
}

void TtlSelectListIndicatorHeader::paintSection(QPainter* painter, const QRect& rect, int /*logicalIndex*/) const
{
    const QPalette& pal = palette();
    painter->fillRect(rect, pal.color(QPalette::Button));
    painter->setPen(pal.color(QPalette::Mid));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    // Three raised dots: a light square under a shadow square one pixel up and left, in the
    // system's colours (the grid's own background colour is not the window colour).
    const QPalette system = QApplication::palette(this);
    for (int dy : {3, 7, 11}) {
        const int x = rect.left() + 3, y = rect.top() + dy;
        painter->fillRect(x + 1, y + 1, 2, 2, system.color(QPalette::Base));
        painter->fillRect(x, y, 2, 2, system.color(QPalette::Dark));
    }
}

// ---- cell editor

TtlQueryBuilderSelectListInplaceEdit::TtlQueryBuilderSelectListInplaceEdit(TtlQueryBuilderSelectListControl& grid,
                                                                           int column, int row, QWidget* parent)
    : QComboBox(parent), FGrid(grid), FColumn(column), FRow(row)
{
    setEditable(true);
    // Enter must not add typed text to the list, which holds just the choices that LoadFromGrid
    // put there.
    setInsertPolicy(QComboBox::NoInsert);
    // Making the combo box editable gives it a completer, so this has to follow setEditable.
    // AutoComplete does the completing here, and two of them would work on the same selection.
    setCompleter(nullptr);
    setMaxVisibleItems(12);
    setFrame(false);
    setFont(grid.font());
    // Drags, double clicks and context menus reach the line edit first, as it covers the editor;
    // the filter takes them over before Qt's own handling.
    lineEdit()->installEventFilter(this);
    FEllipsis = lineEdit()->addAction(QIcon(), QLineEdit::TrailingPosition);
    FEllipsis->setText(QStringLiteral("..."));
    FEllipsis->setToolTip(QStringLiteral("..."));
    {
        // A line edit shows an action by its icon and not by its text, so the three dots are drawn
        // as a picture: squares of 2 pixels at x 2, 5 and 8.
        QPixmap dots(12, 12);
        dots.fill(Qt::transparent);
        QPainter p(&dots);
        p.setPen(palette().color(QPalette::WindowText));
        for (int x : {2, 5, 8})
            p.fillRect(x, 8, 2, 2, palette().color(QPalette::WindowText));
        // Painting ends here, before the icon takes the pixmap, since the painter itself lives on
        // to the end of the block.
        p.end();
        FEllipsis->setIcon(QIcon(dots));
    }
    connect(FEllipsis, &QAction::triggered, this, [this] { EllipsisClick(); });
    // The open list's keys come first to us (the filter installed last runs first).
    view()->installEventFilter(this);
    if (QWidget* popup = view()->parentWidget())
        popup->installEventFilter(this);
    // A click on an item of the open list takes it into the cell, as Enter does.
    connect(this, &QComboBox::activated, this, [this](int index) { AcceptListItem(index); });
    // The editor lies over its cell and would keep drags from the grid, so it and its line edit
    // accept them and hand them on through PassDragToGrid.
    setAcceptDrops(true);
    lineEdit()->setAcceptDrops(true);
}

bool TtlQueryBuilderSelectListInplaceEdit::ListVisible() const
{
    return view()->isVisible();
}

void TtlQueryBuilderSelectListInplaceEdit::showPopup()
{
    // Only list cells and the Expression cell have a list to show, and an empty one shows nothing.
    if (count() == 0 || (FStyle != TtlCellEditStyle::PickList && FGrid.KindOf(FColumn) != slcExpression))
        return;
    // AcceptListItem compares with this text: picking again what the cell already showed commits
    // nothing.
    FTextBeforeList = Text();
    FListSearch.clear();
    QComboBox::showPopup();
}

// Takes an item of the open list into the cell, for a click and for the closing keys of ListKey.
// After the commit the cell's text is read back, since the model may have refused the text or
// written it in another form, and FTextBeforeList follows, so the next pick is compared with what
// the cell holds now.
void TtlQueryBuilderSelectListInplaceEdit::AcceptListItem(int index)
{
    if (index < 0 || index >= count())
        return;
    const QString value = itemText(index);
    SetText(value);
    if (value == FTextBeforeList)
        return;
    CommitToGrid();
    SetText(Q(FGrid.GetCellText(FColumn, FRow)));
    lineEdit()->selectAll();
    FTypedText = U(Text());
    FTextBeforeList = Text();
}

// Handles a key while the list is open and returns whether it was used up; an unused key goes on
// to the list. Enter and Alt with Up or Down close the list and take its current item, Escape
// closes it without taking anything. The keypad flag is removed first, so keypad keys count like
// the others.
bool TtlQueryBuilderSelectListInplaceEdit::ListKey(QKeyEvent& event)
{
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    const bool alt = (mods & Qt::AltModifier) != 0;
    switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!alt)
            return false; // the list moves its current item
        [[fallthrough]];
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // The list's current item is what the user moved to. The combo box's own index does not
        // follow such moves and is set to -1 by SetText.
        const QModelIndex current = view()->currentIndex();
        hidePopup();
        if (current.isValid())
            AcceptListItem(current.row());
        event.accept();
        return true;
    }
    case Qt::Key_Escape:
        if (alt)
            return false;
        hidePopup();
        event.accept();
        return true;
    case Qt::Key_Backspace:
        // Drops the whole search text rather than its last character; the current item stays where
        // it is.
        FListSearch.clear();
        event.accept();
        return true;
    default: break;
    }
    const QString text = event.text();
    // A single printable character without Ctrl or Alt counts as typing. Function keys have no
    // text and shortcuts carry a modifier, so both go on to the list.
    if (text.size() != 1 || !text[0].isPrint() || (mods & (Qt::ControlModifier | Qt::AltModifier)) != 0)
        return false;
    // Typing finds the first item from the top that starts with what was typed in a row.
    if (!FListSearchTime.isValid() || FListSearchTime.elapsed() > QApplication::keyboardInputInterval())
        FListSearch.clear();
    // Started anew at each character, so the pause is measured from the key before. D and then E
    // typed quickly look for "de"; after a longer pause E starts a search of its own.
    FListSearchTime.start();
    FListSearch += text;
    for (int i = 0; i < count(); ++i)
        if (itemText(i).startsWith(FListSearch, Qt::CaseInsensitive)) {
            view()->setCurrentIndex(model()->index(i, modelColumn(), rootModelIndex()));
            break;
        }
    // Taken also when no item matches, so that the list's own keyboard search does not run on the
    // same key.
    event.accept();
    return true;
}

// Tells whether a key moves between cells although an editor is open. Up, Down and the page keys
// do, as the editor has one line. Left and Home do when the caret is at the start or Ctrl is held,
// Right and End likewise at the end. In "abc" a caret at 0 gives Left to the grid and one at 3
// gives it Right; with "ab" selected both keys stay in the text; with all of it selected both go
// to the grid.
bool TtlQueryBuilderSelectListInplaceEdit::IsGridKey(const QKeyEvent& event) const
{
    // Shift is left out here because it does not matter for the vertical keys. Left, Home, Right
    // and End test it by themselves: with Shift they extend the selection in the text.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if ((mods & Qt::AltModifier) != 0)
        return false;
    const bool ctrl = (mods & Qt::ControlModifier) != 0;
    const QLineEdit* edit = lineEdit();
    const int length = static_cast<int>(edit->text().size());
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int end = edit->hasSelectedText() ? start + static_cast<int>(edit->selectedText().size()) : start;
    // With the whole text selected the caret is at both sides.
    const bool leftSide = start == 0 && (end == 0 || end == length);
    const bool rightSide = end == length && (start == 0 || start == end);
    switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: return true;
    // Plain Delete edits the text; with Ctrl it is the grid's key for deleting the row.
    case Qt::Key_Delete: return ctrl;
    case Qt::Key_Left:
    case Qt::Key_Home: return (ctrl || leftSide) && (event.modifiers() & Qt::ShiftModifier) == 0;
    case Qt::Key_Right:
    case Qt::Key_End: return (ctrl || rightSide) && (event.modifiers() & Qt::ShiftModifier) == 0;
    default: return false;
    }
}

// Answers a drag over the editor as the grid would. The events' positions are relative to the
// widget given as from, which may be the combo box or its line edit. True means the event was
// dealt with, also when the drop was refused.
bool TtlQueryBuilderSelectListInplaceEdit::PassDragToGrid(QWidget* from, QEvent* event, QObject* source)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        AnswerFieldDrag(*static_cast<QDragMoveEvent*>(event), FGrid.CanDropField(source));
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!FGrid.CanDropField(source)) {
            drop->ignore();
            return true;
        }
        // The mapping needs the grid's viewport to be an ancestor of the widget, as it is for an
        // editor that the view created.
        const QPoint at = from->mapTo(FGrid.viewport(), drop->position().toPoint());
        drop->acceptProposedAction();
        // The grid rebuilds and so frees this editor later.
        FGrid.DropFieldAt(source, at);
        return true;
    }
    default: return false;
    }
}

void TtlQueryBuilderSelectListInplaceEdit::dragEnterEvent(QDragEnterEvent* event)
{
    PassDragToGrid(this, event, event->source());
}

void TtlQueryBuilderSelectListInplaceEdit::dragMoveEvent(QDragMoveEvent* event)
{
    PassDragToGrid(this, event, event->source());
}

void TtlQueryBuilderSelectListInplaceEdit::dropEvent(QDropEvent* event)
{
    PassDragToGrid(this, event, event->source());
}

void TtlQueryBuilderSelectListInplaceEdit::PlaceLineEdit()
{
    // Only list cells show the arrow: elsewhere the text covers the whole cell. (A style sheet
    // would hide the arrow too, but it cuts the editor off the grid's font and colours.)
    if (FStyle != TtlCellEditStyle::PickList)
        lineEdit()->setGeometry(rect());
}

// On a resize, on showing and on some style changes the combo box puts its line edit beside the
// arrow. So this handler and the two below run the base class first and then let PlaceLineEdit
// spread the text over the cell again.
void TtlQueryBuilderSelectListInplaceEdit::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    PlaceLineEdit();
}

void TtlQueryBuilderSelectListInplaceEdit::showEvent(QShowEvent* event)
{
    QComboBox::showEvent(event);
    PlaceLineEdit();
}

void TtlQueryBuilderSelectListInplaceEdit::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    PlaceLineEdit();
}

void TtlQueryBuilderSelectListInplaceEdit::wheelEvent(QWheelEvent* event)
{
    // The wheel scrolls the grid; it never changes the cell's value.
    event->ignore();
}

// Brings style, list, button and text from the grid. The style is read first because the button's
// visibility and the line edit's place depend on it.
void TtlQueryBuilderSelectListInplaceEdit::LoadFromGrid()
{
    FStyle = FGrid.GetCellEditStyle(FColumn, FRow);
    // The list is always the pick list, so the Expression cell offers its columns also when it
    // shows an ellipsis button.
    clear();
    for (const std::u16string& item : FGrid.GetPickListItems(FColumn, FRow))
        addItem(Q(item));
    FEllipsis->setVisible(FStyle == TtlCellEditStyle::Ellipsis);
    PlaceLineEdit();
    // Has to come after the list is filled: the first item added to an empty combo box becomes its
    // current one and puts its own text into the line edit.
    SetText(Q(FGrid.GetCellText(FColumn, FRow)));
    FTypedText = U(Text());
}

QString TtlQueryBuilderSelectListInplaceEdit::Text() const
{
    return lineEdit()->text();
}

// The index is reset first, as setting it to -1 clears the line edit; in the other order the new
// text would be lost. Without an index the text stands on its own, whether or not the list holds
// it.
void TtlQueryBuilderSelectListInplaceEdit::SetText(const QString& text)
{
    setCurrentIndex(-1);
    lineEdit()->setText(text);
}

// Sends the text as it stands to the grid, which reports a refusal itself. The editor stays open
// and keeps its text; callers that want the model's version read it back.
bool TtlQueryBuilderSelectListInplaceEdit::CommitToGrid()
{
    return FGrid.CommitCellText(FColumn, FRow, U(Text()));
}

// Completes the text from the list as a character is typed. With "Descending" in the list, D shows
// the whole word with "escending" selected; E then stands after the kept "D", and "De" leaves
// "scending" selected. False, for an empty list or no match, lets the key be typed in the usual
// way.
bool TtlQueryBuilderSelectListInplaceEdit::AutoComplete(QChar c)
{
    if (count() == 0)
        return false;
    QLineEdit* edit = lineEdit();
    FTypedText = U(edit->text());
    std::u16string candidate;
    // A selection is taken to be the completed tail of the previous key, so just the text before
    // it counts as typed.
    if (edit->hasSelectedText())
        candidate = FTypedText.substr(0, static_cast<std::size_t>(edit->selectionStart()));
    else
        candidate = FTypedText;
    candidate += c.unicode();
    const QString typed = Q(candidate);
    for (int i = 0; i < count(); ++i) {
        const QString item = itemText(i);
        if (item.startsWith(typed, Qt::CaseInsensitive)) {
            edit->setText(item);
            // The added part is left selected, so the next character replaces it and Backspace
            // removes it.
            edit->setSelection(static_cast<int>(typed.size()), static_cast<int>(item.size() - typed.size()));
            FTypedText = U(item);
            return true;
        }
    }
    return false;
}

// Deletes without completing again, which would bring the removed tail straight back: "Descending"
// with "escending" selected becomes "D". True also at the very start of the text, where nothing is
// removed. An editor without a list leaves Backspace to Qt.
bool TtlQueryBuilderSelectListInplaceEdit::AutoCompleteBackspace()
{
    if (count() == 0)
        return false;
    QLineEdit* edit = lineEdit();
    QString text = edit->text();
    if (edit->hasSelectedText()) {
        const int start = edit->selectionStart();
        text.remove(start, static_cast<int>(edit->selectedText().size()));
        edit->setText(text);
        edit->setCursorPosition(start);
    } else {
        int pos = edit->cursorPosition();
        if (pos > 0) {
            // A surrogate pair goes as a whole.
            const int n = pos >= 2 && text[pos - 1].isLowSurrogate() && text[pos - 2].isHighSurrogate() ? 2 : 1;
            text.remove(pos - n, n);
            edit->setText(text);
            edit->setCursorPosition(pos - n);
        }
    }
    FTypedText = U(edit->text());
    return true;
}

// Offers the key to its takers in a fixed order: the open list, the key that opens it, the grid,
// Enter and Escape, completion, and last the combo box's ordinary typing. The grid comes before
// completion so that moves between cells work the same with and without an editor.
void TtlQueryBuilderSelectListInplaceEdit::keyPressEvent(QKeyEvent* event)
{
    if (ListVisible()) {
        // Keys the list does not take itself go on to it.
        if (!ListKey(*event))
            QCoreApplication::sendEvent(view(), event);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((mods & Qt::AltModifier) != 0 && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        showPopup();
        event->accept();
        return;
    }
    if (IsGridKey(*event)) {
        // Moving between cells and rows is the grid's, as it is without an editor.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                       static_cast<quint16>(event->count()));
        // The grid gets a copy and the original is marked as accepted; otherwise Qt would pass it
        // up to the parent and the grid could act on it twice. If the grid moves to another cell,
        // the view commits and closes this editor.
        QCoreApplication::sendEvent(&FGrid, &copy);
        event->accept();
        return;
    }
    const bool plainKey = mods == Qt::NoModifier;
    if (plainKey) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            CommitToGrid();
            // Shows what the model made of the text, or the old text after a refusal. With
            // everything selected afterwards, Left and Right move between cells, as IsGridKey
            // takes the caret to be at both sides.
            SetText(Q(FGrid.GetCellText(FColumn, FRow)));
            lineEdit()->selectAll();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            // Throws away what was typed since the last commit. The delegate lets Escape through,
            // so the editor stays open on the cell.
            SetText(Q(FGrid.GetCellText(FColumn, FRow)));
            lineEdit()->selectAll();
            event->accept();
            return;
        }
    }
    // Shift is allowed, so capitals complete like small letters; Ctrl and Alt combinations are
    // left to the line edit's shortcuts.
    if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0) {
        if (event->key() == Qt::Key_Backspace && AutoCompleteBackspace()) {
            event->accept();
            return;
        }
        const QString text = event->text();
        if (text.size() == 1 && text[0].isPrint() && AutoComplete(text[0])) {
            event->accept();
            return;
        }
    }
    QComboBox::keyPressEvent(event);
}

// Catches events that go to the list or the line edit and not to the editor itself. While the list
// is open its keys are offered to ListKey; drags over the line edit, a double click on it and its
// context menu are redirected.
bool TtlQueryBuilderSelectListInplaceEdit::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == view() || watched == view()->parentWidget()) && event->type() == QEvent::KeyPress && ListVisible())
        return ListKey(*static_cast<QKeyEvent*>(event));
    if (watched == lineEdit()) {
        const QEvent::Type type = event->type();
        // The line edit never saw the drag enter, so it is not told of the drag leaving either.
        if (type == QEvent::DragLeave)
            return true;
        // The enter and move events derive from QDropEvent too, so one cast reads the source of
        // all three.
        if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop)
            return PassDragToGrid(lineEdit(), event, static_cast<QDropEvent*>(event)->source());
    }
    if (watched == lineEdit()) {
        // On the Expression and Criteria cells a double click opens the application's expression
        // editor when the builder is set to use one; elsewhere it keeps its usual meaning in a
        // line edit.
        if (event->type() == QEvent::MouseButtonDblClick && FGrid.UseCustomExpressionBuilder() &&
            (FGrid.KindOf(FColumn) == slcExpression || FGrid.KindOf(FColumn) == slcConditions)) {
            RunCustomExpressionBuilder();
            return true;
        }
        if (event->type() == QEvent::ContextMenu) {
            contextMenuEvent(static_cast<QContextMenuEvent*>(event));
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

// Chooses by what the cell contains. Without sub-queries and with a custom expression editor that
// editor is run; with exactly one sub-query and no custom editor the builder goes straight to it;
// otherwise a menu offers whatever applies.
void TtlQueryBuilderSelectListInplaceEdit::EllipsisClick()
{
    // The text is committed before the cell's sub-queries are looked up, so a sub-query just typed
    // is found and one just removed is not.
    CommitToGrid();
    const int kind = FGrid.KindOf(FColumn);
    if (kind != slcExpression && kind != slcConditions)
        return;
    TtlSelectItem* item = FGrid.RowItem(FRow);
    if (item == nullptr)
        return;
    // Criteria count from 0 along the run of criteria columns: if the run starts at grid column 9,
    // column 11 holds criterion 2.
    TastNode* node = kind == slcExpression ? item->Expression() : item->Criteria(FColumn - FGrid.ColumnOf(slcConditions));
    const std::vector<TtlSubSelectStatementProxy*> proxies = GetProxiesOf(node);
    const bool custom = FGrid.UseCustomExpressionBuilder();
    if (proxies.empty() && custom) {
        RunCustomExpressionBuilder();
        return;
    }
    if (proxies.size() == 1 && !custom) {
        if (proxies[0]->SubQuery() != nullptr && FGrid.Builder() != nullptr)
            FGrid.Builder()->SetActiveSubQuery(proxies[0]->SubQuery());
        return;
    }
    QMenu menu(this);
    if (custom) {
        QAction* builder = menu.addAction(Caption("tlQBExpressionBuilder", "Expression Builder"));
        menu.setDefaultAction(builder);
        connect(builder, &QAction::triggered, this, [this] { RunCustomExpressionBuilder(); });
        menu.addSeparator();
    }
    for (TtlSubSelectStatementProxy* proxy : proxies) {
        TtlSubQuery* sub = proxy->SubQuery();
        if (sub == nullptr)
            continue;
        // A sub-query without a caption is listed by a shortened form of its SQL text.
        const QString caption = sub->Caption.empty() ? Q(AbbreviateSQL(sub->GetSQLText(sub->SQLContext()->SQLBuilderPlain())))
                                                     : Q(sub->Caption);
        QAction* action = menu.addAction(caption);
        connect(action, &QAction::triggered, this, [this, sub] {
            if (FGrid.Builder() != nullptr)
                FGrid.Builder()->SetActiveSubQuery(sub);
        });
    }
    FGrid.ValidatePopupMenu(item, this, menu);
    // Under the ellipsis button.
    QWidget* button = nullptr;
    // The action belongs to the line edit and to the small button made for it. The one that is not
    // the line edit is the button; if none is found, the menu opens under the editor.
    for (QObject* object : FEllipsis->associatedObjects())
        if (auto* widget = qobject_cast<QWidget*>(object); widget != nullptr && widget != lineEdit())
            button = widget;
    menu.exec(button != nullptr ? button->mapToGlobal(button->rect().bottomLeft()) : mapToGlobal(rect().bottomLeft()));
}

// Does nothing, not even commit, unless the row has an item and the builder has a handler.
void TtlQueryBuilderSelectListInplaceEdit::RunCustomExpressionBuilder()
{
    TtlQueryBuilder* builder = FGrid.Builder();
    TtlSelectItem* item = FGrid.RowItem(FRow);
    if (item == nullptr || builder == nullptr || !builder->OnCustomExpressionBuilder)
        return;
    // Committed first, so that the handler sees the text as the user left it and not the one from
    // before the editing.
    CommitToGrid();
    // The editor's place in the builder's coordinates; the handler answers through the parameters.
    QWidget* builderWidget = FGrid.BuilderWidget != nullptr ? static_cast<QWidget*>(FGrid.BuilderWidget) : &FGrid;
    // A grid that stands alone, without a builder widget, gives the place in its own coordinates.
    const QPoint at = builderWidget->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
    // The second argument tells the handler which text it edits: -1 for the expression, otherwise
    // the criterion counted from 0.
    TtlExpressionBuilderParams params(item, FGrid.KindOf(FColumn) == slcExpression ? -1 : FColumn - FGrid.ColumnOf(slcConditions),
                                      at.x(), at.y(), width(), height(), FGrid.GetCellText(FColumn, FRow));
    builder->OnCustomExpressionBuilder(*builder, params);
    // What the handler did is read from the model. The editor still holds the text from before the
    // call, and its next commit would undo the change.
    SetText(Q(FGrid.GetCellText(FColumn, FRow)));
    lineEdit()->selectAll();
}

// Puts a sub-query frame in place of the selection, or at the caret, and selects it. It changes
// the editor's text and commits nothing. An expression gets "(Select From)" and a criterion "In
// (Select From)".
void TtlQueryBuilderSelectListInplaceEdit::InsertSubQueryText()
{
    QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int length = edit->hasSelectedText() ? static_cast<int>(edit->selectedText().size()) : 0;
    // Tells whether the place already lies directly between brackets. In "In ()" the caret at 4
    // has ( before it and ) after it, so the plain "Select From" goes in and the brackets are not
    // doubled.
    const bool bracketed = start > 0 && start + length < text.size() && text[start - 1] == u'(' && text[start + length] == u')';
    QString insert;
    if (bracketed)
        insert = QStringLiteral("Select From");
    else if (FGrid.KindOf(FColumn) == slcExpression)
        insert = QStringLiteral("(Select From)");
    else
        insert = QStringLiteral("In (Select From)");
    QString result = text;
    result.replace(start, length, insert);
    edit->setText(result);
    edit->setSelection(start, static_cast<int>(insert.size()));
}

// Replaces the line edit's own menu. Columns other than Expression and Criteria show none, and the
// event is still accepted, so that it does not travel on to the grid.
void TtlQueryBuilderSelectListInplaceEdit::contextMenuEvent(QContextMenuEvent* event)
{
    const int kind = FGrid.KindOf(FColumn);
    if (kind != slcExpression && kind != slcConditions) {
        event->accept();
        return;
    }
    QLineEdit* edit = lineEdit();
    QMenu menu(this);
    if (FGrid.UseCustomExpressionBuilder()) {
        QAction* builder = menu.addAction(Caption("tlQBExpressionBuilder", "Expression Builder"));
        menu.setDefaultAction(builder);
        connect(builder, &QAction::triggered, this, [this] { RunCustomExpressionBuilder(); });
    }
    connect(menu.addAction(Caption("tlQBInsertSubQuery", "Insert Sub-Query")), &QAction::triggered, this,
            [this] { InsertSubQueryText(); });
    QMenu* editMenu = menu.addMenu(Caption("tlQBEditSubMenu", "Edit"));
    QAction* cut = editMenu->addAction(Caption("tlQBCut", "Cut"));
    QAction* copy = editMenu->addAction(Caption("tlQBCopy", "Copy"));
    QAction* paste = editMenu->addAction(Caption("tlQBPaste", "Paste"));
    editMenu->addSeparator();
    QAction* all = editMenu->addAction(Caption("tlQBSelectAll", "Select All"));
    cut->setEnabled(edit->hasSelectedText());
    copy->setEnabled(edit->hasSelectedText());
    paste->setEnabled(!QApplication::clipboard()->text().isEmpty());
    connect(cut, &QAction::triggered, edit, &QLineEdit::cut);
    connect(copy, &QAction::triggered, edit, &QLineEdit::copy);
    connect(paste, &QAction::triggered, edit, &QLineEdit::paste);
    connect(all, &QAction::triggered, edit, &QLineEdit::selectAll);
    TtlSelectItem* item = FGrid.RowItem(FRow);
    // Called after the built-in entries are in, so the application's handler sees the whole menu
    // and can change it. The item is nil if the row has none.
    FGrid.ValidatePopupMenu(item, this, menu);
    // A menu asked for from the keyboard has no useful mouse position, so it opens at the editor's
    // lower left corner.
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(QPoint(0, height()));
    event->accept();
    menu.exec(at);
}

// ---- delegate

TtlSelectListGridDelegate::TtlSelectListGridDelegate(TtlQueryBuilderSelectListControl& grid)
    : QStyledItemDelegate(&grid), FGrid(grid)
{
}

// The editor is tied to its grid column and row for life. When rows or columns shift it cannot
// follow, which is why RebuildColumns and DeleteRow close it. Its contents come later, through
// setEditorData.
QWidget* TtlSelectListGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                                 const QModelIndex& index) const
{
    return new TtlQueryBuilderSelectListInplaceEdit(FGrid, FGrid.GridColumnOf(index), FGrid.GridRowOf(index), parent);
}

void TtlSelectListGridDelegate::setEditorData(QWidget* editor, const QModelIndex& /*index*/) const
{
    if (auto* edit = qobject_cast<TtlQueryBuilderSelectListInplaceEdit*>(editor)) {
        // Reloading an editor the user is typing in would drop the typing.
        if (!edit->property("loaded").toBool()) {
            // The view may call this again whenever the model reports changed texts, and
            // TextsChanged does so after each commit. The "loaded" mark makes the first call the
            // one that counts.
            edit->LoadFromGrid();
            edit->lineEdit()->selectAll();
            edit->setProperty("loaded", true);
        }
    }
}

// Called by the view when it commits an editor, for instance on a move to another cell. The text
// then takes the same way through CommitCellText as with Enter.
void TtlSelectListGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<TtlQueryBuilderSelectListInplaceEdit*>(editor))
        model->setData(index, edit->Text(), Qt::EditRole);
}

void TtlSelectListGridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                     const QModelIndex& /*index*/) const
{
    editor->setGeometry(option.rect);
}

// False means that the event goes on to the editor. It is returned for keys that Qt's delegate
// would otherwise use to commit, to close the editor or to move to the next cell.
bool TtlSelectListGridDelegate::eventFilter(QObject* editor, QEvent* event)
{
    // Enter and Escape belong to the editor: it commits or reloads and stays open.
    if (event->type() == QEvent::KeyPress && qobject_cast<TtlQueryBuilderSelectListInplaceEdit*>(editor) != nullptr) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
            return false;
        // Without the grid's tab option Tab leaves the grid, as it does from a cell without editor.
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !FGrid.tabKeyNavigation())
            return false;
    }
    // Anything else, such as the loss of focus, is left to Qt's delegate, which then commits and
    // closes the editor.
    return QStyledItemDelegate::eventFilter(editor, event);
}

// Paints a cell in layers: the background, then a check box or a text. Check boxes are drawn from
// the item's state, since GetCellText has nothing for those columns.
void TtlSelectListGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int column = FGrid.GridColumnOf(index), row = FGrid.GridRowOf(index);
    const int kind = FGrid.KindOf(column);
    const QRect r = option.rect;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // The toolbar column is just a plain ground here; its buttons are widgets that LayoutToolbar
    // puts on top.
    if (column < FGrid.FixedCols()) {
        painter->fillRect(r, option.palette.color(QPalette::Button));
        return;
    }
    painter->fillRect(r, option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
    TtlSelectItem* item = FGrid.RowItem(row);
    // An item that cannot be output still shows its Output box, drawn disabled and unchecked. The
    // Grouping box appears only where the item has an expression to group by.
    if ((kind == slcSelect || kind == slcGrouping) && item != nullptr) {
        if (kind == slcSelect)
            DrawCheckBox(*painter, r, item->CanBeOutput() && item->Output() ? 1 : 0, item->CanBeOutput(), &FGrid);
        else if (IsExpressionItem(item->Expression()))
            DrawCheckBox(*painter, r, item->Grouping() ? 1 : 0, true, &FGrid);
        return;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    // The clip, font and pen set here must not reach the cells painted next, hence the save and
    // restore around them.
    painter->save();
    painter->setClipRect(r);
    painter->setFont(option.font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(r.adjusted(2, 1, -1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
}

// ---- the grid

TtlQueryBuilderSelectListControl::TtlQueryBuilderSelectListControl(TtlSelectList& selectList, QWidget* parent)
    : TtlDrawGridBase(parent), FSelectList(&selectList)
{
    // Has to run before the first Refresh below, which already loads glyphs for the buttons.
    InitSelectListGridResources();
    // -1 marks a kind without a column, which is the case for all of them until the first rebuild.
    FKindColumn.fill(-1);
    FModel = std::make_unique<TtlSelectListGridModel>(*this);
    FIndicator = new TtlSelectListIndicatorHeader(this);
    setVerticalHeader(FIndicator);
    setModel(FModel.get());
    FDelegate = new TtlSelectListGridDelegate(*this);
    setItemDelegate(FDelegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // With CurrentChanged among the triggers, moving to a cell opens its editor at once. The edit
    // override refuses the cells that cannot be edited and the moves made while the focus is
    // elsewhere.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked);
    setCornerButtonEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setFixedHeight(HeaderHeight);
    horizontalHeader()->setMinimumSectionSize(4);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    FToggleButton = new QToolButton(this);
    FToggleButton->setAutoRaise(true);
    // Without a focus policy a click on the button does not take the focus from an open editor.
    FToggleButton->setFocusPolicy(Qt::NoFocus);
    FToggleButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(FToggleButton, &QToolButton::clicked, this, [this] { ToggleToolbarColumn(); });
    connect(FIndicator, &QHeaderView::sectionMoved, this, &TtlQueryBuilderSelectListControl::RowMoved);
    // The select list may go before the grid (a new statement): the grid then shows nothing.
    QPointer<TtlQueryBuilderSelectListControl> self(this);
    // The handler stays with the select list and may run after the grid has gone, so it holds the
    // grid by a guarded pointer. A nil FSelectList is what RowItem, Refresh and the drop tests
    // check for.
    ChainOnDestroy(selectList, [self](TtlQueryBuilderControlOwner&) {
        if (self != nullptr) {
            self->FSelectList = nullptr;
            self->FButtons.clear();
        }
    });
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    // A column dropped on the header goes before the trailing empty row.
    horizontalHeader()->setAcceptDrops(true);
    horizontalHeader()->viewport()->setAcceptDrops(true);
    // Headers receive mouse and drag events on their own viewports and not through the grid, so
    // both viewports are watched from here.
    horizontalHeader()->viewport()->installEventFilter(this);
    FIndicator->viewport()->installEventFilter(this);
    FIndicator->setContextMenuPolicy(Qt::CustomContextMenu);
    // Below the last row logicalIndexAt gives -1, hence grid row 0, for which ShowRowPopup finds
    // no item and opens nothing.
    connect(FIndicator, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowRowPopup(FIndicator->mapToGlobal(pos), FIndicator->logicalIndexAt(pos) + 1); });
    Refresh();
}

// The flag keeps LayoutToolbar from making new buttons while the grid is taken apart.
TtlQueryBuilderSelectListControl::~TtlQueryBuilderSelectListControl()
{
    FDestroying = true;
    FDiscardedButtons.clear();
    for (TtlSelectListToolbarButton* b : FButtons)
        delete b;
    FButtons.clear();
    // FModel is a member and is destroyed before the view's base class, so the view has to let go
    // of it here.
    setModel(nullptr);
}

// Loads a glyph on first use and keeps it for all grids. Entries of a std::map stay in place when
// others are added, so the returned reference remains good.
const QPixmap& TtlQueryBuilderSelectListControl::Glyph(const char* name) const
{
    static std::map<std::string, QPixmap> glyphs;
    QPixmap& pixmap = glyphs[name];
    if (pixmap.isNull())
        pixmap.load(QStringLiteral(":/qbgrid/") + QString::fromLatin1(name));
    return pixmap;
}

// The one translation from grid row to item: row 1 is item 0. The header row, a row past the end
// and a select list that has gone all give nil, and the callers rely on that instead of checking
// ranges themselves.
TtlSelectItem* TtlQueryBuilderSelectListControl::RowItem(int row) const
{
    return FSelectList != nullptr && row >= 1 && row <= FSelectList->Count() ? FSelectList->Items(row - 1) : nullptr;
}

// Gives the kind of a grid column, or -1 for the fixed columns and anything outside. The criteria
// are the one kind with several columns: if they run from 9 to 11, each of the three answers
// slcConditions, and the caller finds the criterion by subtracting 9.
int TtlQueryBuilderSelectListControl::KindOf(int column) const
{
    if (column < FixedCols() || column >= FColCount)
        return -1;
    if (FKindColumn[slcConditions] >= 0 && column >= FKindColumn[slcConditions] && column <= FLastCriteriaColumn)
        return slcConditions;
    for (int k = 0; k < kSelectListColumnKinds; ++k)
        if (FKindColumn[k] == column)
            return k;
    return -1;
}

// Turns grid coordinates into the model's by taking one off both, as the header row and the
// indicator column are not part of the model.
QModelIndex TtlQueryBuilderSelectListControl::IndexOf(int column, int row) const
{
    return FModel->index(row - 1, column - 1);
}

void TtlQueryBuilderSelectListControl::Refresh()
{
    // A model change processed inside a commit refreshes once the view's editing is over.
    if (FCommitting) {
        PostRefresh();
        return;
    }
    // Font and colours come first, because RebuildColumns measures captions and expressions with
    // the font set here.
    ApplyBuilderSettings();
    RebuildColumns();
    setTabKeyNavigation(Options().AcceptTabs());
}

// Works out anew which columns and rows there are and resets the model to that shape. A reset
// makes the view forget the current cell and the editor, so both are noted before and restored
// after it, and the widths the user set are carried over.
void TtlQueryBuilderSelectListControl::RebuildColumns()
{
    if (FRefreshing)
        return;
    // While the flag is set, CommitCellText refuses, so an editor closed by the reset cannot write
    // into a row that may have changed, and restoring the current cell does not report a row
    // click. The guard clears it at every way out, exceptions included.
    FRefreshing = true;
    struct Reset {
        bool& Flag;
        ~Reset() { Flag = false; }
    } reset{FRefreshing};
    const QModelIndex current = currentIndex();
    int x = current.isValid() ? GridColumnOf(current) : -1;
    const int y = current.isValid() ? GridRowOf(current) : -1;
    // The editor comes back only while the focus stays in the grid: a commit made because the
    // user went to another widget must not pull the focus back to the cell.
    QWidget* focus = QApplication::focusWidget();
    const bool editing = state() == QAbstractItemView::EditingState;
    const bool reopen = editing && (focus == nullptr || focus == this || isAncestorOf(focus));

    // Widths: the options, overwritten by what the user sized.
    const TtlSelectListOptions& options = Options();
    // The widths are read by column kind further down, so their order here has to be that of the
    // kinds.
    std::array<int, kSelectListColumnKinds> widths = {
        options.SelectColumnWidth(),       options.ExpressionColumnWidth(),   options.AggregateColumnWidth(),
        options.AliasColumnWidth(),        options.SortTypeColumnWidth(),     options.SortOrderColumnWidth(),
        options.GroupingColumnWidth(),     options.GroupingTypeColumnWidth(), options.ConditionsTypeColumnWidth(),
        options.ConditionsColumnWidth()};
    std::vector<int> criteriaWidths;
    std::array<bool, kSelectListColumnKinds> shown{};
    // Reads the widths as the view has them now, under the old column numbers, which is why it
    // comes before FKindColumn is filled again. Kinds that had a column are marked as shown and
    // keep their width.
    for (int k = 0; k < kSelectListColumnKinds; ++k)
        if (FKindColumn[k] >= 0 && k != slcConditions && FKindColumn[k] - 1 < horizontalHeader()->count()) {
            widths[k] = columnWidth(FKindColumn[k] - 1);
            shown[static_cast<std::size_t>(k)] = true;
        }
    // Criteria columns can be sized one by one, so their widths are kept in a list of their own,
    // from left to right.
    if (FKindColumn[slcConditions] >= 0)
        for (int c = FKindColumn[slcConditions]; c <= FLastCriteriaColumn && c - 1 < horizontalHeader()->count(); ++c)
            criteriaWidths.push_back(columnWidth(c - 1));

    const int oldFixed = FFixedCols;
    const int count = FSelectList != nullptr ? FSelectList->Count() : 0;
    // The header row counts as a row here: three items make 4, and the model is later given one
    // less.
    FRowCount = count + 1;
    FCriteriaColumnCount = MinCriteriaColumns;
    // Leaves one empty criteria column beyond the fullest row. Were the minimum 3, a row with two
    // criteria would keep it at 3 and a row with three would raise it to 4.
    for (int i = 0; i < count; ++i) {
        const int n = FSelectList->Items(i)->CriteriaCount();
        if (n >= FCriteriaColumnCount)
            FCriteriaColumnCount = n + 1;
    }
    const bool anyGrouping = FSelectList != nullptr && FSelectList->AnyGrouping();
    FColumns.clear();
    for (int k = 0; k < kSelectListColumnKinds; ++k) {
        // The two ways of grouping have different columns. The MS style has one Group By column in
        // place of Aggregate, Grouping and Criteria for. The other style leaves out Group By, and
        // shows Criteria for only once some item is grouped.
        if (options.UseMSStyleGrouping()) {
            if (k == slcAggregate || k == slcGrouping || k == slcConditionsType)
                continue;
        } else if (k == slcGroupingType || (k == slcConditionsType && !anyGrouping)) {
            continue;
        }
        FColumns.push_back(static_cast<TtlQueryBuilderSelectListControlColumn>(k));
    }
    FKindColumn.fill(-1);
    const int fixed = options.ShowToolbarColumn() ? 2 : 1;
    FFixedCols = fixed;
    // When the toolbar column came or went, the data columns moved by one, and the current column
    // moves with them: 3 becomes 4 when it appears.
    if (x >= 0 && fixed != oldFixed)
        x += fixed - oldFixed;
    // Gives each shown kind its first grid column. With 2 fixed columns and seven single kinds
    // before the criteria, the criteria start at 9.
    int next = fixed;
    for (TtlQueryBuilderSelectListControlColumn k : FColumns) {
        FKindColumn[k] = next;
        next += k == slcConditions ? FCriteriaColumnCount : 1;
    }
    FLastCriteriaColumn = FKindColumn[slcConditions] >= 0 ? FKindColumn[slcConditions] + FCriteriaColumnCount - 1 : -1;
    // The criteria are already one of the kinds counted, hence the 1 taken off: 2 fixed, 8 kinds
    // and 3 criteria columns make 12, numbered 0 to 11.
    FColCount = fixed + static_cast<int>(FColumns.size()) + FCriteriaColumnCount - 1;

    // The editor goes with the reset; it comes back on the current cell below.
    if (editing && currentIndex().isValid())
        closePersistentEditor(currentIndex());
    FModel->BeginReset();
    // The model holds neither the header row nor the indicator column, so each count is one less
    // than the grid's.
    FModel->Reshape(FRowCount - 1, FColCount - 1);
    FModel->EndReset();

    if (options.ShowToolbarColumn())
        setColumnWidth(0, 4 * ToolbarButtonSize + 2);
    for (TtlQueryBuilderSelectListControlColumn k : FColumns) {
        if (k == slcConditions) {
            // A criteria column that did not exist before gets the width from the options.
            for (int i = 0; i < FCriteriaColumnCount; ++i)
                setColumnWidth(FKindColumn[k] + i - 1,
                               i < static_cast<int>(criteriaWidths.size()) ? criteriaWidths[static_cast<std::size_t>(i)]
                                                                           : options.ConditionsColumnWidth());
        } else {
            int width = widths[k];
            // A column shown for the first time is at least as wide as its caption in this font
            // (the option widths suit a smaller one); what the user sized stays as sized.
            if (!shown[static_cast<std::size_t>(k)]) {
                // Measured after the reset, when the model already answers for the new column
                // numbers.
                const QString caption = FModel->headerData(FKindColumn[k] - 1, Qt::Horizontal, Qt::DisplayRole).toString();
                width = std::max(width, horizontalHeader()->fontMetrics().horizontalAdvance(caption) + 12);
                width = std::max(width, ReadableWidth(k));
            }
            setColumnWidth(FKindColumn[k] - 1, width);
        }
    }
    // The cell may be gone, for example after the last rows were removed; the grid is then left
    // without a current cell.
    if (x >= 1 && x < FColCount && y >= 1 && y < FRowCount) {
        selectionModel()->setCurrentIndex(IndexOf(x, y), QItemSelectionModel::ClearAndSelect);
        // Setting the current cell can already have opened the editor through the CurrentChanged
        // trigger, so the state is asked before opening one.
        if (reopen && CanEditCell(x, y) && state() != QAbstractItemView::EditingState)
            QTableView::edit(IndexOf(x, y));
    }
    viewport()->update();
    // Comes last, since the buttons are placed by the cells' final rectangles.
    LayoutToolbar();
}

// Gives the width at which a column's typical texts can be read, or 0 for kinds without such a
// rule, which leaves the caller's width as it is.
int TtlQueryBuilderSelectListControl::ReadableWidth(TtlQueryBuilderSelectListControlColumn kind)
{
    // The choices of a list column and the expressions of the rows are read whole, with room for
    // the editor's button; a very long expression is left to the user to widen for.
    const QFontMetrics metrics(font());
    const int column = FKindColumn[kind];
    const int button = style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 10;
    int widest = 0;
    auto take = [&](const std::u16string& text) {
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdU16String(text)));
    };
    switch (kind) {
    case slcSortType:
    case slcConditionsType:
        // Row 1 can stand for all rows, as the choices of these two kinds do not depend on the
        // item.
        for (const std::u16string& text : GetPickListItems(column, 1))
            take(text);
        break;
    case slcExpression:
        // At most 200 rows are measured, to keep the rebuild of a long list short.
        for (int row = 1; row < FRowCount && row <= 200; ++row)
            take(GetCellText(column, row));
        // The limit applies to the text alone; the room for the button is added afterwards.
        widest = std::min(widest, 320);
        break;
    default: return 0;
    }
    return widest > 0 ? widest + button : 0;
}

// Counts from 0 without the header, unlike the row numbers used elsewhere in the grid: the first
// item is 0, and -1 means no current cell.
int TtlQueryBuilderSelectListControl::GetRow() const
{
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

// Takes the same count from 0 as GetRow. The current column is kept; without one the Expression
// column is taken.
void TtlQueryBuilderSelectListControl::SetRow(int index)
{
    const int column = currentIndex().isValid() ? currentIndex().column() : std::max(0, FKindColumn[slcExpression] - 1);
    setCurrentIndex(FModel->index(index, column));
}

// Counts data columns from 0, leaving out the fixed ones: model column 3 with two fixed columns is
// 3 + 1 - 2 = 2. SetColumn goes the other way, 2 + 2 - 1 = 3.
int TtlQueryBuilderSelectListControl::GetColumn() const
{
    return currentIndex().isValid() ? currentIndex().column() + 1 - FixedCols() : -1;
}

void TtlQueryBuilderSelectListControl::SetColumn(int index)
{
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    setCurrentIndex(FModel->index(row, index + FixedCols() - 1));
}

std::u16string TtlQueryBuilderSelectListControl::GetHeaderText(int column) const
{
    switch (KindOf(column)) {
    case slcSelect: return Caption16("tlQBGCSelect", "Output");
    case slcExpression: return Caption16("tlQBGCExpression", "Expression");
    case slcAggregate: return Caption16("tlQBGCAggregate", "Aggregate");
    case slcAlias: return Caption16("tlQBGCAlias", "Alias");
    case slcSortType: return Caption16("tlQBGCSortType", "Sort Type");
    case slcSortOrder: return Caption16("tlQBGCSortOrder", "Sort Order");
    case slcGrouping: return Caption16("tlQBGCGrouping", "Grouping");
    case slcGroupingType: return Caption16("tlQBGCGroupBy", "Group By");
    case slcConditionsType: return Caption16("tlQBGCCriteriaType", "Criteria for");
    case slcConditions:
        return column == FKindColumn[slcConditions] ? Caption16("tlQBGCCriteria", "Criteria") : Caption16("tlQBGCOr", "Or...");
    default: return {};
    }
}

// The text of a cell as the model has it now, empty for a row without an item. The delegate, the
// editor and the change events all take their texts from here.
std::u16string TtlQueryBuilderSelectListControl::GetCellText(int column, int row)
{
    TtlSelectItem* item = RowItem(row);
    if (item == nullptr)
        return {};
    switch (KindOf(column)) {
    case slcExpression: return item->GetExpressionText();
    case slcAggregate: return item->GetAggregateText();
    case slcAlias: return item->GetAliasText();
    case slcSortType: return item->GetSortTypeText();
    case slcSortOrder: return item->GetSortOrderText();
    case slcGroupingType: return item->GetCriteriaForText();
    case slcConditionsType:
        // An item that cannot have criteria shows nothing here, whatever criteria type it may
        // hold.
        if (!item->CanHaveWhereCriteria())
            return {};
        if (item->CriteriaType() == TtlSelectItem::ctForValues)
            return Caption16("tlQBConditionsTypeWhere", "For values");
        if (item->CriteriaType() == TtlSelectItem::ctForGroups)
            return Caption16("tlQBConditionsTypeHaving", "For groups");
        return {};
    case slcConditions:
        // A criterion is written with its left operand left out, which leaves a blank before it.
        return Trim(item->GetCriteriaText(column - FKindColumn[slcConditions]));
    // The check columns end up here with no text; CheckText gives their state as 1 or 0 instead.
    default: return {};
    }
}

// Any kind other than Output is read as Grouping, so it may be asked for the two check columns
// only.
std::u16string TtlQueryBuilderSelectListControl::CheckText(int column, TtlSelectItem& item) const
{
    const int kind = KindOf(column);
    const bool on = kind == slcSelect ? item.Output() : item.Grouping();
    return on ? u"1" : u"0";
}

// Writes a text to the item, framed by the two cell events. OnGridCellChanging may replace the new
// text or forbid the change. Errors thrown by the item's setters are not caught here;
// CommitCellText does that.
void TtlQueryBuilderSelectListControl::SetCellText(int column, int row, std::u16string_view text)
{
    TtlSelectItem* item = RowItem(row);
    if (item == nullptr)
        return;
    const int kind = KindOf(column);
    const bool check = kind == slcSelect || kind == slcGrouping;
    const std::u16string oldText = check ? CheckText(column, *item) : GetCellText(column, row);
    std::u16string newText(text);
    bool allow = true;
    TtlQueryBuilder* builder = Builder();
    if (builder != nullptr && builder->OnGridCellChanging)
        builder->OnGridCellChanging(*builder, *FSelectList->UnionSubQuery(), *FSelectList, item, column, row, oldText,
                                    newText, allow);
    if (!allow)
        return;
    // Compared after the handler has run, so its version of the text decides whether anything is
    // written. OnGridCellChanged follows even if the text is the same as before.
    if (newText != oldText) {
        switch (kind) {
        case slcSelect: item->SetOutputByUser(newText == u"1"); break;
        case slcGrouping: item->SetGrouping(newText == u"1"); break;
        case slcExpression: item->SetExpressionText(newText); break;
        case slcAggregate: item->SetAggregateText(newText); break;
        case slcAlias: item->SetAliasText(newText); break;
        case slcSortType: item->SetSortTypeText(newText); break;
        case slcSortOrder: item->SetSortOrderText(newText); break;
        case slcGroupingType: item->SetCriteriaForText(newText); break;
        case slcConditionsType: {
            // The technical word and the localised caption are both understood, in any case and
            // with blanks around them: " having " gives type 2, any other text type 1. An empty
            // text leaves the type alone.
            const std::u16string typed = Upper(Trim(newText));
            if (!typed.empty())
                item->SetCriteriaType(
                    typed == u"HAVING" || typed == Upper(Caption16("tlQBConditionsTypeHaving", "For groups")) ? 2 : 1);
            break;
        }
        case slcConditions: item->SetCriteriaText(column - FKindColumn[slcConditions], newText); break;
        default: break;
        }
    }
    if (builder != nullptr && builder->OnGridCellChanged)
        builder->OnGridCellChanged(*builder, *FSelectList->UnionSubQuery(), *FSelectList, item, column, row, oldText,
                                   newText);
}

// The way in for edits by editor, mouse and keyboard. It returns false during a rebuild, for a row
// without an item and after a refusal.
bool TtlQueryBuilderSelectListControl::CommitCellText(int column, int row, std::u16string_view text)
{
    if (FRefreshing || RowItem(row) == nullptr)
        return false;
    bool ok = true;
    {
        // While this is set, a Refresh caused by the model change is only posted; a rebuild now
        // would take away the editor from which the commit may have come.
        FCommitting = true;
        struct Reset {
            bool& Flag;
            ~Reset() { Flag = false; }
        } reset{FCommitting};
        try {
            SetCellText(column, row, text);
        } catch (const std::exception& e) {
            ok = false;
            // Cleared before the message is shown: the box may run an event loop, and a posted
            // refresh that found the flag still set would post itself again and again.
            FCommitting = false;
            ShowError(e.what());
        }
    }
    // The model's texts, also after a refusal. A commit from inside the view's own editor
    // handling refreshes once that handling is over.
    PostRefresh();
    // Shows the new texts at once; the number and the widths of the columns follow with the queued
    // refresh.
    FModel->TextsChanged();
    return ok;
}

// Several requests before the event loop turns end in one refresh.
void TtlQueryBuilderSelectListControl::PostRefresh()
{
    if (FRefreshPosted)
        return;
    FRefreshPosted = true;
    QPointer<TtlQueryBuilderSelectListControl> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self == nullptr)
                return;
            // Cleared before the refresh, so a request that arises during it is posted and not
            // swallowed.
            self->FRefreshPosted = false;
            self->Refresh();
        },
        Qt::QueuedConnection);
}

// Lets the application's handler change a menu before it is shown. Without a builder widget or a
// handler the menu stays as built.
void TtlQueryBuilderSelectListControl::ValidatePopupMenu(TtlSelectItem* row, QWidget* control, QMenu& menu)
{
    if (BuilderWidget != nullptr && BuilderWidget->OnValidatePopupMenu)
        BuilderWidget->OnValidatePopupMenu(row, control, menu);
}

void TtlQueryBuilderSelectListControl::ApplyBuilderSettings()
{
    TtlQueryBuilder* builder = Builder();
    if (builder == nullptr)
        return;
    setFrameShape(builder->BorderStyle() == qbbsUltraFlat || builder->BorderStyle() == qbbsNone ? QFrame::NoFrame
                                                                                                : QFrame::StyledPanel);
    // The grid's font and colours come over what the grid would inherit, so a setting put back
    // to its default gives the inherited look again.
    const QWidget* above = BuilderWidget != nullptr ? static_cast<QWidget*>(BuilderWidget) : parentWidget();
    // Always starts from the parent's font and palette and never from the grid's own, which still
    // carry the previous settings.
    const QFont baseFont = above != nullptr ? above->font() : QApplication::font(this);
    const QPalette basePalette = above != nullptr ? above->palette() : QApplication::palette(this);
    TtlFont& gridFont = builder->GridFont();
    setFont(ToQFont(gridFont, baseFont));
    QPalette pal = basePalette;
    // An invalid colour means that none was set, and the inherited one stays.
    if (const QColor back = ToQColor(builder->GridColor(), basePalette); back.isValid())
        pal.setColor(QPalette::Base, back);
    if (const QColor text = ToQColor(gridFont.Color(), basePalette); text.isValid()) {
        pal.setColor(QPalette::Text, text);
        // The headers write their captions in this colour, so they follow the grid's font colour
        // too.
        pal.setColor(QPalette::ButtonText, text);
    }
    setPalette(pal);
}

// Grids without a builder share one set of default options, so a change made through one of them,
// such as hiding the toolbar column, shows in the others at their next refresh.
TtlSelectListOptions& TtlQueryBuilderSelectListControl::Options() const
{
    static TtlSelectListOptions defaults(nullptr);
    TtlQueryBuilder* builder = Builder();
    return builder != nullptr ? builder->SelectListOptions() : defaults;
}

bool TtlQueryBuilderSelectListControl::UseAltNames() const
{
    if (BuilderWidget != nullptr)
        return BuilderWidget->UseAltNames();
    return Builder() != nullptr && Builder()->UseAltNames();
}

bool TtlQueryBuilderSelectListControl::UseCustomExpressionBuilder() const
{
    return Builder() != nullptr && Builder()->UseCustomExpressionBuilder;
}

// An item can be sorted by under the same condition as it can have an alias; both sort columns
// depend on this.
bool TtlQueryBuilderSelectListControl::RowCanBeSorted(TtlSelectItem& item) const
{
    return item.CanHaveAlias();
}

// The rule for where an editor may open; the model's flags, the edit override, the rebuild and the
// key handling all ask it. The expression can be edited on every row that has an item, the
// trailing empty one included, where a new entry is begun. Aggregate, Group By and the criteria
// need an expression first. Check columns give false, as they are toggled and not edited.
bool TtlQueryBuilderSelectListControl::CanEditCell(int column, int row)
{
    TtlSelectItem* item = RowItem(row);
    if (item == nullptr)
        return false;
    switch (KindOf(column)) {
    case slcExpression: return true;
    case slcAlias: return item->CanHaveAlias();
    case slcSortType:
    case slcSortOrder: return RowCanBeSorted(*item);
    case slcAggregate:
    case slcGroupingType: return item->Expression() != nullptr;
    case slcConditionsType:
    case slcConditions: return item->Expression() != nullptr && item->CanHaveWhereCriteria();
    default: return false;
    }
}

// Decides between an arrow, an ellipsis button and plain text. The Expression cell shows the
// ellipsis when there is a custom expression editor to run or a sub-query to go to, and its pick
// list otherwise.
TtlCellEditStyle TtlQueryBuilderSelectListControl::GetCellEditStyle(int column, int row)
{
    TtlSelectItem* item = RowItem(row);
    switch (KindOf(column)) {
    case slcExpression:
        return UseCustomExpressionBuilder() || (item != nullptr && CountProxiesOf(item->Expression()) > 0)
                   ? TtlCellEditStyle::Ellipsis
                   : TtlCellEditStyle::PickList;
    case slcAggregate:
    case slcSortType:
    case slcSortOrder:
    case slcGroupingType:
    case slcConditionsType: return TtlCellEditStyle::PickList;
    case slcConditions: {
        // Tested before the ellipsis: an expression that is itself a condition can just be
        // compared with True or False, so its criteria get a list even when there is a custom
        // expression editor.
        if (item != nullptr && IsExpressionItem(item->Expression()) &&
            static_cast<TSQLExpressionItem*>(item->Expression())->IsCondition())
            return TtlCellEditStyle::PickList;
        if (UseCustomExpressionBuilder() ||
            (item != nullptr && CountProxiesOf(item->Criteria(column - FKindColumn[slcConditions])) > 0))
            return TtlCellEditStyle::Ellipsis;
        return TtlCellEditStyle::Plain;
    }
    default: return TtlCellEditStyle::Plain;
    }
}

// Lists the fields of the block's datasources, written so that they can stand in the SQL text. A
// table with alias o and a field ID gives o.* and o.ID.
std::vector<std::u16string> TtlQueryBuilderSelectListControl::ExpressionChoices()
{
    std::vector<std::u16string> list;
    TtlBaseSQLContext* context = FSelectList != nullptr ? FSelectList->SQLContext() : nullptr;
    if (context == nullptr || FSelectList->UnionSubQuery() == nullptr)
        return list;
    TtlBaseSyntaxProvider* provider = context->SyntaxProvider();
    TSQLBuilder& builder = context->SQLBuilderPlain();
    const TtlIdentQuotation quoting = builder.QuoteIdentifiers();
    for (TtlDatasource* ds : FSelectList->UnionSubQuery()->Datasources()) {
        TSQLFromSource* source = ds->SourceNode();
        if (source == nullptr)
            continue;
        // The alias goes before the object's name, because it is the name by which the rest of the
        // statement knows the source. A source with neither is left out, as its fields could not
        // be qualified.
        std::u16string prefix;
        if (source->Alias() != nullptr && source->Alias()->Alias() != nullptr)
            prefix = NodeToSQLText(*source->Alias()->Alias(), builder);
        else if (dynamic_cast<TtlDataSourceObject*>(ds) != nullptr && source->InheritsFrom(TSQLFromObject::Class) &&
                 static_cast<TSQLFromObject*>(source)->Name() != nullptr)
            prefix = NodeToSQLText(*static_cast<TSQLFromObject*>(source)->Name(), builder);
        else
            continue;
        // Without a syntax provider the entry for all columns is offered as well.
        if (provider == nullptr || provider->IsShowAllColumnsItem())
            list.push_back(prefix + u".*");
        TtlMetadataFieldsList& fields = source->Fields();
        for (int i = 0; i < fields.Count(); ++i) {
            TtlMetadataField* field = fields.Items(i);
            std::u16string text;
            if (UseAltNames() && !field->AltName.empty()) {
                const std::u16string& alt = field->AltName;
                // Alternative names are quoted here by hand, by the context's setting: never for
                // icNone, always for icAll, and otherwise only if the name is not a plain
                // identifier. With double quotes, Order Date becomes "Order Date" while OrderDate
                // stays bare.
                if (quoting == TtlIdentQuotation::icNone ||
                    (quoting != TtlIdentQuotation::icAll && context->IsPlainIdentifier(alt)))
                    text = alt;
                else
                    text = QuoteIdentifier(alt, provider != nullptr ? provider->GetIdentQuoteBegin() : u"\"",
                                           provider != nullptr ? provider->GetIdentQuoteEnd() : u"\"");
            } else {
                text = NodeToSQLText(field->Name(), builder);
            }
            list.push_back(prefix + u"." + text);
        }
    }
    return list;
}

// Replaces what the list held before; nothing is appended.
void TtlQueryBuilderSelectListControl::GetPickListItems(int column, int row, std::vector<std::u16string>& list)
{
    list = GetPickListItems(column, row);
}

std::vector<std::u16string> TtlQueryBuilderSelectListControl::GetPickListItems(int column, int row)
{
    std::vector<std::u16string> list;
    TtlSelectItem* item = RowItem(row);
    if (FSelectList == nullptr)
        return list;
    TtlBaseSyntaxProvider* provider = FSelectList->SQLContext() != nullptr ? FSelectList->SQLContext()->SyntaxProvider() : nullptr;
    switch (KindOf(column)) {
    case slcExpression: return ExpressionChoices();
    case slcSortType: {
        const std::u16string asc = Caption16("tlQBSortTypeAscending", "Ascending");
        const std::u16string desc = Caption16("tlQBSortTypeDescending", "Descending");
        // The empty entry lets the user take the sorting off again.
        list = {std::u16string(), asc, desc};
        // Adds each direction with each ending, for example "Ascending Nulls First", which makes
        // seven entries in all. Both the dialect and the option have to allow it.
        if (provider != nullptr && provider->IsSupportNullsOrdering() && Options().ShowNullOrderingInSortTypeColumn())
            for (const std::u16string* t : {&asc, &desc})
                for (const char16_t* suffix : {u" Nulls First", u" Nulls Last"})
                    list.push_back(*t + suffix);
        return list;
    }
    case slcSortOrder: {
        // The choices are the places in the sort order. With two sorted items, one of them can be
        // put at 1 or 2, while an item not sorted yet is also offered 3, the next free place.
        const auto& sorted = FSelectList->SortedItems();
        int k = static_cast<int>(sorted.size());
        if (item != nullptr && std::find(sorted.begin(), sorted.end(), item) == sorted.end())
            ++k;
        for (int i = 1; i <= k; ++i)
            list.push_back(Utf8ToUtf16(std::to_string(i)));
        return list;
    }
    case slcAggregate:
        if (item != nullptr)
            list = item->GetAggregateNames();
        return list;
    case slcGroupingType:
        if (item != nullptr)
            list = item->GetCriteriaForChoices();
        return list;
    case slcConditionsType:
        return {Caption16("tlQBConditionsTypeWhere", "For values"), Caption16("tlQBConditionsTypeHaving", "For groups")};
    case slcConditions:
        // The criteria cells have choices only where GetCellEditStyle gives them a list, so the
        // two always agree.
        if (GetCellEditStyle(column, row) == TtlCellEditStyle::PickList)
            list = {u"= True", u"= False"};
        return list;
    default: return list;
    }
}

// In viewport coordinates. The header row and the indicator column lie outside the viewport and
// give an empty rectangle.
QRect TtlQueryBuilderSelectListControl::CellRect(int column, int row) const
{
    if (column < 1 || row < 1)
        return {};
    return visualRect(IndexOf(column, row));
}

QRect TtlQueryBuilderSelectListControl::CheckBoxRect(int column, int row) const
{
    const QRect cell = CellRect(column, row);
    if (cell.isEmpty())
        return {};
    const int w = GetCheckBoxGlyphSize().width();
    const int h = GetCheckBoxGlyphSize().height();
    // QRect's right and bottom are the last pixels inside, hence the 1 added: a cell from 10 to 49
    // has its middle at 30, and a box 13 wide starts at 24. The cut with the cell keeps the box
    // within a cell smaller than itself.
    const QPoint c((cell.left() + cell.right() + 1) / 2, (cell.top() + cell.bottom() + 1) / 2);
    return QRect(c.x() - w / 2, c.y() - h / 2, w, h).intersected(cell);
}

// Shared by the Space key and the mouse. A box that cannot be used is left as it is and gives
// false. The change goes through CommitCellText, so the cell events and the handling of refusals
// apply as for a typed text.
bool TtlQueryBuilderSelectListControl::ToggleCheckCell(int column, int row)
{
    TtlSelectItem* item = RowItem(row);
    const int kind = KindOf(column);
    if (item == nullptr || (kind != slcSelect && kind != slcGrouping))
        return false;
    if (kind == slcSelect ? !item->CanBeOutput() : !IsExpressionItem(item->Expression()))
        return false;
    return CommitCellText(column, row, CheckText(column, *item) == u"1" ? u"0" : u"1");
}

void TtlQueryBuilderSelectListControl::ToggleToolbarColumn()
{
    Options().SetShowToolbarColumn(!Options().ShowToolbarColumn());
    Refresh();
}

std::vector<TtlSelectListToolbarButton*> TtlQueryBuilderSelectListControl::ToolbarButtons() const
{
    return FButtons;
}

// Covers the corner where the two headers meet and is at least 8 pixels wide. The glyph shows what
// a click will do: collapse while the toolbar column is shown, expand while it is hidden.
void TtlQueryBuilderSelectListControl::PlaceToggleButton()
{
    const int f = frameWidth();
    FToggleButton->setGeometry(f, f, std::max(8, verticalHeader()->width()), horizontalHeader()->height());
    const QPixmap& strip = Glyph(FFixedCols == 2 ? "TLQBGRIDTOOLBAR_COLLAPSE" : "TLQBGRIDTOOLBAR_EXPAND");
    FToggleButton->setIcon(StripIcon(strip));
    FToggleButton->setIconSize(QSize(8, 12));
    FToggleButton->raise();
}

// Makes the four buttons of each visible row anew instead of moving the old ones. It runs after
// each rebuild, resize and scroll, as the buttons are tied to a row's item and place.
void TtlQueryBuilderSelectListControl::LayoutToolbar()
{
    // The old buttons go later: one of them may be running the click that brought us here.
    for (TtlSelectListToolbarButton* b : FButtons) {
        b->hide();
        FDiscardedButtons.emplace_back(b);
    }
    FButtons.clear();
    if (FDestroying)
        return;
    PlaceToggleButton();
    if (FFixedCols == 2 && FModel->rowCount() > 0 && FSelectList != nullptr) {
        // rowAt gives -1 when no row lies at the top edge; the rows are then taken from the first.
        const int first = std::max(0, rowAt(0));
        const int last = FSelectList->Count() - 1;
        const int s = ToolbarButtonSize;
        struct Command {
            const char* Glyph;
            const char* Key;
            const char* Text;
        } const commands[] = {{"TLQBGRIDTOOLBAR_UP", "tlQBMoveUp", "Move Up"},
                              {"TLQBGRIDTOOLBAR_DOWN", "tlQBMoveDown", "Move Down"},
                              {"TLQBGRIDTOOLBAR_INSERT", "tlQBInsertEmtyItem", "Insert Empty Item"},
                              {"TLQBGRIDTOOLBAR_DELETE", "tlQBRemoveItem", "Remove Item"}};
        for (int r = first; r < FModel->rowCount(); ++r) {
            // Stops at the first row below the visible part, so a long list does not make buttons
            // for all of its rows.
            const QRect cell = visualRect(FModel->index(r, 0));
            if (cell.top() >= viewport()->height() || cell.isEmpty())
                break;
            TtlSelectItem* item = FSelectList->Items(r);
            for (int i = 0; i < 4; ++i) {
                auto* button = new TtlSelectListToolbarButton(item, viewport());
                button->setAutoRaise(true);
                button->setFocusPolicy(Qt::NoFocus);
                button->setIcon(StripIcon(Glyph(commands[i].Glyph)));
                button->setIconSize(QSize(s - 2, s - 2));
                button->setToolTip(Caption(commands[i].Key, commands[i].Text));
                button->setGeometry(cell.left() + i * s + 1, cell.top() + 2, s, s);
                const bool notLast = r != last;
                // In four rows, 0 to 3, row 3 is the trailing empty one and has all its buttons
                // disabled; row 0 has just Move Up disabled. Row 2 keeps Move Down enabled, but
                // MoveRowDown does nothing there.
                button->setEnabled(i == 0 ? notLast && r != 0 : notLast);
                switch (i) {
                case 0: connect(button, &QToolButton::clicked, this, [this, item] { MoveRowUp(*item); }); break;
                case 1: connect(button, &QToolButton::clicked, this, [this, item] { MoveRowDown(*item); }); break;
                case 2: connect(button, &QToolButton::clicked, this, [this, item] { InsertEmptyRow(*item); }); break;
                default: connect(button, &QToolButton::clicked, this, [this, item] { DeleteRow(*item); }); break;
                }
                // The button's menu is its row's menu.
                button->setContextMenuPolicy(Qt::CustomContextMenu);
                connect(button, &QWidget::customContextMenuRequested, this, [this, button, r](const QPoint& pos) {
                    ShowRowPopup(button->mapToGlobal(pos), r + 1);
                });
                button->show();
                FButtons.push_back(button);
            }
        }
    }
    // The queued call runs after the present click has returned, when no discarded button is in
    // use any more.
    if (!FDiscardedButtons.empty())
        QMetaObject::invokeMethod(this, [this] { FDiscardedButtons.clear(); }, Qt::QueuedConnection);
}

void TtlQueryBuilderSelectListControl::MoveRowUp(TtlSelectItem& row)
{
    const int i = FSelectList->IndexOf(&row);
    // The first row cannot go up, and the trailing empty row has to stay last.
    if (i <= 0 || i >= FSelectList->Count() - 1)
        return;
    FSelectList->MoveItem(i, i - 1);
    // Refresh restores the cell at its old position, so the row is set after it for the current
    // cell to follow the moved item.
    Refresh();
    SetRow(i - 1);
}

void TtlQueryBuilderSelectListControl::MoveRowDown(TtlSelectItem& row)
{
    const int i = FSelectList->IndexOf(&row);
    if (i < 0 || i >= FSelectList->Count() - 1)
        return;
    // The trailing empty row stays last.
    if (i + 1 >= FSelectList->Count() - 1)
        return;
    FSelectList->MoveItem(i, i + 1);
    Refresh();
    SetRow(i + 1);
}

// The new item takes the place of the given row, which moves down by one. The current cell keeps
// its position, so if it was on that row it is now on the new one.
void TtlQueryBuilderSelectListControl::InsertEmptyRow(TtlSelectItem& row)
{
    const int i = FSelectList->IndexOf(&row);
    if (i < 0 || i >= FSelectList->Count() - 1)
        return;
    FSelectList->InsertItem(i);
    Refresh();
}

void TtlQueryBuilderSelectListControl::DeleteRow(TtlSelectItem& row)
{
    const int i = FSelectList->IndexOf(&row);
    if (i < 0 || i >= FSelectList->Count() - 1)
        return;
    // The editor knows its row by number alone. Left open, it would write its text into the item
    // that moves up into the deleted one's place.
    if (state() == QAbstractItemView::EditingState && currentIndex().isValid())
        closePersistentEditor(currentIndex());
    {
        TtlModelUpdate update(*FSelectList);
        // From here on the reference names a destroyed item, so nothing after this may use it.
        delete &row;
        FSelectList->Changed();
    }
    Refresh();
}

QMenu* TtlQueryBuilderSelectListControl::RowPopupMenu(TtlSelectItem& row)
{
    auto* menu = new QMenu(this);
    // The menu is shown without waiting for it, so it has to free itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int i = FSelectList->IndexOf(&row);
    const int last = FSelectList->Count() - 1;
    QAction* up = menu->addAction(Caption("tlQBMoveUp", "Move Up"), this, [this, &row] { MoveRowUp(row); });
    // The shortcuts in this menu tell the user the keys; keyPressEvent is where they are acted on.
    up->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    up->setEnabled(i > 0 && i < last);
    QAction* down = menu->addAction(Caption("tlQBMoveDown", "Move Down"), this, [this, &row] { MoveRowDown(row); });
    down->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    down->setEnabled(i < last);
    menu->addSeparator();
    QAction* remove = menu->addAction(Caption("tlQBRemoveItem", "Remove Item"), this, [this, &row] { DeleteRow(row); });
    remove->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    remove->setEnabled(i < last);
    QAction* insert =
        menu->addAction(Caption("tlQBInsertEmtyItem", "Insert Empty Item"), this, [this, &row] { InsertEmptyRow(row); });
    insert->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
    insert->setEnabled(i < last);
    ValidatePopupMenu(&row, this, *menu);
    return menu;
}

// A press outside the rows finds no item and opens no menu.
void TtlQueryBuilderSelectListControl::ShowRowPopup(const QPoint& globalPos, int row)
{
    if (TtlSelectItem* item = RowItem(row))
        RowPopupMenu(*item)->popup(globalPos);
}

void TtlQueryBuilderSelectListControl::RowMoved(int /*logical*/, int oldVisual, int newVisual)
{
    // Putting the section back emits sectionMoved once more; the flag stops that second call.
    if (FMovingRows)
        return;
    // The header only carried the drag: the select list takes the move and the header is put
    // back in its natural order.
    FMovingRows = true;
    FIndicator->moveSection(newVisual, oldVisual);
    FMovingRows = false;
    if (FSelectList == nullptr)
        return;
    // The trailing empty row cannot be dragged, and nothing can be dropped at or after it: with 4
    // rows the moves stay within 0 to 2. The header is already back in order by now, so a refused
    // move leaves no trace.
    const int last = FSelectList->Count() - 1;
    if (oldVisual >= last || newVisual >= last)
        return;
    FSelectList->MoveItem(oldVisual, newVisual);
    Refresh();
    SetRow(newVisual);
}

// Also receives the keys that an open editor passes on, so moving and deleting rows with Ctrl work
// during editing.
void TtlQueryBuilderSelectListControl::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    const int column = GridColumnOf(current), row = GridRowOf(current);
    TtlSelectItem* item = RowItem(row);
    if (item != nullptr) {
        const int kind = KindOf(column);
        const bool last = FSelectList->IndexOf(item) == FSelectList->Count() - 1;
        // Space toggles a check cell here, before the view could use the key for its selection.
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier &&
            (kind == slcSelect || kind == slcGrouping)) {
            ToggleCheckCell(column, row);
            event->accept();
            return;
        }
        // The four row commands are accepted even on the trailing empty row, where they do
        // nothing, so that the view does not take Ctrl+Up or Ctrl+Down as its own navigation.
        if (event->modifiers() == Qt::ControlModifier) {
            switch (event->key()) {
            case Qt::Key_Up:
                if (!last)
                    MoveRowUp(*item);
                event->accept();
                return;
            case Qt::Key_Down:
                if (!last)
                    MoveRowDown(*item);
                event->accept();
                return;
            case Qt::Key_Insert:
                if (!last)
                    InsertEmptyRow(*item);
                event->accept();
                return;
            case Qt::Key_Delete:
                if (!last)
                    DeleteRow(*item);
                event->accept();
                return;
            default: break;
            }
        }
    }
    // A typed character on a cell that cannot be edited goes nowhere (no search in the column).
    const QString text = event->text();
    // Backspace and printable characters count as typing. Arrows and other keys without text go on
    // to the view below.
    if (text.size() == 1 && (text[0] == u'\b' || text[0].unicode() >= 32) && !CanEditCell(column, row)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool TtlQueryBuilderSelectListControl::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Typing reaches the editor only on an editable cell.
    if (!CanEditCell(GridColumnOf(index), GridRowOf(index)))
        return false;
    // A current cell set by a refresh or from elsewhere (the structure tree, the model) opens no
    // editor while the focus is outside the grid: the editor would take the focus from where the
    // user put it.
    if (trigger == QAbstractItemView::CurrentChanged) {
        QWidget* focus = QApplication::focusWidget();
        if (focus != nullptr && focus != this && !isAncestorOf(focus))
            return false;
    }
    // RebuildColumns reopens the editor by the view's edit with an index alone; that comes through
    // here with all triggers at once, so the focus test above does not stop it.
    return QTableView::edit(index, trigger, event);
}

void TtlQueryBuilderSelectListControl::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // A move to another cell, by keys or by the mouse, counts as a click on it.
    if (current.isValid() && current != previous && !FRefreshing)
        RowClicked();
}

// A click on another cell is reported on the press, through currentChanged, and once more here, so
// OnRowClick has to bear a second call for the same row.
void TtlQueryBuilderSelectListControl::mouseReleaseEvent(QMouseEvent* event)
{
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        RowClicked();
}

void TtlQueryBuilderSelectListControl::RowClicked()
{
    if (!OnRowClick)
        return;
    if (TtlSelectItem* item = RowItem(GridRowOf(currentIndex())))
        OnRowClick(*item);
}

// Takes over presses on the toolbar column and plain left presses on the check columns; the rest
// is Qt's. With both buttons down, or with a modifier on a check cell, the view handles the press.
void TtlQueryBuilderSelectListControl::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex hit = indexAt(event->position().toPoint());
    const Qt::MouseButtons b = event->buttons();
    if (hit.isValid() && (b == Qt::LeftButton || b == Qt::RightButton)) {
        const int column = GridColumnOf(hit), row = GridRowOf(hit);
        if (column < FixedCols()) {
            FocusRowFromFixedColumn(row);
            if (b == Qt::RightButton)
                ShowRowPopup(event->globalPosition().toPoint(), row);
            event->accept();
            return;
        }
        const int kind = KindOf(column);
        if (b == Qt::LeftButton && event->modifiers() == Qt::NoModifier && (kind == slcSelect || kind == slcGrouping)) {
            // The row becomes current also when the press misses the box; only a press on the box
            // changes the value.
            setCurrentIndex(hit);
            const QRect box = CheckBoxRect(column, row);
            const QPoint p = event->position().toPoint();
            // The box's edges count as inside.
            if (p.x() >= box.left() && p.x() <= box.right() + 1 && p.y() >= box.top() && p.y() <= box.bottom() + 1)
                ToggleCheckCell(column, row);
            event->accept();
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void TtlQueryBuilderSelectListControl::FocusRowFromFixedColumn(int row)
{
    // A press on a fixed column keeps the current column, or takes the second data column.
    const int keep = currentIndex().isValid() && GridColumnOf(currentIndex()) >= FixedCols() ? GridColumnOf(currentIndex())
                                                                                             : FixedCols() + 1;
    // Rows without an item, such as the empty space below the list, leave the current cell where
    // it is. The column is kept within the grid's last one.
    if (RowItem(row) != nullptr)
        setCurrentIndex(IndexOf(std::min(keep, FColCount - 1), row));
}

// A taller grid shows more rows, and these have no buttons yet.
void TtlQueryBuilderSelectListControl::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    LayoutToolbar();
}

void TtlQueryBuilderSelectListControl::scrollContentsBy(int dx, int dy)
{
    // The base class scrolls first, so that the buttons are laid out by the cells' new rectangles.
    QTableView::scrollContentsBy(dx, dy);
    if (FFixedCols == 2)
        LayoutToolbar();
}

// A drag is taken if it comes from the field list of a box that still has its datasource and
// stands in the same SELECT block as this grid; the fields of another block are not in this one's
// datasources. A drag from another program has no source object and is refused.
bool TtlQueryBuilderSelectListControl::CanDropField(QObject* source) const
{
    auto* fields = qobject_cast<TtlQueryBuilderDatasourceFieldsList*>(source);
    return fields != nullptr && FSelectList != nullptr && fields->Box().Datasource() != nullptr &&
           fields->Box().WorkArea().UnionSubQuery() == FSelectList->UnionSubQuery();
}

// Adds a field as a new, checked row and returns it, or nil if the drop is not allowed or the
// builder's adding event refuses it. A field row below 0 means no field, and the item is then
// inserted with an empty field name.
TtlSelectItem* TtlQueryBuilderSelectListControl::DropField(QObject* source, int fieldRow, int gridRow)
{
    if (!CanDropField(source))
        return nullptr;
    auto* fields = static_cast<TtlQueryBuilderDatasourceFieldsList*>(source);
    TtlDatasource* ds = fields->Box().Datasource();
    TtlUnionSubQuery* block = FSelectList->UnionSubQuery();
    TtlMetadataField* field = fieldRow >= 0 ? fields->FieldAt(fieldRow) : nullptr;
    // Row 1 or an empty list: first; the header or below the rows: before the trailing empty row.
    int position = gridRow - 1;
    // With 4 items, grid row 3 gives position 2, before the item dropped on, and grid row 0 gives
    // 3, just before the trailing empty row.
    if (gridRow == 1 || FSelectList->Count() <= 1)
        position = 0;
    else if (gridRow < 1 || gridRow > FSelectList->Count())
        position = FSelectList->Count() - 1;
    if (Builder() != nullptr && !Builder()->DoDatasourceFieldAdding(*block, *ds, field))
        return nullptr;
    TtlSelectItem* row = nullptr;
    {
        // The update ends with this block, so the event below and Refresh see the list with the
        // row already in it and checked.
        TtlModelUpdate update(*FSelectList);
        row = FSelectList->InsertField(position, ds, field != nullptr ? field->NameStr() : std::u16string());
        row->SetOutputByUser(true);
    }
    if (Builder() != nullptr)
        Builder()->DoDatasourceFieldAdded(*block, *ds, field, row);
    Refresh();
    return row;
}

// Watches the viewports of the two headers: presses on the indicator column, and drags onto the
// column header.
bool TtlQueryBuilderSelectListControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FIndicator->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The press moves to the row first; the indicator then starts moving the row.
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->buttons() == Qt::LeftButton || press->buttons() == Qt::RightButton)
            FocusRowFromFixedColumn(FIndicator->logicalIndexAt(press->position().toPoint()) + 1);
        return false;
    }
    if (watched == horizontalHeader()->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            AnswerFieldDrag(*drag, CanDropField(drag->source()));
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (CanDropField(drop->source())) {
                auto* fields = static_cast<TtlQueryBuilderDatasourceFieldsList*>(drop->source());
                // Row 0 stands for the header and makes DropField insert before the trailing empty
                // row.
                DropField(fields, fields->currentRow(), 0);
                drop->acceptProposedAction();
            }
            // True also after a refusal, so that the header does not try the drop by itself.
            return true;
        }
        default: break;
        }
    }
    return TtlDrawGridBase::eventFilter(watched, event);
}

// Together with the two handlers below it replaces the view's own drag handling, which goes by the
// model's data formats and not by the source of the drag.
void TtlQueryBuilderSelectListControl::dragEnterEvent(QDragEnterEvent* event)
{
    event->setAccepted(CanDropField(event->source()));
}

void TtlQueryBuilderSelectListControl::dragMoveEvent(QDragMoveEvent* event)
{
    AnswerFieldDrag(*event, CanDropField(event->source()));
}

void TtlQueryBuilderSelectListControl::dropEvent(QDropEvent* event)
{
    if (!CanDropField(event->source())) {
        event->ignore();
        return;
    }
    // Answered first, since adding the field runs the builder's events and rebuilds the grid.
    event->acceptProposedAction();
    DropFieldAt(event->source(), event->position().toPoint());
}

// Takes a point in viewport coordinates, which is why the editor maps its own positions before
// calling. A point below the rows counts as row 0, so the field goes to the end of the filled
// rows.
TtlSelectItem* TtlQueryBuilderSelectListControl::DropFieldAt(QObject* source, const QPoint& viewportPos)
{
    if (!CanDropField(source))
        return nullptr;
    // The box's list travels with its current row selected.
    auto* fields = static_cast<TtlQueryBuilderDatasourceFieldsList*>(source);
    const QModelIndex index = indexAt(viewportPos);
    return DropField(fields, fields->currentRow(), index.isValid() ? GridRowOf(index) : 0);
}

} // namespace orvex
