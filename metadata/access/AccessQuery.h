#pragma once
// Queries on an Access file read through libmdb. What the migration sends to a source is one
// simple SELECT of one table: a column list or "*", or COUNT(*), optionally with a WHERE row
// filter; that is what this dataset runs, reading the table forward only:
//
//   SELECT [TOP n [PERCENT]] * | COUNT(*) [[AS] alias] | column [[AS] alias], ...  FROM table [[AS] alias]
//       [WHERE condition] [;]
//   SELECT [TOP n [PERCENT]] value [AS alias], ...   (values without columns: one row)
//
// Names may be qualified with "." or "!".
// Conditions: comparisons (= <> != < > <= >=), AND, OR, NOT, parentheses, IS [NOT] NULL,
// [NOT] LIKE (wildcards * and % for any text, ? and _ for one character, # for a digit,
// [abc] [a-z] [!abc] for character lists), [NOT] BETWEEN ... AND ..., [NOT] IN (...), the
// operators + - * / \ MOD &, and the literals numbers, 'text' or "text", #date#, True, False,
// Yes, No, Null. Text compares ignoring case, as Access does. Anything else (joins, grouping,
// ordering, functions, other statements) raises EAccessQueryError naming what was not understood.
//
// The table may be a saved SELECT query of the file whose own statement is of that form: its
// columns (by their output names) and its filter then apply. A saved query outside it raises
// EAccessQueryError naming the query.
#include "metadata/DataSet.h"
#include "platform/base/Exception.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvex {

namespace mdb {
class TMdbFile;
class TMdbRows;
} // namespace mdb

ORVEX_EXCEPTION(EAccessQueryError, Exception);

// The open file shared by an Access database object and its queries (empty while disconnected).
struct TAccessConnection {
    std::shared_ptr<mdb::TMdbFile> File;

    // Per column of the table: a Date/Time column holding a date before 1753-01-01, which SQL
    // Server's datetime cannot hold. Such a column is described and read as a datetime2 so that
    // no row is lost; the others keep datetime. The rows are read once per open file; a table
    // that cannot be read answers what was found (its copy reports the damage).
    std::vector<bool> EarlyDateColumns(const std::string& table);
    // Per column of the table: for a calculated column of Decimal result, whose stored results
    // each carry a scale of their own, the most digits before and after the point among its
    // values ({0, 0} for other columns); read once per open file like EarlyDateColumns.
    std::vector<std::pair<int, int>> CalculatedDecimalDigits(const std::string& table);
    // Precision and scale that hold every value of such a column, within SQL Server's 38 digits.
    std::pair<int, int> CalculatedDecimalType(const std::string& table, std::size_t column);

private:
    std::mutex FLock;
    const mdb::TMdbFile* FScanned = nullptr;
    std::map<std::string, std::vector<bool>> FEarlyDates;
    std::map<std::string, std::vector<std::pair<int, int>>> FDecimalDigits;
};

struct TAccessSelect; // the parsed statement

class TAccessQuery : public TDataSet {
public:
    explicit TAccessQuery(std::shared_ptr<TAccessConnection> connection);
    ~TAccessQuery() override;

    std::string Name; // component name (for logs)

    void SetSql(const std::string& sql) override { FSql = sql; }
    const std::string& GetSql() const override { return FSql; }

    // Raises EAccessQueryError for a statement this reader does not run, mdb::EMdbError when
    // the file cannot be read, and when the database is not connected.
    void Open() override;
    void Close() override;
    bool Active() const override { return FActive; }
    // The file is read-only: only a SELECT can be executed (and is opened and closed).
    void ExecSQL() override;

    bool Eof() const override { return FEof; }
    void Next() override;

    int FieldCount() const override { return static_cast<int>(FFieldDefs.size()); }
    const TFieldDef& GetFieldDef(int index) const override;
    TVariant GetValue(int index) override;

    // While open: the table the rows come from (a saved query's own table when one was named)
    // and the table column of a field (-1 for COUNT(*)).
    const std::string& SourceTable() const;
    int SourceColumn(int index) const;

private:
    bool Matches();
    void MoveToMatch();
    void OpenConstants(std::unique_ptr<TAccessSelect> select);

    std::shared_ptr<TAccessConnection> FConnection;
    std::string FSql;
    std::unique_ptr<TAccessSelect> FSelect;
    std::unique_ptr<mdb::TMdbRows> FRows;
    std::vector<TFieldDef> FFieldDefs;
    std::vector<int> FColumnOf; // result field -> table column
    bool FActive = false;
    bool FEof = true;
    bool FCountOnly = false;
    std::int64_t FCount = 0;
    std::int64_t FLimit = -1; // rows TOP lets through (-1: all)
    std::int64_t FReturned = 0;
    std::vector<TVariant> FConstants; // the one row of a SELECT without FROM
};

// Checks that the statement is one this reader runs (for messages before a run); raises
// EAccessQueryError otherwise.
void CheckAccessSelect(const std::string& sql);

// The dataset field kind a column of the file is read as.
TFieldDef AccessFieldDef(const std::string& name, int columnType, int length, int precision, int scale, bool autoNumber,
                         bool fixed, bool required);

} // namespace orvex
