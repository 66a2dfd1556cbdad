#pragma once
// The copy of one table: the extractor reads the source rows forward, once, and turns each into
// an INSERT statement appended to the engine's block; at each block end the engine sends the
// block (engine/ImportEngine.h). Rows are fetched a few hundred ahead on a reading thread and
// turned into their texts on formatting threads, so fetching and formatting overlap with
// sending; online, a block executes on the destination on a thread of its own while the next
// one is formatted. Callbacks stay on the caller's thread, and a read error is raised at
// the row where it happened. A data-only run that merges rows goes through a temporary table
// whose statements are kept in TTemporaryTable.
#include "engine/WorkerThreads.h"
#include "metadata/DataSet.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvex {

class TCoreDatabase;
class TBaseInsertFormatter;
class TScriptFile;
class TTableOpenAhead;
struct TRowQueryKey;

// The statements of one table's temporary table.
struct TTemporaryTable {
    std::string Name;          // quoted, with the destination table's owner
    std::string CreateText;
    std::string DropText;
    std::string UpdateText;    // existing rows from the temporary table
    std::string InsertNewText; // rows the destination does not have yet
    std::string ClearText;
    std::string Columns;       // quoted column list
};

// The rows of one block as the destination receives them: where each row's statement ends in
// the block's text, the row's ordinal (from 1) and its key values, so that a block the
// destination refused can name its rows and be sent again row by row. Rows left out of the
// block have no entry.
struct TBlockRows {
    std::vector<std::string> KeyNames;  // the key columns as the source names them; empty: ordinals
    std::vector<std::size_t> Ends;      // end of each row's statement in the block's text
    std::vector<std::int64_t> Ordinals; // parallel to Ends
    std::vector<TVariant> Keys;         // KeyNames.size() values per row
    std::size_t Count() const { return Ordinals.size(); }
    const TVariant* KeysOf(std::size_t row) const { return Keys.data() + row * KeyNames.size(); }
    void Clear()
    {
        Ends.clear();
        Ordinals.clear();
        Keys.clear();
    }
};

// What the engine does with a block once the destination executed it.
struct TBlockStep {
    std::int64_t BlockRows = 0; // rows of the block (those left out not included)
    bool LastBlock = false;
    bool Slow = false;            // the progress texts are due
    bool CommitMode = false;      // commit blocks
    bool AutocommitBatch = false; // several rows in a transaction of their own, row by row on failure
};

// A block handed to the destination's thread, and its outcome.
struct TSentBlock {
    std::string Text;
    TBlockRows Rows;
    TBlockStep Step;
    std::exception_ptr Error; // the execution failed
};

// Executes blocks on the destination on a thread of its own, one at a time, while the caller's
// thread reads and formats the next block. The caller waits for the block before it sends
// anything else, so the one connection is used by one thread at a time and in order; every
// callback stays on the caller's thread.
class TBlockSender {
public:
    // On one of threads where given (see TWorkerThreads).
    explicit TBlockSender(std::function<void(TSentBlock&)> execute, const TWorkerThreadsPtr& threads = nullptr);
    ~TBlockSender();
    TBlockSender(const TBlockSender&) = delete;
    TBlockSender& operator=(const TBlockSender&) = delete;

    // Takes the block's text and rows; text and rows are left empty (with the storage of the
    // block sent before, and the same key names) for the next block.
    void Send(std::string& text, TBlockRows& rows, const TBlockStep& step);
    bool InFlight() const { return FInFlight; }
    // Waits for the block sent; its outcome stays valid until the next Send.
    TSentBlock& Wait();

private:
    void Loop();

    std::function<void(TSentBlock&)> FExecute;
    TSentBlock FSent;
    bool FInFlight = false; // the caller's view
    std::mutex FLock;
    std::condition_variable FChanged;
    std::atomic<bool> FWork{false}; // changed under FLock; read without it only to spin
    bool FStop = false;
    TWorkerThread FThread;
};

// Reads a source table and hands the engine one block of INSERT statements at a time.
class TCoreInsertExtractor {
public:
    TCoreInsertExtractor() = default;
    ~TCoreInsertExtractor();
    TCoreInsertExtractor(const TCoreInsertExtractor&) = delete;
    TCoreInsertExtractor& operator=(const TCoreInsertExtractor&) = delete;

    TCoreDatabase* Database = nullptr; // the source, not owned
    int RecordsInBlock = 0;            // rows per block; 0 = one row per block
    bool ForwardCursor = false;        // kept from the project; the cursor is forward-only always
    bool TrimTrailingSpaces = false;
    TTextDecoderPtr TextDecoder;       // source texts from their character set; null: as read
    std::vector<std::string> RowKey;   // source columns that name a row; empty: its ordinal
    // Script mode, where the file takes the block's text unchanged: each block's statements are
    // converted straight from the formatted rows into the file, held there as the block (see
    // TScriptFile::Hold) instead of gathered in the block text; OnBlock then releases it.
    TScriptFile* Script = nullptr;
    // The reading and formatting threads are taken from these (kept from table to table); null:
    // each started for the table.
    TWorkerThreadsPtr Threads;
    // The first batch of rows read and formatted on the caller's thread, the threads started
    // only where rows remain after it (false: started for every table, as they read ahead).
    bool FirstBatchInTurn = true;
    // After Run: the table was read whole on the caller's thread (no thread started for it).
    bool ReadInTurn = false;

    // Where set, the table's query is taken from there when it was opened ahead for it.
    TTableOpenAhead* OpenAhead = nullptr;

    // The source query is open; nothing has been read or written yet.
    std::function<void(TDataSet& dataset)> OnOpened;
    std::function<void()> OnBeforeRead;
    // The rows are about to be read (after OnBeforeRead); until Run returns, the caller's thread
    // uses the source no more but to close this query.
    std::function<void(TDataSet& dataset)> OnReading;
    std::function<void()> OnAfterRead;
    std::function<void(std::int64_t blockStart)> OnBlockStart;
    std::function<void(std::int64_t recordsRead, bool& stop)> OnRecord;
    // A source row that cannot be written (a value the source cannot read as its field's type,
    // or one the destination cannot hold): the row is left out of its block, the rest of the block
    // goes on. ordinal counts rows from 1; column indexes the values (-1 when none is to blame).
    std::function<void(std::int64_t ordinal, const std::vector<TFieldDef>& fields, const std::vector<TVariant>& values,
                       int column, const std::string& message)>
        OnRowFailed;
    std::function<void(std::int64_t first, std::int64_t last, const std::string& breakText, bool lastBlock)> OnBlock;

    // Reads tableName (columns as given, all when empty, rows matching filter when not empty)
    // and appends the statements to block, calling OnBlock after each block. With rows, the
    // block's rows are listed there (the caller clears it with the block); the statement ends
    // only when every row is a statement of its own.
    void Run(const std::string& tableName, const std::vector<std::string>& columns, std::string& block,
             TBaseInsertFormatter& formatter, const std::string& filter, TBlockRows* rows = nullptr);

    // "SELECT <columns> FROM <table>[ WHERE <filter>]" with the source's quoting.
    std::string BuildSelect(const std::string& tableName, const std::vector<std::string>& columns,
                            const std::string& filter) const;
    // The source's row query Run makes for the same arguments.
    TRowQueryKey RowQuery(const std::string& tableName, const std::vector<std::string>& columns,
                          const std::string& filter) const;

private:
    TDataSet& OpenSourceQuery(const std::string& tableName, const std::vector<std::string>& columns,
                              const std::string& filter);
    void CloseSourceQuery();

    TDataSetPtr FQuery;
    bool FStartedTransaction = false;
};

// Trailing characters of code 32 or below removed.
std::string TrimTrailingControl(const std::string& text);

} // namespace orvex
