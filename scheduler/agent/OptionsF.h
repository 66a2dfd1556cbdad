#pragma once
// The agent's "Preferences" and its start at logon (an XDG autostart entry named with the
// scheduler's product title that starts the agent's own program).
#include "framework/ui/BaseForms.h"

#include <string>

class QCheckBox;
class QSpinBox;
class QTabWidget;

namespace orvex {

class TSchedulerXmlOptions;
class TcxDirectoryEdit;

// The entry exists and starts programPath, as it stands or in double quotes (letter case
// ignored). A entry that cannot be read counts as not set.
bool IsRunAtLogon(const std::string& valueName, const std::string& programPath);
// Enabled writes the entry; disabled removes it when it exists.
void SetRunAtLogon(const std::string& valueName, const std::string& programPath, bool enabled);
// The name of the agent's entry and the program it starts.
std::string RunAtLogonName();
std::string AgentProgramPath();

class TfmOptions : public TfmBaseDialog {
    Q_OBJECT
public:
    explicit TfmOptions(QWidget* parent = nullptr);

    void LoadOptions(const TSchedulerXmlOptions& options);
    void SaveOptions(TSchedulerXmlOptions& options) const;

    QTabWidget* pcOptions;
    QCheckBox* cbConfirmExit;
    QCheckBox* cbRunOnStartup;
    QCheckBox* cbMinimizeToTray;
    QSpinBox* seMaxActivityItems;
    QSpinBox* seMaxLogItems;
    TcxDirectoryEdit* deDataDir;

private:
    bool FRunOnStartup = false;
};

// Runs the dialog; on OK the options hold the new values (the engine saves them when it
// closes) and the autostart entry follows its box when the box was changed.
bool OptionsDialog(TSchedulerXmlOptions& options, QWidget* parent = nullptr);

} // namespace orvex
