#pragma once
// The query builder's language texts: INI-style texts in a language's 8-bit code page, parsed in
// memory, with numbered entries for multi-line values ("key.0", "key.1", ...), "key.Item0", ...
// for lists, and values marked with the UTF-8 byte-order mark for wide texts. Values without the
// mark are read in the code page of the language's CharSet (through ICU's converters).
// (The framework's form language files encode values in quotes and keep no code page, so this
// format has its own reader.)
#include "platform/base/Exception.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

ORVEX_EXCEPTION(ETlQBResourceNotFound, Exception);

// Windows character-set numbers and names of the language texts.
// An unknown name gives DEFAULT_CHARSET (1); the name is matched in any case.
std::uint8_t CharsetFromName(std::string_view name);
// The code page in which a character set's texts are written (1252 for unknown sets).
int CodePageOfCharset(std::uint8_t charset);
// Bytes in a Windows code page to UTF-16; empty when the code page has no converter or a byte
// sequence does not convert.
std::u16string DecodeCodePage(std::string_view bytes, int codePage);

// Sections of entry lines ("name=value"; a line without "=" is kept and never found).
class TtlMemIniFile {
public:
    using TLines = std::vector<std::string>;

    void Clear();
    // The text's lines (CR LF, LF or CR) are parsed into sections.
    void LoadFromText(std::string_view text);
    void SetStrings(const TLines& lines);
    void Parse(const TLines& lines);

    // Section names match in any case.
    const TLines* FindSection(std::string_view name) const;
    TLines& GetOrAddSection(std::string_view name);
    // A copy of the section's lines; empty when the section is missing.
    TLines ReadSectionValues(std::string_view section) const;
    // Sets the entry (replacing one whose name differs only in case); an empty value removes it.
    void WriteValue(std::string_view section, std::string_view name, std::string_view value);
    // Removes every line whose name begins with the prefix (case-sensitive).
    void DeleteKeysWithPrefix(std::string_view section, std::string_view prefix);
    std::vector<std::string> SectionNames() const;

    static std::string NameOf(std::string_view line);
    static std::string ValueOf(std::string_view line);

private:
    struct TSection {
        std::string Name;
        TLines Lines;
    };
    std::vector<TSection> FSections;
    std::map<std::string, std::size_t> FIndex; // upper-cased name -> section
};

// A language the localiser can read from.
class TtlQBLanguageSourceBase {
public:
    explicit TtlQBLanguageSourceBase(std::string languageName) : FLanguageName(std::move(languageName)) {}
    virtual ~TtlQBLanguageSourceBase() = default;

    const std::string& LanguageName() const { return FLanguageName; }
    bool RightToLeft = false;
    std::uint8_t Charset = 1;
    int CodePage() const { return CodePageOfCharset(Charset); }
    // CharSet and BiDiMode of "[General Settings]".
    void ReadSettings();

    // A text; numbered entries are joined with CR LF. The default when the key is absent.
    virtual std::string ReadString(std::string_view section, std::string_view key, std::string_view def) = 0;
    virtual void WriteString(std::string_view section, std::string_view key, std::string_view text) = 0;
    virtual void DeleteKey(std::string_view section, std::string_view prefix) = 0;
    virtual std::u16string ReadWideString(std::string_view section, std::string_view key, std::u16string_view def) = 0;
    virtual void WriteWideString(std::string_view section, std::string_view key, std::u16string_view text) = 0;
    virtual void DeleteWideString(std::string_view section, std::string_view prefix) = 0;
    // The target gets as many lines as the default list: translated where there are, else the default's.
    virtual void ReadStrings(std::string_view section, std::string_view key, const std::vector<std::string>* def,
                             std::vector<std::string>& target) = 0;
    virtual void WriteStrings(std::string_view section, std::string_view key, const std::vector<std::string>& lines) = 0;
    virtual void DeleteStrings(std::string_view section, std::string_view key) = 0;

    // The wide reading of a value: UTF-8 after the byte-order mark, else the code page.
    std::u16string DecodeValue(std::string_view value) const;
    // A list read as wide texts, by the rules of ReadStrings.
    void ReadWideStrings(std::string_view section, std::string_view key, const std::vector<std::u16string>* def,
                         std::vector<std::u16string>& target);
    // The wide text of a key, or nothing when the key is absent.
    std::optional<std::u16string> FindWideString(std::string_view section, std::string_view key);

protected:
    // The values of key.ItemN in number order.
    virtual std::vector<std::string> ReadItemValues(std::string_view section, std::string_view key) = 0;

private:
    std::string FLanguageName;
};

class TtlQBLanguageSourceIniFile : public TtlQBLanguageSourceBase {
public:
    using TtlQBLanguageSourceBase::TtlQBLanguageSourceBase;
    TtlMemIniFile& IniFile() { return FIniFile; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) override;
    void WriteString(std::string_view section, std::string_view key, std::string_view text) override;
    void DeleteKey(std::string_view section, std::string_view prefix) override;
    std::u16string ReadWideString(std::string_view section, std::string_view key, std::u16string_view def) override;
    void WriteWideString(std::string_view section, std::string_view key, std::u16string_view text) override;
    void DeleteWideString(std::string_view section, std::string_view prefix) override;
    void ReadStrings(std::string_view section, std::string_view key, const std::vector<std::string>* def,
                     std::vector<std::string>& target) override;
    void WriteStrings(std::string_view section, std::string_view key, const std::vector<std::string>& lines) override;
    void DeleteStrings(std::string_view section, std::string_view key) override;

protected:
    std::vector<std::string> ReadItemValues(std::string_view section, std::string_view key) override;

private:
    TtlMemIniFile FIniFile;
};

// Language texts built into the program, found by resource name and type ("LANGUAGE").
// English ships; further texts can be added (a later registration of a name replaces it).
void RegisterLanguageResource(std::string name, std::string type, std::string text);
std::optional<std::string_view> FindLanguageResource(std::string_view name, std::string_view type);

// A language read from the program's own texts.
class TtlQBLanguageSourceResource : public TtlQBLanguageSourceIniFile {
public:
    // Raises ETlQBResourceNotFound when the program has no such text.
    TtlQBLanguageSourceResource(std::string languageName, std::string_view resourceName, std::string_view resourceType);
};

// The languages the builder knows, in registration order, with their resource names.
struct TtlQBBuiltInLanguage {
    const char* DisplayName;
    const char* ResourceName;
};
const std::vector<TtlQBBuiltInLanguage>& BuiltInLanguages();

} // namespace orvex
