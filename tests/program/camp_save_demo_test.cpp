// A save taken in the camp between the first two floors, through the real
// program from the title: the camp proper's save command opens the save
// menu over the story and the camp comes back once it closes. The save is
// then loaded twice, from the system menu on the next floor and from the
// title's "CONTINUE" after going back to the title; each load puts the
// player back in the camp with the belongings, the money and the companions
// as they were saved, and the camp goes on to the second floor.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"
#include "system_menu_steps.h"

#include "battle/system/system_floor.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/command_menu.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "data/valets.h"
#include "engine/process.h"
#include "replay/replay.h"
#include "script/host/script_vars.h"
#include "ui/framed_menu.h"
#include "system/save_data.h"
#include "system/save_load_menu.h"
#include "system/toplevel_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace camp_save_demo_test {

using namespace playtest;
using namespace demo_steps;
using namespace system_menu_steps;
namespace sm = dunvel::system_menu;
namespace battle = dunvel::battle;

constexpr int kF6 = 0x3F;
constexpr int kSlot = 3;
// The demo's money lies in the game's integer 3.
constexpr int32_t kMoney = 3;

// The camp proper (not its shop or barn) waits for the player.
bool camp_proper_waits() {
    dunvel::camp::system_t* camp = dunvel::camp::current_camp();
    return camp_waits() && camp && dynamic_cast<dunvel::camp::camp_t*>(camp->facilitator_ref) != nullptr;
}

// The belongings as (id, count or owner) pairs, in their order.
std::vector<std::pair<int32_t, int32_t>> belongings() {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const auto& r : dunvel::data::items().value.records) out.emplace_back(r.id, r.count_or_owner);
    return out;
}

// The game's save document in a slot file: the body after its script chunk.
std::vector<uint8_t> slot_document(int slot) {
    save_image_t image;
    if (!ReadSaveFile(save_file_path(slot + 1).c_str(), image)) return {};
    script_var_map_t variables;
    size_t chunk_length = 0;
    if (check_loaded_image(image, variables, chunk_length) != SAVE_DONE) return {};
    return {image.body.begin() + static_cast<std::ptrdiff_t>(chunk_length), image.body.end()};
}
std::vector<uint8_t> running_document() {
    std::vector<uint8_t> bytes;
    if (!dunvel::data::save_game_data(bytes)) return {};
    return bytes;
}
// What a load changes by design: the dungeon record's two chance streams,
// stirred by the clock whenever the record is read.
bool changed_by_a_load(const std::string& path) { return path == "/dungeon{}[4]" || path == "/dungeon{}[5]"; }

// What the camp held when it was saved.
struct camp_state_t {
    std::vector<std::pair<int32_t, int32_t>> items;
    int32_t money = 0;
    int32_t visits = 0;
    std::vector<uint8_t> document;
    uint32_t first_turn = 0;  // the player's turn as the next floor starts
};

// Opens the system menu with F6 and clicks its row until `done` holds.
#define SYSTEM_MENU_ROW(d, row, done)                                             \
    d.tap(kF6);                                                                   \
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::system_menu), 120);        \
    co_await d.frame();                                                           \
    {                                                                             \
        const auto [rx_, ry_] = row_centre(row);                           \
        d.point(rx_, ry_);                                                        \
        co_await d.frame();                                                       \
        co_await d.frame();                                                       \
        for (int try_ = 0; try_ < 4 && !(done); ++try_) {                         \
            d.click(rx_, ry_);                                                    \
            for (int f_ = 0; f_ < 10 && !(done); ++f_) co_await d.frame();        \
        }                                                                         \
    }                                                                             \
    PLAY_UNTIL(d, (done), 120)

// Points at the slot's cell of the save or load menu in front and clicks it
// until `done` holds.
#define CLICK_SLOT_UNTIL(d, slot, done)                                           \
    {                                                                             \
        const auto [cx_, cy_] = cell_centre(0, slot);                             \
        d.point(cx_, cy_);                                                        \
        co_await d.frame();                                                       \
        co_await d.frame();                                                       \
        for (int try_ = 0; try_ < 4 && !(done); ++try_) {                         \
            d.click(cx_, cy_);                                                    \
            for (int f_ = 0; f_ < 10 && !(done); ++f_) co_await d.frame();        \
        }                                                                         \
    }                                                                             \
    PLAY_UNTIL(d, (done), 120)

// After a load of the camp's save: the player stands in the camp proper
// before the second floor, holding what was saved; the camp then goes on to
// the second floor, fresh from its entrance, the companion still at the camp.
#define CHECK_RESUMED_IN_CAMP(d, saved)                                                    \
    PLAY_UNTIL(d, camp_proper_waits(), 1800);                                              \
    EXPECT_EQ(SaveState().last_loaded_slot, kSlot);                                        \
    EXPECT_EQ(GetScriptVar("Floor"), 2) << "the floor that follows the camp";              \
    EXPECT_EQ(GetScriptVar("CampVisits"), (saved).visits);                                 \
    EXPECT_EQ(belongings(), (saved).items);                                                \
    EXPECT_EQ(dunvel::data::ivalue(kMoney), (saved).money);                                \
    EXPECT_TRUE(dunvel::data::valet_exists(50) && dunvel::data::valet_exists(52));         \
    for (const std::string& path_ : dunvel::program::document_differences((saved).document, running_document())) \
        EXPECT_TRUE(changed_by_a_load(path_)) << "the loaded game differs at " << path_;   \
    PASS_THE_CAMP_UNTIL(d, floor_with_player() != nullptr && player_may_act());            \
    EXPECT_EQ(GetScriptVar("CampVisits"), (saved).visits + 3);                             \
    EXPECT_EQ(battle::floor_record_of(*battle::running_system())->serial, 3002);           \
    EXPECT_EQ(player_turn(), (saved).first_turn) << "a fresh floor";                                       \
    EXPECT_FALSE(valet_on_floor(50)) << "the companion joins before the last floor only"

play_t play_camp_save(driver_t& d) {
    // The title's new game, the story's pages, then the first floor.
    PLAY_UNTIL(d, CProcess::IsTopProcess("Title"), 600);
    for (int i = 0; i < 60; ++i) co_await d.frame();
    for (int try_ = 0; try_ < 4 && CProcess::FindProcess("Title") != nullptr; ++try_) {
        d.click(640, 330);  // "NEW GAME"
        for (int f = 0; f < 30 && CProcess::FindProcess("Title") != nullptr; ++f) co_await d.frame();
    }
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);

    // Down the first floor's stairs into the camp.
    const cell_t stairs = stairs_of_floor();
    WALK_FIGHTING_ONTO(d, stairs);
    PLAY_UNTIL(d, main_object() && !main_object()->wait_list.empty(), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, camp_proper_waits(), 1800);
    PLAY_ASSERT(GetScriptVar("Floor") == 2);

    // The camp proper's save command (its third row): the camp closes, the
    // story opens the save menu, and a click on the slot saves.
    for (int i = 0; i < 10; ++i) co_await d.frame();
    for (const int key : {kDown, kDown, kEnter}) {
        d.tap(key);
        for (int i = 0; i < 10; ++i) co_await d.frame();
    }
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::save_menu), 120);
    PLAY_ASSERT(!camp_waits());
    for (int i = 0; i < 10; ++i) co_await d.frame();
    CLICK_SLOT_UNTIL(d, kSlot, SaveSlots()[kSlot].used);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::message_box), 120);
    for (int try_ = 0; try_ < 4 && !sm::toplevel_menus().empty(); ++try_) {
        co_await d.frame();
        d.tap(kEnter);
        for (int f = 0; f < 10 && !sm::toplevel_menus().empty(); ++f) co_await d.frame();
    }
    PLAY_UNTIL(d, sm::toplevel_menus().empty(), 120);
    // Saving over, the camp is made again, its cursor still on the save
    // command the player left it on.
    PLAY_UNTIL(d, camp_proper_waits(), 120);
    {
        auto& stack = dunvel::camp::menu_focus_stack();
        auto* commands =
            stack.empty() ? nullptr : dynamic_cast<dunvel::camp::command_menu_t*>(stack.back().lock().get());
        PLAY_ASSERT(commands != nullptr && commands->widget != nullptr);
        EXPECT_EQ(commands->widget->cursor_row(), 2) << "on the save command, not the first";
    }
    EXPECT_EQ(field_text(SaveSlots()[kSlot].header.title), "The Lantern Hall: camp");
    camp_state_t saved;
    saved.items = belongings();
    saved.money = dunvel::data::ivalue(kMoney);
    saved.visits = GetScriptVar("CampVisits");
    saved.document = slot_document(kSlot);
    PLAY_ASSERT(!saved.document.empty());
    PLAY_ASSERT(!saved.items.empty());
    for (const std::string& path : dunvel::program::document_differences(saved.document, running_document()))
        EXPECT_TRUE(changed_by_a_load(path)) << "the save holds the camp's game, not " << path;

    // Spent and lost after the save: the loads must bring both back.
    dunvel::data::set_ivalue(kMoney, saved.money - 1000);
    dunvel::data::items_mut().records.erase(dunvel::data::items_mut().records.begin());

    // On to the second floor, then the load from the system menu there.
    PASS_THE_CAMP_UNTIL(d, floor_with_player() != nullptr && player_may_act());
    PLAY_ASSERT(battle::floor_record_of(*battle::running_system())->serial == 3002);
    saved.first_turn = player_turn();
    SYSTEM_MENU_ROW(d, 1, front_is(sm::toplevel_menu_t::kind_t::load_menu));
    co_await d.frame();
    CLICK_SLOT_UNTIL(d, kSlot, front_is(sm::toplevel_menu_t::kind_t::message_box));
    co_await d.frame();
    d.tap(kY);
    PLAY_UNTIL(d, SaveState().last_loaded_slot == kSlot, 300);
    PLAY_UNTIL(d, sm::toplevel_menus().empty(), 300);
    CHECK_RESUMED_IN_CAMP(d, saved);

    // Back to the title from the system menu, then "CONTINUE" and the slot.
    dunvel::data::set_ivalue(kMoney, saved.money - 1000);
    SYSTEM_MENU_ROW(d, 4, front_is(sm::toplevel_menu_t::kind_t::message_box));
    co_await d.frame();
    d.tap(kY);
    PLAY_UNTIL(d, CProcess::IsTopProcess("Title"), 600);
    for (int i = 0; i < 60; ++i) co_await d.frame();
    for (int try_ = 0; try_ < 4 && !front_is(sm::toplevel_menu_t::kind_t::load_menu); ++try_) {
        d.click(640, 410);  // "CONTINUE"
        for (int f = 0; f < 30 && !front_is(sm::toplevel_menu_t::kind_t::load_menu); ++f) co_await d.frame();
    }
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::load_menu), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    SaveState().last_loaded_slot = -1;
    CLICK_SLOT_UNTIL(d, kSlot,
                     front_is(sm::toplevel_menu_t::kind_t::message_box) || SaveState().last_loaded_slot == kSlot);
    if (front_is(sm::toplevel_menu_t::kind_t::message_box)) {
        co_await d.frame();
        d.tap(kY);
    }
    PLAY_UNTIL(d, SaveState().last_loaded_slot == kSlot, 300);
    PLAY_UNTIL(d, sm::toplevel_menus().empty(), 300);
    EXPECT_EQ(CProcess::FindProcess("Title"), nullptr) << "the title made way for the story";
    CHECK_RESUMED_IN_CAMP(d, saved);
}

#undef SYSTEM_MENU_ROW
#undef CLICK_SLOT_UNTIL
#undef CHECK_RESUMED_IN_CAMP

class DemoCampSave : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        setenv("TRELVASH_DEMO_TITLE", "1", 1);
    }
    void TearDown() override {
        setenv("TRELVASH_DEMO_TITLE", "0", 1);
        demo_program_test::TearDown();
    }
};

TEST_F(DemoCampSave, LoadsFromTheSystemMenuAndTheTitleResumeInTheCamp) {
    driver_t driver(&play_camp_save);
    run(driver, 60 * 60 * 20);
    EXPECT_TRUE(driver.finished());
}

}  // namespace camp_save_demo_test
