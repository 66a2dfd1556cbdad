/*
 * Builds the pages of a wizard that brings tables from an ODBC, OLE DB or Access source to SQL
 * Server, and drives the steps up to reading the source's structure. PageNext sends each page to
 * its own step: SourceDatabaseNext connects through ConnectSource, and SourceObjectsNext filters
 * the tables and reloads them through RefreshSourceStructure. Both long steps run on the UI thread
 * with a progress window and pump events, so FWorking bars a second Next or a close meanwhile. The
 * choice between migration and data-only import decides which pages are visible and how the
 * transfer page is laid out.
 */
#include "wizard/Wizard.h"

#include "engine/MigrationOptions.h"
#include "engine/MsDBConvertor.h"
#include "engine/MsEngine.h"
#include "engine/MsSqlDatabase.h"
#include "engine/ProjectInfo.h"
#include "framework/BaseAppConsts.h"
#include "framework/BaseOptions.h"
#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiText.h"
#include "metadata/CoreMeta.h"
#include "platform/base/Exception.h"
#include "metadata/FieldTypes.h"
#include "wizard/ConnectFrames.h"
#include "wizard/MsConnectFrames.h"
#include "wizard/ObjectTree.h"
#include "wizard/Progress.h"
#include "wizard/SourceObjectsFrame.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orvex {

namespace {

// Raised inside a connect or refresh when Stop was pressed.
struct TStopped {};

// Used in captions and hints; the fixed name serves when no application constants are registered.
std::string DestinationName()
{
    const TBaseAppConsts* consts = AppConsts();
    return consts ? consts->DestinationServerName() : std::string("SQL Server");
}

QWidget* NewPage(const char* name)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    return page;
}

QLabel* HintLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setContentsMargins(20, 0, 16, 6); // the text keeps clear of the window's edge
    return label;
}

} // namespace

// Creates all pages and controls before the pages are inserted. Default choices are set before
// their signals are connected, so no handler runs while later pages are still unbuilt; InitPages
// brings the dependent states into line afterwards.
TfmWizard::TfmWizard(QWidget* parent) : TfmBaseWizard(parent)
{
    // Two separate destination objects are created, and the destructor closes the connection of
    // each one that is still open.
    FModelDestination = MsEngine().NewDestinationDatabase();
    FRunDestination = MsEngine().NewDestinationDatabase();
    FConvertor = MsEngine().NewConvertor();
    SetMainMenuVisible(false);

    // Connection Type.
    tsConnectionType = NewPage("tsConnectionType");
    {
        auto* l = new QVBoxLayout(tsConnectionType);
        rbODBC = Named(new QRadioButton(T("sUseODBCDriver", "Use ODBC Driver"), tsConnectionType), "rbODBC");
        rbOleDB = Named(new QRadioButton(T("sUseOleDBProvider", "Use OLE DB Provider"), tsConnectionType), "rbOleDB");
        rbAccess = Named(new QRadioButton(T("sDirectAccess", "Direct connection to MS Access"), tsConnectionType), "rbAccess");
        rbODBC->setChecked(true);
        for (QRadioButton* rb : {rbODBC, rbOleDB, rbAccess}) {
            l->addWidget(rb);
            connect(rb, &QRadioButton::toggled, this, [this] { StepChanged(); });
        }
        l->addStretch(1);
    }
    // Source Database: one frame per kind of connection.
    tsSourceDatabase = NewPage("tsSourceDatabase");
    {
        auto* l = new QVBoxLayout(tsSourceDatabase);
        pcSourceConnection = Named(new QStackedWidget(tsSourceDatabase), "pcSourceConnection");
        ODBCConnectFrame = Named(new TODBCConnectFrame(pcSourceConnection), "ODBCConnectFrame");
        OleDBConnectFrame = Named(new TOleDBConnectFrame(pcSourceConnection), "OleDBConnectFrame");
        AccessConnectFrame = Named(new TAccessConnectFrame(pcSourceConnection), "AccessConnectFrame");
        // The frames are stacked in the order ODBC, OLE DB, Access. PageNext uses the value of
        // ConnectionKind() directly as the stack index, so this order and the enum must change
        // together.
        for (TBaseConnectFrame* frame : {static_cast<TBaseConnectFrame*>(ODBCConnectFrame),
                                         static_cast<TBaseConnectFrame*>(OleDBConnectFrame),
                                         static_cast<TBaseConnectFrame*>(AccessConnectFrame)}) {
            pcSourceConnection->addWidget(frame);
            frame->SetOnChange([this] { StepChanged(); });
        }
        l->addWidget(pcSourceConnection, 1);
    }
    // Source Objects to Extract.
    tsSourceObjectsToExtract = NewPage("tsSourceObjectsToExtract");
    {
        QWidget* p = tsSourceObjectsToExtract;
        auto* l = new QVBoxLayout(p);
        rbExtractAll = Named(new QRadioButton(T("sExtractAll", "Extract all database objects"), p), "rbExtractAll");
        rbExtractSelected = Named(new QRadioButton(T("sExtractSelected", "Select specific objects and their attributes to extract"), p),
                                  "rbExtractSelected");
        rbExtractAll->setChecked(true);
        auto* schemaRow = new QHBoxLayout;
        cbOnlyTablesFromSchema = Named(new QCheckBox(T("sOnlyTablesFromSchema", "Only tables from schema:"), p), "cbOnlyTablesFromSchema");
        cbSchema = Named(new QComboBox(p), "cbSchema");
        cbSchema->setMinimumWidth(220);
        schemaRow->addSpacing(20);
        schemaRow->addWidget(cbOnlyTablesFromSchema);
        schemaRow->addWidget(cbSchema);
        schemaRow->addStretch(1);
        auto* maskRow = new QHBoxLayout;
        cbOnlyTablesLike = Named(new QCheckBox(T("sOnlyTablesLike", "Only tables with names like:"), p), "cbOnlyTablesLike");
        edTablesMask = Named(new QLineEdit("*", p), "edTablesMask");
        edTablesMask->setMinimumWidth(220);
        maskRow->addSpacing(20);
        maskRow->addWidget(cbOnlyTablesLike);
        maskRow->addWidget(edTablesMask);
        maskRow->addStretch(1);
        cbNoIndices = Named(new QCheckBox(T("sNoIndices", "Do not extract &Indices"), p), "cbNoIndices");
        cbNoKeys = Named(new QCheckBox(T("sNoKeys", "Do not extract &Pimary and Unique keys"), p), "cbNoKeys");
        cbNoForeignKeys = Named(new QCheckBox(T("sNoForeignKeys", "Do not extract &Foreign keys"), p), "cbNoForeignKeys");
        l->addWidget(rbExtractAll);
        l->addWidget(rbExtractSelected);
        l->addLayout(schemaRow);
        l->addLayout(maskRow);
        for (QCheckBox* cb : {cbNoIndices, cbNoKeys, cbNoForeignKeys}) {
            auto* row = new QHBoxLayout;
            row->addSpacing(20);
            row->addWidget(cb);
            l->addLayout(row);
        }
        l->addStretch(1);
        // The controls are updated first because CanNext takes into account whether the schema
        // filter is enabled, not only whether it is ticked.
        auto changed = [this] {
            UpdateExtractControls();
            StepChanged();
        };
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{rbExtractAll, rbExtractSelected, cbOnlyTablesFromSchema,
                                                                          cbOnlyTablesLike, cbNoIndices, cbNoKeys, cbNoForeignKeys})
            connect(b, &QAbstractButton::toggled, this, changed);
        connect(cbSchema, &QComboBox::currentIndexChanged, this, changed);
        connect(edTablesMask, &QLineEdit::textChanged, this, changed);
    }
    // Migration Type.
    tsMigrationType = NewPage("tsMigrationType");
    {
        QWidget* p = tsMigrationType;
        auto* l = new QVBoxLayout(p);
        rbMigrate = Named(new QRadioButton(T("sMigrateMode", "Import the source data into new tables"), p), "rbMigrate");
        laMigrateHint = Named(HintLabel({}, p), "laMigrateHint");
        rbImport = Named(new QRadioButton(T("sImportMode", "Append or update data in already existing tables"), p), "rbImport");
        laImportHint = Named(HintLabel({}, p), "laImportHint");
        rbMigrate->setChecked(true);
        for (QWidget* w : {static_cast<QWidget*>(rbMigrate), static_cast<QWidget*>(laMigrateHint),
                           static_cast<QWidget*>(rbImport), static_cast<QWidget*>(laImportHint)})
            l->addWidget(w);
        l->addStretch(1);
        // One connection is enough: the two radio buttons share a parent and exclude each other,
        // so rbImport toggles whichever of them is clicked.
        connect(rbImport, &QRadioButton::toggled, this, [this] { StepChanged(); });
    }
    // Source Objects to Transfer.
    tsSourceDBObjectsToTransfer = NewPage("tsSourceDBObjectsToTransfer");
    {
        auto* l = new QVBoxLayout(tsSourceDBObjectsToTransfer);
        SelectSourceObjectsFrame = new TSelectSourceObjectsFrame(tsSourceDBObjectsToTransfer);
        l->addWidget(SelectSourceObjectsFrame);
    }
    // Transfer Type: the destination panel and the script group.
    tsTransferType = NewPage("tsTransferType");
    {
        // This page gets no layout. ApplyMigrationType places its controls by explicit geometry,
        // because their positions differ between migration and data-only import.
        QWidget* p = tsTransferType;
        rbTransferOnline = Named(new QRadioButton(T("sTransferOnline", "Transfer database online"), p), "rbTransferOnline");
        laOnlineHint = Named(HintLabel(T("sTransferOnlineHint", "Using this option you can connect to your destination SQL Server database directly."), p),
                             "laOnlineHint");
        pnDestination = Named(new QGroupBox(T("sDestinationGroup", " SQL Server Database "), p), "pnDestination");
        auto* dl = new QVBoxLayout(pnDestination);
        dl->setContentsMargins(4, 4, 4, 4);
        DestinationFrame = Named(new TMsDBConnectFrame(pnDestination), "DestinationFrame");
        dl->addWidget(DestinationFrame);
        rbGenerateScript = Named(new QRadioButton(T("sGenerateScript", "Generate script file for future use"), p), "rbGenerateScript");
        laScriptHint = Named(HintLabel(T("sGenerateScriptHint", "Using this option you don't have to connect to the destination SQL Server "
                                                                "database, but apply changes later."), p), "laScriptHint");
        gbScript = Named(new QGroupBox(T("sScriptGroup", " SQL Script File Parameters   "), p), "gbScript");
        auto* gl = new QGridLayout(gbScript);
        edScriptFile = Named(new QLineEdit(gbScript), "edScriptFile");
        cbAddCreateDatabase = Named(new QCheckBox(T("sAddCreateDatabase", "Add CREATE DATABASE statement"), gbScript), "cbAddCreateDatabase");
        cbAddUseStatement = Named(new QCheckBox(T("sAddUseStatement", "Add USE statement"), gbScript), "cbAddUseStatement");
        laScriptDatabase = Named(new QLabel(T("sDatabaseName", "Database name"), gbScript), "laScriptDatabase");
        edScriptDatabase = Named(new QLineEdit("new_db", gbScript), "edScriptDatabase");
        cbAddCreateDatabase->setChecked(true);
        cbAddUseStatement->setChecked(true);
        gl->addWidget(new QLabel(T("sFileName", "File name"), gbScript), 0, 0);
        gl->addWidget(edScriptFile, 0, 1, 1, 3);
        gl->addWidget(cbAddCreateDatabase, 1, 0, 1, 2);
        gl->addWidget(cbAddUseStatement, 1, 2, 1, 2);
        gl->addWidget(laScriptDatabase, 2, 0);
        gl->addWidget(edScriptDatabase, 2, 1, 1, 3);
        rbTransferOnline->setChecked(true);
        DestinationFrame->SetOnChange([this] { StepChanged(); });
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{rbTransferOnline, rbGenerateScript})
            connect(b, &QAbstractButton::toggled, this, [this] { TransferTypeChanged(); });
        // Either tick may call for a database name, so the name field is updated before the Next
        // button is judged.
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{cbAddCreateDatabase, cbAddUseStatement})
            connect(b, &QAbstractButton::toggled, this, [this] {
                UpdateScriptDatabaseControls();
                StepChanged();
            });
        connect(edScriptFile, &QLineEdit::textChanged, this, [this] { StepChanged(); });
        connect(edScriptDatabase, &QLineEdit::textChanged, this, [this] { StepChanged(); });
    }
    tsAdvancedOptions = NewPage("tsAdvancedOptions");
    tsTargetDBStructure = NewPage("tsTargetDBStructure");
    tsDatabaseScript = NewPage("tsDatabaseScript");
    BuildStructurePages();
    tsDataTables = NewPage("tsDataTables");
    tsScripts = NewPage("tsScripts");
    tsDataOptions = NewPage("tsDataOptions");
    BuildDataPages();

    // The order of these calls matters: StepNumberOf relies on the position of the migration type
    // and data table pages, and on the four pages between them that a data-only import leaves out.
    InsertPage(tsConnectionType, T("sConnectionTypePage", "Connection Type"),
               T("sConnectionTypeComment", "Specify connection type to get access to your source database."));
    InsertPage(tsSourceDatabase, T("sSourceDatabasePage", "Source Database"), Q(GetNamedString("sODBCSourceHint",
        "Select an existing ODBC data source from the list of available in your system or use ODBC Administrator to add a new one.")));
    InsertPage(tsSourceObjectsToExtract, T("sSourceObjectsToExtractPage", "Source Objects to Extract"),
               T("sSourceObjectsToExtractComment", "Define objects to extract their definition from the source database."));
    InsertPage(tsMigrationType, T("sMigrationTypePage", "Migration Type"), T("sMigrationTypePageComment", "Specify migration type."));
    InsertPage(tsSourceDBObjectsToTransfer, T("sSourceObjectsToTransferPage", "Source Objects to Transfer"),
               T("sSourceObjectsToTransferComment", "Specify source database objects you want to transfer."));
    InsertPage(tsTransferType, T("sTransferTypePage", "Transfer Type"), T("sMigrationTypeComment", "Select transfer type."));
    InsertPage(tsAdvancedOptions, T("sAdvancedOptionsPage", "Database Script Options"),
               T("sAdvancedOptionsComment", "Specify database script options."));
    InsertPage(tsTargetDBStructure, T("sTargetDBStructurePage", "Database Structure"),
               T("sTargetDBStructureComment", "This step allows you to correct the destination database objects before creation. "
                                              "Click double on a database item to edit."));
    InsertPage(tsDatabaseScript, T("sDatabaseScriptPage", "Database SQL Script"), {});
    InsertPage(tsDataTables, T("sDataTablesPage", "Tables to Copy Data"), T("sDataTablesComment", "Specify tables you want to copy data."));
    InsertPage(tsScripts, T("sScriptsPage", "Additional SQL Scripts"),
               T("sScriptsComment", "Define SQL scripts to be executed before and after import process"));
    InsertPage(tsDataOptions, T("sDataOptionsPage", "Data Copy Options"), T("sDataOptionsComment", "Specify data options."));
    SetPageCaption(tsSummary(), T("sSummaryPage", "Summary"));
    SetPageComment(tsSummary(), T("sSummaryPageComment", "All required settings to copy data are successfully set. Please review the "
                                  "selections below and click the Finish button to start data transferring process."));
    SetPageCaption(tsFinish(), T("sTransferDataLog", "Transfer Data Log"));
    SetPageComment(tsFinish(), T("sTransferDataLog", "Transfer Data Log"));
    // The additional scripts page belongs to data-only import, and ApplyMigrationType shows it
    // when that mode is chosen.
    SetPageVisible(tsScripts, false);
}

TfmWizard::~TfmWizard()
{
    for (auto* db : {FModelDestination.get(), FRunDestination.get()})
        if (db && db->GetConnected())
            db->Disconnect();
    if (FSourceDatabase && FSourceDatabase->GetConnected())
        FSourceDatabase->Disconnect();
}

// Brings the controls into a consistent state once the pages exist. TransferTypeChanged must run
// before ApplyMigrationType, which reads the "scriptEnabled" property set there.
void TfmWizard::InitPages()
{
    TfmBaseWizard::InitPages();
    SelectSourceObjectsFrame->SetOnChange([this] { StepChanged(); });
    SelectSourceObjectsFrame->SetBarManager(new TBarManager(this));
    cbIsolationLevel->clear();
    InitDataPages();
    UpdateExtractControls();
    UpdateLogControls();
    TransferTypeChanged();
    ApplyMigrationType();
    InitStructurePages();
}

// Switches the destination panel and the script group against each other. The group boxes
// themselves stay enabled and only their children change, so a group's own enabled state says
// nothing about the choice.
void TfmWizard::TransferTypeChanged()
{
    const bool online = rbTransferOnline->isChecked();
    pnDestination->setEnabled(true);
    SetChildControlsEnabled(pnDestination, online);
    gbScript->setEnabled(true);
    SetChildControlsEnabled(gbScript, !online);
    // Records whether the script group is in use, since gbScript->isEnabled() stays true in both
    // modes. UpdateScriptDatabaseControls and ApplyMigrationType read it.
    gbScript->setProperty("scriptEnabled", !online);
    DestinationFrame->setEnabled(online);
    if (online) {
        // The frame's own rules decide its login boxes and buttons again.
        DestinationFrame->SetSpecAuth(DestinationFrame->GetSpecAuth());
        DestinationFrame->UpdateActions();
    }
    // Comes after the children were enabled as a whole, because the database name also depends on
    // the two statement ticks and may have to be disabled again.
    UpdateScriptDatabaseControls();
    StepChanged();
}

// The name is needed only if a CREATE DATABASE or USE statement is written, so one tick is enough
// to enable it, and only while the script group is in use.
void TfmWizard::UpdateScriptDatabaseControls()
{
    const bool scriptGroup = gbScript->property("scriptEnabled").toBool();
    const bool on = scriptGroup && (cbAddCreateDatabase->isChecked() || cbAddUseStatement->isChecked());
    laScriptDatabase->setEnabled(on);
    edScriptDatabase->setEnabled(on);
}

void TfmWizard::UpdateLogControls()
{
    const bool on = cbWriteSQLLog->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(laLogFile), static_cast<QWidget*>(edLogFile),
                       static_cast<QWidget*>(rbLogFailedOnly), static_cast<QWidget*>(rbLogAll)})
        w->setEnabled(on);
}

// These texts are set here rather than in the constructor because they contain the product title
// and the destination name, both taken from the application constants.
void TfmWizard::SetWelcomeTexts()
{
    TfmBaseWizard::SetWelcomeTexts();
    const std::string dest = DestinationName();
    SetWelcomeHint(Q(FormatNamedString(
        "sWelcomeHint",
        "The %s allows you to import structure and data of tables from any database you can connect using ODBC "
        "driver or OLE DB Provider (SQL Server, Oracle, DB2, Informix, Access, PostgreSQL, MySQL, Interbase, "
        "Firebird, dBase files, Paradox files, etc) to %s.",
        AppConsts() ? AppConsts()->ProductTitle() : std::string(), dest)));
    SetProjectCommandCaptions(T("sLoadDataImportProject", "Load Data Import Project"),
                              T("sSaveDataImportProject", "Save Data Import Project..."));
    laMigrateHint->setText(Q(FormatNamedString("sMigrateModeHintFmt",
        "Use this mode to transfer structure and data of the tables from the source to the destination %s database.", dest)));
    laImportHint->setText(Q(FormatNamedString("sImportModeHintFmt",
        "Use this mode to add or update data into already existing tables in the destination %s database.", dest)));
}

void TfmWizard::LoadOptions()
{
    TfmBaseWizard::LoadOptions();
    // The log settings exist only in TMigrateOptions; with another options class the log controls
    // keep their state.
    if (auto* options = dynamic_cast<TMigrateOptions*>(&Options())) {
        cbWriteSQLLog->setChecked(options->EnableSQLLog);
        rbLogFailedOnly->setChecked(options->SQLLogFailedOnly);
        rbLogAll->setChecked(!options->SQLLogFailedOnly);
        std::string logFile = options->SQLLogFileName;
        // Without a stored name the log goes to the application folder: "/opt/app" gives
        // "/opt/app/errors.txt". An empty folder gives just "errors.txt", with no leading slash.
        if (logFile.empty()) {
            logFile = GetAppFolder();
            if (!logFile.empty() && logFile.back() != '/')
                logFile += '/';
            logFile += "errors.txt";
        }
        edLogFile->setText(Q(logFile));
    }
    const TBaseAppConsts* consts = AppConsts();
    // The connection frames load their settings under the application's registry key, so without
    // constants there is nothing to load from.
    if (!consts)
        return;
    const std::string key = consts->GetRegistryKey();
    for (TBaseConnectFrame* frame : {static_cast<TBaseConnectFrame*>(ODBCConnectFrame),
                                     static_cast<TBaseConnectFrame*>(OleDBConnectFrame),
                                     static_cast<TBaseConnectFrame*>(AccessConnectFrame),
                                     static_cast<TBaseConnectFrame*>(DestinationFrame)})
        frame->LoadSettings(key);
}

// Copies the controls into the options object and lets the connection frames store their own
// settings. The base class is called last so that the options it handles already hold the new
// values.
void TfmWizard::SaveOptions()
{
    auto* options = dynamic_cast<TMigrateOptions*>(&Options());
    // Only the folder is kept: "/home/u/sql/shop.sql" stores "/home/u/sql". ConnectSource puts the
    // next script file there under a name taken from the source.
    if (options && IsScriptMode() && !edScriptFile->text().isEmpty())
        options->ScriptDirectory = S(QFileInfo(edScriptFile->text()).path());
    if (options && cbWriteSQLLog->isEnabled()) {
        options->EnableSQLLog = cbWriteSQLLog->isChecked();
        options->SQLLogFailedOnly = rbLogFailedOnly->isChecked();
        options->SQLLogFileName = S(edLogFile->text());
    }
    // A frame without a registry key has no place to write to and is skipped, here and in the loop
    // below.
    if (!DestinationFrame->RegistryKey().empty())
        DestinationFrame->SaveSettings();
    for (TBaseConnectFrame* frame : {static_cast<TBaseConnectFrame*>(ODBCConnectFrame),
                                     static_cast<TBaseConnectFrame*>(OleDBConnectFrame),
                                     static_cast<TBaseConnectFrame*>(AccessConnectFrame)})
        if (!frame->RegistryKey().empty())
            frame->SaveSettings();
    TfmBaseWizard::SaveOptions();
}

void TfmWizard::closeEvent(QCloseEvent* event)
{
    // Connecting and refreshing call processEvents, so a close request can arrive in the middle of
    // them. Accepting it could destroy the wizard while those methods are still using it.
    if (FWorking) {
        event->ignore();
        return;
    }
    TBaseOptions& options = Options();
    if (options.ConfirmExit) {
        bool checked = false;
        const int answer = MessageDlgCheck(FormatNamedString("sQuitAppFmt", "Are you sure you wish to quit %s?",
                                                             AppConsts() ? AppConsts()->ProductTitle() : std::string()),
                                           TMsgDlgType::mtConfirmation, MsgButton(mbYes) | MsgButton(mbNo),
                                           GetNamedString("sQuitWoQuestions", "Quit without confirmation"), checked);
        // Everything except Yes keeps the window open, and the tick for quitting without
        // confirmation is then dropped too.
        if (answer != mrYes) {
            event->ignore();
            return;
        }
        options.ConfirmExit = !checked;
    }
    TfmBaseWizard::closeEvent(event);
}

// The common reaction to an edit on a page: the step is marked as changed, then the wizard's
// buttons are brought up to date.
void TfmWizard::StepChanged()
{
    MarkStepChanged();
    UpdateWizardActions();
}

bool TfmWizard::IsDataOnly() const { return rbImport->isChecked(); }
// Data-only import always works online, so a script choice left over from migration mode does not
// count.
bool TfmWizard::IsScriptMode() const { return rbGenerateScript->isChecked() && !IsDataOnly(); }

// ODBC is the answer when neither of the other two buttons is checked.
TfmWizard::TConnectionKind TfmWizard::ConnectionKind() const
{
    return rbOleDB->isChecked() ? ckOleDB : rbAccess->isChecked() ? ckAccess : ckODBC;
}

TBaseConnectFrame* TfmWizard::ActiveSourceFrame() const
{
    switch (ConnectionKind()) {
    case ckOleDB: return OleDBConnectFrame;
    case ckAccess: return AccessConnectFrame;
    default: return ODBCConnectFrame;
    }
}

int TfmWizard::GetStepNumber() const { return StepNumberOf(ActivePageIndex()); }

// Turns a page index into the step number shown to the user. Data-only import hides four pages:
// one before the transfer type page and three after it. If the migration type page has index 4,
// the transfer page at 6 becomes step 5, and the data tables page at 10 becomes step 6, so the
// numbers run on without a gap.
int TfmWizard::StepNumberOf(int index) const
{
    if (!IsDataOnly())
        return index;
    const int migrationType = Pages()->indexOf(tsMigrationType);
    const int dataTables = Pages()->indexOf(tsDataTables);
    if (index > migrationType && index < dataTables)
        return index - 1;
    if (index >= dataTables)
        return index - 4;
    return index;
}

bool TfmWizard::CanNext() const
{
    QWidget* page = ActivePage();
    if (page == tsSourceDatabase)
        return !ActiveSourceFrame()->GetDBName().empty();
    // Next is barred only while the schema filter is really in force and no schema is picked. Row
    // 0 is the "(Select the schema)" prompt and -1 means an empty selection, so neither counts as
    // a schema.
    if (page == tsSourceObjectsToExtract)
        return !(rbExtractSelected->isChecked() && cbOnlyTablesFromSchema->isChecked() && cbOnlyTablesFromSchema->isEnabled() &&
                 cbSchema->currentIndex() <= 0);
    if (page == tsTransferType) {
        // Online transfer depends on the destination frame alone; the script fields below matter
        // only in script mode.
        if (!IsScriptMode())
            return DestinationFrame->CanConnect();
        if (edScriptFile->text().isEmpty())
            return false;
        return !cbAddCreateDatabase->isChecked() || !edScriptDatabase->text().trimmed().isEmpty();
    }
    if (page == tsDatabaseScript)
        return !FScriptRunning;
    return true;
}

// The enabled states build on each other, so the order counts: the schema and mask inputs look at
// boxes whose state was set just above. A source without schemas leaves the schema box empty, and
// its filter then cannot be used.
void TfmWizard::UpdateExtractControls()
{
    const bool selected = rbExtractSelected->isChecked();
    cbOnlyTablesFromSchema->setEnabled(selected && cbSchema->count() > 0);
    cbOnlyTablesLike->setEnabled(selected);
    for (QCheckBox* cb : {cbNoIndices, cbNoKeys, cbNoForeignKeys})
        cb->setEnabled(selected);
    cbSchema->setEnabled(cbOnlyTablesFromSchema->isEnabled() && cbOnlyTablesFromSchema->isChecked());
    edTablesMask->setEnabled(cbOnlyTablesLike->isEnabled() && cbOnlyTablesLike->isChecked());
}

// Fits the wizard to migration or data-only import: it shows and hides pages, and rearranges the
// transfer page. It can run again whenever the user goes back and changes the type, so both
// branches set every position and caption they need.
void TfmWizard::ApplyMigrationType()
{
    const bool dataOnly = IsDataOnly();
    for (QWidget* page : {tsSourceDBObjectsToTransfer, tsAdvancedOptions, tsTargetDBStructure, tsDatabaseScript})
        SetPageVisible(page, !dataOnly);
    SetPageVisible(tsScripts, dataOnly);
    cbAddCreateDatabase->setEnabled(gbScript->property("scriptEnabled").toBool() && !dataOnly);
    if (dataOnly)
        cbAddCreateDatabase->setChecked(false); // online only: the default tick survives a turn through online
    // The destination panel is not in this list: it is used in both modes, and its place is set
    // below.
    for (QWidget* w : {static_cast<QWidget*>(rbTransferOnline), static_cast<QWidget*>(rbGenerateScript),
                       static_cast<QWidget*>(laOnlineHint), static_cast<QWidget*>(laScriptHint), static_cast<QWidget*>(gbScript)})
        w->setVisible(!dataOnly);
    const std::string dest = DestinationName();
    // At least 560 is assumed, since the page may not have its final width yet. At that width the
    // panel is 528 wide (560 - 32) in data-only mode and 509 (560 - 51) in migration mode.
    const int width = std::max(tsTransferType->width(), 560);
    if (dataOnly) {
        // Checking this button toggles it if script mode was on, which runs TransferTypeChanged
        // and enables the destination controls.
        rbTransferOnline->setChecked(true);
        // With the radio buttons and hints hidden, the panel moves up to the top of the page
        // instead of leaving a gap above it.
        pnDestination->setGeometry(16, 16, width - 32, 250);
        SetPageCaption(tsTransferType, Q(FormatNamedString("sDestDBConnectionCapt", "Target %s database.", dest)));
        SetPageComment(tsTransferType, Q(FormatNamedString("sDestDBConnectionComment",
                                                           "Specify target %s database connection information.", dest)));
    } else {
        rbTransferOnline->setGeometry(16, 8, width - 32, 22);
        laOnlineHint->setGeometry(35, 28, width - 51, 20);
        pnDestination->setGeometry(35, 52, width - 51, 250);
        rbGenerateScript->setGeometry(16, 306, width - 32, 22);
        laScriptHint->setGeometry(35, 326, width - 51, 34);
        gbScript->setGeometry(35, 362, width - 51, 112);
        SetPageCaption(tsTransferType, T("sMigrationTypeCapt", "Transfer type."));
        SetPageComment(tsTransferType, T("sMigrationTypeComment", "Select transfer type."));
    }
}

// Runs the work a page requires before the wizard may leave it; false keeps the user on the page.
// The data pages are asked first, then the source pages, then the structure pages, and only what
// is left reaches the final test.
bool TfmWizard::PageNext()
{
    if (FWorking)
        return false; // a connect or refresh is under way: Next must not enter it again
    QWidget* page = ActivePage();
    bool handled = false;
    // A false result stops at once. A true result ends the step only if handled was set; otherwise
    // the page is judged further below.
    if (!DataPagesNext(page, handled))
        return false;
    if (handled)
        return true;
    if (page == tsConnectionType) {
        static const char* const hints[][2] = {
            {"sODBCSourceHint", "Select an existing ODBC data source from the list of available in your system or use ODBC Administrator to add a new one."},
            {"sOleDBSourceHint", "Select an OLE DB connection string from the list of already used or create a new one."},
            {"sAccessSourceHint", "Select an MS Access database you want to migrate from. Also you can specify user name and password for this database if it is necessary."}};
        // The source page is prepared while leaving the connection type page, so it opens with the
        // frame and the hint of the chosen kind.
        pcSourceConnection->setCurrentIndex(ConnectionKind());
        SetPageComment(tsSourceDatabase, T(hints[ConnectionKind()][0], hints[ConnectionKind()][1]));
        return true;
    }
    if (page == tsSourceDatabase)
        return SourceDatabaseNext();
    if (page == tsSourceObjectsToExtract)
        return SourceObjectsNext();
    if (page == tsMigrationType) {
        // Applied on leaving the page rather than on each toggle, so pages do not appear and
        // vanish while the user is still choosing.
        ApplyMigrationType();
        return true;
    }
    // A negative result means the page is not a structure page and the checks go on. Otherwise
    // only 1 allows Next, and then DataPagesAfterNext must agree as well.
    if (const int structure = StructurePageNext(page); structure >= 0)
        return structure == 1 && DataPagesAfterNext(page);
    if (page == tsSourceDBObjectsToTransfer && SelectSourceObjectsFrame->GetCheckedTableCount() == 0) {
        ShowWarning(GetNamedString("sPleaseSelectTables", "You should select source tables to import"));
        return false;
    }
    return true;
}

std::unique_ptr<TCoreDatabase> TfmWizard::CreateSourceDatabase() { return ActiveSourceFrame()->CreateDatabase(); }

// Makes sure a connected source with a table list exists. An unchanged, working connection is
// reused; otherwise the old one is dropped and a new object is created, filled from the frame and
// connected.
bool TfmWizard::SourceDatabaseNext()
{
    TBaseConnectFrame* frame = ActiveSourceFrame();
    const std::string text = frame->GetDBName();
    // Reuse needs all four conditions. Going back and forth without changing the source therefore
    // neither reconnects nor loses the loaded tables, while another name leads to a new
    // connection.
    if (FSourceDatabase && FSourceDatabase->GetConnected() && FSourceDatabase->GetName() == text &&
        FSourceDatabase->Tables().Count() > 0)
        return true;
    MarkStepChanged();
    if (FSourceDatabase && FSourceDatabase->GetConnected())
        FSourceDatabase->Disconnect();
    FSourceDatabase.reset();
    // A null database empties the object tree, so it no longer shows tables of the previous
    // source.
    SelectSourceObjectsFrame->FillSourceTree(nullptr);
    // The script depends on the source, so a change of source asks for it to be run again.
    FScriptNeedsRun = true;
    // The text is compared in upper case because the provider keyword can be typed in either case.
    // After No there is no source object, so the next attempt goes through the whole method and
    // asks again.
    if (ConnectionKind() == ckOleDB && QString::fromStdString(text).toUpper().startsWith("PROVIDER=MSDASQL") &&
        !WarningYesNo(GetNamedString("sNotAdvisableOleDBProvider",
            "You choose OLE DB Provider for ODBC Drivers to connect to your ODBC database. Some database objects such as "
            "indices and foreign keys will not be refreshed in this case. We recommend you to use ODBC driver to connect to "
            "the database directly. To specify this connection type you can return on the Step 1 and choose the 'Use ODBC "
            "Driver' option.\r\n\r\nDo you want to leave the selected connection type and continue?")))
        return false;
    FSourceDatabase = CreateSourceDatabase();
    frame->AssignToDatabase(*FSourceDatabase);
    if (!ConnectSource())
        return false;
    auto* project = dynamic_cast<TProjectInfo*>(LoadedProject());
    // A loaded project's source settings are applied once only. Later connections in the same
    // session keep what the user has chosen since then.
    if (project && !FProjectSourceApplied) {
        FProjectSourceApplied = true;
        const TSourceConnectionInfo& source = project->SourceDatabase();
        // Must follow ConnectSource, which fills both combo boxes. A schema or isolation level
        // that this source does not offer falls back to row 0.
        if (!source.SchemaMask.empty() && cbSchema->isEnabled()) {
            const int at = cbSchema->findText(Q(source.SchemaMask));
            cbSchema->setCurrentIndex(at >= 0 ? at : 0);
        }
        const int level = cbIsolationLevel->findText(
            Q(TransactionIsolationLevelToStr(project->DataOptions().SourceDBIsolationLevel)));
        cbIsolationLevel->setCurrentIndex(level >= 0 ? level : 0);
    }
    return true;
}

// Makes a file and database name from the source's default schema, which may be a path.
// "C:\data\shop.mdb" gives "shop", "/data/shop.v2.mdb" gives "shop.v2", and a plain "dbo" stays
// "dbo". An extension is cut only after a slash was found, so a dot in an ordinary schema name is
// kept.
std::string TfmWizard::ScriptNameFromSchema(const std::string& schema)
{
    std::string name = schema;
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) {
        // Only the file-name part: a schema name never picks the folder of the script.
        name = name.substr(slash + 1);
        const std::size_t dot = name.find_last_of('.');
        // A dot in first place is not an extension: "/data/.shop" gives ".shop" rather than an
        // empty name.
        if (dot != std::string::npos && dot > 0)
            name = name.substr(0, dot);
    }
    // A path ending in a slash leaves nothing, and "." or ".." would name a folder, so these get a
    // default name.
    if (name.empty() || name == "." || name == "..")
        name = "new_database";
    return name;
}

// A nonzero modal result means the window was closed already, and then it is not opened a second
// time.
void TfmWizard::WaitForClose(TfmDetailProgress& progress)
{
    // The user reads the errors and closes the window; the wizard stays on its page.
    if (progress.ModalResult() == 0)
        ExecModal(progress);
}

// The names are also kept in FLastTasks. The first task of a run passes first = true, which drops
// the list of the previous run.
void TfmWizard::AddTask(TfmDetailProgress& progress, const std::string& name, bool first)
{
    if (first)
        FLastTasks.clear();
    FLastTasks << Q(name);
    progress.AddTask(name);
}

// Connects the source, reads its table names and prepares the later pages from what it supports.
// It returns false, leaving the wizard on its page, after a stop, an error or a database without
// tables. Whatever the outcome, the window is closed and FWorking reset before it goes on.
bool TfmWizard::ConnectSource()
{
    FWorking = true;
    // The buttons are updated right after each change of FWorking, so that they match the state
    // while events are being processed.
    UpdateWizardActions();
    auto progress = std::make_unique<TfmDetailProgress>(this);
    FProgress = progress.get();
    AddTask(*progress, GetNamedString("sConnectingToDatabase", "Connecting to the database..."), true);
    AddTask(*progress, GetNamedString("sRetrievingSchemaInformation", "Retrieving schema information..."));
    SendProgress(FProgress, pcStart, 2);
    progress->show();
    QCoreApplication::processEvents();
    // Stop is only a request. It takes effect at these checks, after connecting and after reading
    // the names; a call already under way is not cut short.
    auto checkStop = [&] {
        QCoreApplication::processEvents();
        if (FProgress->State() == TfmProgress::psStopRequested)
            throw TStopped{};
    };
    bool ok = false;
    try {
        ++FConnectCount;
        FSourceDatabase->Connect();
        // Connect can also come back without an exception and without a connection, so the state
        // is tested and turned into the same error path.
        if (!FSourceDatabase->GetConnected())
            throw Exception(GetNamedString("sCouldNotConnect", "Could not connect to the database."));
        checkStop();
        SendProgress(FProgress, pcTaskDone, 1);
        SendProgress(FProgress, pcStep, -1);
        FSourceDatabase->Tables().RefreshNames();
        checkStop();
        SendProgress(FProgress, pcTaskDone, 1);
        SendProgressText(FProgress, pcFinished, GetNamedString("sCompletedSuccessfully", "Process completed successfully!"));
        ok = true;
    } catch (const TStopped&) {
        SendProgress(FProgress, pcFinished);
    } catch (const std::exception& e) {
        SendProgressText(FProgress, pcError, e.what());
        SendProgress(FProgress, pcFailed);
    }
    if (!ok)
        WaitForClose(*progress);
    // The plain pointer is cleared before its window is destroyed, so it never points at a deleted
    // object.
    FProgress = nullptr;
    progress.reset();
    FWorking = false;
    UpdateWizardActions();
    if (!ok)
        return false;

    // Schemas of the filter.
    {
        // Without the blocker each added row could run the page's change handler.
        // UpdateExtractControls is called once afterwards instead.
        const QSignalBlocker block(cbSchema);
        cbSchema->clear();
        for (const std::string& schema : FSourceDatabase->UsedSchemaNames())
            cbSchema->addItem(Q(schema));
        if (cbSchema->count() > 0) {
            // The prompt goes in only if there are schemas, so a count of 0 still tells
            // UpdateExtractControls that the filter cannot be used.
            cbSchema->insertItem(0, T("sSelectSchema", "(Select the schema)"));
            cbSchema->setCurrentIndex(0);
        } else {
            cbSchema->setCurrentText({});
            // A tick left over from an earlier source would otherwise ask for a schema this source
            // cannot provide.
            cbOnlyTablesFromSchema->setChecked(false);
        }
    }
    UpdateExtractControls();
    // Isolation levels the source supports.
    cbIsolationLevel->clear();
    // Only supported levels get a row, so a row is not the level's number: if levels 1 and 3 are
    // supported, they stand in rows 0 and 1. That is why SourceDatabaseNext looks up a level by
    // its text.
    for (int level = 0; level <= 4; ++level)
        if (FSourceDatabase->SupportsIsolationLevel(static_cast<TTransactionIsolationLevel>(level)))
            cbIsolationLevel->addItem(Q(TransactionIsolationLevelToStr(static_cast<TTransactionIsolationLevel>(level))));
    // A source that supports no isolation level cannot use transactions here, so the box is
    // disabled and unticked.
    cbUseTransactions->setEnabled(cbIsolationLevel->count() > 0);
    if (cbIsolationLevel->count() > 0)
        cbIsolationLevel->setCurrentIndex(0);
    else
        cbUseTransactions->setChecked(false);
    UpdateDataOptionControls();
    cbForwardOnly->setChecked(FSourceDatabase->SupportsForwardOnlyCursor());
    // Script file and database name from the default schema.
    const std::string name = ScriptNameFromSchema(FSourceDatabase->GetDefaultSchema());
    std::string folder;
    if (auto* options = dynamic_cast<TMigrateOptions*>(&Options()))
        folder = options->ScriptDirectory;
    // A stored folder that was deleted or renamed since is replaced by the application folder.
    if (folder.empty() || !QFileInfo(Q(folder)).isDir())
        folder = GetAppFolder();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    // With folder "/home/u/sql" and name "dbo" the file becomes "/home/u/sql/dbo.sql". Both fields
    // are set on each successful connection, replacing names typed for an earlier source.
    edScriptFile->setText(Q(folder + name + ".sql"));
    edScriptDatabase->setText(Q(name));

    if (FSourceDatabase->Tables().Count() == 0) {
        ShowInfo(GetNamedString("sDatabaseWithoutTables", "The database does not have tables."));
        // The connection is closed so that SourceDatabaseNext does not take it for a usable one
        // and the next attempt connects again.
        FSourceDatabase->Disconnect();
        return false;
    }
    return true;
}

// Turns the name mask into a regular expression: "*" becomes ".*" and "?" becomes ".?", so "cust*"
// gives "cust.*". All other characters are passed on as they are, which means a mask such as "("
// gives an invalid expression; SourceObjectsNext tests for that. An empty result means there is no
// mask to apply.
std::string TfmWizard::MaskExpression() const
{
    if (!(rbExtractSelected->isChecked() && cbOnlyTablesLike->isChecked()) || edTablesMask->text().isEmpty())
        return {};
    std::string expression;
    for (const char c : S(edTablesMask->text())) {
        if (c == '*')
            expression += ".*";
        else if (c == '?')
            expression += ".?";
        else
            expression += c;
    }
    return expression;
}

// Both filters must accept the table, and neither applies in "extract all" mode. Schema and name
// are compared without regard to case. An expression that does not compile matches no table.
bool TfmWizard::TableMatchesFilter(const std::string& tableName, const std::string& schemaName) const
{
    if (!rbExtractSelected->isChecked())
        return true;
    if (cbOnlyTablesFromSchema->isChecked() && cbOnlyTablesFromSchema->isEnabled() &&
        Q(schemaName).compare(cbSchema->currentText(), Qt::CaseInsensitive) != 0)
        return false;
    const std::string expression = MaskExpression();
    if (expression.empty())
        return true;
    const QRegularExpression re(Q(expression), QRegularExpression::CaseInsensitiveOption);
    return re.isValid() && re.match(Q(tableName)).hasMatch();
}

// Uses the same test as RefreshTablePart, so the count fits the tables that are really loaded and
// the progress range comes out right.
int TfmWizard::CountMatchingTables() const
{
    int n = 0;
    if (FSourceDatabase)
        for (TCoreTable* table : FSourceDatabase->Tables())
            if (TableMatchesFilter(table->Name, table->NameSpace))
                ++n;
    return n;
}

bool TfmWizard::SourceObjectsNext()
{
    if (!FSourceDatabase)
        return false;
    const std::string expression = MaskExpression();
    if (!expression.empty()) {
        const QRegularExpression re(Q(expression));
        // The expression is checked before anything is read, so a bad mask leaves the table list
        // untouched and the user gets the position of the error.
        if (!re.isValid()) {
            ShowError(FormatNamedString("sBadLikeExpr", "Syntax error in 'like as' expression at position %d",
                                        static_cast<int>(re.patternErrorOffset())));
            return false;
        }
    }
    // Refreshing deletes the tables that the filter rejects. After a change the full list of names
    // must be read again, or a wider filter could not bring those tables back.
    if (IsStepDirty())
        FSourceDatabase->Tables().RefreshNames();
    return RefreshSourceStructure();
}

// Performs one pass over the filtered tables: 0 loads fields, 1 indexes, 3 foreign keys, and 2
// only reports progress. Tables outside the filter are removed from the source's list on the way.
// An error while loading fields ends the whole refresh, while an error in a later pass ends that
// pass only.
void TfmWizard::RefreshTablePart(TfmDetailProgress& progress, int pass, bool& failed)
{
    TCoreDatabase& db = *FSourceDatabase;
    TCoreTables& tables = db.Tables();
    int withFields = 0;
    int state = 1;
    // The index moves on only after a table has been handled. Deleting shifts the next table into
    // the same position, so advancing there too would skip one.
    for (int i = 0; i < tables.Count();) {
        TCoreTable* table = tables.GetItem(i);
        if (!TableMatchesFilter(table->Name, table->NameSpace)) {
            tables.Delete(i);
            continue;
        }
        // Warnings are collected per table; without this, those of the previous table would be
        // reported again under this one's name.
        db.ClearWarnings();
        try {
            if (pass == 0) {
                table->Fields().Refresh();
                if (table->Fields().Count() > 0)
                    ++withFields;
            } else if (pass == 1) {
                table->Indexes().Refresh();
            } else if (pass == 3 && db.SupportsForeignKeys()) {
                table->ForeignKeys().Refresh();
            }
        } catch (const std::exception& e) {
            // Without its fields a table cannot be used further, so the error goes up to
            // RefreshSourceStructure, which marks the whole run as failed.
            if (pass == 0)
                throw;
            SendProgressText(&progress, pcError, e.what());
            // The state reported at the end of the pass starts as 1 and becomes 2 after an error,
            // or 5 if there were only warnings.
            state = 2;
            failed = true;
            break;
        }
        const std::string tableText = table->NameSpace.empty() ? table->Name : table->NameSpace + "." + table->Name;
        for (int w = 0; w < db.WarningCount(); ++w) {
            const TCoreWarningMessage* warning = db.GetWarning(w);
            std::string text;
            if (warning->Code == 100)
                text = FormatNamedString("sUnknownFieldType", "Table %s: Unknown data type for field %s", tableText, warning->FieldName);
            else if (warning->Code == 101)
                text = FormatNamedString("sFieldListEmpty", "Table %s: Can't retrieve fields", tableText);
            else
                text = FormatNamedString("sUnknownError", "Table %s: Unknown error", tableText);
            SendProgressText(&progress, pcWarning, text);
            if (state == 1)
                state = 5;
        }
        SendProgress(&progress, pcStep, -1);
        QCoreApplication::processEvents();
        // Stop is noticed between two tables, after the current one has been loaded and counted.
        if (progress.State() == TfmProgress::psStopRequested)
            throw TStopped{};
        ++i;
    }
    // If no table at all gave any fields, going on would lead to an empty structure, so the first
    // pass fails instead.
    if (pass == 0 && withFields == 0)
        throw Exception(GetNamedString("sCouldNotRetrieveStructure", "Could not retrieve structure of the database."));
    SendProgress(&progress, pcTaskDone, state);
}

// Loads the structure of the tables that pass the filter and fills the object tree. The parts the
// user chose to leave out get neither a task nor a pass. It returns false if nothing matches, if
// Stop was pressed or if an exception ended the run; an error in a single later pass is shown but
// still lets the wizard go on.
bool TfmWizard::RefreshSourceStructure()
{
    const int n = CountMatchingTables();
    const bool custom = rbExtractSelected->isChecked();
    if (n == 0) {
        std::string text;
        if (custom && cbOnlyTablesFromSchema->isChecked() && cbOnlyTablesFromSchema->isEnabled())
            text = FormatNamedString("sTablesFromSchemaFmt", "from the schema '%s'", S(cbSchema->currentText()));
        if (custom && cbOnlyTablesLike->isChecked() && !edTablesMask->text().isEmpty()) {
            if (!text.empty())
                text += ' ';
            text += FormatNamedString("sTablesLikeAsFmt", "like as '%s'", S(edTablesMask->text()));
        }
        // The message names the filters in force. For schema "sales" and mask "cust*" the two
        // parts are joined by a space.
        if (!text.empty())
            ShowInfo(FormatNamedString("sCouldNotFindTablesFmt", "Could not find tables in the database %s.", text));
        return false;
    }
    const bool skipIndices = custom && cbNoIndices->isChecked();
    const bool skipKeys = custom && cbNoKeys->isChecked();
    const bool skipForeignKeys = custom && cbNoForeignKeys->isChecked();

    FWorking = true;
    UpdateWizardActions();
    auto progress = std::make_unique<TfmDetailProgress>(this);
    FProgress = progress.get();
    // Tasks are added in the same order as the passes run below, and under the same conditions, so
    // that each pcTaskDone falls on the matching line.
    AddTask(*progress, GetNamedString("sRefreshingTables", "Refreshing tables..."), true);
    if (!skipIndices)
        AddTask(*progress, GetNamedString("sRefreshingIndices", "Refreshing indices..."));
    if (!skipKeys)
        AddTask(*progress, GetNamedString("sRefreshingKeys", "Refreshing primary and unique keys..."));
    if (!skipForeignKeys)
        AddTask(*progress, GetNamedString("sRefreshingForeignKeys", "Refreshing foreign keys..."));
    AddTask(*progress, GetNamedString("sVisualizing", "Visualizing..."));
    // Each pass counts one step per table, plus one step for filling the tree. With 10 tables and
    // foreign keys left out, k is 1 + 1 + 1 + 0 = 3 and the range is 3 * 10 + 1 = 31.
    const int k = 1 + !skipIndices + !skipKeys + !skipForeignKeys;
    SendProgress(FProgress, pcStart, k * n + 1);
    progress->show();
    QCoreApplication::processEvents();

    bool ok = false, failed = false;
    try {
        // All parts are cleared first, including those whose pass is skipped, so nothing loaded
        // with earlier settings stays in the tables.
        for (TCoreTable* table : FSourceDatabase->Tables()) {
            table->Fields().Clear();
            table->Indexes().Clear();
            table->ForeignKeys().Clear();
        }
        RefreshTablePart(*progress, 0, failed);
        if (!skipIndices)
            RefreshTablePart(*progress, 1, failed);
        if (!skipKeys)
            RefreshTablePart(*progress, 2, failed); // the keys came with the indexes
        if (!skipForeignKeys)
            RefreshTablePart(*progress, 3, failed);
        // Runs after the passes so that it sees the loaded indexes, and before the tree is filled
        // so that the tree shows the reduced set.
        FSourceDatabase->RemoveDuplicateIndexes();
        SelectSourceObjectsFrame->FillSourceTree(FSourceDatabase.get());
        SendProgress(FProgress, pcStep, -1);
        SendProgress(FProgress, pcTaskDone, 1);
        SendProgress(FProgress, pcFinished);
        ok = true;
    } catch (const TStopped&) {
        SendProgress(FProgress, pcFinished);
    } catch (const std::exception& e) {
        SendProgressText(FProgress, pcError, e.what());
        SendProgress(FProgress, pcFailed);
    }
    // The window is held open after a success too if it has errors or warnings, because it would
    // otherwise vanish before they could be read.
    if (!ok || progress->ErrorCount() > 0 || progress->WarningCount() > 0)
        WaitForClose(*progress);
    FProgress = nullptr;
    progress.reset();
    // Reset only after the progress window is gone, so Next and closing stay barred while the user
    // is still reading it.
    FWorking = false;
    UpdateWizardActions();
    return ok;
}

} // namespace orvex
