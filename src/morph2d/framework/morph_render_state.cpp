/*
 * Filters Direct3D 9 state changes through a record of the last values requested, and saves and
 * restores the application's states around a model. Each setter compares its arguments with the
 * record, sends the whole group if something differs, and then updates the record whether or not
 * it sent. Save fills the record from the device and pushes a copy; Restore replays the pushed
 * copies through the same setters with force, so the record and the device change together. The
 * filter works only while these states are changed through this class: a direct change on the
 * device goes unnoticed until ResetFrame or Save.
 */
#include "morph2d/framework/morph_render_state.h"

MorphRenderState_D3D9::Stored::Stored() {
    // These values are only placeholders. With the valid flags cleared below, the first call of
    // each setter sends its group even when the arguments happen to equal them.
    _blendEnable = false;
    _blendSeparateEnable = false;
    _blendSourceMul = _blendFunc = _blendDestMul = 1;
    _blendSourceAlpha = _blendFuncAlpha = _blendDestAlpha = 1;
    _viewportX = _viewportY = _viewportWidth = _viewportHeight = 0;
    _viewportMinZ = _viewportMaxZ = 0.0f;
    _colorMask = 0;
    _zEnable = 0;
    _zFunc = 1;
    _cullMode = D3DCULL_NONE;
    for (int32_t i = 0; i < 2; ++i) {
        _minFilter[i] = _magFilter[i] = _mipFilter[i] = 0;
        _addressU[i] = _addressV[i] = D3DTADDRESS_WRAP;
        _anisotropy[i] = 0.0f;
    }
    for (bool& valid : _valid) valid = false;
}

void MorphRenderState_D3D9::ResetFrame() {
    // Only the flags are cleared; the old values stay in the record but no longer hold back a
    // send.
    for (bool& valid : _stored._valid) valid = false;
    _pushed.Clear();
}

void MorphRenderState_D3D9::Save(IDirect3DDevice9* device) {
    // Clearing comes first, so at most one record is on the stack after Save: a second Save before
    // Restore drops the first. With no device the stack stays empty, and a following Restore does
    // nothing.
    ResetFrame();
    if (!device) return;
    DWORD blend[8] = {};
    // The order of this table fixes the meaning of blend[0] to blend[7] and has to match the
    // arguments of the SetBlend call below, which are enable, separate alpha, source, operation
    // and destination for colour, then the same three for alpha.
    const D3DRENDERSTATETYPE blendStates[8] = {D3DRS_ALPHABLENDENABLE, D3DRS_SEPARATEALPHABLENDENABLE,
                                               D3DRS_SRCBLEND,         D3DRS_BLENDOP,
                                               D3DRS_DESTBLEND,        D3DRS_SRCBLENDALPHA,
                                               D3DRS_BLENDOPALPHA,     D3DRS_DESTBLENDALPHA};
    for (int32_t i = 0; i < 8; ++i) device->GetRenderState(blendStates[i], &blend[i]);
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    DWORD colorMask = 0, zEnable = 0, zFunc = 0, cull = 0;
    device->GetRenderState(D3DRS_COLORWRITEENABLE, &colorMask);
    device->GetRenderState(D3DRS_ZENABLE, &zEnable);
    device->GetRenderState(D3DRS_ZFUNC, &zFunc);
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    DWORD minFilter[2] = {}, magFilter[2] = {}, mipFilter[2] = {}, addressU[2] = {}, addressV[2] = {};
    DWORD anisotropy[2] = {};
    for (DWORD s = 0; s < 2; ++s) {
        device->GetSamplerState(s, D3DSAMP_MINFILTER, &minFilter[s]);
        device->GetSamplerState(s, D3DSAMP_MAGFILTER, &magFilter[s]);
        device->GetSamplerState(s, D3DSAMP_MIPFILTER, &mipFilter[s]);
        device->GetSamplerState(s, D3DSAMP_ADDRESSU, &addressU[s]);
        device->GetSamplerState(s, D3DSAMP_ADDRESSV, &addressV[s]);
        device->GetSamplerState(s, D3DSAMP_MAXANISOTROPY, &anisotropy[s]);
    }

    // The forced setters write back what was just read. Their purpose is the record: afterwards
    // all seven groups are valid and hold the application's values, so the pushed copy can restore
    // every group.
    SetBlend(device, blend[0] != 0, blend[1] != 0, blend[2], blend[3], blend[4], blend[5], blend[6], blend[7], true);
    SetViewport(device, viewport.X, viewport.Y, viewport.Width, viewport.Height, viewport.MinZ, viewport.MaxZ, true);
    SetColorMask(device, colorMask, true);
    SetZEnable(device, zEnable, zFunc, true);
    SetCullMode(device, cull, true);
    // Samplers take their own path, because SetTextureFilter does not send the mip filter it is
    // given.
    for (int32_t s = 0; s < 2; ++s) {
        SetSavedTextureFilter(device, s, minFilter[s], magFilter[s], mipFilter[s], addressU[s], addressV[s],
                              static_cast<float>(anisotropy[s]));
    }
    _pushed.Add(_stored);
}

void MorphRenderState_D3D9::Restore(IDirect3DDevice9* device) {
    // Works from the newest record down to the oldest and leaves the stack empty. The setters
    // write to _stored, not to the stack, so the reference s stays good during the calls.
    while (_pushed.GetSize() > 0) {
        const int32_t top = _pushed.GetSize() - 1;
        for (int32_t group = 0; group < State_Max; ++group) {
            // Looks downwards for the nearest record that holds this group, so a record with gaps
            // is filled from older ones. Records pushed by Save hold all groups, which makes the
            // first look succeed.
            for (int32_t k = top; k >= 0; --k) {
                const Stored& s = _pushed[k];
                if (!s._valid[group]) continue;
                switch (group) {
                case State_Blend:
                    SetBlend(device, s._blendEnable, s._blendSeparateEnable, s._blendSourceMul, s._blendFunc,
                             s._blendDestMul, s._blendSourceAlpha, s._blendFuncAlpha, s._blendDestAlpha, true);
                    break;
                case State_Viewport:
                    SetViewport(device, s._viewportX, s._viewportY, s._viewportWidth, s._viewportHeight,
                                s._viewportMinZ, s._viewportMaxZ, true);
                    break;
                case State_ColorMask: SetColorMask(device, s._colorMask, true); break;
                case State_ZEnable: SetZEnable(device, s._zEnable, s._zFunc, true); break;
                case State_CullMode: SetCullMode(device, s._cullMode, true); break;
                case State_TextureFilterStage0:
                case State_TextureFilterStage1: {
                    // Turns the group number back into a sampler index, which works because the
                    // two sampler groups are neighbours in the enum.
                    const int32_t stage = group - State_TextureFilterStage0;
                    SetSavedTextureFilter(device, stage, s._minFilter[stage], s._magFilter[stage],
                                          s._mipFilter[stage], s._addressU[stage], s._addressV[stage],
                                          s._anisotropy[stage]);
                    break;
                }
                default: break;
                }
                // Ends the search through the records once the group is applied. The breaks inside
                // the switch leave only the switch, so without this one older records would be
                // applied on top.
                break;
            }
        }
        // The copy brings the valid flags back along with the values, so the next setter calls are
        // compared with the restored states.
        _stored = _pushed[top];
        _pushed.Remove(top);
    }
}

void MorphRenderState_D3D9::SetBlend(IDirect3DDevice9* device, bool blendEnable, bool alphaSeparateEnable,
                                     DWORD srcMul, DWORD blendFunc, DWORD destMul, DWORD srcMulAlpha,
                                     DWORD blendFuncAlpha, DWORD destMulAlpha, bool force) {
    Stored& s = _stored;
    ++_requested;
    // One difference resends all eight states of the group. The valid flag is tested as well as
    // the values, because after ResetFrame the old values no longer say anything about the device.
    if (!s._valid[State_Blend] || force || s._blendEnable != blendEnable ||
        s._blendSeparateEnable != alphaSeparateEnable || s._blendSourceMul != srcMul || s._blendFunc != blendFunc ||
        s._blendDestMul != destMul || s._blendSourceAlpha != srcMulAlpha || s._blendFuncAlpha != blendFuncAlpha ||
        s._blendDestAlpha != destMulAlpha) {
        if (device) {
            // Counts a group as one, not its device calls: the eight calls below add 1 to _sent,
            // and a call that the filter stops adds only to _requested.
            ++_sent;
            device->SetRenderState(D3DRS_SRCBLEND, srcMul);
            device->SetRenderState(D3DRS_BLENDOP, blendFunc);
            device->SetRenderState(D3DRS_DESTBLEND, destMul);
            device->SetRenderState(D3DRS_SRCBLENDALPHA, srcMulAlpha);
            device->SetRenderState(D3DRS_BLENDOPALPHA, blendFuncAlpha);
            device->SetRenderState(D3DRS_DESTBLENDALPHA, destMulAlpha);
            device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, alphaSeparateEnable ? TRUE : FALSE);
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, blendEnable ? TRUE : FALSE);
        }
    }
    // The record is updated even when the device is null and nothing was sent.
    // SetSavedTextureFilter uses the same behaviour of SetTextureFilter to record without sending.
    s._blendEnable = blendEnable;
    s._blendSeparateEnable = alphaSeparateEnable;
    s._blendSourceMul = srcMul;
    s._blendFunc = blendFunc;
    s._blendDestMul = destMul;
    s._blendSourceAlpha = srcMulAlpha;
    s._blendFuncAlpha = blendFuncAlpha;
    s._blendDestAlpha = destMulAlpha;
    s._valid[State_Blend] = true;
}

void MorphRenderState_D3D9::SetViewport(IDirect3DDevice9* device, DWORD left, DWORD top, DWORD width, DWORD height,
                                        float zMin, float zMax, bool force) {
    Stored& s = _stored;
    ++_requested;
    // The depth range is compared exactly, without a tolerance, so the smallest change in zMin or
    // zMax sends the viewport again.
    if (!s._valid[State_Viewport] || force || s._viewportX != left || s._viewportY != top ||
        s._viewportWidth != width || s._viewportHeight != height || s._viewportMinZ != zMin ||
        s._viewportMaxZ != zMax) {
        if (device) {
            ++_sent;
            const D3DVIEWPORT9 viewport{left, top, width, height, zMin, zMax};
            device->SetViewport(&viewport);
        }
    }
    s._viewportX = left;
    s._viewportY = top;
    s._viewportWidth = width;
    s._viewportHeight = height;
    s._viewportMinZ = zMin;
    s._viewportMaxZ = zMax;
    s._valid[State_Viewport] = true;
}

void MorphRenderState_D3D9::SetColorMask(IDirect3DDevice9* device, DWORD mask, bool force) {
    Stored& s = _stored;
    ++_requested;
    if (!s._valid[State_ColorMask] || force || s._colorMask != mask) {
        if (device) {
            ++_sent;
            device->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
        }
    }
    s._colorMask = mask;
    s._valid[State_ColorMask] = true;
}

void MorphRenderState_D3D9::SetZEnable(IDirect3DDevice9* device, DWORD enable, DWORD zFunc, bool force) {
    Stored& s = _stored;
    ++_requested;
    // The enable and the compare function form one group: changing only zFunc sends both, and both
    // are restored together.
    if (!s._valid[State_ZEnable] || force || s._zEnable != enable || s._zFunc != zFunc) {
        if (device) {
            ++_sent;
            device->SetRenderState(D3DRS_ZENABLE, enable);
            device->SetRenderState(D3DRS_ZFUNC, zFunc);
        }
    }
    s._zEnable = enable;
    s._zFunc = zFunc;
    s._valid[State_ZEnable] = true;
}

void MorphRenderState_D3D9::SetCullMode(IDirect3DDevice9* device, DWORD cullFace, bool force) {
    Stored& s = _stored;
    ++_requested;
    if (!s._valid[State_CullMode] || force || s._cullMode != cullFace) {
        if (device) {
            ++_sent;
            device->SetRenderState(D3DRS_CULLMODE, cullFace);
        }
    }
    s._cullMode = cullFace;
    s._valid[State_CullMode] = true;
}

void MorphRenderState_D3D9::SetTextureFilter(IDirect3DDevice9* device, int32_t stage, DWORD minFilter,
                                             DWORD magFilter, DWORD mipFilter, DWORD addressU, DWORD addressV,
                                             float anisotropy, bool force) {
    // There are records for samplers 0 and 1 only. Another stage is turned away before it is
    // counted, as it would index past the arrays.
    if (stage < 0 || stage > 1) return;
    Stored& s = _stored;
    ++_requested;
    // Each sampler has its own valid flag, so a change on one does not cause the other to be sent.
    const int32_t group = State_TextureFilterStage0 + stage;
    if (!s._valid[group] || force || s._minFilter[stage] != minFilter || s._magFilter[stage] != magFilter ||
        s._mipFilter[stage] != mipFilter || s._addressU[stage] != addressU || s._addressV[stage] != addressV ||
        s._anisotropy[stage] != anisotropy) {
        if (device) {
            ++_sent;
            const DWORD sampler = static_cast<DWORD>(stage);
            device->SetSamplerState(sampler, D3DSAMP_MINFILTER, minFilter);
            device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, magFilter);
            device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, addressU);
            device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, addressV);
            // At 0 neither the mip filter nor the maximum anisotropy is touched, and the sampler
            // keeps what the device holds. Above 0 the value is cut to a whole number, so 4.7 is
            // sent as 4.
            if (anisotropy > 0.0f) {
                device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
                device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, static_cast<DWORD>(anisotropy));
            }
        }
    }
    s._minFilter[stage] = minFilter;
    s._magFilter[stage] = magFilter;
    s._mipFilter[stage] = mipFilter;
    s._addressU[stage] = addressU;
    s._addressV[stage] = addressV;
    s._anisotropy[stage] = anisotropy;
    s._valid[group] = true;
}

void MorphRenderState_D3D9::SetSavedTextureFilter(IDirect3DDevice9* device, int32_t stage, DWORD minFilter,
                                                  DWORD magFilter, DWORD mipFilter, DWORD addressU, DWORD addressV,
                                                  float anisotropy) {
    // The device's own maximum anisotropy is at least 1, which the setter
    // would take as a request to drop the mip filter: a saved sampler goes
    // back exactly as it was read.
    SetTextureFilter(nullptr, stage, minFilter, magFilter, mipFilter, addressU, addressV, anisotropy, true);
    // The call above passed a null device, so it recorded the values and counted the request but
    // sent nothing. The send is done and counted here instead.
    if (!device) return;
    ++_sent;
    const DWORD sampler = static_cast<DWORD>(stage);
    device->SetSamplerState(sampler, D3DSAMP_MINFILTER, minFilter);
    device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, magFilter);
    device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, mipFilter);
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, addressU);
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, addressV);
    // Save converted this value from DWORD to float for the record, and the cast turns it back;
    // small whole numbers such as 16 survive both steps unchanged.
    device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, static_cast<DWORD>(anisotropy));
}
