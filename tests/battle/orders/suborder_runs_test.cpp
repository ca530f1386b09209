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

struct stage_t {
    recording_screen screen;
    chain_t lines;
    timing_t timing;
    std::vector<std::unique_ptr<suborder_t>> list;

    stage_t() {
        lines.a = {&screen, screen.sub, {}};
        lines.b = {&screen, screen.main, {}};
        timing.start = 0.05;
        timing.combine = 0.1;
        timing.contact = 0.3;
        timing.follow = 0.4;
        timing.release = 0.5;
        timing.end = 0.6;
        timing.last = 0.9;
    }
    template <class T> T& add(std::unique_ptr<T> so) {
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
        for (const auto& r : screen.records)
            if (r.op == op) return r.frame;
        return -2;
    }
    std::vector<std::string> ops() const {
        std::vector<std::string> out;
        for (const auto& r : screen.records)
            if (r.op != "wait_time") out.push_back(r.op);
        return out;
    }
};

// A token carried as an owner without an object, as the rules carry it.
template <class T> std::shared_ptr<T> carried(const std::shared_ptr<int>& token) { return std::shared_ptr<T>(token, nullptr); }

using maker_t = std::function<std::unique_ptr<suborder_t>()>;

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
    ASSERT_EQ(stage.lines.b.lanes.size(), 2u);
    EXPECT_EQ(stage.lines.b.lanes.begin()->first, std::nextafter(0.3, 0.0));
    stage_t at_zero;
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
    run_suborders(stage.screen, stage.lines, stage.timing, stage.list);
    stage.list.clear();  // the nodes alone keep the objects now
    EXPECT_FALSE(watched.expired());
    ASSERT_TRUE(stage.screen.run());
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(many_watched.expired());
    EXPECT_EQ(stage.screen.of("callback").at(0).frame, 54);
    EXPECT_EQ(stage.screen.of("callback").at(1).frame, 24);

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
    so.items.emplace_back(21, std::weak_ptr<driver::has_push_t>());
    stage.play();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(stage.start("callback"), 24);
    EXPECT_EQ(stage.start("move_actor"), 24);
    const auto fell = stage.screen.of("subside");
    ASSERT_EQ(fell.size(), 1u);
    EXPECT_EQ(fell[0].unit, 21u);
    EXPECT_GE(fell[0].frame, 24);
    EXPECT_EQ(fell[0].finished - fell[0].frame, 34);  // sqrt(2 * 1.5 / 9.80665) = 0.553 s

    stage_t empty;
    empty.add(std::make_unique<drop_items_t>());
    empty.play();
    EXPECT_EQ(empty.ops(), std::vector<std::string>{"callback"});
}

TEST(suborder_runs, BurntItemPopsInItsShape) {
    for (const int32_t large : {0, 1}) {
        stage_t stage;
        auto& so = stage.add(std::make_unique<burn_item_t<3>>());
        so.values[0] = large, so.values[1] = 4, so.values[2] = 5, so.values[3] = 77;
        stage.play();
        ASSERT_EQ(stage.screen.of("item_pop").size(), 1u);
        EXPECT_EQ(stage.screen.of("item_pop")[0].args, large ? "77 at 4 5 shape 2" : "77 at 4 5 shape 1");
        EXPECT_EQ(stage.start("item_pop"), 18);
    }
}

}  // namespace suborder_runs_test
