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

} // namespace orvex
