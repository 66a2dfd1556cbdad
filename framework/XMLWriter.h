#pragma once
// Writer and tolerant reader of the stored-file XML dialect: a declaration line, one root
// element "Root", nested elements holding either a text or further elements, CR LF line ends,
// two blanks of indentation per level, and only the escapes &amp; &gt; &lt;.
#include "platform/base/Exception.h"

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvex {

class TXMLWriter {
public:
    explicit TXMLWriter(std::ostream& stream);
    virtual ~TXMLWriter() = default;

    std::string RootName = "Root";
    bool Indent = true;

    // The declaration line and the root start tag.
    void BeginDocument() { WriteHeader(); }
    void WriteHeader();
    void OpenElement(const std::string& name);
    // One line: start tag, escaped text, end tag.
    void WriteElement(const std::string& name, const std::string& text);
    // Closes the innermost open element; nothing when none is open.
    void CloseElement();
    // Closes every open element, the root included.
    void CloseAll();
    void WriteLine(const std::string& text);
    void WriteText(const std::string& text);
    int Depth() const { return static_cast<int>(FOpen.size()); }

protected:
    std::string IndentText() const;

private:
    std::ostream& FStream;
    std::vector<std::string> FOpen;
};

// One element of a read document.
class TXMLNode {
public:
    TXMLNode(std::string name, TXMLNode* parent) : FName(std::move(name)), FParent(parent) {}
    ~TXMLNode();
    TXMLNode(const TXMLNode&) = delete;
    TXMLNode& operator=(const TXMLNode&) = delete;

    const std::string& Name() const { return FName; }
    const std::string& Text() const { return FText; }
    bool HasText() const { return FHasText; }
    TXMLNode* Parent() const { return FParent; }
    // The line of the element's start tag in the document read (0 when built otherwise).
    int Line() const { return FLine; }
    void SetLine(int line) { FLine = line; }
    // Whether a section or value lookup of the reader has found this element.
    bool WasRead() const { return FRead; }
    void MarkRead() const { FRead = true; }

    TXMLNode& AddChild(const std::string& name) { return NewChild(name, std::string(), false); }
    TXMLNode& AddTextChild(const std::string& name, std::string text) { return NewChild(name, std::move(text), true); }
    // Letter case ignored; the last of several children of one name; null when absent.
    TXMLNode* FindChild(const std::string& name) const;
    TXMLNode& ChildAt(int index) const { return *FChildren.at(static_cast<std::size_t>(index)); }
    int Count() const { return static_cast<int>(FChildren.size()); }
    void DeleteChild(int index);
    void Clear();

private:
    TXMLNode& NewChild(const std::string& name, std::string text, bool hasText);

    std::string FName;
    std::string FText;
    bool FHasText = false;
    int FLine = 0;
    mutable bool FRead = false;
    TXMLNode* FParent;
    std::vector<std::unique_ptr<TXMLNode>> FChildren;
    // Lower-case name -> last child, built at the first lookup among many children: most
    // elements hold a text or a few values, which a scan finds sooner than a hash. A tree is
    // read by one thread.
    mutable std::unordered_map<std::string, std::size_t> FIndex;
    mutable bool FIndexed = false;
};

class EXMLReaderException : public Exception {
public:
    EXMLReaderException(const std::string& message, std::string text, int line, int position)
        : Exception(message), FText(std::move(text)), FLine(line), FPosition(position) {}
    const std::string& Text() const { return FText; }
    int Line() const { return FLine; }
    int Position() const { return FPosition; }

private:
    std::string FText;
    int FLine;
    int FPosition;
};

// "Wrong char "%s" in line %d at position %d."
class EXMLReaderWrongChar : public EXMLReaderException {
public:
    EXMLReaderWrongChar(const std::string& text, int line, int position);
    static std::string GetMessageFormat();
};

// "Wrong element "%s" in line %d at position %d."
class EXMLReaderWrongElement : public EXMLReaderException {
public:
    EXMLReaderWrongElement(const std::string& text, int line, int position);
    static std::string GetMessageFormat();
};

// "The document ends in line %d before its element "%s" is closed." A document cut short
// (a project file half written) would otherwise load as a different, smaller document.
class EXMLReaderTruncated : public EXMLReaderException {
public:
    EXMLReaderTruncated(const std::string& element, int line);
    static std::string GetMessageFormat();
};

// "The root element "%s" in line %d carries attributes; documents of this format have none."
// Such a root (another version of the format) would otherwise be skipped with everything in it.
class EXMLReaderRootAttributes : public EXMLReaderException {
public:
    EXMLReaderRootAttributes(const std::string& tag, int line);
    static std::string GetMessageFormat();
};

// Builds a node tree from a stream, refusing a document whose root element is never closed,
// then answers values through a read cursor that sections move.
class TXMLReader {
public:
    explicit TXMLReader(std::istream& stream);
    virtual ~TXMLReader() = default;

    std::string RootName = "Root";

    // Reads the stream from its position to its end; leaves the read cursor on the root.
    // Nothing is changed when the stream holds no data.
    void Parse();
    bool OpenSection(const std::string& name);
    void CloseSection();
    // Answers whether the element exists; its text, and whether it was written without text.
    bool ReadValue(const std::string& name, std::string& text, bool& noText) const;

    TXMLNode& Root() { return FRoot; }
    TXMLNode* Current() const { return FReadCursor; }

private:
    struct EndOfData {};
    char Cur() const { return FData[FIndex]; }
    void Advance();
    void SkipBlanks();
    // The tag text; sets FLastTag when its ">" is the last character of the data.
    std::string ReadTag();
    std::string ReadText();
    // An element's text up to the next tag: escapes decoded, CDATA sections taken as written.
    std::string ReadContent();
    bool At(std::string_view text) const;
    void SkipTo(std::size_t index);
    // Steps to `index` (before the last character) counting lines and positions as Advance does.
    void StepTo(std::size_t index);
    std::string CharAt(std::size_t index) const;

    std::istream& FStream;
    std::string FData;
    std::size_t FIndex = 0;
    int FLine = 1;
    int FPosition = 1;
    bool FLastTag = false;
    TXMLNode FRoot{"Root", nullptr};
    TXMLNode* FBuildCursor = nullptr;
    TXMLNode* FReadCursor = nullptr;
};

} // namespace orvex
