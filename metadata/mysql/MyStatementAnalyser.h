#pragma once
// One MySQL statement parsed with the statement grammar to find the objects it names.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvex {

enum class TMyRefKind : std::int32_t { Table = 1, RoutineCall = 2, Procedure = 3, Function = 4 };

// The result of one analysis. RefNames is sorted (byte order, duplicates allowed); RefKinds and
// RefQualifiers run beside it. Each reference is held once per name, qualifier and kind.
class TSqlParserCtx {
public:
    std::string ErrorText;      // empty after a successful analysis, else "Syntax error"
    std::int32_t ErrorPos = 0;  // 1-based position of the token the analysis failed at
    std::int32_t ErrorLen = 0;  // its length in bytes
    std::vector<std::string> RefNames;
    std::vector<TMyRefKind> RefKinds;
    std::vector<std::string> RefQualifiers;

    // Normalises (quotes undone, case as the kind wants) and adds a reference.
    void AddReference(std::string name, std::string qualifier, TMyRefKind kind, bool lowerCaseTableNames);
};

// One value of the parser's stack: the text range it covers (1-based, end exclusive; 0 = none)
// and the token code (0 for a value made by a reduction).
struct TLexValue {
    std::uint32_t StartPos = 0;
    std::uint32_t EndPos = 0;
    std::int32_t Code = 0;
};

// The stack depth at which an analysis gives up with a syntax error (deeply nested brackets).
constexpr std::size_t kMyParserMaxDepth = 10000;

// Parses the first statement of text. Never raises for bad text: a syntax error is reported in
// the result, with the references found before it. lowerCaseTableNames lower-cases table names
// and qualifiers.
std::unique_ptr<TSqlParserCtx> AnalyseStatement(const std::string& text, bool lowerCaseTableNames);

} // namespace orvex
