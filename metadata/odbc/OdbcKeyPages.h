#pragma once
// A table's rows read in pages by primary key: "... WHERE key > last ORDER BY key LIMIT n", one
// statement after the other on one connection. For a driver that holds a whole result in client
// memory whatever it is asked (MariaDB's), this keeps what it holds to one page. The rows come in
// key order, the order in which the server's clustered tables hand them out unordered anyway.
#include "metadata/odbc/OdbcQuery.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvex {

class TOdbcKeyPagedQuery : public TDataSet {
public:
    // select: "SELECT <columns>, <key> FROM <table>" (the key last, after the columns asked for,
    // which FieldCount counts); key: the quoted integer key column. Pages grow or shrink towards
    // pageBytes of values, starting at firstPageRows rows. The connection lives as long as the
    // query; its transaction (one snapshot for every page, where the first page does not hold the
    // whole table) is committed when the query closes.
    // giveBack: where the connection goes when the query ends, in the commit mode it came in.
    // needs: the source's, where known (else each page's query asks the driver for them).
    TOdbcKeyPagedQuery(std::string select, std::string key, std::unique_ptr<odbc::Connection> connection,
                       bool textAsUtf8, bool trimTrailingSpaces, std::size_t pageBytes, std::int64_t firstPageRows,
                       TOdbcQuickQuery::TGiveBack giveBack = nullptr, TOdbcSourceNeedsPtr needs = nullptr);
    ~TOdbcKeyPagedQuery() override;

    void SetSql(const std::string& sql) override { FSql = sql; }
    const std::string& GetSql() const override { return FSql; }

    void Open() override;
    void Close() override;
    bool Active() const override { return FOpen; }

    bool Eof() const override { return FEof; }
    void Next() override;

    int FieldCount() const override { return static_cast<int>(FFields.size()); }
    const TFieldDef& GetFieldDef(int index) const override;
    TVariant GetValue(int index) override;
    void ReadValue(int index, TVariant& into) override;
    bool IsNullValue(int index) override;
    // By column asked for, a text the select casts a date or time to (see
    // TOdbcQuickQuery::DateTimeTextKinds); set before Open.
    void SetDateTimeTextKinds(std::vector<TFieldType> kinds) { FPage.DateTimeTextKinds = std::move(kinds); }
    // The select's column names, the key last (see TOdbcQuickQuery::NamedColumns); set before Open.
    void SetNamedColumns(std::vector<std::string> names) { FPage.NamedColumns = std::move(names); }
    // Set before Open: the pages keep it, so converting captured rows never sees it change.
    void SetTextDecoder(TTextDecoderPtr decoder) override { FPage.SetTextDecoder(std::move(decoder)); }
    // Two steps as the page reads them. Captured rows hold the columns asked for; the key stays
    // with the page, which Next reads it from. Conversion uses a copy of the columns' description
    // taken at Open (every page has the same columns), never the page being reopened.
    bool CanCapture() const override { return FOpen && FPage.CanCapture(); }
    void CaptureRow(TCapturedRow& row) override;
    void ConvertCaptured(int index, const TCapturedValue& value, TVariant& into) override;
    bool CapturedText(int index, const TCapturedValue& value, std::string_view& text) const override;
    bool CapturedDateTime(int index, const TCapturedValue& value, std::string_view& text) const override;
    TCapturedForm CapturedForm(int index) const override;

    // Statements run so far (one per page, the last one maybe empty).
    int PagesRead() const { return FPages; }
    // Where the first page came back short in its first fetch, it holds the whole table: its rows.
    bool KnownRowCount(std::int64_t& count) const override;

private:
    void OpenPage();
    std::int64_t WholeTableRows() const;
    void CheckIndex(int index) const;

    std::string FSql;    // as the caller gave it (for logs)
    std::string FSelect; // key last
    std::string FKey;
    std::unique_ptr<odbc::Connection> FConnection;
    TOdbcQuickQuery::TGiveBack FGiveBack;
    bool FCameInAutoCommit = true;
    TOdbcQuickQuery FPage;
    std::vector<TFieldDef> FFields;
    std::vector<TFieldRec> FColumns; // as the first page described them, for ConvertCaptured
    std::size_t FPageBytes; // values (or captured bytes) a page aims at
    std::int64_t FPageRows;
    std::int64_t FRowsInPage = 0;
    std::size_t FBytesInPage = 0;
    TVariant FLastKey;
    bool FAfterKey = false; // FLastKey bounds the next page
    std::int64_t FWholeRows = -1; // the table's rows, where the first page held them all
    bool FOpen = false;
    bool FEof = true;
    int FPages = 0;
};

} // namespace orvex
