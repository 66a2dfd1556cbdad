/*
 * Ties the SQL dialects together behind one table, whose rows give a name, a provider class, a
 * function naming token kinds and, for some, a version setter. ParseText looks up the row, creates
 * a provider from it, parses the text into a tree and writes that tree back in two layouts.
 * RoundTripFault parses the written texts again and compares the trees through TreeMeaning, which
 * first removes the differences that carry no meaning. Registration with the shared provider list
 * is counted under a lock; the parsing functions work from the table directly and create their own
 * providers, scanners and contexts for each call.
 */
#include "querybuilder/dialects/Dialects.h"

#include "platform/base/Utf.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/TreeDump.h"
#include "querybuilder/dialects/access/AccessSyntaxProvider.h"
#include "querybuilder/dialects/access/generated/AccessGrammar.h"
#include "querybuilder/dialects/db2/DB2SyntaxProvider.h"
#include "querybuilder/dialects/db2/generated/DB2Grammar.h"
#include "querybuilder/dialects/firebird/FBSyntaxProvider.h"
#include "querybuilder/dialects/firebird/generated/FirebirdGrammar.h"
#include "querybuilder/dialects/interbase/IBSyntaxProvider.h"
#include "querybuilder/dialects/interbase/generated/InterbaseGrammar.h"
#include "querybuilder/dialects/mysql/MySQLSyntaxProvider.h"
#include "querybuilder/dialects/mysql/generated/MySQLGrammar.h"
#include "querybuilder/dialects/mssql/MSSQLSyntaxProvider.h"
#include "querybuilder/dialects/mssql/generated/MSSQLGrammar.h"
#include "querybuilder/dialects/oracle/OracleSyntaxProvider.h"
#include "querybuilder/dialects/oracle/generated/OracleGrammar.h"
#include "querybuilder/dialects/postgresql/PostgreSQLSyntaxProvider.h"
#include "querybuilder/dialects/postgresql/generated/PostgreSQLGrammar.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"
#include "querybuilder/dialects/sql92/generated/SQL92Grammar.h"
#include "querybuilder/dialects/universal/UniversalSyntaxProvider.h"
#include "querybuilder/dialects/universal/generated/UniversalGrammar.h"

#include <fmt/format.h>

#include <mutex>
#include <vector>

namespace orvex {

namespace {
std::mutex gLock;
// Calls to RegisterDialects less the calls to StopDialects. It is read and changed only while
// gLock is held.
int gCount = 0;

// The setters cast without a check, so each must be paired in the table with its own provider
// class. Here 3 selects Jet 3, and any other number Jet 4.
void SetAccessVersion(TtlBaseSyntaxProvider& provider, int version)
{
    static_cast<TtlMSAccessSyntaxProvider&>(provider).SetServerVersion(
        version == 3 ? TAccessServerVersion::svMSJET3 : TAccessServerVersion::svMSJET4);
}

// 7, 8 and 10 select SQL Server 7, 2000 and 2008. Every other number, 9 included, falls through to
// 2005.
void SetMSSQLVersion(TtlBaseSyntaxProvider& provider, int version)
{
    using V = TtlQBServerVersionMSSQL;
    static_cast<TtlMSSQLSyntaxProvider&>(provider).SetServerVersion(version == 7    ? V::svMSSQL7
                                                                    : version == 8  ? V::svMSSQL2000
                                                                    : version == 10 ? V::svMSSQL2008
                                                                                    : V::svMSSQL2005);
}

// 7 to 10 select the version of that number; anything else, not only 11, gives Oracle 11.
void SetOracleVersion(TtlBaseSyntaxProvider& provider, int version)
{
    using V = TtlQBServerVersionOracle;
    static_cast<TtlOracleSyntaxProvider&>(provider).SetServerVersion(version == 7    ? V::svOracle7
                                                                     : version == 8  ? V::svOracle8
                                                                     : version == 9  ? V::svOracle9
                                                                     : version == 10 ? V::svOracle10
                                                                                     : V::svOracle11);
}

// Versions are given in tenths: 10 is 1.0, 15 is 1.5 and 25 is 2.5. Every other number, 20
// included, gives Firebird 2.
void SetFirebirdVersion(TtlBaseSyntaxProvider& provider, int version)
{
    using V = TtlFirebirdVersion;
    static_cast<TtlFirebirdSyntaxProvider&>(provider).SetServerVersion(version == 10   ? V::svFirebird1
                                                                       : version == 15 ? V::svFirebird1_5
                                                                       : version == 25 ? V::svFirebird2_5
                                                                                       : V::svFirebird2);
}

// Each dialect adds its line here.
const TqbDialect kDialects[] = {
    {"sql92", &SQL92SyntaxProviderClass, &sql92::SQL92KindName},
    {"access", &MSAccessSyntaxProviderClass, &access::AccessKindName, &SetAccessVersion},
    {"postgresql", &PGSQLSyntaxProviderClass, &postgresql::PostgreSQLKindName},
    {"mysql", &MYSQLSyntaxProviderClass, &mysql::MySQLKindName},
    {"mssql", &MSSQLSyntaxProviderClass, &mssql::MSSQLKindName, &SetMSSQLVersion},
    {"universal", &UniversalSyntaxProviderClass, &universal::UniversalKindName},
    {"oracle", &OracleSyntaxProviderClass, &oracle::OracleKindName, &SetOracleVersion},
    {"db2", &DB2SyntaxProviderClass, &db2::DB2KindName},
    {"interbase", &IBSyntaxProviderClass, &interbase::InterbaseKindName},
    {"firebird", &FirebirdSyntaxProviderClass, &firebird::FirebirdKindName, &SetFirebirdVersion},
};
} // namespace

// Only a call that finds the count at zero registers the providers. The lock is held through the
// loop, so a second thread calling at the same time returns only after the first has finished
// registering.
void RegisterDialects()
{
    std::lock_guard<std::mutex> lock(gLock);
    if (gCount++ > 0)
        return;
    for (const TqbDialect& d : kDialects)
        SyntaxProviders().RegisterProvider(*d.Class);
}

void StopDialects()
{
    std::lock_guard<std::mutex> lock(gLock);
    // The count stops at zero. If a surplus call could take it below, more than one later
    // RegisterDialects would pass the check for the first call.
    if (gCount > 0)
        --gCount;
}

// Compares the whole name exactly, so "MySQL" does not find "mysql". The result points into the
// constant table: the caller must not free it, and it stays valid while the program runs. An
// unknown name gives nullptr.
const TqbDialect* FindDialect(std::string_view name)
{
    for (const TqbDialect& d : kDialects)
        if (d.Name == name)
            return &d;
    return nullptr;
}

// Writes one entry per token: kind name, text in quotes, position, then line and column. A token a
// of kind K at the start of the text gives K "a" 0 1:1.
std::string TokenLines(const TqbDialect& dialect, std::u16string_view text, bool exact)
{
    std::unique_ptr<TtlBaseSyntaxProvider> provider = dialect.Class->Create();
    std::unique_ptr<TtlBaseScanner> scanner = provider->CreateScanner();
    // With exact set, blanks and comments are not skipped but come out in the list as well. The
    // switches are changed before SetText so that they apply from the first character.
    if (exact) {
        scanner->SkipIgnored = false;
        scanner->CommentsEnabled = false;
    }
    scanner->SetText(text);
    std::string out;
    for (int i = 0; i < scanner->GetTokenCount(); ++i) {
        const TtlToken& t = scanner->GetToken(i);
        out += fmt::format("{} \"{}\" {} {}:{}\n", dialect.KindName(t.Kind), Utf16ToUtf8(t.Text), t.Position, t.Line,
                           t.Column);
    }
    return out;
}

// Reports failure through the result: an unknown dialect, a text that gives no tree and an
// EtlSQLError each fill Error, and the last two also give the token and its place. Other
// exceptions pass through to the caller.
TqbParseResult ParseText(const TqbParseRequest& request, std::u16string_view text)
{
    TqbParseResult result;
    const TqbDialect* dialect = FindDialect(request.Dialect);
    if (dialect == nullptr) {
        result.Error = "unknown dialect " + request.Dialect;
        return result;
    }
    if (request.Tokens)
        result.Tokens = TokenLines(*dialect, text);
    std::unique_ptr<TtlBaseSyntaxProvider> provider = dialect->Class->Create();
    // Version 0 leaves the provider at its default, and a dialect without a setter ignores the
    // number.
    if (request.Version != 0 && dialect->SetVersion != nullptr)
        dialect->SetVersion(*provider, request.Version);
    provider->SetDenyIntoClause(request.DenyInto);
    // Declared after provider and so destroyed before it, because the context is given a plain
    // pointer to the provider. The tree lives inside the try block and goes before both.
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(provider.get());
    try {
        std::unique_ptr<TastNode> tree;
        switch (request.Entry) {
        case TtlParseEntry::SelectStatement: tree = context.ParseSelectStatement(text); break;
        case TtlParseEntry::ObjectName: tree = context.ParseQualifiedName(text); break;
        case TtlParseEntry::Expression: tree = context.ParseExpression(text); break;
        case TtlParseEntry::SelectItem: tree = context.ParseSelectItem(text); break;
        case TtlParseEntry::SearchCondition:
            // Criteria is passed negated: a criteria text may leave out the left operand, an
            // ordinary condition must have one.
            tree = context.ParseSearchCondition(text, !request.Criteria, request.ConditionOperand);
            break;
        case TtlParseEntry::FromObject: tree = context.ParseFromObject(text); break;
        case TtlParseEntry::Identifier: tree = context.ParseIdentifier(text); break;
        }
        if (tree == nullptr) {
            // The entries that answer nothing: find the furthest token as the context would.
            std::unique_ptr<TtlBaseScanner> scanner = provider->CreateScanner();
            scanner->SetText(text);
            std::unique_ptr<TtlBaseParser> parser = provider->CreateParser(scanner.get(), &context);
            // These two settings have to match what ParseSearchCondition was given above. With
            // others the second run could stop at a different token and report the wrong place.
            parser->RequireLeftOperand = !request.Criteria;
            parser->LeftOperandIsCondition = request.ConditionOperand;
            {
                TtlWayPoint* root = WayPointsCache().NewWayPoint(nullptr, 0);
                // The root is held by a reference of its own until it is in the list, and that
                // reference is given back right after.
                root->AddRef();
                TtlPooledList paths;
                paths->Add(root);
                root->Release();
                parser->Recognise(request.Entry, *paths);
                parser->Expect(*paths, 0);
            }
            // Recognise and Expect are run only for their effect on the parser, which keeps the
            // index of the token to blame. The scanner turns that index into a text, a line and a
            // column.
            const TtlToken& token = scanner->GetToken(parser->GetErrorTokenIndex());
            result.Error = "no parse";
            result.ErrorToken = Utf16ToUtf8(token.Text);
            result.ErrorLine = token.Line;
            result.ErrorColumn = token.Column;
            return result;
        }
        result.Dump = DumpTree(tree.get());
        // The same tree is written twice: TSQLBuilder lays the text out over several lines,
        // TSQLBuilderFast puts it on one. RoundTripFault needs both.
        TSQLBuilder builder;
        result.SQL = Utf16ToUtf8(NodeToSQLText(*tree, builder));
        TSQLBuilderFast fast;
        result.FastSQL = Utf16ToUtf8(NodeToSQLText(*tree, fast));
        // Set last, so a tree that parses but raises an EtlSQLError while being dumped or written
        // does not count as a success.
        result.Ok = true;
    } catch (const EtlSQLError& e) {
        result.ErrorToken = Utf16ToUtf8(e.ErrToken);
        result.ErrorLine = e.ErrTokenPos.Line;
        result.ErrorColumn = e.ErrTokenPos.Column;
        result.Error = e.what();
    }
    return result;
}

namespace {

// A name's quoted mark says only how it was typed: every dialect writes a quoted name plain where
// the plain name is the same name, and the tree holds the name as the server sees it.
std::string WithoutQuotedMarks(std::string dump)
{
    // The search includes the closing parenthesis, so the mark is found only at the end of a node,
    // but just the 7 characters of " quoted" are erased: "(X a quoted)" becomes "(X a)". Each
    // round removes one mark, which ends the loop.
    for (std::size_t at; (at = dump.find(" quoted)")) != std::string::npos;)
        dump.erase(at, 7);
    return dump;
}

// An outer join's OUTER says only how it was typed where the dialect writes OUTER in every outer
// join: the written text then reads back with the mark whether or not it was typed.
std::string WithoutWrittenOuterMarks(std::string dump, const TqbParseRequest& request)
{
    const TqbDialect* dialect = FindDialect(request.Dialect);
    // A provider is created just to ask this question and is gone at the end of the condition. For
    // an unknown dialect, or one that does not require OUTER, the mark is a real difference and
    // stays.
    if (dialect == nullptr || !dialect->Class->Create()->IsOuterKeywordRequired())
        return dump;
    constexpr std::string_view kind = "(TSQLJoinKind", mark = " outer";
    for (std::size_t at = 0; (at = dump.find(kind, at)) != std::string::npos;) {
        // Moves from the start of the node to the end of its class name, whatever follows the
        // common prefix. In "(TSQLJoinKindX outer)" that is the blank before outer, and the erase
        // leaves "(TSQLJoinKindX)".
        at = dump.find_first_of(" )", at);
        if (at == std::string::npos)
            break;
        // The character after the mark must end the word, so a longer word that merely begins with
        // outer is kept. The length test comes first because the two lines below index that
        // character.
        if (dump.compare(at, mark.size(), mark) == 0 && at + mark.size() < dump.size() &&
            (dump[at + mark.size()] == ')' || dump[at + mark.size()] == ' '))
            dump.erase(at, mark.size());
    }
    return dump;
}

// Brackets around an AND group say nothing: AND binds tighter than anything a group can stand in,
// and the writers put an AND group that is an operand of OR in brackets of their own. One pass:
// a run of bracket nodes that ends at an AND group goes, each with the parenthesis that closes it.
std::string WithoutAndGroupBrackets(const std::string& dump)
{
    constexpr std::string_view head = "(TSQLExpressionBrackets ";
    constexpr std::string_view conjunction = "(TSQLExpressionAnd";
    std::string out;
    out.reserve(dump.size());
    // Used as a stack: an opening parenthesis pushes one entry and a closing one pops it, so each
    // closing parenthesis shares the fate of the one it matches, at any depth.
    std::vector<bool> dropped; // per open parenthesis: whether its closing one goes
    bool quoted = false;
    for (std::size_t at = 0; at < dump.size();) {
        const char c = dump[at];
        // Parentheses inside quoted text are data and must not touch the stack. A backslash takes
        // the next character along, so an escaped quote does not end the text.
        if (quoted) {
            out += c;
            if (c == '\\' && at + 1 < dump.size())
                out += dump[++at];
            else if (c == '"')
                quoted = false;
            ++at;
        } else if (c == '"') {
            quoted = true;
            out += c;
            ++at;
        } else if (c == '(') {
            std::size_t end = at;
            int heads = 0;
            // Counts directly nested brackets, as in ((a And b)), because what the innermost one
            // holds decides for the whole run. end grows only by matched text and so cannot pass
            // the end of the dump.
            while (dump.compare(end, head.size(), head) == 0) {
                end += head.size();
                ++heads;
            }
            const bool drop = heads > 0 && dump.compare(end, conjunction.size(), conjunction) == 0;
            // For "(TSQLExpressionBrackets (TSQLExpressionAnd a b))" one true is pushed and the
            // head is skipped. The AND group's own parenthesis is left for the next round, which
            // pushes false, so the first closing parenthesis is kept, the second goes, and
            // "(TSQLExpressionAnd a b)" remains.
            if (drop) {
                dropped.insert(dropped.end(), static_cast<std::size_t>(heads), true);
                at = end;
            } else if (heads > 0) {
                // The run is copied whole, but each head in it opened a parenthesis, so each needs
                // its own entry or the later closing ones would be matched wrongly.
                dropped.insert(dropped.end(), static_cast<std::size_t>(heads), false);
                out.append(dump, at, end - at);
                at = end;
            } else {
                dropped.push_back(false);
                out += c;
                ++at;
            }
        } else if (c == ')') {
            // A closing parenthesis with nothing open is copied as it is, which avoids reading an
            // empty stack.
            const bool drop = !dropped.empty() && dropped.back();
            if (!dropped.empty())
                dropped.pop_back();
            if (!drop)
                out += c;
            ++at;
        } else {
            out += c;
            ++at;
        }
    }
    return out;
}

} // namespace

// Gives the form in which two dumps are compared. It is meant for comparison only: with marks and
// brackets gone it no longer tells how the text was typed.
std::string TreeMeaning(const TqbParseRequest& request, const std::string& dump)
{
    return WithoutAndGroupBrackets(WithoutWrittenOuterMarks(WithoutQuotedMarks(dump), request));
}

// Returns an empty string when there is no fault, and also when the text itself does not parse,
// since then there is nothing to write back. A caller that must tell these apart passes first and
// looks at its Ok; nullptr is accepted.
std::string RoundTripFault(const TqbParseRequest& request, std::u16string_view text, TqbParseResult* first)
{
    TqbParseResult parsed = ParseText(request, text);
    std::string fault;
    if (parsed.Ok) {
        auto meaningOf = [&](const std::string& dump) { return TreeMeaning(request, dump); };
        const std::string meaning = meaningOf(parsed.Dump);
        // Both layouts are tested, each parsed with the request of the original text so that
        // dialect, version and entry stay the same. The meanings are compared, but the message
        // shows the full dumps, marks included.
        for (const std::string* written : {&parsed.SQL, &parsed.FastSQL}) {
            const TqbParseResult again = ParseText(request, Utf8ToUtf16(*written));
            if (!again.Ok)
                fault = "the written text does not parse: " + again.Error;
            else if (meaningOf(again.Dump) != meaning)
                fault = "the written text parses to another tree:\n  " + again.Dump + "\n  instead of\n  " + parsed.Dump;
            else if (again.SQL != parsed.SQL || again.FastSQL != parsed.FastSQL)
                fault = "the written text is written otherwise:\n  " + again.SQL;
            if (!fault.empty()) {
                // The first layout that fails is reported together with its text, and the other is
                // not tried.
                fault += "\n  written as\n" + *written;
                break;
            }
        }
    }
    // Done last because written points into parsed and the messages quote its dump; moving it
    // earlier would empty the strings still being compared.
    if (first != nullptr)
        *first = std::move(parsed);
    return fault;
}

} // namespace orvex
