// The allocator the Morph2D fuzz targets start the framework on: plain
// blocks from malloc, counted, so a target can require every block back.
#pragma once

#include "morph2d/framework/morph_framework.h"

#include <cstdint>
#include <cstdlib>

class counting_allocator : public IMorphAllocator {
public:
    void* Allocate(uint32_t size) override {
        ++live;
        return std::malloc(size ? size : 1);
    }
    void Deallocate(void* memory) override {
        --live;
        std::free(memory);
    }
    void* AllocateAligned(uint32_t size, uint32_t alignment) override {
        ++live;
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
};
