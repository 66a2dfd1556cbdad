/*
 * An SQL text editor built on QScintilla: a tokenizer and name normalizer, highlighters that know
 * which names are links, a memo with coloured lines and clickable links, and a frame that adds
 * actions, a popup menu and file access. Text changes drive most of the work: the memo shifts its
 * remembered line numbers, hides the error line and marks links again, and the frame refreshes its
 * actions. Link tests cut a line into tokens, normalize the names and search the highlighter's
 * sorted list. Line and column numbers kept by the memo or passed to its host count from 1, those
 * given to QScintilla from 0.
 */
#include "framework/sqledit/SqlEditor.h"

#include "framework/NamedStrings.h"
#include "framework/ui/FileEdits.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiGuard.h"
#include "framework/ui/UiText.h"
#include "platform/base/Exception.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace orvex {

namespace {

// Marker and indicator numbers of the memo (Scintilla draws the higher marker's background on top).
constexpr int mkError = 20, mkExecution = 21, mkMarked = 22;
constexpr int inWhiteText = 20, inDebugText = 21, inLinkText = 22, inLinkLine = 23;

// The tokenizer cuts operators into single characters; GetWordAt uses this set to put a PostgreSQL
// operator together again.
bool IsOperatorChar(QChar c)
{
    static const QString ops = QStringLiteral("!#$%&*+-/<=>?@^`|~");
    return ops.contains(c);
}

bool IsMsDialect(TSQLDialect d) { return d == sqlMSSQL7 || d == sqlMSSQL2K; }

} // namespace

// Compares enum positions, so each dialect declared between sqlInterbase6 and sqlFirebird2 counts
// as InterBase. Reordering the enum changes the answer.
bool IsInterbaseDialect(TSQLDialect dialect) { return dialect >= sqlInterbase6 && dialect <= sqlFirebird2; }

// Dialects in which "owner.name" is looked up as one link. Elsewhere NormalizeSqlName never splits
// at a dot and NextTokenIsLink tests each token alone.
bool IsQualifiedDialect(TSQLDialect dialect)
{
    return dialect == sqlMSSQL7 || dialect == sqlOracle || dialect == sqlMSSQL2K || dialect == sqlPostgreSQL ||
           dialect == sqlDB2;
}

// Strips the dialect's quotes and applies the case rule. caseMode 0 raises everything, quoted
// names included; 2 lowers unquoted names and keeps quoted ones; other values raise unquoted names
// and keep quoted ones. With Oracle, caseMode 1 and allowSplit, scott."Emp" becomes SCOTT.Emp and
// *quoted is true. `quoted` may be null.
QString NormalizeSqlName(const QString& text, TSQLDialect dialect, int langDialect, int caseMode, bool allowSplit,
                         bool* quoted)
{
    QChar open, close;
    if (dialect == sqlOracle || dialect == sqlPostgreSQL || (IsInterbaseDialect(dialect) && langDialect != 1))
        open = close = '"';
    else if (dialect == sqlMySQL)
        open = close = '`';
    else if (IsMsDialect(dialect)) {
        // These dialects accept two quote styles, so the first character of the whole text decides
        // which pair applies to both of its parts.
        if (text.startsWith('"'))
            open = close = '"';
        else {
            open = '[';
            close = ']';
        }
    } else {
        // A dialect without a quoting rule here gets its text back unchanged, with no case
        // conversion either.
        if (quoted)
            *quoted = false;
        return text;
    }
    // Tells a dot inside quotes from a separator. For "a.b" written in quotes the left part opens
    // a quote without closing it, so the text is not split and the result is the single name a.b.
    auto halfQuoted = [&](const QString& p) {
        return (p.size() >= 2 && p.startsWith(open) && !p.endsWith(close)) ||
               (!p.startsWith(open) && p.endsWith(close));
    };
    auto one = [&](QString p, bool& q) {
        if (p.size() >= 2 && p.startsWith(open) && p.endsWith(close)) {
            q = true;
            p = p.mid(1, p.size() - 2);
            // A doubled quote inside the name stands for one, so "a""b" gives a"b. Names in square
            // brackets are only stripped of the brackets.
            if (open == close)
                p.replace(QString(open) + open, QString(open));
            return caseMode == 0 ? QLocale().toUpper(p) : p;
        }
        q = false;
        return caseMode == 2 ? QLocale().toLower(p) : QLocale().toUpper(p);
    };
    bool q1 = false, q2 = false;
    QString result;
    const int dot = text.indexOf('.');
    // Both sides of the dot must hold text, so ".x" and "x." stay whole. Only the first dot
    // splits: a.b.c is handled as a and b.c.
    if (allowSplit && IsQualifiedDialect(dialect) && dot > 0 && dot < text.size() - 1 &&
        !halfQuoted(text.left(dot)) && !halfQuoted(text.mid(dot + 1))) {
        result = one(text.left(dot), q1) + "." + one(text.mid(dot + 1), q2);
    } else
        result = one(text, q1);
    if (quoted)
        *quoted = q1 || q2;
    return result;
}

// Cuts one line into tokens that cover it without gaps or overlaps: "a.b -- x" gives "a", ".",
// "b", " ", "-- x". GetWordAt and RefreshLinks add up token lengths to find columns, so blanks and
// comments must stay in the list, and no token may be altered or empty.
QStringList SqlLineTokens(const QString& line, TSQLDialect dialect, int langDialect)
{
    Q_UNUSED(langDialect);
    QStringList tokens;
    const int n = line.size();
    int i = 0;
    // Letters and the underscore start a word everywhere; @ and # do so only in the Microsoft and
    // Sybase dialects and are otherwise tokens of their own.
    auto isWordStart = [&](QChar c) {
        return c.isLetter() || c == '_' || ((c == '@' || c == '#') && (IsMsDialect(dialect) || dialect == sqlSybase));
    };
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == '_' || c == '$' || c == '#' || c == '@'; };
    // Returns the index after the closing character, or the line's length when it is not closed.
    // With `doubling`, a repeated closing character is skipped as content, so 'it''s' remains one
    // token.
    auto until = [&](int from, QChar close, bool doubling) {
        int j = from + 1;
        while (j < n) {
            if (line[j] == close) {
                if (doubling && j + 1 < n && line[j + 1] == close) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    };
    while (i < n) {
        const QChar c = line[i];
        // Starting at i + 1 makes an unmatched character a token of its own and guarantees that
        // the loop advances.
        int j = i + 1;
        if (c.isSpace()) {
            while (j < n && line[j].isSpace())
                ++j;
        } else if (c == '-' && j < n && line[j] == '-') {
            j = n;
        } else if (c == '/' && j < n && line[j] == '*') {
            const int end = line.indexOf(QStringLiteral("*/"), i + 2);
            j = end < 0 ? n : end + 2;
        } else if (c == '\'') {
            j = until(i, '\'', true);
        } else if (c == '"') {
            j = until(i, '"', true);
        } else if (c == '[' && IsMsDialect(dialect)) {
            j = until(i, ']', false);
        } else if (c == '`' && (dialect == sqlMySQL || dialect == sqlMySQL5)) {
            j = until(i, '`', true);
        } else if (isWordStart(c)) {
            while (j < n && isWordChar(line[j]))
                ++j;
        } else if (c.isDigit()) {
            // A dot belongs to the number only when a digit follows: "1.5" is one token, while
            // "1.x" gives "1", "." and "x".
            while (j < n && (line[j].isLetterOrNumber() || (line[j] == '.' && j + 1 < n && line[j + 1].isDigit())))
                ++j;
        }
        tokens << line.mid(i, j - i);
        i = j;
    }
    return tokens;
}

// ---- highlighters

TSynSQLSyn::TSynSQLSyn(QObject* parent) : QsciLexerSQL(parent) {}

TSQLSyn::TSQLSyn(QObject* parent) : TSynSQLSyn(parent)
{
    LinkAttri.Name = "Hyperlink";
    LinkAttri.Foreground = Qt::blue;
    LinkAttri.Underline = true;
}

// Stores the names and leaves sorting to the next IsLink. Marks already drawn in a memo change
// only when its RefreshLinks runs.
void TSQLSyn::SetLinks(const QStringList& links)
{
    FLinks = links;
    FLinksDirty = true;
}

// The sorted copy depends on the case mode, so it must be built again after a change.
void TSQLSyn::SetNameCaseMode(int mode)
{
    FNameCaseMode = mode;
    FLinksDirty = true;
}

QString TSQLSyn::NormalizeName(const QString& token, bool* quoted) const
{
    return NormalizeSqlName(token, SQLDialect(), SQLLangDialect(), FNameCaseMode, true, quoted);
}

// Expects a name already normalized. The sorted copy is built at the first lookup after a change.
// In case mode 0 both the list and the key are raised, which makes the match ignore case; in other
// modes the spelling must match exactly.
bool TSQLSyn::IsLink(const QString& name)
{
    if (FLinksDirty) {
        FSorted = FLinks;
        if (FNameCaseMode == 0)
            for (QString& s : FSorted)
                s = QLocale().toUpper(s);
        // binary_search below needs this same ordering, so the sort has to follow the case
        // conversion.
        std::sort(FSorted.begin(), FSorted.end());
        FLinksDirty = false;
    }
    const QString key = FNameCaseMode == 0 ? QLocale().toUpper(name) : name;
    return std::binary_search(FSorted.begin(), FSorted.end(), key);
}

// Must get the tokens of a line in order, because it remembers the last two. For Oracle and
// scott.emp, the call for "emp" finds "." and "SCOTT" behind it and looks up "SCOTT.EMP".
// Splitting is off, since the tokenizer has already separated the parts.
bool TSQLSyn::NextTokenIsLink(const QString& token)
{
    const QString name =
        NormalizeSqlName(token.trimmed(), SQLDialect(), SQLLangDialect(), FNameCaseMode, false, nullptr);
    bool link = false;
    if (!name.isEmpty()) {
        if (IsQualifiedDialect(SQLDialect()) && FPrevToken == ".")
            link = IsLink(FPrevPrevToken + "." + name);
        else
            link = IsLink(name);
    }
    // Blank tokens are remembered too, as empty names, so "scott. emp" is not joined into a
    // qualified name.
    FPrevPrevToken = FPrevToken;
    FPrevToken = name;
    return link;
}

// ---- memo

TSQLMemo::TSQLMemo(QWidget* parent) : QsciScintilla(parent)
{
    // Must be set before SetDebugLineColor below, which passes these colours on to the execution
    // marker and its text indicator.
    DebugLineColor.Background = palette().color(QPalette::Highlight);
    DebugLineColor.Foreground = Qt::white;
    setTabIndents(true);
    setUtf8(true);
    markerDefine(QsciScintilla::Background, mkError);
    setMarkerBackgroundColor(QColor(128, 0, 0), mkError);
    markerDefine(QsciScintilla::Background, mkExecution);
    markerDefine(QsciScintilla::Background, mkMarked);
    setMarkerBackgroundColor(QColor(255, 0, 0), mkMarked);
    indicatorDefine(QsciScintilla::TextColorIndicator, inWhiteText);
    setIndicatorForegroundColor(Qt::white, inWhiteText);
    indicatorDefine(QsciScintilla::TextColorIndicator, inDebugText);
    indicatorDefine(QsciScintilla::TextColorIndicator, inLinkText);
    indicatorDefine(QsciScintilla::PlainIndicator, inLinkLine);
    SetDebugLineColor(DebugLineColor);
    // Connected to the raw Scintilla signal because it carries the position and the number of
    // lines added, which textChanged does not.
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int, int linesAdded, int, int, int, int, int) {
                Modified(position, type, linesAdded);
            });
    // Every change hides the error line before any handler the host connects later.
    connect(this, &QsciScintilla::textChanged, this, [this] {
        ClearErrorLine();
        RefreshLinks();
    });
    connect(this, &QsciScintilla::cursorPositionChanged, this, [this](int line, int index) {
        // QScintilla counts lines and columns from 0, the host callback from 1.
        if (OnCaretMoved)
            OnCaretMoved(*this, line + 1, index + 1);
    });
}

void TSQLMemo::SetSQLDialect(TSQLDialect dialect)
{
    FDialect = dialect;
    if (auto* syn = dynamic_cast<TSynSQLSyn*>(lexer())) {
        // Only a TSQLSyn follows the memo's dialect. A plain TSynSQLSyn keeps its own, which is
        // why the frame sets its highlighter separately.
        if (dynamic_cast<TSQLSyn*>(syn))
            syn->SetSQLDialect(dialect);
    }
}

// Null when the lexer is of another kind; the link functions then find and mark nothing.
TSQLSyn* TSQLMemo::SQLSyn() const { return dynamic_cast<TSQLSyn*>(lexer()); }

// Takes a line counted from 1; zero or less shows no error line.
void TSQLMemo::SetErrorLine(int line)
{
    FErrorLine = line;
    FErrorShown = line > 0;
    UpdateLineColors();
}

// Only hides the line: FErrorLine keeps its number and goes on moving with edits. The early return
// saves a full repaint on each change while no error is shown.
void TSQLMemo::ClearErrorLine()
{
    if (!FErrorShown)
        return;
    FErrorShown = false;
    UpdateLineColors();
}

void TSQLMemo::SetExecutionLine(int line)
{
    FExecutionLine = line;
    UpdateLineColors();
}

void TSQLMemo::SetMarkedLines(const QStringList& lines)
{
    FMarkedLines = lines;
    UpdateLineColors();
}

void TSQLMemo::SetExclude(const QStringList& list)
{
    FExclude = list;
    viewport()->update();
}

void TSQLMemo::SetDebugLineColor(const TSynSelectedColor& color)
{
    DebugLineColor = color;
    setMarkerBackgroundColor(color.Background, mkExecution);
    setIndicatorForegroundColor(color.Foreground, inDebugText);
    UpdateLineColors();
}

// The later test wins: marked over execution over error. This is the same order as the marker
// numbers 22, 21 and 20, so the two must be changed together. An ordinary line gives an invalid
// QColor.
QColor TSQLMemo::SpecialLineBackground(int line) const
{
    QColor result;
    if (FErrorShown && line == FErrorLine)
        result = QColor(128, 0, 0);
    if (line == FExecutionLine)
        result = DebugLineColor.Background;
    if (FMarkedLines.contains(QString::number(line)))
        result = QColor(255, 0, 0);
    return result;
}

// Clears all three kinds of marks and draws them again from the fields, so the fields are the only
// state to maintain. It must run after each change to them.
void TSQLMemo::UpdateLineColors()
{
    markerDeleteAll(mkError);
    markerDeleteAll(mkExecution);
    markerDeleteAll(mkMarked);
    const int count = lines();
    clearIndicatorRange(0, 0, count, 0, inWhiteText);
    clearIndicatorRange(0, 0, count, 0, inDebugText);
    auto paint = [&](int line, int marker, int indicator) {
        // Also drops the values that mean "no line": 0, the -1 left by LinesDeleted, and the 0
        // that toInt gives for a marked entry that is no number.
        if (line < 1 || line > count)
            return;
        markerAdd(line - 1, marker);
        fillIndicatorRange(line - 1, 0, line, 0, indicator);
    };
    if (FErrorShown)
        paint(FErrorLine, mkError, inWhiteText);
    paint(FExecutionLine, mkExecution, inDebugText);
    for (const QString& s : FMarkedLines)
        paint(s.toInt(), mkMarked, inWhiteText);
}

void TSQLMemo::Modified(int position, int type, int linesAdded)
{
    // Styling and marker changes arrive through the same signal; only text that adds or removes
    // lines can move the remembered numbers.
    if (linesAdded == 0 || !(type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT)))
        return;
    int line = 0, index = 0;
    lineIndexFromPosition(position, &line, &index);
    // A change that begins inside a line leaves that line in place.
    const int first = index == 0 ? line : line + 1;
    if (linesAdded < 0)
        LinesDeleted(first, -linesAdded);
    else
        LinesInserted(first, linesAdded);
}

void TSQLMemo::LinesDeleted(int index, int count)
{
    auto move = [&](int& line) {
        if (line <= 0)
            return;
        const int i = line - 1;
        if (i >= index && i < index + count)
            line = -1;
        else if (i >= index + count)
            line -= count;
    };
    move(FErrorLine);
    move(FExecutionLine);
    // A deleted error line must not stay flagged as shown. The execution line has no such flag;
    // its -1 is enough to keep it from being painted.
    if (FErrorLine < 0)
        FErrorShown = false;
    UpdateLineColors();
}

void TSQLMemo::LinesInserted(int index, int count)
{
    if (FErrorLine > 0 && FErrorLine - 1 >= index)
        FErrorLine += count;
    if (FExecutionLine > 0 && FExecutionLine - 1 >= index)
        FExecutionLine += count;
    UpdateLineColors();
}

// Splits at any line end, trying CR LF first so that the pair counts once. The empty piece after a
// final line end is dropped, so "a\r\nb\n" gives two lines, and a text of only "\n" gives one
// empty line.
QStringList TSQLMemo::Lines() const
{
    QString t = text();
    if (t.isEmpty())
        return {};
    QStringList result = t.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (result.size() > 1 && result.last().isEmpty())
        result.removeLast();
    return result;
}

// Ends the last line too; Lines() drops that end again, so a list comes back as it was set.
void TSQLMemo::SetLines(const QStringList& lines)
{
    setText(lines.isEmpty() ? QString() : lines.join('\n') + '\n');
}

// The text with CR LF between lines and none at the end. SelectRange counts its offsets in this
// form, whatever line ends the memo holds.
QString TSQLMemo::LinesText() const { return Lines().join(QStringLiteral("\r\n")); }

bool TSQLMemo::CanPaste() const { return !isReadOnly() && const_cast<TSQLMemo*>(this)->SendScintilla(SCI_CANPASTE); }

// `pos` holds the column in x and the line in y, both from 1. A column on the border of two tokens
// belongs to the earlier one: in "select a", column 6 gives "select" and column 7 the blank. When
// no token reaches the column, the last one of the line is returned, which gives the word before a
// caret at the line end.
QString TSQLMemo::GetWordAt(QPoint pos, bool qualified) const
{
    const int lineIndex = pos.y() - 1;
    if (lineIndex < 0 || lineIndex >= lines())
        return {};
    QString line = text(lineIndex);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return {};
    const int column = pos.x();
    QString word;
    int start = 0, end = 0;
    bool afterDot = false, found = false;
    const QStringList tokens = SqlLineTokens(line, FDialect, FLangDialect);
    for (int i = 0; i < tokens.size(); ++i) {
        const QString& token = tokens[i];
        // The dot is held back and joined with the next token, unless a blank or the line end
        // follows it. Counting it in `end` keeps the offsets right when it is not joined.
        if (qualified && token == "." && !word.isEmpty() && i + 1 < tokens.size() && !tokens[i + 1][0].isSpace()) {
            afterDot = true;
            end += 1;
            continue;
        }
        // The word was found and no dot continues it. While a dot is pending the loop goes on, so
        // column 2 in scott.emp still gives the whole name.
        if (found && !afterDot)
            break;
        if (qualified && afterDot) {
            word += "." + token;
            end = start + word.size();
        } else {
            start = end;
            word = token;
            end = start + token.size();
        }
        afterDot = false;
        // A qualified name is taken whole when the column lies on any of its parts.
        if (start <= column && column <= end) {
            found = true;
            if (!qualified)
                break;
        }
    }
    // Widens a single operator character to the whole operator: in "a->>b" the column of the first
    // ">" gives start 2, the loops stop at l = 1 and r = 4, and the word is "->>".
    if (FDialect == sqlPostgreSQL && word.size() == 1 && IsOperatorChar(word[0])) {
        int l = start, r = start + 1;
        while (l > 0 && IsOperatorChar(line[l - 1]))
            --l;
        while (r < line.size() && IsOperatorChar(line[r]))
            ++r;
        word = line.mid(l, r - l);
    }
    return word.left(255);
}

QPoint TSQLMemo::CaretXY() const
{
    int line = 0, index = 0;
    getCursorPosition(&line, &index);
    return {index + 1, line + 1};
}

QString TSQLMemo::GetWordAtCaret(bool qualified) const { return GetWordAt(CaretXY(), qualified); }

// Selects by offsets into LinesText(), where each line takes its length plus 2. For the lines "ab"
// and "cd", offset 4 is the start of the second line.
void TSQLMemo::SelectRange(int start, int length)
{
    const QStringList all = Lines();
    auto locate = [&](int offset) {
        int total = 0;
        for (int i = 0; i < all.size(); ++i) {
            const int size = all[i].size() + 2;
            // An offset between CR and LF is pulled back to the end of its line. The point holds
            // the column in x and the line in y, both from 0.
            if (offset < total + size)
                return QPoint(std::min<int>(offset - total, all[i].size()), i);
            total += size;
        }
        return all.isEmpty() ? QPoint(0, 0) : QPoint(all.last().size(), all.size() - 1);
    };
    const QPoint from = locate(start), to = locate(start + length);
    const int charWidth = std::max(1, int(const_cast<TSQLMemo*>(this)->SendScintilla(SCI_TEXTWIDTH, STYLE_DEFAULT, "W")));
    // Scrolls back to the left edge when the selection would start left of the visible part.
    if (from.x() * charWidth < SendScintilla(SCI_GETXOFFSET))
        SendScintilla(SCI_SETXOFFSET, 0);
    setSelection(from.y(), from.x(), to.y(), to.x());
}

QPoint TSQLMemo::PixelToTextPos(int x, int y) const
{
    auto* self = const_cast<TSQLMemo*>(this);
    const double charWidth = std::max<long>(1, self->SendScintilla(SCI_TEXTWIDTH, STYLE_DEFAULT, "W"));
    const int lineHeight = std::max<long>(1, self->SendScintilla(SCI_TEXTHEIGHT, 0));
    int gutter = 0;
    for (int m = 0; m < 5; ++m)
        gutter += self->SendScintilla(SCI_GETMARGINWIDTHN, m);
    const double leftChar = self->SendScintilla(SCI_GETXOFFSET) / charWidth + 1;
    const int column = int(std::lround((x + leftChar * charWidth - gutter - 2) / charWidth));
    const int line = y / lineHeight + firstVisibleLine() + 1;
    return {column, line};
}

QString TSQLMemo::NormalizeName(const QString& name) const
{
    const TSQLSyn* syn = SQLSyn();
    // Without a TSQLSyn the case mode is 0, so names are raised.
    return NormalizeSqlName(name, FDialect, FLangDialect, syn ? syn->NameCaseMode() : 0, true, nullptr);
}

// Tries the qualified name first, then the single word at the position, so a link listed without
// its owner is still found. Returns an empty text when neither is in the list.
QString TSQLMemo::LinkAt(QPoint pos) const
{
    TSQLSyn* syn = SQLSyn();
    if (!syn)
        return {};
    if (IsQualifiedDialect(FDialect)) {
        const QString name = NormalizeName(GetWordAt(pos, true));
        if (!name.isEmpty() && syn->IsLink(name))
            return name.left(255);
    }
    const QString name = NormalizeName(GetWordAt(pos, false));
    if (!name.isEmpty() && syn->IsLink(name))
        return name.left(255);
    return {};
}

void TSQLMemo::FollowLink()
{
    if (!FCurrentLink.isEmpty() && OnLink)
        OnLink(*this, FCurrentLink);
}

// Sets FCurrentLink, which a later mouse press follows, and the pointer shape with it. Without
// Ctrl the link is cleared, so a plain click follows nothing.
void TSQLMemo::EvaluateLink(QPoint mouse, bool ctrl)
{
    FCurrentLink.clear();
    if (!SQLSyn())
        return;
    if (ctrl)
        FCurrentLink = LinkAt(PixelToTextPos(mouse.x(), mouse.y()));
    int gutter = 0;
    for (int m = 0; m < 5; ++m)
        gutter += SendScintilla(SCI_GETMARGINWIDTHN, m);
    viewport()->setCursor(!FCurrentLink.isEmpty() ? Qt::PointingHandCursor
                          : mouse.x() > gutter      ? Qt::IBeamCursor
                                                    : Qt::ArrowCursor);
}

// Marks the links of the whole text again. Clearing comes before the early return, so emptying the
// link list also removes old marks at the next run.
void TSQLMemo::RefreshLinks()
{
    const int count = lines();
    clearIndicatorRange(0, 0, count, 0, inLinkText);
    clearIndicatorRange(0, 0, count, 0, inLinkLine);
    TSQLSyn* syn = SQLSyn();
    if (!syn || syn->Links().isEmpty())
        return;
    setIndicatorForegroundColor(syn->LinkAttri.Foreground, inLinkText);
    setIndicatorForegroundColor(syn->LinkAttri.Foreground, inLinkLine);
    for (int l = 0; l < count; ++l) {
        QString line = text(l);
        // Names are not joined across lines, so the token memory of NextTokenIsLink is reset
        // before each line.
        syn->ResetRange();
        int at = 0;
        for (const QString& token : SqlLineTokens(line, FDialect, FLangDialect)) {
            if (syn->NextTokenIsLink(token)) {
                fillIndicatorRange(l, at, l, at + token.size(), inLinkText);
                if (syn->LinkAttri.Underline)
                    fillIndicatorRange(l, at, l, at + token.size(), inLinkLine);
            }
            // Advances for blanks and comments as well; `at` is the token's column only because
            // the tokens cover the line without gaps.
            at += token.size();
        }
    }
}

void TSQLMemo::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+Enter follows the link at the caret, not the one under the mouse. The key is consumed
    // even when there is no link, so the editor inserts no line.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & Qt::ControlModifier)) {
        if (SQLSyn()) {
            FCurrentLink = LinkAt(CaretXY());
            FollowLink();
        }
        event->accept();
        return;
    }
    // Pressing or releasing Ctrl sends no mouse move, so the link under a resting pointer is
    // evaluated here and again on release.
    if (event->key() == Qt::Key_Control)
        EvaluateLink(viewport()->mapFromGlobal(QCursor::pos()), true);
    QsciScintilla::keyPressEvent(event);
}

void TSQLMemo::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control)
        EvaluateLink(viewport()->mapFromGlobal(QCursor::pos()), false);
    QsciScintilla::keyReleaseEvent(event);
}

void TSQLMemo::mouseMoveEvent(QMouseEvent* event)
{
    EvaluateLink(event->position().toPoint(), event->modifiers() & Qt::ControlModifier);
    QsciScintilla::mouseMoveEvent(event);
}

void TSQLMemo::mousePressEvent(QMouseEvent* event)
{
    // The base class runs first, so the caret already stands at the click when OnLink is called.
    // The link itself is the one found by the last EvaluateLink.
    QsciScintilla::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        FollowLink();
}

void TSQLMemo::contextMenuEvent(QContextMenuEvent* event)
{
    // Kept in widget coordinates, while the menu itself needs global ones.
    FPopupPoint = event->pos();
    if (FPopup) {
        FPopup->popup(event->globalPos());
        event->accept();
        return;
    }
    QsciScintilla::contextMenuEvent(event);
}

// ---- frame

TSQLEditFrame::TSQLEditFrame(QWidget* parent) : TBaseFrame(parent)
{
    setObjectName("SQLEditFrame");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FseSQLEdit = new TSQLMemo(this);
    FseSQLEdit->setObjectName("seSQLEdit");
    FseSQLEdit->setFrameShape(QFrame::NoFrame);
    QFont font("Courier New");
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(10); // 13 pixels at 96 dpi; the editor takes point sizes
    // A plain TSynSQLSyn, so SQLSyn() is null and the memo offers no links while this lexer is
    // set.
    FSQLHighlighter = new TSynSQLSyn(this);
    FSQLHighlighter->setObjectName("SQLHighlighter");
    FSQLHighlighter->setDefaultFont(font);
    FSQLHighlighter->setFont(font);
    FseSQLEdit->setLexer(FSQLHighlighter);
    QFont gutterFont("Terminal");
    gutterFont.setStyleHint(QFont::Monospace);
    gutterFont.setPointSize(8);
    FseSQLEdit->setMarginsFont(gutterFont);
    FseSQLEdit->setMarginLineNumbers(0, true);
    FseSQLEdit->setMarginWidth(0, QStringLiteral("00000"));
    FseSQLEdit->SetSQLDialect(sqlStandard);
    FseSQLEdit->SetDebugLineColor({Qt::red, Qt::white});
    FseSQLEdit->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(FseSQLEdit);

    auto make = [this](const char* name, const char* key, const char* text, QKeySequence shortcut) {
        auto* a = AddFrameAction(new QAction(T(key, text), this));
        a->setObjectName(name);
        if (!shortcut.isEmpty()) {
            a->setShortcut(shortcut);
            // Limits the shortcut to focus inside this frame, so several editors in one window do
            // not compete for the same keys.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        addAction(a);
        return a;
    };
    aUndo = make("aUndo", "sUndo", "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z));
    aRedo = make("aRedo", "sRedo", "Redo", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Z));
    aCut = make("aCut", "sCut", "Cut", QKeySequence(Qt::CTRL | Qt::Key_X));
    aCopy = make("aCopy", "sCopy", "Copy", QKeySequence(Qt::CTRL | Qt::Key_C));
    aPaste = make("aPaste", "sPaste", "Paste", QKeySequence(Qt::CTRL | Qt::Key_V));
    aDelete = make("aDelete", "sDelete", "Delete", QKeySequence(Qt::CTRL | Qt::Key_Delete));
    aSelectAll = make("aSelectAll", "sSelectAll", "Select All", QKeySequence(Qt::CTRL | Qt::Key_A));
    aSaveAs = make("aSaveAs", "sSaveAs", "Save As...", {});
    aOpen = make("aOpen", "sOpen", "Open...", {});
    for (QAction* a : {aUndo, aRedo, aCut, aCopy, aPaste, aDelete, aSelectAll})
        a->setProperty("category", "Edit");
    TSQLMemo* m = FseSQLEdit;
    connect(aUndo, &QAction::triggered, m, &QsciScintilla::undo);
    connect(aRedo, &QAction::triggered, m, &QsciScintilla::redo);
    connect(aCut, &QAction::triggered, m, &QsciScintilla::cut);
    connect(aCopy, &QAction::triggered, m, &QsciScintilla::copy);
    connect(aPaste, &QAction::triggered, m, &QsciScintilla::paste);
    connect(aDelete, &QAction::triggered, m, &QsciScintilla::removeSelectedText);
    connect(aSelectAll, &QAction::triggered, m, [m] { m->selectAll(true); });
    connect(aOpen, &QAction::triggered, this, [this] {
        // OpenFile and SaveFile throw on failure, and an exception must not leave a Qt slot, so
        // both actions run inside Guarded.
        Guarded([this] {
            const QString file = AskFileName(false);
            if (!file.isEmpty())
                OpenFile(file);
        });
    });
    connect(aSaveAs, &QAction::triggered, this, [this] {
        Guarded([this] {
            const QString file = AskFileName(true);
            if (!file.isEmpty())
                SaveFile(file);
        });
    });
    auto* complete = new QAction(this);
    complete->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Space));
    complete->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(complete);
    connect(complete, &QAction::triggered, this, &TSQLEditFrame::ShowAutoComplete);
    connect(m, &QsciScintilla::userListActivated, this, [m](int, const QString& chosen) {
        int line = 0, index = 0;
        m->getCursorPosition(&line, &index);
        QString word = m->GetWordAtCaret(false);
        // A blank, bracket or dot at the caret is no started word: it is kept and the chosen item
        // is inserted at the caret. After "sel" at the line end the word is "sel", which is
        // selected and replaced.
        if (word.trimmed().isEmpty() || QStringLiteral("()[]. ").contains(word))
            word.clear();
        m->setSelection(line, index - int(word.size()), line, index);
        m->replaceSelectedText(chosen);
    });

    auto update = [this] { alFrameUpdate(); };
    connect(m, &QsciScintilla::textChanged, this, [this, update] {
        update();
        if (OnChange)
            OnChange(*this);
    });
    connect(m, &QsciScintilla::selectionChanged, this, update);
    // Copy, Cut and Delete depend on the memo having focus, so their state must follow focus
    // changes anywhere in the application.
    connect(qApp, &QApplication::focusChanged, this, update);
    alFrameUpdate();
}

TSQLEditFrame::~TSQLEditFrame()
{
    // The memo is destroyed after this frame's own part: a focus change it causes then must not
    // reach the frame's update handler.
    disconnect(qApp, nullptr, this, nullptr);
}

void TSQLEditFrame::SetSQLDialect(TSQLDialect dialect)
{
    FDialect = dialect;
    FseSQLEdit->SetSQLDialect(dialect);
    // The memo passes its dialect on to a TSQLSyn only, so this highlighter needs its own call.
    FSQLHighlighter->SetSQLDialect(dialect);
}

void TSQLEditFrame::ShowAutoComplete()
{
    if (!AutoCompleteItems.isEmpty())
        FseSQLEdit->showUserList(1, AutoCompleteItems);
}

// Order matters: Cut takes its state from Copy and Delete from Cut, so each must be set after the
// one it reads. All are off while the frame is disabled.
bool TSQLEditFrame::alFrameUpdate()
{
    const bool on = isEnabled();
    TSQLMemo* m = FseSQLEdit;
    aUndo->setEnabled(on && m->isUndoAvailable());
    aRedo->setEnabled(on && m->isRedoAvailable());
    aPaste->setEnabled(on && m->CanPaste());
    aSelectAll->setEnabled(on && m->length() > 0);
    aCopy->setEnabled(on && m->hasSelectedText() && m->hasFocus());
    aCut->setEnabled(aCopy->isEnabled() && !m->isReadOnly());
    aDelete->setEnabled(aCut->isEnabled());
    return true;
}

// Returns an empty text when the dialog is cancelled; the callers then do nothing.
QString TSQLEditFrame::AskFileName(bool save)
{
    const std::string filter = GetNamedString(
        "sSQLEditFileFilter", "SQL Files (*.sql)|*.sql|Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
    QFileDialog dialog(this, save ? T("sSaveFileAsTitle", "Save File As") : T("sOpenFileTitle", "Open File"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilter(DialogFilter(filter));
    dialog.setDefaultSuffix("sql");
    dialog.setSizeGripEnabled(true);
    if (save)
        dialog.setAcceptMode(QFileDialog::AcceptSave);
    else
        dialog.setFileMode(QFileDialog::ExistingFile);
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void TSQLEditFrame::OpenFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(FormatNamedString("sCannotOpenFile", "Cannot open file \"%s\". %s",
                                           fileName.toStdString(), file.errorString().toStdString()));
    // Read without text translation, so the line ends stay as they are in the file. Setting the
    // text also fires textChanged, and with it OnChange.
    FseSQLEdit->setText(QString::fromUtf8(file.readAll()));
}

void TSQLEditFrame::SaveFile(const QString& fileName) const
{
    QFile file(fileName);
    // The write is tried only after a successful open; either failure throws with the file's own
    // error text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(FseSQLEdit->text().toUtf8()) < 0)
        throw Exception(FormatNamedString("sCannotCreateFile", "Cannot create file \"%s\". %s",
                                           fileName.toStdString(), file.errorString().toStdString()));
}

void TSQLEditFrame::SetBarManager(TBarManager* manager)
{
    TBaseFrame::SetBarManager(manager);
    // The menu is built once, for the first manager that is not null; later calls reach only the
    // base class.
    if (FPopup || !manager)
        return;
    FPopup = new QMenu(this);
    FPopup->setObjectName("PopupMenu");
    FCategoryIndex = BarHelper::GetBarCategory(manager, objectName(), false);
    BarHelper::AddBarButton(FPopup, aCut, FCategoryIndex, manager, false);
    BarHelper::AddBarButton(FPopup, aCopy, FCategoryIndex, manager, false);
    BarHelper::AddBarButton(FPopup, aPaste, FCategoryIndex, manager, false);
    BarHelper::AddBarButton(FPopup, aUndo, FCategoryIndex, manager, true);
    BarHelper::AddBarButton(FPopup, aRedo, FCategoryIndex, manager, false);
    BarHelper::AddBarButton(FPopup, aSelectAll, FCategoryIndex, manager, true);
    BarHelper::AddBarButton(FPopup, aSaveAs, FCategoryIndex, manager, true);
    BarHelper::AddBarButton(FPopup, aOpen, FCategoryIndex, manager, false);
    // A clipboard change triggers no update of its own, so Paste is brought up to date just before
    // the menu appears.
    connect(FPopup, &QMenu::aboutToShow, this, [this] { alFrameUpdate(); });
    // From here on the memo's contextMenuEvent shows this menu instead of the editor's built-in
    // one.
    FseSQLEdit->SetPopupMenu(FPopup);
}

} // namespace orvex
