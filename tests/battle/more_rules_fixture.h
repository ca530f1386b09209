// The surroundings of the recovery, warp and further condition rules: the
// rule tables with the condition and passive rows these rules read, a small
// log text table, a unit kind that shows reactions, and skill records made
// in place byte by byte.
#pragma once

#include "rule_fixture.h"
#include "rule_floor.h"
#include "support/battle_test_util.h"

#include "battle/orders/act_records.h"
#include "data/bt_text.h"

#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace ruletest {

inline constexpr int32_t kTalker = 46;  // one cell, byte 70 bit 0x20: shows reactions

// Conditions of the extra rows.
inline constexpr uint32_t kBadA = 0x24000040;     // bad (byte 51 flag 0x10), removable
inline constexpr uint32_t kBadB = 0x24000041;     // bad, removable
inline constexpr uint32_t kAllyCopy = 0x24000042;  // copyable between allies (0x20), removable
inline constexpr uint32_t kFoeCopy = 0x24000043;   // copyable between foes (0x40), kept
inline constexpr uint32_t kOustable = 0x24000044;  // oust takes it (byte 50 flag 0x40)
inline constexpr uint32_t kNoValet = 0x24000045;   // oust takes it, valets cannot hold it (0x44)
inline constexpr uint32_t kAnswer = 0x24000046;    // what the passive reactions add

// Passive sources a test grants.
inline constexpr int32_t kBlockHalf = 0x30000020;   // passive 45: every record blocked, factor 0.5
inline constexpr int32_t kBlockZero = 0x30000021;   // passive 45: blocked, factor 0
inline constexpr int32_t kBlockNeg = 0x30000022;    // passive 45: blocked, factor -1
inline constexpr int32_t kGreedy = 0x30000023;      // passive 78
inline constexpr int32_t kBadReact = 0x30000024;    // passive 0x72: answers with kAnswer
inline constexpr int32_t kHugReact = 0x30000025;    // passive 0x78: answers with kAnswer
inline constexpr int32_t kSelfPoison = 0x30000026;  // passive 62: poison on itself, rates 100
inline constexpr int32_t kInflicts = 0x30000027;    // passive 2: inflicts kAnswer, rates 100

// An 88-byte skill record written in place: the kind at 28, NaN reals at 52 to 64.
struct record_t {
    explicit record_t(int32_t kind) {
        put(28, kind);
        for (const size_t at : {size_t{52}, size_t{56}, size_t{60}, size_t{64}}) real(at, std::nanf(""));
    }
    record_t& put(size_t at, int32_t v) {
        std::memcpy(bytes.data() + at, &v, 4);
        return *this;
    }
    record_t& real(size_t at, float v) {
        std::memcpy(bytes.data() + at, &v, 4);
        return *this;
    }
    record_t& byte(size_t at, uint8_t v) {
        bytes[at] = v;
        return *this;
    }
    info::skillinf_t view() const { return info::skillinf_t(bytes.data()); }
    std::array<uint8_t, info::skillinf_t::size> bytes{};
};

template <class Base> class MoreRulesFixtureOf : public Base {
protected:
    using Base::data;
    using RuleFixture::reload_rules;

    void SetUp() override {
        Base::SetUp();
        data.write("btCondition", datatest::fld_file(rule_conditions() + R"(
0x24000040 0 0 0 0 0  3 3 3 3 3 3  3 3 3 3 3 3  0 0 0    0x10 0
0x24000041 0 0 0 0 0  3 3 3 3 3 3  3 3 3 3 3 3  0 0 0    0x10 0
0x24000042 0 0 0 0 0  3 3 3 3 3 3  3 3 3 3 3 3  0 0 0    0x20 0
0x24000043 0 0 0 0 0  3 3 3 3 3 3  3 3 3 3 3 3  0 0 0    0x40 0
0x24000044 0 0 0 0 0  3 3 3 3 3 3  3 3 3 3 3 3  0 0 0x40 0    0
0x24000045 0 0 0 0 0  3 3 3 3 3 3  3 3 3 3 3 3  0 0 0x44 0    0
0x24000046 0 0 0 0 0  3 3 3 3 3 3  3 3 3 3 3 3  0 0 0    0    0
)"));
        // The table is sorted by source: the conditions' rows go before the granted sources.
        std::string passives = rule_passives();
        passives.insert(passives.find("0x30000001"), R"(0x24000040 1 0 200 0 0 0 0 0 0 1
0x24000041 1 0 200 0 0 0 0 0 0 1
0x24000042 1 0 200 0 0 0 0 0 0 1
0x24000043 1 0 200 0 0 0 0 0 0 0
0x24000044 1 0 200 0 0 0 0 0 0 0
0x24000045 1 0 200 0 0 0 0 0 0 0
0x24000046 1 0 200 0 0 0 0 0 0 0
)");
        data.write("btPassive", datatest::fld_file(passives + R"(
0x30000020 1 0 45 8 8 0 0.5 0 0 0
0x30000021 1 0 45 8 8 0 0 0 0 0
0x30000022 1 0 45 8 8 0 -1.0 0 0 0
0x30000023 1 0 78 0 0 0 0 0 0 0
0x30000024 1 0 0x72 0x24000046 0 0 0 0 0 0
0x30000025 1 0 0x78 0x24000046 0 0 0 0 0 0
0x30000026 1 0 62 0x24000002 0 0 100 100 100 0
0x30000027 1 0 2 0x24000046 0 0 100 100 100 0
)"));
        reload_rules();
        data.write("btText", battletest::document(R"({
            "1": {"603979840": "Gloom", "603979841": "Dread", "603979842": "Ward", "603979844": "Curse"},
            "2": {"10": "FED <unit> <num>", "11": "HUNGER <unit> <num>", "14": "LOSS <unit> <num>",
                  "16": "GAIN <unit> <num>", "18": "MPLOSS <unit> <num>", "19": "MP <unit> <num>",
                  "131": "AWAY <unit>", "132": "WARPED <unit>", "136": "OUST <unit> <skill>",
                  "137": "OUSTP <unit> <skill>", "150": "STYLE2 <unit>", "212": "BAD1 <unit> <skill>",
                  "213": "BAD2 <unit> <skill>", "214": "STYLE3 <unit>"}
        })"));
        btText::reset();
    }
    void TearDown() override {
        btText::reset();
        Base::TearDown();
    }
    std::string unit_rows() const override { return Base::unit_rows() + Base::unit_row(kTalker, 1, 0, 0x20); }

    // An action on a kept copy of the record: actions hold a view of theirs.
    template <class A> std::unique_ptr<A> action_of(execution_t& run, const record_t& record) {
        const record_t& kept = records_.emplace_back(record);
        return std::make_unique<A>(&run.act, &run.actor, &run.ids, &run.use, kept.view(), info::skillinf_t{});
    }
    // The log lines of the act action, in order.
    static std::vector<std::string> lines(const act::action_t& act) {
        std::vector<std::string> out;
        for (const auto& so : act.suborders) {
            if (const auto* l3 = dynamic_cast<const act::show_log_t<3>*>(so.get())) out.push_back(l3->text.str());
            if (const auto* l4 = dynamic_cast<const act::show_log_t<4>*>(so.get())) out.push_back(l4->text.str());
        }
        return out;
    }
    // The units whose conditions the act action shows.
    static std::vector<uint32_t> shown(const act::action_t& act) {
        std::vector<uint32_t> out;
        for (const auto& so : act.suborders)
            if (const auto* c = dynamic_cast<const act::actor_condition_so*>(so.get())) out.push_back(c->unit_id);
        return out;
    }
    static act::subject_t& hit_subject(execution_t& run, const unit_t& unit) {
        act::subject_t& subject = run.act.subjects.emplace_back(unit);
        subject.level = 2;
        return subject;
    }

    std::deque<record_t> records_;
};

using MoreRulesFixture = MoreRulesFixtureOf<RuleFixture>;
using MoreRulesFloorFixture = MoreRulesFixtureOf<RuleFloorFixture>;

}  // namespace ruletest
