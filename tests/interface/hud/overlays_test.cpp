// The full-screen overlays: the scope's fades and hole layout, the HUD fade
// with its hide token, the darkness's light slot and ambient colour, the
// pulsing alert and silence images with their sounds, and the miasma's
// configured strength.
#include "hud_fixture.h"

#include "engine/has_3d.h"
#include "interface/hud/sound_release.h"

#include <gtest/gtest.h>

#include <limits>

namespace overlays_test {

using namespace dunvel;
using namespace dunvel::Interface;
using namespace dunvel::screen_testing;

// Each test asks the cockpit for an overlay, advances time in fixed steps and reads the overlay's
// fields. The overlays are watched through weak pointers, so a test can see one end without
// keeping it alive itself.
struct overlays : hud_fixture {
    // Runs before hud_fixture is torn down, so core still exists here. The nodes are cleared
    // first, so whatever sound or mute state they leave behind is wiped by the two resets and does
    // not reach the next test.
    ~overlays() override {
        suicider::clear(core->keep_alive());
        reset_deferred_sounds();
        reset_volume_limits();
    }
    void steps(int n, double dt = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i) step(dt);
    }
    // The darkness tests set the ambient colour of both views to one value, then check the lights
    // and the ambient in this one, the current view.
    FieldViewSettings& scene() { return core->three_d()->implement_raw->view->current; }
    FieldViewSettings& base() { return core->three_d()->implement_raw->view->loaded; }
};

// A fade of 1/3 s is 20 steps of 1/60 s, so 10 steps give 0.5. The scope does not own its target:
// dropping the target is what starts the fade out.
TEST_F(overlays, ScopeFadesInWithATargetAndOutWithout) {
    auto target = std::make_shared<int>(0);
    cockpit().scope(1, target, false);
    const std::weak_ptr<scope_t> scope = cockpit().scope_node;
    EXPECT_EQ(scope.lock()->opacity, 0.0);
    steps(10);
    EXPECT_NEAR(scope.lock()->opacity, 0.5, 1e-9);
    // One step more than the 20 needed, so rounding in the summed times cannot leave the opacity
    // just below the exact 1.0 compared here.
    steps(11);
    EXPECT_EQ(scope.lock()->opacity, 1.0) << "in over 1/3 s";
    target.reset();
    // 19 of 20 steps leave 1 - 19/20 = 0.05. Two more pass the end, and the node is removed.
    steps(19);
    ASSERT_FALSE(scope.expired());
    EXPECT_NEAR(scope.lock()->opacity, 0.05, 1e-9);
    steps(2);
    EXPECT_TRUE(scope.expired()) << "out over 1/3 s, then gone";

    auto again = std::make_shared<int>(0);
    cockpit().scope(2, again, true);
    EXPECT_EQ(cockpit().scope_node.lock()->opacity, 1.0) << "immediate: fully shown at once";
}

// The 16 vertices form a 4 x 4 grid, column i % 4 and row i / 4, whose middle cell is the hole.
// Edges lie half a pixel before whole positions: kind 1 spans 500 to 780, stored as 499.5 and
// 779.5. The hole need not be square; kind 2 is 440 wide and 386 high.
TEST_F(overlays, ScopeHoleSizeByKind) {
    struct case_t {
        int32_t kind;
        float xs[4], ys[4];
    };
    // At the design size: centre x 640, centre y 720 x the kind's ratio.
    const case_t cases[] = {
        {-2, {-0.5f, 559.5f, 719.5f, 1279.5f}, {-0.5f, 229.5f, 389.5f, 719.5f}},
        {0, {-0.5f, 559.5f, 719.5f, 1279.5f}, {-0.5f, 229.5f, 389.5f, 719.5f}},
        {1, {-0.5f, 499.5f, 779.5f, 1279.5f}, {-0.5f, 181.5f, 461.5f, 719.5f}},
        {2, {-0.5f, 419.5f, 859.5f, 1279.5f}, {-0.5f, 141.5f, 527.5f, 719.5f}},
        {4, {-0.5f, 223.5f, 1055.5f, 1279.5f}, {-0.5f, 71.5f, 647.5f, 719.5f}},
        {7, {-0.5f, 223.5f, 1055.5f, 1279.5f}, {-0.5f, 71.5f, 647.5f, 719.5f}},
    };
    for (const case_t& c : cases) {
        // Built directly with no target: the layout is ready after construction and needs neither
        // the cockpit nor a step.
        const scope_t scope(nullptr, c.kind, false);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(scope.vertices[i].x, c.xs[i % 4]) << c.kind << " vertex " << i;
            EXPECT_EQ(scope.vertices[i].y, c.ys[i / 4]) << c.kind << " vertex " << i;
        }
        // Vertices 5 and 10 are the hole's upper left and lower right corners, so the picture's
        // full 0 to 1 range covers the hole and not the border around it.
        EXPECT_EQ(scope.vertices[5].u, 0.0f);
        EXPECT_EQ(scope.vertices[10].u, 1.0f);
        EXPECT_EQ(scope.vertices[10].v, 1.0f);
    }
}

// The first argument of show_loss asks for hiding, the second for doing it at once. A panel's loss
// value is its visibility: 0 is hidden and 1 is shown.
TEST_F(overlays, LossFadesThePanelsAndHoldsAHideToken) {
    cockpit().set_up_drawers({80.0, 120.0, 12, 0}, 3, 6, 87, 100, 2);
    cockpit().show_loss(true, true);
    EXPECT_EQ(cockpit().pc_drawer->loss, 0.0) << "hidden in the same step";
    EXPECT_EQ(cockpit().mp_drawer->loss, 0.0);
    EXPECT_EQ(cockpit().tp_drawer->loss, 0.0);
    const std::weak_ptr<loss_t> node = cockpit().loss;
    ASSERT_TRUE(node.lock() && node.lock()->hide_token);
    // A reference to the shared list, which holds weak entries. Showing the panels again drops the
    // token, so the same last entry is later found expired but still in the list.
    auto& tokens = hud_hidden_tokens();
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.back().lock(), node.lock()->hide_token);

    cockpit().show_loss(false, true);
    EXPECT_EQ(cockpit().pc_drawer->loss, 1.0);
    EXPECT_TRUE(tokens.back().expired());
    steps(5);
    EXPECT_EQ(cockpit().loss.lock(), node.lock()) << "shown at once it stays, idle";

    cockpit().show_loss(true, false);
    // 15 steps are 0.25 s, which at 2 per second moves the value by 0.5. The way back from there
    // also takes 15 steps, so the node is still present after 14 and gone after 16.
    steps(15);
    EXPECT_NEAR(cockpit().mp_drawer->loss, 0.5, 1e-9) << "2 per second";
    cockpit().show_loss(false, false);
    steps(14);
    EXPECT_FALSE(cockpit().loss.expired());
    steps(2);
    EXPECT_TRUE(cockpit().loss.expired()) << "fully shown again, it goes";
    EXPECT_EQ(cockpit().mp_drawer->loss, 1.0);
}

// Lights 0 and 1 are in use, so the darkness takes slot 2, the first free one. Its diffuse colour
// is the negated level, so this light subtracts brightness.
TEST_F(overlays, DarknessTakesALightAndDimsTheAmbientThenGivesThemBack) {
    base().ambientColor = scene().ambientColor = 0xFF806040u;
    for (int i = 0; i < 8; ++i) scene().lightEnabled[i] = i < 2 ? 1 : 0;
    cockpit().set_dark(1, 0.5f);
    const std::weak_ptr<dark_t> dark = cockpit().dark;
    // The fade in of 0.75 s is 45 steps; the extra one makes the exact comparison with 0.5 hold.
    steps(46);
    ASSERT_FALSE(dark.expired());
    EXPECT_EQ(dark.lock()->level, 0.5) << "in over 0.75 s";
    EXPECT_EQ(dark.lock()->light_slot, 2);
    EXPECT_EQ(scene().lightEnabled[2], 1);
    EXPECT_EQ(scene().lights[2].Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(scene().lights[2].Diffuse.r, -0.5f);
    // 0x80 is 128, and 128 x 0.5 + 0.5 = 64.5 is cut to 64, or 0x40. Likewise 0x60 becomes 0x30
    // and 0x40 becomes 0x20, while the alpha byte stays 0xFF.
    EXPECT_EQ(scene().ambientColor, 0xFF403020u) << "each byte trunc(0.5 c + 0.5)";
    // Were the already dimmed colour dimmed again, 0x40 would fall to 0x20 on the next step. The
    // lookup below still reports the undimmed ambient.
    steps(30);
    EXPECT_EQ(scene().ambientColor, 0xFF403020u) << "held without compounding";
    const render_light_t light = cockpit().render_light_lookup();
    EXPECT_TRUE(light.active);
    EXPECT_EQ(light.slot, 2);
    EXPECT_EQ(light.ambient, 0xFF806040u);

    cockpit().set_dark(1, 0.0f);
    // The fade out takes 1.5 s, or 90 steps, so 120 are well past its end.
    steps(120);
    EXPECT_TRUE(dark.expired());
    EXPECT_EQ(scene().lightEnabled[2], 0);
    EXPECT_EQ(scene().ambientColor, 0xFF806040u);
}

TEST_F(overlays, ClearedDuringTheFadeInItFadesOutFromTheTarget) {
    base().ambientColor = scene().ambientColor = 0xFFFFFFFFu;
    cockpit().set_dark(1, 0.8f);
    const std::weak_ptr<dark_t> dark = cockpit().dark;
    // 10 of 45 steps reach about 0.8 x 0.222 = 0.178. Clearing now does not turn back from there:
    // the level first jumps to 0.8 and fades out from that.
    steps(10);
    EXPECT_LT(dark.lock()->level, 0.2);
    cockpit().set_dark(1, 0.0f);
    step();
    // The level is a float widened to double, which differs from the double 0.8, hence the cast
    // here and the tolerance below.
    EXPECT_EQ(dark.lock()->level, static_cast<double>(0.8f)) << "the full target at the next step";
    steps(45);
    EXPECT_NEAR(dark.lock()->level, 0.8 * 0.5, 1e-6) << "half-way out after 0.75 s";
}

// Slot -1 means no light was free. The ambient is dimmed and restored all the same, but the lookup
// reports no active light.
TEST_F(overlays, WithEveryLightBusyOnlyTheAmbientDimsAndComesBack) {
    base().ambientColor = scene().ambientColor = 0xFF806040u;
    for (int32_t& enabled : scene().lightEnabled) enabled = 1;
    cockpit().set_dark(1, 0.5f);
    const std::weak_ptr<dark_t> dark = cockpit().dark;
    steps(50);
    EXPECT_EQ(dark.lock()->light_slot, -1);
    EXPECT_EQ(scene().ambientColor, 0xFF403020u);
    EXPECT_FALSE(cockpit().render_light_lookup().active);
    cockpit().set_dark(1, 0.0f);
    steps(100);
    EXPECT_TRUE(dark.expired());
    EXPECT_EQ(scene().ambientColor, 0xFF806040u);
    for (const int32_t enabled : scene().lightEnabled) EXPECT_EQ(enabled, 1) << "no slot taken or given";
}

// A pulse in quarter seconds is 3 steps in, 2 held, 6 out and 6 of gap. State 0 is the fade in, 2
// the fade out and 3 the gap.
TEST_F(overlays, AnOverrideImagePulsesUntilItsFlagIsCleared) {
    cockpit().show_anacoustic();
    const std::weak_ptr<anacoustic_t> image = cockpit().anacoustic;
    const auto opacity = [&] { return image.lock()->box->alpha; };
    EXPECT_EQ(image.lock()->box->priority(), 5);
    steps(3, 0.25);
    EXPECT_EQ(opacity(), 1.0) << "in over 0.75 s";
    steps(2, 0.25);
    EXPECT_EQ(image.lock()->state, 2) << "held 0.5 s";
    steps(3, 0.25);
    EXPECT_EQ(opacity(), 0.5);
    steps(3, 0.25);
    EXPECT_EQ(image.lock()->state, 3);
    EXPECT_EQ(opacity(), 0.0);
    steps(6, 0.25);
    EXPECT_EQ(image.lock()->state, 0) << "a 1.5 s gap, then again";
    cockpit().hide_anacoustic();
    // Hidden as a new pulse starts, the image still has 3 + 2 + 6 = 11 steps to run: it is present
    // after 10 and gone after the next.
    steps(10, 0.25);
    EXPECT_FALSE(image.expired()) << "the running fade finishes";
    step(0.25);
    EXPECT_TRUE(image.expired());
}

TEST_F(overlays, TheSilenceHoldsTheMuteWhileShown) {
    cockpit().show_anacoustic();
    // This copy keeps the mute held until the test ends, so after hiding, the check is on the
    // image's own token and not on the volume.
    const auto token = cockpit().anacoustic.lock()->token;
    ASSERT_TRUE(token);
    EXPECT_EQ(acquire_sound_mute(core.get()), token);
    step();
    (void)UpdateVolumeLimits();
    EXPECT_EQ(ApplyVolumeLimitSE(10000), 0);
    cockpit().hide_anacoustic();
    EXPECT_FALSE(cockpit().anacoustic.lock()->token);
}

// A first_sound of the largest double means it has played and is not due again. A next_loop beyond
// 2 s means the loop has started and been rescheduled.
TEST_F(overlays, AlertSoundsByWhenItIsHidden) {
    const double none = std::numeric_limits<double>::max();
    struct case_t {
        int hide_after;  // steps of 1/60 s
        bool first_played, loop_played;
    };
    // Hidden before 0.1 s the first sound still plays once; the loop only
    // while the pulse lasts to 2 s.
    const case_t cases[] = {{3, true, false}, {60, true, false}, {130, true, true}};
    for (const case_t& c : cases) {
        cockpit().show_alert();
        const auto alert = cockpit().alert.lock();
        EXPECT_EQ(alert->box->priority(), 4);
        steps(c.hide_after);
        cockpit().hide_alert();
        // These steps show what still happens after hiding: 3 + 10 steps pass 0.1 s, so the first
        // sound plays, while 60 + 10 are about 1.17 s, short of the loop.
        steps(10);
        EXPECT_EQ(alert->first_sound == none, c.first_played) << c.hide_after;
        EXPECT_EQ(alert->next_loop > 2.0 && alert->next_loop <= 12.0, c.loop_played) << c.hide_after;
        // Removes this case's alert so the next case does not begin with it still running.
        suicider::clear(core->keep_alive());
    }
}

TEST_F(overlays, MiasmaStrengthFromTheConfiguredLevels) {
    configure({{53, 2.0}, {55, 0.5}, {58, 1.0}});
    struct case_t {
        uint32_t level;
        double alpha;
    };
    // 127/255 is the configured 0.5 cut to a whole byte, as 0.5 x 255 = 127.5. The last level is
    // passed as -1 and still gets full strength, not the lowest.
    const case_t cases[] = {{0, 127.0 / 255.0}, {1, 1.0}, {9, 1.0}, {0xFFFFFFFFu, 1.0}};
    for (const case_t& c : cases) {
        cockpit().set_miasma(static_cast<int32_t>(c.level), true);
        EXPECT_EQ(cockpit().miasma.lock()->box->alpha, c.alpha) << c.level;
    }
    // Without the immediate flag the strength moves over time from the 1.0 left by the last case,
    // and changed stays set until it arrives.
    cockpit().set_miasma(0, false);
    const auto miasma = cockpit().miasma.lock();
    EXPECT_TRUE(miasma->changed);
    steps(600);
    EXPECT_FALSE(miasma->changed);
    EXPECT_EQ(miasma->box->alpha, 127.0 / 255.0);
    EXPECT_EQ(miasma->box->priority(), 3);
}

}  // namespace overlays_test
