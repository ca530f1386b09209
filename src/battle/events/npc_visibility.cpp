/*
 * Builds the orders and suborders that hide an NPC's actor or bring it back, and keeps the NPC's
 * hidden flag, hide token and last applied transparency in step with them. The first hide makes
 * the token; a show passes that token to a discard and drops the NPC's own reference, so the next
 * hide starts afresh. One stateless builders object serves both interfaces and picks the
 * order-list or the act-action form. The list forms also settle the visibility of act actions
 * already in the list, so they belong after the actions they are meant to cover.
 */
#include "battle/events/npc_visibility.h"

#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "battle/system/system_presentation.h"
#include "battle/floor/npc_unit.h"
#include "battle/events/outcome_orders.h"
#include "battle/rules/rule_action_helpers.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "battle/step/turn_support.h"
#include "battle/floor/unit_controllers.h"

namespace dunvel::battle::logic {

namespace {

constexpr double kShowWait = 0.1;
// Recorded after a show. The next hide does not compare against it, because the token is gone by
// then and a missing token lets the hide through.
constexpr double kShown = 1.0;

// The first visibility decision after an action was recorded: hidden_now
// carries the decision, hidden_b marks it taken.
void decide(act::detail::pre_unit_t& unit, bool hidden) {
    // The first decision wins: an action hidden by one call keeps hidden_now true even if a show
    // follows in the same list.
    if (unit.hidden_b) return;
    unit.hidden_now = hidden;
    unit.hidden_b = true;
}

// Walks the whole list on every call, yet only the actions added since the last hide or show
// change, because decide skips the settled ones.
void decide_actions(act::order_list_t& orders, bool hidden) {
    for (const auto& order : orders) {
        auto* action = dynamic_cast<act::action_t*>(order.get());
        if (!action) continue;
        decide(action->user, hidden);
        for (auto& subject : action->subjects) decide(subject, hidden);
    }
}

// The order lists and suborder entries carry unit objects; a token rides in
// them as an owner without an object.
template <class T> std::shared_ptr<T> carried(const std::shared_ptr<int32_t>& token) {
    // The aliasing constructor shares the token's reference count while get() returns null, so a
    // holder keeps the token alive but must not dereference the pointer.
    return std::shared_ptr<T>(token, nullptr);
}

bool screen_fading(const unit::unit_t& unit) {
    const system_t* system = unit.system();
    return system && presentation_of(*system).screen && faces_of(presentation_of(*system).screen).floor->is_fading(unit.id());
}

// Takes the token when the transparency changes; false when nothing is to show.
bool prepare_hide(unit::npc_unit_t& npc, double alpha) {
    npc.ai().hidden = true;
    // A first hide passes whatever the weight. With a token present, a weight of 0.3 after 0.3
    // returns false, while 0.5 after 0.3 is stored and returns true with the same token.
    if (!npc.hide_token)
        npc.hide_token = std::make_shared<int32_t>(0);
    else if (npc.applied_weight == alpha)
        return false;
    npc.applied_weight = alpha;
    return true;
}

class builders_t final : public unit::npc_orders_i, public npc_visibility_i {
public:
    // The casts are unchecked: sub must match what the slot really holds, and context must have
    // been made from a unit_t pointer or be null. The action form ignores context.
    void hide_npc(std::shared_ptr<void>& orders, unit::npc_unit_t& unit, void* context, bool sub) override {
        if (!orders) return;
        if (sub)
            hide_in_action(unit, *static_cast<act::action_t*>(orders.get()));
        else
            hide_in_orders(unit, *static_cast<act::order_list_t*>(orders.get()), static_cast<unit::unit_t*>(context));
    }
    void show_npc(std::shared_ptr<void>& orders, unit::npc_unit_t& unit, void* context, bool sub) override {
        if (!orders) return;
        if (sub)
            show_npc_in_action(unit, *static_cast<act::action_t*>(orders.get()), false);
        else
            logic::show_npc(unit, *static_cast<act::order_list_t*>(orders.get()), false,
                            static_cast<unit::unit_t*>(context));
    }

    // An NPC in a hug shows its hug again when it comes out, and lets go when
    // it hides; the hide is presented by the last act action of the list.
    void reveal_step(order_list_t& orders, unit::unit_t& unit) override { (void)reveal_npc_conditions(orders, unit); }
    // Searches from the back and stops at the first act action found. In a list without one, the
    // NPC's conditions stay as they are.
    void hide_step(order_list_t& orders, unit::unit_t& unit) override {
        for (auto it = orders.rbegin(); it != orders.rend(); ++it)
            if (auto* action = dynamic_cast<act::action_t*>(it->get())) {
                (void)hide_npc_conditions(*action, unit);
                return;
            }
    }
    void show_npc_orders(order_list_t& orders, unit::unit_t& npc, int32_t first, int32_t) override {
        if (auto* n = dynamic_cast<unit::npc_unit_t*>(&npc)) logic::show_npc(*n, orders, first != 0, nullptr);
    }
    void hide_npc_orders(order_list_t& orders, unit::unit_t& npc, int32_t) override {
        if (auto* n = dynamic_cast<unit::npc_unit_t*>(&npc)) hide_in_orders(*n, orders, nullptr);
    }
};

}  // namespace

void hide_in_orders(unit::npc_unit_t& npc, act::order_list_t& orders, const unit::unit_t* cause) {
    npc.ai().hidden = true;
    // Done before the early return below, so actions added since an earlier hide are still marked
    // hidden when the transparency has not changed.
    decide_actions(orders, true);
    const double alpha = npc.reaction_weight();
    if (!prepare_hide(npc, alpha)) return;
    auto order = std::make_shared<act::hide_t>();
    order->held = npc.hide_token;
    // The field named time carries the transparency here.
    order->time = alpha;
    order->unit_id = npc.id();
    order->mode = 2;
    order->second = false;
    if (!cause) {
        stamp(*order, stamp_t::own, &npc, nullptr);
        order->first = false;
    } else {
        // The fade is asked of the NPC, although both stamps name the cause.
        const bool fading = screen_fading(npc);
        stamp(*order, fading ? stamp_t::commander : stamp_t::own_direct, cause, cause);
        order->first = fading;
    }
    orders.push_back(std::move(order));
}

void hide_in_action(unit::npc_unit_t& npc, act::action_t& act) {
    const double alpha = npc.reaction_weight();
    if (!prepare_hide(npc, alpha)) return;
    auto so = std::make_unique<act::hides_so<7>>();
    // The entry refers to the token only weakly; the NPC's own hide_token keeps it alive until a
    // show hands it on.
    so->units.emplace_back(npc.id(), alpha, std::weak_ptr<void>(npc.hide_token));
    so->first = 0;
    so->second = 0;
    so->value = 2;
    (void)act.push_suborder(std::move(so));
}

void show_npc(unit::npc_unit_t& npc, act::order_list_t& orders, bool with_fade, const unit::unit_t* cause) {
    if (npc.hide_token) {
        if (with_fade) {
            // A separate token for the fade-in, unrelated to the hide token; the waited discard
            // below carries it as well.
            auto counter = std::make_shared<int32_t>(0);
            auto show = std::make_shared<act::show_t>();
            stamp(*show, stamp_t::own, &npc, nullptr);
            show->held = counter;
            show->unit_id = npc.id();
            show->mode = 1;
            show->first = true;
            show->second = false;
            orders.push_back(std::move(show));
            auto wait = std::make_shared<act::waited_discard_t>(npc, kShowWait, carried<unit::object_t>(counter));
            stamp(*wait, stamp_t::own, &npc, nullptr);
            orders.push_back(std::move(wait));
        }
        auto discard = std::make_shared<act::discard_t>();
        if (!with_fade && cause)
            stamp(*discard, stamp_t::own_direct, cause, nullptr);
        else
            stamp(*discard, stamp_t::own, &npc, nullptr);
        // Must come before the reset below: the discard shares the token, so the hidden look lasts
        // until this order lets go instead of ending while the list is being built.
        discard->objects.push_back(carried<unit::object_t>(npc.hide_token));
        orders.push_back(std::move(discard));
        npc.applied_weight = kShown;
        npc.hide_token.reset();
    }
    npc.ai().hidden = false;
    // Runs even when the NPC had no token, so undecided actions are settled as shown.
    decide_actions(orders, false);
}

void show_npc_in_action(unit::npc_unit_t& npc, act::action_t& act, bool with_fade) {
    if (npc.hide_token) {
        if (with_fade) {
            auto counter = std::make_shared<int32_t>(0);
            auto shows = std::make_unique<act::shows_so<3>>();
            // The temporary shared_ptr ends at once, but the weak reference stays valid as long as
            // something owns counter, which is why the next suborder is given it too.
            shows->units.emplace_back(npc.id(), std::weak_ptr<unit::unit_t>(carried<unit::unit_t>(counter)));
            shows->first = 1;
            shows->second = 0;
            shows->value = 1;
            (void)act.push_suborder(std::move(shows));
            auto keep = std::make_unique<act::discard_object_t<6>>();
            keep->object = carried<unit::object_t>(counter);
            (void)act.push_suborder(std::move(keep));
        }
        (void)act.push_suborder(act::make_discard_object3(carried<unit::object_t>(npc.hide_token)));
        npc.hide_token.reset();
        npc.applied_weight = kShown;
    }
    npc.ai().hidden = false;
}

namespace {

builders_t& shared_builders() {
    static builders_t one;
    return one;
}

}  // namespace

npc_visibility_i& npc_visibility_builders() { return shared_builders(); }

}  // namespace dunvel::battle::logic

namespace dunvel::battle::unit {

npc_orders_i& npc_order_builders() { return logic::shared_builders(); }

}  // namespace dunvel::battle::unit
