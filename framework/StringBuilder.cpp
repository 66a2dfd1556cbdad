/*
 * Keeps appended bytes in one owned block that is replaced by a larger one when full.
 */
#include "framework/StringBuilder.h"

#include <cstring>

namespace orvex {

// A zero capacity becomes 1, because a grow step of 0 times 4 would never reach count.
TStringBuilder::TStringBuilder(std::size_t initialCapacity)
    : FInitialCapacity(initialCapacity ? initialCapacity : 1), FGrowStep(FInitialCapacity)
{
    Reallocate(FInitialCapacity);
}

void TStringBuilder::Reallocate(std::size_t capacity)
{
    auto buffer = std::make_unique<char[]>(capacity);
    if (FLength) std::memcpy(buffer.get(), FBuffer.get(), FLength);
    FBuffer = std::move(buffer);
    FCapacity = capacity;
}

void TStringBuilder::AppendBytes(const void* data, std::size_t count)
{
    if (count == 0) return;
    if (FLength + count > FCapacity) {
        // Growing by ever larger steps keeps long appends linear.
        while (FGrowStep < count) FGrowStep *= 4;
        // With 16 bytes, appending 17 raises the step to 64 and the capacity to 80.
        Reallocate(FCapacity + FGrowStep);
        FGrowStep *= 4;
    }
    std::memcpy(FBuffer.get() + FLength, data, count);
    FLength += count;
}

void TStringBuilder::Clear()
{
    // Zeroed first, or Reallocate would copy the old length into the smaller block.
    FLength = 0;
    FGrowStep = FInitialCapacity;
    Reallocate(FInitialCapacity);
}

std::u16string TStringBuilder::AsWideString() const
{
    std::u16string result(FLength / 2, u'\0');
    if (!result.empty()) std::memcpy(result.data(), FBuffer.get(), result.size() * sizeof(char16_t));
    return result;
}

} // namespace orvex
