// The storage, delivery and swap lists: one unit or (with Ctrl) the whole
// stack moves, a full destination refuses without a change, captions count
// records, the delivery box's receive-all row with its refusals, question
// and notices, and a move-all that always ends.
#include "camp/items/storage_menus.h"

#include "trade_fixture.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace storage_menus_test {

// Drives the storage, delivery and swap lists against the shared belongings, storage and delivery
// records, then reads those records back to see what a decide moved. A test fills the records
// first, opens the place with open_at and only then builds a list, because open_list works on the
// current camp. Sounds, questions and notices are recorded by the fixture, so a test answers a
// question by calling its stored callback, and nothing is received before that.
class StorageMenus : public trade_fixture {
protected:
    void SetUp() override {
        trade_fixture::SetUp();
        // The record stores are shared between tests, so both are emptied here, after the base
        // set-up. The limits count records and not units; a test that needs a full storage lowers
        // its limit to 1.
        data::strage_mut().records.clear();
        data::strage_mut().limit = 10;
        data::delivery_mut().records.clear();
        data::delivery_mut().limit = 50;
    }
    // The list takes over the plugin. The check does not stop the test, so a failed opening is
    // reported here before the caller goes on to use the list.
    std::shared_ptr<itemlike_menu_t> open_list(std::unique_ptr<itemlike_plugin_t> plugin) {
        auto list = make_itemlike_menu(*current_camp(), {}, std::move(plugin));
        EXPECT_TRUE(list && list->widget);
        return list;
    }
    // Gives one number per record, in record order, so a comparison checks the number of stacks as
    // well as their sizes. An item that does not stack, such as the sword, counts as 1.
    static std::vector<int32_t> counts(const data::item_list_t& list) {
        std::vector<int32_t> out;
        for (const data::item_t& r : list.records) out.push_back(r.stack_or_one());
        return out;
    }
};

// Each case starts with 5 potions carried. In the last one the storage may hold one record and
// already has 7 potions; the stack there stops at 9, so 2 units move and 3 stay. A partial move
// still returns 1 and sounds like a full one.
TEST_F(StorageMenus, AMoveTakesOneUnitOrWithCtrlWhatTheDestinationTakes) {
    struct Case {
        const char* what;
        bool ctrl;
        std::vector<data::item_t> storage;
        int32_t storage_limit;
        std::vector<int32_t> left, stored;
    };
    const Case cases[] = {
        {"one unit", false, {}, 10, {4}, {1}},
        {"the whole stack", true, {}, 10, {}, {5}},
        {"until the destination fills", true, {record(kPotion, 7)}, 1, {3}, {9}},
    };
    for (const Case& c : cases) {
        set_belongings({record(kPotion, 5)});
        data::strage_mut().records = c.storage;
        data::strage_mut().limit = c.storage_limit;
        open_at(make_storage());
        auto list = open_list(entrust_menu_t::make(current_camp()));
        // 0xA3 is the virtual key of the right Ctrl. It has to be down while the row is decided
        // and is released right after, or the next case would move a whole stack too.
        if (c.ctrl) input.press(0xA3);
        // Cleared after the list has opened, so that only the sound of the decide is compared.
        sound.played.clear();
        EXPECT_EQ(decide_row(*list, 0), 1) << c.what;
        input.release_all();
        EXPECT_EQ(sound.played, std::vector<std::string>{"se001"}) << c.what;
        EXPECT_EQ(counts(data::items().value), c.left) << c.what;
        EXPECT_EQ(counts(data::strage().value), c.stored) << c.what;
    }
}

// The sword cannot merge with the stone that fills the single storage record, so the decide
// returns -1 and both sides keep their record counts.
TEST_F(StorageMenus, AFullStorageRefusesAndTheCaptionCountsRecords) {
    set_belongings({record(kSword), record(kPotion, 9)});
    data::strage_mut().records = {record(kStone)};
    data::strage_mut().limit = 1;
    open_at(make_storage());
    auto list = open_list(entrust_menu_t::make(current_camp()));
    sound.played.clear();
    EXPECT_EQ(decide_row(*list, 0), -1);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se003"});
    EXPECT_EQ(data::items().value.records.size(), 2u);
    EXPECT_EQ(data::strage().value.records.size(), 1u);

    // The captions are asked of the plugins directly, without building a list. The belongings
    // still hold the sword and the potions from above, which gives the 2 in the withdraw caption.
    data::strage_mut().records = {record(kPotion, 9)};
    data::strage_mut().limit = 10;
    const auto entrust = entrust_menu_t::make(current_camp());
    EXPECT_EQ(entrust->header_left()->str(), "Entrust 1/10") << "a stack of 9 is one record";
    const auto withdraw = withdraw_menu_t::make(current_camp());
    EXPECT_EQ(withdraw->header_left()->str(), "Withdraw 2/20") << "withdrawing shows the belongings";
    std::pair<int32_t, int32_t> at;
    withdraw->adjust_position(at);
    EXPECT_EQ(at, (std::pair<int32_t, int32_t>{422, 133}));
}

TEST_F(StorageMenus, ADeliveryRowGoesToTheBelongingsAndReceiveAllToTheStorage) {
    set_belongings({});
    data::delivery_mut().records = {record(kPotion, 2), record(kSword)};
    open_at(make_delivery());
    auto list = open_list(delivery_menu_t::make(current_camp()));
    EXPECT_EQ(row_kinds(*list->widget).substr(0, 10), "-,49,c50,d") << "header, organise, receive all, items";
    // The index counts data rows only, so 1 is the second delivery record and not the second row
    // of the widget.
    EXPECT_EQ(decide_row(*list, 1), 1);
    EXPECT_EQ(counts(data::items().value), std::vector<int32_t>{1}) << "the sword";

    advance_info in;
    in.accept_input = 1;
    // The receive-all row is a command and not a data row, so decide_row cannot reach it. Its
    // value, the id 50 with its enabled flag, is boxed and handed to the list as the row would do.
    list->decide(nullptr, any::CAny::boxed(command_value_t{50, true}), in, false);
    ASSERT_EQ(fakes.queries.size(), 1u);
    EXPECT_EQ(fakes.queries[0].text, "All fits?|");
    // Only the two potions are left in the box by now, so the storage ends with one record of 2.
    fakes.queries[0].answer(true);
    EXPECT_TRUE(data::delivery().value.records.empty());
    EXPECT_EQ(counts(data::strage().value), std::vector<int32_t>{2});
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "All received");
}

// "No" moves nothing and gives the list back what it showed; "yes" after
// the list has closed still receives everything and says so.
TEST_F(StorageMenus, ReceiveAllAnsweredNoKeepsTheBoxAndYesAfterTheListClosedStillReceives) {
    set_belongings({});
    data::delivery_mut().records = {record(kPotion, 2), record(kSword)};
    open_at(make_delivery());
    auto list = open_list(delivery_menu_t::make(current_camp()));
    const auto shown = std::make_shared<int>(0);
    // The token takes the place of what the list shows beside its rows. The test empties extras
    // itself before the answer, so finding the token there again proves that the answer put it
    // back.
    list->extras = {shown};
    advance_info in;
    in.accept_input = 1;
    list->decide(nullptr, any::CAny::boxed(command_value_t{50, true}), in, false);
    ASSERT_EQ(fakes.queries.size(), 1u);
    list->extras.clear();
    fakes.queries[0].answer(false);
    EXPECT_EQ(data::delivery().value.records.size(), 2u) << "no: nothing moves";
    EXPECT_EQ(list->extras, std::vector<std::shared_ptr<void>>{shown}) << "the list shows its row again";

    // Closing the list and dropping the last reference held here leaves the stored answer to work
    // without it. The same question is then answered a second time, now with yes.
    list->close_all();
    list.reset();
    fakes.queries[0].answer(true);
    EXPECT_TRUE(data::delivery().value.records.empty());
    EXPECT_EQ(counts(data::strage().value), (std::vector<int32_t>{2, 1}));
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "All received");
    fakes.notices[0].closed();  // the list is gone: nothing to give back
}

TEST_F(StorageMenus, TheReceiveAllRowSaysWhyNothingCanBeReceived) {
    struct Case {
        const char* what;
        std::vector<data::item_t> box, storage;
        bool enabled;
        std::string box_text;
    };
    // With a limit of 1, one stored record fills the storage. A sword finds no place beside a
    // stone, but 2 potions can still join 3 stored ones, so one possible merge is enough to enable
    // the row.
    const Case cases[] = {
        {"an empty box", {}, {}, false, "Box empty"},
        {"a full storage without merges", {record(kSword)}, {record(kStone)}, false, "Nothing fits"},
        {"a full storage with one merge", {record(kSword), record(kPotion, 2)}, {record(kPotion, 3)}, true,
         "Some fit?|"},
    };
    for (const Case& c : cases) {
        data::delivery_mut().records = c.box;
        data::strage_mut().records = c.storage;
        data::strage_mut().limit = 1;
        fakes.notices.clear();
        fakes.queries.clear();
        open_at(make_delivery());
        auto list = open_list(delivery_menu_t::make(current_camp()));
        const std::vector<D3DCOLOR> shades = colours(*list->widget);
        // Row 2 is the receive-all row, after the header and the organise row. It is white when
        // something can be received and grey when not.
        EXPECT_EQ(shades.at(2), c.enabled ? 0xFFFFFFFFu : 0xFF808080u) << c.what;
        sound.played.clear();
        advance_info in;
        in.accept_input = 1;
        list->decide(nullptr, any::CAny::boxed(command_value_t{50, c.enabled}), in, false);
        EXPECT_EQ(sound.played, std::vector<std::string>{c.enabled ? "se001" : "se003"}) << c.what;
        const auto& boxes = c.enabled ? fakes.queries : fakes.notices;
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes[0].text, c.box_text) << c.what;
        if (c.enabled) {
            // The same question is answered twice: no must leave both records in the box, then yes
            // merges 2 and 3 into 5 while the sword finds no free record.
            fakes.queries[0].answer(false);
            EXPECT_EQ(data::delivery().value.records.size(), 2u) << "no: nothing moves";
            fakes.queries[0].answer(true);
            EXPECT_EQ(counts(data::strage().value), std::vector<int32_t>{5}) << "the potions merged";
            EXPECT_EQ(counts(data::delivery().value), std::vector<int32_t>{1}) << "the sword stays";
            EXPECT_EQ(fakes.notices.back().text, "Some received");
        }
    }
}

// The move callback only counts and never changes the source, so a loop that waited for an empty
// source would not end. Each of the two records is tried once, moves counts the attempts and not
// their effect, and source_empty stays false.
TEST_F(StorageMenus, AMoveAllOverMovesThatChangeNothingEnds) {
    const std::vector<data::item_t> source = {record(kPotion, 2), record(kStone)};
    int32_t tries = 0;
    const move_all_result_t r = move_all_records(
        source, [](int32_t) { return true; }, [&](int32_t) { ++tries; });
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(r.moves, 2);
    EXPECT_FALSE(r.source_empty);
}

// The rows stay visible but carry a false flag, and deciding one returns -1 with the refusal
// sound. The title is the text given to the plugin.
TEST_F(StorageMenus, InTheCampEverySwapRowIsDisabledAndRefuses) {
    set_belongings({record(kPotion, 2), record(kSword)});
    open_at(make_storage());
    auto list = open_list(make_swap_plugin(*current_camp(), record(kStone), string_t("Stone")));
    const auto rows = data_rows(*list);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].second || rows[1].second);
    EXPECT_EQ(list->plugin->title().str(), "Stone");
    sound.played.clear();
    EXPECT_EQ(decide_row(*list, 1), -1);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se003"});
}

}  // namespace storage_menus_test
}  // namespace dunvel::camp::testing
