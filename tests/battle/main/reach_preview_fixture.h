// A floor for the reach previews: a room of 8 x 5 cells with a corridor
// beside it, the player as leader, and skills of three reaches: a line of
// three cells ahead, the ring round the leader, and an aimed line of kind 1;
// each finds the units of the other side (byte 84, relation 2).
#pragma once

#include "rule_floor.h"

#include "battle/floor/player_unit.h"
#include "battle/main/reach_preview.h"
#include "battle/floor/reach_table.h"
#include "data/run_records.h"

#include <gtest/gtest.h>

#include <string>

namespace reach_preview_fixture {

using namespace ruletest;

enum : int32_t {
    kLineSkill = 0x22000800,   // three cells ahead, one entry of the cells
    kRingSkill = 0x22000801,   // the ring round the leader, one entry
    kAimedSkill = 0x22000802,  // kind 1: the line, length 4, weight 1
    kOutsiders = 0x22000803,   // the ring; only units outside the party count (byte 82 0x20)
    kShortAimed = 0x22000804,  // kind 1, weight 0.5
};

inline std::string preview_skills() {
    return R"(id:i32 mp:i8 :pad[1] tier:i16 action:i32 reach:u32 area:u32 :pad[4] order:i32 kind:i32 p0:i32 :pad[16] weight:f32 :pad[24] b80:u8 b81:u8 b82:u8 b83:u8 b84:u8 b85:u8 :pad[2]
0x22000800 0 0 0 0x22000102 0x220000f0 0 4 0 0 0 0 0 0 0x20 0
0x22000801 0 0 0 0x22000104 0x220000f0 0 4 0 0 0 0 0 0 0x20 0
0x22000802 0 0 0 0x22000102 0x220000f0 0 1 4 1.0 0 0 0 0 0x20 0
0x22000803 0 0 0 0x22000104 0x220000f0 0 4 0 0 0 0 0x20 0 0x20 0
0x22000804 0 0 0 0x22000102 0x220000f0 0 1 4 0.5 0 0 0 0 0x20 0
)";
}

inline std::string preview_ranges() {
    // 0x22000102: three cells ahead in the facing; 0x22000104 the ring.
    return R"({"570425602": {"1": [0, [0, -1, 0, -2, 0, -3], [1, -1, 2, -2, 3, -3]]},
               "570425604": {"1": [0, [-1, -1, 0, -1, 1, -1, -1, 0, 1, 0, -1, 1, 0, 1, 1, 1]]}})";
}

inline const testsupport::ascii_rows& preview_rows() {
    static const testsupport::ascii_rows rows = {
        "###########",
        "#00000000.#",
        "#00000000.#",
        "#00000000.#",
        "#00000000.#",
        "#00000000.#",
        "###########",
    };
    return rows;
}

class ReachPreviewFixture : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        data.write("btSkill", datatest::fld_file(preview_skills()));
        data.write("btRange", datatest::document(preview_ranges()));
        reload_rules();
        rangeinf_t::unload_table();
        (void)data::status_data();
        (void)floor(preview_rows());
    }
    void TearDown() override {
        rangeinf_t::unload_table();
        RuleFloorFixture::TearDown();
    }
    std::shared_ptr<unit::player_unit_t> add_leader(int32_t x, int32_t z, int32_t dir) {
        unit_init_t init = make_unit_init(&battle(), counter, info::find_unitinf(kSmall), x, z, dir, 0x01, {1, 2, 3, 4});
        auto u = std::make_shared<unit::player_unit_t>(init);
        battle().units[static_cast<int32_t>(u->id())] = u;
        return u;
    }
    static stratum::grid_no cell(int32_t x, int32_t y) { return stratum::to_grid_no({x, y}); }
};

}  // namespace reach_preview_fixture
