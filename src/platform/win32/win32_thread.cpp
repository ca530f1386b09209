/*
 * Puts threads, events and waits on top of the C++ standard library. A wait resolves its handles
 * to shared objects and tries to satisfy itself at once; failing that, it registers a waiter on
 * each distinct object and sleeps until poked or out of time. SetEvent and a finishing thread
 * change an object's state and poke its waiters under that object's lock, and the woken wait then
 * checks the states again itself. Critical sections stand apart: each owns a recursive mutex on
 * the heap.
 */
#include "platform/win32/win32_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// A blocked wait: poked by any object it waits on when that object becomes
// signalled, so a waiter wakes only for what it waits on.
struct waiter {
    std::mutex mutex;
    std::condition_variable poked_cv;
    // Stays set until the wait clears it, so a poke that lands between a failed check and the
    // sleep is not lost.
    bool poked = false;

    void poke() {
        {
            std::lock_guard lock(mutex);
            poked = true;
        }
        // The waiter still exists here: wake_waiters runs under the object's lock, which the wait
        // must take to deregister before it returns.
        poked_cv.notify_one();
    }
};

// Every waitable object has its own lock over its state and its waiters. A
// wait for all takes the locks of its objects in address order, so it sees
// their states at once without a lock shared by the whole process.
class waitable : public platform::kernel_object {
public:
    std::mutex mutex;

    // Under `mutex`.
    virtual bool signalled() const = 0;
    // Called when a wait succeeds. Does nothing by default, for objects that a wait does not use
    // up, such as finished threads.
    virtual void satisfy() {}

    // Under `mutex`: wakes the waits registered on this object.
    void wake_waiters() {
        for (waiter* w : waiters_) w->poke();
    }
    void add_waiter(waiter* w) { waiters_.push_back(w); }
    void remove_waiter(waiter* w) { waiters_.erase(std::find(waiters_.begin(), waiters_.end(), w)); }

private:
    std::vector<waiter*> waiters_;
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
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto o = platform::object_as<waitable>(handles[i]);
        // One bad handle voids the whole list. The caller has ruled out a count of 0, so an empty
        // result can only mean this.
        if (!o) return {};
        objects.push_back(std::move(o));
    }
    return objects;
}

// One wait on a fixed list of objects.
class wait_on {
public:
    wait_on(std::vector<std::shared_ptr<waitable>> objects, bool all) : objects_(std::move(objects)), all_(all) {
        // A handle may be listed twice: {B, A, B} gives {A, B} if A has the lower address. Without
        // this, try_satisfy would lock the same std::mutex twice, which is undefined.
        for (const auto& o : objects_) distinct_.push_back(o.get());
        std::sort(distinct_.begin(), distinct_.end());
        distinct_.erase(std::unique(distinct_.begin(), distinct_.end()), distinct_.end());
    }

    // The index of the satisfied wait, or -1.
    int try_satisfy() {
        if (!all_) {
            // The check and satisfy() share one lock, so two waits cannot both take the same
            // auto-reset event.
            for (size_t i = 0; i < objects_.size(); ++i) {
                std::lock_guard lock(objects_[i]->mutex);
                if (objects_[i]->signalled()) {
                    objects_[i]->satisfy();
                    return static_cast<int>(i);
                }
            }
            return -1;
        }
        for (waitable* o : distinct_) o->mutex.lock();
        const bool ready = std::all_of(objects_.begin(), objects_.end(), [](const auto& o) { return o->signalled(); });
        if (ready) {
            // Runs only when all are signalled, so a failed wait for all leaves every event as it
            // was.
            for (const auto& o : objects_) o->satisfy();
        }
        for (auto it = distinct_.rbegin(); it != distinct_.rend(); ++it) (*it)->mutex.unlock();
        return ready ? 0 : -1;
    }

    // Blocks until satisfied or, unless INFINITE, until `milliseconds` pass.
    int wait(DWORD milliseconds) {
        int index = try_satisfy();
        if (index >= 0 || milliseconds == 0) return index;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        waiter w;
        for (waitable* o : distinct_) {
            std::lock_guard lock(o->mutex);
            o->add_waiter(&w);
        }
        for (;;) {
            // The first pass repeats the check made above, because an object may have been
            // signalled before the waiter was on its list.
            if ((index = try_satisfy()) >= 0) break;
            std::unique_lock lock(w.mutex);
            if (milliseconds == INFINITE) {
                w.poked_cv.wait(lock, [&] { return w.poked; });
            } else if (!w.poked_cv.wait_until(lock, deadline, [&] { return w.poked; })) {
                // try_satisfy takes object locks, while wake_waiters takes this mutex with an
                // object lock held, so keeping it here could deadlock.
                lock.unlock();
                index = try_satisfy();
                break;
            }
            w.poked = false;
        }
        for (waitable* o : distinct_) {
            std::lock_guard lock(o->mutex);
            o->remove_waiter(&w);
        }
        return index;
    }

private:
    // Shared ownership keeps the objects alive for the whole wait; distinct_ only borrows from it.
    std::vector<std::shared_ptr<waitable>> objects_;
    std::vector<waitable*> distinct_;
    bool all_;
};

BOOL set_event(HANDLE event, bool state) {
    auto e = platform::object_as<event_object>(event);
    if (!e) return FALSE;
    std::lock_guard lock(e->mutex);
    e->set(state);
    // Pokes all waiters, even for an auto-reset event: the first to check takes it and the others
    // go back to sleep.
    if (state) e->wake_waiters();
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
        // The thread holds its own reference to the object, so it can still mark itself finished
        // after the handle is closed.
        std::thread([object, start, parameter] {
            start(parameter);
            std::lock_guard lock(object->mutex);
            object->finish();
            object->wake_waiters();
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
    const int index = wait_on(std::move(objects), waitAll != FALSE).wait(milliseconds);
    if (index < 0) return WAIT_TIMEOUT;
    // With waitAll FALSE and only the third handle signalled, index is 2 and so is the result. A
    // satisfied wait for all has index 0.
    return WAIT_OBJECT_0 + static_cast<DWORD>(index);
}

// The section owns this mutex until DeleteCriticalSection; entering and leaving are valid only
// between the two calls.
void InitializeCriticalSection(LPCRITICAL_SECTION section) { section->impl = new std::recursive_mutex; }

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete static_cast<std::recursive_mutex*>(section->impl);
    section->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { static_cast<std::recursive_mutex*>(section->impl)->lock(); }

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    static_cast<std::recursive_mutex*>(section->impl)->unlock();
}
