// The barn's build-up in the real program, played with the keys from the
// story's start: down the first floor's stairs into the camp visit, past the
// camp proper and the shop (Escape), into the barn that the visit's script
// opens, then Enter on the build-up command, on the slime pup and on
// "raise by 1". The raise is paid from the story's own purse; it lifts the
// best level, which the balloon's sheet shows at once and after the notices
// and the list's row once the notices are read, while the sheet's level
// stays the one the record holds; the barn goes on until it is left, and
// leaving it asks before the camp is broken: No opens the barn again.
#include "camp_readings.h"
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "camp/valets/buildup_menu.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/node.h"
#include "camp/viewers/balloon_viewer.h"
#include "data/sections.h"
#include "data/unit_params.h"
#include "data/level_table.h"
#include "data/valets.h"
#include "engine/process.h"
#include "interface/boxes/msgbox.h"
#include "script/host/script_vars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace barn_raise_demo_test {

using namespace playtest;
using namespace demo_steps;
namespace camp = dunvel::camp;
namespace data = dunvel::data;

constexpr int32_t kPup = 50;

// The camp's focused menu is of the kind.
template <class Menu> bool focused_is() {
    auto& stack = camp::menu_focus_stack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (auto node = it->lock()) return dynamic_cast<Menu*>(node.get()) != nullptr;
    return false;
}
template <class Facility> bool visit_waits() {
    camp::system_t* c = camp::current_camp();
    return camp_waits() && c && dynamic_cast<Facility*>(c->facilitator_ref) != nullptr;
}

// A notice of the camp waits to be read.
bool notice_shown() {
    camp::system_t* c = camp::current_camp();
    if (!c) return false;
    for (const auto& entry : c->keep_alive().entries)
        if (std::dynamic_pointer_cast<dunvel::Interface::notice_msgbox_t>(entry)) return true;
    return false;
}

// Enter on the barn's build-up, the first command, and on the slime pup, the
// first valet: the count menu opens with its cursor on one level.
#define OPEN_THE_PUPS_COUNT_MENU(d)                              \
    for (int i = 0; i < 10; ++i) co_await (d).frame();           \
    (d).tap(kEnter);                                             \
    PLAY_UNTIL(d, focused_is<camp::itemlike_menu_t>(), 120);     \
    for (int i = 0; i < 10; ++i) co_await (d).frame();           \
    (d).tap(kEnter);                                             \
    PLAY_UNTIL(d, focused_is<camp::buildup_menu_t>(), 120);      \
    for (int i = 0; i < 10; ++i) co_await (d).frame()

// Enter on each notice of the camp until none waits.
#define READ_THE_NOTICES(d)                                      \
    do {                                                         \
        for (int i = 0; i < 20 && notice_shown(); ++i) {         \
            (d).tap(kEnter);                                     \
            for (int f = 0; f < 10; ++f) co_await (d).frame();   \
        }                                                        \
    } while (false)

// Enter on the notices and Escape on the menus until the barn has closed.
#define LEAVE_THE_BARN(d)                                                                           \
    for (int i = 0; i < 60 && visit_waits<camp::barn_t>(); ++i) {                                   \
        for (int f = 0; f < 10; ++f) co_await (d).frame();                                          \
        if (visit_waits<camp::barn_t>()) (d).tap(focused_is<camp::menu_node_t>() ? kEscape : kEnter); \
    }

// The level the build-up list's row of the pup shows.
std::string pup_row_level() {
    std::shared_ptr<camp::itemlike_menu_t> list;
    auto& stack = camp::menu_focus_stack();
    for (auto it = stack.rbegin(); it != stack.rend() && !list; ++it)
        if (auto node = it->lock()) list = std::dynamic_pointer_cast<camp::itemlike_menu_t>(node);
    return camp_readings::row_value(list.get(), "Slime Pup");
}

// The `count` readings the balloon's sheet shows after its `label`: the
// level after "Level"; a figure, its arrow and its preview after "HP".
std::vector<std::string> sheet_after(const std::string& label, size_t count) {
    camp::system_t* c = camp::current_camp();
    camp::balloon_viewer_t* balloon = c ? camp::balloon_of(c) : nullptr;
    if (!balloon) return {};
    const std::vector<std::string> texts = camp_readings::sheet_texts(*balloon);
    const auto at = std::find(texts.begin(), texts.end(), label);
    if (at == texts.end()) return {};
    const auto end = at + 1 + std::ptrdiff_t(std::min(count, size_t(texts.end() - at - 1)));
    return std::vector<std::string>(at + 1, end);
}

std::string sheet_level() {
    const std::vector<std::string> level = sheet_after("Level", 1);
    return level.empty() ? std::string() : level[0];
}
std::string sheet_best() {
    const std::vector<std::string> best = sheet_after("Best", 1);
    return best.empty() ? std::string() : best[0];
}

struct outcome_t {
    std::string row_after, sheet_at_raise, sheet_level_after, best_at_raise, best_after_notices;
    std::vector<std::string> hp_offered, hp_after;
    int32_t level_before = 0, level_after = 0, best_before = 0, best_after = 0;
    int64_t money_before = 0, cost = 0, money_after = 0;
    bool story_went_on = false;
    bool asked_before_breaking_camp = false, barn_again_after_no = false;
};
outcome_t g_outcome;
// The pup comes to the camp a level up from its share of a fight it was
// absent from, its best experience not yet lifted to it.
bool g_levelled_on_the_floor = false;

play_t play_barn_raise(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    const cell_t stairs = stairs_of_floor();
    WALK_FIGHTING_ONTO(d, stairs);
    if (g_levelled_on_the_floor) {
        data::valet_t* pup = data::valet_record(kPup);
        PLAY_ASSERT(pup != nullptr && pup->level == 1);
        (void)data::add_valet_exp(*pup, dunvel::info::levelinf_exp(2) - pup->exp);
        PLAY_ASSERT(pup->level == 2 && pup->best_level == 2);
    }
    PLAY_UNTIL(d, main_object() && !main_object()->wait_list.empty(), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);
    for (const bool shop : {false, true}) {
        PLAY_UNTIL(d, shop ? visit_waits<camp::shop_t>() : visit_waits<camp::camp_t>(), 1800);
        for (int i = 0; i < 10; ++i) co_await d.frame();
        d.tap(kEscape);
    }
    PLAY_UNTIL(d, visit_waits<camp::barn_t>(), 600);
    // Paid from the purse the story gives (nothing was bought on the way).
    g_outcome.level_before = data::valet_level(kPup);
    g_outcome.best_before = data::valet_record(kPup)->best_level;
    g_outcome.money_before = data::ivalue(3);
    const std::vector<int64_t> costs = data::valet_build_up_costs(kPup, true);
    PLAY_ASSERT(costs.size() >= 2);
    g_outcome.cost = costs[1];

    OPEN_THE_PUPS_COUNT_MENU(d);
    // What one level offers: the hit points now, an arrow, and after.
    g_outcome.hp_offered = sheet_after("HP", 3);
    d.tap(kEnter);
    PLAY_UNTIL(d, data::valet_level(kPup) != g_outcome.level_before, 120);
    // The sheet shows the level bought as soon as it is paid.
    for (int i = 0; i < 10; ++i) co_await d.frame();
    g_outcome.sheet_at_raise = sheet_level();
    g_outcome.best_at_raise = sheet_best();
    for (int i = 0; i < 50; ++i) co_await d.frame();
    g_outcome.level_after = data::valet_level(kPup);
    g_outcome.best_after = data::valet_record(kPup)->best_level;
    g_outcome.money_after = data::ivalue(3);
    // Its notices read (Enter), the list's row shows the level bought.
    READ_THE_NOTICES(d);
    g_outcome.row_after = pup_row_level();
    for (int i = 0; i < 10; ++i) co_await d.frame();
    g_outcome.sheet_level_after = sheet_level();
    g_outcome.best_after_notices = sheet_best();
    g_outcome.hp_after = sheet_after("HP", 2);

    // The notices close with Enter, the list and the barn with Escape: the
    // story asks before breaking camp, and Escape does not answer it.
    const int32_t visits = GetScriptVar("CampVisits");
    LEAVE_THE_BARN(d);
    PLAY_UNTIL(d, message_box_waits(), 300);
    for (int f = 0; f < 10; ++f) co_await d.frame();
    d.tap(kEscape);
    for (int f = 0; f < 30; ++f) co_await d.frame();
    g_outcome.asked_before_breaking_camp = message_box_waits() && GetScriptVar("CampVisits") == visits;
    // No: the barn again.
    d.tap(kDown);
    for (int f = 0; f < 10; ++f) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, visit_waits<camp::barn_t>(), 300);
    g_outcome.barn_again_after_no = GetScriptVar("CampVisits") == visits;
    // Escape and Yes: the story turns its page and goes on toward the
    // second floor.
    LEAVE_THE_BARN(d);
    PLAY_UNTIL(d, message_box_waits(), 300);
    for (int f = 0; f < 10; ++f) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, GetScriptVar("CampVisits") == visits + 1, 600);
    g_outcome.story_went_on = true;
}

class DemoBarnRaise : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        setenv("TRELVASH_DEMO_TITLE", "0", 1);
        g_outcome = {};
        g_levelled_on_the_floor = false;
    }
};

void expect_raised_by_one(int32_t level_before) {
    EXPECT_EQ(g_outcome.level_before, level_before);
    EXPECT_EQ(g_outcome.level_after, g_outcome.level_before + 1);
    EXPECT_EQ(g_outcome.best_after, g_outcome.level_before + 1) << "the best level rises with the raise";
    EXPECT_EQ(g_outcome.row_after, std::to_string(g_outcome.level_before + 1)) << "the list's row shows the level bought";
    EXPECT_EQ(g_outcome.best_at_raise, std::to_string(g_outcome.level_before + 1)) << "the sheet's best, once paid";
    EXPECT_EQ(g_outcome.best_after_notices, std::to_string(g_outcome.level_before + 1))
        << "the sheet's best, the notices read";
    // The level line is the record's own level throughout: it is the best
    // level the raise lifts, and the sheet says so on that line alone.
    EXPECT_EQ(g_outcome.sheet_at_raise, std::to_string(g_outcome.level_before)) << "the sheet's level, once paid";
    EXPECT_EQ(g_outcome.sheet_level_after, std::to_string(g_outcome.level_before)) << "the sheet's level, the notices read";
    // The raise gives the hit points its preview offered, and the sheet shows
    // them as they now are, with no preview beside them.
    ASSERT_EQ(g_outcome.hp_offered.size(), 3u);
    EXPECT_EQ(g_outcome.hp_offered[1], "->");
    EXPECT_NE(g_outcome.hp_offered[0], g_outcome.hp_offered[2]);
    ASSERT_EQ(g_outcome.hp_after.size(), 2u);
    EXPECT_EQ(g_outcome.hp_after[0], g_outcome.hp_offered[2]) << "the hit points after the raise are those offered";
    EXPECT_NE(g_outcome.hp_after[1], "->");
    EXPECT_EQ(g_outcome.money_before, 1000) << "the story's purse";
    EXPECT_EQ(g_outcome.cost, 100 * (g_outcome.level_before + 1)) << "the demo's levels cost 100 apiece per level";
    EXPECT_EQ(g_outcome.money_after, g_outcome.money_before - g_outcome.cost);
    EXPECT_TRUE(g_outcome.asked_before_breaking_camp) << "leaving the barn asks first; Escape does not answer";
    EXPECT_TRUE(g_outcome.barn_again_after_no) << "No opens the barn again";
    EXPECT_TRUE(g_outcome.story_went_on) << "the barn was left and the camp visit counted";
}

TEST_F(DemoBarnRaise, RaisingTheSlimePupByOneLevelPaysAndTheVisitGoesOn) {
    driver_t driver(&play_barn_raise);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
    expect_raised_by_one(1);
}

// A pup that reached level 2 in play is raised to 3 for the price shown,
// not charged for a level it already has.
TEST_F(DemoBarnRaise, APupLevelledInPlayIsRaisedFromItsOwnLevel) {
    g_levelled_on_the_floor = true;
    driver_t driver(&play_barn_raise);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(g_outcome.best_before, 2);
    expect_raised_by_one(2);
}

// The barn over the first floor (Shift with the camp key): a raise there
// lifts the pup's best level, and its skills with it, while the record keeps
// its own level and experience and so its figures. The count menu's sheet
// offers no new hit points, and after the raise they are what they were, as
// the floor's own reckoning of the pup's hit points stays.
struct floor_outcome_t {
    std::vector<std::string> hp_offered, hp_after;
    int32_t stored_before = 0, stored_after = 0, best_before = 0, best_after = 0;
    double max_hp_before = 0.0, max_hp_after = 0.0;
    bool barn_left = false;
};
floor_outcome_t g_floor;

play_t play_barn_raise_over_the_floor(driver_t& d) {
    constexpr int kShift = 0xE1;
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.press(kShift);
    for (int i = 0; i < 2; ++i) co_await d.frame();
    d.tap(kEscape);
    PLAY_UNTIL(d, CProcess::IsTopProcess("Camp") && focused_is<camp::menu_node_t>(), 120);
    for (int i = 0; i < 3; ++i) co_await d.frame();
    d.release(kShift);
    camp::system_t* place = camp::current_camp();
    PLAY_ASSERT(place && dynamic_cast<camp::barn_t*>(place->facilitator_ref));
    const data::valet_t* pup = data::valet_record(kPup);
    PLAY_ASSERT(pup != nullptr);
    g_floor.stored_before = pup->level;
    g_floor.best_before = pup->best_level;
    g_floor.max_hp_before = data::unit_max_hp(kPup);

    OPEN_THE_PUPS_COUNT_MENU(d);
    g_floor.hp_offered = sheet_after("HP", 2);
    const int32_t level_before = data::valet_level(kPup);
    d.tap(kEnter);
    PLAY_UNTIL(d, data::valet_level(kPup) != level_before, 120);
    for (int i = 0; i < 60; ++i) co_await d.frame();
    READ_THE_NOTICES(d);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    g_floor.hp_after = sheet_after("HP", 2);
    g_floor.stored_after = pup->level;
    g_floor.best_after = pup->best_level;
    g_floor.max_hp_after = data::unit_max_hp(kPup);

    for (int i = 0; i < 8 && CProcess::IsTopProcess("Camp"); ++i) {
        d.tap(focused_is<camp::menu_node_t>() || !notice_shown() ? kEscape : kEnter);
        for (int f = 0; f < 15; ++f) co_await d.frame();
    }
    PLAY_UNTIL(d, !CProcess::IsTopProcess("Camp") && player_may_act(), 600);
    g_floor.barn_left = true;
}

class DemoBarnRaiseOverTheFloor : public DemoBarnRaise {
protected:
    void SetUp() override {
        DemoBarnRaise::SetUp();
        g_floor = {};
    }
};

TEST_F(DemoBarnRaiseOverTheFloor, ARaiseLiftsTheBestLevelAndTheSheetOffersNoFiguresItDoesNotGive) {
    driver_t driver(&play_barn_raise_over_the_floor);
    run(driver, 60 * 60 * 3);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(g_floor.best_after, g_floor.best_before + 1) << "the raise lifts the best level";
    EXPECT_EQ(g_floor.stored_after, g_floor.stored_before) << "the record keeps its own level";
    EXPECT_EQ(g_floor.max_hp_after, g_floor.max_hp_before);
    ASSERT_EQ(g_floor.hp_offered.size(), 2u);
    EXPECT_NE(g_floor.hp_offered[1], "->") << "no new hit points offered";
    ASSERT_EQ(g_floor.hp_after.size(), 2u);
    EXPECT_EQ(g_floor.hp_after[0], g_floor.hp_offered[0]) << "the hit points stay as the sheet said";
    EXPECT_TRUE(g_floor.barn_left);
}

}  // namespace barn_raise_demo_test
