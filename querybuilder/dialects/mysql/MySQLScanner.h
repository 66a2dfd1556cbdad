#pragma once
// The two scanners of the MySQL dialect: the default mode, where a double quote delimits a
// string, and the ANSI-quotes mode, where it delimits a name. They read as the server does:
// backslash escapes in strings, "--" a comment only before a blank, "#" comments, block
// comments that do not nest, and "/*!...*/" (text the server runs) kept as an unrecognised token.
#include "querybuilder/dialects/common/ScannerKit.h"

namespace orvex {

class MYSQLScanner : public TqbKitScanner {
protected:
    void CheckLiteral(TtlToken& token) override;
    void NextToken(TtlToken& token) override;
    void InitTables() override;
    virtual bool AnsiQuotes() const { return false; }

private:
    struct TState {
        int32_t LineNo, LineStart, CharPos, BufferPos, Current, Pending;
        char16_t Raw;
    };
    TState Save();
    void Restore(const TState& state);
    // Skips blanks and comments; true when an unrecognised token (an unterminated or
    // executable comment) was read into the token instead.
    bool SkipBlanksAndComments(TtlToken& token);
    // A string from the current quote: doubled quotes and backslash escapes stay inside it.
    void ReadString(TtlToken& token, char16_t quote);
    // The name after "?", ":" or "@".
    void ReadParameterName(TtlToken& token);
    void ReadBlockComment(TtlToken& token, bool keep);
};

class MYSQLANSIScanner : public MYSQLScanner {
protected:
    bool AnsiQuotes() const override { return true; }
};

} // namespace orvex
