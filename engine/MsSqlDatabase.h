#pragma once
// A SQL Server database as a database of the generic model: the connection frames connect,
// list and create databases through it. It wraps (and owns) the SQL Server model's database
// object, whose ADO connection carries every statement; the convertor fills that model's tables
// and the destination engine scripts them.
#include "metadata/CoreMeta.h"
#include "metadata/mssql/MsTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvex {

class TMSDatabase;
class TMSTable;
class TMSTables;
class TMsSqlDatabase;

// Generic field type of a SQL Server column type (sqlftUnknown for values outside the enum).
TSQLFieldType MsFieldTypeToSQLFieldType(TMSFieldType type);
// bigint, int, smallint, tinyint, decimal, numeric.
bool IsMsNumericType(TMSFieldType type);
// char, varchar, text, nchar, nvarchar, ntext.
bool IsMsCharacterType(TMSFieldType type);
// text, ntext, image: the columns a TEXTIMAGE_ON clause is about.
bool IsMsTextImageType(TMSFieldType type);
// The server a destination connects to: the host ("name", "name\instance", "name,port"), with
// ",port" added when a port is set and the host names none. A named instance on a port other
// than the one its browser service tells needs it, and so does a default instance moved off 1433.
std::string MsDataSource(const std::string& host, const std::string& port);

// A table of the server in the generic model (what the connection frames list). The SQL Server
// model's tables (TMSTable, MsTables()) are what the conversion fills and the scripts are made of.
class TMsSqlTable : public TCoreTable {
public:
    const std::string& GetOwner() const { return NameSpace; }
    TCoreField* FindField(const std::string& name) const;
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const override;
};

class TMsSqlView : public TCoreView {
public:
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const override;
};

class TMsSqlDatabase : public TCoreDatabase {
public:
    TMsSqlDatabase();
    ~TMsSqlDatabase() override;

    std::string Host;
    std::string Port;
    bool WinAuth = true;

    TMSDatabase& MsDatabase() const { return *FMsDatabase; }
    // The SQL Server model's tables: the converted destination, or the server's as read.
    TMSTables& MsTables() const;
    // The model's table named name in owner (an empty owner matches any), case ignored. When the
    // model has no such table, its names were never read and the database is connected, that
    // table alone is read from the server's catalog; none when the server has none either.
    TMSTable* FindMsTable(const std::string& name, const std::string& owner);
    TMsSqlTable* TableAt(int index) const { return static_cast<TMsSqlTable*>(Tables().GetItem(index)); }
    // The table named name in owner (an empty owner matches any), case ignored; none when missing.
    TMsSqlTable* FindTable(const std::string& name, const std::string& owner) const;

    std::string GetName() const override { return FName; }
    void SetName(const std::string& name) override { FName = name; }
    int GetServerVersion() const override;
    bool GetConnected() const override;

    bool GetCaseSensitiveNames() const override { return false; }
    bool GetUsesSchemas() const override { return true; }
    char GetOpenQuote() const override { return '['; }
    char GetCloseQuote() const override { return ']'; }
    std::string GetDefaultSchema() const override { return FName; }
    bool SupportsIsolationLevel(TTransactionIsolationLevel) const override { return true; }
    bool IsPrimaryKeyIndexName(const std::string& name) const override;
    // "[name]" with "]" doubled, always (never trusts a name that looks quoted already).
    std::string QuoteName(const std::string& name) const override;

    void AssignConnectionTo(TCoreDatabase* target) const override;
    // The generic copy, and for another SQL Server database the model's tables and views too
    // (a converted destination copied whole, source links included).
    void AssignMetadataTo(TCoreDatabase& target) const override;
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const override;

    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override;

    TDataSet& OpenQuery(const std::string& sql, int flags) override;
    TDataSetPtr CreateQuery(const std::string& sql, int flags) override;
    // Runs a batch on the connection without records; answers the rows affected.
    std::int64_t Execute(const std::string& sql);

    void GetDatabaseNames(TStringList& list) override;
    // Connects to the server's default database when not connected and runs
    // "create database [name]"; the object stays connected to the default database.
    void CreateDatabase() override;

protected:
    std::unique_ptr<TCoreTables> CreateTables() override;
    std::unique_ptr<TCoreViews> CreateViews() override;
    bool DoConnect() override;
    bool DoDisconnect() override;

private:
    void CopySettingsTo(TMSDatabase& target, const std::string& databaseName) const;
    void RequireConnection() const;

    std::string FName;
    std::unique_ptr<TMSDatabase> FMsDatabase;
    TDataSetPtr FSharedQuery;
};

} // namespace orvex
