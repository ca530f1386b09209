// Frames of 1,000 Japanese lines of 20 characters drawn with D3DFont from
// glyphs already in the glyph cache, against the same characters rasterised
// through FreeType every time they are drawn (what drawing would cost
// without the cache). Both run on a device over the null backend, so the
// figures are the text layer's own cost. The "lines/s" counter compares them.
#include "device/d3d_app.h"
#include "device/font.h"
#include "device/font_desc.h"
#include "engine/string.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 1000;

struct bench_font {
    D3DFont* font = nullptr;
    std::string line;
    bench_font() {
        dunvel::bench::open_null_app_device();
        GdiPlusStartUp();
        D3DFont::SDesc desc = DefaultFontSets(DefaultFontSet::gothic)[0];
        desc.logfont.lfHeight = 20;
        if (FAILED(CreateD3DFont(&font, &desc, 512))) std::abort();
        line = dunvel::to_engine(u"迷宮の奥で[FF8000]古い扉[]が静かに開いた。冒険者たちは").c_str();
    }
};

bench_font& setup() {
    static bench_font b;
    return b;
}

void clear_log() {
    static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(D3DApp::instance()->device)).log.clear();
}

void BM_CachedGlyphs(benchmark::State& state) {
    bench_font& b = setup();
    const char* begin = b.line.data();
    const char* end = begin + b.line.size();
    b.font->Draw(0, 0, begin, end);  // fills the cache
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) b.font->Draw(0, (i % 36) * 20, begin, end);
        clear_log();
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLines,
                                                   benchmark::Counter::kIsRate);
}

void BM_RasteriseEveryGlyph(benchmark::State& state) {
    bench_font& b = setup();
    D3DFont::SSharedObject* shared = b.font->shared.get();
    std::vector<int32_t> codes;
    for (size_t i = 0; i + 1 < b.line.size();) {
        const auto lead = static_cast<uint8_t>(b.line[i]);
        if (lead >= 0x81) {
            codes.push_back(lead | (static_cast<uint8_t>(b.line[i + 1]) << 8));
            i += 2;
        } else {
            ++i;
        }
    }
    // A tenth of the frame: rasterising every glyph of 1,000 lines takes seconds.
    constexpr int kSample = kLines / 10;
    for (auto _ : state) {
        for (int i = 0; i < kSample; ++i) {
            for (int32_t code : codes) benchmark::DoNotOptimize(RasterizeGlyph(shared, code));
        }
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSample,
                                                   benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CachedGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasteriseEveryGlyph)->Unit(benchmark::kMillisecond);

}  // namespace
