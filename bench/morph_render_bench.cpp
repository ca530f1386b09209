// One frame of the model renderer on a headless device (OpenGL when a
// context can be made, else the null backend): a synthetic model of 100
// quads, 8 of them masks clipping 40 others in 8 mask sets, drawn with its
// masks through the keeper and the effect; against the same triangles drawn
// in the same run through one plain effect pass, without masks or state
// keeping. The counters give the keeper's setter calls per frame and the
// share it kept from the device.
#include "mdl3write/mdl3_writer.h"
#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_model.h"
#include "morph2d/framework/morph_render_state.h"
#include "morph2d/framework/morph_renderer.h"
#include "morph2d/framework/morph_shader.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3dx9.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Quads 0 to 7 are the masks, the next 8 * 5 = 40 (8 to 47) are clipped, and 48 to 99 are drawn
// without a mask.
constexpr int kDrawables = 100, kMasks = 8, kMaskedPerMask = 5;

class malloc_allocator : public IMorphAllocator {
public:
    void* Allocate(uint32_t size) override { return std::malloc(size ? size : 1); }
    void Deallocate(void* memory) override { std::free(memory); }
    void* AllocateAligned(uint32_t size, uint32_t alignment) override {
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    void DeallocateAligned(void* memory) override { std::free(memory); }
};

// A 10 x 10 grid of quads over the clip square; the first kMasks are masks.
mdl3w::model synthetic_model() {
    mdl3w::model m;
    m.canvas.width = m.canvas.height = 2;
    m.canvas.pixels_per_unit = 1;
    m.keyform_bindings = {{}};
    mdl3w::part root;
    root.id = "PartRoot";
    root.draw_orders = {500};
    m.parts = {root};
    m.groups = {mdl3w::group{}};
    for (int i = 0; i < kDrawables; ++i) {
        // Quad 23 is column 3, row 2 and starts at (-0.4, -0.6). The step is 0.2 but a side is
        // 0.3, so neighbours overlap by 0.1 and the last column and row reach 1.1, past the clip
        // square.
        const float x = -1.0f + 0.2f * static_cast<float>(i % 10), y = -1.0f + 0.2f * static_cast<float>(i / 10);
        mdl3w::mesh mesh;
        mesh.id = "Mesh" + std::to_string(i);
        mesh.parent_part = 0;
        mesh.flags = static_cast<uint8_t>(i % 3 == 1 ? 1 : 0);
        mesh.uvs = {0, 0, 1, 0, 0, 1, 1, 1};
        mesh.indices = {0, 1, 2, 2, 1, 3};
        // Five quads in a row share a mask: 8 to 12 use mesh 0, 13 to 17 mesh 1, up to 43 to 47
        // with mesh 7.
        if (i >= kMasks && i < kMasks + kMasks * kMaskedPerMask) mesh.masks = {(i - kMasks) / (kMaskedPerMask > 0 ? kMaskedPerMask : 1)};
        mesh.keyforms = {mdl3w::mesh_keyform{0.8f, 500, {x, y, x + 0.3f, y, x, y + 0.3f, x + 0.3f, y + 0.3f}, {}}};
        m.groups[0].objects.push_back({0, i, -1});
        m.meshes.push_back(mesh);
    }
    m.groups[0].slots = kDrawables;
    return m;
}

// The names projectMatrix and mainTexture are the ones the plain benchmark sets by string. The
// fragment colour is multiplied by its alpha, which calls for the ONE / INVSRCALPHA blend set
// there.
const char kPlainEffect[] =
    "effect 1\n"
    "parameter float4x4 projectMatrix\n"
    "parameter texture mainTexture\n"
    "technique Plain\n"
    "  pass p0\n"
    "    vertex\n"
    "out vec2 v_uv;\n"
    "void main() { gl_Position = dv_clip(projectMatrix * vec4(a_position.xy, 0.0, 1.0)); v_uv = a_tex0.xy; }\n"
    "    end\n"
    "    fragment\n"
    "in vec2 v_uv;\n"
    "void main() { vec4 t = texture(mainTexture, v_uv); o_color = vec4(t.rgb * t.a, t.a); }\n"
    "    end\n"
    "  end\n"
    "end\n";

struct scene_t {
    scene_t() {
        static malloc_allocator allocator;
        static MorphFramework::Options options{nullptr, MorphLogLevel_Off};
        if (!MorphFramework::IsStarted()) MorphFramework::StartUp(&allocator, &options);
        if (!MorphFramework::IsInitialized()) MorphFramework::Initialize();
        // Asks Mesa for its software renderer, before a device can load OpenGL; the last argument
        // 0 leaves a value already in the environment alone.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        if (Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d) == D3D_OK) {
            D3DPRESENT_PARAMETERS p{};
            p.BackBufferWidth = p.BackBufferHeight = 512;
            p.BackBufferFormat = D3DFMT_X8R8G8B8;
            p.BackBufferCount = 1;
            p.SwapEffect = D3DSWAPEFFECT_DISCARD;
            p.Windowed = TRUE;
            IDirect3DDevice9Ex* ex = nullptr;
            if (d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, nullptr,
                                    &ex) == D3D_OK)
                device = ex;
        }
        // There is no device here when either the Direct3D object or the device could not be made;
        // the benchmarks then run on the null backend.
        if (!device) device = platform::d3d9::create_null_device(512, 512);
        device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        const auto image = mdl3w::write(synthetic_model(), 4, false);
        mdl = MorphMdl::Create(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), true);
        model = mdl->CreateModel();
        // The one Update of the model: neither benchmark changes a parameter, so both draw these
        // vertex positions and the timed loops leave the Core update out.
        model->Update();
        MorphRenderer_D3D9::SetConstantSettings(1, device);
        MorphRenderer_D3D9::BeginFrame(device, 512, 512);
        renderer = MorphRenderer_D3D9::Create();
        renderer->Initialize(model);
        renderer->BindTexture(0, texture);
        // sizeof counts the terminating zero, so 1 is taken off. The return value is not looked
        // at: a null plain is what the plain benchmark and the destructor test for.
        D3DXCreateEffect(device, kPlainEffect, sizeof kPlainEffect - 1, nullptr, nullptr, 0, nullptr, &plain,
                         nullptr);
    }
    ~scene_t() {
        // What was made from the device goes first, the device after it and the Direct3D object
        // last; the model likewise goes before its mdl.
        if (plain) plain->Release();
        MorphRenderer_D3D9::Delete(renderer);
        MorphRenderer_D3D9::ReleaseStatics();
        mdl->DeleteModel(model);
        MorphMdl::Delete(mdl);
        texture->Release();
        device->Release();
        if (d3d) d3d->Release();
    }
    IDirect3D9Ex* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
    MorphMdl* mdl = nullptr;
    MorphModel* model = nullptr;
    MorphRenderer_D3D9* renderer = nullptr;
    ID3DXEffect* plain = nullptr;
};

scene_t& scene() {
    // Built on the first call, outside the timed loops, and shared by both benchmarks. The
    // allocator inside the constructor is a static finished earlier than s, so it is destroyed
    // later and still serves the frees in the destructor.
    static scene_t s;
    return s;
}

void BM_ModelRendererFrame(benchmark::State& state) {
    scene_t& s = scene();
    MorphRenderState_D3D9* keeper = MorphRenderer_D3D9::GetRenderStateManager();
    // The counters run on from one call of this function to the next, and the library may call it
    // several times, so the start values are taken off at the end.
    const uint64_t requested = keeper->GetRequestedCount(), sent = keeper->GetSentCount();
    MorphMatrix44 identity;
    for (auto _ : state) {
        s.device->BeginScene();
        MorphRenderer_D3D9::BeginFrame(s.device, 512, 512);
        s.renderer->SetMvpMatrix(&identity);
        s.renderer->DrawModel();
        s.renderer->UnbindTextures();
        s.device->EndScene();
        s.device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    const double frames = static_cast<double>(state.iterations());
    const double calls = static_cast<double>(keeper->GetRequestedCount() - requested);
    // Requested less sent: with 1,000 calls asked for and 250 passed on, 750 were kept, a share of
    // 0.75.
    const double kept = calls - static_cast<double>(keeper->GetSentCount() - sent);
    state.counters["setter_calls_per_frame"] = calls / frames;
    state.counters["calls_kept_from_device_per_frame"] = kept / frames;
    state.counters["kept_share"] = calls > 0 ? kept / calls : 0.0;
    state.SetLabel(platform::d3d9::backend_of(s.device).name());
}
BENCHMARK(BM_ModelRendererFrame)->Unit(benchmark::kMicrosecond);

// The same triangles, one plain effect pass, no masks and no keeper.
void BM_PlainEffectSameTriangles(benchmark::State& state) {
    scene_t& s = scene();
    if (!s.plain) {
        state.SkipWithError("the plain effect did not compile");
        return;
    }
    std::vector<MorphVertexD3D9> vertices(4);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (auto _ : state) {
        s.device->BeginScene();
        MorphRenderer_D3D9::GetShaderManager()->SetupShader(s.device);
        // Set on the device directly and again in each frame, since the model renderer uses the
        // same device and may have left other states behind.
        s.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        s.device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        s.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        s.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        s.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        s.plain->SetMatrix("projectMatrix", &identity);
        s.plain->SetTexture("mainTexture", s.texture);
        UINT passes = 0;
        s.plain->Begin(&passes, 0);
        s.plain->BeginPass(0);
        for (int d = 0; d < s.model->GetDrawableCount(); ++d) {
            const float* p = s.model->GetDrawableVertexPositions(d);
            const float* uv = s.model->GetDrawableVertexUvs(d);
            // Positions and uvs are pairs of floats, so corner 3 reads floats 6 and 7 of both.
            for (int k = 0; k < 4; ++k) vertices[static_cast<size_t>(k)] = {p[2 * k], p[2 * k + 1], uv[2 * k], uv[2 * k + 1]};
            // Direct3D 9 is done with the caller's vertices and indices when this returns, so the
            // next quad can reuse the same four vertices.
            s.device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, s.model->GetDrawableIndices(d),
                                             D3DFMT_INDEX16, vertices.data(), sizeof(MorphVertexD3D9));
        }
        s.plain->EndPass();
        s.plain->End();
        s.device->EndScene();
        s.device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.SetLabel(platform::d3d9::backend_of(s.device).name());
}
BENCHMARK(BM_PlainEffectSameTriangles)->Unit(benchmark::kMicrosecond);

}  // namespace
