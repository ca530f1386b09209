/*
 * Checks a unit from its creation to its save and restore, and the basic rules it answers from its
 * own state. Ids come from a counter, and seeds from the id and a block of four words. A unit is
 * built from an init record, filled from arguments, from a unit it replaces or from a saved map;
 * the save test sends a unit through that last route and compares the two ends. Controllers and
 * unit kinds are restored through makers set as hooks, which scoped_hook puts back when a test
 * ends.
 */
#include "battle/floor/unit_controllers.h"
#include "battle/floor/unit_init.h"
#include "engine/hook_slot.h"
#include "engine/xorshift.h"
#include "platform/testing.h"
#include "klib/kdl_node.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"
#include "unit_test_kind.h"

namespace unittest {
namespace {

// The low 24 bits of the counter go into the id, while the counter itself does not wrap: 0x1000000
// gives 0x20000000 again and moves on to 0x1000001. An id is therefore unique just within a run of
// 16777216 objects.
TEST(UnitIds, SerialWrapsAfter16777216Objects) {
    uint32_t counter = 0;
    EXPECT_EQ(take_object_id(counter), 0x20000000u);
    EXPECT_EQ(counter, 1u);
    counter = 0xFFFFFF;
    EXPECT_EQ(take_object_id(counter), 0x20FFFFFFu);
    // The 16,777,217th object repeats the first one's id.
    EXPECT_EQ(take_object_id(counter), 0x20000000u);
    EXPECT_EQ(counter, 0x1000001u);
}

// The low word is block[id mod 4] rotated left by id mod 31. For 0x20000020 that is word 0 rotated
// by 17, so 0x11111111 becomes 0x22222222; mod 32 would leave it unchanged. 0x2000001F and
// 0x20000020 have the same quotient by 31, 17318417, and so the same high word.
TEST(UnitSeeds, HighWordByQuotientLowWordByIdModulo31) {
    const std::array<uint32_t, 4> block = {0x11111111, 0x80000001, 0x12345678, 0xF0000000};
    struct Case {
        uint32_t id, high, low;
    };
    // 0x2000001F: low rotation id mod 31 = 16 (mod 32 would give 31).
    const Case cases[] = {{0x20000000, 0x11111111, 0x11111111},
                          {0x2000001F, 0x00000300, 0x0000F000},
                          {0x20000020, 0x00000300, 0x22222222},
                          {0x20ABCDEF, 0x8D159E04, 0x0000001E}};
    for (const Case& c : cases) {
        const auto seeds = unit_seeds(block, c.id);
        EXPECT_EQ(seeds.high(), c.high) << std::hex << c.id;
        EXPECT_EQ(seeds.low(), c.low) << std::hex << c.id;
    }
    // Even a block of zeros gives nonzero words. A xorshift generator cannot leave the zero state,
    // so a unit must not start there.
    const auto zero = unit_seeds({0, 0, 0, 0}, 0x20000005);
    EXPECT_EQ(zero.low(), 0xCBBF7A44u);
    EXPECT_EQ(zero.high(), 0x0139408Du);
}

// The result is (counter + time / 55) mod 13 with whole division: time 54 adds nothing and 55 adds
// one. For counter 12 and time 165 it is (12 + 3) mod 13 = 2.
TEST(UnitSeeds, ReseedStepsCountByCounterAndTime) {
    EXPECT_EQ(reseed_steps(0, 0), 0u);
    EXPECT_EQ(reseed_steps(1, 54), 1u);
    EXPECT_EQ(reseed_steps(1, 55), 2u);
    EXPECT_EQ(reseed_steps(12, 55 * 3), 2u);
    EXPECT_EQ(reseed_steps(0xFFFFFFFFu, 0), 0xFFFFFFFFu % 13u);
}

// The steps a unit's reseed discards follow the reseeds of the seed source's
// run, whatever the clock reads at each: the units' draws must not follow the
// frame rate or the presentation's pace.
TEST(UnitSeeds, ReseedsCountTheSameAtAnyClockReading) {
    platform::testing::use_virtual_clock(true);
    std::vector<uint32_t> runs[2];
    for (const int64_t step : {int64_t{1'000'000}, int64_t{777'000'000}}) {
        // Setting the source starts its count of reseeds again, so both runs begin at 0.
        dunvel::set_seed_source(5u);
        for (int i = 0; i < 15; ++i) {
            // Fifteen draws take the count past 13, where it returns to 0; a shorter run would not
            // reach the wrap.
            runs[step == 1'000'000 ? 0 : 1].push_back(next_reseed_steps());
            platform::testing::step_clock(step);
        }
    }
    // The seed source and the virtual clock are global, so both are put back for later tests.
    dunvel::set_seed_source(std::nullopt);
    platform::testing::use_virtual_clock(false);
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0].front(), 0u);
    EXPECT_EQ(runs[0][13], 0u) << "thirteen steps at most";
}


std::vector<uint8_t> map_of(std::string_view json) { return datatest::document(json); }

// A controller whose save is one number, restored by the test maker.
class saved_pc final : public logic::pc_t {
public:
    // Writes into a list that is already open, which is why first_of() reads the number back as a
    // first element.
    void save(kdl::writer_t& list) const override { list.put_int(value); }
    int32_t value = 0;
};
class saved_ai final : public logic::ai_t {
public:
    void save(kdl::writer_t& list) const override { list.put_int(value); }
    int32_t value = 0;
};

// Gives -1 for a null node, a node that is no list, an empty list and a first element that is no
// number, so a bad save shows up as a wrong value and not as a crash.
int32_t first_of(const kdl::node_t* node) {
    return node && node->list() && !node->list()->empty() ? (*node->list())[0].int_or(-1) : -1;
}

// A missing node leaves its pointer empty, so a unit saved without a controller comes back without
// one.
logic::restored_controllers_t test_maker(const kdl::node_t* pc, const kdl::node_t* ai) {
    logic::restored_controllers_t made;
    if (pc) {
        auto c = std::make_shared<saved_pc>();
        c->value = first_of(pc);
        made.pc = c;
    }
    if (ai) {
        auto c = std::make_shared<saved_ai>();
        c->value = first_of(ai);
        made.ai = c;
    }
    return made;
}

using UnitBase = UnitFixture;

TEST_F(UnitBase, ConstructionTakesTheRecord) {
    uint32_t count = 7;
    // The type packs two bytes: 0x0102 has side byte 0x02 and enemy byte 0x01. With size 2 at (3,
    // 5) the area is {3, 5, 5, 7}, its far edges not included.
    unit_init_t init = make_unit_init(nullptr, count, info::find_unitinf(kLarge), 3, 5, 2, 0x0102, {9, 9, 9, 9});
    EXPECT_EQ(init.id, 0x20000007u);
    EXPECT_EQ(count, 8u);
    test_unit u(init);
    EXPECT_EQ(u.area(), (rect_t{3, 5, 5, 7}));
    EXPECT_EQ(u.size(), 2);
    EXPECT_EQ(u.dir(), 2);
    EXPECT_EQ(u.side_byte(), 0x02);
    EXPECT_EQ(u.enemy_byte(), 0x01);
    EXPECT_EQ(u.seeds().state(), init.seeds.state());
    EXPECT_EQ(u.info_id(), kLarge);
    EXPECT_EQ(u.form_flag(), 0);
}

TEST_F(UnitBase, ReplacementCarriesControllersGeneralAndLink) {
    auto source = make(kSmall, 1, 1);
    auto other = make(kSmall, 2, 1);
    // Asking for the controllers makes them, so there is something to hand over. The replacement
    // shares them with the source and does not copy them, as the pointer comparisons show.
    source->pc();
    source->ai();
    source->set_general(12);
    source->set_actor_attachment(std::make_shared<int>(3));
    // The held unit comes first and the grabber second, so source is the grabber here and
    // own_hug() gives the link.
    make_hug(*other, *source);
    unit_init_t init = make_unit_init(nullptr, counter, info::find_unitinf(kOther), 1, 1, 0, 1, {1, 2, 3, 4}, source.get());
    EXPECT_EQ(init.pc, source->player_controller());
    EXPECT_EQ(init.ai, source->ai_controller());
    EXPECT_EQ(init.plain, source->plain_controller());
    EXPECT_EQ(init.actor_attachment, source->actor_attachment());
    EXPECT_EQ(init.general, 12);
    EXPECT_EQ(init.hug, source->own_hug());
}

TEST_F(UnitBase, SavedUnitWithoutValuesTakesTheDefaults) {
    // Values of the wrong type count as missing: the direction "up" becomes 4, and a general or
    // hug2 that is no list is dropped. The saved number 5 is not reused as the id, which comes
    // from the counter.
    const auto bytes = map_of(R"({"unit": 5, "general": 7, "hug2": 3, "dir": "up"})");
    const kdl::node_t saved = read_back(bytes);
    unit_init_t init = read_unit_init(nullptr, counter, info::find_unitinf(kSmall), saved, 0x100);
    EXPECT_EQ(init.id, 0x20000001u);
    EXPECT_EQ(init.x, 0);
    EXPECT_EQ(init.z, 0);
    EXPECT_EQ(init.dir, 4);
    EXPECT_EQ(init.seeds.low(), 0u);
    // Without saved seeds the high word still gets a nonzero value, so the state as a whole is not
    // zero.
    EXPECT_EQ(init.seeds.high(), 0x0139408Du);
    EXPECT_EQ(init.general, 0);  // not a list
    EXPECT_FALSE(init.hug);      // not a list
    EXPECT_FALSE(init.pc);
    EXPECT_FALSE(init.ai);

    // The list is read by position, the held unit's id and then the grabber's. What a short list
    // lacks reads as unset, and the rectangle's far corner lies before its near one, so it covers
    // no cell.
    const auto short_hug = map_of(R"({"hug2": [11, 12]})");
    init = read_unit_init(nullptr, counter, info::find_unitinf(kSmall), read_back(short_hug), 0);
    ASSERT_TRUE(init.hug);
    EXPECT_EQ(init.hug->held.id, 11);
    EXPECT_EQ(init.hug->grabber.id, 12);
    EXPECT_EQ(init.hug->dir, -1);
    EXPECT_EQ(init.hug->rect, (rect_t{-1, -1, -2, -2}));
    EXPECT_EQ(init.hug->point_x, -1);
    EXPECT_EQ(init.hug->point_z, -1);
}

TEST_F(UnitBase, CellsAtTheEdgeOfTheRangeDoNotWrap) {
    // A damaged save can put a unit anywhere; its area must stay ordered.
    const auto bytes = map_of(R"({"x": 2147483647, "z": -2147483648})");
    const auto u = std::make_shared<test_unit>(
        read_unit_init(nullptr, counter, info::find_unitinf(kLarge), read_back(bytes), 0x100));
    // The far edge stops at the largest int: 2147483647 + 2 would overflow and put it before the
    // near edge. z has room, so it simply grows by 2.
    EXPECT_EQ(u->area(), (rect_t{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN + 2}));
    auto position = std::make_shared<position_t>(position_t{INT32_MAX - 1, 0});
    u->positions().push_back(position);
    // The position added to the list is used here instead of the unit's own cell, with the same
    // limit: INT32_MAX - 1 plus 2 is held at INT32_MAX.
    EXPECT_EQ(shown_area(*u), (rect_t{INT32_MAX - 1, 0, INT32_MAX, 2}));
    // No cell round it can be taken (the unit has no floor), and the search still ends.
    const auto [cell, placed] = drop_cell(*u, {0, 0}, *u);
    EXPECT_FALSE(placed);
    // When no place is found, the answer is the unit's own cell.
    EXPECT_EQ(cell, (horizontal_t<int>{INT32_MAX, INT32_MIN}));
}

TEST_F(UnitBase, SaveReadsBackEveryKey) {
    const dunvel::scoped_hook controller_maker_hook(&logic::set_controller_maker, &test_maker);
    auto grabber = make(kSmall, 6, 9, 0x0201);
    auto held = make(kSmall, 7, 9);
    grabber->set_dir(6);
    grabber->set_general(-3);
    auto pc = std::make_shared<saved_pc>();
    pc->value = 21;
    auto ai = std::make_shared<saved_ai>();
    ai->value = 22;
    {
        // The unit is built again from an init record, which brings in the two test controllers.
        // The link has to be made after this, or it would refer to the unit being replaced here.
        unit_init_t init = make_unit_init(nullptr, counter, grabber->info(), 6, 9, 6, 0x0201, {5, 6, 7, 8});
        init.pc = pc;
        init.ai = ai;
        init.general = -3;
        grabber = std::make_shared<test_unit>(init);
    }
    // Sixteen different digits, so swapped halves or a lost word would show in the value read
    // back.
    grabber->seeds().set_state(0xFEDCBA9876543210ull);
    const auto hug = make_hug(*held, *grabber);
    hug->rect = {1, 2, 3, 4};
    hug->point_x = 5;
    hug->point_z = 6;

    const auto bytes = saved_map(*grabber);
    const kdl::node_t saved = read_back(bytes);
    EXPECT_EQ(kdl::map_find(saved, make_string("unit"))->int_or(0), static_cast<int32_t>(grabber->id()));
    EXPECT_EQ(kdl::map_find(saved, make_string("race"))->int_or(0), kSmall);
    EXPECT_EQ(kdl::map_find(saved, make_string("type"))->int_or(0), 0x0201);
    // Keys in the order the save writes them.
    std::vector<std::string> keys;
    // The entries are compared in the order they were written, so moving a key in the save fails
    // this check even though reading finds keys by name.
    for (const auto& entry : *saved.map()) keys.emplace_back(entry.first.c_str());
    EXPECT_EQ(keys, (std::vector<std::string>{"unit", "race", "x", "z", "dir", "seeds", "type", "pc", "ai", "general",
                                              "hug2"}));

    const unit_init_t init = read_unit_init(nullptr, counter, grabber->info(), saved, 0x0201);
    EXPECT_EQ(init.x, 6);
    EXPECT_EQ(init.z, 9);
    EXPECT_EQ(init.dir, 6);
    EXPECT_EQ(init.seeds.state(), 0xFEDCBA9876543210ull);
    EXPECT_EQ(init.general, -3);
    ASSERT_TRUE(init.pc);
    ASSERT_TRUE(init.ai);
    EXPECT_EQ(static_cast<saved_pc&>(*init.pc).value, 21);
    EXPECT_EQ(static_cast<saved_ai&>(*init.ai).value, 22);
    ASSERT_TRUE(init.hug);
    EXPECT_EQ(init.hug->held.id, static_cast<int32_t>(held->id()));
    EXPECT_EQ(init.hug->grabber.id, static_cast<int32_t>(grabber->id()));
    // Not set by the test: 2 is what make_hug() chose for a held unit at (7, 9) and a grabber at
    // (6, 9), and the save has to keep it.
    EXPECT_EQ(init.hug->dir, 2);
    EXPECT_EQ(init.hug->rect, (rect_t{1, 2, 3, 4}));
    EXPECT_EQ(init.hug->point_x, 5);
    EXPECT_EQ(init.hug->point_z, 6);
    // The save stores ids, not pointers. After reading, the link knows the held unit by its id,
    // and the pointer stays empty.
    EXPECT_TRUE(init.hug->held.unit.expired());

    // Without controllers or a link the keys are left out.
    const auto plain = saved_map(*held);
    const kdl::node_t plain_saved = read_back(plain);
    for (const char* key : {"pc", "ai", "hug2"}) EXPECT_EQ(kdl::map_find(plain_saved, make_string(key)), nullptr) << key;
    EXPECT_NE(kdl::map_find(plain_saved, make_string("general")), nullptr);
}

TEST_F(UnitBase, RestoreDispatchesByTheSideByte) {
    const auto bytes = map_of(R"({"type": 2, "x": 4})");
    const kdl::node_t valet = read_back(bytes);
    // Without a registered maker a kind is not restored.
    const dunvel::scoped_hook valet_maker(&set_unit_maker, unit_kind_t::valet, nullptr);
    EXPECT_EQ(restore_unit(nullptr, counter, info::find_unitinf(kSmall), valet), nullptr);
    // A restore that finds no maker uses up no id.
    EXPECT_EQ(counter, 1u);

    const dunvel::scoped_hook player_maker(&set_unit_maker, unit_kind_t::player, [](unit_init_t& init, const kdl::node_t&) -> std::shared_ptr<unit_t> {
        auto made = std::make_shared<test_unit>(init);
        // general serves as a mark of which maker ran: 1 for player, 2 for valet, 3 for enemy.
        made->set_general(1);
        return made;
    });
    set_unit_maker(unit_kind_t::valet, [](unit_init_t& init, const kdl::node_t&) -> std::shared_ptr<unit_t> {
        auto made = std::make_shared<test_unit>(init);
        made->set_general(2);
        return made;
    });
    const dunvel::scoped_hook enemy_maker(&set_unit_maker, unit_kind_t::enemy, [](unit_init_t& init, const kdl::node_t&) -> std::shared_ptr<unit_t> {
        auto made = std::make_shared<test_unit>(init);
        made->set_general(3);
        return made;
    });
    struct Case {
        const char* json;
        int32_t kind;
    };
    // The player bit is decided first, so type 3, with bits 1 and 2, makes a player. 8 counts as a
    // valet just as 2 does. A side byte of 0, from type 256 or a missing type, makes an enemy.
    const Case cases[] = {{R"({"type": 1})", 1}, {R"({"type": 3})", 1}, {R"({"type": 8})", 2},
                          {R"({"type": 256})", 3}, {R"({})", 3}};
    for (const Case& c : cases) {
        const auto doc = map_of(c.json);
        const auto unit = restore_unit(nullptr, counter, info::find_unitinf(kSmall), read_back(doc));
        ASSERT_TRUE(unit) << c.json;
        EXPECT_EQ(unit->general(), c.kind) << c.json;
    }
    const auto unit = restore_unit(nullptr, counter, info::find_unitinf(kSmall), valet);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->type(), 2u);
    EXPECT_EQ(unit->area().x0, 4);
}

// Three rules show in the cases. Type 22 needs at least 1 hit point and ignores the condition.
// Types 16 and 17 ignore hit points but are refused under the condition. Type 1 needs both life
// and freedom from the condition.
TEST_F(UnitBase, AcceptsActionByLifeAndCondition) {
    struct Case {
        int32_t type;
        double hp;
        bool condition;
        bool accepted;
    };
    const Case cases[] = {
        {22, 5.0, true, true},    {22, 0.5, false, false}, {1, 5.0, true, false},  {1, 5.0, false, true},
        {1, 0.9, false, false},   {16, 0.0, false, true},  {16, 0.0, true, false}, {17, 0.0, false, true},
        {17, 5.0, true, false},
    };
    for (const Case& c : cases) {
        auto u = make(kSmall, 0, 0);
        u->hp_value = c.hp;
        if (c.condition) u->hold(0x24000005);
        EXPECT_EQ(u->accepts_action(c.type), c.accepted) << c.type << " hp " << c.hp << " cond " << c.condition;
    }
}

TEST_F(UnitBase, HitPointRules) {
    auto u = make(kSmall, 0, 0);
    u->hp_value = 6.0;
    u->max_hp_value = 4.0;
    // clamp_to_hp() limits a value by the current hit points and ignores the maximum, so 10
    // becomes 6 although the maximum is 4; effective_hp() takes the smaller of the two. Below 1
    // hit point both give 0.
    EXPECT_EQ(u->clamp_to_hp(10.0), 6.0);
    EXPECT_EQ(u->clamp_to_hp(2.5), 2.5);
    EXPECT_EQ(u->effective_hp(), 4.0);
    u->hp_value = 0.99;
    EXPECT_EQ(u->clamp_to_hp(10.0), 0.0);
    EXPECT_EQ(u->effective_hp(), 0.0);

    struct Case {
        double hp, max;
        bool pinch;
    };
    // The limit lies between 20 and 30 percent of the maximum, with 20 percent itself included: 2
    // of 10 is in a pinch, 3 of 10 is not. A maximum of 0 or less gives false.
    const Case cases[] = {{0.5, 10.0, true}, {2.0, 10.0, true}, {3.0, 10.0, false},
                          {1.0, 0.5, false}, {1.0, 0.0, false}, {1.0, -3.0, false}, {1.0, 5.0, true}};
    for (const Case& c : cases) {
        u->hp_value = c.hp;
        u->max_hp_value = c.max;
        EXPECT_EQ(u->in_pinch(), c.pinch) << c.hp << " / " << c.max;
    }
}

TEST_F(UnitBase, SetInfoReportsAChangeAndDropsCaches) {
    auto u = make(kSmall, 0, 0);
    const auto first = u->append_conditions();
    EXPECT_FALSE(u->set_info(u->info(), true, false));
    EXPECT_EQ(u->append_conditions(), first);
    // The record is the same, but the form flag goes from 0 to 1, and that alone counts as a
    // change. The last call below changes neither and reports false.
    EXPECT_TRUE(u->set_info(u->info(), false, true));
    EXPECT_EQ(u->form_flag(), 1);
    EXPECT_TRUE(u->set_info(info::find_unitinf(kOther), false, true));
    EXPECT_EQ(u->info_id(), kOther);
    // The origin stays at the record the unit was built with, whatever set_info() puts in its
    // place.
    EXPECT_EQ(u->origin_info().id(), kSmall);
    EXPECT_FALSE(u->set_info(info::find_unitinf(kOther), false, true));
}

TEST_F(UnitBase, ObjectFlagsOfTheRecords) {
    auto plain = make(kSmall, 0, 0);
    auto object = make(kObject, 0, 0);
    auto fixed = make(kFixedHp, 0, 0);
    EXPECT_FALSE(plain->is_object_like());
    EXPECT_TRUE(object->is_object_like());
    EXPECT_TRUE(object->cannot_act());
    EXPECT_TRUE(object->is_inert_object());
    EXPECT_TRUE(fixed->is_object_like());
    // Being object-like is the wider group: a unit of fixed hit points belongs to it without being
    // inert.
    EXPECT_FALSE(fixed->is_inert_object());
}

TEST_F(UnitBase, TaggedNameColourBySide) {
    struct Case {
        uint32_t type;
        const char16_t* colour;
    };
    // The name is put between an opening colour tag and a closing "[]". Type 0 has no colour and
    // opens with an empty "[]", so its full text is "[][]!".
    const Case cases[] = {{0x0001, btText::kColourLeader}, {0x0102, btText::kColourLeader},
                          {0x0100, btText::kColourUnit}, {0x0000, u"[]"}};
    for (const Case& c : cases) {
        auto u = make(kSmall, 0, 0, c.type);
        btText::message_t m;
        m.text = u"<unit>!";
        tagged_unit_name(m, *u);
        EXPECT_EQ(m.text, std::u16string(c.colour) + u"[]!") << c.type;  // the fixture's kinds are nameless
    }
}

// log() picks the controller by the unit's side: the player's for 0x01, the AI's for 0x100 and the
// plain one when the type is 0. It makes a missing one at the first call, and later calls return
// the same object, so a reference to it stays good.
TEST_F(UnitBase, ControllerOfTheUnit) {
    auto player = make(kSmall, 0, 0, 0x01);
    logic::log_t& made = player->log();
    EXPECT_EQ(&made, player->player_controller().get());
    auto npc = make(kSmall, 0, 0, 0x100);
    npc->ai();
    EXPECT_EQ(&npc->log(), npc->ai_controller().get());
    auto neutral = make(kSmall, 0, 0, 0);
    logic::log_t& plain = neutral->log();
    EXPECT_EQ(&plain, neutral->plain_controller().get());
    EXPECT_EQ(&neutral->log(), &plain);
}

}  // namespace
}  // namespace unittest
