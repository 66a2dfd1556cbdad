#pragma once
// Field and property values. Exact numbers travel as decimal text, timestamps as broken-down
// fields with nanoseconds, so nothing passes through a double unless it was a double.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace orvex {

// Days since 1899-12-30, fraction = time of day, local wall-clock time (the stored-file meaning).
using TDateTime = double;

struct TTimestamp {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int nanosecond = 0;
    bool operator==(const TTimestamp&) const = default;

    bool HasTime() const { return hour || minute || second || nanosecond; }
    TDateTime ToDateTime() const;
    static TTimestamp FromDateTime(TDateTime value); // rounded to the millisecond
};

// An exact number in plain decimal text: optional '-', digits, optional '.' and digits.
struct TDecimal {
    std::string text;
    bool operator==(const TDecimal&) const = default;
};

using TBytes = std::vector<std::uint8_t>;

struct TNull {
    bool operator==(const TNull&) const = default;
};

using TVariant = std::variant<TNull, bool, std::int64_t, double, std::string, TBytes, TTimestamp, TDecimal>;

inline bool IsNull(const TVariant& v) { return std::holds_alternative<TNull>(v); }

// Text form for logs and messages (not for SQL literals: the formatters own those).
std::string VariantToText(const TVariant& v);

// Shortest text that reads back to the same double ("0.1", "1e+300", "-0").
std::string FloatToText(double value);
// The same text written at first (room for 32 characters); answers its end. The text of
// std::to_chars, found faster for doubles that are decimals of a few places.
char* PutShortestDouble(char* first, double value);
// Locale-independent; throws orvex::Exception naming the text when it is not a number.
double TextToFloat(const std::string& text);
std::int64_t TextToInt(const std::string& text);

// Calendar helpers on TDateTime.
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
TDateTime NowDateTime();

} // namespace orvex
