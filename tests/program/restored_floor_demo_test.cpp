// A floor loaded back as a player loads it, in a program started afresh:
// a first run goes down to the deep rooms, whose arrival writes their
// automatic save, and notes what the floor shows; a second run loads that
// save from the title. Every unit of the restored floor stands with its
// figure (an actor whose figure has a body, held back by no fade) and the
// floor is lit as it was (the field's lights, and no dark veil of a view
// kept for a player outside every room), as on the floor before.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "engine/field_view.h"
#include "engine/has_3d.h"
#include "engine/process.h"
#include "interface/actors/fader.h"
#include "interface/hud/cockpit.h"
#include "interface/hud/hud_nodes.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "platform/testing.h"
#include "script/host/script_vars.h"
#include "system/save_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace restored_floor_demo_test {

using namespace playtest;
using namespace demo_steps;

// What the player sees of one unit: its kind and cell, whether its actor
// has a figure with a body, and whether a fade holds the figure back.
struct shown_unit_t {
    int32_t kind = 0;
    cell_t at;
    bool actor = false, figure = false, body = false, faded = false;
    friend bool operator<(const shown_unit_t& a, const shown_unit_t& b) {
        return std::tie(a.kind, a.at.x, a.at.z) < std::tie(b.kind, b.at.x, b.at.z);
    }
};
void PrintTo(const shown_unit_t& u, std::ostream* out) {
    *out << "kind " << u.kind << " at " << u.at.x << "," << u.at.z << (u.actor ? "" : " without actor")
         << (u.figure ? "" : " without figure") << (u.body ? "" : " without body") << (u.faded ? " faded" : "");
}

struct floor_seen_t {
    std::vector<shown_unit_t> units;
    std::string lights;
};

dunvel::Interface::implement_t* screen_implement() {
    battle::system_t* system = battle::running_system();
    auto* screen =
        system ? dynamic_cast<dunvel::Interface::screen_t*>(battle::presentation_of(*system).screen.get()) : nullptr;
    return screen ? screen->facade().implement_raw : nullptr;
}

// The field's lights and ambient colour, and the veil of a limited view.
std::string lights_of(battle::system_t& system) {
    const dunvel::core::has_3d_t& layer = battle::layer_of(system);
    if (!layer.view) return "no view";
    const FieldViewSettings& v = layer.view->current;
    std::string out;
    char line[256];
    std::snprintf(line, sizeof line, "ambient %08X scale %.3f;", v.ambientColor, static_cast<double>(v.lightScale));
    out += line;
    for (int i = 0; i < 8; ++i) {
        if (!v.lightEnabled[i]) continue;
        const D3DLIGHT9& l = v.lights[i];
        std::snprintf(line, sizeof line, " %d: type %d diffuse %.3f %.3f %.3f dir %.3f %.3f %.3f range %.3f;", i,
                      static_cast<int>(l.Type), static_cast<double>(l.Diffuse.r), static_cast<double>(l.Diffuse.g),
                      static_cast<double>(l.Diffuse.b), static_cast<double>(l.Direction.x),
                      static_cast<double>(l.Direction.y), static_cast<double>(l.Direction.z),
                      static_cast<double>(l.Range));
        out += line;
    }
    const auto* implement = screen_implement();
    const auto veil = implement && implement->cockpit_raw ? implement->cockpit_raw->scope_node.lock() : nullptr;
    return out + (veil ? " a veil of kind " + std::to_string(veil->kind) : " no veil");
}

floor_seen_t look() {
    floor_seen_t seen;
    battle::system_t& system = *battle::running_system();
    auto* implement = screen_implement();
    for (const auto& [id, unit] : battle::units_of(system)) {
        if (!unit || !unit->alive()) continue;
        shown_unit_t u{static_cast<int32_t>(unit->info_id()), cell_of(*unit)};
        if (implement)
            if (const auto actor = implement->find_actor(static_cast<dunvel::gameid::UNIT_ID>(id))) {
                u.actor = true;
                u.figure = actor->puppet != nullptr;
                u.body = u.figure && actor->puppet->has_body();
                u.faded = actor->fader && actor->fader->level && *actor->fader->level < 1.0;
            }
        seen.units.push_back(u);
    }
    std::sort(seen.units.begin(), seen.units.end());
    seen.lights = lights_of(system);
    return seen;
}

// The text of what the player sees: one line a unit, then the lights.
std::string text_of(const floor_seen_t& seen) {
    std::string out;
    for (const shown_unit_t& u : seen.units) out += ::testing::PrintToString(u) + "\n";
    return out + seen.lights + "\n";
}

// Where the first run leaves what it saw for the second: the deep rooms'
// automatic save slot on the first line, then the floor as it was seen.
std::string g_record_path;

std::set<int> used_auto_slots() {
    scan_save_slots(false);
    std::set<int> used;
    for (int slot = kFirstAutoSlot; slot < kInterruptSlot; ++slot)
        if (SaveSlots()[size_t(slot)].used) used.insert(slot);
    return used;
}

// The first run: down to the deep rooms, whose arrival writes an automatic
// save; what the floor shows is written down, and the program ends there.
play_t reach_the_deep_rooms(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    DOWN_THE_STAIRS(d, 2);
    const std::set<int> earlier = used_auto_slots();
    DOWN_THE_STAIRS(d, 3);
    PLAY_ASSERT(battle::floor_record_of(*battle::running_system())->serial == 3003);
    for (int i = 0; i < 60; ++i) co_await d.frame();
    int slot = -1;
    for (const int s : used_auto_slots())
        if (!earlier.count(s)) slot = s;
    PLAY_ASSERT(slot >= 0);
    std::ofstream out(g_record_path);
    out << slot << "\n" << text_of(look());
    out.close();
    std::exit(out ? 0 : 4);
}

struct outcome_t {
    bool loaded = false;
    std::string seen;
};
outcome_t g_outcome;
int g_slot = -1;

// The second run, a program started afresh: from the title, the deep
// rooms' automatic save loaded, and the restored floor looked at.
play_t load_from_the_title(driver_t& d) {
    PLAY_UNTIL(d, CProcess::IsTopProcess("Title"), 600);
    for (int i = 0; i < 60; ++i) co_await d.frame();
    platform::testing::set_popup_menu_pick([](HMENU) { return UINT(kLoadKeyBase + g_slot); });
    d.tap(kAlt);
    PLAY_UNTIL(d, SaveState().last_loaded_slot == g_slot, 300);
    platform::testing::set_popup_menu_pick(nullptr);
    READ_PAGES_UNTIL(d, floor_with_player() != nullptr && player_may_act());
    for (int i = 0; i < 60; ++i) co_await d.frame();
    g_outcome.loaded = battle::floor_record_of(*battle::running_system())->serial == 3003;
    g_outcome.seen = text_of(look());
}

class RestoredFloor : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        g_outcome = {};
        g_record_path = (root_.path() / "seen.txt").string();
    }
    void TearDown() override {
        setenv("TRELVASH_DEMO_TITLE", "0", 1);
        demo_program_test::TearDown();
    }
};

TEST_F(RestoredFloor, EveryUnitHasItsFigureAndTheLightsAreTheFloors) {
    // Each run in a process of its own, as a player's two starts: the
    // second loads into a program that has not yet built the floor.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            driver_t driver(&reach_the_deep_rooms);
            run(driver, 60 * 60 * 6);
            std::exit(3);  // the play ended before the deep rooms
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(g_record_path);
    ASSERT_TRUE(in >> g_slot) << "the first run reached the deep rooms";
    in.ignore();
    const std::string before{std::istreambuf_iterator<char>(in), {}};
    for (const char* fault : {"without actor", "without figure", "without body", "faded"})
        EXPECT_EQ(before.find(fault), std::string::npos) << before;

    setenv("TRELVASH_DEMO_TITLE", "1", 1);
    driver_t driver(&load_from_the_title);
    run(driver, 60 * 60 * 3);
    EXPECT_TRUE(driver.finished());
    ASSERT_TRUE(g_outcome.loaded) << "the deep rooms were loaded back";
    EXPECT_EQ(g_outcome.seen, before);
}

}  // namespace restored_floor_demo_test
