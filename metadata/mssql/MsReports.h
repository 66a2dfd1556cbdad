#pragma once
// Reports of a SQL Server database: besides the files of the report folder, reports kept in the
// table [dbo].[mvreports] of the database itself.
#include "metadata/MetaItems.h"

#include <string>

namespace orvex {

// A report kept in the database's table is no longer there.
ORVEX_EXCEPTION(EMsSqlMetaRefreshFail, Exception);

// "0x" and two upper-case hex digits a byte; "NULL" for no bytes.
std::string MsBinaryLiteral(const TBytes& bytes);

class TMSReport : public TMetaReport {
public:
    explicit TMSReport(TMetaNamedItemCollection* collection) : TMetaReport(collection) {}

    // Replaces the content and records the change.
    void SetContent(const TBytes& content);

    std::string GetChangeScript() override;
    void Load() override;
    void Save() override;
};

class TMSReports : public TMetaReports {
public:
    explicit TMSReports(TMetaPersistent* owner) : TMetaReports(owner, TMetaItemClass::Of<TMSReport>()) {}
    void LoadItems() override;
    void LoadNames() override;

private:
    void LoadReports(bool namesOnly);
};

} // namespace orvex
