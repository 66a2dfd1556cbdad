#pragma once
// Start-up registration of the dialects' syntax providers (after StartQueryBuilderCore). A
// second call is counted and registers nothing; StopDialects only undoes the count.
#include "querybuilder/core/Parser.h"
#include "querybuilder/core/SyntaxProvider.h"

#include <string>
#include <string_view>

namespace orvex {

void RegisterDialects();
void StopDialects();

struct TqbDialect {
    std::string_view Name;
    const TtlSyntaxProviderClass* Class;
    const char* (*KindName)(int32_t kind);
    // Sets the server version of a dialect that reads one (nullptr: none).
    void (*SetVersion)(TtlBaseSyntaxProvider& provider, int version) = nullptr;
};

// The dialect registered under a name ("sql92", ...), nullptr for none.
const TqbDialect* FindDialect(std::string_view name);

// One parse as the parse tool and the test runners make it.
struct TqbParseRequest {
    std::string Dialect = "sql92";
    TtlParseEntry Entry = TtlParseEntry::SelectStatement;
    bool Criteria = false;          // no left operand required
    bool ConditionOperand = false;  // the left operand is a condition
    int Version = 0;                // the server version of dialects that read one
    bool DenyInto = false;          // the provider refuses INTO
    bool Tokens = false;            // the token lines too
};

struct TqbParseResult {
    bool Ok = false;
    std::string Tokens;     // one line per token: kind, text, position, line, column (when asked)
    std::string Dump;
    std::string SQL;        // the default builder
    std::string FastSQL;    // the fast builder, on one line
    std::string Error;      // message with line and column
    std::string ErrorToken;
    int ErrorLine = 0, ErrorColumn = 0;
};

// Parses the text; answers the error instead of raising a parse error. The dumps, texts and
// the re-parse of the written text are made while the tree lives.
TqbParseResult ParseText(const TqbParseRequest& request, std::u16string_view text);
// The round trip of a text: each text written back (by both builders) must parse again to the
// same tree and write the same texts. Answers what went wrong, empty when nothing did; a text
// that does not parse in the first place has nothing to go wrong. first, when given, receives the
// first parse.
std::string RoundTripFault(const TqbParseRequest& request, std::u16string_view text, TqbParseResult* first = nullptr);

// What a tree dump says once what it records only of the typing is taken out (quoted marks,
// OUTER where the dialect writes it always, brackets round an AND group): two texts whose
// meanings are equal read to the same statement.
std::string TreeMeaning(const TqbParseRequest& request, const std::string& dump);

// The token lines alone (the scanner never fails).
std::string TokenLines(const TqbDialect& dialect, std::u16string_view text, bool exact = false);

} // namespace orvex
