// Billboards and their batchers on the null device: lifetimes and tracks,
// batching into indexed draws, sprite frames, after-images, the vertices
// each kind builds, and the refusal of passes the batcher table has no room for.
#include "billboard_fixture.h"

#include "device/texture.h"
#include "effect/easing.h"

#include <cmath>
#include <cstring>

namespace effecttest {
namespace {

// A billboard that counts its destruction.
class counted_billboard : public CBillboard {
public:
    // Starts like a plain billboard; the counter is held by pointer, so the test reads the tally
    // after the object itself is gone.
    counted_billboard(double lifetime, const BillboardParam& param, int32_t pass, int* destroyed)
        : CBillboard(lifetime, param, pass), destroyed(destroyed) {}
    // Runs through the virtual destructor, so a delete made by the batcher on a CBillboard pointer
    // is counted just like one made by the test.
    ~counted_billboard() override { ++*destroyed; }
    int* destroyed;
};

// An alpha track at half the start alpha after the lifetime, going on until
// one and a half lifetimes.
bool halved_until_one_and_a_half(float* out, const float* base, double elapsed, double lifetime, EaseFunction,
                                 const float*, const float*) {
    // Elapsed time as a fraction of the lifetime: 1.25 with a lifetime of 1.0 gives 1.25, which
    // halves the alpha yet still answers true; at exactly 1.5 the answer turns false.
    const double x = elapsed / lifetime;
    out[0] = base[0] * (x < 1.0 ? 1.0f : 0.5f);
    return x < 1.5;
}

// ---- lifetimes ----

TEST_F(billboard_test, TimeScaleTwoEndsAOneSecondBillboardAfterHalfASecond) {
    int destroyed = 0;
    auto* b = new counted_billboard(1.0, param_at(0, 0, 0), 5, &destroyed);
    // Each frame of 0.125 now adds 0.25 to elapsed, so after the first step three frames reach
    // 0.75 and a fourth reaches 1.0, where the billboard ends undrawn. All these values are exact
    // in binary, hence the exact comparisons.
    b->time_scale = 2.0;
    ASSERT_EQ(AddBillboard(b), b);
    EXPECT_EQ(frame(0.125).size(), 1u);  // the first step runs with dt 0
    EXPECT_EQ(b->elapsed, 0.0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(0.125).size(), 1u) << i;
    EXPECT_EQ(b->elapsed, 0.75);
    EXPECT_TRUE(frame(0.125).empty());
    EXPECT_EQ(destroyed, 1);
    // The empty batcher went with it; the next billboard makes a new one.
    EXPECT_EQ(GetBillboardBatcher(5), nullptr);
    EXPECT_EQ(EffectPassCount(5), 0);
}

TEST_F(billboard_test, AnAlphaTrackInTheContinueMaskKeepsItAliveWhileItAnswersTrue) {
    int destroyed = 0;
    auto* b = new counted_billboard(1.0, param_at(0, 0, 0), 5, &destroyed);
    b->tracks[kTrackAlpha].callback = halved_until_one_and_a_half;
    // Without this bit the billboard would end at elapsed 1.0, as in the test above. With it, the
    // alpha track's return value decides whether it lives on past its lifetime.
    b->continue_mask = ContinueBit(kTrackAlpha);
    AddBillboard(b);
    frame(0.0);
    for (int i = 0; i < 5; ++i) frame(0.25);  // elapsed 1.25: past its lifetime, the track runs on
    EXPECT_EQ(destroyed, 0);
    // Half of 255 is 127.5, and the fraction is cut off when the alpha is packed back into the
    // colour.
    EXPECT_EQ(b->colour >> 24, 127u);
    // Elapsed is now 1.5, the first value for which the callback answers false, so the batcher
    // deletes the billboard in this step.
    frame(0.25);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(billboard_test, AKeptBillboardIsLeftToItsOwnerAndADelayedOneWaits) {
    int destroyed = 0;
    auto* kept = new counted_billboard(0.5, param_at(0, 0, 0), 5, &destroyed);
    kept->flags |= CBillboard::flag_keep;
    auto* late = new counted_billboard(0.5, param_at(0, 0, 0), 5, &destroyed);
    // A negative elapsed is a delay: two steps of 0.5 take it from -0.75 to -0.25 and then to
    // 0.25. It is not drawn while below zero.
    late->elapsed = -0.75;
    AddBillboard(kept);
    AddBillboard(late);
    frame(0.0);
    EXPECT_TRUE(frame(0.5).empty());  // the kept one ends now, the late one still waits
    // Masking both bits checks two things at once: the batcher has let go of the billboard, and it
    // has marked it as having run.
    EXPECT_EQ(kept->flags & (CBillboard::flag_in_batcher | CBillboard::flag_ran_once), CBillboard::flag_ran_once);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(frame(0.5).size(), 1u);  // the late one starts with what lay past its delay
    EXPECT_EQ(late->elapsed, 0.25);
    // The late one took its slot 1; the kept one's slot 0 is free and taken next.
    auto* next = AddBillboard(new counted_billboard(1.0, param_at(0, 0, 0), 5, &destroyed));
    EXPECT_EQ(next->manager_slot, 0);
    // The batcher dropped its pointer without deleting, so this delete is the only one, and the
    // count of 1 below confirms it.
    delete kept;
    EXPECT_EQ(destroyed, 1);
}

TEST_F(billboard_test, BehindTheCameraNothingIsDrawnButTimeRunsOn) {
    // The camera stands at z -10 and looks toward +z, so z -20 lies 10 units behind it.
    auto* b = AddBillboard(new CBillboard(1.0, param_at(0, 0, -20), 5));
    frame(0.0);
    EXPECT_TRUE(frame(0.25).empty());
    EXPECT_EQ(b->elapsed, 0.25);
    // The batcher stays because it still holds a live billboard; only an empty one goes away.
    EXPECT_NE(GetBillboardBatcher(5), nullptr);
}

// ---- batching ----

TEST_F(billboard_test, ThreeHundredBillboardsOfOneTextureTakeTwoDraws) {
    // The spacing of 0.01 keeps x below 3, inside the roughly 7.4 units visible to each side at
    // this distance, so no piece is lost to clipping and the counts depend on batching alone.
    for (int i = 0; i < 300; ++i) AddBillboard(new CBillboard(1.0, param_at(0.01f * i, 0, 0), 5));
    const auto draws = frame(0.0);
    ASSERT_EQ(draws.size(), 2u);
    // A full batch is 256 quads: 512 triangles over 1024 vertices. The other 44 quads make the
    // second draw, with 88 triangles and 176 vertices.
    EXPECT_EQ(draws[0].primitive_count, 512u);
    EXPECT_EQ(draws[0].vertex_count, 1024u);
    EXPECT_EQ(draws[1].primitive_count, 88u);
    EXPECT_EQ(draws[1].vertex_count, 176u);
    for (const auto& d : draws) {
        EXPECT_EQ(d.type, D3DPT_TRIANGLELIST);
        EXPECT_EQ(d.index_format, D3DFMT_INDEX16);
        // Eight 4-byte fields: x, y, z, rhw, two colours, u and v.
        EXPECT_EQ(d.stride, 32u);
        EXPECT_EQ(d.state->fvf, kBillboardFVF);
    }
    // Quad 255 of the index list.
    const uint16_t* q = QuadIndexList() + 255 * 6;
    // Quad 255 starts at vertex 255 * 4 = 1020. Its two triangles share the edge between 1021 and
    // 1022, which is the vertex order every BuildVertices has to follow.
    EXPECT_EQ(std::vector<uint16_t>(q, q + 6), (std::vector<uint16_t>{1020, 1021, 1022, 1022, 1021, 1023}));
    // Nothing may stay queued after the pass, or it would leak into the next one.
    EXPECT_EQ(BatchVertexCount(), 0u);
}

TEST_F(billboard_test, AlternatingTexturesDepthTestsAndFormatsEachTakeADraw) {
    D3DTexture *a = nullptr, *b = nullptr;
    ASSERT_EQ(D3DTexture::CreateEmpty(8, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a), S_OK);
    ASSERT_EQ(D3DTexture::CreateEmpty(8, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b), S_OK);
    // The textures alternate a, b, a, b. Drawing order is kept rather than sorted by texture, so
    // each change closes the batch and four billboards cost four draws.
    for (int i = 0; i < 4; ++i) {
        CBillboard* bb = AddBillboard(new CBillboard(1.0, param_at(0, 0, 0), 5));
        bb->texture = i % 2 ? b : a;
        // Each billboard owns a reference to its texture and gives it back when destroyed, so the
        // test adds one per billboard.
        bb->texture->AddRef();
    }
    auto draws = frame(0.0);
    ASSERT_EQ(draws.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(draws[i].primitive_count, 2u);
        EXPECT_EQ(draws[i].state->textures[0], (i % 2 ? b : a)->texture) << i;
        EXPECT_EQ(draws[i].state->render[D3DRS_ZENABLE], 1u);
    }
    ReleaseAllEffects();
    // A count of 0 proves that both billboards using this texture returned their references and
    // only the test's own was left.
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(b->Release(), 0);

    // A world quad between two screen quads, and a screen quad without depth test.
    AddBillboard(new CBillboard(1.0, param_at(0, 0, 0), 5));
    AddBillboard(new CPrimitive(param_at(0, 0, 0), 5, false, D3DXVECTOR3(0, 1, 0), 1.0));
    AddBillboard(new CBillboard(1.0, param_at(0, 0, 0), 5));
    // The last two screen quads share format and texture, so only the depth test setting separates
    // them. AddBillboard returns its argument, which allows the field to be set after adding.
    AddBillboard(new CBillboard(1.0, param_at(0, 0, 0), 5))->z_enable = 0;
    draws = frame(0.0);
    ASSERT_EQ(draws.size(), 4u);
    // World vertices carry no rhw, so they are 4 bytes shorter than the 32 of a screen quad and
    // cannot share its draw.
    EXPECT_EQ(draws[1].stride, 28u);
    EXPECT_EQ(draws[1].state->fvf, kPrimitiveFVF);
    EXPECT_EQ(draws[3].state->render[D3DRS_ZENABLE], 0u);
}

TEST_F(billboard_test, TheBatcherLeavesTheDeviceAsItFoundIt) {
    AddBillboard(new CBillboard(1.0, param_at(0, 0, 0), 5));
    // Updating and drawing are called separately here, not through frame(), so that the state can
    // be captured right before the draw.
    UpdateAllEffects(0.0);
    device()->SetRenderState(D3DRS_LIGHTING, TRUE);
    // A copy, unlike the reference taken after the draw; a reference here would compare the live
    // state with itself.
    const platform::d3d9::device_state_t before = platform::d3d9::state_of(device());
    backend().log.clear();
    DrawEffectPass(5, 0xFFFFFFFFu);
    const auto draws = take_draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].state->render[D3DRS_LIGHTING], 0u);
    EXPECT_EQ(draws[0].state->sampler[0][D3DSAMP_ADDRESSU], static_cast<DWORD>(D3DTADDRESS_WRAP));
    const platform::d3d9::device_state_t& after = platform::d3d9::state_of(device());
    EXPECT_EQ(after.render[D3DRS_LIGHTING], before.render[D3DRS_LIGHTING]);
    EXPECT_EQ(after.render[D3DRS_ZENABLE], before.render[D3DRS_ZENABLE]);
    EXPECT_EQ(after.sampler[0][D3DSAMP_ADDRESSU], before.sampler[0][D3DSAMP_ADDRESSU]);
}

// Pieces that would leave the target, depth and stencil as they were are left
// out of the batch; any that could still write something are drawn.
TEST_F(billboard_test, PiecesThatWouldChangeNoPixelAreLeftOut) {
    // One row sets the device state and the middle quad's colour. The outer two quads are opaque
    // white, so they are drawn in every row.
    struct Case {
        const char* what;
        DWORD blend, dest, zwrite, alpha_test, alpha_op, alpha_arg1;
        uint8_t z_enable;
        D3DCOLOR faint;
        // Three quads give 6 triangles; 4 means that the middle one was left out.
        UINT primitives;  // of the opaque, faint, opaque run
    };
    constexpr DWORD none = 0, mod = D3DTOP_MODULATE, tex = D3DTA_TEXTURE, ge8 = 8;
    // With source factor alpha and destination factor one minus alpha, alpha 0 gives 0 * source +
    // 1 * destination, so nothing changes. An inverse source colour factor is 0 for white, which
    // wipes the destination whatever the alpha. Where the alpha comes from the texture alone, the
    // vertex's 0 says nothing about the result, so the quad must be drawn.
    const Case cases[] = {
        {"blended by alpha, alpha 0", TRUE, D3DBLEND_INVSRCALPHA, FALSE, none, mod, tex, 1, 0x00FFFFFFu, 4},
        {"added by alpha, alpha 0", TRUE, D3DBLEND_ONE, FALSE, none, mod, tex, 1, 0x00FFFFFFu, 4},
        {"alpha 1 still blends", TRUE, D3DBLEND_INVSRCALPHA, FALSE, none, mod, tex, 1, 0x01FFFFFFu, 6},
        {"alpha 0 writes depth", TRUE, D3DBLEND_INVSRCALPHA, TRUE, none, mod, tex, 1, 0x00FFFFFFu, 6},
        {"no depth test, no depth write", TRUE, D3DBLEND_INVSRCALPHA, TRUE, none, mod, tex, 0, 0x00FFFFFFu, 4},
        {"unblended alpha 0 is opaque", FALSE, D3DBLEND_INVSRCALPHA, FALSE, none, mod, tex, 1, 0x00FFFFFFu, 6},
        {"destination kept by source colour", TRUE, D3DBLEND_INVSRCCOLOR, FALSE, none, mod, tex, 1, 0x00FFFFFFu, 6},
        {"alpha test drops alpha 7", FALSE, D3DBLEND_ZERO, TRUE, ge8, mod, tex, 1, 0x07FFFFFFu, 4},
        {"alpha test keeps alpha 8", FALSE, D3DBLEND_ZERO, TRUE, ge8, mod, tex, 1, 0x08FFFFFFu, 6},
        {"alpha from the texture alone", TRUE, D3DBLEND_INVSRCALPHA, FALSE, none, D3DTOP_SELECTARG1, tex, 1,
         0x00FFFFFFu, 6},
        {"alpha from the vertex alone", TRUE, D3DBLEND_INVSRCALPHA, FALSE, none, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
         1, 0x00FFFFFFu, 4},
    };
    for (const Case& c : cases) {
        AddBillboard(new CBillboard(1.0, param_at(0, 0, 0), 5));
        AddBillboard(new CBillboard(1.0, param_at(0.5f, 0, 0, c.faint), 5))->z_enable = c.z_enable;
        AddBillboard(new CBillboard(1.0, param_at(1, 0, 0), 5))->z_enable = c.z_enable;
        // The first quad has to share the depth setting of the other two, or the run would split
        // and the single draw expected below would become two.
        GetBillboardBatcher(5)->billboards[0]->z_enable = c.z_enable;
        device()->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
        device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device()->SetRenderState(D3DRS_DESTBLEND, c.dest);
        device()->SetRenderState(D3DRS_ZWRITEENABLE, c.zwrite);
        // A reference of 0 turns the test off. With 8 and greater-or-equal, alpha 7 fails and
        // alpha 8 passes, which pins the exact boundary.
        device()->SetRenderState(D3DRS_ALPHATESTENABLE, c.alpha_test != none);
        device()->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        device()->SetRenderState(D3DRS_ALPHAREF, c.alpha_test);
        device()->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alpha_op);
        device()->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alpha_arg1);
        device()->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        const auto draws = frame(0.0);
        ASSERT_EQ(draws.size(), 1u) << c.what;
        EXPECT_EQ(draws[0].primitive_count, c.primitives) << c.what;
        // Empties the pass so that billboards[0] in the next round is again that round's first
        // quad.
        ReleaseAllEffects();
    }
}

TEST_F(billboard_test, PiecesTheClipperDropsAreLeftOutAndAnEmptyRunStillSetsItsState) {
    // Without blending, each of these quads would write pixels if it were on screen, so only its
    // position can be the reason for leaving it out.
    device()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Far off to the side, and beyond the far plane at 100.
    AddBillboard(new CBillboard(1.0, param_at(0, 0, 0), 5));
    AddBillboard(new CBillboard(1.0, param_at(60, 0, 0), 5));
    AddBillboard(new CBillboard(1.0, param_at(0, 0, 200), 5));
    auto draws = frame(0.0);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitive_count, 2u);
    ReleaseAllEffects();

    // A run whose every piece is left out draws nothing, but the device is
    // left with its texture as its draw would have left it.
    D3DTexture* texture = nullptr;
    ASSERT_EQ(D3DTexture::CreateEmpty(8, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), S_OK);
    device()->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Depth writes must be off: a quad of alpha 0 that still writes depth changes the target and
    // would be drawn.
    device()->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device()->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device()->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    CBillboard* faint = AddBillboard(new CBillboard(1.0, param_at(0, 0, 0, 0x00FFFFFFu), 5));
    faint->texture = texture;
    texture->AddRef();
    draws = frame(0.0);
    EXPECT_TRUE(draws.empty());
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(device()->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, texture->texture);
    // GetTexture hands out a reference of its own, which has to be given back.
    if (bound) bound->Release();
    ReleaseAllEffects();
    // Unbinds the texture from the device before the test gives up its last reference.
    device()->SetTexture(0, nullptr);
    EXPECT_EQ(texture->Release(), 0);
}

TEST_F(billboard_test, PassesOutsideTheBatcherTableAreRefused) {
    // These passes lie just past the two ends of the table.
    for (int32_t pass : {-1, 16}) {
        int destroyed = 0;
        EXPECT_EQ(AddBillboard(new counted_billboard(1.0, param_at(0, 0, 0), pass, &destroyed)), nullptr) << pass;
        // AddBillboard takes ownership even when it refuses: it deletes the billboard and returns
        // null, so the caller must not use or delete the pointer afterwards.
        EXPECT_EQ(destroyed, 1) << pass;
        EXPECT_NE(take_log().find("AddBillboard: pass " + std::to_string(pass)), std::string::npos) << pass;
    }
    EXPECT_EQ(AddBillboard(nullptr), nullptr);
    // A refusal leaves no trace, so no empty batcher may have been registered for the pass.
    EXPECT_TRUE(GetEffectTable().entries.empty());
}

TEST_F(billboard_test, BatchersOfPassesOneAndTwoAreAppendedOthersTakeFreeSlots) {
    probe_effect* first = new probe_effect(0, 1, 0.0, 1);
    probe_effect* second = new probe_effect(0, 1, 0.0, 1);
    delete first;  // slot 0 free
    AddBillboard(new CBillboard(1.0, param_at(0, 0, 0), 2));
    // Slot 0 is free and slot 1 is taken, yet the batcher of pass 2 goes to the end, at 2. The
    // batcher of pass 8 then fills the hole at 0.
    EXPECT_EQ(GetBillboardBatcher(2)->slot, 2);
    AddBillboard(new CBillboard(1.0, param_at(0, 0, 0), 8));
    EXPECT_EQ(GetBillboardBatcher(8)->slot, 0);
    EXPECT_EQ(GetBillboardBatcher(8)->layer_mask, 0xFFFFFFFFu);
    delete second;
}

// ---- tracks and sprites ----

TEST_F(billboard_test, TracksAnimateFromTheParamAndTheOrbitCircles) {
    CBillboard* b = AddBillboard(new CBillboard(1.0, param_at(1, 2, 3, 0x80FF0000u), 5));
    b->tracks[kTrackPosition].callback = TrackOrbit;
    b->tracks[kTrackPosition].ease = EaseLinear;
    // The first value is the yaw and the third the radius, circling the param's position (1, 2,
    // 3). At the start yaw 0 and radius 2 give x = 1 + 2 = 3; halfway, yaw π/2 and radius 3 give z
    // = 3 + 3 = 6.
    const float start[3] = {0.0f, 0.0f, 2.0f}, end[3] = {static_cast<float>(D3DX_PI), 0.0f, 4.0f};
    std::memcpy(b->tracks[kTrackPosition].a, start, sizeof start);
    std::memcpy(b->tracks[kTrackPosition].b, end, sizeof end);
    frame(0.0);
    EXPECT_NEAR(b->position.x, 3.0f, 1e-5f);
    frame(0.5);  // yaw π/2, radius 3
    EXPECT_NEAR(b->position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(b->position.y, 2.0f, 1e-5f);
    EXPECT_NEAR(b->position.z, 6.0f, 1e-5f);
    EXPECT_EQ(b->colour, 0x80FF0000u);  // untouched by the default tracks
}

TEST_F(billboard_test, SpriteFramesFollowTheSheet) {
    SpriteSheet sheet;
    sheet.loop_mode = 1;
    sheet.period = 1.0;
    sheet.cell_width = 0.5f;
    sheet.cell_height = 0.5f;
    sheet.columns = 2;
    sheet.frame_count = 4;
    // In the first period the frame changes at each fifth, not each quarter, and the last frame
    // holds from 0.6 to 1.0. A later round is no plain repeat: 0.6 shows frame 3, but 1.6 shows
    // frame 2.
    const struct {
        double elapsed;
        int frame;
    } loop[] = {{0.0, 0}, {0.19, 0}, {0.2, 1}, {0.39, 1}, {0.4, 2}, {0.59, 2}, {0.6, 3},
                {0.99, 3}, {1.0, 3},  {1.1, 0},  {1.3, 1},  {1.6, 2},  {1.9, 3}};
    for (const auto& c : loop) {
        float r[4];
        SpriteFrameRect(sheet, c.elapsed, r);
        // Cells run row by row: frame 3 in two columns is column 1, row 1, so its corner is (0.5,
        // 0.5).
        const float u = static_cast<float>(c.frame % 2) * 0.5f, v = static_cast<float>(c.frame / 2) * 0.5f;
        EXPECT_EQ(r[0], u) << c.elapsed;
        EXPECT_EQ(r[1], v) << c.elapsed;
        EXPECT_EQ(r[2], u + 0.5f) << c.elapsed;
        EXPECT_EQ(r[3], v + 0.5f) << c.elapsed;
    }
    // Past the period: hold the last frame, or the first; a first frame shifts them all.
    const struct {
        // Mode 2 ends on frame 3, mode 0 on frame 0. With a first frame of 1, mode 2 reaches frame
        // 4, which is column 0 of row 2 at v 1.0; the row is not wrapped back into the texture.
        int32_t mode;
        uint32_t first;
        double elapsed;
        float u, v;
    } others[] = {{2, 0, 1.5, 0.5f, 0.5f}, {0, 0, 1.5, 0.0f, 0.0f}, {2, 1, 1.5, 0.0f, 1.0f}, {1, 1, 0.0, 0.5f, 0.0f}};
    for (const auto& c : others) {
        sheet.loop_mode = c.mode;
        sheet.first_frame = c.first;
        float r[4];
        SpriteFrameRect(sheet, c.elapsed, r);
        EXPECT_EQ(r[0], c.u) << c.mode << " " << c.first;
        EXPECT_EQ(r[1], c.v) << c.mode << " " << c.first;
    }
    // No columns and no period give the first frame in one column, not a fault.
    sheet.columns = 0;
    sheet.period = 0.0;
    float r[4];
    SpriteFrameRect(sheet, 0.0, r);
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_EQ(r[1], 0.5f);  // frame 1, one row down
}

TEST_F(billboard_test, ASpriteShowsItsCellInsideItsUVRectangle) {
    BillboardParam p = param_at(0, 0, 0);
    const float uv[4] = {0.5f, 0.0f, 1.0f, 0.5f};
    std::memcpy(p.uv, uv, sizeof uv);
    auto* s = new CBBSprite(2.0, p, 5);
    s->sheet.frame_count = 4;
    s->sheet.columns = 2;
    s->sheet.cell_width = s->sheet.cell_height = 0.5f;
    AddBillboard(s);
    frame(0.0);
    frame(0.7);  // frame 3: the bottom-right cell of the top-right quarter
    // The cell is scaled into the billboard's own rectangle: u = 0.5 + 0.5 * 0.5 = 0.75 and v = 0
    // + 0.5 * 0.5 = 0.25, each cell being 0.25 wide and high.
    EXPECT_EQ(s->uv[0], 0.75f);
    EXPECT_EQ(s->uv[1], 0.25f);
    EXPECT_EQ(s->uv[2], 1.0f);
    EXPECT_EQ(s->uv[3], 0.5f);
}

TEST_F(billboard_test, AnAfterImageIsLeftAtEachTenthOfASecondAndDrawnAtOnce) {
    AddBillboard(new CBBAfter(1.0, param_at(0, 0, 0), 5));
    frame(0.0);
    CVertexMgr* batcher = GetBillboardBatcher(5);
    // Slots of ended billboards stay in the list as null, so its size alone would count too many.
    auto live = [batcher] {
        size_t n = 0;
        for (CBillboard* b : batcher->billboards) n += b != nullptr;
        return n;
    };
    // 0.0625 is still short of the first tenth, so only the emitter's two triangles are drawn.
    EXPECT_EQ(frame(0.0625)[0].primitive_count, 2u);
    EXPECT_EQ(frame(0.0625)[0].primitive_count, 4u);  // 0.125: the copy is drawn in the frame it is made
    for (int i = 0; i < 14; ++i) frame(0.0625);       // elapsed 1.0: the emitter is gone
    // Copies are left at the tenths from 0.1 to 0.9; the emitter ends at 1.0 without leaving
    // another. The oldest copy is younger than its lifetime of 1.0, so all nine are still there.
    EXPECT_EQ(live(), 9u);
    CBillboard* copy = batcher->billboards[1];
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->lifetime, 1.0);
    // A copy ends by its lifetime alone and is not marked as kept, so the batcher deletes it
    // without help from an owner.
    EXPECT_EQ(copy->continue_mask, 0u);
    EXPECT_EQ(copy->flags & CBillboard::flag_keep, 0u);
    EXPECT_EQ(static_cast<float>(CBBAfter(1.0, param_at(0, 0, 0), 5).interval), 0.1f);
}

// ---- vertices ----

class billboard_vertices : public billboard_test {
protected:
    void SetUp() override {
        billboard_test::SetUp();
        // A view that passes positions through: w 1 at z 0.5.
        EffectView& v = GetEffectView();
        // Replaces the camera view that the base SetUp made. The tests of this class call
        // BuildVertices directly and draw no frame, so these values stay in force.
        v = EffectView{};
        D3DXMatrixIdentity(&v.view_projection);
        v.view_projection._44 = 1.0f;
        // Screen x is (x + 1) * 640 and screen y is (1 - y) * 360, so the origin lands on (640,
        // 360). A pixel scale of 100 turns a half size of 1 into 100 pixels at w 1.
        v.half_width = 640.0f;
        v.half_height = 360.0f;
        v.x_offset = 1.0f;
        v.y_offset = 1.0f;
        v.pixel_scale = 100.0f;
    }
};

TEST_F(billboard_vertices, AScreenQuadTakesAnchorRotationAndThePaddedImage) {
    D3DTexture* t = nullptr;
    ASSERT_EQ(D3DTexture::CreateEmpty(32, 16, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
    // The picture fills only 24 of 32 columns and 12 of 16 rows, so the quad's u and v must stop
    // at 0.75 instead of showing the padding.
    t->image_width = 24;
    t->image_height = 12;
    BillboardParam p = param_at(0.0f, 0.0f, 0.5f, 0x80402010u);
    p.half_size = D3DXVECTOR2(1.0f, 0.5f);
    // The anchor is in half sizes: x runs from -(1 + 0.5) * 100 to (1 - 0.5) * 100.
    p.anchor = D3DXVECTOR2(0.5f, 0.0f);
    CBillboard b(1.0, p, 6);
    b.texture = t;
    BillboardVertex v[4];
    ASSERT_EQ(b.BuildVertices(v), 4);
    // Centre (640, 360); x from -150 to 50, y from -50 to 50.
    EXPECT_FLOAT_EQ(v[0].x, 490.0f);
    EXPECT_FLOAT_EQ(v[0].y, 310.0f);
    EXPECT_FLOAT_EQ(v[3].x, 690.0f);
    EXPECT_FLOAT_EQ(v[3].y, 410.0f);
    EXPECT_FLOAT_EQ(v[0].z, 0.5f);
    EXPECT_FLOAT_EQ(v[0].rhw, 1.0f);
    // Alpha 0x80 is about half, so the channels 0x40, 0x20 and 0x10 are halved while the alpha
    // itself stays.
    EXPECT_EQ(v[0].diffuse, 0x80201008u);  // pass 6 premultiplies
    EXPECT_EQ(v[0].specular, 0u);
    EXPECT_EQ(v[1].u, 0.75f);
    EXPECT_EQ(v[2].v, 0.75f);
    EXPECT_EQ(v[0].u, 0.0f);
    // A quarter turn: (dx, dy) becomes (-dy, dx).
    b.rotation = static_cast<float>(D3DX_PI / 2);
    ASSERT_EQ(b.BuildVertices(v), 4);
    EXPECT_NEAR(v[0].x, 640.0f + 50.0f, 1e-3f);
    EXPECT_NEAR(v[0].y, 360.0f - 150.0f, 1e-3f);
    float rect[4];
    // The rectangle is in world units with y up, in the order left, top, right, bottom, and it
    // ignores the quarter turn set above.
    b.GetScreenRect(rect);
    EXPECT_EQ(rect[0], -1.5f);
    EXPECT_EQ(rect[1], 0.5f);
    EXPECT_EQ(rect[2], 0.5f);
    EXPECT_EQ(rect[3], -0.5f);
    // Fog reaches the vertices through the specular alpha.
    GetEffectView().fog = FogRecord{1, D3DRS_FOGTABLEMODE, D3DFOG_LINEAR, 0.0f, 2.0f, 0};
    // The fog distance is w, here 1, and not the z of 0.5. Half visibility times 255 is 127.5, cut
    // to 0x7F.
    ASSERT_EQ(b.BuildVertices(v), 4);
    EXPECT_EQ(v[0].specular, 0x7F000000u);  // (2 - 1) / 2
    // A negative z lies before the near plane; BuildVertices reports that by returning 0 vertices.
    b.position.z = -0.5f;
    EXPECT_EQ(b.BuildVertices(v), 0);
}

TEST_F(billboard_vertices, PlanesAreScreenPixelsUnlessProjected) {
    BillboardParam p = param_at(100.0f, 50.0f, 0.25f);
    p.half_size = D3DXVECTOR2(10.0f, 5.0f);
    // An anchor of -1 on both axes makes the position the top-left corner, so the plane spans 20
    // by 10 pixels from (100, 50).
    p.anchor = D3DXVECTOR2(-1.0f, -1.0f);
    C2DPlane plane(1.0, p, 5);
    BillboardVertex v[4];
    ASSERT_EQ(plane.BuildVertices(v), 4);
    EXPECT_EQ(v[0].x, 100.0f);
    EXPECT_EQ(v[0].y, 50.0f);
    EXPECT_EQ(v[3].x, 120.0f);
    EXPECT_EQ(v[3].y, 60.0f);
    EXPECT_EQ(v[0].z, 0.25f);
    EXPECT_EQ(v[0].rhw, 1.0f);
    plane.projected = 1;
    plane.position = D3DXVECTOR3(0.5f, 0.5f, 0.25f);
    ASSERT_EQ(plane.BuildVertices(v), 4);
    // Once projected, the position goes through the view: (0.5 + 1) * 640 = 960 and (1 - 0.5) *
    // 360 = 180, while the size stays in pixels.
    EXPECT_EQ(v[0].x, 960.0f);
    EXPECT_EQ(v[0].y, 180.0f);
}

TEST_F(billboard_vertices, WorldQuadsLieInTheirPlaneTurnedOntoTheAxis) {
    BillboardParam p = param_at(1.0f, 2.0f, 3.0f);
    p.half_size = D3DXVECTOR2(1.0f, 2.0f);
    p.anchor = D3DXVECTOR2(0.5f, 0.5f);
    struct Case {
        const char* what;
        D3DXVECTOR3 axis;
        bool up_axis, camera_facing;
        float rotation;
        D3DXVECTOR3 top_left, bottom_right;  // offsets from the position
    };
    // Local corners: x from -1.5 to 0.5, z from -1 (bottom) to 3 (top).
    const float quarter = static_cast<float>(D3DX_PI / 2);
    // The spin comes first and the tilt onto the axis second. In the spun case (-1.5, 0, 3) turns
    // to (3, 0, 1.5), and the tilt then carries x onto -y, giving (0, -3, 1.5). The other order
    // would give different corners.
    const Case cases[] = {
        {"flat", {0, 1, 0}, false, false, 0.0f, {-1.5f, 0, 3}, {0.5f, 0, -1}},
        {"turned about y", {0, 1, 0}, false, false, quarter, {3, 0, 1.5f}, {-1, 0, -0.5f}},
        {"normal onto x", {1, 0, 0}, true, false, 0.0f, {0, 1.5f, 3}, {0, -0.5f, -1}},
        {"spun, normal onto x", {1, 0, 0}, true, false, quarter, {0, -3, 1.5f}, {0, 1, -0.5f}},
        // The eye straight before it on -z: z onto y, the normal toward the eye.
        {"facing the camera about y", {0, 1, 0}, false, true, 0.0f, {-1.5f, 3, 0}, {0.5f, -1, 0}},
    };
    // The eye shares the quad's x, so no sideways turn is needed. Its height of 40 must not
    // matter, because a quad facing the camera turns only about its axis.
    dunvel::graphic_services::d3d().eye = D3DXVECTOR3(1.0f, 40.0f, -10.0f);
    for (const Case& c : cases) {
        CPrimitive q(p, 5, c.up_axis, c.axis, 1.0);
        q.camera_facing = c.camera_facing;
        q.rotation = c.rotation;
        PrimitiveVertex v[4];
        ASSERT_EQ(q.BuildVertices(v), 4) << c.what;
        EXPECT_NEAR(v[0].x - 1.0f, c.top_left.x, 1e-5f) << c.what;
        EXPECT_NEAR(v[0].y - 2.0f, c.top_left.y, 1e-5f) << c.what;
        EXPECT_NEAR(v[0].z - 3.0f, c.top_left.z, 1e-5f) << c.what;
        EXPECT_NEAR(v[3].x - 1.0f, c.bottom_right.x, 1e-5f) << c.what;
        EXPECT_NEAR(v[3].y - 2.0f, c.bottom_right.y, 1e-5f) << c.what;
        EXPECT_NEAR(v[3].z - 3.0f, c.bottom_right.z, 1e-5f) << c.what;
        EXPECT_EQ(v[0].specular, 0u);
    }
}

TEST_F(billboard_vertices, ATriangleMixesCornerColoursWithItsAlphaAndRepeatsItsLastCorner) {
    CTriangle t(1.0, param_at(0.0f, 0.0f, 0.5f, 0x80FFFFFFu), 5);
    t.corners[1] = D3DXVECTOR3(0.1f, 0.0f, 0.0f);
    t.corners[2] = D3DXVECTOR3(0.0f, 0.1f, 0.0f);
    t.corner_colours[1] = 0x40123456u;
    t.corner_uv[2][1] = 0.5f;
    t.uv[1] = 0.25f;
    BillboardVertex v[4];
    ASSERT_EQ(t.BuildVertices(v), 4);
    EXPECT_FLOAT_EQ(v[0].x, 640.0f);
    // The corner's offset of 0.1 is projected like a position: 0.1 * 640 = 64 pixels right of the
    // centre.
    EXPECT_FLOAT_EQ(v[1].x, 704.0f);
    EXPECT_FLOAT_EQ(v[2].y, 324.0f);
    EXPECT_EQ(v[0].diffuse, 0x80FFFFFFu);
    // The alphas multiply, 0x40 * 0x80 / 255 = 0x20, and the white of the billboard leaves the
    // corner's colour as it is.
    EXPECT_EQ(v[1].diffuse, 0x20123456u);
    // The billboard's uv start is added to the corner's own: 0.5 + 0.25.
    EXPECT_EQ(v[2].v, 0.75f);
    // The repeated corner lets a triangle use the shared quad indices: the second triangle, 2, 1,
    // 3, then has no area and draws nothing.
    EXPECT_EQ(std::memcmp(&v[2], &v[3], sizeof v[2]), 0);
    // One corner before the near plane, at 0.5 - 1 = -0.5, drops the whole triangle; it is not
    // cut.
    t.corners[0].z = -1.0f;
    EXPECT_EQ(t.BuildVertices(v), 0);
}

// A dropped plain billboard's block serves the next plain one made (a
// nothrow new too), not a piece of another size, and comes as new.
TEST_F(billboard_test, ADroppedBillboardsBlockServesTheNextOne) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "blocks go back to the heap under the address sanitizer";
#else
    BillboardParam param;
    const float full[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    SetBillboardParam(&param, D3DXVECTOR3(0, 0, 0), D3DXVECTOR2(1, 1), 0xFFFFFFFFu, full, 0.0f);
    auto* first = new CBillboard(1.0, param, 5);
    void* const block = first;
    delete first;
    int destroyed = 0;
    // Made while the block is free, so the check shows that a larger derived object does not take
    // it. It also has to leave the block for the plain one made next.
    CBillboard* other = new counted_billboard(1.0, param, 5, &destroyed);
    EXPECT_NE(static_cast<void*>(other), block);
    auto* second = new (std::nothrow) CBillboard(1.0, param, 5);
    EXPECT_EQ(static_cast<void*>(second), block);
    delete other;
    EXPECT_EQ(destroyed, 1);
    // The reused block must show nothing of its former owner: the constructor sets each field
    // again.
    EXPECT_EQ(second->lifetime, 1.0);
    EXPECT_EQ(second->texture, nullptr);
    EXPECT_EQ(second->flags, 0u);
    delete second;
#endif
}

}  // namespace
}  // namespace effecttest
