/*
 * Reads MySQL text one token per NextToken call. A call first drops blanks and comments, then
 * looks up the current character in StartTable, which InitTables fills, and the state found there
 * picks the reader for the rest of the token. Letter tests use CurrentChar and expect lower case,
 * while strings compare quotes and backslashes through RawChar. Where one character of lookahead
 * is not enough, Save and Restore rewind the input. Text that forms no token comes out as
 * tkUnrecognised.
 */
#include "querybuilder/dialects/mysql/MySQLScanner.h"

#include "querybuilder/dialects/mysql/generated/MySQLGrammar.h"

namespace orvex {

using namespace mysql;

namespace {

enum TStart : int16_t {
    stWord,
    stBad,
    stNumber,
    stPoint,
    stApostrophe,
    stDoubleQuote,
    stBackquote,
    stBrace,
    stParameter,
    stSingle,
    stLess,
    stGreater,
    stBang
};

// Only lower-case letters are listed, so the argument must be CurrentChar and not a character
// peeked from the buffer. Zero and everything from 126 up count as part of a name, so national
// letters need no table. The negative end-of-input value fails every test here.
bool IsWordChar(int32_t c)
{
    return c == 0 || c == u'$' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 126;
}

constexpr TqbKitScanner::TNumberKinds kNumbers{tkInteger, tkFloat, tkHexInteger, tkUnrecognised, true};

// Must have a case for each character InitTables marks stSingle, except "%", which is the default.
// A new single-character operator added to the table alone would be reported as tkPercent.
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
    case u'/': return tkSlash;
    default: return tkPercent;
    }
}

} // namespace

void MYSQLScanner::InitTables()
{
    // Characters 1 to 32 are ignored and also marked stBad. Zero is in neither group, so it starts
    // a word, in line with IsWordChar.
    for (char16_t c = 1; c <= 32; ++c) {
        IgnoreSet.SetFlag(c);
        StartTable.SetState(c, stBad);
    }
    // Whatever gets no state of its own below starts a word: letters, "_", "$" and all characters
    // beyond ASCII.
    StartTable.DefaultState = stWord;
    for (char16_t c = u'0'; c <= u'9'; ++c)
        StartTable.SetState(c, stNumber);
    StartTable.SetState(u'.', stPoint);
    StartTable.SetState(u'\'', stApostrophe);
    StartTable.SetState(u'"', stDoubleQuote);
    StartTable.SetState(u'`', stBackquote);
    StartTable.SetState(u'{', stBrace);
    for (char16_t c : std::u16string_view(u"?:@"))
        StartTable.SetState(c, stParameter);
    for (char16_t c : std::u16string_view(u";,()*=+-/%"))
        StartTable.SetState(c, stSingle);
    StartTable.SetState(u'<', stLess);
    StartTable.SetState(u'>', stGreater);
    StartTable.SetState(u'!', stBang);
    for (char16_t c : std::u16string_view(u"#&[\\]^|}"))
        StartTable.SetState(c, stBad);
}

// NextToken sets tkIdentifier before calling this, so the lookup has to change the kind only for
// words found in kMySQLKeywords.
void MYSQLScanner::CheckLiteral(TtlToken& token)
{
    LookupKeyword(token, kMySQLKeywords);
}

// Records the reading position but not the token. A caller that has already taken characters into
// a token must clear its text after Restore, as the 0b branch of NextToken does.
MYSQLScanner::TState MYSQLScanner::Save()
{
    return {LineNo, LineStart, CharPos, Buffer()->Pos(), CurrentChar, PendingLineBreaks, RawChar};
}

void MYSQLScanner::Restore(const TState& s)
{
    LineNo = s.LineNo;
    LineStart = s.LineStart;
    CharPos = s.CharPos;
    // The buffer position and the two current characters have to go back together, or the next
    // step would read on from a different place than CurrentChar shows.
    Buffer()->SetPos(s.BufferPos);
    CurrentChar = s.Current;
    PendingLineBreaks = s.Pending;
    RawChar = s.Raw;
}

void MYSQLScanner::ReadBlockComment(TtlToken& token, bool keep)
{
    // At the character after "/*". The first "*/" ends the comment, as on the server.
    for (;;) {
        if (CurrentChar < 0) {
            token.Kind = tkUnrecognised; // the server refuses an unterminated comment
            return;
        }
        const bool star = CurrentChar == u'*';
        Take();
        if (star && CurrentChar == u'/') {
            Take();
            // tkEOF here only means that nothing is to be reported; SkipBlanksAndComments tests
            // for tkUnrecognised and otherwise goes on skipping.
            token.Kind = keep ? tkUnrecognised : tkEOF;
            return;
        }
    }
}

bool MYSQLScanner::SkipBlanksAndComments(TtlToken& token)
{
    for (;;) {
        SkipIgnoredChars();
        // With comments disabled their marks reach NextToken: "#" becomes unrecognised, "-" and
        // "/" become operators.
        if (!CommentsEnabled)
            return false;
        if (CurrentChar == u'#') {
            while (CurrentChar >= 0 && CurrentChar != 13)
                NextCh();
            continue;
        }
        if (CurrentChar == u'-' && Buffer()->Peek() == u'-') {
            // Only a blank, a control character or the end after "--" makes a comment:
            // "5--3" is 5 minus minus 3.
            const TState at = Save();
            NextCh();
            NextCh();
            // End of input is negative and so passes as a comment. After Restore the first "-" is
            // read again and becomes a tkMinus of its own.
            if (CurrentChar > 32 && CurrentChar != 127) {
                Restore(at);
                return false;
            }
            while (CurrentChar >= 0 && CurrentChar != 13)
                NextCh();
            continue;
        }
        if (CurrentChar == u'/' && Buffer()->Peek() == u'*') {
            // The token begins at the slash, before it is known whether the comment is skipped, so
            // that an unterminated or executable one is reported from its start.
            Begin(token);
            Take();
            Take();
            // "/*!" holds text the server runs: never skipped.
            const bool executable = CurrentChar == u'!';
            ReadBlockComment(token, executable);
            if (token.Kind == tkUnrecognised)
                return true;
            continue;
        }
        return false;
    }
}

// Starts on the opening quote, also when NextToken has already taken an x, b or n prefix, and
// yields tkString with the quotes and escapes still in the text. Input that ends before the
// closing quote yields tkUnrecognised.
void MYSQLScanner::ReadString(TtlToken& token, char16_t quote)
{
    Take();
    for (;;) {
        if (CurrentChar < 0) {
            token.Kind = tkUnrecognised;
            return;
        }
        if (RawChar == u'\\') {
            Take();
            // The character after a backslash is taken unseen, so in 'a\'b' the middle quote does
            // not close the string. A backslash at the very end leaves nothing to take.
            if (CurrentChar >= 0)
                Take();
            continue;
        }
        const bool close = RawChar == quote;
        Take();
        if (close) {
            if (CurrentChar < 0 || RawChar != quote) {
                token.Kind = tkString;
                return;
            }
            Take(); // a doubled quote stands for one
        }
    }
}

void MYSQLScanner::ReadParameterName(TtlToken& token)
{
    // ReadQuoted sets the kind itself, so the parameter kind chosen by NextToken is passed on to
    // survive a quoted name. Without a name the token is just its mark, as with a plain "?".
    const int32_t kind = token.Kind;
    if (CurrentChar == u'`' || (AnsiQuotes() && CurrentChar == u'"')) {
        ReadQuoted(token, static_cast<char16_t>(CurrentChar), kind, tkUnrecognised);
        return;
    }
    while (CurrentChar >= 0 && IsWordChar(CurrentChar))
        Take();
}

void MYSQLScanner::NextToken(TtlToken& token)
{
    if (SkipBlanksAndComments(token))
        return;
    Begin(token);
    if (CurrentChar < 0) {
        token.Kind = tkEOF;
        return;
    }
    const int32_t c = CurrentChar;
    switch (StartTable.GetState(c)) {
    case stWord:
        Take();
        // X'41', B'0101' and N'text' are literals, never a name with a string alias after it.
        if ((c == u'x' || c == u'b' || c == u'n') && CurrentChar == u'\'') {
            ReadString(token, u'\'');
            return;
        }
        while (CurrentChar >= 0 && IsWordChar(CurrentChar))
            Take();
        token.Kind = tkIdentifier;
        CheckLiteral(token);
        return;
    case stNumber:
        // Peek is tested for both cases because it is not folded as CurrentChar is.
        if (c == u'0' && (Buffer()->Peek() == u'b' || Buffer()->Peek() == u'B')) {
            // 0b0101 is a bit value when nothing of a name follows its digits.
            const TState at = Save();
            Take();
            Take();
            bool digits = false;
            while (CurrentChar == u'0' || CurrentChar == u'1') {
                Take();
                digits = true;
            }
            if (digits && !(CurrentChar >= 0 && IsWordChar(CurrentChar))) {
                token.Kind = tkHexInteger;
                return;
            }
            // For 0b12 the digit 2 follows the 1, so the attempt is undone, the collected text
            // dropped and reading starts over at the 0 with ReadNumber.
            Restore(at);
            token.Text.clear();
        }
        ReadNumber(token, kNumbers);
        return;
    case stPoint:
        ReadPoint(token, kNumbers, tkDotStar, tkDot);
        return;
    case stApostrophe:
        ReadString(token, u'\'');
        return;
    case stDoubleQuote:
        if (AnsiQuotes())
            ReadQuoted(token, u'"', tkDoubleQuotedIdentifier, tkUnrecognised);
        else
            ReadString(token, u'"');
        return;
    case stBackquote:
        ReadQuoted(token, u'`', tkQuotedIdentifier, tkUnrecognised);
        return;
    case stBrace:
        ReadOdbcEscape(token, tkDatetimeEscape, tkUnrecognised);
        return;
    case stParameter:
        token.Kind = c == u'?' ? tkQuestionParameter : c == u':' ? tkColonParameter : tkAtParameter;
        Take();
        ReadParameterName(token);
        return;
    case stSingle:
        Take();
        token.Kind = SingleKind(c);
        return;
    case stLess:
        Take();
        token.Kind = tkLess;
        // The longest operator wins: "<=>" passes through tkLess and tkLessEqual before it ends as
        // tkNullSafeEqual.
        if (CurrentChar == u'>') {
            Take();
            token.Kind = tkNotEqual;
        } else if (CurrentChar == u'=') {
            Take();
            token.Kind = tkLessEqual;
            if (CurrentChar == u'>') {
                Take();
                token.Kind = tkNullSafeEqual;
            }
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
        token.Kind = tkUnrecognised;
        if (CurrentChar == u'=' || CurrentChar == u'<' || CurrentChar == u'>') {
            token.Kind = CurrentChar == u'=' ? tkBangEqual : CurrentChar == u'<' ? tkNotLess : tkNotGreater;
            Take();
        }
        return;
    default:
        // One character is always taken, so the scanner moves forward even on input it cannot use.
        Take();
        token.Kind = tkUnrecognised;
        return;
    }
}

} // namespace orvex
