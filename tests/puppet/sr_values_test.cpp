/*
 * Checks how text from puppet data turns into tags, types and numbers, and how a value is worked
 * out between two key frames. The tests are tables of input and expected answer, run row by row,
 * and share no state. Unknown tags give -1, while unknown interpolation types count as "none". The
 * last two tests run the curves over key values 0 and 100, so a result reads as a percentage of
 * the way.
 */
#include "puppet/articulated/sr_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace sr_values_test {

TEST(SrValues, TagTextsMatchExactly) {
    const struct {
        const char* text;
        int32_t tag;
    } cases[] = {{"CELL", 0}, {"POSY", 2}, {"ALPH", 9}, {"HIDE", 13}, {"IFLV", 23}, {"USER", 30},
                 {"cell", -1}, {"CELL ", -1}, {"", -1}, {"POS", -1}};
    for (const auto& c : cases) EXPECT_EQ(ParseAttributeTag(c.text), c.tag) << '"' << c.text << '"';
    // The round trip through the tag's own text covers the tags that the table above leaves out.
    for (int32_t tag = 0; tag < kSrAttributeTagCount; ++tag) EXPECT_EQ(ParseAttributeTag(AttributeTagText(tag)), tag);
}

TEST(SrValues, InterpolationTypesDefaultToNone) {
    const struct {
        const char* text;
        int32_t type;
    } cases[] = {{"invalid", -1}, {"none", 0},         {"linear", 1},        {"hermite", 2}, {"bezier", 3},
                 {"acceleration", 4}, {"deceleration", 5}, {"Linear", 0}, {"", 0},        {"spline", 0}};
    for (const auto& c : cases) EXPECT_EQ(ParseInterpolationType(c.text), c.type) << '"' << c.text << '"';
}

TEST(SrValues, KeyTextsBecomeFloatsOrStrings) {
    // Text made only of digits, signs and dots becomes a float, read up to where it stops making
    // sense: "1-2" gives 1, and "-" gives 0. An exponent, a space or a letter keeps the text a
    // string.
    const struct {
        std::string text;
        float number;  // for a float
    } floats[] = {{"12", 12.0f}, {"-3.5", -3.5f}, {"+.5", 0.5f}, {"1-2", 1.0f}, {"", 0.0f}, {"-", 0.0f}, {"5.", 5.0f}};
    for (const auto& c : floats) {
        const any::CAny v = MakeSsValue(c.text);
        ASSERT_EQ(v.kind(), any::CAny::kFloat) << c.text;
        EXPECT_FLOAT_EQ(v.real(), c.number) << c.text;
    }
    // "１" is the full-width digit one in code page 932.
    for (const std::string text : {"1e3", " 12", "12 34", "FF00FF00", "\x82\x50"}) {
        const any::CAny v = MakeSsValue(text);
        ASSERT_EQ(v.kind(), any::CAny::kText) << text;
        EXPECT_EQ(*v.text(), text);
    }
}

TEST(SrValues, NumbersReadUpToWhereTheyStop) {
    const struct {
        const char* text;
        double number;
    } cases[] = {{"  7.25xyz", 7.25}, {"1e3", 1000.0}, {"2E+2", 200.0}, {"3e", 3.0}, {"-.5e-1", -0.05}, {"abc", 0.0},
                 {"\t-4", -4.0}, {"1e999", HUGE_VAL}};
    // Unlike MakeSsValue, this reader skips leading blanks and takes exponents. An "e" without
    // digits is left unread, so "3e" is 3, and 1e999 overflows to infinity.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(SrReadNumber(c.text), c.number) << c.text;
    const struct {
        const char* text;
        int32_t number;
    } ints[] = {{" 42px", 42}, {"-7", -7}, {"+3", 3}, {"x1", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const auto& c : ints) EXPECT_EQ(SrReadInt(c.text), c.number) << c.text;
}

TEST(SrValues, InterpolationByType) {
    const SrKeyCurve none{};
    SrKeyCurve flat{};
    flat.startHandleValue = 0.0f;  // handle values equal to the key values: zero tangents
    flat.endHandleValue = 100.0f;
    // The rows hold references, so both curves must outlive the table. At t = 0.5 acceleration
    // gives 0.5 x 0.5 = 25 % and deceleration 1 - 0.25 = 75 %.
    const struct {
        int32_t type;
        const SrKeyCurve& curve;
        float t;
        float expected;
    } cases[] = {
        {SR_IP_LINEAR, none, 0.0f, 0.0f},       {SR_IP_LINEAR, none, 1.0f, 100.0f},
        {SR_IP_LINEAR, none, 0.3f, 30.0f},      {SR_IP_ACCELERATION, none, 0.5f, 25.0f},
        {SR_IP_DECELERATION, none, 0.5f, 75.0f}, {SR_IP_HERMITE, flat, 0.5f, 50.0f},
        {SR_IP_NONE, none, 0.7f, 0.0f},         {SR_IP_INVALID, none, 0.7f, 0.0f},
        {42, none, 0.7f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(InterpolateKeyValue(c.type, c.curve, c.t, 0.0f, 100.0f), c.expected) << c.type << " at " << c.t;
}

TEST(SrValues, BezierTakesEightBisectionSteps) {
    // For t = 0.5 the first midpoint, 1/2, meets the target without passing it, so u goes up to
    // 3/4 and then down by 1/8 to 1/512, ending on 257/512. The value is 100 x (3u² - 2u³), about
    // 50.293.
    SrKeyCurve curve{};
    curve.endKeyFrame = 10.0f;
    // Worked out by hand from the eight steps: u ends on 257/512, 1/512 and 511/512.
    EXPECT_NEAR(InterpolateKeyValue(SR_IP_BEZIER, curve, 0.5f, 0.0f, 100.0f), 50.292967f, 1e-4f);
    EXPECT_NEAR(InterpolateKeyValue(SR_IP_BEZIER, curve, 0.0f, 0.0f, 100.0f), 0.0011429f, 1e-6f);
    EXPECT_NEAR(InterpolateKeyValue(SR_IP_BEZIER, curve, 1.0f, 0.0f, 100.0f), 99.998857f, 1e-4f);
    // Equal key frames: the target is never passed, u climbs to 511/512.
    SrKeyCurve same{};
    same.startKeyFrame = same.endKeyFrame = 5.0f;
    for (const float t : {0.0f, 0.25f, 1.0f}) EXPECT_NEAR(BezierInterpolate(same, 0.0f, 100.0f, t), 99.998857f, 1e-4f);
}

}  // namespace sr_values_test
