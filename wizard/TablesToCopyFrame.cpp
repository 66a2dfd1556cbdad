/*
 * Lets the user pair destination tables with source tables for a data copy, using an upper tree of
 * tables and a lower tree with the columns of the focused table. FillDataTables builds the rows,
 * each backed by the TCopyTableDataInfo at the same index in FInfos, and fills them from a project
 * or by matching. The lower tree is a view of one record: ShowColumns loads it and StoreColumns
 * writes it back, so StoreColumns has to run before records are read or another row is shown.
 * FFilling is raised during rebuilds and check mark changes so that the tree handlers ignore them.
 * ValidateDataTables tests the choices and SaveDataTables writes the checked rows to an import
 * list.
 */
#include "wizard/TablesToCopyFrame.h"

#include "engine/MsEngine.h"
#include "engine/MsSqlDatabase.h"
#include "framework/NamedStrings.h"
#include "framework/sqledit/SqlEditor.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiText.h"
#include "metadata/CoreMeta.h"
#include "metadata/MetaObject.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsTables.h"
#include "platform/base/Exception.h"
#include "platform/base/Utf.h"
#include "wizard/ObjectTree.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orvex {

namespace {

// The comparison is exact, so a key column is recognised only when its name is spelled with the
// same case in both places.
bool Contains(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Cuts the characters at or below the blank from the end.
std::string TrimRightControls(std::string text)
{
    // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 letter would be
    // negative there, count as below the blank and be cut off.
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.pop_back();
    return text;
}

// Fixed-list combos in the cells; the frame applies what was chosen through its own rules.
class TComboDelegate : public QStyledItemDelegate {
public:
    using TItems = std::function<std::vector<std::string>(const QModelIndex&)>; // none: no editor
    using TApply = std::function<void(const QModelIndex&, const std::string&)>;
    // The delegate holds no data of its own: one callback supplies the choices for a cell, the
    // other carries out the choice. The view does not own its delegates, so the parent given here
    // is what deletes it.
    TComboDelegate(QObject* parent, TItems items, TApply apply)
        : QStyledItemDelegate(parent), FItems(std::move(items)), FApply(std::move(apply)) {}
    // The list is asked for once, when the editor opens. An editor that stays open keeps that
    // list, so whatever the callback reads has to be ready before the editor is opened.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // An empty list means the cell cannot be edited at present, and returning no editor makes
        // the view leave it as plain text.
        const std::vector<std::string> items = FItems(index);
        if (items.empty())
            return nullptr;
        auto* combo = new QComboBox(parent);
        for (const std::string& item : items)
            combo->addItem(Q(item));
        combo->setMaxVisibleItems(20);
        // Shown always, the combo applies a choice at once.
        const QPersistentModelIndex at(index);
        // The persistent index follows its row when rows move and becomes invalid when the row is
        // removed, so a late signal cannot reach a wrong row. Choosing the value already shown
        // does nothing, which avoids pairing the columns again and losing what the user set by
        // hand.
        QObject::connect(combo, &QComboBox::activated, combo, [this, at, combo](int) {
            if (at.isValid() && combo->currentText() != at.data().toString())
                FApply(at, S(combo->currentText()));
        });
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* combo = static_cast<QComboBox*>(editor);
        // A cell text that is not in the list gives -1 from findText, and max turns that into 0,
        // so the combo then shows its first item.
        combo->setCurrentIndex(std::max(0, combo->findText(index.data().toString())));
    }
    // The model is not written here. The callback changes the cell together with everything that
    // depends on it, such as the check mark and the column pairing.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        const QString text = static_cast<QComboBox*>(editor)->currentText();
        if (text != index.data().toString()) // leaving an unchanged cell keeps its pairing
            FApply(index, S(text));
    }

private:
    TItems FItems;
    TApply FApply;
};
// Columns that are shown, checked or clicked but never typed into.
class TReadOnlyDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Giving no editor keeps these columns closed even though the items carry the editable flag,
    // which applies to a whole row and not to a single column.
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }
};
} // namespace

// ---------------------------------------------------------------------------------------------

TDataTablesFrame::TDataTablesFrame(QWidget* parent) : TBaseFrame(parent)
{
    // EditRowFilter calls the filter editor through this pointer and does nothing when it is null.
    EditFilterProc = &TfmDataFilterBuilder::EditFilter;
    setObjectName("DataTablesFrame");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    tlImportedTables = new QTreeWidget(splitter);
    tlImportedTables->setObjectName("tlImportedTables");
    tlImportedTables->setRootIsDecorated(false);
    tlImportedTables->setColumnCount(6);
    tlImportedTables->setHeaderLabels({T("sDestTableCol", "SQL Server Table Name"), T("sImportDataCol", "Import Data"),
                                       T("sSourceTableCol", "Source Table Name"), T("sFilterCol", "Filter"),
                                       T("sWarningCol", "Warning"), T("sImportModeCol", "Import Mode")});
    tlImportedTables->setToolTip(T("sTablesToCopyBand", "Tables to copy their data"));
    // With all triggers on, one click or simply moving to a cell opens its combo; the delegates
    // decide which columns have an editor at all.
    tlImportedTables->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Names and modes take their width; the warning takes what is left of the view, its
    // first line shown and the whole text as a tip, so that no column runs past the view.
    QHeaderView* tablesHeader = tlImportedTables->header();
    tablesHeader->setStretchLastSection(false);
    tablesHeader->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The stretch mode for the warning column has to come after the call that sets all columns to
    // fit their contents, because that call would override it.
    tablesHeader->setSectionResizeMode(tcHint, QHeaderView::Stretch);
    tlImportedTables->setWordWrap(false);
    auto* lower = new QWidget(splitter);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 4, 0, 0);
    laCopyTableDataFields = new QLabel(T("sFieldsLabel", " Fields"), lower);
    laCopyTableDataFields->setObjectName("laCopyTableDataFields");
    QFont bold = laCopyTableDataFields->font();
    bold.setBold(true);
    laCopyTableDataFields->setFont(bold);
    tlCopyTableDataFields = new QTreeWidget(lower);
    tlCopyTableDataFields->setObjectName("tlCopyTableDataFields");
    tlCopyTableDataFields->setRootIsDecorated(false);
    tlCopyTableDataFields->setColumnCount(4);
    tlCopyTableDataFields->setHeaderLabels({T("sDestFieldCol", "SQL Server Field Name"), QString(),
                                            T("sSourceFieldCol", "Source Field Name"), T("sKeyFieldCol", "Key Field")});
    tlCopyTableDataFields->setToolTip(T("sDetailsFor", "Details for"));
    tlCopyTableDataFields->setEditTriggers(QAbstractItemView::AllEditTriggers);
    tlCopyTableDataFields->header()->resizeSection(fcDestField, 200);
    tlCopyTableDataFields->header()->resizeSection(fcEqual, 24);
    tlCopyTableDataFields->header()->resizeSection(fcSrcField, 200);
    lowerLayout->addWidget(laCopyTableDataFields);
    lowerLayout->addWidget(tlCopyTableDataFields, 1);
    splitter->addWidget(tlImportedTables);
    splitter->addWidget(lower);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter);

    // Cell editors: the source table and mode of a row, the source column of a field.
    tlImportedTables->setItemDelegateForColumn(
        tcSrcTable, new TComboDelegate(this,
                                       [this](const QModelIndex&) {
                                           // Full migration pairs the tables itself.
                                           return FDataOnly ? FSourceTables : std::vector<std::string>();
                                       },
                                       [this](const QModelIndex& index, const std::string& text) {
                                           // This goes through SetSourceTable and not straight to
                                           // the cell, since a new source table also changes the
                                           // check mark, the mode and all column pairs.
                                           SetSourceTable(index.row(), text);
                                       }));
    tlImportedTables->setItemDelegateForColumn(
        tcCopyMode, new TComboDelegate(this,
                                       [this](const QModelIndex&) {
                                           // In full migration the mode column is hidden, so no
                                           // choices are offered.
                                           if (!FDataOnly)
                                               return std::vector<std::string>();
                                           return std::vector<std::string>{DataImportModeToStr(dimInsertNew),
                                                                           DataImportModeToStr(dimInsertUpdate),
                                                                           DataImportModeToStr(dimInsertAll),
                                                                           DataImportModeToStr(dimUpdate)};
                                       },
                                       [this](const QModelIndex& index, const std::string& text) {
                                           SetRowMode(index.row(), text);
                                       }));
    tlCopyTableDataFields->setItemDelegateForColumn(
        fcSrcField, new TComboDelegate(this,
                                       [this](const QModelIndex&) {
                                           // The index passed in names a column row of the lower
                                           // tree; the table it belongs to is the focused row of
                                           // the upper tree. No row, or a source name that cannot
                                           // be resolved, gives an empty list and so no editor.
                                           std::vector<std::string> items;
                                           const int row = FocusedRow();
                                           if (row < 0 || !FDataOnly)
                                               return items;
                                           if (TCoreTable* table = SourceTableOf(RowSourceTable(row))) {
                                               // The blank first entry lets the user take a column
                                               // out of the copy.
                                               items.emplace_back();
                                               for (TCoreField* field : table->Fields())
                                                   items.push_back(field->Name);
                                           }
                                           return items;
                                       },
                                       [this](const QModelIndex& index, const std::string& text) {
                                           SetFieldSource(index.row(), text);
                                       }));
    // One delegate serves both trees, which works because it keeps no state.
    auto* readOnly = new TReadOnlyDelegate(this);
    for (int column : {tcDestTable, tcSelected, tcFilter, tcHint})
        tlImportedTables->setItemDelegateForColumn(column, readOnly);
    for (int column : {fcDestField, fcEqual, fcKeyField})
        tlCopyTableDataFields->setItemDelegateForColumn(column, readOnly);

    // Only a real change of the check mark may pass. The user role of the cell holds the state
    // last applied, so a signal whose check state equals it is ignored, and FFilling stops the
    // signals caused by the frame's own writes.
    connect(tlImportedTables, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (FFilling || column != tcSelected)
            return;
        const int row = tlImportedTables->indexOfTopLevelItem(item);
        const bool on = item->checkState(tcSelected) == Qt::Checked;
        if (row >= 0 && on != (item->data(tcSelected, Qt::UserRole).toBool()))
            SetImportData(row, on);
    });
    // The order is essential: the cells of the old row are saved to its record before ShowColumns
    // clears them. StoreColumns finds that row through FShownRow, as the current item has already
    // moved when this signal arrives.
    connect(tlImportedTables, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem*, QTreeWidgetItem* previous) {
        if (FFilling)
            return;
        if (previous)
            StoreColumns();
        ShowColumns();
    });
    // The key mark is the one cell of the lower tree the user changes without a combo, so it is
    // caught here; source columns come in through the delegate.
    connect(tlCopyTableDataFields, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (FFilling || column != fcKeyField)
            return;
        const int index = tlCopyTableDataFields->indexOfTopLevelItem(item);
        if (index >= 0)
            SetFieldKey(index, item->checkState(fcKeyField) == Qt::Checked);
    });

    // Actions and the popup.
    auto action = [this](const char* name, const QString& caption) {
        auto* a = AddFrameAction(new QAction(caption, this));
        a->setObjectName(name);
        return a;
    };
    aSelectAllTables = action("aSelectAllTables", T("sSelectAllTables", "Select All Tables"));
    aUnselectAllTables = action("aUnselectAllTables", T("sUnselectAllTables", "Unselect All Tables"));
    aSetForAllTables = action("aSetForAllTables", T("sSetForAllTables", "Set for All Imported Tables"));
    // The helper itself runs only inside the constructor and may capture by reference, but the
    // triggered handler lives on with the action and therefore takes the mode by value.
    auto modeAction = [&](const char* name, TDataImportMode mode) {
        QAction* a = action(name, Q(FormatNamedString("sSetImportModeFmt", "Import Mode to \"%s\"", DataImportModeToStr(mode))));
        connect(a, &QAction::triggered, this, [this, mode] { SetAllModes(mode); });
        return a;
    };
    aSetAllToInsertNew = modeAction("aSetAllToInsertNew", dimInsertNew);
    aSetAllToInsertOrUpdate = modeAction("aSetAllToInsertOrUpdate", dimInsertUpdate);
    aSetAllToUpdateExisting = modeAction("aSetAllToUpdateExisting", dimUpdate);
    aSetAllToInsertAll = modeAction("aSetAllToInsertAll", dimInsertAll);
    connect(aSelectAllTables, &QAction::triggered, this, [this] { SelectAllTables(true); });
    connect(aUnselectAllTables, &QAction::triggered, this, [this] { SelectAllTables(false); });
    FPopup = new QMenu(this);
    FPopup->setObjectName("pmDataTables");
    tlImportedTables->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tlImportedTables, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { FPopup->popup(tlImportedTables->viewport()->mapToGlobal(at)); });
    // This comes last because it touches both trees and the actions, which all have to exist by
    // then.
    SetDataOnlyMode();
}

TDataTablesFrame::~TDataTablesFrame() = default;

void TDataTablesFrame::SetDestinationCaptions(const QString& tableCaption, const QString& fieldCaption)
{
    tlImportedTables->headerItem()->setText(tcDestTable, tableCaption);
    tlCopyTableDataFields->headerItem()->setText(fcDestField, fieldCaption);
}

// Rebuilds the popup from empty, so a second call does not double the entries. The submenu is new
// after this, and SetDataOnlyMode has to run again to give it the right visibility.
void TDataTablesFrame::SetBarManager(TBarManager* manager)
{
    TBaseFrame::SetBarManager(manager);
    FPopup->clear();
    const int category = BarHelper::GetBarCategory(manager, "Source Objects");
    BarHelper::AddBarButton(FPopup, aSelectAllTables, category, manager, false);
    BarHelper::AddBarButton(FPopup, aUnselectAllTables, category, manager, false);
    FSetForAllMenu = BarHelper::AddBarSubItem(FPopup, aSetForAllTables, category, manager, true);
    for (QAction* a : {aSetAllToInsertOrUpdate, aSetAllToInsertNew, aSetAllToUpdateExisting, aSetAllToInsertAll})
        BarHelper::AddBarButton(FSetForAllMenu, a, category, manager, false);
    SetDataOnlyMode();
}

// The mode actions need rows and data-only mode together; selecting and unselecting needs rows
// alone. FillDataTables calls this at its end because the row count has changed.
bool TDataTablesFrame::alFrameUpdate()
{
    const bool rows = RowCount() > 0;
    aSelectAllTables->setEnabled(rows);
    aUnselectAllTables->setEnabled(rows);
    for (QAction* a : {aSetForAllTables, aSetAllToInsertNew, aSetAllToInsertOrUpdate, aSetAllToUpdateExisting, aSetAllToInsertAll})
        a->setEnabled(rows && FDataOnly);
    return true;
}

// Has to be called after each change of FDataOnly. Data-only mode shows the import mode and the
// key marks, while full migration shows the equals sign between the paired fields instead.
void TDataTablesFrame::SetDataOnlyMode()
{
    tlImportedTables->setColumnHidden(tcCopyMode, !FDataOnly);
    tlCopyTableDataFields->setColumnHidden(fcKeyField, !FDataOnly);
    tlCopyTableDataFields->setColumnHidden(fcEqual, FDataOnly);
    aSetForAllTables->setVisible(FDataOnly);
    // The constructor gets here before SetBarManager has made the submenu, hence the test.
    if (FSetForAllMenu)
        FSetForAllMenu->menuAction()->setVisible(FDataOnly);
    alFrameUpdate();
}

// The row accessors expect a row from 0 to RowCount() - 1. Outside that range topLevelItem returns
// null, and the accessors do not test for it.
QTreeWidgetItem* TDataTablesFrame::Row(int row) const { return tlImportedTables->topLevelItem(row); }
int TDataTablesFrame::RowCount() const { return tlImportedTables->topLevelItemCount(); }
std::string TDataTablesFrame::RowDestTable(int row) const { return S(Row(row)->text(tcDestTable)); }
bool TDataTablesFrame::RowSelected(int row) const { return Row(row)->checkState(tcSelected) == Qt::Checked; }
std::string TDataTablesFrame::RowSourceTable(int row) const { return S(Row(row)->text(tcSrcTable)); }
std::string TDataTablesFrame::RowMode(int row) const { return S(Row(row)->text(tcCopyMode)); }
std::string TDataTablesFrame::RowFilterCell(int row) const
{
    // The text comes from the label inside the cell, because the item itself has no text in this
    // column.
    const QLabel* label = FilterLabel(row);
    return label ? S(label->text()) : std::string();
}
std::string TDataTablesFrame::RowHint(int row) const { return S(Row(row)->text(tcHint)); }
// The records are held by pointer, so a reference returned here stays valid while more rows are
// added and ends when FillDataTables clears FInfos. A row outside the list makes at() throw.
TCopyTableDataInfo& TDataTablesFrame::RowInfo(int row) const { return *FInfos.at(static_cast<std::size_t>(row)); }
// Gives -1 when no row is current, which callers use as the sign that there is nothing to show.
int TDataTablesFrame::FocusedRow() const { return tlImportedTables->indexOfTopLevelItem(tlImportedTables->currentItem()); }

void TDataTablesFrame::FocusRow(int row)
{
    if (row >= 0 && row < RowCount()) {
        tlImportedTables->setCurrentItem(Row(row));
        Row(row)->setSelected(true);
    }
}

void TDataTablesFrame::Repaint() { tlImportedTables->viewport()->update(); }

void TDataTablesFrame::ReadLiveTables(TMsSqlDatabase& online, TMsSqlDatabase& settings)
{
    // An open connection is closed first so that the new settings take effect when it is opened
    // again.
    if (online.GetConnected())
        online.Disconnect();
    settings.AssignConnectionTo(&online);
    if (!online.Connect())
        throw Exception(GetNamedString("sCouldNotConnect", "Could not connect to the database."));
    // The tables from an earlier read are dropped before the refresh, so the list starts from
    // empty. The caller therefore must not hold table pointers from before this call.
    online.MsTables().Clear();
    MsEngine().GetTables(online).Refresh();
}

void TDataTablesFrame::FillDataTables(TCoreDatabase* source, TMsSqlDatabase* destination, bool scriptMode, bool dataOnly,
                                      TProjectInfo* project, TMsSqlDatabase* online)
{
    // The frame keeps these pointers. FSource is used again whenever a pairing, a column list or a
    // filter is needed, so the source database has to stay alive as long as the rows are in use.
    FSource = source;
    FDestination = destination;
    FOnline = online;
    FScriptMode = scriptMode;
    FDataOnly = dataOnly;
    SetDataOnlyMode();

    // The rows describe the destination model by default. Only when no script is wanted and a
    // connection object is given are they read from the live database, and a failure there throws
    // before the old rows are cleared.
    TMsSqlDatabase* tablesOf = destination;
    if (!scriptMode && online && destination) {
        ReadLiveTables(*online, *destination);
        tablesOf = online;
    }
    TMSTables* tables = tablesOf ? &tablesOf->MsTables() : nullptr;

    // Full migration online: the live tables take the conversion's links when they are close
    // enough to what the conversion made (at most a third of the columns missing).
    if (!scriptMode && !dataOnly && tables && tablesOf != destination) {
        // The two databases differ only if the live read above took place, so destination cannot
        // be null here.
        TMSTables& model = destination->MsTables();
        for (int t = 0; t < tables->Count(); ++t) {
            TMSTable* live = tables->GetItem(t);
            // Name and owner together are tried first, then the name with an empty owner, for
            // model tables that have no owner set. A live table found neither way gets no link
            // from this step.
            int at = model.IndexOfNameAndOwner(live->GetName(), live->GetOwner());
            if (at < 0)
                at = model.IndexOfNameAndOwner(live->GetName(), "");
            if (at < 0)
                continue;
            TMSTable* made = model.GetItem(at);
            int missing = 0;
            for (int f = 0; f < made->Fields().Count(); ++f) {
                TMSField* field = made->Fields().GetItem(f);
                // Columns take their link one by one, even when the table as a whole turns out too
                // different below. PairColumns later uses these links to find a source column
                // whose name was changed by the conversion.
                if (TMSField* liveField = live->FindField(field->GetName()))
                    liveField->SourceItemId = field->SourceItemId;
                else
                    ++missing;
            }
            // The division drops the remainder. With 10 converted columns up to 3 may be missing;
            // with 2 columns the limit is 0, so both have to be there. A table past the limit gets
            // no link here.
            if (missing <= made->Fields().Count() / 3)
                live->SourceItemId = made->SourceItemId;
        }
    }

    // Raised until the rows are complete, since clearing the trees and setting check marks would
    // otherwise run the handlers against half-built records.
    FFilling = true;
    tlImportedTables->clear();
    tlCopyTableDataFields->clear();
    FInfos.clear();
    // No record is on display now; StoreColumns takes -1 as the sign to write nothing.
    FShownRow = -1;
    if (tables) {
        // The row order comes from the references between the tables. SaveDataTables walks the
        // rows from top to bottom, so the saved list has the same order.
        const std::vector<int> order = SortTablesByDependency(MsEngine().TableReferences(*tables));
        for (int i : order) {
            TMSTable* table = tables->GetItem(i);
            // Full migration to a live database lists only tables linked to a source table. A
            // script or a data-only copy takes them all.
            if (scriptMode || dataOnly || table->SourceItemId != 0)
                AddRow(*table);
        }
    }
    // The empty first entry is the choice of no source table in the combo. Searches that look for
    // a real table have to skip it. Source tables without fields are left out, as they have
    // nothing to pair.
    FSourceTables.assign(1, std::string());
    if (source)
        for (TCoreTable* table : source->Tables())
            if (table->Fields().Count() > 0)
                FSourceTables.push_back(table->GetQualifiedName(false));

    for (int row = 0; row < RowCount(); ++row)
        ResetRow(row);
    // The project's choices are applied only while its list is not marked as prepared, and the
    // mark is set right after. As long as it stays set, later fills go through the automatic
    // matching below.
    if (dataOnly && project && !project->ImportTableList().DataOnlyPrepared) {
        ApplyProject(*project);
        project->ImportTableList().DataOnlyPrepared = true;
    } else {
        for (int row = 0; row < RowCount(); ++row) {
            const std::string found = FindSourceTable(row);
            Row(row)->setText(tcSrcTable, Q(found));
            Row(row)->setCheckState(tcSelected, found.empty() ? Qt::Unchecked : Qt::Checked);
            // The applied state is stored next to the check mark, because the itemChanged handler
            // compares the two to recognise a click.
            Row(row)->setData(tcSelected, Qt::UserRole, !found.empty());
            if (!found.empty()) {
                PairColumns(row, found);
                Row(row)->setText(tcCopyMode, Q(DataImportModeToStr(dimInsertNew)));
            }
        }
    }
    // The combos are opened only now because they copy FSourceTables and the cell text when they
    // are created.
    if (dataOnly)
        for (int row = 0; row < RowCount(); ++row)
            tlImportedTables->openPersistentEditor(Row(row), tcSrcTable);
    // FFilling is still raised, so moving the focus does not run the handler; the explicit
    // ShowColumns below fills the lower tree, also when there are no rows and it has to be
    // emptied.
    if (RowCount() > 0)
        FocusRow(0);
    FFilling = false;
    ShowColumns();
    alFrameUpdate();
}

// Appends a tree item and its record as a pair, so the index of one is the index of the other. The
// record starts without any pairing; FillDataTables sets that once all rows exist. FDataOnly has
// to be set before, as it decides whether key columns are read.
void TDataTablesFrame::AddRow(TMSTable& table)
{
    auto info = std::make_unique<TCopyTableDataInfo>();
    info->Owner = table.GetOwner();
    info->TableName = table.GetName();
    info->TableLink = table.SourceItemId;
    if (FDataOnly)
        MsEngine().GetKeyColumns(table, info->KeyColumns);
    for (int f = 0; f < table.Fields().Count(); ++f) {
        TMSField* field = table.Fields().GetItem(f);
        // DestColumns and SourceColumns run in parallel: position f in both, and in the key and
        // timestamp flags, means the same destination column. An empty source name means the
        // column is not paired.
        info->DestColumns.push_back({field->GetName(), field->SourceItemId});
        info->SourceColumns.emplace_back();
        info->SetKeyField(f, false);
        info->SetTimestampField(f, MsEngine().IsTimestampField(*field));
        if (MsEngine().IsIdentityField(*field))
            info->IdentityColumn = field->GetName();
    }
    auto* item = new QTreeWidgetItem(tlImportedTables);
    item->setText(tcDestTable, Q(table.GetQualifiedName(false)));
    item->setIcon(tcDestTable, ObjectImageIcon(0));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
    FInfos.push_back(std::move(info));
    // The filter cell: its text and an ellipsis button that is always shown.
    auto* cell = new QWidget;
    auto* cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(2, 0, 0, 0);
    auto* text = new QLabel(cell);
    text->setObjectName("laFilterText");
    // Wide enough for the mark before it is set: the column is sized by the cell's hint, which
    // the view does not ask again when the label's text changes.
    text->setMinimumWidth(text->fontMetrics().horizontalAdvance(T("sYes", "Yes")) + 2);
    auto* button = new QToolButton(cell);
    button->setObjectName("btFilter");
    button->setText("...");
    cellLayout->addWidget(text, 1);
    cellLayout->addWidget(button);
    tlImportedTables->setItemWidget(item, tcFilter, cell);
    // The button remembers the item and not a row number, and looks up the row at the time of the
    // click.
    connect(button, &QToolButton::clicked, this, [this, item] {
        const int row = tlImportedTables->indexOfTopLevelItem(item);
        if (row >= 0)
            EditRowFilter(row);
    });
}

// Brings a row back to unchecked with no source, mode or filter. The column pairs are not touched
// here; PairColumns or ApplyProject rewrites them when the row gets a source.
void TDataTablesFrame::ResetRow(int row)
{
    QTreeWidgetItem* item = Row(row);
    item->setCheckState(tcSelected, Qt::Unchecked);
    item->setData(tcSelected, Qt::UserRole, false);
    item->setText(tcSrcTable, {});
    item->setText(tcCopyMode, {});
    RowInfo(row).RowFilter.clear();
    UpdateFilterCell(row);
}

void TDataTablesFrame::UpdateFilterCell(int row)
{
    const QString text = RowInfo(row).RowFilter.empty() ? QString() : T("sYes", "Yes");
    // Shown by the cell's label alone: the item's own text would be painted beneath it.
    if (QLabel* label = FilterLabel(row))
        label->setText(text);
}

QLabel* TDataTablesFrame::FilterLabel(int row) const
{
    QWidget* cell = tlImportedTables->itemWidget(Row(row), tcFilter);
    // The label is found by the object name given in AddRow, so the two names have to stay the
    // same.
    return cell ? cell->findChild<QLabel*>("laFilterText") : nullptr;
}

// Copies the saved choices into rows that the project knows. A row without an entry, or whose
// saved source table is no longer in FSourceTables, stays as ResetRow left it.
void TDataTablesFrame::ApplyProject(TProjectInfo& project)
{
    for (int row = 0; row < RowCount(); ++row) {
        const TImportTable* import = project.ImportTableList().FindByDestTable(RowDestTable(row));
        // A script-mode project names its tables without an owner (the script makes them in
        // the default schema): such a name stands for the live table of that name.
        if (!import)
            import = project.ImportTableList().FindByDestTable(RowInfo(row).TableName);
        if (!import)
            continue;
        const auto source = std::find_if(FSourceTables.begin(), FSourceTables.end(), [&](const std::string& item) {
            return SameTextAscii(item, import->SourceTable);
        });
        if (source == FSourceTables.end())
            continue;
        QTreeWidgetItem* item = Row(row);
        // The spelling from FSourceTables goes into the cell, not the one from the project,
        // because the combo looks its text up with case respected.
        item->setText(tcSrcTable, Q(*source));
        item->setCheckState(tcSelected, import->Imported ? Qt::Checked : Qt::Unchecked);
        item->setData(tcSelected, Qt::UserRole, import->Imported);
        item->setText(tcCopyMode, Q(DataImportModeToStr(import->DataImportMode)));
        TCopyTableDataInfo& info = RowInfo(row);
        info.RowFilter = import->SourceWhereFilter;
        UpdateFilterCell(row);
        for (std::size_t c = 0; c < info.DestColumns.size(); ++c) {
            // A column the project does not list comes out unpaired, even if the source has a
            // column of that name.
            const int at = import->Fields.IndexOfDestField(info.DestColumns[c].Name);
            info.SourceColumns[c] = at >= 0 ? import->Fields.GetItem(at).SourceField : std::string();
            // When the project says to update by the primary key, the marks are taken from the key
            // columns of the table as it is now; otherwise the saved mark of each column counts.
            const bool key = import->UpdateByPrimaryKey ? Contains(info.KeyColumns, info.DestColumns[c].Name)
                                                        : at >= 0 && import->Fields.GetItem(at).KeyField;
            info.SetKeyField(static_cast<int>(c), key);
        }
    }
}

// Looks for a source in three passes, each less strict: name and owner, name alone, then name
// compared by SameTextAscii. For table Orders of owner dbo and the sources Orders of sales and
// orders of dbo, the first pass finds nothing and the second takes Orders of sales, so the
// spelling of the name outweighs the owner. Returns an empty text when all passes fail.
std::string TDataTablesFrame::FindSourceTable(int row) const
{
    const TCopyTableDataInfo& info = RowInfo(row);
    std::string name, owner;
    if (FDataOnly) {
        name = info.TableName;
        owner = info.Owner;
    } else {
        // In full migration the link decides which source table is meant, so a table renamed by
        // the conversion is still found.
        TCoreTable* table = FSource ? dynamic_cast<TCoreTable*>(FSource->Tables().FindByID(info.TableLink)) : nullptr;
        if (!table)
            return {};
        name = table->Name;
        owner = table->NameSpace;
    }
    for (const std::string& item : FSourceTables)
        if (!item.empty() && ExtractNamePart(item) == name && ExtractOwnerPart(item) == owner)
            return item;
    for (const std::string& item : FSourceTables)
        if (!item.empty() && ExtractNamePart(item) == name)
            return item;
    for (const std::string& item : FSourceTables)
        if (!item.empty() && SameTextAscii(ExtractNamePart(item), name))
            return item;
    return {};
}

// Turns the text of a source cell back into a table. Null covers an empty cell, a missing source
// database and a name that no longer exists, and callers treat these alike.
TCoreTable* TDataTablesFrame::SourceTableOf(const std::string& text) const
{
    if (!FSource || text.empty())
        return nullptr;
    return dynamic_cast<TCoreTable*>(FSource->Tables().FindByName(ExtractNamePart(text), ExtractOwnerPart(text)));
}

// Rebuilds all column pairs of a row and overwrites earlier choices, so call it only when the
// source table changes. An empty or unknown source clears the pairs. If the row is the focused
// one, ShowColumns has to follow, or the next StoreColumns would write the old cells back over the
// result.
void TDataTablesFrame::PairColumns(int row, const std::string& sourceTable)
{
    TCopyTableDataInfo& info = RowInfo(row);
    TCoreTable* table = SourceTableOf(sourceTable);
    for (std::size_t c = 0; c < info.DestColumns.size(); ++c) {
        const int index = static_cast<int>(c);
        info.SourceColumns[c].clear();
        info.SetKeyField(index, false);
        // A timestamp column stays unpaired on purpose: SQL Server generates its value and does
        // not accept one on insert.
        if (info.IsTimestampField(index) || !table)
            continue;
        TCoreField* field = nullptr;
        // Full migration tries the link first, because the conversion may have given the column
        // another name; the name is the fallback. Data-only mode has only the name to go by.
        if (!FDataOnly)
            field = table->Fields().FindByID(info.DestColumns[c].SourceLink);
        if (!field)
            field = table->Fields().FindByName(info.DestColumns[c].Name);
        if (field) {
            info.SourceColumns[c] = field->Name;
            // A key column is marked only if it found a source, since a key without a value from
            // the source cannot match rows.
            if (FDataOnly)
                info.SetKeyField(index, Contains(info.KeyColumns, info.DestColumns[c].Name));
        }
    }
}

void TDataTablesFrame::ShowColumns()
{
    FFilling = true;
    tlCopyTableDataFields->clear();
    const int row = FocusedRow();
    // Remembers which record the cells belong to, so that StoreColumns can still find it after the
    // focus has moved.
    FShownRow = row;
    if (row >= 0) {
        const TCopyTableDataInfo& info = RowInfo(row);
        laCopyTableDataFields->setText(
            Q(" " + FormatNamedString("sDetailsForFmt", "Details for %s '%s'", GetNamedString("sTable", "table"),
                                      RowDestTable(row))));
        const bool sourceExists = SourceTableOf(RowSourceTable(row)) != nullptr;
        for (std::size_t c = 0; c < info.DestColumns.size(); ++c) {
            const int index = static_cast<int>(c);
            auto* item = new QTreeWidgetItem(tlCopyTableDataFields);
            // The icon shows the key of the table itself, while the check mark below shows what
            // the user has chosen as key; the two may differ.
            const bool key = FDataOnly && Contains(info.KeyColumns, info.DestColumns[c].Name);
            item->setIcon(fcDestField, ObjectImageIcon(key ? 8 : 1));
            item->setText(fcDestField, Q(info.DestColumns[c].Name));
            item->setText(fcSrcField, Q(info.SourceColumns[c]));
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (FDataOnly) {
                item->setCheckState(fcKeyField, info.IsKeyField(index) ? Qt::Checked : Qt::Unchecked);
                flags |= Qt::ItemIsUserCheckable;
                // A source column can be chosen only if the source table exists and the column is
                // not a timestamp. Without the flag no combo is opened for the row below.
                if (sourceExists && !info.IsTimestampField(index))
                    flags |= Qt::ItemIsEditable;
            } else {
                item->setText(fcEqual, "=");
                item->setTextAlignment(fcEqual, Qt::AlignCenter);
            }
            item->setFlags(flags);
            if (flags & Qt::ItemIsEditable)
                tlCopyTableDataFields->openPersistentEditor(item, fcSrcField);
        }
    } else {
        laCopyTableDataFields->setText(T("sFieldsLabel", " Fields"));
    }
    // The flag is lowered outright and not restored, so code that still needs it raised must not
    // call this in between.
    FFilling = false;
}

// Writes the cells back to the record of FShownRow, not to that of the focused row. The loop stops
// at the shorter of the two lists, so an empty lower tree changes nothing.
void TDataTablesFrame::StoreColumns()
{
    if (FShownRow < 0 || FShownRow >= RowCount())
        return;
    TCopyTableDataInfo& info = RowInfo(FShownRow);
    for (int c = 0; c < tlCopyTableDataFields->topLevelItemCount() && c < static_cast<int>(info.DestColumns.size()); ++c) {
        QTreeWidgetItem* item = tlCopyTableDataFields->topLevelItem(c);
        info.SourceColumns[static_cast<std::size_t>(c)] = S(item->text(fcSrcField));
        if (FDataOnly)
            info.SetKeyField(c, item->checkState(fcKeyField) == Qt::Checked);
    }
    Repaint();
}

// Unchecking keeps the source, the mode and the pairs, so checking the row again brings them back.
// Checking a row without a source starts a search; if that fails, the row stays checked with no
// source, which ValidateDataTables reports.
void TDataTablesFrame::SetImportData(int row, bool on)
{
    QTreeWidgetItem* item = Row(row);
    // The old value is restored at the end instead of setting false, so the method can also be
    // used while a caller has the flag raised.
    const bool filling = FFilling;
    FFilling = true;
    item->setCheckState(tcSelected, on ? Qt::Checked : Qt::Unchecked);
    item->setData(tcSelected, Qt::UserRole, on);
    FFilling = filling;
    if (on && RowSourceTable(row).empty()) {
        const std::string found = FindSourceTable(row);
        if (!found.empty()) {
            item->setText(tcSrcTable, Q(found));
            // A mode the user has already chosen is kept; only a blank one gets the default.
            if (RowMode(row).empty())
                item->setText(tcCopyMode, Q(DataImportModeToStr(dimInsertNew)));
        }
        PairColumns(row, found);
    }
    // PairColumns may have changed the record behind the cells, so the lower tree has to be loaded
    // again before anything stores it.
    if (row == FocusedRow())
        ShowColumns();
}

// Choosing a source also checks the row, and choosing the blank entry unchecks it and clears its
// pairs. All column pairs are made anew, so calling this with the text already in the cell would
// discard manual changes; the delegate tests for that.
void TDataTablesFrame::SetSourceTable(int row, const std::string& text)
{
    QTreeWidgetItem* item = Row(row);
    item->setText(tcSrcTable, Q(text));
    const bool filling = FFilling;
    FFilling = true;
    item->setCheckState(tcSelected, text.empty() ? Qt::Unchecked : Qt::Checked);
    item->setData(tcSelected, Qt::UserRole, !text.empty());
    FFilling = filling;
    if (!text.empty() && RowMode(row).empty())
        item->setText(tcCopyMode, Q(DataImportModeToStr(dimInsertNew)));
    PairColumns(row, text);
    if (row == FocusedRow())
        ShowColumns();
}

void TDataTablesFrame::SetRowMode(int row, const std::string& modeText) { Row(row)->setText(tcCopyMode, Q(modeText)); }

void TDataTablesFrame::SetAllModes(TDataImportMode mode)
{
    for (int row = 0; row < RowCount(); ++row)
        if (!RowMode(row).empty())
            SetRowMode(row, DataImportModeToStr(mode));
}

void TDataTablesFrame::SelectAllTables(bool on)
{
    // The cells are saved first because the loop reloads the focused row from its record.
    StoreColumns();
    for (int row = 0; row < RowCount(); ++row)
        SetImportData(row, on);
    ShowColumns();
}

void TDataTablesFrame::EditRowFilter(int row)
{
    // A filter is edited against the source table, so without one there is nothing to edit. After
    // this test FSource is known to be set, as SourceTableOf returns null without it.
    TCoreTable* table = SourceTableOf(RowSourceTable(row));
    if (!table || !EditFilterProc)
        return;
    // The editor works on a copy, and the record keeps its old filter if it returns false.
    std::string filter = RowInfo(row).RowFilter;
    if (!EditFilterProc(*FSource, *table, filter))
        return;
    // A filter such as "ID > 5" followed by a line break is stored without the break, and one made
    // of blanks alone becomes empty, which also removes the mark from the cell.
    RowInfo(row).RowFilter = TrimRightControls(filter);
    UpdateFilterCell(row);
    Repaint();
}

// The column is a position in the lower tree, so this acts on the table shown there. Storing at
// once keeps the record in step with the cells; a position outside the tree is ignored.
void TDataTablesFrame::SetFieldSource(int column, const std::string& sourceField)
{
    if (QTreeWidgetItem* item = tlCopyTableDataFields->topLevelItem(column)) {
        item->setText(fcSrcField, Q(sourceField));
        StoreColumns();
    }
}

void TDataTablesFrame::SetFieldKey(int column, bool on)
{
    if (QTreeWidgetItem* item = tlCopyTableDataFields->topLevelItem(column)) {
        const bool filling = FFilling;
        // Without the flag, changing the check state would call the itemChanged handler, which
        // leads back into this method.
        FFilling = true;
        item->setCheckState(fcKeyField, on ? Qt::Checked : Qt::Unchecked);
        FFilling = filling;
        StoreColumns();
    }
}

std::string TDataTablesFrame::FieldSource(int column) const
{
    QTreeWidgetItem* item = tlCopyTableDataFields->topLevelItem(column);
    return item ? S(item->text(fcSrcField)) : std::string();
}

bool TDataTablesFrame::FieldKey(int column) const
{
    QTreeWidgetItem* item = tlCopyTableDataFields->topLevelItem(column);
    return item && item->checkState(fcKeyField) == Qt::Checked;
}

// Reads the column pairs from the record and not from the cells, so the callers run StoreColumns
// first. A blank mode leaves the value that the table entry came with.
void TDataTablesFrame::RowToImportTable(int row, TImportTable& table) const
{
    const TCopyTableDataInfo& info = RowInfo(row);
    table.Imported = RowSelected(row);
    table.DestTable = RowDestTable(row);
    table.SourceTable = RowSourceTable(row);
    if (!RowMode(row).empty())
        table.DataImportMode = StrToDataImportMode(RowMode(row));
    table.IdentityField = info.IdentityColumn;
    table.SourceWhereFilter = info.RowFilter;
    table.Fields.Clear();
    int keys = 0;
    bool keysKnown = true;
    for (std::size_t c = 0; c < info.DestColumns.size(); ++c) {
        const int index = static_cast<int>(c);
        TImportField& field = table.Fields.Add();
        field.DestField = info.DestColumns[c].Name;
        field.SourceField = info.SourceColumns[c];
        field.KeyField = FDataOnly && info.IsKeyField(index);
        field.IsTimestamp = info.IsTimestampField(index);
        if (info.IsKeyField(index)) {
            ++keys;
            keysKnown = keysKnown && Contains(info.KeyColumns, field.DestField);
        }
    }
    // True when the marked columns are exactly the key of the table. With key columns A and B,
    // marking both gives 2 of 2 and true; A alone gives 1 of 2 and false; A and C gives the right
    // count, but C is not in the key, so false. Full migration has no key choice and sets it in
    // every case. ApplyProject reads the value back to restore the marks.
    table.UpdateByPrimaryKey =
        !FDataOnly || (keys > 0 && keys == static_cast<int>(info.KeyColumns.size()) && keysKnown);
}

// Replaces the whole list. Unchecked rows are not written, so their source, filter and pairs are
// not kept in it.
void TDataTablesFrame::SaveDataTables(TImportTableList& list)
{
    StoreColumns();
    list.Clear();
    for (int row = 0; row < RowCount(); ++row)
        if (RowSelected(row))
            RowToImportTable(row, list.Add());
}

// Sorts problems into two kinds. A missing source, no paired column or no key stops the user; some
// unpaired columns only lead to a question. Each row gets its own text in the warning column,
// while the message box shows the first error. Returns true when the copy may go on.
bool TDataTablesFrame::ValidateDataTables()
{
    StoreColumns();
    int firstError = -1, firstUnpaired = -1;
    std::string errorText, unpairedList;
    bool anySelected = false;
    for (int row = 0; row < RowCount(); ++row) {
        std::string warning;
        if (RowSelected(row)) {
            anySelected = true;
            TImportTable table;
            RowToImportTable(row, table);
            // Keeps the row's own warning and, for the first failing row only, the text and
            // position used after the loop.
            auto error = [&](const std::string& text) {
                warning = text;
                if (firstError < 0) {
                    firstError = row;
                    errorText = text;
                }
            };
            if (table.SourceTable.empty()) {
                error(FormatNamedString("sSrcTableNotDefined",
                                        "The table '%s' is selected to import data, but a corresponding source table is "
                                        "not defined.\r\nPlease specify a source table or unselect the table.",
                                        table.DestTable));
            } else {
                bool anyPaired = false, anyUnpaired = false, anyKey = false;
                for (int f = 0; f < table.Fields.Count(); ++f) {
                    const TImportField& field = table.Fields.GetItem(f);
                    // Timestamp columns are not paired by PairColumns, so counting them would
                    // report nearly any table that has one as incomplete.
                    if (field.IsTimestamp)
                        continue;
                    anyPaired = anyPaired || !field.SourceField.empty();
                    anyUnpaired = anyUnpaired || field.SourceField.empty();
                    // A key mark counts only on a column that has a source.
                    anyKey = anyKey || (!field.SourceField.empty() && field.KeyField);
                }
                if (!anyPaired) {
                    error(FormatNamedString("sFieldNotDefined",
                                            "The table '%s' is selected to import data, but corresponding fields are not "
                                            "defined.\r\nPlease unselect the table or define the fields.",
                                            table.DestTable));
                } else {
                    // Each mode other than dimInsertAll needs a key here. Full migration is
                    // exempt, because it offers no key marks.
                    if (FDataOnly && table.DataImportMode != dimInsertAll && !anyKey)
                        error(FormatNamedString("sKeyFieldNotDefined",
                                                "The table '%s' is selected for updating, but key fields are not "
                                                "defined.\r\nPlease unselect the table or define the key fields.",
                                                table.DestTable));
                    if (anyUnpaired) {
                        const std::string some = GetNamedString(
                            "sSomeFieldsNotDefined", "Corresponding source fields are not defined for some fields of the table.");
                        // A missing key and unpaired columns can occur together, so the second
                        // text is added on a new line and does not replace the first.
                        warning = warning.empty() ? some : warning + "\r\n" + some;
                        // Builds a quoted list: after tables A and B it reads 'A', 'B'. It doubles
                        // as the sign that a question has to be asked.
                        unpairedList += (unpairedList.empty() ? "'" : ", '") + table.DestTable + "'";
                        if (firstUnpaired < 0)
                            firstUnpaired = row;
                    }
                }
            }
        }
        // Written for unchecked rows too, with an empty text, so that a warning from an earlier
        // run disappears.
        Row(row)->setText(tcHint, Q(warning));
        Row(row)->setToolTip(tcHint, Q(warning).replace("\r\n", "\n"));
    }
    if (!anySelected) {
        ShowWarning(GetNamedString("sSrcTablesNotDefined", "Tables to import data are not defined."));
        return false;
    }
    // An error takes the focus before an unpaired table, even if the unpaired one stands higher in
    // the list.
    const int focus = firstError >= 0 ? firstError : firstUnpaired;
    if (focus >= 0)
        FocusRow(focus);
    if (firstError >= 0) {
        ShowWarning(errorText);
        return false;
    }
    if (unpairedList.empty())
        return true;
    // Only tables with some unpaired columns are left at this point, and the user's answer becomes
    // the result.
    return WarningYesNo(FormatNamedString("sNotAllFieldsAssigned",
                                          "Corresponding source fields are not defined for some fields of %s table(s) "
                                          "%s.\r\nDo you wish to continue?",
                                          MsEngine().GetServerName(), unpairedList));
}

} // namespace orvex
