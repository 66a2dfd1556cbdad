#pragma once
// SQL Server base types: names, size rules and the type text of declarations.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace orvex {

// A small set of enumeration values (up to 64), the form of the model's option and flag sets.
template <typename E>
class TMsSet {
public:
    constexpr TMsSet() = default;
    constexpr TMsSet(std::initializer_list<E> values)
    {
        for (E v : values)
            Include(v);
    }
    constexpr bool Has(E v) const { return (bits_ >> static_cast<int>(v)) & 1u; }
    constexpr TMsSet& Include(E v) { bits_ |= std::uint64_t(1) << static_cast<int>(v); return *this; }
    constexpr TMsSet& Exclude(E v) { bits_ &= ~(std::uint64_t(1) << static_cast<int>(v)); return *this; }
    constexpr void Set(E v, bool on) { on ? (void)Include(v) : (void)Exclude(v); }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr void Clear() { bits_ = 0; }
    constexpr std::uint64_t Bits() const { return bits_; }
    static constexpr TMsSet FromBits(std::uint64_t bits) { TMsSet s; s.bits_ = bits; return s; }
    constexpr bool operator==(const TMsSet&) const = default;

private:
    std::uint64_t bits_ = 0;
};

enum TMSFieldType : int {
    msftBigInt, msftInt, msftSmallInt, msftTinyInt, msftBit, msftDecimal, msftNumeric, msftMoney,
    msftSmallMoney, msftFloat, msftReal, msftDatetime, msftDate, msftSmallDatetime, msftChar,
    msftVarChar, msftText, msftNChar, msftNVarChar, msftNText, msftBinary, msftVarBinary, msftImage,
    msftCursor, msftSql_variant, msftTable, msftTimestamp, msUniqueIdentifier, msftSysName, msftXML,
    msftDatetime2, msftTime, msftDatetimeOffset, msftUserDefined
};

inline constexpr int MsFieldTypeCount = 34;

// Columns a table of SQL Server may have.
inline constexpr int kMsMaxTableColumns = 1024;

// Lower-case type names indexed by TMSFieldType; msftUserDefined has the empty name.
extern const char* const MsFieldTypeNames[MsFieldTypeCount];

// Version is the server's major version (0 = unknown, counts as the newest).
bool IsMsFieldTypeSupported(TMSFieldType fieldType, int version);
bool MsFieldTypeHasLength(TMSFieldType fieldType);
bool MsFieldTypeHasScale(TMSFieldType fieldType);
bool MsFieldTypeIsMaxCapable(TMSFieldType fieldType);

// Type text; a user type is written from userTypeName ("name (schema)" or "owner.name" forms).
std::string MsFieldTypeToStr(TMSFieldType fieldType, std::string_view userTypeName, bool brackets,
                             bool schemaForm);
// Type text with its size suffix: "decimal(18, 4)", "nvarchar(max)", "[varbinary](50)".
std::string MsFieldTypeDeclaration(TMSFieldType fieldType, std::string_view userTypeName, int size,
                                   int scale, bool brackets, bool schemaForm);
// "NVARCHAR", "sys.nvarchar" -> msftNVarChar; anything not built in -> msftUserDefined.
TMSFieldType StrToMsFieldType(std::string_view typeName);

} // namespace orvex
