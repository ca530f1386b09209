// The application side of the Morph2D layer: the Morph2D clock, the host
// (the Framework's allocator, which also carries the layer's options, view,
// texture manager and screen-sprite effect), the model registry that paces
// updates and deletes released models only after two drawn frames, the
// layer's log line and file reader, and its start-up and shutdown by the
// application shell.
//
// Promises:
//   - Nothing here throws. Aligned blocks keep the raw block's full pointer
//     just below the address they hand out; an allocation that fails (or
//     whose size cannot be expressed) gives null.
//   - A model released by ReleaseAllModels is deleted by the second
//     DrainReleaseQueue after its release, never earlier; the registry's
//     destructor deletes every queued model before the Framework is
//     disposed.
//   - The registry steps only models that are initialized and not updating,
//     and only once at least 2 ms of clock time (frame time × the clock's
//     speed) have gathered.
//
// Main thread only: start-up and shutdown in the shell, updates and draws
// inside the frame, device loss inside the shell's device reset.
#pragma once

#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/mph_containers.h"
#include "platform/d3d9.h"
#include "platform/win32/win32_base.h"

#include <cstdint>

class MAppModel;
class MAppTextureManager;
class Morph2DView;
class ID3DXEffect;

// Accumulated seconds and a speed factor. While it exists the Morph2D layer
// runs: the scene makes no model without it.
struct Morph2DClock {
    double accumulated = 0.0;
    double speed = 1.0;
};
// The clock, or null while the layer is not running.
Morph2DClock* GetMorph2DClock();
Morph2DClock* CreateMorph2DClock();
void DeleteMorph2DClock();

// What the layer reads of the shell: the render resolution, the display
// area (the centred 16:9 rectangle), the display scale (min of width / 1280
// and height / 720), the texture "MipMap" setting and the device.
struct Morph2DScreen {
    int32_t width = 0;
    int32_t height = 0;
    RECT area{};
    double scale = 0.0;
    bool mipMap = false;
    IDirect3DDevice9* device = nullptr;

    int32_t AreaWidth() const { return area.right - area.left; }
    int32_t AreaHeight() const { return area.bottom - area.top; }
};
Morph2DScreen GetMorph2DScreen();

class MAppAllocator : public IMorphAllocator {
public:
    static MAppAllocator* GetInstance();
    // Whether the host exists (GetInstance would not create it).
    static bool HasInstance();
    static void ReleaseInstance();

    ~MAppAllocator() override;
    void* Allocate(uint32_t size) override;
    void Deallocate(void* memory) override;
    void* AllocateAligned(uint32_t size, uint32_t alignment) override;
    void DeallocateAligned(void* alignedMemory) override;

    // Deletes the registry (which disposes the Framework), the view with its
    // sprite, frame and matrices, and the texture manager.
    void Release();
    // (Re)makes the sprite effect and its vertex declaration; false when the
    // effect cannot be made.
    bool CreateShader();
    void ReleaseShader();

    MorphFramework::Options& GetOptions() { return _options; }
    Morph2DView* GetView() const { return _view; }
    MAppTextureManager* GetTextureManager() const { return _textureManager; }
    ID3DXEffect* GetSpriteEffect() const { return _spriteEffect; }
    IDirect3DVertexDeclaration9* GetSpriteDeclaration() const { return _spriteDeclaration; }

private:
    MAppAllocator();

    MorphFramework::Options _options;
    Morph2DView* _view = nullptr;
    MAppTextureManager* _textureManager = nullptr;
    ID3DXEffect* _spriteEffect = nullptr;
    IDirect3DVertexDeclaration9* _spriteDeclaration = nullptr;
};

class MAppMorph2DManager {
public:
    struct ReleaseModel {
        MAppModel* model = nullptr;
        int32_t countdown = 0;
    };

    static MAppMorph2DManager* GetInstance();
    static bool HasInstance();
    // Deletes the registry (its destructor releases and deletes every model
    // and disposes the Framework).
    static void ReleaseInstance();
    // The step handed to every model in the current OnUpdate (seconds).
    static double GetModelUpdateStep();

    virtual ~MAppMorph2DManager();

    void OnUpdate(double deltaTimeSeconds);
    void ReleaseAllModels();
    // One model leaves the list for the release queue as ReleaseAllModels
    // sends every model there; a model not on the list is left alone.
    void ReleaseSingleModel(MAppModel* model);
    void DrainReleaseQueue();
    void OnDeviceLost();

    void AddModel(MAppModel* model) { _models.Add(model); }
    int32_t GetModelCount() const { return _models.GetSize(); }
    MAppModel* GetModel(int32_t index) { return _models[index]; }
    const mphVector<ReleaseModel>& GetReleaseQueue() const { return _releaseQueue; }

private:
    MAppMorph2DManager() = default;

    mphVector<MAppModel*> _models;
    mphVector<ReleaseModel> _releaseQueue;
};

// One log line, only while the engine's logging switch is on; output beyond
// 65531 characters is cut.
void Morph2DLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The Framework's log function.
void Morph2DLogMessage(const char* text);
// The whole file (archives first, then disk) in a LocalAlloc block followed
// by 4 zero bytes, its byte count through `size`; null when it cannot be
// read. The caller frees it with LocalFree.
uint8_t* ReadModelFile(const char* path, uint32_t* size);

// The scene's teardown of the layer: the clock back to (0, 1); the view's
// sprite, effect, reset registration and shared frame, every listed model's
// frame and renderer and the renderer's shader released (the sprite is made
// again at the next model's draw); then every model released.
void Morph2DReleaseSceneModels();

// Start-up after the device and the display area exist, and shutdown after
// the scene was reset. Shutdown does nothing when the layer never started.
void Morph2DStartUp(IDirect3DDevice9* device);
void Morph2DShutdown();
// Makes the application shell start and stop the layer.
void RegisterMorph2DStartup();
