// The floor-object and floor-item tests: the unit kinds' fixture with trap,
// stop and item records, a floor table whose rows carry the set-up tables'
// bytes, a difficulty record with the table offsets and item chances, the
// normal floor population table, and a closed room of 8 x 5 cells (40
// candidate cells, no entrance).
#pragma once

#include "unit_kinds_fixture.h"

#include "battle/floor/enemy_spawn.h"
#include "battle/floor/floor_items.h"
#include "battle/floor/floor_objects.h"
#include "battle/floor/lower.h"
#include "battle/floor/placement.h"
#include "battle/floor/stratum_map.h"
#include "data/dropped_tables.h"
#include "data/floor_tables.h"
#include "support/ascii_map.h"
#include "support/recording_screen.h"

#include <string>
#include <vector>

namespace unittest {

// Traps and stops (type, sub-kind at 20, uses at 28, default value at 36, trap flags at 71).
inline constexpr int32_t kTrapPlain = 0x01000001;
inline constexpr int32_t kTrapHidden = 0x01000002;  // hideable
inline constexpr int32_t kOnceA = 0x01000003;       // once per floor
inline constexpr int32_t kOnceB = 0x01000004;       // once per floor
inline constexpr int32_t kExitTrap = 0x01000005;    // type 4, sub-kind 3
inline constexpr int32_t kUsesTrap = 0x01000006;    // sub-kind 5: 3 uses, default value 0x80000001
inline constexpr int32_t kStop7 = 7;
inline constexpr int32_t kStop9 = 9;
inline constexpr int32_t kExitStop = 0x260003F7;
inline constexpr int32_t kStopRoom = 0x26000100;     // a weighted stop
inline constexpr int32_t kStopSpecial = 0x260003F5;  // field bit 3
// Items.
inline constexpr int32_t kGroupA1 = 0x06300001;   // goods, category 6
inline constexpr int32_t kSword = 0x02000010;     // weapon of class 1: category 1, reward slot 0
inline constexpr int32_t kRing = 0x02000020;      // accessory: category 8, reward slot 4
inline constexpr int32_t kOdd = 0x02000030;       // category 13
inline constexpr int32_t kArmour = 0x02000040;    // reward slot 3
inline constexpr int32_t kBall60 = 0x02000050;    // reward slot 5
inline constexpr int32_t kBall61 = 0x02000051;    // reward slot 6
inline constexpr int32_t kBall62 = 0x02000052;    // reward slot 7

class FloorObjectsFixture : public KindFixture {
protected:
    // serial level stage no kind names | field | 13 item pairs | traps | stops | p84 p88 | b92 b93 min max | weights
    static constexpr const char* kFloorLayout =
        "serial:i32 level:i32 stage:i32 no:u16 kind:u8 names:u8 :pad[4] field:text[24] "
        "t0:i8 t1:i8 a0:i8 a1:i8 b0:i8 b1:i8 c0:i8 c1:i8 d0:i8 d1:i8 e0:i8 e1:i8 f0:i8 f1:i8 g0:i8 g1:i8 "
        "h0:i8 h1:i8 i0:i8 i1:i8 j0:i8 j1:i8 k0:i8 k1:i8 l0:i8 l1:i8 :pad[8] tmin:i8 tmax:i8 "
        "r0:i8 r1:i8 q0:i8 q1:i8 p84:f32 p88:f32 b92:i8 b93:i8 min:i8 max:i8 :pad[4] "
        "w1:f32 w2:f32 w3:f32 w4:f32 w5:f32 w6:f32 w7:f32 w8:f32 w9:f32 w10:f32 w11:f32 w12:f32 w13:f32 "
        "w14:f32 w15:f32 w16:f32 wflags:u8 :pad[3]\n";
    // key | item bands {highest, 4 offsets} x 6 | trap, flag, event offsets | bonus, A, B floats
    static constexpr const char* kDifficultyLayout =
        "key:i32 :pad[72] "
        "h1:i16 o10:i8 o11:i8 o12:i8 o13:i8 h2:i16 o20:i8 o21:i8 o22:i8 o23:i8 h3:i16 o30:i8 o31:i8 o32:i8 o33:i8 "
        "h4:i16 o40:i8 o41:i8 o42:i8 o43:i8 h5:i16 o50:i8 o51:i8 o52:i8 o53:i8 h6:i16 o60:i8 o61:i8 o62:i8 o63:i8 "
        "t0:i8 t1:i8 t2:i8 t3:i8 f0:i8 f1:i8 f2:i8 f3:i8 e0:i8 e1:i8 e2:i8 e3:i8 "
        "r0:f32 r1:f32 r2:f32 r3:f32 a0:f32 a1:f32 a2:f32 a3:f32 b0:f32 b1:f32 b2:f32 b3:f32 :pad[20] "
        "rule_flags:u32\n";

    void SetUp() override {
        KindFixture::SetUp();
        write_floors(floor_rows());
        write_difficulty("0  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0  "
                         "0 0 0 0  0 0 0 0  0 0 0 0  0");
        write_dropped("");
        battle().difficulty = difficultyinf_find(0);
        floor(1005, kRoom40);
    }
    void TearDown() override {
        KindFixture::TearDown();
        info::floor_table().request_reload();
        info::difficulty_table().request_reload();
        data::reload_dropped_tables();
    }

    // One row of the floor table: serial, level, floor number, the thirteen
    // item pairs, the trap pair, the two stop pairs, the two percents and the
    // collectible counts.
    struct floor_row_t {
        int32_t serial = 0, level = 1, stage = 0;
        uint16_t no = 5;
        std::vector<int> pairs = std::vector<int>(26, 0);
        int traps[2] = {0, 0};
        int stops[4] = {0, 0, 0, 0};
        float p84 = 0, p88 = 0;
        int b92 = 0, b93 = 0;
    };
    static std::string row_text(const floor_row_t& r) {
        std::string s = std::to_string(r.serial) + " " + std::to_string(r.level) + " " + std::to_string(r.stage) + " " +
                        std::to_string(r.no) + " 0 0 \"F\" ";
        for (int v : r.pairs) s += std::to_string(v) + " ";
        s += std::to_string(r.traps[0]) + " " + std::to_string(r.traps[1]) + " ";
        for (int v : r.stops) s += std::to_string(v) + " ";
        s += std::to_string(r.p84) + " " + std::to_string(r.p88) + " " + std::to_string(r.b92) + " " +
             std::to_string(r.b93) + " 0 0";
        for (int k = 0; k < 16; ++k) s += " 0";
        return s + " 0\n";
    }
    virtual std::vector<floor_row_t> floor_rows() const {
        std::vector<floor_row_t> rows;
        for (int32_t serial : {1005, 1006, 1007, 1998, 1999, 2000}) rows.push_back({serial});
        return rows;
    }
    void write_floors(const std::vector<floor_row_t>& rows) {
        std::string text = std::string(kFloorLayout) + row_text({INT32_MIN, 0, 0, 0});
        for (const floor_row_t& r : rows) text += row_text(r);
        data.write("btFloor", datatest::fld_file(text));
        info::floor_table().request_reload();
        battle().floor_caches.invalidate_tables();
        if (battle().floor_record) battle().floor_record->floor_info = floorinf_find(battle().floor_record->serial);
    }
    void write_difficulty(const std::string& row) {
        data.write("btDifficulty", datatest::fld_file(std::string(kDifficultyLayout) + row + "\n"));
        info::difficulty_table().request_reload();
        battle().difficulty = difficultyinf_find(0);
        battle().floor_caches.invalidate_tables();
    }
    // Rows of the normal population table: id, weight in percent on every
    // floor; a listed row is also on the fixed lists of every floor.
    void write_dropped(const std::string& rows) {
        data.write("btDroppednormal", datatest::fld_file(std::string(datatest::kDroppedFields) + rows));
        data::reload_dropped_tables();
    }
    static std::string dropped_row(int32_t id, int percent, bool listed = false) {
        return std::to_string(static_cast<uint32_t>(id)) + (listed ? " 1 99 1" : " 0 0 1") + "  1 99 " +
               std::to_string(percent) + " " +
               std::to_string(percent) + "  0 0 0 0  1\n";
    }

    void floor(int32_t serial, const testsupport::ascii_rows& rows) {
        battle().floor_map->map =
            std::make_unique<stratum::implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
        battle().floor_record->serial = serial;
        battle().floor_record->level = 10;
        battle().floor_record->floor_no = 5;
        battle().floor_record->floor_type = 0;
        battle().floor_record->floor_info = floorinf_find(serial);
        battle().floor_caches.invalidate_tables();
    }
    dunvel::testing::recording_screen& screen() {
        return *dynamic_cast<dunvel::testing::recording_screen*>(battle().presentation.screen.get());
    }
    // Floor objects of the index by record id, in object id order.
    std::vector<int32_t> object_records() {
        std::vector<std::pair<uint32_t, int32_t>> found;
        battle().lowers.refresh();
        for (const auto& e : battle().lowers.entries()) found.emplace_back(e.object->id(), e.object->info_id());
        std::sort(found.begin(), found.end());
        std::vector<int32_t> out;
        for (const auto& f : found) out.push_back(f.second);
        return out;
    }
    std::vector<std::shared_ptr<litem_t>> items() {
        std::vector<std::shared_ptr<litem_t>> out;
        battle().lowers.refresh();
        for (const auto& e : battle().lowers.entries())
            if (auto item = std::dynamic_pointer_cast<litem_t>(e.object)) out.push_back(item);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->id() < b->id(); });
        return out;
    }

    // id group type size sub stack init use_kind use_value growth p0..p4 order a b c f d e
    static std::string row(int32_t id, int32_t type, int32_t sub = 0, int32_t uses = 0, int32_t value = 0,
                           int flags_f = 0, int32_t group = 0, int32_t classes = 0, int flags_d = 0) {
        return std::to_string(id) + " " + std::to_string(group) + " " + std::to_string(type) + " 1 " +
               std::to_string(sub) + " " + std::to_string(classes) + " " + std::to_string(uses) + " 0 " +
               std::to_string(value) + " 0  0 0 0 0 0  0  0 0 0 " + std::to_string(flags_f) + " " +
               std::to_string(flags_d) + " 0\n";
    }
    std::string unit_rows() const override {
        return KindFixture::unit_rows() + row(kTrapPlain, 4) + row(kTrapHidden, 4, 0, 0, 0, 0x01) +
               row(kOnceA, 3, 0, 0, 0, 0x40) + row(kOnceB, 3, 0, 0, 0, 0x40) + row(kExitTrap, 4, 3) +
               row(kUsesTrap, 5, 5, 3, INT32_MIN + 1) + row(kStop7, 12) + row(kStop9, 12) + row(kExitStop, 12) +
               row(kStopRoom, 12) + row(kStopSpecial, 12) + row(10, 7, 1) +
               row(kGroupA1, 6, 0, 0, 0, 0, 0x21000050, 5) + row(kSword, 7, 0, 0, 0, 0, 0, 1) +
               row(kRing, 9) + row(kOdd, 10, 0, 0, 0, 0, 0x21000099) + row(kArmour, 8) +
               row(kBall60, 10, 0, 0, 0, 0, 0x21000060) + row(kBall61, 10, 0, 0, 0, 0, 0x21000061) +
               row(kBall62, 10, 0, 0, 0, 0, 0x21000062);
    }

    static inline const testsupport::ascii_rows kRoom40 = {
        "##########",
        "#00000000#",
        "#00000000#",
        "#00000000#",
        "#00000000#",
        "#00000000#",
        "##########",
    };
};

}  // namespace unittest
