// Image files of the layer: reading PNG, JPEG, BMP, TGA, GIF (first frame)
// and DDS into texels, and writing BMP, PNG, JPEG and DDS. D3DX and the
// imaging component are built on this; engine code never includes it.
//
// Promises:
//   - Nothing is read outside the given bytes; a damaged or truncated file
//     is refused (false), never half-read. Images of more than 8192 x 8192
//     texels (or wider or higher than 16384) are refused too, so a damaged
//     header cannot ask for gigabytes.
//   - `format` names what the file holds, as D3DX reports it (see
//     platform/d3dx9/d3dx9_tex.h); texels are floats, alpha 1 where the file has
//     none.
//   - DDS files keep their stored bytes per level, so a copy into a texture
//     of the same format and size is exact (no re-compression); other files
//     keep 8-bit texels, which fill A8R8G8B8 and X8R8G8B8 surfaces directly.
#pragma once

#include "platform/d3d9/d3d9_internal.h"
#include "platform/d3dx9/d3dx9_tex.h"

#include <vector>

namespace platform::image {

// One image level. A decoded file fills `rgba8` (PNG, JPEG, BMP, TGA, GIF)
// or `raw` (DDS, in `raw_format`); `texels` is made from them on demand by
// floats(), or filled by callers that encode.
struct level_t {
    UINT width = 0;
    UINT height = 0;
    std::vector<d3d9::rgba_t> texels;  // rows top-down
    std::vector<uint8_t> rgba8;        // R, G, B, A bytes, rows top-down
    std::vector<uint8_t> raw;          // the stored bytes
    UINT raw_pitch = 0;
    D3DFORMAT raw_format = D3DFMT_UNKNOWN;
};
const std::vector<d3d9::rgba_t>& floats(level_t& level);

struct image_t {
    UINT width = 0;
    UINT height = 0;
    UINT mip_levels = 1;
    UINT faces = 1;  // 6 for a DDS cube map
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DXIMAGE_FILEFORMAT file_format = D3DXIFF_BMP;
    std::vector<level_t> levels;  // face * mip_levels + level
};

// Sizes and formats only (no texels).
bool read_info(const void* data, size_t size, image_t* image);
bool decode(const void* data, size_t size, image_t* image);
// How many files decode has been asked for so far (all threads), for tests
// that show a picture is not decoded again.
uint64_t decode_count();

// 8-bit BGRA (or BGR) rows top-down, for the imaging component.
struct bgra_t {
    UINT width = 0;
    UINT height = 0;
    bool alpha = false;
    std::vector<uint8_t> pixels;  // 4 bytes a texel with alpha, else 3
};
bool decode_bgra(const void* data, size_t size, bgra_t* image);
// A BMP file: 32 bits with an alpha mask (BITMAPV5 header) or 24 bits.
std::vector<uint8_t> encode_bmp(const bgra_t& image);

// Encodes texels as a file of that format (BMP, DIB, PNG, JPEG, DDS).
// `alpha` keeps the alpha channel where the format can hold it.
bool encode(const level_t& picture, D3DXIMAGE_FILEFORMAT format, bool alpha, std::vector<uint8_t>* file);
bool write_file(LPCWSTR path, const std::vector<uint8_t>& bytes);
// An stb_image_write sink that appends to a std::vector<uint8_t>.
void append_bytes_to(void* context, void* data, int size);

}  // namespace platform::image
