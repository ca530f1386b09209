/*
 * Translates numeric filter settings into Direct3D 9 sampler states and writes the same three
 * states to each sampler in the range.
 */
#include "engine/texture_filters.h"

#include <algorithm>

namespace dunvel::graphic {

void ApplyTextureFilters(IDirect3DDevice9* device, DWORD highest, DWORD minSetting, DWORD magSetting) {
    if (!device) return;
    auto filter = [](DWORD setting) -> DWORD {
        return setting == 0 ? D3DTEXF_POINT : setting == 1 ? D3DTEXF_LINEAR : D3DTEXF_ANISOTROPIC;
    };
    // Setting 3 gives 1 << 2 = 4; the cap of 31 keeps the shift within the 32-bit value.
    auto anisotropy = [](DWORD setting) -> DWORD { return setting < 2 ? 1u : 1u << std::min<DWORD>(setting - 1, 31); };
    const DWORD maxAnisotropy = std::max(anisotropy(minSetting), anisotropy(magSetting));
    // Inclusive bound: highest 0 still sets sampler 0.
    for (DWORD i = 0; i <= highest; ++i) {
        device->SetSamplerState(i, D3DSAMP_MINFILTER, filter(minSetting));
        device->SetSamplerState(i, D3DSAMP_MAGFILTER, filter(magSetting));
        device->SetSamplerState(i, D3DSAMP_MAXANISOTROPY, maxAnisotropy);
    }
}

}  // namespace dunvel::graphic
