/*
 * Fills four lists from a metadata container and turns the rows picked there into datasources or
 * procedure calls of a union sub-query. Both ways of showing the dialog run the same chain:
 * options, position, schema names, object lists; the lists come last because their filter reads
 * the schema combo. A row carries its metadata object as a bare pointer, which the add step reads
 * back. Two flags, FSchemaHandler and FListHandlers, mute the combo and list signals while code
 * rebuilds those widgets. The service at the end owns one dialog, makes it on demand and picks
 * modal or modeless.
 */
#include "querybuilder/control/ui/AddObjectForm.h"

#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiText.h"
#include "querybuilder/control/QBOptions.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/control/ui/BuilderTrees.h"
#include "querybuilder/control/ui/ImageList.h"
#include "querybuilder/control/ui/QBLocalizerForm.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/Metadata.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace orvex {

namespace {

// These values double as tab indexes and as indexes into FPages, FLists and the flag arrays below,
// so a new kind or a new order has to be carried through all of them.
enum { kTables, kViews, kProcedures, kSynonyms };


bool HasLink(const TSQLQualifiedName& name)
{
    // An identifier that is present but has empty text counts as no link, the same as a null one.
    return name.DatabaseLink() != nullptr && !name.DatabaseLink()->Text().empty();
}

std::unique_ptr<TastTokenIdentifier> CloneIdentifier(const TastTokenIdentifier& identifier, TtlBaseSQLContext* context)
{
    // CreateClone hands back a raw pointer of a wider type; the unchecked cast relies on a clone
    // having the type of its source, and the unique_ptr takes ownership at once.
    return std::unique_ptr<TastTokenIdentifier>(static_cast<TastTokenIdentifier*>(identifier.CreateClone(context)));
}

bool OfKind(const TtlMetadataObject& object, int kind)
{
    // The class of the object decides its tab, not a stored code. A value past kProcedures falls
    // to the synonym test.
    switch (kind) {
    case kTables: return dynamic_cast<const TtlMetadataTable*>(&object) != nullptr;
    case kViews: return dynamic_cast<const TtlMetadataView*>(&object) != nullptr;
    case kProcedures: return dynamic_cast<const TtlMetadataProcedure*>(&object) != nullptr;
    default: return dynamic_cast<const TtlMetadataSynonym*>(&object) != nullptr;
    }
}

// The window the dialog centres on for the main form: the application's main window shown,
// else the owner's window.
QWidget* MainForm(QWidget* owner)
{
    // With several main windows on screen, the first one in Qt's list is taken.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) != nullptr && w->isVisible())
            return w;
    // A null result is allowed: ApplyPosition then centres on a screen instead.
    return owner != nullptr ? owner->window() : nullptr;
}

// Icons flow in rows; small icons in rows; a list in columns; a report in one column.
void ApplyListViewStyle(QListWidget& list, TViewStyle style)
{
    // Flow and wrapping are set after the view mode so that they hold whatever defaults the mode
    // brings. Small icons, for example, use ListMode but still run left to right.
    list.setViewMode(style == vsIcon ? QListView::IconMode : QListView::ListMode);
    list.setFlow(style == vsIcon || style == vsSmallIcon ? QListView::LeftToRight : QListView::TopToBottom);
    list.setWrapping(style != vsReport);
    // Rows and columns are laid out again when the list is resized, so wrapping follows the
    // dialog's width.
    list.setResizeMode(QListView::Adjust);
}

} // namespace

// Builds the widgets first and connects, localizes and applies options afterwards, since those
// later steps reach into the tabs and lists. No metadata is read here; the lists stay empty until
// a refresh or a showing.
TtlAddObjectForm::TtlAddObjectForm(TtlQueryBuilder& builder, TtlMetadataContainer* container, QWidget* parent)
    : TfmBase(parent), FBuilder(builder), FContainer(container)
{
    setObjectName("TtlAddObjectForm");
    setWindowTitle("Add new object");
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::WindowTitleHint);
    // A starting bound only: ApplyOptions at the end of the constructor replaces it with the
    // options' constraints.
    setMinimumSize(428, 421);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* pTop = new QWidget(this);
    // The object names given here and below reappear as the path segments passed to the localizer,
    // such as pTop.lInstruction.Caption, so the two must be renamed together.
    pTop->setObjectName("pTop");
    pTop->setFixedHeight(60);
    auto* top = new QVBoxLayout(pTop);
    top->setContentsMargins(8, 4, 8, 2);
    top->setSpacing(2);
    FlInstruction = new QLabel("Select an object and press the \"Add Object\" button to add new object to the query", pTop);
    FlInstruction->setObjectName("lInstruction");
    FlInstruction->setWordWrap(true);
    auto* filterRow = new QHBoxLayout;
    FlFilterBySchema = new QLabel("Filter objects by Schema name:", pTop);
    FlFilterBySchema->setObjectName("lFilterBySchema");
    FcbSchemas = new QComboBox(pTop);
    FcbSchemas->setObjectName("cbSchemas");
    FcbSchemas->setEditable(false);
    filterRow->addWidget(FlFilterBySchema);
    filterRow->addWidget(FcbSchemas, 1);
    top->addWidget(FlInstruction);
    top->addLayout(filterRow);

    FpcObjects = new QTabWidget(this);
    FpcObjects->setObjectName("pcObjects");
    // Three parallel arrays in the order of the kind enum; entry i of each describes tab i.
    const char* pages[] = {"tsTables", "tsViews", "tsProcedures", "tsSynonyms"};
    const char* captions[] = {"Tables", "Views", "Procedures", "Synonyms"};
    const char* lists[] = {"lTables", "lViews", "lProcedures", "lSynonyms"};
    for (int i = 0; i < 4; ++i) {
        // Made without a parent because addTab below gives the page to the tab widget, which then
        // owns it.
        FPages[i] = new QWidget;
        FPages[i]->setObjectName(pages[i]);
        auto* fill = new QVBoxLayout(FPages[i]);
        fill->setContentsMargins(2, 2, 2, 2);
        FLists[i] = new QListWidget(FPages[i]);
        FLists[i]->setObjectName(lists[i]);
        FLists[i]->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Tables and views (i of 0 and 1) can be added several at a time, procedures and synonyms
        // one at a time.
        FLists[i]->setSelectionMode(i < 2 ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
        fill->addWidget(FLists[i]);
        FpcObjects->addTab(FPages[i], captions[i]);
        // The lambdas capture this copy of the pointer, as the loop index will have moved on by
        // the time they run.
        QListWidget* list = FLists[i];
        connect(list, &QListWidget::itemSelectionChanged, this, [this, list] { ListChanged(list); });
        // A double click adds whatever is selected in the active list, by the same path as the
        // button.
        connect(list, &QListWidget::itemDoubleClicked, this, [this, list] {
            if (list->currentItem() != nullptr)
                AddShowingErrors();
        });
    }

    auto* pBottom = new QWidget(this);
    pBottom->setObjectName("pBottom");
    pBottom->setFixedHeight(34);
    auto* buttons = new QHBoxLayout(pBottom);
    buttons->setContentsMargins(8, 4, 8, 4);
    FbAdd = new QPushButton("&Add Object", pBottom);
    FbAdd->setObjectName("bAdd");
    FbAdd->setEnabled(false);
    FbClose = new QPushButton("Close", pBottom);
    FbClose->setObjectName("bClose");
    // Close rather than Add is the default button, the one a dialog presses on Enter.
    FbClose->setDefault(true);
    buttons->addWidget(FbAdd);
    buttons->addStretch();
    buttons->addWidget(FbClose);

    column->addWidget(pTop);
    column->addWidget(FpcObjects, 1);
    column->addWidget(pBottom);

    connect(FbAdd, &QPushButton::clicked, this, [this] { AddShowingErrors(); });
    connect(FbClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(FpcObjects, &QTabWidget::currentChanged, this, [this] { UpdateAddButton(); });
    // Clearing and filling the combo also changes its index. The flag keeps those changes from
    // refilling the lists while the schema names are half built.
    connect(FcbSchemas, &QComboBox::currentIndexChanged, this, [this] {
        if (FSchemaHandler)
            RefreshObjectLists();
    });

    resize(422, 396);
    FLocalizer = new TtlQBLocalizerForm(
        this, {"Caption", "pcObjects.tsTables.Caption", "pcObjects.tsViews.Caption", "pcObjects.tsProcedures.Caption",
               "pcObjects.tsSynonyms.Caption", "pTop.lInstruction.Caption", "pTop.lFilterBySchema.Caption",
               "pBottom.bAdd.Caption", "pBottom.bClose.Caption"});
    FLocalizer->Loaded();
    // From here on a change of options calls back into this form, so the registration has to be
    // undone in the destructor.
    FBuilder.AddObjectFormOptions().AddChangeHandler(MakeMethod<&TtlAddObjectForm::OptionsChanged>(this));
    ApplyOptions();
    FpcObjects->setCurrentIndex(kTables);
}

// The builder must still be alive here, because the form takes its handler off the builder's
// options before its widgets go.
TtlAddObjectForm::~TtlAddObjectForm()
{
    FBuilder.AddObjectFormOptions().RemoveChangeHandler(MakeMethod<&TtlAddObjectForm::OptionsChanged>(this));
}

TtlMetadataObject* TtlAddObjectForm::ObjectOf(const QListWidgetItem* item)
{
    // Reverses the pointer-to-integer step in FillObjectList. An item with no data yields zero and
    // so null. The list does not own the object, so a row is good only as long as the metadata
    // object it names.
    return item != nullptr ? reinterpret_cast<TtlMetadataObject*>(item->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

void TtlAddObjectForm::OptionsChanged(void*)
{
    ApplyOptions();
}

// Can be run again at any time: it restyles the tabs, lists and rows that exist but does not
// reload them. The constructor, the options' change handler and both ways of showing call it.
void TtlAddObjectForm::ApplyOptions()
{
    TtlAddObjectFormOptions& options = FBuilder.AddObjectFormOptions();
    const TtlSizeConstraints& c = options.Constraints();
    // A minimum below zero becomes zero, while a maximum of zero or less means no limit. Passing a
    // maximum of 0 on to Qt would squeeze the window to nothing.
    setMinimumSize(std::max(c.MinWidth(), 0), std::max(c.MinHeight(), 0));
    setMaximumSize(c.MaxWidth() > 0 ? c.MaxWidth() : QWIDGETSIZE_MAX, c.MaxHeight() > 0 ? c.MaxHeight() : QWIDGETSIZE_MAX);
    // Skipped while the dialog is visible, so that a change of some other option does not undo the
    // user's own resizing. Both sides must be positive: 500 by 0 is ignored.
    if (options.Width() > 0 && options.Height() > 0 && !isVisible())
        resize(options.Width(), options.Height());
    const bool visible[] = {options.TablesVisible(), options.ViewsVisible(), options.ProceduresVisible(),
                            options.SynonymsVisible()};
    const TtlImageList* small = options.ImageListSmall();
    FpcObjects->setIconSize(small != nullptr ? QSize(small->Width(), small->Height()) : QSize(16, 16));
    for (int i = 0; i < 4; ++i) {
        FpcObjects->setTabVisible(i, visible[i]);
        FpcObjects->setTabIcon(i, ImageListIcon(small, ImageIndexOf(i)));
        if (!visible[i])
            continue;
        QListWidget& list = *FLists[i];
        ApplyListViewStyle(list, options.ListViewStyle());
        const TtlImageList* images = ListImages();
        // With no image list an empty size leaves the icon size to the style.
        list.setIconSize(images != nullptr ? QSize(images->Width(), images->Height()) : QSize());
        // Icons keep apart, their names whole under them.
        list.setSpacing(options.ListViewStyle() == vsIcon ? 8 : 0);
        // One icon serves the whole list, as it depends on the kind and the list style and not on
        // the object.
        const QIcon icon = ItemIcon(i);
        for (int row = 0; row < list.count(); ++row)
            list.item(row)->setIcon(icon);
    }
}

int TtlAddObjectForm::ImageIndexOf(int kind) const
{
    const TtlAddObjectFormOptions& options = FBuilder.AddObjectFormOptions();
    switch (kind) {
    case kTables: return options.ImageIndexTables();
    case kViews: return options.ImageIndexViews();
    case kProcedures: return options.ImageIndexProcs();
    default: return options.ImageIndexSynonyms();
    }
}

const TtlImageList* TtlAddObjectForm::ListImages() const
{
    // Icons are drawn from the large images, the other styles from the small ones.
    const TtlAddObjectFormOptions& options = FBuilder.AddObjectFormOptions();
    return options.ListViewStyle() == vsIcon ? options.ImageListLarge() : options.ImageListSmall();
}

QIcon TtlAddObjectForm::ItemIcon(int kind) const
{
    return ImageListIcon(ListImages(), ImageIndexOf(kind));
}

void TtlAddObjectForm::ApplyPosition()
{
    // The place is chosen when the dialog is shown, as the options' position asks.
    if (isVisible())
        return;
    // Stays null for the screen positions and when no window is found; the screen's area is used
    // in either case.
    QWidget* around = nullptr;
    switch (FBuilder.AddObjectFormOptions().Position()) {
    case poMainFormCenter: around = MainForm(parentWidget()); break;
    case poOwnerFormCenter: around = parentWidget() != nullptr ? parentWidget()->window() : nullptr; break;
    case poScreenCenter:
    case poDesktopCenter: break;
    // An earlier move() leaves WA_Moved set; clearing it lets the window system choose the place
    // again.
    default:
        // The platform's own placement.
        setAttribute(Qt::WA_Moved, false);
        return;
    }
    QRect area;
    if (around != nullptr && around != this)
        area = around->frameGeometry();
    else if (QScreen* s = parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    // With no screen or window area to centre in, the dialog stays where it is.
    if (area.isEmpty())
        return;
    // The frame is taken as at least the size of the client area before centring. A 422 by 396
    // frame in a 1000 by 800 area at the origin lands with its top left at 289, 202.
    QRect frame = frameGeometry();
    frame.setSize(frame.size().expandedTo(size()));
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

const TSQLQualifiedName* TtlAddObjectForm::SelectedSchemaName() const
{
    // Row 0 is the "(All objects)" entry, so combo row 3 stands for FSchemaNames[2]; no selection
    // is -1. The pointer returned belongs to FSchemaNames and dies at the next RefreshSchemas.
    const int index = FcbSchemas->currentIndex();
    if (index <= 0 || index - 1 >= static_cast<int>(FSchemaNames.size()))
        return nullptr;
    return FSchemaNames[static_cast<std::size_t>(index - 1)].get();
}

// Rebuilds the combo from the container and keeps the user's choice if that name still exists. It
// does not refill the object lists, so callers follow it with RefreshObjectLists.
void TtlAddObjectForm::RefreshSchemas()
{
    FSchemaHandler = false;
    TtlBaseSQLContext* context = &FBuilder.SQLContext();
    std::unique_ptr<TSQLQualifiedName> remembered;
    // The chosen name is cloned because SelectedSchemaName points into the vector that is cleared
    // next.
    if (const TSQLQualifiedName* chosen = SelectedSchemaName())
        remembered = chosen->Clone(context);
    FSchemaNames.clear();
    // Equality is the SQL context's, not a plain text comparison. The first of two equal names is
    // kept and the later one is dropped here.
    auto addUnique = [&](std::unique_ptr<TSQLQualifiedName> name) {
        for (const auto& entry : FSchemaNames)
            if (context->QualifiedNamesEqual(entry.get(), name.get()))
                return;
        FSchemaNames.push_back(std::move(name));
    };
    // A null container counts as empty and leaves just the "(All objects)" row.
    const int count = FContainer != nullptr ? FContainer->Count() : 0;
    for (int i = 0; i < count; ++i) {
        const TtlMetadataObject& object = *FContainer->Items(i);
        // One object can give two entries: its database, then the database with its schema. With
        // database db1 and schema dbo these are db1 and db1.dbo; with no database there is only
        // dbo. A database link goes on both.
        std::unique_ptr<TSQLQualifiedName> name = object.Database().Clone(context);
        if (!object.DatabaseLink().Text().empty())
            name->SetDatabaseLink(CloneIdentifier(object.DatabaseLink(), context));
        // A clone is stored because name itself is extended with the schema below.
        if (name->PartCount() > 0)
            addUnique(name->Clone(context));
        if (!object.Schema().Text().empty()) {
            name->InsertPart(CloneIdentifier(object.Schema(), context).release());
            addUnique(std::move(name));
        }
    }
    // Sorting must come before the combo is filled and the choice looked up, since both rely on
    // vector order matching row order.
    std::stable_sort(FSchemaNames.begin(), FSchemaNames.end(), [&](const auto& a, const auto& b) {
        return context->CompareQualifiedNames(*a, *b) < 0;
    });
    FcbSchemas->clear();
    FcbSchemas->addItem(Q(QBText("tlQBAllObjects", u"(All objects)")));
    for (const auto& entry : FSchemaNames)
        FcbSchemas->addItem(Q(entry->GetUnquotedText()));
    // The filter is offered only if a row with some text follows "(All objects)".
    FcbSchemas->setEnabled(FcbSchemas->count() >= 2 && !FcbSchemas->itemText(1).isEmpty());
    // Falls back to "(All objects)" when the remembered name is gone; a match at vector index 2
    // selects row 3.
    int choice = 0;
    if (remembered != nullptr)
        for (std::size_t k = 0; k < FSchemaNames.size(); ++k)
            if (context->QualifiedNamesEqual(FSchemaNames[k].get(), remembered.get())) {
                choice = static_cast<int>(k) + 1;
                break;
            }
    FcbSchemas->setCurrentIndex(choice);
    // Turned on only after the choice is restored, so that restoring it does not fill the lists
    // either.
    FSchemaHandler = true;
}

bool TtlAddObjectForm::SchemaFilterPasses(const TSQLQualifiedName& name) const
{
    const TSQLQualifiedName* schema = SelectedSchemaName();
    if (schema == nullptr)
        return true;
    // Links are compared before the name parts: an entry with no link rejects objects behind a
    // link, and the reverse.
    if (HasLink(*schema) != HasLink(name))
        return false;
    if (HasLink(*schema) && !FBuilder.SQLContext().IdentifiersEqual(*schema->DatabaseLink(), *name.DatabaseLink()))
        return false;
    // A prefix test is used because an entry stops at the database or schema while the object's
    // name goes on to the object.
    return name.HasPrefix(*schema);
}

void TtlAddObjectForm::RefreshObjectLists()
{
    // The objects are sorted once and the same order is shared by the tabs; each fill then picks
    // out its own kind.
    const std::vector<TtlMetadataObject*> objects =
        SortedMetadataObjects(FContainer, FBuilder.TreeOptionsMetadata().SortingType());
    for (int kind = kTables; kind <= kSynonyms; ++kind)
        if (FpcObjects->isTabVisible(kind))
            FillObjectList(kind, objects);
    // Needed here because FillObjectList mutes the selection signal, yet clearing a list drops its
    // selection.
    UpdateAddButton();
}

// Expects an object that passed the schema filter, since the chosen schema's parts are cut from
// its name unchecked. An alternative name wins outright.
QString TtlAddObjectForm::CaptionOf(const TtlMetadataObject& object) const
{
    if (!object.AltName().empty())
        return Q(object.AltName());
    // Two candidates compete: the name shortened by the builder's prefix setting, and the full
    // name less what the filter already says. With db1.dbo chosen, db1.dbo.orders becomes orders;
    // if the first candidate is dbo.orders, the one-part name wins. On a tie the builder's setting
    // decides.
    std::unique_ptr<TSQLQualifiedName> a = object.BuildQualifiedName(true, true, FBuilder.ObjectPrefixSkipping(), true);
    std::unique_ptr<TSQLQualifiedName> b =
        object.BuildQualifiedName(true, true, TtlObjectPrefixSkipping::opsSkipNone, true);
    if (const TSQLQualifiedName* schema = SelectedSchemaName()) {
        for (int i = 0; i < schema->PartCount(); ++i)
            b->DeleteOuterPart();
        if (HasLink(*schema))
            b->SetDatabaseLink(nullptr);
    }
    return Q(b->PartCount() < a->PartCount() ? b->GetUnquotedText() : a->GetUnquotedText());
}

void TtlAddObjectForm::FillObjectList(int kind, const std::vector<TtlMetadataObject*>& objects)
{
    TtlMetadataTreeOptions& tree = FBuilder.TreeOptionsMetadata();
    // Both flag arrays are indexed by kind, and the object's System flag chooses which of the two
    // applies.
    const bool user[] = {tree.ShowUserTables(), tree.ShowUserViews(), tree.ShowUserProcedures(), tree.ShowUserSynonyms()};
    const bool system[] = {tree.ShowSystemTables(), tree.ShowSystemViews(), tree.ShowSystemProcedures(),
                           tree.ShowSystemSynonyms()};
    QListWidget* list = FLists[kind];
    // The old value is put back at the end, as this runs both before showing, with the handlers
    // off, and on a schema change, with them on.
    const bool handlers = FListHandlers;
    FListHandlers = false;
    list->setUpdatesEnabled(false);
    list->clear();
    const QIcon icon = ItemIcon(kind);
    for (TtlMetadataObject* object : objects) {
        if (!object->Visible || !(object->System ? system[kind] : user[kind]) || !OfKind(*object, kind) ||
            !SchemaFilterPasses(object->QualifiedName()))
            continue;
        // Passing the list to the constructor appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(icon, CaptionOf(*object), list);
        item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
    }
    list->setUpdatesEnabled(true);
    FListHandlers = handlers;
}

QListWidget* TtlAddObjectForm::ActiveList() const
{
    // Null covers a missing current tab as well as one the options hide; callers take it as
    // nothing to add.
    const int index = FpcObjects->currentIndex();
    return index >= 0 && index < 4 && FpcObjects->isTabVisible(index) ? FLists[index] : nullptr;
}

void TtlAddObjectForm::UpdateAddButton()
{
    QListWidget* list = ActiveList();
    FbAdd->setEnabled(list != nullptr && !list->selectedItems().isEmpty());
}

void TtlAddObjectForm::ListChanged(QListWidget*)
{
    // The button is worked out from the active list, so it does not matter which list sent the
    // signal.
    if (FListHandlers)
        UpdateAddButton();
}

void TtlAddObjectForm::bAddClick()
{
    TtlUnionSubQuery* target = nullptr;
    // A target function that is set has the final word: if it returns null nothing is added, with
    // no fall back to the active sub-query.
    if (TargetUnionSubQuery)
        target = TargetUnionSubQuery();
    else if (TtlSubQuery* active = FBuilder.ActiveSubQuery())
        target = active->ActiveUnionSubQuery();
    QListWidget* list = ActiveList();
    if (target == nullptr || list == nullptr)
        return;
    const int kind = FpcObjects->currentIndex();
    TtlBaseSQLContext* context = &FBuilder.SQLContext();
    // Walking the rows adds objects in the order shown, whatever order they were selected in.
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        TtlMetadataObject* object = ObjectOf(item);
        if (!item->isSelected() || object == nullptr)
            continue;
        // The SQL text comes from the object's qualified name and not from the row, whose caption
        // may be shortened or an alternative name.
        const std::u16string name = object->QualifiedName().Clone(context)->GetSQLText();
        if (kind == kProcedures) {
            // The second argument is the caption with an underscore added, so a row reading
            // GetOrders passes GetOrders_.
            target->AddProcedureCall(name, item->text().toStdU16String() + u"_");
            continue;
        }
        TtlDatasource* added = target->AddObject(name);
        // Links come from relations for tables alone, and only if the add gave a datasource and
        // the link options ask for it.
        if (kind == kTables && added != nullptr && FBuilder.LinkOptions().CreateLinksFromRelations())
            target->CreateLinksFromRelations(added);
    }
}

// The button and the double click both come through here, because an exception must not escape
// into Qt's event handling.
void TtlAddObjectForm::AddShowingErrors()
{
    // What was added before a failure stays added; the failure is shown, the dialog stays.
    try {
        bAddClick();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TtlAddObjectForm::hideEvent(QHideEvent* event)
{
    TfmBase::hideEvent(event);
    // Runs on each hide, however the dialog was closed, and reports the size the user left it at.
    FBuilder.AddObjectFormOptions().StoreFormSize(width(), height());
}

// Blocks until the dialog closes. Selection changes are handled only while it runs; the refreshes
// before it set the button themselves.
int TtlAddObjectForm::ShowModal()
{
    ApplyOptions();
    ApplyPosition();
    RefreshSchemas();
    RefreshObjectLists();
    FListHandlers = true;
    const int result = ExecModal(*this);
    FListHandlers = false;
    return result;
}

void TtlAddObjectForm::ShowModeless()
{
    // The dialog may already be open with its handlers on, so they are muted again before its
    // contents are rebuilt.
    FListHandlers = false;
    ApplyOptions();
    ApplyPosition();
    RefreshSchemas();
    RefreshObjectLists();
    FListHandlers = true;
    show();
}

// ---- service

TtlAddObjectService::TtlAddObjectService(TtlQueryBuilder& builder, QWidget* parent) : FBuilder(builder), FParent(parent) {}

// Destroys the dialog too if it exists, and with it the handler on the builder's options, so the
// builder must outlive the service.
TtlAddObjectService::~TtlAddObjectService() = default;

TtlAddObjectForm& TtlAddObjectService::CreateAddObjectForm()
{
    // The container is read from the builder only when the dialog is made. After a change of
    // container the dialog has to be freed to pick up the new one.
    if (FForm == nullptr)
        FForm = std::make_unique<TtlAddObjectForm>(FBuilder, FBuilder.MetadataContainer(), FParent);
    return *FForm;
}

// The modal option is read at each showing. In the modal case the call returns after the dialog
// closes, otherwise at once.
void TtlAddObjectService::ShowAddObjectForm()
{
    TtlAddObjectForm& form = CreateAddObjectForm();
    if (FBuilder.AddObjectFormOptions().ShowAsModal())
        form.ShowModal();
    else
        form.ShowModeless();
}

bool TtlAddObjectService::AddObjectFormSize(int& width, int& height) const
{
    // On false the two outputs are left untouched.
    if (FForm == nullptr)
        return false;
    width = FForm->width();
    height = FForm->height();
    return true;
}

void TtlAddObjectService::FreeAddObjectForm()
{
    // References and pointers to the dialog obtained earlier end here; the next
    // CreateAddObjectForm builds a fresh one.
    FForm.reset();
}

} // namespace orvex
