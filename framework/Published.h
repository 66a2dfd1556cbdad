#pragma once
// Published properties: the one reflection scheme behind every persisted class.
//
// A persisted class derives (directly or not) from TPersistent, declares itself with
// ORVEX_PERSISTENT and lists its published properties once, with ORVEX_PUBLISHED. The
// storages (XML files, registry) walk that list; nothing else about the class is needed.
//
//   ORVEX_ENUM(TCopyMode, cmAppend, cmReplace, cmUpdate);          // enum + identifier table
//
//   class TTableOptions : public TPersistent {
//       ORVEX_PERSISTENT(TTableOptions, TPersistent)                // leaves access at public
//       int BlockSize() const { return FBlockSize; }
//       void SetBlockSize(int value);
//       std::string Name;
//       TCopyMode Mode = cmAppend;
//       TSet<TCopyMode> Allowed;
//       TStringList Scripts;                                        // owned object
//   private:
//       int FBlockSize = 100;
//   };
//
//   // In the .cpp (or in the header with `inline` in front of it):
//   ORVEX_PUBLISHED(TTableOptions,
//       .Prop("Name", &TTableOptions::Name)                         // field: read and written
//       .Prop("BlockSize", &TTableOptions::BlockSize, &TTableOptions::SetBlockSize)
//       .Prop("Mode", &TTableOptions::Mode)
//       .Prop("Allowed", &TTableOptions::Allowed)
//       .Prop("Scripts", &TTableOptions::Scripts))
//
// Rules:
// - The list starts with the parent's list; the class's own properties follow in the order
//   given. Publishing a name the parent already has (letter case ignored) replaces that
//   descriptor in place, so a re-published property keeps its ancestor's position.
// - The kind follows from the C++ type: bool and registered enums -> Enumeration (stored by
//   identifier), 8..32-bit integers -> Integer, char -> Char, char16_t -> WChar,
//   double/float (TDateTime too) -> Float, std::string -> String (UTF-8),
//   std::u16string -> WString, TSet<E> -> Set, TVariant -> Variant, 64-bit integers -> Int64
//   (listed but never stored, as the file formats have no 64-bit value), and any TPersistent
//   (a member object, std::unique_ptr or plain pointer, or a getter answering T& / T*) -> Class.
// - A getter alone is read-only for scalars (loading skips it); a member pointer gives both.
// - CopyPublished (below) drives a class's Assign from the list: every property is copied
//   through its setter, an owned object with its own Assign, except those declared with
//   .NotCopied() after them.
//   Getters and setters may be member functions or lambdas taking (const C&) / (C&, value).
// - Class properties are never created or replaced by a storage: it reads into the object the
//   getter answers. TStringList and TCollection objects (framework/Classes.h) are recognised
//   by their base type and stored as item0, item1, ...
// - Enum identifiers are registered once beside the enum: ORVEX_ENUM / ORVEX_ENUM_CLASS
//   declare the enum and its table; ORVEX_ENUM_NAMES(E, "a", "b") registers a table for an
//   enum declared elsewhere (use ORVEX_MEMBER_ENUM_NAMES for an enum nested in a class).
//   Enumerators must be 0, 1, 2, ... in declaration order.
#include "platform/base/Exception.h"
#include "platform/base/Variant.h"

#include <bitset>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvex {

// Kinds in the order of the run-time type kinds the stored files were defined with; a
// storage's kind filter is a bit mask over these numbers.
enum class TPropKind : std::uint8_t {
    Unknown, Integer, Char, Enumeration, Float, String, Set, Class, Method, WChar, LString,
    WString, Variant, Array, Record, Interface, Int64, DynArray
};

using TPropKinds = std::uint32_t;
constexpr TPropKinds PropKindBit(TPropKind kind) { return TPropKinds(1) << static_cast<unsigned>(kind); }
constexpr TPropKinds PropKinds(std::initializer_list<TPropKind> kinds)
{
    TPropKinds r = 0;
    for (TPropKind k : kinds) r |= PropKindBit(k);
    return r;
}

// Identifier table of one enumeration; lookups ignore ASCII letter case.
class TEnumInfo {
public:
    TEnumInfo(std::string typeName, std::vector<std::string> names);
    // Splits "a, b, c" (the stringised enumerator list of ORVEX_ENUM).
    static std::vector<std::string> SplitNames(std::string_view list);

    const std::string& TypeName() const { return FTypeName; }
    int Count() const { return static_cast<int>(FNames.size()); }
    // Identifier of an ordinal; the ordinal in decimal when it is out of range.
    std::string Name(int ordinal) const;
    // Ordinal of an identifier, -1 when the enumeration has no such value.
    int Ordinal(std::string_view name) const;
    const std::vector<std::string>& Names() const { return FNames; }

private:
    std::string FTypeName;
    std::vector<std::string> FNames;
};

// The table of bool: "False", "True".
const TEnumInfo& BoolEnumInfo();

// Finds the table registered for E (argument-dependent lookup of OrvexEnumInfo).
template <class E>
concept RegisteredEnum = std::is_enum_v<E> && requires(E e) {
    { OrvexEnumInfo(e) } -> std::same_as<const TEnumInfo&>;
};

template <RegisteredEnum E>
const TEnumInfo& EnumInfoOf() { return OrvexEnumInfo(E{}); }

template <RegisteredEnum E>
std::string EnumName(E value) { return EnumInfoOf<E>().Name(static_cast<int>(value)); }

// Set of ordinals of one enumeration (at most 256 values).
using TSetBits = std::bitset<256>;

template <class E>
class TSet {
public:
    TSet() = default;
    TSet(std::initializer_list<E> values) { for (E v : values) Include(v); }
    static TSet FromBits(const TSetBits& bits) { TSet s; s.FBits = bits; return s; }

    bool Contains(E value) const { return FBits.test(Ord(value)); }
    TSet& Include(E value) { FBits.set(Ord(value)); return *this; }
    TSet& Exclude(E value) { FBits.reset(Ord(value)); return *this; }
    bool Empty() const { return FBits.none(); }
    const TSetBits& Bits() const { return FBits; }

    TSet operator+(const TSet& o) const { return FromBits(FBits | o.FBits); }
    TSet operator-(const TSet& o) const { return FromBits(FBits & ~o.FBits); }
    TSet operator*(const TSet& o) const { return FromBits(FBits & o.FBits); }
    bool operator==(const TSet& o) const { return FBits == o.FBits; }

private:
    static std::size_t Ord(E value) { return static_cast<std::size_t>(static_cast<int>(value)); }
    TSetBits FBits;
};

class TPersistent;

// One published property. Only the accessors of the property's kind are set.
struct TPropInfo {
    std::string Name;
    TPropKind Kind = TPropKind::Unknown;
    const TEnumInfo* EnumType = nullptr; // Enumeration: its values; Set: the element type
    std::int64_t MinValue = 0;           // ordinal kinds: range the setter accepts
    std::int64_t MaxValue = 0;

    // Integer, Char, WChar, Enumeration, Int64: the ordinal value.
    std::function<std::int64_t(const TPersistent&)> GetOrd;
    std::function<void(TPersistent&, std::int64_t)> SetOrd;
    // Float.
    std::function<double(const TPersistent&)> GetFloat;
    std::function<void(TPersistent&, double)> SetFloat;
    // String, LString, WString (as UTF-8), Method (the handler's published name).
    std::function<std::string(const TPersistent&)> GetStr;
    std::function<void(TPersistent&, const std::string&)> SetStr;
    // Set.
    std::function<TSetBits(const TPersistent&)> GetSet;
    std::function<void(TPersistent&, const TSetBits&)> SetSet;
    // Variant.
    std::function<TVariant(const TPersistent&)> GetVariant;
    std::function<void(TPersistent&, const TVariant&)> SetVariant;
    // Class: the owned object (may be null); storages read into it, never replace it.
    std::function<TPersistent*(TPersistent&)> GetObject;
    // Class: copies the source's object into this one with the object's own Assign (unset
    // when its class has none).
    std::function<void(TPersistent& to, const TPersistent& from)> CopyObject;
    // False where the class's Assign leaves the property as it is (marked with NotCopied()).
    bool Copied = true;

    // False for a getter-only scalar: loading leaves it alone.
    bool Writable() const { return SetOrd || SetFloat || SetStr || SetSet || SetVariant || Kind == TPropKind::Class; }
};

class TPropList {
public:
    TPropList() = default;
    explicit TPropList(std::vector<TPropInfo> props) : FProps(std::move(props)) {}

    const std::vector<TPropInfo>& Items() const { return FProps; }
    std::size_t Count() const { return FProps.size(); }
    const TPropInfo& operator[](std::size_t i) const { return FProps[i]; }
    auto begin() const { return FProps.begin(); }
    auto end() const { return FProps.end(); }
    // Letter case ignored; null when the class publishes no such property.
    const TPropInfo* Find(std::string_view name) const;

private:
    std::vector<TPropInfo> FProps;
};

// Base of everything that a storage can walk.
class TPersistent {
public:
    virtual ~TPersistent() = default;
    static const TPropList& ClassProperties();
    virtual const TPropList& Properties() const { return ClassProperties(); }
    virtual std::string_view ClassName() const { return "TPersistent"; }
};

// Declares the reflection members of a persisted class (inside its body).
#define ORVEX_PERSISTENT(Class, Parent)                                                    \
public:                                                                                    \
    using Inherited = Parent;                                                              \
    static const ::orvex::TPropList& ClassProperties();                                    \
    const ::orvex::TPropList& Properties() const override { return ClassProperties(); }    \
    std::string_view ClassName() const override { return #Class; }

// Defines Class::ClassProperties from a chain of .Prop(...) calls; the parent's list first.
#define ORVEX_PUBLISHED(Class, ...)                                                        \
    const ::orvex::TPropList& Class::ClassProperties()                                     \
    {                                                                                      \
        static const ::orvex::TPropList list =                                             \
            ::orvex::TPropListBuilder<Class>(Class::Inherited::ClassProperties()) __VA_ARGS__; \
        return list;                                                                       \
    }

// Registers the identifier table of an enum declared in the current namespace.
#define ORVEX_ENUM_NAMES(Enum, ...)                                                        \
    [[maybe_unused]] inline const ::orvex::TEnumInfo& OrvexEnumInfo(Enum)                  \
    {                                                                                      \
        static const ::orvex::TEnumInfo info(#Enum, {__VA_ARGS__});                        \
        return info;                                                                       \
    }

// The same for an enum declared inside a class (place it in the class body).
#define ORVEX_MEMBER_ENUM_NAMES(Enum, ...)                                                 \
    friend const ::orvex::TEnumInfo& OrvexEnumInfo(Enum)                                   \
    {                                                                                      \
        static const ::orvex::TEnumInfo info(#Enum, {__VA_ARGS__});                        \
        return info;                                                                       \
    }

// Declares a plain enum (enumerators visible in the enclosing scope) and its table.
#define ORVEX_ENUM(Enum, ...)                                                              \
    enum Enum : int { __VA_ARGS__ };                                                       \
    [[maybe_unused]] inline const ::orvex::TEnumInfo& OrvexEnumInfo(Enum)                  \
    {                                                                                      \
        static const ::orvex::TEnumInfo info(#Enum, ::orvex::TEnumInfo::SplitNames(#__VA_ARGS__)); \
        return info;                                                                       \
    }

// Declares a scoped enum and its table.
#define ORVEX_ENUM_CLASS(Enum, ...)                                                        \
    enum class Enum : int { __VA_ARGS__ };                                                 \
    [[maybe_unused]] inline const ::orvex::TEnumInfo& OrvexEnumInfo(Enum)                  \
    {                                                                                      \
        static const ::orvex::TEnumInfo info(#Enum, ::orvex::TEnumInfo::SplitNames(#__VA_ARGS__)); \
        return info;                                                                       \
    }

// Copies the properties of list from its index first on (0: all, the parent's count: only the
// class's own) from source into target, in the list's order, through target's setters; an
// owned object copies with its own Assign. Properties marked NotCopied stay as they are; an
// owned object whose class has no Assign fails (ECopyProperty), never passes unnoticed.
ORVEX_EXCEPTION(ECopyProperty, Exception);
void CopyPublished(TPersistent& target, const TPersistent& source, const TPropList& list, std::size_t first = 0);

namespace published_detail {

template <class T> struct IsTSet : std::false_type {};
template <class E> struct IsTSet<TSet<E>> : std::true_type { using Element = E; };

template <class T> struct ObjectType { using type = void; };
template <class T> requires std::derived_from<T, TPersistent> struct ObjectType<T> { using type = T; };
template <class T> requires std::derived_from<T, TPersistent> struct ObjectType<T*> { using type = T; };
template <class T> requires std::derived_from<T, TPersistent> struct ObjectType<std::unique_ptr<T>> { using type = T; };

template <class T>
constexpr bool IsObject = !std::is_void_v<typename ObjectType<std::remove_cvref_t<T>>::type>;

template <class T>
TPersistent* ObjectPointer(T&& value)
{
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_pointer_v<V>) return const_cast<std::remove_const_t<std::remove_pointer_t<V>>*>(value);
    else if constexpr (std::derived_from<V, TPersistent>) return const_cast<V*>(&value);
    else return value.get();
}

template <class V> constexpr bool IsPlainInt =
    std::is_integral_v<V> && !std::is_same_v<V, bool> && !std::is_same_v<V, char> &&
    !std::is_same_v<V, char16_t> && !std::is_same_v<V, wchar_t> && sizeof(V) <= 4;
template <class V> constexpr bool IsInt64 = std::is_integral_v<V> && sizeof(V) == 8;

std::string Utf16To8(const std::u16string& s);
std::u16string Utf8To16(const std::string& s);

} // namespace published_detail

// Builds the property list of class C; see the examples at the top of this file.
template <class C>
class TPropListBuilder {
public:
    explicit TPropListBuilder(const TPropList& inherited) : FProps(inherited.Items()) {}

    // A member pointer (read and written) or a getter (read-only for scalars).
    template <class G>
    TPropListBuilder& Prop(std::string name, G getter)
    {
        if constexpr (std::is_member_object_pointer_v<G>) {
            using V = std::remove_cvref_t<decltype(std::declval<C&>().*getter)>;
            if constexpr (published_detail::IsObject<V>)
                return AddObject(std::move(name), getter);
            else
                return Add(std::move(name), getter, [getter](C& c, const V& v) { c.*getter = v; });
        } else if constexpr (published_detail::IsObject<std::invoke_result_t<G, C&>>) {
            return AddObject(std::move(name), getter);
        } else {
            return Add(std::move(name), getter, nullptr);
        }
    }

    // Getter and setter: member functions or lambdas.
    template <class G, class S>
    TPropListBuilder& Prop(std::string name, G getter, S setter)
    {
        return Add(std::move(name), getter, setter);
    }

    // A method (event) property: stored as the name of the published handler it points to.
    TPropListBuilder& Method(std::string name, std::function<std::string(const C&)> getName,
                             std::function<void(C&, const std::string&)> setName)
    {
        TPropInfo p;
        p.Name = std::move(name);
        p.Kind = TPropKind::Method;
        p.GetStr = [getName](const TPersistent& o) { return getName(static_cast<const C&>(o)); };
        if (setName) p.SetStr = [setName](TPersistent& o, const std::string& v) { setName(static_cast<C&>(o), v); };
        return Put(std::move(p));
    }

    // Marks the property just listed as one the class's Assign leaves as it is.
    TPropListBuilder& NotCopied()
    {
        FProps.back().Copied = false;
        return *this;
    }

    operator TPropList() { return TPropList(std::move(FProps)); }

private:
    template <class G>
    TPropListBuilder& AddObject(std::string name, G getter)
    {
        TPropInfo p;
        p.Name = std::move(name);
        p.Kind = TPropKind::Class;
        p.GetObject = [getter](TPersistent& o) -> TPersistent* {
            return published_detail::ObjectPointer(std::invoke(getter, static_cast<C&>(o)));
        };
        using V = typename published_detail::ObjectType<std::remove_cvref_t<std::invoke_result_t<G, C&>>>::type;
        if constexpr (requires(V& to, const V& from) { to.Assign(from); }) {
            p.CopyObject = [getter](TPersistent& to, const TPersistent& from) {
                auto* target = static_cast<V*>(published_detail::ObjectPointer(std::invoke(getter, static_cast<C&>(to))));
                // The getter hands out the owned object; reading through it changes nothing.
                auto* source = static_cast<const V*>(
                    published_detail::ObjectPointer(std::invoke(getter, static_cast<C&>(const_cast<TPersistent&>(from)))));
                if (target != nullptr && source != nullptr && target != source)
                    target->Assign(*source);
            };
        }
        return Put(std::move(p));
    }

    template <class G, class S>
    TPropListBuilder& Add(std::string name, G getter, S setter)
    {
        static_assert(std::is_invocable_v<G, const C&>, "a scalar property's getter must take const C&");
        using V = std::remove_cvref_t<std::invoke_result_t<G, const C&>>;
        constexpr bool hasSetter = !std::is_null_pointer_v<S>;
        auto get = [getter](const TPersistent& o) -> V { return std::invoke(getter, static_cast<const C&>(o)); };
        [[maybe_unused]] auto set = [setter](TPersistent& o, const V& v) {
            if constexpr (!std::is_null_pointer_v<S>) std::invoke(setter, static_cast<C&>(o), v);
        };
        TPropInfo p;
        p.Name = std::move(name);
        if constexpr (std::is_same_v<V, bool>) {
            p.Kind = TPropKind::Enumeration;
            p.EnumType = &BoolEnumInfo();
            p.MinValue = 0;
            p.MaxValue = 1;
            p.GetOrd = [get](const TPersistent& o) -> std::int64_t { return get(o) ? 1 : 0; };
            if constexpr (hasSetter) p.SetOrd = [set](TPersistent& o, std::int64_t v) { set(o, v != 0); };
        } else if constexpr (std::is_enum_v<V>) {
            static_assert(RegisteredEnum<V>, "register the enum's identifiers with ORVEX_ENUM_NAMES");
            p.Kind = TPropKind::Enumeration;
            p.EnumType = &EnumInfoOf<V>();
            p.MinValue = 0;
            p.MaxValue = p.EnumType->Count() - 1;
            p.GetOrd = [get](const TPersistent& o) -> std::int64_t { return static_cast<std::int64_t>(get(o)); };
            if constexpr (hasSetter) p.SetOrd = [set](TPersistent& o, std::int64_t v) { set(o, static_cast<V>(v)); };
        } else if constexpr (std::is_same_v<V, char> || std::is_same_v<V, char16_t> || std::is_same_v<V, wchar_t>) {
            p.Kind = std::is_same_v<V, char> ? TPropKind::Char : TPropKind::WChar;
            using U = std::make_unsigned_t<V>;
            p.MinValue = 0;
            p.MaxValue = std::numeric_limits<U>::max();
            p.GetOrd = [get](const TPersistent& o) -> std::int64_t { return static_cast<U>(get(o)); };
            if constexpr (hasSetter) p.SetOrd = [set](TPersistent& o, std::int64_t v) { set(o, static_cast<V>(static_cast<U>(v))); };
        } else if constexpr (published_detail::IsPlainInt<V> || published_detail::IsInt64<V>) {
            p.Kind = published_detail::IsInt64<V> ? TPropKind::Int64 : TPropKind::Integer;
            p.MinValue = static_cast<std::int64_t>(std::numeric_limits<V>::min());
            p.MaxValue = std::numeric_limits<V>::max() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                             ? std::numeric_limits<std::int64_t>::max()
                             : static_cast<std::int64_t>(std::numeric_limits<V>::max());
            p.GetOrd = [get](const TPersistent& o) -> std::int64_t { return static_cast<std::int64_t>(get(o)); };
            if constexpr (hasSetter) p.SetOrd = [set](TPersistent& o, std::int64_t v) { set(o, static_cast<V>(v)); };
        } else if constexpr (std::is_floating_point_v<V>) {
            p.Kind = TPropKind::Float;
            p.GetFloat = [get](const TPersistent& o) -> double { return static_cast<double>(get(o)); };
            if constexpr (hasSetter) p.SetFloat = [set](TPersistent& o, double v) { set(o, static_cast<V>(v)); };
        } else if constexpr (std::is_same_v<V, std::string>) {
            p.Kind = TPropKind::LString;
            p.GetStr = get;
            if constexpr (hasSetter) p.SetStr = [set](TPersistent& o, const std::string& v) { set(o, v); };
        } else if constexpr (std::is_same_v<V, std::u16string>) {
            p.Kind = TPropKind::WString;
            p.GetStr = [get](const TPersistent& o) { return published_detail::Utf16To8(get(o)); };
            if constexpr (hasSetter)
                p.SetStr = [set](TPersistent& o, const std::string& v) { set(o, published_detail::Utf8To16(v)); };
        } else if constexpr (published_detail::IsTSet<V>::value) {
            using E = typename published_detail::IsTSet<V>::Element;
            static_assert(RegisteredEnum<E>, "register the set element's identifiers with ORVEX_ENUM_NAMES");
            p.Kind = TPropKind::Set;
            p.EnumType = &EnumInfoOf<E>();
            p.GetSet = [get](const TPersistent& o) { return get(o).Bits(); };
            if constexpr (hasSetter) p.SetSet = [set](TPersistent& o, const TSetBits& v) { set(o, V::FromBits(v)); };
        } else if constexpr (std::is_same_v<V, TVariant>) {
            p.Kind = TPropKind::Variant;
            p.GetVariant = get;
            if constexpr (hasSetter) p.SetVariant = [set](TPersistent& o, const TVariant& v) { set(o, v); };
        } else {
            static_assert(sizeof(V) == 0, "this type cannot be published");
        }
        return Put(std::move(p));
    }

    TPropListBuilder& Put(TPropInfo p);

    std::vector<TPropInfo> FProps;
};

// Re-publishing replaces in place; a new name is appended.
template <class C>
TPropListBuilder<C>& TPropListBuilder<C>::Put(TPropInfo p)
{
    for (auto& existing : FProps) {
        bool same = existing.Name.size() == p.Name.size();
        for (std::size_t i = 0; same && i < p.Name.size(); ++i) {
            char a = existing.Name[i], b = p.Name[i];
            if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
            same = a == b;
        }
        if (same) {
            existing = std::move(p);
            return *this;
        }
    }
    FProps.push_back(std::move(p));
    return *this;
}

} // namespace orvex
