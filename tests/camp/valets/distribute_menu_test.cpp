/*
 * Tests the grid that moves youkon from the party to a valet's three slots. A press or cancel is
 * queued and takes effect in the next input step, changing the pending amounts and not the valet.
 * Deciding checks the pending sum and the money, then puts a yes/no question; a yes commits to the
 * valet, the party pool in value 4 and the money in value 3, and closes the grid. Rows 0 to 2
 * stand for slots 1 to 3, followed by the decide and back rows, while columns 3 to 5 raise and 6
 * to 8 lower.
 */
#include "camp/valets/distribute_menu.h"

#include "camp/menus/adapters.h"
#include "camp/valets/youkon_menu.h"
#include "data/valets.h"
#include "effect/effect_step.h"
#include "itemlike_fixture.h"
#include "support/effect_creator_recorder.h"
#include "support/fake_game_services.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace distribute_menu_test {

inline constexpr int32_t kValet = 0x21200001;

inline constexpr const char* kDistributeTexts = R"json({
  "0": {"9": "+", "12": "-", "41": "Back", "55": "Decide", "110": "Not enough money", "127": "Empty",
        "147": "Give youkon to %s?", "149": "%s took youkon", "153": "Party lacks youkon", "154": "Valet is full",
        "155": "Below what it held", "156": "Slot is empty", "157": "Nothing to give",
        "197": "Body", "198": "Mind", "199": "Soul"},
  "1": {"555745281": "Kite"}
})json";

using grid = distribute_menu_t;

class distribute_fixture : public itemlike_fixture {
protected:
    void SetUp() override {
        itemlike_fixture::SetUp();
        folder.write("btText", datatest::document(kDistributeTexts));
        // Drops the texts loaded before, so the camp opened below shows the ones just written.
        btText::reset();
        btText::register_with_data();
        system = open_in(false);
        ASSERT_NE(system, nullptr);
        parent = pre_shared::make_self<test_menu_t>(*system, node_t::lineage_t{}, 3);
        ReleaseAllEffects();
        data::valets_mut().clear();
    }
    void TearDown() override {
        ReleaseAllEffects();
        // The parent menu belongs to the camp and must be released before the base fixture closes
        // it.
        parent.reset();
        data::valets_mut().clear();
        itemlike_fixture::TearDown();
    }

    // Writes the valet's record and the party's values before the grid is built, since its first
    // cursor and cell states depend on them. Index 0 of slots has no row in the grid.
    std::shared_ptr<distribute_menu_t> open(std::array<int32_t, 4> slots, int32_t party, int32_t money = 0) {
        data::valet_t& record = data::valets_mut()[kValet];
        record.id = kValet;
        record.level = 3;
        record.youkon = slots;
        data::set_ivalue(3, money);
        data::set_ivalue(4, party);
        return make_distribute_menu(*system, *parent, kValet);
    }
    // A press on a cell, worked off as the input step does.
    void press(distribute_menu_t& m, int32_t column, int32_t row, bool fresh = true) {
        const menu2::GridT cell{column, row};
        if (fresh) {
            // A new press takes the real path through on_grid_decide, which queues the event.
            m.on_grid_decide(true, &cell, true);
        } else {
            const distribute_menu_t::datum_t* d = m.datum_at(column, row);
            ASSERT_NE(d, nullptr);
            // A held key is imitated by queuing the event by hand, with false as its last field.
            // It carries the state the cell has now, so a refused cell is still refused.
            m.events.push_back({d->kind, d->row, d->state, false});
        }
        // Nothing changes until the queue is worked off here.
        step(m);
    }
    static void step(distribute_menu_t& m) {
        advance_info input;
        input.accept_input = 1;
        m.input(input);
    }
    std::vector<std::string> notice_texts() const {
        std::vector<std::string> out;
        for (const auto& n : fakes.notices) out.push_back(n.text);
        return out;
    }

    system_t* system = nullptr;
    std::shared_ptr<test_menu_t> parent;
};

TEST_F(distribute_fixture, GridLayoutAndFirstCursor) {
    // Slot 1 holds 10, so the amount appears in row 0.
    auto m = open({0, 10, 0, 0}, 12);
    ASSERT_TRUE(m && m->widget);
    menu2::CMenu2& list = m->widget->list();
    EXPECT_EQ(list.columns.size(), 9u);
    EXPECT_EQ(list.GetItem({0, 1})->text.find("Mind") != std::string::npos, true);
    EXPECT_EQ(list.GetItem({4, 0})->text, "+");
    EXPECT_EQ(list.GetItem({7, 0})->text, "-");
    EXPECT_EQ(list.GetItem({6, 0})->text, "10  ");
    EXPECT_EQ(list.GetItem({4, 3})->text, "Decide");
    EXPECT_EQ(list.GetItem({4, 4})->text, "Back");
    // The sum of the slots over the most the valet can hold.
    EXPECT_EQ(m->widget->caption_right, "10 / 50");
    // Labels have no datum, while in the decide and back rows even column 0 has one.
    EXPECT_EQ(m->datum_at(0, 0), nullptr);
    EXPECT_EQ(m->datum_at(5, 2)->kind, grid::raise);
    EXPECT_EQ(m->datum_at(8, 1)->kind, grid::lower);
    EXPECT_EQ(m->datum_at(0, 3)->kind, grid::decide_kind);
    EXPECT_EQ(m->datum_at(8, 4)->kind, grid::back_kind);
    EXPECT_EQ(m->datum_at(3, 3)->state, 5);  // nothing pending
    // With 12 in the party a raise is possible, so the cursor starts on the first raise cell.
    EXPECT_EQ(m->cursor(), (menu2::GridT{4, 0}));

    // Nothing can move: the cursor starts on back.
    auto stuck = open({0, 0, 0, 0}, 0);
    ASSERT_TRUE(stuck);
    EXPECT_EQ(stuck->cursor(), (menu2::GridT{8, 4}));
}

TEST_F(distribute_fixture, RaisingStopsAtThePartyYoukonThenAtTheValetLimit) {
    // A press moves 5, so 12 allows two presses and leaves 2, too little for a third.
    auto m = open({0, 0, 0, 0}, 12);
    ASSERT_TRUE(m);
    // State -1 means the press is allowed; any other value tested here stands for a reason to
    // refuse.
    EXPECT_EQ(m->datum_at(4, 0)->state, -1);
    press(*m, 4, 0);
    // Column 3 belongs to the same raise group as column 4, so this is a second raise of slot 1.
    press(*m, 3, 0);
    EXPECT_EQ(m->pending, (std::array<int32_t, 4>{0, 10, 0, 0}));
    EXPECT_EQ(m->widget->list().GetItem({6, 0})->text, "10  ");
    // Row 1 was never pressed: the shared party pool ran short, so the other rows must be
    // refreshed as well.
    EXPECT_EQ(m->datum_at(4, 1)->state, 1);
    EXPECT_EQ(m->widget->list().GetItem({4, 1})->color, 0xFF808080u);
    sound.played.clear();
    press(*m, 4, 1);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se003"}));
    EXPECT_EQ(notice_texts(), (std::vector<std::string>{"Party lacks youkon"}));

    // 45 held plus 5 pending reaches the limit of 50. The next press is refused although the party
    // still has 95.
    auto full = open({0, 45, 0, 0}, 100);
    ASSERT_TRUE(full);
    press(*full, 4, 2);
    EXPECT_EQ(full->pending, (std::array<int32_t, 4>{0, 0, 0, 5}));
    press(*full, 4, 2);
    EXPECT_EQ(full->pending, (std::array<int32_t, 4>{0, 0, 0, 5}));
    EXPECT_EQ(notice_texts().back(), "Valet is full");
}

TEST_F(distribute_fixture, LoweringAndDecidingNeedSomethingPending) {
    struct case_t {
        int32_t column, row;
        std::string notice;
    };
    // The first two rows differ in the reason: slot 1 holds 10 that can't be taken back, slot 2
    // holds nothing.
    const case_t cases[] = {
        {7, 0, "Below what it held"},  // slot 1 holds 10, nothing pending
        {7, 1, "Slot is empty"},
        {4, 3, "Nothing to give"},
    };
    auto m = open({0, 10, 0, 0}, 50);
    ASSERT_TRUE(m);
    for (const case_t& c : cases) {
        fakes.notices.clear();
        sound.played.clear();
        press(*m, c.column, c.row);
        EXPECT_EQ(notice_texts(), (std::vector<std::string>{c.notice})) << c.column << "," << c.row;
        EXPECT_EQ(sound.played, (std::vector<std::string>{"se003"}));
    }
    // Lowering gives back what is pending and never touches the 10 the slot already held.
    press(*m, 4, 0);
    press(*m, 7, 0);
    EXPECT_EQ(m->pending, (std::array<int32_t, 4>{}));
}

TEST_F(distribute_fixture, HeldKeyStopsSilentlyNewPressIsRefusedAloud) {
    auto m = open({0, 0, 0, 0}, 5);
    ASSERT_TRUE(m);
    // Uses up the party's 5, so both presses that follow meet a refusal.
    press(*m, 4, 0);
    sound.played.clear();
    press(*m, 4, 0, false);
    EXPECT_TRUE(sound.played.empty());
    EXPECT_TRUE(fakes.notices.empty());
    press(*m, 4, 0, true);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se003"}));
    EXPECT_EQ(notice_texts(), (std::vector<std::string>{"Party lacks youkon"}));
}

TEST_F(distribute_fixture, FilterStepsAndJumpsOverTheGrid) {
    auto m = open({0, 0, 0, 0}, 12);
    ASSERT_TRUE(m);
    // Raise-all on the first row: raises while it may, then the cursor to column 5.
    EXPECT_EQ(m->filter_input(menu2::INPUT_FIRST_ROW, false, false), menu2::INPUT_LEFT);
    EXPECT_EQ(m->pending, (std::array<int32_t, 4>{0, 10, 0, 0}));
    EXPECT_EQ(m->cursor(), (menu2::GridT{5, 0}));
    // The same key with the second argument set is swallowed with -1.
    EXPECT_EQ(m->filter_input(menu2::INPUT_FIRST_ROW, true, false), -1);
    // Lower-all, then the wheel raises one step.
    EXPECT_EQ(m->filter_input(menu2::INPUT_LAST_ROW, false, false), menu2::INPUT_RIGHT);
    EXPECT_EQ(m->pending, (std::array<int32_t, 4>{}));
    EXPECT_EQ(m->cursor(), (menu2::GridT{6, 0}));
    EXPECT_EQ(m->filter_input(menu2::INPUT_WHEEL_UP, false, false), -1);
    // The wheel changes the amount at once, with no input step needed, unlike the left key below.
    EXPECT_EQ(m->pending, (std::array<int32_t, 4>{0, 5, 0, 0}));
    // Left inside the raise cells presses them; right from there jumps to the lower group.
    m->set_cursor(4, 0);
    // The key is swallowed, but the press it stands for is queued, so the amount changes in the
    // step that follows.
    EXPECT_EQ(m->filter_input(menu2::INPUT_LEFT, false, false), -1);
    step(*m);
    EXPECT_EQ(m->pending, (std::array<int32_t, 4>{0, 10, 0, 0}));
    EXPECT_EQ(m->filter_input(menu2::INPUT_RIGHT, false, false), menu2::INPUT_RIGHT);
    EXPECT_EQ(m->cursor(), (menu2::GridT{6, 0}));
    // From the decide row up: the cursor lands on the raise or lower column.
    m->set_cursor(8, 3);
    EXPECT_EQ(m->filter_input(menu2::INPUT_UP, false, false), 0);
    // Just the column changes, from 8 to 7, the middle of the lower group; the row is still 3.
    EXPECT_EQ(m->cursor(), (menu2::GridT{7, 3}));
    EXPECT_EQ(m->filter_input(menu2::INPUT_LEFT, false, false), -1);
    EXPECT_EQ(m->filter_input(menu2::INPUT_PAGE_DOWN, false, false), menu2::INPUT_LAST_ROW);
}

TEST_F(distribute_fixture, CancelDropsWhatIsPending) {
    auto m = open({0, 0, 0, 0}, 50);
    ASSERT_TRUE(m);
    press(*m, 4, 0);
    advance_info input;
    input.accept_input = 1;
    m->cancel(input, false);
    step(*m);
    EXPECT_FALSE(m->suicider::node_t::owner());
    // Index 4 asks for the sum of the slots, not for a slot of its own.
    EXPECT_EQ(data::valet_youkon(kValet, 4), 0);
    EXPECT_EQ(data::ivalue(4), 50);
}

TEST_F(distribute_fixture, DecidingCostsMoneyAndCommitsAfterYes) {
    dunvel::testing::fake_config_source config;
    config.values[182] = 10;  // money per youkon point
    testsupport::effect_creator_recorder recorder;
    auto poor = open({0, 0, 0, 0}, 50, 50);
    ASSERT_TRUE(poor);
    press(*poor, 4, 0);
    press(*poor, 4, 1);
    // Two presses of 5 on different slots make 10 points at 10 each. The party has enough youkon,
    // but 50 of money does not cover 100.
    EXPECT_EQ(poor->cost(poor->pending), 100);
    sound.played.clear();
    press(*poor, 4, 3);
    EXPECT_EQ(notice_texts(), (std::vector<std::string>{"Not enough money"}));
    EXPECT_TRUE(fakes.queries.empty());

    // The money changes while the grid is open, so deciding must read it afresh; the pending
    // amounts have survived the refusal.
    data::set_ivalue(3, 500);
    press(*poor, 4, 3);
    ASSERT_EQ(fakes.queries.size(), 1u);
    EXPECT_EQ(fakes.queries[0].text, "Give youkon to Kite?|");
    // The fake question holds the callback, so the commit runs inside this call. The pool goes
    // from 50 to 40 and the money from 500 to 400.
    fakes.queries[0].answer(true);
    EXPECT_EQ(data::valet_youkon_slots(kValet), (std::array<int32_t, 4>{0, 5, 5, 0}));
    EXPECT_EQ(data::ivalue(4), 40);
    EXPECT_EQ(data::ivalue(3), 400);
    EXPECT_EQ(recorder.calls_of(EffectCreator::CUpper).size(), 2u);
    EXPECT_FALSE(poor->suicider::node_t::owner());
}

TEST_F(distribute_fixture, CommitNeverLeavesYoukonOrMoneyBelowZero) {
    auto m = open({0, 0, 0, 0}, 50, 0);
    ASSERT_TRUE(m);
    m->pending = {0, 5, 5, 0};
    // The arguments are the party's youkon, the money and the cost, and commit reckons from them,
    // not from the stored 50 and 0. 3 - 10 and 20 - 100 both stop at 0, yet the valet gets its
    // full 10.
    m->commit(3, 20, 100);
    EXPECT_EQ(data::ivalue(4), 0);
    EXPECT_EQ(data::ivalue(3), 0);
    EXPECT_EQ(data::valet_youkon(kValet, 4), 10);
    EXPECT_EQ(m->pending, (std::array<int32_t, 4>{}));
}

TEST_F(distribute_fixture, NothingPendingLeavesThePoolButStillChargesTheMoney) {
    auto m = open({0, 5, 0, 0}, 33, 70);
    ASSERT_TRUE(m);
    // With nothing pending the pool stays at 33, while the money still drops by the cost: 70 - 30
    // = 40.
    m->commit(33, 70, 30);
    EXPECT_EQ(data::ivalue(4), 33);
    EXPECT_EQ(data::ivalue(3), 40);
    EXPECT_EQ(data::valet_youkon_slots(kValet), (std::array<int32_t, 4>{0, 5, 0, 0}));
}

TEST_F(distribute_fixture, YesReportsTheGrowthAndNoKeepsTheGridWithThePointerSentBack) {
    auto m = open({0, 0, 0, 0}, 50, 500);
    ASSERT_TRUE(m);
    press(*m, 4, 0);
    // Turned on so that the pointer's return can be seen; the lists are emptied so that earlier
    // moves don't count.
    menu_shell.auto_move = true;
    menu_shell.warps.clear();
    menu_shell.moves.clear();
    sound.played.clear();
    press(*m, 4, 3);
    ASSERT_EQ(fakes.queries.size(), 1u);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se001"}));
    // Where the grid's older answer to "no" only kept it open, the pointer
    // now also goes back to the grid's cursor.
    fakes.queries[0].answer(false);
    EXPECT_TRUE(m->suicider::node_t::owner());
    // Passes if the pointer was either warped or moved.
    EXPECT_FALSE(menu_shell.warps.empty() && menu_shell.moves.empty());
    EXPECT_EQ(data::valet_youkon(kValet, 4), 0);

    // Deciding again without a new raise works because the no left the pending 5 in place.
    press(*m, 4, 3);
    ASSERT_EQ(fakes.queries.size(), 2u);
    fakes.queries[1].answer(true);
    EXPECT_EQ(data::valet_youkon(kValet, 1), 5);
    EXPECT_FALSE(m->suicider::node_t::owner()) << "closed after yes";
    EXPECT_EQ(notice_texts(), (std::vector<std::string>{"Kite took youkon\n"}));
}

TEST_F(distribute_fixture, TheQuestionFillsInTheNameWithoutAFormatter) {
    folder.write("btText", datatest::document(R"json({"0": {"147": "Give %s %d%% %n?"}, "1": {"555745281": "Kite"}})json"));
    btText::reset();
    auto m = open({0, 0, 0, 0}, 50, 500);
    ASSERT_TRUE(m);
    grid::confirm(*m, kValet, 147, {}, true);
    ASSERT_EQ(fakes.queries.size(), 1u);
    // The name replaces %s, %d vanishes, %% becomes one percent sign and the unknown %n stays as
    // written.
    EXPECT_EQ(fakes.queries[0].text, "Give Kite % %n?|");
}

TEST_F(distribute_fixture, AnAnswerAfterTheCampClosedDoesNothing) {
    auto m = open({0, 0, 0, 0}, 50, 500);
    ASSERT_TRUE(m);
    press(*m, 4, 0);
    press(*m, 4, 3);
    ASSERT_EQ(fakes.queries.size(), 1u);
    // The test still holds the grid through m, so the answer can't rely on the object being gone;
    // it has to notice that the camp has closed.
    parent.reset();
    camp_process().release_body();
    sound.played.clear();
    fakes.queries[0].answer(true);
    EXPECT_EQ(data::valet_youkon(kValet, 4), 0);
    EXPECT_EQ(data::ivalue(4), 50);
    EXPECT_EQ(data::ivalue(3), 500);
    EXPECT_TRUE(fakes.notices.empty());
    EXPECT_TRUE(sound.played.empty());
}

TEST_F(distribute_fixture, CursorBoxSpansTwoCellsOverEachGroup) {
    struct case_t {
        int32_t column;
        std::array<float, 4> box;
    };
    // Cells 40 x 25: the box runs from the middle of column 3 to the middle of 5 (or 6 to 8).
    const case_t cases[] = {
        {0, {-0.5f, -0.5f, 39.5f, 24.5f}},
        {3, {20.0f, -0.5f, 100.0f, 24.5f}},
        {4, {-20.0f, -0.5f, 60.0f, 24.5f}},
        {5, {-60.0f, -0.5f, 20.0f, 24.5f}},
        {7, {-20.0f, -0.5f, 60.0f, 24.5f}},
        {8, {-60.0f, -0.5f, 20.0f, 24.5f}},
    };
    for (const case_t& c : cases) EXPECT_EQ(distribute_menu_t::cursor_box(c.column, 40.0f, 25.0f), c.box) << c.column;
}

// The grid's cursor hands on the datum of the cell it came to (null for a
// label or a cell past the grid), and the grid stands at the pinned edge.
TEST_F(distribute_fixture, TheCursorReportsTheCellsDatumAndTheGridIsPinned) {
    auto m = open({0, 5, 5, 5}, 20);
    ASSERT_TRUE(m && m->widget);
    menu2::CMenu2& list = m->widget->list();
    // Cleared so that the bits set by the next call stand out.
    list.state_flags = 0;
    EXPECT_EQ(distribute_cell_datum(*m, list, {0, 0}), nullptr) << "the slot's label";
    // The bits are set even for a label, where no datum is handed on.
    EXPECT_EQ(list.state_flags, 0x0C000000u) << "cursor and geometry touched";
    const distribute_menu_t::datum_t* raise = distribute_cell_datum(*m, list, {3, 1});
    ASSERT_NE(raise, nullptr);
    EXPECT_EQ(raise->kind, distribute_menu_t::raise);
    EXPECT_EQ(raise->row, 1);
    EXPECT_EQ(distribute_cell_datum(*m, list, {4, 40}), nullptr) << "past the rows";

    // Marks the layout as due, so that update_layout places the list again.
    list.state_flags |= menu2::CMenu2::F_LAYOUT;
    m->widget->update_layout();
    EXPECT_EQ(list.position[0], 270.0f);
}

}  // namespace distribute_menu_test
}  // namespace dunvel::camp::testing
