#pragma once
// The batch scanner of T-SQL scripts: cuts a script into batches at GO separator lines.
//
// A GO separator is the word GO (any letter case) alone on its line: only blanks before it,
// and after it only blanks and an optional "--" comment up to the line break. GO inside a
// string ('...', N'...'), a quoted name ("..."), a bracketed name ([...]) or a comment ("--",
// "/* */", which nest as the server nests them) is text, and so is a word that merely contains
// the letters (LOGO) or a GO with other text on its line. A repeat count ("GO 5") is refused
// with an error naming its line: the batch would otherwise reach the server with the count in it.
// A comment after GO belongs to the next batch's text but not to its line, which is the first
// non-blank line after the GO line.
//
// Positions are 1-based byte offsets into the UTF-8 text. The scanner reads the text it was
// given in place: the caller keeps the text alive and unchanged while scanning.
#include <cstddef>
#include <string_view>

namespace orvex {

struct TTsqlBatch {
    std::size_t Start = 0;    // where the batch starts (blanks, tabs and line feeds before it skipped)
    std::size_t Length = 0;   // up to and including the closing GO; 0: the text is exhausted
    bool HasContent = false;  // holds something besides comments and white space
    bool EndsWithGo = false;  // closed by a GO separator (the last two bytes are GO)
    // The scan met the end of the text: the batch may go on in text not read yet (also when
    // the text ends right after a GO, whose line might go on).
    bool ReachedEnd = false;
    int Line = 0;             // 1-based line of the batch's first non-blank line (0 when none)
    std::size_t End() const { return Start + Length; }
};

class TTsqlScanner {
public:
    TTsqlScanner() = default;
    explicit TTsqlScanner(std::string_view text) { Restart(text); }

    // Scans text from position on; firstLine is the line number of the text's first line.
    void Restart(std::string_view text, std::size_t position = 1, int firstLine = 1);
    // The next batch from the current position.
    TTsqlBatch Next();

    std::size_t Position() const { return pos_ + 1; }   // 1-based position of the next byte
    int Line() const { return line_; }                  // line of that position
    std::string_view Text() const { return text_; }

private:
    bool GoLineAt(std::size_t wordEnd, bool& reachedEnd) const;
    // The digits of a repeat count after a GO word ending at wordEnd, when that is all its line holds.
    std::string_view RepeatCountAt(std::size_t wordEnd) const;
    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int goLine_ = 0;   // line of the GO that ended the last batch (its comment starts no batch line)
};

} // namespace orvex
