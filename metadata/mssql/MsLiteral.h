#pragma once
// The one rule by which a text becomes a T-SQL string literal, for every text that reaches a
// statement or a script: values, defaults, names, paths, comments.
//
// Scripts are loaded by tools that cut them into batches line by line before any quote is seen
// (a line "GO"), and the command-line tool also runs its own commands from lines that start
// with ":" or "!!" or read EXIT, QUIT, RESET, ED or ON ERROR. The server itself drops a backslash that
// ends a line inside a string constant, together with the line break. So a text is written as
// N'...' with its quotes doubled, except that a line break before such a line, a line break
// after a backslash, and a NUL character (which no tool keeps inside a literal) are written as
// NCHAR(n) joined to the pieces around them: N'a'+NCHAR(13)+NCHAR(10)+N'GO'. A joined text of
// more than 4,000 characters starts as nvarchar(max), so the join cuts nothing.
//
// A joined literal is an expression: where the statement takes only a constant (an EXEC
// argument, a file name of CREATE DATABASE), MsUnicodeConstant refuses such a text instead.
//
// "$(name)" is left as it is: the scripts are loaded with variable substitution off (sqlcmd -x),
// which each script's first line says.
#include "platform/base/Exception.h"

#include <string>
#include <string_view>

namespace orvex {

ORVEX_EXCEPTION(EMsLiteralError, Exception);

// Appends the literal of text (N'...', or the joined form above).
void AppendMsUnicodeLiteral(std::string_view text, std::string& out);
// Writes the literal of text at p where it is N'...' (at most 3 + 2 * text.size() characters) and
// answers its end; nullptr, with nothing meant to be kept at p, where it needs the joined form.
char* PutMsUnicodeLiteral(std::string_view text, char* p);
// As PutMsUnicodeLiteral for bytes not yet known to be UTF-8: nullptr also where they are not
// well-formed (IsWellFormedUtf8), checked in the same scan where they are ASCII.
char* PutMsUnicodeLiteralOfBytes(std::string_view text, char* p);
// Whether the text needs the joined form.
bool MsLiteralNeedsJoin(std::string_view text);
// Whether the line that starts at i would be read by a script tool as its own line: a batch
// separator (GO) or a command of the command-line tool.
bool MsLineReadsAsCommand(std::string_view text, std::size_t i);
// The literal of a text where only a constant may stand; raises EMsLiteralError naming what
// (e.g. "the file name") when the text needs the joined form.
std::string MsUnicodeConstant(std::string_view text, std::string_view what);

// An argument of EXEC (or another place that takes only a constant): MsUnicodeConstant naming
// the text itself. The OrNull form gives NULL for an empty text.
std::string MsExecText(std::string_view text);
std::string MsExecTextOrNull(std::string_view text);

// The first line of every script the engine writes: how the script must be loaded.
extern const char* const kMsScriptLoadNote;

} // namespace orvex
