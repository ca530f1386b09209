// Helpers of the battle module's tests: data files made from JSON-like text,
// and engine text (code page 932) from UTF-8 literals.
#pragma once

#include "engine/string.h"
#include "klib/kdl_text.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace battletest {

// A failed conversion goes through EXPECT_TRUE, which fails the test but lets it run on, so the
// caller still gets whatever bytes are in the buffer.
inline std::vector<uint8_t> document(std::string_view json, bool key_table = false) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(kdl::text_to_document(json, out, error, key_table)) << error << " in " << json;
    return out;
}

// UTF-8 to engine text.
inline std::string engine(std::u8string_view utf8) {
    std::u16string wide;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        uint32_t c;
        size_t n;
        // The lead byte alone decides how many bytes are read, so the text must be complete UTF-8.
        // For C3 A9, c starts as 3 and n is 2; the loop below then makes (3 << 6) | 0x29 = 0xE9.
        if (b < 0x80) c = b, n = 1;
        else if (b < 0xE0) c = b & 0x1F, n = 2;
        else if (b < 0xF0) c = b & 0x0F, n = 3;
        else c = b & 0x07, n = 4;
        for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        if (c >= 0x10000) {
            // Code points beyond 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, giving
            // 0xD83D and then 0xDE00.
            wide.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(c));
        }
    }
    return dunvel::to_engine(wide).str();
}

}  // namespace battletest
