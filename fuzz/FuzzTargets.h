#pragma once
// Bodies of the fuzz targets: each takes any bytes and must end normally or with one of the
// project's own exceptions, never crash, hang or leak. The libFuzzer programs (fuzz/main, built
// by hand with the "fuzz" preset) and the replay test of the committed corpus call the same
// functions.
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvex::fuzz {

// The XML reader, then the project loader over the same document.
void FuzzXml(const std::uint8_t* data, std::size_t size);
// The T-SQL batch scanner and the T-SQL splitter.
void FuzzTsql(const std::uint8_t* data, std::size_t size);
// The user-script splitters of other sources (common and MySQL).
void FuzzUserScript(const std::uint8_t* data, std::size_t size);
// The ODBC and OLE DB connection-string parsers and the OLE DB translation.
void FuzzConnectionString(const std::uint8_t* data, std::size_t size);
// The Access reader over a damaged copy of a fixture file: the input is a list of edits
// (offset, byte) and a length to cut the copy to. `fixture` is the intact file.
void FuzzAccess(const std::uint8_t* data, std::size_t size, const std::string& fixture);

// One query-builder dialect ("sql92", "mysql", ...): the text (UTF-8) is scanned, parsed as a
// statement (else as an expression), written back by both builders and each written text parsed
// again. A written text that does not parse, parses to another tree or writes otherwise stops the
// run with the difference on standard error.
void FuzzDialect(const char* dialect, const std::uint8_t* data, std::size_t size);
// The same dialect through the query model: the text is loaded into a model and written back.
// The written text must parse and write back to the same tree, and loaded again the model must
// write a text of the same tree; else the run stops with the difference on standard error.
void FuzzModel(const char* dialect, const std::uint8_t* data, std::size_t size);
// The T-SQL literal writers: the rule's literal reads back as the bytes, and every faster writer
// (the pointer writers, the engine's column plans) gives exactly the rule's bytes.
void FuzzLiterals(const std::uint8_t* data, std::size_t size);
// The MySQL lexer under several sql_modes, token by token to the end, then the statement analyser.
void FuzzMySQLLexer(const std::uint8_t* data, std::size_t size);
// SQLite's tagged texts by orvex_tag() give the bytes of the storage class's CASE they stand for.
void FuzzSqliteTags(const std::uint8_t* data, std::size_t size);
// A row value's text: values written by the server's rule split back into the same values, and
// any text splits (to values that write and split back the same) or is refused.
void FuzzRecordText(const std::uint8_t* data, std::size_t size);
// A quoted packed row's text: values written by the server's quoting rule split back into the
// same values, and any text splits (to values that write and split back the same) or is refused.
void FuzzQuotedText(const std::uint8_t* data, std::size_t size);
// The script's text: the UTF-16LE converter against decoding step by step (within twice the
// text's length), and the block comment's pieces against the comment formatted whole.
void FuzzScriptText(const std::uint8_t* data, std::size_t size);
// UTF-8 to UTF-16LE: the sixteen-byte steps and ConvertUtf16LE against decoding step by step and
// against iconv, from each of the input's first 32 bytes on.
void FuzzUtf16Text(const std::uint8_t* data, std::size_t size);

} // namespace orvex::fuzz
