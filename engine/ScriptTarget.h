#pragma once
// Text files of the engine: T-SQL as UTF-16LE written through a 2 MiB buffer. Text arrives as
// UTF-8 and is converted on the way out. The script file of script mode (no byte-order mark)
// writes on a thread of its own, so reading the source and writing the script overlap; it never
// calls back into the engine.
#include "platform/base/Utf.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex {

class TQuickFileStream;

// A text file of UTF-16LE created anew.
class TUtf16TextFile {
public:
    // Raises EStreamCreateError naming the file when it cannot be created.
    explicit TUtf16TextFile(const std::string& fileName);
    virtual ~TUtf16TextFile();
    TUtf16TextFile(const TUtf16TextFile&) = delete;
    TUtf16TextFile& operator=(const TUtf16TextFile&) = delete;

    void Write(std::string_view utf8);
    // Writes UTF-16LE bytes as they are, straight to the file where they are many.
    void WriteConverted(const char* bytes, std::size_t size);
    // Hands everything written so far to the system; raises on a write error.
    void Flush();
    // Writes what waits and closes; raises on a write error.
    void Close();
    const std::string& FileName() const { return FFileName; }
    std::int64_t BytesWritten() const { return FBytesWritten; }
    // Bytes that reached the file (less than BytesWritten after a write error).
    std::int64_t BytesStored() const;
    // After a write error: closes without writing what waits, and cuts the file back to size
    // bytes (only a regular file can be cut).
    void AbandonAt(std::int64_t size);
    // See TQuickFileStream::WriteBehind.
    void WriteBehind(std::size_t step);

protected:
    void WriteBytes(const char* bytes, std::size_t size);

private:
    static constexpr std::size_t kBufferSize = 2 * 1024 * 1024;
    void FlushBuffer();
    void CheckOpen() const;

    std::string FFileName;
    std::unique_ptr<TQuickFileStream> FStream;
    std::unique_ptr<char[]> FBuffer; // converted text waiting for the file
    std::size_t FUsed = 0;
    std::int64_t FBytesWritten = 0;
    std::int64_t FStoredAtClose = 0;
};

// The script file: no byte-order mark. The calling thread converts each piece to UTF-16 as it
// comes (its text is still in that core's cache) into parts that one thread of the file's own
// writes, in order; at most a few parts wait, so memory stays bounded. A write error of the
// thread is raised by the next Write, Take, Sync or Close, and nothing is written after it.
//
// A regular file is written beside its name and moved into place by Close, so an existing file
// stays whole until then; the name is locked against a second run meanwhile. A device or pipe
// is written in place.
class TScriptFile {
public:
    // Creates the file now (EStreamCreateError naming it when that fails or the name is locked).
    explicit TScriptFile(const std::string& fileName);
    ~TScriptFile();
    TScriptFile(const TScriptFile&) = delete;
    TScriptFile& operator=(const TScriptFile&) = delete;

    void Write(std::string_view utf8);
    // Writes a finished block of text; block is left empty, its storage kept to format the next
    // one in.
    void Take(std::string& block);
    // A block of statements written as it is made (each piece converted once) and held back
    // until it is whole: Hold starts it, WriteHeld adds to it, Release hands it on after what
    // was written before it. A block not released is not written: Drop, or any other Write,
    // Take, Mark, Sync, Close or cut meanwhile, leaves it out, as a block given up on the way.
    // Each piece is converted alone: the block converts as it would whole where each piece
    // after the first begins with a byte that can start a character or follows a whole one
    // (statement texts do: their pieces begin with "INSERT", "(" or a line break).
    void Hold();
    // Called for every piece of every row: what fits the part being filled is put there inline.
    void WriteHeld(std::string_view utf8)
    {
        if (FHolding && FPart.Bytes && utf8.size() <= (kPartSize - FPart.Size) / 2) [[likely]]
            FPart.Size += ConvertUtf16LE(utf8, FPart.Bytes.get() + FPart.Size);
        else
            WriteHeldAnyway(utf8, false);
    }
    // Adds text converted already (UTF-16LE bytes, as Write would have made them).
    void WriteHeldConverted(std::string_view bytes)
    {
        if (FHolding && FPart.Bytes && bytes.size() <= kPartSize - FPart.Size) [[likely]] {
            std::memcpy(FPart.Bytes.get() + FPart.Size, bytes.data(), bytes.size());
            FPart.Size += bytes.size();
        } else {
            WriteHeldAnyway(bytes, true);
        }
    }
    // A statement of one row: its head and tail converted already, its row as UTF-8; what
    // WriteHeldConverted(head), WriteHeld(row), WriteHeldConverted(tail) write, with one test of
    // the room where the three fit the part being filled.
    void WriteHeldStatement(std::string_view head, std::string_view utf8, std::string_view tail)
    {
        if (FHolding && FPart.Bytes && head.size() + tail.size() + 2 * utf8.size() <= kPartSize - FPart.Size) [[likely]] {
            char* p = FPart.Bytes.get() + FPart.Size;
            std::memcpy(p, head.data(), head.size());
            p += head.size();
            p += ConvertUtf16LE(utf8, p);
            std::memcpy(p, tail.data(), tail.size());
            FPart.Size = static_cast<std::size_t>(p + tail.size() - FPart.Bytes.get());
        } else {
            WriteHeldConverted(head);
            WriteHeld(utf8);
            WriteHeldConverted(tail);
        }
    }
    // Bytes of UTF-16 held since Hold (0 when nothing is held).
    std::size_t HeldBytes() const;
    bool Holding() const { return FHolding; }
    // The held block keeps only its first bytes (a whole number of pieces written).
    void CutHeld(std::size_t bytes);
    // The held block's first bytes (its first pieces) are replaced by the text utf8.
    void ReplaceHeldHead(std::size_t bytes, std::string_view utf8);
    void Release();
    void Drop();
    // A place between two statements: answers its number (from 1, rising).
    std::int64_t Mark();
    // The last mark whose text is known to have reached the file (0: none yet); read from any
    // thread, it may lag behind.
    std::int64_t StoredMark() const { return FStoredMark.load(std::memory_order_relaxed); }
    // Waits until everything written so far reached the file; raises a write error.
    void Sync();
    // After a write error: the last mark whose text reached the file whole (0: none). The file
    // is cut back to that mark, so it never ends inside a statement.
    std::int64_t CutToLastStoredMark();
    // Writes what waits, moves the file into place and closes; raises on a write error (the
    // file is still moved into place, cut back to its last whole mark).
    void Close();
    // From another thread, while the thread that writes is held up (in a call that does not
    // return): the file is cut back to its last whole mark that reached it and moved into place;
    // answers that mark (0: none). Whatever the writing thread hands over afterwards is dropped.
    std::int64_t ForceClose();
    const std::string& FileName() const { return FFileName; }

private:
    // UTF-16LE bytes of a part, handed to the writing thread at once (it holds at least half as
    // many bytes of UTF-8 text). Parts of this size reach the file without passing the stream's
    // buffer.
    static constexpr std::size_t kPartSize = 1024 * 1024;
    struct TWriter;
    // Converted text on its way to the file: UTF-16LE bytes and the marks set between them.
    struct TPart {
        std::unique_ptr<char[]> Bytes;
        std::size_t Size = 0;
        std::vector<std::pair<std::int64_t, std::size_t>> Marks; // mark, offset into Bytes
        bool Sync = false; // the file is flushed once this part is written
    };
    void Put(std::string_view utf8);
    void Hand(bool sync);
    void HandPart(TPart& part, bool sync, bool takeSpare);
    bool WriteLastInTurn();
    TPart SparePart();
    void NextPart();
    void HoldPart();
    void WriteHeldAnyway(std::string_view text, bool converted);
    void PutConverted(std::string_view bytes);
    void WaitIdle();
    void StopWriter();
    void MoveIntoPlace();
    void ReleaseName();

    std::string FFileName;
    std::string FWorkName;  // the file written: FFileName, or a new file beside it
    int FLockHandle = -1;   // holds the lock on FFileName while the run writes
    bool FCreatedName = false;
    std::unique_ptr<TWriter> FWriter;
    TPart FPart; // being filled by the calling thread
    std::int64_t FLastMark = 0;
    std::atomic<std::int64_t> FStoredMark{0};
    // A held block: the full parts it filled (the first begins with text before it) and where
    // it begins in the first of them, or in FPart when it filled none.
    bool FHolding = false;
    std::vector<TPart> FHeld;
    std::size_t FHeldFrom = 0;
    std::size_t FMostHeld = 0; // the most full parts a block held
    std::mutex FSubmitLock; // Hand and ForceClose
    bool FForced = false;
};

} // namespace orvex
