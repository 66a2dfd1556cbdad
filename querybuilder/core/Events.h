#pragma once
// Multicast events: any number of subscribed methods, cheap removal by the index Add returned,
// and safe firing while subscribers come and go.
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <vector>

namespace orvex {

// A method pointer: the object and a plain function that calls the member on it.
struct TtlMethod {
    void* Object = nullptr;
    void (*Code)(void* object, void* sender) = nullptr;

    bool Assigned() const { return Code != nullptr; }
    friend bool operator==(const TtlMethod&, const TtlMethod&) = default;
};

// MakeMethod<&T::Handler>(obj): Handler is void (T::*)(void* sender).
template <auto Member, class T>
TtlMethod MakeMethod(T* object)
{
    return TtlMethod{object, [](void* o, void* sender) { (static_cast<T*>(o)->*Member)(sender); }};
}

class TtlEvent {
public:
    TtlEvent() = default;
    TtlEvent(const TtlEvent&) = delete;
    TtlEvent& operator=(const TtlEvent&) = delete;

    // Returns the index the method was stored at: the hint for Remove.
    int Add(TtlMethod method);
    // Empties the method's entry; nothing when it is not subscribed.
    void Remove(int hint, TtlMethod method);
    int IndexOf(TtlMethod method, int hint) const;

    void Compact();
    void Grow();
    void BeginFire() { FCompactAllowed = false; }
    void EndFire();

    bool CompactAllowed() const { return FCompactAllowed; }
    int HoleCount() const { return FHoleCount; }
    int Count() const { return FCount; }
    int Capacity() const { return static_cast<int>(FItems.size()); }
    const TtlMethod& Item(int index) const { return FItems[static_cast<std::size_t>(index)]; }

protected:
    bool FCompactAllowed = true;
    int FHoleCount = 0;
    int FCount = 0;
    std::vector<TtlMethod> FItems;

private:
    struct TMethodHash {
        std::size_t operator()(const TtlMethod& m) const
        {
            return std::hash<void*>()(m.Object) ^ (std::hash<void*>()(reinterpret_cast<void*>(m.Code)) << 1);
        }
    };
    // Where compaction moved live entries: their hints point above them, and a scan down from
    // such a hint would cross every hole compacted away since.
    std::unordered_map<TtlMethod, int, TMethodHash> FMoved;
    // Beside each entry: whether compaction moved it (it has an entry in FMoved), so that a
    // removal looks the map up only for such entries.
    std::vector<bool> FMovedSlot;
};

// Subscribers take the sender.
class TtlNotificationEvent : public TtlEvent {
public:
    // Calls every subscriber in subscription order; one removed meanwhile is skipped, one added
    // meanwhile is called in the same pass. An error of a subscriber ends the pass and propagates.
    void Fire(void* sender);
};

} // namespace orvex
