// The dungeon item-action interface's test floor: a one-row room, a main
// object that notes the uses it is asked to run instead of running them, and
// item kinds for throwing, identifying and applying.
#pragma once

#include "rule_floor.h"
#include "support/battle_test_util.h"

#include "battle/floor/player_unit.h"
#include "battle/main/battle_main.h"
#include "battle/main/dungeon_io.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "battle/rules/rule_state.h"
#include "data/bt_text.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/passives.h"
#include "data/run_records.h"
#include "data/sections.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace dungeon_io_fixture {

using namespace ruletest;

// A main object that notes what it is asked to run: {skill id, first, second}
// for the plain forms, and the uses with their presentation for the others.
class probe_main : public main_t {
public:
    using main_t::main_t;
    struct use_note_t {
        int32_t skill = 0;
        int32_t action = 0;
        int32_t second = 0;
        int32_t item_id = 0;
        int32_t item_index = 0;
        int32_t command_value = 0;
        bool as_command = false;
        bool has_object = false;
        std::function<void(std::vector<std::unique_ptr<act::suborder_t>>&)> present;
    };
    void run_queued_action(const info::skillinf_t& skill, int32_t first, int32_t second) override {
        queued.push_back({skill.id(), first, second});
    }
    void run_queued_action(unit::unit_t&, advance_info*, logic::use_t& use) override { note(use, false); }
    void unit_action(unit::unit_t&, bool, advance_info*, logic::use_t& use) override { note(use, true); }
    void note(const logic::use_t& use, bool as_command) {
        uses.push_back({use.main_record().id(), use.main_record().action_id(), use.second_record ? use.second_record.id() : 0, use.item_id,
                        use.item_index, use.command_value, as_command, use.holder != nullptr, use.callback});
        queued.push_back({use.main_record().id(), use.item_index == logic::kNoIndex ? 0 : use.item_index, 0});
    }
    std::vector<std::array<int32_t, 3>> queued;
    std::vector<use_note_t> uses;
};

constexpr int32_t kThrowable = 171;
constexpr int32_t kBlade = 172;
constexpr int32_t kLens = 173;      // goods of use kind 1: identifies
constexpr int32_t kGlue = 174;      // goods of use kind 3: applied to two items
constexpr int32_t kCursedBlade = 175;  // a weapon that locks on (flag 0x04 of byte 68)
constexpr int32_t kThrowPassive = 0x30000092;  // passive 128

// id, group, type, use kind and the flag bytes 68 and 71.
inline std::string item_row(int32_t id, int32_t group, int32_t type, int32_t use_kind, int a, int f) {
    return std::to_string(id) + " " + std::to_string(group) + " " + std::to_string(type) + " 1 0 1 0 " +
           std::to_string(use_kind) + " 0 0 0 2 3 4 0 0 " + std::to_string(a) + " 0 0 " + std::to_string(f) +
           " 0 0\n";
}

inline std::string plain_skill_row(int32_t id) {
    return std::to_string(id) + " 0  0    0      0     0     4    0 0 0 0 0  nan nan nan nan 0   0   0   0    0    0\n";
}

class DungeonIo : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        data.write("btText", battletest::document(R"({"2": {"122": "off", "9": "picked", "97": "known", "256": "all known",
                                                         "101": "applied", "130": "swapped", "121": "worn", "8": "down"},
                                                  "0": {"77": "a notice"}})"));
        btText::reset();
        data.write("btSkill", datatest::fld_file(rule_skills() + R"(
0x10000050 0  0    0      0     0     4    0          0           0           0           0  nan nan nan nan 0   0   0   0    0    0
0x10000020 0  0    0      0     0     4    0          0           0           0           0  nan nan nan nan 0   0   0   0    0    0
0x10000030 0  0    0      0     0     4    0          0           0           0           0  nan nan nan nan 0   0   0   0    0    0
0x10000031 0  0    0      0     0     4    0          0           0           0           0  nan nan nan nan 0   0   0   0    0    0
0x10000034 0  0    0      0     0     4    0          0           0           0           0  nan nan nan nan 0   0   0   0    0    0
0x10000061 0  0    0      0     0     4    0          0           0           0           0  nan nan nan nan 0   0   0   0    0    0
)" + plain_skill_row(kLens) + plain_skill_row(kGlue) + plain_skill_row(kThrowable)));
        data.write("btPassive", datatest::fld_file(rule_passives() + "0x30000090 1 0 144 0 0 0 0 0 0 0\n" +
                                                   "0x30000091 1 0 107 0 0 0 0 0 0 0\n" +
                                                   "0x30000092 1 0 128 0 0 0 0 0 0 0\n" +
                                                   "0x30000093 1 0 143 0 0 0 0 0 0 0\n"));
        reload_rules();
        saved_items = data::items().value;
        (void)floor({"#####", "#...#", "#####"});
        auto made = pre_shared::make_self<probe_main>(system.get(), 0, &system->main_state.saved_turns);
        system->driver = made;
        main = made;
    }
    void TearDown() override {
        data::items_mut() = saved_items;
        data::invalidate_passives();
        main.reset();
        btText::reset();
        RuleFloorFixture::TearDown();
    }

    std::shared_ptr<unit::player_unit_t> add_player(int32_t x, int32_t z) {
        unit_init_t init = make_unit_init(&battle(), counter, info::find_unitinf(kSmall), x, z, 0, 0x01, {1, 2, 3, 4});
        auto u = std::make_shared<unit::player_unit_t>(init);
        battle().units[static_cast<int32_t>(u->id())] = u;
        return u;
    }
    // A floor item of the record at the cell.
    std::shared_ptr<unit::litem_t> item_at(int32_t x, int32_t z, const data::item_t& record) {
        unit::litem_init_t init;
        init.system = &battle();
        init.id = take_object_id(counter);
        init.info = record.info;
        init.x = x;
        init.z = z;
        init.item = record;
        auto item = std::make_shared<unit::litem_t>(init);
        battle().lowers.insert(item);
        return item;
    }
    // The party's passives are the player unit's own.
    static void grant_party(int32_t source) {
        for (const info::passiveinf_t row : info::passiveinf_equal_range(source))
            data::add_passive_row(*data::party_passives(), row, 1);
    }
    std::shared_ptr<io_t> io() { return make_io_for(*system, *main); }
    dunvel::testing::fake_screen& screen() { return *services.last_screen.lock(); }
    // The texts of the log lines pushed so far.
    std::vector<std::string> log_texts() {
        std::vector<std::string> out;
        for (const auto& r : screen().of("log_line")) out.push_back(r.args.substr(r.args.find(' ') + 1));
        return out;
    }
    // Runs a use's presentation into a suborder list: the texts of its log
    // lines, and the footers it made.
    struct presented_t {
        std::vector<std::string> lines;
        std::vector<const act::footer_so*> footers;
        std::vector<std::unique_ptr<act::suborder_t>> list;
    };
    static std::unique_ptr<presented_t> present(const probe_main::use_note_t& use) {
        auto out = std::make_unique<presented_t>();
        if (use.present) use.present(out->list);
        for (const auto& so : out->list) {
            if (const auto* line = dynamic_cast<const act::show_log_t<4>*>(so.get())) out->lines.push_back(line->text.c_str());
            if (const auto* footer = dynamic_cast<const act::footer_so*>(so.get())) out->footers.push_back(footer);
        }
        return out;
    }

    // Goods that may be thrown (flag 0x80 of byte 68) and a weapon.
    std::string unit_rows() const override {
        return RuleFloorFixture::unit_rows() + kind_row(kThrowable, 6, 0, 0, 0x80) + kind_row(kBlade, 7, 0, 0, 0x80) +
               kind_row(kCursedBlade, 7, 0, 0, 0x84) +
               item_row(kLens, 0, 6, 1, 0, 0) + item_row(kGlue, 0, 6, 3, 0, 0);
    }

    std::shared_ptr<probe_main> main;
    data::item_list_t saved_items;
};

inline data::item_t record(int32_t id, uint32_t flags, int32_t count_or_owner) {
    data::item_t r;
    r.id = id;
    r.flags = flags;
    r.count_or_owner = count_or_owner;
    return r;
}

inline data::item_t goods(int32_t kind, int32_t count, uint32_t flags = 0x10) {
    data::item_t r(info::find_unitinf(kind), 2);
    r.flags = (r.flags & ~0x18u) | flags;
    r.count_or_owner = count;
    return r;
}

}  // namespace dungeon_io_fixture
