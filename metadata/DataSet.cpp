/*
 * Supplies the fallback behaviour of TDataSet, the tests that sort field kinds, two readers of
 * plain number text, and the conversion of driver text to UTF-8. The base methods are built on the
 * virtual ones an adapter implements: lookup by name walks the field definitions and then asks for
 * the value by index, and running SQL is an open followed by a close. The decoder settles in its
 * constructor which of three paths a value takes: kept as is, checked as UTF-8, or converted
 * through iconv.
 */
#include "metadata/DataSet.h"

#include "framework/NamedStrings.h"
#include "platform/base/Exception.h"
#include "platform/base/Utf.h"

#include <array>
#include <cerrno>
#include <iconv.h>

namespace orvex {

namespace {
// Indexed by the numeric value of TFieldType, so the order must follow the enum exactly. A name
// left out at the end would leave a null pointer for FieldTypeName to build a string from.
const std::array<const char*, kFieldTypeCount> FieldTypeNames = {
    "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat",
    "ftCurrency", "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes",
    "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic", "ftFmtMemo", "ftParadoxOle", "ftDBaseOle",
    "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString", "ftLargeint", "ftADT",
    "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
    "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar",
    "ftWideMemo", "ftOraTimeStamp", "ftOraInterval",
};
} // namespace

// A subclass that answers true from CanCapture has to override this and ConvertCaptured together.
void TDataSet::CaptureRow(TCapturedRow&)
{
    throw Exception("This dataset reads its values in one step");
}

void TDataSet::ConvertCaptured(int, const TCapturedValue&, TVariant&)
{
    throw Exception("This dataset reads its values in one step");
}

std::size_t TDataSet::TakeCapturedRows(std::vector<TCapturedRow>&, std::size_t&)
{
    return 0;
}

std::vector<TFieldDef> TDataSet::DescribeFields()
{
    if (!Active())
        throw Exception("The query cannot be described without opening it");
    // The definitions are copied, so the result stays usable after the dataset is closed.
    std::vector<TFieldDef> defs;
    for (int i = 0; i < FieldCount(); ++i)
        defs.push_back(GetFieldDef(i));
    return defs;
}

std::string FieldTypeName(TFieldType type)
{
    return static_cast<std::size_t>(type) < FieldTypeNames.size() ? FieldTypeNames[type] : std::string();
}

bool IsBlobFieldType(TFieldType type)
{
    // The range test relies on the enum order: a kind inserted between ftBlob and ftTypedBinary
    // becomes a blob here.
    return (type >= ftBlob && type <= ftTypedBinary) || type == ftOraBlob || type == ftOraClob ||
           type == ftWideMemo;
}

// Not interchangeable with IsBlobFieldType: ftBytes is binary but no blob, and ftMemo is a blob
// but not binary.
bool IsBinaryFieldType(TFieldType type)
{
    switch (type) {
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftCursor: case ftADT: case ftReference: case ftDataSet: case ftOraBlob:
    case ftInterface: case ftIDispatch:
        return true;
    default:
        return false;
    }
}

bool ReadPlainIntegerText(std::string_view text, std::int64_t& value)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    // Eighteen digits stay below 10^18, so the sum below cannot overflow 64 bits. "007" and "-0"
    // are refused because the number would not give the same text back.
    if (text.empty() || text.size() > 18 || (text.front() == '0' && (text.size() > 1 || negative)))
        return false;
    std::int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    value = negative ? -v : v;
    return true;
}

// Characters are counted, not checked, so the text must already be a plain decimal. "0.050" gives
// {0, 2}: the lone zero before the point goes, and "050" shrinks to "05".
std::pair<int, int> DecimalTextDigits(std::string_view text)
{
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    const std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    while (!whole.empty() && whole.front() == '0')
        whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    return {static_cast<int>(whole.size()), static_cast<int>(fraction.size())};
}

bool IsTextFieldType(TFieldType type)
{
    switch (type) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftMemo: case ftFmtMemo:
    case ftWideMemo:
        return true;
    default:
        return false;
    }
}

bool IsDateFieldType(TFieldType type)
{
    return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

void TDataSet::ExecSQL()
{
    Open();
    Close();
}

int TDataSet::FieldIndex(std::string_view name) const
{
    // With duplicate column names the first one wins.
    for (int i = 0, n = FieldCount(); i < n; ++i)
        if (SameTextAscii(GetFieldDef(i).Name, name))
            return i;
    return -1;
}

TVariant TDataSet::GetValueByName(std::string_view name)
{
    int index = FieldIndex(name);
    if (index < 0)
        throw Exception(FormatNamedString("sFieldNotFound", "Field '%s' not found", name));
    return GetValue(index);
}

TTextDecoder::TTextDecoder(std::string charset, std::string shownName, bool raiseOnInvalid, bool raw)
    : FCharset(std::move(charset)), FShownName(std::move(shownName)), FRaiseOnInvalid(raiseOnInvalid), FRaw(raw)
{
    // FConverter stays null on both paths, and Decode tests FRaw first to tell them apart.
    if (FRaw || FCharset.empty())
        return;
    iconv_t cd = iconv_open("UTF-8", FCharset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw EFieldValueError(FormatNamedString("sCharsetNotConvertible",
                                                 "Texts of the character set %s cannot be converted on this system",
                                                 FShownName));
    FConverter = cd;
}

TTextDecoder::~TTextDecoder()
{
    if (FConverter)
        iconv_close(static_cast<iconv_t>(FConverter));
}

void TTextDecoder::Decode(std::string_view bytes, std::string& out) const
{
    if (FRaw) {
        out.assign(bytes);
        return;
    }
    // Takes a zero-based offset and reports it counted from one.
    auto invalid = [this](std::size_t at) {
        return EFieldValueError(FormatNamedString("sInvalidSourceText",
                                                  "The text is not valid %s: its byte %s cannot be read",
                                                  FShownName, std::to_string(at + 1)));
    };
    if (!FConverter) {
        std::size_t at = 0;
        for (char32_t cp = 0; at < bytes.size();) {
            // DecodeUtf8 moves the position on, so the start of the sequence is kept for the
            // message.
            const std::size_t start = at;
            if (!DecodeUtf8(bytes, at, cp)) {
                if (FRaiseOnInvalid)
                    throw invalid(start);
                out = Utf16ToUtf8(Utf8ToUtf16(bytes));
                return;
            }
        }
        out.assign(bytes);
        return;
    }
    // The iconv descriptor carries state between calls, so threads sharing this decoder take
    // turns; the two paths above need no lock.
    std::lock_guard<std::mutex> lock(FLock);
    iconv_t cd = static_cast<iconv_t>(FConverter);
    // Returns the descriptor to its initial state, since an earlier value may have ended in an
    // exception halfway through.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.clear();
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[1024];
    // A full buffer is no failure: iconv leaves in and inLeft at the unread rest, and the next
    // round resumes there.
    while (inLeft > 0) {
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &inLeft, &to, &toLeft);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (rc != static_cast<std::size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // A byte (or a sequence cut short at the end) the character set does not define.
        if (FRaiseOnInvalid)
            throw invalid(bytes.size() - inLeft);
        // U+FFFD in UTF-8. Only one byte is skipped, so reading resumes at the very next byte and
        // a bad sequence may yield several of these marks.
        out += "\xEF\xBF\xBD";
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Some converters hold back a character until they see what follows; a call without input
    // writes it out. Without this step the end of such a text would be lost.
    char* to = buffer;
    std::size_t toLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &to, &toLeft);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
}

} // namespace orvex
