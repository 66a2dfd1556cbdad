/*
 * Runs a wizard window whose pages sit in one stack: Welcome first, inserted pages before Summary,
 * Finish last. The constructor builds the widgets; InitializeForm must follow before project
 * commands are used, as it creates the options and the class factory. A page change in the stack
 * signals PageChanged, which refreshes header and buttons. FCaptions has an entry for each page
 * and FComments one fewer, so both must change together with the stack. Loading passes a project
 * to LoadFromProject and may then walk forward to a chosen page; saving and the summary go the
 * other way, through SaveToProject.
 */
#include "wizard/BaseWizard.h"

#include "framework/BaseAppConsts.h"
#include "framework/BaseOptions.h"
#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "framework/XMLWriter.h"
#include "framework/ui/APLinkLabel.h"
#include "framework/ui/AboutF.h"
#include "framework/ui/FileEdits.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiGuard.h"
#include "framework/ui/UiText.h"
#include "framework/ui/WizInfoPanel.h"
#include "platform/shell/ShellExec.h"
#include "wizard/ProjectDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvex {

namespace {
// Bounds both the stored list and the menu built from it.
constexpr int kMaxRecent = 20;

// Gives an empty name when AppConsts returns null, so titles and messages can still be formatted.
std::string ProjectTypeName()
{
    const TBaseAppConsts* consts = AppConsts();
    return consts ? consts->ProjectTypeName() : std::string();
}

// With the type name "Demo" the default text gives "Demo Project Files (*.xml);;All Files (*)".
// The dialogs split it at ";;" into two filters, so a translation must keep that separator.
QString FileFilter()
{
    return Q(FormatNamedString("sProjectFileFilterQt", "%s Project Files (*.xml);;All Files (*)", ProjectTypeName()));
}
} // namespace

// registerEventType hands out a new number on each call. The static keeps the first one, so that
// posted messages and the test in event() agree.
QEvent::Type TWizardMessage::EventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// Leaves FOptions and FClassFactory to InitializeForm, because a virtual call made during
// construction wouldn't reach a derived class.
TfmBaseWizard::TfmBaseWizard(QWidget* parent) : TfmBase(parent)
{
    setObjectName("fmWizard");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setMinimumSize(652, 492);
    setMaximumSize(1280, 1024);
    resize(774, 582);
    // The first argument is the program itself; without it, front() is the candidate for a project
    // file in showEvent.
    FArguments = QCoreApplication::arguments().mid(1);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Left: the logo with the Options button at its foot.
    auto* left = new QWidget(this);
    left->setObjectName("paLeft");
    left->setFixedWidth(150);
    // A plain child widget doesn't paint its own palette background unless this is set, so the
    // colour chosen below would not show.
    left->setAutoFillBackground(true);
    QPalette lp = left->palette();
    lp.setColor(QPalette::Window, QColor(0, 0, 128));
    left->setPalette(lp);
    auto* leftBox = new QVBoxLayout(left);
    FLogo = new QLabel(left);
    FLogo->setObjectName("imLogo");
    FLogo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    leftBox->addWidget(FLogo, 1);
    FOptionsButton = new QToolButton(left);
    FOptionsButton->setObjectName("bOptions");
    FOptionsButton->setText(T("sOptionsButton", "&Options"));
    FOptionsButton->setPopupMode(QToolButton::InstantPopup);
    FOptionsButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    FOptionsButton->setMinimumWidth(110);
    leftBox->addWidget(FOptionsButton, 0, Qt::AlignHCenter);
    outer->addWidget(left);

    auto* right = new QWidget(this);
    auto* rightBox = new QVBoxLayout(right);
    rightBox->setContentsMargins(0, 0, 0, 0);
    rightBox->setSpacing(0);
    FHeader = new TWizardInfoPanel(right);
    FHeader->setObjectName("wipHeader");
    rightBox->addWidget(FHeader);

    // Index 0 holds the pages and index 1 the wait text. WalkTo switches between them by these
    // numbers, so the order of the two addWidget calls matters.
    FOuter = new QStackedWidget(right);
    FPages = new QStackedWidget(FOuter);
    FPages->setObjectName("pcWizard");
    auto* wait = new QLabel(T("sPleaseWait", "Please Wait..."), FOuter);
    QFont big = wait->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    wait->setFont(big);
    wait->setAlignment(Qt::AlignCenter);
    FOuter->addWidget(FPages);
    FOuter->addWidget(wait);
    rightBox->addWidget(FOuter, 1);

    // Welcome page.
    FWelcome = new QWidget;
    FWelcome->setObjectName("tsWelcome");
    auto* wl = new QGridLayout(FWelcome);
    wl->setContentsMargins(24, 24, 24, 24);
    FWelcomeHeading = new QLabel(FWelcome);
    FWelcomeHeading->setObjectName("laWelcomeHeading");
    QFont heading = FWelcomeHeading->font();
    heading.setPointSize(heading.pointSize() + 8);
    heading.setBold(true);
    FWelcomeHeading->setFont(heading);
    wl->addWidget(FWelcomeHeading, 0, 0, 1, 2);
    FWelcomeHint = new QLabel(FWelcome); // the derived form says what it moves where
    FWelcomeHint->setObjectName("laWelcomeHint");
    FWelcomeHint->setWordWrap(true);
    wl->addWidget(FWelcomeHint, 1, 0, 1, 2);
    wl->setRowMinimumHeight(2, 24);
    // Fills one grid row with a caption in column 0 and its value in column 1. Rows 0 to 2 are
    // taken by the heading, the hint and a gap.
    auto row = [&](int r, const char* key, const char* caption, QWidget* value) {
        wl->addWidget(new QLabel(T(key, caption), FWelcome), r, 0);
        wl->addWidget(value, r, 1);
    };
    FCompanyLink = new TAPLinkLabel(FWelcome);
    FProductLink = new TAPLinkLabel(FWelcome);
    FSupportLink = new TAPLinkLabel(FWelcome);
    FWelcomeVersion = new QLabel(FWelcome);
    FWelcomeVersion->setObjectName("laProductVersion");
    row(3, "sCompanyWebSite", "Company Web Site:", FCompanyLink);
    row(4, "sProductHomePage", "Product Home Page:", FProductLink);
    row(5, "sSupportCenter", "Support Center:", FSupportLink);
    row(6, "sProductVersion", "Product Version:", FWelcomeVersion);
    wl->setRowStretch(7, 1);
    wl->setColumnStretch(1, 1);

    // Summary page.
    FSummary = new QWidget;
    FSummary->setObjectName("tsSummary");
    auto* sl = new QVBoxLayout(FSummary);
    sl->addWidget(new QLabel(T("sSummaryLabel", "Summary:"), FSummary));
    FSummaryEdit = new QTextEdit(FSummary);
    FSummaryEdit->setObjectName("reSummary");
    FSummaryEdit->setReadOnly(true);
    sl->addWidget(FSummaryEdit, 1);
    FSummarySave = new QPushButton(FSummary);
    FSummarySave->setObjectName("bSaveProject");
    sl->addWidget(FSummarySave, 0, Qt::AlignRight);

    // Finish page.
    FFinish = new QWidget;
    FFinish->setObjectName("tsFinish");
    auto* fl = new QVBoxLayout(FFinish);
    auto* finishText = new QLabel(T("sFinishPage", "The process is running. Its progress is shown in the progress window."), FFinish);
    finishText->setWordWrap(true);
    fl->addWidget(finishText);
    fl->addStretch(1);

    // The three pages were created without a parent; addWidget makes the stack their owner. Their
    // indexes start as 0, 1 and 2, and inserted pages push the last two up.
    FPages->addWidget(FWelcome);
    FPages->addWidget(FSummary);
    FPages->addWidget(FFinish);
    // Entry i belongs to page i of the stack.
    FCaptions << T("sWelcomePage", "Welcome") << T("sSummaryPage", "Summary") << T("sFinishPageCaption", "Finish");
    // Welcome has no comment, so the entry for page i is at i - 1: Summary, page 1, uses entry 0.
    FComments << T("sSummaryComment", "Check the settings of the process and save them as a project if you wish.")
              << T("sFinishComment", "The process is running.");

    // Buttons.
    FButtonPanel = new QWidget(right);
    FButtonPanel->setObjectName("paButtons");
    auto* bl = new QHBoxLayout(FButtonPanel);
    bl->setContentsMargins(8, 8, 8, 8);
    FHelp = new QPushButton(T("sHelpButton", "&Help"), FButtonPanel);
    FHelp->hide();
    bl->addWidget(FHelp);
    bl->addStretch(1);
    FBack = new QPushButton(T("sBackButton", "< &Back"), FButtonPanel);
    FBack->setObjectName("bBack");
    FNext = new QPushButton(T("sNextButton", "&Next >"), FButtonPanel);
    FNext->setObjectName("bNext");
    FNext->setDefault(true);
    FExit = new QPushButton(T("sExitButton", "E&xit"), FButtonPanel);
    FExit->setObjectName("bExit");
    bl->addWidget(FBack);
    bl->addWidget(FNext);
    bl->addSpacing(12);
    bl->addWidget(FExit);
    // Lets eventFilter see double clicks on the panel without a widget class of its own.
    FButtonPanel->installEventFilter(this);
    rightBox->addWidget(FButtonPanel);
    outer->addWidget(right, 1);

    // Actions.
    aNext = new QAction(T("sNextButton", "&Next >"), this);
    // FNext isn't tied to aNext or aFinish by a signal; PageChanged copies the text of one or the
    // other onto the button.
    aFinish = new QAction(T("sFinishButton", "&Finish"), this);
    aLoadProject = new QAction(T("sLoadProject", "Load Project"), this);
    aSaveProject = new QAction(T("sSaveProject", "Save Project..."), this);
    // The button has no action of its own, so a new caption for the menu command is copied to it
    // here.
    connect(aSaveProject, &QAction::changed, FSummarySave, [this] { FSummarySave->setText(aSaveProject->text()); });
    FSummarySave->setText(aSaveProject->text());
    connect(FSummarySave, &QPushButton::clicked, this, [this] { Guarded([this] { SaveProjectAction(); }); });
    // One button serves both steps: on Summary and Finish it asks for the run, elsewhere for the
    // next page. Guarded wraps the handlers that can throw, since an exception must not escape
    // into Qt's event loop.
    connect(FNext, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            if (ActivePage() == FSummary || ActivePage() == FFinish)
                Finish();
            else
                NextPage();
        });
    });
    connect(FBack, &QPushButton::clicked, this, [this] { Guarded([this] { PriorPage(); }); });
    // Goes through closeEvent, so the options are saved on this way out too.
    connect(FExit, &QPushButton::clicked, this, [this] { close(); });
    connect(aLoadProject, &QAction::triggered, this, [this] { Guarded([this] { OpenProject(); }); });
    connect(aSaveProject, &QAction::triggered, this, [this] { Guarded([this] { SaveProjectAction(); }); });
    // Connected after the pages were added, because the first addWidget already changes the
    // current page and PageChanged would run on a half-built form.
    connect(FPages, &QStackedWidget::currentChanged, this, [this] { Guarded([this] { PageChanged(); }); });

    FOptionsMenu = new QMenu(this);
    FOptionsMenu->setObjectName("pmOptions");
    FOptionsMenu->addAction(aLoadProject);
    FOptionsMenu->addAction(aSaveProject);
    FRecentMenu = FOptionsMenu->addMenu(T("sRecentProjects", "Recent Projects"));
    // Filling the menu just before it opens picks up projects loaded or saved since the last time.
    connect(FRecentMenu, &QMenu::aboutToShow, this, [this] { Guarded([this] { FillRecentProjectsMenu(); }); });
    FOptionsMenu->addSeparator();
    connect(FOptionsMenu->addAction(T("sSendBugs", "Send Bugs or Suggestions...")), &QAction::triggered, this, [] {
        Guarded([] {
            if (const TBaseAppConsts* consts = AppConsts())
                OpenWithDesktop(consts->HelpdeskRequestURL());
        });
    });
    connect(FOptionsMenu->addAction(T("sAboutMenu", "About...")), &QAction::triggered, this,
            [] { Guarded([] { ShowAboutBox(); }); });
    FOptionsMenu->addSeparator();
    connect(FOptionsMenu->addAction(T("sPreferences", "Preferences")), &QAction::triggered, this,
            [this] { Guarded([this] { ShowPreferences(); }); });
    FOptionsButton->setMenu(FOptionsMenu);
}

TfmBaseWizard::~TfmBaseWizard() = default;

// Second stage of construction. Options and factory come first, since the page change started by
// InitPages already consults the busy state. Loading the options is the one step whose failure is
// caught here; an exception from another step reaches the caller.
void TfmBaseWizard::InitializeForm()
{
    FOptions = CreateOptions();
    FClassFactory = CreateClassFactory();
    InitPages();
    try {
        LoadOptions();
    } catch (const std::exception& e) {
        ShowError(e.what()); // the wizard starts with the defaults
    }
    SetWelcomeTexts();
    InitCaptionsAndDialogs();
    LoadLogo();
}

// Returns early without application constants and leaves the labels, including the version, as
// they are.
void TfmBaseWizard::SetWelcomeTexts()
{
    const TBaseAppConsts* consts = AppConsts();
    if (!consts)
        return;
    FWelcomeHeading->setText(Q(consts->ProductTitle()));
    auto link = [](TAPLinkLabel* label, const std::string& url) {
        label->URL = Q(url);
        label->setText(label->URL);
    };
    // Turns a failing lookup into an empty text, so that one missing address doesn't keep the
    // other links and the version from being set.
    auto safe = [](auto&& f) -> std::string {
        try {
            return f();
        } catch (const std::exception&) {
            return {};
        }
    };
    link(FCompanyLink, safe([&] { return consts->CompanyClass().HomeURL(); }));
    link(FProductLink, safe([&] { return consts->ProductHomeURL(); }));
    link(FSupportLink, safe([&] { return consts->CompanyClass().HelpdeskURL(); }));
    FWelcomeVersion->setText(Q(GetVersionText()));
}

QString TfmBaseWizard::WelcomeHeading() const { return FWelcomeHeading->text(); }
QString TfmBaseWizard::WelcomeHint() const { return FWelcomeHint->text(); }
void TfmBaseWizard::SetWelcomeHint(const QString& text) { FWelcomeHint->setText(text); }

void TfmBaseWizard::SetProjectCommandCaptions(const QString& load, const QString& save)
{
    aLoadProject->setText(load);
    aSaveProject->setText(save); // the Summary page's button follows
}
QString TfmBaseWizard::WelcomeVersion() const { return FWelcomeVersion->text(); }

void TfmBaseWizard::InitCaptionsAndDialogs() { setWindowTitle(Q(ApplicationTitle())); }

// setCurrentWidget signals only a real change. When Welcome is already current, PageChanged has to
// be called directly or the header and buttons would keep their initial state.
void TfmBaseWizard::InitPages()
{
    if (FPages->currentWidget() == FWelcome)
        PageChanged();
    else
        FPages->setCurrentWidget(FWelcome);
}

// Scales to fit 64 by 64 with the proportions kept: a 128 by 64 image becomes 64 by 32. If the
// resource isn't found the label stays empty.
void TfmBaseWizard::LoadLogo()
{
    const QPixmap logo(":/orvex/ui/MAINICON.png");
    if (!logo.isNull())
        FLogo->setPixmap(logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TfmBaseWizard::LoadOptions() { FOptions->Load(); }
void TfmBaseWizard::SaveOptions() { FOptions->Save(); }

// Being on Summary is part of the condition, so the run can't be started from another page or a
// second time from the Finish page.
bool TfmBaseWizard::CanFinish() const { return ActivePage() == FSummary && !IsBusy(); }

int TfmBaseWizard::ActivePageIndex() const { return FPages->currentIndex(); }
QWidget* TfmBaseWizard::ActivePage() const { return FPages->currentWidget(); }
void TfmBaseWizard::SetActivePage(QWidget* page) { FPages->setCurrentWidget(page); }

// Puts the page just before Summary, so pages appear in the order of the calls. The first one gets
// index 1, caption 1 and comment 0; the next gets 2, 2 and 1. The lists must be extended in the
// same call, or later pages would show their neighbours' texts.
void TfmBaseWizard::InsertPage(QWidget* page, const QString& caption, const QString& comment)
{
    const int at = FPages->indexOf(FSummary);
    FPages->insertWidget(at, page);
    FCaptions.insert(at, caption);
    FComments.insert(at - 1, comment);
    FHeader->SetComments(FComments);
}

// Stores a mark that NextPage and PriorPage respect. The page stays in the stack with its index,
// and SetActivePage can still show it.
void TfmBaseWizard::SetPageVisible(QWidget* page, bool visible) { page->setProperty("tabVisible", visible); }

// A page that was never marked has no such property and counts as visible.
bool TfmBaseWizard::IsPageVisible(QWidget* page) const
{
    const QVariant visible = page->property("tabVisible");
    return !visible.isValid() || visible.toBool();
}

// Ignores a widget that isn't in the stack, as indexOf then gives -1. For the active page the
// header must be rebuilt at once, because it holds a finished text.
void TfmBaseWizard::SetPageCaption(QWidget* page, const QString& caption)
{
    const int at = FPages->indexOf(page);
    if (at < 0)
        return;
    FCaptions[at] = caption;
    if (page == ActivePage())
        PageChanged();
}

// The limit is 1 rather than 0 because Welcome, page 0, has no comment; index -1 for an unknown
// widget is turned away by the same test.
void TfmBaseWizard::SetPageComment(QWidget* page, const QString& comment)
{
    const int at = FPages->indexOf(page);
    if (at < 1)
        return;
    FComments[at - 1] = comment;
    FHeader->SetComments(FComments);
}

// value() gives an empty string for an index outside the list, so an unknown widget needs no check
// here or in PageComment.
QString TfmBaseWizard::PageCaption(QWidget* page) const { return FCaptions.value(FPages->indexOf(page)); }
QString TfmBaseWizard::PageComment(QWidget* page) const { return FComments.value(FPages->indexOf(page) - 1); }

// Zero means that the page has no context of its own; the form's context is used then.
int TfmBaseWizard::GetHelpContext() const
{
    const int context = HelpContextOf(ActivePage());
    return context ? context : HelpContextOf(this);
}

// Brings header and buttons in line with the current page. It can be called again without a page
// change, as SetPageCaption does.
void TfmBaseWizard::PageChanged()
{
    const int index = ActivePageIndex();
    FHeader->setVisible(index > 0);
    FHeader->SetComments(FComments);
    // The header counts like FComments, without Welcome. On Welcome the value is -1, but the
    // header is hidden then.
    FHeader->SetPageIndex(index - 1);
    FHeader->SetCaption(Q(FormatNamedString("sWizardStep", "Step %d. %s", GetStepNumber(),
                                            FCaptions.value(index).toStdString())));
    const bool finishing = ActivePage() == FSummary || ActivePage() == FFinish;
    FNext->setText(finishing ? aFinish->text() : aNext->text());
    UpdateWizardActions();
}

// Back is off on page 0. Next follows CanFinish on Summary and Finish, and CanNext elsewhere.
// During a walk Back, Next and Options are turned off, because WalkTo handles user events between
// pages. FOptions is tested first, so IsBusy isn't asked here before InitializeForm has created
// the options.
void TfmBaseWizard::UpdateWizardActions()
{
    const bool busy = (FOptions && IsBusy()) || InputLocked();
    FBack->setEnabled(ActivePageIndex() > 0 && !busy && !FWalkingPages);
    const bool finishing = ActivePage() == FSummary || ActivePage() == FFinish;
    FNext->setEnabled(finishing ? (CanFinish() && !FWalkingPages) : (CanNext() && !FWalkingPages));
    FOptionsButton->setEnabled(!busy && !FWalkingPages);
    FOptionsMenu->setEnabled(!busy && !FWalkingPages);
}

// PageNext is asked before leaving and can keep the user on the page by returning false. If no
// visible page follows, the index stays as it was, which WalkTo relies on to notice that it is
// stuck.
void TfmBaseWizard::NextPage()
{
    if (InputLocked() || !PageNext())
        return;
    for (int i = ActivePageIndex() + 1; i < FPages->count(); ++i) {
        QWidget* page = FPages->widget(i);
        if (!IsPageVisible(page))
            continue; // hidden by the derived form
        FPages->setCurrentIndex(i);
        return;
    }
}

// Goes back without asking PageNext, so a page with unfinished input can still be left in this
// direction.
void TfmBaseWizard::PriorPage()
{
    if (InputLocked())
        return;
    for (int i = ActivePageIndex() - 1; i >= 0; --i) {
        QWidget* page = FPages->widget(i);
        if (!IsPageVisible(page))
            continue;
        FPages->setCurrentIndex(i);
        return;
    }
}

void TfmBaseWizard::Finish()
{
    if (!CanFinish())
        return;
    // The page change runs PageChanged before RunFinish starts, so the header and buttons already
    // belong to the Finish page.
    FPages->setCurrentWidget(FFinish);
    RunFinish();
}

// Remembers where settings last changed. With a change on page 2, IsStepDirty is false on page 1
// and true on page 2 and later ones, whose content may depend on it.
void TfmBaseWizard::MarkStepChanged() { FLastChangedStep = ActivePageIndex(); }
bool TfmBaseWizard::IsStepDirty() const { return ActivePageIndex() >= FLastChangedStep; }

// Queues the message instead of acting at once: showEvent calls this while the window is still
// being shown, and a modal dialog should wait for the event loop. postEvent takes ownership of the
// event, so it must come from new.
void TfmBaseWizard::PostWizardMessage(int wParam)
{
    FPosted.push_back(wParam);
    QCoreApplication::postEvent(this, new TWizardMessage(wParam));
}

// A project on the command line takes precedence over the question about recent projects.
void TfmBaseWizard::showEvent(QShowEvent* event)
{
    TfmBase::showEvent(event);
    FCommandLineProject.clear();
    // "a.xml" is taken as a project file, while "-x" is a switch and leaves the name empty. Only
    // the first argument is looked at.
    if (!FArguments.isEmpty() && !FArguments.front().isEmpty() && !FArguments.front().startsWith('-'))
        FCommandLineProject = FArguments.front().toStdString();
    if (!FCommandLineProject.empty())
        PostWizardMessage(wpLoadCommandLineProject);
    else if (FOptions && FOptions->AskLoadProject && FOptions->RecentProjects().Count() > 0)
        PostWizardMessage(wpOpenProject);
}

// Receives what PostWizardMessage queued. The command line case passes true, so the page choice is
// offered even if the user has switched it off.
bool TfmBaseWizard::event(QEvent* event)
{
    if (event->type() == TWizardMessage::EventType()) {
        const int wParam = static_cast<TWizardMessage*>(event)->WParam;
        Guarded([&] {
            if (wParam == wpOpenProject)
                OpenProject();
            else if (wParam == wpLoadCommandLineProject)
                LoadProjectFile(FCommandLineProject, true);
        });
        return true;
    }
    return TfmBase::event(event);
}

// A double click on the button panel throws a test exception inside Guarded, so it takes the same
// path as an error in a button handler.
bool TfmBaseWizard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FButtonPanel && event->type() == QEvent::MouseButtonDblClick) {
        Guarded([] { throw Exception(GetNamedString("sErrorReportTest", "Exception for error report testing!")); });
        return true;
    }
    return TfmBase::eventFilter(watched, event);
}

// The options may not exist yet if the window closes before InitializeForm.
void TfmBaseWizard::closeEvent(QCloseEvent* event)
{
    Guarded([this] {
        if (FOptions)
            SaveOptions();
    });
    TfmBase::closeEvent(event);
}

// Keeps each name once, newest first. With 20 entries a new name makes 21 and the oldest is
// dropped; a name already listed just moves up. The comparison is exact, so two spellings of one
// path are two entries.
void TfmBaseWizard::MoveToTopOfRecent(const std::string& fileName)
{
    TStringList& recent = FOptions->RecentProjects();
    // Runs from the end, because Delete shifts the later entries and a forward loop would skip
    // one.
    for (int i = recent.Count() - 1; i >= 0; --i)
        if (recent[i] == fileName)
            recent.Delete(i);
    recent.Insert(0, fileName);
    while (recent.Count() > kMaxRecent)
        recent.Delete(recent.Count() - 1);
}

// Offers the recent projects first and goes straight to the file dialog when there are none. The
// user can also ask to browse from the selection, which leads to the same dialog.
void TfmBaseWizard::OpenProject()
{
    bool browse = FOptions->RecentProjects().Count() == 0;
    bool dontAsk = false;
    std::string file;
    bool proceed = true;
    if (!browse) {
        const TSelectProjectAnswer answer = SelectProject(*FClassFactory, FOptions->RecentProjects());
        dontAsk = answer.DontShowAgain;
        proceed = answer.Ok;
        browse = answer.Ok && answer.Browse;
        file = answer.FileName;
    }
    if (proceed && browse) {
        QFileDialog dialog(this, Q(FormatNamedString("sOpenProjectFileTitle", "Open %s Project File", ProjectTypeName())));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setNameFilters(FileFilter().split(";;"));
        dialog.setDefaultSuffix("xml");
        // Only the folder of the default name is used, as the file to open has to exist already.
        dialog.setDirectory(QFileInfo(Q(GetDefaultProjectFileName())).path());
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return; // the don't-ask answer is not kept either
        file = dialog.selectedFiles().front().toStdString();
    }
    if (proceed && !file.empty())
        LoadProjectFile(file);
    // Cancelling the project selection also reaches this line, so its don't-ask answer is kept in
    // that case.
    FOptions->AskLoadProject = !dontAsk;
}

// Reads a project and hands it to the form if it is complete. A parser error becomes part of the
// warning below; any other exception leaves at once, before the folder and the recent list are
// updated.
void TfmBaseWizard::LoadProjectFile(const std::string& fileName, bool fromCommandLine)
{
    FLoadedProject = FClassFactory->CreateProject();
    // SaveProjectAction and OfferSaveProject later propose this name instead of a default one.
    FLoadedProjectFile = fileName;
    std::string error;
    try {
        FLoadedProject->LoadFromFile(fileName);
    } catch (const EXMLReaderException& e) {
        // The added line breaks keep the text non-empty even if the parser gives no message, which
        // matters because an empty string stands for success below.
        error = std::string(e.what()) + "\r\n\r\n";
    }
    const std::string shortName = QFileInfo(Q(fileName)).fileName().toStdString();
    // A file can parse well and still be refused as incomplete; the warning then has no parser
    // text in front.
    if (error.empty() && FClassFactory->IsProjectComplete(*FLoadedProject)) {
        LoadFromProject(*FLoadedProject);
        if (FOptions->LoadProjectMessage || fromCommandLine) {
            QStringList captions;
            std::vector<QWidget*> pages;
            FillGotoPages(captions, pages);
            int picked = -1;
            bool dontShow = false;
            // captions and pages run in parallel, so the picked caption's index also selects the
            // page. The initial -1 means no choice, and the range test guards the access to pages.
            if (GotoWizardPage(shortName, captions, picked, dontShow) && picked >= 0 && picked < int(pages.size()))
                WalkTo(pages[size_t(picked)]);
            FOptions->LoadProjectMessage = !dontShow;
        }
    } else {
        ShowWarning(error + FormatNamedString("sBrokenProject",
                                              "Can't load the \"%s\" file.\r\nIt's broken or isn't a correct %s Project File.",
                                              shortName, ProjectTypeName()));
    }
    // Runs after the warning as well as after a successful load.
    FOptions->ProjectDirectory = QFileInfo(Q(fileName)).path().toStdString();
    MoveToTopOfRecent(fileName);
}

// Moves forward with NextPage, so the pages on the way pass the same PageNext check as with a
// click. It stops at the target, at Summary, or where a page doesn't let it go on. The wait text
// covers the pages meanwhile.
void TfmBaseWizard::WalkTo(QWidget* target)
{
    FOuter->setCurrentIndex(1);
    FWalkingPages = true;
    bool failed = false;
    try {
        while (ActivePage() != target && ActivePage() != FSummary) {
            if (!CanNext())
                break;
            // Lets pending events, such as painting the wait text, be handled before the page's
            // checks run.
            QCoreApplication::processEvents();
            const int before = ActivePageIndex();
            NextPage();
            // PageNext refused, input was locked or no visible page follows. Without this test the
            // loop would never end.
            if (ActivePageIndex() == before) {
                failed = true;
                break;
            }
            QCoreApplication::processEvents();
        }
    } catch (...) {
        // Undoes the walking state before passing the exception on; otherwise the wait text would
        // stay and the buttons would remain off.
        FWalkingPages = false;
        FOuter->setCurrentIndex(0);
        throw;
    }
    // Must be cleared before UpdateWizardActions, which would otherwise leave Back, Next and
    // Options disabled.
    FWalkingPages = false;
    FOuter->setCurrentIndex(0);
    UpdateWizardActions();
    // A walk to Finish halts on Summary, because moving on with NextPage would show the last page
    // without calling RunFinish.
    if (!failed && target == FFinish && CanFinish())
        Finish();
}

// Falls back to the personal folder if no folder is stored or it no longer exists. With
// ProjectCounter 3 the name part is "Project3".
std::string TfmBaseWizard::GetDefaultProjectFileName() const
{
    std::string folder = FOptions->ProjectDirectory;
    if (folder.empty() || !QFileInfo(Q(folder)).isDir())
        folder = GetPersonalFolder();
    return JoinPath(folder, "Project" + std::to_string(FOptions->ProjectCounter), ".xml");
}

// Writes nothing and returns false when SaveToProject refuses. The folder and recent list are
// updated after SaveToFile, so an exception while writing leaves them alone.
bool TfmBaseWizard::SaveProject(const std::string& fileName)
{
    auto project = FClassFactory->CreateProject();
    if (!SaveToProject(*project))
        return false;
    project->SaveToFile(fileName);
    FOptions->ProjectDirectory = QFileInfo(Q(fileName)).path().toStdString();
    MoveToTopOfRecent(fileName);
    return true;
}

// Proposes the loaded file's own name and folder, or the default name if no project was loaded.
void TfmBaseWizard::SaveProjectAction()
{
    const QString start = Q(FLoadedProjectFile.empty() ? GetDefaultProjectFileName() : FLoadedProjectFile);
    QFileDialog dialog(this, Q(FormatNamedString("sSaveProjectFileTitle", "Save %s Project File", ProjectTypeName())));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(FileFilter().split(";;"));
    dialog.setDefaultSuffix("xml");
    dialog.setDirectory(QFileInfo(start).path());
    dialog.selectFile(QFileInfo(start).fileName());
    if (ExecModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        SaveProject(dialog.selectedFiles().front().toStdString());
}

// The dialog gets SaveProject as a callback. Once it reports success the counter moves on, so
// after "Project3" the next default is "Project4".
void TfmBaseWizard::OfferSaveProject()
{
    std::string file = FLoadedProjectFile.empty() ? GetDefaultProjectFileName() : FLoadedProjectFile;
    if (SaveProjectDialog(file, *FOptions, [this](const std::string& f) { return SaveProject(f); }))
        ++FOptions->ProjectCounter;
}

// Empties the text first, since DescribeProject only appends and a second visit would repeat the
// old summary.
void TfmBaseWizard::BuildSummary()
{
    FSummaryEdit->setUpdatesEnabled(false);
    FSummaryEdit->clear();
    FSummaryEdit->setUpdatesEnabled(true);
    DescribeProject();
}

// Collects the form's current settings in a temporary project, so the text shows what is set now
// rather than what was loaded. The form passes itself to the descriptor as the receiver, with
// AddTitle and AddLine writing to the edit.
void TfmBaseWizard::DescribeProject()
{
    auto project = FClassFactory->CreateProject();
    SaveToProject(*project);
    auto descriptor = FClassFactory->CreateProjectDescriptor();
    descriptor->Describe(*project, *this);
}

void TfmBaseWizard::AddTitle(const std::string& text) { AppendSummaryTitle(FSummaryEdit, text); }
void TfmBaseWizard::AddLine(const std::string& text) { AppendSummaryLine(FSummaryEdit, text); }

void TfmBaseWizard::FillRecentProjectsMenu()
{
    FRecentMenu->clear();
    const TStringList& recent = FOptions->RecentProjects();
    for (int i = 0; i < recent.Count() && i < kMaxRecent; ++i) {
        // The copy is captured by value: loading reorders the recent list, so a reference or an
        // index into it could mean another file by then.
        const std::string file = recent[i];
        connect(FRecentMenu->addAction(Q(file)), &QAction::triggered, this,
                [this, file] { Guarded([&] { LoadProjectFile(file); }); });
    }
}

// The Options button stands in for a main menu, so it is hidden while one is shown.
void TfmBaseWizard::SetMainMenuVisible(bool visible) { FOptionsButton->setVisible(!visible); }

} // namespace orvex
