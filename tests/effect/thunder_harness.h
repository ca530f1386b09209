// The fixture of the lightning, arrow, enchant and combo tests: the column
// harness with the bolt and beam textures these effects load, the enchant
// palette put back to its start, and counts of the framework's bolts.
#pragma once

#include "column_harness.h"

#include "effect/lightning.h"
#include "effect/skills/enchant.h"

namespace effecttest {

class thunder_harness : public column_harness {
protected:
    void SetUp() override {
        column_harness::SetUp();
        for (const char* name : {"beam_00", "thunder_00", "thunder_04", "thunder_10", "ball_02", "circle_18"})
            write_texture(name);
        efEffect::EnchantPaletteIndex() = 0;
    }
    void TearDown() override {
        efEffect::EnchantPaletteIndex() = 0;
        column_harness::TearDown();
    }

    // Live framework bolts (volts and runs), and those of one texture.
    template <class T> static int count_live() { return static_cast<int>(live<T>().size()); }
    template <class T> static int count_textured(const char* name) {
        int n = 0;
        for (T* t : live<T>()) n += t->texture && stem(t->texture->path) == name;
        return n;
    }
};

}  // namespace effecttest
