#include "metadata/odbc/MySqlForeignKeys.h"

#include "platform/odbc/Odbc.h"

#include <sql.h>

namespace orvex {

namespace {

// Both catalog views filtered by constants (the current database, the table name), so the server
// opens that table's definition alone. The driver keeps the key columns whose referenced column
// belongs to the referenced table's primary key: every column of a key into the primary key, found
// without looking further; for a key into another index, column by column, the one costly look-up.
// Rules are coded as it codes them. Its order (key position first) interleaves the columns of a
// table's multi-column keys, which then read as several keys of one name: here each key's rows
// come together, keys in its order otherwise (by referenced table, then by name where it leaves
// the order to the server). Names are compared byte for byte: the catalog's collation is blind
// to case, and a table's twin in case (its key, or its primary key of a column of that name) would
// answer for it.
constexpr const char* kForeignKeysSql =
    "SELECT A.REFERENCED_TABLE_SCHEMA AS PKTABLE_CAT, NULL AS PKTABLE_SCHEM, A.REFERENCED_TABLE_NAME AS PKTABLE_NAME, "
    "A.REFERENCED_COLUMN_NAME AS PKCOLUMN_NAME, A.TABLE_SCHEMA AS FKTABLE_CAT, NULL AS FKTABLE_SCHEM, "
    "A.TABLE_NAME AS FKTABLE_NAME, A.COLUMN_NAME AS FKCOLUMN_NAME, A.POSITION_IN_UNIQUE_CONSTRAINT AS KEY_SEQ, "
    "CASE RC.UPDATE_RULE WHEN 'RESTRICT' THEN 1 WHEN 'NO ACTION' THEN 3 WHEN 'CASCADE' THEN 0 "
    "WHEN 'SET NULL' THEN 2 WHEN 'SET DEFAULT' THEN 4 END AS UPDATE_RULE, "
    "CASE RC.DELETE_RULE WHEN 'RESTRICT' THEN 1 WHEN 'NO ACTION' THEN 3 WHEN 'CASCADE' THEN 0 "
    "WHEN 'SET NULL' THEN 2 WHEN 'SET DEFAULT' THEN 4 END AS DELETE_RULE, "
    "A.CONSTRAINT_NAME AS FK_NAME, 'PRIMARY' AS PK_NAME, 7 AS DEFERRABILITY "
    "FROM INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS RC JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE A "
    "ON A.CONSTRAINT_SCHEMA = RC.CONSTRAINT_SCHEMA AND A.TABLE_NAME = BINARY RC.TABLE_NAME "
    "AND A.CONSTRAINT_NAME = BINARY RC.CONSTRAINT_NAME "
    "WHERE RC.CONSTRAINT_SCHEMA = DATABASE() AND RC.TABLE_NAME = BINARY ? "
    "AND A.TABLE_SCHEMA = DATABASE() AND A.TABLE_NAME = BINARY ? "
    "AND (RC.UNIQUE_CONSTRAINT_NAME = 'PRIMARY' OR EXISTS (SELECT 1 FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE B "
    "WHERE B.TABLE_SCHEMA = BINARY A.REFERENCED_TABLE_SCHEMA AND B.TABLE_NAME = BINARY A.REFERENCED_TABLE_NAME "
    "AND B.COLUMN_NAME = A.REFERENCED_COLUMN_NAME AND B.CONSTRAINT_NAME = 'PRIMARY')) "
    "ORDER BY PKTABLE_NAME, FK_NAME, KEY_SEQ";

// Whether a foreign key constraint is held by a table of that name (in that schema, when one is
// given: in any otherwise). The PostgreSQL driver's SQLForeignKeys reads only such constraints
// (by the same name and schema), and its query of eight catalog tables costs the server about
// 2.5 ms a call, mostly planning: this one about 0.1 ms, so most tables, which hold no foreign
// key, skip the driver's question.
constexpr const char* kPostgreSqlAnyForeignKeySql =
    "SELECT 1 FROM pg_catalog.pg_constraint k JOIN pg_catalog.pg_class c ON c.oid = k.conrelid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE k.contype = 'f' AND c.relname = ? AND (CAST(? AS text) IS NULL OR n.nspname = ?) LIMIT 1";

} // namespace

const char* PostgreSqlAnyForeignKeySql() { return kPostgreSqlAnyForeignKeySql; }

const char* MySqlForeignKeysSql() { return kForeignKeysSql; }

void OpenMySqlForeignKeys(odbc::Statement& st, const std::string& table)
{
    st.Prepare(kForeignKeysSql);
    st.BindParameters({TVariant(table), TVariant(table)});
    st.Execute();
}

TKeptStatementLease OpenMySqlForeignKeys(const odbc::Connection& connection, const std::string& table, bool utf8)
{
    TKeptStatementLease lease = LeaseKeptStatement(connection, kForeignKeysSql);
    lease.Statement().BindParameters({TVariant(table), TVariant(table)}, SQL_VARCHAR, utf8);
    lease.Statement().Execute();
    return lease;
}

bool PostgreSqlMayHaveForeignKeys(odbc::Statement& st, const std::string& schema, const std::string& table)
{
    try {
        st.Prepare(kPostgreSqlAnyForeignKeySql);
        const TVariant inSchema = schema.empty() ? TVariant() : TVariant(schema);
        st.BindParameters({TVariant(table), inSchema, inSchema});
        st.Execute();
        if (!st.Fetch())
            return false;
        st.CloseCursor();
        return true;
    } catch (const odbc::EOdbcError&) {
        return true; // not told: the driver is asked
    }
}

void OpenSourceForeignKeys(odbc::Statement& st, TServerKind server, const std::string& schema, const std::string& table)
{
    if (server == skMySql) {
        OpenMySqlForeignKeys(st, table);
        return;
    }
    // Left at the end of the empty answer: no rows to fetch, as the driver would give none.
    if (server == skPostgreSql && !PostgreSqlMayHaveForeignKeys(st, schema, table))
        return;
    st.ForeignKeys(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                   schema.empty() ? odbc::OptText() : odbc::OptText(schema), table);
}

} // namespace orvex
