// The one-pass writer of a text value's literal against the reference writer it stands in for:
// the same answer (a literal, or nullptr where the text needs the joined form or is no UTF-8) and
// the same bytes, for each character the rule or the UTF-8 check treats apart, every UTF-8 form
// of one to four bytes and every ill-formed class, at every place around the pass's blocks of
// thirty-two bytes (start, each block's edges, the last bytes), among text of every character
// length. Nothing may be written past the room the reference promises (3 + 2 * size).
#include "metadata/mssql/MsLiteral.h"
#include "metadata/mssql/MsLiteralWide.h"
#include "metadata/mssql/tests/LiteralTexts.h"
#include "platform/base/Cores.h"
#include "platform/base/TextChecks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace orvex;

namespace {

// Each piece the pass must treat apart (or pass through whole).
const std::vector<std::string> kPieces{
    "a", "'", "''", std::string(1, '\0'), "\r", "\n", "\r\n", "\\\n", "\nGO", "\r\n:r x", "\\", // rule
    "\xC2\x80", "\xC3\xA9", "\xDF\xBF",                                                      // two bytes
    "\xE0\xA0\x80", "\xE6\x97\xA5", "\xEF\xBF\xBF", "\xED\x9F\xBF", "\xEE\x80\x80",          // three
    "\xF0\x90\x80\x80", "\xF0\x9F\x9A\x80", "\xF3\xBF\xBF\xBF", "\xF4\x8F\xBF\xBF",          // four
    "\x80", "\xBF", "\x80\x80\x80\x80\x80",                                                  // lone continuations
    "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xE2", "\xF0", "\xF0\x9F",                          // cut short
    "\xC3\xC3\xA9", "\xE2\x82" "a", "\xF0\x9F\x98'",                                         // broken by the next
    "\xC0\x80", "\xC1\xBF", "\xE0\x80\xAF", "\xE0\x9F\xBF", "\xF0\x82\x82\xAC", "\xF0\x8F\xBF\xBF", // overlong
    "\xED\xA0\x80", "\xED\xBF\xBF",                                                          // surrogates
    "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF7\xBF\xBF\xBF", "\xF8\x88\x80\x80\x80", "\xFE", "\xFF", // past U+10FFFF
};

// Fillers of each character length, so that a piece stands after whole characters of each kind.
const std::vector<std::string> kFillers{"x", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x9A\x80"};

class MsLiteralWide : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!CpuHasAvx2())
            GTEST_SKIP() << "the processor has no AVX2: the one pass is not used";
    }

    // Counts the texts written otherwise than by the reference (the first few shown).
    void Expect(const std::string& text)
    {
        ++texts;
        const std::size_t room = 3 + 2 * text.size();
        std::string reference(room, '\x7f');
        std::string wide(room + 64, '\x7e');
        const char* referenceEnd = PutMsUnicodeLiteralOfBytes(text, reference.data());
        const char* wideEnd = PutMsUnicodeLiteralOfBytesWide(text, wide.data());
        std::string wrong;
        if ((referenceEnd == nullptr) != (wideEnd == nullptr))
            wrong = referenceEnd ? "declined where the reference writes" : "wrote where the reference declines";
        else if (referenceEnd && std::string_view(reference.data(), referenceEnd - reference.data()) !=
                                     std::string_view(wide.data(), wideEnd - wide.data()))
            wrong = "wrote " + ::testing::PrintToString(std::string(std::as_const(wide).data(), wideEnd)) +
                    ", the reference " + ::testing::PrintToString(std::string(std::as_const(reference).data(), referenceEnd));
        else if (wide.find_first_not_of('\x7e', room) != std::string::npos)
            wrong = "wrote past the room";
        if (!wrong.empty() && ++faults <= 5) {
            std::string hex;
            for (const unsigned char c : text)
                hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15], hex += ' ';
            ADD_FAILURE() << wrong << " for " << hex;
        }
    }

    void ExpectNoFaults() { EXPECT_EQ(faults, 0u) << faults << " of " << texts << " texts differ"; }

    std::size_t texts = 0, faults = 0;
};

TEST_F(MsLiteralWide, EveryPieceAtEveryPlaceAroundTheBlocksWritesAsTheReference)
{
    for (const std::string& filler : kFillers)
        for (std::size_t before = 0; before * filler.size() <= 100; ++before)
            for (std::size_t after = 0; after * filler.size() <= 40; ++after)
                for (const std::string& piece : kPieces) {
                    std::string text;
                    for (std::size_t k = 0; k < before; ++k)
                        text += filler;
                    text += piece;
                    for (std::size_t k = 0; k < after; ++k)
                        text += filler;
                    Expect(text);
                }
    ExpectNoFaults();
}

// Two pieces in one text: a quote (several in a block, a block's first or last lane) or a break
// after a fault, a fault cut by a block's edge and another one past it, each pair at the edges of
// the first two blocks.
TEST_F(MsLiteralWide, PairsOfPiecesAroundTheBlockEdgesWriteAsTheReference)
{
    for (const std::string& first : kPieces)
        for (const std::string& second : kPieces)
            for (const std::size_t at : {0, 28, 29, 30, 31, 32, 33, 60, 61, 62, 63, 64})
                for (const std::size_t gap : {0, 1, 3, 31, 32, 33})
                    for (const std::size_t tail : {0, 1, 2, 3, 30})
                        Expect(std::string(at, 'x') + first + std::string(gap, 'y') + second + std::string(tail, 'z'));
    ExpectNoFaults();
}

// Texts all quotes (each doubles: the most the room must hold), the generated table the rule's
// writers are checked with, and random texts of pieces and fillers up to a few blocks long.
TEST_F(MsLiteralWide, QuotesOnlyTheRulesTableAndRandomTextsWriteAsTheReference)
{
    for (std::size_t size = 0; size <= 130; ++size)
        Expect(std::string(size, '\''));
    for (const std::string& text : orvex::testing::GeneratedLiteralTexts())
        Expect(text);
    std::mt19937 random(20261218);
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        for (std::size_t n = random() % 60; n > 0; --n) {
            const unsigned kind = random() % 10;
            text += kind == 0 ? kPieces[random() % kPieces.size()] : kFillers[kind % kFillers.size()];
        }
        // Mostly well-formed texts without a break, so the pass runs to the end.
        if (i % 2 == 0)
            for (char& c : text)
                if (c == '\0' || c == '\r' || c == '\n')
                    c = 'n';
        Expect(text);
    }
    ExpectNoFaults();
}

} // namespace

// The writer the column plans take: the one pass from its length on, the reference below it.
TEST(MsLiteralQuick, WritesTheReferencesLiteralOnEitherSideOfItsLength)
{
    for (const std::size_t size : {kMsLiteralWideFrom - 1, kMsLiteralWideFrom, kMsLiteralWideFrom + 1})
        for (const std::string& piece : {std::string("'"), std::string("\xE6\x97\xA5"), std::string("\xC3"), std::string("\nGO")}) {
            const std::string text = std::string(size - piece.size(), 'x') + piece;
            std::string reference(3 + 2 * text.size(), '\0'), quick(3 + 2 * text.size(), '\0');
            const char* referenceEnd = PutMsUnicodeLiteralOfBytes(text, reference.data());
            const char* quickEnd = PutMsUnicodeLiteralOfBytesQuick(text, quick.data());
            ASSERT_EQ(referenceEnd == nullptr, quickEnd == nullptr) << ::testing::PrintToString(text);
            if (referenceEnd) {
                EXPECT_EQ(std::string(std::as_const(reference).data(), referenceEnd), std::string(std::as_const(quick).data(), quickEnd));
            }
        }
}
