#pragma once
// The small dialogs around projects: program options, the recent-project chooser, the go-to
// page choice after a load, saving a project with a desktop shortcut and a scheduled task.
#include "framework/ui/BaseForms.h"

#include <QStringList>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTextEdit;
class QListWidget;

namespace orvex {

class TBaseAppClassFactory;
class TBaseOptions;
class TMsOptions;
class TStringList;
class TcxDirectoryEdit;
class TcxFilenameEdit;

// The options dialog: confirmations, messages and the automatic log; saves "config.xml" on OK.
bool ShowOptions(TMsOptions& options);

class TfmOptions : public TfmBaseDialog {
    Q_OBJECT
public:
    explicit TfmOptions(QWidget* parent = nullptr);
    void LoadFrom(const TMsOptions& options);
    void SaveTo(TMsOptions& options) const;
    QCheckBox *cbConfirmExit, *cbShowProjectLoadedMsg, *cbAskSaveProject, *cbAskLoadProject, *cbEnableAutoLogSaving;
    QLabel* laAutoLogDir;
    TcxDirectoryEdit* edAutoLogDir;

private:
    void UpdateLogControls();
};

struct TSelectProjectAnswer {
    bool Ok = false;
    std::string FileName;
    bool DontShowAgain = false;
    bool Browse = false;
};
TSelectProjectAnswer SelectProject(const TBaseAppClassFactory& factory, const TStringList& recent);

class TfmSelectProject : public TfmBaseDialog {
    Q_OBJECT
public:
    TfmSelectProject(const TBaseAppClassFactory& factory, const TStringList& recent, QWidget* parent = nullptr);
    QListWidget* tlRecentProjects;
    QTextEdit* reProjectDescription;
    QCheckBox* cbDontShowAgain;
    TSelectProjectAnswer Answer() const;

protected:
    bool alDialogUpdate() override;

private:
    void ShowSummary();
    const TBaseAppClassFactory& FFactory;
};

// The summary writer's two forms on a text editor: a bold title after an empty line (when the
// editor has text), and a line indented by four blanks; both in the window-text colour.
void AppendSummaryTitle(QTextEdit* edit, const std::string& text);
void AppendSummaryLine(QTextEdit* edit, const std::string& text);

// Answers OK with the chosen page index; -1 on cancel.
bool GotoWizardPage(const std::string& projectFile, const QStringList& captions, int& page, bool& dontShowAgain);

class TfmGotoWizardPage : public TfmBaseDialog {
    Q_OBJECT
public:
    TfmGotoWizardPage(const std::string& projectFile, const QStringList& captions, QWidget* parent = nullptr);
    int Chosen() const { return FChosen; }
    QLabel* laProjectLoaded;
    QCheckBox* cbDontShowAgain;

protected:
    bool alDialogUpdate() override;

private:
    int FChosen = -1;
};

class TConsoleOptionsFrame : public TBaseFrame {
    Q_OBJECT
public:
    explicit TConsoleOptionsFrame(QWidget* parent = nullptr);
    std::string ProjectFile() const;
    void SetProjectFile(const std::string& file);
    bool LogEnabled() const;
    std::string LogFile() const;
    void SetLogFile(const std::string& file);
    bool OpenLogAfterExecute() const;
    TcxFilenameEdit *edProjectFile, *edLogFile;
    QCheckBox *cbEnableLog, *cbOpenLogFile;
    QLabel* laLogFile;
};

bool CreateDesktopShortcut(const std::string& name, const std::string& projectFile, const std::string& logFile);

class TfmCreateDesktopShortcut : public TfmBaseDialog {
    Q_OBJECT
public:
    TfmCreateDesktopShortcut(const std::string& name, const std::string& projectFile, const std::string& logFile,
                             QWidget* parent = nullptr);
    QLineEdit* edShortcutName;
    TConsoleOptionsFrame* frConsoleOptions;
    // Writes the launcher; raises with a clear message on a bad name or a failed write.
    std::string WriteShortcut() const;

protected:
    bool alDialogUpdate() override;
    void done(int result) override;
};

using TSaveProjectCallback = std::function<bool(const std::string& fileName)>;
bool SaveProjectDialog(std::string& projectFile, TBaseOptions& options, const TSaveProjectCallback& save);

class TfmSaveProjectDialog : public TfmBaseDialog {
    Q_OBJECT
public:
    TfmSaveProjectDialog(const std::string& projectFile, TBaseOptions& options, TSaveProjectCallback save,
                         QWidget* parent = nullptr);
    TcxFilenameEdit* edProjectFile;
    QCheckBox *cbCreateShortcut, *cbScheduleTask, *cbDontShowAgain;
    std::string FileName() const;

protected:
    bool alDialogUpdate() override;
    void done(int result) override;

private:
    TBaseOptions& FOptions;
    TSaveProjectCallback FSave;
};

// The schedule-task program's arguments: the product id and the trimmed project file; the
// command line shows them as `%d "%s"`.
QStringList ScheduleTaskArguments(int productId, const std::string& projectFile);
QString ScheduleTaskParameters(int productId, const std::string& projectFile);
// Starts the program beside this one without waiting; raises when it is missing or fails.
void StartScheduleTaskProgram(int productId, const std::string& projectFile, const QString& folder = {});

} // namespace orvex
