// Record layouts of the floor, difficulty, skill, condition, passive and unit
// tables as fixed-record descriptions, and small fakes of what the data layer
// asks of the modules above it (configuration, texts, icons).
#pragma once

#include "data/game_services.h"
#include "data/item.h"
#include "data/text_source.h"

#include <map>
#include <string>
#include <tuple>
#include <array>
#include <bit>
#include <initializer_list>

namespace datatest {

constexpr const char* kFloorFields =
    "serial:i32 level:i32 stage:i32 no:u16 kind:u8 names:u8 :pad[4] field:text[72] b92:u8 b93:u8 :pad[6] "
    "w1:f32 w2:f32 w3:f32 w4:f32 w5:f32 w6:f32 w7:f32 w8:f32 w9:f32 w10:f32 w11:f32 w12:f32 w13:f32 w14:f32 "
    "w15:f32 w16:f32 wflags:u8 :pad[3]\n";
constexpr const char* kDifficultyFields = "key:i32 :pad[188] rule_flags:u32\n";
constexpr const char* kSkillFields =
    "id:i32 mp:i8 :pad[1] tier:i16 :pad[16] order:i32 kind:i32 p0:i32 p1:i32 p2:i32 :pad[36] sflags:u8 :pad[3] "
    "ra:u8 rb:u8 :pad[2]\n";
constexpr const char* kConditionFields = "id:i32 :pad[46] hold:u8 harm:u8 end:u8 :pad[1]\n";
constexpr const char* kPassiveFields =
    "source:i32 level:i32 required:i32 kind:i32 target:i32 second:i32 third:i32 :pad[4] a:f32 b:f32 :pad[4] "
    "flags:i32\n";
constexpr const char* kUnitFields =
    "id:i32 :pad[4] group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 :pad[2]\n";

class fake_config : public dunvel::data::config_source_i {
public:
    std::map<uint32_t, int32_t> ints;
    int32_t config_int(uint32_t n, int32_t fallback) override {
        const auto it = ints.find(n);
        return it == ints.end() ? fallback : it->second;
    }
};

class fake_texts : public dunvel::data::text_source_i {
public:
    std::map<std::tuple<int32_t, int32_t, int32_t>, dunvel::string_t> texts;
    void set(int32_t group, int32_t id, int32_t variant, const char* s) {
        texts[{group, id, variant}] = dunvel::make_string("%s", s);
    }
    const dunvel::string_t& text(int32_t group, int32_t id) override { return text_or(group, id, 0); }
    const dunvel::string_t& text_or(int32_t group, int32_t id, int32_t variant) override {
        static const dunvel::string_t empty;
        const auto it = texts.find({group, id, variant});
        return it == texts.end() ? empty : it->second;
    }
};

// The GUI toolkit's user-icon table, as far as item names read it.
class fake_toolkit : public dunvel::data::gui_toolkit_i {
public:
    std::map<int32_t, int32_t> icons;
    bool find_user_icon_record(int32_t id, int32_t& icon) override {
        const auto it = icons.find(id);
        if (it == icons.end()) return false;
        icon = it->second;
        return true;
    }
};

}  // namespace datatest

namespace datatest {

constexpr const char* kLevelFields = ":pad[8] exp:i32\n";
constexpr const char* kShopFields = "id:i32 g1:i32 g2:i32 g3:i32 g4:i32\n";
constexpr const char* kExpansionFields = "price:i32\n";
constexpr const char* kDeviltryFields =
    "skill:i32 :pad[2] min_level:u16 :pad[2] min_count:u16 defaults:i32 entry:i32 from:i16 to:i16 factor:f32\n";
// Growth rows: the doubles as their bit patterns.
constexpr const char* kGrowFields = "id:i32 :pad[4] r0:u64 r1:u64 r2:u64 r3:u64 a0:u64 a1:u64 a2:u64 a3:u64\n";
inline std::string grow_row(int32_t id, std::array<double, 4> rate, std::array<double, 4> add) {
    std::string row = std::to_string(id);
    for (double x : rate) row += " " + std::to_string(std::bit_cast<uint64_t>(x));
    for (double x : add) row += " " + std::to_string(std::bit_cast<uint64_t>(x));
    return row + "\n";
}

// A master row: the valet id and up to ten entries {skill, from, to}, factor 1.
inline std::string master_row(int32_t id, std::initializer_list<std::array<int32_t, 3>> entries) {
    std::string row = std::to_string(id);
    size_t n = 0;
    for (const auto& e : entries) {
        row += " " + std::to_string(e[0]) + " " + std::to_string(e[1]) + " " + std::to_string(e[2]) + " 1.0";
        ++n;
    }
    for (; n < 10; ++n) row += " 0 0 0 0";
    return row + "\n";
}
inline std::string master_fields() {
    std::string fields = "id:i32 :pad[4]";
    for (int i = 0; i < 10; ++i) fields += " s:i32 f:i16 t:i16 x:f32";
    return fields + "\n";
}

// Floor population rows: id, floor range and step, two rate segments
// {from, to, rate at from, rate at to} and the mode flags.
constexpr const char* kDroppedFields =
    "id:u32 min:i16 max:i16 step:i32 :pad[4] f1:i16 t1:i16 a1:i16 b1:i16 f2:i16 t2:i16 a2:i16 b2:i16 flags:u8 :pad[3]\n";

}  // namespace datatest

namespace datatest {

// Whole-record layouts of the rule tables: the skill record with its
// parameters (words at 32 to 48, reals at 52 to 64) and flag bytes 80 to 86,
// the condition record with its removal and reflection ids, duration tables
// (strength 0 then 1; a minimum and maximum per side index), bonuses and flag
// bytes, and the passive row with its three side rates.
constexpr const char* kRuleSkillFields =
    "id:i32 mp:i8 :pad[1] tier:i16 action:i32 :pad[4] word5:i32 :pad[4] order:i32 kind:i32 p0:u32 p1:u32 p2:u32 "
    "p3:u32 p4:i32 f52:f32 f56:f32 f60:f32 f64:f32 :pad[12] b80:u8 b81:u8 :pad[1] b83:u8 b84:u8 b85:u8 b86:u8 "
    ":pad[1]\n";
constexpr const char* kRuleConditionFields =
    "id:i32 rm1:i32 rm2:i32 rm3:i32 rf1:i32 rf2:i32 "
    "a0:i16 b0:i16 a1:i16 b1:i16 a2:i16 b2:i16 c0:i16 d0:i16 c1:i16 d1:i16 c2:i16 d2:i16 "
    "same:i8 other:i8 f50:u8 f51:u8 f52:u8 :pad[1]\n";
constexpr const char* kRulePassiveFields =
    "source:i32 level:i32 required:i32 kind:i32 target:u32 second:i32 third:i32 :pad[4] a:f32 b:f32 c:f32 "
    "flags:i32\n";

}  // namespace datatest
