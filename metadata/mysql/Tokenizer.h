#pragma once
// A small table-driven SQL scanner that keeps each token's position, line and column so that
// callers can edit text at token positions. A descendant configures the syntax.
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// Token kind flags.
enum : std::uint16_t {
    kTokWord = 0x1,
    kTokIdentifier = 0x2,
    kTokString = 0x4,
    kTokOperator = 0x8,
    kTokComment = 0x10,
    kTokEnd = 0x20,
    kTokQuoted = 0x80,
    kTokKeyword = 0x100,
};

class TToken {
public:
    std::string TokenText;
    std::string LeadingText;  // the blank bytes skipped before the token
    std::int32_t Column = 0;
    std::int32_t Line = 1;
    std::int32_t TextPos = 0;  // 1-based
    std::uint16_t Kind = kTokWord;

    void Assign(const TToken& other) { *this = other; }
    void Clear();
};

// Quote kinds.
enum : std::uint8_t { kQuoteIdentifier = 1, kQuoteString = 2 };

struct TIdentifierQuote {
    char OpenChar = 0;
    char CloseChar = 0;
    char DoubledQuote = 0;  // a doubled closing quote stands for one (0: not allowed)
    std::uint8_t QuoteKind = 0;
};

class TIdentifierQuotes {
public:
    void Add(char open, char close, std::uint8_t quoteKind, char doubledQuote);
    const TIdentifierQuote* Find(char open) const;
    std::size_t Count() const { return FItems.size(); }

private:
    std::vector<TIdentifierQuote> FItems;
};

struct TCommentString {
    std::string CommentStart;
    std::string CommentEnd;
};

class TCommentStrings {
public:
    void Add(std::string start, std::string end);
    // The first item whose start matches the text at pos (0-based).
    const TCommentString* Find(std::string_view text, std::size_t pos) const;

private:
    std::vector<TCommentString> FItems;
};

class TOperators {
public:
    void Add(std::string text);
    // The first operator, in list order, that matches the text at pos (0-based).
    const std::string* Find(std::string_view text, std::size_t pos) const;

private:
    std::vector<std::string> FItems;
};

class TTokenizer {
public:
    TTokenizer();
    TTokenizer(bool skipComments, bool abortAtEnd);
    virtual ~TTokenizer() = default;

    void SetText(std::string text);
    // Reads the next token into Token. With AbortAtEnd set, reaching the end raises EAbort.
    TToken& Next();
    // The token Next would give, in PeekToken; Token and the position stay as they were.
    TToken& PeekNext();
    bool IsEnd() const { return Token.Kind & kTokEnd; }
    void SavePosition();
    void RestorePosition();
    void SetKeywords(std::string_view commaText);

    bool AtEnd() const { return Position > TextSize; }
    char CurrentChar() const { return AtEnd() ? '\0' : Text[Position - 1]; }
    char NextChar() const { return Position + 1 > TextSize ? '\0' : Text[Position]; }
    void Advance();

    virtual bool IsKeyword(std::string_view text) const;
    virtual bool IsIdentifier(std::string_view text) const;
    virtual bool IsIdentChar(char c) const;
    virtual int Dialect() const = 0;

    std::string Text;
    std::int32_t TextSize = 0;
    std::int32_t Position = 1;
    std::int32_t Line = 1;
    std::int32_t Column = 1;
    TToken Token;
    TToken PeekToken;
    std::int32_t SavedLine = 1, SavedColumn = 1, SavedPosition = 1;
    std::bitset<256> BlankChars;
    std::bitset<256> DelimiterChars;
    TOperators Operators;
    TIdentifierQuotes IdentifierQuotes;
    TCommentStrings CommentStrings;
    std::vector<std::string> Keywords;  // sorted without regard to case
    bool SkipComments = false;
    bool AbortAtEnd = false;

protected:
    // Sets the byte sets; a descendant adds its quotes, comments, operators and keywords.
    virtual void InitSyntax();

private:
    void Reset();
    void ReadToken(TToken& token);
    void ReadSkippingComments(TToken& token);
};

// The MySQL configuration, the only one in the system.
class TMySQLTokenizer : public TTokenizer {
public:
    TMySQLTokenizer();
    TMySQLTokenizer(bool skipComments, bool abortAtEnd);
    int Dialect() const override { return 1; }

protected:
    void InitSyntax() override;
};

} // namespace orvex
