// The frame loop of the effect benchmarks: on the null device, with the
// effects' random draw seeded alike, each iteration makes its effects, runs
// them `frames` frames of `step` seconds and (untimed) releases what is
// left; "pieces" counts `pieces_per_iteration` for every iteration.
#pragma once

#include "effect/effect_step.h"
#include "engine/xorshift.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

namespace dunvel::bench {

template <class Make>
void run_effect_frames(benchmark::State& state, int frames, double step, double pieces_per_iteration, Make&& make) {
    open_null_app_device();
    xor128_global() = {1u, 362436069u, 521288629u, 88675123u};
    for (auto _ : state) {
        make();
        for (int frame = 0; frame < frames; ++frame) UpdateAllEffects(step);
        state.PauseTiming();
        ReleaseAllEffects();
        state.ResumeTiming();
    }
    state.counters["pieces"] = benchmark::Counter(static_cast<double>(state.iterations()) * pieces_per_iteration);
}

}  // namespace dunvel::bench
