// The record that names a catalogued effect: which number to play and where,
// toward what, turned how, how large, in which colours, with two
// per-number values. Filled by the caller, read by the catalogue and the
// creators it hands it to; never kept.
#pragma once

#include "platform/d3dx9.h"

#include <bit>
#include <cstdint>

// A per-number quantity of 32 bits: most numbers read it as a float, a few
// as a signed integer; the filler says which it wrote.
struct EffectValue {
    uint32_t bits = 0;

    static EffectValue FromFloat(float f) { return {std::bit_cast<uint32_t>(f)}; }
    static EffectValue FromInt(int32_t i) { return {static_cast<uint32_t>(i)}; }
    float AsFloat() const { return std::bit_cast<float>(bits); }
    int32_t AsInt() const { return static_cast<int32_t>(bits); }
};

struct EffectParam {
    int32_t number = 0;
    double start = 0.0;  // seconds; below 0 a delay, for the numbers that honour it
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 target{0.0f, 0.0f, 0.0f};    // zero when there is none
    D3DXVECTOR3 rotation{0.0f, 0.0f, 0.0f};  // radians; x is the heading
    D3DXVECTOR3 scale{0.0f, 0.0f, 0.0f};     // x is the size factor read
    int32_t variant = 0;                     // colour set, 0 the recipe's own
    EffectValue value;
    EffectValue value2;
};
