#pragma once
// The DB2 scanner: a start table picks the state for a token's first character and a
// deterministic automaton reads on without ever backing up; where a state has no move the token
// ends with that state's kind (an unfinished form gives the invalid kind and scanning goes on at
// the character that did not fit). A block comment that is never closed is one invalid token.
#include "querybuilder/dialects/common/ScannerKit.h"

namespace orvex {

class DB2Scanner : public TqbKitScanner {
protected:
    void CheckLiteral(TtlToken& token) override;
    void NextToken(TtlToken& token) override;
    void InitTables() override;
};

} // namespace orvex
