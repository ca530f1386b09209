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

// The step vocabulary the rows are written in.
namespace recipe_steps {

// A class or named spawner with the row's colours.
constexpr RecipeStep M(EffectCreator c, D3DCOLOR c0 = 0, D3DCOLOR c1 = 0, D3DCOLOR c2 = 0) {
    RecipeStep s;
    s.creator = c;
    s.args.colours[0] = c0;
    s.args.colours[1] = c1;
    s.args.colours[2] = c2;
    return s;
}
// A quad of a named texture. The row gives no size or time: a short,
// scale-sized piece, a billboard in the quads' pass, a fading ring lying flat
// (no axis).
constexpr RecipeStep Q(EffectCreator c, const char* texture, D3DCOLOR colour) {
    RecipeStep s = M(c, colour);
    s.args.name = texture;
    s.args.values[0] = 0.4f;
    s.args.values[1] = 1.0f;
    s.args.ints[0] = c == EffectCreator::CreateBillboard ? 5 : 0;
    return s;
}
constexpr RecipeStep X(RecipeStep s, uint16_t n) {
    s.repeat = n;
    return s;
}
// The step ends the row when nothing was made.
constexpr RecipeStep R(RecipeStep s) {
    s.required = true;
    return s;
}
constexpr RecipeStep S(const char* name, int16_t percent = 100, float delay = 0.0f) {
    RecipeStep s;
    s.kind = RecipeStep::kSound;
    s.sound = name;
    s.percent = percent;
    s.delay = delay;
    return s;
}
constexpr RecipeStep L(bool on) {
    RecipeStep s;
    s.kind = RecipeStep::kLayer;
    s.layer_on = on;
    return s;
}

}  // namespace recipe_steps

// A row and the numbers it serves (0 ends the list); a number's function.
struct RecipeRowUse {
    int16_t numbers[4];
    std::span<const RecipeStep> steps;
};
struct RecipeFunctionUse {
    int16_t number;
    EffectRecipe recipe;
};
// The rows of numbers 361 to 725 and their rows with rules of their own
// (effect/catalogue/upper_recipes.cpp).
std::span<const RecipeRowUse> UpperRecipeRows();
std::span<const RecipeFunctionUse> UpperRecipeFunctions();

// The steps of a number's data row (empty for numbers without one and for
// the rows that are functions).
std::span<const RecipeStep> RecipeRowSteps(int32_t number);
// Runs steps in order with the record; answers the main effect.
CEffect* RunRecipeSteps(std::span<const RecipeStep> steps, const EffectParam& record);
// The built-in recipe of a number: its row's runner, its function, or null.
EffectRecipe BuiltInRecipe(int32_t number);
