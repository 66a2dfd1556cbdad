/*
 * Wraps the ODBC driver manager in C++ objects that turn failed return codes into exceptions
 * carrying the diagnostic records. A connection string is first expanded from its file data
 * source, then used to find the driver library and decide between wide and narrow calls;
 * Connection keeps that choice and its statements take it over. Connection and Statement share a
 * locked registry, so that a disconnect can free statement handles while the Statement objects
 * live on. Results are read by fetching a row and then getting or binding its columns.
 */
#include "platform/odbc/Odbc.h"
#include "platform/odbc/OdbcInstaller.h"

#include "platform/base/PlatformText.h"
#include "platform/base/Quoting.h"
#include "platform/base/Utf.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <odbcinst.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>

namespace orvex::odbc {

// WideArg, FromWide and the data readers cast pointers between SQLWCHAR and char16_t; with a
// 4-byte SQLWCHAR those casts would read and write the wrong units.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use UTF-16 SQLWCHAR");

namespace {

// Wide text for the driver manager; the buffer lives as long as the returned string.
struct WideArg {
    std::u16string text;
    // Keeps an absent argument apart from an empty one: absent gives a null pointer, while ""
    // gives a valid pointer with length 0. Catalog functions treat the two differently, null
    // meaning no restriction.
    bool null = false;
    explicit WideArg(const std::string& s) : text(Utf8ToUtf16(s)) {}
    explicit WideArg(const OptText& s) : text(s ? Utf8ToUtf16(*s) : std::u16string()), null(!s) {}
    SQLWCHAR* Ptr() { return null ? nullptr : reinterpret_cast<SQLWCHAR*>(text.data()); }
    SQLSMALLINT Len() const { return null ? 0 : static_cast<SQLSMALLINT>(text.size()); }
    SQLINTEGER LenI() const { return null ? 0 : static_cast<SQLINTEGER>(text.size()); }
};

// UTF-8 text for a driver without wide entry points.
struct NarrowArg {
    // Holds its own copy because the ODBC calls take a non-const pointer; Ptr is valid as long as
    // this object is, so it must outlive the call it is passed to.
    std::string text;
    bool null = false;
    explicit NarrowArg(const std::string& s) : text(s) {}
    explicit NarrowArg(const OptText& s) : text(s ? *s : std::string()), null(!s) {}
    SQLCHAR* Ptr() { return null ? nullptr : reinterpret_cast<SQLCHAR*>(text.data()); }
    SQLSMALLINT Len() const { return null ? 0 : static_cast<SQLSMALLINT>(text.size()); }
    SQLINTEGER LenI() const { return null ? 0 : static_cast<SQLINTEGER>(text.size()); }
};

// The count is in UTF-16 units. Callers that read text buffers pass WideLen of the buffer rather
// than the length the driver reported, since a reported length may exceed what was written.
std::string FromWide(const SQLWCHAR* text, std::size_t chars)
{
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), chars));
}

// Length of a zero-terminated wide buffer, bounded by its capacity.
std::size_t WideLen(const SQLWCHAR* text, std::size_t capacity)
{
    std::size_t n = 0;
    while (n < capacity && text[n] != 0)
        ++n;
    return n;
}

// Going through 32 bits prints a negative code as its two's complement pattern: -1 becomes
// FFFFFFFF instead of a minus sign and a digit, and 255 becomes FF.
std::string Hex32(std::int64_t value)
{
    return fmt::format("{:X}", static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
}

// SQL_NO_DATA does not count as success here, so callers for whom it is a normal answer must test
// for it before they ask this.
bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

} // namespace

// Walks the records of a handle from number 1 until the driver manager answers something other
// than success, normally SQL_NO_DATA. It must run before another ODBC call on the same handle,
// because such a call discards the records. A null handle gives an empty list.
std::vector<DiagRecord> ReadDiagRecords(HandleType type, void* handle, bool wide)
{
    std::vector<DiagRecord> records;
    if (!handle)
        return records;
    for (SQLSMALLINT i = 1;; ++i) {
        DiagRecord r;
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc;
        if (wide) {
            // An SQLSTATE has five characters; the sixth element is for the terminator.
            SQLWCHAR state[6] = {};
            std::vector<SQLWCHAR> message(1024);
            rc = SQLGetDiagRecW(static_cast<SQLSMALLINT>(type), handle, i, state, &native, message.data(),
                                static_cast<SQLSMALLINT>(message.size()), &length);
            // The reported length leaves out the terminator, so a length equal to the buffer size
            // already means a cut message. For 1500 units against a buffer of 1024, the second
            // call gets a buffer of 1501.
            if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
                // A long message: read it again whole rather than stopping the walk.
                message.assign(static_cast<std::size_t>(length) + 1, 0);
                rc = SQLGetDiagRecW(static_cast<SQLSMALLINT>(type), handle, i, state, &native, message.data(),
                                    static_cast<SQLSMALLINT>(message.size()), &length);
            }
            if (!Succeeded(rc))
                break;
            r.state = FromWide(state, WideLen(state, 5));
            r.message = FromWide(message.data(), WideLen(message.data(), message.size()));
        } else {
            SQLCHAR state[6] = {};
            std::vector<SQLCHAR> message(2048);
            rc = SQLGetDiagRec(static_cast<SQLSMALLINT>(type), handle, i, state, &native, message.data(),
                               static_cast<SQLSMALLINT>(message.size()), &length);
            if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
                message.assign(static_cast<std::size_t>(length) + 1, 0);
                rc = SQLGetDiagRec(static_cast<SQLSMALLINT>(type), handle, i, state, &native, message.data(),
                                   static_cast<SQLSMALLINT>(message.size()), &length);
            }
            if (!Succeeded(rc))
                break;
            r.state = reinterpret_cast<const char*>(state);
            // Through the converter so that invalid UTF-8 cannot travel on.
            r.message = Utf16ToUtf8(Utf8ToUtf16(reinterpret_cast<const char*>(message.data())));
        }
        r.nativeError = native;
        records.push_back(std::move(r));
    }
    return records;
}

namespace {

// Renders the records for display, with a blank line between two of them, since each one already
// ends in a line break. With the default labels, a record with message "m", native error 255 and
// state 42000 becomes the lines "m", "Error code: FF" and "SQLSTATE: 42000". A native error of 0
// leaves its line out.
std::string RecordsText(const std::vector<DiagRecord>& records)
{
    std::string text;
    for (const auto& r : records) {
        if (!text.empty())
            text += "\r\n";
        // The driver's message passes unchanged; only the labels are this layer's own.
        text += r.message.empty() ? PlatformText("sOdbcUnknownError", "Unknown ODBC error.") : r.message;
        text += "\r\n";
        if (r.nativeError != 0)
            text += FormatPlatformText("sOdbcErrorCode", "Error code: {}", Hex32(r.nativeError)) + "\r\n";
        text += FormatPlatformText("sOdbcSqlState", "SQLSTATE: {}", r.state) + "\r\n";
    }
    return text;
}

// Names return codes that come without diagnostic records being read. The constants are given by
// their symbolic names; an unlisted code is shown in hex, so -1 would read FFFFFFFF.
std::string CodeText(int rc)
{
    switch (rc) {
    case SQL_STILL_EXECUTING: return "SQL_STILL_EXECUTING";
    case SQL_NEED_DATA: return "SQL_NEED_DATA";
    case SQL_NO_DATA: return "SQL_NO_DATA";
    case SQL_INVALID_HANDLE: return "SQL_INVALID_HANDLE";
    default: return FormatPlatformText("sOdbcUnknownReturnCode", "Unknown ODBC error. SQL return code: {}.", Hex32(rc));
    }
}

// Turns a return code into an EOdbcError. The records are read from the handle at this point, so
// nothing may call ODBC on that handle between the failing call and this one. The handle must be
// the one the failing call reports on: for a failed allocation that is the parent, as in the
// constructor of Connection.
[[noreturn]] void Throw(int rc, HandleType type, void* handle, bool wide = true)
{
    std::vector<DiagRecord> records;
    std::string text;
    if (rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO) {
        records = ReadDiagRecords(type, handle, wide);
        text = RecordsText(records);
    }
    // An error without diagnostic records still fails loudly.
    if (text.empty())
        text = CodeText(rc);
    throw EOdbcError(text, rc, std::move(records));
}

} // namespace

// Gives the text without throwing. Unlike Check, it also yields the records of
// SQL_SUCCESS_WITH_INFO, which makes warnings readable; the result is empty for plain success and
// when the handle holds no records.
std::string ErrorText(int returnCode, HandleType type, void* handle, bool wide)
{
    if (returnCode == SQL_SUCCESS)
        return {};
    if (returnCode == SQL_ERROR || returnCode == SQL_SUCCESS_WITH_INFO)
        return RecordsText(ReadDiagRecords(type, handle, wide));
    return CodeText(returnCode);
}

// Lets SQL_SUCCESS_WITH_INFO pass silently but throws on SQL_NO_DATA. That is why the execute and
// fetch methods look for SQL_NO_DATA before they come here.
void Check(int returnCode, HandleType type, void* handle, bool wide)
{
    if (!Succeeded(static_cast<SQLRETURN>(returnCode)))
        Throw(returnCode, type, handle, wide);
}

namespace {

// Reads one key of an ODBC ini file, and answers an empty string both for a missing key and for an
// empty value, as the default passed is "".
std::string Profile(const std::string& section, const char* key, const char* file)
{
    char value[1024] = {};
    std::lock_guard guard(InstallerLock());
    int n = SQLGetPrivateProfileString(section.c_str(), key, "", value, sizeof value, file);
    // The returned count is clamped to 1023 at most, so that a count at or above the buffer size
    // cannot make the string read past the array.
    return n > 0 ? std::string(value, static_cast<std::size_t>(n) < sizeof value ? static_cast<std::size_t>(n) : sizeof value - 1)
                 : std::string();
}

} // namespace

std::string DataSourceAttribute(const std::string& dataSource, const std::string& key)
{
    return Profile(dataSource, key.c_str(), "odbc.ini");
}

// Reads one key from the [ODBC] section of a file data source. A file or key that cannot be read
// gives an empty string, which ExpandFileDataSource takes as nothing to add.
std::string FileDataSourceAttribute(const std::string& fileName, const std::string& key)
{
    char value[4096 + 1] = {};
    WORD length = 0;
    std::lock_guard guard(InstallerLock());
    if (!SQLReadFileDSN(fileName.c_str(), "ODBC", key.c_str(), value, sizeof value - 1, &length))
        return {};
    return value;
}

// Replaces FILEDSN by the attributes stored in that file. With the file holding DRIVER=X and
// UID=you, "FILEDSN=a.dsn;UID=me" becomes "UID=me;DRIVER=X;": the given UID stays and the file's
// is skipped. Whatever goes wrong on the way, the given string is returned unchanged, so the
// connect call itself produces the error the user sees.
std::string ExpandFileDataSource(const std::string& connectionString)
{
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string file;
    try {
        attributes = ParseConnectionString(connectionString);
    } catch (const Exception&) {
        return connectionString; // the driver manager reports it
    }
    for (const auto& [key, value] : attributes) {
        if (SameTextAscii(key, "DSN") && file.empty())
            return connectionString; // the first of DSN and FILEDSN is the one used
        if (SameTextAscii(key, "FILEDSN"))
            file = value;
    }
    if (file.empty())
        return connectionString;
    // The file's keys, as "key=value;" pairs (a value may hold a ';': each key's value is read
    // on its own, and a piece that names no key of the file is left out).
    std::vector<char> list(32768);
    WORD length = 0;
    {
        // The lock covers just this block because FileDataSourceAttribute, called in the loop
        // below, takes the same InstallerLock itself.
        std::lock_guard guard(InstallerLock());
        if (!SQLReadFileDSN(file.c_str(), "ODBC", nullptr, list.data(), static_cast<WORD>(list.size() - 1), &length))
            return connectionString; // the driver manager names the file that cannot be read
    }
    const std::string keys(list.data(), std::min<std::size_t>(length, list.size() - 1));
    std::vector<std::pair<std::string, std::string>> expanded;
    // The attributes are moved out here and the vector is not read again; the fallback at the end
    // uses the untouched parameter instead.
    for (auto& attribute : attributes)
        if (!SameTextAscii(attribute.first, "FILEDSN"))
            expanded.push_back(std::move(attribute));
    for (std::size_t start = 0; start < keys.size();) {
        std::size_t end = keys.find(';', start);
        if (end == std::string::npos)
            end = keys.size();
        const std::string piece = keys.substr(start, end - start);
        // For the last piece this sets start to one past the size, which ends the loop.
        start = end + 1;
        const std::size_t eq = piece.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        const std::string key = piece.substr(0, eq);
        // The connection string's own attributes come first.
        if (std::any_of(expanded.begin(), expanded.end(), [&](const auto& a) { return SameTextAscii(a.first, key); }))
            continue;
        std::string value = FileDataSourceAttribute(file, key);
        if (!value.empty())
            expanded.emplace_back(key, std::move(value));
    }
    try {
        return BuildConnectionString(expanded);
    } catch (const Exception&) {
        return connectionString;
    }
}

// Braces are needed when a reader would otherwise take part of the value as syntax, or when the
// value starts or ends with a space. So "abc" passes as it is, while "a;b" and " abc" are
// enclosed. An empty value stays empty; the size test must come before front and back, which need
// a character.
std::string QuoteConnectionValue(std::string_view value)
{
    if (value.find_first_of(";={}") == std::string_view::npos &&
        (value.empty() || (value.front() != ' ' && value.back() != ' ')))
        return std::string(value);
    return EncloseDoubled(value, '{', '}');
}

// Joins the pairs in their order, giving for example "DSN=a;PWD={x;y};". Names cannot be quoted
// the way values can, so one that is empty or holds a syntax character is refused with an
// exception.
std::string BuildConnectionString(const std::vector<std::pair<std::string, std::string>>& attributes)
{
    std::string out;
    for (const auto& [key, value] : attributes) {
        // This test comes first, so an attribute without a value is dropped before its name is
        // looked at.
        if (value.empty())
            continue;
        if (key.empty() || key.find_first_of(";={}") != std::string::npos)
            throw Exception(FormatPlatformText("sOdbcBadConnectionAttributeName",
                                               "Invalid connection attribute name \"{}\"", key));
        out += key + "=" + QuoteConnectionValue(value) + ";";
    }
    return out;
}

namespace {

// The library of the driver a connection string (its file data source read into it) names.
std::string DriverLibraryOf(const std::string& connectionString)
{
    std::string driver, dsn;
    try {
        for (const auto& [key, value] : ParseConnectionString(connectionString)) {
            if (SameTextAscii(key, "DRIVER"))
                driver = value;
            else if (SameTextAscii(key, "DSN"))
                dsn = value;
        }
    } catch (const Exception&) {
        return {};
    }
    // A DRIVER attribute wins over the data source; odbc.ini is asked when the string gives a DSN
    // alone.
    if (driver.empty() && !dsn.empty())
        driver = Profile(dsn, "Driver", "odbc.ini");
    // A value with a slash is taken as the library's path. One without is a driver name, to be
    // looked up in odbcinst.ini, where Driver64 is preferred to Driver. The result is empty if
    // neither is set.
    if (driver.empty() || driver.find('/') != std::string::npos)
        return driver;
    std::string path = Profile(driver, "Driver64", "odbcinst.ini");
    return path.empty() ? Profile(driver, "Driver", "odbcinst.ini") : path;
}

} // namespace

std::string DriverLibrary(const std::string& connectionString)
{
    return DriverLibraryOf(ExpandFileDataSource(connectionString));
}

// Decides whether Connection uses the W functions. It expects a string already expanded by
// ExpandFileDataSource, as Connect passes it, because a bare FILEDSN names no driver here. If the
// library cannot be determined or opened, the answer is true, the wide calls being the default.
bool DriverHasWideCalls(const std::string& connectionString)
{
    const std::string path = DriverLibraryOf(connectionString);
    if (path.empty())
        return true;
    // Asked on every connect, from any thread: each driver library is opened once to look.
    static std::mutex lock;
    // Keyed by library path, so data sources that share a driver share one entry. The lock is held
    // through dlopen as well, which keeps two threads from probing the same library at once.
    static std::map<std::string, bool> known;
    std::lock_guard guard(lock);
    if (auto it = known.find(path); it != known.end())
        return it->second;
    void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return true; // not remembered: the library may be installed later
    // This one function stands for the whole wide interface: a driver that exports it is driven
    // with wide calls throughout.
    const bool wide = dlsym(library, "SQLExecDirectW") != nullptr;
    // Kept loaded (not closed): the driver manager loads it next, for the connection, and then
    // finds it there instead of mapping and relocating it and its libraries a second time.
    known.emplace(path, wide);
    return wide;
}

// ---------------------------------------------------------------------------------------------
// Connection strings

std::vector<std::pair<std::string, std::string>> ParseConnectionString(const std::string& text)
{
    // Pairs are kept in order and duplicates are kept too; callers decide which one counts. In
    // "DSN=a; PWD={x;y}" the first value ends at index 5, the separator and the space are skipped,
    // and the brace makes "x;y" one value although it holds a semicolon.
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // Skips empty attributes and the spaces before a name, so ";; A=1" gives the single pair A
        // and 1.
        while (i < n && (text[i] == ';' || text[i] == ' '))
            ++i;
        if (i >= n)
            break;
        std::size_t eq = text.find('=', i);
        // The rest of the string may be the rest of a password typed with a ";" in it: the
        // message names where it stands, never what it holds.
        if (eq == std::string::npos)
            throw Exception(FormatPlatformText("sOdbcConnectionAttributeWithoutEquals",
                                               "Connection string attribute without \"=\" at position {}{}", i + 1,
                                               out.empty() ? std::string()
                                                           : FormatPlatformText("sOdbcConnectionAttributeAfter",
                                                                                " (after \"{}\")", out.back().first)));
        // Spaces before the "=" are trimmed from the name. Those after it belong to an unbraced
        // value and stay.
        std::string key = text.substr(i, eq - i);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        i = eq + 1;
        std::string value;
        if (i < n && text[i] == '{') {
            ++i;
            // Reads from just after the opening brace and is expected to leave i behind the
            // closing one. A value that is not closed is refused, as its end cannot be known.
            if (!ReadEnclosedDoubled(text, i, '}', value))
                throw Exception(FormatPlatformText("sOdbcUnclosedBrace",
                                                   "Unclosed brace in the value of connection attribute \"{}\"", key));
            // Anything between the closing brace and the next semicolon is ignored.
            while (i < n && text[i] != ';')
                ++i;
        } else {
            std::size_t end = text.find(';', i);
            if (end == std::string::npos)
                end = n;
            value = text.substr(i, end - i);
            i = end;
        }
        out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Environment

Environment::Environment()
{
    SQLHENV env = SQL_NULL_HENV;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    if (!Succeeded(rc))
        throw Exception(PlatformText("sOdbcNoEnvironment",
                                     "Can not allocate the ODBC environment. Is the ODBC driver manager installed?"));
    handle_ = env;
    // The version has to be set before a connection handle can be allocated from this environment;
    // the driver manager refuses the allocation otherwise.
    rc = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!Succeeded(rc)) {
        // The text is read before the handle is freed, since the records belong to the handle. The
        // handle must be freed here because a constructor that throws gets no destructor call.
        std::string text = ErrorText(rc, HandleType::Env, env);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        handle_ = nullptr;
        throw EOdbcError(text, rc, {});
    }
}

Environment::~Environment()
{
    if (handle_)
        SQLFreeHandle(SQL_HANDLE_ENV, handle_);
}

std::shared_ptr<Environment> Environment::Shared()
{
    static std::mutex guard;
    // A weak pointer lets the environment go when its last user does, and the next caller creates
    // a new one. The mutex keeps two threads from each creating their own at the same time.
    static std::weak_ptr<Environment> current;
    std::lock_guard<std::mutex> lock(guard);
    auto env = current.lock();
    if (!env) {
        env = std::make_shared<Environment>();
        current = env;
    }
    return env;
}

std::vector<DataSourceInfo> ListDataSources(DataSourceScope scope)
{
    auto env = Environment::Shared();
    std::vector<DataSourceInfo> out;
    // The first call chooses the scope; SQL_FETCH_NEXT then continues within it. The position is
    // kept in the environment handle, not in this function.
    SQLUSMALLINT direction = scope == DataSourceScope::User     ? SQL_FETCH_FIRST_USER
                             : scope == DataSourceScope::System ? SQL_FETCH_FIRST_SYSTEM
                                                                : SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR name[SQL_MAX_DSN_LENGTH * 4 + 1] = {};
        SQLWCHAR driver[1024] = {};
        SQLSMALLINT nameLen = 0, driverLen = 0;
        SQLRETURN rc = SQLDataSourcesW(env->Handle(), direction, name, SQL_MAX_DSN_LENGTH * 4 + 1, &nameLen,
                                       driver, 1024, &driverLen);
        if (rc == SQL_NO_DATA)
            break;
        if (!Succeeded(rc))
            Throw(rc, HandleType::Env, env->Handle());
        out.push_back({FromWide(name, WideLen(name, sizeof name / sizeof name[0])),
                       FromWide(driver, WideLen(driver, 1024))});
        direction = SQL_FETCH_NEXT;
    }
    return out;
}

std::vector<DriverInfo> ListDrivers()
{
    auto env = Environment::Shared();
    std::vector<DriverInfo> out;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        // Held on the heap because the attribute buffer alone takes 16 KiB. Fresh vectors are
        // zeroed on each turn, which guarantees that the walk over the attributes finds an end.
        std::vector<SQLWCHAR> name(1024), attrs(8192);
        SQLSMALLINT nameLen = 0, attrsLen = 0;
        SQLRETURN rc = SQLDriversW(env->Handle(), direction, name.data(), static_cast<SQLSMALLINT>(name.size()),
                                   &nameLen, attrs.data(), static_cast<SQLSMALLINT>(attrs.size()), &attrsLen);
        if (rc == SQL_NO_DATA)
            break;
        if (!Succeeded(rc))
            Throw(rc, HandleType::Env, env->Handle());
        DriverInfo d;
        d.name = FromWide(name.data(), WideLen(name.data(), name.size()));
        // "key=value\0key=value\0\0"
        std::size_t i = 0;
        while (i < attrs.size() && attrs[i] != 0) {
            // For "a=1", zero, "b=2", two zeros, i goes from 0 to 4 to 8, where the second zero
            // ends the list. An entry without "=" is passed over.
            std::size_t len = WideLen(attrs.data() + i, attrs.size() - i);
            std::string entry = FromWide(attrs.data() + i, len);
            auto eq = entry.find('=');
            if (eq != std::string::npos)
                d.attributes.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
            i += len + 1;
        }
        out.push_back(std::move(d));
        direction = SQL_FETCH_NEXT;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Connection

struct Connection::StatementRegistry {
    // Guards the list and also the handle_ of the statements in it: a disconnect clears those
    // handles while the Statement objects may be on their way out in another thread. Each
    // Statement holds the registry through a shared pointer, so the mutex outlives the Connection
    // for statements destroyed later.
    std::mutex mutex;
    std::vector<Statement*> live;
};

Connection::Connection(std::shared_ptr<Environment> env)
    : env_(std::move(env)), statements_(std::make_shared<StatementRegistry>())
{
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, env_->Handle(), &dbc);
    // The new handle does not exist on failure, so the records are read from the environment it
    // was to be allocated from.
    if (!Succeeded(rc))
        Throw(rc, HandleType::Env, env_->Handle());
    handle_ = dbc;
}

Connection::~Connection()
{
    if (connected_) {
        try {
            // Disconnect releases the registry mutex as its exception unwinds, which is what
            // allows the second attempt below to lock it again.
            Disconnect();
        } catch (const std::exception&) {
            // Handled below; nothing can be reported from a destructor.
        }
    }
    if (connected_) {
        // The driver refused to disconnect: the statements go first (one waiting for data or
        // still executing is cancelled), then the transaction, then the connection.
        std::lock_guard<std::mutex> lock(statements_->mutex);
        FreeStatements(true);
        ForgetStatements();
        // An open transaction makes the driver manager refuse a disconnect, so it is rolled back
        // before the last try. Results are not checked here, as a destructor has nobody to tell.
        SQLEndTran(SQL_HANDLE_DBC, handle_, SQL_ROLLBACK);
        if (Succeeded(SQLDisconnect(handle_)))
            connected_ = false;
    }
    // A handle that is still connected cannot be freed; it is left to the driver manager
    // rather than freed in a state where freeing fails or corrupts its lists.
    if (!connected_)
        SQLFreeHandle(SQL_HANDLE_DBC, handle_);
}

// Closes and frees the registered statements, and with cancel also stops what they are doing
// first. The caller must hold the registry's mutex. A freed statement gets a null handle_, by
// which Handle and the destructor know that the handle is gone; one that cannot be freed stays in
// the list with its handle.
void Connection::FreeStatements(bool cancel)
{
    auto& live = statements_->live;
    for (auto it = live.begin(); it != live.end();) {
        Statement* statement = *it;
        if (cancel)
            SQLCancel(statement->handle_);
        SQLFreeStmt(statement->handle_, SQL_CLOSE);
        if (Succeeded(SQLFreeHandle(SQL_HANDLE_STMT, statement->handle_))) {
            statement->handle_ = nullptr;
            it = live.erase(it);
        } else {
            ++it;
        }
    }
}

// Drops the handles without freeing them, for when the driver manager frees them with the
// connection. The caller must hold the registry's mutex. The Statement objects remain valid, but
// Handle throws on them from then on.
void Connection::ForgetStatements()
{
    for (Statement* statement : statements_->live)
        statement->handle_ = nullptr;
    statements_->live.clear();
}

// Opens the session without showing a prompt and returns the completed connection string the
// driver gives back. An object that is already connected is disconnected first, which rolls back a
// manual transaction. connected_ is set after Check, so a failed attempt leaves the object
// unconnected and ready to be used again.
std::string Connection::Connect(const std::string& givenConnectionString)
{
    if (connected_)
        Disconnect();
    const std::string connectionString = ExpandFileDataSource(givenConnectionString);
    // Decided anew on each connect, as the next string may name another driver. Statements copy
    // the value when they are created.
    wide_ = DriverHasWideCalls(connectionString);
    SQLSMALLINT outLen = 0;
    if (!wide_) {
        NarrowArg in(connectionString);
        std::vector<SQLCHAR> out(8192);
        SQLRETURN rc = SQLDriverConnect(handle_, nullptr, in.Ptr(), in.Len(), out.data(),
                                        static_cast<SQLSMALLINT>(out.size()), &outLen, SQL_DRIVER_NOPROMPT);
        // The last argument keeps the error path on narrow calls too, so the message is read the
        // way the driver supplies it.
        Check(rc, HandleType::Dbc, handle_, false);
        connected_ = true;
        return reinterpret_cast<const char*>(out.data());
    }
    WideArg in(connectionString);
    std::vector<SQLWCHAR> out(4096);
    SQLRETURN rc = SQLDriverConnectW(handle_, nullptr, in.Ptr(), static_cast<SQLSMALLINT>(in.Len()), out.data(),
                                     static_cast<SQLSMALLINT>(out.size()), &outLen, SQL_DRIVER_NOPROMPT);
    Check(rc, HandleType::Dbc, handle_);
    connected_ = true;
    return FromWide(out.data(), WideLen(out.data(), out.size()));
}

// Ends the session; without one it does nothing. If the driver manager refuses, this throws with
// connected_ still true, but the statements freed up to then stay freed and an uncommitted
// transaction has already been rolled back.
void Connection::Disconnect()
{
    if (!connected_)
        return;
    std::lock_guard<std::mutex> lock(statements_->mutex);
    // The statements end with the session anyway, and some drivers refuse to disconnect while
    // one is still allocated (SQLite: "unfinished statements"). One the driver manager will
    // not free yet (waiting for data, still executing) stays as it is.
    FreeStatements(false);
    // With autocommit off a transaction may be open, and the disconnect would fail on it. The
    // preset value means that no rollback is made if the driver leaves the attribute unwritten.
    SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
    if (Succeeded(SQLGetConnectAttrW(handle_, SQL_ATTR_AUTOCOMMIT, &autocommit, sizeof autocommit, nullptr)) &&
        static_cast<SQLUINTEGER>(autocommit) == SQL_AUTOCOMMIT_OFF)
        SQLEndTran(SQL_HANDLE_DBC, handle_, SQL_ROLLBACK);
    // The driver manager frees the statements of the connection: they must not free theirs
    // again. A refused disconnect leaves the connection open.
    SQLRETURN rc = SQLDisconnect(handle_);
    Check(rc, HandleType::Dbc, handle_, wide_);
    connected_ = false;
    ForgetStatements();
}

// The number travels inside the pointer argument and is not an address; SQL_IS_UINTEGER tells the
// driver manager so. Attributes that take text or a real pointer do not fit this method.
void Connection::SetAttribute(int attribute, std::uintptr_t value)
{
    SQLRETURN rc = SQLSetConnectAttrW(handle_, attribute, reinterpret_cast<SQLPOINTER>(value), SQL_IS_UINTEGER);
    Check(rc, HandleType::Dbc, handle_, wide_);
}

std::uint64_t Connection::GetAttribute(int attribute) const
{
    // Starts at 0 so that the unwritten half is defined if the driver fills in 32 bits of the 64.
    SQLULEN value = 0;
    SQLRETURN rc = SQLGetConnectAttrW(handle_, attribute, &value, sizeof value, nullptr);
    Check(rc, HandleType::Dbc, handle_, wide_);
    return value;
}

void Connection::SetAutoCommit(bool on)
{
    SetAttribute(SQL_ATTR_AUTOCOMMIT, on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF);
}

bool Connection::AutoCommit() const
{
    // Some drivers write only the 32-bit value the standard defines.
    return static_cast<SQLUINTEGER>(GetAttribute(SQL_ATTR_AUTOCOMMIT)) != SQL_AUTOCOMMIT_OFF;
}

// Matters with autocommit off; the transaction covers the work of all statements on this
// connection, not just the latest.
void Connection::Commit()
{
    Check(SQLEndTran(SQL_HANDLE_DBC, handle_, SQL_COMMIT), HandleType::Dbc, handle_, wide_);
}

void Connection::Rollback()
{
    Check(SQLEndTran(SQL_HANDLE_DBC, handle_, SQL_ROLLBACK), HandleType::Dbc, handle_, wide_);
}

// Answers none when the driver does not support the information type, instead of throwing, so it
// can be used to probe for features.
std::optional<std::string> Connection::InfoText(unsigned short infoType) const
{
    std::vector<SQLWCHAR> buffer(256);
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetInfoW(handle_, infoType, buffer.data(), static_cast<SQLSMALLINT>(buffer.size() * 2), &len);
    // Sizes in SQLGetInfoW are in bytes while the buffer counts 2-byte units: 256 units are 512
    // bytes. A reported 600 bytes means the text was cut, and the retry uses 600 / 2 + 1 = 301
    // units, with room for the terminator.
    if (Succeeded(rc) && len >= static_cast<SQLSMALLINT>(buffer.size() * 2)) {
        buffer.assign(static_cast<std::size_t>(len) / 2 + 1, 0);
        rc = SQLGetInfoW(handle_, infoType, buffer.data(), static_cast<SQLSMALLINT>(buffer.size() * 2), &len);
    }
    if (!Succeeded(rc))
        return std::nullopt;
    return FromWide(buffer.data(), WideLen(buffer.data(), buffer.size()));
}

// The width must suit the information type, as the driver writes through the pointer without
// regard to the size passed. Types defined as 16 bits belong to InfoUInt16.
std::optional<std::uint32_t> Connection::InfoUInt32(unsigned short infoType) const
{
    SQLUINTEGER value = 0;
    if (!Succeeded(SQLGetInfoW(handle_, infoType, &value, sizeof value, nullptr)))
        return std::nullopt;
    return value;
}

std::optional<std::uint16_t> Connection::InfoUInt16(unsigned short infoType) const
{
    SQLUSMALLINT value = 0;
    if (!Succeeded(SQLGetInfoW(handle_, infoType, &value, sizeof value, nullptr)))
        return std::nullopt;
    return value;
}

// ---------------------------------------------------------------------------------------------
// Statement

struct Statement::ParamData {
    // ODBC stores the addresses of the buffer and the indicator at bind time and reads them at
    // execution. Both therefore live in a heap object that stays in place when params_ grows, and
    // must not be resized after binding.
    std::vector<unsigned char> buffer;
    SQLLEN indicator = 0;
};

namespace {

void* AllocateStatement(void* connectionHandle, bool wideCalls)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, connectionHandle, &stmt);
    // The records of a failed allocation are on the connection, since there is no statement handle
    // to ask.
    if (!Succeeded(rc))
        Throw(rc, HandleType::Dbc, connectionHandle, wideCalls);
    return stmt;
}

} // namespace

// Registers the statement with its connection, so that a disconnect can take the handle back. The
// registry stores the object's address, so the object must not move in memory while it is
// registered.
Statement::Statement(const Connection& connection)
    : wide_(connection.WideCalls()), registry_(connection.statements_)
{
    std::lock_guard<std::mutex> lock(registry_->mutex);
    handle_ = AllocateStatement(connection.Handle(), wide_);
    registry_->live.push_back(this);
}

// For a connection handle that no Connection object manages. There is no registry here, so the
// caller must destroy this statement before that connection is closed; nothing would clear handle_
// otherwise.
Statement::Statement(void* connectionHandle, bool wideCalls) : wide_(wideCalls)
{
    handle_ = AllocateStatement(connectionHandle, wideCalls);
}

Statement::~Statement()
{
    // The cursor is closed first: the PostgreSQL driver leaks a prepared statement's plan when
    // the handle is freed without it.
    if (!registry_) {
        if (handle_) {
            SQLFreeStmt(handle_, SQL_CLOSE);
            SQLFreeHandle(SQL_HANDLE_STMT, handle_);
        }
        return;
    }
    // Under the registry's lock: a disconnect cannot free the handle between the test and the
    // call, nor see this statement after it is gone.
    std::lock_guard<std::mutex> lock(registry_->mutex);
    auto& live = registry_->live;
    // Removed from the list even if the handle is already gone; an erase that finds nothing does
    // no harm.
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (handle_) {
        SQLFreeStmt(handle_, SQL_CLOSE);
        SQLFreeHandle(SQL_HANDLE_STMT, handle_);
    }
}

// Gives the raw handle, or throws once the connection has taken it back. The exception imitates a
// driver's error: it carries a record with SQLSTATE 08003, so callers that look at the state see a
// closed connection.
void* Statement::Handle() const
{
    if (!handle_) {
        std::string text = PlatformText("sOdbcStatementClosed",
                                        "The ODBC statement can not be used: its connection has been closed");
        throw EOdbcError(text, SQL_INVALID_HANDLE, {DiagRecord{"08003", 0, text}});
    }
    return handle_;
}

void Statement::Check(int rc)
{
    if (!Succeeded(static_cast<SQLRETURN>(rc)))
        Throw(rc, HandleType::Stmt, handle_, wide_);
}

void Statement::SetAttribute(int attribute, std::uintptr_t value)
{
    Check(SQLSetStmtAttrW(Live(), attribute, reinterpret_cast<SQLPOINTER>(value), SQL_IS_UINTEGER));
}

// Runs the text at once. False means SQL_NO_DATA, which an UPDATE or DELETE that touched no row
// may answer; that is not an error. Other failures throw.
bool Statement::ExecDirect(const std::string& sql)
{
    SQLRETURN rc;
    if (wide_) {
        // Into the thread's kept buffer: a bulk copy sends one long statement after another.
        thread_local std::u16string text;
        Utf8ToUtf16(sql, text);
        // The length is passed explicitly, so the text is not cut at a zero character and the
        // buffer needs no particular terminator.
        rc = SQLExecDirectW(Live(), reinterpret_cast<SQLWCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    } else {
        NarrowArg text(sql);
        rc = SQLExecDirect(Live(), text.Ptr(), text.LenI());
    }
    if (rc == SQL_NO_DATA)
        return false;
    Check(rc);
    return true;
}

void Statement::Prepare(const std::string& sql)
{
    if (wide_) {
        WideArg text(sql);
        Check(SQLPrepareW(Live(), text.Ptr(), text.LenI()));
    } else {
        NarrowArg text(sql);
        Check(SQLPrepare(Live(), text.Ptr(), text.LenI()));
    }
}

// Runs what Prepare set up, reading parameter values from params_ at this moment. It may be
// repeated with new bindings without preparing again. False has the same meaning as in ExecDirect.
bool Statement::Execute()
{
    SQLRETURN rc = SQLExecute(Live());
    if (rc == SQL_NO_DATA)
        return false;
    Check(rc);
    return true;
}

// Moves to the next result of a batch; false means there is none. Results still unread from the
// current one are discarded, so they must be fetched before.
bool Statement::MoreResults()
{
    SQLRETURN rc = SQLMoreResults(Live());
    if (rc == SQL_NO_DATA)
        return false;
    Check(rc);
    return true;
}

// Stays at -1 where the driver cannot tell the count, which is common after a SELECT.
std::int64_t Statement::RowCount()
{
    SQLLEN count = -1;
    Check(SQLRowCount(Live(), &count));
    return count;
}

// The order matters: the driver lets go of its pointers first, then the buffers they point to are
// freed. A statement closed by its connection has no bindings left, so just the buffers go.
void Statement::ResetParameters()
{
    if (handle_)
        SQLFreeStmt(handle_, SQL_RESET_PARAMS);
    params_.clear();
}

// Replaces the bindings with copies of the values, so the caller's vector may go away before
// Execute. Each branch fills the buffer and picks the C type, SQL type, size and digits;
// parameters are numbered from 1 in the order given. A null has no type of its own and is sent as
// nullSqlType.
void Statement::BindParameters(const std::vector<TVariant>& values, short nullSqlType, bool textUtf8)
{
    ResetParameters();
    SQLUSMALLINT number = 0;
    for (const auto& value : values) {
        ++number;
        auto p = std::make_unique<ParamData>();
        SQLSMALLINT cType = SQL_C_CHAR, sqlType = nullSqlType, digits = 0;
        // Starts at 1 since drivers may reject a column size of 0; the text, bytes and decimal
        // branches keep to the same minimum.
        SQLULEN size = 1;
        bool fixedSize = false;
        if (std::holds_alternative<TNull>(value)) {
            p->indicator = SQL_NULL_DATA;
        } else if (auto b = std::get_if<bool>(&value)) {
            p->buffer.assign(1, *b ? 1 : 0);
            cType = SQL_C_BIT;
            fixedSize = true;
            sqlType = SQL_BIT;
        } else if (auto i = std::get_if<std::int64_t>(&value)) {
            p->buffer.resize(sizeof(std::int64_t));
            std::memcpy(p->buffer.data(), i, sizeof *i);
            cType = SQL_C_SBIGINT;
            fixedSize = true;
            sqlType = SQL_BIGINT;
            size = 19;
        } else if (auto d = std::get_if<double>(&value)) {
            p->buffer.resize(sizeof(double));
            std::memcpy(p->buffer.data(), d, sizeof *d);
            cType = SQL_C_DOUBLE;
            fixedSize = true;
            sqlType = SQL_DOUBLE;
            size = 15;
        } else if (auto s = std::get_if<std::string>(&value); s && textUtf8) {
            p->buffer.assign(s->begin(), s->end());
            p->buffer.push_back(0);
            // The buffer of an empty text holds just its terminator, so SQL_NTS reads it as an
            // empty string.
            p->indicator = s->empty() ? SQL_NTS : static_cast<SQLLEN>(s->size());
            cType = SQL_C_CHAR;
            sqlType = s->size() > 8000 ? SQL_LONGVARCHAR : SQL_VARCHAR;
            size = std::max<std::size_t>(s->size(), 1);
        } else if (auto s = std::get_if<std::string>(&value)) {
            std::u16string w = Utf8ToUtf16(*s);
            p->buffer.resize((w.size() + 1) * 2);
            std::memcpy(p->buffer.data(), w.data(), w.size() * 2);
            // Indicator and buffer are counted in bytes, the column size in UTF-16 units. For
            // "abc" the indicator is 6, the size 3, and the buffer 8 bytes with its terminator.
            p->indicator = static_cast<SQLLEN>(w.size() * 2);
            cType = SQL_C_WCHAR;
            // 4000 units are 8000 bytes, the same limit as for UTF-8 text and bytes; longer values
            // go as the long type.
            sqlType = w.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            size = std::max<std::size_t>(w.size(), 1);
        } else if (auto bytes = std::get_if<TBytes>(&value)) {
            p->buffer.assign(bytes->begin(), bytes->end());
            // The placeholder gives an empty value a real address, since a null pointer is
            // reserved for SQL NULL here. The indicator is still 0.
            if (p->buffer.empty())
                p->buffer.resize(1);
            p->indicator = static_cast<SQLLEN>(bytes->size());
            cType = SQL_C_BINARY;
            sqlType = bytes->size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
            size = std::max<std::size_t>(bytes->size(), 1);
        } else if (auto t = std::get_if<TTimestamp>(&value)) {
            SQL_TIMESTAMP_STRUCT ts{};
            ts.year = static_cast<SQLSMALLINT>(t->year);
            ts.month = static_cast<SQLUSMALLINT>(t->month);
            ts.day = static_cast<SQLUSMALLINT>(t->day);
            ts.hour = static_cast<SQLUSMALLINT>(t->hour);
            ts.minute = static_cast<SQLUSMALLINT>(t->minute);
            ts.second = static_cast<SQLUSMALLINT>(t->second);
            ts.fraction = static_cast<SQLUINTEGER>(t->nanosecond);
            p->buffer.resize(sizeof ts);
            std::memcpy(p->buffer.data(), &ts, sizeof ts);
            cType = SQL_C_TYPE_TIMESTAMP;
            fixedSize = true;
            sqlType = SQL_TYPE_TIMESTAMP;
            // Picks the fewest of 0, 3, 6 or 9 fraction digits that lose nothing: 120000000 ns
            // gives 3, 123456000 ns gives 6. The size is the length of the written form, 19
            // characters to the seconds plus a point and the digits, so 3 digits make 23.
            digits = t->nanosecond == 0 ? 0 : t->nanosecond % 1000000 == 0 ? 3 : t->nanosecond % 1000 == 0 ? 6 : 9;
            size = digits ? 20 + digits : 19;
        } else if (auto dec = std::get_if<TDecimal>(&value)) {
            p->buffer.assign(dec->text.begin(), dec->text.end());
            p->buffer.push_back(0);
            p->indicator = static_cast<SQLLEN>(dec->text.size());
            auto dot = dec->text.find('.');
            // For "-12.345" the point is at index 3 of 7 characters, which leaves a scale of 3;
            // the count below finds 5 digits as the precision. Sign and point are part of the text
            // but not of the precision.
            digits = dot == std::string::npos ? 0 : static_cast<SQLSMALLINT>(dec->text.size() - dot - 1);
            std::size_t allDigits = 0;
            for (char c : dec->text)
                allDigits += (c >= '0' && c <= '9');
            cType = SQL_C_CHAR;
            sqlType = SQL_DECIMAL;
            size = std::max<std::size_t>(allDigits, 1);
        }
        // Fixed-size values are as long as their buffer; a text or bytes keeps its own length,
        // which may be 0 (its buffer holds a terminator or a placeholder byte, not a value).
        if (fixedSize)
            p->indicator = static_cast<SQLLEN>(p->buffer.size());
        SQLRETURN rc = SQLBindParameter(Live(), number, SQL_PARAM_INPUT, cType, sqlType, size, digits,
                                        p->buffer.empty() ? nullptr : p->buffer.data(),
                                        static_cast<SQLLEN>(p->buffer.size()), &p->indicator);
        Check(rc);
        // Moving the pointer leaves the ParamData where it is, so the addresses just bound remain
        // valid.
        params_.push_back(std::move(p));
    }
}

// Answers 0 for a statement that produces no result set, so it also tells a query from other
// statements.
int Statement::ColumnCount()
{
    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(Live(), &count));
    return count;
}

// Columns count from 1. With typeAndNullability false the driver is not asked for those two, and
// the result holds type 0 and SQL_NULLABLE_UNKNOWN in their place; size, digits and name are read
// either way.
ColumnInfo Statement::DescribeColumn(int column, bool typeAndNullability)
{
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = typeAndNullability ? 0 : SQL_NULLABLE_UNKNOWN;
    SQLSMALLINT* typeAt = typeAndNullability ? &type : nullptr;
    SQLSMALLINT* nullableAt = typeAndNullability ? &nullable : nullptr;
    SQLULEN size = 0;
    SQLRETURN rc;
    std::string name;
    const auto col = static_cast<SQLUSMALLINT>(column);
    if (wide_) {
        std::vector<SQLWCHAR> buffer(256);
        rc = SQLDescribeColW(Live(), col, buffer.data(), static_cast<SQLSMALLINT>(buffer.size()), &nameLen, typeAt,
                             &size, &digits, nullableAt);
        // A name that did not fit is read again with its full length plus the terminator; the
        // length excludes that terminator, so equality already means it was cut.
        if (rc == SQL_SUCCESS_WITH_INFO && nameLen >= static_cast<SQLSMALLINT>(buffer.size())) {
            buffer.assign(static_cast<std::size_t>(nameLen) + 1, 0);
            rc = SQLDescribeColW(Live(), col, buffer.data(), static_cast<SQLSMALLINT>(buffer.size()), &nameLen,
                                 typeAt, &size, &digits, nullableAt);
        }
        name = FromWide(buffer.data(), WideLen(buffer.data(), buffer.size()));
    } else {
        std::vector<SQLCHAR> buffer(1024);
        rc = SQLDescribeCol(Live(), col, buffer.data(), static_cast<SQLSMALLINT>(buffer.size()), &nameLen, typeAt,
                            &size, &digits, nullableAt);
        if (rc == SQL_SUCCESS_WITH_INFO && nameLen >= static_cast<SQLSMALLINT>(buffer.size())) {
            buffer.assign(static_cast<std::size_t>(nameLen) + 1, 0);
            rc = SQLDescribeCol(Live(), col, buffer.data(), static_cast<SQLSMALLINT>(buffer.size()), &nameLen,
                                typeAt, &size, &digits, nullableAt);
        }
        name = Utf16ToUtf8(Utf8ToUtf16(reinterpret_cast<const char*>(buffer.data())));
    }
    // Handled here rather than through Check so that, without diagnostic records, the text can
    // still name the column that failed.
    if (!Succeeded(rc)) {
        auto records = ReadDiagRecords(HandleType::Stmt, handle_, wide_);
        std::string text = RecordsText(records);
        if (text.empty())
            text = FormatPlatformText("sOdbcDescribeColFailed", "SQLDescribeCol function fail! Column index: {}", column);
        throw EOdbcError(text, rc, std::move(records));
    }
    ColumnInfo info;
    info.name = std::move(name);
    info.sqlType = type;
    info.size = size;
    info.decimalDigits = digits;
    info.nullable = nullable;
    return info;
}

// The database's own name for the column's type. It is treated as optional: a driver that cannot
// tell gives an empty string, not an exception.
std::string Statement::ColumnTypeName(int column)
{
    SQLSMALLINT length = 0;
    SQLRETURN rc;
    std::string name;
    if (wide_) {
        SQLWCHAR buffer[256] = {};
        // The buffer size is in bytes for this call even in its wide form, so sizeof is right and
        // an element count would halve the room.
        rc = SQLColAttributeW(Live(), static_cast<SQLUSMALLINT>(column), SQL_DESC_TYPE_NAME, buffer, sizeof buffer,
                              &length, nullptr);
        name = FromWide(buffer, WideLen(buffer, 256));
    } else {
        SQLCHAR buffer[512] = {};
        rc = SQLColAttribute(Live(), static_cast<SQLUSMALLINT>(column), SQL_DESC_TYPE_NAME, buffer, sizeof buffer - 1,
                             &length, nullptr);
        name = reinterpret_cast<const char*>(buffer);
    }
    return Succeeded(rc) ? name : std::string();
}

// For descriptor fields with a numeric value. A field the driver does not know gives none, so
// callers can ask for driver-specific ones without handling exceptions.
std::optional<std::int64_t> Statement::ColumnAttribute(int column, int field)
{
    SQLLEN value = 0;
    // Numeric fields take no text buffer; the narrow and wide calls answer alike.
    SQLRETURN rc = wide_ ? SQLColAttributeW(Live(), static_cast<SQLUSMALLINT>(column),
                                            static_cast<SQLUSMALLINT>(field), nullptr, 0, nullptr, &value)
                         : SQLColAttribute(Live(), static_cast<SQLUSMALLINT>(column),
                                           static_cast<SQLUSMALLINT>(field), nullptr, 0, nullptr, &value);
    if (!Succeeded(rc))
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::vector<ColumnInfo> Statement::DescribeColumns()
{
    std::vector<ColumnInfo> out;
    int n = ColumnCount();
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i)
        out.push_back(DescribeColumn(i));
    return out;
}

// Advances to the next row and fills the bound columns. False marks the end of the result, while
// errors throw. The Get methods below read from the row this made current.
bool Statement::Fetch()
{
    SQLRETURN rc = SQLFetch(Live());
    if (rc == SQL_NO_DATA)
        return false;
    Check(rc);
    return true;
}

// The offset counts for absolute and relative moves and is ignored for the others. Moves other
// than to the next row need a scrollable cursor, set before execution. False means the target lies
// outside the result.
bool Statement::FetchScroll(short orientation, std::int64_t offset)
{
    SQLRETURN rc = SQLFetchScroll(Live(), orientation, static_cast<SQLLEN>(offset));
    if (rc == SQL_NO_DATA)
        return false;
    Check(rc);
    return true;
}

void Statement::CloseCursor()
{
    // SQL_CLOSE (unlike SQLCloseCursor) is no error when no cursor is open; a statement its
    // connection has closed has nothing left to close.
    if (handle_)
        Check(SQLFreeStmt(handle_, SQL_CLOSE));
}

// Releases the column bindings but leaves cursor and parameters alone. It has to run before
// buffers given to BindColumn are freed, if the statement is fetched from again.
void Statement::Unbind()
{
    if (handle_)
        Check(SQLFreeStmt(handle_, SQL_UNBIND));
}

// The driver keeps both addresses and writes to them on each fetch, so buffer and indicator must
// stay valid until Unbind, a new binding of the column or the end of the statement.
void Statement::BindColumn(int column, short cType, void* buffer, std::int64_t bufferLength, std::int64_t* indicator)
{
    // Makes sure the cast of the indicator pointer below changes the type's name and not the width
    // the driver writes.
    static_assert(sizeof(SQLLEN) == sizeof(std::int64_t));
    Check(SQLBindCol(Live(), static_cast<SQLUSMALLINT>(column), cType, buffer, static_cast<SQLLEN>(bufferLength),
                     reinterpret_cast<SQLLEN*>(indicator)));
}

namespace {
constexpr std::size_t kChunkUnits = 32768; // wide units per SQLGetData call

// The thread's buffer for SQLGetData's pieces of one kind: one per thread, as a fresh 64 KiB
// buffer per value would dominate row reading; not zeroed, as the driver writes each piece
// before it is read.
template <class T, std::size_t N>
std::span<T, N> PieceBuffer()
{
    // Statements of one thread share this buffer per type and size, so a piece must be copied out
    // before the next read on the thread. GetCharData and the binary reader differ in element type
    // and thus have separate buffers.
    thread_local const std::unique_ptr<T[]> buffer = std::make_unique_for_overwrite<T[]>(N);
    return std::span<T, N>(buffer.get(), N);
}
} // namespace

// Appends pieces until the value is complete. For 40000 units the first call reports 80000 bytes
// and delivers 32768 units; the second reports 14464 bytes, which are the remaining 7232. Returns
// false for NULL and true for an empty text, with value empty in both cases.
bool Statement::GetWideText(int column, std::u16string& value)
{
    value.clear();
    // One unit more than a piece holds, as the driver ends each piece with a terminator that must
    // not become part of the value.
    const std::span chunk = PieceBuffer<SQLWCHAR, kChunkUnits + 1>();
    const std::size_t avail = kChunkUnits;
    for (;;) {
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(Live(), static_cast<SQLUSMALLINT>(column), SQL_C_WCHAR, chunk.data(),
                                  static_cast<SQLLEN>(chunk.size() * sizeof(SQLWCHAR)), &ind);
        if (rc == SQL_NO_DATA)
            break;
        Check(rc);
        if (ind == SQL_NULL_DATA)
            return false;
        // The indicator tells what was left before this call, not what was delivered, so it is
        // capped at the room available. SQL_NO_TOTAL is negative and must be tested before the
        // cast to an unsigned type.
        std::size_t got = (ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) / 2 > avail)
                              ? avail
                              : static_cast<std::size_t>(ind) / 2;
        value.append(reinterpret_cast<const char16_t*>(chunk.data()), got);
        // A piece that does not fill the buffer is the last one, even when the driver answers with
        // a warning; asking again would cost another call.
        if (rc == SQL_SUCCESS || got < avail)
            break;
    }
    return true;
}

bool Statement::GetText(int column, std::string& value)
{
    // Always fetched as UTF-16 and converted here, which keeps the result UTF-8 whatever narrow
    // encoding the driver uses.
    std::u16string wide;
    if (!GetWideText(column, wide)) {
        value.clear();
        return false;
    }
    value = Utf16ToUtf8(wide);
    return true;
}

namespace {

// A binary value in pieces. Where the driver tells the whole length with the first piece, the
// rest is read straight into its place in a value of that size, so a value of any size costs
// its own length once; otherwise pieces are appended as they come.
template <class Bytes>
bool ReadBinaryPieces(SQLHSTMT statement, int column, Bytes& value, const std::function<void(SQLRETURN)>& check)
{
    value.clear();
    const std::span chunk = PieceBuffer<unsigned char, 65536>();
    for (;;) {
        SQLLEN ind = 0;
        // Binary data has no terminator, so the whole buffer counts as room, unlike in the text
        // readers.
        SQLRETURN rc = SQLGetData(statement, static_cast<SQLUSMALLINT>(column), SQL_C_BINARY, chunk.data(),
                                  static_cast<SQLLEN>(chunk.size()), &ind);
        if (rc == SQL_NO_DATA)
            break;
        check(rc);
        if (ind == SQL_NULL_DATA)
            return false;
        std::size_t got = (ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) > chunk.size())
                              ? chunk.size()
                              : static_cast<std::size_t>(ind);
        value.insert(value.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        if (rc == SQL_SUCCESS || got < chunk.size())
            break;
        // A size different from got means that earlier pieces came without a known total, so the
        // indicator no longer describes the whole value and appending goes on.
        if (ind == SQL_NO_TOTAL || value.size() != got)
            continue;
        // The first piece of a value whose length is known: the rest into its place.
        const std::size_t total = static_cast<std::size_t>(ind);
        value.resize(total);
        std::size_t at = got;
        while (at < total) {
            SQLLEN rest = 0;
            rc = SQLGetData(statement, static_cast<SQLUSMALLINT>(column), SQL_C_BINARY, value.data() + at,
                            static_cast<SQLLEN>(total - at), &rest);
            if (rc == SQL_NO_DATA)
                break;
            check(rc);
            const std::size_t piece = (rest == SQL_NO_TOTAL || static_cast<std::size_t>(rest) > total - at)
                                          ? total - at
                                          : static_cast<std::size_t>(rest);
            at += piece;
            if (rc == SQL_SUCCESS)
                break;
        }
        // Cuts off the unfilled tail if the driver ended before the length it had announced.
        value.resize(at);
        break;
    }
    return true;
}

} // namespace

bool Statement::GetBytes(int column, TBytes& value)
{
    // The helper is a free function without access to the statement's error handling, so Check is
    // passed in; it runs directly after each read, while the diagnostic records are still there.
    return ReadBinaryPieces(Live(), column, value, [this](SQLRETURN rc) { Check(rc); });
}

bool Statement::GetBytes(int column, std::string& value)
{
    return ReadBinaryPieces(Live(), column, value, [this](SQLRETURN rc) { Check(rc); });
}

// Reads the bytes as the driver delivers them for SQL_C_CHAR, without conversion, so their
// encoding is the driver's. A value of 3000 bytes takes two pieces: 1023 from a buffer of 1024,
// then 1977 from one of 2048. NULL gives false and an empty value.
bool Statement::GetCharData(int column, std::string& value)
{
    value.clear();
    const std::span chunk = PieceBuffer<char, 65536>();
    // Some drivers fill the whole buffer past the value (strncpy): pieces start small and grow,
    // so a short value costs little and a long one at most twice its length.
    std::size_t size = 1024;
    for (;;) {
        const std::size_t avail = size - 1; // each piece ends with a terminator
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(Live(), static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, chunk.data(),
                                  static_cast<SQLLEN>(size), &ind);
        if (rc == SQL_NO_DATA)
            break;
        Check(rc);
        if (ind == SQL_NULL_DATA)
            return false;
        std::size_t got = (ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) > avail)
                              ? avail
                              : static_cast<std::size_t>(ind);
        value.append(chunk.data(), got);
        if (rc == SQL_SUCCESS || got < avail)
            break;
        // Growth stops at the 65536 bytes of the thread's buffer; later pieces all have that size.
        size = std::min(size * 2, chunk.size());
    }
    return true;
}

// The driver converts the column to 64 bits, and a value it cannot convert throws. For NULL the
// result is false and value becomes 0, so the return value must be looked at to tell NULL from a
// real 0.
bool Statement::GetInt64(int column, std::int64_t& value)
{
    SQLBIGINT v = 0;
    SQLLEN ind = 0;
    Check(SQLGetData(Live(), static_cast<SQLUSMALLINT>(column), SQL_C_SBIGINT, &v, sizeof v, &ind));
    value = v;
    return ind != SQL_NULL_DATA;
}

// Follows GetInt64 in its treatment of NULL: false, with value set to 0.
bool Statement::GetDouble(int column, double& value)
{
    SQLDOUBLE v = 0;
    SQLLEN ind = 0;
    Check(SQLGetData(Live(), static_cast<SQLUSMALLINT>(column), SQL_C_DOUBLE, &v, sizeof v, &ind));
    value = v;
    return ind != SQL_NULL_DATA;
}

// Differs from the numeric getters on NULL: value is left as it was.
bool Statement::GetTimestamp(int column, TTimestamp& value)
{
    SQL_TIMESTAMP_STRUCT ts{};
    SQLLEN ind = 0;
    Check(SQLGetData(Live(), static_cast<SQLUSMALLINT>(column), SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind));
    if (ind == SQL_NULL_DATA)
        return false;
    // The fraction is in billionths of a second, so it is the nanosecond field without scaling;
    // its highest value, 999999999, fits an int.
    value = TTimestamp{ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, static_cast<int>(ts.fraction)};
    return true;
}

// Keeps NULL apart from an empty text by answering none for NULL. Like the getter below it, it
// reads through SQLGetData, so a column is meant to be read once per row.
std::optional<std::string> Statement::Text(int column)
{
    std::string value;
    if (!GetText(column, value))
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> Statement::Int(int column)
{
    std::int64_t value = 0;
    if (!GetInt64(column, value))
        return std::nullopt;
    return value;
}

// ---------------------------------------------------------------------------------------------
// Catalog functions

void Statement::Tables(const OptText& catalog, const OptText& schema, const OptText& table, const OptText& types)
{
    // Here and in the calls below, the argument objects are named variables so that their buffers
    // live until the ODBC call returns. The answer is an ordinary result set, to be read with
    // Fetch and the getters; an earlier cursor must be closed first.
    if (wide_) {
        WideArg c(catalog), s(schema), t(table), y(types);
        Check(SQLTablesW(Live(), c.Ptr(), c.Len(), s.Ptr(), s.Len(), t.Ptr(), t.Len(), y.Ptr(), y.Len()));
    } else {
        NarrowArg c(catalog), s(schema), t(table), y(types);
        Check(SQLTables(Live(), c.Ptr(), c.Len(), s.Ptr(), s.Len(), t.Ptr(), t.Len(), y.Ptr(), y.Len()));
    }
}

void Statement::Columns(const OptText& catalog, const OptText& schema, const OptText& table, const OptText& column)
{
    if (wide_) {
        // An absent column asks for the columns of the matching tables without restriction.
        // Schema, table and column are search patterns, in which "_" and "%" act as wildcards.
        WideArg c(catalog), s(schema), t(table), n(column);
        Check(SQLColumnsW(Live(), c.Ptr(), c.Len(), s.Ptr(), s.Len(), t.Ptr(), t.Len(), n.Ptr(), n.Len()));
    } else {
        NarrowArg c(catalog), s(schema), t(table), n(column);
        Check(SQLColumns(Live(), c.Ptr(), c.Len(), s.Ptr(), s.Len(), t.Ptr(), t.Len(), n.Ptr(), n.Len()));
    }
}

void Statement::Statistics(const OptText& catalog, const OptText& schema, const std::string& table, bool uniqueOnly,
                           bool quick)
{
    // SQL_INDEX_UNIQUE leaves out the other indexes.
    const SQLUSMALLINT unique = uniqueOnly ? SQL_INDEX_UNIQUE : SQL_INDEX_ALL;
    // With SQL_QUICK the driver gives row and page counts just where it has them at hand;
    // SQL_ENSURE may make it work for them, which can be slow on a large table.
    const SQLUSMALLINT reserved = quick ? SQL_QUICK : SQL_ENSURE;
    if (wide_) {
        WideArg c(catalog), s(schema), t(table);
        Check(SQLStatisticsW(Live(), c.Ptr(), c.Len(), s.Ptr(), s.Len(), t.Ptr(), t.Len(), unique, reserved));
    } else {
        NarrowArg c(catalog), s(schema), t(table);
        Check(SQLStatistics(Live(), c.Ptr(), c.Len(), s.Ptr(), s.Len(), t.Ptr(), t.Len(), unique, reserved));
    }
}

void Statement::PrimaryKeys(const OptText& catalog, const OptText& schema, const std::string& table)
{
    if (wide_) {
        // The table is required and taken literally, not as a pattern.
        WideArg c(catalog), s(schema), t(table);
        Check(SQLPrimaryKeysW(Live(), c.Ptr(), c.Len(), s.Ptr(), s.Len(), t.Ptr(), t.Len()));
    } else {
        NarrowArg c(catalog), s(schema), t(table);
        Check(SQLPrimaryKeys(Live(), c.Ptr(), c.Len(), s.Ptr(), s.Len(), t.Ptr(), t.Len()));
    }
}

void Statement::ForeignKeys(const OptText& pkCatalog, const OptText& pkSchema, const OptText& pkTable,
                            const OptText& fkCatalog, const OptText& fkSchema, const OptText& fkTable)
{
    // Which side is given decides the question: the primary key table alone finds the keys that
    // refer to it, the foreign key table alone finds the keys it holds, and both together find the
    // link between the two.
    if (wide_) {
        WideArg pc(pkCatalog), ps(pkSchema), pt(pkTable), fc(fkCatalog), fs(fkSchema), ft(fkTable);
        Check(SQLForeignKeysW(Live(), pc.Ptr(), pc.Len(), ps.Ptr(), ps.Len(), pt.Ptr(), pt.Len(), fc.Ptr(),
                              fc.Len(), fs.Ptr(), fs.Len(), ft.Ptr(), ft.Len()));
    } else {
        NarrowArg pc(pkCatalog), ps(pkSchema), pt(pkTable), fc(fkCatalog), fs(fkSchema), ft(fkTable);
        Check(SQLForeignKeys(Live(), pc.Ptr(), pc.Len(), ps.Ptr(), ps.Len(), pt.Ptr(), pt.Len(), fc.Ptr(), fc.Len(),
                             fs.Ptr(), fs.Len(), ft.Ptr(), ft.Len()));
    }
}

void Statement::TypeInfo(short sqlType)
{
    // The argument is a number, so there is no text to convert for either kind of driver. The
    // answer is a result set with a row per matching type; SQL_ALL_TYPES asks for the complete
    // list.
    Check(SQLGetTypeInfoW(Live(), sqlType));
}

} // namespace orvex::odbc
