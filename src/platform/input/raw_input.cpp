// Raw input registration and the records the window layer hands out.
#include "platform/input/input_internal.h"
#include "platform/rawinput.h"
#include "platform/testing.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace platform::input {
namespace {

// Holds raw keyboard and mouse input state in one process-wide store behind a single mutex.
// Registration sets which devices are on and whether their ordinary messages stay on too; records
// are copied in under a handle and looked up by it later. Reading leaves a record in place: it
// goes when newer ones push it out or the store is cleared.
constexpr size_t kKeptRecords = 1024;

struct raw_store {
    std::mutex lock;
    raw_registration registration;
    bool fail_registration = false;
    uintptr_t next_handle = 1;
    std::deque<std::pair<uintptr_t, std::vector<uint8_t>>> records;
};

raw_store& store() {
    // Never deleted, so calls made while static objects are being destroyed still find a live
    // mutex.
    static auto* s = new raw_store;
    return *s;
}

}  // namespace

raw_registration raw_input_state() {
    raw_store& s = store();
    std::lock_guard lock(s.lock);
    return s.registration;
}

// next_handle is kept, so a handle given out before the clear does not match a record stored after
// it.
void clear_raw_input() {
    raw_store& s = store();
    std::lock_guard lock(s.lock);
    s.registration = {};
    s.records.clear();
}

LPARAM store_raw_record(const void* bytes, size_t size) {
    raw_store& s = store();
    std::lock_guard lock(s.lock);
    const uintptr_t handle = s.next_handle++;
    // Zero is skipped on wrap-around, so no record gets a null handle.
    if (s.next_handle == 0) s.next_handle = 1;
    const auto* p = static_cast<const uint8_t*>(bytes);
    s.records.emplace_back(handle, std::vector<uint8_t>(p, p + size));
    // Handles grow in queue order, so the front is the oldest: storing record 1025 drops record 1.
    if (s.records.size() > kKeptRecords) s.records.pop_front();
    return static_cast<LPARAM>(handle);
}

}  // namespace platform::input

BOOL RegisterRawInputDevices(const RAWINPUTDEVICE* devices, UINT count, UINT size) {
    using namespace platform::input;
    if (!devices || count == 0 || size != sizeof(RAWINPUTDEVICE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    raw_store& s = store();
    std::lock_guard lock(s.lock);
    if (s.fail_registration) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Edits go to a copy, so a bad second entry also discards the first; devices not listed keep
    // their state.
    raw_registration next = s.registration;
    for (UINT i = 0; i < count; ++i) {
        const RAWINPUTDEVICE& d = devices[i];
        const bool keyboard = d.usUsagePage == 1 && d.usUsage == 6;
        const bool mouse = d.usUsagePage == 1 && d.usUsage == 2;
        const bool remove = (d.dwFlags & RIDEV_REMOVE) != 0;
        if ((!keyboard && !mouse) || (remove && d.hwndTarget)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Both bits of 0x30 must be set to silence ordinary messages; 0x10 alone leaves them on.
        const bool legacy = (d.dwFlags & RIDEV_NOLEGACY) != RIDEV_NOLEGACY;
        if (keyboard) {
            next.keyboard = !remove;
            // Removal brings ordinary messages back whatever the other flags say.
            next.keyboard_legacy = remove || legacy;
        } else {
            next.mouse = !remove;
            next.mouse_legacy = remove || legacy;
        }
    }
    s.registration = next;
    return TRUE;
}

UINT GetRawInputData(HRAWINPUT input, UINT command, void* data, UINT* size, UINT headerSize) {
    using namespace platform::input;
    constexpr UINT failed = static_cast<UINT>(-1);
    if (command != RID_INPUT || !size || headerSize != sizeof(RAWINPUTHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return failed;
    }
    raw_store& s = store();
    std::lock_guard lock(s.lock);
    const auto handle = reinterpret_cast<uintptr_t>(input);
    for (const auto& [id, bytes] : s.records) {
        if (id != handle) continue;
        const auto needed = static_cast<UINT>(bytes.size());
        if (!data) {
            *size = needed;
            return 0;
        }
        if (*size < needed) {
            *size = needed;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return failed;
        }
        // An empty vector may return a null pointer, which memcpy must not be given.
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        return needed;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return failed;
}

namespace platform::testing {

void fail_raw_input_registration(bool on) {
    auto& s = platform::input::store();
    std::lock_guard lock(s.lock);
    s.fail_registration = on;
}

}  // namespace platform::testing
