#pragma once
// Declared types the SQLite tests make columns of, each with an ordinary value of its kind.
#include <vector>

namespace orvex::testing {

struct TSqliteDeclared {
    const char* Type;   // declared type
    const char* Filler; // an ordinary value of the column's kind, over the row number x
};

// Every affinity SQLite gives by the declared type, and the declared types whose fields the
// driver reads as each kind the held-kinds check knows (integers of each width, texts, dates, bytes).
inline const std::vector<TSqliteDeclared> kSqliteDeclared{
    {"INTEGER", "x % 100"},        {"SMALLINT", "x % 100"},          {"BIGINT", "x * 1000"},
    {"TINYINT", "x % 100"},        {"INT UNSIGNED", "x"},            {"MEDIUMINT", "x"},
    {"TEXT", "'v' || x"},          {"VARCHAR(8)", "'v' || x"},       {"CHAR(4)", "'c' || (x % 10)"},
    {"CLOB", "'v' || x"},          {"NVARCHAR(300)", "'é' || x"},    {"", "'v' || x"},
    {"DATE", "'2020-01-01'"},      {"DATETIME", "'2020-01-01 10:00:00'"}, {"TIMESTAMP", "'2020-01-01 10:00:00'"},
    {"TIME", "'10:00:00'"},        {"BLOB", "x'0102'"},              {"VARBINARY(8)", "x'01'"},
    {"DECIMAL", "'1.5'"},          {"NUMERIC(10,2)", "x * 0.5"},     {"REAL", "x * 0.5"},
    {"BOOLEAN", "x % 2"},
};

} // namespace orvex::testing
