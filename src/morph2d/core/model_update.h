// The model update: caller parameter values and part opacities in, drawable
// opacities, positions, colours, draw and render orders and change flags out.
//
// Promises: the update writes only inside its model, allocates nothing, and
// is incremental without changing a result: bindings of unchanged parameters
// are left alone and keyform values are gathered again only for changed
// combinations, and an art mesh's positions are computed again only when its
// keyforms, its deformers or its activity changed (or a glue or a blend shape
// works on it), so a model updated step by step holds, for its active
// objects, bit for bit what a fresh model updated once with the same values
// holds. Sums run in slot order in single precision.
#pragma once

#include "morph2d/core/model_instance.h"

namespace morph2d::core {

// The interpolation routines every update calls through. Installed once per
// process by the first revive.
struct update_routines {
    // results[i x stride] = the sum, in slot order from 0, of value x weight
    // over the first combinations[i] slots of object i, for objects whose
    // active flag is set (every object when `active` is null).
    void (*float_sum)(const interpolation_set& set, const float* values, const int32_t* active, float* results,
                      int32_t stride);
    // As the float sum, then (sum + 0.001) truncated toward zero.
    void (*integer_sum)(const interpolation_set& set, const float* values, const int32_t* active,
                        int32_t* results);
    // Object i's 2 x points[i] floats = the weighted sum of its keyform runs.
    void (*position_sum)(const interpolation_set& set, const int32_t* active, float* const* results,
                         const int32_t* points);
    // Negates every y of the vertex positions of the art meshes whose
    // positions this update computed afresh (mesh_moved).
    void (*vertical_flip)(model_header& h);
};

void install_update_routines();
const update_routines* installed_update_routines();

// One update; set-up runs the first.
void update_model(model_header& h);

}  // namespace morph2d::core
