// The hug: the carried figure's place in front of or behind its carrier,
// the lift and the put-down traced frame by frame, repeated hugs, and the
// position published for the carried unit.
#include "actor_fixture.h"
#include "engine/graphic.h"
#include "interface/actors/hug.h"

#include <cmath>

namespace hug_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using Interface::actor_t;

// Follows a carried unit through being lifted, held and put down, and compares its figure's place
// with computed points. Time and placement are separate: a step advances the hug, and prepare then
// puts the figure where that time says, so a check needs both in that order. The actor does not
// keep a finished hug alive, so a test must drop its own pointer before live_hug can turn null.
struct hug_test : actor_fixture {
    hug_test() { load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n"); }

    // A sub-step, then the frame.
    void frame(const std::shared_ptr<actor_t::hug_t>& hug, double dt) {
        step(dt);
        render::prepare_info_t info{nullptr};
        if (hug) hug->prepare(info);
    }
    static void expect_at(const D3DXVECTOR3& at, float x, float y, float z, const char* what) {
        EXPECT_NEAR(at.x, x, 1e-4f) << what;
        EXPECT_NEAR(at.y, y, 1e-4f) << what;
        EXPECT_NEAR(at.z, z, 1e-4f) << what;
    }
};

// The carried unit's own row picks the side: from row 2 it is held on the +z side near the ground,
// from row 4 on the -z side at height 2. The distance is 1.5 + 0.75 = 2.25 either way.
TEST_F(hug_test, HeldLowInFrontAndHighBehind) {
    struct Case {
        int carried_y;  // the carrier stands on row 3; lower rows lie towards +z
        float dy, dz;
        const char* what;
    };
    const Case cases[] = {{2, 0.05f, 1.5f + 0.75f, "in front"}, {4, 2.0f, -1.5f - 0.75f, "behind"}};
    for (const Case& c : cases) {
        auto carrier = add(10, 1, 2, 3);
        auto carried = add(11, 1, 2, c.carried_y);
        carried->hug_now(carrier.get());
        auto hug = carried->live_hug();
        ASSERT_NE(hug, nullptr);
        render::prepare_info_t info{nullptr};
        hug->prepare(info);  // immediate: held on the first frame
        EXPECT_EQ(hug->state, actor_t::hug_t::held) << c.what;
        const D3DXVECTOR3& base = carrier->logical;
        expect_at(figure_of(*carried).position, base.x, base.y + c.dy, base.z + c.dz, c.what);
        // The published position must agree with the figure's, as code that asks where the unit is
        // shown reads this one.
        expect_at(*carried->shown_position().at, base.x, base.y + c.dy, base.z + c.dz, c.what);
        carried->end_hug(true);
        EXPECT_EQ(hug->state, actor_t::hug_t::done);
        hug.reset();
        EXPECT_EQ(carried->live_hug(), nullptr);
    }
}

TEST_F(hug_test, LiftAndPutDownFollowTheArcFrameByFrame) {
    auto carrier = add(10, 1, 2, 3);
    auto carried = add(11, 1, 2, 2);
    // Taken before the hug begins; the put-down has to end exactly here.
    const D3DXVECTOR3 own = carried->display;
    carried->begin_hug(carrier.get(), false);
    auto hug = carried->live_hug();
    ASSERT_NE(hug, nullptr);
    // The lift starts from height 0 and not from the unit's display height, while the way down
    // ends at the display height.
    const D3DXVECTOR3 start{own.x, 0.0f, own.z};
    const D3DXVECTOR3 held{carrier->logical.x, carrier->logical.y + 0.05f, carrier->logical.z + 2.25f};
    // f = elapsed / 0.3; the arc adds 12 f (1 - f).
    const float lift[][2] = {{1.0f / 3.0f, 8.0f / 3.0f}, {2.0f / 3.0f, 8.0f / 3.0f}, {1.0f, 0.0f}};
    for (const auto& [f, arc] : lift) {
        frame(hug, 0.1);
        const D3DXVECTOR3 want = start + (held - start) * f;
        expect_at(*carried->shown_position().at, want.x, want.y + arc, want.z, "lift");
    }
    EXPECT_EQ(hug->state, actor_t::hug_t::held);

    carried->end_hug(false);
    EXPECT_EQ(hug->state, actor_t::hug_t::putting_down);
    for (const auto& [f, arc] : lift) {
        frame(hug, 0.1);
        const D3DXVECTOR3 want = held + (own - held) * f;
        expect_at(figure_of(*carried).position, want.x, want.y + arc, want.z, "put down");
    }
    EXPECT_EQ(hug->state, actor_t::hug_t::done);
    hug.reset();
    step(0.1);  // restored and gone
    EXPECT_EQ(carried->live_hug(), nullptr);
    expect_at(figure_of(*carried).position, own.x, own.y, own.z, "down");
    // The addresses are compared: the unit publishes its own display point again, not a copy of
    // the hug's.
    EXPECT_EQ(carried->shown_position().at, &carried->display);
}

TEST_F(hug_test, SameCarrierKeepsTheHugAnotherReplacesIt) {
    auto carrier = add(10, 1, 2, 3);
    auto other = add(12, 1, 3, 3);
    auto carried = add(11, 1, 2, 2);
    carried->begin_hug(carrier.get(), false);
    const auto first = carried->live_hug();
    // Asking again for the same carrier leaves the running hug in place, even though this call
    // asks for an immediate one.
    carried->begin_hug(carrier.get(), true);
    EXPECT_EQ(carried->live_hug(), first);
    carried->begin_hug(other.get(), false);
    EXPECT_NE(carried->live_hug(), first);
    // Readable because the test still holds the replaced hug; it must be done, or two hugs would
    // place the same figure.
    EXPECT_EQ(first->state, actor_t::hug_t::done);
    carried->hug_now(other.get());
    // 10 s lies far beyond the 0.3 s lift, so the next frame finds the unit already held.
    EXPECT_EQ(carried->live_hug()->elapsed, 10.0);
}

}  // namespace hug_test
