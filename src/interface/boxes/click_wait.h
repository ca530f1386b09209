// The click wait: a node of a core that waits for the player's decide or
// cancel input, or for its time to run out, then removes itself; unless it
// was cut short by its predicate it runs `on_finish` once. Decide plays
// "se001", cancel "se002", the time limit nothing. The wait holds the input
// before every other node (order 0x80000003) and takes the input it used.
//
// Decide: Return, 0xC3 or the primary mouse button; pad buttons 0 and 3 only
// while the pad-state query answers 0. Cancel: Escape, Backspace, Space or
// the secondary mouse button; pad buttons 1 and 2 under the same rule. The
// battle's guide panel (`manual_t`) also ends on F2, the key that opens it,
// and shows the operation guide table (interface/boxes/operation_guide.h) at full
// opacity while it waits.
//
// Main thread only, inside the core's sub-steps.
#pragma once

#include "engine/core.h"
#include "engine/node.h"
#include "engine/pre_shared.h"
#include "interface/boxes/operation_guide.h"

#include <functional>
#include <memory>

namespace dunvel::Interface {

class click_wait_t : public suicider::node_t,
                     public suicider::has_on_suicide,
                     public inputter::node_t,
                     public advancer::node_t,
                     public pre_shared::enable_pre_shared_from_this<click_wait_t> {
public:
    static constexpr int input_priority = static_cast<int>(0x80000003u);

    click_wait_t(core::core_t* core, std::function<void()> on_finish, std::function<bool(const advance_info&)> keep,
                 double time_left);
    ~click_wait_t() override = default;

    [[nodiscard]] virtual bool is_decide();
    [[nodiscard]] virtual bool is_cancel();

    void on_suicide(bool owner_going) override;
    void input(advance_info& info) override;
    void advance(const advance_info& info) override;

    core::core_t* core;
    std::function<void()> on_finish;
    // While set, the wait ends without `on_finish` once it answers false.
    std::function<bool(const advance_info&)> keep_waiting;
    double time_left;

protected:
    // The input taken, the pointer hidden, the sound played and the wait gone.
    void end_by_input(advance_info& info, const char* sound, bool decided);
};

class manual_t final : public click_wait_t {
public:
    class drawer_t final : public manual_draw_t, public draw::node_t {
    public:
        static constexpr draw::priority_id draw_priority = 0x7FFF800F;

        drawer_t() : manual_draw_t(std::numeric_limits<float>::quiet_NaN(), 0.0), draw::node_t(draw_priority, 1.0f) {}
        void draw(const draw::draw_context&) override { manual_draw_t::draw(); }
    };

    manual_t(core::core_t* core, std::function<void()> on_finish);

    [[nodiscard]] bool is_decide() override;

    std::shared_ptr<drawer_t> drawer;
};

// Some key, mouse button or pad button went down since the previous sample.
[[nodiscard]] bool any_input_pressed();

// Whether a pad button may count: the pad-state query answers 0.
[[nodiscard]] bool click_wait_pad_allowed();

// A guide panel registered in the core (kept alive, input, advance, draw);
// null without a core.
[[nodiscard]] std::shared_ptr<manual_t> create_manual(core::core_t* core, std::function<void()> on_finish);

}  // namespace dunvel::Interface
