// The demo played through the real program: start-up with the program's own
// registration, headless, on the null sound device, over the demo content and
// a fresh data folder, driven only by key presses through the platform layer.
// The checks read the game's state (script variables, the running battle,
// the game data), never the log.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"
#include "play_log.h"

#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/startup.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/radar_canvas.h"
#include "battle/floor/stratum_map.h"
#include "battle/exec/command_entry.h"
#include "battle/floor/placement.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "battle/main/battle_main.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/camp_system.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "data/valets.h"
#include "engine/core.h"
#include "engine/has_3d.h"
#include "interface/hud/cockpit.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "klib/kdl_node.h"
#include "klib/kdl_reader.h"
#include "device/sprite.h"
#include "engine/path.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "program/registration.h"
#include "replay/replay.h"
#include "script/message/button_bar.h"
#include "script/message/enter_cursor.h"
#include "script/message/message_log.h"
#include "script/host/script_vars.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"
#include "support/temp_folder.h"
#include "ui/font_text.h"
#include "system/save_data.h"
#include "system/slot_files.h"
#include "system/toplevel_menu.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace demo_play_test {

using namespace playtest;
using namespace demo_steps;
namespace battle = dunvel::battle;

class DemoPlay : public demo_program_test {};

// The texts the running camp's balloon shows, in widget order.
std::vector<std::string> balloon_texts() {
    std::vector<std::string> out;
    dunvel::camp::balloon_viewer_t* balloon = dunvel::camp::balloon_of(dunvel::camp::current_camp());
    if (!balloon) return out;
    for (const auto& w : balloon->widgets)
        if (auto* t = dynamic_cast<dunvel::widget::font_text_t*>(w.get())) out.push_back(t->text.str());
    return out;
}

// Whether the balloon's title is the long name of one of the belongings.
bool balloon_shows_a_belonging() {
    const std::vector<std::string> texts = balloon_texts();
    if (texts.empty()) return false;
    for (const auto& record : dunvel::data::items().value.records) {
        const std::string name = record.long_name({}).str();
        if (!name.empty() && texts.front().rfind(name, 0) == 0) return true;
    }
    return false;
}

// The floor's warden: the living enemy with the reserve bit.
std::shared_ptr<battle::unit::unit_t> warden_of(battle::system_t& system) {
    for (const auto& [id, unit] : battle::units_of(system))
        if (unit && (unit->enemy_byte() & 0x02) != 0 && unit->alive()) return unit;
    return nullptr;
}
int enemies_on(battle::system_t& system) {
    int count = 0;
    for (const auto& [id, unit] : battle::units_of(system)) count += unit && unit->enemy_byte() != 0;
    return count;
}
int kind4_objects(battle::system_t& system) {
    int count = 0;
    for (const auto& entry : battle::lowers_of(system).entries())
        count += entry.object && entry.object->info() && entry.object->info().type() == 4;
    return count;
}
// Moves the warden onto a free cell beside the leader; the direction from
// the leader to it, or -1 when no neighbour cell is free.
int32_t stand_beside(battle::system_t& system, const battle::unit::unit_t& leader, battle::unit::unit_t& warden) {
    constexpr int32_t kSteps[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
    const battle::unit::rect_t at = leader.cell_area();
    for (int32_t d = 0; d < 8; ++d) {
        const int32_t x = at.x0 + kSteps[d][0], z = at.z0 + kSteps[d][1];
        if (warden.cell_area().x0 == x && warden.cell_area().z0 == z) return d;
        if (!battle::logic::can_place(&system, {x, z}, 0, 1, 1, false)) continue;
        bool taken = false;
        for (const auto& [id, unit] : battle::units_of(system))
            taken = taken || (unit && unit.get() != &warden && unit->cell_area().x0 == x && unit->cell_area().z0 == z);
        if (taken || battle::lowers_of(system).any_in_rect2(battle::unit::cell_square(x, z, 1))) continue;
        warden.move_to(x, z);
        return d;
    }
    return -1;
}
constexpr int32_t kPlainAttack = 0x22000001;

// The file menu's quick save and quick load.
constexpr UINT kQuickSave = 41001, kQuickLoad = 41000;

// The game's save document in the quick-save slot: the slot file's body
// after its script chunk.
std::vector<uint8_t> saved_document() {
    save_image_t image;
    if (!ReadSaveFile(save_file_path(1).c_str(), image)) return {};
    script_var_map_t variables;
    size_t chunk_length = 0;
    if (check_loaded_image(image, variables, chunk_length) != SAVE_DONE) return {};
    return {image.body.begin() + static_cast<std::ptrdiff_t>(chunk_length), image.body.end()};
}
// The game's save document as a save would write it now.
std::vector<uint8_t> running_document() {
    std::vector<uint8_t> bytes;
    if (!dunvel::data::save_game_data(bytes)) return {};
    return bytes;
}

std::vector<std::string> differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return dunvel::program::document_differences(a, b);
}
// What a load changes by design: the dungeon record's two chance streams,
// stirred by the clock whenever the record is read, and the ids of the
// floor objects, which a restored battle gives anew. The marker record names
// floor objects by those ids; markers_after_a_load checks it instead.
bool changed_by_a_load(const std::string& path) {
    return path == "/dungeon{}[4]" || path == "/dungeon{}[5]" || path.rfind("/battle{}/marker{}", 0) == 0 ||
           (path.rfind("/battle{}/lowers[", 0) == 0 && path.size() > 5 && path.ends_with("]/unit"));
}

// The ids a save document's battle names: the completed markers, and the
// units and floor objects in the order the battle saved them.
struct battle_ids_t {
    std::set<int32_t> markers;
    std::vector<int32_t> units, lowers;
};
battle_ids_t battle_ids(const std::vector<uint8_t>& document) {
    battle_ids_t ids;
    const kdl::node_t root = kdl::deserialize(document.data(), document.data() + document.size());
    const kdl::node_t* battle = kdl::map_find(root, dunvel::string_t("battle"));
    if (!battle) return ids;
    const auto [blob, blob_ok] = battle->as_binary();
    if (!blob_ok) return ids;
    const kdl::node_t floor = kdl::deserialize(blob.data(), blob.data() + blob.size());
    if (const kdl::node_t* marker = kdl::map_find(floor, dunvel::string_t("marker"))) {
        const auto [bytes, ok] = marker->as_binary();
        const kdl::node_t record = ok ? kdl::deserialize(bytes.data(), bytes.data() + bytes.size()) : kdl::node_t{};
        if (record.list())
            for (const kdl::node_t& id : *record.list()) ids.markers.insert(id.as_int().first);
    }
    const auto ids_of = [&floor](const char* key, std::vector<int32_t>& out) {
        if (const kdl::node_t* list = kdl::map_find(floor, dunvel::string_t(key)); list && list->list())
            for (const kdl::node_t& entry : *list->list())
                out.push_back(kdl::map_int_or(entry, dunvel::string_t("unit"), 0));
    };
    ids_of("units", ids.units);
    ids_of("lowers", ids.lowers);
    return ids;
}
// The marker record a load must give back: the saved one with each unit and
// floor object under its id after the load (the n-th saved floor object is
// the n-th loaded one, all else about them being equal), and without the ids
// of what had left the floor before the save.
std::set<int32_t> markers_after_a_load(const battle_ids_t& saved, const battle_ids_t& loaded) {
    std::map<int32_t, int32_t> renamed;
    for (size_t i = 0; i < saved.units.size() && i < loaded.units.size(); ++i) renamed[saved.units[i]] = loaded.units[i];
    for (size_t i = 0; i < saved.lowers.size() && i < loaded.lowers.size(); ++i)
        renamed[saved.lowers[i]] = loaded.lowers[i];
    std::set<int32_t> expected;
    for (const int32_t id : saved.markers)
        if (const auto it = renamed.find(id); it != renamed.end()) expected.insert(it->second);
    return expected;
}

int count_in_belongings(int32_t id) {
    int n = 0;
    for (const auto& record : dunvel::data::items_mut().records) n += record.id == id;
    return n;
}

// The heads-up display of the running floor, or none.
dunvel::Interface::cockpit_t* cockpit() {
    battle::system_t* system = battle::running_system();
    auto* screen =
        system ? dynamic_cast<dunvel::Interface::screen_t*>(battle::presentation_of(*system).screen.get()) : nullptr;
    return screen ? screen->facade().implement_raw->cockpit_raw : nullptr;
}

// The radar of the floor in play: its map and its canvas (null without one).
const ROGUE::CRogueMap& radar_map() { return battle::floor_map_of(*battle::running_system())->map->generator(); }
const ROGUE::radar_canvas_t* radar_canvas() { return dynamic_cast<const ROGUE::radar_canvas_t*>(radar_map().canvas()); }
// The mask's texel at the middle of cell c.
uint16_t mask_at(cell_t c) {
    const int s = radar_map().radar_cell_size();
    const ROGUE::radar_canvas_t* canvas = radar_canvas();
    return canvas->mask_texels()[static_cast<size_t>(c.x * s + s / 2 + (c.z * s + s / 2) * canvas->width())];
}
int trodden_cells() {
    int n = 0;
    for (const auto& c : radar_map().cells) n += (c.flags & ROGUE::CRogueMap::kFlagTrodden) ? 1 : 0;
    return n;
}
bool cockpit_has_radar() {
    auto* screen =
        dynamic_cast<dunvel::Interface::screen_t*>(battle::presentation_of(*battle::running_system()).screen.get());
    return screen && screen->facade().implement_raw->cockpit_raw->radar != nullptr;
}

// A shake of the floor's camera is running.
bool camera_shaking() {
    battle::system_t* system = battle::running_system();
    auto* screen =
        system ? dynamic_cast<dunvel::Interface::screen_t*>(battle::presentation_of(*system).screen.get()) : nullptr;
    return screen && screen->facade().three_d && !screen->facade().three_d->view->shakes.empty();
}

// The battle log's lines so far.
std::vector<std::string> battle_log() {
    std::vector<std::string> lines;
    if (auto* hud = cockpit())
        for (const auto& entry : hud->log_history) lines.push_back(entry.text.str());
    return lines;
}
// The battle log's history panel while it is open.
std::shared_ptr<dunvel::Interface::stable_log_t> history_panel() {
    battle::system_t* system = battle::running_system();
    if (!system) return nullptr;
    for (const auto& entry : battle::core_of(*system).keep_alive().entries)
        if (auto panel = std::dynamic_pointer_cast<dunvel::Interface::stable_log_t>(entry)) return panel;
    return nullptr;
}
// The frames in which the story's page mark was drawn over the camp between floors.
int g_marks_over_camp = 0;

play_t play_demo(driver_t& d) {
    // 1. The pages turn with Enter, the choice is taken with Down and Enter,
    //    and the story runs the demo floor.
    READ_PAGES_UNTIL(d, FramedMenus().active);
    PLAY_ASSERT(GetScriptVar("PagesRead") == 2);
    // A menu takes no key held as it opens: the keys come a few frames apart.
    for (const int key : {kDown, kEnter}) {
        for (int i = 0; i < 10; ++i) co_await d.frame();
        d.tap(key);
    }
    PLAY_UNTIL(d, !FramedMenus().active, 120);
    READ_PAGES_UNTIL(d, battle::running_system() != nullptr);
    EXPECT_EQ(GetScriptVar("Result"), 1) << "Down picked the right road";
    EXPECT_EQ(GetScriptVar("Code"), 1) << "Escape took the western lantern";
    PLAY_UNTIL(d, floor_with_player() != nullptr, 600);
    EXPECT_TRUE(CProcess::IsTopProcess("Battle"));
    // The story put a copper ring into the belongings and the traveller wears it.
    {
        const auto& records = dunvel::data::items().value.records;
        const auto ring = std::find_if(records.begin(), records.end(), [](const auto& r) { return r.id == 0x2000020; });
        PLAY_ASSERT(ring != records.end());
        EXPECT_EQ(ring->count_or_owner, 10);
        // Beside it an appraisal scroll and a whetstone, both known, and an
        // unknown ring for the camp's appraise, raise and equip.
        for (const auto& [id, known] : {std::pair{0x2000152, 0x10u}, {0x2000252, 0x10u}, {0x2000352, 0x08u}}) {
            const auto it =
                std::find_if(records.begin(), records.end(), [wanted = id](const auto& r) { return r.id == wanted; });
            PLAY_ASSERT(it != records.end());
            EXPECT_EQ(it->flags & 0x18u, known) << std::hex << id;
        }
        // A parcel of three tonics and two herbs waits in the delivery box.
        std::vector<std::pair<int32_t, int32_t>> parcel;
        for (const auto& r : dunvel::data::delivery().value.records) parcel.emplace_back(r.id, r.count_or_owner);
        EXPECT_EQ(parcel, (std::vector<std::pair<int32_t, int32_t>>{{0x2000302, 3}, {0x2000301, 2}}));
        // A companion waits with twenty youkon of the party's in its first slot.
        EXPECT_EQ(dunvel::data::valet_youkon(50, 1), 20);
        EXPECT_EQ(dunvel::data::ivalue(4), 0);
    }

    // 2. Five steps toward the nearest enemy: the arrow keys held until the
    //    player has moved; each step moves it one cell and takes a turn.
    PLAY_UNTIL(d, player_may_act(), 600);
    // The heads-up display stands over the floor: the player's panel with
    // the player's HP, the MP, TP and floor numbers.
    {
        dunvel::Interface::cockpit_t* hud = cockpit();
        PLAY_ASSERT(hud != nullptr && hud->pc_drawer && hud->mp_drawer && hud->tp_drawer && hud->floor_drawer);
        for (int i = 0; i < 120; ++i) co_await d.frame();
        EXPECT_EQ(hud->pc_drawer->value.maximum, static_cast<int32_t>(player()->max_hp()));
        EXPECT_EQ(hud->pc_drawer->hp_text->digits->number, static_cast<int32_t>(player()->hp()));
        EXPECT_EQ(hud->floor_drawer->text->digits->number, hud->floor_drawer->floor_no);
        EXPECT_EQ(hud->pc_drawer->frame->alpha, 1.0);
    }
    PLAY_ASSERT(nearest_enemy() != nullptr);
    const int32_t first_distance = distance(cell_of(*nearest_enemy()), cell_of(*player()));
    for (int step = 0; step < 5; ++step) {
        const uint32_t turn = player_turn();
        const arrow_t* arrow = arrow_toward(cell_of(*nearest_enemy()));
        PLAY_ASSERT(arrow != nullptr);
        const cell_t to = after(*arrow);
        STEP(d, *arrow);
        EXPECT_EQ(cell_of(*player()), to) << "step " << step;
        EXPECT_EQ(player_turn(), turn + 1) << "step " << step;
    }

    // The radar stands in the screen's corner and fills as the player walks:
    //    each cell trodden shows white through its mask.
    EXPECT_TRUE(cockpit_has_radar());
    PLAY_ASSERT(radar_canvas() != nullptr && radar_canvas()->has_radar());
    EXPECT_GE(trodden_cells(), 5);
    EXPECT_EQ(mask_at(cell_of(*player())), 0xFFFF) << "the player's cell is trodden";

    // 3. The enemies close in and attack. Each hit is a log line of the
    //    slime attack's damage, 4 (its attack 6, plus 2, less half the
    //    player's defence 8), and the turn takes the hits off the player's
    //    HP and adds the natural regeneration: 0.5 x (200 - level 1) x 120
    //    (the maximum HP) = 11940 ten-thousandths of a point a turn, given
    //    in whole points as they fill up.
    constexpr int32_t kSlimeHit = 4, kRegeneration = 11940;
    const std::string hit_line = "[80ffff]Hina[] took 4[] damage.";
    int hits = 0;
    int32_t hit_distance = 0;
    for (int turn = 0; turn < 30 && hits < 3; ++turn) {
        const double hp = player()->hp();
        const int32_t accumulator = player()->hp_accumulator;
        const size_t logged = battle_log().size();
        const arrow_t* arrow = arrow_toward(cell_of(*nearest_enemy()));
        PLAY_ASSERT(arrow != nullptr);
        STEP(d, *arrow);
        const std::vector<std::string> log = battle_log();
        int new_hits = 0;
        for (size_t i = logged; i < log.size(); ++i) {
            if (log[i] == hit_line) ++new_hits;
            EXPECT_EQ(log[i].find("took"), log[i] == hit_line ? log[i].find("took") : std::string::npos) << log[i];
        }
        if (new_hits > 0 && hits == 0) hit_distance = distance(cell_of(*nearest_enemy()), cell_of(*player()));
        hits += new_hits;
        EXPECT_EQ(player()->hp(), hp - kSlimeHit * new_hits + (accumulator + kRegeneration) / 10000) << "turn " << turn;
        EXPECT_EQ(player()->hp_accumulator, (accumulator + kRegeneration) % 10000) << "turn " << turn;
    }
    EXPECT_GE(hits, 3) << "the slimes hit the player";
    EXPECT_LT(hit_distance, first_distance) << "they closed in first";

    // 4. The player attacks each slime until it falls: turned toward it
    //    (Tab held with its arrow keys), then Enter. Each blow shakes the
    //    camera as it lands, while its line is in the log. Each blow is a log line
    //    of the plain attack's damage, 13 (the player's attack 12 less half
    //    the slime's defence 3, then x 0.8, x 1.5 and x 1.1 by the
    //    character's passive rows: 13.86, truncated), and takes that much
    //    off the slime's HP; a critical blow (a roll of the attack's own)
    //    skips the defence: 12 x 0.8 x 1.5 x 1.1 = 15.84, 15. The fallen slime leaves the floor, and the
    //    player gains 5 experience: the slime's base 9 plus 1 (it stands at
    //    the floor's level), x 1.0 (the difficulty), x 0.5 (the share of a
    //    player who took part).
    const std::string blow_line = "[ff8000]Slime[] took 13[] damage.";
    const std::string critical_line = "[ff8000]Slime[] took 15[] damage.";
    const auto is_blow = [&](const std::string& line) { return line == blow_line || line == critical_line; };
    const std::vector<std::string> fall_lines{"[ff8000]Slime[] was defeated.", "[80ffff]Hina[] gained 5[] experience."};
    for (int slime = 0; slime < 2; ++slime) {
        const auto target = nearest_enemy();
        PLAY_ASSERT(target != nullptr);
        const int32_t race = target->info_id();
        const int32_t exp = dunvel::data::player_record().value.exp;
        size_t blows_logged = 0;
        for (int turn = 0; turn < 40 && target->alive(); ++turn) {
            if (distance(cell_of(*target), cell_of(*player())) > 1) {
                const arrow_t* arrow = arrow_toward(cell_of(*target));
                PLAY_ASSERT(arrow != nullptr);
                STEP(d, *arrow);
                continue;
            }
            const arrow_t* facing = arrow_onto(cell_of(*target));
            PLAY_ASSERT(facing != nullptr);
            // Tab held turns the player with the arrows instead of walking.
            TURN_TO(d, *facing);
            const double hp = target->hp();
            blows_logged = battle_log().size();
            d.tap(kEnter);
            co_await d.frame();
            // The blow lands: its line and the camera's shake come together.
            bool shook_with_line = false;
            const auto watch_blow = [&] {
                if (camera_shaking() && battle_log().size() > blows_logged) shook_with_line = true;
                return player_may_act();
            };
            PLAY_UNTIL(d, watch_blow(), 600);
            EXPECT_TRUE(shook_with_line) << "turn " << turn;
            const std::vector<std::string> log = battle_log();
            const auto blows = std::count_if(log.begin() + static_cast<std::ptrdiff_t>(blows_logged), log.end(), is_blow);
            EXPECT_EQ(blows, 1);
            const bool critical = std::count(log.begin() + static_cast<std::ptrdiff_t>(blows_logged), log.end(), critical_line) == 1;
            EXPECT_EQ(target->hp(), hp - (critical ? 15.0 : 13.0));
        }
        EXPECT_FALSE(target->alive()) << "slime " << slime << " fell";
        EXPECT_FALSE(battle::units_of(*battle::running_system()).count(static_cast<int32_t>(target->id())))
            << "and left the floor";
        EXPECT_EQ(dunvel::data::player_record().value.exp, exp + 5);
        const std::vector<std::string> log = battle_log();
        const std::vector<std::string> last_blow(log.begin() + static_cast<std::ptrdiff_t>(blows_logged), log.end());
        for (const std::string& line : fall_lines)
            EXPECT_EQ(std::count(last_blow.begin(), last_blow.end(), line), 1) << line;
        // In the order it happened: the felling blow, the fall, the reward.
        std::vector<std::string> told;
        for (const std::string& line : last_blow)
            if (is_blow(line) || std::find(fall_lines.begin(), fall_lines.end(), line) != fall_lines.end())
                told.push_back(is_blow(line) ? blow_line : line);
        EXPECT_EQ(told, (std::vector<std::string>{blow_line, fall_lines[0], fall_lines[1]}))
            << ::testing::PrintToString(last_blow);
        // The fall asked "kill" about the slime: the served request left
        // its race and the request flag in the story's variables.
        EXPECT_EQ(GetScriptVar("BtlParam"), race);
        EXPECT_EQ(GetScriptVar("BtlResult"), 0);
    }

    // 5. The player walks onto the nearest item and picks it up: the item
    //    leaves the floor, lies in the belongings and the battle log says so.
    const auto item = nearest_object<battle::unit::litem_t>();
    PLAY_ASSERT(item != nullptr);
    const int32_t item_id = item->item.id;
    const std::string picked_line = "[ffff40]" + item->name().str() + "[] went into the bag.";
    const int held = count_in_belongings(item_id);
    const size_t logged = battle_log().size();
    for (int turn = 0; turn < 40 && !(cell_of(*player()) == cell_t{item->x, item->z}); ++turn) {
        const arrow_t* arrow = arrow_toward({item->x, item->z});
        PLAY_ASSERT(arrow != nullptr);
        STEP(d, *arrow);
    }
    EXPECT_FALSE(on_floor(*item));
    EXPECT_EQ(count_in_belongings(item_id), held + 1);
    const std::vector<std::string> log = battle_log();
    EXPECT_EQ(std::count(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end(), picked_line), 1) << picked_line;

    // 5b. The wheel opens the battle log's history, a menu of every line
    //     so far (the newest under the cursor); Escape closes it and the
    //     floor waits for the player again.
    platform::testing::inject_mouse_wheel(dunvel::startup::AppState().main_window, 120);
    PLAY_UNTIL(d, history_panel() != nullptr, 120);
    EXPECT_EQ(history_panel()->menu->rows.size(), battle_log().size());
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEscape);
    PLAY_UNTIL(d, history_panel() == nullptr, 120);
    PLAY_UNTIL(d, player_may_act(), 600);
    EXPECT_TRUE(CProcess::IsTopProcess("Battle")) << "the cancel closed the panel, not the floor";

    // 6. Escape opens the camp over the floor; Escape closes it again and
    //    the floor waits for the player once more.
    d.tap(kEscape);
    PLAY_UNTIL(d, CProcess::IsTopProcess("Camp"), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    // 6a. The belongings (the first command) show the item under the
    //     cursor as a page of the camp's balloon; Escape leaves the list.
    EXPECT_NE(dunvel::camp::balloon_of(dunvel::camp::current_camp()), nullptr);
    d.tap(kEnter);
    for (int down = 0; down < 4 && !balloon_shows_a_belonging(); ++down) {
        for (int i = 0; i < 10; ++i) co_await d.frame();
        if (!balloon_shows_a_belonging()) d.tap(kDown);
    }
    PLAY_UNTIL(d, balloon_shows_a_belonging(), 120);
    d.tap(kEscape);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEscape);
    PLAY_UNTIL(d, CProcess::FindProcess("Camp") == nullptr, 120);
    PLAY_UNTIL(d, player_may_act(), 600);

    // 7. Quick save from the window's file menu (Alt, then its item), three
    //    more turns, quick load: the floor comes back as it was saved, down
    //    to the bytes of the game's save document.
    const auto quick = [](UINT command) {
        platform::testing::set_popup_menu_pick([command](HMENU) { return command; });
    };
    quick(kQuickSave);
    d.tap(kAlt);
    PLAY_UNTIL(d, SaveSlots()[0].used, 120);
    platform::testing::set_popup_menu_pick(nullptr);
    const std::vector<uint8_t> saved = saved_document();
    PLAY_ASSERT(!saved.empty());
    const cell_t saved_cell = cell_of(*player());
    const uint32_t saved_turn = player_turn();
    for (int turn = 0; turn < 3; ++turn) {
        const arrow_t* arrow = arrow_toward({saved_cell.x + 5, saved_cell.z});
        PLAY_ASSERT(arrow != nullptr);
        STEP(d, *arrow);
    }
    PLAY_ASSERT(player_turn() == saved_turn + 3);
    quick(kQuickLoad);
    d.tap(kAlt);
    // A quick load asks first; Y answers yes.
    PLAY_UNTIL(d, !dunvel::system_menu::toplevel_menus().empty(), 120);
    for (int i = 0; i < 3; ++i) co_await d.frame();
    d.tap(kY);
    // The load replays the story from the floor's save point, which rebuilds the floor.
    PLAY_UNTIL(d, battle::running_system() == nullptr || player_turn() != saved_turn + 3, 120);
    platform::testing::set_popup_menu_pick(nullptr);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    EXPECT_EQ(cell_of(*player()), saved_cell);
    EXPECT_EQ(player_turn(), saved_turn);
    // The loaded floor saves as it was saved, byte for byte but for what a
    // load changes by design.
    const std::vector<uint8_t> loaded = running_document();
    for (const std::string& path : differences(saved, loaded))
        EXPECT_TRUE(changed_by_a_load(path)) << "the loaded game differs at " << path;
    {
        // The completed markers come back, the floor objects' among them.
        const battle_ids_t before = battle_ids(saved), after = battle_ids(loaded);
        EXPECT_EQ(after.markers, markers_after_a_load(before, after));
        EXPECT_TRUE(std::any_of(after.markers.begin(), after.markers.end(), [&after](int32_t id) {
            return std::find(after.lowers.begin(), after.lowers.end(), id) != after.lowers.end();
        })) << "a floor object's marker was completed when the game was saved";
    }

    // The forgetting scroll, read by the player (as the item's use runs it):
    //    the party forgets the floor's map, and the radar shows nothing.
    {
        constexpr int32_t kForgettingScroll = 0x2000307;
        const auto scroll = std::make_shared<dunvel::data::item_t>(
            dunvel::data::item_t(dunvel::info::find_unitinf(kForgettingScroll), 2));
        battle::logic::use_t use(scroll, dunvel::info::find_skillinf(kForgettingScroll), 0);
        battle::logic::orders_t orders;
        PLAY_ASSERT(trodden_cells() > 0);
        (void)battle::logic::execute_command_fresh(orders, *player(), use, nullptr, false);
        EXPECT_EQ(trodden_cells(), 0);
        const auto& mask = radar_canvas()->mask_texels();
        EXPECT_EQ(std::count(mask.begin(), mask.end(), uint16_t{0}), static_cast<std::ptrdiff_t>(mask.size()));
        co_await d.frame();
    }

    // 8. The player walks onto the stairs and answers their question with
    //    Enter (yes): the floor hands control back to the story, which makes
    //    camp (the camp, its shop and its barn, each left with Escape, and a
    //    page) and opens the next floor.
    const cell_t stairs_cell = stairs_of_floor();
    WALK_ONTO(d, stairs_cell);
    PLAY_UNTIL(d, main_object() && !main_object()->wait_list.empty(), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    EXPECT_FALSE(player_may_act()) << "the question holds the floor";
    d.tap(kEnter);
    PLAY_UNTIL(d, GetScriptVar("Floor") == 2, 600);
    PLAY_UNTIL(d, camp_waits(), 600);
    // No page waits under the camp: the story's page mark is not drawn.
    for (int i = 0; i < 30; ++i) {
        if (ISprite* mark = EnterCursor().sprite) mark->bounds_empty = true;
        co_await d.frame();
        if (ISprite* mark = EnterCursor().sprite; mark && !mark->bounds_empty) ++g_marks_over_camp;
    }
    PASS_THE_CAMP_UNTIL(d, floor_with_player() != nullptr && player_may_act());
    EXPECT_EQ(GetScriptVar("CampVisits"), 3) << "the camp, the shop and the barn";
    EXPECT_EQ(battle::floor_record_of(*battle::running_system())->serial, 3002);
    EXPECT_EQ(dunvel::data::ivalue(7), 3002);
    EXPECT_FALSE(valet_on_floor(50)) << "the companion waits at the camp";

    // 9. Down the rooms below and through the camp again: before the deep
    //    rooms the camp's companion joins and stands on the floor beside the
    //    traveller.
    const cell_t second_stairs = stairs_of_floor();
    WALK_ONTO(d, second_stairs);
    PLAY_UNTIL(d, main_object() && !main_object()->wait_list.empty(), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, GetScriptVar("Floor") == 3, 600);
    PASS_THE_CAMP_UNTIL(d, floor_with_player() != nullptr && player_may_act());
    EXPECT_EQ(GetScriptVar("CampVisits"), 6);
    EXPECT_EQ(battle::floor_record_of(*battle::running_system())->serial, 3003);
    EXPECT_TRUE(valet_on_floor(50)) << "the companion joined";

    // 10. The deep rooms have a warden with the reserve bit and a plate (a
    //    floor object of kind 4). The leader fells the warden with its plain
    //    attack: the floor's other enemies go with it, and so does the plate.
    {
        battle::system_t& system = *battle::running_system();
        PLAY_ASSERT(warden_of(system) != nullptr);
        PLAY_ASSERT(kind4_objects(system) > 0);
        const std::shared_ptr<battle::unit::unit_t> leader = player();
        PLAY_ASSERT(leader != nullptr);
        for (int blow = 0; blow < 40 && warden_of(system); ++blow) {
            const std::shared_ptr<battle::unit::unit_t> warden = warden_of(system);
            const int32_t dir = stand_beside(system, *leader, *warden);
            PLAY_ASSERT(dir >= 0);
            (void)warden->set_hp(1.0, false);
            leader->set_dir(dir);
            battle::logic::use_t use(dunvel::info::find_skillinf(kPlainAttack), 0, 0, {}, false);
            battle::logic::orders_t orders;
            (void)battle::logic::execute_command_fresh(orders, *leader, use, nullptr, false);
        }
        EXPECT_EQ(warden_of(system), nullptr) << "the warden fell";
        EXPECT_EQ(enemies_on(system), 0) << "the floor is cleared of enemies";
        EXPECT_EQ(kind4_objects(system), 0) << "the plate went with the warden";
        co_await d.frame();
    }

    // The game ends: the last floor's stairs lead back into the story,
    // whose ending is won; after its last page the staff roll runs over the
    // music, and then the title stands again.
    const cell_t last_stairs = stairs_of_floor();
    WALK_ONTO(d, last_stairs);
    PLAY_UNTIL(d, main_object() && !main_object()->wait_list.empty(), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, battle::running_system() == nullptr, 600);
    EXPECT_EQ(GetScriptVar("Won"), 1);
    READ_PAGES_UNTIL(d, CProcess::FindProcess("Staffroll") != nullptr);
    PLAY_UNTIL(d, title_on_top(), 60 * 60);
    EXPECT_EQ(CProcess::FindProcess("SoundShowcase"), nullptr) << "the showcase is no part of the game";
}

// The lines of the page logged last.
std::vector<std::string> last_logged_lines() {
    const MessageLog& log = GetMessageLog();
    return log.count() ? log.entry(log.count() - 1).lines : std::vector<std::string>{};
}

// The window's file menu (Alt, then its item) picks `command`.
void quick_command(driver_t& d, UINT command) {
    platform::testing::set_popup_menu_pick([command](HMENU) { return command; });
    d.tap(kAlt);
}

// The story's first page, as a new game shows it: saving is allowed, so the
// bar's SAVE and QSAVE are enabled. A quick save keeps the page; after the
// next page, a quick load brings the saved page back.
play_t play_first_page(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    EXPECT_TRUE(GetSystemFlagValue(SaveEnable));
    PLAY_UNTIL(d, ButtonBar().buttons[BUTTON_SAVE].enabled && ButtonBar().buttons[BUTTON_QSAVE].enabled, 60);
    EXPECT_FALSE(ButtonBar().buttons[BUTTON_QLOAD].enabled) << "nothing to load yet";
    const int32_t pages = GetScriptVar("PagesRead");
    PLAY_UNTIL(d, !last_logged_lines().empty(), 120);
    const std::vector<std::string> saved_lines = last_logged_lines();

    quick_command(d, kQuickSave);
    PLAY_UNTIL(d, SaveSlots()[0].used, 120);
    platform::testing::set_popup_menu_pick(nullptr);
    save_image_t quick;
    PLAY_ASSERT(ReadSaveFile(save_file_path(1).c_str(), quick));
    EXPECT_EQ(field_text(quick.header.label), "top");
    // Its thumbnail lies beside it, tagged for slot 0.
    EXPECT_EQ(load_slot_thumbnail(0, nullptr, nullptr, nullptr), 0);

    // On to the next page.
    PLAY_UNTIL(d, page_waits(), 120);
    while (GetScriptVar("PagesRead") == pages) {
        d.tap(kEnter);
        co_await d.frame();
        PLAY_UNTIL(d, page_waits() || GetScriptVar("PagesRead") != pages, 600);
    }
    PLAY_UNTIL(d, page_waits() && ButtonBar().buttons[BUTTON_QLOAD].enabled, 600);

    PLAY_ASSERT(last_logged_lines() != saved_lines);
    quick_command(d, kQuickLoad);
    PLAY_UNTIL(d, !dunvel::system_menu::toplevel_menus().empty(), 120);
    platform::testing::set_popup_menu_pick(nullptr);
    for (int i = 0; i < 3; ++i) co_await d.frame();
    d.tap(kY);
    PLAY_UNTIL(d, GetScriptVar("PagesRead") == pages && page_waits(), 600);
    platform::testing::set_popup_menu_pick(nullptr);
    EXPECT_EQ(last_logged_lines(), saved_lines) << "the saved page is shown again";
    EXPECT_EQ(GetMessageLog().count(), 1u) << "and only it";
}

// A suite of its own: the program starts once per process.
class DemoFirstPage : public DemoPlay {};

TEST_F(DemoFirstPage, CanBeSavedAndAQuickLoadRestoresIt) {
    driver_t driver(&play_first_page);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
}

TEST_F(DemoPlay, APlayerPlaysTheDemoFloorsThroughKeyPresses) {
    const auto started = std::chrono::steady_clock::now();
    play_log_t log;
    driver_t driver(&play_demo);
    run(driver, 60 * 60 * 30);
    EXPECT_TRUE(driver.finished()) << "the play ended within the program's frames";
    EXPECT_NO_LOG_FAULTS(log);
    EXPECT_EQ(g_marks_over_camp, 0) << "the page mark stayed over the camp between floors";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("the play took %llu frames, %.1f s\n", static_cast<unsigned long long>(driver.frames()), seconds);
}

}  // namespace demo_play_test
