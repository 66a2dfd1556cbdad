#pragma once
// DOM routines the metadata XML text and the query layout share.
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace orvex {

struct TtlMetadataXMLSettings {
    // The value written as the root's xsi:noNamespaceSchemaLocation (readers ignore it).
    static std::string SchemaLocation;
};

// A value element appended to parent: strings as they are, integers in decimal, Booleans 1/0.
pugi::xml_node CreateValueElement(pugi::xml_node parent, const char* tag, std::string_view value);
pugi::xml_node CreateValueElement(pugi::xml_node parent, const char* tag, std::u16string_view value);
pugi::xml_node CreateValueElement(pugi::xml_node parent, const char* tag, long long value);
pugi::xml_node CreateBoolElement(pugi::xml_node parent, const char* tag, bool value);
// The text of the first child element with that name; nothing when there is none.
std::optional<std::string> ReadChildValue(const pugi::xml_node& element, const char* tag);
// The first child node with that name when it is an element.
pugi::xml_node FindChildElement(const char* tag, const pugi::xml_node& element);
pugi::xml_node FindChildNode(const char* tag, const pugi::xml_node& element);
pugi::xml_node FindChildElementByAttribute(const char* tag, const char* attribute, std::string_view value,
                                           const pugi::xml_node& element);

} // namespace orvex
