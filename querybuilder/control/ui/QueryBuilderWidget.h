#pragma once
// The visual query builder: a widget that owns the headless builder (SQL context, metadata
// container, query model) and shows each SELECT block of the query on a sheet with its work
// area (datasource boxes and link lines) above a columns pane. Controls that leave the display
// while one of their own events may still run are released here and freed by a queued call.
#include "querybuilder/control/QueryBuilder.h"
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

// The window half of the component: it owns the headless builder (context, metadata container,
// model, options and events) and shows its controls; posted messages arrive as queued calls.
class TtlQueryBuilderWidget : public QWidget, public ItlQueryBuilderWindow {
    Q_OBJECT
public:
    explicit TtlQueryBuilderWidget(QWidget* parent = nullptr);
    ~TtlQueryBuilderWidget() override;

    TtlQueryBuilder& Builder() { return *FBuilder; }
    const TtlQueryBuilder& Builder() const { return *FBuilder; }
    TtlBaseSQLContext& SQLContext() { return FBuilder->SQLContext(); }
    TtlMetadataContainer& MetadataContainer() { return *FBuilder->MetadataContainer(); }
    TtlQuery& Query() { return FBuilder->Query(); }
    void SetSyntaxProvider(TtlBaseSyntaxProvider* provider) { FBuilder->SetSyntaxProvider(provider); }
    void SetWorkOffline(bool offline) { FBuilder->SetWorkOffline(offline); }

    // Loads the text into the model (through the headless builder), then has released controls freed.
    void SetSQL(std::u16string_view text);
    std::u16string GetSQL() { return FBuilder->GetSQL(); }

    // ---- appearance and behaviour: the component's properties
    bool SnapToGrid() const { return FBuilder->SnapToGrid(); }
    void SetSnapToGrid(bool flag) { FBuilder->SetSnapToGrid(flag); }
    int GridSize() const { return FBuilder->GridSize(); }
    void SetGridSize(int size) { FBuilder->SetGridSize(size); }
    int DefaultTableWidth() const { return FBuilder->DefaultTableWidth(); }
    void SetDefaultTableWidth(int width) { FBuilder->SetDefaultTableWidth(width); }
    int MaxTableHeight() const { return FBuilder->MaxTableHeight(); }
    void SetMaxTableHeight(int height) { FBuilder->SetMaxTableHeight(height); }
    bool UseAltNames() const { return FBuilder->UseAltNames(); }
    void SetUseAltNames(bool flag);
    bool UseTableIcons() const { return FBuilder->UseTableIcons(); }
    QColor TableColor() const;
    QFont TableFont() const;
    QColor BkColor() const;
    TtlLinkOptions& LinkOptions() { return FBuilder->LinkOptions(); }
    TtlFieldsListOptions& FieldsListOptions() { return FBuilder->FieldsListOptions(); }

    // ---- link painter
    TtlQueryBuilderLinkPainter* LinkPainter() const { return FLinkPainter.get(); }
    // Takes the painter itself (no copy); nil leaves the links to the default painter.
    void SetLinkPainter(std::unique_ptr<TtlQueryBuilderLinkPainter> painter);
    std::string LinkPainterClassName() const;
    // The first registered class of that exact name, else the Access style.
    void SetLinkPainterClassName(std::string_view className);

    // ---- controls
    bool ControlsCreated() const { return FPageControl != nullptr && !FDestroying; }
    TtlPageControlBase* PageControl() const { return FPageControl; }
    const std::vector<TtlUnionSubQueryTabSheet*>& Sheets() const { return FSheets; }
    TtlUnionSubQueryTabSheet* SheetOf(const TtlUnionSubQuery* unionSubQuery) const;

    // ---- the window half of the component
    bool HandleAllocated() const override { return ControlsCreated(); }
    void PostMessage(std::uint32_t message) override;
    // Brings the pages in step with the model and refreshes every control.
    void UpdateLayout() override;

    // ---- deferred freeing (the component keeps the list)
    // Hides the control, takes it out of its parent and hands it to the component, which has
    // it freed by a queued message.
    void ReleaseControl(QWidget* control);
    void PostFreeReleased() { FBuilder->PostFreeReleased(); }
    void FreeReleased() { FBuilder->FreeReleased(); }
    int ReleasedCount() const { return FBuilder->ReleasedCount(); }
    // Runs the call on a later turn of the event loop.
    void Post(std::function<void()> call);

    // ---- the one popup menu of all controls
    QMenu& PopupMenu() { return *FPopupMenu; }
    void ClearPopupMenu();
    QAction* AddPopupMenuItem(QMenu* parentItem, const QString& caption, std::function<void()> onClick,
                              bool isDefault = false, bool checked = false, bool enabled = true);
    void DoValidatePopupMenu(TtlQueryBuilderControlOwner* owner, QWidget* control);

    // ---- events of the window half (the model's events are the component's)
    std::function<void(TtlQueryBuilderControlOwner*, QWidget*, QMenu&)> OnValidatePopupMenu;
    // A drag that is none of the builder's own, over or onto a work area (sender: its block).
    std::function<void(TtlUnionSubQuery&, QObject* source, QPoint, bool& accept)> OnDragOver;
    std::function<void(TtlUnionSubQuery&, QObject* source, QPoint)> OnDragDrop;

private:
    void ModelChanged();
    void SyncSheets();
    void SyncPainter();

    std::unique_ptr<TtlQueryBuilder> FBuilder;
    int FListener = 0;
    bool FDestroying = false;
    bool FSyncing = false;
    QMenu* FPopupMenu = nullptr;
    TtlPageControlBase* FPageControl = nullptr;
    std::vector<TtlUnionSubQueryTabSheet*> FSheets;
    std::unique_ptr<TtlQueryBuilderLinkPainter> FLinkPainter;
};

// Adds a handler to the model object's destruction notice, keeping any handler already there.
void ChainOnDestroy(TtlQueryBuilderControlOwner& owner, std::function<void(TtlQueryBuilderControlOwner&)> handler);

} // namespace orvex
