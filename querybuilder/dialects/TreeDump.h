#pragma once
// A deterministic S-expression of a syntax tree for tests and the parse tool: node class,
// its plain values, its child fields in order (nil where empty), then its list items. An
// identifier is shown by the dialect's name rule (the context's identifier key), so two
// spellings the server reads as one name dump alike.
#include "querybuilder/core/AST.h"

#include <string>

namespace orvex {

std::string DumpTree(const TastNodeBase* node);

} // namespace orvex
