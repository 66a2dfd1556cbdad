#pragma once
// The "Tables to Copy Data" page: the destination tables, for each whether and from which source
// table its rows are copied, the copy mode and row filter, and which source column feeds each
// destination column (with the key columns when appending to existing tables). Full migration
// pairs everything itself from the conversion's links; data-only pairs by names.
#include "engine/ProjectInfo.h"
#include "engine/TableOrder.h"
#include "framework/ui/BaseForms.h"
#include "querybuilder/control/filter/DataFilterBuilder.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvex {

class TCoreDatabase;
class TCoreTable;
class TMsSqlDatabase;
class TMSTable;

class TDataTablesFrame : public TBaseFrame {
    Q_OBJECT
public:
    explicit TDataTablesFrame(QWidget* parent = nullptr);
    ~TDataTablesFrame() override;

    enum TTableColumn { tcDestTable = 0, tcSelected, tcSrcTable, tcFilter, tcHint, tcCopyMode };
    enum TFieldColumn { fcDestField = 0, fcEqual, fcSrcField, fcKeyField };

    QTreeWidget* tlImportedTables;
    QTreeWidget* tlCopyTableDataFields;
    QLabel* laCopyTableDataFields;
    QAction *aSelectAllTables, *aUnselectAllTables, *aSetForAllTables, *aSetAllToInsertNew, *aSetAllToInsertOrUpdate,
        *aSetAllToUpdateExisting, *aSetAllToInsertAll;
    QMenu* PopupMenu() const { return FPopup; }

    // The filter call; the row-filter designer unless a caller puts another in.
    std::function<bool(TCoreDatabase&, TCoreTable&, std::string&)> EditFilterProc;

    void SetDestinationCaptions(const QString& tableCaption, const QString& fieldCaption);
    // Builds the list. Script mode takes the model's tables; otherwise the online database is
    // opened with the model's settings and its tables are read.
    void FillDataTables(TCoreDatabase* source, TMsSqlDatabase* destination, bool scriptMode, bool dataOnly,
                        TProjectInfo* project, TMsSqlDatabase* online);
    // Checks the selected rows; on a failure the failing row is focused and false answered.
    bool ValidateDataTables();
    // One item per row with "Import Data" set, in row order.
    void SaveDataTables(TImportTableList& list);
    void SetBarManager(TBarManager* manager) override;

    // ---- rows (what the cells' editors do) ----
    int RowCount() const;
    std::string RowDestTable(int row) const;
    bool RowSelected(int row) const;
    std::string RowSourceTable(int row) const;
    std::string RowMode(int row) const;
    std::string RowFilterCell(int row) const;
    std::string RowHint(int row) const;
    TCopyTableDataInfo& RowInfo(int row) const;
    const std::vector<std::string>& SourceTableItems() const { return FSourceTables; }
    void SetImportData(int row, bool on);
    void SetSourceTable(int row, const std::string& text);
    void SetRowMode(int row, const std::string& modeText);
    void SetAllModes(TDataImportMode mode);
    void SelectAllTables(bool on);
    void EditRowFilter(int row);
    int FocusedRow() const;
    void FocusRow(int row);
    // The lower list of the focused row.
    void SetFieldSource(int column, const std::string& sourceField);
    void SetFieldKey(int column, bool on);
    std::string FieldSource(int column) const;
    bool FieldKey(int column) const;
    bool DataOnly() const { return FDataOnly; }

protected:
    // Reads the server's tables into the online database (closed first, the model's settings).
    virtual void ReadLiveTables(TMsSqlDatabase& online, TMsSqlDatabase& settings);
    bool alFrameUpdate() override;

private:
    void SetDataOnlyMode();
    void AddRow(TMSTable& table);
    void ResetRow(int row);
    void ApplyProject(TProjectInfo& project);
    std::string FindSourceTable(int row) const;
    TCoreTable* SourceTableOf(const std::string& text) const;
    void PairColumns(int row, const std::string& sourceTable);
    void ShowColumns();
    void StoreColumns();
    void RowToImportTable(int row, TImportTable& table) const;
    void UpdateFilterCell(int row);
    QLabel* FilterLabel(int row) const;
    void Repaint();

    QTreeWidgetItem* Row(int row) const;

    TCoreDatabase* FSource = nullptr;
    TMsSqlDatabase* FDestination = nullptr;
    TMsSqlDatabase* FOnline = nullptr;
    bool FScriptMode = false;
    bool FDataOnly = false;
    bool FFilling = false;
    int FShownRow = -1;
    std::vector<std::unique_ptr<TCopyTableDataInfo>> FInfos;
    std::vector<std::string> FSourceTables; // the combo's items: an empty first one
    QMenu* FPopup = nullptr;
    QMenu* FSetForAllMenu = nullptr;
};

} // namespace orvex
