// A recording ODBC driver for tests.
//
// It exists because no SQL Server runs on Linux: the destination side of Orvex (the ADO layer,
// the SQL Server model, the migration engine, the console runner) is exercised through the real
// driver manager and the real ODBC code against this driver instead. It
//   - appends every statement, transaction and attribute call to a log file,
//   - answers statements from canned results in an answer script (rows with typed columns and
//     NULLs, row counts, errors with SQLSTATE and message, several results per batch),
//   - fails statements, connects and commits on request.
// File formats: RecorderFormat.h. Test-side API: Recorder.h.
//
// Configuration: the connection-string keys RecorderLog and RecorderScript, else the environment
// variables ORVEX_RECORDER_LOG and ORVEX_RECORDER_SCRIPT (so a connection string built for
// FreeTDS can be pointed here unchanged). The script is read again whenever its file changes.
//
// Both the narrow and the wide entry points are exported, so the driver manager passes wide calls
// straight through. The driver is built with hidden visibility and -Bsymbolic; inside it no
// exported entry point is ever called, so nothing binds to the driver manager's functions of the
// same names.
#include "platform/ado/recorder/RecorderFormat.h"
#include "platform/base/Quoting.h"
#include "platform/base/Utf.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// C linkage keeps the plain ODBC names that a driver manager looks up in the library, and the
// attribute exports them although the rest of the library is hidden.
#define RECORDER_EXPORT extern "C" __attribute__((visibility("default")))

namespace orvex::recorder {
namespace {

// Guards the handles, gScripts and gNextConnectionId. Each entry point holds it for its whole run,
// and the helpers rely on that. It is not recursive: a helper that locked it again would hang.
std::mutex gLock;
// Raised for each connect attempt that is logged, also for one that a rule then makes fail.
// Numbers are unique within one process only; the pid in the log line tells processes apart.
int gNextConnectionId = 1;

// ---------------------------------------------------------------- text helpers

std::string_view TrimView(std::string_view s)
{
    // Character codes up to 32 count as blanks, so tabs and line breaks are cut as well. The cast
    // matters for UTF-8: a byte above 127 would be negative where char is signed and would be
    // trimmed too. The result is a view into s.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

// Takes ODBC's two ways of passing a text: SQL_NTS means it ends at a zero, otherwise length
// counts its bytes. Other negative lengths give an empty text, as a null pointer does.
std::string FromA(const SQLCHAR* text, SQLINTEGER length)
{
    if (!text)
        return {};
    const char* p = reinterpret_cast<const char*>(text);
    return length == SQL_NTS ? std::string(p) : std::string(p, static_cast<size_t>(std::max<SQLINTEGER>(length, 0)));
}

// Fills a string the caller supplies, so a caller that keeps the string between calls also keeps
// its memory. The length counts UTF-16 units, not bytes; entry points that are given bytes must
// halve it first.
void FromW(const SQLWCHAR* text, SQLINTEGER length, std::string& out)
{
    out.clear();
    if (!text)
        return;
    std::size_t size = 0;
    if (length == SQL_NTS)
        while (text[size])
            ++size;
    else
        size = static_cast<std::size_t>(std::max<SQLINTEGER>(length, 0));
    AppendUtf16AsUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), size), out);
}

// For callers with no string to reuse.
std::string FromW(const SQLWCHAR* text, SQLINTEGER length)
{
    std::string out;
    FromW(text, length, out);
    return out;
}

// Copies text out to a narrow buffer of `bytes` bytes; answers true when it was cut.
template <typename Len>
bool OutA(const std::string& s, SQLPOINTER buffer, SQLLEN bytes, Len* length)
{
    // The full length is reported even when the text is cut or there is no buffer, so a caller can
    // ask for the size first and allocate afterwards.
    if (length)
        *length = static_cast<Len>(s.size());
    if (!buffer || bytes <= 0)
        return false;
    // One byte is kept for the closing zero. With "abcdef" and a buffer of 4 bytes, 3 characters
    // and the zero are written, *length is 6 and the answer is true.
    size_t n = std::min(s.size(), static_cast<size_t>(bytes - 1));
    std::memcpy(buffer, s.data(), n);
    static_cast<char*>(buffer)[n] = 0;
    return n < s.size();
}

// Copies text out to a wide buffer of `units` SQLWCHARs; `length` gets characters or bytes.
template <typename Len>
bool OutW(const std::string& s, SQLPOINTER buffer, SQLLEN units, Len* length, bool lengthInBytes)
{
    // Cutting and counting are done on the UTF-16 form, because its unit count differs from the
    // byte count of the UTF-8 text once a character is not ASCII.
    std::u16string w = Utf8ToUtf16(s);
    // ODBC functions differ here: some report characters, others bytes. A name of 5 units gives 5
    // or 10, so each caller must choose the form its function uses.
    if (length)
        *length = static_cast<Len>(lengthInBytes ? w.size() * sizeof(SQLWCHAR) : w.size());
    if (!buffer || units <= 0)
        return false;
    // The room is counted in units with one kept for the zero: a buffer of 4 units takes at most
    // 3.
    size_t n = std::min(w.size(), static_cast<size_t>(units - 1));
    SQLWCHAR* out = static_cast<SQLWCHAR*>(buffer);
    for (size_t i = 0; i < n; ++i)
        out[i] = w[i];
    out[n] = 0;
    return n < w.size();
}

// ---------------------------------------------------------------- handles

struct Diag {
    std::string state;
    SQLINTEGER native = 0;
    std::string message;
};

// One tag per handle type. As() compares it before a cast, so passing a connection where a
// statement is expected gives SQL_INVALID_HANDLE.
constexpr std::uint32_t EnvMagic = 0x52454E56, DbcMagic = 0x52444243, StmtMagic = 0x52535446, DescMagic = 0x52445343;

// Common head of what the application holds as opaque handles. It must stay the first and only
// base of the handle types, since As() reads the raw pointer as a Handle before it knows the real
// type. The diagnostics stay until the next call on the handle clears them.
struct Handle {
    std::uint32_t magic;
    std::vector<Diag> diags;
    explicit Handle(std::uint32_t m) : magic(m) {}
    virtual ~Handle() { magic = 0; }
    // Returns SQL_ERROR so that a caller can record the diagnostic and leave in one statement.
    SQLRETURN Error(const std::string& state, const std::string& message, SQLINTEGER native = 0)
    {
        diags.push_back({state, native, "[Orvex][Recorder]" + message});
        return SQL_ERROR;
    }
    // Text cut to fit its buffer: a warning, not an error.
    SQLRETURN Truncated()
    {
        diags.push_back({"01004", 0, "[Orvex][Recorder]String data, right truncated"});
        return SQL_SUCCESS_WITH_INFO;
    }
};

struct Env;
struct Dbc;

// A descriptor without content. It exists so that a statement has four valid descriptor handles to
// give out.
struct Desc : Handle {
    Desc() : Handle(DescMagic) {}
};

// Where the application wants one column, as SQLBindCol got it. The pointers belong to the
// application and are written at each fetch, so they must stay valid until then.
struct Binding {
    SQLSMALLINT cType = 0;
    SQLPOINTER buffer = nullptr;
    SQLLEN length = 0;
    SQLLEN* indicator = nullptr;
};

// What a column's type text means in ODBC terms. A size of 0 stands for no fixed limit, as with
// varchar(max).
struct TypeInfo {
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN size = 0;
    SQLSMALLINT scale = 0;
    std::string name;
};

// One statement with the results of its last execution. A cursor runs over results by way of
// current, and within a rows result by way of row. CloseResults resets these, while prepared,
// bindings and the attributes survive it, so a statement can be executed again with the same bound
// columns.
struct Stmt : Handle {
    Dbc* dbc = nullptr;
    std::string prepared;
    bool hasPrepared = false;
    std::vector<TResultSpec> results;   // answers of the current execution
    size_t current = 0;
    bool active = false;                // results present
    // -1 means before the first row, and the number of rows means past the last. Only values
    // between them give GetData a row to read.
    long row = -1;                      // current row of a rows result
    // 0 means that no column is being read. Column numbers start at 1, so the next SQLGetData then
    // starts its column afresh.
    int getCol = 0;                     // column of a running piecewise SQLGetData
    size_t getOffset = 0;
    bool getDone = false;
    // Parallel to the Columns of the current result: column n is described at index n - 1. Empty
    // for counts and errors.
    std::vector<TypeInfo> types;        // of the current rows result
    std::map<int, Binding> bindings;
    SQLULEN queryTimeout = 0;
    SQLULEN cursorType = SQL_CURSOR_FORWARD_ONLY;
    SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
    SQLULEN* rowsFetched = nullptr;
    SQLUSMALLINT* rowStatus = nullptr;
    // Held by value, so these handles live exactly as long as the statement and are not freed on
    // their own.
    Desc descs[4];
    Stmt() : Handle(StmtMagic) {}
};

// One connection. It owns the statements in stmts, and each of them points back to it, so they
// have to be deleted before it.
struct Dbc : Handle {
    Env* env = nullptr;
    bool connected = false;
    int id = 0;
    // Empty until a connect sets it, and Log writes nothing while it is empty.
    std::string logPath;
    std::string scriptPath;
    std::string server, database, user, dsn;
    bool autocommit = true;
    SQLULEN loginTimeout = 0, connectionTimeout = 0, isolation = SQL_TXN_READ_COMMITTED;
    std::set<Stmt*> stmts;
    Dbc() : Handle(DbcMagic) {}
};

// The root of the handle tree. The set lets Free refuse while connections exist and lets
// SQLEndTran reach all of them.
struct Env : Handle {
    SQLINTEGER version = SQL_OV_ODBC3;
    std::set<Dbc*> dbcs;
    Env() : Handle(EnvMagic) {}
};

// Turns a handle from the application into the type it should be, or null when it is null or
// carries another tag. Callers answer null with SQL_INVALID_HANDLE. The first cast is valid
// because Handle is the sole base and so shares the address of the full object.
template <typename T>
T* As(SQLHANDLE h, std::uint32_t magic)
{
    auto* p = static_cast<Handle*>(h);
    if (!p || p->magic != magic)
        return nullptr;
    return static_cast<T*>(p);
}

// For the diagnostic calls, which get the handle type as an argument. An unknown type gives null,
// the same as a wrong handle.
Handle* AnyHandle(SQLSMALLINT type, SQLHANDLE h)
{
    switch (type) {
    case SQL_HANDLE_ENV: return As<Env>(h, EnvMagic);
    case SQL_HANDLE_DBC: return As<Dbc>(h, DbcMagic);
    case SQL_HANDLE_STMT: return As<Stmt>(h, StmtMagic);
    case SQL_HANDLE_DESC: return As<Desc>(h, DescMagic);
    }
    return nullptr;
}

// ---------------------------------------------------------------- log and script

void Log(const Dbc& dbc, const std::string& kind, const std::string& text)
{
    if (dbc.logPath.empty())
        return;
    // Kept for the thread's next line: a bulk copy logs one long statement after another.
    thread_local std::string line;
    // clear() keeps the capacity, and AppendLogLine adds to what is there, so without it the
    // previous line would be written again.
    line.clear();
    AppendLogLine(kind, static_cast<long>(getpid()), dbc.id, text, line);
    // Opened for each line and in append mode, so each line lands at the file's current end, also
    // after the test has emptied the log or while another process writes to it. When the file
    // cannot be opened the statement still runs, only unrecorded.
    int fd = open(dbc.logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // One write per line: lines of several connections or processes never interleave.
    ssize_t done = write(fd, line.data(), line.size());
    (void)done;
    close(fd);
}

// A parsed script with the file state it was read from. Modification time, size and inode together
// tell whether the file has changed since.
struct LoadedScript {
    struct timespec mtime {};
    // No real file has this size, so a new or reset entry is loaded at the next look.
    off_t size = -1;
    ino_t inode = 0;
    TScriptSpec parsed;
    // Statements matched so far by each rule, parallel to parsed.Rules. Skip and Times are
    // measured against it.
    std::vector<int> hits;
    std::string error;   // a malformed script answers every statement with this error
};

// Keyed by path, so connections of this process that use the same file share one set of counters.
// Map entries do not move, which lets CurrentScript return a pointer into it.
std::map<std::string, LoadedScript> gScripts;

// Returns null only for an empty path. The file is checked at each statement or event, which is
// how a test can change the answers while a connection stays open.
LoadedScript* CurrentScript(const std::string& path)
{
    if (path.empty())
        return nullptr;
    struct stat st {};
    LoadedScript& s = gScripts[path];
    if (stat(path.c_str(), &st) != 0) {
        // A missing file acts as an empty script. The reset also drops the old file state, so a
        // file that appears later is read.
        s = LoadedScript();
        return &s;
    }
    // The inode matters when a script is replaced by rename: two versions of the same length
    // written within one clock tick would otherwise look the same.
    if (s.size == st.st_size && s.inode == st.st_ino && s.mtime.tv_sec == st.st_mtim.tv_sec && s.mtime.tv_nsec == st.st_mtim.tv_nsec)
        return &s;
    s = LoadedScript();
    s.mtime = st.st_mtim;
    s.size = st.st_size;
    s.inode = st.st_ino;
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    // A parse error is kept as text instead of being thrown, because an exception must not pass
    // through the C entry points. Answer then reports it.
    try {
        s.parsed = ParseScript(buf.str());
    } catch (const std::exception& e) {
        s.error = e.what();
    }
    // The counters start at zero with each load, and the vector gets one entry per rule, so Answer
    // can index it by rule number.
    s.hits.assign(s.parsed.Rules.size(), 0);
    return &s;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameChars(std::string_view a, std::string_view b, bool ignoreCase)
{
    return ignoreCase ? SameTextAscii(a, b) : a == b;
}

// A search that skips by the pattern's length where it can (Horspool), letters of either case.
bool ContainsIgnoringCase(std::string_view text, std::string_view pattern)
{
    const std::size_t m = pattern.size();
    if (m == 0)
        return true;
    // Says how far the window may move, by the text character under its last position. A character
    // that does not occur in the pattern lets it jump the whole length m.
    std::array<std::size_t, 256> skip;
    skip.fill(m);
    // The last pattern character is left out, otherwise its skip would be 0 and the loop would
    // stand still. For "INTO" the entries are I 3, N 2, T 1, and O keeps 4.
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const auto c = static_cast<unsigned char>(UpperAscii(pattern[i]));
        skip[c] = m - 1 - i;
        // Adding 32 turns an upper-case ASCII letter into its lower-case form, so the table can be
        // indexed with the text as it stands.
        if (c >= 'A' && c <= 'Z')
            skip[c + 32] = m - 1 - i;
    }
    // Comparing at + m with the size also covers a text shorter than the pattern, where the loop
    // does not start. The step runs only after a window that lies fully in the text, so its last
    // character can be read.
    for (std::size_t at = 0; at + m <= text.size(); at += skip[static_cast<unsigned char>(text[at + m - 1])])
        if (SameChars(text.substr(at, m), pattern, true))
            return true;
    return false;
}

// Statements of a bulk copy are long and every rule is tried on each: the text is compared in
// place, never copied or upper-cased whole.
bool Matches(const TRuleSpec& rule, const std::string& text, bool event)
{
    // Events and statements are kept apart: a rule for the statement text "COMMIT" does not catch
    // a commit made through SQLEndTran, nor the other way round.
    if ((rule.Match == TMatchKind::Event) != event)
        return false;
    switch (rule.Match) {
    case TMatchKind::Event:
    case TMatchKind::Exact:
        return SameChars(TrimView(text), TrimView(rule.Pattern), rule.IgnoreCase);
    case TMatchKind::Prefix: {
        // Only the statement is trimmed here, not the pattern. A pattern "INSERT " with its blank
        // therefore does not match "INSERTED", and an empty pattern matches any statement.
        const std::string_view trimmed = TrimView(text);
        return trimmed.size() >= rule.Pattern.size() &&
               SameChars(trimmed.substr(0, rule.Pattern.size()), rule.Pattern, rule.IgnoreCase);
    }
    case TMatchKind::Contains:
        // The untrimmed text is searched, so blanks at either end can take part in the match.
        return rule.IgnoreCase ? ContainsIgnoringCase(text, rule.Pattern) : text.find(rule.Pattern) != std::string::npos;
    case TMatchKind::Regex: {
        auto flags = std::regex::ECMAScript;
        if (rule.IgnoreCase)
            flags |= std::regex::icase;
        // The expression is compiled for each statement it is tried on. One that does not compile
        // matches nothing, and the statement goes on to the later rules.
        try {
            return std::regex_search(text, std::regex(rule.Pattern, flags));
        } catch (const std::regex_error&) {
            return false;
        }
    }
    }
    return false;
}

// The answer for a statement (or an event): the results of the first rule that takes it.
std::vector<TResultSpec> Answer(const Dbc& dbc, const std::string& text, bool event)
{
    LoadedScript* script = CurrentScript(dbc.scriptPath);
    // A script that failed to parse answers statements and events alike with its error, so a test
    // fails at its first connect with the reason instead of running on default answers.
    if (script && !script->error.empty()) {
        TResultSpec r;
        r.Kind = TResultSpec::TKind::Error;
        r.SqlState = "HY000";
        r.Message = script->error;
        return {r};
    }
    if (script) {
        for (size_t i = 0; i < script->parsed.Rules.size(); ++i) {
            const TRuleSpec& rule = script->parsed.Rules[i];
            if (!Matches(rule, text, event))
                continue;
            // The hit is counted before Skip and Times are looked at, so statements the rule lets
            // pass count too. With Skip 2 and Times 1, hits 1 and 2 pass on, hit 3 is answered,
            // and hit 4 passes on again. A rule does not count statements that an earlier rule has
            // answered.
            int hit = ++script->hits[i];
            if (hit <= rule.Skip)
                continue;
            // A negative Times means no limit, and 0 means that the rule counts but never answers.
            if (rule.Times >= 0 && hit > rule.Skip + rule.Times)
                continue;
            // A rule without results answers like an unmatched statement, but it still stops the
            // search, so later rules do not see the text.
            if (rule.Results.empty())
                return {TResultSpec()};
            return rule.Results;
        }
    }
    // For an event an empty list means that nothing objects and the call succeeds. A statement
    // gets at least one result on each path here, which EnterResult relies on when it takes the
    // first.
    if (event)
        return {};
    return {TResultSpec()};
}

// ---------------------------------------------------------------- column types

TypeInfo ParseType(const std::string& text)
{
    // Splits a type such as "decimal(10,2)" into the base DECIMAL and the arguments 10 and 2, then
    // looks the base up. This column gets size 10, scale 2 and the name "decimal", in the spelling
    // of the script.
    TypeInfo t;
    t.name = text;
    std::string u = AsciiUpper(Trim(text));
    std::string base = u;
    std::vector<long long> args;
    bool maxSize = false;
    if (size_t p = u.find('('); p != std::string::npos) {
        base = Trim(u.substr(0, p));
        // Without a closing bracket the rest of the text counts as the arguments.
        std::string inner = u.substr(p + 1, u.find(')') == std::string::npos ? std::string::npos : u.find(')') - p - 1);
        std::stringstream ss(inner);
        std::string part;
        while (std::getline(ss, part, ',')) {
            part = Trim(part);
            // "max" is a flag and not a number; it selects the long type of the family further
            // down.
            if (part == "MAX") {
                maxSize = true;
                continue;
            }
            long long v = 0;
            // An argument that is not a number leaves v at 0 and still takes its place in the
            // list.
            std::from_chars(part.data(), part.data() + part.size(), v);
            args.push_back(v);
        }
        t.name = Trim(text.substr(0, p));
    }
    // Supplies the default for an argument the script left out: plain "decimal" gets size 18 and
    // scale 0.
    auto arg = [&](size_t i, long long def) { return i < args.size() ? args[i] : def; };
    struct Entry { const char* name; SQLSMALLINT type; SQLULEN size; };
    // Types whose size does not depend on arguments. They are matched by the base name alone, so
    // "float(53)" has the same entry as "float".
    static const Entry fixed[] = {
        {"BIGINT", SQL_BIGINT, 19}, {"INT", SQL_INTEGER, 10}, {"INTEGER", SQL_INTEGER, 10},
        {"SMALLINT", SQL_SMALLINT, 5}, {"TINYINT", SQL_TINYINT, 3}, {"BIT", SQL_BIT, 1},
        {"FLOAT", SQL_FLOAT, 15}, {"DOUBLE", SQL_DOUBLE, 15}, {"REAL", SQL_REAL, 7},
        {"DATETIME", SQL_TYPE_TIMESTAMP, 23}, {"DATETIME2", SQL_TYPE_TIMESTAMP, 27},
        {"SMALLDATETIME", SQL_TYPE_TIMESTAMP, 16}, {"TIMESTAMP", SQL_TYPE_TIMESTAMP, 23},
        {"DATE", SQL_TYPE_DATE, 10}, {"TIME", SQL_TYPE_TIME, 8},
        {"UNIQUEIDENTIFIER", SQL_GUID, 36}, {"TEXT", SQL_LONGVARCHAR, 2147483647},
        {"NTEXT", SQL_WLONGVARCHAR, 1073741823}, {"IMAGE", SQL_LONGVARBINARY, 2147483647},
        {"SYSNAME", SQL_WVARCHAR, 128}, {"MONEY", SQL_DECIMAL, 19}, {"SMALLMONEY", SQL_DECIMAL, 10},
        {"XML", SQL_WLONGVARCHAR, 1073741823}, {"SQL_VARIANT", SQL_VARBINARY, 8000},
    };
    for (const Entry& e : fixed) {
        if (base == e.name) {
            t.sqlType = e.type;
            t.size = e.size;
            if (base == "MONEY" || base == "SMALLMONEY")
                t.scale = 4;
            // The 23 characters of a DATETIME are 19 for date and time, one for the point and
            // three for the fraction, which this scale states.
            if (base == "DATETIME")
                t.scale = 3;
            return t;
        }
    }
    if (base == "DECIMAL" || base == "NUMERIC") {
        t.sqlType = base == "DECIMAL" ? SQL_DECIMAL : SQL_NUMERIC;
        t.size = static_cast<SQLULEN>(arg(0, 18));
        t.scale = static_cast<SQLSMALLINT>(arg(1, 0));
        return t;
    }
    // Types with a length. longType is what "max" turns them into; for CHAR, NCHAR and BINARY it
    // is the same type again.
    struct Var { const char* name; SQLSMALLINT type; SQLSMALLINT longType; SQLULEN def; };
    static const Var vars[] = {
        {"VARCHAR", SQL_VARCHAR, SQL_LONGVARCHAR, 1}, {"CHAR", SQL_CHAR, SQL_CHAR, 1},
        {"NVARCHAR", SQL_WVARCHAR, SQL_WLONGVARCHAR, 1}, {"NCHAR", SQL_WCHAR, SQL_WCHAR, 1},
        {"VARBINARY", SQL_VARBINARY, SQL_LONGVARBINARY, 1}, {"BINARY", SQL_BINARY, SQL_BINARY, 1},
    };
    for (const Var& v : vars) {
        if (base == v.name) {
            t.sqlType = maxSize ? v.longType : v.type;
            // "nvarchar(50)" gives 50, "nvarchar" gives 1, and "nvarchar(max)" gives 0, which
            // DisplaySize and OctetLength read as the largest length.
            t.size = maxSize ? 0 : static_cast<SQLULEN>(arg(0, static_cast<long long>(v.def)));
            return t;
        }
    }
    // Anything else reads as text, so a script never fails on a type name it does not know.
    t.sqlType = SQL_VARCHAR;
    t.size = 255;
    return t;
}

bool IsWide(SQLSMALLINT t) { return t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR; }
bool IsBinary(SQLSMALLINT t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }
bool IsChar(SQLSMALLINT t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }

// Characters needed to show a value. The integer widths count a minus sign: -32768 takes 6
// characters and -2147483648 takes 11.
SQLLEN DisplaySize(const TypeInfo& t)
{
    switch (t.sqlType) {
    case SQL_BIT: return 1;
    case SQL_TINYINT: return 3;
    case SQL_SMALLINT: return 6;
    case SQL_INTEGER: return 11;
    case SQL_BIGINT: return 20;
    case SQL_REAL: return 14;
    case SQL_FLOAT: case SQL_DOUBLE: return 24;
    // Two more than the digits, for the sign and the decimal point: decimal(10,2) gives 12.
    case SQL_DECIMAL: case SQL_NUMERIC: return static_cast<SQLLEN>(t.size) + 2;
    case SQL_GUID: return 36;
    case SQL_TYPE_DATE: return 10;
    case SQL_TYPE_TIME: return 8;
    case SQL_TYPE_TIMESTAMP: return static_cast<SQLLEN>(t.size);
    }
    // A byte is shown as two hex digits, so varbinary(8) needs 16. PutValue delivers binary
    // columns as text in that form.
    if (IsBinary(t.sqlType))
        return t.size ? static_cast<SQLLEN>(t.size * 2) : 2147483647;
    return t.size ? static_cast<SQLLEN>(t.size) : 2147483647;
}

// Bytes a value takes in its default C form, unlike DisplaySize, which counts characters. An
// integer counts 4 here whatever its digits.
SQLLEN OctetLength(const TypeInfo& t)
{
    switch (t.sqlType) {
    case SQL_BIT: case SQL_TINYINT: return 1;
    case SQL_SMALLINT: return 2;
    case SQL_INTEGER: case SQL_REAL: return 4;
    case SQL_BIGINT: case SQL_FLOAT: case SQL_DOUBLE: return 8;
    case SQL_DECIMAL: case SQL_NUMERIC: return static_cast<SQLLEN>(t.size) + 2;
    case SQL_GUID: return 16;
    case SQL_TYPE_DATE: return sizeof(SQL_DATE_STRUCT);
    case SQL_TYPE_TIME: return sizeof(SQL_TIME_STRUCT);
    case SQL_TYPE_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    }
    // UTF-16 takes two bytes per unit, so nvarchar(50) gives 100. A size of 0 becomes 2147483647,
    // the same limit as in DisplaySize.
    if (IsWide(t.sqlType))
        return t.size ? static_cast<SQLLEN>(t.size * 2) : 2147483647;
    return t.size ? static_cast<SQLLEN>(t.size) : 2147483647;
}

// ---------------------------------------------------------------- value conversion

bool ParseHex(std::string_view text, std::string& bytes)
{
    // The prefix is optional, so both "0x0A1F" and "0A1F" give the bytes 10 and 31. "0x" alone is
    // a valid value of no bytes.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    // Each byte needs two digits; an odd count is refused instead of guessing where a zero
    // belongs.
    if (text.size() % 2)
        return false;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // On failure bytes may hold the part that was read, so callers must not use it after false.
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int h = nib(text[i]), l = nib(text[i + 1]);
        if (h < 0 || l < 0)
            return false;
        bytes += static_cast<char>(h * 16 + l);
    }
    return true;
}

// Upper-case digits without the "0x" prefix, the form in which ODBC gives binary data as
// characters.
std::string ToHex(std::string_view bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool ParseInt(const std::string& text, long long& value)
{
    std::string t = Trim(text);
    // Lets a script write bit columns as words. Only these two spellings of each word are taken.
    if (t == "true" || t == "TRUE") { value = 1; return true; }
    if (t == "false" || t == "FALSE") { value = 0; return true; }
    const char* b = t.data();
    const char* e = t.data() + t.size();
    // from_chars does not accept a leading plus sign.
    if (b != e && *b == '+')
        ++b;
    auto [p, ec] = std::from_chars(b, e, value);
    if (ec != std::errc())
        return false;
    // A decimal text converts by truncation, as drivers do for numeric to integer.
    if (p != e) {
        // "12.70" gives 12 and "-3.9" gives -3. A rest that is not a point and digits, as in
        // "1e3", fails here, and PutValue then tries the text as a floating-point number, which
        // gives 1000.
        if (*p != '.')
            return false;
        for (const char* q = p + 1; q != e; ++q)
            if (*q < '0' || *q > '9')
                return false;
    }
    return true;
}

// The whole text must be a number: "1.5x" is refused, and so is an empty text. from_chars ignores
// the locale, so the decimal sign is always a point.
bool ParseDouble(const std::string& text, double& value)
{
    std::string t = Trim(text);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() && p == t.data() + t.size() && !t.empty();
}

// Reads date, time or both into one structure, from which PutValue takes the part the application
// asked for. Fields missing from the text stay 0.
bool ParseTimestamp(const std::string& text, SQL_TIMESTAMP_STRUCT& ts)
{
    std::memset(&ts, 0, sizeof ts);
    std::string t = Trim(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    unsigned long frac = 0;
    char fracText[16] = {0};
    int n = 0;
    // A hyphen shows that the text has a date. Without one it is read as a time.
    if (t.find('-') != std::string::npos) {
        // The blank or the T between date and time is skipped by %*[ T] and not counted in n.
        // "2008-01-02" gives n = 3 and midnight, so three fields are enough.
        n = std::sscanf(t.c_str(), "%d-%d-%d%*[ T]%d:%d:%d.%15[0-9]", &y, &mo, &d, &h, &mi, &s, fracText);
        if (n < 3)
            return false;
    } else {
        n = std::sscanf(t.c_str(), "%d:%d:%d.%15[0-9]", &h, &mi, &s, fracText);
        if (n < 2)
            return false;
        // A time alone gets the date 1900-01-01, so the structure still holds a valid date when it
        // is read as a timestamp.
        y = 1900; mo = 1; d = 1;
    }
    std::string f = fracText;
    // The fraction counts billionths of a second, so the digits are filled up to nine on the
    // right: "123" becomes "123000000", not 123. More than nine digits are cut.
    f.resize(9, '0');
    frac = std::strtoul(f.c_str(), nullptr, 10);
    ts.year = static_cast<SQLSMALLINT>(y);
    ts.month = static_cast<SQLUSMALLINT>(mo);
    ts.day = static_cast<SQLUSMALLINT>(d);
    ts.hour = static_cast<SQLUSMALLINT>(h);
    ts.minute = static_cast<SQLUSMALLINT>(mi);
    ts.second = static_cast<SQLUSMALLINT>(s);
    ts.fraction = static_cast<SQLUINTEGER>(frac);
    return true;
}

// The C type used when the application leaves the choice to the driver. Decimals and GUIDs have no
// case of their own and end as characters, the form in which the script holds them.
SQLSMALLINT DefaultCType(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_BIT: return SQL_C_BIT;
    // SQL Server's tinyint runs from 0 to 255, so a signed byte would not hold its upper half.
    case SQL_TINYINT: return SQL_C_UTINYINT;
    case SQL_SMALLINT: return SQL_C_SSHORT;
    case SQL_INTEGER: return SQL_C_SLONG;
    case SQL_BIGINT: return SQL_C_SBIGINT;
    case SQL_REAL: return SQL_C_FLOAT;
    case SQL_FLOAT: case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_TYPE_DATE: return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME: return SQL_C_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
    }
    if (IsWide(sqlType))
        return SQL_C_WCHAR;
    if (IsBinary(sqlType))
        return SQL_C_BINARY;
    return SQL_C_CHAR;
}

// Writes one value to an application buffer. For the variable-length C types the value is
// delivered in pieces from `offset` on (SQLGetData); `piecewise` false delivers the start only
// (SQLBindCol). Answers SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (cut), SQL_NO_DATA (nothing left)
// or SQL_ERROR with a diagnostic on the statement.
SQLRETURN PutValue(Stmt& st, const TypeInfo& type, const TCell& cell, SQLSMALLINT cType, SQLPOINTER target,
                   SQLLEN bufLen, SQLLEN* ind, bool piecewise, size_t& offset, bool& done)
{
    if (cType == SQL_C_DEFAULT || cType == SQL_ARD_TYPE)
        cType = DefaultCType(type.sqlType);
    // The value has been delivered in full by an earlier SQLGetData on this column. This holds for
    // NULL and for numbers too, so a read loop ends.
    if (piecewise && done)
        return SQL_NO_DATA;
    // The indicator is the only way to report NULL, so without one the call fails. The target
    // buffer is left as it was.
    if (!cell) {
        if (!ind)
            return st.Error("22002", "Indicator variable required but not supplied");
        *ind = SQL_NULL_DATA;
        done = true;
        return SQL_SUCCESS;
    }
    const std::string& text = *cell;
    // Leaves done and offset as they are, so after a failed conversion the column can be read
    // again with another C type.
    auto conversionError = [&]() {
        return st.Error("22018", "Invalid character value for a cast: '" + text + "'");
    };
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY: {
        std::string data;
        // First the complete value is built in the byte form of the C type; the cutting after that
        // is the same for all three. Binary output takes the bytes of a binary column, UTF-16 for
        // a wide column, and the stored text for the others.
        if (cType == SQL_C_BINARY) {
            if (IsBinary(type.sqlType)) {
                if (!ParseHex(text, data))
                    return conversionError();
            } else if (IsWide(type.sqlType)) {
                std::u16string w = Utf8ToUtf16(text);
                data.assign(reinterpret_cast<const char*>(w.data()), w.size() * 2);
            } else {
                data = text;
            }
        } else {
            std::string shown = text;
            // Decoding and encoding again brings the script's text to one form: "0x0a1f" is
            // delivered as "0A1F". A text that is not hex becomes a conversion error.
            if (IsBinary(type.sqlType)) {
                std::string bytes;
                if (!ParseHex(text, bytes))
                    return conversionError();
                shown = ToHex(bytes);
            }
            if (cType == SQL_C_WCHAR) {
                std::u16string w = Utf8ToUtf16(shown);
                data.assign(reinterpret_cast<const char*>(w.data()), w.size() * 2);
            } else {
                data = shown;
            }
        }
        // Size of the closing zero in bytes. Binary data has none.
        size_t term = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 2 : 0;
        size_t start = piecewise ? offset : 0;
        // For a read that has already taken some data. An empty value has start 0 and passes, so
        // it is delivered once as an empty string before SQL_NO_DATA.
        if (piecewise && start > 0 && start >= data.size())
            return SQL_NO_DATA;
        size_t remaining = data.size() - start;
        // Reports what is left before this piece, not what is copied. "abcdefgh" read through a
        // 5-byte character buffer gives 8, then 4, and the third call answers SQL_NO_DATA.
        if (ind)
            *ind = static_cast<SQLLEN>(remaining);
        size_t room = bufLen > 0 ? static_cast<size_t>(bufLen) : 0;
        // The unsigned subtraction would wrap round for a buffer smaller than the closing zero, so
        // the room is set to 0 instead.
        if (room >= term)
            room -= term;
        else
            room = 0;
        // Keeps a UTF-16 unit whole: a 7-byte buffer leaves 5 bytes after the zero, which become
        // 4, that is 2 units.
        if (cType == SQL_C_WCHAR)
            room &= ~static_cast<size_t>(1);
        size_t n = std::min(room, remaining);
        if (target && bufLen > 0) {
            std::memcpy(target, data.data() + start, n);
            // A buffer too small even for the closing zero is left without one, so nothing is
            // written beyond bufLen.
            if (term && static_cast<size_t>(bufLen) >= n + term)
                std::memset(static_cast<char*>(target) + n, 0, term);
        }
        // The next piece starts here. A call with bufLen 0 copies nothing and leaves the offset
        // where it was, so it can be used to ask for the length.
        offset = start + n;
        if (n < remaining)
            return st.Truncated();
        done = true;
        return SQL_SUCCESS;
    }
    case SQL_C_BIT:
    case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_TINYINT:
    case SQL_C_SSHORT: case SQL_C_USHORT: case SQL_C_SHORT:
    case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_LONG:
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: {
        // Integer text is tried first because a double cannot hold all 64-bit values exactly. The
        // way through the double is for forms such as "1e3".
        long long v = 0;
        if (!ParseInt(text, v)) {
            double d = 0;
            if (!ParseDouble(text, d))
                return conversionError();
            v = static_cast<long long>(d);
        }
        // typed is there only for its type; its value is not used. The range is checked on the
        // wide number before it is narrowed, so 300 asked for as an unsigned byte fails with 22003
        // and is not delivered as 44.
        auto put = [&](auto typed, long long lo, long long hi) -> SQLRETURN {
            if (v < lo || v > hi)
                return st.Error("22003", "Numeric value out of range: " + text);
            using T = decltype(typed);
            T out = static_cast<T>(v);
            // bufLen plays no part for fixed-size types: the application must provide room for the
            // whole C type. memcpy also serves a target that is not aligned.
            if (target)
                std::memcpy(target, &out, sizeof out);
            if (ind)
                *ind = sizeof out;
            done = true;
            return SQL_SUCCESS;
        };
        switch (cType) {
        // Only 0 and 1 fit a bit; 2 is out of range and is not taken as true.
        case SQL_C_BIT: return put(SQLCHAR(), 0, 1);
        case SQL_C_STINYINT: case SQL_C_TINYINT: return put(SQLSCHAR(), -128, 127);
        case SQL_C_UTINYINT: return put(SQLCHAR(), 0, 255);
        case SQL_C_SSHORT: case SQL_C_SHORT: return put(SQLSMALLINT(), -32768, 32767);
        case SQL_C_USHORT: return put(SQLUSMALLINT(), 0, 65535);
        case SQL_C_SLONG: case SQL_C_LONG: return put(SQLINTEGER(), -2147483648LL, 2147483647LL);
        case SQL_C_ULONG: return put(SQLUINTEGER(), 0, 4294967295LL);
        case SQL_C_SBIGINT: return put(SQLBIGINT(), LLONG_MIN, LLONG_MAX);
        default: return put(SQLUBIGINT(), 0, LLONG_MAX);
        }
    }
    case SQL_C_DOUBLE:
    case SQL_C_FLOAT: {
        double d = 0;
        // ParseInt as the second try brings in the words, so "true" can be read as 1.0.
        if (!ParseDouble(text, d)) {
            long long v = 0;
            if (!ParseInt(text, v))
                return conversionError();
            d = static_cast<double>(v);
        }
        if (cType == SQL_C_DOUBLE) {
            if (target)
                std::memcpy(target, &d, sizeof d);
            if (ind)
                *ind = sizeof d;
        } else {
            float f = static_cast<float>(d);
            if (target)
                std::memcpy(target, &f, sizeof f);
            if (ind)
                *ind = sizeof f;
        }
        done = true;
        return SQL_SUCCESS;
    }
    case SQL_C_TYPE_TIMESTAMP: case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_DATE: case SQL_C_DATE:
    case SQL_C_TYPE_TIME: case SQL_C_TIME: {
        SQL_TIMESTAMP_STRUCT ts;
        // One parser serves all three kinds, so a column holding a full timestamp can be read as a
        // date or as a time; the other part is dropped without a warning.
        if (!ParseTimestamp(text, ts))
            return conversionError();
        if (cType == SQL_C_TYPE_TIMESTAMP || cType == SQL_C_TIMESTAMP) {
            if (target)
                std::memcpy(target, &ts, sizeof ts);
            if (ind)
                *ind = sizeof ts;
        } else if (cType == SQL_C_TYPE_DATE || cType == SQL_C_DATE) {
            SQL_DATE_STRUCT d{ts.year, ts.month, ts.day};
            if (target)
                std::memcpy(target, &d, sizeof d);
            if (ind)
                *ind = sizeof d;
        } else {
            SQL_TIME_STRUCT t{ts.hour, ts.minute, ts.second};
            if (target)
                std::memcpy(target, &t, sizeof t);
            if (ind)
                *ind = sizeof t;
        }
        done = true;
        return SQL_SUCCESS;
    }
    // Other C types, such as SQL_C_NUMERIC or SQL_C_GUID, are refused with a diagnostic that names
    // the number, so a test shows which conversion the code under test needs.
    default:
        return st.Error("HYC00", "Conversion to C type " + std::to_string(cType) + " is not supported by the recorder");
    }
}

// ---------------------------------------------------------------- statements

void CloseResults(Stmt& st)
{
    // Puts the statement back to the state before an execution. The prepared text and the bound
    // columns are left alone on purpose: the next execution uses them.
    st.results.clear();
    st.current = 0;
    st.active = false;
    st.row = -1;
    st.types.clear();
    // getOffset and getDone need no reset, since GetData sets both when the column differs from
    // this 0.
    st.getCol = 0;
}

// Makes results[current] the visible result. The caller must make sure that current is a valid
// index. Types are parsed here once per result, so that fetches only look them up.
SQLRETURN EnterResult(Stmt& st)
{
    st.row = -1;
    st.getCol = 0;
    st.types.clear();
    const TResultSpec& r = st.results[st.current];
    if (r.Kind == TResultSpec::TKind::Rows)
        for (const TColumnSpec& c : r.Columns)
            st.types.push_back(ParseType(c.Type));
    // The scripted error comes out as a failing call, with the current index on it. Later results
    // of the batch stay reachable through MoreResults, as after a failed statement within a batch.
    if (r.Kind == TResultSpec::TKind::Error) {
        st.diags.push_back({r.SqlState, r.NativeError, "[Orvex][Recorder][SQL Server]" + r.Message});
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

// Shared by direct and prepared execution, which differ only in the kind that is logged. It drops
// the old results, logs, finds the answer and enters its first result.
SQLRETURN Run(Stmt& st, const std::string& text, const char* kind)
{
    CloseResults(st);
    Dbc& dbc = *st.dbc;
    // Logged before the answer is known, so statements that a rule makes fail are in the log too.
    Log(dbc, kind, text);
    st.results = Answer(dbc, text, false);
    st.active = true;
    return EnterResult(st);
}

// Null before an execution and after the results have been closed or used up.
const TResultSpec* CurrentResult(const Stmt& st)
{
    if (!st.active || st.current >= st.results.size())
        return nullptr;
    return &st.results[st.current];
}

// Narrows CurrentResult to a result set. Counts and errors give null, so fetch and column calls on
// them report a cursor error.
const TResultSpec* RowsResult(const Stmt& st)
{
    const TResultSpec* r = CurrentResult(st);
    return r && r->Kind == TResultSpec::TKind::Rows ? r : nullptr;
}

// Moves to the next row and fills the bound columns. It serves one row per call, which is why
// SetStmtAttr refuses a larger row array.
SQLRETURN Fetch(Stmt& st)
{
    const TResultSpec* r = RowsResult(st);
    if (!r)
        return st.Error("24000", "Invalid cursor state: no result set");
    st.getCol = 0;
    if (st.row + 1 >= static_cast<long>(r->Rows.size())) {
        // Parks the cursor behind the last row, so GetData refuses to read and a further fetch
        // ends here again. With no rows at all the first fetch ends here as well.
        st.row = static_cast<long>(r->Rows.size());
        if (st.rowsFetched)
            *st.rowsFetched = 0;
        return SQL_NO_DATA;
    }
    ++st.row;
    if (st.rowsFetched)
        *st.rowsFetched = 1;
    if (st.rowStatus)
        st.rowStatus[0] = SQL_ROW_SUCCESS;
    SQLRETURN rc = SQL_SUCCESS;
    const auto& row = r->Rows[static_cast<size_t>(st.row)];
    for (auto& [col, b] : st.bindings) {
        // Bindings outlive a result, so after a result of five columns a binding for column 5 may
        // meet a row of two. Such bindings are skipped.
        if (col < 1 || col > static_cast<int>(row.size()) || !b.buffer)
            continue;
        // A bound column gets the start of its value at each fetch, so these two are thrown away.
        // The state in the statement belongs to SQLGetData and must not be touched here.
        size_t offset = 0;
        bool done = false;
        SQLRETURN one = PutValue(st, st.types[static_cast<size_t>(col - 1)], row[static_cast<size_t>(col - 1)], b.cType, b.buffer, b.length, b.indicator, false, offset, done);
        if (one == SQL_ERROR)
            return SQL_ERROR;
        // A cut value only raises a warning: the other columns are still filled, and each cut adds
        // its own diagnostic.
        if (one == SQL_SUCCESS_WITH_INFO)
            rc = SQL_SUCCESS_WITH_INFO;
    }
    return rc;
}

SQLRETURN GetData(Stmt& st, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER target, SQLLEN bufLen, SQLLEN* ind)
{
    const TResultSpec* r = RowsResult(st);
    // Reading needs a fetch first: row is -1 before it and the number of rows after the end, and
    // both are refused.
    if (!r || st.row < 0 || st.row >= static_cast<long>(r->Rows.size()))
        return st.Error("24000", "Invalid cursor state: no current row");
    if (col < 1 || col > r->Columns.size())
        return st.Error("07009", "Invalid descriptor index " + std::to_string(col));
    // Another column starts from its beginning, and so does the same column on the next row,
    // because Fetch sets getCol to 0. Coming back to a column after reading another one starts it
    // again too.
    if (st.getCol != col) {
        st.getCol = col;
        st.getOffset = 0;
        st.getDone = false;
    }
    // The statement's own offset and flag are passed by reference, so PutValue carries the
    // position on to the next call.
    return PutValue(st, st.types[col - 1], r->Rows[static_cast<size_t>(st.row)][col - 1], cType, target, bufLen, ind, true, st.getOffset, st.getDone);
}

// Steps through the answers of one batch. For the results count, error, count, the execution
// returns the first, the next call fails with the scripted error, and the call after that gives
// the last count.
SQLRETURN MoreResults(Stmt& st)
{
    if (!st.active)
        return SQL_NO_DATA;
    if (st.current + 1 >= st.results.size()) {
        // The results are dropped at the end, so the statement counts as closed and another call
        // gets SQL_NO_DATA at once.
        CloseResults(st);
        return SQL_NO_DATA;
    }
    ++st.current;
    return EnterResult(st);
}

// Describes a column of the current result. Columns are known only from an answer, and preparing
// asks for none, so a statement that was prepared but not executed ends in 07005.
SQLRETURN DescribeCol(Stmt& st, SQLUSMALLINT col, std::string& name, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* scale, SQLSMALLINT* nullable)
{
    const TResultSpec* r = RowsResult(st);
    if (!r)
        return st.Error("07005", "Prepared statement returns no cursor");
    if (col < 1 || col > r->Columns.size())
        return st.Error("07009", "Invalid descriptor index " + std::to_string(col));
    const TypeInfo& t = st.types[col - 1];
    name = r->Columns[col - 1].Name;
    if (type)
        *type = t.sqlType;
    if (size)
        *size = t.size;
    if (scale)
        *scale = t.scale;
    // The script does not say whether a column allows NULL, and a row may hold one in any column.
    if (nullable)
        *nullable = SQL_NULLABLE;
    return SQL_SUCCESS;
}

// SQLColAttribute: answers a text (isText) or a number.
SQLRETURN ColAttribute(Stmt& st, SQLUSMALLINT col, SQLUSMALLINT field, std::string& text, bool& isText, SQLLEN& number)
{
    isText = false;
    number = 0;
    const TResultSpec* r = RowsResult(st);
    // The count belongs to the whole result, so it is answered before the column number is checked
    // and also without a result set, where it is 0.
    if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
        number = r ? static_cast<SQLLEN>(r->Columns.size()) : 0;
        return SQL_SUCCESS;
    }
    if (!r)
        return st.Error("07005", "Prepared statement returns no cursor");
    if (col < 1 || col > r->Columns.size())
        return st.Error("07009", "Invalid descriptor index " + std::to_string(col));
    const TypeInfo& t = st.types[col - 1];
    switch (field) {
    // Several cases name an attribute twice because ODBC 2 and ODBC 3 use different numbers for
    // it, and callers of either age are served.
    case SQL_DESC_NAME: case SQL_DESC_LABEL: case SQL_DESC_BASE_COLUMN_NAME: case SQL_COLUMN_NAME:
        isText = true;
        text = r->Columns[col - 1].Name;
        return SQL_SUCCESS;
    case SQL_DESC_TYPE_NAME:
        isText = true;
        text = t.name;
        return SQL_SUCCESS;
    // The script knows nothing about tables or schemas. An empty text with success means "not
    // available", so callers that only ask for information do not fail.
    case SQL_DESC_TABLE_NAME: case SQL_DESC_BASE_TABLE_NAME: case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME: case SQL_DESC_LITERAL_PREFIX: case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
        isText = true;
        text.clear();
        return SQL_SUCCESS;
    case SQL_DESC_CONCISE_TYPE: case SQL_DESC_TYPE:
        number = t.sqlType;
        // ODBC 3 has two views of date types: the concise type tells date, time and timestamp
        // apart, while the plain type is SQL_DATETIME for all three.
        if (field == SQL_DESC_TYPE && (t.sqlType == SQL_TYPE_DATE || t.sqlType == SQL_TYPE_TIME || t.sqlType == SQL_TYPE_TIMESTAMP))
            number = SQL_DATETIME;
        return SQL_SUCCESS;
    case SQL_DESC_LENGTH: case SQL_COLUMN_LENGTH:
        number = static_cast<SQLLEN>(t.size);
        return SQL_SUCCESS;
    case SQL_DESC_PRECISION: case SQL_COLUMN_PRECISION:
        number = static_cast<SQLLEN>(t.size);
        return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH:
        number = OctetLength(t);
        return SQL_SUCCESS;
    case SQL_DESC_DISPLAY_SIZE:
        number = DisplaySize(t);
        return SQL_SUCCESS;
    case SQL_DESC_SCALE: case SQL_COLUMN_SCALE:
        number = t.scale;
        return SQL_SUCCESS;
    case SQL_DESC_NULLABLE: case SQL_COLUMN_NULLABLE:
        number = SQL_NULLABLE;
        return SQL_SUCCESS;
    case SQL_DESC_UNSIGNED:
        // Types without a sign count as unsigned: text, binary, bit and tinyint, which starts at
        // 0.
        number = (t.sqlType == SQL_TINYINT || t.sqlType == SQL_BIT || IsChar(t.sqlType) || IsWide(t.sqlType) || IsBinary(t.sqlType)) ? SQL_TRUE : SQL_FALSE;
        return SQL_SUCCESS;
    case SQL_DESC_SEARCHABLE:
        number = SQL_PRED_SEARCHABLE;
        return SQL_SUCCESS;
    case SQL_DESC_UPDATABLE:
        number = SQL_ATTR_READWRITE_UNKNOWN;
        return SQL_SUCCESS;
    case SQL_DESC_CASE_SENSITIVE:
        number = SQL_FALSE;
        return SQL_SUCCESS;
    case SQL_DESC_FIXED_PREC_SCALE:
        number = t.name == "money" || t.name == "smallmoney" ? SQL_TRUE : SQL_FALSE;
        return SQL_SUCCESS;
    case SQL_DESC_NUM_PREC_RADIX:
        number = (t.sqlType == SQL_FLOAT || t.sqlType == SQL_DOUBLE || t.sqlType == SQL_REAL) ? 2
               : (t.sqlType == SQL_DECIMAL || t.sqlType == SQL_NUMERIC || t.sqlType == SQL_INTEGER || t.sqlType == SQL_SMALLINT || t.sqlType == SQL_TINYINT || t.sqlType == SQL_BIGINT) ? 10 : 0;
        return SQL_SUCCESS;
    // An attribute that is not listed gives 0 and success, not an error.
    default:
        number = 0;
        return SQL_SUCCESS;
    }
}

// ---------------------------------------------------------------- connections

struct Attribute {
    std::string key;
    std::string value;
};

std::vector<Attribute> ParseConnectionString(const std::string& s)
{
    // Gives the pairs in their order and keeps repeated keys, so each caller decides which one
    // counts. "Driver={OrvexRecorder};Server=recorder;" gives two pairs, the first value without
    // its braces.
    std::vector<Attribute> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ';' || s[i] == ' '))
            ++i;
        size_t eq = s.find('=', i);
        // Text without a further equals sign is no pair, and the loop ends.
        if (eq == std::string::npos)
            break;
        Attribute a;
        a.key = Trim(s.substr(i, eq - i));
        i = eq + 1;
        if (i < s.size() && s[i] == '{') {
            ++i;
            ReadEnclosedDoubled(s, i, '}', a.value);   // an unclosed value runs to the end
            // Whatever stands between the closing brace and the next semicolon is dropped, so it
            // cannot become part of the next key.
            while (i < s.size() && s[i] != ';')
                ++i;
        } else {
            size_t semi = s.find(';', i);
            // A plain value runs to the next semicolon and keeps its blanks; only the key is
            // trimmed.
            a.value = s.substr(i, semi == std::string::npos ? std::string::npos : semi - i);
            i = semi == std::string::npos ? s.size() : semi;
        }
        out.push_back(std::move(a));
    }
    return out;
}

// Rebuilds the string for the log with the values of PWD and PASSWORD replaced, in either case of
// letters. The log therefore shows a normal form, with a semicolon after each pair, and not the
// exact text that was passed in.
std::string MaskSecrets(const std::string& s)
{
    std::string out;
    for (const Attribute& a : ParseConnectionString(s)) {
        std::string k = AsciiUpper(a.key);
        std::string v = (k == "PWD" || k == "PASSWORD") ? "***" : a.value;
        // ParseConnectionString takes the braces off, so they are put back where a value would
        // otherwise read differently: "a;b" unquoted would end at the a.
        bool brace = v.find_first_of(";{}") != std::string::npos || (!v.empty() && (v.front() == ' ' || v.back() == ' '));
        if (brace)
            v = EncloseDoubled(v, '{', '}');
        out += a.key + "=" + v + ";";
    }
    return out;
}

// A variable that is not set and one that is empty look the same to the caller.
std::string EnvValue(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

SQLRETURN Connect(Dbc& dbc, const std::string& connectionString)
{
    if (dbc.connected)
        return dbc.Error("08002", "Connection name in use");
    // A handle can connect again after a disconnect. Without this the paths of the earlier
    // connection would hide the environment's current ones.
    dbc.logPath.clear();
    dbc.scriptPath.clear();
    // Keys are compared without regard to case, and the last of a repeated key wins. Keys not
    // listed, such as Driver, are ignored here but still appear in the log.
    for (const Attribute& a : ParseConnectionString(connectionString)) {
        std::string k = AsciiUpper(a.key);
        if (k == "RECORDERLOG") dbc.logPath = a.value;
        else if (k == "RECORDERSCRIPT") dbc.scriptPath = a.value;
        else if (k == "SERVER" || k == "ADDRESS") dbc.server = a.value;
        else if (k == "DATABASE") dbc.database = a.value;
        else if (k == "UID") dbc.user = a.value;
        else if (k == "DSN") dbc.dsn = a.value;
    }
    // The environment is read at each connect, and a key in the connection string goes before it.
    // An empty value counts as missing.
    if (dbc.logPath.empty())
        dbc.logPath = EnvValue("ORVEX_RECORDER_LOG");
    if (dbc.scriptPath.empty())
        dbc.scriptPath = EnvValue("ORVEX_RECORDER_SCRIPT");
    dbc.id = gNextConnectionId++;
    // Must come after the paths and the id are set, since the line needs both, and before the
    // answer, so that refused connects are recorded too.
    Log(dbc, "CONNECT", MaskSecrets(connectionString));
    // Only error results matter for an event. The first one fails the connect with its own state,
    // and connected stays false, so the application may try again on the same handle.
    for (const TResultSpec& r : Answer(dbc, "CONNECT", true)) {
        if (r.Kind == TResultSpec::TKind::Error) {
            dbc.diags.push_back({r.SqlState, r.NativeError, "[Orvex][Recorder][SQL Server]" + r.Message});
            return SQL_ERROR;
        }
    }
    dbc.connected = true;
    return SQL_SUCCESS;
}

// Records the end of a transaction and lets a rule fail it. Nothing is undone or kept: open
// results stay as they are, and the autocommit setting is not looked at.
SQLRETURN EndTran(Dbc& dbc, SQLSMALLINT completion)
{
    if (!dbc.connected)
        return dbc.Error("08003", "Connection not open");
    const char* kind = completion == SQL_COMMIT ? "COMMIT" : "ROLLBACK";
    // The call is logged even when it then fails, so a test sees the attempt.
    Log(dbc, kind, "");
    for (const TResultSpec& r : Answer(dbc, kind, true)) {
        if (r.Kind == TResultSpec::TKind::Error) {
            dbc.diags.push_back({r.SqlState, r.NativeError, "[Orvex][Recorder][SQL Server]" + r.Message});
            return SQL_ERROR;
        }
    }
    return SQL_SUCCESS;
}

// Gives the names used in ATTR log lines. Attributes not listed appear by their number, so they
// can still be found in the log.
std::string ConnectAttrName(SQLINTEGER attr)
{
    switch (attr) {
    case SQL_ATTR_ACCESS_MODE: return "ACCESS_MODE";
    case SQL_ATTR_LOGIN_TIMEOUT: return "LOGIN_TIMEOUT";
    case SQL_ATTR_CONNECTION_TIMEOUT: return "CONNECTION_TIMEOUT";
    case SQL_ATTR_TXN_ISOLATION: return "TXN_ISOLATION";
    case SQL_ATTR_CURRENT_CATALOG: return "CURRENT_CATALOG";
    case SQL_ATTR_PACKET_SIZE: return "PACKET_SIZE";
    case SQL_ATTR_QUIET_MODE: return "QUIET_MODE";
    case SQL_ATTR_ODBC_CURSORS: return "ODBC_CURSORS";
    }
    return std::to_string(attr);
}

// text is given only for attributes that are strings. For the others ODBC passes the number itself
// in the pointer argument.
SQLRETURN SetConnectAttr(Dbc& dbc, SQLINTEGER attr, SQLPOINTER value, const std::string* text)
{
    auto num = static_cast<SQLULEN>(reinterpret_cast<std::uintptr_t>(value));
    switch (attr) {
    case SQL_ATTR_ANSI_APP:
        // The driver manager's own notice about the application, not a call of the application.
        return SQL_SUCCESS;
    // Has a log kind of its own, so a test can follow transaction calls without the other
    // attributes.
    case SQL_ATTR_AUTOCOMMIT:
        dbc.autocommit = num == SQL_AUTOCOMMIT_ON;
        Log(dbc, "AUTOCOMMIT", dbc.autocommit ? "ON" : "OFF");
        return SQL_SUCCESS;
    case SQL_ATTR_LOGIN_TIMEOUT: dbc.loginTimeout = num; break;
    case SQL_ATTR_CONNECTION_TIMEOUT: dbc.connectionTimeout = num; break;
    case SQL_ATTR_TXN_ISOLATION: dbc.isolation = num; break;
    case SQL_ATTR_CURRENT_CATALOG:
        if (text)
            dbc.database = *text;
        break;
    // An unknown attribute is accepted and only logged, so code that sets one keeps running.
    default:
        break;
    }
    // Logged after the value has been stored. Before the handle's first connect there is no log
    // path yet, so attributes set that early leave no line.
    Log(dbc, "ATTR", ConnectAttrName(attr) + "=" + (text ? *text : std::to_string(num)));
    return SQL_SUCCESS;
}

// Answers a connection attribute as a number, or as text (isText).
SQLRETURN GetConnectAttr(Dbc& dbc, SQLINTEGER attr, SQLULEN& number, std::string& text, bool& isText)
{
    // The values come from what was set earlier or from fixed answers, and reading them leaves no
    // log line. Exactly one of number and text is filled on success, as isText says.
    isText = false;
    switch (attr) {
    case SQL_ATTR_AUTOCOMMIT: number = dbc.autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF; return SQL_SUCCESS;
    case SQL_ATTR_LOGIN_TIMEOUT: number = dbc.loginTimeout; return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_TIMEOUT: number = dbc.connectionTimeout; return SQL_SUCCESS;
    case SQL_ATTR_TXN_ISOLATION: number = dbc.isolation; return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_DEAD: number = dbc.connected ? SQL_CD_FALSE : SQL_CD_TRUE; return SQL_SUCCESS;
    case SQL_ATTR_ACCESS_MODE: number = SQL_MODE_READ_WRITE; return SQL_SUCCESS;
    case SQL_ATTR_ASYNC_ENABLE: number = SQL_ASYNC_ENABLE_OFF; return SQL_SUCCESS;
    case SQL_ATTR_CURRENT_CATALOG: isText = true; text = dbc.database; return SQL_SUCCESS;
    }
    // Reading is stricter than setting: there is no value to invent for an unknown attribute.
    return dbc.Error("HY092", "Invalid attribute identifier " + std::to_string(attr));
}

std::string StmtAttrName(SQLINTEGER attr)
{
    switch (attr) {
    case SQL_ATTR_QUERY_TIMEOUT: return "QUERY_TIMEOUT";
    case SQL_ATTR_CURSOR_TYPE: return "CURSOR_TYPE";
    case SQL_ATTR_CONCURRENCY: return "CONCURRENCY";
    case SQL_ATTR_MAX_ROWS: return "MAX_ROWS";
    case SQL_ATTR_ROW_ARRAY_SIZE: return "ROW_ARRAY_SIZE";
    case SQL_ATTR_CURSOR_SCROLLABLE: return "CURSOR_SCROLLABLE";
    case SQL_ATTR_CURSOR_SENSITIVITY: return "CURSOR_SENSITIVITY";
    case SQL_ATTR_NOSCAN: return "NOSCAN";
    case SQL_ATTR_MAX_LENGTH: return "MAX_LENGTH";
    }
    return std::to_string(attr);
}

// Stores the attributes that GetStmtAttr can return, and logs all but pointers and descriptors.
// The timeout, cursor type and concurrency do not change how rows are served.
SQLRETURN SetStmtAttr(Stmt& st, SQLINTEGER attr, SQLPOINTER value)
{
    auto num = static_cast<SQLULEN>(reinterpret_cast<std::uintptr_t>(value));
    switch (attr) {
    // These are addresses that Fetch writes through, so they must stay valid while they are set.
    // They are not logged, since an address says nothing a test could compare.
    case SQL_ATTR_ROWS_FETCHED_PTR: st.rowsFetched = static_cast<SQLULEN*>(value); return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR: st.rowStatus = static_cast<SQLUSMALLINT*>(value); return SQL_SUCCESS;
    case SQL_ATTR_APP_ROW_DESC: case SQL_ATTR_APP_PARAM_DESC:
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
        // Fetch fills one row, so a larger array would leave the caller with rows that were never
        // written. Refusing makes that visible at once.
        if (num != 1)
            return st.Error("HYC00", "Only one row per fetch is supported by the recorder");
        break;
    case SQL_ATTR_QUERY_TIMEOUT: st.queryTimeout = num; break;
    case SQL_ATTR_CURSOR_TYPE: st.cursorType = num; break;
    case SQL_ATTR_CONCURRENCY: st.concurrency = num; break;
    default: break;
    }
    Log(*st.dbc, "STMTATTR", StmtAttrName(attr) + "=" + std::to_string(num));
    return SQL_SUCCESS;
}

SQLRETURN GetStmtAttr(Stmt& st, SQLINTEGER attr, SQLPOINTER value)
{
    // Writes the value at its own width, so each call below must pass exactly the type the
    // attribute has: a handle, a pointer or SQLULEN.
    auto put = [&](auto v) {
        if (value)
            std::memcpy(value, &v, sizeof v);
        return SQL_SUCCESS;
    };
    switch (attr) {
    // The addresses of the statement's own descriptors, always in the same order: application row,
    // application parameter, then the two implementation ones. They carry the descriptor tag, so
    // diagnostics can be asked for on them.
    case SQL_ATTR_APP_ROW_DESC: return put(static_cast<SQLHANDLE>(&st.descs[0]));
    case SQL_ATTR_APP_PARAM_DESC: return put(static_cast<SQLHANDLE>(&st.descs[1]));
    case SQL_ATTR_IMP_ROW_DESC: return put(static_cast<SQLHANDLE>(&st.descs[2]));
    case SQL_ATTR_IMP_PARAM_DESC: return put(static_cast<SQLHANDLE>(&st.descs[3]));
    case SQL_ATTR_QUERY_TIMEOUT: return put(st.queryTimeout);
    case SQL_ATTR_CURSOR_TYPE: return put(st.cursorType);
    case SQL_ATTR_CONCURRENCY: return put(st.concurrency);
    case SQL_ATTR_ROW_ARRAY_SIZE: return put(SQLULEN(1));
    case SQL_ATTR_ROWS_FETCHED_PTR: return put(st.rowsFetched);
    case SQL_ATTR_ROW_STATUS_PTR: return put(st.rowStatus);
    case SQL_ATTR_MAX_ROWS: case SQL_ATTR_MAX_LENGTH: case SQL_ATTR_ASYNC_ENABLE: case SQL_ATTR_NOSCAN:
    case SQL_ATTR_RETRIEVE_DATA: case SQL_ATTR_USE_BOOKMARKS: case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_CURSOR_SCROLLABLE: case SQL_ATTR_ROW_NUMBER:
        // One answer for a group of attributes: 0 as none, off or no limit, except that data
        // retrieval is on.
        return put(SQLULEN(attr == SQL_ATTR_RETRIEVE_DATA ? SQL_RD_ON : 0));
    }
    return st.Error("HY092", "Invalid attribute identifier " + std::to_string(attr));
}

// ---------------------------------------------------------------- SQLGetInfo

struct InfoValue {
    // Tells GetInfo how many bytes to write, which ODBC fixes for each information type. It is set
    // by Info and may be read only when Info returned true.
    enum { Text, U16, U32 } kind;
    std::string text;
    SQLUINTEGER number = 0;
};

// The table of facts about the driver and the server it stands for. Each lambda sets the kind with
// the value, so picking u16 where ODBC expects 32 bits would leave half of the caller's variable
// unwritten.
bool Info(const Dbc& dbc, SQLUSMALLINT type, InfoValue& v)
{
    auto text = [&](std::string s) { v.kind = InfoValue::Text; v.text = std::move(s); return true; };
    auto u16 = [&](SQLUINTEGER n) { v.kind = InfoValue::U16; v.number = n; return true; };
    auto u32 = [&](SQLUINTEGER n) { v.kind = InfoValue::U32; v.number = n; return true; };
    switch (type) {
    case SQL_DRIVER_NAME: return text("liborvex_recorder_odbc.so");
    case SQL_DRIVER_VER: return text("01.00.0000");
    case SQL_DRIVER_ODBC_VER: return text("03.52");
    case SQL_DBMS_NAME: return text("Microsoft SQL Server");
    case SQL_DBMS_VER: return text("10.50.1600");
    // These four come from the connection string, so they are empty when it did not name them.
    case SQL_SERVER_NAME: return text(dbc.server);
    case SQL_DATABASE_NAME: return text(dbc.database);
    case SQL_DATA_SOURCE_NAME: return text(dbc.dsn);
    case SQL_USER_NAME: return text(dbc.user);
    case SQL_IDENTIFIER_QUOTE_CHAR: return text("\"");
    case SQL_CATALOG_NAME_SEPARATOR: return text(".");
    case SQL_CATALOG_TERM: return text("database");
    case SQL_SCHEMA_TERM: return text("owner");
    case SQL_TABLE_TERM: return text("table");
    case SQL_PROCEDURE_TERM: return text("stored procedure");
    case SQL_SEARCH_PATTERN_ESCAPE: return text("\\");
    case SQL_KEYWORDS: case SQL_SPECIAL_CHARACTERS: return text("");
    case SQL_ACCESSIBLE_TABLES: case SQL_ACCESSIBLE_PROCEDURES: case SQL_MULT_RESULT_SETS:
    case SQL_MULTIPLE_ACTIVE_TXN: case SQL_CATALOG_NAME: case SQL_COLUMN_ALIAS: case SQL_EXPRESSIONS_IN_ORDERBY:
    case SQL_OUTER_JOINS: case SQL_PROCEDURES: case SQL_INTEGRITY: case SQL_LIKE_ESCAPE_CLAUSE:
        return text("Y");
    case SQL_DATA_SOURCE_READ_ONLY: case SQL_NEED_LONG_DATA_LEN: case SQL_ORDER_BY_COLUMNS_IN_SELECT:
    case SQL_ROW_UPDATES: case SQL_DESCRIBE_PARAMETER: case SQL_MAX_ROW_SIZE_INCLUDES_LONG:
        return text("N");
    case SQL_MAX_CONCURRENT_ACTIVITIES: case SQL_MAX_DRIVER_CONNECTIONS: case SQL_ACTIVE_ENVIRONMENTS:
        return u16(0);
    case SQL_TXN_CAPABLE: return u16(SQL_TC_ALL);
    // In keeping with EndTran, which leaves the statements and their open results alone.
    case SQL_CURSOR_COMMIT_BEHAVIOR: case SQL_CURSOR_ROLLBACK_BEHAVIOR: return u16(SQL_CB_PRESERVE);
    case SQL_IDENTIFIER_CASE: case SQL_QUOTED_IDENTIFIER_CASE: return u16(SQL_IC_MIXED);
    case SQL_MAX_COLUMN_NAME_LEN: case SQL_MAX_TABLE_NAME_LEN: case SQL_MAX_SCHEMA_NAME_LEN:
    case SQL_MAX_CATALOG_NAME_LEN: case SQL_MAX_IDENTIFIER_LEN: case SQL_MAX_PROCEDURE_NAME_LEN:
    case SQL_MAX_CURSOR_NAME_LEN:
        return u16(128);
    case SQL_CONCAT_NULL_BEHAVIOR: return u16(SQL_CB_NULL);
    case SQL_NULL_COLLATION: return u16(SQL_NC_LOW);
    case SQL_CORRELATION_NAME: return u16(SQL_CN_ANY);
    case SQL_NON_NULLABLE_COLUMNS: return u16(SQL_NNC_NON_NULL);
    case SQL_GROUP_BY: return u16(SQL_GB_GROUP_BY_CONTAINS_SELECT);
    case SQL_CATALOG_LOCATION: return u16(SQL_CL_START);
    case SQL_FILE_USAGE: return u16(SQL_FILE_NOT_SUPPORTED);
    // In keeping with GetData, which reads columns in any order, takes the one asked for at any
    // position, and does not care whether it is bound.
    case SQL_GETDATA_EXTENSIONS: return u32(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND);
    case SQL_DEFAULT_TXN_ISOLATION: return u32(SQL_TXN_READ_COMMITTED);
    case SQL_TXN_ISOLATION_OPTION:
        return u32(SQL_TXN_READ_UNCOMMITTED | SQL_TXN_READ_COMMITTED | SQL_TXN_REPEATABLE_READ | SQL_TXN_SERIALIZABLE);
    // SQLFetchScroll refuses anything but the next row, and the zero masks for static, dynamic and
    // keyset cursors below say the same.
    case SQL_SCROLL_OPTIONS: return u32(SQL_SO_FORWARD_ONLY);
    case SQL_ODBC_INTERFACE_CONFORMANCE: return u32(SQL_OIC_CORE);
    case SQL_SQL_CONFORMANCE: return u32(SQL_SC_SQL92_ENTRY);
    case SQL_BATCH_SUPPORT: return u32(SQL_BS_SELECT_EXPLICIT | SQL_BS_ROW_COUNT_EXPLICIT);
    case SQL_BATCH_ROW_COUNT: return u32(SQL_BRC_EXPLICIT);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1: return u32(SQL_CA1_NEXT);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2: return u32(SQL_CA2_READ_ONLY_CONCURRENCY);
    case SQL_ASYNC_MODE: return u32(SQL_AM_NONE);
    case SQL_STATIC_CURSOR_ATTRIBUTES1: case SQL_STATIC_CURSOR_ATTRIBUTES2:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1: case SQL_DYNAMIC_CURSOR_ATTRIBUTES2:
    case SQL_KEYSET_CURSOR_ATTRIBUTES1: case SQL_KEYSET_CURSOR_ATTRIBUTES2:
    case SQL_MAX_ASYNC_CONCURRENT_STATEMENTS: case SQL_PARAM_ARRAY_ROW_COUNTS: case SQL_PARAM_ARRAY_SELECTS:
    case SQL_MAX_ROW_SIZE: case SQL_MAX_STATEMENT_LEN: case SQL_POS_OPERATIONS: case SQL_LOCK_TYPES:
    case SQL_STATIC_SENSITIVITY: case SQL_BOOKMARK_PERSISTENCE:
        return u32(0);
    case SQL_SCHEMA_USAGE: case SQL_CATALOG_USAGE:
        return u32(SQL_SU_DML_STATEMENTS | SQL_SU_TABLE_DEFINITION | SQL_SU_INDEX_DEFINITION | SQL_SU_PRIVILEGE_DEFINITION);
    case SQL_OJ_CAPABILITIES:
        return u32(SQL_OJ_LEFT | SQL_OJ_RIGHT | SQL_OJ_FULL | SQL_OJ_NESTED | SQL_OJ_NOT_ORDERED | SQL_OJ_INNER | SQL_OJ_ALL_COMPARISON_OPS);
    }
    // Not an error yet: GetInfo turns it into a diagnostic with the number, so a missing entry is
    // easy to find.
    return false;
}

// Shared by the narrow and the wide entry point. They differ only in how a text is copied, so that
// step is handed in; it returns true when it had to cut the text.
template <typename CopyText>
SQLRETURN GetInfo(Dbc& dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufLen, SQLSMALLINT* length, CopyText copyText)
{
    InfoValue v;
    if (!Info(dbc, type, v))
        return dbc.Error("HY096", "Information type " + std::to_string(type) + " is not known to the recorder");
    if (v.kind == InfoValue::Text) {
        if (copyText(v.text, value, bufLen, length))
            return dbc.Truncated();
        return SQL_SUCCESS;
    }
    // The number is brought to its exact width first, because copying from the 32-bit field would
    // write 4 bytes into a 2-byte variable.
    if (v.kind == InfoValue::U16) {
        SQLUSMALLINT n = static_cast<SQLUSMALLINT>(v.number);
        if (value)
            std::memcpy(value, &n, sizeof n);
        if (length)
            *length = sizeof n;
    } else {
        SQLUINTEGER n = v.number;
        if (value)
            std::memcpy(value, &n, sizeof n);
        if (length)
            *length = sizeof n;
    }
    return SQL_SUCCESS;
}

// ---------------------------------------------------------------- diagnostics

SQLRETURN DiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, std::string& state, SQLINTEGER* native, std::string& message)
{
    // Reads a diagnostic without clearing anything, so the application can go through the records
    // with rec = 1, 2 and so on. With one record, rec 2 gives SQL_NO_DATA, which ends such a loop.
    Handle* h = AnyHandle(type, handle);
    if (!h)
        return SQL_INVALID_HANDLE;
    // Records are numbered from 1; 0 names the header, which only the field call serves.
    if (rec < 1)
        return SQL_ERROR;
    if (static_cast<size_t>(rec) > h->diags.size())
        return SQL_NO_DATA;
    const Diag& d = h->diags[static_cast<size_t>(rec - 1)];
    state = d.state;
    if (native)
        *native = d.native;
    message = d.message;
    return SQL_SUCCESS;
}

// SQLGetDiagField: a number (written by the caller's width) or a text.
SQLRETURN DiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLSMALLINT id, SQLPOINTER value, std::string& text, bool& isText)
{
    // Fields come in two groups. Those of the header do not depend on a record and are answered
    // first; the others need a record number that exists.
    isText = false;
    Handle* h = AnyHandle(type, handle);
    if (!h)
        return SQL_INVALID_HANDLE;
    // Integer fields are 4 bytes and row counts are SQLLEN, 8 bytes on a 64-bit system, so there
    // are two writers. Using the wrong one would overrun the caller's variable or fill only part
    // of it.
    auto putInt = [&](SQLINTEGER n) {
        if (value)
            std::memcpy(value, &n, sizeof n);
        return SQL_SUCCESS;
    };
    auto putLen = [&](SQLLEN n) {
        if (value)
            std::memcpy(value, &n, sizeof n);
        return SQL_SUCCESS;
    };
    switch (id) {
    case SQL_DIAG_NUMBER: return putInt(static_cast<SQLINTEGER>(h->diags.size()));
    case SQL_DIAG_ROW_COUNT: case SQL_DIAG_CURSOR_ROW_COUNT: return putLen(0);
    case SQL_DIAG_RETURNCODE: {
        SQLRETURN r = SQL_SUCCESS;
        if (value)
            std::memcpy(value, &r, sizeof r);
        return SQL_SUCCESS;
    }
    case SQL_DIAG_DYNAMIC_FUNCTION: isText = true; text.clear(); return SQL_SUCCESS;
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE: return putInt(SQL_DIAG_UNKNOWN_STATEMENT);
    }
    // From here on a record is needed, under the same rules as in DiagRec.
    if (rec < 1)
        return SQL_ERROR;
    if (static_cast<size_t>(rec) > h->diags.size())
        return SQL_NO_DATA;
    const Diag& d = h->diags[static_cast<size_t>(rec - 1)];
    switch (id) {
    case SQL_DIAG_SQLSTATE: isText = true; text = d.state; return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT: isText = true; text = d.message; return SQL_SUCCESS;
    case SQL_DIAG_NATIVE: return putInt(d.native);
    case SQL_DIAG_CLASS_ORIGIN: case SQL_DIAG_SUBCLASS_ORIGIN:
        isText = true;
        // States beginning with IM or HY, and the driver's own 01004, are reported as defined by
        // ODBC; others, such as 23000, as defined by the SQL standard.
        text = d.state.rfind("IM", 0) == 0 || d.state.rfind("HY", 0) == 0 || d.state == "01004" ? "ODBC 3.0" : "ISO 9075";
        return SQL_SUCCESS;
    case SQL_DIAG_CONNECTION_NAME: case SQL_DIAG_SERVER_NAME: isText = true; text.clear(); return SQL_SUCCESS;
    case SQL_DIAG_COLUMN_NUMBER: return putInt(SQL_COLUMN_NUMBER_UNKNOWN);
    case SQL_DIAG_ROW_NUMBER: return putLen(SQL_ROW_NUMBER_UNKNOWN);
    }
    return SQL_ERROR;
}

// ---------------------------------------------------------------- allocation

SQLRETURN Alloc(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output)
{
    // There is nowhere to put a handle and no handle to carry a diagnostic, so the bare code is
    // all that can be returned.
    if (!output)
        return SQL_ERROR;
    *output = SQL_NULL_HANDLE;
    switch (type) {
    case SQL_HANDLE_ENV:
        *output = new Env();
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC: {
        // Checked before anything is created, so a wrong parent gives SQL_INVALID_HANDLE, and the
        // output has already been set to a null handle.
        Env* env = As<Env>(input, EnvMagic);
        if (!env)
            return SQL_INVALID_HANDLE;
        env->diags.clear();
        auto* dbc = new Dbc();
        dbc->env = env;
        // The connection is entered in its environment's set, which Free and SQLEndTran work from.
        env->dbcs.insert(dbc);
        *output = dbc;
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
        Dbc* dbc = As<Dbc>(input, DbcMagic);
        if (!dbc)
            return SQL_INVALID_HANDLE;
        dbc->diags.clear();
        // Statements exist only on an open connection, so Run can rely on the log and script paths
        // being settled.
        if (!dbc->connected)
            return dbc->Error("08003", "Connection not open");
        auto* st = new Stmt();
        st->dbc = dbc;
        // From here the connection owns the statement: Disconnect deletes it if the application
        // has not freed it.
        dbc->stmts.insert(st);
        *output = st;
        return SQL_SUCCESS;
    }
    }
    // Descriptors end here as well; the recorder has only those inside its statements.
    return SQL_ERROR;
}

// Frees bottom-up: statements before their connection, connections before their environment. A
// handle still in use is refused and stays valid, with the reason in its diagnostics.
SQLRETURN Free(SQLSMALLINT type, SQLHANDLE handle)
{
    switch (type) {
    case SQL_HANDLE_ENV: {
        Env* env = As<Env>(handle, EnvMagic);
        if (!env)
            return SQL_INVALID_HANDLE;
        // The connections point to this environment, so it must outlive them.
        if (!env->dbcs.empty())
            return env->Error("HY010", "Function sequence error: connections still allocated");
        delete env;
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_DBC: {
        Dbc* dbc = As<Dbc>(handle, DbcMagic);
        if (!dbc)
            return SQL_INVALID_HANDLE;
        if (dbc->connected)
            return dbc->Error("HY010", "Function sequence error: still connected");
        // Statements go before the connection they point to.
        for (Stmt* st : dbc->stmts)
            delete st;
        // Taken out of the set before the delete, so the environment does not keep a pointer to
        // freed memory.
        dbc->env->dbcs.erase(dbc);
        delete dbc;
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
        Stmt* st = As<Stmt>(handle, StmtMagic);
        if (!st)
            return SQL_INVALID_HANDLE;
        // Uses the back pointer, so it has to run before the delete.
        st->dbc->stmts.erase(st);
        delete st;
        return SQL_SUCCESS;
    }
    // The descriptors are part of their statement, so there is nothing to delete.
    case SQL_HANDLE_DESC:
        return SQL_SUCCESS;
    }
    return SQL_ERROR;
}

// Ends the connection and makes the statement handles taken from it invalid; the application must
// not use them again. No rollback is logged for work still open.
SQLRETURN Disconnect(Dbc& dbc)
{
    if (!dbc.connected)
        return dbc.Error("08003", "Connection not open");
    for (Stmt* st : dbc.stmts)
        delete st;
    // Must follow the deletes, since the handle can connect again and would otherwise hold
    // pointers to deleted statements.
    dbc.stmts.clear();
    // The log path is left set, which this line needs. No rule can make a disconnect fail, as no
    // answer is looked up.
    Log(dbc, "DISCONNECT", "");
    dbc.connected = false;
    return SQL_SUCCESS;
}

// Every entry point: lock, find the handle, clear its diagnostics, run.
#define WITH_STMT(h)                          \
    std::lock_guard<std::mutex> guard(gLock); \
    Stmt* st = As<Stmt>(h, StmtMagic);        \
    if (!st)                                  \
        return SQL_INVALID_HANDLE;            \
    st->diags.clear()

// Declares guard and dbc in the body that uses it, so the lock is held until the entry point
// returns. It suits only calls on a live handle that start with fresh diagnostics: the SQLGetDiag
// functions lock for themselves, because clearing would destroy what they are asked for.
#define WITH_DBC(h)                           \
    std::lock_guard<std::mutex> guard(gLock); \
    Dbc* dbc = As<Dbc>(h, DbcMagic);          \
    if (!dbc)                                 \
        return SQL_INVALID_HANDLE;            \
    dbc->diags.clear()

} // namespace
} // namespace orvex::recorder

using namespace orvex::recorder;

// ================================================================ exported entry points

RECORDER_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output)
{
    // The kind of parent handle depends on type, so Alloc does the check that the macros do
    // elsewhere.
    std::lock_guard<std::mutex> guard(gLock);
    return Alloc(type, input, output);
}

// Diagnostics are not cleared here, as the handle is normally gone afterwards.
RECORDER_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    std::lock_guard<std::mutex> guard(gLock);
    return Free(type, handle);
}

RECORDER_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option)
{
    std::lock_guard<std::mutex> guard(gLock);
    Stmt* st = As<Stmt>(handle, StmtMagic);
    if (!st)
        return SQL_INVALID_HANDLE;
    st->diags.clear();
    // Closing drops the results and keeps the bindings, unbinding does the reverse. There are no
    // parameters to reset.
    switch (option) {
    case SQL_CLOSE: CloseResults(*st); return SQL_SUCCESS;
    case SQL_UNBIND: st->bindings.clear(); return SQL_SUCCESS;
    case SQL_RESET_PARAMS: return SQL_SUCCESS;
    // Calls the internal Free and not SQLFreeHandle, which would try to take the lock that is
    // already held. The statement is gone after this, so nothing may touch st.
    case SQL_DROP: return Free(SQL_HANDLE_STMT, handle);
    }
    return st->Error("HY092", "Invalid option");
}

RECORDER_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV handle, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER)
{
    std::lock_guard<std::mutex> guard(gLock);
    Env* env = As<Env>(handle, EnvMagic);
    if (!env)
        return SQL_INVALID_HANDLE;
    env->diags.clear();
    // The version is kept only to be read back; the driver behaves the same for each. Other
    // attributes are accepted without effect.
    if (attr == SQL_ATTR_ODBC_VERSION)
        env->version = static_cast<SQLINTEGER>(reinterpret_cast<std::intptr_t>(value));
    return SQL_SUCCESS;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV handle, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length)
{
    std::lock_guard<std::mutex> guard(gLock);
    Env* env = As<Env>(handle, EnvMagic);
    if (!env)
        return SQL_INVALID_HANDLE;
    env->diags.clear();
    SQLINTEGER v = attr == SQL_ATTR_ODBC_VERSION ? env->version : 0;
    // Texts are always returned with a closing zero where there is room for it, so this attribute
    // is reported as true.
    if (attr == SQL_ATTR_OUTPUT_NTS)
        v = SQL_TRUE;
    if (value)
        std::memcpy(value, &v, sizeof v);
    if (length)
        *length = sizeof v;
    return SQL_SUCCESS;
}

// ---------------------------------------------------------------- connect

RECORDER_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC handle, SQLHWND, SQLCHAR* in, SQLSMALLINT inLen, SQLCHAR* out,
                                                   SQLSMALLINT outLen, SQLSMALLINT* outLenPtr, SQLUSMALLINT)
{
    WITH_DBC(handle);
    std::string cs = FromA(in, inLen);
    SQLRETURN rc = Connect(*dbc, cs);
    // The string is returned as it came in. A short buffer turns success into a warning while the
    // connection stays open; a failed connect leaves the output untouched.
    if (SQL_SUCCEEDED(rc) && OutA(cs, out, outLen, outLenPtr))
        rc = dbc->Truncated();
    return rc;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC handle, SQLHWND, SQLWCHAR* in, SQLSMALLINT inLen, SQLWCHAR* out,
                                                    SQLSMALLINT outLen, SQLSMALLINT* outLenPtr, SQLUSMALLINT)
{
    WITH_DBC(handle);
    std::string cs = FromW(in, inLen);
    SQLRETURN rc = Connect(*dbc, cs);
    // Lengths here are in characters, both for the buffer and for the reported length, so nothing
    // is halved.
    if (SQL_SUCCEEDED(rc) && OutW(cs, out, outLen, outLenPtr, false))
        rc = dbc->Truncated();
    return rc;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC handle, SQLCHAR* dsn, SQLSMALLINT dsnLen, SQLCHAR* uid, SQLSMALLINT uidLen,
                                             SQLCHAR* pwd, SQLSMALLINT pwdLen)
{
    WITH_DBC(handle);
    // Puts the three arguments into a connection string, so both ways of connecting share parsing,
    // masking and logging. It adds no recorder keys, so the log and script paths come from the
    // environment.
    return Connect(*dbc, "DSN=" + FromA(dsn, dsnLen) + ";UID=" + FromA(uid, uidLen) + ";PWD=" + FromA(pwd, pwdLen));
}

RECORDER_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC handle, SQLWCHAR* dsn, SQLSMALLINT dsnLen, SQLWCHAR* uid, SQLSMALLINT uidLen,
                                              SQLWCHAR* pwd, SQLSMALLINT pwdLen)
{
    WITH_DBC(handle);
    // The same string as in the narrow form, after conversion to UTF-8.
    return Connect(*dbc, "DSN=" + FromW(dsn, dsnLen) + ";UID=" + FromW(uid, uidLen) + ";PWD=" + FromW(pwd, pwdLen));
}

RECORDER_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC handle)
{
    WITH_DBC(handle);
    return Disconnect(*dbc);
}

// A transaction is ended on one connection or, given an environment, on all its open ones.
RECORDER_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion)
{
    std::lock_guard<std::mutex> guard(gLock);
    if (type == SQL_HANDLE_DBC) {
        Dbc* dbc = As<Dbc>(handle, DbcMagic);
        if (!dbc)
            return SQL_INVALID_HANDLE;
        dbc->diags.clear();
        return EndTran(*dbc, completion);
    }
    Env* env = As<Env>(handle, EnvMagic);
    if (!env)
        return SQL_INVALID_HANDLE;
    env->diags.clear();
    SQLRETURN rc = SQL_SUCCESS;
    // Goes on after a failure, so each open connection gets its own log line and its own chance to
    // fail. The diagnostic stays on the connection that failed, not on the environment.
    for (Dbc* dbc : env->dbcs)
        if (dbc->connected && EndTran(*dbc, completion) == SQL_ERROR)
            rc = SQL_ERROR;
    return rc;
}

// ---------------------------------------------------------------- attributes

RECORDER_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC handle, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
{
    WITH_DBC(handle);
    // The only attribute treated as text. For the others value is a number in a pointer and must
    // not be read as an address.
    if (attr == SQL_ATTR_CURRENT_CATALOG) {
        std::string text = FromA(static_cast<SQLCHAR*>(value), length);
        return SetConnectAttr(*dbc, attr, value, &text);
    }
    return SetConnectAttr(*dbc, attr, value, nullptr);
}

RECORDER_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC handle, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
{
    WITH_DBC(handle);
    if (attr == SQL_ATTR_CURRENT_CATALOG) {
        // The length is in bytes and FromW wants units. SQL_NTS must be left alone: it is -3,
        // halving would make it -1, and the text would be read as empty.
        std::string text = FromW(static_cast<SQLWCHAR*>(value), length == SQL_NTS ? SQL_NTS : length / 2);
        return SetConnectAttr(*dbc, attr, value, &text);
    }
    return SetConnectAttr(*dbc, attr, value, nullptr);
}

RECORDER_EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC handle, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen, SQLINTEGER* length)
{
    WITH_DBC(handle);
    SQLULEN number = 0;
    std::string text;
    bool isText = false;
    SQLRETURN rc = GetConnectAttr(*dbc, attr, number, text, isText);
    if (rc != SQL_SUCCESS)
        return rc;
    if (isText)
        return OutA(text, value, bufLen, length) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    // Numeric connection attributes are returned as 32-bit values, although the connection stores
    // them in the wider SQLULEN.
    SQLUINTEGER n = static_cast<SQLUINTEGER>(number);
    if (value)
        std::memcpy(value, &n, sizeof n);
    if (length)
        *length = sizeof n;
    return SQL_SUCCESS;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC handle, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen, SQLINTEGER* length)
{
    WITH_DBC(handle);
    SQLULEN number = 0;
    std::string text;
    bool isText = false;
    SQLRETURN rc = GetConnectAttr(*dbc, attr, number, text, isText);
    if (rc != SQL_SUCCESS)
        return rc;
    // Buffer and length are in bytes here, unlike in SQLDriverConnectW: 20 bytes of buffer hold 9
    // units and the closing zero.
    if (isText)
        return OutW(text, value, bufLen / 2, length, true) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    SQLUINTEGER n = static_cast<SQLUINTEGER>(number);
    if (value)
        std::memcpy(value, &n, sizeof n);
    if (length)
        *length = sizeof n;
    return SQL_SUCCESS;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT handle, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER)
{
    WITH_STMT(handle);
    return SetStmtAttr(*st, attr, value);
}

RECORDER_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT handle, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER)
{
    WITH_STMT(handle);
    return SetStmtAttr(*st, attr, value);
}

RECORDER_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT handle, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length)
{
    WITH_STMT(handle);
    // The values GetStmtAttr writes are SQLULEN, handles or pointers, which have the same size on
    // 64-bit Linux.
    if (length)
        *length = sizeof(SQLULEN);
    return GetStmtAttr(*st, attr, value);
}

RECORDER_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT handle, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length)
{
    WITH_STMT(handle);
    if (length)
        *length = sizeof(SQLULEN);
    return GetStmtAttr(*st, attr, value);
}

// ---------------------------------------------------------------- info

RECORDER_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufLen, SQLSMALLINT* length)
{
    WITH_DBC(handle);
    // Copies texts by the byte; numbers do not pass through here.
    return GetInfo(*dbc, type, value, bufLen, length, [](const std::string& s, SQLPOINTER v, SQLSMALLINT n, SQLSMALLINT* l) {
        return OutA(s, v, n, l);
    });
}

RECORDER_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufLen, SQLSMALLINT* length)
{
    WITH_DBC(handle);
    return GetInfo(*dbc, type, value, bufLen, length, [](const std::string& s, SQLPOINTER v, SQLSMALLINT n, SQLSMALLINT* l) {
        // SQLGetInfoW counts in bytes on both sides, so the buffer size is halved for OutW and the
        // length is asked for in bytes.
        return OutW(s, v, n / 2, l, true);
    });
}

// ---------------------------------------------------------------- execution

RECORDER_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length)
{
    WITH_STMT(handle);
    return Run(*st, FromA(text, length), "EXEC");
}

RECORDER_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length)
{
    WITH_STMT(handle);
    thread_local std::string sql; // kept: statements of a bulk copy are long
    // The statement is used only while the lock is held and no entry point calls another, so the
    // shared string cannot be overwritten during the run.
    FromW(text, length, sql);
    return Run(*st, sql, "EXEC");
}

RECORDER_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length)
{
    WITH_STMT(handle);
    // Preparing ends the previous execution but looks up no answer, so the rule counters do not
    // move and a scripted error appears only at SQLExecute.
    CloseResults(*st);
    st->prepared = FromA(text, length);
    st->hasPrepared = true;
    Log(*st->dbc, "PREPARE", st->prepared);
    return SQL_SUCCESS;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length)
{
    WITH_STMT(handle);
    // Follows the same steps as the narrow form. The text is kept as UTF-8, so the log and the
    // rules see no difference between the two.
    CloseResults(*st);
    st->prepared = FromW(text, length);
    st->hasPrepared = true;
    Log(*st->dbc, "PREPARE", st->prepared);
    return SQL_SUCCESS;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT handle)
{
    WITH_STMT(handle);
    // hasPrepared is a flag of its own because an empty text can be prepared too.
    if (!st->hasPrepared)
        return st->Error("HY010", "Function sequence error: no prepared statement");
    // Each execution is logged with its full text and counts as one more match for the rules, so
    // Skip and Times can pick out the n-th run of a prepared statement.
    return Run(*st, st->prepared, "EXECUTE");
}

RECORDER_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT handle, SQLSMALLINT* count)
{
    WITH_STMT(handle);
    // Question marks in the text are not counted, in line with SQLBindParameter, which refuses
    // parameters.
    if (count)
        *count = 0;
    return SQL_SUCCESS;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT handle, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN,
                                                   SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)
{
    WITH_STMT(handle);
    // Fails loudly, because the log holds only the statement text and would not show the bound
    // values.
    return st->Error("HYC00", "Statement parameters are not supported by the recorder");
}

RECORDER_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT handle)
{
    WITH_STMT(handle);
    // Each call finishes under the lock before another can start, so nothing is running that could
    // be stopped.
    return SQL_SUCCESS;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT handle)
{
    WITH_STMT(handle);
    // Stricter than SQLFreeStmt with SQL_CLOSE, which also succeeds when nothing is open.
    if (!st->active)
        return st->Error("24000", "Invalid cursor state");
    CloseResults(*st);
    return SQL_SUCCESS;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT handle)
{
    WITH_STMT(handle);
    return MoreResults(*st);
}

RECORDER_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT handle, SQLLEN* count)
{
    WITH_STMT(handle);
    const TResultSpec* r = CurrentResult(*st);
    // Only a count result has a number. A result set, an error or no result at all gives -1,
    // ODBC's value for "not known".
    if (count)
        *count = r && r->Kind == TResultSpec::TKind::Count ? static_cast<SQLLEN>(r->RowCount) : -1;
    return SQL_SUCCESS;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* count)
{
    WITH_STMT(handle);
    const TResultSpec* r = RowsResult(*st);
    // 0 tells the caller that the current result has no rows to fetch. This also holds for a
    // statement that has only been prepared.
    if (count)
        *count = r ? static_cast<SQLSMALLINT>(r->Columns.size()) : 0;
    return SQL_SUCCESS;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT handle, SQLUSMALLINT col, SQLCHAR* name, SQLSMALLINT bufLen, SQLSMALLINT* nameLen,
                                                 SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* scale, SQLSMALLINT* nullable)
{
    WITH_STMT(handle);
    std::string n;
    SQLRETURN rc = DescribeCol(*st, col, n, type, size, scale, nullable);
    // Type, size and scale are already filled when the name is cut, so the warning concerns the
    // name alone.
    if (rc == SQL_SUCCESS && OutA(n, name, bufLen, nameLen))
        rc = st->Truncated();
    return rc;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT handle, SQLUSMALLINT col, SQLWCHAR* name, SQLSMALLINT bufLen, SQLSMALLINT* nameLen,
                                                  SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* scale, SQLSMALLINT* nullable)
{
    WITH_STMT(handle);
    std::string n;
    SQLRETURN rc = DescribeCol(*st, col, n, type, size, scale, nullable);
    // The name length is counted in characters here, while SQLColAttributeW counts the same name
    // in bytes.
    if (rc == SQL_SUCCESS && OutW(n, name, bufLen, nameLen, false))
        rc = st->Truncated();
    return rc;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLColAttribute(SQLHSTMT handle, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT bufLen,
                                                  SQLSMALLINT* textLen, SQLLEN* number)
{
    WITH_STMT(handle);
    std::string s;
    bool isText = false;
    SQLLEN n = 0;
    SQLRETURN rc = ColAttribute(*st, col, field, s, isText, n);
    if (rc != SQL_SUCCESS)
        return rc;
    // A text goes to the buffer and a number to the last argument; the one not used is left
    // untouched.
    if (isText)
        return OutA(s, text, bufLen, textLen) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    if (number)
        *number = n;
    return SQL_SUCCESS;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT handle, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT bufLen,
                                                   SQLSMALLINT* textLen, SQLLEN* number)
{
    WITH_STMT(handle);
    std::string s;
    bool isText = false;
    SQLLEN n = 0;
    SQLRETURN rc = ColAttribute(*st, col, field, s, isText, n);
    if (rc != SQL_SUCCESS)
        return rc;
    // Byte counts again: a 5-character name reports 10.
    if (isText)
        return OutW(s, text, bufLen / 2, textLen, true) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    if (number)
        *number = n;
    return SQL_SUCCESS;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT handle, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN length, SQLLEN* indicator)
{
    WITH_STMT(handle);
    // A column without buffer and indicator is unbound. Otherwise a new binding replaces the old
    // one; nothing is checked here, and a C type that does not fit shows up at the fetch.
    if (!buffer && !indicator)
        st->bindings.erase(col);
    else
        st->bindings[col] = {cType, buffer, length, indicator};
    return SQL_SUCCESS;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT handle)
{
    WITH_STMT(handle);
    return Fetch(*st);
}

RECORDER_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT handle, SQLSMALLINT orientation, SQLLEN)
{
    WITH_STMT(handle);
    // Only the next row can be served, since Fetch knows no way back. SQL_FETCH_NEXT makes this
    // the same as SQLFetch.
    if (orientation != SQL_FETCH_NEXT)
        return st->Error("HY106", "Fetch type out of range: the recorder serves forward-only cursors");
    return Fetch(*st);
}

RECORDER_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT handle, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER target, SQLLEN bufLen, SQLLEN* ind)
{
    WITH_STMT(handle);
    // Repeated calls for the same column deliver a long value piece by piece; the position is kept
    // in the statement.
    return GetData(*st, col, cType, target, bufLen, ind);
}

// ---------------------------------------------------------------- diagnostics

RECORDER_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLCHAR* state, SQLINTEGER* native,
                                                SQLCHAR* message, SQLSMALLINT bufLen, SQLSMALLINT* msgLen)
{
    std::lock_guard<std::mutex> guard(gLock);
    std::string s, m;
    SQLRETURN rc = DiagRec(type, handle, rec, s, native, m);
    if (rc != SQL_SUCCESS)
        return rc;
    // Five characters of state and the closing zero. The cast gives the template a type for a
    // length nobody asks for.
    OutA(s, state, 6, static_cast<SQLSMALLINT*>(nullptr));
    // A cut message gives only the return code. Adding a diagnostic here would change the very
    // list the application is reading.
    return OutA(m, message, bufLen, msgLen) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLWCHAR* state, SQLINTEGER* native,
                                                 SQLWCHAR* message, SQLSMALLINT bufLen, SQLSMALLINT* msgLen)
{
    std::lock_guard<std::mutex> guard(gLock);
    std::string s, m;
    SQLRETURN rc = DiagRec(type, handle, rec, s, native, m);
    if (rc != SQL_SUCCESS)
        return rc;
    OutW(s, state, 6, static_cast<SQLSMALLINT*>(nullptr), false);
    // Sizes are in characters here, unlike in SQLGetDiagFieldW.
    return OutW(m, message, bufLen, msgLen, false) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLSMALLINT id, SQLPOINTER value,
                                                  SQLSMALLINT bufLen, SQLSMALLINT* length)
{
    std::lock_guard<std::mutex> guard(gLock);
    std::string text;
    bool isText = false;
    SQLRETURN rc = DiagField(type, handle, rec, id, value, text, isText);
    // Numbers have already been written by DiagField, so only texts are left to copy.
    if (rc == SQL_SUCCESS && isText)
        return OutA(text, value, bufLen, length) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    return rc;
}

RECORDER_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLSMALLINT id, SQLPOINTER value,
                                                   SQLSMALLINT bufLen, SQLSMALLINT* length)
{
    std::lock_guard<std::mutex> guard(gLock);
    std::string text;
    bool isText = false;
    SQLRETURN rc = DiagField(type, handle, rec, id, value, text, isText);
    // Texts are measured in bytes in this call, so the buffer size is halved and the length is
    // returned in bytes.
    if (rc == SQL_SUCCESS && isText)
        return OutW(text, value, bufLen / 2, length, true) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    return rc;
}
