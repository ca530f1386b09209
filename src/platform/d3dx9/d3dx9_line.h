// D3DX lines: strips of world or screen points drawn as screen-space quads of
// a pixel width through the device's own draws (pre-transformed coloured
// vertices), so they land on whatever backend the device has.
//
// With antialiasing on, each side of a quad fades over one pixel: the full
// colour covers the width less one pixel and the alpha falls to zero half a
// pixel beyond the width on either side, so a line covers about its width.
// Segments are clipped at the near plane; a segment of zero screen length
// draws nothing.
#pragma once

#include "platform/d3d9.h"
#include "platform/d3dx9/d3dx9_math.h"

inline constexpr IID IID_ID3DXLine = platform::com::layer_guid(0xD3D90100, 3);

class ID3DXLine : public IUnknown {
public:
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    // Sets the device up for lines (blending on, no texture, no lighting, no
    // culling); the depth states stay the caller's. End puts back what Begin
    // changed. A draw outside Begin/End begins and ends around itself.
    virtual HRESULT Begin() = 0;
    // `count` points through `transform` (null: identity) onto the device's
    // viewport, as one strip.
    virtual HRESULT DrawTransform(const D3DXVECTOR3* vertices, DWORD count, const D3DXMATRIX* transform,
                                  D3DCOLOR colour) = 0;
    virtual HRESULT End() = 0;
    // `count` viewport points (pixels) as one strip.
    virtual HRESULT Draw(const D3DXVECTOR2* vertices, DWORD count, D3DCOLOR colour) = 0;
    virtual HRESULT SetWidth(float width) = 0;
    virtual float GetWidth() = 0;
    virtual HRESULT SetAntialias(BOOL antialias) = 0;
    virtual BOOL GetAntialias() = 0;
    // Between these two every call but the setters fails with D3DERR_INVALIDCALL.
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
};

// Width 1, antialiasing off.
HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** line);
