#pragma once
// The comment written before each block of a table's rows in a script, made from pieces
// formatted once a table: from block to block only its two row numbers change. A second writer
// beside TBaseImportEngine::BlockCommentText, which formats the whole comment every block; it
// writes the same bytes (BlockCommentTextTests compares the two).
#include <cstdint>
#include <string>
#include <string_view>

namespace orvex {

class TBlockCommentText {
public:
    // format: the comment's text as the language table gives it, with the table's name (%s),
    // the first and the last row's number (%d, %d). name: the table's name as placed in a
    // comment (before the format's own rule for a text). A format that is anything else than
    // plain text around those three, in that order, leaves the writer unready: its comments are
    // formatted the general way.
    void Prepare(std::string_view format, std::string_view name);
    bool Ready() const { return FReady; }
    // Appends "\r\n" and the comment, as SqlCommentText writes the formatted text.
    void Append(std::int64_t first, std::int64_t last, std::string& out) const;

private:
    bool FReady = false;
    std::string FHead;   // the line break, the comment's start and the text up to the first number
    std::string FMiddle; // between the two numbers
    std::string FTail;   // after the second number, and the comment's end
};

} // namespace orvex
