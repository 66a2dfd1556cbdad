/*
 * Reads the lexical pieces that SQL dialects have in common, character by character, into a
 * token's text and kind. A token is opened first, which skips blanks and comments, and then the
 * reader that fits the current character finishes it. Take appends through the shared pointer
 * FTokenText, so a token has to be begun before the first Take and must stay alive while it is
 * read. Malformed input yields a token of the bad kind with the text taken so far; the position
 * moves back only when a slash or dash turns out not to open a comment.
 */
#include "querybuilder/dialects/common/ScannerKit.h"

namespace orvex {

void TqbKitScanner::Begin(TtlToken& token)
{
    StartToken(token);
    token.Text.clear();
    FTokenText = &token.Text;
}

bool TqbKitScanner::OpenToken(TtlToken& token, int32_t badKind, bool nestedBlocks, int32_t eofKind)
{
    if (SkipBlanksAndComments(token, badKind, nestedBlocks))
        return false;
    // SkipComment uses this same token as scratch space, so it may still hold a skipped comment or
    // a lone slash; beginning again clears that.
    Begin(token);
    if (CurrentChar < 0) {
        token.Kind = eofKind;
        return false;
    }
    return true;
}

// Loops because blanks and comments may alternate in any number. With CommentsEnabled off, a
// comment opener is left in place for the operator rules.
bool TqbKitScanner::SkipBlanksAndComments(TtlToken& token, int32_t badKind, bool nestedBlocks, bool dashDash)
{
    for (;;) {
        SkipIgnoredChars();
        if (!CommentsEnabled)
            return false;
        switch (SkipComment(token, badKind, nestedBlocks, dashDash)) {
        case crNone: return false;
        case crUnterminated: return true;
        case crSkipped: break;
        }
    }
}

TqbKitScanner::TCommentResult TqbKitScanner::SkipComment(TtlToken& token, int32_t badKind, bool nestedBlocks,
                                                         bool dashDash)
{
    if (CurrentChar != u'/' && !(dashDash && CurrentChar == u'-'))
        return crNone;
    // One character is not enough to tell a comment from a division or minus sign, so the whole
    // reading position is saved before the second is looked at. A new piece of position state in
    // the base scanner would have to be saved and restored here too.
    const int32_t savedLineNo = LineNo, savedLineStart = LineStart, savedCharPos = CharPos;
    const int32_t savedBufferPos = Buffer()->Pos(), savedCurrent = CurrentChar, savedPending = PendingLineBreaks;
    const char16_t savedRaw = RawChar;
    Begin(token);
    const int32_t opener = CurrentChar;
    Take();
    const bool block = opener == u'/' && CurrentChar == u'*';
    const bool line = opener == u'-' && CurrentChar == u'-';
    if (!block && !line) {
        LineNo = savedLineNo;
        LineStart = savedLineStart;
        CharPos = savedCharPos;
        Buffer()->SetPos(savedBufferPos);
        CurrentChar = savedCurrent;
        RawChar = savedRaw;
        PendingLineBreaks = savedPending;
        return crNone;
    }
    Take();
    int32_t breaks = 0;
    if (line) {
        while (CurrentChar >= 0 && CurrentChar != 13)
            NextCh();
        if (CurrentChar < 0)
            return crSkipped; // a comment on the last line ends the text
        PendingLineBreaks = 1;
        NextCh();
        return crSkipped;
    }
    int depth = 1;
    for (;;) {
        if (CurrentChar < 0) {
            // Every server refuses it: the rest of the text becomes one bad token.
            token.Kind = badKind;
            return crUnterminated;
        }
        if (CurrentChar == 13)
            ++breaks;
        if (CurrentChar == u'*') {
            Take();
            if (CurrentChar == u'/') {
                Take();
                if (--depth == 0)
                    break;
            }
            continue;
        }
        if (nestedBlocks && CurrentChar == u'/') {
            Take();
            if (CurrentChar == u'*') {
                Take();
                ++depth;
            }
            continue;
        }
        Take();
    }
    // The line breaks inside come back as CR characters before the next character.
    PendingLineBreaks = breaks;
    return crSkipped;
}

// Appends without clearing, so a prefix already taken, such as the start of an ODBC escape, stays
// in the text. Both characters of a doubled closer are kept: 'it''s' is stored exactly as written,
// outer quotes included.
void TqbKitScanner::ReadQuoted(TtlToken& token, char16_t closer, int32_t kind, int32_t badKind)
{
    FTokenText = &token.Text;
    Take();
    for (;;) {
        if (CurrentChar < 0) {
            token.Kind = badKind;
            return;
        }
        // Decided before Take, which replaces RawChar with the next character.
        const bool close = RawChar == closer;
        Take();
        if (close) {
            if (RawChar != closer || CurrentChar < 0) {
                token.Kind = kind;
                return;
            }
            Take();
        }
    }
}

// Expects to stand on the "e". What was taken is not given back on failure, so "1e+" becomes one
// bad token.
bool TqbKitScanner::ReadExponent()
{
    Take();
    if (CurrentChar == u'+' || CurrentChar == u'-')
        Take();
    if (!IsDigit(CurrentChar))
        return false;
    while (IsDigit(CurrentChar))
        Take();
    return true;
}

void TqbKitScanner::ReadNumber(TtlToken& token, const TNumberKinds& kinds)
{
    FTokenText = &token.Text;
    const bool leadingZero = CurrentChar == u'0';
    Take();
    // "0x1f" is hex and "0x" alone is bad. When HexPrefix is off, "0x1f" gives the integer "0" and
    // the "x" starts the next token.
    if (kinds.HexPrefix && leadingZero && CurrentChar == u'x') {
        Take();
        if (!IsHexDigit(CurrentChar)) {
            token.Kind = kinds.Bad;
            return;
        }
        while (IsHexDigit(CurrentChar))
            Take();
        token.Kind = kinds.Hex;
        return;
    }
    while (IsDigit(CurrentChar))
        Take();
    if (CurrentChar == u'.') {
        Take();
        while (IsDigit(CurrentChar))
            Take();
        // ReadExponent runs only when an "e" follows, so "12." and "12.5" are real, while "12.e"
        // is bad.
        token.Kind = CurrentChar == u'e' && !ReadExponent() ? kinds.Bad : kinds.Real;
        return;
    }
    if (CurrentChar == u'e') {
        token.Kind = ReadExponent() ? kinds.Real : kinds.Bad;
        return;
    }
    token.Kind = kinds.Integer;
}

void TqbKitScanner::ReadPoint(TtlToken& token, const TNumberKinds& kinds, int32_t dotStarKind, int32_t dotKind)
{
    Take();
    if (IsDigit(CurrentChar)) {
        ReadFraction(token, kinds);
    } else if (CurrentChar == u'*') {
        Take();
        token.Kind = dotStarKind;
    } else {
        token.Kind = dotKind;
    }
}

// Take is used without setting FTokenText, so the token must have been begun.
void TqbKitScanner::ReadOperator(TtlToken& token, const TOperatorKinds& kinds)
{
    const int32_t c = CurrentChar;
    Take();
    token.Kind = kinds.Bad;
    if (c == u'<') {
        token.Kind = CurrentChar == u'>' ? kinds.NotEqual : CurrentChar == u'=' ? kinds.LessEqual : kinds.Less;
        // The second character is taken only if the kind differs from the one-character kind, so
        // the table must give "<" a number different from "<>" and "<=", and likewise ">" from
        // ">=".
        if (token.Kind != kinds.Less)
            Take();
    } else if (c == u'>') {
        token.Kind = CurrentChar == u'=' ? kinds.GreaterEqual : kinds.Greater;
        if (token.Kind != kinds.Greater)
            Take();
    } else if (c == u'!') {
        if (CurrentChar == u'=' || CurrentChar == u'>' || CurrentChar == u'<') {
            token.Kind = CurrentChar == u'=' ? kinds.BangEqual : CurrentChar == u'>' ? kinds.NotGreater : kinds.NotLess;
            Take();
        }
    } else if (CurrentChar == u'|') {
        Take();
        token.Kind = kinds.Concat;
    }
}

void TqbKitScanner::ReadFraction(TtlToken& token, const TNumberKinds& kinds)
{
    FTokenText = &token.Text;
    while (IsDigit(CurrentChar))
        Take();
    token.Kind = CurrentChar == u'e' && !ReadExponent() ? kinds.Bad : kinds.Real;
}

// Accepts forms such as {d '...'}, {t '...'} and {ts '...'}, with at most one blank at each gap
// and an optional "n" before the quote. The kind is bad from the start, so each early return
// leaves a bad token: for "{x" it holds just the brace.
void TqbKitScanner::ReadOdbcEscape(TtlToken& token, int32_t kind, int32_t badKind)
{
    FTokenText = &token.Text;
    auto separator = [this] {
        return CurrentChar == 9 || CurrentChar == 10 || CurrentChar == 13 || CurrentChar == 32;
    };
    token.Kind = badKind;
    Take();
    if (separator())
        Take();
    if (CurrentChar == u'd') {
        Take();
    } else if (CurrentChar == u't') {
        Take();
        if (CurrentChar == u's')
            Take();
    } else {
        return;
    }
    if (separator())
        Take();
    if (CurrentChar == u'n')
        Take();
    if (CurrentChar != u'\'')
        return;
    ReadQuoted(token, u'\'', kind, badKind);
    if (token.Kind != kind)
        return;
    // The closed quote has set the good kind; it is withdrawn until the closing brace is found.
    token.Kind = badKind;
    if (separator())
        Take();
    if (CurrentChar != u'}')
        return;
    Take();
    token.Kind = kind;
}

// Works on a lowered copy, so the token's text keeps its case and the table must hold lower-case
// words. When nothing is found, the kind set by the caller stays.
void TqbKitScanner::LookupKeyword(TtlToken& token, const TqbKeywordTable& table)
{
    std::u16string lower(token.Text);
    for (char16_t& c : lower) {
        if (c > 127)
            return; // keywords are plain ASCII: no case mapping may turn a word into one
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    }
    const int32_t kind = table.Find(lower);
    if (kind >= 0)
        token.Kind = kind;
}

} // namespace orvex
