// The showcase's effect keys in the running demo: the program drawn on the
// headless OpenGL device (the test is skipped where none can be made), and
// the count of live effects of one class in the effect table.
#pragma once

#include "demo_program.h"

#include "effect/effect.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <string>

namespace demo_effect_keys {

class demo_effect_keys_test : public playtest::demo_program_test {
protected:
    void SetUp() override {
        playtest::demo_program_test::SetUp();
        std::string why;
        if (!platform::testing::d3d9_pixels_available(&why)) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
    }
};

// Frames in a second of the program's virtual clock.
inline constexpr int kSecond = 60;

template <class T> int live() {
    int n = 0;
    for (CEffect* e : GetEffectTable().entries) n += dynamic_cast<T*>(e) != nullptr;
    return n;
}

}  // namespace demo_effect_keys
