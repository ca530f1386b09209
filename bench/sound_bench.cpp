// Sound hot paths, each beside its baseline in the same run:
//   - one second of output (44100 frames) mixed from 32 playing voices of
//     mixed rates and formats, against a memcpy of the same output bytes and
//     against a plain interpolating loop over the same voices (linear
//     interpolation at 32.32 positions, the same gains, the sum saturated to
//     16 bits, no limiter);
//   - the same for one voice whose mix stays under the limiter's ceiling, the
//     common case of a game's sound, in blocks of 1,024 frames as the output
//     asks for them;
//   - the decoder's gain over a second of 16-bit stereo, and over 8-bit
//     samples, with the vector loops against the scalar rule.
#include "device/sound_file.h"
#include "platform/dsound.h"
#include "platform/testing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A voice as the plain loop reads it: the same bytes, format and gains.
struct plain_voice {
    std::vector<uint8_t> data;
    // Together these give the size of a frame: 2 channels of 16 bits are 4 bytes.
    WORD channels = 1, bits = 16;
    DWORD rate = 44100;
    // Linear factors, not decibels; 1.0 leaves the voice unchanged.
    double left = 1.0, right = 1.0;
    // Frame index in the high 32 bits, fraction of a frame in the low 32. It outlives a call of
    // plain_mix, so the next block goes on where the last one ended.
    uint64_t position = 0;
};

// Turns hundredths of a decibel into a linear factor: 0 gives 1.0, -600 about 0.501 and -2000
// gives 0.1.
double amplitude(LONG hundredths) { return std::pow(10.0, static_cast<double>(hundredths) / 2000.0); }

// Brings both formats to the 16-bit range. 8-bit samples are unsigned around 128, so 0 becomes
// -32768, 128 becomes 0 and 255 becomes 32512.
int32_t plain_sample(const uint8_t* frame, WORD bits, int channel) {
    if (bits == 8) return (frame[channel] - 128) * 256;
    int16_t v;
    // Copied bytewise because the data is a byte array, which must not be read through an int16_t
    // pointer.
    std::memcpy(&v, frame + channel * 2, 2);
    return v;
}

// Adds the voices one after another into 32-bit sums and narrows to 16 bits only at the end, so
// loud voices can still cancel each other before the clamp. The caller's sum vector is scratch
// space, reused so that it need not be allocated per call.
void plain_mix(std::vector<plain_voice>& voices, std::vector<int32_t>& sum, int16_t* out, size_t frames) {
    sum.assign(frames * 2, 0);
    for (plain_voice& v : voices) {
        const size_t align = size_t{v.channels} * v.bits / 8;
        const size_t total = v.data.size() / align;
        // Source frames per output frame in 32.32: 22050 Hz gives 0x80000000, half a frame. The
        // cast comes before the shift because a 32-bit rate would lose its bits.
        const uint64_t step = (static_cast<uint64_t>(v.rate) << 32) / 44100;
        const uint64_t end = static_cast<uint64_t>(total) << 32;
        for (size_t n = 0; n < frames; ++n) {
            const size_t i = static_cast<size_t>(v.position >> 32);
            // The voices loop, so the last frame is interpolated towards the first one.
            const size_t j = i + 1 == total ? 0 : i + 1;
            // The cast keeps only the low 32 bits, and dividing by 2^32 gives a fraction from 0 up
            // to but not including 1.
            const double frac = static_cast<uint32_t>(v.position) / 4294967296.0;
            const uint8_t* a = v.data.data() + i * align;
            const uint8_t* b = v.data.data() + j * align;
            // A mono voice has no second channel to read, so its one channel feeds both sides.
            const int right = v.channels > 1 ? 1 : 0;
            const int32_t l0 = plain_sample(a, v.bits, 0), l1 = plain_sample(b, v.bits, 0);
            const int32_t r0 = plain_sample(a, v.bits, right), r1 = plain_sample(b, v.bits, right);
            // With gains of at most 1, each voice adds at most 32768 in size; 32 voices reach
            // 1,048,576, far inside the 32-bit range.
            sum[2 * n] += static_cast<int32_t>((l0 + (l1 - l0) * frac) * v.left);
            sum[2 * n + 1] += static_cast<int32_t>((r0 + (r1 - r0) * frac) * v.right);
            v.position += step;
            // Subtracting the length instead of setting zero keeps the fraction across the loop
            // point. One subtraction is enough because a step, about 1.09 frames at 48000 Hz, is
            // far shorter than the one-second buffers.
            if (v.position >= end) v.position -= end;
        }
    }
    for (size_t k = 0; k < frames * 2; ++k) out[k] = static_cast<int16_t>(std::clamp(sum[k], -32768, 32767));
}

// Holds the same voices twice: as playing buffers of the device for mix_audio, and as plain copies
// for plain_mix. The constructor fills both in one pass so that bytes, formats and gains agree.
struct mixing_scene {
    IDirectSound8* device = nullptr;
    std::vector<IDirectSoundBuffer*> voices;
    std::vector<plain_voice> plain;

    explicit mixing_scene(int count = 32) {
        // Switched on before the device is created, and off again only after the destructor has
        // released it.
        platform::testing::use_null_audio(true);
        DirectSoundCreate8(nullptr, &device, nullptr);
        std::mt19937 random(5);
        const DWORD rates[] = {11025, 22050, 44100, 48000};
        for (int i = 0; i < count; ++i) {
            // The formats repeat every four voices: 11025 Hz mono, 22050 Hz stereo and 44100 Hz
            // mono at 16 bits, then 48000 Hz stereo at 8 bits.
            const WORD channels = static_cast<WORD>(1 + i % 2);
            const WORD bits = i % 4 == 3 ? 8 : 16;
            const DWORD rate = rates[i % 4];
            WAVEFORMATEX f{WAVE_FORMAT_PCM, channels, rate, 0, static_cast<WORD>(channels * bits / 8), bits, 0};
            // Filled in afterwards because it needs the block size: 22050 Hz stereo at 16 bits
            // gives 88,200 bytes a second.
            f.nAvgBytesPerSec = rate * f.nBlockAlign;
            // The buffer is one second long. DirectSound accepts SetVolume and SetPan only on
            // buffers created with the two control flags.
            DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, f.nAvgBytesPerSec, 0, &f, {}};
            IDirectSoundBuffer* b = nullptr;
            device->CreateSoundBuffer(&d, &b, nullptr);
            void* p = nullptr;
            DWORD n = 0;
            // With DSBLOCK_ENTIREBUFFER the length argument of 0 is ignored and n receives the
            // whole size.
            b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
            for (DWORD k = 0; k < n; ++k) static_cast<uint8_t*>(p)[k] = static_cast<uint8_t>(random());
            plain_voice copy;
            // Copied before Unlock, since the pointer is valid only while the buffer is locked.
            copy.data.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
            b->Unlock(p, n, nullptr, 0);
            // One voice alone plays 6 dB down, under the limiter's ceiling.
            const LONG volume = count == 1 ? -600 : -static_cast<LONG>(i * 100);
            // Runs from -4500 for voice 0 through 0 for voice 15 to 4800 for voice 31, which
            // spreads the voices from left to right.
            const LONG pan = static_cast<LONG>(i * 300) - 4500;
            b->SetVolume(volume);
            b->SetPan(pan);
            // Looping keeps each voice sounding however many seconds the benchmark mixes.
            b->Play(0, 0, DSBPLAY_LOOPING);
            voices.push_back(b);
            copy.channels = channels;
            copy.bits = bits;
            copy.rate = rate;
            // Pan only turns the far side down: a positive pan lowers the left, a negative one the
            // right. The single voice has volume -600 and pan -4500, so left is about 0.501 and
            // right about 0.0028.
            copy.left = amplitude(volume) * (pan > 0 ? amplitude(-pan) : 1.0);
            copy.right = amplitude(volume) * (pan < 0 ? amplitude(pan) : 1.0);
            plain.push_back(std::move(copy));
        }
    }
    ~mixing_scene() {
        // The buffers go before the device that made them.
        for (auto* b : voices) b->Release();
        device->Release();
        platform::testing::use_null_audio(false);
    }
};

void BM_Mix32VoicesOneSecond(benchmark::State& state) {
    mixing_scene scene;
    for (auto _ : state) {
        std::vector<int16_t> out = platform::testing::mix_audio(44100);
        benchmark::DoNotOptimize(out.data());
    }
    // A frame is two 16-bit samples, hence 4 bytes.
    state.SetBytesProcessed(state.iterations() * 44100 * 4);
}
BENCHMARK(BM_Mix32VoicesOneSecond)->Unit(benchmark::kMillisecond);

void BM_PlainInterpolate32VoicesOneSecond(benchmark::State& state) {
    mixing_scene scene;
    std::vector<int32_t> sum;
    std::vector<int16_t> out(44100 * 2);
    for (auto _ : state) {
        plain_mix(scene.plain, sum, out.data(), 44100);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * 44100 * 4);
}
BENCHMARK(BM_PlainInterpolate32VoicesOneSecond)->Unit(benchmark::kMillisecond);

constexpr size_t kBlock = 1024;

void BM_Mix1VoiceOneSecond(benchmark::State& state) {
    mixing_scene scene(1);
    for (auto _ : state) {
        // 44100 is 43 blocks of 1024 and a rest of 68 frames, which std::min gives the last pass.
        for (size_t done = 0; done < 44100; done += kBlock) {
            std::vector<int16_t> out = platform::testing::mix_audio(std::min(kBlock, 44100 - done));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * 44100 * 4);
}
BENCHMARK(BM_Mix1VoiceOneSecond)->Unit(benchmark::kMicrosecond);

void BM_PlainInterpolate1VoiceOneSecond(benchmark::State& state) {
    mixing_scene scene(1);
    std::vector<int32_t> sum;
    for (auto _ : state) {
        for (size_t done = 0; done < 44100; done += kBlock) {
            // Allocated per block as mix_audio's result is.
            std::vector<int16_t> out(std::min(kBlock, 44100 - done) * 2);
            // out counts samples, and plain_mix wants frames, hence the half.
            plain_mix(scene.plain, sum, out.data(), out.size() / 2);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * 44100 * 4);
}
BENCHMARK(BM_PlainInterpolate1VoiceOneSecond)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOneSecondOfOutput(benchmark::State& state) {
    std::vector<int16_t> from(44100 * 2, 3), to(44100 * 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size() * 2);
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler treat the copied bytes as read, so that the memcpy is not dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 44100 * 4);
}
BENCHMARK(BM_MemcpyOneSecondOfOutput)->Unit(benchmark::kMillisecond);

std::vector<int16_t> samples16() {
    std::mt19937 random(9);
    std::vector<int16_t> s(44100 * 2);
    for (auto& v : s) v = static_cast<int16_t>(random());
    return s;
}

// The gain function is a template argument, so both variants run through an identical loop and
// differ only in the call.
template <void (*Gain)(int16_t*, size_t, float)> void BM_Gain16(benchmark::State& state) {
    const std::vector<int16_t> source = samples16();
    std::vector<int16_t> work;
    for (auto _ : state) {
        // The gain works in place, so each iteration starts from a fresh copy; otherwise the
        // factor would pile up. The copy is timed in both variants alike.
        work = source;
        // At 1.7, samples beyond about 19,275 in size leave the 16-bit range, so random input
        // covers that case too.
        Gain(work.data(), work.size(), 1.7f);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size() * 2));
}
BENCHMARK(BM_Gain16<dunvel::sound_file::apply_gain16>)->Name("BM_Gain16Vector");
BENCHMARK(BM_Gain16<dunvel::sound_file::apply_gain16_scalar>)->Name("BM_Gain16Scalar");

template <void (*Gain)(uint8_t*, size_t, float)> void BM_Gain8(benchmark::State& state) {
    std::mt19937 random(11);
    std::vector<uint8_t> source(44100 * 2);
    for (auto& v : source) v = static_cast<uint8_t>(random());
    std::vector<uint8_t> work;
    for (auto _ : state) {
        work = source;
        Gain(work.data(), work.size(), 1.7f);
        benchmark::DoNotOptimize(work.data());
    }
    // These samples are one byte each, so the count is already in bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_Gain8<dunvel::sound_file::apply_gain8>)->Name("BM_Gain8Vector");
BENCHMARK(BM_Gain8<dunvel::sound_file::apply_gain8_scalar>)->Name("BM_Gain8Scalar");

}  // namespace
