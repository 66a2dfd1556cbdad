/*
 * Cuts a T-SQL script into batches and works out what a single statement does and which objects it
 * names. SplitText and SplitScript feed the scanner and turn each batch that has content into a
 * TMSStatement with its text, position and line. Analyze normalises one statement's text, tries
 * the kinds in ascending order through MatchKind and hands what follows the matched phrase to
 * ReadNames. The kind number is the shared key: it indexes the phrase table and selects the cases
 * in MatchKind, ReadNames and MsStatementObjectOf, so these have to change together. A separate
 * mutex-guarded table links object types to registered classes.
 */
#include "metadata/mssql/MsSplitter.h"

#include "metadata/MetaText.h"
#include "metadata/mssql/MsSqlText.h"
#include "metadata/mssql/TsqlScanner.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace orvex {

namespace {

// Indexed by kind, with an empty phrase at 0 for an unrecognised statement. Inserting an entry in
// the middle would shift the case numbers used further down. Phrases are upper case with single
// blanks because they are compared with normalised text, and a trailing blank keeps "USE " from
// matching a longer word. The equal SELECT entries (33, 34) and the equal trigger entries (30 to
// 32, 78 to 80) are told apart in MatchKind.
constexpr std::array<std::string_view, MsStatementKindCount + 1> kPhrases = {
    "",
    "CREATE DATABASE ", "ALTER DATABASE ", "DROP DATABASE ", "BACKUP DATABASE ", "RESTORE DATABASE ",
    "DUMP DATABASE", "LOAD DATABASE ", "USE ", "CREATE TABLE ", "ALTER TABLE ",
    "DROP TABLE ", "CREATE VIEW ", "ALTER VIEW ", "DROP VIEW ", "CREATE DEFAULT ",
    "DROP DEFAULT ", "CREATE INDEX ", "DROP INDEX ", "CREATE RULE ", "DROP RULE ",
    "CREATE FUNCTION ", "ALTER FUNCTION ", "DROP FUNCTION ", "CREATE PROCEDURE ", "ALTER PROCEDURE ",
    "DROP PROCEDURE ", "CREATE PROC ", "ALTER PROC ", "DROP PROC ", "CREATE TRIGGER ",
    "ALTER TRIGGER ", "DROP TRIGGER ", "SELECT ", "SELECT ", "INSERT INTO ",
    "UPDATE ", "DELETE FROM ", "TRUNCATE TABLE ", "READTEXT ", "WRITETEXT ",
    "UPDATETEXT ", "BULK INSERT ", "CREATE SCHEMA ", "DENY ", "GRANT ",
    "REVOKE ", "CREATE STATISTICS ", "DROP STATISTICS ", "UPDATE STATISTICS ", "EXEC SP_GRANTDBACCESS ",
    "EXEC SP_REVOKEDBACCESS ", "EXEC SP_ADDAPPROLE ", "EXEC SP_DROPAPPROLE ", "EXEC SP_ADDROLE ", "EXEC SP_DROPROLE ",
    "EXEC SP_ADDROLEMEMBER ", "EXEC SP_DROPROLEMEMBER ", "CREATE ROLE ", "ALTER ROLE ", "DROP ROLE ",
    "EXEC SP_ADDTYPE ", "EXEC SP_DROPTYPE ", "EXEC SP_BINDEFAULT ", "EXEC SP_BINDRULE ", "EXECUTE ",
    "BEGIN ", "COMMIT ", "ROLLBACK ", "CREATE ASSEMBLY ", "ALTER ASSEMBLY ",
    "DROP ASSEMBLY ", "ALTER SCHEMA ", "DROP SCHEMA ", "CREATE USER ", "ALTER USER ",
    "DROP USER ", "CREATE TYPE ", "CREATE TRIGGER ", "ALTER TRIGGER ", "DROP TRIGGER ",
    "CREATE AGGREGATE ", "DROP AGGREGATE ", "CREATE SYNONYM ", "DROP SYNONYM ", "CREATE PARTITION SCHEME ",
    "ALTER PARTITION SCHEME ", "DROP PARTITION SCHEME ", "CREATE PARTITION FUNCTION ", "ALTER PARTITION FUNCTION ", "DROP PARTITION FUNCTION ",
    "CONNECT ", "DISCONNECT ", "CREATE XML SCHEMA COLLECTION ", "ALTER XML SCHEMA COLLECTION ", "DROP XML SCHEMA COLLECTION ",
    "SET BLOBFILE ",
};

std::mutex gClassLock;
// Read and written under gClassLock; a slot stays null until its object type is registered.
std::array<const std::type_info*, msoCount> gClasses{};

// Bytes from 0x80 up count as name characters, so a keyword that touches a non-ASCII UTF-8 letter
// is not taken for a whole word by FindWord.
bool IsNameChar(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '@' ||
           c == '#' || c == '$' || u >= 0x80;
}

// ---- reading names from the rest of a statement

std::string NextIdentifier(std::string& r)
{
    r = TrimBlankLines(r);
    std::string name;
    if (!r.empty() && (r[0] == '[' || r[0] == '"')) {
        char close = r[0] == '[' ? ']' : '"';
        std::size_t end = r.find(close, 1);
        // A delimited name that is never closed takes all the remaining text.
        if (end == std::string::npos) {
            name = r.substr(1);
            r.clear();
        } else {
            name = r.substr(1, end - 1);
            r.erase(0, end + 1);
        }
    } else {
        // The cast keeps UTF-8 bytes from comparing as negative and ending the name. A ';' does
        // not end it, so "p;2" is read as one name. The result is empty when r starts with a
        // terminator.
        std::size_t i = 0;
        // A comma ends a name too: lists of names are comma-separated.
        while (i < r.size() && static_cast<unsigned char>(r[i]) >= 33 && r[i] != '(' && r[i] != '.' && r[i] != ',')
            ++i;
        name = r.substr(0, i);
        r.erase(0, i);
    }
    r = TrimBlankLines(r);
    return name;
}

// Reads a dotted name and keeps at most its last maxParts parts: "srv.db.dbo.t" with 2 gives
// {"dbo", "t"}. There is at least one part, possibly empty, so callers may use back() without a
// check.
std::vector<std::string> NextQualifiedParts(std::string& r, std::size_t maxParts)
{
    std::vector<std::string> parts{NextIdentifier(r)};
    while (!r.empty() && r[0] == '.') {
        r.erase(0, 1);
        parts.push_back(NextIdentifier(r));
    }
    // Drops the empty parts a trailing dot leaves, so "dbo." gives {"dbo"}; the first part stays
    // even when it is empty.
    while (parts.size() > 1 && parts.back().empty())
        parts.pop_back();
    if (parts.size() > maxParts)
        parts.erase(parts.begin(), parts.end() - static_cast<std::ptrdiff_t>(maxParts));
    return parts;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep, std::size_t from = 0, std::size_t to = std::string::npos)
{
    std::string out;
    to = std::min(to, parts.size());
    for (std::size_t i = from; i < to; ++i) {
        if (i > from)
            out += sep;
        out += parts[i];
    }
    return out;
}

std::string NextQualifiedName(std::string& r, std::size_t maxParts)
{
    return Join(NextQualifiedParts(r, maxParts), ".");
}

// Expects r already trimmed, as NextIdentifier leaves it; a blank before the comma would end the
// list.
bool NextComma(std::string& r)
{
    if (r.empty() || r[0] != ',')
        return false;
    r.erase(0, 1);
    r = TrimBlankLines(r);
    return true;
}

// The n-th (0-based) argument written in single quotes (N'...' included), quotes undoubled.
std::string QuotedArgument(const std::string& r, int n)
{
    std::size_t i = 0;
    // Only quoted literals are counted, so an unquoted argument does not advance k. For "'a',
    // N'o''b'" and n = 1, the first pass reads a and the second reads o'b. A literal without a
    // closing quote runs to the end of the text.
    for (int k = 0;; ++k) {
        std::size_t open = r.find('\'', i);
        if (open == std::string::npos)
            return {};
        std::string value;
        std::size_t j = open + 1;
        for (; j < r.size(); ++j) {
            if (r[j] == '\'') {
                if (j + 1 < r.size() && r[j + 1] == '\'') {
                    value += '\'';
                    ++j;
                    continue;
                }
                break;
            }
            value += r[j];
        }
        if (k == n)
            return value;
        i = j + 1;
    }
}

std::string LastPartUnbracketed(const std::string& name)
{
    // For "dbo.[df]" this takes "[df]", and the next line strips the delimiters to give "df".
    std::string part = name.substr(name.rfind('.') == std::string::npos ? 0 : name.rfind('.') + 1);
    part.erase(std::remove_if(part.begin(), part.end(), [](char c) { return c == '[' || c == ']' || c == '"'; }), part.end());
    return part;
}

// Whole word, exact case, from position `from` on.
std::size_t FindWord(std::string_view text, std::string_view word, std::size_t from)
{
    for (std::size_t p = text.find(word, from); p != std::string_view::npos; p = text.find(word, p + 1)) {
        bool before = p == 0 || !IsNameChar(text[p - 1]);
        bool after = p + word.size() >= text.size() || !IsNameChar(text[p + word.size()]);
        if (before && after)
            return p;
    }
    return std::string_view::npos;
}

// The tables of the FROM clauses of a select text (upper-case keywords only).
std::vector<std::string> FromTables(const std::string& text)
{
    static const std::string_view kBreaks[] = {"INTO", "FROM", "WHERE", "GROUP BY", "HAVING", "UNION", "ORDER BY"};
    std::vector<std::size_t> breaks;
    // Each SELECT contributes its own position and the first occurrence of each clause keyword
    // after it. An outer and a nested SELECT can find the same keyword, hence the sort and the
    // removal of duplicates before cutting.
    for (std::size_t s = FindWord(text, "SELECT", 0); s != std::string::npos; s = FindWord(text, "SELECT", s + 6)) {
        breaks.push_back(s);
        for (std::string_view k : kBreaks)
            if (std::size_t p = FindWord(text, k, s + 6); p != std::string::npos)
                breaks.push_back(p);
    }
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    std::vector<std::string> lines;
    std::size_t prev = 0;
    // Each piece after the first starts with its keyword: "SELECT a FROM t1 JOIN t2 ON x WHERE y"
    // gives "", "SELECT a", "FROM t1 JOIN t2 ON x" and "WHERE y".
    for (std::size_t b : breaks) {
        lines.push_back(TrimBlankLines(std::string_view(text).substr(prev, b - prev)));
        prev = b;
    }
    lines.push_back(TrimBlankLines(std::string_view(text).substr(prev)));

    std::vector<std::string> tables;
    bool sawSelect = false;
    for (const std::string& line : lines) {
        if (line.starts_with("SELECT"))
            sawSelect = true;
        if (!sawSelect || !line.starts_with("FROM") || (line.size() > 4 && IsNameChar(line[4])))
            continue;
        std::string rest = line.substr(4);
        // Items separated by "," or " JOIN " outside parentheses.
        std::vector<std::string> items;
        int depth = 0;
        std::size_t start = 0;
        // The loop runs one step past the last character so that the final item is stored too. "
        // JOIN " is matched with one blank on each side, which relies on the blank runs having
        // been collapsed by Analyze.
        for (std::size_t i = 0; i <= rest.size(); ++i) {
            if (i == rest.size()) {
                items.push_back(rest.substr(start));
                break;
            }
            char c = rest[i];
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            else if (depth == 0 && c == ',') {
                items.push_back(rest.substr(start, i - start));
                start = i + 1;
            } else if (depth == 0 && rest.compare(i, 6, " JOIN ") == 0) {
                items.push_back(rest.substr(start, i - start));
                start = i + 6;
                // Together with the loop's own increment this skips the six characters of " JOIN
                // ".
                i += 5;
            }
        }
        for (std::string item : items) {
            item = TrimBlankLines(item);
            std::string name;
            if (!item.empty() && item[0] == '"') {
                std::size_t end = item.find('"', 1);
                name = item.substr(1, end == std::string::npos ? std::string::npos : end - 1);
            } else {
                // Cutting at the first blank drops aliases, ON conditions and a leftover INNER or
                // LEFT: "t1 INNER" gives "t1" and "t2 ON x" gives "t2". An item that opens with a
                // parenthesis gives an empty name and is left out.
                name = item.substr(0, item.find_first_of(" ,("));
            }
            if (!name.empty())
                tables.push_back(name);
        }
    }
    return tables;
}

// Whether U (upper-cased text plus one blank) begins a statement of the kind; cut is the
// length of the phrase that matched.
bool MatchKind(int kind, const std::string& u, std::size_t& cut)
{
    std::string_view phrase = kPhrases[static_cast<std::size_t>(kind)];
    bool match = u.starts_with(phrase);
    cut = phrase.size();
    switch (kind) {
    // A SELECT with INTO is kind 33 and cut behind INTO; without it the match fails here and the
    // statement falls through to kind 34.
    case 33:
        if (match) {
            std::size_t into = u.find("INTO ", 1);
            match = into != std::string::npos;
            cut = into + 5;
        }
        break;
    // ON ALL or ON DATABASE marks a DDL trigger. Refusing it here lets the search go on to kinds
    // 78 to 80, which have the same phrases: "CREATE TRIGGER t ON DATABASE ..." becomes 78 and
    // "CREATE TRIGGER t ON dbo.t ..." stays 30.
    case 30: case 31: case 32:
        if (match) {
            std::size_t on = FindSqlKeyword(u, "ON", true, false);
            if (on != std::string::npos && (u.compare(on + 3, 4, "ALL ") == 0 || u.compare(on + 3, 9, "DATABASE ") == 0))
                match = false;
        }
        break;
    // Accepts index options between CREATE and INDEX in whatever order they come. In "CREATE
    // UNIQUE CLUSTERED INDEX ix", p moves from 7 to 14 and 24, and cut becomes 30, where the name
    // starts.
    case 17:
        if (!match && u.starts_with("CREATE ")) {
            std::size_t p = 7;
            for (bool more = true; more;) {
                more = false;
                for (std::string_view w : {std::string_view("UNIQUE "), std::string_view("CLUSTERED "), std::string_view("NONCLUSTERED ")})
                    if (u.compare(p, w.size(), w) == 0) {
                        p += w.size();
                        more = true;
                    }
            }
            if (u.compare(p, 6, "INDEX ") == 0) {
                match = true;
                cut = p + 6;
            }
        }
        break;
    default: {
        // Shorter spellings of the same statement. cut has to follow the spelling that matched, or
        // ReadNames would start in the wrong place.
        std::string_view alternative;
        switch (kind) {
        case 24: alternative = "CREATE PROC "; break;
        case 35: alternative = "INSERT "; break;
        case 37: alternative = "DELETE "; break;
        case 62: alternative = "DROP TYPE "; break;
        case 65: alternative = "EXEC "; break;
        case 96: alternative = "SET BLOBFILE "; break;
        default: break;
        }
        if (!match && !alternative.empty() && u.starts_with(alternative)) {
            match = true;
            cut = alternative.size();
        }
    }
    }
    return match;
}

// Works on its own copy of the text behind the phrase and eats it from the front. How the names
// are written depends on the kind: plain, owner-qualified, or combined with their table.
std::vector<std::string> ReadNames(int kind, std::string r)
{
    std::vector<std::string> names;
    // Reads a comma-separated list. With lastOnly the qualifiers are dropped, so "dbo.a, b" gives
    // "a" and "b" instead of "dbo.a" and "b".
    auto commaList = [&](std::size_t parts, bool lastOnly) {
        do {
            std::vector<std::string> q = NextQualifiedParts(r, parts);
            names.push_back(lastOnly ? q.back() : Join(q, "."));
        } while (NextComma(r));
    };
    switch (kind) {
    case 0: case 66: case 67: case 68: case 91: case 92:
        break;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 39: case 40: case 41: case 58: case 59: case 60:
    case 69: case 70: case 71: case 72: case 73: case 74: case 75: case 76: case 78: case 79: case 80:
    case 85: case 86: case 87: case 88: case 89: case 90:
        names.push_back(NextIdentifier(r));
        break;
    case 11: case 14: case 16: case 20: case 23: case 26: case 29:
        commaList(2, false);
        break;
    case 17: case 30: case 31: {
        // An owner written before a trigger's name is the table's owner: keep the name itself.
        std::string name = NextQualifiedParts(r, 1).back();
        // The table goes in front of the name: "ix ON dbo.t (c)" gives "dbo.t.ix".
        if (NextIdentifier(r) == "ON")
            names.push_back(NextQualifiedName(r, 2) + "." + name);
        else
            names.push_back(name);
        break;
    }
    case 18: case 48:
        // The last part is the index or statistics name and the parts before it are the table.
        // DROP INDEX dbo.t.ix gives "ix on dbo.t", while DROP STATISTICS dbo.t.s gives just
        // "dbo.t".
        do {
            std::vector<std::string> q = NextQualifiedParts(r, 3);
            std::string table = Join(q, ".", 0, q.size() - 1);
            if (kind == 48)
                names.push_back(table);
            else
                names.push_back(table.empty() ? q.back() : q.back() + " on " + table);
        } while (NextComma(r));
        break;
    case 24: case 25: case 27: case 28: case 65: {
        std::string name = NextQualifiedName(r, 2);
        // Keeps a procedure's group number when the name was delimited: "[p];2 @x" leaves ";2 @x"
        // in r and gives "p;2". An undelimited name already contains it.
        if (r.size() > 1 && r[0] == ';' && std::isdigit(static_cast<unsigned char>(r[1]))) {
            std::size_t d = 1;
            while (d < r.size() && std::isdigit(static_cast<unsigned char>(r[d])))
                ++d;
            if (d < r.size())
                name += r.substr(0, d);
        }
        names.push_back(name);
        break;
    }
    case 32:
        commaList(3, true);
        break;
    case 33: case 34:
        // SELECT is put back because FromTables ignores a FROM that no SELECT precedes, and the
        // matched phrase was cut off with it.
        names = FromTables("SELECT " + r);
        break;
    case 43: {
        std::string name = NextIdentifier(r);
        // In CREATE SCHEMA AUTHORIZATION joe the schema has no name of its own, so the owner's is
        // used.
        if (SameTextAscii(name, "AUTHORIZATION"))
            name = NextIdentifier(r);
        names.push_back(name);
        break;
    }
    case 44: case 45: case 46: {
        // Permissions list their grantees, not the securable: "SELECT ON t TO bob, ann" gives
        // "bob" and "ann". The upper-cased copy only serves the search; its offsets fit r because
        // the length is the same. Without TO no names are added.
        std::size_t to = AsciiUpper(r).find(" TO ");
        if (to != std::string::npos) {
            r = r.substr(to + 4);
            do
                names.push_back(NextIdentifier(r));
            while (NextComma(r));
        }
        break;
    }
    case 47:
        // The statistics name is read only to get past it; the table behind ON is what gets
        // listed.
        NextIdentifier(r);
        if (NextIdentifier(r) == "ON")
            names.push_back(NextQualifiedName(r, 2));
        break;
    case 50:
        // sp_grantdbaccess takes the login first and the database user second, and the user is the
        // name wanted.
        names.push_back(QuotedArgument(r, 1));
        break;
    case 51: case 52: case 53: case 54: case 55: case 56: case 57: case 61: case 62: case 63: case 64:
        // These procedures name their object in the first literal, possibly with an owner:
        // sp_bindefault 'dbo.df', 't.c' gives "df".
        names.push_back(LastPartUnbracketed(QuotedArgument(r, 0)));
        break;
    case 96:
        names.push_back(QuotedArgument(r, 0));
        break;
    default:
        names.push_back(NextQualifiedName(r, 2));
        break;
    }
    // Every "," of the names' text starts a new entry.
    std::vector<std::string> out;
    for (const std::string& n : names) {
        std::size_t start = 0;
        // A name without a comma, even an empty one, yields exactly one entry.
        for (std::size_t comma = n.find(','); ; comma = n.find(',', start)) {
            out.push_back(n.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    return out;
}

} // namespace

// object indexes the table directly, so it must lie below msoCount. A later registration for the
// same object replaces the earlier one.
void RegisterMsStatementClass(TMsStatementObject object, const std::type_info& metaClass)
{
    std::lock_guard<std::mutex> guard(gClassLock);
    gClasses[object] = &metaClass;
}

const std::type_info* MsStatementClass(TMsStatementObject object)
{
    if (object == msoNone)
        return nullptr;
    // Has to run before the lock is taken: gClassLock is not recursive, and a
    // RegisterMsStatementClass call made under it on the same thread would deadlock.
    RegisterMsStatementClasses();
    std::lock_guard<std::mutex> guard(gClassLock);
    return gClasses[object];
}

// Out-of-range kinds, 0 included, give an empty view. The views point at string literals and stay
// valid for the whole run.
std::string_view MsStatementPhrase(int kind)
{
    return kind >= 1 && kind <= MsStatementKindCount ? kPhrases[static_cast<std::size_t>(kind)] : std::string_view();
}

// Groups kinds by the object they concern, not by their verb: the statistics kinds 47 to 49 count
// as table statements and sp_bindefault (63) as a default. Permissions (44 to 46), transaction
// control (66 to 68), CONNECT, DISCONNECT and SET BLOBFILE belong to no object and give msoNone.
TMsStatementObject MsStatementObjectOf(int k)
{
    if (k >= 1 && k <= 8) return msoDatabase;
    if ((k >= 9 && k <= 11) || (k >= 33 && k <= 42) || (k >= 47 && k <= 49)) return msoTable;
    if (k >= 12 && k <= 14) return msoView;
    if (k == 15 || k == 16 || k == 63) return msoDefault;
    if (k == 17 || k == 18) return msoIndex;
    if (k == 19 || k == 20 || k == 64) return msoRule;
    if (k >= 21 && k <= 23) return msoUDF;
    if ((k >= 24 && k <= 29) || k == 65) return msoProcedure;
    if (k >= 30 && k <= 32) return msoTrigger;
    if ((k >= 50 && k <= 60) || (k >= 74 && k <= 76)) return msoUser;
    if (k == 61 || k == 62 || k == 77) return msoDomain;
    if (k == 43 || k == 72 || k == 73) return msoSchema;
    if (k >= 69 && k <= 71) return msoAssembly;
    if (k >= 78 && k <= 80) return msoDDLTrigger;
    if (k == 81 || k == 82) return msoAggregate;
    if (k == 83 || k == 84) return msoSynonym;
    if (k >= 85 && k <= 87) return msoPartitionScheme;
    if (k >= 88 && k <= 90) return msoPartitionFunc;
    if (k >= 93 && k <= 95) return msoXMLSchemaColl;
    return msoNone;
}

// Sets the kind and ReferencedNames from the current text and answers the kind, 0 when no phrase
// fits. Results of an earlier call are discarded first, so it may be repeated after the text
// changes.
int TMSStatement::Analyze()
{
    // T: without comments, control characters as blanks, trimmed, runs of blanks as one.
    std::string stripped = StripSqlComments(FText);
    std::string t;
    for (char c : stripped) {
        char ch = static_cast<unsigned char>(c) < 32 ? ' ' : c;
        if (ch == ' ' && (t.empty() || t.back() == ' '))
            continue;
        t += ch;
    }
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    FKind = 0;
    ReferencedNames.clear();
    std::string u = AsciiUpper(t);
    // Makes both spellings meet the "EXEC SP_..." phrases. t and u are changed alike because cut
    // is measured in u but applied to t, which keeps the names' original case.
    if (u.starts_with("EXECUTE ")) {
        u.replace(0, 8, "EXEC ");
        t.replace(0, 8, "EXEC ");
    }
    // Lets a statement of one word match a phrase that ends in a blank: "COMMIT" becomes "COMMIT
    // ". cut is then 7 while t has 6 characters, which is why the remainder below is
    // bounds-checked.
    u += ' ';
    // The first kind that matches wins, so the specific "EXEC SP_..." kinds from 50 on must come
    // before the general EXECUTE at 65.
    for (int kind = 1; kind <= MsStatementKindCount; ++kind) {
        std::size_t cut = 0;
        if (!MatchKind(kind, u, cut))
            continue;
        FKind = static_cast<std::uint8_t>(kind);
        std::string rest = TrimBlankLines(cut < t.size() ? std::string_view(t).substr(cut) : std::string_view());
        ReferencedNames = ReadNames(kind, rest);
        break;
    }
    return FKind;
}

void TMSParser::SplitText(const std::string& text, TSplitCancel* cancel)
{
    SplitScript(SplitTextLines(text), cancel);
}

void TMSParser::SplitScript(const std::vector<std::string>& lines, TSplitCancel* cancel)
{
    // Comes before the empty check so that an empty script also leaves the parser without old
    // statements.
    ClearStatements();
    if (lines.empty())
        return;
    // The lines are rejoined with CR LF whatever separated them before, so statement positions
    // refer to this rebuilt text and count two characters for each line end.
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    TTsqlScanner scanner(text);
    // A batch of length 0 marks the end. The cancel flag is looked at between batches, and
    // statements added before a stop remain.
    for (TTsqlBatch b = scanner.Next(); b.Length != 0 && !(cancel && cancel->Stop); b = scanner.Next()) {
        if (!b.HasContent)
            continue;
        // Batch positions are 1-based, hence the minus one.
        std::string raw = text.substr(b.Start - 1, b.Length);
        while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 32)
            raw.pop_back();
        // Needs the trimming above, which makes GO the last two characters: "SELECT 1\r\nGO"
        // becomes "SELECT 1\r\n". Only the stored text loses GO; the start and end positions below
        // still describe the whole batch.
        if (b.EndsWithGo)
            raw.erase(raw.size() - 2);
        auto statement = std::make_unique<TMSStatement>(this);
        statement->SetText(raw);
        statement->StartPos = static_cast<std::int64_t>(b.Start);
        statement->EndPos = static_cast<std::int64_t>(b.End());
        statement->Line = b.Line;
        AddStatement(std::move(statement));
    }
}

} // namespace orvex
