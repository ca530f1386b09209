// Faces and glyphs for the GDI and GDI+ stand-ins (platform/gdi.h): faces are
// found by family name, measured and rasterised here, on FreeType and
// fontconfig, which no other file sees.
//
// Face names arrive as code page 932 text. The Japanese faces the game names
// are served by the IPA faces of Debian's fonts-ipafont, through a fixed
// table; other names are asked of fontconfig and count as installed only when
// it has a family of exactly that name. A name that is not installed is still
// drawn, with the proportional IPA Gothic face, as GDI substitutes a face.
//
// Everything here is serialised by one lock; callers may use it from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::gdi {

struct face_record;  // a loaded face file (opaque)

// A face at a size, with the styles to synthesise where the face lacks them.
struct font_spec {
    const face_record* face = nullptr;
    float em_x = 16.0f;  // em width in pixels (a width other than the height stretches)
    float em_y = 16.0f;  // em height in pixels
    bool bold = false;
    bool italic = false;
    bool mono = false;   // one bit per pixel, grid fitted (advances in whole pixels)
};

struct face_metrics {
    float ascent = 0.0f;   // pixels above the baseline (the face's Windows ascent)
    float descent = 0.0f;  // pixels below it
    float max_advance = 0.0f;
    float half_advance = 0.0f;  // advance of "x"
};

// Never null: a name that is not installed gives the substitute face.
// `installed` (optional) tells whether the name itself is installed.
const face_record* find_face(const char* name_cp932, bool* installed);
// Both the half-width and full-width characters keep one width each (a
// monospaced or dual-width face).
// The family name the face file gives itself (UTF-8): what a face asked for
// by another name (an alias, a substitute) is really drawn with.
std::string face_family(const face_record* face);
bool face_fixed_pitch(const face_record* face);
bool face_is_bold(const face_record* face);
bool face_is_italic(const face_record* face);
int32_t face_units_per_em(const face_record* face);

face_metrics metrics(const font_spec& spec);
// The ascent and descent alone (the advances of metrics() load a glyph).
face_metrics vertical_metrics(const font_spec& spec);
// The advance of a character in pixels (the face's missing-glyph advance when
// it has no glyph for it).
float advance(const font_spec& spec, char32_t c);

// One rendered glyph where the rasteriser left it: left and top place its
// first column and row relative to the pen on the baseline (top counts
// upwards); `buffer` holds `rows` rows of `pitch` bytes, 8-bit coverage, or
// one bit a pixel (the most significant first; set is full coverage) when
// `mono`. A glyph of another pixel mode shows a null buffer (no coverage).
struct glyph_view {
    int32_t left = 0, top = 0;
    int32_t width = 0, rows = 0;
    int32_t pitch = 0;
    const uint8_t* buffer = nullptr;
    bool mono = false;
};
// Renders `c` and shows it to `use`, with nothing copied: the view is valid
// only during the call, which holds the faces' lock (`use` must not call
// back into this file). False, and no call, when there is no glyph.
using glyph_visitor = void (*)(const glyph_view& glyph, void* context);
bool view_glyph(const font_spec& spec, char32_t c, glyph_visitor use, void* context);

// The names of the installed scalable faces, UTF-8, sorted and without
// repeats: the Japanese names the game uses whose faces are installed, and
// fontconfig's scalable families.
std::vector<std::string> scalable_face_names();

// Code page 932 to UTF-8 (invalid bytes are dropped).
std::string cp932_to_utf8(const char* text);

}  // namespace platform::gdi
