// Glow grids and crush fields: the diamond's glow count and row delays (a
// grid of one is a single glow at the centre started at -d0), the sparks'
// alpha never above 254, the crush pieces' sizes falling with the diamond
// distance (0.5 u at the diamond's rim), the cross delaying its crushes by
// d0 and its glows by 0.02 i + d0, and the fields' sounds.
#include "bomb_harness.h"

#include "effect/skills/crush.h"
#include "effect/skills/glow_grids.h"

#include <cmath>
#include <functional>

namespace glow_grids_test {

using namespace effecttest;
using namespace efEffect;

using GlowGrids = bomb_harness;

// No coordinate is zero, so a piece placed relative to the origin instead of to this point shows
// up in the offset checks.
const D3DXVECTOR3 kAt(2.0f, 1.0f, -3.0f);

// Recovers a glow's row from its z offset, the rows being 5u apart, and rounds away float error.
// With u = 1, z = 2 gives (2 + 3) / 5 = row 1, and z = -8 gives row -1.
int row_of(const D3DXVECTOR3& p, float u) { return static_cast<int>(std::lround((p.z - kAt.z) / (5.0f * u))); }

TEST_F(GlowGrids, AGridIsADiamondOfGlowsSweptRowByRow) {
    const struct {
        // For n of 1 or more the diamond holds n² + (n - 1)² glows, for example 9 + 4 = 13 for n =
        // 3. Zero is its own case and makes nothing.
        int n;
        size_t glows;
    } cases[] = {{1, 1}, {2, 5}, {3, 13}, {4, 25}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        // Counts are taken over the live pieces, so the previous grid has to go first.
        ReleaseAllEffects();
        SpawnBallGlowGrid(kAt, c.n, 10.0f, 0.25);
        const auto glows = pieces(5, "ball_05");
        ASSERT_EQ(glows.size(), c.glows);
        EXPECT_EQ(pieces(5, "ball_02").size(), 8 * c.glows);
        for (const CBillboard* g : glows) {
            // Row -1 starts at -0.23, row 0 at -0.25 and row 1 at -0.27, so the sweep runs towards
            // greater z.
            EXPECT_DOUBLE_EQ(g->elapsed, -0.02 * row_of(g->position, 1.0f) - 0.25);
            EXPECT_EQ(g->z_enable, 0);
            EXPECT_FLOAT_EQ(g->param.half_size.x, 8.0f);
        }
        if (c.n == 1) {
            EXPECT_EQ(glows[0]->position, kAt);
        }
    }
}

TEST_F(GlowGrids, SparkAlphaStaysWithin140And254) {
    // The extremes start at the far ends of a byte, so the first spark replaces both.
    uint32_t lowest = 255, highest = 0;
    for (int i = 0; i < 40; ++i) static_cast<void>(SpawnBallGlow(kAt, true, 1.0f, 2.0f, 0.3, 0.1));
    const auto sparks = pieces(5, "ball_02");
    // 40 glows of 8 sparks each, enough samples to make the two bounds below meaningful.
    ASSERT_EQ(sparks.size(), 320u);
    for (const CBillboard* b : sparks) {
        lowest = std::min(lowest, b->param.colour >> 24);
        highest = std::max(highest, b->param.colour >> 24);
        EXPECT_EQ(b->z_enable, 1);
        EXPECT_DOUBLE_EQ(b->elapsed, 0.1) << "a positive start skips ahead";
    }
    EXPECT_GE(lowest, 140u);
    EXPECT_LE(highest, 254u);
}

TEST_F(GlowGrids, CrushPiecesShrinkWithTheirDiamondDistance) {
    using Sounds = std::vector<std::string>;
    const struct {
        const char* name;
        std::function<void()> spawn;
        size_t pieces;
        float u, base;  // c = scale (base - 0.5 k)
        Sounds first_sounds;
    } cases[] = {
        {"diamond", [] { SpawnCrushDiamond(kAt, 10.0f); }, 13, 1.0f, 1.5f, {"ef073", "ef810", "ef803", "ef806"}},
        {"wide", [] { SpawnCrushDiamondWide(kAt, 12.0f); }, 25, 1.0f, 2.0f,
         {"ef077", "ef073", "ef810", "ef803", "ef806"}},
        {"cross", [] { SpawnCrushCross(kAt, 10.0f, 0.0); }, 5, 1.0f, 1.5f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseAllEffects();
        sounds().clear();
        c.spawn();
        const auto crushes = live<CCrush>();
        ASSERT_EQ(crushes.size(), c.pieces);
        // The cross spaces its pieces by a unit of 1 but sizes them by 10 / 12. Its centre piece
        // is therefore 1.25 and its arms 0.833, while the diamonds use u for both.
        const float scale = std::string(c.name) == "cross" ? 10.0f / 12.0f : c.u;
        for (const CCrush* crush : crushes) {
            const float dx = (crush->position.x - kAt.x) / (5.0f * c.u);
            const float dz = (crush->position.z - kAt.z) / (5.0f * c.u);
            // Counts grid steps from the centre along x plus z. Rounding makes k a whole number,
            // which is what lets it be compared exactly with 2 below.
            const float k = std::fabs(std::round(dx)) + std::fabs(std::round(dz));
            const float piece = scale * (c.base - 0.5f * k);
            EXPECT_NEAR(crush->size.x, 2.0f * piece, 1e-5f);
            EXPECT_NEAR(crush->size.y, 4.0f * piece, 1e-5f);
            // Each piece sinks by its own size, so the diamond's centre piece of 1.5 sits at y = 1
            // - 1.5 = -0.5.
            EXPECT_NEAR(crush->position.y, kAt.y - piece, 1e-5f);
            EXPECT_NE(crush->mesh, nullptr);
            if (std::string(c.name) == "diamond" && k == 2.0f) {
                EXPECT_NEAR(piece, 0.5f, 1e-6f) << "the rim";
            }
        }
        EXPECT_EQ(sounds(), c.first_sounds);
    }
}

TEST_F(GlowGrids, TheCrossDelaysItsCrushesByD0AndItsGlowsByRow) {
    SpawnCrushCross(kAt, 10.0f, 0.3);
    const auto crushes = live<CCrush>();
    ASSERT_EQ(crushes.size(), 5u);
    for (const CCrush* crush : crushes) EXPECT_DOUBLE_EQ(crush->elapsed, -0.3);
    const auto glows = pieces(5, "ball_05");
    ASSERT_EQ(glows.size(), 5u);
    for (const CBillboard* g : glows) {
        // Rows -1, 0 and 1 start at -0.28, -0.3 and -0.32, while the crushes all wait the same 0.3
        // s.
        EXPECT_DOUBLE_EQ(g->elapsed, -0.02 * row_of(g->position, 1.0f) - 0.3);
        EXPECT_EQ(g->z_enable, 1);
    }
}

}  // namespace glow_grids_test
