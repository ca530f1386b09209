// One frame of a 16-item framed text menu (frame pieces, cursor highlight
// and rows), against its 16 rows drawn alone through D3DFont::Draw, in the
// same run, on a device over the null backend.
#include "device/d3d_app.h"
#include "device/font.h"
#include "device/font_desc.h"
#include "platform/d3d9/d3d9_backend.h"
#include "ui/framed_menu.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

CMenu* menu() {
    static CMenu* m = [] {
        dunvel::bench::open_null_app_device();
        GdiPlusStartUp();
        CMenu* made = CMenu::Initialize(new CMenu(), CMenu::centre, 0, 0, 30, nullptr, 0, 0x800);
        for (int i = 0; i < 16; ++i) {
            CMenuItem item;
            item.text = " Choice number " + std::to_string(i) + " of the fork ";
            (void)made->AddItem(item);
        }
        CMenu::SetActive(made);
        return made;
    }();
    return m;
}

void clear_log() {
    static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(D3DApp::instance()->device)).log.clear();
}

void BM_DrawSixteenItemMenu(benchmark::State& state) {
    CMenu* m = menu();
    for (auto _ : state) {
        m->flags &= ~CMenu::flag_drawn;
        m->Draw();
        clear_log();
    }
}

void BM_DrawSixteenRowsThroughTheFont(benchmark::State& state) {
    CMenu* m = menu();
    D3DFont* font = m->font;
    if (!font) {
        state.SkipWithError("no font");
        return;
    }
    for (auto _ : state) {
        int32_t y = m->content.top;
        for (const auto& item : m->items) {
            const std::string& t = *item->text;
            (void)font->Draw(m->content.left, y, t.data(), t.data() + t.size());
            y += m->line_height;
        }
        clear_log();
    }
}

}  // namespace

BENCHMARK(BM_DrawSixteenItemMenu);
BENCHMARK(BM_DrawSixteenRowsThroughTheFont);
