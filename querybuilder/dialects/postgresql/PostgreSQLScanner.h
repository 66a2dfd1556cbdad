#pragma once
#include "querybuilder/dialects/common/ScannerKit.h"

namespace orvex {

class PostgreSQLScanner : public TqbKitScanner {
protected:
    void CheckLiteral(TtlToken& token) override;
    void NextToken(TtlToken& token) override;
    void InitTables() override;

private:
    struct TState {
        int32_t LineNo, LineStart, CharPos, BufferPos, Current, Pending;
        char16_t Raw;
        std::size_t TextLength;
    };
    TState Save(const TtlToken& token);
    void Restore(const TState& state, TtlToken& token);
    // Buffer index of the current character (the length at the end of the text).
    int32_t Here();
    void ReadWord(TtlToken& token);
    void ReadOperator(TtlToken& token);
    // Quoted string from the current quote; escapes read backslash pairs (E-strings).
    void ReadString(TtlToken& token, int32_t kind, bool escapes, int32_t start);
    bool ReadDollarString(TtlToken& token);
};

} // namespace orvex
