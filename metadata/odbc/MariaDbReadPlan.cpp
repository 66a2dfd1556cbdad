#include "metadata/odbc/MariaDbReadPlan.h"
#include "metadata/odbc/MariaDbCatalog.h"
#include "metadata/odbc/MySqlPagingKey.h"

#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <sql.h>

#include <unordered_map>

namespace orvex {

namespace {

// The paging key's rows, then a row a column of the table: its name, its type and an empty
// engine, which tells it from a key's row (whose engine is a name, or NULL). Each part filters
// its view by the constants, so the server opens that one table's definition for each.
const std::string& ReadPlanSql()
{
    static const std::string sql = std::string(MySqlPagingKeySql()) +
                                   " UNION ALL SELECT COLUMN_NAME, DATA_TYPE, '', NULL FROM information_schema.COLUMNS "
                                   "WHERE TABLE_SCHEMA = COALESCE(?, DATABASE()) AND TABLE_NAME = ?";
    return sql;
}

// The same for the current database, the schema's parameters left out: each costs the driver
// about 4,500 instructions to bind.
const std::string& CurrentDatabaseReadPlanSql()
{
    static const std::string sql = [] {
        const std::string schema = "COALESCE(?, DATABASE())";
        std::string text = ReadPlanSql();
        for (std::size_t at; (at = text.find(schema)) != std::string::npos;)
            text.replace(at, schema.size(), "DATABASE()");
        return text;
    }();
    return sql;
}

// The type the driver describes a result column of the catalog's type with, where it reads as
// the server's date text.
short DescribedDateTimeType(const std::string& dataType)
{
    const std::string type = AsciiLower(dataType);
    if (type == "date")
        return SQL_TYPE_DATE;
    if (type == "datetime" || type == "timestamp")
        return SQL_TYPE_TIMESTAMP;
    if (type == "time")
        return SQL_TYPE_TIME;
    return SQL_UNKNOWN_TYPE;
}

} // namespace

std::optional<TMariaDbReadPlan> ReadMariaDbReadPlan(const odbc::Connection& connection, const std::string& schema,
                                                    const std::string& table, const std::vector<std::string>& columns,
                                                    bool utf8)
{
    if (columns.empty())
        return std::nullopt; // "*": the invisible columns are not the catalog's every column
    const TKeptStatementLease lease =
        LeaseKeptStatement(connection, (schema.empty() ? CurrentDatabaseReadPlanSql() : ReadPlanSql()).c_str());
    odbc::Statement& st = lease.Statement();
    const TVariant tableValue(table);
    if (schema.empty()) {
        st.BindParameters({tableValue, tableValue, tableValue, tableValue}, SQL_VARCHAR, utf8);
    } else {
        const TVariant schemaValue(schema);
        st.BindParameters({schemaValue, tableValue, schemaValue, tableValue, schemaValue, tableValue, schemaValue,
                           tableValue},
                          SQL_VARCHAR, utf8);
    }
    st.Execute();
    TMariaDbReadPlan plan;
    std::vector<std::string> keys;
    bool keyFits = true;
    std::unordered_map<std::string, short> types;
    std::string column, type, engine;
    TMariaDbCatalogRows rows(st, utf8);
    while (rows.Fetch()) {
        rows.GetText(1, column);
        rows.GetText(2, type);
        const bool isKey = !rows.GetText(3, engine) || !engine.empty();
        if (!isKey) {
            types.emplace(column, DescribedDateTimeType(type));
            continue;
        }
        if (!keyFits)
            continue;
        if (!MySqlPagingKeyColumnFits(type, engine)) {
            keyFits = false;
            continue;
        }
        keys.push_back(column);
        if (!st.GetInt64(4, plan.DataBytes))
            plan.DataBytes = 0;
    }
    if (keyFits && keys.size() == 1)
        plan.Key = keys.front();
    plan.DateTimeTypes.reserve(columns.size());
    for (const std::string& name : columns) {
        const auto it = types.find(name);
        if (it == types.end())
            return std::nullopt;
        plan.DateTimeTypes.push_back(it->second);
    }
    return plan;
}

} // namespace orvex
