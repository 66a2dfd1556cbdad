/*
 * Turns a whole SQL text into a token list in one pass. SetText fills a temporary buffer and reads
 * the first character ahead, then calls the dialect's NextToken until it reports kind 0. NextToken
 * works on the shared cursor (CurrentChar, RawChar, CharPos and the line fields), which NextCh
 * advances one character at a time. Matching uses the folded CurrentChar, while token text is
 * collected from RawChar, so typed case survives.
 */
#include "querybuilder/core/Scanner.h"

#include <unicode/uchar.h>

namespace orvex {

// The end index is exclusive and both bounds are clamped: with five characters, (3, 99) gives the
// last two and (4, 2) gives an empty text.
std::u16string TtlBuffer::GetString(int32_t from, int32_t to) const
{
    from = std::max<int32_t>(0, std::min(from, Length()));
    to = std::max<int32_t>(from, std::min(to, Length()));
    return FText.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

void TtlBuffer::SetPos(int32_t pos)
{
    if (pos == FPos)
        return;
    // A negative position is taken as the start.
    FPos = pos < 0 ? 0 : (pos >= Length() ? Length() : pos);
}

// The end marker -1 is outside the range, so it gets DefaultState too.
int16_t TtlStartTable::GetState(int32_t c) const
{
    if (c >= 0 && c < 65536) {
        const int i = IndexOf(static_cast<char16_t>(c));
        if (i >= 0)
            return FStates[static_cast<std::size_t>(i)];
    }
    return DefaultState;
}

void TtlStartTable::SetState(char16_t c, int16_t state)
{
    const int i = IndexOf(c);
    if (i >= 0)
        FStates[static_cast<std::size_t>(i)] = state;
    else
        Add(c, state);
}

int TtlStartTable::IndexOf(char16_t c) const
{
    for (std::size_t i = 0; i < FChars.size(); ++i)
        if (FChars[i] == c)
            return static_cast<int>(i);
    return -1;
}

// Does not look for an existing entry; IndexOf finds the first match, so a second entry for the
// same character would have no effect. Both vectors must grow together, since a character and its
// state share an index.
void TtlStartTable::Add(char16_t c, int16_t state)
{
    if (FChars.size() == FChars.capacity()) {
        FChars.reserve(FChars.size() + 32);
        FStates.reserve(FStates.size() + 32);
    }
    FChars.push_back(c);
    FStates.push_back(state);
}

TtlBaseScanner::TtlBaseScanner()
{
    IgnoreSet.SetFlag(u' ');
}

void TtlBaseScanner::SetText(std::u16string_view text)
{
    FBuffer = std::make_unique<TtlBuffer>();
    FBuffer->SetText(text);
    // One before the text, so that the NextCh below lands on index 0.
    CharPos = -1;
    LineNo = 1;
    LineStart = 0;
    PendingLineBreaks = 0;
    NextCh();
    FTokens.clear();
    // Most tokens are a few characters long.
    FTokens.reserve(text.size() / 4 + 2);
    for (;;) {
        FTokens.emplace_back();
        TtlToken& token = FTokens.back();
        NextToken(token);
        // The loop ends only here, so every NextToken must eventually give kind 0 at the end of
        // the text. That token stays last in the list, where GetToken relies on it.
        if (token.Kind == 0)
            break;
        if (token.Text.find(u'\r') != std::u16string::npos)
            KeepTypedLineBreaks(token);
    }
    FTokens.back().Text = u"EOF";
    FBuffer.reset();
}

void TtlBaseScanner::KeepTypedLineBreaks(TtlToken& token) const
{
    // The characters reach the state machine with every line break as one CR, but a literal or a
    // quoted name means what was typed: its text takes the line breaks back from the raw text.
    // Only when the text is exactly the raw one with its breaks normalised; else it stays.
    std::u16string typed;
    typed.reserve(token.Text.size() + 8);
    int32_t at = token.Position;
    const int32_t length = FBuffer->Length();
    auto raw = [&](int32_t i) { return i < length ? FBuffer->At(i) : -1; };
    for (const char16_t c : token.Text) {
        const int32_t r = raw(at);
        // A raw CR LF stands for one CR in the token, so "a", CR, "b" over a raw "a", CR, LF, "b"
        // regains its LF.
        if (c == u'\r' && r == 13 && raw(at + 1) == 10) {
            typed += u"\r\n";
            at += 2;
        } else if (c == u'\r' && (r == 13 || r == 10)) {
            typed += static_cast<char16_t>(r);
            ++at;
        } else if (r == c) {
            typed += c;
            ++at;
        } else {
            return;
        }
    }
    token.Text = std::move(typed);
}

const TtlToken& TtlBaseScanner::GetToken(int index) const
{
    if (index < 0 || index >= static_cast<int>(FTokens.size()))
        return FTokens.back();
    return FTokens[static_cast<std::size_t>(index)];
}

void TtlBaseScanner::NextCh()
{
    int32_t c;
    // Breaks kept from a comment are replayed without moving CharPos or LineNo, because both
    // advanced when the comment was read.
    if (PendingLineBreaks > 0) {
        c = 13;
        --PendingLineBreaks;
    } else {
        c = FBuffer->Read();
        ++CharPos;
        // An LF directly before a CR stays 10, and the CR then counts the break, so the pair adds
        // one line, not two.
        if (c == 10 && FBuffer->Peek() != 13)
            c = 13;
        if (c == 13) {
            if (FBuffer->Peek() == 10) {
                FBuffer->Read();
                ++CharPos;
            }
            ++LineNo;
            LineStart = CharPos + 1;
        }
    }
    if (c < 0) {
        RawChar = 0;
        CurrentChar = -1;
        return;
    }
    RawChar = static_cast<char16_t>(c);
    // Surrogate halves are left as they are; every other unit is lower-cased on its own.
    CurrentChar = (c >= 0xD800 && c <= 0xDFFF) ? c : static_cast<int32_t>(u_tolower(c));
    if (CurrentChar > 0xFFFF)
        CurrentChar = c;
}

void TtlBaseScanner::StartToken(TtlToken& token) const
{
    token.Position = CharPos;
    token.Column = CharPos - LineStart + 1;
    token.Line = LineNo;
    token.Text.clear();
    if (CurrentChar >= 0)
        token.Text += RawChar;
}

void TtlBaseScanner::SkipIgnoredChars()
{
    if (!SkipIgnored)
        return;
    while (IgnoreSet.Contains(CurrentChar))
        NextCh();
}

bool TtlBaseScanner::SkipComment()
{
    // CurrentChar must be the possible opener.
    if (!CommentsEnabled || (CurrentChar != u'/' && CurrentChar != u'-'))
        return false;
    const int32_t savedLineNo = LineNo, savedLineStart = LineStart, savedCharPos = CharPos;
    const int32_t savedBufferPos = FBuffer->Pos(), savedCurrent = CurrentChar;
    const char16_t savedRaw = RawChar;
    const int32_t savedPending = PendingLineBreaks;
    const int32_t opener = CurrentChar;
    NextCh();
    const bool block = opener == u'/' && CurrentChar == u'*';
    const bool line = opener == u'-' && CurrentChar == u'-';
    if (!block && !line) {
        // Not a comment: undo the look-ahead, the line counted by a peeked line break included.
        LineNo = savedLineNo;
        LineStart = savedLineStart;
        CharPos = savedCharPos;
        // The look-ahead may have consumed two units, CR and LF, so the saved position is restored
        // rather than stepped back by one.
        FBuffer->SetPos(savedBufferPos);
        CurrentChar = savedCurrent;
        RawChar = savedRaw;
        PendingLineBreaks = savedPending;
        return false;
    }
    int32_t breaks = 0;
    NextCh();
    if (block) {
        for (;;) {
            if (CurrentChar < 0)
                return true; // never closed: the next token is the end
            if (CurrentChar == 13)
                ++breaks;
            if (CurrentChar == u'*') {
                NextCh();
                if (CurrentChar == u'/')
                    break;
                continue;
            }
            NextCh();
        }
    } else {
        while (CurrentChar >= 0 && CurrentChar != 13)
            NextCh();
        if (CurrentChar < 0)
            return true;
        ++breaks;
    }
    // Must be set before the NextCh below, which delivers the first kept break. A block comment
    // spanning three lines yields two CRs, then the character after it; one without breaks yields
    // that character at once.
    PendingLineBreaks = breaks;
    NextCh();
    return true;
}

// Folds case unit by unit as NextCh does, so table entries must be in lower case to match; with
// duplicate entries the first wins.
int32_t TtlBaseScanner::LookupKeyword(std::u16string_view text, const TKeyword* keywords, std::size_t count)
{
    std::u16string lower(text);
    for (auto& c : lower)
        if (c < 0xD800 || c > 0xDFFF) {
            const UChar32 l = u_tolower(c);
            if (l <= 0xFFFF)
                c = static_cast<char16_t>(l);
        }
    for (std::size_t i = 0; i < count; ++i)
        if (keywords[i].Text == lower)
            return keywords[i].Kind;
    return -1;
}

} // namespace orvex
