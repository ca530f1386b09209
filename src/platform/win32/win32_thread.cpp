#include "platform/win32/win32_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// One lock and one condition for every waitable object: a wait on several
// handles needs to see all their states at once, and the layer's waits are few.
struct wait_state {
    std::mutex mutex;
    std::condition_variable changed;
};

wait_state& waits() {
    static wait_state* w = new wait_state;  // detached threads may still signal at exit
    return *w;
}

class waitable : public platform::kernel_object {
public:
    // Under the wait lock.
    virtual bool signalled() const = 0;
    virtual void satisfy() {}
};

class event_object final : public waitable {
public:
    event_object(bool manual, bool state) : manual_(manual), state_(state) {}
    bool signalled() const override { return state_; }
    void satisfy() override {
        if (!manual_) state_ = false;
    }
    void set(bool state) { state_ = state; }

private:
    bool manual_;
    bool state_;
};

class thread_object final : public waitable {
public:
    bool signalled() const override { return done_; }
    void finish() { done_ = true; }

private:
    bool done_ = false;
};

std::vector<std::shared_ptr<waitable>> waitables_of(DWORD count, const HANDLE* handles) {
    std::vector<std::shared_ptr<waitable>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto o = platform::object_as<waitable>(handles[i]);
        if (!o) return {};
        objects.push_back(std::move(o));
    }
    return objects;
}

// Under the wait lock: the index of the satisfied wait, or -1.
int try_satisfy(const std::vector<std::shared_ptr<waitable>>& objects, bool all) {
    if (all) {
        for (const auto& o : objects)
            if (!o->signalled()) return -1;
        for (const auto& o : objects) o->satisfy();
        return 0;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->signalled()) {
            objects[i]->satisfy();
            return static_cast<int>(i);
        }
    }
    return -1;
}

BOOL set_event(HANDLE event, bool state) {
    auto e = platform::object_as<event_object>(event);
    if (!e) return FALSE;
    auto& w = waits();
    {
        std::lock_guard lock(w.mutex);
        e->set(state);
    }
    if (state) w.changed.notify_all();
    return TRUE;
}

}  // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId) {
    if (!start || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    static std::atomic<DWORD> nextId{1};
    DWORD id = nextId++;
    auto object = std::make_shared<thread_object>();
    try {
        std::thread([object, start, parameter] {
            start(parameter);
            auto& w = waits();
            {
                std::lock_guard lock(w.mutex);
                object->finish();
            }
            w.changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId) *threadId = id;
    return platform::make_handle(object);
}

HANDLE CreateEventW(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return platform::make_handle(std::make_shared<event_object>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event) { return set_event(event, true); }
BOOL ResetEvent(HANDLE event) { return set_event(event, false); }

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, TRUE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    auto objects = waitables_of(count, handles);
    if (objects.empty()) return WAIT_FAILED;
    auto& w = waits();
    std::unique_lock lock(w.mutex);
    int index = -1;
    auto ready = [&] { return (index = try_satisfy(objects, waitAll != FALSE)) >= 0; };
    if (milliseconds == INFINITE) {
        w.changed.wait(lock, ready);
    } else if (!w.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return WAIT_TIMEOUT;
    }
    return WAIT_OBJECT_0 + static_cast<DWORD>(index);
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) { section->impl = new std::recursive_mutex; }

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete static_cast<std::recursive_mutex*>(section->impl);
    section->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { static_cast<std::recursive_mutex*>(section->impl)->lock(); }

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    static_cast<std::recursive_mutex*>(section->impl)->unlock();
}
