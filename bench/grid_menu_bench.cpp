// A frame of a 1,000-row grid menu (layouts cached, only the visible cells
// visited) against drawing just its visible texts straight through
// D3DFont::Draw, both on a device over the null backend in the same run.
// The ratio is what the menu adds to its text: the frame, chrome, cursor,
// clipping and the per-cell bookkeeping.
#include "device/d3d_app.h"
#include "device/font.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"
#include "ui/grid_menu.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 1000;

struct bench_menu {
    std::shared_ptr<menu2::CMenu2> menu;
    std::vector<std::string> texts;
    bench_menu() {
        dunvel::bench::open_null_app_device();
        GdiPlusStartUp();
        menu = menu2::MakeSharedMenu({200.0f, 100.0f}, {400.0f, 480.0f});
        menu->SetFont(20, 1.0f);
        for (int i = 0; i < kRows; ++i) {
            texts.push_back("Item number " + std::to_string(i));
            auto item = std::make_unique<menu2::CMenu2Item>(0, std::string(texts.back()), any::CAny());
            item->state = 0x10000;  // centred: measured once, then cached
            menu->AddItem(std::move(item));
        }
        menu->group_active = true;
        menu->OnFocus(true);
        if (!menu->Font()) std::abort();
    }
};

bench_menu& setup() {
    static bench_menu b;
    return b;
}

void clear_log() {
    static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(D3DApp::instance()->device)).log.clear();
}

void BM_MenuFrame(benchmark::State& state) {
    bench_menu& b = setup();
    (void)b.menu->SetCursor({0, 500}, true);
    b.menu->Draw(false);  // fills the layout caches and the glyph cache
    for (auto _ : state) {
        b.menu->Draw(false);
        clear_log();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMicrosecond);

void BM_VisibleTextsOnly(benchmark::State& state) {
    bench_menu& b = setup();
    D3DFont* font = b.menu->Font();
    const int32_t first = b.menu->first_visible.row;
    const int rows = int(b.menu->available_height / b.menu->cell_height) + 1;
    for (auto _ : state) {
        for (int i = 0; i < rows && first + i < kRows; ++i) {
            const std::string& t = b.texts[size_t(first + i)];
            (void)font->Draw(300, 100 + i * 24, t.data(), t.data() + t.size());
        }
        clear_log();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VisibleTextsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
