// The Direct3D 9 model renderer. Each frame it lets the clipping manager
// draw the model's masks into the mask textures, then draws every visible
// drawable in render order as an indexed triangle list from system memory,
// with the drawable's blend mode, culling and one of the effect's seven
// techniques. What it changes on the device is saved before the model and
// restored after it through the render-state keeper.
//
// Frame order: BeginFrame, SetMvpMatrix, DrawModel, UnbindTextures, inside
// the device's scene.
//
// Promises: nothing is drawn without a device, without the effect, for a
// drawable without indices, with opacity 0 (unless drawn as a mask), or
// whose texture number has no texture bound. A renderer whose
// initialisation stopped must not be drawn. Mask textures are default-pool
// frames: the renderer is deleted before a device reset and made again
// after it. Main thread only.
#pragma once

#include "morph2d/framework/morph_clipping_manager.h"
#include "morph2d/framework/morph_matrix.h"
#include "morph2d/framework/morph_model.h"
#include "morph2d/framework/morph_offscreen_frame.h"
#include "morph2d/framework/mph_containers.h"
#include "platform/d3d9.h"

#include <cstdint>

class MorphRenderState_D3D9;
class MorphShader_D3D9;

class MorphRenderer {
public:
    MorphRenderer() = default;
    MorphRenderer(const MorphRenderer&) = delete;
    MorphRenderer& operator=(const MorphRenderer&) = delete;

    // Keeps the model (not owned).
    virtual void Initialize(MorphModel* model, int32_t maskBufferCount);
    virtual void Initialize(MorphModel* model) { Initialize(model, 1); }
    virtual ~MorphRenderer() = default;
    virtual void RenderModel() = 0;
    virtual void DrawMesh(int32_t textureNo, int32_t indexCount, int32_t vertexCount, const uint16_t* indexArray,
                          const float* vertexArray, const float* uvArray, float opacity, MorphBlendMode colorBlendMode,
                          bool invertedMask) = 0;
    virtual void SaveDeviceState() = 0;
    virtual void RestoreDeviceState() = 0;

    // Saves the device's states, draws the model and restores them.
    void DrawModel();

    void SetMvpMatrix(MorphMatrix44* matrix4x4) { _mvpMatrix4x4.CopyFrom(matrix4x4->GetArray()); }
    MorphMatrix44 GetMvpMatrix() const { return _mvpMatrix4x4; }
    MorphTextureColor GetModelColor() const { return _modelColor; }
    void SetCulling(bool culling) { _isCulling = culling; }
    bool IsCulling() const { return _isCulling; }
    void SetPremultipliedAlpha(bool enable) { _isPremultipliedAlpha = enable; }
    bool IsPremultipliedAlpha() const { return _isPremultipliedAlpha; }
    float GetAnisotropy() const { return _anisotropy; }
    bool IsHighPrecisionMask() const { return _useHighPrecisionMask; }
    MorphModel* GetModel() const { return _model; }

protected:
    MorphMatrix44 _mvpMatrix4x4;
    MorphTextureColor _modelColor;
    bool _isCulling = false;
    bool _isPremultipliedAlpha = false;
    float _anisotropy = 0.0f;
    MorphModel* _model = nullptr;
    bool _useHighPrecisionMask = false;
};

// The vertex record of the effect: position and texture coordinate.
struct MorphVertexD3D9 {
    float x, y;
    float u, v;
};

class MorphRenderer_D3D9 : public MorphRenderer {
public:
    // Number of mask buffer sets and the device, once at start-up.
    static void SetConstantSettings(uint32_t bufferSetNum, IDirect3DDevice9* device);
    static MorphRenderer_D3D9* Create();
    static void Delete(MorphRenderer_D3D9* renderer);
    // Keeps the device and viewport size, forgets the keeper's record and
    // sets the effect up (made on first use).
    static void BeginFrame(IDirect3DDevice9* device, uint32_t viewportWidth, uint32_t viewportHeight);
    // The keeper and the shader set, made on first use.
    static MorphRenderState_D3D9* GetRenderStateManager();
    static MorphShader_D3D9* GetShaderManager();
    // Releases the effect and declaration (before a device reset).
    static void ReleaseShader();
    // Deletes the keeper and the shader set.
    static void ReleaseStatics();
    static IDirect3DDevice9* GetDevice() { return s_device; }

    MorphRenderer_D3D9() = default;
    ~MorphRenderer_D3D9() override;

    using MorphRenderer::Initialize;
    void Initialize(MorphModel* model, int32_t maskBufferCount) override;
    void RenderModel() override;
    void DrawMesh(int32_t textureNo, int32_t indexCount, int32_t vertexCount, const uint16_t* indexArray,
                  const float* vertexArray, const float* uvArray, float opacity, MorphBlendMode colorBlendMode,
                  bool invertedMask) override;
    void SaveDeviceState() override;
    void RestoreDeviceState() override;

    // Texture number of the model -> texture (not owned).
    void BindTexture(int32_t modelTextureNo, IDirect3DTexture9* texture);
    const mphMap<int32_t, IDirect3DTexture9*>& GetBindedTextures() const { return _textures; }
    // Sets the effect's textures to none and commits.
    void UnbindTextures();

    void DrawMeshDX9(int32_t drawableIndex, int32_t textureNo, int32_t indexCount, int32_t vertexCount,
                     const uint16_t* indexArray, const float* vertexArray, const float* uvArray,
                     const MorphTextureColor& multiplyColor, const MorphTextureColor& screenColor, float opacity,
                     MorphBlendMode colorBlendMode, bool invertedMask);

    // The mask context being drawn into a mask texture, and that of the
    // masked drawable being drawn.
    void SetClippingContextBufferForMask(MorphClippingContext* clip) { _clippingContextBufferForMask = clip; }
    MorphClippingContext* GetClippingContextBufferForMask() const { return _clippingContextBufferForMask; }
    void SetClippingContextBufferForDraw(MorphClippingContext* clip) { _clippingContextBufferForDraw = clip; }
    MorphClippingContext* GetClippingContextBufferForDraw() const { return _clippingContextBufferForDraw; }

    MorphOffscreenFrame_D3D9* GetMaskBuffer(int32_t bufferSet, int32_t index);
    MorphClippingManager_DX9* GetClippingManager() const { return _clippingManager; }
    int32_t GetCurrentBufferSet() const { return _currentBufferSet; }

private:
    void SubmitDraw(MorphVertexD3D9* vertexArray, uint16_t* indexArray, int32_t vertexCount, int32_t triangleCount,
                    int32_t textureNo, const MorphTextureColor& modelColorRGBA,
                    const MorphTextureColor& multiplyColor, const MorphTextureColor& screenColor,
                    MorphBlendMode colorBlendMode, bool invertedMask);
    IDirect3DTexture9* GetTexture(int32_t textureNo);
    void SetSamplerZero();
    void ReleaseStores();

    static uint32_t s_bufferSetNum;
    static IDirect3DDevice9* s_device;
    static uint32_t s_viewportWidth;
    static uint32_t s_viewportHeight;
    static MorphRenderState_D3D9* s_renderStateManager;
    static MorphShader_D3D9* s_shaderManager;

    int32_t _drawableNum = 0;
    MorphVertexD3D9** _vertexStore = nullptr;
    uint16_t** _indexStore = nullptr;
    int32_t _bufferSetCount = 0;
    mphVector<int32_t> _sortedDrawableIndexList;
    mphMap<int32_t, IDirect3DTexture9*> _textures;
    mphVector<mphVector<MorphOffscreenFrame_D3D9>> _offscreenFrameBuffers;
    MorphClippingManager_DX9* _clippingManager = nullptr;
    MorphClippingContext* _clippingContextBufferForMask = nullptr;
    MorphClippingContext* _clippingContextBufferForDraw = nullptr;
    int32_t _currentBufferSet = 0;
};
