// Fonts drawn from textures. A D3DFont is a small reference-counted handle;
// the glyph textures live in a D3DFont::SSharedObject that every font of the
// same description shares. The printable ASCII characters are laid out once
// into an ANSI texture; every other character is rasterised on first use
// into a cell of a square glyph-cache texture, where it stays until the cell
// is reused. Glyphs are rasterised through the GDI+ stand-in (platform/gdi.h).
//
// Promises:
//   - CreateD3DFont normalises the description in place: a positive height,
//     a width of at least 1 (half the height when 0), quality 3 or 4.
//   - Fonts whose descriptions, baseline offsets, hints and gammas agree
//     share one shared object when its textures are at least as large as
//     asked; otherwise the font builds its own.
//   - A shared object whose last font has gone is kept for a while (a few,
//     the oldest dropped first) and taken back by the next font that would
//     build the same object on the same device, its glyph cache emptied and
//     its cells cleared as a new one's are: the ANSI layout is not made
//     again. Every font release (ReleaseAllFonts), a device reset and a new
//     device drop the kept objects with their textures.
//   - Text drawing reads the tags of device/font_text.cpp (colours, inline
//     icons, glyph transforms, escapes, voiced-sound signs); measuring and
//     stripping read the same tags the same way, and nothing is read beyond
//     the end of a text.
//   - A font without glyph-cache slots (its cell larger than its texture, or
//     an ANSI font with an ANSI texture) skips the characters it would take
//     from the glyph cache and only advances the pen.
//   - While nobody reads what the device draws (platform::draws_unread) and
//     no drawn-text observer or DrawnTextArea listens, Draw makes no glyph
//     draws: it still reads every tag, puts new glyphs into the cache, draws
//     the icons and leaves the device bound as the glyph draws would have.
//   - Failures are logged as "%s: %s" with the operation and the error text.
//
// Threads: FontLock guards the font list, the shared-object list, shared
// object destruction, the reset callback and the user-icon state; drawing,
// measuring and rasterising run on the main thread only. GdiPlusLock guards
// GDI+ start-up and shut-down.
#pragma once

#include "device/texture.h"
#include "platform/d3dx9.h"
#include "platform/gdi.h"
#include "platform/win32/win32_thread.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct D3DFont_UserIcon;

class D3DFont {
public:
    // Creation flags (bits 0-2 of a description's flags).
    static constexpr uint32_t create_no_ansi = 0x1;
    static constexpr uint32_t create_proportional = 0x2;
    static constexpr uint32_t create_detect = 0x4;
    static constexpr uint32_t create_mask = 0x7;

    // Draw flags.
    static constexpr uint32_t draw_keep_colour = 0x100;
    static constexpr uint32_t draw_no_icons = 0x200;
    static constexpr uint32_t draw_icons_at_offsets = 0x400;
    static constexpr uint32_t draw_grey_icons = 0x800;
    static constexpr uint32_t draw_measure_icons = 0x10000;
    static constexpr uint32_t draw_join_voiced = 0x1000000;
    static constexpr uint32_t draw_transforms = 0x2000000;
    static constexpr uint32_t draw_tags_off = 0x4000000;

    struct SDesc {
        LOGFONTA logfont;
        float vertical_offset;  // fraction of the height added to every line's y
        uint32_t flags;         // creation flags, then draw flags
    };

    struct SGlyph {
        int32_t code;  // the byte, or lead byte | trail byte << 8
        RECT rect;     // cell in the glyph texture
        float advance;
        // The texels the glyph covers, from the cell's corner (empty: none):
        // read through GlyphSlotInk, which finds them in the cell the first
        // time they are asked for.
        RECT ink{};
        bool ink_known = false;
    };

    struct SSharedObject {
        D3DTexture* ansi_copy = nullptr;
        D3DTexture* glyph_copy = nullptr;
        bool update_pending = false;
        D3DTexture* ansi_texture = nullptr;
        D3DTexture* glyph_texture = nullptr;
        SDesc desc{};
        int32_t ansi_height = 0;
        uint32_t texture_size = 0;
        int32_t baseline_offset = 0;
        int32_t rendering_hint = 0;
        int32_t gamma_percent = 0;
        std::vector<RECT> ansi_table;  // characters 0x20-0x7E
        std::vector<RECT> ansi_ink;    // their covered texels, from each entry's corner
        int32_t cell_width = 0, cell_height = 0;
        uint32_t slot_count = 0;
        std::vector<SGlyph> slots;
        // Each slot's age, kept apart from the slots so that ageing them all
        // reads and writes one short array: 32766 when a glyph is written
        // into the slot, one less for every glyph rasterised since, 0 free.
        std::vector<int32_t> ages;
        bool complete = false;  // fully built: may be kept when its last font goes

        ~SSharedObject();
    };

    // The glyph transform of "<angle:dx,dy>": radians and pixels.
    struct STransform {
        float angle, dx, dy;
    };

    D3DFont() = default;
    D3DFont(const D3DFont&) = delete;
    D3DFont& operator=(const D3DFont&) = delete;

    [[nodiscard]] static HRESULT Create(D3DFont* font, const SDesc* desc, UINT texture_size, uint32_t draw_flags);
    // Drops the user icons and the font's list entries, then its shared object.
    static void Release(D3DFont* font);

    // Draws tagged Shift-JIS text [begin, end) from (x, y); offsets (null:
    // one at (0, 0)) repeat every glyph. `user_icons` points at the font's
    // icon set pointer (a null set: DefaultUserIcons).
    static HRESULT Draw(SSharedObject* shared, int32_t x, int32_t y, const D3DXVECTOR2* offsets, UINT offset_count,
                        const char* begin, const char* end, float scale_x, float scale_y, uint32_t flags,
                        D3DCOLOR base_colour, D3DCOLOR* pending_colour, D3DCOLOR* current_colour,
                        std::shared_ptr<D3DFont_UserIcon>* user_icons);
    // The usual call: this font's fields, one offset.
    HRESULT Draw(int32_t x, int32_t y, const char* begin, const char* end);
    // Width and height of the text in pixels, unscaled.
    static std::pair<int32_t, int32_t> MeasureText(SSharedObject* shared, const char* begin, const char* end,
                                                   uint32_t flags, int32_t* lines,
                                                   std::shared_ptr<D3DFont_UserIcon>* user_icons);
    // Copies the text without tags; `dest` holds at least end - begin + 1 bytes.
    static char* StripTags(char* dest, const char* begin, const char* end, uint32_t flags);

    int32_t refcount = 0;
    std::shared_ptr<SSharedObject> shared;
    uint32_t draw_flags = 0;
    D3DCOLOR colour = 0xFFFFFFFF;
    D3DCOLOR pending_colour = 0;
    D3DCOLOR current_colour = 0xFFFFFFFF;
    std::shared_ptr<D3DFont_UserIcon> user_icons;
    float scale_x = 1.0f, scale_y = 1.0f;
};

namespace smart_ptr {
// Drops one reference of a font and releases it at zero.
struct releaser_t {
    void operator()(D3DFont* font) const;
};
}  // namespace smart_ptr

[[nodiscard]] CRITICAL_SECTION* FontLock();
[[nodiscard]] CRITICAL_SECTION* GdiPlusLock();

[[nodiscard]] HRESULT CreateD3DFont(D3DFont** out, D3DFont::SDesc* desc, UINT texture_size);
[[nodiscard]] HRESULT CreateD3DFontVariant(D3DFont** out, const LOGFONTA* logfont, UINT texture_size, uint32_t flags);
void ReleaseAllFonts();
// Drops the shared objects kept after their last font went (their textures
// belong to the device of the moment).
void ReleaseRetiredFontObjects();
void FontResetCallback(int phase, int result, void* context);

// True only when this call started GDI+.
bool GdiPlusStartUp();
void GdiPlusShutDown();
[[nodiscard]] const char* GdiPlusStatusText(int status);

int32_t CalcBaselineOffset(const D3DFont::SDesc& desc);
int32_t CalcFontBaselineOffset(D3DFont::SDesc desc);

// The slot now holding the character (every slot ages by one).
uint32_t RasterizeGlyph(D3DFont::SSharedObject* shared, int32_t code);
// The covered texels of a slot's glyph. Only the text-fit check asks, so
// rasterising leaves them to be found here, in the cell, on first asking.
RECT GlyphSlotInk(D3DFont::SSharedObject& shared, size_t slot);
[[nodiscard]] HRESULT CreateGlyphTextures(D3DTexture** video, D3DTexture** copy, UINT width, UINT height, bool anti_aliased);
// White-on-black 5-6-5 rows to glyph texels of `format`.
[[nodiscard]] HRESULT ConvertGlyphPixels(const void* source, int32_t source_stride, UINT width, UINT height, void* dest,
                           int32_t dest_pitch, D3DFORMAT format, int32_t gamma_percent);
[[nodiscard]] HRESULT LayoutAnsiGlyphs(int32_t width, int32_t height, Gdiplus::Graphics* graphics, const Gdiplus::Font* font,
                         const Gdiplus::StringFormat* format, const Gdiplus::Brush* brush,
                         D3DFont::SSharedObject* shared);
[[nodiscard]] std::shared_ptr<Gdiplus::Bitmap> GetGlyphBitmap(UINT width, UINT height);
[[nodiscard]] std::shared_ptr<Gdiplus::Font> GetGdiplusFont(const D3DFont::SDesc& desc);
[[nodiscard]] std::shared_ptr<const OUTLINETEXTMETRICA> GetOutlineMetrics(LOGFONTA logfont);

// Text tag helpers.
D3DCOLOR TextIconColour(D3DCOLOR colour, bool grey);
// Reads an optional sign and decimal digits from *cursor (not beyond end).
float ParseTagNumber(const char** cursor, const char* end);
// The character after such a number (end when there is none).
[[nodiscard]] const char* SkipTagNumber(const char* cursor, const char* end);
[[nodiscard]] HRESULT DrawGlyph(D3DFont::SSharedObject* shared, float x, float y, const D3DXVECTOR2* offsets, UINT count,
                  int32_t code, D3DCOLOR colour, const D3DXVECTOR2& scale, const RECT& clip, float* advance,
                  const D3DFont::STransform* transform);
[[nodiscard]] HRESULT DrawGlyphQuads(float x, float y, const D3DXVECTOR2* offsets, UINT count, D3DCOLOR colour,
                       const D3DXVECTOR2& scale, const RECT& clip, D3DTexture* texture,
                       const D3DFont::STransform* transform, const RECTF& source);

// A reference to a font held by code that may outlive ReleaseAllFonts (an
// overlay, a balloon): it drops its reference only while the font still
// exists.
class font_ref {
public:
    font_ref() = default;
    explicit font_ref(D3DFont* font);
    font_ref(const font_ref&) = delete;
    font_ref& operator=(const font_ref&) = delete;
    ~font_ref() { reset(); }
    void reset(D3DFont* font = nullptr);
    // Null once ReleaseAllFonts has run since the font was taken.
    [[nodiscard]] D3DFont* get() const;

private:
    D3DFont* font_ = nullptr;
    uint64_t generation_ = 0;
};

// What a text drawn by D3DFont::Draw covers, for a check that no text spills
// out of its box or off the screen. Only the plain pass is reported: the
// stamps of an outline or a shadow (a draw at offsets) stay out of it.
struct DrawnTextInk {
    const char* begin;
    const char* end;
    RECT ink;        // the covered pixels, glyphs and icons, before clipping
    bool has_ink;    // false: nothing covered (white space, an empty text)
    RECT box;        // where the text must stay: the innermost text box, else the scissor
                     // rectangle and the viewport, else the target
    bool boxed;      // a box other than the target
    RECT target;     // the render target
};
using DrawnTextObserver = void (*)(const DrawnTextInk& drawn, void* context);
// A test control the program never calls: registers the observer (null:
// none); returns the previous one.
namespace font_testing {
std::pair<DrawnTextObserver, void*> SetDrawnTextObserver(DrawnTextObserver observer, void* context);
}  // namespace font_testing

// The box the texts drawn in this scope belong in (a menu's inside, a row):
// boxes nest, the innermost counts. Costs nothing unless an observer is set.
class TextBoxScope {
public:
    explicit TextBoxScope(const RECT& box);
    ~TextBoxScope();
    TextBoxScope(const TextBoxScope&) = delete;
    TextBoxScope& operator=(const TextBoxScope&) = delete;
};

// The pixels of their target that the text draws made while it is open may
// have changed: every glyph quad with its stamps and every icon, widened by
// a pixel each way for the rasteriser's rounding. Areas nest, and each
// gathers every draw made while it is open; empty (left >= right) when none
// drew. A text texture that keeps this beside its fill can put on the screen
// only the part of it that holds more than the fill.
class DrawnTextArea {
public:
    DrawnTextArea();
    ~DrawnTextArea();
    DrawnTextArea(const DrawnTextArea&) = delete;
    DrawnTextArea& operator=(const DrawnTextArea&) = delete;
    [[nodiscard]] const RECT& area() const { return area_; }
    // The font's drawing tells every quad it draws, in target pixels, while
    // an area is open.
    [[nodiscard]] static bool Gathering();
    static void Note(float left, float top, float right, float bottom);

private:
    RECT area_{};
};

// Widens `into` to hold `r` too; an empty rectangle (left >= right or
// top >= bottom) holds nothing.
void WidenToHold(RECT& into, const RECT& r);

// The covered texels of a locked rectangle of a glyph texture (a texel of no
// coverage is 0 in every glyph format): relative to its corner, empty when none.
RECT GlyphInk(const void* bits, int32_t pitch, int32_t width, int32_t height, D3DFORMAT format);

// For tests: the live fonts and shared objects, and the caches forgotten.
size_t LiveFontCount();
size_t LiveSharedObjectCount();
size_t RetiredSharedObjectCount();
void ResetFontCachesForTests();
