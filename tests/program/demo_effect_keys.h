// The showcase's effect keys in the running demo: the program drawn on the
// null device, since these plays count live effects and read no pixel (the
// effect module's own tests read the effects' pixels), and the count of live
// effects of one class in the effect table.
#pragma once

#include "demo_program.h"

#include "effect/effect.h"

#include <gtest/gtest.h>

namespace demo_effect_keys {

class demo_effect_keys_test : public playtest::demo_program_test {};

// Frames in a second of the program's virtual clock.
inline constexpr int kSecond = 60;

template <class T> int live() {
    int n = 0;
    for (CEffect* e : GetEffectTable().entries) n += dynamic_cast<T*>(e) != nullptr;
    return n;
}

}  // namespace demo_effect_keys
