// The attack tests' surroundings: the rule fixture with kind-2 skill records
// carrying the damage-class bits, passive rows of the kinds the attack
// reads, unit kinds with races and flag bytes, a difficulty record and the
// battle configuration values the damage computation reads.
#pragma once

#include "support/battle_test_util.h"
#include "rule_fixture.h"

#include "battle/rules/attack_damage.h"
#include "battle/rules/attack_rules.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "engine/xorshift.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace attacktest {

using namespace ruletest;

// Skill layout of the attack records: the damage-class bytes 32 to 35, the
// race at 36, the three chances at 40 to 42, the factors at 52 to 60, the
// element at 68 and the flag bytes 80, 81, 84 and 85.
inline constexpr const char* kAttackSkillFields =
    "id:i32 mp:i8 :pad[1] tier:i16 action:i32 :pad[4] word5:i32 :pad[4] order:i32 kind:i32 c32:u8 c33:u8 c34:u8 "
    "c35:u8 race:u32 crit:i8 miss:i8 leth:i8 :pad[9] f52:f32 f56:f32 f60:f32 :pad[4] elem:i32 :pad[8] b80:u8 "
    "b81:u8 :pad[2] b84:u8 b85:u8 :pad[2]\n";
// Passive layout with all four words at 16 to 28.
inline constexpr const char* kAttackPassiveFields =
    "source:i32 level:i32 required:i32 kind:i32 w16:u32 w20:u32 w24:u32 w28:u32 a:f32 b:f32 c:f32 flags:i32\n";

inline constexpr int32_t kRace = 0x28000005;

// Unit kinds.
inline constexpr int32_t kRaced = 80;      // race kRace, reactions (byte 70 bit 5)
inline constexpr int32_t kGuarded = 81;    // protected (byte 69 bit 6), reactions
inline constexpr int32_t kReactor = 82;    // reactions
inline constexpr int32_t kPiece = 83;      // the pieces of a split
inline constexpr int32_t kHelper = 84;     // called for help
inline constexpr int32_t kThrown = 85;     // goods whose passives come with them (byte 68 bit 6)
inline constexpr int32_t kBlade = 86;      // a weapon with its own passives

// Attack records (kind 2). "fixed" deals the float at byte 56; "sure" skips the defence.
inline constexpr int32_t kFixed10 = 0x22000400;     // fixed 10, physical, sure
inline constexpr int32_t kParam = 0x22000401;       // 2 x parameter 2 + 1, physical
inline constexpr int32_t kChances = 0x22000402;     // fixed 10, chances 30 / 40 / 50
inline constexpr int32_t kSmallChances = 0x22000403;  // fixed 10, chances 10 / 20 / 30
inline constexpr int32_t kCritical = 0x22000404;    // fixed 10, physical, critical chance 100
inline constexpr int32_t kFinisher = 0x22000405;    // finishing blow
inline constexpr int32_t kRaceLethal = 0x22000406;  // every hit on kRace is lethal
inline constexpr int32_t kSurvive = 0x22000407;     // fixed 100, cannot kill
inline constexpr int32_t kNoDamage = 0x22000408;    // fixed 10, no damage
inline constexpr int32_t kThrow = 0x22000409;       // item damage + 10
inline constexpr int32_t kJoint = 0x2200040A;       // joint attack: 3 x level + 1
inline constexpr int32_t kSynced = 0x2200040B;      // kFixed10 with byte 84 bit 7
inline constexpr int32_t kReflectable = 0x2200040C; // fixed 10, byte 84 bit 5 (passive 101 reflects)
inline constexpr int32_t kCounter = 0x2200040D;     // the counter skill: fixed 4, sure
inline constexpr int32_t kFixed100 = 0x2200040E;    // fixed 100, physical, sure
inline constexpr int32_t kPlain = 0x2200040F;       // the demo's plain attack: parameter 2, physical

// Passive sources.
inline constexpr int32_t kRate96 = 0x31000001;      // three kind-96 rows: x2, x3, x1.5 (the last counts)
inline constexpr int32_t kBigAdd96 = 0x31000002;    // kind 96: +1000
inline constexpr int32_t kSatiety30 = 0x31000003;   // kind 53: 30 satiety, chance 1
inline constexpr int32_t kHelp = 0x31000004;        // kind 48: m 5, f32 10, chances 0.2 and 0.7
inline constexpr int32_t kSplit = 0x31000005;       // kind 49: pieces kPiece below 0.5
inline constexpr int32_t kLetGo = 0x31000006;       // kind 73: chance 1 for every class
inline constexpr int32_t kDrain = 0x31000007;       // kind 19: 50 %, chance 1
inline constexpr int32_t kCounters = 0x31000008;    // kind 46: counter kCounter, shows its line, records the killer
inline constexpr int32_t kBlock101 = 0x31000009;    // kind 101
inline constexpr int32_t kEffects = 0x3100000A;     // kind 58 (effect 7), kind 59 value 0.9 (skipped), kind 59 (effect -9)
inline constexpr int32_t kLethal20 = 0x3100000B;    // kind 20: chance 0.5 for every class
inline constexpr int32_t kCrit21 = 0x3100000C;      // kind 21: 0.5 for every side
inline constexpr int32_t kDemoHero = 0x3100000D;    // the demo player's rows: kind 61 and kind 96
inline constexpr int32_t kDemoFoe = 0x3100000E;     // the demo enemy's rows: kinds 7, 9 and 44
inline constexpr int32_t kPoisonCounter = 0x3100000F;  // kind 46: counter 0x22000411 (poison only), announcement 20
inline constexpr uint32_t kLostOnHit = 0x24000019;

inline std::string attack_skills() {
    return std::string(kAttackSkillFields) + R"(
# id       mp tier action     word5 order kind c32  c33  c34  c35 race       crit miss leth f52 f56 f60 elem b80 b81 b84  b85
0x22000400 0  0    0          0     0     2    0x91 0    0    0   0          0    0    0    1   10  1   -1   0   0   0    0
0x22000401 0  0    0          0     0     2    0x01 0    0    0   0          0    0    0    2   1   1   -1   0   0   0    0
0x22000402 0  0    0          0     0     2    0x91 0    0    0   0          30   40   50   1   10  1   -1   0   0   0    0
0x22000403 0  0    0          0     0     2    0x91 0    0    0   0          10   20   30   1   10  1   -1   0   0   0    0
0x22000404 0  0    0          0     0     2    0x11 0    0    0   0          100  0    0    1   10  1   -1   0   0   0    0
0x22000405 0  0    0          0     0     2    0x01 0x08 0    0   0          0    0    0    1   0   1   -1   0   0   0    0
0x22000406 0  0    0          0     0     2    0x91 0x01 0    0   0x28000005 0    0    0    1   10  1   -1   0   0   0    0
0x22000407 0  0    0          0     0     2    0x91 0    0x01 0   0          0    0    0    1   100 1   -1   0   0   0    0
0x22000408 0  0    0          0     0     2    0xB1 0    0    0   0          0    0    0    1   10  1   -1   0   0   0    0
0x22000409 0  0    0          0     0     2    0x81 0x20 0    0   0          0    0    0    1   10  1   -1   0   0   0    0
0x2200040A 0  0    0          0     0     2    0x81 0x10 0    0   0          0    0    0    3   1   1   -1   0   0   0    0
0x2200040B 0  0    0          0     0     2    0x91 0    0    0   0          0    0    0    1   10  1   -1   0   0   0x80 0
0x2200040C 0  0    0          0     0     2    0x91 0    0    0   0          0    0    0    1   10  1   -1   0   0   0x20 0
0x2200040D 0  0    0          0     0     2    0x91 0    0    0   0          0    0    0    1   4   1   -1   0   0   0    0
0x2200040E 0  0    0          0     0     2    0x91 0    0    0   0          0    0    0    1   100 1   -1   0   0   0    0
0x2200040F 0  0    0          0     0     2    0x01 0    0    0   0          0    0    0    1   0   1   -2   0   0   0    0x10
0x22000411 0  0    0          0     0     4    0x02 0    0    0x24 0x80000000 0   0    0    100 nan nan  0   0   0   0    0
)";
}

inline std::string attack_passives() {
    return std::string(kAttackPassiveFields) + R"(
# source   level required kind w16        w20        w24 w28 a     b    c    flags  (sorted by source)
0x00000055 1     0        96   0          0          0   0   0     1.0  0    0
0x00000056 1     0        67   0x28000005 0          0   0   0     0    0    0
0x24000002 1     0        200  0          0          0   0   0     0    0    0
0x24000007 1     0        200  0          0          0   0   0     0    0    0
0x24000019 1     0        200  0          0          0   0   0     0    0    0
0x31000001 1     0        96   0          0          0   0   0     1.0  0    0
0x31000001 1     0        96   0          0          0   0   0     2.0  0    0
0x31000001 1     0        96   0          0          0   0   0     0.5  0    0
0x31000002 1     0        96   0          0          0   0   1000  0    0    0
0x31000003 1     0        53   30         0          0   0   1.0   0    0    0
0x31000004 1     0        48   84         0          0   5   10    0.2  0.7  0
0x31000005 1     0        49   83         0          0   0   0.5   0    0    0
0x31000006 1     0        73   0          0          0   0   1.0   1.0  1.0  0
0x31000007 1     0        19   0          50         100 0   1.0   1.0  1.0  0
0x31000008 1     0        46   0x2200040D 0          0   0x0101 0  0    0    0
0x31000009 1     0        101  0          0          0   0   0     0    0    0
0x3100000A 1     0        58   0          0          0   0   7     0.25 0    0
0x3100000A 1     0        59   0          0          0   0   0.9   0    0    0
0x3100000A 1     0        59   0          0          0   0   -9    0.5  0    0
0x3100000B 1     0        20   0          0          0   0   0.5   0.5  0.5  0
0x3100000C 1     0        21   0          0x80000000 0   0   0.5   0.5  0.5  0
0x3100000D 1     0        61   0          0          0   0   2     0.5  0    0
0x3100000D 1     0        96   0          0          0   0   0     0.25 0    0
0x3100000E 1     0        7    0          0          0   0   0     -0.25 0   0
0x3100000E 1     0        9    0          0          0   0   0     0.5  0    0
0x3100000E 1     0        44   0          0          0   0   1.5   0    0    0
0x3100000F 1     0        46   0x22000411 0          20  0   0     0    0    0
)";
}

class AttackFixture : public RuleFixture {
protected:
    void SetUp() override {
        RuleFixture::SetUp();
        data.write("btSkill", datatest::fld_file(attack_skills()));
        data.write("btPassive", datatest::fld_file(attack_passives()));
        data.write("btCondition", datatest::fld_file(rule_conditions() +
                                                     "0x24000019 0 0 0 0 0 3 3 3 3 3 3 3 3 3 3 3 3 0 0 0 0 0\n"));
        reload_rules();
        (void)data::status_data();  // the player's conditions live there
        set_difficulty(1.0f, 1.0f, 0);
        configure({{3, 100.0}, {4, 100.0}, {63, 0.0}, {64, 1.0}, {69, 0.0}, {151, 0.5}, {152, 5.0}});
        data.write("btText", battletest::document(R"({
            "1": {"570426381": "Thorns", "80": "Raced", "82": "Reactor"},
            "2": {"11": "S <unit> <num>", "20": "ANN <unit>", "12": "LETHAL", "13": "CRIT", "14": "LOSS <unit> <num>",
                  "16": "GAIN <unit> <num>", "168": "COUNTER <unit> <num> <skill>", "172": "USELESS <item> <unit>",
                  "185": "ITEM LETHAL <unit> <item>", "193": "REFLECT <skill> <unit>", "194": "REFLECT <unit>"}
        })"));
        btText::reset();
        for (int i = 0; i < 8; ++i) dungeon_gen(i).set_state(0x12345678u + 0x1111u * static_cast<uint32_t>(i));
    }
    void TearDown() override {
        btText::reset();
        RuleFixture::TearDown();
    }
    std::string unit_rows() const override {
        return RuleFixture::unit_rows() + row(kRaced, kRace, 20, 0, 0x20) + row(kGuarded, 0, 20, 0x40, 0x20) +
               row(kReactor, 0, 20, 0, 0x20) + row(kPiece, 0, 5, 0, 0) + row(kHelper, 0, 5, 0, 0) +
               row(kThrown, 0, 0, 0, 0, 6, 0x40) + row(kBlade, 0, 0, 0, 0, 7, 0x40);
    }
    // id, race, first parameter, flag bytes 69 and 70, type and flag byte 68.
    static std::string row(int32_t id, int32_t race, double hp, int b69, int c70, int type = 1, int a68 = 0) {
        return std::to_string(id) + " 0 " + std::to_string(type) + " 1 0 0 " + std::to_string(race) + " 0 0 0 " +
               std::to_string(hp) + " 2 3 4 0 0 " + std::to_string(a68) + " " + std::to_string(b69) + " " +
               std::to_string(c70) + " 0 0 0\n";
    }

    // Floats at 12 (defenders whose enemy byte is 0) and 16 (enemies), byte 192.
    void set_difficulty(float own_side, float enemies, uint8_t flags) {
        difficulty_bytes.fill(0);
        std::memcpy(difficulty_bytes.data() + 12, &own_side, 4);
        std::memcpy(difficulty_bytes.data() + 16, &enemies, 4);
        difficulty_bytes[192] = flags;
        battle().difficulty = info::difficultyinf_t(difficulty_bytes.data());
    }

    // 0 critical, 1 and 2 the condition pair, 3 drain, 4 lethal, 5 help, 6 evasion.
    static Xorshift::xorshift_t<32>& dungeon_gen(int i) {
        data::dungeon_body_t& d = dungeon();
        switch (i) {
        case 0: return d.critical;
        case 1: return d.condition[0];
        case 2: return d.condition[1];
        case 3: return d.drain;
        case 4: return d.lethal;
        case 5: return d.help;
        default: return d.evasion;
        }
    }

    // One damage computation with the attacker's own passives.
    damage_result_t hit(actor_state_t& source, actor_state_t& defender, int32_t skill_id,
                        act::subject_t* subject = nullptr, attack_t* action = nullptr) {
        passive_source_t passives{nullptr, source.raw};
        damage_request_t request;
        request.record = skill(skill_id);
        request.subject = subject;
        request.action = action;
        request.want_lethal = true;
        request.target_hp = defender.hp_figure_clamped();
        damage_result_t result;
        EXPECT_TRUE(attack_damage(source, passives, defender, request, result));
        return result;
    }

    static void set_hp(test_unit& unit, double hp, double max) {
        unit.max_hp_value = max;
        unit.hp_value = hp;
    }

    std::array<uint8_t, 196> difficulty_bytes{};
};

// One attack execution: the act action, the actor's state, the use and the attack.
struct attack_run_t {
    attack_run_t(const std::shared_ptr<unit_t>& actor_unit, info::skillinf_t record)
        : act(actor_unit->system()), actor(actor_unit), use(record, 0, 0, {}, false),
          attack(&act, &actor, &ids, &use, record, info::skillinf_t{}) {
        act.set_user(*actor_unit);
        act.flags = 1;
    }
    // compute on the target with a fresh subject at hit level 2.
    bool strike(actor_state_t& target, act::subject_t& subject) {
        subject = act::subject_t(*target.raw);
        subject.level = 2;
        return attack.compute(subject, target, locals);
    }
    // The texts of the act action's log lines, in order.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& so : act.suborders)
            if (const auto* line = dynamic_cast<const act::show_log_t<3>*>(so.get()))
                out.push_back(line->text.str());
        return out;
    }
    act::action_t act;
    actor_state_t actor;
    use_t use;
    shared_ids_t ids;
    exec_locals_t locals;
    attack_t attack;
};

}  // namespace attacktest
