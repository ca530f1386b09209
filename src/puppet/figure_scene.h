// What a figure needs of the scene it lives in: the core whose advance list
// it joins, the 3D layer's render node list it is drawn from and the
// layer's ground-shadow registry its shadow batch is added to (weakly).
//
// Main thread only.
#pragma once

#include "engine/has_3d.h"
#include "engine/node.h"

namespace dunvel::puppet {

struct figure_scene_t {
    core::core_t* core = nullptr;
    render::container_t* renders = nullptr;
    core::has_3d_t::shadow_list_t* shadows = nullptr;
};

}  // namespace dunvel::puppet
