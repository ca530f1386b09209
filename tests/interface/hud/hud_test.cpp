// The HUD's drawers and cockpit: the animated gauge number, the sliding and
// vanishing drawer, and the cockpit's requests (scope kinds, darkness keys,
// the one rain, TP hunger, MP clamping, a cancelled log line).
#include "screen_fixture.h"

#include "data/bt_config.h"
#include "interface/hud/cockpit.h"
#include "interface/hud/drawers.h"
#include "klib/kdl_writer.h"
#include "support/data_folder.h"
#include "ui/widget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace hud_test {

using namespace dunvel;
using namespace dunvel::Interface;
using namespace dunvel::screen_testing;

TEST(gauge_value, FirstSetJumpsImmediateReportsTwiceAndMovesEaseIn) {
    // The return value of set and of gauge_value_step tells the caller whether the shown number
    // has to be drawn again. A first set reports by itself and leaves nothing for the next step.
    gauge_value_t g;
    EXPECT_TRUE(g.set(5, false)) << "the first set shows the value and reports";
    EXPECT_EQ(g.shown, 5.0);
    EXPECT_FALSE(g.moving);
    EXPECT_FALSE(gauge_value_step(g, 1.0 / 59.0));

    EXPECT_TRUE(g.set(20, true));
    EXPECT_EQ(g.shown, 20.0);
    EXPECT_TRUE(gauge_value_step(g, 1.0 / 59.0)) << "an immediate set reports once more";
    EXPECT_FALSE(gauge_value_step(g, 1.0 / 59.0));

    gauge_value_t h;
    h.set(0, false);
    // A later set that is not immediate changes nothing visible yet, so it returns false and
    // leaves the report to the steps.
    EXPECT_FALSE(h.set(16, false));
    EXPECT_TRUE(h.moving);
    // The speed depends on the distance left: 16^0.75 is 8, and 8 x 15 / 59 is 2.0339. It shrinks
    // as the number nears its target.
    EXPECT_TRUE(gauge_value_step(h, 1.0 / 59.0));
    EXPECT_NEAR(h.shown, 2.0339, 1e-4) << "16^0.75 x 15 / 59";
    // A long step never overshoots; within 1 it snaps.
    gauge_value_step(h, 10.0);
    EXPECT_EQ(h.shown, 16.0);
    h.set(17, false);
    // Placed by hand half a unit short of 17. The formula alone would add about 0.15 in this step,
    // so reaching 17 shows the snap.
    h.shown = 16.5;
    EXPECT_TRUE(gauge_value_step(h, 1.0 / 59.0));
    EXPECT_EQ(h.shown, 17.0);
    EXPECT_FALSE(h.moving);

    gauge_value_t far;
    far.set(0, false);
    far.set(250, false);
    EXPECT_TRUE(gauge_value_step(far, 1.0 / 60.0));
    EXPECT_NEAR(far.shown, 15.717, 1e-3) << "15 x (1/60) x 250^0.75";

    // The mark for "never set" is itself an int32_t, so the smallest integer is the one first
    // value that looks like no change.
    gauge_value_t never;
    EXPECT_FALSE(never.set(static_cast<int32_t>(0x80000000u), false)) << "same integer as the unset value";
}

using drawer_test = screen_fixture;

TEST_F(drawer_test, SlidesAtSqrtSpeedWithoutOvershootAndKeepsASlideHeadingThere) {
    std::weak_ptr<movable_widgets_drawer_t> weak;
    {
        // The local pointer ends with this block, so whatever keeps the drawer alive afterwards is
        // not the test.
        auto made = pre_shared::make_self<movable_widgets_drawer_t>(core.get(), position_t{0.0f, 0.0f});
        weak = made;
        // Comparing addresses, not contents, shows that an unmoved drawer uses the shared default
        // matrix and has no copy of its own.
        EXPECT_EQ(made->transform.get(), graphic::default_matrix().get());
    }
    auto drawer = weak.lock();
    ASSERT_TRUE(drawer) << "the keep-alive list holds it";

    drawer->move_to({16.0f, 0.0f}, false, false);
    step(1.0 / 59.0, false);
    EXPECT_EQ(drawer->slide->current_x, 0.0) << "no step while not running";
    step(1.0 / 59.0);
    EXPECT_NEAR(drawer->slide->current_x, 3.3898, 1e-4) << "sqrt(16) x 50 / 59";
    EXPECT_EQ(drawer->transform->_41, static_cast<float>(drawer->slide->current_x));
    const double current = drawer->slide->current_x;
    // The first call already made 16 the logical position, so repeating it must not start the
    // slide over from the place reached.
    drawer->move_to({16.0f, 0.0f}, false, false);
    EXPECT_EQ(drawer->slide->current_x, current) << "toward the logical position: the slide goes on";
    // Five seconds at this speed would cover hundreds of units with under 13 left, so the move has
    // to be cut off at the target.
    step(5.0);
    EXPECT_EQ(drawer->slide->current_x, 16.0) << "never beyond the target";
    // Arriving and dropping the slide are separate steps: the slide could still be read at 16
    // above, and this step clears it.
    step();
    EXPECT_FALSE(drawer->slide);
    EXPECT_EQ(drawer->transform->_41, 16.0f);
    // The test gives up its own reference, without which the drawer could not expire at the end.
    drawer.reset();
    EXPECT_FALSE(weak.expired());

    // Immediate with vanish: placed at once, removed at the next running step.
    weak.lock()->move_to({40.0f, 8.0f}, true, true);
    EXPECT_EQ(weak.lock()->transform->_42, 8.0f);
    // Removal waits for a running step, just as movement does.
    step(1.0 / 60.0, false);
    EXPECT_FALSE(weak.expired());
    step();
    EXPECT_TRUE(weak.expired());
}

// Takes the drawer as its node_t base, so priority() is looked up there and not in the derived
// class.
int draw_priority(const dunvel::draw::node_t& node) { return node.priority(); }

// Requests are pushed on the main driver and their results read directly afterwards, so the tests
// rely on a push running the request at once.
class cockpit_test : public screen_fixture {
protected:
    cockpit_t& cockpit() { return *ui->implement->cockpit; }
    void run(const std::shared_ptr<callback_t>& node) { ui->main_driver()->push(node); }
};

TEST_F(cockpit_test, DrawersComeAtTheirPrioritiesAndMpIsClamped) {
    EXPECT_EQ(widget::game_screen_flag, 1);
    cockpit().set_mp(3, 5, false);  // no gauge yet: nothing
    cockpit().set_up_drawers({30.0, 40.0, 3, 7}, 2, 5, 50, 100, 4);
    ASSERT_TRUE(cockpit().mp_drawer);
    EXPECT_EQ(draw_priority(*cockpit().mp_drawer), 0x7fff800d);
    EXPECT_EQ(draw_priority(*cockpit().tp_drawer), 0x7fff800e);
    EXPECT_EQ(draw_priority(*cockpit().caption_drawers[1]), 0x7fff800a);
    EXPECT_TRUE(cockpit().caption_drawers[1]->wide);
    struct Case {
        int32_t value, maximum, shown;
    };
    const Case cases[] = {{-1, 5, 0}, {9, 5, 5}, {3, 5, 3}, {4, -2, 0}};
    for (const Case& c : cases) {
        run(ui->set_mp(c.value, c.maximum));
        EXPECT_EQ(cockpit().mp_drawer->value, c.shown) << c.value << "/" << c.maximum;
        EXPECT_EQ(cockpit().mp_drawer->gauge.target, c.shown);
        EXPECT_EQ(cockpit().mp_drawer->pips.size(), static_cast<size_t>(std::max(c.maximum, 0)));
    }
    // The last case left no pips, so this request builds five. Repeating it with the same numbers
    // must keep them, which the pointer comparison checks.
    run(ui->set_mp(3, 5));
    const auto first_pip = cockpit().mp_drawer->pips[0];
    run(ui->set_mp(3, 5));
    EXPECT_EQ(cockpit().mp_drawer->pips[0], first_pip) << "unchanged: no rebuild";
    run(ui->mp_flash(3));
    std::vector<std::shared_ptr<mp_drawer_t::flasher_t>> flashes;
    // The flash is looked up by type in the keep-alive list. Exactly one must be there, at the
    // place of pip 3 counted from 0: x = 109 + 3 x 11 = 142, lower row 21.
    for (const auto& entry : core->keep_alive().entries)
        if (auto flash = std::dynamic_pointer_cast<mp_drawer_t::flasher_t>(entry)) flashes.push_back(flash);
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(flashes[0]->box->position, (D3DXVECTOR2{142.0f, 21.0f}));
}

TEST_F(cockpit_test, ScopeOfTheSameKindAddsATargetAnotherKindReplacesIt) {
    // The scope refers to its targets weakly, so the test holds all three for as long as it checks
    // them.
    auto a = std::make_shared<int>(1), b = std::make_shared<int>(2), c = std::make_shared<int>(3);
    run(ui->scope(1, a, false));
    const auto first = cockpit().scope_node.lock();
    ASSERT_TRUE(first);
    run(ui->scope(1, b, false));
    EXPECT_EQ(cockpit().scope_node.lock(), first);
    EXPECT_EQ(first->targets.size(), 2u);
    // The replaced node stays alive through the test's own pointer, which makes it possible to see
    // that its targets were cleared.
    run(ui->scope(2, c, true));
    const auto second = cockpit().scope_node.lock();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->targets.empty());
    EXPECT_EQ(second->kind, 2);
    EXPECT_EQ(second->opacity, 1.0) << "made immediate: fully shown";
    ASSERT_EQ(second->targets.size(), 1u);
    EXPECT_EQ(second->targets[0].lock(), c);
}

TEST_F(cockpit_test, DarknessShowsTheStrongestKeyAndEveryChangeReplacesTheNode) {
    cockpit().set_dark(1, 0.5f);
    cockpit().set_dark(2, 0.8f);
    auto strong = cockpit().dark.lock();
    ASSERT_TRUE(strong);
    EXPECT_EQ(strong->target, 0.8f);
    // A strength of 0 withdraws key 2's request, and the 0.5 of key 1 becomes the strongest again.
    cockpit().set_dark(2, 0.0f);
    auto weak_one = cockpit().dark.lock();
    EXPECT_FALSE(strong->shown) << "the old node fades out";
    ASSERT_NE(weak_one, strong);
    EXPECT_EQ(weak_one->target, 0.5f);
    cockpit().set_dark(1, 0.5f);
    EXPECT_NE(cockpit().dark.lock(), weak_one) << "the same level still replaces";
    EXPECT_FALSE(weak_one->shown);
    auto last = cockpit().dark.lock();
    // With no request left no new node is made: the cockpit still refers to the last one, now
    // marked as not shown, while it fades.
    cockpit().set_dark(1, 0.0f);
    EXPECT_FALSE(cockpit().darkness_requests) << "clearing the last request deletes the map";
    EXPECT_FALSE(last->shown);
    EXPECT_EQ(cockpit().dark.lock(), last);
    strong.reset();
    weak_one.reset();
    const std::weak_ptr<dark_t> fading = last;
    // The test's pointer has to go, or the node could never expire.
    last.reset();
    // 80 steps fall short of the fade's end and 100 pass it, so the checks bracket the end without
    // fixing the exact step.
    for (int i = 0; i < 80; ++i) step();
    EXPECT_FALSE(fading.expired()) << "it fades out over 1.5 s first";
    for (int i = 0; i < 20; ++i) step();
    EXPECT_TRUE(fading.expired()) << "an unshown darkness removes itself";
}

TEST_F(cockpit_test, RainIsOneNodeForTheProcessAndAlertShowsOnce) {
    run(ui->rain(false, true));
    // Held weakly, so that switching the rain off can destroy it immediately. The second request
    // asks for the other variant, but the living rain keeps its own.
    const std::weak_ptr<rain_t> first = rain_reference();
    run(ui->rain(true, true));
    EXPECT_EQ(rain_reference().lock(), first.lock());
    EXPECT_FALSE(first.lock()->variant);
    run(ui->rain(false, false));
    EXPECT_TRUE(first.expired());

    run(ui->alert(true));
    const auto alert = cockpit().alert.lock();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->pulse);
    EXPECT_EQ(alert->first_sound, 0.1) << "shown: its first sound is due";
    run(ui->alert(false));
    EXPECT_FALSE(alert->pulse);
    run(ui->alert(true));
    EXPECT_EQ(cockpit().alert.lock(), alert);

    EXPECT_EQ(cockpit().hud_alpha(), 1.0);
    run(ui->show_loss(false, false));
    EXPECT_TRUE(cockpit().loss.expired()) << "showing without a fade makes none";
    // The loss fades in fully at once here, which takes the HUD's alpha from 1 to 0 without a
    // step.
    run(ui->show_loss(true, true));
    EXPECT_EQ(cockpit().hud_alpha(), 0.0);
    run(ui->set_dark(3, 1.0f));
    EXPECT_FALSE(cockpit().render_light_lookup().active) << "a darkness without a light slot";
}

TEST_F(cockpit_test, TpHungerFollowsTheConfigurationAsComputed) {
    testsupport::data_folder data;
    // Dropping a configuration loaded earlier makes the next use read the one written below. The
    // unload at the end keeps these values from reaching later tests.
    btConfig::unload();
    auto doc = kdl::writer_t::new_list_document();
    // Entry 27 is the one fraction, 0.28, and the others equal their own index, so reading a wrong
    // entry would give a clearly different threshold.
    for (int32_t n = 0; n < 28; ++n) n == 27 ? doc.put_f64(0.28) : doc.put_int(n);
    std::vector<uint8_t> bytes;
    doc.finish(bytes);
    data.write("btConfig", bytes);
    cockpit().set_up_drawers({}, 0, 0, 50, 100, 1);
    // 0.29 has no exact binary form, so times 100 it ends just below 29 and truncation gives 28.
    // That is why 29 still counts as hungry and 30 does not.
    EXPECT_TRUE(cockpit().update_tp(7, 29, 100, 0)) << "29 / 100 x 100 truncates to 28 <= 28";
    EXPECT_FALSE(cockpit().update_tp(7, 30, 100, 0));
    EXPECT_EQ(cockpit().tp_drawer->gauge.target, 30);
    cockpit().tp_drawer->loss = 0.5;
    cockpit().update_tp(7, 130, 100, 0);
    EXPECT_EQ(cockpit().tp_drawer->gauge.target, 100) << "capped at the maximum";
    EXPECT_EQ(cockpit().tp_drawer->text->alpha, 0.5) << "a new target applies the loss";
    // 130 was capped to 100, so this 100 is the same target. The comparison is made after the cap,
    // and the new loss of 0.25 is not applied.
    cockpit().tp_drawer->loss = 0.25;
    cockpit().update_tp(7, 100, 100, 0);
    EXPECT_EQ(cockpit().tp_drawer->text->alpha, 0.5) << "the same target: no loss update";
    cockpit().update_tp(7, -5, 100, 0);
    EXPECT_EQ(cockpit().tp_drawer->gauge.target, 0);
    btConfig::unload();
}

TEST_F(cockpit_test, ACancelledShowLogAddsNothing) {
    auto cancel = std::make_shared<uint8_t>(0);
    auto cancelled = ui->show_log(cancel, 5, string_t("gone"), {});
    auto kept = ui->log(6, 0, string_t("kept"));
    *cancel = 1;
    // Both are pushed in one chain with the cancelled one in front, which shows that it does not
    // hold up the line behind it.
    ui->main_driver()->push(cancelled)->push(kept);
    ASSERT_EQ(cockpit().log_history.size(), 1u);
    EXPECT_EQ(cockpit().log_history[0].text.str(), "kept");
    EXPECT_EQ(cockpit().log_history[0].key, 6u);
}

}  // namespace
