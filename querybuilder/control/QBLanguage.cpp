/*
 * Reads and writes language texts held in memory and turns their bytes into UTF-16. A text found
 * by resource name is split into lines, parsed into sections and kept as "name=value" strings;
 * language sources search these strings on each read, so nothing is cached and a write shows at
 * once. ReadSettings has to run after loading and before wide reads, because the character set it
 * stores picks the code page for values without the UTF-8 mark. Section names match in any case,
 * while the reads of keys compare exactly.
 */
#include "querybuilder/control/QBLanguage.h"

#include "platform/base/TextLines.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace orvex {

namespace {

// WriteWideString puts these bytes in front of a value and DecodeValue looks for them there. Trim
// leaves them alone, since it compares bytes as unsigned.
constexpr std::string_view KUtf8Mark = "\xEF\xBB\xBF";
// The answer of a text read that found nothing (no value can be this text).
constexpr std::string_view KAbsentMarker = "=\\?";

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 can be.
std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Cuts spaces and control characters at both ends and returns a view into the argument. Without
// the unsigned casts, code page bytes above 127 could count as negative and be cut off as blanks.
std::string_view Trim(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return text.substr(b, e - b);
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// A decimal integer with an optional sign, nothing else.
std::optional<long long> ToInteger(std::string_view text)
{
    // from_chars accepts a minus sign but no plus sign, so the plus is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be used up: "12" gives 12, while "1x", "Caption" and a number too large
    // for long long give nothing. This keeps other dotted keys out of the numbered entries.
    if (text.empty() || ec != std::errc() || p != end)
        return std::nullopt;
    return value;
}

// Numbered lines (number -> value) sorted; later lines of the same number win.
using TNumbered = std::map<long long, std::string>;

// The numbers decide only the order, and gaps close up: entries 0 and 2 become positions 0 and 1.
std::vector<std::string> ValuesInOrder(const TNumbered& numbered)
{
    std::vector<std::string> values;
    values.reserve(numbered.size());
    for (const auto& [n, value] : numbered)
        values.push_back(value);
    return values;
}

struct TCharsetRow {
    const char* Name;
    std::uint8_t Charset;
    int CodePage;
};

// Names must be in capitals, because CharsetFromName compares them with an upper-cased name. Each
// number occurs once, though several sets share page 1252.
constexpr TCharsetRow KCharsets[] = {
    {"ANSI_CHARSET", 0, 1252},       {"DEFAULT_CHARSET", 1, 1252},   {"SYMBOL_CHARSET", 2, 1252},
    {"MAC_CHARSET", 77, 1252},       {"SHIFTJIS_CHARSET", 128, 932}, {"HANGEUL_CHARSET", 129, 949},
    {"JOHAB_CHARSET", 130, 1361},    {"GB2312_CHARSET", 134, 936},   {"CHINESEBIG5_CHARSET", 136, 950},
    {"GREEK_CHARSET", 161, 1253},    {"TURKISH_CHARSET", 162, 1254}, {"VIETNAMESE_CHARSET", 163, 1258},
    {"HEBREW_CHARSET", 177, 1255},   {"ARABIC_CHARSET", 178, 1256},  {"BALTIC_CHARSET", 186, 1257},
    {"RUSSIAN_CHARSET", 204, 1251},  {"THAI_CHARSET", 222, 874},     {"EASTEUROPE_CHARSET", 238, 1250},
    {"OEM_CHARSET", 255, 1252},
};

} // namespace

std::uint8_t CharsetFromName(std::string_view name)
{
    const std::string upper = Upper(Trim(name));
    for (const auto& row : KCharsets)
        if (upper == row.Name)
            return row.Charset;
    return 1;
}

int CodePageOfCharset(std::uint8_t charset)
{
    for (const auto& row : KCharsets)
        if (row.Charset == charset)
            return row.CodePage;
    return 1252;
}

std::u16string DecodeCodePage(std::string_view bytes, int codePage)
{
    if (bytes.empty())
        return {};
    UConverter* converter = nullptr;
    // The converter is tried under up to three names, for page 1251 "windows-1251", "cp1251" and
    // "ibm-1251", and the first that opens is used. An ICU warning counts as success.
    for (const std::string& name : {"windows-" + std::to_string(codePage), "cp" + std::to_string(codePage),
                                    "ibm-" + std::to_string(codePage)}) {
        UErrorCode status = U_ZERO_ERROR;
        converter = ucnv_open(name.c_str(), &status);
        if (U_SUCCESS(status))
            break;
        converter = nullptr;
    }
    if (converter == nullptr)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // By default ICU puts a substitute character in place of bad bytes. The stop callback turns
    // them into an error, so the result is empty rather than partly wrong.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Room for two UTF-16 units per byte plus two more, so 3 bytes get 8 units. If that were too
    // little, ICU would report an overflow and the result would be empty.
    std::u16string out(bytes.size() * 2 + 2, u'\0');
    // ICU calls do nothing when they are handed a failed status, so it is reset before the
    // conversion.
    status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                         static_cast<int32_t>(bytes.size()), &status);
    // Closed before the status is checked, so the converter is released on both ways out.
    ucnv_close(converter);
    if (U_FAILURE(status))
        return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// ---- in-memory INI text

void TtlMemIniFile::Clear()
{
    // FIndex holds positions in FSections, so the two must be emptied together.
    FSections.clear();
    FIndex.clear();
}

void TtlMemIniFile::LoadFromText(std::string_view text)
{
    SetStrings(SplitTextLines(text));
}

void TtlMemIniFile::SetStrings(const TLines& lines)
{
    Clear();
    Parse(lines);
}

// Adds to what is already there; SetStrings clears first. A section header that occurs again
// continues the earlier section, and entries of the same name are all kept, leaving the choice to
// the readers.
void TtlMemIniFile::Parse(const TLines& lines)
{
    TLines* section = nullptr;
    for (const std::string& raw : lines) {
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            // Adding a section can move the others in memory. The pointer stays good because it is
            // replaced by the very call that may move them.
            section = &GetOrAddSection(Trim(line.substr(1, line.size() - 2)));
            continue;
        }
        // Entries before the first section header belong to no section and are dropped.
        if (section == nullptr)
            continue;
        // Only the first equals sign separates: "a = b=c" is stored as "a=b=c", with the name "a"
        // and the value "b=c".
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            section->emplace_back(line);
        else
            section->push_back(std::string(Trim(line.substr(0, eq))) + "=" + std::string(Trim(line.substr(eq + 1))));
    }
}

const TtlMemIniFile::TLines* TtlMemIniFile::FindSection(std::string_view name) const
{
    auto it = FIndex.find(Upper(name));
    return it == FIndex.end() ? nullptr : &FSections[it->second].Lines;
}

// The returned reference, like the pointer from FindSection, holds only until another section is
// added or the text is cleared.
TtlMemIniFile::TLines& TtlMemIniFile::GetOrAddSection(std::string_view name)
{
    const std::string key = Upper(name);
    auto it = FIndex.find(key);
    if (it != FIndex.end())
        return FSections[it->second].Lines;
    // The index is taken before the push, when the size equals the position the new section will
    // get.
    FIndex.emplace(key, FSections.size());
    FSections.push_back({std::string(name), {}});
    return FSections.back().Lines;
}

TtlMemIniFile::TLines TtlMemIniFile::ReadSectionValues(std::string_view section) const
{
    const TLines* lines = FindSection(section);
    return lines != nullptr ? *lines : TLines{};
}

void TtlMemIniFile::WriteValue(std::string_view section, std::string_view name, std::string_view value)
{
    TLines& lines = GetOrAddSection(section);
    const std::string upper = Upper(name);
    // NameOf gives an empty name for a line without an equals sign, so such lines are ruled out
    // first; otherwise writing an empty name could replace one.
    auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find('=') != std::string::npos && Upper(NameOf(line)) == upper;
    });
    if (value.empty()) {
        if (it != lines.end())
            lines.erase(it);
        return;
    }
    std::string entry = std::string(name) + "=" + std::string(value);
    if (it != lines.end())
        *it = std::move(entry);
    else
        lines.push_back(std::move(entry));
}

void TtlMemIniFile::DeleteKeysWithPrefix(std::string_view section, std::string_view prefix)
{
    auto it = FIndex.find(Upper(section));
    if (it == FIndex.end())
        return;
    TLines& lines = FSections[it->second].Lines;
    // Runs from the end, so that erasing a line does not shift those still to be checked. An empty
    // prefix removes every line of the section.
    for (std::size_t i = lines.size(); i-- > 0;)
        if (StartsWith(NameOf(lines[i]), prefix))
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
}

std::vector<std::string> TtlMemIniFile::SectionNames() const
{
    std::vector<std::string> names;
    for (const auto& s : FSections)
        names.push_back(s.Name);
    return names;
}

std::string TtlMemIniFile::NameOf(std::string_view line)
{
    const std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string() : std::string(line.substr(0, eq));
}

std::string TtlMemIniFile::ValueOf(std::string_view line)
{
    const std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string() : std::string(line.substr(eq + 1));
}

// ---- language sources

void TtlQBLanguageSourceBase::ReadSettings()
{
    // The character set is read first because the default direction depends on it: with 177 or 178
    // (Hebrew, Arabic) and no BiDiMode entry, the language is right to left.
    Charset = CharsetFromName(ReadString("General Settings", "CharSet", "DEFAULT_CHARSET"));
    const std::string defaultMode = Charset == 177 || Charset == 178 ? "BiDiRightToLeft" : "BiDiLeftToRight";
    RightToLeft = ReadString("General Settings", "BiDiMode", defaultMode) != "BiDiLeftToRight";
}

std::u16string TtlQBLanguageSourceBase::DecodeValue(std::string_view value) const
{
    if (StartsWith(value, KUtf8Mark))
        return Utf8ToUtf16(value.substr(KUtf8Mark.size()));
    return DecodeCodePage(value, CodePage());
}

std::optional<std::u16string> TtlQBLanguageSourceBase::FindWideString(std::string_view section, std::string_view key)
{
    // The marker as default separates a missing key from an empty value: "key=" gives an empty
    // text, a missing key gives nothing.
    const std::string value = ReadString(section, key, KAbsentMarker);
    if (value == KAbsentMarker)
        return std::nullopt;
    return DecodeValue(value);
}

void TtlQBLanguageSourceBase::ReadWideStrings(std::string_view section, std::string_view key,
                                              const std::vector<std::u16string>* def, std::vector<std::u16string>& target)
{
    const std::vector<std::string> values = ReadItemValues(section, key);
    // The target is emptied before the defaults are read, so the default list must not be the
    // target itself. With three defaults and two values, the third line comes from the defaults;
    // surplus values are ignored.
    target.clear();
    if (def == nullptr)
        return;
    for (std::size_t i = 0; i < def->size(); ++i)
        target.push_back(i < values.size() ? DecodeValue(values[i]) : (*def)[i]);
}

std::string TtlQBLanguageSourceIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def)
{
    const std::string prefix = std::string(key) + ".";
    TNumbered numbered;
    bool any = false;
    if (const auto* lines = FIniFile.FindSection(section)) {
        for (const std::string& line : *lines) {
            const std::string name = TtlMemIniFile::NameOf(line);
            if (line.find('=') == std::string::npos)
                continue;
            std::optional<long long> number;
            if (name == key)
                number = 0;
            else if (StartsWith(name, prefix))
                number = ToInteger(std::string_view(name).substr(prefix.size()));
            if (!number)
                continue;
            numbered[*number] = TtlMemIniFile::ValueOf(line);
            any = true;
        }
    }
    if (!any)
        return std::string(def);
    const long long last = numbered.rbegin()->first;
    std::string result;
    // Missing numbers become empty lines: key.0=a and key.2=c give "a", an empty line and "c".
    for (long long n = 0; n <= last; ++n) {
        if (n > 0)
            result += "\r\n";
        auto it = numbered.find(n);
        if (it != numbered.end())
            result += it->second;
    }
    return result;
}

void TtlQBLanguageSourceIniFile::WriteString(std::string_view section, std::string_view key, std::string_view text)
{
    const std::string prefix = std::string(key) + ".";
    TtlMemIniFile::TLines& lines = FIniFile.GetOrAddSection(section);
    // Old lines go first, or a text cut from three lines to one would keep key.1 and key.2. List
    // items and other dotted keys stay.
    for (std::size_t i = lines.size(); i-- > 0;) {
        const std::string name = TtlMemIniFile::NameOf(lines[i]);
        if (name == key || (StartsWith(name, prefix) && ToInteger(std::string_view(name).substr(prefix.size()))))
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Written through the INI text, which replaces an entry named in another case.
    const std::vector<std::string> parts = SplitTextLines(text);
    if (parts.size() > 1) {
        // WriteValue stores no empty part, but ReadString fills the gap again, so an empty line
        // between two others survives.
        for (std::size_t i = 0; i < parts.size(); ++i)
            FIniFile.WriteValue(section, prefix + std::to_string(i), parts[i]);
    } else {
        FIniFile.WriteValue(section, key, text);
    }
}

void TtlQBLanguageSourceIniFile::DeleteKey(std::string_view section, std::string_view prefix)
{
    FIniFile.DeleteKeysWithPrefix(section, prefix);
}

std::u16string TtlQBLanguageSourceIniFile::ReadWideString(std::string_view section, std::string_view key,
                                                          std::u16string_view def)
{
    std::optional<std::u16string> text = FindWideString(section, key);
    return text ? *text : std::u16string(def);
}

void TtlQBLanguageSourceIniFile::WriteWideString(std::string_view section, std::string_view key, std::u16string_view text)
{
    // The mark goes before the whole text, so for several lines it lands in key.0 and is in front
    // again once ReadString has joined them. It also keeps an empty text present, as the value is
    // then not empty.
    WriteString(section, key, std::string(KUtf8Mark) + Utf16ToUtf8(text));
}

void TtlQBLanguageSourceIniFile::DeleteWideString(std::string_view section, std::string_view prefix)
{
    FIniFile.DeleteKeysWithPrefix(section, prefix);
}

std::vector<std::string> TtlQBLanguageSourceIniFile::ReadItemValues(std::string_view section, std::string_view key)
{
    const std::string prefix = std::string(key) + ".Item";
    TNumbered numbered;
    if (const auto* lines = FIniFile.FindSection(section))
        for (const std::string& line : *lines) {
            const std::string name = TtlMemIniFile::NameOf(line);
            if (!StartsWith(name, prefix))
                continue;
            if (auto n = ToInteger(std::string_view(name).substr(prefix.size())))
                numbered[*n] = TtlMemIniFile::ValueOf(line);
        }
    return ValuesInOrder(numbered);
}

void TtlQBLanguageSourceIniFile::ReadStrings(std::string_view section, std::string_view key,
                                             const std::vector<std::string>* def, std::vector<std::string>& target)
{
    const std::vector<std::string> values = ReadItemValues(section, key);
    target.clear();
    if (def == nullptr)
        return;
    for (std::size_t i = 0; i < def->size(); ++i)
        target.push_back(i < values.size() ? values[i] : (*def)[i]);
}

void TtlQBLanguageSourceIniFile::WriteStrings(std::string_view section, std::string_view key,
                                              const std::vector<std::string>& lines)
{
    // Clears the old items first; a list shortened from three to two would otherwise keep Item2.
    DeleteStrings(section, key);
    for (std::size_t i = 0; i < lines.size(); ++i)
        WriteString(section, std::string(key) + ".Item" + std::to_string(i), lines[i]);
}

void TtlQBLanguageSourceIniFile::DeleteStrings(std::string_view section, std::string_view key)
{
    FIniFile.DeleteKeysWithPrefix(section, std::string(key) + ".Item");
}

// ---- built-in texts

std::string_view EnglishLanguageText(); // QBEnglish.cpp

namespace {
// Built on first use, so texts can be registered while other static objects are still being
// initialised.
std::map<std::pair<std::string, std::string>, std::string>& Resources()
{
    static std::map<std::pair<std::string, std::string>, std::string> resources;
    return resources;
}
} // namespace

void RegisterLanguageResource(std::string name, std::string type, std::string text)
{
    // Replacing a text ends the validity of views handed out for it earlier. Sources already built
    // keep their parsed copies and do not change.
    Resources()[{Upper(name), Upper(type)}] = std::move(text);
}

std::optional<std::string_view> FindLanguageResource(std::string_view name, std::string_view type)
{
    const auto key = std::make_pair(Upper(name), Upper(type));
    auto it = Resources().find(key);
    if (it != Resources().end())
        return std::string_view(it->second);
    if (key.first == "ENGLISH.LNG" && key.second == "LANGUAGE")
        return EnglishLanguageText();
    return std::nullopt;
}

TtlQBLanguageSourceResource::TtlQBLanguageSourceResource(std::string languageName, std::string_view resourceName,
                                                         std::string_view resourceType)
    : TtlQBLanguageSourceIniFile(std::move(languageName))
{
    const std::optional<std::string_view> text = FindLanguageResource(resourceName, resourceType);
    if (!text)
        throw ETlQBResourceNotFound(fmt::format("Resource {} not found", resourceName));
    IniFile().LoadFromText(*text);
    // ReadString is virtual, but the INI base is already complete here, so the call reaches its
    // version and reads the text just loaded.
    ReadSettings();
}

const std::vector<TtlQBBuiltInLanguage>& BuiltInLanguages()
{
    static const std::vector<TtlQBBuiltInLanguage> languages = {
        {"English", "ENGLISH.LNG"},   {"German", "GERMAN.LNG"},
        {"Spanish", "SPANISH.LNG"},   {"Italian", "ITALIAN.LNG"},
        {"Chinese", "CHINESE.LNG"},   {"Czech", "CZECH.LNG"},
        {"Portuguese(Brazil)", "PORTUGUESE_BRAZIL.LNG"},
        {"Turkish", "TURKISH.LNG"},   {"Japanese", "JAPANESE.LNG"},
        {"Russian", "RUSSIAN.LNG"},   {"Swedish", "SWEDISH.LNG"},
        {"French", "FRENCH.LNG"},
    };
    return languages;
}

} // namespace orvex
