/*
 * Exercises the file name edit, the directory edit and the folder browser through the dialogs they
 * open. A test queues a step with OnNextModal before the Click or Execute that opens the box; the
 * step runs inside that call, records what the dialog shows, and accepts or rejects it. The
 * results are compared after the call returns. The order matters, since a box that finds no queued
 * step fails the test.
 */
#include "framework/ui/testing/UiTesting.h"

#include "framework/ui/FileEdits.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

namespace orvex {
namespace {

using test::OnNextModal;

TEST(FileDialogStart, InitialFolderOrTheFileNamesFolder)
{
    struct Case {
        QString InitialDir, FileName, Folder, Name;
    };
    // An explicit initial folder wins, and the file name then keeps its full path (second row).
    // Without one, the name is split into folder and file; a bare name gives an empty folder.
    const Case cases[] = {
        {"", "/data/projects/shop.xml", "/data/projects", "shop.xml"},
        {"/start", "/data/projects/shop.xml", "/start", "/data/projects/shop.xml"},
        {"", "shop.xml", "", "shop.xml"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        const auto [folder, name] = FileDialogStart(c.InitialDir, c.FileName);
        EXPECT_EQ(folder, c.Folder) << c.FileName.toStdString();
        EXPECT_EQ(name, c.Name);
    }
}

TEST(FileNameEdit, DialogStartsInTheFilesFolderProposingItsNameAndTakesTheChoice)
{
    QTemporaryDir dir;
    const QString old = dir.filePath("old.xml");
    // Opening for writing creates the empty file on disk; the temporary QFile closes it at the end
    // of the statement.
    QFile(old).open(QIODevice::WriteOnly);
    TcxFilenameEdit edit;
    edit.SetFileName(old);
    edit.Filter = "Projects (*.xml)";
    QString startFolder, proposed;
    int clicks = 0;
    // Adding index + 1 makes button 0 count as 1, so a final total of 1 fits a single call for the
    // first button.
    edit.OnButtonClick = [&](TcxCustomFilenameEdit&, int index) { clicks += index + 1; };
    OnNextModal([&](QDialog& d) {
        auto& fd = static_cast<QFileDialog&>(d);
        startFolder = fd.directory().absolutePath();
        // This is the object name of the line edit inside Qt's own file dialog, so the step
        // depends on the dialog not being the platform's native one.
        proposed = fd.findChild<QLineEdit*>("fileNameEdit")->text();
        fd.selectFile(dir.filePath("new.xml"));
        // QFileDialog declares accept() protected. Calling it through QDialog, where it is public,
        // still runs the QFileDialog version because it is virtual.
        static_cast<QDialog&>(fd).accept();
    });
    edit.SetKind(TDialogKind::dkSave);
    edit.Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(startFolder, QDir(dir.path()).absolutePath());
    EXPECT_EQ(proposed, "old.xml");
    EXPECT_EQ(edit.FileName(), dir.filePath("new.xml"));
}

// The glyph number follows the kind, 0 at first and 1 for saving, and Assign carries both the kind
// and the filter to another edit.
TEST(FileNameEdit, KindChoosesTheButtonGlyph)
{
    TcxFilenameEdit edit;
    EXPECT_EQ(edit.Button()->property("glyphNumber").toInt(), 0);
    EXPECT_FALSE(edit.Button()->icon().isNull());
    edit.SetKind(TDialogKind::dkSave);
    EXPECT_EQ(edit.Button()->property("glyphNumber").toInt(), 1);
    TcxFilenameEdit copy;
    edit.Filter = "*.sql";
    copy.Assign(edit);
    EXPECT_EQ(copy.Kind(), TDialogKind::dkSave);
    EXPECT_EQ(copy.Filter, "*.sql");
}

TEST(DirectoryEdit, BrowsingStartsAtTheTextOrTheProgramFolderAndEndsWithASlash)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("sub");
    TcxDirectoryEdit edit;
    edit.SetDirectory(dir.filePath("sub") + "/");
    QString selected;
    OnNextModal([&](QDialog& d) {
        auto* tree = d.findChild<QTreeView*>("Folders");
        selected = tree->model()->data(tree->currentIndex(), QFileSystemModel::FilePathRole).toString();
        d.accept();
    });
    edit.Click();
    // The tree's model gives the path without a closing slash, while the edit's text must have one
    // after the choice.
    EXPECT_EQ(selected, dir.filePath("sub"));
    EXPECT_EQ(edit.Directory(), dir.filePath("sub") + "/");

    // Empty text: the program's folder; cancelling keeps the text.
    edit.SetDirectory("");
    OnNextModal([&](QDialog& d) {
        auto* tree = d.findChild<QTreeView*>("Folders");
        selected = tree->model()->data(tree->currentIndex(), QFileSystemModel::FilePathRole).toString();
        d.reject();
    });
    edit.Click();
    EXPECT_EQ(IncludeTrailingSlash(selected), GetProgramFolder());
    EXPECT_EQ(edit.Directory(), "");
}

TEST(BrowseFolder, MissingFolderStartsWithoutSelectionAndRootKeepsOneSlash)
{
    TcxBrowseFolder browser;
    browser.Directory = "/no/such/folder/";
    // Starts as true so that the false expected below proves that the callback ran.
    bool okAtStart = true;
    QString status;
    browser.OnInitialized = [&](TcxBrowseFolder& b) {
        // OK is read before the selection changes, so the value belongs to the missing folder;
        // choosing the root then gives the queued accept something to return.
        okAtStart = b.OkEnabled();
        b.SetSelection("/");
        status = b.StatusText();
    };
    OnNextModal([](QDialog& d) { d.accept(); });
    EXPECT_TRUE(browser.Execute());
    EXPECT_FALSE(okAtStart);
    EXPECT_EQ(status, "/");
    EXPECT_EQ(browser.Directory, "/");
}

TEST(BrowseFolder, LongPathsAreCutInTheStatusLine)
{
    QTemporaryDir dir;
    QString deep = dir.path();
    // Each round adds 24 characters, so the path has at least 144 and is well beyond the 50 that
    // the status line keeps before the dots.
    for (int i = 0; i < 6; ++i) {
        deep += "/folder_with_a_long_name";
        QDir().mkpath(deep);
    }
    TcxBrowseFolder browser;
    browser.Directory = deep;
    QString status;
    browser.OnInitialized = [&](TcxBrowseFolder& b) {
        status = b.StatusText();
    };
    OnNextModal([](QDialog& d) { d.reject(); });
    EXPECT_FALSE(browser.Execute());
    EXPECT_EQ(status, deep.left(50) + "...");
}

} // namespace
} // namespace orvex
