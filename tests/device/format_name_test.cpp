/*
 * Compares the name and the bit count from D3DFormatName with a table of formats, where an unknown
 * value gives Unknown and 0, and checks that the pointer for the bits may be null.
 */
#include "device/format_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FormatNameTest, NamesAndBits) {
    struct Case {
        D3DFORMAT format;
        std::string name;
        int bits;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, "A8R8G8B8", 32},   {D3DFMT_UNKNOWN, "Unknown", 0},  {D3DFMT_R8G8B8, "R8G8B8", 24},
        {D3DFMT_D24S8, "D24S8", 32},         {D3DFMT_DXT1, "DXT1", 0},        {D3DFMT_YUY2, "YUY2", 0},
        {D3DFMT_G8R8_G8B8, "G8R8_G8B8", 32}, {D3DFMT_VERTEXDATA, "VERTEXDATA", 0},
        {D3DFMT_A32B32G32R32F, "A32B32G32R32F", 128}, {static_cast<D3DFORMAT>(999), "Unknown", 0},
    };
    for (const Case& c : cases) {
        // Starts at -1, so that an expected 0 has to be written by the call.
        int bits = -1;
        EXPECT_EQ(D3DFormatName(c.format, &bits), c.name);
        EXPECT_EQ(bits, c.bits) << c.name;
    }
    EXPECT_STREQ(D3DFormatName(D3DFMT_X8R8G8B8, nullptr), "X8R8G8B8");
}

}  // namespace
