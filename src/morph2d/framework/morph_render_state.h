// The device states the model renderer touches, kept in a record so that a
// setter sends its calls only when a value changes, and a stack of records
// so that the application's states can be saved before a model is drawn and
// put back after it.
//
// Promises: a setter sends its device calls when its group was never set in
// this frame, when forced, or when a value differs; Restore applies, group by
// group, the topmost saved record that holds the group. Main thread only.
#pragma once

#include "morph2d/framework/mph_containers.h"
#include "platform/d3d9.h"

#include <cstdint>

class MorphRenderState_D3D9 {
public:
    enum {
        State_Blend,
        State_Viewport,
        State_ColorMask,
        State_ZEnable,
        State_CullMode,
        State_TextureFilterStage0,
        State_TextureFilterStage1,
        State_Max,
    };

    struct Stored {
        Stored();

        // Blend.
        bool _blendEnable;
        bool _blendSeparateEnable;
        DWORD _blendSourceMul, _blendFunc, _blendDestMul;
        DWORD _blendSourceAlpha, _blendFuncAlpha, _blendDestAlpha;
        // Viewport.
        DWORD _viewportX, _viewportY, _viewportWidth, _viewportHeight;
        float _viewportMinZ, _viewportMaxZ;
        DWORD _colorMask;
        DWORD _zEnable, _zFunc;
        DWORD _cullMode;
        // Samplers 0 and 1.
        DWORD _minFilter[2], _magFilter[2], _mipFilter[2], _addressU[2], _addressV[2];
        float _anisotropy[2];

        bool _valid[State_Max];
    };

    MorphRenderState_D3D9() = default;
    virtual ~MorphRenderState_D3D9() = default;
    MorphRenderState_D3D9(const MorphRenderState_D3D9&) = delete;
    MorphRenderState_D3D9& operator=(const MorphRenderState_D3D9&) = delete;

    // Forgets what was sent (every group is sent again) and the saved records.
    void ResetFrame();
    // Reads the device's states, sends them again (so every group is
    // recorded) and pushes the record.
    void Save(IDirect3DDevice9* device);
    void Restore(IDirect3DDevice9* device);

    void SetBlend(IDirect3DDevice9* device, bool blendEnable, bool alphaSeparateEnable, DWORD srcMul, DWORD blendFunc,
                  DWORD destMul, DWORD srcMulAlpha, DWORD blendFuncAlpha, DWORD destMulAlpha, bool force = false);
    void SetViewport(IDirect3DDevice9* device, DWORD left, DWORD top, DWORD width, DWORD height, float zMin,
                     float zMax, bool force = false);
    void SetColorMask(IDirect3DDevice9* device, DWORD mask, bool force = false);
    void SetZEnable(IDirect3DDevice9* device, DWORD enable, DWORD zFunc, bool force = false);
    void SetCullMode(IDirect3DDevice9* device, DWORD cullFace, bool force = false);
    // Anisotropy above 0 also sends no mip filter and that maximum
    // anisotropy; the mip filter given is recorded, not sent.
    void SetTextureFilter(IDirect3DDevice9* device, int32_t stage, DWORD minFilter, DWORD magFilter, DWORD mipFilter,
                          DWORD addressU, DWORD addressV, float anisotropy, bool force = false);

    const Stored& GetCurrent() const { return _stored; }
    int32_t GetSavedCount() const { return _pushed.GetSize(); }
    // Setter calls made and those that went to the device, since creation:
    // what the filter saves.
    uint64_t GetRequestedCount() const { return _requested; }
    uint64_t GetSentCount() const { return _sent; }

private:
    // Records a sampler read from the device and sends every value of it,
    // mip filter and maximum anisotropy included.
    void SetSavedTextureFilter(IDirect3DDevice9* device, int32_t stage, DWORD minFilter, DWORD magFilter,
                               DWORD mipFilter, DWORD addressU, DWORD addressV, float anisotropy);

    Stored _stored;
    mphVector<Stored> _pushed;
    uint64_t _requested = 0;
    uint64_t _sent = 0;
};
