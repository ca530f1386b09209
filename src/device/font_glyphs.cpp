#include "device/font.h"

#include "device/d3d_app.h"
#include "device/font_desc.h"
#include "device/font_shared.h"
#include "device/texture.h"
#include "engine/log.h"
#include "engine/system.h"
#include "platform/win32.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

// Glyph textures: the cells a font's glyphs are rasterised into, and the
// texel formats they are written in.

using namespace font_shared;

HRESULT CreateGlyphTextures(D3DTexture** video, D3DTexture** copy, UINT width, UINT height, bool anti_aliased) {
    *video = nullptr;
    *copy = nullptr;
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    if (!d) return E_FAIL;
    std::vector<D3DFORMAT> formats;
    if (D3DApp::instance()->caps.PrimitiveMiscCaps & D3DPMISCCAPS_PERSTAGECONSTANT) formats.push_back(D3DFMT_A8);
    if (anti_aliased) {
        formats.insert(formats.end(), {D3DFMT_A8L8, D3DFMT_A4L4});
    } else {
        formats.insert(formats.end(), {D3DFMT_A4L4, D3DFMT_A8L8});
    }
    formats.insert(formats.end(), {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8, D3DFMT_A2B10G10R10, D3DFMT_A1R5G5B5});

    auto make = [&](DWORD usage, D3DFORMAT format, D3DPOOL pool, D3DTexture** out) -> HRESULT {
        D3DTexture* t = nullptr;
        HRESULT hr = D3DTexture::CreateEmpty(width, height, usage, format, pool, &t);
        if (FAILED(hr)) return hr;
        D3DSURFACE_DESC desc{};
        if (FAILED(texture2d(t)->GetLevelDesc(0, &desc)) || desc.Format != format) {
            t->Release();
            return D3DERR_WRONGTEXTUREFORMAT;
        }
        *out = t;
        return S_OK;
    };
    HRESULT hr = E_FAIL;
    for (D3DFORMAT format : formats) {
        hr = make(0, format, D3DPOOL_DEFAULT, video);
        if (SUCCEEDED(hr)) {
            hr = make(0, format, D3DPOOL_SYSTEMMEM, copy);
            if (SUCCEEDED(hr)) {
                texture2d(*copy)->AddDirtyRect(nullptr);
                return S_OK;
            }
        }
        release_texture(*video);
        release_texture(*copy);
        hr = make(D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT, video);
        if (SUCCEEDED(hr)) return hr;
    }
    return hr;
}

namespace {

// The texel each 6-bit coverage becomes in one glyph format through one gamma.
struct glyph_texels {
    uint32_t texel[64];
    int size = 0;  // bytes a texel
    // One-byte texels: the table as bytes, for looking sixteen up at a time.
    alignas(16) uint8_t bytes[64] = {};
};

// Tables for every format and gamma met so far: a font keeps its setting, so
// the table is made once, not for every glyph.
const glyph_texels* texels_for(D3DFORMAT format, int32_t gamma_percent) {
    int bits = 0, size = 0;
    switch (format) {
        case D3DFMT_A8R8G8B8: bits = 6, size = 4; break;
        case D3DFMT_A8: bits = 6, size = 1; break;
        case D3DFMT_A8L8:
        case D3DFMT_A8R3G3B2: bits = 6, size = 2; break;
        case D3DFMT_A4R4G4B4: bits = 4, size = 2; break;
        case D3DFMT_A4L4: bits = 4, size = 1; break;
        case D3DFMT_A2B10G10R10: bits = 2, size = 4; break;
        case D3DFMT_A1R5G5B5: bits = 1, size = 2; break;
        default: return nullptr;
    }
    // The table asked for last on this thread (tables are never freed).
    thread_local const glyph_texels* last = nullptr;
    thread_local D3DFORMAT last_format{};
    thread_local int32_t last_gamma = 0;
    if (last && last_format == format && last_gamma == gamma_percent) return last;
    static std::mutex lock;
    static std::map<std::pair<D3DFORMAT, int32_t>, glyph_texels> tables;
    std::lock_guard guard(lock);
    auto [it, added] = tables.try_emplace({format, gamma_percent});
    glyph_texels& t = it->second;
    last = &t;
    last_format = format;
    last_gamma = gamma_percent;
    if (!added) return &t;
    // Coverage (6 bits of green) to the alpha the format keeps, through the gamma.
    const uint32_t levels = 1u << bits;
    t.size = size;
    t.texel[0] = 0;
    for (uint32_t c = 1; c < 64; ++c) {
        uint32_t cb = c >> (6 - bits);
        if (gamma_percent != 0) {
            const double mapped = std::pow(static_cast<double>(cb) / levels, gamma_percent / 100.0) * levels;
            cb = std::min(levels - 1, static_cast<uint32_t>(mapped));
        }
        switch (format) {
            case D3DFMT_A8R8G8B8: t.texel[c] = ((cb * 4 + 3) << 24) | 0xFFFFFFu; break;
            case D3DFMT_A8: t.texel[c] = cb * 4 + 3; break;
            case D3DFMT_A8L8:
            case D3DFMT_A8R3G3B2: t.texel[c] = ((cb * 4 + 3) << 8) | 0xFFu; break;
            case D3DFMT_A4R4G4B4: t.texel[c] = (cb << 12) | 0x0FFFu; break;
            case D3DFMT_A4L4: t.texel[c] = (cb << 4) | 0xFu; break;
            case D3DFMT_A2B10G10R10: t.texel[c] = (cb << 30) | 0x3FFFFFFFu; break;
            default: t.texel[c] = (cb << 15) | 0x7FFFu; break;
        }
    }
    if (size == 1) std::transform(t.texel, t.texel + 64, t.bytes, [](uint32_t v) { return static_cast<uint8_t>(v); });
    return &t;
}

template <int Size>
void convert_rows(const glyph_texels& t, const void* source, int32_t source_stride, UINT width, UINT height,
                  void* dest, int32_t dest_pitch) {
    for (UINT y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(source) +
                                                           static_cast<ptrdiff_t>(y) * source_stride);
        uint8_t* out = static_cast<uint8_t*>(dest) + static_cast<ptrdiff_t>(y) * dest_pitch;
        for (UINT x = 0; x < width; ++x) {
            const uint32_t v = t.texel[(in[x] >> 5) & 0x3F];
            uint8_t* p = out + static_cast<size_t>(x) * Size;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(p, &v, Size);
            } else {
                for (int b = 0; b < Size; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
            }
        }
    }
}

// A locked cell of a glyph texture that one glyph is written into as texels:
// what the 5-6-5 drawing and ConvertGlyphPixels make of one white glyph on a
// black cell (drawn over black, a coverage keeps its top six bits), in one
// pass over the cell.
struct glyph_cell {
    uint8_t* bits;
    int32_t pitch;
    int32_t width, height;
    const glyph_texels* texels;
    bool written = false;
};

template <int Size>
void put_texel(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, Size);
    } else {
        for (int b = 0; b < Size; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
    }
}

// Zero texels [from, to) of a row: cells are narrow, so a loop of stores
// beats a call.
template <int Size>
void clear_texels(uint8_t* row, int32_t from, int32_t to) {
    for (int32_t x = from; x < to; ++x) put_texel<Size>(row + static_cast<ptrdiff_t>(x) * Size, 0u);
}

template <int Size>
void clear_cell(glyph_cell& cell) {
    for (int32_t y = 0; y < cell.height; ++y) clear_texels<Size>(cell.bits + static_cast<ptrdiff_t>(y) * cell.pitch, 0, cell.width);
    cell.written = true;
}

// Where a glyph lands in a cell of one-byte texels: its rows [y0, y1) at
// cell row gy + the glyph's, its columns [x0, x1) at cell columns
// [left, right); `table` is the format's 64 texels.
struct byte_cell_rows {
    const uint8_t* table;
    int32_t gy, x0, x1, y0, y1, left, right;
};

#if defined(__x86_64__)
// Whether the processor looks bytes up in a register sixteen at a time
// (every x86-64 processor of the last fifteen years). Asked while statics
// are made, so the processor is read first.
const bool kShuffles = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));

// Sixteen coverages to texels through the table's four quarters: the 6-bit
// coverage's low four bits pick within a quarter, its top two the quarter.
__attribute__((target("ssse3"), always_inline)) inline __m128i texels16(const __m128i (&quarters)[4], __m128i c) {
    const __m128i within = _mm_and_si128(_mm_srli_epi16(c, 2), _mm_set1_epi8(0x0F));
    const __m128i which = _mm_and_si128(_mm_srli_epi16(c, 6), _mm_set1_epi8(0x03));
    auto quarter = [&](int q) __attribute__((target("ssse3"), always_inline)) {
        const __m128i in_quarter = _mm_cmpeq_epi8(which, _mm_set1_epi8(static_cast<char>(q)));
        return _mm_and_si128(in_quarter, _mm_shuffle_epi8(quarters[q], within));
    };
    return _mm_or_si128(_mm_or_si128(quarter(0), quarter(1)), _mm_or_si128(quarter(2), quarter(3)));
}

// The glyph written into a cell of one-byte texels, sixteen at a time: its
// coverage through the table where it lands, every other texel 0. False,
// with nothing written, where the processor cannot.
__attribute__((target("ssse3"))) bool write_byte_cell(const glyph_cell& cell, const platform::gdi::glyph_view& glyph,
                                                     const byte_cell_rows& r) {
    if (!kShuffles) return false;
    const auto* table = reinterpret_cast<const __m128i*>(r.table);
    const __m128i quarters[4] = {_mm_load_si128(table), _mm_load_si128(table + 1), _mm_load_si128(table + 2),
                                 _mm_load_si128(table + 3)};
    const int32_t n = r.x1 - r.x0;
    for (int32_t y = 0; y < cell.height; ++y) {
        uint8_t* out = cell.bits + static_cast<ptrdiff_t>(y) * cell.pitch;
        // The whole row clear first, sixteen at a time (the last sixteen may
        // overlap the ones before), then the glyph's texels over it.
        if (cell.width >= 16) {
            for (int32_t x = 0; x + 16 <= cell.width; x += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_setzero_si128());
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + cell.width - 16), _mm_setzero_si128());
        } else {
            std::memset(out, 0, static_cast<size_t>(cell.width));
        }
        const int64_t row = int64_t{y} - r.gy;
        if (row < r.y0 || row >= r.y1 || n <= 0) continue;
        const uint8_t* coverage = glyph.buffer + static_cast<ptrdiff_t>(row) * glyph.pitch + r.x0;
        uint8_t* p = out + r.left;
        if (n >= 16) {
            for (int32_t x = 0; x + 16 <= n; x += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x),
                                 texels16(quarters, _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + x))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 16),
                             texels16(quarters, _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + n - 16))));
        } else {
            alignas(16) uint8_t staged[16] = {};
            for (int32_t x = 0; x < n; ++x) staged[x] = coverage[x];
            const __m128i looked_up = texels16(quarters, _mm_load_si128(reinterpret_cast<const __m128i*>(staged)));
            _mm_store_si128(reinterpret_cast<__m128i*>(staged), looked_up);
            for (int32_t x = 0; x < n; ++x) p[x] = staged[x];
        }
    }
    return true;
}
#else
bool write_byte_cell(const glyph_cell&, const platform::gdi::glyph_view&, const byte_cell_rows&) { return false; }
#endif

// The glyph with its first pixel at (gx, gy) of the cell; the cell's other
// texels clear (coverage 0 is texel 0 in every format).
template <int Size>
void write_glyph(int32_t gx, int32_t gy, const platform::gdi::glyph_view& glyph, void* context) {
    glyph_cell& cell = *static_cast<glyph_cell*>(context);
    if (!glyph.buffer) return clear_cell<Size>(cell);
    // The glyph's columns and rows that fall in the cell.
    const int32_t x0 = static_cast<int32_t>(std::clamp<int64_t>(-int64_t{gx}, 0, glyph.width));
    const int32_t x1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{cell.width} - gx, x0, glyph.width));
    const int32_t y0 = static_cast<int32_t>(std::clamp<int64_t>(-int64_t{gy}, 0, glyph.rows));
    const int32_t y1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{cell.height} - gy, y0, glyph.rows));
    // Cell columns [left, right) take the glyph's columns [x0, x1).
    const auto left = static_cast<int32_t>(x1 > x0 ? int64_t{gx} + x0 : 0);
    const auto right = static_cast<int32_t>(x1 > x0 ? int64_t{gx} + x1 : 0);
    if constexpr (Size == 1) {
        if (!glyph.mono && write_byte_cell(cell, glyph, {cell.texels->bytes, gy, x0, x1, y0, y1, left, right})) {
            cell.written = true;
            return;
        }
    }
    const uint32_t* texel = cell.texels->texel;
    const uint32_t full = texel[63];
    for (int32_t y = 0; y < cell.height; ++y) {
        uint8_t* out = cell.bits + static_cast<ptrdiff_t>(y) * cell.pitch;
        const int64_t row = int64_t{y} - gy;
        if (row < y0 || row >= y1 || left == right) {
            clear_texels<Size>(out, 0, cell.width);
            continue;
        }
        clear_texels<Size>(out, 0, left);
        const uint8_t* coverage = glyph.buffer + static_cast<ptrdiff_t>(row) * glyph.pitch;
        uint8_t* p = out + static_cast<ptrdiff_t>(left) * Size;
        if (glyph.mono) {
            for (int32_t x = x0; x < x1; ++x, p += Size)
                put_texel<Size>(p, (coverage[x >> 3] & (0x80 >> (x & 7))) ? full : 0u);
        } else {
            for (int32_t x = x0; x < x1; ++x, p += Size) put_texel<Size>(p, texel[coverage[x] >> 2]);
        }
        clear_texels<Size>(out, right, cell.width);
    }
    cell.written = true;
}

}  // namespace

namespace font_shared {

// The covered texels of every ANSI table entry, from the locked ANSI texture.
void record_ansi_ink(D3DFont::SSharedObject& s, const D3DLOCKED_RECT& locked, D3DFORMAT format) {
    int32_t size = 0;
    switch (format) {
        case D3DFMT_A8:
        case D3DFMT_A4L4: size = 1; break;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_A2B10G10R10: size = 4; break;
        default: size = 2; break;
    }
    s.ansi_ink.assign(s.ansi_table.size(), RECT{0, 0, 0, 0});
    for (size_t i = 0; i < s.ansi_table.size(); ++i) {
        const RECT& r = s.ansi_table[i];
        if (r.right <= r.left || r.bottom <= r.top) continue;
        const auto* corner = static_cast<const uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(r.top) * locked.Pitch +
                             static_cast<ptrdiff_t>(r.left) * size;
        s.ansi_ink[i] = GlyphInk(corner, locked.Pitch, r.right - r.left, r.bottom - r.top, format);
    }
}

}  // namespace font_shared

HRESULT ConvertGlyphPixels(const void* source, int32_t source_stride, UINT width, UINT height, void* dest,
                           int32_t dest_pitch, D3DFORMAT format, int32_t gamma_percent) {
    const glyph_texels* t = texels_for(format, gamma_percent);
    if (!t) return E_FAIL;
    switch (t->size) {
        case 1: convert_rows<1>(*t, source, source_stride, width, height, dest, dest_pitch); break;
        case 2: convert_rows<2>(*t, source, source_stride, width, height, dest, dest_pitch); break;
        default: convert_rows<4>(*t, source, source_stride, width, height, dest, dest_pitch); break;
    }
    return S_OK;
}

namespace {

// The advance of a font whose characters all have one width, or 0.
int32_t monospace_advance(const LOGFONTA& lf) {
    int32_t fixed = 0;
    if (HFONT gdi_font = CreateFontIndirectA(&lf)) {
        if (HDC dc = GetDC(nullptr)) {
            HGDIOBJ old = SelectObject(dc, gdi_font);
            TEXTMETRICA tm{};
            if (GetTextMetricsA(dc, &tm) &&
                (tm.tmMaxCharWidth == tm.tmAveCharWidth || tm.tmMaxCharWidth == tm.tmAveCharWidth + 1))
                fixed = tm.tmAveCharWidth;
            SelectObject(dc, old);
            ReleaseDC(nullptr, dc);
        }
        DeleteObject(gdi_font);
    }
    return fixed;
}

}  // namespace

HRESULT LayoutAnsiGlyphs(int32_t width, int32_t height, Gdiplus::Graphics* graphics, const Gdiplus::Font* font,
                         const Gdiplus::StringFormat* format, const Gdiplus::Brush* brush,
                         D3DFont::SSharedObject* shared) {
    LOGFONTA lf{};
    if (font->GetLogFontA(graphics, &lf) != Gdiplus::Ok) return E_FAIL;
    const int32_t fixed = fixed_advance(lf, monospace_advance);

    int32_t pen_x = 0, row_y = 0;
    const int32_t gap = width / 40 + 2;
    for (int c = 0x20; c <= 0x7E; ++c) {
        const WCHAR wc = static_cast<WCHAR>(c);
        Gdiplus::RectF box{};
        if (!ink_box(graphics, font, format, wc, &box)) return E_FAIL;
        const auto ink_width = static_cast<int32_t>(box.Width + 0.5f);
        const auto ink_height = static_cast<int32_t>(box.Height + 0.5f);
        const int32_t w = (fixed ? fixed : ink_width) + 2;
        shared->ansi_height = std::max(shared->ansi_height, ink_height);
        int32_t next_x = pen_x + gap + w;
        if (next_x > width) {
            row_y += shared->ansi_height;
            pen_x = 0;
            next_x = gap + w;
        }
        if (row_y + shared->ansi_height > height) return D3DERR_MOREDATA;
        if (brush) {
            const Gdiplus::RectF layout{static_cast<float>(pen_x + 1) - box.X, static_cast<float>(row_y) - box.Y,
                                        box.Width + box.X + 2.0f, box.Height + box.Y};
            if (graphics->DrawString(&wc, 1, font, layout, format, brush) != Gdiplus::Ok) return E_FAIL;
            shared->ansi_table[static_cast<size_t>(c - 0x20)] = {pen_x, row_y, pen_x + w, row_y + ink_height};
        }
        pen_x = next_x;
    }
    return S_OK;
}

namespace {

template <int Lanes>
struct lanes_of;
template <>
struct lanes_of<4> {
    using type = int32_t __attribute__((vector_size(16)));
};
template <>
struct lanes_of<8> {
    using type = int32_t __attribute__((vector_size(32)));
};
template <int Lanes>
using age_lanes = typename lanes_of<Lanes>::type;

// Each lane of `least` the lesser of its own and v's. (Vectors go by
// reference: wider ones passed by value would take the wide registers' ABI.)
template <int Lanes>
[[gnu::always_inline]] inline void keep_least(age_lanes<Lanes>& least, const age_lanes<Lanes>& v) {
    const age_lanes<Lanes> less = v < least;
    least = (v & less) | (least & ~less);
}

// Ages a lane's worth of slots by one (a free slot stays free) and keeps
// their least.
template <int Lanes>
[[gnu::always_inline]] inline void age_lane(int32_t* ages, age_lanes<Lanes>& least) {
    age_lanes<Lanes> v;
    std::memcpy(&v, ages, sizeof v);
    v += (v != 0);  // a lane's comparison is -1 where it holds
    std::memcpy(ages, &v, sizeof v);
    keep_least<Lanes>(least, v);
}

// Ages every slot by one and returns the slot a new glyph goes to: the first
// of the least age after that, which is the first free slot where there is
// one (free is age 0, and no age is less), else the first of the oldest.
// `Lanes` ages at a time, without a branch; four running leasts, so that no
// compare waits on the one before it.
template <int Lanes>
[[gnu::always_inline]] inline size_t age_slots_by(int32_t* ages, size_t count) {
    constexpr int32_t none = std::numeric_limits<int32_t>::max();
    const age_lanes<Lanes> all_none = none - age_lanes<Lanes>{};
    age_lanes<Lanes> least0 = all_none, least1 = all_none, least2 = all_none, least3 = all_none;
    size_t i = 0;
    for (; i + 4 * Lanes <= count; i += 4 * Lanes) {
        age_lane<Lanes>(ages + i, least0);
        age_lane<Lanes>(ages + i + Lanes, least1);
        age_lane<Lanes>(ages + i + 2 * Lanes, least2);
        age_lane<Lanes>(ages + i + 3 * Lanes, least3);
    }
    for (; i + Lanes <= count; i += Lanes) age_lane<Lanes>(ages + i, least0);
    keep_least<Lanes>(least0, least1);
    keep_least<Lanes>(least2, least3);
    keep_least<Lanes>(least0, least2);
    int32_t lanes[Lanes];
    std::memcpy(lanes, &least0, sizeof lanes);
    int32_t lowest = *std::min_element(lanes, lanes + Lanes);
    for (; i < count; ++i) {
        ages[i] -= ages[i] != 0 ? 1 : 0;
        lowest = std::min(lowest, ages[i]);
    }
    // The first slot of that age, `Lanes` at a time.
    const age_lanes<Lanes> wanted = lowest - age_lanes<Lanes>{};
    size_t at = 0;
    for (; at + Lanes <= count; at += Lanes) {
        age_lanes<Lanes> v;
        std::memcpy(&v, ages + at, sizeof v);
        const age_lanes<Lanes> same = v == wanted;
        uint64_t words[Lanes / 2];
        std::memcpy(words, &same, sizeof words);
        uint64_t any = 0;
        for (const uint64_t w : words) any |= w;
        if (any) break;
    }
    while (ages[at] != lowest) ++at;
    return at;
}

#if defined(__x86_64__)
// Eight lanes where the processor has them.
__attribute__((target("avx2"))) size_t age_slots_by_eight(int32_t* ages, size_t count) {
    return age_slots_by<8>(ages, count);
}
const bool kEightLanes = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

size_t age_slots(int32_t* ages, size_t count) {
#if defined(__x86_64__)
    if (kEightLanes) return age_slots_by_eight(ages, count);
#endif
    return age_slots_by<4>(ages, count);
}

}  // namespace

uint32_t RasterizeGlyph(D3DFont::SSharedObject* shared, int32_t code) {
    std::vector<D3DFont::SGlyph>& slots = shared->slots;
    if (slots.empty() || shared->ages.size() != slots.size()) return 0;
    const size_t chosen = age_slots(shared->ages.data(), slots.size());
    D3DFont::SGlyph& slot = slots[chosen];
    const int32_t cw = shared->cell_width, ch = shared->cell_height;
    const auto per_row = static_cast<size_t>(static_cast<int32_t>(shared->texture_size) / cw);
    const auto cell_x = static_cast<int32_t>(chosen % per_row) * cw;
    const auto cell_y = static_cast<int32_t>(chosen / per_row) * ch;

    WCHAR wide[2] = {};
    const int wide_length = to_wide(code, wide);
    std::shared_ptr<Gdiplus::Font> font = GetGdiplusFont(shared->desc);
    std::shared_ptr<Gdiplus::Bitmap> bitmap = GetGlyphBitmap(static_cast<UINT>(cw), static_cast<UINT>(ch));
    if (!font || !bitmap || !white_brush() || !black_brush()) return static_cast<uint32_t>(chosen);
    Gdiplus::Graphics graphics(bitmap.get());
    graphics.SetTextRenderingHint(static_cast<Gdiplus::TextRenderingHint>(shared->rendering_hint));
    graphics.SetPageUnit(Gdiplus::UnitPixel);
    graphics.SetPageScale(1.0f);
    Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoFontFallback);

    const int32_t height = shared->desc.logfont.lfHeight;
    float advance = static_cast<float>(cw);
    Gdiplus::RectF layout{-static_cast<float>(height) / 6.0f, 0.0f, static_cast<float>(cw), static_cast<float>(ch)};
    Gdiplus::RectF measured{};
    const bool measured_ok = wide_length > 0 &&
                             Gdiplus::GdipMeasureString(&graphics, wide, wide_length, font.get(), &layout, &format,
                                                        &measured, nullptr, nullptr) == Gdiplus::Ok;
    if (wide_length > 0 && is_wide_space(wide[0])) {
        if ((shared->desc.flags & D3DFont::create_proportional) && measured_ok) {
            advance = std::min(std::floor(measured.Width), static_cast<float>(cw));
            layout.Width = measured.Width;
            layout.Height = measured.Height;
        } else {
            advance = code > 255 ? static_cast<float>(cw) : static_cast<float>(cw / 2);
            layout.Width = advance;
        }
    } else if (measured_ok) {
        advance = std::min(std::floor(measured.Width - static_cast<float>(height) / 3.0f), static_cast<float>(cw));
        layout.Width = measured.Width;
        layout.Height = measured.Height;
    }

    D3DTexture* target = shared->glyph_copy ? shared->glyph_copy : shared->glyph_texture;
    bool ok = false;
    if (wide_length <= 1) {
        // One glyph at most, on a clear cell: its coverage goes straight into
        // the texture. Where these calls would fail, the drawing on the
        // bitmap fails.
        if (graphics.GetLastStatus() != Gdiplus::Ok || (wide_length > 0 && font->GetLastStatus() != Gdiplus::Ok))
            return static_cast<uint32_t>(chosen);
        slot.rect = {cell_x, cell_y, cell_x + cw, cell_y + ch};
        slot.advance = advance;
        const glyph_texels* texels = texels_for(target ? target->format : D3DFMT_UNKNOWN, shared->gamma_percent);
        IDirect3DTexture9* t = texture2d(target);
        D3DLOCKED_RECT locked{};
        if (t && texels && SUCCEEDED(t->LockRect(0, &locked, &slot.rect, 0))) {
            glyph_cell cell{static_cast<uint8_t*>(locked.pBits), locked.Pitch, cw, ch, texels};
            Gdiplus::Status drawn = Gdiplus::Ok;
            auto write = [&]<int Size>() {
                if (wide_length > 0)
                    drawn = platform::gdi::string_glyphs(graphics, wide, wide_length, font.get(), layout,
                                                         write_glyph<Size>, &cell);
                if (!cell.written) clear_cell<Size>(cell);
            };
            switch (texels->size) {
                case 1: write.template operator()<1>(); break;
                case 2: write.template operator()<2>(); break;
                default: write.template operator()<4>(); break;
            }
            t->UnlockRect(0);
            ok = drawn == Gdiplus::Ok;
        }
    } else {
        // More than one character (a code that is no double-byte character):
        // overlapping glyphs blend on the 5-6-5 bitmap first.
        if (graphics.FillRectangle(black_brush(), 0, 0, cw, ch) != Gdiplus::Ok)
            return static_cast<uint32_t>(chosen);
        if (graphics.DrawString(wide, wide_length, font.get(), layout, &format, white_brush()) != Gdiplus::Ok)
            return static_cast<uint32_t>(chosen);
        graphics.Flush();
        Gdiplus::BitmapData bits{};
        const Gdiplus::Rect lock_rect{0, 0, cw, ch};
        if (bitmap->LockBits(&lock_rect, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat16bppRGB565, &bits) !=
            Gdiplus::Ok)
            return static_cast<uint32_t>(chosen);
        slot.rect = {cell_x, cell_y, cell_x + cw, cell_y + ch};
        slot.advance = advance;
        if (IDirect3DTexture9* t = texture2d(target)) {
            D3DLOCKED_RECT locked{};
            if (SUCCEEDED(t->LockRect(0, &locked, &slot.rect, 0))) {
                ok = SUCCEEDED(ConvertGlyphPixels(bits.Scan0, bits.Stride, static_cast<UINT>(cw),
                                                  static_cast<UINT>(ch), locked.pBits, locked.Pitch, target->format,
                                                  shared->gamma_percent));
                t->UnlockRect(0);
            }
        }
        bitmap->UnlockBits(&bits);
    }
    slot.ink_known = false;
    if (ok) {
        shared->ages[chosen] = 32766;
        slot.code = code;
        if (shared->glyph_copy) {
            texture2d(shared->glyph_copy)->AddDirtyRect(&slot.rect);
            shared->update_pending = true;
        }
    }
    return static_cast<uint32_t>(chosen);
}

RECT GlyphSlotInk(D3DFont::SSharedObject& shared, size_t slot) {
    if (slot >= shared.slots.size()) return RECT{0, 0, 0, 0};
    D3DFont::SGlyph& g = shared.slots[slot];
    if (g.ink_known) return g.ink;
    g.ink = RECT{0, 0, 0, 0};
    D3DTexture* cells = shared.glyph_copy ? shared.glyph_copy : shared.glyph_texture;
    IDirect3DTexture9* t = texture2d(cells);
    D3DLOCKED_RECT locked{};
    if (!t || g.rect.right <= g.rect.left || g.rect.bottom <= g.rect.top ||
        FAILED(t->LockRect(0, &locked, &g.rect, D3DLOCK_READONLY)))
        return g.ink;
    g.ink = GlyphInk(locked.pBits, locked.Pitch, g.rect.right - g.rect.left, g.rect.bottom - g.rect.top, cells->format);
    t->UnlockRect(0);
    g.ink_known = true;
    return g.ink;
}

RECT GlyphInk(const void* bits, int32_t pitch, int32_t width, int32_t height, D3DFORMAT format) {
    int32_t size = 0;
    switch (format) {
        case D3DFMT_A8:
        case D3DFMT_A4L4: size = 1; break;
        case D3DFMT_A8L8:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A1R5G5B5: size = 2; break;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_A2B10G10R10: size = 4; break;
        default: return RECT{0, 0, 0, 0};
    }
    RECT ink{width, height, 0, 0};
    if (!bits) return RECT{0, 0, 0, 0};
    for (int32_t y = 0; y < height; ++y) {
        const auto* row = static_cast<const uint8_t*>(bits) + static_cast<ptrdiff_t>(y) * pitch;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* texel = row + static_cast<ptrdiff_t>(x) * size;
            bool covered = false;
            for (int32_t b = 0; b < size; ++b) covered = covered || texel[b] != 0;
            if (!covered) continue;
            ink.left = std::min<LONG>(ink.left, x);
            ink.top = std::min<LONG>(ink.top, y);
            ink.right = std::max<LONG>(ink.right, x + 1);
            ink.bottom = std::max<LONG>(ink.bottom, y + 1);
        }
    }
    return ink.right > ink.left ? ink : RECT{0, 0, 0, 0};
}

// ---- shared objects kept after their last font ----
