// Sound hot paths, each beside its baseline in the same run:
//   - one second of output (44100 frames) mixed from 32 playing voices of
//     mixed rates and formats, against a memcpy of the same output bytes;
//   - the decoder's gain over a second of 16-bit stereo, and over 8-bit
//     samples, with the vector loops against the scalar rule.
#include "device/sound_file.h"
#include "platform/dsound.h"
#include "platform/testing.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

struct mixing_scene {
    IDirectSound8* device = nullptr;
    std::vector<IDirectSoundBuffer*> voices;

    mixing_scene() {
        platform::testing::use_null_audio(true);
        DirectSoundCreate8(nullptr, &device, nullptr);
        std::mt19937 random(5);
        const DWORD rates[] = {11025, 22050, 44100, 48000};
        for (int i = 0; i < 32; ++i) {
            const WORD channels = static_cast<WORD>(1 + i % 2);
            const WORD bits = i % 4 == 3 ? 8 : 16;
            const DWORD rate = rates[i % 4];
            WAVEFORMATEX f{WAVE_FORMAT_PCM, channels, rate, 0, static_cast<WORD>(channels * bits / 8), bits, 0};
            f.nAvgBytesPerSec = rate * f.nBlockAlign;
            DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, f.nAvgBytesPerSec, 0, &f, {}};
            IDirectSoundBuffer* b = nullptr;
            device->CreateSoundBuffer(&d, &b, nullptr);
            void* p = nullptr;
            DWORD n = 0;
            b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
            for (DWORD k = 0; k < n; ++k) static_cast<uint8_t*>(p)[k] = static_cast<uint8_t>(random());
            b->Unlock(p, n, nullptr, 0);
            b->SetVolume(-static_cast<LONG>(i * 100));
            b->SetPan(static_cast<LONG>(i * 300) - 4500);
            b->Play(0, 0, DSBPLAY_LOOPING);
            voices.push_back(b);
        }
    }
    ~mixing_scene() {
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
    state.SetBytesProcessed(state.iterations() * 44100 * 4);
}
BENCHMARK(BM_Mix32VoicesOneSecond)->Unit(benchmark::kMillisecond);

void BM_MemcpyOneSecondOfOutput(benchmark::State& state) {
    std::vector<int16_t> from(44100 * 2, 3), to(44100 * 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size() * 2);
        benchmark::DoNotOptimize(to.data());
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

template <void (*Gain)(int16_t*, size_t, float)> void BM_Gain16(benchmark::State& state) {
    const std::vector<int16_t> source = samples16();
    std::vector<int16_t> work;
    for (auto _ : state) {
        work = source;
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
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_Gain8<dunvel::sound_file::apply_gain8>)->Name("BM_Gain8Vector");
BENCHMARK(BM_Gain8<dunvel::sound_file::apply_gain8_scalar>)->Name("BM_Gain8Scalar");

}  // namespace
