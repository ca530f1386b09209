#include "device/music.h"

#include "sound_fixture.h"
#include "support/music_pacer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using soundtest::pcm16;
using soundtest::wave;

namespace {

using step_pacer = dunvel::testing_support::music_pacer;

std::vector<uint8_t> mono16(size_t frames, int16_t value) { return pcm16(std::vector<int16_t>(frames, value)); }

class Music : public soundtest::sound_device_test {
protected:
    void SetUp() override {
        sound_device_test::SetUp();
        dunvel::music::set_poll_pacer(&pacer);
        dunvel::music::ceiling() = 10000;
        ASSERT_NE(CreateMusicWindow(window), nullptr);
        music = GetMusicWindow();
    }
    void TearDown() override {
        StopMusic();  // also ends a pause
        DestroyMusicWindow();
        dunvel::music::set_poll_pacer(nullptr);
        sound_device_test::TearDown();
    }
    // Sends a play request and waits for the thread's first poll.
    void play(const std::string& name, int mode) {
        const int before = pacer.polls();
        SendMessageA(music, WM_MUSIC_PLAY, static_cast<WPARAM>(mode), reinterpret_cast<LPARAM>(name.c_str()));
        pacer.wait_polls(before + 1);
    }
    static DSSound* music_buffer() {
        auto& list = DirectSound::instance()->buffers;
        return list.empty() ? nullptr : list.front();
    }
    // Samples of the ring from byte `from`, `count` of them.
    static std::vector<int16_t> ring(DWORD from, DWORD count) {
        DSSound* s = music_buffer();
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        std::vector<int16_t> out(count);
        if (FAILED(s->buffer()->Lock(from, count * 2, &p1, &n1, &p2, &n2, 0))) return {};
        std::memcpy(out.data(), p1, n1);
        s->buffer()->Unlock(p1, n1, p2, n2);
        return out;
    }
    static LONG volume() {
        LONG v = 1;
        music_buffer()->buffer()->GetVolume(&v);
        return v;
    }

    step_pacer pacer;
    HWND music = nullptr;
};

TEST_F(Music, TheSameFileInAnyCaseIsIgnored) {
    write("music/bgm01a.wav", wave(1, 44100, 16, mono16(1000, 1000)));
    play(path("music/bgm01a.wav"), 1);
    DSSound* first = music_buffer();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(dunvel::music::running());
    std::string upper = path("music/BGM01A.WAV");
    SendMessageA(music, WM_MUSIC_PLAY, 1, reinterpret_cast<LPARAM>(upper.c_str()));
    EXPECT_EQ(music_buffer(), first);
    EXPECT_EQ(DirectSound::instance()->buffers.size(), 1u);
    // A short file in a loop: the buffer holds it whole and loops.
    DWORD status = 0;
    first->buffer()->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_EQ(StopMusic(), 0);
    EXPECT_FALSE(dunvel::music::running());
    EXPECT_TRUE(DirectSound::instance()->buffers.empty());
}

TEST_F(Music, ModeZeroPlaysOnceAndTheClockKeepsCounting) {
    write("music/once.wav", wave(1, 44100, 16, mono16(100, 1000)));
    play(path("music/once.wav"), 0);
    DWORD status = 0;
    music_buffer()->buffer()->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    mix(200);
    pacer.poll();
    music_buffer()->buffer()->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    platform::testing::step_clock(500'000'000);
    EXPECT_EQ(SendMessageA(music, WM_MUSIC_ELAPSED, 0, 0), 500);
    PauseMusic(1);
    EXPECT_EQ(SendMessageA(music, WM_MUSIC_ELAPSED, 0, 0), 0);
}

TEST_F(Music, ModeZeroFillsSilenceOnceALongFileEnds) {
    // 262144 bytes of 1000, then 37856 of 2000.
    std::vector<uint8_t> data = mono16(131072, 1000);
    const std::vector<uint8_t> tail = mono16(18928, 2000);
    data.insert(data.end(), tail.begin(), tail.end());
    write("music/long.wav", wave(1, 44100, 16, data));
    play(path("music/long.wav"), 0);
    DWORD status = 0;
    music_buffer()->buffer()->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);  // a ring, even for one play
    mix(20000);  // 40000 bytes played
    pacer.poll();
    const std::vector<int16_t> head = ring(0, 20000);
    EXPECT_EQ(head[0], 2000);
    EXPECT_EQ(head[18927], 2000);
    EXPECT_EQ(head[18928], 0);
    EXPECT_EQ(head[19999], 0);
    EXPECT_EQ(ring(40000, 1)[0], 1000);  // not played yet: untouched
}

TEST_F(Music, ModeTwoFollowsTheIntroWithTheLoopFile) {
    write("music/bgm02a.wav", wave(1, 44100, 16, mono16(500, 1000)));
    write("music/bgm02b.wav", wave(1, 44100, 16, mono16(150000, 2000)));
    play(path("music/bgm02a.wav"), 2);
    // The first poll already fills the ring after the intro with the loop file.
    pacer.poll();
    const std::vector<int16_t> start = ring(0, 2000);
    EXPECT_EQ(start[499], 1000);
    EXPECT_EQ(start[500], 2000);
    EXPECT_EQ(ring(262142, 1)[0], 2000);
    EXPECT_EQ(dunvel::music::current_name(), path("music/bgm02b.wav"));
    // The current name is the loop file's, so the same request starts again.
    play(path("music/bgm02a.wav"), 2);
    EXPECT_EQ(DirectSound::instance()->buffers.size(), 1u);
    EXPECT_EQ(ring(998, 1)[0], 1000);  // the intro again
    EXPECT_EQ(dunvel::music::current_name(), path("music/bgm02b.wav"));
}

TEST_F(Music, ALoopStreamsOnWhenTheOutputTakesBlocksThatDivideTheRing) {
    // A sound card takes the output in blocks of a power of two frames, so a
    // block ends exactly where the 256 KB ring wraps, once a lap; the thread
    // polls after every block. Three laps of a long file in a loop: the
    // stream never stops and what plays is the file, never a stale ring.
    std::vector<int16_t> samples(200000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(1000 + i % 1000);
    write("music/bgm04a.wav", wave(1, 44100, 16, pcm16(samples)));
    play(path("music/bgm04a.wav"), 1);
    size_t played = 0;
    for (int block = 0; block < 3 * 128; ++block) {
        const std::vector<int16_t> out = mix(1024);
        ASSERT_TRUE(pacer.poll_or_end()) << "the stream stopped after " << block << " blocks";
        for (size_t k = 0; k < 1024; ++k, ++played)
            ASSERT_EQ(out[2 * k], samples[played % samples.size()]) << "frame " << played;
    }
    EXPECT_TRUE(dunvel::music::running());
}

TEST_F(Music, LevelsFadesAndTheCeiling) {
    write("music/bgm03a.wav", wave(1, 44100, 16, mono16(1000, 1000)));
    play(path("music/bgm03a.wav"), 1);
    EXPECT_EQ(volume(), 0);
    // Above the ceiling: the level is kept, the ceiling applied.
    dunvel::music::ceiling() = 5000;
    SendMessageA(music, WM_MUSIC_VOLUME, 8000, 0);
    EXPECT_EQ(dunvel::music::level(), 8000);
    EXPECT_EQ(volume(), -999);
    dunvel::music::ceiling() = 10000;
    // A fade over 0 ms moves the whole way at the first tick.
    EXPECT_NE(FadeMusic(0, 2000), 0u);
    run_for(60);
    EXPECT_EQ(dunvel::music::level(), 2000);
    EXPECT_EQ(volume(), -2320);
    // A fade of 200 ms in four ticks.
    FadeMusic(200, 6000);
    run_for(100);
    const int32_t midway = dunvel::music::level();
    EXPECT_GT(midway, 2000);
    EXPECT_LT(midway, 6000);
    run_for(200);
    EXPECT_EQ(dunvel::music::level(), 6000);
    // A stop goes back to the target level.
    dunvel::music::target_level() = 7000;
    StopMusic();
    EXPECT_EQ(dunvel::music::level(), 7000);
}

TEST_F(Music, StopPlayAndVolumeStorm) {
    dunvel::music::set_poll_pacer(nullptr);
    write("music/a.wav", wave(1, 44100, 16, mono16(140000, 1000)));
    write("music/b.wav", wave(1, 44100, 16, mono16(2000, 2000)));
    const std::string names[2] = {path("music/a.wav"), path("music/b.wav")};
    std::atomic<bool> done{false};
    std::thread output([&] {
        while (!done) mix(256);
    });
    for (int i = 0; i < 60; ++i) {
        SendMessageA(music, WM_MUSIC_PLAY, static_cast<WPARAM>(i % 3), reinterpret_cast<LPARAM>(names[i % 2].c_str()));
        SendMessageA(music, WM_MUSIC_VOLUME, static_cast<WPARAM>((i * 1237) % 10001), 0);
        if (i % 4 == 1) PauseMusic(1);
        if (i % 4 == 2) PauseMusic(0);
        if (i % 5 == 3) StopMusic();
        if (i % 7 == 4) SetSoundMasterLimit(-(i * 10));
    }
    StopMusic();
    done = true;
    output.join();
    EXPECT_FALSE(dunvel::music::running());
    EXPECT_TRUE(DirectSound::instance()->buffers.empty());
}

TEST(MusicWithoutDevice, TheWindowIsNotCreated) {
    DirectSound::Destroy();
    EXPECT_EQ(CreateMusicWindow(nullptr), nullptr);
    EXPECT_EQ(StopMusic(), 0);
    EXPECT_EQ(FadeMusic(100, 0), 0u);
    UnregisterClassA("MUSIC", nullptr);
}

}  // namespace
