// The executor tests' surroundings: the rule floor with skill records in the
// executor's layout, the battle-log templates the executor writes, and
// recording hooks whose rule actions are probes a test scripts per record
// (by the record's byte 32; the table keeps the file order in the order word): whether the probe has a hit test, what it
// answers, and what its compute does.
#pragma once

#include "rule_floor.h"

#include "data/bt_text.h"
#include "battle/exec/command_entry.h"
#include "battle/floor/player_unit.h"
#include "battle/exec/rule_executor.h"
#include "battle/floor/rule_record.h"
#include "engine/hook_slot.h"
#include "support/battle_test_util.h"
#include "data/item_list.h"
#include "data/sections.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace executortest {

using namespace ruletest;

// Skills (reach F5: every cell but the actor's; area 0: one entry per unit).
inline constexpr int32_t kProbe = 0x22000900;       // one probe, untested
inline constexpr int32_t kTwoTested = 0x22000901;   // no action itself; two tested probes (byte 32: 1 and 2)
inline constexpr int32_t kBasic = 0x22000902;       // a basic use (byte 84 bit 7), one probe
inline constexpr int32_t kWholeMp = 0x22000903;     // MP cost 127
inline constexpr int32_t kSatiety10 = 0x22000904;   // satiety cost 10
inline constexpr int32_t kSatiety5 = 0x22000905;
inline constexpr int32_t kSatiety3 = 0x22000906;
inline constexpr int32_t kGated = 0x22000907;       // satiety 10 and MP 5, byte 86 bit 6
inline constexpr int32_t kRandomCell = 0x22000908;  // reach F0, area F6
inline constexpr int32_t kFixedCell = 0x22000909;   // reach F0, area F0
inline constexpr int32_t kAll = 0x2200090A;         // reach F5, area F0: one entry of every unit
inline constexpr int32_t kAllNear = 0x2200090B;     // kAll, nearest first (byte 83 bit 4)
inline constexpr int32_t kThrowable = 0x02000310;   // an item's common record (kind 1) and a probe under it
inline constexpr int32_t kFlick = 0x2200090C;       // kProbe with byte 83 bit 1 (a blocked hit may cost the weapon)
inline constexpr int32_t kCellRecord = 0x2200090D;  // byte 81 bit 3 and byte 84 bit 5: the user's cell is kept
inline constexpr int32_t kOwnMotion = 0x22000913;   // kBasic naming its motion 0x23000004
// Announcements by the record's flags (each has a group-1 name).
inline constexpr int32_t kSpell = 0x2200090E;       // byte 84 bit 0: 0x78
inline constexpr int32_t kSided = 0x2200090F;       // byte 81 bit 4: 0xAF for a party user, 0xB0 else
inline constexpr int32_t kNamed = 0x22000910;       // byte 85 bit 0: 0x76
inline constexpr int32_t kOwnName = 0x22000911;     // byte 85 bit 2: 0x77
inline constexpr int32_t kDeferred = 0x22000912;    // byte 87 bit 7: 0x9C at the first visible target
inline constexpr int32_t kKindSkill = 0x14000001;   // id type 0x14: 0x104 when the use names a kind text
inline constexpr int32_t kImmune139 = 0x30000060;   // passive 139 naming kProbe
inline constexpr int32_t kFlickSure = 0x30000061;   // passive 102, chance 1.0
inline constexpr int32_t kFlickNever = 0x30000062;  // passive 102, chance 0
inline constexpr int32_t kFlickHalf = 0x30000063;   // passive 102, chance 0.5
inline constexpr int32_t kDropOnBasic = 0x30000064; // passive 160: a basic use (seal mask 0x08) drops poison
inline constexpr int32_t kItemId = 0x03000001;

inline std::string executor_skills() {
    return R"(id:i32 mp:i8 sat:i8 status:i16 display:u32 reach:u32 area:u32 :pad[4] order:i32 kind:i32 o32:u8 o33:u8 o34:u8 o35:u8 :pad[36] mask:u8 :pad[3] b76:u8 :pad[3] b80:u8 b81:u8 b82:u8 b83:u8 b84:u8 b85:u8 b86:u8 b87:u8
# id       mp sat st display reach area order kind o32 o33 o34 o35 mask b76 b80 b81 b82 b83 b84 b85 b86 b87 (b84 0x20: units of the other side)
0x22000900 0 0 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0 0 0 0x20 0 0 0
0x22000901 0 0 0 0x23ffffff 0x220000f5 0 0 92 0 0 0 0 0 0 0 0 0 0 0x20 0 0 0
0x22000902 0 0 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0 0 0 0xa0 0 0 0
0x22000903 127 0 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0 0 0 0x20 0 0 0
0x22000904 0 10 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0 0 0 0x20 0 0 0
0x22000905 0 5 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0 0 0 0x20 0 0 0
0x22000906 0 3 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0 0 0 0x20 0 0 0
0x22000907 5 10 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0 0 0 0x20 0 0x40 0
0x22000908 0 0 0 0x23ffffff 0x220000f0 0x220000f6 0 91 0 0 0 0 0 0 0 0 0 0 0x20 0 0 0
0x22000909 0 0 0 0x23ffffff 0x220000f0 0x220000f0 0 91 0 0 0 0 0 0 0 0 0 0 0x20 0 0 0
0x2200090a 0 0 0 0x23ffffff 0x220000f5 0x220000f0 0 91 0 0 0 0 0 0 0 0 0 0 0x20 0 0 0
0x2200090c 0 0 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0 0 0x02 0x20 0 0 0
0x2200090d 0 0 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0x08 0 0 0x20 0 0 0
0x2200090e 0 0 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0 0 0 0x21 0 0 0
0x2200090f 0 0 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0x10 0 0 0x20 0 0 0
0x22000910 0 0 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0 0 0 0x20 0x01 0 0
0x22000911 0 0 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0 0 0 0x20 0x04 0 0
0x22000912 0 0 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0 0 0 0x20 0 0 0x80
0x22000913 0 0 0 0x23000004 0x220000f5 0 0 91 0 0 0 0 0 0 0 0 0 0 0xa0 0 0 0
0x14000001 0 0 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0 0 0 0x20 0 0 0
0x2200090b 0 0 0 0x23ffffff 0x220000f5 0x220000f0 0 91 0 0 0 0 0 0 0 0 0 0x10 0x20 0 0 0
0x02000310 0 0 0 0x23ffffff 0x220000f5 0 0 1 0 0 0 0 0 0 0 0 0 0 0x20 0 0 0
0x02800310 0 0 0 0 0 0 0 91 0 0 0 0 0 0 0 0 0 0 0 0 0 0
0x22800901 0 0 0 0 0 0 1 91 1 0 0 0 0 0 0 0 0 0 0 0x10 0 0
0x22800901 0 0 0 0 0 0 2 91 2 0 0 0 0 0 0 0 0 0 0 0x10 0 0
)";
}

// What a probe of one order word does.
struct probe_plan_t {
    bool answer = true;  // its hit test's answer
    std::function<bool(act::subject_t&, actor_state_t&, exec_locals_t&)> compute;
};

struct recording_hooks_t;

class probe_t : public action_t, public has_is_hit_t {
public:
    probe_t(recording_hooks_t& hooks, act::action_t* act, actor_state_t* actor, shared_ids_t* ids, const use_t* use,
            info::skillinf_t record, info::skillinf_t common)
        : action_t(act, actor, ids, use, record, common), hooks(hooks) {}
    bool is_hit(actor_state_t& target) override;
    bool compute(act::subject_t& subject, actor_state_t& target, exec_locals_t& locals) override;
    recording_hooks_t& hooks;
};

// Records the seams it swaps (the item use, the weapon row, the condition
// changes, the HP report, the after-command sequence); the other seams run
// the battle's own rules.
struct recording_hooks_t : command_hooks_i {
    std::unique_ptr<action_t> make_rule_action(act::action_t* act, actor_state_t* actor, shared_ids_t* ids,
                                               const use_t* use, info::skillinf_t record,
                                               info::skillinf_t common) override {
        if (record.action_kind() != 91) return command_hooks_i::make_rule_action(act, actor, ids, use, record, common);
        return std::make_unique<probe_t>(*this, act, actor, ids, use, record, common);
    }
    bool use_item(system_t&, int32_t row, int32_t slot, item_use_t& out) override {
        events.push_back("use_item " + std::to_string(row) + " " + std::to_string(slot));
        if (!item_usable) return false;
        out = item;
        return true;
    }
    void after_command_open(system_t&) override { events.push_back("open"); }
    void after_command_close(system_t&) override { events.push_back("close"); }
    void apply_condition_changes(exec_context_t&, actor_state_t& state) override {
        events.push_back("apply " + std::to_string(state.raw->id()));
    }
    bool weapon_row_check(system_t&, int32_t row) override {
        events.push_back("weapon " + std::to_string(row));
        return weapon_ok;
    }
    void hp_changed(act::action_t&, act::subject_t&, unit::unit_t& unit, int32_t kind) override {
        events.push_back("hp " + std::to_string(unit.id()) + " kind " + std::to_string(kind));
    }

    std::map<int32_t, probe_plan_t> plans;  // by byte 32
    std::vector<std::string> events;
    bool item_usable = false;
    bool weapon_ok = true;
    item_use_t item;
};

inline bool probe_t::is_hit(actor_state_t& target) {
    const int32_t order = rec_u8(record, 32);
    hooks.events.push_back("is_hit " + std::to_string(order) + " " + std::to_string(target.raw->id()));
    return hooks.plans[order].answer;
}
inline bool probe_t::compute(act::subject_t& subject, actor_state_t& target, exec_locals_t& locals) {
    const int32_t order = rec_u8(record, 32);
    hooks.events.push_back("compute " + std::to_string(order) + " " + std::to_string(target.raw->id()) +
                           (common ? " common" : ""));
    const auto& plan = hooks.plans[order];
    return plan.compute ? plan.compute(subject, target, locals) : false;
}

// A run of the executor with the arguments a test changes.
struct run_t {
    int32_t force = 0;
    uint8_t mode = 1;
    const command_passives_t* passives = nullptr;
    const std::shared_ptr<unit::unit_t>* preset = nullptr;
    int32_t* extra_out = nullptr;
};

class ExecutorFixture : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        data.write("btSkill", datatest::fld_file(executor_skills()));
        data.write("btPassive", datatest::fld_file(rule_passives() +
                                                       "0x30000060 1 0 139 0x22000900 0 0 0 0 0 0\n"
                                                       "0x30000061 1 0 102 0 0 0 1.0 0 0 0\n"
                                                       "0x30000062 1 0 102 0 0 0 0 0 0 0\n"
                                                       "0x30000063 1 0 102 0 0 0 0.5 0 0 0\n"
                                                       "0x30000064 1 0 160 0x08 0x24000002 0 0 0 0 0\n"));
        reload_rules();
        data.write("btText", battletest::document(R"({
            "1": {"570427648": "Probe", "570427650": "Basic", "570427662": "Spell", "570427663": "Sided",
                  "570427664": "Named", "570427665": "Own", "570427666": "Deferred", "335544321": "Kinded",
                  "40": "Small"},
            "2": {"116": "USE <unit>", "117": "ATK <unit>", "118": "NAME <unit> <skill>", "119": "OWN <unit> <skill>", "120": "MAGIC <unit> <skill>",
                  "156": "AT <unit>", "175": "PARTY <unit> <skill>", "176": "FOE <unit> <skill>",
                  "204": "BLOCK <unit>", "205": "DODGE <unit>", "260": "KIND <unit> <str> <skill>"}
        })"));
        btText::reset();
        configure({{3, 100.0}, {4, 100.0}});
        data::set_ivalue(14, 50);
        (void)data::status_data();  // party units' passives are read with it
        command_hooks_hook.emplace(&set_command_hooks, &hooks);
        saved_serial = logic::command_serial();
    }
    void TearDown() override {
        logic::command_serial() = saved_serial;
        command_hooks_hook.reset();
        btText::reset();
        RuleFloorFixture::TearDown();
    }

    int32_t execute(unit::unit_t& actor, use_t& use, const run_t& run) {
        command_passives_t none;
        last_result = execute_actions(orders, act, actor, false, use, run.passives ? run.passives : &none, run.force, 0,
                                      run.extra_out, &run.mode, nullptr, run.preset, nullptr, 0, 0);
        return last_result;
    }
    int32_t execute(unit::unit_t& actor, int32_t skill_id, const run_t& run = run_t{}) {
        use_t use(skill(skill_id), 0, 0, {}, false);
        return execute(actor, use, run);
    }
    // The texts of the act action's log lines, in order.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        if (!act) return out;
        for (const auto& so : act->suborders)
            if (const auto* line = dynamic_cast<const act::show_log_t<3>*>(so.get())) out.push_back(line->text.str());
        return out;
    }
    // A floor of its own: the units of an earlier floor leave the battle.
    placed_t fresh(testsupport::ascii_rows rows) {
        battle().units.clear();
        battle().party.current_player.reset();
        return floor(std::move(rows));
    }
    // A trap of type 5 on the cell: a unit standing there is sheltered.
    void shelter_at(int32_t x, int32_t z) {
        unit::ltrap_init_t init;
        init.system = &battle();
        init.id = take_object_id(counter);
        init.info = info::find_unitinf(kTrap5);
        init.x = x;
        init.z = z;
        ASSERT_TRUE(battle().lowers.insert(std::make_shared<unit::ltrap_t>(init)));
    }
    std::shared_ptr<player_unit_t> player_at(int32_t x, int32_t z) {
        auto p = make_player();
        p->move_to(x, z);
        return p;
    }

    recording_hooks_t hooks;
    std::optional<dunvel::scoped_hook> command_hooks_hook;
    uint64_t saved_serial = 0;
    orders_t orders;
    act_ptr act;
    int32_t last_result = -9;
};

}  // namespace executortest
