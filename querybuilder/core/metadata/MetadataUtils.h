#pragma once
// Small routines the query-builder library shares: text literals for criteria, a case-blind
// prefix test, a replace wrapper, the value matcher of the metadata fetchers and the tables that
// translate data-type names and codes of other platforms into field types and display names.
#include "metadata/DataSet.h"
#include "platform/base/Variant.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The data-access field types (TFieldType, the ordinal the metadata XML file stores) are
// those of the data sets (metadata/DataSet.h).

enum TParamType : std::uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// 'text' with every single quote doubled.
std::u16string WideQuotedStr(std::u16string_view text);
// The inside of a quoted text with doubled quotes taken once; anything else unchanged.
std::u16string WideDequotedStr(std::u16string_view text);
bool WideStartsText(std::u16string_view prefix, std::u16string_view text);
enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
std::u16string WideStringReplaceText(std::u16string_view text, std::u16string_view oldPattern,
                                     std::u16string_view newPattern, unsigned flags);

// Whether a catalog value equals the configured one (an empty configured value matches nothing)
// or, for a set of configured values, any of them.
bool VarMatches(const TVariant& value, const TVariant& configured);
bool VarMatches(const TVariant& value, const std::vector<TVariant>& configured);
// The comparison VarMatches uses: numbers by value, texts as texts, a text against a number
// when it reads as one.
bool VariantsEqual(const TVariant& a, const TVariant& b);

struct TPlatformTypeName {
    const char* Name;
    TFieldType Type;
};
struct TTypeCodeEntry {
    int Code;
    TFieldType Type;
};
// The tables behind the three lookups (exposed so their sizes can be checked).
extern const TPlatformTypeName kPlatformTypeNames[17];
extern const TTypeCodeEntry kTypeCodes[27];
extern const char* const kFieldTypeDisplayNames[kFieldTypeCount];

TFieldType FieldTypeFromPlatformTypeName(std::u16string_view name);
TFieldType FieldTypeFromTypeCode(int code);
std::u16string FieldTypeDisplayName(int fieldType);

} // namespace orvex
