/*
 * Pins the conversions between script volumes from 0 to 1, attenuations from -10000 to 0 and
 * levels from 0 to 10000, then the volume limits built on them. A limit is pushed for music, sound
 * or both, and released by its id or by the end of its handle; the lowest factor on a channel
 * wins. The registered limits outlive a single test, so the fixture resets them before and after.
 */
#include "engine/sound_volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace {

TEST(SoundVolume, VolumeToAttenuationAndLevel) {
    struct Case {
        double volume;
        int32_t attenuation;
    };
    // The rows fit 3320 times the base-10 logarithm, cut toward zero: 0.25 gives -1998.8 and so
    // -1998. At 0.0009 the product passes -10000 and stops there, where zero, negative and NaN
    // volumes land as well.
    const Case cases[] = {{0.5, -999},  {0.25, -1998}, {0.1, -3320}, {0.001, -9960}, {0.0009, -10000},
                          {0.0, -10000}, {-1.0, -10000}, {1.0, 0},    {2.0, 0},       {std::nan(""), -10000}};
    for (const auto& c : cases) EXPECT_EQ(VolumeToAttenuation(c.volume), c.attenuation) << c.volume;
    EXPECT_EQ(VolumeToLevel(0.5), 9001);
    EXPECT_EQ(VolumeToLevel(0.0), 0);
    EXPECT_EQ(VolumeToLevel(1.0), 10000);
}

TEST(SoundVolume, ScaleAttenuation) {
    struct Case {
        int32_t attenuation;
        double factor;
        int32_t result;
    };
    // A factor adds its own attenuation: -3320 scaled by 0.5 is -3320 - 999 = -4319. Both ends
    // hold, so -9999 with 0.5 stops at -10000 and 500 becomes 0.
    const Case cases[] = {{-10000, 1.0, -10000}, {-12000, 2.0, -10000}, {0, 0.5, -999},     {500, 2.0, 0},
                          {-3320, 1.0, -3320},   {-3320, 0.5, -4319},   {-9999, 0.5, -10000}, {-999, 0.0, -10000}};
    for (const auto& c : cases)
        EXPECT_EQ(ScaleAttenuation(c.attenuation, c.factor), c.result) << c.attenuation << " x " << c.factor;
}

// Script times reach the devices as milliseconds; no time may overflow.
TEST(SoundVolume, FadeMilliseconds) {
    // The last row is exactly the largest int32_t in milliseconds; 1e300 seconds saturates to the
    // same value, while NaN and negative times give 0.
    const std::pair<double, int32_t> cases[] = {{1.5, 1500},        {0.0004, 0},        {-2.0, 0},
                                                {std::nan(""), 0},  {1e300, INT32_MAX}, {-1e300, 0},
                                                {2147483.647, 2147483647}};
    for (const auto& [seconds, ms] : cases) EXPECT_EQ(FadeMilliseconds(seconds), ms) << seconds;
}

class VolumeLimits : public ::testing::Test {
protected:
    void SetUp() override { dunvel::reset_volume_limits(); }
    void TearDown() override { dunvel::reset_volume_limits(); }
};

TEST_F(VolumeLimits, LowestFactorPerChannelWinsAndReleasingRestores) {
    const int32_t half = PushVolumeLimit(0.5, {1, 0});
    const int32_t third = PushVolumeLimit(0.3, {1, 0});
    EXPECT_NE(half, 0);
    EXPECT_NE(third, half);
    volume_limited_t limited = UpdateVolumeLimits();
    EXPECT_TRUE(limited.music);
    EXPECT_FALSE(limited.sound);
    EXPECT_EQ(MusicLimitFactor(), 0.3);
    ReleaseVolumeLimit(third);
    UpdateVolumeLimits();
    EXPECT_EQ(MusicLimitFactor(), 0.5);
    // An id no longer registered changes nothing; the last music limit gone brings 1.0 back.
    ReleaseVolumeLimit(third);
    ReleaseVolumeLimit(half);
    limited = UpdateVolumeLimits();
    EXPECT_FALSE(limited.music);
    EXPECT_EQ(MusicLimitFactor(), 1.0);
}

TEST_F(VolumeLimits, NanRegistersNothingAndFullFactorNeverLimits) {
    EXPECT_EQ(PushVolumeLimit(std::numeric_limits<double>::quiet_NaN(), {1, 1}), 0);
    // Factor 1.0 gets a real id, so it can be changed later, but an update does not report its
    // channels as limited.
    const int32_t full = PushVolumeLimit(1.0, {1, 1});
    EXPECT_NE(full, 0);
    const volume_limited_t limited = UpdateVolumeLimits();
    EXPECT_FALSE(limited.music);
    EXPECT_FALSE(limited.sound);
    EXPECT_EQ(ApplyVolumeLimitSE(10000), 10000);
    // Clamped factors; a changed factor takes effect at the next update.
    SetVolumeLimitFactor(full, -3.0);
    EXPECT_TRUE(UpdateVolumeLimits().sound);
    EXPECT_EQ(SoundLimitFactor(), 0.0);
    EXPECT_EQ(ApplyVolumeLimitSE(10000), 0);
}

TEST_F(VolumeLimits, SoundLevelsScaleOnTheLogarithmicScale) {
    EXPECT_EQ(ApplyVolumeLimitSE(10000), 10000);
    // No update comes between this push and the next call, and the limit already shows in the
    // sound level.
    const int32_t id = PushVolumeLimit(0.5, {0, 1});
    EXPECT_EQ(ApplyVolumeLimitSE(10000), 9001);  // VolumeToLevel(0.5)
    EXPECT_EQ(ApplyVolumeLimitSE(0), 0);
    // 9001 is half volume; half of that is a quarter: 10000 - 1998.
    EXPECT_EQ(ApplyVolumeLimitSE(9001), 8002);
    ReleaseVolumeLimit(id);
}

TEST_F(VolumeLimits, HandleReleasesItsLimit) {
    {
        dunvel::volume_limit_t limit(0.25, {1, 1});
        EXPECT_TRUE(UpdateVolumeLimits().sound);
        // The move hands the registration over and leaves id 0 behind; the limit then holds until
        // moved goes out of scope.
        dunvel::volume_limit_t moved = std::move(limit);
        EXPECT_EQ(limit.id(), 0);
        EXPECT_TRUE(UpdateVolumeLimits().music);
    }
    const volume_limited_t limited = UpdateVolumeLimits();
    EXPECT_FALSE(limited.music);
    EXPECT_FALSE(limited.sound);
}

}  // namespace
