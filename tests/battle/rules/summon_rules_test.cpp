// The summon spawners: the HP, shake and sound values, the group's anchor,
// the records of a spawn, the source's place after every ending and the
// spawns' repeatability.
#include "rule_floor.h"

#include "battle/exec/rule_executor.h"
#include "battle/floor/enemy_unit.h"
#include "battle/rules/summon_rules.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_units.h"
#include "support/recording_screen.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

namespace summon_rules_test {

using namespace ruletest;

constexpr int32_t kHuge = 95;             // a 3 x 3 unit kind
constexpr int32_t kSplitRow = 0x30000020;  // a passive row with the sound number 7

class Summons : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        // The extra row is appended to the base's passives, and the reload request makes the table
        // take it in. Its sound number 7 is what the group spawn test expects back as "sc007".
        data.write("btPassive", datatest::fld_file(rule_passives() + "0x30000020 1 0 49 62 7 0 0.5 0 0 0\n"));
        info::passive_inf_table().request_reload();
        // added_units() is shared by the tests and is cleared on both sides of each one; spawned()
        // could otherwise return units of an earlier test that are still alive.
        added_units().clear();
    }
    void TearDown() override {
        added_units().clear();
        RuleFloorFixture::TearDown();
    }
    std::string unit_rows() const override { return RuleFloorFixture::unit_rows() + unit_row(kHuge, 3, 0, 0); }

    // One command's records around a hit source.
    struct hit_t {
        // Keeps a pointer to the subject inside exec's action, with level 2 marking a hit. Spawns
        // append further subjects to the same container while the tests go on reading this one, so
        // its elements must not move when it grows. A copy of a hit_t would still point into the
        // original.
        hit_t(const std::shared_ptr<unit_t>& actor, const std::shared_ptr<unit_t>& source)
            : exec(actor, info::skillinf_t{}), target(source), subject(&emplace_subject(exec.act.subjects, *source)) {
            subject->level = 2;
        }
        // Must stay ahead of subject: members are initialised in declaration order, and subject is
        // taken from exec.act.
        execution_t exec;
        actor_state_t target;
        act::subject_t* subject;
    };

    template <class T> static std::vector<const T*> suborders_of(const act::action_t& act) {
        std::vector<const T*> found;
        for (const auto& so : act.suborders)
            if (const auto* t = dynamic_cast<const T*>(so.get())) found.push_back(t);
        return found;
    }
    // The list holds weak pointers, so units already destroyed drop out, as do units of other
    // types. The order is that of the list, which the group test relies on for made[0].
    std::vector<std::shared_ptr<unit::enemy_unit_t>> spawned() const {
        std::vector<std::shared_ptr<unit::enemy_unit_t>> out;
        for (const auto& weak : added_units())
            if (auto e = std::dynamic_pointer_cast<unit::enemy_unit_t>(weak.lock())) out.push_back(e);
        return out;
    }
    static std::unique_ptr<unit_order_t> order_of(std::vector<int32_t> kinds, double share, int32_t passive = 0) {
        auto order = std::make_unique<unit_order_t>();
        for (const int32_t k : kinds) order->units.push_back(info::find_unitinf(k));
        order->share = share;
        if (passive != 0) order->passive = *info::passiveinf_equal_range(passive).begin();
        return order;
    }
    static std::tuple<int32_t, int32_t, int32_t, int32_t> area(const unit_t& unit) {
        const unit::rect_t r = unit.cell_area();
        return {r.x0, r.z0, r.x1, r.z1};
    }
};

TEST(SummonValues, HpShakeAndSoundFollowTheirRules) {
    // List spawn: half the source's HP, rounded up, at least 1.
    const std::pair<double, double> list[] = {{7.0, 4.0}, {8.0, 4.0}, {1.0, 1.0}, {0.4, 1.0}};
    // 7 / 2 = 3.5 becomes 4, 1 / 2 = 0.5 becomes 1, and 0.4 / 2 = 0.2 is also lifted to 1.
    for (const auto& [hp, expected] : list) EXPECT_EQ(list_spawn_hp(hp), expected) << hp;
    // Group spawn below a share of 1: M x q, at least 1; a capped maximum stays.
    const std::tuple<double, double, double> group[] = {{31.0, 0.5, 15.5}, {31.0, 0.0, 1.0}, {120000.0, 0.5, 120000.0}};
    // A group's HP is not rounded: 31 x 0.5 stays 15.5. A share of 0 gives 1, and 120000 comes
    // back whole in spite of the share of 0.5.
    for (const auto& [max, q, expected] : group) EXPECT_EQ(group_spawn_hp(max, q), expected) << max << " " << q;
    // Sizes 1, 2 and 3: shake (not used below 2), and the group's sound volume.
    const std::tuple<int32_t, double, float> sizes[] = {{1, 0.5, 0.75f}, {2, 0.5, 0.875f}, {3, 1.0, 1.0f}, {5, 1.0, 1.0f}};
    for (const auto& [size, shake, volume] : sizes) {
        EXPECT_EQ(summon_shake(size), shake) << size;
        // The volume climbs by 0.125 a size, 0.75, 0.875, 1.0, and is still 1.0 at size 5. These
        // values are exact in binary, so they can be compared for equality.
        EXPECT_EQ(summon_sound_volume(size), volume) << size;
    }
}

TEST_F(Summons, ASingleSpawnTakesTheSourcesHpAtLeastOne) {
    auto placed = floor({"#######", "#P.E..#", "#######"});
    auto source = placed.enemies[0];
    source->hp_value = 0.4;
    hit_t hit(placed.players[0], source);
    hit.target.new_form = info::find_unitinf(kEnemy);
    summon_units(hit.exec.act, *hit.subject, hit.target);

    const auto made = spawned();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->hp(), 1.0);
    // The source gives up its area while a cell is sought, so the new unit can take (3, 1);
    // afterwards the source has its old area back. The two then overlap, and removal INT32_MIN on
    // its subject marks the source as replaced.
    EXPECT_EQ(made[0]->cell_area().x0, 3) << "the source's own cell is free for the search";
    EXPECT_EQ(area(*source), std::make_tuple(3, 1, 4, 2));
    EXPECT_EQ(hit.subject->removal, INT32_MIN);
    ASSERT_EQ(hit.exec.act.subjects.size(), 2u);
    EXPECT_EQ(hit.exec.act.subjects[1].unit_id, made[0]->id());
    EXPECT_EQ(hit.exec.act.subjects[1].level, 2) << "the hit state of the target";
    const auto hp = suborders_of<act::show_hp_t>(hit.exec.act);
    ASSERT_EQ(hp.size(), 1u);
    EXPECT_EQ(hp[0]->unit_id, made[0]->id());
    EXPECT_EQ(hp[0]->flag, 1);
    const auto erase = suborders_of<act::erase_actors_t>(hit.exec.act);
    ASSERT_EQ(erase.size(), 1u);
    EXPECT_EQ(erase[0]->ids, std::vector<uint32_t>{source->id()});
    EXPECT_EQ(erase[0]->volume, 1) << "the single spawn erases with the source's size";
    EXPECT_NE(erase[0]->held.use_count(), 0) << "the call's counter rides along";
}

TEST_F(Summons, AListSpawnHalvesTheSourcesHpWithoutShakeForOneCellEnemies) {
    auto placed = floor({"#########", "#P..E...#", "#########"});
    auto source = placed.enemies[0];
    source->hp_value = 7.0;
    hit_t hit(placed.players[0], source);
    hit.target.help_order = order_of({kEnemy, kEnemy, kEnemy}, 1.0);
    summon_units_c(hit.exec.act, *hit.subject, hit.target);

    const auto made = spawned();
    ASSERT_EQ(made.size(), 3u);
    for (const auto& e : made) EXPECT_EQ(e->hp(), 4.0);
    EXPECT_EQ(suborders_of<act::show_hp_t>(hit.exec.act).size(), 3u);
    EXPECT_EQ(hit.subject->removal, INT32_MIN);
    const auto erase = suborders_of<act::erase_actors_t>(hit.exec.act);
    ASSERT_EQ(erase.size(), 1u);
    EXPECT_EQ(erase[0]->volume, 0);
    EXPECT_TRUE(suborders_of<act::shake_so>(hit.exec.act).empty()) << "m = 1";
    EXPECT_TRUE(suborders_of<act::sound_so>(hit.exec.act).empty()) << "m = 1";
    EXPECT_EQ(area(*source), std::make_tuple(4, 1, 5, 2));
}

// 1-cell enemies from a 3 x 3 source: of the footprint positions whose cell
// touches the old area's corners, the one nearest the actor by Chebyshev
// distance, then by Manhattan distance, anchors every record.
TEST_F(Summons, AGroupSpawnAnchorsOnTheFootprintNearestTheOldAreaThenTheActor) {
    auto placed = floor({
        "###########",
        "#.........#",
        "#.........#",
        "#.........#",
        "#.........#",
        "#.......P.#",
        "#.........#",
        "###########",
    });
    auto source = plain(kEnemySide, 3, 3, kHuge);
    hit_t hit(placed.players[0], source);
    hit.target.split_order = order_of({kEnemy, kEnemy}, 0.5, kSplitRow);
    // Marking the source as fading on the recording screen is what leads to the shows_so<3>
    // counted below.
    dynamic_cast<dunvel::testing::recording_screen&>(*presentation_of(battle()).screen).fading.insert(source->id());
    summon_units_b(hit.exec.act, *hit.subject, hit.target);

    const auto made = spawned();
    ASSERT_EQ(made.size(), 2u);
    // The actor is at (8, 5). From corner (5, 3) the offsets are 3 and 2, Chebyshev 3 and
    // Manhattan 5; from (5, 5) they are 3 and 0, so 3 and 3. The second measure breaks the tie.
    EXPECT_EQ(made[0]->cell_area().x0, 5);
    EXPECT_EQ(made[0]->cell_area().z0, 5) << "corners (5, 3) and (5, 5) tie by Chebyshev; Manhattan picks (5, 5)";
    for (const auto& e : made) EXPECT_EQ(e->hp(), e->max_hp() * 0.5);
    EXPECT_EQ(area(*source), std::make_tuple(3, 3, 6, 6));
    EXPECT_EQ(hit.subject->removal, INT32_MIN);
    EXPECT_TRUE(suborders_of<act::show_hp_t>(hit.exec.act).empty()) << "no HP display";
    EXPECT_EQ(suborders_of<act::shows_so<3>>(hit.exec.act).size(), 1u) << "a fading source shows through a suborder";
    const auto shake = suborders_of<act::shake_so>(hit.exec.act);
    ASSERT_EQ(shake.size(), 1u);
    // The spawns are one cell in size, which alone would give no shake; the 1.0 here and the full
    // volume below are the values for the source's size of 3.
    EXPECT_EQ(shake[0]->first, 1.0);
    const auto sound = suborders_of<act::sound_so>(hit.exec.act);
    ASSERT_EQ(sound.size(), 1u);
    EXPECT_EQ(sound[0]->name.str(), "sc007");
    EXPECT_EQ(sound[0]->volume, 1.0f);
}

TEST_F(Summons, WithoutAFreeCellNothingIsRecordedAndTheSourceIsBack) {
    auto placed = floor({"#######", "#P.E..#", "#######"});
    auto source = placed.enemies[0];
    hit_t hit(placed.players[0], source);
    // The corridor is one cell high and has no room for kLarge. The failed search must leave no
    // trace: no suborder, no further subject, no INT32_MIN in removal, and the source standing
    // where it stood.
    hit.target.help_order = order_of({kLarge}, 1.0);
    summon_units_c(hit.exec.act, *hit.subject, hit.target);

    EXPECT_TRUE(spawned().empty());
    EXPECT_NE(hit.subject->removal, INT32_MIN);
    EXPECT_TRUE(hit.exec.act.suborders.empty());
    EXPECT_EQ(hit.exec.act.subjects.size(), 1u);
    EXPECT_EQ(area(*source), std::make_tuple(3, 1, 4, 2));
}

TEST_F(Summons, ASpawnThatThrowsLeavesTheSourceOnItsOldArea) {
    auto placed = floor({"#######", "#P.E..#", "#######"});
    auto source = placed.enemies[0];
    configure({{121, 1.0}});
    // Setting 121 at 1.0 brings the spawn to the item pick, and the hook throws there, in the
    // middle of the spawn. The source's area must therefore be restored during unwinding too, not
    // just at the normal end. The hook is undone when pick leaves scope.
    const dunvel::scoped_hook pick(&set_enemy_item_pick, [](system_t*, Xorshift::xorshift_t<64>&) -> int32_t {
        throw std::runtime_error("no item");
    });
    hit_t hit(placed.players[0], source);
    hit.target.help_order = order_of({kEnemy}, 1.0);
    EXPECT_THROW(summon_units_c(hit.exec.act, *hit.subject, hit.target), std::runtime_error);
    EXPECT_EQ(area(*source), std::make_tuple(3, 1, 4, 2));
}

TEST_F(Summons, TheSameFloorSpawnsTheSameKindsCellsAndHp) {
    using spawn_t = std::tuple<int32_t, int32_t, int32_t, double>;
    const auto run = [this] {
        // Units and recorded spawns of the first run have to go before the second builds its
        // floor, or they could get in its way and into its results.
        units_of(battle()).clear();
        added_units().clear();
        auto placed = floor({"#########", "#.......#", "#..E..P.#", "#.......#", "#########"});
        auto source = placed.enemies[0];
        source->hp_value = 9.0;
        hit_t hit(placed.players[0], source);
        hit.target.help_order = order_of({kEnemy, kLarge, kEnemy}, 1.0);
        summon_units_c(hit.exec.act, *hit.subject, hit.target);
        std::vector<spawn_t> out;
        for (const auto& e : spawned()) out.emplace_back(e->info_id(), e->cell_area().x0, e->cell_area().z0, e->hp());
        return out;
    };
    const std::vector<spawn_t> first = run();
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(run(), first);
}

TEST_F(Summons, ASourceReportedRemovedLeavesTheFloorAlive) {
    auto placed = floor({"#######", "#P.E..#", "#######"});
    hit_t hit(placed.players[0], placed.enemies[0]);
    hit.target.help_order = order_of({kEnemy}, 1.0);
    const auto source = std::dynamic_pointer_cast<unit::enemy_unit_t>(
        spawner_of(battle())
            .add_enemy(info::find_unitinf(kEnemy), {5, 1}, 4, 0, 1, false, false, true, {}, false, 0)
            .unit);
    ASSERT_TRUE(source);
    act::subject_t& subject = emplace_subject(hit.exec.act.subjects, *source);
    subject.removal = INT32_MIN;
    // Called directly, with a source whose removal is already INT32_MIN, as the spawners leave it.
    // The hook takes the unit off the map, and fall_state 0 keeps the exit from looking like a
    // defeat.
    command_hooks().hp_changed(hit.exec.act, subject, *source, 6);
    EXPECT_EQ(units_of(battle()).count(static_cast<int32_t>(source->id())), 0u);
    EXPECT_EQ(subject.fall_state, 0) << "replaced, not defeated";
}

}  // namespace summon_rules_test
