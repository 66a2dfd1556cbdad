#pragma once
// Options every product shares, kept in "config.xml": next to the program when a file is
// already there (a portable installation), otherwise in the product's data folder
// (TBaseAppConsts::GetDataFolder). A product derives its options class and publishes more.
#include "framework/Classes.h"
#include "framework/Published.h"

#include <cstdint>
#include <string>

namespace orvex {

class TBaseOptions : public TPersistent {
    ORVEX_PERSISTENT(TBaseOptions, TPersistent)
    // Defaults; the work folders under the documents folder are created (one level each)
    // when possible. Needs the application's constants (SetAppConsts) for the product title.
    TBaseOptions();
    ~TBaseOptions() override = default;

    // False when no options file exists (the defaults stand); reader and file errors propagate.
    virtual bool Load();
    // Creates the data folder chain when needed; file errors propagate.
    virtual void Save();

    // The program's folder + "config.xml".
    virtual std::string GetLocalConfigFileName() const;
    // The file Load and Save use: the local one when it exists, else the data folder's.
    std::string GetOptionsFileName() const;

    const TStringList& RecentProjects() const { return FRecentProjects; }
    TStringList& RecentProjects() { return FRecentProjects; }
    void SetRecentProjects(const TStringList& list) { FRecentProjects.Assign(list); }

    std::string WorkDirectory;
    std::string ProjectDirectory;
    std::string LogDirectory;
    std::int32_t ProjectCounter = 1;
    bool ConfirmExit = true;
    bool LoadProjectMessage = true;     // "Show message when project is loaded successfully"
    bool AskSaveProject = true;         // "Propose to save the current project when export process is completed"
    bool AskLoadProject = true;         // "Propose to load an existing project when application is started"

private:
    TStringList FRecentProjects;
};

} // namespace orvex
