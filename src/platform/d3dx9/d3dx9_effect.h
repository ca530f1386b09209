// D3DX effects. HLSL cannot be compiled here, so an effect is written in a
// small text format of this layer: parameters by name, techniques made of
// passes, each pass with the render states it sets and a pair of GLSL 3.30
// stages that the device's OpenGL backend draws with in place of its
// fixed-function program.
//
// The text (8-bit, lines ending in LF or CR LF):
//
//   effect 1                          first line, always
//   # comment                         also "//"; blank lines are skipped
//   parameter <type> <name>           type: float float2 float3 float4
//                                     float4x4 texture texturecube, or
//                                     an array of a float type: float4[8]
//   common vertex                     GLSL put before every vertex stage
//     ...GLSL...                      (at most one; "common fragment" the
//   end                               same for fragment stages)
//   technique <name>
//     pass <name>
//       state <render state> <value>
//       vertex
//         ...GLSL...
//       end
//       fragment
//         ...GLSL...
//       end
//     end
//   end
//
// Keywords and state and value names ignore letter case; parameter,
// technique and pass names keep it. Render states are named after their
// D3DRS_ constant without the prefix (ZEnable, ZWriteEnable, ZFunc,
// FillMode, CullMode, AlphaBlendEnable, SrcBlend, DestBlend, BlendOp,
// AlphaTestEnable, AlphaRef, AlphaFunc, ColorWriteEnable, Lighting,
// ScissorTestEnable) or given as a number. Values are decimal or 0x numbers,
// or names: False True; Zero One SrcColor InvSrcColor SrcAlpha InvSrcAlpha
// DestAlpha InvDestAlpha DestColor InvDestColor; None CW CCW; Add Subtract
// RevSubtract Min Max; Never Less Equal LessEqual Greater NotEqual
// GreaterEqual Always (each with its Direct3D value).
//
// Every stage is compiled as "#version 330 core", then the layer's lines,
// then the pass's text. The layer declares each parameter as a uniform of
// the same name (mat4, float, vec2-4, sampler2D, samplerCube, arrays as
// arrays); texture parameters read texture stages 0, 1, ... in the order
// they are declared. In the vertex stage it declares the vertex inputs
// a_position (vec4: x, y, z and rhw or 1), a_normal, a_diffuse (rgba),
// a_specular, a_tangent, a_binormal and a_tex0..a_tex7, the uniform
// dv_viewport and two functions that give gl_Position:
//   dv_screen(p): a pre-transformed vertex (pixels, z 0..1, rhw);
//   dv_clip(c):   a Direct3D clip-space position (x, y, z 0..w, w).
// The inputs are fed from the device's vertex format or, when one is bound,
// its vertex declaration; components a vertex lacks read as GL's defaults
// (a two-float position is (x, y, 0, 1)).
// Matrices are row-vector matrices as D3DX makes them, so a vertex stage
// writes `dv_clip(WorldViewProj * vec4(a_position.xyz, 1.0))`. In the
// fragment stage it declares the output o_color and the uniform
// dv_fog_color: the device's fog colour (rgb) and whether fog is on (a 1 or
// 0), for a stage that blends its own fog as the fixed-function fog would.
//
// D3DXCreateEffect reports text errors and GLSL compiler messages in the
// error buffer as "effect(<line>): <message>" lines and fails with E_FAIL.
// Begin saves the render states the technique's passes set and End puts
// them back (unless D3DXFX_DONOTSAVESTATE); parameter values reach a pass
// at BeginPass and CommitChanges. Between OnLostDevice and OnResetDevice
// Begin and BeginPass fail with D3DERR_INVALIDCALL. Main thread only.
#pragma once

#include "platform/d3d9.h"
#include "platform/d3dx9/d3dx9_math.h"

#include <memory>

// A parameter or technique: here always its name.
using D3DXHANDLE = const char*;

struct D3DXMACRO {
    const char* Name;
    const char* Definition;
};
// Include handlers and effect pools are not offered: callers pass null.
class ID3DXInclude;
class ID3DXEffectPool;

constexpr DWORD D3DXSHADER_SKIPVALIDATION = 0x2;
constexpr DWORD D3DXFX_NOT_CLONEABLE = 0x800;
constexpr DWORD D3DXFX_DONOTSAVESTATE = 0x1;

inline constexpr IID IID_ID3DXBuffer = platform::com::layer_guid(0xD3D90100, 1);
inline constexpr IID IID_ID3DXEffect = platform::com::layer_guid(0xD3D90100, 2);

// Bytes handed out by D3DX (the effect compiler's messages: text ending in
// a zero byte).
class ID3DXBuffer : public IUnknown {
public:
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};
HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer);

class ID3DXEffect : public IUnknown {
public:
    // The first technique is set at creation.
    virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
    virtual D3DXHANDLE GetCurrentTechnique() = 0;
    // The technique's handle, or null when the effect has none of that name.
    virtual D3DXHANDLE GetTechniqueByName(const char* name) = 0;
    // `passes` (may be null) receives the technique's pass count.
    virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
    virtual HRESULT BeginPass(UINT pass) = 0;
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;
    // D3DERR_INVALIDCALL for an unknown name or a parameter of another kind
    // (SetVector and SetFloat take any float type and fill what it has).
    virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) = 0;
    virtual HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE parameter, FLOAT value) = 0;
    // A float parameter set to 1.0 for true and 0.0 for false (the text
    // format has no bool type).
    virtual HRESULT SetBool(D3DXHANDLE parameter, BOOL value) = 0;
    // Raw floats into a float, array or matrix parameter: `bytes` / 4 of
    // them, at most the parameter's size (a matrix row by row, an array
    // element after element, each of its type's floats).
    virtual HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes) = 0;
    // The effect holds a reference to the texture until another is set.
    virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
    // One reference for the caller.
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
};

// `defines`, `include` and `pool` must be null (D3DERR_INVALIDCALL
// otherwise). `errors` (may be null) receives the messages when there are
// any, on success too.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT length, const D3DXMACRO* defines,
                         ID3DXInclude* include, DWORD flags, ID3DXEffectPool* pool, ID3DXEffect** effect,
                         ID3DXBuffer** errors);
