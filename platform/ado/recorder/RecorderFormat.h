#pragma once
// The two files the recording ODBC driver shares with its tests: the answer script it reads and
// the log it appends to. Both are UTF-8 text, one record a line, fields separated by TAB, every
// field escaped with EscapeField so a tab, line break or backslash inside a value never breaks
// a line. This header is used by the driver itself and by the test-side client (Recorder.h);
// it needs nothing but the standard library.
//
// Script lines (first field is the keyword; lines starting with '#' and blank lines are ignored):
//   rule      MATCH  PATTERN  [case]   starts a rule; MATCH is exact|prefix|contains|regex|event;
//                                      matching ignores ASCII case unless "case" is given; exact
//                                      and prefix compare against the statement trimmed of blanks;
//                                      regex searches (anchor with ^ yourself); event rules answer
//                                      the calls CONNECT, COMMIT and ROLLBACK instead of statements
//   skip      N                        the first N statements that match pass on to later rules
//   times     N                        after N answers the rule is used up
//   columns   NAME TYPE [NAME TYPE..]  starts a result set (TYPE like int, nvarchar(128),
//                                      decimal(18,2), datetime, varbinary(max))
//   row       V1 [V2 ..]               a row of the last result set; \N is NULL
//   rowcount  N                        a result without rows that reports N affected rows
//   error     SQLSTATE NATIVE MESSAGE  a failing result (a statement of the batch that failed)
// A rule answers with its results in order: the first comes back from the execute call, the
// others from SQLMoreResults. A rule without results answers one rowcount of -1.
// Statements no rule matches get rowcount -1 (what a server says for DDL).
//
// Log lines: KIND PID CONNECTION TEXT, where KIND is one of
//   CONNECT (TEXT = connection string, passwords masked), DISCONNECT, EXEC (SQLExecDirect),
//   PREPARE, EXECUTE (the prepared text), AUTOCOMMIT (ON|OFF), COMMIT, ROLLBACK,
//   ATTR (NAME=VALUE of a connection attribute), STMTATTR (NAME=VALUE of a statement attribute).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::recorder {

std::string EscapeField(std::string_view text);
void AppendEscaped(std::string_view text, std::string& out);
std::string UnescapeField(std::string_view text);
// The text of a NULL cell in a row line.
inline constexpr std::string_view NullField = "\\N";

// Splits a line at TAB and unescapes every field.
std::vector<std::string> SplitLine(std::string_view line);

enum class TMatchKind { Exact, Prefix, Contains, Regex, Event };

struct TColumnSpec {
    std::string Name;
    std::string Type;   // as written in the script, e.g. "nvarchar(128)"
};

using TCell = std::optional<std::string>;   // nullopt is NULL

struct TResultSpec {
    enum class TKind { Rows, Count, Error };
    TKind Kind = TKind::Count;
    std::vector<TColumnSpec> Columns;
    std::vector<std::vector<TCell>> Rows;
    std::int64_t RowCount = -1;
    std::string SqlState;
    std::int32_t NativeError = 0;
    std::string Message;
};

struct TRuleSpec {
    TMatchKind Match = TMatchKind::Prefix;
    std::string Pattern;
    bool IgnoreCase = true;
    int Skip = 0;
    int Times = -1;   // -1: unlimited
    std::vector<TResultSpec> Results;
};

struct TScriptSpec {
    std::vector<TRuleSpec> Rules;
};

// Throws std::runtime_error naming the line of a malformed script.
TScriptSpec ParseScript(std::string_view text);
std::string WriteScript(const TScriptSpec& script);

const char* MatchKindName(TMatchKind kind);

struct TLogEntry {
    std::string Kind;
    long Pid = 0;
    int Connection = 0;
    std::string Text;
};

std::string FormatLogLine(const TLogEntry& entry);   // with the trailing line feed
void AppendLogLine(std::string_view kind, long pid, int connection, std::string_view text, std::string& out);
bool ParseLogLine(std::string_view line, TLogEntry& entry);

} // namespace orvex::recorder
