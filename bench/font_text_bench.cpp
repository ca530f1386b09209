// Frames of 1,000 font text widgets with their layouts cached (measured and
// placed once; each frame only scales its colour and draws), against the
// same strings drawn straight through D3DFont::Draw with one shared font, on
// a device over the null backend. The "texts/s" counters compare the
// widget's own cost with the bare draw.
#include "device/d3d_app.h"
#include "device/font.h"
#include "device/font_desc.h"
#include "engine/draw_tree.h"
#include "engine/string.h"
#include "platform/d3d9/d3d9_backend.h"
#include "ui/font_text.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunvel;

constexpr int kTexts = 1000;

struct bench_texts {
    std::vector<std::string> lines;
    draw::container_t tree;
    std::vector<std::shared_ptr<widget::font_text_t>> texts;
    draw::draw_context root;
    bench_texts() {
        bench::open_null_app_device();
        GdiPlusStartUp();
        root.transform = graphic::default_matrix();
        for (int i = 0; i < kTexts; ++i) {
            lines.push_back(to_engine(u"迷宮の奥 ").c_str() + std::to_string(i));
            auto t = std::make_shared<widget::font_text_t>(20u, D3DXVECTOR2{float(i % 8) * 160.0f, float(i / 8 % 36) * 20.0f},
                                                           0xFFFFFFFFu);
            t->set_align(-1, -1).set_text(string_t(lines.back().c_str()));
            texts.push_back(tree.push(t));
        }
        tree.prepare_all(root);  // measures once
    }
};

bench_texts& setup() {
    static bench_texts b;
    return b;
}

void clear_log() {
    static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(D3DApp::instance()->device)).log.clear();
}

void BM_FontTextWidgets(benchmark::State& state) {
    bench_texts& b = setup();
    b.tree.draw_all(b.root);  // fills the glyph cache
    for (auto _ : state) {
        b.tree.prepare_all(b.root);
        b.tree.draw_all(b.root);
        clear_log();
    }
    state.counters["texts/s"] = benchmark::Counter(double(state.iterations()) * kTexts, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FontTextWidgets)->Unit(benchmark::kMicrosecond);

void BM_FontDrawDirectly(benchmark::State& state) {
    bench_texts& b = setup();
    D3DFont* font = b.texts.front()->font.get();
    if (!font) std::abort();
    for (int i = 0; i < kTexts; ++i) {
        const std::string& s = b.lines[size_t(i)];
        font->Draw(0, 0, s.data(), s.data() + s.size());
    }
    for (auto _ : state) {
        for (int i = 0; i < kTexts; ++i) {
            const std::string& s = b.lines[size_t(i)];
            font->Draw((i % 8) * 160, (i / 8 % 36) * 20, s.data(), s.data() + s.size());
        }
        clear_log();
    }
    state.counters["texts/s"] = benchmark::Counter(double(state.iterations()) * kTexts, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FontDrawDirectly)->Unit(benchmark::kMicrosecond);

}  // namespace
