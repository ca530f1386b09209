// The NPC skill choice's tests: the executor's recording fixture with skills
// whose probes tell which skill went off (by byte 32 of the probe record),
// a line shape that reaches differently per direction, passive rows of the
// choice's kinds, and a room floor on which every unit sees every other.
#pragma once

#include "executor_fixture.h"

#include "battle/exec/npc_skill.h"
#include "battle/floor/reach_table.h"
#include "battle/floor/unit_controllers.h"
#include "data/level_table.h"

#include <string>
#include <vector>

namespace npcskilltest {

using namespace executortest;

// Skills. Probes note "compute <byte 32> <unit id>" in the hooks' events.
enum : int32_t {
    kAid1 = 0x22000a00,  // first tier, the user's side (probe 1)
    kAid2 = 0x22000a01,  // probe 2
    kAid3 = 0x22000a02,  // probe 3
    kSure7 = 0x22000a03, // offensive and reserved by byte 84 bit 7 (probe 4)
    kStrike = 0x22000a04,   // offensive (probe 5)
    kBlindAtk = 0x22000a05, // offensive, reserved, an attack record (probe 6)
    kKeep = 0x22000a06,     // offensive, byte 78 bit 0 (probe 7)
    kSure6 = 0x22000a07,    // offensive and reserved by byte 80 bit 6 (probe 8)
    kChainA = 0x22000a1e,   // probe 16, followed by kChainB (its record: probe 31)
    kChainB = 0x22000a1f,   // probe 17, followed by kChainA (its record: probe 30)
    kHeal = 0x22000a20,     // first tier, the user's side, a kind-3 HP record (probe 32)
    kFit = 0x22000a30,      // offensive with a kind-5 fitness record
    kFitForced = 0x22000a31,  // kFit with byte 87 bit 6
    kLine = 0x22000a40,     // offensive, three cells ahead, one entry of all units
    kLineFit = 0x22000a41,  // kLine with a kind-5 fitness record
    kLineShape = 0x22000b00,
};

// Passive sources.
enum : int32_t {
    kP93 = 0x30000a01,
    kP123Far = 0x30000a02,   // mode 5e9: names no mode
    kP123Zero = 0x30000a03,  // mode 0: drops kAid1
    kP123Nan = 0x30000a04,
    kP121At50 = 0x30000a05,  // kStrike spares unit 50 (its float slot)
    kP121Far = 0x30000a06,   // kStrike: a float slot out of range names nobody
    kP116 = 0x30000a07,      // kFit spares units holding id 10
    kP130 = 0x30000a08,      // kFit hits only units holding id 10
    kId10 = 0x30000a09,      // passive 32: the unit holds id 10
    kP26 = 0x30000a0a,
    kP87 = 0x30000a0b,
    kP117 = 0x30000a0c,
    kP122Sure = 0x30000a0d,
    kP122Never = 0x30000a0e,
    kP122Third = 0x30000a0f,
    kP132 = 0x30000a10,
};

// Unit kinds: 46 of the family of 40; 50 and 51 of another; 52 with the
// sight and usability switch of byte 69 bit 6.
inline constexpr int32_t kKin = 46, kFoe = 50, kFoe2 = 51, kFree = 52;
inline constexpr uint32_t kReserveEnemy = 0x200;
// A kind in the complete-resist group of kResist (112): it resists poison
// completely on every side.
inline constexpr int32_t kResisting = 115;

inline std::string npc_skills() {
    return R"(id:i32 mp:i8 sat:i8 status:i16 display:u32 reach:u32 area:u32 :pad[4] order:i32 kind:i32 p20:i32 p24:i32 p28:i32 :pad[28] mask:u8 :pad[3] b76:u8 b77:u8 b78:u8 b79:u8 b80:u8 b81:u8 b82:u8 b83:u8 b84:u8 b85:u8 b86:u8 b87:u8
# id       mp s st display    reach      area       ord kind p20 p24 p28 mask b76 b77 b78 b79 b80 b81 b82 b83 b84 b85 b86 b87
0x22000a00 0 0 0 0x23ffffff 0x220000f5 0          0 91 1 0 0            0 0 0 0 0 0 0 0 0 0x10 0 0 0
0x22000a01 0 0 0 0x23ffffff 0x220000f5 0          0 91 2 0 0            0 0 0 0 0 0 0 0 0 0x10 0 0 0
0x22000a02 0 0 0 0x23ffffff 0x220000f5 0          0 91 3 0 0            0 0 0 0 0 0 0 0 0 0x10 0 0 0
0x22000a03 0 0 0 0x23ffffff 0x220000f5 0          0 91 4 0 0            0 0 0 0 0 0 0 0 0 0xa0 0 0 0
0x22000a04 0 0 0 0x23ffffff 0x220000f5 0          0 91 5 0 0            0 0 0 0 0 0 0 0 0 0x20 0 0 0
0x22000a05 0 0 0 0x23ffffff 0x220000f5 0          0 2  6 0 0            0 0 0 0 0 0 0 0 0 0xa0 0 0 0
0x22000a06 0 0 0 0x23ffffff 0x220000f5 0          0 91 7 0 0            0 0 0 1 0 0 0 0 0 0x20 0 0 0
0x22000a07 0 0 0 0x23ffffff 0x220000f5 0          0 91 8 0 0            0 0 0 0 0 0x40 0 0 0 0x20 0 0 0
0x22000a1e 0 0 0 0x23ffffff 0x220000f5 0          0 91 16 0 0           0 0 0 0 0 2 0 0 0 0x20 0 0 0
0x22000a1e 0 0 0 0          0          0          1 50 0x22000a1f 0x22000a1f 0 0 0 0 0 0 0 0 0 0 0 0 0 0
0x22000a1f 0 0 0 0x23ffffff 0x220000f5 0          0 91 17 0 0           0 0 0 0 0 2 0 0 0 0x20 0 0 0
0x22000a1f 0 0 0 0          0          0          1 50 0x22000a1e 0x22000a1e 0 0 0 0 0 0 0 0 0 0 0 0 0 0
0x22000a20 0 0 0 0x23ffffff 0x220000f5 0          0 91 32 0 0           0 0 0 0 0 0 0 0 0 0x10 0 0 0
0x22000a20 0 0 0 0          0          0          1 3  0 23 0           0 0 0 0 0 0 0 0 0 0 0x10 0 0
0x22000a30 0 0 0 0x23ffffff 0x220000f5 0          0 91 48 0 0           0 0 0 0 0 0 0 0 0 0x20 0 0 0
0x22000a30 0 0 0 0          0          0          1 5  0 0 0            0 0 0 0 0 0 0 0 0 0 0x10 0 0
0x22000a31 0 0 0 0x23ffffff 0x220000f5 0          0 91 49 0 0           0 0 0 0 0 0 0 0 0 0x20 0 0 0x40
0x22000a31 0 0 0 0          0          0          1 5  0 0 0            0 0 0 0 0 0 0 0 0 0 0x10 0 0
0x22000a40 0 0 0 0x23ffffff 0x22000b00 0x220000f0 0 91 64 0 0           0 0 0 0 0 0 0 0 0 0x20 0 0 0
0x22000a41 0 0 0 0x23ffffff 0x22000b00 0x220000f0 0 91 65 0 0           0 0 0 0 0 0 0 0 0 0x20 0 0 0
0x22000a41 0 0 0 0          0          0          1 5  0 0 0            0 0 0 0 0 0 0 0 0 0 0x10 0 0
)";
}

inline std::string npc_passives() {
    return R"(source:i32 level:i32 required:i32 kind:i32 p10:i32 p14:i32 p18:i32 p1c:i32 a:f32 b:f32 c:f32 flags:i32
0x30000a01 1 0 93  0          0          0          0          0    0    0   0
0x30000a02 1 0 123 0          0x22000a00 0          0          0    5e9  0   0
0x30000a03 1 0 123 0          0x22000a00 0          0          0    0    0   0
0x30000a04 1 0 123 0          0x22000a00 0          0          0    nan  0   0
0x30000a05 1 0 121 0x22000a04 -2147483648 -2147483648 -2147483648 50   nan  nan 0
0x30000a06 1 0 121 0x22000a04 -2147483648 -2147483648 -2147483648 5e9  nan  nan 0
0x30000a07 1 0 116 10         0x22000a30 1          0          0    0    0   0
0x30000a08 1 0 130 10         0x22000a30 1          0          0    0    0   0
0x30000a09 1 0 32  10         0          0          0          0    0    0   0
0x30000a0a 1 0 26  0          0          0          0          0    0    0   0
0x30000a0b 1 0 87  11         0x22000a00 0          0          0    0    0   0
0x30000a0c 1 0 117 0          0          0          0          0.5  1.0  0   0
0x30000a0d 1 0 122 0x22000a01 1          0          0          1.0  0    0   0
0x30000a0e 1 0 122 0x22000a02 1          0          0          0.0  0    0   0
0x30000a0f 1 0 122 0x22000a03 1          0          0          0.3  0    0   0
0x30000a10 1 0 132 0          0          0          0          0    0    0   0
115        1 0 3   0x24000002 0          0          0          1.0  1.0  1.0 0
)";
}

// Rule actions of kinds 2, 50 and 91 are probes.
struct npc_hooks_t : recording_hooks_t {
    std::unique_ptr<action_t> make_rule_action(act::action_t* act, actor_state_t* actor, shared_ids_t* ids,
                                               const use_t* use, info::skillinf_t record,
                                               info::skillinf_t common) override {
        const int32_t kind = record.action_kind();
        if (kind == 2 || kind == 50 || kind == 91)
            return std::make_unique<probe_t>(*this, act, actor, ids, use, record, common);
        return command_hooks_i::make_rule_action(act, actor, ids, use, record, common);
    }
    // The probes that went off, by byte 32, in order.
    std::vector<int32_t> probes() const {
        std::vector<int32_t> out;
        for (const std::string& e : events)
            if (e.rfind("compute ", 0) == 0) out.push_back(std::stoi(e.substr(8)));
        return out;
    }
};

class NpcSkillFixture : public ExecutorFixture {
protected:
    void SetUp() override {
        ExecutorFixture::SetUp();
        data.write("btSkill", datatest::fld_file(npc_skills()));
        data.write("btPassive", datatest::fld_file(npc_passives()));
        // Three cells ahead in each facing (north and north-east given, the others turned).
        data.write("btRange",
                   datatest::document(R"({"570428160": {"1": [0, [0, -1, 0, -2, 0, -3], [1, -1, 2, -2, 3, -3]]}})"));
        reload_rules();
        rangeinf_t::unload_table();
        master({});
        set_command_hooks(&npc_hooks);
        room_floor(14, 8);
    }
    void TearDown() override {
        set_command_hooks(&hooks);
        rangeinf_t::unload_table();
        ExecutorFixture::TearDown();
        info::master_table().request_reload();
    }
    std::string unit_rows() const override {
        return ExecutorFixture::unit_rows() + kind_row(kKin, 1, 0, 10) + kind_row(kFoe, 1, 0, 10) +
               kind_row(kFoe2, 1, 0, 10) + kind_row(kFree, 1, 0, 10, 0, 0x40) + kind_row(kResisting, 1, 0, 10);
    }

    // The skill rows of unit kinds: {kind, {{skill, rate}, ...}}.
    struct rows_t {
        int32_t kind;
        std::vector<std::pair<int32_t, float>> skills;
    };
    void master(const std::vector<rows_t>& kinds) {
        std::string text = datatest::master_fields();
        for (const rows_t& k : kinds) {
            std::string row = std::to_string(k.kind);
            size_t n = 0;
            for (const auto& [id, rate] : k.skills) {
                row += " " + std::to_string(id) + " 1 100 " + std::to_string(rate);
                ++n;
            }
            for (; n < 10; ++n) row += " 0 0 0 0";
            text += row + "\n";
        }
        data.write("btMaster", datatest::fld_file(text));
        info::master_table().request_reload();
        for (auto& [id, u] : battle().units) u->invalidate_caches();
    }
    // One room of w x h cells inside a wall.
    void room_floor(int32_t w, int32_t h) {
        testsupport::ascii_rows rows;
        rows.push_back(std::string(static_cast<size_t>(w + 2), '#'));
        for (int32_t y = 0; y < h; ++y) rows.push_back("#" + std::string(static_cast<size_t>(w), '0') + "#");
        rows.push_back(std::string(static_cast<size_t>(w + 2), '#'));
        battle().floor_map->map =
            std::make_unique<dunvel::stratum::implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
    }

    // One choice with the call's defaults.
    int32_t choose(unit_t& unit, npc_skill_call_t call = {}) {
        npc_hooks.events.clear();
        orders.clear();
        act.reset();
        if (!call.player) call.player = battle().party.current_player_unit().get();
        return npc_use_skill(orders, act, unit, call);
    }

    npc_hooks_t npc_hooks;
};

}  // namespace npcskilltest
