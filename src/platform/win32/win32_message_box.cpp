// Message boxes: shown by the window system when it has video, else
// answered by a test's hook (or, headless, the default button); a box the
// window system cannot show answers as a player who declined it would.
// Every box is recorded and written to the debugger output.
#include "platform/win32/window_internal.h"

#include <SDL.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/testing.h"
#include "platform/win32/win32_debug.h"
#include "platform/win32/win32_text.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// Whether a text (code page 932) is written in Japanese: it holds kana, a
// kanji or a full-width form.
bool japanese_text(const char* text) {
    if (!text || !*text) return false;
    const int n = static_cast<int>(std::strlen(text));
    const int wide = MultiByteToWideChar(932, 0, text, n, nullptr, 0);
    if (wide <= 0) return false;
    std::u16string w(static_cast<size_t>(wide), u'\0');
    MultiByteToWideChar(932, 0, text, n, w.data(), wide);
    return std::any_of(w.begin(), w.end(), [](char16_t c) {
        return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF9F);
    });
}

// The buttons of a box of `type`, in their order, in the language of its
// text: a question in Japanese is not answered in English.
std::vector<SDL_MessageBoxButtonData> box_buttons(const char* text, UINT type) {
    const UINT buttons = type & 0xF;
    const bool japanese = japanese_text(text);
    const char* yes = japanese ? "はい" : "Yes";
    const char* no = japanese ? "いいえ" : "No";
    const char* cancel = japanese ? "キャンセル" : "Cancel";
    std::vector<SDL_MessageBoxButtonData> out;
    if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) {
        out.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, yes});
        out.push_back({0, IDNO, no});
        if (buttons == MB_YESNOCANCEL) out.push_back({SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, cancel});
    } else {
        out.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"});
        if (buttons == MB_OKCANCEL) out.push_back({SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, cancel});
    }
    return out;
}

// The answer of a player who declined the question: a box that could not be
// shown never consents to anything.
int declined(UINT buttons) {
    if (buttons == MB_YESNO) return IDNO;
    if (buttons == MB_OKCANCEL || buttons == MB_YESNOCANCEL) return IDCANCEL;
    return IDOK;
}

// A box of the window system, shown on a thread of its own: the window
// system's loop for the box cannot be interrupted, and the caller must be
// able to stop waiting for it when the program is asked to end. What the
// thread reads is its own, since it may outlive the call.
struct shown_box {
    std::string caption, text;
    std::vector<SDL_MessageBoxButtonData> buttons;
    Uint32 flags = 0;
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
    int status = -1;
    int pressed = 0;
    std::string error;
    pid_t thread = 0;
};

// The window system shows a box from a process of its own, forked by the
// thread that asked: a box left unanswered when the program ends would
// outlive it on the screen. Those processes are killed: they keep the
// program's own signal handlers.
void end_box_processes(pid_t thread) {
    if (thread <= 0) return;
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/children";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    char text[256] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    (void)close(fd);
    for (const char* at = text; n > 0 && *at;) {
        char* end = nullptr;
        const long child = std::strtol(at, &end, 10);
        if (end == at) break;
        if (child > 0) (void)kill(static_cast<pid_t>(child), SIGKILL);
        at = end;
    }
}

enum class box_result { pressed, failed, ended };

box_result show_box(const std::shared_ptr<shown_box>& box, int* pressed) {
    std::thread([box] {
        {
            std::lock_guard hold(box->lock);
            box->thread = static_cast<pid_t>(syscall(SYS_gettid));
            box->done.notify_all();
        }
        const SDL_MessageBoxData data{box->flags, nullptr, box->caption.c_str(), box->text.c_str(),
                                      static_cast<int>(box->buttons.size()), box->buttons.data(), nullptr};
        int answer = 0;
        const int status = SDL_ShowMessageBox(&data, &answer);
        const std::string error = status == 0 ? std::string() : SDL_GetError();
        std::lock_guard hold(box->lock);
        box->status = status;
        box->pressed = answer;
        box->error = error;
        box->answered = true;
        box->done.notify_all();
    }).detach();
    std::unique_lock hold(box->lock);
    while (!box->answered) {
        if (platform::modal_loops_ended()) {
            end_box_processes(box->thread);
            return box_result::ended;
        }
        (void)box->done.wait_for(hold, std::chrono::milliseconds(50));
    }
    if (box->status != 0) return box_result::failed;
    *pressed = box->pressed;
    return box_result::pressed;
}

}  // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    const UINT buttons = type & 0xF;
    int answer = buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
    window_system& s = ws();
    bool shown = false;
    if (sdl_video() && platform::modal_loops_ended()) {
        // The program is ending: nobody is asked any more.
        answer = declined(buttons);
        shown = true;
    } else if (sdl_video()) {
        auto box = std::make_shared<shown_box>();
        box->buttons = box_buttons(text, type);
        box->flags = (type & 0xF0) == MB_ICONSTOP      ? SDL_MESSAGEBOX_ERROR
                     : (type & 0xF0) == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                       : SDL_MESSAGEBOX_INFORMATION;
        box->caption = display_text(caption);
        box->text = display_text(text);
        int pressed = 0;
        switch (show_box(box, &pressed)) {
        case box_result::pressed:
            answer = pressed;
            shown = true;
            break;
        case box_result::ended:
            // Asked to end while the box was up: it stays until the program
            // ends, unanswered.
            answer = declined(buttons);
            shown = true;
            OutputDebugStringA("MessageBox: left unanswered: the program is ending\n");
            break;
        case box_result::failed: {
            // No box on this display (an X server without fonts, a video
            // driver without boxes): nobody saw the question.
            answer = declined(buttons);
            std::string why;
            {
                std::lock_guard hold(box->lock);
                why = "MessageBox: cannot be shown: " + box->error + "\n";
            }
            OutputDebugStringA(why.c_str());
            break;
        }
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

std::vector<std::string> message_box_buttons(const char* text, UINT type) {
    std::vector<std::string> out;
    for (const SDL_MessageBoxButtonData& b : box_buttons(text, type)) out.emplace_back(b.text);
    return out;
}

void set_message_box_answer(message_box_answer_t answer) {
    std::lock_guard lock(ws().lock);
    ws().answer = answer;
}

std::vector<message_box_record> take_message_boxes() {
    std::lock_guard lock(ws().lock);
    return std::exchange(ws().boxes, {});
}

}  // namespace platform::testing
