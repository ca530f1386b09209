// What the window layer shares with the message queues; only .cpp files in
// src/platform include this.
#pragma once

#include "platform/win32/win32_message.h"

namespace platform::messages {

// The calling thread's queue, made on first use; stays valid while the thread lives.
void* current_queue();
// Appends a posted message to a queue; false when that thread's queue is gone.
bool post(void* queue, const MSG& msg);
// Removes the posted messages and the timers of a destroyed window.
void drop_window_messages(HWND window);
// Window filters accepted by Peek/GetMessage, and the dispatch of messages
// that name a window.
void install_window_hooks(bool (*exists)(HWND), LRESULT (*dispatch)(const MSG*));
// Called before a queue is looked at (and every few ms while GetMessage
// waits), outside the queue lock, to turn window-system events into messages.
void set_event_pump(void (*pump)());

}  // namespace platform::messages
