#include "morph2d/framework/morph_offscreen_frame.h"

#include "platform/d3dx9.h"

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
    return true;
}

void MorphOffscreenFrame_D3D9::DestroyOffscreenFrame() {
    ReleaseAndNull(_backupDepth);
    ReleaseAndNull(_backupRender);
    ReleaseAndNull(_textureSurface);
    ReleaseAndNull(_depthSurface);
    ReleaseAndNull(_texture);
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
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0);
}
