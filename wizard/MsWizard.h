#pragma once
// The SQL Server migration wizard. The structure and data pages join it page by page; until
// then it keeps the projects it loads.
#include "wizard/Wizard.h"

namespace orvex {

class TfmMsWizard : public TfmWizard {
    Q_OBJECT
public:
    explicit TfmMsWizard(QWidget* parent = nullptr);

protected:
    std::unique_ptr<TBaseOptions> CreateOptions() override;
    std::unique_ptr<TBaseAppClassFactory> CreateClassFactory() override;
    void RunFinish() override;
    bool IsBusy() const override { return false; }
    void ShowPreferences() override;
    bool SaveToProject(TXMLStorage& project) override;
    void LoadFromProject(TXMLStorage& project) override;
    void FillGotoPages(QStringList& captions, std::vector<QWidget*>& pages) override;
};

} // namespace orvex
