// A ten-line page revealed through the typewriter queue, one frame of
// 1/60 s at a time at 0.02 s a character until every character is drawn,
// against the same page laid out with the lines drawn whole (skipping), in
// the same run, on a device over the null backend.
#include "app/settings.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"
#include "script/message/char_queue.h"
#include "script/message/message_layout.h"
#include "script/message/message_services.h"
#include "script/message/message_window.h"
#include "script/host/system_flags.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Times a page of text shown character by character against the same page drawn whole, both
// through lay_out_page. The skip flag, set before the loop, decides which way the layout goes;
// only the first benchmark then calls RevealCharacters until it returns false. The flag, the text
// speed and the render target are shared state, so each benchmark sets what it needs and puts back
// a neutral value afterwards.
struct bench_page {
    std::vector<std::string> lines;
    bench_page() {
        dunvel::bench::open_null_app_device();
        GdiPlusStartUp();
        auto& app = dunvel::startup::AppState();
        app.content_scale = 1.0;
        app.content_rect = RECT{0, 0, 1280, 720};
        app.message_font_size = 25;
        dunvel::settings::Settings().TextSpeed = 12;
        for (int i = 0; i < 10; ++i)
            lines.push_back("Line " + std::to_string(i) + ": the lantern road goes on into the valley.");
    }
};

bench_page& setup() {
    static bench_page b;
    return b;
}

void clear_log() {
    // The unchecked cast holds only because setup() opened the device over the null backend, so
    // setup() has to run first. Clearing once a page keeps the log from growing with the number of
    // iterations.
    static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(D3DApp::instance()->device)).log.clear();
}

void lay_out_page(const bench_page& b) {
    MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    // The window is the same one each time, so its line count goes back to zero to start a new
    // page.
    w.line_count = 0;
    message_services::neighbours().CreateMessageFont();
    if (!BeginMessageTextTarget()) std::abort();
    int32_t first = 1;
    for (size_t i = 0; i < b.lines.size(); ++i) {
        // The layout call advances count through the pointer, and the loop repeats until the whole
        // string is consumed. A line of 49 characters that broke after 30 would take a second call
        // starting from 30.
        int32_t count = 0;
        while (count < static_cast<int32_t>(b.lines[i].size()))
            (void)LayoutMessageLine(nullptr, b.lines[i], &count, nullptr, &first, false, nullptr, i == 0);
    }
}

void BM_RevealTenLinesFrameByFrame(benchmark::State& state) {
    bench_page& b = setup();
    StoreSystemFlagWord(MsgSkipMode, 0);
    // Ten lines of 49 characters at 0.02 s each come to 9.8 s, or about 588 frames of 1/60 s a
    // page.
    MessageText().text_speed = 0.02;
    int64_t frames = 0;
    for (auto _ : state) {
        lay_out_page(b);
        while (RevealCharacters(1.0 / 60)) ++frames;
        clear_log();
    }
    (void)D3D_SetRenderTarget(nullptr);
    MessageText().text_speed = -1.0;
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Counts only the calls that returned true; the last call of each page, which ends the loop,
    // is left out.
    state.counters["frames/page"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

void BM_DrawTenLinesWhole(benchmark::State& state) {
    bench_page& b = setup();
    StoreSystemFlagWord(MsgSkipMode, 1);  // skipping draws every line whole
    for (auto _ : state) {
        lay_out_page(b);
        clear_log();
    }
    (void)D3D_SetRenderTarget(nullptr);
    StoreSystemFlagWord(MsgSkipMode, 0);
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_RevealTenLinesFrameByFrame);
BENCHMARK(BM_DrawTenLinesWhole);
