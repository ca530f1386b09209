/*
 * Round-trips mixed values through one buffer and then reads past its end, pinning the
 * little-endian byte order, text stored without a length, and a failure state that sticks.
 */
#include "engine/byte_io.h"

#include <gtest/gtest.h>

namespace dunvel {
namespace {

TEST(ByteIo, RoundTripsLittleEndianAndStopsAtTheEnd) {
    std::vector<uint8_t> buf;
    byte_writer w(buf);
    w.u16(0x1234);
    w.i32(-2);
    w.f32(1.5f);
    w.text("ab");
    EXPECT_EQ(buf[0], 0x34);
    EXPECT_EQ(buf[1], 0x12);
    byte_reader r(buf);
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.i32(), -2);
    EXPECT_EQ(r.f32(), 1.5f);
    EXPECT_EQ(r.text(2), "ab");
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(r.u8(), 0);
    EXPECT_FALSE(r.ok());
    byte_reader short_read(buf.data(), 3);
    // Three bytes cannot fill a u32, so nothing is consumed.
    EXPECT_EQ(short_read.u32(), 0u);
    EXPECT_EQ(short_read.position(), 0u);
    EXPECT_TRUE(short_read.bytes(1).empty());  // stays failed
}

}  // namespace
}  // namespace dunvel
