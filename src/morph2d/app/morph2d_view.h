// How models reach the screen: the view (the matrices between the display
// area and the models' view space, the shared offscreen frame, the target
// mode), the screen sprite that puts a frame over the display area with the
// model's alpha as a whole-image fade, and the texture manager that loads
// model textures through the engine's shared texture cache and hands out
// ids for them.
//
// Promises:
//   - The view holds exactly one device-reset registration however often
//     the sprite is made again; on restore it rebuilds the view, the sprite,
//     every model's renderer and textures.
//   - The sprite reads the screen and display area anew on every draw.
//   - Texture ids grow from 1 and are never reused within a process; one
//     file loaded for two models is one engine texture with two ids.
//
// Main thread only, inside the device's scene (drawing) or the shell's
// device reset.
#pragma once

#include "morph2d/framework/morph_matrix.h"
#include "morph2d/framework/morph_offscreen_frame.h"
#include "morph2d/framework/mph_containers.h"
#include "morph2d/framework/mph_string.h"
#include "platform/d3d9.h"

#include <cstdint>

class D3DTexture;
class MAppModel;

// dst := a × b over 4 × 4 row-major floats (element 4r + c); dst may be a
// or b. In row-vector reading the result applies a first, then b.
void MultiplyMatrix(const float* a, const float* b, float* dst);

// The size of the models' render target: the smallest power of two from
// 2048 up that covers the larger screen side, cached on first use; a failed
// target of that size makes the draw cache the screen size instead.
void GetRenderTargetSize(int32_t* width, int32_t* height);
void SetRenderTargetSize(int32_t width, int32_t height);
// Forgets the cached size (a new screen).
void ResetRenderTargetSize();

struct Morph2DScreen;

class Morph2DSprite {
public:
    Morph2DSprite(float left, float right, float bottom, float top);
    ~Morph2DSprite();
    Morph2DSprite(const Morph2DSprite&) = delete;
    Morph2DSprite& operator=(const Morph2DSprite&) = delete;

    // Writes the quad for a target of tw × th and, with a device, the
    // sprite effect and its declaration, draws it with `texture`.
    void Render(IDirect3DDevice9* device, int32_t tw, int32_t th, IDirect3DTexture9* texture);
    // Releases the sprite's texture id, both arrays and the sprite.
    void Destroy();

    void SetColor(float r, float g, float b, float a) {
        _color[0] = r, _color[1] = g, _color[2] = b, _color[3] = a;
    }
    const float* GetColor() const { return _color; }
    // x, y, u, v of the four corners after the last Render.
    const float* GetVertices() const { return _vertices; }
    float GetLeft() const { return _left; }
    float GetRight() const { return _right; }
    float GetBottom() const { return _bottom; }
    float GetTop() const { return _top; }

private:
    uint64_t _textureId = 0;
    float _left, _right, _bottom, _top;
    float* _vertices = nullptr;
    uint16_t* _indices = nullptr;
    float _color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

class Morph2DView {
public:
    Morph2DView();
    ~Morph2DView();
    Morph2DView(const Morph2DView&) = delete;
    Morph2DView& operator=(const Morph2DView&) = delete;

    // The matrices from the display area and screen size; nothing for an
    // empty display area.
    void Initialize();
    // A new sprite over the display area, the sprite effect and the view's
    // one reset registration. A sprite already present is destroyed first.
    void CreateSprite();
    // Ends drawing into the model's frame and puts it on the screen.
    void PostModelDraw(MAppModel* model);
    // The screen's pixels the sprite may change when only `drawn` of a
    // frameWidth x frameHeight frame holds more than the frame's clear.
    static RECT ScreenAreaOf(const RECT& drawn, uint32_t frameWidth, uint32_t frameHeight, const Morph2DScreen& screen);
    void ReleaseSprite();
    void OnDeviceLost();
    // Removes the view's reset registration (the scene's teardown).
    void RemoveResetHandler();
    static void OnDeviceReset(int phase, int result, void* view);

    MorphMatrix44* GetDeviceToScreen() const { return _deviceToScreen; }
    MorphViewMatrix* GetViewMatrix() const { return _viewMatrix; }
    Morph2DSprite* GetSprite() const { return _sprite; }
    MorphOffscreenFrame_D3D9& GetSharedFrame() { return _sharedFrame; }
    int32_t GetTargetMode() const { return _targetMode; }
    const float* GetClearColor() const { return _clearColor; }
    void SetRecreateSprite(bool value) { _recreateSprite = value; }
    bool GetRecreateSprite() const { return _recreateSprite; }

private:
    MorphMatrix44* _deviceToScreen = nullptr;
    MorphViewMatrix* _viewMatrix = nullptr;
    Morph2DSprite* _sprite = nullptr;
    MorphOffscreenFrame_D3D9 _sharedFrame;
    int32_t _targetMode = 2;
    float _clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool _recreateSprite = false;
};

struct TextureInfo {
    uint64_t id = 0;
    int32_t width = 0;
    int32_t height = 0;
    mphString fileName;
};

class MAppTextureManager {
public:
    MAppTextureManager() = default;
    ~MAppTextureManager();
    MAppTextureManager(const MAppTextureManager&) = delete;
    MAppTextureManager& operator=(const MAppTextureManager&) = delete;

    // The record of a newly registered texture, or null (logged) when the
    // file gives none.
    TextureInfo* CreateTexture(const char* path, int32_t mipLevels);
    void ReleaseTexture(uint64_t id);
    void ReleaseTextures();

    int32_t GetCount() const { return _records.GetSize(); }
    // The position of a registered id, -1 when it is not registered.
    int32_t Find(uint64_t id) const;
    TextureInfo* GetRecord(int32_t index) { return _records[index]; }
    IDirect3DTexture9* GetTexture(int32_t index) { return _textures[index]; }
    D3DTexture* GetEngineTexture(int32_t index);
    uint64_t GetLastId() const { return _lastId; }

private:
    mphVector<IDirect3DTexture9*> _textures;
    mphVector<TextureInfo*> _records;
    uint64_t _lastId = 0;
};
