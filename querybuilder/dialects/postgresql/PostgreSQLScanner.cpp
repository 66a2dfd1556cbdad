/*
 * Splits PostgreSQL text into tokens. InitTables gives each start character a state, and NextToken
 * switches on that state to pick a reader. Readers collect the token with Take, which moves
 * CurrentChar on, and set token.Kind before they return. Words and operators then go through
 * CheckLiteral for the keyword lookup. Where a reader has to look ahead further than one
 * character, it calls Save first and Restore if the guess fails, so the next reader starts from
 * the same place.
 */
#include "querybuilder/dialects/postgresql/PostgreSQLScanner.h"

#include "querybuilder/dialects/postgresql/generated/PostgreSQLGrammar.h"

namespace orvex {

using namespace postgresql;

namespace {

enum TStart : int16_t { stWord, stBad, stNumber, stPoint, stColon, stString, stQuoted, stSingle, stOperator, stBackquote, stDollar };

// Letters are tested in lower case only, as in the other tests on CurrentChar here. 145 is left
// out because it counts as an operator character, and a negative value, the end of the text, fails
// every range and so ends the loop in ReadWord.
bool IsWordChar(int32_t c)
{
    return c == 0 || c == u'$' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || c == u'_' ||
           (c >= 127 && c <= 144) || c >= 146;
}

bool IsOperatorChar(int32_t c)
{
    // This list says what may continue an operator and the one in InitTables what may start it; a
    // character added to one belongs in the other as well. The range check comes before the
    // narrowing cast, which keeps the negative end mark out of the search.
    return c == 145 || (c >= 0 && c < 128 && std::u16string_view(u"!#%&*+-/<=>?@^|~").find(static_cast<char16_t>(c)) !=
                                                 std::u16string_view::npos);
}

// A dollar-quote tag reads like an identifier without "$".
bool IsTagStart(int32_t c)
{
    // Digits cannot open a tag, so "$1" fails as a dollar quote and is left for the parameter
    // branch of NextToken.
    return (c >= u'a' && c <= u'z') || c == u'_' || c >= 128;
}

bool IsTagChar(int32_t c)
{
    return IsTagStart(c) || (c >= u'0' && c <= u'9');
}

constexpr TqbKitScanner::TNumberKinds kNumbers{tkInteger, tkReal, tkUnrecognised, tkUnrecognised, false};

// The default stands for "]". A character newly given the stSingle state needs its own case here,
// or it comes out as a right bracket.
int32_t SingleKind(int32_t c)
{
    switch (c) {
    case u';': return tkSemicolon;
    case u',': return tkComma;
    case u'(': return tkLParen;
    case u')': return tkRParen;
    case u'[': return tkLBracket;
    default: return tkRBracket;
    }
}

} // namespace

void PostgreSQLScanner::InitTables()
{
    for (char16_t c = 1; c <= 32; ++c) {
        IgnoreSet.SetFlag(c);
        StartTable.SetState(c, stBad);
    }
    // Characters without an entry of their own, letters among them, start a word. The loop above
    // begins at 1, so character 0 is not ignored.
    StartTable.DefaultState = stWord;
    for (char16_t c = u'0'; c <= u'9'; ++c)
        StartTable.SetState(c, stNumber);
    StartTable.SetState(u'.', stPoint);
    StartTable.SetState(u':', stColon);
    StartTable.SetState(u'\'', stString);
    StartTable.SetState(u'"', stQuoted);
    StartTable.SetState(u'`', stBackquote);
    StartTable.SetState(u'$', stDollar);
    for (char16_t c : std::u16string_view(u";,()[]"))
        StartTable.SetState(c, stSingle);
    for (char16_t c : std::u16string_view(u"!#%&*+-/<=>?@^|~"))
        StartTable.SetState(c, stOperator);
    StartTable.SetState(145, stOperator);
    for (char16_t c : std::u16string_view(u"\\{}"))
        StartTable.SetState(c, stBad);
}

void PostgreSQLScanner::CheckLiteral(TtlToken& token)
{
    LookupKeyword(token, kPostgreSQLKeywords);
}

PostgreSQLScanner::TState PostgreSQLScanner::Save(const TtlToken& token)
{
    // The values follow the member order of TState. Only the length of the text is kept: reading
    // appends to the token, so Restore can undo it by cutting the text back. That holds for the
    // same token, as long as its text has not been replaced.
    return {LineNo, LineStart, CharPos, Buffer()->Pos(), CurrentChar, PendingLineBreaks, RawChar, token.Text.size()};
}

void PostgreSQLScanner::Restore(const TState& s, TtlToken& token)
{
    LineNo = s.LineNo;
    LineStart = s.LineStart;
    CharPos = s.CharPos;
    Buffer()->SetPos(s.BufferPos);
    CurrentChar = s.Current;
    PendingLineBreaks = s.Pending;
    RawChar = s.Raw;
    token.Text.resize(s.TextLength);
}

int32_t PostgreSQLScanner::Here()
{
    // The current character has already been fetched, so the buffer position stands one past it.
    // At the end there is no such character to step back over.
    return CurrentChar < 0 ? Buffer()->Length() : Buffer()->Pos() - 1;
}

// Start is the index of the token's first character, prefix included, so that a joined string
// keeps the E or N it began with. Text that ends before the closing quote gives tkUnrecognised.
void PostgreSQLScanner::ReadString(TtlToken& token, int32_t kind, bool escapes, int32_t start)
{
    bool joined = false;
    for (;;) {
        Take(); // the opening quote
        for (;;) {
            if (CurrentChar < 0) {
                token.Kind = tkUnrecognised;
                return;
            }
            // The character after a backslash is taken unseen, so \' does not close the string. If
            // the text ends right after the backslash, the check at the top of the loop handles
            // it.
            if (escapes && CurrentChar == u'\\') {
                Take();
                if (CurrentChar >= 0)
                    Take();
                continue;
            }
            const bool quote = CurrentChar == u'\'';
            Take();
            if (quote) {
                if (CurrentChar != u'\'')
                    break;
                Take(); // a doubled quote stands for one
            }
        }
        // The server joins a string with the next one only across a line break; parts split
        // by blanks alone stay two tokens, which the grammar refuses as the server does.
        const TState after = Save(token);
        bool lineBreak = false;
        while (IgnoreSet.Contains(CurrentChar)) {
            lineBreak = lineBreak || CurrentChar == 13;
            NextCh();
        }
        // No continuation follows, so the scanner goes back to just behind the closing quote and
        // the blanks are read again before the next token.
        if (!lineBreak || CurrentChar != u'\'') {
            Restore(after, token);
            break;
        }
        joined = true;
    }
    token.Kind = kind;
    if (joined) // the source span as written, line breaks and all
        token.Text = Buffer()->GetString(start, Here());
}

// Returns false with scanner and token as they were when no complete tag or no closing delimiter
// is found, so NextToken can try another reading.
bool PostgreSQLScanner::ReadDollarString(TtlToken& token)
{
    const TState at = Save(token);
    const int32_t start = Here();
    Take();
    if (IsTagStart(CurrentChar)) {
        while (IsTagChar(CurrentChar))
            Take();
    }
    if (CurrentChar != u'$') {
        Restore(at, token);
        return false;
    }
    Take();
    const std::u16string delimiter = Buffer()->GetString(start, Here());
    const std::u16string rest = Buffer()->GetString(Here(), Buffer()->Length());
    const std::size_t found = rest.find(delimiter);
    if (found == std::u16string::npos) {
        Restore(at, token);
        return false;
    }
    // For $a$x$a$ the delimiter is "$a$" and the body starts at index 3; the delimiter is found 1
    // further on, so end is 3 + 1 + 3 = 7.
    const int32_t end = Here() + static_cast<int32_t>(found + delimiter.size());
    while (Here() < end)
        Take();
    token.Text = Buffer()->GetString(start, end);
    token.Kind = tkString;
    return true;
}

// One letter is read before the word is classified: b, e, n or x counts as a prefix only with a
// quote directly behind it, otherwise it begins an ordinary word.
void PostgreSQLScanner::ReadWord(TtlToken& token)
{
    const int32_t start = Here();
    const int32_t first = CurrentChar;
    Take();
    if (CurrentChar == u'\'' && (first == u'b' || first == u'e' || first == u'x' || first == u'n')) {
        if (first == u'e') {
            ReadString(token, tkEscapeString, true, start);
            return;
        }
        if (first == u'n') {
            // A national string: a string to the server, kept with its prefix.
            ReadString(token, tkString, false, start);
            return;
        }
        // B'0101' and X'1F', bit strings in binary and in hex.
        const bool hex = first == u'x';
        Take();
        // Stops at the first character that is no digit of the base. B'012' breaks off at the 2
        // and is unrecognised, while an empty B'' is accepted.
        while (hex ? IsHexDigit(CurrentChar) : CurrentChar == u'0' || CurrentChar == u'1')
            Take();
        token.Kind = tkUnrecognised;
        if (CurrentChar == u'\'') {
            Take();
            token.Kind = tkBitString;
        }
        return;
    }
    if (first == u'u' && CurrentChar == u'&') {
        Take();
        if (CurrentChar == u'\'')
            ReadString(token, tkUnicodeString, false, start);
        else
            token.Kind = tkUnrecognised;
        return;
    }
    while (IsWordChar(CurrentChar))
        Take();
    token.Kind = tkIdentifier;
    CheckLiteral(token);
}

void PostgreSQLScanner::ReadOperator(TtlToken& token)
{
    Take();
    // A comment opener ends the run.
    while (IsOperatorChar(CurrentChar)) {
        // In "=--1" the run ends after "=", because the next two characters open a comment.
        const int32_t next = Buffer()->Peek();
        if ((CurrentChar == u'-' && next == u'-') || (CurrentChar == u'/' && next == u'*'))
            break;
        Take();
    }
    token.Kind = tkOperator;
    CheckLiteral(token);
}

void PostgreSQLScanner::NextToken(TtlToken& token)
{
    if (!OpenToken(token, tkUnrecognised, true, tkEOF))
        return;
    const int32_t c = CurrentChar;
    switch (StartTable.GetState(c)) {
    case stWord:
        ReadWord(token);
        return;
    case stDollar:
        // The order matters: a dollar-quoted string is tried first, then a parameter, and what
        // remains, such as a "$" without a closing delimiter, is read as a word.
        if (ReadDollarString(token))
            return;
        // "$1" is a positional parameter, as the server reads it: "$" and then its number, so
        // that a parameter written back reads as one again.
        if (Buffer()->Peek() >= u'0' && Buffer()->Peek() <= u'9') {
            Take();
            token.Kind = kwDollar;
            return;
        }
        ReadWord(token);
        return;
    case stNumber:
        // Only 0x followed by a quoted run of hex digits becomes tkHexString; a bare 0x is
        // unrecognised. Peek() is tested for both cases of the letter.
        if (c == u'0' && (Buffer()->Peek() == u'x' || Buffer()->Peek() == u'X')) {
            Take();
            Take();
            token.Kind = tkUnrecognised;
            if (CurrentChar != u'\'')
                return;
            Take();
            while (IsHexDigit(CurrentChar))
                Take();
            if (CurrentChar == u'\'') {
                Take();
                token.Kind = tkHexString;
            }
            return;
        }
        ReadNumber(token, kNumbers);
        return;
    case stPoint:
        ReadPoint(token, kNumbers, tkDotStar, tkDot);
        return;
    case stColon:
        Take();
        token.Kind = tkColon;
        if (CurrentChar == u':') {
            Take();
            token.Kind = tkCast;
        }
        return;
    case stString:
        ReadString(token, tkString, false, Here());
        return;
    case stQuoted:
        ReadQuoted(token, u'"', tkQuotedIdentifier, tkUnrecognised);
        return;
    case stBackquote:
        token.Kind = tkUnrecognised;
        for (int i = 0; i < 3; ++i) {
            if (CurrentChar != u'`')
                return;
            Take();
        }
        token.Kind = tkString;
        return;
    case stSingle:
        Take();
        token.Kind = SingleKind(c);
        return;
    case stOperator:
        ReadOperator(token);
        return;
    default:
        // The character is consumed even though it is refused, so the scanner moves forward.
        Take();
        token.Kind = tkUnrecognised;
        return;
    }
}

} // namespace orvex
