/*
 * Exercises how enemies get onto a floor, from the weighted race list to the finished unit and its
 * actor on the screen. The fixture writes small data tables, makes the caches load them, and sets
 * up a battle on a map of four rooms; a recording screen stands in for the real one, so placement
 * commands and steps can be read back. Batch calls such as add_initial_enemies pick race, cell and
 * mutation themselves, while add_enemy takes them as arguments. Race list, units and generators
 * persist inside the battle, so tests that run several batches clear or rebuild what would carry
 * over.
 */
#include "unit_kinds_fixture.h"

#include "battle/floor/enemy_spawn.h"
#include "battle/floor/floor_setup.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit_controllers.h"
#include "support/ascii_map.h"

#include <cmath>

namespace unittest {
namespace {

using dunvel::testing::recording_screen;

constexpr int32_t kMutantKind = 80;   // has a mutant form: kFormKind
constexpr int32_t kFormKind = 81;
constexpr int32_t kLoopA = 82;        // forms naming each other
constexpr int32_t kLoopB = 83;
constexpr int32_t kSleeper = 84;      // sleeps disguised as one of kinds 44 to 44
constexpr int32_t kCompanionKind = 85;  // type 2
constexpr int32_t kAllyKind = 86;     // preloads two figures

// Floors: 1005 races 62 and 44 weighing 3 and 1; 1006 no races; 1007 race 62
// alone; 1008 the sleeper; 1009 the mutant kind.
constexpr const char* kFloorLayout =
    "serial:i32 level:i32 stage:i32 no:u16 kind:u8 names:u8 :pad[4] field:text[72] b92:u8 b93:u8 min:i8 max:i8 "
    ":pad[4] w1:f32 w2:f32 w3:f32 w4:f32 w5:f32 w6:f32 w7:f32 w8:f32 w9:f32 w10:f32 w11:f32 w12:f32 w13:f32 "
    "w14:f32 w15:f32 w16:f32 wflags:u8 :pad[3]\n";
// The row keyed by INT32_MIN holds race ids in the weight columns: w1 stands for 62, w2 for 44, w3
// for 84, w4 for 80. The other rows give the weights for those columns, so a new race needs its id
// up there and its weight in the floor's row.
constexpr const char* kFloorRows = R"(
    -2147483648 0 0 0 0 0 "" 0 0 0 0  62 44 84 80 0 0 0 0 0 0 0 0 0 0 0 0  0
    1005 10 0 1 0 0 "F" 0 0 3 3  3 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0  0
    1006 10 0 1 0 0 "F" 0 0 2 2  0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0  0
    1007 10 0 1 0 0 "F" 0 0 2 5  1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0  0
    1008 10 0 1 0 0 "F" 0 0 1 1  0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0  0
    1009 10 0 1 0 0 "F" 0 0 1 1  0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0  0
)";
// Enemy bands {12, +2}, {99, +5}; party-side bands {12, +20}.
constexpr const char* kDifficultyLayout =
    "key:i32 :pad[24] e0:i16 e1:i16 e2:i16 e3:i16 :pad[16] p0:i16 p1:i16 :pad[20] :pad[116] rule_flags:u32\n";

// Digits are room numbers. The rooms are 3 by 3 cells, at x 1-3, 5-7, 9-11 and 13-15, with z
// running from 1 to 3 in each.
const testsupport::ascii_rows kFourRooms = {
    "#################",
    "#000#111#222#333#",
    "#000#111#222#333#",
    "#000#111#222#333#",
    "#################",
};

class EnemySpawn : public KindFixture {
protected:
    void SetUp() override {
        KindFixture::SetUp();
        data.write("btFloor", datatest::fld_file(std::string(kFloorLayout) + kFloorRows));
        // Read along the layout: key 1, enemy bands up to level 12 for +2 and up to 99 for +5, one
        // party-side band up to 12 for +20, and no rule flags.
        data.write("btDifficulty", datatest::fld_file(std::string(kDifficultyLayout) + "1 12 2 99 5 12 20 0\n"));
        // Both races of floor 1005 get a capture record, which the reserved mutant needs.
        data.write("btCapture", datatest::fld_file("id:i32 result:i32 :pad[20] rate:f32\n 62 0 1\n 44 0 1\n"));
        // The reloads have to be requested before difficultyinf_find and floor below, since those
        // look rows up in these tables and the battle keeps what they return.
        info::floor_table().request_reload();
        info::difficulty_table().request_reload();
        info::capture_table().request_reload();
        write_conditions(true);
        battle().difficulty = difficultyinf_find(1);
        floor(1005, kFourRooms);
    }
    void TearDown() override {
        KindFixture::TearDown();
        // Requested after the base has torn down, so that the floor and capture rows written here
        // are not served to later tests.
        info::floor_table().request_reload();
        info::capture_table().request_reload();
    }
    std::string unit_rows() const override {
        // The last argument 0x02 goes to the three kinds whose passive rows name a form; the form
        // kind 81 has neither.
        return KindFixture::unit_rows() + kind_row(kMutantKind, 1, 0, 10, 0, 0, 0, 0x02) +
               kind_row(kFormKind, 1, 0, 10) + kind_row(kLoopA, 1, 0, 10, 0, 0, 0, 0x02) +
               kind_row(kLoopB, 1, 0, 10, 0, 0, 0, 0x02) + kind_row(kSleeper, 1, 0, 10) +
               kind_row(kCompanionKind, 2, 0, 10) + kind_row(kAllyKind, 1, 0, 10);
    }
    // Kind 49 rows name a mutant form. Kind 80 has two of them, and the tests expect 81, so the
    // first row with 12345 has to be passed over. Row 84 gives the disguise range 44 to 44, and
    // row 86 leaves its second figure unset with INT32_MIN.
    std::string passive_rows() const override {
        return R"(
            # source  level required kind target        second       third a    b    flags
            80        1     0        49   12345         0            0     0    0    0
            80        1     0        49   81            0            0     0    0    0
            82        1     0        49   83            0            0     0    0    0
            83        1     0        49   82            0            0     0    0    0
            84        1     0        84   44            44           0     1    0    0
            86        1     0        41   7             -2147483648  0     0    0    0
            0x24000019 1    0        200  0             0            0     0    0    0
        )";
    }
    // Passing false drops the record 0x24000019, the condition a sleeper needs for its disguise.
    void write_conditions(bool sleeper) {
        data.write("btCondition", datatest::fld_file(std::string(datatest::kConditionFields) +
                                                      (sleeper ? "0x24000005 0 0 0\n0x24000019 0 0 0\n"
                                                               : "0x24000005 0 0 0\n")));
        info::condition_inf_table().request_reload();
    }
    void floor(int32_t serial, const testsupport::ascii_rows& rows) {
        battle().floor_map->map =
            std::make_unique<stratum::implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
        battle().floor_record->serial = serial;
        battle().floor_record->level = 10;
        battle().floor_record->floor_info = floorinf_find(serial);
        // make_race_distributer fills the list just once, so without this clear a new floor would
        // go on drawing the old floor's races. The object and its engine stay, which keeps
        // references to it usable.
        if (battle().spawner.race_distributer) battle().spawner.race_distributer->entries.clear();
    }
    recording_screen& screen() { return *dynamic_cast<recording_screen*>(battle().presentation.screen.get()); }
    std::vector<std::shared_ptr<unit_t>> enemies() {
        std::vector<std::shared_ptr<unit_t>> out;
        // Allied enemies are included, as their byte is nonzero too. The order is that of the
        // units container, and the tests rely on it to find the first placed enemy at index 0.
        for (const auto& [id, unit] : battle().units)
            if (unit->enemy_byte() != 0) out.push_back(unit);
        return out;
    }
    system_t::spawn_t enemy(int32_t kind, horizontal_t<int> cell, int32_t level_mode, int32_t level, bool ally,
                            bool mutant) {
        // The flag after mutant is true here; tests that inspect screen commands call add_enemy
        // directly and pass false for it.
        return battle().spawner.add_enemy(info::find_unitinf(kind), cell, 4, level_mode, level, ally, mutant, true, {},
                                          false, 0);
    }
};

TEST_F(EnemySpawn, TheRaceListComesFromTheFloorColumns) {
    race_distributer_t& races = battle().spawner.make_race_distributer();
    // The heavier race stands last; the range is one less than the total weight.
    ASSERT_EQ(races.entries, (std::vector<distributer_t<void>::entry_t>{{1.0, 44}, {3.0, 62}}));
    EXPECT_EQ(races.high, 3.0);
    EXPECT_EQ(&battle().spawner.make_race_distributer(), &races) << "one distributer, filled once";
    int light = 0;
    constexpr int kDraws = 100000;
    // The range is [0, 3) and race 44 holds [0, 1), so it comes out in a third of the draws, not
    // in the quarter its weight of 1 in 4 suggests.
    for (int i = 0; i < kDraws; ++i) light += races.draw(gameid::RACE_ID{}) == 44;
    EXPECT_NEAR(light / double(kDraws), 1.0 / 3.0, 0.01);

    floor(1007, kFourRooms);
    // The reference taken earlier is still good because floor empties the list without replacing
    // the distributer.
    EXPECT_EQ(races.entries.size(), 0u);
    battle().spawner.make_race_distributer();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(races.draw(gameid::RACE_ID{}), 62) << "weight 1.0: [0, 0) always";

    // No weights: no spawn at all.
    floor(1006, kFourRooms);
    const auto engine = battle().spawner.make_race_distributer().engine;
    EXPECT_TRUE(battle().spawner.make_race_distributer().entries.empty());
    EXPECT_FALSE(battle().spawner.add_initial_enemies(0, 3));
    // A count of 3 takes 9 attempts, one race draw each.
    auto nine = engine;
    // An empty list answers with the fallback, yet the draw still moves the engine, so failed
    // attempts change the later random sequence.
    nine.discard(9);
    EXPECT_EQ(battle().spawner.race_distributer->engine, nine);
    EXPECT_TRUE(battle().spawner.spawn_random_enemies(stratum::no_cell_point, 0, 3, true, 0.0f).empty());
    EXPECT_TRUE(enemies().empty());
    // The number of attempts is 5 plus one and a half times the count, rounded down: 5 + 1 = 6 for
    // one enemy, 5 + 4 = 9 for three.
    EXPECT_EQ(initial_attempts(1), 6);
    EXPECT_EQ(initial_attempts(3), 9);
    EXPECT_EQ(initial_attempts(INT32_MAX), 5 + 3221225470LL) << "counted in 64 bits";
}

TEST_F(EnemySpawn, LevelsAddTheBandAndTheMutantBonus) {
    configure({{113, 5}});
    // A level of INT32_MIN means the floor's own level, here 10, and mode 1 adds the difficulty
    // band. An ally of level 3 gets 3 + 20 = 23, or 28 as a mutant. Sums past INT32_MAX stop
    // there. In the enemy byte, 0x01 is a plain enemy, 0x02 an ally and 0x0C a mutant; an allied
    // mutant has 0x0E, and a hostile mutant does not carry 0x01.
    const struct {
        int32_t mode, level;
        bool ally, mutant;
        int32_t want;
        uint8_t enemy_byte;
    } cases[] = {
        {1, INT32_MIN, false, true, 17, 0x0C},  // floor level 10 + band {12, +2} + 5
        {1, INT32_MIN, false, false, 12, 0x01},
        {0, INT32_MIN, false, false, 10, 0x01},
        {1, 3, true, false, 23, 0x02},          // the party-side band
        {1, 3, true, true, 28, 0x0E},
        {1, 0x7FFFFFFE, false, true, 0x7FFFFFFF, 0x0C},
        {0, -0x7FFFFFFF, false, false, -0x7FFFFFFF, 0x01},
    };
    int32_t x = 1;
    for (const auto& c : cases) {
        const auto made = enemy(kFormKind, {x++, 1}, c.mode, c.level, c.ally, c.mutant);
        ASSERT_TRUE(made.unit);
        EXPECT_EQ(dynamic_cast<enemy_unit_t&>(*made.unit).record().base_level, c.want) << c.level;
        EXPECT_EQ(made.unit->enemy_byte(), c.enemy_byte);
        // The side byte stays 0 even for allies; their allegiance shows in the enemy byte.
        EXPECT_EQ(made.unit->side_byte(), 0);
    }
    // Even with INT32_MIN as the last argument the result stops at -0x7FFFFFFF, one above the
    // value that means no level was given.
    EXPECT_EQ(enemy_level(INT32_MIN, -0x7FFFFFFF, true, INT32_MIN), -0x7FFFFFFF);
    // Beyond the last band nothing is added.
    battle().floor_record->level = 100;
    EXPECT_EQ(dynamic_cast<enemy_unit_t&>(*enemy(kFormKind, {1, 2}, 1, INT32_MIN, false, false).unit).record().base_level,
              100);
}

TEST_F(EnemySpawn, MutantsTakeTheirFormAndAllyEnemiesJoinTheParty) {
    EXPECT_EQ(enemy(kMutantKind, {1, 1}, 0, 1, false, true).unit->info_id(), kFormKind);
    EXPECT_EQ(enemy(kMutantKind, {2, 1}, 0, 1, false, false).unit->info_id(), kMutantKind);
    // Kind 82 leads to 83, whose own form is 82 again; the search must end at 83 instead of going
    // round for ever.
    EXPECT_EQ(enemy(kLoopA, {3, 1}, 0, 1, false, true).unit->info_id(), kLoopB) << "a form leading back stops";

    screen().motion_seconds = 1.5;
    const auto ally =
        battle().spawner.add_enemy(info::find_unitinf(kAllyKind), {5, 1}, 4, 0, 1, true, false, false, {}, false, 0);
    ASSERT_TRUE(ally.unit);
    EXPECT_EQ(battle().spawner.ready_motion_length, 1.5);
    // The party list holds weak pointers, so the entry is locked before it is compared.
    EXPECT_EQ(battle().party.list.back().lock(), ally.unit);
    EXPECT_EQ(std::count(screen().log->commands.begin(), screen().log->commands.end(), "preload 7"), 1)
        << "the unset second race is not preloaded";
    screen().motion_seconds = std::nan("");
    (void)battle().spawner.add_enemy(info::find_unitinf(kAllyKind), {6, 1}, 4, 0, 1, true, false, false, {}, false, 0);
    EXPECT_EQ(battle().spawner.ready_motion_length, 1.5) << "a length that is not a number is ignored";

    // Seeds: the system's words rotated by the cell.
    EXPECT_EQ(cell_seed_words({1, 2, 3, 0x80000000u}, 3, 5), (std::array<uint32_t, 4>{1u << 6, 2u << 3, 3u << 5, 0x80u}));
}

TEST_F(EnemySpawn, ActorsGoWhereTheMomentAsks) {
    const auto completion = std::make_shared<int>(0);
    const auto made = battle().spawner.add_enemy(info::find_unitinf(kEnemy), {1, 1}, 4, 0, 1, false, false, false,
                                                 completion, true, 0);
    EXPECT_EQ(screen().log->commands.back(), "place actor " + std::to_string(made.unit->id()) + " setup");
    const auto& steps = dynamic_cast<recording_screen::chain&>(*made.chain).steps;
    // Guards the size() - 2 index below, which would wrap round on a shorter list.
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[steps.size() - 2].kind, presentation_step_t::fade);
    EXPECT_TRUE(steps[steps.size() - 2].flag);
    EXPECT_EQ(steps[steps.size() - 2].value, -1);
    EXPECT_EQ(steps.back().kind, presentation_step_t::attach);

    // From here on the completion decides how the actor is placed: with one it is waiting, with an
    // empty one it is driven.
    battle().main_state.initialised = 1;
    const auto later = battle().spawner.add_enemy(info::find_unitinf(kEnemy), {2, 1}, 4, 0, 1, false, false, false,
                                                  completion, false, 0);
    EXPECT_EQ(screen().log->commands.back(), "place actor " + std::to_string(later.unit->id()) + " waiting");
    const auto driven =
        battle().spawner.add_enemy(info::find_unitinf(kEnemy), {3, 1}, 4, 0, 1, false, false, false, {}, false, 0);
    EXPECT_EQ(screen().log->commands.back(), "place actor " + std::to_string(driven.unit->id()) + " driven");

    battle().presentation.fade_in_spawned_unit(*driven.unit, completion);
    EXPECT_EQ(screen().steps.back().kind, presentation_step_t::fade_show);
    EXPECT_EQ(screen().steps.back().value, -2);
    EXPECT_EQ(screen().log->commands.back(), "place lane waiting waiting");
    const order_chain_t gauge = screen().make_driven_node();
    update_enemy_gauge(std::dynamic_pointer_cast<enemy_unit_t>(driven.unit), gauge);
    // An empty unit pointer must add no step, which is why the gauge chain still holds exactly one
    // afterwards.
    update_enemy_gauge({}, gauge);
    ASSERT_EQ(dynamic_cast<recording_screen::chain&>(*gauge).steps.size(), 1u);
    EXPECT_EQ(screen().steps.back().kind, presentation_step_t::footer_value);
    EXPECT_EQ(screen().steps.back().x, kEnemy);
}

TEST_F(EnemySpawn, TheCapIsDecidedOncePerBatch) {
    // With 1.0 for this setting the cap equals the number of rooms, so 4 living enemies would
    // block a batch that is not forced.
    configure({{89, 1.0}});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(enemy(kEnemy, {1 + 4 * i, 1}, 0, 1, false, false).unit);
    // Objects with fixed hit points and fallen enemies do not count.
    ASSERT_TRUE(enemy(kFixedEnemy, {3, 3}, 0, 1, false, false).unit);
    // Had the fixed-hit-point enemy counted, there would be 4 and the batch would be refused. A
    // check per unit would have let just one through; checked once, the batch leaves 6 enemies, so
    // the next unforced call returns nothing.
    EXPECT_EQ(battle().spawner.spawn_random_enemies(stratum::no_cell_point, 0, 3, false, 0.0f).size(), 3u)
        << "3 living below 4 rooms: the whole batch";
    EXPECT_TRUE(battle().spawner.spawn_random_enemies(stratum::no_cell_point, 0, 1, false, 0.0f).empty());
    EXPECT_EQ(battle().spawner.spawn_random_enemies(stratum::no_cell_point, 0, 1, true, 0.0f).size(), 1u) << "forced";

    // Near a point: the nearest free cell, facing the point; no actor.
    const auto near = battle().spawner.spawn_random_enemies({6, 2}, 0, 1, true, 0.0f);
    ASSERT_EQ(near.size(), 1u);
    const unit::rect_t area = near[0]->cell_area();
    EXPECT_LE(std::max(std::abs(area.x0 - 6), std::abs(area.z0 - 2)), 1);
    // A unit standing on the point itself has no direction towards it, so its facing is left
    // unchecked.
    if (area.x0 != 6 || area.z0 != 2) {
        EXPECT_EQ(near[0]->dir(), logic::direction_of(float(6 - area.x0), float(2 - area.z0)));
    }
}

TEST_F(EnemySpawn, InitialMutantsByMode) {
    configure({{80, 1.0}});
    // Setting 80 is at 1.0 here, yet mode 1 must not apply it to the second and third enemy; mode
    // 2 below does use it.
    ASSERT_TRUE(battle().spawner.add_initial_enemies(1, 3));
    auto all = enemies();
    ASSERT_EQ(all.size(), 3u);
    // Mode 1: the first placed enemy (the lowest id) and no other.
    EXPECT_EQ(all[0]->enemy_byte(), 0x0C);
    EXPECT_EQ(all[1]->enemy_byte(), 0x01);
    EXPECT_EQ(all[2]->enemy_byte(), 0x01);

    // Cleared so that enemies() reports just the next batch; the earlier units would otherwise
    // spoil the checks.
    battle().units.clear();
    ASSERT_TRUE(battle().spawner.add_initial_enemies(2, 3));
    for (const auto& unit : enemies()) EXPECT_EQ(unit->enemy_byte(), 0x0C) << "80 = 1.0: all";
    battle().units.clear();
    configure({{80, 0.0}});
    ASSERT_TRUE(battle().spawner.add_initial_enemies(2, 3));
    for (const auto& unit : enemies()) EXPECT_EQ(unit->enemy_byte(), 0x01) << "80 = 0: none";

    // The count from the floor: 3 on floor 1005.
    battle().units.clear();
    // A count of INT32_MIN asks for the floor's own number, and the row for 1005 has 3 as both
    // minimum and maximum. An explicit 0 is a real count and places nobody.
    ASSERT_TRUE(battle().spawner.add_initial_enemies(0, INT32_MIN));
    EXPECT_EQ(enemies().size(), 3u);
    EXPECT_FALSE(battle().spawner.add_initial_enemies(0, 0));
}

TEST_F(EnemySpawn, TheFirstInitialEnemyNeverBalancesRooms) {
    const auto relocation = battle().generators.relocation;
    ASSERT_TRUE(battle().spawner.add_initial_enemies(0, 1));
    EXPECT_EQ(battle().generators.relocation, relocation) << "sqrt(0 / 1) draws nothing";
    // A batch of four has later enemies whose chance is above 0, so the relocation generator has
    // to move this time.
    ASSERT_TRUE(battle().spawner.add_initial_enemies(0, 4));
    EXPECT_NE(battle().generators.relocation, relocation);
}

TEST_F(EnemySpawn, ReservedMutantChanceFallsWithTheFloorLevel) {
    // The chance is 1/12 at level 1 and below and 1/6 from level 55 on; 27 levels take 3 off the
    // divisor, giving 1/9 at level 28. Each earlier mutant multiplies by the same fraction again:
    // at level 55 with counter 1 it is 1/6 * 1/6 = 1/36, and at level 1 with counter 2 it is 1/12
    // cubed.
    const struct {
        int32_t level;
        uint32_t counter;
        double want;
    } cases[] = {{1, 0, 1.0 / 12}, {28, 0, 1.0 / 9}, {55, 0, 1.0 / 6}, {100, 0, 1.0 / 6},
                 {-50, 0, 1.0 / 12}, {55, 1, 1.0 / 36}, {1, 2, 1.0 / 1728}};
    for (const auto& c : cases) EXPECT_NEAR(initial_mutant_chance(c.level, c.counter), c.want, 1e-12) << c.level;

    // Sure chance: r = 1. The first defeated kind with a capture record mutates
    // once per batch, raises the batch and the run's counter.
    configure({{118, 1.0}, {119, 1.0}});
    // Both defeated kinds have capture records, so the single mutant counted below comes from the
    // once-per-batch limit and not from a lack of candidates.
    data::int_set_cache_get(data::int_set_section::kill).value = {62, 44};
    battle().switches.mutant_reservation = 1;
    ASSERT_TRUE(battle().spawner.add_initial_enemies(0, 2));
    int mutants = 0;
    for (const auto& unit : enemies()) mutants += unit->enemy_byte() == 0x0C;
    EXPECT_EQ(mutants, 1);
    EXPECT_EQ(enemies().size(), 3u) << "the batch grew by one";
    EXPECT_EQ(data::dungeon_data().parsed()->mutant_counter, 1);
    // The reservation survives the batch; what changes is the run's counter, which lowers the
    // chance for later batches.
    EXPECT_EQ(battle().switches.mutant_reservation, 1);
    EXPECT_FALSE(reserve_mutant()) << "no running battle";
}

TEST_F(EnemySpawn, SleepersDisguiseWhenTheirConditionExists) {
    for (const bool record : {true, false}) {
        write_conditions(record);
        battle().units.clear();
        // Floor 1008 gives weight to the sleeper alone, so the one enemy placed must be kind 84.
        floor(1008, kFourRooms);
        ASSERT_TRUE(battle().spawner.add_initial_enemies(0, 1));
        const auto all = enemies();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0]->kind_has_id(0x24000019), record);
        EXPECT_EQ(all[0]->info_id(), record ? kOther : kSleeper);
        // The disguise replaces the visible kind only; the origin keeps the real one in both
        // rounds.
        EXPECT_EQ(all[0]->origin_info().id(), kSleeper);
    }
}

TEST_F(EnemySpawn, AnyUnitTakesScriptCoordinates) {
    // Script coordinates are shifted by 2 on both axes, so (3, 4) becomes cell (5, 6).
    const int32_t id = battle().spawner.add_any_unit(kEnemy, 3, 4, 2, 7, 0);
    ASSERT_NE(id, 0);
    const auto& unit = battle().units.at(id);
    EXPECT_EQ(unit->cell_area().x0, 5);
    EXPECT_EQ(unit->cell_area().z0, 6);
    EXPECT_EQ(unit->dir(), 2);
    const size_t count = battle().units.size();
    // A refused kind answers 0 and adds no unit: the hero, a type 2 companion, goods, and an id
    // with no unit row.
    for (const int32_t kind : {kHero, kCompanionKind, kGoods, 999})
        EXPECT_EQ(battle().spawner.add_any_unit(kind, 3, 4, 2, 7, 0), 0) << kind;
    EXPECT_EQ(battle().units.size(), count);
    EXPECT_EQ(add_any_unit_script(kEnemy, 3, 4, 2, 7, 0), 0) << "no running battle";
}

TEST_F(EnemySpawn, TheSameFloorGivesTheSameEnemies) {
    const auto run = [&] {
        // Dropping the system discards the generators along with the units, so both runs begin at
        // the same random state. Difficulty and floor belonged to the old battle and must be set
        // again.
        system.reset();
        battle().difficulty = difficultyinf_find(1);
        floor(1005, kFourRooms);
        EXPECT_TRUE(battle().spawner.add_initial_enemies(0, 5));
        // The seed state is part of the record, so a difference in a unit's generator shows even
        // when kind, level and cell agree.
        std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, uint64_t>> seen;
        for (const auto& unit : enemies())
            seen.emplace_back(unit->info_id(), unit->level(), unit->cell_area().x0, unit->cell_area().z0,
                              unit->seeds().state());
        return seen;
    };
    const auto first = run();
    // Without this check two empty runs would also compare as equal.
    EXPECT_EQ(first.size(), 5u);
    EXPECT_EQ(run(), first);
}

}  // namespace
}  // namespace unittest
