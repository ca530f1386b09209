// The floor events handed to the scripts: equal records merged into one
// request (youkon with a count), each request behind the zero waits of its
// kind, the script variables its function writes, the busy token that holds
// the battle until every request is gone, and cell numbers from a save that
// lie outside the floor.
#include "rule_floor.h"

#include "battle/main/battle_main.h"
#include "data/bt_text.h"
#include "data/run_records.h"
#include "support/battle_test_util.h"
#include "support/fake_script_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruletest {
namespace floor_events_test {

class FloorEvents : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        data.write("btText", battletest::document(R"({
            "2": {"206": "WORD <unit>", "207": "ONE SOUL", "208": "<num> SOULS"}
        })"));
        btText::reset();
        (void)floor({"..........", "..........", "..........", "..........", ".........."});  // 10 x 5
        main = pre_shared::make_self<main_t>(system.get(), 0, &system->main_state.saved_turns);
        system->driver = main;
        data::dungeon2_install(data::dungeon2_make());
    }
    void TearDown() override {
        main.reset();
        btText::reset();
        RuleFloorFixture::TearDown();
    }
    dunvel::testing::recording_screen& shown() { return *services.last_screen.lock(); }
    // Drives the screen until it idles; answers the names of the queued requests.
    std::vector<std::string> requests() {
        (void)shown().run();
        std::vector<std::string> names;
        for (const auto& [name, fn] : shown().requests) names.push_back(name);
        return names;
    }
    // Serves the request at `index` (its function runs once) and forgets it.
    void serve(size_t index) {
        auto fn = std::move(shown().requests.at(index).second);
        shown().requests.at(index).second = nullptr;
        fn();
        fn = nullptr;
    }
    std::vector<std::string> log_lines() {
        (void)shown().run();
        std::vector<std::string> out;
        for (const auto& r : shown().records)
            if (r.op == "log_line") out.push_back(r.args.substr(r.args.find(' ') + 1));
        return out;
    }
    // The records of an operation whose arguments start with `args`.
    int count(const std::string& op, const std::string& args = {}) {
        int n = 0;
        for (const auto& r : shown().of(op)) n += r.args.rfind(args, 0) == 0;
        return n;
    }

    dunvel::testing::fake_script_host host;
    std::shared_ptr<main_t> main;
};

TEST_F(FloorEvents, EqualYoukonCellsMergeIntoOneRequestWithACount) {
    data::dungeon2_data().queue = {12, 40, 12, 12};
    ASSERT_TRUE(main->youkon_event());
    EXPECT_TRUE(data::dungeon2_data().queue.empty());
    EXPECT_TRUE(main->is_busy()) << "the token holds the battle";
    EXPECT_EQ(requests(), (std::vector<std::string>{"youkon", "youkon"}));
    serve(0);
    EXPECT_EQ(host.variables["BtlArg1"], 3);
    serve(1);
    EXPECT_EQ(host.variables["BtlArg1"], 1);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"3 SOULS", "ONE SOUL"}));
    EXPECT_EQ(count("item_pop", "0 at 2 1"), 1) << "cell 12 of a 10-wide floor";
    shown().requests.clear();
    EXPECT_FALSE(main->is_busy()) << "every request served and gone";
}

TEST_F(FloorEvents, KotodamaEntriesMergeOnlyWhenBothMembersAreEqual) {
    const int32_t id = 0x00A00005;  // low bits 5, bits 20 to 23 hold 10
    data::dungeon2_data().kotodama = {{id, 3}, {id, 3}, {id, 4}};
    ASSERT_TRUE(main->kotodama_event());
    EXPECT_EQ(requests(), (std::vector<std::string>{"kotodama", "kotodama"}));
    serve(0);
    EXPECT_EQ(host.variables["BtlArg0"], 5);
    EXPECT_EQ(host.variables["BtlArg1"], 10);
    serve(1);
    EXPECT_EQ(count("item_pop"), 2);
}

TEST_F(FloorEvents, EachCaptureWaitsForItsOwnZeroWait) {
    data::dungeon2_data().pairs = {{50, 1}, {51, 2}, {52, 3}};
    ASSERT_TRUE(main->capture_event());
    EXPECT_EQ(requests(), (std::vector<std::string>{"capture", "capture", "capture"}));
    EXPECT_EQ(count("wait_time"), 4) << "the initial wait and one per request";
    serve(2);
    EXPECT_EQ(host.variables["BtlArg0"], 52);
}

TEST_F(FloorEvents, EmptyListsRaiseNothing) {
    const size_t before = shown().records.size();
    EXPECT_FALSE(main->youkon_event());
    EXPECT_FALSE(main->kotodama_event());
    EXPECT_FALSE(main->capture_event());
    EXPECT_TRUE(main->wait_list.empty());
    EXPECT_EQ(shown().records.size(), before);
}

TEST_F(FloorEvents, CellsOutsideTheFloorHaveNoPosition) {
    struct case_t {
        int64_t cell;
        horizontal_t<int> at;
    };
    const horizontal_t<int> none{stratum::no_cell_coord, stratum::no_cell_coord};
    const case_t cases[] = {{0, {0, 0}}, {49, {9, 4}}, {50, none}, {-1, none}, {-50, none}, {0x7FFFFFFF, none}};
    for (const case_t& c : cases) EXPECT_EQ(main_t::event_cell_position(c.cell), c.at) << c.cell;

    // A hostile save's cell reaches the effect as no cell.
    data::dungeon2_data().queue = {0xFFFFFFF6u};
    ASSERT_TRUE(main->youkon_event());
    (void)requests();
    serve(0);
    EXPECT_EQ(count("item_pop", "0 at -2147483648 -2147483648"), 1);
}

}  // namespace floor_events_test
}  // namespace ruletest
