/*
 * Splits DB2 SQL text into tokens with a hand-written state machine. InitTables maps a first
 * character to a start state; NextToken then follows Move one character at a time until no
 * transition fits, and EndKind turns the last state into a token kind. The state numbers are
 * therefore a contract between the start table, Move and EndKind, and must be changed together.
 * Matching is greedy and does not back up. Words that come out as plain identifiers go through
 * CheckLiteral, which may turn them into keywords.
 */
#include "querybuilder/dialects/db2/DB2Scanner.h"

#include "querybuilder/dialects/db2/generated/DB2Grammar.h"

#include <string_view>
#include <unordered_map>

namespace orvex {

using namespace db2;

namespace {

bool IsDigit(int32_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(int32_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f'); }
bool IsBlank(int32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }
bool IsSign(int32_t c) { return c == u'+' || c == u'-'; }
// Characters are tested lower-cased, so upper-case letters arrive as lower-case ones.
bool IsIdentChar(int32_t c)
{
    return c == 0 || c == u'#' || c == u'$' || c == u'@' || c == u'_' || IsDigit(c) || (c >= u'a' && c <= u'z') ||
           c >= 126;
}
// Inside a quoted text: anything but the closer and the end of the text.
bool IsOther(int32_t c, char16_t closer) { return c >= 0 && c != closer; }

// The next state from this state on the character, -1 when the token ends here.
int Move(int state, int32_t c)
{
    // States 1 to 7, 36, 37, 41, 43, 44 and 46 to 50 read numbers. "1.5e-3" runs 36, 41, 43, 46,
    // 50, 49 and ends as tkReal; ".5" enters through the dot state 71 and ends in 1.
    switch (state) {
    case 1: return IsDigit(c) ? 1 : c == u'e' ? 2 : -1;
    case 2: return IsDigit(c) ? 4 : IsSign(c) ? 3 : -1;
    case 3: return IsDigit(c) ? 4 : -1;
    case 4: return IsDigit(c) ? 4 : -1;
    case 5: return IsDigit(c) ? 7 : IsSign(c) ? 6 : -1;
    case 6: return IsDigit(c) ? 7 : -1;
    case 7: return IsDigit(c) ? 7 : -1;
    // States 8 to 17 and 40 read a braced d, t or ts escape with an optional n before the quote.
    // Each place that allows a blank takes at most one: "{ts '...'}" runs 8, 40, 10, 11, 13, 14,
    // 17.
    case 8: return IsBlank(c) ? 9 : c == u't' ? 40 : c == u'd' ? 10 : -1;
    case 9: return c == u't' ? 40 : c == u'd' ? 10 : -1;
    case 10: return IsBlank(c) ? 11 : c == u'\'' ? 13 : c == u'n' ? 12 : -1;
    case 11: return c == u'\'' ? 13 : c == u'n' ? 12 : -1;
    case 12: return c == u'\'' ? 13 : -1;
    case 13: return c == u'\'' ? 14 : IsOther(c, u'\'') ? 13 : -1;
    case 14: return IsBlank(c) ? 15 : c == u'}' ? 17 : c == u'\'' ? 16 : -1;
    case 15: return c == u'}' ? 17 : -1;
    case 16: return c == u'\'' ? 14 : IsOther(c, u'\'') ? 16 : -1;
    case 18: return IsIdentChar(c) ? 18 : -1;
    case 19: return c == u'"' ? 20 : IsOther(c, u'"') ? 19 : -1;
    case 20: return c == u'"' ? 21 : -1;
    case 21: return c == u'"' ? 20 : IsOther(c, u'"') ? 21 : -1;
    case 22: return IsHexDigit(c) ? 23 : -1;
    case 23: return IsHexDigit(c) ? 23 : -1;
    // The closing quote leads to an accepting state, yet another quote straight after it reopens
    // the text. 'it''s' goes 24, 25, 26, 25 and stays one token, with both inner quotes kept in
    // its text.
    case 24: return c == u'\'' ? 25 : IsOther(c, u'\'') ? 24 : -1;
    case 25: return c == u'\'' ? 26 : -1;
    case 26: return c == u'\'' ? 25 : IsOther(c, u'\'') ? 26 : -1;
    case 27: return c == u'\'' ? 28 : IsOther(c, u'\'') ? 27 : -1;
    case 28: return c == u'\'' ? 29 : -1;
    case 29: return c == u'\'' ? 28 : IsOther(c, u'\'') ? 29 : -1;
    case 31: return c == u'e' ? 32 : -1;
    case 32: return c == u'x' ? 33 : -1;
    case 33: return c == u'e' ? 34 : -1;
    case 34: return c == u'c' ? 35 : -1;
    case 36: return IsDigit(c) ? 36 : c == u'.' ? 41 : c == u'e' ? 5 : -1;
    // State 37 is a leading zero, the one place where x may start a hex string; a further digit
    // moves to 36, which has no such exit.
    case 37: return IsDigit(c) ? 36 : c == u'.' ? 41 : c == u'e' ? 5 : c == u'x' ? 22 : -1;
    case 38: return c == u'\'' ? 27 : IsIdentChar(c) ? 18 : -1;
    // The n must be tested before IsIdentChar, which would also accept it and send the word to 18,
    // off the path 39, 42, 45, 31 to 35 that reads end-exec.
    case 39: return c == u'n' ? 42 : IsIdentChar(c) ? 18 : -1;
    case 40: return IsBlank(c) ? 11 : c == u's' ? 10 : c == u'\'' ? 13 : c == u'n' ? 12 : -1;
    case 41: return IsDigit(c) ? 43 : c == u'e' ? 44 : -1;
    case 42: return c == u'd' ? 45 : IsIdentChar(c) ? 18 : -1;
    case 43: return IsDigit(c) ? 43 : c == u'e' ? 46 : -1;
    case 44: return IsDigit(c) ? 47 : IsSign(c) ? 48 : -1;
    case 45: return c == u'-' ? 31 : IsIdentChar(c) ? 18 : -1;
    case 46: return IsDigit(c) ? 49 : IsSign(c) ? 50 : -1;
    case 47: return IsDigit(c) ? 47 : -1;
    case 48: return IsDigit(c) ? 47 : -1;
    case 49: return IsDigit(c) ? 49 : -1;
    case 50: return IsDigit(c) ? 49 : -1;
    case 59: return c == u'|' ? 60 : -1;
    // A dot joins with a following digit or star, so ".*" is a single token.
    case 71: return IsDigit(c) ? 1 : c == u'*' ? 56 : -1;
    case 72: return c == u'>' ? 65 : c == u'=' ? 67 : -1;
    case 73: return c == u'=' ? 66 : c == u'>' ? 68 : c == u'<' ? 70 : -1;
    case 74: return c == u'=' ? 69 : -1;
    default: return -1;
    }
}

// The kind a token gets when it ends in this state.
int32_t EndKind(int state)
{
    // Ending in a state not listed here gives tkInvalid: a lone "|" stops in 59, a lone "!" in 73,
    // and an unclosed string in 24 or 26.
    switch (state) {
    case 1: case 4: case 7: case 41: case 43: case 47: case 49: return tkReal;
    case 17: return tkDatetimeEscape;
    case 18: case 38: case 39: case 42: case 45: return tkIdentifier;
    case 20: return tkQuotedIdentifier;
    case 23: return tkHexString;
    case 25: return tkString;
    case 28: return tkNationalString;
    case 30: return tkComma;
    case 35: return tkEndExec;
    case 36: case 37: return tkInteger;
    case 51: return tkSemicolon;
    case 52: return tkLParen;
    case 53: return tkRParen;
    case 54: return tkStar;
    case 55: return tkEqual;
    case 56: return tkDotStar;
    case 57: return tkPlus;
    case 58: return tkMinus;
    case 60: return tkConcat;
    case 61: return tkSlash;
    case 62: return tkPercent;
    case 63: return tkQuestion;
    case 64: return tkColon;
    case 65: return tkNotEqual;
    case 66: return tkBangEqual;
    case 67: return tkLessEqual;
    case 68: return tkNotGreater;
    case 69: return tkGreaterEqual;
    case 70: return tkNotLess;
    case 71: return tkDot;
    case 72: return tkLess;
    case 74: return tkGreater;
    default: return tkInvalid;
    }
}

} // namespace

void DB2Scanner::InitTables()
{
    for (char16_t c = 1; c <= 32; ++c) {
        IgnoreSet.SetFlag(c);
        StartTable.SetState(c, 0);
    }
    // Characters without an entry of their own start an identifier. Those that cannot belong to
    // one therefore need an explicit state, either 0 below or one from kStarts.
    StartTable.DefaultState = 18;
    // State 0 has no transitions and no kind, so each of these becomes a one-character tkInvalid
    // token.
    for (char16_t c : std::u16string_view(u"&[\\]^`}"))
        StartTable.SetState(c, 0);
    static constexpr struct {
        char16_t Char;
        int16_t State;
    } kStarts[] = {{u'!', 73}, {u'"', 19}, {u'%', 62}, {u'\'', 24}, {u'(', 52}, {u')', 53}, {u'*', 54},
                   {u'+', 57}, {u',', 30}, {u'-', 58}, {u'.', 71},  {u'/', 61}, {u'0', 37}, {u':', 64},
                   {u';', 51}, {u'<', 72}, {u'=', 55}, {u'>', 74},  {u'?', 63}, {u'e', 39}, {u'n', 38},
                   {u'{', 8},  {u'|', 59}};
    for (const auto& s : kStarts)
        StartTable.SetState(s.Char, s.State);
    // Zero is left out because kStarts gives it state 37.
    for (char16_t c = u'1'; c <= u'9'; ++c)
        StartTable.SetState(c, 36);
}

void DB2Scanner::NextToken(TtlToken& token)
{
    if (SkipBlanksAndComments(token, tkInvalid, false))
        return;
    StartToken(token);
    // Cleared before the end test, so the tkEOF token carries empty text.
    token.Text.clear();
    if (CurrentChar < 0) {
        token.Kind = tkEOF;
        return;
    }
    // The text collects RawChar to keep the original spelling, while states are chosen on the
    // lower-cased CurrentChar.
    auto take = [&] {
        token.Text.push_back(RawChar);
        NextCh();
    };
    int state = StartTable.GetState(CurrentChar);
    // The first character is taken whatever its state, so a call always moves forward, even on an
    // unusable character.
    take();
    // Move looks at CurrentChar before it is taken, so the character that ends a token is left to
    // begin the next one.
    for (int next = Move(state, CurrentChar); next >= 0; next = Move(state, CurrentChar)) {
        take();
        state = next;
    }
    token.Kind = EndKind(state);
    // Quoted identifiers have their own kind and skip this step, so a quoted keyword remains a
    // name.
    if (token.Kind == tkIdentifier)
        CheckLiteral(token);
}

void DB2Scanner::CheckLiteral(TtlToken& token)
{
    // Keywords are plain ASCII: a word with another character is none.
    std::u16string lowered;
    lowered.reserve(token.Text.size());
    for (char16_t c : token.Text) {
        if (c > 127)
            return;
        // Just the lookup copy is lowered; token.Text keeps its case.
        lowered.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
    }
    // A negative result means no keyword, and the token stays tkIdentifier.
    const int32_t kind = kDB2Keywords.Find(lowered);
    if (kind >= 0)
        token.Kind = kind;
}

} // namespace orvex
