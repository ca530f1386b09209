// The 3D layer of a core as the core sees it: a core that shows a 3D scene
// (the battle) hands its constructor a `has_3d_t`, and the core then lets the
// layer restore itself with the core and render each frame. The frame render
// interleaves the layer's own passes with the core's 2D draw tree, which it
// reaches through the two callbacks the core gives it.
//
// Only what the core calls is declared here; the layer itself (camera,
// lights, field, render nodes, shadows) is built on top of this interface.
#pragma once

#include <functional>

namespace dunvel::core {

class has_3d_t {
public:
    // The two halves of the core's draw tree, by draw priority.
    enum LAYER : int {
        LAYER_BACK = 0,   // priorities -2147483648 to -1
        LAYER_FRONT = 1,  // priorities 0 to 2147483647
    };

    // Brings the layer back after the core is made or the device was reset.
    virtual void restore() = 0;
    // Renders the frame. `background` runs the prepare walk of the core's
    // draw tree; `layer_function` draws the core's draw nodes of one half.
    virtual void draw(const std::function<void()>& background,
                      const std::function<void(LAYER)>& layer_function) = 0;

protected:
    ~has_3d_t() = default;
};

}  // namespace dunvel::core
