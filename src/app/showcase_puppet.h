// The demo puppet of the showcase ("mesh\chara\puppet.x": two bones, the
// sets "Sway" and "Bow", a key of "Sway" playing "se001"), turning slowly in
// a window of its own at the lower right of the screen while "Sway" plays.
#pragma once

class D3DObject;

namespace dunvel::startup {

class showcase_puppet_t {
public:
    showcase_puppet_t() = default;
    showcase_puppet_t(const showcase_puppet_t&) = delete;
    showcase_puppet_t& operator=(const showcase_puppet_t&) = delete;
    ~showcase_puppet_t();

    // Loads the model and starts "Sway"; without the file nothing is shown.
    void load();
    // Turns it and advances its animation.
    void advance(double elapsed);
    // Draws it lit in its window; every device state it changes is put back.
    void draw() const;

    const D3DObject* object() const { return object_; }

private:
    D3DObject* object_ = nullptr;
};

}  // namespace dunvel::startup
