#pragma once
// The scanner of the Oracle dialect: national strings, "?", ":" and "&" parameters (a name or a
// quoted name after the marker), ODBC date-time escapes, and block comments that end at the
// first "*/" as on the server.
#include "querybuilder/dialects/common/ScannerKit.h"

namespace orvex {

class ORACLEScanner : public TqbKitScanner {
protected:
    void CheckLiteral(TtlToken& token) override;
    void NextToken(TtlToken& token) override;
    void InitTables() override;
};

} // namespace orvex
