/*
 * Plays sounds by name and by voice record against the fixture's DirectSound device, then checks
 * the volume and pan set on the buffers and the samples that come out of the mix. The tests write
 * sound files and a voice table into the fixture's data folder and start them through sound::play,
 * play_voice or play_random. The cache, levels, voice-volume callback and random seed outlive a
 * single test, so the set-up resets them first. A voice request lists the number first and the
 * character last; the table id carries the character in its top byte, so {1, 0, 2} finds
 * 0x02000001.
 */
#include "device/sound_buffer.h"

#include "device/sound_levels.h"
#include "engine/core_services.h"
#include "klib/fld_writer.h"
#include "sound_fixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace dunvel;
using soundtest::constant16;
using soundtest::wave;

namespace {

std::vector<int16_t> constant16_values(size_t frames, int16_t value) { return std::vector<int16_t>(frames, value); }

class SoundsByName : public soundtest::sound_device_test {
protected:
    void SetUp() override {
        sound_device_test::SetUp();
        sound::reset_sounds();
        sound::levels() = {};
        sound::set_voice_volume(nullptr);
        // The fixed seed makes the random picks repeat from run to run, so the counts in the
        // distribution test do not vary by chance.
        sound::seed_random(12345);
    }
    void TearDown() override {
        sound::reset_sounds();
        sound::levels() = {};
        sound_device_test::TearDown();
    }
    void sound_file(const std::string& relative, int16_t value, size_t frames = 8) {
        write(relative, wave(1, 44100, 16, constant16(frames, value)));
    }
    // The voice table: rows "id priority flags main alt1 alt2".
    void voice_table(const std::string& rows) {
        std::vector<uint8_t> file;
        std::string error;
        // A failed ASSERT returns from this helper alone; the calling test runs on with the
        // failure recorded.
        ASSERT_TRUE(kdl::fld_text_to_file(
            "id:u32 priority:i16 flags:u8 :pad[1] main:text[12] alt1:text[12] alt2:text[12]\n" + rows, file, error))
            << error;
        content.write("btVoice", file);
    }
    static LONG volume_of(DSSound* s) {
        // DirectSound volumes run from -10000 to 0, so a GetVolume that wrote nothing would leave
        // 1 and fail the comparison.
        LONG v = 1;
        s->buffer()->GetVolume(&v);
        return v;
    }
    // play_voice does not hand out its DSSound, so the tests take the last one in the device's
    // list. Call this directly after the play in question, before another one starts.
    static DSSound* newest() { return DirectSound::instance()->buffers.back(); }
};

TEST_F(SoundsByName, StarSwitchesBetweenTheSoundAndVoiceFolders) {
    sound_file("sound/se1.wav", 1000);
    sound_file("voice/vo1.wav", 2000);
    sound::levels().sound = 9001;  // half volume
    sound::levels().voice = 10000;
    // play appends the sounds it starts to this vector, which lets the test read their volumes and
    // release them later.
    std::vector<DSSound*> started;
    auto b = sound::play("*vo1", 1.0f, 0.0f, &started);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->kind, 2);
    ASSERT_EQ(started.size(), 1u);
    // The star changes the folder but not the level: 9001 lies 999 below 10000, which gives -999,
    // while the voice level would have given 0.
    EXPECT_EQ(volume_of(started[0]), -999);  // the sound-effect level
    EXPECT_EQ(mix(1)[0], 633);  // 2000 x 10^(-999/2000)
    // Released before the next mix, which must contain the voice alone: exactly 1000, with nothing
    // left over from vo1.
    DSSound::release_range(started.data(), started.data() + started.size());

    // A voice record's '*' name plays from the sound folder at the voice level.
    voice_table("0x01000001 0 0 \"*se1\" \"\" \"\"\n");
    auto v = sound::play_voice({1, 0, 1}, 1.0f, 0.0f);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->buffer->kind, 1);
    EXPECT_EQ(v->character, 1u);
    EXPECT_EQ(volume_of(newest()), 0);
    EXPECT_EQ(mix(1)[0], 1000);
    // A record of number 0 or character 0 is never looked up.
    EXPECT_FALSE(sound::play_voice({0, 0, 1}, 1.0f, 0.0f));
    EXPECT_FALSE(sound::play_random({{0, 0, 1}}, 1.0f, 0.0f));
}

TEST_F(SoundsByName, OneCacheEntryPerNameAndTheOldestGoesFirst) {
    sound_file("sound/se1.wav", 1000);
    auto first = sound::load_buffer(1, "Se1", 0);
    auto again = sound::load_buffer(2, "SE1", 0);  // the kind of the first request decided the folder
    ASSERT_TRUE(first);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->name.view(), "se1");
    EXPECT_EQ(sound::cache_size(), 1u);
    // Missing sounds are neither cached nor logged.
    EXPECT_FALSE(sound::load_buffer(1, "missing", 0));
    EXPECT_FALSE(sound::play("missing", 1.0f));
    EXPECT_EQ(sound::cache_size(), 1u);
    EXPECT_EQ(content.take_log(), "");

    // Together with se1, the 127 sounds loaded below fill the cache to its bound of 128; s127 is
    // held back to overflow it.
    for (int i = 0; i < 128; ++i) sound_file("sound/s" + std::to_string(i) + ".wav", 1);
    // Holding the pointers keeps dropped buffers alive, so a reloaded s0 cannot get the old
    // address and pass for the same object.
    std::vector<std::shared_ptr<sound::buffer_t>> kept;
    for (int i = 0; i < 127; ++i) {
        // The clock moves before each load so that no two entries share a time of use and the
        // oldest is unambiguous.
        platform::testing::step_clock(1'000'000);
        kept.push_back(sound::load_buffer(1, ("s" + std::to_string(i)).c_str(), 0));
    }
    EXPECT_EQ(sound::cache_size(), 128u);
    platform::testing::step_clock(1'000'000);
    static_cast<void>(sound::load_buffer(1, "se1", 0));  // used again: now the newest
    platform::testing::step_clock(1'000'000);
    static_cast<void>(sound::load_buffer(1, "s127", 0));  // the 129th: s0 goes
    EXPECT_EQ(sound::cache_size(), 128u);
    EXPECT_EQ(sound::load_buffer(1, "se1", 0), first);
    // s0 has to be loaded again, so a new object comes back. That load overflows the cache once
    // more and puts out s1, now the oldest, which is why the next check looks at s5.
    EXPECT_NE(sound::load_buffer(1, "s0", 0), kept[0]);
    EXPECT_EQ(sound::load_buffer(1, "s5", 0), kept[5]);
}

TEST_F(SoundsByName, AboveFullVolumePlaysTwoCopiesAndPanIsLogarithmic) {
    sound_file("sound/se1.wav", 1000);
    std::vector<DSSound*> started;
    ASSERT_TRUE(sound::play("se1", 1.5f, 0.5f, &started));
    ASSERT_EQ(started.size(), 2u);
    for (DSSound* s : started) {
        // Volume 1.5 is shared between two copies at 0.75. A halving costs 999, so log2(0.75) x
        // 999 = -414.6, cut to -414.
        EXPECT_EQ(volume_of(s), -414);  // 75 %
        LONG pan = 0;
        EXPECT_EQ(s->buffer()->GetPan(&pan), S_OK);
        EXPECT_EQ(pan, 999);
    }
    DSSound::release_range(started.data(), started.data() + started.size());

    // The pan follows what is left on the quieter side, at 999 per halving: 0.5 leaves 1/2 and
    // gives 999, 0.75 leaves 1/4 and gives 1998. At 1.0 nothing is left and the end value 10000
    // applies; -2.0 is held to the same end as -1.0.
    const std::pair<float, LONG> pans[] = {{-2.0f, -10000}, {-1.0f, -10000}, {-0.5f, -999}, {0.0f, 0},
                                           {0.5f, 999},     {0.75f, 1998},   {1.0f, 10000}};
    for (const auto& [pan, hundredths] : pans) EXPECT_EQ(sound::pan_to_hundredths(pan), hundredths) << pan;
}

// A cached sound's plays (both copies above full volume too) share one copy
// of its samples, which are the decode's; a sound dropped from the cache
// and loaded again still plays its samples.
TEST_F(SoundsByName, PlaysOfACachedSoundShareOneCopyOfItsSamples) {
    sound_file("sound/se1.wav", 1000, 6);
    // Checks the locked bytes (12 for 6 mono frames) and returns their address. The address is
    // compared after Unlock but no longer read through.
    auto base_of = [](DSSound* s) {
        void* first = nullptr;
        DWORD n = 0;
        EXPECT_EQ(s->buffer()->Lock(0, 0, &first, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), S_OK);
        const std::vector<int16_t> samples(static_cast<int16_t*>(first), static_cast<int16_t*>(first) + n / 2);
        EXPECT_EQ(samples, constant16_values(6, 1000));
        EXPECT_EQ(s->buffer()->Unlock(first, n, nullptr, 0), S_OK);
        return first;
    };
    std::vector<DSSound*> started;
    ASSERT_TRUE(sound::play("se1", 1.5f, 0.0f, &started));
    // Appends to the two copies already in the vector, so the third entry is a separate play of
    // the same cached sound.
    ASSERT_TRUE(sound::play("se1", 1.0f, 0.0f, &started));
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(base_of(started[0]), base_of(started[1]));
    EXPECT_EQ(base_of(started[0]), base_of(started[2]));
    DSSound::release_range(started.data(), started.data() + started.size());
    started.clear();
    sound::reset_sounds();
    ASSERT_TRUE(sound::play("se1", 1.0f, 0.0f, &started));
    ASSERT_EQ(started.size(), 1u);
    (void)base_of(started[0]);  // checks the bytes
    DSSound::release_range(started.data(), started.data() + started.size());
}

TEST_F(SoundsByName, SilentLevelsAndVolumesPlayNothing) {
    sound_file("sound/se1.wav", 1000);
    EXPECT_FALSE(sound::play("se1", 0.0f));
    EXPECT_FALSE(sound::play("", 1.0f));
    sound::levels().sound = 0;
    EXPECT_FALSE(sound::play("se1", 1.0f));
    // The level is put back first, so that the pushed limit of 0 is the one thing left that can
    // silence the play.
    sound::levels().sound = 10000;
    const int32_t limit = PushVolumeLimit(0.0, {0, 1});
    EXPECT_FALSE(sound::play("se1", 1.0f));
    ReleaseVolumeLimit(limit);
    EXPECT_TRUE(sound::play("se1", 1.0f));
    // The core services reach the same player.
    const size_t before = DirectSound::instance()->buffers.size();
    // The result is not looked at here; one more buffer on the device is the evidence that a sound
    // started.
    sound::core_sound().play("se1", 1.0f);
    EXPECT_EQ(DirectSound::instance()->buffers.size(), before + 1);
}

TEST_F(SoundsByName, VoicesUseTheCharacterVolumeAndBoost) {
    sound_file("voice/vo1.wav", 10000);
    voice_table("0x02000001 0 0 \"vo1\" \"\" \"\"\n");
    // Answers 50 for exactly "vo1" and 0 for other names, so the factor of 0.5 also shows that the
    // callback received the plain name.
    sound::set_voice_volume([](const char* name, uint8_t) -> int32_t { return std::string(name) == "vo1" ? 50 : 0; });
    auto v = sound::play_voice({1, 0, 2}, 1.0f, 0.0f);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->buffer->factor, 0.5f);
    EXPECT_EQ(volume_of(newest()), -999);
    sound::set_voice_volume(nullptr);
    // The file holds 8 frames, so 16 run past its end and the later mix contains the second voice
    // alone.
    mix(16);  // the first voice plays out
    // The gain is applied while decoding. Without emptying the cache the samples decoded before
    // voice_power was set would be played, giving 10000 instead of 20000.
    sound::reset_sounds();
    sound::levels().voice_power = true;
    ASSERT_TRUE(sound::play_voice({1, 0, 2}, 1.0f, 0.0f));
    EXPECT_EQ(mix(1)[0], 20000);  // decoded with a gain of 2
    // The default voice volume: nothing at voice level 0.
    sound::levels().voice = 0;
    EXPECT_FALSE(sound::play_voice({1, 0, 2}, 1.0f, 0.0f));
    EXPECT_EQ(GetVoiceVolume("vo1", 0), 0);
    sound::levels().voice = 10000;
    EXPECT_EQ(GetVoiceVolume("*vo1", 0), 0);
    EXPECT_EQ(GetVoiceVolume("vo1", 0), 100);
}

TEST_F(SoundsByName, AlternativesArePickedTwoThirdsTwoNinthsOneNinth) {
    sound_file("voice/m.wav", 1);
    sound_file("voice/a.wav", 1);
    sound_file("voice/b.wav", 1);
    voice_table("0x03000001 0 0 \"m\" \"a\" \"b\"\n0x03000002 0 0 \"m\" \"a\" \"\"\n");
    std::map<std::string, int> three, two;
    // The picks are nested: b takes 2/3, a takes 2/3 of the remaining third, and m gets the rest,
    // so 1800, 600 and 300 are expected out of 2700. With one alternative the split is even, 1350
    // each. The standard deviation is at most 26, so a tolerance of 120 is more than four of them.
    const int n = 2700;
    for (int i = 0; i < n; ++i) {
        three[std::string(sound::play_voice({1, 0, 3}, 1.0f, 0.0f)->buffer->name.view())]++;
        two[std::string(sound::play_voice({2, 0, 3}, 1.0f, 0.0f)->buffer->name.view())]++;
    }
    EXPECT_NEAR(three["b"], n * 2 / 3, 120);
    EXPECT_NEAR(three["a"], n * 2 / 9, 120);
    EXPECT_NEAR(three["m"], n / 9, 120);
    EXPECT_NEAR(two["a"], n / 2, 120);
    EXPECT_NEAR(two["m"], n / 2, 120);
    // An alternative that cannot play falls through to the next.
    voice_table("0x03000003 0 0 \"m\" \"gone\" \"\"\n");
    sound::reset_sounds();
    // With even odds, twenty plays without "gone" being tried first would be about one in a
    // million, so the fall-through to "m" is really exercised.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sound::play_voice({3, 0, 3}, 1.0f, 0.0f)->buffer->name.view(), "m");
}

TEST_F(SoundsByName, RandomCandidatesGoByAscendingPriority) {
    sound_file("voice/hi.wav", 1);
    sound_file("voice/lo.wav", 1);
    voice_table(
        "0x04000000 5 0 \"\" \"\" \"\"\n0x04000001 0 0 \"hi\" \"\" \"\"\n"
        "0x05000000 1 0 \"\" \"\" \"\"\n0x05000001 0 0 \"lo\" \"\" \"\"\n");
    for (int i = 0; i < 20; ++i) {
        // The priority comes from the character's row with number 0: 5 for character 4 and 1 for
        // character 5. The voice rows hold 0 for both and would not separate them. Character 9 has
        // no row and drops out. Twenty rounds rule out a lucky random pick.
        const auto r = sound::play_random({{1, 0, 4}, {1, 0, 5}, {1, 0, 9}}, 1.0f, 0.0f);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->character, 5u);
        EXPECT_EQ(r->number, 1u);
    }
    // Only one candidate found: it plays; none: nothing.
    EXPECT_EQ(sound::play_random({{1, 0, 4}, {7, 0, 9}}, 1.0f, 0.0f)->character, 4u);
    EXPECT_FALSE(sound::play_random({{7, 0, 9}, {8, 0, 9}}, 1.0f, 0.0f));
    EXPECT_FALSE(sound::play_random({}, 1.0f, 0.0f));
}

}  // namespace
