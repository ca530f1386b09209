// The named process stack. Every scene runs as a process (`CProcess`): the
// script scene, the system menu, the title, the camp, the process bodies of
// the engine cores and so on. A process stands on the one process-wide stack
// from the end of its base construction to the start of its base
// destruction; the newest process is the top. The frame step updates and
// draws from the top, and the main window offers every window message to the
// top process first.
//
// The stack does not own its processes. A process is destroyed by whoever
// lowers its reference count to 0 (`Release`); a holder that must keep a
// process alive across a call that could destroy it raises the count around
// the call.
//
// Also here: the text-input request, through which the script side asks the
// main window for a modal text-input dialog and later reads the answer.
//
// Main thread only; no lock.
#pragma once

#include "engine/noncopyable.h"
#include "platform/win32/win32_base.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CProcess : dunvel::noncopyable {
public:
    // Copies the name, enables update and draw and puts the process on top.
    explicit CProcess(std::string_view name);
    // Takes the process off the stack; the others keep their order.
    virtual ~CProcess();

    // Advances by `dt` seconds. Only the "SystemMenu" process's result is
    // read: nonzero lets the process below it update in the same frame.
    virtual int Update(double dt);
    // Draws the process's scene; the result is ignored.
    virtual int Draw();
    // Sees a window message before the main window handles it: 0 consumes it.
    virtual int OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // Called just before the scene reset lowers the count to tear the process down.
    virtual void OnRelease();

    // The new count.
    int32_t AddRef() noexcept { return ++ref_count; }
    // Lowers the count and destroys the process when it reaches 0; returns the new count.
    int32_t Release();

    // The topmost process named exactly `name`, or null.
    [[nodiscard]] static CProcess* FindProcess(std::string_view name);
    [[nodiscard]] static CProcess* GetTopProcess();
    // Moves `process` to the top, the processes above it moving down one
    // place each; returns it. Null (stack unchanged) when it is not on the stack.
    static CProcess* BringToTop(CProcess* process);
    // The stack is not empty and the top's name is exactly `name`.
    [[nodiscard]] static bool IsTopProcess(std::string_view name);

    std::string name;       // compared byte for byte
    int32_t ref_count = 1;  // the construction's own reference
    uint8_t update_enabled = 1;
    uint8_t draw_enabled = 1;
};

// Bottom first; the last entry is the top.
std::vector<CProcess*>& ProcessStack();

// ---- text-input request ----

struct INPUTTEXTINFO {
    std::string prompt;
    std::string text;  // the default text; the entered text once the dialog closed
    int32_t max_length = 2147483647;
    int32_t state = 0;     // 0 requested, 1 dialog open, 3 dialog closed, 4 superseded unshown
    uint8_t accepted = 0;  // set by the dialog when the user confirms
};

// The main window's message asking it to show the current request.
constexpr UINT WM_APP_INPUTTEXT = 1047;

// Supersedes a request still waiting to be shown (state 4), makes a new one
// from the two strings (moved in; the caller's are left empty), keeps it as the
// current request and posts WM_APP_INPUTTEXT to the main window with the
// address of the current-request slot as lparam. Returns the new request.
[[nodiscard]] std::shared_ptr<INPUTTEXTINFO> RequestTextInput(std::string&& prompt, std::string&& text);
// The current-request slot; empty until the first request.
std::shared_ptr<INPUTTEXTINFO>& CurrentTextInputRequest();
