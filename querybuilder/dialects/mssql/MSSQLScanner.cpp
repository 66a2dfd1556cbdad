/*
 * Splits T-SQL text into tokens, choosing the rule for each token from its first character.
 * InitTables fills a start table that maps characters to TStart states; NextToken switches on that
 * state and either handles a short operator itself or calls a reader. They share CurrentChar,
 * which Take moves on, and a branch that took nothing would leave the scanner standing still.
 */
#include "querybuilder/dialects/mssql/MSSQLScanner.h"

#include "querybuilder/dialects/mssql/generated/MSSQLGrammar.h"

namespace orvex {

using namespace mssql;

namespace {

enum TStart : int16_t {
    stWord,
    stBad,
    stLetterN,
    stNumber,
    stPoint,
    stString,
    stQuoted,
    stBracket,
    stOdbc,
    stAt,
    stQuestion,
    stColon,
    stSingle,
    stLess,
    stGreater,
    stBang
};

// Letters, digits, "_", "#", "$", "@", the character 0 and everything from "~" up: the
// characters of a word and, after "@", "?" and ":", of a parameter's name.
bool IsWordChar(int32_t c)
{
    // Only lower-case letters are listed, so the character has to arrive folded to lower case. A
    // negative value fits no test and ends the word.
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'#' || c == u'$' ||
           c == u'@' || c == 0 || c >= 126;
}

int32_t SingleKind(int32_t c)
{
    switch (c) {
    case u';': return tkSemicolon;
    case u',': return tkComma;
    case u'(': return tkLParen;
    case u')': return tkRParen;
    case u'=': return tkEqual;
    case u'*': return tkStar;
    case u'^': return tkCaret;
    case u'+': return tkPlus;
    case u'-': return tkMinus;
    case u'&': return tkAmp;
    case u'/': return tkSlash;
    case u'%': return tkPercent;
    // Stands for "|", the one stSingle character with no case above; another character added to
    // that state without its own case would become tkBar too.
    default: return tkBar;
    }
}

// Shared by ReadNumber and ReadPoint, so numbers get the same kinds whether they start with a
// digit or a point.
constexpr TqbKitScanner::TNumberKinds kNumbers{tkInteger, tkReal, tkHexNumber, tkUnrecognised, true};

} // namespace

void MSSQLScanner::InitTables()
{
    // Starts at 1, because 0 is a word character and must not be skipped as blank.
    for (char16_t c = 1; c <= 32; ++c) {
        IgnoreSet.SetFlag(c);
        StartTable.SetState(c, stBad);
    }
    StartTable.DefaultState = stWord;
    StartTable.SetState(u'n', stLetterN);
    for (char16_t c = u'0'; c <= u'9'; ++c)
        StartTable.SetState(c, stNumber);
    StartTable.SetState(u'.', stPoint);
    StartTable.SetState(u'\'', stString);
    StartTable.SetState(u'"', stQuoted);
    StartTable.SetState(u'[', stBracket);
    StartTable.SetState(u'{', stOdbc);
    StartTable.SetState(u'@', stAt);
    StartTable.SetState(u'?', stQuestion);
    StartTable.SetState(u':', stColon);
    for (char16_t c : std::u16string_view(u";,()=*^+-&/%|"))
        StartTable.SetState(c, stSingle);
    StartTable.SetState(u'<', stLess);
    StartTable.SetState(u'>', stGreater);
    StartTable.SetState(u'!', stBang);
    // "$" may continue a word but not start one: a$b is a single word, while $a gives an
    // unrecognised "$" and then the word a.
    for (char16_t c : std::u16string_view(u"$]}\\`"))
        StartTable.SetState(c, stBad);
}

void MSSQLScanner::CheckLiteral(TtlToken& token)
{
    LookupKeyword(token, kMSSQLKeywords);
}

void MSSQLScanner::ReadWord(TtlToken& token)
{
    Take();
    while (IsWordChar(CurrentChar))
        Take();
    token.Kind = tkIdentifier;
    CheckLiteral(token);
}

void MSSQLScanner::ReadParameter(TtlToken& token, int32_t kind)
{
    Take();
    token.Kind = kind;
    if (CurrentChar == u'[') {
        ReadQuoted(token, u']', kind, tkUnrecognised);
        return;
    }
    if (CurrentChar == u'"') {
        ReadQuoted(token, u'"', kind, tkUnrecognised);
        return;
    }
    // May take nothing: a lone "?" is still a complete parameter token.
    while (IsWordChar(CurrentChar))
        Take();
}

void MSSQLScanner::NextToken(TtlToken& token)
{
    if (!OpenToken(token, tkUnrecognised, true, tkEOF))
        return;
    // Kept because Take changes CurrentChar before SingleKind needs the character.
    const int32_t c = CurrentChar;
    switch (StartTable.GetState(c)) {
    case stWord:
        ReadWord(token);
        return;
    case stLetterN:
        // Looks one character past the n, so n'abc' becomes a national string while name stays a
        // word.
        if (Buffer()->Peek() == u'\'') {
            Take();
            ReadQuoted(token, u'\'', tkNationalString, tkUnrecognised);
        } else {
            ReadWord(token);
        }
        return;
    case stNumber:
        ReadNumber(token, kNumbers);
        return;
    case stPoint:
        ReadPoint(token, kNumbers, tkDotStar, tkDot);
        return;
    case stString:
        ReadQuoted(token, u'\'', tkString, tkUnrecognised);
        return;
    case stQuoted:
        ReadQuoted(token, u'"', tkQuotedIdentifier, tkUnrecognised);
        return;
    case stBracket:
        ReadQuoted(token, u']', tkBracketedIdentifier, tkUnrecognised);
        return;
    case stOdbc:
        ReadOdbcEscape(token, tkOdbcDatetime, tkUnrecognised);
        return;
    case stAt:
        if (Buffer()->Peek() == u'@') {
            // Only the two signs are taken: @@rowcount gives tkAtAt and then a word of its own.
            Take();
            Take();
            token.Kind = tkAtAt;
            return;
        }
        ReadParameter(token, tkVariable);
        return;
    case stQuestion:
        ReadParameter(token, tkQuestionParameter);
        return;
    case stColon:
        ReadParameter(token, tkColonParameter);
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
    case stBang:
        Take();
        // A lone "!" is unrecognised, and what follows it is left for the next token.
        token.Kind = CurrentChar == u'=' ? tkBangEqual : CurrentChar == u'>' ? tkNotGreater
                     : CurrentChar == u'<' ? tkNotLess : tkUnrecognised;
        if (token.Kind != tkUnrecognised)
            Take();
        return;
    default:
        Take();
        token.Kind = tkUnrecognised;
        return;
    }
}

} // namespace orvex
