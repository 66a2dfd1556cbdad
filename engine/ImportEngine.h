#pragma once
// The import engine: copies the rows of every selected table of a project from a connected
// source database into a SQL Server database, or into a T-SQL script file. One Run per object,
// on the caller's thread; it reports through callbacks and ends in a result state with a
// summary text. The copy of one table (source query, blocks, savepoints, temporary tables) is
// in engine/TableImport.h; the SQL Server answers in engine/MsImportEngine.h.
//
// Callers (wizard, console runner, automation library):
//   auto engine = ...NewImportEngine();              // or std::make_unique<TMsImportEngine>()
//   engine->SetSourceDatabase(&source);              // connected, not owned
//   engine->SetDestDatabase(&dest);                  // connected (or the offline model in script mode)
//   engine->SetProject(&project);
//   engine->SetDataOnly(true);
//   engine->OnLog = [](TBaseImportEngine&, const std::string& text, bool para, bool error, bool bold) {...};
//   engine->Run();                                   // never raises
//   engine->ResultState(); engine->ResultText();
// AbortRequested may be set from any thread; the run stops at the next source row.
#include "platform/base/Exception.h"
#include "engine/BlockCommentText.h"
#include "engine/WorkerThreads.h"
#include "metadata/DataSet.h"
#include "platform/base/Variant.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class TCoreDatabase;
class TMsSqlDatabase;
class TProjectInfo;
class TImportTable;
class TImportDataOptions;
class TBaseInsertFormatter;
class TStringList;
class TCoreInsertExtractor;
class TSqlStatementLog;
class TNameIndex;
class TDestTableIndex;
class TCoreNamedItem;
class TScriptFile;
class TTableOpenAhead;
struct TTemporaryTable;
struct TBlockRows;
struct TBlockStep;
class TBlockSender;
struct TSentBlock;

ORVEX_EXCEPTION(EImportEngineError, Exception);
// Stops a run: raised for a user's abort and for an error decision that aborts (state 3).
ORVEX_EXCEPTION(EImportAbort, Exception);
// The script file could not be written: the run stops at the first such error.
ORVEX_EXCEPTION(EScriptWriteError, EImportEngineError);

// An error's text for the log and the progress messages ("Unknown error" when it has none).
std::string ImportErrorText(const std::exception& error);

enum TImportResultState : int {
    irsNotRun = 0,              // set when Run starts
    irsCompleted = 1,           // every table succeeded
    irsAborted = 2,             // an error outside a table or block ended the run
    irsInterrupted = 3,         // the user, or an error decision, stopped the run
    irsCompletedWithErrors = 4, // at least one table did not succeed
};

// Codes of OnProgress. The codes marked "text" carry their text and a value of 0; the others
// carry a value and an empty text.
enum TImportProgressCode : int {
    ipcTableCount = 1,     // value: number of tables to copy, at the start of Run
    ipcTableDone = 2,      // value -1: after each table, succeeded or failed
    ipcStep = 3,           // text: step caption
    ipcFinalStatus = 7,    // text: "Process completed successfully!", ...
    ipcErrorMessage = 12,  // text: error of a failed table or of an aborted run
    ipcFinalState = 14,    // value 4: after an interruption or an abort by error
    ipcStepResult = 15,    // value 1 done, 2 failed, 5 done with errors
    ipcBlockError = 16,    // text: error of a failed block or user-script statement
    ipcRowCount = 100,     // value: expected rows of the current table, or -1
    ipcProcessed = 101,    // value: records processed
    ipcInserted = 102,     // value: records inserted
    ipcFailed = 103,       // value: records failed
    ipcUpdated = 104,      // value: records updated
    ipcOperation = 105,    // text: current operation of the table; empty after the last table
    ipcTableFinished = 107 // value 0: a table has finished its copy
};
bool IsImportProgressText(int code);

enum TImportStepResult : int { isrDone = 1, isrFailed = 2, isrDoneWithErrors = 5 };

// The answer to an error question. OnError receives iecNone and should set one of the others;
// a question left unanswered aborts, and under RollbackOnError rolls the run back.
enum TImportErrorChoice : std::uint8_t {
    iecAbort = 0,         // stop; the destination transaction is committed
    iecAbortRollback = 1, // stop and roll the destination transaction back
    iecIgnore = 2,        // go on
    iecIgnoreAll = 3,     // go on, and ask no more
    iecNone = 0xFF,       // not answered
};

// What a run ended from outside leaves behind (TBaseImportEngine::ForceStop).
struct TForcedStop {
    bool InTable = false;       // a table's copy was under way
    std::string Table;          // its source table
    std::int64_t Processed = 0; // its rows read so far
    std::int64_t Inserted = 0;  // its rows the script holds (or the destination keeps)
    bool Script = false;        // a script run; the file is whole, cut back to its last statement
    // Online: rows whose commit (or autocommit statement) had not returned; the server may keep them.
    std::int64_t InDoubt = 0;
    // Online, RollbackOnError: the run's one transaction was open, so the server rolls back every
    // row of the run; or its commit was under way, so it keeps all of them or none.
    bool RunRolledBack = false;
    bool RunCommitUnderWay = false;
};

class TBaseImportEngine;
using TImportProgressEvent =
    std::function<void(TBaseImportEngine& sender, int code, std::int64_t value, const std::string& text)>;
using TImportLogEvent =
    std::function<void(TBaseImportEngine& sender, const std::string& text, bool newParagraph, bool error, bool bold)>;
using TImportErrorEvent =
    std::function<void(TBaseImportEngine& sender, const std::exception& error, TImportErrorChoice& choice)>;
using TImportConfirmAbortEvent = std::function<void(TBaseImportEngine& sender, bool& stop)>;

class TBaseImportEngine {
public:
    TBaseImportEngine();
    virtual ~TBaseImportEngine();
    TBaseImportEngine(const TBaseImportEngine&) = delete;
    TBaseImportEngine& operator=(const TBaseImportEngine&) = delete;

    // ---- set before Run (nothing is owned) ----
    void SetSourceDatabase(TCoreDatabase* database) { FSourceDatabase = database; }
    TCoreDatabase* SourceDatabase() const { return FSourceDatabase; }
    // The connected destination; in script mode the offline model used for names.
    void SetDestDatabase(TMsSqlDatabase* database) { FDestDatabase = database; }
    TMsSqlDatabase* DestDatabase() const { return FDestDatabase; }
    void SetProject(TProjectInfo* project) { FProject = project; }
    TProjectInfo* Project() const { return FProject; }
    // Data-only run: existing destination tables, the tables' copy modes, the user scripts.
    void SetDataOnly(bool value) { FDataOnly = value; }
    bool DataOnly() const { return FDataOnly; }
    // The tables' threads (row count, reading, formatting, sending) are kept from one table to
    // the next; false: each table starts and ends its own.
    bool KeepWorkerThreads = true;
    // The next tables' row queries are made and opened while a small table's rows are written
    // (where the source allows: see TTableOpenAhead); false: each table opens its own in turn.
    bool OpenTablesAhead = true;
    // Tables of the last run that took the query opened ahead for them.
    int TablesOpenedAhead() const { return FTablesOpenedAhead; }
    // A table's first batch of rows is read on the caller's thread, the reading and formatting
    // threads started only where rows remain (see TCoreInsertExtractor::FirstBatchInTurn).
    bool FirstBatchInTurn = true;
    // Destination names of the last run's tables read whole without a thread of their own.
    const std::vector<std::string>& TablesReadInTurn() const { return FTablesReadInTurn; }

    TImportProgressEvent OnProgress;
    TImportLogEvent OnLog;
    TImportErrorEvent OnError;
    // Asked when an abort was requested; stop is preset to false.
    TImportConfirmAbortEvent OnConfirmAbort;

    // The rows' progress a caller needs: where set (above 1), an ipcProcessed event reaches
    // OnProgress only when its value is a multiple of rows (the console draws a dot at those
    // alone); 0 or 1: every one. Set before Run or from OnProgress (at ipcRowCount, say).
    void SetProcessedStep(std::int64_t rows)
    {
        FProcessedStep = rows;
        FNextProcessedEvent = 0;
    }

    // Set by the caller, from any thread, to stop at the next source row.
    std::atomic<bool> AbortRequested{false};
    void RequestAbort() { AbortRequested.store(true); }
    // From another thread, when Run is held up in a call that does not return (a driver call
    // reading a huge value, or waiting for a lock) and the process must end: the script file is
    // cut back to its last whole statement and moved into place, and the answer gives the
    // current table's counts as the script holds them. Nothing is written after it.
    TForcedStop ForceStop();

    // ---- the run ----
    // The whole transfer; never raises. Ends with ResultState and ResultText set.
    void Run();
    int ResultState() const { return FResultState; }
    const std::string& ResultText() const { return FResultText; }
    int TablesStarted() const { return FTablesStarted; }
    int TablesSucceeded() const { return FTablesSucceeded; }

    // ---- statement paths (also used by the table copy) ----
    // Through the SQL log and the script file: the path of every statement of the copy.
    std::int64_t ExecuteText(std::string_view text);
    // Straight to the destination: no SQL log, no script file, executed even in script mode.
    std::int64_t ExecuteDirect(std::string_view text);

protected:
    // ---- dialect operations ----
    virtual std::unique_ptr<TBaseInsertFormatter> CreateFormatter() = 0;
    virtual void ConfigureFormatter(TBaseInsertFormatter& formatter, const TImportTable& table);
    // A block before it goes to the script file.
    virtual void PrepareScriptBlock(std::string& block) = 0;
    // PrepareScriptBlock leaves every block as it is: the rows may go to the script file as
    // they are formatted.
    virtual bool ScriptBlocksUnchanged() const { return false; }
    virtual void FillTemporaryTable(const TImportTable& table, TTemporaryTable& temporary) = 0;
    // Runs a block on the destination; answers the rows affected.
    virtual std::int64_t ExecuteOnDestination(const std::string& block) = 0;
    virtual void SetSavepoint() {}
    virtual void RollbackToSavepoint() {}
    virtual std::string GetPrepareText() { return {}; }
    // The script's first line: how the script must be loaded.
    virtual std::string GetScriptHeader() { return {}; }
    virtual std::string GetCompletionText() { return {}; }
    virtual std::string GetInsertHeader(const TImportTable& table, const TTemporaryTable* temporary);
    virtual std::string GetInsertTail(const TImportTable& table, const TTemporaryTable* temporary) = 0;
    virtual std::string GetBeginTransactionText() = 0;
    virtual std::string GetCommitText() = 0;
    virtual std::string GetRollbackText() = 0;
    virtual std::string GetBatchSeparator() { return {}; }
    virtual void OnBeforeRead();
    virtual void OnAfterRead() {}
    virtual void OnBlockStart(std::int64_t blockStart);
    // The destination's quoted form of a (possibly owner-qualified) name, and the comment form.
    virtual std::string QuoteDestName(std::string_view name) const = 0;
    // A destination column: one part, never split at a dot.
    virtual std::string QuoteDestField(std::string_view name) const { return QuoteDestName(name); }
    virtual std::string CommentText(std::string_view text) const;

    // ---- callbacks ----
    void DoProgress(int code, std::int64_t value);
    void DoProgressText(int code, const std::string& text);
    void DoLog(const std::string& text, bool newParagraph = false, bool error = false, bool bold = false);
    // The error decision; raises EImportAbort when the run must stop.
    void HandleError(const std::exception& error, bool abortByDefault);
    // A count that came in meanwhile is delivered, then what waited behind it; false while it is
    // still out or failed.
    bool DeliverRowCount();

    // ---- the table copy (engine/TableImport.cpp) ----
    void ImportTable(TImportTable& table);
    void ChooseRowKey(const TImportTable& table);
    std::int64_t GetSourceRowCount(const TImportTable& table);
    // The table's row count (progress 100): on a connection of its own while the table is
    // prepared and read, where the source offers one; else in turn, as GetSourceRowCount.
    void StartRowCount(const TImportTable& table);
    // A count left to the table's read (the source's RowQueryMayCount): taken from the opened
    // dataset where it learnt it, else started now.
    void CountFromOpenedRead(TDataSet& dataset);
    // Waits for a count still out and delivers it; answers its error (the table's), if any.
    std::exception_ptr SettleRowCount();
    void SettleRowCountOrRaise();
    // The count is in (or failed) and waits to be settled.
    bool RowCountArrived() const;
    // Fails the table naming a destination table or column name that no statement can use
    // (empty, unbalanced quotes, too long, a line break) or a column named twice.
    void CheckDestNames(const TImportTable& table);
    // Fails the table naming a mapped field that the source's table or view does not have.
    void CheckSourceFields(const TImportTable& table);
    // FindSourceObject over the source's tables; while the tables are copied, by an index of
    // their names (looking each of a thousand tables up one by one compares a million names).
    TCoreNamedItem* FindSourceTable(const std::string& name);
    std::unique_ptr<TCoreInsertExtractor> CreateExtractor();
    void OnExtractorRecord(std::int64_t recordsRead, bool& stop);
    void OnExtractorBlockReady(std::int64_t first, std::int64_t last, const std::string& breakText, bool lastBlock);
    // A row left out of its block: counted failed and named in the log by table, key and column.
    void OnRowFailed(std::int64_t ordinal, const std::vector<TFieldDef>& fields, const std::vector<TVariant>& values,
                     int column, const std::string& message);
    // Counts the block's rows as failed, reports, rolls back and, when ask, asks HandleError.
    void FailBlock(const std::exception& error, bool ask);
    // The destination's part of a block's start: a transaction or a savepoint as the options say.
    void BeginBlock();
    // A block's steps after it was executed: the commit point and the counts.
    void AfterBlockSent(const TBlockStep& step, bool& counted, bool& committed);
    // Waits for the block executing on the destination and settles it (counts, commit point,
    // failure). quiet: the table is stopping already, so no error question is asked.
    void SettleSentBlock(bool quiet);
    // A row as the log names it: its key values ("ID=3"), or "#ordinal" without a key; a key
    // holding NULL names no one row, so its ordinal follows.
    std::string NameRow(std::int64_t ordinal, const std::vector<std::string>& keyNames, const TVariant* keys) const;
    // Logs the first and last row of every block sent but not kept, and forgets them.
    void LogRowsNotWritten();
    // Online without commit blocks: the block in one transaction; refused, it is rolled back and
    // its rows are sent one at a time, so each row counts as the destination kept it.
    void SendAutocommitBlock();
    // After the destination refused a block in its own transaction: rolls it back and sends its
    // rows one at a time, counting and naming each failed row (asking HandleError when ask).
    void ResendRowByRow(const std::string& text, const TBlockRows& rows, const std::string& batchError, bool ask);
    // Script mode with commit blocks: only the block's own rows fail; the group's transaction in
    // the script stays open and is committed at its usual point. counted: the block was already
    // counted in the group; committed: its commit point was already written.
    void FailScriptBlock(const std::exception& error, std::int64_t blockRows, bool lastBlock, bool counted,
                         bool committed);
    // Table end in commit mode: roll back after a table error, else commit what is open.
    void EndTableTransaction(bool failed);
    // Script mode: remembers a place between statements with the rows inserted up to it.
    void MarkScript();
    // Script mode: waits until the script holds everything written (raises EScriptWriteError).
    void SyncScript();
    // After a script write error: the file is cut back to its last whole statement and the
    // table's rows that did not reach it are counted failed.
    void ScriptWriteFailed();
    // ScriptWriteFailed, then the table's error, its counts and that the script is incomplete.
    void ReportScriptWriteFailure(const std::exception& error);
    // The record lines of a table ("Records processed/inserted/updated/failed").
    void LogRecordCounts();

    // ---- run state ----
    const TImportDataOptions& Options() const;
    bool ScriptMode() const;
    bool UseTransactions() const;
    // Destination transactions; commit and rollback only when one is open.
    void StartDestTransaction(bool withMessages);
    void CommitDestTransaction(bool withMessages);
    void RollbackDestTransaction();
    // Writes a block: to the script file in script mode, else through the SQL log to the
    // destination. The caller clears the block afterwards; in script mode it may already be
    // empty, its storage taken by the script file.
    std::int64_t ExecuteStream(std::string& block);

    TImportTable* CurrentTable() const { return FCurrentTable; }
    TTemporaryTable* TemporaryTable() const { return FTemporaryTable.get(); }
    // Milliseconds of a steady clock (the slow-block test and the elapsed time).
    virtual std::int64_t TickCount() const;

    // Counters of the current table.
    std::int64_t FRecordsProcessed = 0;
    std::int64_t FRecordsInserted = 0;
    std::int64_t FRecordsUpdated = 0;
    std::int64_t FRecordsFailed = 0;
    std::int64_t FPendingRows = 0;
    std::int64_t FRowsFailedInBlock = 0;  // rows left out of the block being filled
    std::vector<std::string> FRowKey;      // source columns naming a failed row; empty: its ordinal
    std::unique_ptr<TBlockRows> FBlockRows; // online: the rows of the block being filled
    struct TSentRows {
        std::string First, Last; // row names
    };
    std::vector<TSentRows> FUnsettledBlocks; // sent, not yet committed or counted
    std::unique_ptr<TBlockSender> FSender;   // online, during a table: executes blocks meanwhile
    int FBlocksSinceCommit = 0;
    std::int64_t FLastBlockTick = 0;
    bool FLoadingTextShown = false;
    bool FIdentityInsert = false;
    bool FScriptTransactionOpen = false; // the script holds a BEGIN TRANSACTION without COMMIT
    std::vector<std::pair<std::int64_t, std::int64_t>> FScriptMarks; // script mark, rows inserted
    // The current table's rows go straight to the script file, each block held there until it
    // is written whole (see TScriptFile::Hold); its comment, when blocks have one, is written
    // first as the block is foreseen to end and mended where it ends otherwise.
    bool FDirectScript = false;
    std::size_t FHeldCommentBytes = 0;
    std::int64_t FHeldCommentLast = 0;
    void HoldScriptBlock(std::int64_t start);
    void ReleaseScriptBlock(std::size_t keepBytes, bool rows);
    void DropScriptBlock();
    // Commits the script's open transaction and ends its batch: the rows it holds count as inserted.
    void CommitScriptTransaction();
    std::string BlockCommentText(std::int64_t first, std::int64_t last) const;
    // BlockCommentText and the line break after it, for a held block: from the pieces made once
    // a table where the comment's format allows (TBlockCommentText), else formatted whole.
    const std::string& HeldBlockCommentText(std::int64_t first, std::int64_t last);
    TBlockCommentText FBlockComment;
    // Made at the table's first held block, unmade as each table starts: a run counts its tables
    // from one again, and between runs a table may be renamed or its comment translated.
    bool FBlockCommentMade = false;
    std::string FBlockCommentBuffer;
    bool FScriptIncompleteLogged = false;
    std::map<std::string, std::string> FScriptTables; // destination tables of the script so far, to their source

    // What ForceStop reads from another thread, under FSharedLock: the current table, and every
    // script mark with its table and the rows inserted up to it.
    struct TSharedMark {
        std::int64_t Mark = 0;
        int Table = 0;
        std::int64_t Rows = 0;
    };
    std::mutex FSharedLock;
    std::vector<TSharedMark> FSharedMarks;
    static constexpr std::size_t kPruneMarks = 4096;
    std::size_t FPruneMarksAt = kPruneMarks; // both mark lists are pruned when this long
    std::string FSharedTable;     // empty between tables
    int FSharedTableOrdinal = 0;
    std::atomic<std::int64_t> FRowsRead{0};
    std::atomic<std::int64_t> FRowsCommitted{0}; // online: rows of the current table committed
    // Online, under FSharedLock: rows of the block sender's autocommit statements the server has
    // kept but the table has not counted yet; rows of a commit or autocommit statement under way.
    std::int64_t FRowsKeptAhead = 0;
    std::int64_t FRowsInDoubt = 0;
    bool FRunTransactionOpen = false; // RollbackOnError: the run's transaction is open
    bool FRunCommitUnderWay = false;
    void SetRowsInDoubt(std::int64_t rows);
    void CommitRows(std::int64_t rows);
    void ExecuteSentBlock(TSentBlock& sent);
    void SetRunTransaction(bool open, bool committing);

private:
    void RunTransfer();
    void RunTables();
    void OpenFiles();
    void CloseFiles();
    void SetSourceTransactionMode();
    void CompleteSourceTransaction();
    void ExecuteUserScript(const TStringList& lines, bool onSource, bool abortByDefault);
    void Finish(std::int64_t startTick);
    void Interrupted();
    void Aborted(const std::string& message);
    int ImportedTableCount() const;

    TCoreDatabase* FSourceDatabase = nullptr;
    TMsSqlDatabase* FDestDatabase = nullptr;
    TProjectInfo* FProject = nullptr;
    bool FDataOnly = false;

    int FResultState = irsNotRun;
    std::string FResultText;
    int FTablesStarted = 0;
    int FTablesSucceeded = 0;
    bool FRollbackRequested = false;
    bool FIgnoreAll = false;

    TImportTable* FCurrentTable = nullptr;
    // While the current table's count is out, progress and log events wait behind it in order,
    // so that callers get the count before anything of the table's rows.
    struct TRowCount;
    std::shared_ptr<TRowCount> FRowCount;
    struct THeldEvent {
        enum TKind : char { hkProgress, hkProgressText, hkLog } Kind = hkProgress;
        bool NewParagraph = false, Error = false, Bold = false;
        int Code = 0;
        std::int64_t Value = 0;
        std::int64_t Repeats = 0; // progress: as many more events, each value one higher
        std::string Text;
    };
    std::vector<THeldEvent> FHeld;
    void DeliverHeld();
    // Whether an ipcProcessed event of this value reaches the caller (see SetProcessedStep).
    bool ProcessedDelivered(std::int64_t value) const { return FProcessedStep <= 1 || value % FProcessedStep == 0; }
    std::int64_t FProcessedStep = 0;
    // A row below this needs no event: the caller's step leaves it out (0: each row is asked).
    std::int64_t FNextProcessedEvent = 0;
    std::unique_ptr<TTemporaryTable> FTemporaryTable;
    std::string FBlock;        // the statements of one block, reused from block to block
    std::string FTextScratch;  // ExecuteText's block
    std::unique_ptr<TScriptFile> FScriptFile;
    std::unique_ptr<TSqlStatementLog> FSqlLog;
    std::int64_t FStartTick = 0;
    int FStatementNumber = 0;  // of the SQL log
    bool FIndexSourceTables = false; // while the tables are copied
    std::unique_ptr<TNameIndex> FSourceTableNames;
    std::unique_ptr<TDestTableIndex> FDestTableNames; // the formatter's tables, while they are copied
    TWorkerThreadsPtr FWorkerThreads; // while the tables are copied, where KeepWorkerThreads
    std::unique_ptr<TTableOpenAhead> FOpenAhead; // while the tables are copied, where OpenTablesAhead
    std::vector<TImportTable*> FTablesAfter;     // the tables copied after the current one, in order
    int FTablesOpenedAhead = 0;
    std::vector<std::string> FTablesReadInTurn;
    void OpenNextTableAhead(const TCoreInsertExtractor& extractor, const TDataSet& current);

    friend class TCoreInsertExtractor;
};

} // namespace orvex
