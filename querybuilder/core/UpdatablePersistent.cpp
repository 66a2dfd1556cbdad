/*
 * Changed either marks the object or opens a short update of its own, so each notification goes
 * out through EndUpdate, which calls DoChanged.
 */
#include "querybuilder/core/UpdatablePersistent.h"

namespace orvex {

void TtlUpdatablePersistent::EndUpdate()
{
    // Lowers the count even when a handler throws, and only after DoChanged, so a handler that
    // calls Changed sets the mark instead of notifying again.
    struct TLeave {
        int& Count;
        ~TLeave() { --Count; }
    } leave{FUpdateCount};
    if (FUpdateCount == 1 && FChangedMark) {
        DoChanged();
        FChangedMark = false;
    }
}

void TtlUpdatablePersistent::Changed()
{
    if (IsUpdating()) {
        FChangedMark = true;
        return;
    }
    TtlUpdateScope scope(*this);
    FChangedMark = true;
}

void TtlUpdatablePersistent::DoChanged()
{
    if (FOwner != nullptr)
        FOwner->Changed();
    FChangeEvent.Fire(this);
    if (OnChanged)
        OnChanged(this);
}

} // namespace orvex
