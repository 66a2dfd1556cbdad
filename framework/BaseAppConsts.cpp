/*
 * Supplies the fallback bodies of the product constants and keeps the state the whole process
 * shares: the constants in force, their title, and the list of registered products. SetAppConsts
 * stores the object that AppConsts hands out and copies its title for ApplicationTitle. The
 * registry key, data folder and config path are composed from virtual operations, so a product
 * changes them by overriding its names. TAppEnumerator works on the registered list alone and does
 * not depend on which constants are in force.
 */
#include "framework/BaseAppConsts.h"

#include "framework/SysUtils.h"

#include <atomic>
#include <mutex>

// Web addresses are settings of the build.
#ifndef ORVEX_COMPANY_HOME_URL
#define ORVEX_COMPANY_HOME_URL "https://www.morvath.example/"
#endif
#ifndef ORVEX_COMPANY_HELPDESK_URL
#define ORVEX_COMPANY_HELPDESK_URL "https://www.morvath.example/support/"
#endif
#ifndef ORVEX_COMPANY_HELPDESK_REQUEST_URL
#define ORVEX_COMPANY_HELPDESK_REQUEST_URL "https://www.morvath.example/support/request/"
#endif

namespace orvex {

namespace {
// Being noreturn, it lets the bodies below that return a value end in this call without a return
// statement.
[[noreturn]] void Abstract(const char* operation)
{
    throw EAbstractError(fmt::format("Abstract error: {} is not supplied by this product", operation));
}

std::atomic<const TBaseAppConsts*> gAppConsts{nullptr};
std::mutex gTitleMutex;
std::string gTitle;

// The list is a local static because ORVEX_REGISTER_APP_CONSTS runs during static initialisation
// of other source files, in no fixed order between them; the first call creates it, whichever file
// comes first.
std::vector<const TBaseAppConsts*>& Registered()
{
    static std::vector<const TBaseAppConsts*> list;
    return list;
}
} // namespace

std::string TCompany::DisplayName() const { Abstract("DisplayName"); }
std::string TCompany::HomeURL() const { Abstract("HomeURL"); }
std::string TCompany::HelpdeskURL() const { Abstract("HelpdeskURL"); }
std::string TCompany::FolderName() const { Abstract("FolderName"); }

std::string TMorvathCompany::HomeURL() const { return ORVEX_COMPANY_HOME_URL; }
std::string TMorvathCompany::HelpdeskURL() const { return ORVEX_COMPANY_HELPDESK_URL; }

std::string TBaseAppConsts::ShortProductName() const { Abstract("ShortProductName"); }
std::string TBaseAppConsts::ProductTitle() const { Abstract("ProductTitle"); }
std::string TBaseAppConsts::ProjectTypeName() const { Abstract("ProjectTypeName"); }
TDateTime TBaseAppConsts::ReleaseDate() const { Abstract("ReleaseDate"); }
std::string TBaseAppConsts::ConsoleRunnerFileName() const { Abstract("ConsoleRunnerFileName"); }
std::string TBaseAppConsts::MutexName() const { Abstract("MutexName"); }
std::string TBaseAppConsts::ProductHomeURL() const { Abstract("ProductHomeURL"); }
std::string TBaseAppConsts::SupportEMail() const { Abstract("SupportEMail"); }
std::string TBaseAppConsts::HelpdeskRequestURL() const { return ORVEX_COMPANY_HELPDESK_REQUEST_URL; }
std::string TBaseAppConsts::DestinationServerName() const { Abstract("DestinationServerName"); }
std::int32_t TBaseAppConsts::ProductId() const { Abstract("ProductId"); }
std::string TBaseAppConsts::BuildConsoleCommandLine(const std::string&, bool, const std::string&, bool) const
{
    Abstract("BuildConsoleCommandLine");
}

const TCompany& TBaseAppConsts::CompanyClass() const
{
    static const TMorvathCompany company;
    return company;
}

std::string TBaseAppConsts::GetRegistryKey() const
{
    return "\\Software\\" + CompanyClass().DisplayName() + "\\" + ShortProductName();
}

std::string TBaseAppConsts::GetDataFolder() const
{
    return JoinPath(JoinPath(GetCommonAppDataFolder(), CompanyClass().FolderName()), ProductTitle());
}

std::string TBaseAppConsts::GetConfigFileName() const
{
    return JoinPath(GetDataFolder(), "config.xml");
}

// Only the address is kept, so consts must outlive the later calls of AppConsts; the static
// instance of AppConstsClass does.
void SetAppConsts(const TBaseAppConsts& consts)
{
    gAppConsts.store(&consts);
    // The version text shown to users honours the product's fixed version.
    SetFixedVersionSource([]() -> std::string {
        // Asks for the constants at the time of the call instead of capturing consts, so a later
        // SetAppConsts takes effect here too.
        const TBaseAppConsts* c = AppConsts();
        return c ? c->FixedVersion() : std::string();
    });
    // The product's virtual operation runs before the lock is taken, so the mutex covers no more
    // than the exchange of the string.
    std::string title = consts.ProductTitle();
    std::lock_guard lock(gTitleMutex);
    gTitle = std::move(title);
}

const TBaseAppConsts* AppConsts() { return gAppConsts.load(); }

std::string ApplicationTitle()
{
    std::lock_guard lock(gTitleMutex);
    return gTitle;
}

void TAppEnumerator::RegisterAppConsts(const TBaseAppConsts& consts)
{
    Registered().push_back(&consts);
}

const std::vector<const TBaseAppConsts*>& TAppEnumerator::List() { return Registered(); }

const TBaseAppConsts* TAppEnumerator::Items(int index)
{
    return index >= 0 && index < Count() ? List()[static_cast<std::size_t>(index)] : nullptr;
}

// The search calls ProductId on the registered classes in turn, so a class that does not supply it
// ends the search with EAbstractError if it is reached before a match.
const TBaseAppConsts* TAppEnumerator::FindByProductId(std::int32_t productId)
{
    for (const TBaseAppConsts* consts : List())
        if (consts->ProductId() == productId)
            return consts;
    return nullptr;
}

std::string TAppEnumerator::GetProductTitle(std::int32_t productId)
{
    const TBaseAppConsts* consts = FindByProductId(productId);
    return consts ? consts->ProductTitle() : std::string();
}

} // namespace orvex
