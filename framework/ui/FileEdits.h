#pragma once
// Edits for a file or folder name with a browse button: the file edit opens Qt's open or save
// dialog, the folder edit a folder browser whose root can be one of the desktop's folders.
#include <QDialog>
#include <QFileDialog>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>

class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QToolButton;
class QTreeView;
class QFileSystemModel;

namespace orvex {

enum class TDialogKind { dkOpen, dkSave };

enum class TcxBrowseFolders {
    bfControlPanel, bfDesktop, bfDesktopExpanded, bfDesktopDirectory, bfFavorites, bfFonts, bfMyComputer,
    bfNetwork, bfNetworkNeighborhood, bfPersonal, bfPrograms, bfPrinters, bfRecent, bfRecycleBin, bfSendto,
    bfStartMenu, bfStartup, bfTemplates
};

enum TcxBrowseViewFlag : unsigned {
    bvBrowseForComputer = 0x1000, bvBrowseForPrinter = 0x2000, bvDontGoBelowDomain = 0x2,
    bvFileSysAncestors = 0x8, bvFileSysDirsOnly = 0x1, bvStatusText = 0x4
};
using TcxBrowseViewFlags = unsigned;

// The folder a root stands for here; empty means the whole tree.
QString BrowseRootPath(TcxBrowseFolders root);
// The program's folder with a trailing '/', else the current folder.
QString GetProgramFolder();
// The path with one trailing '/'.
QString IncludeTrailingSlash(const QString& path);
// A file edit's filter, "Name (*.xml);;All Files (*)", from the "text|pattern|..." form of the
// keyed texts.
QString DialogFilter(const std::string& text);

// Where a file dialog starts and the name it proposes: InitialDir and the whole file name
// when InitialDir is set, else the file name's folder and its file part.
std::pair<QString, QString> FileDialogStart(const QString& initialDir, const QString& fileName);

class TcxCustomFilenameEdit : public QWidget {
    Q_OBJECT
public:
    explicit TcxCustomFilenameEdit(QWidget* parent = nullptr);

    QString Text() const;
    void SetText(const QString& text);
    QLineEdit* Edit() const { return FEdit; }
    QToolButton* Button() const { return FButton; }
    // Fired with the button index before the edit's own browsing.
    std::function<void(TcxCustomFilenameEdit&, int index)> OnButtonClick;

signals:
    void textChanged(const QString& text);

protected:
    virtual void InitButton() = 0;
    virtual void DoButtonClick(int index) = 0;
    // A negative number gives an ellipsis button, else the glyph of that number (0 open, 1 save).
    void SetupButton(int number);
    void RebuildButtons();

private:
    QLineEdit* FEdit;
    QToolButton* FButton;
};

class TcxFilenameEdit : public TcxCustomFilenameEdit {
    Q_OBJECT
public:
    explicit TcxFilenameEdit(QWidget* parent = nullptr);

    QString DefaultExt, Filter, InitialDir, Title;
    QFileDialog::Options Options;
    TDialogKind Kind() const { return FKind; }
    void SetKind(TDialogKind kind);
    QString FileName() const { return Text(); }
    void SetFileName(const QString& name) { SetText(name); }
    void Assign(const TcxFilenameEdit& source);
    void ShowFileDialog();
    void Click() { DoButtonClick(0); }

protected:
    void InitButton() override;
    void DoButtonClick(int index) override;

private:
    TDialogKind FKind = TDialogKind::dkOpen;
};

class TcxBrowseFolder : public QObject {
    Q_OBJECT
public:
    explicit TcxBrowseFolder(QObject* owner = nullptr);

    QString Directory;
    QString Title;
    TcxBrowseViewFlags ViewFlags = bvFileSysDirsOnly | bvStatusText;
    bool PathInStatus = true;
    TcxBrowseFolders RootFolder = TcxBrowseFolders::bfDesktopExpanded;
    std::function<void(TcxBrowseFolder&)> OnInitialized;
    std::function<void(TcxBrowseFolder&, const QString& path)> OnChange;

    // Shows the browser; true when a folder was chosen (Directory then ends in '/').
    bool Execute();
    QString LastSelectedPath() const { return FLastSelectedPath; }
    QDialog* Dialog() const { return FDialog; }
    QString StatusText() const;
    bool OkEnabled() const;
    void SetSelection(const QString& path);

protected:
    virtual void DoInitialized();
    virtual void DoChange(const QString& path);

private:
    void EnableOK(bool enabled);
    void SelectionChanged(const QModelIndex& index);
    QDialog* FDialog = nullptr;
    QTreeView* FTree = nullptr;
    QFileSystemModel* FModel = nullptr;
    QLabel* FStatus = nullptr;
    QPushButton* FOk = nullptr;
    QString FLastSelectedPath;
};

class TcxDirectoryEdit : public TcxCustomFilenameEdit {
    Q_OBJECT
public:
    explicit TcxDirectoryEdit(QWidget* parent = nullptr);

    QString Directory() const { return Text(); }
    void SetDirectory(const QString& folder) { SetText(folder); }
    TcxBrowseViewFlags ViewFlags = bvFileSysDirsOnly | bvStatusText;
    bool PathInStatus = true;
    TcxBrowseFolders RootFolder = TcxBrowseFolders::bfDesktopExpanded;
    QString Title;
    void Click() { DoButtonClick(0); }

protected:
    void InitButton() override;
    void DoButtonClick(int index) override;
};

} // namespace orvex
