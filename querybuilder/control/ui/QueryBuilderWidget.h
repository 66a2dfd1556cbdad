#pragma once
// The visual query builder: a widget that owns the headless builder (SQL context, metadata
// container, query model) and shows each SELECT block of the query on a sheet with its work
// area (datasource boxes and link lines) above a columns pane. Controls that leave the display
// while one of their own events may still run are released here and freed by a queued call.
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/control/ui/BaseControls.h"
#include "querybuilder/control/ui/LinkPainters.h"

#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSplitter;
class QVBoxLayout;

namespace orvex {

class TtlMetadataContainer;
class TtlMetadataField;
class TtlMetadataRelation;
class TtlBaseSyntaxProvider;
class TtlQueryBuilderWidget;
class TtlQueryBuilderWorkArea;
class TtlQueryBuilderSelectListControl;

// The page of one SELECT block: the work area above, the columns pane below.
class TtlUnionSubQueryTabSheet : public QWidget {
    Q_OBJECT
public:
    TtlUnionSubQueryTabSheet(TtlQueryBuilderWidget& builder, TtlUnionSubQuery& unionSubQuery, QWidget* parent = nullptr);
    ~TtlUnionSubQueryTabSheet() override;
    TtlQueryBuilderWidget& Builder() const { return FBuilder; }
    // Nil once the block has gone from the model.
    TtlUnionSubQuery* UnionSubQuery() const { return FUnionSubQuery; }
    void DetachOwner() { FUnionSubQuery = nullptr; }
    TtlQueryBuilderWorkArea* WorkArea() const { return FWorkArea; }
    // Holds the select-list grid (made by the columns-pane factory when one is set).
    QWidget* ColumnsPane() const { return FColumnsPane; }
    // The select-list grid of the columns pane (nil when a factory put something else there).
    TtlQueryBuilderSelectListControl* Grid() const { return FGrid; }
    QSplitter* Splitter() const { return FSplitter; }
    // Brings the boxes and lines in step with the block's datasources and links.
    void Refresh();

    using TColumnsPaneFactory = std::function<QWidget*(TtlUnionSubQueryTabSheet&, QWidget* parent)>;
    // Whoever builds the columns pane's grid registers here once.
    static void SetColumnsPaneFactory(TColumnsPaneFactory factory);

private:
    TtlQueryBuilderWidget& FBuilder;
    TtlUnionSubQuery* FUnionSubQuery;
    QSplitter* FSplitter = nullptr;
    TtlQueryBuilderWorkArea* FWorkArea = nullptr;
    QWidget* FColumnsPane = nullptr;
    TtlQueryBuilderSelectListControl* FGrid = nullptr;
};

class TtlQueryBuilderWidget : public QWidget {
    Q_OBJECT
public:
    explicit TtlQueryBuilderWidget(QWidget* parent = nullptr);
    ~TtlQueryBuilderWidget() override;

    TtlQueryBuilder& Builder() { return *FBuilder; }
    TtlBaseSQLContext& SQLContext() { return *FContext; }
    TtlMetadataContainer& MetadataContainer() { return *FContainer; }
    TtlQuery& Query() { return FBuilder->Query(); }
    void SetSyntaxProvider(TtlBaseSyntaxProvider* provider);
    void SetWorkOffline(bool offline);

    // Loads the text into the model (through the headless builder), then has released controls freed.
    void SetSQL(std::u16string_view text);
    std::u16string GetSQL() { return FBuilder->GetSQL(); }

    // ---- appearance and behaviour
    bool SnapToGrid() const { return FSnapToGrid; }
    void SetSnapToGrid(bool flag) { FSnapToGrid = flag; }
    int GridSize() const { return FGridSize; }
    // Clamped to 0 .. 100.
    void SetGridSize(int size);
    int DefaultTableWidth() const { return FDefaultTableWidth; }
    void SetDefaultTableWidth(int width);
    int MaxTableHeight() const { return FMaxTableHeight; }
    // Negative values become 0 (no cap).
    void SetMaxTableHeight(int height);
    bool UseAltNames() const { return FUseAltNames; }
    void SetUseAltNames(bool flag);
    bool UseTableIcons() const { return FUseTableIcons; }
    QColor TableColor() const { return FTableColor; }
    void SetTableColor(const QColor& color);
    QFont TableFont() const { return FTableFont; }
    void SetTableFont(const QFont& font);
    QColor BkColor() const { return FBkColor; }
    void SetBkColor(const QColor& color);
    // Link editing settings: the builder's option object.
    TtlLinkOptions& LinkOptions() { return FBuilder->LinkOptions(); }

    // ---- link painter
    TtlQueryBuilderLinkPainter* LinkPainter() const { return FLinkPainter.get(); }
    // Takes the painter itself (no copy); nil leaves the links to the default painter.
    void SetLinkPainter(std::unique_ptr<TtlQueryBuilderLinkPainter> painter);
    std::string LinkPainterClassName() const;
    // The first registered class of that exact name, else the Access style.
    void SetLinkPainterClassName(std::string_view className);

    // ---- controls
    bool ControlsCreated() const { return FPageControl != nullptr; }
    TtlPageControlBase* PageControl() const { return FPageControl; }
    const std::vector<TtlUnionSubQueryTabSheet*>& Sheets() const { return FSheets; }
    TtlUnionSubQueryTabSheet* SheetOf(const TtlUnionSubQuery* unionSubQuery) const;
    // Brings the pages in step with the model and refreshes every control.
    void UpdateLayout();

    // ---- deferred freeing
    // Hides the control, takes it out of its parent and keeps it until the queued free runs.
    void ReleaseControl(QWidget* control);
    // Queues the freeing of the released controls for a later turn of the event loop.
    void PostFreeReleased();
    void FreeReleased();
    int ReleasedCount() const;
    // Runs the call on a later turn of the event loop (the headless builder's post hook).
    void Post(std::function<void()> call);

    // ---- the one popup menu of all controls
    QMenu& PopupMenu() { return *FPopupMenu; }
    void ClearPopupMenu();
    QAction* AddPopupMenuItem(QMenu* parentItem, const QString& caption, std::function<void()> onClick,
                              bool isDefault = false, bool checked = false, bool enabled = true);
    void DoValidatePopupMenu(TtlQueryBuilderControlOwner* owner, QWidget* control);

    // ---- events (allow flags start True)
    std::function<void(TtlUnionSubQuery&, TtlDatasource& from, TtlMetadataField* fromField, TtlDatasource& to,
                       TtlMetadataField* toField, TtlMetadataRelation* relation, bool& allow)>
        OnLinkDragOver, OnLinkCreating;
    std::function<void(TtlLink&)> OnLinkCreated;
    std::function<void(TtlUnionSubQuery&, TtlLink&, bool& allow)> OnLinkDeleting;
    std::function<void(TtlUnionSubQuery&, TtlDatasource&, TtlMetadataField*, bool& allow)> OnBeforeDatasourceFieldDrag;
    std::function<void(TtlUnionSubQuery&, TtlDatasource&, TtlMetadataField*, bool& allow)> OnDatasourceFieldAdding;
    std::function<void(TtlUnionSubQuery&, TtlDatasource&, TtlMetadataField*, TtlSelectItem&)> OnDatasourceFieldAdded;
    std::function<void(TtlUnionSubQuery&, TtlDatasource&, TtlMetadataField*, bool& allow)> OnDatasourceFieldRemoving;
    std::function<void(TtlUnionSubQuery&, TtlDatasource&, TtlMetadataField*)> OnDatasourceFieldRemoved;
    std::function<void(TtlQueryBuilderControlOwner*, QWidget*, QMenu&)> OnValidatePopupMenu;
    std::function<void(TtlQueryBuilderControlOwner*, QWidget*)> OnAfterCreateControl, OnBeforeDestroyControl;
    // A drag that is none of the builder's own, over or onto a work area (sender: its block).
    std::function<void(TtlUnionSubQuery&, QObject* source, QPoint, bool& accept)> OnDragOver;
    std::function<void(TtlUnionSubQuery&, QObject* source, QPoint)> OnDragDrop;
    // The open button of a derived table's box.
    std::function<void(TtlSubQuery&)> OnOpenSubQuery;

private:
    void ModelChanged();
    void SyncSheets();

    std::unique_ptr<TtlBaseSQLContext> FContext;
    std::unique_ptr<TtlMetadataContainer> FContainer;
    std::unique_ptr<TtlQueryBuilder> FBuilder;
    std::vector<QPointer<QObject>> FReleased;
    bool FFreePosted = false;
    bool FDestroying = false;
    bool FSyncing = false;
    QMenu* FPopupMenu = nullptr;
    TtlPageControlBase* FPageControl = nullptr;
    std::vector<TtlUnionSubQueryTabSheet*> FSheets;
    std::unique_ptr<TtlQueryBuilderLinkPainter> FLinkPainter;
    bool FSnapToGrid = true;
    int FGridSize = 2;
    int FDefaultTableWidth = 160;
    int FMaxTableHeight = 0;
    bool FUseAltNames = true;
    bool FUseTableIcons = true;
    QColor FTableColor;
    QFont FTableFont;
    QColor FBkColor = Qt::white;
};

// Adds a handler to the model object's destruction notice, keeping any handler already there.
void ChainOnDestroy(TtlQueryBuilderControlOwner& owner, std::function<void(TtlQueryBuilderControlOwner&)> handler);

} // namespace orvex
