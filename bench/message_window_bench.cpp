// The message windows on a device over the null backend, so the figures are
// the layers' own cost:
//   - laying out and rasterising a ten-line page with ruby into the window's
//     text texture (each line drawn once, a name line first), against
//     drawing the same ten lines, ruby readings removed, with D3DFont::Draw
//     alone;
//   - the per-frame draw of both windows (three text planes each), against
//     their textures drawn as plain quads.
#include "app/settings.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "device/font.h"
#include "engine/string.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"
#include "script/message/message_layout.h"
#include "script/message/message_services.h"
#include "script/message/message_window.h"
#include "script/host/system_flags.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Sets up one page of text with a device to draw it on, and times four loops: laying the page out
// into a window's text texture, drawing the same lines with the font alone, drawing both finished
// windows, and drawing their textures as plain quads. The constructor opens the device and fills
// in the application state, so setup() must run before anything is laid out or drawn; its static
// makes that happen once for all four. Each timed pass ends by emptying the backend's log.
struct bench_page {
    std::vector<std::string> lines;
    std::vector<std::string> plain;
    bench_page() {
        dunvel::bench::open_null_app_device();
        GdiPlusStartUp();
        auto& app = dunvel::startup::AppState();
        app.content_scale = 1.0;
        // The plain quads further down have 1280 and 720 written into them, so they match this
        // rectangle only at a content scale of 1.
        app.content_rect = RECT{0, 0, 1280, 720};
        app.message_font_size = 25;
        dunvel::settings::Settings().TextSpeed = 12;
        const char16_t* text[10] = {
            u"{峠/とうげ}の{向/む}こうに、{小/ちい}さな[ffc040]{灯/ひ}[]がひとつ{見/み}えた。",
            u"{旅人/たびびと}は{足/あし}を{止/と}め、{地図/ちず}を{広/ひろ}げる。",
            u"「あれが{宿/やど}だろうか」と{彼/かれ}は{呟/つぶや}いた。",
            u"{風/かぜ}が{冷/つめ}たく、{空/そら}には{星/ほし}が{瞬/またた}いている。",
            u"{谷/たに}へ{下/くだ}る{道/みち}は{細/ほそ}く、{石/いし}が{多/おお}い。",
            u"{遠/とお}くで{犬/いぬ}が{吠/ほ}え、{灯/ひ}がひとつ{揺/ゆ}れた。",
            u"{彼/かれ}は{荷/に}を{背負/せお}い{直/なお}し、{歩/ある}き{出/だ}す。",
            u"{足音/あしおと}だけが{夜/よる}の{静/しず}けさに{響/ひび}いた。",
            u"やがて{門/もん}が{見/み}え、{番人/ばんにん}が{手/て}を{挙/あ}げる。",
            u"「{遅/おそ}かったな」と、{番人/ばんにん}は{笑/わら}った。",
        };
        for (const char16_t* t : text) {
            lines.emplace_back(dunvel::to_engine(t).c_str());
            // Despite its name, GetMsgLength yields a text here, the line without its ruby
            // readings, and not a number.
            plain.push_back(GetMsgLength(lines.back()));
        }
    }
};

bench_page& setup() {
    static bench_page b;
    return b;
}

// The cast holds only because the device was opened over the null backend. That backend logs the
// calls it gets, so without this the log would grow with each timed pass.
void clear_log() {
    static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(D3DApp::instance()->device)).log.clear();
}

// One page into the current window: the name line and the ten lines.
void lay_out_page(const bench_page& b) {
    MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    w.line_count = 0;
    message_services::neighbours().CreateMessageFont();
    // Stops the program, since a figure taken without a text target would mean nothing.
    if (!BeginMessageTextTarget()) std::abort();
    int32_t first = 1;
    int32_t count = 0;
    (void)LayoutMessageLine("Ann", "", &count, nullptr, &first, true, nullptr, true);
    first = 0;
    for (size_t i = 0; i < b.lines.size(); ++i) {
        count = 0;
        // count is the position reached in the line, in bytes, and is moved on by each call. The
        // loop ends only once it reaches the line's size, so a call that did not advance it would
        // repeat for ever.
        while (count < static_cast<int32_t>(b.lines[i].size()))
            (void)LayoutMessageLine(nullptr, b.lines[i], &count, nullptr, &first, false, nullptr, i == 0);
    }
}

void BM_LayOutTenLinesWithRuby(benchmark::State& state) {
    bench_page& b = setup();
    lay_out_page(b);  // the glyph cache filled
    for (auto _ : state) {
        lay_out_page(b);
        clear_log();
    }
    (void)D3D_SetRenderTarget(nullptr);
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DrawTenLinesWithFontAlone(benchmark::State& state) {
    bench_page& b = setup();
    // Run for its side effects: it creates the font fetched below and leaves the text target set
    // for the draws.
    lay_out_page(b);
    D3DFont* font = MessageWindowRecord(0).text_object.get();
    if (!font) std::abort();
    for (auto _ : state) {
        int32_t y = 0;
        for (const std::string& line : b.plain) {
            (void)font->Draw(0, y, line.data(), line.data() + line.size());
            y += 39;
        }
        clear_log();
    }
    (void)D3D_SetRenderTarget(nullptr);
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void both_windows(bench_page& b) {
    // The windows are prepared once, by whichever of the two drawing benchmarks runs first; the
    // other reuses them.
    static bool ready = false;
    if (ready) return;
    ready = true;
    // Window 1 goes first so that MsgUpper is left at 0, with window 0 current.
    for (int window : {1, 0}) {
        StoreSystemFlagWord(MsgUpper, window);
        lay_out_page(b);
        ShowMessageWindowNow();
    }
    (void)D3D_SetRenderTarget(nullptr);
}

void BM_DrawBothWindows(benchmark::State& state) {
    bench_page& b = setup();
    both_windows(b);
    for (auto _ : state) {
        DrawMessageWindows();
        clear_log();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DrawBothTexturesAsPlainQuads(benchmark::State& state) {
    bench_page& b = setup();
    both_windows(b);
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            const MessageWindow& w = MessageWindowRecord(i);
            // h is the higher of the two top edges, and the texture holds two planes of 720 - h
            // rows, one above the other. With h = 500, upper covers rows 0 to 220 and lower rows
            // 220 to 440. The upper plane is drawn twice, first moved by 2 pixels as the shadow,
            // and the lower plane goes on top.
            const LONG h = std::min(w.window_top_y, w.text_top_y), half = 720 - h;
            const RECT upper{0, 0, 1280, half}, lower{0, half, 1280, 2 * half};
            const RECT shadow{2, h + 2, 1282, 720 + 2}, place{0, h, 1280, 720};
            (void)D3DTexture::Draw(w.text_texture, &shadow, &upper, 0xFFFFFFFF, 0.0f);
            (void)D3DTexture::Draw(w.text_texture, &place, &upper, 0xFFFFFFFF, 0.0f);
            (void)D3DTexture::Draw(w.text_texture, &place, &lower, 0xFFFFFFFF, 0.0f);
        }
        clear_log();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_LayOutTenLinesWithRuby);
BENCHMARK(BM_DrawTenLinesWithFontAlone);
BENCHMARK(BM_DrawBothWindows);
BENCHMARK(BM_DrawBothTexturesAsPlainQuads);
