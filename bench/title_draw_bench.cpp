// Drawing a title of 200 items, each with a move, a scale and a colour track,
// a shadow and a glow on every tenth, beside its baseline in the same run:
// the same 200 quads drawn plainly (no tracks, no effects) through the same
// quad draw. Both on the null device, so the figure is the title's own work.
#include "bench_device.h"

#include "device/texture.h"
#include "system/title_draw.h"
#include "system/title_process.h"

#include <benchmark/benchmark.h>

namespace {

struct title_t {
    D3DTexture* texture = nullptr;

    title_t() {
        dunvel::bench::open_null_app_device();
        if (FAILED(D3DTexture::CreateEmpty(256, 256, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture))) std::abort();
        InitTitle();
        for (int i = 0; i < 200; ++i) {
            auto item = std::make_unique<title_item_t>();
            for (int s = 0; s < 3; ++s) {
                texture->AddRef();
                item->textures[s] = texture;
                item->source[s] = RECT{0, 0, 64, 32};
            }
            item->screen = RECT{LONG(i % 20) * 60, LONG(i / 20) * 70, LONG(i % 20) * 60 + 50, LONG(i / 20) * 70 + 30};
            item->layer = i % 16;
            item->style = i % 10 == 0 ? 3 : 0;
            item->click_id = i;
            for (int kind : {1, 2, 4}) {
                title_track_t t;
                t.kind = kind;
                t.easing = 3;
                t.state_mask = 3;
                t.duration = 2.0f;
                t.elapsed = 0.7f;
                t.values[0] = t.values[1] = 0.5f;
                t.values[2] = t.values[3] = 0.5f;
                item->tracks.push_back(t);
            }
            TitleManager()->items.push_back(std::move(item));
        }
        TitleManager()->hovered = 10;
        TitleManager()->hover_time = 0.3;
    }
};

title_t& title() {
    static title_t t;
    return t;
}

void BM_DrawTitle(benchmark::State& state) {
    title_t& t = title();
    (void)t;
    for (auto _ : state) TitleManager()->draw();
    state.SetItemsProcessed(int64_t(state.iterations()) * 200);
}
BENCHMARK(BM_DrawTitle);

void BM_DrawPlainQuadsBaseline(benchmark::State& state) {
    title_t& t = title();
    for (auto _ : state)
        for (const auto& item : TitleManager()->items) {
            const RECTF dest{float(item->screen.left), float(item->screen.top), float(item->screen.right),
                             float(item->screen.bottom)};
            benchmark::DoNotOptimize(DrawTitleQuad(t.texture, dest, &item->source[0], 0xFFFFFFFFu, 1.0f, 1.0f, 0.0f));
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * 200);
}
BENCHMARK(BM_DrawPlainQuadsBaseline);

}  // namespace
