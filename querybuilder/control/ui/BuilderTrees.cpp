/*
 * Fills and drives two trees of the query builder: one shows the structure of the query being
 * edited, the other the objects of the metadata container. Both keep the address of a model object
 * in each object node, so a click, double-click or drag goes from node to model through that
 * address, and nodes must not outlive the builder. The structure tree is rebuilt whole and then
 * gets its expansion and selection back, with a counter keeping its own selection changes from
 * acting on the model. The metadata tree gathers container changes into one delayed rebuild, sorts
 * and filters the objects, puts them under folders and adds a chosen one to the target block of
 * the query.
 */
#include "querybuilder/control/ui/BuilderTrees.h"
#include "querybuilder/control/ui/ImageList.h"

#include "querybuilder/control/QBOptions.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/control/ui/PropertiesForm.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/SyntaxProvider.h"
#include "querybuilder/core/metadata/Metadata.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace orvex {

namespace {

// These values index the per-kind arrays in AddObjectNode, so the order here and the order of the
// entries there must change together.
enum { kTables, kViews, kProcedures, kSynonyms };
const char* const kMetadataNodeMime = "application/x-orvex-querybuilder-metadata-node";
// One past Qt::UserRole, under which AddNode stores the object's address, so both values fit on
// the same item.
constexpr int KImageRole = Qt::UserRole + 1;

// One line: the tree shows statements and sources on a single row.
std::u16string OneLine(std::u16string text)
{
    // A run of blanks is only remembered and is written as one space when the next visible
    // character arrives. Leading and trailing blanks therefore vanish: " a\r\n  b " becomes "a b".
    // Blanks inside quoted literals shrink too, so the result is for display and not for
    // execution.
    std::u16string out;
    bool blank = false;
    for (char16_t c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\t' || c == u' ') {
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

// Returns the kind used as an array index, or -1 for an object of another class. The caller must
// test for -1 before indexing; Rebuild leaves such objects out of the tree.
int KindOf(const TtlMetadataObject& object)
{
    if (dynamic_cast<const TtlMetadataTable*>(&object) != nullptr)
        return kTables;
    if (dynamic_cast<const TtlMetadataView*>(&object) != nullptr)
        return kViews;
    if (dynamic_cast<const TtlMetadataProcedure*>(&object) != nullptr)
        return kProcedures;
    if (dynamic_cast<const TtlMetadataSynonym*>(&object) != nullptr)
        return kSynonyms;
    return -1;
}

} // namespace

// Copies the container's pointers and sorts the copy, so the container keeps its own order and
// still owns the objects. A null container gives an empty list.
std::vector<TtlMetadataObject*> SortedMetadataObjects(const TtlMetadataContainer* container,
                                                      TtlQBObjectsSortingType sorting)
{
    std::vector<TtlMetadataObject*> objects;
    const int count = container != nullptr ? container->Count() : 0;
    for (int i = 0; i < count; ++i)
        objects.push_back(container->Items(i));
    // Stays null for a sorting type without a case below, which leaves the objects in container
    // order.
    int (*compare)(const TtlMetadataObject&, const TtlMetadataObject&) = nullptr;
    switch (sorting) {
    case TtlQBObjectsSortingType::ostName: compare = CompareMetadataObjectsByName; break;
    case TtlQBObjectsSortingType::ostTypeName: compare = CompareMetadataObjectsByKindName; break;
    case TtlQBObjectsSortingType::ostSchemaTypeName: compare = CompareMetadataObjectsBySchemaKindName; break;
    default: break;
    }
    // The stable sort keeps objects that compare equal in container order, so repeated rebuilds
    // show them in the same sequence.
    if (compare != nullptr)
        std::stable_sort(objects.begin(), objects.end(),
                         [compare](const TtlMetadataObject* a, const TtlMetadataObject* b) { return compare(*a, *b) < 0; });
    return objects;
}

// ---- base

TtlTreeView::TtlTreeView(TtlQueryBuilder& builder, QWidget* parent) : TtlTreeViewBase(parent), FBuilder(builder)
{
    setHeaderHidden(true);
    FBuilder.DestroyEvent().Add(MakeMethod<&TtlTreeView::BuilderDestroyed>(this));
}

// Once the builder has announced its end, FBuilder refers to an object that is going away, so the
// handler is removed only while the flag is still clear.
TtlTreeView::~TtlTreeView()
{
    if (!FBuilderGone)
        FBuilder.DestroyEvent().Remove(-1, MakeMethod<&TtlTreeView::BuilderDestroyed>(this));
}

// The order matters: the descendant's hook runs first because it still reaches into FBuilder to
// detach its handlers, and only then is the flag set that makes later calls return early.
void TtlTreeView::BuilderDestroyed(void*)
{
    BuilderDestroying();
    FBuilderGone = true;
    // The nodes point into the builder's model: none may be chosen any more.
    clear();
    setEnabled(false);
}

// Walks depth first, each parent before its children and siblings from top to bottom. FindNode and
// the state restoring in Rebuild take the first match in this order.
std::vector<QTreeWidgetItem*> TtlTreeView::AllNodes() const
{
    std::vector<QTreeWidgetItem*> nodes;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* node) {
        nodes.push_back(node);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    for (int i = 0; i < topLevelItemCount(); ++i)
        walk(topLevelItem(i));
    return nodes;
}

// When several nodes carry the same address the topmost one wins; a query node, for example, comes
// before the unions node below it, which is made from the same query object. Null is returned when
// nothing matches.
QTreeWidgetItem* TtlTreeView::FindNode(const void* data) const
{
    for (QTreeWidgetItem* node : AllNodes())
        if (NodeData(node) == data)
            return node;
    return nullptr;
}

// ---- query structure

QTreeWidgetItem* TtlTreeViewQueryStructure::AddNode(QTreeWidgetItem* parent, const std::u16string& text, void* data,
                                                    int image)
{
    // The item is attached to its parent or to the tree at creation, and the tree then owns it.
    // The model object is only pointed to.
    auto* node = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    node->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
    node->setData(0, KImageRole, image);
    node->setIcon(0, ImageListIcon(FBuilder.TreeOptions().ImageList(), image));
    SetNodeText(node, text);
    return node;
}

// Notes the state of the old nodes, builds the tree anew from the query and applies the state to
// nodes that stand for the same object. Nodes without a counterpart keep the expansion that the
// options gave them.
void TtlTreeViewQueryStructure::Rebuild()
{
    if (BuilderGone())
        return;
    TtlTreeOptions& options = FBuilder.TreeOptions();
    if (!options.TreeVisible())
        return;
    // While this is above zero, currentChanged does not call NodeChosen. Without it, clearing the
    // tree and restoring the selection would switch the active sub-query as if the user had
    // clicked.
    ++FUpdateCount;
    BeginUpdate();
    struct TState {
        bool Expanded, Selected, Unions;
        void* Data;
    };
    // A query with several blocks has two nodes made from the same object, its own and the unions
    // node. The node text tells them apart, so this text is part of the match key.
    const std::u16string unions = options.UnionsNodeText();
    std::vector<TState> states;
    // A childless node is recorded as expanded, so it opens if the new tree gives it children. The
    // addresses saved here are compared later but never followed; one that no longer occurs in the
    // new tree is skipped.
    for (QTreeWidgetItem* node : AllNodes())
        states.push_back({node->childCount() == 0 || node->isExpanded(), node == currentItem(),
                          GetNodeText(node) == unions, NodeData(node)});
    try {
        Clear();
        QTreeWidgetItem* root = AddQueryNode(nullptr, FBuilder.Query());
        // Opens the root whatever ExpandQueryNodes says; a saved state for the root, applied
        // below, can still close it.
        root->setExpanded(true);
        const std::vector<QTreeWidgetItem*> nodes = AllNodes();
        for (const TState& state : states) {
            auto it = std::find_if(nodes.begin(), nodes.end(), [&](QTreeWidgetItem* node) {
                return NodeData(node) == state.Data && (GetNodeText(node) == unions) == state.Unions;
            });
            if (it == nodes.end())
                continue;
            (*it)->setExpanded(state.Expanded);
            if (state.Selected)
                setCurrentItem(*it);
        }
    } catch (...) {
        // Both counters have to be undone before the exception goes on, or the tree would stay in
        // its update bracket and ignore later selections.
        EndUpdate();
        --FUpdateCount;
        throw;
    }
    EndUpdate();
    --FUpdateCount;
    // Called after both brackets are closed, so a selection made by the callback counts as a
    // normal choice.
    if (OnRebuilt)
        OnRebuilt();
}

// A query made of exactly one plain block shows that block's fields and sources directly below
// itself. With two blocks, or a single bracketed group, an extra unions node comes between. Child
// sub-queries follow as siblings of that content, by recursion.
QTreeWidgetItem* TtlTreeViewQueryStructure::AddQueryNode(QTreeWidgetItem* parent, TtlSubQuery& query)
{
    TtlTreeOptions& options = FBuilder.TreeOptions();
    QTreeWidgetItem* node = AddNode(parent, query.GetCaption(), &query, options.QueriesImageIndex());
    TtlUnionSubQuery* single =
        query.Items().size() == 1 ? dynamic_cast<TtlUnionSubQuery*>(query.Items().front()) : nullptr;
    if (single != nullptr)
        AddUnionSubQueryContent(node, *single);
    else
        AddUnionGroupNode(node, query, options.UnionsNodeText());
    for (TtlSubQuery* child : query.ChildSubQueries())
        AddQueryNode(node, *child);
    node->setExpanded(options.ExpandQueryNodes());
    return node;
}

// Adds a node for the group and one below it per operand: a block appears as its SQL on one line,
// followed by its content, and a nested group becomes a "()" node by recursion. For A union (B
// union C) that gives A and "()" side by side, with B and C under "()".
void TtlTreeViewQueryStructure::AddUnionGroupNode(QTreeWidgetItem* parent, TtlUnionGroup& group,
                                                  const std::u16string& text)
{
    TtlTreeOptions& options = FBuilder.TreeOptions();
    QTreeWidgetItem* node = AddNode(parent, text, &group, options.QueriesImageIndex());
    for (TtlQueryBase* operand : group.Items()) {
        if (auto* block = dynamic_cast<TtlUnionSubQuery*>(operand)) {
            QTreeWidgetItem* blockNode =
                AddNode(node, OneLine(block->GetSQLText(FBuilder.SQLContext().SQLBuilderPlain())), block,
                        options.QueriesImageIndex());
            AddUnionSubQueryContent(blockNode, *block);
            blockNode->setExpanded(options.ExpandQueryNodes());
        } else if (auto* brackets = dynamic_cast<TtlUnionGroup*>(operand)) {
            AddUnionGroupNode(node, *brackets, u"()");
        }
    }
    node->setExpanded(options.ExpandUnionsNodes());
}

void TtlTreeViewQueryStructure::AddUnionSubQueryContent(QTreeWidgetItem* node, TtlUnionSubQuery& block)
{
    TtlTreeOptions& options = FBuilder.TreeOptions();
    if (options.ShowFields()) {
        TtlSelectList& list = block.SelectList();
        QTreeWidgetItem* fields = AddNode(node, options.FieldsNodeText(), &list, options.FieldsImageIndex());
        // Items that are not output, such as those present for a condition or an ordering alone,
        // get no node, so node positions need not equal positions in the select list.
        for (int i = 0; i < list.Count(); ++i)
            if (TtlSelectItem* item = list.Items(i); item->Output())
                AddNode(fields, item->GetExpressionText(), item, options.FieldImageIndex());
        fields->setExpanded(options.ExpandFieldsNodes());
    }
    if (options.ShowFrom()) {
        TtlDatasourceGroup& group = block.RootGroup();
        QTreeWidgetItem* from = AddNode(node, options.FromNodeText(), &group, options.FromImageIndex());
        AddDatasourceNodes(from, group);
        from->setExpanded(options.ExpandFromNodes());
    }
}

// Nested groups are flattened: their datasources all land under the same node, in the order of the
// walk, so the join nesting is not visible in the tree.
void TtlTreeViewQueryStructure::AddDatasourceNodes(QTreeWidgetItem* node, TtlDatasourceGroup& group)
{
    for (TtlDatasourceBase* item : group.Items()) {
        if (auto* nested = dynamic_cast<TtlDatasourceGroup*>(item))
            AddDatasourceNodes(node, *nested);
        else if (auto* datasource = dynamic_cast<TtlDatasource*>(item))
            AddNode(node, OneLine(datasource->GetSQLText(FBuilder.SQLContext().SQLBuilderPlain())), datasource,
                    FBuilder.TreeOptions().FromObjImageIndex());
    }
}

// Climbs from the object through its parents until one has a node, so an object that the options
// keep out of the tree selects its nearest shown ancestor. If none is found the selection stays as
// it was.
void TtlTreeViewQueryStructure::SelectObjectNode(TtlQueryBuilderControlOwner* object)
{
    if (BuilderGone())
        return;
    // Keeps the selection made here from reaching NodeChosen, which would send the choice back
    // into the model it came from.
    ++FUpdateCount;
    for (; object != nullptr; object = object->Parent())
        if (QTreeWidgetItem* node = FindNode(object)) {
            setCurrentItem(node);
            break;
        }
    --FUpdateCount;
}

void TtlTreeViewQueryStructure::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    TtlTreeView::currentChanged(current, previous);
    if (FUpdateCount == 0)
        NodeChosen(itemFromIndex(current));
}

// Brings the chosen object's query and block to the front. Objects of other classes, such as the
// group behind the from node or a bracketed union group, change nothing.
void TtlTreeViewQueryStructure::NodeChosen(QTreeWidgetItem* node)
{
    // The address was stored as a plain pointer from several classes and is read back here as
    // their common base, which works as long as that base lies at the same address as the stored
    // object.
    auto* object = static_cast<TtlQueryBuilderControlOwner*>(NodeData(node));
    if (object == nullptr)
        return;
    auto showBlock = [this](TtlUnionSubQuery* block) {
        if (block == nullptr || block->OwnerSubQuery() == nullptr)
            return;
        // The sub-query is activated first and the block inside it second, so the builder already
        // shows the right query when its block changes.
        FBuilder.SetActiveSubQuery(block->OwnerSubQuery());
        block->OwnerSubQuery()->SetActiveUnionSubQuery(block);
    };
    if (auto* query = dynamic_cast<TtlSubQuery*>(object))
        FBuilder.SetActiveSubQuery(query);
    else if (auto* block = dynamic_cast<TtlUnionSubQuery*>(object))
        showBlock(block);
    else if (auto* datasource = dynamic_cast<TtlDatasource*>(object))
        showBlock(datasource->UnionSubQuery());
    else if (auto* list = dynamic_cast<TtlSelectList*>(object))
        showBlock(list->UnionSubQuery());
    else if (auto* item = dynamic_cast<TtlSelectItem*>(object)) {
        // The block is shown before the callback runs, so a listener that moves to the item finds
        // its select list already active.
        showBlock(item->SelectList()->UnionSubQuery());
        if (OnSelectItemChosen)
            OnSelectItemChosen(*item);
    }
}

// The base handler runs first, so the current item is already the one clicked when it is read
// below. Nodes without an object open nothing.
void TtlTreeViewQueryStructure::mouseDoubleClickEvent(QMouseEvent* event)
{
    TtlTreeView::mouseDoubleClickEvent(event);
    if (FUpdateCount > 0 || currentItem() == nullptr)
        return;
    if (auto* object = static_cast<TtlQueryBuilderControlOwner*>(NodeData(currentItem())))
        ShowPropertiesDialog(*object, this);
}

// ---- metadata

TtlTreeViewMetadata::TtlTreeViewMetadata(TtlQueryBuilder& builder, QWidget* parent) : TtlTreeView(builder, parent)
{
    setDragEnabled(true);
    FBuilder.TreeOptionsMetadata().AddChangeHandler(MakeMethod<&TtlTreeViewMetadata::OptionsChanged>(this));
    // The container is remembered so that the handler is later taken off the same one it was added
    // to. The constructor does not fill the tree; that takes a call to Rebuild.
    FContainer = FBuilder.MetadataContainer();
    if (FContainer != nullptr)
        FContainer->AddChangeHandler(MakeMethod<&TtlTreeViewMetadata::ContainerChanged>(this));
}

TtlTreeViewMetadata::~TtlTreeViewMetadata()
{
    FDestroying = true;
    if (!BuilderGone()) {
        FBuilder.TreeOptionsMetadata().RemoveChangeHandler(MakeMethod<&TtlTreeViewMetadata::OptionsChanged>(this));
        if (FContainer != nullptr)
            FContainer->RemoveChangeHandler(MakeMethod<&TtlTreeViewMetadata::ContainerChanged>(this));
    }
}

// Runs from BuilderDestroyed while the builder's options can still be reached. FDestroying turns a
// rebuild already posted into a no-op, and the cleared FContainer keeps the tree from touching the
// container again.
void TtlTreeViewMetadata::BuilderDestroying()
{
    FDestroying = true;
    FBuilder.TreeOptionsMetadata().RemoveChangeHandler(MakeMethod<&TtlTreeViewMetadata::OptionsChanged>(this));
    if (FContainer != nullptr)
        FContainer->RemoveChangeHandler(MakeMethod<&TtlTreeViewMetadata::ContainerChanged>(this));
    FContainer = nullptr;
}

// Waits for the next pass of the event loop instead of rebuilding at once. Adding 500 objects in a
// loop raises the flag on the first change, ignores the other 499 and rebuilds once.
void TtlTreeViewMetadata::ContainerChanged(void*)
{
    if (FDestroying || FRebuildPosted)
        return;
    FRebuildPosted = true;
    QPointer<TtlTreeViewMetadata> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self == nullptr)
            return;
        self->FRebuildPosted = false;
        self->Rebuild(false);
    });
}

// Carries out a waiting rebuild at once, for callers that need current nodes. The timer still
// fires later, but its unforced Rebuild returns early if the set of objects is the same by then.
void TtlTreeViewMetadata::RebuildIfPosted()
{
    if (!FRebuildPosted)
        return;
    FRebuildPosted = false;
    Rebuild(false);
}

bool TtlTreeViewMetadata::ObjectSetChanged() const
{
    // The container keeps no modified mark: the set of objects is compared with the one shown.
    const TtlMetadataContainer* container = FBuilder.MetadataContainer();
    if (container == nullptr || container->Count() != static_cast<int>(FShownObjects.size()))
        return true;
    // Compares addresses position by position in container order, so a mere reordering counts as a
    // change as well.
    for (int i = 0; i < container->Count(); ++i)
        if (container->Items(i) != FShownObjects[static_cast<std::size_t>(i)])
            return true;
    return false;
}

// The payload is the address of this tree as decimal text, not the dragged object, so it has a
// meaning only within the same process.
QMimeData* TtlTreeViewMetadata::DragMimeData() const
{
    auto* data = new QMimeData;
    data->setData(kMetadataNodeMime, QByteArray::number(reinterpret_cast<quintptr>(this)));
    return data;
}

// Gives null when the data is missing, has another format or does not hold a number.
TtlTreeViewMetadata* TtlTreeViewMetadata::FromMimeData(const QMimeData* data)
{
    if (data == nullptr || !data->hasFormat(kMetadataNodeMime))
        return nullptr;
    bool ok = false;
    const quintptr value = data->data(kMetadataNodeMime).toULongLong(&ok);
    return ok ? reinterpret_cast<TtlTreeViewMetadata*>(value) : nullptr;
}

void TtlTreeViewMetadata::startDrag(Qt::DropActions)
{
    // A copy only: the tree's own move handling would take the node out of the tree.
    if (FDestroying || BuilderGone() || currentItem() == nullptr || ObjectOf(currentItem()) == nullptr)
        return;
    // Folders were turned away above because they carry no object. The call to exec returns only
    // when the drag has ended.
    auto* drag = new QDrag(this);
    drag->setMimeData(DragMimeData());
    drag->exec(Qt::CopyAction);
}

TtlMetadataObject* TtlTreeViewMetadata::ObjectOf(const QTreeWidgetItem* node)
{
    return static_cast<TtlMetadataObject*>(NodeData(node));
}

// Forced, because an option can change grouping, names or filters while the set of objects stays
// the same.
void TtlTreeViewMetadata::OptionsChanged(void*)
{
    if (!FDestroying)
        Rebuild(true);
}

// Without force it returns early when the container still holds the objects shown. It also leaves
// the tree untouched while there is no container or no syntax provider, since folder names may
// need the provider.
void TtlTreeViewMetadata::Rebuild(bool force)
{
    if (FDestroying || BuilderGone())
        return;
    TtlMetadataContainer* container = FBuilder.MetadataContainer();
    if (container == nullptr || FBuilder.SQLContext().SyntaxProvider() == nullptr)
        return;
    if (!force && !ObjectSetChanged())
        return;
    // Records every object in container order, before sorting and filtering, because
    // ObjectSetChanged compares against exactly that sequence. Storing the sorted list would make
    // each later check report a change.
    FShownObjects.clear();
    for (int i = 0; i < container->Count(); ++i)
        FShownObjects.push_back(container->Items(i));
    TtlMetadataTreeOptions& options = FBuilder.TreeOptionsMetadata();
    const std::vector<TtlMetadataObject*> objects = SortedMetadataObjects(container, options.SortingType());
    bool single = false;
    if (options.HideSingleDatabaseNode()) {
        // Every database name is compared with that of the first object. For an empty list the
        // predicate is never called, so front() is not reached.
        single = std::all_of(objects.begin(), objects.end(), [&](const TtlMetadataObject* o) {
            return FBuilder.SQLContext().QualifiedNamesEqual(&o->Database(), &objects.front()->Database());
        });
    }
    BeginUpdate();
    Clear();
    for (TtlMetadataObject* object : objects)
        if (const int kind = KindOf(*object); kind >= 0)
            AddObjectNode(*object, kind, single);
    // A negative level opens everything, 0 leaves all closed, 1 opens the top-level nodes, and 2
    // opens those and their children.
    const int level = options.DefaultExpandLevel();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (level < 0)
            topLevelItem(i)->setExpanded(true), expandRecursively(indexFromItem(topLevelItem(i)));
        else
            ExpandToLevel(topLevelItem(i), 1, level);
    }
    EndUpdate();
    if (OnRebuilt)
        OnRebuilt();
}

// The depth is that of the given node, counted from 1 at the top. With level 2 a top node opens
// and calls this for its children at depth 2, which open but go no further.
void TtlTreeViewMetadata::ExpandToLevel(QTreeWidgetItem* node, int depth, int level)
{
    if (level < depth)
        return;
    node->setExpanded(true);
    if (depth < level)
        for (int i = 0; i < node->childCount(); ++i)
            ExpandToLevel(node->child(i), depth + 1, level);
}

// Looks among the direct children for a node with the same text and no object, and adds one if
// there is none. The missing object is what marks a folder, so an object node with the same label
// is not mistaken for one.
QTreeWidgetItem* TtlTreeViewMetadata::FindOrAddFolder(QTreeWidgetItem* parent, const std::u16string& text, int image)
{
    const int count = parent != nullptr ? parent->childCount() : topLevelItemCount();
    QTreeWidgetItem* folder = nullptr;
    for (int i = 0; i < count && folder == nullptr; ++i) {
        QTreeWidgetItem* node = parent != nullptr ? parent->child(i) : topLevelItem(i);
        if (NodeData(node) == nullptr && GetNodeText(node) == text)
            folder = node;
    }
    if (folder == nullptr)
        folder = AddChildObject(parent, nullptr);
    SetNodeText(folder, text);
    folder->setData(0, KImageRole, image);
    folder->setIcon(0, ImageListIcon(FBuilder.TreeOptionsMetadata().ImageList(), image));
    return folder;
}

// Builds the folder path for one object from the outer level to the inner one, sharing folders
// made for earlier objects, and hangs the object's node at its end.
void TtlTreeViewMetadata::AddObjectNode(TtlMetadataObject& object, int kind, bool singleDatabase)
{
    TtlMetadataTreeOptions& options = FBuilder.TreeOptionsMetadata();
    const bool showUser[] = {options.ShowUserTables(), options.ShowUserViews(), options.ShowUserProcedures(),
                             options.ShowUserSynonyms()};
    const bool showSystem[] = {options.ShowSystemTables(), options.ShowSystemViews(), options.ShowSystemProcedures(),
                               options.ShowSystemSynonyms()};
    const std::u16string names[] = {options.TablesNodeName(), options.ViewsNodeName(), options.ProceduresNodeName(),
                                    options.SynonymsNodeName()};
    const int folderImages[] = {options.TablesNodeImageIndex(), options.ViewsNodeImageIndex(),
                                options.ProceduresNodeImageIndex(), options.SynonymsNodeImageIndex()};
    // Tested before a folder is made, so a kind or database whose objects are all filtered out
    // leaves no empty folder behind.
    if (!object.Visible || !(object.System ? showSystem[kind] : showUser[kind]))
        return;
    TtlBaseSQLContext& context = FBuilder.SQLContext();
    TSQLBuilder& builder = context.SQLBuilderPlain();

    enum TLevel { lDatabase, lSchema, lKind };
    using enum TtlQBObjectsGroupingType;
    // The levels run from outermost to innermost. A qualifier that gets no folder goes into the
    // leaf's name instead: ogtDatabaseType makes a database folder, a kind folder in it, and a
    // leaf that names the schema too. A new grouping has to set both parts.
    std::vector<TLevel> levels;
    bool leafDatabase = false, leafSchema = false;
    switch (options.GroupingType()) {
    case ogtNone: leafDatabase = leafSchema = true; break;
    case ogtDatabase: levels = {lDatabase}, leafSchema = true; break;
    case ogtType: levels = {lKind}, leafDatabase = leafSchema = true; break;
    case ogtDatabaseSchema: levels = {lDatabase, lSchema}; break;
    case ogtDatabaseType: levels = {lDatabase, lKind}, leafSchema = true; break;
    case ogtTypeDatabase: levels = {lKind, lDatabase}, leafSchema = true; break;
    case ogtDatabaseSchemaType: levels = {lDatabase, lSchema, lKind}; break;
    case ogtDatabaseTypeSchema: levels = {lDatabase, lKind, lSchema}; break;
    case ogtTypeDatabaseSchema: levels = {lKind, lDatabase, lSchema}; break;
    }
    QTreeWidgetItem* parent = nullptr;
    for (TLevel level : levels) {
        if (level == lKind) {
            parent = FindOrAddFolder(parent, names[kind], folderImages[kind]);
        } else if (level == lDatabase) {
            // Skipping the level leaves parent as it is, so the next folder or the object itself
            // moves up one step.
            if (singleDatabase)
                continue;
            const std::u16string link = object.DatabaseLink().Text();
            std::u16string text;
            // Database D with link L gives "D@L", a link alone gives "@L", and an object with
            // neither goes under the current-database folder.
            if (object.Database().PartCount() > 0)
                text = object.Database().Clone(&context)->GetSQLText() + (link.empty() ? u"" : u"@" + link);
            else if (!link.empty())
                text = u"@" + link;
            else
                text = QBText("tlQBMetadataTreeCurrentDatabase", u"(current database)");
            parent = FindOrAddFolder(parent, text, options.DatabaseImageIndex());
        } else {
            std::u16string text = object.Schema().Text();
            // An object without a schema is filed under the provider's public schema where schemas
            // are supported. If the text is still empty the level is skipped, and the object hangs
            // from the folder above.
            if (text.empty() && context.SyntaxProvider()->IsSupportSchemas())
                if (auto publicSchema = context.SyntaxProvider()->GetPublicSchemaName(context))
                    text = publicSchema->Text();
            if (text.empty())
                continue;
            parent = FindOrAddFolder(parent, text, options.SchemaImageIndex());
        }
    }
    std::u16string leaf;
    // The alternative name replaces the whole label, including any qualifiers the grouping would
    // have added.
    if (FBuilder.UseAltNames() && !object.AltName().empty())
        leaf = object.AltName();
    else if (leafDatabase || leafSchema)
        leaf = object.GetQualifiedNameSQL(leafDatabase, leafSchema, builder, true);
    else
        leaf = object.GetQualifiedNameSQL(false, false, builder, true);
    QTreeWidgetItem* node = AddChildObject(parent, &object);
    SetNodeText(node, leaf);
    const int images[2][4] = {{options.UserTablesImageIndex(), options.UserViewsImageIndex(),
                               options.UserProceduresImageIndex(), options.UserSynonymsImageIndex()},
                              {options.SystemTablesImageIndex(), options.SystemViewsImageIndex(),
                               options.SystemProceduresImageIndex(), options.SystemSynonymsImageIndex()}};
    node->setData(0, KImageRole, images[object.System ? 1 : 0][kind]);
    node->setIcon(0, ImageListIcon(options.ImageList(), images[object.System ? 1 : 0][kind]));
}

// The callback, when set, decides alone: if it returns null there is no fallback to the active
// sub-query, and nothing can be added.
TtlUnionSubQuery* TtlTreeViewMetadata::Target() const
{
    if (TargetUnionSubQuery)
        return TargetUnionSubQuery();
    TtlSubQuery* active = FBuilder.ActiveSubQuery();
    return active != nullptr ? active->ActiveUnionSubQuery() : nullptr;
}

// Adds the object to the target block and returns the new datasource, or null when there is no
// builder, no target or the addition gave nothing.
TtlDatasource* TtlTreeViewMetadata::AddObjectToQuery(TtlMetadataObject& object, QPoint point)
{
    if (BuilderGone())
        return nullptr;
    TtlUnionSubQuery* target = Target();
    if (target == nullptr)
        return nullptr;
    // Lives until the function returns, so the datasource, its position and its links all fall
    // within one model update.
    TtlModelUpdate update(*target);
    TtlDatasource* added = nullptr;
    if (dynamic_cast<TtlMetadataProcedure*>(&object) != nullptr) {
        // The second argument is the procedure's name with an underscore appended, so Calc is
        // passed with "Calc_". The point is not used for procedures.
        added = target->AddProcedureCall(object.GetNameStr(), object.GetNameText() + u"_");
    } else {
        added = target->AddObject(object.QualifiedName().Clone(&FBuilder.SQLContext())->GetSQLText());
        // (0, 0) stands for "no position given", so a drop at exactly that point keeps the
        // position the model chose.
        if (added != nullptr && point != QPoint(0, 0)) {
            added->Left = point.x();
            added->Top = point.y();
        }
    }
    // The cast also yields null when nothing was added, so this one test covers a failed addition
    // and the datasource classes that get no links.
    if (dynamic_cast<TtlDataSourceObject*>(added) != nullptr && FBuilder.LinkOptions().CreateLinksFromRelations())
        target->CreateLinksFromRelations(added);
    return added;
}

// A folder node has no object and gives null, so callers may pass whichever node was dropped.
TtlDatasource* TtlTreeViewMetadata::AddNodeObjectAt(QTreeWidgetItem* node, QPoint point)
{
    TtlMetadataObject* object = ObjectOf(node);
    return object != nullptr ? AddObjectToQuery(*object, point) : nullptr;
}

void TtlTreeViewMetadata::mouseDoubleClickEvent(QMouseEvent* event)
{
    TtlTreeView::mouseDoubleClickEvent(event);
    QTreeWidgetItem* node = currentItem();
    // Only on the item itself: a double-click beside the label adds nothing.
    if (node == nullptr || itemAt(event->position().toPoint()) != node || ObjectOf(node) == nullptr || Target() == nullptr)
        return;
    AddNodeObject(node);
}

} // namespace orvex
