// The recipes' unnamed spawners (the RecipeN creator slots): what each one
// makes in a single call. The skill effects fill a slot with the real
// spawner; while a slot is empty, its default makes each class and named
// spawner it lists once, in order, through their own slots with the record's
// position and scale, and one billboard for each texture it lists.
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_creators.h"

#include <string>
#include <vector>

// One piece of a spawner: a creator, and for a billboard its texture.
struct RecipeSpawnerPart {
    EffectCreator creator;
    std::string texture;  // "" unless creator is CreateBillboard
};

bool IsRecipeSpawner(EffectCreator which);
// The pieces of a RecipeN slot in order; empty for any other creator.
const std::vector<RecipeSpawnerPart>& RecipeSpawnerParts(EffectCreator which);
// The default of an empty RecipeN slot: answers the last effect a piece
// made (the spawner's main effect), null when none did.
CEffect* RunRecipeSpawnerDefault(EffectCreator which, const EffectParam& record);
