// The attack fixture with one plain attack on a small open floor: the basic
// use (byte 84 bit 7) of kind 2 that deals a fixed 10 and never misses,
// reaching every cell but the actor's, the battle text the test reads, and a
// floor of two rows of four open cells.
#pragma once

#include "attack_fixture.h"

#include "battle/floor/stratum_map.h"
#include "support/ascii_map.h"

#include <memory>
#include <string>

namespace attacktest {

inline constexpr int32_t kSwing = 0x22000420;

class SwingFixture : public AttackFixture {
protected:
    // `text`: the "btText" document.
    void set_up_swing(const char* text) {
        AttackFixture::SetUp();
        std::string fields = kAttackSkillFields;
        const std::string pad = ":pad[4] word5:i32";
        fields.replace(fields.find(pad), pad.size(), "reach:u32 word5:i32");
        data.write("btSkill", datatest::fld_file(fields + R"(
# id       mp tier action reach      word5 order kind c32  c33 c34 c35 race crit miss leth f52 f56 f60 elem b80 b81 b84  b85
0x22000420 0  0    0      0x220000f5 0     0     2    0x91 0   0   0   0    0    0    0    1   10  1   -1   0   0   0xa0 0
)"));
        reload_rules();
        data.write("btText", battletest::document(text));
        btText::reset();
        battle().floor_map->map = std::make_unique<dunvel::stratum::implement_t>(
            nullptr, nullptr, testsupport::ascii_generator({"######", "#....#", "#....#", "######"}));
    }
};

}  // namespace attacktest
