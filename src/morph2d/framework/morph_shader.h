// The model renderer's effect and vertex declaration, made once per device
// lifetime. The effect text is held in the program; it is written in the
// effect container's text form (platform/d3dx9/d3dx9_effect.h) with GLSL
// stages, and declares:
//
//   parameters  projectMatrix, clipMatrix (float4x4); baseColor,
//               multiplyColor, screenColor, channelFlag (float4);
//               mainTexture (texture stage 0), maskTexture (stage 1). The
//               textures are read with the device's sampler 0 and 1 states.
//   techniques  ShaderNames_SetupMask, ShaderNames_Normal,
//               ShaderNames_NormalMasked, ShaderNames_NormalMaskedInverted,
//               ShaderNames_NormalPremultipliedAlpha,
//               ShaderNames_NormalMaskedPremultipliedAlpha,
//               ShaderNames_NormalMaskedInvertedPremultipliedAlpha;
//               one pass "p0" each, setting no render state.
//
// Vertices are two floats of position and two of texture coordinate (the
// declaration made here); positions are row vectors times the matrices, the
// vertical texture coordinate is flipped (1 - v), and colours come out with
// premultiplied alpha. The mask pass writes channelFlag x texture alpha
// inside the layout rectangle given in baseColor (clip units: left, bottom,
// right, top); the masked passes multiply by the coverage of channelFlag's
// channel of the mask texture (1 - texel), or by 1 - coverage when inverted.
//
// Promises: a failed compile or declaration is logged and not retried while
// either object exists; without the effect nothing is drawn. Both are
// default-pool objects: released on device loss, made again by the next
// SetupShader. Main thread only.
#pragma once

#include "platform/d3d9.h"
#include "platform/d3dx9/d3dx9_effect.h"

#include <cstdint>

class MorphShader_D3D9 {
public:
    enum ShaderNames {
        ShaderNames_SetupMask,
        ShaderNames_Normal,
        ShaderNames_NormalMasked,
        ShaderNames_NormalMaskedInverted,
        ShaderNames_NormalPremultipliedAlpha,
        ShaderNames_NormalMaskedPremultipliedAlpha,
        ShaderNames_NormalMaskedInvertedPremultipliedAlpha,
        ShaderNames_Max,
    };

    MorphShader_D3D9() = default;
    virtual ~MorphShader_D3D9();
    MorphShader_D3D9(const MorphShader_D3D9&) = delete;
    MorphShader_D3D9& operator=(const MorphShader_D3D9&) = delete;

    // Makes the effect and the declaration when neither exists, then binds
    // the declaration.
    void SetupShader(IDirect3DDevice9* device);
    ID3DXEffect* GetShaderEffect() const { return _shaderEffect; }
    IDirect3DVertexDeclaration9* GetVertexDeclaration() const { return _vertexFormat; }
    void ReleaseShaderProgram();

    static const char* GetTechniqueName(ShaderNames name);
    // The effect text, for tools and tests.
    static const char* GetEffectText();
    static uint32_t GetEffectTextLength();

private:
    ID3DXEffect* _shaderEffect = nullptr;
    IDirect3DVertexDeclaration9* _vertexFormat = nullptr;
};
