/*
 * Carries out one transfer from a source database into a destination database or a script file.
 * Run resets the state and turns whatever exception comes out into a final result; RunTransfer
 * opens the files and holds the transactions around RunTables, which runs the preparation, the
 * user scripts, the tables and the completion in that order. Generated statements go through
 * ExecuteStream, which picks the script file or the destination. Events for the caller may be held
 * in FHeld and delivered later in their order. What ForceStop reports from outside is kept under
 * FSharedLock or in atomic counters.
 */
#include "engine/ImportEngine.h"
#include "engine/TableOpenAhead.h"

#include "engine/CopySummary.h"
#include "engine/DestTableIndex.h"
#include "engine/MsEngine.h"
#include "engine/MsSqlDatabase.h"
#include "engine/ProjectInfo.h"
#include "engine/SqlLog.h"
#include "engine/TableImport.h"
#include "engine/UserScriptSplitter.h"
#include "framework/NamedStrings.h"
#include "metadata/CoreMeta.h"
#include "metadata/mssql/MsSplitter.h"

#include <algorithm>
#include <chrono>

namespace orvex {

namespace {

std::string Text(std::string_view key, std::string_view text) { return GetNamedString(key, text); }

bool HasNonBlankLine(const TStringList& lines)
{
    // Blanks and control characters do not count as content. The unsigned cast makes bytes above
    // 127 count, so a line of non-ASCII text is not taken for an empty one.
    for (const auto& line : lines)
        for (char c : line)
            if (static_cast<unsigned char>(c) > ' ')
                return true;
    return false;
}

// Resets a scratch text however the call ends.
struct TClearOnExit {
    std::string& Text;
    ~TClearOnExit() { Text.clear(); }
};

} // namespace

std::string ImportErrorText(const std::exception& error)
{
    const char* what = error.what();
    return what && *what ? std::string(what) : std::string("Unknown error");
}

// These are the codes sent through DoProgressText, where the text carries the message and the
// value is 0. A code newly sent that way belongs in this list too.
bool IsImportProgressText(int code)
{
    switch (code) {
    case ipcStep: case ipcFinalStatus: case ipcErrorMessage: case ipcBlockError: case ipcOperation:
        return true;
    default:
        return false;
    }
}

TBaseImportEngine::TBaseImportEngine() : FBlockRows(std::make_unique<TBlockRows>()) {}
TBaseImportEngine::~TBaseImportEngine() = default;

// ---- callbacks -----------------------------------------------------------------------------

void TBaseImportEngine::DoProgress(int code, std::int64_t value)
{
    // While a row count is outstanding and DeliverRowCount answers false, the event is queued
    // instead of sent. DoProgressText and DoLog do the same, so the queue keeps the order in which
    // events of all three kinds arose.
    if (FRowCount && !DeliverRowCount()) {
        // Rows follow each other: a row's event extends the run of those before it.
        if (!FHeld.empty()) {
            THeldEvent& last = FHeld.back();
            // An entry with Value 5 and Repeats 2 stands for 5, 6 and 7. Value 8 equals 5 + 2 + 1
            // and extends it, while 10 starts an entry of its own. Only the last entry is tried,
            // because joining an earlier one would move the event ahead of a log line or text
            // queued in between.
            if (last.Kind == THeldEvent::hkProgress && last.Code == code && last.Value + last.Repeats + 1 == value) {
                ++last.Repeats;
                return;
            }
        }
        THeldEvent& held = FHeld.emplace_back();
        held.Code = code;
        held.Value = value;
        return;
    }
    if (code == ipcProcessed && FProcessedStep > 1) {
        // The next multiple of the step above the value: with a step of 100, 250 gives 300 and 300
        // gives 400. A negative value gives 0. It is set before the value is tested, so it moves
        // on even when this event is not passed to the caller.
        FNextProcessedEvent = value >= 0 ? (value / FProcessedStep + 1) * FProcessedStep : 0;
        if (!ProcessedDelivered(value))
            return;
    }
    if (OnProgress)
        OnProgress(*this, code, value, std::string());
}

void TBaseImportEngine::DoProgressText(int code, const std::string& text)
{
    if (FRowCount && !DeliverRowCount()) {
        THeldEvent& held = FHeld.emplace_back();
        held.Kind = THeldEvent::hkProgressText;
        held.Code = code;
        held.Text = text;
        return;
    }
    if (OnProgress)
        OnProgress(*this, code, 0, text);
}

void TBaseImportEngine::DoLog(const std::string& text, bool newParagraph, bool error, bool bold)
{
    if (FRowCount && !DeliverRowCount()) {
        THeldEvent& held = FHeld.emplace_back();
        held.Kind = THeldEvent::hkLog;
        held.Text = text;
        held.NewParagraph = newParagraph;
        held.Error = error;
        held.Bold = bold;
        return;
    }
    if (OnLog)
        OnLog(*this, text, newParagraph, error, bold);
}

void TBaseImportEngine::DeliverHeld()
{
    std::vector<THeldEvent> held;
    // The queue is emptied before any handler is called. An event that a handler causes, and that
    // has to be held again, goes into the fresh queue and cannot disturb the vector being walked.
    held.swap(FHeld);
    for (const THeldEvent& event : held) {
        switch (event.Kind) {
        case THeldEvent::hkProgress:
            // A run of rows: only the values the caller's step lets through (the step may change
            // on the way, from the caller's own handler).
            for (std::int64_t value = event.Value, last = event.Value + event.Repeats; OnProgress && value <= last;) {
                if (event.Code == ipcProcessed && !ProcessedDelivered(value)) {
                    // Jumps over the values the step holds back instead of trying each one: with a
                    // step of 100, a refused 95 goes on at 100 and a refused 101 at 200. Negative
                    // values move up by one.
                    value = value >= 0 ? (value / FProcessedStep + 1) * FProcessedStep : value + 1;
                    continue;
                }
                OnProgress(*this, event.Code, value, std::string());
                ++value;
            }
            break;
        case THeldEvent::hkProgressText:
            if (OnProgress)
                OnProgress(*this, event.Code, 0, event.Text);
            break;
        case THeldEvent::hkLog:
            if (OnLog)
                OnLog(*this, event.Text, event.NewParagraph, event.Error, event.Bold);
            break;
        }
    }
}

// Returning means the caller goes on after the error; stopping is done by throwing EImportAbort.
// FRollbackRequested is left behind for RunTransfer, which reads it to choose between rollback and
// commit.
void TBaseImportEngine::HandleError(const std::exception& error, bool abortByDefault)
{
    // After an "ignore all" answer no later error is put to the caller, and the rollback request
    // stays as that answer left it.
    if (FIgnoreAll)
        return;
    // The question comes after everything the caller was told before it.
    SettleRowCountOrRaise();
    bool abort;
    if (OnError) {
        TImportErrorChoice choice = iecNone;
        OnError(*this, error, choice);
        switch (choice) {
        case iecAbort: case iecAbortRollback: case iecIgnore: case iecIgnoreAll:
            FRollbackRequested = choice == iecAbortRollback;
            FIgnoreAll = choice == iecIgnoreAll;
            // Relies on both abort choices being declared before iecIgnore in the enum; a new
            // choice must be placed with that in mind.
            abort = choice < iecIgnore;
            break;
        default:
            // A question closed without an answer: stop, and never keep what the run wrote.
            FRollbackRequested = true;
            abort = true;
            break;
        }
    } else {
        // Without a handler the calling step decides whether to stop, and the project's
        // RollbackOnError decides what happens to the data if it does.
        abort = abortByDefault;
        FRollbackRequested = Options().RollbackOnError;
    }
    if (abort) {
        DoLog(Text("sExecutionAborted", "Execution aborted."));
        throw EImportAbort(Text("sInterrupted", "Interrupted by user!"));
    }
}

// ---- state helpers -------------------------------------------------------------------------

const TImportDataOptions& TBaseImportEngine::Options() const
{
    if (!FProject)
        throw EImportEngineError(Text("sNoProject", "The project is not specified!"));
    return FProject->DataOptions();
}

bool TBaseImportEngine::ScriptMode() const { return FProject && FProject->ScriptMode; }

bool TBaseImportEngine::UseTransactions() const { return FSourceDatabase && FSourceDatabase->UseTransaction; }

std::int64_t TBaseImportEngine::TickCount() const
{
    using namespace std::chrono;
    // A steady clock does not jump when the system time is set, so differences are reliable. The
    // value itself is no time of day.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string TBaseImportEngine::CommentText(std::string_view text) const
{
    return SqlCommentText(text);
}

// Needs a project. RunTransfer checks for one before it asks for the count.
int TBaseImportEngine::ImportedTableCount() const
{
    return static_cast<int>(FProject->ImportTableList().CopiedTables().size());
}

// ---- destination transactions --------------------------------------------------------------

void TBaseImportEngine::StartDestTransaction(bool withMessages)
{
    if (withMessages)
        DoLog(Text("sSetDestDBTransactionMode", "Starting destination database transaction..."), true, false, true);
    FDestDatabase->StartTransaction();
    if (withMessages)
        DoLog(Text("sOK", "OK"));
}

// Does nothing without a destination or an open transaction, so RunTransfer can call it at the end
// whether or not a transaction spans the run.
void TBaseImportEngine::CommitDestTransaction(bool withMessages)
{
    if (!FDestDatabase || !FDestDatabase->InTransaction())
        return;
    if (withMessages)
        DoLog(Text("sCommitDestDBTransaction", "Commiting destination database transaction..."), true, false, true);
    try {
        FDestDatabase->Commit();
    } catch (const std::exception& error) {
        // A COMMIT the server refuses (a deadlock victim) leaves the transaction open on the
        // session, and every later BEGIN would fail: it is rolled back here, so the caller counts
        // its rows failed and the run goes on. The COMMIT's error is the one reported.
        if (FDestDatabase->InTransaction()) {
            try {
                FDestDatabase->Rollback();
            } catch (const std::exception& rollbackError) {
                // With both calls failed, the two messages are joined on separate lines, and the
                // error becomes an EImportEngineError whatever type the COMMIT raised.
                throw EImportEngineError(ImportErrorText(error) + "\r\n" + ImportErrorText(rollbackError));
            }
        }
        // Passes on the COMMIT's own exception with its type, since the inner handler is already
        // left.
        throw;
    }
    if (withMessages)
        DoLog(Text("sOK", "OK"));
}

void TBaseImportEngine::RollbackDestTransaction()
{
    if (!FDestDatabase || !FDestDatabase->InTransaction())
        return;
    DoLog(Text("sRollbackDestDBTransaction", "Rollbacking destination database transaction..."), true, false, true);
    FDestDatabase->Rollback();
    DoLog(Text("sOK", "OK"));
}

// ---- statement paths -----------------------------------------------------------------------

std::int64_t TBaseImportEngine::ExecuteText(std::string_view text)
{
    if (text.empty())
        return 0;
    // ExecuteStream needs a string it may change, because script mode appends to the block. The
    // member is reused between calls to spare allocations, and it is emptied even when the
    // statement throws.
    FTextScratch.assign(text);
    TClearOnExit clear{FTextScratch};
    return ExecuteStream(FTextScratch);
}

// Goes straight to ExecuteOnDestination, so the text reaches neither the script file nor the SQL
// log. ExecuteUserScript sends its destination statements this way.
std::int64_t TBaseImportEngine::ExecuteDirect(std::string_view text)
{
    if (text.empty())
        return 0;
    return ExecuteOnDestination(std::string(text));
}

// In script mode the block is changed, handed to the script file and answered with 0, as nothing
// is executed. Otherwise it runs on the destination, and the SQL log records it according to
// SQLLogFailedOnly.
std::int64_t TBaseImportEngine::ExecuteStream(std::string& block)
{
    if (ScriptMode()) {
        block += "\r\n";
        PrepareScriptBlock(block);
        if (!FScriptFile)
            throw EImportEngineError(Text("sNoScriptFile", "The script file is not open!"));
        try {
            FScriptFile->Take(block);
        } catch (const EScriptWriteError&) {
            throw;
        } catch (const std::exception& error) {
            // Other errors are turned into EScriptWriteError, because Run tells a broken script
            // file from other failures by that type alone.
            throw EScriptWriteError(ImportErrorText(error));
        }
        return 0;
    }
    const bool failedOnly = Options().SQLLogFailedOnly;
    // The full log gets the statement before it runs, so a failed one is already there when its
    // error is added. A log of failures only gets the statement in the handler below, without a
    // number.
    if (FSqlLog && !failedOnly) {
        ++FStatementNumber;
        FSqlLog->WriteText("\r\n" + CommentText(FormatNamedString("sStatementNumber", "Statement: %d", FStatementNumber)) +
                           "\r\n");
        FSqlLog->WriteText(block);
    }
    try {
        return ExecuteOnDestination(block);
    } catch (const std::exception& error) {
        if (FSqlLog) {
            if (failedOnly)
                FSqlLog->WriteText(block);
            // Written as an SQL comment, so the log still reads as a script.
            FSqlLog->WriteText(CommentText("Error: " + ImportErrorText(error)) + "\r\n\r\n");
        }
        throw;
    }
}

// ---- files and the source transaction ------------------------------------------------------

void TBaseImportEngine::OpenFiles()
{
    if (ScriptMode()) {
        const std::string& name = FProject->ScriptTarget().FileName;
        if (name.empty())
            throw EImportEngineError(Text("sNoScriptFileName", "The script file name is not specified!"));
        FScriptFile = std::make_unique<TScriptFile>(name);
    }
    if (Options().UseSQLLogFile) {
        const std::string& name = Options().SQLLogFileName;
        if (name.empty())
            throw EImportEngineError(Text("sNoSQLLogFileName", "The SQL log file name is not specified!"));
        FSqlLog = std::make_unique<TSqlStatementLog>(name);
        // Numbering starts again with each log file opened.
        FStatementNumber = 0;
    }
}

void TBaseImportEngine::CloseFiles()
{
    // A forced stop waits until the script is closed and in place.
    std::lock_guard guard(FSharedLock);
    // Both files leave the members before either is closed. Should Close throw, the second call
    // from Run's handler finds nothing to close and cannot repeat the failure.
    auto script = std::move(FScriptFile);
    auto log = std::move(FSqlLog);
    if (script) {
        try {
            script->Close();
        } catch (const std::exception& error) {
            if (log) {
                // The log is closed even though the script failed. An error of its own is
                // swallowed here so that the script's error is the one reported.
                try {
                    log->Close();
                } catch (...) {
                }
            }
            throw EScriptWriteError(ImportErrorText(error));
        }
    }
    if (log)
        log->Close();
}

void TBaseImportEngine::MarkScript()
{
    if (!FScriptFile)
        return;
    const std::int64_t mark = FScriptFile->Mark();
    // Pairs a place in the script with the rows inserted up to there. The same pair is kept twice:
    // ScriptWriteFailed reads this list without the lock, while ForceStop reads FSharedMarks under
    // it and also needs to know the table.
    FScriptMarks.emplace_back(mark, FRecordsInserted);
    std::lock_guard guard(FSharedLock);
    FSharedMarks.push_back({mark, FSharedTableOrdinal, FRecordsInserted});
    // A mark comes with every block of some runs: of the marks the file holds, only the last
    // can still be the one a cut goes back to, so the lists stay as long as the marks under way.
    if (FSharedMarks.size() >= FPruneMarksAt) {
        const std::int64_t stored = FScriptFile->StoredMark();
        auto prune = [stored](auto& marks, auto markOf) {
            std::size_t keep = 0; // the last mark known stored, and those after it
            // With marks 10, 20, 30 and 40 and 25 stored, keep stops at 1: mark 10 is erased, and
            // 20 stays as the place to cut back to. The first mark stays if none after it is
            // stored.
            while (keep + 1 < marks.size() && markOf(marks[keep + 1]) <= stored)
                ++keep;
            marks.erase(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(keep));
        };
        prune(FScriptMarks, [](const auto& m) { return m.first; });
        prune(FSharedMarks, [](const TSharedMark& m) { return m.Mark; });
        // Waiting until the list has doubled keeps pruning cheap when the disk is behind: if 3000
        // marks remain, the next try comes at 6000, or at kPruneMarks where that is greater.
        FPruneMarksAt = std::max<std::size_t>(kPruneMarks, 2 * FSharedMarks.size());
    }
}

// Gives an account of the run at the moment it is stopped from outside. The lock is held
// throughout, so the table, the marks and the transaction flags belong together and CloseFiles
// cannot take the script away meanwhile.
TForcedStop TBaseImportEngine::ForceStop()
{
    std::lock_guard guard(FSharedLock);
    TForcedStop stop;
    stop.InTable = !FSharedTable.empty();
    stop.Table = FSharedTable;
    stop.Processed = FRowsRead.load();
    stop.Script = ScriptMode();
    if (FScriptFile) {
        const std::int64_t stored = FScriptFile->ForceClose();
        // The last stored mark of the current table wins. Marks of earlier tables are skipped, as
        // Inserted is counted for the table under way.
        for (const TSharedMark& mark : FSharedMarks)
            if (mark.Mark <= stored && mark.Table == FSharedTableOrdinal)
                stop.Inserted = mark.Rows;
    } else if (!stop.Script) {
        // The process ends without a word to the server, which then rolls back what is open.
        stop.RunCommitUnderWay = FRunCommitUnderWay;
        // Once the commit is under way its outcome is open, so a rollback is reported only before
        // that point. RunCommitUnderWay tells the caller of the open case.
        stop.RunRolledBack = FRunTransactionOpen && !FRunCommitUnderWay;
        // Without a transaction over the run, committed rows stay. Rows whose commit has no known
        // outcome are given separately and are not added to Inserted.
        if (!FRunTransactionOpen) {
            stop.Inserted = FRowsCommitted.load() + FRowsKeptAhead;
            stop.InDoubt = FRowsInDoubt;
        }
    }
    // The counters are read one by one and may not agree. With 900 read, 950 inserted and 50 in
    // doubt, Processed is raised to 1000, so it is never below the rows accounted for.
    stop.Processed = std::max(stop.Processed, stop.Inserted + stop.InDoubt);
    // What waits in the SQL log's buffer would be lost with the process.
    if (FSqlLog)
        FSqlLog->ForceFlush();
    return stop;
}

void TBaseImportEngine::SetRunTransaction(bool open, bool committing)
{
    // A stop from outside meanwhile: the server rolls back the whole run, or, once its commit is
    // under way, keeps all of it or nothing.
    std::lock_guard guard(FSharedLock);
    // Both flags change under one lock, so ForceStop cannot see a commit under way paired with the
    // wrong open state.
    FRunTransactionOpen = open;
    FRunCommitUnderWay = committing;
}

void TBaseImportEngine::SetRowsInDoubt(std::int64_t rows)
{
    std::lock_guard guard(FSharedLock);
    FRowsInDoubt = rows;
}

void TBaseImportEngine::SyncScript()
{
    if (!FScriptFile)
        return;
    try {
        FScriptFile->Sync();
    } catch (const EScriptWriteError&) {
        throw;
    } catch (const std::exception& error) {
        throw EScriptWriteError(ImportErrorText(error));
    }
}

// Brings the counters back to what the shortened file holds. With marks at 100 for 50 rows and at
// 200 for 80 rows, a stored position of 150 gives 50 inserted; of 120 processed rows 70 then count
// as failed. Pending rows are dropped, as they are part of those failed.
void TBaseImportEngine::ScriptWriteFailed()
{
    const std::int64_t stored = FScriptFile ? FScriptFile->CutToLastStoredMark() : 0;
    std::int64_t inserted = 0;
    for (const auto& [mark, rows] : FScriptMarks)
        if (mark <= stored)
            inserted = rows;
    FRecordsInserted = inserted;
    FRecordsFailed = std::max<std::int64_t>(0, FRecordsProcessed - inserted);
    FPendingRows = 0;
}

void TBaseImportEngine::SetSourceTransactionMode()
{
    DoLog(Text("sSetSourceDBTransactionMode", "Adjusting source database transaction mode..."), true, false, true);
    TCoreDatabase& source = *FSourceDatabase;
    const TImportDataOptions& options = Options();
    // An open transaction that already has the wanted isolation level is carried on. Any other is
    // committed before the settings change, and a new one is started below if the project asks for
    // it.
    if (source.InTransaction() &&
        (!options.SourceDBUseTransaction || source.IsolationLevel != options.SourceDBIsolationLevel))
        source.Commit();
    source.UseTransaction = options.SourceDBUseTransaction;
    source.IsolationLevel = options.SourceDBIsolationLevel;
    if (source.UseTransaction && !source.InTransaction())
        source.StartTransaction();
    DoLog(Text("sOK", "OK"));
}

void TBaseImportEngine::CompleteSourceTransaction()
{
    if (!FSourceDatabase)
        return;
    DoLog(Text("sCompleteSourceDBTransaction", "Closing source database transaction..."), true, false, true);
    if (FSourceDatabase->UseTransaction && FSourceDatabase->InTransaction())
        FSourceDatabase->Commit();
    DoLog(Text("sOK", "OK"));
}

// ---- user scripts --------------------------------------------------------------------------

void TBaseImportEngine::ExecuteUserScript(const TStringList& lines, bool onSource, bool abortByDefault)
{
    // Without data-only mode or a line with content the step is left out entirely: nothing is
    // logged and no step result is sent.
    if (!FDataOnly || !HasNonBlankLine(lines))
        return;
    std::unique_ptr<TBaseParser> parser;
    if (onSource) {
        // The parser follows the source's server kind, as the rules for splitting statements
        // differ between servers. The destination always gets the SQL Server parser.
        switch (FSourceDatabase->ServerKind) {
        case skMsSql: parser = std::make_unique<TMSParser>(); break;
        case skMySql: parser = std::make_unique<TMyParser>(); break;
        default: parser = std::make_unique<TCommonParser>(); break;
        }
        DoLog(Text("sExecutingSourceDBUserScript", "Executing user SQL script on source database..."), true, false, true);
    } else {
        parser = std::make_unique<TMSParser>();
        DoLog(Text("sExecutingDestDBUserScript", "Executing user SQL script on destination database..."), true, false,
              true);
    }
    parser->SplitScript(lines.Lines());
    int errors = 0;
    for (int i = 0; i < parser->GetStatementCount(); ++i) {
        const TBaseStatement* statement = parser->GetStatement(i);
        // Delimiter statements are not executed but still count: if the second statement is one
        // and the third fails, the message says "Statement 3".
        if (statement->IsDelimiterStatement())
            continue;
        try {
            if (onSource)
                FSourceDatabase->OpenQuery(statement->GetText(), qfExecute);
            else
                ExecuteDirect(statement->GetText());
        } catch (const EImportAbort&) {
            // An abort is a decision to stop and not a failed statement, so it is neither counted
            // nor put to HandleError again.
            throw;
        } catch (const std::exception& error) {
            ++errors;
            const std::string message =
                FormatNamedString("sStatementNoErrorFmt", "Statement %d. %s", i + 1, ImportErrorText(error));
            DoLog(message, false, true);
            DoProgressText(ipcBlockError, message);
            // Returns when the error is ignored, and the loop goes on with the next statement.
            // Otherwise its EImportAbort leaves this method, and no step result is sent.
            HandleError(error, abortByDefault);
        }
    }
    if (errors > 0) {
        DoLog(Text("sUserScriptExecutionCompletedWithError", "Execution completed with error(s)."));
        DoProgress(ipcStepResult, isrDoneWithErrors);
    } else {
        DoLog(Text("sUserScriptExecutionCompleted", "Execution completed."));
        DoProgress(ipcStepResult, isrDone);
    }
}

// ---- the run -------------------------------------------------------------------------------

void TBaseImportEngine::Run()
{
    // Everything a former run left is cleared first, so the same engine can run again. The part
    // ForceStop reads is reset under the lock.
    FResultText.clear();
    FResultState = irsNotRun;
    AbortRequested.store(false);
    FRollbackRequested = false;
    FIgnoreAll = false;
    FTablesStarted = 0;
    FTablesSucceeded = 0;
    FScriptIncompleteLogged = false;
    FScriptTables.clear();
    {
        std::lock_guard guard(FSharedLock);
        FSharedMarks.clear();
        FPruneMarksAt = kPruneMarks;
        FSharedTable.clear();
        FSharedTableOrdinal = 0;
    }
    FStartTick = TickCount();
    FBlock.clear();
    try {
        // The inner block closes the files before an outer handler reports the outcome, so the
        // caller hears of a failure only after the files are closed. On success RunTransfer has
        // closed them itself.
        try {
            RunTransfer();
        } catch (...) {
            // Files are closed whatever happens; a second error there adds nothing.
            try {
                CloseFiles();
            } catch (...) {
            }
            throw;
        }
    } catch (const EImportAbort&) {
        Interrupted();
    } catch (const EScriptWriteError& error) {
        // The flag keeps this line from appearing twice when it was already logged at the place of
        // the error.
        if (!FScriptIncompleteLogged)
            DoLog(Text("sScriptIncomplete", "The script file is incomplete: it ends before this error."), true, true);
        Aborted(ImportErrorText(error));
    } catch (const std::exception& error) {
        Aborted(ImportErrorText(error));
    } catch (...) {
        Aborted("Unknown error");
    }
    // The source transaction is closed at the very end, whatever happened.
    try {
        CompleteSourceTransaction();
    } catch (const std::exception& error) {
        // A failure to close the source turns a completed run into an aborted one. A run that was
        // already interrupted or aborted keeps its first reason, and this error is only logged.
        if (FResultState == irsCompleted || FResultState == irsCompletedWithErrors)
            Aborted(ImportErrorText(error));
        else
            DoLog(ImportErrorText(error), true, true);
    }
    // Swapping with an empty temporary gives the memory back; clear() would normally keep the
    // capacity of the largest block.
    std::string().swap(FBlock);
    std::string().swap(FTextScratch);
}

void TBaseImportEngine::RunTransfer()
{
    // These checks come before anything else because the table count, the options and the source
    // transaction below all rely on the pointers they test.
    if (!FProject)
        throw EImportEngineError(Text("sNoProject", "The project is not specified!"));
    if (!FSourceDatabase)
        throw EImportEngineError(Text("sNoSourceDatabase", "The source database is not specified!"));
    if (!ScriptMode() && !FDestDatabase)
        throw EImportEngineError(Text("sNoDestDatabase", "The destination database is not specified!"));
    DoProgress(ipcTableCount, ImportedTableCount());
    OpenFiles();
    SetSourceTransactionMode();
    const bool script = ScriptMode();
    // With RollbackOnError one destination transaction spans the whole run, so that it can be
    // undone as a whole. A script has no destination to roll back.
    const bool runTransaction = !script && Options().RollbackOnError;
    if (runTransaction)
        StartDestTransaction(true);
    struct TRunTransactionEnd {
        TBaseImportEngine& Self;
        // Clears the flags on every way out, including exceptions, so a later ForceStop does not
        // report a transaction that has ended.
        ~TRunTransactionEnd() { Self.SetRunTransaction(false, false); }
    } runTransactionEnd{*this};
    SetRunTransaction(runTransaction, false);
    try {
        RunTables();
        if (!script) {
            // The commit is announced before it starts. A stop during the COMMIT is then reported
            // as undecided and not as rolled back.
            SetRunTransaction(runTransaction, runTransaction);
            CommitDestTransaction(true);
            SetRunTransaction(false, false);
        }
    } catch (const EImportAbort&) {
        if (!script) {
            // An abort without a rollback request keeps what was written, so the transaction is
            // committed here. If that commit fails, its error replaces the abort, and Run reports
            // the run as aborted instead of interrupted.
            if (FRollbackRequested) {
                RollbackDestTransaction();
            } else {
                SetRunTransaction(runTransaction, runTransaction);
                CommitDestTransaction(true);
                SetRunTransaction(false, false);
            }
        }
        throw;
    } catch (...) {
        if (!script) {
            try {
                // Any other error undoes what is still open on the destination. A failing rollback
                // is only logged, so the error that caused it still reaches Run. After a refused
                // COMMIT there is usually nothing left to do, as CommitDestTransaction has rolled
                // back already.
                RollbackDestTransaction();
            } catch (const std::exception& error) {
                DoLog(ImportErrorText(error), true, true);
            }
        }
        throw;
    }
    // Closed before Finish, so that an error in writing out the last of the script prevents a
    // report of success.
    CloseFiles();
    Finish(FStartTick);
}

void TBaseImportEngine::RunTables()
{
    const std::string preparing = Text("sPreparing", "Preparing...");
    DoLog(preparing, true, false, true);
    DoProgressText(ipcStep, preparing);
    // The order matters to the finished script: the header comes first, then the preparation and
    // the prepared script, and the tables' rows follow.
    if (ScriptMode())
        ExecuteText(GetScriptHeader());
    ExecuteText(GetPrepareText());
    if (ScriptMode()) {
        ExecuteText(FProject->PreparedScript.Text());
        MarkScript(); // the tables exist: a stop from outside keeps them
        SyncScript();
    }
    DoLog(Text("sOK", "OK"));
    DoProgress(ipcStepResult, isrDone);

    TUserScripts& scripts = FProject->UserScripts();
    ExecuteUserScript(scripts.SourceDB.BeforeImport, true, scripts.SourceDB.AbortOnError);
    ExecuteUserScript(scripts.DestDB.BeforeImport, false, scripts.DestDB.AbortOnError);

    // The source's tables stay as they are while the tables are copied.
    FIndexSourceTables = true;
    // Made before FOpenAhead, which is handed these threads.
    if (KeepWorkerThreads)
        FWorkerThreads = MakeWorkerThreads();
    // Reads on the source's transaction stay on its shared connection, in turn.
    FTablesOpenedAhead = 0;
    FTablesReadInTurn.clear();
    if (OpenTablesAhead && FSourceDatabase && !FSourceDatabase->UseTransaction)
        FOpenAhead = std::make_unique<TTableOpenAhead>(*FSourceDatabase, FWorkerThreads);
    // Run after the last table and also when a table throws. The count of tables taken is read
    // before FOpenAhead goes, and FOpenAhead goes before the worker threads it was given.
    const auto endTables = [this] {
        FTablesOpenedAhead = FOpenAhead ? FOpenAhead->Taken() : 0;
        FOpenAhead.reset(); // what it opened and no table took is closed
        FTablesAfter.clear();
        FIndexSourceTables = false;
        FSourceTableNames.reset();
        FDestTableNames.reset();
        FWorkerThreads.reset(); // they end once the last table's are joined
    };
    try {
        const std::vector<TImportTable*> tables = FProject->ImportTableList().CopiedTables();
        for (std::size_t i = 0; i < tables.size(); ++i) {
            if (FOpenAhead) {
                // Hands over the tables that follow the current one, up to Depth of them. If Depth
                // were 2, table 0 of 5 would give tables 1 and 2, and table 4 an empty list, as
                // the end is limited to the size.
                const std::size_t end = std::min(tables.size(), i + 1 + TTableOpenAhead::Depth);
                FTablesAfter.assign(tables.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                    tables.begin() + static_cast<std::ptrdiff_t>(end));
            }
            ImportTable(*tables[i]);
        }
    } catch (...) {
        endTables();
        throw;
    }
    endTables();
    DoProgressText(ipcOperation, std::string());

    // Both scripts pass false for abortByDefault: with no OnError handler, a failing statement
    // here does not stop a run whose tables are already copied.
    ExecuteUserScript(scripts.SourceDB.AfterImport, true, false);
    ExecuteUserScript(scripts.DestDB.AfterImport, false, false);

    const std::string completion = Text("sCompletion", "Completion...");
    DoLog(completion, true, false, true);
    DoProgressText(ipcStep, completion);
    ExecuteText(GetCompletionText());
    if (ScriptMode() && !FProject->CompletionScript.Text().empty())
        ExecuteText(FProject->CompletionScript.Text());
    DoLog(Text("sOK", "OK"));
    DoProgress(ipcStepResult, isrDone);
}

void TBaseImportEngine::Finish(std::int64_t startTick)
{
    const int total = ImportedTableCount();
    std::string status;
    // Measured against all the tables to be copied, not those started, so a failure the caller
    // chose to ignore still shows in the result. Errors in user scripts do not change this state.
    if (FTablesSucceeded == total) {
        status = Text("sCompletedSuccessfully", "Process completed successfully!");
        FResultState = irsCompleted;
    } else {
        status = Text("sCompletedWithErrors", "Completed with error(s)");
        FResultState = irsCompletedWithErrors;
    }
    FResultText = FormatCopySummary(total, FTablesStarted, FTablesSucceeded, false, TickCount() - startTick);
    DoProgressText(ipcFinalStatus, status);
    DoLog(FResultText, true, false, true);
}

void TBaseImportEngine::Interrupted()
{
    // The result is set before the caller is told, and errors from its handlers are swallowed, so
    // Run still gets to closing the source transaction.
    FResultState = irsInterrupted;
    FResultText = Text("sInterrupted", "Interrupted by user!");
    try {
        DoLog(FResultText, true, true);
        DoProgress(ipcFinalState, 4);
        DoProgressText(ipcFinalStatus, FResultText);
    } catch (...) {
    }
}

void TBaseImportEngine::Aborted(const std::string& message)
{
    const std::string aborted = Text("sImportAborted", "Import process aborted!");
    // Replaces an earlier result too: Run calls this after Finish when the source transaction
    // cannot be closed. The cause comes first in the text, with the general line below it.
    FResultState = irsAborted;
    FResultText = message + "\r\n" + aborted;
    try {
        DoLog(message, true, true);
        DoProgressText(ipcErrorMessage, message);
        DoLog(aborted, true, true);
        DoProgress(ipcFinalState, 4);
        DoProgressText(ipcFinalStatus, aborted);
    } catch (...) {
    }
}

} // namespace orvex
