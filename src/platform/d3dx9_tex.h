// D3DX textures made from image files held in memory.
//
// Image decoding is not in the layer yet: every call fails with
// D3DXERR_INVALIDDATA and makes no texture, so callers take their failure
// path honestly instead of drawing an empty texture.
#pragma once

#include "platform/d3d9.h"

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;

struct D3DXIMAGE_INFO;
struct PALETTEENTRY;

// Width, height and mip levels D3DX_DEFAULT (or 0 for the levels): taken from
// the image, the whole chain. `info` and `palette` may be null.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mip_levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mip_filter, D3DCOLOR color_key,
                                            D3DXIMAGE_INFO* info, PALETTEENTRY* palette, IDirect3DTexture9** texture);
