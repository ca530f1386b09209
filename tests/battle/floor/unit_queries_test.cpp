/*
 * Checks what a battle answers about its units: who is in the party and alive, which exit is
 * picked, which cells are exits and how config values are scaled. The fixture writes a unit table
 * of a few kinds, and its helpers put units and traps straight into the battle's collections. Some
 * answers are cached, so the caches are reset before and after each test, and two tests check how
 * long a kept answer lasts. The party refers to units without keeping them alive; the battle's
 * units map does that.
 */
#include "unit_test_kind.h"

#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "engine/hook_slot.h"
#include "klib/kdl_writer.h"

#include <cmath>
#include <limits>
#include <string>

namespace unittest {
namespace {

constexpr int32_t kExitTrap = 60;    // type 3, sub-kind 2
constexpr int32_t kOtherTrap = 61;   // type 3, sub-kind 1
constexpr int32_t kTalker = 62;      // interaction flag
constexpr int32_t kStairs = 0x3F7, kStairs2 = 0x3F8;

int32_t g_summons = 0;
// Reads a global because the hook is given a plain function, which cannot carry a count of its
// own.
int32_t count_summons() { return g_summons; }

class UnitQueries : public UnitFixture {
protected:
    void SetUp() override {
        UnitFixture::SetUp();
        // The table lists seven kinds and must be written before reload(), so that lookups find
        // them. A test that needs another kind has to add its row here.
        data.write("btUnit", datatest::fld_file(std::string(datatest::kUnitFields) + unit_row(kSmall, 1, 0, 0) +
                                                unit_row(kFixedHp, 1, 0x02, 0x02) + row(kExitTrap, 3, 2) +
                                                row(kOtherTrap, 3, 1) + row(kTalker, 1, 0, 0x20) +
                                                row(kStairs, 4, 0) + row(kStairs2, 4, 0)));
        reload();
        data::reset_game_data();
        reset_query_caches();
    }
    void TearDown() override {
        reset_query_caches();
        // ScaledValues writes its own btDifficulty, so the table is marked for another read and
        // its multiplier does not stay loaded for later tests.
        info::difficulty_table().request_reload();
        UnitFixture::TearDown();
    }
    // id, type, sub-kind (byte 20) and flag byte 70 of a one-cell row.
    static std::string row(int32_t id, int32_t type, int32_t sub_kind, int c = 0) {
        return std::to_string(id) + " 0 " + std::to_string(type) + " 1 " + std::to_string(sub_kind) +
               " 0 0 0 0 0  0 0 0 0 0  0  0 0 " + std::to_string(c) + " 0 0 0\n";
    }
    // Enters the unit in three places: the battle's map, which keeps it alive, the party's
    // register under valet_id with number as its place, and the party list.
    std::shared_ptr<test_unit> member(int32_t valet_id, double hp, uint32_t number) {
        auto u = make(kSmall, 0, 0, 0x02, &battle());
        u->hp_value = hp;
        battle().units[static_cast<int32_t>(u->id())] = u;
        battle().party.register_unit(u, {number, 0}, valet_id);
        battle().party.list.push_back(u);
        return u;
    }
    std::shared_ptr<player_unit_t> player(int32_t info_id = kSmall, int32_t x = 0, int32_t z = 0) {
        auto p = std::make_shared<player_unit_t>(
            make_unit_init(&battle(), counter, info::find_unitinf(info_id), x, z, 4, 0x01, {1, 2, 3, 4}));
        // The player goes into the units map alone, without a register entry or a place in the
        // party list.
        battle().units[static_cast<int32_t>(p->id())] = p;
        return p;
    }
    std::shared_ptr<unit::ltrap_t> trap(int32_t x, int32_t z, int32_t kind, int32_t info_id = kExitTrap) {
        unit::ltrap_init_t init;
        init.system = &battle();
        init.id = take_object_id(counter);
        init.info = info::find_unitinf(info_id);
        init.x = x;
        init.z = z;
        // For exit traps this number is the exit kind that the search ranks; the stairs are placed
        // with 0.
        init.number = kind;
        auto t = std::make_shared<unit::ltrap_t>(init);
        battle().lowers.insert(t);
        return t;
    }
    void configure(const std::map<uint32_t, double>& values) {
        auto doc = kdl::writer_t::new_list_document();
        // Entry numbers are list positions, so gaps up to the highest key are filled with nil.
        // values must not be empty, since rbegin() of an empty map cannot be dereferenced.
        for (uint32_t n = 0; n <= values.rbegin()->first; ++n) {
            const auto it = values.find(n);
            if (it == values.end()) doc.put_nil();
            else doc.put_f64(it->second);
        }
        std::vector<uint8_t> bytes;
        doc.finish(bytes);
        data.write("btConfig", bytes);
        btConfig::unload();
    }
};

TEST_F(UnitQueries, ExistenceCountsAndCollections) {
    auto a = member(7, 10.0, 1);
    auto b = member(8, 0.5, 2);
    EXPECT_TRUE(battle().party.unit_exists(7, true));
    // A unit counts as living from 1 hit point up, so 0.5 is dead.
    EXPECT_FALSE(battle().party.unit_exists(8, true));
    EXPECT_TRUE(battle().party.unit_exists(8, false)) << "dead but still referenced";
    EXPECT_FALSE(battle().party.unit_exists(0, false));
    EXPECT_FALSE(battle().party.unit_exists(9, false));
    EXPECT_EQ(battle().party.find_party_member(8, false), b);
    EXPECT_EQ(battle().party.find_party_member(8, true), nullptr);
    EXPECT_EQ(battle().party.count_living_party(), 1);
    EXPECT_EQ(battle().party.collect_units(true), (std::vector<std::shared_ptr<unit_t>>{a}));
    EXPECT_EQ(battle().party.collect_units(false), (std::vector<std::shared_ptr<unit_t>>{a, b}));
    EXPECT_EQ(battle().party.first_living_member(), a);

    a->hp_value = 0.0;
    EXPECT_FALSE(battle().party.any_living_unit());
    EXPECT_TRUE(battle().party.has_party_member(false));
    EXPECT_EQ(battle().party.first_living_member(), nullptr) << "no living member and no player";

    battle().units.erase(static_cast<int32_t>(b->id()));
    // With the map entry gone, this local pointer is the last owner; without the reset the unit
    // would still be found.
    b.reset();
    EXPECT_FALSE(battle().party.unit_exists(8, false)) << "destroyed";
}

TEST_F(UnitQueries, ChainPositions) {
    auto p = player();
    auto a = member(7, 10.0, 4);
    auto stranger = make(kSmall, 0, 0, 0x100, &battle());
    // Has the party's side byte but is not registered, so it gets the same position as the
    // stranger.
    auto loose = make(kSmall, 0, 0, 0x02, &battle());
    EXPECT_EQ(battle().party.chain_position(*p), (party_key_t{0xFFFFFFFFu, 0}));
    EXPECT_EQ(battle().party.chain_position(*a), (party_key_t{4, 0}));
    EXPECT_EQ(battle().party.chain_position(*stranger), (party_key_t{0x7FFFFFFF, 0}));
    EXPECT_EQ(battle().party.chain_position(*loose), (party_key_t{0x7FFFFFFF, 0}));
}

TEST_F(UnitQueries, LivingPartyLooksFromTheBackAndDropsTheDead) {
    auto a = member(1, 10.0, 1);
    auto b = member(2, 0.0, 2);
    auto c = member(3, 0.9, 3);
    // More than a question: it walks from the back, removes dead members and stops at the first
    // living one. Here c with 0.9 and b with 0 go, and a stays.
    EXPECT_TRUE(battle().party.has_living_party_unit());
    EXPECT_EQ(battle().party.list.size(), 1u) << "the two dead members at the back are gone";
    a->hp_value = 0.0;
    EXPECT_FALSE(battle().party.has_living_party_unit());
    EXPECT_TRUE(battle().party.list.empty());
}

// Of two Next exits the second is taken, at x 1, but a Next does not replace a Skip found before
// it. Rescue and the unknown 0x12345 are not picked at all and leave the empty answer, kind 0 and
// x -1.
TEST_F(UnitQueries, ExitSearchRanksRetreatOverSkipOverNext) {
    struct Case {
        std::vector<int32_t> kinds;  // one trap each, at x = its position in the list
        int32_t want_kind;
        int32_t want_x;
    };
    const Case cases[] = {
        {{kExitNext}, kExitNext, 0},
        {{kExitNext, kExitSkip}, kExitSkip, 1},
        {{kExitSkip, kExitNext}, kExitSkip, 0},
        {{kExitNext, kExitNext}, kExitNext, 1},
        {{kExitSkip, kExitRetreat, kExitNext}, kExitRetreat, 1},
        {{kExitExit, kExitExit2}, kExitExit, 0},
        {{kExitRescue}, 0, -1},
        {{0x12345}, 0, -1},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh index, or the traps of the cases before it would still be found.
        battle().lowers = lower_index_t();
        for (size_t i = 0; i < c.kinds.size(); ++i) trap(static_cast<int32_t>(i), 3, c.kinds[i]);
        // Its Retreat number would outrank a Skip or a Next if the search went by the number
        // alone.
        trap(9, 9, kExitRetreat, kOtherTrap);  // not an exit object: sub-kind 1
        const exit_record_t found = battle().floor.find_exit_default();
        EXPECT_EQ(found.kind, c.want_kind) << c.kinds.size();
        EXPECT_EQ(found.x, c.want_x);
        if (c.want_kind != 0) {
            EXPECT_EQ(found.y, 3);
            EXPECT_EQ(found.dir, 4);
        }
    }
}

TEST_F(UnitQueries, ScaledValues) {
    info::difficulty_table().request_reload();
    data.write("btDifficulty", datatest::fld_file(
        // The multiplier 1.5 as the two words of a double.
        "key:i32 multiplier_low:u32 multiplier_high:u32 :pad[180] rule_flags:u32\n0 0 0x3FF80000 0\n"));
    // Entries 49 and 51 are values to scale. The others are factors: 52 for a living party, 56 at
    // stage 0, 59 at stage 1. Entry 51 at stage 0 gives 1.5 x 7 x 2 x 3 = 63; at stage 1 it gives
    // 1.5 x 7 x 2 x 0.5 = 10.5, rounded to 11.
    configure({{49, 10.0}, {51, 7.0}, {52, 2.0}, {56, 3.0}, {59, 0.5}});
    auto& b = battle();
    auto a = member(1, 10.0, 1);
    const struct {
        int32_t stage;
        bool living;
        uint32_t number;
        int32_t want;
    } cases[] = {
        {-1, true, 49, 15},  // 1.5 x 10, never the party factor
        {-1, true, 51, 21},  // 1.5 x 7 x 2
        {-1, false, 51, 11}, // floor(10.5 + 0.5)
        {0, true, 51, 63},   // x 3
        {1, true, 51, 11},   // x 0.5: floor(10.5 + 0.5)
        {-1, true, 99, 3},   // an absent entry reads 1: 1.5 x 2
    };
    for (const auto& c : cases) {
        b.stages.scale_stage = c.stage;
        a->hp_value = c.living ? 10.0 : 0.0;
        // Filled again each round, because a check for living members can remove a dead one from
        // the list.
        b.party.list = {a};
        EXPECT_EQ(b.floor.scaled_config(c.number), c.want) << c.number << " stage " << c.stage;
    }
    b.stages.scale_stage = -1;
    b.party.list = {a};
    a->hp_value = 10.0;
    EXPECT_EQ(b.floor.scaled_one(), 3);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double in;
        int32_t out;
    } conversions[] = {{1.9, 1}, {-1.9, -1}, {2147483647.9, 2147483647}, {-2147483648.9, INT32_MIN},
                       {2147483648.0, INT32_MIN}, {-2147483649.0, INT32_MIN}, {nan, INT32_MIN}, {1e300, INT32_MIN}};
    // Fractions are cut toward zero, so 2147483647.9 still fits. NaN and values out of range give
    // INT32_MIN, where a plain C++ cast would be undefined.
    for (const auto& c : conversions) EXPECT_EQ(to_int32(c.in), c.out) << c.in;
}

TEST_F(UnitQueries, FixedObjectAndExitCells) {
    const uint32_t old_w = stratum::floor_width, old_h = stratum::floor_height;
    // Cells are numbered z x width + x. At width 10 the unit at (3, 2) is cell 23, and the stairs
    // at (7, 1) and (2, 4) are cells 17 and 42.
    stratum::set_floor_size(10, 10);
    auto fixed = make(kFixedHp, 3, 2, 0x100, &battle());
    battle().units[static_cast<int32_t>(fixed->id())] = fixed;
    auto plain = make(kSmall, 5, 5, 0x100, &battle());
    battle().units[static_cast<int32_t>(plain->id())] = plain;
    EXPECT_EQ(battle().floor.fixed_object_cells(), (std::vector<int32_t>{23}));

    trap(7, 1, 0, kStairs);
    trap(2, 4, 0, kStairs2);
    // An exit for find_exit_default(), but not of type 4 like the stairs, so its cell 55 is not
    // listed.
    trap(5, 5, 0, kExitTrap);
    EXPECT_EQ(battle().floor.exit_cells(), (std::vector<int32_t>{17, 42}));
    const struct {
        h_rect_t<int> rect;
        bool want;
    } cases[] = {{{7, 1, 8, 2}, true},   {{6, 0, 7, 9}, false}, {{0, 3, 3, 5}, true},
                 {{5, 5, 6, 6}, false},  {{3, 3, 3, 9}, false}, {{-5, -5, 1, 1}, false}};
    // Rectangles are half open: {6, 0, 7, 9} stops before x 7 and misses (7, 1), while {0, 3, 3,
    // 5} reaches (2, 4). One without width covers nothing, and one may reach past the floor's
    // edge.
    for (const auto& c : cases)
        EXPECT_EQ(battle().floor.covers_exit_cell(c.rect), c.want) << c.rect.x0 << "," << c.rect.y0;
    // The list is kept until discarded.
    trap(0, 0, 0, kStairs);
    EXPECT_FALSE(battle().floor.covers_exit_cell({0, 0, 1, 1}));
    battle().floor_caches.exit_cells_cache.reset();
    EXPECT_TRUE(battle().floor.covers_exit_cell({0, 0, 1, 1}));
    // The floor size is global and put back by hand. An ASSERT added above could return early and
    // leave 10 x 10 for later tests.
    stratum::set_floor_size(old_w, old_h);
}

TEST_F(UnitQueries, CountRecordFollowsTheSummonGeneration) {
    const dunvel::scoped_hook summon_counter_hook(&set_summon_counter, &count_summons);
    g_summons = 3;
    const auto first = battle().party.cached_count_record();
    EXPECT_EQ(first->count, 3);
    g_summons = 4;
    EXPECT_EQ(battle().party.cached_count_record(), first) << "same generation: not counted again";
    ++summon_generation();
    const auto second = battle().party.cached_count_record();
    EXPECT_EQ(second->count, 4);
    // A new generation forces a recount, but an equal count keeps the old record, so a changed
    // pointer means a changed count.
    ++summon_generation();
    EXPECT_EQ(battle().party.cached_count_record(), second) << "same count: the shared record stays";
}

TEST_F(UnitQueries, PlayerInteractions) {
    EXPECT_TRUE(battle().party.player_interactions(16).empty()) << "no player";
    auto p = player(kTalker);
    EXPECT_EQ(battle().party.player_interactions(16), (std::vector<interaction_t>{{kTalker, 0, 16}}));
    // The first player must leave the map before the second enters it, or the query could still
    // find the one with the interaction flag.
    battle().units.clear();
    p.reset();
    auto q = player(kSmall);
    EXPECT_TRUE(battle().party.player_interactions(16).empty()) << "no interaction flag";
}

}  // namespace
}  // namespace unittest
