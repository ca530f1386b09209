// A render-to-texture target of the Direct3D 9 renderer: an A8R8G8B8 colour
// texture with a D16 depth surface of its own. Between BeginDraw and EndDraw
// the device draws into the frame; EndDraw puts back the render target and
// depth surface that were bound before.
//
// Promises: a frame that is not valid ignores BeginDraw and EndDraw; the
// frame owns one reference to each object it holds. Frames are default-pool
// objects: their owners destroy them before a device reset and create them
// again after it. Main thread only, inside the device's scene.
#pragma once

#include "platform/d3d9.h"

#include <cstdint>

class MorphOffscreenFrame_D3D9 {
public:
    MorphOffscreenFrame_D3D9() = default;

    // Releases what the frame held, then makes a texture and depth surface
    // of that size; false (and an invalid frame) when either fails.
    bool CreateOffscreenFrame(IDirect3DDevice9* device, uint32_t displayBufferWidth, uint32_t displayBufferHeight);
    void DestroyOffscreenFrame();

    // Splits the scene and binds the frame's level 0 and depth surface.
    void BeginDraw(IDirect3DDevice9* device);
    // Splits the scene and binds back what BeginDraw found.
    void EndDraw(IDirect3DDevice9* device);
    // Clears colour and depth (1.0); each channel is scaled by 255 and
    // truncated. Where the frame is known to hold that clear already (the
    // draws since the last clear of the same colour were told with
    // SetDrawnArea), only the area those draws reached is cleared: the
    // frame's contents afterwards are the same, and the software renderer
    // fills a 2048-pixel frame in a fraction of the time.
    void Clear(IDirect3DDevice9* device, float r, float g, float b, float a);
    // The draws since the last Clear reached no pixel outside `area` (the
    // frame's pixels, right and bottom excluded). Untold, they may have
    // reached any.
    void SetDrawnArea(const RECT& area);
    // What the draws since the last Clear may have reached: the area told,
    // or the whole frame.
    RECT GetDrawnArea() const { return _drawn; }

    bool IsValid() const { return _depthSurface != nullptr && _texture != nullptr; }
    IDirect3DTexture9* GetTexture() const { return _texture; }
    uint32_t GetBufferWidth() const { return _bufferWidth; }
    uint32_t GetBufferHeight() const { return _bufferHeight; }

private:
    IDirect3DTexture9* _texture = nullptr;
    IDirect3DSurface9* _textureSurface = nullptr;
    IDirect3DSurface9* _depthSurface = nullptr;
    IDirect3DSurface9* _backupRender = nullptr;
    IDirect3DSurface9* _backupDepth = nullptr;
    uint32_t _bufferWidth = 0;
    uint32_t _bufferHeight = 0;
    // Outside `_drawn` the frame holds `_clearColor` and depth 1.0, when
    // `_cleared`.
    bool _cleared = false;
    D3DCOLOR _clearColor = 0;
    RECT _drawn{};
};
