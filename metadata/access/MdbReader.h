#pragma once
// A thin RAII layer over libmdb for reading Access database files (Jet 3, Jet 4 and ACE
// formats): the catalog, table definitions with their column properties and indexes, the
// relationships of MSysRelationships, and rows. Read-only. libmdb's own headers (and glib's)
// stay out of this one.
//
// Row values come as TVariant: text and memo as UTF-8, Byte/Integer/Long as int64, Single and
// Double as double, Currency and Decimal as exact TDecimal, Date/Time as TTimestamp with its time
// of day, Binary and OLE objects as TBytes, Replication IDs as "{XXXXXXXX-XXXX-...}" text,
// Yes/No as bool.
#include "platform/base/Exception.h"
#include "platform/base/Variant.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::mdb {

// Errors of the file or of libmdb (the message names the file and what failed).
ORVEX_EXCEPTION(EMdbError, Exception);

// Column types as the file format stores them.
enum TMdbColumnType : int {
    mctBoolean = 0x01,
    mctByte = 0x02,
    mctInteger = 0x03,
    mctLong = 0x04,
    mctCurrency = 0x05,
    mctSingle = 0x06,
    mctDouble = 0x07,
    mctDateTime = 0x08,
    mctBinary = 0x09,
    mctText = 0x0A,
    mctOle = 0x0B,
    mctMemo = 0x0C,
    mctGuid = 0x0F,
    mctDecimal = 0x10,
    mctComplex = 0x12, // attachment and multi-valued fields (ACE)
    mctExtDateTime = 0x14, // "Date/Time Extended" (ACE 2019): the date and time as ASCII digits
};

// Catalog object kinds (MSysObjects types as libmdb numbers them).
enum TMdbObjectKind : int { mokForm = 0, mokTable = 1, mokMacro = 2, mokSystemTable = 3, mokReport = 4,
                            mokQuery = 5, mokLinkedTable = 6, mokModule = 7, mokRelationship = 8 };

struct TMdbObject {
    std::string Name;
    int Kind = mokTable;
    bool System = false; // flagged as a system object, or named like one ("MSys...", "~...")

    // A table of the user's: neither a system table nor a linked one.
    bool UserTable() const { return Kind == mokTable && !System; }
};

struct TMdbColumn {
    std::string Name;
    int Type = 0;            // TMdbColumnType
    int Length = 0;          // characters for Text, bytes for Binary and fixed types, 0 for Memo/OLE
    int Precision = 0;       // Decimal only
    int Scale = 0;           // Decimal only
    bool Fixed = false;
    bool AutoNumber = false; // Long Integer filled by the engine
    bool AutoGuid = false;   // Replication ID filled by the engine
    bool Required = false;   // the "Required" property
    bool Calculated = false; // a calculated column: its stored values are results of its Type
    bool HasDefault = false;
    std::string DefaultValue; // the "DefaultValue" expression as stored
    std::string Description;

    // Jet stores no NULL for Yes/No (a calculated one may be Null) and always fills AutoNumber and Replication ID columns.
    bool NeverNull() const { return Required || AutoNumber || AutoGuid || (Type == mctBoolean && !Calculated); }
};

struct TMdbIndexColumn {
    std::string Name;
    bool Descending = false;
};

enum class TMdbIndexKind { Normal, Primary, ForeignKey };

struct TMdbIndex {
    std::string Name;
    TMdbIndexKind Kind = TMdbIndexKind::Normal;
    bool Unique = false;
    bool IgnoreNulls = false;
    bool Required = false;
    std::vector<TMdbIndexColumn> Columns;
    // Why the index could not be read (its columns are then unknown); empty when it could.
    std::string Problem;
};

struct TMdbTable {
    std::string Name;
    std::string Description;
    std::vector<TMdbColumn> Columns; // in the table's column order
    std::vector<TMdbIndex> Indexes;  // logical indexes in the file's order
    // Why the index list could not be read at all; empty when it could.
    std::string IndexProblem;
    std::int64_t RowCount = 0;
    // The value the next AutoNumber will take (0 when the table has none or the file does not say).
    std::int64_t NextAutoNumber = 0;

    int ColumnIndex(std::string_view name) const; // ignoring case; -1 when none
};

// One relationship of MSysRelationships: Table.Columns refer to ReferencedTable.ReferencedColumns.
struct TMdbRelationship {
    std::string Name;
    std::string Table;
    std::string ReferencedTable;
    std::vector<std::string> Columns;
    std::vector<std::string> ReferencedColumns;
    std::uint32_t Flags = 0; // grbit

    bool Enforced() const { return (Flags & 0x00000002u) == 0; }
    bool CascadeUpdates() const { return (Flags & 0x00000100u) != 0; }
    bool CascadeDeletes() const { return (Flags & 0x00001000u) != 0; }
    bool CascadeNull() const { return (Flags & 0x00002000u) != 0; }
};

// One row of MSysQueries: a part of a saved query (Attribute says which).
struct TMdbQueryRow {
    int Attribute = 0;
    int Flag = 0;
    std::string Name1;
    std::string Name2;
    std::string Expression;
};

// Saved query kinds (as the query's MSysObjects flags give them, else the Flag of its first part).
enum TMdbQueryType : int { mqtSelect = 1, mqtMakeTable = 2, mqtAppend = 3, mqtUpdate = 4, mqtDelete = 5, mqtCrosstab = 6,
                           mqtDataDefinition = 7, mqtPassThrough = 8, mqtUnion = 9 };

// A saved query of the file with the SQL text its parts spell.
struct TMdbQuery {
    std::string Name;
    int Type = 0;        // TMdbQueryType; 0 for a query without parts or of an unknown kind
    bool System = false; // hidden ("~sq_...", a form's or report's row source) or a system object
    std::string Sql;
    std::size_t OrderBy = std::string::npos; // where Sql's ORDER BY clause begins
};

// The SQL text of a SELECT query from its parts in stored order: parameters, DISTINCT/TOP,
// columns (or *), tables and joins, WHERE, GROUP BY, HAVING, ORDER BY. Other kinds answer the
// SELECT part they hold (their rows are not read here).
std::string AccessQuerySql(const std::vector<TMdbQueryRow>& parts);

class TMdbRows;
class TMdbFile;

// Table definitions read once each, by exact name: the catalog readers ask for one table many
// times.
class TMdbTableCache {
public:
    // Raises as TMdbFile::ReadTable does.
    const TMdbTable& Get(const TMdbFile& file, const std::string& name);
    void Clear() { FTables.clear(); }

private:
    std::map<std::string, std::unique_ptr<TMdbTable>> FTables;
};

// An open Access file. Shared: row readers keep it open while they read.
class TMdbFile : public std::enable_shared_from_this<TMdbFile> {
public:
    // Opens the file read-only; raises EMdbError naming the file when it cannot be read as an
    // Access database.
    static std::shared_ptr<TMdbFile> Open(const std::string& path);
    ~TMdbFile();
    TMdbFile(const TMdbFile&) = delete;
    TMdbFile& operator=(const TMdbFile&) = delete;

    const std::string& Path() const { return FPath; }
    // "Jet 3", "Jet 4", "ACE 12", "ACE 14", ...
    std::string FormatName() const;
    bool IsJet3() const;

    // Every catalog object in catalog order.
    const std::vector<TMdbObject>& Objects() const { return FObjects; }
    // The table (system tables included) whose name equals name ignoring case; nullptr if none.
    const TMdbObject* FindTable(std::string_view name) const;
    // The same with the name's case as given (as the catalog readers name tables).
    const TMdbObject* FindTableExact(std::string_view name) const;

    // The definition of a table; raises EMdbError when there is no such table or it cannot be
    // read. Index problems do not raise: they are reported in the result.
    TMdbTable ReadTable(const std::string& name) const;
    // Every relationship, in MSysRelationships order (an empty list when the table is absent).
    std::vector<TMdbRelationship> ReadRelationships() const;
    // A forward-only reader over the rows of a table.
    std::unique_ptr<TMdbRows> OpenRows(const std::string& table) const;
    // The saved queries in catalog order, read once (an empty list when the file has none).
    const std::vector<TMdbQuery>& Queries() const;
    // The saved query whose name equals name ignoring case; nullptr if none.
    const TMdbQuery* FindQuery(std::string_view name) const;

    struct TImpl;

private:
    TMdbFile() = default;
    std::string FPath;
    std::unique_ptr<TImpl> FImpl;
    std::vector<TMdbObject> FObjects;
    mutable std::mutex FQueriesLock;
    mutable std::unique_ptr<std::vector<TMdbQuery>> FQueries;
};

// Reads one table's rows in storage order. Values of the current row are decoded on demand and
// stay valid until Next.
class TMdbRows {
public:
    ~TMdbRows();
    TMdbRows(const TMdbRows&) = delete;
    TMdbRows& operator=(const TMdbRows&) = delete;

    const TMdbTable& Table() const;
    const std::vector<TMdbColumn>& Columns() const { return Table().Columns; }
    // Moves to the next row; false after the last one.
    bool Next();
    bool IsNull(int column) const;
    TVariant Value(int column) const;

private:
    friend class TMdbFile;
    struct TImpl;
    explicit TMdbRows(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> FImpl;
};

// Days since 1899-12-30 as the file stores them (negative days count back, the fraction is
// always the time of day) to a timestamp rounded to the millisecond.
TTimestamp AccessDateToTimestamp(double value);
// A Currency value (ten-thousandths) as exact decimal text with four decimals.
// A "Date/Time Extended" value as stored (ASCII digits); raises naming column and table when the
// text is not one.
TTimestamp ExtendedDateToTimestamp(const std::uint8_t* bytes, std::size_t size, const std::string& column,
                                   const std::string& table);
// An unscaled magnitude as plain decimal text with scale digits after the point.
std::string UnscaledToDecimalText(unsigned __int128 magnitude, int scale, bool negative);
std::string CurrencyToDecimalText(std::int64_t value);
// 16 GUID bytes as stored to "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string GuidBytesToText(const std::uint8_t* bytes);

} // namespace orvex::mdb
