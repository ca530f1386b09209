// The stand-alone presentation orders the rules build from their outcomes: a
// log line, DP and level changes, a valet's turn change, flashes, one-shot
// effects, condition and aura changes, deleted actors and discarded objects.
// Each carries the values it was built with in its fields after the order
// header (actor, targets, lane flags, wait mode, pending); the kind that
// shows an order gives it its body, and a record's own body pushes nothing
// and hands the target back.
//
// The builders fill the header in one of four forms:
//   unit form   the unit's id as actor, no targets, played in the sub container;
//   pair form   no actor, targets {unit, other}, played in the main container;
//   free form   no actor, no targets, played in the main container;
//   own form    the unit's id as actor, played in the main container.
//
// Main thread only.
#pragma once

#include "battle/act_runner.h"
#include "battle/act_suborders.h"
#include "engine/string.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::battle::act {

class record_order_t : public toppable_t {
public:
    record_order_t() : toppable_t(0u, 0) {}
    push_target_t body(screen_i& ui, const push_target_t& target) override;
};

void set_unit_form(toppable_t& order, uint32_t unit);
void set_pair_form(toppable_t& order, uint32_t unit, uint32_t other);
void set_free_form(toppable_t& order);
void set_own_form(toppable_t& order, uint32_t unit);

class log_t final : public record_order_t {
public:
    uint64_t serial = 0;
    string_t text;
    uint32_t extra[2] = {0, 0};
    double delay = 0.0;
};

class change_dp_t final : public record_order_t {
public:
    int32_t value = 0;  // never negative
};

class flash_unit_t final : public record_order_t {
public:
    uint32_t unit_id = 0;
};

class change_valet_turn_t final : public record_order_t {
public:
    int32_t first = 0, second = 0, third = 0;
};

class change_lv_t final : public record_order_t {
public:
    uint32_t unit_id = 0;
    int32_t level = 0;
    double hp = 0.0;
    double max_hp = 0.0;
    int32_t before = 0, after = 0;  // the level block: the levels before and after
    int32_t pinch = 0;
    int32_t kind = 0;  // the level result's kind
    uint8_t player = 0;
    uint8_t valet = 0;
    uint8_t first = 0;
    uint32_t spare = 0;
};

// A one-shot effect from a unit's rectangle to a unit's rectangle.
class singly_od final : public record_order_t {
public:
    int32_t effect = 0;
    uint32_t source = 0;
    rect_t place{};
    uint32_t target = 0;
    rect_t place2{};
    double delay = 0.0;
};

class actor_condition_t final : public record_order_t {
public:
    uint32_t target = 0;
    std::vector<int32_t> granted;  // the passive-32 ids
    std::vector<int32_t> kinds;    // the held kinds, sorted, no duplicates
};

class change_aura_t final : public record_order_t {
public:
    uint32_t unit_id = 0;
    aura_t aura;
    uint8_t on = 0;
};

class del_unit_actor_t final : public record_order_t {
public:
    uint32_t unit_id = 0;
    uint64_t spare = 0;
};

class discard_t : public record_order_t {
public:
    std::vector<std::shared_ptr<unit::object_t>> objects;
};

class waited_discard_t final : public discard_t {
public:
    // Unit form for the unit, the object moved in.
    waited_discard_t(const unit::unit_t& unit, double wait, std::shared_ptr<unit::object_t>&& object);
    double wait = 0.0;
};

}  // namespace dunvel::battle::act
