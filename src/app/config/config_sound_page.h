// The "サウンド" page of the configuration dialog (template 126) and the
// channel levels the sound players read.
//
// The page is five rows, one `volume_t` each (master, music, sound effects,
// voices, background voices): a mute box, a trackbar 0..100, a number edit and
// a "％" label. What a row's change means for the game is its notify
// function's business:
//   code 0 attached, 1 apply the level, 2 the mute state changed, 3 back to
//   the defaults, 4 "are my controls disabled?" (non-zero: yes).
// The sound-effect and voice rows are `se_volume_t`: while their thumb is
// held a sample of the channel loops at the level being set, and every
// playing buffer of that kind follows the level at once.
//
// Promises:
//   - The rows are made the first time the page opens and live until the
//     process ends; each opening attaches them to the new page.
//   - A typed number is held to 0..100; text that is not a number is
//     replaced by the current value.
//   - Closing the page stops the samples and stores the values that differ
//     from their defaults; a reset deletes them.
//   - Without "backvoice.pak" (loose or in an archive) the back-voice row is
//     hidden and the other rows spread over its space; its values are still
//     stored.
//
// Main thread only. The apply-to-all walk holds the sound lock, since
// buffers are released from timers.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <functional>
#include <memory>

class DSSound;

namespace dunvel::config {

inline constexpr WORD kSoundPageTemplate = 126;
INT_PTR SoundPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);

// Channel levels of the percent settings, `factor` in percent (the page uses
// 100): music linear 0..10000, the others through VolumeToLevel; 0 while the
// channel or the master is muted.
int32_t MusicLevel(double factor);
int32_t SoundLevel(double factor);
int32_t VoiceLevel(double factor);
int32_t BackVoiceLevel(double factor);

// The gain of the voice boost ("音声をさらに大きくする").
float& VoiceBoostGain();

// Plays a channel's sample while a row's thumb is held.
class VolumeSamplePlayer {
public:
    // kind 1: a sound effect, 2: a voice (the folder and the buffers' kind tag).
    VolumeSamplePlayer(int32_t kind, const char* file, const int32_t* level, const DWORD* enabled, const float* gain);
    virtual ~VolumeSamplePlayer();
    VolumeSamplePlayer(const VolumeSamplePlayer&) = delete;
    VolumeSamplePlayer& operator=(const VolumeSamplePlayer&) = delete;

    // Starts the sample (looping) unless it plays already; the playing flag.
    bool Play();
    // The channel level to the sample, or with apply-to-all to every buffer
    // of the player's kind; nothing without a sound device.
    void ApplyVolume();
    // Releases the sample; not playing.
    void Stop();

    [[nodiscard]] bool playing() const { return playing_; }
    [[nodiscard]] DSSound* sample() const { return sample_; }

    int32_t kind;
    const char* file;  // null: nothing plays
    const int32_t* level;
    const DWORD* enabled;
    const float* gain;
    float current_gain = 1.0f;
    bool loop = true;
    bool apply_to_all = true;

private:
    void release_sample();
    bool playing_ = false;
    DSSound* sample_ = nullptr;
};

class volume_t {
public:
    enum notify_t : int32_t { kAttached = 0, kApply = 1, kMuteChanged = 2, kReset = 3, kQueryDisabled = 4 };
    using notify_fn = std::function<int32_t(notify_t)>;
    struct controls_t {
        int trackbar, edit, mute, percent;
    };

    volume_t(controls_t ids, DWORD* volume, DWORD* mute, notify_fn notify);
    virtual ~volume_t() = default;
    volume_t(const volume_t&) = delete;
    volume_t& operator=(const volume_t&) = delete;

    void Attach(HWND page);
    // True when `trackbar` is this row's.
    bool OnScroll(HWND trackbar, WORD code);
    bool OnCommand(int id, WORD code);
    void Reset();
    void RefreshValue();
    void RefreshMute();
    int32_t notify(notify_t code) { return notify_ ? notify_(code) : 0; }

    virtual void StartSample() {}
    virtual void StopSample() {}
    virtual void UpdateSample() {}

    [[nodiscard]] HWND page() const { return page_; }
    [[nodiscard]] const controls_t& ids() const { return ids_; }

private:
    HWND page_ = nullptr;
    controls_t ids_;
    HWND trackbar_ = nullptr, edit_ = nullptr, mute_box_ = nullptr, percent_ = nullptr;
    DWORD* volume_;
    DWORD* mute_;
    notify_fn notify_;
};

class se_volume_t final : public volume_t {
public:
    se_volume_t(controls_t ids, DWORD* volume, DWORD* mute, notify_fn notify, std::unique_ptr<VolumeSamplePlayer> player);
    void StartSample() override;
    void StopSample() override;
    void UpdateSample() override;
    [[nodiscard]] VolumeSamplePlayer& player() { return *player_; }

private:
    std::unique_ptr<VolumeSamplePlayer> player_;
};

// The rows in the order master, music, sound effects, voices, back voices;
// null entries until the page has opened once.
volume_t* SoundPageRow(int index);
// Whether the back-voice row is offered (decided once per process).
bool BackVoiceAvailable();

}  // namespace dunvel::config
