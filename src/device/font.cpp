/*
 * Builds fonts as glyph textures drawn by GDI+ and shares those textures between fonts of like
 * description. CreateD3DFont normalises a description and lists a font; D3DFont::Create then looks
 * for a live shared object, next for a retired one, and only then draws a new one. When the last
 * font leaves a shared object, its deleter may keep it for reuse instead of freeing it. FontLock
 * guards the font list, the shared objects' list and the retired list, and is entered again by
 * nested calls. GDI+ must be started before fonts are made.
 */
#include "device/font.h"

#include "device/d3d_app.h"
#include "device/font_desc.h"
#include "device/font_shared.h"
#include "device/texture.h"
#include "engine/log.h"
#include "engine/system.h"
#include "platform/win32.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

CRITICAL_SECTION* make_section() {
    auto* s = new CRITICAL_SECTION;
    InitializeCriticalSection(s);
    return s;
}

class section_guard {
public:
    explicit section_guard(CRITICAL_SECTION* s) : s_(s) { EnterCriticalSection(s_); }
    ~section_guard() { LeaveCriticalSection(s_); }
    section_guard(const section_guard&) = delete;
    section_guard& operator=(const section_guard&) = delete;

private:
    CRITICAL_SECTION* s_;
};

std::list<D3DFont*>& font_list() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new std::list<D3DFont*>;
    return *list;
}
std::vector<std::weak_ptr<D3DFont::SSharedObject>>& shared_object_list() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new std::vector<std::weak_ptr<D3DFont::SSharedObject>>;
    return *list;
}
// Counts the runs of ReleaseAllFonts, so that font_ref knows its font is gone.
uint64_t g_font_generation = 1;

// ---- GDI+ state ----
ULONG_PTR g_gdiplus_token = 0;
std::shared_ptr<Gdiplus::Bitmap> g_glyph_bitmap;
UINT g_glyph_bitmap_width = 0, g_glyph_bitmap_height = 0;

// The 28 bytes from height to pitch and family, in record order.
void numeric_bytes(const LOGFONTA& lf, uint8_t out[28]) {
    const int32_t values[5] = {lf.lfHeight, lf.lfWidth, lf.lfEscapement, lf.lfOrientation, lf.lfWeight};
    for (int i = 0; i < 5; ++i) {
        const auto v = static_cast<uint32_t>(values[i]);
        for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    const uint8_t bytes[8] = {lf.lfItalic,     lf.lfUnderline,     lf.lfStrikeOut, lf.lfCharSet,
                              lf.lfOutPrecision, lf.lfClipPrecision, lf.lfQuality,   lf.lfPitchAndFamily};
    std::memcpy(out + 20, bytes, 8);
}

// The face name up to its terminator (never beyond the 32 bytes).
std::string_view face_of(const LOGFONTA& lf) {
    return std::string_view(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
}

// Field by field, not a memory compare: bytes after the face name's terminator may differ between
// equal fonts. The two hashes below read the face through face_of as well, so keys that compare
// equal here hash alike.
bool same_logfont(const LOGFONTA& a, const LOGFONTA& b) {
    return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
           a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
           a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
           a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
           a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily && face_of(a) == face_of(b);
}

struct logfont_key_equal {
    bool operator()(const LOGFONTA& a, const LOGFONTA& b) const { return same_logfont(a, b); }
};

constexpr uint32_t kFnvBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 0x01000193u;

// FNV-1a over the face, then quality, weight and height mixed in. Fonts that differ only in
// another field, such as italic, share a hash and are told apart by logfont_key_equal.
struct gdiplus_font_hash {
    size_t operator()(const LOGFONTA& lf) const {
        uint32_t h = kFnvBasis;
        for (char c : face_of(lf)) h = (h ^ static_cast<uint8_t>(c)) * kFnvPrime;
        h ^= lf.lfQuality;
        h ^= static_cast<uint32_t>(lf.lfWeight);
        h ^= static_cast<uint32_t>(lf.lfHeight);
        return h;
    }
};

struct fixed_advance_hash {
    size_t operator()(const LOGFONTA& lf) const {
        uint8_t bytes[28];
        numeric_bytes(lf, bytes);
        uint32_t h = kFnvBasis;
        for (uint8_t b : bytes) h = (h ^ b) * kFnvPrime;
        for (char c : face_of(lf)) h = (h ^ static_cast<uint8_t>(c)) * kFnvPrime;
        return h;
    }
};

struct cached_gdiplus_font {
    std::shared_ptr<Gdiplus::Font> font;
    uint64_t last_use;  // the look-up that used it last
};
uint64_t g_gdiplus_font_lookups = 0;
std::unordered_map<LOGFONTA, cached_gdiplus_font, gdiplus_font_hash, logfont_key_equal>& gdiplus_fonts() {
    static std::unordered_map<LOGFONTA, cached_gdiplus_font, gdiplus_font_hash, logfont_key_equal> cache;
    return cache;
}

struct outline_entry {
    bool used = false;
    LOGFONTA logfont{};
    std::shared_ptr<const OUTLINETEXTMETRICA> metrics;
};
outline_entry g_outline[2];
int g_outline_last = 0;

std::unordered_map<LOGFONTA, int32_t, fixed_advance_hash, logfont_key_equal>& fixed_advances() {
    static std::unordered_map<LOGFONTA, int32_t, fixed_advance_hash, logfont_key_equal> cache;
    return cache;
}
std::map<int32_t, int32_t>& reference_ascents() {
    static std::map<int32_t, int32_t> cache;
    return cache;
}

}  // namespace

namespace font_shared {

IDirect3DTexture9* texture2d(D3DTexture* t) { return t ? static_cast<IDirect3DTexture9*>(t->texture) : nullptr; }

void release_texture(D3DTexture*& t) {
    if (t) t->Release();
    t = nullptr;
}

// Adds the whole copy as dirty and copies it into the video texture.
HRESULT refresh(D3DTexture* copy, D3DTexture* video) {
    if (!copy || !video || !copy->texture || !video->texture || !D3DApp::current_device()) return E_INVALIDARG;
    // UpdateTexture copies only the dirty part of its source, so without this mark texels written
    // earlier could stay behind.
    if (FAILED(texture2d(copy)->AddDirtyRect(nullptr))) return E_FAIL;
    return D3DApp::current_device()->UpdateTexture(copy->texture, video->texture);
}

// The character of a code as UTF-16 (the thread code page; 0 when it has none).
namespace {

int convert_to_wide(int32_t code, WCHAR out[2]) {
    // The low byte of the code comes first: code 0x6082 becomes the bytes 82 60, so a double-byte
    // character keeps its lead byte in the low half. Codes up to 255 convert as one byte.
    char bytes[2] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF)};
    return MultiByteToWideChar(CP_THREAD_ACP, MB_PRECOMPOSED, bytes, code > 255 ? 2 : 1, out, 2);
}

}  // namespace

// The same, remembered by code: a code that converts to one character keeps
// it, so that a glyph rasterised again needs no code page conversion. The
// thread code page never changes while the program runs.
int to_wide(int32_t code, WCHAR out[2]) {
    constexpr uint32_t kOne = 0x10000u, kOther = 0x20000u;  // 0: not converted yet
    // 65536 entries, all zero at first. A code converting to U+0041 is stored as 0x10041; one that
    // does not give exactly one character is marked kOther and converted anew on every call.
    static const std::unique_ptr<std::atomic<uint32_t>[]> known(new std::atomic<uint32_t>[0x10000]());
    if (code < 0 || code > 0xFFFF) return convert_to_wide(code, out);
    std::atomic<uint32_t>& entry = known[static_cast<size_t>(code)];
    // Relaxed order is enough, because an entry is one whole value that depends on no other
    // memory, and two threads racing on a code store the same one.
    const uint32_t seen = entry.load(std::memory_order_relaxed);
    if (seen & kOne) {
        out[0] = static_cast<WCHAR>(seen & 0xFFFFu);
        return 1;
    }
    const int n = convert_to_wide(code, out);
    if (!seen) entry.store(n == 1 ? kOne | out[0] : kOther, std::memory_order_relaxed);
    return n;
}

bool is_wide_space(WCHAR c) {
    // The no-break spaces U+00A0 and U+202F count as white space here, while the range from U+2000
    // stops at U+200A, so the zero-width space U+200B does not.
    return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The ink box of one character, in whole pixels: its character range, or the
// string's measured box when the range is empty (white space).
bool ink_box(Gdiplus::Graphics* graphics, const Gdiplus::Font* font, const Gdiplus::StringFormat* format, WCHAR c,
             Gdiplus::RectF* box) {
    const Gdiplus::RectF layout{0.0f, 0.0f, 4096.0f, 4096.0f};
    Gdiplus::Region region;
    // Needs a format with exactly one measurable range set, as D3DFont::Create sets up, since room
    // for one region is given.
    if (graphics->MeasureCharacterRanges(&c, 1, font, layout, format, 1, &region) != Gdiplus::Ok) return false;
    if (!region.IsEmpty(graphics)) return region.GetBounds(box, graphics) == Gdiplus::Ok;
    Gdiplus::RectF measured{};
    if (Gdiplus::GdipMeasureString(graphics, &c, 1, font, &layout, format, &measured, nullptr, nullptr) != Gdiplus::Ok)
        return false;
    *box = {0.0f, 0.0f, static_cast<float>(static_cast<int32_t>(measured.Width + 0.5f)),
            static_cast<float>(static_cast<int32_t>(measured.Height + 0.5f))};
    return true;
}

std::unique_ptr<Gdiplus::SolidBrush> g_white_brush, g_black_brush;

Gdiplus::SolidBrush* white_brush() { return g_white_brush.get(); }
Gdiplus::SolidBrush* black_brush() { return g_black_brush.get(); }

// Calls `measure` only on the first request for a font and remembers its answer, so the answer
// must depend on nothing but the LOGFONTA.
int32_t fixed_advance(const LOGFONTA& lf, int32_t (*measure)(const LOGFONTA&)) {
    auto& advances = fixed_advances();
    auto found = advances.find(lf);
    if (found == advances.end()) found = advances.emplace(lf, measure(lf)).first;
    return found->second;
}

}  // namespace font_shared

using namespace font_shared;

namespace {

// Face names compared as Shift-JIS text: ASCII letters without case, the
// trail byte of a double-byte character as it is.
bool same_face_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
        // A lead byte takes its trail byte with it. Trail bytes can lie in the range of ASCII
        // letters: 83 41 and 83 61 are different characters, yet folding case byte by byte would
        // make them equal. A lead byte at the very end makes the names unequal.
        if ((x >= 0x81 && x <= 0x9F) || (x >= 0xE0 && x <= 0xFC)) {
            if (x != y || i + 1 >= a.size() || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

HRESULT log_create_failure(HRESULT hr) {
    DebugPrintA("%s: %s", "D3DFont::Create", GetErrorText(static_cast<DWORD>(hr)));
    return hr;
}

// Formats a texture name; the face is the description's, never read beyond its 32 bytes.
std::string texture_name(const char* pattern, const D3DFont::SDesc& d, bool with_width) {
    // The copy ends the face for %s even when all 32 bytes are used. `with_width` must match the
    // pattern: two numbers after the face when true, one when false.
    const std::string face(face_of(d.logfont));
    return with_width ? platform::format(pattern, face.c_str(), static_cast<int>(d.logfont.lfWidth),
                                         static_cast<int>(d.logfont.lfHeight))
                      : platform::format(pattern, face.c_str(), static_cast<int>(d.logfont.lfHeight));
}

}  // namespace

// ---- locks ----

CRITICAL_SECTION* FontLock() {
    // Made at first use and never deleted, so fonts released while the program ends can still
    // enter it. A critical section lets its owner enter again, which the nested guards in this
    // code need.
    static CRITICAL_SECTION* s = make_section();
    return s;
}

CRITICAL_SECTION* GdiPlusLock() {
    static CRITICAL_SECTION* s = make_section();
    return s;
}

// ---- GDI+ ----

const char* GdiPlusStatusText(int status) {
    // Indexed by the GDI+ status value, 0 to 21, so the order must stay that of the Status
    // enumeration.
    static const char* const texts[] = {"Ok",
                                        "Generic Error",
                                        "Invalid Parameter",
                                        "Out Of Memory",
                                        "Object Busy",
                                        "Insufficient Buffer",
                                        "Not Implemented",
                                        "Win32 Error",
                                        "Wrong State",
                                        "Aborted",
                                        "File Not Found",
                                        "Value Overflow",
                                        "Access Denied",
                                        "Unknown Image Format",
                                        "Font Family Not Found",
                                        "Font Style Not Found",
                                        "Not True Type Font",
                                        "Unsupported Gdiplus Version",
                                        "Gdiplus Not Initialized",
                                        "Property Not Found",
                                        "Property Not Supported",
                                        "Profile Not Found"};
    if (status < 0 || status >= static_cast<int>(std::size(texts))) return "Unknown Status";
    return texts[status];
}

bool GdiPlusStartUp() {
    section_guard guard(GdiPlusLock());
    // Only the call that really starts GDI+ gets true; false covers both a failure and GDI+
    // already running.
    if (g_gdiplus_token) return false;
    Gdiplus::GdiplusStartupInput input;
    const Gdiplus::Status status = Gdiplus::GdiplusStartup(&g_gdiplus_token, &input, nullptr);
    if (status != Gdiplus::Ok) {
        g_gdiplus_token = 0;
        DebugPrintA("%s: %s", "GDIPLUS::Initialize", GdiPlusStatusText(status));
        return false;
    }
    g_white_brush = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(0xFFFFFFFFu));
    g_black_brush = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(0xFF000000u));
    return true;
}

// The GDI+ objects kept here go before GdiplusShutdown, since none may be freed afterwards; the
// same holds for fonts and bitmaps that callers still share. Without a start the token is 0 and
// the shutdown is skipped.
void GdiPlusShutDown() {
    section_guard guard(GdiPlusLock());
    g_white_brush.reset();
    g_black_brush.reset();
    gdiplus_fonts().clear();
    g_glyph_bitmap.reset();
    g_glyph_bitmap_width = g_glyph_bitmap_height = 0;
    if (g_gdiplus_token) Gdiplus::GdiplusShutdown(g_gdiplus_token);
    g_gdiplus_token = 0;
}

// The bitmap may be larger than asked and still hold earlier drawing, so a caller clears and reads
// only its own part. It grows with spare room: a request of 301 by 240 rounds the width to 304 and
// makes 336 by 272. When the new bitmap fails, the old one stays and null is returned.
std::shared_ptr<Gdiplus::Bitmap> GetGlyphBitmap(UINT width, UINT height) {
    if (!g_glyph_bitmap || g_glyph_bitmap_width < width || g_glyph_bitmap_height < height) {
        const UINT w4 = (width + 3u) & ~3u;
        const UINT w = std::max(w4 + 32u, 256u), h = std::max(height + 32u, 256u);
        auto bitmap = std::make_shared<Gdiplus::Bitmap>(static_cast<INT>(w), static_cast<INT>(h),
                                                        Gdiplus::PixelFormat16bppRGB565);
        if (bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
        g_glyph_bitmap = std::move(bitmap);
        g_glyph_bitmap_width = w;
        g_glyph_bitmap_height = h;
    }
    return g_glyph_bitmap;
}

std::shared_ptr<Gdiplus::Font> GetGdiplusFont(const D3DFont::SDesc& desc) {
    auto& cache = gdiplus_fonts();
    // One font leaves before the look-up when more than 32 are held, so the cache peaks at 33. The
    // victim is the one with the smallest last_use, which hits renew as well.
    if (cache.size() > 32) {
        auto oldest = std::min_element(cache.begin(), cache.end(), [](const auto& a, const auto& b) {
            return a.second.last_use < b.second.last_use;
        });
        cache.erase(oldest);
    }
    auto it = cache.find(desc.logfont);
    if (it == cache.end()) {
        LOGFONTA lf = desc.logfont;
        // To GDI a negative height means the character height, a positive one the cell height with
        // its internal leading. The cache key keeps the caller's own sign.
        lf.lfHeight = -std::abs(lf.lfHeight);
        HDC dc = GetDC(nullptr);
        Gdiplus::GpFont* made = nullptr;
        const Gdiplus::Status status = Gdiplus::GdipCreateFontFromLogfontA(dc, &lf, &made);
        ReleaseDC(nullptr, dc);
        if (status != Gdiplus::Ok || !made) return nullptr;
        it = cache.emplace(desc.logfont, cached_gdiplus_font{std::shared_ptr<Gdiplus::Font>(made, Gdiplus::GdipDeleteFont), 0})
                 .first;
    }
    it->second.last_use = ++g_gdiplus_font_lookups;
    return it->second.font;
}

// Null for a font without outlines. The height is negated first, and the cache compares that
// negated form, so a caller passes a positive height to ask for character height. Failures are not
// remembered and are tried again next time.
std::shared_ptr<const OUTLINETEXTMETRICA> GetOutlineMetrics(LOGFONTA logfont) {
    logfont.lfHeight = -logfont.lfHeight;
    for (int k = 0; k < 2; ++k) {
        const int i = k == 0 ? g_outline_last : 1 - g_outline_last;
        if (g_outline[i].used && same_logfont(g_outline[i].logfont, logfont)) return g_outline[i].metrics;
    }
    HFONT font = CreateFontIndirectA(&logfont);
    if (!font) return nullptr;
    HDC dc = GetDC(nullptr);
    std::shared_ptr<OUTLINETEXTMETRICA> metrics;
    if (dc) {
        HGDIOBJ old = SelectObject(dc, font);
        const UINT size = GetOutlineTextMetricsA(dc, 0, nullptr);
        if (size >= sizeof(OUTLINETEXTMETRICA)) {
            metrics = std::make_shared<OUTLINETEXTMETRICA>();
            if (GetOutlineTextMetricsA(dc, size, metrics.get()) == 0) metrics.reset();
        }
        // A font still selected into a DC cannot be deleted, so the old one goes back before
        // DeleteObject.
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
    }
    DeleteObject(font);
    if (!metrics) return nullptr;
    // A hit does not move g_outline_last, so the entry replaced is the one filled earlier, even if
    // it was just read.
    const int other = 1 - g_outline_last;
    g_outline[other] = {true, logfont, metrics};
    g_outline_last = other;
    return metrics;
}

// How far the text must move so that its baseline meets that of the default font: the difference
// of the ascents at the same height. With 22 for the default and 19 for this font the result is 3.
// It is 0 for the default face itself, for a zero height, and when there is no default font or its
// metrics or this font's cannot be read.
int32_t CalcBaselineOffset(const D3DFont::SDesc& desc) {
    const int32_t height = desc.logfont.lfHeight;
    if (height == 0) return 0;
    const D3DFont::SDesc* reference = DefaultFontDesc();
    if (!reference) return 0;
    const std::string face(face_of(desc.logfont)), reference_face(face_of(reference->logfont));
    if (same_face_nocase(face, reference_face)) return 0;
    auto& ascents = reference_ascents();
    auto it = ascents.find(height);
    if (it == ascents.end()) {
        LOGFONTA lf = reference->logfont;
        lf.lfHeight = height;
        // The same half-height width that CreateD3DFont gives a font without one. The cache is
        // keyed by height alone, so its entries hold only while the default font stays the same.
        lf.lfWidth = std::max(1, height / 2);
        auto metrics = GetOutlineMetrics(lf);
        it = ascents.emplace(height, metrics ? metrics->otmTextMetrics.tmAscent : 0).first;
    }
    if (it->second == 0) return 0;
    auto own = GetOutlineMetrics(desc.logfont);
    return own ? it->second - own->otmTextMetrics.tmAscent : 0;
}

int32_t CalcFontBaselineOffset(D3DFont::SDesc desc) {
    if (desc.logfont.lfWidth == 0) desc.logfont.lfWidth = std::max(1, desc.logfont.lfHeight / 2);
    return CalcBaselineOffset(desc);
}

namespace {

// A shared object whose last font went, with the device its textures belong
// to and what they hold, oldest first. Never destroyed: a font released while
// the program ends may still come here (it finds no device and is deleted).
struct retired_object {
    std::unique_ptr<D3DFont::SSharedObject> object;
    IDirect3DDevice9Ex* owner = nullptr;
    DWORD misc_caps = 0, max_width = 0;  // what chose its formats and ANSI size
    size_t bytes = 0;
};
// Limits on what is kept: with 4 MB per object, four fill the 16 MB exactly and stay, and a fifth
// pushes the oldest out.
constexpr size_t kRetiredObjects = 8;
constexpr size_t kRetiredBytes = size_t{16} << 20;

std::vector<retired_object>& retired_objects() {
    static auto* list = new std::vector<retired_object>;
    return *list;
}

// empty_glyph_cache turns texel positions into byte offsets with this, so a format that is not 2
// bytes wide needs its own case.
size_t texel_bytes(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8:
        case D3DFMT_A4L4: return 1;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_A2B10G10R10: return 4;
        default: return 2;
    }
}

size_t texture_bytes(const D3DTexture* t) {
    return t ? size_t{t->texture_width} * t->texture_height * texel_bytes(t->format) : 0;
}

bool textures_intact(const D3DFont::SSharedObject& s) {
    for (const D3DTexture* t : {s.ansi_copy, s.glyph_copy, s.ansi_texture, s.glyph_texture})
        if (t && !t->texture) return false;
    return s.ansi_texture || s.glyph_texture;
}

// The deleter of every shared object: a fully built one is kept while the
// device that made its textures lasts.
void retire_shared_object(D3DFont::SSharedObject* s) {
    if (!s) return;
    section_guard guard(FontLock());
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    // An object whose build failed, or was given up because a match was found, never had
    // `complete` set and is deleted at once.
    if (!s->complete || !d || !textures_intact(*s)) {
        delete s;
        return;
    }
    const size_t bytes = texture_bytes(s->ansi_copy) + texture_bytes(s->glyph_copy) +
                         texture_bytes(s->ansi_texture) + texture_bytes(s->glyph_texture);
    auto& list = retired_objects();
    const D3DCAPS9& caps = D3DApp::instance()->caps;
    list.push_back({std::unique_ptr<D3DFont::SSharedObject>(s), d, caps.PrimitiveMiscCaps, caps.MaxTextureWidth, bytes});
    size_t total = 0;
    for (const retired_object& r : list) total += r.bytes;
    // Erasing runs the object's destructor, which enters FontLock again but leaves this list
    // alone. An object above 16 MB by itself empties the list, itself included.
    while (!list.empty() && (list.size() > kRetiredObjects || total > kRetiredBytes)) {
        total -= list.front().bytes;
        list.erase(list.begin());
    }
}

// Whether two objects are built alike from their descriptions.
bool same_build(const D3DFont::SSharedObject& a, const D3DFont::SSharedObject& b) {
    return a.desc.flags == b.desc.flags && a.desc.vertical_offset == b.desc.vertical_offset &&
           same_logfont(a.desc.logfont, b.desc.logfont) && a.baseline_offset == b.baseline_offset &&
           a.rendering_hint == b.rendering_hint && a.gamma_percent == b.gamma_percent;
}

// Back to the glyph cache of a new object: every slot free and every cell a
// glyph was written into clear (texel 0 is no coverage in every format), the
// rest of the texture never having been written. The video texture is read
// only through a slot, after the copy has gone into it whole.
bool empty_glyph_cache(D3DFont::SSharedObject& s) {
    D3DTexture* target = s.glyph_copy ? s.glyph_copy : s.glyph_texture;
    const bool written = std::any_of(s.slots.begin(), s.slots.end(), [](const D3DFont::SGlyph& g) {
        return g.rect.right > g.rect.left && g.rect.bottom > g.rect.top;
    });
    if (written) {
        IDirect3DTexture9* t = texture2d(target);
        D3DLOCKED_RECT locked{};
        if (!t || FAILED(t->LockRect(0, &locked, nullptr, 0))) return false;
        const size_t size = texel_bytes(target->format);
        for (const D3DFont::SGlyph& g : s.slots) {
            const RECT& r = g.rect;
            if (r.right <= r.left || r.bottom <= r.top) continue;
            // Row by row, because the pitch may exceed the width; with 2-byte texels a cell at
            // left 48 starts 96 bytes into its row.
            for (LONG y = r.top; y < r.bottom; ++y)
                std::memset(static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch +
                                static_cast<ptrdiff_t>(r.left) * static_cast<ptrdiff_t>(size),
                            0, static_cast<size_t>(r.right - r.left) * size);
        }
        t->UnlockRect(0);
    }
    s.slots.assign(s.slot_count, D3DFont::SGlyph{0, {0, 0, 0, 0}, 0.0f, {0, 0, 0, 0}});
    s.ages.assign(s.slot_count, 0);
    s.update_pending = false;
    if (s.glyph_copy) texture2d(s.glyph_copy)->AddDirtyRect(nullptr);
    return true;
}

// A kept object built as `wanted` would be with textures of `texture_size`
// on this device, listed again as a new one would be; null when none.
// The caller holds FontLock.
std::shared_ptr<D3DFont::SSharedObject> take_retired(const D3DFont::SSharedObject& wanted, UINT texture_size) {
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    if (!d) return nullptr;
    const D3DCAPS9& caps = D3DApp::instance()->caps;
    auto& list = retired_objects();
    // Newest first. The texture size must match exactly here, unlike with a live object in
    // D3DFont::Create, where a larger one will do.
    for (auto it = list.end(); it != list.begin();) {
        --it;
        if (it->owner != d || it->misc_caps != caps.PrimitiveMiscCaps || it->max_width != caps.MaxTextureWidth ||
            it->object->texture_size != texture_size || !same_build(*it->object, wanted))
            continue;
        std::unique_ptr<D3DFont::SSharedObject> object = std::move(it->object);
        list.erase(it);
        // The object has already left the list, so when it turns out unusable it is freed on
        // return and the caller builds a new one.
        if (!textures_intact(*object) || !empty_glyph_cache(*object)) return nullptr;
        std::shared_ptr<D3DFont::SSharedObject> shared(object.release(), retire_shared_object);
        // Its earlier weak entry expired with the last font and cannot come back, so the new owner
        // needs a fresh one.
        shared_object_list().push_back(shared);
        return shared;
    }
    return nullptr;
}

}  // namespace

void ReleaseRetiredFontObjects() {
    section_guard guard(FontLock());
    // Taken out first: an object's destructor takes the lock again.
    std::vector<retired_object> gone;
    // `gone` is declared after the guard, so the objects are destroyed before the lock is left.
    gone.swap(retired_objects());
}

size_t RetiredSharedObjectCount() {
    section_guard guard(FontLock());
    return retired_objects().size();
}

// ---- fonts ----

D3DFont::SSharedObject::~SSharedObject() {
    section_guard guard(FontLock());
    release_texture(ansi_copy);
    release_texture(glyph_copy);
    release_texture(ansi_texture);
    release_texture(glyph_texture);
    ansi_table.clear();
    ansi_ink.clear();
    slots.clear();
    ages.clear();
}

HRESULT CreateD3DFont(D3DFont** out, D3DFont::SDesc* desc, UINT texture_size) {
    *out = nullptr;
    // The flags outside create_mask are kept per font and not in the shared object, so fonts that
    // differ only in them can still share one.
    const uint32_t draw_flags = desc->flags & ~D3DFont::create_mask;
    desc->flags &= D3DFont::create_mask;
    LOGFONTA& lf = desc->logfont;
    // Widened to 64 bits because the lowest 32-bit value has no positive counterpart; it becomes
    // INT32_MAX here.
    lf.lfHeight = static_cast<LONG>(std::min<int64_t>(std::abs(static_cast<int64_t>(lf.lfHeight)), INT32_MAX));
    if (lf.lfWidth == 0) lf.lfWidth = std::max(1, lf.lfHeight / 2);
    // Only two qualities remain, so requests that differ merely in a smoothing variant meet in
    // same_build.
    if (lf.lfQuality != NONANTIALIASED_QUALITY) lf.lfQuality = ANTIALIASED_QUALITY;
    if (desc->flags & D3DFont::create_detect) {
        // Detection is resolved to plain flags before the object is built, so the flag itself
        // never reaches the comparison of builds.
        desc->flags &= ~D3DFont::create_detect;
        if (!(desc->flags & D3DFont::create_proportional)) {
            auto metrics = GetOutlineMetrics(lf);
            // Despite its name, TMPF_FIXED_PITCH is set for a variable-pitch font, so this branch
            // is for proportional faces.
            if (metrics && (metrics->otmTextMetrics.tmPitchAndFamily & TMPF_FIXED_PITCH))
                desc->flags |= D3DFont::create_no_ansi | D3DFont::create_proportional;
        }
    }
    if (texture_size == 0) {
        const float height = static_cast<float>(lf.lfHeight);
        if (desc->flags & (D3DFont::create_no_ansi | D3DFont::create_proportional)) {
            // Height 24 gives 1.46, cut to 1, so 512 texels; height 40 gives 2.1, so 1024; the
            // limit is 2048.
            const int n = std::clamp(static_cast<int>(height / 25.0f + 0.5f), 1, 4);
            texture_size = static_cast<UINT>(n) * 512u;
        } else {
            const int n = std::clamp(static_cast<int>(height / 20.0f + 0.6f), 1, 8);
            texture_size = static_cast<UINT>(n) * 256u;
        }
    }
    auto* font = new (std::nothrow) D3DFont;
    if (!font) return E_OUTOFMEMORY;
    {
        section_guard guard(FontLock());
        font_list().push_back(font);
        font->refcount = 1;
    }
    *out = font;
    // `*out` is already set, so after a failed build the caller still holds a listed font and its
    // one reference.
    return D3DFont::Create(font, desc, texture_size, draw_flags);
}

HRESULT CreateD3DFontVariant(D3DFont** out, const LOGFONTA* logfont, UINT texture_size, uint32_t flags) {
    D3DFont::SDesc desc{*logfont, 0.0f, flags};
    return CreateD3DFont(out, &desc, texture_size);
}

namespace {

// The ANSI characters' texture: laid out on the smallest square they fit,
// drawn on a bitmap and converted into the texture. Without it (a failure)
// the font draws those characters from its glyph cells.
void make_ansi_texture(D3DFont::SSharedObject& s, Gdiplus::Graphics& graphics, const Gdiplus::Font* gdi_font,
                       const Gdiplus::StringFormat& format, bool anti_aliased) {
    HRESULT hr = S_OK;
    // The layout doubles its square until the characters fit, but never
    // beyond the largest texture the device makes.
    const auto largest = static_cast<int32_t>(std::clamp<DWORD>(D3DApp::instance()->caps.MaxTextureWidth, 128, 4096));
    int32_t size = 128;
    // This first pass has no brush and serves to find a size; the second one below draws with the
    // white brush on the bitmap. A failure other than D3DERR_MOREDATA ends the search.
    while ((hr = LayoutAnsiGlyphs(size, size, &graphics, gdi_font, &format, nullptr, &s)) ==
               D3DERR_MOREDATA &&
           size < largest)
        size *= 2;
    if (SUCCEEDED(hr)) hr = CreateGlyphTextures(&s.ansi_texture, &s.ansi_copy, size, size, anti_aliased);
    if (SUCCEEDED(hr)) {
        // The names are for the logs: a texture that could not take one
        // still draws.
        static_cast<void>(s.ansi_texture->SetName(texture_name("ANSI:%s(%d)", s.desc, false).c_str()));
        if (s.ansi_copy)
            static_cast<void>(s.ansi_copy->SetName(texture_name("ANSI(Tmp):%s(%d)", s.desc, false).c_str()));
        std::shared_ptr<Gdiplus::Bitmap> bitmap = GetGlyphBitmap(static_cast<UINT>(size), static_cast<UINT>(size));
        hr = bitmap ? S_OK : E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) {
            Gdiplus::Graphics on_bitmap(bitmap.get());
            on_bitmap.SetTextRenderingHint(static_cast<Gdiplus::TextRenderingHint>(s.rendering_hint));
            on_bitmap.SetPageUnit(Gdiplus::UnitPixel);
            on_bitmap.SetPageScale(1.0f);
            s.ansi_height = 0;
            // Wipes what an earlier use of the shared bitmap left in this square; the glyphs are
            // then drawn white on black.
            if (on_bitmap.FillRectangle(g_black_brush.get(), 0, 0, size, size) != Gdiplus::Ok) hr = E_FAIL;
            if (SUCCEEDED(hr))
                hr = LayoutAnsiGlyphs(size, size, &on_bitmap, gdi_font, &format, g_white_brush.get(), &s);
            on_bitmap.Flush();
        }
        Gdiplus::BitmapData bits{};
        const Gdiplus::Rect all{0, 0, size, size};
        if (SUCCEEDED(hr) && bitmap->LockBits(&all, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat16bppRGB565,
                                              &bits) != Gdiplus::Ok)
            hr = E_FAIL;
        if (SUCCEEDED(hr)) {
            D3DTexture* target = s.ansi_copy ? s.ansi_copy : s.ansi_texture;
            D3DLOCKED_RECT locked{};
            hr = texture2d(target)->LockRect(0, &locked, nullptr, 0);
            if (SUCCEEDED(hr)) {
                hr = ConvertGlyphPixels(bits.Scan0, bits.Stride, static_cast<UINT>(size), static_cast<UINT>(size),
                                        locked.pBits, locked.Pitch, target->format, s.gamma_percent);
                if (SUCCEEDED(hr)) record_ansi_ink(s, locked, target->format);
                texture2d(target)->UnlockRect(0);
            }
            bitmap->UnlockBits(&bits);
        }
        if (SUCCEEDED(hr) && s.ansi_copy) hr = refresh(s.ansi_copy, s.ansi_texture);
    }
    // With both textures gone, Create sees no ansi_texture, measures the characters itself and
    // makes glyph cells even for an ANSI font. A half-filled texture must not stay, or Create
    // would take it as usable.
    if (FAILED(hr)) {
        release_texture(s.ansi_texture);
        release_texture(s.ansi_copy);
    }
}

}  // namespace

HRESULT D3DFont::Create(D3DFont* font, const SDesc* desc, UINT texture_size, uint32_t draw_flags) {
    // Becomes the font's object at once, but is dropped again if the search below finds a match.
    // Its deleter then sees `complete` unset and frees it.
    std::shared_ptr<SSharedObject> shared(new SSharedObject, retire_shared_object);
    font->shared = shared;
    SSharedObject& s = *shared;
    s.desc = *desc;
    if (s.desc.logfont.lfQuality == NONANTIALIASED_QUALITY) {
        s.rendering_hint = Gdiplus::TextRenderingHintSingleBitPerPixelGridFit;
        s.gamma_percent = 0;
    } else {
        s.desc.logfont.lfQuality = ANTIALIASED_QUALITY;
        s.rendering_hint = Gdiplus::TextRenderingHintAntiAlias;
        if (s.desc.logfont.lfWeight >= 600) {
            s.gamma_percent = 0;
        } else {
            // The percent grows with height: 25 or less gives 60, 30 gives 80, and from 35 on g
            // reaches 1 and the percent is 0, as for bold text.
            const float g = static_cast<float>(std::max(0, s.desc.logfont.lfHeight - 25)) / 10.0f * 0.4f + 0.6f;
            s.gamma_percent = g >= 1.0f ? 0 : static_cast<int32_t>(std::max(g, 0.6f) * 100.0f);
        }
    }
    // Computed before the search because same_build compares it too.
    s.baseline_offset = CalcBaselineOffset(s.desc);
    font->draw_flags = draw_flags;

    {
        section_guard guard(FontLock());
        bool expired = false;
        for (const auto& entry : shared_object_list()) {
            auto other = entry.lock();
            if (!other) {
                expired = true;
                continue;
            }
            if (same_build(*other, s) && other->texture_size >= texture_size) {
                font->shared = std::move(other);
                return S_OK;
            }
        }
        // Pruned after the loop, since erasing inside it would break the iteration; a match
        // returns earlier and leaves the expired entries for a later call.
        if (expired) std::erase_if(shared_object_list(), [](const auto& w) { return w.expired(); });
        if (auto kept = take_retired(s, texture_size)) {
            font->shared = std::move(kept);
            return S_OK;
        }
    }

    s.texture_size = texture_size;
    std::shared_ptr<Gdiplus::Font> gdi_font = GetGdiplusFont(s.desc);
    HDC dc = GetDC(nullptr);
    Gdiplus::Graphics graphics(dc);
    Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoFontFallback);
    const Gdiplus::CharacterRange range{0, 1};
    format.SetMeasurableCharacterRanges(1, &range);
    // Each exit from here on goes through this, so the DC is given back on success and failure
    // alike, and failures are logged in one place.
    auto finish = [&](HRESULT hr) {
        ReleaseDC(nullptr, dc);
        return FAILED(hr) ? log_create_failure(hr) : hr;
    };
    if (!gdi_font || graphics.GetLastStatus() != Gdiplus::Ok) return finish(E_FAIL);
    graphics.SetTextRenderingHint(static_cast<Gdiplus::TextRenderingHint>(s.rendering_hint));
    graphics.SetPageUnit(Gdiplus::UnitPixel);
    graphics.SetPageScale(1.0f);
    s.ansi_table.assign(95, RECT{0, 0, 0, 0});
    const bool anti_aliased = s.desc.logfont.lfQuality != NONANTIALIASED_QUALITY;

    if (!(s.desc.flags & create_no_ansi)) make_ansi_texture(s, graphics, gdi_font.get(), format, anti_aliased);

    int32_t tallest = 0;
    bool measured_table = false;
    if (!s.ansi_texture) {
        measured_table = true;
        for (int c = 0x20; c <= 0x7E; ++c) {
            Gdiplus::RectF box{};
            if (!ink_box(&graphics, gdi_font.get(), &format, static_cast<WCHAR>(c), &box)) continue;
            const auto w = static_cast<int32_t>(box.Width + 0.5f), h = static_cast<int32_t>(box.Height + 0.5f);
            // Only the size matters without a texture, so the rectangle starts at 0,0. A box of
            // 10.4 by 18.6 becomes 12 by 19, two columns wider than the rounded ink. A character
            // that cannot be measured keeps its empty rectangle.
            s.ansi_table[static_cast<size_t>(c - 0x20)] = {0, 0, w + 2, h};
            tallest = std::max(tallest, h);
        }
        s.ansi_height = std::max(s.ansi_height, tallest);
    }

    // An ANSI font that has its own character texture needs no glyph cells; every other font gets
    // them.
    if (!(s.desc.logfont.lfCharSet == ANSI_CHARSET && s.ansi_texture)) {
        const HRESULT hr = CreateGlyphTextures(&s.glyph_texture, &s.glyph_copy, texture_size, texture_size, anti_aliased);
        if (FAILED(hr)) return finish(hr);
        // The names are for the logs: a texture that could not take one still draws.
        static_cast<void>(s.glyph_texture->SetName(texture_name("SJIS:%s(%d,%d)", s.desc, true).c_str()));
        if (s.glyph_copy)
            static_cast<void>(s.glyph_copy->SetName(texture_name("SJIS(Tmp):%s(%d,%d)", s.desc, true).c_str()));
        const LOGFONTA& lf = s.desc.logfont;
        if (gdi_font->GetUnit() == Gdiplus::UnitWorld) {
            // Adding 0.99 before the cut rounds up, so 24.3 becomes 25 and a fraction of a pixel
            // still gets its column.
            s.cell_width = static_cast<int32_t>(gdi_font->GetSize() + 0.99f);
            s.cell_height = std::max(measured_table ? tallest : 0,
                                     static_cast<int32_t>(gdi_font->GetHeight(&graphics) + 0.99f));
        } else {
            s.cell_width = lf.lfWidth ? lf.lfWidth * 2 : lf.lfHeight;
            s.cell_height = std::max(tallest, static_cast<int32_t>(lf.lfHeight));
        }
        if (lf.lfWeight >= 600) ++s.cell_width;
        // Slanted glyphs lean sideways, so the cell widens by a quarter of the width of two
        // spaces: 4 pixels when they measure 16.
        if (lf.lfItalic) {
            Gdiplus::RectF layout{0, 0, 4096, 4096}, box{};
            if (Gdiplus::GdipMeasureString(&graphics, u"  ", 2, gdi_font.get(), &layout, &format, &box, nullptr,
                                           nullptr) == Gdiplus::Ok)
                s.cell_width += static_cast<int32_t>(0.25f * box.Width);
        }
        const auto size = static_cast<int32_t>(texture_size);
        // Whole cells only: a 512 texture with cells 25 wide and 26 high holds 20 by 19, so 380.
        // The test keeps a zero size out of the division.
        if (s.cell_width > 0 && s.cell_height > 0)
            s.slot_count = static_cast<uint32_t>((size / s.cell_width) * (size / s.cell_height));
        s.slots.assign(s.slot_count, SGlyph{0, {0, 0, 0, 0}, 0.0f, {0, 0, 0, 0}});
        s.ages.assign(s.slot_count, 0);
        s.ansi_height = std::max(s.ansi_height, s.cell_height);
    }

    {
        section_guard guard(FontLock());
        // Set and listed last, under the lock, so another font can only find an object that is
        // fully built.
        s.complete = true;
        shared_object_list().push_back(shared);
    }
    return finish(S_OK);
}

// Leaves the count and the font's own memory to the caller. Dropping `shared` may run
// retire_shared_object, which takes FontLock itself.
void D3DFont::Release(D3DFont* font) {
    {
        section_guard guard(FontLock());
        font->user_icons.reset();
        font_list().remove(font);
    }
    font->shared.reset();
}

void smart_ptr::releaser_t::operator()(D3DFont* font) const {
    if (!font) return;
    if (--font->refcount == 0) {
        D3DFont::Release(font);
        delete font;
    }
}

void ReleaseAllFonts() {
    section_guard guard(FontLock());
    while (!font_list().empty()) {
        D3DFont* font = font_list().front();
        // A font with more references comes round again as the front until its count is used up,
        // so fonts go whatever their holders.
        if (--font->refcount <= 0) {
            D3DFont::Release(font);
            delete font;
        }
    }
    ++g_font_generation;
    // Comes after the loop, because releasing the fonts may have just put their objects into the
    // retired list.
    ReleaseRetiredFontObjects();
    ReleaseUserIconTexture();
    UserIconMap().clear();
}

void FontResetCallback(int, int, void*) {
    section_guard guard(FontLock());
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    for (const auto& entry : shared_object_list()) {
        auto s = entry.lock();
        if (!s) continue;
        auto pair = [d](D3DTexture* copy, D3DTexture* video) {
            if (!copy || !copy->texture) return;
            texture2d(copy)->AddDirtyRect(nullptr);
            if (d && video && video->texture) d->UpdateTexture(copy->texture, video->texture);
        };
        pair(s->ansi_copy, s->ansi_texture);
        pair(s->glyph_copy, s->glyph_texture);
        s->update_pending = false;
    }
}

font_ref::font_ref(D3DFont* font) { reset(font); }

// Takes over the caller's reference and adds none. After ReleaseAllFonts the old pointer leads to
// freed memory, so it is dropped without being touched.
void font_ref::reset(D3DFont* font) {
    if (font_ && generation_ == g_font_generation) smart_ptr::releaser_t()(font_);
    font_ = font;
    generation_ = g_font_generation;
}

D3DFont* font_ref::get() const { return generation_ == g_font_generation ? font_ : nullptr; }

size_t LiveFontCount() {
    section_guard guard(FontLock());
    return font_list().size();
}

size_t LiveSharedObjectCount() {
    section_guard guard(FontLock());
    // Expired entries stay in the list until a search in Create prunes them, so the length alone
    // could count too many.
    return static_cast<size_t>(std::count_if(shared_object_list().begin(), shared_object_list().end(),
                                             [](const auto& w) { return !w.expired(); }));
}

// Live fonts, the scratch bitmap and the table in to_wide stay as they are.
void ResetFontCachesForTests() {
    gdiplus_fonts().clear();
    g_outline[0] = g_outline[1] = outline_entry{};
    g_outline_last = 0;
    fixed_advances().clear();
    reference_ascents().clear();
}
