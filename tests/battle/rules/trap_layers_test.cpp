// The trap-laying actions: the rings round an NPC, the room batches, the
// deliverable traps and the effect traps; the room cells and the verdict of
// kind 59.
#include "rule_floor.h"

#include "battle/rules/rule_factory.h"
#include "battle/rules/trap_layers.h"
#include "data/bt_param.h"
#include "data/bt_text.h"
#include "data/floor_tables.h"
#include "support/battle_test_util.h"
#include "support/fake_game_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace trap_layers_test {

using namespace ruletest;

inline constexpr int32_t kLit = 92;        // type 4, starts lit
inline constexpr int32_t kUnlit = 93;      // type 4, starts unlit, the NPC's trap flag
inline constexpr int32_t kLitFlagged = 94; // type 4, lit, the NPC's trap flag
inline constexpr int32_t kSkillId = 0x22000500;

// Builds one line of the unit table for a trap. Only the id, the type in the third column and the
// flags in the third column from the end vary. The closing newline lets several rows be joined
// straight onto the base rows.
std::string trap_row(int32_t id, int32_t type, int flags71) {
    return std::to_string(id) + " 0 " + std::to_string(type) + " 1 0 1 0 0 0 0 1 2 3 4 0 0 0 0 0 " +
           std::to_string(flags71) + " 0 0\n";
}

// Builds a skill record by byte offset: the skill id at 0, the kind at 28, and whatever a test
// adds. Setters copy raw bytes without a bounds check, so offset plus width must stay inside the
// array. They return an lvalue reference even on a temporary, so a chained record that is to
// outlive its statement has to be copied or moved into a variable.
struct record_t {
    record_copy_t r;
    explicit record_t(int32_t kind) {
        put32(0, kSkillId);
        put32(28, kind);
    }
    record_t& put32(size_t at, int32_t v) {
        std::memcpy(r.bytes.data() + at, &v, 4);
        return *this;
    }
    record_t& putf(size_t at, float v) { return put32(at, std::bit_cast<int32_t>(v)); }
    record_t& put16(size_t at, int16_t v) {
        std::memcpy(r.bytes.data() + at, &v, 2);
        return *this;
    }
    record_t& put8(size_t at, int8_t v) {
        std::memcpy(r.bytes.data() + at, &v, 1);
        return *this;
    }
};

// Shared by the tests and number_source, which is installed as a plain function pointer and so
// cannot capture the fixture. SetUp empties it, or weights from one test would reach the next.
std::map<uint32_t, double>& numbers() {
    static std::map<uint32_t, double> values;
    return values;
}
double number_source(uint32_t n, double fallback) {
    const auto it = numbers().find(n);
    return it == numbers().end() ? fallback : it->second;
}

class TrapLayers : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        data.write("btText", battletest::document(R"({"2": {"77": "LAID <unit>"}})"));
        btText::reset();
        numbers().clear();
        number_hook.emplace(&data::set_config_number_source, &number_source);
        *battle().spawner.unit_id_counter = 0x1000;
    }
    // The number hook goes first, while the fixture is still whole, and the base teardown runs
    // last because SetUp ran it first.
    void TearDown() override {
        number_hook.reset();
        btParam::replace_table(nullptr);
        btText::reset();
        RuleFloorFixture::TearDown();
    }
    // Adds to the base rows instead of replacing them. Comparing the three rows shows the flag
    // bits in use: 0x04 is the NPC's trap flag and 0x01 makes a trap start unlit, so kUnlit with
    // 0x05 has both.
    std::string unit_rows() const override {
        return RuleFloorFixture::unit_rows() + trap_row(kLit, 4, 0) + trap_row(kUnlit, 4, 0x05) +
               trap_row(kLitFlagged, 4, 0x04);
    }
    // The candidate list of kind 59: one trap at weight 1.
    void candidates(int32_t trap) {
        // Candidates come as pairs of neighbouring ids: the trap at 199 in the config source, its
        // weight at 200 in numbers(). A second candidate takes 201 and 202.
        config.values[199] = trap;
        numbers()[200] = 1.0;
    }
    // A 7 x 7 room with walls round it and an NPC in its middle.
    std::shared_ptr<test_unit> room_npc() {
        floor({"#########", "#0000000#", "#0000000#", "#0000000#", "#0000000#", "#0000000#", "#0000000#",
               "#0000000#", "#########"});
        // Walkable cells run from 1 to 7 on both axes, so (4, 4) is the centre. distance() has
        // this cell written into it, and moving the NPC would break the ring checks.
        auto npc = plain(kEnemySide, 4, 4);
        (void)npc->ai();
        return npc;
    }
    // The execution lives on the heap so that the addresses passed to make_action stay the same
    // when this struct is handed back, and so that the tests can still read its suborders.
    struct run_t {
        std::unique_ptr<execution_t> exec;
        bool result = false;
    };
    // Makes the action from the record and calls before_compute alone; compute and apply are not
    // run. A missing hook is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value, and the result then stays false.
    run_t run(const std::shared_ptr<unit_t>& actor, const record_t& record,
              std::vector<horizontal_t<int32_t>> aim = {}) {
        run_t out;
        out.exec = std::make_unique<execution_t>(actor, info::skillinf_t{});
        out.exec->act.aim_cells = std::move(aim);
        action_ptr action;
        make_action(action, &out.exec->act, &out.exec->actor, &out.exec->ids, &out.exec->use, record.r.view(), {});
        auto* hook = dynamic_cast<has_global_before_compute_t*>(action.get());
        EXPECT_NE(hook, nullptr);
        exec_locals_t locals;
        out.result = hook && hook->before_compute(locals);
        return out;
    }
    struct laid_t {
        int32_t x, y, info;
        bool lit;
        friend bool operator==(const laid_t&, const laid_t&) = default;
    };
    // Reads back the traps now on the floor, passing over other lower objects. A trap is lit when
    // it is not extended. Sorting by row, column and id makes two lists comparable whatever order
    // the traps were laid in.
    std::vector<laid_t> laid() {
        std::vector<laid_t> out;
        battle().lowers.refresh();
        for (const auto& e : battle().lowers.entries())
            if (const auto* t = dynamic_cast<const unit::ltrap_t*>(e.object.get())) {
                const unit::rect_t a = t->area();
                out.push_back({a.x0, a.z0, t->info_id(), !t->extended});
            }
        std::sort(out.begin(), out.end(), [](const laid_t& a, const laid_t& b) {
            return std::tie(a.y, a.x, a.info) < std::tie(b.y, b.x, b.info);
        });
        return out;
    }
    void clear_traps() {
        // Walks a copy of the entries, because removing an object may change the list being
        // iterated.
        for (const auto& e : std::vector(battle().lowers.entries())) (void)battle().lowers.remove_object(e.object->id());
    }
    template <class T> static size_t count(const act::action_t& act) {
        return static_cast<size_t>(std::count_if(act.suborders.begin(), act.suborders.end(),
                                                 [](const auto& so) { return dynamic_cast<const T*>(so.get()); }));
    }
    // Counts a diagonal step as one, so ring 1 has 8 cells and ring 2 has 16.
    static int32_t distance(const laid_t& t) { return std::max(std::abs(t.x - 4), std::abs(t.y - 4)); }

    dunvel::testing::fake_config_source config;
    std::optional<dunvel::scoped_hook> number_hook;
};

TEST_F(TrapLayers, RingCountsKeepTheirRingsAndTheNextRingTakesTheInnerCells) {
    auto npc = room_npc();
    candidates(kLit);
    // The byte at 36 and the float at 52 belong to ring 1, those at 37 and 56 to ring 2. The 77 at
    // 34 is the text number written in SetUp.
    run_t two = run(npc, record_t(59).put8(36, 2).putf(52, 1.0f).put16(34, 77));
    ASSERT_TRUE(two.result);
    const std::vector<laid_t> first = laid();
    ASSERT_EQ(first.size(), 2u);
    for (const laid_t& t : first) EXPECT_EQ(distance(t), 1);
    EXPECT_EQ(count<act::discard_object_t<4>>(two.exec->act), 1u);
    EXPECT_EQ(count<act::show_log_t<5>>(two.exec->act), 1u);

    clear_traps();
    // Ring 2 alone reaches every cell up to distance 2: all 24 get a trap.
    (void)run(npc, record_t(59).put8(37, 100).putf(56, 1.0f));
    // The count of 100 is more than the cells can take: a 5 x 5 square less the NPC's own cell
    // leaves 24, and 8 of them are at distance 1.
    const std::vector<laid_t> second = laid();
    EXPECT_EQ(second.size(), 24u);
    EXPECT_EQ(std::count_if(second.begin(), second.end(), [](const laid_t& t) { return distance(t) == 1; }), 8);
}

TEST_F(TrapLayers, RingsRepeatWhileTheControllerStandsStillAndNeedACandidate) {
    auto npc = room_npc();
    const record_t record = std::move(record_t(59).put8(36, 3).put8(37, 4).putf(52, 0.5f).putf(56, 0.7f).put16(34, 77));
    const uint64_t state = npc->ai().rng.state();
    run_t none = run(npc, record);
    EXPECT_TRUE(none.result);
    EXPECT_TRUE(laid().empty()) << "no candidate at id 199";
    EXPECT_TRUE(none.exec->act.suborders.empty()) << "and nothing logged";

    config.values[199] = kLit;
    numbers()[200] = 1.0;
    config.values[201] = kUnlit;
    numbers()[202] = 3.0;
    (void)run(npc, record);
    const std::vector<laid_t> first = laid();
    // Without this check two empty runs would compare equal and prove nothing.
    ASSERT_FALSE(first.empty());
    // The second run has to start from the same bare floor, or occupied cells could change its
    // outcome.
    clear_traps();
    (void)run(npc, record);
    EXPECT_EQ(laid(), first);
    EXPECT_EQ(npc->ai().rng.state(), state) << "the stored stream does not move";
    for (const laid_t& t : first) EXPECT_EQ(t.lit, t.info == kLit) << "ring traps start as their record says";
}

TEST_F(TrapLayers, RoomBatchesRoundHalfToEvenAndStillLogWhenEmpty) {
    auto npc = room_npc();
    const uint64_t floor_state = battle().generators.trap.state();
    // Neither share is written at 52 or 56, so no trap is laid, yet the discard and the log still
    // appear. Kind 59 without a candidate adds neither.
    run_t empty = run(npc, record_t(63).put32(32, kLit).put32(36, 77));
    EXPECT_TRUE(empty.result);
    EXPECT_TRUE(laid().empty());
    EXPECT_EQ(count<act::discard_object_t<4>>(empty.exec->act), 1u);
    EXPECT_EQ(count<act::show_log_t<5>>(empty.exec->act), 1u);
    EXPECT_NE(battle().generators.trap.state(), floor_state) << "the floor stream moved one step";

    // 49 room cells: 49 x 0.5 = 24.5 -> 24 lit; 49 x (1.5 / 49) = 1.5 -> 2 unlit.
    (void)run(npc, record_t(63).put32(32, kUnlit).putf(52, 0.5f).putf(56, 1.5f / 49.0f));
    const std::vector<laid_t> traps = laid();
    // The two ties tell the rounding apart: half up would give 25 and 2, cutting off 24 and 1,
    // half to even gives 24 and 2. The first batch is lit although kUnlit starts unlit.
    EXPECT_EQ(std::count_if(traps.begin(), traps.end(), [](const laid_t& t) { return t.lit; }), 24);
    EXPECT_EQ(std::count_if(traps.begin(), traps.end(), [](const laid_t& t) { return !t.lit; }), 2);
}

TEST_F(TrapLayers, DeliverableTrapsCoverAQuarterOfTheRoomCellsByDefault) {
    // The key 570426624 is kSkillId, 0x22000500, in decimal, and 92 is kLit. Changing either
    // constant means changing this text too.
    data.write("btParam", battletest::document(R"({"570426624": {"deliverable": [{"1": 92}]}})"));
    btParam::replace_table(nullptr);
    auto npc = room_npc();
    run_t made = run(npc, record_t(66));
    EXPECT_TRUE(made.result);
    EXPECT_EQ(laid().size(), 12u) << "49 cells x 0.25, rounded down";
    EXPECT_EQ(npc->ai().trap_serial, 1) << "the use is counted";

    auto valet = plain(kValetSide, 2, 2);
    EXPECT_FALSE(run(valet, record_t(66)).result) << "a party unit lays nothing";
}

TEST_F(TrapLayers, EffectTrapsAreLitInsideTheActorsRoomOnly) {
    auto npc = room_npc();
    // One aimed cell is in the room, the other is the wall corner. Using kUnlit shows that the
    // light at (2, 2) comes from the action and not from the trap's record.
    run_t made = run(npc, record_t(90).put32(32, kUnlit).put32(36, 77), {{2, 2}, {0, 0}});
    EXPECT_TRUE(made.result);
    const std::vector<laid_t> traps = laid();
    ASSERT_EQ(traps.size(), 2u);
    EXPECT_EQ(traps[0], (laid_t{0, 0, kUnlit, false}));
    EXPECT_EQ(traps[1], (laid_t{2, 2, kUnlit, true}));
    EXPECT_EQ(count<act::show_log_t<5>>(made.exec->act), 1u);
}

TEST_F(TrapLayers, RoomCellsCountEveryWalkableCellAndListOnlyTheFreeOnes) {
    room_npc();
    trap_at(2, 1, kLit);
    // Both calls get a fresh generator with the same seed, so they differ in the filter alone. The
    // filtered list loses one cell, the trap's, so the cell the NPC stands on is still listed.
    const room_cells_t all = collect_room_cells(battle(), rng64_t{7}, false);
    const room_cells_t filtered = collect_room_cells(battle(), rng64_t{7}, true);
    EXPECT_EQ(all.total, 49);
    EXPECT_EQ(all.cells.size(), 49u);
    EXPECT_EQ(filtered.total, 49);
    EXPECT_EQ(filtered.cells.size(), 48u) << "the object's cell counts but is not listed";
    EXPECT_EQ(collect_room_cells(battle(), rng64_t{7}, true).cells, filtered.cells) << "the same state, the same shuffle";
}

TEST_F(TrapLayers, TheVerdictOfKind59FollowsTheFlaggedTrapsAndTheMode) {
    auto npc = room_npc();
    const record_t passive = record_t(59), eager = std::move(record_t(59).put16(32, 1));
    // Gives the passive verdict first and the eager one second, worked out anew at each call so
    // that it sees the traps placed since.
    const auto verdicts = [&] {
        return std::pair{fitness_add_trap(*npc, *npc, passive.r.view(), 0), fitness_add_trap(*npc, *npc, eager.r.view(), 0)};
    };
    EXPECT_EQ(verdicts(), (std::pair{2, 0})) << "no flagged trap";
    auto unlit = trap_at(1, 1, kUnlit);
    // Put out by hand, so that the flagged trap is unlit for certain. The kLit trap placed next
    // burns but has no flag, and must not count.
    unlit->extended = true;
    trap_at(1, 2, kLit);
    EXPECT_EQ(verdicts(), (std::pair{0, 2})) << "flagged traps, none lit";
    trap_at(1, 3, kLitFlagged);
    EXPECT_EQ(verdicts(), (std::pair{2, 0})) << "a lit flagged trap";
}

}  // namespace trap_layers_test
