#pragma once
// Base of the builders, formats, SQL context and option objects: nested updates with one change
// notification at the outermost end, climbing the owner chain.
#include "querybuilder/core/Events.h"

#include <functional>

namespace orvex {

class TtlUpdatablePersistent {
public:
    explicit TtlUpdatablePersistent(TtlUpdatablePersistent* owner = nullptr) : FOwner(owner) {}
    virtual ~TtlUpdatablePersistent() = default;
    TtlUpdatablePersistent(const TtlUpdatablePersistent&) = delete;
    TtlUpdatablePersistent& operator=(const TtlUpdatablePersistent&) = delete;

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    bool IsUpdating() const { return FUpdateCount > 0; }
    // Signals a change: at once outside an update, else at the outermost EndUpdate.
    void Changed();

    int AddChangeHandler(TtlMethod method) { return FChangeEvent.Add(method); }
    void RemoveChangeHandler(TtlMethod method) { FChangeEvent.Remove(-1, method); }

    TtlUpdatablePersistent* Owner() const { return FOwner; }

    std::function<void(TtlUpdatablePersistent*)> OnChanged;

protected:
    // The owner's Changed, then the change handlers, then OnChanged.
    virtual void DoChanged();

    // For property setters: stores and signals a change only when the value differs.
    template <class T>
    void SetProp(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        Changed();
    }

private:
    TtlUpdatablePersistent* FOwner;
    int FUpdateCount = 0;
    bool FChangedMark = false;
    TtlNotificationEvent FChangeEvent;
};

// BeginUpdate/EndUpdate as a scope.
class TtlUpdateScope {
public:
    explicit TtlUpdateScope(TtlUpdatablePersistent& object) : FObject(object) { FObject.BeginUpdate(); }
    ~TtlUpdateScope() { FObject.EndUpdate(); }
    TtlUpdateScope(const TtlUpdateScope&) = delete;
    TtlUpdateScope& operator=(const TtlUpdateScope&) = delete;

private:
    TtlUpdatablePersistent& FObject;
};

} // namespace orvex
