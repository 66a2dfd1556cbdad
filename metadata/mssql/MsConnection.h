#pragma once
// Reaching a SQL Server: version tiers, the connection string, the provider (a preference over
// the installed ODBC drivers) and reading the server's version.
#include "platform/base/Variant.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex {

// ---- version tiers (0 = unknown, counts as the newest server) ----------------------------
constexpr bool IsMsSql2005OrLater(int version) { return !(version < 9 && version != 0); }
constexpr bool IsMsSql2000OrLater(int version) { return !(version < 8 && version != 0); }
constexpr bool MsSupportsSchemas(int version) { return IsMsSql2005OrLater(version); }
// 2005+ features
constexpr bool MsSupportsPersistedColumns(int v) { return IsMsSql2005OrLater(v); }
constexpr bool MsSupportsIndexOptionValues(int v) { return IsMsSql2005OrLater(v); }
constexpr bool MsSupportsXmlIndexes(int v) { return IsMsSql2005OrLater(v); }
constexpr bool MsSupportsIncludedColumns(int v) { return IsMsSql2005OrLater(v); }
constexpr bool MsSupportsDropIndexOn(int v) { return IsMsSql2005OrLater(v); }
constexpr bool MsSupportsKeyActionColumns(int v) { return IsMsSql2005OrLater(v); }
constexpr bool MsSupportsExecuteAs(int v) { return IsMsSql2005OrLater(v); }
constexpr bool MsSupportsClrModules(int v) { return IsMsSql2005OrLater(v); }
constexpr bool MsSupportsSynonyms(int v) { return IsMsSql2005OrLater(v); }
// 2000+ features
constexpr bool MsSupportsDescriptions(int v) { return IsMsSql2000OrLater(v); }
constexpr bool MsSupportsCascadingKeys(int v) { return IsMsSql2000OrLater(v); }
constexpr bool MsSupportsInsteadOfTriggers(int v) { return IsMsSql2000OrLater(v); }
constexpr bool MsSupportsSortInTempDB(int v) { return IsMsSql2000OrLater(v); }
constexpr bool MsSupportsServerProperty(int v) { return IsMsSql2000OrLater(v); }
constexpr bool MsSupportsCollations(int v) { return IsMsSql2000OrLater(v); }

// A script written without a server (the wizard's script mode, the console runner's script file)
// follows the rules of this version: the lowest that has every type the conversion writes (date,
// time and datetime2 came with 2008, the (max) types with 2005).
constexpr int kMsScriptServerVersion = 10;

// ---- connection strings ------------------------------------------------------------------
// A connection string held as attribute pairs, read and written in the OLE DB form by the ADO
// layer's reader and quoter, so a value never adds attributes of its own; names match whole
// attribute names only (ignoring ASCII case), never text inside a value.
class TMsConnectionString {
public:
    TMsConnectionString() = default;
    // Reads "Name=value;Name={va;lue};Name=\"va;lue\"" (an item without "=" is skipped). Raises
    // naming the fault for an unterminated quote or brace and for text after a closing one.
    static TMsConnectionString Parse(std::string_view text);

    std::string Get(std::string_view name) const;    // trimmed value, empty when missing
    bool Has(std::string_view name) const;
    // Replaces the value in place (the first entry of that name; later duplicates are dropped);
    // an empty value removes the attribute; a new one is appended.
    void Set(std::string_view name, std::string_view value);
    void Remove(std::string_view name);
    std::string ToString() const;
    const std::vector<std::pair<std::string, std::string>>& Pairs() const { return pairs_; }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

std::string BuildMsConnectionString(bool integratedSecurity, std::string_view dataSource,
                                    std::string_view initialCatalog, std::string_view userName,
                                    std::string_view password);
std::string GetConnectionStringParam(std::string_view connectionString, std::string_view name);
std::string SetConnectionStringParam(std::string_view connectionString, std::string_view name,
                                     std::string_view value);

// ---- provider ----------------------------------------------------------------------------
// "SQLNCLI" stands for a native SQL Server ODBC driver, "SQLOLEDB" for the general one (FreeTDS
// on Linux); the ADO layer serves each provider with its own driver. Registration is read once
// from the ADO layer's provider list.
struct TMsProviderRegistration {
    bool Filled = false;
    bool NativeClient = false;   // "SQLNCLI"
    bool SqlOleDb = false;       // "SQLOLEDB"
};
// Classifies provider names ("SQLNCLI", "SQLOLEDB") and driver names.
TMsProviderRegistration ClassifyMsDrivers(const std::vector<std::string>& driverNames);
// The process-wide cache; the lister is replaceable for tests (the ADO layer's provider names by default).
using TDriverLister = std::function<std::vector<std::string>()>;
void SetMsDriverLister(TDriverLister lister);   // also empties the cache
const TMsProviderRegistration& GetMsProviderRegistration();
std::string GetMsProviderName();

// ---- version -----------------------------------------------------------------------------
// Name=value list in insertion order (a repeated name overwrites).
class TMsValueList {
public:
    void Clear() { entries_.clear(); }
    void Set(std::string_view name, std::string_view value);
    std::string Get(std::string_view name) const;
    bool Empty() const { return entries_.empty(); }
    const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// A materialised result: column names, whether each column holds text, and the rows.
struct TMsRows {
    std::vector<std::string> Names;
    std::vector<bool> IsText;
    std::vector<std::vector<TVariant>> Rows;
    int FieldIndex(std::string_view name) const;   // ASCII case ignored, -1 when missing
};

// Fills list from the rows of "EXEC master..xp_msver" (name and value columns found as the
// server's language gives them).
void ReadMsVersionRows(const TMsRows& rows, TMsValueList& list);
// The product version inside an @@VERSION text; "7.00.000" when none can be read.
std::string MsProductVersionFromVersionText(std::string_view versionText);
// The major version before the first "."; 0 for an empty text; raises for a non-number.
int MsMajorVersion(std::string_view productVersion);

// Right-trimmed text of a value (numbers as text, null as empty).
std::string MsValueText(const TVariant& value);

} // namespace orvex
