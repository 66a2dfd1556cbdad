#pragma once
// The products the agent offers in its task editor: the product table, the partner-branded
// edition that only the agent carries (never offered), whether a product is installed, and the
// recent projects a product reports.
#include "products/ProductConsts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvex {

class TZantorCompany : public TCompany {
public:
    std::string DisplayName() const override { return "Zantor Data"; }
    std::string FolderName() const override { return "ZantorData"; }
};

// The partner-branded edition of the SQL Server migration product.
class TZantorAppConsts : public TMigrateAppConsts {
public:
    std::string ShortProductName() const override { return "Dolvane"; }
    std::string ProductTitle() const override { return "Dolvane"; }
    std::string ProjectTypeName() const override { return "Dolvane"; }
    TDateTime ReleaseDate() const override;
    std::string ConsoleRunnerFileName() const override { return "Dolvane_capp.exe"; }
    std::string MutexName() const override { return "Dolvane"; }
    std::string ProductHomeURL() const override { return {}; }
    std::string SupportEMail() const override { return {}; }
    std::string HelpdeskRequestURL() const override { return ProductHomeURL(); }
    std::string DestinationServerName() const override { return "SQL Server"; }
    std::int32_t ProductId() const override { return 1000; }
    const TCompany& CompanyClass() const override;
};

// The agent's own constants (never offered in the task editor).
class TSchedulerAgentAppConsts : public TBaseAppConsts {
public:
    std::string ShortProductName() const override { return "Task Scheduler"; }
    std::string ProductTitle() const override { return "Velmora Task Scheduler Agent"; }
    std::string ProjectTypeName() const override { return "Velmora Task Scheduler Agent"; }
    TDateTime ReleaseDate() const override;
    // The agent itself opens no mutex.
    std::string MutexName() const override { return "VelmoraTaskSchedulerAqentUniqueMutex"; }
    std::string ProductHomeURL() const override;
    std::string SupportEMail() const override { return {}; }
    std::string DestinationServerName() const override { return {}; }
    std::int32_t ProductId() const override { return 305; }
    bool ShowInAgent() const override { return false; }
};

// The class id under which the agent's new-task object is registered, and its one member.
inline constexpr const char* kAgentClassId = "{9F117D1C-E368-45E6-8B9A-519108FFB1EF}";
inline constexpr std::uint32_t amNewTaskDialog = 201;

// The product table (the agent's row in place of the scheduler's) and the partner edition, once.
void RegisterAgentProducts();

class TAppComServers {
public:
    // A registered product whose automation library is registered (for the current user or
    // the machine) and readable: what a task run of it needs.
    static bool IsProductInstalled(std::int32_t productId);
    // The product's recent project files, from its automation server: this system's product
    // through Orvex_com's registration. The sibling products are not part of this system: they
    // raise a "not installed" error. Any other id gives an empty list.
    static void FillRecentProjects(std::int32_t productId, std::vector<std::string>& list);
};

} // namespace orvex
