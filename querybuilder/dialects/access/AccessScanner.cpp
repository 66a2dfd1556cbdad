/*
 * Splits Access SQL into tokens. InitTables gives each possible first character a start state, and
 * NextToken skips ignored characters, opens the token and branches on that state to the reader for
 * words, numbers, strings, brackets, dates or parameters. The readers consume characters with Take
 * and leave CurrentChar on the first one that is not theirs. Malformed input raises nothing here:
 * the token gets the kind tkInvalid. Letters in CurrentChar are compared in lower case only.
 */
#include "querybuilder/dialects/access/AccessScanner.h"

#include "querybuilder/dialects/access/generated/AccessGrammar.h"

namespace orvex {

using namespace access;

namespace {

enum TStart : int16_t { stWord, stBad, stNumber, stPoint, stString, stBracket, stDate, stParameter, stSingle, stLess, stGreater };

bool IsWordChar(int32_t c)
{
    // End of input is negative and fails each test, so loops over word characters stop there. Zero
    // and everything from 126 up, "~" and non-ASCII letters included, count as word characters.
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == 0 || c >= 126;
}

int32_t SingleKind(int32_t c)
{
    switch (c) {
    case u';': return tkSemicolon;
    case u',': return tkComma;
    case u'(': return tkLParen;
    case u')': return tkRParen;
    case u'*': return tkStar;
    case u'=': return tkEqual;
    case u'+': return tkPlus;
    case u'-': return tkMinus;
    case u'&': return tkAmp;
    case u'/': return tkSlash;
    case u'\\': return tkBackslash;
    case u'^': return tkCaret;
    // Only characters in the stSingle list of InitTables get here, which leaves "!" for the
    // default. A character added to that list needs its own case, or it would be read as tkBang.
    default: return tkBang;
    }
}

} // namespace

void AccessScanner::InitTables()
{
    for (char16_t c = 1; c <= 32; ++c) {
        IgnoreSet.SetFlag(c);
        StartTable.SetState(c, stBad);
    }
    // Whatever has no entry of its own starts a word: letters, "_" and the characters from 126 up.
    // Punctuation that may not start a token therefore has to be marked stBad explicitly.
    StartTable.DefaultState = stWord;
    for (char16_t c = u'0'; c <= u'9'; ++c)
        StartTable.SetState(c, stNumber);
    StartTable.SetState(u'.', stPoint);
    StartTable.SetState(u'\'', stString);
    StartTable.SetState(u'"', stString);
    StartTable.SetState(u'[', stBracket);
    StartTable.SetState(u'#', stDate);
    for (char16_t c : std::u16string_view(u"?:@"))
        StartTable.SetState(c, stParameter);
    for (char16_t c : std::u16string_view(u";,()*=+-&/\\^!"))
        StartTable.SetState(c, stSingle);
    StartTable.SetState(u'<', stLess);
    StartTable.SetState(u'>', stGreater);
    for (char16_t c : std::u16string_view(u"$%{}`|]"))
        StartTable.SetState(c, stBad);
}

void AccessScanner::CheckLiteral(TtlToken& token)
{
    // Only ReadWord calls this here, after setting tkIdentifier. Bracketed names take another
    // path, so [select] stays a quoted identifier.
    LookupKeyword(token, kAccessKeywords);
}

void AccessScanner::ReadWord(TtlToken& token)
{
    while (IsWordChar(CurrentChar))
        Take();
    // The string forms of the engine's functions end in "$" (Format$, Left$): a last character
    // of a name, never a first or inner one.
    if (CurrentChar == u'$')
        Take();
    token.Kind = tkIdentifier;
    const std::u16string& text = token.Text;
    // END directly followed by "-" is read as the start of END-EXEC. Setting bit 0x20 folds ASCII
    // case, so "END", "End" and "end" all match, and the length test comes first to keep the
    // indexes in range. Once the "-" is taken there is no way back: a mismatch makes the whole
    // token invalid, while "end - x" with a space is not affected.
    if (text.size() == 3 && (text[0] | 0x20) == u'e' && (text[1] | 0x20) == u'n' && (text[2] | 0x20) == u'd' &&
        CurrentChar == u'-') {
        Take();
        for (char16_t expected : std::u16string_view(u"exec")) {
            if (CurrentChar != expected) {
                token.Kind = tkInvalid;
                return;
            }
            Take();
        }
        token.Kind = tkEndExec;
        return;
    }
    CheckLiteral(token);
}

// After the digits before the point: "." must be followed by a digit, "e" by digits.
void AccessScanner::ReadDigitsAndExponent(TtlToken& token)
{
    while (IsDigit(CurrentChar))
        Take();
    if (CurrentChar != u'e')
        return;
    // The token stays invalid until a digit of the exponent is seen: "2.5e-3" ends as tkFloat,
    // "2.5e-" as tkInvalid.
    token.Kind = tkInvalid;
    Take();
    if (CurrentChar == u'+' || CurrentChar == u'-')
        Take();
    if (!IsDigit(CurrentChar))
        return;
    while (IsDigit(CurrentChar))
        Take();
    token.Kind = tkFloat;
}

void AccessScanner::ReadNumber(TtlToken& token)
{
    const bool leadingZero = CurrentChar == u'0';
    Take();
    // "0x1F" is one hexadecimal token; "0x" with no hex digit after it is invalid.
    if (leadingZero && CurrentChar == u'x') {
        Take();
        token.Kind = IsHexDigit(CurrentChar) ? tkHexInteger : tkInvalid;
        while (IsHexDigit(CurrentChar))
            Take();
        return;
    }
    while (IsDigit(CurrentChar))
        Take();
    token.Kind = tkInteger;
    if (CurrentChar == u'.') {
        Take();
        // "1.5" and "1.e5" pass as floats, but "1." alone is invalid.
        if (!IsDigit(CurrentChar) && CurrentChar != u'e') {
            token.Kind = tkInvalid;
            return;
        }
        token.Kind = tkFloat;
        ReadDigitsAndExponent(token);
        return;
    }
    if (CurrentChar == u'e') {
        token.Kind = tkFloat;
        ReadDigitsAndExponent(token);
    }
}

void AccessScanner::ReadBracketed(TtlToken& token, int32_t kind)
{
    // "]]" inside stands for one "]".
    Take();
    for (;;) {
        // The input ended before a closing bracket, so the name is invalid.
        if (CurrentChar < 0) {
            token.Kind = tkInvalid;
            return;
        }
        const bool close = RawChar == u']';
        Take();
        if (close) {
            // For "[a]]b]" the first "]" is followed by another, so both are taken and reading
            // goes on; the last one has no partner and closes the name. The end test lets a
            // bracket at the very end of the input close it too.
            if (RawChar != u']' || CurrentChar < 0) {
                token.Kind = kind;
                return;
            }
            Take();
        }
    }
}

void AccessScanner::ReadParameter(TtlToken& token, int32_t kind)
{
    Take();
    token.Kind = kind;
    // A bracketed parameter name such as :[my name] may hold spaces. Without brackets the name may
    // be empty, so a lone "?" is a complete token.
    if (CurrentChar == u'[') {
        ReadBracketed(token, kind);
        return;
    }
    while (IsWordChar(CurrentChar))
        Take();
}

void AccessScanner::NextToken(TtlToken& token)
{
    SkipIgnoredChars();
    Begin(token);
    if (CurrentChar < 0) {
        token.Kind = tkEOF;
        return;
    }
    const int32_t c = CurrentChar;
    switch (StartTable.GetState(c)) {
    case stWord:
        Take();
        ReadWord(token);
        return;
    case stNumber:
        ReadNumber(token);
        return;
    case stPoint:
        // ".5" is a float, ".*" is a single token, and any other point stands alone as tkDot.
        Take();
        if (IsDigit(CurrentChar)) {
            token.Kind = tkFloat;
            ReadDigitsAndExponent(token);
        } else if (CurrentChar == u'*') {
            Take();
            token.Kind = tkDotStar;
        } else {
            token.Kind = tkDot;
        }
        return;
    case stString:
        ReadQuoted(token, static_cast<char16_t>(c), tkString, tkInvalid);
        return;
    case stBracket:
        ReadBracketed(token, tkQuotedIdentifier);
        return;
    case stDate:
        Take();
        // Everything up to the next "#" belongs to the date and its content is not checked; only a
        // missing closing "#" makes it invalid.
        while (CurrentChar >= 0 && RawChar != u'#')
            Take();
        if (CurrentChar < 0) {
            token.Kind = tkInvalid;
            return;
        }
        Take();
        token.Kind = tkDate;
        return;
    case stParameter:
        ReadParameter(token, c == u'?' ? tkQuestionParameter : c == u':' ? tkColonParameter : tkAtParameter);
        return;
    case stSingle:
        Take();
        token.Kind = SingleKind(c);
        return;
    case stLess:
        Take();
        token.Kind = tkLess;
        if (CurrentChar == u'>' || CurrentChar == u'=') {
            token.Kind = CurrentChar == u'>' ? tkNotEqual : tkLessEqual;
            Take();
        }
        return;
    case stGreater:
        Take();
        token.Kind = tkGreater;
        if (CurrentChar == u'=') {
            token.Kind = tkGreaterEqual;
            Take();
        }
        return;
    default:
        Take();
        token.Kind = tkInvalid;
        return;
    }
}

} // namespace orvex
