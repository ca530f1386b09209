// The render-state keeper, the offscreen frame and the effect set-up on the
// null backend's recording device.
#include "framework_support.h"

#include "morph2d/framework/morph_offscreen_frame.h"
#include "morph2d/framework/morph_render_state.h"
#include "morph2d/framework/morph_renderer.h"
#include "morph2d/framework/morph_shader.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3dx9.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using platform::d3d9::describe_difference;
using platform::d3d9::state_of;

// Gives each test a fresh 320 x 240 null device. The device's present state is read through
// state_of(), and the clears it was sent are read from the backend's log.
class NullDeviceTest : public morph2d_test::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        device = platform::d3d9::create_null_device(320, 240, &backend);
    }
    void TearDown() override {
        // The test holds one reference, so the count must drop to 0. A test body that leaves a
        // reference to the device behind fails here.
        EXPECT_EQ(device->Release(), 0u);
        FrameworkTest::TearDown();
    }
    DWORD render(D3DRENDERSTATETYPE state) const { return state_of(device).render[state]; }
    DWORD sampler(DWORD stage, D3DSAMPLERSTATETYPE type) const { return state_of(device).sampler[stage][type]; }
    // Release returns the count that is left, so adding a reference and dropping it again reads
    // the present count without changing it.
    static ULONG refs(IUnknown* object) {
        object->AddRef();
        return object->Release();
    }

    IDirect3DDevice9* device = nullptr;
    platform::d3d9::null_backend_t* backend = nullptr;
};

using RenderStateTest = NullDeviceTest;

TEST_F(RenderStateTest, RestorePutsBackEveryStateTheSaveRead) {
    // The application's own states, sampler mip filters included.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    const D3DVIEWPORT9 viewport{10, 20, 200, 100, 0.25f, 0.75f};
    device->SetViewport(&viewport);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    // Taken after the application's states are set and before the keeper touches the device, so it
    // is what Restore must bring back.
    const platform::d3d9::device_state_t before = state_of(device);

    MorphRenderState_D3D9 keeper;
    // Save has to come before the setters, since Restore can only put back what was read here.
    keeper.Save(device);
    EXPECT_EQ(describe_difference(before, state_of(device)), "");
    keeper.SetBlend(device, true, true, D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO,
                    D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA);
    keeper.SetViewport(device, 0, 0, 256, 200, 0.0f, 1.0f);
    // The setters use values unlike the application's, here 0xF against 0x7, so a state that
    // Restore forgets shows up as a difference.
    keeper.SetColorMask(device, 0xF);
    keeper.SetZEnable(device, D3DZB_FALSE, D3DCMP_LESS);
    keeper.SetCullMode(device, D3DCULL_CW);
    // Stage 0 asks for anisotropy and stage 1 does not, which takes both paths of the filter
    // setter.
    keeper.SetTextureFilter(device, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP,
                            D3DTADDRESS_WRAP, 4.0f);
    keeper.SetTextureFilter(device, 1, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT, D3DTADDRESS_WRAP,
                            D3DTADDRESS_WRAP, 0.0f);
    // Without this check the test would also pass if the setters had sent nothing.
    EXPECT_NE(describe_difference(before, state_of(device)), "");
    keeper.Restore(device);
    EXPECT_EQ(describe_difference(before, state_of(device)), "");
    EXPECT_EQ(keeper.GetSavedCount(), 0);
}

TEST_F(RenderStateTest, RepeatedSetterSendsOnceUnlessForcedOrANewFrame) {
    MorphRenderState_D3D9 keeper;
    // The same values on every call, so only force or a forgotten frame can make a repeat reach
    // the device.
    auto blend = [&](bool force) {
        keeper.SetBlend(device, true, true, D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO,
                        D3DBLENDOP_ADD, D3DBLEND_ONE, force);
    };
    blend(false);
    EXPECT_EQ(render(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
    // Changed behind the keeper's back: a second identical call sends nothing.
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    // The keeper compares with the values it remembers and not with the device, so the ZERO set
    // directly stays. Code that sets states past the keeper has to force the next call or reset
    // the frame.
    blend(false);
    EXPECT_EQ(render(D3DRS_DESTBLEND), DWORD(D3DBLEND_ZERO));
    blend(true);
    EXPECT_EQ(render(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    // Resetting makes the keeper forget what it sent, so the next call goes out even with
    // unchanged values.
    keeper.ResetFrame();
    blend(false);
    EXPECT_EQ(render(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
    // Any differing value sends the whole group.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    // Only the last value differs from the calls above, ZERO instead of ONE. SRCBLEND is the same
    // for the keeper, yet it comes back from the directly set ZERO to ONE because the group is
    // sent as a whole.
    keeper.SetBlend(device, true, true, D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD,
                    D3DBLEND_ZERO);
    EXPECT_EQ(render(D3DRS_SRCBLEND), DWORD(D3DBLEND_ONE));
    EXPECT_EQ(render(D3DRS_DESTBLENDALPHA), DWORD(D3DBLEND_ZERO));
    EXPECT_EQ(render(D3DRS_SEPARATEALPHABLENDENABLE), DWORD(TRUE));
}

TEST_F(RenderStateTest, AnisotropyDecidesMipFilterAndMaximum) {
    MorphRenderState_D3D9 keeper;
    // POINT and 7 are marks: with an anisotropy of 0 the setter must leave both alone, though it
    // is asked for a LINEAR mip filter.
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 7);
    keeper.SetTextureFilter(device, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,
                            D3DTADDRESS_MIRROR, 0.0f);
    EXPECT_EQ(sampler(0, D3DSAMP_MINFILTER), DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(sampler(0, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));
    EXPECT_EQ(sampler(0, D3DSAMP_ADDRESSV), DWORD(D3DTADDRESS_MIRROR));
    EXPECT_EQ(sampler(0, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_POINT));
    EXPECT_EQ(sampler(0, D3DSAMP_MAXANISOTROPY), 7u);
    keeper.SetTextureFilter(device, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,
                            D3DTADDRESS_MIRROR, 2.0f);
    // With an anisotropy above 0 the mip filter is sent as NONE whatever was asked, and 2.0
    // becomes the maximum.
    EXPECT_EQ(sampler(0, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_NONE));
    EXPECT_EQ(sampler(0, D3DSAMP_MAXANISOTROPY), 2u);
    // The keeper remembers the requested filter, not the NONE that the device received.
    EXPECT_EQ(keeper.GetCurrent()._mipFilter[0], DWORD(D3DTEXF_LINEAR));
}

using OffscreenFrameTest = NullDeviceTest;

TEST_F(OffscreenFrameTest, UncreatedFrameIgnoresBeginAndEnd) {
    MorphOffscreenFrame_D3D9 frame;
    const auto before = state_of(device);
    frame.BeginDraw(device);
    frame.EndDraw(device);
    EXPECT_FALSE(frame.IsValid());
    EXPECT_EQ(describe_difference(before, state_of(device)), "");
}

TEST_F(OffscreenFrameTest, FailedDepthSurfaceLeavesNoTexture) {
    MorphOffscreenFrame_D3D9 frame;
    // A zero width still gives a texture (D3DX takes its default size) but no
    // depth surface.
    EXPECT_FALSE(frame.CreateOffscreenFrame(device, 0, 64));
    EXPECT_FALSE(frame.IsValid());
    // The texture was already made when the depth surface failed, so the failure has to release it
    // again.
    EXPECT_EQ(frame.GetTexture(), nullptr);
}

TEST_F(OffscreenFrameTest, RecreatingReleasesTheFormerObjects) {
    MorphOffscreenFrame_D3D9 frame;
    ASSERT_TRUE(frame.CreateOffscreenFrame(device, 64, 32));
    IDirect3DTexture9* first = frame.GetTexture();
    // This extra reference keeps the first texture alive past the second create, so its count can
    // still be read. A count of 1 then means that the frame has let go.
    first->AddRef();
    ASSERT_TRUE(frame.CreateOffscreenFrame(device, 128, 64));
    EXPECT_EQ(refs(first), 1u);
    first->Release();
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(frame.GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    // Masked, so that other usage bits would not matter.
    EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(frame.GetBufferWidth(), 128u);
    EXPECT_EQ(frame.GetBufferHeight(), 64u);
    frame.DestroyOffscreenFrame();
    EXPECT_FALSE(frame.IsValid());
}

TEST_F(OffscreenFrameTest, EndRestoresTargetAndDepthAndClearPacksTheColour) {
    MorphOffscreenFrame_D3D9 frame;
    ASSERT_TRUE(frame.CreateOffscreenFrame(device, 64, 32));
    // Both pointers are borrowed from the device state without a reference and serve only for
    // comparison.
    IDirect3DSurface9* target = state_of(device).render_target;
    IDirect3DSurface9* depth = state_of(device).depth_stencil;
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    frame.BeginDraw(device);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(frame.GetTexture()->GetSurfaceLevel(0, &level), D3D_OK);
    EXPECT_EQ(state_of(device).render_target, level);
    EXPECT_NE(state_of(device).depth_stencil, depth);
    // GetSurfaceLevel added a reference, which has to be given back.
    level->Release();
    frame.Clear(device, 1.0f, 0.5f, 0.25f, 0.5f);
    ASSERT_EQ(backend->log.size(), 1u);
    // The channels are packed as alpha, red, green, blue and cut down, not rounded: 0.5 x 255 =
    // 127.5 gives 7F, 1 gives FF and 0.25 x 255 = 63.75 gives 3F.
    EXPECT_EQ(backend->log[0].color, 0x7FFF7F3Fu);
    EXPECT_EQ(backend->log[0].flags, DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
    EXPECT_EQ(backend->log[0].z, 1.0f);
    frame.EndDraw(device);
    EXPECT_EQ(state_of(device).render_target, target);
    EXPECT_EQ(state_of(device).depth_stencil, depth);
    // The scene was split, not ended.
    EXPECT_EQ(device->EndScene(), D3D_OK);
    frame.DestroyOffscreenFrame();
}

// A frame cleared to one colour holds it outside what the draws since were
// told to reach: the next clear of that colour clears only there (nothing
// when they reached nothing); a clear of another colour, one cut by the
// scissor rectangle, one after untold draws and the first of a new frame
// clear the whole frame.
TEST_F(OffscreenFrameTest, AClearOfTheSameColourClearsOnlyWhereTheToldDrawsReached) {
    MorphOffscreenFrame_D3D9 frame;
    ASSERT_TRUE(frame.CreateOffscreenFrame(device, 64, 32));
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    frame.BeginDraw(device);
    const RECT whole{0, 0, 64, 32};
    // With nothing, SetDrawnArea is not called at all, which differs from telling an empty area.
    // With scissored, an area is told and the scissor test is on during the clear.
    enum class told_t { nothing, area, scissored };
    struct step_t {
        const char* what;
        told_t told;
        RECT area;
        float red;
        bool whole_clear;   // a clear of the whole frame (no rectangles)
        size_t rects;       // else: the rectangles cleared (0: no clear at all)
        RECT rect;
    };
    // The order matters, since each step starts from the colour and knowledge the one before left.
    // Untold draws give one rectangle over the whole frame, and the area from -5 to 100 is cut to
    // 64 x 32. The scissored clear repeats the colour 1 but may miss pixels, so neither it nor the
    // clear after it can be narrowed; the next one can.
    const step_t steps[] = {
        {"the first clear", told_t::nothing, {}, 0.0f, true, 0, {}},
        {"a told area", told_t::area, {10, 5, 30, 20}, 0.0f, false, 1, {10, 5, 30, 20}},
        {"nothing drawn", told_t::area, {}, 0.0f, false, 0, {}},
        {"untold draws", told_t::nothing, {}, 0.0f, false, 1, whole},
        {"an area past the edges", told_t::area, {-5, -5, 100, 100}, 0.0f, false, 1, whole},
        {"another colour", told_t::area, {1, 1, 2, 2}, 1.0f, true, 0, {}},
        {"cut by the scissor", told_t::scissored, {1, 1, 2, 2}, 1.0f, true, 0, {}},
        {"after a cut clear", told_t::area, {1, 1, 2, 2}, 1.0f, true, 0, {}},
        {"known again", told_t::area, {3, 4, 5, 6}, 1.0f, false, 1, {3, 4, 5, 6}},
    };
    for (const step_t& step : steps) {
        if (step.told != told_t::nothing) frame.SetDrawnArea(step.area);
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, step.told == told_t::scissored);
        // Emptied before each clear, so the log holds just what this step sent.
        backend->log.clear();
        frame.Clear(device, step.red, 0.0f, 0.0f, 0.0f);
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        // An empty told area with an unchanged colour sends nothing, so there is no log entry to
        // look at below.
        if (!step.whole_clear && step.rects == 0) {
            EXPECT_TRUE(backend->log.empty()) << step.what;
            continue;
        }
        ASSERT_EQ(backend->log.size(), 1u) << step.what;
        const auto& clear = backend->log[0];
        // Alpha is 0 in these clears, so full red packs to 0x00FF0000.
        EXPECT_EQ(clear.color, step.red > 0.0f ? 0x00FF0000u : 0u) << step.what;
        ASSERT_EQ(clear.rects.size(), step.rects) << step.what;
        if (step.rects == 1) {
            const D3DRECT& r = clear.rects[0];
            // Arrays allow one comparison of all four edges. The outer parentheses keep the commas
            // from splitting the macro's arguments.
            EXPECT_EQ((std::array<LONG, 4>{r.x1, r.y1, r.x2, r.y2}),
                      (std::array<LONG, 4>{step.rect.left, step.rect.top, step.rect.right, step.rect.bottom}))
                << step.what;
        }
    }
    // A frame made again starts unknown.
    frame.EndDraw(device);
    // Size and colour match the last clear and an area is told, which on the old frame would clear
    // one rectangle. Only the remaking can explain a whole clear.
    ASSERT_TRUE(frame.CreateOffscreenFrame(device, 64, 32));
    frame.BeginDraw(device);
    frame.SetDrawnArea(RECT{1, 1, 2, 2});
    backend->log.clear();
    frame.Clear(device, 1.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(backend->log.size(), 1u);
    EXPECT_TRUE(backend->log[0].rects.empty()) << "the first clear of a new frame";
    frame.EndDraw(device);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    frame.DestroyOffscreenFrame();
}

using ShaderTest = NullDeviceTest;

TEST_F(ShaderTest, SetupMakesTheEffectOnceAndBindsTheDeclaration) {
    MorphShader_D3D9 shader;
    shader.SetupShader(device);
    ID3DXEffect* effect = shader.GetShaderEffect();
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(shader.GetVertexDeclaration(), nullptr);
    EXPECT_EQ(state_of(device).declaration, shader.GetVertexDeclaration());
    // The effect finds techniques and parameters by name at run time, so a misspelt name shows
    // only as a failed call. This loop and the ones below try the names one by one.
    for (int t = 0; t < MorphShader_D3D9::ShaderNames_Max; ++t) {
        const char* name = MorphShader_D3D9::GetTechniqueName(static_cast<MorphShader_D3D9::ShaderNames>(t));
        EXPECT_EQ(effect->SetTechnique(name), D3D_OK) << name;
    }
    for (const char* p : {"projectMatrix", "clipMatrix"}) {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        EXPECT_EQ(effect->SetMatrix(p, &m), D3D_OK) << p;
    }
    for (const char* p : {"baseColor", "multiplyColor", "screenColor", "channelFlag"}) {
        const D3DXVECTOR4 v(1, 1, 1, 1);
        EXPECT_EQ(effect->SetVector(p, &v), D3D_OK) << p;
    }
    for (const char* p : {"mainTexture", "maskTexture"}) EXPECT_EQ(effect->SetTexture(p, nullptr), D3D_OK) << p;

    // SetFVF replaces the device's vertex declaration. The second set-up must bind the shader's
    // own again while keeping the effect it already has.
    device->SetFVF(D3DFVF_XYZ);
    shader.SetupShader(device);
    EXPECT_EQ(shader.GetShaderEffect(), effect);
    EXPECT_EQ(state_of(device).declaration, shader.GetVertexDeclaration());
    shader.ReleaseShaderProgram();
    EXPECT_EQ(shader.GetShaderEffect(), nullptr);
    // Takes the shader's declaration off the device again, so that the binding does not outlast
    // the released shader.
    device->SetFVF(D3DFVF_XYZ);
}

}  // namespace
