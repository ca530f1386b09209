// A warp on screen: a copy of the actor's figure shrinks away where the
// actor stood while the actor itself grows from nothing at the destination,
// with the sound "sb036"; when the warp ends it can play the way back.
//
// The warp record (battle/system/screen_commands.h) is shared by all parts
// of one warp: its `actor_id` names the warping unit, its `source` is the
// `warp_path_t` (battle/system/screen_commands.h), its `ready` flag says whether the way back plays.
// An executor lives while its caller holds it; while it lives a hidden
// actor is shown at the destination (a show request with key -2).
//
// A direction outside 0..7 keeps the actor's facing.
//
// Main thread only.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "battle/system/screen_commands.h"
#include "engine/advance_info.h"
#include "engine/node.h"
#include "platform/d3dx9.h"

#include <cstdint>
#include <memory>

namespace dunvel::Interface {

class actor_t;
class figure_i;
class implement_t;

class warp_t::executor_t {
public:
    class scale_down_t;
    class scale_up_t;

    executor_t(std::shared_ptr<const warp_path_t> path, actor_t& actor, bool back);
    ~executor_t();
    executor_t(const executor_t&) = delete;
    executor_t& operator=(const executor_t&) = delete;

    // Moves the actor to `point` facing `direction`, growing from nothing
    // (from a running grow's size), and leaves a shrinking copy of its
    // figure behind; the copy, or none when it could not be built.
    std::shared_ptr<figure_i> jump(actor_t& actor, const D3DXVECTOR3& point, int32_t direction, float lift);

    std::weak_ptr<actor_t> actor;
    std::shared_ptr<const warp_path_t> path;
    std::weak_ptr<scale_up_t> grower;
    std::shared_ptr<const void> kept;
    uint8_t back = 0;
};

// The copy left behind: shrinks to nothing in 0.2 s, then goes.
class warp_t::executor_t::scale_down_t final : public suicider::node_t, public advancer::node_t {
public:
    void advance(const advance_info& info) override;

    std::shared_ptr<figure_i> figure;
    double elapsed = 0.0;
    double duration = 0.2;
    float from = 1.0f, to = 0.0f;
    float base_x = 1.0f, base_y = 1.0f;
};

// The actor grows from 0 to full size in 0.2 s; its scale factor goes with it.
class warp_t::executor_t::scale_up_t final : public suicider::node_t,
                                             public suicider::has_on_suicide,
                                             public advancer::node_t {
public:
    void advance(const advance_info& info) override;
    void on_suicide(bool owner_going) override;

    std::weak_ptr<actor_t> actor;
    double elapsed = 0.0;
    double duration = 0.2;
    float from = 0.0f, to = 1.0f, current = 0.0f;
    std::shared_ptr<float> factor;
};

// The executor of the record for this actor: the live one, or a new one
// when the actor is the warping unit; empty for another unit or a record
// without a path.
std::shared_ptr<warp_t::executor_t> executor_for(warp_t& warp, actor_t& actor);
std::shared_ptr<warp_t::executor_t> make_executor(std::shared_ptr<const warp_path_t> path, actor_t& actor, bool back);

}  // namespace dunvel::Interface
