/*
 * Lays out, measures and draws single-line text, and fills rectangles, into 16-bit 5-6-5 bitmaps
 * held in memory. GdiplusStartup sets a running flag that object constructors read once, storing
 * the outcome in a status that later calls consult. Drawing and measuring share the same helpers:
 * text is decoded to code points, the font's spec is adjusted to the graphics' rendering hint, and
 * the pen starts a sixth of an em inside the layout. DrawString places nothing itself but passes a
 * blending visitor to string_glyphs, so a caller with its own visitor gets the same positions. A
 * device context reaches a bitmap only through the map that bind_surface fills, which must happen
 * before the Graphics is made.
 */
#include "platform/gdi/gdiplus.h"

#include "platform/gdi/gdi_face.h"
#include "platform/gdi/gdi_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace Gdiplus {
namespace {

// Read when objects are constructed, not on later calls, so an object made while this was true
// keeps its Ok status after shutdown.
bool g_running = false;
ULONG_PTR g_token = 0;
// The bitmaps are not owned here. A Graphics copies the pointer when it is constructed, so
// rebinding or unbinding a context does not redirect one that already exists.
std::map<HDC, Bitmap*> g_surfaces;

bool is_space(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 ||
           c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// A negative length means the text ends at a null character. That path reads through the pointer,
// so callers rule out null text first.
size_t text_length(const WCHAR* text, INT length) {
    return length < 0 ? std::char_traits<char16_t>::length(text) : static_cast<size_t>(length);
}

// The character at text[i] (a surrogate pair is one), with i moved past it.
char32_t next_code_point(const WCHAR* text, size_t n, size_t& i) {
    char32_t c = text[i++];
    // Only a high surrogate followed by a low one within the length is joined; a lone half is
    // returned as it stands. For example 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i < n && text[i] >= 0xDC00 && text[i] < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    }
    return c;
}

std::vector<char32_t> code_points(const WCHAR* text, INT length) {
    std::vector<char32_t> out;
    if (!text) return out;
    const size_t n = text_length(text, length);
    out.reserve(n);
    for (size_t i = 0; i < n;) out.push_back(next_code_point(text, n, i));
    return out;
}

// A Font stores its spec with mono off because the choice belongs to the graphics, not the font.
// The flag is set on a copy, so one font can serve graphics with different hints; null graphics
// means anti-aliased.
platform::gdi::font_spec spec_for(const Font* font, const Graphics* graphics) {
    platform::gdi::font_spec spec = font->spec();
    spec.mono = graphics && graphics->GetTextRenderingHint() == TextRenderingHintSingleBitPerPixelGridFit;
    return spec;
}

float line_height(const platform::gdi::font_spec& spec) {
    const platform::gdi::face_metrics m = platform::gdi::vertical_metrics(spec);
    return m.ascent + m.descent;
}

}  // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void*) {
    if (!token || !input) return InvalidParameter;
    if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
    // A flag and not a count: a single GdiplusShutdown clears it however many startups came
    // before, and the token passed there is not looked at.
    g_running = true;
    *token = ++g_token;
    return Ok;
}

void GdiplusShutdown(ULONG_PTR) { g_running = false; }

SolidBrush::SolidBrush(const Color& colour) : colour_(colour.GetValue()) {
    if (!g_running) status_ = GdiplusNotInitialized;
}

Font::Font(HDC, const LOGFONTA* logfont) {
    if (!g_running) {
        status_ = GdiplusNotInitialized;
    } else if (!logfont) {
        status_ = InvalidParameter;
    } else {
        // The record is kept whole so that GetLogFontA can hand it back, while measuring and
        // drawing use only the spec derived from it here.
        logfont_ = *logfont;
        spec_ = platform::gdi::spec_of(logfont_, false);
    }
}

REAL Font::GetSize() const { return spec_.em_y; }

REAL Font::GetHeight(const Graphics* graphics) const { return line_height(spec_for(this, graphics)); }

// Writes the record even when the font failed to construct; it is then all zeros, and the returned
// status tells the caller so.
Status Font::GetLogFontA(const Graphics*, LOGFONTA* out) const {
    if (!out) return InvalidParameter;
    *out = logfont_;
    return status_;
}

StringFormat::StringFormat(INT flags) : flags_(flags) {
    if (!g_running) status_ = GdiplusNotInitialized;
}

Status StringFormat::SetMeasurableCharacterRanges(INT count, const CharacterRange* ranges) {
    // A count of 0 is accepted with null ranges and clears the list. More than 32 gives
    // ValueOverflow; a negative count, or a missing array for a positive one, gives
    // InvalidParameter.
    if (count < 0 || count > 32 || (count && !ranges)) return count > 32 ? ValueOverflow : InvalidParameter;
    ranges_.assign(ranges, ranges + count);
    return Ok;
}

BOOL Region::IsEmpty(const Graphics*) const { return empty ? TRUE : FALSE; }

Status Region::GetBounds(RectF* out, const Graphics*) const {
    if (!out) return InvalidParameter;
    *out = empty ? RectF{0, 0, 0, 0} : bounds;
    return Ok;
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
    if (!g_running) {
        status_ = GdiplusNotInitialized;
    } else if (width <= 0 || height <= 0 || format != PixelFormat16bppRGB565) {
        status_ = InvalidParameter;
    } else {
        width_ = static_cast<UINT>(width);
        height_ = static_cast<UINT>(height);
        // Rounds the width up to an even number of pixels: a width of 5 gives 6 pixels (12 bytes),
        // and a width of 4 stays 4.
        stride_ = (width_ + 1u) & ~size_t{1};  // rows of whole 4-byte words
        pixels_.assign(stride_ * height_, 0);
    }
}

Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data) {
    if (status_ != Ok) return status_;
    if (!data || format != PixelFormat16bppRGB565 || (flags & ImageLockModeUserInputBuf)) return InvalidParameter;
    // One lock at a time: a second LockBits fails until UnlockBits has run, even for a different
    // rectangle.
    if (locked_) return WrongState;
    Rect r = rect ? *rect : Rect{0, 0, static_cast<INT>(width_), static_cast<INT>(height_)};
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || static_cast<UINT>(r.X + r.Width) > width_ ||
        static_cast<UINT>(r.Y + r.Height) > height_)
        return InvalidParameter;
    data->Width = static_cast<UINT>(r.Width);
    data->Height = static_cast<UINT>(r.Height);
    // stride_ counts pixels but callers step in bytes, hence two per pixel. It is the stride of
    // the whole bitmap, also when only part of it is locked.
    data->Stride = static_cast<INT>(stride_ * 2);
    data->PixelFormat = format;
    // Points straight into the bitmap's own storage, so writes show at once and the pointer is
    // good only while the bitmap lives.
    data->Scan0 = row(r.Y) + r.X;
    data->Reserved = 0;
    locked_ = true;
    return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data) {
    if (!data) return InvalidParameter;
    if (!locked_) return WrongState;
    // Nothing is copied back, because the caller wrote into the real pixels; releasing the lock is
    // the whole job.
    locked_ = false;
    return Ok;
}

Graphics::Graphics(HDC dc) {
    if (!g_running) {
        status_ = GdiplusNotInitialized;
    } else if (!dc) {
        // A context that is not null but has no surface bound falls through both branches: the
        // status stays Ok and bitmap_ stays null. Measuring then works, while FillRectangle and
        // DrawString refuse on the null bitmap.
        status_ = InvalidParameter;
    } else if (const auto it = g_surfaces.find(dc); it != g_surfaces.end()) {
        bitmap_ = it->second;
        if (bitmap_->GetLastStatus() != Ok) status_ = InvalidParameter;
    }
}

// The bitmap is borrowed and must outlive this object.
Graphics::Graphics(Bitmap* bitmap) : bitmap_(bitmap) {
    if (!g_running) status_ = GdiplusNotInitialized;
    else if (!bitmap || bitmap->GetLastStatus() != Ok) status_ = InvalidParameter;
}

Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
    if (hint < TextRenderingHintSystemDefault || hint > TextRenderingHintClearTypeGridFit) return InvalidParameter;
    hint_ = hint;
    return status_;
}

Status Graphics::SetPageUnit(Unit unit) {
    if (unit == UnitWorld) return InvalidParameter;
    unit_ = unit;
    return status_;
}

Status Graphics::SetPageScale(REAL scale) {
    // Written as a negated comparison so that NaN is refused along with zero and negative scales.
    if (!(scale > 0.0f)) return InvalidParameter;
    scale_ = scale;
    return status_;
}

namespace {

// Drops the low bits of each channel: (255, 128, 0) becomes 31, 32, 0, packed as 0xFC00.
uint16_t pack565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// 5 and 6 bits of a channel to 8.
template <uint32_t Max> struct expand_table {
    uint8_t to8[Max + 1];
    constexpr expand_table() : to8() {
        // Scales instead of shifting so that the largest value reaches a full 255: for 5 bits, 31
        // gives 255 and 16 gives 131. Without that, blending over white would darken it.
        for (uint32_t i = 0; i <= Max; ++i) to8[i] = static_cast<uint8_t>(i * 255 / Max);
    }
};
constexpr expand_table<31> kExpand5;
constexpr expand_table<63> kExpand6;

// `over` with one colour and a coverage (0-255) onto 5-6-5 pixels; the
// colour is taken apart once for all the pixels it blends.
class blender {
public:
    explicit blender(ARGB colour)
        : alpha_(colour >> 24), r1_((colour >> 16) & 0xFF), g1_((colour >> 8) & 0xFF), b1_(colour & 0xFF) {}
    void operator()(uint16_t& pixel, uint32_t coverage) const {
        // Combines the brush's alpha with the glyph's coverage into one weight: alpha 128 at
        // coverage 100 gives 12800 / 255 = 50.
        const uint32_t a = alpha_ == 255 ? coverage : coverage * alpha_ / 255;
        if (a == 0) return;
        if (a == 255) {  // the colour alone: (c * 255 + 127) / 255 is c
            pixel = pack565(r1_, g1_, b1_);
            return;
        }
        const uint32_t r0 = kExpand5.to8[(pixel >> 11) & 0x1F], g0 = kExpand6.to8[(pixel >> 5) & 0x3F],
                       b0 = kExpand5.to8[pixel & 0x1F];
        // Adding 127 before dividing rounds to the nearest value. White at weight 128 over black
        // gives (32640 + 127) / 255 = 128 per channel.
        pixel = pack565((r1_ * a + r0 * (255 - a) + 127) / 255, (g1_ * a + g0 * (255 - a) + 127) / 255,
                        (b1_ * a + b0 * (255 - a) + 127) / 255);
    }

private:
    uint32_t alpha_, r1_, g1_, b1_;
};

}  // namespace

Status Graphics::FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height) {
    if (status_ != Ok) return status_;
    // The cast yields null for a null brush as well as for one of another kind, so the test below
    // covers both.
    const auto* solid = dynamic_cast<const SolidBrush*>(brush);
    if (!solid || width < 0 || height < 0) return InvalidParameter;
    if (!bitmap_) return InvalidParameter;
    const ARGB c = solid->colour();
    // Clips to the bitmap in 64 bits, so that x + width cannot overflow an INT. With x = -5 and
    // width 20, columns 0 to 14 are filled.
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{x} + width, bitmap_->GetWidth());
    const int64_t y1 = std::min<int64_t>(int64_t{y} + height, bitmap_->GetHeight());
    const uint16_t opaque = pack565((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    const blender blend(c);
    for (int64_t py = y0; py < y1; ++py) {
        uint16_t* row = bitmap_->row(static_cast<INT>(py));
        if ((c >> 24) == 0xFF) {
            // A rectangle wholly outside the bitmap leaves x1 below x0, and std::fill must not be
            // given a reversed range.
            if (x1 > x0) std::fill(row + x0, row + x1, opaque);
        } else {
            for (int64_t px = x0; px < x1; ++px) blend(row[px], 255);
        }
    }
    return Ok;
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                            const StringFormat*, const Brush* brush) {
    if (status_ != Ok) return status_;
    const auto* solid = dynamic_cast<const SolidBrush*>(brush);
    if (!text || !font || !solid || !bitmap_) return InvalidParameter;
    // The visitor is a plain function pointer and cannot capture, so the bitmap and blender travel
    // through the context pointer. They can live on the stack because they are needed only during
    // the call.
    struct target_t {
        Bitmap* bitmap;
        blender blend;
    } target{bitmap_, blender(solid->colour())};
    return platform::gdi::string_glyphs(
        *this, text, length, font, layout,
        [](int32_t gx, int32_t gy, const platform::gdi::glyph_view& glyph, void* context) {
            auto& t = *static_cast<target_t*>(context);
            if (!glyph.buffer) return;
            // The glyph's columns and rows that fall on the bitmap.
            const int32_t x0 = static_cast<int32_t>(std::clamp<int64_t>(-int64_t{gx}, 0, glyph.width));
            // Using x0 as the lower bound keeps the span from going negative when the glyph lies
            // right of the bitmap. On a bitmap 100 wide, a 10-wide glyph at 95 draws columns 0 to
            // 4, and one at -3 draws columns 3 to 9.
            const int32_t x1 = static_cast<int32_t>(
                std::clamp<int64_t>(int64_t{t.bitmap->GetWidth()} - gx, x0, glyph.width));
            const int32_t y0 = static_cast<int32_t>(std::clamp<int64_t>(-int64_t{gy}, 0, glyph.rows));
            const int32_t y1 = static_cast<int32_t>(
                std::clamp<int64_t>(int64_t{t.bitmap->GetHeight()} - gy, y0, glyph.rows));
            for (int32_t y = y0; y < y1; ++y) {
                uint16_t* row = t.bitmap->row(static_cast<INT>(int64_t{gy} + y));
                const uint8_t* coverage = glyph.buffer + static_cast<ptrdiff_t>(y) * glyph.pitch;
                if (glyph.mono) {
                    for (int32_t x = x0; x < x1; ++x) {
                        // Mono glyphs hold eight pixels to a byte, leftmost in the highest bit:
                        // column 10 is byte 1, mask 0x20.
                        if (coverage[x >> 3] & (0x80 >> (x & 7))) t.blend(row[int64_t{gx} + x], 255);
                    }
                } else {
                    for (int32_t x = x0; x < x1; ++x) t.blend(row[int64_t{gx} + x], coverage[x]);
                }
            }
        },
        &target);
}

Status Graphics::MeasureCharacterRanges(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                                        const StringFormat* format, INT count, Region* regions) const {
    if (status_ != Ok) return status_;
    // The caller's array needs an entry for each range set on the format, since the loop below
    // writes one region per range.
    if (!text || !font || !format || !regions || count < format->GetMeasurableCharacterRangeCount())
        return InvalidParameter;
    const platform::gdi::font_spec spec = spec_for(font, this);
    const float height = line_height(spec);
    // Ranges index this decoded list, so a surrogate pair counts as one position, not two.
    const std::vector<char32_t> chars = code_points(text, length);
    for (size_t i = 0; i < format->ranges().size(); ++i) {
        const CharacterRange r = format->ranges()[i];
        Region& out = regions[i];
        out = Region{};
        // Stops at the first range that does not fit the text; regions before it are already
        // filled in, and this one is left empty.
        if (r.First < 0 || r.Length < 0 || static_cast<size_t>(r.First) + static_cast<size_t>(r.Length) > chars.size())
            return InvalidParameter;
        // The same starting point as in string_glyphs, so the measured cells line up with the
        // drawn glyphs. An em of 24 starts the pen 4 pixels in.
        float pen = layout.X + spec.em_y / 6.0f;
        for (INT k = 0; k < r.First; ++k) pen += platform::gdi::advance(spec, chars[static_cast<size_t>(k)]);
        float width = 0.0f;
        bool ink = false;
        for (INT k = r.First; k < r.First + r.Length; ++k) {
            const char32_t c = chars[static_cast<size_t>(k)];
            if (!is_space(c)) ink = true;
            width += platform::gdi::advance(spec, c);
        }
        // One visible character is enough to make the region non-empty, and the width then
        // includes any white space in the range, trailing white space too.
        if (ink) {
            out.empty = false;
            out.bounds = {pen, layout.Y, width, height};
        }
    }
    return Ok;
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                               const StringFormat*, RectF* box, INT* fitted, INT* lines) const {
    if (status_ != Ok) return status_;
    if (!text || !font || !box) return InvalidParameter;
    if (font->GetLastStatus() != Ok) return font->GetLastStatus();
    const platform::gdi::font_spec spec = spec_for(font, this);
    const size_t n = text_length(text, length);
    // The advances up to the last character that is not white space, added
    // in order: white space is added only once something follows it.
    float width = 0.0f;
    // Set to n when no white space is pending. For "a b " the space at 1 is added once b is
    // reached, and the one at 3 stays pending and is never added.
    size_t spaces_from = n;  // the first of the white space not yet added
    for (size_t i = 0; i < n;) {
        const size_t at = i;
        const char32_t c = next_code_point(text, n, i);
        if (is_space(c)) {
            spaces_from = std::min(spaces_from, at);
            continue;
        }
        for (size_t k = spaces_from; k < at;) width += platform::gdi::advance(spec, next_code_point(text, n, k));
        spaces_from = n;
        width += platform::gdi::advance(spec, c);
    }
    *box = {layout.X, layout.Y, 0.0f, 0.0f};
    if (n > 0) {
        // Two paddings of a sixth of the em, one for each side: 8 pixels for an em of 24. Text of
        // white space alone still gets this width and one line, while empty text gets a zero box
        // and no lines.
        box->Width = width + spec.em_y / 3.0f;
        box->Height = line_height(spec);
    }
    // Counts UTF-16 units, trailing white space included. The layout's size does not limit it, as
    // nothing is wrapped or cut off.
    if (fitted) *fitted = static_cast<INT>(n);
    if (lines) *lines = n > 0 ? 1 : 0;
    return Ok;
}

Status GdipCreateFontFromLogfontA(HDC dc, const LOGFONTA* logfont, GpFont** font) {
    if (!font) return InvalidParameter;
    *font = nullptr;
    if (!g_running) return GdiplusNotInitialized;
    if (!dc || !logfont) return InvalidParameter;
    // The constructor reports failure through its status, so a failed font is deleted here and the
    // caller's pointer stays null. On success the caller owns the font and releases it with
    // GdipDeleteFont.
    auto* made = new Font(dc, logfont);
    if (made->GetLastStatus() != Ok) {
        const Status status = made->GetLastStatus();
        delete made;
        return status;
    }
    *font = made;
    return Ok;
}

Status GdipDeleteFont(GpFont* font) {
    if (!font) return InvalidParameter;
    delete font;
    return Ok;
}

Status GdipMeasureString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                         const RectF* layout, const GpStringFormat* format, RectF* box, INT* fitted, INT* lines) {
    // The layout is passed on by reference and so must be checked here; MeasureString checks text,
    // font and box itself.
    if (!graphics || !layout) return InvalidParameter;
    return graphics->MeasureString(text, length, font, *layout, format, box, fitted, lines);
}

}  // namespace Gdiplus

namespace platform::gdi {

void bind_surface(HDC dc, Gdiplus::Bitmap* surface) {
    if (!dc) return;
    // Replaces any earlier binding of the same context.
    if (surface) Gdiplus::g_surfaces[dc] = surface;
    else Gdiplus::g_surfaces.erase(dc);
}

Gdiplus::Status string_glyphs(const Gdiplus::Graphics& graphics, const WCHAR* text, INT length,
                              const Gdiplus::Font* font, const Gdiplus::RectF& layout, placed_glyph_visitor visit,
                              void* context) {
    // A missing bitmap is no failure here, so a Graphics that only measures can still supply glyph
    // positions; DrawString makes its own bitmap check.
    if (graphics.GetLastStatus() != Gdiplus::Ok) return graphics.GetLastStatus();
    if (!text || !font || !visit) return Gdiplus::InvalidParameter;
    if (font->GetLastStatus() != Gdiplus::Ok) return font->GetLastStatus();
    const font_spec spec = Gdiplus::spec_for(font, &graphics);
    const float baseline = layout.Y + vertical_metrics(spec).ascent;
    struct placing_t {
        placed_glyph_visitor visit;
        void* context;
        // The baseline is rounded once for the whole line, so the glyphs all sit on the same pixel
        // row; pen_x is rewritten before each glyph.
        int32_t pen_x, baseline_y;  // whole pixels
    } placing{visit, context, 0, static_cast<int32_t>(std::floor(baseline + 0.5f))};
    float pen = layout.X + spec.em_y / 6.0f;
    const size_t n = Gdiplus::text_length(text, length);
    for (size_t i = 0; i < n;) {
        const char32_t c = Gdiplus::next_code_point(text, n, i);
        if (!Gdiplus::is_space(c)) {
            // Glyphs sit on whole pixels: the pen's position rounds to the nearest.
            placing.pen_x = static_cast<int32_t>(std::floor(pen + 0.5f));
            view_glyph(
                spec, c,
                [](const glyph_view& glyph, void* p) {
                    const auto& at = *static_cast<const placing_t*>(p);
                    // left moves the glyph right from the pen, and top is its height above the
                    // baseline, subtracted because y grows downwards.
                    at.visit(at.pen_x + glyph.left, at.baseline_y - glyph.top, glyph, at.context);
                },
                &placing);
        }
        // The pen itself stays fractional, so rounding errors do not add up: from 0 with advances
        // of 7.4, glyphs land at 0, 7 and 15. The last character's advance is skipped, as nothing
        // is placed after it.
        if (i < n) pen += advance(spec, c);
    }
    return Gdiplus::Ok;
}

}  // namespace platform::gdi
