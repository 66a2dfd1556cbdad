#pragma once
// The SQL Server migration wizard: the wizard's pages with the SQL Server destination part of a
// project.
#include "wizard/Wizard.h"

namespace orvex {

class TfmMsWizard : public TfmWizard {
    Q_OBJECT
public:
    explicit TfmMsWizard(QWidget* parent = nullptr);

protected:
    std::unique_ptr<TBaseOptions> CreateOptions() override;
    std::unique_ptr<TBaseAppClassFactory> CreateClassFactory() override;
    bool IsBusy() const override { return false; }
    void ShowPreferences() override;
    bool SaveToProject(TXMLStorage& project) override;
    void LoadFromProject(TXMLStorage& project) override;

public:
    // The SQL Server answers of the structure and script pages.
    void SetDestinationName(TMsSqlDatabase& destination) override;
    void ApplyConvertorOptions(TCoreDBConvertor& convertor) override;
    void FillDefaultSchemasOnline() override;
    void FillDefaultSchemasScript() override;
    std::string GetMappedTypeText(const TCoreFieldMap& map) const override;
    void FillDestinationTypes(QStringList& list) const override;
    std::string GetObjectDescription(TMetaNamedItem* item) const override;
    std::function<std::unique_ptr<TfmEditDataTypeMap>()> GetTypeMapEditorClass() const override;
    int GetScriptServerVersion() const override;
    bool EditColumn(const std::string& tableName, std::string& columnName) override;
    bool EditTable(std::string& tableName) override;
    std::string GetDestinationPropertyText(TMetaNamedItem* item, int kind, int index) const override;
    void ExecuteStatement(const std::string& text) override;
};

} // namespace orvex
