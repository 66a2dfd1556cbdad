#include "engine/BufferedStream.h"
#include "engine/ScriptTarget.h"
#include "engine/StreamDigest.h"
#include "framework/TraceLog.h"
#include "engine/tests/FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace orvex;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() : Path(fs::temp_directory_path() / fmt::format("orvex-streams-{}-{}", ::getpid(), Counter++))
    {
        fs::remove_all(Path);
        fs::create_directories(Path);
    }
    ~TempDir() { fs::remove_all(Path); }
    std::string File(const std::string& name) const { return (Path / name).string(); }
    static inline int Counter = 0;
    fs::path Path;
};

using orvex::testing::ReadFileBytes;

std::string Pattern(std::size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + seed) % 251);
    return s;
}

} // namespace

TEST(QuickFileStream, LargeAndSmallWritesKeepTheirOrder)
{
    TempDir dir;
    const std::string name = dir.File("out.sql");
    const std::string small = Pattern(1000, 1);
    const std::string big = Pattern(3 * 1024 * 1024, 7);
    {
        TQuickFileStream f(name, TQuickFileStream::fmCreate, TQuickFileStream::DefaultBufferSize);
        EXPECT_EQ(f.Write(small.data(), static_cast<std::int64_t>(small.size())), 1000);
        EXPECT_EQ(f.WaitingBytes(), 1000u);
        EXPECT_EQ(fs::file_size(name), 0u) << "small writes wait in the buffer";
        // 3 MiB in one call: what waits is written first, then the 3 MiB directly.
        EXPECT_EQ(f.Write(big.data(), static_cast<std::int64_t>(big.size())), static_cast<std::int64_t>(big.size()));
        EXPECT_EQ(f.WaitingBytes(), 0u);
        EXPECT_EQ(fs::file_size(name), small.size() + big.size());
        EXPECT_EQ(f.Write(small.data(), 0), 0);
        f.WriteText(std::u16string(u"\u00E9A"));
        // Asking for the size writes the waiting bytes first.
        EXPECT_EQ(f.Size(), static_cast<std::int64_t>(small.size() + big.size() + 4));
        EXPECT_EQ(fs::file_size(name), small.size() + big.size() + 4);
    }
    EXPECT_EQ(ReadFileBytes(name), small + big + std::string("\xE9\0A\0", 4));

    // Creating again replaces the file.
    {
        TQuickFileStream f(name, -1, 16);
        f.WriteText(std::string("new"));
    }
    EXPECT_EQ(ReadFileBytes(name), "new");
}

TEST(QuickFileStream, ReadsSeeksAndWritesAfterReads)
{
    TempDir dir;
    const std::string name = dir.File("data.bin");
    const std::string data = Pattern(100, 3);
    {
        std::ofstream(name, std::ios::binary) << data;
    }
    TQuickFileStream f(name, TQuickFileStream::fmOpenReadWrite, 16);
    char buf[64];
    EXPECT_EQ(f.Read(buf, 5), 5);               // refills the 16-byte window
    EXPECT_EQ(std::string(buf, 5), data.substr(0, 5));
    EXPECT_EQ(f.Position(), 5) << "the read-ahead does not move the reader";
    EXPECT_EQ(f.Read(buf, 40), 40);             // longer than the window: read directly
    EXPECT_EQ(std::string(buf, 40), data.substr(5, 40));
    EXPECT_EQ(f.Read(buf, 3), 3);
    f.WriteText(std::string("XY"));             // lands where the reader stands
    EXPECT_EQ(f.Seek(0, soEnd), 100);
    f.SetPosition(95);
    EXPECT_EQ(f.Read(buf, 64), 5) << "fewer bytes at the end of the file";
    f.SetSize(50);
    f.Close();
    std::string expected = data.substr(0, 50);
    expected.replace(48, 2, "XY");
    EXPECT_EQ(ReadFileBytes(name), expected);
}

// Bytes handed to the disk early and dropped from the cache stay in the file, whatever the
// sizes of the writes and after a seek back; a device takes the writes as before.
TEST(QuickFileStream, WriteBehindKeepsEveryByte)
{
    TempDir dir;
    const std::string name = dir.File("behind.sql");
    const std::string data = Pattern(300000, 5);
    {
        TQuickFileStream f(name, TQuickFileStream::fmCreate, 4096);
        f.WriteBehind(4096); // a step of one page: every step starts, waits for and drops pages
        std::size_t at = 0;
        for (std::size_t size = 1; at < data.size(); size = size * 3 % 20011 + 1) {
            const std::size_t n = std::min(size, data.size() - at);
            f.WriteBuffer(data.data() + at, static_cast<std::int64_t>(n));
            at += n;
        }
        f.SetPosition(1000);
        f.WriteText(std::string("XY"));
        f.Seek(0, soEnd);
        f.WriteBuffer(data.data(), 70000);
        f.Close();
    }
    std::string expected = data + data.substr(0, 70000);
    expected.replace(1000, 2, "XY");
    EXPECT_EQ(ReadFileBytes(name), expected);

    TQuickFileStream device("/dev/null", TQuickFileStream::fmOpenWrite, 16);
    device.WriteBehind(4096);
    device.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    device.Close();
}

TEST(QuickFileStream, OpenAndCreateErrorsNameTheFile)
{
    TempDir dir;
    try {
        TQuickFileStream f(dir.File("missing.txt"), TQuickFileStream::fmOpenRead);
        FAIL();
    } catch (const EStreamOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + dir.File("missing.txt") + "\""), std::string::npos);
    }
    EXPECT_THROW(TQuickFileStream(dir.File("no/such/folder/x.sql"), TQuickFileStream::fmCreate), EStreamCreateError);
    // A full device: the write error names the file.
    if (fs::exists("/dev/full")) {
        TQuickFileStream f("/dev/full", TQuickFileStream::fmOpenWrite, 16);
        f.WriteText(std::string("abc"));
        try {
            f.Flush();
            FAIL();
        } catch (const EStreamWriteError& e) {
            EXPECT_NE(std::string(e.what()).find("Unable to write to \"/dev/full\"."), std::string::npos);
        }
    }
}

TEST(QuickMemoryStream, GrowsInSteps)
{
    TQuickMemoryStream m;
    m.WriteText(std::string("a"));
    EXPECT_EQ(m.Capacity(), 8192);
    m.Clear();
    EXPECT_EQ(m.Capacity(), 0);
    EXPECT_EQ(m.Memory(), nullptr);
    const std::string data = Pattern(8193, 5);
    m.WriteText(data);
    EXPECT_EQ(m.Capacity(), 16384);
    EXPECT_EQ(m.DataSize(), 8193);
    EXPECT_EQ(std::string(m.Memory(), 8193), data);
    EXPECT_EQ(m.Write(data.data(), -1), 0);

    // Read, seek, overwrite in the middle, shrink.
    m.SetPosition(10);
    char buf[4];
    EXPECT_EQ(m.Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), data.substr(10, 4));
    m.Seek(-2, soCurrent);
    m.WriteText(std::string("zz"));
    EXPECT_EQ(m.DataSize(), 8193);
    EXPECT_EQ(std::string(m.Memory() + 12, 2), "zz");
    m.SetPosition(9000);
    m.SetSize(100);
    EXPECT_EQ(m.Position(), 100);
    EXPECT_EQ(m.Read(buf, 4), 0);
    EXPECT_EQ(m.Seek(-4, soEnd), 96);
}

TEST(StreamDigest, Rfc1321Vectors)
{
    struct Case {
        const char* text;
        const char* md5;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MD5Hex(c.text), c.md5) << c.text;
        TQuickMemoryStream m;
        m.WriteText(std::string(c.text));
        EXPECT_EQ(StreamMD5Hex(m), c.md5) << c.text;
        EXPECT_EQ(m.Position(), static_cast<std::int64_t>(std::strlen(c.text))) << "position restored";
        std::istringstream in(c.text);
        EXPECT_EQ(StreamMD5Hex(in), c.md5) << c.text;
    }
    // A whole file through the buffered stream, larger than one read chunk.
    TempDir dir;
    const std::string big = Pattern(200000, 9);
    {
        TQuickFileStream f(dir.File("big"), TQuickFileStream::fmCreate, 4096);
        f.WriteText(big);
        EXPECT_EQ(StreamMD5Hex(f), MD5Hex(big));
    }
}

TEST(TraceLog, LinesOfEveryThreadInOneNewFile)
{
    TempDir dir;
    const std::string name = dir.File("trace.txt");
    std::ofstream(name) << "earlier run\r\n";
    TLog::SetFileName(name);
    TLog::Write("first");
    std::thread other([] { TLog::WriteFmt("from {} {}", "another", 2); });
    other.join();
    TLog::SetFileName({});
    const std::string text = ReadFileBytes(name);
    EXPECT_EQ(text.find("earlier run"), std::string::npos) << "the file is created anew";
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line))
        got.push_back(line);
    ASSERT_EQ(got.size(), 2u);
    for (const auto& l : got)
        EXPECT_EQ(l.back(), '\r');
    EXPECT_NE(got[0].find(": first\r"), std::string::npos);
    EXPECT_NE(got[1].find(": from another 2\r"), std::string::npos);
    EXPECT_EQ(TLog::FormatLine(0x1a2b, 2024, 3, 5, 7, 8, 9, "text"), "1A2B 2024-03-05 07:08:09: text");
}

// Blocks the script file takes whole keep their place among copied texts and marks, across
// chunk boundaries; a cut back to the last stored mark ends exactly where that mark was set.
TEST(ScriptFile, TakenBlocksKeepTheirPlaceAmongTextsAndMarks)
{
    TempDir dir;
    const std::string name = dir.File("taken.sql");
    std::string expected, atLastMark;
    std::int64_t lastMark = 0;
    {
        TScriptFile script(name);
        std::string block;
        for (unsigned i = 0; i < 400; ++i) {
            // Sizes below and above what is taken rather than copied, up to a few chunks in all.
            const std::size_t size = (i * 7919u) % 12000u + (i % 3 == 0 ? 0 : 4096);
            std::string text(size, 'a' + static_cast<char>(i % 26));
            text += "\r\n";
            expected += text;
            if (i % 2 == 0) {
                block += text; // formatted into the storage the last Take handed back
                script.Take(block);
                EXPECT_TRUE(block.empty());
            } else {
                script.Write(text);
            }
            if (i % 5 == 0) {
                lastMark = script.Mark();
                atLastMark = expected;
            }
        }
        script.Write("tail");
        expected += "tail";
        script.Sync();
        // Once synced, the last mark is known stored also to other threads (written on this
        // thread or the file's own).
        EXPECT_EQ(script.StoredMark(), lastMark);
        EXPECT_EQ(script.CutToLastStoredMark(), lastMark);
        script.Close();
    }
    std::string wide;
    for (char c : atLastMark) {
        wide += c;
        wide += '\0';
    }
    EXPECT_GT(expected.size(), atLastMark.size());
    EXPECT_EQ(ReadFileBytes(name), wide);
}

// Chunks are converted on one thread and written on another: across many chunks, with letters
// of every UTF-8 length, taken blocks, marks and syncs between them, the file holds every piece
// in order, and the cut after the last sync ends at the last mark.
TEST(ScriptFile, ManyChunksKeepTheirOrderAndMarksWhileConvertedAndWritten)
{
    struct TLetter {
        const char* Utf8;
        std::string Utf16;
    };
    const TLetter letters[] = {{"a", std::string("a\0", 2)},
                               {"\xC3\xA9", std::string("\xE9\0", 2)},
                               {"\xE2\x82\xAC", "\xAC\x20"},
                               {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)}};
    TempDir dir;
    const std::string name = dir.File("chunks.sql");
    std::string expected, atLastMark;
    std::int64_t lastMark = 0;
    {
        TScriptFile script(name);
        std::string block;
        for (unsigned i = 0; i < 3000; ++i) {
            const TLetter& letter = letters[i % 4];
            const std::size_t count = (i * 7919u) % 3000u + 1;
            std::string text;
            for (std::size_t k = 0; k < count; ++k) {
                text += letter.Utf8;
                expected += letter.Utf16;
            }
            text += std::to_string(i) + "\r\n";
            for (char c : std::to_string(i) + "\r\n")
                expected += std::string{c, '\0'};
            if (i % 3 == 0) {
                block += text;
                script.Take(block);
            } else {
                script.Write(text);
            }
            if (i % 7 == 0) {
                lastMark = script.Mark();
                atLastMark = expected;
            }
            if (i % 500 == 499)
                script.Sync();
        }
        script.Sync();
        EXPECT_EQ(script.CutToLastStoredMark(), lastMark);
        script.Close();
    }
    EXPECT_GT(expected.size(), 8u * 1024 * 1024) << "many chunks";
    EXPECT_EQ(ReadFileBytes(name), atLastMark);
}

// A block of large rows is megabytes of text. The script file leaves such blocks' storage with
// the caller for the next blocks to be formatted in (a new one grown for every block leaves the
// allocator holding freed ones), and however many blocks a run writes, it holds little beside
// them: the converted parts waiting, the one written and the one filled. The heap's bytes in use are read from the C library after each handover.
TEST(ScriptFile, LargeBlocksAreReusedAndFewAreHeldAtOnce)
{
    const auto inUse = [] {
        const struct mallinfo2 heap = mallinfo2();
        return heap.uordblks + heap.hblkhd;
    };
    constexpr std::size_t kBlock = 4 * 1024 * 1024;
    constexpr int kBlocks = 30;
    std::size_t most = 0;
    int reused = 0;
    {
        TScriptFile script("/dev/null");
        const std::size_t before = inUse();
        std::string block;
        for (int i = 0; i < kBlocks; ++i) {
            reused += block.capacity() >= kBlock;
            block.append(kBlock, static_cast<char>('A' + i % 26)); // into the storage the last Take handed back
            script.Take(block);
            most = std::max(most, inUse() - std::min(before, inUse()));
        }
        script.Close();
    }
    // The first few are new, while no converted block has come back yet.
    EXPECT_GE(reused, kBlocks - 5);
    EXPECT_LT(most, 5 * kBlock + 8 * 1024 * 1024);
}

// A write error of the writing thread reaches the caller whatever it is doing then: handing
// over text while the file's thread writes, waiting for room among the parts waiting to be
// written, or syncing; the error names the file, and Close raises it too when nothing else did.
TEST(ScriptFile, WriteErrorsReachTheCallerWhateverItIsDoing)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is not available here";
    struct TCase {
        const char* Name;
        std::size_t Piece; // bytes of UTF-8 a call
        bool Take;
        int SyncEvery; // calls; 0: never
        bool Held = false; // each piece a block held and released
    };
    const TCase cases[] = {
        {"small writes", 700, false, 0},
        {"held blocks of many parts", 3 * 1024 * 1024 + 17, false, 0, true},
        {"held blocks of a few rows", 3000, false, 0, true},
        {"blocks of many parts", 3 * 1024 * 1024 + 17, true, 0},
        {"blocks of one part each", 512 * 1024, true, 0},
        {"writes and syncs", 64 * 1024, false, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string message;
        {
            TScriptFile script("/dev/full");
            std::string block;
            try {
                // Far more than the parts that may wait: the caller must wait for room if no
                // error stopped it first.
                for (std::size_t written = 0; written < 64 * 1024 * 1024 && message.empty(); written += c.Piece) {
                    if (c.Held) {
                        script.Hold();
                        script.WriteHeld(std::string(c.Piece, 'z'));
                        script.Release();
                    } else if (c.Take) {
                        block.assign(c.Piece, 'x');
                        script.Take(block);
                    } else {
                        script.Write(std::string(c.Piece, 'y'));
                    }
                    if (c.SyncEvery > 0 && (written / c.Piece) % c.SyncEvery == 0)
                        script.Sync();
                }
            } catch (const EStreamWriteError& error) {
                message = error.what();
            }
            if (message.empty()) {
                try {
                    script.Close();
                } catch (const EStreamWriteError& error) {
                    message = error.what();
                }
            }
            // Nothing is handed over after the error.
            EXPECT_THROW(script.Sync(), EStreamError);
        }
        EXPECT_NE(message.find("/dev/full"), std::string::npos) << message;
    }
}

// Text is converted in parts of a bounded size, each ending between two characters. Where the
// text is not UTF-8 (a run of bytes that cannot start a character, longer than a part), each such
// byte becomes one U+FFFD, as it does in a single conversion, and the writing ends.
TEST(ScriptFile, TextThatIsNotUtf8IsWrittenAsReplacementCharactersAcrossParts)
{
    const std::string fffd("\xFD\xFF", 2);
    struct TCase {
        std::string Name;
        std::string Utf8;
        std::string Utf16;
    };
    std::vector<TCase> cases;
    {
        TCase run{"a long run of continuation bytes", std::string(1536 * 1024 + 3, '\x80'), {}};
        for (std::size_t i = 0; i < run.Utf8.size(); ++i)
            run.Utf16 += fffd;
        cases.push_back(std::move(run));
    }
    for (int shift = 0; shift < 7; ++shift) {
        // Four-byte letters and lead bytes left alone, cut by a part's end at each of their
        // bytes in turn.
        TCase mixed{"letters beside stray lead bytes, shifted by " + std::to_string(shift), std::string(shift, 'p'), {}};
        for (int i = 0; i < shift; ++i)
            mixed.Utf16 += std::string("p\0", 2);
        for (int i = 0; i < 100000; ++i) {
            mixed.Utf8 += "ab\xF0\x9F\x98\x80\xC3";
            mixed.Utf16 += std::string("a\0b\0\x3D\xD8\x00\xDE", 8) + fffd;
        }
        cases.push_back(std::move(mixed));
    }
    TempDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = dir.File("ill-formed.sql");
        {
            TScriptFile script(name);
            script.Write(c.Utf8);
            script.Close();
        }
        const std::string written = ReadFileBytes(name);
        ASSERT_EQ(written.size(), c.Utf16.size());
        EXPECT_TRUE(written == c.Utf16);
    }
}

// A block held in the script file (written piece by piece as it is made, converted once) is
// written only when released, after what was written before it: released, it gives the file of
// its text written at once; dropped, cut or left out by another write, by a mark or by a forced
// close, nothing of it (or only the part kept) reaches the file; its first pieces replaced, the
// new text stands in their place. Blocks begin a few bytes before and after a part's end and run
// over several parts, with letters of every UTF-8 length and bytes that are not UTF-8 at the ends
// of their pieces (each piece but the first starts with a byte that can start a character).
TEST(ScriptFile, HeldBlocksAreWrittenOnlyWhenReleasedAsTheirTextWrittenAtOnce)
{
    const std::size_t partText = 512 * 1024; // ASCII bytes that fill a part of UTF-16
    const std::vector<std::string> pieces = {
        "(1,N'Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m',N'\xF0\x9F\x98\x80\xE2\x82\xAC')\r\n",
        std::string(300 * 1024, 'h') + "\xE2\x82",            // ends inside a letter
        "\r\nINSERT INTO [dbo].[T\xC3\xABst] VALUES\r\n",
        "(" + std::string(900 * 1024, 'x') + "\xC3\xA9\x80\xF0\x9F\x98" + ")", // over a part, then ill-formed
        "\r\n\xC3",                                           // a stray lead byte at the very end
    };
    enum TEnd { eRelease, eDrop, eCut, eReplace, eWriteMeanwhile, eMarkMeanwhile, eForceClose };
    struct TCase {
        const char* Name;
        std::size_t Before; // bytes written before the block
        TEnd End;
    };
    const TCase cases[] = {
        {"released, begun well inside a part", 1000, eRelease},
        {"released, begun three bytes before a part's end", partText - 3, eRelease},
        {"released, begun at a part's end", partText, eRelease},
        {"released, begun just after a part's end", partText + 1, eRelease},
        {"dropped after several parts", partText - 3, eDrop},
        {"dropped inside its first part", 1000, eDrop},
        {"cut to its first two pieces", partText - 5, eCut},
        {"first two pieces replaced", partText - 5, eReplace},
        {"left out by a write meanwhile", partText + 7, eWriteMeanwhile},
        {"left out by a mark meanwhile", 10, eMarkMeanwhile},
        {"never written by a forced close", partText - 1, eForceClose},
    };
    TempDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string before = "GO\r\n" + std::string(c.Before - 4, 'b');
        const std::string replacement = "\r\n/* Data for table 'T\xC3\xABst' (records from 1 to 2) */\r\n";
        const std::string after = "\r\nGO\r\n\xC3\xA9t\xC3\xA9";
        std::string expected = before; // the text as written at once
        std::string head = pieces[0] + pieces[1], all = head;
        for (std::size_t i = 2; i < pieces.size(); ++i)
            all += pieces[i];
        std::int64_t mark = 0;
        const std::string heldName = dir.File("held.sql"), plainName = dir.File("plain.sql");
        {
            TScriptFile script(heldName);
            script.Write(before);
            mark = script.Mark();
            if (c.End == eForceClose)
                script.Sync(); // a forced close keeps only what was handed to the writing thread
            script.Hold();
            for (const std::string& piece : pieces)
                script.WriteHeld(piece);
            EXPECT_GT(script.HeldBytes(), 2u * 1024 * 1024); // over two parts at least
            switch (c.End) {
            case eRelease: script.Release(); expected += all; break;
            case eDrop: script.Drop(); break;
            case eCut: {
                // The bytes of the first two pieces, as the block measured them.
                TScriptFile measure(dir.File("measure.sql"));
                measure.Hold();
                measure.WriteHeld(pieces[0]);
                measure.WriteHeld(pieces[1]);
                script.CutHeld(measure.HeldBytes());
                measure.Drop();
                script.Release();
                expected += head;
                break;
            }
            case eReplace: {
                TScriptFile measure(dir.File("measure.sql"));
                measure.Hold();
                measure.WriteHeld(pieces[0]);
                measure.WriteHeld(pieces[1]);
                script.ReplaceHeldHead(measure.HeldBytes(), replacement);
                measure.Drop();
                script.Release();
                expected += replacement + all.substr(head.size());
                break;
            }
            case eWriteMeanwhile: break;
            case eMarkMeanwhile: script.Mark(); break;
            case eForceClose: EXPECT_EQ(script.ForceClose(), mark); break;
            }
            if (c.End != eForceClose) {
                EXPECT_EQ(script.Holding(), c.End == eWriteMeanwhile);
                script.Write(after);
                expected += after;
                EXPECT_FALSE(script.Holding());
                script.Close();
            }
        }
        {
            TScriptFile plain(plainName);
            plain.Write(expected);
            plain.Close();
        }
        const std::string written = ReadFileBytes(heldName), wanted = ReadFileBytes(plainName);
        ASSERT_EQ(written.size(), wanted.size());
        EXPECT_TRUE(written == wanted);
    }
}

namespace {

// A statement of one row written in one call (its head and tail converted already, its row as
// UTF-8) gives the bytes of its three pieces written in turn, and of its text written at once:
// rows of every length around the converter's 16- and 32-byte steps holding each kind of
// character (ASCII, a quote, letters of two, three and four bytes, a stray continuation byte, a
// stray lead byte) at each position, heads and tails with letters beyond ASCII or none, the
// statements beginning well inside a part and at each of the last bytes before its end, so that
// some fit what is left of the part and some do not.
TEST(ScriptFile, HeldStatementsWrittenInOneCallAreTheirPiecesWrittenInTurn)
{
    const std::size_t partText = 512 * 1024; // ASCII bytes that fill a part of UTF-16
    const std::vector<std::string> characters = {"a", "'", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xC3"};
    const std::vector<std::pair<std::string, std::string>> ends = {
        {"INSERT INTO [dbo].[T\xC3\xABst]([a], [b]) VALUES\r\n", "\r\n"},
        {"", ""},
        {"INSERT INTO [dbo].[x] VALUES ", ")\r\n\xE2\x82\xAC"},
    };
    std::vector<std::string> rows;
    for (const std::size_t length : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 64u, 65u})
        for (const std::string& character : characters)
            for (std::size_t at = 0; at < length; ++at) {
                std::string row = "(" + std::string(length - 1, '7');
                row.replace(at, 1, at == 0 && character == "\x80" ? "(" : character); // a row begins a character
                rows.push_back(row);
            }
    TempDir dir;
    for (const std::size_t before : {std::size_t(1000), partText - 200, partText - 33, partText - 3, partText - 1})
        for (const auto& [head, tail] : ends) {
            SCOPED_TRACE(std::to_string(before) + " bytes before, head \"" + head + "\"");
            std::string headWide, tailWide;
            AppendUtf16LE(head, headWide);
            AppendUtf16LE(tail, tailWide);
            const std::string first = std::string(before, 'b');
            const std::string oneCall = dir.File("one-call.sql"), inTurn = dir.File("in-turn.sql"),
                              atOnce = dir.File("at-once.sql");
            std::string whole = first;
            {
                TScriptFile a(oneCall), b(inTurn);
                a.Write(first);
                b.Write(first);
                a.Hold();
                b.Hold();
                for (const std::string& row : rows) {
                    a.WriteHeldStatement(headWide, row, tailWide);
                    b.WriteHeldConverted(headWide);
                    b.WriteHeld(row);
                    b.WriteHeldConverted(tailWide);
                    whole += head + row + tail;
                }
                EXPECT_EQ(a.HeldBytes(), b.HeldBytes());
                a.Release();
                b.Release();
                a.Close();
                b.Close();
            }
            {
                TScriptFile c(atOnce);
                c.Write(whole);
                c.Close();
            }
            const std::string written = ReadFileBytes(oneCall);
            if (before > partText / 2) { // the statements run over a part's end
                ASSERT_GT(written.size(), 2 * partText);
            }
            EXPECT_TRUE(written == ReadFileBytes(inTurn));
            EXPECT_TRUE(written == ReadFileBytes(atOnce));
        }
}

} // namespace
