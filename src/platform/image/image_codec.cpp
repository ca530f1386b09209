// Image files through stb_image (reading) and stb_image_write (PNG, JPEG),
// with our own DDS reader and writer and BMP writer.
#include "platform/image/image_codec.h"

#include "platform/testing.h"
#include "platform/win32/win32_file.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>

#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_GIF
// Has to be defined before stb_image.h is included. stb then refuses a wider or higher image by
// itself, at the same limit per side as size_allowed, which adds a limit on the area.
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace platform::image {
namespace {

namespace d3d = platform::d3d9;

// Little-endian fields of a span; reads outside it give 0 and clear ok.
struct reader {
    // A failed read leaves ok false for good, so a caller can make a run of reads and test ok once
    // at the end.
    const uint8_t* data;
    size_t size;
    bool ok = true;
    uint32_t u32(size_t at) {
        // Tests at > size first so that size - at cannot wrap. With size 10 and at 7, 3 bytes are
        // left and a four-byte read fails.
        if (at > size || size - at < 4) {
            ok = false;
            return 0;
        }
        return uint32_t(data[at]) | (uint32_t(data[at + 1]) << 8) | (uint32_t(data[at + 2]) << 16) |
               (uint32_t(data[at + 3]) << 24);
    }
    uint16_t u16(size_t at) {
        if (at > size || size - at < 2) {
            ok = false;
            return 0;
        }
        return uint16_t(data[at] | (data[at + 1] << 8));
    }
};

// Low byte first; bits above the sixteenth are dropped. put32 relies on this order and sends the
// low half before the high half.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

bool starts_with(const uint8_t* p, size_t n, const char* magic, size_t m) {
    // The length test comes first, so memcmp never reads past the end of a file shorter than the
    // magic.
    return n >= m && std::memcmp(p, magic, m) == 0;
}

// ---- DDS ----

bool size_allowed(uint64_t w, uint64_t h) {
    // The area limit is stricter than the two side limits together: 16384 x 4096 is exactly 8192 *
    // 8192 texels and passes, 16384 x 8192 does not. The sides are tested before the product,
    // which therefore stays small.
    return w > 0 && h > 0 && w <= 16384 && h <= 16384 && w * h <= uint64_t{8192} * 8192;
}

constexpr uint32_t dds_magic = 0x20534444;  // "DDS "
constexpr uint32_t ddpf_alphapixels = 0x1;
constexpr uint32_t ddpf_alpha = 0x2;
constexpr uint32_t ddpf_fourcc = 0x4;
constexpr uint32_t ddpf_rgb = 0x40;
constexpr uint32_t ddpf_luminance = 0x20000;
// Same value as ddpf_luminance but a bit of another field: this one is tested in the header flags
// at offset 8, the ddpf_ bits in the pixel format flags at offset 80.
constexpr uint32_t ddsd_mipmapcount = 0x20000;
constexpr uint32_t ddscaps2_cubemap = 0x200;
// Six bits, one for each face of the cube.
constexpr uint32_t ddscaps2_all_faces = 0xFC00;

struct dds_header {
    UINT width, height, levels, faces;
    D3DFORMAT format;
    size_t data_offset;
};

// Maps the pixel format block to a D3D format. Offsets count from the start of the file, magic
// included. A four-character code wins over the masks, and masks must match exactly; anything else
// is D3DFMT_UNKNOWN, which makes read_dds_header refuse the file. Reads past the end give 0 here
// and are caught there through r.ok.
D3DFORMAT dds_format(reader& r) {
    const uint32_t flags = r.u32(80), fourcc = r.u32(84), bits = r.u32(88);
    const uint32_t rm = r.u32(92), gm = r.u32(96), bm = r.u32(100), am = r.u32(104);
    if (flags & ddpf_fourcc) {
        switch (fourcc) {
        // The DXT formats have their character code as D3DFORMAT value, and the wide and float
        // formats are stored as their plain D3DFORMAT number, so one cast serves both groups.
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
        case D3DFMT_A16B16G16R16:
        case D3DFMT_R16F:
        case D3DFMT_G16R16F:
        case D3DFMT_A16B16G16R16F:
        case D3DFMT_R32F:
        case D3DFMT_G32R32F:
        case D3DFMT_A32B32G32R32F: return D3DFORMAT(fourcc);
        default: return D3DFMT_UNKNOWN;
        }
    }
    const bool alpha = (flags & ddpf_alphapixels) != 0;
    if (flags & ddpf_rgb) {
        // Alpha counts only when the flag is set and the mask is the expected one; otherwise the
        // same layout is reported as its X variant, whose top bits carry no meaning.
        if (bits == 32 && rm == 0xFF0000 && gm == 0xFF00 && bm == 0xFF)
            return alpha && am == 0xFF000000u ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        if (bits == 32 && rm == 0xFF && gm == 0xFF00 && bm == 0xFF0000)
            return alpha && am == 0xFF000000u ? D3DFMT_A8B8G8R8 : D3DFMT_X8B8G8R8;
        if (bits == 24 && rm == 0xFF0000 && gm == 0xFF00 && bm == 0xFF) return D3DFMT_R8G8B8;
        if (bits == 16 && rm == 0xF800 && gm == 0x7E0 && bm == 0x1F) return D3DFMT_R5G6B5;
        if (bits == 16 && rm == 0x7C00 && gm == 0x3E0 && bm == 0x1F)
            return alpha && am == 0x8000 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
        if (bits == 16 && rm == 0xF00 && gm == 0xF0 && bm == 0xF)
            return alpha && am == 0xF000 ? D3DFMT_A4R4G4B4 : D3DFMT_X4R4G4B4;
        return D3DFMT_UNKNOWN;
    }
    if (flags & ddpf_luminance) {
        if (bits == 8) return D3DFMT_L8;
        // Must stay ahead of the L16 line, which takes every other 16-bit luminance layout.
        if (bits == 16 && alpha && am == 0xFF00) return D3DFMT_A8L8;
        if (bits == 16) return D3DFMT_L16;
        return D3DFMT_UNKNOWN;
    }
    if ((flags & ddpf_alpha) && bits == 8) return D3DFMT_A8;
    return D3DFMT_UNKNOWN;
}

// Fills *h and checks it, but leaves the texel data to decode_dds. A file of 116 to 127 bytes can
// pass here, since the last field read ends at 116; decode_dds then refuses it because data_offset
// lies past its end.
bool read_dds_header(const uint8_t* p, size_t n, dds_header* h) {
    reader r{p, n};
    // The two constants are the sizes the header and its pixel format block declare for
    // themselves. A file too short for these fields reads as 0 and fails here as well.
    if (r.u32(0) != dds_magic || r.u32(4) != 124 || r.u32(76) != 32) return false;
    h->height = r.u32(12);
    h->width = r.u32(16);
    const uint32_t flags = r.u32(8);
    const uint32_t count = r.u32(28);
    // The count is used only when its flag is set, and 0 means a single level, so levels is at
    // least 1.
    h->levels = (flags & ddsd_mipmapcount) && count > 0 ? count : 1;
    const uint32_t caps2 = r.u32(112);
    h->faces = 1;
    if (caps2 & ddscaps2_cubemap) {
        // A cube map must have its six faces and be square; the level layout in decode_dds knows
        // only one face or six.
        if ((caps2 & ddscaps2_all_faces) != ddscaps2_all_faces || h->width != h->height) return false;
        h->faces = 6;
    }
    h->format = dds_format(r);
    h->data_offset = 128;
    if (!r.ok || h->format == D3DFMT_UNKNOWN || !size_allowed(h->width, h->height)) return false;
    // Cuts the declared count to the full mip chain, so a wild count cannot drive the loops in
    // decode_dds. For 256 x 64, bit_width(256) is 9: the levels 256, 128, ... 1. The size check
    // above guarantees that the larger side is not 0.
    h->levels = std::min<UINT>(h->levels, UINT(std::bit_width(std::max(h->width, h->height))));
    return true;
}

// Serves both read_info (texels false) and decode (texels true). Both walk every level and check
// that its bytes are present, so read_info refuses a truncated file too; it just leaves raw empty.
// *image is filled along the way, so after false its contents mean nothing.
bool decode_dds(const uint8_t* p, size_t n, image_t* image, bool texels) {
    dds_header h{};
    if (!read_dds_header(p, n, &h)) return false;
    const d3d::format_desc* f = d3d::describe_format(h.format);
    if (!f) return false;
    image->width = h.width;
    image->height = h.height;
    image->mip_levels = h.levels;
    image->faces = h.faces;
    image->format = h.format;
    image->file_format = D3DXIFF_DDS;
    image->levels.clear();
    size_t at = h.data_offset;
    // The file stores one face with its whole mip chain before the next face, which gives the face
    // * mip_levels + level order of image_t::levels.
    for (UINT face = 0; face < h.faces; ++face) {
        for (UINT level = 0; level < h.levels; ++level) {
            level_t l;
            // The shorter side reaches 0 first and is held at 1: 256 x 64 at level 7 is 2 x 1.
            l.width = std::max(1u, h.width >> level);
            l.height = std::max(1u, h.height >> level);
            l.raw_pitch = d3d::format_pitch(*f, l.width);
            const size_t bytes = size_t{l.raw_pitch} * d3d::format_rows(*f, l.height);
            // at is compared with n before the subtraction so that n - at cannot wrap. The test
            // also precedes the copy and the push, so nothing is copied from beyond the file.
            if (at > n || n - at < bytes) return false;
            if (texels) {
                l.raw.assign(p + at, p + at + bytes);
                l.raw_format = h.format;
            }
            at += bytes;
            image->levels.push_back(std::move(l));
        }
    }
    return true;
}

// Writes one level of 32-bit texels behind a 128-byte header, with the fields in the order
// read_dds_header expects: height at 12, width at 16, pixel format at 76, masks from 92. The field
// order is the format, so a put32 added or dropped shifts everything after it.
std::vector<uint8_t> encode_dds(const level_t& picture, bool alpha) {
    std::vector<uint8_t> out;
    put32(out, dds_magic);
    put32(out, 124);
    put32(out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
    put32(out, picture.height);
    put32(out, picture.width);
    put32(out, picture.width * 4);
    put32(out, 0);
    // The mip count; its flag is not set above, so a reader takes the file as one level either
    // way.
    put32(out, 1);
    for (int i = 0; i < 11; ++i) put32(out, 0);
    put32(out, 32);
    put32(out, ddpf_rgb | (alpha ? ddpf_alphapixels : 0));
    put32(out, 0);
    put32(out, 32);
    put32(out, 0xFF0000);
    put32(out, 0xFF00);
    put32(out, 0xFF);
    put32(out, alpha ? 0xFF000000u : 0);
    put32(out, 0x1000);  // texture
    for (int i = 0; i < 4; ++i) put32(out, 0);
    const auto* f = d3d::describe_format(alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8);
    const size_t start = out.size();
    out.resize(start + size_t{picture.width} * picture.height * 4);
    // Rows have no padding, so the whole picture is converted as one run. The room was sized from
    // width and height while the run is as long as texels, so picture.texels must hold exactly
    // width * height entries.
    d3d::encode_texels(*f, picture.texels.data(), UINT(picture.texels.size()), out.data() + start);
    return out;
}

// ---- BMP details stb does not report ----

// What a BMP holds: 32 bits with or without an alpha mask, 24, 16, or fewer.
D3DFORMAT bmp_format(const uint8_t* p, size_t n) {
    // Offsets are from the start of the file: the 14-byte file header comes first, so the size of
    // the info header is at 14.
    reader r{p, n};
    const uint32_t header = r.u32(14);
    const uint16_t bits = r.u16(28);
    const uint32_t compression = r.u32(30);
    if (!r.ok) return D3DFMT_UNKNOWN;
    switch (bits) {
    case 32: {
        uint32_t alpha_mask = 0;
        // The alpha mask sits 52 bytes into the info header and exists only when that header is at
        // least 56 bytes long. In a shorter one the same offset would hit palette or texel data.
        if (header >= 56) alpha_mask = r.u32(14 + 52);
        return r.ok && alpha_mask ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    }
    case 24: return D3DFMT_R8G8B8;
    case 16: {
        // The red mask is there only with compression 3 (bit fields). 0xF800 means five bits at
        // the top and so 5-6-5; without masks a 16-bit BMP is 5-5-5.
        const uint32_t red = compression == 3 ? r.u32(14 + 40) : 0;
        return red == 0xF800 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
    }
    default: return D3DFMT_X8R8G8B8;  // palettised
    }
}

// stb_info indexes its file_kinds table with these values, so a change of order or a new kind must
// be made there as well.
enum class kind_t { png, jpeg, bmp, dds, gif, tga };

// Where the JPEG start-of-image marker ends, after the fill bytes the
// decoder allows before it; 0 when the bytes do not start so.
size_t jpeg_start(const uint8_t* p, size_t n) {
    // Counts the run of 0xFF bytes, of which at least one is needed. FF D8 gives 2, FF FF D8 gives
    // 3.
    size_t at = 0;
    while (at < n && p[at] == 0xFF) ++at;
    return at > 0 && at < n && p[at] == 0xD8 ? at + 1 : 0;
}

// Picks the checks and the decoder. Since TGA is the fallback, bytes of no known kind end up there
// too and are left for tga_complete and stb_image to refuse.
kind_t sniff(const uint8_t* p, size_t n) {
    if (starts_with(p, n, "\x89PNG", 4)) return kind_t::png;
    if (jpeg_start(p, n)) return kind_t::jpeg;
    if (starts_with(p, n, "BM", 2)) return kind_t::bmp;
    if (starts_with(p, n, "DDS ", 4)) return kind_t::dds;
    if (starts_with(p, n, "GIF8", 4)) return kind_t::gif;
    return kind_t::tga;  // no signature; stb_image checks its header
}

// The JPEG decoder builds each Huffman table from its sixteen code counts
// without checking that they fit its 256 symbols, and writes past its table
// when they do not; it decodes a scan with whatever its memory holds for a
// Huffman table the file never defined, and indexes outside its tables with
// that; and it decodes a file cut short as if the rest were zeros. A file
// with such a table or scan, or without its end-of-image marker, is damaged
// and refused before decoding. Walks the markers, and the entropy-coded data
// after each scan (progressive files put tables there).
bool jpeg_complete(const uint8_t* p, size_t n) {
    size_t at = jpeg_start(p, n);
    bool progressive = false;
    uint32_t defined[2] = {0, 0};  // DC and AC tables seen so far, a bit per id
    // Falling out of this loop means the bytes ended before an end-of-image marker, and the file
    // is refused.
    while (at + 2 <= n) {
        if (p[at] != 0xFF) return false;
        const uint8_t marker = p[at + 1];
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        if (marker == 0xD9) return true;  // end of image
        // These markers (TEM and the restarts) stand alone with no length after them.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (at + 4 > n) return false;
        // Big-endian, and it counts its own two bytes but not the marker: hence the minimum of 2
        // and the end at at + 2 + length.
        const size_t length = size_t(p[at + 2]) << 8 | p[at + 3];
        if (length < 2 || at + 2 + length > n) return false;
        const size_t end = at + 2 + length;
        if (marker == 0xC2) progressive = true;
        if (marker == 0xC4) {
            // One segment can hold several tables, each made of a class and id byte, sixteen
            // counts and as many symbols as the counts add up to. The sum can reach 16 * 255 =
            // 4080, far above the 256 allowed.
            for (size_t t = at + 4; t < end;) {
                if (end - t < 17) return false;
                size_t symbols = 0;
                for (size_t i = 1; i <= 16; ++i) symbols += p[t + i];
                if (symbols > 256 || end - t - 17 < symbols) return false;
                const uint8_t table_class = p[t] >> 4, id = p[t] & 15;
                if (table_class <= 1 && id <= 3) defined[table_class] |= 1u << id;
                t += 17 + symbols;
            }
        }
        if (marker == 0xDA) {
            // Each component names a DC and an AC table. A baseline scan uses
            // both; a progressive one the DC table only in a first DC pass and
            // the AC table only in a pass over later coefficients.
            const size_t components = length >= 3 ? p[at + 4] : 0;
            // Two length bytes, the component count, two bytes per component and three closing
            // bytes: 12 for three components. This check makes the reads at tail and in the loop
            // below stay inside the segment.
            if (length < 6 + 2 * components) return false;
            const size_t tail = at + 5 + 2 * components;
            const uint8_t spectral_start = p[tail], approximation_high = p[tail + 2] >> 4;
            const bool uses_dc = !progressive || (spectral_start == 0 && approximation_high == 0);
            const bool uses_ac = !progressive || spectral_start > 0;
            for (size_t c = 0; c < components; ++c) {
                const uint8_t tables = p[at + 6 + 2 * c];
                // The high half of the byte is the DC table id, the low half the AC one. An id
                // above 3 is refused before it is used as a shift.
                if (uses_dc && (tables >> 4 > 3 || !(defined[0] >> (tables >> 4) & 1))) return false;
                if (uses_ac && ((tables & 15) > 3 || !(defined[1] >> (tables & 15) & 1))) return false;
            }
        }
        at = end;
        // Needs at to stand on the first byte after the scan header, so it runs after at = end.
        // The search stops on the 0xFF of the next marker, or on a fill byte the outer loop skips.
        // If none follows it stops at the last byte and the file is refused.
        if (marker == 0xDA) {
            // Entropy-coded data runs to the next marker that is neither a
            // stuffed zero nor a restart.
            while (at + 1 < n && !(p[at] == 0xFF && p[at + 1] != 0 && !(p[at + 1] >= 0xD0 && p[at + 1] <= 0xD7)))
                ++at;
        }
    }
    return false;
}

// The BMP and TGA decoders read missing texels of a file cut short as
// zeros; uncompressed files must hold all their texels.
bool bmp_complete(const uint8_t* p, size_t n) {
    reader r{p, n};
    const uint32_t offset = r.u32(10);
    // Signed, because a negative height marks a BMP stored from the top row down.
    const int32_t width = int32_t(r.u32(18)), height = int32_t(r.u32(22));
    const uint16_t bits = r.u16(28);
    const uint32_t compression = r.u32(30);
    if (!r.ok) return false;
    if (compression != 0 && compression != 3) return true;  // run-length coded: no fixed size
    // Widened before the sign change, since the lowest 32-bit value has no positive 32-bit
    // counterpart.
    const uint64_t w = uint64_t(width < 0 ? -int64_t(width) : width);
    const uint64_t h = uint64_t(height < 0 ? -int64_t(height) : height);
    // Rows are padded to four bytes. Width 5 at 24 bits is 120 bits: (120 + 31) / 32 = 4 words, 16
    // bytes.
    const uint64_t row = (w * bits + 31) / 32 * 4;
    return uint64_t(offset) + row * h <= n;
}

// Run-length coded files too: a few bytes that declare a large image and end
// early would otherwise be decoded into millions of zero texels.
bool tga_complete(const uint8_t* p, size_t n) {
    if (n < 18) return false;
    const uint8_t type = p[2];
    // Size of the colour map: entry count times entry size in whole bytes. 256 entries of 24 bits
    // take 768 bytes, and a 15-bit entry takes 2.
    const uint64_t map = p[1] ? uint64_t(p[5] | (p[6] << 8)) * ((p[7] + 7) / 8) : 0;
    const uint64_t w = p[12] | (p[13] << 8), h = p[14] | (p[15] << 8);
    const uint64_t pixel = (p[16] + 7) / 8;
    // Texels start after the 18-byte header, the id field whose length is byte 0, and the colour
    // map.
    const uint64_t start = 18 + uint64_t(p[0]) + map;
    if (type == 1 || type == 2 || type == 3) return start + w * h * pixel <= n;
    if (type < 9 || type > 11 || pixel == 0) return true;  // the decoder refuses these itself
    // Each packet: a head byte, then one texel repeated (head & 0x80) or
    // (head & 0x7F) + 1 texels as they are.
    uint64_t at = start, left = w * h;
    // Each pass uses up at least one byte of the file, so the walk is bounded by n whatever size
    // the header declares. With 3-byte texels, head 0x83 is 4 texels from 3 bytes and head 0x03 is
    // 4 texels from 12.
    while (left > 0) {
        if (at >= n) return false;
        const uint8_t head = p[at++];
        const uint64_t count = (head & 0x7F) + 1;
        const uint64_t bytes = head & 0x80 ? pixel : pixel * count;
        if (bytes > n - at) return false;
        at += bytes;
        // A last packet may cover more texels than are left; min keeps the unsigned count from
        // wrapping.
        left -= std::min(left, count);
    }
    return true;
}

// The PNG decoder sizes its buffer for the compressed data from each data
// chunk's declared length before it reads the chunk, so a few bytes that
// declare a chunk of gigabytes make it allocate them. Every chunk must fit in
// the file; the walk stops at the end-of-image chunk.
bool png_chunks_fit(const uint8_t* p, size_t n) {
    // Skips the 8-byte signature.
    size_t at = 8;
    // 12 is what a chunk takes besides its data: length, type and checksum. The loop condition
    // also keeps n - at - 12 below from wrapping.
    while (at + 12 <= n) {
        const uint32_t length = uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
        if (length > n - at - 12) return false;
        if (std::memcmp(p + at + 4, "IEND", 4) == 0) return true;
        at += 12 + size_t(length);
    }
    // Without an end chunk the walk must end exactly at the end of the file; whether such a file
    // is acceptable is left to the decoder.
    return at == n;
}

// The common gate for files that are not DDS: read_info, decode and decode_bgra go through it
// before any texel is decoded. The completeness checks come before the first stb call, then the
// declared size is tested, so stb_rgba allocates only for an image of allowed size. Callers must
// have turned DDS away already.
bool stb_info(const uint8_t* p, size_t n, image_t* image) {
    // stb takes the length as an int; stb_rgba casts n again and relies on this test.
    if (n > size_t(INT32_MAX)) return false;
    const kind_t kind = sniff(p, n);
    if ((kind == kind_t::png && !png_chunks_fit(p, n)) || (kind == kind_t::jpeg && !jpeg_complete(p, n)) || (kind == kind_t::bmp && !bmp_complete(p, n)) ||
        (kind == kind_t::tga && !tga_complete(p, n)))
        return false;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(p, int(n), &w, &h, &comp) || w <= 0 || h <= 0 || !size_allowed(uint64_t(w), uint64_t(h)))
        return false;
    image->width = UINT(w);
    image->height = UINT(h);
    image->mip_levels = 1;
    image->faces = 1;
    // D3DX knows no GIF; such images report the kind of file they come close to.
    static constexpr D3DXIMAGE_FILEFORMAT file_kinds[] = {D3DXIFF_PNG, D3DXIFF_JPG, D3DXIFF_BMP,
                                                          D3DXIFF_DDS, D3DXIFF_PNG, D3DXIFF_TGA};
    image->file_format = file_kinds[int(kind)];
    // The channel count from stb does not tell 16-bit layouts or an unused fourth byte apart, so a
    // BMP gets its format from its own header.
    if (kind == kind_t::bmp) {
        image->format = bmp_format(p, n);
    } else if (kind == kind_t::gif) {
        image->format = D3DFMT_A8R8G8B8;
    } else {
        switch (comp) {
        case 1: image->format = D3DFMT_L8; break;
        case 2: image->format = D3DFMT_A8L8; break;
        // comp is the number of channels in the file. Three channels are reported as X8R8G8B8 for
        // a JPEG and as R8G8B8 for PNG and TGA.
        case 3: image->format = kind == kind_t::jpeg ? D3DFMT_X8R8G8B8 : D3DFMT_R8G8B8; break;
        default: image->format = D3DFMT_A8R8G8B8; break;
        }
    }
    return true;
}

// 8-bit RGBA texels of a non-DDS file, with the alpha its format keeps.
bool stb_rgba(const uint8_t* p, size_t n, bool keep_alpha, std::vector<uint8_t>* rgba, int* w, int* h) {
    // Receives the channel count of the file and is not used: the 4 passed below makes stb deliver
    // RGBA whatever the file holds.
    int comp = 0;
    stbi_uc* pixels = stbi_load_from_memory(p, int(n), w, h, &comp, 4);
    if (!pixels) return false;
    // Copied because the buffer belongs to stb and has to go back through stbi_image_free.
    rgba->assign(pixels, pixels + size_t(*w) * size_t(*h) * 4);
    stbi_image_free(pixels);
    if (!keep_alpha) {
        for (size_t i = 3; i < rgba->size(); i += 4) (*rgba)[i] = 0xFF;
    }
    return true;
}

// Rounds the float texels to bytes by way of D3DCOLOR, which is 0xAARRGGBB. 0x80FF4020 becomes FF
// 40 20 80, or FF 40 20 FF without alpha. Reads only picture.texels.
void to_stbi_rgba(const level_t& picture, bool alpha, std::vector<uint8_t>* out) {
    out->resize(picture.texels.size() * 4);
    for (size_t i = 0; i < picture.texels.size(); ++i) {
        const D3DCOLOR c = d3d::rgba_to_color(picture.texels[i]);
        (*out)[i * 4 + 0] = uint8_t(c >> 16);
        (*out)[i * 4 + 1] = uint8_t(c >> 8);
        (*out)[i * 4 + 2] = uint8_t(c);
        (*out)[i * 4 + 3] = alpha ? uint8_t(c >> 24) : 0xFF;
    }
}

}  // namespace

// The stb writers may deliver a file in many pieces, so this appends and never clears; the caller
// starts with an empty vector.
void append_bytes_to(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

const std::vector<d3d::rgba_t>& floats(level_t& l) {
    // The conversion happens once and is kept: later changes to rgba8 or raw do not show in
    // texels. As this writes to the level, two threads must not make the first call on one level
    // together.
    if (!l.texels.empty()) return l.texels;
    l.texels.resize(size_t{l.width} * l.height);
    if (!l.rgba8.empty()) {
        constexpr float scale = 1.0f / 255.0f;
        for (size_t i = 0; i < l.texels.size(); ++i) {
            const uint8_t* p = l.rgba8.data() + i * 4;
            l.texels[i] = {p[0] * scale, p[1] * scale, p[2] * scale, p[3] * scale};
        }
    } else if (const auto* f = d3d::describe_format(l.raw_format)) {
        // Compressed blocks span several rows, so such a level is decoded in one call. Other
        // formats go row by row, because raw_pitch is the distance between stored rows and the
        // output is packed by width.
        if (f->kind == d3d::format_kind::compressed) {
            d3d::decode_blocks(*f, l.raw.data(), l.raw_pitch, l.width, l.height, l.texels.data());
        } else {
            for (UINT y = 0; y < l.height; ++y)
                d3d::decode_texels(*f, l.raw.data() + size_t{y} * l.raw_pitch, l.width,
                                   l.texels.data() + size_t{y} * l.width);
        }
    }
    return l.texels;
}

bool read_info(const void* data, size_t size, image_t* image) {
    if (!data || size == 0 || !image) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    // DDS has to be split off before stb_info, as stb_image has no reader for it. A DDS also gets
    // its levels listed with sizes and no bytes; for other files image->levels is left as it was.
    if (sniff(p, size) == kind_t::dds) return decode_dds(p, size, image, false);
    return stb_info(p, size, image);
}

namespace {
std::atomic<uint64_t> image_decodes{0};
}  // namespace

// Relaxed order is enough: the number stands alone and no other data is published through it.
uint64_t decode_count() { return image_decodes.load(std::memory_order_relaxed); }

bool decode(const void* data, size_t size, image_t* image) {
    if (!data || size == 0 || !image) return false;
    // Counted before the file is looked at, so a refused file counts too, while a null or empty
    // one does not. read_info and decode_bgra do not count.
    image_decodes.fetch_add(1, std::memory_order_relaxed);
    const auto* p = static_cast<const uint8_t*>(data);
    if (sniff(p, size) == kind_t::dds) return decode_dds(p, size, image, true);
    if (!stb_info(p, size, image)) return false;
    const auto* f = d3d::describe_format(image->format);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    // Alpha is forced to 255 only when the format is known and has none; a format without a
    // description keeps what was decoded.
    if (!stb_rgba(p, size, !f || f->alpha, &rgba, &w, &h)) return false;
    level_t l;
    l.width = UINT(w);
    l.height = UINT(h);
    l.rgba8 = std::move(rgba);
    // Drops levels left from an earlier use of the same image_t, so the one pushed next is
    // levels[0].
    image->levels.clear();
    image->levels.push_back(std::move(l));
    return true;
}

bool decode_bgra(const void* data, size_t size, bgra_t* image) {
    if (!data || size == 0 || !image) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    if (sniff(p, size) == kind_t::dds) return false;  // not a format of the imaging component
    image_t info;
    if (!stb_info(p, size, &info)) return false;
    const auto* f = d3d::describe_format(info.format);
    image->alpha = f && f->alpha;
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!stb_rgba(p, size, image->alpha, &rgba, &w, &h)) return false;
    image->width = UINT(w);
    image->height = UINT(h);
    const size_t n = size_t(w) * size_t(h);
    // Rows are packed without padding, also at 3 bytes a texel; encode_bmp expects this layout and
    // adds the padding itself.
    const size_t step = image->alpha ? 4 : 3;
    image->pixels.resize(n * step);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* o = image->pixels.data() + i * step;
        o[0] = rgba[i * 4 + 2];
        o[1] = rgba[i * 4 + 1];
        o[2] = rgba[i * 4 + 0];
        if (image->alpha) o[3] = rgba[i * 4 + 3];
    }
    return true;
}

std::vector<uint8_t> encode_bmp(const bgra_t& image) {
    const bool alpha = image.alpha;
    const size_t step = alpha ? 4 : 3;
    // Rounds a 24-bit row up to four bytes: width 5 gives (15 + 3) & ~3 = 16. Rows of 32-bit
    // texels are aligned already.
    const uint32_t row = alpha ? image.width * 4 : (image.width * 3 + 3) & ~3u;
    const uint32_t header = alpha ? 124 : 40;
    const uint32_t offset = 14 + header;
    // 32-bit arithmetic, as in the file's own size fields. 8192 x 8192 with alpha is 268435456
    // bytes, well within range.
    const uint32_t data_size = row * image.height;
    std::vector<uint8_t> out;
    out.reserve(offset + data_size);
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + data_size);
    put32(out, 0);
    put32(out, offset);
    put32(out, header);
    put32(out, image.width);
    put32(out, image.height);  // positive: rows bottom-up
    put16(out, 1);
    put16(out, alpha ? 32 : 24);
    put32(out, alpha ? 3 : 0);  // BI_BITFIELDS with the masks below, or BI_RGB
    put32(out, data_size);
    put32(out, 3780);  // 96 dpi in pixels per metre
    put32(out, 3780);
    put32(out, 0);
    put32(out, 0);
    // Completes the header from 40 to 124 bytes, which offset already counts on. The masks start
    // at 54 and the alpha mask lands at 66, where bmp_format looks for it, so such a file reads
    // back as A8R8G8B8.
    if (alpha) {
        put32(out, 0x00FF0000);
        put32(out, 0x0000FF00);
        put32(out, 0x000000FF);
        put32(out, 0xFF000000);
        put32(out, 0x73524742);  // colour space "sRGB"
        for (int i = 0; i < 9; ++i) put32(out, 0);  // end points
        for (int i = 0; i < 3; ++i) put32(out, 0);  // gamma
        put32(out, 4);                              // intent: images
        put32(out, 0);
        put32(out, 0);
        put32(out, 0);
    }
    // Tests y before lowering it, so the unsigned counter runs from height - 1 to 0 and stops
    // there.
    for (UINT y = image.height; y-- > 0;) {
        const uint8_t* src = image.pixels.data() + size_t{y} * image.width * step;
        out.insert(out.end(), src, src + size_t{image.width} * step);
        for (size_t pad = size_t{image.width} * step; pad < row; ++pad) out.push_back(0);
    }
    return out;
}

// Works from picture.texels alone, which must hold width * height entries: a decoded level needs
// floats() called on it first.
bool encode(const level_t& picture, D3DXIMAGE_FILEFORMAT format, bool alpha, std::vector<uint8_t>* file) {
    // Cleared first, because the stb writers append through append_bytes_to and old bytes must not
    // precede the new file.
    file->clear();
    if (picture.width == 0 || picture.height == 0) return false;
    switch (format) {
    case D3DXIFF_BMP:
    case D3DXIFF_DIB: {
        bgra_t image;
        image.width = picture.width;
        image.height = picture.height;
        image.alpha = alpha;
        std::vector<uint8_t> rgba;
        to_stbi_rgba(picture, alpha, &rgba);
        const size_t step = alpha ? 4 : 3;
        image.pixels.resize(picture.texels.size() * step);
        for (size_t i = 0; i < picture.texels.size(); ++i) {
            image.pixels[i * step + 0] = rgba[i * 4 + 2];
            image.pixels[i * step + 1] = rgba[i * 4 + 1];
            image.pixels[i * step + 2] = rgba[i * 4 + 0];
            if (alpha) image.pixels[i * step + 3] = rgba[i * 4 + 3];
        }
        *file = encode_bmp(image);
        return true;
    }
    case D3DXIFF_PNG: {
        std::vector<uint8_t> rgba;
        to_stbi_rgba(picture, alpha, &rgba);
        // The PNG has four channels either way; without alpha the fourth is 255 throughout. The
        // last argument is the row length in bytes.
        return stbi_write_png_to_func(append_bytes_to, file, int(picture.width), int(picture.height), 4, rgba.data(),
                                      int(picture.width * 4)) != 0;
    }
    case D3DXIFF_JPG: {
        std::vector<uint8_t> rgba;
        // JPEG holds no alpha, so the parameter is ignored. The 90 below is the quality on stb's
        // scale of 1 to 100.
        to_stbi_rgba(picture, false, &rgba);
        return stbi_write_jpg_to_func(append_bytes_to, file, int(picture.width), int(picture.height), 4, rgba.data(),
                                      90) != 0;
    }
    case D3DXIFF_DDS: *file = encode_dds(picture, alpha); return true;
    default: return false;
    }
}

bool write_file(LPCWSTR path, const std::vector<uint8_t>& bytes) {
    // Replaces an existing file. When writing fails afterwards, the new and possibly incomplete
    // file stays on disk.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // A short write counts as failure. That also covers a size beyond 32 bits: the DWORD cast
    // would write only the remainder, which differs from bytes.size().
    return ok && written == bytes.size();
}

}  // namespace platform::image

namespace platform::testing {

// Every failure gives back the image as constructed, without pixels, so callers must check for
// that.
rgba_image load_png(const std::string& path) {
    rgba_image image;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return image;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    // fread returns 0 both at the end and on an error, so a read error leaves the bytes got so far
    // for the decoder to judge.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    int w = 0, h = 0, comp = 0;
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX)) return image;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp, 4);
    if (!pixels) return image;
    image.width = unsigned(w);
    image.height = unsigned(h);
    image.pixels.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
    stbi_image_free(pixels);
    return image;
}

bool save_png(const std::string& path, const rgba_image& image) {
    // The writer reads width * height * 4 bytes whatever the vector holds, so the sizes must
    // agree: 2 x 2 needs exactly 16 bytes.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t{image.width} * image.height * 4)
        return false;
    std::vector<uint8_t> file;
    // Encoded in memory before the file is opened, so a failed encoding leaves an existing file
    // untouched.
    if (!stbi_write_png_to_func(platform::image::append_bytes_to, &file, int(image.width), int(image.height), 4,
                                image.pixels.data(), int(image.width * 4)))
        return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose stands first so that it runs even after a failed write; it also reports errors that
    // appear only when buffered bytes are flushed.
    return std::fclose(f) == 0 && ok;
}

}  // namespace platform::testing
