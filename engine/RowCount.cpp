// A table's row count (the progress's 100), read in turn or on a thread of its own while the
// table is prepared and read.
#include "engine/ImportEngine.h"
#include "engine/ProjectInfo.h"
#include "engine/TableImport.h"
#include "metadata/CoreMeta.h"

#include <atomic>

namespace orvex {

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
// Where the table's read may learn the count as it opens, the thread waits to be started, and
// its query is made only then: a table whose read tells the count takes no connection for it
// (each one taken and given back is a use towards its renewal, each renewal a log-in).
struct TBaseImportEngine::TRowCount {
    std::string Sql;
    TDataSetPtr Query;
    TCoreDatabase* Source = nullptr; // makes Query as it starts, where set
    std::atomic<bool> Done{false};
    bool Started = false;
    std::int64_t Count = -1;
    std::exception_ptr Error;
    TWorkerThreadsPtr Threads; // where the thread is taken from (null: its own)
    TWorkerThread Thread;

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
    // On the caller's thread (the source's shared connection is its).
    void Start()
    {
        Started = true;
        if (!Query && Source && !MakeQuery())
            return;
        Thread = TWorkerThread(Threads, [this] {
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
    // The query on a connection of its own; without one the count is read here, in turn, on
    // the source's own connection (false then: done).
    bool MakeQuery()
    {
        try {
            Query = Source->CreateDetachedQuery(Sql);
            if (Query)
                return true;
            Count = ReadRowCount(Source->OpenQuery(Sql, 0));
        } catch (...) {
            Error = std::current_exception();
        }
        Done.store(true, std::memory_order_release);
        return false;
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
    auto count = std::make_shared<TRowCount>();
    count->Sql = sql;
    count->Threads = FWorkerThreads;
    if (FSourceDatabase->RowQueryMayCount(table.SourceTable, TrimTrailingControl(table.SourceWhereFilter))) {
        count->Source = FSourceDatabase; // the query is made if the read does not tell the count
        FRowCount = std::move(count);
        return;
    }
    count->Query = FSourceDatabase->CreateDetachedQuery(sql);
    if (!count->Query) {
        DoProgress(ipcRowCount, GetSourceRowCount(table));
        return;
    }
    count->Start();
    FRowCount = std::move(count);
}

void TBaseImportEngine::CountFromOpenedRead(TDataSet& dataset)
{
    if (!FRowCount || FRowCount->Started)
        return;
    std::int64_t known = -1;
    if (dataset.KnownRowCount(known)) {
        FRowCount->Take(known);
        return;
    }
    FRowCount->Query = dataset.RowCountQuery();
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

bool TBaseImportEngine::RowCountArrived() const
{
    return FRowCount && FRowCount->Done.load(std::memory_order_acquire);
}

} // namespace orvex
