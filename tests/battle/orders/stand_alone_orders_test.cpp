// The stand-alone orders played on the recording screen's fixed clock: what
// each order pushes, when its nodes start, and what it hands back to the
// lane. The traces are golden files under tests/fixtures/golden/orders/.
#include "battle/orders/act_orders.h"
#include "battle/orders/fall_orders.h"
#include "engine/script_services.h"
#include "support/golden_trace.h"
#include "support/recording_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace stand_alone_orders_test {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::act;
using dunvel::testing::recording_screen;
using dunvel::testing_support::expect_golden_trace;

// Goes in as input alone, for a time left unset or an HP value that is not known. It cannot be an
// expected value, since a NaN is unequal even to itself.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Every made node as "start-frame op args [unit]", in making order.
std::string trace_of(const recording_screen& screen) {
    // A record that started on frame 18 with op "se", args "a 1" and unit 4 gives "18 se a 1 [4]";
    // one that has not started shows "-" in place of the frame. Unit 0 counts as no unit and
    // prints no bracket. Since the lines stand in making order, their frames need not ascend.
    std::string text;
    for (const auto& r : screen.records) {
        text += (r.started() ? std::to_string(r.frame) : std::string("-")) + " " + r.op;
        if (!r.args.empty()) text += " " + r.args;
        if (r.unit) text += " [" + std::to_string(r.unit) + "]";
        text += "\n";
    }
    return text;
}

// Plays the orders on a fresh runner and drives the screen until it is idle.
void play(recording_screen& screen, const order_list_t& orders) {
    play_orders(screen, orders);
    ASSERT_TRUE(screen.run());
}

// Fails the test when the op has no node or several, yet still gives a record to read: the first
// one made, or an empty static one. A caller can therefore take .args or .frame without a check of
// its own. The reference points into the screen and must not outlive it.
const recording_screen::record_t& only(const recording_screen& screen, const std::string& op) {
    const auto found = screen.of(op);
    EXPECT_EQ(found.size(), 1u) << op;
    static const recording_screen::record_t none{};
    // Searches the screen's own records again because found is a local, and a reference into it
    // would dangle on return.
    return found.empty() ? none : *std::find_if(screen.records.begin(), screen.records.end(),
                                                 [&](const auto& r) { return r.op == op; });
}

// Counts the script variables the fall's answer sets.
class script_vars_t final : public script::services_t {
public:
    // Puts itself in as the script services for its lifetime and keeps the ones it replaced, which
    // the destructor puts back. Instances must therefore end in the reverse order of their making,
    // as scoped objects do.
    script_vars_t() : previous_(script::set_services(this)) {}
    ~script_vars_t() { (void)script::set_services(previous_); }
    script::script_host_t* host() override { return nullptr; }
    int CallScript(const char*, const char*) override { return 0; }
    void UpdateSkipState() override {}
    void clear_skip_flag() override {}
    bool skip_requested() override { return false; }
    int32_t GetScriptVar(const char* name) override { return vars.count(name) ? vars[name] : 0; }
    void SetScriptVar(const char* name, int32_t value) override { vars[name] = value; }
    std::map<std::string, int32_t> vars;

private:
    script::services_t* previous_;
};

// The move parity is shared state that outlives a test and feeds the step time. It is cleared on
// entry so that an earlier test cannot shift the numbers, and on exit, even after a fatal
// assertion, so that nothing is left for the next one.
struct parity_reset_t {
    parity_reset_t() { move_parity() = 0; }
    ~parity_reset_t() { move_parity() = 0; }
};

// The unit id doubles as the x cell, so different units carry different cells in row 3. In the
// table below odd directions are diagonals and even ones straight, and a NaN time asks for the
// default.
std::shared_ptr<move_t> step_of(uint32_t unit, int32_t dir, double time, bool lead, int32_t pace = 0) {
    auto move = std::make_shared<move_t>();
    move->unit_id = unit;
    move->x = static_cast<int32_t>(unit);
    move->y = 3;
    move->dir = dir;
    move->time = time;
    move->lead = lead;
    move->pace = pace;
    return move;
}

// ---- Busy orders ----

TEST(BusyOrders, StepTimeFollowsTheGivenTimeOrTheDefaultWithParityAndPace) {
    const parity_reset_t reset;
    struct case_t {
        const char* name;
        int32_t parity_before;
        int32_t dir;
        double time;
        bool lead;
        int32_t pace;
        double seconds;
        int32_t parity_after;
    };
    // Known answers from the stated rule, worked out beside the test.
    const case_t cases[] = {
        {"straight 0.3, follower", 0, 0, 0.3, false, 0, 0.29997, 0},
        {"straight 0.3, lead", 0, 0, 0.3, true, 0, 0.3, -1},
        {"diagonal 0.3, follower", 0, 1, 0.3, false, 0, 0.21211082115252863, 0},
        {"diagonal 0.3, lead", 1, 3, 0.3, true, 0, 0.21213203435596423, 1},
        {"default diagonal, lead", 0, 1, nan, true, 0, 0.25, 1},
        {"straight after a diagonal", 1, 2, nan, false, 0, 0.35351803525421444, 1},
        {"straight after a diagonal, pace 1", 1, 2, nan, false, 1, 0.17322383727456508, 1},
        {"diagonal after a straight", -1, 5, nan, false, 0, 0.1767590176271072, -1},
        {"parity 0: no correction", 0, 0, nan, false, 0, 0.249975, 0},
        {"same rhythm, pace 2", 1, 7, nan, false, 2, 0.08082524999999999, 1},
    };
    for (const case_t& c : cases) {
        // Set anew for each row, because a lead row leaves its own parity behind. It is read back
        // after step_time(), the call that changes it.
        move_parity() = c.parity_before;
        EXPECT_DOUBLE_EQ(step_of(4, c.dir, c.time, c.lead, c.pace)->step_time(), c.seconds) << c.name;
        EXPECT_EQ(move_parity(), c.parity_after) << c.name;
    }
}

TEST(BusyOrders, MovesOfTwoUnitsStartTogetherAndOneUnitsMovesKeepTheirOrder) {
    const parity_reset_t reset;
    recording_screen screen;
    auto leader = step_of(1, 1, nan, true);
    leader->take_along = true;
    leader->regard_unit = 1;
    // Unit 2 stands between the two steps of unit 1, so list order and start order differ: unit 2
    // need not wait for unit 1, while unit 1's second step must.
    play(screen, {leader, step_of(2, 0, nan, false), step_of(1, 2, nan, true), std::make_shared<turnend_t>(true, true)});
    const auto runs = screen.of("run");
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].frame, runs[1].frame) << "two units walk side by side";
    EXPECT_GE(runs[2].frame, runs[0].finished) << "the leader's second step waits for its first";
    // Both steps of unit 1 are leads, and a lead leaves 1 or -1, so the 0 has to come from the
    // turn end.
    EXPECT_EQ(move_parity(), 0) << "the world's turn end clears the parity";
    expect_golden_trace(trace_of(screen), "orders/busy_moves.txt");
}

TEST(BusyOrders, StandingRunHoldsTheRunPoseForHalfTheRun2MotionOrAtLeast0375Seconds) {
    // A motion of 0 s takes the floor of 0.375 s, one of 1 s gives 1 / 2 = 0.5 s; the two rules
    // meet at a motion of 0.75 s.
    for (const double run2 : {0.0, 1.0}) {
        recording_screen screen;
        screen.motion_seconds = run2;
        play(screen, {std::make_shared<still_t>(6, 3)});
        EXPECT_EQ(screen.log->commands, std::vector<std::string>{"motion 6 RUN2"});
        EXPECT_EQ(only(screen, "set_pose_held").args, "109 held");
        const auto waits = screen.of("wait_time");
        ASSERT_EQ(waits.size(), 2u);
        EXPECT_EQ(waits[0].args, "0.275");
        EXPECT_EQ(waits[1].args, run2 == 0.0 ? "0.375" : "0.5");
        const auto turn = only(screen, "turn");
        EXPECT_EQ(turn.args, "3 0 0");
        const auto release = screen.of("callback").back();
        EXPECT_EQ(release.frame - turn.frame, recording_screen::frames_of(std::stod(waits[1].args)))
            << "the sub container's hold starts once the pose callback has run";
        if (run2 == 0.0) expect_golden_trace(trace_of(screen), "orders/still.txt");
    }
}

// ---- Lane, marker and visibility orders ----

// An object pointer that shares `token`'s count, so a test sees its release.
std::shared_ptr<unit::object_t> object_tied_to(const std::shared_ptr<int>& token) {
    // The aliasing constructor joins token's count but stores a null pointer. Each copy raises
    // use_count by one, and none may be dereferenced.
    return std::shared_ptr<unit::object_t>(token, nullptr);
}

template <class Order> std::shared_ptr<Order> free_order(uint8_t in_sub = 0) {
    auto order = std::make_shared<Order>();
    // Runs before the caller's choice is stored, so whatever it writes, in_sub keeps the given
    // value.
    set_free_form(*order);
    order->in_sub = in_sub;
    return order;
}

TEST(LaneOrders, DiscardsReleaseCopiesWhenTheirTargetAllowsOrAfterTheirDelay) {
    for (const double delay : {0.0, 1.5}) {
        recording_screen screen;
        auto token = std::make_shared<int>(0);
        auto discard = free_order<waited_discard_t>(1);
        discard->wait = delay;
        discard->objects.push_back(object_tied_to(token));
        auto empty = free_order<discard_t>(1);
        play(screen, {discard, empty});
        ASSERT_EQ(screen.of("callback").size(), 1u) << "an empty discard is not enabled";
        EXPECT_EQ(screen.of("callback")[0].frame, recording_screen::frames_of(delay)) << delay;
        EXPECT_EQ(empty->pending, 1);
        // The test's token is one owner and the order's list the other. A third would mean that
        // the pushed node still held its copy after its callback had run.
        EXPECT_EQ(token.use_count(), 2) << "the order keeps its own copy";
        discard.reset();
        EXPECT_EQ(token.use_count(), 1);
    }
}

TEST(LaneOrders, OnEnemyJoinsOnlyAfterAWarpStepAndPassesItsStopperOn) {
    recording_screen screen;
    runner_t runner(&screen);
    auto first_join = std::make_shared<driver::stopper_t>();
    runner.join = first_join;
    // The orders run straight on a runner and the screen is not driven, so the stoppers can be
    // inspected between two calls.
    free_order<on_enemy_t>(1)->run(runner);
    EXPECT_EQ(runner.join, first_join) << "no warp step yet: nothing changes";
    EXPECT_FALSE(first_join->attached());

    // Takes the place of a warp step. From here each run pushes the stopper found in runner.join
    // and stores a new one in its stead, which chains the joins: first_join, second_join, then a
    // third.
    runner.joined = 1;
    free_order<on_enemy_t>(1)->run(runner);
    const std::shared_ptr<driver::stopper_t> second_join = runner.join;
    ASSERT_NE(second_join, nullptr);
    EXPECT_NE(second_join, first_join);
    EXPECT_TRUE(first_join->attached()) << "the join runs in the main container";
    ASSERT_EQ(second_join->watched.size(), 1u);
    EXPECT_EQ(second_join->watched[0].lock(), first_join);

    free_order<on_enemy_t>(1)->run(runner);
    EXPECT_TRUE(second_join->attached()) << "the second pushes the stopper the first stored";
    EXPECT_NE(runner.join, second_join);
}

TEST(LaneOrders, MirrorResetsTheLaneMemoryAndSetsDirectFromItsTarget) {
    const parity_reset_t reset;
    for (const uint32_t target : {0u, 7u}) {
        recording_screen screen;
        runner_t runner(&screen);
        // A step before the mirror fills the lane memory, so the cleared last_kind and busy_set
        // below are the mirror's doing.
        step_of(5, 0, 0.2, true)->run(runner);
        auto mirror = free_order<mirror_t>(1);
        mirror->target = target;
        mirror->place = {1, 2, 3, 4};
        mirror->run(runner);
        EXPECT_EQ(runner.last_kind, 0);
        EXPECT_TRUE(runner.busy_set.empty());
        EXPECT_EQ(runner.direct, static_cast<int32_t>(target));
        step_of(5, 0, 0.2, true)->run(runner);
        // The second busy lane of unit 5: gated through the sub container
        // unless the mirror made the next lane start wait in the main directly.
        EXPECT_EQ(screen.of("wait_actors_b").size(), target ? 1u : 0u) << target;
        // The first step precedes the mirror and counts alike in both rounds, so the difference
        // arises after it. Target 0 leaves direct at 0 and gives two waits in main and none in b;
        // target 7 gives one of each.
        EXPECT_EQ(screen.of("wait_actors_main").size(), target ? 1u : 2u) << target;
        ASSERT_TRUE(screen.run());
        EXPECT_EQ(only(screen, "se").args, "ef906 1");
        EXPECT_EQ(only(screen, "singly").args, "46 1 2 3 4 at 1 2 3 4");
        EXPECT_EQ(only(screen, "se").frame, only(screen, "singly").frame);
        if (target) expect_golden_trace(trace_of(screen), "orders/mirror.txt");
    }
}

TEST(LaneOrders, MarkersHidesAndHugEndPushWhatTheyHold) {
    recording_screen screen;
    auto alive = std::make_shared<int>(0);
    auto gone = std::weak_ptr<void>(std::make_shared<int>(0));
    auto hides = free_order<hides_t>(1);
    // Of the two entries only actor 4 has a living holder, so this order makes one fade; the next
    // order, whose sole entry has expired, adds none.
    hides->entries = {hide_entry_t{3, 0.5, gone}, hide_entry_t{4, 0.25, alive}};
    auto all_gone = free_order<hides_t>(1);
    all_gone->entries = {hide_entry_t{3, 0.5, gone}};
    auto refresh = free_order<upd_marker_t>(1);
    refresh->update_flag = true;
    auto mode = free_order<upd_marker_t>(1);
    mode->set_mode = true;
    mode->mode = 5;
    auto marks = free_order<marker_t>(1);
    marks->units = {9, 2};
    auto blind = free_order<marker_blind_t>(1);
    blind->blind = true;
    auto hug = free_order<end_hug_t>();
    hug->target = 8;
    hug->x = 4;
    hug->y = 5;
    hug->dir = 6;
    auto scope = free_order<scope_t>(1);
    scope->value = 2;
    scope->params = alive;
    scope->flag = true;
    play(screen, {hides, all_gone, refresh, mode, marks, blind, hug, scope});
    EXPECT_EQ(screen.of("actor_fade").size(), 1u) << "expired holders are skipped";
    EXPECT_EQ(screen.of("marker_mode").size(), 1u) << "only with set_mode";
    EXPECT_EQ(screen.of("marker_update").size(), 2u);
    expect_golden_trace(trace_of(screen), "orders/markers.txt");
}

// ---- Actor and status orders ----

hp_record_t hp_change(double before, double after, double max, double delta, bool pinch = false) {
    // third carries the maximum and flag the pinch state. The amount is given apart from before
    // and after, so a test can make it disagree with the difference between them.
    hp_record_t change;
    change.before = before;
    change.after = after;
    change.third = max;
    change.amount = delta;
    change.flag = pinch;
    return change;
}

TEST(StatusOrders, ShownHpAmountKeepsTheRuleAndRefusesNaN) {
    struct case_t {
        hp_record_t change;
        std::optional<int32_t> shown;
    };
    // In these rows the shown amount is the larger in size of after - before and amount. 100 to 0
    // by -250 shows -250, the same fall by -40 shows -100, and 90 to 100 by 5 shows 10. Zero is an
    // answer of its own, while a NaN in before or amount gives no answer.
    const case_t cases[] = {
        {hp_change(100, 70, 100, -30), -30},  {hp_change(100, 0, 100, -250), -250},
        {hp_change(100, 0, 100, -40), -100},  {hp_change(90, 100, 100, 50), 50},
        {hp_change(90, 100, 100, 5), 10},     {hp_change(50, 50, 100, 0), 0},
        {hp_change(nan, 70, 100, -30), std::nullopt}, {hp_change(100, 70, 100, nan), std::nullopt},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(shown_hp_amount(c.change), c.shown) << c.change.before << " " << c.change.amount;
}

TEST(StatusOrders, PopupsAtZeroAndNaNAndTheHpGauges) {
    recording_screen screen;
    const auto pop = [](double amount, double delay) {
        auto order = free_order<pop_hp_t>(1);
        order->target = 3;
        order->amount = amount;
        order->where = {1, 1, 2, 2};
        order->loss = amount < 0.0;
        order->delay = delay;
        return order;
    };
    const auto change = [](const hp_record_t& record, bool player, bool valet) {
        auto order = free_order<change_hp_t>(1);
        order->target = 3;
        order->change = record;
        order->footer[2] = order->footer[3] = 1;
        order->player = player;
        order->valet = valet;
        order->popup = true;
        return order;
    };
    play(screen, {pop(nan, 0.0), pop(0.0, 0.0), pop(-12.0, 0.2), change(hp_change(nan, 5, 10, -5), true, false),
                  change(hp_change(10, 10, 10, 0), true, false), change(hp_change(10, 4, 10, -6, true), false, true)});
    const auto popups = screen.of("hp_popup");
    ASSERT_EQ(popups.size(), 3u) << "a NaN pops nothing, pop_hp_t pops 0, change_hp_t does not";
    EXPECT_EQ(popups[0].args, "1 1 2 2 0");
    EXPECT_EQ(popups[1].args, "1 1 2 2 -12 loss");
    EXPECT_EQ(popups[1].frame, recording_screen::frames_of(0.2));
    EXPECT_EQ(popups[2].args, "0 0 1 1 -6 loss");
    EXPECT_EQ(screen.of("set_hud_hp").size(), 1u) << "the NaN record changes nothing";
    EXPECT_EQ(only(screen, "set_valet_hp").args, "4/10");
    EXPECT_EQ(screen.of("set_footer_hp").back().args, "4/10 pinch");
}

TEST(StatusOrders, DeleteErasesAtOnceOrAfterItsGuardedFade) {
    for (const double time : {0.0, 0.4}) {
        recording_screen screen;
        auto del = free_order<del_unit_actor_t>(1);
        del->unit_id = 6;
        del->time = time;
        play(screen, {del});
        // The fade is a moment ahead of the wait: it takes its one frame.
        EXPECT_EQ(only(screen, "erase_actor").frame, time > 0.0 ? recording_screen::frames_of(time) + 1 : 0) << time;
        // No time means no fade and an erase on frame 0. With 0.4 s the erase comes on frame 24 +
        // 1 = 25.
        EXPECT_EQ(screen.of("actor_fade").size(), time > 0.0 ? 1u : 0u);
        if (time > 0.0) {
            EXPECT_EQ(only(screen, "actor_fade").args, "0.4 v-1 held");
            EXPECT_EQ(screen.of("callback").size(), 1u) << "the guard is released after the erase";
        }
    }
}

TEST(StatusOrders, AddedActorOfAGoneUnitAddsNothing) {
    recording_screen screen;
    auto order = std::make_shared<add_unit_actor_t>(1, std::shared_ptr<unit::unit_t>());
    order->in_sub = 1;
    play(screen, {order});
    EXPECT_TRUE(screen.of("create_actor").empty());
    EXPECT_EQ(order->pending, 0);
}

TEST(StatusOrders, LevelChangeTurnsTheCameraAndComesBackUnlessRegardIsMinusOne) {
    // 0xFFFFFFFF is -1 read as unsigned: the camera is then not turned back to an actor. With 12
    // it is turned once more after the level change.
    for (const uint32_t regard : {0xFFFFFFFFu, 12u}) {
        recording_screen screen;
        auto level = free_order<change_lv_t>();
        level->actor = 4;
        level->use_lanes = 1;
        level->unit_id = 4;
        level->level = 7;
        level->hp = 30;
        level->max_hp = 40;
        level->gain = 1;
        level->where = {2, 2, 3, 3};
        level->regard_unit = regard;
        auto after = free_order<footer_t>();
        after->actor = 4;
        // Both orders sit in the lane of actor 4, so the footer text starts behind whatever the
        // level change hands back: not before 1.25 s, frame 75.
        after->use_lanes = 1;
        after->target = 4;
        after->text = string_t("next");
        play(screen, {level, after});
        EXPECT_EQ(only(screen, "regard").args, "2 2 3 3 h=7fc00000");
        EXPECT_EQ(only(screen, "singly").frame, recording_screen::frames_of(0.5) + 1) << "after the camera's moments";
        EXPECT_EQ(screen.of("regard_actor").size(), regard == 12u ? 1u : 0u);
        EXPECT_GE(only(screen, "set_footer_text").frame, recording_screen::frames_of(1.25))
            << "the level change hands back the last node of its chain";
        if (regard == 12u) expect_golden_trace(trace_of(screen), "orders/level_camera.txt");
    }
}

TEST(StatusOrders, ModifyActorShowsItsEffectsUnlessFadingOrSkipped) {
    recording_screen screen;
    screen.fading = {5};
    const auto modify = [](uint32_t target, bool force, bool quick, bool skip, const char* text) {
        auto order = free_order<modify_actor_t>(1);
        order->target = target;
        order->force = force;
        order->quick = quick;
        order->skip_show = skip;
        order->look.figure = 1003;
        order->footer.text = string_t(text);
        order->footer.first = 8;
        order->footer.second = 9;
        return order;
    };
    // Actor 5 is listed as fading. The calls are a plain change, one on the fading actor, one on
    // it with force, and one with the show skipped; the first and third sound, which makes two.
    play(screen, {modify(4, false, false, false, "name"), modify(5, false, false, false, ""),
                  modify(5, true, true, false, ""), modify(4, false, false, true, "")});
    EXPECT_EQ(screen.of("se").size(), 2u) << "a fading actor without force, and a skipped show, change plainly";
    expect_golden_trace(trace_of(screen), "orders/modify_actor.txt");
}

// ---- Log, sound, effect and overlay orders ----

TEST(OverlayOrders, LogDelaySilentSpeakAndTargetsKeptAsLaneHeads) {
    recording_screen screen;
    runner_t runner(&screen);
    auto early = free_order<log_t>(1);
    early->serial = 9;
    early->text = string_t("now");
    auto late = free_order<log_t>(1);
    late->text = string_t("later");
    late->delay = 0.2;
    auto silent = free_order<se_speak_t>(1);
    auto lane = free_order<singly_od>();
    lane->actor = 3;
    lane->use_lanes = 1;
    lane->effect = 12;
    auto world = free_order<restore_the_world_t>(1);
    // Run by hand instead of through play, because the test needs this runner's lane heads
    // afterwards. The nodes exist once run returns, although the screen has not moved yet.
    for (const auto& order : order_list_t{early, late, silent, lane, world}) order->run(runner);
    const push_target_t head = runner.lanes[3];
    EXPECT_EQ(screen.of("singly").size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<driver::node_t>(head) != nullptr);
    EXPECT_NE(head, nullptr) << "the lane head is the order's target, not its effect";
    ASSERT_TRUE(screen.run());
    const auto logs = screen.of("show_log");
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].frame, 0);
    EXPECT_EQ(logs[1].frame, recording_screen::frames_of(0.2));
    EXPECT_TRUE(screen.of("se").empty() && screen.of("speak_voice_list").empty()) << "no sound, no voices";
    EXPECT_EQ(only(screen, "resume_music").args, "2");
}

TEST(OverlayOrders, OverlaySwitchesAndItemPops) {
    recording_screen screen;
    auto alert = free_order<show_alert_t>(1);
    alert->on = true;
    auto quiet = free_order<show_anacoustic_t>(1);
    auto rain = free_order<_show_rain_t>(1);
    rain->rain = 2;
    rain->on = true;
    auto loss = free_order<show_loss_t>(1);
    loss->on = true;
    auto dark = free_order<show_dark_t>(1);
    dark->dark = 3;
    dark->level = 0.5f;
    auto item = free_order<pop_item_t>(1);
    item->item = 77;
    item->cell = {4, 5};
    auto burnt = free_order<pop_item_t>(1);
    burnt->item = 78;
    burnt->burnt = true;
    auto voice = free_order<se_speak_t>(1);
    voice->sound = string_t("se010");
    voice->voices = {{1, 0, 2}};
    play(screen, {alert, quiet, rain, loss, dark, item, burnt, voice});
    expect_golden_trace(trace_of(screen), "orders/overlays.txt");
}

// ---- Defeat presentation orders ----

fall_args_t fall_of(int32_t capture, bool quiet = false) {
    fall_args_t f;
    f.unit = 5;
    f.race = 1001;
    f.rect = {1, 1, 2, 2};
    f.quiet = quiet;
    f.token = std::make_shared<int32_t>(0);
    f.capture = capture;
    return f;
}

// A fall pushed into the main container and played, every request served
// on the frame after it was queued.
struct fall_run_t {
    explicit fall_run_t(fall_args_t f, double motion = 0.0) {
        screen.motion_seconds = motion;
        // Keeps just a weak pointer. Together with the reset after the push this leaves what the
        // fall pushed as the possible owner, so expired() tells that the fall has let go. Callers
        // have to move their arguments in; a copy left outside would hold the token.
        token = f.token;
        (void)push_fall(screen, screen.main_driver(), f);
        f.token.reset();
        // Stepped by hand, since a query has to be answered between frames. The bound of 600
        // steps, 10 s of play, ends the loop if a container does not fall idle.
        for (int i = 0; i < 600 && !(screen.main->is_idle() && screen.sub->is_idle()); ++i) {
            screen.step();
            screen.serve_request();
        }
    }
    [[nodiscard]] std::vector<std::string> ops() const {
        std::vector<std::string> names;
        for (const auto& r : screen.records) names.push_back(r.op + (r.args.empty() ? "" : " " + r.args));
        return names;
    }
    // Declared before the screen, so the services are in place before the screen is made and
    // outlast its destruction.
    script_vars_t vars;
    recording_screen screen;
    std::weak_ptr<int32_t> token;
};

TEST(FallOrders, QuietFallOnlyHandsTheActorOverAndLetsTheTokenGo) {
    fall_args_t f = fall_of(0, true);
    // With a motion of 1 s on offer this flag makes a loud fall wait. The quiet one passes it over
    // and makes no wait, pose or query.
    f.wait_motion = true;
    const fall_run_t run(std::move(f), 1.0);
    EXPECT_EQ(run.ops(), (std::vector<std::string>{"dead quiet", "callback"}));
    EXPECT_TRUE(run.token.expired());
}

TEST(FallOrders, CaptureThreeAsksAndWaitsWithoutThePose) {
    fall_run_t run(fall_of(3));
    EXPECT_EQ(run.ops(), (std::vector<std::string>{"query seize", "wait_adv", "dead", "callback"}));
    EXPECT_EQ(run.vars.vars["BtlResult"], 0);
    EXPECT_TRUE(run.token.expired()) << "no keep-alive holds it";
}

TEST(FallOrders, QueryNameAndResultFollowTheCapture) {
    struct case_t {
        int32_t capture;
        bool query_flag;
        const char* query;
        int32_t result;
        bool effect;
    };
    // The first two rows share query_flag but differ in the query, so the name follows the
    // capture. The result does not simply mirror the name: 2 and 4 both ask to seize, yet give 0
    // and 1.
    for (const case_t c : {case_t{0, true, "query kill", 1, false}, {2, true, "query seize", 0, false},
                           {4, false, "query seize", 1, true}}) {
        fall_args_t f = fall_of(c.capture);
        f.query_flag = c.query_flag;
        fall_run_t run(std::move(f));
        const auto names = run.ops();
        EXPECT_NE(std::find(names.begin(), names.end(), c.query), names.end()) << c.capture;
        EXPECT_EQ(run.vars.vars["BtlParam"], 1001) << c.capture;
        EXPECT_EQ(run.vars.vars["BtlResult"], c.result) << c.capture;
        EXPECT_EQ(run.screen.of("singly").size(), c.effect ? 1u : 0u) << c.capture;
        EXPECT_EQ(only(run.screen, "set_pose_held").args, "5 held") << c.capture;
        EXPECT_TRUE(run.screen.of("callback").back().started()) << c.capture;
        if (c.capture == 4) expect_golden_trace(trace_of(run.screen), "orders/fall_capture4.txt");
    }
}

TEST(FallOrders, DeathMotionWaitIsItsLengthOrHalfASecondMore) {
    for (const bool exact : {true, false}) {
        fall_args_t f = fall_of(0);
        // With no query, the death motion is what stands between the wait's start and the
        // handover, so the difference in frames is the wait alone: 60 for the exact second, 90
        // with half a second more.
        f.no_query = true;
        f.wait_motion = true;
        f.exact_wait = exact;
        const fall_run_t run(std::move(f), 1.0);
        EXPECT_EQ(only(run.screen, "wait_time").args, exact ? "1" : "1.5");
        EXPECT_EQ(only(run.screen, "dead").frame - only(run.screen, "wait_time").frame,
                  recording_screen::frames_of(exact ? 1.0 : 1.5));
    }
}

TEST(FallOrders, AnUnknownRaceNeverWaitsForItsMotion) {
    recording_screen screen;
    screen.motion_seconds = 1.0;
    auto order = free_order<dead_to_hide_t>(1);
    order->target = 5;
    // An id of no known race. The screen offers a motion of 1 s, so the missing wait is due to the
    // race and not to an empty motion.
    order->race = 0x7FFFFFF0;
    order->no_query = true;
    auto like = free_order<dead_to_hide_like_t>(1);
    like->target = 6;
    like->race = 0x7FFFFFF0;
    play_orders(screen, {order, like});
    ASSERT_TRUE(screen.run());
    EXPECT_TRUE(screen.of("wait_time").empty());
    EXPECT_EQ(screen.of("dead").size(), 2u);
    EXPECT_EQ(only(screen, "set_pose_held").unit, 5u) << "only the loud fall takes its pose";
}

TEST(FallOrders, DeadAnimeTakesThePoseAfterItsDelay) {
    recording_screen screen;
    auto order = free_order<dead_anime_t>(1);
    order->target = 4;
    order->time = 0.5;
    play(screen, {order});
    // The delay of 0.5 s puts the pose on frame 30.
    EXPECT_EQ(only(screen, "set_pose_held").frame, recording_screen::frames_of(0.5));
    EXPECT_EQ(only(screen, "hold_with_actor").unit, 4u);
    EXPECT_EQ(screen.held_by_actors.size(), 1u) << "the actor keeps the token";
}

}  // namespace stand_alone_orders_test
