/*
 * Checks a white full-screen flash that fades with the camp's running time and then removes
 * itself. The flash is held in two places: the camp owns it as a node, and the global top-level
 * draw list keeps its address beside a draw function. The tests step it with advance, read its
 * alpha and colour, and watch its list entry appear, sort by order and go dead. The last test
 * draws it on a real device, comparing the device state around the draw and then the pixels. Shell
 * state is global, so both fixtures reset it before and after a test.
 */
#include "camp/solid_flash.h"

#include "app/shell_state.h"
#include "camp_fixture.h"
#include "device/d3d_app.h"
#include "engine/graphic_services.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "ui/frame_appearance.h"

#include <gtest/gtest.h>

#include <vector>

namespace dunvel::camp::testing {
namespace solid_flash_test {

void advance(solid_flash_t& flash, double dt, bool running = true) {
    advance_info info;
    info.dt = dt;
    info.running = running ? 1 : 0;
    flash.advance(info);
}

// Draws the live entries of the top-level list in order, as the frame does.
void draw_toplevel_list() {
    // An entry whose object is gone keeps its place with a null draw function, so calling it
    // unchecked would crash.
    for (const TopLevelDrawEntry& e : TopLevelDrawList())
        if (e.draw) e.draw(e.object);
}

// The list stores the address of the has_toplevel_draw_t base, which may differ from the address
// of the whole flash. The cast to that base must therefore come before the one to void*, or the
// comparison could fail.
void* entry_object(const solid_flash_t& flash) {
    return static_cast<void*>(static_cast<has_toplevel_draw_t*>(const_cast<solid_flash_t*>(&flash)));
}

class solid_flash_fixture : public camp_fixture {
protected:
    void SetUp() override {
        camp_fixture::SetUp();
        ResetShellState();
    }
    // The camp ends before the reset, so whatever its end still changes in the shell state is
    // wiped too.
    void TearDown() override {
        camp_fixture::TearDown();
        ResetShellState();
    }
};

TEST_F(solid_flash_fixture, FadesOverHalfASecondOfRunningTimeAndLeavesAtTheEnd) {
    system_t* system = open_camp();
    ASSERT_NE(system, nullptr);
    std::weak_ptr<solid_flash_t> weak = make_solid_flash(*system);
    // This extra reference lets the test read the flash after the camp has dropped it. It has to
    // be released before the weak pointer can expire.
    std::shared_ptr<solid_flash_t> flash = weak.lock();
    ASSERT_TRUE(flash);
    EXPECT_TRUE(flash->owner()) << "the camp keeps it";
    ASSERT_EQ(TopLevelDrawList().size(), 1u);
    EXPECT_EQ(TopLevelDrawList().front().order, 0);
    EXPECT_EQ(TopLevelDrawList().front().object, entry_object(*flash));
    EXPECT_EQ(TopLevelDrawList().front().draw, &has_toplevel_draw_t::trampoline);

    struct step_t {
        double dt;
        bool running;
        int32_t alpha;
    };
    // The steps add up: running time is 0, 0.25, 0.25 and 0.45 s, and alpha is 255 x (1 - time /
    // 0.5), cut to a whole number. The full second in the third step counts for nothing because
    // running is false.
    const step_t steps[] = {
        {0.0, true, 255},
        {0.25, true, 127},  // 255 x 0.5 = 127.5, truncated
        {1.0, false, 127},  // a held camp holds the flash
        {0.2, true, 25},    // 255 x 0.1 = 25.5
    };
    for (const step_t& s : steps) {
        advance(*flash, s.dt, s.running);
        EXPECT_EQ(flash->alpha(), s.alpha) << s.dt;
    }
    // Alpha 25 is 0x19 in the top byte, over white.
    EXPECT_EQ(flash->draw_colour(), 0x19FFFFFFu);
    // Drawn past its time before it could leave: clamped, never negative.
    const double at = flash->elapsed;
    // Set by hand, because advancing this far would remove the flash. Unclamped, 255 x (1 - 0.6 /
    // 0.5) would be -51. The old time is put back so that the next step starts from 0.45 s.
    flash->elapsed = 0.6;
    EXPECT_EQ(flash->alpha(), 0);
    flash->elapsed = at;

    // The sub-step that reaches 0.5 s removes it; its entry goes dead with it.
    advance(*flash, 0.05);
    // The camp has let go, yet the object lives on through the test's own pointer until the reset
    // below.
    EXPECT_FALSE(flash->owner());
    flash.reset();
    EXPECT_TRUE(weak.expired());
    ASSERT_EQ(TopLevelDrawList().size(), 1u);
    EXPECT_EQ(TopLevelDrawList().front().draw, nullptr) << "not drawn again";
}

struct marker_t final : has_toplevel_draw_t {
    void draw_toplevel() override {}
};

TEST_F(solid_flash_fixture, FlashesFollowEarlierEntriesOfTheirOrderOlderFirst) {
    system_t* system = open_camp();
    ASSERT_NE(system, nullptr);
    marker_t below, above;
    // The higher order is enrolled first, so the expected list can come from sorting by order and
    // not from the sequence of calls.
    has_toplevel_draw_t::enroll(&above, 1);
    has_toplevel_draw_t::enroll(&below, -1);
    std::vector<void*> expected = {static_cast<has_toplevel_draw_t*>(&below)};
    // The returned pointer is dropped at the end of the statement; the camp's ownership keeps the
    // flash alive and its address valid for the comparison.
    expected.push_back(entry_object(*make_solid_flash(*system)));
    expected.push_back(entry_object(*make_solid_flash(*system)));
    expected.push_back(static_cast<has_toplevel_draw_t*>(&above));
    std::vector<void*> order;
    for (const TopLevelDrawEntry& e : TopLevelDrawList()) order.push_back(e.object);
    EXPECT_EQ(order, expected) << "the older flash is drawn first";

    // The camp's end takes both flashes along.
    camp_process().release_body();
    int live = 0;
    // Dead entries may remain in the list, so its size would not tell how many objects are still
    // drawn.
    for (const TopLevelDrawEntry& e : TopLevelDrawList()) live += e.draw != nullptr;
    EXPECT_EQ(live, 2) << "only the two markers";
    // The markers are locals and the list holds bare addresses, so they must leave it before the
    // test returns.
    EXPECT_TRUE(has_toplevel_draw_t::unregister(&above));
    EXPECT_TRUE(has_toplevel_draw_t::unregister(&below));
}

// ---- pixels

class quiet_facility_t final : public facilitator_t {
public:
    void make_status_viewer(std::shared_ptr<status_view_t>&, system_t&) override {}
    void make_money_viewer(std::shared_ptr<void>&, system_t&) override {}
    void make_balloon_viewer(std::shared_ptr<balloon_view_t>&, system_t&) override {}
    void open(system_t&) override {}
};

// Every render state, stage-0 texture stage and sampler state, the vertex
// format and the bound texture, each with the device's answer.
std::vector<int64_t> device_states(IDirect3DDevice9* d) {
    std::vector<int64_t> out;
    DWORD value = 0;
    // Walks the plain number range, including numbers that name no state; the device's answer to
    // those is recorded as well.
    for (DWORD s = D3DRS_ZENABLE; s <= D3DRS_BLENDOPALPHA; ++s) {
        value = 0;
        // The result code goes in the upper 32 bits and the value in the lower, so a query that
        // starts to fail shows as a difference too. The value is zeroed first so that a failing
        // call can't carry over the previous one.
        out.push_back(int64_t(d->GetRenderState(D3DRENDERSTATETYPE(s), &value)) * 0x100000000LL + value);
    }
    for (DWORD s = D3DTSS_COLOROP; s <= D3DTSS_CONSTANT; ++s) {
        value = 0;
        out.push_back(int64_t(d->GetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(s), &value)) * 0x100000000LL + value);
    }
    for (DWORD s = D3DSAMP_ADDRESSU; s <= D3DSAMP_DMAPOFFSET; ++s) {
        value = 0;
        out.push_back(int64_t(d->GetSamplerState(0, D3DSAMPLERSTATETYPE(s), &value)) * 0x100000000LL + value);
    }
    value = 0;
    out.push_back(int64_t(d->GetFVF(&value)) * 0x100000000LL + value);
    IDirect3DBaseTexture9* texture = nullptr;
    (void)d->GetTexture(0, &texture);
    out.push_back(int64_t(reinterpret_cast<intptr_t>(texture)));
    // GetTexture adds a reference that must be given back; the address has been recorded just as a
    // number to compare.
    if (texture) texture->Release();
    return out;
}

class solid_flash_pixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ResetShellState();
        ASSERT_TRUE(testing_support::make_pixel_device(1280, 720, false));
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, when no device was made.
        if (!D3DApp::instance()) return;
        // Camp and frame images go before the device, so what they hold of it is released while it
        // still exists.
        if (system) suicider::clear(system->keep_alive());
        system.reset();
        ResetShellState();
        menu2::ResetFrameImages();
        D3DApp::Destroy();
        graphic_services::reset();
    }

    std::shared_ptr<system_t> system;
};

TEST_F(solid_flash_pixels, HalfFadedWhiteOverTheWholeScreenWithTheDeviceLeftAsItWas) {
    system = make_system(std::make_shared<quiet_facility_t>(), make_camp_io());
    ASSERT_TRUE(system);
    const std::shared_ptr<solid_flash_t> flash = make_solid_flash(*system);
    advance(*flash, 0.25);
    ASSERT_EQ(flash->alpha(), 127);

    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF304050, 1.0f, 0);
    d->BeginScene();
    // Taken inside the scene, directly around the draw, so a difference can come from the flash
    // alone and not from Clear or BeginScene.
    const std::vector<int64_t> before = device_states(d);
    draw_toplevel_list();
    const std::vector<int64_t> after = device_states(d);
    d->EndScene();
    EXPECT_EQ(before, after);

    const platform::testing::rgba_image image = platform::testing::d3d9_read_render_target(d);
    ASSERT_EQ(image.width, 1280u);
    ASSERT_EQ(image.height, 720u);
    // 255 x 127/255 + background x 128/255 at every corner and the centre.
    const std::pair<unsigned, unsigned> points[] = {{0, 0}, {1279, 0}, {640, 360}, {0, 719}, {1279, 719}};
    for (const auto& [x, y] : points) {
        const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
        // The background 0x304050 is 48, 64, 80. Red: 127 + 48 x 128/255 = 151; green: 127 + 32 =
        // 159; blue: 127 + 40 = 167. The margin of 3 allows for the device's rounding.
        EXPECT_NEAR(p[0], 151, 3) << x << "," << y;
        EXPECT_NEAR(p[1], 159, 3) << x << "," << y;
        EXPECT_NEAR(p[2], 167, 3) << x << "," << y;
    }
    testing_support::expect_like_golden(image, "camp_solid_flash.png");
}

}  // namespace solid_flash_test
}  // namespace dunvel::camp::testing
