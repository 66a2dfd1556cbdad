/*
 * Provides edit fields for a file name or a folder, each with a button that opens a chooser, and
 * the folder browser behind the latter. A click goes through the virtual DoButtonClick: the file
 * edit runs a file dialog, the folder edit a TcxBrowseFolder, and an accepted choice returns to
 * the field. Descendants call RebuildButtons in their constructors so that their own InitButton
 * picks the glyph. The browser's widgets live as long as one call of Execute, which sets the
 * member pointers to them and clears these afterwards.
 */
#include "framework/ui/FileEdits.h"

#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiGuard.h"
#include "framework/ui/UiText.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace orvex {

namespace {

// Empty stands for a folder that is not there, which Execute takes as the whole tree.
QString ExistingOrEmpty(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir() ? path : QString(); }
} // namespace

QString BrowseRootPath(TcxBrowseFolders root)
{
    using B = TcxBrowseFolders;
    switch (root) {
    case B::bfDesktop:
    case B::bfDesktopDirectory:
        return ExistingOrEmpty(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    case B::bfPersonal:
        return ExistingOrEmpty(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    case B::bfFonts:
        return ExistingOrEmpty(QStandardPaths::writableLocation(QStandardPaths::FontsLocation));
    case B::bfPrograms:
    case B::bfStartMenu:
        return ExistingOrEmpty(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
    case B::bfStartup:
        return ExistingOrEmpty(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart");
    case B::bfTemplates:
        return ExistingOrEmpty(QDir::homePath() + "/Templates");
    case B::bfRecycleBin:
        return ExistingOrEmpty(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files");
    default:
        return {}; // no such folder here: the whole tree
    }
}

QString GetProgramFolder()
{
    // The empty answer is tested first, because IncludeTrailingSlash would turn it into "/".
    const QString folder = Q(GetAppFolder());
    return folder.isEmpty() ? IncludeTrailingSlash(QDir::currentPath()) : IncludeTrailingSlash(folder);
}

QString IncludeTrailingSlash(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

std::pair<QString, QString> FileDialogStart(const QString& initialDir, const QString& fileName)
{
    // A given folder wins and the name is passed on unchanged, even with a path in it. Otherwise
    // "/home/a/b.txt" gives "/home/a" and "b.txt", while a bare "b.txt" gives an empty folder, and
    // ShowFileDialog then sets no directory.
    if (!initialDir.isEmpty())
        return {initialDir, fileName};
    const QFileInfo info(fileName);
    if (!fileName.contains(QLatin1Char('/')))
        return {QString(), fileName};
    return {info.path(), info.fileName()};
}

QString DialogFilter(const std::string& text)
{
    const QStringList parts = QString::fromStdString(text).split('|');
    QStringList filters;
    // Parts come in pairs of description and masks: "Web (*.htm)|*.htm;*.html|All|*.*" becomes
    // "Web (*.htm *.html);;All (*)". A mask in the description is cut off at " (" and rebuilt from
    // the second part. An odd last part is dropped, and a text without a bar gives an empty
    // filter.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i].section(" (", 0, 0) + " (" + QString(parts[i + 1]).replace(';', ' ').replace("*.*", "*") + ")";
    return filters.join(";;");
}

TcxCustomFilenameEdit::TcxCustomFilenameEdit(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    FEdit = new QLineEdit(this);
    FEdit->setObjectName("Edit");
    FButton = new QToolButton(this);
    FButton->setObjectName("Button");
    // A click on the button leaves the focus where it is, while focus given to the whole control
    // goes to the text field.
    FButton->setFocusPolicy(Qt::NoFocus);
    row->addWidget(FEdit, 1);
    row->addWidget(FButton);
    setFocusProxy(FEdit);
    connect(FEdit, &QLineEdit::textChanged, this, &TcxCustomFilenameEdit::textChanged);
    connect(FButton, &QToolButton::clicked, this, [this] { Guarded([this] { DoButtonClick(0); }); });
}

QString TcxCustomFilenameEdit::Text() const { return FEdit->text(); }
void TcxCustomFilenameEdit::SetText(const QString& text) { FEdit->setText(text); }

void TcxCustomFilenameEdit::SetupButton(int number)
{
    FButton->setProperty("glyphNumber", number);
    // A negative number means no glyph, so the button shows dots. Number 1 gets the hint for
    // saving, the others the one for browsing.
    if (number < 0) {
        FButton->setIcon(QIcon());
        FButton->setText("...");
        return;
    }
    FButton->setText(QString());
    FButton->setIcon(QIcon(QString(":/orvex/ui/CXBMP_BUTTON%1.png").arg(number)));
    FButton->setToolTip(Q(number == 1 ? GetNamedString("SSaveAs", "Save as") : GetNamedString("SBrowse", "Browse")));
}

void TcxCustomFilenameEdit::RebuildButtons()
{
    setUpdatesEnabled(false);
    InitButton();
    setUpdatesEnabled(true);
    update();
}

TcxFilenameEdit::TcxFilenameEdit(QWidget* parent) : TcxCustomFilenameEdit(parent)
{
    RebuildButtons();
}

void TcxFilenameEdit::InitButton() { SetupButton(FKind == TDialogKind::dkSave ? 1 : 0); }

void TcxFilenameEdit::SetKind(TDialogKind kind)
{
    if (kind == FKind)
        return;
    FKind = kind;
    RebuildButtons();
}

void TcxFilenameEdit::Assign(const TcxFilenameEdit& source)
{
    SetText(source.Text());
    Filter = source.Filter;
    InitialDir = source.InitialDir;
    DefaultExt = source.DefaultExt;
    Title = source.Title;
    Options = source.Options;
    // Goes through the setter, which picks a new glyph if the kind differs. OnButtonClick is not
    // copied.
    SetKind(source.Kind());
}

void TcxFilenameEdit::DoButtonClick(int index)
{
    // The handler runs before the dialog opens, so it can still change Filter, InitialDir and the
    // other settings.
    if (OnButtonClick)
        OnButtonClick(*this, index);
    ShowFileDialog();
}

void TcxFilenameEdit::ShowFileDialog()
{
    QFileDialog dialog(window(), Title);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Combined with the options already set, since setOptions replaces them and could otherwise
    // drop DontUseNativeDialog.
    dialog.setOptions(dialog.options() | Options);
    dialog.setAcceptMode(FKind == TDialogKind::dkSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet; opening demands an existing file.
    dialog.setFileMode(FKind == TDialogKind::dkSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!Filter.isEmpty())
        dialog.setNameFilters(Filter.split(QStringLiteral(";;")));
    const auto [folder, name] = FileDialogStart(InitialDir, FileName());
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (!name.isEmpty())
        dialog.selectFile(name);
    if (!DefaultExt.isEmpty())
        dialog.setDefaultSuffix(DefaultExt);
    if (ExecModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        SetText(dialog.selectedFiles().front());
}

TcxBrowseFolder::TcxBrowseFolder(QObject* owner) : QObject(owner) {}

void TcxBrowseFolder::DoInitialized()
{
    if (OnInitialized)
        OnInitialized(*this);
}

void TcxBrowseFolder::DoChange(const QString& path)
{
    if (OnChange)
        OnChange(*this, path);
}

QString TcxBrowseFolder::StatusText() const { return FStatus ? FStatus->text() : QString(); }
bool TcxBrowseFolder::OkEnabled() const { return FOk && FOk->isEnabled(); }
void TcxBrowseFolder::EnableOK(bool enabled)
{
    if (FOk)
        FOk->setEnabled(enabled);
}

void TcxBrowseFolder::SetSelection(const QString& path)
{
    if (!FTree)
        return;
    const QModelIndex index = FModel->index(path);
    if (!index.isValid())
        return;
    FTree->setCurrentIndex(index);
    FTree->scrollTo(index);
    // Called directly because currentChanged is silent when the index is already current; for a
    // new one the signal has run it as well, so OnChange can be called twice. An OnChange handler
    // must not call SetSelection unconditionally, or the calls recurse without end.
    SelectionChanged(index);
}

void TcxBrowseFolder::SelectionChanged(const QModelIndex& index)
{
    FLastSelectedPath = index.isValid() ? FModel->filePath(index) : QString();
    if (PathInStatus && FStatus) {
        QString text = FLastSelectedPath.trimmed();
        // A path of 60 characters is shown as its first 50 plus dots; FLastSelectedPath keeps it
        // whole.
        if (text.size() > 50)
            text = text.left(50) + "...";
        FStatus->setText(text);
    }
    // Only a real folder can be chosen.
    EnableOK(!FLastSelectedPath.isEmpty() && QFileInfo(FLastSelectedPath).isDir());
    // Comes last, so that a handler can overrule the OK state with EnableOK.
    DoChange(FLastSelectedPath);
}

bool TcxBrowseFolder::Execute()
{
    QWidget* ownerWindow = nullptr;
    if (auto* w = qobject_cast<QWidget*>(parent()))
        ownerWindow = w->window();
    QDialog dialog(ownerWindow);
    dialog.setObjectName("BrowseFolderDialog");
    dialog.setWindowTitle(Title.isEmpty() ? Q(GetNamedString("SBrowse", "Browse")) : Title);
    auto* box = new QVBoxLayout(&dialog);
    auto* title = new QLabel(Title, &dialog);
    title->setWordWrap(true);
    box->addWidget(title);
    FModel = new QFileSystemModel(&dialog);
    QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives;
    // Without the flag files are listed too, but SelectionChanged turns OK off for them.
    if (!(ViewFlags & bvFileSysDirsOnly))
        filters |= QDir::Files;
    FModel->setFilter(filters);
    const QString root = BrowseRootPath(RootFolder);
    FModel->setRootPath(root.isEmpty() ? QStringLiteral("/") : root);
    FTree = new QTreeView(&dialog);
    FTree->setObjectName("Folders");
    FTree->setModel(FModel);
    for (int c = 1; c < FModel->columnCount(); ++c)
        FTree->hideColumn(c);
    FTree->header()->hide();
    if (!root.isEmpty())
        FTree->setRootIndex(FModel->index(root));
    box->addWidget(FTree, 1);
    FStatus = new QLabel(&dialog);
    FStatus->setObjectName("Status");
    FStatus->setVisible(ViewFlags & bvStatusText);
    box->addWidget(FStatus);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    FOk = buttons->button(QDialogButtonBox::Ok);
    FOk->setEnabled(false);
    box->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Connected after setModel, because that call gives the tree a new selection model.
    connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, &dialog,
            [this](const QModelIndex& current) { Guarded([&] { SelectionChanged(current); }); });
    dialog.resize(360, 420);
    FDialog = &dialog;

    // Over the window in front: centred across, a quarter of its height down.
    if (QWidget* front = QApplication::activeWindow()) {
        const QRect g = front->frameGeometry();
        // A front window at left 100 and 1000 wide puts this 360-wide dialog at 420 (100 + 640 /
        // 2), so the size must be set before.
        dialog.move(g.left() + (g.width() - dialog.width()) / 2, g.top() + g.height() / 4);
    }
    QString start = Directory;
    // "/home/a/" becomes "/home/a"; the length test keeps the root "/" from becoming empty.
    while (start.size() > 1 && start.endsWith(QLatin1Char('/')))
        start.chop(1);
    if (!start.isEmpty() && QFileInfo(start).isDir())
        SetSelection(start);
    // Runs once the start folder is selected and the tree, status and OK button exist, so a
    // handler can change them before the dialog shows.
    DoInitialized();

    const bool chosen = ExecModal(dialog) == QDialog::Accepted && !FLastSelectedPath.isEmpty();
    FDialog = nullptr;
    FTree = nullptr;
    FModel = nullptr;
    FStatus = nullptr;
    FOk = nullptr;
    if (!chosen)
        return false;
    // A cancelled dialog leaves Directory as it was; after OK both paths end in a slash, "/home/a"
    // giving "/home/a/".
    Directory = IncludeTrailingSlash(FLastSelectedPath);
    FLastSelectedPath = Directory;
    return true;
}

TcxDirectoryEdit::TcxDirectoryEdit(QWidget* parent) : TcxCustomFilenameEdit(parent)
{
    Title = Q(GetNamedString("SBrowse", "Browse"));
    RebuildButtons();
}

void TcxDirectoryEdit::InitButton() { SetupButton(0); }

void TcxDirectoryEdit::DoButtonClick(int index)
{
    {
        TcxBrowseFolder browser(this);
        browser.ViewFlags = ViewFlags;
        browser.RootFolder = RootFolder;
        browser.PathInStatus = PathInStatus;
        browser.Title = Title;
        browser.Directory = Text().isEmpty() ? GetProgramFolder() : Text();
        if (browser.Execute())
            SetDirectory(browser.Directory);
    }
    // Runs after a cancelled choice too, once the browser is destroyed.
    if (OnButtonClick)
        OnButtonClick(*this, index);
}

} // namespace orvex
