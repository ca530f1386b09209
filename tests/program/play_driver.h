// Plays the running program from its frame hook. A play is a coroutine that
// waits for frames and presses keys through the platform layer's input
// events, as a player at the keyboard would; the program runs on a virtual
// clock that moves one sixtieth of a second after every frame, so the game's
// timers and repeat delays pass in frames and never in wall time.
//
// The driver is the program's after-frame hook: after each frame it lets go
// of the keys pressed one frame before, moves the clock and resumes the play
// for one step. A key tapped again in the step that let it go goes down
// after the next frame: let go and pressed again between two frames, it
// would be held on rather than pressed again, as no finger lifts that fast. When the play ends (or fails a fatal check), the driver asks
// the program to close as the window's close button would.
//
// Main thread only.
#pragma once

#include "app/start/startup.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace playtest {

// HID usages of the keys a player presses.
inline constexpr int kEnter = 0x28, kEscape = 0x29, kTab = 0x2B, kSpace = 0x2C;
inline constexpr int kRight = 0x4F, kLeft = 0x50, kDown = 0x51, kUp = 0x52;
inline constexpr int kAlt = 0xE2;
inline constexpr int kY = 0x1C;

// The coroutine type of a play: suspended at its start, resumed one step per frame.
class play_t {
public:
    struct promise_type {
        play_t get_return_object() { return play_t{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { failure = std::current_exception(); }
        std::exception_ptr failure;
    };
    play_t(play_t&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    play_t(const play_t&) = delete;
    ~play_t() {
        if (handle_) handle_.destroy();
    }
    [[nodiscard]] bool done() const { return !handle_ || handle_.done(); }
    void step() {
        if (done()) return;
        handle_.resume();
        if (handle_.done() && handle_.promise().failure) std::rethrow_exception(handle_.promise().failure);
    }

private:
    explicit play_t(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

class driver_t {
public:
    static constexpr int64_t kFrameNanoseconds = 16'666'667;

    // The awaitable of one frame: the play goes on after the next frame.
    struct frame_t {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept {}
        void await_resume() const noexcept {}
    };

    explicit driver_t(std::function<play_t(driver_t&)> play) : make_(std::move(play)) {}

    // The options hook.
    void after_frame() {
        ++frames_;
        for (const int usage : tapped_) platform::testing::inject_key(window(), usage, false);
        lifted_ = std::move(tapped_);
        tapped_.clear();
        for (const int usage : deferred_) tap(usage);
        deferred_.clear();
        for (const click_t& c : clicked_) platform::testing::inject_mouse_button(window(), c.button, false, c.x, c.y);
        clicked_.clear();
        platform::testing::step_clock(kFrameNanoseconds);
        if (!started_) {
            started_ = true;
            play_.emplace_back(make_(*this));
        }
        play_t& play = play_.back();
        if (!play.done()) play.step();
        if (play.done() && !close_asked_) {
            close_asked_ = true;
            dunvel::startup::RequestClose();
        }
    }

    [[nodiscard]] frame_t frame() const { return {}; }
    // The key goes down now and up after the next frame.
    void tap(int usage) {
        if (std::find(lifted_.begin(), lifted_.end(), usage) != lifted_.end()) {
            deferred_.push_back(usage);
            return;
        }
        platform::testing::inject_key(window(), usage, true);
        tapped_.push_back(usage);
    }
    // The key goes down now and stays down until released.
    void press(int usage) { platform::testing::inject_key(window(), usage, true); }
    void release(int usage) { platform::testing::inject_key(window(), usage, false); }
    // The pointer moves to (x, y) of the window's client area.
    void point(int x, int y) { platform::testing::inject_mouse_motion(window(), x, y, 0, 0); }
    // The pointer moves there and a button (1 left, 3 right) goes down now and
    // up after the next frame.
    void click(int x, int y, int button = 1) {
        point(x, y);
        platform::testing::inject_mouse_button(window(), button, true, x, y);
        clicked_.push_back({button, x, y});
    }
    [[nodiscard]] uint64_t frames() const { return frames_; }
    [[nodiscard]] bool finished() const { return started_ && play_.back().done(); }

private:
    static HWND window() { return dunvel::startup::AppState().main_window; }

    std::function<play_t(driver_t&)> make_;
    std::vector<play_t> play_;  // the one play, once the first frame has run
    std::vector<int> tapped_;
    std::vector<int> lifted_;    // let go at the start of this step
    std::vector<int> deferred_;  // tapped again in the step that let them go
    struct click_t {
        int button, x, y;
    };
    std::vector<click_t> clicked_;
    uint64_t frames_ = 0;
    bool started_ = false;
    bool close_asked_ = false;
};

}  // namespace playtest

// Inside a play: waits frame by frame until `cond` holds, failing the test
// and ending the play when `limit` frames pass first.
#define PLAY_UNTIL(driver, cond, limit)                                                          \
    for (int play_waited_ = 0; !(cond); ++play_waited_) {                                         \
        if (play_waited_ >= (limit)) {                                                            \
            ADD_FAILURE() << "waited " << (limit) << " frames for " #cond;                        \
            co_return;                                                                            \
        }                                                                                         \
        co_await (driver).frame();                                                                \
    }
// Inside a play: a fatal check that ends the play.
#define PLAY_ASSERT(cond)                                  \
    if (!(cond)) {                                         \
        ADD_FAILURE() << "failed: " #cond;                 \
        co_return;                                         \
    }
