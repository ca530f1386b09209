/*
 * Drives the DirectSound wrapper against a null audio sink, so that volumes, play cursors, timers
 * and mixed samples can be checked without hardware. Two clocks are moved by hand: mix pulls
 * output frames and so advances playing buffers, while run_for lets timers fire without consuming
 * any sound. Tests create buffers through the device, change them through DSSound, and then read
 * the result back from the underlying system buffer or from the mixed output. The device's list of
 * buffers is shared state that shows which of them are still alive, so many tests end by counting
 * it.
 */
#include "device/dsound_device.h"

#include "device/sound_file.h"
#include "engine/log.h"
#include "sound_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

using soundtest::constant16;
using soundtest::pcm16;
using soundtest::wave;

namespace {

// One frame is a single 2-byte sample, so 44100 frames take 88200 bytes a second. Byte counts and
// cursor positions in the tests are therefore twice the frame count.
const WAVEFORMATEX kMono16{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};

class DirectSoundDevice : public soundtest::sound_device_test {
protected:
    // The caller owns the returned reference and ends it with Release, PlayAndRelease or the
    // device's destruction. A failed creation is reported here but does not stop the test.
    DSSound* make(const std::vector<uint8_t>& pcm, DWORD flags = 0) {
        DSSound* s = nullptr;
        EXPECT_EQ(DirectSound::instance()->CreateBuffer(&s, flags, &kMono16, pcm.data(), static_cast<DWORD>(pcm.size())),
                  S_OK);
        return s;
    }
    static LONG system_volume(DSSound* s) {
        // Starts at 1, which lies outside DirectSound's volume range of -10000 to 0, so a
        // GetVolume that writes nothing cannot pass for a real volume.
        LONG v = 1;
        s->buffer()->GetVolume(&v);
        return v;
    }
    static size_t listed() { return DirectSound::instance()->buffers.size(); }
};

TEST_F(DirectSoundDevice, DriverReportNamesTheOutput) {
    DirectSound::Initialize(window);
    const std::string log = content.take_log();
    EXPECT_NE(log.find("Sound Driver Name: Null audio sink\r\nDriver File Name: null\r\nDriver Version: 0.00.00.0000"),
              std::string::npos)
        << log;
    ASSERT_EQ(SoundDriverList().size(), 1u);
    EXPECT_EQ(SoundDriverList()[0].name, "Null audio sink");
    EXPECT_TRUE(DirectSound::instance()->device_id.has_value());
}

TEST_F(DirectSoundDevice, DeviceCeilingHoldsUntilTheAttenuationChanges) {
    // The limit is set before the buffer is made, so the new buffer has to start at -2000 without
    // any SetVolume call.
    SetSoundMasterLimit(-2000);
    DSSound* s = make(constant16(64, 10000));
    EXPECT_EQ(system_volume(s), -2000);
    EXPECT_EQ(s->SetVolume(0), 0);
    EXPECT_EQ(system_volume(s), -2000);
    s->buffer()->Play(0, 0, DSBPLAY_LOOPING);
    // Volumes are in hundredths of a decibel: -2000 is -20 dB, a factor of 0.1, which turns the
    // sample 10000 into 1000.
    EXPECT_EQ(mix(1)[0], 1000);
    // The quietest of attenuation, buffer ceiling and device ceiling wins.
    s->SetVolume(-3000);
    EXPECT_EQ(system_volume(s), -3000);
    SetSoundMasterLimit(-500);
    EXPECT_EQ(system_volume(s), -3000);
    // The attenuation of -100 is now louder than the device limit of -500, so the limit decides
    // what the system buffer gets.
    s->SetVolume(-100);
    EXPECT_EQ(system_volume(s), -500);
    s->Release();
    EXPECT_EQ(listed(), 0u);
}

TEST_F(DirectSoundDevice, FadeWithAZeroStepJumpsAtTheLastTick) {
    DSSound* s = make(constant16(64, 100));
    s->SetVolume(-1000);
    // The distance is -50 and the step is a whole number, so spreading it over this long a fade
    // truncates the step to 0. The attenuation then stays at -1000 until the last tick sets the
    // target itself.
    EXPECT_NE(s->FadeVolume(-1050, 1000), 0u);
    EXPECT_EQ(s->fade_step(), 0);
    // Runs the fade down to its final tick. The guard bounds the loop, so a timer that never fires
    // fails the assertion below instead of hanging the test.
    for (int guard = 0; s->fade_steps_left() > 1 && guard < 500; ++guard) run_for(0);
    ASSERT_EQ(s->fade_steps_left(), 1);
    EXPECT_EQ(s->attenuation(), -1000);
    EXPECT_EQ(system_volume(s), -1000);
    run_for(30);
    EXPECT_EQ(s->fade_steps_left(), 0);
    EXPECT_EQ(s->attenuation(), -1050);
    EXPECT_EQ(system_volume(s), -1050);
    // A fade of 100 steps of -10.
    s->FadeVolume(-2050, 100);
    EXPECT_EQ(s->fade_step(), -10);
    run_for(1100);
    EXPECT_EQ(system_volume(s), -2050);
    s->Release();
}

TEST_F(DirectSoundDevice, PlayOnceEndsByTimerOnceStopped) {
    write("sound/blip.wav", wave(1, 44100, 16, constant16(4410, 3000)));
    EXPECT_EQ(PlaySoundOnce(path("sound/blip.wav").c_str(), -500, 0, 1.0f), S_OK);
    ASSERT_EQ(listed(), 1u);
    // PlaySoundOnce hands no pointer back, so the buffer is fetched from the device's list, where
    // it is the sole entry.
    DSSound* s = DirectSound::instance()->buffers.front();
    EXPECT_EQ(system_volume(s), -500);
    run_for(1500);  // still playing: the check waits
    EXPECT_EQ(listed(), 1u);
    // The file holds 4410 frames, so this plays it to its end. The buffer stays listed until the
    // timer next runs and finds it stopped.
    mix(4410);
    run_for(1000);
    EXPECT_EQ(listed(), 0u);

    // Play-and-release ends the caller's reference the same way.
    DSSound* r = make(constant16(100, 5));
    // The reference passes to the timer check here, so the test must not call Release on r
    // afterwards.
    EXPECT_EQ(r->PlayAndRelease(), S_OK);
    mix(100);
    run_for(1000);
    EXPECT_EQ(listed(), 0u);
}

TEST_F(DirectSoundDevice, PlaySoundBufferStartsTheBufferLoopingOrOnce) {
    for (const DWORD loop : {DWORD{1}, DWORD{0}}) {
        DSSound* s = make(constant16(64, 100));
        EXPECT_EQ(PlaySoundBuffer(s, loop), S_OK);
        EXPECT_TRUE(s->GetStatus() & DSBSTATUS_PLAYING) << loop;
        EXPECT_EQ((s->GetStatus() & DSBSTATUS_LOOPING) != 0, loop == 1);
        s->Release();
    }
    EXPECT_EQ(PlaySoundBuffer(nullptr, 0), E_FAIL);
}

TEST_F(DirectSoundDevice, DurationRemainingTimeAndLevel) {
    std::vector<int16_t> samples(44100);
    // The samples alternate between -1000 and 1000, so their plain average is 0. The level of 1000
    // expected below has to come from their magnitudes.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 ? 1000 : -1000;
    DSSound* s = make(pcm16(samples));
    double t = -1;
    EXPECT_EQ(s->GetDuration(&t), S_OK);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(s->GetRemainingTime(&t), S_OK);  // stopped: the whole length
    EXPECT_EQ(t, 1.0);
    s->buffer()->Play(0, 0, 0);
    // A quarter of the 44100 frames is consumed, leaving 33075 / 44100 = 0.75 seconds.
    mix(11025);
    EXPECT_EQ(s->GetRemainingTime(&t), S_OK);
    EXPECT_EQ(t, 0.75);
    int32_t level = -1;
    EXPECT_EQ(s->GetLevel(&level), S_OK);
    EXPECT_EQ(level, 1000);
    // A looping buffer has no end, so its remaining time is reported as infinity rather than as
    // the rest of the current round.
    s->buffer()->Play(0, 0, DSBPLAY_LOOPING);
    EXPECT_EQ(s->GetRemainingTime(&t), S_OK);
    EXPECT_TRUE(std::isinf(t));
    s->Release();

    // With the cursor in the last block the level is 0.
    DSSound* shortOne = make(constant16(10, 20000));
    shortOne->buffer()->Play(0, 0, 0);
    // Nine of ten frames are played, which puts the cursor at byte 18 of 20 with a single 2-byte
    // frame left.
    mix(9);
    DWORD cursor = 0;
    shortOne->GetCurrentPosition(&cursor);
    EXPECT_EQ(cursor, 18u);
    level = -1;
    EXPECT_EQ(shortOne->GetLevel(&level), S_OK);
    EXPECT_EQ(level, 0);
    shortOne->Release();
}

TEST_F(DirectSoundDevice, NamesAndDestruction) {
    DSSound* a = make(constant16(8, 1));
    DSSound* b = make(constant16(8, 1));
    // The two names differ in case alone, which shows that the lookup is case-sensitive: each
    // spelling finds its own buffer.
    EXPECT_EQ(a->SetName("Rain"), 0);
    EXPECT_EQ(b->SetName("rain"), 0);
    EXPECT_EQ(FindSoundByName("rain"), b);
    EXPECT_EQ(FindSoundByName("Rain"), a);
    // Passing null clears the name although the call returns an error code, so the buffer can no
    // longer be found by its old name.
    EXPECT_EQ(a->SetName(nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(a->name(), nullptr);
    EXPECT_EQ(FindSoundByName("Rain"), nullptr);
    EXPECT_EQ(a->serial() + 1, b->serial());
    EXPECT_EQ(b->timer_id(), 9000u + static_cast<UINT_PTR>(b->serial()));
    // The extra reference takes a to a count of 2. The range release below lowers it to 1, skips
    // the null entry and destroys b, so one buffer stays listed.
    a->AddRef();
    DSSound* list[3] = {a, nullptr, b};
    DSSound::release_range(list, list + 3);
    EXPECT_EQ(listed(), 1u);
    // The device's end destroys what is left, whatever its count.
    DirectSound::Destroy();
    EXPECT_EQ(DirectSound::instance(), nullptr);
    EXPECT_EQ(FindSoundByName("x"), nullptr);
    DSSound* none = nullptr;
    // With no device the call fails before the file name matters. The device is then created
    // again, so that the next failure comes from the missing file.
    EXPECT_EQ(PlaySoundOnce("anything", 0, 0, 1.0f), E_FAIL);
    ASSERT_EQ(DirectSound::Initialize(window), S_OK);
    EXPECT_EQ(DirectSound::instance()->CreateWaveBuffer(path("sound/none.wav").c_str(), &none, 0, 0, 1.0f), E_FAIL);
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(content.take_log().find("DirectSound::CreateWaveBuffer: " +
                                      std::string(GetErrorText(static_cast<DWORD>(E_FAIL))) + " \"" +
                                      path("sound/none.wav") + "\""),
              std::string::npos);
}

TEST_F(DirectSoundDevice, WaveBufferIsPaddedToTheByteLimit) {
    write("sound/short.wav", wave(1, 44100, 16, constant16(4, 7)));
    DSSound* s = nullptr;
    // The four samples fill 8 bytes and the buffer is made 64 bytes long, so the remaining 56
    // bytes have to be silence.
    ASSERT_EQ(DirectSound::instance()->CreateWaveBuffer(path("sound/short.wav").c_str(), &s, 0, 64, 1.0f), S_OK);
    DSBCAPS caps{};
    caps.dwSize = sizeof(caps);
    s->buffer()->GetCaps(&caps);
    EXPECT_EQ(caps.dwBufferBytes, 64u);
    s->buffer()->Play(0, 0, 0);
    const std::vector<int16_t> out = mix(6);
    // The output is stereo, two values a frame: index 6 is the left side of frame 3, the last from
    // the file, and index 8 that of frame 4, the first of the padding.
    EXPECT_EQ(out[6], 7);
    EXPECT_EQ(out[8], 0);
    s->Release();
}

// The buffers made from one kept decode with one set of flags share one copy
// of its samples: each sounds like a buffer filled anew, alone or together.
// Only the buffers made are listed, and a decode let go of loses its copy.
TEST_F(DirectSoundDevice, BuffersOfAKeptDecodeShareOneCopyOfItsSamples) {
    auto kept = std::make_shared<dunvel::sound_file::kept_samples>();
    kept->format = kMono16;
    // An extra size of 22 would belong to a longer format structure. The buffers must report 0, as
    // checked through GetFormat below.
    kept->format.cbSize = 22;  // only the PCM fields are taken
    kept->pcm = pcm16({100, -200, 300, -400, 500});
    const std::vector<uint8_t> pcm = kept->pcm;
    // Returns the address of the buffer's memory along with a copy of its bytes. After the unlock
    // the address serves for comparison alone: equal addresses mean shared samples.
    auto bytes_of = [](DSSound* s) {
        void* first = nullptr;
        DWORD n = 0;
        EXPECT_EQ(s->buffer()->Lock(0, 0, &first, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), S_OK);
        EXPECT_EQ(s->buffer()->Unlock(first, n, nullptr, 0), S_OK);
        return std::make_pair(first, std::vector<uint8_t>(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + n));
    };
    DirectSound* device = DirectSound::instance();
    const DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;
    DSSound *a = nullptr, *b = nullptr, *other_flags = nullptr, *filled = nullptr;
    ASSERT_EQ(device->CreateSampleBuffer("a.wav", &a, flags, kept), S_OK);
    ASSERT_EQ(device->CreateSampleBuffer("a.wav", &b, flags, kept), S_OK);
    ASSERT_EQ(device->CreateSampleBuffer("a.wav", &other_flags, DSBCAPS_CTRLVOLUME, kept), S_OK);
    filled = make(pcm, flags);
    EXPECT_EQ(listed(), 4u);
    // Consecutive serials show that the shared copy behind the buffers uses up no serial of its
    // own between them.
    EXPECT_EQ(a->serial() + 1, b->serial());
    EXPECT_EQ(bytes_of(a).first, bytes_of(b).first);
    EXPECT_NE(bytes_of(other_flags).first, bytes_of(a).first);
    for (DSSound* s : {a, b, other_flags}) {
        EXPECT_EQ(bytes_of(s).second, pcm);
        DSBCAPS caps{}, expected{};
        caps.dwSize = expected.dwSize = sizeof(DSBCAPS);
        // The reference buffer must have the same flags as the one under test, so the pass for
        // other_flags makes a fresh one without pan control.
        s->buffer()->GetCaps(&caps);
        (s == other_flags ? make(pcm, DSBCAPS_CTRLVOLUME) : filled)->buffer()->GetCaps(&expected);
        EXPECT_EQ(caps.dwFlags, expected.dwFlags);
        EXPECT_EQ(caps.dwBufferBytes, expected.dwBufferBytes);
        WAVEFORMATEX format{};
        s->buffer()->GetFormat(&format, sizeof format, nullptr);
        EXPECT_EQ(format.cbSize, 0);
        EXPECT_EQ(system_volume(s), 0);
        LONG pan = 1;
        EXPECT_EQ(s->buffer()->GetPan(&pan), s == other_flags ? DSERR_CONTROLUNAVAIL : S_OK);
        if (s != other_flags) {
            EXPECT_EQ(pan, 0);
        }
    }
    // Played alone, and one started while the other plays, each as a buffer
    // filled anew would be.
    filled->buffer()->Play(0, 0, 0);
    // Eight frames outlast the five samples, so the comparison also covers the silence after the
    // end, and the buffer has stopped before the next one plays.
    const std::vector<int16_t> alone = mix(8);
    a->buffer()->Play(0, 0, 0);
    EXPECT_EQ(mix(8), alone);
    // Volume belongs to the buffer and not to the shared samples. The buffers b and c stay at 0,
    // so the later comparison would fail if this attenuation reached them.
    a->SetVolume(-600);
    filled->SetVolume(-600);
    filled->buffer()->SetCurrentPosition(0);
    filled->buffer()->Play(0, 0, 0);
    // The first buffer is two frames in when the second starts, so the mix overlaps them at
    // different positions. The run with a and c below repeats the same offset.
    mix(2);
    b->buffer()->Play(0, 0, 0);
    const std::vector<int16_t> together = mix(8);
    a->buffer()->SetCurrentPosition(0);
    a->buffer()->Play(0, 0, 0);
    mix(2);
    DSSound* c = nullptr;
    ASSERT_EQ(device->CreateSampleBuffer("a.wav", &c, flags, kept), S_OK);
    c->buffer()->Play(0, 0, 0);
    EXPECT_EQ(mix(8), together);
    for (DSSound* s : {a, b, c, other_flags, filled}) s->Release();
    EXPECT_EQ(listed(), 1u);  // the one made to compare caps, and none of the copies

    // Another decode of the same bytes has its own copy; a decode let go of
    // takes its copy with it.
    auto again = std::make_shared<dunvel::sound_file::kept_samples>(*kept);
    ASSERT_EQ(device->CreateSampleBuffer("a.wav", &a, flags, again), S_OK);
    ASSERT_EQ(device->CreateSampleBuffer("a.wav", &b, flags, kept), S_OK);
    EXPECT_NE(bytes_of(a).first, bytes_of(b).first);
    EXPECT_EQ(bytes_of(a).second, pcm);
    a->Release();
    b->Release();
    kept.reset();
    again->pcm = pcm16({1, 2});
    // The new decode may be allocated where the released one lay. Samples remembered by address
    // alone would then come back stale, so the bytes must be the two new ones.
    ASSERT_EQ(device->CreateSampleBuffer("a.wav", &a, flags, std::make_shared<dunvel::sound_file::kept_samples>(*again)), S_OK);
    EXPECT_EQ(bytes_of(a).second, again->pcm);
    a->Release();
}

// A decode the device cannot take fails as a buffer filled anew would, with
// the same log lines, once each.
TEST_F(DirectSoundDevice, AKeptDecodeTheDeviceRefusesFailsWithTheSameLines) {
    auto kept = std::make_shared<dunvel::sound_file::kept_samples>();
    // Consistent 24-bit mono: 3 bytes a frame and 44100 * 3 = 132300 bytes a second. The refusal
    // is thus due to the sample depth and not to fields that contradict one another.
    kept->format = {WAVE_FORMAT_PCM, 1, 44100, 132300, 3, 24, 0};
    kept->pcm.assign(12, 1);
    content.take_log();
    DSSound* s = nullptr;
    EXPECT_EQ(DirectSound::instance()->CreateSampleBuffer("deep.wav", &s, 0, kept), DSERR_BADFORMAT);
    EXPECT_EQ(s, nullptr);
    const std::string error = GetErrorText(static_cast<DWORD>(DSERR_BADFORMAT));
    // The whole log is compared, not searched, so a line written twice or an additional one fails
    // the test. The inner call logs before the outer one.
    EXPECT_EQ(content.take_log(), "DirectSound::CreateBuffer: " + error + "\r\nDirectSound::CreateWaveBuffer: " + error +
                                      " \"deep.wav\"\r\n");
    EXPECT_EQ(listed(), 0u);
    EXPECT_EQ(DirectSound::instance()->CreateSampleBuffer("none.wav", &s, 0, nullptr), E_FAIL);
    EXPECT_NE(content.take_log().find("DirectSound::CreateWaveBuffer: " + std::string(GetErrorText(static_cast<DWORD>(E_FAIL))) +
                                      " \"none.wav\""),
              std::string::npos);
}

}  // namespace
