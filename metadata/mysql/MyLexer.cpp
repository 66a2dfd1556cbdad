/*
 * Splits SQL text into MySQL token codes with a state machine whose first step for each token
 * comes from a 256-entry table indexed by byte. A caller gives the text to SetText, then calls
 * NextToken until it returns 0; after each call the token fields describe the token just read.
 * Some states leave a follow-up state in FNextState, so how a token is read can depend on the one
 * before it, as in names after a dot or after "@@". Word and operator codes come from sorted lists
 * unpacked from byte tables on first use. The sql_mode bits change how quotes, backslashes, pipes
 * and blanks after names are read.
 */
#include "metadata/mysql/MyLexer.h"

#include "metadata/mysql/MyGrammarTables.h"
#include "platform/base/Exception.h"

#include <algorithm>
#include <cstring>

namespace orvex {

// ---- lookup lists -------------------------------------------------------------------------

void TCSStringList::Add(std::string name, std::uint16_t code)
{
    // Inserting at the lower bound keeps the items sorted by byte value, which the binary search
    // in Find depends on.
    auto it = std::lower_bound(FItems.begin(), FItems.end(), name,
        [](const auto& item, const std::string& n) { return item.first < n; });
    // The lower bound is the first item not less than the name, so an equal name can stand only
    // here. A second entry is refused because Find could reach just one of the two codes.
    if (it != FItems.end() && it->first == name)
        throw Exception::Fmt("duplicate name \"{}\" in a token list", name);
    FItems.emplace(it, std::move(name), code);
}

// Leaves code untouched when the name is missing. The comparison is exact, so callers must bring
// the name to the letter case that the list uses.
bool TCSStringList::Find(std::string_view name, std::uint16_t& code) const
{
    auto it = std::lower_bound(FItems.begin(), FItems.end(), name,
        [](const auto& item, std::string_view n) { return std::string_view(item.first) < n; });
    if (it == FItems.end() || it->first != name)
        return false;
    code = it->second;
    return true;
}

// Each entry is a name followed by a two-byte code, high byte first, with no separator. The name
// ends at the first byte of 0x20 or below, and that byte is already the high half of the code, so
// a code can be at most 0x20FF. For example, the bytes A, S, 0x01, 0x2C give "AS" with code 300.
TCSStringList BuildTokenList(std::string_view packed)
{
    TCSStringList list;
    std::size_t pos = 0;
    while (pos < packed.size()) {
        std::size_t end = pos;
        while (end < packed.size() && static_cast<std::uint8_t>(packed[end]) > 0x20)
            ++end;
        // Both code bytes must lie inside the table; without this test the reads below would run
        // past its end.
        if (end + 2 > packed.size())
            throw Exception::Fmt("packed token list ends inside the code of \"{}\"", packed.substr(pos, end - pos));
        const auto code = static_cast<std::uint16_t>(static_cast<std::uint8_t>(packed[end]) << 8
            | static_cast<std::uint8_t>(packed[end + 1]));
        list.Add(std::string(packed.substr(pos, end - pos)), code);
        pos = end + 2;
    }
    return list;
}

const TCSStringList& MyKeywords()
{
    // Built once, on the first call, and shared by every lexer. The size is passed explicitly
    // because code bytes may be zero, so the table cannot be measured as a C string.
    static const TCSStringList list = BuildTokenList({kMyKeywordsPacked, kMyKeywordsPackedSize});
    return list;
}

const TCSStringList& MyFunctions()
{
    static const TCSStringList list = BuildTokenList({kMyFunctionsPacked, kMyFunctionsPackedSize});
    return list;
}

const TCSStringList& MyCharsetNames()
{
    static const TCSStringList list = BuildTokenList({kMyCharsetsPacked, kMyCharsetsPackedSize});
    return list;
}

// Codes 1 to 255 are single characters that stand for themselves and count as operators. Larger
// codes not named in a case fall through to Keyword, so a new literal or number code must be added
// to its case or it will be reported as a keyword.
TMyTokenCategory MyTokenCategory(std::int32_t code)
{
    switch (code) {
    case 0:
    case kMyTokEndOfInput:
        return TMyTokenCategory::End;
    case kMyTokError:
        return TMyTokenCategory::Error;
    case kMyTokAndAnd: case kMyTokEq: case kMyTokEqual: case kMyTokGe: case kMyTokGt: case kMyTokLe:
    case kMyTokLt: case kMyTokNe: case kMyTokConcat: case kMyTokOr2: case kMyTokSetVar:
    case kMyTokShiftLeft: case kMyTokShiftRight: case kMyTokDotDot:
        return TMyTokenCategory::Operator;
    case kMyTokDecimal: case kMyTokFloat: case kMyTokLongNum: case kMyTokNum: case kMyTokULongLong:
        return TMyTokenCategory::Number;
    case kMyTokHex: case kMyTokHostName: case kMyTokNationalString: case kMyTokText:
    case kMyTokCharsetIntroducer:
        return TMyTokenCategory::Literal;
    case kMyTokIdent: case kMyTokIdentQuoted:
        return TMyTokenCategory::Identifier;
    default:
        return code >= 1 && code <= 255 ? TMyTokenCategory::Operator : TMyTokenCategory::Keyword;
    }
}

// ---- sql_mode -----------------------------------------------------------------------------

namespace {

// A mode name with the bits it switches on. A combination repeats the bits of its parts: ANSI is
// 0x4002F, its own 0x40000 plus 0x1, 0x2, 0x4, 0x8 and 0x20 for REAL_AS_FLOAT, PIPES_AS_CONCAT,
// ANSI_QUOTES, IGNORE_SPACE and ONLY_FULL_GROUP_BY.
struct TModeName {
    const char* Name;
    std::uint32_t Bits;
};

// The server's published values; combination modes carry the bits of the modes they imply.
constexpr TModeName kModes[] = {
    {"REAL_AS_FLOAT", 0x1},
    {"PIPES_AS_CONCAT", 0x2},
    {"ANSI_QUOTES", 0x4},
    {"IGNORE_SPACE", 0x8},
    {"ONLY_FULL_GROUP_BY", 0x20},
    {"NO_UNSIGNED_SUBTRACTION", 0x40},
    {"NO_DIR_IN_CREATE", 0x80},
    {"POSTGRESQL", 0xE10E},
    {"ORACLE", 0x1000E20E},
    {"MSSQL", 0xE40E},
    {"DB2", 0xE80E},
    {"MAXDB", 0x1000F00E},
    {"NO_KEY_OPTIONS", 0x2000},
    {"NO_TABLE_OPTIONS", 0x4000},
    {"NO_FIELD_OPTIONS", 0x8000},
    {"MYSQL323", 0x20018000},
    {"MYSQL40", 0x20028000},
    {"ANSI", 0x4002F},
    {"NO_AUTO_VALUE_ON_ZERO", 0x80000},
    {"NO_BACKSLASH_ESCAPES", 0x100000},
    {"STRICT_TRANS_TABLES", 0x200000},
    {"STRICT_ALL_TABLES", 0x400000},
    {"NO_ZERO_IN_DATE", 0x800000},
    {"NO_ZERO_DATE", 0x1000000},
    {"ALLOW_INVALID_DATES", 0x2000000},
    {"ERROR_FOR_DIVISION_BY_ZERO", 0x4000000},
    {"TRADITIONAL", 0x1DE00000},
    {"NO_AUTO_CREATE_USER", 0x10000000},
    {"HIGH_NOT_PRECEDENCE", 0x20000000},
};

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal takes no end for the second range. Only
    // ASCII letters are folded, so the result does not depend on the locale.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        return up(x) == up(y);
    });
}

// Comma text: commas and blanks separate the items, double quotes group.
std::vector<std::string> SplitCommaText(std::string_view text)
{
    std::vector<std::string> items;
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of separators are skipped as one, so "A,,B" gives two items and an empty text gives
        // none.
        while (i < text.size() && (text[i] == ',' || static_cast<std::uint8_t>(text[i]) <= ' '))
            ++i;
        if (i >= text.size())
            break;
        std::string item;
        // Inside quotes, commas and blanks belong to the item and a doubled quote stands for one
        // quote. An item whose quote is not closed runs to the end of the text.
        if (text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            while (i < text.size() && text[i] != ',' && static_cast<std::uint8_t>(text[i]) > ' ')
                item += text[i++];
        }
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

// Unknown names add no bits, and repeats or a different order change nothing because the bits are
// joined with OR. "ansi,NO_BACKSLASH_ESCAPES" gives 0x4002F | 0x100000 = 0x14002F.
std::uint32_t MySqlModeBits(std::string_view modes)
{
    const std::vector<std::string> items = SplitCommaText(modes);
    std::uint32_t bits = 0;
    for (const TModeName& mode : kModes)
        for (const std::string& item : items)
            if (SameIgnoringCase(item, mode.Name)) {
                bits |= mode.Bits;
                break;
            }
    return bits;
}

// ---- the scanner ----------------------------------------------------------------------------

TMyLexer::TMyLexer()
{
    SetSqlMode("ANSI");
    using S = TState;
    // Gives each byte the state that a token beginning with it enters. B, N and X are tested
    // before the general letter test because a quote after them starts a literal instead of a
    // name.
    for (unsigned b = 0; b < 256; ++b) {
        const std::uint8_t cls = Charset.CharClass[b];
        S s;
        if (b == 'B' || b == 'b')
            s = S::IdentOrBit;
        else if (b == 'N' || b == 'n')
            s = S::IdentOrNational;
        else if (b == 'X' || b == 'x')
            s = S::IdentOrHex;
        else if ((cls & (kMyUpper | kMyLower)) || b == '$' || b == '_')
            s = S::Identifier;
        else if (cls & kMyDigit)
            s = S::NumberOrIdent;
        else if (b == '!' || b == '=' || b == '>')
            s = S::Comparison;
        else if (b == '&' || b == '|')
            s = S::Boolean;
        else if (Charset.IsGraph(static_cast<std::uint8_t>(b)))
            s = S::Character;
        else
            s = S::Skip;
        StateMap[b] = s;
    }
    // These assignments must follow the loop, since they replace the general state it gave to the
    // same bytes.
    StateMap[static_cast<unsigned char>('\'')] = S::String;
    StateMap[static_cast<unsigned char>('.')] = S::RealOrPoint;
    StateMap[static_cast<unsigned char>('<')] = S::LongComparison;
    StateMap[static_cast<unsigned char>('#')] = S::LineComment;
    StateMap[static_cast<unsigned char>(';')] = S::Semicolon;
    StateMap[static_cast<unsigned char>(':')] = S::Assignment;
    // Zero is also what a read past the end yields. Were it left as a byte to skip, the
    // blank-skipping loop in NextToken would never finish at the end of the text.
    StateMap[0] = S::EndOfLine;
    StateMap[static_cast<unsigned char>('\\')] = S::Escape;
    StateMap[static_cast<unsigned char>('/')] = S::CommentOpener;
    StateMap[static_cast<unsigned char>('*')] = S::CommentCloser;
    StateMap[static_cast<unsigned char>('@')] = S::AtSign;
    StateMap[static_cast<unsigned char>('`')] = S::QuotedIdent;
    StateMap[static_cast<unsigned char>('"')] = S::StringOrQuotedIdent;
}

// Positions count from 1, and a TokenEnd of 0 means that the end is not fixed yet. Resetting
// FNextState keeps a state left over from the previous text from being applied to the first token
// of this one.
void TMyLexer::SetText(std::string text)
{
    FText = std::move(text);
    Position = 1;
    TokenStart = 1;
    TokenEnd = 0;
    TokenCode = 0;
    FNextState = TState::Start;
}

// Returns the current byte and moves on, but Position stops at one past the last byte. States may
// therefore call it at the end of the text without checking first.
std::uint8_t TMyLexer::Get()
{
    const std::uint8_t c = Peek();
    if (Position <= FText.size())
        ++Position;
    return c;
}

// Asks the state table, so digits, "$" and "_" count as name bytes along with the letters,
// including B, N and X with their own states.
bool TMyLexer::IsIdentByte(std::uint8_t b) const
{
    switch (StateMap[b]) {
    case TState::Identifier:
    case TState::NumberOrIdent:
    case TState::IdentOrHex:
    case TState::IdentOrBit:
    case TState::IdentOrNational:
        return true;
    default:
        return false;
    }
}

std::string TMyLexer::TokenText() const
{
    // While a token is still being read its end is 0, and the text up to Position is used instead;
    // FindKeyword relies on this to look up operators in the middle of a scan. With TokenStart 1
    // and TokenEnd 7, "SELECT 1" yields "SELECT".
    const std::uint32_t end = TokenEnd ? TokenEnd : Position;
    if (end <= TokenStart || TokenStart > FText.size() + 1)
        return {};
    return FText.substr(TokenStart - 1, end - TokenStart);
}

// Looks up the text of the current token, upper-cased, so the entries of both lists have to be in
// upper case. Operators such as "<=" are looked up here as well as words. isFunction is only ever
// set to true, so the caller must clear it beforehand.
bool TMyLexer::FindKeyword(std::int32_t& code, bool functionContext, bool* isFunction) const
{
    const std::string text = Charset.UpperCase(TokenText());
    std::uint16_t found = 0;
    // The function list is asked first, so a name that stands in both lists gets its function code
    // when a parenthesis follows.
    if (functionContext && MyFunctions().Find(text, found)) {
        code = found;
        if (isFunction)
            *isFunction = true;
        return true;
    }
    if (!MyKeywords().Find(text, found))
        return false;
    code = found;
    // The list holds one code for each spelling, and the mode picks the variant afterwards: under
    // PIPES_AS_CONCAT "||" becomes concatenation instead of a logical OR.
    if (code == kMyTokNot && (SqlMode & kMyModeHighNotPrecedence))
        code = kMyTokNot2;
    if (code == kMyTokOr2 && (SqlMode & kMyModePipesAsConcat))
        code = kMyTokConcat;
    return true;
}

bool TMyLexer::IsCharsetName(std::string_view name) const
{
    std::uint16_t code = 0;
    return MyCharsetNames().Find(Charset.LowerCase(name), code);
}

// The identifier loop; a byte of 128 and above makes the name a quoted-kind identifier.
void TMyLexer::ReadIdentifier(std::int32_t& code)
{
    // The caller sets the starting code, which stays as it is for a plain ASCII name. The loop
    // also stops at the end of the text, because the zero byte read there is not a name byte.
    while (IsIdentByte(Peek()))
        if (Get() >= 128)
            code = kMyTokIdentQuoted;
}

// Chooses the smallest class that holds the value, without converting it, so a number of any
// length works. 2147483647 is kMyTokNum, 2147483648 is kMyTokLongNum, and 18446744073709551616 is
// past the unsigned 64-bit range and becomes kMyTokDecimal.
std::int32_t TMyLexer::ClassifyInteger() const
{
    std::string digits = TokenText();
    // Nine digits reach at most 999999999, which fits in 32 bits.
    if (digits.size() < 10)
        return kMyTokNum;
    const std::size_t zeros = digits.find_first_not_of('0');
    // Leading zeros would spoil the comparison by length. A number made of zeros alone becomes
    // empty, which is shorter than any limit and so counts as kMyTokNum.
    digits.erase(0, zeros == std::string::npos ? digits.size() : zeros);
    auto within = [&digits](std::string_view limit) {
        // Digit strings of equal length sort in the same order as their values, so a text
        // comparison is enough.
        return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
    };
    if (within("2147483647"))
        return kMyTokNum;
    if (within("9223372036854775807"))
        return kMyTokLongNum;
    if (within("18446744073709551615"))
        return kMyTokULongLong;
    return kMyTokDecimal;
}

// Each pass of the loop runs one state, which either sets code and so ends the token or names the
// state to go on with. The end of the text is reported first as kMyTokEndOfInput and then as 0 on
// every later call until SetText.
std::int32_t TMyLexer::NextToken()
{
    using S = TState;
    S state = FNextState;
    // The follow-up state is used up here, so it governs one token unless a state sets it again.
    FNextState = S::Start;
    TokenStart = Position;
    TokenEnd = 0;
    TokenIsFunction = false;
    std::int32_t code = 0;
    std::uint8_t c = 0;
    bool cWasRead = false;  // whether the Get() that gave c moved on (it stands still at the end)

    while (code == 0) {
        switch (state) {
        case S::Start: {
            TokenStart = Position;
            c = Get();
            while (StateMap[c] == S::Skip) {
                // The start moves along with the skipped blanks, so the token begins at its first
                // real byte.
                TokenStart = Position;
                c = Get();
            }
            state = StateMap[c];
            break;
        }
        case S::Character:
            // Two dashes open a comment only when a blank, a control byte or the end of the text
            // follows; "5--1" stays a subtraction of a negative number.
            if (c == '-' && Peek() == '-' && Peek2() <= 0x20) {
                state = S::LineComment;
                break;
            }
            // Other states come here after reading ahead in vain. Going back to the start returns
            // the first byte alone and leaves the rest for the next call: a backslash followed by
            // "a" gives the backslash, then the name "a".
            Position = TokenStart;
            c = Get();
            code = c;
            // A comma token ends up with an empty text, because its start now equals its end.
            if (c == ',')
                ++TokenStart;
            break;
        case S::Identifier: {
            code = kMyTokIdent;
            ReadIdentifier(code);
            // The end is fixed before blanks are skipped, so they stay out of both the token text
            // and the keyword lookup.
            TokenEnd = Position;
            bool skipped = false;
            // With IGNORE_SPACE on, "COUNT (x)" is seen with the parenthesis directly after the
            // name and can be taken as a function.
            if (SqlMode & kMyModeIgnoreSpace)
                while (Position <= FText.size() && StateMap[Peek()] == S::Skip) {
                    Get();
                    skipped = true;
                }
            // A name directly before a dot and another name is returned as an identifier without a
            // keyword lookup, so a table may bear the name of a keyword.
            if (!skipped && Peek() == '.' && IsIdentByte(Peek2())) {
                FNextState = S::IdentSeparator;
                break;
            }
            std::int32_t keyword = 0;
            if (FindKeyword(keyword, Peek() == '(', &TokenIsFunction)) {
                code = keyword;
                break;
            }
            const std::string text = TokenText();
            // "_utf8" before a string names the character set of that string. The underscore
            // alone, or before a word that is no character set, remains a plain identifier.
            if (text.size() > 1 && text[0] == '_' && IsCharsetName(std::string_view(text).substr(1)))
                code = kMyTokCharsetIntroducer;
            break;
        }
        case S::IdentSeparator:
            c = Get();
            code = '.';
            if (Peek() == '.') {
                Get();
                code = kMyTokDotDot;
            }
            // The part after the dot goes to IdentStart, which looks up no keywords, so "t.order"
            // gives an identifier, a dot and an identifier. A digit may begin that part too, where
            // Start would have read a number.
            FNextState = code == '.' && IsIdentByte(Peek()) ? S::IdentStart : S::Start;
            break;
        case S::IdentStart:
        case S::IdentOrKeyword: {
            // After digits that ran into letters, the bytes read so far count too.
            std::int32_t ident = kMyTokIdent;
            for (std::uint32_t p = TokenStart; p < Position; ++p)
                if (Byte(p) >= 128)
                    ident = kMyTokIdentQuoted;
            ReadIdentifier(ident);
            if (Position == TokenStart) {
                // "@@" with no name after it, which the server refuses; the byte that stands
                // there goes into the error token, so every token moves on.
                Get();
                code = kMyTokError;
                break;
            }
            // Lets a chain such as "a.b.c" continue, with each dot and each name as its own token.
            if (Peek() == '.')
                FNextState = S::IdentSeparator;
            // Only a name after "@@" takes this path, so that words such as GLOBAL in "@@global.x"
            // get their keyword code.
            if (state == S::IdentOrKeyword) {
                TokenEnd = Position;
                std::int32_t keyword = 0;
                if (FindKeyword(keyword, false))
                    ident = keyword;
            }
            code = ident;
            break;
        }
        case S::NumberOrIdent: {
            cWasRead = true;
            // Start has already read the first digit. The loop leaves c holding the byte after the
            // digits, which has been read too unless the text ended there.
            while (Charset.IsDigit(c)) {
                const std::uint32_t before = Position;
                c = Get();
                cWasRead = Position != before;
                if (!cWasRead)
                    break;
            }
            if (IsIdentByte(c)) {
                // "1e5" and "1e+5" are floats, whereas "1e" and "1ex" fail this test and become
                // names that begin with a digit.
                if ((c == 'E' || c == 'e')
                    && (Charset.IsDigit(Peek())
                        || ((Peek() == '+' || Peek() == '-') && Charset.IsDigit(Peek2())))) {
                    Get();
                    while (Charset.IsDigit(Peek()))
                        Get();
                    code = kMyTokFloat;
                    break;
                }
                // A distance of 2 means that just "0" and "x" have been read, so "10x1" cannot
                // pass. The "x" must be lower case; "0X1F" is read as a name.
                if (c == 'x' && Position - TokenStart == 2 && Byte(TokenStart) == '0'
                    && Charset.IsXDigit(Peek())) {
                    while (Charset.IsXDigit(Peek()))
                        Get();
                    code = kMyTokHex;
                    break;
                }
                state = S::IdentStart;
                break;
            }
            state = S::IntOrReal;
            break;
        }
        case S::IntOrReal:
            // Two dots after the digits do not make a fraction: "1..5" gives 1, then "..", then 5.
            if (c == '.' && Peek() != '.') {
                state = S::Real;
                break;
            }
            // The byte that ended the digits is not part of the number.
            if (cWasRead)
                --Position;
            code = ClassifyInteger();
            break;
        case S::RealOrPoint:
            if (Charset.IsDigit(Peek())) {
                state = S::Real;
                break;
            }
            if (Peek() == '.') {
                Get();
                code = kMyTokDotDot;
                break;
            }
            // IdentSeparator reads the dot itself, so it is put back first.
            Position = TokenStart;
            state = S::IdentSeparator;
            break;
        case S::Real: {
            while (Charset.IsDigit(Peek()))
                Get();
            if (Peek() == 'e' || Peek() == 'E') {
                Get();
                if (Peek() == '+' || Peek() == '-')
                    Get();
                if (!Charset.IsDigit(Peek())) {
                    state = S::Character;
                    break;
                }
                while (Charset.IsDigit(Peek()))
                    Get();
                code = kMyTokFloat;
                break;
            }
            code = kMyTokDecimal;
            break;
        }
        case S::Hex: {
            Get();  // the quote
            while (Charset.IsXDigit(Peek()))
                Get();
            // x, the quote and the digits: an odd count is an odd number of digits.
            const bool odd = (Position - TokenStart) % 2 != 0;
            // The closing quote is read before the parity is tested, so a literal with an odd
            // number of digits still moves past it. For x'1F' four bytes stand before that quote,
            // for x'1F5' five, which is an error.
            code = Get() == '\'' && !odd ? kMyTokHex : kMyTokError;
            break;
        }
        case S::Comparison:
        case S::LongComparison: {
            // Takes a second comparison byte, and a third when the first was "<", which is how
            // "<=>" is read whole. If the list does not hold the combination, Character falls back
            // to the first byte.
            if (StateMap[Peek()] == S::Comparison || StateMap[Peek()] == S::LongComparison) {
                Get();
                if (state == S::LongComparison && StateMap[Peek()] == S::Comparison)
                    Get();
            }
            std::int32_t keyword = 0;
            if (FindKeyword(keyword, false)) {
                code = keyword;
                break;
            }
            state = S::Character;
            break;
        }
        case S::Boolean: {
            if (Peek() == c) {
                Get();
                std::int32_t keyword = 0;
                if (FindKeyword(keyword, false)) {
                    code = keyword;
                    break;
                }
            }
            state = S::Character;
            break;
        }
        case S::StringOrQuotedIdent:
            // c still holds the opening quote here, and both target states use it to recognise the
            // closing one.
            state = (SqlMode & kMyModeAnsiQuotes) ? S::QuotedIdent : S::String;
            break;
        case S::String: {
            const std::uint8_t quote = c;
            for (;;) {
                // The end is recognised by position and not by a zero byte, so a string may
                // contain zero bytes.
                if (Position > FText.size()) {
                    code = kMyTokError;
                    break;
                }
                const std::uint8_t b = Get();
                if (b == quote) {
                    // A doubled quote stays inside the string. The token text keeps both quotes
                    // and any backslashes just as they were written.
                    if (Peek() == quote) {
                        Get();
                        continue;
                    }
                    code = kMyTokText;
                    break;
                }
                // Skipping the byte after a backslash keeps an escaped quote from closing the
                // string. Under NO_BACKSLASH_ESCAPES the backslash is an ordinary byte.
                if (b == '\\' && !(SqlMode & kMyModeNoBackslashEscapes))
                    Get();
            }
            break;
        }
        case S::QuotedIdent: {
            const std::uint8_t quote = c;
            code = kMyTokIdentQuoted;
            for (;;) {
                const std::uint8_t b = Get();
                if (b == 0) {
                    code = kMyTokError;  // the name is never closed
                    break;
                }
                if (b == 0xFF)
                    break;
                if (b == quote) {
                    if (Peek() == quote) {
                        Get();
                        continue;
                    }
                    break;
                }
            }
            break;
        }
        case S::IdentOrNational:
            if (Peek() != '\'') {
                state = S::Identifier;
                break;
            }
            Get();
            for (;;) {
                if (Position > FText.size()) {
                    code = kMyTokError;
                    break;
                }
                if (Get() == '\'') {
                    code = kMyTokNationalString;
                    break;
                }
            }
            break;
        case S::IdentOrHex:
            state = Peek() == '\'' ? S::Hex : S::Identifier;
            break;
        case S::IdentOrBit:
            if (Peek() != '\'') {
                state = S::Identifier;
                break;
            }
            // A bit literal (b'0101') is a literal of the hexadecimal literal's class.
            Get();
            while (Peek() == '0' || Peek() == '1')
                Get();
            code = Get() == '\'' ? kMyTokHex : kMyTokError;
            break;
        case S::LineComment:
            // Stops before the line break, which Start then skips as a blank; the comment itself
            // yields no token.
            while (Position <= FText.size() && Peek() != '\n')
                Get();
            state = S::Start;
            break;
        case S::CommentOpener:
            state = Peek() == '*' ? S::CommentBody : S::Character;
            break;
        case S::CommentBody: {
            Get();  // the "*"
            if (!InVersionComment && Peek() == '!') {
                Get();
                std::uint32_t version = ServerVersion;
                if (Charset.IsDigit(Peek())) {
                    version = 0;
                    while (Charset.IsDigit(Peek()))
                        version = version * 10 + (Get() - '0');
                }
                if (version <= ServerVersion) {
                    InVersionComment = true;
                    state = S::Start;
                    break;
                }
            }
            while (Position <= FText.size() && !(Peek() == '*' && Peek2() == '/'))
                Get();
            Get();
            Get();
            state = S::Start;
            break;
        }
        case S::CommentCloser:
            if (InVersionComment && Peek() == '/') {
                Get();
                InVersionComment = false;
                state = S::Start;
                break;
            }
            state = S::Character;
            break;
        case S::Escape:
            // The backslash followed by a capital N is the NULL literal. For another byte,
            // Character goes back to the backslash.
            if (Get() == 'N') {
                code = kMyTokNull;
                break;
            }
            state = S::Character;
            break;
        case S::EndOfLine:
            // Tells the real end of the text from a zero byte that stands in it.
            if (TokenStart > FText.size()) {
                FNextState = S::End;
                code = kMyTokEndOfInput;
                break;
            }
            // A zero byte inside the text: an error token, and the scan goes on after it.
            code = kMyTokError;
            break;
        case S::Semicolon:
            // A semicolon that is the very last byte counts as the end of input. With so much as a
            // line break after it, it is returned as a character and the end follows in the next
            // call.
            if (Position > FText.size()) {
                FNextState = S::End;
                code = kMyTokEndOfInput;
                break;
            }
            state = S::Character;
            break;
        case S::Assignment:
            if (Peek() == '=') {
                Get();
                code = kMyTokSetVar;
                break;
            }
            state = S::Character;
            break;
        case S::AtSign: {
            code = '@';
            const S next = StateMap[Peek()];
            if (Peek() == '@')
                FNextState = S::SystemVariable;
            else if (next != S::String && next != S::QuotedIdent && next != S::StringOrQuotedIdent)
                FNextState = S::HostName;
            break;
        }
        case S::HostName:
            while (IsIdentByte(Peek()) || StateMap[Peek()] == S::RealOrPoint)
                Get();
            code = kMyTokHostName;
            break;
        case S::SystemVariable:
            // Reads the second "@", so "@@x" gives two "@" tokens and then the name. A backquoted
            // name goes through Start instead, as the name loop does not accept the quote.
            Get();
            FNextState = Peek() == '`' ? S::Start : S::IdentOrKeyword;
            code = '@';
            break;
        case S::End:
            // Keeps the lexer at the end. It returns directly because a code of 0 would keep the
            // loop running.
            FNextState = S::End;
            TokenCode = 0;
            TokenEnd = Position;
            TokenCategory = TMyTokenCategory::End;
            return 0;
        case S::Skip:
            state = S::Start;
            break;
        }
    }
    // States that fixed the end themselves, such as a name followed by skipped blanks, keep it;
    // for the others the token ends where reading stopped.
    if (TokenEnd == 0)
        TokenEnd = Position;
    TokenCode = code;
    TokenCategory = MyTokenCategory(code);
    return code;
}

} // namespace orvex
