// The sword beam and the slash spawners: columns on the effect's own ticks
// (two in one long frame, the sixth ending it without that frame's smoke),
// the slash plane facing the horizontal view and the world x-y plane when
// looking straight down, the spiral's first puffs at the point 0.1 s late
// and its sense from the sign of cos a.
#include "column_harness.h"

#include "effect/skills/sword_beam.h"
#include "engine/graphic_services.h"
#include "support/effect_creator_recorder.h"

namespace sword_beam_test {

using namespace effecttest;
using namespace efEffect;

class SwordBeam : public column_harness {
protected:
    static int columns() {
        int n = 0;
        for (CEffectModel* m : fresh_models()) n += m->lifetime == 0.4;
        return n;
    }
};

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

TEST_F(SwordBeam, ColumnsCountOnTheirOwnTicksAndTheSixthEndsItWithoutSmoke) {
    auto* sword = new CSwordSkill04(kAt, 1.0f);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef909", "ef077", "ef933", "ef931", "ef803", "ef063", "ef064",
                                                  "ef072"}));
    EXPECT_EQ(pieces(5, "beam_02").size(), 1u);
    EXPECT_EQ(pieces(5, "ball_02").size(), 3u);
    step(0.0);
    step(0.2);
    EXPECT_EQ(columns(), 2);
    EXPECT_EQ(fresh(5, "smoke_00"), 20);
    step(0.2);
    EXPECT_EQ(sword->columns_made, 4u);
    step(0.05);
    EXPECT_EQ(columns(), 0);
    step(0.2);  // 0.5 and 0.6
    EXPECT_EQ(columns(), 2);
    EXPECT_TRUE(live<CSwordSkill04>().empty());
    EXPECT_EQ(fresh(5, "smoke_00"), 0);
}

TEST_F(SwordBeam, TheSlashFacesTheHorizontalViewAndLooksStraightDownUnturned) {
    D3DApplication& app = dunvel::graphic_services::d3d();
    const D3DXVECTOR3 eye = app.eye, at = app.at;
    struct Case {
        D3DXVECTOR3 eye, at;
        D3DXVECTOR3 z_to;  // where the turn carries the world z axis
    };
    const Case cases[] = {{{0, 10, 0}, {0, 0, 0}, {0, 0, 1}},
                          {{-10, 5, 0}, {0, 0, 0}, {1, 0, 0}},
                          {{0, 5, -10}, {0, 0, 0}, {0, 0, 1}}};
    for (const Case& c : cases) {
        app.eye = c.eye;
        app.at = c.at;
        const D3DXMATRIX m = SlashFacing();
        D3DXVECTOR3 z;
        const D3DXVECTOR3 world_z(0, 0, 1);
        D3DXVec3TransformNormal(&z, &world_z, &m);
        EXPECT_NEAR(z.x, c.z_to.x, 1e-5f);
        EXPECT_NEAR(z.y, c.z_to.y, 1e-5f);
        EXPECT_NEAR(z.z, c.z_to.z, 1e-5f);
    }
    app.eye = D3DXVECTOR3(0, 10, 0);
    app.at = D3DXVECTOR3(0, 0, 0);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(SlashFacing(), identity);
    EXPECT_EQ(SpawnSlashBurst(kAt, 0x8CC85032u, 1.0f, 0.0f, 0xC8C85032u), 0.025);
    app.eye = eye;
    app.at = at;
}

TEST_F(SwordBeam, TheSpiralsFirstPuffsSitAtThePointAndItsSenseFollowsCosA) {
    struct Case {
        float a;
        bool x_positive;  // the first arm's second puff
    };
    for (const Case c : {Case{0.0f, false}, Case{3.1415927f, true}}) {
        testsupport::effect_creator_recorder recorder;
        sounds().clear();
        SpawnSpiralSlash(kAt, 1.0f, c.a);
        const auto puffs = recorder.calls_of(EffectCreator::SpawnSmokeCloud);
        ASSERT_EQ(puffs.size(), 160u);
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(puffs[j].record.position, kAt);
            EXPECT_NEAR(puffs[j].record.start, -0.1, 1e-12);
            EXPECT_EQ(puffs[j].args.colours[0], 0xC8C85032u);
            EXPECT_EQ(puffs[j].args.ints[0], 5);
        }
        EXPECT_NEAR(puffs[159].record.start, -(0.1 + 0.5 * 39.0 / 40.0), 1e-6);
        EXPECT_EQ(puffs[4].record.position.x > 0.0f, c.x_positive) << c.a;
        EXPECT_EQ(sounds(), (std::vector<std::string>{"sb020", "sb023", "ef063", "ef064"}));
        ReleaseAllEffects();
    }
}

}  // namespace sword_beam_test
