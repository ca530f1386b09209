/*
 * Keeps the clock, the host and the model registry behind three file-level pointers and drives the
 * layer from start-up to shutdown. Frame time enters OnUpdate, gathers in the clock and reaches
 * the models as one step, which they read back through GetModelUpdateStep. A released model moves
 * from the registry's list to its queue, and later calls of DrainReleaseQueue delete it. Shutdown
 * runs through the host, which deletes the registry before the texture manager, because dying
 * models still hand their textures back to it.
 */
#include "morph2d/app/mapp_host.h"

#include "app/settings.h"
#include "app/start/startup.h"
#include "app/start/startup_services.h"
#include "device/d3d_app.h"
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/system.h"
#include "morph2d/app/mapp_model.h"
#include "morph2d/app/morph2d_view.h"
#include "morph2d/framework/morph_renderer.h"
#include "platform/d3dx9.h"
#include "platform/win32.h"
#include "platform/win32/crt.h"

#include <cstdarg>
#include <cstring>
#include <limits>
#include <vector>

namespace {

Morph2DClock* g_clock = nullptr;
MAppAllocator* g_host = nullptr;
MAppMorph2DManager* g_registry = nullptr;
// Written by OnUpdate just before it steps the models and left standing afterwards, so between
// updates it still holds the last step.
double g_modelUpdateStep = 0.0;

// Steps of less than this are gathered until they reach it.
constexpr double kMinimumStepSeconds = 0.002;

}  // namespace

Morph2DClock* GetMorph2DClock() { return g_clock; }

// A second call replaces the clock, so a pointer taken earlier from GetMorph2DClock must not be
// kept across it.
Morph2DClock* CreateMorph2DClock() {
    delete g_clock;
    g_clock = new Morph2DClock;
    return g_clock;
}

void DeleteMorph2DClock() {
    delete g_clock;
    g_clock = nullptr;
}

Morph2DScreen GetMorph2DScreen() {
    Morph2DScreen screen;
    const auto& settings = dunvel::settings::Settings();
    screen.width = static_cast<int32_t>(settings.ScreenWidth);
    screen.height = static_cast<int32_t>(settings.ScreenHeight);
    screen.mipMap = settings.MipMap != 0;
    const auto& state = dunvel::startup::AppState();
    screen.area = state.content_rect;
    screen.scale = state.content_scale;
    if (D3DApp* app = D3DApp::instance()) screen.device = app->device;
    return screen;
}

// ---- Host -------------------------------------------------------------------

MAppAllocator::MAppAllocator() {
    _textureManager = new MAppTextureManager;
    _view = new Morph2DView;
}

// Frees none of the raw pointers the host holds; ReleaseInstance has to call Release and
// ReleaseShader before the delete.
MAppAllocator::~MAppAllocator() = default;

MAppAllocator* MAppAllocator::GetInstance() {
    if (!g_host) g_host = new MAppAllocator;
    return g_host;
}

bool MAppAllocator::HasInstance() { return g_host != nullptr; }

void MAppAllocator::ReleaseInstance() {
    if (!g_host) return;
    // Runs while g_host is still set: the model destructors reached from here ask for the host to
    // release their textures.
    g_host->Release();
    g_host->ReleaseShader();
    delete g_host;
    g_host = nullptr;
}

void* MAppAllocator::Allocate(uint32_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void MAppAllocator::Deallocate(void* memory) { HeapFree(GetProcessHeap(), 0, memory); }

void* MAppAllocator::AllocateAligned(uint32_t size, uint32_t alignment) {
    // The rounding below divides by the alignment, so 0 is treated as 1.
    if (alignment == 0) alignment = 1;
    // The raw block's address sits, at full width, just below the aligned one.
    const uint64_t needed = uint64_t{size} + alignment + sizeof(void*) - 1;
    // The sum was made in 64 bits, so a size near the 32-bit limit is refused here instead of
    // wrapping to a small block.
    if (needed > std::numeric_limits<uint32_t>::max()) return nullptr;
    void* raw = Allocate(static_cast<uint32_t>(needed));
    if (!raw) return nullptr;
    // Leaves room for the saved pointer, then rounds up. With 4-byte pointers, size 100 and
    // alignment 16, 119 bytes are requested; a raw block at 0x1008 gives start 0x100C and aligned
    // 0x1010, with the raw address stored at 0x100C. Rounding by division also works for
    // alignments that are not powers of two.
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    const uintptr_t aligned = (start + alignment - 1) / alignment * alignment;
    // Copied bytewise because an alignment of 1 or 2 can leave this slot at an address not aligned
    // for a pointer.
    std::memcpy(reinterpret_cast<void*>(aligned - sizeof(void*)), &raw, sizeof raw);
    return reinterpret_cast<void*>(aligned);
}

void MAppAllocator::DeallocateAligned(void* alignedMemory) {
    if (!alignedMemory) return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<char*>(alignedMemory) - sizeof(void*), sizeof raw);
    Deallocate(raw);
}

void MAppAllocator::Release() {
    if (_view) _view->ReleaseSprite();
    // Must come before the texture manager goes: the registry's destructor deletes the models, and
    // each returns its bound textures.
    MAppMorph2DManager::ReleaseInstance();
    if (_view) {
        _view->RemoveResetHandler();
        delete _view;
        _view = nullptr;
    }
    if (_textureManager) {
        _textureManager->ReleaseTextures();
        delete _textureManager;
        _textureManager = nullptr;
    }
}

void MAppAllocator::ReleaseShader() {
    if (_spriteDeclaration) _spriteDeclaration->Release();
    _spriteDeclaration = nullptr;
    if (_spriteEffect) _spriteEffect->Release();
    _spriteEffect = nullptr;
}

// ---- Registry ---------------------------------------------------------------

MAppMorph2DManager* MAppMorph2DManager::GetInstance() {
    if (!g_registry) g_registry = new MAppMorph2DManager;
    return g_registry;
}

bool MAppMorph2DManager::HasInstance() { return g_registry != nullptr; }

void MAppMorph2DManager::ReleaseInstance() {
    MAppMorph2DManager* registry = g_registry;
    // Cleared before the delete, so HasInstance already answers false while the models are being
    // destroyed.
    g_registry = nullptr;
    delete registry;
}

double MAppMorph2DManager::GetModelUpdateStep() { return g_modelUpdateStep; }

MAppMorph2DManager::~MAppMorph2DManager() {
    // Moves the listed models into the queue so that one loop deletes both kinds, whatever their
    // countdown. Dispose comes last because the model destructors still free memory through the
    // framework.
    ReleaseAllModels();
    for (int32_t i = _releaseQueue.GetSize() - 1; i >= 0; --i) delete _releaseQueue[i].model;
    _releaseQueue.Clear();
    MorphFramework::Dispose();
}

void MAppMorph2DManager::OnUpdate(double deltaTimeSeconds) {
    if (deltaTimeSeconds == 0.0) return;
    Morph2DClock* clock = g_clock;
    if (!clock) return;
    // The whole gathered time is handed out, with no remainder kept. At speed 1, a frame of 0.0015
    // s only gathers; a second one brings 0.003 s, and the models get a single step of 0.003 s.
    clock->accumulated += deltaTimeSeconds * clock->speed;
    if (clock->accumulated < kMinimumStepSeconds) return;
    g_modelUpdateStep = clock->accumulated;
    for (int32_t i = 0; i < _models.GetSize(); ++i) {
        MAppModel* model = _models[i];
        if (model->IsInitialized() && !model->IsUpdating()) model->Update();
    }
    clock->accumulated = 0.0;
}

void MAppMorph2DManager::ReleaseAllModels() {
    for (int32_t i = 0; i < _models.GetSize(); ++i) {
        // Marked and queued rather than deleted, since frames already under way may still refer to
        // the model.
        _models[i]->SetReleasing(true);
        _releaseQueue.Add(ReleaseModel{_models[i], 2});
    }
    _models.Clear();
}

void MAppMorph2DManager::ReleaseSingleModel(MAppModel* model) {
    for (int32_t i = 0; i < _models.GetSize(); ++i) {
        if (_models[i] != model) continue;
        model->SetReleasing(true);
        _releaseQueue.Add(ReleaseModel{model, 2});
        _models.Remove(i);
        return;
    }
}

void MAppMorph2DManager::DrainReleaseQueue() {
    // Takes the texture off the sprite effect first, so the effect does not hold on to one that
    // belongs to a model deleted below.
    if (g_host && g_host->GetSpriteEffect()) {
        g_host->GetSpriteEffect()->SetTexture("mainTexture", nullptr);
        g_host->GetSpriteEffect()->CommitChanges();
    }
    // Walks backwards so that removing an entry does not shift those still to be visited. A
    // countdown of 2 becomes 1 in the first call and 0 in the second, which deletes the model.
    for (int32_t i = _releaseQueue.GetSize() - 1; i >= 0; --i) {
        if (--_releaseQueue[i].countdown < 1) {
            delete _releaseQueue[i].model;
            _releaseQueue.Remove(i);
        }
    }
}

// The listed models survive with their motions and settings; only their frames, their renderers
// and the shared shader are dropped.
void MAppMorph2DManager::OnDeviceLost() {
    for (int32_t i = 0; i < _models.GetSize(); ++i) {
        _models[i]->GetOffscreenFrame().DestroyOffscreenFrame();
        _models[i]->DeleteRenderer();
    }
    MorphRenderer_D3D9::ReleaseShader();
}

void Morph2DReleaseSceneModels() {
    if (g_clock) {
        g_clock->accumulated = 0.0;
        g_clock->speed = 1.0;
    }
    if (g_host && g_host->GetView()) {
        Morph2DView* view = g_host->GetView();
        view->SetRecreateSprite(true);
        view->RemoveResetHandler();
        view->ReleaseSprite();
        view->GetSharedFrame().DestroyOffscreenFrame();
        if (g_registry) {
            for (int32_t i = 0; i < g_registry->GetModelCount(); ++i) {
                g_registry->GetModel(i)->GetOffscreenFrame().DestroyOffscreenFrame();
                g_registry->GetModel(i)->DeleteRenderer();
            }
        }
        MorphRenderer_D3D9::ReleaseShader();
    }
    // Has to follow the loop above, because it empties the list that the loop walks.
    if (g_registry) g_registry->ReleaseAllModels();
}

// ---- Log and files ----------------------------------------------------------

void Morph2DLog(const char* format, ...) {
    if (!LogEnabled.load() || !format) return;
    static constexpr size_t kBuffer = 65535;
    static constexpr size_t kMostCharacters = 65531;
    std::vector<char> buffer(kBuffer, '\0');
    va_list args;
    va_start(args, format);
    // The size passed covers 65531 characters and the terminator. The line break then adds 2
    // characters, so at most 65534 of the 65535 bytes are used.
    _vsnprintf_s(buffer.data(), kMostCharacters + 1, _TRUNCATE, format, args);
    va_end(args);
    std::strcat(buffer.data(), "\r\n");
    WideLogText(buffer.data());
}

// Passes the text as an argument, so a percent sign in it is not read as a format directive.
void Morph2DLogMessage(const char* text) { Morph2DLog("%s", text); }

uint8_t* ReadModelFile(const char* path, uint32_t* size) {
    // Set before the read, so a failed one reports 0 bytes along with the null pointer.
    if (size) *size = 0;
    const std::u16string wide = path ? MultiByteToWString(path, -1, &MultiByteToWideChar, CP_ACP) : std::u16string();
    DWORD count = 0;
    void* bytes = LoadFile(path ? wide.c_str() : nullptr, &count, 0);
    if (bytes && size) *size = count;
    return static_cast<uint8_t*>(bytes);
}

// ---- Start-up and shutdown ---------------------------------------------------

void Morph2DStartUp(IDirect3DDevice9* device) {
    CreateMorph2DClock();
    MAppAllocator* host = MAppAllocator::GetInstance();
    host->GetView()->Initialize();
    MorphFramework::Options& options = host->GetOptions();
    options.logFunction = &Morph2DLogMessage;
    options.loggingLevel = MorphLogLevel_Warning;
    MorphFramework::StartUp(host, &options);
    MorphFramework::Initialize();
    MorphRenderer_D3D9::SetConstantSettings(1, device);
    MAppMorph2DManager::GetInstance();
    host->GetView()->CreateSprite();
    int32_t width = 0, height = 0;
    GetRenderTargetSize(&width, &height);
    DebugPrintA("Morph2D: started; models render through a %dx%d target, the sprite effect %s.", width, height,
                host->GetSpriteEffect() ? "is ready" : "could not be made");
}

void Morph2DShutdown() {
    // The clock is the mark that the layer was started, which is why start-up makes it first and
    // shutdown deletes it last.
    if (!g_clock) return;
    MAppAllocator::ReleaseInstance();
    // The framework kept the host as its allocator and its options: both are
    // gone, and a program started again in this process brings new ones.
    MorphFramework::ForgetStart();
    DeleteMorph2DClock();
}

namespace {

// Stateless adapter from the shell's interface to the two free functions above.
struct morph_startup final : dunvel::startup::morph_i {
    void StartUp(IDirect3DDevice9* device) override { Morph2DStartUp(device); }
    void Release() override { Morph2DShutdown(); }
};

morph_startup g_startup;

}  // namespace

// The shell keeps only a pointer; the object is static, so it stays valid until the program ends.
void RegisterMorph2DStartup() { dunvel::startup::services().morph = &g_startup; }
