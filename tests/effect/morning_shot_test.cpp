// The morning shot: the pan falls for half a second, the impact goes off in
// the first frame at or past 0.5 s and only once, the second burst at 0.62 s
// ends it (a frame crossing both makes both); number 95 sizes it at 3
// whatever the record says; the grid bursts keep their spacing at scale 0.
#include "slash_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/morning_shot.h"
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace morning_shot_test {

using namespace effecttest;
using namespace efEffect;

using MorningShot = slash_harness;

const D3DXVECTOR3 kAt(1.0f, 0.0f, -2.0f);
const std::vector<std::string> kImpact{"sb005", "sb001", "sb000", "sb006", "ef909", "ef044", "ef703"};

TEST_F(MorningShot, ThePanFallsFortyUnitsInHalfASecond) {
    new CMorningShot(kAt, 2.0f);  // the table owns it
    const std::vector<CBillboard*> pans = pieces(0, "frypan");
    ASSERT_EQ(pans.size(), 1u);
    EXPECT_EQ(pans[0]->position, kAt + D3DXVECTOR3(0.0f, 40.0f, 0.0f));
    EXPECT_EQ(pans[0]->half_size, D3DXVECTOR2(2.0f, 2.0f));
    EXPECT_EQ(pans[0]->lifetime, 0.5);
    EXPECT_EQ(pans[0]->colour, 0xFFFFFFFFu);
    EXPECT_TRUE(pans[0]->z_enable);
    step(0.0);
    step(0.25);
    EXPECT_NEAR(pans[0]->position.y, 20.0f, 1e-4f) << "at constant speed";
}

TEST_F(MorningShot, TheImpactAndTheSecondBurstGoOffOnceEach) {
    struct Case {
        double dt;
        int impact_frame, end_frame;  // counted from 1; the first frame steps nothing
    };
    const Case cases[] = {{1.0 / 60.0, 31, 39}, {0.3, 3, 4}, {0.4, 3, 3}, {0.7, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        ReleaseAllEffects();
        sounds().clear();
        new CMorningShot(kAt, 2.0f);  // the table owns it
        int frame = 0, impacts = 0, impact_frame = 0, rings = 0, circle_flash_rings = 0;
        while (!live<CMorningShot>().empty() && frame < 100) {
            const size_t heard_before = sounds().size();
            step(frame == 0 ? 0.0 : c.dt);
            ++frame;
            if (sounds().size() > heard_before) {
                ++impacts;
                impact_frame = frame;
                EXPECT_EQ(std::vector<std::string>(sounds().begin() + heard_before, sounds().end()), kImpact);
            }
            rings += fresh(5, "circle_04");
            circle_flash_rings += fresh(5, "circle_30");
        }
        EXPECT_EQ(impacts, 1);
        EXPECT_NEAR(impact_frame, c.impact_frame, c.dt < 0.1 ? 1 : 0);
        EXPECT_NEAR(frame, c.end_frame, c.dt < 0.1 ? 1 : 0);
        EXPECT_EQ(rings, 2) << "the rings come with the impact alone";
        EXPECT_EQ(circle_flash_rings, 4) << "two circle flashes in each burst";
    }
}

TEST_F(MorningShot, NumberNinetyFiveIsAlwaysOfSizeThree) {
    for (const float scale : {0.0f, 1.0f, 7.0f}) {
        SCOPED_TRACE(scale);
        ReleaseAllEffects();
        EffectParam record;
        record.number = 95;
        record.position = kAt;
        record.scale = D3DXVECTOR3(scale, scale, scale);
        static_cast<void>(play_effect_by_number(record));  // the table holds it
        ASSERT_EQ(live<CMorningShot>().size(), 1u);
        EXPECT_EQ(live<CMorningShot>()[0]->size, 3.0f);
        EXPECT_EQ(pieces(0, "frypan").at(0)->half_size, D3DXVECTOR2(3.0f, 3.0f));
        step(0.0);
        step(0.6);
        const std::vector<CBillboard*> rings = fresh_pieces(5, "circle_11");
        ASSERT_FALSE(rings.empty());
        float widest = 0.0f;
        for (const CBillboard* r : rings) widest = std::max(widest, r->tracks[kTrackHalfSize].a[0]);
        EXPECT_EQ(widest, 2.2f * 15.0f) << "K = 15";
    }
}

TEST_F(MorningShot, GridBurstsKeepTheirSpacingAtScaleZero) {
    for (const float scale : {0.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        ReleaseAllEffects();
        sounds().clear();
        mark_pieces();
        SpawnGridBursts(kAt, scale);
        // One circle flash ring of each burst, by its place and its delay.
        std::vector<std::tuple<int, int, long>> places;
        for (const CBillboard* ring : fresh_pieces(5, "circle_30")) {
            const D3DXVECTOR3 d = ring->position - kAt;
            places.emplace_back(static_cast<int>(std::lround(d.x)), static_cast<int>(std::lround(d.z)),
                                std::lround(-ring->elapsed * 10.0));
            EXPECT_EQ(d.y, 0.0f);
        }
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        const std::vector<std::tuple<int, int, long>> expected{
            {-10, 0, 2}, {-5, -5, 1}, {-5, 0, 0}, {-5, 5, 1}, {0, -10, 2}, {0, -5, 0},
            {0, 5, 0},   {0, 10, 2},  {5, -5, 1}, {5, 0, 0},  {5, 5, 1},   {10, 0, 2}};
        EXPECT_EQ(places, expected);
        EXPECT_EQ(sounds(), (std::vector<std::string>{"ef044", "sb001", "sb022", "ef703"}));
    }
}

}  // namespace morning_shot_test
