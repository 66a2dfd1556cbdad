/*
 * Keeps a script's statements: new text is stored and analysed only when it differs, and the
 * parser owns its statements in a list.
 */
#include "metadata/StatementList.h"

namespace orvex {

int TBaseStatement::SetText(const std::string& text)
{
    if (text == FText)
        return 1;
    FText = text;
    return Analyze();
}

TBaseStatement* TBaseParser::GetStatement(int index) const
{
    if (index < 0 || index >= GetStatementCount())
        return nullptr;
    return FStatements[static_cast<std::size_t>(index)].get();
}

TBaseStatement* TBaseParser::AddStatement(std::unique_ptr<TBaseStatement> statement)
{
    // Taken before the push, so the count is the new position: 0 for the first.
    statement->Index = GetStatementCount();
    FStatements.push_back(std::move(statement));
    return FStatements.back().get();
}

} // namespace orvex
