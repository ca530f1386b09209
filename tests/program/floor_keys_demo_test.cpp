// The demo's first floor played with the keys a player presses: each skill
// key of the traveller (Insert, Delete, the third key once the key
// configuration gives it one, and each with Shift) used on a slime in front
// shows the skill's line in the battle log, its damage line with the hit
// points the slime lost and what the skill does (Shove pushes the slime
// away, Dash carries the traveller), and the turn's hit-point pop-ups are
// gone a second later; the ride with nobody in front says so and keeps the
// turn; a tonic thrown from the camp's belongings at the slime two cells
// ahead (Throw, Throw near and Throw far offered, not greyed; Down and Enter
// on its actions throw it) leaves the bag and flies on to the slime; and a
// binding net thrown the same way at a weakened slime takes it.
#include "demo_program.h"
#include "demo_steps.h"
#include "floor_keys_play.h"
#include "play_driver.h"
#include "play_log.h"

#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/main/battle_main.h"
#include "battle/main/keycfg.h"
#include "camp/items/belongings_menu.h"
#include "camp/camp_system.h"
#include "camp/menus/itemlike_menu.h"
#include "data/item_list.h"
#include "data/unit_table.h"
#include "device/d3d_app.h"
#include "device/texture.h"
#include "effect/vertex_mgr.h"
#include "engine/process.h"
#include "interface/hud/cockpit.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace floor_keys_demo_test {

using namespace playtest;
using namespace demo_steps;
namespace data = dunvel::data;
namespace info = dunvel::info;

// Keyboard usages.
constexpr int kInsert = 0x49, kDelete = 0x4C, kK = 0x0E, kLeftShift = 0xE1;
constexpr int32_t kSlime = 100;

std::vector<std::string> battle_log() {
    std::vector<std::string> lines;
    if (auto* implement = screen_implement(); implement && implement->cockpit_raw)
        for (const auto& entry : implement->cockpit_raw->log_history) lines.push_back(entry.text.str());
    return lines;
}
std::vector<std::string> lines_since(size_t from) {
    const std::vector<std::string> all = battle_log();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}
bool any_line_has(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}
// The damage a line "Slime took N damage." tells, summed over the lines.
int damage_told(const std::vector<std::string>& lines, const std::string& who) {
    int total = 0;
    for (const std::string& l : lines) {
        const size_t at = l.find(who);
        const size_t took = l.find(" took ");
        if (at == std::string::npos || took == std::string::npos || l.find(" damage") == std::string::npos) continue;
        total += std::atoi(l.c_str() + took + 6);
    }
    return total;
}

// The digits of the hit-point pop-ups still drawn over the units.
int number_popups() {
    int count = 0;
    for (int32_t pass = 0; pass < kBillboardPassCount; ++pass)
        if (const CVertexMgr* batcher = GetBillboardBatcher(pass))
            for (const CBillboard* piece : batcher->billboards)
                count += piece && piece->texture && piece->texture->name.find("bt_number") != std::string::npos;
    return count;
}

// A slime at `distance` cells along the facing, at full hit points, with its figure.
std::shared_ptr<battle::unit::unit_t> slime_at(int32_t facing, int32_t distance) {
    battle::system_t& system = *battle::running_system();
    const cell_t at = cell_of(*player());
    const auto made = battle::spawner_of(system).add_enemy(
        info::find_unitinf(kSlime),
        {at.x + distance * kArrows[facing].step.x, at.z + distance * kArrows[facing].step.z}, (facing + 4) % 8, 1,
        static_cast<int32_t>(0x80000000u), false, false, false, {}, false, 0);
    if (made.unit) (void)made.unit->set_hp(made.unit->max_hp(), false);
    return made.unit;
}

struct skill_case_t {
    const char* keys;
    int key;
    bool shift;
    const char* skill;
    int distance;  // of the slime
    bool hurts, pushes, carries;
};
const skill_case_t kSkillCases[] = {
    {"Insert", kInsert, false, "Strike", 1, true, false, false},
    {"Delete", kDelete, false, "Twin Slash", 1, true, false, false},
    {"the third key", kK, false, "Dark Pact", 1, true, false, false},
    {"Shift+Insert", kInsert, true, "Shove", 1, true, true, false},
    {"Shift+Delete", kDelete, true, "Dash", 4, false, false, true},
};
std::vector<std::string> g_skill_faults;
bool g_popped = false;

play_t use_each_skill_key(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    // The third skill key, as the key configuration would set it.
    auto* keys = main_object()->keycfg;
    PLAY_ASSERT(keys && keys->binding(14));
    keys->binding(14)->key = 'K';
    clear_enemies();
    const std::optional<int32_t> facing = open_facing(5);
    PLAY_ASSERT(facing.has_value());
    for (const skill_case_t& c : kSkillCases) {
        const std::string what = std::string(c.keys) + " (" + c.skill + ")";
        // Turned toward the open cells with Tab held and the arrow.
        if (player()->dir() != *facing) {
            d.press(kTab);
            co_await d.frame();
            d.press(kArrows[*facing].key);
            PLAY_UNTIL(d, player()->dir() == *facing, 120);
            d.release(kArrows[*facing].key);
            d.release(kTab);
            for (int i = 0; i < 5; ++i) co_await d.frame();
        }
        const cell_t home = cell_of(*player());
        const auto slime = slime_at(*facing, c.distance);
        PLAY_ASSERT(slime != nullptr);
        const cell_t stood = cell_of(*slime);
        for (int i = 0; i < 20; ++i) co_await d.frame();
        PLAY_UNTIL(d, player_may_act(), 300);
        const double hp = slime->hp();
        const size_t logged = battle_log().size();
        if (c.shift) d.press(kLeftShift);
        co_await d.frame();
        d.tap(c.key);
        co_await d.frame();
        co_await d.frame();
        if (c.shift) d.release(kLeftShift);
        PLAY_UNTIL(d, !player_may_act(), 60);
        for (int i = 0; i < 600 && !player_may_act(); ++i) {
            g_popped = g_popped || number_popups() > 0;
            co_await d.frame();
        }
        PLAY_ASSERT(player_may_act());
        for (int i = 0; i < 30; ++i) co_await d.frame();
        const std::vector<std::string> told = lines_since(logged);
        if (!any_line_has(told, c.skill)) g_skill_faults.push_back(what + ": no line names the skill");
        if (c.hurts) {
            const int lost = static_cast<int>(hp - slime->hp());
            if (lost <= 0) g_skill_faults.push_back(what + ": the slime lost no hit points");
            if (damage_told(told, "Slime") != lost)
                g_skill_faults.push_back(what + ": the log tells " + std::to_string(damage_told(told, "Slime")) +
                                         " damage, the slime lost " + std::to_string(lost));
        }
        if (c.pushes && cell_of(*slime) == stood) g_skill_faults.push_back(what + ": the slime was not pushed");
        if (c.carries && cell_of(*player()) == home) g_skill_faults.push_back(what + ": the traveller did not dash");
        // The turn's pop-ups ("13" over the slime, "4" over the traveller) came and went.
        for (int i = 0; i < 60; ++i) co_await d.frame();
        if (number_popups() != 0) g_skill_faults.push_back(what + ": a hit-point pop-up is still drawn a second on");
        battle::units_of(*battle::running_system()).erase(static_cast<int32_t>(slime->id()));
        screen_implement()->erase_actor(static_cast<dunvel::gameid::UNIT_ID>(slime->id()));
        if (!(cell_of(*player()) == home)) player()->move_to(home.x, home.z);
        for (int i = 0; i < 10; ++i) co_await d.frame();
    }
}

// The ride (Ctrl, Shift and the first skill key) with nobody in front:
// the log says so and the turn is still the player's, with no turn played.
constexpr int kLeftCtrl = 0xE0;
std::string g_ride_told;
bool g_ride_kept_turn = false;
play_t ride_with_nobody_in_front(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    clear_enemies();
    const std::optional<int32_t> facing = open_facing(1);
    PLAY_ASSERT(facing.has_value());
    player()->set_dir(*facing);
    for (int i = 0; i < 20; ++i) co_await d.frame();
    PLAY_UNTIL(d, player_may_act(), 300);
    const uint32_t turn = player_turn();
    const cell_t home = cell_of(*player());
    const size_t logged = battle_log().size();
    d.press(kLeftCtrl);
    d.press(kLeftShift);
    co_await d.frame();
    d.tap(kInsert);
    co_await d.frame();
    co_await d.frame();
    d.release(kLeftShift);
    d.release(kLeftCtrl);
    bool waited = true;
    for (int i = 0; i < 120; ++i) {
        waited = waited && player_may_act();
        co_await d.frame();
    }
    for (const std::string& line : lines_since(logged)) g_ride_told += line + "\n";
    g_ride_kept_turn = waited && player_turn() == turn && cell_of(*player()) == home;
}

// The camp's menu on top of the focus stack, as `Menu`.
template <class Menu> Menu* camp_top() {
    auto& stack = dunvel::camp::menu_focus_stack();
    return stack.empty() ? nullptr : dynamic_cast<Menu*>(stack.back().lock().get());
}

constexpr int32_t kTonic = 0x2000302, kNet = 0x2000314;
// What the play throws, and the share of its hit points the slime is left
// with (a net is thrown at a weakened slime, as a player takes one).
int32_t g_throw_item = kTonic;
double g_slime_share = 1.0;
std::vector<std::string> g_throw_faults;
std::string g_throw_told;
// On a drawing device: the frames of the throw after the camp closes.
bool g_pictures = false;
std::vector<platform::testing::rgba_image> g_throw_frames;
platform::testing::rgba_image screen_frame() {
    return platform::testing::d3d9_read_render_target(D3DApp::instance()->device);
}
bool g_thrown = false, g_hit = false, g_seen_in_flight = false, g_slime_taken = false;

// The thrown item as the screen shows it: an actor that was not on the
// screen before the throw and stands for no unit, drawn on the way from the
// traveller to the slime, not at either end.
bool item_in_flight(const std::set<dunvel::gameid::UNIT_ID>& before, const cell_t& from, const cell_t& to) {
    auto* implement = screen_implement();
    if (!implement) return false;
    const D3DXVECTOR3 a = dunvel::stratum::int_point_to_world({from.x, from.z});
    const D3DXVECTOR3 b = dunvel::stratum::int_point_to_world({to.x, to.z});
    const D3DXVECTOR3 way = b - a;
    const float length = D3DXVec3Dot(&way, &way);
    for (const auto& [id, actor] : implement->actors) {
        if (before.count(id) || battle::units_of(*battle::running_system()).count(static_cast<int32_t>(id))) continue;
        if (!actor || !actor->puppet || !actor->puppet->has_body() || length <= 0.0f) continue;
        const D3DXVECTOR3 along = actor->display - a;
        const float t = D3DXVec3Dot(&along, &way) / length;
        if (t > 0.15f && t < 0.85f) return true;
    }
    return false;
}

// The floor's lying objects of the thrown item's kind.
size_t lying_here() {
    size_t n = 0;
    for (const auto& entry : battle::lowers_of(*battle::running_system()).entries())
        if (const auto* item = dynamic_cast<const battle::unit::litem_t*>(entry.object.get()); item && item->item.id == g_throw_item)
            ++n;
    return n;
}

// The item first in the bag, the slime two cells ahead: Escape opens the
// camp and Enter its belongings; the item's row opens its actions, whose
// three throws are offered; Down and Enter throw it.
play_t throw_at_the_slime(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    clear_enemies();
    const std::optional<int32_t> facing = open_facing(3);
    PLAY_ASSERT(facing.has_value());
    player()->set_dir(*facing);
    const auto slime = slime_at(*facing, 2);
    PLAY_ASSERT(slime != nullptr);
    (void)slime->set_hp(std::max(1.0, std::floor(slime->max_hp() * g_slime_share)), false);
    data::item_t tonic(info::find_unitinf(g_throw_item), 2);
    tonic.flags = (tonic.flags & ~0x18u) | 0x10u;
    tonic.count_or_owner = 2;
    auto& bag = data::items_mut().records;
    bag.insert(bag.begin(), tonic);
    for (int i = 0; i < 20; ++i) co_await d.frame();
    PLAY_UNTIL(d, player_may_act(), 300);

    // The first Escape closes the floor's guide of the keys, the next opens the camp.
    for (int press = 0; press < 3 && !CProcess::IsTopProcess("Camp"); ++press) {
        d.tap(kEscape);
        for (int i = 0; i < 20 && !CProcess::IsTopProcess("Camp"); ++i) co_await d.frame();
    }
    PLAY_ASSERT(CProcess::IsTopProcess("Camp"));
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, camp_top<dunvel::camp::itemlike_menu_t>() != nullptr, 120);
    for (int i = 0; i < 20; ++i) co_await d.frame();
    {
        // The tonic's row chosen in the list opens its actions.
        auto* list = camp_top<dunvel::camp::itemlike_menu_t>();
        any::CAny tonic_row;
        list->widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (v.holds<dunvel::camp::data_value_t>()) {
                const auto* row = dynamic_cast<const dunvel::camp::item_data_t*>(v.get<dunvel::camp::data_value_t>()->first.get());
                if (row && row->holding() && row->holding()->index == 0) tonic_row = v;
            }
            return true;
        });
        PLAY_ASSERT(tonic_row.holds<dunvel::camp::data_value_t>());
        dunvel::advance_info in;
        in.accept_input = 1;
        list->decide(nullptr, tonic_row, in, false);
    }
    PLAY_UNTIL(d, camp_top<dunvel::camp::belongings_menu_t>() != nullptr, 120);
    const auto* actions = camp_top<dunvel::camp::belongings_menu_t>();
    PLAY_ASSERT(actions->opened_row().item.id == g_throw_item);
    using menu_t = dunvel::camp::belongings_menu_t;
    for (const int32_t id : {menu_t::throw_id, menu_t::throw_near_id, menu_t::throw_far_id}) {
        const auto row = std::find_if(actions->commands.begin(), actions->commands.end(),
                                      [id](const auto& c) { return c.first == id; });
        if (row == actions->commands.end() || !row->second)
            g_throw_faults.push_back("action " + std::to_string(id) + " is not offered");
    }
    const size_t lying = lying_here();
    const size_t logged = battle_log().size();
    std::set<dunvel::gameid::UNIT_ID> shown;
    for (const auto& [id, actor] : screen_implement()->actors) shown.insert(id);
    const int held = bag.front().count_or_owner;
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kDown);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, CProcess::FindProcess("Camp") == nullptr, 120);
    for (int i = 0; i < 40; ++i) {
        if (g_pictures) g_throw_frames.push_back(screen_frame());
        g_seen_in_flight = g_seen_in_flight || item_in_flight(shown, cell_of(*player()), cell_of(*slime));
        co_await d.frame();
    }
    g_thrown = data::items().value.records.front().id != g_throw_item ||
               data::items().value.records.front().count_or_owner == held - 1;
    PLAY_UNTIL(d, player_may_act(), 600);
    g_hit = lying_here() == lying;
    for (int i = 0; i < 30; ++i) co_await d.frame();
    g_slime_taken = battle::units_of(*battle::running_system()).count(static_cast<int32_t>(slime->id())) == 0 &&
                    !screen_implement()->find_actor(static_cast<dunvel::gameid::UNIT_ID>(slime->id()));
    for (const std::string& line : lines_since(logged)) g_throw_told += line + "\n";
}

// Each play starts the program afresh, in a suite (a process) of its own.
class FloorSkillKeys : public demo_program_test {};
class FloorThrow : public demo_program_test {};
class FloorRide : public demo_program_test {};

TEST_F(FloorRide, WithNobodyInFrontTheRideSaysSoAndKeepsTheTurn) {
    driver_t driver(&ride_with_nobody_in_front);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
    EXPECT_NE(g_ride_told.find("nobody in front to ride"), std::string::npos) << g_ride_told;
    EXPECT_TRUE(g_ride_kept_turn) << "the ride spent the turn";
}

TEST_F(FloorSkillKeys, EachSkillKeyActsOnTheSlimeInFront) {
    driver_t driver(&use_each_skill_key);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(g_skill_faults.empty()) << ::testing::PrintToString(g_skill_faults);
    EXPECT_TRUE(g_popped) << "the blows showed their hit points";
}

TEST_F(FloorThrow, AnItemThrownFromTheBelongingsLandsOrHits) {
    driver_t driver(&throw_at_the_slime);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(g_throw_faults.empty()) << ::testing::PrintToString(g_throw_faults);
    EXPECT_TRUE(g_thrown) << "one tonic left the bag";
    EXPECT_TRUE(g_seen_in_flight) << "the tonic's figure flew from the traveller toward the slime";
    EXPECT_TRUE(g_hit) << "it flew on to the slime two cells ahead rather than lie on the floor short of it";
}

// A binding net thrown the same way at a slime left with 11 of its 76 hit
// points, two cells ahead: the net flies to the slime and tries to take it.
// Taken, the slime leaves the floor with its figure (the party already owns
// its kind, which joins without a word); missed, the log says so.
class FloorNet : public demo_program_test {};

TEST_F(FloorNet, ANetThrownFromTheBelongingsTriesToTakeTheSlime) {
    g_throw_item = kNet;
    g_slime_share = 11.0 / 76.0;
    driver_t driver(&throw_at_the_slime);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(g_throw_faults.empty()) << ::testing::PrintToString(g_throw_faults);
    EXPECT_TRUE(g_thrown) << "one net left the bag";
    EXPECT_TRUE(g_seen_in_flight) << "the net's figure flew from the traveller toward the slime";
    const bool missed = g_throw_told.find("capture of Slime failed") != std::string::npos ||
                        g_throw_told.find("almost gave in") != std::string::npos;
    EXPECT_TRUE(g_slime_taken || missed) << "the net did nothing to the slime:\n" << g_throw_told;
}

// The same throw drawn at 1280 x 720 through headless OpenGL, its frame in
// flight compared with its golden frame. Drawing the road to the floor takes
// about a minute: only when DV_FLOOR_PICTURES is set (the labelled CTest
// test program.floor_throw_pictures_full).
class FloorThrowPictures : public floor_pictures_test {
protected:
    void SetUp() override {
        floor_pictures_test::SetUp();
        if (IsSkipped()) return;
        g_pictures = true;
    }
    void TearDown() override {
        g_pictures = false;
        demo_program_test::TearDown();
    }
};

// The frame 10 frames after the camp closed: the tonic halfway to the slime.
// The items lying elsewhere change their pictures from one new game to the
// next: only the part of the screen where the slime stands and the tonic
// flies is compared.
constexpr size_t kInFlight = 10;
platform::testing::rgba_image throw_crop(const platform::testing::rgba_image& from) {
    constexpr unsigned x = 410, y = 210, w = 180, h = 90;
    platform::testing::rgba_image out;
    out.width = w;
    out.height = h;
    for (unsigned row = 0; row < h; ++row) {
        const auto* start = from.pixels.data() + (size_t(y + row) * from.width + x) * 4;
        out.pixels.insert(out.pixels.end(), start, start + size_t(w) * 4);
    }
    return out;
}

TEST_F(FloorThrowPictures, TheTonicInFlight) {
    driver_t driver(&throw_at_the_slime);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
    ASSERT_GT(g_throw_frames.size(), kInFlight);
    // The floor's shading under the slime drifts by up to 4 steps between
    // runs; the slime, its gauge and the tonic stand far above that.
    dunvel::testing_support::expect_like_golden(throw_crop(g_throw_frames[kInFlight]), "floor_throw_in_flight.png", 8);
}

}  // namespace floor_keys_demo_test
