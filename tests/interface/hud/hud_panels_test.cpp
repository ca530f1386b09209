// The player and valet panels and the DP cards: HP clamping and colour, the
// one relayout per step of the valet column, the DP panel's delayed hide and
// its cards by value.
#include "hud_fixture.h"

#include "interface/hud/hud_panels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace hud_panels_test {

using namespace dunvel;
using namespace dunvel::Interface;
using namespace dunvel::screen_testing;

using hud_panels = hud_fixture;

// Checks the player panel, the column of valet panels and the DP panel above it by the values
// their widgets hold. The player panel and some DP drawers are made directly; the column is driven
// through the cockpit, where adding or removing a valet leaves a relayout pending that the next
// step carries out. That relayout places the panels and also starts or cancels the hiding of the
// DP panel. The DP maximum and the configured numbers are set from outside the drawers, so a test
// sets them before making the drawer that depends on them.
TEST_F(hud_panels, HpIsClampedShownAsAnIntegerAndColouredByTheConfiguredRatio) {
    // Entry 26 is the ratio at which the colour changes, and the ratio itself counts as high: 25
    // of 100 gets 0xff36c100, 24 of 100 gets 0xfff2be17.
    configure({{26, 0.25}});
    const auto panel = make_pc_drawer(core.get(), 0, 1, 10.0, 100.0, true);
    struct Case {
        double hp, maximum;
        int32_t shown, top;
        D3DCOLOR colour;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The maximum is raised to at least 1, so 0.5 and NaN both become 1 and an HP of 50 is cut to
    // 1. A NaN HP counts as 0. Values beyond 32 bits stop at INT32_MAX rather than wrapping.
    const Case cases[] = {
        {150.0, 100.0, 100, 100, 0xff36c100}, {-5.0, 100.0, 0, 100, 0xfff2be17}, {1.0, 0.5, 1, 1, 0xff36c100},
        {25.0, 100.0, 25, 100, 0xff36c100},   {24.0, 100.0, 24, 100, 0xfff2be17}, {nan, 100.0, 0, 100, 0xfff2be17},
        {50.0, nan, 1, 1, 0xff36c100},        {3e10, 4e10, INT32_MAX, INT32_MAX, 0xff36c100},
    };
    for (const Case& c : cases) {
        panel->set_hp(c.hp, c.maximum, true);
        panel->update_loss();
        step();
        EXPECT_EQ(panel->hp_text->digits->number, c.shown) << c.hp << "/" << c.maximum;
        EXPECT_EQ(panel->max_text->digits->number, c.top) << c.hp << "/" << c.maximum;
        EXPECT_EQ(panel->gauge->value, c.shown);
        EXPECT_EQ(panel->gauge->color, c.colour) << c.hp << "/" << c.maximum;
    }
    // The result tells whether the shown numbers changed. This relies on the 3e10 case being the
    // last in the table, as the panel still shows it.
    EXPECT_FALSE(panel->set_hp(3e10, 4e10, false)) << "the same shown values: no change";
    EXPECT_EQ(image_of(*panel->frame), 1100);
    EXPECT_EQ(panel->frame->alpha, 1.0);
    EXPECT_EQ(panel->position.y, 10.0f);
}

TEST(hud_frame, TheBlackFrameIsJustUnderOneScreenPixel) {
    for (const double scale : {1.0, 1.5, 0.5}) {
        const float s = frame_width(scale);
        EXPECT_LT(s, static_cast<float>(1.0 / scale));
        // The next float above s has to be 1 / scale itself, so s is the largest float below one
        // pixel; 2.0f * s merely gives the upward direction.
        EXPECT_EQ(std::nextafter(s, 2.0f * s), static_cast<float>(1.0 / scale)) << scale;
    }
}

class valet_column : public hud_fixture {
protected:
    void SetUp() override {
        use_dp_maximum(90);
        cockpit().set_up_drawers({50.0, 50.0, 1, 0}, 0, 0, 0, 0, 1);
    }
    // Takes the test's maximum away again, so that it does not carry over into tests that follow.
    void TearDown() override { use_dp_maximum(std::nullopt); }
    std::shared_ptr<vl_drawer_t> panel(int32_t key) { return cockpit().find_valet_panel(key); }
    // Runs enough steps for slides and the hide countdown to end, for checks on where things come
    // to rest.
    void settle() {
        for (int i = 0; i < 300; ++i) step();
    }
};

TEST_F(valet_column, ThreeValetsInOneStepMakeOneRelayoutSlidingInFromTheLeft) {
    // Unit 13 carries the sort flag: last, whatever its key.
    run(ui->add_valet_cockpit(11, 101, 5, 30.0, 40.0, 7, false));
    run(ui->add_valet_cockpit(12, 102, 6, 30.0, 40.0, 3, false));
    run(ui->add_valet_cockpit(13, 100, 7, 30.0, 40.0, 0, true));
    // The pending relayout is an object of its own: it exists once a valet has been added and is
    // gone after the step that does the work.
    const std::weak_ptr<valet_relocater_t> relocater = cockpit().relocater;
    ASSERT_FALSE(relocater.expired());
    EXPECT_TRUE(cockpit().dp_drawer.expired()) << "nothing laid out before the step";
    step();
    EXPECT_TRUE(relocater.expired());
    const auto dp = cockpit().dp_drawer.lock();
    ASSERT_TRUE(dp);
    EXPECT_EQ(dp->position.y, 50.0f);
    EXPECT_EQ(dp->position.x, 0.0f);
    struct Expect {
        int32_t key;
        float y;
    };
    // The order follows the sort values 3 and 7, with the flagged unit last despite its 0. The
    // first valet stands 28 below the DP panel, 50 + 28 = 78, and each further one 26 lower.
    for (const Expect& e : {Expect{102, 78.0f}, Expect{101, 104.0f}, Expect{100, 130.0f}}) {
        const auto p = panel(e.key);
        ASSERT_TRUE(p) << e.key;
        EXPECT_EQ(p->position.y, e.y) << e.key;
        EXPECT_EQ(p->position.x, 0.0f);
        // position already holds the place the panel is going to, while slide holds the x still on
        // its way there. Layout can therefore be checked before the movement ends.
        ASSERT_TRUE(p->slide);
        EXPECT_LT(p->slide->current_x, -280.0) << "at most one step in from x = -300";
    }
    EXPECT_EQ(cockpit().find_valet_panel_of_unit(12), panel(102));
    EXPECT_EQ(panel(101)->level_text->digits->number, 5);
    settle();
    EXPECT_FALSE(panel(101)->slide);
    EXPECT_EQ(panel(101)->transform->_41, 0.0f);

    // A new sort key alone moves nothing until another relayout.
    int32_t key = 101;
    cockpit().bind_valet_unit(11, 1, false, key, false);
    step();
    EXPECT_EQ(panel(101)->position.y, 104.0f);
    // Unit 11 now sorts by 1, ahead of unit 12 with 3, so panel 101 takes the first place at y 78.
    run(ui->relayout_valet_panels());
    EXPECT_EQ(panel(101)->position.y, 78.0f) << "laid out in the same step";
}

TEST_F(valet_column, TheLastValetLeavingHidesTheDpPanelATenthOfASecondLater) {
    run(ui->add_valet_cockpit(11, 101, 5, 30.0, 40.0, 0, false));
    step();
    const std::weak_ptr<dp_drawer_t> dp = cockpit().dp_drawer;
    ASSERT_FALSE(dp.expired());
    const std::weak_ptr<vl_drawer_t> leaving = panel(101);
    cockpit().remove_valet_panel(11);
    // The panel can no longer be found by key from the moment of removal, though the object lives
    // on until it has slid out.
    EXPECT_FALSE(panel(101));
    step(0.05);
    EXPECT_EQ(dp.lock()->countdown, 0.1) << "the relayout starts the countdown";
    // A valet coming back within the tenth keeps the panel.
    run(ui->add_valet_cockpit(12, 102, 5, 30.0, 40.0, 0, false));
    step(0.05);
    // Without the new valet 0.05 would be left; a negative value means that no countdown is
    // running.
    EXPECT_LT(dp.lock()->countdown, 0.0);
    settle();
    EXPECT_FALSE(dp.expired());
    EXPECT_TRUE(leaving.expired()) << "the removed panel slid out and removed itself";

    cockpit().remove_valet_panel(12);
    // The first step only starts the countdown at 0.1, the second leaves 0.1 - 0.06 = 0.04, and
    // the third runs it out. The panel then slides to x = -300 before it goes.
    step(0.06);
    step(0.06);
    EXPECT_EQ(dp.lock()->position.x, 0.0f) << "still counting down";
    step(0.06);
    ASSERT_FALSE(dp.expired());
    EXPECT_EQ(dp.lock()->position.x, -300.0f) << "hiding";
    settle();
    EXPECT_TRUE(dp.expired());
    run(ui->add_valet_cockpit(13, 103, 5, 30.0, 40.0, 0, false));
    step();
    EXPECT_FALSE(cockpit().dp_drawer.expired()) << "the next valet brings a new DP panel";
}

TEST_F(valet_column, DpCardsFollowTheValueInThirdsOfTheMaximum) {
    run(ui->add_valet_cockpit(11, 101, 5, 30.0, 40.0, 0, false));
    step();
    const auto dp = cockpit().dp_drawer.lock();
    ASSERT_TRUE(dp);
    EXPECT_EQ(dp->third, 30);
    EXPECT_EQ(image_of(*dp->base), 1107);
    EXPECT_EQ(image_of(*dp->segments[8]), 1211);
    struct Case {
        int32_t value, top;
        float card0_scale;
    };
    // A card lights once the value passes its lower bound, not on reaching it: 30 stays on card 0
    // and 31 lights card 1. Card 0 shrinks by 0.1 for each card lit above it. 200 is cut to the
    // maximum of 90.
    const Case cases[] = {{30, 0, 1.0f}, {31, 1, 0.9f}, {61, 2, 0.8f}, {90, 2, 0.8f}, {0, 0, 1.0f}, {200, 2, 0.8f}};
    for (const Case& c : cases) {
        cockpit().set_dp(c.value);
        settle();
        EXPECT_EQ(dp->top_card(), c.top) << c.value;
        EXPECT_EQ(dp->cards[0]->scale.x, c.card0_scale) << c.value;
        for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(dp->cards[k]->alpha, k > c.top ? 0.0 : 1.0) << c.value << " " << k;
        // Segments hold the whole DP value, not their own share; the range of each one decides how
        // much of it shows. Segment 4 is the middle of the second card, from 30 + 10 to 30 + 20.
        EXPECT_EQ(dp->segments[4]->value, std::min(c.value, 90));
        EXPECT_EQ(dp->percent->digits->number, std::min(c.value, 90) * 100 / 100);
    }
    EXPECT_EQ(dp->segments[4]->minimum, 40.0);
    EXPECT_EQ(dp->segments[4]->maximum, 50.0);
    EXPECT_EQ(dp->cards[2]->position, (D3DXVECTOR2{63.0f, 11.0f}));
}

// The demo's maximum of 3 gives one point a card: with no DP every segment
// is empty, and the first point fills the first card's three at once.
TEST_F(valet_column, AThirdOfOnePointFillsItsCardOnlyOnceThePointIsThere) {
    use_dp_maximum(3);
    const auto dp = make_dp_drawer(core.get(), 1.0);
    // How much of each segment shows: a gauge of no width draws full.
    const auto filled = [&] {
        std::vector<int> out;
        for (const auto& s : dp->segments) {
            const double d = s->maximum == s->minimum ? 1.0 : (s->value - s->minimum) / (s->maximum - s->minimum);
            out.push_back(d >= 1.0 ? 1 : 0);
        }
        return out;
    };
    dp->set_value(0, true);
    // Equal bounds would count as filled, so this also requires that every segment has a range of
    // some width although a third of one point is 0 in whole numbers.
    EXPECT_EQ(filled(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    dp->set_value(1, true);
    EXPECT_EQ(filled(), (std::vector<int>{1, 1, 1, 0, 0, 0, 0, 0, 0}));
    dp->set_value(3, true);
    EXPECT_EQ(filled(), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(valet_column, ASmallMaximumAndAZeroDivisorDrawWithoutFault) {
    use_dp_maximum(2);
    configure({{42, 0.0}});
    const auto dp = make_dp_drawer(core.get(), 1.0);
    dp->set_value(2, true);
    // 2 / 3 is 0 in whole numbers. With no usable third the segments stay at 0, even though the
    // value was set to 2.
    EXPECT_EQ(dp->third, 0);
    EXPECT_EQ(dp->top_card(), 0);
    for (const auto& segment : dp->segments) EXPECT_EQ(segment->value, 0.0);
    EXPECT_EQ(dp->percent->digits->number, 0) << "nothing to divide by: the number 0";

    // A usable maximum with a percent base of 0 or less follows the same rule.
    for (const double base : {0.0, -5.0}) {
        use_dp_maximum(300);
        configure({{42, base}});
        const auto other = make_dp_drawer(core.get(), 1.0);
        // 250 of 300 would light all three cards under a positive base; a base of 0 or less keeps
        // the display at its empty state.
        other->set_value(250, true);
        EXPECT_EQ(other->top_card(), 0) << base;
        EXPECT_EQ(other->cards[1]->alpha, 0.0) << base;
        EXPECT_EQ(other->percent->digits->number, 0) << base;
    }
}

TEST_F(valet_column, DpOfThreeHundredLightsGroupsByThirdsAndJumpsOnItsFirstValue) {
    use_dp_maximum(300);
    configure({{42, 150.0}});
    const auto dp = make_dp_drawer(core.get(), 1.0);
    EXPECT_EQ(dp->position.x, -300.0f) << "made hidden";
    EXPECT_EQ(dp->position.y, 50.0f);
    // Read before any set_value(), so the ranges come from the maximum in force when the drawer
    // was made. A card spans 300 / 3 = 100 and a segment 100 / 3 = 33, and the last segment takes
    // the remainder: 200 + 66 = 266 up to 300, not 299.
    EXPECT_EQ(dp->segments[3]->minimum, 100.0);
    EXPECT_EQ(dp->segments[3]->maximum, 133.0);
    EXPECT_EQ(dp->segments[8]->minimum, 266.0);
    EXPECT_EQ(dp->segments[8]->maximum, 300.0);
    EXPECT_EQ(dp->percent->position, (D3DXVECTOR2{100.0f, 10.0f})) << "the origin (65, 16) + (35, -6)";

    dp->set_value(250, false);
    EXPECT_EQ(dp->dp.shown, 250.0) << "the first value shows at once";
    struct Case {
        int32_t value, shown, lit, number;
    };
    // The number is value * 100 / 150, rounded down: 100 gives 66 and 201 gives 134, so it can
    // pass 100. The value is first held within 0 to 300, which is why 310 reads the same as 300.
    const Case cases[] = {{-5, 0, 0, 0},    {100, 100, 0, 66},  {101, 101, 1, 67},
                          {201, 201, 2, 134}, {310, 300, 2, 200}, {300, 300, 2, 200}};
    for (const Case& c : cases) {
        dp->set_value(c.value, true);
        EXPECT_EQ(dp->dp.shown, c.shown) << c.value;
        EXPECT_EQ(dp->top_card(), c.lit) << c.value;
        for (int32_t g = 0; g < 3; ++g) {
            EXPECT_EQ(dp->cards[g]->alpha, g <= c.lit ? 1.0 : 0.0) << c.value << " group " << g;
            // 3 * g + 1 is the middle segment of group g, which has to appear and vanish together
            // with its card.
            EXPECT_EQ(dp->segments[3 * g + 1]->alpha, g <= c.lit ? 1.0 : 0.0) << c.value << " group " << g;
        }
        EXPECT_EQ(dp->percent->digits->number, c.number) << c.value;
    }
}

}  // namespace hud_panels_test
