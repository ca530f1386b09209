/*
 * Drives the null Direct3D 9 device through its public interface and checks what it stores,
 * refuses, counts and passes on. The fixture gives a test its own device and backend; the test
 * sets state, then reads it back through the getters or as a whole through state_of, with
 * describe_difference naming what changed. Draws and clears are checked in the backend's log,
 * whose records carry the state in force at the call. Reference counts are checked by exact
 * numbers, so a test must release what it creates and clear read failures before it relies on the
 * getters again.
 */
#include "platform/d3d9.h"

#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace {

using platform::d3d9::describe_difference;
using platform::d3d9::device_state_t;
using platform::d3d9::draw_record_t;
using platform::d3d9::null_backend_t;
using platform::d3d9::state_of;
using platform::testing::d3d9_read;

// The 1280 x 720 size matters beyond set-up: the default viewport, the viewport limits and the
// clear rectangles below are all worked out from it.
class D3D9Device : public ::testing::Test {
protected:
    void SetUp() override { device = platform::d3d9::create_null_device(1280, 720, &backend); }
    // The device's count must reach zero here, so a test that keeps an extra reference to the
    // device fails even if its own checks pass.
    void TearDown() override { EXPECT_EQ(device->Release(), 0u); }

    // The count an object has now (AddRef reports it, Release takes it back).
    static ULONG refs(platform::d3d9::ref_counted* object) {
        // The object must still be alive, with the caller or a binding holding a reference;
        // otherwise the Release here would be the last one. For a new texture the count goes 1, 2,
        // 1 and the answer is 1.
        object->AddRef();
        return object->Release();
    }

    // The caller owns the one reference returned. The check is EXPECT because ASSERT returns
    // without a value and cannot be used in a function that returns a pointer; on failure the
    // caller gets null.
    IDirect3DTexture9* make_texture(UINT w = 64, UINT h = 64) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        return t;
    }

    IDirect3DDevice9* device = nullptr;
    // Set by create_null_device in SetUp. The fixture only looks through this pointer and does not
    // delete it.
    null_backend_t* backend = nullptr;
};

// Render states are DWORDs, so float-valued ones travel as their bit pattern: 1.0f is stored as
// 0x3F800000, not as the integer 1.
DWORD float_bits(float f) { return std::bit_cast<DWORD>(f); }

TEST_F(D3D9Device, StartsWithTheDocumentedStates) {
    struct Case { D3DRENDERSTATETYPE state; DWORD value; };
    // Pairs of a state and the value a new device must answer. Float states go through float_bits
    // so that they compare as stored.
    const Case render[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},         {D3DRS_ZWRITEENABLE, TRUE},          {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},    {D3DRS_BLENDOP, D3DBLENDOP_ADD},     {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},     {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},    {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_LIGHTING, TRUE},              {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},   {D3DRS_FOGEND, float_bits(1.0f)},
        {D3DRS_COLORWRITEENABLE, 0x0F},      {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE}, {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
        {D3DRS_SEPARATEALPHABLENDENABLE, 0}, {D3DRS_POINTSIZE_MAX, float_bits(64.0f)},
    };
    for (const auto& c : render) {
        // The filler matches no expected value, so a getter that returns D3D_OK without writing is
        // caught by the next comparison.
        DWORD v = 0xDEADBEEF;
        EXPECT_EQ(device->GetRenderState(c.state, &v), D3D_OK);
        EXPECT_EQ(v, c.value) << "render state " << c.state;
    }

    DWORD v = 0;
    // Sampler 15 is the highest index accepted (16 is refused in
    // InvalidCallsFailAndChangeNothing), so this also shows that the defaults reach the last slot.
    device->GetSamplerState(15, D3DSAMP_ADDRESSU, &v);
    EXPECT_EQ(v, D3DTADDRESS_WRAP);
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
    EXPECT_EQ(v, D3DTEXF_POINT);
    device->GetSamplerState(0, D3DSAMP_MIPFILTER, &v);
    EXPECT_EQ(v, D3DTEXF_NONE);
    device->GetSamplerState(3, D3DSAMP_MAXANISOTROPY, &v);
    EXPECT_EQ(v, 1u);

    // Stage 0 modulates the texture, every later stage is off.
    struct StageCase { DWORD stage; D3DTEXTURESTAGESTATETYPE type; DWORD value; };
    // The texture coordinate index is the one default here that depends on the stage number: stage
    // 5 answers 5, not 0.
    const StageCase stages[] = {
        {0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
        {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {2, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
        {1, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {1, D3DTSS_COLORARG2, D3DTA_CURRENT},
        {5, D3DTSS_TEXCOORDINDEX, 5},         {1, D3DTSS_RESULTARG, D3DTA_CURRENT},
        {0, D3DTSS_CONSTANT, 0},
    };
    for (const auto& c : stages) {
        EXPECT_EQ(device->GetTextureStageState(c.stage, c.type, &v), D3D_OK);
        EXPECT_EQ(v, c.value) << "stage " << c.stage << " state " << c.type;
    }

    D3DMATRIX m;
    // D3DTS_WORLDMATRIX(255) is the last of the 256 world matrices and D3DTS_WORLD is the first,
    // so both ends of that range are covered.
    for (auto t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE7, D3DTS_WORLDMATRIX(255)}) {
        // ASSERT, because m has no initial value and the loops below would otherwise read it after
        // a failed call.
        ASSERT_EQ(device->GetTransform(t, &m), D3D_OK);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], i == j ? 1.0f : 0.0f) << t;
        }
    }

    // A new device's viewport covers the whole back buffer with the full depth range, without any
    // call to SetViewport.
    D3DVIEWPORT9 vp;
    ASSERT_EQ(device->GetViewport(&vp), D3D_OK);
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Y, 0u);
    EXPECT_EQ(vp.Width, 1280u);
    EXPECT_EQ(vp.Height, 720u);
    EXPECT_EQ(vp.MinZ, 0.0f);
    EXPECT_EQ(vp.MaxZ, 1.0f);

    EXPECT_EQ(device->GetFVF(&v), D3D_OK);
    EXPECT_EQ(v, 0u);
}

// Writes everything first and reads it back afterwards, so a setter that overwrote another one's
// value would show too. The values are not the defaults, so a setter that did nothing would also
// fail.
TEST_F(D3D9Device, GetAnswersWhatSetStored) {
    EXPECT_EQ(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), D3D_OK);
    EXPECT_EQ(device->SetSamplerState(7, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), D3D_OK);
    EXPECT_EQ(device->SetTextureStageState(7, D3DTSS_CONSTANT, 0x12345678), D3D_OK);
    EXPECT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    D3DMATRIX m{};
    // One element on the diagonal and one off it: if the matrix were stored transposed, -7.5 would
    // come back in _34 and the byte comparison would fail.
    m._11 = 2.0f;
    m._43 = -7.5f;
    EXPECT_EQ(device->SetTransform(D3DTS_VIEW, &m), D3D_OK);
    // Lies inside the 1280 x 720 target (160 + 960 = 1120), as SetViewport refuses a rectangle
    // that reaches past the edge.
    const D3DVIEWPORT9 vp{160, 0, 960, 720, 0.25f, 0.75f};
    EXPECT_EQ(device->SetViewport(&vp), D3D_OK);
    D3DMATERIAL9 mat{};
    mat.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    mat.Power = 8.0f;
    EXPECT_EQ(device->SetMaterial(&mat), D3D_OK);

    DWORD v;
    device->GetRenderState(D3DRS_SRCBLEND, &v);
    EXPECT_EQ(v, D3DBLEND_SRCALPHA);
    device->GetSamplerState(7, D3DSAMP_MAGFILTER, &v);
    EXPECT_EQ(v, D3DTEXF_LINEAR);
    device->GetTextureStageState(7, D3DTSS_CONSTANT, &v);
    EXPECT_EQ(v, 0x12345678u);
    device->GetFVF(&v);
    // D3DFVF_XYZRHW is 0x004 and D3DFVF_DIFFUSE is 0x040, which together give 0x44.
    EXPECT_EQ(v, 0x44u);
    D3DMATRIX got;
    device->GetTransform(D3DTS_VIEW, &got);
    // Comparing bytes is exact here because these structures consist of four-byte members with no
    // padding between them.
    EXPECT_EQ(std::memcmp(&got, &m, sizeof m), 0);
    D3DVIEWPORT9 gvp;
    device->GetViewport(&gvp);
    EXPECT_EQ(std::memcmp(&gvp, &vp, sizeof vp), 0);
    D3DMATERIAL9 gmat;
    device->GetMaterial(&gmat);
    EXPECT_EQ(std::memcmp(&gmat, &mat, sizeof mat), 0);
}

TEST_F(D3D9Device, InvalidCallsFailAndChangeNothing) {
    // This has to be a copy, not a reference, so that it keeps the state from before the calls.
    const device_state_t before = state_of(device);
    D3DMATRIX m{};
    // One pixel too far in each direction: 1 + 1280 = 1281 passes the width of 1280, and below 700
    // + 21 = 721 passes the height of 720.
    const D3DVIEWPORT9 too_wide{1, 0, 1280, 720, 0, 1};
    const D3DVIEWPORT9 too_low{0, 700, 100, 21, 0, 1};
    // Zeroed, so its Type is 0, which is none of the light types; they start at 1.
    D3DLIGHT9 bad_light{};
    IDirect3DTexture9* texture = nullptr;
    // Braced initialisers run in order, so the index printed on a failure is the position of the
    // call in this list. Several arguments sit just past a limit: sampler 16, stage 8, stream 16,
    // world matrix 256. The last call asks for 4 levels of a 4 x 4 texture, which has only 3 (4,
    // 2, 1).
    const HRESULT results[] = {
        device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(0), 1),
        device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(210), 1),
        device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(1000), 1),
        device->SetSamplerState(16, D3DSAMP_MINFILTER, 2),
        device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14), 2),
        device->SetTextureStageState(8, D3DTSS_COLOROP, 2),
        device->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(12), 2),
        device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(4), &m),
        device->SetTransform(D3DTS_WORLDMATRIX(256), &m),
        device->SetTransform(D3DTS_WORLD, nullptr),
        device->SetViewport(&too_wide),
        device->SetViewport(&too_low),
        device->SetLight(0, &bad_light),
        device->SetTexture(16, nullptr),
        device->SetStreamSource(16, nullptr, 0, 0),
        device->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        device->CreateTexture(4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
    };
    for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], D3DERR_INVALIDCALL) << "call " << i;
    EXPECT_EQ(texture, nullptr);
    // An empty description means the two states are equal, so none of the refused calls left a
    // partial write behind.
    EXPECT_EQ(describe_difference(before, state_of(device)), "");
}

TEST_F(D3D9Device, ClipPlanesAreSixKeptUntilAReset) {
    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.MaxUserClipPlanes, 6u);
    float plane[4] = {1, 2, 3, 4};
    const device_state_t before = state_of(device);
    ASSERT_EQ(device->SetClipPlane(5, plane), D3D_OK);
    // The description has one line for the one plane that changed, which also shows that setting
    // plane 5 touched nothing else.
    EXPECT_EQ(describe_difference(before, state_of(device)), "clip plane 5\n");
    EXPECT_EQ(device->SetClipPlane(6, plane), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetClipPlane(0, nullptr), D3DERR_INVALIDCALL);
    float read[4] = {};
    ASSERT_EQ(device->GetClipPlane(5, read), D3D_OK);
    EXPECT_EQ(std::vector<float>(read, read + 4), std::vector<float>(plane, plane + 4));
    // From here the device refuses to read plane 5 although the plane itself is still set. The
    // failure is keyed by index, so plane 4 stays readable.
    platform::testing::d3d9_fail_read(device, d3d9_read::clip_plane, 5);
    // The nines show that a failed read leaves the caller's buffer alone.
    float untouched[4] = {9, 9, 9, 9};
    EXPECT_EQ(device->GetClipPlane(5, untouched), D3DERR_INVALIDCALL);
    EXPECT_EQ(untouched[0], 9.0f);
    EXPECT_EQ(device->GetClipPlane(4, read), D3D_OK) << "only plane 5 fails";
    // Needed before the reset check below, which reads plane 5 again and expects success.
    platform::testing::d3d9_clear_read_failures(device);

    // The size is the same as at creation, so what changes in the plane comes from the reset
    // itself and not from a new back buffer size.
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 1280;
    pp.BackBufferHeight = 720;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    ASSERT_EQ(device->GetClipPlane(5, read), D3D_OK);
    EXPECT_EQ(read[0], 0.0f);
    EXPECT_EQ(read[3], 0.0f);
}

TEST_F(D3D9Device, LightsExistOnceSetOrEnabled) {
    D3DLIGHT9 light{};
    // Neither TRUE nor FALSE, so the later comparison with TRUE can only pass if the getter wrote
    // the value.
    BOOL enabled = 7;
    EXPECT_EQ(device->GetLight(0, &light), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetLightEnable(0, &enabled), D3DERR_INVALIDCALL);

    // Enabling an index never set gives it the default light: directional, white, along +z.
    EXPECT_EQ(device->LightEnable(3, TRUE), D3D_OK);
    ASSERT_EQ(device->GetLight(3, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Diffuse.r, 1.0f);
    // The default white has an alpha of 0, not 1, which is easy to get wrong when filling in the
    // colour.
    EXPECT_EQ(light.Diffuse.a, 0.0f);
    EXPECT_EQ(light.Direction.z, 1.0f);
    EXPECT_EQ(device->GetLightEnable(3, &enabled), D3D_OK);
    EXPECT_EQ(enabled, TRUE);

    // Setting a light keeps its enable flag; a new one starts disabled.
    D3DLIGHT9 point{};
    point.Type = D3DLIGHT_POINT;
    point.Range = 50.0f;
    EXPECT_EQ(device->SetLight(3, &point), D3D_OK);
    // Light indices are not limited to a small range: 100000 is accepted and gets an entry without
    // the ones before it being set.
    EXPECT_EQ(device->SetLight(100000, &point), D3D_OK);
    device->GetLight(3, &light);
    EXPECT_EQ(light.Type, D3DLIGHT_POINT);
    EXPECT_EQ(light.Range, 50.0f);
    device->GetLightEnable(3, &enabled);
    EXPECT_EQ(enabled, TRUE);
    device->GetLightEnable(100000, &enabled);
    EXPECT_EQ(enabled, FALSE);
}

// The expected counts are the test's own reference plus one for each slot the object is bound to,
// plus one for each getter result not yet released.
TEST_F(D3D9Device, BindingsHoldReferencesAndGettersAddOne) {
    IDirect3DTexture9* a = make_texture();
    IDirect3DTexture9* b = make_texture();
    EXPECT_EQ(refs(a), 1u);

    device->SetTexture(0, a);
    device->SetTexture(1, a);
    // One reference from creation and one for each of the two slots gives 3.
    EXPECT_EQ(refs(a), 3u);
    device->SetTexture(0, a);  // rebinding the same object keeps one reference for the slot
    EXPECT_EQ(refs(a), 3u);

    IDirect3DBaseTexture9* got = nullptr;
    ASSERT_EQ(device->GetTexture(1, &got), D3D_OK);
    EXPECT_EQ(got, a);
    EXPECT_EQ(refs(a), 4u);
    got->Release();

    // Replacing a binding gives up the old object's reference and takes one on the new object: a
    // goes from 3 to 2 and b from 1 to 2.
    device->SetTexture(1, b);
    EXPECT_EQ(refs(a), 2u);
    EXPECT_EQ(refs(b), 2u);
    device->SetTexture(0, nullptr);
    EXPECT_EQ(refs(a), 1u);

    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // Format 0x142 is position, diffuse colour and one texture coordinate pair: 12 + 4 + 8 = 24
    // bytes. The 96 bytes hold four such vertices, and the offset of 24 used below skips one.
    ASSERT_EQ(device->CreateVertexBuffer(96, 0, 0x142, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    device->SetStreamSource(2, vb, 24, 24);
    device->SetIndices(ib);
    EXPECT_EQ(refs(vb), 2u);
    EXPECT_EQ(refs(ib), 2u);
    IDirect3DVertexBuffer9* got_vb = nullptr;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(device->GetStreamSource(2, &got_vb, &offset, &stride), D3D_OK);
    EXPECT_EQ(got_vb, vb);
    EXPECT_EQ(offset, 24u);
    EXPECT_EQ(stride, 24u);
    EXPECT_EQ(refs(vb), 3u);
    got_vb->Release();
    IDirect3DIndexBuffer9* got_ib = nullptr;
    ASSERT_EQ(device->GetIndices(&got_ib), D3D_OK);
    EXPECT_EQ(got_ib, ib);
    got_ib->Release();

    // The device's last release lets go of everything still bound.
    b->AddRef();
    vb->AddRef();
    ib->AddRef();
    // A second device is used so that its last release can be watched while the fixture's device
    // stays alive for TearDown.
    IDirect3DDevice9* other = platform::d3d9::create_null_device(64, 64);
    other->SetTexture(15, b);
    other->SetStreamSource(0, vb, 0, 24);
    other->SetIndices(ib);
    // Creation, slot 1 of the fixture's device, the AddRef above and slot 15 of the other device
    // make 4. Releasing the other device takes back only its own reference.
    EXPECT_EQ(refs(b), 4u);
    EXPECT_EQ(other->Release(), 0u);
    EXPECT_EQ(refs(b), 3u);
    EXPECT_EQ(refs(vb), 3u);
    EXPECT_EQ(refs(ib), 3u);
    b->Release();
    vb->Release();
    ib->Release();

    a->Release();
    // Gives up the test's own reference; the binding in slot 1 still holds b until the next line
    // clears it, so b must not be used after that.
    b->Release();
    device->SetTexture(1, nullptr);
    device->SetStreamSource(2, nullptr, 0, 0);
    device->SetIndices(nullptr);
    // Zero is only reached because the stream and the index binding were cleared first; a binding
    // left in place would still count.
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(ib->Release(), 0u);
}

TEST_F(D3D9Device, TextureLevelsHalveDownToOne) {
    IDirect3DTexture9* t = nullptr;
    // A level count of 0 asks for the full chain. The longer side decides its length: 256 halves
    // to 1 in 8 steps, which makes 9 levels.
    ASSERT_EQ(device->CreateTexture(256, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 9u);
    EXPECT_EQ(t->GetType(), D3DRTYPE_TEXTURE);
    struct Case { UINT level, w, h; };
    // Each side halves on its own and stops at 1: the height of 64 reaches 1 at level 6, while the
    // width is still 4 and goes on to 1 at level 8.
    for (const Case& c : {Case{0, 256, 64}, Case{3, 32, 8}, Case{6, 4, 1}, Case{8, 1, 1}}) {
        D3DSURFACE_DESC d{};
        ASSERT_EQ(t->GetLevelDesc(c.level, &d), D3D_OK);
        EXPECT_EQ(d.Width, c.w) << c.level;
        EXPECT_EQ(d.Height, c.h) << c.level;
        EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
    }
    D3DSURFACE_DESC d{};
    EXPECT_EQ(t->GetLevelDesc(9, &d), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->Release(), 0u);
}

TEST_F(D3D9Device, DrawsReachTheBackendWithDataAndState) {
    // Has to match the vertex format set below byte for byte: four floats for XYZRHW and a DWORD
    // for the colour, 20 bytes in all.
    struct vertex { float x, y, z, rhw; DWORD color; };
    const vertex fan[4] = {{0, 0, 0, 1, 0xFF0000FF}, {10, 0, 0, 1, 2}, {10, 10, 0, 1, 3}, {0, 10, 0, 1, 4}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    IDirect3DVertexBuffer9* vb = nullptr;
    device->CreateVertexBuffer(80, 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
    // Bound only so that the test can see the draw from memory remove it again, along with its
    // reference.
    device->SetStreamSource(0, vb, 0, 20);

    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(vertex)), D3D_OK);
    ASSERT_EQ(backend->draw_count(), 1u);
    // Refers to the record inside the log, so it is used only before the next draw adds another
    // one.
    const draw_record_t& r = backend->log.back();
    EXPECT_EQ(r.kind, draw_record_t::kind_t::draw);
    EXPECT_EQ(r.type, D3DPT_TRIANGLEFAN);
    EXPECT_EQ(r.primitive_count, 2u);
    // A fan needs two vertices more than it has triangles, so 2 triangles take 4 vertices. The
    // device works this out from the type and the count.
    EXPECT_EQ(r.vertex_count, 4u);
    // The record keeps raw bytes, so its size is 4 * 20 = 80 and not the number of vertices.
    ASSERT_EQ(r.vertices.size(), sizeof fan);
    EXPECT_EQ(std::memcmp(r.vertices.data(), fan, sizeof fan), 0);
    EXPECT_TRUE(r.indices.empty());
    EXPECT_EQ(r.state->fvf, 0x44u);
    EXPECT_EQ(r.state->render[D3DRS_ALPHABLENDENABLE], 1u);
    // A draw from memory leaves stream 0 unbound.
    EXPECT_EQ(state_of(device).streams[0].buffer, nullptr);
    EXPECT_EQ(refs(vb), 1u);

    const uint16_t tri[6] = {0, 1, 2, 0, 2, 3};
    IDirect3DIndexBuffer9* ib = nullptr;
    device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    // As with stream 0 above, the binding is there to be replaced: an indexed draw from memory
    // leaves the device without an index buffer.
    device->SetIndices(ib);
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, tri, D3DFMT_INDEX16, fan, sizeof(vertex)),
              D3D_OK);
    ASSERT_EQ(backend->draw_count(), 2u);
    const draw_record_t& ir = backend->log.back();
    EXPECT_EQ(ir.index_format, D3DFMT_INDEX16);
    ASSERT_EQ(ir.indices.size(), sizeof tri);
    EXPECT_EQ(std::memcmp(ir.indices.data(), tri, sizeof tri), 0);
    EXPECT_EQ(ir.vertices.size(), sizeof fan);
    EXPECT_EQ(ir.state->indices, ib);  // the state as it was when the draw was made
    EXPECT_EQ(state_of(device).indices, nullptr);
    // The logged state still holds the pointer to ib, yet the count is 1: a record does not keep
    // the objects it names alive.
    EXPECT_EQ(refs(ib), 1u);

    // An index outside the given vertex range is refused before anything is drawn.
    const uint16_t bad[3] = {0, 1, 4};
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, bad, D3DFMT_INDEX16, fan, sizeof(vertex)),
              D3DERR_INVALIDCALL);
    // Here the range starts at 2 and has 2 vertices, so 2 and 3 are valid and 1 lies below it.
    // This also takes the 32-bit index path.
    const uint32_t below[3] = {1, 2, 3};
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 2, 1, below, D3DFMT_INDEX32, fan, sizeof(vertex)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 20), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(7), 1, fan, 20), D3DERR_INVALIDCALL);
    // A count whose vertex total would wrap 32 bits (3 * 0x55555556 = 2 mod 2^32).
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0x55555556u, fan, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(backend->draw_count(), 2u);

    // Draws under an unchanged state share one copy of it in the log.
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, fan, sizeof(vertex));
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, fan, sizeof(vertex));
    ASSERT_EQ(backend->log.size(), 4u);
    // Compares the pointers, not the contents: both records must point to the same state object.
    EXPECT_EQ(backend->log[2].state, backend->log[3].state);

    vb->Release();
    ib->Release();
}

TEST_F(D3D9Device, ClearsAreRecorded) {
    // Two bars of 160 pixels at the left and right edges, given as corner coordinates and not as a
    // position and a size.
    const D3DRECT bars[2] = {{0, 0, 160, 720}, {1120, 0, 1280, 720}};
    ASSERT_EQ(device->Clear(2, bars, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.0f, 0), D3D_OK);
    // Flags 7 are target, depth and stencil together; 8 is the first bit outside them and is
    // refused below. No rectangles means the whole target.
    ASSERT_EQ(device->Clear(0, nullptr, 7, 0xFF000000, 1.0f, 0), D3D_OK);
    // A count of 1 with no rectangle array is refused. Refused clears are not counted either, as
    // the total of 2 below shows.
    EXPECT_EQ(device->Clear(1, nullptr, 7, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, 8, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(backend->clear_count(), 2u);
    ASSERT_EQ(backend->log.size(), 2u);
    const draw_record_t& first = backend->log[0];
    EXPECT_EQ(first.kind, draw_record_t::kind_t::clear);
    ASSERT_EQ(first.rects.size(), 2u);
    EXPECT_EQ(first.rects[1].x1, 1120);
    EXPECT_EQ(first.flags, 3u);
    EXPECT_EQ(first.color, 0xFF000000u);
    EXPECT_TRUE(backend->log[1].rects.empty());
    EXPECT_EQ(backend->log[1].z, 1.0f);
}

// A program never asks for records: the backend then only counts, so it
// does not grow with every frame drawn.
TEST_F(D3D9Device, WithoutRecordsAskedForClearsAndDrawsAreOnlyCounted) {
    struct vertex {
        float x, y, z, rhw;
    } const points[2] = {{1, 2, 0, 1}, {3, 4, 0, 1}};
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW), D3D_OK);
    // This switch takes no device, so it is not undone by TearDown. No ASSERT stands between here
    // and the call that turns it on again, because an early return would leave recording off for
    // the tests that read the log.
    platform::testing::record_null_draws(false);
    for (int frame = 0; frame < 100; ++frame) {
        (void)device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        (void)device->DrawPrimitiveUP(D3DPT_POINTLIST, 2, points, sizeof(vertex));
    }
    platform::testing::record_null_draws(true);
    EXPECT_EQ(backend->clear_count(), 100u);
    EXPECT_EQ(backend->draw_count(), 100u);
    EXPECT_TRUE(backend->log.empty());
    // Recording starts again at this draw; the 200 calls counted before it are not added to the
    // log afterwards.
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 2, points, sizeof(vertex)), D3D_OK);
    EXPECT_EQ(backend->log.size(), 1u);
}

TEST_F(D3D9Device, FailedReadHookFailsOnlyTheMatchingReads) {
    using platform::testing::d3d9_any;
    // Each call names a kind of read and the key it fails for. For samplers the state comes first
    // and the sampler second, so only MINFILTER on sampler 1 fails; for textures d3d9_any leaves
    // the first key open and 0 is the slot.
    platform::testing::d3d9_fail_read(device, d3d9_read::render_state, D3DRS_ZENABLE);
    platform::testing::d3d9_fail_read(device, d3d9_read::sampler_state, D3DSAMP_MINFILTER, 1);
    platform::testing::d3d9_fail_read(device, d3d9_read::texture, d3d9_any, 0);
    platform::testing::d3d9_fail_read(device, d3d9_read::light, 0);

    DWORD v = 0xDEADBEEF;
    EXPECT_EQ(device->GetRenderState(D3DRS_ZENABLE, &v), D3DERR_INVALIDCALL);
    EXPECT_EQ(v, 0xDEADBEEFu);  // nothing written
    EXPECT_EQ(device->GetRenderState(D3DRS_ZWRITEENABLE, &v), D3D_OK);
    EXPECT_EQ(device->GetSamplerState(1, D3DSAMP_MINFILTER, &v), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetSamplerState(0, D3DSAMP_MINFILTER, &v), D3D_OK);
    EXPECT_EQ(device->GetSamplerState(1, D3DSAMP_MAGFILTER, &v), D3D_OK);
    // A non-null marker that is never dereferenced. It must survive the failed read, while the
    // successful read of the empty slot 1 may replace it.
    IDirect3DBaseTexture9* t = reinterpret_cast<IDirect3DBaseTexture9*>(&v);
    EXPECT_EQ(device->GetTexture(0, &t), D3DERR_INVALIDCALL);
    EXPECT_EQ(t, reinterpret_cast<IDirect3DBaseTexture9*>(&v));
    EXPECT_EQ(device->GetTexture(1, &t), D3D_OK);
    // Light 0 has to exist first; otherwise GetLight would fail for that reason and say nothing
    // about the hook.
    device->LightEnable(0, TRUE);
    D3DLIGHT9 light;
    EXPECT_EQ(device->GetLight(0, &light), D3DERR_INVALIDCALL);
    BOOL on;
    // The enable flag is a separate kind of read, so failing the light itself does not affect it.
    EXPECT_EQ(device->GetLightEnable(0, &on), D3D_OK);

    // Writes still work while reads fail.
    EXPECT_EQ(device->SetRenderState(D3DRS_ZENABLE, FALSE), D3D_OK);
    // Looks at the state directly, since GetRenderState is still made to fail for this state.
    EXPECT_EQ(state_of(device).render[D3DRS_ZENABLE], 0u);

    platform::testing::d3d9_clear_read_failures(device);
    EXPECT_EQ(device->GetRenderState(D3DRS_ZENABLE, &v), D3D_OK);
    EXPECT_EQ(v, 0u);
}

TEST(D3D9State, ComparesFloatsByTheirBitsAndNamesWhatDiffers) {
    IDirect3DDevice9* device = platform::d3d9::create_null_device(64, 64);
    const device_state_t before = state_of(device);
    D3DMATRIX m = before.transform[D3DTS_WORLD];
    m._41 = -0.0f;  // equal to 0.0f as a number, but not the same state
    device->SetTransform(D3DTS_WORLD, &m);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Disabling an index that was never set still creates the light, which is why the description
    // below reports it as added.
    device->LightEnable(2, FALSE);
    // A reference may point into the device, so the device is released only after the last
    // comparison.
    const device_state_t& after = state_of(device);
    EXPECT_FALSE(before == after);
    // Render state 22 is the cull mode, going from D3DCULL_CCW (3) to D3DCULL_NONE (1), and
    // transform 256 is D3DTS_WORLD. The transform line appears only because -0.0f and 0.0f differ
    // in their sign bit.
    EXPECT_EQ(describe_difference(before, after), "render state 22: 3 -> 1\ntransform 256\nlight 2 added\n");
    device->Release();
}

}  // namespace

namespace {

// A declaration and a vertex format exclude each other; the device holds a
// reference to the bound declaration; lists the backends cannot read are
// refused.
TEST_F(D3D9Device, VertexDeclarationsBindInPlaceOfTheFormat) {
    // Two floats of position at offset 0 and two of texture coordinates at offset 8, so a vertex
    // is 16 bytes, the stride used in the draw below.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    UINT count = 0;
    // With a null array the call only reports the number of elements. The closing D3DDECL_END is
    // counted, so the array for the second call needs 3 entries.
    ASSERT_EQ(declaration->GetDeclaration(nullptr, &count), D3D_OK);
    EXPECT_EQ(count, 3u);
    D3DVERTEXELEMENT9 back[3] = {};
    ASSERT_EQ(declaration->GetDeclaration(back, &count), D3D_OK);
    EXPECT_EQ(std::memcmp(back, elements, sizeof back), 0);

    // Sets a format first, so that the zero read back below comes from binding the declaration and
    // not from the default.
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1), D3D_OK);
    ASSERT_EQ(device->SetVertexDeclaration(declaration), D3D_OK);
    EXPECT_EQ(refs(declaration), 2u);
    DWORD fvf = 1;
    ASSERT_EQ(device->GetFVF(&fvf), D3D_OK);
    EXPECT_EQ(fvf, 0u);
    IDirect3DVertexDeclaration9* got = nullptr;
    ASSERT_EQ(device->GetVertexDeclaration(&got), D3D_OK);
    EXPECT_EQ(got, declaration);
    got->Release();

    // A draw goes out with the declaration in its state.
    const float vertices[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1};
    const uint16_t indices[] = {0, 1, 2};
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices, D3DFMT_INDEX16, vertices, 16),
              D3D_OK);
    ASSERT_EQ(backend->log.size(), 1u);
    EXPECT_EQ(backend->log[0].state->declaration, declaration);

    // The exclusion works the other way too: setting a format unbinds the declaration and drops
    // the device's reference.
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(device->GetVertexDeclaration(&got), D3D_OK);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(refs(declaration), 1u);
    // The records hold the declaration's pointer without a reference, so they are dropped before
    // the declaration goes away.
    backend->log.clear();
    EXPECT_EQ(declaration->Release(), 0u);

    // In order: a stream other than 0, a SHORT2 position, a tangent, and a list with two entries
    // for texture coordinate 0 and no position. The shorter lists are padded with extra end
    // markers only to fill the rows of three.
    const D3DVERTEXELEMENT9 refused[][3] = {
        {{1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END(), D3DDECL_END()},
        {{0, 0, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END(), D3DDECL_END()},
        {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TANGENT, 0}, D3DDECL_END(), D3DDECL_END()},
        {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
         {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
         D3DDECL_END()},
    };
    for (const auto& list : refused) {
        IDirect3DVertexDeclaration9* none = nullptr;
        EXPECT_EQ(device->CreateVertexDeclaration(list, &none), D3DERR_INVALIDCALL);
        EXPECT_EQ(none, nullptr);
    }
}

}  // namespace
