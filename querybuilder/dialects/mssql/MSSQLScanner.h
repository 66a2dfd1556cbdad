#pragma once
// The SQL Server (Transact-SQL) scanner: nested block comments, national strings, bracketed
// names, variables and parameters whose names run over the characters of a T-SQL identifier.
#include "querybuilder/dialects/common/ScannerKit.h"

namespace orvex {

class MSSQLScanner : public TqbKitScanner {
protected:
    void CheckLiteral(TtlToken& token) override;
    void NextToken(TtlToken& token) override;
    void InitTables() override;

private:
    void ReadWord(TtlToken& token);
    // After "@", "?" or ":": a name, a bracketed name or a quoted name.
    void ReadParameter(TtlToken& token, int32_t kind);
};

} // namespace orvex
