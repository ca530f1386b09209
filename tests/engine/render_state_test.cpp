/*
 * Checks that Direct3D 9 device state set for a scope is handed back when the scope ends. The
 * central pattern is to take dump() first, let a guard or snapshot live in an inner scope where
 * the values are read, then expect describe_difference against now() to be empty. A guard covers
 * one state; the two snapshots cover a whole set, one for 2D and one for 3D drawing. They find the
 * device through graphic_services, while the tests change it directly behind their backs. Injected
 * read failures prove the companion rule: a state that could not be saved is neither set nor
 * restored.
 */
#include "engine/render_state.h"

#include "engine/graphic_services.h"
#include "engine/texture_filters.h"
#include "support/null_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace dunvel::graphic {
namespace {

using platform::d3d9::describe_difference;
using platform::testing::d3d9_fail_read;
using platform::testing::d3d9_read;

// Adds to the null device three objects that unusual_state() creates and binds. A test that never
// calls it leaves the pointers null.
class RenderState : public testing_support::null_device_test {
protected:
    // Drops the fixture's own references before the base class tears down. The null checks serve
    // the tests that never ran unusual_state().
    void TearDown() override {
        if (texture) texture->Release();
        if (vb) vb->Release();
        if (ib) ib->Release();
        null_device_test::TearDown();
    }

    // Every state a snapshot touches moved away from what the snapshot sets,
    // objects bound, a light set: a snapshot that forgets anything shows.
    void unusual_state() {
        // The slot number is part of the value, so a value restored into the wrong slot shows as
        // well as one not restored: D3DRS_ZENABLE is state 7 and gets 0x1007.
        for (DWORD rs = 0; rs < platform::d3d9::render_state_slots; ++rs)
            device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(rs), 0x1000 + rs);
        // Only samplers 0 and 1. The types run from 1 to 13, below the step of 16, so no two
        // values meet: sampler 1 with D3DSAMP_MAGFILTER (5) gets 0x2000 + 16 + 5 = 0x2015.
        for (DWORD s = 0; s < 2; ++s) {
            for (DWORD t = D3DSAMP_ADDRESSU; t <= D3DSAMP_DMAPOFFSET; ++t)
                device->SetSamplerState(s, static_cast<D3DSAMPLERSTATETYPE>(t), 0x2000 + s * 16 + t);
        }
        // Stages 0 to 2 are filled because the 2D snapshot also disables the alpha operation of
        // stage 2. Stage 2 with D3DTSS_COLOROP (1) gets 0x3000 + 128 + 1 = 0x3081.
        for (DWORD s = 0; s < 3; ++s) {
            for (DWORD t = 0; t < platform::d3d9::stage_state_slots; ++t)
                device->SetTextureStageState(s, static_cast<D3DTEXTURESTAGESTATETYPE>(t), 0x3000 + s * 64 + t);
        }
        // Differs from the format the 2D snapshot sets, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, which is
        // 0x44.
        device->SetFVF(0x142);
        // Call this method at most once in a test: a second call would overwrite the three
        // pointers while their references are still held. The looping tests therefore call it only
        // in their second pass.
        device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        device->SetTexture(0, texture);
        device->CreateVertexBuffer(240, 0, 0x142, D3DPOOL_MANAGED, &vb, nullptr);
        // The offset is nonzero on purpose, so a restore that brings back the buffer but loses its
        // offset is noticed.
        device->SetStreamSource(0, vb, 24, 24);
        device->CreateIndexBuffer(60, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
        device->SetIndices(ib);
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_SPOT;
        light.Range = 9.0f;
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
    }

    // Each pointer holds the reference its Create call returned; binding the object adds one that
    // belongs to the device.
    IDirect3DTexture9* texture = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
};

// Runs one guard of each kind over a device where lights, texture, buffers and indices are already
// set, so that the value a guard sets differs from the one it must bring back.
TEST_F(RenderState, GuardsSetInsideAndRestoreAtTheEnd) {
    D3DXMATRIXA16 moved;
    // A translation lands in _41, _42 and _43. With three different numbers, the world, view and
    // projection cases can each check another element: 6, 7 and 5.
    D3DXMatrixTranslation(&moved, 5, 6, 7);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = {0, -1, 0};
    // Light 2 has to exist before its guards run. A light that was never set cannot be read, and
    // its guard would stay unarmed.
    device->SetLight(2, &light);
    D3DLIGHT9 other = light;
    other.Direction = {1, 0, 0};
    const D3DVIEWPORT9 half{0, 0, 640, 360, 0, 1};

    struct Case {
        const char* name;
        // The guard is a local of the lambda, so it has already been destroyed, and has restored,
        // when scope() returns.
        std::function<void()> scope;  // makes a guard and checks the value inside
    };
    const Case cases[] = {
        {"render state", [&] {
             render_state_guard g(D3DRS_CULLMODE, D3DCULL_NONE);
             EXPECT_TRUE(g.armed);
             EXPECT_EQ(render(D3DRS_CULLMODE), D3DCULL_NONE);
         }},
        {"sampler state", [&] {
             sampler_state_guard g(3, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
             EXPECT_EQ(sampler(3, D3DSAMP_MAGFILTER), D3DTEXF_LINEAR);
         }},
        {"texture-stage state", [&] {
             texture_stage_state_guard g(1, D3DTSS_COLOROP, D3DTOP_ADD);
             EXPECT_EQ(stage(1, D3DTSS_COLOROP), D3DTOP_ADD);
         }},
        {"vertex format", [&] {
             fvf_guard g(0x142);
             EXPECT_EQ(now().fvf, 0x142u);
         }},
        {"world", [&] {
             world_transform_guard g(moved);
             EXPECT_EQ(now().transform[D3DTS_WORLD]._42, 6.0f);
             // The matrix is kept twice, on the device and in graphic_services, and the guard has
             // to write both or later readers of the cached copy would work with the old one.
             EXPECT_EQ(graphic_services::d3d().world._42, 6.0f);
         }},
        {"view", [&] {
             view_transform_guard g(moved);
             EXPECT_EQ(now().transform[D3DTS_VIEW]._43, 7.0f);
             EXPECT_EQ(graphic_services::d3d().view._43, 7.0f);
         }},
        {"projection", [&] {
             projection_transform_guard g(moved);
             EXPECT_EQ(now().transform[D3DTS_PROJECTION]._41, 5.0f);
             EXPECT_EQ(graphic_services::d3d().projection._41, 5.0f);
         }},
        {"viewport", [&] {
             viewport_guard g(half);
             EXPECT_EQ(now().viewport.Width, 640u);
         }},
        {"light", [&] {
             light_guard g(2, other);
             EXPECT_TRUE(g.armed);
             EXPECT_EQ(now().lights.at(2).light.Direction.x, 1.0f);
         }},
        {"light enable", [&] {
             light_enable_guard g(2, true);
             EXPECT_TRUE(now().lights.at(2).enabled);
         }},
        {"texture", [&] {
             texture_guard g(0, nullptr);
             EXPECT_EQ(now().textures[0], nullptr);
         }},
        {"stream source", [&] {
             stream_source_guard g(0, nullptr, 0, 0);
             EXPECT_EQ(now().streams[0].buffer, nullptr);
         }},
        {"indices", [&] {
             indices_guard g(nullptr);
             EXPECT_EQ(now().indices, nullptr);
         }},
    };
    // Real objects are bound before the loop because the texture, stream and index guards set
    // null; with nothing bound, their restore would have nothing to prove.
    IDirect3DTexture9* t = nullptr;
    device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
    device->SetTexture(0, t);
    IDirect3DVertexBuffer9* v = nullptr;
    device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &v, nullptr);
    device->SetStreamSource(0, v, 8, 16);
    IDirect3DIndexBuffer9* i = nullptr;
    device->CreateIndexBuffer(64, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &i, nullptr);
    device->SetIndices(i);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, so a guard that leaves something behind fails its own case and
        // not the ones after it.
        const auto before = dump();
        c.scope();
        EXPECT_EQ(describe_difference(before, now()), "");
    }
    // The bound-object guards gave back the references their reads took.
    EXPECT_EQ(refs(t), 2u);
    // Two means the reference from creation plus the one for the binding. Reading a binding from
    // Direct3D adds a reference, so a guard that kept it would leave three.
    EXPECT_EQ(refs(v), 2u);
    EXPECT_EQ(refs(i), 2u);
    // Unbinding comes first and drops the device's references, which leaves one per object for the
    // Release calls below.
    device->SetTexture(0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    t->Release();
    v->Release();
    i->Release();
}

// Without a value argument a guard only saves. Whatever the scope then writes straight to the
// device is undone at its end.
TEST_F(RenderState, SaveOnlyGuardsPutBackWhatChangedInside) {
    const auto before = dump();
    {
        render_state_guard fog(D3DRS_FOGENABLE);
        light_guard light(4);  // never set: nothing to read, nothing to restore
        EXPECT_FALSE(light.armed);
        device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    }
    EXPECT_EQ(render(D3DRS_FOGENABLE), FALSE);
    EXPECT_EQ(describe_difference(before, now()), "");
}

TEST_F(RenderState, NestedGuardsOnOneStateRestoreTheOuterValueLast) {
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    {
        render_state_guard outer(D3DRS_ZFUNC, D3DCMP_LESS);
        {
            render_state_guard inner(D3DRS_ZFUNC, D3DCMP_GREATER);
            // The inner guard saves what the outer one set, not the original. The value goes
            // ALWAYS, LESS, GREATER, back to LESS when the inner guard dies, and to ALWAYS when
            // the outer one does. This relies on scopes ending in reverse order.
            EXPECT_EQ(inner.saved, D3DCMP_LESS);
        }
        EXPECT_EQ(render(D3DRS_ZFUNC), D3DCMP_LESS);
    }
    EXPECT_EQ(render(D3DRS_ZFUNC), D3DCMP_ALWAYS);
}

// Each guard must do nothing at all when its read fails: setting a state whose old value is
// unknown would make it impossible to put back.
TEST_F(RenderState, AFailedReadLeavesTheGuardUnarmedAndSetsNothing) {
    D3DXMATRIXA16 moved;
    D3DXMatrixTranslation(&moved, 1, 2, 3);
    const D3DVIEWPORT9 half{0, 0, 640, 360, 0, 1};
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    // The light is set so that only the injected failure, and not a missing light, can leave the
    // light guard unarmed.
    device->SetLight(0, &light);
    IDirect3DTexture9* t = nullptr;
    device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
    // With a texture bound, a guard that set null in spite of the failed read would show up in the
    // comparison.
    device->SetTexture(0, t);

    struct Case {
        const char* name;
        d3d9_read kind;
        // The guard is a temporary that dies at the end of the return statement, so both its
        // constructor and its destructor have run before the device is compared.
        std::function<bool()> guard_armed;  // makes the guard and reports `armed`
        std::function<void()> change;       // a change made inside the scope
    };
    const Case cases[] = {
        {"render state", d3d9_read::render_state,
         [] { return render_state_guard(D3DRS_CULLMODE, D3DCULL_NONE).armed; }, nullptr},
        {"sampler state", d3d9_read::sampler_state,
         [] { return sampler_state_guard(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR).armed; }, nullptr},
        {"texture-stage state", d3d9_read::texture_stage_state,
         [] { return texture_stage_state_guard(0, D3DTSS_COLOROP, D3DTOP_ADD).armed; }, nullptr},
        {"vertex format", d3d9_read::fvf, [] { return fvf_guard(0x44).armed; }, nullptr},
        {"world", d3d9_read::transform, [&] { return world_transform_guard(moved).armed; }, nullptr},
        {"view", d3d9_read::transform, [&] { return view_transform_guard(moved).armed; }, nullptr},
        {"projection", d3d9_read::transform, [&] { return projection_transform_guard(moved).armed; }, nullptr},
        {"viewport", d3d9_read::viewport, [&] { return viewport_guard(half).armed; }, nullptr},
        {"light", d3d9_read::light, [&] { return light_guard(0, light).armed; }, nullptr},
        {"light enable", d3d9_read::light_enable, [] { return light_enable_guard(0, true).armed; }, nullptr},
        {"texture", d3d9_read::texture, [] { return texture_guard(0, nullptr).armed; }, nullptr},
        {"stream source", d3d9_read::stream_source, [] { return stream_source_guard(0, nullptr, 0, 0).armed; },
         nullptr},
        {"indices", d3d9_read::indices, [] { return indices_guard(nullptr).armed; }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No state is named here, so the failure covers the whole kind of read; further down,
        // single states are picked out.
        d3d9_fail_read(device, c.kind);
        const auto before = dump();
        EXPECT_FALSE(c.guard_armed());
        EXPECT_EQ(describe_difference(before, now()), "");
        // Without this the failures would pile up, and a later guard could be unarmed by the kind
        // an earlier case asked for.
        platform::testing::d3d9_clear_read_failures(device);
    }
    EXPECT_EQ(refs(t), 2u);

    // Unarmed, a guard does not restore either: a change made in its scope stays.
    d3d9_fail_read(device, d3d9_read::render_state, D3DRS_FOGENABLE);
    {
        render_state_guard g(D3DRS_FOGENABLE, TRUE);
        // The 5 is neither the TRUE the guard was asked to set nor the FALSE the state starts
        // with, so any write by the guard, at its start or its end, would be seen.
        device->SetRenderState(D3DRS_FOGENABLE, 5);
    }
    // The injected failure is still in force here, so render() has to answer even while the
    // guard's own read of this state fails.
    EXPECT_EQ(render(D3DRS_FOGENABLE), 5u);
    device->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(RenderState, WithoutADeviceNothingIsArmedAndNothingBreaks) {
    graphic_services::d3d().device = nullptr;
    D3DXMATRIXA16 m;
    D3DXMatrixIdentity(&m);
    render_state_guard a(D3DRS_ZENABLE, 0);
    texture_guard b(0, nullptr);
    world_transform_guard c(m);
    // The snapshots are tested by surviving: their destructors run at the end of the body, still
    // without a device, so the restoring path is covered as well as the saving one.
    device_state_snapshot two_d;
    device_state_snapshot_b three_d;
    EXPECT_FALSE(a.armed);
    EXPECT_FALSE(b.armed);
    EXPECT_FALSE(c.armed);
}

TEST_F(RenderState, SetWorldTransformKeepsTheCacheEqualToTheDevice) {
    D3DXMATRIXA16 m;
    D3DXMatrixScaling(&m, 2, 3, 4);
    set_world_transform(m);
    // Compares bytes, without a float tolerance, since the matrix is meant to be copied and not
    // recomputed. Only the D3DMATRIX part counts, not what the aligned type may add.
    EXPECT_EQ(std::memcmp(&graphic_services::d3d().world, &m, sizeof(D3DMATRIX)), 0);
    EXPECT_EQ(std::memcmp(&now().transform[D3DTS_WORLD], &m, sizeof(D3DMATRIX)), 0);
}

TEST_F(RenderState, TwoDSnapshotSetsItsStatesAndLeavesTheDeviceAsItFoundIt) {
    // The untouched device comes first because unusual_state() is not undone between the passes.
    // The second pass is the stricter one, as there hardly any state already has the value the
    // snapshot sets.
    for (bool unusual : {false, true}) {
        SCOPED_TRACE(unusual ? "unusual state" : "initial state");
        if (unusual) unusual_state();
        const auto before = dump();
        {
            device_state_snapshot s;
            const auto& d = now();
            EXPECT_EQ(d.fvf, D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
            EXPECT_EQ(d.textures[0], nullptr);
            EXPECT_EQ(d.streams[0].buffer, nullptr);
            EXPECT_EQ(d.indices, nullptr);
            struct R { D3DRENDERSTATETYPE state; DWORD value; };
            // The numbers are Direct3D enum values. Alpha function 5 is D3DCMP_GREATER, so with
            // reference 0 only fully transparent pixels are dropped; blend factors 5 and 6 are
            // source alpha and its inverse. The depth function is still expected although the
            // depth test is off.
            for (const R& r : {R{D3DRS_CULLMODE, 3}, R{D3DRS_LIGHTING, 0}, R{D3DRS_SPECULARENABLE, 0},
                               R{D3DRS_FOGENABLE, 0}, R{D3DRS_ZENABLE, 0}, R{D3DRS_ZWRITEENABLE, 1},
                               R{D3DRS_ZFUNC, 4}, R{D3DRS_DEPTHBIAS, 0}, R{D3DRS_SLOPESCALEDEPTHBIAS, 0},
                               R{D3DRS_ALPHATESTENABLE, 1}, R{D3DRS_ALPHAFUNC, 5}, R{D3DRS_ALPHAREF, 0},
                               R{D3DRS_ALPHABLENDENABLE, 1},
                               // extended preset 1
                               R{D3DRS_SEPARATEALPHABLENDENABLE, 0}, R{D3DRS_SRCBLEND, 5}, R{D3DRS_DESTBLEND, 6},
                               R{D3DRS_BLENDOP, 1}, R{D3DRS_SRCBLENDALPHA, 2}, R{D3DRS_DESTBLENDALPHA, 1},
                               R{D3DRS_TEXTUREFACTOR, 0xFFFFFFFF}})
                EXPECT_EQ(d.render[r.state], r.value) << "render state " << r.state;
            struct S { DWORD stage; D3DSAMPLERSTATETYPE type; DWORD value; };
            // The filters of sampler 0 are point (1) only because the screen scale is one; see the
            // scale test below. Sampler 0 clamps in U and V (3), while sampler 1 wraps (1).
            for (const S& x : {S{0, D3DSAMP_MINFILTER, 1}, S{1, D3DSAMP_MINFILTER, 1}, S{0, D3DSAMP_MAGFILTER, 1},
                               S{1, D3DSAMP_MAGFILTER, 1}, S{0, D3DSAMP_MIPFILTER, 0}, S{1, D3DSAMP_MIPFILTER, 0},
                               S{0, D3DSAMP_MIPMAPLODBIAS, 0}, S{1, D3DSAMP_MAXMIPLEVEL, 0},
                               S{0, D3DSAMP_MAXANISOTROPY, 1}, S{1, D3DSAMP_MAXANISOTROPY, 1},
                               S{0, D3DSAMP_ADDRESSU, 3}, S{1, D3DSAMP_ADDRESSU, 1}, S{0, D3DSAMP_ADDRESSV, 3},
                               S{1, D3DSAMP_ADDRESSV, 1}, S{0, D3DSAMP_ADDRESSW, 1}, S{1, D3DSAMP_ADDRESSW, 1},
                               S{0, D3DSAMP_BORDERCOLOR, 0}, S{1, D3DSAMP_BORDERCOLOR, 0}})
                EXPECT_EQ(d.sampler[x.stage][x.type], x.value) << "sampler " << x.stage << " state " << x.type;
            // A disabled colour operation ends the texture cascade, so only stage 0 can contribute
            // to a 2D draw.
            EXPECT_EQ(d.stage[1][D3DTSS_COLOROP], D3DTOP_DISABLE);
            EXPECT_EQ(d.stage[2][D3DTSS_ALPHAOP], D3DTOP_DISABLE);
        }
        EXPECT_EQ(describe_difference(before, now()), "");
    }
    // The snapshot unbound these objects and bound them again; a count of two shows that it kept
    // no reference of its own.
    EXPECT_EQ(refs(texture), 2u);
    EXPECT_EQ(refs(vb), 2u);
}

TEST_F(RenderState, TwoDFilterIsPointOnlyAtScaleOne) {
    struct Case { double scale; DWORD filter; };
    // The last case shows that the comparison is exact: a scale one ten-millionth above one
    // already gets the linear filter.
    for (const Case& c : {Case{1.0, D3DTEXF_POINT}, Case{1.5, D3DTEXF_LINEAR}, Case{0.75, D3DTEXF_LINEAR},
                          Case{1.0000001, D3DTEXF_LINEAR}}) {
        // The filter is chosen once and remembered, so without this reset the point filter of the
        // first case would hold for all the others.
        graphic::reset_defaults();
        graphic_services::settings().screen_scale = c.scale;
        device_state_snapshot s;
        EXPECT_EQ(sampler(0, D3DSAMP_MINFILTER), c.filter) << c.scale;
        EXPECT_EQ(sampler(0, D3DSAMP_MAGFILTER), c.filter) << c.scale;
        // The scale steers sampler 0 alone; sampler 1 stays on point.
        EXPECT_EQ(sampler(1, D3DSAMP_MAGFILTER), D3DTEXF_POINT) << c.scale;
    }
    // Decided once: a later change of the scale does not move it.
    graphic::reset_defaults();
    graphic_services::settings().screen_scale = 1.0;
    // This first call after the reset fixes the choice, which is why the scale of 2 set below no
    // longer matters.
    EXPECT_EQ(default_filter(), D3DTEXF_POINT);
    graphic_services::settings().screen_scale = 2.0;
    EXPECT_EQ(default_filter(), D3DTEXF_POINT);
}

TEST_F(RenderState, ThreeDSnapshotSetsItsStatesAndLeavesTheDeviceAsItFoundIt) {
    // Set before the snapshot is made, which reads them then: 1 asks for linear and 2 for
    // anisotropic filtering with an anisotropy of 2.
    graphic_services::settings().texture_filter_min = 1;
    graphic_services::settings().texture_filter_mag = 2;
    for (bool unusual : {false, true}) {
        SCOPED_TRACE(unusual ? "unusual state" : "initial state");
        if (unusual) unusual_state();
        const auto before = dump();
        {
            device_state_snapshot_b s;
            const auto& d = now();
            EXPECT_EQ(d.textures[0], nullptr);
            EXPECT_EQ(d.streams[0].buffer, nullptr);
            EXPECT_EQ(d.indices, nullptr);
            struct R { D3DRENDERSTATETYPE state; DWORD value; };
            // Unlike the 2D set, lighting and the depth test are on here.
            for (const R& r : {R{D3DRS_CULLMODE, 3}, R{D3DRS_LIGHTING, 1}, R{D3DRS_ZENABLE, 1},
                               R{D3DRS_ZWRITEENABLE, 1}, R{D3DRS_ZFUNC, 4}, R{D3DRS_DEPTHBIAS, 0},
                               R{D3DRS_SLOPESCALEDEPTHBIAS, 0}, R{D3DRS_ALPHATESTENABLE, 1}, R{D3DRS_ALPHAFUNC, 5},
                               R{D3DRS_ALPHAREF, 0}, R{D3DRS_ALPHABLENDENABLE, 1}})
                EXPECT_EQ(d.render[r.state], r.value) << "render state " << r.state;
            // Saved only: untouched until the scope ends.
            for (auto rs : {D3DRS_AMBIENT, D3DRS_SPECULARENABLE, D3DRS_FOGENABLE, D3DRS_FOGCOLOR, D3DRS_FOGEND,
                            D3DRS_SRCBLEND, D3DRS_TEXTUREFACTOR})
                EXPECT_EQ(d.render[rs], before.render[rs]) << "render state " << rs;
            // The configured filters reach sampler 0 only; sampler 1 keeps point filters and an
            // anisotropy of 1.
            EXPECT_EQ(d.sampler[0][D3DSAMP_MINFILTER], D3DTEXF_LINEAR);
            EXPECT_EQ(d.sampler[0][D3DSAMP_MAGFILTER], D3DTEXF_ANISOTROPIC);
            EXPECT_EQ(d.sampler[0][D3DSAMP_MAXANISOTROPY], 2u);
            EXPECT_EQ(d.sampler[1][D3DSAMP_MINFILTER], D3DTEXF_POINT);
            EXPECT_EQ(d.sampler[1][D3DSAMP_MAGFILTER], D3DTEXF_POINT);
            EXPECT_EQ(d.sampler[1][D3DSAMP_MAXANISOTROPY], 1u);
            EXPECT_EQ(d.sampler[0][D3DSAMP_MIPFILTER], D3DTEXF_NONE);
            EXPECT_EQ(d.sampler[1][D3DSAMP_MAXMIPLEVEL], 0u);

            // What the 3D layer changes among the saved-only states comes back too.
            device->SetRenderState(D3DRS_FOGENABLE, TRUE);
            device->SetRenderState(D3DRS_FOGSTART, 0x42C80000);
            device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
            device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
            // Light 0 exists only after unusual_state(). In the first pass there would be nothing
            // to save, so a light created inside the scope could not be taken away again and the
            // comparison would fail.
            if (unusual) {
                D3DLIGHT9 light{};
                light.Type = D3DLIGHT_DIRECTIONAL;
                device->SetLight(0, &light);
                device->LightEnable(0, FALSE);
            }
        }
        EXPECT_EQ(describe_difference(before, now()), "");
    }
}

TEST_F(RenderState, ConfiguredTextureFiltersOfTheThreeDSnapshot) {
    struct Case { int min, mag; DWORD min_filter, mag_filter, anisotropy; };
    // A setting of 0 or less gives point, 1 gives linear, and 2 or more gives anisotropic. The
    // larger of the two settings, n, decides the anisotropy as 2 to the power n - 1: 3 gives 4 and
    // 5 gives 16. The result stops at the highest bit of a DWORD, so 40 gives 0x80000000 instead
    // of shifting out of range.
    const Case cases[] = {
        {0, 0, D3DTEXF_POINT, D3DTEXF_POINT, 1},
        {1, 1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 1},
        {0, 3, D3DTEXF_POINT, D3DTEXF_ANISOTROPIC, 4},
        {5, 2, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, 16},
        {-3, 40, D3DTEXF_POINT, D3DTEXF_ANISOTROPIC, 0x80000000u},
    };
    // No reset is needed between the cases: these settings are read anew for each snapshot, unlike
    // the remembered 2D filter.
    for (const auto& c : cases) {
        graphic_services::settings().texture_filter_min = c.min;
        graphic_services::settings().texture_filter_mag = c.mag;
        device_state_snapshot_b s;
        EXPECT_EQ(sampler(0, D3DSAMP_MINFILTER), c.min_filter) << c.min << " " << c.mag;
        EXPECT_EQ(sampler(0, D3DSAMP_MAGFILTER), c.mag_filter) << c.min << " " << c.mag;
        EXPECT_EQ(sampler(0, D3DSAMP_MAXANISOTROPY), c.anisotropy) << c.min << " " << c.mag;
    }
}

TEST_F(RenderState, ApplyTextureFiltersSetsEverySamplerUpToTheHighest) {
    struct Case { DWORD min, mag, min_filter, mag_filter, anisotropy; };
    const Case cases[] = {
        {0, 0, D3DTEXF_POINT, D3DTEXF_POINT, 1},
        {1, 0, D3DTEXF_LINEAR, D3DTEXF_POINT, 1},
        {2, 1, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, 2},
        {1, 5, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, 16},
    };
    // A marker that is no filter value, in the sampler just past the range, shows whether the call
    // writes one too many.
    device->SetSamplerState(3, D3DSAMP_MINFILTER, 0x77);
    for (const auto& c : cases) {
        // The second argument is the highest sampler and is included, so 2 means samplers 0, 1 and
        // 2. This is a plain setter: the values stay until the next case overwrites them.
        ApplyTextureFilters(device, 2, c.min, c.mag);
        for (DWORD stage = 0; stage <= 2; ++stage) {
            EXPECT_EQ(sampler(stage, D3DSAMP_MINFILTER), c.min_filter) << c.min << "/" << c.mag << " " << stage;
            EXPECT_EQ(sampler(stage, D3DSAMP_MAGFILTER), c.mag_filter) << c.min << "/" << c.mag << " " << stage;
            EXPECT_EQ(sampler(stage, D3DSAMP_MAXANISOTROPY), c.anisotropy) << c.min << "/" << c.mag << " " << stage;
        }
        EXPECT_EQ(sampler(3, D3DSAMP_MINFILTER), 0x77u);
    }
    ApplyTextureFilters(nullptr, 2, 1, 1);  // without a device nothing happens
}

TEST_F(RenderState, SnapshotWithAFailedReadSkipsOnlyThatState) {
    unusual_state();
    const auto before = dump();
    d3d9_fail_read(device, d3d9_read::render_state, D3DRS_ZENABLE);
    // The state comes first and the sampler second, the reverse of SetSamplerState. Only sampler 0
    // fails; the same state of sampler 1 can still be read.
    d3d9_fail_read(device, d3d9_read::sampler_state, D3DSAMP_MINFILTER, 0);
    {
        device_state_snapshot s;
        // The value from unusual_state(), 0x1007, must still stand inside the scope, where the
        // snapshot would otherwise have set 0.
        EXPECT_EQ(render(D3DRS_ZENABLE), before.render[D3DRS_ZENABLE]);
        EXPECT_EQ(sampler(0, D3DSAMP_MINFILTER), before.sampler[0][D3DSAMP_MINFILTER]);
        // The neighbours of the failed states are still set, so one bad read does not give up the
        // rest of the snapshot.
        EXPECT_EQ(render(D3DRS_ZWRITEENABLE), 1u);
        EXPECT_EQ(sampler(0, D3DSAMP_MAGFILTER), D3DTEXF_POINT);
    }
    EXPECT_EQ(describe_difference(before, now()), "");

    // The 3D snapshot's configured filter is not applied where its guard could not save.
    graphic_services::settings().texture_filter_min = 1;
    {
        // Both failures are still in force, since nothing has cleared them. The linear filter
        // configured above must therefore not reach sampler 0.
        device_state_snapshot_b s;
        EXPECT_EQ(sampler(0, D3DSAMP_MINFILTER), before.sampler[0][D3DSAMP_MINFILTER]);
        EXPECT_EQ(render(D3DRS_ZENABLE), before.render[D3DRS_ZENABLE]);
    }
    EXPECT_EQ(describe_difference(before, now()), "");
}

TEST_F(RenderState, NestedSnapshotsUnwindInOrder) {
    unusual_state();
    const auto before = dump();
    {
        device_state_snapshot_b outer;
        // The inner snapshot must return to this state, not to the one before the outer snapshot.
        // D3DRS_LIGHTING (137) shows the steps: 0x1089 at first, 1 in the outer scope, 0 in the
        // inner one, then 1 and 0x1089 again.
        const auto inside_outer = dump();
        {
            device_state_snapshot inner;
            EXPECT_EQ(render(D3DRS_LIGHTING), 0u);
        }
        EXPECT_EQ(describe_difference(inside_outer, now()), "");
    }
    EXPECT_EQ(describe_difference(before, now()), "");
}

}  // namespace
}  // namespace dunvel::graphic
