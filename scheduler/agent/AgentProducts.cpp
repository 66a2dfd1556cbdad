/*
 * Registers the products the agent works with and answers two questions about a product through
 * its automation class id: whether it can run here, and which recent projects it reports.
 * RegisterAgentProducts fills the shared list of TAppEnumerator, which the lookups by product id
 * read, so it has to run before them. A missing registration arrives as EClassNotRegistered and
 * becomes a plain false in one method and an EOrvexComError with a readable message in the other.
 */
#include "scheduler/agent/AgentProducts.h"

#include "automation/OrvexComClient.h"
#include "framework/Classes.h"
#include "framework/NamedStrings.h"
#include "platform/registry/Registry.h"
#include "scheduler/engine/TaskRunner.h"

#include <fmt/format.h>

#include <unistd.h>

namespace orvex {

TDateTime TZantorAppConsts::ReleaseDate() const { return EncodeDateTime(2011, 3, 8); }

const TCompany& TZantorAppConsts::CompanyClass() const
{
    // The caller gets a reference, so the object has to outlive the call; a static instance does.
    static const TZantorCompany company;
    return company;
}

TDateTime TSchedulerAgentAppConsts::ReleaseDate() const { return EncodeDateTime(2011, 10, 16); }

std::string TSchedulerAgentAppConsts::ProductHomeURL() const { return TSchedulerAppConsts().ProductHomeURL(); }

void RegisterAgentProducts()
{
    RegisterProductTable();
    // The Zantor row marks the list as already extended: a second call stops here and adds no
    // duplicate rows.
    for (const TBaseAppConsts* consts : TAppEnumerator::List())
        if (consts == &AppConstsClass<TZantorAppConsts>())
            return;
    TAppEnumerator::RegisterAppConsts(AppConstsClass<TSchedulerAgentAppConsts>());
    TAppEnumerator::RegisterAppConsts(AppConstsClass<TZantorAppConsts>());
}

bool TAppComServers::IsProductInstalled(std::int32_t productId)
{
    // What a run needs: the product's automation library registered (the user's registration,
    // else the machine's) and there. The product's own settings may never have been written.
    if (!TAppEnumerator::FindByProductId(productId))
        return false;
    const std::string classId = ProductComClassId(productId);
    if (classId.empty())
        return false;
    try {
        return access(FindComServerLibrary(classId).c_str(), R_OK) == 0;
    } catch (const EClassNotRegistered&) {
        return false;
    }
}

void TAppComServers::FillRecentProjects(std::int32_t productId, std::vector<std::string>& list)
{
    list.clear();
    const std::string classId = ProductComClassId(productId);
    if (classId.empty())
        return;
    // The TMsAppConsts product is the one asked for its list. For another id that has a class id
    // both paths raise; the library lookup just decides between the two messages.
    if (productId != TMsAppConsts().ProductId()) {
        const std::string title = TAppEnumerator::GetProductTitle(productId);
        try {
            const std::string path = FindComServerLibrary(classId);
            throw EOrvexComError(FormatNamedString("sProductNotOfThisSystem",
                                                   "%s (%s) cannot be asked by this program.", title, path));
        } catch (const EClassNotRegistered& e) {
            throw EOrvexComError(
                FormatNamedString("sProductNotInstalled", "%s is not installed. %s", title, std::string(e.what())));
        }
    }
    TOrvexComObject object = RegisteredOrvexComLibrary().CreateObject();
    char* text = nullptr;
    if (object->GetRecentProjects(&text) != ORVEX_COM_S_OK) {
        char* error = nullptr;
        object->ErrorText(&error);
        throw EOrvexComError(TakeOrvexComText(error));
    }
    TStringList projects;
    projects.SetCommaText(TakeOrvexComText(text));
    for (int i = 0; i < projects.Count(); ++i)
        list.push_back(projects[i]);
}

} // namespace orvex
