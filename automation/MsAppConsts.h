#pragma once
// The product constants of the SQL Server migration product. The console runner, the
// automation library and every other program of this product make this class the
// application's with SetAppConsts before anything reads a constant.
#include "engine/MigrationOptions.h"

namespace orvex {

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

// SetAppConsts(AppConstsClass<TMsAppConsts>()).
void SetMsAppConsts();

} // namespace orvex
