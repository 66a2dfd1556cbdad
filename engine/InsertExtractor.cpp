// The extractor: a table's rows read (ahead, on a thread of their own), turned into INSERT text by
// the formatter and handed out a block at a time; a row that cannot be written is named and skipped.
#include "engine/TableImport.h"
#include "engine/TableOpenAhead.h"

#include "engine/ImportEngine.h"
#include "engine/InsertFormatter.h"
#include "engine/ScriptTarget.h"
#include "engine/WorkerThreads.h"
#include "framework/NamedStrings.h"
#include "framework/TraceLog.h"
#include "metadata/CoreMeta.h"
#include "metadata/DateTimeText.h"
#include "platform/base/ChangeWait.h"
#include "platform/base/Cores.h"
#include "platform/base/TextChecks.h"
#include "platform/base/Utf.h"
#include "platform/base/Variant.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace orvex {

namespace {

std::string Text(std::string_view key, std::string_view text) { return GetNamedString(key, text); }

} // namespace

// ---- extractor -----------------------------------------------------------------------------

TCoreInsertExtractor::~TCoreInsertExtractor()
{
    try {
        CloseSourceQuery();
    } catch (...) {
    }
}

std::string TCoreInsertExtractor::BuildSelect(const std::string& tableName, const std::vector<std::string>& columns,
                                              const std::string& filter) const
{
    std::string list;
    for (const auto& column : columns) {
        if (!list.empty())
            list += ", ";
        list += Database->QuoteName(column);
    }
    std::string sql("SELECT ");
    sql.append(list.empty() ? std::string_view("*") : std::string_view(list));
    sql.append(" FROM ");
    sql.append(Database->QuoteQualifiedName(tableName));
    if (!filter.empty()) {
        sql.append(" WHERE ");
        sql.append(filter);
    }
    return sql;
}

TRowQueryKey TCoreInsertExtractor::RowQuery(const std::string& tableName, const std::vector<std::string>& columns,
                                            const std::string& filter) const
{
    // Rows are read once, forward: a scrollable cursor would only make drivers keep the whole
    // result in memory, so the cursor is forward-only whatever ForwardCursor says, and the
    // source may stream the rows on a connection of their own.
    int flags = qfForwardOnly | qfStreamRows;
    if (TrimTrailingSpaces)
        flags |= qfTrimTrailingSpaces;
    return {BuildSelect(tableName, columns, filter), tableName, columns, filter, flags};
}

TDataSet& TCoreInsertExtractor::OpenSourceQuery(const std::string& tableName, const std::vector<std::string>& columns,
                                                const std::string& filter)
{
    const TRowQueryKey key = RowQuery(tableName, columns, filter);
    const std::string& sql = key.Sql;
    // Opened ahead (TTableOpenAhead): its errors are raised here, where this open raises them.
    TOpenedRowQuery ahead;
    const bool opened = OpenAhead && OpenAhead->Take(key, ahead);
    if (opened && ahead.MakeError)
        std::rethrow_exception(ahead.MakeError);
    FQuery = opened ? std::move(ahead.Query) : Database->CreateRowQuery(sql, tableName, columns, filter, key.Flags);
    if (TextDecoder)
        FQuery->SetTextDecoder(TextDecoder);
    if (Database->UseTransaction && !Database->InTransaction()) {
        Database->StartTransaction();
        FStartedTransaction = true;
    }
    try {
        if (!opened)
            FQuery->Open();
        else if (ahead.OpenError)
            std::rethrow_exception(ahead.OpenError);
    } catch (const std::exception& error) {
        TLog::WriteFmt("OpenQuery: Sql={}, Error={}", sql, ImportErrorText(error));
        CloseSourceQuery();
        throw;
    }
    return *FQuery;
}

void TCoreInsertExtractor::CloseSourceQuery()
{
    if (FQuery) {
        auto query = std::move(FQuery);
        query->Close();
    }
    if (FStartedTransaction) {
        FStartedTransaction = false;
        if (Database->InTransaction())
            Database->Commit();
    }
}

// ---- rows read ahead -------------------------------------------------------------------------

namespace {

struct TRowFault {
    int Column = -1; // -1: the row is sound
    std::string Message;
};

// How each row becomes its text: prefix, the literals of its values joined by the separator,
// suffix (the statement's header and tail are the caller's).
struct TRowText {
    const TBaseInsertFormatter& Formatter;
    const std::vector<TFieldDef>& Fields;
    std::string Prefix, Separator, Suffix;
};

// The source's rows are read on a thread of their own, a batch ahead of the caller, and turned
// into their texts on formatting threads, several batches at once, so that neither reading nor
// formatting waits for the statements being written. Everything else (callbacks, block breaks,
// statements) stays on the caller's thread, which takes the batches in the source's order.
// The dataset is used by the reading thread only while the reader exists; where the dataset
// can, the reading thread only copies each row as the driver delivered it and the formatting
// threads turn the copies into values (ConvertCaptured runs on several threads at once), so the
// driver's reading alone sets the pace. Batches are bounded in rows and bytes, and few are under
// way at once, so memory does not grow with the table. A dataset that reads on threads of its own
// hands its rows over in chunks: there the formatting threads take them (one at a time, in
// order), with no reading thread between, and wake each other only for rows already there.
// The first batch is read and formatted on the caller's thread, which would only wait for it;
// the threads start once rows remain after it, so a table of one batch starts none.
class TRowReader {
public:
    // firstInTurn: the first batch is read and formatted on the caller's thread, the threads
    // started only where rows remain after it.
    TRowReader(TDataSet& dataset, int fieldCount, const TRowText& text, const TWorkerThreadsPtr& threads,
               bool firstInTurn)
        : FDataSet(dataset), FFieldCount(fieldCount), FCapture(dataset.CanCapture()),
          FSharedRead(FCapture && dataset.ReadingThreads() > 1), FText(text), FThreadSource(threads)
    {
        std::string probe;
        for (int i = 0; FCapture && i < fieldCount; ++i) {
            const TFieldDef& field = text.Fields[static_cast<std::size_t>(i)];
            const TFieldType type = field.DataType;
            // A date is left direct only for a column whose literal the formatter writes from its
            // text (that depends on the column, not the moment): a row it declined would be
            // converted and written twice.
            FDirect.push_back(IsBinaryFieldType(type) ? dkHex
                              : IsTextFieldType(type) ? dkText
                              : type == ftDateTime &&
                                      text.Formatter.FormatColumnDateTime(static_cast<std::size_t>(i), "2000-01-01 00:00:00", field, probe)
                                  ? dkDateTime
                                  : dkNone);
            FAnyDirect = FAnyDirect || FDirect.back() != dkNone;
            // How the column's values are written, chosen once: from their captured bytes where
            // the dataset tells their shape and the formatter has a writer for it.
            TColumnPlan plan;
            plan.Form = dataset.CapturedForm(i);
            if (plan.Form.Shape != csUnknown)
                plan.Writer = text.Formatter.PlanColumn(static_cast<std::size_t>(i), field, plan.Form.Shape);
            FPlans.push_back(plan);
        }
        FSpare.swap(KeptBatches()); // before the threads start: no lock needed
        FMaxBatches = kWaitingBatches + static_cast<std::size_t>(FormattingThreads());
        // Rows read by the dataset's own threads are taken by ours from the start; else the
        // first batch is read on the caller's thread (see TakeFirstBatch).
        if (FSharedRead || !firstInTurn)
            StartThreads();
    }
    ~TRowReader()
    {
        Stop();
        KeepBatches();
    }
    TRowReader(const TRowReader&) = delete;
    TRowReader& operator=(const TRowReader&) = delete;

    // No current row: the source is at its end.
    bool AtEnd()
    {
        Ensure();
        return FIndex >= FBatch.Count && !FBatch.ValueError;
    }
    // The current row's values; a value that could not be read raises here. A value whose literal
    // was written from its captured bytes is read by Value only (a row that failed has every value).
    const std::vector<TVariant>& Row()
    {
        Ensure();
        if (FIndex >= FBatch.Count && FBatch.ValueError)
            std::rethrow_exception(FBatch.ValueError);
        return FBatch.Rows[FIndex];
    }
    // A value of the current row (after Row), converted now where its literal was written from
    // its captured bytes.
    const TVariant& Value(std::size_t column)
    {
        std::vector<TVariant>& row = FBatch.Rows[FIndex];
        const std::size_t fields = static_cast<std::size_t>(FFieldCount);
        if (FIndex < FBatch.Planned.size() && FBatch.Planned[FIndex] && column < fields) {
            // Written by the plans: only the values asked for (a key, say) are converted, once.
            if (FPlannedTaken.empty())
                FPlannedTaken.assign(fields, 0);
            if (!FPlannedTaken[column]) {
                row.resize(fields);
                FDataSet.ConvertCaptured(static_cast<int>(column), FBatch.Captured[FIndex][column], row[column]);
                FPlannedTaken[column] = 1;
            }
            return row[column];
        }
        if (FIndex < FBatch.Direct.size() && column < FBatch.Direct[FIndex].size() && FBatch.Direct[FIndex][column].data()) {
            FDataSet.ConvertCaptured(static_cast<int>(column), FBatch.Captured[FIndex][column], row[column]);
            FBatch.Direct[FIndex][column] = {};
        }
        return row.at(column);
    }
    // The value of the current row that could not be read or written, if any.
    const TRowFault& Fault() const { return FBatch.Faults[FIndex]; }
    // Appends the current row's text to out (none when it has a fault). A large text is moved there instead of copied: it
    // ends its batch (a batch ends with a large row), so what out held goes in front of it in
    // its own storage, which then becomes out's.
    void AppendText(std::string& out)
    {
        const std::size_t from = FIndex == 0 ? 0 : FBatch.Ends[FIndex - 1];
        const std::size_t to = FBatch.Ends[FIndex];
        std::string& text = FBatch.Text;
        const std::size_t size = to - from;
        if (size <= kKeptBytes || to != text.size() || size + out.size() > text.capacity() || out.size() > size) {
            out.append(text, from, size);
            return;
        }
        text.replace(0, from, out); // within its capacity: no second copy of the text
        out.swap(text);
        text.clear();
        FBatch.Ends.assign(FBatch.Ends.size(), 0);
    }
    // The current row's text (empty when it has a fault), in its batch.
    std::string_view RowText() const
    {
        const std::size_t from = FIndex == 0 ? 0 : FBatch.Ends[FIndex - 1];
        return std::string_view(FBatch.Text).substr(from, FBatch.Ends[FIndex] - from);
    }
    // To the next row; a failure to move on raises here.
    void Advance()
    {
        Ensure();
        if (FIndex + 1 == FBatch.Count && FBatch.NextError)
            std::rethrow_exception(FBatch.NextError);
        ++FIndex;
        FPlannedTaken.clear();
    }
    void Stop()
    {
        FStopRequested.store(true);
        {
            std::lock_guard<std::mutex> lock(FLock);
            FStop = true;
        }
        FWork.NotifyAll();
        FRoom.NotifyAll();
        for (TWorkerThread& thread : FThreads)
            if (thread.joinable())
                thread.join();
    }
    // No thread was started for the table: it was read whole on the caller's thread.
    bool ReadInTurn() const { return FThreads.empty(); }

private:
    static constexpr std::size_t kBatchRows = 512;
    static constexpr std::size_t kBatchBytes = 256 * 1024;
    static constexpr std::size_t kWaitingBatches = 3;
    static constexpr std::size_t kKeptBytes = 1 << 20; // a value's storage kept for reuse
    static constexpr std::size_t kSmallValue = 256;      // its literal copied once more, not the room
    static constexpr std::size_t kRoomStep = 16 * 1024, kSmallRoomStep = 512;
    static constexpr std::size_t kKeptBatchBytes = 4 << 20; // all batches kept for the next table

    enum TBatchState { bsRead, bsFormatting, bsReady };
    // How a column's captured value may be written without its value: as hex digits (binary
    // data), as UTF-8 text, as the plain text of a date and time, or not at all.
    enum TDirectKind : char { dkNone, dkHex, dkText, dkDateTime };

    // A value of a direct column as the dataset holds it for its literal (false: it does not).
    bool DirectBytes(int i, const TCapturedValue& captured, std::string_view& bytes) const
    {
        switch (FDirect[static_cast<std::size_t>(i)]) {
        case dkHex: return FDataSet.CapturedHexDigits(i, captured, bytes);
        case dkText: return FDataSet.CapturedText(i, captured, bytes);
        case dkDateTime: return FDataSet.CapturedDateTime(i, captured, bytes);
        default: return false;
        }
    }

    // The literal of a direct column's value from those bytes (false: the formatter declines).
    bool WriteDirect(std::size_t column, std::string_view bytes, std::string& text) const
    {
        const TFieldDef& field = FText.Fields[column];
        switch (FDirect[column]) {
        case dkHex: return FText.Formatter.FormatColumnHex(column, bytes, field, text);
        case dkText: return FText.Formatter.FormatColumnText(column, bytes, field, text);
        default: return FText.Formatter.FormatColumnDateTime(column, bytes, field, text);
        }
    }
    // A column's values written from their captured bytes: NULLs and the shapes the formatter's
    // writer takes; the rest as its direct kind or its value has them written.
    struct TColumnPlan {
        TCapturedForm Form;
        TColumnWriter Writer;
    };

    struct TBatch {
        std::vector<TCapturedRow> Captured;      // rows as delivered, when the dataset captures
        std::vector<std::vector<TVariant>> Rows; // the first Count are valid
        std::vector<TRowFault> Faults;           // parallel to Rows
        // Parallel to Rows: by column, the hex digits or the text (in Captured) of a value left
        // unconverted, its literal written from them (see TDirectKind); empty where none is.
        std::vector<std::vector<std::string_view>> Direct;
        // Parallel to Rows: the row's text was written by the column plans from its captured
        // values, none of which is converted (Value converts them).
        std::vector<char> Planned;
        std::string Scratch;                     // a small literal written as a std::string
        // How much room the plans grow at once: less once the text was cut back in the batch
        // (a row or a large literal appended), as the room after it is zero-filled anew.
        std::size_t RoomStep = 0;
        std::string Text;                        // the rows' texts, one after another
        std::vector<std::size_t> Ends;           // where each row's text ends in Text
        std::size_t Count = 0;
        bool End = false;                        // the source has no rows after these
        std::exception_ptr ValueError;           // reading the row after these failed
        std::exception_ptr NextError;            // moving past the last of these failed
        bool Large = false;                      // a value or copy may hold more than kKeptBytes
        TBatchState State = bsRead;
    };

    static int FormattingThreads() { return UsableCores() >= 4 ? 2 : 1; }

    static std::size_t SizeOf(const TVariant& value)
    {
        if (const auto* text = std::get_if<std::string>(&value))
            return text->size();
        if (const auto* bytes = std::get_if<TBytes>(&value))
            return bytes->size();
        return sizeof(TVariant);
    }

    // Makes the next batch current once the current one is used up (waits for it to be formatted).
    // Called several times a row: the test stays inline, the change of batch does not.
    void Ensure()
    {
        if (FStarted && (FIndex < FBatch.Count || FBatch.End || FBatch.ValueError || FBatch.NextError)) [[likely]]
            return;
        TakeNextBatch();
    }

    void StartThreads()
    {
        if (!FSharedRead)
            FThreads.emplace_back(FThreadSource, [this] { Loop(); });
        for (int i = FormattingThreads(); i > 0; --i)
            FThreads.emplace_back(FThreadSource, [this] { FormatLoop(); });
    }

    // The first batch, read and formatted here: the caller would only wait for it, and a table
    // it holds whole (a small one) is then copied without a thread's wake-up or hand-over. Where
    // rows remain, the threads start; they read and format the batches after it, as for any
    // batch, while the caller formats this one.
    void TakeFirstBatch()
    {
        TBatch batch;
        TakeSpare(batch); // no thread yet: no lock needed
        if (!ReadBatch(batch))
            StartThreads();
        if (FCapture)
            PlanBatch(batch);
        else
            FormatBatch(batch);
        batch.State = bsReady;
        FBatch = std::move(batch);
        FIndex = 0;
        FPlannedTaken.clear();
        FStarted = true;
    }

    [[gnu::noinline]] void TakeNextBatch()
    {
        if (!FStarted && FThreads.empty()) {
            TakeFirstBatch();
            return;
        }
        std::unique_lock<std::mutex> lock(FLock);
        if (FStarted) {
            FBatch.Count = 0;
            ReleaseLarge(FBatch);
            FSpare.push_back(std::move(FBatch));
        }
        FReady.Wait(lock, [this] { return !FQueue.empty() && FQueue.front().State == bsReady; });
        FBatch = std::move(FQueue.front());
        FQueue.pop_front();
        FIndex = 0;
        FPlannedTaken.clear();
        FStarted = true;
        // The formatting threads take rows only while there is room. Those waiting for it are
        // woken once there is room for two batches, not at each batch taken: each then reads
        // and formats one while the caller goes on with those still ready.
        const bool room = FQueue.size() + 2 == FMaxBatches;
        lock.unlock();
        if (!FSharedRead)
            FRoom.NotifyOne();
        else if (room)
            FWork.NotifyAll();
    }

    // Storage a large value left in a batch is not kept for the batches after it: a table of
    // one huge value among small ones would hold it to the end.
    static void ReleaseLarge(TBatch& batch)
    {
        if (batch.Text.capacity() > kKeptBytes)
            std::string().swap(batch.Text);
        // The threads that filled the batch noted a large value where they met one; the walk
        // below would read every value again, on the caller's thread, from other cores' caches.
        if (!batch.Large)
            return;
        batch.Large = false;
        for (TCapturedRow& row : batch.Captured)
            for (TCapturedValue& value : row)
                if (value.Bytes.capacity() > kKeptBytes)
                    std::string().swap(value.Bytes);
        for (std::vector<TVariant>& row : batch.Rows)
            for (TVariant& value : row)
                if (SizeOf(value) > kKeptBytes)
                    value = TNull{};
    }

    // Batches kept on the caller's thread from one table's reader to the next: a small table's
    // batch is a few hundred blocks (a vector a row), made and freed again for every table else.
    static std::vector<TBatch>& KeptBatches()
    {
        thread_local std::vector<TBatch> kept;
        return kept;
    }

    // Roughly the memory a batch holds (its values' storage counted by their size).
    static std::size_t Footprint(const TBatch& batch)
    {
        std::size_t bytes = batch.Text.capacity() + batch.Scratch.capacity();
        for (const TCapturedRow& row : batch.Captured) {
            bytes += row.capacity() * sizeof(TCapturedValue);
            for (const TCapturedValue& value : row)
                bytes += value.Bytes.capacity();
        }
        for (const std::vector<TVariant>& row : batch.Rows) {
            bytes += row.capacity() * sizeof(TVariant);
            for (const TVariant& value : row)
                bytes += SizeOf(value);
        }
        return bytes;
    }

    // After Stop: the batches go to the next table's reader, up to kKeptBatchBytes in all, so a
    // wide table's batches are not held to the end. What this table's kind of reading left in
    // them that the next one may not write again (which rows were written by plans, the values
    // left unconverted) is cleared; the rest each reading writes before it reads it.
    void KeepBatches() noexcept
    {
        std::vector<TBatch>& kept = KeptBatches();
        std::size_t bytes = 0;
        for (const TBatch& batch : kept)
            bytes += Footprint(batch);
        auto keep = [&](TBatch& batch) {
            ReleaseLarge(batch);
            const std::size_t size = Footprint(batch);
            if (bytes + size > kKeptBatchBytes)
                return;
            bytes += size;
            batch.Planned.clear();
            for (std::vector<std::string_view>& row : batch.Direct)
                row.clear();
            batch.Count = 0;
            kept.push_back(std::move(batch));
        };
        try {
            if (FStarted)
                keep(FBatch);
            for (TBatch& batch : FQueue)
                keep(batch);
            for (TBatch& batch : FSpare)
                keep(batch);
        } catch (...) {
            // Out of memory: the batches are freed instead.
        }
    }

    // Formatting threads: the first batch not yet taken, its captured rows into values and its
    // rows into their texts.
    void FormatLoop()
    {
        TBatch read;
        for (;;) {
            TBatch* batch = nullptr;
            bool reading = false;
            {
                std::unique_lock<std::mutex> lock(FLock);
                FWork.Wait(lock, [&] {
                    if (FStop)
                        return true;
                    for (TBatch& waiting : FQueue) // references stay valid while others are added
                        if (waiting.State == bsRead) {
                            batch = &waiting;
                            return true;
                        }
                    reading = FSharedRead && !FReading && !FReadEnd && FQueue.size() < FMaxBatches;
                    return reading;
                });
                if (FStop)
                    return;
                if (reading) {
                    FReading = true;
                    TakeSpare(read);
                } else {
                    batch->State = bsFormatting;
                }
            }
            if (reading) {
                // The dataset's own threads read the rows: taking them is a hand-over, so the
                // thread that formats them takes them, one thread at a time, in their order.
                const bool finished = ReadBatch(read);
                const bool waiting = !finished && FDataSet.RowsWaiting(); // asked while this thread reads
                bool more;
                {
                    std::lock_guard<std::mutex> lock(FLock);
                    FReading = false;
                    FReadEnd = finished || FStopRequested.load(std::memory_order_relaxed);
                    read.State = bsFormatting;
                    FQueue.push_back(std::move(read));
                    batch = &FQueue.back();
                    more = !FReadEnd && FQueue.size() < FMaxBatches;
                }
                // Another thread takes the next rows only where they are there already: else
                // this one takes them once it is done, and nobody is woken to wait for them.
                if (more && waiting)
                    FWork.NotifyOne();
            }
            if (FCapture)
                PlanBatch(*batch);
            else
                FormatBatch(*batch);
            bool first;
            {
                std::lock_guard<std::mutex> lock(FLock);
                batch->State = bsReady;
                first = batch == &FQueue.front();
            }
            // The caller waits for the first batch only.
            if (first)
                FReady.NotifyOne();
        }
    }

    // One captured value into the row's value; a value the source cannot read as its field's
    // type fails its row (the first such column is named), other errors raise.
    void ConvertValue(TBatch& batch, std::size_t r, int i)
    {
        const std::size_t at = static_cast<std::size_t>(i);
        try {
            FDataSet.ConvertCaptured(i, batch.Captured[r][at], batch.Rows[r][at]);
            if (SizeOf(batch.Rows[r][at]) > kKeptBytes)
                batch.Large = true;
        } catch (const EFieldValueError& error) {
            if (batch.Captured[r][at].Bytes.capacity() > kKeptBytes)
                batch.Large = true;
            batch.Rows[r][at] = TNull{};
            TRowFault& fault = batch.Faults[r];
            if (fault.Column < 0) {
                fault.Column = i;
                fault.Message = error.what();
            }
        }
    }

    // A captured row into values; with direct: a binary value the dataset holds as hex digits, a
    // text it holds as UTF-8, or a date and time it holds as plain text, is left as it is for its
    // literal (Direct), where the formatter writes it from them. Answers whether a converted value's copy is large (see ReleaseConvertedCopies).
    bool ConvertRow(TBatch& batch, std::size_t r, bool direct)
    {
        bool largeCopy = false;
        batch.Faults[r].Column = -1; // its message's storage stays for the next fault
        batch.Faults[r].Message.clear();
        std::vector<std::string_view>& digits = batch.Direct[r];
        digits.clear();
        // Held here: the dataset's calls below would make the compiler read them again each time.
        TCapturedValue* const row = batch.Captured[r].data();
        const TDirectKind* const kinds = FDirect.data();
        for (int i = 0; i < FFieldCount; ++i) {
            const std::size_t at = static_cast<std::size_t>(i);
            TCapturedValue& captured = row[at];
            std::string_view text;
            if (direct && kinds[at] != dkNone && DirectBytes(i, captured, text)) {
                digits.resize(static_cast<std::size_t>(FFieldCount));
                digits[at] = text.data() ? text : std::string_view(captured.Bytes.data(), 0);
                batch.Rows[r][at] = TNull{};
                if (captured.Bytes.capacity() > kKeptBytes) // stays until the batch is released
                    batch.Large = true;
                continue;
            }
            ConvertValue(batch, r, i);
            largeCopy = largeCopy || captured.Bytes.capacity() > kKeptBytes;
        }
        return largeCopy;
    }

    // A large value's copy goes once its row is converted for good: it would double it. (A row
    // may be converted twice, so not sooner.) Copies left unconverted stay for their literal.
    static void ReleaseConvertedCopies(TBatch& batch, std::size_t r)
    {
        const std::vector<std::string_view>& digits = batch.Direct[r];
        TCapturedRow& captured = batch.Captured[r];
        for (std::size_t at = 0; at < captured.size(); ++at)
            if (captured[at].Bytes.capacity() > kKeptBytes && (at >= digits.size() || !digits[at].data()))
                std::string().swap(captured[at].Bytes);
    }

    // A captured row into values (false: an error ended the batch before it). A value the
    // source cannot read as its field's type fails its row; any other error ends the batch before
    // its row, as it would have ended the reading there. A row that fails with values left
    // unconverted is converted again whole, so that it fails as it would have with every value
    // converted.
    bool ConvertBatchRow(TBatch& batch, std::size_t r)
    {
        batch.Rows[r].resize(static_cast<std::size_t>(FFieldCount));
        try {
            bool largeCopy = false;
            try {
                largeCopy = ConvertRow(batch, r, FAnyDirect);
            } catch (...) {
                if (batch.Direct[r].empty())
                    throw;
                ConvertRow(batch, r, false); // raises the error met first in column order
            }
            if (!batch.Direct[r].empty() && batch.Faults[r].Column >= 0)
                largeCopy = ConvertRow(batch, r, false) || largeCopy;
            if (largeCopy)
                ReleaseConvertedCopies(batch, r);
        } catch (...) {
            batch.Direct[r].clear();
            batch.Count = r;
            batch.ValueError = std::current_exception();
            batch.NextError = nullptr;
            batch.Large = true; // the copies of the rows after it stay as captured
            return false;
        }
        return true;
    }

    void GrowRows(TBatch& batch, std::size_t r)
    {
        if (batch.Rows.size() <= r) {
            batch.Rows.emplace_back();
            batch.Faults.emplace_back();
            batch.Direct.emplace_back();
        }
        if (batch.Planned.size() <= r)
            batch.Planned.resize(r + 1);
    }

    // The captured batch into its rows' texts: each row written by the column plans where every
    // value can be; any other row converted and written as ConvertBatch and FormatBatch do.
    // The plans write into room: the text beyond `end` (what the rows written so far hold) is
    // grown ahead in steps and written through a pointer, and cut back to `end` at the close.
    void PlanBatch(TBatch& batch)
    {
        std::string& text = batch.Text;
        std::size_t end = 0;
        batch.RoomStep = kRoomStep;
        batch.Ends.resize(batch.Count);
        for (std::size_t r = 0; r < batch.Count; ++r) {
            GrowRows(batch, r);
            batch.Faults[r].Column = -1;
            batch.Direct[r].clear();
            if (WritePlannedRow(batch, r, end)) {
                batch.Planned[r] = 1;
                batch.Ends[r] = end;
                continue;
            }
            text.resize(end);
            batch.RoomStep = kSmallRoomStep;
            batch.Planned[r] = 0;
            if (!ConvertBatchRow(batch, r)) {
                batch.Ends.resize(r);
                return;
            }
            if (!FormatBatchRow(batch, r))
                return;
            end = text.size();
        }
        text.resize(end);
    }

    // Room for `need` characters after text's first `used`: its size grown (not only its
    // capacity), so that they can be written through a pointer. The room is zero-filled once,
    // `step` (or `need`) at a time, and written over by many rows.
    static void GrowRoom(std::string& text, std::size_t used, std::size_t need, std::size_t step)
    {
        if (used + need > text.capacity())
            text.reserve(std::max(used + need, 2 * text.capacity()));
        text.resize(std::max(text.size(), std::min(text.capacity(), used + std::max(need, step))));
    }

    // A captured value of a told shape as the plain value its writer takes; false where the
    // bytes do not hold one. A text is not checked as UTF-8 here: the writer's Put checks it
    // in its scan for quotes, and the row loop before Write.
    static bool PlainValue(TCapturedShape shape, const TCapturedValue& captured, TPlainValue& value)
    {
        const char* const bytes = captured.Bytes.data();
        switch (shape) {
        case csInteger64:
            if (captured.Bytes.size() < 8)
                return false;
            std::memcpy(&value.Integer, bytes, 8);
            return true;
        case csInteger32: {
            std::int32_t v = 0;
            if (captured.Bytes.size() < 4)
                return false;
            std::memcpy(&v, bytes, 4);
            value.Integer = v;
            return true;
        }
        case csReal:
            if (captured.Bytes.size() < 8)
                return false;
            std::memcpy(&value.Real, bytes, 8);
            return true;
        case csDateTimeText:
            if (captured.Length != 19 || captured.Bytes.size() < 19)
                return false;
            value.Text = std::string_view(bytes, 19);
            return IsPlainDateTimeText(value.Text);
        case csText:
            if (static_cast<std::uint64_t>(captured.Length) > captured.Bytes.size())
                return false;
            value.Text = std::string_view(bytes, static_cast<std::size_t>(captured.Length));
            return true;
        case csBytes:
        case csDecimalText:
        case csDateText:
            if (static_cast<std::uint64_t>(captured.Length) > captured.Bytes.size())
                return false;
            value.Text = std::string_view(bytes, static_cast<std::size_t>(captured.Length));
            return true;
        case csIntegerText:
            return static_cast<std::uint64_t>(captured.Length) <= captured.Bytes.size() &&
                   ReadPlainIntegerText(std::string_view(bytes, static_cast<std::size_t>(captured.Length)), value.Integer);
        default:
            return false;
        }
    }

    // Row r's text from its captured values, none converted but those its plans leave to their
    // value, written from `end` on (then its end); false where one needs the general path or a
    // literal fails (the text is then left to the caller to cut, the row to be converted and
    // written again).
    bool WritePlannedRow(TBatch& batch, std::size_t r, std::size_t& end)
    {
        // Held here: the calls below would make the compiler read them again each time.
        const TCapturedValue* const row = batch.Captured[r].data();
        const std::size_t count = static_cast<std::size_t>(FFieldCount);
        const TColumnPlan* const plans = FPlans.data();
        const TDirectKind* const kinds = FDirect.data();
        const TFieldDef* const fields = FText.Fields.data();
        const TBaseInsertFormatter& formatter = FText.Formatter;
        std::string& text = batch.Text;
        const std::string& separator = FText.Separator;
        const std::string& suffix = FText.Suffix;
        const bool oneCharacter = separator.size() == 1;
        // Besides a literal's own room: its separator, or the prefix or the suffix.
        const std::size_t pieceRoom = std::max({FText.Prefix.size(), separator.size(), suffix.size()});
        char* p = text.data() + end;
        char* limit = text.data() + text.size();
        // At least `need` characters of room at p (the test inline, the growing not).
        const auto grow = [&](std::size_t need) __attribute__((noinline)) {
            const std::size_t used = static_cast<std::size_t>(p - text.data());
            GrowRoom(text, used, need, batch.RoomStep);
            p = text.data() + used;
            limit = text.data() + text.size();
        };
        const auto room = [&](std::size_t need) __attribute__((always_inline)) {
            if (static_cast<std::size_t>(limit - p) < need) [[unlikely]]
                grow(need);
        };
        // A literal a writer appends to a std::string: a small one (of a small value) to the
        // scratch text and copied into the room, which stays; a large one to the text cut at p,
        // whose room is grown anew after it.
        const auto append = [&](std::size_t valueSize, auto write) {
            if (valueSize <= kSmallValue) {
                std::string& scratch = batch.Scratch;
                scratch.clear();
                if (!write(scratch))
                    return false;
                room(scratch.size());
                std::memcpy(p, scratch.data(), scratch.size());
                p += scratch.size();
                return true;
            }
            text.resize(static_cast<std::size_t>(p - text.data()));
            batch.RoomStep = kSmallRoomStep; // the room after it is zero-filled anew
            if (!write(text))
                return false;
            p = text.data() + text.size();
            limit = p;
            return true;
        };
        bool sized = false;
        try {
            // A row's pieces are single characters in scripts: stored, not copied by a call.
            const auto piece = [&](const std::string& what) {
                if (what.size() == 1) {
                    *p++ = what[0];
                } else {
                    std::memcpy(p, what.data(), what.size());
                    p += what.size();
                }
            };
            room(pieceRoom);
            piece(FText.Prefix);
            for (std::size_t c = 0; c < count; ++c) {
                const TCapturedValue& captured = row[c];
                const TColumnPlan& plan = plans[c];
                if (captured.Bytes.capacity() > kKeptBytes) // the general path lets it go in time
                    return false;
                room(pieceRoom + TColumnWriter::kPutRoom); // the separator, NULL
                if (c > 0) {
                    if (oneCharacter) {
                        *p++ = separator[0];
                    } else {
                        std::memcpy(p, separator.data(), separator.size());
                        p += separator.size();
                    }
                }
                if (captured.Kind == plan.Form.DataKind && plan.Form.Shape != csUnknown) {
                    if (captured.Length == plan.Form.NullLength) {
                        if (!plan.Writer.NullLiteral)
                            return false;
                        std::memcpy(p, "NULL", 4);
                        p += 4;
                        continue;
                    }
                    if (plan.Writer.Write && captured.Length >= 0) {
                        TPlainValue value;
                        if (!PlainValue(plan.Form.Shape, captured, value))
                            return false;
                        if (plan.Writer.Put) {
                            room(TColumnWriter::PutRoom(value));
                            if (char* const next = plan.Writer.Put(formatter, c, fields[c], value, p)) {
                                p = next;
                                continue;
                            }
                        }
                        if (plan.Form.Shape == csText && !IsWellFormedUtf8(value.Text))
                            return false;
                        if (!append(captured.Bytes.size(), [&](std::string& out) { return plan.Writer.Write(formatter, c, fields[c], value, out); }))
                            return false;
                        continue;
                    }
                }
                const int i = static_cast<int>(c);
                std::string_view bytes;
                if (kinds[c] != dkNone && DirectBytes(i, captured, bytes)) {
                    if (!append(bytes.size(), [&](std::string& out) { return WriteDirect(c, bytes, out); }))
                        return false;
                    continue;
                }
                if (!sized) {
                    batch.Rows[r].resize(count);
                    sized = true;
                }
                ConvertValue(batch, r, i);
                if (batch.Faults[r].Column >= 0)
                    return false;
                append(captured.Bytes.size(), [&](std::string& out) {
                    formatter.FormatColumn(c, batch.Rows[r][c], fields[c], out);
                    return true;
                });
            }
            room(pieceRoom);
            piece(suffix);
            end = static_cast<std::size_t>(p - text.data());
            return true;
        } catch (...) {
            return false;
        }
    }

    // The values of row r left unconverted converted, in column order (a value that cannot be
    // read fails the row; other errors raise).
    void ConvertDirectValues(TBatch& batch, std::size_t r)
    {
        std::vector<std::string_view>& digits = batch.Direct[r];
        for (std::size_t at = 0; at < digits.size(); ++at)
            if (digits[at].data()) {
                ConvertValue(batch, r, static_cast<int>(at));
                digits[at] = {};
            }
        digits.clear();
    }

    // Each sound row's text. A value that cannot be written fails its row (which then has no
    // text); any other error ends the batch before its row, as it would have ended the copy there.
    // A row with values left unconverted whose literal needs more than their bytes, or that fails,
    // has them converted first and is written again, as it would have been from the values.
    void FormatBatch(TBatch& batch)
    {
        batch.Text.clear();
        batch.Ends.resize(batch.Count);
        for (std::size_t r = 0; r < batch.Count; ++r)
            if (!FormatBatchRow(batch, r))
                return;
    }

    // Row r's text (false: an error ended the batch before it).
    bool FormatBatchRow(TBatch& batch, std::size_t r)
    {
        TRowFault& fault = batch.Faults[r];
        if (fault.Column < 0 && r < batch.Direct.size() && !batch.Direct[r].empty()) {
            const std::size_t mark = batch.Text.size();
            if (FormatDirectRow(batch, r)) {
                batch.Ends[r] = batch.Text.size();
                return true;
            }
            batch.Text.resize(mark);
            try {
                ConvertDirectValues(batch, r);
            } catch (...) {
                batch.Direct[r].clear();
                batch.Count = r;
                batch.Ends.resize(r);
                batch.ValueError = std::current_exception();
                batch.NextError = nullptr;
                return false;
            }
        }
        if (fault.Column < 0) {
            // Held here, as in FormatDirectRow.
            const TVariant* const values = batch.Rows[r].data();
            const TFieldDef* const fields = FText.Fields.data();
            const TBaseInsertFormatter& formatter = FText.Formatter;
            std::string& text = batch.Text;
            const std::size_t mark = text.size();
            int column = 0;
            try {
                AppendPiece(text, FText.Prefix);
                for (; column < FFieldCount; ++column) {
                    if (column > 0)
                        AppendPiece(text, FText.Separator);
                    formatter.FormatColumn(static_cast<std::size_t>(column), values[static_cast<std::size_t>(column)],
                                           fields[static_cast<std::size_t>(column)], text);
                }
                AppendPiece(text, FText.Suffix);
            } catch (const EInsertFormatError& error) {
                batch.Text.resize(mark);
                fault.Column = column;
                fault.Message = error.what();
            } catch (...) {
                batch.Text.resize(mark);
                batch.Count = r;
                batch.Ends.resize(r);
                batch.ValueError = std::current_exception();
                batch.NextError = nullptr;
                return false;
            }
        }
        batch.Ends[r] = batch.Text.size();
        return true;
    }

    // A row's prefix, separators and suffix are single characters in scripts: one is cheaper to
    // append than a text.
    static void AppendPiece(std::string& text, const std::string& piece)
    {
        if (piece.size() == 1)
            text.push_back(piece[0]);
        else
            text += piece;
    }

    // Row r's text with its unconverted values written from their bytes; false where one cannot
    // be or any literal fails (the text is then left to the caller to cut).
    bool FormatDirectRow(TBatch& batch, std::size_t r)
    {
        // Held here: the formatter's calls below would make the compiler read them again each time.
        const TVariant* const values = batch.Rows[r].data();
        const std::size_t count = batch.Rows[r].size();
        const std::string_view* const digits = batch.Direct[r].data();
        const TFieldDef* const fields = FText.Fields.data();
        const TBaseInsertFormatter& formatter = FText.Formatter;
        std::string& text = batch.Text;
        try {
            AppendPiece(text, FText.Prefix);
            for (std::size_t column = 0; column < count; ++column) {
                if (column > 0)
                    AppendPiece(text, FText.Separator);
                if (!digits[column].data())
                    formatter.FormatColumn(column, values[column], fields[column], text);
                else if (!WriteDirect(column, digits[column], text))
                    return false;
            }
            AppendPiece(text, FText.Suffix);
            return true;
        } catch (...) {
            return false;
        }
    }

    // Under FLock: batch becomes a spare one (or stays as it is), cleared for reading.
    void TakeSpare(TBatch& batch)
    {
        if (!FSpare.empty()) {
            batch = std::move(FSpare.back());
            FSpare.pop_back();
        }
        batch.Count = 0;
        batch.End = false;
        batch.ValueError = batch.NextError = nullptr;
        batch.State = bsRead;
    }

    // The reading thread: batches read one after the other, while there is room for them.
    void Loop()
    {
        for (;;) {
            TBatch batch;
            {
                std::lock_guard<std::mutex> lock(FLock);
                TakeSpare(batch);
            }
            const bool finished = ReadBatch(batch);
            if (FStopRequested.load(std::memory_order_relaxed))
                return;
            std::unique_lock<std::mutex> lock(FLock);
            FRoom.Wait(lock, [this] { return FQueue.size() < FMaxBatches || FStop; });
            if (FStop)
                return;
            FQueue.push_back(std::move(batch));
            lock.unlock();
            FWork.NotifyOne();
            if (finished)
                return;
        }
    }

    // The next rows into batch; true when the source has none after them (or failed). Returns
    // early, the batch unfinished, once a stop is requested.
    bool ReadBatch(TBatch& batch)
    {
        std::size_t bytes = 0;
        bool finished = false;
        while (batch.Count < kBatchRows && bytes < kBatchBytes) {
            if (FStopRequested.load(std::memory_order_relaxed))
                return true;
            bool atEnd;
            try {
                atEnd = FDataSet.Eof();
            } catch (...) {
                batch.ValueError = std::current_exception();
                finished = true;
                break;
            }
            if (atEnd) {
                batch.End = true;
                finished = true;
                break;
            }
            if (FCapture && batch.Count == 0) {
                // Rows the dataset's own threads captured come as they are, a batch of
                // their own: this thread need not touch each of them.
                std::size_t taken = 0;
                try {
                    taken = FDataSet.TakeCapturedRows(batch.Captured, bytes);
                } catch (...) {
                    batch.ValueError = std::current_exception();
                    finished = true;
                    break;
                }
                if (taken > 0) {
                    batch.Count = taken;
                    break;
                }
            }
            if (FCapture) {
                if (batch.Captured.size() <= batch.Count)
                    batch.Captured.emplace_back();
                try {
                    TCapturedRow& captured = batch.Captured[batch.Count];
                    FDataSet.CaptureRow(captured);
                    for (const TCapturedValue& value : captured)
                        bytes += value.Bytes.size() + sizeof(TVariant);
                } catch (...) {
                    batch.ValueError = std::current_exception();
                    batch.Large = true; // the row cut short is not converted
                    finished = true;
                    break;
                }
                if (!StepOn(batch)) {
                    finished = true;
                    break;
                }
                continue;
            }
            if (batch.Rows.size() <= batch.Count) {
                batch.Rows.emplace_back();
                batch.Faults.emplace_back();
            }
            std::vector<TVariant>& row = batch.Rows[batch.Count];
            TRowFault& fault = batch.Faults[batch.Count];
            fault = TRowFault{};
            row.resize(static_cast<std::size_t>(FFieldCount));
            try {
                // Into the recycled row's slots: their strings are reused.
                for (int i = 0; i < FFieldCount; ++i) {
                    try {
                        FDataSet.ReadValue(i, row[static_cast<std::size_t>(i)]);
                    } catch (const EFieldValueError& error) {
                        // This row fails; its neighbours are read on.
                        row[static_cast<std::size_t>(i)] = TNull{};
                        if (fault.Column < 0) {
                            fault.Column = i;
                            fault.Message = error.what();
                        }
                    }
                    const std::size_t size = SizeOf(row[static_cast<std::size_t>(i)]);
                    bytes += size;
                    if (size > kKeptBytes)
                        batch.Large = true;
                }
            } catch (...) {
                batch.ValueError = std::current_exception();
                finished = true;
                break;
            }
            if (!StepOn(batch)) {
                finished = true;
                break;
            }
        }
        return finished;
    }

    // The row read counts; the dataset moves to the next (false: that failed, its error kept for
    // after the rows before it).
    bool StepOn(TBatch& batch)
    {
        ++batch.Count;
        try {
            FDataSet.Next();
        } catch (...) {
            batch.NextError = std::current_exception();
            return false;
        }
        return true;
    }

    TDataSet& FDataSet;
    const int FFieldCount;
    const bool FCapture; // the reading thread captures rows, the formatting threads convert them
    // The dataset reads on threads of its own and hands its rows over in chunks: the formatting
    // threads take them themselves (no reading thread of ours).
    const bool FSharedRead;
    std::vector<TDirectKind> FDirect; // by column: how its captured value may be written unconverted
    std::vector<TColumnPlan> FPlans;  // by column, where the dataset captures
    bool FAnyDirect = false;
    const TRowText& FText;
    std::size_t FMaxBatches = kWaitingBatches;
    std::mutex FLock;
    // Each waits for one kind of change, so a change wakes only the thread it concerns: the
    // formatting threads for a batch read, the caller for the first batch formatted, the
    // reading thread for room in the queue.
    TChangeWait FWork, FRoom;
    TChangeWait FReady; // the caller's only
    std::deque<TBatch> FQueue; // in the source's order, read, being formatted or ready
    std::vector<TBatch> FSpare;
    bool FReading = false; // a formatting thread takes rows (shared read)
    bool FReadEnd = false; // ... and the last are taken
    bool FStop = false;
    std::atomic<bool> FStopRequested{false};
    TBatch FBatch;
    std::size_t FIndex = 0;
    std::vector<char> FPlannedTaken; // by column: the current planned row's values converted by Value
    bool FStarted = false;
    const TWorkerThreadsPtr FThreadSource;
    std::vector<TWorkerThread> FThreads;
};

// The current row of a TRowReader seen as a dataset, for the formatter's block-break test.
class TBufferedRow : public TDataSet {
public:
    TBufferedRow(const std::vector<TFieldDef>& fields, TRowReader& reader) : FFields(fields), FReader(reader) {}
    void SetRow(const std::vector<TVariant>* row) { FRow = row; }

    void SetSql(const std::string&) override {}
    const std::string& GetSql() const override { return FSql; }
    void Open() override {}
    void Close() override {}
    bool Active() const override { return true; }
    bool Eof() const override { return FRow == nullptr; }
    void Next() override { throw EImportEngineError("A buffered source row cannot move"); }
    int FieldCount() const override { return static_cast<int>(FFields.size()); }
    const TFieldDef& GetFieldDef(int index) const override { return FFields.at(static_cast<std::size_t>(index)); }
    TVariant GetValue(int index) override
    {
        if (!FRow)
            throw EImportEngineError("No buffered source row");
        return FReader.Value(static_cast<std::size_t>(index));
    }

private:
    const std::vector<TFieldDef>& FFields;
    TRowReader& FReader;
    const std::vector<TVariant>* FRow = nullptr;
    std::string FSql;
};

} // namespace

void TCoreInsertExtractor::Run(const std::string& tableName, const std::vector<std::string>& columns,
                               std::string& block, TBaseInsertFormatter& formatter, const std::string& filter,
                               TBlockRows* rows)
{
    if (!Database)
        throw EImportEngineError(Text("sDatabaseNotSpecified", "Database to is not specified!"));
    TDataSet& dataset = OpenSourceQuery(tableName, columns, filter);
    // The type of every column known, the formatter's rule judges each value: the source need not
    // judge it by its own declared types.
    const auto& dest = formatter.DestColumns;
    dataset.SetValuesJudgedByDestination(
        dest.size() >= static_cast<std::size_t>(dataset.FieldCount()) && dataset.FieldCount() > 0 &&
        std::all_of(dest.begin(), dest.end(), [](const TBaseInsertFormatter::TDestColumn& c) { return c.Known; }));
    if (OnOpened)
        OnOpened(dataset);
    struct TAfterRead {
        TCoreInsertExtractor& Self;
        bool Armed = false;
        ~TAfterRead()
        {
            if (!Armed)
                return;
            if (Self.OnAfterRead) {
                try {
                    Self.OnAfterRead();
                } catch (...) {
                    // Already failing: the first error is the one reported.
                }
            }
        }
    } afterRead{*this};
    if (OnBeforeRead)
        OnBeforeRead();
    afterRead.Armed = true;
    if (OnReading)
        OnReading(dataset);

    // What every row needs is looked up once.
    const int fieldCount = dataset.FieldCount();
    std::vector<TFieldDef> fields;
    fields.reserve(static_cast<std::size_t>(fieldCount));
    for (int i = 0; i < fieldCount; ++i)
        fields.push_back(dataset.GetFieldDef(i));
    const bool multiRow = formatter.MultiRowInsert();
    const bool breaks = formatter.BreaksBlocks();
    const std::string rowSeparator(formatter.GetRowSeparator());
    const TRowText rowText{formatter, fields, std::string(formatter.GetRowPrefix()),
                           std::string(formatter.GetValueSeparator()), std::string(formatter.GetRowSuffix())};
    std::vector<std::size_t> keyColumns; // into fields
    if (rows) {
        rows->Clear();
        rows->KeyNames.clear();
        for (const std::string& name : RowKey) {
            std::size_t at = 0;
            while (at < fields.size() && !SameTextAscii(fields[at].Name, name))
                ++at;
            if (at == fields.size()) { // a key the query lacks names nothing: ordinals do
                keyColumns.clear();
                rows->KeyNames.clear();
                break;
            }
            keyColumns.push_back(at);
            rows->KeyNames.push_back(fields[at].Name);
        }
    }

    ReadInTurn = false;
    TRowReader reader(dataset, fieldCount, rowText, Threads, FirstBatchInTurn);
    TBufferedRow current(fields, reader);
    // Each row's text goes into the block, or, where the script file takes the block as it
    // is, straight from the formatting threads' batch into the file (each byte read once); the
    // statement's header and tail and the row separator are converted once for the table.
    TScriptFile* const script = rows ? nullptr : Script;
    struct TPiece {
        const std::string& Text;
        std::string Wide; // UTF-16LE, for the script file
    };
    TPiece header{formatter.Header, {}}, tail{formatter.Tail, {}}, separator{rowSeparator, {}};
    if (script)
        for (TPiece* piece : {&header, &tail, &separator})
            AppendUtf16LE(piece->Text, piece->Wide);
    std::size_t added = 0; // bytes of text written into the block
    auto add = [&](const TPiece& piece) {
        added += piece.Text.size();
        if (script)
            script->WriteHeldConverted(piece.Wide);
        else
            block += piece.Text;
    };
    std::int64_t rowsRead = 0;
    std::int64_t blockStart = 0;
    bool end = reader.AtEnd();
    std::string breakText;
    bool stopped = false;
    while (!end) {
        if (OnBlockStart)
            OnBlockStart(blockStart);
        // Blocks end at the multiples of RecordsInBlock (or earlier): the next one, found once.
        const std::int64_t blockEnd = RecordsInBlock > 0 ? (rowsRead / RecordsInBlock + 1) * RecordsInBlock : 0;
        if (multiRow)
            add(header);
        bool lastInBlock = false;
        while (!lastInBlock) {
            const std::vector<TVariant>& values = reader.Row();
            const std::size_t mark = added;
            const TRowFault& fault = reader.Fault();
            bool tailAdded = false;
            if (fault.Column < 0 && script && !multiRow) {
                // A statement of its own: header, row and tail into the file in one call.
                const std::string_view text = reader.RowText();
                added += header.Text.size() + text.size() + tail.Text.size();
                script->WriteHeldStatement(header.Wide, text, tail.Wide);
                tailAdded = true;
            } else if (fault.Column < 0) {
                if (!multiRow)
                    add(header);
                const std::string_view text = reader.RowText();
                added += text.size();
                if (script)
                    script->WriteHeld(text);
                else
                    reader.AppendText(block);
            } else if (OnRowFailed) {
                // The row cannot be read or written: it is left out, its block goes on without it.
                OnRowFailed(rowsRead + 1, fields, values, fault.Column, fault.Message);
            }
            const bool rowWritten = added != mark;
            if (rows && rowWritten) {
                rows->Ordinals.push_back(rowsRead + 1);
                for (const std::size_t k : keyColumns)
                    rows->Keys.push_back(reader.Value(k));
            }
            ++rowsRead;
            if (OnRecord) {
                bool stop = false;
                OnRecord(rowsRead, stop);
                if (stop) {
                    stopped = true;
                    break;
                }
            }
            bool isBreak = false;
            if (breaks) {
                current.SetRow(&values);
                isBreak = formatter.IsBlockBreak(current, breakText);
                current.SetRow(nullptr);
            }
            reader.Advance();
            end = reader.AtEnd();
            lastInBlock = isBreak || end || RecordsInBlock <= 0 || rowsRead == blockEnd;
            if (rowWritten) {
                if (!multiRow) {
                    if (!tailAdded)
                        add(tail);
                    if (rows)
                        rows->Ends.push_back(block.size());
                } else if (!lastInBlock) {
                    add(separator);
                }
            }
        }
        if (stopped) { // the rows of the unfinished block are not sent
            if (script)
                script->Drop();
            break;
        }
        if (multiRow)
            add(tail);
        if (rowsRead != blockStart && OnBlock)
            OnBlock(blockStart + 1, rowsRead, breakText, end);
        blockStart = rowsRead;
    }
    reader.Stop();
    ReadInTurn = reader.ReadInTurn();
    // The normal end: errors of the closing steps are the table's errors.
    afterRead.Armed = false;
    if (OnAfterRead)
        OnAfterRead();
    CloseSourceQuery();
}

} // namespace orvex
