#include "platform/win32/win32_handle.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace platform {
namespace {

struct handle_table {
    std::shared_mutex mutex;  // lookups share it; only making and closing handles excludes
    std::unordered_map<HANDLE, std::shared_ptr<kernel_object>> objects;
};

handle_table& table() {
    static handle_table* t = new handle_table;  // outlives threads still running at exit
    return *t;
}

}  // namespace

HANDLE make_handle(std::shared_ptr<kernel_object> object) {
    HANDLE h = object.get();
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.objects[h] = std::move(object);
    return h;
}

std::shared_ptr<kernel_object> object_of(HANDLE handle) {
    auto& t = table();
    std::shared_lock lock(t.mutex);
    auto it = t.objects.find(handle);
    if (it == t.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

}  // namespace platform

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<platform::kernel_object> object;
    {
        auto& t = platform::table();
        std::lock_guard lock(t.mutex);
        auto it = t.objects.find(handle);
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(it->second);
        t.objects.erase(it);
    }
    // The object ends here (outside the table lock) unless a call still uses it.
    return TRUE;
}
