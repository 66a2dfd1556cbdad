#pragma once
// A SQL Server database as a database of the generic model: the connection frames connect,
// list and create databases through it, the convertor fills its tables with SQL Server column
// types, and the destination engine scripts them. It wraps (and owns) the SQL Server model's
// database object, whose ADO connection carries every statement.
#include "metadata/CoreMeta.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvex {

class TMSDatabase;
class TMsSqlDatabase;

// Generic field type of a SQL Server column type (sqlftUnknown for values outside the enum).
TSQLFieldType MsFieldTypeToSQLFieldType(TMSFieldType type);
// bigint, int, smallint, tinyint, decimal, numeric.
bool IsMsNumericType(TMSFieldType type);
// char, varchar, text, nchar, nvarchar, ntext.
bool IsMsCharacterType(TMSFieldType type);
// text, ntext, image: the columns a TEXTIMAGE_ON clause is about.
bool IsMsTextImageType(TMSFieldType type);

// One column. The generic members keep their meaning: Size is the length (total digits of
// decimal and numeric, -1 for max), Precision the scale, NotNull, DefaultValue (a T-SQL
// expression), Collation, AutoIncrement is the identity with Seed and Increment.
class TMsSqlField : public TCoreField {
public:
    std::int64_t SourceItemId = 0;  // the source column it was converted from
    TMSFieldType MsFieldType = msftInt;
    std::string UserType;   // the written type name of msftUserDefined
    bool IsRowGuidCol = false;
    bool IsPrimaryKey = false;
    bool IsUnique = false;
    bool NotForRepl = false;

    // Sets the SQL Server type and the generic FieldType that belongs to it.
    void SetMsFieldType(TMSFieldType type);
    void Assign(const TCoreNamedItem& source) override;

    // "nvarchar(50)", "decimal(10, 2)", "[schema].[type]" for a user type.
    std::string GetMsTypeText(int version) const;
    // The column inside CREATE TABLE: "[name] type COLLATE c DEFAULT d IDENTITY(s, i) ROWGUIDCOL NOT NULL".
    std::string GetColumnDefinition(int version) const;
};

class TMsSqlIndex : public TCoreIndex {
public:
    std::int64_t SourceItemId = 0;
    std::string FileGroup;
    TMSIndexOptions Options;
    bool Clustered = false;
    bool IsConstraint = false;

    // A primary index becomes clustered unless Clustered was set by the caller before.
    void SetPrimary(bool value);
    void SetClustered(bool value) { Clustered = value; FClusteredSetByUser = true; }
    void Assign(const TCoreNamedItem& source) override;
    // ALTER TABLE ... ADD CONSTRAINT or CREATE INDEX, ending in GO; a server-made name
    // ("PK__table__...") is left out so that the server names the key again.
    std::string GetCreateSQL(int version) const;

private:
    bool FClusteredSetByUser = false;
};

// ForeignTableName is the referenced table and ForeignTableSchema its owner; KeyColumns and
// ForeignKeyColumns the two column lists; the actions map to T-SQL (restrict = NO ACTION).
class TMsSqlForeignKey : public TCoreForeignKey {
public:
    std::int64_t SourceItemId = 0;
    bool WithCheck = true;
    bool Disabled = false;

    TMSFKAction GetMsDeleteAction() const;
    TMSFKAction GetMsUpdateAction() const;
    void Assign(const TCoreNamedItem& source) override;
    // ALTER TABLE ... ADD [CONSTRAINT ...] FOREIGN KEY ... ending in GO.
    std::string GetCreateSQL(int version) const;
};

// NameSpace is the owner (schema). SourceItemId of a converted object is the item id of the
// source object it was made from (0 for objects read from the server).
class TMsSqlTable : public TCoreTable {
public:
    std::int64_t SourceItemId = 0;
    std::string FileGroup;
    std::string TextFileGroup;

    const std::string& GetOwner() const { return NameSpace; }
    TMsSqlField* FindField(const std::string& name) const;
    TMsSqlField* FieldAt(int index) const { return static_cast<TMsSqlField*>(Fields().GetItem(index)); }
    TMsSqlIndex* IndexAt(int index) const { return static_cast<TMsSqlIndex*>(Indexes().GetItem(index)); }
    TMsSqlForeignKey* ForeignKeyAt(int index) const { return static_cast<TMsSqlForeignKey*>(ForeignKeys().GetItem(index)); }
    bool HasTextImageColumn() const;

    void Assign(const TCoreNamedItem& source) override;
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const override;
    // [owner].[name], every part bracketed with "]" doubled.
    std::string GetQuotedName() const;
    // "CREATE TABLE [o].[t](\r\n    col,\r\n    col\r\n)[\r\nON fg][\r\nTEXTIMAGE_ON fg]\r\nGO".
    std::string GetCreateTableSQL(int version) const;

protected:
    std::unique_ptr<TCoreFields> CreateFields() override;
    std::unique_ptr<TCoreIndexes> CreateIndexes() override;
    std::unique_ptr<TCoreForeignKeys> CreateForeignKeys() override;
};

class TMsSqlView : public TCoreView {
public:
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const override;

protected:
    std::unique_ptr<TCoreFields> CreateFields() override;
};

class TMsSqlDatabase : public TCoreDatabase {
public:
    TMsSqlDatabase();
    ~TMsSqlDatabase() override;

    std::string Host;
    std::string Port;
    bool WinAuth = true;

    TMSDatabase& MsDatabase() const { return *FMsDatabase; }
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
