// Frames of 1,000 Japanese lines of 20 characters drawn with D3DFont from
// glyphs already in the glyph cache, against the same characters rasterised
// through FreeType every time they are drawn (what drawing would cost
// without the cache). Both run on a device over the null backend, so the
// figures are the text layer's own cost. The "lines/s" counter compares them.
// The anchor of the rasterising figure: FreeType rendering the same glyphs
// of the same face at the same size directly, with nothing around it. And
// the glyph cache's hit ratio over a page of a story drawn from empty.
#include "device/d3d_app.h"
#include "device/font.h"
#include "device/font_desc.h"
#include "engine/string.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/gdi/gdi_face.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/win32.h"
#include "platform/testing.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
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

// The double-byte characters of the line, as the font layer codes them.
std::vector<int32_t> line_codes(const std::string& line) {
    std::vector<int32_t> codes;
    for (size_t i = 0; i + 1 < line.size();) {
        const auto lead = static_cast<uint8_t>(line[i]);
        if (lead >= 0x81) {
            codes.push_back(lead | (static_cast<uint8_t>(line[i + 1]) << 8));
            i += 2;
        } else {
            ++i;
        }
    }
    return codes;
}

// A tenth of the frame: rasterising every glyph of 1,000 lines takes seconds.
constexpr int kSample = kLines / 10;

void BM_RasteriseEveryGlyph(benchmark::State& state) {
    bench_font& b = setup();
    D3DFont::SSharedObject* shared = b.font->shared.get();
    const std::vector<int32_t> codes = line_codes(b.line);
    for (auto _ : state) {
        for (int i = 0; i < kSample; ++i) {
            for (int32_t code : codes) benchmark::DoNotOptimize(RasterizeGlyph(shared, code));
        }
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSample,
                                                   benchmark::Counter::kIsRate);
}

void BM_FreeTypeEveryGlyph(benchmark::State& state) {
    bench_font& b = setup();
    std::vector<char32_t> chars;
    for (int32_t code : line_codes(b.line)) {
        const char bytes[2] = {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8)};
        WCHAR wide[2] = {};
        if (MultiByteToWideChar(932, 0, bytes, 2, wide, 2) == 1) chars.push_back(wide[0]);
    }
    const platform::gdi::font_spec spec = platform::gdi::spec_of(b.font->shared->desc.logfont, false);
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || FT_Init_FreeType(&library) ||
        FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &face) ||
        FT_Set_Char_Size(face, std::lround(spec.em_x * 64.0f), std::lround(spec.em_y * 64.0f), 72, 72)) {
        state.SkipWithError("no face");
    }
    for (auto _ : state) {
        if (!face) break;
        for (int i = 0; i < kSample; ++i) {
            for (char32_t c : chars) {
                FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING);
                if (spec.bold) FT_Outline_EmboldenXY(&face->glyph->outline, std::lround(spec.em_y * 64.0f / 24.0f), 0);
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
                benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
            }
        }
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSample,
                                                   benchmark::Counter::kIsRate);
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
}

// A page of a story's text as a message window shows it.
const char16_t* const kPage[] = {
    u"長い階段を下りきると、冷たい風が頬をなでた。",
    u"松明の明かりが揺れ、石の壁に影が踊る。",
    u"「ここから先は地図にない場所だ」と案内人は言った。",
    u"彼は荷物を下ろし、古い羅針盤を取り出した。",
    u"針はゆっくりと回り、やがて北東を指して止まった。",
    u"遠くで水の落ちる音がする。地下に川があるのだろう。",
    u"仲間たちは顔を見合わせ、黙ってうなずいた。",
    u"食料は三日分、水は二日分。引き返すなら今しかない。",
    u"それでも誰ひとり、来た道を振り返ろうとはしなかった。",
    u"扉の前で足を止めると、奥から低いうなり声が聞こえた。",
    u"剣を抜く音が、静かな通路に響きわたる。",
    u"「行こう。宝はこの扉の向こうにある」",
};

// The glyph cache over a page drawn from an empty cache: every glyph drawn
// is a look-up, and a look-up that finds no slot rasterises. hit_ratio is
// the share of look-ups the cache answered.
void BM_PageGlyphCacheHits(benchmark::State& state) {
    bench_font& b = setup();
    std::vector<std::string> lines;
    size_t lookups = 0;
    for (const char16_t* line : kPage) {
        lines.push_back(dunvel::to_engine(line).c_str());
        lookups += line_codes(lines.back()).size();
    }
    std::vector<int32_t>& ages = b.font->shared->ages;
    size_t filled = 0;
    for (auto _ : state) {
        std::fill(ages.begin(), ages.end(), 0);  // every slot free
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            b.font->Draw(0, static_cast<int32_t>(i) * 20, l.data(), l.data() + l.size());
        }
        clear_log();
        filled = 0;
        for (int32_t age : ages) filled += age != 0;
    }
    // With more slots than the page has characters nothing is evicted, so
    // the slots filled are the look-ups that missed.
    if (filled >= ages.size()) state.SkipWithError("the page evicted glyphs");
    state.counters["lookups"] = static_cast<double>(lookups);
    state.counters["misses"] = static_cast<double>(filled);
    state.counters["hit_ratio"] = 1.0 - static_cast<double>(filled) / static_cast<double>(lookups);
}

BENCHMARK(BM_CachedGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasteriseEveryGlyph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeEveryGlyph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageGlyphCacheHits)->Unit(benchmark::kMillisecond);

}  // namespace
