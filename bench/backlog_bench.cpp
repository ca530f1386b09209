// The open backlog drawn for 600 frames on a device over the null backend:
// with its page rendered once into the page texture and reused, against the
// four rows laid out and drawn again every frame (the path taken when the
// page texture cannot be made).
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "device/plane.h"
#include "device/texture.h"
#include "platform/testing.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/host/system_flags.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kFrames = 600;

void set_up() {
    static const bool done = [] {
        dunvel::bench::open_null_app_device();
        GdiPlusStartUp();
        auto& app = dunvel::startup::AppState();
        app.content_scale = 1.0;
        app.content_rect = RECT{0, 0, 1280, 720};
        app.message_font_size = 25;
        ResetSystemFlags();
        StoreSystemFlagWord(AdvEffectFlag, 0);
        MessageLog& log = GetMessageLog();
        for (int i = 0; i < 12; ++i) {
            const std::string text = "The road goes on, line " + std::to_string(i) +
                                     ", past the lanterns\nand down into the valley where the hall waits.";
            log.AddEntry(text.c_str(), i % 2 ? "Guide" : "Traveller", nullptr, nullptr);
        }
        return true;
    }();
    (void)done;
}

// An open backlog at the newest page; without `page` the page texture is
// dropped, so each frame draws the rows.
void open(bool page) {
    MessageLog& log = GetMessageLog();
    log.backlog.reset();
    log.OpenBacklog(false);
    if (!log.backlog) std::abort();
    if (page && !log.backlog->page_plane) std::abort();
    if (!page && log.backlog->page_plane) {
        log.backlog->page_plane->Release();
        log.backlog->page_plane = nullptr;
        log.backlog->page_texture->Release();
        log.backlog->page_texture = nullptr;
    }
}

void draw_frames(benchmark::State& state, bool page) {
    set_up();
    open(page);
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) DrawBacklog(GetMessageLog());
        benchmark::ClobberMemory();
    }
    if (page != GetMessageLog().backlog->page_valid) std::abort();
    GetMessageLog().backlog.reset();
}

void BM_BacklogWithPage(benchmark::State& state) { draw_frames(state, true); }
void BM_BacklogRowsEachFrame(benchmark::State& state) { draw_frames(state, false); }

BENCHMARK(BM_BacklogWithPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BacklogRowsEachFrame)->Unit(benchmark::kMillisecond);

}  // namespace
