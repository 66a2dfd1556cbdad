// The metadata XML text: element by element, written in a fixed order and read by lookup.
#include "platform/base/Exception.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/MetadataXML.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <pugixml.hpp>
#include <sstream>

namespace orvex {

// Turns the metadata tree into XML text and back. GetXML has the container write its settings and
// then its objects, each object writing its own fields and relations; SetXML clears the container,
// and LoadXMLDocument parses the text and hands the root to ReadFromXML, which creates the objects
// and lets each one read its element. Readers look children up by name, so the order of values
// inside an element does not matter to them. Text is UTF-16 in the model and UTF-8 in the DOM. A
// tag or default changed on one side has to be changed on the other too.
std::string TtlMetadataXMLSettings::SchemaLocation = "http://www.orvex.dev/schemas/qbmetadata.xsd";

// The other overloads and CreateBoolElement end here, so the text of a value element is set in one
// place.
pugi::xml_node CreateValueElement(pugi::xml_node parent, const char* tag, std::string_view value)
{
    pugi::xml_node element = parent.append_child(tag);
    // A string_view need not end in a zero, while pugixml wants a C string, hence the temporary
    // std::string.
    element.text().set(std::string(value).c_str());
    return element;
}

pugi::xml_node CreateValueElement(pugi::xml_node parent, const char* tag, std::u16string_view value)
{
    // The converted temporary lives until the end of the full expression, so the view into it
    // stays valid during the call.
    return CreateValueElement(parent, tag, std::string_view(U8(value)));
}

pugi::xml_node CreateValueElement(pugi::xml_node parent, const char* tag, long long value)
{
    return CreateValueElement(parent, tag, std::string_view(std::to_string(value)));
}

// The digits 1 and 0 are what BoolValue reads back as numbers, before it tries the words.
pugi::xml_node CreateBoolElement(pugi::xml_node parent, const char* tag, bool value)
{
    return CreateValueElement(parent, tag, std::string_view(value ? "1" : "0"));
}

// The optional keeps a missing element apart from an empty one. ReadInt, for instance, returns its
// default when the element is missing but raises on an empty element, because empty text is not a
// number.
std::optional<std::string> ReadChildValue(const pugi::xml_node& element, const char* tag)
{
    pugi::xml_node child = element.child(tag);
    if (!child)
        return std::nullopt;
    return std::string(child.child_value());
}

// Only the first node of that name is considered: if it is not an element the result is a null
// node, even when an element of the same name follows.
pugi::xml_node FindChildElement(const char* tag, const pugi::xml_node& element)
{
    pugi::xml_node node = FindChildNode(tag, element);
    return node.type() == pugi::node_element ? node : pugi::xml_node();
}

pugi::xml_node FindChildNode(const char* tag, const pugi::xml_node& element)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (std::strcmp(child.name(), tag) == 0)
            return child;
    return {};
}

// The attribute has to be present to match, so searching for an empty value does not find elements
// that lack the attribute. The first match in document order wins.
pugi::xml_node FindChildElementByAttribute(const char* tag, const char* attribute, std::string_view value,
                                           const pugi::xml_node& element)
{
    for (pugi::xml_node child = element.child(tag); child; child = child.next_sibling(tag))
        if (pugi::xml_attribute a = child.attribute(attribute); a && value == a.value())
            return child;
    return {};
}

namespace {

// Strips blanks and control characters from both ends; text made only of them becomes empty. The
// unsigned cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would
// otherwise be negative and be trimmed as well.
std::string Trimmed(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

// True only when the whole trimmed text is one number that fits a long long: " 12 " gives 12,
// while "12a", an empty text and an overflowing number give false. The caller may use value only
// after a true result, since "12a" has already stored 12 by the time the end check fails.
bool TryInteger(std::string_view text, long long& value)
{
    const std::string t = Trimmed(text);
    if (t.empty())
        return false;
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(begin, t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size();
}

[[noreturn]] void RaiseConversion(const char* type, const char* tag, std::string_view text)
{
    throw Exception::Fmt("Could not convert variant of type (String) into type ({}): \"{}\" in element \"{}\"", type,
                         text, tag);
}

// Text that is not a number raises an exception naming the element; it is not replaced by a
// default.
long long IntegerValue(const char* tag, const std::string& text)
{
    long long value = 0;
    if (!TryInteger(text, value))
        RaiseConversion("Integer", tag, text);
    return value;
}

// Numbers are tried first and any non-zero one is true, so "-1" reads as true. Otherwise only
// "true" and "false" are accepted, in any letter case and with blanks around them; other text
// raises.
bool BoolValue(const char* tag, const std::string& text)
{
    long long number = 0;
    if (TryInteger(text, number))
        return number != 0;
    std::string lower = Trimmed(text);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower == "true")
        return true;
    if (lower == "false")
        return false;
    RaiseConversion("Boolean", tag, text);
}

// Missing and empty elements both give an empty string here. Callers that must tell them apart use
// ReadChildValue directly.
std::u16string ReadString(const pugi::xml_node& element, const char* tag)
{
    std::optional<std::string> value = ReadChildValue(element, tag);
    return value ? U16(*value) : std::u16string();
}

// The default covers a missing element only. An element that is present must hold a number, or the
// read ends with an exception.
int ReadInt(const pugi::xml_node& element, const char* tag, int missing)
{
    std::optional<std::string> value = ReadChildValue(element, tag);
    return value ? static_cast<int>(IntegerValue(tag, *value)) : missing;
}

bool ReadBool(const pugi::xml_node& element, const char* tag, bool missing)
{
    std::optional<std::string> value = ReadChildValue(element, tag);
    return value ? BoolValue(tag, *value) : missing;
}

std::uint8_t OrdinalOrUnknown(long long value)
{
    // Only the 8-bit range can be held; other numbers from a foreign file read as unknown.
    return value >= 0 && value <= 255 ? static_cast<std::uint8_t>(value) : std::uint8_t{ftUnknown};
}

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
}

// The platform attribute decides how the text is understood, compared without regard to ASCII
// case. Text that does not suit the named platform yields a lookup result or ftUnknown, not an
// exception, so a foreign type does not stop the load.
std::uint8_t ReadFieldType(const pugi::xml_node& element)
{
    pugi::xml_node type = element.child("type");
    if (!type)
        return ftUnknown;
    const std::string text = type.child_value();
    const std::string platform = LowerAscii(type.attribute("platform").value());
    long long number = 0;
    const bool isNumber = TryInteger(text, number);
    // This is the mark TtlMetadataField writes, so a saved ordinal such as 3 comes back as 3
    // without passing through a lookup table.
    if (platform == "delphi")
        return isNumber ? OrdinalOrUnknown(number) : std::uint8_t{ftUnknown};
    if (platform == "net")
        return FieldTypeFromPlatformTypeName(U16(text));
    // The range is checked before the cast, since a number such as 4294967296 would otherwise wrap
    // to 0 and be looked up as a different code.
    if (platform == "java")
        return isNumber && number >= INT32_MIN && number <= INT32_MAX ? FieldTypeFromTypeCode(static_cast<int>(number))
                                                                      : ftUnknown;
    // With no known platform, a number is taken as the ordinal itself. The number -1 and any text
    // that is not a number go to the type-name lookup instead.
    if (isNumber && number != -1)
        return OrdinalOrUnknown(number);
    return FieldTypeFromPlatformTypeName(U16(text));
}

// A missing element leaves the identifier as it was; it is not cleared. ReadName follows the same
// rule for qualified names.
void ReadIdentifier(const pugi::xml_node& element, const char* tag, TastTokenIdentifier& identifier)
{
    if (pugi::xml_node child = element.child(tag))
        identifier.LoadFromXML(child);
}

void ReadName(const pugi::xml_node& element, const char* tag, TSQLQualifiedName& name)
{
    // The part tag "item" has to match the one the writers pass to SaveToXML, or the parts are not
    // found again.
    if (pugi::xml_node child = element.child(tag))
        name.LoadFromXML(child, "item");
}

} // namespace

// ---- items

pugi::xml_node TtlMetadataField::WriteToXML(pugi::xml_node parent, const char* tag)
{
    // Most values are left out when they equal what ReadFromXML assumes for a missing element.
    // Size 0 is not written and reads back as 0; Nullable is written only when false, because a
    // missing one reads as true.
    pugi::xml_node element = TtlMetadataBase::WriteToXML(parent, tag);
    FName->SaveToXML(element, "name", "item");
    // Written for calculated fields only, since the reader calls SetExpression whenever the
    // element exists, even if it is empty.
    if (IsVirtualCalculatedField())
        CreateValueElement(element, "expression", std::u16string_view(FExpression));
    if (!FieldTypeName.empty())
        CreateValueElement(element, "type_name", std::u16string_view(FieldTypeName));
    // Written even for an unknown type, and marked with its platform so that ReadFieldType takes
    // the number as an ordinal and not as a code of another platform.
    CreateValueElement(element, "type", static_cast<long long>(FieldType)).append_attribute("platform").set_value("delphi");
    if (Size != 0)
        CreateValueElement(element, "size", static_cast<long long>(Size));
    if (Precision != 0)
        CreateValueElement(element, "precision", static_cast<long long>(Precision));
    if (Scale != 0)
        CreateValueElement(element, "scale", static_cast<long long>(Scale));
    if (PrimaryKey)
        CreateBoolElement(element, "primary_key", true);
    if (!Nullable)
        CreateBoolElement(element, "nullable", false);
    if (ReadOnly)
        CreateBoolElement(element, "readonly", true);
    if (!AltName.empty())
        CreateValueElement(element, "alt_name", std::u16string_view(AltName));
    if (!ShortDescription.empty())
        CreateValueElement(element, "descr", std::u16string_view(ShortDescription));
    if (!LongDescription.empty())
        CreateValueElement(element, "long_descr", std::u16string_view(LongDescription));
    return element;
}

void TtlMetadataField::ReadFromXML(const pugi::xml_node& element)
{
    // Being a local, the scope stays open over all the assignments and the closing Changed call,
    // and it is also released if a conversion raises halfway.
    TtlUpdateScope scope(*this);
    ReadName(element, "name", *FName);
    if (std::optional<std::string> expression = ReadChildValue(element, "expression"))
        SetExpression(U16(*expression));
    // From here on a missing element resets the member to its default, so reading into a used
    // field leaves no old values in these members. The name and the expression above are
    // different: they keep what they had.
    FieldTypeName = ReadString(element, "type_name");
    FieldType = ReadFieldType(element);
    Size = ReadInt(element, "size", 0);
    Precision = ReadInt(element, "precision", 0);
    Scale = ReadInt(element, "scale", 0);
    PrimaryKey = ReadBool(element, "primary_key", false);
    Nullable = ReadBool(element, "nullable", true);
    ReadOnly = ReadBool(element, "readonly", false);
    AltName = ReadString(element, "alt_name");
    ShortDescription = ReadString(element, "descr");
    LongDescription = ReadString(element, "long_descr");
    Changed();
}

pugi::xml_node TtlMetadataParameter::WriteToXML(pugi::xml_node parent, const char* tag)
{
    pugi::xml_node element = TtlMetadataBase::WriteToXML(parent, tag);
    FName->SaveToXML(element, "name");
    if (!AltName.empty())
        CreateValueElement(element, "alt_name", std::u16string_view(AltName));
    // Carries no platform mark, unlike the type of a field; the parameter reader does not look for
    // one.
    CreateValueElement(element, "type", static_cast<long long>(FieldType));
    if (Size != 0)
        CreateValueElement(element, "size", static_cast<long long>(Size));
    if (Precision != 0)
        CreateValueElement(element, "precision", static_cast<long long>(Precision));
    if (Scale != 0)
        CreateValueElement(element, "scale", static_cast<long long>(Scale));
    CreateValueElement(element, "param_type", static_cast<long long>(ParamType));
    if (!ShortDescription.empty())
        CreateValueElement(element, "descr", std::u16string_view(ShortDescription));
    if (!LongDescription.empty())
        CreateValueElement(element, "long_descr", std::u16string_view(LongDescription));
    return element;
}

void TtlMetadataParameter::ReadFromXML(const pugi::xml_node& element)
{
    TtlUpdateScope scope(*this);
    ReadIdentifier(element, "name", *FName);
    AltName = ReadString(element, "alt_name");
    ShortDescription = ReadString(element, "descr");
    LongDescription = ReadString(element, "long_descr");
    // The type stays unknown when the element is missing. Otherwise a number other than -1 is an
    // ordinal, and -1 or plain text goes through the type-name lookup, as for an unmarked field
    // type.
    FieldType = ftUnknown;
    if (std::optional<std::string> type = ReadChildValue(element, "type")) {
        long long number = 0;
        FieldType = TryInteger(*type, number) && number != -1
                        ? OrdinalOrUnknown(number)
                        : static_cast<std::uint8_t>(FieldTypeFromPlatformTypeName(U16(*type)));
    }
    Size = ReadInt(element, "size", 0);
    Precision = ReadInt(element, "precision", 0);
    Scale = ReadInt(element, "scale", 0);
    // A missing element gives 0, the ordinal of ptUnknown.
    ParamType = static_cast<std::uint8_t>(ReadInt(element, "param_type", 0));
    Changed();
}

// The caller chooses both tags, and ReadFromXML must be given the same item tag. Relations use
// "field_name" for both of their lists.
pugi::xml_node TtlMetadataQualifiedNamesList::WriteToXML(pugi::xml_node parent, const char* tag,
                                                         const char* itemTag) const
{
    return FList->SaveToXML(parent, tag, itemTag);
}

void TtlMetadataQualifiedNamesList::ReadFromXML(const pugi::xml_node& element, const char* itemTag)
{
    FList->LoadFromXML(element, itemTag);
    Changed();
}

pugi::xml_node TtlMetadataRelation::WriteToXML(pugi::xml_node parent, const char* tag)
{
    pugi::xml_node element = TtlMetadataBase::WriteToXML(parent, tag);
    // An attribute, not a child element, and present for foreign keys only; the reader takes its
    // absence as false.
    if (IsForeignKey)
        element.append_attribute("type").set_value("fk");
    FKeyFields->WriteToXML(element, "key_fields", "field_name");
    CreateValueElement(element, "key_cardinality", std::u16string_view(CardinalityToText(FKeyCardinality)));
    // Database and schema are optional parts of the child's name and are skipped when empty, while
    // the name itself is written in every case.
    if (FChildDatabase->PartCount() > 0)
        FChildDatabase->SaveToXML(element, "child_database", "item");
    if (!FChildSchema->Text().empty())
        FChildSchema->SaveToXML(element, "child_schema");
    FChildName->SaveToXML(element, "child_name");
    FChildFields->WriteToXML(element, "child_fields", "field_name");
    CreateValueElement(element, "child_cardinality", std::u16string_view(CardinalityToText(FChildCardinality)));
    return element;
}

void TtlMetadataRelation::ReadFromXML(const pugi::xml_node& element)
{
    TtlUpdateScope scope(*this);
    pugi::xml_attribute type = element.attribute("type");
    // Compared in upper case, so "fk" and "FK" both mark a foreign key.
    IsForeignKey = type && QBUpper(U16(type.value())) == u"FK";
    if (pugi::xml_node keys = element.child("key_fields"))
        FKeyFields->ReadFromXML(keys, "field_name");
    std::optional<std::string> key = ReadChildValue(element, "key_cardinality");
    // A missing cardinality falls back to one on the key side and to many on the child side, the
    // usual shape of a foreign key. The writer stores both, so these defaults serve files from
    // elsewhere.
    SetKeyCardinality(!key ? cardOne : TextToCardinality(U16(*key)));
    ReadName(element, "child_database", *FChildDatabase);
    ReadIdentifier(element, "child_schema", *FChildSchema);
    ReadIdentifier(element, "child_name", *FChildName);
    // Has to follow the three reads above, because they load the name parts directly and the
    // combined child name is rebuilt from them.
    RebuildChildName();
    if (pugi::xml_node children = element.child("child_fields"))
        FChildFields->ReadFromXML(children, "field_name");
    std::optional<std::string> child = ReadChildValue(element, "child_cardinality");
    SetChildCardinality(!child ? cardMany : TextToCardinality(U16(*child)));
    Changed();
}

// ---- objects

pugi::xml_node TtlMetadataObject::WriteToXML(pugi::xml_node parent, const char* tag)
{
    // Saving an online container fetches the columns it has not loaded yet.
    if (!GetFields().Loaded && !(FContainer != nullptr && FContainer->Offline()))
        EnsureFieldsLoaded();
    // By now the columns have been requested if they were needed. An object still without loaded
    // fields, as in an offline container, is written without a "fields" element.
    pugi::xml_node element = TtlMetadataBase::WriteToXML(parent, tag);
    WriteObjectChildren(element);
    return element;
}

// Kept apart from WriteToXML so that the element is created first and filled afterwards.
void TtlMetadataObject::WriteObjectChildren(pugi::xml_node element)
{
    if (!FDatabaseLink->Text().empty())
        FDatabaseLink->SaveToXML(element, "dblink");
    if (FDatabase->PartCount() > 0)
        FDatabase->SaveToXML(element, "database", "item");
    if (!FSchema->Text().empty())
        FSchema->SaveToXML(element, "schema");
    FName->SaveToXML(element, "name");
    if (!FAltName.empty())
        CreateValueElement(element, "alt_name", std::u16string_view(FAltName));
    if (IsVirtual())
        CreateValueElement(element, "expression", std::u16string_view(FExpression));
    // Both flags are written even when false, because the reader keeps the object's current value,
    // not a fixed default, when one is missing.
    CreateBoolElement(element, "system", System);
    CreateBoolElement(element, "visible", Visible);
    if (!ShortDescription.empty())
        CreateValueElement(element, "descr", std::u16string_view(ShortDescription));
    if (!LongDescription.empty())
        CreateValueElement(element, "long_descr", std::u16string_view(LongDescription));
    // The test is on Loaded, not on the count, so an object whose columns were never loaded is not
    // saved as one that has none.
    if (GetFields().Loaded)
        GetFields().WriteToXML(element, "fields");
    if (GetRelations().Count() > 0)
        GetRelations().WriteToXML(element, "relations");
}

void TtlMetadataObject::ReadFromXML(const pugi::xml_node& element)
{
    TtlUpdateScope scope(*this);
    ReadIdentifier(element, "dblink", *FDatabaseLink);
    ReadName(element, "database", *FDatabase);
    ReadIdentifier(element, "schema", *FSchema);
    ReadIdentifier(element, "name", *FName);
    // Needs the link, database, schema and name read above, so it must stay after them.
    RebuildNames();
    if (std::optional<std::string> alt = ReadChildValue(element, "alt_name"))
        SetAltName(U16(*alt));
    if (std::optional<std::string> expression = ReadChildValue(element, "expression"))
        SetExpression(U16(*expression));
    // The present value is passed as the default, so a missing element changes nothing. The
    // descriptions below keep their old text in the same way.
    System = ReadBool(element, "system", System);
    Visible = ReadBool(element, "visible", Visible);
    if (std::optional<std::string> descr = ReadChildValue(element, "descr"))
        ShortDescription = U16(*descr);
    if (std::optional<std::string> descr = ReadChildValue(element, "long_descr"))
        LongDescription = U16(*descr);
    if (pugi::xml_node fields = element.child("fields")) {
        FFields->ReadItemsFromXML(fields);
        // An element that leaves the list empty does not count as loaded, so a later
        // EnsureFieldsLoaded or save can still ask for the columns.
        FFields->Loaded = FFields->Count() > 0;
    } else {
        // Without the element the old columns are dropped, whereas relations below are left alone
        // when theirs is missing.
        FFields->Clear();
    }
    if (pugi::xml_node relations = element.child("relations"))
        FRelations->ReadItemsFromXML(relations);
    Changed();
}

pugi::xml_node TtlMetadataSynonym::WriteToXML(pugi::xml_node parent, const char* tag)
{
    // The common part goes first and the referenced name is appended to the same element, each
    // part only when it is set.
    pugi::xml_node element = TtlMetadataObject::WriteToXML(parent, tag);
    if (FReferencedDatabase->PartCount() > 0)
        FReferencedDatabase->SaveToXML(element, "ref_database", "item");
    if (!FReferencedSchema->Text().empty())
        FReferencedSchema->SaveToXML(element, "ref_schema");
    if (!FReferencedName->Text().empty())
        FReferencedName->SaveToXML(element, "ref_name");
    return element;
}

void TtlMetadataSynonym::ReadFromXML(const pugi::xml_node& element)
{
    TtlUpdateScope scope(*this);
    // The base reader opens its own scope and calls Changed itself; the outer scope spans both
    // halves of the read.
    TtlMetadataObject::ReadFromXML(element);
    ReadName(element, "ref_database", *FReferencedDatabase);
    ReadIdentifier(element, "ref_schema", *FReferencedSchema);
    ReadIdentifier(element, "ref_name", *FReferencedName);
    // Follows the three reads above for the same reason as RebuildNames in the base class.
    RebuildReferencedNames();
    Changed();
}

// ---- the container

pugi::xml_node TtlMetadataContainer::WriteToXML(pugi::xml_node parent, const char* tag)
{
    // Writing can change the container, since an object may fetch its missing columns on the way,
    // so the scope covers the whole write.
    TtlUpdateScope scope(*this);
    pugi::xml_node root = parent.append_child(tag);
    root.append_attribute("xmlns:xsi").set_value("http://www.w3.org/2001/XMLSchema-instance");
    root.append_attribute("xsi:noNamespaceSchemaLocation").set_value(TtlMetadataXMLSettings::SchemaLocation.c_str());
    if (!IsQualifiedNameEmpty(FDefaultDatabase.get()))
        FDefaultDatabase->SaveToXML(root, "default_database", "item");
    if (FDefaultSchemas->Count() > 0)
        FDefaultSchemas->SaveToXML(root, "default_schemas", "item");
    if (FCustomAggregateFunctions->Count() > 0)
        FCustomAggregateFunctions->WriteToXML(root, "custom_aggregate_functions", "custom_aggregate_function");
    for (std::size_t i = 0; i < FObjects.size(); ++i)
        FObjects[i]->WriteToXML(root, FObjects[i]->GetXMLTagName());
    return root;
}

std::u16string TtlMetadataContainer::GetXML()
{
    pugi::xml_document document;
    // The root has to be called "metadata", because ReadFromXML refuses any other name.
    WriteToXML(document, "metadata");
    std::ostringstream out;
    // Raw format adds no indentation or line breaks, and the declaration is left out because the
    // text is converted to UTF-16 right after.
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return U16(out.str());
}

// Replaces the contents, while LoadXMLDocument on its own adds to them. Clear runs before the
// parse, so text that fails to parse raises with the old contents already gone.
void TtlMetadataContainer::SetXML(std::u16string_view text)
{
    TtlUpdateScope scope(*this);
    Clear();
    LoadXMLDocument(text);
}

void TtlMetadataContainer::LoadXMLDocument(std::u16string_view text)
{
    TtlUpdateScope scope(*this);
    const std::string utf8 = U8(text);
    pugi::xml_document document;
    pugi::xml_parse_result result = document.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        // The offset counts bytes of the UTF-8 copy, so it runs ahead of the position in the
        // UTF-16 text once non-ASCII characters occur.
        const std::string reason = fmt::format("{} at offset {}", result.description(), result.offset);
        throw Exception(U8(QBFormat(u"Error parsing XML: %s", {U16(reason)})));
    }
    if (pugi::xml_node root = document.document_element())
        ReadFromXML(root);
}

void TtlMetadataContainer::ReadFromXML(const pugi::xml_node& element)
{
    // Checked before anything is assigned, so a document with another root leaves the container as
    // it was.
    if (std::strcmp(element.name(), "metadata") != 0)
        throw Exception(U8(QBFormat(u"Bad XML file: tag \"%s\" not found.", {u"metadata"})));
    TtlUpdateScope scope(*this);
    ReadName(element, "default_database", *FDefaultDatabase);
    if (pugi::xml_node schemas = element.child("default_schemas"))
        FDefaultSchemas->LoadFromXML(schemas, "item");
    if (pugi::xml_node functions = element.child("custom_aggregate_functions"))
        FCustomAggregateFunctions->ReadFromXML(functions, "custom_aggregate_function");
    // An upper bound, since it also counts the settings elements and nodes that are skipped below.
    // With 10 objects held and 5 children, room is made for 15.
    std::size_t children = 0;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        ++children;
    if (FObjects.size() + children > FObjects.capacity())
        FObjects.reserve(FObjects.size() + children);
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        // Text between elements is a child node too and has no tag to choose a class by.
        if (child.type() != pugi::node_element)
            continue;
        const std::string_view name = child.name();
        std::unique_ptr<TtlMetadataObject> object;
        // The settings elements read above come past here again and, like unknown tags, fall
        // through to the final continue.
        if (name == "table")
            object = std::make_unique<TtlMetadataTable>(this, Context());
        else if (name == "view")
            object = std::make_unique<TtlMetadataView>(this, Context());
        else if (name == "procedure")
            object = std::make_unique<TtlMetadataProcedure>(this, Context());
        else if (name == "synonym")
            object = std::make_unique<TtlMetadataSynonym>(this, Context());
        else
            continue;
        // Taken before the move, which leaves object empty. The read below relies on the container
        // keeping the object it is given.
        TtlMetadataObject* raw = object.get();
        Add(std::move(object));
        raw->ReadFromXML(child);
    }
}

} // namespace orvex
