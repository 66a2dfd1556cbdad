/*
 * Cuts universal SQL into tokens by their first character. InitTables maps each character to a
 * start state, and NextToken switches on that state to pick a reader from the scanner kit, or
 * ReadWord for names, keywords and prefixed strings. A character that can start nothing becomes an
 * unrecognised token instead of stopping the scan.
 */
#include "querybuilder/dialects/universal/UniversalScanner.h"

#include "querybuilder/dialects/universal/generated/UniversalGrammar.h"

namespace orvex {

using namespace universal;

namespace {

// What a token's first character announces. stBad has no case of its own in NextToken and lands in
// the default branch.
enum TStart : int16_t {
    stWord,
    stBad,
    stNumber,
    stPoint,
    stString,
    stQuoted,
    stBracketed,
    stBackquoted,
    stOdbc,
    stSingle,
    stOperator
};

// "@" and "$" continue a word but begin none.
bool IsWordChar(int32_t c)
{
    // From 126 up everything counts, so "~" and letters beyond ASCII are part of a word.
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'#' || c == u'$' ||
           c == u'@' || c == 0 || c >= 126;
}

constexpr TqbKitScanner::TNumberKinds kNumbers{tkInteger, tkReal, tkHexNumber, tkUnrecognised, true};
// Filled by position: the order must follow the fields of the kit's structure.
constexpr TqbKitScanner::TOperatorKinds kOperators{tkLess,      tkLessEqual,  tkNotEqual, tkGreater, tkGreaterEqual,
                                                   tkBangEqual, tkNotGreater, tkNotLess,  tkConcat,  tkUnrecognised};

// The default stands for "/", the one stSingle character without a case. A character added to that
// list in InitTables needs a case here, or it would come out as a slash.
int32_t SingleKind(int32_t c)
{
    switch (c) {
    case u';': return tkSemicolon;
    case u'(': return tkLParen;
    case u')': return tkRParen;
    case u'*': return tkStar;
    case u'=': return tkEqual;
    case u'+': return tkPlus;
    case u',': return tkComma;
    case u'%': return tkPercent;
    case u'?': return tkQuestion;
    case u':': return tkColon;
    case u'@': return tkAt;
    case u'-': return tkMinus;
    default: return tkSlash;
    }
}

} // namespace

void UNIVERSALScanner::InitTables()
{
    for (char16_t c = 1; c <= 32; ++c) {
        IgnoreSet.SetFlag(c);
        StartTable.SetState(c, stBad);
    }
    // Whatever is not listed below starts a word: letters, "_", "#" and characters beyond ASCII
    // among them.
    StartTable.DefaultState = stWord;
    for (char16_t c = u'0'; c <= u'9'; ++c)
        StartTable.SetState(c, stNumber);
    StartTable.SetState(u'.', stPoint);
    StartTable.SetState(u'\'', stString);
    StartTable.SetState(u'"', stQuoted);
    StartTable.SetState(u'[', stBracketed);
    StartTable.SetState(u'`', stBackquoted);
    StartTable.SetState(u'{', stOdbc);
    // "@" is a token by itself, so "@id" arrives as tkAt and a word, which the parser joins into a
    // parameter.
    for (char16_t c : std::u16string_view(u";()*=+,%?:@-/"))
        StartTable.SetState(c, stSingle);
    for (char16_t c : std::u16string_view(u"<!>|"))
        StartTable.SetState(c, stOperator);
    // "$" is refused as a first character though IsWordChar lets it continue a word.
    for (char16_t c : std::u16string_view(u"$&]^}\\"))
        StartTable.SetState(c, stBad);
}

void UNIVERSALScanner::CheckLiteral(TtlToken& token)
{
    LookupKeyword(token, kUniversalKeywords);
}

// Expects the first character to be in the token already, which also makes text[0] valid. The
// quote tests look at the very next character, so "N 'a'" with a blank between is not taken as one
// string.
void UNIVERSALScanner::ReadWord(TtlToken& token)
{
    while (IsWordChar(CurrentChar))
        Take();
    token.Kind = tkIdentifier;
    const std::u16string& text = token.Text;
    if (text.size() == 1 && CurrentChar == u'\'' &&
        (text[0] == u'x' || text[0] == u'X' || text[0] == u'b' || text[0] == u'B')) {
        // A hexadecimal or bit literal to most servers: refused here rather than read as a
        // column with a string alias.
        ReadQuoted(token, u'\'', tkUnrecognised, tkUnrecognised);
        return;
    }
    // Or-ing with 0x20 folds the case: "N" (0x4E) becomes "n" (0x6E). N and E must be the whole
    // word, whereas "_" may begin a longer one, as in _utf8'text'.
    if (CurrentChar == u'\'' &&
        ((text.size() == 1 && ((text[0] | 0x20) == u'n' || (text[0] | 0x20) == u'e')) || text[0] == u'_')) {
        // N'text', E'text' and _charset'text' are strings to the servers that know them, never a
        // name with a string alias: one string token, written back as typed.
        ReadQuoted(token, u'\'', tkString, tkUnrecognised);
        return;
    }
    // Comes last, so a prefix that belongs to a literal is not looked up as a keyword.
    CheckLiteral(token);
}

void UNIVERSALScanner::NextToken(TtlToken& token)
{
    if (!OpenToken(token, tkUnrecognised, false, tkEOF))
        return;
    // Kept because Take() moves CurrentChar on before SingleKind needs the character.
    const int32_t c = CurrentChar;
    switch (StartTable.GetState(c)) {
    case stWord:
        Take();
        ReadWord(token);
        return;
    case stNumber:
        ReadNumber(token, kNumbers);
        return;
    // A point can also begin a number such as .5, or the pair ".*", so the reader gets the number
    // kinds too.
    case stPoint:
        ReadPoint(token, kNumbers, tkDotStar, tkDot);
        return;
    case stString:
        ReadQuoted(token, u'\'', tkString, tkUnrecognised);
        return;
    case stQuoted:
        ReadQuoted(token, u'"', tkQuotedIdentifier, tkUnrecognised);
        return;
    case stBracketed:
        ReadQuoted(token, u']', tkBracketedIdentifier, tkUnrecognised);
        return;
    case stBackquoted:
        ReadQuoted(token, u'`', tkBackquotedIdentifier, tkUnrecognised);
        return;
    case stOdbc:
        ReadOdbcEscape(token, tkOdbcDatetime, tkUnrecognised);
        return;
    case stSingle:
        Take();
        token.Kind = SingleKind(c);
        return;
    case stOperator:
        ReadOperator(token, kOperators);
        return;
    default:
        // Taking the character moves the scan forward; without it the next call would meet the
        // same one again.
        Take();
        token.Kind = tkUnrecognised;
        return;
    }
}

} // namespace orvex
