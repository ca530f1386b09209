#include "engine/xorshift.h"

#include <cstring>
#include <mutex>
#include <random>

namespace dunvel {

void generate_unique_id(void* dest16) {
    static std::mutex lock;
    static std::mt19937* twister = nullptr;
    uint32_t words[4];
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!twister) twister = new std::mt19937(std::random_device{}());
        for (auto& w : words) {
            w = (*twister)();
            for (int retry = 0; w == 0 && retry < 4; ++retry) w = (*twister)();
        }
    }
    std::memcpy(dest16, words, sizeof words);
}

xor128_engine& xor128_global() {
    static xor128_engine engine = [] {
        uint32_t words[4];
        generate_unique_id(words);
        return xor128_engine{words[0], words[1], words[2], words[3]};
    }();
    return engine;
}

float random_float_range(float lo, float hi) {
    const float u = static_cast<float>(xor128_global().next()) / 4294967296.0f;
    return lo + (hi - lo) * u;
}

namespace Xorshift {

void draw_seed128(void* dest) { generate_unique_id(dest); }

void xorshift_t<64>::seed() {
    uint32_t words[4];
    generate_unique_id(words);
    state_ = (static_cast<uint64_t>(words[0]) << 32) | words[1];
}

xorshift_t<32> xorshift_t<32>::seeded() {
    uint32_t words[4];
    generate_unique_id(words);
    return xorshift_t<32>(words[0]);
}

}  // namespace Xorshift
}  // namespace dunvel
