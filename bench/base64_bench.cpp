// Base64 of 1 MiB (with the line breaks, without escapes) against a plain
// copy of the same bytes in the same run: the ratio is what encoding costs
// per byte over moving it.
#include "app/net/http_client.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const std::vector<uint8_t>& input() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(size_t(1) << 20);
        uint32_t state = 12345;
        for (uint8_t& v : b) {
            state = state * 1664525u + 1013904223u;
            v = static_cast<uint8_t>(state >> 24);
        }
        return b;
    }();
    return bytes;
}

void BM_EncodeBase64(benchmark::State& state) {
    const auto& in = input();
    for (auto _ : state) {
        std::string out = dunvel::http::EncodeBase64(in.data(), in.size(), false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_EncodeBase64);

void BM_CopyBaseline(benchmark::State& state) {
    const auto& in = input();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_CopyBaseline);

}  // namespace
