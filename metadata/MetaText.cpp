/*
 * Free text helpers and one growable buffer, none of which keeps state between calls.
 * FieldValueText turns a variant into text and hands doubles to FieldFloatText, so both give the
 * same digits; EscapeSqlLiteral collects its result in a TConcatStrings. The trimming functions
 * narrow a view first and copy it into a new string at the end, and the combined ones chain the
 * simpler ones, tail first and then head. FindItemNearIndex reaches its collection through
 * callbacks alone, so it depends on no collection type.
 */
#include "metadata/MetaText.h"

#include "platform/base/Blanks.h"

#include <fmt/format.h>

#include <cstring>

namespace orvex {

std::string FieldFloatText(double value)
{
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2 gives "0.3". Large values switch to
    // exponent form, so 1e20 gives "1e+20".
    return fmt::format("{:.15g}", value);
}

std::string FieldValueText(const TVariant& value)
{
    struct Visitor {
        std::string operator()(const TNull&) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return FieldFloatText(d); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const TDecimal& d) const { return d.text; }
        std::string operator()(const TBytes& b) const { return std::string(b.begin(), b.end()); }
        std::string operator()(const TTimestamp& t) const
        {
            // Only whole seconds are written; a fraction in the time stamp is left out.
            return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
        }
    };
    return std::visit(Visitor{}, value);
}

// ts is written only when the answer is true; otherwise it keeps what the caller put there.
bool FieldValueTimestamp(const TVariant& value, TTimestamp& ts)
{
    if (auto* t = std::get_if<TTimestamp>(&value)) {
        ts = *t;
        return true;
    }
    if (auto* d = std::get_if<double>(&value)) {
        ts = TTimestamp::FromDateTime(*d);
        return true;
    }
    return false;
}

// Step must not be 0, or the growth loop in Add would never end.
TConcatStrings::TConcatStrings(std::size_t size) : Buffer(size, '\0'), Step(size ? size : 1) {}

void TConcatStrings::Add(std::string_view text)
{
    if (text.empty())
        return;
    // With step 10 and an empty buffer, 8 characters fit (0 + 8 + 1 < 10), while 9 make it grow to
    // 20.
    std::size_t capacity = Buffer.size();
    // Keep one cell free, as the buffer always had room for a terminator.
    while (Used + text.size() + 1 >= capacity)
        capacity += Step;
    if (capacity != Buffer.size())
        Buffer.resize(capacity, '\0');
    std::memcpy(Buffer.data() + Used, text.data(), text.size());
    Used += text.size();
}

std::string EscapeSqlLiteral(std::string_view text, bool quote)
{
    // The number is both the starting capacity and the growth step.
    TConcatStrings out(100000);
    if (quote)
        out.Add("'");
    std::size_t run = 0; // start of the pending run of plain characters
    auto flush = [&](std::size_t upTo) {
        if (upTo > run)
            out.Add(text.substr(run, upTo - run));
    };
    // Plain characters are copied in runs, not one by one. For it's, the quote at index 2 flushes
    // "it", adds two quotes and sets run to 3; the last flush adds "s".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* repl = nullptr;
        switch (text[i]) {
        case '\0': repl = "\\0"; break;
        case '\b': repl = "\\b"; break;
        case '\t': repl = "\\t"; break;
        case '\n': repl = "\\n"; break;
        case '\r': repl = "\\r"; break;
        case '\x1a': repl = "\\Z"; break;
        case '"': repl = "\\\""; break;
        case '\'': repl = "''"; break;
        case '\\': repl = "\\\\"; break;
        default: break;
        }
        if (repl) {
            flush(i);
            out.Add(repl);
            run = i + 1;
        }
    }
    flush(text.size());
    if (quote)
        out.Add("'");
    return out.GetText();
}

std::string ExtractFirstToken(std::string& source, std::string_view separator)
{
    // An empty separator counts as absent: find would match it at 0 and erase nothing, so a caller
    // looping until source is empty would never finish.
    std::size_t p = separator.empty() ? std::string::npos : source.find(separator);
    if (p == std::string::npos) {
        std::string all = std::move(source);
        // A moved-from string has no specified content, so it is emptied explicitly.
        source.clear();
        return all;
    }
    std::string token = source.substr(0, p);
    source.erase(0, p + separator.size());
    return token;
}

std::string IntToStrPadded(std::int64_t number, int width, char padChar)
{
    std::string text = std::to_string(number);
    // The sign test comes first because a negative width would turn into a huge unsigned number. 7
    // at width 3 gives "007".
    if (width > 0 && text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), padChar);
    return text;
}

std::string TrimBlankLines(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && IsSpaceOrControl(text[b]))
        ++b;
    while (e > b && IsSpaceOrControl(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

std::string TrimTrailingCRLF(std::string_view text)
{
    while (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n")
        text.remove_suffix(2);
    return std::string(text);
}

std::string TrimLeadingCRLF(std::string_view text)
{
    while (text.size() >= 2 && text.substr(0, 2) == "\r\n")
        text.remove_prefix(2);
    return std::string(text);
}

std::string TrimCRLF(std::string_view text) { return TrimLeadingCRLF(TrimTrailingCRLF(text)); }

std::string DeleteLeadingBlankLines(std::string_view text)
{
    // Each pass removes at least the CR, so the loop ends. Text without a CR comes back unchanged,
    // even if it is blank.
    for (;;) {
        std::size_t cr = text.find('\r');
        if (cr == std::string_view::npos)
            break;
        bool blank = true;
        for (std::size_t i = 0; i < cr && blank; ++i)
            blank = IsSpaceOrControl(text[i]);
        if (!blank)
            break;
        std::size_t next = cr + 1;
        if (next < text.size() && text[next] == '\n')
            ++next;
        text.remove_prefix(next);
    }
    return std::string(text);
}

std::string TrimTrailingWhiteSpace(std::string_view text)
{
    std::size_t cut = text.size();
    // The cut moves only at a line break: "go \r\n  " ends as "go ", keeping the blank before the
    // break.
    for (std::size_t i = text.size(); i > 0; --i) {
        char c = text[i - 1];
        if (c == '\r' || c == '\n')
            cut = i - 1;
        else if (c != ' ' && c != '\t')
            break;
    }
    return std::string(text.substr(0, cut));
}

std::string TrimScriptText(std::string_view text) { return DeleteLeadingBlankLines(TrimTrailingWhiteSpace(text)); }

std::size_t LastPos(std::string_view sub, std::string_view s)
{
    if (sub.empty() || sub.size() > s.size())
        return 0;
    std::size_t p = s.rfind(sub);
    return p == std::string_view::npos ? 0 : p + 1;
}

int FindItemNearIndex(int count,
                      const std::function<const std::string&(int)>& nameAt,
                      const std::function<const std::string&(int)>& ownerAt,
                      const std::function<int(const std::string&, const std::string&)>& fullLookup,
                      const std::string& name, const std::string& owner, int hint)
{
    auto matches = [&](int i) { return nameAt(i) == name && (owner.empty() || ownerAt(i) == owner); };
    // A hint outside the collection skips the nearby search. Later items go before earlier ones,
    // so a match at hint + 40 wins over one at hint - 1.
    if (hint >= 0 && hint < count) {
        if (matches(hint))
            return hint;
        for (int k = 1; k <= 50 && hint + k < count; ++k)
            if (matches(hint + k))
                return hint + k;
        for (int k = 1; k <= 5 && hint - k >= 0; ++k)
            if (matches(hint - k))
                return hint - k;
    }
    return fullLookup ? fullLookup(name, owner) : -1;
}

} // namespace orvex
