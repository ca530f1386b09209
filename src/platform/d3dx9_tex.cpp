/*
 * Checks the arguments, then refuses the image: a null device, data or output pointer or a zero
 * size gives D3DERR_INVALIDCALL and leaves the output untouched, while any other call nulls it
 * before failing.
 */
#include "platform/d3dx9_tex.h"

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT /*width*/,
                                            UINT /*height*/, UINT /*mip_levels*/, DWORD /*usage*/,
                                            D3DFORMAT /*format*/, D3DPOOL /*pool*/, DWORD /*filter*/,
                                            DWORD /*mip_filter*/, D3DCOLOR /*color_key*/, D3DXIMAGE_INFO* /*info*/,
                                            PALETTEENTRY* /*palette*/, IDirect3DTexture9** texture) {
    if (!device || !data || size == 0 || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    return D3DXERR_INVALIDDATA;
}
