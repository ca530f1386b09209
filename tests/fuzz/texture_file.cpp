// Image files as the program's textures load them, cube textures included:
// through the shared texture object on a device of the null backend, with
// the divisor and mip levels the settings may choose, then backed up and
// restored as around a device reset, and drawn.
//
// Input: a mode byte (bit 0 cube, bit 1 divisor 2, bit 2 full mip chains,
// bits 3 and 4 the format asked for), then the file.
#include "../support/present_parameters.h"
#include "device/d3d_app.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3dx9.h"
#include "platform/testing.h"

#include <cstddef>
#include <cstdint>

namespace {

bool make_device() {
    LogEnabled = 0;
    platform::testing::use_null_d3d9(true);
    if (!D3DApp::Create(false)) return false;
    D3DPRESENT_PARAMETERS pp = dunvel::testing_support::windowed_parameters();
    return D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL) == S_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = make_device();
    if (!ready) __builtin_trap();
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const uint8_t* file = data + 1;
    const UINT file_size = UINT(size - 1);

    // Images the size of a screen or more decode for long whatever their
    // shape; a long strip is few pixels and stays in.
    D3DXIMAGE_INFO info{};
    if (D3DXGetImageInfoFromFileInMemory(file, file_size, &info) == D3D_OK &&
        uint64_t{info.Width} * info.Height > (1u << 18))
        return 0;

    D3D_TextureDivisor = (mode & 2) ? 2 : 1;
    D3D_TextureMipLevels = (mode & 4) ? 0 : 1;
    static const D3DFORMAT formats[] = {D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_DXT1};
    D3DTexture* t = D3DTexture::New();
    const HRESULT hr = (mode & 1) ? t->CreateCubeTex(file, file_size)
                                  : t->Create(file, file_size, 0, formats[(mode >> 3) & 3], D3DPOOL_DEFAULT, "fuzz");
    if (SUCCEEDED(hr)) {
        if (t->texture_width == 0 || t->texture_height == 0) __builtin_trap();
        if ((mode & 1) && t->texture_width != t->texture_height) __builtin_trap();
        (void)t->Backup();
        (void)t->Restore();
        if (!(mode & 1)) {
            const RECT dest{0, 0, 64, 32};
            (void)t->Draw(&dest, nullptr, 0xFFFFFFFFu, 0.5f);
        }
    }
    t->Release();
    return 0;
}
