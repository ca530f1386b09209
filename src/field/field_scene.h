// The field scene pass and its render targets. A field frame draws the scene
// up to three times: into "REFLECT" with a mirrored camera, into "UNDER"
// for the view below the water, and into the frame (or into "SCENE", which
// the glare post-pass composes with "GLARE"). `SetupFieldTargets` sizes and
// makes those targets, the shadow context and the material shader from the
// field's settings and the drawing settings; `RenderFieldScene` draws one
// pass: the draw passes of every model in a fixed order, each with its
// blending, depth, culling, alpha test and stencil, with the shadow
// sub-passes, the stencil clip regions, and the render callback of the scene
// services between the groups (stages 32, 1, 5, 8, 12, 6, 14, 9, 10, 13, 11;
// a callback answering 0 ends the pass).
//
// A target, effect or texture that cannot be made switches its feature bit
// off; the feature flags only lose bits here. Main thread only.
#pragma once

#include "engine/field_view.h"

namespace dunvel::field {

class CFieldMap;

// Feature bits of the shared state that the scene pass reads.
constexpr uint32_t kFeatureBackground = 0x1000000, kFeatureSky = 0x2000000, kFeatureUnder = 0x4000000,
                   kFeatureGlare = 0x8000000, kFeatureShadowCast = 0x10000000,
                   kFeatureShadowReceive = 0x20000000;

// The power-of-two side S of the targets for a back buffer: 256 doubled
// while it is smaller than the smaller side.
int FieldTargetSide(UINT width, UINT height);

void SetupFieldTargets(const FieldViewSettings& settings, CFieldMap* map);
// 1 when the pass ran to its end, 0 when the render callback stopped it.
int RenderFieldScene(void* context);

}  // namespace dunvel::field
