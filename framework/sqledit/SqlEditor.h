#pragma once
// The SQL editor pieces shared by the wizard and the query builder: a memo on QScintilla with a
// dialect, error/execution/marked line colours, word and range routines and name links; a SQL
// highlighter that shows known names as links; and an embeddable frame with the edit actions.
#include "framework/ui/BaseForms.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QColor>
#include <QPoint>
#include <QStringList>

#include <functional>
#include <vector>

class QFileDialog;
class QMenu;

namespace orvex {

enum TSQLDialect {
    sqlStandard, sqlInterbase6, sqlInterbase65, sqlInterbase7, sqlInterbase71, sqlInterbase75, sqlFirebird1,
    sqlFirebird15, sqlFirebird2, sqlMSSQL7, sqlMySQL, sqlMySQL5, sqlOracle, sqlSybase, sqlIngres, sqlMSSQL2K,
    sqlPostgreSQL, sqlDB2, sqlDBISAM
};

bool IsInterbaseDialect(TSQLDialect dialect);
// Dialects whose names may be qualified with a dot.
bool IsQualifiedDialect(TSQLDialect dialect);

// A name normalised by the dialect's quoting and the name-case mode (0: case-blind, all upper;
// 1: unquoted upper; 2: unquoted lower). Splitting at the first dot is tried when allowed.
QString NormalizeSqlName(const QString& text, TSQLDialect dialect, int langDialect, int caseMode,
                         bool allowSplit, bool* quoted = nullptr);

// The tokens of one line as the highlighter sees them (blanks, words, quoted names, strings,
// comments, single other characters).
QStringList SqlLineTokens(const QString& line, TSQLDialect dialect, int langDialect);

struct TSynHighlighterAttributes {
    QString Name;
    QColor Foreground;
    bool Underline = false;
};

// The plain SQL highlighter with its dialect.
class TSynSQLSyn : public QsciLexerSQL {
    Q_OBJECT
public:
    explicit TSynSQLSyn(QObject* parent = nullptr);
    TSQLDialect SQLDialect() const { return FDialect; }
    void SetSQLDialect(TSQLDialect dialect) { FDialect = dialect; }
    int SQLLangDialect() const { return FLangDialect; }
    void SetSQLLangDialect(int value) { FLangDialect = value; }
    QString DefaultFilter = "SQL Files (*.sql)|*.sql";

private:
    TSQLDialect FDialect = sqlStandard;
    int FLangDialect = 0;
};

// The SQL highlighter that also shows a list of known names as links.
class TSQLSyn : public TSynSQLSyn {
    Q_OBJECT
public:
    explicit TSQLSyn(QObject* parent = nullptr);

    const QStringList& Links() const { return FLinks; }
    void SetLinks(const QStringList& links);
    TSynHighlighterAttributes LinkAttri;
    int NameCaseMode() const { return FNameCaseMode; }
    void SetNameCaseMode(int mode);

    // The normalised name and whether it was quoted, splitting at a dot allowed.
    virtual QString NormalizeName(const QString& token, bool* quoted = nullptr) const;
    // Whether a normalised name is among the links.
    bool IsLink(const QString& name);

    // Token colouring: answers whether the token (the next of the scan) is a link. The two
    // remembered tokens carry qualified names across the dot.
    bool NextTokenIsLink(const QString& token);
    void ResetRange() { FPrevToken.clear(); FPrevPrevToken.clear(); }

private:
    QStringList FLinks;
    QStringList FSorted;
    int FNameCaseMode = 0;
    bool FLinksDirty = true;
    QString FPrevToken, FPrevPrevToken;
};

struct TSynSelectedColor {
    QColor Background;
    QColor Foreground;
};

class TSQLMemo : public QsciScintilla {
    Q_OBJECT
public:
    explicit TSQLMemo(QWidget* parent = nullptr);

    TSQLDialect SQLDialect() const { return FDialect; }
    void SetSQLDialect(TSQLDialect dialect);
    int SQLLangDialect() const { return FLangDialect; }
    void SetSQLLangDialect(int value) { FLangDialect = value; }
    // 1-based; -1 when there is none.
    int ErrorLine() const { return FErrorLine; }
    void SetErrorLine(int line);
    bool ErrorLineShown() const { return FErrorShown; }
    void ClearErrorLine();
    int ExecutionLine() const { return FExecutionLine; }
    void SetExecutionLine(int line);
    // Line numbers (1-based) shown white on red.
    const QStringList& MarkedLines() const { return FMarkedLines; }
    void SetMarkedLines(const QStringList& lines);
    const QStringList& Exclude() const { return FExclude; }
    void SetExclude(const QStringList& list);
    TSynSelectedColor DebugLineColor;
    void SetDebugLineColor(const TSynSelectedColor& color);
    // The background a line gets from the colour rules (invalid when none applies).
    QColor SpecialLineBackground(int line) const;

    std::function<void(TSQLMemo&, const QString& link)> OnLink;
    std::function<void(TSQLMemo&, int line, int column)> OnCaretMoved;

    // The highlighter when it is the link-aware one.
    TSQLSyn* SQLSyn() const;
    const QString& CurrentLink() const { return FCurrentLink; }

    // Text positions are (1-based column, 1-based line).
    QString GetWordAt(QPoint pos, bool qualified) const;
    QString GetWordAtCaret(bool qualified) const;
    QPoint CaretXY() const;
    // Selects characters given as offsets into the whole text, every line break counted as two.
    void SelectRange(int start, int length);
    QPoint PixelToTextPos(int x, int y) const;
    QString NormalizeName(const QString& name) const;

    QStringList Lines() const;
    void SetLines(const QStringList& lines);
    // The lines' text with CR LF between them.
    QString LinesText() const;
    bool CanPaste() const;

    // Where the popup was opened (client point), and the popup a host gives the memo.
    QPoint PopupPoint() const { return FPopupPoint; }
    void SetPopupMenu(QMenu* menu) { FPopup = menu; }
    QMenu* PopupMenu() const { return FPopup; }

    // Runs the link look-up at a text position; answers the link or empty.
    QString LinkAt(QPoint pos) const;
    void FollowLink();
    // Repaints the link indicators (after the links changed).
    void RefreshLinks();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Modified(int position, int type, int linesAdded);
    void LinesDeleted(int index, int count);
    void LinesInserted(int index, int count);
    void UpdateLineColors();
    void EvaluateLink(QPoint mouse, bool ctrl);

    TSQLDialect FDialect = sqlPostgreSQL;
    int FLangDialect = 0;
    int FErrorLine = -1;
    bool FErrorShown = false;
    int FExecutionLine = -1;
    QStringList FMarkedLines;
    QStringList FExclude;
    QString FCurrentLink;
    QPoint FPopupPoint;
    QMenu* FPopup = nullptr;
    bool FInModified = false;
};

class TSQLEditFrame : public TBaseFrame {
    Q_OBJECT
public:
    explicit TSQLEditFrame(QWidget* parent = nullptr);
    ~TSQLEditFrame() override;

    TSQLMemo* seSQLEdit() const { return FseSQLEdit; }
    TSynSQLSyn* SQLHighlighter() const { return FSQLHighlighter; }
    QStringList GetLines() const { return FseSQLEdit->Lines(); }
    TSQLDialect SQLDialect() const { return FDialect; }
    void SetSQLDialect(TSQLDialect dialect);
    // The auto-completion list (empty until the host fills it), shown by Shift+Space.
    QStringList AutoCompleteItems;
    QString AutoCompleteEndOfTokenChr = "()[]. ";
    void ShowAutoComplete();

    QAction *aUndo, *aRedo, *aCut, *aCopy, *aPaste, *aDelete, *aSelectAll, *aSaveAs, *aOpen;
    void OpenFile(const QString& fileName);
    void SaveFile(const QString& fileName) const;
    // Builds the popup from the manager once.
    void SetBarManager(TBarManager* manager) override;
    QMenu* PopupMenu() const { return FPopup; }
    int BarCategoryIndex() const { return FCategoryIndex; }

    std::function<void(TSQLEditFrame&)> OnChange;

protected:
    bool alFrameUpdate() override;

private:
    QString AskFileName(bool save);

    TSQLMemo* FseSQLEdit;
    TSynSQLSyn* FSQLHighlighter;
    TSQLDialect FDialect = sqlStandard;
    QMenu* FPopup = nullptr;
    int FCategoryIndex = -1;
};

} // namespace orvex
