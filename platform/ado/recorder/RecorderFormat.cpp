/*
 * Escapes, splits, reads and writes the tab-separated lines of the recorder's script and log.
 * Writers pass free text through AppendEscaped; readers cut at raw tabs with SplitRaw first and
 * unescape afterwards, which keeps an escaped tab inside its field. ParseScript builds rules from
 * top to bottom, each later line joining the latest rule, and WriteScript emits that same order so
 * its output can be parsed back. A bad script line throws with its number, while a bad log line
 * makes ParseLogLine return false.
 */
#include "platform/ado/recorder/RecorderFormat.h"

#include <array>
#include <charconv>
#include <stdexcept>

namespace orvex::recorder {

namespace {

// Built at compile time and indexed by byte value. A character added here also needs its own case
// in AppendEscaped and in UnescapeField, or it would be written as \r.
constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> table{};
    table['\\'] = table['\t'] = table['\n'] = table['\r'] = true;
    return table;
}();

} // namespace

void AppendEscaped(std::string_view text, std::string& out)
{
    // Runs without a character to escape are copied whole: logged statements are long.
    for (std::size_t from = 0;;) {
        std::size_t at = from;
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise give a
        // negative index.
        while (at < text.size() && !kEscaped[static_cast<unsigned char>(text[at])])
            ++at;
        // For a, tab, b this appends "a", the switch adds \t, and the next pass appends "b" and
        // returns. The run may be empty when two escaped characters meet.
        out.append(text, from, at - from);
        if (at == text.size())
            return;
        switch (text[at]) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        default: out += "\\r"; break;
        }
        from = at + 1;
    }
}

std::string EscapeField(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    AppendEscaped(text, out);
    return out;
}

// Works left to right and consumes each pair whole, so an escaped backslash followed by t yields a
// backslash and a t, not a tab. Unknown pairs and a lone backslash at the end are kept as they
// stand.
std::string UnescapeField(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char n = text[++i];
        switch (n) {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += n;
        }
    }
    return out;
}

namespace {

// Returns at least one field, even for an empty line, which is why callers may read index 0
// unchecked. Two tabs in a row give an empty field between them. The views point into the caller's
// line and must not outlive it.
std::vector<std::string_view> SplitRaw(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    return fields;
}

} // namespace

std::vector<std::string> SplitLine(std::string_view line)
{
    std::vector<std::string> fields;
    for (std::string_view raw : SplitRaw(line))
        fields.push_back(UnescapeField(raw));
    return fields;
}

// ParseMatch compares against these names too, so reader and writer share one spelling. The final
// return covers values outside the enum.
const char* MatchKindName(TMatchKind kind)
{
    switch (kind) {
    case TMatchKind::Exact: return "exact";
    case TMatchKind::Prefix: return "prefix";
    case TMatchKind::Contains: return "contains";
    case TMatchKind::Regex: return "regex";
    case TMatchKind::Event: return "event";
    }
    return "prefix";
}

namespace {

[[noreturn]] void Fail(int lineNo, const std::string& what)
{
    throw std::runtime_error("recorder script line " + std::to_string(lineNo) + ": " + what);
}

// The whole field must be consumed: "12x" stops early and fails, as do an empty field, a leading
// blank or plus sign, and a number too large for T.
template <typename T>
T ParseNumber(const std::string& text, int lineNo)
{
    T value{};
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || p != text.data() + text.size())
        Fail(lineNo, "'" + text + "' is not a whole number");
    return value;
}

// A new match kind must be added to this list as well as to MatchKindName, or scripts naming it
// are refused.
TMatchKind ParseMatch(const std::string& text, int lineNo)
{
    for (TMatchKind k : {TMatchKind::Exact, TMatchKind::Prefix, TMatchKind::Contains, TMatchKind::Regex, TMatchKind::Event})
        if (text == MatchKindName(k))
            return k;
    Fail(lineNo, "unknown match kind '" + text + "'");
}

} // namespace

TScriptSpec ParseScript(std::string_view text)
{
    TScriptSpec script;
    int lineNo = 0;
    size_t pos = 0;
    // When no line feed is left, pos becomes size + 1, which ends the loop. Text ending in a line
    // feed yields one more, empty line, and that is skipped below.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
        ++lineNo;
        // A carriage return inside a value is written as \r, so a raw one at the end can only
        // belong to a CRLF line break.
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        if (raw.empty() || raw.front() == '#')
            continue;
        std::vector<std::string> f = SplitLine(raw);
        const std::string& key = f[0];
        if (key == "rule") {
            if (f.size() < 3 || f.size() > 4)
                Fail(lineNo, "rule needs a match kind and a pattern");
            TRuleSpec rule;
            rule.Match = ParseMatch(f[1], lineNo);
            rule.Pattern = f[2];
            if (f.size() == 4) {
                if (f[3] != "case")
                    Fail(lineNo, "unknown rule option '" + f[3] + "'");
                rule.IgnoreCase = false;
            }
            script.Rules.push_back(std::move(rule));
            continue;
        }
        // Every keyword but rule changes the latest rule, so one must exist before back() is
        // called.
        if (script.Rules.empty())
            Fail(lineNo, "'" + key + "' before the first rule");
        TRuleSpec& rule = script.Rules.back();
        if (key == "skip" || key == "times") {
            if (f.size() != 2)
                Fail(lineNo, key + " needs one number");
            (key == "skip" ? rule.Skip : rule.Times) = ParseNumber<int>(f[1], lineNo);
        } else if (key == "columns") {
            // The keyword plus whole pairs makes an odd count: one column gives 3 fields, two give
            // 5.
            if (f.size() < 3 || f.size() % 2 == 0)
                Fail(lineNo, "columns needs name and type pairs");
            TResultSpec r;
            r.Kind = TResultSpec::TKind::Rows;
            for (size_t i = 1; i + 1 < f.size(); i += 2)
                r.Columns.push_back({f[i], f[i + 1]});
            rule.Results.push_back(std::move(r));
        } else if (key == "row") {
            // Only the last result can take rows; a rowcount or error line in between closes the
            // result set.
            if (rule.Results.empty() || rule.Results.back().Kind != TResultSpec::TKind::Rows)
                Fail(lineNo, "row without columns");
            TResultSpec& r = rule.Results.back();
            if (f.size() - 1 != r.Columns.size())
                Fail(lineNo, "row has " + std::to_string(f.size() - 1) + " values for " + std::to_string(r.Columns.size()) + " columns");
            // NULL is decided on the raw field: an escaped text "\\N" is a value, not NULL.
            std::vector<std::string_view> raws = SplitRaw(raw);
            // SplitLine cuts with SplitRaw too, so raws has as many fields as f and the count
            // check above holds for it. Index 0 is the keyword.
            std::vector<TCell> row;
            for (size_t i = 1; i < raws.size(); ++i)
                row.push_back(raws[i] == NullField ? TCell() : TCell(UnescapeField(raws[i])));
            r.Rows.push_back(std::move(row));
        } else if (key == "rowcount") {
            if (f.size() != 2)
                Fail(lineNo, "rowcount needs one number");
            TResultSpec r;
            r.Kind = TResultSpec::TKind::Count;
            r.RowCount = ParseNumber<std::int64_t>(f[1], lineNo);
            rule.Results.push_back(std::move(r));
        } else if (key == "error") {
            if (f.size() != 4 || f[1].size() != 5)
                Fail(lineNo, "error needs a five-character SQLSTATE, a native code and a message");
            TResultSpec r;
            r.Kind = TResultSpec::TKind::Error;
            r.SqlState = f[1];
            r.NativeError = ParseNumber<std::int32_t>(f[2], lineNo);
            r.Message = f[3];
            rule.Results.push_back(std::move(r));
        } else {
            Fail(lineNo, "unknown keyword '" + key + "'");
        }
    }
    return script;
}

// Skip and Times are left out at their defaults, and rows directly follow their columns line
// because ParseScript attaches them to the last result.
std::string WriteScript(const TScriptSpec& script)
{
    std::string out = "# recorder answer script\n";
    for (const TRuleSpec& rule : script.Rules) {
        out += "rule\t";
        out += MatchKindName(rule.Match);
        out += '\t' + EscapeField(rule.Pattern);
        if (!rule.IgnoreCase)
            out += "\tcase";
        out += '\n';
        if (rule.Skip)
            out += "skip\t" + std::to_string(rule.Skip) + '\n';
        // Zero is written as well, since leaving it out would read back as -1, unlimited.
        if (rule.Times >= 0)
            out += "times\t" + std::to_string(rule.Times) + '\n';
        for (const TResultSpec& r : rule.Results) {
            switch (r.Kind) {
            case TResultSpec::TKind::Rows:
                out += "columns";
                for (const TColumnSpec& c : r.Columns)
                    out += '\t' + EscapeField(c.Name) + '\t' + EscapeField(c.Type);
                out += '\n';
                for (const auto& row : r.Rows) {
                    out += "row";
                    for (const TCell& cell : row) {
                        out += '\t';
                        // NULL goes out unescaped. The text \N is escaped to \\N, so the two stay
                        // distinct when read back.
                        out += cell ? EscapeField(*cell) : std::string(NullField);
                    }
                    out += '\n';
                }
                break;
            case TResultSpec::TKind::Count:
                out += "rowcount\t" + std::to_string(r.RowCount) + '\n';
                break;
            case TResultSpec::TKind::Error:
                out += "error\t" + EscapeField(r.SqlState) + '\t' + std::to_string(r.NativeError) + '\t' + EscapeField(r.Message) + '\n';
                break;
            }
        }
    }
    return out;
}

// Appends to out without clearing it, so several lines can share one buffer. Only text is escaped;
// kind must hold no tab or line break.
void AppendLogLine(std::string_view kind, long pid, int connection, std::string_view text, std::string& out)
{
    out.reserve(out.size() + kind.size() + text.size() + 48);
    out.append(kind);
    out += '\t';
    out += std::to_string(pid);
    out += '\t';
    out += std::to_string(connection);
    out += '\t';
    AppendEscaped(text, out);
    out += '\n';
}

std::string FormatLogLine(const TLogEntry& entry)
{
    std::string line;
    AppendLogLine(entry.Kind, entry.Pid, entry.Connection, entry.Text, line);
    return line;
}

// Takes the line with or without its line feed and requires exactly four fields. The kind is
// stored before the numbers are checked, so entry may be partly changed when the result is false.
bool ParseLogLine(std::string_view line, TLogEntry& entry)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    std::vector<std::string> f = SplitLine(line);
    if (f.size() != 4)
        return false;
    entry.Kind = f[0];
    auto num = [](const std::string& s, auto& v) {
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        return ec == std::errc() && p == s.data() + s.size();
    };
    if (!num(f[1], entry.Pid) || !num(f[2], entry.Connection))
        return false;
    entry.Text = f[3];
    return true;
}

} // namespace orvex::recorder
