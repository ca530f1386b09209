// The unit kinds' tests: the unit base fixture with unit, skill, master,
// growth and level tables, the data layer's sections bound, the kinds'
// makers registered, and makers of each kind.
#pragma once

#include "unit_test_kind.h"

#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/valet_unit.h"
#include "data/dungeon_body.h"
#include "data/floor_tables.h"
#include "data/item_list.h"
#include "data/level_table.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/shop_tables.h"
#include "data/valets.h"

#include <map>
#include <string>

namespace unittest {

// Unit kinds of the kinds' tables.
inline constexpr int32_t kHero = 60;        // the player's character
inline constexpr int32_t kValet = 61;       // a valet
inline constexpr int32_t kEnemy = 62;       // an enemy with a master row
inline constexpr int32_t kFixedEnemy = 63;  // object flag and fixed hit points
inline constexpr int32_t kBasic94 = 64;     // holds passive 94
inline constexpr int32_t kGoods = 70;       // an item kind (goods)
inline constexpr int32_t kWeapon = 71;      // an item kind (weapon)
inline constexpr int32_t kResist = 112;     // complete-resist group 1

// Skills of the tables.
inline constexpr int32_t kPlainAttack = 0x10000001;
inline constexpr int32_t kSkillA = 0x22000010;    // action 0x220000A0, flag bit 6, fifth word 7
inline constexpr int32_t kSkillB = 0x22000011;    // no skill row
inline constexpr int32_t kSkill94 = 0x22000012;   // the passive-94 skill
inline constexpr int32_t kAmountSkill = 0x22000013;  // action kind 62, a fixed amount of 25

// Adds skill, master, growth, level and difficulty tables to the base fixture, and offers makers
// that build a unit from a table row and put it in the battle's unit map. The tables are read from
// the test's data folder but kept outside the fixture, so both SetUp and TearDown ask for a
// reload. The battle system itself is built on the first battle() call.
class KindFixture : public UnitFixture {
protected:
    void SetUp() override {
        UnitFixture::SetUp();
        data::register_passive_hooks();
        data::register_valet_section();
        data::register_item_sections();
        // This replaces the five-row btUnit the base has just written, so unit_rows() has to
        // repeat those rows.
        data.write("btUnit", datatest::fld_file(std::string(datatest::kUnitFields) + unit_rows()));
        data.write("btSkill", datatest::fld_file(std::string(kSkillLayout) + R"(
            # id        mp tier action     word5 order kind p0 p1 p2 rate flags ra rb
            0x10000001  0  0    0x22000001 0     0     2    0  0  0  0    0x80  0  0
            0x22000010  0  0    0x220000A0 7     1     2    0  0  0  0    0x40  0  0
            0x22000012  0  0    0x220000B0 0     2     2    0  0  0  0    0     0  0
            0x22000013  0  0    0x220000C0 0     3     62   0  25 0  0    0     0  0
        )"));
        // kSkillB is in the hero's master row but has no btSkill row, which gives tests a master
        // entry whose skill lookup finds nothing.
        data.write("btMaster", datatest::fld_file(datatest::master_fields() +
                                                  datatest::master_row(kHero, {{kSkillA, 1, 5}, {kSkillB, 5, 10}}) +
                                                  datatest::master_row(kEnemy, {{kSkillA, 1, 100}, {kAmountSkill, 1, 100}}) +
                                                  datatest::master_row(kBasic94, {{kPlainAttack, 1, 100}, {kSkillA, 1, 100}})));
        // Growth 1 is the one row here. kHero and kEnemy point to it; the other kinds have growth
        // 0, which has no row.
        data.write("btGrow", datatest::fld_file(std::string(datatest::kGrowFields) +
                                                datatest::grow_row(1, {0.5, 0, 0, 0}, {0, 0, 0, 0})));
        // The last row is the largest int32, so no int32 value can exceed it.
        data.write("btLevel", datatest::fld_file(std::string(datatest::kLevelFields) +
                                                 "0\n0\n10\n30\n60\n100\n2147483647\n"));
        data.write("btDifficulty", datatest::fld_file(std::string(datatest::kDifficultyFields) + "1 4\n"));
        reload_kinds();
        // The base ran its reset before these sections and tables were in place, so it is run
        // again.
        data::reset_game_data();
    }
    void TearDown() override {
        // Emptied before the base drops the battle system, so that no entry stays behind for the
        // next test.
        reacting_npcs().clear();
        UnitFixture::TearDown();
        reload_kinds();
    }
    static void reload_kinds() {
        info::skill_table().request_reload();
        info::master_table().request_reload();
        info::grow_table().request_reload();
        info::level_table().request_reload();
        info::difficulty_table().request_reload();
    }

    // Padding takes no value, so a row gives fourteen values for the named fields, in this order.
    // With the padding a record is 88 bytes; changing a pad moves the fields behind it.
    static constexpr const char* kSkillLayout =
        "id:i32 mp:i8 :pad[1] tier:i16 action:i32 :pad[4] word5:i32 :pad[4] order:i32 kind:i32 p0:i32 p1:i32 "
        "p2:i32 :pad[8] rate:f32 :pad[24] sflags:u8 :pad[3] ra:u8 rb:u8 :pad[2]\n";

    // id, type, growth, first base parameter and flag bytes 68, 69, 70, 73.
    static std::string kind_row(int32_t id, int32_t type, int32_t growth, double hp, int a = 0, int b = 0, int c = 0,
                                int e = 0) {
        // The values stand in the same order as in unit_row: the fourth is the size, so these
        // kinds are one cell a side, and b and c are the same two flag bytes there.
        return std::to_string(id) + " 0 " + std::to_string(type) + " 1 0 1 0 0 0 " + std::to_string(growth) + " " +
               std::to_string(hp) + " 2 3 4 0 0 " + std::to_string(a) + " " + std::to_string(b) + " " +
               std::to_string(c) + " 0 0 " + std::to_string(e) + "\n";
    }
    // A derived fixture can override this to change the rows. SetUp calls it once construction is
    // over, so the override is the one used.
    virtual std::string unit_rows() const {
        return unit_row(kSmall, 1, 0, 0) + unit_row(kLarge, 2, 0, 0) + unit_row(kObject, 1, 0, 0x02) +
               unit_row(kFixedHp, 1, 0x02, 0x02) + unit_row(kOther, 1, 0, 0) + kind_row(kHero, 0, 1, 30) +
               kind_row(kValet, 1, 0, 20, 0, 0, 0, 4) + kind_row(kEnemy, 1, 1, 50) +
               kind_row(kFixedEnemy, 1, 0, 50, 0, 0x02, 0x02) + kind_row(kBasic94, 1, 0, 10) +
               kind_row(kGoods, 6, 0, 0) + kind_row(kWeapon, 7, 0, 0) + kind_row(kResist, 1, 0, 10);
    }

    // The battle configuration as a list document: entry n holds values[n], others nil.
    void configure(const std::map<uint32_t, double>& values) {
        auto doc = kdl::writer_t::new_list_document();
        // The map is ordered, so its last key is the highest entry. With {53: 3, 54: 100} the list
        // has 55 entries, 0 to 52 nil; an empty map gives a single nil.
        const uint32_t last = values.empty() ? 0 : values.rbegin()->first;
        for (uint32_t n = 0; n <= last; ++n) {
            const auto it = values.find(n);
            if (it == values.end())
                doc.put_nil();
            else
                doc.put_f64(it->second);
        }
        std::vector<uint8_t> bytes;
        doc.finish(bytes);
        data.write("btConfig", bytes);
        // Drops the loaded configuration so that the next read takes the new document; without
        // this, values read earlier in the test would stay.
        btConfig::unload();
    }

    unit_init_t init_of(int32_t info_id, uint32_t type, int32_t x = 0, int32_t z = 0) {
        return make_unit_init(&battle(), counter, info::find_unitinf(info_id), x, z, 4, type, {1, 2, 3, 4});
    }
    template <class Kind> std::shared_ptr<Kind> own(std::shared_ptr<Kind> unit) {
        // The key is the unit's own id, not its kind. The map shares ownership, so the unit stays
        // alive when a test drops the returned pointer.
        battle().units[static_cast<int32_t>(unit->id())] = unit;
        return unit;
    }
    std::shared_ptr<player_unit_t> make_player(int32_t info_id = kHero) {
        return own(std::make_shared<player_unit_t>(init_of(info_id, 0x01)));
    }
    std::shared_ptr<valet_unit_t> make_valet(int32_t info_id = kValet, int32_t x = 0, int32_t z = 0) {
        unit_init_t init = init_of(info_id, 0x02, x, z);
        init.party_key = 3;
        init.spawn_flag = 1;
        init.spawn_value = -7;
        return own(std::make_shared<valet_unit_t>(init));
    }
    std::shared_ptr<enemy_unit_t> make_enemy(int32_t info_id = kEnemy, int32_t level = 1, uint32_t type = 0x100) {
        unit_init_t init = init_of(info_id, type);
        init.level = level;
        return own(std::make_shared<enemy_unit_t>(init));
    }
    // A valet record for the id at a level.
    static data::valet_t& valet_record_at(int32_t id, int32_t level) {
        // The reference points into the shared valet data, not a copy, so a test can go on to
        // change other fields through it.
        data::valet_t& record = data::valets_mut()[id];
        record.id = id;
        record.level = level;
        record.best_level = level;
        return record;
    }
};

}  // namespace unittest
