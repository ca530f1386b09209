// Saving a texture's top level into an image file held in memory: BMP (and
// DIB, the same file) written by our own encoder over the texels, 24 bits,
// or 32 with an alpha mask when the texture's format has alpha.
#pragma once

#include "platform/d3dx9.h"

// D3DERR_INVALIDCALL for a null output or texture, a cube or locked texture
// and a file format other than BMP and DIB; E_FAIL when nothing could be
// encoded. The buffer holds the whole file.
HRESULT D3DXSaveTextureToFileInMemory(ID3DXBuffer** out, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* texture,
                                      const PALETTEENTRY* palette);
