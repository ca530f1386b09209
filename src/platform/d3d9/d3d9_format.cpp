// The texel formats resources can hold, and conversion of their texels to
// and from floats (for fills, copies between formats, scaling and loads).
#include "platform/d3d9/d3d9_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace platform::d3d9 {
namespace {

// Converts texels between the stored bytes of Direct3D 9 formats and rgba_t floats, driven by one
// constant descriptor table. A caller looks up a descriptor with describe_format, sizes storage
// from it with the pitch and row helpers, then passes it to the texel pair for plain formats or
// the block pair for DXT ones. Both pairs rest on the same small helpers, which handle normalised
// integers, little-endian bytes and half floats. Nothing here keeps mutable state, so calls may
// come in any order.
constexpr format_desc formats[] = {
    {D3DFMT_A8R8G8B8, format_kind::color, 4, true, false},
    {D3DFMT_X8R8G8B8, format_kind::color, 4, false, false},
    {D3DFMT_R8G8B8, format_kind::color, 3, false, false},
    {D3DFMT_R5G6B5, format_kind::color, 2, false, false},
    {D3DFMT_X1R5G5B5, format_kind::color, 2, false, false},
    {D3DFMT_A1R5G5B5, format_kind::color, 2, true, false},
    {D3DFMT_A4R4G4B4, format_kind::color, 2, true, false},
    {D3DFMT_X4R4G4B4, format_kind::color, 2, false, false},
    {D3DFMT_A8, format_kind::color, 1, true, false},
    {D3DFMT_L8, format_kind::color, 1, false, false},
    {D3DFMT_A8L8, format_kind::color, 2, true, false},
    {D3DFMT_L16, format_kind::color, 2, false, false},
    {D3DFMT_A8B8G8R8, format_kind::color, 4, true, false},
    {D3DFMT_X8B8G8R8, format_kind::color, 4, false, false},
    {D3DFMT_A2R10G10B10, format_kind::color, 4, true, false},
    {D3DFMT_A2B10G10R10, format_kind::color, 4, true, false},
    {D3DFMT_G16R16, format_kind::color, 4, false, false},
    {D3DFMT_A16B16G16R16, format_kind::color, 8, true, false},
    {D3DFMT_R16F, format_kind::color, 2, false, true},
    {D3DFMT_G16R16F, format_kind::color, 4, false, true},
    {D3DFMT_A16B16G16R16F, format_kind::color, 8, true, true},
    {D3DFMT_R32F, format_kind::color, 4, false, true},
    {D3DFMT_G32R32F, format_kind::color, 8, false, true},
    {D3DFMT_A32B32G32R32F, format_kind::color, 16, true, true},
    {D3DFMT_DXT1, format_kind::compressed, 8, true, false},
    {D3DFMT_DXT2, format_kind::compressed, 16, true, false},
    {D3DFMT_DXT3, format_kind::compressed, 16, true, false},
    {D3DFMT_DXT4, format_kind::compressed, 16, true, false},
    {D3DFMT_DXT5, format_kind::compressed, 16, true, false},
    {D3DFMT_D16, format_kind::depth, 2, false, false},
    {D3DFMT_D24S8, format_kind::depth, 4, false, false},
    {D3DFMT_D24X8, format_kind::depth, 4, false, false},
    {D3DFMT_D32, format_kind::depth, 4, false, false},
};

// Divides by the largest value the field can hold, so a full field gives exactly 1: 16 in 5 bits
// is 16/31, about 0.516. The caller masks v first, and bits must stay below 32 for the shift.
float unorm(uint32_t v, uint32_t bits) { return float(v) / float((1u << bits) - 1); }

// Rounds to the nearest step, and the range checks come first so that the cast sees just values
// that fit. For 0.5 in 8 bits, 127.5 + 0.5 floors to 128.
uint32_t to_unorm(float f, uint32_t bits) {
    if (!(f > 0.0f)) return 0;  // NaN too
    if (f >= 1.0f) return (1u << bits) - 1;
    return static_cast<uint32_t>(std::floor(f * float((1u << bits) - 1) + 0.5f));
}

// Reading byte by byte keeps this independent of the host's byte order and of the alignment of p.
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, since a promoted int shifted by 24 could run into the
// sign bit.
uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Bits above the low 16 are dropped, so packed fields must already fit.
void wr16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void wr32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
// Moves the raw bits, so negative values, infinities and NaNs come through unclamped.
float rdf(const uint8_t* p) { return std::bit_cast<float>(rd32(p)); }
void wrf(uint8_t* p, float f) { wr32(p, std::bit_cast<uint32_t>(f)); }

// Rebiases the exponent from 15 to 127, which is the 112 added below, and shifts the 10-bit
// mantissa up to 23 bits. For example 0x3C00 has exponent 15, becomes 127, and reads as 1.0. Each
// half has an exact float, so nothing is rounded.
float half_to_float(uint16_t h) {
    const uint32_t sign = uint32_t(h >> 15) << 31;
    const uint32_t exp = (h >> 10) & 0x1F;
    const uint32_t mant = h & 0x3FF;
    // Zero and the subnormals have no implied leading one, so the value is mant * 2^-24. Negating
    // the float afterwards also preserves negative zero.
    if (exp == 0) {
        float f = std::ldexp(float(mant), -24);
        return sign ? -f : f;
    }
    // A zero mantissa gives infinity here and any other gives NaN, with the sign kept.
    if (exp == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mant << 13));
    return std::bit_cast<float>(sign | ((exp + 112) << 23) | (mant << 13));
}

// Handles NaN, overflow and subnormals in turn, so the last part sees just values in the normal
// half range. Rounding follows the current floating-point mode, which by default sends ties to
// even.
uint16_t float_to_half(float f) {
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    const float a = std::fabs(f);
    if (std::isnan(f)) return uint16_t(sign | 0x7E00);
    // The largest finite half is 65504 and the next step would be 65536. Their midpoint is 65520,
    // so from there on the nearest result is infinity.
    if (a >= 65520.0f) return uint16_t(sign | 0x7C00);
    // Below 2^-14 the exponent field is 0. A value that rounds up to 1024 steps sets bit 10, which
    // is exactly the pattern of the smallest normal half, so that carry needs no case of its own.
    if (a < std::ldexp(1.0f, -14)) {
        // Subnormal: round to nearest multiple of 2^-24.
        return uint16_t(sign | uint16_t(std::nearbyint(a * std::ldexp(1.0f, 24))));
    }
    int e = 0;
    // Doubling m moves it to [1, 2), and the exponent drops by one to match. For 1.5, m is 0.75
    // and e is 1, giving mant 512 and exp 15, so the result is 0x3E00.
    const float m = std::frexp(a, &e);  // a = m * 2^e, m in [0.5, 1)
    uint32_t mant = uint32_t(std::nearbyint((m * 2.0f - 1.0f) * 1024.0f));
    uint32_t exp = uint32_t(e - 1 + 15);
    // Rounding can fill the mantissa completely, as for 1.9999, which must become 2.0 with
    // mantissa 0 and the next exponent. The 65520 check above keeps this carry from reaching the
    // exponent reserved for infinity.
    if (mant == 1024) {
        mant = 0;
        ++exp;
    }
    return uint16_t(sign | (exp << 10) | mant);
}

}  // namespace

// Returns a pointer into the static table, so it stays valid and is not to be freed. An unlisted
// format gives null, which callers must check.
const format_desc* describe_format(D3DFORMAT format) {
    for (const auto& f : formats) {
        if (f.format == format) return &f;
    }
    return nullptr;
}

// Bytes in one row of texels, or in one row of 4x4 blocks for compressed formats. DXT1 at width 5
// needs 2 blocks, so 16 bytes. Plain rows get no padding: R8G8B8 at width 3 takes 9 bytes.
UINT format_pitch(const format_desc& f, UINT width) {
    if (f.kind == format_kind::compressed) return std::max(1u, (width + 3) / 4) * f.block_bytes;
    return width * f.block_bytes;
}

// Counts the rows that format_pitch measures, so the product of the two is the size of a level. A
// compressed height of 10 gives 3 rows, and small heights still take one whole block.
UINT format_rows(const format_desc& f, UINT height) {
    return f.kind == format_kind::compressed ? std::max(1u, (height + 3) / 4) : height;
}

// Alpha sits in the top byte, then red, green and blue: 0x80FF0000 is full red with alpha 128/255.
rgba_t color_to_rgba(D3DCOLOR c) {
    return {unorm((c >> 16) & 0xFF, 8), unorm((c >> 8) & 0xFF, 8), unorm(c & 0xFF, 8), unorm(c >> 24, 8)};
}

// Undoes color_to_rgba exactly for 8-bit values, while channels outside 0 to 1 are clamped.
D3DCOLOR rgba_to_color(const rgba_t& c) {
    return (to_unorm(c.a, 8) << 24) | (to_unorm(c.r, 8) << 16) | (to_unorm(c.g, 8) << 8) | to_unorm(c.b, 8);
}

// Reads count tightly packed texels, and out must have room for as many. Channels a format lacks
// are filled in: alpha becomes 1, luminance is repeated in all three colours, and the missing
// colours of the one- and two-channel formats become 1.
void decode_texels(const format_desc& f, const uint8_t* p, UINT count, rgba_t* out) {
    const UINT step = f.block_bytes;
    for (UINT i = 0; i < count; ++i, p += step) {
        rgba_t& o = out[i];
        switch (f.format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            // The format name runs from the high byte down, so in memory blue comes first. The X
            // variant's fourth byte is ignored and alpha reads as 1.
            o = {unorm(p[2], 8), unorm(p[1], 8), unorm(p[0], 8), f.alpha ? unorm(p[3], 8) : 1.0f};
            break;
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8:
            o = {unorm(p[0], 8), unorm(p[1], 8), unorm(p[2], 8), f.alpha ? unorm(p[3], 8) : 1.0f};
            break;
        case D3DFMT_R8G8B8: o = {unorm(p[2], 8), unorm(p[1], 8), unorm(p[0], 8), 1.0f}; break;
        case D3DFMT_R5G6B5: {
            const uint16_t v = rd16(p);
            o = {unorm(v >> 11, 5), unorm((v >> 5) & 0x3F, 6), unorm(v & 0x1F, 5), 1.0f};
            break;
        }
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            const uint16_t v = rd16(p);
            o = {unorm((v >> 10) & 0x1F, 5), unorm((v >> 5) & 0x1F, 5), unorm(v & 0x1F, 5),
                 f.alpha ? float(v >> 15) : 1.0f};
            break;
        }
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: {
            const uint16_t v = rd16(p);
            o = {unorm((v >> 8) & 0xF, 4), unorm((v >> 4) & 0xF, 4), unorm(v & 0xF, 4),
                 f.alpha ? unorm(v >> 12, 4) : 1.0f};
            break;
        }
        // An alpha-only texel has black as its colour, unlike the red-only formats below, which
        // fill with 1.
        case D3DFMT_A8: o = {0.0f, 0.0f, 0.0f, unorm(p[0], 8)}; break;
        case D3DFMT_L8: {
            const float l = unorm(p[0], 8);
            o = {l, l, l, 1.0f};
            break;
        }
        case D3DFMT_A8L8: {
            const float l = unorm(p[0], 8);
            o = {l, l, l, unorm(p[1], 8)};
            break;
        }
        case D3DFMT_L16: {
            const float l = unorm(rd16(p), 16);
            o = {l, l, l, 1.0f};
            break;
        }
        case D3DFMT_A2R10G10B10: {
            const uint32_t v = rd32(p);
            // Two bits of alpha allow just 0, 1/3, 2/3 and 1.
            o = {unorm((v >> 20) & 0x3FF, 10), unorm((v >> 10) & 0x3FF, 10), unorm(v & 0x3FF, 10), unorm(v >> 30, 2)};
            break;
        }
        case D3DFMT_A2B10G10R10: {
            const uint32_t v = rd32(p);
            // Same layout as the case above with red and blue exchanged: red is in the low ten
            // bits.
            o = {unorm(v & 0x3FF, 10), unorm((v >> 10) & 0x3FF, 10), unorm((v >> 20) & 0x3FF, 10), unorm(v >> 30, 2)};
            break;
        }
        case D3DFMT_G16R16: o = {unorm(rd16(p), 16), unorm(rd16(p + 2), 16), 1.0f, 1.0f}; break;
        case D3DFMT_A16B16G16R16:
            o = {unorm(rd16(p), 16), unorm(rd16(p + 2), 16), unorm(rd16(p + 4), 16), unorm(rd16(p + 6), 16)};
            break;
        // Half and full float channels are passed on without clamping, so values beyond 0 to 1
        // survive.
        case D3DFMT_R16F: o = {half_to_float(rd16(p)), 1.0f, 1.0f, 1.0f}; break;
        case D3DFMT_G16R16F: o = {half_to_float(rd16(p)), half_to_float(rd16(p + 2)), 1.0f, 1.0f}; break;
        case D3DFMT_A16B16G16R16F:
            o = {half_to_float(rd16(p)), half_to_float(rd16(p + 2)), half_to_float(rd16(p + 4)),
                 half_to_float(rd16(p + 6))};
            break;
        case D3DFMT_R32F: o = {rdf(p), 1.0f, 1.0f, 1.0f}; break;
        case D3DFMT_G32R32F: o = {rdf(p), rdf(p + 4), 1.0f, 1.0f}; break;
        case D3DFMT_A32B32G32R32F: o = {rdf(p), rdf(p + 4), rdf(p + 8), rdf(p + 12)}; break;
        // Compressed and depth formats end here and give zeros; DXT data goes through
        // decode_blocks instead.
        default: o = {0.0f, 0.0f, 0.0f, 0.0f}; break;
        }
    }
}

// Mirrors decode_texels case by case, so the two must change together. Integer channels are
// clamped and rounded by to_unorm, float channels are stored without a clamp to 0 to 1, and
// channels the format lacks are dropped.
void encode_texels(const format_desc& f, const rgba_t* in, UINT count, uint8_t* p) {
    const UINT step = f.block_bytes;
    for (UINT i = 0; i < count; ++i, p += step) {
        const rgba_t& c = in[i];
        switch (f.format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            p[0] = uint8_t(to_unorm(c.b, 8));
            p[1] = uint8_t(to_unorm(c.g, 8));
            p[2] = uint8_t(to_unorm(c.r, 8));
            // The unused byte is filled with ones, matching the alpha of 1 that decoding reports.
            p[3] = f.alpha ? uint8_t(to_unorm(c.a, 8)) : 0xFF;
            break;
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8:
            p[0] = uint8_t(to_unorm(c.r, 8));
            p[1] = uint8_t(to_unorm(c.g, 8));
            p[2] = uint8_t(to_unorm(c.b, 8));
            p[3] = f.alpha ? uint8_t(to_unorm(c.a, 8)) : 0xFF;
            break;
        case D3DFMT_R8G8B8:
            p[0] = uint8_t(to_unorm(c.b, 8));
            p[1] = uint8_t(to_unorm(c.g, 8));
            p[2] = uint8_t(to_unorm(c.r, 8));
            break;
        case D3DFMT_R5G6B5: wr16(p, (to_unorm(c.r, 5) << 11) | (to_unorm(c.g, 6) << 5) | to_unorm(c.b, 5)); break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            // With one bit, to_unorm turns alpha into a threshold: 0.5 and above stores 1,
            // anything lower stores 0.
            wr16(p, ((f.alpha ? to_unorm(c.a, 1) : 1u) << 15) | (to_unorm(c.r, 5) << 10) | (to_unorm(c.g, 5) << 5) |
                        to_unorm(c.b, 5));
            break;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            wr16(p, ((f.alpha ? to_unorm(c.a, 4) : 0xFu) << 12) | (to_unorm(c.r, 4) << 8) | (to_unorm(c.g, 4) << 4) |
                        to_unorm(c.b, 4));
            break;
        case D3DFMT_A8: p[0] = uint8_t(to_unorm(c.a, 8)); break;
        // Luminance is taken from red alone, not from a weighted sum. Texels decoded from a
        // luminance format have equal channels and so survive the round trip.
        case D3DFMT_L8: p[0] = uint8_t(to_unorm(c.r, 8)); break;
        case D3DFMT_A8L8:
            p[0] = uint8_t(to_unorm(c.r, 8));
            p[1] = uint8_t(to_unorm(c.a, 8));
            break;
        case D3DFMT_L16: wr16(p, to_unorm(c.r, 16)); break;
        case D3DFMT_A2R10G10B10:
            wr32(p, (to_unorm(c.a, 2) << 30) | (to_unorm(c.r, 10) << 20) | (to_unorm(c.g, 10) << 10) |
                        to_unorm(c.b, 10));
            break;
        case D3DFMT_A2B10G10R10:
            wr32(p, (to_unorm(c.a, 2) << 30) | (to_unorm(c.b, 10) << 20) | (to_unorm(c.g, 10) << 10) |
                        to_unorm(c.r, 10));
            break;
        case D3DFMT_G16R16:
            wr16(p, to_unorm(c.r, 16));
            wr16(p + 2, to_unorm(c.g, 16));
            break;
        case D3DFMT_A16B16G16R16:
            wr16(p, to_unorm(c.r, 16));
            wr16(p + 2, to_unorm(c.g, 16));
            wr16(p + 4, to_unorm(c.b, 16));
            wr16(p + 6, to_unorm(c.a, 16));
            break;
        // Values too large for a half become infinity in float_to_half.
        case D3DFMT_R16F: wr16(p, float_to_half(c.r)); break;
        case D3DFMT_G16R16F:
            wr16(p, float_to_half(c.r));
            wr16(p + 2, float_to_half(c.g));
            break;
        case D3DFMT_A16B16G16R16F:
            wr16(p, float_to_half(c.r));
            wr16(p + 2, float_to_half(c.g));
            wr16(p + 4, float_to_half(c.b));
            wr16(p + 6, float_to_half(c.a));
            break;
        case D3DFMT_R32F: wrf(p, c.r); break;
        case D3DFMT_G32R32F:
            wrf(p, c.r);
            wrf(p + 4, c.g);
            break;
        case D3DFMT_A32B32G32R32F:
            wrf(p, c.r);
            wrf(p + 4, c.g);
            wrf(p + 8, c.b);
            wrf(p + 12, c.a);
            break;
        // Compressed and depth formats leave the destination bytes as they were.
        default: break;
        }
    }
}

namespace {

// The four colours of a DXT colour block; `opaque` forces four-colour mode
// (DXT2-5 always use it).
void block_palette(const uint8_t* b, bool opaque, rgba_t pal[4]) {
    // The block starts with its two end colours in 5-6-5 layout, and the indices that pick from
    // the palette follow at byte 4.
    const uint16_t c0 = rd16(b), c1 = rd16(b + 2);
    auto expand = [](uint16_t v) {
        return rgba_t{unorm(v >> 11, 5), unorm((v >> 5) & 0x3F, 6), unorm(v & 0x1F, 5), 1.0f};
    };
    pal[0] = expand(c0);
    pal[1] = expand(c1);
    // The raw 16-bit order of the end colours selects the mode. With c0 0xF800 (red) and c1 0x001F
    // (blue), entry 2 is two thirds red and one third blue.
    if (opaque || c0 > c1) {
        pal[2] = {(2 * pal[0].r + pal[1].r) / 3, (2 * pal[0].g + pal[1].g) / 3, (2 * pal[0].b + pal[1].b) / 3, 1.0f};
        pal[3] = {(pal[0].r + 2 * pal[1].r) / 3, (pal[0].g + 2 * pal[1].g) / 3, (pal[0].b + 2 * pal[1].b) / 3, 1.0f};
    } else {
        // Equal or ascending end colours give one midpoint, and entry 3 becomes transparent black,
        // the sole source of zero alpha in DXT1.
        pal[2] = {(pal[0].r + pal[1].r) / 2, (pal[0].g + pal[1].g) / 2, (pal[0].b + pal[1].b) / 2, 1.0f};
        pal[3] = {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

}  // namespace

// Expands blocks into a tightly packed width by height image. The pitch is the distance between
// rows of blocks, not of texels. DXT2 and DXT4 are treated as DXT3 and DXT5, so colours
// premultiplied by alpha stay that way.
void decode_blocks(const format_desc& f, const uint8_t* src, UINT pitch, UINT width, UINT height, rgba_t* out) {
    const UINT bw = (width + 3) / 4, bh = (height + 3) / 4;
    for (UINT by = 0; by < bh; ++by) {
        for (UINT bx = 0; bx < bw; ++bx) {
            const uint8_t* b = src + size_t{by} * pitch + size_t{bx} * f.block_bytes;
            // DXT1 blocks are colour alone; in the others 8 bytes of alpha come first.
            const uint8_t* colour = f.format == D3DFMT_DXT1 ? b : b + 8;
            rgba_t pal[4];
            block_palette(colour, f.format != D3DFMT_DXT1, pal);
            float alpha[16];
            for (float& a : alpha) a = 1.0f;
            if (f.format == D3DFMT_DXT2 || f.format == D3DFMT_DXT3) {
                // Two texels share a byte with the first in the low nibble: texel 5 is in byte 2,
                // shifted down by 4.
                for (int i = 0; i < 16; ++i) alpha[i] = unorm((b[i / 2] >> ((i & 1) * 4)) & 0xF, 4);
            } else if (f.format == D3DFMT_DXT4 || f.format == D3DFMT_DXT5) {
                const float a0 = unorm(b[0], 8), a1 = unorm(b[1], 8);
                float pa[8] = {a0, a1};
                // As with colour, the order of the ends picks the mode. Descending ends give six
                // steps between them, so 255 and 0 make entry 2 equal 6/7; otherwise there are
                // four steps plus fixed 0 and 1.
                if (b[0] > b[1]) {
                    for (int i = 1; i < 7; ++i) pa[i + 1] = ((7 - i) * a0 + i * a1) / 7;
                } else {
                    for (int i = 1; i < 5; ++i) pa[i + 1] = ((5 - i) * a0 + i * a1) / 5;
                    pa[6] = 0.0f;
                    pa[7] = 1.0f;
                }
                uint64_t bits = 0;
                // The 3-bit indices cross byte borders (texel 2 uses bits 6 to 8), so all 48 bits
                // are gathered into one integer first.
                for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
                for (int i = 0; i < 16; ++i) alpha[i] = pa[(bits >> (3 * i)) & 7];
            }
            const uint32_t idx = rd32(colour + 4);
            for (UINT y = 0; y < 4; ++y) {
                for (UINT x = 0; x < 4; ++x) {
                    const UINT px = bx * 4 + x, py = by * 4 + y;
                    // Blocks on the right and bottom edge may reach past the image. At width 5 the
                    // second block contributes just its first column.
                    if (px >= width || py >= height) continue;
                    const int i = int(y * 4 + x);
                    rgba_t c = pal[(idx >> (2 * i)) & 3];
                    // DXT1 keeps the palette's own alpha, since overwriting it would lose the
                    // transparent entry.
                    if (f.format != D3DFMT_DXT1) c.a = alpha[i];
                    out[size_t{py} * width + px] = c;
                }
            }
        }
    }
}

// Packs each 4x4 group into RGBA8 bytes, the layout stb_dxt takes, and writes one block for it.
// The pitch again counts bytes between rows of blocks.
void encode_blocks(const format_desc& f, const rgba_t* in, UINT width, UINT height, uint8_t* dst, UINT pitch) {
    const UINT bw = (width + 3) / 4, bh = (height + 3) / 4;
    for (UINT by = 0; by < bh; ++by) {
        for (UINT bx = 0; bx < bw; ++bx) {
            uint8_t rgba[64];
            for (UINT y = 0; y < 4; ++y) {
                for (UINT x = 0; x < 4; ++x) {
                    // Edge blocks repeat the last column and row, so at width 5 columns 5 to 7
                    // copy column 4. This keeps reads inside the image and adds no foreign colours
                    // to the block.
                    const UINT px = std::min(bx * 4 + x, width - 1), py = std::min(by * 4 + y, height - 1);
                    const rgba_t& c = in[size_t{py} * width + px];
                    uint8_t* o = rgba + (y * 4 + x) * 4;
                    o[0] = uint8_t(to_unorm(c.r, 8));
                    o[1] = uint8_t(to_unorm(c.g, 8));
                    o[2] = uint8_t(to_unorm(c.b, 8));
                    o[3] = uint8_t(to_unorm(c.a, 8));
                }
            }
            uint8_t* b = dst + size_t{by} * pitch + size_t{bx} * f.block_bytes;
            if (f.format == D3DFMT_DXT1) {
                // With the alpha argument 0, stb writes just the 8-byte colour block, which is the
                // whole of a DXT1 block.
                stb_compress_dxt_block(b, rgba, 0, STB_DXT_HIGHQUAL);
            } else if (f.format == D3DFMT_DXT2 || f.format == D3DFMT_DXT3) {
                for (int i = 0; i < 8; ++i) {
                    // Scales 8-bit alpha to 4 bits with rounding: 255 gives 15 and 128 gives 2047
                    // / 255 = 8. The even texel takes the low nibble, as decode_blocks expects.
                    b[i] = uint8_t(((rgba[(2 * i) * 4 + 3] * 15 + 127) / 255) |
                                   (((rgba[(2 * i + 1) * 4 + 3] * 15 + 127) / 255) << 4));
                }
                stb_compress_dxt_block(b + 8, rgba, 0, STB_DXT_HIGHQUAL);
            } else {
                // With the alpha argument 1, stb writes the interpolated alpha block and then the
                // colour block, 16 bytes together.
                stb_compress_dxt_block(b, rgba, 1, STB_DXT_HIGHQUAL);
            }
        }
    }
}

}  // namespace platform::d3d9
