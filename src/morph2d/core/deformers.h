// Warp and rotation deformers: the coordinate spaces of a model.
//
// A deformer's target transform maps points of its own space into canvas
// space; its hierarchy step, run once per update in deformer index order,
// brings the deformer itself into canvas space through its parent and
// accumulates opacity, scale and (version 4) colours. A warp's space is the
// unit square over its grid; a rotation reflects, scales, rotates and moves
// to its origin.
//
// Promises: a grid is indexed only with cells inside it, whatever the point
// (a not-a-number coordinate inside the square leaves the point as it was);
// nothing allocates.
#pragma once

#include "morph2d/core/model_instance.h"

namespace morph2d::core {

// A warp deformer: a grid of points over the unit square of its own space.
struct WarpDeformer {
    // Maps `count` x, y pairs; `in` and `out` may be the same array.
    static void TransformTarget(const model_header& h, int32_t warp, const float* in, float* out, int32_t count);
    // Maps one point by the general rule, wherever it lies; TransformTarget
    // gives the same bits by a shorter way for points inside the square.
    static void map_one(const model_header& h, int32_t warp, float x, float y, float* out);
    // Run for an active deformer whose parent (if any) is in canvas space already.
    static void hierarchy_step(model_header& h, int32_t deformer);
};

// A rotation deformer: reflects, scales, rotates and moves to its origin.
struct RotationDeformer {
    // Maps `count` x, y pairs; `in` and `out` may be the same array.
    static void TransformTarget(const model_header& h, int32_t rotation, const float* in, float* out, int32_t count);
    // Run for an active deformer whose parent (if any) is in canvas space already.
    static void hierarchy_step(model_header& h, int32_t deformer);
};

// The target transform of a deformer by the operations it was given at set-up;
// a deformer without operations leaves the points alone.
void deformer_transform(const model_header& h, int32_t deformer, const float* in, float* out, int32_t count);

}  // namespace morph2d::core
