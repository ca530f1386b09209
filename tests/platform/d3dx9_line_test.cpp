// The line drawer on the null device: what it asks the device to draw for a
// strip, how antialiasing shapes the quads, the states it leaves behind, the
// near-plane clip and the lost-device refusal.
#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3dx9.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Vertices are copied from the log into this type as bytes, so it must keep the layout of
// D3DFVF_XYZRHW with D3DFVF_DIFFUSE: 20 bytes, position first.
struct vertex_t {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

class LineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The 200 x 100 size is built into pixels_to_clip, so the two have to change together.
        device = platform::d3d9::create_null_device(200, 100, &backend);
        ASSERT_EQ(D3DXCreateLine(device, &line), D3D_OK);
    }
    void TearDown() override {
        // TearDown runs even when the ASSERT in SetUp fails, and then there may be no line to
        // release. The line goes before the device it was created on.
        if (line) line->Release();
        device->Release();
    }
    // Returns a copy of one record's vertices. A record number past the end throws through at(),
    // so a missing draw fails the test instead of reading stray memory.
    std::vector<vertex_t> drawn(size_t record) const {
        const auto& r = backend->log.at(record);
        std::vector<vertex_t> v(r.vertices.size() / sizeof(vertex_t));
        std::memcpy(v.data(), r.vertices.data(), v.size() * sizeof(vertex_t));
        return v;
    }
    IDirect3DDevice9* device = nullptr;
    platform::d3d9::null_backend_t* backend = nullptr;
    ID3DXLine* line = nullptr;
};

// Screen pixels pass unchanged through this matrix into the 200 x 100 viewport.
D3DXMATRIX pixels_to_clip() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // Scales to the clip range of -1 to 1 and flips y, with the shift in the fourth row. For x =
    // 110: 110 * 0.01 - 1 = 0.1, which the viewport maps back to (0.1 + 1) * 100 = 110.
    m._11 = 2.0f / 200.0f;
    m._22 = -2.0f / 100.0f;
    m._41 = -1.0f;
    m._42 = 1.0f;
    return m;
}

TEST_F(LineTest, DrawsAQuadOfTheWidthAlongEachSegment) {
    EXPECT_EQ(line->GetWidth(), 1.0f);
    EXPECT_EQ(line->GetAntialias(), FALSE);
    ASSERT_EQ(line->SetWidth(4.0f), D3D_OK);
    const D3DXMATRIX m = pixels_to_clip();
    // A horizontal segment, a repeated point and a vertical segment, so that the width is checked
    // across both axes.
    const D3DXVECTOR3 strip[] = {{10, 50, 0.5f}, {110, 50, 0.5f}, {110, 50, 0.5f}, {110, 90, 0.5f}};
    ASSERT_EQ(line->DrawTransform(strip, 4, &m, 0xFF112233), D3D_OK);
    ASSERT_EQ(backend->log.size(), 1u);
    EXPECT_EQ(backend->log[0].type, D3DPT_TRIANGLELIST);
    const auto v = drawn(0);
    // The zero-length middle segment draws nothing: two quads of six vertices.
    ASSERT_EQ(v.size(), 12u);
    float top = 1e9f, bottom = -1e9f;
    for (size_t i = 0; i < 6; ++i) {
        top = std::min(top, v[i].y);
        bottom = std::max(bottom, v[i].y);
        EXPECT_NEAR(v[i].z, 0.5f, 1e-6f);
        EXPECT_EQ(v[i].colour, 0xFF112233u);
    }
    // The width of 4 lies half on each side of the line: y = 50 gives 48 to 52, and the vertical
    // segment at x = 110 gives 108 to 112.
    EXPECT_NEAR(top, 48.0f, 1e-4f);
    EXPECT_NEAR(bottom, 52.0f, 1e-4f);
    float left = 1e9f, right = -1e9f;
    for (size_t i = 6; i < 12; ++i) {
        left = std::min(left, v[i].x);
        right = std::max(right, v[i].x);
    }
    EXPECT_NEAR(left, 108.0f, 1e-4f);
    EXPECT_NEAR(right, 112.0f, 1e-4f);
}

TEST_F(LineTest, AntialiasingFadesEachSideOverOnePixel) {
    line->SetAntialias(TRUE);
    ASSERT_EQ(line->SetWidth(3.0f), D3D_OK);
    const D3DXMATRIX m = pixels_to_clip();
    const D3DXVECTOR3 strip[] = {{10, 50, 0}, {110, 50, 0}};
    ASSERT_EQ(line->DrawTransform(strip, 2, &m, 0x80FF0000), D3D_OK);
    const auto v = drawn(0);
    // Three quads of six vertices for the one segment.
    ASSERT_EQ(v.size(), 18u);  // edge, core, edge
    for (const vertex_t& p : v) {
        const float off = std::abs(p.y - 50.0f);
        // With a width of 3 the solid core reaches 1 pixel from the centre and the fade ends at 2,
        // so any limit between them sorts the vertices. Only alpha fades, from 0x80 to 0; the red
        // stays.
        if (off > 1.75f) {
            EXPECT_NEAR(off, 2.0f, 1e-4f);
            EXPECT_EQ(p.colour, 0x00FF0000u);
        } else {
            EXPECT_NEAR(off, 1.0f, 1e-4f);
            EXPECT_EQ(p.colour, 0x80FF0000u);
        }
    }
}

TEST_F(LineTest, BeginAndEndLeaveTheDeviceAsTheyFoundIt) {
    // Blending, culling and the vertex format are set to values the line has to change, so a
    // missing restore would show in the comparison.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetFVF(D3DFVF_XYZ);
    const platform::d3d9::device_state_t before = platform::d3d9::state_of(device);
    ASSERT_EQ(line->Begin(), D3D_OK);
    EXPECT_EQ(line->Begin(), D3DERR_INVALIDCALL);
    const D3DXMATRIX m = pixels_to_clip();
    const D3DXVECTOR3 strip[] = {{10, 50, 0}, {110, 50, 0}};
    ASSERT_EQ(line->DrawTransform(strip, 2, &m, 0xFFFFFFFF), D3D_OK);
    // Taken from the record, because it shows the state at the moment of the draw, before End puts
    // the old one back.
    const auto& state = *backend->log.at(0).state;
    EXPECT_EQ(state.render[D3DRS_ALPHABLENDENABLE], DWORD{TRUE});
    EXPECT_EQ(state.render[D3DRS_CULLMODE], DWORD{D3DCULL_NONE});
    EXPECT_EQ(state.render[D3DRS_ZENABLE], DWORD{TRUE});  // the caller's
    EXPECT_EQ(state.fvf, D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(line->End(), D3D_OK);
    EXPECT_EQ(line->End(), D3DERR_INVALIDCALL);
    EXPECT_TRUE(platform::d3d9::state_of(device) == before)
        << platform::d3d9::describe_difference(before, platform::d3d9::state_of(device));
    // A draw outside Begin/End sets up and puts back on its own.
    ASSERT_EQ(line->DrawTransform(strip, 2, &m, 0xFFFFFFFF), D3D_OK);
    EXPECT_EQ(backend->log.at(1).state->render[D3DRS_ALPHABLENDENABLE], DWORD{TRUE});
    EXPECT_TRUE(platform::d3d9::state_of(device) == before);
}

TEST_F(LineTest, SegmentsAreClippedAtTheNearPlane) {
    D3DXMATRIX view, projection, m;
    // The eye is at z = -10 looking along +z and the near distance is 1, so the near plane lies at
    // world z = -9.
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 2.0f, 1.0f, 100.0f);
    D3DXMatrixMultiply(&m, &view, &projection);
    // Wholly behind the eye: nothing; half behind: drawn up to the near plane.
    const D3DXVECTOR3 behind[] = {{0, 0, -20}, {1, 0, -30}};
    // A strip that is clipped away completely still succeeds; it just sends no draw to the device.
    ASSERT_EQ(line->DrawTransform(behind, 2, &m, 0xFFFFFFFF), D3D_OK);
    EXPECT_TRUE(backend->log.empty());
    // Runs from z = -20 to z = 0, so only the part from -9 onwards is left. Unclipped, the first
    // point would have w = -10 and a negative rhw.
    const D3DXVECTOR3 across[] = {{1, 0, -20}, {1, 0, 0}};
    ASSERT_EQ(line->DrawTransform(across, 2, &m, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(backend->log.size(), 1u);
    for (const vertex_t& p : drawn(0)) {
        // A point cut exactly at the near plane has depth 0, so a little rounding below it is
        // allowed.
        EXPECT_GE(p.z, -1e-5f);
        EXPECT_GT(p.rhw, 0.0f);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
}

TEST_F(LineTest, ALostLineRefusesToDrawUntilReset) {
    const D3DXVECTOR3 strip[] = {{10, 50, 0}, {110, 50, 0}};
    const D3DXMATRIX m = pixels_to_clip();
    // The lost state blocks both Begin and a draw on its own until OnResetDevice is called.
    ASSERT_EQ(line->OnLostDevice(), D3D_OK);
    EXPECT_EQ(line->Begin(), D3DERR_INVALIDCALL);
    EXPECT_EQ(line->DrawTransform(strip, 2, &m, 0xFFFFFFFF), D3DERR_INVALIDCALL);
    EXPECT_TRUE(backend->log.empty());
    ASSERT_EQ(line->OnResetDevice(), D3D_OK);
    EXPECT_EQ(line->DrawTransform(strip, 2, &m, 0xFFFFFFFF), D3D_OK);
    EXPECT_EQ(backend->log.size(), 1u);
    // Starts non-null to show that a failed creation clears the output. It is a plain copy of the
    // pointer, so TearDown still releases the line through its own member.
    ID3DXLine* other = line;
    EXPECT_EQ(D3DXCreateLine(nullptr, &other), D3DERR_INVALIDCALL);
    EXPECT_EQ(other, nullptr);
}

}  // namespace
