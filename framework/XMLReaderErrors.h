#pragma once
// The reader's refusals of a document that holds more than the dialect allows (TXMLReader::Parse
// raises them): an undefined entity, an element outside the root.
#include "framework/XMLWriter.h"

#include <string>

namespace orvex {

// "The entity "%s" in element "%s" in line %d is not defined; documents of this format know only
// &amp; &lt; &gt; &apos; &quot; and character references." Kept as written, it would become part
// of a name or value.
class EXMLReaderUndefinedEntity : public EXMLReaderException {
public:
    EXMLReaderUndefinedEntity(const std::string& entity, const std::string& element, int line);
    static std::string GetMessageFormat();
};

// "The element "%s" in line %d stands outside the root element "%s"; a document of this format
// has one root element and nothing beside it." An element before the root, or a second root,
// would otherwise be skipped with everything in it.
class EXMLReaderOutsideRoot : public EXMLReaderException {
public:
    EXMLReaderOutsideRoot(const std::string& tag, int line, const std::string& root);
    static std::string GetMessageFormat();
};

} // namespace orvex
