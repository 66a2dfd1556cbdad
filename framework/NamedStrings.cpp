/*
 * Answers user-visible texts by key from one shared table and renders them with typed arguments,
 * independent of the locale. A lookup takes the shared lock only once a text has been set, while
 * setting and clearing take it exclusively; a key without an entry gets the caller's default.
 * Formatting is a single pass: FormatTextV parses a specifier, Render picks the helper for its
 * type, and the result is padded to the width.
 */
#include "framework/NamedStrings.h"

#include "platform/base/PlatformText.h"
#include "platform/base/TextChecks.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace orvex {

namespace {

// Lock guards Texts; Selected is atomic so that lookups can test it without the lock, which keeps
// them cheap while no language is set.
struct TLanguageTable {
    std::shared_mutex Lock;
    std::map<std::string, std::string, std::less<>> Texts;
    std::atomic<bool> Selected{false};
};

// The platform libraries sit below the framework and ask for their texts through a hook.
bool InstallPlatformTextHook()
{
    SetPlatformTextHook(&GetNamedString);
    return true;
}

// At start-up, so platform texts are keyed even before the framework's own first lookup. The
// framework's link options name orvex_named_strings_anchor, which keeps this object (and so this
// initialiser) in every program that links the framework.
const bool PlatformTextHookInstalled = InstallPlatformTextHook();

TLanguageTable& Table()
{
    // Also on first use: another object's start-up may set or read texts before this file's
    // initialiser has run.
    static const bool hooked = InstallPlatformTextHook();
    static TLanguageTable table;
    (void)hooked;
    return table;
}

// ---- numbers ---------------------------------------------------------------------------

std::string ZeroPad(std::string digits, int precision)
{
    // Precision is a minimum digit count: "7" with 3 becomes "007", while longer numbers keep all
    // their digits and 0 or -1 adds nothing.
    if (precision > 0 && digits.size() < static_cast<std::size_t>(precision))
        digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
    return digits;
}

std::string UnsignedText(std::uint64_t value, int base, int precision)
{
    // Bases 10 and 16 need at most 20 digits for 64 bits, so 32 characters suffice for them.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, base);
    std::string digits(buf, r.ptr);
    if (base == 16)
        for (char& c : digits)
            if (c >= 'a' && c <= 'f')
                c = static_cast<char>(c - 'a' + 'A');
    return ZeroPad(std::move(digits), precision);
}

std::string SignedText(std::int64_t value, int precision)
{
    // Negating the smallest int64 would overflow, so one is added before negating and again
    // afterwards as unsigned: -9223372036854775808 passes through 9223372036854775807 to
    // 9223372036854775808.
    const std::uint64_t magnitude =
        value < 0 ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
    std::string text = UnsignedText(magnitude, 10, precision);
    // The sign goes on after padding and is not counted in the precision: -5 with precision 3
    // gives "-005".
    return value < 0 ? "-" + text : text;
}

// The value as the unsigned number of its own width (two's complement for negatives).
std::uint64_t AsUnsigned(const TFormatArg& arg)
{
    if (arg.Kind() == TFormatArg::TKind::UInt)
        return arg.UInt();
    if (arg.Wide())
        return static_cast<std::uint64_t>(arg.Int());
    // Cutting to 32 bits first stops sign extension: an int of -1 becomes FFFFFFFF in hex, not
    // sixteen F digits. Narrower integers are treated as 32-bit too.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(arg.Int()));
}

std::string PointerText(std::uint64_t value)
{
    return UnsignedText(value, 16, static_cast<int>(sizeof(void*) * 2));
}

bool NonFinite(double v, std::string& text)
{
    if (std::isnan(v))
        text = "NAN";
    else if (std::isinf(v))
        text = v < 0 ? "-INF" : "INF";
    else
        return false;
    return true;
}

// No minus sign in front of a result that rounded to zero.
std::string DropNegativeZero(std::string text)
{
    // A result without a nonzero digit is zero: -0.001 at two decimals turns from "-0.00" into
    // "0.00", while "-0.01" keeps its sign.
    if (!text.empty() && text[0] == '-' && text.find_first_of("123456789") == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::string FixedText(double v, int decimals)
{
    std::string text;
    if (NonFinite(v, text))
        return text;
    // The largest double has 309 digits before the point; with a sign, the point and the 18
    // decimals Render allows at most, the text stays below 400 characters.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return DropNegativeZero(std::string(buf, r.ptr));
}

std::string NumberText(double v, int decimals)
{
    std::string text = FixedText(v, decimals);
    if (std::isnan(v) || std::isinf(v))
        return text;
    const std::size_t begin = text[0] == '-' ? 1 : 0;
    std::size_t end = text.find('.');
    if (end == std::string::npos)
        end = text.size();
    // Works from the point to the left, so positions still to be visited do not move: 1234567.89
    // becomes 1234,567.89 and then 1,234,567.89.
    for (std::size_t pos = end; pos > begin + 3; pos -= 3)
        text.insert(pos - 3, 1, ',');
    return text;
}

// Significant digits (trailing zeros kept) and decimal exponent of v, rounded to precision digits.
void Decompose(double v, int precision, bool& negative, std::string& digits, int& exponent)
{
    char buf[64];
    // The library counts only digits after the point, hence precision - 1; precision must be at
    // least 1 and v finite. 1234.5 at 3 digits gives "1.23e+03", that is digits "123" and exponent
    // 3.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision - 1);
    const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = text.find('e');
    negative = text[0] == '-';
    digits.clear();
    for (char c : text.substr(0, e))
        if (c >= '0' && c <= '9')
            digits += c;
    exponent = 0;
    std::string_view exp = text.substr(e + 1);
    // from_chars accepts a minus but no plus, and would leave the exponent at 0.
    if (!exp.empty() && exp[0] == '+')
        exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
}

std::string ExponentText(double v, int precision)
{
    std::string text;
    if (NonFinite(v, text))
        return text;
    bool negative;
    std::string digits;
    int exponent;
    Decompose(v, precision, negative, digits, exponent);
    if (v == 0)
        negative = false, exponent = 0;
    text = negative ? "-" : "";
    text += digits[0];
    if (digits.size() > 1)
        text += "." + digits.substr(1);
    std::string expDigits = std::to_string(exponent < 0 ? -exponent : exponent);
    text += exponent < 0 ? "E-" : "E+";
    // The exponent has at least three digits: 1234.5 at precision 3 reads "1.23E+003".
    text += ZeroPad(std::move(expDigits), 3);
    return text;
}

std::string GeneralText(double v, int precision)
{
    std::string text;
    if (NonFinite(v, text))
        return text;
    if (v == 0)
        return "0";
    bool negative;
    std::string digits;
    int exponent;
    Decompose(v, precision, negative, digits, exponent);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    text = negative ? "-" : "";
    // Plain notation covers exponents from -5 to precision - 1; with 15 digits, 1e14 is written
    // out and 1e15 becomes "1E15".
    if (exponent >= -5 && exponent < precision) {
        if (exponent < 0) {
            text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else {
            const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
            // Zeros stripped above may belong before the point and are put back: "12" with
            // exponent 3 becomes "1200".
            if (digits.size() <= whole) {
                text += digits + std::string(whole - digits.size(), '0');
            } else {
                text += digits.substr(0, whole) + "." + digits.substr(whole);
            }
        }
    } else {
        text += digits[0];
        if (digits.size() > 1)
            text += "." + digits.substr(1);
        text += "E" + std::to_string(exponent);
    }
    return text;
}

// ---- texts -----------------------------------------------------------------------------

bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t CharCount(std::string_view text)
{
    std::size_t n = 0;
    for (char c : text)
        if (!IsContinuation(c))
            ++n;
    return n;
}

// The first count characters, never cutting a character's bytes apart.
std::string_view FirstChars(std::string_view text, std::size_t count)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!IsContinuation(text[i])) {
            // Stops only where the next character begins, so the last one counted keeps its
            // continuation bytes: two characters of "aéb" are three bytes.
            if (seen == count)
                return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

// A text put into a message comes from outside (a name, a path, a filter, a driver's message, a
// statement): it is shown on one line, its line breaks and other control characters escaped, so
// that no such text writes a line that looks like the program's own. The format's own line
// breaks stay.
std::string OneLine(std::string_view text)
{
    return FindControlChar(text) == std::string_view::npos ? std::string(text) : ShowControlChars(text);
}

// An argument shown in its own form when the specifier asks for another kind.
std::string NaturalText(const TFormatArg& arg)
{
    switch (arg.Kind()) {
    case TFormatArg::TKind::Int: return SignedText(arg.Int(), 0);
    case TFormatArg::TKind::UInt: return UnsignedText(arg.UInt(), 10, 0);
    case TFormatArg::TKind::Float: return GeneralText(arg.Float(), 15);
    case TFormatArg::TKind::Text: return OneLine(arg.Text());
    case TFormatArg::TKind::Char: return OneLine(std::string(1, arg.Char()));
    case TFormatArg::TKind::Pointer:
        return PointerText(reinterpret_cast<std::uintptr_t>(arg.Pointer()));
    }
    return {};
}

bool IsInteger(const TFormatArg& arg)
{
    return arg.Kind() == TFormatArg::TKind::Int || arg.Kind() == TFormatArg::TKind::UInt;
}

bool IsNumber(const TFormatArg& arg)
{
    return IsInteger(arg) || arg.Kind() == TFormatArg::TKind::Float;
}

double AsDouble(const TFormatArg& arg)
{
    switch (arg.Kind()) {
    case TFormatArg::TKind::Int: return static_cast<double>(arg.Int());
    case TFormatArg::TKind::UInt: return static_cast<double>(arg.UInt());
    default: return arg.Float();
    }
}

// Precision depends on the type: least digits for d, u and x, decimals for f, n and m, significant
// digits for e and g, most characters for s; -1 means none was given. A break from the switch
// means the argument does not fit the type, and NaturalText shows it instead.
std::string Render(char type, const TFormatArg& arg, int precision)
{
    const bool hasPrecision = precision >= 0;
    switch (type) {
    case 'd':
        if (arg.Kind() == TFormatArg::TKind::Int)
            return SignedText(arg.Int(), precision);
        if (arg.Kind() == TFormatArg::TKind::UInt)
            return UnsignedText(arg.UInt(), 10, precision);
        break;
    case 'u':
        if (IsInteger(arg))
            return UnsignedText(AsUnsigned(arg), 10, precision);
        break;
    case 'x':
        if (IsInteger(arg))
            return UnsignedText(AsUnsigned(arg), 16, precision);
        break;
    case 'f':
        // Whole numbers are converted, so 3 prints as "3.00"; the cap keeps the text within
        // FixedText's buffer.
        if (IsNumber(arg))
            return FixedText(AsDouble(arg), hasPrecision ? std::min(precision, 18) : 2);
        break;
    case 'n':
    case 'm': // no currency symbol: texts are locale-neutral
        if (IsNumber(arg))
            return NumberText(AsDouble(arg), hasPrecision ? std::min(precision, 18) : 2);
        break;
    case 'e':
        if (IsNumber(arg))
            return ExponentText(AsDouble(arg), hasPrecision ? std::clamp(precision, 1, 18) : 15);
        break;
    case 'g':
        if (IsNumber(arg))
            return GeneralText(AsDouble(arg), hasPrecision ? std::clamp(precision, 1, 18) : 15);
        break;
    case 's':
        // Cut first and escaped afterwards, so the precision counts characters of the text itself
        // and no escape is cut in two.
        if (arg.Kind() == TFormatArg::TKind::Text)
            return OneLine(hasPrecision ? FirstChars(arg.Text(), static_cast<std::size_t>(precision)) : arg.Text());
        break;
    case 'p':
        if (arg.Kind() == TFormatArg::TKind::Pointer)
            return PointerText(reinterpret_cast<std::uintptr_t>(arg.Pointer()));
        if (IsInteger(arg))
            return PointerText(AsUnsigned(arg));
        break;
    }
    return NaturalText(arg);
}

} // namespace

extern "C" void orvex_named_strings_anchor()
{
    (void)PlatformTextHookInstalled;
}

std::string GetNamedString(std::string_view key, std::string_view defaultText)
{
    TLanguageTable& table = Table();
    // The acquire load pairs with the release store in SetLanguageText; while it reads false no
    // lock is taken.
    if (table.Selected.load(std::memory_order_acquire)) {
        std::shared_lock lock(table.Lock);
        if (auto it = table.Texts.find(key); it != table.Texts.end())
            return it->second;
    }
    return std::string(defaultText);
}

void SetLanguageText(std::string_view key, std::string_view text)
{
    TLanguageTable& table = Table();
    std::unique_lock lock(table.Lock);
    table.Texts.insert_or_assign(std::string(key), std::string(text));
    // Set after the insertion and still under the lock, so a lookup that sees true finds the text
    // once it gets the lock.
    table.Selected.store(true, std::memory_order_release);
}

void ClearLanguageTable()
{
    TLanguageTable& table = Table();
    std::unique_lock lock(table.Lock);
    // A lookup that read Selected as true just before waits for the lock, finds no entry and
    // answers its default.
    table.Texts.clear();
    table.Selected.store(false, std::memory_order_release);
}

// Walks the format once, with i as the position in it and next as the argument to take. TFormatArg
// only views a text, so the strings behind args must live until this returns.
std::string FormatTextV(std::string_view format, const TFormatArg* args, std::size_t count)
{
    std::string out;
    out.reserve(format.size() + 16);
    std::size_t next = 0; // the argument the next specifier takes
    std::size_t i = 0;
    const std::size_t n = format.size();

    // A number, or '*' taking it from the arguments; -1 when absent, false when '*' has no integer.
    auto readNumber = [&](long& value) -> bool {
        value = -1;
        if (i < n && format[i] == '*') {
            ++i;
            if (next >= count || !IsInteger(args[next]))
                return false;
            const TFormatArg& a = args[next++];
            const std::int64_t v = a.Kind() == TFormatArg::TKind::Int ? a.Int() : static_cast<std::int64_t>(a.UInt());
            // Limits a number taken from the arguments to 0..100000, which bounds the padding that
            // one specifier can ask for.
            value = v < 0 ? 0 : (v > 100000 ? 100000 : static_cast<long>(v));
            return true;
        }
        if (i < n && format[i] >= '0' && format[i] <= '9') {
            value = 0;
            while (i < n && format[i] >= '0' && format[i] <= '9') {
                // Further digits are consumed but no longer added, so a long run cannot overflow:
                // 999999999 yields 999999.
                if (value < 100000)
                    value = value * 10 + (format[i] - '0');
                ++i;
            }
        }
        return true;
    };

    while (i < n) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        const std::size_t start = i++;
        if (i < n && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        bool valid = true;
        bool left = false;
        long width = -1, precision = -1, number = -1;
        // The first number may be an index or a width; only a colon after it decides. "%2:5d" is
        // argument 2 with width 5, "%5d" just width 5.
        valid = readNumber(number);
        if (valid && i < n && format[i] == ':') {
            ++i;
            // Numbering starts at 0, and later specifiers go on from here: after "%1:s" a plain
            // "%s" takes argument 2. A colon without a number returns to the first.
            next = number < 0 ? 0 : static_cast<std::size_t>(number);
            number = -1;
        }
        if (valid && number < 0) {
            if (i < n && format[i] == '-') {
                left = true;
                ++i;
            }
            valid = readNumber(width);
        } else {
            width = number;
        }
        if (valid && i < n && format[i] == '.') {
            ++i;
            valid = readNumber(precision);
            // A point without digits asks for precision 0, so "%.f" shows 2.7 as "3".
            if (valid && precision < 0)
                precision = 0;
        }
        char type = i < n ? format[i] : '\0';
        if (type >= 'A' && type <= 'Z')
            type = static_cast<char>(type - 'A' + 'a');
        const bool known = type != '\0' && std::string_view("duxefgnmps").find(type) != std::string_view::npos;
        if (!valid || !known || next >= count) {
            // Left as written, so a broken text still shows what it meant to say.
            const std::size_t end = known ? i + 1 : i;
            // An unknown type character is not consumed: in "%5%d" the "%5" is copied and "%d" is
            // then read as a specifier of its own.
            out.append(format.substr(start, end - start));
            i = end;
            continue;
        }
        ++i;
        std::string body = Render(type, args[next++], static_cast<int>(precision));
        // Width is measured in characters, since bytes would give accented text too little
        // padding.
        const std::size_t chars = CharCount(body);
        if (width > 0 && chars < static_cast<std::size_t>(width)) {
            const std::string pad(static_cast<std::size_t>(width) - chars, ' ');
            body = left ? body + pad : pad + body;
        }
        out += body;
    }
    return out;
}

} // namespace orvex
