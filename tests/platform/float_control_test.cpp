/*
 * Checks that the floating-point control call reports 53-bit precision, accepts only that setting
 * of those tried, and that sums of doubles really round so.
 */
#include "platform/win32/float_control.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(FloatControl, ReadSetAndRestoreOfThe53BitPrecision) {
    unsigned int previous = 0xDEADBEEFu;
    // A mask of 0 selects no bits, so this call only reads.
    ASSERT_EQ(_controlfp_s(&previous, 0, 0), 0);
    EXPECT_EQ(previous & _MCW_PC, _PC_53);

    unsigned int current = 0;
    EXPECT_EQ(_controlfp_s(&current, _PC_53, _MCW_PC), 0);
    EXPECT_EQ(current & _MCW_PC, _PC_53);
    EXPECT_EQ(_controlfp_s(&current, previous & _MCW_PC, _MCW_PC), 0);
    EXPECT_EQ(_controlfp_s(nullptr, _PC_53, _MCW_PC), 0);
}

TEST(FloatControl, OtherPrecisionsAndFieldsAreRefused) {
    struct Case { unsigned int value, mask; };
    const Case cases[] = {{0x00020000u, _MCW_PC}, {0x00000000u, _MCW_PC}, {0x00000300u, 0x00000300u}};
    for (const auto& c : cases) {
        unsigned int current = 0;
        EXPECT_EQ(_controlfp_s(&current, c.value, c.mask), EINVAL) << std::hex << c.value << " " << c.mask;
        EXPECT_EQ(current & _MCW_PC, _PC_53);
    }
}

// The computation the setting promises: a double sum rounds at 53 bits, not 64.
TEST(FloatControl, DoublesRoundAt53Bits) {
    // The exact sum needs 61 bits: it would survive in a 64-bit register but rounds to 1 at 53.
    volatile double one = 1.0, tiny = 0x1p-60;
    EXPECT_EQ(one + tiny - one, 0.0);
}

}  // namespace
