#pragma once
// The product table: one constants class per product of the family. This system's migration
// product is TMsAppConsts; the scheduler drives its siblings by their product ids too. Rows are
// listed (TAppEnumerator) only when a program asks with RegisterProductTable, in the order the
// scheduler shows them; nothing registers itself at start-up.
#include "framework/BaseAppConsts.h"

#include <string>

namespace orvex {

// The quoted project file; with a log, " -log=" and the quoted log file, and with open log
// also " /O". Inner double quotes are doubled.
std::string BuildMigrateConsoleCommandLine(const std::string& projectFile, bool withLog, const std::string& logFile,
                                           bool openLog);

// Constants shared by the migration products; a product's class derives from it.
class TMigrateAppConsts : public TBaseAppConsts {
public:
    std::string BuildConsoleCommandLine(const std::string& projectFile, bool withLog, const std::string& logFile,
                                        bool openLog) const override
    {
        return BuildMigrateConsoleCommandLine(projectFile, withLog, logFile, openLog);
    }
};

// The SQL Server migration product (this system).
class TMsAppConsts : public TMigrateAppConsts {
public:
    std::string ShortProductName() const override { return "Orvex"; }
    std::string ProductTitle() const override { return "Velmora Orvex"; }
    std::string ProjectTypeName() const override { return "Velmora Orvex Suite"; }
    TDateTime ReleaseDate() const override;
    std::string ConsoleRunnerFileName() const override { return "Orvex_capp"; }
    std::string MutexName() const override { return "Orvex"; }
    std::string ProductHomeURL() const override;
    std::string SupportEMail() const override;
    std::string DestinationServerName() const override { return "SQL Server"; }
    std::int32_t ProductId() const override { return 2; }
};

// The MySQL migration product (a sibling outside this system).
class TMyAppConsts : public TMigrateAppConsts {
public:
    std::string ShortProductName() const override { return "Pernox"; }
    std::string ProductTitle() const override { return "Velmora Pernox"; }
    std::string ProjectTypeName() const override { return "Velmora Pernox Suite"; }
    TDateTime ReleaseDate() const override;
    std::string ConsoleRunnerFileName() const override { return "Pernox_capp.exe"; }
    std::string MutexName() const override { return "Pernox"; }
    std::string ProductHomeURL() const override;
    std::string SupportEMail() const override;
    std::string DestinationServerName() const override { return "MySQL"; }
    std::int32_t ProductId() const override { return 1; }
};

// The data-export products (siblings outside this system): the same console command line.
class TBaseQuillexAppConsts : public TBaseAppConsts {
public:
    std::string ProjectTypeName() const override { return "Velmora Quillex"; }
    TDateTime ReleaseDate() const override;
    std::string ProductHomeURL() const override;
    std::string SupportEMail() const override;
    std::string DestinationServerName() const override { return {}; }
    std::string BuildConsoleCommandLine(const std::string& projectFile, bool withLog, const std::string& logFile,
                                        bool openLog) const override
    {
        return BuildMigrateConsoleCommandLine(projectFile, withLog, logFile, openLog);
    }
};

class TQuillexAppConsts : public TBaseQuillexAppConsts {
public:
    std::string ShortProductName() const override { return "Quillex"; }
    std::string ProductTitle() const override { return "Velmora Quillex"; }
    std::string ConsoleRunnerFileName() const override { return "Quillex_capp.exe"; }
    std::int32_t ProductId() const override { return 4; }
};

class TQuillmsAppConsts : public TBaseQuillexAppConsts {
public:
    std::string ShortProductName() const override { return "Quillms"; }
    std::string ProductTitle() const override { return "Velmora Quillms"; }
    std::string ConsoleRunnerFileName() const override { return "Quillms_capp.exe"; }
    std::string DestinationServerName() const override { return "SQL Server"; }
    std::int32_t ProductId() const override { return 40; }
    bool ShowInAgent() const override { return false; }
};

class TQuilloraAppConsts : public TBaseQuillexAppConsts {
public:
    std::string ShortProductName() const override { return "Quillora"; }
    std::string ProductTitle() const override { return "Velmora Quillora"; }
    std::string ConsoleRunnerFileName() const override { return "Quillora_capp.exe"; }
    std::string DestinationServerName() const override { return "Oracle"; }
    std::int32_t ProductId() const override { return 100; }
    bool ShowInAgent() const override { return false; }
};

class TQuillmyAppConsts : public TBaseQuillexAppConsts {
public:
    std::string ShortProductName() const override { return "Quillmy"; }
    std::string ProductTitle() const override { return "Velmora Quillmy"; }
    std::string ConsoleRunnerFileName() const override { return "Quillmy_capp.exe"; }
    std::string DestinationServerName() const override { return "MySQL"; }
    std::int32_t ProductId() const override { return 40; }
    bool ShowInAgent() const override { return false; }
};

// The task scheduler's own constants.
class TSchedulerAppConsts : public TBaseAppConsts {
public:
    std::string ShortProductName() const override { return "Task Scheduler"; }
    std::string ProductTitle() const override { return "Velmora Task Scheduler"; }
    std::string ProjectTypeName() const override { return "Velmora Task Scheduler"; }
    TDateTime ReleaseDate() const override;
    std::string MutexName() const override { return "VelmoraTaskSchedulerUniqueMutex"; }
    std::string ProductHomeURL() const override;
    std::string SupportEMail() const override { return {}; }
    std::string DestinationServerName() const override { return {}; }
    std::int32_t ProductId() const override { return 3; }
    bool ShowInAgent() const override { return false; }
    // The service's name.
    static std::string ServiceName() { return "VelmoraScheduler"; }
};

// SetAppConsts(AppConstsClass<TMsAppConsts>()).
void SetMsAppConsts();

// Lists the product rows with TAppEnumerator, in this order: TQuillexAppConsts, TMyAppConsts,
// TMsAppConsts, TSchedulerAppConsts, TQuillmsAppConsts, TQuilloraAppConsts, TQuillmyAppConsts.
// A second call adds nothing.
void RegisterProductTable();

// The listed row of a product id (the first, where two share one); none when no listed row has it.
const TBaseAppConsts* FindProductRow(std::int32_t productId);

// The class id of the automation server of a product the scheduler drives (1, 2 and 4); empty for
// any other product.
std::string ProductComClassId(std::int32_t productId);

} // namespace orvex
