#pragma once
// Character classes and code-page conversion for the MySQL lexer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvex {

// The class bits of the MySQL server's character tables.
enum : std::uint8_t {
    kMyUpper = 1,
    kMyLower = 2,
    kMyDigit = 4,
    kMySpace = 8,
    kMyPunct = 16,
    kMyControl = 32,
    kMyBlank = 64,
    kMyHex = 128,
};

constexpr unsigned kUtf8CodePage = 65001;

class TCharset {
public:
    // The system code page here is UTF-8: every byte above 0x7F is part of a letter.
    TCharset();
    ~TCharset();
    TCharset(const TCharset&) = delete;
    TCharset& operator=(const TCharset&) = delete;

    unsigned CodePage() const { return FCodePage; }
    // Classifies bytes 128..255 anew; an unknown code page raises.
    void SetCodePage(unsigned codePage);

    std::u16string ToWide(std::string_view text) const;
    std::string FromWide(std::u16string_view text) const;

    bool IsAlpha(char16_t c) const;
    bool IsUpper(char16_t c) const;
    bool IsDigit(std::uint8_t b) const { return CharClass[b] & kMyDigit; }
    bool IsXDigit(std::uint8_t b) const { return CharClass[b] & kMyHex; }
    bool IsGraph(std::uint8_t b) const { return CharClass[b] & (kMyUpper | kMyLower | kMyDigit | kMyPunct); }
    bool IsLower(std::uint8_t b) const { return CharClass[b] & kMyLower; }

    std::string UpperCase(std::string_view text) const;
    std::string LowerCase(std::string_view text) const;

    std::uint8_t CharClass[256];

private:
    struct TConverter;
    std::unique_ptr<TConverter> FConverter;
    unsigned FCodePage = 0;
};

} // namespace orvex
