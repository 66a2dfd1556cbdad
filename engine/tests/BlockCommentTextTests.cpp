#include "engine/BlockCommentText.h"
#include "engine/MsEngine.h"
#include "framework/NamedStrings.h"
#include "platform/base/tests/PlacedCharacters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace orvex {
namespace {

// A block's comment made from the pieces prepared for its table is the comment formatted whole
// ("\r\n" and the comment of the formatted text): names with each of the comment's special
// characters (and the format's) put at and in place of each position; formats whose text next to
// each specifier is one of those characters, a translation, and formats that are not plain
// (widths, precision, indexes, "%%", another order, too few or too many specifiers), which the
// writer must either leave to the general way or write the same; row numbers on either side of
// each count of digits.
TEST(BlockCommentText, PiecesWriteTheCommentFormattedWhole)
{
    const std::vector<std::string> formats = {
        "Data for table '%s' (records from %d to %d)",
        "Donn\xC3\xA9" "es de la table \xC2\xAB %s \xC2\xBB (lignes %d \xC3\xA0 %d)",
        "%s%d%d",
        "*/%s/*%d*/%d/*",
        "/%s*%d/%d*",
        "*%s/%d*%d/",
        "\r%s\r%d\r%d\r",
        "\n%s\n%d\n%d\n",
        "\r\n%s\r\n%d\r\n%d\r\n",
        "/*%s*/ %d/%d *",
        "%s %5d %d",
        "%s %d %-3d",
        "%s %d %.4d",
        "%0:s %1:d %2:d",
        "%s %d %d %%",
        "100%% %s %d %d",
        "%d %s %d",
        "%s %d",
        "%s %d %d %d",
        "%S %D %D",
        "%s %d %d%",
        "%s %u %d",
    };
    const std::vector<std::string> names = [] {
        const std::set<std::string> placed = testing::PlacedCharacterTexts(
            {"", "T", "dbo.narrow"},
            {"*", "/", "/*", "*/", "\r", "\n", "\r\n", "\t", "'", "%", "%d", "%s", "\xC3\xA9", "\xE2\x82\xAC"});
        return std::vector<std::string>(placed.begin(), placed.end());
    }();
    const std::int64_t top = std::numeric_limits<std::int64_t>::max();
    const std::vector<std::pair<std::int64_t, std::int64_t>> numbers = {
        {1, 9}, {10, 99}, {100, 100}, {991, 1000}, {999999999, 1000000000}, {top - 1, top}, {0, -1}};
    int ready = 0, compared = 0;
    for (const std::string& format : formats) {
        for (const std::string& name : names) {
            TBlockCommentText pieces;
            pieces.Prepare(format, name);
            if (!pieces.Ready())
                continue;
            ++ready;
            for (const auto& [first, last] : numbers) {
                std::string out = "before";
                pieces.Append(first, last, out);
                ASSERT_EQ(out, "before\r\n" + SqlCommentText(FormatText(format, name, first, last)))
                    << ::testing::PrintToString(format) << " " << ::testing::PrintToString(name) << " " << first;
                ++compared;
            }
        }
    }
    // Every plain format (the first ten) was written by the pieces.
    EXPECT_EQ(ready, static_cast<int>(10 * names.size()));
    EXPECT_GT(compared, 10000);
}

} // namespace
} // namespace orvex
