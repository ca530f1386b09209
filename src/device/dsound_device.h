// The sound device: the one DirectSound device of the program, its primary
// buffer and the list of every live buffer (`DSSound`), with the sound-driver
// report, fire-and-forget playing, fades and the level meter.
//
// Volumes are attenuations in hundredths of a decibel (0 full, -10000
// silence). A buffer always plays at min(its attenuation, its ceiling, the
// device ceiling), so the quietest of the three wins.
//
// Promises:
//   - Without a device every creating operation returns E_FAIL and nothing
//     plays; the system runs silently.
//   - Failures are logged "%s: %s" (operation, error text); CreateWaveBuffer
//     adds the quoted file name.
//   - A buffer is listed from creation until it is destroyed: by its last
//     Release, by its play-and-delete timer once it has stopped, or by the
//     device's destruction. Destroying stops it first.
//   - Each buffer has one timer, id 9000 + serial, on the device's window; a
//     fade replaces a play-and-delete or play-and-release check, and the
//     reverse. Timer procedures run on the window's thread.
//
// Threads: the main thread and the music thread create, play and destroy
// buffers. Creation, destruction, the device's teardown, SetSoundMasterLimit
// and the timer procedures hold the sound lock (re-entrant). Volume, play,
// stop and position calls on one buffer do not take it.
#pragma once

#include "platform/dsound.h"
#include "platform/win32.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One line of the sound-driver report.
struct SoundDriverInfo {
    std::string name;
    std::string file;  // the driver file, or the hardware id when there is none
    DWORD version_high = 0;  // major << 16 | minor
    DWORD version_low = 0;   // build << 16 | revision
};
// Emptied at every initialisation; the enumeration appends one record.
std::vector<SoundDriverInfo>& SoundDriverList();

// The sound lock.
std::recursive_mutex& SoundLock();

class DSSound;
namespace dunvel::sound_file {
struct kept_samples;
}

class DirectSound {
public:
    // Creates the device on `window` (replacing any device before), writes
    // the driver report and returns the result of the last step; on failure
    // no device exists afterwards.
    static HRESULT Initialize(HWND window);
    // The device, or null.
    [[nodiscard]] static DirectSound* instance();
    // Destroys every listed buffer whatever its count, then the device.
    static void Destroy();

    // A buffer of `bytes` bytes in `format`, filled from `data` when given.
    // The caller receives the one reference.
    [[nodiscard]] HRESULT CreateBuffer(DSSound** out, DWORD flags, const WAVEFORMATEX* format, const void* data, DWORD bytes);
    // Decodes a sound file (byte limit `bytes`, 0 none; `gain`) into a new
    // buffer of max(decoded size, bytes) bytes.
    [[nodiscard]] HRESULT CreateWaveBuffer(const char* file, DSSound** out, DWORD flags, DWORD bytes, float gain);
    // CreateBuffer of `bytes` bytes of samples that stay as they are while
    // `owner` lives: the buffers made from the same samples, flags and
    // format share one filled copy of them (made at the first, kept while
    // the owner lives, at most 64 copies and 32 MB). Their bytes must not be
    // written through a Lock. Without an owner, CreateBuffer.
    [[nodiscard]] HRESULT CreateSharedBuffer(DSSound** out, DWORD flags, const WAVEFORMATEX* format, const void* data,
                                             DWORD bytes, const std::shared_ptr<const void>& owner);
    // CreateWaveBuffer of a whole file at gain 1 whose samples are already
    // decoded and kept: the same buffer, and the same log line, naming
    // `file`, on failure. Its bytes are shared as CreateSharedBuffer's.
    [[nodiscard]] HRESULT CreateSampleBuffer(const char* file, DSSound** out, DWORD flags,
                                             const std::shared_ptr<const dunvel::sound_file::kept_samples>& samples);

    IDirectSound8* device = nullptr;
    HWND window = nullptr;
    std::optional<GUID> device_id;
    IDirectSoundBuffer* primary = nullptr;
    std::list<DSSound*> buffers;  // creation order; holds no reference
    int32_t next_serial = 0;
    std::atomic<int32_t> ceiling{0};

    ~DirectSound();

private:
    DirectSound() = default;
    [[nodiscard]] HRESULT create_buffer(DSSound** out, DWORD flags, const WAVEFORMATEX* format, const void* data, DWORD dataBytes,
                          DWORD bufferBytes);
    // Lists a created buffer (the result of its creation in `hr`) as a new
    // DSSound: the caller's reference, the next serial, volume at the
    // ceiling; a failure is logged and lists nothing.
    [[nodiscard]] HRESULT list_buffer(DSSound** out, DWORD flags, IDirectSoundBuffer* created, HRESULT hr);
    // The filled copy of an owner's samples that buffers of `flags` and
    // `format` share, made on first use; null when it cannot be made or
    // kept (sound lock held).
    IDirectSoundBuffer* shared_master(DWORD flags, const WAVEFORMATEX& format, const void* data, DWORD bytes,
                                      const std::shared_ptr<const void>& owner);

    struct kept_master {
        std::weak_ptr<const void> owner;
        const void* key = nullptr;
        const void* data = nullptr;
        DWORD bytes = 0;
        DWORD flags = 0;
        WAVEFORMATEX format{};
        IDirectSoundBuffer* buffer = nullptr;
    };
    static constexpr size_t kMostMasters = 64;
    static constexpr size_t kMostMasterBytes = size_t{32} << 20;
    std::vector<kept_master> masters_;  // oldest first
    size_t master_bytes_ = 0;
};

class DSSound {
public:
    // The new count; the last Release destroys the buffer.
    LONG Release();
    LONG AddRef() { return ++refs_; }
    // Stops and frees the buffer whatever its count (sound lock).
    void Destroy();
    // Release on one buffer: its new count (0 once it is destroyed).
    static LONG release_wrapper(DSSound* sound) { return sound ? sound->Release() : 0; }
    // Release on every non-null element of [first, last).
    static void release_range(DSSound** first, DSSound** last);
    HRESULT Stop();

    // Nothing when equal to the stored attenuation (0); otherwise stores it
    // and applies the clamped value.
    HRESULT SetVolume(int32_t attenuation);
    // A null name leaves none and returns E_OUTOFMEMORY.
    [[nodiscard]] HRESULT SetName(const char* name);
    // Plays once; a one-second timer destroys the buffer once it has stopped.
    HRESULT PlayAndDelete();
    // Plays once; a one-second timer releases the caller's reference once it
    // has stopped.
    [[nodiscard]] HRESULT PlayAndRelease();
    // Fades to `target` in 100 ticks over `milliseconds`; the timer result.
    UINT_PTR FadeVolume(int32_t target, DWORD milliseconds);
    // DSBSTATUS_* bits; 0 when they cannot be read.
    DWORD GetStatus();
    // The play cursor in bytes; a failure is logged and leaves `out` alone. Returns 0.
    HRESULT GetCurrentPosition(DWORD* out);
    [[nodiscard]] HRESULT GetDuration(double* seconds);
    // +infinity while looping; the whole length while stopped.
    [[nodiscard]] HRESULT GetRemainingTime(double* seconds);
    // Mean absolute sample around the play cursor (50 ms either side).
    [[nodiscard]] HRESULT GetLevel(int32_t* level);

    [[nodiscard]] const char* name() const { return name_.get(); }
    int32_t attenuation() const { return attenuation_.load(); }
    int32_t ceiling() const { return ceiling_.load(); }
    int32_t serial() const { return serial_; }
    DWORD flags() const { return flags_; }
    UINT_PTR timer_id() const { return 9000 + static_cast<UINT_PTR>(serial_); }
    [[nodiscard]] IDirectSoundBuffer8* buffer() const { return buffer_; }
    [[nodiscard]] DirectSound* device() const { return device_; }
    int32_t fade_steps_left() const { return fade_left_; }
    int32_t fade_step() const { return fade_step_; }

    // What the story keeps with a buffer: its play mode (1 sound effect,
    // 2 voice) and the volume percent it was started at.
    int32_t play_mode = 0;
    int32_t volume_percent = 0;

private:
    friend class DirectSound;
    friend void SetSoundMasterLimit(int32_t ceiling);
    friend struct sound_timer_procs;
    DSSound() = default;
    ~DSSound() = default;
    HRESULT apply_volume();

    std::atomic<LONG> refs_{1};
    std::unique_ptr<char[]> name_;
    std::atomic<int32_t> attenuation_{0};
    std::atomic<int32_t> ceiling_{0};
    int32_t serial_ = 0;
    DWORD flags_ = 0;
    DirectSound* device_ = nullptr;
    IDirectSoundBuffer8* buffer_ = nullptr;
    int32_t fade_left_ = 0;
    int32_t fade_step_ = 0;
    int32_t fade_target_ = 0;
};

// Starts a sound's buffer (flag 1: loop); E_FAIL without one. The music
// thread starts its own sound with it, so it takes no lock.
HRESULT PlaySoundBuffer(DSSound* sound, DWORD loop_flag);
// Plays a sound file once at `attenuation` and forgets it.
[[nodiscard]] HRESULT PlaySoundOnce(const char* file, int32_t attenuation, DWORD flags, float gain);
// PlaySoundOnce at gain 1 of a file whose samples are already decoded and kept.
[[nodiscard]] HRESULT PlaySamplesOnce(const char* file,
                                      const std::shared_ptr<const dunvel::sound_file::kept_samples>& samples,
                                      int32_t attenuation, DWORD flags);
// The device ceiling: stored in the device and applied to every listed
// buffer; without a device the value is kept and read back.
void SetSoundMasterLimit(int32_t ceiling);
int32_t GetSoundMasterLimit();
// The first listed buffer named exactly `name`, or null.
[[nodiscard]] DSSound* FindSoundByName(const char* name);
