/*
 * Gives the shared options their defaults and moves them to and from the options file through a
 * TXMLStorage. The constructor derives the work folders from the documents folder and the product
 * title, so SetAppConsts has to come first for them to be filled. Load and Save both ask
 * GetOptionsFileName for the path at each call, so a local file that appears in between changes
 * where the next call goes.
 */
#include "framework/BaseOptions.h"

#include "framework/BaseAppConsts.h"
#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "framework/XMLStorage.h"

#include <filesystem>

namespace orvex {

namespace fs = std::filesystem;

// The quoted texts are the names the values are stored under; after a change of one, files already
// written no longer supply that option.
ORVEX_PUBLISHED(TBaseOptions,
    .Prop("RecentProjects", &TBaseOptions::FRecentProjects)
    .Prop("WorkDirectory", &TBaseOptions::WorkDirectory)
    .Prop("ProjectDirectory", &TBaseOptions::ProjectDirectory)
    .Prop("LogDirectory", &TBaseOptions::LogDirectory)
    .Prop("ProjectCounter", &TBaseOptions::ProjectCounter)
    .Prop("ConfirmExit", &TBaseOptions::ConfirmExit)
    .Prop("LoadProjectMessage", &TBaseOptions::LoadProjectMessage)
    .Prop("AskSaveProject", &TBaseOptions::AskSaveProject)
    .Prop("AskLoadProject", &TBaseOptions::AskLoadProject))

namespace {
const TBaseAppConsts& RequireAppConsts()
{
    const TBaseAppConsts* consts = AppConsts();
    if (!consts)
        throw Exception(GetNamedString("sAppConstsNotSet", "The application's constants are not set"));
    return *consts;
}
} // namespace

TBaseOptions::TBaseOptions()
{
    try {
        const std::string documents = GetPersonalFolder();
        const TBaseAppConsts* consts = AppConsts();
        if (!documents.empty() && consts) {
            WorkDirectory = JoinPath(documents, consts->ProductTitle());
            ProjectDirectory = JoinPath(WorkDirectory, "Projects");
            LogDirectory = JoinPath(WorkDirectory, "Logs");
            std::error_code ec; // a folder that cannot be made is still named
            // The parent comes first, since create_directory makes one level only and the other
            // two lie inside it.
            fs::create_directory(WorkDirectory, ec);
            fs::create_directory(ProjectDirectory, ec);
            fs::create_directory(LogDirectory, ec);
        }
    } catch (const std::exception&) {
        // Defaults without folders: the options object must exist all the same.
    }
}

std::string TBaseOptions::GetLocalConfigFileName() const
{
    return GetAppFolder() + "config.xml";
}

std::string TBaseOptions::GetOptionsFileName() const
{
    std::string local = GetLocalConfigFileName();
    std::error_code ec;
    // With the error_code form, a path that cannot be examined counts as absent instead of
    // raising. The constants are required only past this point.
    if (fs::is_regular_file(local, ec)) return local;
    return RequireAppConsts().GetConfigFileName();
}

bool TBaseOptions::Load()
{
    const std::string file = GetOptionsFileName();
    std::error_code ec;
    if (!fs::exists(file, ec)) return false;
    TXMLStorage storage;
    // Makes the storage read into this options object instead of into itself.
    storage.StoreSelf = false;
    storage.StoredObject = this;
    storage.LoadFromFile(file);
    return true;
}

void TBaseOptions::Save()
{
    TXMLStorage storage;
    storage.StoreSelf = false;
    storage.StoredObject = this;
    storage.SaveToFile(GetOptionsFileName());
}

} // namespace orvex
