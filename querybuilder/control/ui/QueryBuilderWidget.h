#pragma once
// The visual query builder: a widget that owns the headless builder (SQL context, metadata
// container, query model) and shows the query-structure tree at its left, the metadata tree at
// its right and between them a page per sub-query. A page shows the active SELECT block of its
// sub-query (work area with datasource boxes and link lines above a columns pane) and the
// union navigation bar that switches between the blocks. Controls that leave the display while
// one of their own events may still run are released here and freed by a queued call.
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
#include <optional>
#include <vector>

class QSplitter;
class QVBoxLayout;
class QHBoxLayout;
class QMimeData;

namespace orvex {

class TtlMetadataContainer;
class TtlMetadataField;
class TtlMetadataRelation;
class TtlBaseSyntaxProvider;
class TtlQueryBuilderWidget;
class TtlQueryBuilderWorkArea;
class TtlQueryBuilderSelectListControl;
class TtlUnionNavBar;
class TtlTreeViewQueryStructure;
class TtlTreeViewMetadata;
class TtlTreeOptionsBase;
class TtlPanel;
class TtlTreeViewBase;
class TtlSplitter;
class TtlAddObjectForm;
class TtlAddObjectService;

// The sheet of one SELECT block: the work area above, the columns pane below.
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
    // The builder's pane visibility, border width, splitter size and border style.
    void ApplyLayout();
    // The work area's client rectangle in the coordinates of the widget given, as if both
    // scroll bars were shown (so what is placed by it does not jump when a bar comes or goes).
    QRect WorkAreaRect(QWidget* in) const;

    using TColumnsPaneFactory = std::function<QWidget*(TtlUnionSubQueryTabSheet&, QWidget* parent)>;
    // Whoever builds the columns pane's grid registers here once.
    static void SetColumnsPaneFactory(TColumnsPaneFactory factory);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TtlQueryBuilderWidget& FBuilder;
    TtlUnionSubQuery* FUnionSubQuery;
    QSplitter* FSplitter = nullptr;
    TtlQueryBuilderWorkArea* FWorkArea = nullptr;
    QFrame* FColumnsPane = nullptr;
    TtlQueryBuilderSelectListControl* FGrid = nullptr;
};

// The page of one sub-query: a sheet per SELECT block, the active one shown, and the union
// navigation bar in the corner the builder's UnionNavBarPos names.
class TtlQueryTabSheet : public QWidget {
    Q_OBJECT
public:
    TtlQueryTabSheet(TtlQueryBuilderWidget& builder, TtlSubQuery& subQuery, QWidget* parent = nullptr);
    ~TtlQueryTabSheet() override;
    TtlQueryBuilderWidget& Builder() const { return FBuilder; }
    // Nil once the sub-query has gone from the model.
    TtlSubQuery* SubQuery() const { return FSubQuery; }
    void DetachOwner() { FSubQuery = nullptr; }
    TtlUnionNavBar* GetNavBar() const { return FNavBar; }
    const std::vector<TtlUnionSubQueryTabSheet*>& UnionSheets() const { return FUnionSheets; }
    TtlUnionSubQueryTabSheet* UnionSheetOf(const TtlUnionSubQuery* unionSubQuery) const;
    // Caption and character set from the sub-query and the localiser; the bar realigns.
    void Refresh();
    // Makes this the page control's active page.
    void Activate();
    void SetCaption(const std::u16string& caption);
    // Shows the active block's sheet (the others hidden) with its button down.
    void ShowActiveUnionSheet();
    // Block sheets fill the page; the bar goes to its corner of the active block's work area.
    void AlignControls();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TtlQueryBuilderWidget;
    TtlQueryBuilderWidget& FBuilder;
    TtlSubQuery* FSubQuery;
    TtlUnionNavBar* FNavBar = nullptr;
    std::vector<TtlUnionSubQueryTabSheet*> FUnionSheets;
};

// One page per sub-query; turning a page makes its sub-query the builder's active one.
class TtlQueryBuilderPageControl : public TtlPageControlBase {
    Q_OBJECT
public:
    TtlQueryBuilderPageControl(TtlQueryBuilderWidget& builder, QWidget* parent = nullptr);
    TtlQueryBuilderWidget& Builder() const { return FBuilder; }
    TtlQueryTabSheet* Page(int index) const;
    TtlQueryTabSheet* ActivePage() const;
    // The page turned by the builder itself asks nothing of the model.
    int Lock = 0;

private:
    void Change(int index);
    TtlQueryBuilderWidget& FBuilder;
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

    // ---- controls: the structure tree at the left and the metadata tree at the right, each on a
    // panel behind a splitter, the page control between them
    bool ControlsCreated() const { return FControlsCreated && !FDestroying; }
    // Made by the constructor; a window made again makes them again.
    void CreateControls();
    void DestroyControls();
    TtlQueryBuilderPageControl* PageControl() const { return FPageControl; }
    // Every sheet of every SELECT block, page by page in the order of the tabs.
    const std::vector<TtlUnionSubQueryTabSheet*>& Sheets() const { return FSheets; }
    TtlUnionSubQueryTabSheet* SheetOf(const TtlUnionSubQuery* unionSubQuery) const;
    const std::vector<TtlQueryTabSheet*>& Pages() const { return FPages; }
    TtlQueryTabSheet* PageOf(const TtlSubQuery* subQuery) const;
    TtlTreeViewQueryStructure* StructureTree() const { return FStructureTree; }
    TtlTreeViewMetadata* MetadataTree() const { return FMetadataTree; }
    TtlPanel* StructurePanel() const { return FLeftPanel; }
    TtlPanel* MetadataPanel() const { return FRightPanel; }
    TtlSplitter* StructureSplitter() const { return FLeftSplitter; }
    TtlSplitter* MetadataSplitter() const { return FRightSplitter; }
    // The add-object dialog: made on first use, modal or modeless as its options say; freed
    // with the controls.
    void ShowAddObjectForm();
    TtlAddObjectForm* AddObjectForm() const;
    bool AddObjectFormSize(int& width, int& height) const override;
    // Selects the object's node (or its nearest parent's) while the structure tree is shown.
    void SelectStructureNode(TtlQueryBuilderControlOwner* object);

    // ---- the window half of the component
    bool HandleAllocated() const override { return ControlsCreated(); }
    void PostMessage(std::uint32_t message) override;
    // Brings the pages in step with the model and refreshes every control.
    void UpdateLayout() override;
    void UpdateStructureTreeSide() override;
    void UpdateMetadataTreeSide() override;
    void RefreshStructureTree() override;
    void RebuildMetadataTree() override;
    void ActiveSubQueryShown(TtlSubQuery* subQuery) override;
    void ActiveUnionSubQueryShown(TtlSubQuery& subQuery) override;

    // ---- drags that reach a work area and are not a box's column
    // The metadata tree's objects are taken; anything else is asked of OnDragOver.
    bool WorkAreaDragOver(TtlQueryBuilderWorkArea& area, const QMimeData* data, QObject* source, QPoint point);
    // A tree object becomes a datasource at the point; anything else goes to OnDragDrop.
    void WorkAreaDragDrop(TtlQueryBuilderWorkArea& area, const QMimeData* data, QObject* source, QPoint point);
    // Not accepted unless OnDragOver is set and a sub-query is active; the sender is the active block.
    bool DoDragOver(QObject* source, QPoint point);
    void DoDragDrop(QObject* source, QPoint point);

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

    // What its parts need to read whole: each tree side as wide as its nodes (up to 300), a
    // work area for two boxes of the default width side by side, and room for the boxes' fields
    // above the grid. A window nobody sized opens at this size.
    QSize sizeHint() const override;

    // From the end of the builder's own show event to its hide: its parts have the sizes they
    // show at. Before, its children are shown at sizes that its show still changes.
    bool ShowSettled() const { return FShowSettled; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ModelChanged();
    void SyncSheets();
    void SyncPage(TtlQueryTabSheet& page);
    void SyncPainter();
    void ShowActivePage();
    void UpdateTreeSide(TtlPanel* panel, TtlPanel* inner, TtlSplitter* splitter, QWidget* tree,
                        TtlTreeOptionsBase& options, int maxWidth);
    void FitTreeSide(TtlPanel* panel, TtlTreeViewBase* tree, TtlTreeOptionsBase& options, int maxWidth);
    // The width a tree side needs for its widest shown node; 0 when it has none.
    int TreeSideWanted(TtlPanel* panel, TtlTreeViewBase* tree) const;
    // Both tree sides fitted to their nodes.
    void FitTreeSides();
    // A diagram of that many columns of boxes, with the area's scroll bar and frame.
    int DiagramWidth(int columns) const;
    void ApplyLanguage();

    std::unique_ptr<TtlQueryBuilder> FBuilder;
    int FListener = 0;
    bool FDestroying = false;
    bool FSyncing = false;
    bool FShowSettled = false;
    QMenu* FPopupMenu = nullptr;
    bool FControlsCreated = false;
    TtlPanel* FLeftPanel = nullptr;
    TtlPanel* FLeftInner = nullptr;
    TtlTreeViewQueryStructure* FStructureTree = nullptr;
    TtlSplitter* FLeftSplitter = nullptr;
    TtlPanel* FRightPanel = nullptr;
    TtlPanel* FRightInner = nullptr;
    TtlTreeViewMetadata* FMetadataTree = nullptr;
    TtlSplitter* FRightSplitter = nullptr;
    TtlQueryBuilderPageControl* FPageControl = nullptr;
    QHBoxLayout* FLayout = nullptr;
    std::vector<TtlQueryTabSheet*> FPages;
    std::vector<TtlUnionSubQueryTabSheet*> FSheets;
    std::unique_ptr<TtlQueryBuilderLinkPainter> FLinkPainter;
    // The component's painter class name that the painter (or its absence) answers; another
    // name makes a new painter, the same one never does.
    std::optional<std::string> FPainterMadeFor;
    std::unique_ptr<TtlAddObjectService> FAddObjectService;
};

// Adds a handler to the model object's destruction notice, keeping any handler already there.
void ChainOnDestroy(TtlQueryBuilderControlOwner& owner, std::function<void(TtlQueryBuilderControlOwner&)> handler);

} // namespace orvex
