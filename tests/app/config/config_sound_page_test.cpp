/*
 * Checks how volume percentages and mute flags become channel levels, and how the sound page of
 * the configuration dialog changes them. A page test passes its steps to open; the driver runs
 * them on the page and then clicks OK, which stores the settings. Whatever exists only while the
 * page is up, such as enabled controls, shown text or the playing sample, is caught in locals and
 * asserted after the dialog has closed. The level test needs no dialog and works on the shared
 * settings alone, which it resets before and after.
 */
#include "app/config/config_dialog.h"
#include "app/config/config_sound_page.h"
#include "app/settings.h"
#include "app/shell_state.h"

#include "device/sound_fixture.h"
#include "device/sound_levels.h"
#include "engine/registry.h"
#include "platform/testing.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace config_sound_page_test {

using namespace dunvel;
using namespace dunvel::config;

struct row_ids {
    int mute, trackbar, edit, percent;
};
// Rows in page order: master, music, effects, voices, background voices. SoundPageRow counts the
// same way, so index 2 there is the row with trackbar 1240.
const row_ids kRows[5] = {{1231, 1232, 1233, 1234}, {1235, 1236, 1237, 1238}, {1239, 1240, 1241, 1242},
                          {1243, 1244, 1245, 1246}, {1250, 1252, 1254, 1256}};

// The sound page over a sound device mixing into the null sink; the content
// folder holds the two sample files.
class SoundPageTest : public soundtest::sound_device_test {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the sound device is there for as
        // long as the page may use it.
        sound_device_test::SetUp();
        platform::testing::set_registry_folder(registry_.path().string());
        settings::ResetSettings();
        // The levels are derived from the settings, so they are computed anew once the defaults
        // are back.
        settings::ComputeSoundLevels();
        ResetShellState();
        RunState().windowed = 1;
        const auto tone = soundtest::wave(1, 22050, 16, soundtest::constant16(22050, 1000));
        write("sound/se076.wav", tone);
        write("voice/Or00028.wav", tone);
        write("voice/Ch00028.wav", tone);
        platform::testing::set_dialog_driver([this](HWND dialog, WORD id) {
            if (id != kFrameTemplate) return;
            if (play_) play_(CurrentConfigPage());
            (void)platform::dialog_click(dialog, IDOK);
        });
    }
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        platform::testing::set_message_box_answer(nullptr);
        platform::testing::set_registry_folder("");
        settings::ResetSettings();
        ResetShellState();
        sound_device_test::TearDown();
    }
    // The steps are kept in a member because the driver, installed once in SetUp, reads them when
    // the frame appears.
    void open(std::function<void(HWND)> play) {
        play_ = std::move(play);
        ShowConfigDialog(kCommandSound);
    }
    static bool enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
    static std::string text(HWND page, int id) {
        char buffer[32] = {};
        (void)GetDlgItemTextA(page, id, buffer, sizeof buffer);
        return buffer;
    }
    static DWORD stored(const char* name) {
        // A missing value leaves the preset 0xFFFFFFFF in place, which the tests compare with to
        // show that nothing was stored.
        DWORD v = 0xFFFFFFFF, size = 0;
        (void)GetRegistryValue(HKEY_CURRENT_USER, u"main", name, &v, 4, &size);
        return v;
    }

    testsupport::temp_folder registry_;
    std::function<void(HWND)> play_;
};

TEST(SoundLevels, FollowTheChannelAndTheMaster) {
    settings::ResetSettings();
    struct Case {
        DWORD master, music, sound, voice, back, master_mute, music_mute;
        int32_t music_level, sound_level, voice_level, back_level;
    };
    // Music is the plain product of channel and master, 35 * 100 = 3500 and 35 * 50 = 1750. The
    // other channels follow a curve: 50 percent gives 9001 whether the channel or the master is
    // halved. A music mute silences music alone, the master mute all four.
    const Case cases[] = {
        {100, 35, 50, 100, 100, 0, 0, 3500, 9001, 10000, 10000},
        {100, 100, 95, 100, 100, 0, 0, 10000, 9927, 10000, 10000},
        {50, 35, 100, 100, 100, 0, 0, 1750, 9001, 9001, 9001},
        {100, 35, 95, 100, 100, 0, 1, 0, 9927, 10000, 10000},
        {100, 35, 95, 100, 100, 1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        settings::settings_t& s = settings::Settings();
        s.MasterVolume = c.master;
        s.MusicVolume = c.music;
        s.SoundVolume = c.sound;
        s.VoiceVolume = c.voice;
        s.BackVolume = c.back;
        s.MasterMute = c.master_mute;
        s.MusicMute = c.music_mute;
        EXPECT_EQ(MusicLevel(100), c.music_level) << c.music << " " << c.master;
        EXPECT_EQ(SoundLevel(100), c.sound_level) << c.sound << " " << c.master;
        EXPECT_EQ(VoiceLevel(100), c.voice_level);
        EXPECT_EQ(BackVoiceLevel(100), c.back_level);
    }
    settings::ResetSettings();
}

TEST_F(SoundPageTest, MasterMuteDisablesEveryRowAndSilencesEveryChannel) {
    bool all_disabled = true, all_enabled_again = true;
    settings::sound_levels_t muted{}, restored{};
    open([&](HWND page) {
        ASSERT_TRUE(platform::dialog_click(page, 1231));
        // The master's own trackbar, edit and percent sign are included; its mute box is not,
        // since the second click needs it. One control in the wrong state is enough to clear the
        // flag.
        for (const row_ids& r : kRows)
            for (int id : {r.trackbar, r.edit, r.percent}) all_disabled = all_disabled && !enabled(page, id);
        muted = settings::SoundLevels();
        ASSERT_TRUE(platform::dialog_click(page, 1231));
        for (const row_ids& r : kRows)
            for (int id : {r.trackbar, r.edit, r.percent}) all_enabled_again = all_enabled_again && enabled(page, id);
        restored = settings::SoundLevels();
    });
    EXPECT_TRUE(all_disabled);
    EXPECT_TRUE(all_enabled_again);
    EXPECT_EQ(muted.music, 0);
    EXPECT_EQ(muted.sound, 0);
    EXPECT_EQ(muted.voice, 0);
    EXPECT_EQ(muted.back, 0);
    // Compares the level the sound device code works with, not just the one in the settings.
    EXPECT_EQ(sound::levels().voice, VoiceLevel(100));
    // The default music volume of 35 under a full master: 35 * 100.
    EXPECT_EQ(restored.music, 3500);
    EXPECT_EQ(restored.sound, SoundLevel(100));
    EXPECT_GT(restored.sound, 0);
    EXPECT_EQ(restored.back, 10000);
}

TEST_F(SoundPageTest, TypedNumbersAreHeldToTheRange) {
    struct Case {
        const char* typed;
        DWORD stored;
        const char* shown;
    };
    // Text that is no number and negative numbers count as 0, and 250 is cut to 100; the edit is
    // rewritten to match. The order matters at the end: 42 is typed last, so it is the value
    // stored on closing.
    const Case cases[] = {{"250", 100, "100"}, {"0", 0, "0"}, {"abc", 0, "0"}, {"-5", 0, "0"}, {"42", 42, "42"}};
    std::vector<std::pair<DWORD, std::string>> seen;
    int32_t level_at_zero = -1;
    open([&](HWND page) {
        for (const Case& c : cases) {
            ASSERT_TRUE(platform::dialog_type(page, 1241, c.typed));
            seen.emplace_back(settings::Settings().SoundVolume, text(page, 1241));
            // Read at once, because the entries after it change the level again.
            if (std::string(c.typed) == "0") level_at_zero = settings::SoundLevels().sound;
        }
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].first, cases[i].stored) << cases[i].typed;
        EXPECT_EQ(seen[i].second, cases[i].shown) << cases[i].typed;
    }
    EXPECT_EQ(level_at_zero, 0);
    EXPECT_EQ(stored("SoundVolume"), 42u);
}

TEST_F(SoundPageTest, WithoutBackgroundVoicesTheRowHidesAndItsValuesAreStillStored) {
    // The expected positions hold only for the layout with the row hidden, so the test stops if
    // background voices are available.
    ASSERT_FALSE(BackVoiceAvailable());
    settings::Settings().BackVolume = 60;
    settings::Settings().BackMute = 1;
    bool hidden = true, others_shown = true;
    LONG music_top = 0, voice_top = 0;
    open([&](HWND page) {
        for (int id : {1382, 1250, 1252, 1254, 1256}) hidden = hidden && !IsWindowVisible(GetDlgItem(page, id));
        for (int id : {1231, 1236, 1240, 1244}) others_shown = others_shown && IsWindowVisible(GetDlgItem(page, id));
        RECT music{}, voice{}, frame{};
        (void)GetWindowRect(page, &frame);
        (void)GetWindowRect(GetDlgItem(page, 1236), &music);
        (void)GetWindowRect(GetDlgItem(page, 1244), &voice);
        // GetWindowRect gives screen coordinates; subtracting the page's top makes them
        // independent of where the dialog opens. Music is then expected at 48 * 2 + 16 = 112 and
        // voices at 84 * 2 + 48 = 216.
        music_top = music.top - frame.top;
        voice_top = voice.top - frame.top;
    });
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(others_shown);
    // Template rows at 48 and 84 dialog units, two pixels each, moved 16 and 48.
    EXPECT_EQ(music_top, 48 * 2 + 16);
    EXPECT_EQ(voice_top, 84 * 2 + 48);
    EXPECT_EQ(stored("BackVolume"), 60u);
    EXPECT_EQ(stored("BackMute"), 1u);
    // The master volume was left at its default, so it is not written.
    EXPECT_EQ(stored("MasterVolume"), 0xFFFFFFFFu);
}

TEST_F(SoundPageTest, DraggingTheEffectThumbLoopsTheSampleAndLevelsEveryEffect) {
    // Another effect already playing at full volume, and a voice that must
    // not follow the effect row.
    DSSound* effect = nullptr;
    DSSound* voice = nullptr;
    ASSERT_EQ(DirectSound::instance()->CreateWaveBuffer(path("sound/se076.wav").c_str(), &effect, DSBCAPS_CTRLVOLUME, 0, 1.0f), S_OK);
    ASSERT_EQ(DirectSound::instance()->CreateWaveBuffer(path("voice/Or00028.wav").c_str(), &voice, DSBCAPS_CTRLVOLUME, 0, 1.0f), S_OK);
    // The mode decides which row a sound follows: 1 goes with the effects, 2 with the voices.
    effect->play_mode = 1;
    effect->volume_percent = 100;
    voice->play_mode = 2;
    voice->volume_percent = 100;
    bool sample_looping = false, released = false;
    // An attenuation is never above 0, so the starting 1 cannot pass for a result if the steps on
    // the page stop early.
    int32_t effect_attenuation = 1, voice_attenuation = 1, expected = 0;
    open([&](HWND page) {
        // Tracking is a drag with the thumb still held, during which the sample loops; the slide
        // further down ends the drag and must let the sample go.
        ASSERT_TRUE(platform::dialog_track(page, 1240, 30));
        auto* row = static_cast<se_volume_t*>(SoundPageRow(2));
        DSSound* sample = row->player().sample();
        ASSERT_NE(sample, nullptr);
        DWORD status = 0;
        ASSERT_EQ(sample->buffer()->GetStatus(&status), S_OK);
        sample_looping = (status & DSBSTATUS_PLAYING) && (status & DSBSTATUS_LOOPING);
        // DirectSound counts down from 0 at full volume to -10000 at silence, so a level of 9001
        // becomes -999.
        expected = SoundLevel(100) - 10000;
        effect_attenuation = effect->attenuation();
        voice_attenuation = voice->attenuation();
        ASSERT_TRUE(platform::dialog_slide(page, 1240, 30));
        released = row->player().sample() == nullptr && !row->player().playing();
    });
    EXPECT_EQ(settings::Settings().SoundVolume, 30u);
    EXPECT_TRUE(sample_looping);
    EXPECT_LT(expected, 0);
    EXPECT_EQ(effect_attenuation, expected);
    EXPECT_EQ(voice_attenuation, 0);
    EXPECT_TRUE(released);
    (void)effect->Release();
    (void)voice->Release();
}

TEST_F(SoundPageTest, ResetRestoresTheDefaultsAndDeletesTheValues) {
    // The reference is read again after the reset, which works because the reset changes this same
    // object.
    settings::settings_t& s = settings::Settings();
    s.MusicVolume = 80;
    s.VoicePower = 1;
    (void)SetRegistryDword(80, u"main", "MusicVolume");
    (void)SetRegistryDword(1, u"main", "VoicePower");
    platform::testing::set_message_box_answer([](const char*, const char*, UINT) { return IDYES; });
    std::string music_shown;
    open([&](HWND page) {
        ASSERT_TRUE(platform::dialog_click(page, 1248));
        // Read while the page is still open, to see that the reset also refreshes the controls.
        music_shown = text(page, 1237);
        // The page closes right after, storing only what differs from the defaults.
    });
    EXPECT_EQ(music_shown, "35");
    EXPECT_EQ(s.MusicVolume, 35u);
    EXPECT_EQ(s.VoicePower, 0u);
    EXPECT_EQ(stored("MusicVolume"), 0xFFFFFFFFu);
    EXPECT_EQ(stored("VoicePower"), 0xFFFFFFFFu);
    EXPECT_EQ(settings::SoundLevels().music, 3500);
}

}  // namespace config_sound_page_test
