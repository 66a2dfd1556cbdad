#include "metadata/mysql/MyStatementAnalyser.h"

#include "framework/NamedStrings.h"
#include "metadata/mysql/MyGrammarTables.h"
#include "metadata/mysql/MyLexer.h"

#include <algorithm>

namespace orvex {

namespace {

const TMyGrammarTables& T = kMyGrammarTables;

// A code past the grammar's terminals never matches a table entry.
constexpr std::uint32_t kUndefinedTerminal = 0xFFFF;

bool FindAction(std::uint32_t state, std::uint32_t code, std::int32_t& action)
{
    const std::uint16_t* first = T.ActionCode + T.ActionIndex[state];
    const std::uint16_t* last = T.ActionCode + T.ActionIndex[state + 1];
    const std::uint16_t* it = std::lower_bound(first, last, code);
    if (it == last || *it != code)
        return false;
    action = T.ActionValue[it - T.ActionCode];
    return true;
}

bool IsFallbackKeyword(std::uint32_t code)
{
    return std::binary_search(T.FallbackCode, T.FallbackCode + T.FallbackCount, static_cast<std::uint16_t>(code));
}

// A word of the current token in upper case, or empty when the token is no plain name or keyword.
std::string UpperWord(const std::string& text, const TMyLexer& lexer, std::int32_t code)
{
    if ((code != kMyTokIdent && lexer.TokenCategory != TMyTokenCategory::Keyword) ||
        lexer.TokenEnd <= lexer.TokenStart || lexer.TokenEnd - lexer.TokenStart > 32)
        return {};
    std::string upper = text.substr(lexer.TokenStart - 1, lexer.TokenEnd - lexer.TokenStart);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return upper;
}

// The terminal of a context word (OVER, RETURNING) or of two adjacent words written "A.B"
// (FOR SYSTEM_TIME), or 0.
const char* const* FindContext(const std::string& word)
{
    const char* const* first = T.ContextWord;
    const char* const* last = T.ContextWord + T.ContextCount;
    return std::lower_bound(first, last, word, [](const char* w, const std::string& u) { return u.compare(w) > 0; });
}

std::uint32_t ContextCode(const std::string& word)
{
    if (word.empty())
        return 0;
    const char* const* it = FindContext(word);
    return it != T.ContextWord + T.ContextCount && word == *it ? T.ContextCode[it - T.ContextWord] : 0;
}

bool StartsContextPair(const std::string& word)
{
    if (word.empty())
        return false;
    const std::string prefix = word + ".";
    const char* const* it = FindContext(prefix);
    return it != T.ContextWord + T.ContextCount && std::string(*it).compare(0, prefix.size(), prefix) == 0;
}

// Shift (> 0: state + 1), reduce (< 0: -(rule + 1)) or 0 for a syntax error.
std::int32_t Action(std::uint32_t state, std::uint32_t code, std::uint32_t contextCode, bool functionName)
{
    std::int32_t action = 0;
    // A context word is a keyword where the grammar has a use for it, else a name.
    if (contextCode && FindAction(state, contextCode, action))
        return action;
    if (FindAction(state, code, action))
        return action;
    // A non-reserved keyword, or a built-in function's name where no call may stand (a table
    // named log in INSERT INTO log (msg)), is read as a name.
    if ((functionName || IsFallbackKeyword(code)) && FindAction(state, T.FallbackTarget, action))
        return action;
    return T.DefaultReduce[state] ? -static_cast<std::int32_t>(T.DefaultReduce[state]) : 0;
}

std::uint32_t Goto(std::uint32_t state, std::uint32_t nonterminal)
{
    const std::uint16_t* first = T.GotoFrom + T.GotoIndex[nonterminal];
    const std::uint16_t* last = T.GotoFrom + T.GotoIndex[nonterminal + 1];
    const std::uint16_t* it = std::lower_bound(first, last, static_cast<std::uint16_t>(state));
    if (it != last && *it == state)
        return T.GotoTo[it - T.GotoFrom];
    return T.GotoDefault[nonterminal];
}

// Drops enclosing double or back quotes and undoes the doubled quote inside.
std::string Unquote(const std::string& name)
{
    if (name.empty() || (name[0] != '"' && name[0] != '`'))
        return name;
    const char quote = name[0];
    const std::string body = name.size() >= 2 ? name.substr(1, name.size() - 2) : std::string();
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        out += body[i];
        if (body[i] == quote && i + 1 < body.size() && body[i + 1] == quote)
            ++i;
    }
    return out;
}

const TCharset& CaseRules()
{
    static const TCharset charset;
    return charset;
}

} // namespace

void TSqlParserCtx::AddReference(std::string name, std::string qualifier, TMyRefKind kind, bool lowerCaseTableNames)
{
    name = Unquote(name);
    if (kind != TMyRefKind::Table || lowerCaseTableNames)
        name = CaseRules().LowerCase(name);
    qualifier = Unquote(qualifier);
    if (lowerCaseTableNames)
        qualifier = CaseRules().LowerCase(qualifier);
    auto first = std::lower_bound(RefNames.begin(), RefNames.end(), name);
    auto last = std::upper_bound(first, RefNames.end(), name);
    for (auto it = first; it != last; ++it) {
        const std::size_t i = static_cast<std::size_t>(it - RefNames.begin());
        if (RefKinds[i] == kind && RefQualifiers[i] == qualifier)
            return;
    }
    const std::size_t at = static_cast<std::size_t>(last - RefNames.begin());
    RefNames.insert(last, std::move(name));
    RefKinds.insert(RefKinds.begin() + static_cast<std::ptrdiff_t>(at), kind);
    RefQualifiers.insert(RefQualifiers.begin() + static_cast<std::ptrdiff_t>(at), std::move(qualifier));
}

std::unique_ptr<TSqlParserCtx> AnalyseStatement(const std::string& text, bool lowerCaseTableNames)
{
    auto result = std::make_unique<TSqlParserCtx>();
    TMyLexer lexer;
    lexer.SetText(text);
    // The stacks live on the heap; their depth is bounded so that nesting cannot exhaust memory.
    std::vector<std::uint16_t> states{0};
    std::vector<TLexValue> values{TLexValue{}};
    states.reserve(256);
    values.reserve(256);
    bool haveToken = false;
    TLexValue token;
    std::uint32_t code = 0;
    std::uint32_t contextCode = 0;
    std::uint32_t pairCode = 0;
    TMyLexer::TMark ahead{};
    bool functionName = false;
    auto fail = [&] {
        result->ErrorText = GetNamedString("MySqlSyntaxError", "Syntax error");
        result->ErrorPos = static_cast<std::int32_t>(token.StartPos);
        result->ErrorLen = static_cast<std::int32_t>(token.EndPos - token.StartPos);
    };
    auto textOf = [&text](const TLexValue& v) {
        return v.EndPos > v.StartPos && v.StartPos > 0 ? text.substr(v.StartPos - 1, v.EndPos - v.StartPos) : std::string();
    };

    for (;;) {
        const std::uint32_t state = states.back();
        std::int32_t action;
        if (!haveToken && T.ActionIndex[state] == T.ActionIndex[state + 1] && T.DefaultReduce[state]) {
            action = -static_cast<std::int32_t>(T.DefaultReduce[state]);  // no look-ahead needed
        } else {
            if (!haveToken) {
                const std::int32_t c = lexer.NextToken();
                token = TLexValue{lexer.TokenStart, lexer.TokenEnd, c};
                code = c >= 0 && static_cast<std::uint32_t>(c) <= T.MaxTokenCode ? static_cast<std::uint32_t>(c)
                                                                                  : kUndefinedTerminal;
                functionName = lexer.TokenIsFunction;
                const std::string word = UpperWord(text, lexer, c);
                contextCode = c == kMyTokIdent ? ContextCode(word) : 0;
                pairCode = 0;
                if (StartsContextPair(word)) {
                    // Two words the grammar reads as one keyword where it has a use for them.
                    const TMyLexer::TMark here = lexer.Mark();
                    const std::int32_t next = lexer.NextToken();
                    pairCode = ContextCode(word + "." + UpperWord(text, lexer, next));
                    ahead = lexer.Mark();
                    lexer.Restore(here);
                }
                if (code == 0)
                    code = kUndefinedTerminal;  // nothing follows the end of input
                haveToken = true;
            }
            if (pairCode && FindAction(state, pairCode, action)) {
                lexer.Restore(ahead);
                token.EndPos = lexer.TokenEnd;
                code = pairCode;
                pairCode = contextCode = 0;
                functionName = false;
            } else {
                action = Action(state, code, contextCode, functionName);
            }
        }
        if (action == 0) {
            fail();
            break;
        }
        if (action > 0) {
            if (states.size() >= kMyParserMaxDepth) {
                fail();
                break;
            }
            states.push_back(static_cast<std::uint16_t>(action - 1));
            values.push_back(token);
            haveToken = false;
            continue;
        }
        const std::uint32_t rule = static_cast<std::uint32_t>(-action - 1);
        const std::size_t length = T.RuleLength[rule];
        const std::uint16_t ruleAction = T.RuleAction[rule];
        const auto kind = static_cast<TMyRuleAction>(ruleAction & 0xF);
        if (kind == TMyRuleAction::End)
            break;
        const std::size_t base = values.size() - length;
        if (kind != TMyRuleAction::None) {
            const unsigned namePos = (ruleAction >> 4) & 0x3F;
            const unsigned qualifierPos = (ruleAction >> 10) & 0x3F;
            const std::string name = namePos ? textOf(values[base + namePos - 1]) : std::string();
            const std::string qualifier = qualifierPos ? textOf(values[base + qualifierPos - 1]) : std::string();
            const TMyRefKind refKind = kind == TMyRuleAction::Table     ? TMyRefKind::Table
                                     : kind == TMyRuleAction::Call      ? TMyRefKind::RoutineCall
                                     : kind == TMyRuleAction::Procedure ? TMyRefKind::Procedure
                                                                        : TMyRefKind::Function;
            result->AddReference(name, qualifier, refKind, lowerCaseTableNames);
        }
        TLexValue combined;
        if (length == 1) {
            combined = values[base];
        } else {
            for (std::size_t i = base; i < values.size(); ++i) {
                const TLexValue& child = values[i];
                if (child.StartPos && (!combined.StartPos || child.StartPos < combined.StartPos))
                    combined.StartPos = child.StartPos;
                if (child.EndPos > combined.EndPos)
                    combined.EndPos = child.EndPos;
            }
        }
        states.resize(states.size() - length);
        values.resize(base);
        states.push_back(static_cast<std::uint16_t>(Goto(states.back(), T.RuleLhs[rule])));
        values.push_back(combined);
        if (states.size() > kMyParserMaxDepth) {
            if (!haveToken)
                token = TLexValue{lexer.TokenStart, lexer.TokenEnd, lexer.TokenCode};
            fail();
            break;
        }
    }
    return result;
}

} // namespace orvex
