/*
 * Cuts a script into statements and, for MySQL, tells a statement's kind and the objects it names.
 * The parsers at the end drop the statements they held, run SplitCommonScript or SplitMySqlScript,
 * and turn the pieces into statement objects through FillParser. A piece carries its text, 1-based
 * start and end positions and a line number. Recognising is a separate step: TMyStatement::Analyze
 * calls AnalyzeMySqlStatement, and the kind it finds can be given to MySqlKindReturnsResultSet and
 * MySqlKindObjectClass.
 */
#include "engine/UserScriptSplitter.h"

#include "platform/base/Blanks.h"
#include "platform/base/Quoting.h"
#include "platform/base/Utf.h"

#include <array>
#include <functional>
#include <memory>

namespace orvex {

namespace {

// Line numbers of increasing offsets; CR LF, a lone CR and a lone LF each end a line.
class TLineCounter {
public:
    explicit TLineCounter(std::string_view text) : Text(text) {}
    int At(std::size_t offset)
    {
        // Pos does not go back: a smaller offset than the last returns the line already reached.
        // In "a\r\nb", At(3) gives 2, as the CR at 1 counts and the LF at 2 is passed over because
        // it follows a CR.
        for (; Pos < offset && Pos < Text.size(); ++Pos) {
            const char c = Text[Pos];
            if (c == '\r' || (c == '\n' && (Pos == 0 || Text[Pos - 1] != '\r')))
                ++Line;
        }
        return Line;
    }

private:
    std::string_view Text;
    std::size_t Pos = 0;
    int Line = 1;
};

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word)
{
    // Needs at <= text.size(), as the unsigned difference would wrap otherwise.
    return text.size() - at >= word.size() && SameTextAscii(text.substr(at, word.size()), word);
}

} // namespace

std::string JoinScriptLines(const std::vector<std::string>& lines)
{
    // The CR LF stands between lines only, and positions in the joined text count it as two
    // characters: in {"ab", "c"} the c is character 5.
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += "\r\n";
        text += lines[i];
    }
    return text;
}

std::vector<TScriptStatement> SplitCommonScript(std::string_view text, std::string_view delimiter,
                                                const std::atomic<bool>* cancel)
{
    // The delimiter is matched byte for byte, with no regard to quotes or comments. An empty one
    // never matches, so the whole text is one statement, or none when it is blank.
    std::vector<TScriptStatement> result;
    TLineCounter lines(text);
    auto emit = [&](std::size_t begin, std::size_t end) {
        std::size_t first = begin;
        while (first < end && IsSpaceOrControl(text[first]))
            ++first;
        if (first == end)
            return; // blank: nothing to send
        // The text keeps its outer blanks, while the line is that of the first visible character.
        // "A; B" cut at ";" gives "A" at 1 to 1 and " B" at 3 to 4.
        result.push_back({std::string(text.substr(begin, end - begin)), begin + 1, end, lines.At(first)});
    };
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A cancelled split leaves without emitting the piece it was in.
        if (Cancelled(cancel))
            return result;
        if (!delimiter.empty() && text.compare(pos, delimiter.size(), delimiter) == 0) {
            emit(start, pos);
            pos += delimiter.size();
            start = pos;
            continue;
        }
        ++pos;
    }
    emit(start, text.size());
    return result;
}

std::vector<TScriptStatement> SplitMySqlScript(std::string_view text, const std::atomic<bool>* cancel)
{
    // Each turn of the outer loop skips blanks, then either handles a DELIMITER line or scans to
    // the next delimiter outside quotes and comments. The cancel flag is read between statements
    // only.
    std::vector<TScriptStatement> result;
    TLineCounter lines(text);
    // Must not become empty: an empty delimiter would match at every position and pos would stop
    // moving. A DELIMITER line without a word therefore keeps the one in force.
    std::string delimiter = ";";
    const std::size_t n = text.size();
    auto emit = [&](std::size_t begin, std::size_t end) {
        while (end > begin && IsSpaceOrControl(text[end - 1]))
            --end;
        result.push_back({std::string(text.substr(begin, end - begin)), begin + 1, end, lines.At(begin)});
    };
    std::size_t pos = 0;
    while (pos < n && !Cancelled(cancel)) {
        while (pos < n && IsSpaceOrControl(text[pos]))
            ++pos;
        if (pos >= n)
            break;
        const std::size_t start = pos;

        // "DELIMITER x" runs to the end of its line and changes the delimiter.
        if (StartsWithNoCase(text, pos, "DELIMITER") && pos + 9 < n && (text[pos + 9] == ' ' || text[pos + 9] == '\t')) {
            // For "DELIMITER //" with "SELECT 1;//" on the next line, the delimiter becomes "//"
            // and the next statement is "SELECT 1;". The DELIMITER line itself is emitted as a
            // statement too.
            std::size_t eol = pos;
            while (eol < n && text[eol] != '\r' && text[eol] != '\n')
                ++eol;
            std::size_t w = pos + 9;
            while (w < eol && IsSpaceOrControl(text[w]))
                ++w;
            std::size_t we = w;
            while (we < eol && !IsSpaceOrControl(text[we]))
                ++we;
            if (we > w)
                delimiter.assign(text.substr(w, we - w));
            emit(start, eol);
            pos = eol;
            continue;
        }

        // Stays false for a piece of blanks and plain comments, which is then dropped together
        // with its delimiter. A comment ahead of real text stays in the statement, since start
        // lies before it.
        bool content = false;
        std::size_t i = pos;
        while (i < n) {
            // Tested before quotes and comment signs, so a delimiter that begins with one of them
            // still wins.
            if (text.compare(i, delimiter.size(), delimiter) == 0)
                break;
            const char c = text[i];
            if (c == '\'' || c == '"' || c == '`') {
                content = true;
                ++i;
                while (i < n) {
                    // A backslash escapes the next character in ' and " literals but is an
                    // ordinary one in back-quotes. The step of two may land beyond n, hence the
                    // min where the statement is emitted.
                    if (text[i] == '\\' && c != '`') {
                        i += 2;
                        continue;
                    }
                    if (text[i] == c) {
                        // A doubled quote stands for the quote itself: in 'it''s' the scan goes on
                        // to the last one. An unclosed literal runs to the end of the text.
                        if (i + 1 < n && text[i + 1] == c) {
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    ++i;
                }
                continue;
            }
            // Two dashes start a comment only before a blank, a control character or the end of
            // the text, so 5--1 stays an expression.
            if (c == '#' || (c == '-' && i + 1 < n && text[i + 1] == '-' && (i + 2 >= n || IsSpaceOrControl(text[i + 2])))) {
                while (i < n && text[i] != '\r' && text[i] != '\n')
                    ++i;
                continue;
            }
            if (c == '/' && i + 1 < n && text[i + 1] == '*') {
                // "/*!" and "/*+" carry statement text for the server.
                if (i + 2 < n && (text[i + 2] == '!' || text[i + 2] == '+'))
                    content = true;
                const auto close = text.find("*/", i + 2);
                i = close == std::string_view::npos ? n : close + 2;
                continue;
            }
            if (!IsSpaceOrControl(c))
                content = true;
            ++i;
        }
        if (content)
            emit(start, std::min(i, n));
        pos = i < n ? i + delimiter.size() : n;
    }
    return result;
}

// ---- MySQL statement analyser --------------------------------------------------------------

namespace {

// A dot is not among them, so "db.t" is read as one name.
bool IsNameTerminator(char c) { return c == ' ' || c == '(' || c == ')' || c == ';' || c == ','; }

// First terminator outside back-quotes.
std::size_t FindNameTerminator(std::string_view s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Skips a back-quoted part whole, so that blanks and commas inside it end nothing; a
        // doubled back-quote does not close it.
        if (s[i] == '`') {
            for (++i; i < s.size(); ++i) {
                if (s[i] == '`') {
                    if (i + 1 < s.size() && s[i + 1] == '`') {
                        ++i;
                        continue;
                    }
                    break;
                }
            }
            // NamesFromRest and LockedTableNames pass npos to substr as a length, so an unclosed
            // name takes all the text left.
            if (i >= s.size())
                return std::string_view::npos;
            continue;
        }
        if (IsNameTerminator(s[i]))
            return i;
    }
    return std::string_view::npos;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

std::vector<std::string> SplitComma(std::string_view s)
{
    std::vector<std::string> out;
    if (s.empty())
        return out;
    std::size_t start = 0;
    for (;;) {
        auto comma = s.find(',', start);
        out.emplace_back(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return out;
}

std::vector<std::string> NamesFromRest(std::string_view rest)
{
    std::string result;
    rest = Trim(rest);
    // Gathers names as long as a comma follows directly, dropping the blanks after it: "a, b, c
    // WHERE" becomes "a,b,c", and "t (id)" gives "t".
    for (;;) {
        auto t = FindNameTerminator(rest);
        if (t == std::string_view::npos || rest[t] != ',')
            break;
        result.append(rest.substr(0, t + 1));
        rest = Trim(rest.substr(t + 1));
    }
    result.append(rest.substr(0, FindNameTerminator(rest)));
    if (!result.empty() && result[0] == '`') {
        // The first back-quoted name alone, doubled back-quotes undoubled (an unclosed one runs
        // to the end).
        std::string name;
        std::size_t pos = 1;
        ReadEnclosedDoubled(result, pos, '`', name);
        return {name};
    }
    return SplitComma(result);
}

// "LOCK TABLES a READ, b AS x WRITE": the names without their lock words.
std::vector<std::string> LockedTableNames(std::string_view rest)
{
    std::vector<std::string> names;
    for (const auto& part : SplitComma(rest)) {
        std::string_view p = Trim(part);
        auto t = FindNameTerminator(p);
        std::string_view name = p.substr(0, t);
        if (!name.empty())
            names.emplace_back(name);
    }
    return names;
}

// Where a rule's names stand: nmRest right after the prefix or marker, nmCleared nowhere, nmLock
// in a list with lock words, nmAfterView behind the word VIEW.
enum TNames : std::uint8_t { nmRest, nmCleared, nmLock, nmAfterView };

// The first rule that fits decides, so a longer prefix has to stand before a shorter one that it
// begins with: were "DROP TABLE " ahead of "DROP TABLE IF EXISTS ", the name found would be IF.
struct TPrefixRule {
    std::string_view Prefix;
    int Kind;
    TNames Names = nmRest;
    std::string_view Marker = {}; // must occur; names follow it
};

// In the order of the tests.
constexpr std::array Rules = {
    TPrefixRule{"CREATE DATABASE ", myskCreateDatabase},
    TPrefixRule{"DROP DATABASE IF EXISTS ", myskDropDatabase},
    TPrefixRule{"DROP DATABASE ", myskDropDatabase},
    TPrefixRule{"USE ", myskUse},
    TPrefixRule{"CREATE TABLE IF NOT EXISTS ", myskCreateTable},
    TPrefixRule{"CREATE TABLE ", myskCreateTable},
    TPrefixRule{"CREATE TEMPORARY TABLE IF NOT EXISTS ", myskCreateTable},
    TPrefixRule{"CREATE TEMPORARY TABLE ", myskCreateTable},
    TPrefixRule{"ALTER IGNORE TABLE ", myskAlterTable},
    TPrefixRule{"ALTER TABLE ", myskAlterTable},
    TPrefixRule{"DROP TABLE IF EXISTS ", myskDropTable},
    TPrefixRule{"DROP TABLE ", myskDropTable},
    TPrefixRule{"INSERT ", myskInsert, nmRest, " INTO "},
    TPrefixRule{"UPDATE ", myskUpdate},
    TPrefixRule{"SELECT ", myskSelect, nmRest, " FROM "},
    TPrefixRule{"DESC ", myskDescribe},
    TPrefixRule{"DESCRIBE ", myskDescribe},
    TPrefixRule{"DELETE ", myskDelete, nmRest, " FROM "},
    TPrefixRule{"LOAD DATA ", myskLoadData, nmRest, " INTO TABLE "},
    TPrefixRule{"ANALYZE TABLE ", myskAnalyzeTable},
    TPrefixRule{"CHECK TABLE ", myskCheckTable},
    TPrefixRule{"OPTIMIZE TABLE ", myskOptimizeTable},
    TPrefixRule{"REPAIR TABLE ", myskRepairTable},
    TPrefixRule{"BACKUP TABLE ", myskBackupTable},
    TPrefixRule{"RESTORE TABLE ", myskRestoreTable},
    TPrefixRule{"LOCK TABLES ", myskLockTables, nmLock},
    TPrefixRule{"UNLOCK TABLES", myskUnlockTables, nmCleared},
    TPrefixRule{"BEGIN", myskBegin, nmCleared},
    TPrefixRule{"COMMIT", myskCommit, nmCleared},
    TPrefixRule{"ROLLBACK", myskRollback, nmCleared},
    TPrefixRule{"CONNECT", myskConnect},
    TPrefixRule{"DISCONNECT", myskDisconnect, nmCleared},
    TPrefixRule{"FLUSH HOSTS", myskFlushHosts, nmCleared},
    TPrefixRule{"FLUSH LOGS", myskFlushLogs, nmCleared},
    TPrefixRule{"FLUSH PRIVILEGES", myskFlushPrivileges, nmCleared},
    TPrefixRule{"FLUSH TABLES WITH READ LOCK", myskFlushTablesWithReadLock, nmCleared},
    TPrefixRule{"FLUSH TABLES", myskFlushTables, nmCleared},
    TPrefixRule{"FLUSH STATUS", myskFlushStatus, nmCleared},
    TPrefixRule{"SHOW ", myskShow, nmCleared},
    TPrefixRule{"CREATE UNIQUE INDEX ", myskCreateIndex},
    TPrefixRule{"CREATE FULLTEXT INDEX ", myskCreateIndex},
    TPrefixRule{"CREATE INDEX ", myskCreateIndex},
    TPrefixRule{"DROP INDEX ", myskDropTable},
    TPrefixRule{"KILL ", myskKill, nmCleared},
    TPrefixRule{"EXPLAIN", myskExplain, nmCleared},
    TPrefixRule{"SET", myskSet, nmCleared},
    TPrefixRule{"CREATE OR REPLACE VIEW ", myskCreateOrReplaceView},
    TPrefixRule{"CREATE VIEW ", myskCreateView},
    TPrefixRule{"CREATE ALGORITHM=", myskCreateView, nmAfterView},
    TPrefixRule{"DROP VIEW IF EXISTS ", myskDropView},
    TPrefixRule{"DROP VIEW ", myskDropView},
    TPrefixRule{"CREATE PROCEDURE ", myskCreateProcedure},
    TPrefixRule{"ALTER PROCEDURE ", myskAlterProcedure},
    TPrefixRule{"DROP PROCEDURE IF EXISTS ", myskDropProcedure},
    TPrefixRule{"DROP PROCEDURE ", myskDropProcedure},
    TPrefixRule{"CALL ", myskCall},
    TPrefixRule{"CREATE FUNCTION ", myskCreateFunction},
    TPrefixRule{"ALTER FUNCTION ", myskAlterFunction},
    TPrefixRule{"DROP FUNCTION IF EXISTS ", myskDropFunction},
    TPrefixRule{"DROP FUNCTION ", myskDropFunction},
    TPrefixRule{"HANDLER ", myskHandler},
    TPrefixRule{"CREATE TRIGGER ", myskCreateTrigger},
    TPrefixRule{"DROP TRIGGER ", myskDropTrigger},
    TPrefixRule{"PREPARE ", myskPrepare},
    TPrefixRule{"EXECUTE ", myskExecute},
    TPrefixRule{"CREATE EVENT ", myskCreateEvent},
    TPrefixRule{"DROP EVENT ", myskDropEvent},
    TPrefixRule{"ALTER EVENT ", myskAlterEvent},
    TPrefixRule{"DELIMITER ", myskDelimiter, nmCleared},
};

// Control characters to blanks, trimmed, blank runs reduced to one, leading "(" removed.
std::string WorkText(std::string_view text)
{
    std::string w;
    w.reserve(text.size());
    for (char c : text) {
        const char b = static_cast<unsigned char>(c) < 32 ? ' ' : c;
        // Drops a blank at the start or after another blank, so prefixes and markers written with
        // single blanks fit however the statement was laid out over lines.
        if (b == ' ' && (w.empty() || w.back() == ' '))
            continue;
        w += b;
    }
    while (!w.empty() && w.back() == ' ')
        w.pop_back();
    std::size_t lead = 0;
    while (lead < w.size() && w[lead] == '(')
        ++lead;
    return w.substr(lead);
}

} // namespace

TMyStatementInfo AnalyzeMySqlStatement(std::string_view text)
{
    TMyStatementInfo info;
    const std::string work = WorkText(text);
    // Rules are tested on the upper-case copy, while names are cut from work in their own case.
    // Offsets found in one are used in the other, so both must have the same length.
    const std::string upper = AsciiUpper(work);
    for (const auto& rule : Rules) {
        if (upper.compare(0, rule.Prefix.size(), rule.Prefix) != 0)
            continue;
        std::size_t restAt = rule.Prefix.size();
        if (!rule.Marker.empty()) {
            // Searched from the start of the text, not behind the prefix, because the two may
            // share a blank: in "INSERT INTO t VALUES" the prefix ends at 7, " INTO " begins at 6,
            // and the names start at 12.
            const auto m = upper.find(rule.Marker);
            if (m == std::string::npos) {
                if (rule.Kind != myskSelect)
                    continue; // INSERT without INTO and the like are not recognised
                info.Kind = rule.Kind;
                return info; // SELECT without FROM names nothing
            }
            restAt = m + rule.Marker.size();
        }
        info.Kind = rule.Kind;
        if (rule.Kind == myskHandler && upper.find(" READ ") != std::string::npos)
            info.Kind = myskHandlerRead;
        switch (rule.Names) {
        case nmCleared:
            break;
        case nmLock:
            info.ObjectNames = LockedTableNames(std::string_view(work).substr(restAt));
            break;
        case nmAfterView:
            // 6 is the length of " VIEW " with its blanks. Without that word the kind stands and
            // the names stay empty.
            if (const auto v = upper.find(" VIEW "); v != std::string::npos)
                info.ObjectNames = NamesFromRest(std::string_view(work).substr(v + 6));
            break;
        case nmRest:
            info.ObjectNames = NamesFromRest(std::string_view(work).substr(restAt));
            break;
        }
        return info;
    }
    return info;
}

bool MySqlKindReturnsResultSet(int kind)
{
    // The table maintenance kinds answer with status rows, and CALL and EXECUTE may bring rows
    // depending on what they run. A kind not listed, unknown numbers included, answers false.
    switch (kind) {
    case myskSelect: case myskAnalyzeTable: case myskCheckTable: case myskOptimizeTable: case myskRepairTable:
    case myskBackupTable: case myskRestoreTable: case myskShow: case myskDescribe: case myskExplain: case myskCall:
    case myskHandlerRead: case myskExecute:
        return true;
    default:
        return false;
    }
}

std::string_view MySqlKindObjectClass(int kind)
{
    // The ranges rest on the order of TMyStatementKind: a value added between the two ends of a
    // range falls into its class, so new kinds must be placed with care.
    auto within = [kind](TMyStatementKind first, TMyStatementKind last) { return kind >= first && kind <= last; };
    if (within(myskCreateDatabase, myskUse) || kind == myskCommit || kind == myskRollback)
        return "TMyDatabase";
    if (within(myskCreateTable, myskLockTables) || kind == myskDescribe || kind == myskHandler ||
        kind == myskHandlerRead)
        return "TMyTable";
    if (kind == myskLoadableFunction || kind == myskOtherLoadableFunction)
        return "TMyUDF";
    if (within(myskCreateView, myskDropView))
        return "TMyView";
    if (within(myskCreateProcedure, myskCall))
        return "TMyProcedure";
    if (within(myskCreateFunction, myskDropFunction))
        return "TMyFunction";
    if (kind == myskCreateIndex || kind == myskOtherIndex)
        return "TMyIndex";
    if (kind == myskCreateTrigger || kind == myskDropTrigger)
        return "TMyTrigger";
    if (within(myskCreateEvent, myskDropEvent))
        return "TMyEvent";
    return {};
}

// ---- parsers -------------------------------------------------------------------------------

namespace {

template <class Statement>
void FillParser(TBaseParser& parser, const std::vector<TScriptStatement>& pieces,
                const std::function<TBaseStatement*(std::unique_ptr<TBaseStatement>)>& add)
{
    // Statements are added in script order. The move gives the object away to add, so its fields
    // have to be set before it.
    for (const auto& piece : pieces) {
        auto statement = std::make_unique<Statement>(&parser);
        statement->StartPos = static_cast<std::int64_t>(piece.Start);
        statement->EndPos = static_cast<std::int64_t>(piece.End);
        statement->Line = piece.Line;
        statement->SetText(piece.Text);
        add(std::move(statement));
    }
}

} // namespace

void TCommonParser::SplitText(const std::string& text, TSplitCancel* cancel)
{
    // Clearing comes first, so after a cancelled split the parser holds only the new pieces found
    // until then, not a mix with the old.
    ClearStatements();
    FillParser<TCommonStatement>(*this, SplitCommonScript(text, Delimiter, cancel ? &cancel->Stop : nullptr),
                                 [this](std::unique_ptr<TBaseStatement> s) { return AddStatement(std::move(s)); });
}

void TCommonParser::SplitScript(const std::vector<std::string>& lines, TSplitCancel* cancel)
{
    // Positions and line numbers refer to the joined text, so Line is the index in lines plus one
    // as long as no entry holds a line break itself.
    SplitText(JoinScriptLines(lines), cancel);
}

int TMyStatement::Analyze()
{
    // Kind and names are replaced together, so names from an earlier call do not linger.
    auto info = AnalyzeMySqlStatement(FText);
    FKind = info.Kind;
    ReferencedNames = std::move(info.ObjectNames);
    return FKind;
}

void TMyParser::SplitText(const std::string& text, TSplitCancel* cancel)
{
    ClearStatements();
    // No delimiter is passed: SplitMySqlScript starts each text with ";", and a DELIMITER line in
    // one call has no effect on the next.
    FillParser<TMyStatement>(*this, SplitMySqlScript(text, cancel ? &cancel->Stop : nullptr),
                             [this](std::unique_ptr<TBaseStatement> s) { return AddStatement(std::move(s)); });
}

void TMyParser::SplitScript(const std::vector<std::string>& lines, TSplitCancel* cancel)
{
    SplitText(JoinScriptLines(lines), cancel);
}

} // namespace orvex
