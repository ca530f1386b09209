// The game's random number generators: small value types that live inside the
// records that need them and are saved with them, so a reloaded game replays
// the same draws. Also the uniform draws every caller uses over them: our own
// documented arithmetic, so a seed gives the same game on every build (library
// distributions differ between C++ runtimes).
#pragma once

#include <cstdint>
#include <optional>

namespace dunvel::Xorshift {

template <unsigned Bits> class xorshift_t;

// 64-bit xorshift (13, 7, 17); each output is the low 32 bits of the new state.
template <> class xorshift_t<64> {
public:
    using result_type = uint32_t;
    static constexpr uint64_t default_state = 88172645463325252ull;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }

    xorshift_t() = default;
    explicit xorshift_t(uint64_t state) : state_(state) {}

    // Fresh material from the seed source: first word high half, second low half.
    void seed();
    result_type next() {
        step();
        return static_cast<uint32_t>(state_);
    }
    result_type operator()() { return next(); }
    xorshift_t& discard(uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) step();
        return *this;
    }
    uint64_t state() const { return state_; }
    void set_state(uint64_t s) { state_ = s; }
    uint32_t low() const { return static_cast<uint32_t>(state_); }
    uint32_t high() const { return static_cast<uint32_t>(state_ >> 32); }

    friend bool operator==(const xorshift_t&, const xorshift_t&) = default;

private:
    void step() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
    }
    uint64_t state_ = default_state;
};

// 32-bit xorshift (13, 17, 5); each output is the new state shifted right by
// one, so the generator is a 31-bit source.
template <> class xorshift_t<32> {
public:
    using result_type = uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0x7FFFFFFFu; }

    xorshift_t() = default;
    explicit xorshift_t(uint32_t state) : state_(state) {}
    // Seeded construction: the first word of fresh seed material.
    static xorshift_t seeded();

    result_type next() {
        step();
        return state_ >> 1;
    }
    result_type operator()() { return next(); }
    xorshift_t& discard(uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) step();
        return *this;
    }
    uint32_t state() const { return state_; }
    void set_state(uint32_t s) { state_ = s; }

    friend bool operator==(const xorshift_t&, const xorshift_t&) = default;

private:
    void step() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
    }
    uint32_t state_ = 2463534242u;
};

// Copies 16 bytes of fresh seed material into dest.
void draw_seed128(void* dest);

}  // namespace dunvel::Xorshift

namespace dunvel {

// 128-bit xorshift (11, 19, 8) over four 32-bit words {x, y, z, w}; each
// output is the new w. A floor's 16-byte seed record is exactly this state,
// which is how a generated floor is rebuilt from a save.
struct xor128_engine {
    using result_type = uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }

    uint32_t x = 123456789u, y = 362436069u, z = 521288629u, w = 88675123u;

    result_type next() {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
    result_type operator()() { return next(); }

    // Uniform integer in [0, n): n <= 1 gives 0 without drawing; otherwise a
    // draw r is accepted as r mod n when r / n < 0xFFFFFFFF / n, or always when
    // 0xFFFFFFFF mod n is n - 1 (n divides 2^32), and drawn again otherwise.
    uint32_t below(uint32_t n) {
        if (n <= 1) return 0;
        for (;;) {
            const uint32_t r = next();
            if (r / n < 0xFFFFFFFFu / n || 0xFFFFFFFFu % n == n - 1) return r % n;
        }
    }

    friend bool operator==(const xor128_engine&, const xor128_engine&) = default;
};

// The presentation's process-wide 128-bit state: effects, the 3D layer, voice
// choices. The rules draw from one of their own (engine/rules_random.h), so
// that what is only shown or heard never changes the game. Seeded on first
// use with four words of the seed source. Main thread.
xor128_engine& xor128_global();

// A uniform float from one draw of the presentation's 128-bit state: the output,
// rounded to a float and divided by 2^32 (so the largest outputs give
// exactly 1), scaled into lo + (hi - lo) * u in single precision.
float random_float_range(float lo, float hi);

}  // namespace dunvel

namespace dunvel {

// Uniform integer in [a, b] (a <= b) from a generator of range [G::min(), G::max()].
// Down-scaling with rejection: r = g() - min is drawn until r < past, where
// past = (b - a + 1) * floor(range / (b - a + 1)), and the result is a + r / scale.
// Ranges wider than the source combine draws: hi * (range + 1) + lo, with
// hi drawn by the same rule, rejecting overflow.
template <class G> uint64_t uniform_uint(G& g, uint64_t a, uint64_t b) {
    const uint64_t grange = static_cast<uint64_t>(G::max()) - static_cast<uint64_t>(G::min());
    const uint64_t urange = b - a;
    uint64_t ret;
    if (grange > urange) {
        const uint64_t span = urange + 1;
        const uint64_t scale = grange / span;
        const uint64_t past = span * scale;
        do ret = static_cast<uint64_t>(g()) - G::min();
        while (ret >= past);
        ret /= scale;
    } else if (grange < urange) {
        uint64_t tmp;
        do {
            const uint64_t gspan = grange + 1;
            tmp = gspan * uniform_uint(g, 0, urange / gspan);
            ret = tmp + (static_cast<uint64_t>(g()) - G::min());
        } while (ret > urange || ret < tmp);
    } else {
        ret = static_cast<uint64_t>(g()) - G::min();
    }
    return ret + a;
}

template <class G> int64_t uniform_int(G& g, int64_t a, int64_t b) {
    const uint64_t r = uniform_uint(g, 0, static_cast<uint64_t>(b) - static_cast<uint64_t>(a));
    return static_cast<int64_t>(static_cast<uint64_t>(a) + r);
}

// Uniform double in [0, 1): k = ceil(53 / log2(range + 1)) draws d_i, summed as
// sum d_i * R^i over R^k (R = range + 1), with 1.0 mapped to the largest double below 1.
template <class G> double uniform_canonical(G& g) {
    const double R = static_cast<double>(G::max()) - static_cast<double>(G::min()) + 1.0;
    int bits = 0;
    for (uint64_t r = static_cast<uint64_t>(G::max()) - G::min(); r; r >>= 1) ++bits;
    const int k = (53 + bits - 1) / bits;
    double sum = 0.0, mult = 1.0;
    for (int i = 0; i < k; ++i) {
        sum += (static_cast<double>(g()) - static_cast<double>(G::min())) * mult;
        mult *= R;
    }
    double r = sum / mult;
    if (r >= 1.0) r = 0x1.fffffffffffffp-1;
    return r;
}

// Uniform double in [a, b).
template <class G> double uniform_real(G& g, double a, double b) { return uniform_canonical(g) * (b - a) + a; }

// The process-wide seed source: fills 16 bytes (four 32-bit words) from one
// Mersenne Twister made on first use under a lock; a word that comes out 0 is
// drawn again, up to four extra tries. Thread-safe.
void generate_unique_id(void* dest16);

// Gives the seed source a fixed seed instead of the machine's entropy, so a
// run (a replayed recording, a seeded test run) draws the same seeds in any
// process: the twister starts again from `seed`, and every generator that is
// seeded from the source once per process (the 128-bit states, the game
// session's seed words, the units' reseed counter) is seeded again on its
// next use. Without a seed the source goes back to the machine's entropy.
// Thread-safe; call it before the run starts.
void set_seed_source(std::optional<uint32_t> seed);
// Grows by one with every set_seed_source: a generator seeded once per
// process keeps the value it was seeded under and seeds itself again when
// this differs.
uint32_t seed_source_epoch();

}  // namespace dunvel
