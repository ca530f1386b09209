// Image files as the texture loaders meet them: the D3DX reader (PNG, JPEG,
// BMP, TGA, GIF, DDS) into a texture of a null-backend device, and the
// imaging component's decoder.
#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3dx9.h"
#include "platform/wic.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static IDirect3DDevice9* device = platform::d3d9::create_null_device(16, 16);
    if (size == 0 || size > (1u << 20)) return 0;
    D3DXIMAGE_INFO info{};
    if (D3DXGetImageInfoFromFileInMemory(data, UINT(size), &info) == D3D_OK && info.Width <= 1024 &&
        info.Height <= 1024) {
        IDirect3DTexture9* texture = nullptr;
        if (D3DXCreateTextureFromFileInMemoryEx(device, data, UINT(size), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
                                                2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                D3DX_DEFAULT, 0, nullptr, nullptr, &texture) == D3D_OK)
            texture->Release();
    }
    IWICImagingFactory* factory = nullptr;
    if (CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                         reinterpret_cast<void**>(&factory)) != S_OK)
        return 0;
    IStream* stream = SHCreateMemStream(data, UINT(size));
    IWICBitmapDecoder* decoder = nullptr;
    if (factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnLoad, &decoder) == S_OK)
        decoder->Release();
    stream->Release();
    factory->Release();
    return 0;
}
