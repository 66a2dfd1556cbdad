// qbparse --dialect D [--entry E] [--criteria] [--condition-operand] [--version V] [--deny-into] [--tokens]
//         [--round-trip] (TEXT | --file PATH | -)
// Prints the tokens (with --tokens), the tree dump, the SQL written back by the default builder
// and, on one line, by the fast builder; or the parse error with its line and column (exit 1).
// With --round-trip it then reads both written texts again and says where they differ from the
// first reading (exit 3), as the fuzz programs check it.
// The text comes from the command line, from a file (--file), or from standard input ("-" alone,
// or --file -), so that texts beyond a command line's length can be tried; it is read as UTF-8
// exactly as stored, line breaks included.
#include "platform/base/Utf.h"
#include "querybuilder/dialects/Dialects.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

using namespace orvex;

namespace {

bool ReadAll(const std::string& path, std::string& text)
{
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv)
{
    static const char* const entries[] = {"select", "object-name", "expression", "select-item",
                                          "condition", "from-object", "identifier"};
    TqbParseRequest request;
    bool roundTrip = false;
    const char* text = nullptr;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dialect" && i + 1 < argc) {
            request.Dialect = argv[++i];
        } else if (a == "--entry" && i + 1 < argc) {
            const std::string e = argv[++i];
            int found = -1;
            for (int k = 0; k < 7; ++k)
                if (e == entries[k])
                    found = k;
            if (found < 0) {
                std::fprintf(stderr, "qbparse: unknown entry %s\n", e.c_str());
                return 2;
            }
            request.Entry = static_cast<TtlParseEntry>(found);
        } else if (a == "--criteria") {
            request.Criteria = true;
        } else if (a == "--condition-operand") {
            request.ConditionOperand = true;
        } else if (a == "--version" && i + 1 < argc) {
            request.Version = std::atoi(argv[++i]);
        } else if (a == "--deny-into") {
            request.DenyInto = true;
        } else if (a == "--tokens") {
            request.Tokens = true;
        } else if (a == "--round-trip") {
            roundTrip = true;
        } else if (a == "--file" && i + 1 < argc && text == nullptr && file == nullptr) {
            file = argv[++i];
        } else if (a == "-" && text == nullptr && file == nullptr) {
            file = "-";
        } else if (text == nullptr && file == nullptr &&
                   (a.empty() || a[0] != '-' || std::isdigit(static_cast<unsigned char>(a[1])) != 0)) {
            text = argv[i];
        } else {
            std::fprintf(stderr, "usage: qbparse --dialect D [--entry E] [--criteria] [--condition-operand] "
                                 "[--version V] [--deny-into] [--tokens] [--round-trip] (TEXT | --file PATH | -)\n");
            return 2;
        }
    }
    std::string input;
    if (file != nullptr) {
        if (!ReadAll(file, input)) {
            std::fprintf(stderr, "qbparse: cannot read %s\n", std::string(file) == "-" ? "standard input" : file);
            return 2;
        }
    } else if (text != nullptr) {
        input = text;
    }
    if ((text == nullptr && file == nullptr) || FindDialect(request.Dialect) == nullptr) {
        std::fprintf(stderr, "qbparse: a text and a known dialect are needed\n");
        return 2;
    }
    TtlQueryBuilderCore core;
    RegisterDialects();
    const TqbParseResult r = ParseText(request, Utf8ToUtf16(input));
    if (request.Tokens)
        std::fwrite(r.Tokens.data(), 1, r.Tokens.size(), stdout);
    if (!r.Ok) {
        std::printf("error at \"%s\", line %d, column %d: %s\n", r.ErrorToken.c_str(), r.ErrorLine, r.ErrorColumn,
                    r.Error.c_str());
        StopDialects();
        return 1;
    }
    // Whole strings: a NUL kept in a name or a literal must show, not end the output.
    for (const std::string* part : {&r.Dump, &r.SQL, &r.FastSQL}) {
        std::fwrite(part->data(), 1, part->size(), stdout);
        std::fputc('\n', stdout);
    }
    int status = 0;
    if (roundTrip) {
        const std::string fault = RoundTripFault(request, Utf8ToUtf16(input));
        if (!fault.empty()) {
            std::fwrite(fault.data(), 1, fault.size(), stdout);
            std::fputc('\n', stdout);
            status = 3;
        }
    }
    StopDialects();
    return status;
}
