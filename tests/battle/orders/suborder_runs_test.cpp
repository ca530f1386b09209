// The suborder kinds on the action timeline, read from the start frames the
// recording screen keeps (1 frame = 1/60 s). Contact 0.3 s is frame 18,
// follow 0.4 s frame 24, end 0.6 s frame 36, last 0.9 s frame 54; a wait of
// 0 s ends on frame 1.
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "support/recording_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace suborder_runs_test {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::act;
using dunvel::testing::recording_screen;

// Holds a screen, the seven moments of one action and the suborders to run on it. A test adds
// suborders, calls play once, then reads start frames and op names. The two lines point into the
// stage's own screen, so a stage must stay where it was built and not be copied.
struct stage_t {
    recording_screen screen;
    chain_t lines;
    timing_t timing;
    std::vector<std::unique_ptr<suborder_t>> list;

    stage_t() {
        // Line a pushes into the sub container and line b into main. Both begin without lanes; a
        // run opens them, keyed by start time.
        lines.a = {&screen, screen.sub, {}};
        lines.b = {&screen, screen.main, {}};
        // The moments fall on frames 3, 6, 18, 24, 30, 36 and 54, all different, so a start frame
        // alone tells which one a suborder is tied to. A changed value must keep them apart.
        timing.start = 0.05;
        timing.combine = 0.1;
        timing.contact = 0.3;
        timing.follow = 0.4;
        timing.release = 0.5;
        timing.end = 0.6;
        timing.last = 0.9;
    }
    template <class T> T& add(std::unique_ptr<T> so) {
        // Taken before the move. The reference stays good while the list holds the suborder, since
        // moving the owner does not move the object.
        T& kept = *so;
        list.push_back(std::move(so));
        return kept;
    }
    void play() {
        run_suborders(screen, lines, timing, list);
        ASSERT_TRUE(screen.run());
    }
    // The start frame of the first node of `op`, -1 when none started, -2 when none made.
    int64_t start(const std::string& op) const {
        // The match is the first one made; with several nodes of the op, a later one may have
        // started earlier.
        for (const auto& r : screen.records)
            if (r.op == op) return r.frame;
        return -2;
    }
    std::vector<std::string> ops() const {
        std::vector<std::string> out;
        // Waits are left out, so the lists in the tests name just the effects of a suborder; tests
        // that care about waits count them by op.
        for (const auto& r : screen.records)
            if (r.op != "wait_time") out.push_back(r.op);
        return out;
    }
};

// A token carried as an owner without an object, as the rules carry it.
template <class T> std::shared_ptr<T> carried(const std::shared_ptr<int>& token) { return std::shared_ptr<T>(token, nullptr); }

using maker_t = std::function<std::unique_ptr<suborder_t>()>;

// Gives a factory rather than a suborder, so one table can hold kinds of different types. fill is
// copied into it and runs on a fresh object at each call; left empty, the kind keeps its defaults.
// The result is typed as the base, so tests that go on to read or set a kind's own fields use
// std::make_unique instead.
template <class T> maker_t make(std::function<void(T&)> fill = {}) {
    return [fill] {
        auto so = std::make_unique<T>();
        if (fill) fill(*so);
        return std::unique_ptr<suborder_t>(std::move(so));
    };
}

TEST(suborder_runs, EachKindStartsAtItsMoment) {
    struct case_t {
        const char* name;
        maker_t make;
        const char* op;
        int64_t frame;
    };
    // Some rows lie off the plain moments: "singly late" is 0.9 + 0.1 = 1.0 s, frame 60; "singly"
    // is 0.3 - 0.1 = 0.2 s, frame 12; the first shake leads the contact by 0.4 / 2 = 0.2 s and
    // starts on frame 6. The radar's time just under 0.5 s still lands on frame 30. The number in
    // a kind's template argument picks its moment: 6 is the end here, and in later tests 3 is the
    // contact, 4 the follow-through and 7 the last.
    const case_t cases[] = {
        {"footer", make<footer_so>(), "set_footer_text", 54},
        {"dp", make<show_dp_t>(), "set_dp", 54},
        {"tp", make<show_tp_t>(), "show_tp_change", 54},
        {"sound early", make<sound_so>([](sound_so& s) { s.flag = false; }), "se", 18},
        {"sound late", make<sound_so>([](sound_so& s) { s.flag = true; }), "se", 24},
        {"alert", make<show_alert_so>(), "alert", 18},
        {"anacoustic", make<show_anacoustic_so>(), "anacoustic", 18},
        {"rain", make<_show_rain_so>(), "rain", 18},
        {"dark", make<show_dark_so>(), "dark", 18},
        {"loss", make<show_loss_so>(), "show_loss", 18},
        {"marker early", make<marker_so>([](marker_so& s) { s.early = true; }), "mark_units", 18},
        {"marker", make<marker_so>(), "mark_units", 24},
        {"blind", make<marker_blind_so>(), "marker_blind", 24},
        {"scope", make<scope_so>(), "scope", 24},
        {"aura", make<change_aura_so>(), "change_aura", 24},
        {"end hug", make<end_hug_so>(), "place_actor", 18},
        {"dash", make<dash_actor_t>(), "turn", 36},
        {"modify", make<modify_actor_s>(), "modify_actor", 18},
        {"modify at once", make<modify_actor_s>([](modify_actor_s& s) { s.at_once = true; }), "modify_actor", 1},
        {"erase late", make<erase_actor_t>([](erase_actor_t& s) { s.flag = true; }), "erase_actor", 24},
        {"erase all", make<erase_actors_t>([](erase_actors_t& s) { s.ids = {4}; }), "erase_actor", 18},
        {"hide", make<hide_actor_t>(), "actor_fade", 18},
        {"burn at end", make<burn_item_t<6>>(), "item_pop", 36},
        {"singly late", make<singly_so>([](singly_so& s) { s.flag = true, s.delay = 0.1; }), "singly", 60},
        {"singly", make<singly_so>([](singly_so& s) { s.delay = -0.1; }), "singly", 12},
        {"shake led by half its 0.4 s", make<shake_so>([](shake_so& s) { s.second = 0.4, s.third = 0.5; }), "shake", 6},
        {"shake late", make<shake_so>([](shake_so& s) { s.flag = 1; }), "shake", 24},
        {"effect", make<effect_so>(), "effect", 18},
        {"radar just before the release", make<touch_ladar_so>(), "touch_radar", 30},
        {"markers reset", make<reset_marker_t>(), "hide_markers", 18},
        {"ignite", make<ignite_actor_t>(), "ignite", 18},
        {"valet cockpit", make<add_valet_cockpit_so>(), "add_valet_cockpit", 24},
        {"conditions", make<actor_condition_so>(), "set_conditions", 24},
        {"conditions at the end", make<actor_condition_so>([](actor_condition_so& s) { s.first = 1; }), "set_conditions", 36},
        {"conditions at last", make<actor_condition_so>([](actor_condition_so& s) { s.first = s.second = 1; }),
         "set_conditions", 54},
        {"dead", make<dead_to_hide_like_so>([](dead_to_hide_like_so& s) { s.animate = false; }), "dead", 54},
        {"time stop", make<the_world_so>(), "the_world", 36},
        {"consumed", make<show_consumed_t>([](show_consumed_t& s) { s.values.hp = 5; }), "set_hud_hp", 3},
    };
    for (const auto& c : cases) {
        stage_t stage;
        stage.list.push_back(c.make());
        stage.play();
        EXPECT_EQ(stage.start(c.op), c.frame) << c.name;
    }
}

// The effect plays at the centre of its rectangle; an unset cell gives NaN
// points.
TEST(suborder_runs, EffectsPlayAtTheCentreOfTheirRectangle) {
    // The far edges are exclusive, so the centre is the mean of the first and last cell: columns 4
    // and 5 give (4 + 6 - 1) / 2 = 4.5, rows 6 and 7 give 6.5. In the second case only the left
    // edge is unset, so x becomes NaN while y is still (6 + 7 - 1) / 2 = 6.
    const struct {
        rect_t area;
        const char* args;
    } cases[] = {
        {{4, 6, 6, 8}, "9 4 6 6 8 type 30 dir 3 points [4.5,6.5] targets [4.5,6.5] grid 1"},
        {{static_cast<int32_t>(0x80000000u), 6, 5, 7}, "9 -2147483648 6 5 7 type 30 dir 3 points [nan,6] targets [nan,6] grid 1"},
    };
    for (const auto& c : cases) {
        stage_t stage;
        stage.add(make<effect_so>([&](effect_so& s) { s.effect = 9, s.info_id = 30, s.dir = 3, s.source_area = c.area; })());
        stage.play();
        ASSERT_EQ(stage.screen.of("effect").size(), 1u);
        EXPECT_EQ(stage.screen.of("effect")[0].args, c.args);
    }
}

// The line and the fade share the wait of 0.3 s, the actor leaves 0.5 s
// later, the gauges change at 0.9 s.
TEST(suborder_runs, LineFadeEraseAndGaugesOfOneAction) {
    stage_t stage;
    auto& line = stage.add(std::make_unique<show_log_t<3>>());
    line.text = string_t("hit");
    // The erase waits for its own fade: 0.3 + 0.5 = 0.8 s, frame 48. The gauges at 0.9 s do not
    // shift with it.
    stage.add(make<erase_actor_t>([](erase_actor_t& s) { s.unit_id = 7, s.time = 0.5; })());
    stage.add(make<show_hp_t>([](show_hp_t& s) { s.flags = 1, s.unit_id = 1, s.first = 40, s.second = 50; })());
    stage.play();
    EXPECT_EQ(stage.start("show_log"), 18);
    EXPECT_EQ(stage.start("actor_fade"), 18);
    EXPECT_EQ(stage.start("erase_actor"), 48);
    EXPECT_EQ(stage.start("set_hud_hp"), 54);
    EXPECT_EQ(stage.start("set_footer_hp"), 54);
    EXPECT_EQ(stage.screen.of("wait_time").size(), 3u);  // 0.3, 0.9 and the fade's 0.5
    EXPECT_EQ(stage.screen.of("callback").at(0).frame, 48);  // the fade token goes with the actor
}

TEST(suborder_runs, HpShowsTheGaugesOfItsUnitKind) {
    struct case_t {
        uint32_t flags;
        std::vector<std::string> ops;
    };
    // The flags pick the gauge set besides the footer: 1 the HUD, 2 the valet's, 0 neither. The
    // footer is set in each case, after the gauge.
    const case_t cases[] = {{0, {"set_footer_hp"}},
                            {1, {"set_hud_hp", "set_footer_hp"}},
                            {2, {"set_valet_hp", "set_footer_hp"}}};
    for (const auto& c : cases) {
        stage_t stage;
        stage.add(make<show_hp_t>([&](show_hp_t& s) { s.flags = c.flags, s.first = 3, s.second = 9; })());
        stage.play();
        EXPECT_EQ(stage.ops(), c.ops) << c.flags;
    }
}

TEST(suborder_runs, LevelUpEffectOnlyWhenLevelsWereGained) {
    struct case_t {
        uint32_t flags;
        int32_t kind;
        std::vector<std::string> ops;
    };
    // The effect needs both a unit with a gauge and a nonzero kind: the first two rows differ in
    // kind alone, and the last has kind 1 but no flags. Where it is made, it comes before the
    // footer.
    const case_t cases[] = {
        {1, 1, {"player_level", "set_hud_hp", "levelup_effect", "set_footer_hp"}},
        {1, 0, {"player_level", "set_hud_hp", "set_footer_hp"}},
        {2, 2, {"valet_level", "set_valet_hp", "levelup_effect", "set_footer_hp"}},
        {0, 1, {"set_footer_hp"}},
    };
    for (const auto& c : cases) {
        stage_t stage;
        stage.add(make<show_levelup_t>([&](show_levelup_t& s) { s.flags = c.flags, s.kind = c.kind; })());
        stage.play();
        EXPECT_EQ(stage.ops(), c.ops) << c.flags << " " << c.kind;
        EXPECT_EQ(stage.start("set_footer_hp"), 54);
    }
}

TEST(suborder_runs, MarkerRefreshWaitsItsDelayAfterTheLastTime) {
    struct case_t {
        double delay;
        bool set_mode;
        int64_t frame;
    };
    // A NaN delay means that none was given and ties the refresh to the contact, frame 18. A given
    // delay counts from the last moment instead: 0.9 + 0.5 = 1.4 s, frame 84.
    const case_t cases[] = {{std::numeric_limits<double>::quiet_NaN(), false, 18}, {0.5, false, 84}, {0.5, true, 84}};
    for (const auto& c : cases) {
        stage_t stage;
        stage.add(make<update_marker_t>([&](update_marker_t& s) { s.delay = c.delay, s.set_mode = c.set_mode, s.mode = 3; })());
        stage.play();
        EXPECT_EQ(stage.start("marker_update"), c.frame) << c.delay;
        EXPECT_EQ(stage.start("marker_mode"), c.set_mode ? c.frame : -2);
    }
}

TEST(suborder_runs, DetectModeTakesALaneJustBeforeTheContact) {
    stage_t stage;
    stage.add(make<update_detect_so>()());
    stage.add(make<marker_so>([](marker_so& s) { s.early = true; })());
    stage.play();
    // The smallest step of a double below 0.3 s cannot be seen in frames, so the lanes are
    // compared by their keys. Two lanes show that the detect mode does not share the marker's at
    // 0.3 s; having the smaller key, its lane comes first.
    ASSERT_EQ(stage.lines.b.lanes.size(), 2u);
    EXPECT_EQ(stage.lines.b.lanes.begin()->first, std::nextafter(0.3, 0.0));
    stage_t at_zero;
    // A contact at 0 leaves no earlier time to move to, so the moment stays 0 and both suborders
    // meet in one lane.
    at_zero.timing.contact = 0.0;
    at_zero.add(make<update_detect_so>()());
    at_zero.add(make<modify_actor_s>([](modify_actor_s& s) { s.at_once = true; })());
    at_zero.play();
    EXPECT_EQ(at_zero.lines.b.lanes.size(), 1u);
}

TEST(suborder_runs, ErasingManyLetsTheHeldUnitGoFirst) {
    stage_t stage;
    auto& so = stage.add(std::make_unique<erase_actors_t>());
    so.ids = {4, 5};
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> alive = token;
    so.held = carried<unit::unit_t>(token);
    // With the test's own reference gone the suborder is the sole owner, so the expiry below shows
    // that the run released it. The callback leads the list, ahead of the first erase.
    token.reset();
    stage.play();
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(stage.ops(), (std::vector<std::string>{"callback", "erase_actor", "erase_actor"}));
    EXPECT_EQ(stage.screen.of("erase_actor").at(1).frame, 18);
    EXPECT_FALSE(so.held);
}

TEST(suborder_runs, HideMakesATokenTheActorKeeps) {
    stage_t stage;
    auto& so = stage.add(std::make_unique<hide_actor_t>());
    so.unit_id = 6;
    stage.play();
    // The suborder itself keeps only a weak pointer; the token lives on because hold_with_actor,
    // made ahead of the fade, hands it to the actor.
    EXPECT_EQ(stage.ops(), (std::vector<std::string>{"hold_with_actor", "actor_fade"}));
    EXPECT_FALSE(so.held.expired());  // the actor holds it
}

TEST(suborder_runs, ShowsSkipExpiredTokensAndForgetTheOthers) {
    stage_t stage;
    auto live = std::make_shared<int>(1);
    auto& so = stage.add(std::make_unique<shows_so<3>>());
    so.units.emplace_back(8, std::weak_ptr<unit::unit_t>());
    so.units.emplace_back(9, carried<unit::unit_t>(live));
    so.value = 1;
    stage.play();
    const auto shown = stage.screen.of("show");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].unit, 9u);
    EXPECT_EQ(shown[0].frame, 18);
    // The test still owns live, so an expired pointer here means that the suborder dropped its
    // reference.
    EXPECT_TRUE(so.units[1].second.expired());
}

TEST(suborder_runs, DiscardedObjectsLiveUntilTheirAnchor) {
    stage_t stage;
    auto object = std::make_shared<int>(1);
    const std::weak_ptr<int> watched = object;
    stage.add(std::make_unique<discard_object_t<7>>()).object = carried<unit::object_t>(object);
    object.reset();
    auto many = std::make_shared<int>(2);
    std::weak_ptr<int> many_watched = many;
    stage.add(std::make_unique<discard_objects_t<4>>()).objects.push_back(std::move(many));
    // Called directly instead of through play, so that the list can be cleared between pushing and
    // playing.
    run_suborders(stage.screen, stage.lines, stage.timing, stage.list);
    stage.list.clear();  // the nodes alone keep the objects now
    EXPECT_FALSE(watched.expired());
    ASSERT_TRUE(stage.screen.run());
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(many_watched.expired());
    // The callbacks stand in making order: the object tied to the last moment was added first and
    // so comes first, though it is released on frame 54, after the other's frame 24.
    EXPECT_EQ(stage.screen.of("callback").at(0).frame, 54);
    EXPECT_EQ(stage.screen.of("callback").at(1).frame, 24);

    // A discard that is not run lets go of its object when it is destroyed itself.
    auto never = std::make_unique<discard_object_t<7>>();
    auto kept = std::make_shared<int>(2);
    const std::weak_ptr<int> kept_watched = kept;
    never->object = carried<unit::object_t>(kept);
    kept.reset();
    never.reset();
    EXPECT_TRUE(kept_watched.expired());
}

TEST(suborder_runs, DroppedItemsRiseAtTheFollowThroughAndFallAfterTheRelease) {
    stage_t stage;
    auto& so = stage.add(std::make_unique<drop_items_t>());
    auto held = std::make_shared<int>(3);
    const std::weak_ptr<int> watched = held;
    so.held = held;
    held.reset();
    // The item's pointer is empty, yet the item still rises and falls; unlike an expired unit in
    // the shows above, it is not skipped.
    so.items.emplace_back(21, std::weak_ptr<driver::has_push_t>());
    stage.play();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(stage.start("callback"), 24);
    EXPECT_EQ(stage.start("move_actor"), 24);
    const auto fell = stage.screen.of("subside");
    ASSERT_EQ(fell.size(), 1u);
    EXPECT_EQ(fell[0].unit, 21u);
    EXPECT_GE(fell[0].frame, 24);
    // 0.553 * 60 = 33.2, which takes 34 whole frames.
    EXPECT_EQ(fell[0].finished - fell[0].frame, 34);  // sqrt(2 * 1.5 / 9.80665) = 0.553 s

    // With nothing to drop there are no moves, but the release callback is still made.
    stage_t empty;
    empty.add(std::make_unique<drop_items_t>());
    empty.play();
    EXPECT_EQ(empty.ops(), std::vector<std::string>{"callback"});
}

TEST(suborder_runs, BurntItemPopsInItsShape) {
    for (const int32_t large : {0, 1}) {
        stage_t stage;
        auto& so = stage.add(std::make_unique<burn_item_t<3>>());
        // values holds the size flag, the two cell coordinates and the item, in that order; the
        // flag turns shape 1 into shape 2.
        so.values[0] = large, so.values[1] = 4, so.values[2] = 5, so.values[3] = 77;
        stage.play();
        ASSERT_EQ(stage.screen.of("item_pop").size(), 1u);
        EXPECT_EQ(stage.screen.of("item_pop")[0].args, large ? "77 at 4 5 shape 2" : "77 at 4 5 shape 1");
        EXPECT_EQ(stage.start("item_pop"), 18);
    }
}

// The lines of an action: one cancelled before it is reached is not shown,
// one cancelled after it was shown stays.
TEST(suborder_runs, LogLinesReadTheirCancelFlagWhenReached) {
    stage_t stage;
    auto& early = stage.add(std::make_unique<show_log_t<3>>());
    early.text = string_t("dropped");
    early.hidden = std::make_shared<bool>(true);
    auto& late = stage.add(std::make_unique<show_log_t<7>>());
    late.text = string_t("kept");
    late.serial = 12;
    late.hidden = std::make_shared<bool>(false);
    stage.play();
    *late.hidden = true;
    EXPECT_EQ(stage.screen.shown_lines, std::vector<std::string>{"kept"});
    // The cancelled line still has its node, which starts on frame 18 and shows nothing, so the
    // kept line is the second record.
    EXPECT_EQ(stage.start("show_log"), 18);
    EXPECT_EQ(stage.screen.of("show_log").at(1).args, "12 kept");
    EXPECT_EQ(stage.screen.of("show_log").at(1).frame, 54);
}

TEST(suborder_runs, ConsumedItemShowsWhatChangedAndSpeaksAfterTheEnd) {
    stage_t unchanged;
    unchanged.add(std::make_unique<show_consumed_t>());
    unchanged.play();
    EXPECT_TRUE(unchanged.screen.records.empty()) << "every value at its mark and no voice: not even a wait";

    stage_t stage;
    auto& so = stage.add(std::make_unique<show_consumed_t>());
    so.unit_id = 1;
    // hp, tp and dp move away from their marks while mp is left alone, so no set_mp is expected.
    // hp comes with a cap and tp without one, to cover both ways of tracing a gauge.
    so.values.hp = 30, so.maxima.hp = 50;
    so.values.tp = 70;
    so.values.dp = 3.75f;
    so.voices = std::make_shared<const std::vector<sound::voice_request_t>>(1);
    stage.play();
    EXPECT_EQ(stage.ops(), (std::vector<std::string>{"set_hud_hp", "show_tp_change", "set_dp", "speak_voice_list"}));
    EXPECT_EQ(stage.screen.of("set_dp").at(0).args, "3") << "truncated once it is known to be a number";
    EXPECT_EQ(stage.screen.of("show_tp_change").at(0).args, "70/0 0") << "no cap given: none shown";
    EXPECT_EQ(stage.start("set_hud_hp"), 3);
    EXPECT_EQ(stage.start("speak_voice_list"), 51) << "end 0.6 s + 0.25 s";

    stage_t mp_only;
    mp_only.add(make<show_consumed_t>([](show_consumed_t& s) { s.values.mp = 4, s.maxima.mp = 9; })());
    mp_only.play();
    EXPECT_EQ(mp_only.ops(), std::vector<std::string>{"set_mp"});
    EXPECT_EQ(mp_only.screen.of("set_mp").at(0).args, "4/9");

    stage_t food;
    food.add(make<show_consumed_t>([](show_consumed_t& s) { s.unit_id = 2, s.values.tp = 35, s.maxima.tp = 100; })());
    food.play();
    EXPECT_EQ(food.screen.of("show_tp_change").at(0).args, "35/100 0") << "the food gauge is drawn against its cap";
}

// The popup of an HP change: below 0.5 apart from the amount taken off it
// shows nothing; the amount itself pops up 0.4 s later beside the lane.
TEST(suborder_runs, HpChangePopsTheDifferenceAndTheAmountLater) {
    struct case_t {
        const char* name;
        double change, before, after;
        double previous;
        std::vector<std::string> popups;
        bool lane_moves;
    };
    // The popup on the lane shows change - previous, the later one previous itself. -12 with 5
    // taken off gives -17 and then 5, which add up to -12 again. 5 - 4.75 = 0.25 is below 0.5, so
    // the first popup is dropped and the lane does not move.
    const case_t cases[] = {
        {"a plain loss", -12, 40, 28, 0.0, {"-12 harm"}, true},
        {"the amount taken off", -12, 40, 28, 5.0, {"-17 harm", "5"}, true},
        {"less than 0.5 apart", 5, 40, 45, 4.75, {"4.75"}, false},
    };
    for (const auto& c : cases) {
        recording_screen screen;
        auto change = std::make_shared<hp_change_t>();
        change->change = c.change, change->before = c.before, change->after = c.after, change->cap = 50;
        const push_target_t lane = screen.main;
        const push_target_t behind =
            show_hp_change(screen, screen, lane, 4, 2, {1, 1, 2, 2}, {1, 1, 2, 2}, change, true, c.previous);
        // The result is what the next node has to be pushed behind. In these rows it differs from
        // the given lane when the first popup was made there.
        EXPECT_EQ(behind != lane, c.lane_moves) << c.name;
        ASSERT_TRUE(screen.run());
        const auto all = screen.of("hp_change_popup");
        ASSERT_EQ(all.size(), c.popups.size()) << c.name;
        for (size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(all[i].args, std::string("1 1 2 2 from 1 1 2 2 ") + c.popups[i]) << c.name;
        EXPECT_EQ(screen.of("set_valet_hp").at(0).args, std::to_string(int(c.after)) + "/50") << c.name;
        if (c.previous > 0.0) {
            // 0.4 s behind the lane, which the first popup (a moment) holds for its frame.
            EXPECT_EQ(all.back().frame, recording_screen::frames_of(0.4) + (c.lane_moves ? 1 : 0)) << c.name;
        }
    }
    // A null record is allowed: the earlier amount still pops up on its own after the wait.
    recording_screen amount_only;
    (void)show_hp_change(amount_only, amount_only, amount_only.main, 4, 1, {}, {}, nullptr, false, 3.0);
    ASSERT_TRUE(amount_only.run());
    std::vector<std::string> made;
    for (const auto& r : amount_only.records) made.push_back(r.op);
    EXPECT_EQ(made, (std::vector<std::string>{"wait_time", "hp_change_popup"})) << "no record: no gauges";
}

TEST(suborder_runs, MarkersAndRadar) {
    stage_t stage;
    auto watched = std::make_shared<int>(0);
    auto& hide = stage.add(std::make_unique<hide_marker_t>());
    hide.unit_id = 5, hide.watched = watched;
    auto& gone = stage.add(std::make_unique<hide_marker_t>());
    gone.watched = std::make_shared<int>(0);  // expired at once
    auto& reset = stage.add(std::make_unique<reset_marker_t>());
    reset.mode = 2, reset.units = {3, 4};
    auto& plain = stage.add(std::make_unique<reset_marker_t>());
    plain.set_mode = false, plain.units = {6};
    auto& radar = stage.add(std::make_unique<touch_ladar_so>());
    radar.entries = {17, 18};
    stage.play();
    // The test still owns watched, so it was the run that cleared hide's pointer. The watch itself
    // is set at 0.3 - 0.1 = 0.2 s, frame 12.
    EXPECT_TRUE(hide.watched.expired() && gone.watched.expired()) << "both forget what they watched";
    const auto watches = stage.screen.of("marker_watch");
    ASSERT_EQ(watches.size(), 1u) << "an expired object is not watched";
    EXPECT_EQ(watches[0].frame, 12) << "0.1 s before the contact";
    EXPECT_EQ(stage.screen.of("marker_mode").at(0).args, "2");
    const auto hidden = stage.screen.of("hide_markers");
    ASSERT_EQ(hidden.size(), 2u);
    EXPECT_EQ(hidden[0].args, "3,4");
    EXPECT_EQ(hidden[1].args, "6");
    EXPECT_EQ(stage.screen.of("marker_mode").size(), 1u) << "only the one that sets a mode";
    EXPECT_EQ(hidden[1].frame, 18);
    EXPECT_EQ(stage.screen.of("touch_radar").at(0).args, "17,18");

    stage_t early;
    early.timing.contact = 0.05;
    auto& soon = early.add(std::make_unique<hide_marker_t>());
    soon.watched = watched;
    early.play();
    EXPECT_EQ(early.lines.b.lanes.begin()->first, 0.0) << "contact - 0.1 below 0 starts at 0";
}

TEST(suborder_runs, IgnitionSoundsATenthLater) {
    const struct {
        bool first, second;
        std::vector<std::string> ops;
    } cases[] = {{true, true, {"ignite", "se"}}, {true, false, {"ignite"}}, {false, true, {"ignite"}}};
    // The sound needs both flags; either one alone leaves just the ignition. 0.1 s is 6 frames, so
    // the sound starts on 18 + 6 = 24.
    for (const auto& c : cases) {
        stage_t stage;
        stage.add(make<ignite_actor_t>([&](ignite_actor_t& s) { s.unit_id = 2, s.first = c.first, s.second = c.second; })());
        stage.play();
        EXPECT_EQ(stage.ops(), c.ops);
        if (c.ops.size() == 2) {
            EXPECT_EQ(stage.screen.of("se").at(0).args, "sb050 1");
            EXPECT_EQ(stage.start("se"), 18 + 6);
        }
    }
}

// Felled units: at once, or in their death pose first while a token lives.
TEST(suborder_runs, DeadUnitsGoAtTheLastMoment) {
    // animate decides whether there is a token and with it a closing callback; quiet then leaves
    // out the pose and the hold. The handover stays on frame 54 in the three cases.
    const struct {
        bool animate, quiet;
        std::vector<std::string> ops;
    } cases[] = {
        {false, false, {"dead"}},
        {true, true, {"dead", "callback"}},
        {true, false, {"set_pose_held", "hold_with_actor", "dead", "callback"}},
    };
    for (const auto& c : cases) {
        stage_t stage;
        stage.add(make<dead_to_hide_like_so>([&](dead_to_hide_like_so& s) { s.unit_id = 3, s.animate = c.animate, s.quiet = c.quiet; })());
        stage.play();
        EXPECT_EQ(stage.ops(), c.ops) << c.animate << c.quiet;
        EXPECT_EQ(stage.start("dead"), 54);
    }
}

TEST(suborder_runs, HidesFadeAfterTheirDelaysWhileTheirTokensLive) {
    stage_t stage;
    auto live = std::make_shared<int>(1);
    auto& so = stage.add(std::make_unique<hides_so<7>>());
    so.units.emplace_back(8, 0.5, std::weak_ptr<void>());
    // The 0.25 becomes the length of the fade and does not put it off: it starts on frame 54, the
    // last moment. The 0.5 s entry has an empty token and makes no node.
    so.units.emplace_back(9, 0.25, std::weak_ptr<void>(live));
    so.value = 2;
    stage.play();
    const auto faded = stage.screen.of("actor_fade");
    ASSERT_EQ(faded.size(), 1u);
    EXPECT_EQ(faded[0].unit, 9u);
    EXPECT_EQ(faded[0].args, "0.25 v2 held");
    EXPECT_EQ(faded[0].frame, 54);
    EXPECT_TRUE(std::get<2>(so.units[1]).expired());
}

TEST(suborder_runs, ValetPanelConditionsAndTheTimeStop) {
    stage_t stage;
    stage.add(make<add_valet_cockpit_so>([](add_valet_cockpit_so& s) {
        // 0x1000010 comes back in decimal, as the 16777232 of the panel's arguments.
        s.unit_id = 6, s.first = 0x1000010, s.second = 3, s.hp = 12, s.max_hp = 20, s.value = 2, s.flag = true;
    })());
    stage.add(make<actor_condition_so>([](actor_condition_so& s) { s.unit_id = 6, s.granted = {4}, s.kinds = {7, 9}; })());
    auto handle = std::make_shared<int>(0);
    stage.screen.world_handle = handle;
    stage.add(std::make_unique<the_world_so>());  // no battle: the handle is not kept
    stage.play();
    EXPECT_EQ(stage.screen.of("add_valet_cockpit").at(0).args, "16777232 3 12/20 image 2 flag");
    EXPECT_EQ(stage.screen.of("set_conditions").at(0).unit, 6u);
    // A third owner would mean that the suborder or one of its nodes had kept the handle beyond
    // the run.
    EXPECT_EQ(handle.use_count(), 2) << "the test and the screen hold it";
}

}  // namespace suborder_runs_test
