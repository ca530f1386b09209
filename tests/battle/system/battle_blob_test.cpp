/*
 * Checks that a battle written to a binary document and restored from it carries on as the same
 * battle. The bytes from save() go into data::battle_blob(), restore_data() consumes them, and the
 * result is the running system, a different object from the fixture's own battle(). Both live side
 * by side, so a test can compare them field by field or save the restored one again and compare
 * bytes. Other tests feed in hand-written documents to pin down defaults, refusals and
 * renumbering. A restored system has to be released before the fixture comes down, and loops
 * release it between cases.
 */
#include "unit_kinds_fixture.h"

#include "battle/system/battle_blob.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/battle_seed.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit_hug.h"
#include "support/battle_test_util.h"
#include "klib/kdl_node.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace unittest {
namespace {

// The hand-written blobs below spell this kind out as "race": 80 in their "lowers" entries, so a
// change here has to be made there too.
constexpr int32_t kTrap = 80;

class BattleBlob : public KindFixture {
protected:
    // add_trap() looks its kind up by number, so the trap needs a row of its own after those of
    // the base fixture.
    std::string unit_rows() const override { return KindFixture::unit_rows() + kind_row(kTrap, 3, 0, 0); }

    // Several tests end with a restored battle still running. It goes first, while the services of
    // the base fixture are still there.
    void TearDown() override {
        release_battle();
        KindFixture::TearDown();
    }

    // Uses EXPECT rather than ASSERT because a fatal assertion cannot return from a function with
    // a value; a failed save therefore still hands its bytes to the caller. The bytes are filled
    // by finish(), not by save().
    static std::vector<uint8_t> save(system_t& system) {
        auto doc = kdl::writer_t::new_map_document();
        EXPECT_TRUE(system.save(doc));
        std::vector<uint8_t> bytes;
        doc.finish(bytes);
        return bytes;
    }
    // Returns the top-level keys in the order the map yields them, so the comparisons below pin
    // the order of the keys as well as their presence. A root that is no map gives an empty list.
    static std::vector<std::string> keys_of(const std::vector<uint8_t>& bytes) {
        const kdl::node_t root = read_back(bytes);
        std::vector<std::string> keys;
        if (const auto* map = root.map())
            for (const auto& [key, value] : *map) keys.emplace_back(key.c_str());
        return keys;
    }
    // Restores the bytes through the script call; the running system.
    static system_t* restored(const std::vector<uint8_t>& bytes) {
        // The restore takes its input from this pending blob and must leave it empty. The pointer
        // returned below is null when no battle is running, which is why callers assert on it, and
        // it dangles after release_battle().
        data::battle_blob() = bytes;
        EXPECT_TRUE(restore_data());
        EXPECT_TRUE(data::battle_blob().empty());
        return running_system();
    }
    // The cast to a reference throws std::bad_cast if a system was given another kind of screen.
    // It is used on restored systems too, so those must also come up with the fake one.
    dunvel::testing::fake_screen& screen_of(system_t& system) { return dynamic_cast<dunvel::testing::fake_screen&>(*system.presentation.screen); }

    // Ids come from the shared counter, so the order of the add calls decides which object has the
    // lower id. MarkersOfFloorObjectsFollowTheirNewIds depends on that.
    std::shared_ptr<ltrap_t> add_trap(int32_t x, int32_t z, int32_t remaining, int32_t number = 0) {
        ltrap_init_t init;
        init.system = &battle();
        init.id = take_object_id(counter);
        init.info = info::find_unitinf(kTrap);
        init.x = x;
        init.z = z;
        init.remaining = remaining;
        init.number = number;
        auto trap = std::make_shared<ltrap_t>(init);
        EXPECT_TRUE(battle().lowers.insert(trap));
        return trap;
    }
    std::shared_ptr<litem_t> add_item(int32_t x, int32_t z) {
        litem_init_t init;
        init.system = &battle();
        init.id = take_object_id(counter);
        init.info = info::find_unitinf(kGoods);
        init.x = x;
        init.z = z;
        init.item = data::item_t(init.info, 2);
        init.item.count_or_owner = 3;
        auto item = std::make_shared<litem_t>(init);
        EXPECT_TRUE(battle().lowers.insert(item));
        return item;
    }

    // A floor with a player, two companions, two enemies (one grabbing the
    // player), a trap, an item and every optional record.
    void populate() {
        system_t& s = battle();
        ASSERT_TRUE(s.floor.load_sized_stratum(12, 10, "plain", 3, false));
        data::status_data().parsed().hp = 30;
        auto player = make_player();
        player->move_to(2, 3);
        auto first = make_valet(kValet, 3, 3);
        auto second = make_valet(kValet, 4, 3);
        auto enemy = make_enemy(kEnemy, 3);
        enemy->move_to(6, 6);
        auto grabber = make_enemy(kEnemy, 2);
        grabber->move_to(2, 4);
        (void)make_hug(*player, *grabber);
        // In cell order, as the index files them, so that the restore gives
        // them the same ids.
        add_trap(1, 1, kUnlimitedTriggers);
        add_item(8, 2);
        add_trap(5, 5, 3, 7);

        s.turn.player = 12;
        s.turn.enemy = 11;
        s.turn.extra = 4;
        s.turn.time_stop = 2;
        s.turn.flag4 = 0;
        s.turn.started = 1;
        s.general.general1 = -1;
        s.general.general2 = -5;
        s.general.general4 = 1;
        s.field_state.general8 = 3;
        s.field_state.b(2) = 0x10;
        s.field_state.pairs = {{2, 0x4}, {0, 0x100}};
        // The pairs and b(2) are written directly above, so the merged flags have to be brought up
        // to date by hand before the save.
        merge_flags(s.field_state);
        // The optional records are held by pointer, and a null one leaves its key out of the save.
        // Each is set here so that its key appears in the full list of the round trip.
        s.field_state.alert = std::make_unique<field_state_t::gauge_t>(field_state_t::gauge_t{2, 0.5f, 7});
        s.field_state.silence = std::make_unique<field_state_t::gauge_t>(field_state_t::gauge_t{1, 1.0f, 0});
        s.field_state.loss = std::make_unique<int32_t>(4);
        s.field_state.darkness = std::make_unique<float>(0.25f);
        s.field_state.time_stop = std::make_unique<field_state_t::time_stop_t>();
        s.field_state.time_stop->value = 6;
        s.field_state.thunderstorm = std::make_unique<field_state_t::thunder_t>(field_state_t::thunder_t{1, 9, 10});
        // The queue holds unit ids, not pointers, so the restore has to find the unit that belongs
        // to each id.
        s.queues.knocked_out = std::make_unique<std::deque<int32_t>>(std::deque<int32_t>{static_cast<int32_t>(enemy->id())});
        s.items.defeated_ids = {5, 9};
        s.items.second_ids = {12};
        *s.floor.floor_style = 0x30201;
        // The distributer has to be made before its engine can be moved on. The three draws
        // skipped here and the five below put the generators past their starting state, so a
        // restore that merely seeded them anew would not match.
        s.spawner.make_race_distributer();
        s.spawner.race_distributer->engine.discard(3);
        s.generators.trap.discard(5);
        screen_of(s).markers = {static_cast<int32_t>(enemy->id())};
        player_id = static_cast<int32_t>(player->id());
        enemy_id = static_cast<int32_t>(enemy->id());
        grabber_id = static_cast<int32_t>(grabber->id());
    }
    // Filled by populate(), whose unit pointers are local, for the checks on log lines and
    // markers; 0 until then.
    int32_t player_id = 0, enemy_id = 0, grabber_id = 0;
};

// Sets every optional part, then compares in two ways: the bytes of a second save, and single
// fields, which show that the restore rebuilt derived state that equal bytes alone would not
// reveal.
TEST_F(BattleBlob, PopulatedFloorRoundTripsByteForByte) {
    populate();
    const std::vector<uint8_t> first = save(battle());
    EXPECT_EQ(keys_of(first),
              (std::vector<std::string>{"turn", "general", "gacnd", "alert", "anacoustic", "loss", "hi", "radar",
                                        "result", "lyki", "lyriki", "dkfh", "stw", "thunder_storm", "seeds", "reloc",
                                        "rlocate", "ritem", "rtrap", "rbomb", "renemy", "racqs", "stratum", "marker",
                                        "units", "lowers"}));

    system_t* back = restored(first);
    ASSERT_NE(back, nullptr);
    // Saved before the draws below, since next() moves the generators on and the bytes would no
    // longer match.
    const std::vector<uint8_t> again = save(*back);
    EXPECT_EQ(again, first);

    // Every generator draws what the saved floor would have drawn.
    system_t& saved = battle();
    EXPECT_EQ(back->seed_words(), saved.seed_words());
    // Compares the whole state first. The draws that follow advance both sides by one step each,
    // so they stay level.
    EXPECT_EQ(back->generators, saved.generators);
    EXPECT_EQ(back->generators.trap.next(), saved.generators.trap.next());
    ASSERT_TRUE(back->spawner.race_distributer);
    EXPECT_EQ(back->spawner.race_distributer->engine.next(), saved.spawner.race_distributer->engine.next());
    EXPECT_EQ(back->spawner.race_distributer->hit_engine.next(), saved.spawner.race_distributer->hit_engine.next());

    EXPECT_EQ(back->general.driver_turn_flag, 0) << "enemy turn 11";
    EXPECT_EQ(data::ivalue(25), 1) << "field value A is set";
    // The 0x10 put in b(2) and the pair values 0x4 and 0x100 together make 0x114.
    EXPECT_EQ(back->field_state.b(0), 0x114u) << "merged after the records";
    EXPECT_EQ(back->stages.turn_snapshot, 4);
    EXPECT_EQ(back->units.size(), 5u);
    EXPECT_TRUE(back->party.current_player_unit());
    EXPECT_EQ(back->party.chain.size(), 2u) << "both companions ordered in";
    ASSERT_TRUE(back->queues.knocked_out);
    EXPECT_EQ(back->queues.knocked_out->front(), enemy_id) << "ids translate to the restored units";
    EXPECT_EQ(screen_of(*back).markers, std::set<int32_t>{enemy_id});

    const auto& log = services.log.commands;
    // Matches a complete log line at any position, so the order of the lines is left open.
    const auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
    EXPECT_TRUE(has("hug " + std::to_string(grabber_id) + " " + std::to_string(player_id) + " on stopper"));
    // Either unit may be named first in the stopper line.
    EXPECT_TRUE(has("stopper actor " + std::to_string(grabber_id) + " + actor " + std::to_string(player_id)) ||
                has("stopper actor " + std::to_string(player_id) + " + actor " + std::to_string(grabber_id)));
    EXPECT_TRUE(has("time stop"));
    EXPECT_TRUE(has("loss 1 1"));
    EXPECT_TRUE(has("darkness 1"));
    EXPECT_TRUE(has("tp " + std::to_string(player_id) + " " + std::to_string(player_satiety_cap()) + " " +
                    std::to_string(to_int32(global_max_value()))));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        // rfind with position 0 can match only at the start of the line, which makes this a prefix
        // test; the rest of the cockpit line is left open.
        return l.rfind("cockpit " + std::to_string(kHero) + " 1 ", 0) == 0;
    })) << "the player part of the floor entry";
}

// Covers a floor that is generated rather than given by size: equal radar records and equal second
// saves mean that generation gave the same map again and that the explored cells were laid over
// it.
TEST_F(BattleBlob, GeneratedFloorComesBackFromItsSeedsWithItsRadar) {
    data::set_ivalue(6, 0x00010000);  // a monster floor: generator mode 2
    EXPECT_EQ(restore_generator_mode(1), 2);
    ASSERT_TRUE(battle().floor.load_raw_stratum(2, 5, "cave", 2, false));
    // Refers into the fixture's own battle, which the restore does not replace, so it can still be
    // compared with the restored map at the end.
    stratum::implement_t& map = *battle().floor_map->map;
    map.explore_cell(horizontal_t<int>{static_cast<int>(map.width()) / 2, static_cast<int>(map.height()) / 2}, 2);
    // Exploring only marks the record as out of date. Without this check, the one after the save
    // would also pass if the record had never been stale.
    ASSERT_TRUE(map.radar_record_stale());
    const std::vector<uint8_t> first = save(battle());
    EXPECT_FALSE(map.radar_record_stale()) << "encoded for the save";

    system_t* back = restored(first);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->floor_map->map);
    EXPECT_EQ(back->floor_map->map->radar_record(), map.radar_record()) << "same map, same explored cells";
    EXPECT_EQ(save(*back), first);
}

// The counterpart of the populated floor: of its 26 keys these 14 remain. The other 12, among them
// "hi", "renemy" and "stratum", depend on a record, a distributer or a map being there.
TEST_F(BattleBlob, BareFloorWritesOnlyTheKeysItAlwaysHas) {
    const std::vector<uint8_t> first = save(battle());
    EXPECT_EQ(keys_of(first), (std::vector<std::string>{"turn", "general", "radar", "result", "seeds", "reloc",
                                                        "rlocate", "ritem", "rtrap", "rbomb", "racqs", "marker",
                                                        "units", "lowers"}));
    const kdl::node_t root = read_back(first);
    EXPECT_EQ(kdl::map_find(root, string_t("racqs"))->list()->size(), 4u);
    EXPECT_TRUE(kdl::map_find(root, string_t("lowers"))->list()->empty());
    EXPECT_TRUE(kdl::map_find(root, string_t("radar"))->as_binary().first.empty()) << "no map, no radar record";

    system_t* back = restored(first);
    ASSERT_NE(back, nullptr);
    // With no "stratum" key the restore builds no map, and a system without one must still save to
    // the same bytes.
    EXPECT_FALSE(back->floor_map->map);
    EXPECT_EQ(save(*back), first);
}

// Two values have a special form in the document: -1 is stored as an unsigned number, and an
// unlimited trap is marked by a key that is absent.
TEST_F(BattleBlob, GeneralValueOneAndUnlimitedTrapsKeepTheirForms) {
    battle().general.general1 = -1;
    ASSERT_TRUE(battle().floor.load_sized_stratum(6, 6, "plain", 0, false));
    add_trap(2, 2, kUnlimitedTriggers);
    const std::vector<uint8_t> bytes = save(battle());
    const kdl::node_t root = read_back(bytes);
    // -1 taken as 32 unsigned bits is 2^32 - 1 = 4294967295; the restore turns it back into -1.
    EXPECT_EQ((*kdl::map_find(root, string_t("general"))->list())[0].as_uint().first, 4294967295u);
    const kdl::node_t& trap = (*kdl::map_find(root, string_t("lowers"))->list())[0];
    // A trap with a limited count carries "rem". Leaving it out stands for kUnlimitedTriggers, as
    // the last check of this test shows from the other side.
    EXPECT_EQ(kdl::map_find(trap, string_t("rem")), nullptr);

    system_t* back = restored(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->general.general1, -1);
    ASSERT_EQ(back->lowers.entries().size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<ltrap_t>(back->lowers.entries()[0].object)->remaining, kUnlimitedTriggers);
}

// Blobs written by hand for the restore's edge cases.
TEST_F(BattleBlob, RestoreTakesDefaultsAndSkipsWhatItCannotUse) {
    struct case_t {
        const char* name;
        std::string json;
    };
    // The first case has a unit but no "stratum" at all; the second gives a size of 8 by 8, but
    // its type 0 asks for no map. Neither has a "turn" or "general" key, so those values must come
    // from defaults.
    const std::vector<case_t> cases = {
        {"no stratum", R"({"units": [{"unit": 9, "race": 62, "type": 0, "x": 3, "z": 2}], "hi": [0, 0]})"},
        {"kind 0", R"({"stratum": {"type": 0, "x": 8, "z": 8}, "hi": [0],
                       "lowers": [{"unit": 4, "race": 80, "x": 1, "z": 1}]})"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        system_t* back = restored(battletest::document(c.json));
        ASSERT_NE(back, nullptr);
        EXPECT_FALSE(back->floor_map->map) << "no map is built";
        EXPECT_FALSE(back->queues.knocked_out) << "a queue of zeros is no queue";
        // One unit and no floor object in the first case, no unit and one trap in the second: the
        // sum is 1 in both.
        EXPECT_EQ(back->units.size() + back->lowers.entries().size(), 1u) << "the later steps still run";
        EXPECT_EQ(back->turn.player, 1u);
        EXPECT_EQ(back->general.general1, -1);
        for (const std::string& line : services.log.commands) EXPECT_NE(line.rfind("tp ", 0), 0u) << "no player";
        release_battle();
    }
}

// The turn list holds eight values. Whether the player's turn had begun is
// rebuilt: a battle saved before its first turn starts it, one saved in play
// (at the player's input) does not start it again. A ninth value, where a
// blob has one, is taken as it stands; a save writes one only for a begun
// turn the rule would take as not begun.
TEST_F(BattleBlob, TheTurnListHoldsEightValuesAndTheTurnStartIsRebuilt) {
    const kdl::node_t root = read_back(save(battle()));
    EXPECT_EQ(kdl::map_find(root, string_t("turn"))->list()->size(), 8u);

    struct case_t {
        const char* turn;
        uint8_t started;
    };
    // Without a ninth value the first two numbers decide: 1 and 1 is a turn not yet begun, while
    // [1, 2] shows that the second being past 1 is enough. The last two rows contradict that rule,
    // and there the ninth value wins.
    const case_t cases[] = {
        {"[1, 1, true, true, 0, 0, 0, 0]", 0},
        {"[3, 2, true, true, 0, 0, 0, 0]", 1},
        {"[1, 2, true, true, 0, 0, 0, 0]", 1},
        {"[1, 1, true, true, 0, 0, 0, 0, true]", 1},
        {"[3, 2, true, true, 0, 0, 0, 0, false]", 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.turn);
        system_t* back = restored(battletest::document(std::string(R"({"turn": )") + c.turn + "}"));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->turn.started, c.started);
        release_battle();
    }

    // On the first turn the leader's upkeep tells: it has run once the turn
    // began. A begun turn whose upkeep a resting leader passed by says so in
    // a ninth value, so that the restore does not start it again.
    struct live_t {
        // The state set on the live battle, then the length expected of its saved turn list.
        uint8_t started;
        bool passed;
        size_t values;
    };
    // Not begun and no upkeep agree, as do begun and upkeep passed, so eight values are enough.
    // Begun without the upkeep would be read back as not begun, so that row needs the ninth.
    for (const live_t& live : {live_t{0, false, 8}, live_t{1, true, 8}, live_t{1, false, 9}}) {
        SCOPED_TRACE(::testing::Message() << "started " << int{live.started} << " passed " << live.passed);
        // Drops the battle of the previous pass, so that its floor, player and turn do not carry
        // over into this one.
        system.reset();
        ASSERT_TRUE(battle().floor.load_sized_stratum(6, 6, "plain", 0, false));
        auto player = make_player();
        player->move_to(2, 2);
        player->log().turn_passed = live.passed;
        battle().turn.started = live.started;
        const std::vector<uint8_t> bytes = save(battle());
        // The document read back is a temporary that lasts to the end of this statement, so only
        // the size may leave it. Keep the root in a variable, as above, to look at more.
        EXPECT_EQ(kdl::map_find(read_back(bytes), string_t("turn"))->list()->size(), live.values);
        system_t* back = restored(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->turn.started, live.started);
        release_battle();
    }
}

// What a restore concludes is what its save says: restoring that save and
// saving again gives the same bytes and the same conclusions. A queued id
// that names no restored unit is dropped (kept as 0, the next restore would
// drop it and the save after it would differ), floor objects take their new
// ids in the order the save lists them, and a turn list's ninth value
// saying whether the turn had begun is written again wherever the rule would
// answer otherwise, either way.
TEST_F(BattleBlob, ARestoredBattleSavesTheSameBytesAgain) {
    struct case_t {
        const char* name;
        std::string json;
        size_t queued;         // ids in the restored queue
        uint8_t started;       // the restored turn's start
        size_t turn_values;    // in the restored battle's save
    };
    // Unit 9 is the one valid target for the queued ids in the first two cases.
    const std::string enemy = R"("units": [{"unit": 9, "race": 62, "type": 0, "x": 3, "z": 2}])";
    // In the first case 9 names the unit and 77 is dropped, leaving one id; in the second nothing
    // is left. The two traps are listed as (4, 4) then (1, 1), though by cell the second comes
    // first. Were the floor name run through printf-style formatting at each load, its four signs
    // would shrink to two and then one, and the saves would differ.
    const case_t cases[] = {
        {"a queued id of no unit", "{" + enemy + R"(, "hi": [9, 77])" + "}", 1, 0, 8},
        {"only ids of no unit", "{" + enemy + R"(, "hi": [77, 78])" + "}", 0, 0, 8},
        {"begun on the first turn", R"({"turn": [1, 1, true, true, 0, 0, 0, 0, true]})", 0, 1, 9},
        {"a ninth value the rule agrees with", R"({"turn": [3, 2, true, true, 0, 0, 0, 0, true]})", 0, 1, 8},
        {"not begun on a later turn", R"({"turn": [3, 2, true, true, 0, 0, 0, 0, false]})", 0, 0, 9},
        {"eight values", R"({"turn": [1, 1, true, true, 0, 0, 0, 0]})", 0, 0, 8},
        {"floor objects listed out of cell order",
         R"({"stratum": {"type": 2, "ver": 0, "name": "plain", "x": 12, "z": 10}, "lowers": [)"
         R"({"unit": 5, "race": 80, "x": 4, "z": 4, "rem": 2}, {"unit": 6, "race": 80, "x": 1, "z": 1}]})",
         0, 0, 8},
        {"a floor name with per-cent signs",
         R"({"stratum": {"type": 2, "ver": 0, "name": "a%%%%b", "x": 4, "z": 4}})", 0, 0, 8},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        system_t* back = restored(battletest::document(c.json));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->queues.knocked_out ? back->queues.knocked_out->size() : 0u, c.queued);
        EXPECT_EQ(back->queues.knocked_out != nullptr, c.queued > 0) << "an empty queue is no queue";
        EXPECT_EQ(back->turn.started, c.started);
        // The comparison is between two saves, not with the hand-written text, which leaves out
        // keys that a save writes.
        const std::vector<uint8_t> first = save(*back);
        EXPECT_EQ(kdl::map_find(read_back(first), string_t("turn"))->list()->size(), c.turn_values);
        // Ends the first restored battle, so the pointer is invalid until the next line assigns it
        // again.
        release_battle();

        back = restored(first);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->turn.started, c.started) << "the second restore concludes as the first";
        EXPECT_EQ(save(*back), first);
        release_battle();
    }
}

TEST_F(BattleBlob, SeedsOfAnotherLengthKeepTheDerivedSeed) {
    // Taken before the restore, as the seed a battle gets from the game's own state when the
    // document offers none it can use.
    const xor128_engine derived = master_seed_from_game();
    auto doc = kdl::writer_t::new_map_document();
    doc.put_string("seeds");
    // One byte short of the 16 that four 32-bit words need. The non-zero bytes at the front would
    // show up in the seed words if the restore used them anyway.
    const uint8_t short_seed[15] = {1, 2, 3};
    doc.put_binary(short_seed, short_seed + sizeof short_seed);
    std::vector<uint8_t> bytes;
    doc.finish(bytes);
    system_t* back = restored(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->seed_words(), (std::array<uint32_t, 4>{derived.x, derived.y, derived.z, derived.w}));
}

// A xorshift generator whose state is all zeros yields nothing but zeros, so such a seed must be
// replaced and not taken as it stands, even though its length is right.
TEST_F(BattleBlob, SeedsOfAllZerosGiveTheFallbackSeed) {
    auto doc = kdl::writer_t::new_map_document();
    doc.put_string("seeds");
    const uint8_t zeros[16] = {};
    doc.put_binary(zeros, zeros + sizeof zeros);
    std::vector<uint8_t> bytes;
    doc.finish(bytes);
    system_t* back = restored(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->seed_words(), (std::array<uint32_t, 4>{123456789u, 362436069u, 521288629u, 0u}));
}

// Sizes a save or the tables give past the largest floor make no floor (and
// no allocation of gigabytes); the system stays without a map.
TEST_F(BattleBlob, APlainFloorPastTheLargestIsRefused) {
    // The first two pairs are one past the largest accepted width, 1020, and height, 1019, each
    // with a small other side, so the limits are checked per side. The last two cover an area of
    // about a thousand million cells and a negative width.
    for (const auto& [w, h] : {std::pair{1021, 15}, std::pair{15, 1020}, std::pair{32767, 32767}, std::pair{-1, 4}}) {
        EXPECT_FALSE(battle().floor.load_sized_stratum(w, h, "plain", 0, false)) << w << " x " << h;
        EXPECT_FALSE(battle().floor_map->map);
    }
    // The largest size that still passes, so a limit drawn too tight fails here.
    EXPECT_TRUE(battle().floor.load_sized_stratum(1020, 1019, "plain", 0, false));
}

// A restored floor must be back in the stage its turn count had reached, without telling the
// player about it again.
TEST_F(BattleBlob, ARestoreReentersTheFloorsTimeStageQuietly) {
    configure({{53, 3}, {54, 100}, {57, 200}, {60, 300}});
    ASSERT_TRUE(battle().floor.load_sized_stratum(8, 8, "plain", 0, false));
    // Past the configured 200 and short of 300, so the restore has to work out a stage from it.
    // The values checked below are stage 1, with milestones counted as passed up to 250.
    battle().turn.extra = 250;
    system_t* back = restored(save(battle()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->stages.scale_stage, 1);
    EXPECT_EQ(back->stages.milestone_passed, 250);
    std::vector<std::string> ops;
    for (const auto& r : screen_of(*back).records)
        if (r.op == "show_log" || r.op == "miasma") ops.push_back(r.op + " " + r.args);
    // No show_log record may appear, and the miasma is set once, marked quiet.
    EXPECT_EQ(ops, (std::vector<std::string>{"miasma 1 quiet"}));
}

TEST_F(BattleBlob, TrapOutsideTheRestoredMapIsOffTheGrid) {
    ASSERT_TRUE(battle().floor.load_sized_stratum(12, 10, "plain", 0, false));
    add_trap(2, 2, 5);
    add_trap(20, 1, 5);  // past the width (the open floor's walls make it 16)
    system_t* back = restored(save(battle()));
    ASSERT_NE(back, nullptr);
    std::vector<uint32_t> keys;
    for (const auto& entry : back->lowers.entries()) keys.push_back(entry.key);
    // The key of a cell is x + width * z, here 2 + 16 * 2 = 34. Worked out the same way, x = 20
    // and z = 1 would give 36, the cell (4, 2), so a trap outside needs a key of its own.
    EXPECT_EQ(keys, (std::vector<uint32_t>{2u + 16u * 2u, lower_index_t::kOutside}));
}

// Floor objects come back under new ids (the restore numbers them in cell
// order); their completed markers follow them, and the marker of an object
// that had left the floor before the save is not carried over.
TEST_F(BattleBlob, MarkersOfFloorObjectsFollowTheirNewIds) {
    ASSERT_TRUE(battle().floor.load_sized_stratum(12, 10, "plain", 0, false));
    make_player()->move_to(2, 3);
    // The trap is added before the item and so has the lower id, but by cell the item at (1, 1)
    // comes before the trap at (6, 6). The restore therefore numbers them the other way round.
    const auto trap = add_trap(6, 6, 5);
    const auto gone = add_item(4, 4);
    const auto item = add_item(1, 1);
    // The object leaves the index, but the pointer held here keeps it alive, so its id can still
    // be put among the markers.
    ASSERT_EQ(battle().lowers.remove_object(gone->id()), 1u);
    screen_of(battle()).markers = {static_cast<int32_t>(trap->id()), static_cast<int32_t>(item->id()),
                                   static_cast<int32_t>(gone->id())};

    system_t* back = restored(save(battle()));
    ASSERT_NE(back, nullptr);
    // 0 stands for not found; the two assertions after the loop rule it out before the ids are
    // compared.
    int32_t new_trap = 0, new_item = 0;
    for (const auto& entry : back->lowers.entries()) {
        if (std::dynamic_pointer_cast<ltrap_t>(entry.object)) new_trap = static_cast<int32_t>(entry.object->id());
        if (std::dynamic_pointer_cast<litem_t>(entry.object)) new_item = static_cast<int32_t>(entry.object->id());
    }
    ASSERT_NE(new_trap, 0);
    ASSERT_NE(new_item, 0);
    EXPECT_NE(new_trap, static_cast<int32_t>(trap->id())) << "the fixture must renumber the trap";
    EXPECT_EQ(screen_of(*back).markers, (std::set<int32_t>{new_trap, new_item}));
}

TEST_F(BattleBlob, GrabLinkReturnsOnlyWithBothUnits) {
    ASSERT_TRUE(battle().floor.load_sized_stratum(8, 8, "plain", 0, false));
    auto held = make_enemy(kEnemy, 1);
    auto grabber = make_enemy(kEnemy, 1);
    grabber->move_to(1, 0);
    (void)make_hug(*held, *grabber);
    // The complete blob has to be written before the held unit is erased below; both blobs then
    // come from the same battle.
    auto doc = kdl::writer_t::new_map_document();
    ASSERT_TRUE(battle().save(doc));
    std::vector<uint8_t> whole;
    doc.finish(whole);

    // The same floor without the held unit.
    battle().units.erase(static_cast<int32_t>(held->id()));
    const std::vector<uint8_t> partial = save(battle());

    system_t* back = restored(partial);
    ASSERT_NE(back, nullptr);
    for (const std::string& line : services.log.commands) EXPECT_NE(line.rfind("hug ", 0), 0u) << line;
    release_battle();

    // The log collects lines across restores, so it is emptied to count those of the second one
    // alone.
    services.log.commands.clear();
    back = restored(whole);
    ASSERT_NE(back, nullptr);
    const auto& log = services.log.commands;
    // One line for the pair, not one for each of the two units.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("hug ", 0) == 0; }), 1);
}

TEST_F(BattleBlob, RestoreDataNeedsAPendingMap) {
    EXPECT_FALSE(restore_data()) << "nothing pending";
    data::battle_blob() = battletest::document("[1, 2]");
    // A document that parses but is no map fails as well, and it is used up all the same.
    EXPECT_FALSE(restore_data()) << "not a map";
    EXPECT_EQ(running_system(), nullptr) << "released";
    EXPECT_TRUE(data::battle_blob().empty());
}

TEST_F(BattleBlob, CompanionsAreOrderedAfterTheKeysTaken) {
    ASSERT_TRUE(battle().floor.load_sized_stratum(8, 8, "plain", 0, false));
    std::vector<std::shared_ptr<valet_unit_t>> valets;
    // Given out of order and with 2 twice, so both the sorting and the handling of a duplicate are
    // exercised.
    for (const auto& [number, flag] : std::vector<std::pair<uint32_t, uint8_t>>{{5, 0}, {2, 0}, {2, 0}, {1, 1}}) {
        unit_init_t init = init_of(kValet, 0x02);
        init.party_key = number;
        init.spawn_flag = flag;
        valets.push_back(std::make_shared<valet_unit_t>(init));
    }
    system_t& s = battle();
    // The entry has no living unit, yet its key still counts as taken.
    s.party.chain[{3, 0}] = std::weak_ptr<unit_t>();
    s.party.order_companions(valets);
    std::vector<std::pair<uint32_t, uint8_t>> keys;
    for (const auto& [key, member] : s.party.chain) keys.emplace_back(key.number, key.flag);
    // Sorted {2,0} {2,0} {5,0} {1,1}; the walk starts after {3,0}.
    EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, uint8_t>>{{3, 0}, {4, 0}, {5, 0}, {6, 0}, {1, 1}}));
}


TEST_F(BattleBlob, SaveDocumentCarriesTheRunningBattle) {
    const auto has_battle = [](const std::vector<uint8_t>& document) {
        return kdl::map_find(read_back(document), string_t("battle")) != nullptr;
    };
    // No battle is running yet, so the game's save must have no "battle" key.
    std::vector<uint8_t> document;
    ASSERT_TRUE(data::save_game_data(document));
    EXPECT_FALSE(has_battle(document));
    ASSERT_TRUE(initialize_battle(false, true));
    ASSERT_NE(running_system(), nullptr);
    running_system()->turn.player = 42;
    std::vector<uint8_t> with_battle;
    ASSERT_TRUE(data::save_game_data(with_battle));
    EXPECT_TRUE(has_battle(with_battle));
    // The battle is gone before the load, so the 42 checked below can come only from the document.
    release_battle();

    // Loading only leaves the battle's bytes pending; the battle starts with restore_data().
    ASSERT_TRUE(data::load_game_data(with_battle.data(), with_battle.size()));
    ASSERT_FALSE(data::battle_blob().empty());
    ASSERT_TRUE(restore_data());
    EXPECT_EQ(running_system()->turn.player, 42u);
    release_battle();
    // Once the battle is released the key must vanish again, so a later save does not bring back
    // an old battle.
    std::vector<uint8_t> after;
    ASSERT_TRUE(data::save_game_data(after));
    EXPECT_FALSE(has_battle(after));
}


// An empty radar record, such as a battle without a map saves, must not wipe or spoil the record
// of a map that the same document does build.
TEST_F(BattleBlob, EmptyRadarKeepsTheGeneratedState) {
    ASSERT_TRUE(battle().floor.load_sized_stratum(12, 10, "plain", 0, false));
    // The record of an untouched floor of the same size, the value expected after the restore.
    const std::vector<uint8_t> fresh_radar = battle().floor_map->map->radar_record();
    auto doc = kdl::writer_t::new_map_document();
    doc.put_string("radar");
    doc.put_binary(nullptr, nullptr);
    doc.put_string("stratum");
    {
        // The block ends the life of the nested writer before finish() is called on the document.
        auto stratum = kdl::writer_t::open_map(doc);
        stratum.put_string("type");
        stratum.put_int(2);
        stratum.put_string("x");
        stratum.put_int(12);
        stratum.put_string("z");
        stratum.put_int(10);
    }
    std::vector<uint8_t> bytes;
    doc.finish(bytes);
    system_t* back = restored(bytes);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->floor_map->map);
    EXPECT_EQ(back->floor_map->map->radar_record(), fresh_radar);
}

}  // namespace
}  // namespace unittest
