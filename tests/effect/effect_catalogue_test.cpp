// The effect catalogue's dispatch with the recording creators and recipe
// rows of the tests' own: unknown numbers, returning and non-returning
// numbers, unregistered returns, the two fillers, the colour sets, and the
// repeated burst of number 154.
#include "effect_probe.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/effect_sound.h"
#include "engine/xorshift.h"
#include "platform/testing.h"
#include "support/effect_creator_recorder.h"

#include <cmath>
#include <limits>
#include <string>

namespace effecttest {
namespace {

using testsupport::effect_creator_recorder;

// Taking the output also empties it, so each call sees only what was logged since the one before.
// UTF-16 units beyond ASCII become '?', which keeps plain string searches working.
std::string take_log() {
    std::string out;
    for (char16_t c : platform::testing::take_debug_output()) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Counts overlapping matches, since the search resumes one character after each hit: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A row that makes a smoke through its seam and answers it.
CEffect* smoke_row(const EffectParam& record) { return CreateEffectBy(EffectCreator::CSmoke, record); }
// A row that makes two effects and answers the second.
CEffect* two_effect_row(const EffectParam& record) {
    static_cast<void>(CreateEffectBy(EffectCreator::CExplode, record));  // left to the table
    return CreateEffectBy(EffectCreator::CTwinkle, record);
}

// Plays effect numbers with creators that record their calls, so a test sees which creator was
// asked for and with what record. Recipes, the random engine and the debug capture are shared by
// the process; each is put back in TearDown. The recorder is a member and so is new for each test.
class Catalogue : public effect_test {
protected:
    void SetUp() override {
        effect_test::SetUp();
        platform::testing::capture_debug_output(true);
        // Drops whatever was captured earlier, so the log checks see this test's lines alone.
        take_log();
        saved_ = dunvel::xor128_global();
        // A fixed starting state makes the scattered burst positions the same on each run.
        dunvel::xor128_global() = dunvel::xor128_engine{};
    }
    void TearDown() override {
        dunvel::xor128_global() = saved_;
        ResetEffectRecipes();
        platform::testing::capture_debug_output(false);
        effect_test::TearDown();
    }

    // The three coordinates differ, so a swapped component shows up; the scale of 2 shows whether
    // an offset was scaled.
    static EffectParam record_of(int32_t number) {
        EffectParam r;
        r.number = number;
        r.position = D3DXVECTOR3(1, 2, 3);
        r.scale = D3DXVECTOR3(2, 2, 2);
        return r;
    }

    effect_creator_recorder recorder;
    dunvel::xor128_engine saved_;
};

// A number with no recipe falls back to the CSmokeTest creator, hands nothing back and leaves
// nothing in the table, however the creator answers.
TEST_F(Catalogue, NumbersWithoutARecipeMakeTheSmokeSourceAndLeaveNothing) {
    recorder.answer_with(EffectCreator::CSmoke, effect_creator_recorder::answer::registered);
    // Rows refused for the numbers that never play.
    for (int32_t n : {106, 108, 109, 0, 726}) EXPECT_EQ(SetEffectRecipe(n, smoke_row), nullptr) << n;
    // Every other number has a recipe; one taken out behaves as those.
    EXPECT_NE(SetEffectRecipe(400, nullptr), nullptr);
    // Table slots can be null, so only the filled ones are counted, not the size of the vector.
    const auto live = [] {
        size_t n = 0;
        for (const CEffect* e : GetEffectTable().entries) n += e != nullptr;
        return n;
    };
    // Zero, negatives, one past the last number, the refused numbers and the emptied 400. The
    // smallest int32_t is there because negating it or subtracting one would overflow.
    const int32_t numbers[] = {0, -1, 726, 106, 108, 109, 400, std::numeric_limits<int32_t>::min()};
    // Whether the creator hands its smoke source back in the table or out of
    // it, none is left: nobody would ever release it.
    for (const auto answer : {effect_creator_recorder::answer::unregistered, effect_creator_recorder::answer::registered}) {
        recorder.answer_with(EffectCreator::CSmokeTest, answer);
        recorder.calls.clear();
        for (size_t i = 0; i < std::size(numbers); ++i) {
            const int32_t n = numbers[i];
            EffectParam record = record_of(n);
            // x differs from y and z, so the check on scale.x cannot pass with another component.
            record.scale = D3DXVECTOR3(0.5f, 7, 7);
            EXPECT_EQ(play_effect_by_number(record), nullptr) << n;
            // Exactly one more call for each number: the fallback is asked once and no other
            // creator runs.
            ASSERT_EQ(recorder.calls.size(), i + 1) << n;
            const auto& call = recorder.calls.back();
            EXPECT_EQ(call.which, EffectCreator::CSmokeTest) << n;
            EXPECT_EQ(call.record.position, D3DXVECTOR3(1, 2, 3)) << n;
            EXPECT_EQ(call.record.scale.x, 0.5f) << n;
            EXPECT_EQ(live(), 0u) << n;
        }
    }
    EXPECT_EQ(count_of(take_log(), "no effect number"), 0u) << "an unknown number is no error";
    // Without a creator in the slot the fallback makes nothing.
    recorder.answer_with(EffectCreator::CSmokeTest, effect_creator_recorder::answer::none);
    EXPECT_EQ(play_effect_by_number(record_of(108)), nullptr);
    EXPECT_EQ(live(), 0u);
}

// Whether an effect is handed back depends on the number, not on the recipe: both recipes here
// answer an effect, but 3 is not a returning number, so its caller gets null while the effect runs
// on.
TEST_F(Catalogue, OnlyReturningNumbersHandTheirMainEffectBack) {
    recorder.answer_with(EffectCreator::CSmoke, effect_creator_recorder::answer::registered);
    recorder.answer_with(EffectCreator::CExplode, effect_creator_recorder::answer::registered);
    recorder.answer_with(EffectCreator::CTwinkle, effect_creator_recorder::answer::registered);
    // 705 returns; 3 does not although it makes its effect.
    SetEffectRecipe(705, two_effect_row);
    SetEffectRecipe(3, smoke_row);
    CEffect* main = play_effect_by_number(record_of(705));
    ASSERT_NE(main, nullptr);
    // The recipe makes CExplode first and answers CTwinkle, so the main effect is the one the
    // recipe returns, not the first one made.
    EXPECT_EQ(dynamic_cast<testsupport::recorded_effect*>(main)->made_by, EffectCreator::CTwinkle);
    EXPECT_EQ(play_effect_by_number(record_of(3)), nullptr);
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_EQ(recorder.calls[2].which, EffectCreator::CSmoke);
    EXPECT_EQ(recorder.calls[2].record.position, D3DXVECTOR3(1, 2, 3));
    // CExplode and CTwinkle from 705 and CSmoke from 3.
    EXPECT_EQ(EffectPassCount(16), 3) << "everything made runs in the table";
    // A creator that yields none: a returning number gives none.
    recorder.answer_with(EffectCreator::CTwinkle, effect_creator_recorder::answer::none);
    // CExplode is still made here; only the effect the recipe answers decides the result.
    EXPECT_EQ(play_effect_by_number(record_of(705)), nullptr);

    // Pins the size of the whole set, so a number that gains or loses its return is noticed even
    // when it is not listed below. Numbers run from 1 to kEffectNumberCount inclusive.
    int returning = 0;
    for (int32_t n = 1; n <= kEffectNumberCount; ++n) returning += EffectNumberReturns(n);
    EXPECT_EQ(returning, 81);
    // Many of these sit beside one from the next list, such as 96 after 95, 105 and 107 around
    // 106, 127 before 128 and 708 before 709, so a range that is off by one fails.
    for (int32_t n : {96, 105, 107, 127, 332, 480, 708, 715}) EXPECT_TRUE(EffectNumberReturns(n)) << n;
    for (int32_t n : {95, 106, 108, 128, 130, 154, 709, 725}) EXPECT_FALSE(EffectNumberReturns(n)) << n;
}

// Some numbers hand back an effect that is not in the table. The table will neither run nor delete
// it, so the caller owns it.
TEST_F(Catalogue, AnUnregisteredReturnIsNotInTheTable) {
    recorder.answer_with(EffectCreator::CPlanetThunderSpark, effect_creator_recorder::answer::unregistered);
    SetEffectRecipe(105, [](const EffectParam& r) { return CreateEffectBy(EffectCreator::CPlanetThunderSpark, r); });
    CEffect* spark = play_effect_by_number(record_of(105));
    ASSERT_NE(spark, nullptr);
    EXPECT_FALSE(spark->flags & CEffect::flag_registered);
    EXPECT_TRUE(GetEffectTable().entries.empty());
    // Nothing else holds this effect, so the test must delete it itself.
    delete spark;
    // An unregistered return is still a return, so both questions are answered yes. The reverse
    // does not hold: 705 returns, but its effect is registered.
    for (int32_t n : {105, 281, 679, 681, 707, 708}) {
        EXPECT_TRUE(EffectNumberReturnsUnregistered(n)) << n;
        EXPECT_TRUE(EffectNumberReturns(n)) << n;
    }
    EXPECT_FALSE(EffectNumberReturnsUnregistered(705));
}

// The short calls must fill every field of the record they do not take: zero for target, rotation,
// variant and values, one for the scale of play_effect_at.
TEST_F(Catalogue, TheFillersBuildTheRecord) {
    SetEffectRecipe(1, smoke_row);
    const D3DXVECTOR3 p(4, 5, 6), t(7, 8, 9);
    play_effect_at(1, p);
    play_effect_toward(1, p, &t, 2.5f);
    // The target is optional: a null pointer leaves it at the origin, as the last check but one
    // confirms.
    play_effect_toward(1, p, nullptr, 0.5f);
    ASSERT_EQ(recorder.calls.size(), 3u);
    // A reference into the call list, valid because nothing more is played, and so nothing added
    // to the list, while it is in use.
    const EffectParam& at = recorder.calls[0].record;
    EXPECT_EQ(at.number, 1);
    EXPECT_EQ(at.start, 0.0);
    EXPECT_EQ(at.position, p);
    EXPECT_EQ(at.target, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(at.rotation, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(at.scale, D3DXVECTOR3(1, 1, 1));
    EXPECT_EQ(at.variant, 0);
    EXPECT_EQ(at.value.bits, 0u);
    EXPECT_EQ(at.value2.bits, 0u);
    EXPECT_EQ(recorder.calls[1].record.target, t);
    EXPECT_EQ(recorder.calls[1].record.scale, D3DXVECTOR3(2.5f, 2.5f, 2.5f));
    EXPECT_EQ(recorder.calls[2].record.target, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(recorder.calls[2].record.scale.z, 0.5f);
}

TEST_F(Catalogue, ColourSetsFollowTheVariantOrTheValue) {
    struct Case {
        int32_t number, variant;
        float value;
        EffectColourPair expected;
    };
    const Case cases[] = {
        {6, 9, 0.0f, {0x64FFFFFFu, 0}},         {6, 0, 0.0f, {0x64FFFFFFu, 0}},
        {6, 2, 0.0f, {0x646464C8u, 0}},         {461, 9, 0.0f, {0xC8C86432u, 0xF0C83232u}},
        {461, 1, 0.0f, {0xC8C85032u, 0xF0C83232u}}, {461, 6, 0.0f, {0xC8C86432u, 0xF0C85032u}},
        {511, 9, 0.0f, {0xC8FFFFFFu, 0}},       {511, 7, 0.0f, {0xC86464C8u, 0}},
        {600, 9, 0.0f, {0x64787878u, 0}},       {600, -1, 0.0f, {0x64787878u, 0}},
        {600, 3, 0.0f, {0x6432C832u, 0}},       {667, 9, 0.0f, {0xC832C832u, 0x78145014u}},
        {667, 2, 0.0f, {0xC832C832u, 0x78145014u}}, {667, 7, 0.0f, {0xC86464C8u, 0x783232C8u}},
        {331, 3, 3.7f, {0x6464FA14u, 0x78145014u}}, {331, 0, 0.0f, {0x646464C8u, 0x786464C8u}},
        {331, 1, 8.0f, {0x646464C8u, 0x786464C8u}}, {331, 0, 6.0f, {0x64C86432u, 0x78502814u}},
        {331, 0, std::numeric_limits<float>::quiet_NaN(), {0x646464C8u, 0x786464C8u}},
        {331, 0, 1e30f, {0x646464C8u, 0x786464C8u}}, {5, 1, 0.0f, {0, 0}},
    };
    for (const Case& c : cases) {
        EffectParam r;
        r.number = c.number;
        r.variant = c.variant;
        // The cases of 8.0, NaN and 1e30 must end in the default pair. Converting a float beyond
        // the integer's range is undefined in C++, so such values need a check before any
        // conversion.
        r.value = EffectValue::FromFloat(c.value);
        const EffectColourPair got = EffectColourSet(r);
        EXPECT_EQ(got.first, c.expected.first) << c.number << " " << c.variant << " " << c.value;
        EXPECT_EQ(got.second, c.expected.second) << c.number << " " << c.variant << " " << c.value;
    }
}

// The value is the number of bursts. Each further burst starts 0.05 s after the one before, is
// shifted at random and brings its own sound.
TEST_F(Catalogue, NumberFiftyFourRepeatsItsBurstValueTimes) {
    // A sound still waiting for its delay is an effect with a negative elapsed time, so the
    // negated time is the delay.
    auto sound_effects = [] {
        std::vector<double> delays;
        for (CEffect* e : GetEffectTable().entries)
            if (auto* s = dynamic_cast<CSoundEffect*>(e); s && s->name == "sb024") delays.push_back(-s->elapsed);
        return delays;
    };
    EffectParam one = record_of(154);
    one.value = EffectValue::FromFloat(1.0f);
    // The 7 must not reach the creator: the burst gets its own values, 90 and 3, in place of the
    // caller's 1 and 7.
    one.value2 = EffectValue::FromFloat(7.0f);
    EXPECT_EQ(play_effect_by_number(one), nullptr);
    auto bursts = recorder.calls_of(EffectCreator::SpawnRecordBurst);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_EQ(bursts[0].record.position, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(bursts[0].record.value.AsFloat(), 90.0f);
    EXPECT_EQ(bursts[0].record.value2.AsFloat(), 3.0f);
    EXPECT_EQ(bursts[0].args.values[0], 0.0f);
    EXPECT_TRUE(sound_effects().empty()) << "the first sound plays at once";
    EXPECT_TRUE(RecentSoundNames().count("sb024"));

    ReleaseAllEffects();
    recorder.calls.clear();
    EffectParam four = record_of(154);
    // The count is cut down to a whole number, so 4.9 gives four bursts.
    four.value = EffectValue::FromFloat(4.9f);
    play_effect_by_number(four);
    bursts = recorder.calls_of(EffectCreator::SpawnRecordBurst);
    ASSERT_EQ(bursts.size(), 4u);
    // Starts at the second burst, the first that is shifted. With a scale of 2 the limits are 0.5
    // · 2 = 1 across and 1 · 2 = 2 up or down, with no shift in depth.
    for (size_t i = 1; i < bursts.size(); ++i) {
        const D3DXVECTOR3 d = bursts[i].record.position - four.position;
        EXPECT_LE(std::fabs(d.x), 0.5f * 2.0f) << i;
        EXPECT_LE(std::fabs(d.y), 1.0f * 2.0f) << i;
        EXPECT_EQ(d.z, 0.0f) << i;
        EXPECT_FLOAT_EQ(bursts[i].args.values[0], 0.05f * static_cast<float>(i)) << i;
    }
    EXPECT_NE(bursts[1].record.position, bursts[2].record.position);
    const std::vector<double> delays = sound_effects();
    // Four bursts but three waiting sounds, as the first plays at once. The longest delay is 3 ·
    // 0.05 = 0.15 s; taking the maximum avoids relying on the table's order.
    ASSERT_EQ(delays.size(), 3u);
    EXPECT_DOUBLE_EQ(*std::max_element(delays.begin(), delays.end()), 0.15);

    // A NaN count plays once; an enormous one is capped with a log line.
    recorder.calls.clear();
    EffectParam odd = record_of(154);
    odd.value = EffectValue::FromFloat(std::numeric_limits<float>::quiet_NaN());
    play_effect_by_number(odd);
    EXPECT_EQ(recorder.calls_of(EffectCreator::SpawnRecordBurst).size(), 1u);
    recorder.calls.clear();
    // Emptied here so that the search below can only find the line logged for the capped call.
    take_log();
    odd.value = EffectValue::FromFloat(1e9f);
    play_effect_by_number(odd);
    // The cap of 256 keeps a wild value from filling the table with effects.
    EXPECT_EQ(recorder.calls_of(EffectCreator::SpawnRecordBurst).size(), 256u);
    EXPECT_NE(take_log().find("RepeatRecordBurst: 1e+09 bursts asked for, 256 played"), std::string::npos);
}

// An empty slot gives null instead of a call through nothing, and the log names both the creator
// and the effect number so the gap can be traced.
TEST_F(Catalogue, AnEmptyCreatorSlotMakesNothingAndSaysSo) {
    ClearEffectCreators();
    EXPECT_EQ(CreateEffectBy(EffectCreator::CExplode, record_of(1)), nullptr);
    EXPECT_NE(take_log().find("CreateEffectBy: no creator for CExplode (effect number 1)"), std::string::npos);
    EXPECT_STREQ(EffectCreatorName(EffectCreator::SpawnWindRing), "SpawnWindRing");
    // count is the end marker, not a creator; its name is an empty string, not null, so it can be
    // printed.
    EXPECT_STREQ(EffectCreatorName(EffectCreator::count), "");
}

}  // namespace
}  // namespace effecttest
