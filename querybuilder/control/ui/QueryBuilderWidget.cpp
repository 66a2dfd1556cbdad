#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/SelectListGrid.h"

#include "querybuilder/control/ui/WorkArea.h"
#include "querybuilder/core/metadata/Metadata.h"

#include <QApplication>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orvex {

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

TtlUnionSubQueryTabSheet::TColumnsPaneFactory& ColumnsPaneFactory()
{
    static TtlUnionSubQueryTabSheet::TColumnsPaneFactory factory;
    return factory;
}

// Every SELECT block of the chain, nested groups included, in order.
void CollectUnionSubQueries(const TtlUnionGroup& group, std::vector<TtlUnionSubQuery*>& list)
{
    for (TtlQueryBase* item : group.Items()) {
        if (auto* block = dynamic_cast<TtlUnionSubQuery*>(item))
            list.push_back(block);
        else if (auto* nested = dynamic_cast<TtlUnionGroup*>(item))
            CollectUnionSubQueries(*nested, list);
    }
}

} // namespace

void TtlUnionSubQueryTabSheet::SetColumnsPaneFactory(TColumnsPaneFactory factory)
{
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
    FColumnsPane = new QWidget(FSplitter);
    auto* paneLayout = new QVBoxLayout(FColumnsPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    FSplitter->addWidget(FColumnsPane);
    FSplitter->setStretchFactor(0, 3);
    FSplitter->setStretchFactor(1, 1);
    if (ColumnsPaneFactory()) {
        if (QWidget* pane = ColumnsPaneFactory()(*this, FColumnsPane)) {
            FGrid = qobject_cast<TtlQueryBuilderSelectListControl*>(pane);
            paneLayout->addWidget(pane);
        }
    } else {
        FGrid = new TtlQueryBuilderSelectListControl(unionSubQuery.SelectList(), FColumnsPane);
        FGrid->BuilderWidget = &builder;
        paneLayout->addWidget(FGrid);
    }
    QPointer<TtlUnionSubQueryTabSheet> self(this);
    ChainOnDestroy(unionSubQuery, [self](TtlQueryBuilderControlOwner&) {
        if (self != nullptr && self->FUnionSubQuery != nullptr) {
            self->FUnionSubQuery = nullptr;
            self->FBuilder.ReleaseControl(self);
        }
    });
}

TtlUnionSubQueryTabSheet::~TtlUnionSubQueryTabSheet() = default;

void TtlUnionSubQueryTabSheet::Refresh()
{
    if (FUnionSubQuery == nullptr)
        return;
    FWorkArea->SyncControls();
    if (FGrid != nullptr)
        FGrid->Refresh();
}

// ---- builder widget

TtlQueryBuilderWidget::TtlQueryBuilderWidget(QWidget* parent)
    : QWidget(parent), FContext(std::make_unique<TtlBaseSQLContext>()),
      FContainer(std::make_unique<TtlMetadataContainer>(nullptr, FContext.get())),
      FBuilder(std::make_unique<TtlQueryBuilder>(*FContext)),
      FLinkPainter(std::make_unique<TtlQueryBuilderLinkPainterAccess>(this))
{
    FContext->SetMetadataContainer(FContainer.get());
    FTableColor = palette().color(QPalette::Base);
    FTableFont = font();
    resize(300, 280);
    FBuilder->PostCall = [this](std::function<void()> call) { Post(std::move(call)); };
    FBuilder->OnSQLUpdated = [this](TtlQueryBuilder&) { ModelChanged(); };
    FPopupMenu = new QMenu(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FPageControl = new TtlPageControlBase(this);
    layout->addWidget(FPageControl);
    SyncSheets();
}

TtlQueryBuilderWidget::~TtlQueryBuilderWidget()
{
    FDestroying = true;
    FBuilder->OnSQLUpdated = nullptr;
    FBuilder->PostCall = nullptr;
    // The model goes first: its destruction notices release the controls, freed right after.
    FBuilder.reset();
    FContext->SetMetadataContainer(nullptr);
    FreeReleased();
}

void TtlQueryBuilderWidget::SetSyntaxProvider(TtlBaseSyntaxProvider* provider)
{
    FContext->SetSyntaxProvider(provider);
}

void TtlQueryBuilderWidget::SetWorkOffline(bool offline)
{
    FContainer->SetLoadingFlag(offline);
}

void TtlQueryBuilderWidget::SetSQL(std::u16string_view text)
{
    FBuilder->SetSQL(text);
    SyncSheets();
    PostFreeReleased();
}

void TtlQueryBuilderWidget::SetGridSize(int size)
{
    FGridSize = std::clamp(size, 0, 100);
}

void TtlQueryBuilderWidget::SetDefaultTableWidth(int width)
{
    if (width == FDefaultTableWidth)
        return;
    FDefaultTableWidth = width;
    UpdateLayout();
}

void TtlQueryBuilderWidget::SetMaxTableHeight(int height)
{
    FMaxTableHeight = std::max(0, height);
}

void TtlQueryBuilderWidget::SetUseAltNames(bool flag)
{
    FUseAltNames = flag;
    for (TtlUnionSubQueryTabSheet* sheet : FSheets)
        for (TtlQueryBuilderDataSourceControl* box : sheet->WorkArea()->Boxes())
            box->FillFields();
    UpdateLayout();
}

void TtlQueryBuilderWidget::SetTableColor(const QColor& color)
{
    if (color == FTableColor)
        return;
    FTableColor = color;
    UpdateLayout();
}

void TtlQueryBuilderWidget::SetTableFont(const QFont& font)
{
    FTableFont = font;
    UpdateLayout();
}

void TtlQueryBuilderWidget::SetBkColor(const QColor& color)
{
    if (color == FBkColor)
        return;
    FBkColor = color;
    UpdateLayout();
}

void TtlQueryBuilderWidget::SetLinkPainter(std::unique_ptr<TtlQueryBuilderLinkPainter> painter)
{
    FLinkPainter = std::move(painter);
    UpdateLayout();
}

std::string TtlQueryBuilderWidget::LinkPainterClassName() const
{
    return FLinkPainter != nullptr ? FLinkPainter->ClassName() : std::string();
}

void TtlQueryBuilderWidget::SetLinkPainterClassName(std::string_view className)
{
    FLinkPainter.reset();
    FLinkPainter = GetLinkPainters().CreatePainter(className, this);
    UpdateLayout();
}

TtlUnionSubQueryTabSheet* TtlQueryBuilderWidget::SheetOf(const TtlUnionSubQuery* unionSubQuery) const
{
    for (TtlUnionSubQueryTabSheet* sheet : FSheets)
        if (sheet->UnionSubQuery() == unionSubQuery && unionSubQuery != nullptr)
            return sheet;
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
    if (FDestroying || FSyncing || FPageControl == nullptr)
        return;
    FSyncing = true;
    // Sheets whose block has gone were released by its destruction notice.
    FSheets.erase(std::remove_if(FSheets.begin(), FSheets.end(),
                                 [](TtlUnionSubQueryTabSheet* s) { return s->UnionSubQuery() == nullptr; }),
                  FSheets.end());
    std::vector<TtlUnionSubQuery*> blocks;
    CollectUnionSubQueries(FBuilder->Query(), blocks);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        TtlUnionSubQueryTabSheet* sheet = SheetOf(blocks[i]);
        if (sheet == nullptr) {
            sheet = new TtlUnionSubQueryTabSheet(*this, *blocks[i]);
            FSheets.push_back(sheet);
            if (OnAfterCreateControl)
                OnAfterCreateControl(blocks[i], sheet);
        }
        const QString caption = blocks.size() == 1 ? QStringLiteral("Q") : QStringLiteral("Q%1").arg(i + 1);
        const int index = FPageControl->indexOf(sheet);
        if (index < 0)
            FPageControl->insertTab(static_cast<int>(i), sheet, caption);
        else
            FPageControl->setTabText(index, caption);
        sheet->Refresh();
    }
    FSyncing = false;
}

void TtlQueryBuilderWidget::UpdateLayout()
{
    if (!ControlsCreated())
        return;
    for (TtlUnionSubQueryTabSheet* sheet : FSheets) {
        if (sheet->UnionSubQuery() == nullptr)
            continue;
        for (TtlQueryBuilderDataSourceControl* box : sheet->WorkArea()->Boxes())
            box->Refresh();
        sheet->WorkArea()->UpdateAllLinks();
        sheet->WorkArea()->viewport()->update();
        if (sheet->Grid() != nullptr)
            sheet->Grid()->Refresh();
    }
}

// ---- deferred freeing

void TtlQueryBuilderWidget::ReleaseControl(QWidget* control)
{
    if (control == nullptr)
        return;
    if (OnBeforeDestroyControl && !FDestroying)
        OnBeforeDestroyControl(nullptr, control);
    control->hide();
    if (auto* sheet = qobject_cast<TtlUnionSubQueryTabSheet*>(control)) {
        FSheets.erase(std::remove(FSheets.begin(), FSheets.end(), sheet), FSheets.end());
        if (FPageControl != nullptr) {
            const int index = FPageControl->indexOf(sheet);
            if (index >= 0)
                FPageControl->removeTab(index);
        }
    }
    // Out of its parent, so nothing draws or asks it again; the object itself stays until the queued free.
    control->setParent(nullptr);
    FReleased.emplace_back(control);
    if (!FDestroying && FReleased.size() > 16)
        PostFreeReleased();
}

void TtlQueryBuilderWidget::Post(std::function<void()> call)
{
    QPointer<TtlQueryBuilderWidget> self(this);
    QTimer::singleShot(0, this, [self, call = std::move(call)] {
        if (self != nullptr)
            call();
    });
}

void TtlQueryBuilderWidget::PostFreeReleased()
{
    if (FFreePosted || FDestroying)
        return;
    FFreePosted = true;
    Post([this] { FreeReleased(); });
}

void TtlQueryBuilderWidget::FreeReleased()
{
    FFreePosted = false;
    std::vector<QPointer<QObject>> list;
    list.swap(FReleased);
    for (QPointer<QObject>& control : list)
        delete control.data(); // null when freed with a released parent already
}

int TtlQueryBuilderWidget::ReleasedCount() const
{
    return static_cast<int>(std::count_if(FReleased.begin(), FReleased.end(),
                                          [](const QPointer<QObject>& p) { return p != nullptr; }));
}

// ---- popup menu

void TtlQueryBuilderWidget::ClearPopupMenu()
{
    const QList<QAction*> actions = FPopupMenu->actions();
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
        FPopupMenu->removeAction(*it);
        (*it)->deleteLater();
    }
}

QAction* TtlQueryBuilderWidget::AddPopupMenuItem(QMenu* parentItem, const QString& caption, std::function<void()> onClick,
                                                 bool isDefault, bool checked, bool enabled)
{
    QMenu* menu = parentItem != nullptr ? parentItem : FPopupMenu;
    if (caption == QLatin1String("-"))
        return menu->addSeparator();
    QAction* action = menu->addAction(caption);
    action->setEnabled(enabled);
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
    if (onClick)
        connect(action, &QAction::triggered, this, [onClick = std::move(onClick)] { onClick(); });
    return action;
}

void TtlQueryBuilderWidget::DoValidatePopupMenu(TtlQueryBuilderControlOwner* owner, QWidget* control)
{
    if (OnValidatePopupMenu)
        OnValidatePopupMenu(owner, control, *FPopupMenu);
}

} // namespace orvex
