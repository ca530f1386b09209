// The deferred sound release (fading ticks, timer, quitting) and the sound
// mute (token, silenced sound effects, music fading out and back in).
#include "interface/hud/sound_release.h"

#include "app/start/startup.h"
#include "device/dsound_device.h"
#include "device/sound_levels.h"
#include "device/sound_fixture.h"
#include "screen_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace sound_release_test {

using namespace dunvel;
using namespace dunvel::Interface;

// The fields must agree: 16 bits in one channel are 2 bytes a frame, and 44100 x 2 = 88200 bytes a
// second. DirectSound refuses a format that contradicts itself.
const WAVEFORMATEX mono16{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};

class deferred_release : public soundtest::sound_device_test {
protected:
    // The pending list and its timer go before the base teardown. The quitting flag is shared by
    // the whole process; left set, it would make later tests release their sounds at once.
    void TearDown() override {
        reset_deferred_sounds();
        startup::AppState().quitting = 0;
        soundtest::sound_device_test::TearDown();
    }
    // A looping buffer at `attenuation`, playing (or stopped).
    DSSound* make(int32_t attenuation, bool playing = true) {
        const std::vector<uint8_t> pcm = soundtest::constant16(4410, 1000);
        DSSound* s = nullptr;
        // Volume control must be requested at creation or SetVolume fails. A plain EXPECT is used
        // because gtest's ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(DirectSound::instance()->CreateBuffer(&s, DSBCAPS_CTRLVOLUME, &mono16, pcm.data(),
                                                        static_cast<DWORD>(pcm.size())),
                  S_OK);
        (void)s->SetVolume(attenuation);
        // Looping keeps the short buffer playing through the ticks; a stopped one is released at
        // the first tick.
        if (playing) (void)s->buffer()->Play(0, 0, DSBPLAY_LOOPING);
        return s;
    }
    // Compares addresses and does not look into the sound, so it may be asked about one already
    // released.
    static bool listed(DSSound* s) {
        const auto& list = DirectSound::instance()->buffers;
        return std::find(list.begin(), list.end(), s) != list.end();
    }
    // Calls the timer procedure directly, so the tests count ticks without waiting for real time.
    static void tick() { sound_release_tick(nullptr, WM_TIMER, 0, 0); }
};

// The fade is not linear: the first tick takes 151, while ten ticks take 8989, about 899 each on
// average. The attenuation must be read before the eleventh tick, since the sound is gone after
// it.
TEST_F(deferred_release, FullVolumeFadesTruncatedAndGoesAtTheEleventhTick) {
    DSSound* s = make(0);
    sound_list_t list{s};
    release_sounds_later(list);
    EXPECT_TRUE(list.empty());
    EXPECT_NE(deferred_sounds().timer, 0u);
    tick();
    EXPECT_EQ(s->attenuation(), -151);
    for (int i = 2; i <= 10; ++i) tick();
    EXPECT_EQ(s->attenuation(), -8989);
    ASSERT_TRUE(listed(s));
    tick();
    EXPECT_FALSE(listed(s)) << "stopped and released at the eleventh tick";
    EXPECT_TRUE(deferred_sounds().entries.empty());
    EXPECT_EQ(deferred_sounds().timer, 0u) << "the emptied list stops the timer";
}

// A quieter start needs fewer ticks: 8 from -500, and one from -9999 or -10000. A stopped buffer
// has nothing to fade and goes at the first tick, even at full volume.
TEST_F(deferred_release, TicksUntilReleasedByStartingState) {
    struct case_t {
        int32_t attenuation;
        bool playing;
        int ticks;  // the tick that releases it
    };
    const case_t cases[] = {{-500, true, 8}, {0, false, 1}, {-9999, true, 1}, {-10000, true, 1}};
    for (const case_t& c : cases) {
        DSSound* s = make(c.attenuation, c.playing);
        sound_list_t list{s};
        release_sounds_later(list);
        // Runs to one tick before the expected release. For a count of 1 the loop does nothing,
        // which checks that handing over alone releases nothing.
        for (int i = 1; i < c.ticks; ++i) tick();
        EXPECT_TRUE(listed(s)) << c.attenuation << " " << c.playing;
        tick();
        EXPECT_FALSE(listed(s)) << c.attenuation << " " << c.playing;
    }
}

// An empty list is stored as an entry too and starts the timer, and the first tick removes both.
TEST_F(deferred_release, AnEmptyListStillTakesOneTick) {
    sound_list_t list;
    release_sounds_later(list);
    EXPECT_EQ(deferred_sounds().entries.size(), 1u);
    EXPECT_NE(deferred_sounds().timer, 0u);
    tick();
    EXPECT_TRUE(deferred_sounds().entries.empty());
    EXPECT_EQ(deferred_sounds().timer, 0u);
}

TEST_F(deferred_release, TheTimerOfTheMessageLoopDrivesIt) {
    DSSound* s = make(0);
    sound_list_t list{s};
    release_sounds_later(list);
    // Ten ticks a second put the eleventh near 1100 ms, between the two checks at 1000 and 1200
    // ms.
    run_for(1000);
    EXPECT_TRUE(listed(s)) << "ten ticks in one second";
    run_for(200);
    EXPECT_FALSE(listed(s));
}

TEST_F(deferred_release, WhileQuittingBuffersGoAtOnce) {
    // Set before the release is asked for, as the choice is made in that call: no entry is stored
    // and no timer starts.
    startup::AppState().quitting = 1;
    DSSound* s = make(0);
    sound_list_t list{s};
    release_sounds_later(list);
    EXPECT_FALSE(listed(s));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(deferred_sounds().entries.empty());
    EXPECT_EQ(deferred_sounds().timer, 0u);
}

TEST_F(deferred_release, TheDeviceGoingFirstLeavesNothingToTouch) {
    DSSound* s = make(0);
    sound_list_t list{s};
    release_sounds_later(list);
    // The sound may not be used after this, so the test checks the entries alone: the tick must
    // empty them without reaching for the buffer.
    DirectSound::Destroy();
    tick();
    EXPECT_TRUE(deferred_sounds().entries.empty());
    // Puts a device back for the teardown that follows.
    ASSERT_EQ(DirectSound::Initialize(window), S_OK);
}

// ---- the mute ----

struct sound_mute : screen_testing::screen_fixture {
    // Volume limits and levels are shared by the process, so each test starts them from their
    // defaults.
    sound_mute() {
        reset_volume_limits();
        sound::levels() = {};
    }
    ~sound_mute() override {
        // The mute's node goes first, so the reset below has the last word on the limits.
        suicider::clear(core->keep_alive());
        reset_volume_limits();
    }
    double music_level() { return GetLimitedMusicVolume(); }
    // The sound effect limit is brought up to date before it is read; music_level reads its value
    // without this.
    int32_t sound_level() {
        (void)UpdateVolumeLimits();
        return ApplyVolumeLimitSE(10000);
    }
};

TEST_F(sound_mute, OneTokenSilencesAtOnceAndFadesTheMusicOverASecond) {
    auto first = acquire_sound_mute(core.get());
    auto second = acquire_sound_mute(core.get());
    EXPECT_EQ(first, second) << "one token for every holder";
    const std::weak_ptr<sound_mute_t> node = sound_mute_reference();
    step(0.25);
    EXPECT_EQ(sound_level(), 0);
    EXPECT_EQ(music_level(), 7500);
    // Five quarter steps in all, one past the second the fade takes, so this also shows that the
    // level stops at 0.
    for (int i = 0; i < 4; ++i) step(0.25);
    EXPECT_EQ(music_level(), 0);
    first.reset();
    step(0.25);
    EXPECT_EQ(sound_level(), 0) << "a holder is left";
    second.reset();
    step(0.25);
    EXPECT_EQ(sound_level(), 10000) << "sound effects come back at once";
    EXPECT_EQ(music_level(), 2500);
    for (int i = 0; i < 3; ++i) step(0.25);
    EXPECT_TRUE(node.expired()) << "removed once the music is back";
    EXPECT_EQ(music_level(), 10000);
}

// The way back runs at the same rate from the level reached: from 5000 it takes two quarter steps,
// not a whole second.
TEST_F(sound_mute, ReleasedEarlyTheMusicReturnsFromWhereItWas) {
    auto token = acquire_sound_mute(core.get());
    step(0.25);
    step(0.25);
    EXPECT_EQ(music_level(), 5000);
    token.reset();
    step(0.25);
    EXPECT_EQ(music_level(), 7500);
    step(0.25);
    EXPECT_TRUE(sound_mute_reference().expired());
    // The token returned here is dropped at the end of the statement, yet the mute is still found
    // below: its node lasts until a later step removes it.
    EXPECT_NE(acquire_sound_mute(core.get()), nullptr) << "a later request makes a new mute";
    EXPECT_FALSE(sound_mute_reference().expired());
}

}  // namespace sound_release_test
