// Effect models on the null device: the grids the cylinder and sphere
// builders lay out, colour and alpha gradients driven by tracks (and only
// when their packed values change), the draw with its states and their
// restoring, the world matrix, shards, buffer failures and lifetimes.
#include "billboard_fixture.h"

#include "effect/effect_model.h"
#include "effect/tracks.h"

#include <cmath>
#include <vector>

namespace effecttest {
namespace {

using platform::testing::d3d9_buffer_step;

class EffectModel : public billboard_test {
protected:
    // A planned failure stays armed until a buffer call uses it up, so any leftover is cleared
    // before it can hit the base teardown or the next test.
    void TearDown() override {
        platform::testing::d3d9_clear_buffer_failures();
        billboard_test::TearDown();
    }
};

constexpr float kPi = 3.14159265f;

// The vertices of the model, read through a lock.
std::vector<ModelVertex> vertices_of(C3DModel& model) {
    IDirect3DVertexBuffer9* vb = model.buffers->vertices.buffer;
    void* data = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    const auto* v = static_cast<const ModelVertex*>(data);
    std::vector<ModelVertex> out(v, v + model.buffers->vertices.count);
    vb->Unlock();
    return out;
}

std::vector<uint16_t> indices_of(C3DModel& model) {
    IDirect3DIndexBuffer9* ib = model.buffers->indices.buffer;
    void* data = nullptr;
    EXPECT_EQ(ib->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    const auto* i = static_cast<const uint16_t*>(data);
    std::vector<uint16_t> out(i, i + model.buffers->indices.count);
    ib->Unlock();
    return out;
}

// A parameter block that leaves geometry alone: origin, unit scale, no turn, and a UV window from
// (0, 0) to (1, 1). Colour a belongs to the first ring and colour b to the last.
EffectModelParam model_param(D3DCOLOR a, D3DCOLOR b) {
    EffectModelParam p;
    p.position = D3DXVECTOR3(0, 0, 0);
    p.scale = D3DXVECTOR3(1, 1, 1);
    p.rotation = 0.0f;
    p.colour_a = a;
    p.colour_b = b;
    p.uv[0] = p.uv[1] = 0.0f;
    p.uv[2] = p.uv[3] = 1.0f;
    return p;
}

// Ignores time and keys and writes one float, which is all an alpha track needs; colour tracks
// need four, as grey writes.
bool half(float* out, const float*, double, double, EaseFunction, const float*, const float*) {
    out[0] = 0.5f;
    return true;
}

// Both colour tracks give opaque mid grey; a linear blend to A gives A.
bool grey(float* out, const float*, double, double, EaseFunction, const float*, const float*) {
    out[0] = out[1] = out[2] = 0.5f;
    out[3] = 1.0f;
    return true;
}

// A finished callback that answers true keeps its model alive past the lifetime.
bool keep_going(CEffectModel*) { return true; }

void expect_point(const ModelVertex& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

// Each ring has one vertex more than it has segments, because the seam is stored twice with u 0
// and u 1. For 16 segments that is 2 × 17 = 34 vertices and 16 × 2 triangles × 3 = 96 indices.
TEST_F(EffectModel, ACylinderIsTwoRingsOfSegmentsPlusOneVertices) {
    C3DModel model;
    // The colour is set before building, since the builder paints the new vertices with it.
    model.colour = 0x80102030u;
    ASSERT_TRUE(model.CreateCylinder(16, 1.0f, 1.0f));
    const std::vector<ModelVertex> v = vertices_of(model);
    ASSERT_EQ(v.size(), 34u);
    ASSERT_EQ(model.buffers->indices.count, 96u);
    // The ring starts at angle -π/2, which puts its first vertex at z -1.
    expect_point(v[0], 0.0f, 1.0f, -1.0f);
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[0].v, 0.0f);
    EXPECT_EQ(v[0].colour, 0x80102030u);
    // A quarter round (angle 0) and the seam closing on the first vertex.
    expect_point(v[4], 1.0f, 1.0f, 0.0f);
    expect_point(v[16], 0.0f, 1.0f, -1.0f);
    EXPECT_EQ(v[16].u, 1.0f);
    // The second ring at y 0, v 1.
    expect_point(v[17], 0.0f, 0.0f, -1.0f);
    EXPECT_EQ(v[17].v, 1.0f);
    const std::vector<uint16_t> i = indices_of(model);
    // The second ring starts at 17, so segment s uses (s, s+1, s+17) and (s+1, s+18, s+17). The
    // last segment, s = 15, ends on (16, 33, 32).
    EXPECT_EQ(std::vector<uint16_t>(i.begin(), i.begin() + 6), (std::vector<uint16_t>{0, 1, 17, 1, 18, 17}));
    EXPECT_EQ(std::vector<uint16_t>(i.end() - 3, i.end()), (std::vector<uint16_t>{16, 33, 32}));

    // A cone: the bottom ring shrinks to the axis.
    ASSERT_TRUE(model.CreateCylinder(4, 2.0f, 0.0f));
    const std::vector<ModelVertex> cone = vertices_of(model);
    // Four segments make rings of five vertices, so vertex 5 opens the bottom ring. Rebuilding on
    // the same model replaces the earlier grid.
    expect_point(cone[0], 0.0f, 1.0f, -2.0f);
    expect_point(cone[5], 0.0f, 0.0f, 0.0f);
}

TEST_F(EffectModel, ASphereBandRunsFromItsStartAngleToItsEndAngle) {
    C3DModel model;
    // Eight segments and four bands give 5 rings of 9 vertices, 45 in all. Ring r starts at vertex
    // 9r and lies at height cos(angle), so ring 2 (from 18) is the equator and ring 4 (from 36)
    // the lower pole.
    ASSERT_TRUE(model.CreateSphere(8, 4, 0.0f, kPi));
    const std::vector<ModelVertex> v = vertices_of(model);
    ASSERT_EQ(v.size(), 45u);
    EXPECT_EQ(model.buffers->indices.count, 8u * 4u * 6u);
    for (int s = 0; s <= 8; ++s) {
        EXPECT_NEAR(v[s].y, 1.0f, 1e-6f) << s;
        EXPECT_NEAR(v[36 + s].y, -1.0f, 1e-6f) << s;
        EXPECT_NEAR(v[18 + s].y, 0.0f, 1e-6f) << s;
    }
    // The equator's first vertex lies on the unit circle at angle -π/2.
    EXPECT_NEAR(std::hypot(v[18].x, v[18].z), 1.0f, 1e-6f);
    EXPECT_NEAR(v[18].x, 0.0f, 1e-6f);
    // The v coordinate follows the ring number: 2 of 4 bands is 0.5.
    EXPECT_EQ(v[18].v, 0.5f);

    // An upper half: from the pole down to the equator.
    ASSERT_TRUE(model.CreateSphere(8, 2, 0.0f, kPi / 2));
    const std::vector<ModelVertex> dome = vertices_of(model);
    EXPECT_NEAR(dome[0].y, 1.0f, 1e-6f);
    // With two bands over a quarter turn, ring 2 starts at 18 and sits at cos(π/2) = 0.
    EXPECT_NEAR(dome[18].y, 0.0f, 1e-6f);
}

TEST_F(EffectModel, GradientsColourEachRingAndRoundTheirChannels) {
    C3DModel model;
    // Two segments and two bands give three rings of three vertices: 0 to 2, 3 to 5 and 6 to 8.
    ASSERT_TRUE(model.CreateSphere(2, 2, 0.0f, kPi));
    // Ring 1 is halfway: 0.5 of 255 rounds to 128.
    ASSERT_TRUE(model.SetColorGradient(0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 2.0f, -1.0f, EaseLinear));
    std::vector<ModelVertex> v = vertices_of(model);
    EXPECT_EQ(v[0].colour, 0xFF00FF00u);
    EXPECT_EQ(v[3].colour, 0x008080FFu) << "blue reaches 1.0 and alpha 0 halfway";
    EXPECT_EQ(v[5].colour, 0x008080FFu);
    EXPECT_EQ(v[6].colour, 0x00FF00FFu) << "past the ends: clamped";
    // The model's own colour becomes the packed colour of the first ring.
    EXPECT_EQ(model.colour, 0xFF00FF00u);

    ASSERT_TRUE(model.SetAlphaGradient(200, 10, EaseLinear));
    v = vertices_of(model);
    EXPECT_EQ(v[0].colour >> 24, 200u);
    EXPECT_EQ(v[4].colour >> 24, 105u);  // 200 + truncate(0.5·-190)
    // Vertex 8 is in the last ring: alpha 10 is 0x0A, and the red, green and blue of the gradient
    // before it survive.
    EXPECT_EQ(v[8].colour, 0x0AFF00FFu) << "only the alpha byte changes";
    ASSERT_TRUE(model.SetAlphaGradient(100, 400, EaseLinear));
    // The end value of 400 is clamped to 255 instead of wrapping in the byte.
    EXPECT_EQ(vertices_of(model)[8].colour >> 24, 255u);
}

// Half of alpha 255 is 127.5 and comes out as 127, so the track truncates where SetColorGradient
// rounds. Half of 0x80 is 64. Eight segments make rings of nine, so vertex 9 is the first of the
// second ring.
TEST_F(EffectModel, AnAlphaTrackScalesEachRingsParamAlpha) {
    auto* effect = new CEffectModel(1.0, model_param(0xFF102030u, 0x80405060u), 5);
    ASSERT_TRUE(effect->model.CreateCylinder(8, 1.0f, 1.0f));
    effect->alpha_track.callback = half;
    ASSERT_TRUE(effect->Update(0.0));
    const std::vector<ModelVertex> v = vertices_of(effect->model);
    EXPECT_EQ(v[0].colour >> 24, 127u);
    EXPECT_EQ(v[9].colour >> 24, 64u);
    // The effect's packed colours carry the scaled alpha as well, while their red, green and blue
    // stay as given.
    EXPECT_EQ(effect->colour_a, 0x7F102030u);
    EXPECT_EQ(effect->colour_b, 0x40405060u);
    delete effect;
}

TEST_F(EffectModel, ColourTracksPaintOnlyWhenThePackedColoursChange) {
    auto* effect = new CEffectModel(1.0, model_param(0xFFFF0000u, 0xFF0000FFu), 5);
    // A marker colour: a gradient would overwrite it with its first ring's colour, so finding it
    // unchanged shows that none was painted.
    effect->model.colour = 0xFF010203u;
    ASSERT_TRUE(effect->model.CreateCylinder(4, 1.0f, 1.0f));
    effect->colour_a_track.callback = grey;
    effect->colour_b_track.callback = grey;
    ASSERT_TRUE(effect->Update(0.0));
    for (const ModelVertex& v : vertices_of(effect->model)) EXPECT_EQ(v.colour, 0xFF7F7F7Fu);
    EXPECT_EQ(effect->model.colour, 0xFF010203u) << "one colour paints no gradient";

    // Unchanged colours lock nothing: a planned lock failure is still waiting.
    platform::testing::d3d9_fail_next_buffer(d3d9_buffer_step::lock);
    ASSERT_TRUE(effect->Update(0.0));
    void* data = nullptr;
    EXPECT_EQ(effect->model.buffers->vertices.buffer->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
    platform::testing::d3d9_clear_buffer_failures();

    // Different colours: a gradient from ring 0 to the last ring.
    effect->colour_a_track.callback = TrackNoChange;
    effect->colour_b_track.callback = [](float* out, const float*, double, double, EaseFunction, const float*,
                                         const float*) {
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[2] = 1.0f;
        out[3] = 1.0f;
        return true;
    };
    ASSERT_TRUE(effect->Update(0.0));
    const std::vector<ModelVertex> v = vertices_of(effect->model);
    EXPECT_EQ(v[0].colour, 0xFFFF0000u);
    // Four segments make rings of five, so vertex 9 is the last one of the second ring.
    EXPECT_EQ(v[9].colour, 0xFF0000FFu);
    delete effect;
}

TEST_F(EffectModel, AModelEndsAtItsLifetimeUnlessItsFinishedCallbackSaysOn) {
    auto* ends = new CEffectModel(0.5, model_param(0xFFFFFFFFu, 0xFFFFFFFFu), 5);
    // The second model never gets a grid: its count and lifetime do not depend on having buffers.
    auto* kept = new CEffectModel(0.5, model_param(0xFFFFFFFFu, 0xFFFFFFFFu), 5);
    kept->finished = keep_going;
    ASSERT_TRUE(ends->model.CreateCylinder(4, 1.0f, 1.0f));
    EXPECT_EQ(EffectPassCount(5), 2);
    // A step of no time first, then two of 0.25 s, so the lifetime of 0.5 is met exactly; reaching
    // it is enough to end a model.
    UpdateAllEffects(0.0);
    UpdateAllEffects(0.25);
    EXPECT_EQ(EffectPassCount(5), 2);
    UpdateAllEffects(0.25);  // elapsed 0.5: the lifetime is reached
    EXPECT_EQ(EffectPassCount(5), 1);
    // The ended model leaves the pass count, but the table keeps both slots and the survivor stays
    // in slot 1.
    ASSERT_EQ(GetEffectTable().entries.size(), 2u);
    EXPECT_EQ(GetEffectTable().entries[1], kept);
    EXPECT_TRUE(kept->Update(10.0));
}

TEST_F(EffectModel, AModelDrawsUnderItsStatesAndPutsThemBack) {
    auto* effect = new CEffectModel(1.0, model_param(0xFFFFFFFFu, 0xFFFFFFFFu), 5);
    ASSERT_TRUE(effect->model.CreateCylinder(8, 1.0f, 1.0f));
    effect->position = D3DXVECTOR3(1, 2, 3);
    // The UV window runs from (0.25, 0.5) to (0.75, 2.5). The texture matrix must scale by the
    // differences, 0.5 and 2.0, and move by the first corner; for two-component coordinates that
    // offset sits in the third row, _31 and _32.
    effect->uv[0] = 0.25f;
    effect->uv[1] = 0.5f;
    effect->uv[2] = 0.75f;
    effect->uv[3] = 2.5f;
    effect->cull = 1;
    effect->z_enable = 0;
    effect->address_mode = D3DTADDRESS_CLAMP;
    effect->clip_enabled = 1;
    // The plane keeps the points with y - 0.5 >= 0, which is the half above y 0.5.
    const float plane[4] = {0.0f, 1.0f, 0.0f, -0.5f};
    std::copy(plane, plane + 4, effect->clip_plane);
    // The whole device state is captured and compared, so a state Draw forgets to restore is
    // reported even if no line below names it.
    const platform::d3d9::device_state_t before = platform::d3d9::state_of(device());
    backend().log.clear();
    ASSERT_TRUE(effect->Draw());
    EXPECT_EQ(platform::d3d9::describe_difference(before, platform::d3d9::state_of(device())), "");
    const std::vector<platform::d3d9::draw_record_t> draws = take_draws();
    ASSERT_EQ(draws.size(), 1u);
    const platform::d3d9::draw_record_t& d = draws[0];
    EXPECT_EQ(d.type, D3DPT_TRIANGLELIST);
    // Eight segments give 8 × 2 = 16 triangles over 2 × 9 = 18 vertices. The stride is 12 bytes of
    // position, 4 of colour and 8 of UV.
    EXPECT_EQ(d.primitive_count, 16u);
    EXPECT_EQ(d.vertex_count, 18u);
    EXPECT_EQ(d.stride, 24u);
    // This is the state recorded with the draw call, since the device itself is already back to
    // its old state by now.
    const platform::d3d9::device_state_t& s = *d.state;
    // 322 is D3DFVF_XYZ (2) + D3DFVF_DIFFUSE (64) + D3DFVF_TEX1 (256).
    EXPECT_EQ(s.fvf, 322u);
    EXPECT_EQ(s.render[D3DRS_LIGHTING], 0u);
    EXPECT_EQ(s.render[D3DRS_CULLMODE], DWORD{D3DCULL_CCW});
    EXPECT_EQ(s.render[D3DRS_ZENABLE], 0u);
    EXPECT_EQ(s.render[D3DRS_CLIPPLANEENABLE], 1u);
    EXPECT_EQ(s.clip_planes[0][1], 1.0f);
    EXPECT_EQ(s.clip_planes[0][3], -0.5f);
    EXPECT_EQ(s.sampler[0][D3DSAMP_ADDRESSU], DWORD{D3DTADDRESS_CLAMP});
    EXPECT_EQ(s.sampler[0][D3DSAMP_ADDRESSV], DWORD{D3DTADDRESS_CLAMP});
    EXPECT_EQ(s.stage[0][D3DTSS_TEXTURETRANSFORMFLAGS], DWORD{D3DTTFF_COUNT2});
    const D3DMATRIX& t = s.transform[D3DTS_TEXTURE0];
    EXPECT_EQ(t._11, 0.5f);
    EXPECT_EQ(t._22, 2.0f);
    EXPECT_EQ(t._31, 0.25f);
    EXPECT_EQ(t._32, 0.5f);
    EXPECT_EQ(s.transform[D3DTS_WORLD]._42, 2.0f);
    EXPECT_EQ(app().world()._42, 0.0f) << "the cached world matrix is back too";

    // Without culling or the clip plane.
    effect->cull = 0;
    effect->clip_enabled = 0;
    backend().log.clear();
    effect->Draw();
    const auto plain = take_draws();
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].state->render[D3DRS_CULLMODE], DWORD{D3DCULL_NONE});
    EXPECT_EQ(plain[0].state->render[D3DRS_CLIPPLANEENABLE], 0u);
    delete effect;
}

TEST_F(EffectModel, TheWorldMatrixScalesTurnsAndMoves) {
    auto* effect = new CEffectModel(1.0, model_param(0xFFFFFFFFu, 0xFFFFFFFFu), 5);
    auto place = [&](const D3DXVECTOR3& p) {
        D3DXVECTOR3 out;
        const D3DXMATRIX m = effect->BuildWorldMatrix();
        D3DXVec3TransformCoord(&out, &p, &m);
        return out;
    };
    auto expect_near = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
        EXPECT_NEAR(a.x, b.x, 1e-5f);
        EXPECT_NEAR(a.y, b.y, 1e-5f);
        EXPECT_NEAR(a.z, b.z, 1e-5f);
    };
    // A quarter turn about y (left-handed: x goes to -z), scaled by 2, moved.
    effect->scale = D3DXVECTOR3(2, 1, 1);
    effect->rotation = kPi / 2;
    effect->position = D3DXVECTOR3(0, 0, 5);
    // The order matters: (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 0, -2) and then moved by
    // 5 to (0, 0, 3).
    expect_near(place(D3DXVECTOR3(1, 0, 0)), D3DXVECTOR3(0, 0, 3));
    // Up-axis: the model's y turned onto the axis (x here), the spin first.
    effect->scale = D3DXVECTOR3(1, 1, 1);
    effect->position = D3DXVECTOR3(0, 0, 0);
    effect->up_axis = 1;
    // The axis is deliberately not of unit length: the result below has length 1, so only the
    // direction counts.
    effect->axis = D3DXVECTOR3(2, 0, 0);
    effect->rotation = 0.0f;
    expect_near(place(D3DXVECTOR3(0, 1, 0)), D3DXVECTOR3(1, 0, 0));
    // Straight down is the edge case: y and -y are parallel, so their cross product gives no axis
    // to turn about, yet y must still be flipped.
    effect->axis = D3DXVECTOR3(0, -1, 0);
    expect_near(place(D3DXVECTOR3(0, 1, 0)), D3DXVECTOR3(0, -1, 0));
    // Facing the camera: y ends up pointing back at the eye.
    effect->axis = D3DXVECTOR3(0, 1, 0);
    effect->up_axis = 0;
    effect->camera_facing = 1;
    RefreshEffectView();
    expect_near(place(D3DXVECTOR3(0, 1, 0)), D3DXVECTOR3(0, 0, -1));
    delete effect;
}

TEST_F(EffectModel, ShatteringSixtyFourTrianglesAddsSixtyFourShards) {
    C3DModel model;
    // 32 segments make 64 triangles, and each triangle becomes one shard in the batcher of pass 7.
    // Rings have 33 vertices, hence the third index of the first triangle.
    ASSERT_TRUE(model.CreateCylinder(32, 1.0f, 1.0f));
    // Red on the top ring and blue on the bottom one make it visible which corner of a shard came
    // from which ring.
    ASSERT_TRUE(model.SetColorGradient(1, 0, 0, 1, 0, 0, 1, 1, EaseLinear));
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0.0f, 10.0f, 0.0f);
    ASSERT_TRUE(ShatterMesh(&model, "missing", 7, &world, nullptr, 2.0, 3.0f));
    CVertexMgr* batcher = GetBillboardBatcher(7);
    ASSERT_NE(batcher, nullptr);
    ASSERT_EQ(batcher->billboards.size(), 64u);
    // The first triangle (0, 1, 33): its centre, corners around it, the
    // vertex colours and UVs, flying away from the middle of the mesh.
    auto* shard = dynamic_cast<CTriangle*>(batcher->billboards[0]);
    ASSERT_NE(shard, nullptr);
    const D3DXVECTOR3 centre = shard->param.position;
    // Two corners lie at y 1 and one at y 0, so the centre is at 2/3, raised by the world matrix's
    // 10. Corners are stored relative to that centre, so adding it back gives the top ring's 11.
    EXPECT_NEAR(centre.y, 10.0f + 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(shard->corners[0].y + centre.y, 11.0f, 1e-5f);
    EXPECT_EQ(shard->corner_colours[0], 0xFFFF0000u);
    EXPECT_EQ(shard->corner_colours[2], 0xFF0000FFu);
    EXPECT_EQ(shard->corner_uv[2][1], 1.0f);
    // The lifetime of 2.0 is spread at random by up to 30 % either way, so the test checks the
    // bounds 1.4 and 2.6.
    EXPECT_GE(shard->lifetime, 1.4);
    EXPECT_LT(shard->lifetime, 2.6);
    EXPECT_EQ(shard->tracks[kTrackPosition].callback, TrackRate3);
    const float* away = shard->tracks[kTrackPosition].a;
    EXPECT_GT(away[2] * centre.z, 0.0f) << "the first cell sits at -z and flies further out";
    // The speed may differ from 3.0 by 30 % as well; the extra 0.01 leaves room for float error.
    EXPECT_NEAR(std::sqrt(away[0] * away[0] + away[1] * away[1] + away[2] * away[2]) / 3.0f, 1.0f, 0.31f);
    EXPECT_EQ(shard->tracks[kTrackAlpha].callback, TrackFadeInOut);
    EXPECT_EQ(shard->tracks[kTrackAlpha].b[0], 0.7f);

    // A failed lock breaks nothing off.
    platform::testing::d3d9_fail_next_buffer(d3d9_buffer_step::lock, 1);
    EXPECT_FALSE(ShatterMesh(&model, "missing", 7, nullptr, nullptr, 2.0, 3.0f));
    EXPECT_EQ(batcher->billboards.size(), 64u);
    void* data = nullptr;
    ASSERT_EQ(model.buffers->vertices.buffer->Lock(0, 0, &data, 0), D3D_OK) << "the vertex lock was given back";
    model.buffers->vertices.buffer->Unlock();
}

TEST_F(EffectModel, AModelWhoseBuffersFailBuildsAndDrawsNothing) {
    auto* effect = new CEffectModel(1.0, model_param(0xFFFFFFFFu, 0xFFFFFFFFu), 5);
    // The index buffer (the second creation) fails.
    platform::testing::d3d9_fail_next_buffer(d3d9_buffer_step::create, 1);
    EXPECT_FALSE(effect->model.CreateCylinder(8, 1.0f, 1.0f));
    backend().log.clear();
    // Drawing without buffers still answers true; it just issues no draw call.
    EXPECT_TRUE(effect->Draw());
    EXPECT_TRUE(take_draws().empty());
    // A failed lock while building the indices.
    platform::testing::d3d9_fail_next_buffer(d3d9_buffer_step::lock);
    EXPECT_FALSE(effect->model.CreateCylinder(8, 1.0f, 1.0f));
    // A failed gradient lock answers false.
    ASSERT_TRUE(effect->model.CreateCylinder(8, 1.0f, 1.0f));
    platform::testing::d3d9_fail_next_buffer(d3d9_buffer_step::lock);
    EXPECT_FALSE(effect->model.SetAlphaGradient(0, 255, EaseLinear));
    delete effect;
    // Counted only after the delete, so buffers left over from either failed build would show up
    // here too.
    EXPECT_EQ(platform::testing::d3d9_live_default_pool(device()), 0u) << "the buffers went with the model";
}

TEST_F(EffectModel, ResizingKeepsTheFirstElementsAndZeroReleases) {
    BufferPair pair;
    // The counts are vertices first, then indices.
    ASSERT_TRUE(ResizeBufferPair(&pair, 4, 6));
    void* data = nullptr;
    ASSERT_EQ(pair.vertices.buffer->Lock(0, 0, &data, 0), D3D_OK);
    auto* v = static_cast<ModelVertex*>(data);
    // Each vertex carries its own number in x, so the copy can be recognised after the resize.
    for (int i = 0; i < 4; ++i) v[i] = {float(i), 0, 0, 0xFF000000u, 0, 0};
    pair.vertices.buffer->Unlock();
    // Growing to 8 vertices makes a new buffer and copies the old four into it; an index count of
    // 0 releases the index buffer and leaves the pointer null.
    ASSERT_TRUE(ResizeBufferPair(&pair, 8, 0));
    EXPECT_EQ(pair.vertices.count, 8u);
    EXPECT_EQ(pair.indices.buffer, nullptr);
    ASSERT_EQ(pair.vertices.buffer->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(static_cast<ModelVertex*>(data)[3].x, 3.0f);
    pair.vertices.buffer->Unlock();
    // A failed copy keeps the old buffer.
    IDirect3DVertexBuffer9* old = pair.vertices.buffer;
    platform::testing::d3d9_fail_next_buffer(d3d9_buffer_step::lock);
    // The pair is changed only once the copy has succeeded, so after a failure the old pointer and
    // the old count still belong together.
    EXPECT_FALSE(ResizeBufferPair(&pair, 2, 0));
    EXPECT_EQ(pair.vertices.buffer, old);
    EXPECT_EQ(pair.vertices.count, 8u);
    EXPECT_EQ(platform::testing::d3d9_live_default_pool(device()), 1u) << "the new buffer was released";
}

}  // namespace
}  // namespace effecttest
