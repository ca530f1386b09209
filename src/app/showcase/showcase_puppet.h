// The demo puppet of the showcase ("mesh\chara\puppet.x": two bones, the
// sets "Sway" and "Bow", a key of "Sway" playing "se001") as two field
// models of the one mesh, side by side in a window of their own at the lower
// right of the screen: the left one turns slowly while "Sway" plays, the
// right one is frozen (not animating) in the set's first pose. Both are
// advanced with every other model by the field's AdvanceAllModels.
// Beside them the showcase loads the demo's jointed figure (project "demo"),
// logs its animations and plays its "walk", evaluated as its frame changes.
#pragma once

#include <memory>

namespace dunvel::field {
class CModel;
}
namespace articulated {
class CArticulated;
}

namespace dunvel::startup {

class showcase_puppet_t {
public:
    showcase_puppet_t() = default;
    showcase_puppet_t(const showcase_puppet_t&) = delete;
    showcase_puppet_t& operator=(const showcase_puppet_t&) = delete;
    ~showcase_puppet_t();

    // Loads both models, starts "Sway" and places them; without the file
    // nothing is shown. Loads the jointed figure and logs its animations
    // ("Showcase: jointed figure "demo": pack:animation, ...").
    void load();
    // Turns the animating model and advances the models.
    void advance(double elapsed);
    // Draws both lit in their window; every device state it changes is put back.
    void draw() const;

    const field::CModel* turning() const { return turning_; }
    const field::CModel* frozen() const { return frozen_; }
    float angle() const { return angle_; }
    const std::shared_ptr<articulated::CArticulated>& jointed() const { return jointed_; }

private:
    field::CModel* turning_ = nullptr;
    field::CModel* frozen_ = nullptr;
    float angle_ = 0.0f;  // radians about y
    std::shared_ptr<articulated::CArticulated> jointed_;
};

}  // namespace dunvel::startup
