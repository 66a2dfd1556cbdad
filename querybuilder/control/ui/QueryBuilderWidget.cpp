#include "querybuilder/control/ui/QueryBuilderWidget.h"
#include "querybuilder/control/ui/SelectListGrid.h"

#include "querybuilder/control/ui/WorkArea.h"
#include "platform/base/Utf.h"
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
    : QWidget(parent), FBuilder(std::make_unique<TtlQueryBuilder>())
{
    resize(FBuilder->Width, FBuilder->Height);
    FPopupMenu = new QMenu(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FPageControl = new TtlPageControlBase(this);
    layout->addWidget(FPageControl);
    FBuilder->PostCall = [this](std::function<void()> call) { Post(std::move(call)); };
    FListener = FBuilder->AddSQLListener([this](TtlQueryBuilder&) { ModelChanged(); });
    FBuilder->SetWindow(this);
    SyncPainter();
    SyncSheets();
}

TtlQueryBuilderWidget::~TtlQueryBuilderWidget()
{
    FDestroying = true;
    FBuilder->RemoveSQLListener(FListener);
    FBuilder->PostCall = nullptr;
    // Released controls first; then the model, whose destruction notices only forget the
    // controls still parented here (Qt frees them with this widget).
    FBuilder->FreeReleased();
    FBuilder->SetWindow(nullptr);
    FBuilder.reset();
}

void TtlQueryBuilderWidget::SetSQL(std::u16string_view text)
{
    FBuilder->SetSQL(text);
    SyncSheets();
    PostFreeReleased();
}

void TtlQueryBuilderWidget::SetUseAltNames(bool flag)
{
    FBuilder->SetUseAltNames(flag);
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
    FLinkPainter = std::move(painter);
    if (FLinkPainter != nullptr)
        FBuilder->SetLinkPainterClassName(Utf8ToUtf16(FLinkPainter->ClassName()));
    UpdateLayout();
}

std::string TtlQueryBuilderWidget::LinkPainterClassName() const
{
    return FLinkPainter != nullptr ? FLinkPainter->ClassName() : std::string();
}

void TtlQueryBuilderWidget::SetLinkPainterClassName(std::string_view className)
{
    // The component keeps the name; the painter made for it is this window's.
    FLinkPainter.reset();
    FBuilder->SetLinkPainterClassName(Utf8ToUtf16(className));
    SyncPainter();
    UpdateLayout();
}

void TtlQueryBuilderWidget::SyncPainter()
{
    const std::string name = Utf16ToUtf8(FBuilder->LinkPainterClassName());
    if (FLinkPainter == nullptr || FLinkPainter->ClassName() != name)
        FLinkPainter = GetLinkPainters().CreatePainter(name, this);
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
            if (FBuilder->OnAfterCreateControl)
                FBuilder->OnAfterCreateControl(*FBuilder, *blocks[i], sheet);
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
    SyncPainter();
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

void TtlQueryBuilderWidget::PostMessage(std::uint32_t message)
{
    Post([this, message] { FBuilder->HandleMessage(message); });
}

void TtlQueryBuilderWidget::ReleaseControl(QWidget* control)
{
    if (control == nullptr || FDestroying)
        return; // while this widget goes, Qt frees what is still parented to it
    control->hide();
    if (auto* sheet = qobject_cast<TtlUnionSubQueryTabSheet*>(control)) {
        FSheets.erase(std::remove(FSheets.begin(), FSheets.end(), sheet), FSheets.end());
        if (FPageControl != nullptr) {
            const int index = FPageControl->indexOf(sheet);
            if (index >= 0)
                FPageControl->removeTab(index);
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
        if (self != nullptr && !self->FDestroying)
            call();
    });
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
