// Helpers of the Framework tests: a malloc-based allocator that counts what it
// hands out, and a fixture that starts the Framework once per process with
// options whose level a test may change.
#pragma once

#include "core_support.h"
#include "morph2d/framework/morph_framework.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace morph2d_test {

// Aligned blocks keep the raw pointer, at full width, just below the address
// they hand out.
class counting_allocator : public IMorphAllocator {
public:
    void* Allocate(uint32_t size) override {
        ++live;
        sizes.push_back(size);
        return std::malloc(size ? size : 1);
    }
    void Deallocate(void* memory) override {
        --live;
        std::free(memory);
    }
    void* AllocateAligned(uint32_t size, uint32_t alignment) override {
        ++live;
        aligned_sizes.push_back(size);
        const uintptr_t raw = reinterpret_cast<uintptr_t>(std::malloc(size + alignment + sizeof(void*)));
        const uintptr_t aligned = (raw + sizeof(void*) + alignment - 1) / alignment * alignment;
        reinterpret_cast<void**>(aligned)[-1] = reinterpret_cast<void*>(raw);
        return reinterpret_cast<void*>(aligned);
    }
    void DeallocateAligned(void* memory) override {
        --live;
        std::free(static_cast<void**>(memory)[-1]);
    }

    long live = 0;
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> aligned_sizes;
};

inline counting_allocator& test_allocator() {
    static counting_allocator allocator;
    return allocator;
}

inline MorphFramework::Options& test_options() {
    static MorphFramework::Options options{&keep_line, MorphLogLevel_Verbose};
    return options;
}

// The Framework started (once per process) and initialised, logging every
// level into log_lines().
class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_options().loggingLevel = MorphLogLevel_Verbose;
        if (!MorphFramework::IsStarted()) MorphFramework::StartUp(&test_allocator(), &test_options());
        if (!MorphFramework::IsInitialized()) MorphFramework::Initialize();
        SetCoreLogFunction(&keep_line);
        log_lines().clear();
        test_allocator().sizes.clear();
        live_at_start = test_allocator().live;
    }
    void TearDown() override { SetCoreLogFunction(nullptr); }
    static std::vector<std::string> take_log() {
        std::vector<std::string> lines;
        lines.swap(log_lines());
        return lines;
    }
    static long blocks_since_start(long at_start) { return test_allocator().live - at_start; }

    long live_at_start = 0;
};

}  // namespace morph2d_test
