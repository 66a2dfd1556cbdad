#pragma once
// The frame of a page-by-page wizard: pages with a header, Back/Next/Finish/Exit, an Options
// menu with the project commands and recent projects, the options file, loading and saving of
// project files, the start-up protocol for a project named on the command line, and the
// Summary page. Everything about databases comes from the derived form.
#include "framework/AppClassFactory.h"
#include "framework/ui/BaseForms.h"

#include <QEvent>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QToolButton;

namespace orvex {

class TBaseOptions;
class TWizardInfoPanel;
class TAPLinkLabel;

// The form's message to itself after it shows (0x701): open a recent project or the one named
// on the command line.
constexpr int WM_WIZARD_OPEN_PROJECT = 0x701;
constexpr int wpOpenProject = 0x4500;
constexpr int wpLoadCommandLineProject = 0x4501;

class TWizardMessage : public QEvent {
public:
    static QEvent::Type EventType();
    explicit TWizardMessage(int wParam) : QEvent(EventType()), WParam(wParam) {}
    int WParam;
};

class TfmBaseWizard : public TfmBase, public ISummaryWriter, public IFormHelpContext {
    Q_OBJECT
public:
    explicit TfmBaseWizard(QWidget* parent = nullptr);
    ~TfmBaseWizard() override;

    // The program's arguments after its name; the first names a project unless it starts with "-".
    void SetProgramArguments(const QStringList& arguments) { FArguments = arguments; }
    const std::string& CommandLineProject() const { return FCommandLineProject; }
    // The wParams this form posted to itself, in order (what a test sees of the protocol).
    const std::vector<int>& PostedMessages() const { return FPosted; }

    TBaseOptions& Options() const { return *FOptions; }
    const TBaseAppClassFactory& ClassFactory() const { return *FClassFactory; }
    TXMLStorage* LoadedProject() const { return FLoadedProject.get(); }
    const std::string& LoadedProjectFile() const { return FLoadedProjectFile; }

    // Pages: Welcome, the derived form's, Summary, Finish.
    QStackedWidget* Pages() const { return FPages; }
    QWidget* tsWelcome() const { return FWelcome; }
    QWidget* tsSummary() const { return FSummary; }
    QWidget* tsFinish() const { return FFinish; }
    int ActivePageIndex() const;
    QWidget* ActivePage() const;
    void SetActivePage(QWidget* page);
    // A page the derived form adds before the Summary page, with its caption and header comment.
    void InsertPage(QWidget* page, const QString& caption, const QString& comment);
    void SetPageVisible(QWidget* page, bool visible);
    bool IsPageVisible(QWidget* page) const;
    void SetPageCaption(QWidget* page, const QString& caption);
    // The header comment shown on the page.
    void SetPageComment(QWidget* page, const QString& comment);
    QString PageCaption(QWidget* page) const;
    QString PageComment(QWidget* page) const;
    TWizardInfoPanel* Header() const { return FHeader; }
    QTextEdit* SummaryEdit() const { return FSummaryEdit; }
    QPushButton* BackButton() const { return FBack; }
    QPushButton* NextButton() const { return FNext; }
    QToolButton* OptionsButton() const { return FOptionsButton; }
    QMenu* OptionsMenu() const { return FOptionsMenu; }
    QMenu* RecentMenu() const { return FRecentMenu; }
    QString WelcomeHeading() const;
    QString WelcomeHint() const;
    QString WelcomeVersion() const;
    bool WalkingPages() const { return FWalkingPages; }

    void NextPage();
    void PriorPage();
    void OpenProject();
    void LoadProjectFile(const std::string& fileName, bool fromCommandLine = false);
    bool SaveProject(const std::string& fileName);
    void SaveProjectAction();
    void OfferSaveProject();
    std::string GetDefaultProjectFileName() const;
    void BuildSummary();
    void DescribeProject();
    void MarkStepChanged();
    bool IsStepDirty() const;
    void FillRecentProjectsMenu();
    void SetMainMenuVisible(bool visible);
    void UpdateWizardActions();
    void Finish();

    // ISummaryWriter on the Summary page.
    void AddTitle(const std::string& text) override;
    void AddLine(const std::string& text) override;
    int GetHelpContext() const override;

protected:
    // The derived form's texts: what the Welcome page says it does, the project commands.
    void SetWelcomeHint(const QString& text);
    void SetProjectCommandCaptions(const QString& load, const QString& save);
    virtual bool PageNext() { return true; }
    virtual void SetWelcomeTexts();
    virtual void InitCaptionsAndDialogs();
    virtual void InitPages();
    virtual void LoadLogo();
    virtual void LoadOptions();
    virtual void SaveOptions();
    virtual int GetStepNumber() const { return ActivePageIndex(); }
    virtual bool CanFinish() const;
    virtual bool CanNext() const { return true; }
    // True while the form works inside a page's Next (it takes no page moves then).
    virtual bool InputLocked() const { return false; }
    virtual std::unique_ptr<TBaseOptions> CreateOptions() = 0;
    virtual std::unique_ptr<TBaseAppClassFactory> CreateClassFactory() = 0;
    virtual void RunFinish() = 0;
    virtual bool IsBusy() const = 0;
    virtual void ShowPreferences() = 0;
    virtual bool SaveToProject(TXMLStorage& project) = 0;
    virtual void LoadFromProject(TXMLStorage& project) = 0;
    // Captions of the pages one may go to, each with its page.
    virtual void FillGotoPages(QStringList& captions, std::vector<QWidget*>& pages) = 0;

    void InitializeForm() override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PostWizardMessage(int wParam);
    void PageChanged();
    void MoveToTopOfRecent(const std::string& fileName);
    void WalkTo(QWidget* target);

    std::unique_ptr<TBaseOptions> FOptions;
    std::unique_ptr<TBaseAppClassFactory> FClassFactory;
    std::unique_ptr<TXMLStorage> FLoadedProject;
    std::string FLoadedProjectFile;
    std::string FCommandLineProject;
    int FLastChangedStep = 0;
    bool FWalkingPages = false;
    QStringList FArguments;
    std::vector<int> FPosted;

    QLabel* FLogo;
    QToolButton* FOptionsButton;
    QMenu* FOptionsMenu;
    QMenu* FRecentMenu;
    TWizardInfoPanel* FHeader;
    QStackedWidget* FOuter; // the pages, or "Please Wait..." while walking
    QStackedWidget* FPages;
    QWidget *FWelcome, *FSummary, *FFinish;
    QLabel *FWelcomeHeading, *FWelcomeHint, *FWelcomeVersion;
    TAPLinkLabel *FCompanyLink, *FProductLink, *FSupportLink;
    QTextEdit* FSummaryEdit;
    QPushButton* FSummarySave;
    QPushButton *FBack, *FNext, *FExit, *FHelp;
    QAction *aLoadProject, *aSaveProject, *aNext, *aFinish;
    QStringList FCaptions;
    QStringList FComments;
    QWidget* FButtonPanel;
};

} // namespace orvex
