// Kernel handles of the Win32 stand-in: files, find searches, events and
// threads are objects of the layer behind an opaque HANDLE.
//
// Promises:
//   - A HANDLE stays usable until CloseHandle; an object in use by a call on
//     another thread (a wait, a read) lives until that call returns.
//   - A handle that was never made or is already closed gives FALSE with
//     ERROR_INVALID_HANDLE, never a crash.
#pragma once

#include "platform/win32/win32_base.h"

#include <memory>

BOOL CloseHandle(HANDLE handle);

namespace platform {

// What every HANDLE of the layer points at.
class kernel_object {
public:
    virtual ~kernel_object() = default;
};

// Registers an object and gives its handle.
HANDLE make_handle(std::shared_ptr<kernel_object> object);
// The object behind a live handle, or null (last error ERROR_INVALID_HANDLE).
std::shared_ptr<kernel_object> object_of(HANDLE handle);

template <class T> std::shared_ptr<T> object_as(HANDLE handle) {
    auto object = std::dynamic_pointer_cast<T>(object_of(handle));
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

}  // namespace platform
