#include "metadata/mysql/MyStatementAnalyser.h"

#include "framework/NamedStrings.h"
#include "metadata/mysql/MyGrammarTables.h"
#include "metadata/mysql/MyLexer.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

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

// The context words of the grammar: single words, and pairs of words one after the other.
struct TContextPair {
    std::string_view First, Second;
    std::uint16_t Code;
};
struct TContextWords {
    std::vector<std::pair<std::string_view, std::uint16_t>> Single;  // in byte order
    std::vector<TContextPair> Pairs;                                  // by first word
    // Where the words of each initial letter begin (A..Z, then the end).
    std::array<std::uint16_t, 27> SingleAt{}, PairAt{};
};

// The index of an initial letter of either case, or -1.
int LetterIndex(char c)
{
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    return -1;
}

const TContextWords& ContextWords()
{
    static const TContextWords words = [] {
        TContextWords w;
        for (unsigned i = 0; i < T.ContextCount; ++i) {
            const std::string_view word = T.ContextWord[i];
            const std::size_t dot = word.find('.');
            if (dot == std::string_view::npos)
                w.Single.emplace_back(word, T.ContextCode[i]);
            else
                w.Pairs.push_back({word.substr(0, dot), word.substr(dot + 1), T.ContextCode[i]});
        }
        std::sort(w.Single.begin(), w.Single.end());
        std::sort(w.Pairs.begin(), w.Pairs.end(),
                  [](const TContextPair& a, const TContextPair& b) { return a.First < b.First; });
        for (int letter = 0; letter <= 26; ++letter) {
            const auto before = [letter](std::string_view word) { return LetterIndex(word[0]) < letter; };
            w.SingleAt[letter] = static_cast<std::uint16_t>(
                std::count_if(w.Single.begin(), w.Single.end(), [&](const auto& e) { return before(e.first); }));
            w.PairAt[letter] = static_cast<std::uint16_t>(
                std::count_if(w.Pairs.begin(), w.Pairs.end(), [&](const auto& e) { return before(e.First); }));
        }
        return w;
    }();
    return words;
}

// Compares a token's text with an upper-case word without regard to the case of ASCII letters.
int CompareWord(std::string_view text, std::string_view upper)
{
    const std::size_t n = std::min(text.size(), upper.size());
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        if (c != upper[i])
            return static_cast<unsigned char>(c) < static_cast<unsigned char>(upper[i]) ? -1 : 1;
    }
    return text.size() < upper.size() ? -1 : text.size() > upper.size() ? 1 : 0;
}

// The text of the current token when it is a plain name or a keyword (a context word may be
// either), else empty.
std::string_view WordOf(const std::string& text, const TMyLexer& lexer, std::int32_t code)
{
    if ((code != kMyTokIdent && lexer.TokenCategory != TMyTokenCategory::Keyword) || lexer.TokenEnd <= lexer.TokenStart)
        return {};
    return std::string_view(text).substr(lexer.TokenStart - 1, lexer.TokenEnd - lexer.TokenStart);
}

std::uint32_t ContextCode(std::string_view word)
{
    const TContextWords& words = ContextWords();
    const int letter = LetterIndex(word[0]);
    if (letter < 0)
        return 0;
    const auto first = words.Single.begin() + words.SingleAt[letter];
    const auto last = words.Single.begin() + words.SingleAt[letter + 1];
    const auto it = std::lower_bound(first, last, word, [](const auto& entry, std::string_view w) {
        return CompareWord(w, entry.first) > 0;
    });
    return it != last && CompareWord(word, it->first) == 0 ? it->second : 0;
}

// The pairs whose first word the token is.
std::pair<const TContextPair*, const TContextPair*> ContextPairs(std::string_view word)
{
    const TContextWords& words = ContextWords();
    const int letter = LetterIndex(word[0]);
    if (letter < 0)
        return {};
    // A letter begins few pairs, and those of one first word stand together.
    const TContextPair* first = words.Pairs.data() + words.PairAt[letter];
    const TContextPair* end = words.Pairs.data() + words.PairAt[letter + 1];
    while (first != end && CompareWord(word, first->First) != 0)
        ++first;
    const TContextPair* last = first;
    while (last != end && CompareWord(word, last->First) == 0)
        ++last;
    return {first, last};
}

// Context words have the highest codes, so a state reads one where its last action's code is one.
bool HasContextAction(std::uint32_t state)
{
    const std::uint32_t last = T.ActionIndex[state + 1];
    return last > T.ActionIndex[state] && T.ActionCode[last - 1] > T.MaxTokenCode;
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

// Whether the parser, from the given stack, shifts the terminal after the reductions it makes
// before: a state's reduction on a terminal may be one the table shares with other states and
// lead to an error, and a context word is a keyword only where it is shifted.
bool CanShift(const std::vector<std::uint16_t>& states, std::uint32_t code)
{
    std::size_t base = states.size();  // entries of the real stack still standing
    std::uint16_t pushed[64];          // states pushed by the simulated reductions
    std::size_t count = 0;
    for (int step = 0; step < 1000; ++step) {
        const std::uint32_t state = count ? pushed[count - 1] : states[base - 1];
        std::int32_t action = 0;
        if (!FindAction(state, code, action))
            action = T.DefaultReduce[state] ? -static_cast<std::int32_t>(T.DefaultReduce[state]) : 0;
        if (action >= 0)
            return action > 0;
        const std::uint32_t rule = static_cast<std::uint32_t>(-action - 1);
        if (static_cast<TMyRuleAction>(T.RuleAction[rule] & 0xF) == TMyRuleAction::End)
            return false;
        const std::size_t length = T.RuleLength[rule];
        const std::size_t fromPushed = std::min(length, count);
        count -= fromPushed;
        if (length - fromPushed >= base)
            return false;
        base -= length - fromPushed;
        if (count == std::size(pushed))
            return true;
        const std::uint32_t top = count ? pushed[count - 1] : states[base - 1];
        pushed[count++] = static_cast<std::uint16_t>(Goto(top, T.RuleLhs[rule]));
    }
    return true;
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
    // The token's text as a context word, looked up the first time a state reads context words.
    std::string_view word;
    bool wordLooked = false;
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
                word = WordOf(text, lexer, c);
                wordLooked = false;
                contextCode = 0;
                if (code == 0)
                    code = kUndefinedTerminal;  // nothing follows the end of input
                haveToken = true;
            }
            // Two words the grammar reads as one keyword where it has a use for them: the next
            // word is read ahead only then.
            // A context word, or two words read as one, is a keyword where the parser shifts it;
            // the next word is read ahead only then.
            if (!wordLooked && !word.empty() && HasContextAction(state)) {
                wordLooked = true;
                contextCode = code == kMyTokIdent ? ContextCode(word) : 0;
                if (contextCode && !CanShift(states, contextCode))
                    contextCode = 0;
                const auto [pairFirst, pairLast] = ContextPairs(word);
                for (const TContextPair* pair = pairFirst; pair != pairLast; ++pair) {
                    if (!CanShift(states, pair->Code))
                        continue;
                    const TMyLexer::TMark here = lexer.Mark();
                    const std::int32_t next = lexer.NextToken();
                    const std::string_view second = WordOf(text, lexer, next);
                    if (!second.empty() && CompareWord(second, pair->Second) == 0) {
                        token.EndPos = lexer.TokenEnd;
                        code = pair->Code;
                        contextCode = 0;
                        functionName = false;
                        break;
                    }
                    lexer.Restore(here);
                }
            }
            action = Action(state, code, contextCode, functionName);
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
