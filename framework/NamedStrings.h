#pragma once
// Every text a user sees is fetched by key with its built-in default, so that a language
// table can answer another text. Kept small: nearly every file includes it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvex {

// The text for the key: the selected language table's text when it has one, else the default.
std::string GetNamedString(std::string_view key, std::string_view defaultText);

// One argument of FormatText: integers (32- and 64-bit kept apart for %x and %u),
// floating point, text, a single character or a pointer.
class TFormatArg {
public:
    enum class TKind : std::uint8_t { Int, UInt, Float, Text, Char, Pointer };

    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                               !std::is_same_v<T, char>, int> = 0>
    TFormatArg(T value) : FWide(sizeof(T) > 4)
    {
        if constexpr (std::is_signed_v<T>) {
            FKind = TKind::Int;
            FInt = value;
        } else {
            FKind = TKind::UInt;
            FUInt = value;
        }
    }
    TFormatArg(bool) = delete; // say what a flag means in words instead
    TFormatArg(char value) : FKind(TKind::Char), FChar(value) {}
    TFormatArg(double value) : FKind(TKind::Float), FFloat(value) {}
    TFormatArg(const char* value) : FKind(TKind::Text), FText(value ? value : "") {}
    TFormatArg(const std::string& value) : FKind(TKind::Text), FText(value) {}
    TFormatArg(std::string_view value) : FKind(TKind::Text), FText(value) {}
    TFormatArg(const void* value) : FKind(TKind::Pointer), FPointer(value) {}

    TKind Kind() const { return FKind; }
    bool Wide() const { return FWide; }
    std::int64_t Int() const { return FInt; }
    std::uint64_t UInt() const { return FUInt; }
    double Float() const { return FFloat; }
    char Char() const { return FChar; }
    std::string_view Text() const { return FText; }
    const void* Pointer() const { return FPointer; }

private:
    TKind FKind;
    bool FWide = false;
    union {
        std::int64_t FInt;
        std::uint64_t FUInt;
        double FFloat;
        char FChar;
        const void* FPointer;
    };
    std::string_view FText;
};

// Formats like the classic Format routine: %[index:][-][width][.precision]type with the
// types d u x e f g n m p s (letters in either case) and %% for a percent sign; '*' takes a
// width, precision or index from the arguments. Never raises: a missing argument leaves its
// specifier in the text as written, an argument of another kind is shown in its own form.
std::string FormatTextV(std::string_view format, const TFormatArg* args, std::size_t count);

template <typename... Args>
std::string FormatText(std::string_view format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return FormatTextV(format, nullptr, 0);
    } else {
        const TFormatArg list[] = {TFormatArg(args)...};
        return FormatTextV(format, list, sizeof...(Args));
    }
}

// GetNamedString of the key and default format, formatted with the arguments.
template <typename... Args>
std::string FormatNamedString(std::string_view key, std::string_view defaultFormat, const Args&... args)
{
    return FormatText(GetNamedString(key, defaultFormat), args...);
}

// The language table: none is selected until texts are set. Safe from any thread.
void SetLanguageText(std::string_view key, std::string_view text);
void ClearLanguageTable();

} // namespace orvex
