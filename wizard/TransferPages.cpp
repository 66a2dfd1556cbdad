// The wizard's data pages (Tables to Copy Data, Additional SQL Scripts, Data Copy Options), the
// mapping between the pages and a project, the transfer run and the detailed log.
#include "wizard/Wizard.h"

#include "engine/Encodings.h"
#include "engine/ImportEngine.h"
#include "engine/MigrationOptions.h"
#include "engine/MsDBConvertor.h"
#include "engine/MsEngine.h"
#include "engine/MsSqlDatabase.h"
#include "engine/ProjectInfo.h"
#include "framework/BaseAppConsts.h"
#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiGuard.h"
#include "framework/ui/UiText.h"
#include "metadata/CoreMeta.h"
#include "metadata/FieldTypes.h"
#include "metadata/PasswordCoding.h"
#include "platform/base/TextLines.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsTables.h"
#include "wizard/ConnectFrames.h"
#include "wizard/DetailedLog.h"
#include "wizard/MsConnectFrames.h"
#include "wizard/ObjectTree.h"
#include "wizard/Progress.h"
#include "wizard/SourceObjectsFrame.h"
#include "framework/sqledit/SqlEditor.h"
#include "wizard/TablesToCopyFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <climits>

namespace orvex {

namespace {

// Used for captions and must work before any product constants are registered: when AppConsts
// answers null, the plain server name stands in.
std::string DestinationName()
{
    const TBaseAppConsts* consts = AppConsts();
    return consts ? consts->DestinationServerName() : std::string("SQL Server");
}

// Answers whether a script holds anything to run. Characters up to the space, such as tabs and
// line breaks, count as blank, so "\r\n\t" gives false and so does an empty text. A script of
// comments alone counts as filled, since the text is not parsed.
bool HasNonBlankLine(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > ' ')
            return true;
    return false;
}

// Replaces whatever the list held with the text's lines. Together with LinesToText it carries
// editor text into a project and back.
void TextToLines(const QString& text, TStringList& lines)
{
    lines.Clear();
    for (std::string& line : SplitTextLines(S(text)))
        lines.Add(std::move(line));
    // a final line break stays, so the editor shows the text as it was typed
    if (text.endsWith('\n') || text.endsWith('\r'))
        lines.Add(std::string());
}

// Puts a line break between lines and none after the last one. A list of "a", "b" and an empty
// line therefore gives "a\nb\n", which is how the empty line TextToLines adds for a final break
// turns back into that break.
QString LinesToText(const TStringList& lines)
{
    QStringList out;
    for (int i = 0; i < lines.Count(); ++i)
        out << Q(lines[i]);
    return out.join('\n');
}

// A user-script editor: the SQL editor frame, in the SQL Server dialect until the source's is known.
TSQLEditFrame* NewScriptEditor(QWidget* parent, const char* name)
{
    auto* editor = Named(new TSQLEditFrame(parent), name);
    editor->SetSQLDialect(sqlMSSQL2K);
    return editor;
}

QString EditorText(const TSQLEditFrame* editor) { return editor->seSQLEdit()->text(); }

// Cursor kept as the hourglass while a page does its work.
struct TWaitCursor {
    // Qt keeps override cursors on a stack, so these objects may nest as long as each push has its
    // one pop. The pop sits in the destructor so that an exception thrown by the page's work also
    // gives the cursor back.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Pages

void TfmWizard::BuildDataPages()
{
    // Tables to Copy Data.
    {
        auto* l = new QVBoxLayout(tsDataTables);
        DataTablesFrame = new TDataTablesFrame(tsDataTables);
        const std::string dest = DestinationName();
        // With the fallback strings and the fallback server name the captions read "SQL Server
        // Table Name" and "SQL Server Field Name".
        DataTablesFrame->SetDestinationCaptions(Q(FormatNamedString("sDestTableNameFmt", "%s Table Name", dest)),
                                                Q(FormatNamedString("sDestFieldNameFmt", "%s Field Name", dest)));
        l->addWidget(DataTablesFrame);
    }
    // Additional SQL Scripts: the tree of the four scripts and a page for each.
    {
        auto* l = new QHBoxLayout(tsScripts);
        tlScripts = Named(new QTreeWidget(tsScripts), "tlScripts");
        tlScripts->setHeaderLabels({T("sScriptType", "Script Type")});
        tlScripts->setMaximumWidth(220);
        // The order in which pages are added here is a contract: the hint is index 0 and the four
        // scripts are 1 to 4. InitDataPages stores these numbers in the tree nodes and
        // ShowScriptPage uses them as the stack index, so a page added in between shifts both.
        pcScripts = Named(new QStackedWidget(tsScripts), "pcScripts");
        laScriptsHint = Named(new QLabel(T("sScriptsHint",
            "This step allows you to define additional SQL scripts to be executed on the Source and Target databases, "
            "BEFORE the import process starts and AFTER the import process has finished. \r\n\r\nFor example you can "
            "clear the destination tables' data before the import starts, or you can clear the source tables' data "
            "after the import will be finished."), pcScripts), "laScriptsHint");
        laScriptsHint->setWordWrap(true);
        laScriptsHint->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        pcScripts->addWidget(laScriptsHint);
        // Builds one script page and hands the editor back through the reference to the wizard's
        // member. The abort box is optional: a null pointer for it leaves the box out, and
        // abortName is then not read.
        auto scriptPage = [this](const char* key, const char* caption, TSQLEditFrame*& editor, const char* name,
                                 QCheckBox** abort, const char* abortName) {
            auto* page = new QWidget(pcScripts);
            auto* pl = new QVBoxLayout(page);
            pl->setContentsMargins(0, 0, 0, 0);
            pl->addWidget(new QLabel(T(key, caption), page));
            editor = NewScriptEditor(page, name);
            pl->addWidget(editor, 1);
            if (abort) {
                *abort = Named(new QCheckBox(T("sAbortOnScriptError", "Abort import process on script execution error"), page),
                               abortName);
                pl->addWidget(*abort);
            }
            pcScripts->addWidget(page);
            // Each edit runs the page update again, because the bold mark in the tree depends on
            // whether the script has any content.
            editor->OnChange = [this](TSQLEditFrame&) { ShowScriptPage(); };
        };
        scriptPage("sSourceBeforeScript", " Source database before import SQL script:", seSourceBeforeScript,
                   "seSourceBeforeScript", &cbSourceAbortOnError, "cbSourceAbortOnError");
        // The two "after" scripts get no abort box; only the scripts that run before the import
        // offer that choice.
        scriptPage("sSourceAfterScript", " Source dabase after import SQL script:", seSourceAfterScript,
                   "seSourceAfterScript", nullptr, nullptr);
        scriptPage("sDestBeforeScript", " Destination database before import SQL script:", seDestBeforeScript,
                   "seDestBeforeScript", &cbDestAbortOnError, "cbDestAbortOnError");
        scriptPage("sDestAfterScript", " Destination database after import SQL script:", seDestAfterScript,
                   "seDestAfterScript", nullptr, nullptr);
        l->addWidget(tlScripts);
        l->addWidget(pcScripts, 1);
        // Connected once all four editors exist, because ShowScriptPage reads every one of them
        // whichever node is chosen.
        connect(tlScripts, &QTreeWidget::currentItemChanged, this, [this] { ShowScriptPage(); });
    }
    // Data Copy Options.
    {
        QWidget* p = tsDataOptions;
        auto* l = new QVBoxLayout(p);
        auto* gbImport = Named(new QGroupBox(T("sDataImportOptions", " Data Import Options "), p), "gbDataImportOptions");
        auto* gi = new QGridLayout(gbImport);
        seRecordsInBlock = Named(new QSpinBox(gbImport), "seRecordsInBlock");
        // The range has to be set before the value. A QSpinBox starts with 0 to 99 and would cut
        // the default of 100 down to 99.
        seRecordsInBlock->setRange(0, INT_MAX);
        seRecordsInBlock->setValue(100);
        cbCommitData = Named(new QCheckBox(T("sCommitDataAfter", "Commit data after"), gbImport), "cbCommitData");
        cbCommitData->setChecked(true);
        seCommitBlockCount = Named(new QSpinBox(gbImport), "seCommitBlockCount");
        seCommitBlockCount->setRange(1, INT_MAX);
        // Going by the labels, the defaults of 100 records in a block and 10 blocks put a commit
        // after every 1000 records.
        seCommitBlockCount->setValue(10);
        cbRollbackOnError = Named(new QCheckBox(T("sRollbackOnError", "Rollback on error"), gbImport), "cbRollbackOnError");
        cbTrimTrailingSpaces = Named(new QCheckBox(T("sTrimTrailingSpaces", "Trim trailing spaces in the output of fixed CHAR field type"),
                                                   gbImport), "cbTrimTrailingSpaces");
        cbTrimTrailingSpaces->setChecked(true);
        cbCommentBlocks = Named(new QCheckBox(T("sCommentBlocks", "Add comment for each block of records"), gbImport), "cbCommentBlocks");
        cbCommentBlocks->setChecked(true);
        cbExtractPictures = Named(new QCheckBox(T("sExtractPictures", "Extract pictures (BMP, JPG) from MS Access OLE Object fields"),
                                                gbImport), "cbExtractPictures");
        cbExtractPictures->setChecked(true);
        cbWriteSQLLog = Named(new QCheckBox(T("sWriteSQLLog", "Write SQL statements to log file"), gbImport), "cbWriteSQLLog");
        rbLogFailedOnly = Named(new QRadioButton(T("sLogFailedOnly", "Write failed only SQL statements"), gbImport), "rbLogFailedOnly");
        rbLogAll = Named(new QRadioButton(T("sLogAll", "Write all SQL statements"), gbImport), "rbLogAll");
        rbLogFailedOnly->setChecked(true);
        laLogFile = Named(new QLabel(T("sLogFile", "Log file"), gbImport), "laLogFile");
        edLogFile = Named(new QLineEdit(gbImport), "edLogFile");
        gi->addWidget(new QLabel(T("sRecordsInBlock", "Records in data block"), gbImport), 0, 0);
        gi->addWidget(seRecordsInBlock, 0, 1);
        gi->addWidget(cbCommitData, 1, 0);
        auto* commitRow = new QHBoxLayout;
        commitRow->addWidget(seCommitBlockCount);
        commitRow->addWidget(new QLabel(T("sBlocks", "blocks"), gbImport));
        commitRow->addStretch(1);
        gi->addLayout(commitRow, 1, 1);
        gi->addWidget(cbRollbackOnError, 2, 0, 1, 3);
        gi->addWidget(cbTrimTrailingSpaces, 3, 0, 1, 3);
        gi->addWidget(cbCommentBlocks, 4, 0, 1, 3);
        gi->addWidget(cbExtractPictures, 5, 0, 1, 3);
        gi->addWidget(cbWriteSQLLog, 6, 0, 1, 3);
        auto* logRow = new QHBoxLayout;
        logRow->addSpacing(20);
        logRow->addWidget(rbLogFailedOnly);
        logRow->addWidget(rbLogAll);
        logRow->addStretch(1);
        gi->addLayout(logRow, 7, 0, 1, 3);
        auto* fileRow = new QHBoxLayout;
        fileRow->addSpacing(20);
        fileRow->addWidget(laLogFile);
        fileRow->addWidget(edLogFile, 1);
        gi->addLayout(fileRow, 8, 0, 1, 3);
        gi->setColumnStretch(2, 1);

        auto* gbSource = Named(new QGroupBox(T("sSourceDatabaseOptions", " Source Database Options "), p), "gbSourceDatabaseOptions");
        auto* gs = new QGridLayout(gbSource);
        cbUseTransactions = Named(new QCheckBox(T("sUseTransactions", "Use transactions"), gbSource), "cbUseTransactions");
        cbIsolationLevel = Named(new QComboBox(gbSource), "cbIsolationLevel");
        // Starts disabled because transactions are off by default; UpdateDataOptionControls
        // enables it together with the "Use transactions" box.
        cbIsolationLevel->setEnabled(false);
        cbForwardOnly = Named(new QCheckBox(T("sForwardOnlyCursor", "Use forward-only cursor to load source data"), gbSource), "cbForwardOnly");
        cbCharset = Named(new QComboBox(gbSource), "cbCharset");
        cbRaiseErrorOnInvalidChars = Named(new QCheckBox(T("sRaiseErrorOnInvalidChars", "Raise error on invalid characters"), gbSource),
                                           "cbRaiseErrorOnInvalidChars");
        cbRaiseErrorOnInvalidChars->setChecked(true);
        cbRaiseErrorOnInvalidChars->setEnabled(false);
        laCharsetHint = Named(new QLabel(T("sCharsetHint",
            "Please specify proper encoding for non-Unicode data in your source database. Otherwise some national chars "
            "may be imported incorrectly. You can enable 'Raise error on invalid characters' option to make sure you "
            "select right encoding value and all your string data is imported correctly."), gbSource), "laCharsetHint");
        laCharsetHint->setWordWrap(true);
        gs->addWidget(cbUseTransactions, 0, 0);
        gs->addWidget(new QLabel(T("sIsolationLevel", "Transaction isolation level"), gbSource), 0, 1);
        gs->addWidget(cbIsolationLevel, 0, 2);
        gs->addWidget(cbForwardOnly, 1, 0, 1, 3);
        gs->addWidget(new QLabel(T("sDatabaseCharset", "Database character set"), gbSource), 2, 0);
        gs->addWidget(cbCharset, 2, 1);
        gs->addWidget(cbRaiseErrorOnInvalidChars, 2, 2);
        gs->addWidget(laCharsetHint, 3, 0, 1, 3);
        l->addWidget(gbImport);
        l->addWidget(gbSource);
        l->addStretch(1);

        connect(cbWriteSQLLog, &QCheckBox::toggled, this, [this] { UpdateLogControls(); });
        // These three boxes decide which other controls are usable, so they share one update
        // method that works the whole state out again instead of one handler for each box.
        for (QCheckBox* cb : {cbCommitData, cbRollbackOnError, cbUseTransactions})
            connect(cb, &QCheckBox::toggled, this, [this] { UpdateDataOptionControls(); });
        connect(cbCharset, &QComboBox::currentIndexChanged, this, [this] { UpdateDataOptionControls(); });
        // The source can change while the wizard is on earlier pages, so the picture option is
        // settled each time the options page is entered. Without a source database it is treated
        // like any source other than Access.
        connect(Pages(), &QStackedWidget::currentChanged, this, [this] {
            if (ActivePage() != tsDataOptions)
                return;
            // OLE Object pictures exist only in Access sources.
            const bool access = FSourceDatabase && FSourceDatabase->ServerKind == skAccess;
            cbExtractPictures->setEnabled(access);
            // Disabling alone would leave the default tick in place, and SaveToProject reads the
            // tick without looking at whether the box is enabled.
            if (!access)
                cbExtractPictures->setChecked(false);
        });
    }
    // Transfer Data Log.
    {
        // The finish page arrives with a layout that already has contents. The cast relies on that
        // layout being a QVBoxLayout; the same layout object is emptied and used again, since a
        // widget that has a layout does not accept a second one.
        auto* fl = static_cast<QVBoxLayout*>(tsFinish()->layout());
        // takeAt hands over the item but not its widget, so both are deleted here. For spacers the
        // widget is null and deleting it does nothing. The loop ends when takeAt answers null on
        // the emptied layout.
        while (QLayoutItem* item = fl->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        fl->addWidget(new QLabel(T("sLogLabel", "Log:"), tsFinish()));
        meTransferDataLog = Named(new QTextEdit(tsFinish()), "meTransferDataLog");
        meTransferDataLog->setReadOnly(true);
        meTransferDataLog->setLineWrapMode(QTextEdit::NoWrap);
        fl->addWidget(meTransferDataLog, 1);
        auto* row = new QHBoxLayout;
        btSaveDetailedLog = Named(new QPushButton(T("sSaveDetailedLog", "Save Detailed Log"), tsFinish()), "btSaveDetailedLog");
        btSaveProject = Named(new QPushButton(T("sSaveProjectAction", "Save Data Import Project..."), tsFinish()), "btSaveProject");
        row->addStretch(1);
        row->addWidget(btSaveDetailedLog);
        row->addWidget(btSaveProject);
        fl->addLayout(row);
        connect(btSaveDetailedLog, &QPushButton::clicked, this, [this] { Guarded([this] { SaveDetailedLogAction(); }); });
        connect(btSaveProject, &QPushButton::clicked, this, [this] { SaveProjectAction(); });
    }
}

// Second half of the set-up: fills the lists that BuildDataPages left empty and brings the
// controls into a matching state. It needs the controls and editors to exist already.
void TfmWizard::InitDataPages()
{
    {
        // Clearing and filling the combo changes its current index several times. The signals are
        // held back so the dependent controls are not updated on half-filled lists; the update
        // follows once, after this block.
        const QSignalBlocker block(cbCharset);
        cbCharset->clear();
        // Index 0 must stay the "Unknown" entry. UpdateDataOptionControls, SaveToProject and
        // LoadFromProject all take index 0 to mean that no character set is chosen.
        cbCharset->addItem(T("sUnknown", "Unknown"));
        std::vector<std::string> names;
        GetEncodingNames(names);
        for (const std::string& name : names)
            cbCharset->addItem(Q(name));
        cbCharset->setCurrentIndex(0);
    }
    UpdateDataOptionControls();
    // The script tree: the two databases, each with its before and after script.
    tlScripts->clear();
    // Adds a node at the top level when the parent is null, otherwise below the parent. The number
    // kept under Qt::UserRole is the page's index in pcScripts.
    const auto add = [this](QTreeWidgetItem* parent, const std::string& text, int page) {
        auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tlScripts);
        node->setText(0, Q(text));
        node->setData(0, Qt::UserRole, page);
        return node;
    };
    // The database nodes hold no script of their own, so they point to page 0, the hint.
    QTreeWidgetItem* source = add(nullptr, GetNamedString("sSourceDatabase", "Source database"), 0);
    add(source, GetNamedString("sBeforeImportScript", "Before import"), 1);
    add(source, GetNamedString("sAfterImportScript", "After import"), 2);
    QTreeWidgetItem* dest = add(nullptr, FormatNamedString("sDestDatabaseFmt", "%s database", MsEngine().GetServerName()), 0);
    add(dest, GetNamedString("sBeforeImportScript", "Before import"), 3);
    add(dest, GetNamedString("sAfterImportScript", "After import"), 4);
    tlScripts->expandAll();
    tlScripts->setCurrentItem(source);
    // One bar manager is shared by the tables frame and the four editors. The wizard is its parent
    // and so deletes it.
    auto* bars = new TBarManager(this);
    DataTablesFrame->SetBarManager(bars);
    for (TSQLEditFrame* editor : {seSourceBeforeScript, seSourceAfterScript, seDestBeforeScript, seDestAfterScript})
        editor->SetBarManager(bars);
    // Called directly so that the page, the editors' enabled state and the bold marks are right
    // even if selecting the node above raised no change signal.
    ShowScriptPage();
}

// Brings the right side and the tree in line with the selected node and the scripts' texts. It
// runs on a change of node as well as on each edit, so it must not change an editor's text itself,
// or it would call itself again.
void TfmWizard::ShowScriptPage()
{
    QTreeWidgetItem* node = tlScripts->currentItem();
    // With no current node, for instance while the tree is being cleared, the hint page is shown.
    const int page = node ? node->data(0, Qt::UserRole).toInt() : 0;
    pcScripts->setCurrentIndex(page);
    TSQLEditFrame* editors[] = {seSourceBeforeScript, seSourceAfterScript, seDestBeforeScript, seDestAfterScript};
    // Only the editor on the visible page is enabled. The array starts at 0 while script pages
    // start at 1, so page 3 enables editors[2], the destination's "before" script; page 0 disables
    // all four.
    for (int i = 0; i < 4; ++i)
        editors[i]->setEnabled(page == i + 1);
    // A script that holds something shows its node in bold.
    for (int r = 0; r < tlScripts->topLevelItemCount(); ++r) {
        QTreeWidgetItem* root = tlScripts->topLevelItem(r);
        for (int c = 0; c < root->childCount(); ++c) {
            QTreeWidgetItem* leaf = root->child(c);
            // The stored page number less one is the index in editors. The range check below keeps
            // a node that carries some other number from reading outside the array.
            const int at = leaf->data(0, Qt::UserRole).toInt() - 1;
            QFont font = leaf->font(0);
            font.setBold(at >= 0 && at < 4 && HasNonBlankLine(EditorText(editors[at])));
            leaf->setFont(0, font);
        }
    }
    tlScripts->viewport()->update();
}

// Works out the dependent controls from the boxes' present state, so it can be called at any time
// and in any number. Callers that change several options call it once more at the end, because a
// box set to the value it already has sends no signal.
void TfmWizard::UpdateDataOptionControls()
{
    // Rollback on error and committing by blocks exclude each other, and rollback wins. Unticking
    // the commit box sends its own signal and enters this method again; the inner call finds
    // nothing left to change, so it ends there. Unticking rollback later enables the commit box
    // but does not tick it again.
    if (cbRollbackOnError->isChecked())
        cbCommitData->setChecked(false);
    cbCommitData->setEnabled(!cbRollbackOnError->isChecked());
    // Reads the enabled state set on the line before, so the order of the two matters.
    seCommitBlockCount->setEnabled(cbCommitData->isEnabled() && cbCommitData->isChecked());
    cbIsolationLevel->setEnabled(cbUseTransactions->isEnabled() && cbUseTransactions->isChecked());
    // Checking for invalid characters needs a known encoding. Without one the box is not just
    // disabled but unticked, so a saved project does not carry the option along.
    const bool charset = cbCharset->currentIndex() > 0;
    cbRaiseErrorOnInvalidChars->setEnabled(charset);
    if (!charset)
        cbRaiseErrorOnInvalidChars->setChecked(false);
}

// Fits the two source editors to the connected database: the SQL dialect, and completion words
// made of the dialect's keywords and the source's tables. The destination editors keep the SQL
// Server dialect they were created with.
void TfmWizard::SetupSourceScriptEditors()
{
    // Indexed by the source's ServerKind, so the order must follow those values. The table has
    // eleven entries, 0 to 10; a kind of 3 gives sqlOracle and a kind of 10 gives sqlFirebird2.
    // When a kind is added, the bound below has to grow with the table.
    static const TSQLDialect dialects[] = {sqlStandard, sqlMSSQL2K, sqlMSSQL2K,     sqlOracle, sqlInterbase75, sqlMySQL5,
                                           sqlPostgreSQL, sqlStandard, sqlStandard, sqlDB2,    sqlFirebird2};
    // Without a source the kind is 0, which gives standard SQL, as does any kind outside the
    // table.
    const int kind = FSourceDatabase ? FSourceDatabase->ServerKind : 0;
    const TSQLDialect dialect = kind >= 0 && kind <= 10 ? dialects[kind] : sqlStandard;
    QStringList tables;
    if (FSourceDatabase)
        for (TCoreTable* table : FSourceDatabase->Tables())
            tables << Q(table->GetQualifiedName(false));
    for (TSQLEditFrame* editor : {seSourceBeforeScript, seSourceAfterScript}) {
        editor->SetSQLDialect(dialect);
        QStringList words;
        // The highlighter belongs to the dialect, so it is asked only after the dialect has been
        // set. It may be absent or have no keyword list, and then the tables alone are offered.
        // The keywords come as one string with spaces between them.
        if (editor->SQLHighlighter())
            if (const char* keywords = editor->SQLHighlighter()->keywords(1))
                words = QString::fromLatin1(keywords).split(' ', Qt::SkipEmptyParts);
        editor->AutoCompleteItems = words + tables;
    }
}

// ---------------------------------------------------------------------------------------------
// Moving on

void TfmWizard::GetDatabaseScriptLines(TStringList& lines) const
{
    lines.Clear();
    for (const QString& line : seSQLScript->Lines())
        lines.Add(S(line));
}

// Hands the frame everything it needs to build its rows. Without a loaded project the cast gives
// null, and the rows then get no saved settings. Errors pass through to DataPagesAfterNext; the
// hourglass is gone by the time its message appears, because wait is destroyed while the exception
// unwinds.
void TfmWizard::FillDataTablesPage()
{
    TWaitCursor wait;
    DataTablesFrame->FillDataTables(FSourceDatabase.get(), FModelDestination.get(), IsScriptMode(), IsDataOnly(),
                                    dynamic_cast<TProjectInfo*>(LoadedProject()), FRunDestination.get());
}

// Does the work of these pages when the user moves on. The result false keeps the wizard on the
// page, while handled tells the caller whether the page was one of those dealt with here.
bool TfmWizard::DataPagesNext(QWidget* page, bool& handled)
{
    handled = false;
    // The online destination of the tables to copy takes the frame's settings.
    if (page == tsTransferType && !IsScriptMode())
        DestinationFrame->AssignToDatabase(*FModelDestination);
    // Leaving the tables page prepares the pages after it: options that do not fit the chosen road
    // are switched off first, then the rows are checked.
    if (page == tsDataTables) {
        handled = true;
        const bool online = !IsScriptMode();
        cbWriteSQLLog->setEnabled(online);
        cbRollbackOnError->setEnabled(online);
        // A script run executes nothing on a server, so the log of executed statements and the
        // rollback make no sense there. They are unticked as well as disabled because
        // SaveToProject stores the ticks.
        if (!online) {
            cbWriteSQLLog->setChecked(false);
            cbRollbackOnError->setChecked(false);
        }
        cbCommentBlocks->setVisible(!online);
        if (online)
            cbCommentBlocks->setChecked(false);
        // Both updates are called directly, since the lines above may have changed no tick and so
        // sent no signal. They run before the rows are checked, so the options are consistent even
        // when the check stops the move.
        UpdateLogControls();
        UpdateDataOptionControls();
        if (!DataTablesFrame->ValidateDataTables())
            return false;
        // The editors are set up again only when something earlier has changed; building the word
        // list walks through all source tables.
        if (IsStepDirty()) {
            TWaitCursor wait;
            SetupSourceScriptEditors();
        }
        return true;
    }
    if (page == tsDataOptions) {
        // The options page is the last one with settings, so the summary is built on leaving it,
        // when every choice is known.
        handled = true;
        BuildSummary();
        return true;
    }
    return true;
}

// Fills the tables list once the step just left has succeeded. Leaving Transfer Type on the
// data-only road always builds it again, because the destination may be another one. After the
// script page it is built only when a step has changed or there are no rows, which keeps the
// user's choices when going back and forth.
bool TfmWizard::DataPagesAfterNext(QWidget* page)
{
    const bool fill = (page == tsTransferType && IsDataOnly()) ||
                      (page == tsDatabaseScript && (IsStepDirty() || DataTablesFrame->RowCount() == 0));
    if (!fill)
        return true;
    try {
        FillDataTablesPage();
    } catch (const std::exception& e) {
        // A failure to open or read a database is shown to the user and answered with false
        // instead of leaving the wizard through an exception.
        ShowError(e.what());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The project

bool TfmWizard::SaveToProject(TXMLStorage& storage)
{
    auto* project = dynamic_cast<TProjectInfo*>(&storage);
    // A storage of another kind holds nothing for these pages, which is not an error, so the
    // answer is still true.
    if (!project)
        return true;
    TSourceConnectionInfo& source = project->SourceDatabase();
    TBaseConnectFrame* frame = ActiveSourceFrame();
    source.DBName = frame->GetDBName();
    switch (ConnectionKind()) {
    case ckOleDB:
        source.SetConnectionKind(sckOLEDB);
        source.ConnectTimeout = OleDBConnectFrame->GetConnectionTimeout();
        source.CommandTimeout = OleDBConnectFrame->GetCommandTimeout();
        break;
    case ckAccess:
        source.SetConnectionKind(sckMSAccess);
        // Access has no box for separate authentication in this mapping; a login that is not empty
        // counts as one. It must be settled before the test below, which decides whether the user
        // and password are stored.
        source.SpecAuth = !AccessConnectFrame->GetLogin().empty();
        break;
    default:
        // One frame serves both ODBC kinds, and its file DSN setting decides which of the two is
        // stored. LoadFromProject turns the kind back into that setting.
        source.SetConnectionKind(ODBCConnectFrame->GetFileDSN() ? sckODBCFileDSN : sckODBC);
        source.ConnectTimeout = ODBCConnectFrame->GetConnectionTimeout();
        source.SpecAuth = ODBCConnectFrame->GetSpecAuth();
        break;
    }
    if (source.SpecAuth) {
        source.AccessUser = frame->GetLogin();
        source.AccessPwd = frame->GetPassword();
    }
    source.CustomExtract = !rbExtractAll->isChecked();
    source.UseSchemaMask = cbOnlyTablesFromSchema->isChecked();
    // The first entry of the schema list is stored as an empty mask. When the list has no entries
    // at all, the combo's text is taken as it stands.
    source.SchemaMask = cbSchema->currentIndex() > 0 || cbSchema->count() == 0 ? S(cbSchema->currentText()) : std::string();
    source.UseTableMask = cbOnlyTablesLike->isChecked();
    source.TableMask = S(edTablesMask->text());
    source.SkipIndices = cbNoIndices->isChecked();
    source.SkipKeys = cbNoKeys->isChecked();
    source.SkipForeingKeys = cbNoForeignKeys->isChecked();

    project->ScriptMode = IsScriptMode();
    TDestSQLScriptInfo& target = project->ScriptTarget();
    target.FileName = S(edScriptFile->text());
    target.AddCreateDatabase = cbAddCreateDatabase->isChecked();
    target.AddUseDatabase = cbAddUseStatement->isChecked();
    target.DatabaseName = S(edScriptDatabase->text().trimmed());
    // The prepared script is stored only on the script road, where the script page has been part
    // of the way.
    if (project->ScriptMode)
        GetDatabaseScriptLines(project->PreparedScript);

    auto* loaded = dynamic_cast<TProjectInfo*>(LoadedProject());
    // A loaded project can be saved again or run before its tables page was visited. With no rows
    // the frame would give an empty list and the project's table settings would be lost, so the
    // loaded list is passed on unchanged.
    if (DataTablesFrame->RowCount() == 0 && loaded)
        project->SetImportTableList(loaded->ImportTableList()); // the page was not filled yet
    else
        DataTablesFrame->SaveDataTables(project->ImportTableList());

    TUserScripts& scripts = project->UserScripts();
    // The scripts are stored as the editors hold them, blank ones included; StartImport decides
    // later which have any content.
    TextToLines(EditorText(seSourceBeforeScript), scripts.SourceDB.BeforeImport);
    TextToLines(EditorText(seSourceAfterScript), scripts.SourceDB.AfterImport);
    scripts.SourceDB.AbortOnError = cbSourceAbortOnError->isChecked();
    TextToLines(EditorText(seDestBeforeScript), scripts.DestDB.BeforeImport);
    TextToLines(EditorText(seDestAfterScript), scripts.DestDB.AfterImport);
    scripts.DestDB.AbortOnError = cbDestAbortOnError->isChecked();

    TImportDataOptions& options = project->DataOptions();
    options.SourceDBUseTransaction = cbUseTransactions->isChecked();
    // Index 0 and -1, the value of a combo without a selection, both store level 0. Other entries
    // are found by their text, so those texts must be names that StrToTransactionIsolationLevel
    // knows.
    options.SourceDBIsolationLevel = cbIsolationLevel->currentIndex() <= 0
                                         ? static_cast<TTransactionIsolationLevel>(0)
                                         : StrToTransactionIsolationLevel(S(cbIsolationLevel->currentText()));
    // An empty string stands for the "Unknown" entry, whose caption can be translated and so must
    // not be stored.
    options.SourceDBCharset = cbCharset->currentIndex() <= 0 ? std::string() : S(cbCharset->currentText());
    options.RaiseErrorOnInvalidChars = cbRaiseErrorOnInvalidChars->isChecked();
    options.RecordsInBlock = seRecordsInBlock->value();
    options.CommitBlock = cbCommitData->isChecked();
    options.CommitBlockCount = seCommitBlockCount->value();
    options.RollbackOnError = cbRollbackOnError->isChecked();
    options.SourceDBForwardCursor = cbForwardOnly->isChecked();
    options.TrimTrailingSpaces = cbTrimTrailingSpaces->isChecked();
    options.ExtractPicturesFromOleObjects = cbExtractPictures->isChecked();
    options.UseSQLLogFile = cbWriteSQLLog->isChecked();
    options.SQLLogFailedOnly = rbLogFailedOnly->isChecked();
    options.SQLLogFileName = S(edLogFile->text());
    options.CommentBlocks = cbCommentBlocks->isChecked();
    return true;
}

// The counterpart of SaveToProject: sets the pages from a project and leads the wizard back to the
// connection step. The order matters, because the road and connection buttons come first, then the
// values that depend on them, and the update methods run after the values are in place.
void TfmWizard::LoadFromProject(TXMLStorage& storage)
{
    auto* project = dynamic_cast<TProjectInfo*>(&storage);
    if (!project)
        return;
    // A project with a destination comes back as a data-only online transfer; one saved on the
    // script road has none (that road never asks for it) and comes back on that road.
    if (project->HasDestination()) {
        rbImport->setChecked(true);
        rbTransferOnline->setChecked(true);
    } else {
        rbMigrate->setChecked(true);
        rbGenerateScript->setChecked(true);
    }
    const TSourceConnectionInfo& source = project->SourceDatabase();
    switch (source.GetConnectionKind()) {
    case sckOLEDB:
        rbOleDB->setChecked(true);
        OleDBConnectFrame->SetDBName(source.DBName);
        OleDBConnectFrame->SetConnectionTimeout(source.ConnectTimeout);
        OleDBConnectFrame->SetCommandTimeout(source.CommandTimeout);
        break;
    case sckMSAccess:
        rbAccess->setChecked(true);
        AccessConnectFrame->SetDBName(source.DBName);
        // Either sign of a login is enough: the stored flag or a user name. The password is shown
        // only together with them.
        if (source.SpecAuth || !source.AccessUser.empty()) {
            AccessConnectFrame->SetLogin(source.AccessUser);
            AccessConnectFrame->SetPassword(source.AccessPwd);
        }
        break;
    default:
        rbODBC->setChecked(true);
        ODBCConnectFrame->SetFileDSN(source.GetConnectionKind() == sckODBCFileDSN);
        ODBCConnectFrame->SetDBName(source.DBName);
        ODBCConnectFrame->SetConnectionTimeout(source.ConnectTimeout);
        ODBCConnectFrame->SetSpecAuth(source.SpecAuth);
        if (source.SpecAuth) {
            ODBCConnectFrame->SetLogin(source.AccessUser);
            ODBCConnectFrame->SetPassword(source.AccessPwd);
        }
        break;
    }
    // The connection kind is used directly as the page index, so the pages in pcSourceConnection
    // must stand in the order of the kind's values. It is read after the radio buttons above have
    // been set.
    pcSourceConnection->setCurrentIndex(ConnectionKind());
    // Both buttons are set because an exclusive radio button that is on cannot be switched off
    // directly; it goes off when its partner goes on. With CustomExtract false, the first call
    // leaves a ticked button as it is and the second one moves the tick.
    rbExtractSelected->setChecked(source.CustomExtract);
    rbExtractAll->setChecked(!source.CustomExtract);
    cbOnlyTablesFromSchema->setChecked(source.UseSchemaMask);
    cbOnlyTablesLike->setChecked(source.UseTableMask);
    edTablesMask->setText(Q(source.TableMask));
    cbNoIndices->setChecked(source.SkipIndices);
    cbNoKeys->setChecked(source.SkipKeys);
    cbNoForeignKeys->setChecked(source.SkipForeingKeys);
    UpdateExtractControls();

    const TUserScripts& scripts = project->UserScripts();
    seSourceBeforeScript->seSQLEdit()->setText(LinesToText(scripts.SourceDB.BeforeImport));
    seSourceAfterScript->seSQLEdit()->setText(LinesToText(scripts.SourceDB.AfterImport));
    cbSourceAbortOnError->setChecked(scripts.SourceDB.AbortOnError);
    seDestBeforeScript->seSQLEdit()->setText(LinesToText(scripts.DestDB.BeforeImport));
    seDestAfterScript->seSQLEdit()->setText(LinesToText(scripts.DestDB.AfterImport));
    cbDestAbortOnError->setChecked(scripts.DestDB.AbortOnError);

    const TImportDataOptions& options = project->DataOptions();
    cbUseTransactions->setChecked(options.SourceDBUseTransaction);
    // findText answers -1 for a name this installation does not offer. The limit on the next line
    // turns that into index 0, so an unknown character set comes back as "Unknown" instead of an
    // empty combo.
    const int charset = options.SourceDBCharset.empty() ? 0 : cbCharset->findText(Q(options.SourceDBCharset));
    cbCharset->setCurrentIndex(std::max(0, charset));
    cbRollbackOnError->setChecked(options.RollbackOnError);
    // Zero or negative counts from a project are raised to 1, so the loaded settings describe
    // blocks of at least one record.
    seRecordsInBlock->setValue(std::max(1, options.RecordsInBlock));
    cbCommitData->setChecked(options.CommitBlock);
    seCommitBlockCount->setValue(std::max(1, options.CommitBlockCount));
    cbRaiseErrorOnInvalidChars->setChecked(options.RaiseErrorOnInvalidChars);
    cbForwardOnly->setChecked(options.SourceDBForwardCursor);
    cbTrimTrailingSpaces->setChecked(options.TrimTrailingSpaces);
    cbExtractPictures->setChecked(options.ExtractPicturesFromOleObjects);
    cbWriteSQLLog->setChecked(options.UseSQLLogFile);
    rbLogFailedOnly->setChecked(options.SQLLogFailedOnly);
    rbLogAll->setChecked(!options.SQLLogFailedOnly);
    edLogFile->setText(Q(options.SQLLogFileName));
    UpdateLogControls();
    // Called after all values are set, so contradictions in the project are settled here: if it
    // asks for both rollback and commit by blocks, the commit box is unticked.
    UpdateDataOptionControls();
    // Keeps the option only where a character set is chosen. A project with this option and an
    // encoding that was not found thus loses both.
    cbRaiseErrorOnInvalidChars->setChecked(options.RaiseErrorOnInvalidChars && cbRaiseErrorOnInvalidChars->isEnabled());

    MarkProjectSourcePending(); // the schema and the isolation level follow the next connect
    ApplyMigrationType();
    // The welcome page is left alone; from any other page the wizard goes back to choosing the
    // connection, since the loaded source still has to be connected.
    if (ActivePage() != tsWelcome())
        SetActivePage(tsConnectionType);
    // Marks the step as changed so that pages which depend on it, such as the tables list after
    // the script page, are built again from the loaded values.
    MarkStepChanged();
}

// Offers the places a loaded project can jump to. Captions and pages are filled in step, so the
// index of a chosen caption is the index of its page; every caption added needs its page.
void TfmWizard::FillGotoPages(QStringList& captions, std::vector<QWidget*>& pages)
{
    // The pages of the loaded project's road: the script road adds Transfer Type, where its
    // script file is chosen, and has no Additional SQL Scripts.
    for (QWidget* page : {tsSourceDatabase, tsMigrationType, tsTransferType, tsDataTables, tsScripts, tsDataOptions,
                          tsSummary()}) {
        if (!IsPageVisible(page) || (page == tsTransferType && !IsScriptMode()))
            continue;
        // The number comes from the page's place in the wizard and not from this list, so it
        // agrees with the step number used elsewhere even though some pages are skipped here.
        captions << Q(FormatNamedString("sWizardStep", "Step %d. %s", StepNumberOf(Pages()->indexOf(page)),
                                        S(PageCaption(page))));
        pages.push_back(page);
    }
    // Added last and without a step number: choosing the finish page here means starting the run.
    captions << T("sStartMigrate", "Start Migrate Immediately");
    pages.push_back(tsFinish());
}

// ---------------------------------------------------------------------------------------------
// The run

void TfmWizard::RunFinish()
{
    meTransferDataLog->clear();
    SetActivePage(tsFinish());
    StartImport();
}

void TfmWizard::GetTransferLogLines(TStringList& lines) const { TextToLines(meTransferDataLog->toPlainText(), lines); }

// Passes the engine's progress to the progress window. The four counters set their figure and
// refresh the window; every other code is posted to it, as text or as a number depending on the
// code.
void TfmWizard::OnImportProgress(TBaseImportEngine&, int code, std::int64_t value, const std::string& text)
{
    // The pointer is set only while StartImport has a progress window, so a report without one is
    // dropped.
    if (!FImportProgress)
        return;
    switch (code) {
    case ipcProcessed: FImportProgress->SetProcessed(value); FImportProgress->Refresh(false); break;
    case ipcInserted: FImportProgress->SetInserted(value); FImportProgress->Refresh(false); break;
    case ipcFailed: FImportProgress->SetFailed(value); FImportProgress->Refresh(false); break;
    case ipcUpdated: FImportProgress->SetUpdated(value); FImportProgress->Refresh(false); break;
    default:
        if (IsImportProgressText(code))
            PostProgressText(FImportProgress, code, text);
        else
            PostProgress(FImportProgress, code, value);
        // The run blocks its caller, so pending events are handled here. This is what lets the
        // window repaint and a press of Stop arrive while the engine is working, and it also means
        // that other handlers can run in the middle of an import.
        QCoreApplication::processEvents();
        break;
    }
}

// Appends one message to the log. In a log that has text each message starts a new line, and
// newParagraph adds a second break, which leaves a blank line between; the first message in an
// empty log gets neither.
void TfmWizard::OnImportLog(const std::string& text, bool newParagraph, bool error, bool bold)
{
    QTextDocument* document = meTransferDataLog->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // Taken before anything is inserted, since both tests below must see the log as it was.
    const bool empty = document->isEmpty();
    QTextCharFormat format;
    format.setForeground(error ? QColor(255, 0, 0) : meTransferDataLog->palette().color(QPalette::Text));
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    if (newParagraph && !empty)
        cursor.insertBlock();
    if (!empty)
        cursor.insertBlock();
    QString line = Q(text);
    // The texts carry Windows line ends, while the document makes a new block of each line feed.
    // Joining the pair first keeps one break from being taken for two.
    line.replace("\r\n", "\n");
    cursor.insertText(line, format);
    meTransferDataLog->setTextCursor(cursor);
    meTransferDataLog->ensureCursorVisible();
    meTransferDataLog->horizontalScrollBar()->setValue(0); // lines are read from their start
}

// Asks the user what to do about a failed statement. The first button depends on the run:
// "Rollback" when rollback on error is on, otherwise "Abort"; the other two are the same in both
// cases.
void TfmWizard::OnImportError(const std::exception& error, int& choice)
{
    std::vector<std::string> captions;
    std::string text;
    if (FRollbackOnError) {
        text = FormatNamedString("sScriptExecutionErrorRollback",
                                 "Error occurs on script execution:\r\n%s\r\n\r\nDo you want to rollback all changes or to "
                                 "ignore the error and continue?",
                                 ImportErrorText(error));
        captions = {GetNamedString("sRollback", "Rollback"), GetNamedString("sIgnore", "Ignore"),
                    GetNamedString("sIgnoreAll", "Ignore All")};
    } else {
        text = FormatNamedString("sScriptExecutionErrorAbort",
                                 "Error occurs on script execution:\r\n%s\r\n\r\nDo you want to abort the import process?",
                                 ImportErrorText(error));
        captions = {GetNamedString("sAbort", "Abort"), GetNamedString("sIgnore", "Ignore"),
                    GetNamedString("sIgnoreAll", "Ignore All")};
    }
    // The numbers 100 to 102 belong to the three captions by position, so a caption that is added
    // or moved needs its number and its case below changed with it.
    const int answer = MessageDlgCustom(text, TMsgDlgType::mtError, captions, {100, 101, 102}, 0, -1);
    switch (answer) {
    case 100: choice = FRollbackOnError ? iecAbortRollback : iecAbort; break;
    case 101: choice = iecIgnore; break;
    case 102: choice = iecIgnoreAll; break;
    default: break; // closed without an answer: the engine's own rule (roll back under rollback)
    }
}

// Runs the whole transfer and returns when it is finished: it takes a project from the pages,
// lists the tasks, drives the engine, then writes the automatic log, shows the result and offers
// to save the project. The guards at the top undo the running state on every way out, early
// returns and exceptions included.
void TfmWizard::StartImport()
{
    FRunning = true;
    UpdateWizardActions();
    // The engine pointer and the flag are reset first and the actions updated last, so the buttons
    // are worked out from the state after the run. Being declared first, this guard is the last of
    // the locals to be destroyed.
    struct TRunGuard {
        TfmWizard& W;
        ~TRunGuard()
        {
            W.FImportEngine = nullptr;
            W.FRunning = false;
            W.UpdateWizardActions();
        }
    } guard{*this};

    auto progress = std::make_unique<TfmImportProgress>(nullptr);
    progress->setObjectName("fmImportProgress");
    FImportProgress = progress.get();
    // Declared after the window, so on leaving the method the member is cleared before the
    // window's own pointer is destroyed.
    struct TProgressGuard {
        TfmImportProgress*& P;
        ~TProgressGuard() { P = nullptr; }
    } progressGuard{FImportProgress};
    // A yes only asks the engine to stop; Run ends by itself when the engine acts on the request.
    // Before the engine exists, or after it has finished, there is nothing to stop and only the
    // answer is passed on.
    progress->OnStopQuery = [this](TfmProgress&, bool& allow) {
        allow = ConfirmYesNo(GetNamedString("sStopImportQuestion", "Do you really want to abort the import process?"));
        if (FImportEngine && allow)
            FImportEngine->RequestAbort();
    };

    // The run works on a project made from the pages as they are now, not on the loaded one, so
    // changes made since loading take effect.
    std::unique_ptr<TXMLStorage> storage = ClassFactory().CreateProject();
    SaveToProject(*storage);
    auto* project = dynamic_cast<TProjectInfo*>(storage.get());
    if (!project)
        return;
    // Kept for OnImportError, which chooses its question and its answer by it; it has to be set
    // before the engine runs.
    FRollbackOnError = project->DataOptions().RollbackOnError;

    FImportTasks.clear();
    // Keeps the wizard's own list and the window's list the same, in the same order. Data is 1 for
    // copying a table and 0 for the other steps.
    auto addTask = [&](const std::string& text, int data = 0) {
        FImportTasks << Q(text);
        progress->AddTask(text, data);
    };
    const bool dataOnly = IsDataOnly();
    const TUserScripts& scripts = project->UserScripts();
    auto nonBlank = [](const TStringList& lines) { return HasNonBlankLine(LinesToText(lines)); };
    addTask(GetNamedString("sPreparing", "Preparing..."));
    // User scripts are listed only for a data-only run and only if they hold something. A
    // data-only run with a source "before" script and three tables has six tasks: preparing, the
    // script, three copies and completion.
    if (dataOnly && nonBlank(scripts.SourceDB.BeforeImport))
        addTask(GetNamedString("sExecutingSourceDBUserScript", "Executing user SQL script on source database..."));
    if (dataOnly && nonBlank(scripts.DestDB.BeforeImport))
        addTask(GetNamedString("sExecutingDestDBUserScript", "Executing user SQL script on destination database..."));
    // Only the tables the project marks as copied become tasks, so the list matches the ticked
    // rows of the tables page.
    for (TImportTable* table : project->ImportTableList().CopiedTables())
        addTask(FormatNamedString("sCopyDataFmt", "Copying data from %s to %s...", table->SourceTable, table->DestTable), 1);
    if (dataOnly && nonBlank(scripts.SourceDB.AfterImport))
        addTask(GetNamedString("sExecutingSourceDBUserScript", "Executing user SQL script on source database..."));
    if (dataOnly && nonBlank(scripts.DestDB.AfterImport))
        addTask(GetNamedString("sExecutingDestDBUserScript", "Executing user SQL script on destination database..."));
    addTask(GetNamedString("sCompletion", "Completion..."));

    {
        // The same engine the console runner and the automation library drive.
        std::unique_ptr<TBaseImportEngine> engine = MsEngine().NewImportEngine();
        FImportEngine = engine.get();
        engine->SetSourceDatabase(FSourceDatabase.get());
        // On the script road the engine gets the model of the destination; an online run gets the
        // database object meant for the real server.
        engine->SetDestDatabase(IsScriptMode() ? FModelDestination.get() : FRunDestination.get());
        engine->SetProject(project);
        engine->SetDataOnly(dataOnly);
        engine->OnProgress = [this](TBaseImportEngine& sender, int code, std::int64_t value, const std::string& text) {
            OnImportProgress(sender, code, value, text);
        };
        engine->OnLog = [this](TBaseImportEngine&, const std::string& text, bool newParagraph, bool error, bool bold) {
            OnImportLog(text, newParagraph, error, bold);
        };
        engine->OnError = [this](TBaseImportEngine&, const std::exception& error, TImportErrorChoice& choice) {
            // The engine's own choice goes in as the starting value and comes back unchanged if
            // the user closes the message without answering.
            int answer = choice;
            OnImportError(error, answer);
            choice = static_cast<TImportErrorChoice>(answer);
        };
        progress->SetShowUpdated(dataOnly);
        engine->Run();
        // The text is copied out because the engine is gone when it is shown, after the detailed
        // log has been written.
        FClosingText = engine->ResultText();
        FImportEngine = nullptr;
    }
    // The engine was given a plain pointer to this project, so the project may be released only
    // after the block above has destroyed the engine.
    storage.reset();

    // The automatic detailed log.
    if (auto* options = dynamic_cast<TMigrateOptions*>(&Options());
        options && options->EnableAutoLogSaving && !options->AutoLogDir.empty() && QFileInfo(Q(options->AutoLogDir)).isDir()) {
        // The time in the name goes down to the second, so logs of successive runs get different
        // names in the same directory.
        const std::string file = JoinPath(options->AutoLogDir,
                                          "log" + S(QDateTime::currentDateTime().toString("yyyy-MM-dd HHmmss")), ".xml");
        SaveDetailedLog(file);
        OnImportLog("\r\n" + FormatNamedString("sDetailedLogSaved", "Detailed log has been successfully saved to '%s'", file),
                    true, false, false);
    }
    if (!FClosingText.empty())
        ShowInfo(FClosingText);
    progress->SelectDetailsTab(TfmDetailProgress::dtTasks);
    // Keeps the window open for reading the task list. If the user has already closed it during
    // the run, it is not brought up again.
    if (progress->isVisible() && progress->ModalResult() == 0)
        ExecModal(*progress);
    progress.reset();
    OfferSaveProject();
}

// ---------------------------------------------------------------------------------------------
// The detailed log

void TfmWizard::SaveDetailedLog(const std::string& fileName)
{
    TDetailedLog log;
    std::unique_ptr<TXMLStorage> storage = ClassFactory().CreateProject();
    SaveToProject(*storage);
    auto* project = dynamic_cast<TProjectInfo*>(storage.get());
    if (project) {
        project->DestinationDatabase().Login.clear();
        project->DestinationDatabase().Password.clear();
        project->SourceDatabase().AccessPwd.clear();
        // A source name can be a full connection string with a password inside it, so clearing the
        // password field alone is not enough.
        project->SourceDatabase().DBName = RemoveConnectionStringPasswords(project->SourceDatabase().DBName);
    }
    // The source object is written without its passwords and keeps them for itself.
    struct TSecrets {
        TCoreDatabase* Db;
        std::string Password, Name;
        ~TSecrets()
        {
            if (Db) {
                Db->Password = Password;
                Db->SetName(Name);
            }
        }
    } secrets{FSourceDatabase.get(), FSourceDatabase ? FSourceDatabase->Password : std::string(),
              FSourceDatabase ? FSourceDatabase->GetName() : std::string()};
    if (FSourceDatabase) {
        FSourceDatabase->Password.clear();
        FSourceDatabase->SetName(RemoveConnectionStringPasswords(secrets.Name));
    }
    log.Project = project;
    log.SourceDatabase = FSourceDatabase.get();
    log.ProductName = S(windowTitle());
    // The log gets only the addresses of these lists, so they have to live until SaveToFile has
    // returned. They are declared outside the block below for that reason.
    TStringList script, transfer;
    // A data-only transfer creates no database script, so the log then has no script part.
    if (!IsDataOnly()) {
        GetDatabaseScriptLines(script);
        log.ScriptLines = &script;
    }
    // The statement log is named only if its field is in use, filled in and leads to an existing
    // file; a name left over from a run that wrote none is skipped.
    if (edLogFile->isEnabled() && !edLogFile->text().isEmpty() && QFileInfo(edLogFile->text()).isFile())
        log.SQLLogFileName = S(edLogFile->text());
    GetTransferLogLines(transfer);
    log.TransferLogLines = &transfer;
    log.SaveToFile(fileName);
}

void TfmWizard::SaveDetailedLogAction()
{
    QFileDialog dialog(this, T("sSaveDetailedLogAs", "Save Detailed Log As"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({T("sXMLFilesFilter", "XML Files (*.xml)"), T("sAllFilesFilter", "All Files (*)")});
    // Added by the dialog when the typed name has no extension, so the suggested "DetailedLog" is
    // saved as DetailedLog.xml.
    dialog.setDefaultSuffix("xml");
    dialog.selectFile("DetailedLog");
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Set only after the dialog has closed, so the hourglass covers the writing and not the choice
    // of the file.
    TWaitCursor wait;
    SaveDetailedLog(S(dialog.selectedFiles().front()));
}

} // namespace orvex
