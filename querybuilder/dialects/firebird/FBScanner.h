#pragma once
// The scanner of the Firebird dialect: the InterBase scanner with hex strings (x'..') and "@".
#include "querybuilder/dialects/interbase/IBScanner.h"

namespace orvex {

class FBScanner : public TIBScannerBase {
public:
    FBScanner();
};

} // namespace orvex
