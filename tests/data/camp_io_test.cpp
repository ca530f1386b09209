/*
 * Checks the camp's implementation of the item, status and skill interface against small tables
 * written for the purpose. A fixture writes the tables, installs fake configuration, text and
 * toolkit sources and starts a new game; tests then fill the belongings directly, call the camp
 * object and compare both the answers and the records left behind. One test walks the interface
 * entry by entry in vtable order, and another runs the shared item bodies through a second
 * implementation that supplies its own base values. The last test drops the fixture and repeats
 * the main item steps on a packed archive.
 */
#include "data/camp_io.h"

#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/game_services.h"
#include "data/level_table.h"
#include "data/passives.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/shop_tables.h"
#include "data/skill_tables.h"
#include "data/unit_params.h"
#include "data_test_util.h"
#include "engine/archive.h"
#include "support/data_folder.h"
#include "support/fake_game_services.h"
#include "support/demo_archive.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::data;
using camp::camp_io_t;
using camp::result_pair_t;
using datatest::fld_file;

// Two units with different base parameters and passives: the first is made the current player, the
// second shows what changes for a unit that is not.
constexpr int32_t kPlayer = 40, kOther = 41;
// Goods named after their use kind in btUnit. The number after "On" is the kind of the skill row
// under the same id, so 0x2000004 has use kind 3 with skill kind 14, while 0x2000007 has use kind
// 3 and no skill row at all.
constexpr int32_t kUse2 = 0x2000002, kUse3 = 0x2000003, kUse3On14 = 0x2000004, kUse4 = 0x2000005,
                  kUse4On15 = 0x2000006, kUse3NoSkill = 0x2000007, kNoUse = 0x2000008;
// The sword and the axe share unit type 7 and so compete for one place, while armour (8) and ring
// (9) each have their own.
constexpr int32_t kSword = 0x2000010, kAxe = 0x2000011, kArmour = 0x2000020, kRing = 0x2000030;

// Gives each test fresh tables, a fresh game with unit 40 as player, and a camp object. Global
// sources point into the fixture while a test runs, so TearDown has to detach them before the
// members are destroyed.
class CampIoTest : public ::testing::Test {
protected:
    // The order matters: reloads are requested first and the tables must stay unread until the
    // files are written, the reset hooks are registered before the reset that needs them, and the
    // player is set last because the reset starts a new game.
    void SetUp() override {
        reload();
        // For units 40 and 41, p0 to p3 are the four base parameters. For equipment, p0 is the
        // value added to a parameter: 3 for the sword, 6 for the axe, 4 for the armour. The
        // expected sheet totals below are built from these numbers.
        data.write("btUnit", fld_file(std::string(datatest::kUnitFields) + R"(
            # id      group type spawn price stack init use  uval growth p0  p1 p2 p3 p4 order a    b c f d e
            40        0     1    0     0x01  0     0    0    0    0      100 20 10 5  0  0     0    0 0 0 0 0
            41        0     1    0     0x01  0     0    0    0    0      50  5  5  5  0  0     0    0 0 0 0 0
            0x2000002 0     10   0     100   9     1    2    0    0      0   0  0  0  0  0     0    0 0 0 0 0
            0x2000003 0     10   0     100   9     1    3    0    0      0   0  0  0  0  0     0    0 0 0 0 0
            0x2000004 0     10   0     100   9     1    3    0    0      0   0  0  0  0  0     0    0 0 0 0 0
            0x2000005 0     10   0     100   9     1    4    0    0      0   0  0  0  0  0     0    0 0 0 0 0
            0x2000006 0     10   0     100   9     1    4    0    0      0   0  0  0  0  0     0    0 0 0 0 0
            0x2000007 0     10   0     100   9     1    3    0    0      0   0  0  0  0  0     0    0 0 0 0 0
            0x2000008 0     10   0     100   9     1    0    0    0      0   0  0  0  0  0     0    0 0 0 0 0
            0x2000010 0     7    0     100   0x01  0    0    0    0      3   0  0  0  0  0     0x08 0 0 0 0 0
            0x2000011 0     7    0     100   0x01  0    0    0    0      6   0  0  0  0  0     0    0 0 0 0 0
            0x2000020 0     8    0     100   0     0    0    0    0      4   0  0  0  0  0     0    0 0 0 0 0
            0x2000030 0     9    0     100   0     0    0    0    0      0   0  0  0  0  0     0    0 0 0 0 0
        )"));
        // A skill row is tied to goods by having the same id. Leaving out 0x2000007 is deliberate,
        // since it makes the case of goods whose use kind needs a skill that cannot be found.
        data.write("btSkill", fld_file(std::string(datatest::kSkillFields) + R"(
            # id      mp tier order kind p0 p1 p2 sflags ra rb
            0x2000003 0  0    0     15   0  0  0  0      0  0
            0x2000004 0  0    0     14   0  0  0  0      0  0
            0x2000005 0  0    0     14   0  0  0  0      0  0
            0x2000006 0  0    0     15   0  0  0  0      0  0
        )"));
        // A row adds a + b x base to its target parameter. Unit 40 gets 2 + 0.5 x 20 = 12 on
        // parameter 1, and its second row targets 7, outside the four parameters. The row of
        // 0x24000001 adds a flat 3 to parameter 2 while that condition is held.
        data.write("btPassive", fld_file(std::string(datatest::kPassiveFields) + R"(
            # source   level required kind target 2nd 3rd a   b    flags
            40         0     0        1    1      0   0   2.0 0.5  0
            40         0     0        1    7      0   0   9.0 9.0  0
            41         0     0        1    0      0   0   1.0 0.25 0
            0x24000001 1     0        1    2      0   0   3.0 0    0
        )"));
        data.write("btCondition", fld_file(std::string(datatest::kConditionFields) + "0x24000001 0 0 0\n"));
        // Experience thresholds indexed by level, starting at entry 0. A unit at level 2 is
        // heading for entry 3, which is 250, so with 130 points it has 120 to go.
        data.write("btLevel", fld_file(std::string(datatest::kLevelFields) + "0\n0\n100\n250\n2147483647\n"));
        // The player has one skill for levels 1 to 4 and another for 5 to 99, so the single row
        // returned tells which level the lookup used.
        data.write("btMaster", fld_file(datatest::master_fields() +
                                        datatest::master_row(kPlayer, {{kUse3, 1, 4}, {kUse4, 5, 99}})));
        set_config_source(&config);
        set_text_source(&texts);
        set_gui_toolkit(&toolkit);
        // Items have their name in text column 0 and the player in column 1. Unit 41 gets no text,
        // which is why its name is expected to be empty.
        texts.set(1, kSword, 0, "Sword");
        texts.set(1, kAxe, 0, "Axe");
        texts.set(1, kArmour, 0, "Mail");
        texts.set(1, kRing, 0, "Ring");
        texts.set(1, kPlayer, 1, "Hero");
        register_data_reset_hooks();
        reset_game_data();
        // Variable 0 holds the current player's unit id. Tests change it to see what depends on
        // being the player.
        set_ivalue(0, kPlayer);
    }
    // The sources are raw pointers to fixture members, so they are cleared here before those
    // members go away. The closing reload keeps rows from this test's folder from being served to
    // the next test.
    void TearDown() override {
        reset_game_data();
        set_config_source(nullptr);
        set_text_source(nullptr);
        set_gui_toolkit(nullptr);
        reload();
    }
    // Asks the cached tables to read their data again. A table added to SetUp that is not covered
    // here could still answer with rows cached by an earlier test.
    static void reload() {
        info::unit_table().request_reload();
        info::skill_table().request_reload();
        info::passive_inf_table().request_reload();
        info::condition_inf_table().request_reload();
        info::level_table().request_reload();
        reload_shop_tables();
    }
    // Builds a record from the item's unit row. The second argument is a stack count for goods and
    // an owner's unit id for equipment, as both share one field; -1 leaves the value the
    // constructor chose.
    static item_t make(int32_t id, int32_t count_or_owner = -1) {
        item_t r(info::find_unitinf(id), 2);
        if (count_or_owner >= 0) r.count_or_owner = count_or_owner;
        return r;
    }
    // Owner 0 means nobody wears the record, and a unit id means that unit does. Bit 0x20 is the
    // curse flag that is_cursed() reads.
    static item_t equipment(int32_t id, int32_t owner, int32_t level, bool cursed = false) {
        item_t r = make(id, owner);
        r.set_level_int(level);
        if (cursed) r.flags |= 0x20u;
        return r;
    }
    // Returns the live vector the camp works on, so a test can set it up and inspect it through
    // the same call. References to its elements do not survive a record being added or removed.
    static std::vector<item_t>& belongings() { return items_mut().records; }

    testsupport::data_folder data;
    datatest::fake_config config;
    datatest::fake_texts texts;
    datatest::fake_toolkit toolkit;
    // Built with the other members, before SetUp has written tables or chosen a player, so the
    // tests depend on the camp looking up its data at each call and not when it is made.
    std::shared_ptr<camp_io_t> io = camp::make_camp_io();
};

// Itanium C++ ABI: a pointer to a virtual member holds 1 + the byte offset of
// its vtable entry. The destructor takes the first two entries.
#if defined(__x86_64__) || defined(__i386__)
template <class M> long vtable_slot(M member) {
    // The two words of a pointer to a member function on x86. The first is either a function
    // address or the marked table offset; the second adjusts the object pointer and is not needed
    // here. Other processors may keep the virtual mark in the second word, hence the check on the
    // architecture.
    struct rep_t {
        uintptr_t ptr;
        ptrdiff_t adj;
    };
    static_assert(sizeof(M) == sizeof(rep_t));
    rep_t rep;
    // The bytes are copied because reading the member pointer through another type would be
    // undefined behaviour.
    std::memcpy(&rep, &member, sizeof rep);
    if ((rep.ptr & 1u) == 0) return -1;  // not virtual
    // On a 64-bit build a stored value of 17 gives (17 - 1) / 8 = 2, the first entry after the two
    // of the destructor.
    return static_cast<long>((rep.ptr - 1) / sizeof(void*));
}
#define SLOT_OF(base, name) vtable_slot(&base::name)
#else
// On other processors -2 stands for "not known". The loop below then skips the position check but
// still compares names and answers.
#define SLOT_OF(base, name) -2L
#endif

// One interface entry: its expected name, its measured table position and a check of the camp's
// answer. The check receives the object through both of its bases because the last four entries
// belong to the shared bodies, not to the camp interface.
struct slot_case {
    const char* name;
    long vtable_slot;
    std::function<void(camp::io_t&, data::io_t&)> check;
};

// The cases share one camp and one set of belongings and run in list order, so each must leave the
// state the later ones expect. For example, add_item takes its ring out again, move brings the
// goods back, and equip_belonging comes before the unequip_belonging that undoes it.
TEST_F(CampIoTest, EverySlotInOrderWithTheCampAnswers) {
    dunvel::testing::fake_camp_facility facility;
    using IO = camp::io_t;
    using DIO = data::io_t;
    // Index 0 is a stack of goods and index 1 an unworn sword, and the cases below use these
    // positions. The sword is worth 3 + 1 for its level, which is the delta of 4 expected when it
    // is tried on.
    belongings() = {make(kUse2, 3), equipment(kSword, 0, 1)};
    strage_mut().limit = -1;
    // The facility must receive this same shared object, so identity is compared and the 7 plays
    // no part. Its address also serves as a non-null target for use(), which still refuses because
    // the goods at index 0 have use kind 2.
    const auto object = std::make_shared<int>(7);
// Wraps a check in a lambda so it runs in the loop and not while the list is built. A body must
// have no comma outside parentheses, or the preprocessor would split it into further arguments. An
// ASSERT that fails inside leaves only that lambda, and the loop goes on.
#define SLOT(name, body) {#name, SLOT_OF(IO, name), [&](IO& io, DIO& dio) { (void)io; (void)dio; body; }}
// The same for the shared bodies' own virtual methods, measured in their separate table.
#define DSLOT(name, body) {#name, SLOT_OF(DIO, name), [&](IO& io, DIO& dio) { (void)io; (void)dio; body; }}
    // The order of this list is itself under test: moving a line breaks both the name comparison
    // and the position check. The destructor is written out by hand with position 0, since C++
    // does not allow taking a destructor's address.
    const std::vector<slot_case> cases = {
        {"~io_t", 0, [](IO&, DIO&) {}},
        SLOT(is_in_dungeon, EXPECT_FALSE(io.is_in_dungeon())),
        SLOT(floor_state, EXPECT_EQ(io.floor_state(), camp::floor_state_t{})),
        SLOT(parameters_visible, EXPECT_TRUE(io.parameters_visible())),
        SLOT(has_passive_37, EXPECT_FALSE(io.has_passive_37())),
        SLOT(dungeon_flag, EXPECT_FALSE(io.dungeon_flag())),
        SLOT(can_save, EXPECT_TRUE(io.can_save())),
        SLOT(floor_word, EXPECT_EQ(io.floor_word(), 0)),
        SLOT(current_player, EXPECT_EQ(io.current_player(), kPlayer)),
        SLOT(player_hp, EXPECT_EQ(io.player_hp(), std::make_pair(DBL_MAX, DBL_MAX))),
        SLOT(player_mp, EXPECT_EQ(io.player_mp(), std::make_pair(1, 1)) << "a new game's variable 14, MP unset"),
        SLOT(current_member_status, EXPECT_EQ(io.current_member_status().unit_id, kPlayer)),
        SLOT(player_base_parameters, EXPECT_EQ(io.player_base_parameters(), (param_block_t{100, 20, 10, 5}))),
        SLOT(equipment_view, EXPECT_EQ(io.equipment_view(kOther, nullptr, false, 0).totals,
                                       (std::array<int32_t, 4>{63, 5, 5, 5}))),
        SLOT(player_parameter_sheet, EXPECT_EQ(io.player_parameter_sheet(nullptr, false, 0).totals[1], 32)),
        SLOT(player_parameter_sheet_with,
             EXPECT_EQ(io.player_parameter_sheet_with(&belongings()[1], true, 0).deltas[1], 4)),
        SLOT(player_parameter_sheet_plain, EXPECT_EQ(io.player_parameter_sheet_plain().deltas,
                                                     (std::array<int32_t, 4>{}))),
        SLOT(valet_ids_on_floor, EXPECT_TRUE(io.valet_ids_on_floor().empty())),
        SLOT(valet_count_on_floor, EXPECT_EQ(io.valet_count_on_floor(), 0)),
        SLOT(valet_entries, EXPECT_TRUE(io.valet_entries().empty())),
        SLOT(unit_alive, EXPECT_FALSE(io.unit_alive(1))),
        SLOT(forward_to_facility, {
            EXPECT_FALSE(io.forward_to_facility(1, object, 2)) << "no facility is current";
            hold_camp_facility(&facility);
            EXPECT_TRUE(io.forward_to_facility(3, object, 4));
            ASSERT_EQ(facility.events.size(), 1u);
            EXPECT_EQ(facility.events[0].value_a, 3);
            EXPECT_EQ(facility.events[0].object, object);
            EXPECT_EQ(facility.events[0].value_b, 4);
        }),
        SLOT(auto_identify, io.auto_identify()),
        SLOT(player_skill_entries, {
            const skill_list_t rows = io.player_skill_entries();
            ASSERT_EQ(rows.size(), 1u) << "at the best level 1";
            EXPECT_EQ(rows[0].entry.skill_id(), kUse3);
        }),
        SLOT(usable_skill_rows, EXPECT_TRUE(io.usable_skill_rows().empty())),
        SLOT(leader_cell_overlay, EXPECT_EQ(io.leader_cell_overlay(), nullptr)),
        SLOT(reach_preview, EXPECT_EQ(io.reach_preview(1).drawing, nullptr)),
        SLOT(aimed_reach_preview, EXPECT_EQ(io.aimed_reach_preview(1, 2).drawing, nullptr)),
        SLOT(unit_name, {
            EXPECT_EQ(io.unit_name(kPlayer).view(), "Hero");
            EXPECT_TRUE(io.unit_name(kOther).empty());
        }),
        SLOT(skill_enabled, EXPECT_FALSE(io.skill_enabled(1))),
        SLOT(use_skill, EXPECT_EQ(io.use_skill(1, 2), -1)),
        SLOT(skill_level_note, EXPECT_EQ(io.skill_level_note(), nullptr)),
        SLOT(can_use_skill, EXPECT_FALSE(io.can_use_skill(1))),
        SLOT(use_skill_as_command, EXPECT_EQ(io.use_skill_as_command(1, 2, 3), -1)),
        SLOT(use_skill_on_item, EXPECT_EQ(io.use_skill_on_item(1, 2, 3), -1)),
        SLOT(use_skill_or_repeat, EXPECT_EQ(io.use_skill_or_repeat(1, 2), -1)),
        SLOT(identify, {
            item_t r = make(kSword);
            r.flags = 0x09u;
            io.identify(r);
            EXPECT_EQ(r.flags, 0x09u) << "the camp identifies nothing";
        }),
        SLOT(can_add_item, {
            EXPECT_TRUE(io.can_add_item(make(kUse2, 1)));
            EXPECT_FALSE(io.can_add_item(equipment(kSword, kPlayer, 0))) << "owned equipment";
        }),
        SLOT(add_item, {
            EXPECT_EQ(io.add_item(make(kRing)), 2);
            EXPECT_EQ(belongings().back().id, kRing);
            belongings().pop_back();
        }),
        SLOT(can_discard, EXPECT_TRUE(io.can_discard(container_id::items, 0))),
        SLOT(discard, EXPECT_EQ(io.discard(container_id::items, 0, 0), result_pair_t(2, 0))),
        SLOT(can_raise_level, EXPECT_TRUE(io.can_raise_level(container_id::items, 1, 1))),
        SLOT(raise_level, EXPECT_EQ(io.raise_level(container_id::items, 1, 0), result_pair_t(-1, 0))),
        SLOT(can_move, EXPECT_TRUE(io.can_move(container_id::strage, container_id::items, 0))),
        SLOT(move, {
            EXPECT_EQ(io.move(container_id::strage, container_id::items, 0, false), 1);
            EXPECT_EQ(strage().value.records.size(), 1u);
            EXPECT_EQ(io.move(container_id::items, container_id::strage, 0, false), 1);
            EXPECT_TRUE(strage().value.records.empty());
        }),
        SLOT(leader_present, EXPECT_FALSE(io.leader_present())),
        SLOT(valet_callable, EXPECT_FALSE(io.valet_callable(1))),
        SLOT(meddling_cells, EXPECT_EQ(io.meddling_cells(), nullptr)),
        SLOT(throw_spares_party, EXPECT_FALSE(io.throw_spares_party(1, 2))),
        SLOT(throw_finds_target, EXPECT_FALSE(io.throw_finds_target(1, 2))),
        SLOT(can_use_belonging, EXPECT_TRUE(io.can_use_belonging(0))),
        SLOT(can_use_any, {
            EXPECT_TRUE(io.can_use_any(0));
            EXPECT_FALSE(io.can_use_any(1)) << "equipment";
        }),
        SLOT(can_throw_item, EXPECT_FALSE(io.can_throw_item(1, 2))),
        SLOT(can_equip_belonging, EXPECT_TRUE(io.can_equip_belonging(1, false))),
        SLOT(can_equip_player_again, EXPECT_TRUE(io.can_equip_player_again(1, false))),
        SLOT(can_unequip_belonging, EXPECT_TRUE(io.can_unequip_belonging(1, false))),
        SLOT(can_put_down, EXPECT_FALSE(io.can_put_down(1))),
        SLOT(use, EXPECT_EQ(io.use(0, 0, &object, &object), -1)),
        SLOT(throw_item, EXPECT_EQ(io.throw_item(1, 2, 3), -1)),
        SLOT(use_item_as_command, EXPECT_EQ(io.use_item_as_command(1, 2, 3), -1)),
        SLOT(equip_belonging, {
            EXPECT_EQ(io.equip_belonging(1, 0), 2);
            EXPECT_EQ(belongings()[1].count_or_owner, kPlayer);
        }),
        SLOT(unequip_belonging, {
            EXPECT_EQ(io.unequip_belonging(1), 2);
            EXPECT_EQ(belongings()[1].count_or_owner, 0);
        }),
        SLOT(put_down_item, EXPECT_EQ(io.put_down_item(1, 2), -1)),
        SLOT(item_record_ready, EXPECT_FALSE(io.item_record_ready(1))),
        SLOT(can_throw_record, EXPECT_FALSE(io.can_throw_record(1))),
        SLOT(can_take_underfoot, EXPECT_FALSE(io.can_take_underfoot(1))),
        SLOT(can_pick_up, EXPECT_FALSE(io.can_pick_up(1))),
        SLOT(item_index_valid, EXPECT_FALSE(io.item_index_valid(1))),
        SLOT(item_kind_ok, EXPECT_FALSE(io.item_kind_ok(1))),
        SLOT(trap_underfoot, EXPECT_FALSE(io.trap_underfoot(1))),
        SLOT(use_underfoot_item, EXPECT_EQ(io.use_underfoot_item(1, 2, 3, 4), -1)),
        SLOT(throw_underfoot_item, EXPECT_EQ(io.throw_underfoot_item(1, 2, 3, 4), -1)),
        SLOT(use_underfoot_item_as_command, EXPECT_EQ(io.use_underfoot_item_as_command(1, 2, 3), -1)),
        SLOT(equip_underfoot_item, EXPECT_EQ(io.equip_underfoot_item(1, 2, 3), -1)),
        SLOT(pick_up_item, EXPECT_EQ(io.pick_up_item(1, 2), -1)),
        SLOT(swap_with_underfoot, EXPECT_EQ(io.swap_with_underfoot(1, 2, 3), -1)),
        SLOT(set_off_trap, EXPECT_EQ(io.set_off_trap(1), -1)),
        SLOT(notice, io.notice(1, 2)),
        SLOT(log_text, io.log_text(1)),
        SLOT(show_manual, EXPECT_EQ(io.show_manual(1, 2), -1)),
        DSLOT(base_parameters, {
            EXPECT_EQ(dio.base_parameters(kOther), (param_block_t{50, 5, 5, 5}));
            EXPECT_EQ(dio.base_parameters(12345), param_block_t{}) << "no unit row";
        }),
        DSLOT(passive_bonuses, EXPECT_EQ(dio.passive_bonuses(kOther, {50, 5, 5, 5}), (param_block_t{13.5, 0, 0, 0}))),
        DSLOT(player_passive_bonuses,
              EXPECT_EQ(dio.player_passive_bonuses({100, 20, 10, 5}), (param_block_t{0, 12, 0, 0}))),
        DSLOT(wards_curse, EXPECT_TRUE(dio.wards_curse())),
    };
#undef SLOT
#undef DSLOT
    // Stops the test on a mismatch, because the loop uses the same index for both lists and could
    // otherwise run past the end of io_slots.
    ASSERT_EQ(cases.size(), camp::io_slot_count);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(camp::io_slots[i].name, c.name) << "slot " << i;
        // Slots 1 to 79 follow the two destructor entries of the interface's
        // table; the last four open the shared bodies' own table.
        const long expected = i == 0 ? 0 : i < 80 ? static_cast<long>(i) + 1 : static_cast<long>(i) - 80;
        // Index 1 is expected at position 2, index 79 at 80, and index 80 at 0 again as the first
        // entry of the second table.
        if (c.vtable_slot != -2) {
            EXPECT_EQ(c.vtable_slot, expected) << "slot " << i;
        }
        // The same object is passed twice, converted once to each base.
        c.check(*io, *io);
    }
    // Index 42 is raise_level, and change_level is the name of the shared body that does its work.
    EXPECT_EQ(camp::io_slots[42].other_name, "change_level");
}

// A stand-in for the dungeon's implementation: it answers the four added
// operations its own way and takes the shared bodies as they are.
class dungeon_double_t final : public camp::io_t, public data::io_t {
public:
    // These four are the hooks through which the shared bodies ask an implementation for its
    // values. Fixed blocks of 10 and 1 make it visible in a total whether the double's answers
    // were used: each parameter starts at 11.
    param_block_t base_parameters(int32_t) override { return {10, 10, 10, 10}; }
    param_block_t passive_bonuses(int32_t, const param_block_t&) override { return {1, 1, 1, 1}; }
    // Unlike the camp, this adds no held conditions for the player; it returns the same fixed
    // block for player and others.
    param_block_t player_passive_bonuses(const param_block_t& base) override { return passive_bonuses(0, base); }
    // The camp answers true here, so the two implementations differ on this hook.
    bool wards_curse() override { return false; }

    bool is_in_dungeon() override { return true; }
    camp::floor_state_t floor_state() override { return {}; }
    bool parameters_visible() override { return false; }
    int32_t current_player() override { return player_id(); }
    std::pair<double, double> player_hp() override { return {}; }
    std::pair<int32_t, int32_t> player_mp() override { return {}; }
    camp::member_status_t current_member_status() override { return player_level(); }
    param_block_t player_base_parameters() override { return {}; }
    // The interface and the shared bodies use different names for the same work, so this override
    // only passes the call on to parameter_sheet().
    camp::parameter_sheet_t equipment_view(int32_t unit, const item_t* c, bool r, uint32_t colour) override {
        return parameter_sheet(unit, c, r, colour);
    }
    camp::parameter_sheet_t player_parameter_sheet(const item_t* c, bool r, uint32_t colour) override {
        // The qualification is required: without it the name would resolve to this override, which
        // would call itself without end. The same holds for the other calls written with
        // data::io_t:: below.
        return data::io_t::player_parameter_sheet(c, r, colour);
    }
    camp::value_list_t valet_ids_on_floor() override { return {}; }
    int32_t valet_count_on_floor() override { return 0; }
    camp::value_list_t valet_entries() override { return {}; }
    bool unit_alive(int32_t) override { return false; }
    bool forward_to_facility(int32_t, const camp::handle_t&, int32_t) override { return false; }
    // The dungeon-specific answers from here on are empty or refused, as the test only exercises
    // the shared item bodies. Interface methods the double does not override, such as
    // player_parameter_sheet_plain and can_use_any, have bodies in camp::io_t itself.
    skill_list_t player_skill_entries() override { return {}; }
    camp::value_list_t usable_skill_rows() override { return {}; }
    camp::handle_t leader_cell_overlay() override { return {}; }
    camp::reach_preview_t reach_preview(int32_t) override { return {}; }
    camp::reach_preview_t aimed_reach_preview(int32_t, int32_t) override { return {}; }
    string_t unit_name(int32_t) override { return {}; }
    bool skill_enabled(int32_t) override { return false; }
    result_id use_skill(int32_t, int32_t) override { return refused; }
    void* skill_level_note() override { return nullptr; }
    bool can_use_skill(int32_t) override { return false; }
    result_id use_skill_as_command(int32_t, int32_t, int32_t) override { return refused; }
    result_id use_skill_on_item(int32_t, int32_t, int32_t) override { return refused; }
    result_id use_skill_or_repeat(int32_t, int32_t) override { return refused; }
    void identify(item_t&) override {}
    // can_take and take are the shared bodies behind can_add_item and add_item, with nothing of
    // the double's own added.
    bool can_add_item(const item_t& r) override { return can_take(r); }
    result_id add_item(const item_t& r) override { return take(r); }
    bool can_discard(container_id c, int32_t i) override { return data::io_t::can_discard(c, i); }
    camp::result_pair_t discard(container_id c, int32_t i, int32_t n) override { return data::io_t::discard(c, i, n); }
    bool can_raise_level(container_id c, int32_t i, int32_t d) override { return can_change_level(c, i, d); }
    camp::result_pair_t raise_level(container_id c, int32_t i, int32_t d) override { return change_level(c, i, d); }
    bool can_move(container_id d, container_id s, int32_t i) override { return data::io_t::can_move(d, s, i); }
    result_id move(container_id d, container_id s, int32_t i, bool w) override { return data::io_t::move(d, s, i, w); }
    bool leader_present() override { return false; }
    bool valet_callable(int32_t) override { return false; }
    camp::handle_t meddling_cells() override { return {}; }
    bool throw_spares_party(int32_t, int32_t) override { return false; }
    bool throw_finds_target(int32_t, int32_t) override { return false; }
    bool can_use_belonging(int32_t) override { return false; }
    bool can_throw_item(int32_t, int32_t) override { return false; }
    bool can_equip_belonging(int32_t i, bool t) override { return can_equip_player(i, t); }
    bool can_equip_player_again(int32_t i, bool t) override { return data::io_t::can_equip_player_again(i, t); }
    bool can_unequip_belonging(int32_t i, bool t) override { return can_unequip_player(i, t); }
    bool can_put_down(int32_t) override { return false; }
    // A result the camp's use() does not give in these tests, so the caller can tell that the
    // double's own override ran.
    result_id use(int32_t, int32_t, const void*, const void*) override { return handed_to_turn; }
    result_id throw_item(int32_t, int32_t, int32_t) override { return refused; }
    result_id use_item_as_command(int32_t, int32_t, int32_t) override { return refused; }
    result_id equip_belonging(int32_t, int32_t) override { return refused; }
    result_id unequip_belonging(int32_t) override { return refused; }
    result_id put_down_item(int32_t, int32_t) override { return refused; }
    bool item_record_ready(int32_t) override { return false; }
    bool can_throw_record(int32_t) override { return false; }
    bool can_take_underfoot(int32_t) override { return false; }
    bool can_pick_up(int32_t) override { return false; }
    bool item_index_valid(int32_t) override { return false; }
    bool item_kind_ok(int32_t) override { return false; }
    bool trap_underfoot(int32_t) override { return false; }
    result_id use_underfoot_item(int32_t, int32_t, int32_t, int32_t) override { return refused; }
    result_id throw_underfoot_item(int32_t, int32_t, int32_t, int32_t) override { return refused; }
    result_id use_underfoot_item_as_command(int32_t, int32_t, int32_t) override { return refused; }
    result_id equip_underfoot_item(int32_t, int32_t, int32_t) override { return refused; }
    result_id pick_up_item(int32_t, int32_t) override { return refused; }
    result_id swap_with_underfoot(int32_t, int32_t, int32_t) override { return refused; }
    result_id set_off_trap(int32_t) override { return refused; }
    void notice(int32_t, int32_t) override {}
    void log_text(int32_t) override {}
    result_id show_manual(int32_t, int32_t) override { return refused; }
};

// Calls go through the camp interface to the double, on to the shared bodies, and back to the
// double's four hooks. If a shared body took its values from the camp instead, the totals would be
// 100-based and not 11-based.
TEST_F(CampIoTest, TheSharedBodiesServeTheDungeonToo) {
    dungeon_double_t dungeon;
    camp::io_t& io = dungeon;
    // The sword starts at level 2 and is raised to 3 below, before the sheet is read. That makes
    // it worth 3 + 3, exactly the 6 of the level 0 axe, so swapping them must change nothing.
    belongings() = {make(kUse2, 5), equipment(kSword, kPlayer, 2), equipment(kAxe, 0, 0)};
    EXPECT_EQ(io.current_player(), kPlayer);
    EXPECT_EQ(io.discard(container_id::items, 0, 3), result_pair_t(2, 3));
    EXPECT_EQ(belongings()[0].count_or_owner, 2);
    EXPECT_TRUE(io.can_equip_belonging(2, false));
    EXPECT_EQ(io.raise_level(container_id::items, 1, 1), result_pair_t(2, 1));
    // Its own base and bonus blocks feed the sheet: 10 + 1, and 3 + 3 from the equipped sword.
    const camp::parameter_sheet_t sheet = io.player_parameter_sheet_plain();
    EXPECT_EQ(sheet.totals, (std::array<int32_t, 4>{11, 17, 11, 11}));
    EXPECT_EQ(io.player_parameter_sheet_with(&belongings()[2], true, 0).deltas, (std::array<int32_t, 4>{0, 0, 0, 0}))
        << "the axe's 6 in place of the sword's 3 + 3";
    // 6 is the numeric value of handed_to_turn. The targets are null, which the camp's own use()
    // would refuse with -1.
    EXPECT_EQ(io.use(0, 0, nullptr, nullptr), 6);
}

// The pair returned is a result and the number actually removed. Records move up when one is
// erased, so the index of the next call depends on what the previous ones removed.
TEST_F(CampIoTest, Discard) {
    belongings() = {make(kUse2, 5), make(kUse2, 2), equipment(kSword, kPlayer, 0), equipment(kAxe, kPlayer, 0, true),
                    make(kRing)};
    passive_generation();
    EXPECT_EQ(io->discard(container_id::items, 0, 3), result_pair_t(2, 3));
    EXPECT_EQ(belongings()[0].count_or_owner, 2);
    // Three are asked for but only two are there, so 2 is reported. The empty record is erased and
    // the sword moves from index 2 to 1.
    EXPECT_EQ(io->discard(container_id::items, 1, 3), result_pair_t(2, 2)) << "the stack runs out";
    ASSERT_EQ(belongings().size(), 4u);
    EXPECT_EQ(belongings()[1].id, kSword);

    // An owned uncursed record is unequipped first: the party's passives are rebuilt.
    const uint32_t before = passive_generation();
    // Equipment counts as one piece. The sword has an owner, so erasing it without taking it off
    // first would leave the party's passives built on an item that no longer exists.
    EXPECT_EQ(io->discard(container_id::items, 1, 1), result_pair_t(2, 1));
    EXPECT_NE(passive_generation(), before);
    EXPECT_EQ(belongings()[1].id, kAxe);
    // What remains is the stack of 2, the worn cursed axe and the ring, so index 3 is now the
    // first one outside.
    EXPECT_FALSE(io->can_discard(container_id::items, 1)) << "cursed and owned";
    EXPECT_TRUE(io->can_discard(container_id::items, 2));
    EXPECT_FALSE(io->can_discard(container_id::items, 3));
    EXPECT_FALSE(io->can_discard(container_id::items, -1));

    // Outside the container nothing changes.
    EXPECT_EQ(io->discard(container_id::items, 3, 1), result_pair_t(-1, 0));
    EXPECT_EQ(io->discard(container_id::items, -1, 1), result_pair_t(-1, 0));
    EXPECT_EQ(io->discard(container_id::none, 0, 1), result_pair_t(-1, 0));
    EXPECT_EQ(belongings().size(), 3u);
    // A count of 0 still gives result 2, so a caller has to look at the second number to know
    // whether something was removed.
    EXPECT_EQ(io->discard(container_id::items, 0, 0), result_pair_t(2, 0)) << "a count of 0 removes nothing";
    EXPECT_EQ(belongings()[0].count_or_owner, 2);

    strage_mut().records = {make(kUse2, 1)};
    EXPECT_EQ(io->discard(container_id::strage, 0, 4), result_pair_t(2, 1));
    EXPECT_TRUE(strage().value.records.empty());
}

// What acts flags its containers' saved form stale, so the next save writes
// the change; questions leave it valid. Indices outside change nothing.
TEST_F(CampIoTest, ActingFlagsTheContainersStale) {
    // Only the address matters, as a non-null target for use().
    const int target = 0;
    // Each case gives the call and which of the two containers it should leave stale.
    // can_use_belonging is the one question here that is expected to flag the belongings. move
    // flags both containers, since it changes both.
    struct {
        const char* what;
        std::function<void()> call;
        bool items_stale, strage_stale;
    } cases[] = {
        {"can_add_item", [&] { (void)io->can_add_item(make(kUse2, 1)); }, false, false},
        {"can_discard", [&] { (void)io->can_discard(container_id::items, 0); }, false, false},
        {"can_raise_level", [&] { (void)io->can_raise_level(container_id::items, 1, 1); }, false, false},
        {"can_move", [&] { (void)io->can_move(container_id::strage, container_id::items, 0); }, false, false},
        {"can_equip_belonging", [&] { (void)io->can_equip_belonging(1, false); }, false, false},
        {"equipment_view", [&] { (void)io->player_parameter_sheet_plain(); }, false, false},
        {"can_use_belonging", [&] { (void)io->can_use_belonging(0); }, true, false},
        {"add_item", [&] { (void)io->add_item(make(kUse2, 1)); }, true, false},
        {"discard", [&] { (void)io->discard(container_id::strage, 0, 1); }, false, true},
        {"raise_level", [&] { (void)io->raise_level(container_id::items, 1, 1); }, true, false},
        {"move", [&] { (void)io->move(container_id::strage, container_id::items, 0, true); }, true, true},
        {"use", [&] { (void)io->use(2, 0, &target, &target); }, true, false},
        {"equip_belonging", [&] { (void)io->equip_belonging(1, 0); }, true, false},
        {"unequip_belonging", [&] { (void)io->unequip_belonging(1); }, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set up again for every case, because the acting calls before it may have used up, moved
        // or changed records. Index 2 holds goods with a working use kind for the use() case.
        belongings() = {make(kUse2, 3), equipment(kSword, kPlayer, 1), make(kUse3, 2)};
        strage_mut().records = {make(kUse2, 1)};
        strage_mut().limit = -1;
        (void)section_of(section::items).encoded();
        (void)section_of(section::strage).encoded();
        // Encoding comes after the setup and both forms must be valid at this point. Otherwise a
        // stale flag could come from the setup and not from the call under test.
        ASSERT_TRUE(items().blob_valid && strage().blob_valid);
        c.call();
        EXPECT_EQ(items().blob_valid == 0, c.items_stale);
        EXPECT_EQ(strage().blob_valid == 0, c.strage_stale);
    }

    // Refused moves: an index past the end, a negative one and a missing destination. The first
    // container argument is the destination and the second the source. The record must neither
    // vanish from one side nor appear on the other.
    belongings() = {make(kUse2, 3)};
    strage_mut().records.clear();
    EXPECT_FALSE(io->can_move(container_id::strage, container_id::items, 1));
    EXPECT_EQ(io->move(container_id::strage, container_id::items, 1, true), -1);
    EXPECT_EQ(io->move(container_id::strage, container_id::items, -1, true), -1);
    EXPECT_EQ(io->move(container_id::none, container_id::items, 0, true), -1);
    EXPECT_EQ(belongings().size(), 1u);
    EXPECT_TRUE(strage().value.records.empty());
}

// Levels run from minus the cap to plus the cap, 99 by default. raise_level reports the change
// that really took place, which is smaller than the one asked for when a limit is reached.
TEST_F(CampIoTest, LevelChanges) {
    belongings() = {equipment(kSword, 0, 97), equipment(kArmour, 0, -97), equipment(kRing, 0, 99),
                    equipment(kSword, 0, -99), make(kUse2, 2)};
    // The question is whether some change is possible, not whether the whole delta fits: 97 + 5 is
    // allowed although only 2 can be added. Goods at index 4 have no level to change, and indices
    // 5 and -1 are outside.
    struct {
        int32_t index, delta;
        bool can;
    } can_cases[] = {{0, 5, true},   {0, -5, true},  {2, 1, false}, {2, -1, true}, {3, -1, false},
                     {3, 0, true},   {4, 1, false},  {5, 1, false}, {-1, 1, false}};
    for (const auto& c : can_cases)
        EXPECT_EQ(io->can_raise_level(container_id::items, c.index, c.delta), c.can) << c.index << " " << c.delta;

    // 97 + 5 stops at 99, so the reported change is 2.
    EXPECT_EQ(io->raise_level(container_id::items, 0, 5), result_pair_t(2, 2));
    EXPECT_EQ(belongings()[0].level_int(), 99);
    // A delta of 0 gives -1, while a real delta with no room left gives 2 with a change of 0.
    // Index 9 below is outside and also gives 2 with 0, so the first number alone does not prove
    // that a level changed.
    EXPECT_EQ(io->raise_level(container_id::items, 0, 0), result_pair_t(-1, 0));
    EXPECT_EQ(io->raise_level(container_id::items, 0, 1), result_pair_t(2, 0)) << "at the cap";
    EXPECT_EQ(io->raise_level(container_id::items, 1, -5), result_pair_t(2, -2));
    EXPECT_EQ(belongings()[1].level_int(), -99);
    EXPECT_EQ(io->raise_level(container_id::items, 2, -3), result_pair_t(2, -3));
    EXPECT_EQ(belongings()[2].level_int(), 96);
    EXPECT_EQ(io->raise_level(container_id::items, 9, 1), result_pair_t(2, 0));

    // Configuration integer 10 sets the cap. The ring stands at 96 and so is above the new cap of
    // 10: it can no longer be raised, but it can be lowered.
    config.ints[10] = 10;
    EXPECT_FALSE(io->can_raise_level(container_id::items, 2, 1));
    EXPECT_TRUE(io->can_raise_level(container_id::items, 2, -1));
    // 96 - 200 is held at -10, a change of -10 - 96 = -106.
    EXPECT_EQ(io->raise_level(container_id::items, 2, -200), result_pair_t(2, -106)) << "down to minus the cap";
    EXPECT_EQ(belongings()[2].level_int(), -10);
}

// The second argument of the questions, when true, ignores a curse that would otherwise block the
// change. It does not lift the index checks, so 3 and -1 are refused either way.
TEST_F(CampIoTest, EquipTests) {
    belongings() = {equipment(kSword, kPlayer, 0, true), equipment(kAxe, 0, 0), equipment(kArmour, 0, 0)};
    EXPECT_FALSE(io->can_equip_belonging(1, false)) << "the cursed sword stays on";
    EXPECT_TRUE(io->can_equip_belonging(1, true));
    // Armour has its own place, so the cursed sword does not stand in its way.
    EXPECT_TRUE(io->can_equip_belonging(2, false));
    EXPECT_FALSE(io->can_equip_belonging(3, true));
    EXPECT_FALSE(io->can_equip_belonging(-1, true));
    EXPECT_FALSE(io->can_unequip_belonging(0, false));
    EXPECT_TRUE(io->can_unequip_belonging(0, true));
    EXPECT_FALSE(io->can_unequip_belonging(3, true));
    EXPECT_EQ(io->equip_belonging(3, 0), -1);
    EXPECT_EQ(io->unequip_belonging(3), -1);
    EXPECT_EQ(io->unequip_belonging(-1), -1);

    // The camp reveals no curse: equipping clears the flag.
    belongings()[1].flags |= 0x20u;
    // equip_belonging does not ask can_equip_belonging itself: it succeeds although the worn
    // cursed sword makes that question answer no. The player then owns both weapons, so a caller
    // has to ask first.
    EXPECT_EQ(io->equip_belonging(1, 0), 2);
    EXPECT_EQ(belongings()[1].count_or_owner, kPlayer);
    EXPECT_FALSE(belongings()[1].is_cursed());
    EXPECT_EQ(belongings()[0].count_or_owner, kPlayer) << "a cursed record is not taken off";
}

// HP and MP come back as a pair of equal numbers, never below 0. The later steps build on the same
// status and player records, so their order matters.
TEST_F(CampIoTest, PlayerStatus) {
    status_body_t& status = status_data().parsed();
    EXPECT_EQ(io->player_hp(), std::make_pair(DBL_MAX, DBL_MAX));
    status.hp = -4.0;
    EXPECT_EQ(io->player_hp(), std::make_pair(0.0, 0.0));
    status.hp = 37.5;
    EXPECT_EQ(io->player_hp(), std::make_pair(37.5, 37.5));

    // Cuts the variables down to number 0, so the player stays known while variable 14 is missing.
    // A missing variable reads as 0, and the set_ivalue call after it makes the list long enough
    // again.
    ivalues().value.resize(1);
    EXPECT_EQ(io->player_mp(), std::make_pair(0, 0)) << "variable 14 missing and MP unset";
    set_ivalue(14, 30);
    EXPECT_EQ(io->player_mp(), std::make_pair(30, 30)) << "MP unset";
    // Once MP is set it is reported in place of variable 14, here 12 and not 30.
    status.mp = 12;
    EXPECT_EQ(io->player_mp(), std::make_pair(12, 12));
    status.mp = -3;
    EXPECT_EQ(io->player_mp(), std::make_pair(0, 0));
    // MP of 50 does not get past a variable 14 of -2: the result is held at 0.
    status.mp = 50;
    set_ivalue(14, -2);
    EXPECT_EQ(io->player_mp(), std::make_pair(0, 0));

    player_record_t& record = player_record_mut().value;
    // Level 2, best level 3 and 130 experience. While configuration integer 6 is 1, level 2 is
    // already at or above that limit, so experience and the remainder are both reported as 0.
    record = {2, 3, 130};
    EXPECT_EQ(io->current_member_status(), (camp::member_status_t{kPlayer, 2, 3, 0, 0, 0, 1}))
        << "at configuration integer 6 (1)";
    // With the limit at 5 there is a next level again: entry 3 of the level table is 250, and 250
    // - 130 = 120.
    config.ints[6] = 5;
    EXPECT_EQ(io->current_member_status(), (camp::member_status_t{kPlayer, 2, 3, 130, 120, 0, 1}));
    // 250 - 300 would be -50. The remainder is held at 1, so a unit with surplus experience never
    // shows zero or less.
    record.exp = 300;
    EXPECT_EQ(io->current_member_status().exp_to_next, 1) << "at least 1";
    record.level = 5;
    EXPECT_EQ(io->current_member_status().exp, 0) << "at the level of entry 6";
    set_ivalue(0, 0);
    EXPECT_EQ(io->current_member_status().unit_id, 0);

    // The player has to be set again first, because skills are looked up by the player's unit id.
    set_ivalue(0, kPlayer);
    // The level is 1 but the best level is 6. Getting the skill for 5 to 99, and not the one for 1
    // to 4, shows that the best level decides.
    record = {1, 6, 0};
    const skill_list_t rows = io->player_skill_entries();
    ASSERT_EQ(rows.size(), 1u) << "at the best level";
    EXPECT_EQ(rows[0].entry.skill_id(), kUse4);
}

// can_use and use_works are separate because use kind 2 passes the question but use() refuses it
// and takes nothing. Kind 3 needs a skill of kind 15, while kind 4 works here with skill kinds 14
// and 15.
TEST_F(CampIoTest, UseKinds) {
    const int target = 0;
    const struct {
        int32_t id;
        bool can_use;
        bool use_works;
    } cases[] = {{kUse2, true, false},     {kUse3, true, true},         {kUse3On14, false, false},
                 {kUse4, true, true},      {kUse4On15, true, true},     {kUse3NoSkill, false, false},
                 {kNoUse, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // A stack of three and a single piece of the same goods cover both outcomes of a use: one
        // piece fewer, and a record that disappears.
        belongings() = {make(c.id, 3), make(c.id, 1)};
        EXPECT_EQ(io->can_use_belonging(0), c.can_use);
        EXPECT_EQ(io->can_use_any(1), c.can_use);
        if (!c.use_works) {
            EXPECT_EQ(io->use(0, 0, &target, &target), -1);
            EXPECT_EQ(belongings()[0].count_or_owner, 3);
            continue;
        }
        EXPECT_EQ(io->use(0, 0, &target, nullptr), -1) << "both targets needed";
        EXPECT_EQ(io->use(0, 0, nullptr, &target), -1);
        // Result 1 means one piece was used and the stack remains, now 2. Result 4 below means the
        // last piece was used and the record erased.
        EXPECT_EQ(io->use(0, 0, &target, &target), 1);
        EXPECT_EQ(belongings()[0].count_or_owner, 2);
        EXPECT_EQ(io->use(1, 0, &target, &target), 4);
        EXPECT_EQ(belongings().size(), 1u);
        // After that erasure index 1 is past the end, so the same call is refused. A caller that
        // repeats a use must stop on 4 or look up the index again.
        EXPECT_EQ(io->use(1, 0, &target, &target), -1) << "outside the belongings";
    }
    // Equipment has no use kind, and the indices on both sides of the single record are refused as
    // well.
    belongings() = {equipment(kSword, 0, 0)};
    EXPECT_FALSE(io->can_use_belonging(0));
    EXPECT_FALSE(io->can_use_belonging(1));
    EXPECT_FALSE(io->can_use_belonging(-1));
    EXPECT_EQ(io->use(0, 0, &target, &target), -1);
}

// A bonus is worked out from the base block passed in, not from the unit's own row.
TEST_F(CampIoTest, PassiveBonuses) {
    const param_block_t base{100, 20, 10, 5};
    // Unit 41: one row on parameter 0, 0.25 x 50 + 1.
    EXPECT_EQ(io->passive_bonuses(kOther, {50, 5, 5, 5}), (param_block_t{13.5, 0, 0, 0}));
    // The player without status record: its own row (0.5 x 20 + 2); a row naming parameter 7 adds nothing.
    ASSERT_EQ(existing_status_data(), nullptr);
    EXPECT_EQ(io->player_passive_bonuses(base), (param_block_t{0, 12, 0, 0}));
    // Held conditions count only through the status record.
    condition_table_t* held = status_data().parsed().conditions.get();
    ASSERT_NE(held, nullptr);
    // The same condition is held twice and both count: 3 + 3 = 6 on parameter 2. The last argument
    // differs between the two but does not enter the bonus, which comes from the passive row.
    insert_condition(*held, make_held_condition(0x24000001, 1, 3.0));
    insert_condition(*held, make_held_condition(0x24000001, 1, 2.0));
    EXPECT_EQ(io->player_passive_bonuses(base), (param_block_t{0, 12, 6, 0}));
    EXPECT_EQ(io->passive_bonuses(kPlayer, base), io->player_passive_bonuses(base));
    // With another unit as player, unit 40 keeps the 12 from its own row but loses the 6 from the
    // conditions, as those belong to the player's status.
    set_ivalue(0, kOther);
    EXPECT_EQ(io->passive_bonuses(kPlayer, base), (param_block_t{0, 12, 0, 0})) << "not the player: no conditions";
}

// totals describe what the unit wears now, and deltas what would change if the candidate were put
// on. names holds weapon, armour and ring in that order.
TEST_F(CampIoTest, ParameterSheet) {
    // Only the first three are worn by the player. The armour at index 4 belongs to unit 41, so it
    // must show up in that unit's sheet and nowhere in the player's.
    belongings() = {equipment(kSword, kPlayer, 3), equipment(kArmour, kPlayer, 1), equipment(kRing, kPlayer, 0),
                    equipment(kAxe, 0, 5), equipment(kArmour, kOther, 2)};
    // The level is written after the name with its sign, and level 0 adds nothing, as the ring
    // shows.
    const std::string sword = "{00}Sword +3", mail = "{00}Mail +1", ring = "{00}Ring";
    // Base 100 20 10 5; passives +12 on parameter 1; sword 3 + 3 on 1, mail 4 + 1 on 2.
    camp::parameter_sheet_t sheet = io->player_parameter_sheet_plain();
    EXPECT_EQ(sheet.totals, (std::array<int32_t, 4>{100, 38, 15, 5}));
    EXPECT_EQ(sheet.deltas, (std::array<int32_t, 4>{}));
    EXPECT_EQ(sheet.names[0].view(), sword);
    EXPECT_EQ(sheet.names[1].view(), mail);
    EXPECT_EQ(sheet.names[2].view(), ring);

    // The axe in place of the sword: 6 + 5 for 6.
    const item_t axe = belongings()[3];
    sheet = io->player_parameter_sheet(&axe, true, 0x3F7FFF);
    EXPECT_EQ(sheet.deltas, (std::array<int32_t, 4>{0, 5, 0, 0}));
    EXPECT_EQ(sheet.names[0].view(), sword) << "the axe is not equipped";

    // An equipped candidate with the colour: its name without level, then the tag.
    const item_t* worn = &items().value.records[0];
    sheet = io->player_parameter_sheet(worn, true, 0x3F7FFF);
    EXPECT_EQ(sheet.deltas, (std::array<int32_t, 4>{}));
    // The colour is written as six lower-case hex digits and wraps only the level text. It appears
    // because the candidate is itself worn, unlike the axe above.
    EXPECT_EQ(sheet.names[0].view(), "{00}Sword [3f7fff]+3[]");
    EXPECT_EQ(sheet.names[1].view(), mail);
    // A copy keeps the owner and is highlighted too, so being worn is judged by the record's
    // contents, not its address. The name shows the candidate's level 5, not the worn 3.
    item_t better = *worn;
    better.set_level_int(5);
    EXPECT_EQ(io->player_parameter_sheet(&better, true, 0x3F7FFF).names[0].view(), "{00}Sword [3f7fff]+5[]");

    // Replace clear: the deltas of taking it off, no highlight.
    sheet = io->player_parameter_sheet(worn, false, 0x3F7FFF);
    // Without replacing, trying a worn sword means taking it off: 3 + 3 for its level are lost,
    // giving -6.
    EXPECT_EQ(sheet.deltas, (std::array<int32_t, 4>{0, -6, 0, 0}));
    EXPECT_EQ(sheet.names[0].view(), sword);

    // Goods as candidate: no highlight either; unit 0 gets no names.
    const item_t goods = make(kUse2, 1);
    EXPECT_EQ(io->player_parameter_sheet(&goods, true, 0x3F7FFF).names[0].view(), sword);
    EXPECT_TRUE(io->equipment_view(0, nullptr, true, 0).names[0].empty());

    // Another member's sheet: its own record and rows.
    sheet = io->equipment_view(kOther, nullptr, true, 0);
    // Parameter 0 is 50 + 13.5 = 63.5, cut to the whole number 63. Parameter 2 is 5 + 4 + 2 = 11
    // from the armour at level 2.
    EXPECT_EQ(sheet.totals, (std::array<int32_t, 4>{63, 5, 11, 5}));
    EXPECT_TRUE(sheet.names[0].empty());
    EXPECT_EQ(sheet.names[1].view(), "{00}Mail +2");
}

}  // namespace

namespace {

// The demo content's items through the camp, from the packed archive alone.
TEST(CampIoDemo, TakeEquipSheetUseAndDiscardOnThePackedTables) {
    testsupport::data_folder folder;  // empty: everything comes from the archive
    // Mounted before the reset and the first table access, so the rows are found when they are
    // looked up. If mounting fails, nothing below could mean anything, and the test stops.
    ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
    register_data_reset_hooks();
    reset_game_data();
    set_ivalue(0, 1);
    const auto io = camp::make_camp_io();
    const int target = 0;

    // The items are added in this order and land at indices 0 to 3, which the calls below count
    // on.
    constexpr int32_t kDemoArmour = 0x2000201, kHerb = 0x2000301, kCharm = 0x2000302, kTonic = 0x2000303;
    for (const int32_t id : {kDemoArmour, kHerb, kCharm, kTonic}) {
        item_t record(info::find_unitinf(id), 2);
        ASSERT_TRUE(record.info) << id;
        // Two charms let the test see both results of a use: one piece taken from a stack, then
        // the last piece gone.
        if (id == kCharm) record.count_or_owner = 2;
        EXPECT_TRUE(io->can_add_item(record));
        EXPECT_EQ(io->add_item(record), 2);
    }
    ASSERT_EQ(items().value.records.size(), 4u);

    // Taken before the armour goes on, as the reference for the equipped sheet and for the return
    // to the old totals at the end.
    const camp::parameter_sheet_t before = io->player_parameter_sheet_plain();
    // The preview must agree with the real change: 2 on parameter 2 here, and the same 2 in the
    // totals after equipping.
    EXPECT_EQ(io->player_parameter_sheet(&items().value.records[0], true, 0).deltas,
              (std::array<int32_t, 4>{0, 0, 2, 0}));
    EXPECT_TRUE(io->can_equip_belonging(0, false));
    EXPECT_EQ(io->equip_belonging(0, 0), 2);
    const camp::parameter_sheet_t after = io->player_parameter_sheet_plain();
    EXPECT_EQ(after.totals[2], before.totals[2] + 2);
    EXPECT_TRUE(before.names[1].empty());
    EXPECT_FALSE(after.names[1].empty());

    EXPECT_TRUE(io->can_use_belonging(1)) << "use kind 2";
    EXPECT_TRUE(io->can_use_belonging(2)) << "use kind 3, skill kind 15";
    EXPECT_TRUE(io->can_use_belonging(3)) << "use kind 4, skill kind 14";
    // use() refuses use kind 2 although the question allowed it, so the herb stays at index 1 and
    // the later indices do not move.
    EXPECT_EQ(io->use(1, 0, &target, &target), -1);
    // Index 2 is used three times: the first call leaves one charm, the second removes the record,
    // and the tonic moves into its place for the third.
    EXPECT_EQ(io->use(2, 0, &target, &target), 1);
    EXPECT_EQ(io->use(2, 0, &target, &target), 4);
    EXPECT_EQ(io->use(2, 0, &target, &target), 4) << "the tonic, now third";
    ASSERT_EQ(items().value.records.size(), 2u);

    EXPECT_TRUE(io->can_discard(container_id::items, 0));
    // The armour is still worn, so discarding it also takes it off. The herb moves to index 0 and
    // the totals return to the earlier values.
    EXPECT_EQ(io->discard(container_id::items, 0, 1), result_pair_t(2, 1));
    EXPECT_EQ(items().value.records[0].id, kHerb);
    EXPECT_EQ(io->player_parameter_sheet_plain().totals, before.totals) << "the armour is gone";

    // No fixture cleans up here, so the test drops the game state and the archive itself, then
    // asks for a reload so later tests do not get unit and skill rows from the archive.
    reset_game_data();
    ResetArchives();
    info::unit_table().request_reload();
    info::skill_table().request_reload();
}

}  // namespace
