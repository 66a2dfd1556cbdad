/*
 * Connects the property storage to the XML reader and writer. A load parses the whole document
 * into a tree, lets Load pull values out of it by name, and then lists the elements that were
 * never asked for. A save runs Save against a writer; for a file, the document is first built in
 * memory and then put in place. The reader and writer are locals of the stream methods, so the
 * section and value methods work only while one of these is running.
 */
#include "framework/XMLStorage.h"

#include "framework/NamedStrings.h"
#include "platform/registry/SafeFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <sstream>

namespace orvex {

ORVEX_PUBLISHED(TXMLStorage)

namespace {
// Restores a pointer member on every way out.
template <class T>
struct ScopedPointer {
    // The slot goes back to null, not to an earlier value, so a load must not start another load
    // on the same object, nor a save another save.
    T*& slot;
    ScopedPointer(T*& s, T* value) : slot(s) { slot = value; }
    ~ScopedPointer() { slot = nullptr; }
};

// Walks the read part of the tree without recursion (a damaged file may nest deeply).
void CollectUnread(const TXMLNode& root, std::vector<TXMLStorage::TUnreadElement>& unread)
{
    std::vector<const TXMLNode*> pending{&root};
    while (!pending.empty()) {
        const TXMLNode* node = pending.back();
        pending.pop_back();
        for (int i = 0; i < node->Count(); ++i) {
            const TXMLNode& child = node->ChildAt(i);
            if (child.WasRead()) {
                pending.push_back(&child);
                continue;
            }
            const TXMLNode* last = node->FindChild(child.Name());
            unread.push_back({child.Name(), child.Line(), last != &child && last->WasRead() ? last->Line() : 0});
        }
    }
    // The stack visits branches out of document order, so the list is put back in line order here.
    std::sort(unread.begin(), unread.end(),
              [](const TXMLStorage::TUnreadElement& a, const TXMLStorage::TUnreadElement& b) { return a.Line < b.Line; });
}

} // namespace

std::string FloatToXMLText(double value)
{
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    // Also catches negative zero, which would otherwise come out as "-0".
    if (value == 0) return "0";
    // The shortest digits that read back to the same value, laid out as the stored files always
    // had them: plain for exponents -5..14, else mantissa and "E" exponent.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    auto e = sci.find('e');
    // The exponent is parsed as a number to lose its plus sign and leading zero: "e+03" becomes 3.
    int exponent = std::stoi(sci.substr(e + 1));
    std::string sign = sci[0] == '-' ? "-" : "";
    std::string digits;
    for (std::size_t i = sign.size(); i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    // Digits are placed by the exponent. 0.00012 has digits "12" and exponent -4, so three zeros
    // follow "0."; 1500 has "15" and 3, so two zeros are appended; 1234.5 has "12345" and 3, so
    // the point goes after four digits. 1e14 is still written plain, 1e15 becomes "1E15".
    if (exponent >= -5 && exponent < 15) {
        std::string text;
        if (exponent < 0) {
            text = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<int>(digits.size()) <= exponent + 1) {
            text = digits + std::string(static_cast<std::size_t>(exponent + 1) - digits.size(), '0');
        } else {
            text = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." + digits.substr(static_cast<std::size_t>(exponent + 1));
        }
        return sign + text;
    }
    std::string mantissa = digits.size() > 1 ? digits.substr(0, 1) + "." + digits.substr(1) : digits;
    return sign + mantissa + "E" + std::to_string(exponent);
}

TXMLWriter& TXMLStorage::Writer()
{
    if (!FWriter) throw Exception("Internal error: no XML writer is open");
    return *FWriter;
}

TXMLReader& TXMLStorage::Reader()
{
    if (!FReader) throw Exception(GetNamedString("sXMLNoOpenedNode", "Internal error: FCurrentOpenedNode is nil!!!"));
    return *FReader;
}

void TXMLStorage::LoadFromFile(const std::string& fileName)
{
    std::string data;
    try {
        data = ReadWholeFile(fileName);
    } catch (const EFileError& e) {
        throw EFOpenError(FormatNamedString("SFOpenErrorEx", "Cannot open file \"%s\". %s", fileName, e.Reason()));
    }
    std::istringstream stream(std::move(data));
    // Outside the try block, so the reader's own errors keep their type and are not turned into
    // EFOpenError.
    LoadFromStream(stream);
}

void TXMLStorage::LoadFromStream(std::istream& stream)
{
    TXMLReader reader(stream);
    ScopedPointer<TXMLReader> scope(FReader, &reader);
    // Cleared before parsing, so a refused document leaves an empty list and not the one of the
    // previous load.
    FUnread.clear();
    reader.Parse();
    AfterParse(reader);
    Load();
    // Must follow Load, because the read marks it looks at are set by the lookups Load makes, and
    // must come before the local reader and its tree are gone.
    CollectUnread(reader.Root(), FUnread);
    AfterLoad(reader);
}

void TXMLStorage::SaveToFile(const std::string& fileName)
{
    namespace fs = std::filesystem;
    std::ostringstream stream;
    // Rendered completely before the disk is touched: an exception from Save leaves both the
    // folders and the target file as they were.
    SaveToStream(stream);
    fs::path path(fileName);
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec)
            throw EFCreateError(FormatNamedString("SFCreateErrorEx", "Cannot create file \"%s\". %s", fileName, ec.message()));
    }
    try {
        WriteFileAtomically(path, stream.view());
    } catch (const EFileError& e) {
        throw EFCreateError(FormatNamedString("SFCreateErrorEx", "Cannot create file \"%s\". %s", fileName, e.Reason()));
    }
}

void TXMLStorage::SaveToStream(std::ostream& stream)
{
    TXMLWriter writer(stream);
    writer.Indent = Indent;
    ScopedPointer<TXMLWriter> scope(FWriter, &writer);
    writer.BeginDocument();
    try {
        Save();
    } catch (...) {
        writer.CloseAll(); // the end tags of every open section still get written
        throw;
    }
    writer.CloseAll();
}

void TXMLStorage::BeginWriteSection(const std::string& name) { Writer().OpenElement(name); }
// The name is ignored and the innermost open element is closed, so begin and end calls must nest
// strictly.
void TXMLStorage::EndWriteSection(const std::string&) { Writer().CloseElement(); }
// When this returns false the reader has not moved, so EndReadSection belongs only after a true
// result; otherwise it would leave the enclosing section.
bool TXMLStorage::BeginReadSection(const std::string& name) { return Reader().OpenSection(name); }
void TXMLStorage::EndReadSection(const std::string&) { Reader().CloseSection(); }

void TXMLStorage::WriteInteger(const std::string& name, std::int64_t value)
{
    Writer().WriteElement(name, std::to_string(value));
}

void TXMLStorage::WriteFloat(const std::string& name, double value)
{
    Writer().WriteElement(name, FloatToXMLText(value));
}

void TXMLStorage::WriteString(const std::string& name, const std::string& value)
{
    Writer().WriteElement(name, value);
}

bool TXMLStorage::ReadString(const std::string& name, std::string& value)
{
    bool noText = false;
    value.clear();
    // A missing element returns false with the value already emptied; an element without text
    // returns true and an empty string.
    return Reader().ReadValue(name, value, noText);
}

int TXMLStorage::SectionLine() const
{
    // Looks at FReader directly instead of through Reader(), so asking outside a load gives 0 and
    // not an exception.
    const TXMLNode* section = FReader ? FReader->Current() : nullptr;
    return section ? section->Line() : 0;
}

int TXMLStorage::ValueLine(const std::string& name) const
{
    const TXMLNode* section = FReader ? FReader->Current() : nullptr;
    // Uses the same lookup as reading but does not mark the element as read, so asking for a line
    // does not hide it from the unread list.
    const TXMLNode* value = section ? section->FindChild(name) : nullptr;
    return value ? value->Line() : 0;
}

bool TXMLStorage::ReadInteger(const std::string& name, std::int64_t& value)
{
    std::string text;
    bool noText = false;
    if (!Reader().ReadValue(name, text, noText)) return false;
    // An element that is present without text counts as a stored zero, unlike a missing one, which
    // leaves the value untouched.
    if (noText) {
        value = 0;
        return true;
    }
    try {
        value = TextToInt(text);
        return true;
    } catch (const Exception&) {
        NoteSkipped(name, text); // not a number: the property keeps its value
        return false;
    }
}

bool TXMLStorage::ReadFloat(const std::string& name, double& value)
{
    std::string text;
    bool noText = false;
    if (!Reader().ReadValue(name, text, noText)) return false;
    if (noText) {
        value = 0.0;
        return true;
    }
    try {
        value = TextToFloat(text);
        return true;
    } catch (const Exception&) {
        // As with integers, the element is already marked as read here, so it is reported as
        // skipped and not listed as unread.
        NoteSkipped(name, text);
        return false;
    }
}

} // namespace orvex
