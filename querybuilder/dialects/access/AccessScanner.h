#pragma once
// The Access (Jet) scanner. Access SQL has no comments: "-" and "/" are always operators, as
// the engine reads them.
#include "querybuilder/dialects/common/ScannerKit.h"

namespace orvex {

class AccessScanner : public TqbKitScanner {
protected:
    void CheckLiteral(TtlToken& token) override;
    void NextToken(TtlToken& token) override;
    void InitTables() override;

private:
    void ReadWord(TtlToken& token);
    void ReadNumber(TtlToken& token);
    void ReadDigitsAndExponent(TtlToken& token);
    void ReadParameter(TtlToken& token, int32_t kind);
    void ReadBracketed(TtlToken& token, int32_t kind);
};

} // namespace orvex
