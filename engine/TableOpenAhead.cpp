/*
 * Keeps a short queue of slots between the caller's thread, which adds and removes them, and a
 * making thread, which fills them in order. The caller runs Start for the coming tables, Take as
 * each table's turn comes, and Drop at the end. These three join the making thread first, so the
 * queue needs no lock. A slot's open may still run after that, hence the join of slot.Opening
 * before its query is touched.
 */
#include "engine/TableOpenAhead.h"

#include "metadata/CoreMeta.h"

#include <system_error>

namespace orvex {

TTableOpenAhead::TTableOpenAhead(TCoreDatabase& source, TWorkerThreadsPtr threads)
    : FSource(source), FThreads(std::move(threads))
{
}

TTableOpenAhead::~TTableOpenAhead() { Drop(); }

void TTableOpenAhead::Start(const std::vector<TRowQueryKey>& keys)
{
    Settle();
    // Slots whose making was not tried stand only at the tail, as the making stops in order; they
    // go, and their keys come in again below if still wanted.
    while (!FSlots.empty() && !FSlots.back()->Made)
        FSlots.pop_back();
    // The tables before keys.front() went by without their queries.
    while (!FSlots.empty() && !keys.empty() && !(FSlots.front()->Key == keys.front())) {
        Close(*FSlots.front());
        FSlots.pop_front();
    }
    if (keys.empty())
        return;
    std::vector<TSlot*> made;
    // With Depth 2 and one slot left from the last start, i = 0 is skipped and only keys[1] gets a
    // slot.
    for (std::size_t i = 0; i < keys.size() && i < Depth; ++i) {
        if (i < FSlots.size())
            continue; // under way (the slots follow keys from the front)
        FSlots.push_back(std::make_unique<TSlot>());
        FSlots.back()->Key = keys[i];
        made.push_back(FSlots.back().get());
    }
    if (made.empty())
        return;
    try {
        FMaking = TWorkerThread(FThreads, [this, made] {
            for (TSlot* slot : made)
                if (!Make(*slot))
                    break;
        });
    } catch (const std::system_error&) {
        // No thread to spare: those tables open their own, in turn.
    }
}

bool TTableOpenAhead::Make(TSlot& slot)
{
    // Set before the attempt, so a failed making counts too and Take hands its MakeError over
    // instead of answering false.
    slot.Made = true;
    TOpenedRowQuery& opened = slot.Opened;
    try {
        opened.Query = FSource.CreateRowQuery(slot.Key.Sql, slot.Key.Table, slot.Key.Columns, slot.Key.Filter,
                                              slot.Key.Flags);
    } catch (...) {
        opened.MakeError = std::current_exception();
        return true;
    }
    const auto open = [&opened] {
        try {
            opened.Query->Open();
        } catch (...) {
            opened.OpenError = std::current_exception();
        }
    };
    if (opened.Query->ReadsOnOwnConnection()) {
        try {
            // The thread keeps a reference into the slot, so the slot must outlive it: it sits
            // behind a unique_ptr and is joined before it is popped.
            slot.Opening = TWorkerThread(FThreads, open);
            return true;
        } catch (const std::system_error&) {
            // No thread to spare: opened here, in turn.
        }
    }
    open();
    return false;
}

void TTableOpenAhead::Settle()
{
    if (FMaking.joinable())
        FMaking.join();
}

void TTableOpenAhead::Close(TSlot& slot)
{
    if (slot.Opening.joinable())
        slot.Opening.join();
    if (!slot.Opened.Query)
        return;
    try {
        slot.Opened.Query->Close();
    } catch (...) {
        // Never read: nothing of it was told, and its close has nothing to tell.
    }
    slot.Opened.Query.reset();
}

bool TTableOpenAhead::Take(const TRowQueryKey& key, TOpenedRowQuery& opened)
{
    Settle();
    while (!FSlots.empty() && !(FSlots.front()->Key == key)) {
        Close(*FSlots.front());
        FSlots.pop_front();
    }
    if (FSlots.empty())
        return false;
    TSlot& slot = *FSlots.front();
    if (!slot.Made) {
        FSlots.pop_front();
        return false;
    }
    if (slot.Opening.joinable())
        slot.Opening.join();
    opened = std::move(slot.Opened);
    FSlots.pop_front();
    ++FTaken;
    return true;
}

void TTableOpenAhead::Drop()
{
    Settle();
    for (const std::unique_ptr<TSlot>& slot : FSlots)
        Close(*slot);
    FSlots.clear();
}

} // namespace orvex
