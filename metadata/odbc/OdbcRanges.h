#pragma once
// A table read in ranges of an integer position (a row id, a storage block) by several threads at
// once, each on a connection of its own, every connection in one snapshot of the source. The
// ranges follow each other and their rows are handed out in range order, so the rows come in the
// order of one plain read of the table, while the driver's work is shared among the threads.
// Rows read ahead are bounded in bytes, so memory does not grow with the table.
#include "metadata/odbc/OdbcQuery.h"
#include "platform/base/ChangeWait.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvex {

// Bytes a reader's block of bound rows may take: there are several readers, and ranges are small.
constexpr std::int64_t kOdbcRangeBlockBytes = std::int64_t{256} << 10;

// select + " WHERE <position> >= <from> AND <position> < <to>", each bound only when given; a
// bound is written between prefix and suffix (e.g. a storage block as "'(<n>,0)'::tid").
std::string OdbcRangeSql(const std::string& select, const std::string& position, std::optional<std::int64_t> from,
                         std::optional<std::int64_t> to, const std::string& prefix = {}, const std::string& suffix = {});

// Threads worth reading a table with at once on this machine (0: read it in one piece).
int OdbcRangeReaders();

// How a source reads a large table in ranges: Readers threads at once (below 2: in one piece),
// only a table spanning at least MinPositions positions, each range aiming at Bytes of values,
// the readers holding at most AheadBytes ahead of the rows taken. A source that can estimate a
// table's bytes also reads one of fewer positions in ranges when it holds at least MinBytes
// (0: never).
struct TOdbcRangeSettings {
    int Readers = 0;
    std::int64_t MinPositions = 0;
    std::size_t Bytes = 0;
    std::size_t AheadBytes = 0;
    std::int64_t MinBytes = 0;
};

struct TOdbcRangePlan {
    // Open: its columns are every range's columns, and it converts the captured rows. It may
    // hold the snapshot (its connection's transaction) until the query closes.
    std::unique_ptr<TOdbcQuickQuery> Describe;
    // One query per reading thread, each on a connection of its own in the snapshot.
    std::vector<std::unique_ptr<TOdbcQuickQuery>> Readers;
    // The rows whose position is in [from, to); an absent bound is an open end.
    std::function<std::string(std::optional<std::int64_t> from, std::optional<std::int64_t> to)> RangeSql;
    std::int64_t First = 0; // positions of the first and last row
    std::int64_t Last = 0;
    std::int64_t FirstStep = 1; // positions in the first range
    // Ends the snapshot once the readers are gone (may be empty).
    std::function<void()> Finish;
    // The table's row count in the snapshot (one row, one value), run when asked
    // (RowCountQuery) by a reader between its ranges; empty: the query has none.
    std::string CountSql;
};

// A row count asked of a ranged read (TOdbcRangedQuery::RowCountQuery).
struct TOdbcRangedCount;

class TOdbcRangedQuery : public TDataSet {
public:
    // rangeBytes: the captured bytes a range aims at (ranges grow or shrink towards it);
    // aheadBytes: what the readers may hold before the rows are taken.
    TOdbcRangedQuery(TOdbcRangePlan plan, std::size_t rangeBytes, std::size_t aheadBytes);
    ~TOdbcRangedQuery() override;

    void SetSql(const std::string& sql) override { FSql = sql; }
    const std::string& GetSql() const override { return FSql; }

    void Open() override;
    void Close() override;
    bool Active() const override { return FOpen; }

    bool Eof() const override;
    void Next() override;

    int FieldCount() const override { return FDescribe ? FDescribe->FieldCount() : 0; }
    const TFieldDef& GetFieldDef(int index) const override;
    TVariant GetValue(int index) override;
    void ReadValue(int index, TVariant& into) override;
    bool IsNullValue(int index) override;
    void SetTextDecoder(TTextDecoderPtr decoder) override;

    int ReadingThreads() const override { return FReaders; }
    // The count of CountSql, run on a reader's connection in the snapshot: no log-in of its own.
    // nullptr without CountSql, before Open, or once every reader has ended.
    TDataSetPtr RowCountQuery() override;
    bool CanCapture() const override { return FOpen; }
    // Hands over the current row: row takes its values (and gives its storage back for reuse).
    void CaptureRow(TCapturedRow& row) override;
    // Hands over a reader's chunk of rows whole, when the current row is its first.
    std::size_t TakeCapturedRows(std::vector<TCapturedRow>& rows, std::size_t& bytes) override;
    bool RowsWaiting() const override;
    void ConvertCaptured(int index, const TCapturedValue& value, TVariant& into) override;
    bool CapturedHexDigits(int index, const TCapturedValue& value, std::string_view& digits) const override;
    bool CapturedText(int index, const TCapturedValue& value, std::string_view& text) const override;
    bool CapturedDateTime(int index, const TCapturedValue& value, std::string_view& text) const override;
    TCapturedForm CapturedForm(int index) const override;

    // The query whose columns the rows have (for CapturedChars and the like).
    const TOdbcQuickQuery& Describer() const { return *FDescribe; }
    // Ranges read so far (for tests).
    std::int64_t RangesRead() const;
    // Whether the readers read each row packed into one text (for tests).
    bool ReadsPackedRows() const { return FPacked; }
    // ... each as a row value's text (PackedAsRecord).
    bool ReadsRowValueTexts() const { return FRecord; }
    // ... a range's rows as one value (PackedListed).
    bool ReadsListedRanges() const { return FListed; }

private:
    struct TChunk {
        std::vector<TCapturedRow> Rows;
        std::size_t Count = 0;
        std::size_t Bytes = 0;
    };
    struct TRange {
        std::deque<TChunk> Chunks;
        std::size_t Bytes = 0;
        bool Done = false;
        bool End = false;            // no rows from here on (nothing was read for this range)
        std::exception_ptr Error;    // reading stopped after the rows before it
    };

    void ReaderLoop(TOdbcQuickQuery& query);
    // Reads one range into chunks; false when it failed (the error is the range's) or stopped.
    bool ReadRange(TOdbcQuickQuery& query, std::size_t range, const std::string& sql, std::size_t& bytes);
    // Hands a full chunk to the range and waits while the readers hold too much; false once stopped.
    bool Publish(std::size_t range, TChunk& chunk);
    const TCapturedValue& CurrentValue(int index) const;
    // Makes a row current, waiting for the readers (false at the end; raises a reading error).
    bool Settle() const;
    void StopReaders();
    // Whether a count was asked that no reader runs yet (lock held).
    bool CountWaiting() const { return FCount && !FCountTaken; }
    // Runs the asked count on query's connection (lock held on entry and on return); false where
    // it failed (that reader reads no more ranges then).
    bool RunCount(TOdbcQuickQuery& query, std::unique_lock<std::mutex>& lock);

    TOdbcRangePlan FPlan;
    std::unique_ptr<TOdbcQuickQuery> FDescribe;
    int FReaders = 0;
    bool FPacked = false;
    bool FRecord = false;
    bool FListed = false;
    const std::size_t FRangeBytes;
    const std::size_t FAheadBytes;
    std::string FSql;
    bool FOpen = false;

    mutable std::mutex FLock;
    // Readers wait for room (FRoom), the taker for rows (FRows): a change wakes only its side.
    mutable TChangeWait FRoom, FRows;
    // Ranges handed to readers and not yet used up, from the one being taken on.
    mutable std::deque<TRange> FRanges;
    mutable std::size_t FFirstRange = 0; // number of FRanges.front()
    std::size_t FClaimed = 0;            // ranges handed out
    std::size_t FRangesRead = 0;         // ranges read whole without an error
    std::optional<std::int64_t> FNextFrom; // start of the next range (absent: the first)
    bool FNoMore = false;                // the last range (open at its end) is handed out
    std::int64_t FStep = 1;
    mutable std::size_t FHeldBytes = 0; // captured bytes waiting in FRanges
    std::atomic<bool> FStop{false}; // read without the lock by readers between rows
    mutable std::vector<TChunk> FSpare;
    std::vector<std::thread> FThreads;
    int FLiveReaders = 0; // readers not yet out of their loops
    // The asked count, shared with the query handed out for it (which may outlive this one).
    std::shared_ptr<TOdbcRangedCount> FCount;
    bool FCountTaken = false; // a reader runs it or ran it

    // The consumer's current row (in FRanges.front()).
    mutable TChunk* FChunk = nullptr;
    mutable std::size_t FRow = 0;
    mutable bool FAtEnd = false;
    bool FTaken = false; // the current row was handed over by CaptureRow
};

} // namespace orvex
