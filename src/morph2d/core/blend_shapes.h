// Blend shapes (version 4): parameters of the blend-shape type add weighted
// position offsets to warp grids and art mesh vertices after interpolation
// and before the deformers map them, each damped by the smallest weight of
// its constraints.
//
// Promises: keyforms are read only inside the runs the mdl check admitted;
// nothing allocates; a model below version 4 has no shapes and these do
// nothing.
#pragma once

#include "morph2d/core/model_instance.h"

namespace morph2d::core {

// Key index and weight of every shape binding of a changed parameter.
void update_shape_parameter_bindings(model_header& h);
// Combinations, key offsets, weights and constraint weights.
void update_shape_keyform_bindings(model_header& h);
// Adds every warp shape, then every art mesh shape, to its target's positions.
void apply_blend_shapes(model_header& h);

}  // namespace morph2d::core
