#include "metadata/odbc/OdbcRanges.h"

#include "framework/NamedStrings.h"
#include "platform/base/Cores.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <utility>

#include <sql.h>
#include <sqlext.h>

namespace orvex {

namespace {

constexpr std::size_t kChunkRows = 1024;
constexpr std::size_t kChunkBytes = 256 * 1024;
// Empty stretches of a sparse key make the steps grow fourfold, up to half the key space.
constexpr std::int64_t kMaxStep = std::numeric_limits<std::int64_t>::max() / 2;

std::int64_t AddSaturating(std::int64_t a, std::int64_t b)
{
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

std::size_t RowBytes(const TCapturedRow& row)
{
    return TOdbcQuickQuery::CapturedRowBytes(row);
}

// Whether values captured by one column description convert alike by the other: the same C
// type and kind of value. Drivers may size a column by the longest value of the result
// (PostgreSQL's can), so sizes count only for fixed-width texts, which are trimmed by width.
bool SameColumns(const std::vector<TFieldRec>& a, const std::vector<TFieldRec>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool text = IsTextFieldType(a[i].FieldType) && IsTextFieldType(b[i].FieldType);
        if (a[i].CType != b[i].CType || (!text && a[i].FieldType != b[i].FieldType))
            return false;
        const bool fixed = a[i].SqlType == SQL_CHAR || a[i].SqlType == SQL_WCHAR;
        if (text && fixed && (a[i].SqlType != b[i].SqlType || a[i].ColumnSize != b[i].ColumnSize))
            return false;
    }
    return true;
}

} // namespace

// A count asked of a ranged read: settled once, by the reader that ran it or by the last reader
// to end without running it.
struct TOdbcRangedCount {
    std::mutex Lock;
    std::condition_variable Settled;
    bool Done = false;
    std::int64_t Rows = -1;
    std::exception_ptr Error;

    void Settle(std::int64_t rows, std::exception_ptr error)
    {
        {
            std::lock_guard<std::mutex> guard(Lock);
            Rows = rows;
            Error = std::move(error);
            Done = true;
        }
        Settled.notify_all();
    }
};

namespace {

// The count's one row, waited for as it opens (on the caller's counting thread).
class TRangedCountQuery : public TDataSet {
public:
    TRangedCountQuery(std::shared_ptr<TOdbcRangedCount> count, std::string sql) : FCount(std::move(count)), FSql(std::move(sql)) {}

    void SetSql(const std::string& sql) override { FSql = sql; }
    const std::string& GetSql() const override { return FSql; }
    void Open() override
    {
        std::unique_lock<std::mutex> lock(FCount->Lock);
        FCount->Settled.wait(lock, [this] { return FCount->Done; });
        if (FCount->Error)
            std::rethrow_exception(FCount->Error);
        FOpen = true;
        FRead = false;
    }
    void Close() override { FOpen = false; }
    bool Active() const override { return FOpen; }
    bool Eof() const override { return !FOpen || FRead; }
    void Next() override { FRead = true; }
    int FieldCount() const override { return 1; }
    const TFieldDef& GetFieldDef(int) const override { return FField; }
    TVariant GetValue(int index) override
    {
        if (Eof() || index != 0)
            throw EOdbcQueryError(GetNamedString("SOdbcNoCurrentRow", "No current row"));
        return TVariant(FCount->Rows);
    }

private:
    std::shared_ptr<TOdbcRangedCount> FCount;
    std::string FSql;
    TFieldDef FField;
    bool FOpen = false;
    bool FRead = false;
};

} // namespace

std::string OdbcRangeSql(const std::string& select, const std::string& position, std::optional<std::int64_t> from,
                         std::optional<std::int64_t> to, const std::string& prefix, const std::string& suffix)
{
    std::string text = select;
    if (from)
        text += " WHERE " + position + " >= " + prefix + std::to_string(*from) + suffix;
    if (to)
        text += std::string(from ? " AND " : " WHERE ") + position + " < " + prefix + std::to_string(*to) + suffix;
    return text;
}

int OdbcRangeReaders()
{
    const int cores = UsableCores();
    // The formatting and writing threads need cores of their own beside the readers.
    return cores >= 4 ? std::min(3, cores - 2) : 0;
}

TOdbcRangedQuery::TOdbcRangedQuery(TOdbcRangePlan plan, std::size_t rangeBytes, std::size_t aheadBytes)
    : FPlan(std::move(plan)),
      FRangeBytes(std::max<std::size_t>(rangeBytes, 1)),
      FAheadBytes(std::max<std::size_t>(aheadBytes, 1))
{
    FDescribe = std::move(FPlan.Describe);
    if (!FDescribe || FPlan.Readers.empty() || !FPlan.RangeSql)
        throw EOdbcQueryError("A ranged read needs a described query, readers and range texts");
    FReaders = static_cast<int>(FPlan.Readers.size());
    FPacked = !FPlan.Readers.front()->PackedColumns.empty();
    FRecord = FPacked && FPlan.Readers.front()->PackedAsRecord;
    FListed = FRecord && FPlan.Readers.front()->PackedListed;
    for (auto& reader : FPlan.Readers)
        reader->BlockBytes = kOdbcRangeBlockBytes;
    FStep = std::clamp<std::int64_t>(FPlan.FirstStep, 1, kMaxStep);
}

TOdbcRangedQuery::~TOdbcRangedQuery()
{
    try {
        Close();
    } catch (...) {
    }
}

void TOdbcRangedQuery::Open()
{
    if (FOpen)
        return;
    if (!FDescribe || !FDescribe->Active())
        throw EOdbcQueryError(GetNamedString("SOdbcRangesReopened", "A table read in ranges cannot be read again"));
    FOpen = true;
    FLiveReaders = static_cast<int>(FPlan.Readers.size());
    for (auto& reader : FPlan.Readers)
        FThreads.emplace_back([this, query = reader.get()] { ReaderLoop(*query); });
}

void TOdbcRangedQuery::StopReaders()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStop.store(true);
    }
    FRoom.NotifyAll();
    FRows.NotifyAll();
    for (std::thread& thread : FThreads)
        thread.join();
    FThreads.clear();
    for (auto& reader : FPlan.Readers) {
        try {
            reader->Close();
        } catch (...) {
        }
    }
    FPlan.Readers.clear(); // their connections go with them
    FRanges.clear();
    FChunk = nullptr;
    FHeldBytes = 0;
}

void TOdbcRangedQuery::Close()
{
    StopReaders();
    FOpen = false;
    FAtEnd = true;
    if (FDescribe && FDescribe->Active())
        FDescribe->Close();
    if (auto finish = std::exchange(FPlan.Finish, nullptr)) {
        try {
            finish();
        } catch (...) {
            // Ending a read-only snapshot: the rows read stand whatever the connection says now.
        }
    }
}

void TOdbcRangedQuery::ReaderLoop(TOdbcQuickQuery& query)
{
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FRoom.Wait(lock, [this] {
            return FStop || FNoMore || CountWaiting() ||
                   (FRanges.size() < static_cast<std::size_t>(2 * FReaders) && FHeldBytes < FAheadBytes) || FRanges.empty();
        });
        if (!FStop && CountWaiting()) {
            if (!RunCount(query, lock))
                break;
            continue;
        }
        if (FStop || FNoMore)
            break;
        const std::size_t index = FClaimed++;
        const std::optional<std::int64_t> from = FNextFrom;
        const std::int64_t start = from ? *from : FPlan.First;
        const std::int64_t end = AddSaturating(start, FStep);
        std::optional<std::int64_t> to;
        // The last range is open at its end (a saturated end would leave out the largest key).
        if (end > FPlan.Last || end == std::numeric_limits<std::int64_t>::max()) {
            FNoMore = true;
        } else {
            to = end;
            FNextFrom = end;
        }
        FRanges.emplace_back();
        lock.unlock();

        std::size_t bytes = 0;
        bool ok;
        try {
            ok = ReadRange(query, index, FPlan.RangeSql(from, to), bytes);
        } catch (...) {
            ok = false; // the range text could not be made: recorded below
            lock.lock();
            TRange& range = FRanges[index - FFirstRange];
            range.Error = std::current_exception();
            range.Done = true;
            FNoMore = true;
            FRows.NotifyOne();
            FRoom.NotifyAll();
            lock.unlock();
        }
        lock.lock();
        if (!ok)
            break;
        if (!to)
            continue; // a count asked meanwhile is still run

        // The next ranges aim at FRangeBytes, from what this one held (in doubles: a range may
        // span more than half the key space).
        const double positions = std::max(static_cast<double>(*to) - static_cast<double>(start), 1.0);
        double step = bytes == 0 ? positions * 4
                                 : positions * static_cast<double>(FRangeBytes) / static_cast<double>(bytes);
        step = std::clamp(step, std::max(positions / 4, 1.0), positions * 4);
        FStep = static_cast<std::int64_t>(std::clamp(step, 1.0, static_cast<double>(kMaxStep)));
    }
    // The last reader out runs a count none of them ran where every range was read (the rows
    // taken and the read closed meanwhile), else settles it as not counted (stopped or failed).
    if (--FLiveReaders == 0 && CountWaiting()) {
        if (FNoMore && FRangesRead == FClaimed) {
            RunCount(query, lock);
            return;
        }
        FCountTaken = true;
        FCount->Settle(-1, std::make_exception_ptr(EOdbcQueryError(GetNamedString(
                               "SOdbcRangeCountStopped", "The table's read ended before its rows were counted"))));
    }
}

bool TOdbcRangedQuery::RunCount(TOdbcQuickQuery& query, std::unique_lock<std::mutex>& lock)
{
    FCountTaken = true;
    const std::shared_ptr<TOdbcRangedCount> count = FCount;
    lock.unlock();
    std::int64_t rows = -1;
    std::exception_ptr error;
    try {
        // Between ranges: the reader's statement is closed, its connection idle, in the snapshot.
        odbc::Statement statement(*query.GetConnection());
        statement.ExecDirect(FPlan.CountSql);
        if (!statement.Fetch() || !statement.GetInt64(1, rows) || rows < 0)
            throw EOdbcQueryError(GetNamedString("SOdbcRangeCountMissing", "The table's row count gave no number"));
    } catch (...) {
        error = std::current_exception();
    }
    const bool counted = !error;
    count->Settle(rows, std::move(error));
    lock.lock();
    // The driver ends the connection's transaction at an error, and the snapshot with it: this
    // reader reads no more ranges (it holds none now); the others read on, as the rows of a table
    // whose count failed are read on.
    return counted;
}

TDataSetPtr TOdbcRangedQuery::RowCountQuery()
{
    if (FPlan.CountSql.empty() || !FOpen)
        return nullptr;
    std::lock_guard<std::mutex> guard(FLock);
    if (FCount || FStop || FLiveReaders == 0)
        return nullptr;
    FCount = std::make_shared<TOdbcRangedCount>();
    FRoom.NotifyAll();
    return std::make_unique<TRangedCountQuery>(FCount, FPlan.CountSql);
}

bool TOdbcRangedQuery::ReadRange(TOdbcQuickQuery& query, std::size_t index, const std::string& sql, std::size_t& bytes)
{
    TChunk chunk;
    auto takeSpare = [&] {
        std::lock_guard<std::mutex> guard(FLock);
        if (!FSpare.empty()) {
            chunk = std::move(FSpare.back());
            FSpare.pop_back();
        }
        chunk.Count = 0;
        chunk.Bytes = 0;
    };
    takeSpare();
    std::exception_ptr error;
    try {
        query.SetSql(sql);
        query.Open();
        // The rows are converted by the described columns: a range must deliver those.
        if (!SameColumns(query.Columns(), FDescribe->Columns()))
            throw EOdbcQueryError(GetNamedString("SOdbcRangeColumnsDiffer",
                                                 "A part of the table was described with other columns than the table"));
        // Rows fetched in blocks are captured a block at a time where its values are all in their buffers.
        const bool blocks = query.RowArraySize() > 1;
        while (!query.Eof()) {
            if (FStop.load(std::memory_order_relaxed))
                break;
            std::size_t rowBytes = 0;
            std::size_t taken =
                blocks ? query.CaptureBlockRows(chunk.Rows, chunk.Count, kChunkRows - chunk.Count, kChunkBytes - chunk.Bytes, rowBytes)
                       : 0;
            if (taken == 0) {
                if (chunk.Rows.size() <= chunk.Count)
                    chunk.Rows.emplace_back();
                TCapturedRow& row = chunk.Rows[chunk.Count];
                query.CaptureRow(row);
                rowBytes = RowBytes(row);
                taken = 1;
            }
            chunk.Bytes += rowBytes;
            bytes += rowBytes;
            chunk.Count += taken;
            query.Next();
            if (chunk.Count == kChunkRows || chunk.Bytes >= kChunkBytes) {
                if (!Publish(index, chunk))
                    break;
                takeSpare();
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    try {
        query.Close();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    std::lock_guard<std::mutex> guard(FLock);
    if (FStop)
        return false;
    TRange& range = FRanges[index - FFirstRange];
    if (chunk.Count > 0) {
        FHeldBytes += chunk.Bytes;
        range.Chunks.push_back(std::move(chunk));
    }
    range.Done = true;
    if (!error)
        ++FRangesRead;
    if (error) {
        range.Error = error;
        FNoMore = true; // nothing after the failure is read
        FRoom.NotifyAll();
    }
    // The taker waits only for the range it takes from; it finds later ones when it gets there.
    if (index == FFirstRange)
        FRows.NotifyOne();
    return !error;
}

bool TOdbcRangedQuery::Publish(std::size_t index, TChunk& chunk)
{
    std::unique_lock<std::mutex> lock(FLock);
    if (FStop)
        return false;
    FHeldBytes += chunk.Bytes;
    FRanges[index - FFirstRange].Chunks.push_back(std::move(chunk));
    chunk = TChunk{};
    if (index == FFirstRange)
        FRows.NotifyOne();
    // The range being taken on reads on whatever is held; the others wait for room.
    FRoom.Wait(lock, [&] { return FStop || index == FFirstRange || FHeldBytes < FAheadBytes; });
    return !FStop;
}

bool TOdbcRangedQuery::Settle() const
{
    if (FChunk && FRow < FChunk->Count)
        return true;
    if (FAtEnd)
        return false;
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        if (FRanges.empty()) {
            if (FNoMore && FClaimed == FFirstRange) {
                FAtEnd = true;
                return false;
            }
            FRows.Sleep(lock);
            continue;
        }
        TRange& range = FRanges.front();
        if (FChunk) {
            // The current chunk is used up: its storage goes back to the readers.
            TChunk used = std::move(range.Chunks.front());
            range.Chunks.pop_front();
            const std::size_t held = FHeldBytes;
            FHeldBytes -= used.Bytes;
            used.Count = 0;
            used.Bytes = 0;
            FSpare.push_back(std::move(used));
            FChunk = nullptr;
            FRow = 0;
            // Readers held back for room go on once half of it is free, not at every chunk taken:
            // they then read several chunks before they wait again.
            if (held >= FAheadBytes / 2 && FHeldBytes < FAheadBytes / 2)
                FRoom.NotifyAll();
        }
        if (!range.Chunks.empty()) {
            FChunk = &range.Chunks.front();
            FRow = 0;
            if (FChunk->Count > 0)
                return true;
            continue;
        }
        if (!range.Done) {
            FRows.Sleep(lock);
            continue;
        }
        if (range.Error)
            std::rethrow_exception(range.Error);
        FRanges.pop_front();
        ++FFirstRange;
        FRoom.NotifyAll();
    }
}

bool TOdbcRangedQuery::Eof() const
{
    if (!FOpen)
        return true;
    return !Settle();
}

void TOdbcRangedQuery::Next()
{
    if (!FOpen || !Settle())
        throw EOdbcQueryError(GetNamedString("SOdbcNoCurrentRow", "No current row"));
    ++FRow;
    FTaken = false;
}

const TFieldDef& TOdbcRangedQuery::GetFieldDef(int index) const
{
    return FDescribe->GetFieldDef(index);
}

const TCapturedValue& TOdbcRangedQuery::CurrentValue(int index) const
{
    if (!FOpen || !Settle())
        throw EOdbcQueryError(GetNamedString("SOdbcNoCurrentRow", "No current row"));
    if (FTaken)
        throw EOdbcQueryError("The current row was handed over");
    const TCapturedRow& row = FChunk->Rows[FRow];
    if (index < 0 || static_cast<std::size_t>(index) >= row.size())
        throw EOdbcQueryError(FormatNamedString("SOdbcFieldIndexOutOfRange", "Field index %d out of range", index));
    return row[static_cast<std::size_t>(index)];
}

TVariant TOdbcRangedQuery::GetValue(int index)
{
    TVariant value;
    ReadValue(index, value);
    return value;
}

void TOdbcRangedQuery::ReadValue(int index, TVariant& into)
{
    FDescribe->ConvertCaptured(index, CurrentValue(index), into);
}

bool TOdbcRangedQuery::IsNullValue(int index)
{
    return CurrentValue(index).Length == -1; // SQL_NULL_DATA
}

void TOdbcRangedQuery::SetTextDecoder(TTextDecoderPtr decoder)
{
    FDescribe->SetTextDecoder(std::move(decoder));
}

void TOdbcRangedQuery::CaptureRow(TCapturedRow& row)
{
    if (!FOpen || !Settle())
        throw EOdbcQueryError(GetNamedString("SOdbcNoCurrentRow", "No current row"));
    if (FTaken)
        throw EOdbcQueryError("The current row was handed over");
    row.swap(FChunk->Rows[FRow]);
    FTaken = true;
}

std::size_t TOdbcRangedQuery::TakeCapturedRows(std::vector<TCapturedRow>& rows, std::size_t& bytes)
{
    if (!FOpen || !Settle() || FRow != 0 || FTaken)
        return 0;
    // The chunk's rows go as they are; the storage they leave behind goes back to the readers
    // with the chunk.
    rows.swap(FChunk->Rows);
    bytes += FChunk->Bytes;
    FRow = FChunk->Count;
    return FChunk->Count;
}

bool TOdbcRangedQuery::RowsWaiting() const
{
    if (!FOpen || FAtEnd || (FChunk && FRow < FChunk->Count))
        return true;
    std::lock_guard<std::mutex> lock(FLock);
    // The chunk after the current one, in this range or a later one, or the end.
    std::size_t used = FChunk ? 1 : 0;
    for (const TRange& range : FRanges) {
        if (range.Chunks.size() > used || range.Error)
            return true;
        if (!range.Done)
            return false;
        used = 0;
    }
    return FNoMore; // else a range not yet claimed follows
}

void TOdbcRangedQuery::ConvertCaptured(int index, const TCapturedValue& value, TVariant& into)
{
    FDescribe->ConvertCaptured(index, value, into);
}

bool TOdbcRangedQuery::CapturedHexDigits(int index, const TCapturedValue& value, std::string_view& digits) const
{
    return FDescribe->CapturedHexDigits(index, value, digits);
}

bool TOdbcRangedQuery::CapturedText(int index, const TCapturedValue& value, std::string_view& text) const
{
    return FDescribe->CapturedText(index, value, text);
}

bool TOdbcRangedQuery::CapturedDateTime(int index, const TCapturedValue& value, std::string_view& text) const
{
    return FDescribe->CapturedDateTime(index, value, text);
}

TCapturedForm TOdbcRangedQuery::CapturedForm(int index) const
{
    return FDescribe->CapturedForm(index);
}

std::int64_t TOdbcRangedQuery::RangesRead() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<std::int64_t>(FClaimed);
}

} // namespace orvex
