// Helpers of the data module's tests: data files made with the content
// tools' library code.
#pragma once

#include "klib/fld_writer.h"
#include "klib/kdl_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace datatest {

// A tagged-value document from JSON-like text.
inline std::vector<uint8_t> document(std::string_view json) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(kdl::text_to_document(json, out, error)) << error << " in " << json;
    return out;
}

// A FLD1 file from a table description.
inline std::vector<uint8_t> fld_file(std::string_view description) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(kdl::fld_text_to_file(description, out, error)) << error;
    return out;
}

}  // namespace datatest
