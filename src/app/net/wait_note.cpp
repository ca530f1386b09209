/*
 * Runs a job on a worker thread and, if it takes too long, keeps the calling thread in a modal
 * note. The two sides meet in shared_t on the caller's stack: the worker stores its result and
 * posts to the note, while the note records its window or sets the cancel flag. The lock covers
 * both the window handle and the done flag, so the end of the job is noticed whichever comes
 * first, the note or the result.
 */
#include "app/net/wait_note.h"

#include "app/config/config_dialog.h"
#include "app/net/http_client.h"
#include "platform/win32/win32_dialog_driver.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace dunvel::wait_note {
namespace {

// Posted by the worker when the job has ended.
constexpr UINT kJobEnded = 0x8000 + 0x213;

// What the worker and the note share.
struct shared_t {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool result = false;
    HWND note = nullptr;  // the open note, for the worker's message
    http::cancel_flag_t cancel = std::make_shared<std::atomic<bool>>(false);
};

// The job of the note open now (notes are modal: one at a time).
shared_t* g_open = nullptr;

void register_template() {
    static const bool registered = [] {
        platform::dialog_template t;
        t.x = 0;
        t.y = 0;
        t.cx = 200;
        t.cy = 52;
        t.style = WS_POPUP | WS_CAPTION;
        t.caption = config::Sjis("通信中");
        t.font = "メイリオ";
        t.point_size = 9;
        t.items = {
            {kWaitText, "static", 7, 9, 186, 14, 0x1, config::Sjis("サーバーと通信しています...")},
            {IDCANCEL, "button", 75, 31, 50, 14, 0, config::Sjis("キャンセル")},
        };
        platform::register_dialog_template(kWaitTemplate, std::move(t));
        return true;
    }();
    (void)registered;
}

INT_PTR note_proc(HWND note, UINT message, WPARAM wparam, LPARAM) {
    shared_t* s = g_open;
    if (!s) return FALSE;
    switch (message) {
        case WM_INITDIALOG: {
            // The job may end after the quiet wait but before this message, when the worker found
            // no window to post to; done then closes the note at once.
            bool done = false;
            {
                std::lock_guard lock(s->lock);
                s->note = note;
                done = s->done;
            }
            if (done) (void)EndDialog(note, IDOK);
            return TRUE;
        }
        case kJobEnded: (void)EndDialog(note, IDOK); return TRUE;
        case WM_COMMAND:
            if (LOWORD(wparam) != IDCANCEL) return FALSE;
            s->cancel->store(true);
            (void)EndDialog(note, IDCANCEL);
            return TRUE;
        case WM_DESTROY: {
            std::lock_guard lock(s->lock);
            // From here on the worker finds no window and posts nothing.
            s->note = nullptr;
            return TRUE;
        }
        default: return FALSE;
    }
}

}  // namespace

outcome_t RunWithWaitNote(HWND owner, const std::function<bool()>& job) {
    // Can live on the stack because the worker is joined before the function returns.
    shared_t s;
    std::thread worker([&s, &job] {
        (void)http::SetThreadCancelFlag(s.cancel);
        const bool result = job();
        std::lock_guard lock(s.lock);
        s.done = true;
        s.result = result;
        // Posted under the lock: the note cannot be destroyed in between.
        if (s.note) (void)PostMessageA(s.note, kJobEnded, 0, 0);
        s.ended.notify_all();
    });
    bool done = false;
    {
        std::unique_lock lock(s.lock);
        done = s.ended.wait_for(lock, std::chrono::milliseconds(kQuietMs), [&s] { return s.done; });
    }
    if (!done && (!platform::headless_windows() || platform::dialog_driver())) {
        register_template();
        // The earlier pointer is put back afterwards, so a nested call would leave the outer note
        // its own job.
        shared_t* previous = std::exchange(g_open, &s);
        (void)DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kWaitTemplate), owner, note_proc, 0);
        g_open = previous;
    }
    worker.join();
    // Cancel outranks the result: a job that succeeds just as the button is pressed still counts
    // as cancelled.
    if (s.cancel->load()) return outcome_t::cancelled;
    return s.result ? outcome_t::succeeded : outcome_t::failed;
}

}  // namespace dunvel::wait_note
