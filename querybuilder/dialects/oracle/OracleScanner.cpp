/*
 * Splits Oracle SQL text into tokens by looking at the first character of each one. InitTables
 * maps that character to a start state, and NextToken switches on the state to read the rest and
 * set the token's kind. Words then pass through CheckLiteral, which looks them up among the Oracle
 * keywords. The start states, the tables and SingleKind have to be changed together.
 */
#include "querybuilder/dialects/oracle/OracleScanner.h"

#include "querybuilder/dialects/oracle/generated/OracleGrammar.h"

namespace orvex {

using namespace oracle;

namespace {

enum TStart : int16_t {
    stWord,
    stBad,
    stN,
    stQuotedName,
    stString,
    stNumber,
    stPoint,
    stParameter,
    stBrace,
    stLess,
    stGreater,
    stBang,
    stBar,
    stSingle
};

// Tells whether a character may continue a name, which is wider than what may start one: digits,
// "_", "#" and "$" are accepted here but have other start states. Only lower-case letters are
// listed, so a capital continues a name only if it arrives already folded.
bool IsNameChar(int32_t c)
{
    return c == 0 || c == u'_' || c == u'#' || c == u'$' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
           c >= 126;
}

constexpr TqbKitScanner::TNumberKinds kNumbers{tkInteger, tkReal, tkHexNumber, tkInvalid, true};

// Expects a character that InitTables maps to stSingle. The default stands for "@", so a character
// added there without a case here would come out as tkAt.
int32_t SingleKind(int32_t c)
{
    switch (c) {
    case u';': return tkSemicolon;
    case u'/': return tkSlash;
    case u',': return tkComma;
    case u'(': return tkLParen;
    case u')': return tkRParen;
    case u'=': return tkEqual;
    case u'[': return tkLBracket;
    case u']': return tkRBracket;
    case u'+': return tkPlus;
    case u'-': return tkMinus;
    case u'*': return tkStar;
    default: return tkAt;
    }
}

} // namespace

void ORACLEScanner::InitTables()
{
    for (char16_t c = 1; c <= 32; ++c) {
        IgnoreSet.SetFlag(c);
        StartTable.SetState(c, stBad);
    }
    // Letters other than "n", and characters beyond ASCII, have no entry of their own and start a
    // word through this default.
    StartTable.DefaultState = stWord;
    for (char16_t c : std::u16string_view(u"#$%\\^_`}"))
        StartTable.SetState(c, stBad);
    // "n" needs its own state because it may open a national string such as N'abc'.
    StartTable.SetState(u'n', stN);
    StartTable.SetState(u'"', stQuotedName);
    StartTable.SetState(u'\'', stString);
    for (char16_t c = u'0'; c <= u'9'; ++c)
        StartTable.SetState(c, stNumber);
    StartTable.SetState(u'.', stPoint);
    for (char16_t c : std::u16string_view(u"?:&"))
        StartTable.SetState(c, stParameter);
    StartTable.SetState(u'{', stBrace);
    StartTable.SetState(u'<', stLess);
    StartTable.SetState(u'>', stGreater);
    StartTable.SetState(u'!', stBang);
    StartTable.SetState(u'|', stBar);
    for (char16_t c : std::u16string_view(u";/,()=[]+-*@"))
        StartTable.SetState(c, stSingle);
}

// Turns an identifier into a keyword token when its text is in the Oracle table.
void ORACLEScanner::CheckLiteral(TtlToken& token)
{
    LookupKeyword(token, kOracleKeywords);
}

void ORACLEScanner::NextToken(TtlToken& token)
{
    // Block comments do not nest: the first "*/" ends one, as on the server.
    if (!OpenToken(token, tkInvalid, false, tkEOF))
        return;
    // Kept because Take moves CurrentChar on, while the parameter and single-character cases still
    // need the first character.
    const int32_t c = CurrentChar;
    switch (StartTable.GetState(c)) {
    case stN:
        // Peeks without consuming, so a name such as "no" falls through to the word case intact.
        // For N'abc' the "n" is taken first, which leaves CurrentChar on the quote for ReadQuoted.
        if (Buffer()->Peek() == u'\'') {
            Take();
            ReadQuoted(token, u'\'', tkNationalString, tkInvalid);
            return;
        }
        [[fallthrough]];
    case stWord:
        Take();
        // The test for a negative value stops the loop at the end of the text.
        while (CurrentChar >= 0 && IsNameChar(CurrentChar))
            Take();
        token.Kind = tkIdentifier;
        CheckLiteral(token);
        return;
    case stQuotedName:
        ReadQuoted(token, u'"', tkQuotedIdentifier, tkInvalid);
        return;
    case stString:
        ReadQuoted(token, u'\'', tkString, tkInvalid);
        return;
    case stNumber:
        ReadNumber(token, kNumbers);
        return;
    case stPoint:
        ReadPoint(token, kNumbers, tkDotStar, tkDot);
        return;
    case stParameter: {
        // The marker alone decides the kind: ":id" and ":\"id\"" both give tkColonParameter. A
        // marker with no name after it keeps its kind too.
        const int32_t kind = c == u'?' ? tkQuestionParameter : c == u':' ? tkColonParameter : tkSubstitutionVariable;
        Take();
        token.Kind = kind;
        if (CurrentChar == u'"') {
            ReadQuoted(token, u'"', kind, tkInvalid);
            return;
        }
        while (CurrentChar >= 0 && IsNameChar(CurrentChar))
            Take();
        return;
    }
    case stBrace:
        ReadOdbcEscape(token, tkDatetimeEscape, tkInvalid);
        return;
    case stLess:
        Take();
        token.Kind = tkLess;
        // Takes the longest operator: "<>" and "<=" become one token, and any other follower is
        // left for the next call.
        if (CurrentChar == u'>' || CurrentChar == u'=') {
            token.Kind = CurrentChar == u'>' ? tkNotEqual : tkLessEqual;
            Take();
        }
        return;
    case stGreater:
        Take();
        token.Kind = tkGreater;
        if (CurrentChar == u'=') {
            Take();
            token.Kind = tkGreaterEqual;
        }
        return;
    case stBang:
        Take();
        // "!" has no meaning alone and stays invalid unless "=", "<" or ">" follows; "|" below
        // likewise needs a second "|".
        token.Kind = tkInvalid;
        if (CurrentChar == u'=' || CurrentChar == u'<' || CurrentChar == u'>') {
            token.Kind = CurrentChar == u'=' ? tkBangEqual : CurrentChar == u'<' ? tkNotLess : tkNotGreater;
            Take();
        }
        return;
    case stBar:
        Take();
        token.Kind = tkInvalid;
        if (CurrentChar == u'|') {
            Take();
            token.Kind = tkConcat;
        }
        return;
    case stSingle:
        Take();
        token.Kind = SingleKind(c);
        return;
    default:
        Take();
        token.Kind = tkInvalid;
        return;
    }
}

} // namespace orvex
