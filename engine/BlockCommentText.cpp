#include "engine/BlockCommentText.h"

#include "engine/MsEngine.h"
#include "framework/NamedStrings.h"

#include <charconv>

namespace orvex {

namespace {

// SqlCommentText's text between "/* " and " */".
std::string CommentBody(std::string_view text)
{
    const std::string comment = SqlCommentText(text);
    return comment.substr(3, comment.size() - 6);
}

void AppendNumber(std::int64_t value, std::string& out)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

} // namespace

void TBlockCommentText::Prepare(std::string_view format, std::string_view name)
{
    FReady = false;
    // Plain: three specifiers, no width, index or precision, and no "%%".
    std::size_t at[3];
    std::size_t found = 0;
    for (std::size_t i = format.find('%'); i != std::string_view::npos; i = format.find('%', i + 1)) {
        if (found == 3 || i + 1 >= format.size() || format[i + 1] != (found == 0 ? 's' : 'd'))
            return;
        at[found++] = i;
        ++i;
    }
    if (found != 3)
        return;
    // The text around the numbers holds no other '%', so it stays as written. The numbers'
    // digits take no part in the comment's rule (it breaks "/*" and "*/" and starts each line
    // with "* ", looking one character ahead): the text on either side of them is made a
    // comment of its own and the pieces are joined.
    const std::string head = SqlCommentText(FormatText(format.substr(0, at[1]), name));
    FHead = "\r\n" + head.substr(0, head.size() - 3);
    FMiddle = CommentBody(format.substr(at[1] + 2, at[2] - at[1] - 2));
    FTail = CommentBody(format.substr(at[2] + 2)) + " */";
    FReady = true;
}

void TBlockCommentText::Append(std::int64_t first, std::int64_t last, std::string& out) const
{
    out += FHead;
    AppendNumber(first, out);
    out += FMiddle;
    AppendNumber(last, out);
    out += FTail;
}

} // namespace orvex
