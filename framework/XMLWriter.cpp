/*
 * Writes and reads the XML dialect of the stored files. The writer keeps a stack of open element
 * names, which gives both the indentation and the end tags. The reader loads the whole stream into
 * memory and builds a tree of nodes, with one cursor for the element being built and another for
 * the section being read. Parse must have run before sections and values are looked up. Documents
 * that break the dialect are refused with an exception that gives the line.
 */
#include "framework/XMLWriter.h"
#include "framework/XMLReaderErrors.h"
#include "platform/base/TextChecks.h"

#include "framework/NamedStrings.h"
#include "framework/XMLFunx.h"
#include "platform/base/Utf.h"

#include <iterator>

namespace orvex {

namespace {
std::string CantCloseNode() { return GetNamedString("sXMLCantCloseNode", "Internal error: Can't close node!"); }
std::string NoOpenedNode() { return GetNamedString("sXMLNoOpenedNode", "Internal error: FCurrentOpenedNode is nil!!!"); }

// Lower-cases ASCII letters only, so that the index below finds the same names as the
// SameTextAscii scan used for short child lists.
std::string Key(const std::string& name) { return AsciiLower(name); }
} // namespace

// ---- writer

TXMLWriter::TXMLWriter(std::ostream& stream) : FStream(stream) {}

void TXMLWriter::WriteHeader()
{
    WriteLine("<?xml version=\"1.0\" standalone =\"yes\"?>");
    // The root stays open after this, so what is written next is nested in it until CloseElement
    // or CloseAll ends it.
    OpenElement(RootName);
}

void TXMLWriter::OpenElement(const std::string& name)
{
    WriteLine("<" + name + ">");
    // Pushed only after the start tag is written, so the tag takes its parent's indentation and
    // the content one step more. With one element open a new tag gets 2 spaces, and its children
    // get 4.
    FOpen.push_back(name);
}

void TXMLWriter::WriteElement(const std::string& name, const std::string& text)
{
    // Start tag, text and end tag share one line, so indentation adds no blanks to the value. Only
    // the text is escaped; the name goes out as given.
    WriteLine("<" + name + ">" + EscapeXMLText(text) + "</" + name + ">");
}

void TXMLWriter::CloseElement()
{
    if (FOpen.empty()) return;
    std::string name = std::move(FOpen.back());
    // Popped before writing, so the end tag lines up with its start tag.
    FOpen.pop_back();
    WriteLine("</" + name + ">");
}

void TXMLWriter::CloseAll()
{
    while (!FOpen.empty()) CloseElement();
}

void TXMLWriter::WriteLine(const std::string& text)
{
    WriteText(text + "\r\n");
}

void TXMLWriter::WriteText(const std::string& text)
{
    if (text.empty()) return;
    std::string line = Indent ? IndentText() + text : text;
    FStream.write(line.data(), static_cast<std::streamsize>(line.size()));
}

std::string TXMLWriter::IndentText() const
{
    return std::string(FOpen.size() * 2, ' ');
}

// ---- nodes

TXMLNode& TXMLNode::NewChild(const std::string& name, std::string text, bool hasText)
{
    // The node is owned by this list and holds a plain pointer back to its parent. Being allocated
    // on its own, it keeps its address when the list grows, which the reader's cursors depend on.
    auto node = std::make_unique<TXMLNode>(name, this);
    node->FText = std::move(text);
    node->FHasText = hasText;
    FChildren.push_back(std::move(node));
    // An index already built is kept current; a repeated name overwrites the older entry, so the
    // last one still wins.
    if (FIndexed)
        FIndex[Key(name)] = FChildren.size() - 1;
    return *FChildren.back();
}

TXMLNode* TXMLNode::FindChild(const std::string& name) const
{
    // Up to 16 children are scanned from the back, so the last of a repeated name is found first.
    // From 17 on an index is built at the first lookup; its forward loop overwrites earlier
    // entries and gives the same answer. A lookup can therefore change the node although the
    // method is const.
    constexpr std::size_t scanLimit = 16;
    if (FChildren.size() <= scanLimit) {
        for (std::size_t i = FChildren.size(); i-- > 0;) {
            const std::string& own = FChildren[i]->FName;
            if (own.size() == name.size() && (own == name || SameTextAscii(own, name)))
                return FChildren[i].get();
        }
        return nullptr;
    }
    if (!FIndexed) {
        FIndex.clear();
        for (std::size_t i = 0; i < FChildren.size(); ++i) FIndex[Key(FChildren[i]->FName)] = i;
        FIndexed = true;
    }
    auto it = FIndex.find(Key(name));
    return it == FIndex.end() ? nullptr : FChildren[it->second].get();
}

TXMLNode::~TXMLNode() { Clear(); }

void TXMLNode::DeleteChild(int index)
{
    FChildren.erase(FChildren.begin() + index);
    // Positions behind the deleted child have shifted, so the index is dropped and rebuilt by the
    // next lookup that needs it. The given index must be that of an existing child.
    FIndex.clear();
    FIndexed = false;
}

void TXMLNode::Clear()
{
    // Freed without recursion: a damaged file nested a million levels deep must not exhaust
    // the stack. Each node leaves this loop without children, so its own destructor is flat.
    std::vector<std::unique_ptr<TXMLNode>> pending = std::move(FChildren);
    FChildren.clear();
    FIndex.clear();
    FIndexed = false;
    while (!pending.empty()) {
        std::unique_ptr<TXMLNode> node = std::move(pending.back());
        pending.pop_back();
        // The children move to the work list before their parent is freed at the end of this pass.
        // If A holds B and B holds C, the list goes from A to B to C, and each is freed already
        // empty.
        for (auto& child : node->FChildren) pending.push_back(std::move(child));
        node->FChildren.clear();
    }
}

// ---- reader errors

EXMLReaderWrongChar::EXMLReaderWrongChar(const std::string& text, int line, int position)
    : EXMLReaderException(FormatText(GetMessageFormat(), text, line, position), text, line, position)
{
}

std::string EXMLReaderWrongChar::GetMessageFormat()
{
    return GetNamedString("sXMLWrongChar", "Wrong char \"%s\" in line %d at position %d.");
}

EXMLReaderWrongElement::EXMLReaderWrongElement(const std::string& text, int line, int position)
    : EXMLReaderException(FormatText(GetMessageFormat(), text, line, position), text, line, position)
{
}

std::string EXMLReaderWrongElement::GetMessageFormat()
{
    return GetNamedString("sXMLWrongElement", "Wrong element \"%s\" in line %d at position %d.");
}

// Here the line comes before the element, in the order of %d and %s in the format; the other
// messages name the element first. The -1 takes the place of the position, which this message does
// not give.
EXMLReaderTruncated::EXMLReaderTruncated(const std::string& element, int line)
    : EXMLReaderException(FormatText(GetMessageFormat(), line, element), element, line, -1)
{
}

std::string EXMLReaderTruncated::GetMessageFormat()
{
    return GetNamedString("sXMLTruncated", "The document ends in line %d before its element \"%s\" is closed.");
}

EXMLReaderRootAttributes::EXMLReaderRootAttributes(const std::string& tag, int line)
    : EXMLReaderException(FormatText(GetMessageFormat(), tag, line), tag, line, -1)
{
}

std::string EXMLReaderRootAttributes::GetMessageFormat()
{
    return GetNamedString("sXMLRootAttributes",
                          "The root element \"%s\" in line %d carries attributes; documents of this format have none.");
}

// The message shows both names through ShowControlChars, while the base class receives the entity
// as it was found.
EXMLReaderUndefinedEntity::EXMLReaderUndefinedEntity(const std::string& entity, const std::string& element, int line)
    : EXMLReaderException(FormatText(GetMessageFormat(), ShowControlChars(entity), ShowControlChars(element), line), entity,
                          line, -1)
{
}

std::string EXMLReaderUndefinedEntity::GetMessageFormat()
{
    return GetNamedString("sXMLUndefinedEntity",
                          "The entity \"%s\" in element \"%s\" in line %d is not defined; documents of this format "
                          "know only &amp; &lt; &gt; &apos; &quot; and character references.");
}

EXMLReaderOutsideRoot::EXMLReaderOutsideRoot(const std::string& tag, int line, const std::string& root)
    : EXMLReaderException(FormatText(GetMessageFormat(), ShowControlChars(tag), line, root), tag, line, -1)
{
}

std::string EXMLReaderOutsideRoot::GetMessageFormat()
{
    return GetNamedString("sXMLOutsideRoot",
                          "The element \"%s\" in line %d stands outside the root element \"%s\"; a document of this "
                          "format has one root element and nothing beside it.");
}

// ---- reader

TXMLReader::TXMLReader(std::istream& stream) : FStream(stream) {}

void TXMLReader::Advance()
{
    // The last character is never stepped over: running out of data ends the parse.
    if (FIndex + 1 >= FData.size()) throw EndOfData{};
    // Thanks to the check above, the byte at FIndex + 1 exists. A character is counted when the
    // step leaves its last byte: for a two-byte "é" the first step lands on a continuation byte
    // and adds nothing, the second adds 1.
    if (FData[FIndex] == '\n') {
        ++FLine;
        FPosition = 1;
    } else if ((static_cast<unsigned char>(FData[FIndex + 1]) & 0xC0) != 0x80) {
        ++FPosition; // positions count characters, not the bytes inside one UTF-8 character
    }
    ++FIndex;
}

void TXMLReader::SkipBlanks()
{
    while (static_cast<unsigned char>(Cur()) <= ' ') Advance();
}

void TXMLReader::StepTo(std::size_t index)
{
    // Counts lines and positions as Advance does but without its end check, so the index may be at
    // most that of the last byte. Callers pass a position that was found, or FData.size() - 1.
    for (; FIndex < index; ++FIndex) {
        if (FData[FIndex] == '\n') {
            ++FLine;
            FPosition = 1;
        } else if ((static_cast<unsigned char>(FData[FIndex + 1]) & 0xC0) != 0x80) {
            ++FPosition;
        }
    }
}

std::string TXMLReader::ReadTag()
{
    Advance(); // "<"
    const std::size_t start = FIndex;
    const std::size_t end = FData.find('>', start);
    if (end == std::string::npos) {
        // Moves to the last byte first, so that the line in the error is the one where the data
        // ends.
        StepTo(FData.size() - 1);
        throw EndOfData{};
    }
    StepTo(end);
    std::string tag(FData, start, end - start);
    // When ">" is the last byte, FIndex has to stay on it. The flag tells the parse loops so
    // before they look at Cur() again and take that ">" for stray text.
    if (FIndex + 1 >= FData.size())
        FLastTag = true; // complete, and nothing after it
    else
        Advance(); // ">"
    return tag;
}

std::string TXMLReader::ReadText()
{
    std::string text;
    while (Cur() != '<') {
        text += Cur();
        Advance();
    }
    return text;
}

std::string TXMLReader::CharAt(std::size_t index) const
{
    // Takes in the continuation bytes, so that an error message shows a whole UTF-8 character and
    // not a piece of one.
    std::size_t end = index + 1;
    while (end < FData.size() && (static_cast<unsigned char>(FData[end]) & 0xC0) == 0x80) ++end;
    return FData.substr(index, end - index);
}

namespace {


// An entity reference that none of the known escapes matched ("&nosuch;").
struct TUndefinedEntity {
    // Parse catches this and adds the element's name and line, which the unescaping code does not
    // know.
    std::string Entity;
};

// "&name;" at i: a name (letters, digits, "_", "-", ".", ":", not starting with a digit, "-" or
// ".") and its ";"; 0 when the text there is not an entity reference.
std::size_t EntityReferenceAt(std::string_view text, std::size_t i)
{
    std::size_t j = i + 1;
    auto nameChar = [](char c, bool first) {
        // Bytes from 0x80 up count as letters, so a name with non-ASCII characters is taken whole.
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
                            static_cast<unsigned char>(c) >= 0x80;
        return letter || (!first && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
    };
    while (j < text.size() && nameChar(text[j], j == i + 1))
        ++j;
    // The length includes "&" and ";": for "&nosuch;" at i = 0, j stops at 7 and 8 is returned. In
    // "& b;" no name character follows the "&", so the result is 0.
    return j > i + 1 && j < text.size() && text[j] == ';' ? j + 1 - i : 0;
}

// The escapes a hand-edited file may hold besides the writer's three: "&apos;", "&quot;" and
// character references. One pass, so "&amp;lt;" stays "&lt;"; a lone "&" is copied as it
// stands, and any other entity reference ("&nosuch;") is refused (TUndefinedEntity).
void AppendUnescaped(std::string_view text, std::string& out)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, amp - i));
        i = amp;
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"&amp;", '&'}, {"&gt;", '>'}, {"&lt;", '<'}, {"&apos;", '\''}, {"&quot;", '"'}};
        bool done = false;
        for (const auto& [entity, c] : kNamed)
            if (text.substr(i, entity.size()) == entity) {
                out += c;
                i += entity.size();
                done = true;
                break;
            }
        if (done)
            continue;
        if (text.substr(i, 2) == "&#") {
            const bool hex = text.substr(i, 3) == "&#x" || text.substr(i, 3) == "&#X";
            std::size_t j = i + (hex ? 3 : 2);
            std::uint32_t cp = 0;
            std::size_t digits = 0;
            // Eight digits at most keep cp within 32 bits, in hexadecimal too. In a longer
            // reference the next character is a digit and not ";", so it is not decoded.
            while (j < text.size() && digits < 8) {
                const char d = text[j];
                int v = d >= '0' && d <= '9' ? d - '0' : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                                                      : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
                if (v < 0)
                    break;
                cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
                ++digits;
                ++j;
            }
            // Zero, surrogates and values above 0x10FFFF are not decoded. "&#x41;" gives 4 * 16 +
            // 1 = 65, the letter A, while "&#0;" goes on to the code below, where "#" is no name
            // character, and stays in the text as it stands.
            if (digits > 0 && j < text.size() && text[j] == ';' && cp != 0 && cp <= 0x10FFFF &&
                !(cp >= 0xD800 && cp <= 0xDFFF)) {
                AppendUtf8(out, cp);
                i = j + 1;
                continue;
            }
        }
        if (const std::size_t length = EntityReferenceAt(text, i))
            throw TUndefinedEntity{std::string(text.substr(i, length))};
        out += '&';
        ++i;
    }
}

} // namespace

bool TXMLReader::At(std::string_view text) const { return FData.compare(FIndex, text.size(), text) == 0; }

// Steps to `index`; one that is the end of the data ends the document there.
void TXMLReader::SkipTo(std::size_t index)
{
    // Unlike StepTo, this accepts an index equal to the data's size, as when a comment ends the
    // data: it stops on the last byte and sets FLastTag.
    while (FIndex < index) {
        if (FIndex + 1 >= FData.size()) {
            FLastTag = true;
            return;
        }
        Advance();
    }
}

std::string TXMLReader::ReadContent()
{
    std::string text, pending;
    for (;;) {
        if (Cur() == '<') {
            if (!At("<![CDATA["))
                break;
            // Text gathered so far is decoded before the CDATA content is added raw. "a&lt;"
            // followed by a CDATA section holding "&lt;" gives "a<&lt;". Decoding both together
            // would change the CDATA part as well.
            AppendUnescaped(pending, text);
            pending.clear();
            const std::size_t end = FData.find("]]>", FIndex + 9);
            if (end == std::string::npos)
                throw EndOfData{};
            text.append(FData, FIndex + 9, end - FIndex - 9);
            SkipTo(end + 3);
            // Nothing follows the CDATA section, so the end tag of the element cannot come any
            // more.
            if (FLastTag)
                throw EndOfData{};
            continue;
        }
        const std::size_t next = FData.find('<', FIndex);
        if (next == std::string::npos) {
            StepTo(FData.size() - 1);
            throw EndOfData{};
        }
        pending.append(FData, FIndex, next - FIndex);
        StepTo(next);
    }
    AppendUnescaped(pending, text);
    return text;
}

void TXMLReader::Parse()
{
    FLine = 1;
    FPosition = 1;
    FIndex = 0;
    FData.clear();
    if (std::streambuf* buffer = FStream.rdbuf()) {
        char block[65536];
        for (std::streamsize got; (got = buffer->sgetn(block, sizeof block)) > 0;)
            FData.append(block, static_cast<std::size_t>(got));
    }
    // A UTF-8 byte-order mark is not text before the first tag.
    if (FData.compare(0, 3, "\xEF\xBB\xBF") == 0)
        FData.erase(0, 3);
    if (FData.empty()) return;

    FRoot.Clear();
    // FRoot stands for the root element itself: the root tag creates no node, and its children are
    // added directly to FRoot. Both cursors start there.
    FBuildCursor = &FRoot;
    FReadCursor = &FRoot;
    FLastTag = false;
    bool rootFound = false;
    std::string openText; // an element whose text is being read
    auto checkNothingAfterRoot = [this] {
        // Blanks, comments and declarations may follow the root; an element may not (a second
        // root, or a document pasted after this one).
        try {
            for (;;) {
                // Tested before Cur() is looked at, because FIndex may still be on the final ">"
                // of the root's end tag or of a comment.
                if (FLastTag)
                    return;
                SkipBlanks();
                if (Cur() != '<')
                    throw EXMLReaderWrongChar(CharAt(FIndex), FLine, FPosition);
                if (At("<!--")) {
                    const std::size_t end = FData.find("-->", FIndex + 4);
                    if (end == std::string::npos)
                        return;
                    SkipTo(end + 3);
                    continue;
                }
                const int tagLine = FLine;
                const std::string tag = ReadTag();
                if (!tag.empty() && tag[0] != '?' && tag[0] != '!')
                    throw EXMLReaderOutsideRoot(tag[0] == '/' ? tag.substr(1) : tag, tagLine, RootName);
            }
        } catch (const EndOfData&) {
            // the end of the data after the root: the document is whole
        }
    };
    try {
        for (;;) {
            // Data that ends after a complete tag goes the same way as data cut inside one; the
            // handler at the end decides between an empty document and a truncated one.
            if (FLastTag)
                throw EndOfData{};
            SkipBlanks();
            // Only tags are expected here, since ReadContent takes the text directly after a start
            // tag. Text after an end tag or a comment is therefore refused.
            if (Cur() != '<') throw EXMLReaderWrongChar(CharAt(FIndex), FLine, FPosition);
            if (At("<!--")) {
                // A comment is skipped whole ("-->" ends it, whatever ">" it holds).
                const std::size_t end = FData.find("-->", FIndex + 4);
                if (end == std::string::npos)
                    throw EndOfData{};
                SkipTo(end + 3);
                continue;
            }
            const int tagLine = FLine, tagPosition = FPosition;
            std::string tag = ReadTag();
            if (tag.empty()) throw EXMLReaderWrongElement("<>", tagLine, tagPosition);
            const bool selfClosing = tag.back() == '/' && tag[0] != '/';
            if (selfClosing) {
                // An element without content ("<A/>", "<A />"): open and closed at once.
                tag.pop_back();
                // For "<A />" the tag is "A /"; dropping the slash and then the blank leaves "A".
                // A tag of only blanks and a slash ends up empty and is refused below.
                while (!tag.empty() && static_cast<unsigned char>(tag.back()) <= ' ')
                    tag.pop_back();
                if (tag.empty()) throw EXMLReaderWrongElement("</>", tagLine, tagPosition);
            }
            if (tag[0] == '?' || tag[0] == '!') {
                // Declarations and processing instructions carry no values.
            } else if (tag[0] != '/') {
                if (!rootFound) {
                    rootFound = SameTextAscii(tag, RootName);
                    // ReadTag returns attributes as part of the tag. If the tag starts with the
                    // root's name and a blank, the error speaks of attributes and not of a foreign
                    // element.
                    if (!rootFound && tag.size() > RootName.size() &&
                        static_cast<unsigned char>(tag[RootName.size()]) <= ' ' &&
                        SameTextAscii(std::string_view(tag).substr(0, RootName.size()), RootName))
                        throw EXMLReaderRootAttributes(tag, tagLine);
                    if (!rootFound)
                        throw EXMLReaderOutsideRoot(tag, tagLine, RootName);
                    if (rootFound && selfClosing)
                        break; // an empty document
                } else if (selfClosing) {
                    // The cursor stays on the parent, because no end tag will follow to bring it
                    // back.
                    FBuildCursor->AddChild(tag).SetLine(tagLine);
                } else if (Cur() == '<' && !At("<![CDATA[")) {
                    FBuildCursor = &FBuildCursor->AddChild(tag);
                    FBuildCursor->SetLine(tagLine);
                } else {
                    // The node is created only after its content has been read, so the name is
                    // kept here for the truncation error in case the data ends in between.
                    openText = tag;
                    std::string text;
                    try {
                        text = ReadContent();
                    } catch (const TUndefinedEntity& undefined) {
                        throw EXMLReaderUndefinedEntity(undefined.Entity, tag, tagLine);
                    }
                    openText.clear();
                    // Indented sections come this way too: the line break and blanks before the
                    // first child become the section's text. The cursor moves into the new node,
                    // so that the child is still added beneath it.
                    FBuildCursor = &FBuildCursor->AddTextChild(tag, std::move(text));
                    FBuildCursor->SetLine(tagLine);
                }
            } else if (rootFound) {
                const std::string_view name = std::string_view(tag).substr(1);
                if (SameTextAscii(name, RootName)) {
                    checkNothingAfterRoot();
                    break;
                }
                // An end tag must match the innermost open element, ignoring ASCII case.
                // Attributes stay in an element's name, so a start tag "A x=1" is not closed by
                // "/A" and ends in this error.
                if (FBuildCursor == &FRoot || !SameTextAscii(FBuildCursor->Name(), name))
                    throw EXMLReaderWrongElement(std::string(name), tagLine, tagPosition);
                FBuildCursor = FBuildCursor->Parent();
            }
        }
    } catch (const EndOfData&) {
        // A document cut before its root element closes is refused, naming the innermost
        // element left open; data without a root element loads as an empty document.
        if (rootFound)
            throw EXMLReaderTruncated(!openText.empty()         ? openText
                                      : FBuildCursor == &FRoot ? RootName
                                                               : FBuildCursor->Name(),
                                      FLine);
    }
}

bool TXMLReader::OpenSection(const std::string& name)
{
    if (!FReadCursor) return false;
    TXMLNode* child = FReadCursor->FindChild(name);
    if (!child) return false;
    // The mark is what the storage later uses to tell read elements from unread ones; without it
    // the whole section would be listed as unread.
    child->MarkRead();
    FReadCursor = child;
    return true;
}

void TXMLReader::CloseSection()
{
    // Closing more sections than were opened throws here, so the cursor cannot leave the tree.
    if (!FReadCursor || FReadCursor == &FRoot || !FReadCursor->Parent()) throw Exception(CantCloseNode());
    FReadCursor = FReadCursor->Parent();
}

bool TXMLReader::ReadValue(const std::string& name, std::string& text, bool& noText) const
{
    if (!FReadCursor) throw Exception(NoOpenedNode());
    // The outputs are reset before the lookup, so a missing element returns false with empty text
    // and noText false. The cursor does not move; only the element's read mark changes.
    text.clear();
    noText = false;
    const TXMLNode* child = FReadCursor->FindChild(name);
    if (!child) return false;
    child->MarkRead();
    text = child->Text();
    // Lets the caller tell an element without text from a missing one; the number readers turn it
    // into zero.
    noText = !child->HasText();
    return true;
}

} // namespace orvex
