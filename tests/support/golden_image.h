// Golden images: a frame read back from a headless device compared with a
// checked-in PNG under tests/fixtures/golden/, a few steps per channel apart
// at most (rounding differs between drivers' paths). With DV_UPDATE_GOLDEN
// set, the frame is written as the new golden image instead; a differing
// frame is written beside the build as actual_<name> for a look.
#pragma once

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace dunvel::testing_support {

// `steps`: how far a channel may differ (a frame whose shading drifts a
// little from run to run may allow more).
inline void expect_like_golden(const platform::testing::rgba_image& actual, const char* name, int steps = 3) {
    const std::string path = std::string(DV_FIXTURES "/golden/").append(name);
    if (std::getenv("DV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(platform::testing::save_png(path, actual)) << path;
        return;
    }
    const platform::testing::rgba_image golden = platform::testing::load_png(path);
    ASSERT_FALSE(golden.pixels.empty()) << "no golden image at " << path
                                        << " (run once with DV_UPDATE_GOLDEN=1, check the image, then check it in)";
    ASSERT_EQ(golden.width, actual.width);
    ASSERT_EQ(golden.height, actual.height);
    size_t off = 0;
    int worst = 0;
    for (size_t i = 0; i < golden.pixels.size(); ++i) {
        const int d = std::abs(int(golden.pixels[i]) - int(actual.pixels[i]));
        worst = std::max(worst, d);
        if (d > steps) ++off;
    }
    if (off > 0) {
        const std::string written = std::string(DV_BINARY_DIR) + "/actual_" + name;
        platform::testing::save_png(written, actual);
        ADD_FAILURE() << off << " channel values differ from " << path << " by more than " << steps << " (worst " << worst
                      << "); the image drawn is at " << written;
    }
}

}  // namespace dunvel::testing_support
