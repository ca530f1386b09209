/*
 * Drives the battle's floor stages by setting the turn counter directly and running the check,
 * then reads what reached the recording screen. Stage thresholds come from btConfig and stage
 * lines from btText, both written in SetUp. The state in battle().stages carries over from one
 * check to the next, so the order of turns within a test matters. The last test uses the same
 * screen for the floor-start HUD and looks at which chain its steps land on.
 */
#include "unit_kinds_fixture.h"

#include "data/bt_text.h"
#include "support/battle_test_util.h"
#include "data/dungeon_state.h"

namespace unittest {
namespace {

using dunvel::testing::recording_screen;

class FloorStages : public KindFixture {
protected:
    void SetUp() override {
        KindFixture::SetUp();
        btText::reset();
        data.write("btText", battletest::document(R"({"2": {"179": "Stage one", "180": "Stage two", "181": "Last stage"}})"));
        // Entry 53 is the number of stages, 3, and entries 54, 57 and 60 hold the turns they begin
        // at: 100, 200 and 300.
        configure({{53, 3}, {54, 100}, {57, 200}, {60, 300}});
    }
    void TearDown() override {
        btText::reset();
        KindFixture::TearDown();
    }
    recording_screen& screen() { return *dynamic_cast<recording_screen*>(battle().presentation.screen.get()); }
    // The log lines and miasma switches made so far, in order.
    std::vector<std::string> made() {
        // The records are cleared after copying, so a call reports what happened since the one
        // before; records of other operations are dropped with them.
        std::vector<std::string> ops;
        for (const auto& r : screen().records)
            if (r.op == "show_log" || r.op == "miasma") ops.push_back(r.op + " " + r.args);
        screen().records.clear();
        return ops;
    }
    void at(uint32_t turn, bool quiet = false) {
        battle().turn.extra = turn;
        battle().stages.check_floor_time(quiet);
    }
};

TEST_F(FloorStages, StagesAreEnteredOnceEachAsTurnsPass) {
    (void)battle();
    // The log lines below carry this serial, which is why they start with 7 here and with 1 in the
    // tests that leave it alone.
    dunvel::battle::command_serial() = 7;
    at(99);
    EXPECT_TRUE(made().empty());
    EXPECT_EQ(battle().stages.milestone_next, 100);
    EXPECT_EQ(battle().stages.scale_stage, -1);

    at(100);
    EXPECT_EQ(made(), (std::vector<std::string>{"show_log 7 Stage one", "miasma 0"}));
    EXPECT_EQ(battle().stages.scale_stage, 0);
    EXPECT_EQ(battle().stages.final_stage, 0);
    at(101);
    EXPECT_TRUE(made().empty()) << "the next threshold is computed, nothing entered";

    // Turn 250 lies between the thresholds 200 and 300, so the check enters stage index 1.
    at(250);
    EXPECT_EQ(made(), (std::vector<std::string>{"show_log 7 Stage two", "miasma 1"})) << "only the stage reached";
    EXPECT_EQ(battle().stages.scale_stage, 1);
    at(299);
    EXPECT_TRUE(made().empty());
    at(300);
    EXPECT_EQ(made(), (std::vector<std::string>{"show_log 7 Last stage", "miasma 2"}));
    EXPECT_EQ(battle().stages.final_stage, 1);
    at(5000);
    EXPECT_TRUE(made().empty()) << "no stage after the last";
    EXPECT_EQ(battle().stages.turn_snapshot, 5000);
}

TEST_F(FloorStages, AQuietCheckSetsTheOverlayWithoutALine) {
    at(250, true);
    EXPECT_EQ(made(), (std::vector<std::string>{"miasma 1 quiet"}));
    EXPECT_EQ(battle().stages.scale_stage, 1);
    // The value kept is the turn of the check, 250, and not the threshold of 200.
    EXPECT_EQ(battle().stages.milestone_passed, 250);
    // The stage passed is not announced again when play goes on.
    at(251);
    EXPECT_TRUE(made().empty());
    at(300);
    EXPECT_EQ(made(), (std::vector<std::string>{"show_log 1 Last stage", "miasma 2"}));
}

TEST_F(FloorStages, RestFloorsAndFloorsWithoutStagesNeverChange) {
    battle().floor_record->floor_type = 2;
    at(1000);
    EXPECT_TRUE(made().empty());
    EXPECT_EQ(battle().stages.turn_snapshot, 1000);

    battle().floor_record->floor_type = 0;
    configure({{53, 0}, {54, 100}});
    at(1000);
    EXPECT_TRUE(made().empty());
    EXPECT_EQ(battle().stages.final_stage, 0);
    EXPECT_EQ(battle().stages.scale_stage, -1);

    // Thresholds that do not rise: only the first qualifying one.
    configure({{53, 3}, {54, 50}, {57, 50}, {60, 40}});
    battle().stages.milestone_next = 0;
    // Turn 2000 is past 50, 50 and 40 alike, yet one stage is entered, the last, with one line and
    // one switch.
    at(2000);
    EXPECT_EQ(made(), (std::vector<std::string>{"show_log 1 Last stage", "miasma 2"}));
    at(3000);
    EXPECT_TRUE(made().empty());
}

TEST_F(FloorStages, TheMainObjectsTurnCheckRunsOncePerTurn) {
    battle().turn.extra = 100;
    battle().stages.scheduled_turn_check();
    EXPECT_EQ(made().size(), 2u);
    // Putting the stage back to -1 by hand leaves a mark: a second check of turn 100 would set it
    // to 0 again.
    battle().stages.scale_stage = -1;
    battle().stages.scheduled_turn_check();
    EXPECT_EQ(battle().stages.scale_stage, -1) << "the same turn is not checked twice";
}

TEST_F(FloorStages, FloorStartHudFollowsTheValetRecords) {
    auto& screen = this->screen();
    const auto kinds = [&](size_t from) {
        std::vector<presentation_step_t::kind_t> out;
        for (size_t i = from; i < screen.steps.size(); ++i) out.push_back(screen.steps[i].kind);
        return out;
    };
    // The fraction is cut off, not rounded: 42.7 is shown as 42, where rounding would give 43.
    data::status_data().parsed().deviltry = 42.7f;
    const order_chain_t given = screen.make_driven_node();

    battle().presentation.show_floor_start_hud(given);
    EXPECT_TRUE(screen.steps.empty()) << "no player, no valets: nothing";

    make_player();
    battle().presentation.show_floor_start_hud(given);
    ASSERT_EQ(kinds(0), (std::vector{presentation_step_t::dp, presentation_step_t::hud_flags}));
    EXPECT_EQ(screen.steps[0].value, 42);
    EXPECT_TRUE(screen.steps[0].flag);
    EXPECT_EQ(screen.log->commands.back(), "place lane driven driven") << "a chain of their own";

    // A valet record is what moves the steps from a chain of their own to the given one; no valet
    // unit is made.
    valet_record_at(kValet, 3);
    const size_t before = screen.steps.size();
    battle().presentation.show_floor_start_hud(given);
    EXPECT_EQ(kinds(before), (std::vector{presentation_step_t::dp, presentation_step_t::hud_flags}));
    EXPECT_EQ(dynamic_cast<recording_screen::chain*>(given.get())->steps.size(), 2u) << "on the given chain";

    data::set_dungeon_state(0, 0, 0, 1);
    battle().presentation.show_floor_start_hud(given);
    EXPECT_EQ(screen.steps.size(), before + 2) << "a quiet start shows nothing";
    data::reset_dungeon_state();
}

}  // namespace
}  // namespace unittest
