#pragma once
// Lets the music's streaming thread poll only when a test says so (once a
// simulated frame, or one poll at a time), instead of every 100 ms of wall
// time.
#include "device/music.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dunvel::testing_support {

class music_pacer final : public dunvel::music::poll_pacer_i {
public:
    void start() override {
        std::lock_guard l(m_);
        woken_ = false;
    }
    void wait() override {
        std::unique_lock l(m_);
        ++arrived_;
        cv_.notify_all();
        cv_.wait(l, [&] { return permits_ > 0 || woken_; });
        if (permits_ > 0) --permits_;
    }
    void wake() override {
        std::lock_guard l(m_);
        woken_ = true;
        cv_.notify_all();
    }
    // Waits until the thread has polled `n` times in all.
    void wait_polls(int n) {
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return arrived_ >= n; });
    }
    // Lets one more poll run and waits for it.
    void poll() {
        int target;
        {
            std::lock_guard l(m_);
            target = arrived_ + 1;
            ++permits_;
            cv_.notify_all();
        }
        wait_polls(target);
    }
    int polls() {
        std::lock_guard l(m_);
        return arrived_;
    }
    // As poll(), but gives up after a moment or once no piece plays: false
    // when the thread did not poll again (it has ended).
    bool poll_or_end() {
        std::unique_lock l(m_);
        const int target = arrived_ + 1;
        ++permits_;
        cv_.notify_all();
        return cv_.wait_for(l, std::chrono::seconds(2),
                            [&] { return arrived_ >= target || !dunvel::music::running(); }) &&
               arrived_ >= target;
    }
    // The thread starts on its own time, not the test's: waits for it to
    // have started a piece (a few seconds at most).
    bool wait_running() {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(10), [] { return dunvel::music::running(); });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int permits_ = 0, arrived_ = 0;
    bool woken_ = false;
};

}  // namespace dunvel::testing_support
