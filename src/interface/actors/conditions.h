// Pictures that flip above an actor: the icons of the unit's conditions
// (`conditions_t`) and the emotion marks (`manpu_t`, owned by the emotion
// aura `angry_aura_t` of interface/actors/auras.h). Both are an advancer node (the
// half-second image timer) and a draw node with children (the current image
// box, placed over the actor's head every frame) at once.
//
// Behaviour:
//   | ids held      | shown                                             |
//   |---------------|---------------------------------------------------|
//   | one           | that image, for good (timer +infinity)            |
//   | several       | each for 0.5 s of running time, ascending, wraps  |
//   Duplicates count once. Icons sit right of the head, marks left of it;
//   both rise with the actor's height and turn transparent while the
//   actor's head is behind the camera (the cycle goes on).
//
// The core's lists hold these objects weakly: they live as long as their
// owner (the actor, or the aura) keeps them.
//
// Main thread only.
#pragma once

#include "engine/core.h"
#include "engine/draw_tree.h"
#include "engine/node.h"
#include "engine/pre_shared.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::widget {
class image_box_t;
}

namespace dunvel::Interface {

class actor_t;

class patapata_images_t : public advancer::node_t, public draw::has_children_t {
public:
    // The timer: +infinity with `empty`, else -1 so the first advance shows.
    patapata_images_t(core::core_t* core, const std::shared_ptr<actor_t>& actor, bool empty);
    ~patapata_images_t() override;

    void advance(const advance_info& info) override;
    // The drawing scale for w, the on-screen width of 5 world units.
    [[nodiscard]] virtual float scale_for(float w) = 0;
    // The screen offset for scale s and the actor's height h.
    [[nodiscard]] virtual std::array<float, 2> offset_for(float s, float h) = 0;
    // Chooses and shows the next image.
    virtual void next() = 0;
    // Places the node over the actor, then prepares the image.
    void prepare(const draw::draw_context& parent) override;

    std::weak_ptr<actor_t> actor;
    double timer;
    std::shared_ptr<widget::image_box_t> image;
    int32_t last_x = 0, last_y = 0;
    float last_scale = 0.0f, last_height = 0.0f;
    core::core_t* core;

    // Registers this node weakly in the core's advancer and draw lists.
    void enlist(const std::shared_ptr<patapata_images_t>& self);

protected:
    // The new image replaces the old; single: shown for good, else 0.5 s.
    void show(std::shared_ptr<widget::image_box_t> widget, bool single);
    // The next id of a sorted list after `current` (the first after the last).
    static uint32_t pick_next(const std::vector<uint32_t>& ids, uint32_t current);
    // Sorts ascending and drops duplicates.
    static void normalise(std::vector<uint32_t>& ids);
};

// The icons of a unit's conditions; the image id of an icon is the
// condition id itself.
class conditions_t final : public patapata_images_t {
public:
    conditions_t(core::core_t* core, const std::shared_ptr<actor_t>& actor, std::vector<uint32_t> ids);

    [[nodiscard]] float scale_for(float w) override;
    [[nodiscard]] std::array<float, 2> offset_for(float s, float h) override;
    void next() override;
    // New ids: the cycle restarts at once only when a single icon was shown
    // or the shown one is gone.
    void replace(std::vector<uint32_t> ids);

    std::vector<uint32_t> ids;
    uint32_t current = 0;
};

// Emotion marks, sized by `width` (the emotion aura's first parameter).
class manpu_t final : public patapata_images_t {
public:
    manpu_t(core::core_t* core, const std::shared_ptr<actor_t>& actor, std::vector<uint32_t> ids, float width);

    [[nodiscard]] float scale_for(float w) override;
    [[nodiscard]] std::array<float, 2> offset_for(float s, float h) override;
    void next() override;

    std::vector<uint32_t> ids;
    uint32_t current = 0;
    float width = 1.0f;
    float unit = 1.0f / 80.0f;
};

// Never given an empty list (the actor drops its icons instead).
[[nodiscard]] std::shared_ptr<conditions_t> make_conditions(core::core_t* core, const std::shared_ptr<actor_t>& actor,
                                                            std::vector<uint32_t> ids);
[[nodiscard]] std::shared_ptr<manpu_t> make_manpu(core::core_t* core, const std::shared_ptr<actor_t>& actor,
                                                  std::vector<uint32_t> ids, const float* parameters);

}  // namespace dunvel::Interface
