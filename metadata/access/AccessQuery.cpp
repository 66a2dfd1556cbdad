/*
 * Runs a small subset of SELECT over a table of an open Access file. A statement goes through
 * Lexer to tokens, through Parser to a TAccessSelect, and TAccessQuery::Open then puts saved
 * queries in place of their names, binds columns to indexes and leaves the cursor on the first
 * matching row. Rows are tested one at a time: MoveToMatch advances FRows until Evaluate finds the
 * WHERE tree true. TAccessConnection also keeps per-table scan results, guarded by its lock and
 * dropped when the file object changes. Open must come before Next and GetValue, and a failure
 * reaches the caller as an exception.
 */
#include "metadata/access/AccessQuery.h"

#include "framework/NamedStrings.h"
#include "metadata/access/MdbReader.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace orvex {

namespace {

// ---------------------------------------------------------------------------------------------
// Messages

EAccessQueryError NotSupported(const std::string& what, const std::string& sql)
{
    // The error is returned, not thrown, so each caller writes the throw itself and the compiler
    // sees that the path ends there. This one is for a construct the reader recognises but does
    // not run; SyntaxError is for text it cannot make sense of.
    return EAccessQueryError(FormatNamedString(
        "sAccessQueryNotSupported", "The Access reader cannot run this statement (%s is not supported): %s", what, sql));
}

EAccessQueryError SyntaxError(const std::string& what, const std::string& sql)
{
    return EAccessQueryError(FormatNamedString("sAccessQuerySyntax", "Syntax error in the statement (%s): %s", what, sql));
}

EAccessQueryError TypeMismatch()
{
    return EAccessQueryError(GetNamedString("sAccessQueryTypeMismatch", "Data type mismatch in criteria expression"));
}

// ---------------------------------------------------------------------------------------------
// Tokens

enum class Tk { End, Name, Number, Text, Date, Symbol };

// Text holds the content without its delimiters: 'it''s' arrives as it's, and #2024-03-01# as the
// bare date text. A default Token is the End marker, which Run appends by pushing an empty one.
struct Token {
    Tk Kind = Tk::End;
    std::string Text;
    bool Quoted = false; // a [bracketed] or `quoted` name: never a keyword
};

// Keeps a reference to the statement, so the string must outlive the lexer. Keywords are not told
// apart here: they come out as plain names, and the parser decides by position whether one acts as
// a keyword.
class Lexer {
public:
    Lexer(const std::string& sql) : FSql(sql) {}

    // The result holds at least the End token, and End is always last. Parser::Peek and
    // Parser::Take rely on that to stay inside the vector without checking for an empty list.
    std::vector<Token> Run()
    {
        std::vector<Token> out;
        for (;;) {
            SkipBlanks();
            if (FPos >= FSql.size()) {
                out.push_back({});
                return out;
            }
            out.push_back(NextToken());
        }
    }

private:
    void SkipBlanks()
    {
        while (FPos < FSql.size()) {
            char c = FSql[FPos];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                ++FPos;
            else
                break;
        }
    }

    // A quoted run ending with `close`, the close character doubled inside.
    std::string Quoted(char close, const char* what)
    {
        std::string s;
        // FPos stands on the opening character here, which is skipped without a check because
        // NextToken has already tested it. The scan then ends at the first close character that is
        // not followed by a second one, so [a]]b] gives the name a]b.
        ++FPos;
        while (FPos < FSql.size()) {
            char c = FSql[FPos++];
            if (c == close) {
                if (FPos < FSql.size() && FSql[FPos] == close) {
                    s += close;
                    ++FPos;
                    continue;
                }
                return s;
            }
            s += c;
        }
        throw SyntaxError(what, FSql);
    }

    // Expects FPos on a character that is not blank and not past the end, which Run ensures. The
    // first character alone picks the kind of token, and FPos is left just after the token.
    Token NextToken()
    {
        char c = FSql[FPos];
        Token t;
        if (c == '[') {
            t.Kind = Tk::Name;
            t.Quoted = true;
            t.Text = Quoted(']', "unclosed [name]");
        } else if (c == '`') {
            t.Kind = Tk::Name;
            t.Quoted = true;
            t.Text = Quoted('`', "unclosed `name`");
        } else if (c == '\'' || c == '"') {
            t.Kind = Tk::Text;
            t.Text = Quoted(c, "unclosed text literal");
        } else if (c == '#') {
            std::size_t end = FSql.find('#', FPos + 1);
            if (end == std::string::npos)
                throw SyntaxError("unclosed #date#", FSql);
            t.Kind = Tk::Date;
            t.Text = FSql.substr(FPos + 1, end - FPos - 1);
            FPos = end + 1;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && FPos + 1 < FSql.size() && std::isdigit(static_cast<unsigned char>(FSql[FPos + 1])))) {
            std::size_t start = FPos;
            // Dots are taken without counting them, so 1.2.3 becomes a single Number token and is
            // turned down later, when ParsePrimary converts it. A sign is never part of the
            // number; ParseUnary handles it.
            while (FPos < FSql.size() && (std::isdigit(static_cast<unsigned char>(FSql[FPos])) || FSql[FPos] == '.'))
                ++FPos;
            // An exponent counts only when digits follow it. For 2e5 the whole text is the number;
            // for 2em the position goes back to the e, giving the number 2 and then the name em.
            if (FPos < FSql.size() && (FSql[FPos] == 'e' || FSql[FPos] == 'E')) {
                std::size_t save = FPos++;
                if (FPos < FSql.size() && (FSql[FPos] == '+' || FSql[FPos] == '-'))
                    ++FPos;
                if (FPos < FSql.size() && std::isdigit(static_cast<unsigned char>(FSql[FPos]))) {
                    while (FPos < FSql.size() && std::isdigit(static_cast<unsigned char>(FSql[FPos])))
                        ++FPos;
                } else {
                    FPos = save;
                }
            }
            t.Kind = Tk::Number;
            t.Text = FSql.substr(start, FPos - start);
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
            std::size_t start = FPos;
            while (FPos < FSql.size()) {
                // Bytes from 0x80 up belong to UTF-8 sequences and are accepted whole, so names
                // with letters outside ASCII stay in one piece without being decoded. The cast to
                // unsigned matters: isalnum is undefined for negative char values.
                unsigned char ch = static_cast<unsigned char>(FSql[FPos]);
                if (std::isalnum(ch) || ch == '_' || ch == '$' || ch >= 0x80)
                    ++FPos;
                else
                    break;
            }
            t.Kind = Tk::Name;
            t.Text = FSql.substr(start, FPos - start);
        } else {
            // The two-character operators are tried before the single ones; otherwise <= would
            // split into < and =, and the parser would meet an operator where it expects a value.
            static const char* two[] = {"<>", "<=", ">=", "!="};
            t.Kind = Tk::Symbol;
            for (const char* s : two)
                if (FSql.compare(FPos, 2, s) == 0) {
                    t.Text = s;
                    FPos += 2;
                    return t;
                }
            if (!std::strchr("=<>+-*/\\&(),.;!", c))
                throw SyntaxError(FormatText("unexpected character '%s'", std::string(1, c)), FSql);
            t.Text = std::string(1, c);
            ++FPos;
        }
        return t;
    }

    const std::string& FSql;
    std::size_t FPos = 0;
};

// ---------------------------------------------------------------------------------------------
// Values

// Case folding for comparisons: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals.
char16_t Fold(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Pairs: capital then small, the pair boundary shifting at U+0139 and U+0178.
        bool oddCapital = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // The Extended-A letters alternate capital and small. In the ranges where capitals are
        // odd, U+0139 becomes U+013A; elsewhere they are even, so U+0100 becomes U+0101. A letter
        // that is already small fails the parity test and is returned as it is.
        if (oddCapital ? (c % 2 == 1) : (c % 2 == 0))
            return c + 1;
    }
    return c;
}

// Works on UTF-16 units so that Fold can treat one letter as one unit. Both sides of a text
// comparison, and both the text and the pattern of LIKE, must go through here, or letters
// differing in case would not match.
std::u16string Folded(const std::string& text)
{
    std::u16string s = Utf8ToUtf16(text);
    for (char16_t& c : s)
        c = Fold(c);
    return s;
}

bool IsNumberKind(const TVariant& v)
{
    return std::holds_alternative<bool>(v) || std::holds_alternative<std::int64_t>(v) || std::holds_alternative<double>(v) ||
           std::holds_alternative<TDecimal>(v);
}

std::optional<double> ParseNumber(std::string text)
{
    while (!text.empty() && text.front() == ' ')
        text.erase(0, 1);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (text.empty())
        return std::nullopt;
    try {
        return TextToFloat(text);
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// The common numeric view of a value, used for arithmetic, truth and mixed comparisons. NULL is
// not handled and ends in the type mismatch like bytes do, so callers test IsNull first. Text
// counts when it reads as a number: "12" gives 12, "abc" raises.
double ToDouble(const TVariant& v)
{
    if (auto* b = std::get_if<bool>(&v))
        return *b ? -1.0 : 0.0; // True is -1 in Access
    if (auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v))
        return *d;
    if (auto* dec = std::get_if<TDecimal>(&v))
        return TextToFloat(dec->text);
    if (auto* t = std::get_if<TTimestamp>(&v))
        return t->ToDateTime();
    if (auto* s = std::get_if<std::string>(&v)) {
        if (auto n = ParseNumber(*s))
            return *n;
    }
    throw TypeMismatch();
}

// Reads up to maxDigits digits and moves i past them. The callers ask for at most 4, which keeps
// out far from overflow. When there is no digit, i is unchanged and the result is false; surplus
// digits stay unread and fail the caller's next check.
bool ReadInt(std::string_view s, std::size_t& i, int& out, int maxDigits)
{
    std::size_t start = i;
    out = 0;
    while (i < s.size() && i - start < static_cast<std::size_t>(maxDigits) && std::isdigit(static_cast<unsigned char>(s[i])))
        out = out * 10 + (s[i++] - '0');
    return i > start;
}

// #2024-03-01#, #2024-03-01 13:45:10#, #3/1/2024#, #3/1/2024 1:45:10 PM#, #13:45#
std::optional<TTimestamp> ParseDateText(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    TTimestamp t;
    std::size_t i = 0;
    int a = 0, b = 0, c = 0;
    bool hasDate = false;
    std::size_t save = i;
    // A date is recognised by the separator after the first number. With 13:45 the number 13 is
    // followed by a colon, so this fails and the text is read again from its start as a time.
    if (ReadInt(s, i, a, 4) && i < s.size() && (s[i] == '-' || s[i] == '/')) {
        char sep = s[i++];
        if (!ReadInt(s, i, b, 2) || i >= s.size() || s[i] != sep)
            return std::nullopt;
        ++i;
        if (!ReadInt(s, i, c, 4))
            return std::nullopt;
        if (sep == '-') {
            t.year = a, t.month = b, t.day = c;
        } else {
            // Slash dates are month first: 3/1/2024 is 1 March. A year below 100 gets a century,
            // with the change at 30: 3/1/29 is 2029 and 3/1/30 is 1930. Dash dates are read as
            // year, month, day, with the year taken as written.
            t.month = a, t.day = b, t.year = c < 100 ? (c < 30 ? 2000 + c : 1900 + c) : c;
        }
        hasDate = true;
    } else {
        i = save;
    }
    while (i < s.size() && (s[i] == ' ' || s[i] == 'T'))
        ++i;
    if (i < s.size()) {
        int h = 0, m = 0, sec = 0;
        if (!ReadInt(s, i, h, 2) || i >= s.size() || s[i] != ':')
            return std::nullopt;
        ++i;
        if (!ReadInt(s, i, m, 2))
            return std::nullopt;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!ReadInt(s, i, sec, 2))
                return std::nullopt;
        }
        while (i < s.size() && s[i] == ' ')
            ++i;
        // What remains after the time must be empty, AM or PM in either case. 1:45 PM becomes hour
        // 13, 12:05 AM becomes hour 0, and 12:05 PM stays 12 because hours from 12 up are not
        // raised. Other trailing text makes the whole value unreadable.
        std::string rest = AsciiUpper(s.substr(i));
        if (rest == "PM" && h < 12)
            h += 12;
        else if (rest == "AM" && h == 12)
            h = 0;
        else if (!rest.empty() && rest != "AM" && rest != "PM")
            return std::nullopt;
        t.hour = h, t.minute = m, t.second = sec;
    } else if (!hasDate) {
        // Neither a date nor a time was found, as with an empty text between the marks. A date on
        // its own gets here with hasDate set and keeps the time fields t started with.
        return std::nullopt;
    }
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

// <0, 0, >0; nullopt when either side is NULL. Raises for values that do not compare.
std::optional<int> Compare(const TVariant& a, const TVariant& b)
{
    if (IsNull(a) || IsNull(b))
        return std::nullopt;
    // Uses only the less-than operator, in both directions, so the same lambda serves integers,
    // doubles, sizes and the tuples built from timestamps below.
    auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    // Two integers are compared as integers, because a double cannot tell apart all values above
    // 2^53. The order of the cases below matters as well: text against text must be handled before
    // the date and number cases, which would try to convert it.
    if (std::holds_alternative<std::int64_t>(a) && std::holds_alternative<std::int64_t>(b))
        return sign(std::get<std::int64_t>(a), std::get<std::int64_t>(b));
    const bool aText = std::holds_alternative<std::string>(a), bText = std::holds_alternative<std::string>(b);
    if (aText && bText) {
        std::u16string x = Folded(std::get<std::string>(a)), y = Folded(std::get<std::string>(b));
        int c = x.compare(y);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const bool aTime = std::holds_alternative<TTimestamp>(a), bTime = std::holds_alternative<TTimestamp>(b);
    if (aTime || bTime) {
        // When one side is a date, the other is brought to a date too: text through ParseDateText,
        // a number as a day count. So a Date/Time column can be compared with '2024-03-01' as well
        // as with #2024-03-01#; text that is no date raises the mismatch.
        auto asTime = [](const TVariant& v) -> std::optional<TTimestamp> {
            if (auto* t = std::get_if<TTimestamp>(&v))
                return *t;
            if (auto* s = std::get_if<std::string>(&v))
                return ParseDateText(*s);
            if (IsNumberKind(v))
                return TTimestamp::FromDateTime(ToDouble(v));
            return std::nullopt;
        };
        auto x = asTime(a), y = asTime(b);
        if (!x || !y)
            throw TypeMismatch();
        auto key = [](const TTimestamp& t) {
            return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.nanosecond);
        };
        return sign(key(*x), key(*y));
    }
    if (auto* x = std::get_if<TBytes>(&a)) {
        auto* y = std::get_if<TBytes>(&b);
        if (!y)
            throw TypeMismatch();
        const std::size_t n = std::min(x->size(), y->size());
        // memcmp is skipped for a length of zero, since the data pointer of an empty buffer may be
        // null. With an equal common part the shorter value sorts first.
        int c = n ? std::memcmp(x->data(), y->data(), n) : 0;
        if (c != 0)
            return c < 0 ? -1 : 1;
        return sign(x->size(), y->size());
    }
    if (std::holds_alternative<TBytes>(b))
        throw TypeMismatch();
    // What is left is numbers, booleans and text against a number. A boolean takes part as -1 or
    // 0, so a true value equals -1 and not 1, and the text '12' equals the number 12.
    return sign(ToDouble(a), ToDouble(b));
}

std::string TextOf(const TVariant& v)
{
    if (IsNull(v))
        return {};
    if (auto* s = std::get_if<std::string>(&v))
        return *s;
    if (auto* b = std::get_if<bool>(&v))
        return *b ? "True" : "False";
    return VariantToText(v);
}

// One pattern element at p[pi] against the character c; sets next to the element's end.
bool MatchOne(const std::u16string& p, std::size_t pi, char16_t c, std::size_t& next)
{
    char16_t e = p[pi];
    next = pi + 1;
    if (e == u'?' || e == u'_')
        return true;
    if (e == u'#')
        return c >= u'0' && c <= u'9';
    if (e != u'[')
        return c == e;
    std::size_t close = p.find(u']', pi + 1);
    if (close == std::u16string::npos)
        throw EAccessQueryError(GetNamedString("sAccessQueryBadPattern", "Invalid pattern string in LIKE"));
    next = close + 1;
    std::size_t k = pi + 1;
    // A leading ! turns the set round: [!a-c] accepts d and refuses b. Elsewhere in the brackets !
    // is an ordinary character.
    bool negate = k < close && p[k] == u'!';
    if (negate)
        ++k;
    bool found = false;
    for (; k < close; ++k) {
        // A range needs a character on both sides of the dash inside the brackets, so in [a-] the
        // dash is taken literally. Both text and pattern arrive folded, which makes [A-Z] behave
        // as [a-z].
        if (k + 2 < close && p[k + 1] == u'-') {
            found = found || (c >= p[k] && c <= p[k + 2]);
            k += 2;
        } else {
            found = found || c == p[k];
        }
    }
    return found != negate;
}

// LIKE with both wildcard sets, on folded characters. Linear backtracking to the last "*".
bool LikeMatch(const std::u16string& s, const std::u16string& p)
{
    std::size_t si = 0, pi = 0;
    std::size_t starP = std::u16string::npos, starS = 0;
    while (si < s.size()) {
        std::size_t next = 0;
        if (pi < p.size() && (p[pi] == u'*' || p[pi] == u'%')) {
            // Remembers the place after the star and the text position where the star began, and
            // first lets the star match nothing. Stars are looked for only where an element
            // begins, so [*] matches a literal star through MatchOne.
            starP = ++pi;
            starS = si;
        } else if (pi < p.size() && MatchOne(p, pi, s[si], next)) {
            pi = next;
            ++si;
        } else if (starP != std::u16string::npos) {
            // On a mismatch the last star takes one more character and matching resumes after it.
            // For abcb against a*b, the star first matches nothing and b fits, but text is left
            // over; the star then grows to bc and the last b fits. Going back to an earlier star
            // is not needed, as the last one can absorb whatever an earlier one could.
            pi = starP;
            si = ++starS;
        } else {
            return false;
        }
    }
    // The text is used up, so the rest of the pattern may consist only of stars, which match
    // nothing. Any other element left over means no match.
    while (pi < p.size() && (p[pi] == u'*' || p[pi] == u'%'))
        ++pi;
    return pi == p.size();
}

// ---------------------------------------------------------------------------------------------
// Expressions

enum class Op { Literal, Column, Neg, Not, And, Or, Cmp, Add, Sub, Mul, Div, IntDiv, Mod, Concat, IsNull, Like, Between, In };

// One node of the condition tree, owning its operands through Args. A Column node goes through two
// states: the parser fills Name and Qualifier, and BindColumns later sets Column, which Evaluate
// uses. For In, Args[0] is the tested value and the list items follow; for Between, they are
// value, low and high.
struct Expr {
    Op Kind = Op::Literal;
    TVariant Value;       // Literal
    std::string Name;     // Column (and its qualifier in Qualifier)
    std::string Qualifier;
    int Column = -1;      // bound column
    std::string CmpOp;    // Cmp
    bool Negated = false; // IsNull, Like, Between, In
    std::vector<std::unique_ptr<Expr>> Args;
};

using ExprPtr = std::unique_ptr<Expr>;

std::optional<bool> Truth(const TVariant& v)
{
    if (IsNull(v))
        return std::nullopt;
    if (auto* b = std::get_if<bool>(&v))
        return *b;
    return ToDouble(v) != 0.0;
}

TVariant FromTruth(std::optional<bool> t) { return t ? TVariant(*t) : TVariant(TNull{}); }

TVariant Arithmetic(Op op, const TVariant& a, const TVariant& b)
{
    if (IsNull(a) || IsNull(b))
        return TNull{};
    // Two texts are joined by +, while a text with a number is added: '3' + '4' gives 34 as text,
    // and '3' + 4 gives the number 7. Unlike &, a NULL on either side has already made the result
    // NULL.
    if (op == Op::Add && std::holds_alternative<std::string>(a) && std::holds_alternative<std::string>(b))
        return std::get<std::string>(a) + std::get<std::string>(b);
    if (std::holds_alternative<std::int64_t>(a) && std::holds_alternative<std::int64_t>(b) &&
        (op == Op::Add || op == Op::Sub || op == Op::Mul)) {
        // Integer results stay exact as long as they fit. On overflow the code falls through to
        // the double calculation below, so the value loses precision instead of wrapping round.
        std::int64_t x = std::get<std::int64_t>(a), y = std::get<std::int64_t>(b), r = 0;
        bool overflow = op == Op::Add   ? __builtin_add_overflow(x, y, &r)
                        : op == Op::Sub ? __builtin_sub_overflow(x, y, &r)
                                        : __builtin_mul_overflow(x, y, &r);
        if (!overflow)
            return r;
    }
    double x = ToDouble(a), y = ToDouble(b);
    switch (op) {
    case Op::Add: return x + y;
    case Op::Sub: return x - y;
    case Op::Mul: return x * y;
    case Op::Div:
    case Op::IntDiv:
    case Op::Mod: {
        if (y == 0.0)
            throw EAccessQueryError(GetNamedString("sAccessQueryDivision", "Division by zero"));
        if (op == Op::Div)
            return x / y;
        auto xi = static_cast<std::int64_t>(std::llround(x)), yi = static_cast<std::int64_t>(std::llround(y));
        if (yi == 0)
            throw EAccessQueryError(GetNamedString("sAccessQueryDivision", "Division by zero"));
        return op == Op::IntDiv ? xi / yi : xi % yi;
    }
    default: return TNull{};
    }
}

// Walks the tree and returns the value of a node, NULL standing for unknown. The callable gets a
// bound column index and answers that column's value in the current row; it is called only for
// Column nodes, so conditions without columns can pass a dummy.
template <class RowValue>
TVariant Evaluate(const Expr& e, RowValue&& value)
{
    switch (e.Kind) {
    case Op::Literal: return e.Value;
    case Op::Column: return value(e.Column);
    case Op::Neg: {
        TVariant v = Evaluate(*e.Args[0], value);
        if (IsNull(v))
            return v;
        // The smallest 64-bit integer has no positive counterpart, so it is negated as a double.
        // Booleans go that way too: the negation of True, which counts as -1, is 1.
        if (auto* i = std::get_if<std::int64_t>(&v); i && *i != INT64_MIN)
            return -*i;
        return -ToDouble(v);
    }
    case Op::Not: {
        auto t = Truth(Evaluate(*e.Args[0], value));
        return t ? TVariant(!*t) : TVariant(TNull{});
    }
    case Op::And: {
        auto a = Truth(Evaluate(*e.Args[0], value));
        // A false side decides the result even when the other is NULL, and a false left side skips
        // the right one, so an error there is not raised. With one side true and the other NULL
        // the result is NULL. Or mirrors this with true.
        if (a && !*a)
            return false;
        auto b = Truth(Evaluate(*e.Args[1], value));
        if (b && !*b)
            return false;
        return (a && b) ? TVariant(true) : TVariant(TNull{});
    }
    case Op::Or: {
        auto a = Truth(Evaluate(*e.Args[0], value));
        if (a && *a)
            return true;
        auto b = Truth(Evaluate(*e.Args[1], value));
        if (b && *b)
            return true;
        return (a && b) ? TVariant(false) : TVariant(TNull{});
    }
    case Op::Cmp: {
        auto c = Compare(Evaluate(*e.Args[0], value), Evaluate(*e.Args[1], value));
        if (!c)
            return TNull{};
        const std::string& o = e.CmpOp;
        bool r = o == "=" ? *c == 0 : (o == "<>" || o == "!=") ? *c != 0 : o == "<" ? *c < 0 : o == ">" ? *c > 0 : o == "<=" ? *c <= 0 : *c >= 0;
        return r;
    }
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::IntDiv:
    case Op::Mod: return Arithmetic(e.Kind, Evaluate(*e.Args[0], value), Evaluate(*e.Args[1], value));
    case Op::Concat: {
        TVariant a = Evaluate(*e.Args[0], value), b = Evaluate(*e.Args[1], value);
        // Joining with & treats a single NULL as empty text, so NULL & 'x' gives x. The result is
        // NULL only when both sides are.
        if (IsNull(a) && IsNull(b))
            return TNull{};
        return TextOf(a) + TextOf(b);
    }
    case Op::IsNull: return IsNull(Evaluate(*e.Args[0], value)) != e.Negated;
    case Op::Like: {
        TVariant a = Evaluate(*e.Args[0], value), p = Evaluate(*e.Args[1], value);
        if (IsNull(a) || IsNull(p))
            return TNull{};
        return LikeMatch(Folded(TextOf(a)), Folded(TextOf(p))) != e.Negated;
    }
    case Op::Between: {
        TVariant a = Evaluate(*e.Args[0], value);
        auto lo = Compare(a, Evaluate(*e.Args[1], value));
        auto hi = Compare(a, Evaluate(*e.Args[2], value));
        std::optional<bool> r;
        // One failed bound is enough for false, even if the other bound is NULL: 5 BETWEEN 10 AND
        // NULL is false, so its NOT form is true. 5 BETWEEN 1 AND NULL stays unknown in both
        // forms, because the missing bound could decide either way.
        if ((lo && *lo < 0) || (hi && *hi > 0))
            r = false;
        else if (lo && hi)
            r = true;
        if (r && e.Negated)
            r = !*r;
        return FromTruth(r);
    }
    case Op::In: {
        TVariant a = Evaluate(*e.Args[0], value);
        bool sawNull = false;
        for (std::size_t i = 1; i < e.Args.size(); ++i) {
            // The first match ends the search. Without a match, a NULL met on the way makes the
            // answer unknown: 5 NOT IN (1, NULL) is NULL and the row is dropped, while 5 NOT IN
            // (1, 2) is true. A NULL on the left gives NULL for any list.
            auto c = Compare(a, Evaluate(*e.Args[i], value));
            if (!c)
                sawNull = true;
            else if (*c == 0)
                return !e.Negated;
        }
        return sawNull ? TVariant(TNull{}) : TVariant(e.Negated);
    }
    }
    return TNull{};
}

// Tells a condition that varies by row from one with a fixed outcome. Open evaluates the fixed
// kind once, and a select list without FROM is refused if it contains a column.
bool UsesColumns(const Expr& e)
{
    if (e.Kind == Op::Column)
        return true;
    return std::any_of(e.Args.begin(), e.Args.end(), [](const ExprPtr& a) { return UsesColumns(*a); });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The statement

struct TAccessSelect {
    // One entry of the column list as the statement spells it; checking it against the real table
    // is left to Open. The name shown for it is Alias when that is set, otherwise the column's own
    // name.
    struct Item {
        std::string Name;      // column name; empty for "*"
        std::string Qualifier; // table name or alias before the column, if any
        std::string Alias;
    };
    // Star, Count, Items and Constants are alternatives: a parsed statement uses one of them, and
    // Constants comes without a Table. Code that builds or merges statements has to keep them
    // apart, since Open tests them in turn.
    bool Star = false;
    bool Count = false;
    std::string CountAlias;
    std::vector<Item> Items;
    std::string Table;
    std::string TableAlias;
    ExprPtr Where;
    // The value -1 means no TOP at all, which differs from TOP 0, a valid request for no rows.
    std::int64_t Top = -1; // TOP n: at most n rows (n percent of them with TopPercent)
    bool TopPercent = false;
    // SELECT of constants without FROM: one row of these values.
    std::vector<ExprPtr> Constants;
    std::vector<std::string> ConstantNames;
};

namespace {

// A recursive-descent parser with one method per level of precedence. The token list is built in
// the constructor, so an unclosed literal raises before Run starts. It holds a reference to the
// statement, which must outlive it, and it is used for a single Run.
class Parser {
public:
    Parser(const std::string& sql) : FSql(sql), FTokens(Lexer(sql).Run()) {}

    std::unique_ptr<TAccessSelect> Run()
    {
        auto s = std::make_unique<TAccessSelect>();
        if (!IsKeyword(Peek(), "SELECT"))
            throw EAccessQueryError(FormatNamedString("sAccessQueryOnlySelect",
                                                      "Only SELECT statements can be run on an Access database file: %s", FSql));
        Take();
        if (IsKeyword(Peek(), "TOP")) {
            Take();
            // The count must be plain digits, so 2.5 or an expression is refused. The reference
            // stays valid after Take, because the token list does not change once it is built; a
            // number too large for 64 bits is caught below and quoted through it.
            const Token& count = Peek();
            if (count.Kind != Tk::Number || count.Text.find_first_not_of("0123456789") != std::string::npos)
                throw NotSupported("TOP without a whole number", FSql);
            try {
                s->Top = std::stoll(Take().Text);
            } catch (const std::exception&) {
                throw SyntaxError(FormatText("bad number %s", count.Text), FSql);
            }
            if (IsKeyword(Peek(), "PERCENT")) {
                Take();
                s->TopPercent = true;
            }
        }
        // Checked after TOP has been consumed, so a word such as DISTINCT is refused with its own
        // name in the message, both directly after SELECT and after the TOP count. A bracketed
        // [All] is not a keyword and passes as a column.
        for (const char* word : {"DISTINCT", "DISTINCTROW", "TOP", "ALL", "INTO"})
            if (IsKeyword(Peek(), word))
                throw NotSupported(word, FSql);
        // The first token decides the form: a number, text, date, or a symbol other than * begins
        // a list of constants, while a name or * begins a column list that needs FROM.
        if (Peek().Kind != Tk::Name && !IsSymbol(Peek(), "*")) {
            ParseConstants(*s);
            return s;
        }
        ParseItems(*s);
        if (!IsKeyword(Peek(), "FROM"))
            throw SyntaxError("FROM expected", FSql);
        Take();
        auto [qualifier, table] = ParseName();
        if (!qualifier.empty())
            throw NotSupported("a qualified table name", FSql);
        s->Table = table;
        if (IsKeyword(Peek(), "AS")) {
            Take();
            s->TableAlias = ExpectName();
        } else if (Peek().Kind == Tk::Name && !IsReserved(Peek())) {
            s->TableAlias = Take().Text;
        }
        if (IsSymbol(Peek(), ","))
            throw NotSupported("more than one table", FSql);
        if (IsKeyword(Peek(), "WHERE")) {
            Take();
            s->Where = ParseOr();
        }
        if (IsSymbol(Peek(), ";"))
            Take();
        // Anything left over is an error, so no clause is silently ignored. An unquoted word is
        // reported as not supported by its name, for instance ORDER or GROUP; other tokens are
        // reported as syntax errors.
        if (Peek().Kind != Tk::End) {
            const Token& t = Peek();
            if (t.Kind == Tk::Name && !t.Quoted)
                throw NotSupported(AsciiUpper(t.Text), FSql);
            throw SyntaxError(FormatText("unexpected '%s'", t.Text), FSql);
        }
        return s;
    }

private:
    // Looking beyond the last token answers the End token instead of reading outside the list. The
    // lookahead of 1 is used where one token is not enough, as in telling COUNT( from a column
    // called Count.
    const Token& Peek(int ahead = 0) const
    {
        std::size_t i = std::min(FPos + static_cast<std::size_t>(ahead), FTokens.size() - 1);
        return FTokens[i];
    }
    // Returns the current token and moves on, except at End, where it stays put. The returned
    // reference points into FTokens, so callers that need the text later may keep it.
    const Token& Take()
    {
        const Token& t = FTokens[FPos];
        if (FPos + 1 < FTokens.size())
            ++FPos;
        return t;
    }
    // Case is ignored for ASCII letters, and a bracketed or backquoted name never counts. This is
    // what lets a table or column be called [Order] or [From].
    static bool IsKeyword(const Token& t, const char* word) { return t.Kind == Tk::Name && !t.Quoted && SameTextAscii(t.Text, word); }
    static bool IsSymbol(const Token& t, const char* s) { return t.Kind == Tk::Symbol && t.Text == s; }
    static bool IsReserved(const Token& t)
    {
        static const char* words[] = {"FROM", "WHERE", "AS", "AND", "OR", "NOT", "ORDER", "GROUP", "HAVING", "UNION",
                                      "INNER", "LEFT", "RIGHT", "JOIN", "ON", "IN", "IS", "LIKE", "BETWEEN"};
        for (const char* w : words)
            if (IsKeyword(t, w))
                return true;
        return false;
    }

    // Values without columns and without FROM: one row.
    void ParseConstants(TAccessSelect& s)
    {
        for (;;) {
            ExprPtr value = ParseOr();
            if (UsesColumns(*value))
                throw NotSupported("columns without FROM", FSql);
            // Numbered by position, counting the named values as well: SELECT 1 AS a, 2 gives the
            // columns a and Expr1001.
            std::string name = "Expr" + std::to_string(1000 + s.Constants.size());
            if (IsKeyword(Peek(), "AS")) {
                Take();
                name = ExpectName();
            }
            s.Constants.push_back(std::move(value));
            s.ConstantNames.push_back(std::move(name));
            if (!IsSymbol(Peek(), ","))
                break;
            Take();
        }
        if (IsSymbol(Peek(), ";"))
            Take();
        if (Peek().Kind != Tk::End) {
            const Token& t = Peek();
            if (t.Kind == Tk::Name && !t.Quoted)
                throw NotSupported(AsciiUpper(t.Text), FSql);
            throw SyntaxError(FormatText("unexpected '%s'", t.Text), FSql);
        }
    }

    std::string ExpectName()
    {
        if (Peek().Kind != Tk::Name)
            throw SyntaxError("name expected", FSql);
        return Take().Text;
    }

    // name or qualifier.name
    std::pair<std::string, std::string> ParseName()
    {
        std::string first = ExpectName();
        if (IsSymbol(Peek(), ".") || IsSymbol(Peek(), "!")) {
            Take();
            if (IsSymbol(Peek(), "*"))
                return {first, {}};
            return {first, ExpectName()};
        }
        return {{}, first};
    }

    void ParseItems(TAccessSelect& s)
    {
        if (IsSymbol(Peek(), "*")) {
            Take();
            s.Star = true;
            return;
        }
        // Needs the opening bracket too, so a column that happens to be called Count can still be
        // selected. Only * is accepted between the brackets.
        if (IsKeyword(Peek(), "COUNT") && IsSymbol(Peek(1), "(")) {
            Take();
            Take();
            if (!IsSymbol(Peek(), "*"))
                throw NotSupported("COUNT of an expression", FSql);
            Take();
            if (!IsSymbol(Peek(), ")"))
                throw SyntaxError(") expected", FSql);
            Take();
            s.Count = true;
            if (IsKeyword(Peek(), "AS")) {
                Take();
                s.CountAlias = ExpectName();
            } else if (Peek().Kind == Tk::Name && !IsReserved(Peek())) {
                s.CountAlias = Take().Text;
            }
            if (IsSymbol(Peek(), ","))
                throw NotSupported("COUNT(*) with other columns", FSql);
            return;
        }
        for (;;) {
            if (Peek().Kind != Tk::Name)
                throw NotSupported("an expression in the select list", FSql);
            if (IsSymbol(Peek(1), "("))
                throw NotSupported(FormatText("the function %s", Peek().Text), FSql);
            auto [qualifier, name] = ParseName();
            if (name.empty()) { // table.*
                if (!s.Items.empty() || !IsKeyword(Peek(), "FROM"))
                    throw NotSupported("* with other columns", FSql);
                s.Star = true;
                return;
            }
            TAccessSelect::Item item{name, qualifier, {}};
            if (IsKeyword(Peek(), "AS")) {
                Take();
                item.Alias = ExpectName();
            } else if (Peek().Kind == Tk::Name && !IsReserved(Peek())) {
                item.Alias = Take().Text;
            }
            // A column must be followed by a comma, FROM or the end. This turns down a + 1 at its
            // operator; at the end of the text the item is kept, and Run then reports the missing
            // FROM.
            if (!IsSymbol(Peek(), ",") && !IsKeyword(Peek(), "FROM") && Peek().Kind != Tk::End)
                throw NotSupported("an expression in the select list", FSql);
            s.Items.push_back(std::move(item));
            if (!IsSymbol(Peek(), ","))
                return;
            Take();
        }
    }

    ExprPtr Node(Op kind, std::vector<ExprPtr> args)
    {
        auto e = std::make_unique<Expr>();
        e->Kind = kind;
        e->Args = std::move(args);
        return e;
    }
    // Builds the operand list by moving each pointer in. A braced list cannot do this, since its
    // elements can only be copied and a unique_ptr cannot be.
    template <class... A>
    ExprPtr Node2(Op kind, A&&... args)
    {
        std::vector<ExprPtr> v;
        (v.push_back(std::forward<A>(args)), ...);
        return Node(kind, std::move(v));
    }

    // The loosest level. Each level calls the next tighter one for its operands: Or, And, Not,
    // comparison, &, plus and minus, multiplication and division, sign, primary. So a OR b AND c
    // is read as a OR (b AND c), and the loops group equal operators from the left.
    ExprPtr ParseOr()
    {
        ExprPtr left = ParseAnd();
        while (IsKeyword(Peek(), "OR")) {
            Take();
            left = Node2(Op::Or, std::move(left), ParseAnd());
        }
        return left;
    }
    ExprPtr ParseAnd()
    {
        ExprPtr left = ParseNot();
        while (IsKeyword(Peek(), "AND")) {
            Take();
            left = Node2(Op::And, std::move(left), ParseNot());
        }
        return left;
    }
    // NOT stands above comparison, so NOT a = 1 negates the whole comparison. The recursion
    // accepts NOT repeated.
    ExprPtr ParseNot()
    {
        if (IsKeyword(Peek(), "NOT")) {
            Take();
            return Node2(Op::Not, ParseNot());
        }
        return ParseComparison();
    }
    // Takes at most one comparison: in a = b = c the second = is left over and ends as an error in
    // the caller. A left side with no operator after it is returned unchanged, which allows a bare
    // Yes/No column as a condition.
    ExprPtr ParseComparison()
    {
        ExprPtr left = ParseConcat();
        const Token& t = Peek();
        for (const char* op : {"=", "<>", "!=", "<", ">", "<=", ">="})
            if (IsSymbol(t, op)) {
                Take();
                ExprPtr e = Node2(Op::Cmp, std::move(left), ParseConcat());
                e->CmpOp = op;
                return e;
            }
        if (IsKeyword(t, "IS")) {
            Take();
            bool negated = false;
            if (IsKeyword(Peek(), "NOT")) {
                Take();
                negated = true;
            }
            if (!IsKeyword(Peek(), "NULL"))
                throw SyntaxError("NULL expected after IS", FSql);
            Take();
            ExprPtr e = Node2(Op::IsNull, std::move(left));
            e->Negated = negated;
            return e;
        }
        bool negated = false;
        // NOT is consumed only when LIKE, BETWEEN or IN comes next, which takes a lookahead of two
        // tokens. Otherwise it is left for the caller to refuse.
        if (IsKeyword(t, "NOT") && (IsKeyword(Peek(1), "LIKE") || IsKeyword(Peek(1), "BETWEEN") || IsKeyword(Peek(1), "IN"))) {
            Take();
            negated = true;
        }
        if (IsKeyword(Peek(), "LIKE")) {
            Take();
            ExprPtr e = Node2(Op::Like, std::move(left), ParseConcat());
            e->Negated = negated;
            return e;
        }
        if (IsKeyword(Peek(), "BETWEEN")) {
            Take();
            // The bounds are parsed one level below AND. If they were read with ParseAnd, the AND
            // between them would be swallowed as a logical operator and the high bound would be
            // lost.
            ExprPtr lo = ParseConcat();
            if (!IsKeyword(Peek(), "AND"))
                throw SyntaxError("AND expected in BETWEEN", FSql);
            Take();
            ExprPtr e = Node2(Op::Between, std::move(left), std::move(lo), ParseConcat());
            e->Negated = negated;
            return e;
        }
        if (IsKeyword(Peek(), "IN")) {
            Take();
            if (!IsSymbol(Peek(), "("))
                throw SyntaxError("( expected after IN", FSql);
            Take();
            if (IsKeyword(Peek(), "SELECT"))
                throw NotSupported("a subquery", FSql);
            std::vector<ExprPtr> args;
            args.push_back(std::move(left));
            for (;;) {
                args.push_back(ParseConcat());
                if (IsSymbol(Peek(), ",")) {
                    Take();
                    continue;
                }
                if (!IsSymbol(Peek(), ")"))
                    throw SyntaxError(") expected", FSql);
                Take();
                break;
            }
            ExprPtr e = Node(Op::In, std::move(args));
            e->Negated = negated;
            return e;
        }
        return left;
    }
    // The & operator binds looser than + and -, so 'a' & 1 + 2 adds first and gives a3.
    ExprPtr ParseConcat()
    {
        ExprPtr left = ParseAdditive();
        while (IsSymbol(Peek(), "&")) {
            Take();
            left = Node2(Op::Concat, std::move(left), ParseAdditive());
        }
        return left;
    }
    ExprPtr ParseAdditive()
    {
        ExprPtr left = ParseTerm();
        for (;;) {
            if (IsSymbol(Peek(), "+")) {
                Take();
                left = Node2(Op::Add, std::move(left), ParseTerm());
            } else if (IsSymbol(Peek(), "-")) {
                Take();
                left = Node2(Op::Sub, std::move(left), ParseTerm());
            } else {
                return left;
            }
        }
    }
    // Operators at this level group from the left: 8 / 4 / 2 is (8 / 4) / 2 = 1. Mod is a word, so
    // it is tested as a keyword and a column called [Mod] does not act as the operator.
    ExprPtr ParseTerm()
    {
        ExprPtr left = ParseUnary();
        for (;;) {
            Op op;
            if (IsSymbol(Peek(), "*"))
                op = Op::Mul;
            else if (IsSymbol(Peek(), "/"))
                op = Op::Div;
            else if (IsSymbol(Peek(), "\\"))
                op = Op::IntDiv;
            else if (IsKeyword(Peek(), "MOD"))
                op = Op::Mod;
            else
                return left;
            Take();
            left = Node2(op, std::move(left), ParseUnary());
        }
    }
    ExprPtr ParseUnary()
    {
        if (IsSymbol(Peek(), "-")) {
            Take();
            return Node2(Op::Neg, ParseUnary());
        }
        if (IsSymbol(Peek(), "+")) {
            Take();
            return ParseUnary();
        }
        return ParsePrimary();
    }
    ExprPtr Literal(TVariant v)
    {
        auto e = std::make_unique<Expr>();
        e->Value = std::move(v);
        return e;
    }
    ExprPtr ParsePrimary()
    {
        const Token& t = Peek();
        switch (t.Kind) {
        case Tk::Number: {
            std::string text = Take().Text;
            // Digits alone become an integer if they fit into 64 bits; larger ones fall through to
            // a double, as do numbers with a point or an exponent. The check on r.ptr makes sure
            // the whole text was used.
            if (text.find_first_of(".eE") == std::string::npos) {
                std::int64_t v = 0;
                auto r = std::from_chars(text.data(), text.data() + text.size(), v);
                if (r.ec == std::errc() && r.ptr == text.data() + text.size())
                    return Literal(v);
            }
            try {
                return Literal(TextToFloat(text));
            } catch (const Exception&) {
                throw SyntaxError(FormatText("bad number %s", text), FSql);
            }
        }
        case Tk::Text: return Literal(Take().Text);
        case Tk::Date: {
            std::string text = Take().Text;
            auto ts = ParseDateText(text);
            if (!ts)
                throw SyntaxError(FormatText("bad date #%s#", text), FSql);
            return Literal(*ts);
        }
        case Tk::Symbol:
            if (t.Text == "(") {
                Take();
                if (IsKeyword(Peek(), "SELECT"))
                    throw NotSupported("a subquery", FSql);
                ExprPtr e = ParseOr();
                if (!IsSymbol(Peek(), ")"))
                    throw SyntaxError(") expected", FSql);
                Take();
                return e;
            }
            throw SyntaxError(FormatText("unexpected '%s'", t.Text), FSql);
        case Tk::Name: {
            // The words for constants are tried before the test for reserved words, and that order
            // matters for ON, which is in both groups and is a true value here. A quoted name
            // skips all of this and is always a column.
            if (!t.Quoted) {
                if (IsKeyword(t, "NULL")) {
                    Take();
                    return Literal(TNull{});
                }
                if (IsKeyword(t, "TRUE") || IsKeyword(t, "YES") || IsKeyword(t, "ON")) {
                    Take();
                    return Literal(true);
                }
                if (IsKeyword(t, "FALSE") || IsKeyword(t, "NO") || IsKeyword(t, "OFF")) {
                    Take();
                    return Literal(false);
                }
                if (IsSymbol(Peek(1), "("))
                    throw NotSupported(FormatText("the function %s", t.Text), FSql);
                if (IsReserved(t))
                    throw SyntaxError(FormatText("unexpected %s", AsciiUpper(t.Text)), FSql);
            }
            auto [qualifier, name] = ParseName();
            if (name.empty())
                throw SyntaxError("unexpected *", FSql);
            auto e = std::make_unique<Expr>();
            e->Kind = Op::Column;
            e->Name = name;
            e->Qualifier = qualifier;
            return e;
        }
        case Tk::End: throw SyntaxError("unexpected end", FSql);
        }
        throw SyntaxError("unexpected token", FSql);
    }

    const std::string& FSql;
    std::vector<Token> FTokens;
    std::size_t FPos = 0;
};

std::unique_ptr<TAccessSelect> ParseSelect(const std::string& sql) { return Parser(sql).Run(); }

EAccessQueryError NoColumn(const std::string& name, const std::string& table)
{
    return EAccessQueryError(
        FormatNamedString("sAccessQueryNoColumn", "The column '%s' does not exist in the table '%s'", name, table));
}

// Accepts no qualifier, the table name or its alias, so both stay usable when an alias is given.
// Case is ignored for ASCII letters.
void CheckQualifier(const std::string& qualifier, const TAccessSelect& s, const std::string& sql)
{
    if (qualifier.empty() || SameTextAscii(qualifier, s.Table) || (!s.TableAlias.empty() && SameTextAscii(qualifier, s.TableAlias)))
        return;
    throw SyntaxError(FormatText("unknown table %s", qualifier), sql);
}

// Must run on the WHERE tree before it is evaluated with rows: until then Column is -1. An unknown
// name or qualifier anywhere in the tree raises here, before a row has been tested.
void BindColumns(Expr& e, const mdb::TMdbTable& table, const TAccessSelect& s, const std::string& sql)
{
    if (e.Kind == Op::Column) {
        CheckQualifier(e.Qualifier, s, sql);
        e.Column = table.ColumnIndex(e.Name);
        if (e.Column < 0)
            throw NoColumn(e.Name, table.Name);
    }
    for (auto& a : e.Args)
        BindColumns(*a, table, s, sql);
}

// Joins two conditions that may each be missing; with both missing the result is null, meaning no
// filter. The first argument becomes the left side of the And and is evaluated first.
ExprPtr Both(ExprPtr a, ExprPtr b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    auto e = std::make_unique<Expr>();
    e->Kind = Op::And;
    e->Args.push_back(std::move(a));
    e->Args.push_back(std::move(b));
    return e;
}

EAccessQueryError SavedQueryError(const std::string& name, const std::string& reason)
{
    return EAccessQueryError(FormatNamedString("sAccessSavedQueryNotRead",
                                               "The rows of the Access query '%s' cannot be read here: %s", name, reason));
}

// The outer statement over a saved query, rewritten over the query's own table: its columns are
// the query's, its filter joins the query's.
std::unique_ptr<TAccessSelect> OverSavedQuery(TAccessSelect& outer, std::unique_ptr<TAccessSelect> inner,
                                              const std::string& name, const std::string& sql)
{
    // The merge folds two statements into one, which works only if the inner one filters row by
    // row. The inner TOP would have to be applied before the outer filter, and a query of
    // constants has no table to read.
    if (inner->Top >= 0 || !inner->Constants.empty())
        throw SavedQueryError(name, GetNamedString("sAccessSavedQueryTopOrValues",
                                                   "a query with TOP or without FROM cannot be read through another"));
    auto merged = std::make_unique<TAccessSelect>();
    merged->Table = inner->Table;
    merged->TableAlias = inner->TableAlias;
    merged->Top = outer.Top;
    merged->TopPercent = outer.TopPercent;
    // A column of the query by its output name: the table column (qualified as in the query)
    // and that name.
    auto resolve = [&](const std::string& column, const std::string& qualifier) {
        if (!qualifier.empty() && !SameTextAscii(qualifier, outer.Table) &&
            !(!outer.TableAlias.empty() && SameTextAscii(qualifier, outer.TableAlias)))
            throw SyntaxError(FormatText("unknown table %s", qualifier), sql);
        // With * the query's columns are those of its table, so the name passes through unchecked
        // and Open looks it up later. The qualifier is dropped because it named the query, which
        // no longer appears in the merged statement.
        if (inner->Star)
            return TAccessSelect::Item{column, {}, column};
        for (const TAccessSelect::Item& item : inner->Items) {
            // The outer statement sees only output names. If the query says SELECT Id AS Nr, then
            // Nr resolves to the column Id and is still shown as Nr, while Id itself is reported
            // as missing.
            const std::string& output = item.Alias.empty() ? item.Name : item.Alias;
            if (SameTextAscii(output, column))
                return TAccessSelect::Item{item.Name, item.Qualifier, output};
        }
        throw NoColumn(column, name);
    };
    // Rewrites the names in the outer condition from the query's output names to the columns of
    // its table. Each node must be renamed just once: a second pass would look up table names as
    // if they were output names.
    std::function<void(Expr&)> rename = [&](Expr& e) {
        if (e.Kind == Op::Column) {
            TAccessSelect::Item item = resolve(e.Name, e.Qualifier);
            e.Name = item.Name;
            e.Qualifier = item.Qualifier;
        }
        for (auto& a : e.Args)
            rename(*a);
    };
    if (inner->Count) {
        if (outer.Count || !outer.Star || (outer.Where && UsesColumns(*outer.Where)))
            throw SavedQueryError(name, GetNamedString("sAccessSavedQueryCountOnly", "only all of a COUNT(*) query can be read"));
        merged->Count = true;
        merged->CountAlias = inner->CountAlias;
    } else if (outer.Count) {
        merged->Count = true;
        merged->CountAlias = outer.CountAlias;
    } else if (outer.Star) {
        merged->Star = inner->Star;
        // Copied, not moved: resolve still searches inner->Items when the outer condition is
        // renamed further down.
        merged->Items = inner->Items;
    } else {
        for (const TAccessSelect::Item& item : outer.Items) {
            TAccessSelect::Item m = resolve(item.Name, item.Qualifier);
            // An alias in the outer statement wins over the query's output name, which resolve has
            // already put in.
            if (!item.Alias.empty())
                m.Alias = item.Alias;
            merged->Items.push_back(std::move(m));
        }
    }
    if (outer.Where)
        rename(*outer.Where);
    // Both conditions now speak of the same table. The query's own comes first, so rows it rejects
    // as false never reach the outer condition.
    merged->Where = Both(std::move(inner->Where), std::move(outer.Where));
    return merged;
}

// A saved query named after FROM stands in with its own statement when that is one this reader
// runs (a query over a query as well); otherwise the error names the query.
std::unique_ptr<TAccessSelect> OverTable(std::unique_ptr<TAccessSelect> select, const mdb::TMdbFile& file,
                                         const std::string& sql)
{
    // Names of the queries already expanded. If A reads B and B reads A, the list holds A and B
    // when A comes up again, and the error ends what would otherwise be an endless loop.
    std::vector<std::string> seen;
    // Each turn replaces the name after FROM by the source of that saved query, until a real table
    // is reached. A table is looked for first, so it wins over a query of the same name.
    while (!file.FindTable(select->Table)) {
        const mdb::TMdbQuery* query = file.FindQuery(select->Table);
        if (!query)
            break; // reading the rows names the missing table
        for (const std::string& name : seen)
            if (SameTextAscii(name, query->Name))
                throw SavedQueryError(query->Name, GetNamedString("sAccessSavedQueryLoop", "it is based on itself"));
        seen.push_back(query->Name);
        if (query->Type != mdb::mqtSelect)
            throw SavedQueryError(query->Name, GetNamedString("sAccessSavedQueryNotSelect", "it is not a SELECT query"));
        std::unique_ptr<TAccessSelect> inner;
        try {
            // Read as a table, a saved query's rows keep no order: its ORDER BY only matters
            // where TOP picks rows by it.
            if (query->OrderBy != std::string::npos) {
                // The part before ORDER BY is parsed first, since the parser does not take that
                // clause. If it turns out to have TOP, the order would decide which rows are
                // picked, so the full text is parsed and its ORDER BY raises the error.
                inner = ParseSelect(query->Sql.substr(0, query->OrderBy) + ";");
                if (inner->Top >= 0)
                    inner = ParseSelect(query->Sql);
            } else {
                inner = ParseSelect(query->Sql);
            }
        } catch (const EAccessQueryError& e) {
            // Wraps the reason in an error that names the saved query, as the user's own statement
            // does not contain the text that failed.
            throw SavedQueryError(query->Name, e.what());
        }
        select = OverSavedQuery(*select, std::move(inner), query->Name, sql);
    }
    return select;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TFieldDef AccessFieldDef(const std::string& name, int columnType, int length, int precision, int scale, bool autoNumber,
                         bool fixed, bool required)
{
    // Size has two meanings by type: the length for text and binary columns, and the number of
    // decimals for currency and decimal columns, where Precision holds the total digits.
    TFieldDef d;
    d.Name = name;
    d.Required = required;
    switch (columnType) {
    case mdb::mctBoolean: d.DataType = ftBoolean; break;
    case mdb::mctByte: d.DataType = ftWord; break;
    case mdb::mctInteger: d.DataType = ftSmallint; break;
    // The autoNumber flag changes the type only for Long columns. A type not listed falls to the
    // default and comes as raw bytes of the given length, so it does not stop the table from
    // opening.
    case mdb::mctLong: d.DataType = autoNumber ? ftAutoInc : ftInteger; break;
    case mdb::mctComplex: d.DataType = ftInteger; break;
    case mdb::mctCurrency:
        // Exact: the value comes as TDecimal with four decimals.
        d.DataType = ftBCD;
        d.Size = 4;
        d.Precision = 19;
        break;
    case mdb::mctSingle:
        // A single: its shortest text is that of the single, not of the double that carries it.
        d.DataType = ftFloat;
        d.Precision = kSinglePrecision;
        break;
    case mdb::mctDouble: d.DataType = ftFloat; break;
    case mdb::mctDateTime: d.DataType = ftDateTime; break;
    case mdb::mctExtDateTime: d.DataType = ftTimeStamp; break; // from year 1 in 100 ns steps
    case mdb::mctBinary:
        d.DataType = fixed ? ftBytes : ftVarBytes;
        d.Size = length;
        break;
    case mdb::mctText:
        d.DataType = ftWideString;
        d.Size = length;
        break;
    case mdb::mctMemo: d.DataType = ftWideMemo; break;
    case mdb::mctOle: d.DataType = ftBlob; break;
    case mdb::mctGuid:
        d.DataType = ftGuid;
        d.Size = 38;
        break;
    case mdb::mctDecimal:
        d.DataType = ftFMTBcd;
        d.Size = scale;
        d.Precision = precision;
        break;
    default:
        d.DataType = ftBytes;
        d.Size = length;
        break;
    }
    return d;
}

// Only parses and drops the result, so it needs no open file. It raises for a statement the parser
// refuses, but does not tell whether the table and columns exist.
void CheckAccessSelect(const std::string& sql) { ParseSelect(sql); }

TAccessQuery::TAccessQuery(std::shared_ptr<TAccessConnection> connection) : FConnection(std::move(connection)) {}

// Defaulted at this point because destroying the parsed statement needs the full definition of
// TAccessSelect, which stands above.
TAccessQuery::~TAccessQuery() = default;

// Returns to the state before Open but keeps the statement and the connection, so the query can be
// opened again. FEof is set to true so that GetValue and Next see no current row.
void TAccessQuery::Close()
{
    FRows.reset();
    FSelect.reset();
    FFieldDefs.clear();
    FColumnOf.clear();
    FActive = false;
    FEof = true;
    FCountOnly = false;
    FCount = 0;
    FLimit = -1;
    FReturned = 0;
    FConstants.clear();
}

// Answers, for each column of the table, whether a Date/Time column holds a date before 1753, the
// first year of SQL Server's datetime. It may read the whole table, so the result is kept per
// table name. The lock is held during the scan, which makes a second caller wait and then find the
// stored answer.
std::vector<bool> TAccessConnection::EarlyDateColumns(const std::string& table)
{
    std::lock_guard guard(FLock);
    // A different file object makes both caches stale. Both have to be cleared together because
    // they share FScanned: clearing one alone would let the other go on answering from the
    // previous file.
    if (FScanned != File.get()) {
        FEarlyDates.clear();
        FDecimalDigits.clear();
        FScanned = File.get();
    }
    if (auto found = FEarlyDates.find(table); found != FEarlyDates.end())
        return found->second;
    std::vector<bool> early;
    try {
        if (File) {
            std::unique_ptr<mdb::TMdbRows> rows = File->OpenRows(table);
            const auto& columns = rows->Columns();
            early.assign(columns.size(), false);
            std::vector<int> pending;
            for (std::size_t i = 0; i < columns.size(); ++i)
                if (columns[i].Type == mdb::mctDateTime)
                    pending.push_back(static_cast<int>(i));
            // Columns leave the pending list as soon as one early date is found, so the scan stops
            // when every Date/Time column is settled, and reads no row when the table has none.
            while (!pending.empty() && rows->Next()) {
                for (auto at = pending.begin(); at != pending.end();) {
                    bool before = false;
                    if (!rows->IsNull(*at)) {
                        try {
                            const TVariant value = rows->Value(*at);
                            const auto* date = std::get_if<TTimestamp>(&value);
                            before = date && date->year < 1753;
                        } catch (const mdb::EMdbError&) {
                            // a value no target holds fails its row when copied
                        }
                    }
                    if (before) {
                        early[static_cast<std::size_t>(*at)] = true;
                        at = pending.erase(at);
                    } else {
                        ++at;
                    }
                }
            }
        }
    } catch (const Exception&) {
        // keep what was found; the copy of a damaged table fails naming it
    }
    // Stored even when the scan broke off, so a damaged table is not scanned again on each
    // request. The vector is empty if the table could not be opened, which is why callers check
    // its size before indexing.
    FEarlyDates.emplace(table, early);
    return early;
}

std::vector<std::pair<int, int>> TAccessConnection::CalculatedDecimalDigits(const std::string& table)
{
    std::lock_guard guard(FLock);
    if (FScanned != File.get()) {
        FEarlyDates.clear();
        FDecimalDigits.clear();
        FScanned = File.get();
    }
    if (auto found = FDecimalDigits.find(table); found != FDecimalDigits.end())
        return found->second;
    std::vector<std::pair<int, int>> digits;
    try {
        if (File) {
            std::unique_ptr<mdb::TMdbRows> rows = File->OpenRows(table);
            const auto& columns = rows->Columns();
            digits.assign(columns.size(), {0, 0});
            std::vector<int> calculated;
            for (std::size_t i = 0; i < columns.size(); ++i)
                if (columns[i].Calculated && columns[i].Type == mdb::mctDecimal)
                    calculated.push_back(static_cast<int>(i));
            // Unlike the date scan, this one cannot drop a column early, because any later row may
            // hold a longer number. It reads to the end whenever the table has a calculated
            // decimal column.
            while (!calculated.empty() && rows->Next()) {
                for (int at : calculated) {
                    if (rows->IsNull(at))
                        continue;
                    try {
                        const TVariant value = rows->Value(at);
                        const auto* number = std::get_if<TDecimal>(&value);
                        if (!number)
                            continue;
                        const auto [whole, fraction] = DecimalTextDigits(number->text);
                        auto& [before, after] = digits[static_cast<std::size_t>(at)];
                        before = std::max(before, whole);
                        after = std::max(after, fraction);
                    } catch (const mdb::EMdbError&) {
                        // a value no target holds fails its row when copied
                    }
                }
            }
        }
    } catch (const Exception&) {
        // keep what was found; the copy of a damaged table fails naming it
    }
    FDecimalDigits.emplace(table, digits);
    return digits;
}

// Turns the digit counts into a precision and scale that hold the values found. The lock is taken
// inside CalculatedDecimalDigits, so none is taken here.
std::pair<int, int> TAccessConnection::CalculatedDecimalType(const std::string& table, std::size_t column)
{
    const auto digits = CalculatedDecimalDigits(table);
    const auto [before, after] = column < digits.size() ? digits[column] : std::pair<int, int>{0, 0};
    // At most 38 digits, with those before the point served first: 5 and 2 give (7, 2), while 30
    // and 12 would need 42, so the result is (38, 8) and decimals are cut. With no values at all
    // it is (1, 0).
    const int precision = std::clamp(before + after, 1, 38);
    return {precision, std::min(after, precision - std::min(before, precision))};
}

// Works on local variables until parsing, lookup and binding have succeeded, and only then fills
// the members. An error up to that point leaves the query closed, since Close has already run.
void TAccessQuery::Open()
{
    Close();
    if (!FConnection || !FConnection->File)
        throw EAccessQueryError(GetNamedString("sAccessNotConnected", "The Access database is not connected"));
    std::unique_ptr<TAccessSelect> select = ParseSelect(FSql);
    if (!select->Constants.empty()) {
        OpenConstants(std::move(select));
        return;
    }
    select = OverTable(std::move(select), *FConnection->File, FSql);
    std::unique_ptr<mdb::TMdbRows> rows = FConnection->File->OpenRows(select->Table);
    const mdb::TMdbTable& table = rows->Table();

    std::vector<TFieldDef> defs;
    std::vector<int> columnOf;
    std::optional<std::vector<bool>> early; // read when a Date/Time column is asked for
    auto add = [&](int column, const std::string& alias) {
        const mdb::TMdbColumn& c = table.Columns[static_cast<std::size_t>(column)];
        // Besides columns marked required, those that the file fills itself and Yes/No columns,
        // which cannot hold NULL in Access, are reported as not null.
        const bool notNull = c.Required || c.AutoNumber || c.AutoGuid || c.Type == mdb::mctBoolean;
        defs.push_back(AccessFieldDef(alias.empty() ? c.Name : alias, c.Type, c.Length, c.Precision, c.Scale, c.AutoNumber,
                                      c.Fixed, notNull));
        if (c.Type == mdb::mctDateTime) {
            // Fetched at most once per Open, and only if a Date/Time column is really selected,
            // because the first request for a table may scan it from start to end.
            if (!early)
                early = FConnection->EarlyDateColumns(table.Name);
            if (static_cast<std::size_t>(column) < early->size() && (*early)[static_cast<std::size_t>(column)])
                defs.back().DataType = ftTimeStamp; // written as datetime2
        }
        columnOf.push_back(column);
    };
    if (select->Count) {
        TFieldDef d;
        d.Name = select->CountAlias.empty() ? "Expr1000" : select->CountAlias;
        d.DataType = ftInteger;
        defs.push_back(d);
    } else if (select->Star) {
        for (int i = 0; i < static_cast<int>(table.Columns.size()); ++i)
            add(i, {});
    } else {
        for (const auto& item : select->Items) {
            CheckQualifier(item.Qualifier, *select, FSql);
            int column = table.ColumnIndex(item.Name);
            if (column < 0)
                throw NoColumn(item.Name, table.Name);
            add(column, item.Alias);
        }
    }
    if (select->Where)
        BindColumns(*select->Where, table, *select, FSql);

    FSelect = std::move(select);
    FRows = std::move(rows);
    FFieldDefs = std::move(defs);
    FColumnOf = std::move(columnOf);
    FActive = true;
    FCountOnly = FSelect->Count;

    // A condition without columns ("where 1=2") decides once for every row.
    bool none = false;
    // A false or NULL result means no rows, yet the field definitions are already set, so where
    // 1=2 yields the columns without testing a single row. A true result drops the condition, and
    // Matches then accepts every row without evaluating it.
    if (FSelect->Where && !UsesColumns(*FSelect->Where)) {
        auto t = Truth(Evaluate(*FSelect->Where, [](int) -> TVariant { return TNull{}; }));
        none = !(t && *t);
        if (!none)
            FSelect->Where.reset();
    }
    if (FCountOnly) {
        FCount = 0;
        if (!none)
            while (FRows->Next())
                if (Matches())
                    ++FCount;
        // The counting is done during Open and the result is one row, even when the count is 0.
        // That row ends with the first Next.
        FEof = false;
        return;
    }
    if (none) {
        FEof = true;
        return;
    }
    FLimit = -1;
    FReturned = 0;
    if (FSelect->Top >= 0) {
        FLimit = FSelect->Top;
        if (FSelect->TopPercent) {
            // n percent of the matching rows, rounded up: a first pass counts them.
            std::int64_t total = 0;
            while (FRows->Next())
                if (Matches())
                    ++total;
            // The counting pass has used up the cursor, so the table is opened again for the pass
            // that delivers the rows.
            FRows = FConnection->File->OpenRows(FSelect->Table);
            // Adding 99 before the division rounds up: 10 percent of 25 rows is (250 + 99) / 100 =
            // 3, and of 7 rows (70 + 99) / 100 = 1. With no matching rows the limit is 0.
            FLimit = (total * FSelect->Top + 99) / 100;
        }
    }
    // Has to be cleared before MoveToMatch, which only ever sets it: Close left it true, and a
    // found row would otherwise count as the end.
    FEof = false;
    MoveToMatch();
}

// Needs neither table nor rows: the values are computed once and kept in FConstants. A list that
// is not empty is what marks this kind of result in Next, GetValue and SourceColumn.
void TAccessQuery::OpenConstants(std::unique_ptr<TAccessSelect> select)
{
    std::vector<TFieldDef> defs;
    std::vector<TVariant> values;
    for (std::size_t i = 0; i < select->Constants.size(); ++i) {
        TVariant value = Evaluate(*select->Constants[i], [](int) -> TVariant { return TNull{}; });
        TFieldDef d;
        d.Name = select->ConstantNames[i];
        // The field type follows from the value, as there is no column to take it from. A NULL has
        // no type of its own and is reported as a string.
        d.DataType = std::holds_alternative<std::int64_t>(value) ? ftInteger
                     : std::holds_alternative<double>(value)     ? ftFloat
                     : std::holds_alternative<bool>(value)       ? ftBoolean
                                                                 : ftString;
        defs.push_back(d);
        values.push_back(std::move(value));
    }
    FSelect = std::move(select);
    FFieldDefs = std::move(defs);
    FConstants = std::move(values);
    FColumnOf.assign(FFieldDefs.size(), -1);
    FActive = true;
    FEof = false;
}

// Tests the row FRows stands on, so Next must have succeeded on it before. NULL counts as no
// match, the same as false.
bool TAccessQuery::Matches()
{
    if (!FSelect->Where)
        return true;
    mdb::TMdbRows& rows = *FRows;
    auto t = Truth(Evaluate(*FSelect->Where, [&rows](int column) { return rows.Value(column); }));
    return t && *t;
}

// Moves to the next matching row or sets FEof. The limit is checked before reading, so after the
// last allowed row the rest of the table is not searched, and TOP 0 ends at once. FReturned counts
// the rows handed out, including the one Open finds.
void TAccessQuery::MoveToMatch()
{
    if (FLimit >= 0 && FReturned >= FLimit) {
        FEof = true;
        return;
    }
    while (FRows->Next())
        if (Matches()) {
            ++FReturned;
            return;
        }
    FEof = true;
}

// Does nothing when closed or already at the end, so calling it once too often does no harm.
// Counts and constants have a single row, which this call ends.
void TAccessQuery::Next()
{
    if (!FActive || FEof)
        return;
    if (FCountOnly || !FConstants.empty()) {
        FEof = true;
        return;
    }
    MoveToMatch();
}

void TAccessQuery::ExecSQL()
{
    ParseSelect(FSql); // anything but a SELECT raises: the file is only read
    Open();
    Close();
}

// The table the rows really come from: for a saved query that is the table beneath it, not the
// query's name. The result is empty when the query is closed or made of constants, and a static
// string is used so that a reference can be returned.
const std::string& TAccessQuery::SourceTable() const
{
    static const std::string none;
    return FRows ? FRows->Table().Name : none;
}

int TAccessQuery::SourceColumn(int index) const
{
    // Called for its range check alone, so that a bad index raises an error before FColumnOf is
    // read; GetValue does the same. A result of -1 means the field has no column behind it, as
    // with a count or a constant.
    GetFieldDef(index);
    return FCountOnly || !FConstants.empty() ? -1 : FColumnOf[static_cast<std::size_t>(index)];
}

const TFieldDef& TAccessQuery::GetFieldDef(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw EAccessQueryError(FormatNamedString("sAccessQueryFieldIndex", "Field index %d out of range", index));
    return FFieldDefs[static_cast<std::size_t>(index)];
}

TVariant TAccessQuery::GetValue(int index)
{
    if (!FActive || FEof)
        throw EAccessQueryError(GetNamedString("sAccessQueryNoRow", "The Access query has no current row"));
    GetFieldDef(index);
    if (FCountOnly)
        return FCount;
    // Constants must be answered before FRows is touched, since Open returns for them without
    // opening any rows.
    if (!FConstants.empty())
        return FConstants[static_cast<std::size_t>(index)];
    try {
        return FRows->Value(FColumnOf[static_cast<std::size_t>(index)]);
    } catch (const mdb::EMdbError& error) {
        // One value that cannot be read: its row fails, the rows after it can still be read.
        throw EFieldValueError(error.what());
    }
}

} // namespace orvex
