// The Direct3D object's answers, resources and their texels, copies between
// surfaces, device loss and reset: everything that needs no pixels drawn,
// on null-backend devices.
#include "platform/d3d9.h"

#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"
#include "support/present_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace {

using dunvel::testing_support::windowed_parameters;

using platform::testing::d3d9_live_default_pool;

// Checks the null-backend Direct3D 9 device through its public interface: what it accepts or
// refuses, how references are counted, and which bytes end up in textures, surfaces and buffers.
// The fixture builds a fresh Direct3D object and a 320 x 240 windowed device for its tests. Its
// helpers create textures, write rows through a lock and read them back without row padding, so
// that most checks come down to comparing byte vectors or reference counts. One separate test runs
// the same random calls on two devices, one that delays its copies and one that does not, and
// compares their reads. Another covers global memory blocks and streams and needs no device. Tests
// must release what they take, because the teardown expects the device's last reference to be its
// own.
class NullDirect3D : public ::testing::Test {
protected:
    // The null backend is switched on before the Direct3D object is created, so that the device
    // made from that object uses it. TearDown switches it off again last, after both objects are
    // gone.
    void SetUp() override {
        platform::testing::use_null_d3d9(true);
        ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
        D3DPRESENT_PARAMETERS p = windowed_parameters(320, 240);
        ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, nullptr,
                                      &device),
                  D3D_OK);
    }
    void TearDown() override {
        // The device pointer is null when creation failed in SetUp, so it is tested first. A count
        // other than zero means that a test took a device reference, for example through
        // QueryInterface, and did not give it back.
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        d3d->Release();
        platform::testing::use_null_d3d9(false);
    }

    // COM has no call that returns the count, but Release returns what is left after it. Raising
    // the count first makes that the count before the call: an object held twice goes 2, 3, 2 and
    // the result is 2. The object must be alive.
    static ULONG refs(IUnknown* object) {
        object->AddRef();
        return object->Release();
    }

    // Returns the one reference the caller must release. EXPECT is used because ASSERT needs a
    // function that returns void, so after a failure the caller may get null. Passing 0 for
    // `levels` asks for the full mip chain.
    IDirect3DTexture9* texture(UINT w, UINT h, D3DFORMAT f, D3DPOOL pool, DWORD usage = 0, UINT levels = 1) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, levels, usage, f, pool, &t, nullptr), D3D_OK);
        return t;
    }

    // Writes `bytes` row by row into level 0.
    static void fill(IDirect3DTexture9* t, UINT row_bytes, const std::vector<uint8_t>& bytes) {
        D3DLOCKED_RECT r{};
        ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
        // The row count comes from the data, not from the texture: 64 bytes at 16 a row are 4
        // rows. The vector must therefore fit level 0, and bytes beyond a whole number of rows are
        // not written. Source rows are packed while destination rows are `Pitch` apart, hence a
        // copy for each row.
        const size_t rows = bytes.size() / row_bytes;
        for (size_t y = 0; y < rows; ++y)
            std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, bytes.data() + y * row_bytes, row_bytes);
        ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    }

    // Collects `row_bytes` from each of the surface's rows and leaves out the padding up to
    // `Pitch`, so the result can be compared with packed data. It steps through `Height` rows of
    // texels, which does not suit block-compressed formats, where one stored row covers four texel
    // rows. The surface must allow locking.
    static std::vector<uint8_t> read(IDirect3DSurface9* s, UINT row_bytes) {
        D3DSURFACE_DESC d{};
        s->GetDesc(&d);
        D3DLOCKED_RECT r{};
        EXPECT_EQ(s->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint8_t> out;
        for (UINT y = 0; y < d.Height; ++y) {
            const auto* row = static_cast<const uint8_t*>(r.pBits) + size_t{y} * r.Pitch;
            out.insert(out.end(), row, row + row_bytes);
        }
        s->UnlockRect();
        return out;
    }

    // Owned by the fixture: SetUp fills both pointers, and TearDown releases the device before the
    // object that created it.
    IDirect3D9Ex* d3d = nullptr;
    IDirect3DDevice9Ex* device = nullptr;
};

TEST_F(NullDirect3D, AdapterAnswersDescribeWhatTheDeviceTakes) {
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_STRNE(id.Description, "");
    // There is one adapter, so ordinal 0 is the only valid one and 1 is already out of range.
    EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);

    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    const UINT modes = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    // Stops the test at zero modes, since `modes - 1` below is unsigned and would wrap to a huge
    // index.
    ASSERT_GT(modes, 0u);
    D3DDISPLAYMODE last{};
    // Valid mode indices run from 0 to `modes - 1`. The last one must be as wide as the current
    // display mode, and the index `modes` itself is refused further down.
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, modes - 1, &last), D3D_OK);
    EXPECT_EQ(last.Width, mode.Width);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 0u);
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, modes, &last), D3DERR_INVALIDCALL);

    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expected;
    };
    // Pairs of rows show that the answer depends on the usage as well as the format: DXT5 is fine
    // as a plain texture while DXT1 is refused as a render target, and D24S8 is accepted for depth
    // where D24X4S4 is not.
    const Case cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8, D3DERR_NOTAVAILABLE},  // the fallback chain's "other" case
        {0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_R32F, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X4S4, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
        {0, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.expected)
            << "format " << c.format << " usage " << c.usage;
    }
    // The same query succeeds for the HAL device in the table, so the device type alone causes
    // this refusal.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
              D3DERR_NOTAVAILABLE);

    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3D_OK);
    // A back buffer with alpha over an X8R8G8B8 display is asked for in a window (the last
    // argument is TRUE).
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24X4S4),
              D3DERR_NOTAVAILABLE);
    // Starts at a value the call would not return, so that the 1 checked below must have been
    // written by it.
    DWORD quality = 99;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &quality),
              D3D_OK);
    EXPECT_EQ(quality, 1u);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_4_SAMPLES,
                                              &quality),
              D3DERR_NOTAVAILABLE);

    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_GT(caps.VertexShaderVersion, D3DVS_VERSION(1, 1));
    // With this bit clear, texture sizes need not be powers of two. Other tests here rely on that
    // with textures of 5 x 3 and 100 x 50.
    EXPECT_FALSE(caps.TextureCaps & D3DPTEXTURECAPS_POW2);
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
}

TEST_F(NullDirect3D, CreationCompletesAndChecksTheParameters) {
    // A zero size and an unknown format leave these values to the device. The structure is both
    // input and output: creation writes its choices back into `p`, which the checks after it read.
    D3DPRESENT_PARAMETERS p = windowed_parameters(0, 0);
    p.BackBufferFormat = D3DFMT_UNKNOWN;
    IDirect3DDevice9Ex* other = nullptr;
    ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, nullptr, &other),
              D3D_OK);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(p.BackBufferCount, 1u);
    EXPECT_GT(p.BackBufferWidth, 0u);
    other->Release();

    // The first member must hold the size of the structure. The mode is refused with a windowed
    // `p` and accepted once `Windowed` is FALSE; nothing else changes between the two calls.
    D3DDISPLAYMODEEX mode{sizeof(D3DDISPLAYMODEEX), 640, 480, 60, D3DFMT_X8R8G8B8, D3DSCANLINEORDERING_UNKNOWN};
    p = windowed_parameters(640, 480);
    EXPECT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &mode, &other),
              D3DERR_INVALIDCALL)
        << "a display mode in a window";
    p.Windowed = FALSE;
    ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &mode, &other),
              D3D_OK);
    D3DDISPLAYMODE shown{};
    // The display mode reported by the full-screen device is the 640 x 480 one passed at creation.
    ASSERT_EQ(other->GetDisplayMode(0, &shown), D3D_OK);
    EXPECT_EQ(shown.Width, 640u);
    other->Release();

    p = windowed_parameters(64, 64);
    p.BackBufferFormat = D3DFMT_R5G6B5;
    EXPECT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, nullptr, &other),
              D3DERR_INVALIDCALL);
    // `other` still held the address of the device released above, so finding null here shows that
    // a failed creation clears the output pointer and does not merely leave it alone.
    EXPECT_EQ(other, nullptr);
    p = windowed_parameters(64, 64);
    EXPECT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_REF, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, nullptr, &other),
              D3DERR_NOTAVAILABLE);

    // A non-null marker that is never dereferenced. It proves that a refused QueryInterface writes
    // null to its output.
    IUnknown* on12 = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(device->QueryInterface(IID_IDirect3DDevice9On12, reinterpret_cast<void**>(&on12)), E_NOINTERFACE);
    EXPECT_EQ(on12, nullptr);
    IDirect3DDevice9Ex* ex = nullptr;
    // A successful query returns the same object with one more reference, which must be released
    // for the teardown to see the count reach zero.
    ASSERT_EQ(device->QueryInterface(IID_IDirect3DDevice9Ex, reinterpret_cast<void**>(&ex)), S_OK);
    EXPECT_EQ(ex, device);
    ex->Release();
}

TEST_F(NullDirect3D, TexelsAreKeptInTheirFormatAndReadBackExactly) {
    struct Case {
        D3DFORMAT format;
        UINT texel_bytes;
    };
    // Covers texels of 1, 2, 4 and 8 bytes. At 5 texels a row, the one-byte formats give rows of 5
    // bytes, which is not a multiple of four, so code that confuses row length with pitch would
    // show up.
    const Case cases[] = {{D3DFMT_A8R8G8B8, 4}, {D3DFMT_R5G6B5, 2}, {D3DFMT_A4R4G4B4, 2}, {D3DFMT_L8, 1},
                          {D3DFMT_A8, 1},       {D3DFMT_A1R5G5B5, 2}, {D3DFMT_A16B16G16R16F, 8}};
    for (const auto& c : cases) {
        IDirect3DTexture9* t = texture(5, 3, c.format, D3DPOOL_MANAGED);
        ASSERT_NE(t, nullptr);
        std::vector<uint8_t> bytes(5 * 3 * c.texel_bytes);
        // Gives 1, 8, 15 and so on, modulo 256. Since 7 is odd, no value repeats within 256 bytes,
        // and the largest case has 5 * 3 * 8 = 120, so a shifted or swapped byte cannot go
        // unnoticed.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
        fill(t, 5 * c.texel_bytes, bytes);
        IDirect3DSurface9* level = nullptr;
        ASSERT_EQ(t->GetSurfaceLevel(0, &level), D3D_OK);
        EXPECT_EQ(read(level, 5 * c.texel_bytes), bytes) << "format " << c.format;
        // The level shares the texture's count, so it has to go first for the texture's own
        // release to return 0.
        level->Release();
        EXPECT_EQ(t->Release(), 0u);
    }

    // A rectangle lock points into the same rows; DXT rectangles go by blocks.
    IDirect3DTexture9* t = texture(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    D3DLOCKED_RECT whole{}, part{};
    ASSERT_EQ(t->LockRect(0, &whole, nullptr, 0), D3D_OK);
    // 8 texels of 4 bytes, with no padding.
    EXPECT_EQ(whole.Pitch, 32);
    EXPECT_EQ(t->LockRect(0, &part, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
    t->UnlockRect(0);
    // Left 2, top 3: the locked pointer must lie 3 rows of 32 bytes and 2 texels of 4 bytes into
    // the level, 104 bytes from its start. `whole.pBits` is used only as an address here, which
    // works because a later lock of the level returns the same memory.
    const RECT r{2, 3, 4, 5};
    ASSERT_EQ(t->LockRect(0, &part, &r, 0), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits), 3 * 32 + 2 * 4);
    t->UnlockRect(0);
    // The lock was already given back, and an unlock without a lock is an error.
    EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);
    // The right edge, 9, is past the width of 8, though the top left corner is inside. A rectangle
    // that sticks out is refused, not clipped.
    const RECT outside{6, 6, 9, 8};
    EXPECT_EQ(t->LockRect(0, &part, &outside, 0), D3DERR_INVALIDCALL);
    t->Release();

    IDirect3DTexture9* dxt = texture(16, 8, D3DFMT_DXT1, D3DPOOL_MANAGED);
    ASSERT_EQ(dxt->LockRect(0, &whole, nullptr, 0), D3D_OK);
    EXPECT_EQ(whole.Pitch, 4 * 8) << "four 8-byte blocks a block row";
    dxt->UnlockRect(0);
    // Four texels wide and high like a block, but starting at column 2. DXT1 blocks begin at
    // multiples of 4, so no address inside the data matches this corner.
    const RECT unaligned{2, 0, 6, 4};
    EXPECT_EQ(dxt->LockRect(0, &part, &unaligned, 0), D3DERR_INVALIDCALL);
    dxt->Release();
}

TEST_F(NullDirect3D, LevelSurfacesShareTheTexturesCount) {
    // Asking for 0 levels builds the chain down to 1 x 1. The widths are 64, 32, 16, 8, 4, 2, 1,
    // which makes seven levels; the height reaches 1 at level 4 and stays there.
    IDirect3DTexture9* t = texture(64, 16, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, 0);
    EXPECT_EQ(t->GetLevelCount(), 7u);
    D3DSURFACE_DESC d{};
    ASSERT_EQ(t->GetLevelDesc(6, &d), D3D_OK);
    EXPECT_EQ(d.Width, 1u);
    EXPECT_EQ(d.Height, 1u);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(2, &level), D3D_OK);
    // One reference from creation and one from GetSurfaceLevel, counted together on the texture.
    EXPECT_EQ(refs(t), 2u);
    IDirect3DTexture9* container = nullptr;
    ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)), D3D_OK);
    EXPECT_EQ(container, t);
    // GetContainer added a reference as well. With it returned, the count is back at 2, and the
    // texture's release below leaves the 1 held through `level`.
    container->Release();
    EXPECT_EQ(t->Release(), 1u);
    // The level keeps the texture alive.
    ASSERT_EQ(level->GetDesc(&d), D3D_OK);
    // Level 2 of a 64-wide texture: 64, 32, 16.
    EXPECT_EQ(d.Width, 16u);
    EXPECT_EQ(level->Release(), 0u);

    // With automatic mip generation the texture reports a single level although the full chain was
    // asked for, because the levels below are not the application's to access.
    IDirect3DTexture9* autogen = texture(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_AUTOGENMIPMAP, 0);
    EXPECT_EQ(autogen->GetLevelCount(), 1u);
    autogen->Release();
    IDirect3DTexture9* bad = nullptr;
    // Render targets must live in the default pool, so the managed pool makes this call invalid.
    EXPECT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bad, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(32, 32, 1, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, &bad, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(bad, nullptr);

    IDirect3DCubeTexture9* cube = nullptr;
    // Edge 8 with a full chain; level 1 of any face is then 4 texels wide.
    ASSERT_EQ(device->CreateCubeTexture(8, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    IDirect3DSurface9* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 1, &face), D3D_OK);
    face->GetDesc(&d);
    EXPECT_EQ(d.Width, 4u);
    face->Release();
    EXPECT_EQ(cube->Release(), 0u);
}

// A stage holds one reference to its texture however often it is set, and
// lets it go when it is set to another or to none.
TEST_F(NullDirect3D, TextureStagesHoldOneReferenceEach) {
    IDirect3DTexture9* t = texture(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    IDirect3DTexture9* other = texture(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    // Setting the same texture three times must not add up: the count is 2, one for the test and
    // one for stage 0. Binding it to stage 1 as well then gives 3.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(device->SetTexture(0, t), D3D_OK);
    EXPECT_EQ(refs(t), 2u);
    ASSERT_EQ(device->SetTexture(1, t), D3D_OK);
    EXPECT_EQ(refs(t), 3u);
    // Replacing `t` in stage 1 must release it, bringing it from 3 to 2. The second, identical
    // call must leave both counts unchanged.
    ASSERT_EQ(device->SetTexture(1, other), D3D_OK);
    ASSERT_EQ(device->SetTexture(1, other), D3D_OK);
    EXPECT_EQ(refs(t), 2u);
    EXPECT_EQ(refs(other), 2u);
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture hands out a reference of its own, which has to be released or the final counts
    // would not reach 0.
    ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, t);
    bound->Release();
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    // Clearing an empty stage again must do nothing. Releasing the old texture a second time would
    // take away the reference the test itself still holds.
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    ASSERT_EQ(device->SetTexture(1, nullptr), D3D_OK);
    EXPECT_EQ(t->Release(), 0u);
    EXPECT_EQ(other->Release(), 0u);
}

TEST_F(NullDirect3D, CopiesBetweenSurfacesKeepOrConvertTexels) {
    IDirect3DTexture9* system = texture(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    std::vector<uint8_t> bytes(64);
    // Each of the 64 bytes holds its own offset, so any misplaced texel is visible in a
    // comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    fill(system, 16, bytes);
    IDirect3DTexture9* video = texture(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    // Uploads go from system memory to the default pool and not the other way, as the refused call
    // with the arguments swapped shows.
    ASSERT_EQ(device->UpdateTexture(system, video), D3D_OK);
    IDirect3DSurface9* v0 = nullptr;
    video->GetSurfaceLevel(0, &v0);
    EXPECT_EQ(read(v0, 16), bytes);
    EXPECT_EQ(device->UpdateTexture(video, system), D3DERR_INVALIDCALL) << "the source must be in system memory";

    // UpdateSurface at a point.
    IDirect3DSurface9* s0 = nullptr;
    system->GetSurfaceLevel(0, &s0);
    IDirect3DSurface9* big = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &big, nullptr), D3D_OK);
    // A block of 2 x 2 texels starting at 1,1. Placed at 5,6 it covers columns 5 and 6 and rows 6
    // and 7, which just fits the 8 x 8 destination.
    const RECT src{1, 1, 3, 3};
    const POINT at{5, 6};
    ASSERT_EQ(device->UpdateSurface(s0, &src, big, &at), D3D_OK);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(big->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* p = static_cast<const uint8_t*>(r.pBits);
    // Compares the first copied row: two texels, 8 bytes. In the source they start at 1 * 16 + 1 *
    // 4 = 20, so the bytes 20 to 27 are expected at row 6, column 5.
    EXPECT_EQ(std::memcmp(p + 6 * r.Pitch + 5 * 4, bytes.data() + 1 * 16 + 1 * 4, 8), 0);
    EXPECT_EQ(p[0], 0) << "untouched texels stay zero";
    big->UnlockRect();
    // From 7,7 the 2 x 2 block would reach column 9 of 8, and the call is refused as a whole
    // instead of being clipped.
    const POINT off{7, 7};
    EXPECT_EQ(device->UpdateSurface(s0, &src, big, &off), D3DERR_INVALIDCALL);

    // ColorFill converts the colour to the surface's format.
    IDirect3DSurface9* rgb565 = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(2, 1, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &rgb565, nullptr), D3D_OK);
    // Red 0xFF becomes 31, green 0x80 becomes 32 and blue 0: (31 << 11) | (32 << 5) = 0xFC00. In
    // memory the low byte comes first, so each of the two texels reads 00 FC.
    ASSERT_EQ(device->ColorFill(rgb565, nullptr, 0xFFFF8000), D3D_OK);
    EXPECT_EQ(read(rgb565, 4), (std::vector<uint8_t>{0x00, 0xFC, 0x00, 0xFC}));
    EXPECT_EQ(device->ColorFill(s0, nullptr, 0), D3DERR_INVALIDCALL) << "system memory";

    // StretchRect scales with the filter, GetRenderTargetData copies back.
    IDirect3DSurface9* target = nullptr;
    // The FALSE argument makes the target not lockable, so its texels can only be checked through
    // a copy into system memory.
    ASSERT_EQ(device->CreateRenderTarget(2, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    // A8R8G8B8 is stored as blue, green, red, alpha, which is why 0xFF204060 reads back below as
    // 60 40 20 FF.
    ASSERT_EQ(device->ColorFill(big, nullptr, 0xFF204060), D3D_OK);
    ASSERT_EQ(device->StretchRect(big, nullptr, target, nullptr, D3DTEXF_POINT), D3D_OK);
    EXPECT_EQ(target->LockRect(&r, nullptr, 0), D3DERR_INVALIDCALL) << "not lockable";
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    // The destination has the size and format of the target and lies in system memory, as this
    // call requires.
    ASSERT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
    EXPECT_EQ(read(copy, 8), (std::vector<uint8_t>{0x60, 0x40, 0x20, 0xFF, 0x60, 0x40, 0x20, 0xFF, 0x60, 0x40, 0x20,
                                                   0xFF, 0x60, 0x40, 0x20, 0xFF}));
    EXPECT_EQ(device->GetRenderTargetData(big, copy), D3DERR_INVALIDCALL) << "not a render target";

    // Levels and surfaces are released before the two textures that `s0` and `v0` belong to.
    for (IUnknown* o : {static_cast<IUnknown*>(copy), static_cast<IUnknown*>(target), static_cast<IUnknown*>(rgb565),
                        static_cast<IUnknown*>(big), static_cast<IUnknown*>(s0), static_cast<IUnknown*>(v0)})
        o->Release();
    system->Release();
    video->Release();
}

// The point filter picks one source texel per destination texel, nearest to
// its centre, inside the source rectangle: shrinking, from a part of the
// surface into a part of the target, and enlarging.
TEST_F(NullDirect3D, PointStretchPicksTheNearestSourceTexels) {
    constexpr UINT kW = 8, kH = 6;
    IDirect3DSurface9* source = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &source, nullptr), D3D_OK);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(source->LockRect(&r, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < kH; ++y)
        for (UINT x = 0; x < kW; ++x) {
            auto* p = static_cast<uint8_t*>(r.pBits) + size_t{y} * r.Pitch + x * 4;
            // Blue holds the column and green the row, so every texel names its own position and a
            // stretched texel tells which source texel it came from.
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 0x80, p[3] = 0xFF;
        }
    ASSERT_EQ(source->UnlockRect(), D3D_OK);
    struct case_t {
        RECT from, to;
        std::vector<UINT> columns, rows;  // the source texels each target column and row shows
    };
    // A target column i shows source column left + floor((i + 0.5) * source width / target width).
    // In the second case 5 columns go to 3: 0.83, 2.5 and 4.17 give 0, 2 and 4, plus the left edge
    // 2 makes 2, 4, 6. In the third, 2 go to 5: 0.2, 0.6, 1.0, 1.4 and 1.8 give 6, 6, 7, 7, 7. A
    // centre exactly between two texels takes the higher one, as 1.0 does here.
    const case_t cases[] = {
        {{0, 0, 8, 6}, {0, 0, 4, 3}, {1, 3, 5, 7}, {1, 3, 5}},
        {{2, 1, 7, 5}, {1, 2, 4, 4}, {2, 4, 6}, {2, 4}},
        {{6, 4, 8, 6}, {0, 0, 5, 3}, {6, 6, 7, 7, 7}, {4, 5, 5}},
    };
    for (const case_t& c : cases) {
        IDirect3DSurface9* target = nullptr;
        ASSERT_EQ(device->CreateOffscreenPlainSurface(6, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
                  D3D_OK);
        // Zero in all four bytes differs from each source texel, whose alpha is 0xFF, so a write
        // outside the target rectangle would be caught.
        ASSERT_EQ(device->ColorFill(target, nullptr, 0), D3D_OK);
        ASSERT_EQ(device->StretchRect(source, &c.from, target, &c.to, D3DTEXF_POINT), D3D_OK);
        const std::vector<uint8_t> got = read(target, 6 * 4);
        for (UINT y = 0; y < 4; ++y)
            for (UINT x = 0; x < 6; ++x) {
                // `got` has no padding, so a texel is found by the width of 6 alone and not by the
                // surface's pitch.
                const uint8_t* p = got.data() + (size_t{y} * 6 + x) * 4;
                // Right and bottom are exclusive. The expected column and row lists count from the
                // corner of the target rectangle, hence the subtraction before indexing them.
                const bool inside = LONG(x) >= c.to.left && LONG(x) < c.to.right && LONG(y) >= c.to.top &&
                                    LONG(y) < c.to.bottom;
                const std::vector<uint8_t> want =
                    inside ? std::vector<uint8_t>{uint8_t(c.columns[x - UINT(c.to.left)]),
                                                  uint8_t(c.rows[y - UINT(c.to.top)]), 0x80, 0xFF}
                           : std::vector<uint8_t>{0, 0, 0, 0};
                EXPECT_EQ(std::vector<uint8_t>(p, p + 4), want) << "at " << x << "," << y << " from " << c.from.left;
            }
        target->Release();
    }
    source->Release();
}

// A source known to be one texel throughout (new, or filled whole) is
// converted once; any later write to it, whole or in part, is seen by the
// next stretch.
TEST_F(NullDirect3D, StretchOfAnEvenSourceGivesWhatItsTexelsGiveAndSeesLaterWrites) {
    IDirect3DSurface9* source = nullptr;
    // Shrinking 8 x 4 to 4 x 2 picks source columns 1, 3, 5, 7 and rows 1, 3. The checks below
    // depend on which texels are picked.
    ASSERT_EQ(device->CreateRenderTarget(8, 4, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &source, nullptr),
              D3D_OK);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(4, 2, D3DFMT_X1R5G5B5, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
              D3D_OK);
    // The target's texels as 16-bit words, row by row.
    const auto stretched = [&](const RECT* to) {
        EXPECT_EQ(device->StretchRect(source, nullptr, target, to, D3DTEXF_NONE), D3D_OK);
        // Two rows of four texels. The target's rows may be padded, so each row's 8 bytes are
        // copied separately.
        std::vector<uint16_t> words(8);
        D3DLOCKED_RECT r{};
        EXPECT_EQ(target->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < 2; ++y) std::memcpy(&words[y * 4], static_cast<uint8_t*>(r.pBits) + y * r.Pitch, 8);
        target->UnlockRect();
        return words;
    };
    // The unused top bit of X1R5G5B5 is written as 1, so black is 0x8000. Full red is 0x8000 | (31
    // << 10) = 0xFC00, green 0x83E0 and blue 0x801F.
    const std::vector<uint16_t> black(8, 0x8000);
    EXPECT_EQ(stretched(nullptr), black) << "a new source reads as zero";
    ASSERT_EQ(device->ColorFill(source, nullptr, 0xFFFF0000), D3D_OK);
    EXPECT_EQ(stretched(nullptr), std::vector<uint16_t>(8, 0xFC00)) << "filled whole";
    const RECT half{0, 0, 2, 1};
    // Clears the red left by the previous stretch, so that the texels outside `half` show whether
    // they were touched.
    ASSERT_EQ(device->ColorFill(target, nullptr, 0), D3D_OK);
    EXPECT_EQ(stretched(&half), (std::vector<uint16_t>{0xFC00, 0xFC00, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000}))
        << "into a part of the target";
    // Covers source columns 6 and 7 and rows 2 and 3. Only the last target texel picks from there,
    // at 7,3, so just that one turns blue. If the source were still taken for evenly red, it would
    // stay 0xFC00.
    const RECT corner{6, 2, 8, 4};
    ASSERT_EQ(device->ColorFill(source, &corner, 0xFF0000FF), D3D_OK);
    EXPECT_EQ(stretched(nullptr), (std::vector<uint16_t>{0xFC00, 0xFC00, 0xFC00, 0xFC00, 0xFC00, 0xFC00, 0xFC00, 0x801F}))
        << "a fill of a part";
    // Makes the source even again, so that the single texel changed through the lock has to end
    // that state by itself.
    ASSERT_EQ(device->ColorFill(source, nullptr, 0xFF00FF00), D3D_OK);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(source->LockRect(&r, nullptr, 0), D3D_OK);
    std::memset(static_cast<uint8_t*>(r.pBits) + r.Pitch + 4, 0xFF, 4);  // the texel at 1,1 (the first picked) white
    ASSERT_EQ(source->UnlockRect(), D3D_OK);
    EXPECT_EQ(stretched(nullptr), (std::vector<uint16_t>{0xFFFF, 0x83E0, 0x83E0, 0x83E0, 0x83E0, 0x83E0, 0x83E0, 0x83E0}))
        << "a write through a lock";

    // The linear filter gives a source filled whole what it gives the same
    // texels written one by one: halving (the box) and other sizes.
    IDirect3DSurface9* written = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(8, 4, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &written, nullptr),
              D3D_OK);
    // `source` gets its colour from one whole fill, while `written` gets the same bytes texel by
    // texel. The first may be handled as a single colour and the second goes through the filter,
    // and the two must agree.
    ASSERT_EQ(device->ColorFill(source, nullptr, 0xFF3A7FC1), D3D_OK);
    ASSERT_EQ(written->LockRect(&r, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 8; ++x) {
            auto* p = static_cast<uint8_t*>(r.pBits) + size_t{y} * r.Pitch + x * 4;
            p[0] = 0xC1, p[1] = 0x7F, p[2] = 0x3A, p[3] = 0xFF;
        }
    ASSERT_EQ(written->UnlockRect(), D3D_OK);
    // Exact halving to 4 x 2, an uneven 8 to 3 columns, and the whole source into one texel away
    // from the target's edge.
    for (const RECT to : {RECT{0, 0, 4, 2}, RECT{0, 0, 3, 2}, RECT{1, 0, 2, 1}}) {
        std::vector<uint8_t> got[2];
        for (int i = 0; i < 2; ++i) {
            // Cleared before each stretch, so that the second result cannot pass because of texels
            // left over from the first.
            ASSERT_EQ(device->ColorFill(target, nullptr, 0), D3D_OK);
            ASSERT_EQ(device->StretchRect(i == 0 ? source : written, nullptr, target, &to, D3DTEXF_LINEAR), D3D_OK);
            ASSERT_EQ(target->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
            for (UINT y = 0; y < 2; ++y)
                got[i].insert(got[i].end(), static_cast<uint8_t*>(r.pBits) + y * r.Pitch,
                              static_cast<uint8_t*>(r.pBits) + y * r.Pitch + 8);
            target->UnlockRect();
        }
        EXPECT_EQ(got[0], got[1]) << "into " << to.right - to.left << " x " << to.bottom - to.top;
        EXPECT_NE(got[0], std::vector<uint8_t>(16, 0)) << "drawn";
    }
    written->Release();
    target->Release();
    source->Release();
}

// The null device keeps a StretchRect or a ColorFill until the surface's
// bytes are needed. Whatever happens between (the source written, filled,
// copied into, released; the destination copied into or filled again,
// partly or wholly; chains of copies), the bytes then read are those of a
// device that copies and fills at once: the same seeded sequence of calls
// is made on both and every read compared.
TEST(DeferredStretch, BytesReadEqualThoseOfAnEagerCopy) {
    // Draws nothing, like the null backend, but is not it: its device copies at once.
    class eager_backend_t final : public platform::d3d9::backend_t {
    public:
        // Both calls are empty because the test compares copies and fills, which the device
        // carries out without help from these two.
        void clear(const platform::d3d9::device_state_t&, const platform::d3d9::clear_call_t&) override {}
        void draw(const platform::d3d9::device_state_t&, const platform::d3d9::draw_call_t&) override {}
    };
    struct shape_t {
        UINT w, h;
        D3DFORMAT format;
        UINT texel;
        bool texture;  // a level of a render-target texture (not lockable)
    };
    // Sizes and formats differ so that stretches must scale and convert. The pair of 8 x 6 shapes
    // differs only in having alpha or not, and the odd 5 x 7 shape has 2-byte texels.
    const shape_t shapes[] = {{8, 6, D3DFMT_X8R8G8B8, 4, false}, {8, 6, D3DFMT_A8R8G8B8, 4, false},
                              {6, 4, D3DFMT_A8R8G8B8, 4, false}, {5, 7, D3DFMT_R5G6B5, 2, false},
                              {8, 8, D3DFMT_A8R8G8B8, 4, true}};
    constexpr size_t kCount = std::size(shapes);

    // One device with its own set of surfaces and the results of its reads in the order they were
    // made. A slot of `textures` is set only for shapes that are textures; its surface is then
    // level 0 of that texture.
    struct side_t {
        IDirect3DDevice9* device = nullptr;
        IDirect3DSurface9* surfaces[kCount] = {};
        IDirect3DTexture9* textures[kCount] = {};
        std::vector<std::vector<uint8_t>> reads;

        // Fills an empty slot. A slot in use has to go through `release` first, or its old
        // references would be lost.
        void make(size_t i, const shape_t& s) {
            if (s.texture) {
                ASSERT_EQ(device->CreateTexture(s.w, s.h, 1, D3DUSAGE_RENDERTARGET, s.format, D3DPOOL_DEFAULT,
                                                &textures[i], nullptr),
                          D3D_OK);
                ASSERT_EQ(textures[i]->GetSurfaceLevel(0, &surfaces[i]), D3D_OK);
            } else {
                ASSERT_EQ(device->CreateRenderTarget(s.w, s.h, s.format, D3DMULTISAMPLE_NONE, 0, TRUE, &surfaces[i],
                                                     nullptr),
                          D3D_OK);
            }
        }
        // Both pointers carry a reference and both are given up. Setting them to null leaves the
        // slot ready for `make`, and the test on `textures[i]` skips shapes without a texture.
        void release(size_t i) {
            surfaces[i]->Release();
            surfaces[i] = nullptr;
            if (textures[i]) textures[i]->Release();
            textures[i] = nullptr;
        }
        // Through a lock where the surface has one, else through a copy to
        // system memory.
        void read(size_t i, const shape_t& s, bool locked) {
            std::vector<uint8_t> out;
            D3DLOCKED_RECT r{};
            IDirect3DSurface9* copy = nullptr;
            IDirect3DSurface9* from = surfaces[i];
            // Texture levels take the copy whatever `locked` says, because they cannot be locked.
            // Both ways fetch the surface's bytes, so both must bring pending copies and fills to
            // completion first.
            if (!locked || s.texture) {
                ASSERT_EQ(device->CreateOffscreenPlainSurface(s.w, s.h, s.format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
                          D3D_OK);
                ASSERT_EQ(device->GetRenderTargetData(surfaces[i], copy), D3D_OK);
                from = copy;
            }
            ASSERT_EQ(from->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
            for (UINT y = 0; y < s.h; ++y) {
                const auto* row = static_cast<const uint8_t*>(r.pBits) + size_t{y} * r.Pitch;
                // Padding is left out, since its content is not part of the surface and could
                // differ between the devices.
                out.insert(out.end(), row, row + s.w * s.texel);
            }
            from->UnlockRect();
            if (copy) copy->Release();
            reads.push_back(std::move(out));
        }
    };
    side_t sides[2];
    // Side 0 delays its copies and side 1 makes them at once, which makes side 1 the reference for
    // what every read must return.
    sides[0].device = platform::d3d9::create_null_device(64, 64);
    sides[1].device = platform::d3d9::create_device(64, 64, std::make_unique<eager_backend_t>());
    for (auto& side : sides)
        for (size_t i = 0; i < kCount; ++i) side.make(i, shapes[i]);

    // The surfaces are kept from one seed to the next, so a later seed starts from what the
    // earlier ones left behind. Reproducing a failure needs the seeds before it as well.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        // The output of mt19937 is fixed by the standard, whereas that of the library's
        // distributions is not. Taking the remainder keeps the sequence the same with every
        // standard library.
        const auto below = [&](UINT n) { return UINT(random() % n); };
        const auto any_rect = [&](const shape_t& s) {
            // The rectangle is never empty and never leaves the surface: with width 8 and left 7,
            // the right edge is 7 + 1 + below(1) = 8.
            const LONG l = LONG(below(s.w)), t = LONG(below(s.h));
            return RECT{l, t, l + 1 + LONG(below(s.w - UINT(l))), t + 1 + LONG(below(s.h - UINT(t)))};
        };
        for (int step = 0; step < 30; ++step) {
            // `b` is 1 to 4 places after `a`, modulo 5, so it is always another surface. For `a` =
            // 3 it is one of 4, 0, 1 and 2. No stretch therefore has one surface as both source
            // and destination.
            const size_t a = below(kCount), b = (a + 1 + below(kCount - 1)) % kCount;
            const shape_t &sa = shapes[a], &sb = shapes[b];
            // Values 0 to 3 fill, write, recreate and read; the other six all stretch, so chains
            // of copies build up between reads.
            const uint32_t op = below(10);
            // Destinations often the whole surface or one column or row short
            // of it, so that later copies cover earlier ones, or nearly.
            const RECT ra = any_rect(sa);
            const RECT near_b[] = {{0, 0, LONG(sb.w), LONG(sb.h)}, {0, 0, LONG(sb.w) - 1, LONG(sb.h)},
                                   {0, 1, LONG(sb.w), LONG(sb.h)}, any_rect(sb)};
            const RECT rb = near_b[below(4)];
            // All random values are drawn before the loop over the sides, whether the operation
            // uses them or not. Drawing inside that loop would give the two devices different
            // arguments.
            const D3DCOLOR colour = D3DCOLOR(random());
            std::vector<uint8_t> noise(size_t{sa.w} * sa.h * sa.texel);
            for (auto& n : noise) n = uint8_t(random());
            // The values 0, 1 and 2 are the filters none, point and linear.
            const auto filter = D3DTEXTUREFILTERTYPE(below(3));
            const bool part = below(2) == 0, by_lock = below(2) == 0;
            for (auto& side : sides) {
                IDirect3DSurface9* s = side.surfaces[a];
                switch (op) {
                case 0:
                    ASSERT_EQ(side.device->ColorFill(s, part ? &ra : nullptr, colour), D3D_OK);
                    break;
                case 1:
                    // Texture levels cannot be locked, so for them this step does nothing, on both
                    // sides alike.
                    if (!sa.texture) {
                        D3DLOCKED_RECT r{};
                        // The pointer of a rectangle lock is already at the rectangle's corner, so
                        // rows count from 0. `noise` is laid out as rows of the full surface
                        // width, and only the rectangle's part of each is used.
                        ASSERT_EQ(s->LockRect(&r, &ra, 0), D3D_OK);
                        for (LONG y = 0; y < ra.bottom - ra.top; ++y)
                            std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch,
                                        noise.data() + size_t(y) * sa.w * sa.texel,
                                        size_t(ra.right - ra.left) * sa.texel);
                        ASSERT_EQ(s->UnlockRect(), D3D_OK);
                    }
                    break;
                case 2:
                    // Releases the surface while copies from it or into it may still be pending.
                    // Those already made from it must keep its old texels, and the new surface
                    // must not show them.
                    side.release(a);
                    side.make(a, sa);
                    break;
                case 3:
                    side.read(a, sa, by_lock);
                    break;
                default:
                    // The source rectangle is arbitrary and the sizes seldom match, so most of
                    // these calls scale, and many convert between formats.
                    ASSERT_EQ(side.device->StretchRect(s, &ra, side.surfaces[b], &rb, filter), D3D_OK);
                    break;
                }
            }
        }
        // Reads every surface at the end of a seed, so that copies no read has asked for yet are
        // compared too.
        for (auto& side : sides)
            for (size_t i = 0; i < kCount; ++i) side.read(i, shapes[i], false);
        // The comparison below indexes both lists together, so they must have the same length.
        ASSERT_EQ(sides[0].reads.size(), sides[1].reads.size());
        for (size_t r = 0; r < sides[0].reads.size(); ++r)
            ASSERT_EQ(sides[0].reads[r], sides[1].reads[r]) << "seed " << seed << ", read " << r;
        for (auto& side : sides) side.reads.clear();
    }
    for (auto& side : sides) {
        for (size_t i = 0; i < kCount; ++i) side.release(i);
        EXPECT_EQ(side.device->Release(), 0u);
    }
}

TEST_F(NullDirect3D, RenderTargetsAndDepthSurfacesBindWithTheirRules) {
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    IDirect3DSurface9* current = nullptr;
    // Asking for the current target adds a reference, although the surface returned is the back
    // buffer already held in `back`.
    ASSERT_EQ(device->GetRenderTarget(0, &current), D3D_OK);
    EXPECT_EQ(current, back);
    current->Release();
    EXPECT_EQ(device->GetBackBuffer(0, 1, D3DBACKBUFFER_TYPE_MONO, &current), D3DERR_INVALIDCALL);
    // Slot 1 has no target bound, which is reported as not found and not as an invalid call.
    EXPECT_EQ(device->GetRenderTarget(1, &current), D3DERR_NOTFOUND);

    IDirect3DTexture9* t = texture(100, 50, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    IDirect3DSurface9* level = nullptr;
    t->GetSurfaceLevel(0, &level);
    // Binding a target resets the viewport to the whole surface: 100 x 50 here, and 320 wide again
    // once the back buffer is bound.
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 100u);
    EXPECT_EQ(vp.Height, 50u);
    // Slot 0 must always have a target, so it cannot be cleared. The refusals here leave `level`
    // bound until the back buffer replaces it.
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    // Same format and pool as `t`, but created without the render target usage, which is what
    // makes its surface unfit.
    IDirect3DTexture9* plain = texture(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    IDirect3DSurface9* plain0 = nullptr;
    plain->GetSurfaceLevel(0, &plain0);
    EXPECT_EQ(device->SetRenderTarget(0, plain0), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 320u);

    IDirect3DSurface9* depth = nullptr;
    // The reference taken here keeps the depth surface alive while it is unbound, so that it can
    // be bound again afterwards.
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
    IDirect3DSurface9* none = nullptr;
    EXPECT_EQ(device->GetDepthStencilSurface(&none), D3DERR_NOTFOUND);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL) << "no depth buffer";
    // A colour surface is refused in the depth slot.
    EXPECT_EQ(device->SetDepthStencilSurface(back), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
    D3DLOCKED_RECT r{};
    EXPECT_EQ(depth->LockRect(&r, nullptr, 0), D3DERR_INVALIDCALL);

    for (IUnknown* o : {static_cast<IUnknown*>(depth), static_cast<IUnknown*>(plain0), static_cast<IUnknown*>(level),
                        static_cast<IUnknown*>(back)})
        o->Release();
    plain->Release();
    t->Release();
}

TEST_F(NullDirect3D, ResetDropsDefaultPoolObjectsAndKeepsTheOthers) {
    IDirect3DTexture9* managed = texture(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    IDirect3DTexture9* system = texture(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DTexture9* video = texture(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    const std::vector<uint8_t> bytes(64, 0x5A);
    fill(managed, 16, bytes);
    fill(system, 16, bytes);
    fill(video, 16, bytes);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    // The texture `video` and the vertex buffer. Managed and system memory textures are not
    // counted.
    EXPECT_EQ(d3d9_live_default_pool(device), 2u);
    // These two settings differ from the initial state, so that the reset has something to undo.
    ASSERT_EQ(device->SetTexture(0, managed), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);

    D3DPRESENT_PARAMETERS p = windowed_parameters(200, 100);
    // The reset goes through although the test still holds two default-pool objects. They lose
    // their content but remain valid COM objects that must still be released.
    ASSERT_EQ(device->ResetEx(&p, nullptr), D3D_OK);

    IDirect3DSurface9* level = nullptr;
    managed->GetSurfaceLevel(0, &level);
    EXPECT_EQ(read(level, 16), bytes);
    level->Release();
    system->GetSurfaceLevel(0, &level);
    EXPECT_EQ(read(level, 16), bytes);
    level->Release();
    D3DLOCKED_RECT r{};
    EXPECT_EQ(video->LockRect(0, &r, nullptr, 0), D3DERR_INVALIDCALL) << "dropped";
    D3DSURFACE_DESC d{};
    EXPECT_EQ(video->GetLevelDesc(0, &d), D3D_OK) << "still answers for itself";
    void* data = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);

    // Everything is back at its initial state, the back buffer has the new size.
    DWORD cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, DWORD(D3DCULL_CCW));
    // A marker, so that null can only come from the call.
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    // Only the test's own reference is left: the reset also made stage 0 give up the one it held.
    EXPECT_EQ(refs(managed), 1u);
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    back->GetDesc(&d);
    EXPECT_EQ(d.Width, 200u);
    back->Release();
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Height, 100u);

    vb->Release();
    video->Release();
    // Checked after both releases, when no default-pool object of the test exists any more.
    EXPECT_EQ(d3d9_live_default_pool(device), 0u);
    managed->Release();
    system->Release();
}

TEST_F(NullDirect3D, ALostDeviceRefusesResetUntilRestored) {
    // The cast gives null if the device runs on some other backend, and the assertion then stops
    // the test before the counters are used.
    platform::d3d9::null_backend_t* backend =
        dynamic_cast<platform::d3d9::null_backend_t*>(&platform::d3d9::backend_of(device));
    ASSERT_NE(backend, nullptr);
    IDirect3DTexture9* video = texture(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

    platform::testing::d3d9_lose_device(device);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0), D3DERR_DEVICELOST);
    const struct {
        float x, y, z, w;
    } v[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    device->SetFVF(D3DFVF_XYZRHW);
    // Draws and clears report success on a lost device, so callers need not check each one. The
    // loss shows up in Present and TestCooperativeLevel, and the backend's counters prove that
    // nothing got through.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof v[0]), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(backend->draw_count() + backend->clear_count(), 0u) << "nothing is drawn while lost";

    D3DPRESENT_PARAMETERS p = windowed_parameters(100, 100);
    // A successful creation or reset may write into the parameters. A refused one must leave them
    // as they were, which this copy verifies.
    const D3DPRESENT_PARAMETERS asked = p;
    EXPECT_EQ(device->ResetEx(&p, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(std::memcmp(&p, &asked, sizeof p), 0);
    D3DLOCKED_RECT r{};
    // The default-pool texture still locks, since a refused reset drops nothing. After the
    // successful reset below, the same call fails.
    ASSERT_EQ(video->LockRect(0, &r, nullptr, 0), D3D_OK) << "resources untouched";
    video->UnlockRect(0);
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DSURFACE_DESC d{};
    back->GetDesc(&d);
    EXPECT_EQ(d.Width, 320u);
    back->Release();

    platform::testing::d3d9_restore_device(device);
    // Restoring is not enough by itself. The device goes from lost to "not reset", where Present
    // still fails, and only a successful ResetEx makes it usable again.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    ASSERT_EQ(device->ResetEx(&p, nullptr), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(video->LockRect(0, &r, nullptr, 0), D3DERR_INVALIDCALL);
    video->Release();
}

TEST_F(NullDirect3D, BuffersLockInsideTheirBytesAndDrawFromThem) {
    IDirect3DVertexBuffer9* vb = nullptr;
    // Room for three vertices of 20 bytes: four floats of position and a 4-byte colour.
    ASSERT_EQ(device->CreateVertexBuffer(3 * 20, D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
                                         D3DPOOL_SYSTEMMEM, &vb, nullptr),
              D3D_OK);
    void* data = nullptr;
    // 50 + 20 = 70 goes past the 60 bytes.
    EXPECT_EQ(vb->Lock(50, 20, &data, 0), D3DERR_INVALIDCALL);
    // A size of 0 means up to the end, so from offset 20 there are 40 bytes, the second and third
    // vertex. The memset below fills exactly those.
    ASSERT_EQ(vb->Lock(20, 0, &data, 0), D3D_OK);
    std::memset(data, 0x11, 40);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);

    // The reference form of the cast throws when the backend is of another type, so no null check
    // is needed.
    auto& backend = dynamic_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device));
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->SetStreamSource(0, vb, 0, 20), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    ASSERT_EQ(backend.log.size(), 1u);
    // The backend receives the three vertices as bytes, 3 * 20. Byte 20 is the first of the second
    // vertex and holds the value written through the lock.
    EXPECT_EQ(backend.log[0].vertices.size(), 60u);
    EXPECT_EQ(backend.log[0].vertices[20], 0x11);
    // Starting at vertex 1, a triangle needs vertices 1 to 3, but the buffer ends after vertex 2.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL) << "past the end";

    IDirect3DIndexBuffer9* ib = nullptr;
    // Three 16-bit indices take 6 bytes, and the backend's log below counts bytes, not indices.
    ASSERT_EQ(device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    const uint16_t indices[3] = {2, 1, 0};
    std::memcpy(data, indices, sizeof indices);
    ib->Unlock();
    device->SetIndices(ib);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);
    EXPECT_EQ(backend.log.back().indices.size(), 6u);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 3, 0, 1), D3DERR_INVALIDCALL)
        << "index 2 + base 1 names a vertex past the buffer";
    // The bindings are cleared before the test gives up its own pointers, so neither buffer is
    // still bound when it is released.
    device->SetIndices(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    ib->Release();
    vb->Release();
}

TEST_F(NullDirect3D, TheBufferHookFailsTheNextCreationOrLockOnce) {
    using platform::testing::d3d9_buffer_step;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // One creation passes, the second fails, the third passes again.
    platform::testing::d3d9_fail_next_buffer(d3d9_buffer_step::create, 1);
    ASSERT_EQ(device->CreateVertexBuffer(24, 0, 322, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    // Vertex and index buffers share one countdown: the vertex buffer used up the creation that
    // was allowed, so the index buffer is the one that fails.
    EXPECT_EQ(device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(ib, nullptr);
    ASSERT_EQ(device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);

    void* data = nullptr;
    // Without a count, the very next lock fails.
    platform::testing::d3d9_fail_next_buffer(d3d9_buffer_step::lock);
    EXPECT_EQ(vb->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK), D3DERR_INVALIDCALL);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL) << "the failed lock holds nothing";
    // The planned failure was used up by the vertex buffer's lock, so this one succeeds.
    ASSERT_EQ(ib->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK), D3D_OK);
    ib->Unlock();

    // A planned failure that is cleared never comes.
    platform::testing::d3d9_fail_next_buffer(d3d9_buffer_step::lock);
    platform::testing::d3d9_clear_buffer_failures();
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    vb->Unlock();
    ib->Release();
    vb->Release();
}

TEST(Com, GlobalBlocksAndStreams) {
    // A movable block may have size 0 and still has a valid handle. A stream can therefore start
    // empty and grow it.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(block, nullptr);
    IStream* stream = nullptr;
    // FALSE keeps ownership of the block with the caller: releasing the stream does not free it,
    // and the test must call GlobalFree itself.
    ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write("hello", 5, &written), S_OK);
    EXPECT_EQ(GlobalSize(block), 5u) << "writing grows the caller's block";
    LARGE_INTEGER back{};
    // The position after writing 5 bytes is 5, so two back from there is 3.
    back.QuadPart = -2;
    ULARGE_INTEGER at{};
    ASSERT_EQ(stream->Seek(back, STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 3u);
    char buffer[8] = {};
    ULONG read = 0;
    // Only the two bytes from position 3 to the end are left of the 8 asked for. A short read is
    // reported as S_FALSE, which still counts as success, so `read` tells how much arrived.
    EXPECT_EQ(stream->Read(buffer, 8, &read), S_FALSE);
    EXPECT_EQ(read, 2u);
    // Ten before the start would be a negative position, which the stream refuses.
    back.QuadPart = -10;
    EXPECT_EQ(stream->Seek(back, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    stream->Release();
    // The block outlives a stream that does not own it.
    const char* p = static_cast<const char*>(GlobalLock(block));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 5), "hello");
    // FALSE is the normal result here: it says that the lock count has dropped to zero and the
    // block is no longer locked.
    EXPECT_FALSE(GlobalUnlock(block));
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalSize(block), 0u) << "a freed handle is refused";

    IUnknown* unknown = nullptr;
    // An interface identifier is passed where a class identifier belongs, and no class is
    // registered under it.
    EXPECT_EQ(CoCreateInstance(IID_IStream, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&unknown)),
              REGDB_E_CLASSNOTREG);
}

}  // namespace
