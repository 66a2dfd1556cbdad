#pragma once
// The pieces the dialect scanners share, on the core's scanner runtime: comments (nested or
// not) whose unterminated form becomes a token of its own, quoted texts with a doubled closer,
// the never-back-up number rules, ODBC date-time escapes and the keyword lookup.
#include "querybuilder/core/Scanner.h"
#include "querybuilder/dialects/common/GeneratedParser.h"

namespace orvex {

class TqbKitScanner : public TtlBaseScanner {
public:
    struct TNumberKinds {
        int32_t Integer, Real, Hex, Bad;
        bool HexPrefix; // "0x" followed by hex digits
    };
    struct TOperatorKinds {
        int32_t Less, LessEqual, NotEqual, Greater, GreaterEqual, BangEqual, NotGreater, NotLess, Concat, Bad;
    };

protected:
    enum TCommentResult { crNone, crSkipped, crUnterminated };

    // Appends the current character as written and moves on.
    void Take()
    {
        if (CurrentChar >= 0) {
            FTokenText->push_back(RawChar);
            NextCh();
        }
    }
    // Starts a token at the current character (its text empty; Take appends).
    void Begin(TtlToken& token);
    // Skips blanks and comments and begins the next token; answers false when the token is
    // already whole: an unterminated comment (badKind) or the end of the text (eofKind).
    bool OpenToken(TtlToken& token, int32_t badKind, bool nestedBlocks, int32_t eofKind);
    // Skips ignored characters and comments. An unterminated block comment becomes one token
    // of badKind holding the rest of the text: answers true, the token filled.
    bool SkipBlanksAndComments(TtlToken& token, int32_t badKind, bool nestedBlocks, bool dashDash = true);
    // The current character opens a quoted text: reads to the closer, a doubled closer standing
    // for one. The end of the text inside gives badKind.
    void ReadQuoted(TtlToken& token, char16_t closer, int32_t kind, int32_t badKind);
    // The current character is a digit.
    void ReadNumber(TtlToken& token, const TNumberKinds& kinds);
    // After a point followed by a digit: the digits and an optional exponent.
    void ReadFraction(TtlToken& token, const TNumberKinds& kinds);
    // The current character is a point: a number's fraction, ".*" or the point alone.
    void ReadPoint(TtlToken& token, const TNumberKinds& kinds, int32_t dotStarKind, int32_t dotKind);
    // The current character is one of < > ! |: < <= <> > >= != !> !< and ||; anything else is bad.
    void ReadOperator(TtlToken& token, const TOperatorKinds& kinds);
    // The current character is "{".
    void ReadOdbcEscape(TtlToken& token, int32_t kind, int32_t badKind);
    // Sets the token's kind when its text is a keyword; words with characters above 127 never are.
    static void LookupKeyword(TtlToken& token, const TqbKeywordTable& table);

    static bool IsDigit(int32_t c) { return c >= u'0' && c <= u'9'; }
    static bool IsHexDigit(int32_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f'); }

private:
    TCommentResult SkipComment(TtlToken& token, int32_t badKind, bool nestedBlocks, bool dashDash);
    // Exponent after "e": sign and at least one digit, else the token is bad.
    bool ReadExponent();
    std::u16string* FTokenText = nullptr;
};

} // namespace orvex
