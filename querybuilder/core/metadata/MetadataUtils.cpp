/*
 * Gives the metadata code its text helpers for SQL string literals and case-insensitive work, a
 * loose comparison of catalog values, and lookups from type names and codes to field types. The
 * comparisons build on one another: both VarMatches forms go through VariantsEqual, which tries
 * its operands as numbers before it compares them as they are. The type lookups scan constant
 * tables and answer ftUnknown when nothing fits. The functions keep no state between calls, so
 * they can be called in any order.
 */
#include "querybuilder/core/metadata/MetadataUtils.h"

#include "platform/base/Exception.h"
#include "querybuilder/core/QBText.h"

namespace orvex {

// Makes an SQL string literal by doubling each single quote inside: it's becomes 'it''s'.
std::u16string WideQuotedStr(std::u16string_view text)
{
    std::u16string out;
    // Room for the text and the two outer quotes; doubled quotes inside may still make the string
    // grow.
    out.reserve(text.size() + 2);
    out += u'\'';
    for (char16_t ch : text) {
        out += ch;
        if (ch == u'\'')
            out += u'\'';
    }
    out += u'\'';
    return out;
}

// Undoes WideQuotedStr. A text without a quote at both ends comes back unchanged.
std::u16string WideDequotedStr(std::u16string_view text)
{
    // The length test comes first because a single quote character alone is both the front and the
    // back, and the inner length below would wrap around.
    if (text.size() < 2 || text.front() != u'\'' || text.back() != u'\'')
        return std::u16string(text);
    std::u16string_view inner = text.substr(1, text.size() - 2);
    std::u16string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out += inner[i];
        // The first quote of a pair is already copied, so the second is skipped. A lone quote
        // inside stays as it is.
        if (inner[i] == u'\'' && i + 1 < inner.size() && inner[i + 1] == u'\'')
            ++i;
    }
    return out;
}

bool WideStartsText(std::u16string_view prefix, std::u16string_view text)
{
    if (prefix.size() > text.size())
        return false;
    // Only the leading part of the text is folded and compared. An empty prefix fits every text.
    return QBUpper(prefix) == QBUpper(text.substr(0, prefix.size()));
}

std::u16string WideStringReplaceText(std::u16string_view text, std::u16string_view oldPattern,
                                     std::u16string_view newPattern, unsigned flags)
{
    // An empty pattern would be found at the same position again and again, and a replace-all loop
    // would never end.
    if (oldPattern.empty())
        return std::u16string(text);
    // Simple case mappings keep lengths, so positions in the folded copies are positions in text.
    const bool ignoreCase = (flags & rfIgnoreCase) != 0;
    const std::u16string haystack = ignoreCase ? QBUpper(text) : std::u16string(text);
    const std::u16string needle = ignoreCase ? QBUpper(oldPattern) : std::u16string(oldPattern);
    std::u16string out;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = haystack.find(needle, from);
        if (at == std::u16string::npos)
            break;
        // Matches are sought in the folded copy, but the output is taken from the original text,
        // so the parts between matches keep their case.
        out.append(text.substr(from, at - from));
        out.append(newPattern);
        // The search goes on behind the match and does not look at inserted text: replacing all aa
        // by a in aaaa gives aa.
        from = at + needle.size();
        if ((flags & rfReplaceAll) == 0)
            break;
    }
    out.append(text.substr(from));
    return out;
}

namespace {

// Reads a value that is numeric by its type. Text is refused here and left to TextAsNumber, so
// that two texts are not compared as numbers.
bool AsNumber(const TVariant& v, double& out)
{
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return out = static_cast<double>(*i), true;
    if (const auto* d = std::get_if<double>(&v))
        return out = *d, true;
    // True counts as -1, so it equals the number -1 and the text "-1", but not 1.
    if (const auto* b = std::get_if<bool>(&v))
        return out = *b ? -1.0 : 0.0, true;
    if (const auto* dec = std::get_if<TDecimal>(&v)) {
        // A decimal whose text does not parse is reported as no number, and the comparison goes on
        // without raising an error.
        try {
            out = TextToFloat(dec->text);
            return true;
        } catch (const Exception&) {
            return false;
        }
    }
    return false;
}

bool TextAsNumber(const TVariant& v, double& out)
{
    const auto* s = std::get_if<std::string>(&v);
    if (s == nullptr)
        return false;
    try {
        out = TextToFloat(*s);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

// Null equals only null. Two numbers are compared by value whatever their types, and a number also
// equals a text that parses to it, as 5 and "5" do. Two texts are compared as texts, so "5" and
// "05" differ.
bool VariantsEqual(const TVariant& a, const TVariant& b)
{
    if (IsNull(a) || IsNull(b))
        return IsNull(a) && IsNull(b);
    double x = 0, y = 0;
    const bool an = AsNumber(a, x), bn = AsNumber(b, y);
    if (an && bn)
        return x == y;
    if (an && TextAsNumber(b, y))
        return x == y;
    if (bn && TextAsNumber(a, x))
        return x == y;
    return a == b;
}

bool VarMatches(const TVariant& value, const TVariant& configured)
{
    // A null setting matches nothing here, not even a null value, although VariantsEqual takes two
    // nulls as equal.
    if (IsNull(configured))
        return false;
    return VariantsEqual(value, configured);
}

// One equal item is enough, and an empty list matches nothing. Items go straight to VariantsEqual,
// so a null item does match a null value.
bool VarMatches(const TVariant& value, const std::vector<TVariant>& configured)
{
    for (const TVariant& item : configured)
        if (VariantsEqual(value, item))
            return true;
    return false;
}

// The names must stay in upper case: the lookup folds only the name it is given and then compares
// exactly.
const TPlatformTypeName kPlatformTypeNames[17] = {
    {"OBJECT", ftUnknown},     {"ANSISTRING", ftString}, {"INT16", ftSmallint},     {"INT32", ftInteger},
    {"UINT16", ftWord},        {"BOOLEAN", ftBoolean},   {"DOUBLE", ftFloat},       {"CURRENCY", ftCurrency},
    {"DECIMAL", ftBCD},        {"DATE", ftDate},         {"TIME", ftTime},          {"DATETIME", ftDateTime},
    {"BINARY", ftBlob},        {"ANSISTRINGFIXEDLENGTH", ftFixedChar},              {"STRING", ftWideString},
    {"INT64", ftLargeint},     {"GUID", ftGuid},
};

// Numeric SQL type codes as the Java database interface numbers them.
const TTypeCodeEntry kTypeCodes[27] = {
    {1, ftString},     {12, ftString},      {-1, ftString},     {-15, ftWideString}, {-9, ftWideString},
    {-16, ftWideString}, {2, ftFloat},      {6, ftFloat},       {7, ftFloat},        {8, ftFloat},
    {3, ftBCD},        {4, ftInteger},      {5, ftSmallint},    {-5, ftLargeint},    {16, ftBoolean},
    {91, ftDate},      {92, ftTime},        {93, ftTimeStamp},  {-2, ftBytes},       {-3, ftVarBytes},
    {-4, ftVarBytes},  {2004, ftBlob},      {2005, ftOraClob},  {2011, ftOraClob},   {2003, ftArray},
    {2006, ftReference}, {70, ftDataSet},
};

// Indexed by the number of the field type, so the order is fixed: index 3 gives Integer, and an
// entry inserted in the middle would shift all names behind it. An empty string marks a type
// without a display name.
const char* const kFieldTypeDisplayNames[kFieldTypeCount] = {
    "",          "String",     "Smallint", "Integer",     "Word",    "Boolean",  "Float",     "Currency",
    "BCD",       "Date",       "Time",     "Datetime",    "Bytes",   "Varbytes", "Autoinc",   "Blob",
    "Memo",      "Graphic",    "FmtMemo",  "ParadoxOle",  "DBaseOle", "TypedBinary", "Cursor", "FixedChar",
    "WideString", "Largeint",  "ATD",      "Array",       "Reference", "Dataset", "Blob",     "Clob",
    "Variant",   "Interface",  "IDispatch", "Guid",       "Timestamp", "FmtBcd", "",          "",
    "",          "",
};

// Ignores the case of the name, so int32 gives ftInteger. The result ftUnknown stands both for
// OBJECT and for a name not in the table.
TFieldType FieldTypeFromPlatformTypeName(std::u16string_view name)
{
    const std::u16string upper = QBUpper(name);
    for (const TPlatformTypeName& entry : kPlatformTypeNames)
        if (upper == U16(entry.Name))
            return entry.Type;
    return ftUnknown;
}

TFieldType FieldTypeFromTypeCode(int code)
{
    for (const TTypeCodeEntry& entry : kTypeCodes)
        if (entry.Code == code)
            return entry.Type;
    return ftUnknown;
}

std::u16string FieldTypeDisplayName(int fieldType)
{
    // The argument is a plain int and may lie outside the table. An empty result can mean that or
    // an entry without a name.
    if (fieldType < 0 || fieldType >= kFieldTypeCount)
        return {};
    return U16(kFieldTypeDisplayNames[fieldType]);
}

} // namespace orvex
