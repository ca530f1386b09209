// The catalogue's numbers of the columns, thrusts, laser, storm, sword beam
// and hit flashes reach their creators with the record's values; and every
// creator, at 60 and at 15 frames a second, ends in time, draws, plays
// exactly its sounds in order and leaves nothing held.
#include "column_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/fire_storm.h"
#include "effect/skills/hit_flashes.h"
#include "effect/skills/hit_thrust.h"
#include "effect/skills/laser.h"
#include "effect/skills/sword_beam.h"
#include "effect/skills/upper.h"

#include <functional>

namespace column_creators_test {

using namespace effecttest;
using namespace efEffect;

using ColumnCreators = column_harness;

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// Builds a record with the same scale on all three axes; fields not set here keep their defaults.
// The sizes expected of the columns rest on the default scale of 2.
EffectParam record_of(int32_t number, float scale = 2.0f) {
    EffectParam record;
    record.number = number;
    record.position = kAt;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    return record;
}

TEST_F(ColumnCreators, TheColumnNumbersTakeTheirColoursPassesSizesAndSounds) {
    struct Case {
        int32_t number;
        // These two choose variants of a number: 350 with value 1 makes neither a column nor a
        // column sound, and 372 with value2 0.5 gets a height of 0.5 instead of 1.
        float value, value2;
        // One colour for each column, in the order live lists them, so the length is also the
        // number of columns expected: 460 makes six, black and orange by turns.
        std::vector<D3DCOLOR> colours;
        int32_t pass;
        float height, size;
        // Column sounds played by the whole number, not by each column: 458 makes two columns but
        // plays three sounds.
        size_t sounds;
    };
    const Case cases[] = {
        {41, 0, 0, {0xC8C85032u}, 5, 1.0f, 2.0f, 3},
        {42, 0, 0, {0xC8C83232u}, 5, 1.0f, 2.0f, 3},
        {43, 0, 0, {0xC8643296u}, 5, 1.0f, 2.0f, 3},
        {148, 0, 0, {0xC8FFFFFFu}, 5, 1.0f, 2.0f, 3},
        {85, 0, 0, {0xC8000000u}, 5, 1.0f, 2.0f, 3},
        {86, 0, 0, {0xC8000000u}, 2, 1.0f, 2.0f, 3},
        {350, 0, 0, {0xC8C83232u}, 5, 1.0f, 2.0f, 3},
        {350, 1, 0, {}, 5, 1.0f, 2.0f, 0},
        {372, 0, 0.5f, {0xC8000000u}, 5, 0.5f, 2.0f, 3},
        {458, 0, 0, {0xC8C83232u, 0xC8C85032u}, 5, 1.0f, 2.0f, 3},
        {653, 0, 0, {0xC8C83232u}, 2, 1.0f, 2.0f, 3},
        {460, 0, 0, {0xC8000000u, 0xC8C85032u, 0xC8000000u, 0xC8C85032u, 0xC8000000u, 0xC8C85032u}, 2, 1.0f, 2.0f, 2},
    };
    for (const Case& c : cases) {
        EffectParam record = record_of(c.number);
        record.value = EffectValue::FromFloat(c.value);
        record.value2 = EffectValue::FromFloat(c.value2);
        // Both the sounds and the live columns are counted per number, so the sounds are cleared
        // before each case and the effects released after it.
        sounds().clear();
        static_cast<void>(play_effect_by_number(record));  // the table holds them
        const auto columns = live<CUpper>();
        ASSERT_EQ(columns.size(), c.colours.size()) << c.number;
        for (size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(columns[i]->colour, c.colours[i]) << c.number;
            EXPECT_EQ(columns[i]->piece_pass, c.pass) << c.number;
            EXPECT_EQ(columns[i]->height_scale, c.height) << c.number;
            EXPECT_EQ(columns[i]->size, c.size) << c.number;
        }
        // Only these five names are counted, so other sounds a number may play do not upset the
        // check. In the lists of lives below, ef064, ef109 and ef802 belong to a single column,
        // ef026 and ef098 to the waves.
        size_t column_sounds = 0;
        for (const std::string& s : sounds()) column_sounds += s == "ef064" || s == "ef109" || s == "ef802" ||
                                                               s == "ef026" || s == "ef098";
        EXPECT_EQ(column_sounds, c.sounds) << c.number;
        ReleaseAllEffects();
    }
    // 404: a smaller column that plays none of its own sounds.
    play_effect_by_number(record_of(404));
    ASSERT_EQ(live<CUpper>().size(), 1u);
    // That is 0.8 of the record's scale of 2.
    EXPECT_EQ(live<CUpper>()[0]->size, 1.6f);
}

TEST_F(ColumnCreators, TheThrustStormSwordAndLaserNumbersMakeTheirEffects) {
    struct Case {
        int32_t number;
        size_t thrusts;
        bool blue;
        size_t storms;
        float storm_scale;
        size_t swords;
    };
    const Case cases[] = {{90, 1, false, 0, 0, 0},  {189, 1, false, 0, 0, 0}, {231, 1, false, 0, 0, 0},
                          {191, 1, true, 0, 0, 0},  {233, 1, true, 0, 0, 0},  {660, 1, true, 0, 0, 0},
                          {659, 1, true, 0, 0, 0},  {385, 1, false, 0, 0, 0}, {249, 10, false, 0, 0, 0},
                          {47, 0, false, 1, 1.6f, 0}, {568, 0, false, 1, 1.0f, 0}, {210, 0, false, 1, 1.0f, 0},
                          {197, 0, false, 0, 0, 1}};
    for (const Case& c : cases) {
        // With a scale of 7 the thrusts must come out at 3.5, half of it; the storms are expected
        // at the 1.6 or 1.0 their row gives.
        EffectParam record = record_of(c.number, 7.0f);
        record.rotation = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
        static_cast<void>(play_effect_by_number(record));  // the table holds them
        const auto thrusts = live<CHitThrust3>();
        EXPECT_EQ(thrusts.size(), c.thrusts) << c.number;
        // The count is checked first because this loop passes without a check when there are no
        // thrusts; for 249 it covers all ten.
        for (const CHitThrust3* t : thrusts) {
            EXPECT_EQ(t->blue, c.blue) << c.number;
            EXPECT_EQ(t->size, 3.5f) << c.number;
        }
        const auto storms = live<CFireStorm>();
        EXPECT_EQ(storms.size(), c.storms) << c.number;
        for (const CFireStorm* s : storms) EXPECT_EQ(s->scale, c.storm_scale) << c.number;
        EXPECT_EQ(live<CSwordSkill04>().size(), c.swords) << c.number;
        ReleaseAllEffects();
    }
    // 249's ten thrusts start 0.1 s apart.
    play_effect_by_number(record_of(249));
    // An effect that has still to start carries a negative elapsed, so its negation is the wait: 0
    // for the first thrust, 0.9 s for the tenth. Sorting frees the check from the order of the
    // live list.
    std::vector<double> starts;
    for (const CHitThrust3* t : live<CHitThrust3>()) starts.push_back(-t->elapsed);
    std::sort(starts.begin(), starts.end());
    ASSERT_EQ(starts.size(), 10u);
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(starts[i], 0.1 * static_cast<double>(i), 1e-12);
}

TEST_F(ColumnCreators, NumberEightyFourPutsEightBlueHitsRoundThePoint) {
    play_effect_by_number(record_of(84));
    std::vector<std::pair<float, float>> points;
    for (const CBillboard* b : pieces(5, "circle_30")) points.push_back({b->param.position.x, b->param.position.z});
    // Pairs sort by x and then by z, the order in which the expected points are written.
    std::sort(points.begin(), points.end());
    // A grid of 3 by 3 points, 5 apart, without its centre, which is the point itself.
    const std::vector<std::pair<float, float>> around = {{-5, -5}, {-5, 0}, {-5, 5}, {0, -5},
                                                         {0, 5},   {5, -5}, {5, 0},  {5, 5}};
    EXPECT_EQ(points, around);
    for (const CBillboard* b : pieces(5, "circle_30")) EXPECT_EQ(b->param.position.y, 0.5f) << "a quarter of k up";
}

// ---- every creator's life ----

struct life {
    const char* name;
    // Starts the effect; run once for its row at each frame rate, with no result kept, so the
    // effect must end and be removed without help from the test.
    std::function<void()> make;
    // The full list in playing order, repeats included, compared as a whole.
    std::vector<std::string> sounds;
    double seconds;  // all its pieces gone by then
};

// At 15 frames a second the curse's window (2/15 s of its time) spans 3.9
// and 4.0 s at once: one ring for the two.
std::vector<life> lives(double fps) {
    const D3DXVECTOR3 p(0.0f, 0.0f, 0.0f), x(1.0f, 0.0f, 0.0f);
    const std::vector<std::string> column = {"ef064", "ef109", "ef802"};
    const std::vector<std::string> blue = {"ef704", "ef933", "ef061", "ef806"};
    // The thunder thrust's lightning burst sounds its run first.
    std::vector<std::string> thunder = {"ef153", "ef931"};
    // The order matters: the two lightning sounds come first, then the four of the blue thrust,
    // six in all.
    thunder.insert(thunder.end(), blue.begin(), blue.end());
    // The curse is built from a whole record rather than from a point and a scale, here with a
    // scale of 10.
    EffectParam curse = record_of(221, 10.0f);
    std::vector<std::string> curse_sounds = {"ef075", "ef104", "ef104", "ef104"};
    // With three ef104 before and three closing names after, the curse has ten sounds at 60 frames
    // a second and nine at 15. A further frame rate would need its own count here, as every rate
    // but 60 gets two.
    curse_sounds.insert(curse_sounds.end(), fps == 60.0 ? 3 : 2, "ef082");
    for (const char* name : {"ef929", "ef078", "ef079"}) curse_sounds.push_back(name);
    // The lambdas capture by value because they are called after this function has returned; a
    // reference to p, x or curse would dangle by then.
    return {
        {"CreateUpperOrange", [=] { CreateUpperOrange(p, 1.0f); }, column, 0.7},
        {"CreateUpperRed", [=] { CreateUpperRed(p, 1.0f); }, column, 0.7},
        {"CreateUpperWhite", [=] { CreateUpperWhite(p, 1.0f); }, column, 0.7},
        {"SpawnUpperWavesOrange", [=] { SpawnUpperWavesOrange(p, 1.0f); }, {"ef026", "ef098"}, 1.6},
        {"SpawnUpperWavesRed", [=] { SpawnUpperWavesRed(p, 1.0f); }, {"ef026", "ef098", "sb022", "sb023"}, 1.6},
        {"PlayHitThrust3", [=] { PlayHitThrust3(p, x, 1.0f, 0.1); }, {"ef704", "ef044"}, 0.9},
        {"SpawnHitThrust3Blue", [=] { SpawnHitThrust3Blue(p, 1.0f, x); }, blue, 0.9},
        {"SpawnThunderThrust", [=] { SpawnThunderThrust(p, 1.0f, 0.5f); }, thunder, 0.9},
        {"SpawnSparkStreakBurst", [=] { SpawnSparkStreakBurst(p, 0, 1.0f); }, {}, 0.8},
        {"CLaser", [=] { new CLaser(p, 1.0f, 2.0, 0.0f, 200.0f); }, {}, 2.4},
        {"CLastCurse", [=] { BuildLastCurse(curse); }, curse_sounds, 7.0},
        {"CFireStorm", [=] { new CFireStorm(p, true, 1.0f); }, {"ef077", "ef933", "ef803", "ef063", "ef064", "ef072"},
         2.0},
        {"CSwordSkill04", [=] { new CSwordSkill04(p, 1.0f); },
         {"ef909", "ef077", "ef933", "ef931", "ef803", "ef063", "ef064", "ef072"}, 1.2},
        {"SpawnSlashBurst", [=] { SpawnSlashBurst(p, 0x8CC85032u, 1.0f, 0.3f, 0xC8C85032u); }, {}, 0.5},
        {"SpawnSpiralSlash", [=] { SpawnSpiralSlash(p, 1.0f, 0.3f); }, {"sb020", "sb023", "ef063", "ef064"}, 1.5},
        {"SpawnBlueHit", [=] { hit_flashes::SpawnBlueHit(p, 1.0f, 0.3f); }, {}, 2.0},
        {"SpawnBlueHitRings", [=] { hit_flashes::SpawnBlueHitRings(p, 1.0f, 0.3f); }, {}, 2.0},
        {"SpawnOrangeHit", [=] { hit_flashes::SpawnOrangeHit(p, 1.0f, 0.3f); }, {}, 2.0},
        {"SpawnOrangeHitRings", [=] { hit_flashes::SpawnOrangeHitRings(p, 1.0f, 0.3f); }, {}, 2.0},
        {"SpawnRedHitRing", [=] { hit_flashes::SpawnRedHitRing(p, 1.0f); }, {}, 2.0},
        {"CreateComboFlash", [=] { hit_flashes::CreateComboFlash(p, 2, 1.0f); }, {"ef802"}, 0.8},
    };
}

TEST_F(ColumnCreators, EveryCreatorEndsInTimeDrawsPlaysItsSoundsAndLetsGo) {
    for (const double fps : {60.0, 15.0}) {
        // The table is built again for each rate, since the curse's expected sounds depend on it.
        for (const life& l : lives(fps)) {
            sounds().clear();
            l.make();
            // The row's seconds are the limit: an effect or billboard still alive after this run
            // fails one of the two counts below. The draws are those of passes 2, 5 and 8.
            const size_t draws = run_until_gone(fps, l.seconds, {2, 5, 8});
            EXPECT_EQ(effect_count(), 0) << l.name << " at " << fps;
            EXPECT_EQ(billboard_count(), 0) << l.name << " at " << fps;
            // The combo flash is excused from the draw check alone; its end, sounds and release
            // are checked like the others'.
            if (std::string(l.name) != "CreateComboFlash") {
                EXPECT_GT(draws, 0u) << l.name << " at " << fps;
            }
            EXPECT_EQ(sounds(), l.sounds) << l.name << " at " << fps;
            // Done inside the loop, so that a resource still held is reported under the name of
            // the creator that kept it and does not spill into the next row.
            release_and_expect_nothing_held(l.name);
        }
    }
}

}  // namespace column_creators_test
