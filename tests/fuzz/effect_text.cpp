// Effect texts of the D3DX effect container on a device of the null backend
// (the GLSL stages are not compiled there): parsed, and when accepted, every
// pass of the first technique begun and ended with a parameter set.
#include "../support/present_parameters.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3dx9.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static IDirect3DDevice9* device = platform::d3d9::create_null_device(64, 64);
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCreateEffect(device, data, UINT(size), nullptr, nullptr, 0, nullptr, &effect, &errors);
    if (errors) {
        const auto* text = static_cast<const char*>(errors->GetBufferPointer());
        if (errors->GetBufferSize() == 0 || text[errors->GetBufferSize() - 1] != '\0') __builtin_trap();
        errors->Release();
    }
    if (FAILED(hr)) return 0;
    UINT passes = 0;
    if (SUCCEEDED(effect->Begin(&passes, 0))) {
        for (UINT i = 0; i < passes; ++i) {
            effect->SetFloat("Alpha", 0.5f);
            static const float block[300] = {};
            effect->SetValue("LightObj", block, sizeof block);
            if (SUCCEEDED(effect->BeginPass(i))) {
                effect->CommitChanges();
                effect->EndPass();
            }
        }
        effect->End();
    }
    effect->Release();
    return 0;
}
