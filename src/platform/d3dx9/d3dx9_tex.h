// D3DX textures and surfaces: made empty, made from image files held in
// memory, loaded from images and from other surfaces, saved to files.
//
// Image files: PNG, JPEG, BMP (with alpha when the file has an alpha mask),
// TGA, GIF (first frame) and DDS (DXT1/3/5, uncompressed RGB(A), luminance,
// cube maps). The image's format (D3DXIMAGE_INFO::Format) says what the file
// holds: A8R8G8B8 with alpha, X8R8G8B8 without (R8G8B8 for 24-bit BMP and
// TGA), L8 for grey, the DDS format as stored.
//
// Loads convert texels to the destination format (rounding to nearest;
// alpha 255 for formats without alpha). Scaling with D3DX_FILTER_NONE copies
// the top-left part and leaves the rest as it was (black in a new texture);
// POINT picks the nearest texel; LINEAR, TRIANGLE and BOX average (box filter
// for halving, bilinear otherwise). Further mip levels are made by halving.
// A colour key (non-zero, compared on the A8R8G8B8 value) becomes
// transparent black.
#pragma once

#include "platform/d3d9.h"

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFDu;
constexpr D3DFORMAT D3DFMT_FROM_FILE = static_cast<D3DFORMAT>(0xFFFFFFFDu);

// Filters: the low byte picks the kind, higher bits modify it.
constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;
constexpr DWORD D3DX_FILTER_MIRROR_U = 0x10000;
constexpr DWORD D3DX_FILTER_MIRROR_V = 0x20000;
constexpr DWORD D3DX_FILTER_MIRROR = 0x70000;
constexpr DWORD D3DX_FILTER_DITHER = 0x80000;
constexpr DWORD D3DX_FILTER_SRGB = 0x600000;

enum D3DXIMAGE_FILEFORMAT : DWORD {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8,
};

struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;  // D3DRTYPE_TEXTURE, or D3DRTYPE_CUBETEXTURE for a DDS cube map
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// D3DXERR_INVALIDDATA for bytes that are no image this layer reads.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);

// Width, height and levels D3DX_DEFAULT (or 0 for levels) as Windows does:
// 256 x 256 and the whole chain. A format the device refuses is replaced by
// the nearest one it takes (X8R8G8B8 for colour without alpha, A8R8G8B8 with).
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mip_levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);
HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT edge, UINT mip_levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** texture);

// Width and height 0 or D3DX_DEFAULT: the image's, rounded up to a power of
// two; D3DX_DEFAULT_NONPOW2 or D3DX_FROM_FILE: the image's own. Mip levels
// 0 or D3DX_DEFAULT: the whole chain; D3DX_FROM_FILE: the file's (1 unless a
// DDS holds more). Format D3DFMT_UNKNOWN or
// D3DFMT_FROM_FILE: the image's. `filter`/`mip_filter` D3DX_DEFAULT: TRIANGLE
// (and BOX for the chain). `info` and `palette` may be null.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mip_levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mip_filter, D3DCOLOR color_key,
                                            D3DXIMAGE_INFO* info, PALETTEENTRY* palette, IDirect3DTexture9** texture);
// A DDS cube map fills each face from its own image; any other image fills
// all six faces. An image that is not square is refused (D3DXERR_INVALIDDATA).
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT edge,
                                                UINT mip_levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD filter, DWORD mip_filter, D3DCOLOR color_key,
                                                D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                                IDirect3DCubeTexture9** texture);

// Loads the image (its rectangle `source_rect`, null: all) into the
// destination rectangle (null: the whole surface), scaled with `filter`.
HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* dest, const PALETTEENTRY* dest_palette,
                                        const RECT* dest_rect, const void* data, UINT size, const RECT* source_rect,
                                        DWORD filter, D3DCOLOR color_key, D3DXIMAGE_INFO* info);
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const PALETTEENTRY* dest_palette, const RECT* dest_rect,
                                   IDirect3DSurface9* source, const PALETTEENTRY* source_palette,
                                   const RECT* source_rect, DWORD filter, D3DCOLOR color_key);
// Texels in memory in `source_format`, `source_pitch` bytes per row.
HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* dest, const PALETTEENTRY* dest_palette, const RECT* dest_rect,
                                  const void* source, D3DFORMAT source_format, UINT source_pitch,
                                  const PALETTEENTRY* source_palette, const RECT* source_rect, DWORD filter,
                                  D3DCOLOR color_key);

// Writes the surface (its rectangle, null: all) as BMP, DIB (a BMP file),
// PNG, JPEG (quality 90) or DDS (A8R8G8B8 or X8R8G8B8, uncompressed). Other
// formats give D3DERR_INVALIDCALL; a file that cannot be written E_FAIL.
HRESULT D3DXSaveSurfaceToFileW(LPCWSTR path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const PALETTEENTRY* palette, const RECT* source_rect);
