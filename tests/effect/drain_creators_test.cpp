// The catalogue's numbers of the drains, summons, rock thrusts, ring
// pillars, trap web, capture and seal reach their spawners with the
// record's values; and every creator, at 60 and at 15 frames a second,
// ends in time, draws, plays exactly its sounds in order and leaves
// nothing held.
#include "drain_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/afflictions.h"
#include "effect/skills/drain.h"
#include "effect/skills/hokaku.h"
#include "effect/skills/paper_summon.h"
#include "effect/skills/rock_thrust.h"
#include "effect/skills/set_trap.h"

#include <functional>

namespace drain_creators_test {

using namespace effecttest;
using namespace efEffect;

using DrainCreators = drain_harness;

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);
const D3DXVECTOR3 kTarget(6.0f, 0.0f, 0.0f);

// Fills a record with values shared by the tests. Position and target differ, so a drain that runs
// the wrong way shows up, and value and value2 are stored as floats. Tests that need another
// variant or value change the returned copy.
EffectParam record_of(int32_t number, float scale = 3.0f) {
    EffectParam record;
    record.number = number;
    record.position = kAt;
    record.target = kTarget;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    record.rotation = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    record.value = EffectValue::FromFloat(2.0f);
    record.value2 = EffectValue::FromFloat(1.0f);
    return record;
}

TEST_F(DrainCreators, TheDrainNumbersPickColourSizeAndDirection) {
    struct Case {
        int32_t number;
        int heads;
        D3DCOLOR beam;
        float size;
        D3DXVECTOR3 from, to;
        double last_delay;
    };
    const D3DXVECTOR3 offset(2.0f, 1.0f, 0.0f);
    // The columns are number, heads, beam colour, size, start, end and the wait of the last head.
    // Number 399 runs backwards, from target to position, with a last wait of 2.2 s, and 155
    // starts from the offset with six heads instead of three.
    const Case cases[] = {
        {72, 3, 0xC8B428B4u, 0.9f, kAt, kTarget, 0.2},      {315, 3, 0xC82828B4u, 0.3f, kAt, kTarget, 0.2},
        {316, 3, 0xC8B428B4u, 0.3f, kAt, kTarget, 0.2},     {81, 3, 0xC82828B4u, 0.9f, kAt, kTarget, 0.2},
        {311, 3, 0xC82828B4u, 0.3f, kAt, kTarget, 0.2},     {82, 3, 0xC8B428B4u, 0.9f, kAt, kTarget, 0.2},
        {313, 3, 0xC8B428B4u, 0.3f, kAt, kTarget, 0.2},     {566, 3, 0xC828B428u, 0.9f, kAt, kTarget, 0.2},
        {399, 3, 0xC8B428B4u, 0.3f, kTarget, kAt, 2.2},     {155, 6, 0xC8B428B4u, 0.45f, offset, kAt, 0.5},
        {92, 3, 0xC82828B4u, 0.9f, kAt, kTarget, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ReleaseAllEffects();
        static_cast<void>(play_effect_by_number(record_of(c.number)));  // the table holds them
        const std::vector<CDrain*> heads = live<CDrain>();
        ASSERT_EQ(heads.size(), static_cast<size_t>(c.heads));
        EXPECT_EQ(heads[0]->beam_colour, c.beam);
        EXPECT_FLOAT_EQ(heads[0]->size, c.size);
        EXPECT_EQ(heads[0]->head, c.from);
        EXPECT_EQ(heads[0]->receiver, c.to);
        // The heads start one after another, so the last in the list has the longest wait, held as
        // a negative elapsed. For 155 that is -0.5.
        EXPECT_NEAR(heads.back()->elapsed, -c.last_delay, 1e-9);
    }
}

TEST_F(DrainCreators, EachNumberMakesItsPieces) {
    struct Case {
        int32_t number;
        int motes2, motes5, stones, rings, hokaku, traps, charms;
    };
    // After the number come the counts of ball_02 pieces in pass 2 and in pass 5, stones, rings,
    // CHokaku effects, trap webs and charms. A zero is checked too, so a number that reached the
    // wrong spawner fails on the pieces it should not have made.
    const Case cases[] = {
        {83, 0, 120, 0, 0, 0, 0, 0},  {312, 0, 120, 0, 0, 0, 0, 0}, {403, 0, 120, 0, 0, 0, 0, 0},
        {453, 0, 120, 0, 0, 0, 0, 0}, {464, 120, 120, 0, 0, 0, 0, 0}, {314, 0, 120, 0, 0, 0, 0, 0},
        {62, 0, 0, 24, 0, 0, 0, 0},   {192, 0, 0, 24, 0, 0, 0, 0},  {234, 0, 10, 0, 10, 0, 0, 0},
        {235, 0, 20, 0, 10, 0, 0, 0}, {247, 0, 20, 0, 10, 0, 0, 0}, {236, 0, 30, 0, 50, 0, 0, 0},
        {377, 0, 30, 0, 50, 0, 0, 0}, {278, 0, 0, 0, 0, 0, 1, 0},   {600, 0, 120, 0, 0, 2, 0, 0},
        {654, 0, 0, 0, 0, 0, 0, 1},   {655, 0, 0, 0, 0, 0, 0, 2},   {656, 0, 0, 0, 0, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ReleaseAllEffects();
        CEffect* made = play_effect_by_number(record_of(c.number));
        EXPECT_EQ(pieces(2, "ball_02").size(), static_cast<size_t>(c.motes2));
        EXPECT_EQ(pieces(5, "ball_02").size(), static_cast<size_t>(c.motes5));
        EXPECT_EQ(pieces(5, "stone_01").size(), static_cast<size_t>(c.stones));
        EXPECT_EQ(pieces(5, "s_ring0").size(), static_cast<size_t>(c.rings));
        EXPECT_EQ(live<CHokaku>().size(), static_cast<size_t>(c.hokaku));
        EXPECT_EQ(live<CSetTrap>().size(), static_cast<size_t>(c.traps));
        // The result is a pointer for 278 and null for the other numbers, although those have made
        // effects too; a null result therefore does not mean that nothing was played.
        EXPECT_EQ(made != nullptr, c.traps == 1) << "only the trap web is handed back";
        // A charm consists of three fuda pieces, so 656 with its three charms makes nine.
        EXPECT_EQ(pieces(2, "fuda").size(), static_cast<size_t>(3 * c.charms));
    }
}

TEST_F(DrainCreators, TheSummonNoteSwirlWebAndFountainNumbers) {
    static_cast<void>(play_effect_by_number(record_of(714)));
    EXPECT_EQ(pieces(2, "shikigami").size(), 1u);
    ReleaseAllEffects();
    EffectParam note = record_of(612);
    // The notes sit four to a row in the texture. Variant 5 is the second in its row, so its left
    // edge is at 1 / 4 = 0.25.
    note.variant = 5;
    static_cast<void>(play_effect_by_number(note));
    ASSERT_EQ(pieces(2, "musical01").size(), 1u);
    EXPECT_EQ(pieces(2, "musical01")[0]->uv[0], 0.25f);
    ReleaseAllEffects();
    // A variant of -1 leaves the choice of note open. The first twelve fill three rows of four, so
    // the top edge must lie above 0.75 whichever is chosen.
    note.variant = -1;
    static_cast<void>(play_effect_by_number(note));
    ASSERT_EQ(pieces(2, "musical01").size(), 1u);
    EXPECT_LT(pieces(2, "musical01")[0]->uv[1], 0.75f) << "one of the first twelve";
    ReleaseAllEffects();
    static_cast<void>(play_effect_by_number(record_of(709)));
    EXPECT_EQ(live<CEffectModel>().size(), 4u);
    EXPECT_EQ(pieces(5, "wind_00").size(), 6u);
    ReleaseAllEffects();
    static_cast<void>(play_effect_by_number(record_of(279)));
    EXPECT_EQ(pieces(5, "s_spiderweb").size(), 7u);
    ReleaseAllEffects();
    EffectParam fountain = record_of(280);
    // Replaces the 2 set by record_of, as this number reads value as a float for its fountain.
    fountain.value = EffectValue::FromFloat(0.35f);
    static_cast<void>(play_effect_by_number(fountain));
    EXPECT_EQ(pieces(5, "wind_00").size(), 3u);
    EXPECT_EQ(pieces(5, "ball_03").size(), 20u);
}

// ---- every creator's life ----

struct life {
    const char* name;
    // Held as a function so that the same entry can be started afresh, after the sound log has
    // been cleared, at the moment its run begins.
    std::function<void()> make;
    // The complete list in the order played, including sounds that start later in the run; an
    // empty list means that the creator must be silent.
    std::vector<std::string> sounds;
};

std::vector<std::string> times(const char* name, int n) { return std::vector<std::string>(n, name); }
// The first list is taken by value, so it can be extended and returned without changing the
// caller's.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<life> lives() {
    // Local copies for the lambdas, which capture by value; they are called after this function
    // has returned, when a reference to a local would dangle.
    const D3DXVECTOR3 p = kAt, q = kTarget;
    return {
        {"SpawnDrainBlue", [=] { SpawnDrainBlue(p, q, 1.0f); }, joined(times("ef048", 3), {"ef104"})},
        {"SpawnDrainPurpleDelayed", [=] { SpawnDrainPurpleDelayed(q, p, 1.0f, 0.2); },
         joined(times("ef048", 3), {"ef098", "ef103"})},
        {"SpawnDrainFromOffset", [=] { SpawnDrainFromOffset(record_of(155)); },
         joined(times("ef048", 6), {"ef098", "ef103"})},
        {"SpawnRisingMotesPurple", [=] { SpawnRisingMotesPurple(p, 2.0f); }, {"ef077b"}},
        // The second combo flash sounds as it starts.
        {"SpawnPaperSummon", [=] { SpawnPaperSummon(p, 2.0f); }, {"ef082", "ef109", "ef802"}},
        {"SpawnMusicalNote", [=] { SpawnMusicalNote(p, 3, 1.0f); }, {}},
        {"SpawnBallSwirl", [=] { SpawnBallSwirl(p, 1.0f, 0.0); }, {}},
        {"SpawnRockThrust", [=] { SpawnRockThrust(p, 2.0f, 0.5f); },
         // The spark streak burst's two, then the thrust's nine.
         {"ef704", "ef933", "ef703", "ef095", "ef704", "ef933", "ef061", "ef806", "ef060", "ef073", "ef803"}},
        {"SpawnRingPillar", [=] { SpawnRingPillar(p, 2.0f); }, {"ef805", "ef071", "ef108"}},
        {"SpawnRingPillars", [=] { SpawnRingPillars(p, 2.0f); }, {"ef805", "ef071", "ef108", "ef107"}},
        {"CSetTrap", [=] { (new CSetTrap(p, 2.0f))->SetParam3(0); }, {"ef109b", "ef075", "ef107"}},
        {"SpawnWebBurst", [=] { SpawnWebBurst(p, 2.0f); }, {"ef107", "ef075b", "ef098", "ef103"}},
        {"SpawnRingFountain", [=] { SpawnRingFountain(p, 2.0f, 0.35); }, {"ef600"}},
        {"CHokaku", [=] { new CHokaku(p, 0x6432C832u, 1.0f, 1.0, 2.0f); }, {}},
        {"SpawnCaptureConverge", [=] { SpawnCaptureConverge(p, 0x6432C832u, 2.0f, 0.5); }, {}},
        {"SpawnCharmSeal", [=] { static_cast<void>(SpawnCharmSeal(p, 3, true, 0.16, 2.0f)); }, {}},
    };
}

TEST_F(DrainCreators, EveryCreatorEndsInTimeDrawsPlaysItsSoundsAndLetsGo) {
    constexpr double kSeconds = 3.0;  // all of them and their pieces gone by then
    // At 15 frames a second a step is four times as long as at 60, so several starts and ends can
    // fall within one frame. The sounds and the clean-up must come out the same.
    for (const double fps : {60.0, 15.0}) {
        for (const life& l : lives()) {
            // The log is shared by the whole loop, so it is emptied before the creator runs, as
            // some sounds are played on creation.
            sounds().clear();
            l.make();
            // Runs the effect to its end and returns the number of draws in passes 2, 5 and 8, the
            // ones these creators' pieces use. The sum shows that something was visible, not which
            // pass drew it.
            const size_t draws = run_until_gone(fps, kSeconds, {2, 5, 8});
            // Effects and billboards are counted separately, so both must be back at 0: an effect
            // can end while pieces it made are still there.
            EXPECT_EQ(effect_count(), 0) << l.name << " at " << fps;
            EXPECT_EQ(billboard_count(), 0) << l.name << " at " << fps;
            EXPECT_GT(draws, 0u) << l.name << " at " << fps;
            EXPECT_EQ(sounds(), l.sounds) << l.name << " at " << fps;
            // Called after each creator, so that something still held is reported under the name
            // of the one that left it and does not carry over into the next run.
            release_and_expect_nothing_held(l.name);
        }
    }
}

}  // namespace drain_creators_test
