/*
 * Supplies seed words from one locked Mersenne Twister and keeps two process-wide 128-bit states
 * seeded from it. Replacing the seed source moves an epoch number, and each state compares that
 * number on access to know when it must seed itself again.
 */
#include "engine/xorshift.h"

#include "engine/rules_random.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>

namespace dunvel {

namespace {

std::mutex& source_lock() {
    static std::mutex lock;
    return lock;
}
std::unique_ptr<std::mt19937>& twister() {
    static std::unique_ptr<std::mt19937> t;
    return t;
}
std::atomic<uint32_t> g_epoch{0};

}  // namespace

void generate_unique_id(void* dest16) {
    uint32_t words[4];
    {
        std::lock_guard<std::mutex> guard(source_lock());
        std::unique_ptr<std::mt19937>& t = twister();
        if (!t) t = std::make_unique<std::mt19937>(std::random_device{}());
        for (auto& w : words) {
            w = (*t)();
            // An xorshift state of all zeros would stay zero forever, hence the redraws.
            for (int retry = 0; w == 0 && retry < 4; ++retry) w = (*t)();
        }
    }
    std::memcpy(dest16, words, sizeof words);
}

void set_seed_source(std::optional<uint32_t> seed) {
    std::lock_guard<std::mutex> guard(source_lock());
    // Null drops the twister; the next generate_unique_id makes one from random_device.
    twister() = seed ? std::make_unique<std::mt19937>(*seed) : nullptr;
    g_epoch.fetch_add(1);
}

uint32_t seed_source_epoch() { return g_epoch.load(); }

namespace {

// A state seeded on its first use, and again on the first use after each
// set_seed_source.
struct lazily_seeded_t {
    xor128_engine engine;
    // Empty until the first use, so it differs even from epoch 0.
    std::optional<uint32_t> seeded_under;

    xor128_engine& get() {
        if (seeded_under != seed_source_epoch()) {
            // Recorded before the words are drawn: if the source is replaced in between, the next
            // access sees a newer epoch and seeds again.
            seeded_under = seed_source_epoch();
            uint32_t words[4];
            generate_unique_id(words);
            engine = xor128_engine{words[0], words[1], words[2], words[3]};
        }
        return engine;
    }
};

}  // namespace

xor128_engine& xor128_global() {
    static lazily_seeded_t state;
    return state.get();
}

// Its static is separate from xor128_global's, so under a fixed seed the order of first use
// decides which words each state receives.
xor128_engine& xor128_rules() {
    static lazily_seeded_t state;
    return state.get();
}

float random_float_range(float lo, float hi) {
    // An output of 2^31 gives u = 0.5, so the range 2 to 4 yields 3.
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
