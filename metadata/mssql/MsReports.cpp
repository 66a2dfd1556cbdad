/*
 * Keeps a SQL Server database's report list in step with two sources: rows of the mvreports table
 * and .frp/.frf files in the report folder. Both list loads run the base class version first and
 * then LoadReports, which merges table rows and then files into the existing entries from the
 * front. Single reports read their row again in Load. Edits collect in the modification log, which
 * GetChangeScript turns into statements that Save executes. Columns are read by position, the name
 * from index 2 and the content from index 3, so the column order of the table matters.
 */
#include "metadata/mssql/MsReports.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsDatabase.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>

namespace fs = std::filesystem;

namespace orvex {

namespace {
constexpr const char* kTable = "[dbo].[mvreports]";

// Null when the collection is of another kind, belongs to no SQL Server database or is not
// connected; callers then skip the table.
TMSDatabase* ConnectedMsDatabase(const TMetaNamedItemCollection* collection)
{
    const auto* items = dynamic_cast<const TMetaItemsCollection*>(collection);
    auto* database = items ? dynamic_cast<TMSDatabase*>(items->GetDatabase()) : nullptr;
    return database && database->GetConnected() ? database : nullptr;
}

// Too few columns, or a value that is not binary, gives empty content rather than an error.
TBytes BlobOfFourthColumn(TDataSet& row)
{
    if (row.FieldCount() < 4)
        return {};
    const TVariant value = row.GetValue(3);
    if (const auto* bytes = std::get_if<TBytes>(&value))
        return *bytes;
    return {};
}

// The reports table exists and can be read.
bool ReportsTableExists(TMSDatabase& database)
{
    try {
        auto* tables = dynamic_cast<TRefreshableMetaCollection*>(database.GetCollection(mckTables));
        if (!tables)
            return false;
        // The name check ignores the schema, so the query on the dbo table below has the final
        // word. TOP 0 fetches no rows but still fails if the table can't be read.
        tables->RefreshNamesIfNeeded();
        bool named = false;
        for (int i = 0; i < tables->Count() && !named; ++i)
            named = SameTextAscii(tables->GetItem(i)->GetName(), "mvreports");
        if (!named)
            return false;
        database.ForEachRow(fmt::format("SELECT TOP 0 * FROM {}\r\nGO", kTable), [](TDataSet&) {});
        return true;
    } catch (const std::exception&) {
        return false;   // an unreadable table lists the file reports only
    }
}

// Name and format must both match, the name case-sensitively, so a table report and a file report
// with the same name stay separate entries.
int ReportIndex(const TMetaReports& reports, const std::string& name, std::uint8_t format, int from)
{
    for (int i = from; i < reports.Count(); ++i)
        if (reports.GetItem(i)->GetFormat() == format && reports.GetItem(i)->GetName() == name)
            return i;
    return -1;
}

// Brings the report at `from` (after `to`) to `to`: a copy inserted, the old entry deleted.
TMetaReport* MoveReport(TMetaReports& reports, int from, int to)
{
    if (from == to)
        return reports.GetItem(to);
    // Needs to < from. The insert shifts the old entry by one: with from 5 and to 2, the copy sits
    // at 2 and the old entry at 6. Callers must go on with the returned pointer, not one to the
    // old entry.
    TMetaReport* copy = reports.Insert(to);
    const TMetaReport* old = reports.GetItem(from + 1);
    copy->Assign(*old);
    copy->ClearModifications(false);
    copy->SetLoadTimeStamp(old->LoadTimeStamp());
    reports.DeleteItem(from + 1, false);
    return reports.GetItem(to);
}
} // namespace

// Two hex digits per byte, so the bytes 10 and 255 give 0x0AFF; empty content becomes NULL.
std::string MsBinaryLiteral(const TBytes& bytes)
{
    if (bytes.empty())
        return "NULL";
    std::string text = "0x";
    for (std::uint8_t b : bytes)
        text += fmt::format("{:02X}", b);
    return text;
}

// Logs the change so that GetChangeScript writes it. The loading code assigns Content() directly
// and so logs nothing.
void TMSReport::SetContent(const TBytes& content)
{
    Content() = content;
    AddModification(mkAltered);
}

// Drop wins over create, and create over rename and alter, since the INSERT already carries the
// current name and content. An empty result means there is nothing to run.
std::string TMSReport::GetChangeScript()
{
    if (GetFormat() != rfDatabase)
        return {};
    const TModifyList& log = GetModifyList();
    if (log.HasModification(mkDropped))
        return fmt::format("DELETE FROM {} WHERE repname = {}\r\nGO", kTable, MsUnicodeLiteral(GetName()));
    if (log.HasModification(mkCreated)) {
        const auto* database = dynamic_cast<const TMSDatabase*>(GetDatabase());
        return fmt::format("INSERT INTO {} (repalias, repname, source)\r\nVALUES ({}, {}, {})\r\nGO", kTable,
                           MsUnicodeLiteral(database ? database->GetAlias() : std::string()), MsUnicodeLiteral(GetName()),
                           MsBinaryLiteral(Content()));
    }
    std::string script;
    // The rename entry's text is the old name, used to find the row. This statement must precede
    // the content update, which looks for the new name.
    if (const TModifyItem* rename = log.Find(mkRenamed, ""))
        script = fmt::format("UPDATE {} SET repname={} where repname={};", kTable, MsUnicodeLiteral(GetName()),
                             MsUnicodeLiteral(rename->Text));
    if (log.HasModification(mkAltered)) {
        if (!script.empty())
            script += "\r\n";
        script += fmt::format("UPDATE {} SET source={} where repname={};", kTable, MsBinaryLiteral(Content()),
                              MsUnicodeLiteral(GetName()));
    }
    return script;
}

void TMSReport::Load()
{
    // File reports, and table reports without a connection, go straight to the base Load.
    if (GetFormat() == rfDatabase)
        if (TMSDatabase* database = ConnectedMsDatabase(GetCollection())) {
            const int rows = database->ForEachRow(
                fmt::format("SELECT *  FROM {} WHERE repname = {}", kTable, MsUnicodeLiteral(GetName())),
                [this](TDataSet& row) { Content() = BlobOfFourthColumn(row); });
            if (rows == 0)
                throw EMsSqlMetaRefreshFail(FormatMetaText(
                    TranslateMetaString("idsMetaRefreshFailFmt", "\xD0\xA1" "an't find object %s in the %s database."),
                    {GetName(), database->GetName()}));
        }
    TMetaReport::Load();
}

void TMSReport::Save()
{
    if (GetFormat() == rfDatabase && GetModified())
        if (auto* database = dynamic_cast<TMSDatabase*>(GetDatabase())) {
            // The script runs before the base Save, so an exception from it keeps the base Save
            // from running.
            const std::string script = GetChangeScript();
            if (!TrimBlankLines(script).empty())
                database->ExecuteScript(script);
        }
    TMetaReport::Save();
}

void TMSReports::LoadItems()
{
    TMetaReports::LoadItems();
    LoadReports(false);
}

void TMSReports::LoadNames()
{
    TMetaReports::LoadNames();
    LoadReports(true);
}

// Everything before position is already merged, and searches start there. With A, C in the list
// and B, C in the table, A is deleted, B is inserted at 0 and C, now at 1, stays.
void TMSReports::LoadReports(bool namesOnly)
{
    TMSDatabase* database = ConnectedMsDatabase(this);
    if (!database)
        return;
    auto wantsContent = [&](const TMetaReport& report) {
        // A names-only load takes content just for a cached database, and then only for reports
        // not loaded yet.
        return !namesOnly || (database->GetCached() && !report.IsLoaded());
    };
    int position = 0;
    if (ReportsTableExists(*database)) {
        // Rows are collected first because the stale check needs the full set of names before the
        // list changes.
        std::vector<std::pair<std::string, TBytes>> rows;
        database->ForEachRow(fmt::format("SELECT *  FROM {} ORDER BY repname", kTable), [&](TDataSet& row) {
            std::string name = row.FieldCount() > 2 ? TrimBlankLines(MsValueText(row.GetValue(2))) : std::string();
            rows.emplace_back(std::move(name), BlobOfFourthColumn(row));
        });
        // stale table reports go first
        for (int i = Count() - 1; i >= 0; --i)
            if (GetItem(i)->GetFormat() == rfDatabase &&
                std::none_of(rows.begin(), rows.end(), [&](const auto& r) { return r.first == GetItem(i)->GetName(); }))
                DeleteItem(i, false);
        for (const auto& [name, content] : rows) {
            TMetaReport* report = nullptr;
            if (const int at = ReportIndex(*this, name, rfDatabase, position); at >= 0) {
                report = MoveReport(*this, at, position);
            } else {
                report = Insert(position);
                report->SetName(name);
                report->SetFormat(rfDatabase);
                // The name comes from the table, so it must not stay in the log as a change to be
                // written back.
                report->ClearModifications(false);
            }
            if (wantsContent(*report))
                report->Content() = content;
            ++position;
        }
    }
    // When the table can't be read, table reports at the front are kept and the files go after
    // them.
    while (position < Count() && GetItem(position)->GetFormat() == rfDatabase)
        ++position;

    std::vector<std::pair<std::string, std::uint8_t>> files;
    std::error_code ec;
    const std::string folder = database->GetReportDir();
    // With the error code, a folder that can't be opened gives an empty range instead of an
    // exception.
    if (!folder.empty())
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            const std::string ext = AsciiUpper(entry.path().extension().string());
            if (ext == ".FRP" || ext == ".FRF")
                files.emplace_back(entry.path().stem().string(), ext == ".FRP" ? rfFileFrp : rfFileFrf);
        }
    // Orders by name, then by format, since directory iteration has no defined order.
    std::sort(files.begin(), files.end());
    for (const auto& [name, format] : files) {
        TMetaReport* report = nullptr;
        if (const int at = ReportIndex(*this, name, format, position); at >= 0) {
            report = MoveReport(*this, at, position);
        } else {
            report = Insert(position);
            report->SetName(name);
            report->SetFormat(format);
            report->ClearModifications(false);
        }
        if (wantsContent(*report))
            report->Reload();
        ++position;
    }
    while (position < Count() && GetItem(position)->GetFormat() == rfDatabase)
        DeleteItem(position, false);
}

} // namespace orvex
