#pragma once
// Bases of the script splitters: a parser that turns a script into an owned list of statements,
// and one statement with its text, its place in the script and what it refers to.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace orvex {

class TBaseParser;

class TBaseStatement {
public:
    explicit TBaseStatement(TBaseParser* parser) : FParser(parser) {}
    virtual ~TBaseStatement() = default;
    TBaseStatement(const TBaseStatement&) = delete;
    TBaseStatement& operator=(const TBaseStatement&) = delete;

    virtual std::string GetText() const { return FText; }
    // 1 for the same text (nothing else happens); otherwise stores it and answers Analyze.
    virtual int SetText(const std::string& text);
    // The statement may return rows.
    virtual bool ReturnsResult() const = 0;
    // The metadata class of the object kind the statement acts on, or none.
    virtual const std::type_info* GetObjectClass() const = 0;
    // Sets the kind and the referenced names from the text.
    virtual int Analyze() = 0;
    // Statement kind code; 0 when not recognised.
    virtual int GetKind() const = 0;
    virtual bool IsDelimiterStatement() const { return false; }

    TBaseParser* GetParser() const { return FParser; }

    // Character position just after the statement (start plus the scanned length).
    std::int64_t EndPos = 0;
    // 1-based character position where the statement's text starts.
    std::int64_t StartPos = 0;
    // The objects the statement refers to, one per entry.
    std::vector<std::string> ReferencedNames;
    // 1-based line of the statement's first non-blank line.
    int Line = 0;
    // Position in the parser's list.
    int Index = 0;

protected:
    std::string FText;

private:
    TBaseParser* FParser;
};

// Set Stop to end a split early.
struct TSplitCancel {
    std::atomic<bool> Stop{false};
};

class TBaseParser {
public:
    TBaseParser() = default;
    virtual ~TBaseParser() = default;
    TBaseParser(const TBaseParser&) = delete;
    TBaseParser& operator=(const TBaseParser&) = delete;

    // Splits a script given as one text.
    virtual void SplitText(const std::string& text, TSplitCancel* cancel = nullptr) = 0;
    // Replaces the statements with those of the script given as lines.
    virtual void SplitScript(const std::vector<std::string>& lines, TSplitCancel* cancel = nullptr) = 0;

    // None for a negative index or one not below the count.
    TBaseStatement* GetStatement(int index) const;
    int GetStatementCount() const { return static_cast<int>(FStatements.size()); }

protected:
    // Appends a statement and gives it its index.
    TBaseStatement* AddStatement(std::unique_ptr<TBaseStatement> statement);
    void ClearStatements() { FStatements.clear(); }

private:
    std::vector<std::unique_ptr<TBaseStatement>> FStatements;
};

} // namespace orvex
