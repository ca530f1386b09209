// The after-step floor processing on hand-drawn floors: what the player
// passed and stopped on is collected, ordered and handled one object per
// call; items are picked up or left; traps act by their type; the turn end
// runs its catch-up step; the distance order with objects off the grid.
#include "rule_floor.h"

#include "battle/main/battle_main.h"
#include "battle/main/main_links.h"
#include "data/sections.h"
#include "data/bt_text.h"
#include "battle/floor/player_unit.h"
#include "support/battle_test_util.h"
#include "data/item_list.h"
#include "engine/hook_slot.h"
#include "engine/input.h"
#include "platform/win32.h"
#include "support/fake_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ruletest {
namespace {

constexpr int32_t kExit = 92;      // type 3
constexpr int32_t kInert = 93;     // type 4, byte 71 bit 3: never reacts
constexpr int32_t kTrap12 = 94;    // type 12
constexpr int32_t kTrap7 = 95;     // a floor object of type 2: no trap, no item
constexpr int32_t kStairs = 96;    // type 3, action 2: the floor is left after a question
constexpr int32_t kIdle = 97;      // type 3, action 5: does nothing
// The battle-log name of the fixture's goods in the item colour: the item
// records read no texts here (the fixture clears their text source).
const std::string kHerb = "[ffff40]{00}[]";

// A main object whose trap handler records its calls.
class trap_main final : public main_t {
public:
    using main_t::main_t;
    // Replaces the real trap handling: it notes the trap's type and whether it was passed or
    // stopped on, and answers a default outcome except for `moved`. A pressure trap under the
    // player gives "trap 4 stopped". With move_player set, process_lowers() drops the rest of the
    // collected record and goes back to phase 0.
    object_outcome_t trigger_trap(const std::shared_ptr<unit::ltrap_t>& trap, unit::unit_t&, floor_messages_t&,
                                  bool passed_only) override {
        calls.push_back("trap " + std::to_string(trap->info().type()) + (passed_only ? " passed" : " stopped"));
        object_outcome_t outcome;
        outcome.moved = move_player;
        return outcome;
    }
    std::vector<std::string> calls;
    bool move_player = false;
};

// A test draws a floor with lay(), builds the main object with make_main(), records the way with
// dash(), which also sets phase 0, and lets settle() call process_lowers() until phase 4. Results
// are read from the trap calls, the bag and the fake screen's records, which pile up within a
// test.
class FloorLowers : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        // Entry 109 is a list of three, so one stepped-on item gives three lines: ON, ON, STILL.
        data.write("btText", battletest::document(R"({
            "0": {"20": "DOWN?", "21": "SURE?"},
            "1": {"70": "Herb", "91": "Plate", "92": "Stairs", "96": "Steps"},
            "2": {"134": "DOWN <trap>", "9": "GOT <item>", "109": ["ON <item>", "ON <item>", "STILL <item>"], "110": "AT <trap>",
                  "111": "PRESS <trap>", "124": "STUCK <unit>", "125": "HELD <unit>"}
        })"));
        btText::reset();
        no_item_texts_.emplace(&data::set_text_source, nullptr);
        // The bag is global, so it is emptied here. The limit of 20 leaves room for the items the
        // tests lay; a limit of 0 makes an item not fit.
        data::items_mut() = {};
        data::items_mut().limit = 20;
        input_info::key_stacks() = {};
    }
    void TearDown() override {
        main.reset();
        btText::reset();
        no_item_texts_.reset();
        RuleFloorFixture::TearDown();
    }
    std::optional<dunvel::scoped_hook> no_item_texts_;
    std::string unit_rows() const override {
        return RuleFloorFixture::unit_rows() + kind_row(kExit, 3, 0, 1) + object_row(kInert, 4, 0x08) +
               kind_row(kTrap12, 12, 0, 1) + kind_row(kTrap7, 2, 0, 1) + action_row(kStairs, 2) + action_row(kIdle, 5);
    }
    // An exit of type 3 whose use kind is its action.
    static std::string action_row(int32_t id, int32_t action) {
        // The action is the eighth of 22 columns: action_row(96, 2) starts "96 0 3 1 0 1 0 2".
        // object_row() has as many columns, with the type in the third and the flag byte in the
        // twentieth.
        return std::to_string(id) + " 0 3 1 0 1 0 " + std::to_string(action) + " 0 0 1 2 3 4 0 0 0 0 0 0 0 0\n";
    }
    // A row with flag byte 71.
    static std::string object_row(int32_t id, int32_t type, int f71) {
        return std::to_string(id) + " 0 " + std::to_string(type) + " 1 0 1 0 0 0 0 1 2 3 4 0 0 0 0 0 " +
               std::to_string(f71) + " 0 0\n";
    }

    // The floor with the player at 'P'; items '*', pressure traps '^',
    // traps of type 5 't', exits '>', inert traps '_', other objects '%'.
    std::shared_ptr<unit::player_unit_t> lay(testsupport::ascii_rows rows) {
        struct mark_t {
            char c;
            int32_t x, y;
        };
        // The marks are taken out of the drawing row by row, which is also the order in which the
        // objects are created. One character stands for one cell, so a test that wants an object
        // under the player adds it afterwards.
        std::vector<mark_t> marks;
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x)
                if (std::string("P*^t>_%").find(rows[y][x]) != std::string::npos) {
                    marks.push_back({rows[y][x], static_cast<int32_t>(x), static_cast<int32_t>(y)});
                    rows[y][x] = '.';
                }
        (void)floor(rows);
        std::shared_ptr<unit::player_unit_t> player;
        for (const mark_t& m : marks) {
            switch (m.c) {
            case 'P': {
                unit_init_t init =
                    make_unit_init(&battle(), counter, info::find_unitinf(kSmall), m.x, m.y, 4, kPlayerSide, {1, 2, 3, 4});
                player = std::make_shared<unit::player_unit_t>(init);
                battle().units[static_cast<int32_t>(player->id())] = player;
                break;
            }
            case '*': item_at(m.x, m.y); break;
            case '^': trap_at(m.x, m.y, kTrap4); break;
            case 't': trap_at(m.x, m.y, kTrap5); break;
            case '>': trap_at(m.x, m.y, kExit); break;
            case '_': trap_at(m.x, m.y, kInert); break;
            default: (void)object_at(m.x, m.y, kTrap7); break;
            }
        }
        return player;
    }
    // Lays the item into the battle's lower objects and keeps a second reference in `items`, so a
    // weak pointer to it can still be locked after the battle has let it go. A count of 3 is one
    // stack, picked up as one.
    std::shared_ptr<unit::litem_t> item_at(int32_t x, int32_t z, int32_t count = 1) {
        unit::litem_init_t init;
        init.system = &battle();
        init.id = take_object_id(counter);
        init.info = info::find_unitinf(kGoods);
        init.x = x;
        init.z = z;
        init.item = data::item_t(init.info, 2);
        init.item.count_or_owner = count;
        auto o = std::make_shared<unit::litem_t>(init);
        battle().lowers.insert(o);
        items.push_back(o);
        return o;
    }
    trap_main& make_main() {
        main = pre_shared::make_self<trap_main>(system.get(), 0, &system->main_state.saved_turns);
        system->driver = main;
        return *main;
    }
    // The player dashed from `from` (passed cells) to where it stands now.
    void dash(trap_main& m, std::initializer_list<horizontal_t<int>> passed) {
        // A passed cell is stored as a one-cell rectangle: {3, 1} becomes {3, 1, 4, 2}. The cell
        // the player stands on need not be listed; it is handled as the stopped cell even with an
        // empty trail.
        for (const auto& c : passed) m.after_step.trail.push_back({{c.x, c.y, c.x + 1, c.y + 1}, false});
        m.after_step.phase = 0;
    }
    // Runs calls until the phase idles; answers the number of calls.
    int settle(trap_main& m, int limit = 20) {
        int n = 0;
        // Phase 4 is the idle one. The limit keeps a phase that never gets there from hanging the
        // run.
        while (m.after_step.phase < 4 && n < limit) {
            m.process_lowers();
            ++n;
        }
        return n;
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        // The message is what follows the first space of the arguments. Without a space find()
        // answers npos, npos + 1 wraps to 0 and the whole text is kept.
        for (const auto& r : services.last_screen.lock()->records)
            if (r.op == "log_line") out.push_back(r.args.substr(r.args.find(' ') + 1));
        return out;
    }
    int count_op(const std::string& op, const std::string& args = {}) {
        int n = 0;
        for (const auto& r : services.last_screen.lock()->records)
            n += r.op == op && (args.empty() || r.args.rfind(args, 0) == 0);
        return n;
    }

    std::shared_ptr<trap_main> main;
    std::vector<std::shared_ptr<unit::litem_t>> items;
};

TEST_F(FloorLowers, ADashPastAnItemOntoAPressureTrap) {
    lay({"########", "#.*..^P#", "########"});
    trap_main& m = make_main();
    // The player came to rest on the trap's cell.
    battle().units.begin()->second->move_to(5, 1);
    // The item at x = 2 lies among the passed cells. The trap's cell, x = 5, is left out because
    // the player rests there, so the trap counts as stopped on.
    dash(m, {{1, 1}, {2, 1}, {3, 1}, {4, 1}});
    settle(m);
    EXPECT_EQ(m.calls, (std::vector<std::string>{"trap 4 stopped"}));
    EXPECT_TRUE(data::items().value.records.empty()) << "a passed item stays on the floor";
    EXPECT_EQ(lines(), (std::vector<std::string>{"ON " + kHerb, "ON " + kHerb, "STILL " + kHerb, "PRESS [40ff40]Plate[]"}))
        << "the item's lines come first";
    EXPECT_EQ(m.after_step.phase, 4);
}

// The second row shows that the type decides the order: the type 5 trap at x = 2 acts before the
// type 4 trap at x = 1, although the latter is farther from the player at x = 7. The exit, the
// type 2 object and the inert type 4 object on the same way report nothing.
TEST_F(FloorLowers, TheCasesOfTheHandledObjects) {
    struct case_t {
        const char* name;
        std::vector<std::string> row;
        std::vector<horizontal_t<int>> passed;
        bool modifier;
        std::vector<std::string> calls;
        size_t picked;
        int erased;
    };
    const case_t cases[] = {
        {"item and exit on the stopped cell", {"#####", "#.P.#", "#####"}, {}, false, {"trap 3 stopped"}, 1, 1},
        {"passed traps of types 4 and 5 act, others not",
         {"#########", "#^t>%_.P#", "#########"},
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}},
         false,
         {"trap 5 passed", "trap 4 passed"},
         0,
         0},
        {"the modifier keeps the item on the stopped cell", {"#####", "#.P.#", "#####"}, {}, true, {}, 0, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one battle and one bag, so the former player, objects and items are
        // cleared. With player_cell at -1 no cell counts as handled; otherwise the next row could
        // skip the same cell (2, 1).
        battle().units.clear();
        battle().lowers = {};
        battle().party.player_cell = -1;
        data::items_mut().records.clear();
        auto player = lay(c.row);
        // Chosen by the first words of the name: renaming that row drops its item and exit.
        if (std::string(c.name).rfind("item and exit", 0) == 0) {
            item_at(2, 1);
            trap_at(2, 1, kExit);
        }
        dunvel::testing::fake_input_devices devices;
        if (c.modifier) {
            item_at(2, 1);
            devices.press(VK_RCONTROL);
        }
        trap_main& m = make_main();
        dash(m, std::initializer_list<horizontal_t<int>>{});
        for (const auto& p : c.passed) m.after_step.trail.push_back({{p.x, p.y, p.x + 1, p.y + 1}, false});
        (void)player;
        settle(m);
        EXPECT_EQ(m.calls, c.calls);
        EXPECT_EQ(data::items().value.records.size(), c.picked);
        EXPECT_EQ(count_op("erase_actor"), c.erased);
        if (c.modifier) {
            EXPECT_EQ(lines(), (std::vector<std::string>{"ON " + kHerb, "ON " + kHerb, "STILL " + kHerb}))
                << "the stepped-on lines are still shown";
            EXPECT_EQ(count_op("se", "sb050"), 0);
            EXPECT_EQ(battle().lowers.objects_in_cell(lower_index_t::key_of(2, 1)).size(), 1u);
        }
        // count_op() and lines() read the whole record list, so leftovers would count in the next
        // row, and a key still down would keep its item on the floor.
        input_info::key_stacks() = {};
        services.last_screen.lock()->records.clear();
    }
}

// Here too the type goes first: the type 5 trap at x = 4 comes before the type 4 trap at x = 2,
// though the latter is farther from the player at x = 6. Since a call handles one object, the
// pressure trap is still waiting when the first outcome reports a move.
TEST_F(FloorLowers, TwoPassedItemsAreHandledFarthestFirstAndAMovedOutcomeDropsTheRest) {
    auto player = lay({"########", "#.^.t.P#", "########"});
    trap_main& m = make_main();
    m.move_player = true;
    dash(m, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}});
    m.process_lowers();  // collect
    ASSERT_TRUE(m.after_step.record);
    ASSERT_EQ(m.after_step.record->entries.size(), 2u);
    EXPECT_EQ(m.after_step.record->entries[0].object.lock()->x, 4) << "type 5 before type 4";
    m.process_lowers();  // the type-5 trap moves the player
    EXPECT_EQ(m.calls, (std::vector<std::string>{"trap 5 passed"}));
    EXPECT_FALSE(m.after_step.record) << "the other object is dropped";
    EXPECT_EQ(m.after_step.phase, 0) << "the next call collects again";
    (void)player;

    const std::vector<main_t::collected_t> list = [&] {
        std::vector<main_t::collected_t> l;
        for (int x : {2, 5, 1}) l.push_back({item_at(x, 3), false});
        return l;
    }();
    auto record = main_t::make_lowers(list);
    ASSERT_EQ(record->entries.size(), 3u);
    EXPECT_EQ(record->entries[0].object.lock()->x, 2) << "equal types keep the collected order";
    EXPECT_EQ(record->entries[2].object.lock()->x, 1);
}

// A NaN compares false with every number, so a plain comparison would make it equal to all
// distances at once and break the strict weak ordering a sort needs. One of the two such cells
// here has just its x off the grid.
TEST_F(FloorLowers, NanDistancesSortLastInAFixedOrder) {
    std::vector<main_t::collected_t> list;
    const int32_t nc = dunvel::stratum::no_cell_coord;
    const std::pair<int32_t, int32_t> cells[] = {{nc, nc}, {1, 1}, {5, 1}, {nc, 2}, {3, 1}, {5, 1}};
    for (const auto& [x, z] : cells) list.push_back({item_at(x, z), false});
    // The sort works in place, so a copy keeps the collected order. Objects are compared by
    // pointer because the two items at (5, 1) can't be told apart by their cell.
    const std::vector<main_t::collected_t> original = list;
    main_t::sort_by_distance(list, {1.0f, 1.0f});
    ASSERT_EQ(list.size(), original.size());
    EXPECT_EQ(list[0].object, original[2].object) << "farthest first";
    EXPECT_EQ(list[1].object, original[5].object) << "equal distances keep their order";
    EXPECT_EQ(list[2].object, original[4].object);
    EXPECT_EQ(list[3].object, original[1].object);
    EXPECT_EQ(list[4].object, original[0].object) << "no cell sorts last, in the collected order";
    EXPECT_EQ(list[5].object, original[3].object);
}

TEST_F(FloorLowers, AnItemThatDoesNotFitStaysSilently) {
    auto player = lay({"#####", "#.P.#", "#####"});
    auto item = item_at(2, 1);
    // With no room the item gives index -1, no line and no erased actor. It stays in its cell, so
    // the second call, with a limit of 20, can take the same object into slot 0.
    data::items_mut().limit = 0;
    trap_main& m = make_main();
    main_t::floor_messages_t messages(system.get());
    const main_t::object_outcome_t outcome = m.pick_up_floor_item(item, *player, messages);
    EXPECT_EQ(outcome.bag_index, -1);
    EXPECT_TRUE(messages.lines.empty());
    EXPECT_EQ(count_op("erase_actor"), 0);
    EXPECT_EQ(battle().lowers.objects_in_cell(lower_index_t::key_of(2, 1)).size(), 1u);

    data::items_mut().limit = 20;
    const main_t::object_outcome_t taken = m.pick_up_floor_item(item, *player, messages);
    EXPECT_EQ(taken.bag_index, 0);
    EXPECT_EQ(count_op("erase_actor"), 1);
    EXPECT_EQ(count_op("se", "sb050"), 1);
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(std::string(messages.lines[0].text.view()), "GOT " + kHerb);
    EXPECT_TRUE(battle().lowers.objects_in_cell(lower_index_t::key_of(2, 1)).empty());
}

TEST_F(FloorLowers, APlayerTurnAheadRunsTheCatchUpStepBeforeTheCountersAreSaved) {
    auto player = lay({"#####", "#.P.#", "#####"});
    trap_main& m = make_main();
    const auto aged = [&] {
        const auto& commands = services.log.commands;
        return std::count(commands.begin(), commands.end(), "age turn entries");
    };
    // Being one player turn ahead is what calls for the catch-up step. Starting at phase 2 skips
    // the collecting and handling of objects; the counters are saved on the later way from phase 1
    // to phase 4.
    battle().turn.player = battle().turn.enemy + 1;
    m.after_step.phase = 2;
    m.process_lowers();
    EXPECT_EQ(battle().turn.player, battle().turn.enemy) << "the world caught up";
    EXPECT_EQ(m.commands.last_command_kind, kEventKind);
    EXPECT_EQ(m.after_step.phase, 1) << "the step reset the phase, the call raised it";
    EXPECT_EQ(aged(), 0) << "the catch-up returns before the turn-aged entries age";
    settle(m);
    EXPECT_EQ(system->main_state.saved_turns.player, static_cast<int32_t>(battle().turn.player));
    EXPECT_EQ(system->main_state.saved_turns.enemy, static_cast<int32_t>(battle().turn.enemy));
    EXPECT_EQ(aged(), 1) << "once, with the counters saved";
    (void)player;

    const uint64_t serial = battle::command_serial();
    m.process_lowers();
    EXPECT_EQ(m.after_step.phase, 4) << "phase 4 changes nothing";
    EXPECT_EQ(battle::command_serial(), serial + 1);
}

// player_cell remembers the handled cell, so a new item there is ignored until the field goes back
// to -1. The stack of three counts as one of the two picked objects.
TEST_F(FloorLowers, TheRulesPickUpTakesItemsOnceAndStopsAtAnActiveObject) {
    auto player = lay({"#####", "#.P.#", "#####"});
    trap_main& m = make_main();
    (void)m;
    item_at(2, 1);
    item_at(2, 1, 3);
    battle().party.player_cell = -1;
    picked_items_t first = pick_up_items_under(*player);
    EXPECT_EQ(first.picked.size(), 2u);
    EXPECT_FALSE(first.blocked);
    item_at(2, 1);
    EXPECT_TRUE(pick_up_items_under(*player).picked.empty()) << "the cell was handled";
    battle().party.player_cell = -1;
    trap_at(2, 1, kTrap5);
    EXPECT_TRUE(pick_up_items_under(*player).blocked);
}

// The main object's own trap handling: stairs ask before the floor ends,
// "no" keeps the player on it and "yes" leaves it with the stairs' value as
// the battle's result; an exit whose action is 5 does nothing.
TEST_F(FloorLowers, StairsAskAndYesLeavesTheFloorWithTheirValue) {
    const auto player = lay({"...", ".P.", "..."});
    const auto stairs = trap_at(1, 1, kStairs);
    // The top bit is set, so the number is negative as an int32_t. It has to arrive unchanged as
    // the result's value.
    stairs->number = static_cast<int32_t>(0x80000001u);
    (void)trap_at(1, 1, kIdle);
    const auto real = pre_shared::make_self<main_t>(system.get(), 0, &system->main_state.saved_turns);
    system->driver = real;
    main_links_t links = main_links();
    links.leave_floor = &main_t::leave_floor;
    const dunvel::scoped_hook links_hook(&set_main_links, links);
    // Set to 5 first, so the 0 read after the question shows that the code under test wrote it.
    data::set_ivalue(22, 5);
    real->after_step.trail.push_back({{1, 1, 2, 2}, true});
    real->after_step.phase = 0;
    auto& shown = *services.last_screen.lock();
    // Ends as soon as the screen holds a yes/no callback; the limit of ten lets the assertion
    // below fail instead of looping on.
    for (int i = 0; i < 10 && !shown.yes_no; ++i) real->process_lowers();
    ASSERT_TRUE(shown.yes_no);
    EXPECT_EQ(std::count(services.log.commands.begin(), services.log.commands.end(), "yes/no DOWN? | SURE?"), 1) << "once: the idle exit asks nothing";
    EXPECT_FALSE(real->wait_list.empty()) << "no command starts while the question is open";
    EXPECT_EQ(data::ivalue(22), 0);

    // The same callback is answered twice: after "no" the main object is still in place, so "yes"
    // can follow on it.
    shown.yes_no(false);
    EXPECT_EQ(data::latest_result().value.latest, -1);
    EXPECT_NE(real->suicider::node_t::owner(), nullptr);
    shown.yes_no(true);
    EXPECT_EQ(data::latest_result().value.latest, 4);
    EXPECT_EQ(data::latest_result().value.value, static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(real->suicider::node_t::owner(), nullptr) << "the main object removed itself";
    data::latest_result().value = {};
    (void)player;
}

}  // namespace
}  // namespace ruletest
