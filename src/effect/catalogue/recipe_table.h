// The recipes of the effect numbers as data: one row of steps per recipe,
// numbers that share a recipe sharing the row. A step makes an effect
// through a creator slot (with the row's constants, `repeat` times), plays a
// sound (volume percent, delay) or sets the inherit-layer flag; a step
// marked `required` ends the row when its creator answers null. Rows with
// rules of their own (loops, computed values, the catalogue's own classes)
// are functions.
//
// The main effect of a row is the last one a making step answered; the
// dispatch hands it back only for the returning numbers.
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/effect_creators.h"

#include <cstdint>
#include <span>

struct RecipeStep {
    enum kind_t : uint8_t { kMake, kSound, kLayer };
    kind_t kind = kMake;
    EffectCreator creator = EffectCreator::count;
    uint16_t repeat = 1;
    bool required = false;
    EffectCreatorArgs args{};
    const char* sound = nullptr;
    int16_t percent = 100;
    float delay = 0.0f;  // seconds
    bool layer_on = false;
};

// The steps of a number's data row (empty for numbers without one and for
// the rows that are functions).
std::span<const RecipeStep> RecipeRowSteps(int32_t number);
// Runs steps in order with the record; answers the main effect.
CEffect* RunRecipeSteps(std::span<const RecipeStep> steps, const EffectParam& record);
// The built-in recipe of a number: its row's runner, its function, or null.
EffectRecipe BuiltInRecipe(int32_t number);
