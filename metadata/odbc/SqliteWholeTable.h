#pragma once
// A small SQLite table's rows received as one value: orvex_whole(), an aggregate of ours, takes
// the select list of the one-piece read and writes every value of every row into one text, each
// framed by its storage class and length; this dataset splits it into captured rows in the form
// the driver's row-by-row read captures them (TOdbcQuickQuery after the driver's conversion into
// each column's bound C type). The driver then copies, converts and frees one value a table
// instead of one a value, and is called once instead of once a row. The row-by-row read stays
// the rule: where a value would reach a column in a form this dataset does not know the driver's
// conversion of, or the text would pass a bound, Open refuses and the caller reads row by row.
#include "metadata/DataSet.h"
#include "metadata/odbc/OdbcQuery.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace orvex {

// Registers orvex_whole(most, v1, ..., vn) on the connection (SqliteOwnFunctions does, for
// every one): the aggregate text of its values, row after row, each value one of
//   n                      NULL
//   i<digits>              an integer (a minus sign or none, then digits)
//   t<length>:<bytes>      a text as the driver hands it out: its UTF-8, up to its first NUL
//   r<length>:<bytes>      a real as SQLite writes it as text
//   b<length>:X'<hex>'     a BLOB as the driver writes it as text (upper-case digits)
// NULL where no row was taken; "-" where the text passed most bytes (then nothing more is kept).
void RegisterSqliteWholeFunction(sqlite3* db);

// One result column of the select the whole read stands for.
struct TSqliteWholeColumn {
    std::string Item;      // its select list item
    bool Declared = false; // a column with a declared type, which the driver describes by its type
    TFieldRec Described;   // ... as it described it (with HexText where read as hex text)
};

class TSqliteWholeTable : public TDataSet {
public:
    // Bytes of the one text above which the read is refused (the rows are read row by row).
    static constexpr std::int64_t kMostBytes = std::int64_t{8} << 20;
    // Values orvex_whole() takes at most (SQLite may limit a call to 127 arguments).
    static constexpr std::size_t kMostColumns = 120;

    // query: an unopened quick query on the connection to read on (the whole read owns it until
    // TakeQuery). columns: the select list's columns; rest: what follows the select list in the
    // select ("FROM ... WHERE ...").
    TSqliteWholeTable(TDataSetPtr query, std::vector<TSqliteWholeColumn> columns, std::string rest,
                      std::int64_t mostBytes = kMostBytes);

    // The SQL the one value is read by.
    static std::string WholeSql(const std::vector<TSqliteWholeColumn>& columns, const std::string& rest,
                                std::int64_t mostBytes);

    enum class TResult { Rows, NoRow, Refused };
    // Reads and splits the one value: Rows (open on the first row, or Eof for none), NoRow (the
    // select gave no row: the aggregate's NULL) or Refused (closed; read the select row by row).
    TResult OpenWhole();
    // The query back, closed (after Refused or NoRow).
    TDataSetPtr TakeQuery();

    void SetSql(const std::string&) override {}
    const std::string& GetSql() const override { return FSql; }
    void Open() override;
    void Close() override;
    bool Active() const override { return FOpen; }
    bool Eof() const override { return !FOpen || FAt >= FRows.size(); }
    void Next() override;
    int FieldCount() const override { return static_cast<int>(FColumns.size()); }
    const TFieldDef& GetFieldDef(int index) const override { return FFieldDefs.at(static_cast<std::size_t>(index)); }
    TVariant GetValue(int index) override;
    void ReadValue(int index, TVariant& into) override;
    void SetTextDecoder(TTextDecoderPtr decoder) override;
    bool KnownRowCount(std::int64_t& count) const override;
    bool ReadsOnOwnConnection() const override { return FQuery && FQuery->ReadsOnOwnConnection(); }
    bool CanCapture() const override { return FOpen; }
    // Hands the current row's captured values over (they cannot be read again for this row).
    void CaptureRow(TCapturedRow& row) override;
    void ConvertCaptured(int index, const TCapturedValue& value, TVariant& into) override;
    bool CapturedHexDigits(int index, const TCapturedValue& value, std::string_view& digits) const override;
    bool CapturedText(int index, const TCapturedValue& value, std::string_view& text) const override;
    bool CapturedDateTime(int index, const TCapturedValue& value, std::string_view& text) const override;
    TCapturedForm CapturedForm(int index) const override;
    // As TOdbcQuickQuery::CapturedChars.
    bool CapturedChars(int index, const TCapturedValue& value, std::string_view& chars) const;

private:
    bool Split(std::string_view text);
    const TFieldRec& Rec(int index) const { return FRecs.at(static_cast<std::size_t>(index)); }

    TDataSetPtr FQuery;
    TOdbcQuickQuery* FQuick = nullptr;
    std::vector<TSqliteWholeColumn> FColumns;
    std::string FRest;
    std::int64_t FMostBytes;
    std::string FSql;
    bool FOpen = false;
    std::vector<TFieldRec> FRecs;
    std::vector<TFieldDef> FFieldDefs;
    std::vector<TCapturedRow> FRows;
    std::size_t FAt = 0;
};

} // namespace orvex
