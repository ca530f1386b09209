// Stored font descriptions: any 60-byte LOGFONTA (as the registry's message
// font holds it) with any creation flags (and a texture size) through
// CreateD3DFont, then a short text drawn
// and measured with it, then the font released.
#include "device/font.h"
#include "font_fuzz_device.h"

#include <cstdint>
#include <cstring>

namespace {

int32_t int32_at(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!font_fuzz_device()) return 0;
    if (size < 61) return 0;
    D3DFont::SDesc desc{};
    LOGFONTA& lf = desc.logfont;
    lf.lfHeight = int32_at(data);
    lf.lfWidth = int32_at(data + 4);
    lf.lfEscapement = int32_at(data + 8);
    lf.lfOrientation = int32_at(data + 12);
    lf.lfWeight = int32_at(data + 16);
    lf.lfItalic = data[20];
    lf.lfUnderline = data[21];
    lf.lfStrikeOut = data[22];
    lf.lfCharSet = data[23];
    lf.lfOutPrecision = data[24];
    lf.lfClipPrecision = data[25];
    lf.lfQuality = data[26];
    lf.lfPitchAndFamily = data[27];
    std::memcpy(lf.lfFaceName, data + 28, LF_FACESIZE);  // not terminated when the bytes are not
    desc.flags = data[60];
    // Glyphs of hundreds of pixels are real, but each such font clears,
    // converts and copies glyph textures of up to 2048 x 2048 pixels, which
    // is what made this target slow: heights stay at message sizes, and an
    // optional byte picks a small texture instead of the size rule (odd or
    // missing: the rule).
    // A wide width does the same through the ANSI layout, which doubles its
    // square up to 4096 pixels until the characters fit.
    if (lf.lfHeight > 32 || lf.lfHeight < -32) lf.lfHeight %= 32;
    if (lf.lfWidth > 32 || lf.lfWidth < -32) lf.lfWidth %= 32;
    const unsigned pick = size > 61 ? data[61] : 1u;
    const UINT texture_size = (pick & 1u) ? 0u : 64u << ((pick >> 1) % 3u);
    D3DFont* font = nullptr;
    static_cast<void>(CreateD3DFont(&font, &desc, texture_size));  // a failure leaves it null
    if (font) {
        const char text[] = "Ag\x82\xa0[FF0000]{1}\\";
        D3DFont::MeasureText(font->shared.get(), text, text + sizeof text - 1, 0, nullptr, nullptr);
        font->Draw(0, 0, text, text + sizeof text - 1);
        smart_ptr::releaser_t()(font);
    }
    return 0;
}
