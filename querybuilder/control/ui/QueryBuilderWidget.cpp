/*
 * Shows a query model as a structure tree, a metadata tree and, between them, a tab page per
 * sub-query with a sheet per union block. The model leads: its change notice runs SyncSheets,
 * which matches pages and sheets to the model and reuses those that exist. Tab changes go back to
 * the model, except while the page control's Lock is raised for changes made from here. When a
 * model object is destroyed, its control lets go of it and passes through ReleaseControl, which
 * detaches it now and queues its deletion.
 */
#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/SelectListGrid.h"

#include "querybuilder/control/QBOptions.h"
#include "querybuilder/control/ui/AddObjectForm.h"
#include "querybuilder/control/ui/BuilderTrees.h"
#include "querybuilder/control/ui/UnionNavBar.h"
#include "querybuilder/control/ui/ImageList.h"
#include "querybuilder/control/ui/WorkArea.h"
#include "platform/base/Utf.h"
#include "querybuilder/core/metadata/Metadata.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orvex {

// Adds a handler behind the one already set, so several controls can watch the same object. The
// earlier handler runs first. Code that later assigns OnDestroy directly drops the whole chain.
void ChainOnDestroy(TtlQueryBuilderControlOwner& owner, std::function<void(TtlQueryBuilderControlOwner&)> handler)
{
    auto previous = std::move(owner.OnDestroy);
    owner.OnDestroy = [previous = std::move(previous), handler = std::move(handler)](TtlQueryBuilderControlOwner& o) {
        if (previous)
            previous(o);
        handler(o);
    };
}

// ---- sheet

namespace {
// The union bar floats over a corner of the block's diagram.
constexpr int kUnionBarHeight = 24;

TtlUnionSubQueryTabSheet::TColumnsPaneFactory& ColumnsPaneFactory()
{
    // A static inside the function exists from its first use on, whatever the start-up order of
    // the program's files. All builders share this one factory.
    static TtlUnionSubQueryTabSheet::TColumnsPaneFactory factory;
    return factory;
}

// The sub-query and every sub-query inside it, depth first: the order of the pages.
void CollectSubQueries(TtlSubQuery& query, std::vector<TtlSubQuery*>& list)
{
    // A query with the children A and B, where A holds A1, gives the list query, A, A1, B.
    list.push_back(&query);
    for (TtlSubQuery* child : query.ChildSubQueries())
        CollectSubQueries(*child, list);
}

// The framing the builder's BorderStyle gives a pane.
void ApplyBorderStyle(QFrame& frame, TtlBorderStyle style, const QColor& borderColor)
{
    switch (style) {
    case qbbs3D: frame.setFrameStyle(QFrame::StyledPanel | QFrame::Sunken); break;
    case qbbsFlat:
        frame.setFrameStyle(QFrame::Panel | QFrame::Sunken);
        frame.setLineWidth(1);
        break;
    // The one style that uses borderColor: a plain box draws its line in the palette's WindowText
    // colour, so the frame gets a palette of its own.
    case qbbsUltraFlat: {
        frame.setFrameStyle(QFrame::Box | QFrame::Plain);
        frame.setLineWidth(1);
        QPalette p = frame.palette();
        p.setColor(QPalette::WindowText, borderColor);
        frame.setPalette(p);
        break;
    }
    case qbbsNone: frame.setFrameStyle(QFrame::NoFrame); break;
    }
}

} // namespace

void TtlUnionSubQueryTabSheet::SetColumnsPaneFactory(TColumnsPaneFactory factory)
{
    // Works for sheets created from now on; existing ones keep their pane. An empty factory brings
    // back the built-in grid.
    ColumnsPaneFactory() = std::move(factory);
}

TtlUnionSubQueryTabSheet::TtlUnionSubQueryTabSheet(TtlQueryBuilderWidget& builder, TtlUnionSubQuery& unionSubQuery,
                                                   QWidget* parent)
    : QWidget(parent), FBuilder(builder), FUnionSubQuery(&unionSubQuery)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FSplitter = new QSplitter(Qt::Vertical, this);
    FSplitter->setChildrenCollapsible(false);
    layout->addWidget(FSplitter);
    FWorkArea = new TtlQueryBuilderWorkArea(this);
    FSplitter->addWidget(FWorkArea);
    FColumnsPane = new QFrame(FSplitter);
    auto* paneLayout = new QVBoxLayout(FColumnsPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    FSplitter->addWidget(FColumnsPane);
    // Extra height goes to the diagram, while the columns pane keeps the height it has.
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 0);
    // The pane starts at the builder's default height, or three eighths of the builder.
    const int total = std::max(builder.height(), 100);
    // A builder 600 high without a default height gives the pane 600 * 3 / 8 = 225 and the diagram
    // 375. A default above the total still leaves the diagram a size of 1.
    const int pane = builder.Builder().DefColumnsPaneHeight() > 0 ? builder.Builder().DefColumnsPaneHeight() : total * 3 / 8;
    FSplitter->setSizes({std::max(total - pane, 1), pane});
    if (ColumnsPaneFactory()) {
        if (QWidget* pane = ColumnsPaneFactory()(*this, FColumnsPane)) {
            // A factory may return a widget that is no select list grid, or nothing at all. FGrid
            // is then null, so users of Grid() have to test it.
            FGrid = qobject_cast<TtlQueryBuilderSelectListControl*>(pane);
            paneLayout->addWidget(pane);
        }
    } else {
        FGrid = new TtlQueryBuilderSelectListControl(unionSubQuery.SelectList(), FColumnsPane);
        FGrid->BuilderWidget = &builder;
        paneLayout->addWidget(FGrid);
    }
    // A click in the grid (or a move to another row) shows the row in the structure tree.
    if (FGrid != nullptr)
        FGrid->OnRowClick = [&builder](TtlSelectItem& row) { builder.SelectStructureNode(&row); };
    FWorkArea->installEventFilter(this);
    // The sheet may be deleted before its block, so the handler holds a pointer that turns null
    // with it. The block pointer is cleared before the release, so whatever the release calls
    // already sees a sheet without a block.
    QPointer<TtlUnionSubQueryTabSheet> self(this);
    ChainOnDestroy(unionSubQuery, [self](TtlQueryBuilderControlOwner&) {
        if (self != nullptr && self->FUnionSubQuery != nullptr) {
            self->FUnionSubQuery = nullptr;
            self->FBuilder.ReleaseControl(self);
        }
    });
    ApplyLayout();
}

TtlUnionSubQueryTabSheet::~TtlUnionSubQueryTabSheet() = default;

void TtlUnionSubQueryTabSheet::Refresh()
{
    // A released sheet can still be called until its queued deletion, and by then it has no block
    // to show.
    if (FUnionSubQuery == nullptr)
        return;
    FWorkArea->SyncControls();
    if (FGrid != nullptr)
        FGrid->Refresh();
}

void TtlUnionSubQueryTabSheet::ApplyLayout()
{
    TtlQueryBuilder& builder = FBuilder.Builder();
    FColumnsPane->setVisible(builder.ColumnsPaneVisible());
    const int border = builder.BorderWidth();
    layout()->setContentsMargins(border, border, border, border);
    // The handle is made at least as thick as the border, so a wide border is not broken by a
    // thinner gap between the panes.
    FSplitter->setHandleWidth(std::max(builder.SplitterHeight(), border));
    const QColor color = ToQColor(builder.BorderColor(), palette());
    ApplyBorderStyle(*FWorkArea, builder.BorderStyle(), color);
    ApplyBorderStyle(*FColumnsPane, builder.BorderStyle(), color);
}

QRect TtlUnionSubQueryTabSheet::WorkAreaRect(QWidget* in) const
{
    // The visible part of the diagram in the coordinates of the given widget. Room for a scroll
    // bar is taken off even while the bar is hidden, so the union bar does not jump when one
    // appears. With a bar of 16, a viewport 800 wide counts as 784, which is also its width once
    // the bar takes its room.
    QWidget* viewport = FWorkArea->viewport();
    QRect r(viewport->mapTo(in, QPoint(0, 0)), viewport->size());
    const int extent = FWorkArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FWorkArea);
    // isVisibleTo asks whether the bar would show if the work area did, so the answer also holds
    // for a sheet that is hidden at the moment.
    if (!FWorkArea->verticalScrollBar()->isVisibleTo(FWorkArea))
        r.setRight(r.right() - extent);
    if (!FWorkArea->horizontalScrollBar()->isVisibleTo(FWorkArea))
        r.setBottom(r.bottom() - extent);
    return r;
}

bool TtlUnionSubQueryTabSheet::eventFilter(QObject* watched, QEvent* event)
{
    // The navigation bar keeps to its corner of the work area.
    if (watched == FWorkArea && event->type() == QEvent::Resize)
        if (auto* page = qobject_cast<TtlQueryTabSheet*>(parentWidget()); page != nullptr && !isHidden())
            QTimer::singleShot(0, page, [page = QPointer<TtlQueryTabSheet>(page)] {
                if (page != nullptr)
                    page->AlignControls();
            });
    // The filter sees the resize before the work area has handled it, and the viewport still has
    // its old size. The alignment therefore waits for the next turn of the event loop, and the
    // event itself goes on as usual.
    return QWidget::eventFilter(watched, event);
}

// ---- sub-query page

TtlQueryTabSheet::TtlQueryTabSheet(TtlQueryBuilderWidget& builder, TtlSubQuery& subQuery, QWidget* parent)
    : QWidget(parent), FBuilder(builder), FSubQuery(&subQuery)
{
    FNavBar = new TtlUnionNavBar(subQuery, this);
    FNavBar->setFixedHeight(kUnionBarHeight);
    // The same order as in the sheets: the page forgets its sub-query first, so PageOf no longer
    // finds it while the release runs.
    QPointer<TtlQueryTabSheet> self(this);
    ChainOnDestroy(subQuery, [self](TtlQueryBuilderControlOwner&) {
        if (self != nullptr && self->FSubQuery != nullptr) {
            self->FSubQuery = nullptr;
            self->FBuilder.ReleaseControl(self);
        }
    });
}

TtlQueryTabSheet::~TtlQueryTabSheet() = default;

TtlUnionSubQueryTabSheet* TtlQueryTabSheet::UnionSheetOf(const TtlUnionSubQuery* unionSubQuery) const
{
    // Released sheets have a null block. Without the test for null, asking for no block would
    // return one of them.
    for (TtlUnionSubQueryTabSheet* sheet : FUnionSheets)
        if (unionSubQuery != nullptr && sheet->UnionSubQuery() == unionSubQuery)
            return sheet;
    return nullptr;
}

void TtlQueryTabSheet::Refresh()
{
    if (FSubQuery == nullptr)
        return;
    // The character set is kept as a widget property, under the name the form localizer also uses.
    setProperty("tlCharset", FBuilder.Builder().TableFont().Charset());
    SetCaption(FSubQuery->GetCaption());
    AlignControls();
}

void TtlQueryTabSheet::SetCaption(const std::u16string& caption)
{
    TtlQueryBuilderPageControl* pages = FBuilder.PageControl();
    if (pages == nullptr)
        return;
    // A page that is not in the tab bar yet has no index and is passed over; SyncSheets gives the
    // caption itself when it inserts the tab.
    if (const int index = pages->indexOf(this); index >= 0)
        pages->setTabText(index, ToQString(caption));
}

void TtlQueryTabSheet::Activate()
{
    if (TtlQueryBuilderPageControl* pages = FBuilder.PageControl())
        pages->setCurrentWidget(this);
}

void TtlQueryTabSheet::ShowActiveUnionSheet()
{
    if (FSubQuery == nullptr)
        return;
    TtlUnionSubQuery* active = FSubQuery->ActiveUnionSubQuery();
    TtlUnionSubQueryTabSheet* shown = UnionSheetOf(active);
    // The others are hidden before the active sheet comes up, as all sheets cover the same area.
    // If the active block has no sheet yet, all of them end up hidden.
    for (TtlUnionSubQueryTabSheet* sheet : FUnionSheets)
        if (sheet != shown)
            sheet->hide();
    if (shown != nullptr) {
        shown->show();
        shown->raise();
    }
    if (TtlUnionButton* button = FNavBar->ButtonOf(active))
        button->SetDown(true);
    // Needed after raise(), which has put the sheet above the navigation bar; AlignControls lifts
    // the bar again.
    AlignControls();
}

void TtlQueryTabSheet::AlignControls()
{
    // Hidden sheets get the full area of the page too, so they have their size when they are shown
    // later.
    const QRect client = rect();
    for (TtlUnionSubQueryTabSheet* sheet : FUnionSheets)
        sheet->setGeometry(client);
    if (FSubQuery == nullptr)
        return;
    const int w = FNavBar->GetPreferredWidth();
    const int h = FNavBar->height();
    // Without an active sheet the bar takes a corner of the page itself.
    QRect r = client;
    TtlUnionSubQueryTabSheet* active = UnionSheetOf(FSubQuery->ActiveUnionSubQuery());
    if (active != nullptr)
        r = active->WorkAreaRect(this);
    const TtlUnionNavBarPosition pos = FBuilder.Builder().UnionNavBarPos();
    // QRect::right() is the last column inside, hence the 1: an area 784 wide from 0 ends at 783,
    // and a bar 100 wide starts at 684. The bottom edge is reckoned in the same way.
    const int x = pos == unbTopRight || pos == unbBottomRight ? r.right() + 1 - w : r.left();
    const int y = pos == unbBottomRight || pos == unbBottomLeft ? r.bottom() + 1 - h : r.top();
    // The bar and the sheets are siblings that overlap, so the bar must be on top to be seen and
    // clicked.
    FNavBar->raise();
    FNavBar->setGeometry(x, y, w, h);
    FNavBar->AlignControls();
}

void TtlQueryTabSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AlignControls();
}

// ---- page control

TtlQueryBuilderPageControl::TtlQueryBuilderPageControl(TtlQueryBuilderWidget& builder, QWidget* parent)
    : TtlPageControlBase(parent), FBuilder(builder)
{
    connect(this, &QTabWidget::currentChanged, this, [this](int index) { Change(index); });
}

TtlQueryTabSheet* TtlQueryBuilderPageControl::Page(int index) const
{
    return qobject_cast<TtlQueryTabSheet*>(widget(index));
}

TtlQueryTabSheet* TtlQueryBuilderPageControl::ActivePage() const
{
    return qobject_cast<TtlQueryTabSheet*>(currentWidget());
}

void TtlQueryBuilderPageControl::Change(int index)
{
    // Inserting, removing or turning pages from the code also fires currentChanged. Lock keeps
    // those changes away from the model, which would otherwise switch its active sub-query while
    // the pages are being put in order.
    if (Lock > 0 || !FBuilder.ControlsCreated())
        return;
    if (TtlQueryTabSheet* page = Page(index); page != nullptr && page->SubQuery() != nullptr)
        FBuilder.Builder().SetActiveSubQuery(page->SubQuery());
}

// ---- builder widget

TtlQueryBuilderWidget::TtlQueryBuilderWidget(QWidget* parent)
    : QWidget(parent), FBuilder(std::make_unique<TtlQueryBuilder>())
{
    UseDefaultImages(*FBuilder);
    resize(FBuilder->Width, FBuilder->Height);
    // Not a size anybody chose: a window shown without one takes its size hint.
    setAttribute(Qt::WA_Resized, false);
    FPopupMenu = new QMenu(this);
    FLayout = new QHBoxLayout(this);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(0);
    // The model puts off work through this widget's event loop. The call captures this, so the
    // destructor clears it before the model goes.
    FBuilder->PostCall = [this](std::function<void()> call) { Post(std::move(call)); };
    // A change notice that comes before the controls exist has no effect, since SyncSheets returns
    // early without them.
    FListener = FBuilder->AddSQLListener([this](TtlQueryBuilder&) { ModelChanged(); });
    FBuilder->SetWindow(this);
    SyncPainter();
    CreateControls();
}

TtlQueryBuilderWidget::~TtlQueryBuilderWidget()
{
    // The controls go first, while the model they read is still whole. FDestroying then stops
    // posted calls and further releases, and the listener and PostCall, which both point back
    // here, are taken off. The add-object service was built on the model, so it goes before the
    // model does.
    DestroyControls();
    FDestroying = true;
    FBuilder->RemoveSQLListener(FListener);
    FBuilder->PostCall = nullptr;
    FBuilder->FreeReleased();
    FAddObjectService.reset();
    FBuilder->SetWindow(nullptr);
    FBuilder.reset();
}

void TtlQueryBuilderWidget::CreateControls()
{
    // DestroyControls lowers the flag again, so the controls can be taken down and built anew, but
    // not once the destructor has begun.
    if (FControlsCreated || FDestroying)
        return;
    if (FBuilder->OnBeforeCreateControls)
        FBuilder->OnBeforeCreateControls(*FBuilder);
    // Builds one side as two nested panels. The outer one has the fixed width, the border and the
    // event filter that records its width; the inner one has the frame style and holds the tree.
    // Both pointers are passed by reference, so the members themselves are set.
    auto makeSide = [this](TtlPanel*& panel, TtlPanel*& inner, int width) {
        panel = new TtlPanel(this);
        // The panels show the window colour where the tree leaves room.
        panel->setAttribute(Qt::WA_OpaquePaintEvent, false);
        panel->setFixedWidth(width);
        panel->installEventFilter(this);
        inner = new TtlPanel(panel);
        inner->setAttribute(Qt::WA_OpaquePaintEvent, false);
        auto* outer = new QVBoxLayout(panel);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(inner);
        auto* innerLayout = new QVBoxLayout(inner);
        innerLayout->setContentsMargins(0, 0, 0, 0);
    };
    // The left side is held to 300 here, in UpdateTreeSide, in FitTreeSide and in the event
    // filter; a new limit has to go into each of them. The right side has no such limit.
    makeSide(FLeftPanel, FLeftInner, std::min(FBuilder->TreeOptions().TreeWidth(), 300));
    FStructureTree = new TtlTreeViewQueryStructure(*FBuilder, FLeftInner);
    FStructureTree->setFrameShape(QFrame::NoFrame);
    FLeftInner->layout()->addWidget(FStructureTree);
    FStructureTree->OnSelectItemChosen = [this](TtlSelectItem& item) {
        TtlSelectList* list = item.SelectList();
        // The item leads to its list, the list to its block and the block to the sheet whose grid
        // shows it. A missing link anywhere leaves the grid as it is.
        TtlUnionSubQueryTabSheet* sheet = list != nullptr ? SheetOf(list->UnionSubQuery()) : nullptr;
        TtlQueryBuilderSelectListControl* grid = sheet != nullptr ? sheet->Grid() : nullptr;
        if (grid == nullptr)
            return;
        // The cursor goes to the expression column or, if the grid does not have it, to the column
        // at FixedCols() + 1. Items count from 0 and their rows from 1, so the third item, at
        // index 2, is in row 3.
        const int column = grid->ColumnOf(slcExpression) >= 0 ? grid->ColumnOf(slcExpression) : grid->FixedCols() + 1;
        grid->setCurrentIndex(grid->IndexOf(column, list->IndexOf(&item) + 1));
    };
    FLeftSplitter = new TtlSplitter(this);
    FLeftSplitter->BindLeft(FLeftPanel);
    FLeftSplitter->SetSplitterSize(FBuilder->SplitterHeight());
    // Each rebuild can change the widest node, so the side is fitted again after it. The handler
    // is set before the first Rebuild so that this one is covered too.
    FStructureTree->OnRebuilt = [this] { FitTreeSide(FLeftPanel, FStructureTree, FBuilder->TreeOptions(), 300); };
    FStructureTree->Rebuild();

    makeSide(FRightPanel, FRightInner, kStartTreeWidth);
    FMetadataTree = new TtlTreeViewMetadata(*FBuilder, FRightInner);
    FMetadataTree->setFrameShape(QFrame::NoFrame);
    FRightInner->layout()->addWidget(FMetadataTree);
    FRightSplitter = new TtlSplitter(this);
    FRightSplitter->BindRight(FRightPanel);
    FRightSplitter->SetSplitterSize(FBuilder->SplitterHeight());
    FMetadataTree->OnRebuilt = [this] {
        FitTreeSide(FRightPanel, FMetadataTree, FBuilder->TreeOptionsMetadata(), QWIDGETSIZE_MAX);
    };
    FMetadataTree->Rebuild(true);

    FPageControl = new TtlQueryBuilderPageControl(*this, this);
    // The page control alone has a stretch factor, so it takes the width that the two fixed sides
    // and the splitters leave.
    FLayout->addWidget(FLeftPanel);
    FLayout->addWidget(FLeftSplitter);
    FLayout->addWidget(FPageControl, 1);
    FLayout->addWidget(FRightSplitter);
    FLayout->addWidget(FRightPanel);
    // Raised before the next two calls, because both return at once while the controls do not
    // count as created.
    FControlsCreated = true;
    SyncSheets();
    UpdateLayout();
    if (FBuilder->OnAfterCreateControls)
        FBuilder->OnAfterCreateControls(*FBuilder);
}

void TtlQueryBuilderWidget::DestroyControls()
{
    if (!FControlsCreated)
        return;
    if (FBuilder->OnBeforeDestroyControls)
        FBuilder->OnBeforeDestroyControls(*FBuilder);
    // The boxes are announced while the model can still be read.
    for (TtlUnionSubQueryTabSheet* sheet : FSheets)
        sheet->WorkArea()->AnnounceDestroyBoxes();
    // The model's controls first: the pages with their blocks' sheets, boxes and grids.
    ++FPageControl->Lock;
    // Deleting a page removes its tab and may turn to another one, which the raised Lock keeps
    // from the model. Each page takes its sheets with it as child widgets, so FSheets is just
    // emptied and not deleted.
    for (auto it = FPages.rbegin(); it != FPages.rend(); ++it)
        delete *it;
    FPages.clear();
    FSheets.clear();
    // Lowered before the rest goes, so that calls arriving during the teardown return early and do
    // not touch controls that are half gone. FreeReleased then frees the detached controls, which
    // no parent would delete.
    FControlsCreated = false;
    FBuilder->FreeReleased();
    delete FPageControl;
    FPageControl = nullptr;
    delete FRightSplitter;
    FRightSplitter = nullptr;
    FMetadataTree->clear();
    // Children go before their parents: tree, inner panel, outer panel. In the other order Qt
    // would free the children with the panel, and the deletes that follow would hit freed memory.
    delete FMetadataTree;
    FMetadataTree = nullptr;
    delete FRightInner;
    FRightInner = nullptr;
    delete FRightPanel;
    FRightPanel = nullptr;
    delete FLeftSplitter;
    FLeftSplitter = nullptr;
    FStructureTree->clear();
    delete FStructureTree;
    FStructureTree = nullptr;
    delete FLeftInner;
    FLeftInner = nullptr;
    delete FLeftPanel;
    FLeftPanel = nullptr;
    if (FAddObjectService != nullptr)
        FAddObjectService->FreeAddObjectForm();
    // This event comes when the pointers are already null, so its handler finds no controls.
    if (FBuilder->OnAfterDestroyControls)
        FBuilder->OnAfterDestroyControls(*FBuilder);
}

void TtlQueryBuilderWidget::ShowAddObjectForm()
{
    // Made at the first use. DestroyControls frees its form but keeps the service, so the form can
    // be asked for again later.
    if (FAddObjectService == nullptr)
        FAddObjectService = std::make_unique<TtlAddObjectService>(*FBuilder, this);
    FAddObjectService->ShowAddObjectForm();
}

TtlAddObjectForm* TtlQueryBuilderWidget::AddObjectForm() const
{
    return FAddObjectService != nullptr ? FAddObjectService->Form() : nullptr;
}

bool TtlQueryBuilderWidget::AddObjectFormSize(int& width, int& height) const
{
    // Without a service the answer is false and width and height keep the caller's values.
    return FAddObjectService != nullptr && FAddObjectService->AddObjectFormSize(width, height);
}

void TtlQueryBuilderWidget::SetSQL(std::u16string_view text)
{
    FBuilder->SetSQL(text);
    // Called outright, so that the pages match the new query on return whether or not the change
    // notice has come.
    SyncSheets();
    PostFreeReleased();
}

void TtlQueryBuilderWidget::SetUseAltNames(bool flag)
{
    FBuilder->SetUseAltNames(flag);
    // The fields are filled before UpdateLayout, which refreshes the boxes and then draws the
    // links from them.
    for (TtlUnionSubQueryTabSheet* sheet : FSheets)
        for (TtlQueryBuilderDataSourceControl* box : sheet->WorkArea()->Boxes())
            box->FillFields();
    UpdateLayout();
}

QColor TtlQueryBuilderWidget::TableColor() const
{
    return ToQColor(FBuilder->TableColor(), palette());
}

QFont TtlQueryBuilderWidget::TableFont() const
{
    return ToQFont(const_cast<TtlQueryBuilder&>(*FBuilder).TableFont(), font());
}

QColor TtlQueryBuilderWidget::BkColor() const
{
    return ToQColor(FBuilder->BkColor(), palette());
}

void TtlQueryBuilderWidget::SetLinkPainter(std::unique_ptr<TtlQueryBuilderLinkPainter> painter)
{
    // The given painter itself is kept; none leaves the lines to the default painter.
    FLinkPainter = std::move(painter);
    // With a painter given, the name is that painter's class; with null, the name already set
    // stays.
    const std::u16string name =
        FLinkPainter != nullptr ? Utf8ToUtf16(FLinkPainter->ClassName()) : FBuilder->LinkPainterClassName();
    // Noted before the model hears of the name and before the layout. SyncPainter would otherwise
    // see a name it has not served and replace the given painter with one of its own.
    FPainterMadeFor = Utf16ToUtf8(name);
    FBuilder->SetLinkPainterClassName(name);
    UpdateLayout();
}

std::string TtlQueryBuilderWidget::LinkPainterClassName() const
{
    // Tells the class of the painter in use, which for an unknown name differs from the name the
    // component keeps.
    return FLinkPainter != nullptr ? std::string(FLinkPainter->ClassName()) : std::string();
}

void TtlQueryBuilderWidget::SetLinkPainterClassName(std::string_view className)
{
    // The component keeps the name; the painter made for it is this window's.
    FLinkPainter.reset();
    // An empty value equals no name, so SyncPainter makes a new painter even when the same name is
    // set again.
    FPainterMadeFor.reset();
    FBuilder->SetLinkPainterClassName(Utf8ToUtf16(className));
    SyncPainter();
    UpdateLayout();
}

void TtlQueryBuilderWidget::SyncPainter()
{
    // An unknown name gives an Access painter once, not a fresh one at every layout.
    const std::string name = Utf16ToUtf8(FBuilder->LinkPainterClassName());
    if (FPainterMadeFor == name)
        return;
    // An unchanged name has returned above, which keeps the painter in use, including one handed
    // to SetLinkPainter.
    FLinkPainter = GetLinkPainters().CreatePainter(name, this);
    FPainterMadeFor = name;
}

TtlUnionSubQueryTabSheet* TtlQueryBuilderWidget::SheetOf(const TtlUnionSubQuery* unionSubQuery) const
{
    // As in UnionSheetOf, null must not match, because a released sheet has no block either.
    for (TtlUnionSubQueryTabSheet* sheet : FSheets)
        if (sheet->UnionSubQuery() == unionSubQuery && unionSubQuery != nullptr)
            return sheet;
    return nullptr;
}

TtlQueryTabSheet* TtlQueryBuilderWidget::PageOf(const TtlSubQuery* subQuery) const
{
    for (TtlQueryTabSheet* page : FPages)
        if (page->SubQuery() == subQuery && subQuery != nullptr)
            return page;
    return nullptr;
}

void TtlQueryBuilderWidget::ModelChanged()
{
    if (FDestroying)
        return;
    SyncSheets();
}

void TtlQueryBuilderWidget::SyncSheets()
{
    // Handlers of OnAfterCreateControl run inside the loops below and may change the model.
    // FSyncing makes the nested notice return, so the lists are not altered while they are walked.
    if (FDestroying || FSyncing || !ControlsCreated())
        return;
    FSyncing = true;
    ++FPageControl->Lock;
    std::vector<TtlSubQuery*> queries;
    CollectSubQueries(FBuilder->Query(), queries);
    std::vector<TtlQueryTabSheet*> pages;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        // An existing page is used again, so its sheets, boxes and splitter positions outlive a
        // change of the query.
        TtlQueryTabSheet* page = PageOf(queries[i]);
        if (page == nullptr) {
            page = new TtlQueryTabSheet(*this, *queries[i]);
            // Listed before the event is raised, so a handler that asks for the page of this
            // sub-query finds it.
            FPages.push_back(page);
            if (FBuilder->OnAfterCreateControl)
                FBuilder->OnAfterCreateControl(*FBuilder, *queries[i], page);
        }
        pages.push_back(page);
        const int index = FPageControl->indexOf(page);
        // Positions are put right from the left. With the tabs A, B, C and the model order A, C,
        // B, page C is taken out at index 2 and inserted at 1; B is then at 2 and stays. removeTab
        // does not delete the page.
        if (index != static_cast<int>(i)) {
            if (index >= 0)
                FPageControl->removeTab(index);
            FPageControl->insertTab(static_cast<int>(i), page, ToQString(queries[i]->GetCaption()));
        }
    }
    // Pages of sub-queries that are gone were released by their destruction notice.
    FPages = pages;
    // FSheets is a flat copy of the sheets of all pages, in page order. The pages hold the real
    // lists, so it is gathered again after each page is synced.
    FSheets.clear();
    for (TtlQueryTabSheet* page : FPages) {
        SyncPage(*page);
        FSheets.insert(FSheets.end(), page->FUnionSheets.begin(), page->FUnionSheets.end());
    }
    --FPageControl->Lock;
    FSyncing = false;
    // The insertions may have left another tab in front, unseen by the model because of Lock. This
    // turns back to the model's active sub-query.
    ShowActivePage();
}

void TtlQueryBuilderWidget::SyncPage(TtlQueryTabSheet& page)
{
    TtlSubQuery* query = page.SubQuery();
    if (query == nullptr)
        return;
    std::vector<TtlUnionSubQueryTabSheet*> sheets;
    for (TtlUnionSubQuery* block : query->UnionSubQueries()) {
        TtlUnionSubQueryTabSheet* sheet = page.UnionSheetOf(block);
        if (sheet == nullptr) {
            sheet = new TtlUnionSubQueryTabSheet(*this, *block, &page);
            // A new sheet stays hidden until ShowActiveUnionSheet below chooses the one to show.
            sheet->hide();
            page.FUnionSheets.push_back(sheet);
            if (FBuilder->OnAfterCreateControl)
                FBuilder->OnAfterCreateControl(*FBuilder, *block, sheet);
        }
        sheets.push_back(sheet);
        // Old sheets are refreshed as well as new ones, so boxes and rows follow changes inside a
        // block.
        sheet->Refresh();
    }
    // Puts the sheets into the order of the model's blocks.
    page.FUnionSheets = sheets;
    // The buttons must exist before ShowActiveUnionSheet, which presses the one of the active
    // block, and their number decides the width that the bar is aligned with.
    page.FNavBar->Rebuild();
    page.Refresh();
    page.ShowActiveUnionSheet();
}

void TtlQueryBuilderWidget::ShowActivePage()
{
    if (!ControlsCreated())
        return;
    TtlQueryTabSheet* page = PageOf(FBuilder->ActiveSubQuery());
    if (page == nullptr || FPageControl->currentWidget() == page)
        return;
    // The model has already made this sub-query active, so the tab change must not be reported
    // back to it.
    ++FPageControl->Lock;
    page->Activate();
    --FPageControl->Lock;
}

void TtlQueryBuilderWidget::ActiveSubQueryShown(TtlSubQuery* subQuery)
{
    if (!ControlsCreated())
        return;
    ShowActivePage();
    if (TtlQueryTabSheet* page = PageOf(subQuery))
        page->ShowActiveUnionSheet();
    SelectStructureNode(subQuery);
}

void TtlQueryBuilderWidget::ActiveUnionSubQueryShown(TtlSubQuery& subQuery)
{
    if (!ControlsCreated())
        return;
    // A page whose sub-query is going has let go of it already.
    TtlQueryTabSheet* page = PageOf(&subQuery);
    if (page == nullptr)
        return;
    page->ShowActiveUnionSheet();
    // A block just added may not have its sheet yet; its node is left unselected until it has one.
    if (TtlUnionSubQuery* active = subQuery.ActiveUnionSubQuery(); active != nullptr && page->UnionSheetOf(active))
        SelectStructureNode(active);
}

void TtlQueryBuilderWidget::SelectStructureNode(TtlQueryBuilderControlOwner* object)
{
    // A hidden structure tree is not moved, so callers need not test for it.
    if (ControlsCreated() && FStructureTree != nullptr && object != nullptr && FBuilder->TreeOptions().TreeVisible())
        FStructureTree->SelectObjectNode(object);
}

void TtlQueryBuilderWidget::RefreshStructureTree()
{
    if (ControlsCreated())
        FStructureTree->Rebuild();
}

void TtlQueryBuilderWidget::RebuildMetadataTree()
{
    if (ControlsCreated())
        FMetadataTree->Rebuild(true);
}

void TtlQueryBuilderWidget::UpdateLayout()
{
    if (!ControlsCreated())
        return;
    // First of all, so that the links updated further down are drawn by the painter that fits the
    // current name.
    SyncPainter();
    FPageControl->tabBar()->setAttribute(Qt::WA_Hover, FBuilder->TabHotTrack());
    FPageControl->setDocumentMode(FBuilder->TabStyle() != tsTabs);
    FPageControl->SetTabColor(ToQColor(FBuilder->SubqueriesTabColor(), palette()));
    UpdateStructureTreeSide();
    UpdateMetadataTreeSide();
    ApplyLanguage();
    for (TtlQueryTabSheet* page : FPages)
        page->Refresh();
    for (TtlUnionSubQueryTabSheet* sheet : FSheets) {
        // A released sheet has no block to read from.
        if (sheet->UnionSubQuery() == nullptr)
            continue;
        // The order counts: frames and margins first, then the boxes, then the link lines, which
        // run between the boxes and depend on where they are.
        sheet->ApplyLayout();
        for (TtlQueryBuilderDataSourceControl* box : sheet->WorkArea()->Boxes())
            box->Refresh();
        sheet->WorkArea()->UpdateAllLinks();
        sheet->WorkArea()->viewport()->update();
        if (sheet->Grid() != nullptr)
            sheet->Grid()->Refresh();
    }
}

void TtlQueryBuilderWidget::ApplyLanguage()
{
    // Reading order and character set follow the localiser's active language.
    const Qt::LayoutDirection direction = FBuilder->RightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    for (QWidget* w : std::initializer_list<QWidget*>{FStructureTree, FMetadataTree, FPageControl})
        if (w != nullptr)
            w->setLayoutDirection(direction);
    setProperty("tlCharset", FBuilder->TableFont().Charset());
}

void TtlQueryBuilderWidget::UpdateTreeSide(TtlPanel* panel, TtlPanel* inner, TtlSplitter* splitter, QWidget* tree,
                                           TtlTreeOptionsBase& options, int maxWidth)
{
    // The width in the options is not touched, so a side shown again comes back as wide as it was.
    if (!options.TreeVisible()) {
        panel->hide();
        splitter->hide();
        return;
    }
    // A stored width of 0 stands for a side folded up by its splitter, so it is collapsed through
    // the splitter and not given a fixed width.
    if (options.TreeWidth() == 0) {
        splitter->Collapse();
    } else {
        panel->setFixedWidth(std::min(options.TreeWidth(), maxWidth));
    }
    tree->setFont(ToQFont(FBuilder->TreeFont(), font()));
    panel->show();
    splitter->show();
    panel->SetBorderWidth(TtlPageControlBase::GetFrameWidth() + FBuilder->BorderWidth());
    splitter->SetSplitterSize(std::max(FBuilder->TreeSplitterWidth(), FBuilder->BorderWidth()));
    ApplyBorderStyle(*inner, FBuilder->BorderStyle(), ToQColor(FBuilder->BorderColor(), palette()));
    QPalette p = tree->palette();
    // An invalid colour means that none applies, and the tree keeps the background it has.
    if (const QColor color = ToQColor(options.TreeColor(), palette()); color.isValid())
        p.setColor(QPalette::Base, color);
    tree->setPalette(p);
}

// A side still at the width it starts with grows to its widest node (up to a third of the
// builder), so that names read whole; once widened, or sized by the user, it keeps its width.
void TtlQueryBuilderWidget::FitTreeSide(TtlPanel* panel, TtlTreeViewBase* tree, TtlTreeOptionsBase& options, int maxWidth)
{
    if (panel == nullptr || tree == nullptr || panel->isHidden() || options.TreeWidth() != kStartTreeWidth)
        return;
    // Zero means that the tree has no nodes to measure yet; a later rebuild tries again.
    const int wanted = TreeSideWanted(panel, tree);
    if (wanted <= 0)
        return;
    // The builder's designed width counts as long as the widget is narrower, as it can be before
    // its first layout.
    const int builderWidth = std::max(width(), FBuilder->Width);
    // The two sides leave the diagram one column: its widest box and the room a link line takes
    // round the box's edge (a window Qt narrowed to two thirds of the screen otherwise cut both).
    const int cap = std::min(maxWidth, std::max(kStartTreeWidth, std::min(builderWidth / 3, (builderWidth - DiagramWidth(1)) / 2)));
    // For a builder 1200 wide with DiagramWidth(1) at 264, a third is 400 and half the rest 468,
    // so a side may grow to 400 if the start width is not larger, and on the left to 300. The
    // resize passes through eventFilter, which stores the new width in the options.
    if (wanted > panel->width())
        panel->setFixedWidth(std::min(wanted, cap));
}

int TtlQueryBuilderWidget::TreeSideWanted(TtlPanel* panel, TtlTreeViewBase* tree) const
{
    // A tree that has not been shown yet may lack its final font and style, and the widths
    // measured without them would be wrong.
    tree->ensurePolished();
    const int nodes = tree->NodesWidth();
    if (nodes <= 0)
        return 0;
    // Frame and border count on both sides, and the scroll bar counts even when hidden, so that
    // its appearing does not cut the names. Nodes 180 wide with no frame, a border of 2 and a bar
    // of 16 want 180 + 4 + 16 + 8 = 208.
    return nodes + 2 * tree->frameWidth() + 2 * panel->BorderWidth() +
           tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
}

int TtlQueryBuilderWidget::DiagramWidth(int columns) const
{
    // New boxes are placed in columns as wide as the widest box and 60; the area's scroll bar
    // and the page's frame come beside them.
    int boxWidth = FBuilder->DefaultTableWidth();
    for (const TtlUnionSubQueryTabSheet* sheet : FSheets)
        if (sheet->WorkArea() != nullptr)
            boxWidth = std::max(boxWidth, sheet->WorkArea()->WidestBox());
    // With boxes 180 wide and a scroll bar of 16, two columns need 2 * 240 + 16 + 8 = 504.
    return columns * (boxWidth + 60) + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
}

void TtlQueryBuilderWidget::FitTreeSides()
{
    FitTreeSide(FLeftPanel, FStructureTree, FBuilder->TreeOptions(), 300);
    FitTreeSide(FRightPanel, FMetadataTree, FBuilder->TreeOptionsMetadata(), QWIDGETSIZE_MAX);
}

QSize TtlQueryBuilderWidget::sizeHint() const
{
    // The lower bound of the hint: expandedTo takes the larger value in each direction, so the
    // builder's own size is not undercut.
    QSize hint(FBuilder->Width, FBuilder->Height);
    if (!FControlsCreated)
        return hint;
    // A catalog read since the last turn of the event loop is not in the tree yet, and its side
    // widens once it is: the window's size is chosen before that turn.
    FMetadataTree->RebuildIfPosted();
    // The width a side needs in the hint: what it has, or what its nodes want up to 300, with the
    // splitter added. A hidden side needs nothing. The limit of 300 holds for the right side too,
    // though that one may grow wider later.
    auto side = [this](TtlPanel* panel, TtlTreeViewBase* tree, TtlSplitter* splitter) {
        if (panel == nullptr || tree == nullptr || panel->isHidden())
            return 0;
        const int splitterWidth = splitter != nullptr && !splitter->isHidden() ? splitter->width() : 0;
        return std::max(panel->width(), std::min(TreeSideWanted(panel, tree), 300)) + splitterWidth;
    };
    // The first two boxes stand side by side.
    const int width = side(FLeftPanel, FStructureTree, FLeftSplitter) + side(FRightPanel, FMetadataTree, FRightSplitter) + DiagramWidth(2);
    // Boxes start below the union bar where they would reach under it: its height is added.
    return hint.expandedTo(QSize(width, 420 + kUnionBarHeight));
}

void TtlQueryBuilderWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!ControlsCreated())
        return;
    // The sides are fitted first because they decide how wide the work areas become. The layout is
    // then applied at once, so that PlaceUnseenBoxes reads the final sizes and not those of an
    // earlier layout.
    FitTreeSides();
    // The work areas at the size they show now, for the boxes placed while they were hidden
    // (Qt showed the areas before this, at the sides' old widths).
    FLayout->activate();
    for (TtlUnionSubQueryTabSheet* sheet : FSheets)
        if (sheet->WorkArea() != nullptr)
            sheet->WorkArea()->PlaceUnseenBoxes();
    // From here on resizeEvent fits the sides too; resizes before this point belong to the showing
    // itself, which has fitted them above.
    FShowSettled = true;
}

void TtlQueryBuilderWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Sides still at the width they were fitted to grow with a wider window, up to their nodes.
    if (ControlsCreated() && FShowSettled)
        FitTreeSides();
}

void TtlQueryBuilderWidget::hideEvent(QHideEvent* event)
{
    // Resizes while hidden do not fit the sides; the next showEvent does so.
    FShowSettled = false;
    QWidget::hideEvent(event);
}

void TtlQueryBuilderWidget::UpdateStructureTreeSide()
{
    if (!ControlsCreated())
        return;
    UpdateTreeSide(FLeftPanel, FLeftInner, FLeftSplitter, FStructureTree, FBuilder->TreeOptions(), 300);
    // A hidden tree is not filled. Turning it visible has to come through here, which then brings
    // it up to date.
    if (FBuilder->TreeOptions().TreeVisible())
        FStructureTree->Rebuild();
}

void TtlQueryBuilderWidget::UpdateMetadataTreeSide()
{
    if (!ControlsCreated())
        return;
    UpdateTreeSide(FRightPanel, FRightInner, FRightSplitter, FMetadataTree, FBuilder->TreeOptionsMetadata(),
                   QWIDGETSIZE_MAX);
    // Again just for a visible tree, and after the side has its font and width, which the fitting
    // that follows a rebuild relies on.
    if (FBuilder->TreeOptionsMetadata().TreeVisible())
        FMetadataTree->Rebuild(false);
}

bool TtlQueryBuilderWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The user's splitter drag: the width is kept in the options without a change notice.
    if (event->type() == QEvent::Resize && ControlsCreated() && (watched == FLeftPanel || watched == FRightPanel)) {
        // The condition above lets just the two side panels through, so the cast holds.
        auto* panel = static_cast<TtlPanel*>(watched);
        // setFixedWidth resizes the panel at once, and this filter runs again for that resize. The
        // width stored below is then within the limit.
        if (watched == FLeftPanel && panel->width() > 300)
            panel->setFixedWidth(300);
        TtlTreeOptionsBase& options = watched == FLeftPanel ? static_cast<TtlTreeOptionsBase&>(FBuilder->TreeOptions())
                                                            : FBuilder->TreeOptionsMetadata();
        // While the options are being changed as a group, or the panel is hidden, its width is not
        // a choice to remember.
        if (!options.IsUpdating() && !panel->isHidden())
            options.StoreTreeWidth(panel->width());
    }
    return QWidget::eventFilter(watched, event);
}

// ---- drags onto a work area

bool TtlQueryBuilderWidget::WorkAreaDragOver(TtlQueryBuilderWorkArea& area, const QMimeData* data, QObject* source,
                                             QPoint point)
{
    (void)area;
    // A drag from this builder's own tree is accepted if the current node stands for an object.
    // The tree of another builder does not compare equal, and its drags go to the OnDragOver
    // handler like any foreign source.
    if (FMetadataTree != nullptr && TtlTreeViewMetadata::FromMimeData(data) == FMetadataTree)
        return FMetadataTree->currentItem() != nullptr && TtlTreeViewMetadata::ObjectOf(FMetadataTree->currentItem());
    return DoDragOver(source, point);
}

void TtlQueryBuilderWidget::WorkAreaDragDrop(TtlQueryBuilderWorkArea& area, const QMimeData* data, QObject* source,
                                             QPoint point)
{
    // Dropped at (40, 30) on an area scrolled down by 200, an object lands at (40, 230).
    if (FMetadataTree != nullptr && TtlTreeViewMetadata::FromMimeData(data) == FMetadataTree) {
        // Datasources keep their places on the scrolled surface.
        if (QTreeWidgetItem* node = FMetadataTree->currentItem())
            FMetadataTree->AddNodeObjectAt(node, point + QPoint(area.ScrollX(), area.ScrollY()));
        // The tree's own drags end here even when no node is current, so the OnDragDrop handler
        // does not get them.
        return;
    }
    DoDragDrop(source, point);
}

bool TtlQueryBuilderWidget::DoDragOver(QObject* source, QPoint point)
{
    TtlSubQuery* active = FBuilder->ActiveSubQuery();
    // Without a handler or an active block there is nothing to take the drop, so the drag is
    // refused.
    if (!OnDragOver || active == nullptr || active->ActiveUnionSubQuery() == nullptr)
        return false;
    // A handler that leaves the flag alone accepts the drag.
    bool accept = true;
    OnDragOver(*active->ActiveUnionSubQuery(), source, point, accept);
    return accept;
}

void TtlQueryBuilderWidget::DoDragDrop(QObject* source, QPoint point)
{
    TtlSubQuery* active = FBuilder->ActiveSubQuery();
    if (OnDragDrop && active != nullptr && active->ActiveUnionSubQuery() != nullptr)
        OnDragDrop(*active->ActiveUnionSubQuery(), source, point);
}

// ---- deferred freeing

void TtlQueryBuilderWidget::PostMessage(std::uint32_t message)
{
    // Handled in a later turn of the event loop, after the caller has finished.
    Post([this, message] { FBuilder->HandleMessage(message); });
}

void TtlQueryBuilderWidget::ReleaseControl(QWidget* control)
{
    if (control == nullptr || FDestroying)
        return; // while this widget goes, Qt frees what is still parented to it
    control->hide();
    if (auto* sheet = qobject_cast<TtlUnionSubQueryTabSheet*>(control)) {
        // The lists forget the control before it is detached, so no loop over sheets or pages
        // meets one that is waiting for its deletion.
        FSheets.erase(std::remove(FSheets.begin(), FSheets.end(), sheet), FSheets.end());
        for (TtlQueryTabSheet* page : FPages)
            page->FUnionSheets.erase(std::remove(page->FUnionSheets.begin(), page->FUnionSheets.end(), sheet),
                                     page->FUnionSheets.end());
    }
    if (auto* page = qobject_cast<TtlQueryTabSheet*>(control)) {
        FPages.erase(std::remove(FPages.begin(), FPages.end(), page), FPages.end());
        // The sheets of the page are its children and are deleted with it, so they must leave the
        // flat list now.
        for (TtlUnionSubQueryTabSheet* sheet : page->FUnionSheets)
            FSheets.erase(std::remove(FSheets.begin(), FSheets.end(), sheet), FSheets.end());
        if (FPageControl != nullptr) {
            // The page that takes its place is turned to by the model, not by the tab bar.
            ++FPageControl->Lock;
            const int index = FPageControl->indexOf(page);
            if (index >= 0)
                FPageControl->removeTab(index);
            --FPageControl->Lock;
        }
    }
    // Out of its parent, so nothing draws or asks it again; the object stays until the queued free.
    control->setParent(nullptr);
    QPointer<QWidget> ref(control);
    FBuilder->ReleaseControl(control, [ref] { delete ref.data(); }); // null when freed with a released parent
}

void TtlQueryBuilderWidget::Post(std::function<void()> call)
{
    QPointer<TtlQueryBuilderWidget> self(this);
    QTimer::singleShot(0, this, [self, call = std::move(call)] {
        // The timer already ends with this object. The flag covers the time inside the destructor,
        // when the object still exists but the model may be partly gone.
        if (self != nullptr && !self->FDestroying)
            call();
    });
}

// ---- popup menu

void TtlQueryBuilderWidget::ClearPopupMenu()
{
    // Walks a copy, because removeAction changes the menu's own list.
    const QList<QAction*> actions = FPopupMenu->actions();
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
        // The action leaves the menu now but is deleted from the event loop, so the menu can be
        // cleared from within the click handler of one of its actions.
        FPopupMenu->removeAction(*it);
        (*it)->deleteLater();
    }
}

QAction* TtlQueryBuilderWidget::AddPopupMenuItem(QMenu* parentItem, const QString& caption, std::function<void()> onClick,
                                                 bool isDefault, bool checked, bool enabled)
{
    QMenu* menu = parentItem != nullptr ? parentItem : FPopupMenu;
    // A caption of "-" gives a separator; the other arguments have no effect on it.
    if (caption == QLatin1String("-"))
        return menu->addSeparator();
    QAction* action = menu->addAction(caption);
    action->setEnabled(enabled);
    // An unchecked item is not made checkable, so it is shown as a plain entry.
    if (checked) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    if (isDefault) {
        QFont f = action->font();
        f.setBold(true);
        action->setFont(f);
        menu->setDefaultAction(action);
    }
    // An empty function is not connected, since calling it on a click would throw.
    if (onClick)
        connect(action, &QAction::triggered, this, [onClick = std::move(onClick)] { onClick(); });
    return action;
}

void TtlQueryBuilderWidget::DoValidatePopupMenu(TtlQueryBuilderControlOwner* owner, QWidget* control)
{
    // The handler gets the menu itself, so items it adds, removes or disables are changed in
    // place.
    if (OnValidatePopupMenu)
        OnValidatePopupMenu(owner, control, *FPopupMenu);
}

} // namespace orvex
