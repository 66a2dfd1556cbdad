/*
 * Edits the agent's preferences in a two-page dialog and keeps its autostart entry in step with
 * one of the boxes. OptionsDialog drives the flow: LoadOptions copies the options and the state of
 * the autostart entry into the controls, the dialog runs modally, and SaveOptions copies the
 * values back after OK. The autostart state is not part of the options; it is read from the
 * desktop entry, and FRunOnStartup remembers it between loading and saving. The main window uses
 * the free functions for that entry as well.
 */
#include "scheduler/agent/OptionsF.h"

#include "framework/NamedStrings.h"
#include "framework/ui/FileEdits.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiText.h"
#include "platform/shell/DesktopEntry.h"
#include "platform/shell/ShellFolders.h"
#include "products/ProductConsts.h"
#include "scheduler/engine/SchedulerEngine.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orvex {

namespace {

bool SamePath(const std::string& a, const std::string& b)
{
    return Q(a).compare(Q(b), Qt::CaseInsensitive) == 0;
}

} // namespace

bool IsRunAtLogon(const std::string& valueName, const std::string& programPath)
{
    try {
        const auto exec = ReadRunAtLogonExec(valueName);
        // For the program /opt/agent, the path matches both bare and inside double quotes. An
        // entry with arguments after the path does not match, and a missing entry gives an empty
        // result, hence false.
        return exec && (SamePath(*exec, programPath) || SamePath(*exec, "\"" + programPath + "\""));
    } catch (const std::exception&) {
        return false;
    }
}

void SetRunAtLogon(const std::string& valueName, const std::string& programPath, bool enabled)
{
    if (!enabled) {
        // This overload gets no program path, so disabling removes an entry of this name whatever
        // program it starts.
        if (orvex::IsRunAtLogon(valueName))
            RemoveRunAtLogon(valueName);
        return;
    }
    TDesktopEntry entry;
    entry.Name = valueName;
    entry.Exec = {programPath};
    // Resolves to the overload that takes a desktop entry, not to this function again.
    SetRunAtLogon(valueName, entry);
}

std::string RunAtLogonName() { return TSchedulerAppConsts().ProductTitle(); }

std::string AgentProgramPath() { return GetProgramFile(); }

TfmOptions::TfmOptions(QWidget* parent) : TfmBaseDialog(parent)
{
    setObjectName("fmOptions");
    setWindowTitle(T("sPreferences", "Preferences"));
    auto* box = new QVBoxLayout(paDialog());
    box->setContentsMargins(8, 8, 8, 4);
    pcOptions = new QTabWidget;
    pcOptions->setObjectName("pcOptions");
    box->addWidget(pcOptions);

    auto* agent = new QWidget;
    agent->setObjectName("tsAgent");
    auto* agentBox = new QVBoxLayout(agent);
    cbConfirmExit = new QCheckBox(T("sConfirmExit", "Confirm exit from the application"));
    cbConfirmExit->setObjectName("cbConfirmExit");
    cbRunOnStartup = new QCheckBox(T("sRunOnStartup", "Run Task Scheduler when user logon"));
    cbRunOnStartup->setObjectName("cbRunOnStartup");
    cbMinimizeToTray = new QCheckBox(T("sMinimizeToTray", "Minimize the application to tray on startup"));
    cbMinimizeToTray->setObjectName("cbMinimizeToTray");
    agentBox->addWidget(cbConfirmExit);
    agentBox->addWidget(cbRunOnStartup);
    agentBox->addWidget(cbMinimizeToTray);
    auto* limits = new QFormLayout;
    seMaxActivityItems = new QSpinBox;
    seMaxActivityItems->setObjectName("seMaxActivityItems");
    seMaxActivityItems->setRange(1, 100);
    seMaxLogItems = new QSpinBox;
    seMaxLogItems->setObjectName("seMaxLogItems");
    // The spin boxes clamp what LoadOptions puts in: a stored limit of 5000 shows as 1000, and OK
    // then saves 1000.
    seMaxLogItems->setRange(10, 1000);
    limits->addRow(T("sMaxActivityItems", "Maximum number of items in Task Activity"), seMaxActivityItems);
    limits->addRow(T("sMaxLogItems", "Maximum lines count in Scheduler Log"), seMaxLogItems);
    agentBox->addLayout(limits);
    agentBox->addStretch(1);
    pcOptions->addTab(agent, T("sAgentPage", "Agent"));

    auto* scheduler = new QWidget;
    scheduler->setObjectName("tsTaskScheduler");
    auto* schedulerBox = new QFormLayout(scheduler);
    deDataDir = new TcxDirectoryEdit;
    deDataDir->setObjectName("deDataDir");
    // Disabled, so the directory can be seen but not changed here; SaveOptions still writes its
    // text back.
    deDataDir->setEnabled(false);
    schedulerBox->addRow(T("sDataDirectory", "Data directory"), deDataDir);
    pcOptions->addTab(scheduler, T("sTaskSchedulerPage", "Task Scheduler"));
    pcOptions->setCurrentIndex(0);
    resize(460, 280);
}

void TfmOptions::LoadOptions(const TSchedulerXmlOptions& options)
{
    cbConfirmExit->setChecked(options.ConfirmExit);
    cbMinimizeToTray->setChecked(options.MinimizeToTrayOnStartup);
    // Kept apart from the box, as SaveOptions needs the state at loading to tell whether the user
    // changed it.
    FRunOnStartup = IsRunAtLogon(RunAtLogonName(), AgentProgramPath());
    cbRunOnStartup->setChecked(FRunOnStartup);
    deDataDir->SetDirectory(Q(options.DataDir));
    seMaxActivityItems->setValue(options.MaxActivityItems);
    seMaxLogItems->setValue(options.MaxLogItems);
}

void TfmOptions::SaveOptions(TSchedulerXmlOptions& options) const
{
    options.ConfirmExit = cbConfirmExit->isChecked();
    options.MinimizeToTrayOnStartup = cbMinimizeToTray->isChecked();
    options.DataDir = deDataDir->Directory().toStdString();
    options.MaxActivityItems = seMaxActivityItems->value();
    options.MaxLogItems = seMaxLogItems->value();
    // Only a change of the box touches the entry: an entry whose path differs only in letter
    // case is left as it is.
    if (cbRunOnStartup->isChecked() != FRunOnStartup)
        SetRunAtLogon(RunAtLogonName(), AgentProgramPath(), cbRunOnStartup->isChecked());
}

bool OptionsDialog(TSchedulerXmlOptions& options, QWidget* parent)
{
    TfmOptions dialog(parent);
    dialog.LoadOptions(options);
    // On Cancel the options and the autostart entry stay untouched, because until SaveOptions runs
    // the edits live in the controls alone.
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    dialog.SaveOptions(options);
    return true;
}

} // namespace orvex
