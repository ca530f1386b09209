// The demo's own table texts, for program tests that hand the game a table
// of the demo's rows with a few of their own.
#pragma once

#include "klib/fld_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace programtest {

// The text of the demo table `name` (content/demo/tables/<name>.txt).
inline std::string demo_table(const char* name) {
    std::ifstream in(std::string(DV_SOURCE_DIR) + "/content/demo/tables/" + name + ".txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A table text as the game's table file.
inline std::vector<uint8_t> table_file(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(kdl::fld_text_to_file(text, out, error)) << error;
    return out;
}

}  // namespace programtest
