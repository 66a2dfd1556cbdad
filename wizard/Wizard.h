#pragma once
// The migration wizard: its pages from Connection Type to Transfer Data Log, the modes that
// show and hide them, and the source pages that connect the source and read its structure.
#include "wizard/BaseWizard.h"

#include <cstdint>
#include <functional>
#include <exception>
#include <vector>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTextEdit;
class QTreeWidget;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvex {

class TAccessConnectFrame;
class TBaseConnectFrame;
class TCoreDatabase;
class TCoreDBConvertor;
class TCoreTable;
class TBaseImportEngine;
class TDataTablesFrame;
class TfmDetailProgress;
class TfmImportProgress;
class TImportDataOptions;
class TProjectInfo;
class TStringList;
class TMsDBConnectFrame;
class TMsSqlDatabase;
class TODBCConnectFrame;
class TOleDBConnectFrame;
class TSelectSourceObjectsFrame;
class TCoreFieldMap;
class TMetaNamedItem;
class TSQLEditFrame;
class TSQLMemo;
class TfmEditDataTypeMap;

class TfmWizard : public TfmBaseWizard {
    Q_OBJECT
public:
    explicit TfmWizard(QWidget* parent = nullptr);
    ~TfmWizard() override;

    enum TConnectionKind { ckODBC = 0, ckOleDB = 1, ckAccess = 2 };

    QWidget *tsConnectionType, *tsSourceDatabase, *tsSourceObjectsToExtract, *tsMigrationType,
        *tsSourceDBObjectsToTransfer, *tsTransferType, *tsAdvancedOptions, *tsTargetDBStructure, *tsDatabaseScript,
        *tsDataTables, *tsScripts, *tsDataOptions;

    // Connection Type.
    QRadioButton *rbODBC, *rbOleDB, *rbAccess;
    // Source Database.
    QStackedWidget* pcSourceConnection;
    TODBCConnectFrame* ODBCConnectFrame;
    TOleDBConnectFrame* OleDBConnectFrame;
    TAccessConnectFrame* AccessConnectFrame;
    // Source Objects to Extract.
    QRadioButton *rbExtractAll, *rbExtractSelected;
    QCheckBox *cbOnlyTablesFromSchema, *cbOnlyTablesLike, *cbNoIndices, *cbNoKeys, *cbNoForeignKeys;
    QComboBox* cbSchema;
    QLineEdit* edTablesMask;
    // Migration Type.
    QRadioButton *rbMigrate, *rbImport;
    QLabel *laMigrateHint, *laImportHint;
    // Source Objects to Transfer.
    TSelectSourceObjectsFrame* SelectSourceObjectsFrame;
    // Transfer Type.
    QGroupBox* pnDestination;
    TMsDBConnectFrame* DestinationFrame;
    QRadioButton *rbTransferOnline, *rbGenerateScript;
    QLabel *laOnlineHint, *laScriptHint;
    QGroupBox* gbScript;
    QLineEdit *edScriptFile, *edScriptDatabase;
    QCheckBox *cbAddCreateDatabase, *cbAddUseStatement;
    QLabel* laScriptDatabase;
    QToolButton* bScriptFile = nullptr;
    // Data Copy Options.
    QComboBox* cbIsolationLevel;
    QCheckBox *cbUseTransactions, *cbForwardOnly, *cbWriteSQLLog;
    QRadioButton *rbLogFailedOnly, *rbLogAll;
    QLabel* laLogFile;
    QLineEdit* edLogFile;
    // Data pages, the summary and the transfer run (wizard/TransferPages.cpp).
    // Tables to Copy Data.
    TDataTablesFrame* DataTablesFrame;
    // Additional SQL Scripts: the tree and one editor per script.
    QTreeWidget* tlScripts;
    QStackedWidget* pcScripts;
    QLabel* laScriptsHint;
    TSQLEditFrame *seSourceBeforeScript, *seSourceAfterScript, *seDestBeforeScript, *seDestAfterScript;
    QCheckBox *cbSourceAbortOnError, *cbDestAbortOnError;
    // Data Copy Options.
    QSpinBox *seRecordsInBlock, *seCommitBlockCount;
    QCheckBox *cbCommitData, *cbRollbackOnError, *cbTrimTrailingSpaces, *cbCommentBlocks, *cbExtractPictures,
        *cbRaiseErrorOnInvalidChars;
    QComboBox* cbCharset;
    QLabel* laCharsetHint;
    // Transfer Data Log.
    QTextEdit* meTransferDataLog;
    QPushButton *btSaveDetailedLog, *btSaveProject;

    // The project of the wizard's state: what saving writes and a run copies.
    bool FillProject(TXMLStorage& project) { return SaveToProject(project); }
    // Writes the detailed log of the wizard's state and last run.
    void SaveDetailedLog(const std::string& fileName);
    // The tasks and closing text of the last transfer run.
    const QStringList& LastImportTasks() const { return FImportTasks; }
    const std::string& LastClosingText() const { return FClosingText; }
    bool Running() const { return FRunning; }
    // The lines of the transfer log as they stand.
    void GetTransferLogLines(TStringList& lines) const;
    // The database script of the full migration (what the script editor holds).
    void GetDatabaseScriptLines(TStringList& lines) const;

    // Database Script Options.
    QComboBox *cbNamesStandard, *cbNamesCase, *cbDefaultOwner;
    QLabel* laDefaultOwner;
    QCheckBox *cbConvertDefaults, *cbGenerateDrop;
    QGroupBox* gbTypeMap;
    QTreeWidget* tlTypeMap;
    // Database Structure.
    QTreeWidget *tlTargetDB, *tlBothDeatils;
    QLabel* laBothDetails;
    QSplitter* spStructure;
    QAction* aEditObject;
    // Database SQL Script.
    TSQLMemo* seSQLScript;
    QWidget* paExecute;
    QPushButton* bExecuteScript;
    QSplitter* spScript;
    QTreeWidget* tlSQLScriptLog;
    QAction *aShowExecutionPoint, *aResetExecutionPoint, *aSetExecutionPointAtCursor, *aShowStatement,
        *aCopyMessages;
    enum TScriptLogColumn { slState = 0, slLine = 1, slMessage = 2, slStart = 3, slLength = 4 };

    // Structure and script pages.
    void ConvertStructure();
    void BuildStructureTree();
    void ShowObjectDetails();
    void EditObject();
    void EditTypeMapRow(int row);
    void FillTypeMapList();
    void SetExecutionPoint(int line, bool scroll);
    int GetExecutionPoint() const;
    void UpdateExecuteButton();
    void ExecuteDatabaseScript();
    bool ScriptRunning() const { return FScriptRunning; }
    bool ScriptNeedsRun() const { return FScriptNeedsRun; }
    void ShowStatementInScript();
    void CopySelectedMessages();
    void UpdateStructureActions();

    // What the destination's edition answers.
    virtual void SetDestinationName(TMsSqlDatabase& destination);
    virtual void ApplyConvertorOptions(TCoreDBConvertor& convertor) { (void)convertor; }
    virtual void FillDefaultSchemasOnline() {}
    virtual void FillDefaultSchemasScript() {}
    virtual std::string GetMappedTypeText(const TCoreFieldMap& map) const { (void)map; return {}; }
    virtual void FillDestinationTypes(QStringList& list) const { (void)list; }
    virtual std::string GetObjectDescription(TMetaNamedItem* item) const { (void)item; return {}; }
    virtual std::function<std::unique_ptr<TfmEditDataTypeMap>()> GetTypeMapEditorClass() const;
    virtual int GetScriptServerVersion() const { return 0; }
    virtual TMsDBConnectFrame* GetDestinationFrame() const { return DestinationFrame; }
    virtual void GenerateDatabaseScript();
    virtual bool EditColumn(const std::string& tableName, std::string& columnName) { (void)tableName; (void)columnName; return false; }
    virtual bool EditTable(std::string& tableName) { (void)tableName; return false; }
    virtual std::string GetDestinationPropertyText(TMetaNamedItem* item, int kind, int index) const;
    virtual void ExecuteStatement(const std::string& text) { (void)text; }

    bool IsDataOnly() const;
    bool IsScriptMode() const;
    TConnectionKind ConnectionKind() const;
    TBaseConnectFrame* ActiveSourceFrame() const;
    TCoreDatabase* SourceDatabase() const { return FSourceDatabase.get(); }
    TMsSqlDatabase* ModelDestination() const { return FModelDestination.get(); }
    // How many times the source was connected (what Next on Source Database costs).
    int ConnectCount() const { return FConnectCount; }
    bool Working() const { return FWorking; }
    // The tasks of the last progress window of a connect or refresh.
    const QStringList& LastProgressTasks() const { return FLastTasks; }

    bool TableMatchesFilter(const std::string& tableName, const std::string& schemaName) const;
    int CountMatchingTables() const;
    // The name mask as a regular expression; empty when the name filter is off.
    std::string MaskExpression() const;
    // The script file name and database name drawn from the source's default schema.
    static std::string ScriptNameFromSchema(const std::string& schema);

    int GetStepNumber() const override;
    // The step a page index shows in the header on the road chosen.
    int StepNumberOf(int index) const;
    bool CanNext() const override;

protected:
    bool PageNext() override;
    bool InputLocked() const override { return FWorking || FScriptRunning || FRunning; }
    void SetWelcomeTexts() override;
    void InitPages() override;
    void LoadOptions() override;
    void SaveOptions() override;
    void closeEvent(QCloseEvent* event) override;

    // A project was loaded: its schema and isolation level are applied after the next connect.
    void MarkProjectSourcePending() { FProjectSourceApplied = false; }
    void UpdateExtractControls();
    void UpdateLogControls();
    void TransferTypeChanged();
    void UpdateScriptDatabaseControls();
    void ApplyMigrationType();
    virtual std::unique_ptr<TCoreDatabase> CreateSourceDatabase();
    bool ConnectSource();
    bool RefreshSourceStructure();

    TCoreDBConvertor* Convertor() const { return FConvertor.get(); }
    // Builds the structure and script pages; Next on them and on Transfer Type (-1: another page).
    void BuildStructurePages();
    void InitStructurePages();
    int StructurePageNext(QWidget* page);
    void StructurePageShown();
    void SetScriptPageComment();
    void BrowseScriptFile();
    // Data pages and the run (wizard/TransferPages.cpp).
    bool SaveToProject(TXMLStorage& project) override;
    void LoadFromProject(TXMLStorage& project) override;
    void FillGotoPages(QStringList& captions, std::vector<QWidget*>& pages) override;
    void RunFinish() override;
    void BuildDataPages();
    void InitDataPages();
    bool DataPagesNext(QWidget* page, bool& handled);
    // After the structure pages' own Next: the tables to copy are filled.
    bool DataPagesAfterNext(QWidget* page);
    void FillDataTablesPage();
    void SetupSourceScriptEditors();
    void UpdateDataOptionControls();
    void ShowScriptPage();
    void StartImport();
    virtual void OnImportProgress(TBaseImportEngine& sender, int code, std::int64_t value, const std::string& text);
    virtual void OnImportLog(const std::string& text, bool newParagraph, bool error, bool bold);
    virtual void OnImportError(const std::exception& error, int& choice);
    void SaveDetailedLogAction();

private:
    bool SourceDatabaseNext();
    bool SourceObjectsNext();
    void RefreshTablePart(TfmDetailProgress& progress, int pass, bool& failed);
    void WaitForClose(TfmDetailProgress& progress);
    void StepChanged();
    void AddTask(TfmDetailProgress& progress, const std::string& name, bool first = false);

    std::unique_ptr<TCoreDatabase> FSourceDatabase;
    std::unique_ptr<TMsSqlDatabase> FModelDestination;
    std::unique_ptr<TMsSqlDatabase> FRunDestination;
    std::unique_ptr<TCoreDBConvertor> FConvertor;
    TfmDetailProgress* FProgress = nullptr;
    bool FScriptNeedsRun = false;
    bool FScriptRunning = false;
    int FDestinationOnline = -1; // the mode the destination was last set up for
    bool FStopRequested = false;
    bool FIgnoreAllErrors = false;
    bool FWorking = false;
    bool FProjectSourceApplied = true;
    int FConnectCount = 0;
    QStringList FLastTasks;
    // The transfer run.
    TfmImportProgress* FImportProgress = nullptr;
    TBaseImportEngine* FImportEngine = nullptr;
    bool FRunning = false;
    bool FRollbackOnError = false;
    QStringList FImportTasks;
    std::string FClosingText;
};

} // namespace orvex
