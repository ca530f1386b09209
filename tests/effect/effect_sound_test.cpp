/*
 * Checks how named sounds are played, delayed, scaled and dropped by driving PlaySE and
 * UpdateAllEffects against the sound device of the fixture. The tests judge a play by its result
 * code, by the growth of the device's buffer list and by the attenuation or samples of the newest
 * buffer. Time moves only through UpdateAllEffects, which both runs down the repeat guard and
 * advances delayed sounds. Volume levels, the current percent and the effect table are shared
 * state, so the fixture resets the framework and the levels around each test.
 */
#include "effect/effect_sound.h"

#include "device/sound_file.h"
#include "device/sound_fixture.h"
#include "device/sound_levels.h"
#include "effect_probe.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <vector>

namespace effecttest {
namespace {

using soundtest::constant16;
using soundtest::pcm16;
using soundtest::wave;

class EffectSounds : public soundtest::sound_device_test {
protected:
    // The base sets up first because the sound file is written through it; TearDown runs the other
    // way round, with the effects reset before the base goes down.
    void SetUp() override {
        sound_device_test::SetUp();
        effect_test::reset_framework();
        dunvel::sound::levels() = {};
        write("sound/se002.wav", wave(1, 44100, 16, constant16(64, 1000)));
    }
    void TearDown() override {
        effect_test::reset_framework();
        dunvel::sound::levels() = {};
        sound_device_test::TearDown();
    }
    static size_t listed() { return DirectSound::instance()->buffers.size(); }
    // Needs at least one listed buffer, since back() on an empty list is undefined; check listed()
    // first.
    static int32_t newest_attenuation() { return DirectSound::instance()->buffers.back()->attenuation(); }
};

TEST_F(EffectSounds, ANamePlaysOncePerGuardTime) {
    EXPECT_EQ(PlaySE("se002", 100, 0.0), S_OK);
    // A result of 1 means nothing was played by this call: the name is guarded, the level is zero
    // or the sound is put off by a delay.
    EXPECT_EQ(PlaySE("se002", 100, 0.0), 1);
    EXPECT_EQ(listed(), 1u);
    UpdateAllEffects(0.025);
    EXPECT_EQ(PlaySE("se002", 100, 0.0), 1);
    EXPECT_EQ(listed(), 1u);
    UpdateAllEffects(0.025);
    // 0.025 + 0.025 = 0.05 seconds frees the name. The refused call halfway did not start the
    // guard again, or this one would be refused too.
    EXPECT_EQ(PlaySE("se002", 100, 0.0), S_OK);
    EXPECT_EQ(listed(), 2u);
}

// A name's path is worked out once a floor: a file that was missing is found
// once the effects have been released.
TEST_F(EffectSounds, AMissingSoundIsLookedForAgainAfterTheFloor) {
    EXPECT_NE(PlaySE("se009", 100, 0.0), S_OK);
    EXPECT_EQ(listed(), 0u);
    write("sound/se009.wav", wave(1, 44100, 16, constant16(64, 1000)));
    ReleaseAllEffects();
    EXPECT_EQ(PlaySE("se009", 100, 0.0), S_OK);
    EXPECT_EQ(listed(), 1u);
    UpdateAllEffects(0.1);
    EXPECT_EQ(PlaySE("se009", 100, 0.0), S_OK);  // the kept path plays too
    EXPECT_EQ(listed(), 2u);
}

// A name's samples are decoded once a floor: later plays make their buffers
// from the kept decode without looking the file up, and sound exactly as the
// first. A file rewritten meanwhile is heard after the effects are released,
// or once the decoder has let the old samples go.
TEST_F(EffectSounds, AKeptSoundPlaysFromItsSamplesUntilTheFloorEnds) {
    // The decoder keeps samples and its decode count across tests; forgetting them makes the
    // counts below start at zero.
    dunvel::sound_file::forget_kept_sounds();
    // Gives each rewrite its own modification time, well in the past. The two sample sets are
    // equally long, so the file size cannot tell them apart.
    auto settled = [&](const std::vector<uint8_t>& pcm, int64_t seconds_ago) {
        write("sound/se020.wav", wave(1, 44100, 16, pcm));
        const timespec t{::time(nullptr) - seconds_ago, 0};
        const timespec times[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, (content.folder().path() / "sound/se020.wav").c_str(), times, 0), 0);
    };
    auto decodes = [] { return dunvel::sound_file::kept_sound_count().decodes; };
    // Copies the newest buffer's bytes before Unlock, after which the locked pointer may no longer
    // be used. Locking the entire buffer from offset 0 cannot wrap, so no second region is asked
    // for.
    auto newest = [] {
        IDirectSoundBuffer8* buffer = DirectSound::instance()->buffers.back()->buffer();
        void* first = nullptr;
        DWORD bytes = 0;
        EXPECT_EQ(buffer->Lock(0, 0, &first, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), S_OK);
        std::vector<uint8_t> out(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + bytes);
        EXPECT_EQ(buffer->Unlock(first, bytes, nullptr, 0), S_OK);
        WAVEFORMATEX format{};
        EXPECT_EQ(buffer->GetFormat(&format, sizeof format, nullptr), S_OK);
        EXPECT_EQ(format.nSamplesPerSec, 44100u);
        return out;
    };
    auto play = [&] {
        UpdateAllEffects(0.1);  // past the repeat guard
        EXPECT_EQ(PlaySE("se020", 80, 0.0), S_OK);
        return mix(128);
    };
    const std::vector<uint8_t> first = pcm16({1000, -2000, 3000, 4000}), second = pcm16({7, 8, 9, 10});
    settled(first, 3600);
    const std::vector<int16_t> heard = play();
    EXPECT_EQ(newest(), first);
    // Without this, the comparisons below would also pass if every play were silent.
    EXPECT_NE(heard, std::vector<int16_t>(heard.size(), 0));
    const int32_t level = newest_attenuation();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(play(), heard);
        EXPECT_EQ(newest(), first);
        EXPECT_EQ(newest_attenuation(), level);
    }
    EXPECT_EQ(decodes(), 1u);

    settled(second, 1800);
    (void)play();
    EXPECT_EQ(newest(), first);  // the floor's samples
    ReleaseAllEffects();
    (void)play();
    EXPECT_EQ(newest(), second);
    EXPECT_EQ(decodes(), 2u);
    (void)play();
    EXPECT_EQ(decodes(), 2u);

    settled(first, 600);
    // The effects are not released here: dropping the decoder's samples alone is enough for the
    // new file to be heard. It also restarts the count, hence one decode below and not three.
    dunvel::sound_file::forget_kept_sounds();
    (void)play();
    EXPECT_EQ(newest(), first);
    EXPECT_EQ(decodes(), 1u);
    dunvel::sound_file::forget_kept_sounds();
}

TEST_F(EffectSounds, LevelsScaleInIntegerSteps) {
    struct Case {
        int32_t se, percent, current;
        // Real attenuations lie between -10000 and 0, so 1 is free to mark a silent case.
        int32_t attenuation;  // 1: nothing plays
    };
    // A negative percent is clamped to level 0 and still makes a buffer at -10000, while a current
    // percent or sound level of zero makes none.
    const Case cases[] = {
        {8000, 80, 50, -6800},  // (80 × 50) / 100 = 40; 8000 × 40 / 100 = 3200
        {8000, 200, 100, 0},    // 16000, clamped to 10000
        {8000, 99, 99, -2160},  // (99 × 99) / 100 = 98; 8000 × 98 / 100 = 7840
        {8000, -50, 100, -10000},
        {8000, 100, 0, 1},
        {0, 100, 100, 1},
    };
    for (const Case& c : cases) {
        // Each case plays the same name with no time between, so the guard left by the case before
        // must be cleared.
        effect_test::reset_framework();
        const size_t before = listed();
        dunvel::sound::levels().sound = c.se;
        CurrentVolumePercent() = c.current;
        const int result = PlaySE("se002", c.percent, -1.0);  // a negative delay plays at once
        if (c.attenuation == 1) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(listed(), before) << c.se << " " << c.percent << " " << c.current;
        } else {
            EXPECT_EQ(result, S_OK);
            ASSERT_EQ(listed(), before + 1);
            EXPECT_EQ(newest_attenuation(), c.attenuation) << c.se << " " << c.percent << " " << c.current;
        }
    }
}

TEST_F(EffectSounds, ADelayedSoundPlaysAfterItsDelayAtItsOwnPercent) {
    dunvel::sound::levels().sound = 8000;
    CurrentVolumePercent() = 50;
    EXPECT_EQ(PlaySE("se002", 80, 0.3), 1);
    // The percent is fixed when the sound is asked for: 80 × 50 / 100 = 40 gives 3200 - 10000 =
    // -6800. Read at play time, 100 would give -3600.
    CurrentVolumePercent() = 100;
    ASSERT_EQ(GetEffectTable().entries.size(), 1u);
    SetActiveLayerMask(2);  // its layer inactive: the delay stands still
    UpdateAllEffects(0.15);
    SetActiveLayerMask(0xFFFFFFFFu);
    UpdateAllEffects(0.15);
    EXPECT_EQ(listed(), 0u);
    UpdateAllEffects(0.15);
    ASSERT_EQ(listed(), 1u);
    EXPECT_EQ(newest_attenuation(), -6800);
    // Played and gone.
    EXPECT_EQ(GetEffectTable().entries, (std::vector<CEffect*>{nullptr}));
}

TEST_F(EffectSounds, AnEffectAtHalfVolumePlaysItsSoundsAtHalfTheLevel) {
    // The level 8000 × percent / 100 sounds at level - 10000.
    dunvel::sound::levels().sound = 8000;
    int32_t attenuation[2] = {};
    for (int i = 0; i < 2; ++i) {
        effect_test::reset_framework();
        CurrentVolumePercent() = i == 0 ? 100 : 50;
        // The effect takes the current percent when it is made. During its update that percent is
        // in force again, and afterwards the outer 100 is back, as checked below.
        auto* effect = new probe_effect(16, 1, 0.0, 1);
        CurrentVolumePercent() = 100;
        effect->on_update = [](double) {
            EXPECT_EQ(PlaySE("se002", 100, 0.0), S_OK);
            return false;
        };
        UpdateAllEffects(1.0 / 60);
        ASSERT_GE(listed(), 1u);
        attenuation[i] = newest_attenuation();
        EXPECT_EQ(CurrentVolumePercent(), 100);
        UpdateAllEffects(0.1);  // past the repeat guard
    }
    EXPECT_EQ(attenuation[0], 8000 - 10000);
    EXPECT_EQ(attenuation[1], 4000 - 10000);
}

TEST_F(EffectSounds, ADelayedSoundIsDroppedWhenTheNameJustPlayed) {
    PlaySE("se002", 100, 0.3);
    UpdateAllEffects(0.15);
    EXPECT_EQ(PlaySE("se002", 100, 0.0), S_OK);
    // This step ends the delay and is also longer than the guard time. The sound is still refused,
    // so the guard must run down only after the effects are updated; the other order would list a
    // second buffer.
    UpdateAllEffects(0.15);
    EXPECT_EQ(listed(), 1u);
    EXPECT_EQ(GetEffectTable().entries, (std::vector<CEffect*>{nullptr}));
}

TEST_F(EffectSounds, ReleasingDropsPendingSounds) {
    PlaySE("se002", 100, 0.3);
    ReleaseAllEffects();
    // Far past the 0.3 second delay, so a pending sound that outlived the release would have
    // played by now.
    UpdateAllEffects(1.0);
    EXPECT_EQ(listed(), 0u);
}

}  // namespace
}  // namespace effecttest
