#pragma once
// Reading and rewriting the CREATE texts the server keeps for routines and views, token by
// token: the parameter list, the object name and its database qualifier, identifier quotes,
// the layout of a one-line SELECT, and the statement's end.
#include <string>

namespace orvex {

class TMyParameters;
class TMyDatabase;

// Refills the collection from "IN a INT, OUT b VARCHAR(20), ..."; false when a parenthesised
// size follows a type that takes none (the parameters read so far stay).
bool ParseParameterList(const std::string& text, TMyParameters& parameters, const TMyDatabase* database);
// The parameter list of a CREATE PROCEDURE / FUNCTION text, each token preceded by a blank;
// empty when there is none or the text cannot be read.
std::string ExtractParameterText(const std::string& text);
// The first qualifier after the keyword equal to oldName (ignoring case and back-quotes)
// replaced by newName, or removed with its "." when newName is empty.
std::string ReplaceQualifier(const std::string& text, const std::string& oldName, const std::string& newName,
                             const std::string& keyword);
// Every qualifier naming the database removed with its ".": the text names the objects of
// whichever database it is run in.
std::string RemoveQualifiers(const std::string& text, const std::string& databaseName);
// The first name after the keyword equal to oldName replaced by newName as given.
std::string ReplaceObjectName(const std::string& text, const std::string& oldName, const std::string& newName,
                              const std::string& keyword);
std::string RemoveIdentifierQuotes(const std::string& text);
// Line breaks before the clauses of a SELECT and before each item of its select list.
std::string FormatSelectText(const std::string& text);
// Without trailing blanks, control bytes and ";".
std::string TrimStatementEnd(const std::string& text);
// `a``b` -> a`b; any other text unchanged.
std::string UnquoteIdentifier(const std::string& text);

} // namespace orvex
