#pragma once
// Growable byte buffer: the XML escaping routines and statement assembly append into it.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orvex {

class TStringBuilder {
public:
    explicit TStringBuilder(std::size_t initialCapacity);

    void AppendBytes(const void* data, std::size_t count);
    void Append(std::string_view text) { AppendBytes(text.data(), text.size()); }
    void Append(char c) { AppendBytes(&c, 1); }
    // UTF-16 code units, two bytes each in memory order.
    void AppendWide(std::u16string_view text) { AppendBytes(text.data(), text.size() * sizeof(char16_t)); }
    // Length 0; capacity and grow step back to the initial capacity.
    void Clear();

    std::string AsString() const { return std::string(FBuffer.get(), FLength); }
    std::u16string AsWideString() const;
    std::string_view View() const { return std::string_view(FBuffer.get(), FLength); }

    std::size_t Length() const { return FLength; }
    std::size_t Capacity() const { return FCapacity; }

private:
    void Reallocate(std::size_t capacity);

    std::unique_ptr<char[]> FBuffer;
    std::size_t FInitialCapacity;
    std::size_t FCapacity = 0;
    std::size_t FLength = 0;
    std::size_t FGrowStep;
};

} // namespace orvex
