// Two short-lived nodes of the battle core that the effect tables ask for in
// place of a catalogued effect: a white flash over the whole screen and a
// small item image flying in an arc between two points. Each is an advancer
// node kept by the core's keep-alive list; it animates by elapsed time while
// the core runs and removes itself when it is done.
//
// The flash, by speed (seconds):
//
//   | speed | fade-in | hold at full white | fade-out  |
//   |-------|---------|--------------------|-----------|
//   | 0     | 0.1     | 0.3                | duration  |
//   | 1     | 0.1     | 0.1                | duration  |
//   | 2     | 0       | 0                  | duration  |
//
// The fade-in counts from the first step on. Time left over at a phase
// change is dropped: each later phase starts at 0, so one long step ends one
// phase only. A zero duration ends the fade-out in its
// first step.
//
// The flying item takes its start (`position`), end (`target`), duration
// (`value`, at least the smallest normal float), arc height above the middle
// height (`value2`) and size (`scale.x`) from an effect record. Its height
// and its display scale are parabolas in the flight's fraction t: the
// height through the start height, the apex at t = 0.5 and the end height;
// the scale through 1, 1.25 and 1. At the end it stands at the end point and
// removes itself.
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "engine/node.h"
#include "interface/actors/arcs.h"

#include <cstdint>
#include <memory>
#include <string>

namespace dunvel::core {
class core_t;
}
namespace dunvel::widget {
class solid_box_t;
}

namespace dunvel::Interface {

class figure_i;

enum class ScreenFlashSpeed : int32_t { slow = 0, normal = 1, sudden = 2 };

// Starts a white flash on the core; it runs by itself. Nothing without a core.
void playScreenFlash(core::core_t* core, ScreenFlashSpeed speed, double duration);

// The screen-covering white box of a flash and its phases.
class white_t final : public advancer::node_t, public suicider::node_t {
public:
    static constexpr draw::priority_id box_priority = 0x7FFFFFFC;

    white_t(ScreenFlashSpeed speed, double duration);
    void advance(const advance_info& info) override;
    // One step of dt seconds; true once the flash is done.
    bool step(double dt);

    ScreenFlashSpeed speed;
    double duration;
    // 0 start, 1 fade-in, 2 hold, 3 fade-out, 4 done.
    int32_t state = 0;
    double elapsed = 0.0;
    double phase_length = 0.0;
    std::shared_ptr<widget::solid_box_t> box;
};

class fly_appearance_t final : public advancer::node_t, public suicider::node_t {
public:
    fly_appearance_t(const EffectParam& record, std::shared_ptr<figure_i> figure, const std::string& image);
    void advance(const advance_info& info) override;
    // One step of dt seconds; true once the flight is over.
    bool step(double dt);
    // Puts the figure at the flight's fraction t.
    void place(double t);

    D3DXVECTOR3 start;
    D3DXVECTOR3 end;
    float heading;
    double duration;
    arc_d_t height;
    arc_d_t size;
    double elapsed = 0.0;
    std::shared_ptr<figure_i> figure;
    std::shared_ptr<void> passive;
};

// Starts a flying item image of `record` showing `image` on the core and
// answers it (the core keeps it alive); none without a core. Without a
// figure factory the node still flies, with nothing to show.
std::shared_ptr<fly_appearance_t> play_fly_appearance(core::core_t* core, const EffectParam& record,
                                                      const std::string& image);

}  // namespace dunvel::Interface
