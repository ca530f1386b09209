// Background music: one streaming thread plays a canonical WAVE file through
// a looping 256 KB DirectSound ring buffer, and the hidden "MUSIC" window
// takes every request on the main thread.
//
// Messages of the "MUSIC" window (send them; a request is complete when the
// call returns):
//   1024 play: wParam mode (0 once, 1 loop, 2 intro file "...a.wav" once then
//        "...b.wav" in a loop), lParam the file name; the file already
//        playing (in any letter case) is ignored.
//   1025 stop.   1026 pause (wParam 1) or resume (0).
//   1027 level: wParam 0 .. 10000, applied under the ceiling.
//   1028 milliseconds since the start while playing and not paused, else 0.
//
// Promises:
//   - A stop joins the streaming thread, which looks at its stop request at
//     every poll and every file read; no thread is ever killed.
//   - The music buffer is guarded by a mutex that the level message and the
//     thread both take, so a level never reaches a buffer being released.
//   - Bytes a short file read leaves in the ring are zeros.
//   - The thread refills the ring when at least 32 KB have played since the
//     last refill, and polls every 100 ms (the poll pacer can be replaced by
//     a test).
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <string>

constexpr UINT WM_MUSIC_PLAY = WM_USER;
constexpr UINT WM_MUSIC_STOP = WM_USER + 1;
constexpr UINT WM_MUSIC_PAUSE = WM_USER + 2;
constexpr UINT WM_MUSIC_VOLUME = WM_USER + 3;
constexpr UINT WM_MUSIC_ELAPSED = WM_USER + 4;

LRESULT MusicWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Registers the class and creates the hidden window, owned by `owner`; null
// when there is no DirectSound device (the game then runs without music).
HWND CreateMusicWindow(HWND owner);
// Destroys the window (stopping the music); nothing without one.
void DestroyMusicWindow();
HWND GetMusicWindow();

// Stops the music and restores the target level; 0 without a window.
LRESULT StopMusic();
LRESULT PauseMusic(int pause);
// Fades the level to `target` over `milliseconds` in 50 ms ticks; 0 without a window.
UINT_PTR FadeMusic(int milliseconds, int target);

namespace dunvel::music {

// Levels the volume page, the mute control and the window disguises write
// (main thread); the window reads them.
int32_t& target_level();
int32_t& ceiling();
int32_t level();
// The file name of the music playing (the loop file after a mode-2 start).
std::string current_name();
[[nodiscard]] bool running();

// What the streaming thread waits on between polls.
class poll_pacer_i {
public:
    // On the thread, as it starts.
    virtual void start() = 0;
    // On the thread, between polls: returns when the next poll may run or
    // once wake() has been called.
    virtual void wait() = 0;
    // A stop has been asked for.
    virtual void wake() = 0;

protected:
    ~poll_pacer_i() = default;
};
// Null: the 100 ms pacer. Returns the previous one.
poll_pacer_i* set_poll_pacer(poll_pacer_i* pacer);

}  // namespace dunvel::music
