// The OpenGL backend, headless on Mesa: device creation and its answers,
// texels through the GPU and back, the conventions of Direct3D 9 drawing
// (pixel centres, winding, row vectors) and a golden image of the
// fixed-function states. Every test skips, saying why, where no headless
// OpenGL context can be made.
#include "platform/d3d9.h"

#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3dx9.h"
#include "platform/testing.h"
#include "platform/win32/win32_window.h"
#include "support/golden_image.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using dunvel::testing_support::expect_like_golden;

using dunvel::testing_support::windowed_parameters;

// Software rendering gives the same pixels on every machine.

using platform::testing::rgba_image;

struct TVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD tvertex_fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct LVertex {
    float x, y, z;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD lvertex_fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class GLDevice : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
        make_device(64, 64);
    }
    void TearDown() override {
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d) d3d->Release();
    }

    void make_device(UINT w, UINT h) {
        if (device) device->Release();
        device = nullptr;
        D3DPRESENT_PARAMETERS p = windowed_parameters(w, h);
        ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, nullptr,
                                      &device),
                  D3D_OK);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
    }

    static D3DCOLOR pixel(const rgba_image& image, unsigned x, unsigned y) {
        const uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 4];
        return (D3DCOLOR(p[3]) << 24) | (D3DCOLOR(p[0]) << 16) | (D3DCOLOR(p[1]) << 8) | p[2];
    }
    rgba_image frame() { return platform::testing::d3d9_read_render_target(device); }

    void quad(float l, float t, float r, float b, D3DCOLOR c, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
        const TVertex v[4] = {{l, t, 0, 1, c, u0, v0}, {r, t, 0, 1, c, u1, v0}, {l, b, 0, 1, c, u0, v1},
                              {r, b, 0, 1, c, u1, v1}};
        device->SetFVF(tvertex_fvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex)), D3D_OK);
    }

    // A texture of `w` x `h` from A8R8G8B8 texels, rows top-down.
    IDirect3DTexture9* texture(UINT w, UINT h, const std::vector<D3DCOLOR>& texels, D3DPOOL pool = D3DPOOL_MANAGED) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, pool, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT r{};
        EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(r.pBits) + size_t{y} * r.Pitch, texels.data() + size_t{y} * w, w * 4);
        t->UnlockRect(0);
        return t;
    }

    IDirect3D9Ex* d3d = nullptr;
    IDirect3DDevice9Ex* device = nullptr;
};

TEST_F(GLDevice, NamesTheRendererAndDrawsIntoItsBackBuffer) {
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_NE(std::string(id.Driver).find("OpenGL"), std::string::npos) << id.Driver;
    EXPECT_STRNE(id.Description, "");
    EXPECT_NE(id.DriverVersion.QuadPart, 0);
    EXPECT_EQ(std::string(platform::d3d9::backend_of(device).name()), "opengl");

    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), D3D_OK);
    const D3DRECT rect{10, 20, 30, 25};
    ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    const rgba_image image = frame();
    ASSERT_EQ(image.width, 64u);
    EXPECT_EQ(pixel(image, 0, 0), 0xFF102030u);
    EXPECT_EQ(pixel(image, 10, 20), 0xFFFF0000u);
    EXPECT_EQ(pixel(image, 29, 24), 0xFFFF0000u);
    EXPECT_EQ(pixel(image, 30, 24), 0xFF102030u);
    EXPECT_EQ(pixel(image, 29, 25), 0xFF102030u);
}

// A device made for a window: with a display it draws into the window, under
// a video driver without OpenGL it draws offscreen; either way it reads back
// what it drew, and it outlives its window (the window closes before the
// device is released at the end of a run).
TEST_F(GLDevice, ADeviceOfAWindowOutlivesIt) {
    const bool headless = platform::headless_windows();
    platform::set_headless_windows(false);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT { return DefWindowProcA(w, m, wp, lp); };
    wc.lpszClassName = "GLDeviceWindow";
    ASSERT_TRUE(RegisterClassExA(&wc));
    HWND window = CreateWindowExA(0, "GLDeviceWindow", "device", WS_VISIBLE, 0, 0, 48, 32, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    D3DPRESENT_PARAMETERS p = windowed_parameters(48, 32);
    p.hDeviceWindow = window;
    IDirect3DDevice9Ex* windowed = nullptr;
    ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, nullptr,
                                  &windowed),
              D3D_OK);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(windowed->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF20A040, 1.0f, 0), D3D_OK);
        ASSERT_EQ(windowed->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    const rgba_image image = platform::testing::d3d9_read_render_target(windowed);
    ASSERT_EQ(image.width, 48u);
    EXPECT_EQ(pixel(image, 47, 31), 0xFF20A040u);

    EXPECT_TRUE(DestroyWindow(window));
    windowed->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    windowed->Present(nullptr, nullptr, nullptr, nullptr);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(windowed->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    if (texture) texture->Release();
    EXPECT_EQ(windowed->Release(), 0u);
    UnregisterClassA("GLDeviceWindow", nullptr);
    platform::set_headless_windows(headless);

    // The headless device of the fixture still draws.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
    EXPECT_EQ(pixel(frame(), 0, 0), 0xFF102030u);
}

// The GL description is made once, possibly before any window started the
// video system; the desktop is still asked of the display once it is known.
TEST_F(GLDevice, TheDesktopComesFromTheDisplayOnceAWindowExists) {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!driver || std::string(driver) != "dummy") GTEST_SKIP() << "needs the dummy video driver's fixed desktop";
    const bool headless = platform::headless_windows();
    platform::set_headless_windows(false);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT { return DefWindowProcA(w, m, wp, lp); };
    wc.lpszClassName = "GLDesktopWindow";
    ASSERT_TRUE(RegisterClassExA(&wc));
    HWND window = CreateWindowExA(0, "GLDesktopWindow", "desktop", WS_VISIBLE, 0, 0, 48, 32, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    // The dummy driver's one display mode.
    EXPECT_EQ(mode.Width, 1024u);
    EXPECT_EQ(mode.Height, 768u);
    const UINT count = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    ASSERT_GT(count, 0u);
    D3DDISPLAYMODE largest{};
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, count - 1, &largest), D3D_OK);
    EXPECT_EQ(largest.Width, 1024u);
    EXPECT_EQ(largest.Height, 768u);
    EXPECT_TRUE(DestroyWindow(window));
    UnregisterClassA("GLDesktopWindow", nullptr);
    platform::set_headless_windows(headless);
}

// Headless devices share one context; each draw still goes to its own
// device's target with its own program, textures and states.
TEST_F(GLDevice, DevicesSharingTheHeadlessContextDrawOnlyIntoTheirOwnTargets) {
    IDirect3DDevice9Ex* other = nullptr;
    D3DPRESENT_PARAMETERS p = windowed_parameters(32, 16);
    ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, nullptr, &other),
              D3D_OK);
    other->SetRenderState(D3DRS_LIGHTING, FALSE);
    IDirect3DTexture9* red = nullptr;
    ASSERT_EQ(other->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &red, nullptr), D3D_OK);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(red->LockRect(0, &r, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 2; ++x)
            reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch)[x] = 0xFFFF0000;
    red->UnlockRect(0);

    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    other->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    quad(0, 0, 8, 8, 0xFFFFFFFF);
    {
        const TVertex v[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {8, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                              {0, 8, 0, 1, 0xFFFFFFFF, 0, 1}, {8, 8, 0, 1, 0xFFFFFFFF, 1, 1}};
        other->SetTexture(0, red);
        other->SetFVF(tvertex_fvf);
        ASSERT_EQ(other->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex)), D3D_OK);
    }
    quad(16, 0, 24, 8, 0xFFFFFFFF);

    const rgba_image mine = frame();
    const rgba_image theirs = platform::testing::d3d9_read_render_target(other);
    EXPECT_EQ(pixel(mine, 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(mine, 20, 4), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(mine, 28, 4), 0xFF000000u);
    EXPECT_EQ(pixel(theirs, 4, 4), 0xFFFF0000u);
    EXPECT_EQ(pixel(theirs, 20, 4), 0xFF0000FFu);
    other->SetTexture(0, nullptr);
    red->Release();
    EXPECT_EQ(other->Release(), 0u);
}

// Small textures share array textures a layer each; each still samples as
// its own, through uploads after use, releases and layers taken again.
TEST_F(GLDevice, SmallTexturesKeepTheirOwnTexelsThroughUpdatesAndReleases) {
    auto solid = [&](UINT w, UINT h, D3DCOLOR c) { return texture(w, h, std::vector<D3DCOLOR>(size_t{w} * h, c)); };
    IDirect3DTexture9* red = solid(4, 4, 0xFFFF0000);
    IDirect3DTexture9* green = solid(4, 4, 0xFF00FF00);
    IDirect3DTexture9* blue = solid(4, 4, 0xFF0000FF);
    IDirect3DTexture9* wide = solid(8, 4, 0xFFFFFF00);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    auto draw_row = [&](const std::vector<IDirect3DTexture9*>& row) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        for (size_t i = 0; i < row.size(); ++i) {
            device->SetTexture(0, row[i]);
            quad(float(i * 8), 0, float(i * 8 + 8), 8, 0xFFFFFFFF);
        }
        device->SetTexture(0, nullptr);
        return frame();
    };
    rgba_image image = draw_row({red, green, blue, wide, green, red});
    const D3DCOLOR first[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FF00, 0xFFFF0000};
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(pixel(image, i * 8 + 4, 4), first[i]) << i;

    // New texels after use; a released texture's layer taken by a new one.
    D3DLOCKED_RECT r{};
    ASSERT_EQ(red->LockRect(0, &r, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x)
            reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch)[x] = 0xFFFFFFFF;
    red->UnlockRect(0);
    green->Release();
    IDirect3DTexture9* grey = solid(4, 4, 0xFF808080);
    image = draw_row({grey, red, blue, wide});
    const D3DCOLOR second[] = {0xFF808080, 0xFFFFFFFF, 0xFF0000FF, 0xFFFFFF00};
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(pixel(image, i * 8 + 4, 4), second[i]) << i;
    for (auto* t : {red, blue, wide, grey}) t->Release();
}

// A texture with mipmaps after one without, under the same sampler states,
// is sampled from the level its size on screen asks for.
TEST_F(GLDevice, MipmapsAreUsedAfterATextureWithout) {
    IDirect3DTexture9* plain = texture(8, 8, std::vector<D3DCOLOR>(64, 0xFFFFFFFF));
    IDirect3DTexture9* mipped = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &mipped, nullptr), D3D_OK);
    for (UINT level = 0; level < 2; ++level) {
        D3DLOCKED_RECT r{};
        ASSERT_EQ(mipped->LockRect(level, &r, nullptr, 0), D3D_OK);
        const UINT size = 8 >> level;
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch)[x] =
                    level == 0 ? 0xFFFF0000 : 0xFF00FF00;
        mipped->UnlockRect(level);
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    device->SetTexture(0, plain);
    quad(0, 0, 4, 4, 0xFFFFFFFF);
    device->SetTexture(0, mipped);
    quad(8, 0, 12, 4, 0xFFFFFFFF);
    device->SetTexture(0, nullptr);
    const rgba_image image = frame();
    EXPECT_EQ(pixel(image, 2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(image, 10, 2), 0xFF00FF00u);
    plain->Release();
    mipped->Release();
}

// Draws under one state go to GL together; each still covers its own
// pixels, in order, whatever its primitive type, and indexed strips in
// between never restart at an index of all ones.
TEST_F(GLDevice, RunsOfDrawsUnderOneStateKeepEachDrawsPrimitives) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetTexture(0, nullptr);
    device->SetFVF(tvertex_fvf);
    auto corner = [](float x, float y, D3DCOLOR c) { return TVertex{x, y, 0, 1, c, 0, 0}; };
    for (int i = 0; i < 3; ++i) {
        const float l = float(i * 8), r = l + 6;
        const TVertex strip[4] = {corner(l, 0, 0xFFFF0000), corner(r, 0, 0xFFFF0000), corner(l, 6, 0xFFFF0000),
                                  corner(r, 6, 0xFFFF0000)};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(TVertex)), D3D_OK);
        const TVertex fan[4] = {corner(l, 8, 0xFF00FF00), corner(r, 8, 0xFF00FF00), corner(r, 14, 0xFF00FF00),
                                corner(l, 14, 0xFF00FF00)};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(TVertex)), D3D_OK);
    }
    for (int i = 0; i < 3; ++i) {
        const float l = float(i * 8), r = l + 6;
        const TVertex list[6] = {corner(l, 16, 0xFF0000FF), corner(r, 16, 0xFF0000FF), corner(l, 22, 0xFF0000FF),
                                 corner(l, 22, 0xFF0000FF), corner(r, 16, 0xFF0000FF), corner(r, 22, 0xFF0000FF)};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, list, sizeof(TVertex)), D3D_OK);
    }
    // A later draw over an earlier one of the run wins.
    const TVertex over[4] = {corner(2, 2, 0xFFFFFFFF), corner(4, 2, 0xFFFFFFFF), corner(2, 4, 0xFFFFFFFF),
                             corner(4, 4, 0xFFFFFFFF)};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, over, sizeof(TVertex)), D3D_OK);
    // Index 0xFFFF names a vertex like any other.
    std::vector<TVertex> many(0x10000, corner(0, 0, 0xFFFFFF00));
    many[0] = corner(30, 0, 0xFFFFFF00);
    many[1] = corner(36, 0, 0xFFFFFF00);
    many[2] = corner(30, 6, 0xFFFFFF00);
    many[0xFFFF] = corner(36, 6, 0xFFFFFF00);
    const uint16_t indices[4] = {0, 1, 2, 0xFFFF};
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 0x10000, 2, indices, D3DFMT_INDEX16, many.data(),
                                             sizeof(TVertex)),
              D3D_OK);

    const rgba_image image = frame();
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(pixel(image, i * 8 + 5, 1), 0xFFFF0000u) << i;
        EXPECT_EQ(pixel(image, i * 8 + 1, 13), 0xFF00FF00u) << i;
        EXPECT_EQ(pixel(image, i * 8 + 5, 21), 0xFF0000FFu) << i;
        EXPECT_EQ(pixel(image, i * 8 + 6, 1), 0xFF000000u) << i;
        EXPECT_EQ(pixel(image, i * 8 + 1, 7), 0xFF000000u) << i;
    }
    EXPECT_EQ(pixel(image, 3, 3), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(image, 35, 5), 0xFFFFFF00u);
}

// Strips drawn one after another under one state go to GL as one list of
// their triangles: each triangle keeps its winding (a strip facing away stays
// culled whole), flat shading its first vertex's colour, and the pixels
// between vertices are those of the same strips drawn one at a time.
TEST_F(GLDevice, JoinedStripsDrawThePixelsOfStripsDrawnApart) {
    std::vector<D3DCOLOR> checker(8 * 8), stripes(8 * 8);
    for (UINT i = 0; i < 64; ++i) {
        checker[i] = ((i / 8 + i) & 1) ? 0xFFFFFFFF : 0x80FF8040;
        stripes[i] = (i & 2) ? 0xFF2060FF : 0xC0FFFF00;
    }
    IDirect3DTexture9* textures[2] = {texture(8, 8, checker), texture(8, 8, stripes)};
    auto draw = [&](bool apart, DWORD shading) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetFVF(tvertex_fvf);
        device->SetRenderState(D3DRS_SHADEMODE, shading);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        for (int i = 0; i < 6; ++i) {
            // Zigzags of seven vertices from the bottom, but every third
            // one from the top: that one faces away and is culled.
            const bool away = i % 3 == 2;
            const float t = float(i * 10 + 1), b = t + 9.5f;
            TVertex v[7];
            for (int k = 0; k < 7; ++k) {
                const bool top = (k % 2 == 0) == away;
                v[k] = {2.25f + float(k) * 9.0f, top ? t : b, 0, 1, 0xFF000000u | (0x3F1F0Fu * uint32_t(k + i + 1)),
                        float(k) * 0.3f, top ? 0.0f : 1.0f};
            }
            device->SetTexture(0, textures[i % 2]);
            // Any change of state sends the draws before it to GL on their own.
            if (apart) device->SetRenderState(D3DRS_FOGCOLOR, DWORD(i));
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 5, v, sizeof(TVertex)), D3D_OK);
        }
        return frame();
    };
    constexpr DWORD flat = 1, gouraud = 2;  // D3DRS_SHADEMODE
    for (DWORD shading : {gouraud, flat}) {
        const rgba_image joined = draw(false, shading);
        const rgba_image separate = draw(true, shading);
        EXPECT_EQ(joined.pixels, separate.pixels) << shading;
        EXPECT_NE(pixel(joined, 32, 5), 0xFF000000u) << shading;
        EXPECT_EQ(pixel(joined, 32, 25), 0xFF000000u) << shading;  // the strip facing away
    }
    device->SetTexture(0, nullptr);
    for (auto* t : textures) t->Release();
}

// Draws of one texture go to GL as one draw while nothing between them
// changes GL state. Whatever changes between two such draws, however they
// are made (fans, strips, lists; smooth or flat, texels sampled exactly
// half way at a scale of 1.5), the frame is the frame of the same draws sent
// to GL one at a time.
TEST_F(GLDevice, DrawsOfOneTextureJoinedGiveThePixelsOfDrawsApart) {
    // Rows of distinct colours, every other one half transparent.
    std::vector<D3DCOLOR> texels(8 * 512);
    for (UINT i = 0; i < texels.size(); ++i)
        texels[i] = ((i / 8) & 1 ? 0x80000000u : 0xFF000000u) | (0x1F3F7Fu * (i / 8 + 1) + 0x2010u * (i % 8));
    IDirect3DTexture9* shared = texture(8, 512, texels);
    constexpr DWORD flat = 1, gouraud = 2;  // D3DRS_SHADEMODE
    struct change_t {
        const char* name;
        void (*between)(IDirect3DDevice9Ex*);
    };
    const change_t changes[] = {
        {"nothing", [](IDirect3DDevice9Ex*) {}},
        {"texture factor", [](IDirect3DDevice9Ex* d) { d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF40C080); }},
        {"stage operation", [](IDirect3DDevice9Ex* d) { d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD); }},
        {"magnifying filter", [](IDirect3DDevice9Ex* d) { d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR); }},
        {"address mode", [](IDirect3DDevice9Ex* d) { d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP); }},
        {"texture transform",
         [](IDirect3DDevice9Ex* d) {
             D3DMATRIX m{};
             m._11 = m._22 = m._33 = m._44 = 1.0f;
             m._31 = 0.25f;  // a 2D texture transform translates by its third row
             d->SetTransform(D3DTS_TEXTURE0, &m);
             d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
         }},
        {"scissor",
         [](IDirect3DDevice9Ex* d) {
             const RECT r{0, 0, 27, 19};
             d->SetScissorRect(&r);
             d->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
         }},
        {"blending", [](IDirect3DDevice9Ex* d) { d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE); }},
        {"alpha test",
         [](IDirect3DDevice9Ex* d) {
             d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
             d->SetRenderState(D3DRS_ALPHAREF, 0xC0);
         }},
        {"colour writes", [](IDirect3DDevice9Ex* d) { d->SetRenderState(D3DRS_COLORWRITEENABLE, 0x5); }},
        {"shading", [](IDirect3DDevice9Ex* d) { d->SetRenderState(D3DRS_SHADEMODE, flat); }},
    };
    // Quads 12 pixels wide for 8 texels (every third pixel centre on a
    // texel edge) and 39 high for 39 texels from an edge (Direct3D's pixel
    // centres, at whole coordinates, on texel edges); corners of four
    // colours, so flat shading shows which vertex a triangle takes its
    // colour from. The third overlaps the first.
    auto corners = [](float l, float t, float v) {
        const float r = l + 12, b = t + 39, v1 = v + 39.0f / 512.0f;
        return std::array<TVertex, 4>{TVertex{l, t, 0, 1, 0xFFFF8040, 0, v}, TVertex{r, t, 0, 1, 0xFF40FF80, 1.25f, v},
                                      TVertex{r, b, 0, 1, 0xFF8040FF, 1.25f, v1},
                                      TVertex{l, b, 0, 1, 0xC0FFFFFF, 0, v1}};
    };
    auto draw_quad = [&](D3DPRIMITIVETYPE type, const std::array<TVertex, 4>& c) {
        if (type == D3DPT_TRIANGLEFAN) {
            ASSERT_EQ(device->DrawPrimitiveUP(type, 2, c.data(), sizeof(TVertex)), D3D_OK);
        } else if (type == D3DPT_TRIANGLESTRIP) {
            const TVertex strip[4] = {c[0], c[1], c[3], c[2]};
            ASSERT_EQ(device->DrawPrimitiveUP(type, 2, strip, sizeof(TVertex)), D3D_OK);
        } else {
            const TVertex list[6] = {c[0], c[1], c[3], c[3], c[1], c[2]};
            ASSERT_EQ(device->DrawPrimitiveUP(type, 2, list, sizeof(TVertex)), D3D_OK);
        }
    };
    auto draw = [&](D3DPRIMITIVETYPE type, DWORD shading, const change_t& change, bool apart) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetFVF(tvertex_fvf);
        device->SetTexture(0, shared);
        device->SetRenderState(D3DRS_SHADEMODE, shading);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        // A change of fog colour with fog off changes no pixel, but sends
        // the draws before it to GL.
        DWORD fog = 0;
        auto next = [&](float l, float t, float v) {
            if (apart) device->SetRenderState(D3DRS_FOGCOLOR, ++fog);
            draw_quad(type, corners(l, t, v));
        };
        next(-0.5f, -0.5f, 0.0f);
        next(20.5f, 4.5f, 0.25f);
        change.between(device);
        next(9.5f, 12.5f, 0.5f);
        next(40.5f, 20.5f, 0.625f);
        device->SetRenderState(D3DRS_FOGCOLOR, 0);
        const rgba_image image = frame();
        // Back to the defaults for the next case.
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        return image;
    };
    for (D3DPRIMITIVETYPE type : {D3DPT_TRIANGLEFAN, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLELIST}) {
        for (DWORD shading : {gouraud, flat}) {
            for (const change_t& change : changes) {
                const rgba_image joined = draw(type, shading, change, false);
                const rgba_image apart = draw(type, shading, change, true);
                size_t differ = 0;
                for (size_t i = 0; i < joined.pixels.size(); ++i) differ += joined.pixels[i] != apart.pixels[i];
                EXPECT_EQ(differ, 0u) << "primitive " << type << ", shading " << shading << ", " << change.name;
                EXPECT_NE(pixel(joined, 16, 16), 0xFF000000u) << change.name;
            }
        }
    }
    device->SetTexture(0, nullptr);
    shared->Release();
}

// The render target's pixels reach a system-memory copy as drawn, and the
// target itself still reads what was drawn, before and after more drawing.
TEST_F(GLDevice, RenderTargetDataCopiesWhatWasDrawn) {
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    auto copied = [&](unsigned x, unsigned y) {
        D3DLOCKED_RECT r{};
        EXPECT_EQ(copy->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
        const D3DCOLOR c = reinterpret_cast<const D3DCOLOR*>(static_cast<const uint8_t*>(r.pBits) + y * r.Pitch)[x];
        copy->UnlockRect();
        return c | 0xFF000000u;
    };
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    quad(0, 0, 8, 8, 0xFF20C040);
    ASSERT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
    EXPECT_EQ(copied(4, 4), 0xFF20C040u);
    EXPECT_EQ(copied(12, 4), 0xFF000000u);
    EXPECT_EQ(pixel(frame(), 4, 4), 0xFF20C040u);

    quad(8, 0, 16, 8, 0xFF4080FF);
    EXPECT_EQ(pixel(frame(), 12, 4), 0xFF4080FFu);
    ASSERT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
    EXPECT_EQ(copied(4, 4), 0xFF20C040u);
    EXPECT_EQ(copied(12, 4), 0xFF4080FFu);
    copy->Release();
    back->Release();
}

// A same-sized StretchRect from the drawn back buffer into a render-target
// texture copies on the GPU; the texture's bytes then read exactly as those
// of the copy made from the back buffer's bytes (alpha 0xFF from a back
// buffer without alpha, the texels outside the rectangle kept), and a byte
// the CPU side writes afterwards survives the next GPU copy.
TEST_F(GLDevice, StretchRectOnTheGpuGivesTheBytesOfTheCopyOnTheCpu) {
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    auto draw_scene = [&](D3DCOLOR tint) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // Colours differing from texel to texel, with alpha the back buffer drops.
        const TVertex v[4] = {{0, 0, 0, 1, 0x80FF0000 | tint, 0, 0}, {64, 0, 0, 1, 0x4000FF00, 0, 0},
                              {0, 64, 0, 1, 0x200000FF, 0, 0}, {64, 64, 0, 1, 0xC0FFFFFF, 0, 0}};
        device->SetFVF(tvertex_fvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex)), D3D_OK);
    };
    auto target = [&]() {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
                  D3D_OK);
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
        EXPECT_EQ(device->ColorFill(s, nullptr, 0x11223344), D3D_OK);
        s->Release();
        return t;
    };
    auto bytes_of = [&](IDirect3DTexture9* t) {
        D3DLOCKED_RECT r{};
        EXPECT_EQ(t->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<D3DCOLOR> texels(32 * 32);
        for (UINT y = 0; y < 32; ++y)
            std::memcpy(texels.data() + y * 32, static_cast<const uint8_t*>(r.pBits) + size_t{y} * r.Pitch, 32 * 4);
        t->UnlockRect(0);
        return texels;
    };
    auto stretch = [&](IDirect3DTexture9* t) {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
        const RECT from{8, 4, 28, 20}, to{2, 3, 22, 19};
        EXPECT_EQ(device->StretchRect(back, &from, s, &to, D3DTEXF_LINEAR), D3D_OK);
        s->Release();
    };

    IDirect3DTexture9* on_gpu = target();
    IDirect3DTexture9* on_cpu = target();
    draw_scene(0);
    stretch(on_gpu);
    // Reading the back buffer brings its texels back: the next copy is made from its bytes.
    const rgba_image drawn = frame();
    stretch(on_cpu);
    const std::vector<D3DCOLOR> gpu = bytes_of(on_gpu), cpu = bytes_of(on_cpu);
    EXPECT_EQ(gpu, cpu);
    EXPECT_EQ(gpu[0], 0x11223344u);
    EXPECT_EQ(gpu[3 * 32 + 2], pixel(drawn, 8, 4));
    EXPECT_EQ(gpu[18 * 32 + 21], pixel(drawn, 27, 19));
    EXPECT_EQ(gpu[18 * 32 + 21] >> 24, 0xFFu);
    EXPECT_EQ(gpu[19 * 32 + 21], 0x11223344u);
    EXPECT_NE(gpu[3 * 32 + 2], gpu[18 * 32 + 21]);

    // A texel written on the CPU side goes up before the next GPU copy.
    D3DLOCKED_RECT r{};
    ASSERT_EQ(on_gpu->LockRect(0, &r, nullptr, 0), D3D_OK);
    reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(r.pBits) + 30 * r.Pitch)[30] = 0x55667788;
    on_gpu->UnlockRect(0);
    draw_scene(0x0000FF00);
    stretch(on_gpu);
    const rgba_image redrawn = frame();
    const std::vector<D3DCOLOR> again = bytes_of(on_gpu);
    EXPECT_EQ(again[30 * 32 + 30], 0x55667788u);
    EXPECT_EQ(again[0], 0x11223344u);
    EXPECT_EQ(again[3 * 32 + 2], pixel(redrawn, 8, 4));
    EXPECT_NE(again[3 * 32 + 2], gpu[3 * 32 + 2]);

    on_gpu->Release();
    on_cpu->Release();
    back->Release();
}

// Hands everything on to the OpenGL backend, counting the point-sampled
// copies it makes and the targets it brings back whole.
class counting_gl_backend final : public platform::d3d9::backend_t {
public:
    explicit counting_gl_backend(std::unique_ptr<platform::d3d9::backend_t> gl) : gl_(std::move(gl)) {}
    void clear(const platform::d3d9::device_state_t& state, const platform::d3d9::clear_call_t& call) override {
        gl_->clear(state, call);
    }
    void draw(const platform::d3d9::device_state_t& state, const platform::d3d9::draw_call_t& call) override {
        gl_->draw(state, call);
    }
    void present(IDirect3DSurface9* back_buffer, UINT interval) override { gl_->present(back_buffer, interval); }
    void download(platform::d3d9::surface_store& s) override {
        ++downloads;
        gl_->download(s);
    }
    bool copy_rect(platform::d3d9::surface_store& source, const RECT& from, platform::d3d9::surface_store& dest,
                   POINT to) override {
        return gl_->copy_rect(source, from, dest, to);
    }
    bool read_point_sampled(platform::d3d9::surface_store& source, const RECT& from, UINT dw, UINT dh,
                            std::vector<uint8_t>& out) override {
        const bool done = gl_->read_point_sampled(source, from, dw, dh, out);
        sampled += done;
        return done;
    }
    const char* name() const override { return gl_->name(); }
    int downloads = 0, sampled = 0;

private:
    std::unique_ptr<platform::d3d9::backend_t> gl_;
};

// A point-filtered StretchRect out of what the GPU drew picks its texels on
// the GPU and brings back only those, not the source; the destination's
// bytes are those of the same copy made from the source's bytes, for every
// rectangle of the table (shrinking, growing, odd sizes, sub-rectangles,
// single texels, one size without scaling into another format), into 16-bit
// and 8-bit destinations, from a back buffer without alpha and from a
// texture with it, the texels outside the rectangle kept.
TEST_F(GLDevice, PointSampledStretchRectOnTheGpuGivesTheBytesOfTheCopyOnTheCpu) {
    constexpr UINT W = 96, H = 80;
    std::string why;
    auto gl = platform::d3d9::make_gl_backend(nullptr, &why);
    ASSERT_TRUE(gl) << why;
    auto counting = std::make_unique<counting_gl_backend>(std::move(gl));
    counting_gl_backend* counts = counting.get();
    IDirect3DDevice9* dev = platform::d3d9::create_device(W, H, std::move(counting));
    ASSERT_NE(dev, nullptr);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    IDirect3DTexture9* with_alpha = nullptr;
    ASSERT_EQ(dev->CreateTexture(W, H, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &with_alpha, nullptr),
              D3D_OK);
    IDirect3DSurface9* alpha_surface = nullptr;
    ASSERT_EQ(with_alpha->GetSurfaceLevel(0, &alpha_surface), D3D_OK);

    // Red grows along x and green along y by more than one step a texel, so
    // a texel picked one off shows in an 8-bit destination; alpha varies.
    auto draw_into = [&](IDirect3DSurface9* target) {
        ASSERT_EQ(dev->SetRenderTarget(0, target), D3D_OK);
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        const TVertex v[4] = {{-0.5f, -0.5f, 0, 1, 0x10000040, 0, 0},
                              {W - 0.5f, -0.5f, 0, 1, 0x90FF0040, 0, 0},
                              {-0.5f, H - 0.5f, 0, 1, 0x6000FFC0, 0, 0},
                              {W - 0.5f, H - 0.5f, 0, 1, 0xF0FFFFC0, 0, 0}};
        dev->SetFVF(tvertex_fvf);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex)), D3D_OK);
    };
    // Brings a target's texels back whole: copies from it are then made from its bytes.
    auto bring_back = [&](IDirect3DSurface9* target) {
        ASSERT_EQ(dev->SetRenderTarget(0, target), D3D_OK);
        EXPECT_EQ(platform::testing::d3d9_read_render_target(dev).width, W);
    };

    struct copy_case {
        RECT from, to;
        UINT dest_w, dest_h;
    };
    const copy_case cases[] = {
        {{0, 0, 96, 80}, {0, 0, 24, 20}, 24, 20},       // the whole, a quarter each way
        {{0, 0, 96, 80}, {0, 0, 17, 13}, 17, 13},       // odd sizes
        {{3, 5, 94, 78}, {2, 1, 15, 10}, 19, 11},       // odd sub-rectangles
        {{10, 20, 15, 23}, {1, 1, 32, 18}, 33, 19},     // growing
        {{0, 0, 96, 8}, {4, 3, 20, 30}, 24, 33},        // narrower and taller
        {{41, 37, 42, 38}, {0, 0, 1, 1}, 3, 2},         // one texel to one
        {{0, 0, 96, 80}, {2, 1, 3, 2}, 3, 2},           // the whole to one texel
        {{95, 79, 96, 80}, {0, 0, 7, 5}, 7, 5},         // one texel spread
        {{90, 2, 96, 80}, {0, 0, 1, 40}, 1, 40},        // one column
        {{16, 8, 48, 40}, {0, 0, 32, 32}, 32, 32},      // one size, no scaling
    };
    const D3DFORMAT formats[] = {D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    IDirect3DSurface9* sources[] = {back, alpha_surface};

    struct dest_t {
        IDirect3DTexture9* texture = nullptr;
        IDirect3DSurface9* surface = nullptr;
    };
    auto make_dest = [&](const copy_case& c, D3DFORMAT format) {
        dest_t d;
        EXPECT_EQ(dev->CreateTexture(c.dest_w, c.dest_h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &d.texture,
                                     nullptr),
                  D3D_OK);
        EXPECT_EQ(d.texture->GetSurfaceLevel(0, &d.surface), D3D_OK);
        EXPECT_EQ(dev->ColorFill(d.surface, nullptr, 0x5A3C96E1), D3D_OK);
        return d;
    };
    auto bytes_of = [&](const dest_t& d, const copy_case& c, D3DFORMAT format) {
        const UINT texel = (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) ? 4 : 2;
        D3DLOCKED_RECT r{};
        EXPECT_EQ(d.texture->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint8_t> bytes;
        for (UINT y = 0; y < c.dest_h; ++y) {
            const auto* row = static_cast<const uint8_t*>(r.pBits) + size_t{y} * r.Pitch;
            bytes.insert(bytes.end(), row, row + size_t{c.dest_w} * texel);
        }
        d.texture->UnlockRect(0);
        return bytes;
    };
    auto release = [](dest_t& d) {
        d.surface->Release();
        d.texture->Release();
    };

    for (IDirect3DSurface9* source : sources) {
        for (const D3DFORMAT format : formats) {
            // A copy of one size into an 8-bit format is a plain copy, not this one.
            std::vector<copy_case> used;
            for (const auto& c : cases) {
                const bool same_size = c.from.right - c.from.left == c.to.right - c.to.left &&
                                       c.from.bottom - c.from.top == c.to.bottom - c.to.top;
                if (!same_size || (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8)) used.push_back(c);
            }
            std::vector<dest_t> on_gpu, on_cpu;
            for (const auto& c : used) on_gpu.push_back(make_dest(c, format));
            for (const auto& c : used) on_cpu.push_back(make_dest(c, format));
            draw_into(source);
            counts->downloads = counts->sampled = 0;
            for (size_t i = 0; i < used.size(); ++i)
                EXPECT_EQ(dev->StretchRect(source, &used[i].from, on_gpu[i].surface, &used[i].to, D3DTEXF_NONE),
                          D3D_OK);
            EXPECT_EQ(counts->downloads, 0) << "format " << format;
            EXPECT_EQ(counts->sampled, int(used.size())) << "format " << format;
            bring_back(source);
            counts->sampled = 0;
            for (size_t i = 0; i < used.size(); ++i)
                EXPECT_EQ(dev->StretchRect(source, &used[i].from, on_cpu[i].surface, &used[i].to, D3DTEXF_POINT),
                          D3D_OK);
            EXPECT_EQ(counts->sampled, 0);
            for (size_t i = 0; i < used.size(); ++i) {
                const auto gpu = bytes_of(on_gpu[i], used[i], format), cpu = bytes_of(on_cpu[i], used[i], format);
                EXPECT_EQ(gpu, cpu) << "format " << format << ", case " << i
                                    << (source == back ? ", from the back buffer" : ", from the texture");
                release(on_gpu[i]);
                release(on_cpu[i]);
            }
        }
    }
    ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
    alpha_surface->Release();
    with_alpha->Release();
    back->Release();
    EXPECT_EQ(dev->Release(), 0u);
}

// Effect passes between fixed-function draws in one frame: a small texture
// that fixed-function draws read from a page reads the same through an
// effect's sampler, and the draws after an effect pass use their own
// program, textures and samplers again; an effect sampler with no texture
// reads none. The effect's program swaps the colour channels round, so
// each quad shows which program drew it.
TEST_F(GLDevice, EffectPassesSampleSmallTexturesAmongFixedFunctionDraws) {
    constexpr const char* kRotate =
        "effect 1\n"
        "parameter texture Base\n"
        "technique Rotate\n"
        "  pass P0\n"
        "    vertex\n"
        "      out vec2 uv;\n"
        "      void main() { uv = a_tex0.xy; gl_Position = dv_screen(a_position); }\n"
        "    end\n"
        "    fragment\n"
        "      in vec2 uv;\n"
        "      void main() { vec4 c = texture(Base, uv); o_color = vec4(c.g, c.b, c.r, c.a); }\n"
        "    end\n"
        "  end\n"
        "end\n";
    constexpr const char* kHalve =
        "effect 1\n"
        "parameter texture Base\n"
        "technique Halve\n"
        "  pass P0\n"
        "    vertex\n"
        "      out vec2 uv;\n"
        "      void main() { uv = a_tex0.xy; gl_Position = dv_screen(a_position); }\n"
        "    end\n"
        "    fragment\n"
        "      in vec2 uv;\n"
        "      void main() { o_color = vec4(texture(Base, uv).rgb * 0.5, 1.0); }\n"
        "    end\n"
        "  end\n"
        "end\n";
    auto make_effect = [&](const char* text) {
        ID3DXEffect* e = nullptr;
        ID3DXBuffer* errors = nullptr;
        EXPECT_EQ(D3DXCreateEffect(device, text, UINT(std::strlen(text)), nullptr, nullptr, 0, nullptr, &e, &errors),
                  D3D_OK)
            << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors) errors->Release();
        return e;
    };
    auto solid = [&](D3DCOLOR c) { return texture(4, 4, std::vector<D3DCOLOR>(16, c)); };
    IDirect3DTexture9* red = solid(0xFFFF0000);
    IDirect3DTexture9* green = solid(0xFF00FF00);
    IDirect3DTexture9* blue = solid(0xFF0000FF);
    ID3DXEffect* rotate = make_effect(kRotate);
    ASSERT_NE(rotate, nullptr);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.0f, 0);
    auto fixed = [&](IDirect3DTexture9* t, float x, float y) {
        device->SetTexture(0, t);
        quad(x, y, x + 8, y + 8, 0xFFFFFFFF);
    };
    auto through = [&](ID3DXEffect* e, IDirect3DTexture9* t, float x, float y) {
        ASSERT_EQ(e->SetTexture("Base", t), D3D_OK);
        ASSERT_EQ(e->Begin(nullptr, 0), D3D_OK);
        ASSERT_EQ(e->BeginPass(0), D3D_OK);
        quad(x, y, x + 8, y + 8, 0xFFFFFFFF);
        e->EndPass();
        e->End();
    };
    // Quads of 8 x 8 pixels, left to right, eight a row.
    struct step_t {
        ID3DXEffect* effect;
        IDirect3DTexture9* texture;
        D3DCOLOR expected;
    };
    const step_t steps[] = {
        {nullptr, red, 0xFFFF0000},  {nullptr, green, 0xFF00FF00},  {rotate, red, 0xFF0000FF},
        {nullptr, green, 0xFF00FF00}, {rotate, green, 0xFFFF0000},  {nullptr, red, 0xFFFF0000},
        {rotate, green, 0xFFFF0000},  {nullptr, red, 0xFFFF0000},   {rotate, nullptr, 0xFF000000},
        {nullptr, blue, 0xFF0000FF},
    };
    const unsigned count = sizeof steps / sizeof steps[0];
    for (unsigned i = 0; i < count; ++i) {
        const float x = float(i % 8 * 8), y = float(i / 8 * 8);
        if (steps[i].effect) through(steps[i].effect, steps[i].texture, x, y);
        else fixed(steps[i].texture, x, y);
    }
    // An effect made after another is gone draws with its own program.
    rotate->Release();
    ID3DXEffect* halve = make_effect(kHalve);
    ASSERT_NE(halve, nullptr);
    through(halve, blue, 16, 8);
    fixed(green, 24, 8);
    halve->Release();
    device->SetTexture(0, nullptr);

    const rgba_image image = frame();
    for (unsigned i = 0; i < count; ++i) EXPECT_EQ(pixel(image, i % 8 * 8 + 4, i / 8 * 8 + 4), steps[i].expected) << i;
    EXPECT_EQ(pixel(image, 20, 12) & 0xFFFFFF00u, 0xFF000000u);
    EXPECT_NEAR(int(pixel(image, 20, 12) & 0xFF), 0x80, 1);
    EXPECT_EQ(pixel(image, 28, 12), 0xFF00FF00u);
    for (auto* t : {red, green, blue}) t->Release();
}

TEST_F(GLDevice, PreTransformedQuadsCoverThePixelsWhoseCentresTheyHold) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetTexture(0, nullptr);
    // Pixel centres sit on whole coordinates: (2, 2)-(6, 6) covers 2..5.
    quad(2, 2, 6, 6, 0xFFFFFFFF);
    // The half-pixel shift of the texture helpers: (9.5, 1.5)-(12.5, 3.5) covers 10..12 x 2..3.
    quad(9.5f, 1.5f, 12.5f, 3.5f, 0xFF00FF00);
    const rgba_image image = frame();
    for (unsigned y = 0; y < 8; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 5;
            EXPECT_EQ(pixel(image, x, y), inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
    }
    for (unsigned x = 8; x < 14; ++x) {
        EXPECT_EQ(pixel(image, x, 1), 0xFF000000u) << x;
        EXPECT_EQ(pixel(image, x, 2), x >= 10 && x <= 12 ? 0xFF00FF00u : 0xFF000000u) << x;
        EXPECT_EQ(pixel(image, x, 4), 0xFF000000u) << x;
    }
}

// The fill counts a screen's benchmark prints: a draw is full-screen when
// its rectangle on the target (pre-transformed, or through the matrices)
// covers a viewport of the screen's size, which the scissor rectangle may
// narrow; the area filled is in screens; nothing is counted while off.
TEST_F(GLDevice, FillCountsTellFullScreenDrawsClearsAndTheScreensFilled) {
    device->SetTexture(0, nullptr);
    platform::testing::d3d9_count_fills(true, 64, 64);
    (void)platform::testing::d3d9_take_fill_counts();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);           // no colour: not a fill
    const D3DRECT corner{0, 0, 8, 8};
    device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);   // part of it
    quad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);                      // full
    quad(0, 0, 32, 64, 0xFFFFFFFF);                                    // half
    const RECT left_half{0, 0, 32, 64};
    device->SetScissorRect(&left_half);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    quad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);                      // cut to half
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    // Through identity matrices: clip space spans the viewport.
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    for (const D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) device->SetTransform(t, &identity);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    const LVertex whole[4] = {{-1, 1, 0.5f, 0xFFFFFFFF, 0, 0}, {1, 1, 0.5f, 0xFFFFFFFF, 1, 0},
                              {-1, -1, 0.5f, 0xFFFFFFFF, 0, 1}, {1, -1, 0.5f, 0xFFFFFFFF, 1, 1}};
    const LVertex quarter[4] = {{0, 1, 0.5f, 0xFFFFFFFF, 0, 0}, {1, 1, 0.5f, 0xFFFFFFFF, 1, 0},
                                {0, 0, 0.5f, 0xFFFFFFFF, 0, 1}, {1, 0, 0.5f, 0xFFFFFFFF, 1, 1}};
    device->SetFVF(lvertex_fvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, whole, sizeof(LVertex)), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quarter, sizeof(LVertex)), D3D_OK);
    platform::testing::d3d9_fill_counts counts = platform::testing::d3d9_take_fill_counts();
    EXPECT_EQ(counts.clears, 1u);
    EXPECT_EQ(counts.draws, 5u);
    EXPECT_EQ(counts.full_screen, 2u);
    EXPECT_NEAR(counts.screens, 1.0 + 0.5 + 0.5 + 1.0 + 0.25, 0.05);
    EXPECT_NEAR(counts.covered, counts.screens, 1e-6) << "one quad a draw covers its extent";
    // A screen larger than the viewport: the same draw is no full-screen one.
    platform::testing::d3d9_count_fills(true, 128, 128);
    quad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
    counts = platform::testing::d3d9_take_fill_counts();
    EXPECT_EQ(counts.full_screen, 0u);
    EXPECT_NEAR(counts.screens, 0.25, 0.01);
    platform::testing::d3d9_count_fills(false);
    quad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
    counts = platform::testing::d3d9_take_fill_counts();
    EXPECT_EQ(counts.draws, 0u);
    EXPECT_EQ(counts.full_screen, 0u);
}

// What a draw's triangles cover, as against its extent: pieces of one draw
// that overlap count each time, listed or indexed; triangles are clipped to
// the viewport one by one, and what lies behind the eye covers nothing.
TEST_F(GLDevice, FillCountsAddUpTheTrianglesOfADraw) {
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    platform::testing::d3d9_count_fills(true, 64, 64);
    (void)platform::testing::d3d9_take_fill_counts();
    // Two quads over the whole viewport and one over its left half, a list of six triangles.
    auto corner = [](float x, float y) { return TVertex{x, y, 0, 1, 0xFFFFFFFF, 0, 0}; };
    std::vector<TVertex> listed;
    for (const float right : {64.0f, 64.0f, 32.0f}) {
        for (const TVertex& v : {corner(0, 0), corner(right, 0), corner(0, 64), corner(right, 0), corner(right, 64),
                                 corner(0, 64)})
            listed.push_back(v);
    }
    device->SetFVF(tvertex_fvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 6, listed.data(), sizeof(TVertex)), D3D_OK);
    platform::testing::d3d9_fill_counts counts = platform::testing::d3d9_take_fill_counts();
    EXPECT_NEAR(counts.screens, 1.0, 1e-6);
    EXPECT_NEAR(counts.covered, 2.5, 1e-6);
    // Indexed: the same four corners twice, one of them reaching past the viewport.
    const TVertex corners[4] = {corner(0, 0), corner(128, 0), corner(0, 64), corner(128, 64)};
    const uint16_t twice[12] = {0, 1, 2, 1, 3, 2, 0, 1, 2, 1, 3, 2};
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 4, twice, D3DFMT_INDEX16, corners,
                                             sizeof(TVertex)),
              D3D_OK);
    counts = platform::testing::d3d9_take_fill_counts();
    EXPECT_NEAR(counts.covered, 2.0, 1e-6);
    // Through a projection whose w is the depth: the quarter in front counts,
    // the triangle behind the eye counts nothing, though its extent reaches
    // the whole viewport.
    D3DMATRIX identity{}, projection{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    projection._11 = projection._22 = projection._33 = projection._34 = 1.0f;
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetFVF(lvertex_fvf);
    const LVertex quarter[4] = {{0, 1, 1, 0xFFFFFFFF, 0, 0}, {1, 1, 1, 0xFFFFFFFF, 1, 0},
                                {0, 0, 1, 0xFFFFFFFF, 0, 1}, {1, 0, 1, 0xFFFFFFFF, 1, 1}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quarter, sizeof(LVertex)), D3D_OK);
    const LVertex behind[3] = {{-1, 1, -1, 0xFFFFFFFF, 0, 0}, {1, 1, -1, 0xFFFFFFFF, 0, 0},
                               {-1, -1, -1, 0xFFFFFFFF, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, behind, sizeof(LVertex)), D3D_OK);
    counts = platform::testing::d3d9_take_fill_counts();
    platform::testing::d3d9_count_fills(false);
    EXPECT_NEAR(counts.screens, 0.25 + 1.0, 1e-6);
    EXPECT_NEAR(counts.covered, 0.25, 1e-6);
}

// What the cull mode turns away is not filled, so it is not counted: each
// draw's count is the share of the target its pixels light, under each cull
// mode, whether the triangles come as a strip (whose odd triangles run the
// other way round), as a list, pre-transformed or through the matrices.
TEST_F(GLDevice, FillCountsLeaveOutWhatTheCullModeTurnsAway) {
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    for (const D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) device->SetTransform(t, &identity);
    auto corner = [](float x, float y) { return TVertex{x, y, 0, 1, 0xFFFFFFFF, 0, 0}; };
    // The whole target as a strip: both triangles clockwise on the screen.
    const TVertex strip[4] = {corner(0, 0), corner(64, 0), corner(0, 64), corner(64, 64)};
    // The same through identity matrices (clip-space y up).
    const LVertex lit_strip[4] = {{-1, 1, 0.5f, 0xFFFFFFFF, 0, 0}, {1, 1, 0.5f, 0xFFFFFFFF, 0, 0},
                                  {-1, -1, 0.5f, 0xFFFFFFFF, 0, 0}, {1, -1, 0.5f, 0xFFFFFFFF, 0, 0}};
    // A clockwise eighth at the top left and a counter-clockwise half at the
    // bottom right, apart.
    const TVertex listed[6] = {corner(0, 0), corner(32, 0), corner(0, 32), corner(0, 64), corner(64, 64), corner(64, 0)};
    struct Case {
        const char* what;
        DWORD cull;
        double strip, listed;  // screens
    };
    const Case cases[] = {
        {"no culling", D3DCULL_NONE, 1.0, 0.625},
        {"counter-clockwise culled", D3DCULL_CCW, 1.0, 0.125},
        {"clockwise culled", D3DCULL_CW, 0.0, 0.5},
    };
    platform::testing::d3d9_count_fills(true, 64, 64);
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        auto measure = [&](auto draw) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            (void)platform::testing::d3d9_take_fill_counts();
            draw();
            const double covered = platform::testing::d3d9_take_fill_counts().covered;
            const rgba_image image = frame();
            size_t on = 0;
            for (unsigned y = 0; y < 64; ++y)
                for (unsigned x = 0; x < 64; ++x) on += pixel(image, x, y) == 0xFFFFFFFFu;
            return std::pair{covered, double(on) / (64.0 * 64.0)};
        };
        const auto [strip_count, strip_lit] = measure([&] {
            device->SetFVF(tvertex_fvf);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(TVertex)), D3D_OK);
        });
        EXPECT_NEAR(strip_count, c.strip, 1e-6) << c.what;
        EXPECT_NEAR(strip_lit, c.strip, 0.03) << c.what;
        const auto [lit_count, lit_lit] = measure([&] {
            device->SetFVF(lvertex_fvf);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, lit_strip, sizeof(LVertex)), D3D_OK);
        });
        EXPECT_NEAR(lit_count, c.strip, 1e-6) << c.what << ", through the matrices";
        EXPECT_NEAR(lit_lit, c.strip, 0.03) << c.what << ", through the matrices";
        const auto [listed_count, listed_lit] = measure([&] {
            device->SetFVF(tvertex_fvf);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, listed, sizeof(TVertex)), D3D_OK);
        });
        EXPECT_NEAR(listed_count, c.listed, 1e-6) << c.what << ", listed";
        EXPECT_NEAR(listed_lit, c.listed, 0.03) << c.what << ", listed";
    }
    platform::testing::d3d9_count_fills(false);
}

TEST_F(GLDevice, TransformedGeometryFollowsRowVectorsAndClockwiseFronts) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    D3DXMATRIX identity, world;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    // Moved right by half the screen with the translation in the fourth row.
    D3DXMatrixTranslation(&world, 0.5f, 0.0f, 0.0f);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetFVF(lvertex_fvf);
    // Clockwise on the screen (y up in clip space): drawn with the default
    // culling of counter-clockwise faces.
    const LVertex clockwise[3] = {{-0.5f, 0.5f, 0.5f, 0xFFFF0000, 0, 0}, {0.5f, 0.5f, 0.5f, 0xFFFF0000, 0, 0},
                                  {-0.5f, -0.5f, 0.5f, 0xFFFF0000, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(LVertex)), D3D_OK);
    const LVertex counter[3] = {{-0.5f, -0.5f, 0.5f, 0xFF00FF00, 0, 0}, {0.5f, -0.5f, 0.5f, 0xFF00FF00, 0, 0},
                                {0.5f, 0.5f, 0.5f, 0xFF00FF00, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof(LVertex)), D3D_OK);
    rgba_image image = frame();
    // Clip (0, 0.25) after the move lands at the top-left part of the right half.
    EXPECT_EQ(pixel(image, 34, 20), 0xFFFF0000u);
    EXPECT_EQ(pixel(image, 2, 20), 0xFF000000u) << "nothing left of the moved triangle";
    EXPECT_EQ(pixel(image, 56, 40), 0xFF000000u) << "the counter-clockwise triangle is culled";

    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof(LVertex)), D3D_OK);
    image = frame();
    EXPECT_EQ(pixel(image, 56, 40), 0xFF00FF00u);

    // Depth: a farther triangle behind the red one does not show.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const LVertex behind[3] = {{-0.5f, 0.5f, 0.9f, 0xFF0000FF, 0, 0}, {0.5f, 0.5f, 0.9f, 0xFF0000FF, 0, 0},
                               {-0.5f, -0.5f, 0.9f, 0xFF0000FF, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, behind, sizeof(LVertex)), D3D_OK);
    EXPECT_EQ(pixel(frame(), 34, 20), 0xFFFF0000u);
}

TEST_F(GLDevice, AUserClipPlaneCutsTransformedDrawsInWorldSpace) {
    D3DXMATRIX identity, world;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    // The quad spans world x from -0.75 to 0.75 after a move of 0.25.
    D3DXMatrixTranslation(&world, 0.25f, 0.0f, 0.0f);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const LVertex quad_vertices[4] = {{-1.0f, 1.0f, 0.5f, 0xFFFF0000, 0, 0}, {0.5f, 1.0f, 0.5f, 0xFFFF0000, 0, 0},
                                      {-1.0f, -1.0f, 0.5f, 0xFFFF0000, 0, 0}, {0.5f, -1.0f, 0.5f, 0xFFFF0000, 0, 0}};
    auto draw = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetFVF(lvertex_fvf);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad_vertices, sizeof(LVertex)), D3D_OK);
        return frame();
    };
    // Keeps world x >= 0: the screen's right half (x 32 on) of what is drawn.
    const float keep_right[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(device->SetClipPlane(0, keep_right), D3D_OK);
    // An enabled plane 2 that keeps everything: each enabled plane counts alone.
    const float keep_all[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_EQ(device->SetClipPlane(2, keep_all), D3D_OK);

    rgba_image image = draw();
    EXPECT_EQ(pixel(image, 20, 32), 0xFFFF0000u) << "no plane enabled yet";
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0 | D3DCLIPPLANE2);
    image = draw();
    EXPECT_EQ(pixel(image, 20, 32), 0xFF000000u) << "left of the plane";
    EXPECT_EQ(pixel(image, 30, 32), 0xFF000000u);
    EXPECT_EQ(pixel(image, 33, 32), 0xFFFF0000u) << "right of the plane";
    EXPECT_EQ(pixel(image, 54, 10), 0xFFFF0000u);
    EXPECT_EQ(pixel(image, 60, 10), 0xFF000000u) << "past the quad";

    // Pre-transformed vertices are not clipped.
    quad(0, 0, 16, 16, 0xFF00FF00);
    EXPECT_EQ(pixel(frame(), 8, 8), 0xFF00FF00u);

    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    EXPECT_EQ(pixel(draw(), 20, 32), 0xFFFF0000u) << "the plane is off again";
}

TEST_F(GLDevice, TexelsTravelToTheGpuAndBack) {
    // A texture written through LockRect draws texel for texel with point sampling.
    std::vector<D3DCOLOR> texels(4 * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | D3DCOLOR(i * 0x0F0E0D);
    IDirect3DTexture9* t = texture(4, 4, texels);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetTexture(0, t);
    quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    rgba_image image = frame();
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) EXPECT_EQ(pixel(image, x, y), texels[y * 4 + x]) << x << "," << y;

    // Changing the texels after a draw uploads them again.
    D3DLOCKED_RECT r{};
    ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
    *static_cast<D3DCOLOR*>(r.pBits) = 0xFFABCDEF;
    t->UnlockRect(0);
    quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    EXPECT_EQ(pixel(frame(), 0, 0), 0xFFABCDEFu);

    // Drawing into a render-target texture, then reading it on the CPU.
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr, *back = nullptr;
    target->GetSurfaceLevel(0, &level);
    device->GetRenderTarget(0, &back);
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    device->SetDepthStencilSurface(nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010, 1.0f, 0);
    device->SetTexture(0, nullptr);
    quad(4, 0, 8, 8, 0xFF00FF00);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_EQ(device->GetRenderTargetData(level, copy), D3D_OK);
    ASSERT_EQ(copy->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* row = static_cast<const D3DCOLOR*>(r.pBits);
    EXPECT_EQ(row[0], 0x80402010u);
    EXPECT_EQ(row[4], 0xFF00FF00u);
    copy->UnlockRect();

    // The drawn texture samples as what was drawn.
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    device->SetTexture(0, target);
    quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF);
    image = frame();
    EXPECT_EQ(pixel(image, 1, 1), 0xFF402010u) << "X8R8G8B8 back buffer";
    EXPECT_EQ(pixel(image, 6, 1), 0xFF00FF00u);
    device->SetTexture(0, nullptr);

    for (IUnknown* o : {static_cast<IUnknown*>(copy), static_cast<IUnknown*>(back), static_cast<IUnknown*>(level)})
        o->Release();
    target->Release();
    t->Release();
}

// A render target nothing was written to goes to the GPU as zeros without
// texels of its own in memory, a band of rows at a time: a clear of part of
// it keeps zeros around the cleared rectangle in the first and the last band.
TEST_F(GLDevice, ANeverWrittenRenderTargetIsZerosInEveryBand) {
    constexpr UINT edge = 300;  // 1,200-byte rows: more than one band
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(edge, edge, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    target->GetSurfaceLevel(0, &level);
    device->GetRenderTarget(0, &back);
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    device->SetDepthStencilSurface(nullptr);
    const D3DRECT middle{100, 140, 200, 160};
    ASSERT_EQ(device->Clear(1, &middle, D3DCLEAR_TARGET, 0x80402010, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(edge, edge, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    ASSERT_EQ(device->GetRenderTargetData(level, copy), D3D_OK);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(copy->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto at = [&](unsigned x, unsigned y) {
        return reinterpret_cast<const D3DCOLOR*>(static_cast<const uint8_t*>(r.pBits) + size_t{y} * r.Pitch)[x];
    };
    for (const auto& [x, y] : {std::pair{0u, 0u}, {299u, 0u}, {150u, 139u}, {99u, 150u}, {200u, 150u}, {150u, 160u},
                               {0u, 299u}, {299u, 299u}})
        EXPECT_EQ(at(x, y), 0u) << x << "," << y;
    EXPECT_EQ(at(100, 140), 0x80402010u);
    EXPECT_EQ(at(199, 159), 0x80402010u);
    copy->UnlockRect();

    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    for (IUnknown* o : {static_cast<IUnknown*>(copy), static_cast<IUnknown*>(back), static_cast<IUnknown*>(level)})
        o->Release();
    target->Release();
}

TEST_F(GLDevice, ResetDropsVideoTexturesAndDrawingGoesOn) {
    std::vector<D3DCOLOR> red(4, 0xFFFF0000);
    IDirect3DTexture9* managed = texture(2, 2, red, D3DPOOL_MANAGED);
    IDirect3DTexture9* video = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &video, nullptr),
              D3D_OK);
    device->SetTexture(0, managed);
    quad(0, 0, 4, 4, 0xFFFFFFFF);

    platform::testing::d3d9_lose_device(device);
    platform::testing::d3d9_restore_device(device);
    D3DPRESENT_PARAMETERS p = windowed_parameters(32, 16);
    ASSERT_EQ(device->ResetEx(&p, nullptr), D3D_OK);
    EXPECT_EQ(platform::testing::d3d9_live_default_pool(device), 1u) << "the owner still holds it";
    video->Release();
    EXPECT_EQ(platform::testing::d3d9_live_default_pool(device), 0u);

    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTexture(0, managed);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    quad(0, 0, 4, 4, 0xFFFFFFFF);
    const rgba_image image = frame();
    EXPECT_EQ(image.width, 32u);
    EXPECT_EQ(pixel(image, 1, 1), 0xFFFF0000u) << "the managed texture kept its texels";
    device->SetTexture(0, nullptr);
    managed->Release();
}

TEST_F(GLDevice, LightingAndFogFollowTheFixedFunctionFormulas) {
    struct NVertex {
        float x, y, z, nx, ny, nz;
    };
    const NVertex v[4] = {{-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1},
                          {1, -1, 0.5f, 0, 0, -1}};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (auto t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) device->SetTransform(t, &identity);
    device->SetTexture(0, nullptr);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    D3DMATERIAL9 material{};
    material.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    device->SetMaterial(&material);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};  // into the screen, onto the quad facing the viewer
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    auto draw = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(NVertex)), D3D_OK);
    };
    auto near = [](D3DCOLOR a, D3DCOLOR b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
        return true;
    };
    draw();
    D3DCOLOR c = pixel(frame(), 32, 32);
    EXPECT_TRUE(near(c, 0xFFFF8040)) << std::hex << c;

    // At 60 degrees the light brings half; the global ambient adds to it.
    light.Direction = {0, std::sin(1.0471976f), std::cos(1.0471976f)};
    device->SetLight(0, &light);
    material.Ambient = {1, 1, 1, 1};
    device->SetMaterial(&material);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    draw();
    c = pixel(frame(), 32, 32);
    EXPECT_TRUE(near(c, 0xFFA06040)) << std::hex << c;

    // Linear vertex fog at half the way from start to end: half the fog colour.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
    const float start = 0.0f, end = 1.0f;
    device->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(start));
    device->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(end));
    draw();
    c = pixel(frame(), 32, 32);
    EXPECT_TRUE(near(c, 0xFFFF8080)) << std::hex << c;
}

// A specular colour of zero adds nothing, so the device may leave the
// highlight out: the pixels with the specular state on are those with it off,
// lit or not; a material or vertex specular colour still brings its highlight.
TEST_F(GLDevice, ASpecularColourOfZeroAddsNothing) {
    struct NVertex {
        float x, y, z, nx, ny, nz;
        D3DCOLOR diffuse, specular;
        float u, v;
    };
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
    auto corners = [](D3DCOLOR specular) {
        std::array<NVertex, 4> v{{{-1, 1, 0.5f, 0, 0, -1, 0xC0806040, specular, 0, 0},
                                  {1, 1, 0.5f, 0, 0, -1, 0xC0806040, specular, 1, 0},
                                  {-1, -1, 0.5f, 0, 0, -1, 0xC0806040, specular, 0, 1},
                                  {1, -1, 0.5f, 0, 0, -1, 0xC0806040, specular, 1, 1}}};
        return v;
    };
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (auto t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) device->SetTransform(t, &identity);
    std::vector<D3DCOLOR> texels(16 * 16);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | D3DCOLOR(i * 0x010305u);
    IDirect3DTexture9* t = texture(16, 16, texels);
    device->SetTexture(0, t);
    device->SetFVF(fvf);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.5f, 0.5f, 0.5f, 1};
    light.Specular = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};  // straight at the viewer's side of the quad: the full highlight
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    material.Power = 4.0f;
    auto draw = [&](bool lit, bool specular, const D3DMATERIAL9& m, D3DCOLOR vertex_specular) {
        device->SetMaterial(&m);
        device->SetRenderState(D3DRS_LIGHTING, lit);
        device->SetRenderState(D3DRS_SPECULARENABLE, specular);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
        const auto v = corners(vertex_specular);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v.data(), sizeof(NVertex)), D3D_OK);
        return frame().pixels;
    };
    // Lit, with the material as the specular source: zero material specular.
    device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    EXPECT_EQ(draw(true, true, material, 0xFF808080), draw(true, false, material, 0xFF808080));
    D3DMATERIAL9 shiny = material;
    shiny.Specular = {0.5f, 0.25f, 0.0f, 1.0f};
    EXPECT_NE(draw(true, true, shiny, 0), draw(true, false, shiny, 0));
    // Lit, with the vertices' specular colour as the source: their colour counts.
    device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2);
    EXPECT_NE(draw(true, true, material, 0xFF808080), draw(true, false, material, 0xFF808080));
    device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    EXPECT_EQ(draw(true, true, material, 0xFF808080), draw(true, false, material, 0xFF808080));
    // Unlit, the vertices' specular colour is added as it is.
    EXPECT_NE(draw(false, true, material, 0xFF404040), draw(false, false, material, 0xFF404040));
    EXPECT_EQ(draw(false, true, material, 0), draw(false, false, material, 0));
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1);  // no specular component
    struct PVertex {
        float x, y, z, nx, ny, nz;
        D3DCOLOR diffuse;
        float u, v;
    };
    const PVertex plain[4] = {{-1, 1, 0.5f, 0, 0, -1, 0xC0806040, 0, 0},
                              {1, 1, 0.5f, 0, 0, -1, 0xC0806040, 1, 0},
                              {-1, -1, 0.5f, 0, 0, -1, 0xC0806040, 0, 1},
                              {1, -1, 0.5f, 0, 0, -1, 0xC0806040, 1, 1}};
    auto draw_plain = [&](bool specular) {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_SPECULARENABLE, specular);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, plain, sizeof(PVertex)), D3D_OK);
        return frame().pixels;
    };
    EXPECT_EQ(draw_plain(true), draw_plain(false));
    device->SetTexture(0, nullptr);
    t->Release();
}

// ---- golden image ----

TEST_F(GLDevice, FixedFunctionStatesMatchTheGoldenImage) {
    make_device(128, 96);
    // A 8 x 8 checker of opaque white and half-transparent orange, with a
    // transparent corner texel for the alpha test.
    std::vector<D3DCOLOR> checker(64);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) checker[y * 8 + x] = ((x ^ y) & 1) ? 0x80FF8000 : 0xFFFFFFFF;
    checker[0] = 0x00000000;
    IDirect3DTexture9* t = texture(8, 8, checker);

    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    device->SetTexture(0, t);

    // 1. Colour-modulated, point sampled, opaque.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    quad(4, 4, 36, 36, 0xFF40FF40);

    // 2. Alpha-blended with a linear filter over the first, vertex colours varying.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    {
        const TVertex v[4] = {{20, 20, 0, 1, 0xFFFFFFFF, 0, 0}, {60, 20, 0, 1, 0x80FF0000, 1, 0},
                              {20, 60, 0, 1, 0x800000FF, 0, 1}, {60, 60, 0, 1, 0x40FFFF00, 1, 1}};
        device->SetFVF(tvertex_fvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex)), D3D_OK);
    }

    // 3. Additive, colour from the texture factor, wrapped coordinates.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF3060C0);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    quad(70, 6, 122, 30, 0xFFFFFFFF, 0, 0, 3, 1.5f);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);

    // 4. Alpha test only (no blend): texels at or below half alpha drop out.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    quad(70, 40, 102, 72, 0xFFFFFFFF);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);

    // 5. Transformed and rotated, blended with clamped coordinates and a
    //    second stage adding the diffuse colour.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    D3DXMATRIX world, view, projection;
    D3DXMatrixRotationZ(&world, 0.5f);
    D3DXVECTOR3 eye(0, 0, -3), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 128.0f / 96.0f, 0.1f, 10.0f);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    {
        const LVertex v[4] = {{-0.4f, 0.4f, 0, 0xFF000040, -0.25f, -0.25f},
                              {0.4f, 0.4f, 0, 0xFF400000, 1.25f, -0.25f},
                              {-0.4f, -0.4f, 0, 0xFF004000, -0.25f, 1.25f},
                              {0.4f, -0.4f, 0, 0xFF404040, 1.25f, 1.25f}};
        device->SetFVF(lvertex_fvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LVertex)), D3D_OK);
    }
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);

    // 6. Untextured: the vertex colours alone, half transparent.
    device->SetTexture(0, nullptr);
    quad(4, 70, 60, 90, 0x80FFFFFF);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    expect_like_golden(frame(), "d3d9_fixed_function.png");
    t->Release();
}


// What an effect reads beyond plain 2D textures: a float array set as one
// run of floats, the tangent and binormal of a vertex declaration, a cube
// texture, shared stage text and the device's fog colour. Each quarter of
// the quad shows one of them.
TEST_F(GLDevice, EffectsReadArraysTangentFramesCubesAndTheFogColour) {
    constexpr const char* kText =
        "effect 1\n"
        "parameter float4[3] Colours\n"
        "parameter texturecube Sky\n"
        "common vertex\n"
        "  out vec3 frame_t;\n"
        "  out vec3 frame_b;\n"
        "end\n"
        "common fragment\n"
        "  in vec3 frame_t;\n"
        "  in vec3 frame_b;\n"
        "  in vec2 at;\n"
        "end\n"
        "technique Show\n"
        "  pass P0\n"
        "    vertex\n"
        "      out vec2 at;\n"
        "      void main() {\n"
        "        frame_t = a_tangent; frame_b = a_binormal; at = a_tex0.xy;\n"
        "        gl_Position = dv_screen(a_position);\n"
        "      }\n"
        "    end\n"
        "    fragment\n"
        "      void main() {\n"
        "        if (at.x < 0.5 && at.y < 0.5) o_color = Colours[2];\n"
        "        else if (at.y < 0.5) o_color = vec4(frame_t, 1.0);\n"
        "        else if (at.x < 0.5) o_color = vec4(frame_b * dv_fog_color.a, 1.0) + vec4(dv_fog_color.rgb, 0.0);\n"
        "        else o_color = texture(Sky, vec3(1.0, 0.0, 0.0));\n"
        "      }\n"
        "    end\n"
        "  end\n"
        "end\n";
    ID3DXEffect* e = nullptr;
    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3DXCreateEffect(device, kText, UINT(std::strlen(kText)), nullptr, nullptr, 0, nullptr, &e, &errors),
              D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (errors) errors->Release();
    const float colours[12] = {0, 0, 0, 0, 0, 0, 0, 0, 1.0f, 0.0f, 1.0f, 1.0f};
    ASSERT_EQ(e->SetValue("Colours", colours, sizeof colours), D3D_OK);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    for (UINT face = 0; face < 6; ++face) {
        D3DLOCKED_RECT r{};
        ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &r, nullptr, 0), D3D_OK);
        for (int y = 0; y < 2; ++y) {
            auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch);
            row[0] = row[1] = face == 0 ? 0xFF00FFFFu : 0xFF000000u;  // +x cyan
        }
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }
    ASSERT_EQ(e->SetTexture("Sky", cube), D3D_OK);

    struct vertex_t {
        float x, y, z, rhw;
        float u, v;
        float tangent[3], binormal[3];
    };
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 24, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
        {0, 36, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    const vertex_t v[4] = {{0, 0, 0, 1, 0, 0, {1, 0, 0}, {0, 0, 1}}, {32, 0, 0, 1, 1, 0, {1, 0, 0}, {0, 0, 1}},
                           {0, 32, 0, 1, 0, 1, {1, 0, 0}, {0, 0, 1}}, {32, 32, 0, 1, 1, 1, {1, 0, 0}, {0, 0, 1}}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.0f, 0);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF800000);
    device->SetVertexDeclaration(declaration);
    ASSERT_EQ(e->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(vertex_t)), D3D_OK);
    e->EndPass();
    e->End();
    device->SetVertexDeclaration(nullptr);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    const rgba_image image = frame();
    EXPECT_EQ(pixel(image, 8, 8), 0xFFFF00FFu);    // the array's third element
    EXPECT_EQ(pixel(image, 24, 8), 0xFFFF0000u);   // the tangent
    EXPECT_EQ(pixel(image, 8, 24), 0xFF8000FFu);   // the binormal, plus the fog colour while fog is on
    EXPECT_EQ(pixel(image, 24, 24), 0xFF00FFFFu);  // the cube's +x face
    declaration->Release();
    e->Release();
    cube->Release();
}

}  // namespace
