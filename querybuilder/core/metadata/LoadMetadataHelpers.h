#pragma once
// Per-server catalog reading: detection, the current database and schemas, the lists of
// databases and schemas, the objects of a database and their foreign keys. Dialect providers
// call these from their catalog operations; false (nil, or detection 3) means not handled and
// the request falls back to the syntax-provider base and so to the metadata provider.
// Detection answers 2 for this server, 1 when the probe ran without confirming it, 0 when the
// probe failed and 3 when the provider cannot run SQL.
#include "querybuilder/core/metadata/MetadataFetchers.h"

#include <memory>
#include <string>

namespace orvex {

class TtlBaseMetadataProvider;

// 'text' with each quote doubled; for MySQL also each backslash.
std::u16string CatalogStringLiteral(std::u16string_view text);
std::u16string MySQLStringLiteral(std::u16string_view text);

#define ORVEX_CATALOG_ROUTINES(Server)                                                                            \
    int Server##IsSupportConnectedServer(TtlBaseMetadataProvider* provider);                                    \
    bool Server##LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,              \
                                     const TtlMetadataFilter* filter, const TSQLQualifiedName* database);       \
    bool Server##LoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,            \
                                       const TtlMetadataFilter* filter, const TSQLQualifiedName* database);

// Generic information schema (SQL-92).
std::unique_ptr<TSQLQualifiedName> InfoSchemaGetCatalogName(TtlBaseSQLContext& context);
bool InfoSchemaLoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                   const TtlMetadataFilter* filter, const TSQLQualifiedName* database);
bool InfoSchemaLoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                     const TtlMetadataFilter* filter, const TSQLQualifiedName* database);

// SQL Server.
ORVEX_CATALOG_ROUTINES(MSSQL)
int MSSQLGetMajorVersion(TtlBaseMetadataProvider* provider);
std::unique_ptr<TSQLQualifiedName> MSSQLGetDefaultDatabaseName(TtlBaseSQLContext& context);
bool MSSQLGetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list);
bool MSSQLGetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list);
bool MSSQLGetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list, const TSQLQualifiedName* database);

// MySQL.
ORVEX_CATALOG_ROUTINES(MySQL)
int MySQLParseServerVersion(std::u16string_view text);
int MySQLGetServerVersion(TtlBaseMetadataProvider* provider);
std::unique_ptr<TSQLQualifiedName> MySQLGetDefaultDatabaseName(TtlBaseSQLContext& context);
bool MySQLGetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list);
// "show columns from `db`.`object`" (the database left out when empty).
std::u16string MySQLShowColumnsSQL(std::u16string_view database, std::u16string_view object);
// The object's columns with their types, NOT NULL and primary key, as the server lists them.
bool MySQLLoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object);

class TtlMySQLMetadataObjectFetcherFromQuery : public TtlMetadataObjectFetcherFromQuery {
public:
    using TtlMetadataObjectFetcherFromQuery::TtlMetadataObjectFetcherFromQuery;
    // The name is the first column, whatever it is called.
    void Open() override;
};

// PostgreSQL.
ORVEX_CATALOG_ROUTINES(PostgreSQL)
std::unique_ptr<TSQLQualifiedName> PostgreSQLGetDefaultDatabaseName(TtlBaseSQLContext& context);
bool PostgreSQLGetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list);
bool PostgreSQLGetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list,
                              const TSQLQualifiedName* database);
// The catalog query of an object's columns (the current schema when the schema is empty).
std::u16string PostgreSQLColumnsQuery(std::u16string_view schemaName, std::u16string_view objectName);
// The object's columns with their types, NOT NULL, defaults, primary key and comments.
bool PostgreSQLLoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object);

class TtlPgSQLMetadataObjectFetcherFromQuery : public TtlMetadataObjectFetcherFromQuery {
public:
    using TtlMetadataObjectFetcherFromQuery::TtlMetadataObjectFetcherFromQuery;
    // Names beginning with pg_ are the server's own.
    bool IsSystemObject() override;
};

// SQLite.
int SQLiteIsSupportConnectedServer(TtlBaseMetadataProvider* provider);
bool SQLiteLoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                               const TtlMetadataFilter* filter, const TSQLQualifiedName* database);
// Columns (declared types, NOT NULL, primary key) and foreign keys as the ODBC source of the
// migration engine reads them, through the metadata provider's source database; false when
// the provider has none.
bool SQLiteLoadObjectFields(TtlBaseSQLContext& context, TtlMetadataObject& object);
bool SQLiteLoadMetadataRelations(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                 const TtlMetadataFilter* filter, const TSQLQualifiedName* database);

// Oracle: foreign keys are put together from the constraints and their columns.
ORVEX_CATALOG_ROUTINES(Oracle)
bool OracleGetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list);
bool OracleGetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list, const TSQLQualifiedName* database);

struct TtlConstraintColumn {
    std::unique_ptr<TastTokenIdentifier> Owner, ConstraintName, TableName, ColumnName;
    int Position = 0;
};
struct TtlConstraint {
    std::vector<std::unique_ptr<TtlConstraintColumn>> Columns;
    std::unique_ptr<TastTokenIdentifier> Owner, ConstraintName, ReferencedOwner, ReferencedConstraintName;
    std::u16string ConstraintType; // R, P or U
};
using TtlConstraintsList = std::vector<std::unique_ptr<TtlConstraint>>;
// The first constraint of that name and owner (the context's identifier comparison), or nil.
TtlConstraint* FindConstraint(TtlBaseSQLContext& context, const TtlConstraintsList& list,
                              const TastTokenIdentifier& name, const TastTokenIdentifier& owner);

// Access: detection only.
int MSAccessIsSupportConnectedServer(TtlBaseMetadataProvider* provider);

// InterBase and Firebird share one probe and one pair of loaders.
ORVEX_CATALOG_ROUTINES(Interbase)
ORVEX_CATALOG_ROUTINES(Firebird)

// DB2.
ORVEX_CATALOG_ROUTINES(DB2)
std::unique_ptr<TSQLQualifiedName> DB2GetDefaultDatabaseName(TtlBaseSQLContext& context);
bool DB2GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list);
bool DB2GetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list, const TSQLQualifiedName* database);

// Sybase: Adaptive Server Enterprise and SQL Anywhere.
ORVEX_CATALOG_ROUTINES(Sybase)
bool SybaseIsSQLAnywhere(TtlBaseMetadataProvider* provider);
bool SybaseIsASE(TtlBaseMetadataProvider* provider);
std::unique_ptr<TSQLQualifiedName> SybaseGetDefaultDatabaseName(TtlBaseSQLContext& context);
bool SybaseGetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list);
bool SybaseGetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list);

// Informix.
ORVEX_CATALOG_ROUTINES(Informix)

class TtlIfxSQLMetadataObjectFetcherFromQuery : public TtlMetadataObjectFetcherFromQuery {
public:
    using TtlMetadataObjectFetcherFromQuery::TtlMetadataObjectFetcherFromQuery;
    // T a table, V and S views.
    TtlMetadataObjectClass GetObjectClass() override;
};

} // namespace orvex
