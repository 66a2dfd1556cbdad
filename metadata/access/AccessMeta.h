#pragma once
// Source database over a Microsoft Access file. The file is opened from an OLE DB connection
// string of the Jet 4.0 or ACE 12.0 provider (its Data Source) and read through libmdb: the
// catalog gives the tables, their columns with properties, indexes and keys, and the
// relationships of the file give the foreign keys; rows come through TAccessQuery.
//
// TADOXDatabase opens whatever Jet/ACE connection string GetConnectionString answers (its Name);
// TAccessDatabase, the one the wizard and the engine create, builds that string from the file
// path in Name and the optional Login and Password.
//
// The file is read, never written: transactions only mark their state. Saved SELECT queries are
// listed as views with their SQL text; their rows are read when their statement is one
// TAccessQuery runs (one table, a column list, * or COUNT(*), an optional WHERE), otherwise
// opening one raises an error naming it.
#include "metadata/access/AccessQuery.h"
#include "metadata/CoreMeta.h"

#include <memory>
#include <string>
#include <vector>

namespace orvex {

namespace mdb {
class TMdbFile;
class TMdbTableCache;
struct TMdbIndex;
struct TMdbTable;
} // namespace mdb

// Warning of the database's list (next to the core's 100 and 101): an index of a table could
// not be read. ObjectName is the table; FieldName the index (empty when the table's whole index
// list could not be read, which may hide its primary key).
enum : int { cwIndexNotRead = 102 };

// ADO data type numbers (as ADOX reports column types) to the model's types. adDate (7), the
// Access Date/Time, maps to sqlftDatetime: it carries the time of day.
TSQLFieldType MapAdoType(int adoDataType);
// The ADO data type ADOX reports for a column type of the file.
int AdoTypeOfAccessColumn(int mdbColumnType, bool fixed);
// Referential actions of keys: 1 cascade, 2 set null, 3 set default, others no action.
TForeignKeyAction MapAdoRuleToAction(int rule);
// The indexes of a table's definition that the catalog lists: neither the logical indexes behind
// relationships (they come as foreign keys) nor an index that could not be read. Each of those,
// and an index list that could not be read at all, leaves a cwIndexNotRead warning on the
// database: it may have been the primary key.
std::vector<const mdb::TMdbIndex*> ListedAccessIndexes(TCoreDatabase& db, const mdb::TMdbTable& def,
                                                       const std::string& table, const std::string& schema);

class TADOXTable : public TCoreTable {
public:
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const override;
};

// A saved SELECT query of the file.
class TADOXView : public TCoreView {
public:
    std::string SqlText; // the query's SQL as the file spells it
    std::string GetDDL() const override { return SqlText; }
    void Assign(const TCoreNamedItem& source) override;
    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const override;
};

class TADOXDatabase : public TCoreDatabase {
public:
    TADOXDatabase();
    ~TADOXDatabase() override;

    std::string GetName() const override { return FName; }
    void SetName(const std::string& name) override { FName = name; }
    int GetServerVersion() const override { return 0; }
    bool GetConnected() const override;
    std::string GetDefaultSchema() const override { return {}; }
    bool SupportsIsolationLevel(TTransactionIsolationLevel) const override { return true; }

    const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const override;

    // The file is only read: a transaction is a state, nothing to commit.
    void StartTransaction() override { FInTransaction = true; }
    void Commit() override { FInTransaction = false; }
    void Rollback() override { FInTransaction = false; }
    bool InTransaction() const override { return FInTransaction; }

    TDataSet& OpenQuery(const std::string& sql, int flags) override;
    TDataSetPtr CreateQuery(const std::string& sql, int flags) override;

    // The OLE DB connection string the file is opened from (here: the name).
    virtual std::string GetConnectionString() const { return FName; }

    // The open file; raises when not connected.
    mdb::TMdbFile& File() const;
    // The file shared with the queries.
    TAccessConnection& Connection() const { return *FConnection; }
    // The table definition of a catalog table, read once per connection.
    const mdb::TMdbTable& TableDefinition(const std::string& name);

protected:
    std::unique_ptr<TCoreTables> CreateTables() override;
    std::unique_ptr<TCoreViews> CreateViews() override;
    bool DoConnect() override;
    bool DoDisconnect() override;

private:
    std::string FName;
    std::shared_ptr<TAccessConnection> FConnection;
    std::unique_ptr<TAccessQuery> FQuery;
    bool FInTransaction = false;
    std::unique_ptr<mdb::TMdbTableCache> FDefinitions;
};

class TAccessDatabase : public TADOXDatabase {
public:
    // The file name without folder and extension.
    std::string GetDefaultSchema() const override;
    bool SupportsIsolationLevel(TTransactionIsolationLevel) const override { return false; }
    // "Provider=Microsoft.ACE.OLEDB.12.0" for ".accdb" files, else "Provider=Microsoft.Jet.OLEDB.4.0",
    // then the Data Source and the credentials; values that would end or open an attribute are
    // quoted, so a path or password cannot add attributes of its own.
    std::string GetConnectionString() const override;

protected:
    bool DoConnect() override;
};

} // namespace orvex
