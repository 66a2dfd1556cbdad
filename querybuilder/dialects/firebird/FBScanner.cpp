/*
 * Sets up the InterBase scanner for Firebird: it fills in the token kinds, adding those for hex
 * strings and "@", and passes the Firebird keywords.
 */
#include "querybuilder/dialects/firebird/FBScanner.h"

#include "querybuilder/dialects/firebird/generated/FirebirdGrammar.h"

namespace orvex {

namespace {

TIBScanKinds FirebirdKinds()
{
    TIBScanKinds kinds{ORVEX_IB_SCAN_KINDS(firebird)};
    kinds.At = firebird::tkAt;
    kinds.HexString = firebird::tkHexString;
    return kinds;
}

const TIBScanKinds kFirebirdKinds = FirebirdKinds();

} // namespace

FBScanner::FBScanner() : TIBScannerBase(kFirebirdKinds, firebird::kFirebirdKeywords) {}

} // namespace orvex
