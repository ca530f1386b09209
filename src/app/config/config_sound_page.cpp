/*
 * Runs the volume page of the configuration dialog: five rows, each tying a trackbar, an edit
 * field and a mute box to a pair of settings. SoundPageProc offers each scroll or command to the
 * rows; the one that owns the control writes the setting, has its row_notify callback recompute
 * the output level, then refreshes its controls and sample. The sample players read levels through
 * pointers into settings::SoundLevels(), so the recompute must come before the refresh. Rows are
 * made once and outlive the page, so every opening attaches them to the new controls. The registry
 * is written when the page is destroyed, not on each change.
 */
#include "app/config/config_sound_page.h"

#include "app/config/config_dialog.h"
#include "app/settings.h"
#include "device/dsound_device.h"
#include "device/music.h"
#include "device/sound_levels.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "engine/registry.h"
#include "engine/sound_volume.h"
#include "engine/static_defaults.h"

#include <algorithm>
#include <array>
#include <string>

namespace dunvel::config {
namespace sound_page {

constexpr int kVoicePowerBox = 1247, kResetButton = 1248, kSeparator = 1386;
constexpr int kMusicLabel = 1385, kSoundLabel = 1384, kVoiceLabel = 1383, kBackLabel = 1382;
// Row indexes into rows(), kRowControls and the local arrays of row_notify and spread_rows, so
// those must keep this order. The master row comes first and the others follow without a gap,
// because row_notify loops from kMusic to kBack.
constexpr int kMaster = 0, kMusic = 1, kSound = 2, kVoice = 3, kBack = 4;
// The sample files are content of the game.
constexpr const char* kSoundSample = volume_sample_se;
constexpr const char* kVoiceSample = volume_sample_voice;

// Indexed by row, with the fields in the order of controls_t. The third id of each row is its mute
// box; the first three ids of each row have help texts in kHelp.
constexpr volume_t::controls_t kRowControls[5] = {
    {1232, 1233, 1231, 1234}, {1236, 1237, 1235, 1238}, {1240, 1241, 1239, 1242},
    {1244, 1245, 1243, 1246}, {1252, 1254, 1250, 1256},
};

const ConfigPageHelpEntry kHelp[] = {
    {1232, "全体の音量を調整します。"},
    {1233, "全体の音量を調整します。"},
    {1236, "音楽の音量を調整します。"},
    {1237, "音楽の音量を調整します。"},
    {1240, "効果音の音量を調整します。"},
    {1241, "効果音の音量を調整します。"},
    {1244, "音声の音量を調整します。"},
    {1245, "音声の音量を調整します。"},
    {1252, "バックボイスの音量を調整します。"},
    {1254, "バックボイスの音量を調整します。"},
    {1231, "音を鳴らさないようにします。"},
    {1235, "音楽を鳴らさないようにします。"},
    {1239, "効果音を鳴らさないようにします。"},
    {1243, "音声を鳴らさないようにします。"},
    {1250, "バックボイスを鳴らさないようにします。"},
    {1247, "音声の音量を増幅します。"},
};

// The entries are null until make_rows has run, which is why most users test them first.
std::array<std::unique_ptr<volume_t>, 5>& rows() {
    static std::array<std::unique_ptr<volume_t>, 5> made;
    return made;
}

settings::settings_t& opts() { return settings::Settings(); }

// x of a channel: channel × master × factor / 1,000,000, held to 0..1; a
// negative product (never from the page) counts as 0.
double channel_product(DWORD channel, double factor) {
    // Volumes and factor are percentages, hence the division by 100 three times: channel 50,
    // master 80 and factor 100 give 0.4. A factor of 200 with both volumes at 100 gives 2.0, which
    // the clamp brings down to 1.0.
    const double x = static_cast<double>(channel) * static_cast<double>(opts().MasterVolume) * factor / 1000000.0;
    return std::clamp(x, 0.0, 1.0);
}

// Either mute forces level 0 and leaves the stored volumes untouched, so unmuting brings the old
// level back.
int32_t logarithmic_level(DWORD channel, DWORD mute, double factor) {
    if (opts().MasterMute || mute) return 0;
    return settings::VolumeToLevel(channel_product(channel, factor));
}

// The result is dropped, so a failed write goes unreported.
void store(const char* name, DWORD value, DWORD fallback) { (void)SetRegistryDwordIfChanged(value, fallback, u"main", name); }

// Recomputes one channel's level after its volume or mute, or the master's, has changed. The
// master row has no level of its own and falls to the default; row_notify passes its changes to
// the other rows instead.
void apply_level(int row) {
    settings::sound_levels_t& l = settings::SoundLevels();
    sound::levels_t& heard = sound::levels();
    switch (row) {
        case kMusic: {
            // Both copies of the level must change together: the settings one and the one in
            // sound::levels(). The background voice below has only the settings copy.
            l.music = heard.music = MusicLevel(100);
            if (HWND window = GetMusicWindow()) {
                music::target_level() = l.music;
                (void)SendMessageA(window, WM_MUSIC_VOLUME, static_cast<WPARAM>(l.music), 0);
            }
            break;
        }
        case kSound: l.sound = heard.sound = SoundLevel(100); break;
        case kVoice: l.voice = l.voice_configured = heard.voice = VoiceLevel(100); break;
        case kBack: l.back = BackVoiceLevel(100); break;
        default: break;
    }
}

// Builds the callback through which a row reaches the settings and the other rows. It captures
// only the row index and looks the settings up on each call.
volume_t::notify_fn row_notify(int row) {
    return [row](volume_t::notify_t code) -> int32_t {
        settings::settings_t& s = opts();
        DWORD* const mutes[5] = {&s.MasterMute, &s.MusicMute, &s.SoundMute, &s.VoiceMute, &s.BackMute};
        switch (code) {
            case volume_t::kApply:
                if (row == kMaster) {
                    // Every channel level has the master volume as a factor, so a master change
                    // must recompute all four.
                    for (int r = kMusic; r <= kBack; ++r)
                        if (rows()[r]) (void)rows()[r]->notify(volume_t::kApply);
                } else {
                    apply_level(row);
                }
                return 0;
            case volume_t::kMuteChanged:
                // The master mute also greys out the other rows, so their controls need a refresh;
                // a channel's own mute concerns no other row.
                if (row == kMaster)
                    for (int r = kMusic; r <= kBack; ++r)
                        if (rows()[r]) rows()[r]->RefreshMute();
                return 0;
            // Only writes the defaults into the settings. volume_t::Reset sends kApply and
            // kMuteChanged afterwards to make them take effect.
            case volume_t::kReset: {
                const settings::settings_t defaults{};
                DWORD* const volumes[5] = {&s.MasterVolume, &s.MusicVolume, &s.SoundVolume, &s.VoiceVolume, &s.BackVolume};
                const DWORD wanted[5] = {defaults.MasterVolume, defaults.MusicVolume, defaults.SoundVolume,
                                         defaults.VoiceVolume, defaults.BackVolume};
                *volumes[row] = wanted[row];
                *mutes[row] = 0;
                return 0;
            }
            case volume_t::kQueryDisabled: return (s.MasterMute || *mutes[row]) ? 1 : 0;
            default: return 0;
        }
    };
}

// The rows keep raw pointers into the settings, the sound levels and the boost gain, so those
// objects must stay at their addresses for as long as the rows exist.
void make_rows() {
    auto& made = rows();
    if (made[kMaster]) return;
    settings::settings_t& s = opts();
    settings::sound_levels_t& l = settings::SoundLevels();
    made[kMaster] = std::make_unique<volume_t>(kRowControls[kMaster], &s.MasterVolume, &s.MasterMute, row_notify(kMaster));
    made[kMusic] = std::make_unique<volume_t>(kRowControls[kMusic], &s.MusicVolume, &s.MusicMute, row_notify(kMusic));
    made[kSound] = std::make_unique<se_volume_t>(
        kRowControls[kSound], &s.SoundVolume, &s.SoundMute, row_notify(kSound),
        std::make_unique<VolumeSamplePlayer>(1, kSoundSample, &l.sound, nullptr, nullptr));
    // The player gets the power switch and the gain as pointers, so a change to either is picked
    // up at its next Play.
    made[kVoice] = std::make_unique<se_volume_t>(
        kRowControls[kVoice], &s.VoiceVolume, &s.VoiceMute, row_notify(kVoice),
        std::make_unique<VolumeSamplePlayer>(2, kVoiceSample, &l.voice, &s.VoicePower, &VoiceBoostGain()));
    // There is no sample file here, so Play never makes a buffer for this row.
    made[kBack] = std::make_unique<se_volume_t>(kRowControls[kBack], &s.BackVolume, &s.BackMute, row_notify(kBack),
                                                std::make_unique<VolumeSamplePlayer>(2, nullptr, &l.back, nullptr, nullptr));
}

void move_down(HWND page, int id, int pixels) {
    HWND control = GetDlgItem(page, id);
    if (!control) return;
    RECT r{};
    (void)GetWindowRect(control, &r);
    // GetWindowRect gives screen coordinates while SetWindowPos takes a child's position in its
    // parent's client area, hence the conversion.
    POINT at{r.left, r.top};
    (void)ScreenToClient(page, &at);
    (void)SetWindowPos(control, nullptr, at.x, at.y + pixels, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void hide(HWND page, int id) {
    if (HWND control = GetDlgItem(page, id)) (void)ShowWindow(control, SW_HIDE);
}

// Without the background voices the rows below the master row spread over
// the back-voice row's space.
void spread_rows(HWND page) {
    move_down(page, kSeparator, 8);
    // Each row drops 16 pixels more than the one above it, which widens every gap by the same
    // amount. The master row stays where it is.
    const std::pair<int, int> moves[] = {{kMusic, 16}, {kSound, 32}, {kVoice, 48}};
    const int labels[5] = {0, kMusicLabel, kSoundLabel, kVoiceLabel, kBackLabel};
    for (const auto& [row, pixels] : moves) {
        const volume_t::controls_t& c = kRowControls[row];
        for (int id : {labels[row], c.mute, c.trackbar, c.edit, c.percent}) move_down(page, id, pixels);
    }
    const volume_t::controls_t& back = kRowControls[kBack];
    for (int id : {kBackLabel, back.mute, back.trackbar, back.edit, back.percent}) hide(page, id);
}

// The master and music rows are plain volume_t objects without a sample player, so they are left
// out.
void stop_samples() {
    for (int r : {kBack, kVoice, kSound})
        if (rows()[r]) rows()[r]->StopSample();
}

void init_page(HWND page) {
    PrepareConfigPage(page);
    make_rows();
    // Attaching fills the controls from the settings but sends no kApply, so opening the page
    // changes no level.
    for (int r : {kBack, kVoice, kSound, kMusic, kMaster}) rows()[r]->Attach(page);
    (void)CheckDlgButton(page, kVoicePowerBox, opts().VoicePower ? BST_CHECKED : BST_UNCHECKED);
    if (!BackVoiceAvailable()) spread_rows(page);
    AttachHelpTexts(page, kHelp);
}

// Samples stop first because their players outlive the page and a looping one would otherwise play
// on. The values come from the settings, which the rows keep current, so no control is read here.
void close_page() {
    stop_samples();
    const settings::settings_t& s = opts();
    store("MasterVolume", s.MasterVolume, 100);
    store("SoundVolume", s.SoundVolume, 95);
    store("MusicVolume", s.MusicVolume, 35);
    store("VoiceVolume", s.VoiceVolume, 100);
    store("BackVolume", s.BackVolume, 100);
    store("MasterMute", s.MasterMute, 0);
    store("SoundMute", s.SoundMute, 0);
    store("MusicMute", s.MusicMute, 0);
    store("VoiceMute", s.VoiceMute, 0);
    store("BackMute", s.BackMute, 0);
    store("VoicePower", s.VoicePower, 0);
}

// Each row resets its own volume and mute; the voice boost belongs to no row and is reset by hand
// after them.
void reset_page(HWND page) {
    if (!ConfirmPageReset(page)) return;
    for (int r : {kMaster, kMusic, kSound, kVoice, kBack})
        if (rows()[r]) rows()[r]->Reset();
    VoiceBoostGain() = 2.0f;
    opts().VoicePower = 0;
    sound::levels().voice_power = false;
    if (HWND box = GetDlgItem(page, kVoicePowerBox); box && IsWindowEnabled(box))
        (void)CheckDlgButton(page, kVoicePowerBox, BST_UNCHECKED);
    // These are the names that close_page stores; a setting added to one list belongs in the other
    // too.
    for (const char* name : {"MasterVolume", "SoundVolume", "MusicVolume", "VoiceVolume", "BackVolume", "MasterMute",
                             "SoundMute", "MusicMute", "VoiceMute", "BackMute", "VoicePower"})
        (void)DeleteRegistryValue(HKEY_CURRENT_USER, u"main", name);
}

// The setting and its copy in sound::levels() change together. A loaded voice sample keeps its old
// gain until the next Play notices the difference.
void voice_power_clicked(HWND page) {
    settings::settings_t& s = opts();
    s.VoicePower = IsDlgButtonChecked(page, kVoicePowerBox) == BST_CHECKED ? 1 : 0;
    sound::levels().voice_power = s.VoicePower != 0;
    const float gain = s.VoicePower ? 2.0f : 1.0f;
    // One line at the new gain, so that the player hears the boost.
    (void)PlaySoundOnce(MakePathA(10, kVoiceSample), settings::SoundLevels().voice - 10000, DSBCAPS_CTRLVOLUME, gain);
}

// Applies the level to one buffer, its own volume percent kept.
void apply_to(DSSound* sound, int32_t level) {
    // DirectSound counts volume in hundredths of a decibel below full: level 10000 becomes 0, full
    // volume, and level 0 becomes -10000, silence.
    int32_t attenuation = level - 10000;
    if (sound->volume_percent < 100) attenuation = ScaleAttenuation(attenuation, sound->volume_percent / 100.0);
    if (attenuation != sound->attenuation()) (void)sound->SetVolume(attenuation);
}

}  // namespace sound_page

// Unlike the other channels, music uses the product directly without VolumeToLevel: music 50,
// master 50 and factor 100 give 0.25, so level 2500.
int32_t MusicLevel(double factor) {
    const settings::settings_t& s = sound_page::opts();
    if (s.MasterMute || s.MusicMute) return 0;
    return std::clamp(static_cast<int32_t>(sound_page::channel_product(s.MusicVolume, factor) * 10000.0), 0, 10000);
}
int32_t SoundLevel(double factor) { return sound_page::logarithmic_level(sound_page::opts().SoundVolume, sound_page::opts().SoundMute, factor); }
int32_t VoiceLevel(double factor) { return sound_page::logarithmic_level(sound_page::opts().VoiceVolume, sound_page::opts().VoiceMute, factor); }
int32_t BackVoiceLevel(double factor) { return sound_page::logarithmic_level(sound_page::opts().BackVolume, sound_page::opts().BackMute, factor); }

// Returned by reference because the voice row's sample player keeps its address and reset_page
// writes to it.
float& VoiceBoostGain() {
    static float gain = 2.0f;
    return gain;
}

// Null for an index outside 0..4 and also before the page has been opened for the first time. The
// row stays owned by rows().
volume_t* SoundPageRow(int index) { return index >= 0 && index < 5 ? sound_page::rows()[static_cast<size_t>(index)].get() : nullptr; }

// The archive is searched once, on the first call; a file added or removed later is not noticed
// until the program restarts.
bool BackVoiceAvailable() {
    static const bool found = [] {
        ArchiveFindDataA found_file;
        int where = 0;
        return FindFileA("backvoice.pak", &found_file, &where) != 0;
    }();
    return found;
}

// ---- VolumeSamplePlayer ----

VolumeSamplePlayer::VolumeSamplePlayer(int32_t kind_, const char* file_, const int32_t* level_, const DWORD* enabled_,
                                       const float* gain_)
    : kind(kind_), file(file_), level(level_), enabled(enabled_), gain(gain_) {}

VolumeSamplePlayer::~VolumeSamplePlayer() { release_sample(); }

void VolumeSamplePlayer::release_sample() {
    if (sample_) {
        // The buffers go with the device; a sample outliving it is gone already.
        if (DirectSound::instance()) (void)sample_->Release();
        sample_ = nullptr;
    }
}

void VolumeSamplePlayer::Stop() {
    release_sample();
    playing_ = false;
}

// Starts the sample, or restarts it, at the current level and returns whether it is playing. It is
// called for each thumb movement, so it must cope with a sample that is already loaded.
bool VolumeSamplePlayer::Play() {
    // The gain is fixed when the buffer is created, so a different one means dropping the buffer
    // and loading the file again below. Without a switch or a gain pointer, or with the switch
    // off, it is 1.0.
    const float wanted = enabled && gain && *enabled ? *gain : 1.0f;
    if (wanted != current_gain) {
        current_gain = wanted;
        Stop();
    }
    // A loaded one-shot sample is rewound and played from the start. A looping one skips this and
    // only has its volume refreshed at the end.
    if (!loop && sample_) {
        DWORD status = 0;
        if (sample_->buffer() && SUCCEEDED(sample_->buffer()->GetStatus(&status))) {
            if (status & DSBSTATUS_PLAYING) (void)sample_->Stop();
            (void)sample_->buffer()->SetCurrentPosition(0);
            playing_ = SUCCEEDED(sample_->buffer()->Play(0, 0, 0));
            sample_->volume_percent = 100;
            ApplyVolume();
            return playing_;
        }
        // The buffer is missing or gives no status, so it is released and the code below creates a
        // new one.
        Stop();
    }
    if (!sample_) {
        DirectSound* device = DirectSound::instance();
        DSSound* made = nullptr;
        if (device && file && *file) {
            const char* path = MakePathA(kind == 2 ? 10 : 8, file);
            if (path && SUCCEEDED(device->CreateWaveBuffer(path, &made, DSBCAPS_CTRLVOLUME, 0, current_gain)) && made) {
                sample_ = made;
                playing_ = made->buffer() && SUCCEEDED(made->buffer()->Play(0, 0, loop ? DSBPLAY_LOOPING : 0));
                // The kind must be set before ApplyVolume, which finds buffers by play_mode when
                // apply_to_all is set.
                made->play_mode = kind;
                made->volume_percent = 100;
                ApplyVolume();
                return playing_;
            }
        }
        playing_ = false;
    }
    ApplyVolume();
    return playing_;
}

// Reads the level through the pointer each time, so callers must have updated it first. With
// apply_to_all it reaches every buffer of this kind on the device, otherwise only the player's own
// sample.
void VolumeSamplePlayer::ApplyVolume() {
    DirectSound* device = DirectSound::instance();
    if (!device || !level) return;
    if (apply_to_all) {
        // The lock is held for the whole walk so that the device's buffer list cannot change under
        // the loop for code that takes the same lock.
        std::lock_guard guard(SoundLock());
        for (DSSound* sound : device->buffers)
            if (sound && sound->play_mode == kind) sound_page::apply_to(sound, *level);
    } else if (sample_) {
        sound_page::apply_to(sample_, *level);
    }
}

// ---- volume_t ----

volume_t::volume_t(controls_t ids, DWORD* volume, DWORD* mute, notify_fn notify)
    : ids_(ids), volume_(volume), mute_(mute), notify_(std::move(notify)) {}

void volume_t::Attach(HWND page) {
    page_ = page;
    trackbar_ = GetDlgItem(page, ids_.trackbar);
    edit_ = GetDlgItem(page, ids_.edit);
    mute_box_ = GetDlgItem(page, ids_.mute);
    percent_ = GetDlgItem(page, ids_.percent);
    (void)SendMessageA(trackbar_, TBM_SETTICFREQ, 1000, 0);
    (void)SendMessageA(trackbar_, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    (void)SendMessageA(edit_, EM_LIMITTEXT, 5, 0);
    // The handles and the 0..100 range must be set by now: the refresh writes to these controls,
    // and a trackbar holds its position within its range.
    RefreshValue();
    RefreshMute();
    (void)notify(kAttached);
}

// Returns false for another row's trackbar, so that the page can offer the message to the next
// row.
bool volume_t::OnScroll(HWND trackbar, WORD code) {
    if (!trackbar || trackbar != trackbar_) return false;
    const auto position = static_cast<int32_t>(SendMessageA(trackbar_, TBM_GETPOS, 0, 0));
    const auto value = static_cast<DWORD>(std::clamp(position, 0, 100));
    if (value != *volume_) {
        *volume_ = value;
        (void)notify(kApply);
        RefreshValue();
    }
    // Dragging sends TB_THUMBTRACK repeatedly and TB_THUMBPOSITION on release, so the sample
    // sounds only while the thumb is held. The new level is already applied when it starts.
    // Keyboard steps send other codes and start nothing.
    if (code == TB_THUMBPOSITION) StopSample();
    else if (code == TB_THUMBTRACK) StartSample();
    return true;
}

bool volume_t::OnCommand(int id, WORD code) {
    if (id == ids_.edit && code == EN_UPDATE) {
        char text[32] = {};
        (void)GetWindowTextA(edit_, text, sizeof text);
        int32_t typed = 0;
        // Typing 150 stores 100 and -5 stores 0. Text that does not parse leaves the volume as it
        // was, and the refresh below replaces it with the current value.
        if (ParseSignedNumber(text, &typed)) {
            const auto value = static_cast<DWORD>(std::clamp(typed, 0, 100));
            if (value != *volume_) {
                *volume_ = value;
                (void)notify(kApply);
            }
        }
        RefreshValue();
        return true;
    }
    if (id == ids_.mute && code == BN_CLICKED) {
        const DWORD mute = SendMessageA(mute_box_, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
        // The level is recomputed before the refresh, because RefreshMute passes it on to a
        // playing sample.
        if (mute != *mute_) {
            *mute_ = mute;
            (void)notify(kApply);
            (void)notify(kMuteChanged);
            RefreshMute();
        }
        return true;
    }
    return false;
}

// The order matters: kReset writes the defaults, kApply turns them into levels, kMuteChanged
// updates dependent rows, and only then do this row's controls and sample read the result.
void volume_t::Reset() {
    StopSample();
    (void)notify(kReset);
    (void)notify(kApply);
    (void)notify(kMuteChanged);
    RefreshValue();
    RefreshMute();
}

// Writes to a control only when it differs from the setting. Setting the edit text can raise
// EN_UPDATE, which leads back here through OnCommand; on that second pass the text already
// matches, so the recursion ends.
void volume_t::RefreshValue() {
    const auto value = static_cast<int32_t>(*volume_);
    if (trackbar_ && static_cast<int32_t>(SendMessageA(trackbar_, TBM_GETPOS, 0, 0)) != value)
        (void)SendMessageA(trackbar_, TBM_SETPOS, TRUE, value);
    if (edit_) {
        char text[32] = {};
        (void)GetWindowTextA(edit_, text, sizeof text);
        int32_t shown = 0;
        if (!ParseSignedNumber(text, &shown) || shown != value)
            (void)SetWindowTextA(edit_, std::to_string(value).c_str());
    }
    UpdateSample();
}

void volume_t::RefreshMute() {
    const UINT state = *mute_ ? BST_CHECKED : BST_UNCHECKED;
    if (mute_box_ && static_cast<UINT>(SendMessageA(mute_box_, BM_GETCHECK, 0, 0)) != state)
        (void)SendMessageA(mute_box_, BM_SETCHECK, state, 0);
    // The mute box itself is never disabled here, so a muted row can be unmuted from the page.
    const BOOL enable = notify(kQueryDisabled) ? FALSE : TRUE;
    for (HWND control : {trackbar_, edit_, percent_})
        if (control) (void)EnableWindow(control, enable);
    UpdateSample();
}

// ---- se_volume_t ----

se_volume_t::se_volume_t(controls_t ids, DWORD* volume, DWORD* mute, notify_fn notify,
                         std::unique_ptr<VolumeSamplePlayer> player)
    : volume_t(ids, volume, mute, std::move(notify)), player_(std::move(player)) {}

void se_volume_t::StartSample() { (void)player_->Play(); }
// Once the sample is released, ApplyVolume matters only with apply_to_all, where it sets the
// remaining buffers of this kind to the current level.
void se_volume_t::StopSample() {
    player_->Stop();
    player_->ApplyVolume();
}
void se_volume_t::UpdateSample() { player_->ApplyVolume(); }

// ---- the page ----

INT_PTR SoundPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG: sound_page::init_page(page); return 1;
        case WM_HSCROLL: {
            const auto code = static_cast<WORD>(LOWORD(wparam));
            for (int r : {sound_page::kMaster, sound_page::kMusic, sound_page::kSound, sound_page::kVoice, sound_page::kBack})
                if (sound_page::rows()[r] && sound_page::rows()[r]->OnScroll(reinterpret_cast<HWND>(lparam), code)) return 1;
            return 0;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wparam);
            const auto code = static_cast<WORD>(HIWORD(wparam));
            // Rows come first and claim their edit and mute boxes; only the power box and the
            // reset button are left for the code below.
            for (int r : {sound_page::kMaster, sound_page::kMusic, sound_page::kSound, sound_page::kVoice, sound_page::kBack})
                if (sound_page::rows()[r] && sound_page::rows()[r]->OnCommand(id, code)) return 1;
            if (code != BN_CLICKED) return 0;
            if (id == sound_page::kVoicePowerBox) sound_page::voice_power_clicked(page);
            else if (id == sound_page::kResetButton) sound_page::reset_page(page);
            return 1;
        }
        case WM_DESTROY: sound_page::close_page(); return 0;
        default: return 0;
    }
}

}  // namespace dunvel::config
