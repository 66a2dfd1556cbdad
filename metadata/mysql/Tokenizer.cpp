/*
 * Cuts SQL text into tokens and records each one's kind, leading blanks, line, column and 1-based
 * position. A descendant fills the tables of quotes, comments, operators and keywords in
 * InitSyntax before any text arrives; SetText then loads the text and reads the first token at
 * once. Next and PeekNext go through the same reader, which moves the shared Position, Line and
 * Column; PeekNext puts them back. A token start is tried as quote, comment, operator, single
 * delimiter and word, in that order, and the first matching table entry wins, so the order of
 * entries is part of the syntax.
 */
#include "metadata/mysql/Tokenizer.h"

#include "framework/SysUtils.h"

#include <algorithm>

namespace orvex {

namespace {

// Folds ASCII letters only, whatever the locale; bytes above 127 pass through unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Compares as unsigned bytes, so bytes above 127 sort after ASCII. SetKeywords sorts and IsKeyword
// searches by this same order; if the two differed, the binary search would miss words.
bool LessIgnoringCase(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return static_cast<unsigned char>(Upper(x)) < static_cast<unsigned char>(Upper(y)); });
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// The MySQL keyword list as one comma text, generated from grammar/tokenizer-words.txt.
extern const char* const kMySQLTokenizerWords;

void TToken::Clear()
{
    TokenText.clear();
    LeadingText.clear();
    Column = 0;
    Line = 1;
    TextPos = 0;
    Kind = kTokWord;
}

void TIdentifierQuotes::Add(char open, char close, std::uint8_t quoteKind, char doubledQuote)
{
    // The braces follow the field order of TIdentifierQuote, where DoubledQuote stands before
    // QuoteKind, unlike in the parameters.
    FItems.push_back({open, close, doubledQuote, quoteKind});
}

// The pointer leads into the vector, so it holds only until the next Add or reassignment.
const TIdentifierQuote* TIdentifierQuotes::Find(char open) const
{
    for (const TIdentifierQuote& q : FItems)
        if (q.OpenChar == open)
            return &q;
    return nullptr;
}

void TCommentStrings::Add(std::string start, std::string end)
{
    FItems.push_back({std::move(start), std::move(end)});
}

const TCommentString* TCommentStrings::Find(std::string_view text, std::size_t pos) const
{
    for (const TCommentString& c : FItems)
        if (!c.CommentStart.empty() && pos + c.CommentStart.size() <= text.size()
            && text.compare(pos, c.CommentStart.size(), c.CommentStart) == 0)
            return &c;
    return nullptr;
}

void TOperators::Add(std::string text)
{
    FItems.push_back(std::move(text));
}

const std::string* TOperators::Find(std::string_view text, std::size_t pos) const
{
    // The first match wins, not the longest, so an operator must be added before any shorter one
    // it starts with.
    for (const std::string& op : FItems)
        if (!op.empty() && pos + op.size() <= text.size() && text.compare(pos, op.size(), op) == 0)
            return &op;
    return nullptr;
}

// ---- the tokenizer --------------------------------------------------------------------------

TTokenizer::TTokenizer()
{
    Reset();
    TTokenizer::InitSyntax();
}

TTokenizer::TTokenizer(bool skipComments, bool abortAtEnd) : TTokenizer()
{
    SkipComments = skipComments;
    AbortAtEnd = abortAtEnd;
}

void TTokenizer::InitSyntax()
{
    BlankChars.reset();
    // NUL counts as blank, and CurrentChar gives NUL past the end, so a word closes at the end of
    // the text without a test of its own.
    for (unsigned b = 0; b <= 32; ++b)
        BlankChars.set(b);
    DelimiterChars.reset();
    // Bytes left out here, such as @ and :, stay inside words: @d is one word. The dot is in, so
    // 1.5 reads as three tokens.
    for (char c : std::string_view("!#$%&()*+,-./;<=>[\\]|"))
        DelimiterChars.set(static_cast<unsigned char>(c));
}

void TTokenizer::Reset()
{
    Position = 1;
    Line = 1;
    Column = 1;
    SavedLine = 1;
    SavedColumn = 1;
    SavedPosition = 1;
    Token.Clear();
    PeekToken.Clear();
}

// On return Token already holds the first token, so a caller looks at it before calling Next. An
// empty text gives kTokEnd here without EAbort, even with AbortAtEnd set.
void TTokenizer::SetText(std::string text)
{
    Reset();
    Text = std::move(text);
    TextSize = static_cast<std::int32_t>(Text.size());
    ReadSkippingComments(Token);
}

void TTokenizer::Advance()
{
    ++Position;
    if (Position >= 3 && Position - 2 <= TextSize && Text[Position - 3] == '\r' && Text[Position - 2] == '\n') {
        ++Line;
        Column = 1;
    } else {
        ++Column;
    }
}

// There is one slot, and it leaves out the token: after RestorePosition, Token stays as it was
// until Next reads again.
void TTokenizer::SavePosition()
{
    SavedLine = Line;
    SavedColumn = Column;
    SavedPosition = Position;
}

void TTokenizer::RestorePosition()
{
    Line = SavedLine;
    Column = SavedColumn;
    Position = SavedPosition;
}

void TTokenizer::SetKeywords(std::string_view commaText)
{
    Keywords.clear();
    std::size_t i = 0;
    while (i < commaText.size()) {
        // Commas and blanks both separate, and a run of them gives no empty keyword.
        while (i < commaText.size() && (commaText[i] == ',' || static_cast<unsigned char>(commaText[i]) <= ' '))
            ++i;
        const std::size_t start = i;
        while (i < commaText.size() && commaText[i] != ',' && static_cast<unsigned char>(commaText[i]) > ' ')
            ++i;
        if (i > start)
            Keywords.emplace_back(commaText.substr(start, i - start));
    }
    std::stable_sort(Keywords.begin(), Keywords.end(), LessIgnoringCase);
}

bool TTokenizer::IsKeyword(std::string_view text) const
{
    auto it = std::lower_bound(Keywords.begin(), Keywords.end(), text,
        [](const std::string& k, std::string_view t) { return LessIgnoringCase(k, t); });
    return it != Keywords.end() && SameIgnoringCase(*it, text);
}

bool TTokenizer::IsIdentChar(char c) const
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_';
}

// Digits may lead or stand alone, so 123 passes too; a byte above 127 does not.
bool TTokenizer::IsIdentifier(std::string_view text) const
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [this](char c) { return IsIdentChar(c); });
}

void TTokenizer::ReadToken(TToken& token)
{
    token.Clear();
    while (!AtEnd() && BlankChars[static_cast<unsigned char>(CurrentChar())]) {
        token.LeadingText += CurrentChar();
        Advance();
    }
    // Taken after the blanks, so the position is that of the token's first byte.
    token.Column = Column;
    token.Line = Line;
    token.TextPos = Position;
    if (AtEnd()) {
        token.Kind = kTokEnd;
        return;
    }
    const std::size_t at = static_cast<std::size_t>(Position - 1);
    const TIdentifierQuote* quote = IdentifierQuotes.Find(CurrentChar());
    // Comments are tried before operators because their first bytes are delimiters too and would
    // come out as single-byte tokens.
    const TCommentString* comment = quote ? nullptr : CommentStrings.Find(Text, at);
    const std::string* op = quote || comment ? nullptr : Operators.Find(Text, at);
    enum class K { Quoted, Comment, Operator, Word } state = quote ? K::Quoted
        : comment                                                  ? K::Comment
        : op || DelimiterChars[static_cast<unsigned char>(CurrentChar())] ? K::Operator
                                                                   : K::Word;
    std::string& out = token.TokenText;
    if (state == K::Operator && !op) {
        out += CurrentChar();
        Advance();
        token.Kind = kTokOperator;
        return;
    }
    int count = 0;
    bool complete = false;
    while (!complete && !AtEnd()) {
        const char c = CurrentChar();
        out += c;
        Advance();
        switch (state) {
        case K::Word: {
            const auto next = static_cast<unsigned char>(CurrentChar());
            complete = DelimiterChars[next] || BlankChars[next];
            // An exponent keeps its sign: 1e+5 is one word.
            if (complete && out.size() >= 2 && IsDigit(out[out.size() - 2]) && (c == 'E' || c == 'e')
                && (next == '+' || next == '-') && IsDigit(NextChar()))
                complete = false;
            // Quotes are not delimiters, so they must end the word here: x'41' gives the word x
            // and then a string.
            if (Dialect() == 1 && IdentifierQuotes.Find(static_cast<char>(next)))
                complete = true;
            break;
        }
        case K::Operator:
            complete = SameIgnoringCase(out, *op);
            break;
        case K::Comment: {
            // The end text must follow the whole start text: "/*/" does not close a comment.
            const std::string& end = comment->CommentEnd;
            complete = out.size() >= comment->CommentStart.size() + end.size() && out.size() > end.size()
                && out.compare(out.size() - end.size(), end.size(), end) == 0;
            break;
        }
        case K::Quoted:
            // Inside a quote with equal ends, count is odd. 'it''s' counts 1, 2, 3, 4: at 2
            // another quote follows, so reading goes on; at 4 none does, and the token closes.
            // Unequal ends nest instead, until count is back at 0.
            if (c == quote->OpenChar) {
                ++count;
            } else if (c == quote->CloseChar) {
                --count;
            } else if (c == '\\' && !AtEnd() && (quote->QuoteKind & kQuoteString) && Dialect() == 1) {
                // A backslash takes the next byte into a MySQL string: 'it\'s', 'C:\\'.
                out += CurrentChar();
                Advance();
            }
            if (quote->OpenChar != quote->CloseChar)
                complete = count == 0;
            else if (quote->DoubledQuote)
                complete = count % 2 == 0 && CurrentChar() != quote->CloseChar;
            else
                complete = count == 2;
            break;
        }
    }
    // A quote or comment still open at the end of the text gives a token of its kind with all the
    // rest in it. TokenText keeps quotes and escapes as written.
    switch (state) {
    case K::Word:
        // Keywords are tested first, since most would pass as identifiers as well.
        token.Kind = IsKeyword(out) ? kTokKeyword : IsIdentifier(out) ? kTokIdentifier : kTokWord;
        break;
    case K::Operator:
        token.Kind = kTokOperator;
        break;
    case K::Comment:
        token.Kind = kTokComment;
        break;
    case K::Quoted:
        token.Kind = kTokQuoted;
        if (quote->QuoteKind & kQuoteIdentifier)
            token.Kind |= kTokIdentifier;
        if (quote->QuoteKind & kQuoteString)
            token.Kind |= kTokString;
        break;
    }
}

void TTokenizer::ReadSkippingComments(TToken& token)
{
    // Each read rebuilds LeadingText, so after a skipped comment it holds only the blanks behind
    // that comment.
    do
        ReadToken(token);
    while (SkipComments && (token.Kind & kTokComment));
}

TToken& TTokenizer::Next()
{
    ReadSkippingComments(Token);
    if (AbortAtEnd && (Token.Kind & kTokEnd))
        throw EAbort("end of text");
    return Token;
}

TToken& TTokenizer::PeekNext()
{
    // Kept in locals because the SavePosition slot may be in use by the caller. They go back
    // before the throw, so EAbort leaves the position unchanged too.
    const std::int32_t line = Line, column = Column, position = Position;
    ReadSkippingComments(PeekToken);
    Line = line;
    Column = column;
    Position = position;
    if (AbortAtEnd && (PeekToken.Kind & kTokEnd))
        throw EAbort("end of text");
    return PeekToken;
}

// ---- MySQL --------------------------------------------------------------------------------

TMySQLTokenizer::TMySQLTokenizer()
{
    // The base constructor reaches only its own InitSyntax, as the derived part does not exist
    // yet; this call adds the MySQL tables.
    TMySQLTokenizer::InitSyntax();
}

TMySQLTokenizer::TMySQLTokenizer(bool skipComments, bool abortAtEnd) : TMySQLTokenizer()
{
    SkipComments = skipComments;
    AbortAtEnd = abortAtEnd;
}

void TMySQLTokenizer::InitSyntax()
{
    TTokenizer::InitSyntax();
    // The lists are emptied first, so a repeated call does not double their entries.
    IdentifierQuotes = {};
    IdentifierQuotes.Add('`', '`', kQuoteIdentifier, '`');
    IdentifierQuotes.Add('\'', '\'', kQuoteString, '\'');
    IdentifierQuotes.Add('"', '"', kQuoteString, '"');
    CommentStrings = {};
    CommentStrings.Add("/*", "*/");
    // The token takes in the closing CR LF; a last line without one runs to the end of the text.
    CommentStrings.Add("--", "\r\n");
    CommentStrings.Add("#", "\r\n");
    Operators = {};
    // The operator <=> must stay ahead of <=, or a<=>b would read as <= followed by >.
    for (const char* op : {"<=>", "<>", "==", "<=", ">=", "!=", "!<", "!>", "||", "&&", ">>", "<<", "\\\\"})
        Operators.Add(op);
    SetKeywords(kMySQLTokenizerWords);
}

} // namespace orvex
