// The target lists: which targets each offers, the refusal once the applied
// stack has gone, appraisal, the level raise with its preview held inside
// the level limit, the transfer to the storage with the applied index
// lowered when the moved stack lay before it, and the dimmed colour tags.
#include "camp/items/target_menus.h"

#include "item_menus_fixture.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace target_menus_test {

// Opens target lists for an applied item and decides their data rows, then checks the belongings,
// the storage and the calls that reached a scripted interface. The sub kind picks the list: 1
// appraises, 3 raises a level and 6 transfers to the storage. The applied stack is named by both
// id and index, and much of the testing is about keeping that index right when records move or
// vanish. Belongings must be set before a list opens, and changed ones need a refresh before the
// rows are read again.
class TargetLists : public item_menus_fixture {
protected:
    std::shared_ptr<itemlike_menu_t> open_list(bool dungeon, int32_t sub_kind, int32_t applied_id,
                                               int32_t applied_index) {
        // A new interface for each list starts with an empty call record, and keeping it in the
        // fixture lets the test read the calls later. The dungeon flag is set before the camp
        // opens over it.
        io = std::make_shared<scripted_io_t>();
        io->in_dungeon = dungeon;
        system_t* camp = open_over(io);
        return make_itemlike_menu(*camp, {}, make_target_plugin(*camp, sub_kind, applied_id, applied_index, nullptr));
    }
    // The data rows' values, in order.
    static std::vector<const any::CAny*> rows(itemlike_menu_t& list) {
        // Header and command rows are skipped, so an index here matches the index in the
        // belongings. The pointers refer to values held by the rows, so they are fetched anew for
        // each use and not kept over a refresh.
        std::vector<const any::CAny*> out;
        list.widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (v.holds<data_value_t>()) out.push_back(&v);
            return true;
        });
        return out;
    }
    static std::vector<bool> enabled(itemlike_menu_t& list) {
        std::vector<bool> out;
        for (const any::CAny* v : rows(list)) out.push_back(v->get<data_value_t>()->second);
        return out;
    }
    // Decides the data row at `index` as the list's handler does.
    int32_t decide_row(itemlike_menu_t& list, size_t index) {
        advance_info in;
        in.accept_input = 1;
        // The value is copied out of its row before the call, so the handler does not depend on a
        // row that the decide may change. An index past the end throws.
        const data_value_t row = *rows(list).at(index)->get<data_value_t>();
        return row.first->decide(list, nullptr, in, false);
    }

    std::shared_ptr<scripted_io_t> io;
};

TEST_F(TargetLists, AppraisalOffersOnlyUnidentifiedItemsAndIdentifiesTheChosenOne) {
    // The scroll at 0 is no target for itself, the ring marked 0x08 is still unidentified and the
    // sword marked 0x10 is already identified, which leaves row 1 alone enabled.
    set_belongings({record(kAppraiser, 2), with_identification(owned(kRing, 0), 0x08),
                    with_identification(owned(kSword, 0), 0x10)});
    auto list = open_list(true, 1, kAppraiser, 0);
    ASSERT_TRUE(list && list->widget);
    EXPECT_EQ(enabled(*list), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(row_kinds(*list->widget).find("49"), std::string::npos) << "no organise row";
    sound.played.clear();
    EXPECT_EQ(decide_row(*list, 1), 1);
    EXPECT_TRUE(data::items().value.records[1].is_identified());
    EXPECT_EQ(io->calls, std::vector<std::string>{"use 0 b"}) << "the applied scroll, with the identified copy";
    EXPECT_EQ(sound.played, std::vector<std::string>{"se001"});
}

TEST_F(TargetLists, AnAppliedStackGoneFromTheBelongingsRefusesEveryDecide) {
    set_belongings({record(kAppraiser, 1), with_identification(owned(kRing, 0), 0x08)});
    auto list = open_list(true, 1, kAppraiser, 0);
    // The scroll is removed behind the list's back. The ring is still a row after the refresh, but
    // with nothing left to apply its decide returns -1 and no use reaches the interface.
    data::items_mut().records.erase(data::items_mut().records.begin());
    list->refresh();
    for (size_t i = 0; i < rows(*list).size(); ++i) {
        sound.played.clear();
        EXPECT_EQ(decide_row(*list, i), -1);
        EXPECT_EQ(sound.played, std::vector<std::string>{"se003"});
    }
    EXPECT_TRUE(io->calls.empty());
}

TEST_F(TargetLists, TheAppliedStackIsFoundAgainAfterItMoved) {
    set_belongings({with_identification(owned(kRing, 0), 0x08), record(kAppraiser, 1)});
    auto list = open_list(true, 1, kAppraiser, 1);
    // The list was opened with the scroll at 1; after the swap the scroll is at 0 and the ring at
    // 1. The expected call uses index 0, so the old index is not trusted.
    std::swap(data::items_mut().records[0], data::items_mut().records[1]);
    list->refresh();
    EXPECT_EQ(decide_row(*list, 1), 1);
    EXPECT_EQ(io->calls, std::vector<std::string>{"use 0 b"});
}

TEST_F(TargetLists, TheExtraListOffersIdentifiedItemsOfTheTypeThatCanStillRise) {
    set_belongings({record(kRaiser, 2), owned(kSword, 0, 0), owned(kSword, 0, 96), owned(kSword, 0, 99),
                    with_identification(owned(kSword, 0), 0x08), owned(kRing, 0), record(kPotion)});
    // The ring is marked as identified so that its type alone keeps it out of the list.
    data::items_mut().records[5] = with_identification(data::items().value.records[5], 0x10);
    auto list = open_list(false, 3, kRaiser, 0);
    EXPECT_EQ(enabled(*list), (std::vector<bool>{false, true, true, false, false, false, false}));
    // The preview shows the gain, held inside the limit of 99.
    struct Case {
        size_t row;
        int32_t mode;
    };
    // The mode carries the gain as a negative number. A raise of 5 gives -5 from level 0; from 96
    // it would reach 101, so it is held to 99 and gives -3; at 99 no gain is left and the mode is
    // 1. It starts at 3, so an untouched value would show.
    for (const Case c : {Case{1, -5}, Case{2, -3}, Case{3, 1}}) {
        int32_t mode = 3;
        rows(*list)[c.row]->get<data_value_t>()->first->adjust_mode(mode);
        EXPECT_EQ(mode, c.mode) << c.row;
    }
    EXPECT_EQ(decide_row(*list, 2), 1);
    // The limit holds the preview only: the scripted interface adds the full 5 to 96.
    EXPECT_EQ(data::items().value.records[2].level_int(), 101) << "the interface raised it";
    EXPECT_EQ(io->calls, std::vector<std::string>{"use 0 a b"});
}

TEST_F(TargetLists, TransferMovesTheTargetAndLowersTheAppliedIndexWhenItLayBefore) {
    set_belongings({record(kPotion, 3), record(kMover, 2), with_identification(record(kSealed), 0x10)});
    data::strage_mut().records.clear();
    data::strage_mut().limit = 10;
    auto list = open_list(true, 6, kMover, 1);
    EXPECT_EQ(enabled(*list), (std::vector<bool>{true, true, false})) << "the no-transfer bit";
    EXPECT_EQ(decide_row(*list, 0), 1);
    ASSERT_EQ(data::strage().value.records.size(), 1u);
    EXPECT_EQ(data::strage().value.records[0].id, kPotion);
    // The whole stack of 3 goes in one decide, without Ctrl.
    EXPECT_EQ(data::strage().value.records[0].count_or_owner, 3);
    EXPECT_EQ(io->calls, std::vector<std::string>{"use 0 b"}) << "the applied index went from 1 to 0";

    // The last transfer scroll sends itself: the potion after it is not used in its stead.
    set_belongings({record(kMover, 1), record(kPotion, 2)});
    data::strage_mut().records.clear();
    list = open_list(true, 6, kMover, 0);
    EXPECT_EQ(enabled(*list), (std::vector<bool>{true, true}));
    // Once the scroll has left, index 0 holds the potion, so a use of that index would spend the
    // wrong item. The result is 2 instead of 1, and the two potions stay.
    EXPECT_EQ(decide_row(*list, 0), 2);
    EXPECT_EQ(io->calls, std::vector<std::string>{});
    EXPECT_EQ(data::items().value.records.size(), 1u);
    EXPECT_EQ(data::items().value.records[0].count_or_owner, 2);

    // The scroll sent just before still lies in the storage, so a limit of 1 makes it full for the
    // stone.
    data::strage_mut().limit = 1;
    set_belongings({record(kStone), record(kMover, 2)});
    list = open_list(true, 6, kMover, 1);
    EXPECT_EQ(decide_row(*list, 0), menu_node_t::close_all_menus);
    EXPECT_EQ(io->calls, std::vector<std::string>{"notice 171"}) << "the storage is full";

    list = open_list(false, 6, kMover, 1);
    EXPECT_EQ(enabled(*list), (std::vector<bool>{false, false})) << "only in the dungeon";
}

TEST_F(TargetLists, DisabledNamesDimTheirColourTags) {
    // Each hex digit is halved and rounded up: f becomes 8, 8 becomes 4 and 1 stays 1. Empty tags
    // and tags that are not hex are left as they are.
    EXPECT_EQ(dim_colour_tags(string_t("[ff8000]Ring[] x[1f]")).str(), "[884000]Ring[] x[18]");
    EXPECT_EQ(dim_colour_tags(string_t("[zz]plain")).str(), "[zz]plain");
}

}  // namespace target_menus_test
}  // namespace dunvel::camp::testing
