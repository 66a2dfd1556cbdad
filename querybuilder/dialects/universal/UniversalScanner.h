/*
 * Adds the universal dialect's start table and word rules to the shared scanner kit.
 */
#pragma once
#include "querybuilder/dialects/common/ScannerKit.h"

namespace orvex {

class UNIVERSALScanner : public TqbKitScanner {
protected:
    void CheckLiteral(TtlToken& token) override;
    void NextToken(TtlToken& token) override;
    void InitTables() override;

private:
    void ReadWord(TtlToken& token);
};

} // namespace orvex
