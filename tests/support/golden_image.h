// Golden images: a frame read back from a headless device compared with a
// checked-in PNG under tests/fixtures/golden/, a few steps per channel apart
// at most (rounding differs between drivers' paths). With DV_UPDATE_GOLDEN
// set, the frame is written as the new golden image instead; a differing
// frame is written beside the build as actual_<name> for a look.
#pragma once

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// ---- frames whose texture pixels scatter

// A rectangle of the screen left out of a comparison (x1 and y1 excluded).
struct screen_rect {
    unsigned x0, y0, x1, y1;
    bool holds(unsigned x, unsigned y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Software OpenGL scatters single pixels of some textures (the floor's) a
// few steps from one run to the next, while a figure, a thin line or a glyph
// moved by a pixel changes pixels that never scatter. So the pixels seen to
// scatter between runs are kept in a mask beside the golden frame
// (<name>.scatter.png, white where a pixel scattered): every other pixel
// must match the golden frame within `kSteadySteps` a channel (processors
// with other vector units round the floor's blending a few steps apart,
// never by as much as a faint line), a scattering one within
// `scatter_steps`.
constexpr int kSteadySteps = 6;

struct scatter_comparison {
    size_t off = 0;        // pixels outside the allowance
    size_t off_exact = 0;  // of those, pixels that never scattered
    int worst = 0;         // the largest channel difference of a pixel never seen to scatter
};

inline std::string scatter_mask_name(const std::string& golden_name) {
    const size_t dot = golden_name.rfind('.');
    return golden_name.substr(0, dot) + ".scatter.png";
}

inline bool scatters(const platform::testing::rgba_image& mask, size_t pixel) {
    return !mask.pixels.empty() && mask.pixels[pixel * 4] != 0;
}

inline scatter_comparison compare_with_scatter(const platform::testing::rgba_image& golden,
                                               const platform::testing::rgba_image& mask,
                                               const platform::testing::rgba_image& actual, int scatter_steps,
                                               const std::vector<screen_rect>& left_out = {}) {
    scatter_comparison out;
    for (unsigned y = 0; y < golden.height; ++y)
        for (unsigned x = 0; x < golden.width; ++x) {
            if (std::any_of(left_out.begin(), left_out.end(), [&](const screen_rect& r) { return r.holds(x, y); }))
                continue;
            const size_t pixel = size_t(y) * golden.width + x;
            int d = 0;
            for (size_t c = 0; c < 3; ++c)
                d = std::max(d, std::abs(int(golden.pixels[pixel * 4 + c]) - int(actual.pixels[pixel * 4 + c])));
            const bool scattering = scatters(mask, pixel);
            if (!scattering) out.worst = std::max(out.worst, d);
            if (d > (scattering ? scatter_steps : kSteadySteps)) {
                ++out.off;
                out.off_exact += scattering ? 0 : 1;
            }
        }
    return out;
}

// The frame against its golden picture and scatter mask. With
// DV_UPDATE_GOLDEN set the frame becomes the golden picture and the mask is
// emptied; with DV_UPDATE_SCATTER set, the pixels in which this run differs
// from the golden picture join the mask (run it twice or more after a new
// golden picture).
inline void expect_like_golden_with_scatter(const platform::testing::rgba_image& actual, const char* name,
                                            int scatter_steps, const std::vector<screen_rect>& left_out = {}) {
    const std::string path = std::string(DV_FIXTURES "/golden/").append(name);
    const std::string mask_path = std::string(DV_FIXTURES "/golden/").append(scatter_mask_name(name));
    if (std::getenv("DV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(platform::testing::save_png(path, actual)) << path;
        platform::testing::rgba_image empty{actual.width, actual.height,
                                            std::vector<uint8_t>(actual.pixels.size(), 0)};
        for (size_t i = 3; i < empty.pixels.size(); i += 4) empty.pixels[i] = 255;
        ASSERT_TRUE(platform::testing::save_png(mask_path, empty)) << mask_path;
        return;
    }
    const platform::testing::rgba_image golden = platform::testing::load_png(path);
    ASSERT_FALSE(golden.pixels.empty()) << "no golden image at " << path;
    ASSERT_EQ(golden.width, actual.width);
    ASSERT_EQ(golden.height, actual.height);
    platform::testing::rgba_image mask = platform::testing::load_png(mask_path);
    ASSERT_EQ(mask.pixels.size(), golden.pixels.size()) << "no scatter mask of the golden image's size at " << mask_path;
    if (std::getenv("DV_UPDATE_SCATTER")) {
        size_t added = 0;
        for (size_t pixel = 0; pixel < size_t(golden.width) * golden.height; ++pixel) {
            bool differs = false;
            for (size_t c = 0; c < 3; ++c) differs |= golden.pixels[pixel * 4 + c] != actual.pixels[pixel * 4 + c];
            if (!differs || scatters(mask, pixel)) continue;
            for (size_t c = 0; c < 3; ++c) mask.pixels[pixel * 4 + c] = 255;
            ++added;
        }
        ASSERT_TRUE(platform::testing::save_png(mask_path, mask)) << mask_path;
        std::printf("%s: %zu pixels joined the scatter mask\n", name, added);
        return;
    }
    const scatter_comparison seen = compare_with_scatter(golden, mask, actual, scatter_steps, left_out);
    if (seen.off > 0) {
        const std::string written = std::string(DV_BINARY_DIR) + "/actual_" + name;
        platform::testing::save_png(written, actual);
        ADD_FAILURE() << seen.off << " pixels differ from " << path << " (" << seen.off_exact
                      << " of them never seen to scatter, worst by " << seen.worst << ", allowed " << kSteadySteps
                      << "; scattering ones by more than " << scatter_steps << "); the image drawn is at " << written;
    }
}

}  // namespace dunvel::testing_support
