#pragma once
// The scanner of the InterBase dialect, which the Firebird scanner extends with hex strings and
// "@". Names start with a letter and go on with letters, digits, "_" and "$"; "?" and ":" are
// tokens of their own; block comments end at the first "*/" as on the server.
#include "querybuilder/dialects/common/ScannerKit.h"

namespace orvex {

// The token kinds the scanner hands out; each dialect fills it from its own kind enum.
struct TIBScanKinds {
    int32_t Eof, Identifier, QuotedIdentifier, String, Integer, HexInteger, Float, DatetimeEscape, Invalid;
    int32_t Semicolon, Comma, LParen, RParen, Equal, Plus, Minus, Star, Slash, Tilde, Question, Colon, Dot, Less,
        Greater, Concat, DotStar, LessEqual, GreaterEqual, NotEqual, BangEqual, NotLess, NotGreater;
    int32_t At = -1;        // Firebird only
    int32_t HexString = -1; // Firebird only
};

#define ORVEX_IB_SCAN_KINDS(ns)                                                                                     \
    ns::tkEOF, ns::tkIdentifier, ns::tkQuotedIdentifier, ns::tkString, ns::tkInteger, ns::tkHexInteger, ns::tkFloat, \
        ns::tkDatetimeEscape, ns::tkInvalid, ns::tkSemicolon, ns::tkComma, ns::tkLParen, ns::tkRParen, ns::tkEqual,  \
        ns::tkPlus, ns::tkMinus, ns::tkStar, ns::tkSlash, ns::tkTilde, ns::tkQuestion, ns::tkColon, ns::tkDot,       \
        ns::tkLess, ns::tkGreater, ns::tkConcat, ns::tkDotStar, ns::tkLessEqual, ns::tkGreaterEqual,                \
        ns::tkNotEqual, ns::tkBangEqual, ns::tkNotLess, ns::tkNotGreater

class TIBScannerBase : public TqbKitScanner {
protected:
    TIBScannerBase(const TIBScanKinds& kinds, const TqbKeywordTable& keywords) : FKinds(kinds), FKeywords(keywords) {}
    void CheckLiteral(TtlToken& token) override;
    void NextToken(TtlToken& token) override;
    void InitTables() override;

private:
    void ReadName(TtlToken& token);
    const TIBScanKinds& FKinds;
    const TqbKeywordTable& FKeywords;
};

class IBScanner : public TIBScannerBase {
public:
    IBScanner();
};

} // namespace orvex
