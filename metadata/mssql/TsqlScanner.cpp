/*
 * Cuts a Transact-SQL script into batches at its GO lines. Restart sets the text and the starting
 * point, then each call of Next returns one batch and leaves the position just after its GO, where
 * the following call resumes. Quoted tokens and comments are passed over whole, so a GO inside
 * them does not separate. The position, the line counter and the line of the last GO carry over
 * between calls, and ReachedEnd tells the caller when to stop.
 */
#include "metadata/mssql/TsqlScanner.h"

#include "framework/NamedStrings.h"
#include "platform/base/Blanks.h"
#include "platform/base/Exception.h"

namespace orvex {

namespace {

// Bytes from 0x80 up count as word characters, so a multi-byte letter next to "GO" makes a longer
// word, not a separator.
bool IsWordChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '@' ||
           c == '#' || c == '$' || c >= 0x80;
}

} // namespace

void TTsqlScanner::Restart(std::string_view text, std::size_t position, int firstLine)
{
    text_ = text;
    // Positions are 1-based, and 0 is treated like 1. firstLine numbers the start of the text, not
    // the position: for "a\nb", position 3 and firstLine 1, pos_ becomes 2 and line_ becomes 2.
    pos_ = position > 0 ? position - 1 : 0;
    if (pos_ > text_.size())
        pos_ = text_.size();
    line_ = firstLine;
    goLine_ = 0;
    for (std::size_t i = 0; i < pos_; ++i)
        if (text_[i] == '\n')
            ++line_;
}

// After a GO word ending at wordEnd: only blanks and an optional "--" comment before the line
// break. Sets reachedEnd when the line runs into the end of the text.
bool TTsqlScanner::GoLineAt(std::size_t wordEnd, bool& reachedEnd) const
{
    std::size_t i = wordEnd;
    while (i < text_.size() && IsBlankWithinLine(text_[i]))
        ++i;
    if (i + 1 < text_.size() && text_[i] == '-' && text_[i + 1] == '-') {
        while (i < text_.size() && text_[i] != '\n')
            ++i;
    }
    // Steps over the CR of a CR LF pair. After it only a line feed or the end of the text makes
    // this a GO line.
    if (i < text_.size() && text_[i] == '\r')
        ++i;
    if (i >= text_.size()) {
        reachedEnd = true;
        return true;
    }
    return text_[i] == '\n';
}

std::string_view TTsqlScanner::RepeatCountAt(std::size_t wordEnd) const
{
    std::size_t i = wordEnd;
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t'))
        ++i;
    const std::size_t digits = i;
    while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9')
        ++i;
    // "GO 5" and "GO 5 -- again" give "5". "GO 5x" gives nothing because the digits run into a
    // word, and "GO 5 + 1" fails the line test below.
    if (i == digits || i == wordEnd || (i < text_.size() && IsWordChar(static_cast<unsigned char>(text_[i]))))
        return {};
    bool reachedEnd = false;
    return GoLineAt(i, reachedEnd) ? text_.substr(digits, i - digits) : std::string_view();
}

TTsqlBatch TTsqlScanner::Next()
{
    TTsqlBatch b;
    const std::size_t n = text_.size();
    // Blanks, tabs and line feeds before a batch are skipped; a carriage return is not.
    while (pos_ < n && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n')) {
        if (text_[pos_] == '\n')
            ++line_;
        ++pos_;
    }
    if (pos_ >= n) {
        b.ReachedEnd = true;
        return b;
    }
    // Start is 1-based while pos_ is 0-based. In "SELECT 1\nGO\nSELECT 2" the first batch has
    // Start 1 and Length 11, its GO included, and the second has Start 13 and Length 8.
    b.Start = pos_ + 1;
    bool lineStart = pos_ == 0 || text_[pos_ - 1] == '\n';
    if (!lineStart) {
        // Blanks since the last line break still leave us at the start of a line.
        std::size_t k = pos_;
        while (k > 0 && (IsBlankWithinLine(text_[k - 1]) || text_[k - 1] == '\r'))
            --k;
        lineStart = k == 0 || text_[k - 1] == '\n';
    }
    // Records the line of the first token or comment, with 0 meaning none yet. A comment behind
    // the previous GO is on goLine_ and is passed over, so the batch is numbered from a later
    // line.
    auto mark = [&] {
        if (b.Line == 0 && line_ != goLine_)
            b.Line = line_;
    };
    // Skips to the closing character of a quoted token (doubled closer = literal); counts lines.
    auto skipQuoted = [&](char closer) {
        ++pos_;
        while (pos_ < n) {
            char c = text_[pos_];
            if (c == '\n')
                ++line_;
            if (c == closer) {
                if (pos_ + 1 < n && text_[pos_ + 1] == closer) {
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                return;
            }
            ++pos_;
        }
    };
    while (pos_ < n) {
        char c = text_[pos_];
        if (c == '\n') {
            ++line_;
            ++pos_;
            lineStart = true;
            continue;
        }
        // lineStart is left alone here, so an indented GO still separates.
        if (static_cast<unsigned char>(c) <= 32) {
            ++pos_;
            continue;
        }
        mark();
        if (c == '-' && pos_ + 1 < n && text_[pos_ + 1] == '-') {
            // Stops on the line feed without consuming it, so the main loop counts the line and
            // sets lineStart.
            while (pos_ < n && text_[pos_] != '\n')
                ++pos_;
            lineStart = false;
            continue;
        }
        if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '*') {
            int depth = 0;
            while (pos_ < n) {
                if (text_[pos_] == '/' && pos_ + 1 < n && text_[pos_ + 1] == '*') {
                    ++depth;
                    pos_ += 2;
                } else if (text_[pos_] == '*' && pos_ + 1 < n && text_[pos_ + 1] == '/') {
                    pos_ += 2;
                    if (--depth == 0)
                        break;
                } else {
                    if (text_[pos_] == '\n')
                        ++line_;
                    ++pos_;
                }
            }
            lineStart = false;
            continue;
        }
        if (c == '\'' || c == '"') {
            b.HasContent = true;
            skipQuoted(c);
        } else if (c == '[') {
            b.HasContent = true;
            skipQuoted(']');
        } else if (IsWordChar(static_cast<unsigned char>(c))) {
            std::size_t start = pos_;
            // The whole word is consumed before its length is tested, so GOTO is not taken for GO.
            while (pos_ < n && IsWordChar(static_cast<unsigned char>(text_[pos_])))
                ++pos_;
            bool reachedEnd = false;
            const bool goWord = lineStart && pos_ - start == 2 && (text_[start] == 'G' || text_[start] == 'g') &&
                                (text_[start + 1] == 'O' || text_[start + 1] == 'o');
            if (goWord && GoLineAt(pos_, reachedEnd)) {
                b.Length = pos_ + 1 - b.Start;
                b.EndsWithGo = true;
                b.ReachedEnd = reachedEnd;
                if (b.Line == line_ && !b.HasContent)
                    b.Line = 0;   // nothing but the separator on its first line
                goLine_ = line_;
                return b;
            }
            // A GO followed by other text is ordinary content, but a repeat count throws, since
            // otherwise the batch would silently swallow the separator.
            if (goWord) {
                if (const std::string_view count = RepeatCountAt(pos_); !count.empty())
                    throw Exception(FormatNamedString(
                        "sMsGoRepeatCount",
                        "Line %d: \"GO %s\" asks to run the batch again; a repeat count after GO is not supported",
                        line_, std::string(count)));
            }
            b.HasContent = true;
        } else {
            b.HasContent = true;
            ++pos_;
        }
        lineStart = false;
    }
    // The text ended without a GO line, so the batch takes all that is left and EndsWithGo is not
    // set.
    b.Length = n + 1 - b.Start;
    b.ReachedEnd = true;
    return b;
}

} // namespace orvex
