// The two skill target lists: the sweets skill offers only foods of its look
// group, a valet already out shows in yellow, and in the camp both refuse.
#include "camp/skills/skill_target_menus.h"

#include "data/valets.h"
#include "trade_fixture.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace skill_target_menus_test {

// Valet 0x21100001 is out on the floor; valet 0x21100002 can be called.
class summoning_io_t : public scripted_io_t {
public:
    // One question for each valet: unit_alive makes kMember the valet that is out, and
    // valet_callable makes kWideMember the one that can be called, so a row's colour shows which
    // answer it used.
    bool unit_alive(int32_t id) override { return id == kMember; }
    bool valet_callable(int32_t id) override { return id == kWideMember; }
    bool can_use_skill(int32_t) override { return true; }
};

class SkillTargets : public trade_fixture {};

TEST_F(SkillTargets, TheSweetsListOffersOnlyItsFoodsAndTheCampRefuses) {
    set_belongings({record(kFood, 2), record(kNotFood), record(kSword)});
    system_t* camp = open_at(make_storage());
    // The plugin decides which rows are enabled; the list itself still shows the three goods that
    // were put in, refused ones included.
    auto list = make_itemlike_menu(*camp, {}, make_skill_target_plugin(*camp, food2sweets_menu_t::skill_id));
    ASSERT_TRUE(list && list->widget);
    const auto rows = data_rows(*list);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ((std::vector<bool>{rows[0].second, rows[1].second, rows[2].second}),
              (std::vector<bool>{true, false, false}));
    sound.played.clear();
    // Row 0 is the enabled food, so the refusal comes from the camp and not from a greyed row:
    // decide returns -1 and the refusal sound plays.
    EXPECT_EQ(decide_row(*list, 0), -1);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se003"});
    EXPECT_EQ(make_skill_target_plugin(*camp, 0x10000001), nullptr) << "other skills need no target";
}

TEST_F(SkillTargets, AValetThatIsOutIsYellowAndTheCampRefusesTheSummon) {
    data::valets_mut()[kMember] = data::valet_t{};
    data::valets_mut()[kWideMember] = data::valet_t{};
    system_t* camp = open_at(make_storage(), std::make_shared<summoning_io_t>());
    auto list = make_itemlike_menu(*camp, {}, std::make_unique<summon2_menu_t::plugin_t>(camp, summon2_menu_t::skill_id));
    ASSERT_TRUE(list && list->widget);
    const auto rows = data_rows(*list);
    ASSERT_EQ(rows.size(), 2u);
    // colour takes the row's enabled flag, the second half of the pair, so the yellow is checked
    // with the state the list really gave the row.
    EXPECT_EQ(rows[0].first->colour(rows[0].second), summon2_menu_t::out_colour);
    EXPECT_EQ(rows[1].first->colour(rows[1].second), 0xFFFFFFFFu);

    system_t* plain = open_at(make_storage());
    list = make_itemlike_menu(*plain, {}, make_skill_target_plugin(*plain, summon2_menu_t::skill_id));
    sound.played.clear();
    // Row 1 is taken under the camp's own io, without the scripted answers above.
    EXPECT_EQ(decide_row(*list, 1), -1);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se003"});
}

}  // namespace skill_target_menus_test
}  // namespace dunvel::camp::testing
