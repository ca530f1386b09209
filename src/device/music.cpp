/*
 * Streams a music file into a DirectSound ring buffer from a worker thread while a window
 * procedure takes the requests. A play request joins the previous thread, stores the mode and
 * starts MusicThreadProc, which creates the buffer and then refills the played part at each poll
 * until told to stop. Fades run on a window timer and send the same level message as outside
 * callers. Both sides share one music_state: atomics carry flags and levels, and its mutex guards
 * the buffer pointer and the current name.
 */
#include "device/music.h"

#include "device/dsound_device.h"
#include "device/sound_file.h"
#include "engine/hook_slot.h"
#include "engine/sound_volume.h"
#include "engine/string.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace dunvel::music {
namespace {

// A power of two, which the wrapped subtraction in MusicThreadProc relies on: 2^32 is a multiple
// of it, so the remainder stays right when the cursor is behind the write position.
constexpr DWORD kRing = 262144;
constexpr DWORD kRefill = 32768;
constexpr DWORD kDataStart = 44;
constexpr UINT_PTR kFadeTimer = 2;
constexpr UINT kSystemCodePage = 932;

class default_pacer final : public poll_pacer_i {
public:
    // Manual reset: once set, the event stays set until start(), so a wake() that comes before the
    // wait is not lost.
    default_pacer() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    void start() override { ResetEvent(event_); }
    void wait() override { WaitForSingleObject(event_, 100); }
    void wake() override { SetEvent(event_); }

private:
    HANDLE event_;
};

struct music_state {
    HWND window = nullptr;
    bool enabled = false;
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    std::atomic<int32_t> paused{0};
    std::atomic<int32_t> mode{1};
    std::atomic<int32_t> level{10000};
    int32_t target = -1;
    int32_t ceiling = 10000;
    float fade_step = 0;
    float fade_accumulator = 0;
    std::atomic<DWORD> start_time{0};
    HANDLE thread = nullptr;

    std::mutex lock;  // guards the fields below
    std::string current;
    DSSound* buffer = nullptr;
    bool looping = false;
};

music_state& state() {
    static music_state s;
    return s;
}

dunvel::hook_slot<poll_pacer_i*> g_pacer{"device/music.poll_pacer"};
poll_pacer_i& pacer() {
    static default_pacer fallback;
    poll_pacer_i* const installed = g_pacer.get();
    return installed ? *installed : fallback;
}

// ASCII letters folded, double-byte characters kept whole.
std::string folded(std::string_view s) {
    std::string out(s);
    for (size_t i = 0; i < out.size();) {
        const auto c = static_cast<unsigned char>(out[i]);
        // The second byte of a pair can have the value of an ASCII letter, such as 0x41, and
        // folding it would change the character.
        if (IsDBCSLeadByteEx(kSystemCodePage, c) && i + 1 < out.size()) {
            i += 2;
            continue;
        }
        if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
        ++i;
    }
    return out;
}

std::u16string wide(const std::string& s) { return string_cast_t<char16_t, char>::work(s.c_str(), s.size()); }

// A file stream of the streaming thread.
struct music_file {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~music_file() { close(); }
    bool open(const std::string& name) {
        close();
        h = CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        return is_open();
    }
    bool is_open() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    void close() {
        if (is_open()) CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
    void seek(DWORD at) {
        if (is_open()) SetFilePointer(h, static_cast<LONG>(at), nullptr, FILE_BEGIN);
    }
    void swap(music_file& other) { std::swap(h, other.h); }
};

// The name with 1 added to the byte before its last '.'.
std::string loop_name(std::string name) {
    size_t dot = std::string::npos;
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (IsDBCSLeadByteEx(kSystemCodePage, c) && i + 1 < name.size()) {
            i += 2;
            continue;
        }
        if (c == '.') dot = i;
        ++i;
    }
    if (dot != std::string::npos && dot > 0) name[dot - 1] = static_cast<char>(name[dot - 1] + 1);
    return name;
}

bool listed(DirectSound* d, DSSound* s) {
    return d && std::find(d->buffers.begin(), d->buffers.end(), s) != d->buffers.end();
}

// The streaming thread's file position and what it writes into the ring.
struct stream_t {
    music_file file, loop;
    DWORD data = 0, loop_data = 0, consumed = 0, write = 0;
    bool ended = false;

    // Writes `n` bytes of the current file (zeros once ended, without a file
    // or past what the file holds).
    void put(uint8_t* out, DWORD n) {
        DWORD got = 0;
        if (!ended && file.is_open() && n > 0) ReadFile(file.h, out, n, &got, nullptr);
        if (got < n) std::memset(out + got, 0, n - got);
    }
    void end_of_data(uint8_t* out, DWORD n) {
        const int32_t mode = state().mode.load();
        // Mode 0 plays once: from here on put() writes zeros, and the ring carries silence until a
        // stop.
        if (mode == 0) {
            ended = true;
            std::memset(out, 0, n);
            return;
        }
        if (mode == 2 && loop.is_open()) {
            // After the swap `loop` is closed, so the next end of data skips this branch and
            // rewinds the loop file instead.
            file.close();
            file.swap(loop);
            data = loop_data;
        }
        file.seek(kDataStart);
        put(out, n);
    }
    // Fills one locked piece, crossing the end of the data if needed. With data 300000, consumed
    // 290000 and length 32768, 10000 bytes finish the file, 22768 come from the restart, and
    // consumed becomes 22768.
    void region(uint8_t* out, DWORD length) {
        const DWORD remaining = consumed < data ? data - consumed : 0;
        if (remaining < length) {
            put(out, remaining);
            consumed = 0;
            end_of_data(out + remaining, length - remaining);
            consumed += length - remaining;
        } else {
            put(out, length);
            consumed += length;
        }
    }
};

void forget_buffer() {
    music_state& s = state();
    std::lock_guard guard(s.lock);
    s.buffer = nullptr;
}

DWORD MusicThreadProc(LPVOID parameter) {
    std::unique_ptr<std::string> owned(static_cast<std::string*>(parameter));
    std::string name = *owned;
    music_state& s = state();
    pacer().start();
    stream_t st;
    st.data = DecodeMusicFile(name.c_str(), nullptr, 0, 0, 1.0f);
    if (st.data == 0) return 0;
    DirectSound* device = DirectSound::instance();
    if (!device) return 0;
    const int32_t mode = s.mode.load();
    const DWORD ring = mode == 2 ? kRing : std::min(st.data, kRing);
    DSSound* buffer = nullptr;
    if (FAILED(device->CreateWaveBuffer(name.c_str(), &buffer, DSBCAPS_CTRLVOLUME, ring, 1.0f)) || !buffer) return 0;
    // A one-shot file longer than the ring still needs a looping buffer, since its later parts are
    // written over the earlier ones.
    const bool looping = mode != 0 || ring != st.data;
    st.consumed = std::min(ring, st.data);
    // In mode 2 the intro may be shorter than the ring. With 100000 bytes, writing starts at
    // 100000; a cursor still at 0 then counts as 162144 bytes played, so the first poll fills the
    // rest of the ring with what follows the intro.
    st.write = st.consumed < kRing ? st.consumed : 0;
    {
        std::lock_guard guard(s.lock);
        s.buffer = buffer;
        s.looping = looping;
        buffer->SetVolume(VolumeToAttenuation(s.level.load() / 10000.0));
    }
    if (st.file.open(name)) st.file.seek(kDataStart + st.consumed);
    if (mode == 2) {
        name = loop_name(name);
        // Without a loop file st.loop stays closed, and end_of_data rewinds the intro instead.
        if (GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES) {
            st.loop_data = DecodeMusicFile(name.c_str(), nullptr, 0, 0, 1.0f);
            st.loop.open(name);
        }
    }
    if (!s.paused.load()) {
        (void)PlaySoundBuffer(buffer, looping ? DSBPLAY_LOOPING : 0);
        s.start_time = timeGetTime();
    }
    {
        std::lock_guard guard(s.lock);
        s.current = name;
    }
    // Set after `current`, because play_request compares against that name once it sees `running`.
    if (!s.stop.load()) s.running = true;

    while (!s.stop.load()) {
        {
            std::lock_guard sound(SoundLock());
            DirectSound* d = DirectSound::instance();
            // The device may have dropped the buffer since the last poll. Then it must not be
            // touched again, so both copies of the pointer are cleared and the loop ends.
            if (!listed(d, buffer)) {
                buffer = nullptr;
                forget_buffer();
                break;
            }
            d->buffers.remove(buffer);
            d->buffers.push_front(buffer);
            const DWORD status = buffer->GetStatus();
            const bool playing = (status & DSBSTATUS_PLAYING) != 0;
            DWORD cursor = 0;
            buffer->GetCurrentPosition(&cursor);
            if (!playing) cursor = 0;
            // A file smaller than the ring lies in it whole and needs no refill, except in mode 2,
            // where more data has to follow the intro.
            if ((st.data >= kRing || mode == 2) && playing) {
                // With the write position at 250000 and the cursor at 30000, the wrapped
                // difference gives 42144 bytes played: 12144 up to the end of the ring and 30000
                // from its start, which Lock returns as two pieces.
                const DWORD played = (cursor - st.write) % kRing;
                if (played >= kRefill) {
                    void* first = nullptr;
                    void* second = nullptr;
                    DWORD firstBytes = 0, secondBytes = 0;
                    if (FAILED(buffer->buffer()->Lock(st.write, played, &first, &firstBytes, &second, &secondBytes,
                                                      0)))
                        break;
                    st.region(static_cast<uint8_t*>(first), firstBytes);
                    if (second && secondBytes && !s.stop.load()) st.region(static_cast<uint8_t*>(second), secondBytes);
                    buffer->buffer()->Unlock(first, firstBytes, second, secondBytes);
                    st.write = cursor;
                }
            }
        }
        pacer().wait();
    }

    st.file.close();
    st.loop.close();
    {
        std::lock_guard sound(SoundLock());
        std::lock_guard guard(s.lock);
        // The buffer is released only while the device still lists it. Clearing the shared pointer
        // under the same lock keeps apply_level and the pause message off a released buffer.
        if (buffer && listed(DirectSound::instance(), buffer)) {
            buffer->Stop();
            buffer->Release();
        }
        s.buffer = nullptr;
    }
    s.running = false;
    return 1;
}

// Asks the thread to stop and waits for it.
void join_thread() {
    music_state& s = state();
    if (!s.thread) return;
    // The flag comes before the wake: a thread woken first could find no stop and wait once more.
    s.stop = true;
    s.running = false;
    pacer().wake();
    WaitForSingleObject(s.thread, INFINITE);
    CloseHandle(s.thread);
    s.thread = nullptr;
}

void play_request(int32_t mode, const char* name) {
    music_state& s = state();
    if (!s.enabled || !name) return;
    if (s.running.load()) {
        // This scope ends before join_thread, since the ending thread takes the same lock and the
        // join would otherwise never return.
        std::lock_guard guard(s.lock);
        if (folded(name) == folded(s.current)) return;
    }
    join_thread();
    // Written only after the join, so the old thread never sees the new mode or a cleared stop
    // flag.
    s.mode = mode;
    s.stop = false;
    auto* copy = new std::string(name);
    s.thread = CreateThread(nullptr, 0, MusicThreadProc, copy, 0, nullptr);
    if (!s.thread) delete copy;
}

void apply_level(WPARAM level) {
    music_state& s = state();
    s.level = static_cast<int32_t>(level);
    std::lock_guard guard(s.lock);
    if (s.buffer) {
        // Level 8000 under a ceiling of 5000 plays at 0.5, while `level` keeps 8000, so a fade
        // starts from the unlimited value.
        const int64_t applied = std::min<int64_t>(static_cast<int64_t>(level), s.ceiling);
        s.buffer->SetVolume(VolumeToAttenuation(static_cast<double>(applied) / 10000.0));
    }
}

void fade_tick() {
    music_state& s = state();
    s.fade_accumulator += s.fade_step;
    const auto candidate = static_cast<int32_t>(s.fade_accumulator);
    // Clamps in the direction of the fade, so a step past the target lands on it exactly and the
    // timer is stopped below.
    const int32_t next = s.fade_step > 0 ? std::min(candidate, s.target) : std::max(candidate, s.target);
    SendMessageA(s.window, WM_MUSIC_VOLUME, static_cast<WPARAM>(next), 0);
    if (next == s.target) {
        s.fade_step = 0;
        KillTimer(s.window, kFadeTimer);
    }
}

}  // namespace

int32_t& target_level() { return state().target; }
int32_t& ceiling() { return state().ceiling; }
int32_t level() { return state().level.load(); }
bool running() { return state().running.load(); }
std::string current_name() {
    music_state& s = state();
    std::lock_guard guard(s.lock);
    return s.current;
}

poll_pacer_i* set_poll_pacer(poll_pacer_i* p) { return g_pacer.set(p); }

}  // namespace dunvel::music

using dunvel::music::state;

LRESULT MusicWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& s = dunvel::music::state();
    switch (message) {
    case WM_CREATE:
        if (!DirectSound::instance()) return -1;
        s.window = window;
        s.enabled = true;
        s.running = false;
        s.target = 10000;
        s.level = 10000;
        SendMessageA(window, WM_MUSIC_VOLUME, 10000, 0);
        return 0;
    case WM_DESTROY:
        dunvel::music::join_thread();
        s.running = false;
        s.enabled = false;
        if (s.window == window) s.window = nullptr;
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_TIMER: dunvel::music::fade_tick(); return 0;
    case WM_MUSIC_PLAY:
        dunvel::music::play_request(static_cast<int32_t>(wParam), reinterpret_cast<const char*>(lParam));
        return 0;
    case WM_MUSIC_STOP:
        dunvel::music::join_thread();
        s.running = false;
        s.paused = 0;
        s.start_time = 0;
        return 0;
    case WM_MUSIC_PAUSE: {
        const auto pause = static_cast<int32_t>(wParam);
        {
            std::lock_guard guard(s.lock);
            if (s.running.load() && pause != s.paused.load() && s.buffer) {
                if (pause)
                    s.buffer->Stop();
                else
                    (void)PlaySoundBuffer(s.buffer, s.looping ? DSBPLAY_LOOPING : 0);
            }
        }
        // Kept even when nothing plays: a thread started later reads it and leaves its buffer
        // stopped until the resume.
        s.paused = pause;
        if (s.start_time.load() == 0) s.start_time = timeGetTime();
        return 0;
    }
    case WM_MUSIC_VOLUME:
        dunvel::music::apply_level(wParam);
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_MUSIC_ELAPSED:
        // Unsigned subtraction stays right when timeGetTime wraps around to 0.
        if (s.running.load() && !s.paused.load()) return static_cast<LRESULT>(timeGetTime() - s.start_time.load());
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

HWND CreateMusicWindow(HWND owner) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = MusicWndProc;
    wc.lpszClassName = "MUSIC";
    RegisterClassExA(&wc);
    return CreateWindowExA(0, "MUSIC", "MUSIC", 0, 0, 0, 0, 0, owner, nullptr, nullptr, nullptr);
}

void DestroyMusicWindow() {
    if (state().window) DestroyWindow(state().window);
    // Comes after the window, as a class cannot be unregistered while one of its windows exists.
    UnregisterClassA("MUSIC", nullptr);
}

HWND GetMusicWindow() { return state().window; }

LRESULT StopMusic() {
    auto& s = state();
    if (!s.window) return 0;
    // Ends a running fade first; otherwise its next tick would change the level again after the
    // stop. The level then jumps to the fade's target.
    s.fade_step = 0;
    KillTimer(s.window, dunvel::music::kFadeTimer);
    SendMessageA(s.window, WM_MUSIC_STOP, 0, 0);
    return SendMessageA(s.window, WM_MUSIC_VOLUME, static_cast<WPARAM>(s.target), 0);
}

LRESULT PauseMusic(int pause) {
    auto& s = state();
    if (!s.window) return 0;
    return SendMessageA(s.window, WM_MUSIC_PAUSE, static_cast<WPARAM>(pause), 0);
}

UINT_PTR FadeMusic(int milliseconds, int target) {
    auto& s = state();
    if (!s.window) return 0;
    s.target = target;
    // 1000 ms from level 10000 to 0 gives 20 steps of -500. Anything under 50 ms becomes one step,
    // which also avoids a division by zero.
    int steps = milliseconds / 50;
    if (steps <= 0) steps = 1;
    s.fade_step = static_cast<float>(target - s.level.load()) / static_cast<float>(steps);
    s.fade_accumulator = static_cast<float>(s.level.load());
    return SetTimer(s.window, dunvel::music::kFadeTimer, 50, nullptr);
}
