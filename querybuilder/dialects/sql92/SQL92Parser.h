#pragma once
// The SQL-92 parser: generated recognisers and the builders that turn the chosen path into
// syntax-tree nodes.
#include "querybuilder/dialects/sql92/SQL92Builders.h"
#include "querybuilder/dialects/sql92/generated/SQL92Grammar.h"

namespace orvex {

class SQL92Parser : public TSQL92Builders<sql92::SQL92Recognisers> {
public:
    using TSQL92Builders::TSQL92Builders;
};

} // namespace orvex
