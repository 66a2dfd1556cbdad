#pragma once
// The runtime of the dialect scanners: the whole text is tokenised when it is loaded, line
// breaks are normalised and lines and columns counted (in UTF-16 units). Dialect scanners
// supply InitTables, NextToken and CheckLiteral, and use the kit below (comment routine,
// keyword table). Scanners never raise for bad input: a character that starts no token or a
// token that breaks off becomes a token of the dialect's no-symbol kind.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

struct TtlToken {
    int32_t Kind = 0;      // 0 is the end of the text
    int32_t Position = 0;  // 0-based index of the first character in the raw text
    int32_t Column = 1;    // 1-based
    int32_t Line = 1;      // 1-based
    std::u16string Text;   // as written, line breaks too; "EOF" at the end
};

class TtlBuffer {
public:
    void SetText(std::u16string_view text)
    {
        FText.assign(text);
        FPos = 0;
    }
    int32_t Read() { return FPos < Length() ? FText[static_cast<std::size_t>(FPos++)] : -1; }
    int32_t Peek() const { return FPos < Length() ? FText[static_cast<std::size_t>(FPos)] : -1; }
    char16_t At(int32_t index) const { return FText[static_cast<std::size_t>(index)]; }
    std::u16string GetString(int32_t from, int32_t to) const;
    void SetPos(int32_t pos);
    int32_t Pos() const { return FPos; }
    int32_t Length() const { return static_cast<int32_t>(FText.size()); }

private:
    std::u16string FText;
    int32_t FPos = 0;
};

// One flag per UTF-16 code unit.
class TtlCharSet {
public:
    TtlCharSet() : FFlags(new uint8_t[65536]()) {}
    bool Contains(int32_t c) const { return c >= 0 && c < 65536 && FFlags[c] != 0; }
    void SetFlag(char16_t c, bool on = true) { FFlags[c] = on ? 1 : 0; }

private:
    std::unique_ptr<uint8_t[]> FFlags;
};

// Characters to start states; every character without an entry gets DefaultState.
class TtlStartTable {
public:
    int16_t DefaultState = 0;
    int16_t GetState(int32_t c) const;
    void SetState(char16_t c, int16_t state);
    int IndexOf(char16_t c) const;
    void Add(char16_t c, int16_t state);
    int Count() const { return static_cast<int>(FChars.size()); }

private:
    std::vector<char16_t> FChars;
    std::vector<int16_t> FStates;
};

class TtlBaseScanner {
public:
    TtlBaseScanner();
    virtual ~TtlBaseScanner() = default;
    TtlBaseScanner(const TtlBaseScanner&) = delete;
    TtlBaseScanner& operator=(const TtlBaseScanner&) = delete;

    // The last step of the virtual constructor (CreateScannerOf).
    void Initialize() { InitTables(); }

    // Tokenises the whole text; the previous tokens are dropped.
    void SetText(std::u16string_view text);
    int GetTokenCount() const { return static_cast<int>(FTokens.size()); }
    // Any index outside the list gives the end token.
    const TtlToken& GetToken(int index) const;

    // A keyword of the dialect, in lower case, with its kind.
    struct TKeyword {
        std::u16string_view Text;
        int32_t Kind;
    };

    bool CommentsEnabled = true;
    bool SkipIgnored = true;
    TtlCharSet IgnoreSet;
    TtlStartTable StartTable;

protected:
    virtual void CheckLiteral(TtlToken& token) = 0;
    virtual void NextToken(TtlToken& token) = 0;
    virtual void InitTables() = 0;

    // Kit for the dialect scanners.
    void NextCh();
    // Fills position, column and line of a new token from the current character, and its text
    // with that character.
    void StartToken(TtlToken& token) const;
    // Skips ignored characters when SkipIgnored is set.
    void SkipIgnoredChars();
    // At "/" followed by "*" or "-" followed by "-" (when CommentsEnabled): reads the comment
    // and answers true; the comment is handed on as its line breaks (CR characters). Otherwise
    // nothing changes and the answer is false. An unclosed comment runs to the end of the text.
    bool SkipComment();
    // Keyword lookup: the lower-cased text is compared with each keyword in turn; -1 when none.
    static int32_t LookupKeyword(std::u16string_view text, const TKeyword* keywords, std::size_t count);

    TtlBuffer* Buffer() { return FBuffer.get(); }

    int32_t CurrentChar = -1;
    char16_t RawChar = 0;
    int32_t CharPos = -1;
    int32_t LineNo = 1;
    int32_t LineStart = 0;
    int32_t PendingLineBreaks = 0;

private:
    void KeepTypedLineBreaks(TtlToken& token) const;

    std::vector<TtlToken> FTokens;
    std::unique_ptr<TtlBuffer> FBuffer;
};

} // namespace orvex

namespace orvex {

using TtlScannerClass = std::unique_ptr<TtlBaseScanner> (*)();

// The virtual constructor of a scanner class.
template <class T>
std::unique_ptr<TtlBaseScanner> CreateScannerOf()
{
    auto scanner = std::make_unique<T>();
    scanner->Initialize();
    return scanner;
}

} // namespace orvex
