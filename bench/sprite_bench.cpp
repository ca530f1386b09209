// Frames of 2,000 textured, alpha-blended sprites at 1280 x 720, drawn the
// way the texture helpers draw (one pre-transformed strip of four vertices
// from memory a sprite, sprites switching between four textures), presented
// headless on OpenGL; beside it the same frames on a backend that discards
// every call, which costs the device's own bookkeeping only. The "fps"
// counter is frames per second.
#include "platform/d3d9.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"

#include <memory>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr UINT kWidth = 1280, kHeight = 720;
constexpr int kSprites = 2000;

struct TVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

struct sprite_t {
    float x, y, size;
    D3DCOLOR color;
    int texture;
};

std::vector<sprite_t> sprites() {
    std::mt19937 rng(1234);
    std::vector<sprite_t> out(kSprites);
    for (auto& s : out) {
        s.size = float(16 + rng() % 48);
        s.x = float(rng() % (kWidth - 64));
        s.y = float(rng() % (kHeight - 64));
        s.color = 0x80000000u | (rng() & 0xFFFFFF);
        s.texture = int(rng() % 4);
    }
    return out;
}

// Takes every call and does nothing with it.
class discarding_backend final : public platform::d3d9::backend_t {
public:
    void clear(const platform::d3d9::device_state_t&, const platform::d3d9::clear_call_t&) override {}
    void draw(const platform::d3d9::device_state_t&, const platform::d3d9::draw_call_t&) override {}
};

IDirect3DDevice9Ex* make_device(IDirect3D9Ex* d3d) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = kWidth;
    p.BackBufferHeight = kHeight;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9Ex* device = nullptr;
    d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, nullptr, &device);
    return device;
}

void run_frames(benchmark::State& state, bool opengl) {
    IDirect3D9Ex* d3d = nullptr;
    IDirect3DDevice9Ex* device = nullptr;
    if (opengl) {
        std::string why;
        if (!platform::testing::d3d9_pixels_available(&why)) {
            state.SkipWithError(("no headless OpenGL: " + why).c_str());
            return;
        }
        Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d);
        device = make_device(d3d);
    } else {
        device = static_cast<IDirect3DDevice9Ex*>(
            platform::d3d9::create_device(kWidth, kHeight, std::make_unique<discarding_backend>()));
    }

    IDirect3DTexture9* textures[4] = {};
    for (int i = 0; i < 4; ++i) {
        device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[i], nullptr);
        D3DLOCKED_RECT r{};
        textures[i]->LockRect(0, &r, nullptr, 0);
        for (UINT y = 0; y < 64; ++y) {
            auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch);
            for (UINT x = 0; x < 64; ++x)
                row[x] = ((x / 8 + y / 8 + UINT(i)) & 1) ? 0xFFFFFFFF : (0x80000000u | (0x3F << (8 * i)));
        }
        textures[i]->UnlockRect(0);
    }
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const std::vector<sprite_t> all = sprites();

    int64_t frames = 0;
    for (auto _ : state) {
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1.0f, 0);
        for (const sprite_t& s : all) {
            const float l = s.x - 0.5f, t = s.y - 0.5f, r = l + s.size, b = t + s.size;
            const TVertex v[4] = {{l, t, 0, 1, s.color, 0, 0}, {r, t, 0, 1, s.color, 1, 0},
                                  {l, b, 0, 1, s.color, 0, 1}, {r, b, 0, 1, s.color, 1, 1}};
            device->SetTexture(0, textures[s.texture]);
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex));
        }
        device->EndScene();
        if (device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0) != D3D_OK) {
            state.SkipWithError("Present failed");
            break;
        }
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["sprites"] = kSprites;

    device->SetTexture(0, nullptr);
    for (auto* t : textures) t->Release();
    device->Release();
    if (d3d) d3d->Release();
}

void BM_SpritesOpenGL(benchmark::State& state) { run_frames(state, true); }
void BM_SpritesDeviceOnly(benchmark::State& state) { run_frames(state, false); }

BENCHMARK(BM_SpritesOpenGL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpritesDeviceOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
