// Message boxes: shown by the window system when it has video, else
// answered by a test's hook (or, headless, the default button); a box the
// window system cannot show answers as a player who declined it would.
// Every box is recorded and written to the debugger output.
#include "platform/win32/window_internal.h"

#include <SDL.h>

#include "platform/testing.h"
#include "platform/win32/win32_debug.h"
#include "platform/win32/win32_text.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

using namespace platform::windowing;

namespace {

// SDL shows UTF-8; narrow text of the program is code page 932.
std::string display_text(const char* text) {
    if (!text) return {};
    const int n = static_cast<int>(std::strlen(text));
    if (n == 0) return {};
    const int wide = MultiByteToWideChar(932, 0, text, n, nullptr, 0);
    if (wide <= 0) return text;
    std::u16string w(static_cast<size_t>(wide), u'\0');
    MultiByteToWideChar(932, 0, text, n, w.data(), wide);
    const int bytes = WideCharToMultiByte(65001, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(bytes, 0)), '\0');
    if (bytes > 0) WideCharToMultiByte(65001, 0, w.data(), wide, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The answer of a player who declined the question: a box that could not be
// shown never consents to anything.
int declined(UINT buttons) {
    if (buttons == MB_YESNO) return IDNO;
    if (buttons == MB_OKCANCEL || buttons == MB_YESNOCANCEL) return IDCANCEL;
    return IDOK;
}

}  // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    const UINT buttons = type & 0xF;
    int answer = buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
    window_system& s = ws();
    bool shown = false;
    if (sdl_video()) {
        std::vector<SDL_MessageBoxButtonData> list;
        if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) {
            list.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"});
            list.push_back({0, IDNO, "No"});
            if (buttons == MB_YESNOCANCEL) list.push_back({SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"});
        } else {
            list.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"});
            if (buttons == MB_OKCANCEL) list.push_back({SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"});
        }
        const Uint32 flags = (type & 0xF0) == MB_ICONSTOP      ? SDL_MESSAGEBOX_ERROR
                             : (type & 0xF0) == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                               : SDL_MESSAGEBOX_INFORMATION;
        const std::string shownCaption = display_text(caption), shownText = display_text(text);
        const SDL_MessageBoxData data{flags, nullptr, shownCaption.c_str(), shownText.c_str(),
                                      static_cast<int>(list.size()), list.data(), nullptr};
        int pressed = 0;
        if (SDL_ShowMessageBox(&data, &pressed) == 0) {
            answer = pressed;
            shown = true;
        } else {
            // No box on this display (an X server without fonts, a video
            // driver without boxes): nobody saw the question.
            answer = declined(buttons);
            const std::string why = std::string("MessageBox: cannot be shown: ") + SDL_GetError() + "\n";
            OutputDebugStringA(why.c_str());
        }
    }
    if (!shown) {
        platform::testing::message_box_answer_t hook;
        {
            std::lock_guard lock(s.lock);
            hook = s.answer;
        }
        if (hook) answer = hook(text ? text : "", caption ? caption : "", type);
    }
    {
        std::lock_guard lock(s.lock);
        s.boxes.push_back({text ? text : "", caption ? caption : "", type, answer});
    }
    const std::string line = std::string("MessageBox: ") + (caption ? caption : "") + ": " + (text ? text : "") +
                             " -> " + std::to_string(answer) + "\n";
    OutputDebugStringA(line.c_str());
    return answer;
}

namespace platform::testing {

void set_message_box_answer(message_box_answer_t answer) {
    std::lock_guard lock(ws().lock);
    ws().answer = answer;
}

std::vector<message_box_record> take_message_boxes() {
    std::lock_guard lock(ws().lock);
    return std::exchange(ws().boxes, {});
}

}  // namespace platform::testing
