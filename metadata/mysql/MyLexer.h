#pragma once
// MySQL statement text scanned into the token codes of the statement grammar, the way the
// server scans it: a state machine over a per-byte state map, the sql_mode switches, keyword and
// function lists, character-set introducers, version comments and the numeric literal classes.
#include "metadata/mysql/MyCharset.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex {

// Token codes the lexer produces itself, and the keyword codes its rules name.
enum TMyToken : std::int32_t {
    kMyTokEnd = 0,
    kMyTokDotDot = 257,  // ".." between the bounds of a FOR loop
    kMyTokEndOfInput = 258,
    kMyTokError = 259,
    kMyTokAndAnd = 271,
    kMyTokDecimal = 365,
    kMyTokEq = 405,
    kMyTokEqual = 406,
    kMyTokFloat = 428,
    kMyTokGe = 446,
    kMyTokGt = 461,
    kMyTokHex = 466,
    kMyTokIdent = 473,
    kMyTokIdentQuoted = 475,
    kMyTokLe = 507,
    kMyTokHostName = 515,
    kMyTokLongNum = 534,
    kMyTokLt = 538,
    kMyTokNationalString = 594,
    kMyTokNe = 597,
    kMyTokNot2 = 602,
    kMyTokNot = 603,
    kMyTokNull = 608,
    kMyTokNum = 609,
    kMyTokConcat = 621,
    kMyTokOr2 = 623,
    kMyTokSetVar = 712,
    kMyTokShiftLeft = 714,
    kMyTokShiftRight = 715,
    kMyTokText = 765,
    kMyTokULongLong = 786,
    kMyTokCharsetIntroducer = 791,
};

enum class TMyTokenCategory : std::uint8_t { End, Operator, Error, Number, Literal, Identifier, Keyword };

TMyTokenCategory MyTokenCategory(std::int32_t code);

// sql_mode bits.
enum : std::uint32_t {
    kMyModeRealAsFloat = 0x1,
    kMyModePipesAsConcat = 0x2,
    kMyModeAnsiQuotes = 0x4,
    kMyModeIgnoreSpace = 0x8,
    kMyModeNoBackslashEscapes = 0x100000,
    kMyModeHighNotPrecedence = 0x20000000,
};

// A sorted list of names with 16-bit codes, compared byte for byte (case matters).
class TCSStringList {
public:
    // Adds at the sorted place; a name held already raises.
    void Add(std::string name, std::uint16_t code);
    bool Find(std::string_view name, std::uint16_t& code) const;
    std::size_t Count() const { return FItems.size(); }
    const std::string& Strings(std::size_t i) const { return FItems[i].first; }
    std::uint16_t Codes(std::size_t i) const { return FItems[i].second; }

private:
    std::vector<std::pair<std::string, std::uint16_t>> FItems;
};

// Reads a packed list: name bytes (each above 0x20) then the code's two bytes, high byte first.
TCSStringList BuildTokenList(std::string_view packed);

// The process-wide lists, built on first use and never changed.
const TCSStringList& MyKeywords();
const TCSStringList& MyFunctions();
const TCSStringList& MyCharsetNames();

// sql_mode bits of a comma list of mode names; unknown names are ignored.
std::uint32_t MySqlModeBits(std::string_view modes);

class TMyLexer {
public:
    // Starts under the "ANSI" mode.
    TMyLexer();

    void SetText(std::string text);
    const std::string& Text() const { return FText; }
    void SetSqlMode(std::string_view modes) { SqlMode = MySqlModeBits(modes); }
    bool InSqlMode(unsigned bitNumber) const { return bitNumber <= 31 && (SqlMode >> bitNumber) & 1; }

    // Scans one token and answers its code: 258 once at the end of the text, 0 after that.
    std::int32_t NextToken();
    std::string TokenText() const;
    // Looks the current token text up; answers whether it is a keyword (or, in a function
    // context, a built-in function) and sets code.
    bool FindKeyword(std::int32_t& code, bool functionContext, bool* isFunction = nullptr) const;
    bool IsCharsetName(std::string_view name) const;

    TCharset Charset;
    // 1-based byte positions; TokenEnd is one past the token (0 while not set).
    std::uint32_t Position = 1;
    std::uint32_t TokenStart = 1;
    std::uint32_t TokenEnd = 0;
    std::uint32_t ServerVersion = 0;
    bool InVersionComment = false;
    std::uint32_t SqlMode = 0;
    TMyTokenCategory TokenCategory = TMyTokenCategory::End;
    std::int32_t TokenCode = 0;
    // The token is a built-in function's name (followed by "("); where no function may
    // stand, the analyser reads it as a name.
    bool TokenIsFunction = false;

    enum class TState : std::uint8_t {
        Start, Character, Identifier, IdentSeparator, IdentStart, Real, Hex, Comparison,
        LongComparison, String, LineComment, End, NumberOrIdent, IntOrReal, RealOrPoint, Boolean,
        EndOfLine, Escape, CommentOpener, CommentCloser, Semicolon, Assignment, AtSign, HostName,
        Skip, QuotedIdent, SystemVariable, IdentOrKeyword, IdentOrHex, IdentOrBit, IdentOrNational,
        StringOrQuotedIdent, CommentBody,
    };
    TState StateMap[256];

    // Where the scan stands, to read a token ahead and come back to it.
    struct TMark {
        std::uint32_t Position, TokenStart, TokenEnd;
        bool InVersionComment;
        TMyTokenCategory TokenCategory;
        std::int32_t TokenCode;
        bool TokenIsFunction;
        TState NextState;
    };
    TMark Mark() const
    {
        return {Position, TokenStart, TokenEnd, InVersionComment, TokenCategory, TokenCode, TokenIsFunction, FNextState};
    }
    void Restore(const TMark& m)
    {
        Position = m.Position;
        TokenStart = m.TokenStart;
        TokenEnd = m.TokenEnd;
        InVersionComment = m.InVersionComment;
        TokenCategory = m.TokenCategory;
        TokenCode = m.TokenCode;
        TokenIsFunction = m.TokenIsFunction;
        FNextState = m.NextState;
    }

private:
    std::uint8_t Peek() const { return Position <= FText.size() ? Byte(Position) : 0; }
    std::uint8_t Peek2() const { return Position + 1 <= FText.size() ? Byte(Position + 1) : 0; }
    std::uint8_t Get();
    std::uint8_t Byte(std::uint32_t pos) const { return static_cast<std::uint8_t>(FText[pos - 1]); }
    bool IsIdentByte(std::uint8_t b) const;
    void ReadIdentifier(std::int32_t& code);
    std::int32_t ClassifyInteger() const;

    std::string FText;
    TState FNextState = TState::Start;
};

} // namespace orvex
