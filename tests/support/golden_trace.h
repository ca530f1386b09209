// Golden traces: a text a test made compared with a checked-in one under
// tests/fixtures/golden/. With DV_UPDATE_GOLDEN set the text is written as
// the new golden trace instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace dunvel::testing_support {

inline void expect_golden_trace(const std::string& trace, const char* name) {
    const std::string path = std::string(DV_FIXTURES) + "/golden/" + name;
    if (std::getenv("DV_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << trace;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no golden trace at " << path << " (run once with DV_UPDATE_GOLDEN=1, review it, check it in)";
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(trace, golden.str());
}

}  // namespace dunvel::testing_support
