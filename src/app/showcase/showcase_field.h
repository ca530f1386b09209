// The material demo field of the showcase ("mesh\map\field02\field02.x"
// with its material and settings files) as a field map, drawn by the field
// scene pass in a window of its own at the upper right of the screen, under
// a camera that circles the field slowly and the field's own light. A demo
// figure ("UNIT\CH001" of the figure table) stands at the field's centre
// with its ground shadow.
#pragma once

#include "engine/field_view.h"

#include <memory>

namespace dunvel::field {
class CFieldMap;
}
namespace dunvel::puppet {
class implement_t;
}

namespace dunvel::startup {

class showcase_field_t {
public:
    showcase_field_t();
    showcase_field_t(const showcase_field_t&) = delete;
    showcase_field_t& operator=(const showcase_field_t&) = delete;
    ~showcase_field_t();

    // Loads the field; without the file nothing is shown.
    void load();
    // Moves the camera on.
    void advance(double elapsed);
    // Draws the field in its window; every device state it changes is put back.
    void draw() const;

    const field::CFieldMap* map() const { return map_; }
    // The demo figure, once loaded.
    puppet::implement_t* figure() const;

private:
    struct figure_stage_t;
    field::CFieldMap* map_ = nullptr;
    std::unique_ptr<figure_stage_t> figure_;
    FieldViewSettings settings_;
    float angle_ = 0.0f;  // the camera's, radians about y
};

}  // namespace dunvel::startup
