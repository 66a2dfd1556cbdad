/*
 * Turns one command line text into argument words and back, and finds the executable file for a
 * program name. The splitter scans once from left to right, and the quoter writes only forms the
 * splitter reads back literally, so joining a word list and splitting the result gives the same
 * list. The functions share no state; the program search reads PATH afresh for each bare name.
 */
#include "platform/process/CommandLine.h"

#include "platform/base/Exception.h"
#include "platform/base/PlatformText.h"

#include <cstdlib>
#include <unistd.h>

namespace orvex {

std::vector<std::string> SplitCommandLine(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word at all: a pair of quotes with nothing inside leaves
    // word empty but sets this flag, so the empty argument is still pushed.
    bool inWord = false;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) {
                words.push_back(std::move(word));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // word is collected in it.
                word.clear();
                inWord = false;
            }
            ++i;
            continue;
        }
        // Quoted and bare pieces that touch belong to one word, so only a blank ends it.
        inWord = true;
        if (c == '\'') {
            const std::size_t end = line.find('\'', i + 1);
            if (end == std::string_view::npos)
                throw Exception(FormatPlatformText(
                    "sCommandLineSingleQuote", "Unterminated single quote in command line: {}", line));
            // With the opening quote at i = 2 and the closing one at end = 6, this takes 6 - 2 - 1
            // = 3 characters from index 3. A backslash in here stays as it is.
            word.append(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                const char d = line[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                // Only these four characters lose their backslash, and an escaped quote does not
                // close the word. Before other characters both stay: \n remains a backslash and an
                // n.
                if (d == '\\' && i + 1 < n &&
                    (line[i + 1] == '"' || line[i + 1] == '\\' || line[i + 1] == '$' || line[i + 1] == '`')) {
                    word += line[i + 1];
                    i += 2;
                    continue;
                }
                word += d;
                ++i;
            }
            if (!closed)
                throw Exception(FormatPlatformText(
                    "sCommandLineDoubleQuote", "Unterminated double quote in command line: {}", line));
        } else if (c == '\\' && i + 1 < n) {
            // The next character is taken even if it is a blank or a quote. A backslash that ends
            // the line has nothing to escape and is kept by the branch below.
            word += line[i + 1];
            i += 2;
        } else {
            word += c;
            ++i;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

// Characters the splitter takes as ordinary text. Others are quoted even where the splitter would
// not need it, such as a dollar sign.
static bool IsPlainChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.' || c == '/' || c == ',' || c == ':' || c == '+' ||
           c == '=' || c == '@' || c == '%';
}

std::string QuoteArgument(std::string_view word)
{
    // An empty word must be written as two quotes, or it would vanish from the joined line.
    bool plain = !word.empty();
    for (char c : word)
        if (!IsPlainChar(c)) {
            plain = false;
            break;
        }
    if (plain)
        return std::string(word);
    std::string out = "'";
    for (char c : word) {
        // A single quote cannot stand inside single quotes, so the run is closed, an escaped quote
        // added and a new run opened.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string JoinCommandLine(const std::vector<std::string>& words)
{
    std::string out;
    for (const auto& w : words) {
        // After the first word out is never empty, because even an empty word gives two quotes.
        if (!out.empty())
            out += ' ';
        out += QuoteArgument(w);
    }
    return out;
}

std::string FindProgram(std::string_view program)
{
    if (program.empty())
        return {};
    const std::string name(program);
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    // The fixed list serves only when PATH is unset. A PATH set to empty text is one empty entry,
    // which means the current directory.
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        // Without a further colon the count is npos, so the last entry is the whole rest and is
        // still tried before the loop ends.
        const std::string_view dir = dirs.substr(0, colon);
        const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            break;
        dirs.remove_prefix(colon + 1);
    }
    return {};
}

} // namespace orvex
