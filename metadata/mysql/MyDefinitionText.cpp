/*
 * Parses and rewrites MySQL CREATE and SELECT texts at token level. The rewriting functions
 * tokenize the original text and use the 1-based token positions to edit a copy, so whatever lies
 * outside an edit keeps its layout. Names are compared after UnquoteIdentifier has taken off their
 * back-quotes. ExtractParameterText cuts the list out of a routine's CREATE text in a form that
 * ParseParameterList can turn into parameter objects. The functions share no state: each one that
 * needs a tokenizer builds its own.
 */
#include "metadata/mysql/MyDefinitionText.h"

#include "metadata/mysql/MyCatalog.h"
#include "metadata/mysql/Tokenizer.h"
#include "platform/base/Exception.h"
#include "platform/base/Utf.h"

#include <charconv>

namespace orvex {

namespace {

// The whole token has to be a number that fits an int: "20" gives 20, while "20x", an empty text
// or an overflow gives 0.
int TokenInt(const std::string& text)
{
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() ? v : 0;
}

// The kind is tested as well as the text, so a token of another kind that happens to be spelled
// like the keyword does not match.
bool IsKeywordToken(const TToken& token, std::string_view word)
{
    return (token.Kind & kTokKeyword) && SameTextAscii(token.TokenText, word);
}

// Keywords count as names because MySQL lets non-reserved ones name objects without quotes. The
// string bit rules a token out whatever other bits it has.
bool IsNameToken(const TToken& token)
{
    return (token.Kind & (kTokWord | kTokIdentifier | kTokKeyword)) && !(token.Kind & kTokString);
}

// Moves the tokenizer past the first keyword token equal to the keyword; false when none.
bool SkipToKeyword(TMySQLTokenizer& tokenizer, const std::string& keyword)
{
    // The current token is tested before moving on, and on success the tokenizer stays on the
    // keyword; callers step past it with Next.
    for (; !tokenizer.IsEnd(); tokenizer.Next())
        if (IsKeywordToken(tokenizer.Token, keyword))
            return true;
    return false;
}

// The position is 0-based, unlike a token's TextPos, and must not lie past the end, where substr
// throws. An empty replacement deletes the range.
std::string Splice(const std::string& text, std::size_t at, std::size_t length, const std::string& with)
{
    return text.substr(0, at) + with + text.substr(at + length);
}

} // namespace

std::string UnquoteIdentifier(const std::string& text)
{
    // A lone back-quote is too short to be a quoted name and comes back as it is.
    if (text.size() < 2 || text[0] != '`')
        return text;
    // A missing closing back-quote is tolerated: both `ab and `ab` give ab.
    std::string inner = text.substr(1, text.back() == '`' ? text.size() - 2 : text.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out += inner[i];
        // Of a doubled back-quote the first is copied and the second skipped.
        if (inner[i] == '`' && i + 1 < inner.size() && inner[i + 1] == '`')
            ++i;
    }
    return out;
}

// Each pass of the main loop takes one parameter in the order mode, name, type, size, attributes,
// and ends past the separating comma. Comments are skipped between these parts, because the code
// expects the current token to be the next part.
bool ParseParameterList(const std::string& text, TMyParameters& parameters, const TMyDatabase* database)
{
    TMySQLTokenizer tokenizer(false, false);
    tokenizer.SetText(text);
    parameters.Clear();
    const auto skipComments = [&] {
        while (!tokenizer.IsEnd() && (tokenizer.Token.Kind & kTokComment))
            tokenizer.Next();
    };
    skipComments();
    while (!tokenizer.IsEnd()) {
        auto* parameter = parameters.Add();
        const std::string word = AsciiUpper(tokenizer.Token.TokenText);
        // Without a mode word the parameter keeps the ParamType it got from Add, and this same
        // token is read as its name.
        if (word == "IN" || word == "OUT" || word == "INOUT") {
            parameter->ParamType = word == "IN" ? myptIn : word == "OUT" ? myptOut : myptInOut;
            tokenizer.Next();
            skipComments();
        }
        parameter->Name = UnquoteIdentifier(tokenizer.Token.TokenText);
        tokenizer.Next();
        skipComments();
        parameter->DataType = FieldTypeFromText(tokenizer.Token.TokenText);
        tokenizer.Next();
        skipComments();
        if (tokenizer.Token.TokenText == "(") {
            tokenizer.Next();
            if (tokenizer.Token.TokenText != ")") {
                const TMyFieldType type = parameter->DataType;
                // DATETIME(3) and TIME(6): fractional seconds.
                if (HasPrecision(type) || TakesLength(type, database) || type == myftDateTime || type == myftTime) {
                    // DECIMAL(10,2) gives DataSize 10 and DataPrec 2; VARCHAR(20) sets DataSize to
                    // 20 and leaves DataPrec alone.
                    parameter->DataSize = TokenInt(tokenizer.Token.TokenText);
                    tokenizer.Next();
                    if (tokenizer.Token.TokenText == ",") {
                        tokenizer.Next();
                        parameter->DataPrec = TokenInt(tokenizer.Token.TokenText);
                        tokenizer.Next();
                    }
                } else if (IsEnumOrSet(type)) {
                    // The value list is kept as one text, its tokens joined without blanks and
                    // with their commas, up to the closing parenthesis.
                    for (; !tokenizer.IsEnd() && tokenizer.Token.TokenText != ")"; tokenizer.Next())
                        parameter->DataEnum += tokenizer.Token.TokenText;
                } else {
                    // The parameter being read is already in the collection here, and the count at
                    // refresh is not updated on this path.
                    return false;
                }
            }
            // past the ")"
            while (!tokenizer.IsEnd() && tokenizer.Token.TokenText != ")")
                tokenizer.Next();
            if (!tokenizer.IsEnd())
                tokenizer.Next();
            skipComments();
        }
        // Trailing attributes of the type (UNSIGNED, ZEROFILL, CHARACTER SET x, COLLATE y) are
        // skipped up to the separator, so that they do not shift the next parameter.
        int depth = 0;
        // The depth keeps a comma inside parentheses from being taken for the end of the
        // parameter.
        while (!tokenizer.IsEnd() && !(depth == 0 && tokenizer.Token.TokenText == ",")) {
            if (tokenizer.Token.TokenText == "(")
                ++depth;
            else if (tokenizer.Token.TokenText == ")" && depth > 0)
                --depth;
            tokenizer.Next();
        }
        if (!tokenizer.IsEnd())
            tokenizer.Next();
        skipComments();
    }
    parameters.SetCountAtRefresh(parameters.Count());
    return true;
}

// The text is walked from CREATE to PROCEDURE or FUNCTION, which passes over a DEFINER clause,
// then over the name to the opening parenthesis. The loops have no end test of their own; an
// exception raised while reading leads to the empty result.
std::string ExtractParameterText(const std::string& text)
{
    try {
        TMySQLTokenizer tokenizer(true, true);
        tokenizer.SetText(text);
        while (!IsKeywordToken(tokenizer.Token, "CREATE"))
            tokenizer.Next();
        // Next moves on and the first test looks at the token it returns; the second test looks at
        // that same token through Token.
        while (!IsKeywordToken(tokenizer.Next(), "PROCEDURE") && !IsKeywordToken(tokenizer.Token, "FUNCTION")) {
        }
        // The first step reaches the name, the second the token after it.
        tokenizer.Next();
        tokenizer.Next();
        // The name just passed was the database, so two more steps go over the dot and the
        // routine's own name.
        if (tokenizer.Token.TokenText == ".") {
            tokenizer.Next();
            tokenizer.Next();
        }
        if (tokenizer.Token.TokenText != "(")
            return {};
        std::string out;
        int depth = 1;
        for (;;) {
            const TToken& token = tokenizer.Next();
            // Quoted tokens are left out of the count, so a parenthesis in a quoted value does not
            // shift the depth.
            if (token.TokenText == "(" && !(token.Kind & kTokQuoted)) {
                ++depth;
            } else if (token.TokenText == ")" && !(token.Kind & kTokQuoted)) {
                // This closes the list itself and is not copied: (a INT, b DECIMAL(10,2)) yields "
                // a INT , b DECIMAL ( 10 , 2 )".
                if (depth == 1)
                    return out;
                --depth;
            }
            out += " " + token.TokenText;
        }
    } catch (const std::exception&) {
        return {};
    }
}

std::string ReplaceQualifier(const std::string& text, const std::string& oldName, const std::string& newName,
                             const std::string& keyword)
{
    TMySQLTokenizer tokenizer(true, false);
    tokenizer.SetText(text);
    if (!SkipToKeyword(tokenizer, keyword))
        return text;
    const std::string wanted = AsciiLower(UnquoteIdentifier(oldName));
    for (tokenizer.Next(); !tokenizer.IsEnd(); tokenizer.Next()) {
        // Held by value, so that it does not depend on what PeekNext does to the tokenizer's own
        // token.
        const TToken token = tokenizer.Token;
        if (!IsNameToken(token) || AsciiLower(UnquoteIdentifier(token.TokenText)) != wanted)
            continue;
        const TToken& next = tokenizer.PeekNext();
        // A name counts as a qualifier when an unquoted dot follows it; otherwise the search goes
        // on.
        if (next.TokenText != "." || (next.Kind & kTokQuoted))
            continue;
        const auto at = static_cast<std::size_t>(token.TextPos - 1);
        // The new name goes in as given, so the caller supplies any quotes it needs.
        if (!newName.empty())
            return Splice(text, at, token.TokenText.size(), newName);
        // The removed range runs through the dot, with any blanks before it. In "CREATE VIEW db.v"
        // the name starts at index 12 and the range ends at 15, which leaves "CREATE VIEW v".
        const auto end = static_cast<std::size_t>(next.TextPos - 1) + 1;
        return Splice(text, at, end - at, "");
    }
    return text;
}

// Unlike ReplaceQualifier, this compares the database name with its case and goes through the
// whole text.
std::string RemoveQualifiers(const std::string& text, const std::string& databaseName)
{
    if (databaseName.empty())
        return text;
    TMySQLTokenizer tokenizer(true, false);
    tokenizer.SetText(text);
    std::string out = text;
    std::size_t removed = 0;
    for (; !tokenizer.IsEnd(); tokenizer.Next()) {
        const TToken token = tokenizer.Token;
        if (!IsNameToken(token) || UnquoteIdentifier(token.TokenText) != databaseName)
            continue;
        const TToken& next = tokenizer.PeekNext();
        if (next.TokenText != "." || (next.Kind & kTokQuoted))
            continue;
        // A name after a "." is itself qualified (a column of a table called like the database).
        const auto at = static_cast<std::size_t>(token.TextPos - 1);
        if (at > 0 && text[at - 1] == '.')
            continue;
        const auto end = static_cast<std::size_t>(next.TextPos - 1) + 1;
        // Positions refer to the original text, while the copy has already shrunk. In "db.a, db.b"
        // the second qualifier starts at 6 and is erased at 6 - 3 = 3, giving "a, b".
        out.erase(at - removed, end - at);
        removed += end - at;
    }
    return out;
}

std::string ReplaceObjectName(const std::string& text, const std::string& oldName, const std::string& newName,
                              const std::string& keyword)
{
    TMySQLTokenizer tokenizer(true, false);
    tokenizer.SetText(text);
    if (!SkipToKeyword(tokenizer, keyword))
        return text;
    const std::string wanted = AsciiLower(UnquoteIdentifier(oldName));
    for (tokenizer.Next(); !tokenizer.IsEnd(); tokenizer.Next()) {
        const TToken& token = tokenizer.Token;
        // Returning at the first match leaves later uses of the name, such as those in a routine's
        // body, as they are.
        if (IsNameToken(token) && AsciiLower(UnquoteIdentifier(token.TokenText)) == wanted)
            return Splice(text, static_cast<std::size_t>(token.TextPos - 1), token.TokenText.size(), newName);
    }
    return text;
}

std::string RemoveIdentifierQuotes(const std::string& text)
{
    TMySQLTokenizer tokenizer(true, false);
    tokenizer.SetText(text);
    std::string out = text;
    long offset = 0;
    for (; !tokenizer.IsEnd(); tokenizer.Next()) {
        const TToken& token = tokenizer.Token;
        if (!(token.Kind & kTokQuoted) || !(token.Kind & kTokIdentifier))
            continue;
        const std::string plain = UnquoteIdentifier(token.TokenText);
        const auto at = static_cast<std::size_t>(token.TextPos - 1 + offset);
        out = Splice(out, at, token.TokenText.size(), plain);
        // The offset goes negative as quotes disappear. In `a`.`b` the first name shrinks by 2, so
        // the second, at index 4, is found at index 2 of the copy.
        offset += static_cast<long>(plain.size()) - static_cast<long>(token.TokenText.size());
    }
    return out;
}

// "SELECT a,b FROM t" gets a break before SELECT and FROM, and a deeper one before a, b and t.
// Text is inserted and none removed, so the blanks already there stay.
std::string FormatSelectText(const std::string& text)
{
    // The comma after each word closes it for the search. ORDERBY and GROUPBY are there for the
    // test that joins a keyword with the one after it.
    static const std::string clauses = "SELECT,FROM,WHERE,ORDER,ORDERBY,HAVING,GROUP,GROUPBY,";
    const auto isClause = [](const std::string& word) { return clauses.find(word + ",") != std::string::npos; };
    TMySQLTokenizer tokenizer(true, false);
    tokenizer.SetText(text);
    std::string out = text;
    long offset = 0;
    // Takes a position in the original text. Calls must come in ascending order, because the
    // offset counts every earlier insertion as lying before the new one.
    const auto insertAt = [&](std::int32_t textPos, const std::string& what) {
        out.insert(static_cast<std::size_t>(textPos - 1 + offset), what);
        offset += static_cast<long>(what.size());
    };
    bool inList = false;
    int depth = 0;
    for (; !tokenizer.IsEnd(); tokenizer.Next()) {
        const TToken token = tokenizer.Token;
        if (token.Kind & kTokKeyword) {
            const std::string word = AsciiUpper(token.TokenText);
            if (!isClause(word))
                continue;
            if (word == "SELECT")
                inList = true, depth = 0;
            else if (word == "FROM")
                inList = false;
            insertAt(token.TextPos, "\r\n  ");
            std::int32_t after = token.TextPos + static_cast<std::int32_t>(token.TokenText.size());
            TToken next = tokenizer.PeekNext();
            if ((next.Kind & kTokKeyword) && isClause(word + AsciiUpper(next.TokenText))) {
                // BY is consumed with its ORDER or GROUP, so that the break comes after the pair.
                tokenizer.Next();
                after = next.TextPos + static_cast<std::int32_t>(next.TokenText.size());
                next = tokenizer.PeekNext();
            }
            // With nothing after the clause word, the end token is not used as a position; the
            // break goes right behind the word.
            insertAt(next.Kind & kTokEnd ? after : next.TextPos, "\r\n    ");
            continue;
        }
        if (!inList || !(token.Kind & kTokOperator))
            continue;
        if (token.TokenText == "(")
            ++depth;
        else if (token.TokenText == ")" && depth > 0)
            --depth;
        else if (token.TokenText == "," && depth == 0) {
            // Commas inside parentheses are passed over, so the arguments of IF(a,b,c) stay on one
            // line.
            const TToken& next = tokenizer.PeekNext();
            insertAt(next.Kind & kTokEnd ? token.TextPos + 1 : next.TextPos, "\r\n    ");
        }
    }
    return out;
}

std::string TrimStatementEnd(const std::string& text)
{
    std::size_t end = text.size();
    // The cast keeps UTF-8 bytes from 0x80 up from comparing as negative and being cut off. Text
    // made of blanks and semicolons alone becomes empty.
    while (end > 0 && (static_cast<unsigned char>(text[end - 1]) <= 0x20 || text[end - 1] == ';'))
        --end;
    return text.substr(0, end);
}

} // namespace orvex
