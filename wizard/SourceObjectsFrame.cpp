/*
 * Shows a database's tables with their fields, indexes and foreign keys as a tree of check boxes,
 * and the properties of the focused object beneath it. FillSourceTree builds the nodes and keeps a
 * list of the table nodes; a hidden column holds each node's id as text, and ShowDetails uses that
 * id to find the metadata item again. Clicks go through ImportClicked and the select actions
 * through SetLevel, and both finish in Changed, which tells the owner. The boxes themselves are
 * the stored selection: GetCheckedTableCount and ForEachItemSelection read it straight from the
 * tree.
 */
#include "wizard/SourceObjectsFrame.h"

#include "framework/NamedStrings.h"
#include "framework/ui/UiText.h"
#include "metadata/CoreMeta.h"
#include "wizard/ObjectTree.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvex {

namespace {

// Builds the Description text in the order of an SQL column definition, leaving out the parts that
// are empty. A type text of VARCHAR(20) on a required field with charset UTF8 gives "VARCHAR(20)
// NOT NULL CHARACTER SET UTF8".
std::string FieldDescription(const TCoreField& f)
{
    std::string s = f.GetTypeText();
    if (f.NotNull)
        s += " NOT NULL";
    if (!f.Charset.empty())
        s += " CHARACTER SET " + f.Charset;
    if (!f.Collation.empty())
        s += " COLLATE " + f.Collation;
    if (!f.DefaultValue.empty())
        s += " DEFAULT " + f.DefaultValue;
    return s;
}

// Puts the index's kind before its columns, so a clustered primary index on ID reads "CLUSTERED
// PRIMARY (ID)". Primary takes precedence: an index flagged both primary and unique shows just
// PRIMARY.
std::string IndexDescription(const TCoreIndex& ix)
{
    std::string s;
    if (ix.IndexType == sqlitClustered)
        s += "CLUSTERED ";
    if (ix.Primary)
        s += "PRIMARY ";
    else if (ix.Unique)
        s += "UNIQUE ";
    // An index without column parts is described by its condition instead, since there are no
    // columns to list.
    if (ix.Parts().Count() == 0 && !ix.FilterCondition.empty())
        return s + "(" + ix.FilterCondition + ")";
    return s + "(" + ix.GetColumnsText() + ")";
}

// Gives the key's own columns, then the referenced table and its columns, for example "(CUST_ID)
// ref on CUSTOMERS (ID)".
std::string KeyDescription(const TCoreForeignKey& fk)
{
    return "(" + fk.KeyColumns.CommaText() + ") ref on " + GetForeignTableText(fk) + " (" +
           fk.ForeignKeyColumns.CommaText() + ")";
}

Qt::CheckState CheckOf(const QTreeWidgetItem* node)
{
    return node->checkState(TSelectSourceObjectsFrame::tlSourceDBCheck);
}
void SetCheck(QTreeWidgetItem* node, Qt::CheckState state)
{
    node->setCheckState(TSelectSourceObjectsFrame::tlSourceDBCheck, state);
}

QLabel* BoldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}
} // namespace

TSelectSourceObjectsFrame::TSelectSourceObjectsFrame(QWidget* parent) : TBaseFrame(parent)
{
    setObjectName("SelectSourceObjectsFrame");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FlaSourceDBHint = BoldLabel(T("sSourceDBStructureHint", " Source database structure"), this);
    FlaSourceDBHint->setObjectName("laSourceDBHint");
    layout->addWidget(FlaSourceDBHint);

    // A splitter takes in widgets created as its children, in order of creation. The tree
    // therefore has to be made before the details panel, because the stretch factors below address
    // them as 0 and 1.
    FspSourceObjDetails = new QSplitter(Qt::Vertical, this);
    FspSourceObjDetails->setObjectName("spSourceObjDetails");
    layout->addWidget(FspSourceObjDetails, 1);

    FtlSourceDB = new QTreeWidget(FspSourceObjDetails);
    FtlSourceDB->setObjectName("tlSourceDB");
    FtlSourceDB->setColumnCount(4);
    // The labels must stay in the order of the tlSourceDB column constants, which the rest of the
    // frame uses to read and write cells.
    FtlSourceDB->setHeaderLabels({T("sName", "Name"), T("sDescription", "Description"), T("sImport", "Import"), "DUID"});
    FtlSourceDB->setColumnHidden(tlSourceDBDUID, true);
    FtlSourceDB->setItemDelegateForColumn(tlSourceDBName, new TObjectNameDelegate(FtlSourceDB));
    FtlSourceDB->setContextMenuPolicy(Qt::CustomContextMenu);
    // Spare width should go to Description, so the last visible column must not stretch as well.
    FtlSourceDB->header()->setStretchLastSection(false);
    FtlSourceDB->header()->setSectionResizeMode(tlSourceDBDescription, QHeaderView::Stretch);
    FtlSourceDB->setColumnWidth(tlSourceDBName, 220);
    FtlSourceDB->setColumnWidth(tlSourceDBCheck, 60);

    auto* details = new QWidget(FspSourceObjDetails);
    details->setMinimumHeight(50);
    auto* dl = new QVBoxLayout(details);
    dl->setContentsMargins(0, 0, 0, 0);
    FlaSourceDetailsHint = BoldLabel(T("sDetailsFor", " Details for"), details);
    FlaSourceDetailsHint->setObjectName("laSourceDetailsHint");
    dl->addWidget(FlaSourceDetailsHint);
    FtlSourceDetails = new QTreeWidget(details);
    FtlSourceDetails->setObjectName("tlSourceDetails");
    FtlSourceDetails->setColumnCount(2);
    FtlSourceDetails->setHeaderLabels({T("sProperty", "Property"), T("sValue", "Value")});
    FtlSourceDetails->setColumnWidth(0, 200);
    FtlSourceDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dl->addWidget(FtlSourceDetails);
    FspSourceObjDetails->setStretchFactor(0, 3);
    FspSourceObjDetails->setStretchFactor(1, 1);

    // Makes an action owned by the frame and registers it through AddFrameAction. The actions must
    // exist before alFrameUpdate runs at the end of the constructor, as it enables or disables
    // each of them.
    auto action = [this](const char* name, const char* key, const char* text) {
        auto* a = AddFrameAction(new QAction(T(key, text), this));
        a->setObjectName(name);
        a->setProperty("category", "Object Tree");
        return a;
    };
    aSelectAll = action("aSelectAll", "sSelectAll", "Select All");
    aUnselectAll = action("aUnselectAll", "sUnselectAll", "Unselect All");
    aInvertSelection = action("aInvertSelection", "sInvertSelection", "Invert Selection");
    aExpandAll = action("aExpandAll", "sExpandAll", "Expand All Nodes");
    aCollapseAll = action("aCollapseAll", "sCollapseAll", "Collapse All Nodes");
    connect(aSelectAll, &QAction::triggered, this, [this] { SelectAll(); });
    connect(aUnselectAll, &QAction::triggered, this, [this] { UnselectAll(); });
    connect(aInvertSelection, &QAction::triggered, this, [this] { InvertSelection(); });
    connect(aExpandAll, &QAction::triggered, FtlSourceDB, &QTreeWidget::expandAll);
    connect(aCollapseAll, &QAction::triggered, FtlSourceDB, &QTreeWidget::collapseAll);

    FPopup = new QMenu(this);
    FPopup->setObjectName("pmSourceObjects");
    // The focused node may have changed since the menu was last open, so the enabled states and
    // the captions naming its kind are refreshed just before it appears.
    connect(FPopup, &QMenu::aboutToShow, this, [this] {
        UpdateActions();
        UpdatePopupCaptions();
    });
    // The tree reports the position in viewport coordinates, hence the mapping through the
    // viewport and not through the tree widget.
    connect(FtlSourceDB, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { FPopup->popup(FtlSourceDB->viewport()->mapToGlobal(at)); });
    // Nodes are not user-checkable for Qt, so a box changes here and not by itself. Clicks in the
    // other columns just move the focus.
    connect(FtlSourceDB, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node, int column) {
        if (column == tlSourceDBCheck)
            ImportClicked(node);
    });
    connect(FtlSourceDB, &QTreeWidget::currentItemChanged, this, [this] {
        ShowDetails();
        UpdateActions();
    });
    // No node exists yet, so this starts the frame with all five actions disabled.
    alFrameUpdate();
}

// Fills the context menu, which stays empty until this is called. Clearing first keeps a second
// call from doubling the entries; the actions survive it because they were created as children of
// the frame, not of the menu.
void TSelectSourceObjectsFrame::SetBarManager(TBarManager* manager)
{
    TBaseFrame::SetBarManager(manager);
    FPopup->clear();
    const int category = BarHelper::GetBarCategory(manager, "Source Objects");
    BarHelper::AddBarButton(FPopup, aSelectAll, category, manager, false);
    BarHelper::AddBarButton(FPopup, aUnselectAll, category, manager, false);
    BarHelper::AddBarButton(FPopup, aInvertSelection, category, manager, false);
    BarHelper::AddBarButton(FPopup, aExpandAll, category, manager, true);
    BarHelper::AddBarButton(FPopup, aCollapseAll, category, manager, false);
}

std::int64_t TSelectSourceObjectsFrame::NodeId(const QTreeWidgetItem* node)
{
    // The node keeps the low 32 bits of the item's id; read back sign-extended.
    return node ? static_cast<std::int64_t>(static_cast<std::int32_t>(node->text(tlSourceDBDUID).toLongLong()))
                : -1;
}

// Rebuilds the tree from the metadata; null leaves it empty. Texts are copied into the nodes, so
// later metadata changes show up only after another fill. Everything starts checked except empty
// groups, and the owner's change callback is not called.
void TSelectSourceObjectsFrame::FillSourceTree(TCoreDatabase* database)
{
    // Keeps the current-item handler from running while the tree is half built. Because it stays
    // silent for the whole method, the details and actions are refreshed by hand at the end.
    const QSignalBlocker block(FtlSourceDB);
    FDatabase = database;
    // These are plain pointers to nodes the tree owns, so the list is emptied together with the
    // tree.
    FTableNodes.clear();
    FtlSourceDB->clear();
    if (!database) {
        ShowDetails();
        return;
    }
    auto add = [this](QTreeWidgetItem* parent, int image, const std::string& text, std::int64_t id,
                      const std::string& description = {}) {
        QTreeWidgetItem* node = TreeListHelper::AddNode(FtlSourceDB, parent, image, text, id);
        node->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled); // the Import column answers clicks itself
        node->setText(tlSourceDBDescription, Q(description));
        // Schemas and groups pass -1, which is stored as "-1" and read back by NodeId as -1. That
        // keeps them below the id > 0 test that marks a real metadata item.
        node->setText(tlSourceDBDUID, QString::number(static_cast<std::int32_t>(static_cast<std::uint32_t>(id))));
        SetCheck(node, Qt::Checked);
        return node;
    };
    // Adds a group node under a table and one child per item, with the description produced by the
    // given function.
    auto group = [&](QTreeWidgetItem* table, int image, const char* key, const char* text, auto&& items, auto describe) {
        QTreeWidgetItem* node = add(table, image, GetNamedString(key, text), -1);
        // An item's image is taken as its group's image minus 4, so the object image constants
        // must keep single and group images in the same order, four apart.
        for (auto* item : items)
            add(node, image - 4, item->Name, item->Id(), describe(*item));
        // Nodes are created checked, but a group with nothing in it has nothing to import.
        // RecomputeParent skips childless nodes and so leaves this state alone.
        if (node->childCount() == 0)
            SetCheck(node, Qt::Unchecked);
    };
    const bool usesSchemas = database->GetUsesSchemas();
    for (TCoreTable* table : database->Tables()) {
        // Tables without fields are left out of the tree, and so out of the table count and the
        // reported selection too.
        if (table->Fields().Count() == 0)
            continue;
        QTreeWidgetItem* tableNode = nullptr;
        if (usesSchemas && !table->NameSpace.empty()) {
            // Looks for a top-level node already made for this schema, so that tables sharing a
            // schema end up under one node whatever order they come in.
            QTreeWidgetItem* schema = nullptr;
            for (int i = 0; i < FtlSourceDB->topLevelItemCount() && !schema; ++i)
                if (FtlSourceDB->topLevelItem(i)->text(0) == Q(table->NameSpace))
                    schema = FtlSourceDB->topLevelItem(i);
            if (!schema)
                schema = add(nullptr, oiSchema, table->NameSpace, -1);
            tableNode = add(schema, oiTable, table->Name, table->Id());
        } else {
            // With no schema node above it, the table shows its qualified name at the top level.
            tableNode = add(nullptr, oiTable, table->GetQualifiedName(false), table->Id());
        }
        FTableNodes.push_back(tableNode);
        group(tableNode, oiFields, "sFields", "Fields", table->Fields(), FieldDescription);
        group(tableNode, oiIndexes, "sIndexes", "Indexes", table->Indexes(), IndexDescription);
        group(tableNode, oiForeignKeys, "sForeignKeys", "Foreign Keys", table->ForeignKeys(), KeyDescription);
    }
    if (FtlSourceDB->topLevelItemCount() > 0) {
        FtlSourceDB->setCurrentItem(FtlSourceDB->topLevelItem(0));
        FtlSourceDB->topLevelItem(0)->setSelected(true);
    }
    ShowDetails();
    UpdateActions();
}

// Counts tables by their own box alone. A table that is unchecked while its fields are still
// checked does not count.
int TSelectSourceObjectsFrame::GetCheckedTableCount() const
{
    int n = 0;
    for (const QTreeWidgetItem* node : FTableNodes)
        if (CheckOf(node) == Qt::Checked)
            ++n;
    return n;
}

// Reports each table, field, index and foreign key to the callback, a table before its contents.
// Schemas and groups have no positive id and are passed over, but their children are still
// visited. Each item is reported by its own box: an unchecked table may be followed by checked
// fields.
void TSelectSourceObjectsFrame::ForEachItemSelection(const TItemSelectionProc& callback, void* context) const
{
    // A std::function lets the lambda call itself by name.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* node) {
        const std::int64_t id = NodeId(node);
        if (id > 0)
            callback(context, CheckOf(node) == Qt::Checked, id);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    for (int i = 0; i < FtlSourceDB->topLevelItemCount(); ++i)
        walk(FtlSourceDB->topLevelItem(i));
}

// Derives a parent's box from its direct children: with three children, 3 checked gives checked, 1
// or 2 partial, and 0 unchecked. It goes up one level and no further, so a field changes its
// Fields group but not the table.
void TSelectSourceObjectsFrame::RecomputeParent(QTreeWidgetItem* parent)
{
    if (!parent || parent->childCount() == 0)
        return;
    int set = 0;
    for (int i = 0; i < parent->childCount(); ++i)
        if (CheckOf(parent->child(i)) == Qt::Checked)
            ++set;
    SetCheck(parent, set == parent->childCount() ? Qt::Checked : set > 0 ? Qt::PartiallyChecked : Qt::Unchecked);
}

// Toggles the box of a clicked node. A partly checked group or schema becomes checked, since only
// the fully checked state turns into unchecked. Clicking a table leaves the boxes of its fields
// and indexes as they are.
void TSelectSourceObjectsFrame::ImportClicked(QTreeWidgetItem* node)
{
    if (!node)
        return;
    const int image = NodeImage(node);
    if (IsGroupImage(image) || image == oiSchema) {
        // A group passes its new value to its direct children only.
        const Qt::CheckState value = CheckOf(node) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
        SetCheck(node, value);
        for (int i = 0; i < node->childCount(); ++i)
            SetCheck(node->child(i), value);
    } else {
        SetCheck(node, CheckOf(node) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        RecomputeParent(node->parent());
    }
    Changed();
}

// Applies a select action to one level of the tree: 0 checks, 2 inverts, other values uncheck. The
// level is the focused node together with its siblings.
void TSelectSourceObjectsFrame::SetLevel(int how)
{
    QTreeWidgetItem* focused = FtlSourceDB->currentItem();
    if (!focused)
        return;
    QTreeWidgetItem* parent = focused->parent();
    // With a group focused the action works on its contents, so focusing Fields or one of the
    // fields inside it gives the same result.
    if (IsGroupImage(NodeImage(focused)))
        parent = focused;
    std::vector<QTreeWidgetItem*> level;
    if (parent)
        for (int i = 0; i < parent->childCount(); ++i)
            level.push_back(parent->child(i));
    else
        for (int i = 0; i < FtlSourceDB->topLevelItemCount(); ++i)
            level.push_back(FtlSourceDB->topLevelItem(i));
    for (QTreeWidgetItem* node : level) {
        Qt::CheckState value = how == 0 ? Qt::Checked : Qt::Unchecked;
        if (how == 2)
            value = CheckOf(node) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
        SetCheck(node, value);
    }
    // The children were set directly, so the group or schema above has to catch up. At the top
    // level parent is null and this does nothing.
    RecomputeParent(parent);
    Changed();
}

// Ends each user change to the boxes: repaints the tree and calls the owner's callback if one is
// set.
void TSelectSourceObjectsFrame::Changed()
{
    FtlSourceDB->viewport()->update();
    if (FOnChange)
        FOnChange();
}

bool TSelectSourceObjectsFrame::alFrameUpdate()
{
    QTreeWidgetItem* focused = FtlSourceDB->currentItem();
    // An empty group gives SetLevel no nodes to work on, so the select actions are disabled there,
    // as they are when nothing is focused.
    const bool select = focused && !(IsGroupImage(NodeImage(focused)) && focused->childCount() == 0);
    aSelectAll->setEnabled(select);
    aUnselectAll->setEnabled(select);
    aInvertSelection->setEnabled(select);
    const bool any = FtlSourceDB->topLevelItemCount() > 0;
    aExpandAll->setEnabled(any);
    aCollapseAll->setEnabled(any);
    return true;
}

// Names the kind of object the select actions will affect. Items and their group share a caption,
// matching SetLevel, which treats both as the same level; an unlisted image leaves the kind empty.
void TSelectSourceObjectsFrame::UpdatePopupCaptions()
{
    std::string kind;
    switch (NodeImage(FtlSourceDB->currentItem())) {
    case oiTable: case oiTables: kind = GetNamedString("sTables", "Tables"); break;
    case oiField: case oiFields: kind = GetNamedString("sFields", "Fields"); break;
    case oiIndex: case oiIndexes: kind = GetNamedString("sIndexes", "Indexes"); break;
    case oiForeignKey: case oiForeignKeys: kind = GetNamedString("sForeignKeys", "foreign keys"); break;
    case oiSchema: case oiSchemas: kind = GetNamedString("sSchemas", "Schemas"); break;
    default: break;
    }
    aSelectAll->setText(Q(FormatNamedString("sSelectAllFmt", "Select All %s", kind)));
    aUnselectAll->setText(Q(FormatNamedString("sUnselectAllFmt", "Unselect All %s", kind)));
}

// Finds the metadata item behind a node. A group under a table stands for that table, so focusing
// Indexes shows the table's details; schemas yield null because their id is -1.
TCoreNamedItem* TSelectSourceObjectsFrame::FocusedItem(QTreeWidgetItem* node) const
{
    if (!node || !FDatabase)
        return nullptr;
    const int image = NodeImage(node);
    std::int64_t id = -1;
    // The range tests depend on the image constants running without foreign values from oiTable to
    // oiForeignKey and from oiFields to oiForeignKeys.
    if (image >= oiTable && image <= oiForeignKey)
        id = NodeId(node);
    else if (image >= oiFields && image <= oiForeignKeys && node->parent() && NodeImage(node->parent()) == oiTable)
        id = NodeId(node->parent());
    return id > 0 ? FDatabase->FindItemByID(id) : nullptr;
}

// Rebuilds the property list for the focused node. The item's dynamic type picks the rows, and a
// node without an item leaves both the list and its heading empty.
void TSelectSourceObjectsFrame::ShowDetails()
{
    FtlSourceDetails->clear();
    QTreeWidgetItem* node = FtlSourceDB->currentItem();
    TCoreNamedItem* item = FocusedItem(node);
    if (!item) {
        FlaSourceDetailsHint->clear();
        return;
    }
    auto row = [this](QTreeWidgetItem* parent, const std::string& caption, const std::string& value) {
        auto* r = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FtlSourceDetails);
        r->setText(0, Q(caption));
        r->setText(1, Q(value));
        return r;
    };
    // Adds a top-level row whose caption and value both come from the property kind; index selects
    // one entry where a kind has several.
    auto prop = [&](TPropertyKind kind, int index = 0) {
        return row(nullptr, GetPropertyCaption(kind, index), GetPropertyValue(item, kind, index));
    };
    prop(pkName);
    std::string kindWord;
    if (dynamic_cast<TCoreTable*>(item)) {
        kindWord = GetNamedString("sTable", "table");
        if (FDatabase->GetUsesSchemas())
            prop(pkSchema);
        prop(pkComment);
        // For a focused group, its entries are listed under the table's properties, copied from
        // the names and descriptions already in the tree.
        if (IsGroupImage(NodeImage(node)) && node->childCount() > 0) {
            QTreeWidgetItem* groupRow = row(nullptr, node->text(0).toStdString(), {});
            for (int i = 0; i < node->childCount(); ++i)
                row(groupRow, node->child(i)->text(0).toStdString(), node->child(i)->text(tlSourceDBDescription).toStdString());
        }
    } else if (auto* f = dynamic_cast<TCoreField*>(item)) {
        kindWord = GetNamedString("sField", "field");
        prop(pkDataType);
        prop(pkNotNull);
        // Auto-increment applies to integer fields, and its step and seed are shown only when it
        // is switched on.
        if (IsIntegerFieldType(f->FieldType)) {
            prop(pkAutoinc);
            if (f->AutoIncrement) {
                prop(pkIncrement);
                prop(pkSeed);
            }
        }
        prop(pkDefault);
        // A charset or collation that is set is shown even if the type is not a string type.
        if (IsStringFieldType(f->FieldType) || !f->Charset.empty() || !f->Collation.empty()) {
            prop(pkCharset);
            prop(pkCollation);
        }
        prop(pkComment);
    } else if (auto* ix = dynamic_cast<TCoreIndex*>(item)) {
        kindWord = GetNamedString("sIndex", "index");
        prop(pkPrimary);
        prop(pkUnique);
        prop(pkIndexType);
        // A heading row without a value; the index's columns hang below it, one row per part in
        // key order.
        QTreeWidgetItem* fields = row(nullptr, GetNamedString("sKeyFields", "Fields"), {});
        for (int i = 0; i < ix->Parts().Count(); ++i)
            row(fields, GetPropertyCaption(pkIndexField, i), GetPropertyValue(item, pkIndexField, i));
        prop(pkComment);
    } else if (auto* fk = dynamic_cast<TCoreForeignKey*>(item)) {
        kindWord = GetNamedString("sForeignKey", "foreign key");
        QTreeWidgetItem* fields = row(nullptr, GetNamedString("sKeyFields", "Fields"), {});
        for (int i = 0; i < fk->KeyColumns.Count(); ++i)
            row(fields, GetPropertyCaption(pkKeyField, i), GetPropertyValue(item, pkKeyField, i));
        prop(pkRefTable);
        QTreeWidgetItem* refs = row(nullptr, GetNamedString("sRefFields", "Foreign Fields"), {});
        for (int i = 0; i < fk->ForeignKeyColumns.Count(); ++i)
            row(refs, GetPropertyCaption(pkRefField, i), GetPropertyValue(item, pkRefField, i));
        prop(pkOnDelete);
        prop(pkOnUpdate);
        prop(pkComment);
    }
    // Expanding affects rows that already exist, so it comes after all of them are added.
    FtlSourceDetails->expandAll();
    FlaSourceDetailsHint->setText(" " + Q(FormatNamedString("sDetailsForFmt", "Details for %s '%s'", kindWord, item->Name)));
}

} // namespace orvex
