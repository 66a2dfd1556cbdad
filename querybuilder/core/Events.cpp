#include "querybuilder/core/Events.h"

namespace orvex {

int TtlEvent::Add(TtlMethod method)
{
    if (FCount == Capacity()) {
        if (FCompactAllowed && FHoleCount > 8)
            Compact();
        if (FCount == Capacity())
            Grow();
    }
    FItems[static_cast<std::size_t>(FCount)] = method;
    FMovedSlot[static_cast<std::size_t>(FCount)] = false;
    return FCount++;
}

void TtlEvent::Remove(int hint, TtlMethod method)
{
    const int index = IndexOf(method, hint);
    if (index < 0)
        return;
    if (FMovedSlot[static_cast<std::size_t>(index)]) {
        FMoved.erase(method);
        FMovedSlot[static_cast<std::size_t>(index)] = false;
    }
    FItems[static_cast<std::size_t>(index)] = TtlMethod{};
    if (index != FCount - 1) {
        ++FHoleCount;
        return;
    }
    --FCount;
    // Holes left at the new end go too; otherwise one hole at the end would turn every later
    // removal into a hole (a tree frees a node before its children) and leave the hints of new
    // subscribers stale after compaction, so that removals scanned the whole array.
    while (FCount > 0 && FHoleCount > 0 && !FItems[static_cast<std::size_t>(FCount - 1)].Assigned()) {
        --FCount;
        --FHoleCount;
    }
}

int TtlEvent::IndexOf(TtlMethod method, int hint) const
{
    if (FCount == 0 || !method.Assigned())
        return -1;
    const int last = FCount - 1;
    if (hint >= 0 && hint <= last && FItems[static_cast<std::size_t>(hint)] == method)
        return hint;
    if (!FMoved.empty()) {
        const auto moved = FMoved.find(method);
        if (moved != FMoved.end() && moved->second <= last && FItems[static_cast<std::size_t>(moved->second)] == method)
            return moved->second;
    }
    const int start = (hint < 0 || hint > last) ? last : hint;
    for (int i = start; i >= 0; --i)
        if (FItems[static_cast<std::size_t>(i)] == method)
            return i;
    for (int i = last; i > start; --i)
        if (FItems[static_cast<std::size_t>(i)] == method)
            return i;
    return -1;
}

void TtlEvent::Compact()
{
    int to = 0;
    for (int i = 0; i < FCount; ++i) {
        const TtlMethod m = FItems[static_cast<std::size_t>(i)];
        if (m.Code != nullptr && m.Object != nullptr) {
            const bool moved = FMovedSlot[static_cast<std::size_t>(i)];
            if (to != i)
                FMoved[m] = to;
            FMovedSlot[static_cast<std::size_t>(to)] = moved || to != i;
            FItems[static_cast<std::size_t>(to++)] = m;
        }
    }
    for (int i = to; i < FCount; ++i) {
        FItems[static_cast<std::size_t>(i)] = TtlMethod{};
        FMovedSlot[static_cast<std::size_t>(i)] = false;
    }
    FCount = to;
    FHoleCount = 0;
}

void TtlEvent::Grow()
{
    FItems.resize(FItems.empty() ? 16 : FItems.size() * 2);
    FMovedSlot.resize(FItems.size());
}

void TtlEvent::EndFire()
{
    FCompactAllowed = true;
    if (FHoleCount > 8)
        Compact();
}

void TtlNotificationEvent::Fire(void* sender)
{
    struct TFiring {
        TtlEvent& Event;
        ~TFiring() { Event.EndFire(); }
    } firing{*this};
    BeginFire();
    for (int i = 0; i < FCount; ++i) {
        const TtlMethod m = FItems[static_cast<std::size_t>(i)];
        if (m.Code != nullptr)
            m.Code(m.Object, sender);
    }
}

} // namespace orvex
