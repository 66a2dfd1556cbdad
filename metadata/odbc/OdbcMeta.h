#pragma once
// Source database reached through the ODBC driver manager: a machine data source (DSN) or a
// file data source. Tables, views, columns, indexes and foreign keys come from the ODBC catalog
// functions; rows through TOdbcQuickQuery.
#include "metadata/CoreMeta.h"
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/odbc/OdbcSourceNeeds.h"
#include "platform/odbc/Odbc.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex {

class TOdbcConnectionPool;
class TMariaDbTableCatalogs;
class TPostgreSqlCatalogQueries;
class TSqliteCatalog;
class TSqliteHeldKindsStore;
struct TMariaDbReadPlan;

// One row of SQLGetTypeInfo.
struct TODBCTypeDef {
    std::string Name;            // the driver's type name
    short DataType = 0;          // DATA_TYPE
    std::int32_t ColumnSize = 0; // COLUMN_SIZE
    bool AutoUnique = false;     // AUTO_UNIQUE_VALUE (integer types only)
    bool Unsigned = false;       // UNSIGNED_ATTRIBUTE (integer types only)
    short VerboseType = 0;       // SQL_DATA_TYPE
    short DateTimeSub = 0;       // SQL_DATETIME_SUB
};

class TODBCTypeDefs {
public:
    TODBCTypeDef& Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    const TODBCTypeDef& GetItem(int index) const { return FItems.at(static_cast<std::size_t>(index)); }
    void Clear() { FItems.clear(); }
    // First type whose name equals `name` ignoring case; nullptr when none.
    const TODBCTypeDef* FindByTypeName(const std::string& name) const;

private:
    std::vector<TODBCTypeDef> FItems;
};

// Warning of the database's list: the probe query that asks the driver which columns of a
// table are auto-numbered failed (table and schema named, no column).
enum : int { cwAutoIncrementNotRead = 103 };

// What the driver reported while connecting.
struct TODBSDatasourceDef {
    std::string DBMSName;
    std::string DatabaseName;
    char OpenQuoteChar = '\0';
    char CloseQuoteChar = '\0';
    std::uint8_t IsolationLevels = 0; // bit (1 << TTransactionIsolationLevel)
    bool ForwardOnlyNext = false;
    std::uint32_t SchemaUsage = 0; // SQL_SCHEMA_USAGE: 0 when the driver knows no schemas
    TODBCTypeDefs Types;

    void Clear();
    bool HasIsolationLevel(TTransactionIsolationLevel level) const { return IsolationLevels & (1u << level); }
};

// What a MySQL-family server says of a session, asked in one statement.
struct TMySqlSessionFacts {
    // The database names the driver lists must equal the connected database's exactly: the
    // server keeps names as given (lower_case_table_names 0) and tells "Shop" from "shop", where
    // its driver compares them blind. False where it cannot tell.
    bool NamesExact = false;
    // The session's text is utf8mb4 both ways (the statements' and the results'), the one
    // character set holding every letter a name or a value may hold. True where it cannot tell.
    bool TextWhole = true;
    // The same, told by the server; false where it cannot tell.
    bool TextUtf8mb4 = false;
};
TMySqlSessionFacts ReadMySqlSessionFacts(const odbc::Connection& connection, const TOdbcSourceNeeds& needs);
// Its NamesExact alone.
bool OdbcDatabaseNamesExact(const odbc::Connection& connection, const TOdbcSourceNeeds& needs);
// Whether a catalog row listed under catalog belongs to the connected database (an empty name on
// either side: the driver names no database).
bool IsConnectedDatabase(std::string_view catalog, std::string_view database, bool exact);

class TODBCTable : public TCoreTable {
public:
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const override;
};

class TODBCView : public TCoreView {
public:
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const override;
};

// For an error of the SQLite ODBC driver that gave up waiting for another connection's lock on
// its file: a message naming the file and the wait that ran out (the connection string's
// Timeout, else the file data source's, else the named data source's). Empty for other errors.
std::string SqliteLockWaitText(const std::exception& error, const std::string& connectionString,
                               const std::string& databaseName);

class TODBCDatabase : public TCoreDatabase {
public:
    TODBCDatabase();
    ~TODBCDatabase() override;

    // The name is the path of a file data source rather than a data source name.
    bool UseFileDSN = false;

    std::string GetName() const override { return FName; }
    void SetName(const std::string& name) override { FName = name; }
    int GetServerVersion() const override { return 0; }
    bool GetConnected() const override;

    char GetOpenQuote() const override;
    char GetCloseQuote() const override;
    // MariaDB's table names are case-sensitive where the server keeps them as given
    // (DatabaseNamesExact): there two tables may differ only in case.
    bool GetCaseSensitiveNames() const override;
    // Its columns' names are not, whatever its tables' are.
    bool GetCaseSensitiveSubItemNames() const override { return TCoreDatabase::GetCaseSensitiveNames(); }
    // SQLite folds A-Z alone: "é" and "É" are two names there.
    bool GetNamesFoldAsciiOnly() const override;
    std::string GetDefaultSchema() const override { return FInfo.DatabaseName; }
    bool GetCapabilityFlag() const override { return false; }
    bool SupportsForwardOnlyCursor() const override;
    bool SupportsIsolationLevel(TTransactionIsolationLevel level) const override;
    // A SQLite file another connection holds locked past the driver's busy wait is named, with
    // the wait and the data source's setting that sets it.
    std::string ErrorText(const std::exception& error) const override;

    void AssignConnectionTo(TCoreDatabase* target) const override;
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const override;

    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override;

    TDataSet& OpenQuery(const std::string& sql, int flags) override;
    TDataSetPtr CreateQuery(const std::string& sql, int flags) override;
    // Each server's own reader: SQLite's values as stored (SqliteRows.cpp), PostgreSQL's
    // (PostgreSqlRows.cpp), MariaDB's (MariaDbRows.cpp); a plain query for the others.
    TDataSetPtr CreateRowQuery(const std::string& sql, const std::string& table, const std::vector<std::string>& columns,
                               const std::string& filter, int flags) override;
    // On a connection made as the streamed rows' are (SQLite, PostgreSQL, MariaDB), so it sees
    // what the rows see.
    TDataSetPtr CreateDetachedQuery(const std::string& sql) override;
    bool RowQueryMayCount(const std::string& table, const std::string& filter) const override;

    // Tables of a MariaDB source are read in pages by key of about this many bytes of values
    // (the first page of KeyFirstPageRows rows).
    std::size_t KeyPageBytes = std::size_t{4} << 20;
    std::int64_t KeyFirstPageRows = 100;
    // Large SQLite, MariaDB and PostgreSQL tables are read in ranges by this many threads at once (-1: as
    // many as the machine's cores allow; below 2: in one piece), from tables of at least
    // RangeMinRowids row ids (SQLite) or key values (MariaDB) or RangeMinBlocks storage blocks
    // (PostgreSQL), or MariaDB tables its catalog estimates at RangeMinCatalogBytes at least. A range aims
    // at RangeBytes of values; the readers hold at most RangeAheadBytes ahead of the rows taken.
    int RangeReaders = -1;
    std::int64_t RangeMinRowids = 32768;
    // A SQLite table of fewer row ids is read in ranges when its values come to this many bytes
    // (estimated from a sample of its rows; BLOBs count twice, as they are read as hex text); a
    // PostgreSQL table of fewer blocks, when its long values do (their stored lengths: kept
    // compressed or out of line, they are not in its count of blocks).
    std::int64_t RangeMinBytes = std::int64_t{4} << 20;
    std::int64_t RangeMinBlocks = 256;
    // PostgreSQL: a reader beyond two reads only a table of at least this many storage blocks: a
    // reader's log-in costs the password exchange's hashing (about 5 % of the client's work on
    // 200,000 rows of two integers, 885 blocks), while a larger table's rows take a third reader's
    // time off the wall (measured: 2,159 blocks of mixed values lost a tenth of their wall on two
    // readers). -1: never.
    std::int64_t RangeThirdReaderMinBlocks = 1024;
    // PostgreSQL: a table of at most this many storage blocks (values all in them) is read in one
    // round trip and counts its rows as it opens (-1: never).
    std::int64_t WholeReadMaxBlocks = 1;
    // PostgreSQL: ranged reads take each row as a row value's text (the server's one call a row,
    // fixed-width characters in it) instead of the length-prefixed packing (several calls a value)
    // where a sample of the table's first rows holds at most this many bytes of text a value: the
    // server writes a row value's text a byte at a time, the packing's texts whole (measured: a
    // value's calls cost it about what 40 bytes of text do). -1: never.
    std::int64_t PostgreSqlRowValueTextMaxBytes = 24;
    // PostgreSQL: a table read whole (WholeReadMaxBlocks) takes each row as a row value's text,
    // described by its plain select without rows in the same round trip; false: the plain select.
    bool PostgreSqlWholeReadPacked = true;
    // ... its rows' texts joined into one value with their count (one row to receive, store and
    // convert); false: a row a text.
    bool PostgreSqlWholeReadListed = true;
    // ... its connection given back to the pool once its rows are read (the next tables' reads
    // opened ahead then take it, not one log-in each); false: held until the query goes.
    bool PostgreSqlWholeReadGivesBack = true;
    // PostgreSQL: a ranged read whose every column goes in the row value's text takes each range
    // as one row, the rows' count and their texts joined (PostgreSqlListedRanges.cpp): the driver
    // receives, stores and converts a value a range instead of one a row; false: a row a text.
    bool PostgreSqlRangesListed = true;
    // PostgreSQL (OwnCatalogQueries): a table's column list, index list, key and foreign-key
    // look-up asked in one round trip (PostgreSqlTableCatalog.h); false: each by its own query.
    bool PostgreSqlTableCatalogTogether = true;
    // PostgreSQL (OwnCatalogQueries): a copy's small tables' result columns asked a batch of
    // tables at a time as their rows are opened (WillOpenTableRows); false: a table at a time.
    bool PostgreSqlResultColumnsTogether = true;
    // MariaDB (its catalog queries read as the session's UTF-8): the column lists, index lists,
    // keys and foreign keys of the tables a copy plans asked a batch of tables at a time
    // (MariaDbTableCatalog.h); false: each table's by its own queries.
    bool MariaDbTableCatalogTogether = true;
    // MariaDB: key ranges read with each row's short texts, dates and decimals packed into one
    // text on the server (MariaDbPackedRows.cpp), where a table has at least MariaDbPackedMinColumns
    // of them (measured: four paid, two did not); false: every column bound.
    bool MariaDbLeanPacking = true;
    std::size_t MariaDbPackedMinColumns = 4;
    // With MariaDbLeanPacking: a packed table's integer columns in the packed text too; false:
    // bound beside it.
    bool MariaDbPackedIntegers = true;
    // MariaDB: a date or time column read as its text by CONCAT of it, the same text as the cast
    // to CHAR at less of the server's work (mixed, 200,000 rows: 270 ms against 320 ms); false:
    // the cast.
    bool MariaDbDateTextByConcat = true;
    // MariaDB: a table's paging key and the types of the columns read asked in one catalog
    // statement before its key pages (MariaDbReadPlan.h); false: the paging key's query and the
    // describing select, the reference it is compared with.
    bool MariaDbReadPlanQuery = true;
    // MariaDB: where the read plan named the columns, the key pages' results described without
    // the driver's names (MariaDbDescribe.h); false: the driver's whole description.
    bool MariaDbNamedDescribe = true;
    // MariaDB: by the size its catalog gives (DATA_LENGTH, off-page values included).
    std::int64_t RangeMinCatalogBytes = std::int64_t{32} << 20;
    std::size_t RangeBytes = std::size_t{512} << 10;
    std::size_t RangeAheadBytes = std::size_t{2} << 20;
    int RangeReaderCount() const;

    // PostgreSQL and SQLite: catalog answers from queries of our own where they are the driver's
    // answers (PostgreSqlCatalog.h, SqliteCatalog.h); false: the driver's catalog calls and descriptions alone, the
    // reference they are compared with.
    bool OwnCatalogQueries = true;

    // A whole connection string ("Driver=...;Database=..."), used instead of the name and login
    // when set: for callers that hold one already.
    std::string ConnectionString;
    // The connection string DoConnect uses: ConnectionString when set, else "DSN" (or
    // "FileDSN"), "UID", "PWD", each value braced when it holds a character that could end the
    // attribute; empty ones left out. Then the attributes the source's connection was opened
    // again with (see DoConnect).
    std::string BuildConnectionString() const;

    // What the driver is asked for on a connection of its own that streams an import's rows
    // ("KEY=value;" attributes added to BuildConnectionString).
    std::string StreamingAttributes() const { return FNeeds->StreamingAttributes; }

    const TODBSDatasourceDef& DatasourceDef() const { return FInfo; }
    // ReadMySqlSessionFacts's NamesExact for this connection, asked as it connects.
    bool DatabaseNamesExact() const { return FDatabaseNamesExact; }
    // MariaDB: our catalog queries' texts are read, and their names bound, as the session's UTF-8
    // (TMariaDbCatalogRows), the session's text being told utf8mb4 both ways as it connected.
    bool MariaDbCatalogTextUtf8() const { return FMariaDbCatalogTextUtf8; }
    // Which server the connected data source is and what reading it needs, worked out once when
    // it connects; every branch on the kind of source asks this.
    const TOdbcSourceNeeds& Needs() const { return *FNeeds; }
    bool DeclaredTypesAreAffinities() const override;
    // PostgreSQL (OwnCatalogQueries, PostgreSqlTableCatalogTogether): their four catalog answers
    // asked a batch of tables at a time (TPostgreSqlColumnList::ExpectTables); MariaDB likewise
    // (MariaDbTableCatalogTogether, TMariaDbTableCatalogs::ExpectTables).
    void WillReadTables(const std::vector<const TCoreNamedItem*>& items) override;
    // PostgreSQL (OwnCatalogQueries, PostgreSqlResultColumnsTogether): the result columns of the
    // small tables among them asked a batch at a time as they are opened
    // (TPostgreSqlCatalogQueries::ExpectResultColumns).
    void WillOpenTableRows(const std::vector<const TCoreNamedItem*>& items) override;
    odbc::Connection& Connection() const { return *FConnection; }
    // PostgreSQL: catalog queries of our own kept prepared on the connection (PostgreSqlCatalog.h).
    TPostgreSqlCatalogQueries& PostgreSqlCatalog();
    // MariaDB: the planned tables' catalogs asked in batches (MariaDbTableCatalog.h).
    TMariaDbTableCatalogs& MariaDbTableCatalogs();
    // SQLite: the columns' catalog rows by a statement of our own kept on the connection
    // (SqliteCatalog.h).
    TSqliteCatalog& SqliteCatalog();
    // SQLite: which storage classes each table's columns hold, as the pass measuring its held
    // values found them, for its read in ranges (SqliteHeldKinds.h).
    TSqliteHeldKindsStore& SqliteHeldKinds();
    // SQLite: false has a table read in ranges check its columns by a pass of its own even where
    // the kept classes answer (the reference they are compared with).
    bool SqliteRangesByHeldKinds = true;
    // SQLite: whether the pass measures the classes of columns that may hold long texts or BLOBs
    // (unsized texts, BLOBs) whatever they hold. Off by default: it measures them only where a few
    // rows sampled hold no long value, since it reads them on one thread before any row is read,
    // where the readers' own check reads them beside their ranges.
    bool SqliteHeldKindsOfLongValues = false;
    // SQLite: where the pass asks a table's row-id bounds first and the table has a row id of a
    // name of its own, that column's held integers are those bounds, and a table they find
    // empty is not passed over (SqliteRowidSpan.h); false: the pass seeks them again.
    bool SqliteHeldBySpan = true;
    // SQLite: a small table read in one piece under its check receives its rows as one value of
    // an aggregate of ours instead of row by row (SqliteWholeTable.h), read where its rows are
    // first read (not as the query opens, ahead of the table); false: row by row.
    bool SqliteSmallTablesWhole = true;

protected:
    std::unique_ptr<TCoreTables> CreateTables() override;
    std::unique_ptr<TCoreViews> CreateViews() override;
    bool DoConnect() override;
    bool DoDisconnect() override;

private:
    void ReadDatasourceFacts();
    void ApplyIsolationLevel();
    // Connects with textAttributes after the connection string's own (see DoConnect); without
    // them where the server refuses them.
    void ConnectAsking(const std::string& textAttributes);
    void PrepareQuery(TOdbcQuickQuery& query, int flags) const;
    // giveBack: the connection goes to the pool when the query is done with it (a connection
    // from ConnectForStreaming on which the query runs nothing but its reads).
    // extra: the attributes the connection was opened with beyond StreamingAttributes.
    std::unique_ptr<TOdbcQuickQuery> QueryOn(int flags, std::unique_ptr<odbc::Connection> connection,
                                             bool giveBack = false, const std::string& extra = {}) const;
    // Gives a streaming connection (opened with extra beyond StreamingAttributes) back to the
    // pool for the next query made alike.
    TOdbcQuickQuery::TGiveBack PoolHome(const std::string& extra = {}) const;
    std::string StreamingKey(const std::string& extra = {}) const;
    std::string SelectFrom(const std::string& table, const std::vector<std::string>& columns) const;
    void PinSessionSettings(odbc::Connection& connection) const;
    // A second connection to the data source with the driver's settings for streaming a
    // result, an idle one of the pool's where it has one; nullptr when it cannot be made (the
    // shared connection serves then). extra: attributes after the streaming ones (a later
    // attribute of the same name overrides).
    std::unique_ptr<odbc::Connection> ConnectForStreaming(const std::string& extra = {}) const;
    bool TextIsUtf8(const odbc::Connection& connection) const;
    // dataBytes: the table's size as the server's catalog estimates it (0: not known).
    std::string PagingKey(const std::string& table, std::int64_t& dataBytes);
    std::optional<TMariaDbReadPlan> ReadPlan(const std::string& table, const std::vector<std::string>& columns);
    std::string PlannedDateTimeTextList(const std::vector<std::string>& columns, const TMariaDbReadPlan& plan,
                                        std::vector<TFieldType>& kinds) const;
    TDataSetPtr CreatePostgreSqlRowQuery(const std::string& sql, const std::string& table,
                                         const std::vector<std::string>& columns, const std::string& filter, int flags);
    TDataSetPtr CreateMariaDbRowQuery(const std::string& sql, const std::string& table,
                                      const std::vector<std::string>& columns, const std::string& filter, int flags);
    // The first key page's rows (KeyFirstPageRows, or one more where the key's bounds tell the
    // table's every row fits).
    std::int64_t FirstKeyPageRows(const std::optional<std::pair<std::int64_t, std::int64_t>>& keys) const;
    // keys: the key's lowest and highest value where they were read and the table is too small
    // for ranges (left as they are otherwise).
    std::unique_ptr<TDataSet> CreateMySqlRangedQuery(const std::string& table, const std::vector<std::string>& columns,
                                                     const std::string& key, int flags, std::int64_t dataBytes,
                                                     std::optional<std::pair<std::int64_t, std::int64_t>>& keys);
    // blocks: the table's storage blocks as the shared connection told them (-1: not told);
    // minBlocks: the fewest read in ranges (RangeMinBlocks, or fewer for a table of large values).
    std::unique_ptr<TDataSet> CreatePostgreSqlRangedQuery(const std::string& table, const std::string& select,
                                                          const std::vector<TFieldType>& kinds, int flags,
                                                          std::int64_t blocks, std::int64_t minBlocks);
    // describedAlike (PostgreSQL): by column of the list, whether the driver describes it alike
    // without the table's catalog rows (TResultColumn::DescribedAlike); empty where the
    // catalog's own query did not answer.
    // serverTypes (PostgreSQL): by column of the list, its name and the server's own name of its
    // type (TResultColumn::Type); empty where the catalog's own query did not answer.
    std::string DateTimeTextList(const std::string& table, const std::vector<std::string>& columns,
                                 std::vector<TFieldType>& kinds, std::vector<bool>* describedAlike = nullptr,
                                 std::vector<std::pair<std::string, std::string>>* serverTypes = nullptr);
    // DateTimeTextList's list of the columns as described (name, SQL type), money and bytea by
    // column (PostgreSQL's).
    std::string DateTimeTextListOf(const std::vector<odbc::ColumnInfo>& described, const std::vector<bool>& money,
                                   const std::vector<bool>& bytea, std::vector<TFieldType>& kinds) const;
    // One column of that list: the quoted name as it is (ftUnknown) or read as its text.
    std::string DateTimeTextItem(const std::string& name, TFieldType kind, bool exactMoney = false) const;
    // The statements of a small table's read held whole as row value texts, select describing
    // (TOdbcQuickQuery::PackedWholeSql); empty where a column's type is not one whose text there
    // is what the driver hands out.
    std::string PostgreSqlWholePackedSelect(const std::string& table, const std::string& select,
                                            const std::vector<std::pair<std::string, std::string>>& serverTypes,
                                            const std::vector<TFieldType>& kinds);
    // The select of a MariaDB table's rows with its short text-like columns packed into one text
    // (TOdbcQuickQuery::PackedColumns), the others beside it (beside: true); rowBytes: the longest
    // packed text. Empty where too few columns would be packed.
    std::string MariaDbPackedSelect(const std::string& table, const std::vector<TFieldRec>& columns,
                                    const std::vector<TFieldType>& kinds, const odbc::Connection& reader,
                                    std::vector<bool>& beside, std::int64_t& rowBytes);
    std::string PostgreSqlPackedSelect(const std::string& table, const std::string& select,
                                       const std::vector<TFieldRec>& columns, const std::vector<TFieldType>& kinds,
                                       const odbc::Connection& connection, bool& record, std::vector<bool>& beside,
                                       bool& listed) const;
    // The select of the table with that list (the plain select when the list is empty).
    std::string DateTimeTextSelect(const std::string& table, const std::vector<std::string>& columns,
                                   std::vector<TFieldType>& kinds, std::vector<bool>* describedAlike = nullptr,
                                   std::vector<std::pair<std::string, std::string>>* serverTypes = nullptr);
    // The driver hands out a line feed as the server sends it (asked once on the shared connection).
    std::optional<bool> FLineFeedsAsSent;

    std::string FName;
    std::unique_ptr<odbc::Connection> FConnection;
    std::unique_ptr<TOdbcQuickQuery> FQuery;
    TODBSDatasourceDef FInfo;
    bool FDatabaseNamesExact = false;
    bool FTextWhole = true;
    bool FMariaDbCatalogTextUtf8 = false;
    // TOdbcSourceNeeds::WholeTextAttributes where the connection was opened again with them.
    std::string FTextAttributes;
    // Shared with the queries made on the source's connections.
    TOdbcSourceNeedsPtr FNeeds = std::make_shared<const TOdbcSourceNeeds>();
    // Streaming connections between queries (the queries hold it weakly: they may outlive it).
    std::shared_ptr<TOdbcConnectionPool> FPool;
    std::unique_ptr<TPostgreSqlCatalogQueries> FPostgreSqlCatalog;
    std::unique_ptr<TMariaDbTableCatalogs> FMariaDbTableCatalogs;
    std::unique_ptr<TSqliteCatalog> FSqliteCatalog;
    std::unique_ptr<TSqliteHeldKindsStore> FSqliteHeldKinds;
};

// A catalog read on a fresh statement, released when the read ends (also when it fails).
odbc::Statement CatalogStatement(TODBCDatabase& database);

// The ODBC adapter's providers, for an adapter that reaches an ODBC data source through a
// TODBCDatabase of its own and lists its catalog as the ODBC road does.
const TRefreshProviderSet& OdbcRefreshProviders();

// The model's type for an ODBC column type (DATA_TYPE, SQL_DATA_TYPE, SQL_DATETIME_SUB).
TSQLFieldType MapOdbcSqlType(int sqlType, int verboseType, int dateTimeSub, TServerKind serverKind);

// Names of all user and system data sources, in the driver manager's order.
void GetOdbcDataSourceNames(TStringList& names);

} // namespace orvex
