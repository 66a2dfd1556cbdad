#pragma once
// A value's tagged text (see SqliteExactColumnExpression) by one call of a function of ours,
// orvex_tag(v), instead of SQL evaluated per value: the storage class's CASE of the SQL form costs
// SQLite a comparison of the class's name per branch and a concatenation per value, and a
// statement holding it for every tagged column costs SQLite several times as much to compile (a
// table read in ranges compiles it again for each range). The SQL form stays the rule and serves
// where the connection lacks the function.
#include <string>

struct sqlite3;

namespace orvex {

// The storage class's CASE of the SQL form for the (quoted) column c, its branches in the order
// given by first: integer 'i' and its digits, real quote()'s text, text 't' and its bytes (a text
// holding NUL: 'x' and hex() of its bytes), blob 'b' and its length; NULL for NULL.
std::string SqliteTaggedCaseSql(const std::string& c, int first = 0);

// The same by orvex_tag(c), for a database that keeps its texts as UTF-8. One that keeps them as
// UTF-16 needs orvex_tag(c, 1) (utf16): a text's bytes there are UTF-16, which the CASE's hex()
// gives as they are, so that a text holding NUL would be read as other characters; orvex_tag(c, 1)
// tags the text's UTF-8, as the driver hands a text out.
std::string SqliteTaggedCallSql(const std::string& c, bool utf16 = false);

// Registers orvex_tag(v) on the connection (SqliteOwnFunctions does, for every one). A real whose
// quote() text SqliteQuotedReal is not sure of is asked of quote() itself, on the connection.
void RegisterSqliteTagFunction(sqlite3* db);

} // namespace orvex
