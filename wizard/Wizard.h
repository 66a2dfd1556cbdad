#pragma once
// The migration wizard: its pages from Connection Type to Transfer Data Log, the modes that
// show and hide them, and the source pages that connect the source and read its structure.
#include "wizard/BaseWizard.h"

#include <cstdint>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStackedWidget;

namespace orvex {

class TAccessConnectFrame;
class TBaseConnectFrame;
class TCoreDatabase;
class TCoreDBConvertor;
class TCoreTable;
class TfmDetailProgress;
class TMsDBConnectFrame;
class TMsSqlDatabase;
class TODBCConnectFrame;
class TOleDBConnectFrame;
class TSelectSourceObjectsFrame;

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
    // Data Copy Options.
    QComboBox* cbIsolationLevel;
    QCheckBox *cbUseTransactions, *cbForwardOnly, *cbWriteSQLLog;
    QRadioButton *rbLogFailedOnly, *rbLogAll;
    QLabel* laLogFile;
    QLineEdit* edLogFile;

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
    bool CanNext() const override;

protected:
    bool PageNext() override;
    bool InputLocked() const override { return FWorking; }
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
    bool FWorking = false;
    bool FProjectSourceApplied = true;
    int FConnectCount = 0;
    QStringList FLastTasks;
};

} // namespace orvex
