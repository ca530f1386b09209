// The walk window of the showcase (key Z): the demo field
// ("mesh\map\field01\field01.x" with its settings file) held by a field
// object and rendered through it in a window at the right of the screen,
// with the demo's model figure ("chara\puppet.x") walking over the field's
// collision mesh ("mesh\map\field01\field01wayB.x") and the sprite figure
// "walker" standing by. The figure walks straight on and turns a quarter
// whenever a wall of the walkable area stops it; the camera follows it.
//
// While the window is open, the field object advances the models and the
// effects each frame (the showcase then leaves its own effect step out).
// Main thread only.
#pragma once

#include "field/collision_body.h"
#include "field/field_object.h"

#include <memory>

namespace dunvel::field {
class CFieldObj;
}

namespace dunvel::startup {

class showcase_walk_t {
public:
    showcase_walk_t();
    showcase_walk_t(const showcase_walk_t&) = delete;
    showcase_walk_t& operator=(const showcase_walk_t&) = delete;
    ~showcase_walk_t();

    // Opens the window (loading the field, its collision and the figures) or closes it.
    void toggle();
    bool shown() const { return field_ != nullptr; }
    // The walk and the field object's frame step.
    void advance(double elapsed);
    // The field in its window; the camera and viewport before are put back.
    void draw() const;

    const field::CollisionBody& body() const { return body_; }
    field::CollisionMesh* collision() const { return collision_; }
    field::CFieldObj* field() const { return field_.get(); }

private:
    void close();

    std::shared_ptr<field::CFieldObj> field_;
    field::ObjectHandle figure_, standing_;
    field::CollisionMesh* collision_ = nullptr;
    field::CollisionBody body_;
    float heading_ = 0.0f;  // radians about y, 0 along +x
};

// The showcase's open walk window, or null.
const showcase_walk_t* ShownShowcaseWalk();

}  // namespace dunvel::startup
