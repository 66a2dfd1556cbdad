/*
 * Instantiates the shared SQL-92 builder template here for the sql92 recognisers.
 */
#include "querybuilder/dialects/sql92/SQL92Parser.h"

#include "querybuilder/dialects/sql92/SQL92Builders.inl"

namespace orvex {

template class TSQL92Builders<sql92::SQL92Recognisers>;

} // namespace orvex
