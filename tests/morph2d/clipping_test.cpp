// Clipping contexts and their layout over the channels of the mask texture,
// and the renderer's draws on the null backend's recording device.
#include "render_support.h"

#include "morph2d/framework/morph_clipping_manager.h"
#include "morph2d/framework/morph_renderer.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3dx9.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using morph2d_test::drawable_spec;
using morph2d_test::quad;

// Gives each test a one-quad model and a bare clipping manager, so the layout is checked without
// creating a renderer. The tests choose the drawable count and the mask lists themselves; the
// model is only what Initialize() asks for.
class ClippingLayoutTest : public morph2d_test::DrawableModelFixture {
protected:
    void SetUp() override {
        // The base is set up first and torn down last, so the manager lives only while the base
        // fixture is in place.
        DrawableModelFixture::SetUp();
        make_model({quad("LayoutMesh", -1, -1, 1, 1)});
        manager_ = MorphNew<MorphClippingManager_DX9>();
    }
    void TearDown() override {
        MorphDelete(manager_);
        DrawableModelFixture::TearDown();
    }
    // n contexts, each of one drawable masked by a mask set of its own.
    void make_contexts(int32_t n) {
        // All rows are created before any pointer is taken, because pointers holds the address of
        // each row's own buffer. The three vectors are members so those addresses stay valid after
        // the call.
        lists.assign(static_cast<size_t>(n), {});
        // Each list holds a different number, since equal mask sets would share one context: for n
        // = 37 the masks run from 1000 to 1036.
        for (int32_t i = 0; i < n; ++i) lists[static_cast<size_t>(i)] = {i + 1000};
        pointers.clear();
        counts.clear();
        for (auto& l : lists) {
            pointers.push_back(l.data());
            counts.push_back(1);
        }
        manager_->Initialize(*model, n, pointers.data(), counts.data(), 1);
        // Set by hand because no drawing happens here; in a drawn frame a context whose drawables
        // cover no area has this flag false.
        for (int32_t i = 0; i < n; ++i) manager_->GetClippingContexts()[i]->_isUsing = true;
    }
    std::vector<std::vector<int32_t>> lists;
    std::vector<const int32_t*> pointers;
    std::vector<int32_t> counts;
    MorphClippingManager_DX9* manager_ = nullptr;
};

// The expected place of one context: a channel from 0 to 3 and a rectangle in fractions of the
// mask texture.
struct place {
    int32_t channel;
    float x, y, w, h;
};

// Each of the four channels takes n / 4 contexts and the first n % 4 channels take one more, so 9
// becomes 3, 2, 2, 2. One context fills its channel, two split it into left and right halves, and
// three take cells of a two by two grid whose last cell stays empty.
TEST_F(ClippingLayoutTest, ContextsShareChannelsByCount) {
    const float h = 0.5f;
    struct Case {
        int32_t n;
        std::vector<place> places;
    };
    const std::vector<Case> cases = {
        {1, {{0, 0, 0, 1, 1}}},
        {4, {{0, 0, 0, 1, 1}, {1, 0, 0, 1, 1}, {2, 0, 0, 1, 1}, {3, 0, 0, 1, 1}}},
        {5, {{0, 0, 0, h, 1}, {0, h, 0, h, 1}, {1, 0, 0, 1, 1}, {2, 0, 0, 1, 1}, {3, 0, 0, 1, 1}}},
        {6, {{0, 0, 0, h, 1}, {0, h, 0, h, 1}, {1, 0, 0, h, 1}, {1, h, 0, h, 1}, {2, 0, 0, 1, 1}, {3, 0, 0, 1, 1}}},
        {9, {{0, 0, 0, h, h}, {0, h, 0, h, h}, {0, 0, h, h, h}, {1, 0, 0, h, 1}, {1, h, 0, h, 1}, {2, 0, 0, h, 1},
             {2, h, 0, h, 1}, {3, 0, 0, h, 1}, {3, h, 0, h, 1}}},
    };
    for (const Case& c : cases) {
        // A new manager for each count, so no context of the previous case can take part in the
        // layout.
        MorphClippingManager_DX9 fresh;
        std::vector<std::vector<int32_t>> own(static_cast<size_t>(c.n));
        std::vector<const int32_t*> p;
        std::vector<int32_t> k;
        for (int32_t i = 0; i < c.n; ++i) {
            // Distinct single masks give one context per drawable, made in drawable order, which
            // is why context i can be compared with places[i].
            own[static_cast<size_t>(i)] = {i};
            p.push_back(own[static_cast<size_t>(i)].data());
            k.push_back(1);
        }
        fresh.Initialize(*model, c.n, p.data(), k.data(), 1);
        for (int32_t i = 0; i < c.n; ++i) fresh.GetClippingContexts()[i]->_isUsing = true;
        fresh.LayoutMasks(c.n);
        for (int32_t i = 0; i < c.n; ++i) {
            const MorphClippingContext& ctx = *fresh.GetClippingContexts()[i];
            const place& want = c.places[static_cast<size_t>(i)];
            const std::string where = std::to_string(c.n) + " contexts, #" + std::to_string(i);
            EXPECT_EQ(ctx._layoutChannelNo, want.channel) << where;
            EXPECT_EQ(ctx._bufferIndex, 0) << where;
            EXPECT_FLOAT_EQ(ctx._layoutBounds->X, want.x) << where;
            EXPECT_FLOAT_EQ(ctx._layoutBounds->Y, want.y) << where;
            EXPECT_FLOAT_EQ(ctx._layoutBounds->Width, want.w) << where;
            EXPECT_FLOAT_EQ(ctx._layoutBounds->Height, want.h) << where;
        }
    }
}

// 36 is the most one texture holds: four channels of nine cells. For i = 14 the channel is 1 and j
// is 5, so the cell is column 2, row 1, at X 2/3 and Y 1/3.
TEST_F(ClippingLayoutTest, ThirtySixContextsFillEveryChannelWithAThreeByThreeGrid) {
    make_contexts(36);
    manager_->LayoutMasks(36);
    // The full count itself is still within the limit, so nothing may be logged.
    EXPECT_TRUE(take_log().empty());
    for (int32_t i = 0; i < 36; ++i) {
        const MorphClippingContext& ctx = *manager_->GetClippingContexts()[i];
        const int32_t j = i % 9;
        EXPECT_EQ(ctx._layoutChannelNo, i / 9) << i;
        EXPECT_FLOAT_EQ(ctx._layoutBounds->X, static_cast<float>(j % 3) / 3.0f) << i;
        EXPECT_FLOAT_EQ(ctx._layoutBounds->Y, static_cast<float>(j / 3) / 3.0f) << i;
        EXPECT_FLOAT_EQ(ctx._layoutBounds->Width, 1.0f / 3.0f) << i;
        EXPECT_FLOAT_EQ(ctx._layoutBounds->Height, 1.0f / 3.0f) << i;
    }
}

TEST_F(ClippingLayoutTest, ThirtySevenContextsLogAndShareTheWholeRedChannel) {
    make_contexts(37);
    manager_->LayoutMasks(37);
    const auto lines = take_log();
    ASSERT_EQ(lines.size(), 1u);
    // The first number is the excess over the limit, 37 - 36 = 1, not the count asked for. The
    // message arrives as one log entry although it contains line breaks.
    EXPECT_EQ(lines[0], "[MPH][E]not supported mask count : 1\n[Details] render texture count : 1\n, mask count : 37\n");
    // Past the limit the layout still gives every context a valid place, but they all overlap in
    // channel 0.
    for (int32_t i = 0; i < 37; ++i) {
        const MorphClippingContext& ctx = *manager_->GetClippingContexts()[i];
        EXPECT_EQ(ctx._layoutChannelNo, 0);
        EXPECT_FLOAT_EQ(ctx._layoutBounds->Width, 1.0f);
        EXPECT_FLOAT_EQ(ctx._layoutBounds->Height, 1.0f);
    }
}

// Lists are compared as sets of equal size. Drawables 0 and 2 share a context, the empty list gets
// none, and {1} and {2, 1, 3} get their own, which makes three.
TEST_F(ClippingLayoutTest, SameMaskSetInAnotherOrderSharesASubsetDoesNot) {
    const std::vector<std::vector<int32_t>> masks = {{1, 2}, {}, {2, 1}, {1}, {2, 1, 3}};
    std::vector<const int32_t*> p;
    std::vector<int32_t> k;
    for (const auto& m : masks) {
        // For the empty list data() may be null; its count of 0 goes with it.
        p.push_back(m.data());
        k.push_back(static_cast<int32_t>(m.size()));
    }
    manager_->Initialize(*model, 5, p.data(), k.data(), 1);
    ASSERT_EQ(manager_->GetClippingContexts().GetSize(), 3);
    MorphClippingContext* first = manager_->GetContextForDrawable(0);
    EXPECT_EQ(manager_->GetContextForDrawable(1), nullptr);
    EXPECT_EQ(manager_->GetContextForDrawable(2), first);
    EXPECT_NE(manager_->GetContextForDrawable(3), first);
    EXPECT_NE(manager_->GetContextForDrawable(4), first);
    ASSERT_EQ(first->_clippedDrawableIndexList->GetSize(), 2);
    // The shared context lists drawable indices, so its second entry is drawable 2, the one that
    // joined later.
    EXPECT_EQ((*first->_clippedDrawableIndexList)[1], 2);
}

// ---- the renderer on the recording device ----

class RendererNullTest : public morph2d_test::DrawableModelFixture {
protected:
    void SetUp() override {
        DrawableModelFixture::SetUp();
        device = platform::d3d9::create_null_device(320, 240, &backend);
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        // A renderer can only be initialised once both the context count and the device are set,
        // so this precedes any draw().
        MorphRenderer_D3D9::SetConstantSettings(1, device);
    }
    void TearDown() override {
        // Still null here in a test that never calls draw().
        MorphRenderer_D3D9::Delete(renderer);
        MorphRenderer_D3D9::ReleaseStatics();
        MorphRenderer_D3D9::SetConstantSettings(0, nullptr);
        texture->Release();
        // The renderer, the statics, the settings and the texture go first, so a count other than
        // 0 means something still holds a reference to the device.
        EXPECT_EQ(device->Release(), 0u);
        DrawableModelFixture::TearDown();
    }
    // Draws one frame. The renderer is made on the first call, from the model of that moment, and
    // kept for later calls; make_model() must therefore come first. The backend's log grows with
    // each call until a test clears it.
    void draw() {
        device->BeginScene();
        MorphRenderer_D3D9::BeginFrame(device, 320, 240);
        if (!renderer) {
            renderer = MorphRenderer_D3D9::Create();
            renderer->Initialize(model);
            // Only texture number 0 is bound, so a drawable with another number has no texture.
            renderer->BindTexture(0, texture);
        }
        MorphMatrix44 identity;
        renderer->SetMvpMatrix(&identity);
        renderer->DrawModel();
        renderer->UnbindTextures();
        device->EndScene();
    }
    // The draws into the back buffer (false) or into a mask texture (true),
    // as the x of their first vertex.
    std::vector<float> draws(bool into_mask) {
        std::vector<float> out;
        for (const auto& r : backend->log) {
            if (r.kind != platform::d3d9::draw_record_t::kind_t::draw) continue;
            // Skips a record when "its target is not the back buffer" disagrees with into_mask.
            if ((r.state->render_target != back_buffer()) != into_mask) continue;
            float x = 0;
            // The position comes first in a vertex, so the leading float is x. Tests give their
            // quads different left edges, which makes this value tell the drawables apart.
            std::memcpy(&x, r.vertices.data(), sizeof x);
            out.push_back(x);
        }
        return out;
    }
    IDirect3DSurface9* back_buffer() {
        IDirect3DSurface9* s = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s);
        // GetBackBuffer adds a reference; giving it back at once keeps the device's final count at
        // 0. The device keeps the surface alive, and the pointer is only compared.
        s->Release();
        return s;
    }

    IDirect3DDevice9* device = nullptr;
    platform::d3d9::null_backend_t* backend = nullptr;
    IDirect3DTexture9* texture = nullptr;
    MorphRenderer_D3D9* renderer = nullptr;
};

TEST_F(RendererNullTest, ContextWithoutAreaTakesNoPlaceAndItsMasksAreNotDrawn) {
    drawable_spec hidden_mask = quad("MaskA", -0.9f, -0.9f, -0.1f, -0.1f);
    hidden_mask.opacity = 0;
    // Both corners are the same point, so the quad has no area.
    drawable_spec flat = quad("Flat", -0.2f, 0.3f, -0.2f, 0.3f);
    flat.masks = {2};
    drawable_spec clipped = quad("Clipped", -0.8f, -0.8f, 0.4f, 0.4f);
    clipped.masks = {0};
    drawable_spec untextured = quad("Untextured", 0.6f, 0.6f, 0.9f, 0.9f);
    untextured.texture = 3;
    make_model({hidden_mask, flat, quad("MaskB", 0.5f, -0.9f, 0.9f, -0.5f), clipped, untextured});
    draw();

    MorphClippingManager_DX9* mm = renderer->GetClippingManager();
    ASSERT_NE(mm, nullptr);
    // Both contexts exist, since they come from the mask lists; whether one is in use is decided
    // when drawing.
    ASSERT_EQ(mm->GetClippingContexts().GetSize(), 2);
    const MorphClippingContext& none = *mm->GetContextForDrawable(1);
    const MorphClippingContext& used = *mm->GetContextForDrawable(3);
    EXPECT_FALSE(none._isUsing);
    EXPECT_TRUE(used._isUsing);
    EXPECT_EQ(used._layoutChannelNo, 0);
    EXPECT_FLOAT_EQ(used._layoutBounds->Width, 1.0f);
    EXPECT_FLOAT_EQ(used._layoutBounds->Height, 1.0f);
    // The opacity-0 drawable is drawn as a mask only; the drawable whose
    // texture number has no texture is skipped and its number is now known.
    EXPECT_EQ(draws(true), std::vector<float>({-0.9f}));
    // Flat is still submitted to the screen despite its empty area. MaskB appears here as an
    // ordinary drawable, but not among the mask draws, because its only context is unused.
    EXPECT_EQ(draws(false), std::vector<float>({-0.2f, 0.5f, -0.8f}));
    const auto& textures = renderer->GetBindedTextures();
    ASSERT_EQ(textures.GetSize(), 2);
    EXPECT_EQ(textures.GetPair(1).First, 3);
    EXPECT_EQ(textures.GetPair(1).Second, nullptr);
}

TEST_F(RendererNullTest, DrawingPutsBackTheApplicationsStates) {
    drawable_spec masked = quad("Masked", -0.5f, -0.5f, 0.5f, 0.5f);
    masked.masks = {1};
    drawable_spec additive = quad("Add", -0.2f, -0.2f, 0.2f, 0.2f);
    additive.flags = 1;
    make_model({masked, quad("Mask", -0.3f, -0.3f, 0.3f, 0.3f), additive});
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // Smaller than the 320 by 240 target and offset. Direct3D 9 resets the viewport when the
    // render target changes, so the mask pass would lose this one if it were not put back.
    const D3DVIEWPORT9 viewport{4, 8, 100, 50, 0, 1};
    device->SetViewport(&viewport);
    const auto before = platform::d3d9::state_of(device);
    draw();
    auto after = platform::d3d9::state_of(device);
    // The effect's textures and the declaration are the renderer's to leave.
    after.textures = before.textures;
    after.declaration = before.declaration;
    // Setting a vertex declaration also affects the FVF, so the two are excused together.
    after.fvf = before.fvf;
    EXPECT_EQ(platform::d3d9::describe_difference(before, after), "");
    // These counts show that the mask pass and all three screen draws really ran, so the equal
    // states are not those of an idle frame.
    EXPECT_EQ(draws(false).size(), 3u);
    EXPECT_EQ(draws(true).size(), 1u);
}

TEST_F(RendererNullTest, MasksWithoutTheirMaskTextureAreNotDrawnElsewhere) {
    drawable_spec masked = quad("Masked", -0.5f, -0.5f, 0.5f, 0.5f);
    masked.masks = {1};
    make_model({masked, quad("Mask", -0.3f, -0.3f, 0.3f, 0.3f)});
    draw();
    // Establishes that the mask is normally drawn, so the later 0 comes from the destroyed
    // texture.
    ASSERT_EQ(draws(true).size(), 1u);
    renderer->GetMaskBuffer(0, 0)->DestroyOffscreenFrame();
    // Without this the first frame's draws would be counted again.
    backend->log.clear();
    draw();
    EXPECT_EQ(draws(true).size(), 0u);
    // The masked drawable still reaches the screen. A mask draw that landed in the back buffer
    // would show as a second -0.3.
    EXPECT_EQ(draws(false), std::vector<float>({-0.5f, -0.3f}));
}

TEST_F(RendererNullTest, InitialisationNeedsTheConstantSettings) {
    make_model({quad("Only", 0, 0, 1, 1)});
    // Each setting is left out in turn: first the count with a device present, then the device
    // with a count of 1.
    MorphRenderer_D3D9::SetConstantSettings(0, device);
    MorphRenderer_D3D9* r = MorphRenderer_D3D9::Create();
    r->Initialize(model);
    MorphRenderer_D3D9::SetConstantSettings(1, nullptr);
    r->Initialize(model);
    // The device is checked before the number of render textures, so the 0 brings no warning of
    // its own here.
    r->Initialize(model, 0);
    const auto lines = take_log();
    EXPECT_EQ(lines, std::vector<std::string>({"[MPH][E]ContextNum has not been set.\n",
                                               "[MPH][E]Device has not been set.\n",
                                               "[MPH][E]Device has not been set.\n"}));
    MorphRenderer_D3D9::SetConstantSettings(1, device);
    // The same renderer can be initialised after the failed attempts; now the 0 is reached, warned
    // about and raised to 1.
    r->Initialize(model, 0);
    EXPECT_EQ(take_log(), std::vector<std::string>({"[MPH][W]The number of render textures must be an integer "
                                                    "greater than or equal to 1. Set the number of render "
                                                    "textures to 1.\n"}));
    // The fixture deletes only its own renderer, so this one is deleted here, before the device is
    // released.
    MorphRenderer_D3D9::Delete(r);
}

}  // namespace
