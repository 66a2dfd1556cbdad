/*
 * Reads and edits SQL Server connection strings as name and value pairs, picks a provider name
 * from the installed drivers, and works out a server's version from the text or rows it returned.
 * Connection string edits go from Parse through the pair list and back through the OLE DB writer,
 * so quoting is left to the ADO layer. The provider choice rests on process-wide state behind one
 * mutex, filled at the first request and emptied when the lister is replaced. The version
 * functions keep no state and work on values already fetched.
 */
#include "metadata/mssql/MsConnection.h"

#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "platform/ado/AdoConnectionString.h"
#include "platform/base/Blanks.h"
#include "platform/base/Exception.h"
#include "platform/base/Utf.h"

#include <charconv>
#include <mutex>

namespace orvex {

namespace {

// The result is a view into the argument, so it must not outlive that text.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsSpaceOrLineBreak(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpaceOrLineBreak(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

// ---- connection strings ------------------------------------------------------------------

TMsConnectionString TMsConnectionString::Parse(std::string_view text)
{
    // The ADO layer's reader, so the model reads a string as the connection will; the faults
    // are raised in the model's own words.
    TMsConnectionString result;
    // The first faulty attribute raises and the pairs gathered so far are lost, so a caller never
    // gets a half-read string. Both checks come before the name is moved out, because the messages
    // still need it.
    for (TConnectionAttribute& a : ReadConnectionAttributes(text)) {
        if (!a.Closed)
            throw Exception(FormatNamedString(
                "sMsConnectionValueNotClosed",
                "Connection string: the value of \"%s\" starting at position %d is not closed", a.Name,
                static_cast<std::int64_t>(a.InnerBegin))); // the opening quote's position, counted from 1
        if (a.TextAfterQuote)
            throw Exception(FormatNamedString("sMsConnectionTextAfterValue",
                                              "Connection string: unexpected text after the value of \"%s\"",
                                              a.Name));
        result.pairs_.emplace_back(std::move(a.Name), std::move(a.Value));
    }
    return result;
}

// The first entry of that name wins. An attribute with a blank value gives the same empty result
// as a missing one; Has tells them apart.
std::string TMsConnectionString::Get(std::string_view name) const
{
    for (const auto& [key, value] : pairs_)
        if (SameTextAscii(key, Trim(name)))
            return std::string(Trim(value));
    return {};
}

bool TMsConnectionString::Has(std::string_view name) const
{
    for (const auto& pair : pairs_)
        if (SameTextAscii(pair.first, Trim(name)))
            return true;
    return false;
}

void TMsConnectionString::Remove(std::string_view name)
{
    std::erase_if(pairs_, [&](const auto& pair) { return SameTextAscii(pair.first, Trim(name)); });
}

void TMsConnectionString::Set(std::string_view name, std::string_view value)
{
    if (value.empty()) {
        Remove(name);
        return;
    }
    // With A=1;B=2;a=3, setting A to 9 gives A=9;B=2: the first match keeps its place and its
    // spelling, and the later one is erased.
    bool placed = false;
    for (auto it = pairs_.begin(); it != pairs_.end();) {
        if (SameTextAscii(it->first, Trim(name))) {
            if (placed) {
                // Erasing already yields the next entry, so the increment below must be skipped or
                // an entry would be passed over.
                it = pairs_.erase(it);
                continue;
            }
            it->second = std::string(value);
            placed = true;
        }
        ++it;
    }
    if (!placed)
        pairs_.emplace_back(std::string(Trim(name)), std::string(value));
}

std::string TMsConnectionString::ToString() const
{
    return BuildOleDbConnectionString(pairs_);
}

std::string BuildMsConnectionString(bool integratedSecurity, std::string_view dataSource,
                                    std::string_view initialCatalog, std::string_view userName,
                                    std::string_view password)
{
    // These two are always written, empty or not.
    TConnectionPairs pairs{{"Data Source", std::string(dataSource)}, {"Initial Catalog", std::string(initialCatalog)}};
    // Integrated security wins over a given user name. A password is written only along with a
    // user name, so one given alone is dropped.
    if (integratedSecurity) {
        pairs.emplace_back("Integrated Security", "SSPI");
    } else if (!userName.empty()) {
        pairs.emplace_back("User ID", std::string(userName));
        if (!password.empty())
            pairs.emplace_back("Password", std::string(password));
    }
    return BuildOleDbConnectionString(pairs);
}

std::string GetConnectionStringParam(std::string_view connectionString, std::string_view name)
{
    return TMsConnectionString::Parse(connectionString).Get(name);
}

// The whole string is parsed and written anew, so malformed text raises here even when the fault
// lies in another attribute.
std::string SetConnectionStringParam(std::string_view connectionString, std::string_view name,
                                     std::string_view value)
{
    auto cs = TMsConnectionString::Parse(connectionString);
    cs.Set(name, value);
    return cs.ToString();
}

// ---- provider ----------------------------------------------------------------------------

TMsProviderRegistration ClassifyMsDrivers(const std::vector<std::string>& driverNames)
{
    TMsProviderRegistration r;
    r.Filled = true;
    for (const auto& name : driverNames) {
        const std::string lower = AsciiLower(name);
        // "sqlncli" is matched as a prefix, so "SQLNCLI11" counts as native. Each name sets at
        // most one flag, and names that fit neither test are ignored.
        if (lower.rfind("sqlncli", 0) == 0 || IsNativeSqlServerDriverName(name))
            r.NativeClient = true;
        else if (lower == "sqloledb" || lower.find("freetds") != std::string::npos || lower == "sql server" ||
                 lower == "tds")
            r.SqlOleDb = true;
    }
    return r;
}

namespace {
std::mutex gProviderMutex;
TMsProviderRegistration gProviders;
TDriverLister gLister;
} // namespace

std::vector<std::string> ListInstalledMsProviders();

void SetMsDriverLister(TDriverLister lister)
{
    std::lock_guard lock(gProviderMutex);
    gLister = std::move(lister);
    // Resetting Filled makes the next request list the drivers again with the new lister.
    gProviders = {};
}

const TMsProviderRegistration& GetMsProviderRegistration()
{
    std::lock_guard lock(gProviderMutex);
    if (!gProviders.Filled) {
        try {
            // The lister runs while the mutex is held, so it must not call
            // GetMsProviderRegistration or SetMsDriverLister itself: the mutex is not recursive.
            gProviders = ClassifyMsDrivers(gLister ? gLister() : ListInstalledMsProviders());
        } catch (const std::exception&) {
            gProviders = {};
            gProviders.Filled = true;   // a failure leaves both unregistered, counted as read
        }
    }
    return gProviders;
}

std::string GetMsProviderName()
{
    // "SQLOLEDB" is also the answer when neither provider is registered.
    return GetMsProviderRegistration().NativeClient ? "SQLNCLI" : "SQLOLEDB";
}

// ---- version -----------------------------------------------------------------------------

void TMsValueList::Set(std::string_view name, std::string_view value)
{
    // Names are compared exactly here, case included, unlike those of connection strings and
    // result columns.
    for (auto& entry : entries_)
        if (entry.first == name) {
            entry.second = std::string(value);
            return;
        }
    entries_.emplace_back(std::string(name), std::string(value));
}

std::string TMsValueList::Get(std::string_view name) const
{
    for (const auto& entry : entries_)
        if (entry.first == name)
            return entry.second;
    return {};
}

int TMsRows::FieldIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < Names.size(); ++i)
        if (SameTextAscii(Names[i], name))
            return static_cast<int>(i);
    return -1;
}

std::string MsValueText(const TVariant& value)
{
    if (IsNull(value))
        return {};
    if (const auto* s = std::get_if<std::string>(&value))
        return TrimTrailing(*s);
    // Booleans are written as 1 and 0 here and do not reach the general conversion.
    if (const auto* b = std::get_if<bool>(&value))
        return *b ? "1" : "0";
    return TrimTrailing(VariantToText(value));
}

void ReadMsVersionRows(const TMsRows& rows, TMsValueList& list)
{
    const int fields = static_cast<int>(rows.Names.size());
    int nameCol = rows.FieldIndex("Name");
    if (nameCol < 0)
        nameCol = rows.FieldIndex("Nom");
    if (nameCol < 0) {
        // Without a known heading, the name column is the one where some row holds "ProductName";
        // failing that, the second column is taken if there is one.
        for (const auto& row : rows.Rows) {
            for (int f = 0; f < static_cast<int>(row.size()) && nameCol < 0; ++f)
                if (SameTextAscii(Trim(MsValueText(row[f])), "ProductName"))
                    nameCol = f;
            if (nameCol >= 0)
                break;
        }
        if (nameCol < 0 && fields > 1)
            nameCol = 1;
    }
    int valueCol = rows.FieldIndex("Character_value");
    // Without a Character_value heading, the last column marked as text is used. Columns beyond
    // the end of IsText count as not text.
    for (int f = fields - 1; valueCol < 0 && f >= 0; --f)
        if (f < static_cast<int>(rows.IsText.size()) && rows.IsText[f])
            valueCol = f;
    if (nameCol < 0 || valueCol < 0)
        return;
    // Rows too short to hold both columns are skipped. Entries already in the list stay unless a
    // row repeats their name.
    for (const auto& row : rows.Rows)
        if (nameCol < static_cast<int>(row.size()) && valueCol < static_cast<int>(row.size()))
            list.Set(MsValueText(row[nameCol]), MsValueText(row[valueCol]));
}

std::string MsProductVersionFromVersionText(std::string_view versionText)
{
    std::string t(versionText);
    // "Microsoft SQL Server 2000 - 8.00.194 (Intel X86)" is cut after the first dash, then at the
    // next space, giving "8.00.194".
    const auto dash = t.find('-');
    if (dash != std::string::npos) {
        t = std::string(Trim(std::string_view(t).substr(dash + 1)));
    } else if (const auto dot = t.find('.'); dot != std::string::npos) {
        std::string found;
        // Without a dash, the search runs back from the first dot to the space before it: "SQL
        // Server 7.00.623 x" gives "7.00.623 x", and the cut below drops the " x". With no space
        // before the dot the fallback version is returned.
        for (std::size_t i = dot; i-- > 0;)
            if (t[i] == ' ') {
                found = t.substr(i + 1);
                break;
            }
        t = found;
    }
    std::string version;
    if (!t.empty())
        version = t.substr(0, t.find(' '));
    return version.empty() ? "7.00.000" : version;
}

int MsMajorVersion(std::string_view productVersion)
{
    const std::string_view major = productVersion.substr(0, productVersion.find('.'));
    if (major.empty())
        return 0;
    int value = 0;
    const auto [end, ec] = std::from_chars(major.data(), major.data() + major.size(), value);
    // The whole part before the dot must be a number that fits an int: "8.00.194" gives 8, while
    // "9a.0" or an overflowing number raises. An empty part gives 0, which the version tiers treat
    // as the newest server.
    if (ec != std::errc() || end != major.data() + major.size())
        throw Exception(
            FormatNamedString("sMsInvalidServerVersion", "'%s' is not a valid server version", productVersion));
    return value;
}

} // namespace orvex
