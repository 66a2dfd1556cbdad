/*
 * Works out the default folders of the migration options and moves the options to and from their
 * stored form. Construction names and creates the folders first; a later load may replace those
 * paths, so the folders are ensured again afterwards. Recent connection strings are plain in
 * memory and sealed only while the base class writes them, so both directions wrap the base call:
 * decode after loading, seal before saving.
 */
#include "engine/MigrationOptions.h"

#include "metadata/PasswordCoding.h"
#include "framework/SysUtils.h"

#include <filesystem>

namespace orvex {

namespace fs = std::filesystem;

ORVEX_PUBLISHED(TMigrateOptions,
    .Prop("ConnectionStringMRUList", &TMigrateOptions::ConnectionStringMRUList)
    .Prop("AccessFileMRUList", &TMigrateOptions::AccessFileMRUList)
    .Prop("FileDSNMRUList", &TMigrateOptions::FileDSNMRUList)
    .Prop("HostMRUList", &TMigrateOptions::HostMRUList)
    .Prop("Host", &TMigrateOptions::Host)
    .Prop("Port", &TMigrateOptions::Port)
    .Prop("Login", &TMigrateOptions::Login)
    .Prop("ScriptDirectory", &TMigrateOptions::ScriptDirectory)
    .Prop("EnableSQLLog", &TMigrateOptions::EnableSQLLog)
    .Prop("SQLLogFailedOnly", &TMigrateOptions::SQLLogFailedOnly)
    .Prop("SQLLogFileName", &TMigrateOptions::SQLLogFileName)
    .Prop("EnableAutoLogSaving", &TMigrateOptions::EnableAutoLogSaving)
    .Prop("AutoLogDir", &TMigrateOptions::AutoLogDir)
    .Prop("AppVersion", &TMigrateOptions::AppVersion))

ORVEX_PUBLISHED(TMsOptions)

namespace {

void CreateFolderIfMissing(const std::string& folder)
{
    if (folder.empty())
        return;
    std::error_code ec; // a folder that cannot be made is still named
    // With an error code, exists also answers false when the check itself fails, so creation is
    // still attempted; create_directories makes missing parents too.
    if (!fs::exists(folder, ec))
        fs::create_directories(folder, ec);
}

// Restores the recent connection strings after they were written in sealed form.
class TSealedLines {
public:
    // FPlain copies the list before the body seals the entries in place.
    explicit TSealedLines(TStringList& list) : FList(list), FPlain(list)
    {
        for (int i = 0; i < FList.Count(); ++i)
            FList[i] = ProtectConnectionStringPasswords(FList[i]);
    }
    ~TSealedLines() { FList.Assign(FPlain); }

private:
    TStringList& FList;
    TStringList FPlain;
};

} // namespace

TMigrateOptions::TMigrateOptions() : TMigrateOptions(GetPersonalFolder()) {}

TMigrateOptions::TMigrateOptions(const std::string& documentsFolder)
{
    MakeFolders(documentsFolder);
}

void TMigrateOptions::MakeFolders(const std::string& documentsFolder)
{
    try {
        const TBaseAppConsts* consts = AppConsts();
        if (documentsFolder.empty() || !consts)
            return;
        // With documents folder D and title T, scripts go to D/T, projects to D/T/Projects and
        // logs to D/T/Logs.
        const std::string folder = JoinPath(documentsFolder, consts->ProductTitle());
        CreateFolderIfMissing(folder);
        ScriptDirectory = folder;
        ProjectDirectory = JoinPath(folder, "Projects");
        AutoLogDir = JoinPath(folder, "Logs");
        CreateFolderIfMissing(ProjectDirectory);
        CreateFolderIfMissing(AutoLogDir);
    } catch (const std::exception&) {
        // The options must exist all the same; what was set stays.
    }
}

bool TMigrateOptions::Load()
{
    const bool loaded = TBaseOptions::Load();
    // Runs whatever the base load returned, on the entries the list then holds.
    for (int i = 0; i < ConnectionStringMRUList.Count(); ++i)
        ConnectionStringMRUList[i] = UnprotectConnectionStringPasswords(ConnectionStringMRUList[i]);
    try {
        CreateFolderIfMissing(ProjectDirectory);
        CreateFolderIfMissing(AutoLogDir);
    } catch (const std::exception&) {
    }
    return loaded;
}

void TMigrateOptions::Save()
{
    AppVersion = GetExeFileVersion();
    // Must stay a named local: its destructor puts the plain strings back after the base save,
    // even if that throws.
    TSealedLines sealed(ConnectionStringMRUList);
    TBaseOptions::Save();
}

} // namespace orvex
