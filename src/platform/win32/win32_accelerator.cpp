// Accelerator tables: made from entries or from a registered resource, and
// turned into WM_COMMAND for a key that matches with the modifiers held.
#include "platform/win32/window_internal.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>

using namespace platform::windowing;

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count) {
    if (!entries || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* table = new accel_table;
    // The table owns a copy of the entries, so the caller's array need not outlive this call;
    // DestroyAcceleratorTable frees it.
    table->entries.assign(entries, entries + count);
    return table;
}

HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR name) {
    window_system& s = ws();
    std::lock_guard lock(s.lock);
    const auto id = reinterpret_cast<uintptr_t>(name);
    // An integer resource id travels as a pointer value of at most 0xFFFF; a pointer to a real
    // string lies above that and counts as not found.
    auto it = id <= 0xFFFF ? s.acceleratorResources.find(static_cast<WORD>(id)) : s.acceleratorResources.end();
    if (it == s.acceleratorResources.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The lock is still held here, so registering the id again cannot change the entries during
    // the copy.
    return CreateAcceleratorTableA(it->second.data(), static_cast<int>(it->second.size()));
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    delete static_cast<accel_table*>(table);
    return table ? TRUE : FALSE;
}

int TranslateAcceleratorA(HWND window, HACCEL table, MSG* msg) {
    if (!table || !msg || !window) return 0;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return 0;
    const BYTE held = g_modifiers.load() & (FSHIFT | FCONTROL | FALT);
    for (const ACCEL& a : static_cast<accel_table*>(table)->entries) {
        if (!(a.fVirt & FVIRTKEY) || a.key != msg->wParam) continue;
        // The modifiers must match exactly: a Ctrl+S entry does not fire while Ctrl+Shift is held.
        if ((a.fVirt & (FSHIFT | FCONTROL | FALT)) != held) continue;
        // The 1 in the high word tells the window that the command came from an accelerator, not a
        // menu.
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

namespace platform {

void register_accelerator_resource(WORD id, const ACCEL* entries, int count) {
    std::lock_guard lock(ws().lock);
    ws().acceleratorResources[id].assign(entries, entries + std::max(count, 0));
}

}  // namespace platform
