// Tagged text as callers hand it to the fonts: any bytes with any draw flags
// through D3DFont::Draw, MeasureText and StripTags, with a fixed-pitch and a
// proportional font. The text sits in a buffer of exactly its size, so a read
// past its end is caught. Without transform tags every glyph is drawn no
// further right than the measured width.
#include "device/font.h"
#include "device/font_desc.h"
#include "font_fuzz_device.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

D3DFont* make(DefaultFontSet set, int32_t height) {
    D3DFont::SDesc desc = DefaultFontSets(set)[0];
    desc.logfont.lfHeight = height;
    D3DFont* font = nullptr;
    static_cast<void>(CreateD3DFont(&font, &desc, 256));  // a failure leaves it null
    return font;
}

void check(D3DFont* font, const char* begin, const char* end, uint32_t flags) {
    if (!font || !font->shared) return;
    int32_t lines = 0;
    const auto [width, height] = D3DFont::MeasureText(font->shared.get(), begin, end, flags, &lines, nullptr);
    if (width < 0 || height < 0 || lines < 1) std::abort();
    auto& log = font_fuzz_backend().log;
    log.clear();
    D3DCOLOR pending = 0, current = 0;
    D3DFont::Draw(font->shared.get(), 0, 0, nullptr, 0, begin, end, 1.0f, 1.0f, flags, 0xFFFFFFFF, &pending, &current,
                  nullptr);
    if (!(flags & D3DFont::draw_transforms)) {
        for (const auto& r : log) {
            if (r.vertices.size() < sizeof(TVertex)) continue;
            const auto* v = reinterpret_cast<const TVertex*>(r.vertices.data());
            if (v[0].x + 0.5f > static_cast<float>(width) + 0.01f) std::abort();
        }
    }
    log.clear();
    std::vector<char> stripped(static_cast<size_t>(end - begin) + 1, '\x7F');
    D3DFont::StripTags(stripped.data(), begin, end, flags);
    if (std::strlen(stripped.data()) > static_cast<size_t>(end - begin)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!font_fuzz_device()) return 0;
    // The check reads the glyphs' vertices from the null backend's records.
    static const bool recording = (platform::testing::record_null_draws(true), true);
    (void)recording;
    static D3DFont* fixed = make(DefaultFontSet::gothic, 16);
    static D3DFont* proportional = make(DefaultFontSet::proportional, 16);
    if (size < 4 || size > 4096) return 0;
    const uint32_t flags = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
    const std::unique_ptr<char[]> text(new char[size - 4]);
    std::memcpy(text.get(), data + 4, size - 4);
    const char* begin = text.get();
    const char* end = begin + (size - 4);
    // Icons are not counted by the check unless measured; the flag keeps them equal.
    const uint32_t draw_flags = (flags & ~0x7u) | D3DFont::draw_measure_icons;
    check(fixed, begin, end, draw_flags);
    check(proportional, begin, end, draw_flags);
    return 0;
}
