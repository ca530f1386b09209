/*
 * Holds a colour texture and a matching depth surface that the device can be pointed at for a
 * while, then returns the device to its former targets. Creation must succeed before a pass, and a
 * pass runs BeginDraw, an optional Clear, the draws, then EndDraw. What the last clear left and
 * which rectangle was drawn carry over from one pass to the next, which lets Clear touch fewer
 * pixels.
 */
#include "morph2d/framework/morph_offscreen_frame.h"

#include "platform/d3dx9.h"

#include <algorithm>

namespace {

template <class T> void ReleaseAndNull(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

}  // namespace

bool MorphOffscreenFrame_D3D9::CreateOffscreenFrame(IDirect3DDevice9* device, uint32_t displayBufferWidth,
                                                    uint32_t displayBufferHeight) {
    DestroyOffscreenFrame();
    if (!device) return false;
    // Zero levels asks D3DX for a full mipmap chain, though BeginDraw binds only level 0.
    if (FAILED(D3DXCreateTexture(device, displayBufferWidth, displayBufferHeight, 0, D3DUSAGE_RENDERTARGET,
                                 D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &_texture))) {
        _texture = nullptr;
        return false;
    }
    if (FAILED(device->CreateDepthStencilSurface(displayBufferWidth, displayBufferHeight, D3DFMT_D16,
                                                 D3DMULTISAMPLE_NONE, 0, TRUE, &_depthSurface, nullptr))) {
        _depthSurface = nullptr;
        ReleaseAndNull(_texture);
        return false;
    }
    _bufferWidth = displayBufferWidth;
    _bufferHeight = displayBufferHeight;
    // New surfaces have unknown contents, so the first Clear has to cover the whole frame.
    _cleared = false;
    _drawn = RECT{0, 0, LONG(_bufferWidth), LONG(_bufferHeight)};
    return true;
}

void MorphOffscreenFrame_D3D9::DestroyOffscreenFrame() {
    ReleaseAndNull(_backupDepth);
    ReleaseAndNull(_backupRender);
    ReleaseAndNull(_textureSurface);
    ReleaseAndNull(_depthSurface);
    ReleaseAndNull(_texture);
    _cleared = false;
}

void MorphOffscreenFrame_D3D9::BeginDraw(IDirect3DDevice9* device) {
    if (!IsValid() || !device) return;
    device->EndScene();
    device->BeginScene();
    // A begin without an end in between must not leak what the first took.
    ReleaseAndNull(_backupRender);
    ReleaseAndNull(_backupDepth);
    ReleaseAndNull(_textureSurface);
    if (FAILED(device->GetRenderTarget(0, &_backupRender))) _backupRender = nullptr;
    if (FAILED(device->GetDepthStencilSurface(&_backupDepth))) _backupDepth = nullptr;
    // On failure the device keeps its targets, and the null surface tells EndDraw that there is
    // nothing to put back.
    if (FAILED(_texture->GetSurfaceLevel(0, &_textureSurface))) {
        _textureSurface = nullptr;
        return;
    }
    device->SetRenderTarget(0, _textureSurface);
    device->SetDepthStencilSurface(_depthSurface);
}

void MorphOffscreenFrame_D3D9::EndDraw(IDirect3DDevice9* device) {
    if (!IsValid() || !device) return;
    device->EndScene();
    if (_textureSurface) {
        device->SetRenderTarget(0, _backupRender);
        device->SetDepthStencilSurface(_backupDepth);
        ReleaseAndNull(_textureSurface);
    }
    ReleaseAndNull(_backupDepth);
    ReleaseAndNull(_backupRender);
    device->BeginScene();
}

void MorphOffscreenFrame_D3D9::Clear(IDirect3DDevice9* device, float r, float g, float b, float a) {
    if (!device) return;
    const auto channel = [](float v) { return static_cast<DWORD>(static_cast<int32_t>(v * 255.0f)) & 0xFF; };
    const D3DCOLOR color = (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
    const RECT whole{0, 0, LONG(_bufferWidth), LONG(_bufferHeight)};
    DWORD scissor = FALSE;
    // A scissor state that cannot be read counts as enabled, which forces the unrestricted call
    // below and leaves `_cleared` false.
    if (FAILED(device->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissor))) scissor = TRUE;
    // If the last draws reached only (10, 10) to (50, 40), repeating the same colour clears just
    // that rectangle; with an empty drawn area no device clear is issued.
    if (!_cleared || scissor || color != _clearColor) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0);
    } else if (_drawn.left < _drawn.right && _drawn.top < _drawn.bottom) {
        const D3DRECT area{_drawn.left, _drawn.top, _drawn.right, _drawn.bottom};
        device->Clear(1, &area, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0);
    }
    // A clear outside the frame's own scene (no frame bound), or cut by the
    // scissor rectangle, leaves nothing known.
    _cleared = _textureSurface != nullptr && !scissor;
    _clearColor = color;
    _drawn = whole;
}

void MorphOffscreenFrame_D3D9::SetDrawnArea(const RECT& area) {
    // In a 256x256 frame, (-8, 20, 300, 60) becomes (0, 20, 256, 60). An area wholly outside
    // collapses to the empty rectangle.
    _drawn = RECT{std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0),
                  std::min<LONG>(area.right, LONG(_bufferWidth)), std::min<LONG>(area.bottom, LONG(_bufferHeight))};
    if (_drawn.left >= _drawn.right || _drawn.top >= _drawn.bottom) _drawn = RECT{};
}
