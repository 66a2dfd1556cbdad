#include "engine/TableImport.h"
#include "engine/TableOpenAhead.h"

#include "engine/DestTableIndex.h"
#include "engine/Encodings.h"
#include "engine/ImportEngine.h"
#include "engine/InsertFormatter.h"
#include "engine/MsSqlDatabase.h"
#include "engine/ProjectInfo.h"
#include "engine/ScriptDestination.h"
#include "engine/ScriptTarget.h"
#include "framework/NamedStrings.h"
#include "metadata/CoreMeta.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsTables.h"
#include "platform/base/TextChecks.h"
#include "platform/base/Utf.h"
#include "platform/base/Variant.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>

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

// The columns a table's rows are read from: the mapped source fields, in the list's order.
std::vector<std::string> SourceColumns(const TImportTable& table)
{
    std::vector<std::string> columns;
    for (int i = 0; i < table.Fields.Count(); ++i) {
        const TImportField& field = table.Fields.GetItem(i);
        if (!field.SourceField.empty())
            columns.push_back(field.SourceField);
    }
    return columns;
}

} // namespace

std::string TrimTrailingControl(const std::string& text)
{
    std::size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(0, end);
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
    extractor->Threads = FWorkerThreads;
    extractor->FirstBatchInTurn = FirstBatchInTurn;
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
    if (FOpenAhead && !extractor->TextDecoder) {
        extractor->OpenAhead = FOpenAhead.get();
        extractor->OnReading = [this, &made = *extractor](TDataSet& dataset) { OpenNextTableAhead(made, dataset); };
    }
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

TCoreNamedItem* TBaseImportEngine::FindSourceTable(const std::string& name)
{
    const TCoreNamedItemCollection& tables = FSourceDatabase->Tables();
    if (!FIndexSourceTables || (!tables.Loaded() && !tables.NamesLoaded()))
        return FindSourceObject(tables, name);
    if (!FSourceTableNames || FSourceTableNames->Count() != tables.Count())
        FSourceTableNames = std::make_unique<TNameIndex>(tables);
    return FSourceTableNames->FindSourceObject(name);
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
    TCoreNamedItem* item = FindSourceTable(table.SourceTable);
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
        const TMSTables& tables = FDestDatabase->MsTables();
        if (!FIndexSourceTables) {
            destTable = FindDestTableByScan(tables, owner, name);
        } else {
            // While the tables are copied, by an index made again where tables were added.
            if (!FDestTableNames || !FDestTableNames->Fits(tables))
                FDestTableNames = std::make_unique<TDestTableIndex>(tables);
            destTable = FDestTableNames->Find(owner, name);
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

namespace {
constexpr std::string_view kDataBlockComment = "Data for table '%s' (records from %d to %d)";
}

std::string TBaseImportEngine::BlockCommentText(std::int64_t first, std::int64_t last) const
{
    return "\r\n" + CommentText(FormatNamedString("sDataBlockComment", kDataBlockComment,
                                                  ForComment(FCurrentTable->DestTable), first, last));
}

const std::string& TBaseImportEngine::HeldBlockCommentText(std::int64_t first, std::int64_t last)
{
    if (!FBlockCommentMade) {
        FBlockComment.Prepare(GetNamedString("sDataBlockComment", kDataBlockComment),
                              ForComment(FCurrentTable->DestTable));
        FBlockCommentMade = true;
    }
    FBlockCommentBuffer.clear();
    if (FBlockComment.Ready())
        FBlockComment.Append(first, last, FBlockCommentBuffer); // by SqlCommentText, CommentText's rule
    else
        FBlockCommentBuffer = BlockCommentText(first, last);
    FBlockCommentBuffer += "\r\n";
    return FBlockCommentBuffer;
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
            FScriptFile->WriteHeld(HeldBlockCommentText(start + 1, FHeldCommentLast)); // ended as ExecuteText ends it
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

void TBaseImportEngine::CommitScriptTransaction()
{
    ExecuteText(GetCommitText());
    FScriptTransactionOpen = false;
    ExecuteText(GetBatchSeparator());
    FRecordsInserted += FPendingRows;
    FPendingRows = 0;
    MarkScript();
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
    if (FRowCount && (RowCountArrived() || FHeld.size() >= kMaxHeldEvents))
        SettleRowCountOrRaise();
    if (!FLoadingTextShown) {
        FLoadingTextShown = true;
        DoProgressText(ipcOperation, Text("sLoadingData", "Loading data..."));
    }
    FRecordsProcessed = recordsRead;
    FRowsRead.store(recordsRead, std::memory_order_relaxed);
    // Rows between the caller's steps are left out: DoProgress would drop their events.
    if (FRowCount || recordsRead >= FNextProcessedEvent)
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
                CommitScriptTransaction();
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
                    FScriptFile->ReplaceHeldHead(FHeldCommentBytes, HeldBlockCommentText(first, last));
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
        CommitScriptTransaction();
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
    auto* source = dynamic_cast<TCoreTable*>(FindSourceTable(table.SourceTable));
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

// While a small table's rows are read on a connection of their own, the next tables' queries are
// made on the shared one; the table settles that before it uses the source again. A larger
// table's rows take longer than the next open: opened ahead, it would only hold its memory.
void TBaseImportEngine::OpenNextTableAhead(const TCoreInsertExtractor& extractor, const TDataSet& current)
{
    constexpr std::int64_t kSmallTableRows = 1000;
    std::int64_t rows = -1;
    if (!FOpenAhead || FTablesAfter.empty() || !current.ReadsOnOwnConnection() || !current.KnownRowCount(rows) ||
        rows > kSmallTableRows)
        return;
    std::vector<TRowQueryKey> keys;
    for (const TImportTable* table : FTablesAfter)
        keys.push_back(extractor.RowQuery(table->SourceTable, SourceColumns(*table),
                                          TrimTrailingControl(table->SourceWhereFilter)));
    FOpenAhead->Start(keys);
}

void TBaseImportEngine::ImportTable(TImportTable& table)
{
    if (FOpenAhead)
        FOpenAhead->Settle(); // the source is this thread's again
    const bool script = ScriptMode();
    ++FTablesStarted;
    FCurrentTable = &table;
    FBlockCommentMade = false;
    FRecordsProcessed = FRecordsInserted = FRecordsUpdated = FRecordsFailed = FPendingRows = 0;
    FNextProcessedEvent = 0; // rows count from 1 again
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
            FSender = std::make_unique<TBlockSender>([this](TSentBlock& sent) { ExecuteSentBlock(sent); }, FWorkerThreads);
        formatter->Header = GetInsertHeader(table, FTemporaryTable.get());
        formatter->Tail = GetInsertTail(table, FTemporaryTable.get());
        columns = SourceColumns(table);
        ChooseRowKey(table);
        extractor->RowKey = FRowKey;
        FDirectScript = script && FScriptFile && ScriptBlocksUnchanged();
        extractor->Script = FDirectScript ? FScriptFile.get() : nullptr;
        extractor->Run(table.SourceTable, columns, FBlock, *formatter, TrimTrailingControl(table.SourceWhereFilter),
                       script ? nullptr : FBlockRows.get());
        FDirectScript = false;
        if (extractor->ReadInTurn)
            FTablesReadInTurn.push_back(table.DestTable);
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
        if (FOpenAhead)
            FOpenAhead->Settle();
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
        if (FOpenAhead)
            FOpenAhead->Settle();
        FBlock.clear();
        DropScriptBlock();
        FDirectScript = false;
        SettleRowCount(); // the run stops at the write error whatever the count says
        ReportScriptWriteFailure(error);
        FCurrentTable = nullptr;
        throw;
    } catch (const std::exception& caught) {
        failed = true;
        if (FOpenAhead)
            FOpenAhead->Settle();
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
                CommitScriptTransaction();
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
