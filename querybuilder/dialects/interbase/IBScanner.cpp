/*
 * Splits InterBase SQL text into tokens. InitTables maps a first character to a start state, and
 * NextToken switches on that state to read the rest and set the token kind. The kinds and the
 * keyword table come in through the constructor, so a dialect derived from TIBScannerBase changes
 * them without touching the code here. A kind left at -1 switches its syntax off.
 */
#include "querybuilder/dialects/interbase/IBScanner.h"

#include "querybuilder/dialects/interbase/generated/InterbaseGrammar.h"

namespace orvex {

namespace {

enum TStart : int16_t { stBad, stLetter, stX, stQuotedName, stString, stNumber, stPoint, stBrace, stLess, stGreater, stBang,
                        stBar, stSingle };

// Lists lower-case ASCII letters only, like the letter range of the start table, so a change to
// the accepted letters has to be made in both places.
bool IsNameChar(int32_t c)
{
    return c == u'_' || c == u'$' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z');
}

// The macro ends at NotGreater, so At and HexString keep their default of -1. The scanner base
// holds a reference to this object, which is why it has static lifetime.
const TIBScanKinds kInterbaseKinds{ORVEX_IB_SCAN_KINDS(interbase)};

} // namespace

IBScanner::IBScanner() : TIBScannerBase(kInterbaseKinds, interbase::kInterbaseKeywords) {}

void TIBScannerBase::InitTables()
{
    for (char16_t c = 1; c <= 32; ++c)
        IgnoreSet.SetFlag(c);
    StartTable.DefaultState = stBad;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        StartTable.SetState(c, stLetter);
    StartTable.SetState(u'"', stQuotedName);
    StartTable.SetState(u'\'', stString);
    for (char16_t c = u'0'; c <= u'9'; ++c)
        StartTable.SetState(c, stNumber);
    StartTable.SetState(u'.', stPoint);
    StartTable.SetState(u'{', stBrace);
    StartTable.SetState(u'<', stLess);
    StartTable.SetState(u'>', stGreater);
    StartTable.SetState(u'!', stBang);
    StartTable.SetState(u'|', stBar);
    for (char16_t c : std::u16string_view(u";,()=+-*/~?:"))
        StartTable.SetState(c, stSingle);
    // Has to come after the letter loop, since it replaces the letter state of "x". Without a hex
    // string kind, "x" goes on starting a plain name.
    if (FKinds.HexString >= 0)
        StartTable.SetState(u'x', stX);
    if (FKinds.At >= 0)
        StartTable.SetState(u'@', stSingle);
}

void TIBScannerBase::CheckLiteral(TtlToken& token)
{
    LookupKeyword(token, FKeywords);
}

// The caller has already taken the first character. A negative CurrentChar ends the name, and the
// kind is set to Identifier before the keyword lookup runs on the token.
void TIBScannerBase::ReadName(TtlToken& token)
{
    while (CurrentChar >= 0 && IsNameChar(CurrentChar))
        Take();
    token.Kind = FKinds.Identifier;
    CheckLiteral(token);
}

void TIBScannerBase::NextToken(TtlToken& token)
{
    // Block comments do not nest: the first "*/" ends one, as on the server.
    if (!OpenToken(token, FKinds.Invalid, false, FKinds.Eof))
        return;
    const TIBScanKinds& k = FKinds;
    const TqbKitScanner::TNumberKinds numbers{k.Integer, k.Float, k.HexInteger, k.Invalid, true};
    // Kept from before any Take, because the single-character case still needs it after
    // CurrentChar has moved on.
    const int32_t c = CurrentChar;
    switch (StartTable.GetState(c)) {
    case stX:
        Take();
        // With hex strings on, x'1F' is one token, while x1 falls through and is read as a name.
        if (CurrentChar == u'\'') {
            // x'...': the text inside is not checked for hex digits.
            ReadQuoted(token, u'\'', k.HexString, k.Invalid);
            return;
        }
        ReadName(token);
        return;
    case stLetter:
        Take();
        ReadName(token);
        return;
    case stQuotedName:
        ReadQuoted(token, u'"', k.QuotedIdentifier, k.Invalid);
        return;
    case stString:
        ReadQuoted(token, u'\'', k.String, k.Invalid);
        return;
    case stNumber:
        ReadNumber(token, numbers);
        return;
    case stPoint:
        ReadPoint(token, numbers, k.DotStar, k.Dot);
        return;
    case stBrace:
        ReadOdbcEscape(token, k.DatetimeEscape, k.Invalid);
        return;
    case stLess:
        Take();
        token.Kind = k.Less;
        // Takes the longest match: "<>" and "<=" are one token each, and "<" before anything else
        // stands alone.
        if (CurrentChar == u'>' || CurrentChar == u'=') {
            token.Kind = CurrentChar == u'>' ? k.NotEqual : k.LessEqual;
            Take();
        }
        return;
    case stGreater:
        Take();
        token.Kind = k.Greater;
        if (CurrentChar == u'=') {
            Take();
            token.Kind = k.GreaterEqual;
        }
        return;
    case stBang:
        Take();
        // A "!" is valid only as the start of "!=", "!<" or "!>"; alone it stays Invalid.
        token.Kind = k.Invalid;
        if (CurrentChar == u'=' || CurrentChar == u'<' || CurrentChar == u'>') {
            token.Kind = CurrentChar == u'=' ? k.BangEqual : CurrentChar == u'<' ? k.NotLess : k.NotGreater;
            Take();
        }
        return;
    case stBar:
        Take();
        token.Kind = k.Invalid;
        if (CurrentChar == u'|') {
            Take();
            token.Kind = k.Concat;
        }
        return;
    case stSingle: {
        Take();
        switch (c) {
        case u';': token.Kind = k.Semicolon; break;
        case u',': token.Kind = k.Comma; break;
        case u'(': token.Kind = k.LParen; break;
        case u')': token.Kind = k.RParen; break;
        case u'=': token.Kind = k.Equal; break;
        case u'+': token.Kind = k.Plus; break;
        case u'-': token.Kind = k.Minus; break;
        case u'*': token.Kind = k.Star; break;
        case u'/': token.Kind = k.Slash; break;
        case u'~': token.Kind = k.Tilde; break;
        case u'?': token.Kind = k.Question; break;
        case u':': token.Kind = k.Colon; break;
        // "@" is the one other character InitTables can give the single state, and it does so only
        // when the At kind is set.
        default: token.Kind = k.At; break;
        }
        return;
    }
    default:
        // The unknown character is taken so that the next call starts behind it; otherwise the
        // scanner would stay on the same spot.
        Take();
        token.Kind = k.Invalid;
        return;
    }
}

} // namespace orvex
