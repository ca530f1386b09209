// The F2 guide's table on the first floor, read as the guide draws it, held
// against the three other places a player learns the keys from:
//  - the key configuration: each row names the keys the configuration binds
//    to the actions behind that row, and the configuration's menu calls those
//    actions by the row's name;
//  - the README: its controls table is the guide's table, row for row;
//  - the floor itself: each key or combination a row names, pressed, does
//    what the row says (a turn waited, a step, a turn in place, the camp,
//    the radar, the battle log, the guide).
// The table speaks one language: no Japanese in any of its cells.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"
#include "play_log.h"

#include "battle/main/keycfg.h"
#include "battle/system/system_run.h"
#include "data/bt_text.h"
#include "data/sections.h"
#include "engine/core.h"
#include "engine/system.h"
#include "interface/boxes/click_wait.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace guide_keys_demo_test {

using namespace playtest;
using namespace demo_steps;

using row_cells = std::array<std::string, 4>;


// The HID usages of the keys by the names a keyboard's keys carry.
const std::map<std::string, int>& usage_by_name() {
    static const std::map<std::string, int> names = {
        {"Enter", 0x28},  {"Esc", 0x29},    {"Tab", 0x2B},    {"Space", 0x2C},  {"Ctrl", 0xE0},
        {"Shift", 0xE1},  {"Home", 0x4A},   {"End", 0x4D},    {"PageUp", 0x4B}, {"PageDown", 0x4E},
        {"Insert", 0x49}, {"Delete", 0x4C}, {"F2", 0x3B},     {"Up", kUp},      {"Down", kDown},
        {"Left", kLeft},  {"Right", kRight},
    };
    return names;
}

std::u16string wide(const std::string& engine_text) {
    return MultiByteToWString(engine_text.c_str(), static_cast<int>(engine_text.size()), MultiByteToWideChar, 932);
}

// Kana, kanji and the ideographic space.
bool japanese(const std::string& engine_text) {
    for (const char16_t c : wide(engine_text))
        if ((c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF)) return true;
    return false;
}

// "Space + Attack" -> {"Space", "Attack"}; "Insert/Delete" -> {"Insert", "Delete"}.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size())
        out.push_back(text.substr(from, at - from));
    out.push_back(text.substr(from));
    return out;
}

// The key names of a binding text of the key configuration ("Space / Esc").
std::set<std::string> key_names(const std::string& text) {
    std::set<std::string> out;
    for (std::string name : split(text, "/")) {
        while (!name.empty() && name.front() == ' ') name.erase(name.begin());
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (!name.empty()) out.insert(name);
    }
    return out;
}

// The guide panel in the battle's keep-alive list, or null.
std::shared_ptr<dunvel::Interface::manual_t> guide_panel() {
    battle::system_t* system = battle::running_system();
    if (!system) return nullptr;
    for (const auto& entry : battle::core_of(*system).keep_alive().entries)
        if (auto panel = std::dynamic_pointer_cast<dunvel::Interface::manual_t>(entry)) return panel;
    return nullptr;
}

// The table as the panel drew it: rows 300 to 314 (no 309), four columns.
std::map<int32_t, row_cells> drawn_table(const dunvel::Interface::manual_t& panel) {
    std::map<int32_t, row_cells> rows;
    for (const auto& [key, cell] : panel.drawer->text_cache) {
        const auto& [font, row, column] = key;
        if (column >= 0 && column < 4) rows[row][static_cast<size_t>(column)] = cell.text;
    }
    return rows;
}

// What each row stands for: the actions whose bindings fill its keyboard
// cell, the fixed keys the battle adds, and the key configuration menu's
// names of those actions.
struct action_row_t {
    int32_t row;
    const char* label;
    std::vector<int> actions;
    std::set<std::string> fixed_keys;
    std::vector<const char*> config_names;
};
const action_row_t kActionRows[] = {
    {301, "Attack", {2}, {}, {"Attack"}},
    {303, "Wait a turn", {3}, {}, {"Wait (with Attack)"}},
    {304, "Wait a turn", {1}, {}, {"Fast-forward"}},
    {306, "Fast-forward", {1}, {}, {"Fast-forward"}},
    {307, "Diagonal steps only", {5}, {}, {"Diagonal steps only"}},
    {308, "Turn in place", {6}, {}, {"Turn in place"}},
    {310, "Camp menu", {7}, {"Esc"}, {"Camp menu"}},
    {311, "Skills (Shift: 2nd set)", {12, 13, 14}, {}, {"Skill 1", "Skill 2", "Skill 3"}},
    {312, "Switch the radar", {8, 9}, {}, {"Radar back", "Radar next"}},
    {313, "Battle log", {10, 11}, {}, {"Log up", "Log down"}},
};

// The guide's keyboard cell as key names: alternatives split at "/", the
// other rows' names ("Attack", "Move") left in.
std::set<std::string> guide_key_names(const std::string& cell) {
    std::set<std::string> out;
    for (const std::string& alternative : split(cell, "/"))
        for (const std::string& part : split(alternative, " + ")) out.insert(part);
    out.erase("Attack");
    out.erase("Move");
    return out;
}

// The README's controls table: the rows after its "| Action | Mouse |
// Keyboard |" header (indented or not), cells trimmed.
std::vector<std::array<std::string, 3>> readme_table() {
    std::ifstream file(std::string(DV_SOURCE_DIR) + "/README.md");
    std::vector<std::array<std::string, 3>> rows;
    bool inside = false;
    for (std::string line; std::getline(file, line);) {
        while (!line.empty() && line.front() == ' ') line.erase(line.begin());
        if (line.rfind("| Action | Mouse | Keyboard |", 0) == 0) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line.rfind("|", 0) != 0) break;
        if (line.rfind("|---", 0) == 0) continue;
        std::vector<std::string> cells = split(line.substr(1), "|");
        std::array<std::string, 3> row;
        for (size_t i = 0; i < 3 && i < cells.size(); ++i) {
            std::string c = cells[i];
            while (!c.empty() && c.front() == ' ') c.erase(c.begin());
            while (!c.empty() && c.back() == ' ') c.pop_back();
            if (c.size() >= 2 && c.front() == '`' && c.back() == '`') c = c.substr(1, c.size() - 2);
            row[i] = c;
        }
        rows.push_back(row);
    }
    return rows;
}

struct outcome_t {
    std::map<int32_t, row_cells> table;
    std::vector<std::string> failures;
};
outcome_t g_outcome;

// The floor waits for the player's command with no box, guide or panel open.
bool floor_waits() {
    battle::main_t* main = main_object();
    if (!main || !player_may_act() || guide_panel() != nullptr) return false;
    (void)main->is_busy();  // drops the boxes that have closed
    return main->wait_list.empty();
}

// Escape until the floor waits for a command again: the guide, a box or
// the camp closed.
#define BACK_TO_THE_FLOOR(d)                                                  \
    for (int back_tries_ = 0; back_tries_ < 20 && !floor_waits(); ++back_tries_) { \
        (d).tap(kEscape);                                                     \
        for (int back_frame_ = 0; back_frame_ < 20; ++back_frame_) co_await (d).frame(); \
    }                                                                         \
    PLAY_UNTIL(d, floor_waits(), 600)

#define SAY(text) g_outcome.failures.push_back(std::string("row ") + std::to_string(row) + ": " + (text))

// The arrow of a step onto a free cell; straight or diagonal as asked.
const arrow_t* free_arrow(bool diagonal) {
    for (const arrow_t& a : kArrows)
        if ((a.second != 0) == diagonal && free_cell(after(a))) return &a;
    return nullptr;
}

play_t play_guide_rows(driver_t& d) {
    play_log_t debug;
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr, 600);
    PLAY_UNTIL(d, player_may_act(), 600);
    // The first turn shows the guide; its table is read as drawn.
    PLAY_UNTIL(d, guide_panel() != nullptr, 60);
    for (int i = 0; i < 5; ++i) co_await d.frame();
    const std::weak_ptr<dunvel::Interface::manual_t> first = guide_panel();
    PLAY_ASSERT(!first.expired());
    g_outcome.table = drawn_table(*first.lock());
    auto& table = g_outcome.table;
    // Escape closes the guide (and the hall's announcement before it).
    BACK_TO_THE_FLOOR(d);
    PLAY_ASSERT(first.expired());

    // A key by its name; "Attack" is the key of the Attack row.
    const auto keys_of = [&](const std::string& name) -> std::vector<int> {
        const auto it = usage_by_name().find(name == "Attack" ? table[301][2] : name);
        return it == usage_by_name().end() ? std::vector<int>{} : std::vector<int>{it->second};
    };

    // Held keys, then the last one tapped: a turn passes and the player
    // stays where it stood (rows 301, 303, 304).
    for (const int32_t row : {301, 303, 304}) {
        const std::vector<std::string> parts = split(table[row][2], " + ");
        std::vector<int> usages;
        for (const std::string& p : parts)
            for (int u : keys_of(p)) usages.push_back(u);
        if (usages.size() != parts.size()) {
            SAY("unknown key in \"" + table[row][2] + "\"");
            continue;
        }
        const cell_t at = cell_of(*player());
        const uint32_t turn = player_turn();
        for (size_t i = 0; i + 1 < usages.size(); ++i) d.press(usages[i]);
        co_await d.frame();
        d.tap(usages.back());
        for (int i = 0; i < 240 && player_turn() == turn; ++i) co_await d.frame();
        for (size_t i = 0; i + 1 < usages.size(); ++i) d.release(usages[i]);
        if (player_turn() == turn) SAY("\"" + table[row][2] + "\" passed no turn");
        if (!(cell_of(*player()) == at)) SAY("\"" + table[row][2] + "\" moved the player");
        for (int i = 0; i < 10; ++i) co_await d.frame();
        if (camp_waits()) SAY("\"" + table[row][2] + "\" opened the camp");
        PLAY_UNTIL(d, floor_waits(), 600);
    }

    // Row 306: the modifier held with a step still walks.
    {
        const int32_t row = 306;
        const std::vector<std::string> parts = split(table[row][2], " + ");
        const arrow_t* arrow = free_arrow(false);
        PLAY_ASSERT(arrow != nullptr);
        if (parts.size() != 2 || keys_of(parts[0]).empty() || parts[1] != "Move") {
            SAY("not a key with Move: \"" + table[row][2] + "\"");
        } else {
            const cell_t at = cell_of(*player());
            d.press(keys_of(parts[0])[0]);
            co_await d.frame();
            d.press(arrow->key);
            for (int i = 0; i < 120 && cell_of(*player()) == at; ++i) co_await d.frame();
            d.release(arrow->key);
            d.release(keys_of(parts[0])[0]);
            if (cell_of(*player()) == at) SAY("no step with \"" + table[row][2] + "\"");
        }
        for (int i = 0; i < 10; ++i) co_await d.frame();
        PLAY_UNTIL(d, floor_waits(), 600);
    }

    // Row 307: with the key held a straight step is refused, a diagonal taken.
    {
        const int32_t row = 307;
        const std::vector<std::string> parts = split(table[row][2], " + ");
        if (parts.size() != 2 || keys_of(parts[0]).empty() || parts[1] != "Move") {
            SAY("not a key with Move: \"" + table[row][2] + "\"");
        } else {
            const int modifier = keys_of(parts[0])[0];
            const arrow_t* straight = free_arrow(false);
            PLAY_ASSERT(straight != nullptr);
            const cell_t at = cell_of(*player());
            d.press(modifier);
            co_await d.frame();
            d.press(straight->key);
            for (int i = 0; i < 60; ++i) co_await d.frame();
            d.release(straight->key);
            if (!(cell_of(*player()) == at)) SAY("a straight step taken with \"" + table[row][2] + "\"");
            co_await d.frame();
            const arrow_t* diagonal = free_arrow(true);
            PLAY_ASSERT(diagonal != nullptr);
            const cell_t target = after(*diagonal);
            d.press(diagonal->key);
            d.press(diagonal->second);
            for (int i = 0; i < 120 && cell_of(*player()) == at; ++i) co_await d.frame();
            d.release(diagonal->key);
            d.release(diagonal->second);
            d.release(modifier);
            if (!(cell_of(*player()) == target)) SAY("no diagonal step with \"" + table[row][2] + "\"");
        }
        for (int i = 0; i < 10; ++i) co_await d.frame();
        PLAY_UNTIL(d, floor_waits(), 600);
    }

    // Row 308: the key held with a direction turns the player where it stands.
    {
        const int32_t row = 308;
        const std::vector<std::string> parts = split(table[row][2], " + ");
        if (parts.size() != 2 || keys_of(parts[0]).empty() || parts[1] != "Move") {
            SAY("not a key with Move: \"" + table[row][2] + "\"");
        } else {
            const int modifier = keys_of(parts[0])[0];
            const arrow_t* turn_to = nullptr;
            for (const arrow_t& a : kArrows)
                if (a.second == 0 && static_cast<int32_t>(&a - kArrows) != player()->dir()) turn_to = &a;
            PLAY_ASSERT(turn_to != nullptr);
            const int32_t direction = static_cast<int32_t>(turn_to - kArrows);
            const cell_t at = cell_of(*player());
            const uint32_t turn = player_turn();
            d.press(modifier);
            co_await d.frame();
            d.press(turn_to->key);
            for (int i = 0; i < 120 && player()->dir() != direction; ++i) co_await d.frame();
            d.release(turn_to->key);
            co_await d.frame();
            d.release(modifier);
            if (player()->dir() != direction) SAY("no turn with \"" + table[row][2] + "\"");
            if (!(cell_of(*player()) == at) || player_turn() != turn) SAY("\"" + table[row][2] + "\" did more than turn");
        }
        for (int i = 0; i < 10; ++i) co_await d.frame();
        PLAY_UNTIL(d, floor_waits(), 600);
    }

    // Rows 310, 313 and 314: each key named opens what the row says, and
    // the screen goes back to the floor.
    for (const int32_t row : {310, 313, 314}) {
        for (const std::string& name : split(table[row][2], "/")) {
            const std::vector<int> usages = keys_of(name);
            if (usages.empty()) {
                SAY("unknown key \"" + name + "\"");
                continue;
            }
            // The battle log's window opens once the log holds a line; before
            // the first blow the battle's request for it is what shows.
            const size_t mark = debug.text().size();
            d.tap(usages[0]);
            bool opened = false;
            for (int i = 0; i < 60 && !opened; ++i) {
                co_await d.frame();
                opened = row == 310   ? camp_waits()
                         : row == 314 ? guide_panel() != nullptr
                                      : !main_object()->wait_list.empty() ||
                                            debug.text().find(u"Screen: order log_panel", mark) != std::u16string::npos;
            }
            if (!opened) SAY("\"" + name + "\" opened nothing");
            for (int i = 0; i < 20; ++i) co_await d.frame();
            BACK_TO_THE_FLOOR(d);
        }
    }

    // Row 312: each key steps the radar's view.
    {
        const int32_t row = 312;
        for (const std::string& name : split(table[row][2], "/")) {
            const std::vector<int> usages = keys_of(name);
            if (usages.empty()) {
                SAY("unknown key \"" + name + "\"");
                continue;
            }
            const int32_t view = dunvel::data::ivalue(5);
            d.tap(usages[0]);
            for (int i = 0; i < 60 && dunvel::data::ivalue(5) == view; ++i) co_await d.frame();
            if (dunvel::data::ivalue(5) == view) SAY("\"" + name + "\" left the radar as it was");
            for (int i = 0; i < 10; ++i) co_await d.frame();
            PLAY_UNTIL(d, floor_waits(), 600);
        }
    }
}

class DemoGuideRows : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        g_outcome = {};
    }
};

TEST_F(DemoGuideRows, TheGuideTheKeyConfigurationTheReadmeAndTheFloorAgree) {
    driver_t driver(&play_guide_rows);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
    for (const std::string& failure : g_outcome.failures) ADD_FAILURE() << failure;

    const std::map<int32_t, row_cells>& table = g_outcome.table;
    ASSERT_EQ(table.size(), 14u) << "the header and 13 rows";
    EXPECT_EQ(table.at(300), (row_cells{"Action", "Mouse", "Keyboard", "Gamepad"}));
    for (const auto& [row, cells] : table)
        for (const std::string& cell : cells) EXPECT_FALSE(japanese(cell)) << "row " << row << ": " << cell;

    // The key configuration: each row's keys are its actions' bindings, and
    // the configuration's menu names those actions as the row does.
    const dunvel::data::KEYCFG& config = dunvel::data::KEYCFG::instance();
    const auto every_key = [](uint32_t) { return true; };
    for (const action_row_t& r : kActionRows) {
        ASSERT_TRUE(table.count(r.row)) << r.row;
        EXPECT_EQ(table.at(r.row)[0], r.label) << "row " << r.row;
        std::set<std::string> bound = r.fixed_keys;
        for (size_t i = 0; i < r.actions.size(); ++i) {
            for (const std::string& name : key_names(config.action_key_text(1, r.actions[i], every_key)))
                bound.insert(name);
            EXPECT_EQ(dunvel::btText::text(4, r.actions[i]).str(), r.config_names[std::min(i, r.config_names.size() - 1)])
                << "the key configuration's name of action " << r.actions[i];
        }
        EXPECT_EQ(guide_key_names(table.at(r.row)[2]), bound) << "row " << r.row << ": " << table.at(r.row)[2];
        for (const std::string& name : bound) EXPECT_TRUE(usage_by_name().count(name)) << "a key named " << name;
    }

    // The README's table is the guide's, row for row.
    const std::vector<std::array<std::string, 3>> readme = readme_table();
    std::vector<std::array<std::string, 3>> guide;
    for (const auto& [row, cells] : table)
        if (row != 300) guide.push_back({cells[0], cells[1], cells[2]});
    EXPECT_EQ(readme, guide) << "README.md's controls table and the F2 guide";
}

}  // namespace guide_keys_demo_test
