/*
 * Builds the modal dialogs around a project: application options, choosing a recent project with a
 * preview, jumping to a wizard page, creating a desktop shortcut and saving. The entry functions
 * create a form on the stack, run it through ExecModal and read the answer from its widgets before
 * the form is destroyed. Constructors build the widgets, and alDialogUpdate() decides from the
 * current input whether OK is enabled. Where accepting does real work, done() is overridden, so a
 * failure is reported and the dialog stays open. The save dialog can lead on to the shortcut
 * dialog and the scheduling program, both of which receive the file just saved.
 */
#include "wizard/ProjectDialogs.h"

#include "engine/MigrationOptions.h"
#include "framework/AppClassFactory.h"
#include "framework/BaseAppConsts.h"
#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "framework/ui/FileEdits.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiGuard.h"
#include "framework/ui/UiText.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace orvex {

namespace {

// Cuts white space at both ends only; spaces inside the text remain. The result is UTF-8.
std::string Trim(const QString& s) { return s.trimmed().toStdString(); }

// The application constants may not be set; the fallback word lets captions and filters be built
// without them.
std::string ProjectTypeName()
{
    const TBaseAppConsts* consts = AppConsts();
    return consts ? consts->ProjectTypeName() : std::string("Project");
}

// Shared by the console options and the save dialog, so both offer the same filter and extension.
// The dialog kind is left to the caller: the save dialog sets dkSave itself.
void SetProjectFileEdit(TcxFilenameEdit* edit)
{
    edit->Filter = DialogFilter(FormatNamedString("sProjectFileFilter", "%s Project Files (*.xml)|*.xml|All Files (*.*)|*.*",
                                                  ProjectTypeName()));
    edit->Title = Q(FormatNamedString("sSaveProjectFileTitle", "Save %s Project File", ProjectTypeName()));
    edit->DefaultExt = "xml";
}

// Lets a project descriptor write into a text edit through the writer interface. The edit is not
// owned and must outlive the writer.
class TEditSummaryWriter : public ISummaryWriter {
public:
    explicit TEditSummaryWriter(QTextEdit* edit) : FEdit(edit) {}
    void AddTitle(const std::string& text) override { AppendSummaryTitle(FEdit, text); }
    void AddLine(const std::string& text) override { AppendSummaryLine(FEdit, text); }

private:
    QTextEdit* FEdit;
};

void AppendSummary(QTextEdit* edit, const QString& text, bool bold)
{
    // A separate cursor on the document is used, so text goes to the end wherever the edit's own
    // cursor stands.
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setForeground(edit->palette().color(QPalette::WindowText));
    // An empty document already has one block; inserting another would leave a blank first line.
    if (!edit->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text, format);
}

} // namespace

// Puts a blank line before every title but the first. Title A, line x, title B give four blocks:
// "A", "    x", an empty one and "B".
void AppendSummaryTitle(QTextEdit* edit, const std::string& text)
{
    if (!edit->document()->isEmpty())
        AppendSummary(edit, QString(), false);
    AppendSummary(edit, Q(text), true);
}

void AppendSummaryLine(QTextEdit* edit, const std::string& text) { AppendSummary(edit, "    " + Q(text), false); }

// ---- options ----------------------------------------------------------------------------

TfmOptions::TfmOptions(QWidget* parent) : TfmBaseDialog(parent)
{
    setObjectName("fmOptions");
    setWindowTitle(T("sOptionsCaption", "Options"));
    auto* tabs = new QTabWidget(paDialog());
    auto* box = new QVBoxLayout(paDialog());
    box->addWidget(tabs);
    auto* messages = new QWidget;
    auto* m = new QVBoxLayout(messages);
    // The boxes are created without a parent; the page that holds the layout takes ownership, so
    // the pointers kept as members need no delete. The object name lets a box be found by name.
    auto check = [](QVBoxLayout* l, const char* name, const char* key, const char* text) {
        auto* c = new QCheckBox(T(key, text));
        c->setObjectName(name);
        l->addWidget(c);
        return c;
    };
    cbConfirmExit = check(m, "cbConfirmExit", "sConfirmExitOption", "Confirm exit from the application");
    cbShowProjectLoadedMsg = check(m, "cbShowProjectLoadedMsg", "sShowProjectLoadedOption",
                                   "Show message when project is loaded successfully");
    cbAskSaveProject = check(m, "cbAskSaveProject", "sAskSaveProjectOption",
                             "Propose to save the current project when export process is completed");
    cbAskLoadProject = check(m, "cbAskLoadProject", "sAskLoadProjectOption",
                             "Propose to load an existing project when application is started");
    m->addStretch(1);
    // In a tab caption a single "&" marks a shortcut key; the doubled one shows as one "&".
    tabs->addTab(messages, T("sConfirmationsPage", "Confirmations && Messages"));
    auto* logs = new QWidget;
    auto* l = new QVBoxLayout(logs);
    cbEnableAutoLogSaving = check(l, "cbEnableAutoLogSaving", "sEnableAutoLogOption", "Enable automatic log file saving");
    laAutoLogDir = new QLabel(T("sLogDirectory", "Log directory"));
    laAutoLogDir->setObjectName("laAutoLogDir");
    edAutoLogDir = new TcxDirectoryEdit;
    edAutoLogDir->setObjectName("edAutoLogDir");
    edAutoLogDir->Title = T("sBrowse", "Browse");
    l->addWidget(laAutoLogDir);
    l->addWidget(edAutoLogDir);
    l->addStretch(1);
    tabs->addTab(logs, T("sLogsPage", "Logs"));
    tabs->setCurrentIndex(0);
    connect(cbEnableAutoLogSaving, &QCheckBox::toggled, this, [this] { UpdateLogControls(); });
    resize(460, 260);
}

// The directory is only greyed, not cleared, so a typed path survives switching the log off and is
// still written by SaveTo().
void TfmOptions::UpdateLogControls()
{
    laAutoLogDir->setEnabled(cbEnableAutoLogSaving->isChecked());
    edAutoLogDir->setEnabled(cbEnableAutoLogSaving->isChecked());
}

void TfmOptions::LoadFrom(const TMsOptions& o)
{
    cbConfirmExit->setChecked(o.ConfirmExit);
    cbShowProjectLoadedMsg->setChecked(o.LoadProjectMessage);
    cbAskSaveProject->setChecked(o.AskSaveProject);
    cbAskLoadProject->setChecked(o.AskLoadProject);
    cbEnableAutoLogSaving->setChecked(o.EnableAutoLogSaving);
    edAutoLogDir->SetDirectory(Q(o.AutoLogDir));
    // toggled fires only when the state changes. Loading false into a box that is already
    // unchecked raises nothing, so the directory controls are brought in line here.
    UpdateLogControls();
}

// Writes only the fields shown on the two pages; the other members of the options keep their
// values. Storing them is left to ShowOptions().
void TfmOptions::SaveTo(TMsOptions& o) const
{
    o.ConfirmExit = cbConfirmExit->isChecked();
    o.LoadProjectMessage = cbShowProjectLoadedMsg->isChecked();
    o.AskSaveProject = cbAskSaveProject->isChecked();
    o.AskLoadProject = cbAskLoadProject->isChecked();
    o.EnableAutoLogSaving = cbEnableAutoLogSaving->isChecked();
    o.AutoLogDir = edAutoLogDir->Directory().toStdString(); // as typed
}

// The form edits copies held in its widgets, so a cancel leaves the options as they were. On OK
// the values must be copied back before Save(), which would otherwise work on the old ones.
bool ShowOptions(TMsOptions& options)
{
    TfmOptions form;
    form.LoadFrom(options);
    if (ExecModal(form) != QDialog::Accepted)
        return false;
    form.SaveTo(options);
    options.Save();
    return true;
}

// ---- select project ---------------------------------------------------------------------

TfmSelectProject::TfmSelectProject(const TBaseAppClassFactory& factory, const TStringList& recent, QWidget* parent)
    : TfmBaseDialog(parent), FFactory(factory)
{
    setObjectName("fmSelectProject");
    setWindowTitle(T("sSelectProjectCaption", "Open an existing Project file"));
    setSizeGripEnabled(true);
    auto* box = new QVBoxLayout(paDialog());
    auto* splitter = new QSplitter(Qt::Vertical, paDialog());
    auto* top = new QWidget;
    auto* t = new QVBoxLayout(top);
    t->setContentsMargins(0, 0, 0, 0);
    t->addWidget(new QLabel(T("sRecentProjectFiles", "Recent Project files")));
    tlRecentProjects = new QListWidget;
    tlRecentProjects->setObjectName("tlRecentProjects");
    t->addWidget(tlRecentProjects);
    auto* bottom = new QWidget;
    auto* b = new QVBoxLayout(bottom);
    b->setContentsMargins(0, 0, 0, 0);
    b->addWidget(new QLabel(T("sProjectSummary", "Project Summary")));
    reProjectDescription = new QTextEdit;
    reProjectDescription->setObjectName("reProjectDescription");
    reProjectDescription->setReadOnly(true);
    // Without wrapping each summary line keeps to one row, and a long path is reached by
    // scrolling.
    reProjectDescription->setLineWrapMode(QTextEdit::NoWrap);
    QPalette p = reProjectDescription->palette();
    p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
    reProjectDescription->setPalette(p);
    b->addWidget(reProjectDescription);
    splitter->addWidget(top);
    splitter->addWidget(bottom);
    box->addWidget(splitter, 1);
    cbDontShowAgain = new QCheckBox(T("sDontShowAgain", "Don't show this dialog again"));
    cbDontShowAgain->setObjectName("cbDontShowAgain");
    box->addWidget(cbDontShowAgain);

    // Row 0 is reserved for browsing and recent[i] sits at row i + 1, so recent[0] is row 1.
    // ShowSummary() and Answer() rely on this: adding another fixed row means changing both.
    tlRecentProjects->addItem(T("sMoreFiles", "More Files..."));
    for (int i = 0; i < recent.Count(); ++i)
        tlRecentProjects->addItem(Q(recent[i]));
    // Connected before row 0 is selected below, so that first selection already fills the
    // description.
    connect(tlRecentProjects, &QListWidget::currentRowChanged, this, [this] { Guarded([this] { ShowSummary(); }); });
    // Activating an item goes through the OK button instead of accepting directly; click() does
    // nothing while the button is disabled, so the rule in alDialogUpdate() holds here too.
    connect(tlRecentProjects, &QListWidget::itemActivated, this, [this] { bOk()->click(); });
    tlRecentProjects->setCurrentRow(0);
    tlRecentProjects->setFocus(); // the arrow keys move through the projects at once
    resize(520, 460);
}

void TfmSelectProject::ShowSummary()
{
    reProjectDescription->clear();
    const int row = tlRecentProjects->currentRow();
    // Row -1 means no selection and leaves the pane empty, row 0 shows the browse hint, and higher
    // rows name a project file.
    if (row <= 0) {
        if (row == 0)
            reProjectDescription->setPlainText(T("sBrowseFileDesc", "Browse for existing Project files"));
        return;
    }
    try {
        // The preview loads the file into a new project that lives only for this call, so moving
        // through the list does not touch a project open elsewhere. Each change of row reads a
        // file again.
        auto project = FFactory.CreateProject();
        project->LoadFromFile(tlRecentProjects->item(row)->text().toStdString());
        auto descriptor = FFactory.CreateProjectDescriptor();
        TEditSummaryWriter writer(reProjectDescription);
        descriptor->Describe(*project, writer);
    } catch (const std::exception& e) {
        // The colour must be set first, as it applies to text inserted afterwards. setPlainText()
        // then replaces whatever the descriptor had written before the failure, so no partial
        // summary stays beside the message.
        reProjectDescription->setTextColor(Qt::red);
        reProjectDescription->setPlainText(Q(e.what()));
    }
}

bool TfmSelectProject::alDialogUpdate()
{
    aOK()->setEnabled(tlRecentProjects->currentRow() >= 0);
    return true;
}

// The check box is reported even after a cancel, while Browse and FileName are filled only after
// OK. Callers should look at Ok first, then at Browse, and use FileName only when Browse is not
// set.
TSelectProjectAnswer TfmSelectProject::Answer() const
{
    TSelectProjectAnswer answer;
    answer.Ok = result() == QDialog::Accepted;
    answer.DontShowAgain = cbDontShowAgain->isChecked();
    if (answer.Ok) {
        const int row = tlRecentProjects->currentRow();
        if (row == 0)
            answer.Browse = true;
        else if (row > 0)
            answer.FileName = tlRecentProjects->item(row)->text().toStdString();
    }
    return answer;
}

TSelectProjectAnswer SelectProject(const TBaseAppClassFactory& factory, const TStringList& recent)
{
    TfmSelectProject form(factory, recent);
    // The return value is not needed: Answer() takes the outcome from the form's own result(),
    // which stays readable after the window is closed.
    ExecModal(form);
    return form.Answer();
}

// ---- go to page -------------------------------------------------------------------------

TfmGotoWizardPage::TfmGotoWizardPage(const std::string& projectFile, const QStringList& captions, QWidget* parent)
    : TfmBaseDialog(parent)
{
    setObjectName("fmGotoWizardPage");
    setWindowTitle(T("sGotoWizardPageCaption", "Go to Wizard Page"));
    auto* box = new QVBoxLayout(paDialog());
    // The text carries Windows line ends, and a translated one may too; they are reduced to plain
    // newlines for the label.
    laProjectLoaded = new QLabel(Q(FormatNamedString("sProjectLoadedSuccessfullyGoTo",
        "Project file %s has been successfully loaded.\r\nNow you are able to go to any Wizard page to view and modify "
        "the Project options and start the export process.", projectFile)).replace("\r\n", "\n"));
    laProjectLoaded->setObjectName("laProjectLoaded");
    laProjectLoaded->setWordWrap(true);
    box->addWidget(laProjectLoaded);
    box->addWidget(new QLabel(T("sSpecifyWizardPage", "Specify Wizard Page you wish to go to:")));
    auto* panel = new QWidget;
    panel->setObjectName("paPages");
    const int panelWidth = 420;
    // The panel has no layout, so its size is computed from the same figures as the button
    // positions. With 3 captions it is 98 high, and the buttons start at 8, 38 and 68, the last
    // ending at 92. The margin of 8 and the step of 30 also enter the dialog height below, so they
    // must change together.
    panel->setFixedSize(panelWidth, 8 + 30 * int(captions.size()));
    for (int i = 0; i < captions.size(); ++i) {
        auto* radio = new QRadioButton(captions[i], panel);
        radio->setObjectName(QString("rbPage%1").arg(i));
        radio->setGeometry(16, 8 + 30 * i, panelWidth - 32, 24);
        // The index is captured by value, as the loop variable is gone when the click comes.
        // clicked, unlike toggled, is not raised for the button that loses its mark. The choice is
        // stored before UpdateActions(), since alDialogUpdate() reads it.
        connect(radio, &QRadioButton::clicked, this, [this, i] { FChosen = i; UpdateActions(); });
    }
    box->addWidget(panel);
    cbDontShowAgain = new QCheckBox(T("sDoNotShowAgain", "Do not show this dialog again"));
    cbDontShowAgain->setObjectName("cbDontShowAgain");
    // Not shown, but it has to exist: GotoWizardPage() reads it after the dialog closes.
    cbDontShowAgain->hide();
    box->addWidget(cbDontShowAgain);
    box->addStretch(1);
    setFixedSize(panelWidth + 40, 8 + 30 * int(captions.size()) + 200);
    UpdateActions();
}

bool TfmGotoWizardPage::alDialogUpdate()
{
    aOK()->setEnabled(FChosen >= 0);
    return true;
}

bool GotoWizardPage(const std::string& projectFile, const QStringList& captions, int& page, bool& dontShowAgain)
{
    TfmGotoWizardPage form(projectFile, captions);
    // Accepting without a chosen page counts as a refusal. The caller then gets false and page -1,
    // while dontShowAgain is written in either case.
    const bool ok = ExecModal(form) == QDialog::Accepted && form.Chosen() >= 0;
    page = ok ? form.Chosen() : -1;
    dontShowAgain = form.cbDontShowAgain->isChecked();
    return ok;
}

// ---- console options and desktop shortcut -----------------------------------------------

TConsoleOptionsFrame::TConsoleOptionsFrame(QWidget* parent) : TBaseFrame(parent)
{
    setObjectName("frConsoleOptions");
    auto* form = new QFormLayout(this);
    edProjectFile = new TcxFilenameEdit;
    edProjectFile->setObjectName("edProjectFile");
    SetProjectFileEdit(edProjectFile);
    cbEnableLog = new QCheckBox(T("sEnableLog", "Enable log"));
    cbEnableLog->setObjectName("cbEnableLog");
    cbEnableLog->setChecked(true);
    laLogFile = new QLabel(T("sLogFile", "Log file"));
    edLogFile = new TcxFilenameEdit;
    edLogFile->setObjectName("edLogFile");
    edLogFile->SetKind(TDialogKind::dkSave);
    edLogFile->DefaultExt = "txt";
    edLogFile->Filter = DialogFilter(GetNamedString("sLogFileFilter", "Log Files (*.txt)|*.txt|All Files (*.*)|*.*"));
    // A default that the shortcut dialog overwrites through SetLogFile().
    edLogFile->SetFileName("log.txt");
    cbOpenLogFile = new QCheckBox(T("sOpenLogFile", "Open log file after execute"));
    cbOpenLogFile->setObjectName("cbOpenLogFile");
    cbOpenLogFile->setChecked(true);
    form->addRow(T("sProjectFile", "Project file"), edProjectFile);
    form->addRow(cbEnableLog);
    form->addRow(laLogFile, edLogFile);
    form->addRow(cbOpenLogFile);
    // The box was checked before this connection was made, which agrees with the controls being
    // enabled from the start. Switching the log off greys the fields but keeps their contents, so
    // LogFile() can return a name while LogEnabled() is false; readers must test both.
    connect(cbEnableLog, &QCheckBox::toggled, this, [this](bool on) {
        laLogFile->setEnabled(on);
        edLogFile->setEnabled(on);
        cbOpenLogFile->setEnabled(on);
    });
}

std::string TConsoleOptionsFrame::ProjectFile() const { return edProjectFile->FileName().toStdString(); }
void TConsoleOptionsFrame::SetProjectFile(const std::string& file) { edProjectFile->SetFileName(Q(file)); }
bool TConsoleOptionsFrame::LogEnabled() const { return cbEnableLog->isChecked(); }
std::string TConsoleOptionsFrame::LogFile() const { return edLogFile->FileName().toStdString(); }
void TConsoleOptionsFrame::SetLogFile(const std::string& file) { edLogFile->SetFileName(Q(file)); }
bool TConsoleOptionsFrame::OpenLogAfterExecute() const { return cbOpenLogFile->isChecked(); }

TfmCreateDesktopShortcut::TfmCreateDesktopShortcut(const std::string& name, const std::string& projectFile,
                                                   const std::string& logFile, QWidget* parent)
    : TfmBaseDialog(parent)
{
    setObjectName("fmCreateDesktopShortcut");
    setWindowTitle(T("sCreateShortcutCaption", "Create Shortcut on the Desktop"));
    auto* box = new QVBoxLayout(paDialog());
    auto* form = new QFormLayout;
    edShortcutName = new QLineEdit;
    edShortcutName->setObjectName("edShortcutName");
    form->addRow(T("sShortcutName", "Shortcut name"), edShortcutName);
    box->addLayout(form);
    auto* group = new QGroupBox(T("sConsoleOptionsGroup", " Console Application Options"));
    auto* g = new QVBoxLayout(group);
    frConsoleOptions = new TConsoleOptionsFrame(group);
    g->addWidget(frConsoleOptions);
    box->addWidget(group);
    std::string shortcut = name;
    // Without a given name one is made from the file and the product title: for
    // "/data/sales.v2.xml" and a product titled X it is "sales.v2 (X)", because completeBaseName()
    // drops only the last suffix.
    if (shortcut.empty()) {
        const TBaseAppConsts* consts = AppConsts();
        shortcut = FormatNamedString("sShortcutNameFmt", "%s (%s)", QFileInfo(Q(projectFile)).completeBaseName().toStdString(),
                                     consts ? consts->ProductTitle() : std::string());
    }
    edShortcutName->setText(Q(shortcut));
    frConsoleOptions->SetProjectFile(projectFile);
    // Replaces the default name of the frame even when logFile is empty; OK then waits for a file
    // name or for the log to be switched off.
    frConsoleOptions->SetLogFile(logFile);
    resize(480, 260);
    UpdateActions();
}

bool TfmCreateDesktopShortcut::alDialogUpdate()
{
    // The log file counts only while logging is on; with the log off an empty name does not hold
    // back OK.
    aOK()->setEnabled(!Trim(edShortcutName->text()).empty() && !frConsoleOptions->ProjectFile().empty() &&
                      (!frConsoleOptions->LogEnabled() || !frConsoleOptions->LogFile().empty()));
    return true;
}

std::string TfmCreateDesktopShortcut::WriteShortcut() const
{
    // front() below needs a non-empty name. OK stays disabled for a blank one; code that calls
    // this directly must ensure it. "a/b" and ".x" are refused, "a.b" is accepted.
    const std::string name = Trim(edShortcutName->text());
    // The name becomes a file name on the desktop: it may not lead anywhere else.
    if (name.find('/') != std::string::npos || name.front() == '.')
        throw Exception(FormatNamedString("sBadShortcutName",
            "The shortcut name \"%s\" cannot be used: it may not contain \"/\" or begin with \".\".", name));
    const TBaseAppConsts* consts = AppConsts();
    // The command line and the runner's file name both come from the constants, so there is
    // nothing to write without them. done() shows the message.
    if (!consts)
        throw Exception("The application's constants are not set.");
    const std::string commandLine = consts->BuildConsoleCommandLine(frConsoleOptions->ProjectFile(), frConsoleOptions->LogEnabled(),
                                                                    frConsoleOptions->LogFile(),
                                                                    frConsoleOptions->OpenLogAfterExecute());
    const std::string folder = GetAppFolder();
    return CreateShortcut(JoinPath(folder, consts->ConsoleRunnerFileName()), name, slDesktop, {}, folder, commandLine, {});
}

// QDialog routes both accepting and rejecting through done(), so the shortcut is written only for
// Accepted. On failure the base method is not reached and the user can correct the input and try
// again.
void TfmCreateDesktopShortcut::done(int result)
{
    if (result == QDialog::Accepted) {
        try {
            WriteShortcut();
        } catch (const std::exception& e) {
            ShowError(e.what());
            return; // stays open
        }
    }
    TfmBaseDialog::done(result);
}

bool CreateDesktopShortcut(const std::string& name, const std::string& projectFile, const std::string& logFile)
{
    TfmCreateDesktopShortcut form(name, projectFile, logFile);
    return ExecModal(form) == QDialog::Accepted;
}

// ---- save project -----------------------------------------------------------------------

QStringList ScheduleTaskArguments(int productId, const std::string& projectFile)
{
    // Each argument is a list entry of its own, so a path with spaces needs no quotes.
    return {QString::number(productId), Q(projectFile).trimmed()};
}

// The same two values as one string, with the path quoted: product 5 and " /p/my job.xml " give 5
// "/p/my job.xml". The path is substituted last, so a "%1" inside a file name is left as it is.
QString ScheduleTaskParameters(int productId, const std::string& projectFile)
{
    return QString("%1 \"%2\"").arg(productId).arg(Q(projectFile).trimmed());
}

void StartScheduleTaskProgram(int productId, const std::string& projectFile, const QString& folder)
{
    // GetAppFolder() is used as it comes and so has to end with a slash; a folder passed in gets
    // one added.
    const QString program = (folder.isEmpty() ? Q(GetAppFolder()) : folder + "/") + "Calvern";
    // Tested before the start, so a missing program gets its own message instead of the general
    // one below.
    if (!QFileInfo(program).isExecutable())
        throw Exception(FormatNamedString("sScheduleProgramMissing", "The task scheduling program %s was not found.",
                                          program.toStdString()));
    // The program runs detached and goes on after this application ends. Success here means only
    // that it was started, not that a task was created.
    if (!QProcess::startDetached(program, ScheduleTaskArguments(productId, projectFile)))
        throw Exception(FormatNamedString("sScheduleProgramFailed", "The task scheduling program %s could not be started.",
                                          program.toStdString()));
}

TfmSaveProjectDialog::TfmSaveProjectDialog(const std::string& projectFile, TBaseOptions& options,
                                           TSaveProjectCallback save, QWidget* parent)
    : TfmBaseDialog(parent), FOptions(options), FSave(std::move(save))
{
    setObjectName("fmSaveProjectDialog");
    setWindowTitle(T("sSaveProjectCaption", "Save Current Project"));
    SetHelpContext(this, 110);
    auto* box = new QVBoxLayout(paDialog());
    auto* hint = new QLabel(T("sSaveProjectHint", "You can save the current session to the project file for future using "
                                                  "with Wizard, Task Scheduler or Console Application."));
    hint->setWordWrap(true);
    box->addWidget(hint);
    auto* form = new QFormLayout;
    edProjectFile = new TcxFilenameEdit;
    edProjectFile->setObjectName("edProjectFile");
    edProjectFile->SetKind(TDialogKind::dkSave);
    SetProjectFileEdit(edProjectFile);
    edProjectFile->SetFileName(Q(projectFile));
    form->addRow(T("sProjectFile", "Project file"), edProjectFile);
    box->addLayout(form);
    cbCreateShortcut = new QCheckBox(T("sCreateShortcutOption",
        "Create a shortcut on the Desktop to start this project using the Console Application"));
    cbCreateShortcut->setObjectName("cbCreateShortcut");
    cbCreateShortcut->setIcon(QIcon(":/orvex/ui/MAINICON.png"));
    cbScheduleTask = new QCheckBox(Q(FormatNamedString("sScheduleTaskFmt", "Schedule a task for %s to perform this project",
                                                       ProjectTypeName())));
    cbScheduleTask->setObjectName("cbScheduleTask");
    cbDontShowAgain = new QCheckBox(T("sDoNotShowAgain", "Do not show this dialog again"));
    cbDontShowAgain->setObjectName("cbDontShowAgain");
    box->addWidget(cbCreateShortcut);
    box->addWidget(cbScheduleTask);
    box->addStretch(1);
    box->addWidget(cbDontShowAgain);
    // Only the caption changes; the action still accepts the dialog, and saving happens in done().
    aOK()->setText(T("sSaveButton", "&Save"));
    resize(520, 230);
    UpdateActions();
}

std::string TfmSaveProjectDialog::FileName() const { return Trim(edProjectFile->FileName()); }

// FileName() is trimmed, so a name made of spaces alone keeps the button disabled.
bool TfmSaveProjectDialog::alDialogUpdate()
{
    aOK()->setEnabled(!FileName().empty());
    return true;
}

// The order matters: the file is saved first, because the shortcut and the scheduled task both
// refer to it by name. A further press of the button after a failure runs all the steps again, the
// save included.
void TfmSaveProjectDialog::done(int result)
{
    if (result == QDialog::Accepted) {
        try {
            const std::string file = FileName();
            // A callback that returns false keeps the dialog open without a message from here.
            // With no callback set the save is skipped and the steps below still run.
            if (FSave && !FSave(file))
                return;
            // The empty name makes the shortcut dialog build one from the project file. Its result
            // is ignored, so cancelling the shortcut neither undoes the save nor stops the
            // scheduling step.
            if (cbCreateShortcut->isChecked())
                CreateDesktopShortcut({}, file, JoinPath(FOptions.LogDirectory, "log.txt"));
            if (cbScheduleTask->isChecked()) {
                const TBaseAppConsts* consts = AppConsts();
                // Without the application constants the product number passed on is 0.
                StartScheduleTaskProgram(consts ? consts->ProductId() : 0, file);
            }
        } catch (const std::exception& e) {
            ShowError(e.what());
            return; // stays open; what was done before the failure stands
        }
    }
    TfmBaseDialog::done(result);
}

bool SaveProjectDialog(std::string& projectFile, TBaseOptions& options, const TSaveProjectCallback& save)
{
    TfmSaveProjectDialog form(projectFile, options, save);
    const bool ok = ExecModal(form) == QDialog::Accepted;
    // Both outputs change only after a successful save; a box ticked before a cancel has no
    // effect. The file name is the trimmed one the callback received. The box is worded as "do not
    // show", hence the negation. The options are changed in memory, and Save() is not called on
    // them here.
    if (ok) {
        projectFile = form.FileName();
        options.AskSaveProject = !form.cbDontShowAgain->isChecked();
    }
    return ok;
}

} // namespace orvex
