// The battle effect tables in the program's composition on the demo floor:
// the demo's tables load from the archive (and again after a new game); the
// showcase's battle scene flies a fireball, flashes the screen, flies an
// item back and shows a level-up sign and a popup; and the parts the demo
// floor's attacks play (their effect row and hit sparks) start catalogue
// effects.
#include "demo_floor_fixture.h"

#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect.h"
#include "engine/core.h"
#include "interface/effects/effect_table.h"
#include "interface/screen.h"
#include "interface/effects/screen_flash.h"
#include "interface/effects/singly_table.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace battle_effects_demo_test {

using namespace dunvel;

class BattleEffectsDemo : public programtest::demo_floor_fixture {
protected:
    void SetUp() override {
        demo_floor_fixture::SetUp();
        Interface::advance_battle_showcase(1.0 / 60.0);
        system = battle::running_system();
        ASSERT_NE(system, nullptr);
        screen = dynamic_cast<Interface::screen_t*>(battle::presentation_of(*system).screen.get());
        ASSERT_NE(screen, nullptr);
    }
    static void frames(int n) {
        for (int i = 0; i < n; ++i) Interface::advance_battle_showcase(1.0 / 60.0);
    }
    int flashes() const {
        int n = 0;
        battle::core_of(*system).advancers().walk(
            [&](advancer::node_t& node) { n += dynamic_cast<Interface::white_t*>(&node) != nullptr; });
        return n;
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    battle::system_t* system = nullptr;
    Interface::screen_t* screen = nullptr;
};

TEST_F(BattleEffectsDemo, TheDemoTablesLoadAndANewGameReadsThemAgain) {
    for (int32_t id : {1, 2, 3, 4, 5}) EXPECT_TRUE(Interface::find_effectinf(id)) << id;
    EXPECT_EQ(Interface::find_effectinf(3).effect(), 65536);
    EXPECT_EQ(Interface::find_effectinf(5).effect(), 208) << "the enemies' strike drops the falling weight";
    EXPECT_EQ(Interface::find_effectinf(4).effect(), 65537);
    for (int32_t id : {50, 51, 52}) EXPECT_TRUE(Interface::find_singlyinf(id)) << id;
    ASSERT_TRUE(Interface::effect_table().loaded());
    data::reset_game_data();
    EXPECT_FALSE(Interface::effect_table().loaded());
    EXPECT_FALSE(Interface::singly_table().loaded());
}

TEST_F(BattleEffectsDemo, TheShowcasesBattleSceneFlashesTheScreenAndShowsASignAndAPopup) {
    int most_flashes = 0;
    for (int i = 0; i < 240; ++i) {
        frames(1);
        most_flashes = std::max(most_flashes, flashes());
    }
    const std::string log = folder.take_log();
    for (const char* line : {"Showcase: a fireball flies", "Showcase: the screen flashes", "Showcase: an item flies back",
                             "Showcase: a level-up sign and a popup"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(most_flashes, 1);
    EXPECT_EQ(flashes(), 0);  // the flash has ended
}

// The numbers the catalogue was asked for, through a recording recipe.
std::vector<EffectParam>& asked() {
    static std::vector<EffectParam> list;
    return list;
}
CEffect* note_number(const EffectParam& record) {
    asked().push_back(record);
    return nullptr;
}

TEST_F(BattleEffectsDemo, TheDemoAttacksEffectRowAndHitSparksAskTheCatalogueForTheirSparks) {
    frames(30);  // before the showcase's own effects start
    const auto player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    const battle::unit::rect_t at = player->cell_area();
    const battle::floor_point_t centre{static_cast<float>(at.x0), static_cast<float>(at.z0)};
    asked().clear();
    ASSERT_TRUE(SetEffectRecipe(164, &note_number));
    // As the attack's effect part (effect 1, range 0) and hit mark part (52) ask.
    screen->sub_driver()->push(screen->effect(1, at, 0, 2, {centre}, {centre}, {centre}, nullptr));
    screen->sub_driver()->push(screen->play_singly(52, at, {{static_cast<uint32_t>(player->id()), at}}));
    frames(1);
    ResetEffectRecipes();
    ASSERT_EQ(asked().size(), 2u);
    // The effect row: one cell ahead of the attacker (facing 2, towards +x).
    const D3DXVECTOR3 ahead = stratum::point_to_world({centre.x + 1.0f, centre.z});
    EXPECT_NEAR(asked()[0].position.x, ahead.x, 0.6f);
    EXPECT_NEAR(asked()[0].position.z, ahead.z, 0.6f);
    // The hit sparks: at half the figure's height, sized by its width.
    EXPECT_GT(asked()[1].position.y, 0.0f);
    EXPECT_GT(asked()[1].scale.x, 0.0f);
}

}  // namespace battle_effects_demo_test
