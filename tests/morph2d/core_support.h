// Helpers of the Core tests: aligned copies of writer images and a log that
// keeps every Core line.
#pragma once

#include "mdl3write/mdl3_writer.h"
#include "morph2d/core/mph_core.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace morph2d_test {

// A block from std::aligned_alloc, freed with the object.
struct aligned_block {
    uint8_t* data = nullptr;
    size_t size = 0;

    aligned_block(size_t bytes, size_t alignment) : size(bytes) {
        const size_t rounded = (bytes + alignment - 1) / alignment * alignment;
        data = static_cast<uint8_t*>(std::aligned_alloc(alignment, rounded ? rounded : alignment));
    }
    aligned_block(const std::vector<uint8_t>& bytes) : aligned_block(bytes.size(), 64) {
        std::memcpy(data, bytes.data(), bytes.size());
    }
    ~aligned_block() { std::free(data); }
    aligned_block(const aligned_block&) = delete;
    aligned_block& operator=(const aligned_block&) = delete;
    uint32_t size32() const { return static_cast<uint32_t>(size); }
    std::vector<uint8_t> bytes() const { return {data, data + size}; }
};

inline std::vector<std::string>& log_lines() {
    static std::vector<std::string> lines;
    return lines;
}
inline void keep_line(const char* text) { log_lines().push_back(text); }

// Installs the keeping log for a test and takes it away after.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_lines().clear();
        SetCoreLogFunction(&keep_line);
    }
    void TearDown() override { SetCoreLogFunction(nullptr); }
    static std::vector<std::string> take_log() {
        std::vector<std::string> lines;
        lines.swap(log_lines());
        return lines;
    }
};

// Reads a 32-bit value of a host-order image.
inline uint32_t u32_at(const uint8_t* image, size_t at) {
    uint32_t v;
    std::memcpy(&v, image + at, 4);
    return v;
}

// A revived image with one model made from it.
struct revived_model {
    aligned_block image;
    mphMdl* mdl = nullptr;
    std::unique_ptr<aligned_block> block;
    mphModel* model = nullptr;

    explicit revived_model(const std::vector<uint8_t>& bytes) : image(bytes) {
        mdl = mphReviveMdlInPlace(image.data, image.size32());
        if (!mdl) return;
        const uint32_t size = mphGetSizeofModel(mdl);
        block = std::make_unique<aligned_block>(size, 16);
        model = mphInitializeModelInPlace(mdl, block->data, size);
    }
};

}  // namespace morph2d_test
