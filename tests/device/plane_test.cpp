/*
 * Checks planes and surfaces on a device whose backend logs draw calls. Planes are built from
 * hand-made quads or from small PNG files written to a temporary folder, and the results are read
 * back by locking the vertex buffer or surface. Fields are set first, then Transform writes them
 * into the vertices, with dirty flags naming what changed. The reset test goes through the order
 * that matters for a lost device: lose it, restore it, then call Reset on the application. Log
 * checks first drain older messages with take_log, so that they see just their own.
 */
#include "device/plane.h"

#include "support/d3d_app_fixture.h"
#include "support/temp_folder.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using dunvel::testing_support::d3d_app_test;

class PlaneTest : public d3d_app_test {
protected:
    // A plane with the quad of a w x h image and no texture.
    D3DPlane* quad(float w, float h, D3DCOLOR colour = 0xFFFFFFFF) {
        // The caller owns the plane and ends it with Release. Vertices run top left, top right,
        // bottom left, bottom right, so in the tests index 1 is the right end of the top edge and
        // index 2 the lower end of the left edge.
        auto* p = new D3DPlane();
        const TVertex v[4] = {{0, 0, 0, 1, colour, 0, 0},
                              {w, 0, 0, 1, colour, 1, 0},
                              {0, h, 0, 1, colour, 0, 1},
                              {w, h, 0, 1, colour, 1, 1}};
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(p->CreateVB(D3DPT_TRIANGLESTRIP, TVertex_FVF, v, 4, 0, D3DPOOL_SYSTEMMEM), S_OK);
        return p;
    }
    // Reads back what Transform wrote. The buffer must still hold TVertex records: after
    // RemakeVB_TVertex2 the stride is larger and this copy would mix up the fields.
    static std::vector<TVertex> transformed(D3DPlane* p) {
        std::vector<TVertex> out(p->vertex_count);
        void* bytes = nullptr;
        EXPECT_EQ(p->vertex_buffer->Lock(0, 0, &bytes, 0), S_OK);
        // Copied before Unlock, since the locked pointer is valid only until then.
        std::memcpy(out.data(), bytes, out.size() * sizeof(TVertex));
        p->vertex_buffer->Unlock();
        return out;
    }
    platform::d3d9::null_backend_t& backend() {
        // The cast is unchecked, so it relies on the fixture having made its device on the null
        // backend; the draw tests need it for the log.
        return static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device()));
    }
};

TEST_F(PlaneTest, TransformMirrorsColoursAndSnaps) {
    D3DPlane* p = quad(10, 20, 0xFF102030);
    p->x = 100;
    p->y = 50;
    p->pivot_x = 5;
    p->scale_x = -1;
    p->flags |= D3DPlane::flag_position_dirty;
    ASSERT_EQ(p->Transform(false), S_OK);
    auto v = transformed(p);
    // Mirrored about the pivot's vertical line x = 100.
    EXPECT_FLOAT_EQ(v[0].x, 105);
    // The pivot is taken off before scaling and the position added after it: (10 - 5) * -1 + 100 =
    // 95, while the left corner gives (0 - 5) * -1 + 100 = 105.
    EXPECT_FLOAT_EQ(v[1].x, 95);
    EXPECT_FLOAT_EQ(v[2].y, 70);
    EXPECT_EQ(v[0].diffuse, 0xFF102030u);
    // Mirroring swaps left and right, so the smallest x now comes from vertex 1. Bounds must be
    // worked out from the transformed corners: taking vertex 0 as the left edge would give 105.
    EXPECT_FLOAT_EQ(p->bounds[0], 95);
    EXPECT_FLOAT_EQ(p->bounds[3], 70);

    p->colour = 0x80FFFFFF;
    // The alpha flag alone replaces the top byte and keeps each vertex's own red, green and blue:
    // 0xFF102030 with colour 0x80FFFFFF becomes 0x80102030.
    p->flags |= D3DPlane::flag_alpha_dirty;
    ASSERT_EQ(p->Transform(false), S_OK);
    EXPECT_EQ(transformed(p)[3].diffuse, 0x80102030u);
    // The colour flag replaces all four bytes, so the 102030 kept by the previous step is lost.
    // Transform must also clear both flags once they are applied.
    p->flags |= D3DPlane::flag_colour_dirty;
    ASSERT_EQ(p->Transform(false), S_OK);
    EXPECT_EQ(transformed(p)[3].diffuse, 0x80FFFFFFu);
    EXPECT_EQ(p->flags & (D3DPlane::flag_colour_dirty | D3DPlane::flag_alpha_dirty), 0u);
    p->Release();

    // Snapping leaves an unrotated quad at (10, 20) where it was; a rotated
    // one turns about the pixel centres instead.
    D3DPlane* plain = quad(8, 8);
    D3DPlane* snapped = quad(8, 8);
    snapped->flags |= D3DPlane::flag_snap;
    for (D3DPlane* q : {plain, snapped}) {
        q->x = 10;
        q->y = 20;
        ASSERT_EQ(q->Transform(true), S_OK);
    }
    auto a = transformed(plain), b = transformed(snapped);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].y, b[i].y);
    }
    for (D3DPlane* q : {plain, snapped}) {
        q->angle = 1.0f;
        ASSERT_EQ(q->Transform(true), S_OK);
    }
    a = transformed(plain), b = transformed(snapped);
    // One differing corner is enough to show that the snap flag changes the centre of rotation;
    // with no angle the two results had to be exactly equal.
    EXPECT_NE(a[1].x, b[1].x);
    plain->Release();
    snapped->Release();
}

// A strip of n vertices makes n - 2 triangles, so 4 give 2 and 3 give 1. With fewer than three
// there is nothing to draw, which still counts as success: Draw returns S_OK and the backend sees
// no call.
TEST_F(PlaneTest, DrawsStripsOfThreeOrMoreVerticesUntexturedWithoutATexture) {
    struct Case {
        UINT vertices;
        bool drawn;
        UINT primitives;
    };
    const Case cases[] = {{4, true, 2}, {3, true, 1}, {2, false, 0}, {1, false, 0}};
    for (const Case& c : cases) {
        auto* p = new D3DPlane();
        std::vector<TVertex> v(c.vertices, TVertex{0, 0, 0, 1, 0xFFFFFFFF, 0, 0});
        ASSERT_EQ(p->CreateVB(D3DPT_TRIANGLESTRIP, TVertex_FVF, v.data(), c.vertices, 0, D3DPOOL_SYSTEMMEM), S_OK);
        // Emptied for each case, so that the size check counts this draw alone and log[0] is its
        // record.
        backend().log.clear();
        EXPECT_EQ(p->Draw(true), S_OK) << c.vertices;
        // Fatal on a mismatch, because the next lines index the log.
        ASSERT_EQ(backend().log.size(), c.drawn ? 1u : 0u) << c.vertices;
        if (c.drawn) {
            const auto& record = backend().log[0];
            EXPECT_EQ(record.primitive_count, c.primitives);
            EXPECT_EQ(record.state->textures[0], nullptr);
            EXPECT_EQ(record.state->render[D3DRS_SRCBLEND], DWORD(D3DBLEND_SRCALPHA));
        }
        p->Release();
    }
}

// A rejected format leaves the plane without a usable buffer, so the later remake must fail
// instead of converting nothing. On a valid quad the remake adds a second coordinate pair.
TEST_F(PlaneTest, VertexFormatsAndTheSecondCoordinateSet) {
    auto* p = new D3DPlane();
    take_log();
    EXPECT_EQ(p->CreateVB(D3DPT_TRIANGLESTRIP, 0x142, nullptr, 4, 0, D3DPOOL_SYSTEMMEM), E_INVALIDARG);
    EXPECT_EQ(take_log(), "D3DPlane::CreateVB: invalid fvf format.\r\n");
    EXPECT_EQ(p->RemakeVB_TVertex2(), E_FAIL);
    p->Release();

    D3DPlane* q = quad(4, 4);
    ASSERT_EQ(q->RemakeVB_TVertex2(), S_OK);
    EXPECT_EQ(q->fvf, 0x244u);
    // Four position floats, a colour and two coordinate pairs: 16 + 4 + 8 + 8 = 36 bytes, 8 more
    // than a TVertex.
    EXPECT_EQ(q->stride, 36u);
    TVertex2 v;
    void* bytes = nullptr;
    ASSERT_EQ(q->vertex_buffer->Lock(0, 0, &bytes, 0), S_OK);
    // The fourth vertex is read because its first pair is (1, 1). Vertex 0 has (0, 0) and could
    // not tell a copied pair from a zeroed one.
    std::memcpy(&v, static_cast<uint8_t*>(bytes) + 3 * sizeof(TVertex2), sizeof v);
    q->vertex_buffer->Unlock();
    EXPECT_EQ(v.u2, 1.0f);
    EXPECT_EQ(v.v2, 1.0f);
    D3DVERTEXBUFFER_DESC desc{};
    q->vertex_buffer->GetDesc(&desc);
    // The rebuilt buffer has to stay in the pool that the quad was created in.
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    q->Release();
}

// Level 0 bytes of a surface.
std::vector<uint8_t> surface_bytes(IDirect3DSurface9* surface) {
    // Assumes four bytes per pixel. Returns an empty vector when the lock fails, so callers check
    // the size before they compare contents.
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return {};
    std::vector<uint8_t> out;
    for (UINT y = 0; y < desc.Height; ++y) {
        const auto* row = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch;
        // Rows are copied one by one because the pitch may exceed Width * 4; padding bytes would
        // make equal pictures compare as different.
        out.insert(out.end(), row, row + desc.Width * 4);
    }
    surface->UnlockRect();
    return out;
}

// Covers a plane's surface with pixels to restore, and a render target and depth surface that only
// have to exist again with their format and usage.
TEST_F(PlaneTest, AForcedResetRestoresSurfacesPixelForPixel) {
    testsupport::temp_folder folder;
    platform::testing::rgba_image image;
    image.width = 6;
    image.height = 4;
    for (unsigned i = 0; i < 24; ++i) {
        for (uint8_t c : {uint8_t(i * 10), uint8_t(255 - i * 7), uint8_t(i * 3 + 1), uint8_t(255)})
            image.pixels.push_back(c);
    }
    const std::string path = (folder.path() / "pic.png").string();
    ASSERT_TRUE(platform::testing::save_png(path, image));

    D3DPlane* plane = nullptr;
    ASSERT_EQ(D3DPlane::CreateFromFile(path.c_str(), false, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plane), S_OK);
    ASSERT_TRUE(plane->surface && plane->surface_copy);
    EXPECT_STREQ(plane->name, "pic.png");
    const std::vector<uint8_t> before = surface_bytes(plane->surface);
    // 6 * 4 pixels of 4 bytes. Without this check, two failed reads would both be empty and pass
    // as equal.
    ASSERT_EQ(before.size(), 96u);
    D3DSurface* target = nullptr;
    ASSERT_EQ(D3DSurface::CreateRenderTarget(16, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, "target", &target),
              S_OK);
    D3DSurface* depth = nullptr;
    ASSERT_EQ(D3DSurface::CreateDepthStencil(16, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, "depth", &depth), S_OK);
    EXPECT_EQ(target->lockable, 1);
    EXPECT_EQ(depth->discard, 0);

    // Loss and restore are separate steps: Reset can only succeed once the device has left the
    // lost state.
    platform::testing::d3d9_lose_device(device());
    platform::testing::d3d9_restore_device(device());
    ASSERT_EQ(app().Reset(nullptr), S_OK);
    ASSERT_TRUE(plane->surface);
    EXPECT_EQ(surface_bytes(plane->surface), before);
    ASSERT_TRUE(target->surface && depth->surface);
    D3DSURFACE_DESC desc{};
    depth->surface->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_D24S8);
    EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_DEPTHSTENCIL));
    // The extra reference is never released here, so the empty lists below show that Destroy does
    // not stop at a single Release.
    target->AddRef();
    // Destruction releases every listed resource whatever its count.
    D3DApp::Destroy();
    EXPECT_TRUE(D3DPlane::List().empty());
    EXPECT_TRUE(D3DSurface::List().empty());
}

TEST_F(PlaneTest, TexturedPlanesAndUpdates) {
    testsupport::temp_folder folder;
    platform::testing::rgba_image image;
    image.width = 3;
    image.height = 2;
    image.pixels.assign(24, 200);
    const std::string path = (folder.path() / "t.png").string();
    ASSERT_TRUE(platform::testing::save_png(path, image));
    D3DPlane* plane = nullptr;
    ASSERT_EQ(D3DPlane::CreateFromFile(path.c_str(), true, D3DPlane::flag_mirror_u, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                       &plane),
              S_OK);
    auto v = transformed(plane);
    // The right edge lies half a pixel before the image width: 3 - 0.5 = 2.5.
    EXPECT_FLOAT_EQ(v[1].x, 2.5f);
    // Mirrored in u: the left corner takes the far end of the texture and the right corner takes
    // 0.
    EXPECT_GT(v[0].u, 0.0f);
    EXPECT_EQ(v[1].u, 0.0f);
    EXPECT_TRUE(plane->flags & D3DPlane::flag_mirror_u);
    EXPECT_EQ(plane->surface_width, 3u);

    D3DPlane* part = nullptr;
    const RECT r{1, 0, 3, 2};
    ASSERT_EQ(D3DPlane::CreateFromTextureRect(plane->texture, &r, &part), S_OK);
    // The part shares the texture and holds a reference to it, which its Release gives back, so
    // the count goes 1, 2, 1 and the first plane keeps a live texture.
    EXPECT_EQ(plane->texture->refcount, 2);
    EXPECT_TRUE(part->flags & D3DPlane::flag_borrowed_texture);
    part->Release();
    EXPECT_EQ(plane->texture->refcount, 1);

    static int calls = 0;
    // A lambda without captures converts to the plain function pointer; the counter is static so
    // that it can be reached without one. It returns 1 on the first call and 0 on the second,
    // which Update reports as E_FAIL with a log line.
    plane->update = [](D3DPlane*, double, void*) { return ++calls < 2 ? 1 : 0; };
    take_log();
    EXPECT_EQ(plane->Update(0.1), S_OK);
    EXPECT_EQ(plane->Update(0.1), E_FAIL);
    EXPECT_NE(take_log().find("D3DPlane::Update: "), std::string::npos);
    plane->Release();
}

}  // namespace
