// The GDI+ stand-in: as much of GDI+ as the font rasteriser calls, on the
// faces of platform/gdi/gdi_face.h.
//
// Promises:
//   - GdiplusStartup must run before any object is made; objects made before
//     it, or after GdiplusShutdown, report GdiplusNotInitialized.
//   - Text is laid out on one line, as GDI+ lays out a string in a layout
//     rectangle: each line carries a padding of one sixth of the em on
//     either side, so a string measures its advances plus a third of the em;
//     trailing white space is not measured; the line is as high as the
//     face's ascent plus descent and its baseline lies an ascent below the
//     top. Character ranges measure the cells of their characters (an empty
//     region for white space).
//   - DrawString draws white-on-black coverage with the brush's colour over
//     what is there; rendering hint 1 (single bit per pixel, grid fitted)
//     draws without anti-aliasing and with whole-pixel advances, every other
//     hint anti-aliased.
//   - Graphics made on a device context measure only, and drawing on them
//     fails with InvalidParameter, unless the context has a drawing surface
//     bound (platform::gdi::bind_surface: an owner-drawn control being
//     drawn): then they draw into it. Page unit and scale are kept but every
//     length is in pixels (pixel unit, scale 1 are what callers set).
//   - Bitmaps hold 16-bit 5-6-5 pixels only.
//
// Main thread only.
#pragma once

#include "platform/gdi/gdi_face.h"
#include "platform/gdi/gdi_font.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Gdiplus {

using REAL = float;
using ARGB = DWORD;
using PixelFormat = INT;

enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
    ProfileNotFound = 21,
};

enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4, UnitDocument = 5, UnitMillimeter = 6 };

enum TextRenderingHint {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5,
};

constexpr PixelFormat PixelFormat16bppRGB565 = 0x00021005;

enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };

constexpr INT StringFormatFlagsNoFontFallback = 0x00000400;

struct GdiplusStartupInput {
    UINT GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output);
void GdiplusShutdown(ULONG_PTR token);

class Color {
public:
    explicit Color(ARGB argb = 0xFF000000u) : value_(argb) {}
    ARGB GetValue() const { return value_; }

private:
    ARGB value_;
};

struct Rect {
    INT X, Y, Width, Height;
};
struct RectF {
    REAL X, Y, Width, Height;
};
struct CharacterRange {
    INT First, Length;
};
struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;
    Gdiplus::PixelFormat PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

class Graphics;

class Brush {
public:
    virtual ~Brush() = default;
    Status GetLastStatus() const { return status_; }

protected:
    Status status_ = Ok;
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& colour);
    ARGB colour() const { return colour_; }

private:
    ARGB colour_;
};

class Font {
public:
    Font(HDC dc, const LOGFONTA* logfont);
    Status GetLastStatus() const { return status_; }
    Unit GetUnit() const { return UnitWorld; }
    // The em height.
    REAL GetSize() const;
    // The line spacing in pixels on `graphics`.
    REAL GetHeight(const Graphics* graphics) const;
    Status GetLogFontA(const Graphics* graphics, LOGFONTA* out) const;

    const LOGFONTA& logfont() const { return logfont_; }
    // The face and size the logical font stands for (anti-aliased).
    const platform::gdi::font_spec& spec() const { return spec_; }

private:
    LOGFONTA logfont_{};
    platform::gdi::font_spec spec_;
    Status status_ = Ok;
};

class StringFormat {
public:
    explicit StringFormat(INT flags = 0);
    Status SetMeasurableCharacterRanges(INT count, const CharacterRange* ranges);
    INT GetMeasurableCharacterRangeCount() const { return static_cast<INT>(ranges_.size()); }
    INT GetFormatFlags() const { return flags_; }
    Status GetLastStatus() const { return status_; }

    const std::vector<CharacterRange>& ranges() const { return ranges_; }

private:
    INT flags_;
    std::vector<CharacterRange> ranges_;
    Status status_ = Ok;
};

class Region {
public:
    BOOL IsEmpty(const Graphics* graphics) const;
    Status GetBounds(RectF* bounds, const Graphics* graphics) const;

    bool empty = true;
    RectF bounds{0, 0, 0, 0};
};

class Bitmap {
public:
    Bitmap(INT width, INT height, PixelFormat format);
    Status GetLastStatus() const { return status_; }
    UINT GetWidth() const { return width_; }
    UINT GetHeight() const { return height_; }
    Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data);
    Status UnlockBits(BitmapData* data);

    uint16_t* row(INT y) { return pixels_.data() + static_cast<size_t>(y) * stride_; }

private:
    UINT width_ = 0, height_ = 0;
    size_t stride_ = 0;  // in pixels
    std::vector<uint16_t> pixels_;
    bool locked_ = false;
    Status status_ = Ok;
};

class Graphics {
public:
    explicit Graphics(HDC dc);
    explicit Graphics(Bitmap* bitmap);
    Status GetLastStatus() const { return status_; }

    Status SetTextRenderingHint(TextRenderingHint hint);
    TextRenderingHint GetTextRenderingHint() const { return hint_; }
    Status SetPageUnit(Unit unit);
    Status SetPageScale(REAL scale);
    Status FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height);
    Status DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                      const StringFormat* format, const Brush* brush);
    Status MeasureCharacterRanges(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                                  const StringFormat* format, INT count, Region* regions) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                         const StringFormat* format, RectF* box, INT* fitted, INT* lines) const;
    void Flush() {}

private:
    Bitmap* bitmap_ = nullptr;
    TextRenderingHint hint_ = TextRenderingHintSystemDefault;
    Unit unit_ = UnitDisplay;
    REAL scale_ = 1.0f;
    Status status_ = Ok;
};

// The flat calls the rasteriser uses beside the classes.
using GpFont = Font;
using GpGraphics = Graphics;
using GpStringFormat = StringFormat;
Status GdipCreateFontFromLogfontA(HDC dc, const LOGFONTA* logfont, GpFont** font);
Status GdipDeleteFont(GpFont* font);
Status GdipMeasureString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                         const RectF* layout, const GpStringFormat* format, RectF* box, INT* fitted, INT* lines);

}  // namespace Gdiplus

namespace platform::gdi {
// Graphics made on `dc` draw into `surface` until it is unbound; the
// surface must outlive the binding. Binding null unbinds.
void bind_surface(HDC dc, Gdiplus::Bitmap* surface);

// The glyphs DrawString on `graphics` would draw for `text` in `layout`, in
// order, each with the place of its first pixel (x right, y down from the
// drawing's origin): DrawString blends their coverage in the brush's colour
// over what is there; a caller that composes them itself needs no bitmap.
// The visitor runs under the faces' lock: it must not measure or draw text.
// Fails where DrawString fails for the graphics, text or font, and then
// before any glyph.
using placed_glyph_visitor = void (*)(int32_t x, int32_t y, const glyph_view& glyph, void* context);
Gdiplus::Status string_glyphs(const Gdiplus::Graphics& graphics, const WCHAR* text, INT length,
                              const Gdiplus::Font* font, const Gdiplus::RectF& layout, placed_glyph_visitor visit,
                              void* context);
}  // namespace platform::gdi
