#include "engine/TableImport.h"
#include "platform/base/TextChecks.h"

#include "engine/Encodings.h"
#include "engine/ImportEngine.h"
#include "engine/InsertFormatter.h"
#include "engine/MsSqlDatabase.h"
#include "engine/ProjectInfo.h"
#include "engine/ScriptDestination.h"
#include "engine/ScriptTarget.h"
#include "framework/TraceLog.h"
#include "framework/NamedStrings.h"
#include "metadata/CoreMeta.h"
#include "metadata/DateTimeText.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsTables.h"
#include "platform/base/ChangeWait.h"
#include "platform/base/Cores.h"
#include "platform/base/Utf.h"
#include "platform/base/Variant.h"


#include <algorithm>
#include <set>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <chrono>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvex {

namespace {

std::string Text(std::string_view key, std::string_view text) { return GetNamedString(key, text); }

} // namespace

namespace {

// A name placed inside a block comment: "/*" would open a nested comment (T-SQL nests them)
// that swallows the statements after it, so it is broken by a blank.
std::string ForComment(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 2);
    for (std::size_t i = 0; i < name.size(); ++i) {
        out += name[i];
        if (name[i] == '/' && i + 1 < name.size() && name[i + 1] == '*')
            out += ' ';
    }
    return out;
}

} // namespace

std::string TrimTrailingControl(const std::string& text)
{
    std::size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(0, end);
}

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

TDataSet& TCoreInsertExtractor::OpenSourceQuery(const std::string& tableName, const std::vector<std::string>& columns,
                                                const std::string& filter)
{
    const std::string sql = BuildSelect(tableName, columns, filter);
    // Rows are read once, forward: a scrollable cursor would only make drivers keep the whole
    // result in memory, so the cursor is forward-only whatever ForwardCursor says, and the
    // source may stream the rows on a connection of their own.
    int flags = qfForwardOnly | qfStreamRows;
    if (TrimTrailingSpaces)
        flags |= qfTrimTrailingSpaces;
    FQuery = Database->CreateRowQuery(sql, tableName, columns, filter, flags);
    if (TextDecoder)
        FQuery->SetTextDecoder(TextDecoder);
    if (Database->UseTransaction && !Database->InTransaction()) {
        Database->StartTransaction();
        FStartedTransaction = true;
    }
    try {
        FQuery->Open();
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
class TRowReader {
public:
    TRowReader(TDataSet& dataset, int fieldCount, const TRowText& text)
        : FDataSet(dataset), FFieldCount(fieldCount), FCapture(dataset.CanCapture()),
          FSharedRead(FCapture && dataset.ReadingThreads() > 1), FText(text)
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
        const int formatters = FormattingThreads();
        FMaxBatches = kWaitingBatches + static_cast<std::size_t>(formatters);
        if (!FSharedRead)
            FThreads.emplace_back([this] { Loop(); });
        for (int i = 0; i < formatters; ++i)
            FThreads.emplace_back([this] { FormatLoop(); });
    }
    ~TRowReader() { Stop(); }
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
        for (std::thread& thread : FThreads)
            if (thread.joinable())
                thread.join();
    }

private:
    static constexpr std::size_t kBatchRows = 512;
    static constexpr std::size_t kBatchBytes = 256 * 1024;
    static constexpr std::size_t kWaitingBatches = 3;
    static constexpr std::size_t kKeptBytes = 1 << 20; // a value's storage kept for reuse
    static constexpr std::size_t kSmallValue = 256;      // its literal copied once more, not the room
    static constexpr std::size_t kRoomStep = 16 * 1024, kSmallRoomStep = 512;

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

    [[gnu::noinline]] void TakeNextBatch()
    {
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
            if (static_cast<std::uint64_t>(captured.Length) > captured.Bytes.size())
                return false;
            value.Text = std::string_view(bytes, static_cast<std::size_t>(captured.Length));
            return true;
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
    std::vector<std::thread> FThreads;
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

    // What every row needs is looked up once.
    const int fieldCount = dataset.FieldCount();
    std::vector<TFieldDef> fields;
    fields.reserve(static_cast<std::size_t>(fieldCount));
    for (int i = 0; i < fieldCount; ++i)
        fields.push_back(dataset.GetFieldDef(i));
    const bool multiRow = formatter.MultiRowInsert();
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

    TRowReader reader(dataset, fieldCount, rowText);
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
            if (fault.Column < 0) {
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
            current.SetRow(&values);
            const bool isBreak = formatter.IsBlockBreak(current, breakText);
            current.SetRow(nullptr);
            reader.Advance();
            end = reader.AtEnd();
            lastInBlock = isBreak || end || RecordsInBlock <= 0 || rowsRead == blockEnd;
            if (rowWritten) {
                if (!multiRow) {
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
    // The normal end: errors of the closing steps are the table's errors.
    afterRead.Armed = false;
    if (OnAfterRead)
        OnAfterRead();
    CloseSourceQuery();
}

// ---- blocks executed while the next one is formatted ----------------------------------------

TBlockSender::TBlockSender(std::function<void(TSentBlock&)> execute) : FExecute(std::move(execute))
{
    FThread = std::thread([this] { Loop(); });
}

TBlockSender::~TBlockSender()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TBlockSender::Send(std::string& text, TBlockRows& rows, const TBlockStep& step)
{
    std::swap(FSent.Text, text);
    std::swap(FSent.Rows, rows);
    text.clear();
    rows.Clear();
    rows.KeyNames = FSent.Rows.KeyNames;
    FSent.Step = step;
    FSent.Error = nullptr;
    FInFlight = true;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FWork = true;
    }
    FChanged.notify_all();
}

namespace {

// Blocks of a hundred rows go back and forth thousands of times a table, and waking a sleeping
// thread costs about as much as executing a block: each side looks for the other a little while
// before it sleeps. The flag is only read here; it changes under the lock.
template <typename TReady>
void SpinBriefly(TReady ready)
{
    // With few cores the thread looked for may need this one.
    static const bool spin = UsableCores() >= 4;
    if (!spin)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (int i = 1; !ready(); ++i) {
#if defined(__SSE2__)
        _mm_pause();
#endif
        if (i % 64 == 0 && std::chrono::steady_clock::now() > until)
            return;
    }
}

} // namespace

TSentBlock& TBlockSender::Wait()
{
    SpinBriefly([this] { return !FWork.load(std::memory_order_acquire); });
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return !FWork; });
    FInFlight = false;
    return FSent;
}

void TBlockSender::Loop()
{
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        if (!FWork && !FStop) {
            lock.unlock();
            SpinBriefly([this] { return FWork.load(std::memory_order_acquire); });
            lock.lock();
        }
        FChanged.wait(lock, [this] { return FWork || FStop; });
        if (!FWork)
            return;
        lock.unlock();
        try {
            FExecute(FSent);
        } catch (...) {
            FSent.Error = std::current_exception();
        }
        lock.lock();
        FWork = false;
        FChanged.notify_all();
    }
}

// ---- the engine's part of a table copy ------------------------------------------------------

std::unique_ptr<TCoreInsertExtractor> TBaseImportEngine::CreateExtractor()
{
    const TImportDataOptions& options = Options();
    auto extractor = std::make_unique<TCoreInsertExtractor>();
    extractor->Database = FSourceDatabase;
    extractor->RecordsInBlock = options.RecordsInBlock;
    extractor->ForwardCursor = options.SourceDBForwardCursor;
    extractor->TrimTrailingSpaces = options.TrimTrailingSpaces;
    // Without either option texts keep the read path's own handling (ill-formed UTF-8 becomes
    // U+FFFD) and its speed.
    if (!options.SourceDBCharset.empty() || options.RaiseErrorOnInvalidChars) {
        const TEncodingType encoding = NameToEncodingType(options.SourceDBCharset);
        const std::string shown = encoding == etNone ? std::string("UTF-8") : EncodingTypeToName(encoding);
        extractor->TextDecoder = std::make_shared<TTextDecoder>(EncodingTypeToIconvName(encoding), shown,
                                                                options.RaiseErrorOnInvalidChars);
    }
    extractor->OnOpened = [this](TDataSet& dataset) {
        CountFromOpenedRead(dataset);
        // A table read on several threads is a large one: its rows go on while its count is
        // out, their events wait behind it. A small table's count is quick and waited for.
        if (FRowCount && dataset.ReadingThreads() <= 1)
            SettleRowCountOrRaise();
    };
    extractor->OnBeforeRead = [this] { OnBeforeRead(); };
    extractor->OnAfterRead = [this] {
        // The last block comes to its end first; the closing statements follow it also when
        // it stops the table.
        try {
            SettleSentBlock(std::uncaught_exceptions() > 0);
        } catch (...) {
            OnAfterRead();
            throw;
        }
        OnAfterRead();
    };
    extractor->OnBlockStart = [this](std::int64_t start) { OnBlockStart(start); };
    extractor->OnRecord = [this](std::int64_t read, bool& stop) { OnExtractorRecord(read, stop); };
    extractor->OnBlock = [this](std::int64_t first, std::int64_t last, const std::string& breakText, bool lastBlock) {
        OnExtractorBlockReady(first, last, breakText, lastBlock);
    };
    extractor->OnRowFailed = [this](std::int64_t ordinal, const std::vector<TFieldDef>& fields,
                                    const std::vector<TVariant>& values, int column, const std::string& message) {
        OnRowFailed(ordinal, fields, values, column, message);
    };
    return extractor;
}

namespace {

// The first column of the first row as a count; -1 without a row.
std::int64_t ReadRowCount(TDataSet& dataset)
{
    std::int64_t count = -1;
    if (!dataset.Eof()) {
        const TVariant value = dataset.GetValue(0);
        if (const auto* i = std::get_if<std::int64_t>(&value))
            count = *i;
        else if (const auto* d = std::get_if<double>(&value))
            count = static_cast<std::int64_t>(*d);
        else if (const auto* t = std::get_if<std::string>(&value))
            count = TextToInt(*t);
        else if (const auto* n = std::get_if<TDecimal>(&value))
            count = TextToInt(n->text);
    }
    dataset.Close();
    return count;
}

std::string RowCountSql(const TCoreDatabase& source, const TImportTable& table)
{
    std::string sql = "SELECT COUNT(*) AS FIELD1 FROM " + source.QuoteQualifiedName(table.SourceTable);
    if (!TrimTrailingControl(table.SourceWhereFilter).empty())
        sql += " WHERE " + table.SourceWhereFilter;
    return sql;
}

} // namespace

std::int64_t TBaseImportEngine::GetSourceRowCount(const TImportTable& table)
{
    const std::string sql = RowCountSql(*FSourceDatabase, table);
    try {
        return ReadRowCount(FSourceDatabase->OpenQuery(sql, 0));
    } catch (const std::exception& error) {
        throw EImportEngineError(FSourceDatabase->ErrorText(error) + "\r\nSQL statement: " + sql);
    }
}

// A count read on a thread of its own; the thread ends with the query (and its connection).
// Where the table's read may learn the count as it opens, the thread waits to be started.
struct TBaseImportEngine::TRowCount {
    std::string Sql;
    TDataSetPtr Query;
    std::atomic<bool> Done{false};
    bool Started = false;
    std::int64_t Count = -1;
    std::exception_ptr Error;
    std::thread Thread;

    ~TRowCount()
    {
        if (Thread.joinable())
            Thread.join();
    }
    void Wait()
    {
        if (!Started)
            Start();
        if (Thread.joinable())
            Thread.join();
    }
    void Start()
    {
        Started = true;
        Thread = std::thread([this] {
            try {
                Query->Open();
                Count = ReadRowCount(*Query);
            } catch (...) {
                Error = std::current_exception();
            }
            try {
                Query.reset();
            } catch (...) {
            }
            Done.store(true, std::memory_order_release);
        });
    }
    // The count as the table's read learnt it: its own query is not run.
    void Take(std::int64_t count)
    {
        Started = true;
        Query.reset();
        Count = count;
        Done.store(true, std::memory_order_release);
    }
};

void TBaseImportEngine::StartRowCount(const TImportTable& table)
{
    FHeld.clear();
    const std::string sql = RowCountSql(*FSourceDatabase, table);
    TDataSetPtr query = FSourceDatabase->CreateDetachedQuery(sql);
    if (!query) {
        DoProgress(ipcRowCount, GetSourceRowCount(table));
        return;
    }
    auto count = std::make_shared<TRowCount>();
    count->Sql = sql;
    count->Query = std::move(query);
    if (!FSourceDatabase->RowQueryMayCount(table.SourceTable, TrimTrailingControl(table.SourceWhereFilter)))
        count->Start();
    FRowCount = std::move(count);
}

void TBaseImportEngine::CountFromOpenedRead(TDataSet& dataset)
{
    if (!FRowCount || FRowCount->Started)
        return;
    std::int64_t known = -1;
    if (dataset.KnownRowCount(known))
        FRowCount->Take(known);
    else
        FRowCount->Start();
}

bool TBaseImportEngine::DeliverRowCount()
{
    if (!FRowCount->Done.load(std::memory_order_acquire) || FRowCount->Error)
        return false;
    const auto count = std::move(FRowCount);
    count->Wait();
    if (OnProgress)
        OnProgress(*this, ipcRowCount, count->Count, std::string());
    DeliverHeld();
    return true;
}

std::exception_ptr TBaseImportEngine::SettleRowCount()
{
    if (!FRowCount)
        return nullptr;
    FRowCount->Wait();
    if (DeliverRowCount())
        return nullptr;
    // Failed: what happened meanwhile is told, then the count's error fails the table.
    const auto count = std::move(FRowCount);
    DeliverHeld();
    try {
        std::rethrow_exception(count->Error);
    } catch (const std::exception& error) {
        return std::make_exception_ptr(
            EImportEngineError(FSourceDatabase->ErrorText(error) + "\r\nSQL statement: " + count->Sql));
    } catch (...) {
        return std::current_exception();
    }
}

void TBaseImportEngine::SettleRowCountOrRaise()
{
    if (FRowCount)
        if (const std::exception_ptr error = SettleRowCount())
            std::rethrow_exception(error);
}

void TBaseImportEngine::CheckDestNames(const TImportTable& table)
{
    std::string owner, object;
    SplitMsQualifiedName(table.DestTable, owner, object);
    if (TrimBlanks(object).empty())
        throw EImportEngineError(FormatNamedString("sDestTableNameEmpty",
                                                   "The destination table of %s has no name", table.SourceTable));
    if (!table.DestRefusal.empty())
        throw EImportEngineError(table.DestRefusal);
    const std::string name = QuoteDestName(table.DestTable);
    int mapped = 0;
    for (int i = 0; i < table.Fields.Count(); ++i)
        mapped += !table.Fields.GetItem(i).SourceField.empty();
    if (mapped > kMsMaxTableColumns)
        throw EImportEngineError(FormatNamedString("sTooManyColumns",
                                                   "The table %s has %d columns; SQL Server allows at most %d in a table",
                                                   ShowControlChars(table.DestTable), mapped, kMsMaxTableColumns));
    std::set<std::string> columns;
    for (int i = 0; i < table.Fields.Count(); ++i) {
        const TImportField& field = table.Fields.GetItem(i);
        if (field.SourceField.empty())
            continue;
        // The server compares names as its collation does: without letter case, trailing blanks
        // left out.
        if (!columns.insert(ServerNameKey(DestColumnName(table, field))).second)
            throw EImportEngineError(FormatNamedString("sDestFieldTwice",
                                                       "The destination column \"%s\" is named twice in table %s",
                                                       ShowControlChars(field.DestField), ShowControlChars(table.DestTable)));
    }
    // A script creates each table once: a second copy into it would create it again. Names are
    // compared as the server reads them, an unqualified one in the default schema.
    if (ScriptMode()) {
        const std::string key = ServerNameKey(owner.empty() ? std::string("dbo") : owner) + "." + ServerNameKey(object);
        const auto [first, added] = FScriptTables.emplace(key, table.SourceTable);
        if (!added)
            throw EImportEngineError(FormatNamedString(
                "sDestTableTwice", "The destination table %s is named by two tables of the project: %s and %s",
                ShowControlChars(table.DestTable), ShowControlChars(first->second), ShowControlChars(table.SourceTable)));
    }
}

void TBaseImportEngine::CheckSourceFields(const TImportTable& table)
{
    // Some sources read an unknown quoted column name as a text constant (SQLite does), so a
    // mapped field the source table lacks would fill every row with its own name.
    TCoreDatabase& source = *FSourceDatabase;
    if (!source.GetRefreshProviderClass(source.Tables()))
        return; // a source without a catalog
    if (!source.Tables().Loaded() && !source.Tables().NamesLoaded())
        source.Tables().RefreshNames();
    TCoreNamedItem* item = FindSourceObject(source.Tables(), table.SourceTable);
    if (!item) {
        if (source.GetRefreshProviderClass(source.Views()) && !source.Views().Loaded() &&
            !source.Views().NamesLoaded())
            source.Views().RefreshNames();
        item = FindSourceObject(source.Views(), table.SourceTable);
    }
    auto* fieldsSource = dynamic_cast<ICoreFieldsSource*>(item);
    // A script creates only the tables the catalog describes: rows read under a name it does not
    // list would go into a table the script never creates.
    if (!fieldsSource && ScriptMode())
        throw EImportEngineError(FormatNamedString("sSourceTableNotInCatalog",
                                                   "The source table %s is not in the source's catalog",
                                                   ShowControlChars(table.SourceTable)));
    if (!fieldsSource)
        return; // not in the catalog: the source query itself names the missing table
    TCoreFields& fields = fieldsSource->GetFields();
    if (!fields.Loaded()) {
        try {
            fields.Refresh();
        } catch (const std::exception& error) {
            throw EImportEngineError(FormatNamedString("sSourceTableUnreadable", "The source table %s cannot be read: %s",
                                                       ShowControlChars(table.SourceTable), FSourceDatabase->ErrorText(error)));
        }
    }
    for (int i = 0; i < table.Fields.Count(); ++i) {
        const std::string& name = table.Fields.GetItem(i).SourceField;
        if (name.empty() || fields.FindByName(name))
            continue;
        bool found = false;
        for (TCoreField* field : fields)
            found = found || SameTextAscii(field->Name, name);
        if (!found)
            throw EImportEngineError(FormatNamedString("sSourceFieldNotFound",
                                                       "Field '%s' is not found in the source table %s",
                                                       ShowControlChars(name), ShowControlChars(table.SourceTable)));
    }
}

void TBaseImportEngine::ConfigureFormatter(TBaseInsertFormatter& formatter, const TImportTable& table)
{
    const TImportDataOptions& options = Options();
    formatter.DestinationDatabase = FDestDatabase;
    formatter.TrimTrailingSpaces = options.TrimTrailingSpaces;
    formatter.CharsetGiven = !options.SourceDBCharset.empty();
    if (formatter.CharsetGiven)
        formatter.Encoding = NameToEncodingType(options.SourceDBCharset);
    formatter.RaiseErrorOnInvalidChars = options.RaiseErrorOnInvalidChars;
    formatter.ExtractPicturesFromOleObjects = options.ExtractPicturesFromOleObjects;
    formatter.SourceTextKind = SourceTextKindOf(FSourceDatabase->ServerKind);
    formatter.FieldNames.clear();
    formatter.DestColumns.clear();
    // The destination's columns as its model holds them (created by this run or read before):
    // no catalog is read here.
    TMSTable* destTable = nullptr;
    if (FDestDatabase) {
        std::string owner, name;
        SplitMsQualifiedName(table.DestTable, owner, name);
        TMSTables& tables = FDestDatabase->MsTables();
        for (int i = 0; i < tables.Count() && !destTable; ++i) {
            TMSTable* candidate = tables.GetItem(i);
            if (SameObjectName(candidate->GetName(), name, false) &&
                (owner.empty() || candidate->GetOwner().empty() || SameObjectName(candidate->GetOwner(), owner, false)) &&
                candidate->Fields().Count() > 0)
                destTable = candidate;
        }
    }
    auto columnOf = [](const TMSField* dest) {
        TBaseInsertFormatter::TDestColumn column;
        if (dest) {
            column.Known = true;
            column.Type = dest->GetFieldType();
            column.NotNull = dest->GetIsNotNull();
            column.Size = dest->GetSize();
            column.Precision = dest->GetPrecision();
        }
        return column;
    };
    for (int i = 0; i < table.Fields.Count(); ++i) {
        const TImportField& field = table.Fields.GetItem(i);
        if (field.SourceField.empty())
            continue;
        formatter.FieldNames.push_back(field.DestField);
        formatter.DestColumns.push_back(columnOf(destTable ? destTable->FindField(field.DestField) : nullptr));
    }
    if (formatter.FieldNames.empty() && destTable) {
        // No columns listed: the INSERT names none, and the server gives its values to the
        // table's columns in order (computed and row-version columns take none).
        for (int i = 0; i < destTable->Fields().Count(); ++i) {
            const TMSField* dest = destTable->Fields().GetItem(i);
            if (!dest->IsComputed && dest->GetFieldType() != msftTimestamp)
                formatter.DestColumns.push_back(columnOf(dest));
        }
    }
    formatter.DataImportMode = table.DataImportMode;
}

std::string TBaseImportEngine::GetInsertHeader(const TImportTable& table, const TTemporaryTable* temporary)
{
    std::string name, columns;
    if (temporary) {
        name = temporary->Name;
        columns = temporary->Columns;
    } else {
        name = QuoteDestName(table.DestTable);
        for (int i = 0; i < table.Fields.Count(); ++i) {
            const TImportField& field = table.Fields.GetItem(i);
            if (field.SourceField.empty())
                continue;
            if (!columns.empty())
                columns += ", ";
            columns += QuoteDestField(field.DestField);
        }
    }
    if (!columns.empty())
        columns = "(" + columns + ")";
    return "INSERT INTO " + name + columns + " VALUES\r\n";
}

void TBaseImportEngine::OnBeforeRead()
{
    FLoadingTextShown = false;
    FBlocksSinceCommit = 0;
    FPendingRows = 0;
    FLastBlockTick = TickCount();
}

void TBaseImportEngine::OnBlockStart(std::int64_t start)
{
    // Online the block starts on the destination when it is sent, after the block before it.
    if (!FSender)
        BeginBlock();
    if (FDirectScript)
        HoldScriptBlock(start);
}

std::string TBaseImportEngine::BlockCommentText(std::int64_t first, std::int64_t last) const
{
    return "\r\n" + CommentText(FormatNamedString("sDataBlockComment", "Data for table '%s' (records from %d to %d)",
                                                  ForComment(FCurrentTable->DestTable), first, last));
}

void TBaseImportEngine::HoldScriptBlock(std::int64_t start)
{
    const TImportDataOptions& options = Options();
    FHeldCommentBytes = 0;
    try {
        FScriptFile->Hold();
        if (options.CommentBlocks && options.RecordsInBlock > 1) {
            // The comment goes before the rows: it is written as the block is foreseen to end,
            // at the next multiple of RecordsInBlock, and mended when the block is written.
            FHeldCommentLast = (start / options.RecordsInBlock + 1) * options.RecordsInBlock;
            FScriptFile->WriteHeld(BlockCommentText(start + 1, FHeldCommentLast));
            FScriptFile->WriteHeld("\r\n"); // as ExecuteText ends it
            FHeldCommentBytes = FScriptFile->HeldBytes();
        }
    } catch (const std::exception& error) {
        throw EScriptWriteError(ImportErrorText(error));
    }
}

void TBaseImportEngine::ReleaseScriptBlock(std::size_t keepBytes, bool rows)
{
    // As ExecuteStream writes a block: its rows (when any) end with a line break.
    try {
        if (rows && FScriptFile->HeldBytes() > keepBytes)
            FScriptFile->WriteHeld("\r\n");
        else
            FScriptFile->CutHeld(keepBytes);
        FScriptFile->Release();
    } catch (const std::exception& error) {
        throw EScriptWriteError(ImportErrorText(error));
    }
}

void TBaseImportEngine::DropScriptBlock()
{
    if (FScriptFile)
        FScriptFile->Drop();
}

void TBaseImportEngine::BeginBlock()
{
    const TImportDataOptions& options = Options();
    const bool script = ScriptMode();
    if ((script || !options.RollbackOnError) && options.CommitBlock && FBlocksSinceCommit == 0) {
        if (script) {
            ExecuteText(GetBeginTransactionText());
            FScriptTransactionOpen = true;
        } else {
            StartDestTransaction(false);
        }
    }
    if (!script && options.RollbackOnError)
        SetSavepoint();
}

void TBaseImportEngine::OnExtractorRecord(std::int64_t recordsRead, bool& stop)
{
    // A count that failed meanwhile ends the table here. Events held behind a count that takes
    // longer than a large part of the copy are bounded: the copy then waits for it.
    constexpr std::size_t kMaxHeldEvents = 65536;
    if (FRowCount && (FRowCount->Done.load(std::memory_order_acquire) || FHeld.size() >= kMaxHeldEvents))
        SettleRowCountOrRaise();
    if (!FLoadingTextShown) {
        FLoadingTextShown = true;
        DoProgressText(ipcOperation, Text("sLoadingData", "Loading data..."));
    }
    FRecordsProcessed = recordsRead;
    FRowsRead.store(recordsRead, std::memory_order_relaxed);
    DoProgress(ipcProcessed, FRecordsProcessed);
    if (AbortRequested.load()) {
        bool confirmed = false;
        SettleRowCountOrRaise(); // the question comes after what the caller was told before it
        if (OnConfirmAbort)
            OnConfirmAbort(*this, confirmed);
        else
            confirmed = true;
        AbortRequested.store(false);
        if (confirmed) {
            stop = true;
            DropScriptBlock(); // the rows of the unfinished block are not written
            // The rows the script holds stay: its open transaction is committed, as an
            // interrupted online run commits, so the script and the counts agree.
            if (ScriptMode() && FScriptTransactionOpen) {
                ExecuteText(GetCommitText());
                FScriptTransactionOpen = false;
                ExecuteText(GetBatchSeparator());
                FRecordsInserted += FPendingRows;
                FPendingRows = 0;
                MarkScript();
                DoProgress(ipcInserted, FRecordsInserted);
            }
            throw EImportAbort(Text("sInterrupted", "Interrupted by user!"));
        }
    }
}

void TBaseImportEngine::OnRowFailed(std::int64_t ordinal, const std::vector<TFieldDef>& fields,
                                    const std::vector<TVariant>& values, int column, const std::string& message)
{
    ++FRowsFailedInBlock;
    ++FRecordsFailed;
    std::vector<std::string> keyNames;
    std::vector<TVariant> keys;
    for (const std::string& name : FRowKey) {
        std::size_t at = 0;
        while (at < fields.size() && !SameTextAscii(fields[at].Name, name))
            ++at;
        if (at >= fields.size() || at >= values.size()) {
            keyNames.clear();
            keys.clear();
            break;
        }
        keyNames.push_back(fields[at].Name);
        keys.push_back(values[at]);
    }
    const std::string row = NameRow(ordinal, keyNames, keys.data());
    const std::string columnName =
        column >= 0 && static_cast<std::size_t>(column) < fields.size() ? fields[static_cast<std::size_t>(column)].Name
                                                                       : std::string();
    const std::string text = FormatNamedString("sRowNotCopied", "Table %s, row %s, column %s: %s",
                                               ShowControlChars(FCurrentTable ? FCurrentTable->SourceTable : std::string()),
                                               row, ShowControlChars(columnName), message);
    DoLog(FormatNamedString("sExtractError", "Error: %s", text), false, true);
    DoProgress(ipcFailed, FRecordsFailed);
    DoProgressText(ipcBlockError, text);
    HandleError(EImportEngineError(text), false);
}

std::string TBaseImportEngine::NameRow(std::int64_t ordinal, const std::vector<std::string>& keyNames,
                                       const TVariant* keys) const
{
    std::string row;
    bool nullKey = false;
    for (std::size_t k = 0; k < keyNames.size(); ++k) {
        if (!row.empty())
            row += ", ";
        row += ShowControlChars(keyNames[k]) + "=" + ShowControlChars(VariantToText(keys[k]));
        nullKey = nullKey || IsNull(keys[k]);
    }
    if (row.empty())
        row = "#" + std::to_string(ordinal);
    else if (nullKey)
        row += " (#" + std::to_string(ordinal) + ")";
    return row;
}

void TBaseImportEngine::LogRowsNotWritten()
{
    const std::string table = ShowControlChars(FCurrentTable ? FCurrentTable->SourceTable : std::string());
    auto blocks = std::move(FUnsettledBlocks);
    FUnsettledBlocks.clear();
    for (const TSentRows& rows : blocks)
        DoLog(rows.First == rows.Last
                  ? FormatNamedString("sRowNotKept", "Table %s, row %s: not written", table, rows.First)
                  : FormatNamedString("sRowsNotKept", "Table %s, rows %s to %s: not written", table,
                                      rows.First, rows.Last),
              false, true);
}

void TBaseImportEngine::SendAutocommitBlock()
{
    // In autocommit a failing statement leaves the other statements of its batch in place, and
    // the batch's answer does not tell which stayed. So the block goes in one transaction; when
    // the destination refuses it, nothing of it stays and its rows are sent again one at a
    // time, each row's outcome known.
    StartDestTransaction(false);
    try {
        ExecuteStream(FBlock);
    } catch (const std::exception& error) {
        ResendRowByRow(FBlock, *FBlockRows, ImportErrorText(error), true);
        return;
    }
    CommitRows(FPendingRows);
}

void TBaseImportEngine::CommitRows(std::int64_t rows)
{
    // A stop from outside while the commit is under way cannot know whether the server kept
    // them; the count that follows it settles them.
    SetRowsInDoubt(rows);
    try {
        CommitDestTransaction(false);
    } catch (...) {
        SetRowsInDoubt(0);
        throw;
    }
}

void TBaseImportEngine::ExecuteSentBlock(TSentBlock& sent)
{
    // On the sender's thread. A statement in autocommit mode is kept by the server as it
    // returns, before the table counts it: a stop from outside meanwhile counts it too.
    const bool keptAtOnce = !sent.Step.CommitMode && !sent.Step.AutocommitBatch && !Options().RollbackOnError &&
                            !FTemporaryTable;
    if (!keptAtOnce) {
        ExecuteStream(sent.Text);
        return;
    }
    SetRowsInDoubt(sent.Step.BlockRows);
    try {
        ExecuteStream(sent.Text);
    } catch (...) {
        SetRowsInDoubt(0);
        throw;
    }
    std::lock_guard guard(FSharedLock);
    FRowsKeptAhead += sent.Step.BlockRows;
    FRowsInDoubt = 0;
}

void TBaseImportEngine::ResendRowByRow(const std::string& text, const TBlockRows& rows, const std::string& batchError,
                                       bool ask)
{
    if (FDestDatabase->InTransaction())
        FDestDatabase->Rollback(); // a failure here fails the whole block
    const std::string table = ShowControlChars(FCurrentTable ? FCurrentTable->SourceTable : std::string());
    if (!FUnsettledBlocks.empty())
        FUnsettledBlocks.pop_back(); // this block: its rows are settled one by one below
    DoLog(FormatNamedString("sBlockSentRowByRow", "Table %s, rows %s to %s: sent again one at a time after: %s", table,
                            NameRow(rows.Ordinals.front(), rows.KeyNames, rows.KeysOf(0)),
                            NameRow(rows.Ordinals.back(), rows.KeyNames, rows.KeysOf(rows.Count() - 1)), batchError));
    std::string statement;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < rows.Count(); ++i) {
        statement.assign(text, begin, rows.Ends[i] - begin);
        begin = rows.Ends[i];
        --FPendingRows;
        try {
            // Merged rows count when the merge statements run; plain rows are kept now.
            if (!FTemporaryTable)
                SetRowsInDoubt(1);
            ExecuteStream(statement);
            if (FTemporaryTable) {
                ++FPendingRows;
            } else {
                ++FRecordsInserted;
                std::lock_guard guard(FSharedLock);
                FRowsCommitted.store(FRecordsInserted);
                FRowsInDoubt = 0;
            }
            continue;
        } catch (const std::exception& error) {
            SetRowsInDoubt(0);
            ++FRecordsFailed;
            const std::string message =
                FormatNamedString("sRowNotWritten", "Table %s, row %s: %s", table,
                                  NameRow(rows.Ordinals[i], rows.KeyNames, rows.KeysOf(i)), ImportErrorText(error));
            try {
                DoLog(FormatNamedString("sExtractError", "Error: %s", message), false, true);
                DoProgress(ipcFailed, FRecordsFailed);
                DoProgressText(ipcBlockError, message);
                if (ask)
                    HandleError(EImportEngineError(message), false);
            } catch (const EImportAbort&) {
                // The rows not sent yet are not written: the table's end counts and names them.
                if (i + 1 < rows.Count())
                    FUnsettledBlocks.push_back({NameRow(rows.Ordinals[i + 1], rows.KeyNames, rows.KeysOf(i + 1)),
                                                NameRow(rows.Ordinals.back(), rows.KeyNames,
                                                        rows.KeysOf(rows.Count() - 1))});
                throw;
            }
        }
    }
}


void TBaseImportEngine::OnExtractorBlockReady(std::int64_t first, std::int64_t last, const std::string&, bool lastBlock)
{
    // The block before this one comes to its end on the destination first.
    SettleSentBlock(false);
    const TImportDataOptions& options = Options();
    const bool script = ScriptMode();
    const std::int64_t now = TickCount();
    TBlockStep step;
    step.Slow = now - FLastBlockTick > 2000;
    FLastBlockTick = now;
    step.LastBlock = lastBlock;
    // Rows left out of the block were counted failed already.
    step.BlockRows = last - first + 1 - FRowsFailedInBlock;
    FRowsFailedInBlock = 0;
    FPendingRows += step.BlockRows;
    step.CommitMode = (script || !options.RollbackOnError) && options.CommitBlock;
    const TBlockRows& rows = *FBlockRows;
    if (!script && rows.Count() > 0)
        FUnsettledBlocks.push_back({NameRow(rows.Ordinals.front(), rows.KeyNames, rows.KeysOf(0)),
                                    NameRow(rows.Ordinals.back(), rows.KeyNames, rows.KeysOf(rows.Count() - 1))});
    // Autocommit blocks of several statements: a failure keeps some of them.
    step.AutocommitBatch = !script && !options.CommitBlock && !options.RollbackOnError && rows.Count() > 1 &&
                           rows.Ends.size() == rows.Count();
    bool counted = false, committed = false;
    try {
        // A block held in the script file and not written below is left out, but for its
        // comment once that would have been written.
        struct TSettleHeld {
            TBaseImportEngine& Self;
            bool CommentWritten = false;
            ~TSettleHeld()
            {
                if (!Self.FDirectScript || !Self.FScriptFile->Holding())
                    return;
                try {
                    if (CommentWritten)
                        Self.ReleaseScriptBlock(Self.FHeldCommentBytes, false);
                    else
                        Self.DropScriptBlock();
                } catch (...) {
                    // A write error stays with the file: its next write raises it.
                }
            }
        } settleHeld{*this};
        DoProgress(ipcProcessed, FRecordsProcessed);
        if (script && options.CommentBlocks && options.RecordsInBlock > 1) {
            if (!FDirectScript) {
                ExecuteText(BlockCommentText(first, last));
            } else if (last != FHeldCommentLast) {
                // The block ended before its foreseen end (the table's end, a break, a stop).
                const std::size_t rowBytes = FScriptFile->HeldBytes() - FHeldCommentBytes;
                try {
                    FScriptFile->ReplaceHeldHead(FHeldCommentBytes, BlockCommentText(first, last) + "\r\n");
                } catch (const std::exception& error) {
                    throw EScriptWriteError(ImportErrorText(error));
                }
                FHeldCommentBytes = FScriptFile->HeldBytes() - rowBytes;
            }
            settleHeld.CommentWritten = true;
        }
        if (step.Slow) {
            if (script)
                DoProgressText(ipcOperation, Text("sSavingData", "Saving data"));
            else if (FTemporaryTable)
                DoProgressText(ipcOperation, Text("sInsertingDataTempTable", "Inserting data into temporary table..."));
            else
                DoProgressText(ipcOperation, Text("sInsertingData", "Inserting data into destination table..."));
        }
        if (FSender)
            BeginBlock();
        if (FSender && !FBlock.empty()) {
            // Executed while the next block is read and formatted; settled before anything else
            // goes to the destination.
            if (step.AutocommitBatch)
                StartDestTransaction(false);
            FSender->Send(FBlock, *FBlockRows, step);
        } else {
            {
                struct TClearBlock {
                    std::string& Block;
                    TBlockRows& Rows;
                    ~TClearBlock()
                    {
                        Block.clear();
                        Rows.Clear();
                    }
                } clear{FBlock, *FBlockRows};
                if (step.AutocommitBatch)
                    SendAutocommitBlock();
                else if (FDirectScript)
                    ReleaseScriptBlock(FHeldCommentBytes, true);
                else if (!FBlock.empty())
                    ExecuteStream(FBlock);
            }
            AfterBlockSent(step, counted, committed);
        }
    } catch (const EImportAbort&) {
        FLoadingTextShown = false;
        throw;
    } catch (const EScriptWriteError&) {
        FLoadingTextShown = false;
        throw; // nothing more can be written: the table and the run stop here
    } catch (const std::exception& error) {
        if (script && step.CommitMode) {
            FailScriptBlock(error, step.BlockRows, lastBlock, counted, committed);
        } else {
            FBlock.clear(); // not sent, or sent and failed
            FBlockRows->Clear();
            FailBlock(error, true);
        }
    }
    FLoadingTextShown = false;
}

void TBaseImportEngine::SettleSentBlock(bool quiet)
{
    if (!FSender || !FSender->InFlight())
        return;
    TSentBlock& sent = FSender->Wait();
    bool counted = false, committed = false;
    try {
        if (sent.Error) {
            if (!sent.Step.AutocommitBatch)
                std::rethrow_exception(sent.Error);
            std::string message;
            try {
                std::rethrow_exception(sent.Error);
            } catch (const std::exception& error) {
                message = ImportErrorText(error);
            } catch (...) {
                message = ImportErrorText(EImportEngineError(""));
            }
            ResendRowByRow(sent.Text, sent.Rows, message, !quiet);
        } else if (sent.Step.AutocommitBatch) {
            CommitRows(sent.Step.BlockRows);
        }
        AfterBlockSent(sent.Step, counted, committed);
    } catch (const EImportAbort&) {
        FLoadingTextShown = false;
        throw;
    } catch (const std::exception& error) {
        FailBlock(error, !quiet);
    }
}

void TBaseImportEngine::AfterBlockSent(const TBlockStep& step, bool& counted, bool& committed)
{
    const TImportDataOptions& options = Options();
    const bool script = ScriptMode();
    const bool commitMode = step.CommitMode;
    const bool lastBlock = step.LastBlock;
    const bool slow = step.Slow;
    ++FBlocksSinceCommit;
    counted = true;
    if (commitMode && (lastBlock || FBlocksSinceCommit == options.CommitBlockCount)) {
        FBlocksSinceCommit = 0;
        committed = true;
        if (script) {
            ExecuteText(GetCommitText());
            FScriptTransactionOpen = false;
        } else {
            CommitRows(FPendingRows);
        }
    }
    if (script)
        ExecuteText(GetBatchSeparator());
    // Rows count once they are committed; under RollbackOnError the per-block commits are
    // off, so every block counts at once (else nothing would ever count as inserted).
    if (!commitMode || FBlocksSinceCommit == 0) {
        if (FTemporaryTable) {
            struct TClearTemporary {
                TBaseImportEngine& Self;
                bool Slow;
                bool Done = false;
                void Run()
                {
                    Done = true;
                    if (Slow)
                        Self.DoProgressText(ipcOperation,
                                            GetNamedString("sClearingTempTable", "Clearing temporary table..."));
                    Self.ExecuteText(Self.FTemporaryTable->ClearText);
                }
                ~TClearTemporary()
                {
                    if (!Done) {
                        try {
                            Run();
                        } catch (...) {
                        }
                    }
                }
            } clearTemporary{*this, slow};
            const TDataImportMode mode = FCurrentTable->DataImportMode;
            const std::string insertingNew = Text("sInsertingNewData", "Inserting new data into destination table...");
            const std::string updating = Text("sUpdatingData", "Updating data of destination table...");
            // Insert-and-update updates the rows that exist first, then inserts the new ones.
            if (mode == dimUpdate || mode == dimInsertUpdate) {
                if (slow)
                    DoProgressText(ipcOperation, updating);
                FRecordsUpdated += std::max<std::int64_t>(0, ExecuteText(FTemporaryTable->UpdateText));
            }
            if (mode == dimInsertNew || mode == dimInsertUpdate) {
                if (slow)
                    DoProgressText(ipcOperation, insertingNew);
                FRecordsInserted += std::max<std::int64_t>(0, ExecuteText(FTemporaryTable->InsertNewText));
            }
            clearTemporary.Run();
        } else {
            FRecordsInserted += FPendingRows;
        }
        FPendingRows = 0;
        FUnsettledBlocks.clear();
        {
            std::lock_guard guard(FSharedLock);
            FRowsCommitted.store(FRecordsInserted);
            FRowsKeptAhead = 0;
            FRowsInDoubt = 0;
        }
        if (script)
            MarkScript();
        DoProgress(ipcInserted, FRecordsInserted);
        DoProgress(ipcUpdated, FRecordsUpdated);
    }
}

void TBaseImportEngine::FailScriptBlock(const std::exception& error, std::int64_t blockRows, bool lastBlock,
                                        bool counted, bool committed)
{
    // The script already holds the group's BEGIN TRANSACTION and the rows written before this
    // block. Starting the group anew would nest a second transaction that no COMMIT closes, and
    // the server would roll the whole group back when the script's session ends.
    FBlock.clear();
    const TImportDataOptions& options = Options();
    const std::string message = ImportErrorText(error);
    const std::int64_t rows = std::min(blockRows, FPendingRows);
    FPendingRows -= rows;
    FRecordsFailed += rows;
    DoLog(FormatNamedString("sExtractError", "Error: %s", message), true, true);
    DoProgress(ipcFailed, FRecordsFailed);
    DoProgressText(ipcBlockError, message);
    FLoadingTextShown = false;
    if (!counted)
        ++FBlocksSinceCommit; // the failed block keeps its place in the group
    if (!committed && (lastBlock || FBlocksSinceCommit == options.CommitBlockCount)) {
        FBlocksSinceCommit = 0;
        ExecuteText(GetCommitText());
        FScriptTransactionOpen = false;
        ExecuteText(GetBatchSeparator());
        FRecordsInserted += FPendingRows;
        FPendingRows = 0;
        MarkScript();
        DoProgress(ipcInserted, FRecordsInserted);
        DoProgress(ipcUpdated, FRecordsUpdated);
    }
    HandleError(error, false);
}

void TBaseImportEngine::FailBlock(const std::exception& error, bool ask)
{
    const TImportDataOptions& options = Options();
    const std::string message = ImportErrorText(error);
    FRecordsFailed += FPendingRows;
    FPendingRows = 0;
    DoLog(FormatNamedString("sExtractError", "Error: %s", message), true, true);
    LogRowsNotWritten();
    DoProgress(ipcFailed, FRecordsFailed);
    DoProgressText(ipcBlockError, message);
    FBlocksSinceCommit = 0;
    FLoadingTextShown = false;
    if (!ScriptMode()) {
        if (options.CommitBlock && !options.RollbackOnError)
            RollbackDestTransaction();
        else if (options.RollbackOnError)
            RollbackToSavepoint();
    }
    if (ask)
        HandleError(error, false);
}

void TBaseImportEngine::ChooseRowKey(const TImportTable& table)
{
    // A failed row is named by its key: the project's key columns, else the source table's
    // primary key (or first unique index) when its catalog is at hand; else by its ordinal.
    FRowKey.clear();
    FRowsFailedInBlock = 0;
    for (int i = 0; i < table.Fields.Count(); ++i) {
        const TImportField& field = table.Fields.GetItem(i);
        if (field.KeyField && !field.SourceField.empty())
            FRowKey.push_back(field.SourceField);
    }
    if (!FRowKey.empty() || FSourceDatabase->Tables().Count() == 0)
        return;
    auto* source = dynamic_cast<TCoreTable*>(FindSourceObject(FSourceDatabase->Tables(), table.SourceTable));
    if (!source)
        source = dynamic_cast<TCoreTable*>(FSourceDatabase->Tables().FindByName(table.SourceTable));
    if (!source)
        return;
    // An unattended run reads only the table names: the key is read here, once per table.
    if (!source->Indexes().Loaded() && FSourceDatabase->GetConnected() &&
        source->GetRefreshProviderClass(source->Indexes())) {
        try {
            source->Indexes().Refresh();
        } catch (const std::exception& error) {
            // Rows are then named by their place; the reason is in the log.
            DoLog(FormatNamedString("sSourceKeyUnreadable", "The key of the source table %s cannot be read: %s",
                                    table.SourceTable, FSourceDatabase->ErrorText(error)));
            return;
        }
    }
    const TCoreIndex* key = nullptr;
    for (const TCoreIndex* index : source->Indexes())
        if (index->Primary || (!key && index->Unique))
            key = key && key->Primary ? key : index;
    if (key)
        for (int p = 0; p < key->Parts().Count(); ++p)
            FRowKey.push_back(key->Parts().GetItem(p)->FieldName);
}

void TBaseImportEngine::ImportTable(TImportTable& table)
{
    const bool script = ScriptMode();
    ++FTablesStarted;
    FCurrentTable = &table;
    FRecordsProcessed = FRecordsInserted = FRecordsUpdated = FRecordsFailed = FPendingRows = 0;
    FBlock.clear();
    FBlockRows->Clear();
    FUnsettledBlocks.clear();
    FScriptMarks.clear();
    FScriptTransactionOpen = false;
    {
        std::lock_guard guard(FSharedLock);
        FSharedTable = table.SourceTable;
        FSharedTableOrdinal = FTablesStarted;
        FRowsRead.store(0);
        FRowsCommitted.store(0);
        FRowsKeptAhead = 0;
        FRowsInDoubt = 0;
    }
    // Between tables, a stop from outside has nothing of a table to count.
    struct TLeaveTable {
        TBaseImportEngine& Self;
        ~TLeaveTable()
        {
            Self.FRowCount.reset(); // a count still out on an unforeseen way out is waited for
            Self.FHeld.clear();
            Self.FDirectScript = false;
            std::lock_guard guard(Self.FSharedLock);
            Self.FSharedTable.clear();
        }
    } leaveTable{*this};
    if (script)
        MarkScript();
    const std::string caption =
        FormatNamedString("sImportDataFmt", "Copying data from %s to %s...", ShowControlChars(table.SourceTable),
                          ShowControlChars(table.DestTable));
    DoLog(caption, true, false, true);
    DoProgressText(ipcStep, caption);
    DoProgressText(ipcOperation,
                   FormatNamedString("sOpeningTableFmt", "Opening table %s...", ShowControlChars(table.SourceTable)));

    std::vector<std::string> columns;
    auto extractor = CreateExtractor();
    bool failed = false;
    try {
        CheckDestNames(table);
        StartRowCount(table);
        CheckSourceFields(table);
        if (!script && !FDestDatabase->GetConnected()) {
            SettleRowCountOrRaise(); // nothing reaches the destination before the count is in
            FDestDatabase->Connect();
        }
        auto formatter = CreateFormatter();
        ConfigureFormatter(*formatter, table);
        formatter->Prepare();
        struct TDropTemporary {
            TBaseImportEngine& Self;
            ~TDropTemporary()
            {
                if (!Self.FTemporaryTable)
                    return;
                auto temporary = std::move(Self.FTemporaryTable);
                try {
                    Self.ExecuteDirect(temporary->DropText);
                } catch (...) {
                    // The table already failed; its own error is the one reported.
                }
            }
        } dropTemporary{*this};
        if (FDataOnly && table.DataImportMode != dimInsertAll) {
            SettleRowCountOrRaise();
            auto temporary = std::make_unique<TTemporaryTable>();
            FillTemporaryTable(table, *temporary);
            ExecuteDirect(temporary->CreateText);
            FTemporaryTable = std::move(temporary);
        }
        // Online a block executes while the next is formatted; the sender is idle and gone
        // before the temporary table is dropped.
        struct TSenderScope {
            TBaseImportEngine& Self;
            ~TSenderScope()
            {
                if (Self.FSender && Self.FSender->InFlight())
                    Self.FSender->Wait();
                Self.FSender.reset();
            }
        } senderScope{*this};
        if (!script)
            FSender = std::make_unique<TBlockSender>([this](TSentBlock& sent) { ExecuteSentBlock(sent); });
        formatter->Header = GetInsertHeader(table, FTemporaryTable.get());
        formatter->Tail = GetInsertTail(table, FTemporaryTable.get());
        for (int i = 0; i < table.Fields.Count(); ++i) {
            const TImportField& field = table.Fields.GetItem(i);
            if (!field.SourceField.empty())
                columns.push_back(field.SourceField);
        }
        ChooseRowKey(table);
        extractor->RowKey = FRowKey;
        FDirectScript = script && FScriptFile && ScriptBlocksUnchanged();
        extractor->Script = FDirectScript ? FScriptFile.get() : nullptr;
        extractor->Run(table.SourceTable, columns, FBlock, *formatter, TrimTrailingControl(table.SourceWhereFilter),
                       script ? nullptr : FBlockRows.get());
        FDirectScript = false;
        SettleRowCountOrRaise(); // a table read to its end before its count came in
        if (FTemporaryTable) {
            auto temporary = std::move(FTemporaryTable);
            ExecuteDirect(temporary->DropText);
        }
        if (script) {
            MarkScript(); // after the table's last statement (its identity switch included)
            SyncScript(); // the counts below are rows the file holds
        }
        DoLog(Text("sCompleted", "Completed"));
        LogRecordCounts();
        DoProgress(ipcTableFinished, 0);
        if (FRecordsFailed > 0) {
            DoProgress(ipcStepResult, isrDoneWithErrors);
        } else {
            DoProgress(ipcStepResult, isrDone);
            ++FTablesSucceeded;
        }
        DoProgress(ipcTableDone, -1);
    } catch (const EImportAbort&) {
        failed = true;
        FBlock.clear();
        DropScriptBlock();
        FDirectScript = false;
        SettleRowCount(); // the stop stands whatever the count says
        EndTableTransaction(failed);
        // Rows sent but not committed were rolled back; rows read after the last block were
        // never sent: the lines count what the destination keeps.
        FRecordsFailed += FPendingRows;
        FPendingRows = 0;
        FRecordsProcessed = FRecordsInserted + FRecordsFailed;
        try {
            LogRowsNotWritten();
            LogRecordCounts();
        } catch (...) {
        }
        FCurrentTable = nullptr;
        throw;
    } catch (const EScriptWriteError& error) {
        failed = true;
        FBlock.clear();
        DropScriptBlock();
        FDirectScript = false;
        SettleRowCount(); // the run stops at the write error whatever the count says
        ReportScriptWriteFailure(error);
        FCurrentTable = nullptr;
        throw;
    } catch (const std::exception& caught) {
        failed = true;
        FBlock.clear();
        DropScriptBlock();
        FDirectScript = false;
        // A count still out when another error came: the count comes first, so a failed one is
        // the table's error.
        std::optional<EImportEngineError> countFailure;
        if (const std::exception_ptr countError = SettleRowCount()) {
            try {
                std::rethrow_exception(countError);
            } catch (const EImportEngineError& failure) {
                countFailure.emplace(failure);
            } catch (...) {
            }
        }
        const std::exception& error = countFailure ? *countFailure : caught;
        const std::string message = FSourceDatabase ? FSourceDatabase->ErrorText(error) : ImportErrorText(error);
        try {
            // What the script holds of the table stays, committed; online, rows sent but not
            // committed are rolled back at the table's end and count as failed.
            if (script && FScriptTransactionOpen) {
                ExecuteText(GetCommitText());
                FScriptTransactionOpen = false;
                ExecuteText(GetBatchSeparator());
                FRecordsInserted += FPendingRows;
                FPendingRows = 0;
                MarkScript();
            }
        } catch (const EScriptWriteError& writeError) {
            ReportScriptWriteFailure(writeError);
            FCurrentTable = nullptr;
            throw;
        }
        FRecordsFailed += FPendingRows;
        FPendingRows = 0;
        FRecordsProcessed = FRecordsInserted + FRecordsFailed;
        try {
            DoLog(FormatNamedString("sExtractError", "Error: %s", message), true, true);
            LogRowsNotWritten();
            LogRecordCounts();
            DoProgressText(ipcErrorMessage, message);
            DoProgress(ipcStepResult, isrFailed);
            DoProgress(ipcTableDone, -1);
            HandleError(error, false);
        } catch (...) {
            EndTableTransaction(failed);
            FCurrentTable = nullptr;
            throw;
        }
    }
    EndTableTransaction(failed);
    FCurrentTable = nullptr;
}

void TBaseImportEngine::ReportScriptWriteFailure(const std::exception& error)
{
    ScriptWriteFailed();
    const std::string message = ImportErrorText(error);
    try {
        DoLog(FormatNamedString("sExtractError", "Error: %s", message), true, true);
        LogRecordCounts();
        DoLog(Text("sScriptIncomplete", "The script file is incomplete: it ends before this error."), true, true);
        FScriptIncompleteLogged = true;
        DoProgressText(ipcErrorMessage, message);
        DoProgress(ipcStepResult, isrFailed);
        DoProgress(ipcTableDone, -1);
    } catch (...) {
    }
}

void TBaseImportEngine::LogRecordCounts()
{
    DoLog(FormatNamedString("sRecordsProcessed", "Records processed: %d", FRecordsProcessed));
    DoLog(FormatNamedString("sRecordsInsertedCount", "Records inserted: %d", FRecordsInserted));
    if (FDataOnly)
        DoLog(FormatNamedString("sRecordsUpdatedCount", "Records updated: %d", FRecordsUpdated));
    if (FRecordsFailed > 0)
        DoLog(FormatNamedString("sRecordsFailedCount", "Records failed: %d", FRecordsFailed));
}

void TBaseImportEngine::EndTableTransaction(bool failed)
{
    const TImportDataOptions& options = Options();
    if (ScriptMode() || options.RollbackOnError || !options.CommitBlock)
        return;
    if (failed)
        RollbackDestTransaction();
    else
        CommitDestTransaction(true);
}

} // namespace orvex
