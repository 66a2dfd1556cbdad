#pragma once
// Small text routines shared by the metadata layers, the script splitters and the script runner.
#include "platform/base/Variant.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvex {

// Growable character buffer: appends in place, growing by a fixed step.
class TConcatStrings {
public:
    explicit TConcatStrings(std::size_t size);
    void Add(std::string_view text);
    std::string GetText() const { return std::string(Buffer.data(), Used); }
    std::size_t Length() const { return Used; }
    std::size_t Capacity() const { return Buffer.size(); }

private:
    std::string Buffer;
    std::size_t Step;
    std::size_t Used = 0;
};

// Backslash escapes (\0 \b \t \n \r \Z \" \\) and doubled single quotes; wrapped in '...' when quote.
std::string EscapeSqlLiteral(std::string_view text, bool quote);

// The text a field value starts from in the literal writers of the SQL Server and MySQL layers:
// empty for NULL, "True"/"False", doubles as FieldFloatText, bytes as they are, time stamps as
// "yyyy-mm-dd hh:nn:ss".
std::string FieldValueText(const TVariant& value);
// 15 significant digits, the shortest form ("%.15g").
std::string FieldFloatText(double value);
// A time stamp, or a TDateTime double as one; false for any other kind of value.
bool FieldValueTimestamp(const TVariant& value, TTimestamp& ts);

// Answers the text before the first separator and leaves the rest in source
// (all of it, emptying source, when there is no separator).
std::string ExtractFirstToken(std::string& source, std::string_view separator);

// Decimal text left-padded to width; a longer text is not cut.
std::string IntToStrPadded(std::int64_t number, int width, char padChar = '0');

// Without leading and trailing spaces and control characters.
std::string TrimBlankLines(std::string_view text);
// CR LF pairs removed from the end / the start / both, repeatedly.
std::string TrimTrailingCRLF(std::string_view text);
std::string TrimLeadingCRLF(std::string_view text);
std::string TrimCRLF(std::string_view text);
// Deletes leading lines (ended by CR LF or a lone CR) that are empty or blank.
std::string DeleteLeadingBlankLines(std::string_view text);
// Drops trailing blank lines and the white space on them; blanks after the last word stay
// when no line break follows them.
std::string TrimTrailingWhiteSpace(std::string_view text);
// TrimTrailingWhiteSpace, then DeleteLeadingBlankLines.
std::string TrimScriptText(std::string_view text);

// 1-based position of the last occurrence of sub in s; 0 when sub is empty, longer or absent.
std::size_t LastPos(std::string_view sub, std::string_view s);

// Index of the item named `name` (and owned by `owner` when owner is not empty; both exact)
// looked up near `hint`: at hint, up to 50 after it, up to 5 before it, nearest first; on a miss
// the collection's own lookup `fullLookup(name, owner)` decides (-1 when none).
int FindItemNearIndex(int count,
                      const std::function<const std::string&(int)>& nameAt,
                      const std::function<const std::string&(int)>& ownerAt,
                      const std::function<int(const std::string&, const std::string&)>& fullLookup,
                      const std::string& name, const std::string& owner, int hint);

// Same over a collection offering Count(), GetItem(i)->Name / ->Owner and
// IndexOfNameAndOwner(name, owner).
template <typename Collection>
int FindItemNearIndex(const Collection& collection, const std::string& name,
                      const std::string& owner, int hint)
{
    return FindItemNearIndex(
        collection.Count(),
        [&](int i) -> const std::string& { return collection.GetItem(i)->Name; },
        [&](int i) -> const std::string& { return collection.GetItem(i)->Owner; },
        [&](const std::string& n, const std::string& o) { return collection.IndexOfNameAndOwner(n, o); },
        name, owner, hint);
}

} // namespace orvex
