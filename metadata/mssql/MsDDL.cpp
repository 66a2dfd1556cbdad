/*
 * Turns names and parameter structs into T-SQL text without talking to a server. The statement
 * builders put object names through the bracket helpers, while column lists, check conditions and
 * trigger bodies go in exactly as the caller gives them. MsIndexDDL picks one of three statement
 * forms, which share the option list and the file group clause. SplitMsQualifiedName and
 * CheckedMsNamePart are the places that check a name and throw; the quoting helpers accept what
 * they get. Version 0 takes the same branches as version 9 and later.
 */
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsLiteral.h"

#include "framework/NamedStrings.h"

#include "framework/SysUtils.h"
#include "metadata/CoreMeta.h"
#include "metadata/MetaText.h"
#include "platform/base/Quoting.h"
#include "platform/base/TextChecks.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

namespace {

// Starts with a line break because client tools recognise GO as a batch separator only on a line
// of its own.
const char* const kGO = "\r\nGO";
const char* const kIndent = "    ";

} // namespace

// ---- names -------------------------------------------------------------------------------

// The owner is the core model's schema part: the same split at the first ".".
std::string ExtractMsOwner(std::string_view name) { return ExtractSchemaPart(name); }

std::string ExtractMsNamePart(std::string_view name) { return ExtractObjectPart(name); }

// Joins the two parts unquoted. ExtractMsOwner finds the same owner again only while the owner
// itself holds no dot: "a.b" and "c" give "a.b.c", which splits into "a" and "b.c".
std::string MakeOwnerQualifiedName(std::string_view name, std::string_view owner)
{
    if (name.empty())
        return {};
    if (owner.empty())
        return std::string(name);
    return std::string(owner) + "." + std::string(name);
}

bool IsMsSystemConstraintName(std::string_view name, std::string_view kind, std::string_view table)
{
    const std::string prefix = std::string(kind) + "__" + std::string(table) + "__";
    // The size must be strictly greater, so something has to follow the prefix. For "PK" and
    // "Orders" the prefix is "PK__Orders__": "PK__Orders__3A81" matches, the bare prefix does not.
    // The comparison is case-sensitive.
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

bool IsQuotedMsName(std::string_view name)
{
    // Quoted only when the whole name is one enclosed part with its closing characters doubled:
    // "[a]b]" or "[x\"" are names to bracket, not names to pass on as they stand.
    if (name.size() < 3)
        return false;
    const char first = name.front();
    const char close = first == '[' ? ']' : first == '"' ? '"' : '\0';
    if (!close)
        return false;
    // Reading starts behind the opening character and must end exactly at the end of the name. For
    // "[a]b]" it stops at position 3 of 5, so the answer is false.
    std::size_t pos = 1;
    std::string value;
    return ReadEnclosedDoubled(name, pos, close, value) && pos == name.size();
}

// Brackets whatever it gets, even a name that is quoted already: "[x]" becomes "[[x]]]". Use
// BracketMsName where the input may come quoted.
std::string BracketMsIdent(std::string_view name)
{
    return EncloseDoubled(name, '[', ']');
}

std::string BracketMsName(std::string_view name)
{
    if (name.empty())
        return {};
    if (IsQuotedMsName(name))
        return std::string(name);
    return BracketMsIdent(name);
}

std::string QuoteMsQualifiedName(std::string_view name, bool dropDbo)
{
    std::string owner = ExtractMsOwner(name);
    const std::string part = BracketMsName(ExtractMsNamePart(name));
    // The comparison ignores case but sees the owner as written, so "DBO.T" becomes "[T]" while
    // "[dbo].T" keeps its owner.
    if (dropDbo && SameTextAscii(owner, "dbo"))
        owner.clear();
    if (owner.empty())
        return part;
    if (IsQuotedMsName(owner))
        return owner + "." + part;
    return BracketMsIdent(owner) + "." + part;
}

std::string QuoteMsObjectName(std::string_view name, std::string_view owner, bool dropDbo)
{
    if (owner.empty() || (dropDbo && SameTextAscii(owner, "dbo")))
        return BracketMsName(name);
    return BracketMsName(owner) + "." + BracketMsName(name);
}

// The dot is part of the result, so callers can put the name straight behind it with no test for
// an empty owner.
std::string MsOwnerPrefix(std::string_view owner)
{
    return owner.empty() ? std::string() : BracketMsIdent(owner) + ".";
}

std::string BracketMsPath(std::string_view a, std::string_view b, std::string_view c)
{
    // An empty owner is left out: "[]" would name a schema without a name.
    if (a.empty() && !b.empty())
        return BracketMsPath(b, c, {});
    std::string out = BracketMsIdent(a);
    if (!b.empty()) {
        out += "." + BracketMsIdent(b);
        // The third part is looked at only when the second is there, so "a", "" and "c" give
        // "[a]".
        if (!c.empty())
            out += "." + BracketMsIdent(c);
    }
    return out;
}

namespace {

constexpr std::size_t kMaxMsNameLength = 128; // characters of a sysname

// Does not return, so callers need no code behind it. Control characters are made visible in the
// message because the name may hold the very line break it reports.
[[noreturn]] void BadName(std::string_view name, std::string_view key, std::string_view text)
{
    throw EMsNameError(FormatNamedString(key, text, ShowControlChars(name)));
}

// Reads one part from pos: quoted up to its closing character, or plain up to `stop` (or the
// end when stop is 0). Checks it and answers it unquoted.
std::string ReadMsNamePart(std::string_view whole, std::size_t& pos, char stop)
{
    std::string value;
    const char first = pos < whole.size() ? whole[pos] : '\0';
    // A bracket or double quote opens a quoted part only as the first character. In a plain name
    // such as a[b it is ordinary text.
    if (first == '[' || first == '"') {
        ++pos;
        if (!ReadEnclosedDoubled(whole, pos, first == '[' ? ']' : '"', value))
            BadName(whole, "sNameUnbalancedQuote", "The name \"%s\" has unbalanced quotes.");
    } else {
        const std::size_t end = stop ? whole.find(stop, pos) : std::string_view::npos;
        value.assign(whole.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        // The plain value is still the raw text here, so its length is the distance read. With
        // stop "." the name "dbo.T" gives "dbo" and leaves pos at 3, on the dot, for the caller to
        // step over.
        pos += value.size();
    }
    // Tested after unquoting, so "[]" is refused just like the missing owner in ".T".
    if (value.empty())
        BadName(whole, "sNameEmptyPart", "The name \"%s\" has an empty part.");
    // A batch-splitting client would end the statement at a line break inside brackets.
    if (FindControlChar(value) != std::string::npos)
        BadName(whole, "sNameLineBreak", "The name \"%s\" holds a line break or another control character.");
    // A sysname is counted in UTF-16 units, not in the UTF-8 bytes held here. 100 Cyrillic letters
    // take 200 bytes but count as 100; a character outside the basic plane counts as two.
    if (Utf8ToUtf16(value).size() > kMaxMsNameLength)
        BadName(whole, "sNameTooLong", "The name \"%s\" is longer than 128 characters.");
    return value;
}

} // namespace

// Owner and object are written only after their parts have passed, so an exception leaves both as
// they were.
void SplitMsQualifiedName(std::string_view name, std::string& owner, std::string& object)
{
    std::size_t pos = 0;
    std::string first = ReadMsNamePart(name, pos, '.');
    if (pos == name.size()) {
        owner.clear();
        object = std::move(first);
        return;
    }
    // A plain first part ends on a dot or at the end of the name, so only text behind a closing
    // quote gets here, as in "[a]b".
    if (name[pos] != '.')
        BadName(name, "sNameUnbalancedQuote", "The name \"%s\" has unbalanced quotes.");
    ++pos;
    // No stop character: a plain second part runs to the end, so "dbo.a.b" gives the object "a.b".
    std::string second = ReadMsNamePart(name, pos, '\0');
    if (pos != name.size())
        BadName(name, "sNameUnbalancedQuote", "The name \"%s\" has unbalanced quotes.");
    owner = std::move(first);
    object = std::move(second);
}

std::string CheckedMsNamePart(std::string_view name)
{
    // With no stop character a plain "a.b" is one part with a dot in it. Text can be left over
    // only behind a quoted part.
    std::size_t pos = 0;
    std::string value = ReadMsNamePart(name, pos, '\0');
    if (pos != name.size())
        BadName(name, "sNameUnbalancedQuote", "The name \"%s\" has unbalanced quotes.");
    return value;
}

// ---- indexes -----------------------------------------------------------------------------

std::string MsIndexOptionsText(int version, const TMsIndexDDLParams& p)
{
    // Major version 9 is SQL Server 2005 and 8 is 2000.
    const bool v2005 = version >= 9 || version == 0;
    const bool v2000 = version >= 8 || version == 0;
    std::vector<std::string> items;
    // From version 9 on an option is written with = ON or = OFF. The older syntax has only the
    // bare word, so there an option that is off is written by leaving it out.
    auto flag = [&](const char* name, bool on) {
        if (v2005)
            items.push_back(fmt::format("{}{}{}", kIndent, name, on ? " = ON" : " = OFF"));
        else if (on)
            items.push_back(fmt::format("{}{}", kIndent, name));
    };
    const auto& o = p.Options;
    if (o.Has(msiopPadIndex))
        flag("PAD_INDEX", true);
    if (p.FillFactor > 0)
        items.push_back(fmt::format("{}FILLFACTOR = {}", kIndent, p.FillFactor));
    // Only a unique index can take this option. From version 9 on it is written even when off, so
    // the script states the choice.
    if (!p.IsXML && p.Unique)
        flag("IGNORE_DUP_KEY", o.Has(msiopIgnoreDupKey));
    if (!p.IsConstraint && o.Has(msiopDropExisting))
        flag("DROP_EXISTING", true);
    if (o.Has(msiopStatisticsNoRecompute))
        flag("STATISTICS_NORECOMPUTE", true);
    if (v2000 && !p.IsConstraint && o.Has(msiopSortInTempDB))
        flag("SORT_IN_TEMPDB", true);
    if (v2005) {
        if (!p.IsXML && !p.IsConstraint && o.Has(msiopOnline))
            flag("ONLINE", true);
        // The server allows row and page locks by default, so only their absence from the set is
        // written. An empty option set therefore gives both OFF lines; callers must put both flags
        // in to keep the defaults.
        if (!o.Has(msiopRowLock))
            flag("ALLOW_ROW_LOCKS", false);
        if (!o.Has(msiopPageLock))
            flag("ALLOW_PAGE_LOCKS", false);
        // 0 is a real value for MAXDOP, which is why "not given" is below 0 here, whereas for
        // FillFactor it is 0.
        if (!p.IsConstraint && p.MaxDOP >= 0)
            items.push_back(fmt::format("{}MAXDOP = {}", kIndent, p.MaxDOP));
    }
    if (items.empty())
        return {};
    std::string list;
    for (const auto& item : items) {
        if (!list.empty())
            list += ",\r\n";
        list += item;
    }
    // The newer syntax needs the parentheses, the older one has none. PAD_INDEX with fill factor
    // 80 and both lock flags set gives "WITH (", "PAD_INDEX = ON," and "FILLFACTOR = 80)" on three
    // lines for version 9.
    return v2005 ? "\r\nWITH (\r\n" + list + ")" : "\r\nWITH\r\n" + list;
}

namespace {

std::string FileGroupClause(const TMsIndexDDLParams& p)
{
    if (p.FileGroup.empty())
        return {};
    std::string out = fmt::format("\r\n{}ON {}", kIndent, BracketMsIdent(p.FileGroup));
    // With a column behind it, the name after ON is read as a partition scheme: "ON [ps]([col])".
    if (!p.PartitionColumn.empty())
        out += "(" + BracketMsIdent(p.PartitionColumn) + ")";
    return out;
}

std::string CreateIndexForm(int version, const TMsIndexDDLParams& p)
{
    std::string kind = p.Unique ? " UNIQUE" : "";
    kind += p.Clustered ? " CLUSTERED" : " NONCLUSTERED";
    std::string tail = MsIndexOptionsText(version, p) + FileGroupClause(p);
    // INCLUDE goes in front of the options and the file group, because T-SQL fixes that order.
    // Servers before version 9 do not know it, so the included columns are left out there.
    if ((version >= 9 || version == 0) && !p.IncludedColumns.empty())
        tail = fmt::format("\r\n{}INCLUDE ({})", kIndent, p.IncludedColumns) + tail;
    return fmt::format("CREATE{} INDEX {} ON {}\r\n    ({}){}{}", kind, BracketMsIdent(p.IndexName),
                       QuoteMsObjectName(p.TableName, p.TableOwner, false), p.Columns, tail, kGO);
}

std::string XmlIndexForm(int version, const TMsIndexDDLParams& p)
{
    std::string kind, options = MsIndexOptionsText(version, p);
    // The name of the primary index decides the form: empty makes this the primary XML index,
    // otherwise a secondary one that must name its primary.
    if (p.PrimaryXMLIndex.empty()) {
        kind = " PRIMARY XML";
    } else {
        kind = " XML";
        const char* secondary = p.SecondaryXMLType == sxtPath       ? "PATH"
                                : p.SecondaryXMLType == sxtProperty ? "PROPERTY"
                                                                    : "VALUE";
        // USING has to stand before the WITH list, so it is put in front of the options built
        // above.
        options = fmt::format("\r\nUSING XML INDEX {} FOR {}", BracketMsIdent(p.PrimaryXMLIndex), secondary) +
                  options;
    }
    return fmt::format("CREATE{} INDEX {} ON {}\r\n    ({}){}{}", kind, BracketMsIdent(p.IndexName),
                       QuoteMsObjectName(p.TableName, p.TableOwner, false), p.Columns, options, kGO);
}

std::string ConstraintForm(int version, const TMsIndexDDLParams& p)
{
    const char* kind = p.Clustered ? " CLUSTERED" : " NONCLUSTERED";
    const std::string clause = fmt::format("{}{} ({})", p.Primary ? "PRIMARY KEY" : "UNIQUE", kind, p.Columns);
    std::string body;
    // A blank name leaves CONSTRAINT out, and the server then makes up a name.
    if (!TrimBlankLines(p.IndexName).empty())
        body = fmt::format("ADD CONSTRAINT {} \r\n{}{}", BracketMsIdent(p.IndexName), kIndent, clause);
    else
        body = "ADD " + clause;
    // Before version 9 the fill factor is the only option written for a constraint.
    if (version >= 9 || version == 0)
        body += MsIndexOptionsText(version, p);
    else if (p.FillFactor != 0)
        body += fmt::format("\r\n{}WITH FILLFACTOR = {}", kIndent, p.FillFactor);
    body += FileGroupClause(p);
    return fmt::format("ALTER TABLE {}\r\n{}{}{}", QuoteMsObjectName(p.TableName, p.TableOwner, false), kIndent,
                       body, kGO);
}

} // namespace

// The order of the tests matters: an XML index stays one even if Primary or Unique is set. A
// unique index with a blank name becomes a constraint, since CREATE INDEX needs a name. The choice
// does not change IsConstraint, which is what MsIndexOptionsText goes by.
std::string MsIndexDDL(int version, const TMsIndexDDLParams& p)
{
    if (p.IsXML)
        return XmlIndexForm(version, p);
    if (p.Primary)
        return ConstraintForm(version, p);
    if (p.Unique && (p.IsConstraint || TrimBlankLines(p.IndexName).empty()))
        return ConstraintForm(version, p);
    return CreateIndexForm(version, p);
}

// ---- triggers ----------------------------------------------------------------------------

std::string MsExecContextText(TMSExecContext execAs, std::string_view userName)
{
    // The user name counts only for msecUser. The empty text at the end is reached only by a value
    // outside the enum.
    switch (execAs) {
    case msecCaller: return "CALLER";
    case msecSelf: return "SELF";
    case msecOwner: return "OWNER";
    case msecUser: return MsExecText(userName);
    }
    return {};
}

std::string MsTriggerEventsText(TMSTriggerEvents events)
{
    std::string text;
    if (events.Has(msteInsert)) text += "INSERT, ";
    if (events.Has(msteUpdate)) text += "UPDATE, ";
    if (events.Has(msteDelete)) text += "DELETE, ";
    // Cuts the last ", ", so insert and delete give "INSERT, DELETE". An empty set has nothing to
    // cut and stays empty.
    if (!text.empty())
        text.resize(text.size() - 2);
    return text;
}

std::string MsCreateTriggerDDL(int version, const TMsTriggerDDLParams& p)
{
    const bool v2005 = version >= 9 || version == 0;
    std::string options = p.WithEncryption ? "WITH ENCRYPTION" : "";
    // WITH may appear only once, so the clause either opens it or continues it with a comma: "WITH
    // ENCRYPTION, EXECUTE AS CALLER". EXECUTE AS exists from version 9 on.
    if (v2005)
        options += (options.empty() ? "WITH " : ", ") + std::string("EXECUTE AS ") +
                   MsExecContextText(p.ExecAs, p.ExecAsUser);
    if (!options.empty())
        options += "\r\n";
    options += p.InsteadOf ? "INSTEAD OF" : "FOR";
    options += " " + p.EventsText;
    // T-SQL wants WITH APPEND before NOT FOR REPLICATION, and both between the events and AS.
    if (p.WithAppend)
        options += "\r\nWITH APPEND";
    if (p.NotForRepl)
        options += "\r\nNOT FOR REPLICATION";
    const std::string body = (p.IsCLR && v2005) ? "EXTERNAL NAME " + p.Body : p.Body;
    const std::string table = QuoteMsObjectName(p.TableName, p.Owner, false);
    std::string out = p.Header + fmt::format("CREATE TRIGGER {} ON {}\r\n{}\r\nAS\r\n{}{}",
                                             QuoteMsObjectName(p.TriggerName, p.Owner, false), table,
                                             options, body, kGO);
    // CREATE TRIGGER cannot make a disabled trigger, so this takes a second batch. The trigger is
    // named without an owner there because the table already gives it.
    if (p.Disabled)
        out += fmt::format("\r\n\r\nALTER TABLE {}\r\nDISABLE TRIGGER {}{}", table, BracketMsIdent(p.TriggerName), kGO);
    return out;
}

// ---- constraints -------------------------------------------------------------------------

std::string MsCheckDDL(std::string_view name, std::string_view tableOwner, std::string_view tableName,
                       bool disabled, bool withCheck, bool notForRepl, std::string_view condition)
{
    const std::string table = QuoteMsObjectName(tableName, tableOwner, false);
    const std::string named = name.empty() ? std::string() : "CONSTRAINT " + BracketMsIdent(name) + " ";
    const std::string clause = fmt::format("CHECK{} ({})", notForRepl ? " NOT FOR REPLICATION" : "", condition);
    // WITH NOCHECK only skips testing the rows already in the table. Leaving the constraint
    // unenforced for later changes is the separate switch below.
    std::string out = fmt::format("ALTER TABLE {}\r\n{}ADD {}{}{}", table, withCheck ? "" : "WITH NOCHECK ",
                                  named, clause, kGO);
    // The second statement addresses the constraint by its name, so disabled must come with a
    // name.
    if (disabled)
        out += fmt::format("\r\n\r\nALTER TABLE {}\r\nNOCHECK CONSTRAINT {}{}", table, BracketMsIdent(name), kGO);
    return out;
}

std::string MsFKActionToStr(TMSFKAction action)
{
    switch (action) {
    case msfkaNo: return "NO ACTION";
    case msfkaCascade: return "CASCADE";
    case msfkaSetNull: return "SET NULL";
    // Also takes a value outside the enum.
    default: return "SET DEFAULT";
    }
}

// Builds the clause without ALTER TABLE and does not read the table fields of p;
// MsAddForeignKeyDDL adds that part.
std::string MsForeignKeyClause(const TMsForeignKeyParams& p)
{
    const std::string named = p.Name.empty() ? std::string() : "CONSTRAINT " + BracketMsIdent(p.Name) + " ";
    std::string actions;
    if (p.WithActions)
        actions = fmt::format("\r\n{}ON UPDATE {}\r\n{}ON DELETE {}", kIndent, MsFKActionToStr(p.UpdateAction),
                              kIndent, MsFKActionToStr(p.DeleteAction));
    if (p.NotForRepl)
        actions += fmt::format("\r\n{}NOT FOR REPLICATION", kIndent);
    // Without a column list the server refers to the primary key of the referenced table.
    const std::string cols = p.RefColumns.empty() ? std::string() : "(" + p.RefColumns + ")";
    return named + fmt::format("FOREIGN KEY ({}) \r\n    REFERENCES {} {} {}", p.Columns,
                               QuoteMsObjectName(p.RefTable, p.RefOwner, false), cols, actions);
}

std::string MsAddForeignKeyDDL(const TMsForeignKeyParams& p)
{
    const std::string table = QuoteMsObjectName(p.TableName, p.TableOwner, false);
    std::string out = fmt::format("ALTER TABLE {}\r\n{}{}ADD {}{}", table, kIndent,
                                  p.WithCheck ? "" : "WITH NOCHECK ", MsForeignKeyClause(p), kGO);
    // As with checks, a disabled key must have a name, because this batch finds it by that name.
    if (p.Disabled)
        out += fmt::format("\r\n\r\nALTER TABLE {}\r\nNOCHECK CONSTRAINT {}{}", table, BracketMsIdent(p.Name), kGO);
    return out;
}

std::string MsAssemblyPermissionText(TMSAssemblyPermission permission)
{
    switch (permission) {
    case msapSafe: return "SAFE";
    case msapExternalAccess: return "EXTERNAL_ACCESS";
    case msapUnsafe: return "UNSAFE";
    }
    return {};
}

// ---- SQL text ----------------------------------------------------------------------------

std::string DoubleSingleQuotes(std::string_view text)
{
    return DoubleChar(text, '\'');
}

std::string MsUnicodeLiteral(std::string_view text)
{
    std::string out;
    // Room for N and the two quotes. Doubled quotes or NCHAR joins can make the text longer.
    out.reserve(text.size() + 3);
    AppendMsUnicodeLiteral(text, out);
    return out;
}

std::string MsUnicodeLiteralOrNull(std::string_view text)
{
    return text.empty() ? std::string("NULL") : MsUnicodeLiteral(text);
}

// Works in two passes: line breaks of the form CR LF and tabs become one space each, then runs of
// spaces shrink to one. "a", CR LF, a tab, a space and "b" give three spaces first and "a b" at
// the end. A lone CR or LF inside the text is kept.
void CollapseWhitespace(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else {
            out += text[i] == '\t' ? ' ' : text[i];
        }
    }
    const std::string trimmed = TrimBlankLines(out);
    std::string collapsed;
    for (char c : trimmed)
        if (!(c == ' ' && !collapsed.empty() && collapsed.back() == ' '))
            collapsed += c;
    text = std::move(collapsed);
}

// The caller owns the counter and starts it at 0 for a new list. The first item is counted too, so
// with perLine 3 the third item already opens a line: 1 and 2, then 3 to 5, then 6 to 8.
void AppendWrappedListItem(std::string& list, std::string_view item, int& counter, int perLine,
                           std::string_view indent, std::string_view separator)
{
    ++counter;
    if (list.empty())
        list = std::string(indent) + std::string(item);
    else if (perLine <= 0 || counter % perLine != 0)
        list += std::string(separator) + std::string(item);
    else
        list += std::string(separator) + "\r\n" + std::string(indent) + std::string(item);
}

std::string EnsureTrailingGO(std::string_view text)
{
    std::string out = TrimTrailing(text);
    // No line break means the whole text is the last line. GO is compared without case, so a
    // closing "go" is enough, while an empty text gets a GO.
    const auto lineStart = out.find_last_of("\r\n");
    // Held as a string: the trimmed line is a temporary.
    const std::string lastLine =
        TrimBlankLines(std::string_view(out).substr(lineStart == std::string::npos ? 0 : lineStart + 1));
    if (!SameTextAscii(lastLine, "GO"))
        out += kGO;
    return out;
}

std::string CreateToAlter(std::string_view text)
{
    std::string s = TrimBlankLines(text);
    const auto pos = FindSqlKeyword(s, "CREATE", true, true);
    // Replaces seven characters, CREATE and the one behind it, with "ALTER ". A line break after
    // CREATE thus becomes a space. The size test keeps substr from throwing when CREATE ends the
    // text.
    if (pos != std::string::npos)
        s = s.substr(0, pos) + "ALTER " + (pos + 7 <= s.size() ? s.substr(pos + 7) : std::string());
    return EnsureTrailingGO(s);
}

// Order counts: the same names in another order are a difference. Case counts only for letters
// outside ASCII.
bool SameTextLists(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameTextAscii(a[i], b[i]))
            return false;
    return true;
}

} // namespace orvex
