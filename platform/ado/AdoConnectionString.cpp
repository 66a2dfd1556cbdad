/*
 * Takes OLE DB connection strings apart, turns them into the target a connection is opened with,
 * and replaces the passwords inside them. One lenient reader feeds two paths: the strict parser
 * raises on the marks it leaves and passes pairs to the translation, while password replacement
 * uses the raw offsets to rewrite only the spans that change. Translation picks a branch by
 * provider name: a SQL Server driver, a wrapped ODBC string or an Access file. The driver settings
 * are process-wide and shared under one lock, so they must be set before the translation that
 * should use them.
 */
#include "platform/ado/AdoConnectionString.h"

#include "platform/ado/AdoErrors.h"
#include "platform/base/Blanks.h"
#include "platform/base/PlatformText.h"
#include "platform/base/Quoting.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace orvex {

namespace {

std::string Trim(std::string_view s) { return std::string(TrimBlanks(s)); }

// Blanks may follow a closing quote. An OLE DB value that begins or ends with one is written
// enclosed: this reader trims spaces and tabs from a value without quotes, providers may trim more.
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

std::string_view TrimWhiteSpace(std::string_view s)
{
    const std::size_t first = s.find_first_not_of(kWhiteSpace);
    // Text of nothing but white space has no first character to cut from; substr at npos would
    // throw.
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(kWhiteSpace) - first + 1);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

// Any other spelling, "1" or "on" included, counts as false, and the login then goes by user name
// and password.
bool IsTrue(const std::string& value)
{
    return SameTextAscii(value, "SSPI") || SameTextAscii(value, "true") || SameTextAscii(value, "yes");
}

// Guards both settings below; setters and readers may run on different threads.
std::mutex gDriverLock;
std::string gDriverSetting;
std::string gNativeDriverSetting;

// Tried from first to last by FreeTdsLibrary; the first path that exists wins.
const char* const kTdsLibraries[] = {
    "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so",
    "/usr/lib64/libtdsodbc.so", "/usr/lib/odbc/libtdsodbc.so", "/usr/local/lib/libtdsodbc.so",
};

// The driver manager's registered drivers, read once: they do not change while a run lasts.
bool FreeTdsRegistered()
{
    static const bool registered = [] {
        // A failing driver manager counts as "not registered". Since the exception is caught
        // inside the initializer, that answer is kept for the run as well; letting it out would
        // make the next call try again.
        try {
            for (const odbc::DriverInfo& d : odbc::ListDrivers())
                if (SameTextAscii(d.name, "FreeTDS"))
                    return true;
        } catch (const Exception&) {
        }
        return false;
    }();
    return registered;
}

std::string FreeTdsLibrary()
{
    // Looked up afresh on each call, unlike the registered drivers above.
    for (const char* path : kTdsLibraries)
        if (std::filesystem::exists(path))
            return path;
    return {};
}

} // namespace

// Splits each item at its first "=", so a value may hold further ones. In "A=1;B=x=y" the second
// attribute is B with value "x=y", ValueBegin 6 and ValueEnd 9. All offsets refer to the text
// passed in, which lets password replacement cut the same text.
std::vector<TConnectionAttribute> ReadConnectionAttributes(std::string_view text)
{
    std::vector<TConnectionAttribute> attributes;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Stopping at ";" as well keeps an item without "=" from swallowing the name of the next
        // one.
        std::size_t eq = i;
        while (eq < n && text[eq] != '=' && text[eq] != ';')
            ++eq;
        if (eq >= n || text[eq] == ';') {
            // A name without a value: skipped, as the providers do.
            i = eq + 1;
            continue;
        }
        TConnectionAttribute a;
        // Drivers skip any white space before a key, a line break too.
        a.Name = std::string(TrimWhiteSpace(text.substr(i, eq - i)));
        a.ValueBegin = eq + 1;
        std::size_t j = a.ValueBegin;
        while (j < n && (text[j] == ' ' || text[j] == '\t'))
            ++j;
        // A quote counts only as the first non-blank character of the value; in a"b it is plain
        // text.
        if (j < n && (text[j] == '"' || text[j] == '\'' || text[j] == '{')) {
            a.Quote = text[j];
            const char close = text[j] == '{' ? '}' : text[j];
            ++j;
            a.InnerBegin = j;
            // j moves past the closer here, so the inner text ends at j - 1. Without a closer
            // there is nothing to leave out and it ends at j.
            a.Closed = ReadEnclosedDoubled(text, j, close, a.Value);
            a.InnerEnd = a.Closed ? j - 1 : j;
            // Runs on to the ";" even when text follows the closer, so the next attribute starts
            // at the right place and the caller decides whether the stray text is an error.
            while (j < n && text[j] != ';') {
                if (!IsSpaceOrLineBreak(text[j]))
                    a.TextAfterQuote = true;
                ++j;
            }
        } else {
            const std::size_t start = j;
            while (j < n && text[j] != ';')
                ++j;
            // Only Value loses its trailing blanks; InnerEnd and ValueEnd still include them.
            a.Value = Trim(text.substr(start, j - start));
            a.InnerBegin = start;
            a.InnerEnd = j;
        }
        a.ValueEnd = j;
        attributes.push_back(std::move(a));
        // j may equal the length here. The loop then ends, and a closing ";" adds no empty
        // attribute.
        i = j + 1;
    }
    return attributes;
}

TConnectionPairs ParseOleDbConnectionString(std::string_view text)
{
    TConnectionPairs pairs;
    for (TConnectionAttribute& a : ReadConnectionAttributes(text)) {
        // The messages give the attribute's name but not its value, which could be a password.
        if (!a.Closed)
            throw EDatabaseError(FormatPlatformText(
                "sAdoUnclosedQuote", "The value of '{}' in the connection string has no closing quote.", a.Name));
        if (a.TextAfterQuote)
            throw EDatabaseError(FormatPlatformText(
                "sAdoTextAfterQuote", "The value of '{}' in the connection string has text after its closing quote.",
                a.Name));
        pairs.emplace_back(std::move(a.Name), std::move(a.Value));
    }
    return pairs;
}

std::string QuoteOleDbConnectionValue(std::string_view value)
{
    // Mirrors what the reader treats specially: a ";" anywhere, an opening quote or brace, and
    // blanks at either end. So a"b and x=y stay bare, a;b becomes "a;b", and an empty value is
    // written as nothing.
    if (value.find(';') == std::string_view::npos &&
        (value.empty() || (value.front() != '"' && value.front() != '\'' && value.front() != '{' &&
                           !IsSpaceOrLineBreak(value.front()) && !IsSpaceOrLineBreak(value.back()))))
        return std::string(value);
    return EncloseDoubled(value, '"', '"');
}

std::string BuildOleDbConnectionString(const TConnectionPairs& pairs)
{
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty())
            out += ';';
        out += name + "=" + QuoteOleDbConnectionValue(value);
    }
    return out;
}

std::string FindConnectionValue(const TConnectionPairs& pairs, std::initializer_list<std::string_view> names)
{
    // The order of the pairs decides, not the order of names: for "Server=a;Data Source=b" the
    // answer is "a" even when "Data Source" is listed first. A first match with an empty value
    // also ends the search.
    for (const auto& [key, value] : pairs)
        for (std::string_view n : names)
            if (SameTextAscii(key, n))
                return value;
    return {};
}

// Compares prefixes, so "SQLOLEDB.1" and "SQLNCLI11" match too.
bool IsSqlServerProvider(std::string_view provider)
{
    return StartsWithNoCase(provider, "SQLOLEDB") || StartsWithNoCase(provider, "SQLNCLI") ||
           StartsWithNoCase(provider, "MSOLEDBSQL");
}

void SetSqlServerOdbcDriver(std::string driver)
{
    std::lock_guard<std::mutex> guard(gDriverLock);
    gDriverSetting = std::move(driver);
}

std::string SqlServerOdbcDriver()
{
    // Read on each call; a variable that is set but empty counts as not set.
    if (const char* env = std::getenv(SqlServerDriverVariable); env && *env)
        return env;
    {
        // The lock covers only the copy of the setting and is released before the slower driver
        // lookups below.
        std::lock_guard<std::mutex> guard(gDriverLock);
        if (!gDriverSetting.empty())
            return gDriverSetting;
    }
    if (FreeTdsRegistered())
        return "FreeTDS";
    std::string path = FreeTdsLibrary();
    return path.empty() ? "FreeTDS" : path;
}

// "ODBC Driver 17 for SQL Server" matches by its beginning and its ending part, while a plain "SQL
// Server" does not. "native client" may stand anywhere in the name.
bool IsNativeSqlServerDriverName(std::string_view driverName)
{
    const std::string lower = AsciiLower(driverName);
    return lower.find("native client") != std::string::npos ||
           (lower.rfind("odbc driver", 0) == 0 && lower.find("for sql server") != std::string::npos);
}

void SetSqlServerNativeOdbcDriver(std::string driver)
{
    std::lock_guard<std::mutex> guard(gDriverLock);
    gNativeDriverSetting = std::move(driver);
}

std::string SqlServerNativeOdbcDriver()
{
    if (const char* env = std::getenv(SqlServerNativeDriverVariable); env && *env)
        return env;
    {
        std::lock_guard<std::mutex> guard(gDriverLock);
        if (!gNativeDriverSetting.empty())
            return gNativeDriverSetting;
    }
    // The list is asked for on each call, and the first match in the driver manager's order is
    // taken.
    try {
        for (const odbc::DriverInfo& d : odbc::ListDrivers())
            if (IsNativeSqlServerDriverName(d.name))
                return d.name;
    } catch (const Exception&) {
        // no driver manager answer: no native driver to offer
    }
    return {};
}

std::vector<std::string> AdoProviderNames()
{
    std::vector<std::string> names{"MSDASQL"};
    bool sqlServer = false;
    // A variable that is set counts as a driver being present; neither the driver manager nor the
    // library paths are checked then.
    if (const char* env = std::getenv(SqlServerDriverVariable); env && *env)
        sqlServer = true;
    else
        sqlServer = FreeTdsRegistered() || !FreeTdsLibrary().empty();
    if (sqlServer)
        names.emplace_back("SQLOLEDB");
    if (!SqlServerNativeOdbcDriver().empty())
        names.emplace_back("SQLNCLI");
    return names;
}

namespace {

// "host", "host,port", "host\instance", "tcp:host,port", "(local)", "."
void SplitDataSource(const std::string& dataSource, std::string& server, std::string& port)
{
    std::string ds = Trim(dataSource);
    if (StartsWithNoCase(ds, "tcp:"))
        ds = Trim(ds.substr(4));
    // The port is cut off before the instance, so "tcp:db1\DEV,1433" gives port "1433" and server
    // "db1\DEV". A comma with nothing after it raises, as does a second comma, because the port
    // text must be digits only.
    if (std::size_t comma = ds.find(','); comma != std::string::npos) {
        port = Trim(ds.substr(comma + 1));
        ds = Trim(ds.substr(0, comma));
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos)
            throw EDatabaseError(
                FormatPlatformText("sAdoBadPort", "The port '{}' of the data source '{}' is not a number.", port,
                                   dataSource));
    }
    std::string instance;
    if (std::size_t slash = ds.find('\\'); slash != std::string::npos) {
        // Keeps the backslash, so the host can be replaced on its own: ".\DEV" becomes
        // "localhost\DEV".
        instance = ds.substr(slash);
        ds = ds.substr(0, slash);
    }
    if (ds.empty() || ds == "." || SameTextAscii(ds, "(local)"))
        ds = "localhost";
    server = ds + instance;
}

// The native driver for the native providers when one is installed, else the general driver.
TAdoTarget SqlServerTarget(const TConnectionPairs& pairs, std::string_view provider)
{
    TAdoTarget t;
    t.SqlServer = true;
    std::string dataSource = FindConnectionValue(pairs, {"Data Source", "Server", "Address", "Addr", "Network Address"});
    std::string server, port;
    SplitDataSource(dataSource, server, port);
    // Messages show the data source as the user wrote it, or "localhost" when the string names
    // none.
    t.ServerText = dataSource.empty() ? server : dataSource;
    bool integrated = IsTrue(FindConnectionValue(pairs, {"Integrated Security", "Trusted_Connection"}));
    // Empty means the general driver serves this target; the choices below of driver, port form
    // and TDS settings all follow from it.
    const std::string native = StartsWithNoCase(provider, "SQLOLEDB") ? std::string() : SqlServerNativeOdbcDriver();
    // the native driver takes the port after a comma in SERVER and knows no TDS settings
    std::vector<std::pair<std::string, std::string>> odbc{
        {"DRIVER", native.empty() ? SqlServerOdbcDriver() : native},
        {"SERVER", native.empty() || port.empty() ? server : server + "," + port},
        {"PORT", native.empty() ? port : std::string()},
        {"DATABASE", FindConnectionValue(pairs, {"Initial Catalog", "Database"})},
    };
    // With an integrated login, a user name or password in the string is not passed on.
    if (integrated) {
        odbc.emplace_back("Trusted_Connection", "Yes");
    } else {
        odbc.emplace_back("UID", FindConnectionValue(pairs, {"User ID", "UID", "User"}));
        odbc.emplace_back("PWD", FindConnectionValue(pairs, {"Password", "PWD"}));
    }
    odbc.emplace_back("APP", FindConnectionValue(pairs, {"Application Name", "APP"}));
    odbc.emplace_back("WSID", FindConnectionValue(pairs, {"Workstation ID", "WSID"}));
    if (native.empty()) {
        odbc.emplace_back("TDS_Version", "7.4");
        odbc.emplace_back("ClientCharset", "UTF-8");
    }
    t.OdbcConnectionString = odbc::BuildConnectionString(odbc);
    return t;
}

TAdoTarget OdbcTarget(const TConnectionPairs& pairs)
{
    TAdoTarget t;
    std::string extended = FindConnectionValue(pairs, {"Extended Properties"});
    // A wrapped string is used alone; the other pairs are not merged into it.
    if (!extended.empty()) {
        // The wrapped ODBC string, as the user wrote it.
        t.OdbcConnectionString = extended;
        // A DSN replaces whatever was found before, while a DRIVER only fills an empty text.
        // "DRIVER=x;DSN=y" therefore shows "y" in either order.
        for (const auto& [k, v] : odbc::ParseConnectionString(extended))
            if (SameTextAscii(k, "DSN") || (t.ServerText.empty() && SameTextAscii(k, "DRIVER")))
                t.ServerText = v;
        return t;
    }
    std::vector<std::pair<std::string, std::string>> odbc;
    for (const auto& [key, value] : pairs) {
        // These mean something to OLE DB only and are left out of the ODBC string. Keys not
        // renamed below go through under their own names.
        if (SameTextAscii(key, "Provider") || SameTextAscii(key, "Persist Security Info"))
            continue;
        std::string k = key;
        if (SameTextAscii(key, "Data Source")) {
            k = "DSN";
            t.ServerText = value;
        } else if (SameTextAscii(key, "User ID")) {
            k = "UID";
        } else if (SameTextAscii(key, "Password")) {
            k = "PWD";
        } else if (SameTextAscii(key, "Initial Catalog")) {
            k = "DATABASE";
        } else if (SameTextAscii(key, "Connect Timeout")) {
            // Dropped here because TranslateAdoConnectionString reads it into ConnectTimeout.
            continue;
        }
        if (t.ServerText.empty() && (SameTextAscii(k, "DSN") || SameTextAscii(k, "DRIVER")))
            t.ServerText = value;
        odbc.emplace_back(k, value);
    }
    t.OdbcConnectionString = odbc::BuildConnectionString(odbc);
    return t;
}

} // namespace

TAdoTarget TranslateAdoConnectionString(const std::string& connectionString, const std::string& provider)
{
    TConnectionPairs pairs = ParseOleDbConnectionString(connectionString);
    // An explicit provider wins over the one in the string. The string is parsed first, so a
    // malformed one raises before its provider is looked at.
    std::string name = Trim(provider.empty() ? FindConnectionValue(pairs, {"Provider"}) : provider);
    if (name.empty())
        name = "MSDASQL";
    TAdoTarget t;
    if (IsSqlServerProvider(name)) {
        t = SqlServerTarget(pairs, name);
    } else if (StartsWithNoCase(name, "MSDASQL")) {
        t = OdbcTarget(pairs);
    } else if (StartsWithNoCase(name, "Microsoft.Jet.OLEDB") || StartsWithNoCase(name, "Microsoft.ACE.OLEDB")) {
        // OdbcConnectionString stays empty for this kind; callers must look at Kind before using
        // it.
        t.Kind = TAdoTargetKind::Access;
        t.AccessFile = FindConnectionValue(pairs, {"Data Source"});
        t.AccessUser = FindConnectionValue(pairs, {"User ID"});
        t.AccessPassword = FindConnectionValue(pairs, {"Password"});
        t.AccessDatabasePassword = FindConnectionValue(pairs, {"Jet OLEDB:Database Password"});
        t.ServerText = t.AccessFile;
    } else {
        throw EDatabaseError(
            FormatPlatformText("sAdoProviderNotAvailable", "Provider '{}' is not available on this system.", name));
    }
    // Set after the branches, because two of them assign the whole target and would wipe an
    // earlier value.
    t.Provider = name;
    std::string timeout = FindConnectionValue(pairs, {"Connect Timeout", "Connection Timeout"});
    if (!timeout.empty()) {
        // Six digits at most keep the number at 999999 or below, which atoi can return without
        // overflow. A sign is refused as a non-digit, so -1 keeps its meaning of "not given".
        if (timeout.find_first_not_of("0123456789") != std::string::npos || timeout.size() > 6)
            throw EDatabaseError(FormatPlatformText(
                "sAdoBadConnectTimeout",
                "The connect timeout '{}' of the connection string is not a number of seconds.", timeout));
        t.ConnectTimeout = std::atoi(timeout.c_str());
    }
    return t;
}

bool IsConnectionPasswordKey(std::string_view key)
{
    static constexpr std::string_view keys[] = {"Password", "PWD", "PWD1", "PWD2", "PWD3", "TLSKEYPWD", "sslpassword",
                                                 "Jet OLEDB:Database Password", "Jet OLEDB:New Database Password"};
    for (std::string_view k : keys)
        if (SameTextAscii(key, k))
            return true;
    return false;
}

namespace {

// How deep values inside values are read; a value nested deeper that still holds an attribute
// is taken for a secret as a whole.
constexpr int kMaxNesting = 8;

// In "sslmode=require password=x" the reader finds the name "sslmode" with the value "require
// password=x". That value holds a "=", so it is read one level deeper, where the name is "require
// password" and its last word decides.
bool IsNestedPasswordKey(std::string_view name)
{
    // Options separated by white space ("sslmode=require password=x", line breaks too, as libpq
    // reads them) read as "require password".
    const std::size_t blank = name.find_last_of(kWhiteSpace);
    return IsConnectionPasswordKey(name) || (blank != std::string_view::npos && IsConnectionPasswordKey(name.substr(blank + 1)));
}

// A password typed with a bare ";" in it ("PWD=ab;cd") leaves pieces without "=" behind it, which
// no reader takes for an attribute: they are the rest of the password, up to the next piece
// that is an attribute or holds nothing.
std::size_t PasswordEnd(std::string_view text, std::size_t end)
{
    // For "PWD=ab;cd;UID=x" end starts at 6, the piece "cd" moves it to 9, and "UID=x" stops it
    // there, so the whole "ab;cd" counts as the password.
    while (end < text.size()) {
        std::size_t next = text.find(';', end + 1);
        if (next == std::string_view::npos)
            next = text.size();
        const std::string_view piece = text.substr(end + 1, next - end - 1);
        if (piece.find('=') != std::string_view::npos || TrimWhiteSpace(piece).empty())
            break;
        end = next;
    }
    return end;
}

// Copies the text in order: what lies between copied and the next changed value goes out as it
// stands, then the new value. Nested values go through the same function with depth one higher.
std::string ReplacePasswordsAt(std::string_view text, const std::function<std::string(std::string_view)>& replace,
                               int depth)
{
    std::string out;
    std::size_t copied = 0;
    for (const TConnectionAttribute& a : ReadConnectionAttributes(text)) {
        const bool password = depth == 0 ? IsConnectionPasswordKey(a.Name) : IsNestedPasswordKey(a.Name);
        // A quoted password already ends where its quoting says, so only a bare one is stretched
        // over the pieces behind it. The reader skips those pieces too, so no later attribute
        // begins before copied.
        const std::size_t valueEnd = password && !a.Quote ? PasswordEnd(text, a.ValueEnd) : a.ValueEnd;
        if (valueEnd == a.ValueBegin)
            continue;
        std::string value;
        if (password) {
            value = replace(text.substr(a.ValueBegin, valueEnd - a.ValueBegin));
        } else if (a.Value.find('=') == std::string::npos) {
            // Without a "=" the value cannot hold an attribute, so there is nothing to look for
            // inside.
            continue;
        } else if (depth >= kMaxNesting) {
            // Bounds the recursion; what is too deep to read is hidden rather than passed through.
            value = replace(text.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin));
        } else {
            std::string inner = ReplacePasswordsAt(a.Value, replace, depth + 1);
            // Leaves an unchanged value exactly as written, including its blanks and its choice of
            // quoting.
            if (inner == a.Value)
                continue;
            // Written back in the value's own quoting.
            value.assign(text.substr(a.ValueBegin, a.InnerBegin - a.ValueBegin));
            if (a.Quote) {
                // The reader turned doubled closers into single ones, so they are doubled again;
                // otherwise the first one inside would end the value early. The text from InnerEnd
                // on brings back the closer itself, or nothing when it was missing.
                value += DoubleChar(inner, a.Quote == '{' ? '}' : a.Quote);
                value.append(text.substr(a.InnerEnd, a.ValueEnd - a.InnerEnd));
            } else {
                // The replacement may have brought in a ";" or a leading quote, which a bare value
                // could not carry.
                value += QuoteOleDbConnectionValue(inner);
            }
        }
        out.append(text.substr(copied, a.ValueBegin - copied));
        out += value;
        copied = valueEnd;
    }
    // A replaced value ends at least one character into the text, so zero means that nothing was
    // replaced.
    if (copied == 0)
        return std::string(text);
    out.append(text.substr(copied));
    return out;
}

} // namespace

std::string ReplaceConnectionPasswords(std::string_view connectionString,
                                       const std::function<std::string(std::string_view)>& replace)
{
    return ReplacePasswordsAt(connectionString, replace, 0);
}

std::string MaskConnectionSecrets(std::string_view connectionString)
{
    // The quotes belong to the raw value and go with it: PWD="a;b";UID=u becomes PWD=***;UID=u.
    // The fixed text also hides the length of the password.
    return ReplaceConnectionPasswords(connectionString, [](std::string_view) { return std::string("***"); });
}

} // namespace orvex
