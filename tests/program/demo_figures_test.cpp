// The demo's figures as the battle screen builds them: every unit and floor
// object the rules can place (each record of btUnit: the party, the enemies,
// the stairs, the traps, the stones, every item class) has an actor record
// whose figure is found and drawn; the units play the motions the battle asks
// of them; the stone imp is a jointed figure.
#include "demo_floor_fixture.h"

#include "device/d3d_app.h"
#include "device/sprite.h"
#include "device/sprite_data.h"
#include "device/texture_file_cache.h"
#include "engine/graphic_services.h"
#include "interface/actors/actor.h"
#include "interface/actors/actor_table.h"
#include "interface/actors/puppet_figure.h"
#include "puppet/articulated/articulated.h"
#include "puppet/articulated_body.h"
#include "puppet/implement.h"
#include "puppet/sprite_body.h"
#include "support/data_folder.h"
#include "support/present_parameters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace demo_figures_test {

using namespace dunvel;

// With a device on the null backend: the sprites' pictures load onto it.
class DemoFigures : public programtest::demo_floor_fixture {
protected:
    void SetUp() override {
        demo_floor_fixture::SetUp();
        device_ = graphic_services::d3d().device;
        ASSERT_TRUE(D3DApp::Create(false));
        D3DPRESENT_PARAMETERS pp = testing_support::windowed_parameters();
        ASSERT_EQ(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL), S_OK);
    }
    void TearDown() override {
        if (D3DApp::instance()) D3DApp::Destroy();
        TextureFileCache::Clear();
        graphic_services::d3d().device = device_;
        demo_floor_fixture::TearDown();
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    decltype(graphic_services::d3d().device) device_ = nullptr;

    static puppet::holder_t* body_of(const Interface::figure_i& figure) {
        const auto* made = dynamic_cast<const Interface::puppet_figure_t*>(&figure);
        return made ? made->puppet().raw->body.get() : nullptr;
    }
};

// The race an actor of this record is made with: the unit's own id for the
// units and objects of no class, else its class (the items).
int32_t race_of(const info::unitinf_t& kind) {
    return kind.group() == 0x21FFFFFF || kind.group() == 0 ? kind.id() : kind.group();
}

std::string hex(int32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
    return text;
}

TEST_F(DemoFigures, EveryUnitAndFloorObjectHasAFigureThatIsFound) {
    std::set<int32_t> races;
    for (const info::unitinf_t kind : info::unit_table().records()) races.insert(race_of(kind));
    ASSERT_GT(races.size(), 20u);
    // The stairs, a pressure plate, the coat's class and the throwing stone's.
    for (const int32_t race : {0x1000A01, 0x1000A28, 0x21000030, 0x21000062}) EXPECT_EQ(races.count(race), 1u);
    std::set<std::string> paths;
    for (const int32_t race : races) {
        const Interface::actorinf_t record = Interface::find_actorinf(static_cast<gameid::RACE_ID>(race));
        ASSERT_TRUE(record) << "no actor record for race " << hex(race);
        const Interface::built_figure_t built = Interface::build_figure(nullptr, record, 0, 1.0f, 1.0f, 0, false);
        ASSERT_NE(built.figure, nullptr) << hex(race);
        EXPECT_TRUE(built.figure->has_body()) << "the figure of race " << hex(race) << " was not found\n"
                                              << folder.take_log();
    }
}

// The battle's motions: standing, the walk, a blow taken, the fall and the
// attacks, on the player's figure, each valet's and each enemy's.
TEST_F(DemoFigures, EachUnitPlaysTheMotionsOfTheBattle) {
    std::set<int32_t> seen_numbers;
    for (const info::unitinf_t kind : info::unit_table().records()) {
        if (kind.type() < 0 || kind.type() > 2) continue;
        const Interface::actorinf_t record = Interface::find_actorinf(static_cast<gameid::RACE_ID>(race_of(kind)));
        ASSERT_TRUE(record) << kind.id();
        const Interface::built_figure_t built = Interface::build_figure(nullptr, record, 0, 1.0f, 1.0f, 0, false);
        ASSERT_NE(built.figure, nullptr) << kind.id();
        puppet::holder_t* body = body_of(*built.figure);
        ASSERT_NE(body, nullptr) << kind.id();
        for (const char* motion : {"STAND", "RUN", "DAMAGE", "DEAD", "ATTACK0", "ATTACK1", "ATTACK2"}) {
            // The figure table's parts of the motion, played on the body.
            const auto anime = built.figure->find_anime(string_t(motion), false);
            ASSERT_TRUE(anime) << "unit " << kind.id() << " " << motion;
            if (record.figure_kind() != 'S') continue;
            EXPECT_TRUE(body->play(string_t(motion), false)) << "unit " << kind.id() << " " << motion;
            // The facings: the five direction variants.
            EXPECT_EQ(body->direction.mode, 4) << "unit " << kind.id() << " " << motion;
            EXPECT_GT(body->directional_length(string_t(motion)), 0.0) << "unit " << kind.id() << " " << motion;
        }
        seen_numbers.insert(record.figure_number());
    }
    // The player, the slime and the traveller are figures of their own.
    const Interface::actorinf_t player = Interface::find_actorinf(static_cast<gameid::RACE_ID>(1));
    const Interface::actorinf_t slime = Interface::find_actorinf(static_cast<gameid::RACE_ID>(100));
    ASSERT_TRUE(player && slime);
    EXPECT_EQ(player.figure_kind(), 'S');
    EXPECT_EQ(slime.figure_kind(), 'S');
    EXPECT_NE(player.figure_number(), slime.figure_number());
}

// Every unit the demo places (the party, its valets, the warden and every
// enemy kind of the unit table) has a figure whose pictures loaded: a
// sprite's texture, or each cell map of a jointed figure. A jointed figure
// stands on its anchor as a sprite does: nothing of it hangs below its feet,
// where the floor it stands on would hide it.
TEST_F(DemoFigures, EachUnitsFigureLoadsItsPicturesAndStandsOnItsFeet) {
    size_t jointed = 0;
    for (const info::unitinf_t kind : info::unit_table().records()) {
        if (kind.type() < 0 || kind.type() > 2) continue;
        const Interface::actorinf_t record = Interface::find_actorinf(static_cast<gameid::RACE_ID>(race_of(kind)));
        ASSERT_TRUE(record) << kind.id();
        const Interface::built_figure_t built = Interface::build_figure(nullptr, record, 0, 1.0f, 1.0f, 0, false);
        ASSERT_NE(built.figure, nullptr) << kind.id();
        puppet::holder_t* body = body_of(*built.figure);
        ASSERT_NE(body, nullptr) << kind.id();
        if (auto* sprite = dynamic_cast<puppet::sprite_t*>(body)) {
            ASSERT_NE(sprite->sprite(), nullptr) << kind.id();
            ASSERT_NE(sprite->sprite()->data, nullptr) << kind.id();
            EXPECT_NE(sprite->sprite()->data->textures[0], nullptr) << "the picture of unit " << kind.id();
            continue;
        }
        auto* articulated = dynamic_cast<puppet::articulated_t*>(body);
        ASSERT_NE(articulated, nullptr) << kind.id();
        articulated::CArticulated* figure = articulated->figure();
        ASSERT_NE(figure, nullptr) << kind.id() << "\n" << folder.take_log();
        ++jointed;
        ASSERT_FALSE(figure->project->cellMaps.empty()) << kind.id();
        for (const auto& map : figure->project->cellMaps)
            EXPECT_NE(map->texture, nullptr) << "the sheet " << map->imagePath << " of unit " << kind.id();
        for (const char* motion : {"STAND", "RUN", "ATTACK0", "DAMAGE"}) {
            ASSERT_TRUE(built.figure->play_motion(string_t(motion), 0.0)) << kind.id() << " " << motion;
            built.figure->advance_body(1.0 / 60.0);
            figure->mode3D = false;
            figure->visible = true;
            figure->position = D3DXVECTOR3(0.0f, 0.0f, 0.5f);
            figure->scale = D3DXVECTOR2(1.0f, 1.0f);
            figure->matrixDirty = true;
            figure->frameDirty = true;
            const articulated::Bounds bounds = figure->GetBounds(nullptr, {});
            // The screen's y grows downwards: the feet are the bounds' bottom,
            // on the anchor but for a walking foot's swing.
            EXPECT_LE(bounds.bottom, 4.0f) << "unit " << kind.id() << " " << motion << " hangs below its feet";
            EXPECT_LT(bounds.top, -100.0f) << "unit " << kind.id() << " " << motion << " stands up";
        }
    }
    EXPECT_GT(jointed, 0u) << "the stone imp is a jointed figure";
}

TEST_F(DemoFigures, TheStoneImpIsAJointedFigure) {
    const Interface::actorinf_t record = Interface::find_actorinf(static_cast<gameid::RACE_ID>(51));
    ASSERT_TRUE(record);
    EXPECT_EQ(record.figure_kind(), 'A');
    const Interface::built_figure_t built = Interface::build_figure(nullptr, record, 0, 1.0f, 1.0f, 0, false);
    ASSERT_NE(built.figure, nullptr);
    auto* body = dynamic_cast<puppet::articulated_t*>(body_of(*built.figure));
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->figure(), nullptr) << folder.take_log();
    const std::pair<const char*, const char*> motions[] = {
        {"RUN", "walk"}, {"STAND", "idle"}, {"ATTACK0", "wave"}, {"DAMAGE", "bow"}};
    for (const auto& [motion, animation] : motions) {
        EXPECT_TRUE(built.figure->play_motion(string_t(motion), 0.0)) << motion;
        built.figure->advance_body(1.0 / 60.0);
        ASSERT_NE(body->figure()->currentAnimation, nullptr) << motion;
        EXPECT_EQ(body->figure()->currentAnimation->name, animation) << motion;
    }
}

}  // namespace demo_figures_test
