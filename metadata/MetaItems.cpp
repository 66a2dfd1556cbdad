/*
 * Implements the shared behaviour of metadata items: setters that log changes, tables that own
 * lazily made column and index collections, reports kept as files, and user and grant lists. A
 * setter records mkAltered through AddModification, and a report's Save later reads that log to
 * decide whether to trash, rename or write its file. Report deletion goes through MoveFileToTrash,
 * which reserves a name in the trash before moving anything. Users and grants use a plain modified
 * flag instead of the log, and the loading flags of their lists keep values read from the server
 * from counting as edits.
 */
#include "metadata/MetaItems.h"

#include "framework/NamedStrings.h"

#include "metadata/CoreMeta.h"
#include "metadata/MetaDatabase.h"
#include "platform/base/Utf.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>

namespace orvex {

namespace fs = std::filesystem;

namespace {

std::string ReportText(const char* id, const char* def, std::initializer_list<std::string_view> args)
{
    return FormatMetaText(TranslateMetaString(id, def), args);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Columns, indexes, foreign keys, functions

void TMetaField::SetPrecision(std::int32_t value)
{
    // Setting the value already held must not log mkAltered, or an untouched column would count as
    // changed.
    if (value == FPrecision)
        return;
    FPrecision = value;
    AddModification(mkAltered);
}

void TMetaField::SetSize(std::int32_t value)
{
    if (value == FSize)
        return;
    FSize = value;
    AddModification(mkAltered);
}

// Copies the members directly instead of through SetSize and SetPrecision, so this part logs no
// mkAltered of its own. A source of another class gets only the TMetaItem part copied.
void TMetaField::Assign(const TMetaPersistent& source)
{
    TMetaItem::Assign(source);
    if (auto* field = dynamic_cast<const TMetaField*>(&source)) {
        FSize = field->FSize;
        FPrecision = field->FPrecision;
        UseDimension = field->UseDimension;
    }
}

void TMetaIndex::SetUnique(bool value)
{
    if (value == FUnique)
        return;
    FUnique = value;
    AddModification(mkAltered);
}

void TMetaIndex::Assign(const TMetaPersistent& source)
{
    TMetaItem::Assign(source);
    if (auto* index = dynamic_cast<const TMetaIndex*>(&source))
        FUnique = index->FUnique;
}

void TMetaForeignKey::SetKeyColumns(const TStringList& list)
{
    // Only the key's own list is skipped. A different list with equal contents is still copied and
    // logged as a change.
    if (&list == &FKeyColumns)
        return;
    FKeyColumns = list;
    AddModification(mkAltered);
}

void TMetaForeignKey::SetReferencedColumns(const TStringList& list)
{
    if (&list == &FReferencedColumns)
        return;
    FReferencedColumns = list;
    AddModification(mkAltered);
}

void TMetaForeignKey::SetReferencedTable(const std::string& text)
{
    if (text == FReferencedTable)
        return;
    FReferencedTable = text;
    AddModification(mkAltered);
}

void TMetaForeignKey::Assign(const TMetaPersistent& source)
{
    TMetaItem::Assign(source);
    if (auto* key = dynamic_cast<const TMetaForeignKey*>(&source)) {
        FKeyColumns = key->FKeyColumns;
        FReferencedColumns = key->FReferencedColumns;
        FReferencedTable = key->FReferencedTable;
    }
}

void TMetaUDF::SetLibName(const std::string& text)
{
    if (text == FLibName)
        return;
    FLibName = text;
    AddModification(mkAltered);
}

void TMetaUDF::Assign(const TMetaPersistent& source)
{
    TMetaItem::Assign(source);
    if (auto* udf = dynamic_cast<const TMetaUDF*>(&source))
        FLibName = udf->FLibName;
}

// ---------------------------------------------------------------------------------------------
// Tables

TMetaTable::~TMetaTable()
{
    // Indices go before columns, and both go while the table's other members and its base are
    // still intact, since each collection was made with this table as its owner.
    FIndices.reset();
    FFields.reset();
}

std::unique_ptr<TMetaFields> TMetaTable::CreateFields()
{
    return std::make_unique<TMetaFields>(this, TMetaItemClass::Of<TMetaField>());
}

std::unique_ptr<TMetaIndices> TMetaTable::CreateIndices()
{
    return std::make_unique<TMetaIndices>(this, TMetaItemClass::Of<TMetaIndex>());
}

TMetaFields* TMetaTable::GetFields() const
{
    // The flag, not the pointer, says whether the factory has run. A derived table may therefore
    // return null for "no columns" without being asked again on each call, and callers here test
    // the result for null.
    if (!FFieldsMade) {
        FFieldsMade = true;
        FFields = const_cast<TMetaTable*>(this)->CreateFields();
    }
    return FFields.get();
}

TMetaIndices* TMetaTable::GetIndices() const
{
    if (!FIndicesMade) {
        FIndicesMade = true;
        FIndices = const_cast<TMetaTable*>(this)->CreateIndices();
    }
    return FIndices.get();
}

std::string TMetaTable::GetFieldNames() const
{
    std::string out;
    if (TMetaFields* fields = GetFields())
        for (int i = 0; i < fields->Count(); ++i) {
            if (i > 0)
                out += ", ";
            out += fields->GetItem(i)->GetName();
        }
    return out;
}

TMetaItemsCollection* TMetaTable::GetSubCollection(std::type_index itemClass) const
{
    // Columns are tried before indices. The second test lets a class match through the
    // collection's actual item class, so a derived table with its own column class is found as
    // well; a class that fits neither collection gives null.
    if (TMetaFields* fields = GetFields(); fields && (itemClass == typeid(TMetaField) || fields->ItemClass().Is(itemClass)))
        return fields;
    if (TMetaIndices* indices = GetIndices(); indices && (itemClass == typeid(TMetaIndex) || indices->ItemClass().Is(itemClass)))
        return indices;
    return nullptr;
}

void TMetaTable::RefreshFields()
{
    if (TMetaFields* fields = GetFields())
        fields->Refresh();
}

void TMetaTable::RefreshIndices()
{
    if (TMetaIndices* indices = GetIndices())
        indices->Refresh();
}

void TMetaTable::Load()
{
    // The table's own load comes first, then the columns, then the indices; a throw from one step
    // leaves the later ones unrefreshed.
    TMetaItem::Load();
    RefreshFields();
    RefreshIndices();
}

bool TMetaTable::GetModified() const
{
    // A table counts as modified when a column or an index is, even if its own log is empty.
    // Asking this creates the collections if they do not exist yet.
    if (TMetaFields* fields = GetFields(); fields && fields->GetModified())
        return true;
    if (TMetaIndices* indices = GetIndices(); indices && indices->GetModified())
        return true;
    return TMetaItem::GetModified();
}

void TMetaTable::ClearModifications(bool keep)
{
    TMetaItem::ClearModifications(keep);
    // With keep set, the logs of the columns and indices are left as they are; only a full clear
    // reaches down to them.
    if (keep)
        return;
    if (TMetaFields* fields = GetFields())
        fields->ClearModifications(false);
    if (TMetaIndices* indices = GetIndices())
        indices->ClearModifications(false);
}

void TMetaTable::Assign(const TMetaPersistent& source)
{
    TMetaItem::Assign(source);
    if (auto* table = dynamic_cast<const TMetaTable*>(&source)) {
        // Contents are copied collection to collection, and only when both tables have one, so
        // each table keeps its own collection objects.
        if (GetFields() && table->GetFields())
            GetFields()->Assign(*table->GetFields());
        if (GetIndices() && table->GetIndices())
            GetIndices()->Assign(*table->GetIndices());
    }
}

// ---------------------------------------------------------------------------------------------
// Reports

std::string GetReportExtension(std::uint8_t format)
{
    if (format == rfFileFrf)
        return ".frf";
    if (format == rfFileFrp)
        return ".frp";
    return {};
}

std::string BuildReportPath(const std::string& folder, const std::string& name, const std::string& extension)
{
    // Folder "/r", name "Sales" and extension ".frp" give "/r/Sales.frp". An empty folder gives
    // "Sales.frp", a path relative to the working directory.
    std::string out = folder;
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out + name + extension;
}

bool TMetaReport::FilesAvailable() const
{
    auto* database = dynamic_cast<TManagerDatabase*>(GetDatabase());
    return database && database->GetConnected();
}

// Looks for the exact name first and scans the folder, ignoring case, only when that is missing.
// If nothing matches, the exact path is returned, and Save uses it to create a new file; a
// returned path is therefore no proof that the file exists.
fs::path TMetaReport::GetFilePath(const std::string& name) const
{
    auto* database = dynamic_cast<TManagerDatabase*>(GetDatabase());
    if (!database)
        return {};
    fs::path path = BuildReportPath(database->GetReportDir(), name, GetReportExtension(FFormat));
    std::error_code ec;
    if (path.empty() || fs::exists(path, ec))
        return path;
    // report folders are shared with systems that ignore case: "Sales.FRP" is report Sales too
    const std::string wanted = AsciiLower(path.filename().string());
    // With the error code overload, a missing or unreadable folder yields an empty range, so the
    // loop is skipped and the exact path is returned.
    for (const auto& entry : fs::directory_iterator(path.parent_path(), ec))
        if (AsciiLower(entry.path().filename().string()) == wanted)
            return entry.path();
    return path;
}

namespace {

// A report's file name comes from its name: one that is empty, holds a path separator or a NUL,
// or is "." or "..", would name a file outside the report folder (or no file at all).
bool IsReportFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void CheckReportFileName(const std::string& name)
{
    if (!IsReportFileName(name))
        throw EFileReport(ReportText("idsMetaReportBadName",
                                     "Report name \"%s\" cannot be used as a file name in the report folder.",
                                     {name}));
}

void EnsureReportFolder(const fs::path& file)
{
    fs::path folder = file.parent_path();
    if (folder.empty())
        return;
    // An existing folder is accepted at once; otherwise the missing parents are created too. The
    // result is tested again afterwards, because the path may exist as something other than a
    // folder.
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder))
        throw EFileReport(ReportText("idsMetaReportDirCreateFail", "Can't create report directory: \"%s\".",
                                     {folder.string()}));
}

} // namespace

void TMetaReport::Load()
{
    if (!IsFileReport()) {
        TMetaItem::Load();
        return;
    }
    // Old content is dropped before anything can fail. Without a connected manager database the
    // content stays empty and the object load below still runs.
    FContent.clear();
    if (FilesAvailable()) {
        CheckReportFileName(GetName());
        fs::path path = GetFilePath(GetName());
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            throw EFileReport(ReportText("idsMetaReportFileMissing", "Report file \"%s\" doesn't exist.",
                                         {path.string()}));
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw EFileReport(ReportText("idsMetaReportFileMissing", "Report file \"%s\" doesn't exist.",
                                         {path.string()}));
        FContent.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    TMetaItem::Load();
}

// The file work comes before TMetaItem::Save, so a file step that throws keeps the object save
// from running. Within the file work a drop excludes everything else, and a rename precedes a
// write, so the new content lands under the new name.
void TMetaReport::Save()
{
    if (!GetModified())
        return;
    if (!IsFileReport()) {
        TMetaItem::Save();
        return;
    }
    // Without a connected manager database there is no report folder to use, so the object save is
    // skipped as well and the log is not touched here.
    if (!FilesAvailable())
        return;
    const TModifyList& log = GetModifyList();
    if (log.HasModification(mkDropped)) {
        Delete();
    } else {
        CheckReportFileName(GetName());
        if (log.HasModification(mkRenamed)) {
            std::string oldName = GetOriginalName();
            CheckReportFileName(oldName);
            fs::path oldPath = GetFilePath(oldName);
            fs::path newPath = GetFilePath(GetName());
            // Both lookups ignore case. Renaming "Sales" to "SALES" while the folder holds only
            // "Sales.frp" finds that file twice, so the paths are equal and nothing is moved.
            if (oldPath != newPath) {
                EnsureReportFolder(newPath);
                std::error_code ec;
                // Never replace another report's file.
                if (fs::exists(newPath, ec) || !fs::exists(oldPath, ec))
                    ec = std::make_error_code(std::errc::file_exists);
                else
                    fs::rename(oldPath, newPath, ec);
                // Reached with an error when the new name is taken, when the old file is missing,
                // or when the rename itself failed; all three give the same message.
                if (ec)
                    throw EFileReport(ReportText("idsMetaReportRenameFail", "Can't rename report \"%s\".", {oldName}));
            }
        }
        // A rename alone leaves the bytes of the file as they are; only an altered or created
        // report is written out.
        if (log.HasModification(mkAltered) || log.HasModification(mkCreated)) {
            fs::path path = GetFilePath(GetName());
            EnsureReportFolder(path);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            // Taken right after opening, before later calls can overwrite errno. If it is zero,
            // EIO supplies the text of the message.
            int error = errno;
            if (out)
                out.write(reinterpret_cast<const char*>(FContent.data()), static_cast<std::streamsize>(FContent.size()));
            // Closed explicitly because this flushes the buffered bytes and sets the stream state
            // on failure. Left to the destructor, a failed flush would go unnoticed.
            if (out)
                out.close();
            if (!out)
                throw EFileReport(ReportText("idsMetaReportSaveFail", "Can't save report \"%s\".\r\n%s",
                                             {GetName(), std::strerror(error ? error : EIO)}));
        }
    }
    TMetaItem::Save();
}

void TMetaReport::ClearModifications(bool keep)
{
    TMetaItem::ClearModifications(keep);
    // Logs mkAltered again after the base call, because Save writes the content only for an
    // altered or created report. With keep set, the next Save thus writes the file in full.
    if (keep)
        AddModification(mkAltered);
}

// Does nothing for reports not kept in files, without a connected manager database, or when the
// file is already gone, so calling it twice does no harm. Save calls it for a dropped report and
// BeforeDestruction for one being deleted.
void TMetaReport::Delete()
{
    if (!IsFileReport() || !FilesAvailable())
        return;
    // The file on disk carries the name the report was saved under.
    std::string name = GetOriginalName();
    if (!IsReportFileName(name))
        return; // no file of this report can exist
    fs::path path = GetFilePath(name);
    std::error_code ec;
    if (!fs::exists(path, ec))
        return;
    try {
        MoveFileToTrash(path);
    } catch (const std::exception&) {
        throw EFileReport(ReportText("idsMetaReportDeleteFail", "Can't delete report \"%s\".", {name}));
    }
}

void TMetaReport::Assign(const TMetaPersistent& source)
{
    // Format and content are set before the base assignment, so anything that runs during it
    // already sees the right kind of report.
    if (auto* report = dynamic_cast<const TMetaReport*>(&source)) {
        FFormat = report->FFormat;
        FContent = report->FContent;
    }
    TMetaItem::Assign(source);
}

void TMetaReport::BeforeDestruction()
{
    // The file goes to the trash only when the report is being deleted. Merely releasing the
    // object, as when a collection is cleared, must leave the file on disk.
    if (GetDeleting())
        Delete();
    TMetaItem::BeforeDestruction();
}

TMetaReport* TMetaReports::FindByName(const std::string& name, std::uint8_t format)
{
    RefreshIfNeeded();
    for (int i = 0; i < Count(); ++i) {
        TMetaReport* report = GetItem(i);
        // The format is part of the match because a ".frf" and a ".frp" report may share one name.
        if (report->GetFormat() == format && SameName(report->NameRef(), name, false))
            return report;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Trash

namespace {

// The single process-wide setting behind SetTrashFolder and GetTrashFolder; an empty path means
// that no folder was set.
fs::path& TrashOverride()
{
    static fs::path folder;
    return folder;
}

std::string PercentEncodePath(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a byte above 127 held in a signed char would shift to a negative
    // index into hex. A space, 0x20, splits into 2 and 0, so "/a b.frp" becomes "/a%20b.frp".
    // Slashes are kept so that the path stays readable as one.
    for (unsigned char c : path) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string DeletionDate()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

[[noreturn]] void TrashError(const fs::path& file, const std::string& why)
{
    throw Exception(FormatNamedString("sMetaCannotTrash", "Can't move \"%s\" to the trash: %s", file.string(), why));
}

} // namespace

fs::path SetTrashFolder(fs::path folder)
{
    fs::path previous = TrashOverride();
    TrashOverride() = std::move(folder);
    return previous;
}

fs::path GetTrashFolder()
{
    if (!TrashOverride().empty())
        return TrashOverride();
    // A relative XDG_DATA_HOME is ignored and HOME is tried next, since a relative value would
    // make the trash depend on the working directory.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome == '/')
        return fs::path(dataHome) / "Trash";
    const char* home = std::getenv("HOME");
    if (home && *home)
        return fs::path(home) / ".local" / "share" / "Trash";
    throw Exception(GetNamedString("sMetaNoTrashFolder", "No trash folder: neither XDG_DATA_HOME nor HOME is set"));
}

// Tries one name after another until it can create that name's info file, then writes the info and
// moves the file. When a later step fails, the info file is removed again so that the name does
// not stay reserved.
void MoveFileToTrash(const fs::path& file)
{
    std::error_code ec;
    // Made absolute because the info file records this path as the place the file came from.
    fs::path source = fs::absolute(file, ec);
    if (ec || !fs::exists(source, ec))
        TrashError(file, "the file does not exist");
    fs::path root = GetTrashFolder();
    fs::path files = root / "files";
    fs::path info = root / "info";
    fs::create_directories(files, ec);
    fs::create_directories(info, ec);
    // Both folders are tested here in one go, since the second create call overwrites the error
    // code of the first.
    if (!fs::is_directory(files) || !fs::is_directory(info))
        TrashError(file, "the trash folder cannot be created");

    std::string stem = source.stem().string();
    std::string extension = source.extension().string();
    // The first try keeps the original name and later ones number it: "Sales.frp", then
    // "Sales.2.frp", "Sales.3.frp", up to 9999.
    for (int n = 1; n < 10000; ++n) {
        std::string name = n == 1 ? source.filename().string() : fmt::format("{}.{}{}", stem, n, extension);
        fs::path infoFile = info / (name + ".trashinfo");
        fs::path target = files / name;
        // The info file is created first and exclusively: it reserves the name.
        int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // An existing info file means that the name is taken, so the next number is tried. Any
            // other error, such as a missing permission, would recur for every name and ends the
            // attempt.
            if (errno == EEXIST)
                continue;
            TrashError(file, std::strerror(errno));
        }
        // A file may lie in the trash without an info file. Renaming would overwrite it, so the
        // reservation is given back and the next name tried.
        if (fs::exists(target, ec)) {
            ::close(fd);
            fs::remove(infoFile, ec);
            continue;
        }
        std::string text = "[Trash Info]\nPath=" + PercentEncodePath(source.string()) +
                           "\nDeletionDate=" + DeletionDate() + "\n";
        // A short write also counts as failure, because it would leave a cut-off info file.
        bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (!written) {
            fs::remove(infoFile, ec);
            TrashError(file, "the trash info file cannot be written");
        }
        fs::rename(source, target, ec);
        // A rename cannot cross file systems, which happens when the trash is on another mount.
        // The file is then copied, and the source is removed only after the copy succeeded.
        if (ec == std::errc::cross_device_link) {
            ec.clear();
            fs::copy_file(source, target, ec);
            if (!ec)
                fs::remove(source, ec);
        }
        if (ec) {
            // A second error code is used for the cleanup, so that ec still holds the original
            // reason for the message.
            std::error_code ignore;
            fs::remove(infoFile, ignore);
            TrashError(file, ec.message());
        }
        return;
    }
    TrashError(file, "no free name in the trash");
}

// ---------------------------------------------------------------------------------------------
// Users, grants

TMetaUser* TMetaGrant::GetUser() const
{
    return FGrants ? FGrants->GetUser() : nullptr;
}

void TMetaGrant::SetPrivilege(const std::string& text)
{
    if (text == FPrivilege)
        return;
    FPrivilege = text;
    // The loading state may be set on the grant list, on the user or on the user's list; any of
    // them means that the value is being read, not edited.
    bool loading = (FGrants && FGrants->Loading) || (GetUser() && GetUser()->IsLoading());
    if (!loading)
        FModified = true;
}

void TMetaGrant::Assign(const TMetaGrant& source)
{
    // The modified flag is copied as it is, while the link to the owning list is not, so the copy
    // stays in its own list.
    FPrivilege = source.FPrivilege;
    FModified = source.FModified;
}

std::string TMetaGrants::GetText() const
{
    std::string out;
    for (int i = 0; i < Count(); ++i) {
        std::string text = GetItem(i)->GetText();
        out += text;
        // The last item is judged by position, not by text: "a", "", "b" gives "a", CR LF, "b",
        // while "a" followed by an empty text ends in CR LF.
        if (!text.empty() && i < Count() - 1)
            out += "\r\n";
    }
    return out;
}

void TMetaGrants::Apply()
{
    Applying = true;
    try {
        ApplyGrants();
    } catch (...) {
        Applying = false;
        throw;
    }
    Applying = false;
}

void TMetaGrants::Refresh()
{
    // While Loading is set, SetPrivilege does not mark grants as modified. It must be cleared even
    // when LoadGrants throws, or later edits would go unmarked.
    Loading = true;
    try {
        LoadGrants();
    } catch (...) {
        Loading = false;
        throw;
    }
    Loading = false;
}

void TMetaUser::SetName(const std::string& text)
{
    if (text == FName)
        return;
    FName = text;
    if (!IsLoading())
        FModified = true;
}

bool TMetaUser::IsLoading() const
{
    // A user also counts as loading while its whole list is, so a list load need not set the bit
    // on each user.
    return LoadingBit || (FUsers && FUsers->Loading);
}

TMetaGrants* TMetaUser::GetGrants() const
{
    // Made on first use. Unlike the table collections there is no separate flag, so a factory that
    // returns null is called again next time.
    if (!FGrants)
        FGrants = const_cast<TMetaUser*>(this)->CreateGrants();
    return FGrants.get();
}

void TMetaUser::Assign(const TMetaUser& source)
{
    // The name is written directly, since SetName could mark the user modified; the flag comes
    // from the source instead. The link to the owning list is left alone.
    FName = source.FName;
    Host = source.Host;
    Password = source.Password;
    PasswordChanged = source.PasswordChanged;
    LoadingBit = source.LoadingBit;
    FModified = source.FModified;
    // Replaces this user's grants with copies of the source's, each with its own modified flag.
    if (GetGrants() && source.GetGrants())
        GetGrants()->Assign(*source.GetGrants());
}

} // namespace orvex
