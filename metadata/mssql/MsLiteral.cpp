#include "metadata/mssql/MsLiteral.h"

#include "framework/NamedStrings.h"
#include "platform/base/TextChecks.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvex {

const char* const kMsScriptLoadNote =
    "-- Load with variable substitution off (sqlcmd -x): texts in this script may hold $(...).";

namespace {

// Length of the line break at i (CR LF, LF or CR), 0 when there is none.
std::size_t LineBreakAt(std::string_view text, std::size_t i)
{
    if (text[i] == '\r')
        return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    return text[i] == '\n' ? 1 : 0;
}

bool IsWordCharacter(char c)
{
    const char lower = static_cast<char>(c | 0x20);
    return (lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the break of size `size` at i must be joined: the line after it reads as a tool's
// own line, or a backslash before it would make the server drop the break.
bool JoinAt(std::string_view text, std::size_t i, std::size_t size)
{
    return (i > 0 && text[i - 1] == '\\') || MsLineReadsAsCommand(text, i + size);
}

// What a text may hold that its literal must treat apart: bit 0 a quote, bit 1 a NUL or a line
// break; with Bytes8, bit 2 a byte beyond ASCII. A bit that is clear is a promise about the whole
// text. The scan stops at the first NUL or break and has then not seen the rest: a stopped scan
// answers every bit set, never "no quotes". One pass, sixteen bytes a step; a rest of the text in
// one step more over its last bytes (bytes seen twice change nothing).
template <bool Bytes8>
int SpecialCharactersOf(std::string_view text)
{
    constexpr int stopped = Bytes8 ? 1 | 2 | 4 : 1 | 2;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    int found = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('\''), nul = _mm_setzero_si128(), cr = _mm_set1_epi8('\r'),
                  lf = _mm_set1_epi8('\n');
    // false at a break
    auto block = [&](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
        if constexpr (Bytes8)
            if (_mm_movemask_epi8(v) != 0)
                found |= 4;
        const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (_mm_movemask_epi8(breaks) != 0)
            return false;
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)) != 0)
            found |= 1;
        return true;
    };
    for (; i + 16 <= n; i += 16)
        if (!block(i))
            return found | stopped;
    if (i < n && n >= 16)
        return block(n - 16) ? found : found | stopped;
#endif
    // Shorter texts eight bytes a step: a byte below 14 (each break is one) sends the step to
    // the loop below, which tells them apart.
    if (n >= 8) {
        constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
        while (i < n) {
            const std::size_t at = i + 8 <= n ? i : n - 8;
            std::uint64_t word;
            std::memcpy(&word, s + at, 8);
            if (((word - ones * 14) & ~word & highs) != 0)
                break;
            if constexpr (Bytes8)
                if ((word & highs) != 0)
                    found |= 4;
            const std::uint64_t quotes = word ^ (ones * '\'');
            if (((quotes - ones) & ~quotes & highs) != 0)
                found |= 1;
            i = at + 8;
        }
    }
    for (; i < n; ++i) {
        if (s[i] == '\'')
            found |= 1;
        else if (s[i] == 0 || s[i] == '\r' || s[i] == '\n')
            return found | stopped;
        else if (Bytes8 && s[i] >= 0x80)
            found |= 4;
    }
    return found;
}

int SpecialCharacters(std::string_view text) { return SpecialCharactersOf<false>(text); }

void AppendQuotedSingle(std::string_view text, std::string& out)
{
    out += '\'';
    std::size_t start = 0;
    for (std::size_t i = text.find('\''); i != std::string_view::npos; i = text.find('\'', i + 1)) {
        out.append(text, start, i + 1 - start);
        out += '\'';
        start = i + 1;
    }
    out.append(text, start, std::string_view::npos);
    out += '\'';
}

// N'...' at p, each quote doubled; quotes false only where SpecialCharacters promised none.
char* PutPlainLiteral(std::string_view text, bool quotes, char* p)
{
    *p++ = 'N';
    *p++ = '\'';
    const char* from = text.data();
    const char* const end = from + text.size();
    if (quotes)
        while (const void* quote = std::memchr(from, '\'', static_cast<std::size_t>(end - from))) {
            const std::size_t size = static_cast<std::size_t>(static_cast<const char*>(quote) - from) + 1;
            std::memcpy(p, from, size);
            p += size;
            *p++ = '\'';
            from += size;
        }
    if (from != end) // an empty view may have no storage
        std::memcpy(p, from, static_cast<std::size_t>(end - from));
    p += end - from;
    *p++ = '\'';
    return p;
}

// Each kind of break is looked for with memchr, which scans many bytes a step (a search for
// either character would test them one at a time); most texts hold neither.
bool HasJoinedBreak(std::string_view text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto next = [end](const char* from, char c) {
        return from < end ? static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from))) : nullptr;
    };
    const char* cr = next(begin, '\r');
    const char* lf = next(begin, '\n');
    while (cr || lf) {
        const char* at = cr && (!lf || cr < lf) ? cr : lf;
        const std::size_t i = static_cast<std::size_t>(at - begin);
        const std::size_t size = LineBreakAt(text, i);
        if (JoinAt(text, i, size))
            return true;
        if (cr && cr < at + size)
            cr = next(at + size, '\r');
        if (lf && lf < at + size)
            lf = next(at + size, '\n');
    }
    return false;
}

// Whether a text whose scan found a NUL or a line break needs the joined form.
bool NeedsJoin(std::string_view text) { return text.find('\0') != std::string_view::npos || HasJoinedBreak(text); }

} // namespace

bool MsLineReadsAsCommand(std::string_view text, std::size_t i)
{
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i >= text.size())
        return false;
    // ":r file", ":setvar", ":connect", ... and "!! command"
    if (text[i] == ':' || text[i] == '!')
        return true;
    std::size_t end = i;
    while (end < text.size() && IsWordCharacter(text[end]) && !(text[end] >= '0' && text[end] <= '9'))
        ++end;
    const std::size_t length = end - i;
    if (length < 2 || length > 5)
        return false;
    // A word followed by a digit ("GO5") is taken as the word too: better one join too many.
    if (end < text.size() && IsWordCharacter(text[end]) && !(text[end] >= '0' && text[end] <= '9'))
        return false;
    char word[6] = {};
    for (std::size_t k = 0; k < length; ++k)
        word[k] = static_cast<char>(text[i + k] & ~0x20);
    for (const char* command : {"GO", "EXIT", "QUIT", "RESET", "ED"})
        if (std::strcmp(word, command) == 0)
            return true;
    // "ON ERROR EXIT" / "ON ERROR IGNORE", the tool's command also without its colon.
    if (std::strcmp(word, "ON") == 0) {
        std::size_t next = end;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t'))
            ++next;
        if (next == end || text.size() - next < 5)
            return false;
        for (std::size_t k = 0; k < 5; ++k)
            if ((text[next + k] & ~0x20) != "ERROR"[k])
                return false;
        return next + 5 == text.size() || !IsWordCharacter(text[next + 5]);
    }
    return false;
}

bool MsLiteralNeedsJoin(std::string_view text)
{
    return (SpecialCharacters(text) & 2) != 0 && NeedsJoin(text);
}

char* PutMsUnicodeLiteral(std::string_view text, char* p)
{
    // Most texts hold no NUL and no line break: one scan, then one copy.
    const int special = SpecialCharacters(text);
    if ((special & 2) != 0 && NeedsJoin(text))
        return nullptr;
    return PutPlainLiteral(text, (special & 1) != 0, p);
}

char* PutMsUnicodeLiteralOfBytes(std::string_view text, char* p)
{
    // ASCII needs no further check: the UTF-8 check runs only where the scan saw other bytes.
    const int special = SpecialCharactersOf<true>(text);
    if (((special & 4) != 0 && !IsWellFormedUtf8(text)) || ((special & 2) != 0 && NeedsJoin(text)))
        return nullptr;
    return PutPlainLiteral(text, (special & 1) != 0, p);
}

// The rule itself, written plainly: the pointer writers above must give exactly its bytes.
void AppendMsUnicodeLiteral(std::string_view text, std::string& out)
{
    if (!NeedsJoin(text)) {
        out += 'N';
        AppendQuotedSingle(text, out);
        return;
    }
    const bool large = text.size() > 4000;
    if (large)
        out += "CAST(";
    out += 'N';
    std::size_t start = 0;
    bool first = true;
    auto join = [&](std::size_t at, std::size_t size) {
        AppendQuotedSingle(text.substr(start, at - start), out);
        if (first && large)
            out += " AS nvarchar(max))";
        first = false;
        for (std::size_t k = 0; k < size; ++k)
            out += text[at + k] == '\r' ? "+NCHAR(13)" : text[at + k] == '\n' ? "+NCHAR(10)" : "+NCHAR(0)";
        out += "+N";
        start = at + size;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            join(i, 1);
        } else if (text[i] == '\r' || text[i] == '\n') {
            const std::size_t size = LineBreakAt(text, i);
            if (JoinAt(text, i, size))
                join(i, size);
            i += size - 1;
        }
    }
    AppendQuotedSingle(text.substr(start), out);
}

std::string MsUnicodeConstant(std::string_view text, std::string_view what)
{
    if (MsLiteralNeedsJoin(text))
        throw EMsLiteralError(FormatNamedString(
            "sMsTextNotConstant",
            "%s cannot be written into a script as one string constant: a line of it would be read as a command "
            "of the script tools (GO, EXIT, :r ...), or it holds a NUL character or a backslash at a line's end.",
            ShowControlChars(what)));
    std::string out;
    out.reserve(text.size() + 3);
    AppendMsUnicodeLiteral(text, out);
    return out;
}

std::string MsExecText(std::string_view text)
{
    return MsUnicodeConstant(text, "The text \"" + std::string(text) + "\"");
}

std::string MsExecTextOrNull(std::string_view text)
{
    return text.empty() ? std::string("NULL") : MsExecText(text);
}

} // namespace orvex
