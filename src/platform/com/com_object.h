// A base for the layer's small COM objects: the reference count and a
// QueryInterface answering the identifiers an object lists. Only .cpp files
// inside src/platform include this.
#pragma once

#include "platform/com.h"

#include <atomic>
#include <initializer_list>

namespace platform::com {

template <class Interface> class object : public Interface {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && !answers(iid)) return E_NOINTERFACE;
        this->AddRef();
        *out = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    // The interfaces besides IUnknown the object implements.
    virtual bool answers(REFIID iid) const = 0;

private:
    std::atomic<ULONG> refs_{1};
};

inline bool any_of(REFIID iid, std::initializer_list<IID> ids) {
    for (const auto& id : ids) {
        if (iid == id) return true;
    }
    return false;
}

}  // namespace platform::com
