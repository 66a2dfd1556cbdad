#pragma once
// The destination engine: the one object through which the rest of the system reaches what
// depends on the destination dialect. It makes projects, options, formatters, convertors,
// destination databases and import engines (each owned by the caller), quotes names, writes
// the database script, answers questions about destination tables, columns, indexes and keys,
// and runs destination transactions. MsEngine() is the process-wide SQL Server engine.
#include "metadata/CoreMeta.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class TBaseImportEngine;
class TBaseInsertFormatter;
class TBaseParser;
class TCoreDBConvertor;
class THost;
class TMigrateOptions;
class TMetaNamedItem;
class TMetaNamedItemCollection;
class TMetaObject;
class TRefreshableMetaCollection;
class TMSDatabase;
class TMSTables;
class TMsSqlDatabase;
class TProjectInfo;

// "/* text */" with "*/" and "/*" inside broken by a blank: a name or message can neither end
// the comment early nor open a nested one (T-SQL nests them) that swallows what follows.
std::string SqlCommentText(std::string_view text);

class TBaseEngine {
public:
    virtual ~TBaseEngine() = default;

    // Dialect of the SQL editor.
    virtual std::string GetHighlighterDialect() const = 0;
    // The script of a converted database (the SQL Server model of a destination database):
    // CREATE DATABASE and USE when asked, drops in reverse dependency order when asked, CREATE
    // TABLE with the indexes in dependency order, then the foreign keys when asked. Every text is
    // the model's own; serverVersion 0 takes the database's, another writes by that version's rules.
    virtual std::string CreateDatabaseScript(TCoreDatabase& database, bool addCreateDatabase, bool addUse,
                                             bool addDrop, bool addForeignKeys, int serverVersion) const = 0;
    // The same into lines (the list is replaced).
    void CreateDatabaseScript(TCoreDatabase& database, TStringList& lines, bool addCreateDatabase, bool addUse,
                              bool addDrop, bool addForeignKeys, int serverVersion) const;
    // A name that may carry an owner ("owner.name"), quoted for the destination.
    virtual std::string QuoteName(const TCoreDatabase* database, std::string_view name) const = 0;
    // Creates the database on its server (connecting to the server's default database).
    virtual void CreateServerDatabase(TMSDatabase& database) const = 0;
    virtual std::unique_ptr<TMsSqlDatabase> NewDestinationDatabase() const = 0;
    virtual std::unique_ptr<TBaseInsertFormatter> NewFormatter() const = 0;
    // A capability nobody asks about yet (true for SQL Server).
    virtual bool GetCapabilityFlag() const { return false; }
    // The text as a comment of the destination's SQL.
    virtual std::string CommentText(std::string_view text) const;
    virtual std::string GetServerName() const = 0;
    virtual std::unique_ptr<TCoreDBConvertor> NewConvertor() const = 0;
    virtual std::unique_ptr<TBaseParser> NewParser() const = 0;
    virtual std::unique_ptr<THost> NewHost() const = 0;
    // The destination objects are those of the destination's own model (for SQL Server:
    // TMSTable, TMSField, TMSIndex, TMSForeignKey of the database's TMSDatabase).
    // The first table, column, index or foreign key converted from the source item id: each
    // table in order, then its columns, indexes and foreign keys; none when missing.
    virtual TMetaNamedItem* FindObjectById(const TCoreDatabase& database, std::int64_t id) const = 0;
    virtual bool IsNumericField(const TMetaObject& field) const = 0;
    virtual bool IsCharacterField(const TMetaObject& field) const = 0;
    virtual bool IsTimestampField(const TMetaObject& field) const = 0;
    virtual bool IsIdentityField(const TMetaObject& field) const = 0;
    // other has a foreign key to table.
    virtual bool DependsOn(const TMetaObject& table, const TMetaObject& other) const = 0;
    virtual bool SupportsSchemas(const TCoreDatabase& database) const = 0;
    virtual int GetServerVersion(const TCoreDatabase& database) const = 0;
    virtual int GetIndexColumnCount(const TMetaObject& index) const = 0;
    virtual std::string GetIndexColumnName(const TMetaObject& index, int i) const = 0;
    // The columns of the first primary index, else of the first unique index (the indexes are
    // read from the server when they were never loaded); the list is replaced.
    virtual void GetKeyColumns(TMetaObject& table, std::vector<std::string>& list) const = 0;
    virtual int GetForeignKeyColumnCount(const TMetaObject& key) const = 0;
    virtual std::string GetForeignKeyColumnName(const TMetaObject& key, int i) const = 0;
    virtual int GetReferencedColumnCount(const TMetaObject& key) const = 0;
    virtual std::string GetReferencedColumnName(const TMetaObject& key, int i) const = 0;
    virtual TRefreshableMetaCollection& GetTables(TCoreDatabase& database) const = 0;
    virtual TRefreshableMetaCollection& GetFields(TMetaObject& table) const = 0;
    virtual TRefreshableMetaCollection& GetIndexes(TMetaObject& table) const = 0;
    virtual TRefreshableMetaCollection& GetForeignKeys(TMetaObject& table) const = 0;
    // Reloads the collection from the server.
    virtual void RefreshCollection(TRefreshableMetaCollection& collection) const = 0;
    virtual std::unique_ptr<TMigrateOptions> NewOptions() const = 0;
    virtual std::unique_ptr<TProjectInfo> NewProject() const = 0;
    virtual bool InTransaction(TCoreDatabase& database) const = 0;
    virtual void BeginTrans(TCoreDatabase& database) const = 0;
    virtual void CommitTrans(TCoreDatabase& database) const = 0;
    virtual void RollbackTrans(TCoreDatabase& database) const = 0;
};

[[noreturn]] void ThrowNotInBuild(std::string_view what);

// Makers of objects whose classes live in other units; until one is set, asking for its
// object raises an error that says so.
struct TMsEngineFactories {
    std::function<TBaseImportEngine*()> ImportEngine;       // a new engine the caller owns
};

class TMsEngine : public TBaseEngine {
public:
    TMsEngine() = default;

    void SetFactories(TMsEngineFactories factories) { FFactories = std::move(factories); }
    TMsEngineFactories& Factories() { return FFactories; }

    std::string GetHighlighterDialect() const override { return "sqlMSSQL2K"; }
    using TBaseEngine::CreateDatabaseScript;
    std::string CreateDatabaseScript(TCoreDatabase& database, bool addCreateDatabase, bool addUse, bool addDrop,
                                     bool addForeignKeys, int serverVersion) const override;
    // The same of a SQL Server model, the database called databaseName.
    std::string CreateDatabaseScript(TMSDatabase& model, const std::string& databaseName, bool addCreateDatabase,
                                     bool addUse, bool addDrop, bool addForeignKeys, int serverVersion) const;
    // Each part bracketed with "]" doubled; a part that is already a well-formed bracketed or
    // double-quoted identifier is kept as it is.
    std::string QuoteName(const TCoreDatabase* database, std::string_view name) const override;
    void CreateServerDatabase(TMSDatabase& database) const override;
    std::unique_ptr<TMsSqlDatabase> NewDestinationDatabase() const override;
    // A formatter with the date check off (the import engine turns it on).
    std::unique_ptr<TBaseInsertFormatter> NewFormatter() const override;
    bool GetCapabilityFlag() const override { return true; }
    std::string GetServerName() const override { return "SQL Server"; }
    std::unique_ptr<TCoreDBConvertor> NewConvertor() const override;
    // The T-SQL splitter (GO lines end a batch).
    std::unique_ptr<TBaseParser> NewParser() const override;
    // A SQL Server host object, not yet connected.
    std::unique_ptr<THost> NewHost() const override;
    TMetaNamedItem* FindObjectById(const TCoreDatabase& database, std::int64_t id) const override;
    bool IsNumericField(const TMetaObject& field) const override;
    bool IsCharacterField(const TMetaObject& field) const override;
    bool IsTimestampField(const TMetaObject& field) const override;
    bool IsIdentityField(const TMetaObject& field) const override;
    bool DependsOn(const TMetaObject& table, const TMetaObject& other) const override;
    // For each table, the indexes of the tables DependsOn finds it has a foreign key to (each
    // key's matches; the table itself where a key names it), looked up by name: asking
    // DependsOn of every pair costs the square of the tables.
    std::vector<std::vector<int>> TableReferences(const TMSTables& tables) const;
    bool SupportsSchemas(const TCoreDatabase&) const override { return true; }
    int GetServerVersion(const TCoreDatabase& database) const override { return database.GetServerVersion(); }
    int GetIndexColumnCount(const TMetaObject& index) const override;
    std::string GetIndexColumnName(const TMetaObject& index, int i) const override;
    void GetKeyColumns(TMetaObject& table, std::vector<std::string>& list) const override;
    int GetForeignKeyColumnCount(const TMetaObject& key) const override;
    std::string GetForeignKeyColumnName(const TMetaObject& key, int i) const override;
    int GetReferencedColumnCount(const TMetaObject& key) const override;
    std::string GetReferencedColumnName(const TMetaObject& key, int i) const override;
    TRefreshableMetaCollection& GetTables(TCoreDatabase& database) const override;
    TRefreshableMetaCollection& GetFields(TMetaObject& table) const override;
    TRefreshableMetaCollection& GetIndexes(TMetaObject& table) const override;
    TRefreshableMetaCollection& GetForeignKeys(TMetaObject& table) const override;
    void RefreshCollection(TRefreshableMetaCollection& collection) const override;
    std::unique_ptr<TMigrateOptions> NewOptions() const override;
    // Made by the factory that the import engine's unit sets; a template so that only its
    // callers, which include engine/ImportEngine.h, need the class.
    template <class Engine = TBaseImportEngine>
    std::unique_ptr<Engine> NewImportEngine() const
    {
        if (!FFactories.ImportEngine)
            ThrowNotInBuild("import engine");
        return std::unique_ptr<Engine>(FFactories.ImportEngine());
    }
    std::unique_ptr<TProjectInfo> NewProject() const override;
    bool InTransaction(TCoreDatabase& database) const override { return database.InTransaction(); }
    void BeginTrans(TCoreDatabase& database) const override { database.StartTransaction(); }
    void CommitTrans(TCoreDatabase& database) const override { database.Commit(); }
    void RollbackTrans(TCoreDatabase& database) const override { database.Rollback(); }

private:
    TMsEngineFactories FFactories;
};

// The process-wide engine: made on first use, freed at exit.
TMsEngine& MsEngine();

} // namespace orvex
