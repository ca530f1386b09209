// The program's registration fills every hook that crosses a module's line,
// or the hook is a stand-in named in stand_ins.txt with who fills it. A hook
// is a slot, a member of a slot's record of callables, or a method of the
// command hooks that the program's object overrides (the dungeon item
// interface's). The hooks a module fills for itself are its slots' defaults:
// a slot whose default was cleared is empty. An empty hook that is not
// listed fails, and so does a listed hook that is filled, so the list only
// shrinks.
//
// The slots come from two places that must agree: the process's slot list
// after the registration (hook_slots) and the slot declarations in src/. A
// slot a module makes on first use exists only once something asked for it;
// until then it counts as empty.
#include "battle/exec/controller_rules.h"
#include "battle/exec/rule_executor.h"
#include "battle/system/battle_blob.h"
#include "battle/floor/party_setup.h"
#include "battle/orders/act_steps.h"
#include "battle/main/battle_main.h"
#include "battle/main/main_links.h"
#include "battle/step/turn_support.h"
#include "data/game_data.h"
#include "data/run_records.h"
#include "engine/hook_slot.h"
#include "program/battle_hooks.h"
#include "program/registration.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace dunvel;
namespace logic = dunvel::battle::logic;

const std::filesystem::path kProject = std::filesystem::path(DV_FIXTURES).parent_path().parent_path();

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The names given where a slot is declared: `hook_slot<T> name{"..."` (or
// `hook_slot<T>{"..."` in an array), the name the first thing in the braces.
std::set<std::string> declared_slots(const std::string& text) {
    std::set<std::string> names;
    const std::string key = "hook_slot<";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        size_t i = at + key.size();
        for (int depth = 1; i < text.size() && depth > 0; ++i) depth += text[i] == '<' ? 1 : text[i] == '>' ? -1 : 0;
        const auto skip_space = [&] {
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        };
        skip_space();
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
        skip_space();
        if (i >= text.size() || text[i] != '{') continue;
        ++i;
        skip_space();
        if (i >= text.size() || text[i] != '"') continue;
        const size_t end = text.find('"', i + 1);
        if (end != std::string::npos) names.insert(text.substr(i + 1, end - i - 1));
    }
    return names;
}

TEST(DeclaredSlots, TheScanReadsEveryFormOfDeclaration) {
    const std::string text = R"(
        dunvel::hook_slot<a_fn> g_a{"m/a.one", &f};
        static dunvel::hook_slot<b_i*> slot{
            "m/b.two"};
        dunvel::hook_slot<c_fn> g_c[2] = {dunvel::hook_slot<c_fn>{"m/c[x]"}, dunvel::hook_slot<c_fn>{"m/c[y]"}};
        dunvel::hook_slot<std::pair<int, int>> g_d{"m/d.four", {}, &probe};
        dunvel::hook_slot<b_i*>& registered() {
        scoped_hook(hook_slot<T>& slot, std::type_identity_t<T> value)
    )";
    EXPECT_EQ(declared_slots(text), (std::set<std::string>{"m/a.one", "m/b.two", "m/c[x]", "m/c[y]", "m/d.four"}));
}

std::set<std::string> declared_slots_of_src() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kProject / "src")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        const std::string text = read_file(entry.path());
        if (text.find("hook_slot<") == std::string::npos) continue;
        names.merge(declared_slots(text));
    }
    return names;
}

// stand_ins.txt: "[section]" lines, then "<hook> — <who fills it>" lines;
// "#" starts a comment line.
struct stand_in_t {
    std::string section, owner;
};

std::map<std::string, stand_in_t> read_stand_ins(std::vector<std::string>& faults) {
    std::map<std::string, stand_in_t> list;
    std::istringstream in(read_file(kProject / "tests/program/stand_ins.txt"));
    const std::string dash = " \u2014 ";
    std::string line, section;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const size_t at = line.find(dash);
        const std::string where = "stand_ins.txt:" + std::to_string(number) + ": ";
        if (at == std::string::npos || at == 0 || at + dash.size() >= line.size())
            faults.push_back(where + "not \"<hook> \u2014 <who fills it>\"");
        else if (section.empty())
            faults.push_back(where + "before any [section]");
        else if (!list.emplace(line.substr(0, at), stand_in_t{section, line.substr(at + dash.size())}).second)
            faults.push_back(where + "listed twice");
    }
    return list;
}

// Whether T declares the member itself (an override), rather than inheriting
// it: the address of an inherited member is a pointer to the base's member.
template <class M> struct member_class;
template <class C, class F> struct member_class<F C::*> {
    using type = C;
};
template <class T, class M> constexpr bool declared_in(M) { return std::is_same_v<typename member_class<M>::type, T>; }

struct member_t {
    std::string name;
    bool filled;
};
// A slot whose filling is told member by member.
struct composite_t {
    std::string slot;
    std::vector<member_t> members;
};

// A method of the command hooks that asks the dungeon item interface of the
// battle's main object, above the rules: filled while the slot holds an
// object and the program's registered object overrides it.
#define DV_PROGRAM(type, method) member_t{#method, slot_filled && program_object && declared_in<type>(&type::method)}

// The slots whose members are told one by one, given whether each slot of
// the process holds a value. A battle interface whose methods the battle
// answers itself (the turn hooks, the action steps, the step hooks, the
// moved handlers) is filled as its slot is: by the battle's own object
// unless something cleared it.
std::vector<composite_t> composites(const std::map<std::string, bool>& slots) {
    const auto filled = [&](const std::string& name) {
        const auto at = slots.find(name);
        return at != slots.end() && at->second;
    };
    std::vector<composite_t> all;
    {
        using program::command_hooks_t;
        const std::string slot = "battle/exec/rule_executor.command_hooks";
        const bool slot_filled = filled(slot);
        const bool program_object = dynamic_cast<command_hooks_t*>(&logic::command_hooks()) != nullptr;
        all.push_back({slot,
                       {DV_PROGRAM(command_hooks_t, consume_floor_item), DV_PROGRAM(command_hooks_t, weapon_row_check),
                        DV_PROGRAM(command_hooks_t, use_item)}});
    }

    const battle::floor_hooks_t& floor = battle::floor_hooks();
    all.push_back({"battle/system/battle_blob.floor_hooks",
                   {{"apply_reveal_flags", floor.apply_reveal_flags != nullptr},
                    {"party_member_routine", floor.party_member_routine != nullptr},
                    {"flush_turn_set", floor.flush_turn_set != nullptr}}});
    const battle::party_hooks_t& party = battle::party_hooks();
    all.push_back({"battle/floor/party_setup.party_hooks",
                   {{"on_conditions_changed", party.on_conditions_changed != nullptr},
                    {"refresh_status_window", party.refresh_status_window != nullptr},
                    {"camp_exists", party.camp_exists != nullptr},
                    {"notify_switch_player", party.notify_switch_player != nullptr},
                    {"marker_byte", party.marker_byte != nullptr}}});
    const battle::main_links_t& links = battle::main_links();
    all.push_back({"battle/main/main_links.main_links",
                   {{"make_io", static_cast<bool>(links.make_io)},
                    {"open_facility", static_cast<bool>(links.open_facility)},
                    {"leave_floor", static_cast<bool>(links.leave_floor)},
                    {"leave_floor_animated", static_cast<bool>(links.leave_floor_animated)}}});
    return all;
}

#undef DV_PROGRAM

// A game's keyed random streams are made from its own seed variables: the
// reset of a new game or a load forgets those of the game before.
TEST(ProgramHooks, TheGameDataResetForgetsTheKeyedStreams) {
    program::register_hooks();
    dunvel::data::reset_game_data();
    const uint64_t fresh = battle::logic::keyed_stream(1).state();
    battle::logic::keyed_stream(1).next();
    ASSERT_NE(battle::logic::keyed_stream(1).state(), fresh);
    dunvel::data::reset_game_data();
    EXPECT_EQ(battle::logic::keyed_stream(1).state(), fresh);
    battle::logic::clear_keyed_streams();
}

// Every hook of the process by name: whether it is filled. Slots the scan of
// src/ missed and composites without a slot are faults.
std::map<std::string, bool> hook_states(const std::set<std::string>& declared, std::vector<std::string>& faults) {
    std::map<std::string, bool> hooks;
    for (const std::string& name : declared) hooks[name] = false;
    for (const hook_slot_state_t& slot : hook_slots()) {
        if (!declared.count(slot.name)) faults.push_back(std::string(slot.name) + ": a slot the scan of src/ missed");
        hooks[slot.name] = slot.filled;
    }
    for (const composite_t& composite : composites(hooks)) {
        if (!hooks.erase(composite.slot)) faults.push_back(composite.slot + ": no such slot");
        for (const member_t& member : composite.members) hooks[composite.slot + "." + member.name] = member.filled;
    }
    return hooks;
}

TEST(ProgramHooks, EveryHookIsFilledOrAListedStandIn) {
    program::register_hooks();

    std::vector<std::string> faults;
    const std::map<std::string, stand_in_t> listed = read_stand_ins(faults);
    const std::set<std::string> declared = declared_slots_of_src();
    const std::map<std::string, bool> hooks = hook_states(declared, faults);

    for (const auto& [name, filled] : hooks) {
        const bool on_list = listed.count(name) != 0;
        if (filled && on_list) faults.push_back(name + ": filled now; take its line off the list");
        if (!filled && !on_list) faults.push_back(name + ": empty, and not on the list");
    }
    for (const auto& [name, entry] : listed)
        if (!hooks.count(name)) faults.push_back(name + ": listed, but there is no such hook");

    std::string report;
    for (const std::string& fault : faults) report += "\n  " + fault;
    EXPECT_TRUE(faults.empty()) << faults.size() << " fault(s):" << report;
    EXPECT_GE(declared.size(), 90u) << "the scan of src/ finds too few slots";
}

// A module's own default counts only while it is in its slot: one cleared
// after the registration is seen as empty, and so are the program's members
// of an interface whose slot was cleared; the other slots stay filled.
TEST(ProgramHooks, ADefaultClearedLaterIsSeenEmpty) {
    program::register_hooks();
    const std::set<std::string> declared = declared_slots_of_src();
    std::vector<std::string> faults;
    const std::map<std::string, bool> before = hook_states(declared, faults);
    const std::vector<std::string> defaults = {"battle/main/battle_main.move_step",
                                               "battle/orders/act_steps.action_steps",
                                               "battle/step/turn_support.turn_hooks",
                                               "battle/exec/rule_executor.command_hooks.use_item",
                                               "data/run_records.dungeon_body_ops"};
    for (const std::string& name : defaults) EXPECT_TRUE(before.at(name)) << name;

    const scoped_hook move(&battle::set_move_step, nullptr);
    const scoped_hook steps(&battle::act::set_action_steps, nullptr);
    const scoped_hook turn(&logic::set_turn_hooks, nullptr);
    const scoped_hook command(&logic::set_command_hooks, nullptr);
    const scoped_hook body(&data::set_dungeon_body_ops, nullptr);
    const std::map<std::string, bool> after = hook_states(declared, faults);
    for (const std::string& name : defaults) EXPECT_FALSE(after.at(name)) << name;
    EXPECT_TRUE(after.at("battle/floor/rogue_map.radar_canvas_factory")) << "the others stay";
    EXPECT_TRUE(faults.empty());
}

}  // namespace
