#include "wizard/MsWizard.h"

#include "engine/MigrationOptions.h"
#include "engine/ProjectInfo.h"
#include "framework/NamedStrings.h"
#include "framework/ui/MsgDialogs.h"
#include "wizard/ProjectDescriptor.h"
#include "wizard/ProjectDialogs.h"

#include <QStackedWidget>

namespace orvex {

TfmMsWizard::TfmMsWizard(QWidget* parent) : TfmWizard(parent) {}

std::unique_ptr<TBaseOptions> TfmMsWizard::CreateOptions() { return std::make_unique<TMsOptions>(); }

std::unique_ptr<TBaseAppClassFactory> TfmMsWizard::CreateClassFactory() { return std::make_unique<TMSMigrateClassFactory>(); }

void TfmMsWizard::RunFinish()
{
    ShowInfo(GetNamedString("sNoTransferYet", "Choose a source database and the tables to copy before running the transfer."));
}

void TfmMsWizard::ShowPreferences() { ShowOptions(static_cast<TMsOptions&>(Options())); }

bool TfmMsWizard::SaveToProject(TXMLStorage& project)
{
    // The loaded project stands for the wizard's state until its pages can edit it.
    auto* target = dynamic_cast<TProjectInfo*>(&project);
    auto* loaded = dynamic_cast<TProjectInfo*>(LoadedProject());
    if (!target)
        return false;
    if (loaded) {
        target->SetSourceDatabase(loaded->SourceDatabase());
        target->SetDestinationDatabase(loaded->DestinationDatabase());
        target->SetImportTableList(loaded->ImportTableList());
        target->SetDataOptions(loaded->DataOptions());
    }
    return true;
}

void TfmMsWizard::LoadFromProject(TXMLStorage&) { MarkProjectSourcePending(); }

void TfmMsWizard::FillGotoPages(QStringList& captions, std::vector<QWidget*>& pages)
{
    for (int i = 1; i < Pages()->count(); ++i) {
        QWidget* page = Pages()->widget(i);
        if (page == tsFinish())
            continue;
        captions << page->objectName().mid(2);
        pages.push_back(page);
    }
    captions << QString::fromStdString(GetNamedString("sGotoFinish", "Start the process"));
    pages.push_back(tsFinish());
}

} // namespace orvex
