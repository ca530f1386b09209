// Playing a step's presentation orders. The rules of a battle step produce a
// list of orders; playing it runs every order once, in list order, against
// one runner. Running an order animates nothing: it makes command nodes
// through the screen facade and pushes them into the screen's containers,
// which drive them frame by frame later. The runner decides after what each
// order's nodes may start, so that one unit's events play one after the
// other while different units play side by side.
//
// Push targets: the main container (the battle takes no input while it runs
// a node), the sub container (plays alongside) and a unit's lane head (the
// last node pushed for the unit in this list).
//
// Main thread only; a runner lives for one list and is never shared.
#pragma once

#include "battle/orders/act_order.h"
#include "battle/orders/act_records.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_types.h"
#include "engine/driver.h"
#include "engine/noncopyable.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace dunvel::battle {
class screen_i;
}

namespace dunvel::battle::act {

// An order that picks its push target from its units and its lane flags and
// then lets its body push its nodes there.
class toppable_t : public base_t, noncopyable {
public:
    // The actor `unit` (0: none), no targets, played in the sub container.
    toppable_t(uint32_t unit, int32_t wait_mode) : actor(unit), wait_mode(wait_mode) {}
    explicit toppable_t(const unit::unit_t& unit, int32_t wait_mode);

    void run(runner_t& runner) final;
    [[nodiscard]] virtual bool enabled() const { return true; }
    // Pushes the order's nodes onto `target`; returns the last node pushed
    // (later users of the lane wait for it) or `target` unchanged.
    virtual push_target_t body(const screen_faces_t& ui, const push_target_t& target) = 0;

    uint32_t actor = 0;             // 0: none
    std::vector<uint32_t> targets;  // further units of the order
    uint8_t use_lanes = 0;          // continue the actor's lane and store the result as lane head
    uint8_t in_sub = 1;             // play in the sub container
    int32_t wait_mode = 0;          // 2: an in_sub order waits for its units in the main container
    runner_t* runner = nullptr;     // set while the body runs
    uint8_t pending = 1;            // cleared at the end of an enabled run
};

// An order whose body calls only the faces `Faces` (in the order of
// `screen_faces_t`): the body is handed those faces and cannot reach the rest
// of the screen. Made without units, it is a free-form order.
template <class... Faces> class faced_order_t : public toppable_t {
public:
    faced_order_t() : toppable_t(0u, 0) {}
    using toppable_t::toppable_t;
    push_target_t body(const screen_faces_t& ui, const push_target_t& target) final {
        return body(face_of<Faces>(ui)..., target);
    }
    virtual push_target_t body(Faces&... faces, const push_target_t& target) = 0;
};

class runner_t : noncopyable {
public:
    explicit runner_t(screen_i* ui) : ui(faces_of(ui)) {}
    explicit runner_t(const screen_faces_t& ui) : ui(ui) {}
    // Flushes a pending regard and the counter behind everything the main
    // container then holds.
    ~runner_t();

    struct lane_start_t {
        uint32_t previous = 0;  // the unit to wait for
        bool busy = false;      // a busy lane of the unit started already
    };
    // kind 1: a busy order, 2: an action.
    lane_start_t note_lane_start(int32_t kind, uint32_t unit, int32_t value);
    void close_lane(push_target_t& result, push_target_t chain, uint32_t unit, bool continuing, bool warp);
    void start_busy_lane(push_target_t& result, uint32_t unit);
    void start_action_lane(push_target_t& result, uint32_t unit, const std::deque<subject_t>& subjects,
                           int32_t hold, bool warp);
    // The pending camera regard onto `target`; false when none was pending.
    bool flush_regard(const push_target_t& target);
    void warp_step(const push_target_t& target, uint32_t unit, const std::shared_ptr<Interface::warp_t>& warp);
    // The release of the pending-order counter onto `target`; false without one.
    bool flush_counter(const push_target_t& target);

    screen_faces_t ui;
    std::map<uint32_t, push_target_t> lanes;
    std::shared_ptr<driver::stopper_t> join;
    std::shared_ptr<driver::stopper_t> join_alt;
    uint8_t joined = 0;
    uint32_t last_unit = 0;
    int32_t last_kind = 0;  // 0 none, 1 busy order, 2 action
    int32_t last_hold = 0;
    std::weak_ptr<driver::has_push_t> last_chain;
    int32_t direct = 0;  // the next lane start waits in the main container directly
    std::set<uint32_t> busy_set;
    int32_t prev_kind = 0;
    unit::rect_t regard_rect{};
    uint32_t regard_unit = 0;
    uint8_t regard_pending = 0;
    std::shared_ptr<int32_t> counter;
};

using order_list_t = std::vector<std::shared_ptr<order_t>>;

// Plays a step's orders: each non-null order runs once, first to last.
void play_orders(screen_i& ui, const order_list_t& orders);
void play_orders(const screen_faces_t& ui, const order_list_t& orders);

}  // namespace dunvel::battle::act
