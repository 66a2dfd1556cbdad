#pragma once
// Storage of objects by their published properties (framework/Published.h) over an abstract
// medium of sections and three value kinds (integer, float, text). Owned objects become
// sections; collection items and string-list lines become "item0", "item1", ...
#include "framework/Classes.h"
#include "framework/Published.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvex {

// (instance, property name, value): transforms a text on its way to or from the medium.
using TStorageStringEvent = std::function<void(TPersistent& instance, const std::string& name, std::string& value)>;
// (instance, property name, allow): set allow to false to skip the property.
using TStoragePropertyEvent = std::function<void(TPersistent& instance, const std::string& name, bool& allow)>;

// Kinds stored unless a caller changes the filter: method and variant properties are left out.
constexpr TPropKinds DefaultStoredKinds =
    PropKinds({TPropKind::Integer, TPropKind::Char, TPropKind::Enumeration, TPropKind::Float, TPropKind::String,
               TPropKind::Set, TPropKind::Class, TPropKind::WChar, TPropKind::LString, TPropKind::WString,
               TPropKind::Int64});

// Whether a property of this kind passes the filter; kinds past Variant (Int64 included) never do.
bool IsStoredKind(TPropKinds filter, TPropKind kind);
// Bits 0..31 of a set as a mask, and back (ordinals the element type has only).
std::uint32_t SetToMask(const TSetBits& bits);
TSetBits MaskToSet(std::uint32_t mask, const TEnumInfo* elementType);
// Text form of a variant property ("" for null).
std::string VariantPropertyText(const TVariant& value);

class TBaseStorage : public TPersistent {
    ORVEX_PERSISTENT(TBaseStorage, TPersistent)
    TBaseStorage() = default;
    ~TBaseStorage() override = default;

    TPersistent* StoredObject = nullptr; // used when StoreSelf is false; not owned
    TStorageStringEvent OnWriteString;
    TStorageStringEvent OnReadString;
    TPropKinds PropertyKinds = DefaultStoredKinds;
    TStoragePropertyEvent OnWriteProperty;
    TStoragePropertyEvent OnReadProperty;
    bool WriteEmpty = true; // also write empty texts, empty sets and unassigned methods
    bool StoreSelf = true;  // store this object's own published properties

    void Save();
    void Load();
    // "<name>: <stored text>" for each value the last Load found but could not take over
    // (malformed numbers, unknown identifiers); the properties kept their values.
    const std::vector<std::string>& SkippedValues() const { return FSkipped; }
    // The same values with the line of their element where the medium knows it (0 otherwise).
    struct TSkippedValue {
        std::string Name, Text;
        int Line = 0;
    };
    const std::vector<TSkippedValue>& SkippedDetails() const { return FSkippedDetails; }

protected:
    virtual void BeginWriteSection(const std::string& /*name*/) {}
    virtual void EndWriteSection(const std::string& /*name*/) {}
    virtual bool BeginReadSection(const std::string& /*name*/) { return true; }
    virtual void EndReadSection(const std::string& /*name*/) {}
    virtual void WriteInteger(const std::string& name, std::int64_t value) = 0;
    virtual void WriteFloat(const std::string& name, double value) = 0;
    virtual void WriteString(const std::string& name, const std::string& value) = 0;
    // A read answers false when the value is missing or malformed; the target is then unchanged.
    virtual bool ReadInteger(const std::string& name, std::int64_t& value) = 0;
    virtual bool ReadFloat(const std::string& name, double& value) = 0;
    virtual bool ReadString(const std::string& name, std::string& value) = 0;
    virtual void BeforeLoad() {}
    virtual void BeforeSave() {}

    void WriteObject(TPersistent* object);
    void WriteSection(const std::string& name, TPersistent* object);
    void WriteProperty(TPersistent& object, const TPropInfo& prop);
    void ReadObject(TPersistent* object);
    bool ReadSection(const std::string& name, TPersistent* object);
    void ReadProperty(TPersistent& object, const TPropInfo& prop);

    void NoteSkipped(const std::string& name, const std::string& text)
    {
        FSkipped.push_back(name + ": " + text);
        FSkippedDetails.push_back({name, text, ValueLine(name)});
    }
    // The line of the value `name` of the section being read, 0 when unknown.
    virtual int ValueLine(const std::string& /*name*/) const { return 0; }

private:
    std::vector<std::string> FSkipped;
    std::vector<TSkippedValue> FSkippedDetails;
    bool Allowed(const TStoragePropertyEvent& veto, TPersistent& object, const TPropInfo& prop);
};

} // namespace orvex
