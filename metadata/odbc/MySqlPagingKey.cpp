#include "metadata/odbc/MySqlPagingKey.h"
#include "metadata/odbc/MariaDbCatalog.h"
#include "metadata/odbc/OdbcKeptStatements.h"

#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <sql.h>

#include <vector>

namespace orvex {

namespace {

// Each information_schema view is filtered by the database and the table name as constants: the
// server then opens that one table's definition. Joined on another view's name columns instead,
// it fills the view for every table of every database (70 ms a table beside 1,300 tables, against
// 1 ms), and its case-blind names join a table's key with those of tables differing in case.
constexpr const char* kPagingKeySql =
    "SELECT k.COLUMN_NAME, c.DATA_TYPE, t.ENGINE, t.DATA_LENGTH FROM information_schema.TABLES t "
    "JOIN information_schema.STATISTICS k ON k.TABLE_SCHEMA = COALESCE(?, DATABASE()) AND k.TABLE_NAME = ? "
    "AND k.INDEX_NAME = 'PRIMARY' "
    "JOIN information_schema.COLUMNS c ON c.TABLE_SCHEMA = COALESCE(?, DATABASE()) AND c.TABLE_NAME = ? "
    "AND c.COLUMN_NAME = k.COLUMN_NAME "
    "WHERE t.TABLE_SCHEMA = COALESCE(?, DATABASE()) AND t.TABLE_NAME = ? AND t.TABLE_TYPE = 'BASE TABLE'";

} // namespace

bool MySqlPagingKeyColumnFits(const std::string& dataType, const std::string& engine)
{
    const std::string type = AsciiLower(dataType);
    const bool integer = type == "tinyint" || type == "smallint" || type == "mediumint" || type == "int" ||
                         type == "integer" || type == "bigint";
    return integer && SameTextAscii(engine, "InnoDB");
}

const char* MySqlPagingKeySql() { return kPagingKeySql; }

std::string ReadMySqlPagingKey(const odbc::Connection& connection, const std::string& schema, const std::string& table,
                               std::int64_t& dataBytes, bool utf8)
{
    dataBytes = 0;
    const TKeptStatementLease lease = LeaseKeptStatement(connection, kPagingKeySql);
    odbc::Statement& st = lease.Statement();
    const TVariant schemaValue = schema.empty() ? TVariant(TNull{}) : TVariant(schema);
    const TVariant tableValue(table);
    st.BindParameters({schemaValue, tableValue, schemaValue, tableValue, schemaValue, tableValue}, SQL_VARCHAR, utf8);
    st.Execute();
    std::vector<std::string> found;
    std::string column, type, engine;
    TMariaDbCatalogRows rows(st, utf8);
    while (rows.Fetch()) {
        rows.GetText(1, column);
        rows.GetText(2, type);
        rows.GetText(3, engine);
        if (!MySqlPagingKeyColumnFits(type, engine))
            return {};
        found.push_back(column);
        if (!st.GetInt64(4, dataBytes))
            dataBytes = 0;
    }
    return found.size() == 1 ? found.front() : std::string();
}

} // namespace orvex
