#include "platform/dsound.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

class DirectSoundMixer : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::use_null_audio(true);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), S_OK);
    }
    void TearDown() override {
        for (IDirectSoundBuffer* b : buffers) b->Release();
        if (device) device->Release();
        platform::testing::use_null_audio(false);
    }

    IDirectSoundBuffer* make(WORD channels, DWORD rate, WORD bits, const std::vector<uint8_t>& data,
                             DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY) {
        WAVEFORMATEX f{WAVE_FORMAT_PCM, channels, rate, 0, static_cast<WORD>(channels * bits / 8), bits, 0};
        f.nAvgBytesPerSec = rate * f.nBlockAlign;
        DSBUFFERDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = flags;
        d.dwBufferBytes = static_cast<DWORD>(data.size());
        d.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), S_OK);
        if (!b) return nullptr;
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), S_OK);
        std::memcpy(p1, data.data(), n1);
        EXPECT_EQ(b->Unlock(p1, n1, p2, n2), S_OK);
        buffers.push_back(b);
        return b;
    }

    static std::vector<uint8_t> mono16(std::vector<int16_t> s) {
        std::vector<uint8_t> b(s.size() * 2);
        std::memcpy(b.data(), s.data(), b.size());
        return b;
    }

    IDirectSound8* device = nullptr;
    std::vector<IDirectSoundBuffer*> buffers;
};

TEST_F(DirectSoundMixer, SecondaryFormatsAndSizesAreChecked) {
    struct Case {
        WORD tag, channels;
        DWORD rate;
        WORD align, bits;
        DWORD bytes;
        HRESULT result;
    };
    const Case cases[] = {
        {1, 2, 44100, 4, 16, 64, S_OK},
        {1, 0, 44100, 4, 16, 64, DSERR_BADFORMAT},
        {1, 2, 0, 4, 16, 64, DSERR_BADFORMAT},
        {1, 2, 44100, 0, 16, 64, DSERR_BADFORMAT},
        {1, 2, 44100, 6, 24, 64, DSERR_BADFORMAT},
        {2, 2, 44100, 4, 16, 64, DSERR_BADFORMAT},
        {1, 1, 8000, 1, 8, 3, DSERR_INVALIDPARAM},
        {1, 1, 8000, 1, 8, 0x10000000, DSERR_INVALIDPARAM},
    };
    for (const auto& c : cases) {
        WAVEFORMATEX f{c.tag, c.channels, c.rate, c.rate * c.align, c.align, c.bits, 0};
        DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME, c.bytes, 0, &f, {}};
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), c.result) << c.channels << " " << c.bits;
        if (b) b->Release();
    }
    // A control the buffer was not made with is unavailable.
    IDirectSoundBuffer* plain = make(1, 44100, 16, mono16({1, 2}), 0);
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetPan(100), DSERR_CONTROLUNAVAIL);
}

TEST_F(DirectSoundMixer, VolumePanAndSaturation) {
    IDirectSoundBuffer* a = make(1, 44100, 16, mono16(std::vector<int16_t>(64, 10000)));
    a->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<int16_t> out = platform::testing::mix_audio(4);
    EXPECT_EQ(out, (std::vector<int16_t>{10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000}));
    // -20 dB is a tenth; a pan to the right of 20 dB takes the left side down by as much again.
    a->SetVolume(-2000);
    a->SetPan(2000);
    out = platform::testing::mix_audio(1);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1], 1000);
    // Buffers add up; a sum beyond the limiter's ceiling (1 dB under full
    // scale: 29204) is held at it, on either side.
    a->SetVolume(0);
    a->SetPan(0);
    IDirectSoundBuffer* b = make(1, 44100, 16, mono16(std::vector<int16_t>(64, 30000)));
    b->Play(0, 0, DSBPLAY_LOOPING);
    out = platform::testing::mix_audio(1);
    EXPECT_EQ(out[0], 29204);
    IDirectSoundBuffer* c = make(1, 44100, 16, mono16(std::vector<int16_t>(64, -32000)));
    c->Play(0, 0, DSBPLAY_LOOPING);
    b->Stop();
    a->Stop();
    IDirectSoundBuffer* d = make(1, 44100, 16, mono16(std::vector<int16_t>(64, -32000)));
    d->Play(0, 0, DSBPLAY_LOOPING);
    EXPECT_EQ(platform::testing::mix_audio(1)[0], -29204);
}

TEST_F(DirectSoundMixer, EightLoudVoicesNeverReachFullScaleAndTheLevelComesBack) {
    // Eight full-scale sines of different pitches, played together for a second.
    constexpr double kPi = 3.14159265358979;
    std::vector<IDirectSoundBuffer*> loud;
    for (int v = 0; v < 8; ++v) {
        std::vector<int16_t> wave(44100);
        for (size_t i = 0; i < wave.size(); ++i)
            wave[i] = static_cast<int16_t>(32767.0 * std::sin(2.0 * kPi * (110.0 + 55.0 * v) * double(i) / 44100.0));
        loud.push_back(make(1, 44100, 16, mono16(wave)));
        loud.back()->Play(0, 0, DSBPLAY_LOOPING);
    }
    const std::vector<int16_t> mixed = platform::testing::mix_audio(44100);
    const auto [low, high] = std::minmax_element(mixed.begin(), mixed.end());
    EXPECT_GT(*low, -32768);
    EXPECT_LT(*high, 32767);
    EXPECT_GE(*high, 29000) << "the mix stays loud";
    // Once they stop, a quiet sound passes untouched after the gain's recovery.
    for (IDirectSoundBuffer* b : loud) b->Stop();
    IDirectSoundBuffer* quiet = make(1, 44100, 16, mono16(std::vector<int16_t>(64, 1000)));
    quiet->Play(0, 0, DSBPLAY_LOOPING);
    (void)platform::testing::mix_audio(44100);
    EXPECT_EQ(platform::testing::mix_audio(1)[0], 1000);
}

TEST_F(DirectSoundMixer, LimiterOutputMatchesTheFrameByFrameRuleInAnyBlockSize) {
    // Two identical voices at full volume and centre: each side's sum is
    // exactly twice the sample. A quiet tone with a loud burst, sums right at
    // and just past the ceiling, then a long quiet tail in which the gain
    // recovers; played twice round the loop.
    constexpr double kPi = 3.14159265358979;
    std::vector<int16_t> wave(44100);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int16_t>(8000.0 * std::sin(double(i) / 7.0));
    for (size_t i = 10000; i < 10500; ++i) wave[i] = static_cast<int16_t>(16000.0 * std::sin(2.0 * kPi * double(i) / 50.0));
    const int16_t edge[] = {14602, -14602, 14603, -14603, 14602};
    std::copy(std::begin(edge), std::end(edge), wave.begin() + 30000);
    make(1, 44100, 16, mono16(wave))->Play(0, 0, DSBPLAY_LOOPING);
    make(1, 44100, 16, mono16(wave))->Play(0, 0, DSBPLAY_LOOPING);

    // The limiter's rule, one frame at a time: the gain falls at once to what
    // holds the frame at 29204 and recovers with a 50 ms time constant.
    const double recovery = 1.0 - std::exp(-1.0 / (0.05 * 44100));
    double gain = 1.0;
    std::vector<int16_t> expected;
    for (size_t n = 0; n < 2 * wave.size(); ++n) {
        const int32_t v = 2 * wave[n % wave.size()];
        const double peak = std::abs(static_cast<double>(v));
        gain = std::min(peak > 29204 ? 29204 / peak : 1.0, gain + (1.0 - gain) * recovery);
        const int16_t o = gain == 1.0 ? static_cast<int16_t>(v)
                                      : static_cast<int16_t>(std::clamp(std::nearbyint(v * gain), -29204.0, 29204.0));
        expected.push_back(o);
        expected.push_back(o);
    }

    const size_t blocks[] = {1, 3, 64, 441, 1000, 4410};
    std::vector<int16_t> mixed;
    for (size_t b = 0; mixed.size() < expected.size(); ++b) {
        const size_t frames = std::min(blocks[b % std::size(blocks)], (expected.size() - mixed.size()) / 2);
        const std::vector<int16_t> block = platform::testing::mix_audio(frames);
        mixed.insert(mixed.end(), block.begin(), block.end());
    }
    ASSERT_EQ(mixed.size(), expected.size());
    for (size_t i = 0; i < mixed.size(); ++i) ASSERT_EQ(mixed[i], expected[i]) << "sample " << i;
    EXPECT_EQ(*std::max_element(mixed.begin(), mixed.end()), 29204) << "the burst is held at the ceiling";
    EXPECT_EQ(mixed[2 * 44000], 2 * wave[44000]) << "the quiet tail passes untouched";
}

TEST_F(DirectSoundMixer, ResamplesLinearlyAndConvertsEightBits) {
    IDirectSoundBuffer* ramp = make(1, 22050, 16, mono16({0, 1000, 2000, 3000}));
    ramp->Play(0, 0, 0);
    const std::vector<int16_t> out = platform::testing::mix_audio(6);
    const int16_t left[] = {out[0], out[2], out[4], out[6], out[8], out[10]};
    EXPECT_EQ(std::vector<int16_t>(left, left + 6), (std::vector<int16_t>{0, 500, 1000, 1500, 2000, 2500}));
    ramp->Stop();

    // Stereo 8-bit: 128 is silence, 192 is +64 x 256.
    IDirectSoundBuffer* bytes = make(2, 44100, 8, {192, 64, 192, 64});
    bytes->Play(0, 0, 0);
    const std::vector<int16_t> b = platform::testing::mix_audio(1);
    EXPECT_EQ(b[0], 16384);
    EXPECT_EQ(b[1], -16384);
}

TEST_F(DirectSoundMixer, OncePlaysToTheEndLoopingWraps) {
    IDirectSoundBuffer* once = make(1, 44100, 16, mono16({7, 7, 7, 7}));
    once->Play(0, 0, 0);
    DWORD status = 0;
    once->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    DWORD play = 0;
    platform::testing::mix_audio(3);
    once->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 6u);
    const std::vector<int16_t> tail = platform::testing::mix_audio(3);
    EXPECT_EQ(tail[0], 7);
    EXPECT_EQ(tail[2], 0);
    once->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    once->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);

    IDirectSoundBuffer* loop = make(1, 44100, 16, mono16({1, 2, 3}));
    loop->Play(0, 0, DSBPLAY_LOOPING);
    loop->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    const std::vector<int16_t> out = platform::testing::mix_audio(5);
    EXPECT_EQ(out[6], 1);  // the fourth frame is the first again
    EXPECT_EQ(out[8], 2);

    // A looping buffer's play cursor stays inside it: an output that takes
    // frames in blocks which divide the buffer (as a sound card's do) ends a
    // block exactly at its end, and the cursor is then back at 0, never at
    // its size, where no lock can start.
    IDirectSoundBuffer* ring = make(1, 44100, 16, mono16({4, 5, 6, 7}));
    ring->Play(0, 0, DSBPLAY_LOOPING);
    struct Block {
        size_t frames;
        DWORD cursor;
    };
    for (const Block b : {Block{4, 0}, Block{2, 4}, Block{2, 0}, Block{8, 0}}) {
        platform::testing::mix_audio(b.frames);
        ring->GetCurrentPosition(&play, nullptr);
        EXPECT_EQ(play, b.cursor) << "after a block of " << b.frames;
    }
    platform::testing::mix_audio(3);
    ring->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 6u);
}

TEST_F(DirectSoundMixer, LockAnswersTwoRegionsAcrossTheEnd) {
    IDirectSoundBuffer* b = make(1, 44100, 16, mono16({0, 0, 0, 0}));
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(b->Lock(6, 4, &p1, &n1, &p2, &n2, 0), S_OK);
    EXPECT_EQ(n1, 2u);
    EXPECT_EQ(n2, 2u);
    const int16_t end = 40, start = 10;
    std::memcpy(p1, &end, 2);
    std::memcpy(p2, &start, 2);
    // A second lock before the unlock is refused.
    void* q = nullptr;
    DWORD m = 0;
    EXPECT_EQ(b->Lock(0, 2, &q, &m, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), S_OK);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DSERR_INVALIDCALL);
    b->Play(0, 0, 0);
    const std::vector<int16_t> out = platform::testing::mix_audio(4);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[6], 40);
}

// A duplicate shares its original's memory (a write through either shows
// in both) and starts with its format, caps, volume, pan and frequency,
// stopped at the start; after that each plays and sets its levels alone.
TEST_F(DirectSoundMixer, ADuplicateSharesTheMemoryAndStartsWithTheSettings) {
    IDirectSoundBuffer* a = make(1, 22050, 16, mono16({1000, 2000, 3000, 4000}));
    a->SetVolume(-600);
    a->SetPan(300);
    a->SetFrequency(11025);
    a->Play(0, 0, 0);
    platform::testing::mix_audio(1);
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(device->DuplicateSoundBuffer(a, &b), S_OK);
    buffers.push_back(b);
    DSBCAPS ca{}, cb{};
    ca.dwSize = cb.dwSize = sizeof(DSBCAPS);
    a->GetCaps(&ca);
    b->GetCaps(&cb);
    EXPECT_EQ(cb.dwFlags, ca.dwFlags);
    EXPECT_EQ(cb.dwBufferBytes, 8u);
    WAVEFORMATEX fa{}, fb{};
    a->GetFormat(&fa, sizeof fa, nullptr);
    b->GetFormat(&fb, sizeof fb, nullptr);
    EXPECT_EQ(std::memcmp(&fa, &fb, sizeof fa), 0);
    LONG volume = 0, pan = 0;
    DWORD frequency = 0, status = 1, play = 1;
    b->GetVolume(&volume);
    b->GetPan(&pan);
    b->GetFrequency(&frequency);
    b->GetStatus(&status);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(volume, -600);
    EXPECT_EQ(pan, 300);
    EXPECT_EQ(frequency, 11025u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(play, 0u);

    a->Stop();
    a->SetVolume(0);
    b->SetPan(0);
    b->SetFrequency(0);
    void* p1 = nullptr;
    DWORD n1 = 0;
    ASSERT_EQ(a->Lock(0, 2, &p1, &n1, nullptr, nullptr, 0), S_OK);
    const int16_t written = -5000;
    std::memcpy(p1, &written, 2);
    ASSERT_EQ(a->Unlock(p1, n1, nullptr, 0), S_OK);
    b->Play(0, 0, 0);
    const std::vector<int16_t> heard = platform::testing::mix_audio(3);
    // Half the amplitude at -6 dB, from b alone (22050 Hz: every second
    // frame a sample): a neither plays nor took b's volume.
    EXPECT_NEAR(heard[0], -2506, 2);
    EXPECT_NEAR(heard[4], 1002, 2);

    IDirectSoundBuffer* none = reinterpret_cast<IDirectSoundBuffer*>(1);
    EXPECT_EQ(device->DuplicateSoundBuffer(nullptr, &none), DSERR_INVALIDPARAM);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(device->DuplicateSoundBuffer(a, nullptr), DSERR_INVALIDPARAM);
    DSBUFFERDESC primary_desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {}};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&primary_desc, &primary, nullptr), S_OK);
    EXPECT_EQ(device->DuplicateSoundBuffer(primary, &none), DSERR_INVALIDCALL);
    primary->Release();
    IDirectSound8* other = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &other, nullptr), S_OK);
    EXPECT_EQ(other->DuplicateSoundBuffer(a, &none), DSERR_INVALIDPARAM);
    other->Release();
}

TEST(DirectSoundDevices, EnumerationOffersThePrimaryDriverThenTheOutput) {
    platform::testing::use_null_audio(true);
    struct seen_t {
        std::vector<std::string> lines;
        GUID id{};
    } seen;
    DirectSoundEnumerateA(
        [](GUID* id, LPCSTR description, LPCSTR module, LPVOID context) -> BOOL {
            auto* s = static_cast<seen_t*>(context);
            s->lines.push_back(std::string(id ? "id " : "none ") + description + " / " + module);
            if (id) s->id = *id;
            return TRUE;
        },
        &seen);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"none Primary Sound Driver / ", "id Null audio sink / null"}));
    IDirectSound8* device = nullptr;
    EXPECT_EQ(DirectSoundCreate8(&seen.id, &device, nullptr), S_OK);
    ASSERT_NE(device, nullptr);
    device->Release();
    GUID other = seen.id;
    other.Data1 ^= 1;
    EXPECT_EQ(DirectSoundCreate8(&other, &device, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);
    platform::testing::use_null_audio(false);
}

}  // namespace
