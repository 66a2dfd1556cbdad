#pragma once
// The select-list grid: one row per row of a union sub-query's select list, one column per
// property of a row and a run of OR-ed criteria columns. The grid is a view: every edit goes to
// the row's setters and the grid shows the model's texts again after each commit.
//
// Grid coordinates follow the builder's own numbering: row 0 is the header, rows 1..n are the
// select list's rows (the trailing empty row included); column 0 is the row indicator (the
// vertical header), column 1 the toolbar column when it is shown, then the kind columns.
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/control/ui/BaseControls.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;

namespace orvex {

class TtlQueryBuilderSelectListControl;
class TtlQueryBuilderWidget;

// The grid's column kinds (TtlQueryBuilderSelectListControlColumn) come with the options.
constexpr int kSelectListColumnKinds = 10;

enum class TtlCellEditStyle : std::uint8_t { Plain, PickList, Ellipsis };

// The Qt model over the grid: it asks the grid for every text, so it holds no copy.
class TtlSelectListGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TtlSelectListGridModel(TtlQueryBuilderSelectListControl& grid);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    // Takes the grid's present shape (inside a reset).
    void Reshape(int rows, int columns);
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void TextsChanged();

private:
    TtlQueryBuilderSelectListControl& FGrid;
    int FRows = 0;
    int FColumns = 0;
};

// The row indicator column: a grip of three raised dots per row; rows are dragged by it.
class TtlSelectListIndicatorHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TtlSelectListIndicatorHeader(QWidget* parent);
    QSize sizeHint() const override { return {8, 16}; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// A button of the row toolbar; it knows its row.
class TtlSelectListToolbarButton : public QToolButton {
    Q_OBJECT
public:
    TtlSelectListToolbarButton(TtlSelectItem* row, QWidget* parent) : QToolButton(parent), Row(row) {}
    TtlSelectItem* Row;
};

// The cell editor: an editable list with type-ahead, and an ellipsis button where the cell has
// a builder of its own.
class TtlQueryBuilderSelectListInplaceEdit : public QComboBox {
    Q_OBJECT
public:
    TtlQueryBuilderSelectListInplaceEdit(TtlQueryBuilderSelectListControl& grid, int column, int row, QWidget* parent);
    int Column() const { return FColumn; }
    int Row() const { return FRow; }
    TtlCellEditStyle EditStyle() const { return FStyle; }
    // Loads the cell's text and choices from the grid.
    void LoadFromGrid();
    QString Text() const;
    void SetText(const QString& text);
    // Sets the editor's text into the grid; False when the row's setter refused it.
    bool CommitToGrid();
    // Completes the typed character from the pick list; True when the key was consumed.
    bool AutoComplete(QChar c);
    bool AutoCompleteBackspace();
    // The ellipsis button's click: sub-query pages or the custom expression builder.
    void EllipsisClick();
    void RunCustomExpressionBuilder();
    // Replaces the selection with the text of a new sub-query.
    void InsertSubQueryText();
    QAction* EllipsisAction() const { return FEllipsis; }
    // Drags over and drops on the editor belong to the grid: the event, at its place in the
    // widget `from` (the editor or its line edit), goes on to the grid for the dragged `source`.
    bool PassDragToGrid(QWidget* from, QEvent* event, QObject* source);
    bool ListVisible() const;
    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Keys of the open list: Enter takes the item into the cell, Escape closes, typing finds.
    bool ListKey(QKeyEvent& event);
    void PlaceLineEdit();
    // Navigation keys the grid acts on while the editor has the focus.
    bool IsGridKey(const QKeyEvent& event) const;
    // The list's item taken into the cell as a commit.
    void AcceptListItem(int index);

    TtlQueryBuilderSelectListControl& FGrid;
    int FColumn, FRow;
    TtlCellEditStyle FStyle = TtlCellEditStyle::Plain;
    std::u16string FTypedText;
    QAction* FEllipsis;
    QString FTextBeforeList;
    QString FListSearch;
    QElapsedTimer FListSearchTime;
};

class TtlSelectListGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TtlSelectListGridDelegate(TtlQueryBuilderSelectListControl& grid);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;

private:
    TtlQueryBuilderSelectListControl& FGrid;
};

class TtlQueryBuilderSelectListControl : public TtlDrawGridBase {
    Q_OBJECT
public:
    explicit TtlQueryBuilderSelectListControl(TtlSelectList& selectList, QWidget* parent = nullptr);
    ~TtlQueryBuilderSelectListControl() override;

    // Nil once the select list has gone from the model (the grid then waits to be freed).
    TtlSelectList* SelectList() const { return FSelectList; }
    // The builder of the select list: its select-list options, settings and events rule the grid.
    TtlQueryBuilder* Builder() const { return FSelectList != nullptr ? FSelectList->QueryBuilder() : nullptr; }
    // The builder's select-list options (defaults without a builder).
    TtlSelectListOptions& Options() const;
    bool UseAltNames() const;
    bool UseCustomExpressionBuilder() const;
    // The builder widget whose alternate-name setting, popup-menu and field events the grid also
    // follows; nil for a grid of its own.
    TtlQueryBuilderWidget* BuilderWidget = nullptr;
    // A click in the grid (or a move to another row) with the current row, so that the
    // query-structure tree can select it.
    std::function<void(TtlSelectItem& row)> OnRowClick;
    static constexpr int MinCriteriaColumns = 4;
    static constexpr int DefaultRowHeight = 16;
    static constexpr int HeaderHeight = 18;
    static constexpr int ToolbarButtonSize = DefaultRowHeight - 4;

    // The model's control interface.
    void Refresh();
    void RebuildColumns();
    int GetRow() const;
    void SetRow(int index);
    int GetColumn() const;
    void SetColumn(int index);

    // The layout of the last rebuild.
    int FixedCols() const { return FFixedCols; }
    int ColCount() const { return FColCount; }
    int RowCount() const { return FRowCount; }
    int ColumnOf(TtlQueryBuilderSelectListControlColumn kind) const { return FKindColumn[kind]; }
    int CriteriaColumnCount() const { return FCriteriaColumnCount; }
    int LastCriteriaColumn() const { return FLastCriteriaColumn; }
    const std::vector<TtlQueryBuilderSelectListControlColumn>& Columns() const { return FColumns; }
    // The kind of a grid column; slcConditions for every criteria column; -1 outside.
    int KindOf(int column) const;

    std::u16string GetHeaderText(int column) const;
    std::u16string GetCellText(int column, int row) override;
    // Hands the text to the row's setter (a refusal propagates); nothing for vetoed texts.
    void SetCellText(int column, int row, std::u16string_view text) override;
    // The user's commit: a refusal shows its message; the grid then shows the model's texts.
    bool CommitCellText(int column, int row, std::u16string_view text);
    void GetPickListItems(int column, int row, std::vector<std::u16string>& list) override;
    std::vector<std::u16string> GetPickListItems(int column, int row);
    // A box's column dropped on a grid row (0: the header): a new output row before it.
    bool CanDropField(QObject* source) const;
    TtlSelectItem* DropField(QObject* source, int fieldRow, int gridRow);
    // A drop at a point of the viewport: the row under it, or the header's rule below the rows.
    TtlSelectItem* DropFieldAt(QObject* source, const QPoint& viewportPos);
    bool CanEditCell(int column, int row);
    TtlCellEditStyle GetCellEditStyle(int column, int row);
    // Toggles an Output or Grouping cell as a commit; False when the cell may not toggle.
    bool ToggleCheckCell(int column, int row);
    void ToggleToolbarColumn();
    void LayoutToolbar();
    // Row commands (the row popup, the toolbar and Ctrl+Up/Down/Insert/Delete).
    void MoveRowUp(TtlSelectItem& row);
    void MoveRowDown(TtlSelectItem& row);
    void InsertEmptyRow(TtlSelectItem& row);
    void DeleteRow(TtlSelectItem& row);
    QMenu* RowPopupMenu(TtlSelectItem& row);
    // The builder widget's handler.
    void ValidatePopupMenu(TtlSelectItem* row, QWidget* control, QMenu& menu);

    // Geometry in viewport coordinates (empty outside the grid) and the check-box hit test.
    QRect CellRect(int column, int row) const;
    QRect CheckBoxRect(int column, int row) const;
    QModelIndex IndexOf(int column, int row) const;
    // The select list's row of a grid row; nil outside the rows.
    TtlSelectItem* RowItem(int row) const;
    int GridColumnOf(const QModelIndex& index) const { return index.isValid() ? index.column() + 1 : -1; }
    int GridRowOf(const QModelIndex& index) const { return index.isValid() ? index.row() + 1 : -1; }

    QToolButton* ToggleButton() const { return FToggleButton; }
    std::vector<TtlSelectListToolbarButton*> ToolbarButtons() const;
    int DiscardedButtonCount() const { return static_cast<int>(FDiscardedButtons.size()); }
    const QPixmap& Glyph(const char* name) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class TtlSelectListGridModel;
    void RowMoved(int logical, int oldVisual, int newVisual);
    void RowClicked();
    void FocusRowFromFixedColumn(int row);
    void PostRefresh();
    void ApplyBuilderSettings();
    void ShowRowPopup(const QPoint& globalPos, int row);
    void PlaceToggleButton();
    bool RowCanBeSorted(TtlSelectItem& item) const;
    std::u16string CheckText(int column, TtlSelectItem& item) const;
    std::vector<std::u16string> ExpressionChoices();
    // The width that shows the column's choices or its rows' expressions whole.
    int ReadableWidth(TtlQueryBuilderSelectListControlColumn kind);

    TtlSelectList* FSelectList;
    std::unique_ptr<TtlSelectListGridModel> FModel;
    TtlSelectListGridDelegate* FDelegate;
    TtlSelectListIndicatorHeader* FIndicator;
    QToolButton* FToggleButton;
    std::vector<std::unique_ptr<TtlSelectListToolbarButton>> FDiscardedButtons;
    std::vector<TtlSelectListToolbarButton*> FButtons;
    std::vector<TtlQueryBuilderSelectListControlColumn> FColumns;
    std::array<int, kSelectListColumnKinds> FKindColumn{};
    int FCriteriaColumnCount = 0;
    int FLastCriteriaColumn = -1;
    int FColCount = 3;
    int FFixedCols = 1;
    int FRowCount = 2;
    bool FRefreshing = false;
    bool FRefreshPosted = false;
    bool FMovingRows = false;
    bool FDestroying = false;
    bool FCommitting = false;
};

} // namespace orvex
