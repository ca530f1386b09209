// The desktop's notification area: a status-notifier item on the session
// bus, the backend of Shell_NotifyIconA (the layer's own header, never
// included outside src/platform/).
//
// Promises:
//   - open() connects to the session bus named by DBUS_SESSION_BUS_ADDRESS
//     (no other bus is started or looked for), and answers null when there
//     is no bus, no status-notifier watcher on it, or the watcher refuses
//     the item. It never blocks longer than a few seconds.
//   - An open item owns a name of its own on the bus and answers the
//     watcher's hosts: its properties (title and tool tip from the tip text,
//     a themed icon) and its activation. Activate posts the callback message
//     to the window with WM_LBUTTONUP in lParam, ContextMenu with
//     WM_RBUTTONUP and SecondaryActivate with WM_MBUTTONUP (wParam is the
//     icon's id), as the notification area would.
//   - set_tip changes the title and tool tip and tells the hosts.
//   - Destroying the item takes it off the bus (its name goes with its
//     connection) and stops its thread.
#pragma once

#include "platform/win32/win32_window.h"

#include <memory>
#include <string>

namespace platform {

class status_notifier_item {
public:
    virtual ~status_notifier_item() = default;
    // tip: code page 932, as the notification area's callers hold it.
    static std::unique_ptr<status_notifier_item> open(HWND window, UINT id, UINT callback_message,
                                                      const std::string& tip);
    virtual void set_tip(const std::string& tip) = 0;
};

}  // namespace platform
