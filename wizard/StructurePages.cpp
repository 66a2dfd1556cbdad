// The wizard's structure pages: database script options with the data-type map, the converted
// structure with its details, and the database script with its online execution.
#include "wizard/Wizard.h"

#include "engine/MsDBConvertor.h"
#include "engine/MsEngine.h"
#include "engine/MsSqlDatabase.h"
#include "framework/BaseAppConsts.h"
#include "framework/NamedStrings.h"
#include "framework/sqledit/SqlEditor.h"
#include "framework/ui/FileEdits.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiGuard.h"
#include "framework/ui/UiText.h"
#include "metadata/CoreMeta.h"
#include "metadata/FieldTypes.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsForeignKeys.h"
#include "metadata/mssql/MsIndexes.h"
#include "metadata/mssql/MsSplitter.h"
#include "metadata/mssql/MsTables.h"
#include "wizard/MsConnectFrames.h"
#include "wizard/ObjectTree.h"
#include "wizard/SourceObjectsFrame.h"
#include "wizard/TypeMapEditors.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QStyle>
#include <QFileDialog>
#include <QFileInfo>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace orvex {

namespace {

// Supplies the server name for captions and messages. AppConsts() may return null, and "SQL
// Server" then stands in, so callers can format the result without a check of their own.
std::string DestinationServerName()
{
    const TBaseAppConsts* consts = AppConsts();
    return consts ? consts->DestinationServerName() : std::string("SQL Server");
}

// Number of the editor marker that shows the execution point. markerAdd and markerDeleteAll take
// the number itself, while markerFindNext takes a bit mask, so GetExecutionPoint searches with 1
// << 1, which is 2.
constexpr int mkExecutionPoint = 1;

// States of a script log row: its icon, kept as the row's data.
enum TScriptLogState { slsExecuted = 0, slsFailed = 1, slsInterrupted = 2, slsCompleted = 3 };
// The buttons of the question after a failed statement.
enum TScriptErrorAnswer { seaAbort = 100, seaIgnore = 200, seaIgnoreAll = 300 };
constexpr int tdId = 2; // hidden id column of the structure tree

// Shows the wait cursor for the lifetime of a local variable, so it is restored on an early return
// and on an exception too. Qt stacks override cursors, so each set needs its own restore. Where a
// message may follow, declare it in the inner scope: in StructurePageNext it sits inside the try
// block and is gone before the catch shows the error.
struct TWaitCursor {
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Gives the id of the source object that a converted object came from, the key that ties the two
// models together in the structure tree. A null item, or one that is not a TMSBaseObject, gives 0.
std::int64_t SourceIdOf(const TMetaNamedItem* item)
{
    auto* object = dynamic_cast<const TMSBaseObject*>(item);
    return object ? object->SourceItemId : 0;
}

// Reads the id kept in the user data of a node's first column. No node gives -1, the same number
// that the Fields, Indexes and Foreign Keys group nodes are created with, so -1 stands for "no
// object of its own".
std::int64_t NodeId(const QTreeWidgetItem* node) { return node ? node->data(0, Qt::UserRole).toLongLong() : -1; }

} // namespace

// Creates the controls of the three structure pages and connects them to the methods below. It has
// to run before InitStructurePages, which uses the combo boxes, the type map list and the script
// editor without checking them. The widgets get Qt parents, so Qt deletes them along with their
// pages.
void TfmWizard::BuildStructurePages()
{
    // The script file edit's save button.
    if (auto* grid = qobject_cast<QGridLayout*>(gbScript->layout())) {
        bScriptFile = Named(new QToolButton(gbScript), "bScriptFile");
        bScriptFile->setText("...");
        grid->addWidget(bScriptFile, 0, 4);
        connect(bScriptFile, &QToolButton::clicked, this, [this] { Guarded([this] { BrowseScriptFile(); }); });
    }
    // Database Script Options.
    {
        QWidget* p = tsAdvancedOptions;
        auto* grid = new QGridLayout(p);
        auto* laStandard = Named(new QLabel(T("sNamesStandard", "Destination object names standard"), p), "laNamesStandard");
        cbNamesStandard = Named(new QComboBox(p), "cbNamesStandard");
        cbNamesStandard->addItems({T("sAsIs", "As Is"), T("sSQLServerNames", "SQL Server"), T("sAnsi92", "ANSI SQL92"),
                                   T("sAnsi99", "ANSI SQL99")});
        auto* laCase = Named(new QLabel(T("sNamesCase", "Destination object names case"), p), "laNamesCase");
        cbNamesCase = Named(new QComboBox(p), "cbNamesCase");
        cbNamesCase->addItems({T("sCaseAsIs", "As is"), T("sCaseUpper", "Upper"), T("sCaseLower", "Lower")});
        cbNamesCase->setCurrentIndex(0);
        laDefaultOwner = Named(new QLabel(T("sDefaultOwnerOrSchema", "Default owner or schema"), p), "laDefaultOwner");
        cbDefaultOwner = Named(new QComboBox(p), "cbDefaultOwner");
        cbDefaultOwner->setMaxVisibleItems(16);
        cbConvertDefaults = Named(new QCheckBox(T("sConvertDefaults", "Convert DEFAULT values for columns"), p), "cbConvertDefaults");
        cbConvertDefaults->setChecked(true);
        cbGenerateDrop = Named(new QCheckBox(T("sGenerateDrop", "Generate the DROP command for each table"), p), "cbGenerateDrop");
        cbGenerateDrop->setChecked(true);
        gbTypeMap = Named(new QGroupBox(T("sDataTypeMappings", " Data type mappings"), p), "gbTypeMap");
        auto* box = new QVBoxLayout(gbTypeMap);
        tlTypeMap = Named(new QTreeWidget(gbTypeMap), "tlTypeMap");
        tlTypeMap->setRootIsDecorated(false);
        tlTypeMap->setHeaderLabels({T("sSourceTypeColumn", "Source Type"),
                                    Q(FormatNamedString("sDestTypeColumnFmt", "%s Type", DestinationServerName()))});
        tlTypeMap->header()->setSectionResizeMode(QHeaderView::Stretch);
        box->addWidget(tlTypeMap);
        grid->addWidget(laStandard, 0, 0);
        grid->addWidget(cbNamesStandard, 0, 1);
        grid->addWidget(laCase, 1, 0);
        grid->addWidget(cbNamesCase, 1, 1);
        grid->addWidget(laDefaultOwner, 2, 0);
        grid->addWidget(cbDefaultOwner, 2, 1);
        grid->addWidget(cbConvertDefaults, 3, 0, 1, 2);
        grid->addWidget(cbGenerateDrop, 4, 0, 1, 2);
        grid->addWidget(gbTypeMap, 5, 0, 1, 3);
        grid->setColumnStretch(2, 1);
        grid->setRowStretch(5, 1);
        // Connected after the lists are filled and the defaults set, so building the page does not
        // itself report a changed step. From here on a change of these controls calls StepChanged,
        // and StructurePageNext repeats the conversion if it finds the step dirty.
        for (QComboBox* c : {cbNamesStandard, cbNamesCase, cbDefaultOwner})
            connect(c, &QComboBox::currentIndexChanged, this, [this] { StepChanged(); });
        // A typed name that is not in the list need not change the current index, so the edit text
        // is watched as well. Qt emits this signal for an editable combo box.
        connect(cbDefaultOwner, &QComboBox::editTextChanged, this, [this] { StepChanged(); });
        for (QCheckBox* c : {cbConvertDefaults, cbGenerateDrop})
            connect(c, &QCheckBox::toggled, this, [this] { StepChanged(); });
        // The list is flat and FillTypeMapList adds its rows in map order, so the row's index is
        // also the index of the map to edit.
        connect(tlTypeMap, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
            Guarded([&] { EditTypeMapRow(tlTypeMap->indexOfTopLevelItem(item)); });
        });
    }
    // Database Structure.
    {
        QWidget* p = tsTargetDBStructure;
        auto* box = new QVBoxLayout(p);
        spStructure = Named(new QSplitter(Qt::Vertical, p), "spStructure");
        tlTargetDB = Named(new QTreeWidget(spStructure), "tlTargetDB");
        tlTargetDB->setColumnCount(3);
        tlTargetDB->setHeaderLabels({T("sNameColumn", "Name"), T("sDescriptionColumn", "Description"), "id"});
        // The id column is kept as text for each node but hidden from the user.
        tlTargetDB->setColumnHidden(tdId, true);
        tlTargetDB->setColumnWidth(0, 260);
        tlTargetDB->setItemDelegateForColumn(0, new TObjectNameDelegate(tlTargetDB));
        auto* details = new QWidget(spStructure);
        auto* dbox = new QVBoxLayout(details);
        dbox->setContentsMargins(0, 0, 0, 0);
        laBothDetails = Named(new QLabel(T("sDetailsFor", " Details for"), details), "laBothDetails");
        tlBothDeatils = Named(new QTreeWidget(details), "tlBothDeatils");
        tlBothDeatils->setRootIsDecorated(false);
        tlBothDeatils->setHeaderLabels({T("sPropertyColumn", "Property"), T("sSourceValueColumn", "Source Object Value"),
                                        Q(FormatNamedString("sDestValueColumnFmt", "%s Object Value", DestinationServerName()))});
        tlBothDeatils->header()->setSectionResizeMode(QHeaderView::Stretch);
        dbox->addWidget(laBothDetails);
        dbox->addWidget(tlBothDeatils);
        spStructure->setStretchFactor(0, 3);
        spStructure->setStretchFactor(1, 2);
        box->addWidget(spStructure);
        aEditObject = Named(new QAction(T("sEditObject", "Edit Object..."), p), "aEditObject");
        tlTargetDB->addAction(aEditObject);
        tlTargetDB->setContextMenuPolicy(Qt::ActionsContextMenu);
        connect(aEditObject, &QAction::triggered, this, [this] { Guarded([this] { EditObject(); }); });
        // Moving through the tree refreshes both the details and the enabled state of the edit
        // action. BuildStructureTree blocks this signal while it fills the tree and makes the two
        // calls itself.
        connect(tlTargetDB, &QTreeWidget::currentItemChanged, this, [this] {
            Guarded([this] { ShowObjectDetails(); });
            UpdateStructureActions();
        });
        connect(tlTargetDB, &QTreeWidget::itemDoubleClicked, this, [this] { Guarded([this] { EditObject(); }); });
        // A double click on a property edits the object focused in the tree above, not the
        // property, because EditObject looks at the current item of tlTargetDB.
        connect(tlBothDeatils, &QTreeWidget::itemDoubleClicked, this, [this] { Guarded([this] { EditObject(); }); });
    }
    // Database SQL Script.
    {
        QWidget* p = tsDatabaseScript;
        auto* box = new QVBoxLayout(p);
        spScript = Named(new QSplitter(Qt::Vertical, p), "spScript");
        seSQLScript = Named(new TSQLMemo(spScript), "seSQLScript");
        auto* highlighter = new TSQLSyn(seSQLScript);
        QFont font("Courier New");
        font.setStyleHint(QFont::Monospace);
        font.setPointSize(10);
        highlighter->setDefaultFont(font);
        highlighter->setFont(font);
        seSQLScript->setLexer(highlighter);
        seSQLScript->setMarginLineNumbers(0, true);
        // The sample text sets the margin's width: room for line numbers of five digits.
        seSQLScript->setMarginWidth(0, QStringLiteral("00000"));
        seSQLScript->setMarginSensitivity(1, false);
        seSQLScript->setMarginWidth(1, 14);
        seSQLScript->markerDefine(QsciScintilla::RightTriangle, mkExecutionPoint);
        seSQLScript->setMarkerBackgroundColor(Qt::blue, mkExecutionPoint);
        auto* lower = new QWidget(spScript);
        auto* lbox = new QVBoxLayout(lower);
        lbox->setContentsMargins(0, 0, 0, 0);
        paExecute = Named(new QWidget(lower), "paExecute");
        auto* ebox = new QHBoxLayout(paExecute);
        ebox->setContentsMargins(0, 2, 0, 2);
        bExecuteScript = Named(new QPushButton(T("sExecuteScript", "Execute Database Script"), paExecute), "bExecuteScript");
        // Wide enough for each of its captions.
        int width = 0;
        // The caption changes during a run, see UpdateExecuteButton. Measuring the three texts up
        // front, plus 32 pixels for the frame and padding, keeps the button from changing size or
        // cutting a translated caption.
        for (const QString& text : {T("sExecuteScript", "Execute Database Script"), T("sStopExecution", "Stop Execution"),
                                    T("sStopping", "Stopping...")})
            width = std::max(width, bExecuteScript->fontMetrics().horizontalAdvance(text));
        bExecuteScript->setMinimumWidth(width + 32);
        ebox->addWidget(bExecuteScript);
        ebox->addStretch(1);
        tlSQLScriptLog = Named(new QTreeWidget(lower), "tlSQLScriptLog");
        tlSQLScriptLog->setRootIsDecorated(false);
        tlSQLScriptLog->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // The last two columns hold the position and length of a row's statement in the script.
        // They are hidden, and ShowStatementInScript reads them back to select the statement.
        tlSQLScriptLog->setHeaderLabels({"", T("sLineColumn", "Line"), T("sMessageColumn", "Message"), "start", "length"});
        tlSQLScriptLog->setColumnHidden(slStart, true);
        tlSQLScriptLog->setColumnHidden(slLength, true);
        tlSQLScriptLog->setColumnWidth(slState, 28);
        tlSQLScriptLog->setColumnWidth(slLine, 60);
        lbox->addWidget(paExecute);
        lbox->addWidget(tlSQLScriptLog);
        spScript->setStretchFactor(0, 3);
        spScript->setStretchFactor(1, 1);
        box->addWidget(spScript);

        auto action = [p](const char* name, const char* key, const char* text) {
            return Named(new QAction(T(key, text), p), name);
        };
        aShowExecutionPoint = action("aShowExecutionPoint", "sShowExecutionPoint", "Show Execution Point");
        aResetExecutionPoint = action("aResetExecutionPoint", "sResetExecutionPoint", "Reset Execution Point");
        aSetExecutionPointAtCursor = action("aSetExecutionPointAtCursor", "sSetExecutionPointAtCursor", "Set Execution Point at Cursor");
        aShowStatement = action("aShowStatement", "sShowStatement", "Show Statement in SQL Script");
        aCopyMessages = action("aCopyMessages", "sCopyMessages", "Copy Selected Message(s) to Clipboard");
        auto* memoMenu = new QMenu(seSQLScript);
        memoMenu->addAction(aShowExecutionPoint);
        memoMenu->addAction(aResetExecutionPoint);
        memoMenu->addAction(aSetExecutionPointAtCursor);
        seSQLScript->SetPopupMenu(memoMenu);
        tlSQLScriptLog->addAction(aShowStatement);
        tlSQLScriptLog->addAction(aCopyMessages);
        tlSQLScriptLog->setContextMenuPolicy(Qt::ActionsContextMenu);
        // Typing in the editor or moving a marker with the text does not update the actions, so
        // their state is worked out again just before the menu appears.
        connect(memoMenu, &QMenu::aboutToShow, this, [this] { UpdateStructureActions(); });
        connect(aShowExecutionPoint, &QAction::triggered, this, [this] {
            if (const int line = GetExecutionPoint(); line > 0)
                seSQLScript->setFirstVisibleLine(std::max(0, line - 4));
        });
        connect(aResetExecutionPoint, &QAction::triggered, this, [this] {
            SetExecutionPoint(1, false);
            seSQLScript->setFirstVisibleLine(0);
        });
        // Uses the point where the menu was opened, since by now the mouse is over the menu entry.
        // A click that maps to no line of the text leaves the execution point where it was.
        connect(aSetExecutionPointAtCursor, &QAction::triggered, this, [this] {
            const QPoint at = seSQLScript->PopupPoint();
            const int line = seSQLScript->PixelToTextPos(at.x(), at.y()).y();
            if (line >= 1 && line <= seSQLScript->lines())
                SetExecutionPoint(line, false);
        });
        connect(aShowStatement, &QAction::triggered, this, [this] { ShowStatementInScript(); });
        connect(aCopyMessages, &QAction::triggered, this, [this] { CopySelectedMessages(); });
        connect(tlSQLScriptLog, &QTreeWidget::itemDoubleClicked, this, [this] { ShowStatementInScript(); });
        connect(tlSQLScriptLog, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateStructureActions(); });
        // One button both starts and stops a run. During a run the click arrives through
        // processEvents inside ExecuteDatabaseScript, so it may only set the flag and return;
        // starting again here would nest a second run in the first. The loop reads the flag before
        // the next statement, so a statement already being executed is not cut short.
        connect(bExecuteScript, &QPushButton::clicked, this, [this] {
            if (FScriptRunning) {
                FStopRequested = true;
                UpdateExecuteButton();
                return;
            }
            Guarded([this] { ExecuteDatabaseScript(); });
        });
    }
}

// Lets the user pick the script's file name and puts it in the edit; nothing is written to disk
// here. A cancelled dialog leaves the edit unchanged. A name typed without an extension gets
// "sql".
void TfmWizard::BrowseScriptFile()
{
    QFileDialog dialog(this, T("sScriptFileTitle", "Save SQL Script File As"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(DialogFilter(GetNamedString("sScriptFileFilter", "SQL Files (*.sql)|*.sql|All Files (*.*)|*.*")));
    dialog.setDefaultSuffix("sql");
    const QFileInfo current(edScriptFile->text());
    // A path already entered sets both the start folder and the proposed name. With an empty edit
    // the dialog keeps its own defaults.
    if (!edScriptFile->text().isEmpty()) {
        dialog.setDirectory(current.absolutePath());
        dialog.selectFile(current.fileName());
    }
    if (ExecModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edScriptFile->setText(dialog.selectedFiles().first());
}

// Gives the built pages their starting values. FConvertor must exist by now, because
// FillTypeMapList reads its maps. The page-change handler is connected here as well, so a second
// call would connect it twice.
void TfmWizard::InitStructurePages()
{
    // Index 1 is the "SQL Server" entry, which ConvertStructure turns into RenameObjects and
    // SqlServerNames.
    cbNamesStandard->setCurrentIndex(1);
    TSQLDialect dialect = sqlMSSQL2K;
    if (MsEngine().GetHighlighterDialect() != "sqlMSSQL2K")
        dialect = sqlStandard;
    // The memo and its lexer each keep a dialect, so both are set to the same one. The lexer may
    // be missing and is checked first.
    seSQLScript->SetSQLDialect(dialect);
    if (TSQLSyn* syn = seSQLScript->SQLSyn())
        syn->SetSQLDialect(dialect);
    FillTypeMapList();
    connect(Pages(), &QStackedWidget::currentChanged, this, [this] { StructurePageShown(); });
    UpdateStructureActions();
}

// Rebuilds the type list so that row i shows map i. EditTypeMapRow depends on this match, so the
// rows must not be sorted or filtered on their own. A map without a type name shows the text of
// its field type instead.
void TfmWizard::FillTypeMapList()
{
    tlTypeMap->clear();
    TCoreFieldMaps& maps = FConvertor->Maps();
    for (int i = 0; i < maps.Count(); ++i) {
        const TCoreFieldMap& map = maps.Item(i);
        auto* row = new QTreeWidgetItem(tlTypeMap);
        row->setText(0, Q(map.TypeName.empty() ? SQLFieldTypeToStr(map.FieldType) : map.TypeName));
        row->setText(1, Q(GetMappedTypeText(map)));
    }
    if (tlTypeMap->topLevelItemCount() > 0)
        tlTypeMap->setCurrentItem(tlTypeMap->topLevelItem(0));
}

// Returns a factory rather than a dialog, so each call of the result makes a new editor that
// belongs to the caller.
std::function<std::unique_ptr<TfmEditDataTypeMap>()> TfmWizard::GetTypeMapEditorClass() const
{
    return [] { return std::make_unique<TfmEditDataTypeMap>(); };
}

// Edits the map behind one row of the type list. The range check also covers the -1 that
// indexOfTopLevelItem gives for an item that is not in the list. If EditTypeMap returns false,
// neither the row nor the step state is touched; otherwise the destination text is refreshed and
// the change reported, so that the structure can be converted again.
void TfmWizard::EditTypeMapRow(int row)
{
    TCoreFieldMaps& maps = FConvertor->Maps();
    if (row < 0 || row >= maps.Count())
        return;
    if (!EditTypeMap(GetTypeMapEditorClass(), maps.Item(row), FModelDestination.get()))
        return;
    tlTypeMap->topLevelItem(row)->setText(1, Q(GetMappedTypeText(maps.Item(row))));
    StepChanged();
}

// Script mode has no connection to describe, so just the trimmed database name is taken from the
// edit. Online, the connection frame writes its settings into the model, and Connect must come
// after this call to use them.
void TfmWizard::SetDestinationName(TMsSqlDatabase& destination)
{
    if (IsScriptMode())
        destination.SetName(edScriptDatabase->text().trimmed().toStdString());
    else
        GetDestinationFrame()->AssignToMetaDatabase(destination.MsDatabase());
}

// Does the work due when the user leaves one of the structure pages. It returns 1 when the page is
// finished, 0 when the user should stay, after a failed connection or a reminder to run the
// script, and -1 for a page it does not handle. The pages build on each other: transfer type sets
// up the destination, the options page converts into it, the structure page turns it into a
// script.
int TfmWizard::StructurePageNext(QWidget* page)
{
    if (page == tsTransferType) {
        TMsDBConnectFrame* frame = GetDestinationFrame();
        const bool online = !IsScriptMode();
        // Asked before SetDestinationName, which online copies the frame's settings into this same
        // database object. Asked afterwards, the frame would be compared with its own values.
        const bool changed = frame->ConnectionChanged(FModelDestination->MsDatabase());
        // Unchanged settings in the same mode keep the open destination.
        if (!(online && FModelDestination->GetConnected() && !changed && FDestinationOnline == 1)) {
            // Remembers the mode of this pass. Going from script mode to online leaves 0 here, so
            // the condition above fails even with equal settings and the destination is set up
            // again.
            FDestinationOnline = online ? 1 : 0;
            MarkStepChanged();
            // Another server or database has not seen the script yet, so leaving the script page
            // will remind the user to run it.
            if (changed)
                FScriptNeedsRun = true;
            // The old connection is closed before the model gets its new name and settings.
            if (FModelDestination->GetConnected())
                FModelDestination->Disconnect();
            SetDestinationName(*FModelDestination);
            if (!online)
                FillDefaultSchemasScript();
            else {
                // A failure to connect or to read the schemas is shown here and keeps the user on
                // the page, where the settings can be corrected.
                try {
                    TWaitCursor wait;
                    FModelDestination->Connect();
                    FillDefaultSchemasOnline();
                } catch (const std::exception& e) {
                    ShowError(e.what());
                    return 0;
                }
            }
        }
        // The execute button and the log are of use with a connection, so script mode hides them.
        // Their common parent is hidden too, or the splitter would keep an empty pane.
        paExecute->setVisible(online);
        tlSQLScriptLog->setVisible(online);
        tlSQLScriptLog->parentWidget()->setVisible(online); // the splitter's lower half
        return 1;
    }
    if (page == tsAdvancedOptions) {
        // Conversion starts from an empty table list and so discards what was edited in the
        // structure tree. Running it for a dirty step only lets the user go back and forth without
        // losing those edits. The tree comes second, as it shows the converted model.
        if (IsStepDirty()) {
            TWaitCursor wait;
            ConvertStructure();
            BuildStructureTree();
        }
        return 1;
    }
    if (page == tsTargetDBStructure) {
        // The comment depends on the mode, so it is set even if the script itself is kept.
        SetScriptPageComment();
        // Generating replaces the whole editor text, including changes made by hand, so a clean
        // step keeps the script as it is.
        if (IsStepDirty()) {
            TWaitCursor wait;
            GenerateDatabaseScript();
        }
        return 1;
    }
    if (page == tsDatabaseScript) {
        // The reminder appears once. The first attempt to leave shows it, clears the flag and
        // returns 0; the second finds the flag cleared and returns 1. Starting the script clears
        // the flag as well, and script mode skips the question.
        if (IsScriptMode() || !FScriptNeedsRun)
            return 1;
        ShowInfo(FormatNamedString("sPleaseExecuteDatabaseScript",
                                   "Please press the '%s' button to create the destination %s database.",
                                   GetNamedString("sExecuteScript", "Execute Database Script"), DestinationServerName()));
        FScriptNeedsRun = false;
        return 0;
    }
    return -1;
}

void TfmWizard::StructurePageShown()
{
    if (ActivePage() == tsDatabaseScript)
        UpdateStructureActions();
}

// Builds the page's help text: the editing hint in both modes, followed online by the hint about
// the execute button.
void TfmWizard::SetScriptPageComment()
{
    std::string comment = GetNamedString("sEditSQLScriptComment", "This step allows you to edit the destination database script.");
    if (!IsScriptMode())
        comment += " " + FormatNamedString("sExecSQLScriptComment", "Press '%s' button to create the %s database.",
                                           GetNamedString("sExecuteScript", "Execute Database Script"),
                                           DestinationServerName());
    SetPageComment(tsDatabaseScript, Q(comment));
    UpdateStructureActions();
}

// Converts the checked source objects into the destination model with the options of the page. It
// first fills the convertor's options and selection, then empties the destination tables,
// converts, and shows the warnings together in one message.
void TfmWizard::ConvertStructure()
{
    TCoreDBConvertorOptions& options = FConvertor->Options();
    options.ConvertDefaults = cbConvertDefaults->isChecked();
    const int standard = cbNamesStandard->currentIndex();
    // The three flags come from one list index. 0, "As Is", turns renaming off; 1 renames by SQL
    // Server rules; 2 and 3 rename by an ANSI standard, with IdentifierStandard 0 for ANSI SQL92
    // and 1 for ANSI SQL99.
    options.RenameObjects = standard > 0;
    options.SqlServerNames = standard == 1;
    options.IdentifierStandard = standard == 3 ? 1 : 0;
    // The convertor counts 1 as lower and 2 as upper case.
    static const std::uint8_t cases[] = {0, 2, 1};
    // "Upper" is index 1 in the list and becomes 2, "Lower" is index 2 and becomes 1. With nothing
    // selected the index is -1, which is raised to 0, "As is", to stay inside the array.
    options.NameCase = cases[std::max(0, cbNamesCase->currentIndex())];
    ApplyConvertorOptions(*FConvertor);
    // The callback below adds checked objects but does not remove unchecked ones, so the selection
    // of an earlier pass has to be cleared first.
    FConvertor->ClearSelectedObjects();
    SelectSourceObjectsFrame->ForEachItemSelection(
        [this](void*, bool checked, std::int64_t id) {
            if (checked)
                FConvertor->SetObjectSelected(true, id);
        },
        nullptr);
    // Cleared ahead of the check for a source, so without one the destination ends up empty
    // instead of showing the result of an earlier conversion.
    FModelDestination->MsTables().Clear();
    if (!FSourceDatabase)
        return;
    FConvertor->Convert(*FSourceDatabase, *FModelDestination);
    std::string warnings;
    for (const std::string& warning : FConvertor->Warnings())
        warnings += (warnings.empty() ? "" : "\r\n") + warning;
    if (!warnings.empty())
        ShowInfo(warnings);
}

// Rebuilds the tree from the destination model: a node for each table, under it the groups for
// fields, indexes and foreign keys, and under those the objects. Nodes carry the id of the source
// object, not of the converted one, so ShowObjectDetails can find both sides with a single number.
void TfmWizard::BuildStructureTree()
{
    // Without the blocker, clearing the tree and setting the current item would call
    // ShowObjectDetails while the tree is half built. The price is that the details and actions
    // must be refreshed by hand at the end.
    const QSignalBlocker block(tlTargetDB);
    tlTargetDB->clear();
    TMSTables& tables = FModelDestination->MsTables();
    auto add = [this](QTreeWidgetItem* parent, int image, const std::string& text, std::int64_t id,
                      const std::string& description = {}) {
        QTreeWidgetItem* node = TreeListHelper::AddNode(tlTargetDB, parent, image, text, id);
        node->setText(1, Q(description));
        node->setText(tdId, QString::number(id));
        return node;
    };
    QTreeWidgetItem* first = nullptr;
    for (int t = 0; t < tables.Count(); ++t) {
        // The cast is unchecked: it relies on MsTables holding TMSTable objects and nothing else.
        auto* table = static_cast<TMSTable*>(tables.GetItem(t));
        QTreeWidgetItem* node = add(nullptr, oiTable, table->GetQualifiedName(), SourceIdOf(table));
        if (!first)
            first = node;
        // The groups are added even when they stay empty. Their id of -1 marks them as having no
        // object, and the details then show the table above them.
        QTreeWidgetItem* fields = add(node, oiFields, GetNamedString("sFields", "Fields"), -1);
        for (int i = 0; i < table->Fields().Count(); ++i) {
            TMetaNamedItem* item = table->Fields().GetItem(i);
            add(fields, oiField, item->GetName(), SourceIdOf(item), GetObjectDescription(item));
        }
        QTreeWidgetItem* indexes = add(node, oiIndexes, GetNamedString("sIndexes", "Indexes"), -1);
        for (int i = 0; i < table->Indices().Count(); ++i) {
            TMetaNamedItem* item = table->Indices().GetItem(i);
            add(indexes, oiIndex, item->GetName(), SourceIdOf(item), GetObjectDescription(item));
        }
        QTreeWidgetItem* keys = add(node, oiForeignKeys, GetNamedString("sForeignKeys", "Foreign Keys"), -1);
        for (int i = 0; i < table->ForeignKeys().Count(); ++i) {
            TMetaNamedItem* item = table->ForeignKeys().GetItem(i);
            add(keys, oiForeignKey, item->GetName(), SourceIdOf(item), GetObjectDescription(item));
        }
    }
    if (first) {
        tlTargetDB->setCurrentItem(first);
        first->setSelected(true);
    }
    ShowObjectDetails();
    UpdateStructureActions();
}

// Answers for the destination side of a details row. Name, schema and comment can be read from the
// general metadata classes; any other kind, and a null item, gives an empty text. The comment
// comes from TMetaObject, so an item of another class has none.
std::string TfmWizard::GetDestinationPropertyText(TMetaNamedItem* item, int kind, int index) const
{
    (void)index;
    if (!item)
        return {};
    switch (kind) {
    case pkName: return item->GetName();
    case pkSchema: return item->GetOwner();
    case pkComment: {
        auto* object = dynamic_cast<TMetaObject*>(item);
        return object ? object->GetComment() : std::string();
    }
    default: return {};
    }
}

// Fills the lower list with the focused object's properties, source and destination side by side.
// The node's image decides which kind of object it is and so which rows appear. With no current
// node the list stays empty and the label falls back to its plain text.
void TfmWizard::ShowObjectDetails()
{
    tlBothDeatils->clear();
    QTreeWidgetItem* node = tlTargetDB->currentItem();
    if (!node) {
        laBothDetails->setText(T("sDetailsFor", " Details for"));
        return;
    }
    const int image = NodeImage(node);
    // A group node stands for its table. With "Indexes" focused under a table, the id and the
    // first rows are the table's, and the index names are listed below them.
    QTreeWidgetItem* objectNode = IsGroupImage(image) && node->parent() ? node->parent() : node;
    const std::int64_t id = NodeId(objectNode);
    // The same id is looked up in both models, since the tree stores source ids. Either side may
    // come back null, and so may the source database itself, which is why the code below tests
    // each pointer before reading from it.
    TMetaNamedItem* destItem = MsEngine().FindObjectById(*FModelDestination, id);
    auto* dest = dynamic_cast<TMetaObject*>(destItem);
    TCoreNamedItem* source = FSourceDatabase ? FSourceDatabase->FindItemByID(id) : nullptr;
    auto row = [this](const std::string& caption, const std::string& s, const std::string& d) {
        auto* r = new QTreeWidgetItem(tlBothDeatils);
        r->setText(0, Q(caption));
        r->setText(1, Q(s));
        r->setText(2, Q(d));
        return r;
    };
    auto prop = [&](TPropertyKind kind, int index = 0, TMetaNamedItem* d = nullptr, TCoreNamedItem* s = nullptr) {
        row(GetPropertyCaption(kind, index), GetPropertyValue(s ? s : source, kind, index),
            GetDestinationPropertyText(d ? d : dest, kind, index));
    };
    auto heading = [&](const std::string& caption) {
        QTreeWidgetItem* r = row(caption, {}, {});
        QFont f = r->font(0);
        f.setBold(true);
        r->setFont(0, f);
    };
    // Lists the columns of a key or index up to the shorter of the two sides, so both are asked
    // for indexes they have. With 3 source columns and 2 converted ones, the rows for 0 and 1
    // appear. A missing object counts as 0 and gives no rows.
    auto numbered = [&](TPropertyKind kind, int sourceCount, int destCount) {
        const int n = std::min(sourceCount, destCount);
        for (int i = 0; i < n; ++i)
            prop(kind, i);
    };
    std::string kindWord;
    const int objectImage = NodeImage(objectNode);
    if (objectImage == oiTable) {
        kindWord = GetNamedString("sTable", "table");
        prop(pkName);
        prop(pkSchema);
        prop(pkComment);
        // An empty group adds no heading, so the table's own properties are all that is shown.
        if (IsGroupImage(image) && node->childCount() > 0) {
            heading(node->text(0).toStdString());
            auto* sourceTable = dynamic_cast<TCoreTable*>(source);
            auto* destTable = dynamic_cast<TMSTable*>(dest);
            if (sourceTable && destTable) {
                auto pairRows = [&](const TCoreNamedItemCollection& s, const TMetaNamedItemCollection& d) {
                    // The shorter list sets the limit, which keeps GetItem in range on both sides.
                    // The row captions count from 1: i = 0 reads "No 1".
                    const int n = std::min(s.Count(), d.Count());
                    for (int i = 0; i < n; ++i)
                        row(FormatNamedString("sItemNumFmt", "No %d", i + 1), s.GetItem(i)->Name, d.GetItem(i)->GetName());
                };
                if (image == oiFields)
                    pairRows(sourceTable->Fields(), destTable->Fields());
                else if (image == oiIndexes)
                    pairRows(sourceTable->Indexes(), destTable->Indices());
                else if (image == oiForeignKeys)
                    pairRows(sourceTable->ForeignKeys(), destTable->ForeignKeys());
            }
        }
    } else if (objectImage == oiField) {
        kindWord = GetNamedString("sField", "field");
        auto* sf = dynamic_cast<TCoreField*>(source);
        prop(pkName);
        prop(pkDataType);
        prop(pkNotNull);
        // One side is enough for the auto-increment row: an integer source field, or a destination
        // field that the engine calls numeric. The character test below works the same way and
        // also accepts a source field that merely has a charset or collation.
        const bool integer = sf && IsIntegerFieldType(sf->FieldType);
        if (integer || (dest && MsEngine().IsNumericField(*dest)))
            prop(pkAutoinc);
        prop(pkDefault);
        const bool character = (sf && (IsStringFieldType(sf->FieldType) || !sf->Charset.empty() || !sf->Collation.empty())) ||
                               (dest && MsEngine().IsCharacterField(*dest));
        if (character) {
            prop(pkCharset);
            prop(pkCollation);
        }
        prop(pkComment);
    } else if (objectImage == oiIndex) {
        kindWord = GetNamedString("sIndex", "index");
        prop(pkName);
        prop(pkPrimary);
        prop(pkUnique);
        heading(GetNamedString("sKeyFields", "Fields"));
        auto* si = dynamic_cast<TCoreIndex*>(source);
        // A missing source or destination counts as zero columns, so the heading stands alone.
        numbered(pkIndexField, si ? si->Parts().Count() : 0, dest ? MsEngine().GetIndexColumnCount(*dest) : 0);
        prop(pkComment);
    } else if (objectImage == oiForeignKey) {
        kindWord = GetNamedString("sForeignKey", "foreign key");
        auto* sk = dynamic_cast<TCoreForeignKey*>(source);
        prop(pkName);
        heading(GetNamedString("sKeyFields", "Fields"));
        numbered(pkKeyField, sk ? sk->KeyColumns.Count() : 0,
                 dest ? MsEngine().GetForeignKeyColumnCount(*dest) : 0);
        prop(pkRefTable);
        heading(GetNamedString("sRefFields", "Foreign Fields"));
        numbered(pkRefField, sk ? sk->ForeignKeyColumns.Count() : 0,
                 dest ? MsEngine().GetReferencedColumnCount(*dest) : 0);
        prop(pkOnDelete);
        prop(pkOnUpdate);
        prop(pkComment);
    }
    laBothDetails->setText(" " + Q(FormatNamedString("sDetailsForFmt", "Details for %s '%s'", kindWord,
                                                     dest ? dest->GetName() : std::string())));
    // The headers name the kind of object too, so they change with each selection along with the
    // label.
    tlBothDeatils->headerItem()->setText(1, Q(FormatNamedString("sSourceFmt", "Source %s", kindWord)));
    tlBothDeatils->headerItem()->setText(2, Q(MsEngine().GetServerName() + " " + kindWord));
}

// Opens the editor for the focused field or table and brings the tree in line with the result.
// Other nodes have no editor, so for them just the details are shown again.
void TfmWizard::EditObject()
{
    QTreeWidgetItem* node = tlTargetDB->currentItem();
    if (!node)
        return;
    const int image = NodeImage(node);
    bool ok = false;
    // A field's table is two levels up, field to Fields group to table. The parents are checked
    // before they are followed.
    if (image == oiField && node->parent() && node->parent()->parent()) {
        QTreeWidgetItem* tableNode = node->parent()->parent();
        // The name goes to EditColumn in a variable and is written back to the node afterwards, so
        // a rename made in the editor shows at once.
        std::string column = node->text(0).toStdString();
        ok = EditColumn(tableNode->text(0).toStdString(), column);
        if (ok)
            node->setText(0, Q(column));
    } else if (image == oiTable) {
        std::string name = node->text(0).toStdString();
        ok = EditTable(name);
    }
    if (ok) {
        // The object is read again from the model because the edit may have changed more than its
        // name. Tables show their qualified name and fields the plain one, as in
        // BuildStructureTree; the table's text is also what the editors are given to identify it,
        // so the two places must agree.
        TMetaNamedItem* dest = MsEngine().FindObjectById(*FModelDestination, NodeId(node));
        if (dest) {
            node->setText(0, Q(image == oiTable ? dest->GetQualifiedName() : dest->GetName()));
            node->setText(1, Q(GetObjectDescription(dest)));
        }
        // A rename reaches other tables' keys and indexes: their descriptions follow.
        for (QTreeWidgetItemIterator it(tlTargetDB); *it; ++it)
            if (IsObjectImage(NodeImage(*it)) && NodeImage(*it) != oiTable)
                if (TMetaNamedItem* item = MsEngine().FindObjectById(*FModelDestination, NodeId(*it)))
                    (*it)->setText(1, Q(GetObjectDescription(item)));
        tlTargetDB->viewport()->update();
        // Marks the step as changed, so that the script is generated anew from the edited model
        // when the user goes on.
        MarkStepChanged();
    }
    // Runs after a cancelled edit as well, which does no harm since it reads the model afresh.
    ShowObjectDetails();
}

// Sets the enabled state of the page actions from the present mode, focus, execution point and
// text. A null aEditObject means that the pages are not built yet, and the call does nothing. It
// is called after each change that matters here, among them the start and end of a run.
void TfmWizard::UpdateStructureActions()
{
    if (!aEditObject)
        return;
    const int image = tlTargetDB->currentItem() ? NodeImage(tlTargetDB->currentItem()) : -1;
    aEditObject->setEnabled(image == oiTable || image == oiField);
    // The script actions need online mode and no run in progress; moving the execution point
    // during a run would disturb the loop that sets it.
    const bool online = !IsScriptMode() && !FScriptRunning;
    QTreeWidgetItem* focused = tlSQLScriptLog->currentItem();
    aCopyMessages->setEnabled(online && (focused || !tlSQLScriptLog->selectedItems().isEmpty()));
    // The closing summary row has an empty line cell, which converts to 0, so it offers no
    // statement to show.
    aShowStatement->setEnabled(online && focused && focused->text(slLine).toInt() > 0);
    aShowExecutionPoint->setEnabled(online && GetExecutionPoint() > 0);
    aResetExecutionPoint->setEnabled(online && seSQLScript->length() > 0);
    aSetExecutionPointAtCursor->setEnabled(online && seSQLScript->length() > 0);
}

// Writes the script for the destination model into the editor and resets what belonged to the old
// text: the marker, the execution point and the log.
void TfmWizard::GenerateDatabaseScript()
{
    // Removed here because script mode sets no new execution point below.
    seSQLScript->markerDeleteAll(mkExecutionPoint);
    // Script mode has no server to ask, so the version is the one chosen in the wizard; online it
    // is that of the connected database.
    const int version = IsScriptMode() ? GetScriptServerVersion() : FModelDestination->MsDatabase().GetServerVersion();
    // CREATE DATABASE can be requested in script mode and is left out online. The USE statement
    // follows its check box in script mode and is included online regardless.
    const std::string script = MsEngine().CreateDatabaseScript(
        *FModelDestination, IsScriptMode() && cbAddCreateDatabase->isChecked(),
        !IsScriptMode() || cbAddUseStatement->isChecked(), cbGenerateDrop->isChecked(), true, version);
    seSQLScript->setText(Q(script));
    if (!IsScriptMode())
        SetExecutionPoint(1, true);
    // The log rows hold positions in the previous text, which mean nothing in the new one.
    tlSQLScriptLog->clear();
    UpdateStructureActions();
}

void TfmWizard::SetExecutionPoint(int line, bool scroll)
{
    seSQLScript->markerDeleteAll(mkExecutionPoint);
    if (line > 0 && line <= std::max(1, seSQLScript->lines())) {
        seSQLScript->markerAdd(line - 1, mkExecutionPoint);
        seSQLScript->SetExecutionLine(line);
        if (scroll)
            seSQLScript->setFirstVisibleLine(line <= 4 ? 0 : line - 4);
    } else
        seSQLScript->SetExecutionLine(-1);
    UpdateStructureActions();
}

int TfmWizard::GetExecutionPoint() const
{
    const int line = seSQLScript->markerFindNext(0, 1 << mkExecutionPoint);
    return line < 0 ? 0 : line + 1;
}

// Picks the caption from the two run flags: execute when idle, stop while running, stopping once a
// stop was requested.
void TfmWizard::UpdateExecuteButton()
{
    const QString text = FScriptRunning ? (FStopRequested ? T("sStopping", "Stopping...") : T("sStopExecution", "Stop Execution"))
                                        : T("sExecuteScript", "Execute Database Script");
    if (bExecuteScript->text() != text) {
        bExecuteScript->setText(text);
        // Painted at once, since a run keeps the main thread busy and an ordinary update would
        // wait for the next processEvents.
        bExecuteScript->repaint();
    }
}

void TfmWizard::ExecuteDatabaseScript()
{
    FScriptNeedsRun = false;
    int processed = 0, errors = 0;
    FStopRequested = false;
    FIgnoreAllErrors = false;
    FScriptRunning = true;
    // Ends the running state in its destructor, so the button and the actions come back after an
    // exception as well. The flag is cleared before the updates, because they read it.
    struct TRunning {
        TfmWizard* W;
        ~TRunning()
        {
            W->FScriptRunning = false;
            W->aShowHelp()->setEnabled(true);
            W->UpdateExecuteButton();
            W->UpdateWizardActions();
            W->UpdateStructureActions();
        }
    } running{this};
    tlSQLScriptLog->clear();
    aShowHelp()->setEnabled(false);
    UpdateExecuteButton();
    UpdateWizardActions();
    // Adds one row to the log and scrolls to it. A line of 0 leaves the line cell empty, which
    // marks a summary row that has no statement. The icon array is indexed by the state, so its
    // order must follow TScriptLogState.
    auto addRow = [this](TScriptLogState state, int line, std::int64_t start, std::int64_t length, const std::string& message) {
        auto* r = new QTreeWidgetItem(tlSQLScriptLog);
        static const QStyle::StandardPixmap icons[] = {QStyle::SP_DialogApplyButton, QStyle::SP_MessageBoxCritical,
                                                      QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxInformation};
        r->setIcon(slState, style()->standardIcon(icons[state]));
        r->setData(slState, Qt::UserRole, static_cast<int>(state));
        if (line > 0)
            r->setText(slLine, QString::number(line));
        r->setText(slMessage, Q(message));
        r->setText(slStart, QString::number(start));
        r->setText(slLength, QString::number(length));
        if (state == slsFailed)
            r->setForeground(slMessage, Qt::red);
        tlSQLScriptLog->scrollToItem(r);
        return r;
    };

    const int startLine = std::max(1, GetExecutionPoint());
    const QStringList all = seSQLScript->Lines();
    std::int64_t offset = 0;
    std::vector<std::string> lines;
    for (int i = 0; i < all.size(); ++i) {
        if (i + 1 < startLine)
            offset += all[i].toUtf8().size() + 2;
        else
            lines.push_back(all[i].toStdString());
    }
    TMSParser parser;
    parser.SplitScript(lines);
    bool interrupted = false;
    for (int i = 0; i < parser.GetStatementCount(); ++i) {
        TBaseStatement* statement = parser.GetStatement(i);
        ++processed;
        const int line = statement->Line + startLine - 1;
        // The statement's span without the blank lines before it and the separator after it.
        const std::string text = statement->GetText();
        // For "\r\nSELECT 1\r\n" the first character found is at 2 and the last at 9, so the start
        // moves on by 2 and the length is 8. A statement of nothing but blanks finds no character
        // and gets length 0.
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        const std::size_t last = text.find_last_not_of(" \t\r\n");
        const std::int64_t start = statement->StartPos - 1 + offset + std::int64_t(first == std::string::npos ? 0 : first);
        const std::int64_t length = first == std::string::npos ? 0 : std::int64_t(last - first + 1);
        // Set before the statement is executed, so after a failure and an abort the point is on
        // the failed statement, ready to be corrected and run again.
        SetExecutionPoint(line, true);
        // Lets the window repaint and delivers a click on the stop button, which sets the flag
        // tested next. Without it the flag could not change between statements.
        QCoreApplication::processEvents();
        if (FStopRequested) {
            interrupted = true;
            break;
        }
        try {
            ExecuteStatement(statement->GetText());
            addRow(slsExecuted, line, start, length, GetNamedString("sOK", "OK"));
            // Reported for each statement that succeeds, since the destination has changed even if
            // a later one fails.
            MarkStepChanged();
        } catch (const std::exception& e) {
            ++errors;
            addRow(slsFailed, line, start, length, e.what());
            // After "Ignore All" further errors are still counted and logged, but the question is
            // not asked again in this run. The next run starts with the flag cleared.
            if (FIgnoreAllErrors)
                continue;
            const int answer = MessageDlgCustom(
                FormatNamedString("sStatementExecutionErrorFmt",
                                  "Error on execution statement at line %d:\r\r%s\r\r\rYou can abort the script execution, "
                                  "correct the statement, then continue by pressing the 'Execute Database Script' button.",
                                  line, std::string(e.what())),
                TMsgDlgType::mtError,
                {GetNamedString("sAbort", "Abort"), GetNamedString("sIgnore", "Ignore"), GetNamedString("sIgnoreAll", "Ignore All")},
                {seaAbort, seaIgnore, seaIgnoreAll}, 0, 0);
            // Abort leaves the loop as a stop does. Plain "Ignore" needs no branch of its own: the
            // loop goes on to the next statement and will ask again at the next error.
            if (answer == seaAbort) {
                interrupted = true;
                break;
            }
            if (answer == seaIgnoreAll)
                FIgnoreAllErrors = true;
        }
    }
    const std::string summary = FormatNamedString("sStatementsProcessedFmt", "Statements processed: %d", processed) + "\r\n" +
                                FormatNamedString("sErrorsOccuredFmt", "Errors occurred: %d", errors);
    std::string text;
    if (interrupted) {
        text = GetNamedString("sScriptInterrupted", "Interrupted by user!") + "\r\n" + summary;
        addRow(slsInterrupted, 0, 0, 0, text);
    } else {
        // Nothing is left to resume, so the point is removed. An interrupted run skips this and
        // keeps it.
        SetExecutionPoint(0, false);
        text = GetNamedString("sExecutionCompleted", "Execution completed.") + "\r\n" + summary;
        addRow(slsCompleted, 0, 0, 0, text);
    }
    ShowInfo(text);
}

void TfmWizard::ShowStatementInScript()
{
    QTreeWidgetItem* row = tlSQLScriptLog->currentItem();
    if (!row || row->text(slLine).toInt() <= 0)
        return;
    seSQLScript->SelectRange(row->text(slStart).toInt(), row->text(slLength).toInt());
    const int line = row->text(slLine).toInt();
    seSQLScript->setFirstVisibleLine(line <= 4 ? 0 : line - 4);
}

// Copies the selected rows, or the focused one if none is selected. A statement row becomes its
// line number, a tab and the message, such as 12, tab, OK; a summary row gives just its message,
// which itself spans several lines.
void TfmWizard::CopySelectedMessages()
{
    QStringList text;
    QList<QTreeWidgetItem*> rows = tlSQLScriptLog->selectedItems();
    if (rows.isEmpty() && tlSQLScriptLog->currentItem())
        rows << tlSQLScriptLog->currentItem();
    for (QTreeWidgetItem* r : rows)
        text << (r->text(slLine).isEmpty() ? r->text(slMessage) : r->text(slLine) + "\t" + r->text(slMessage));
    QApplication::clipboard()->setText(text.join("\r\n"));
}

} // namespace orvex
