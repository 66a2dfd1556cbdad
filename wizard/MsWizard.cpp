/*
 * Adapts the general wizard to SQL Server by supplying its options and class factory, and copies
 * the destination settings between the wizard's frame and the project. Saving and loading mirror
 * each other field by field, so a setting added to one needs its counterpart in the other.
 */
#include "wizard/MsWizard.h"

#include "engine/MigrationOptions.h"
#include "engine/ProjectInfo.h"
#include "framework/NamedStrings.h"
#include "framework/ui/MsgDialogs.h"
#include "wizard/MsConnectFrames.h"
#include "wizard/ProjectDescriptor.h"
#include "wizard/ProjectDialogs.h"

namespace orvex {

TfmMsWizard::TfmMsWizard(QWidget* parent) : TfmWizard(parent) {}

std::unique_ptr<TBaseOptions> TfmMsWizard::CreateOptions() { return std::make_unique<TMsOptions>(); }

std::unique_ptr<TBaseAppClassFactory> TfmMsWizard::CreateClassFactory() { return std::make_unique<TMSMigrateClassFactory>(); }

// The unchecked cast relies on CreateOptions making a TMsOptions.
void TfmMsWizard::ShowPreferences() { ShowOptions(static_cast<TMsOptions&>(Options())); }

// The destination is copied whatever the base call answered; the result is the base's alone.
bool TfmMsWizard::SaveToProject(TXMLStorage& project)
{
    const bool result = TfmWizard::SaveToProject(project);
    if (auto* info = dynamic_cast<TProjectInfo*>(&project)) {
        TDestConnectionInfo& dest = info->DestinationDatabase();
        dest.Host = DestinationFrame->GetHost();
        dest.Port = DestinationFrame->GetPort();
        dest.Login = DestinationFrame->GetLogin();
        dest.Password = DestinationFrame->GetPassword();
        dest.DBName = DestinationFrame->GetDBName();
        // Only the SQL Server kind of destination has the authentication flag, hence the second
        // cast.
        if (auto* ms = dynamic_cast<TMsDestConnectionInfo*>(&dest))
            ms->WinAuth = DestinationFrame->GetSpecAuth();
    }
    return result;
}

// Values the frame has no control for end in the base's empty setters, as the port does with the
// SQL Server frames.
void TfmMsWizard::LoadFromProject(TXMLStorage& project)
{
    TfmWizard::LoadFromProject(project);
    if (auto* info = dynamic_cast<TProjectInfo*>(&project)) {
        const TDestConnectionInfo& dest = info->DestinationDatabase();
        DestinationFrame->SetHost(dest.Host);
        DestinationFrame->SetPort(dest.Port);
        DestinationFrame->SetLogin(dest.Login);
        DestinationFrame->SetPassword(dest.Password);
        DestinationFrame->SetDBName(dest.DBName);
        if (auto* ms = dynamic_cast<const TMsDestConnectionInfo*>(&dest))
            DestinationFrame->SetSpecAuth(ms->WinAuth);
    }
}

} // namespace orvex
