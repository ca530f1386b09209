// The motion table "btMotion": for each motion id and figure variant, the
// script of timed parts that shows an action (motion_parts.h). The file is
// one tagged-value document: a map from the motion id (decimal text) to a map
// from the variant (decimal text, "0" serves every figure without its own) to
// the entry list: an optional number, the figure motion's name, then items.
// An item is a list whose first element is the part code:
//
//   bits 0-7    kind: 1-30 a part kind, 0x80 the end marker
//   bits 8-12   time base (0x100 ... 0x1000); any of them makes a time item
//   bits 16-26  schedule selectors and part options
//
// A time item sets the current time base and time for the items after it;
// the end marker records them; a part item is made into one part per
// selected schedule at the current base and time.
//
// The table is read once, on first use, and kept until the process ends; a
// missing or bad file leaves it empty without a word, and nothing is retried.
// Main thread only.
#pragma once

#include "battle/orders/motion_parts.h"
#include "engine/string.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace kdl {
class node_t;
}

namespace dunvel::battle::act {

// Time base -> time -> the parts there, in file order.
using part_schedule_t = std::map<uint32_t, std::map<double, std::vector<std::shared_ptr<part_t>>>>;

struct motion_script_t {
    string_t name;  // upper case; empty without one
    uint32_t end_flags = 0;
    double end_time = 0.0;
    uint32_t end_base = 0;
    part_schedule_t common;
    part_schedule_t hooked;
    part_schedule_t overridden;
    part_schedule_t plain;
    part_schedule_t user_moved;
    part_schedule_t user_unmoved;
    uint8_t has_emit = 0;
    uint8_t has_damage = 0;
    uint8_t has_valets_flash = 0;
    int32_t number = 0;
};

// Ordered by the variant first, then by the motion id, both unsigned.
struct motion_key_t {
    uint32_t id = 0;
    uint32_t variant = 0;
    friend bool operator<(const motion_key_t& a, const motion_key_t& b) {
        return a.variant != b.variant ? a.variant < b.variant : a.id < b.id;
    }
};
using motion_table_t = std::map<motion_key_t, motion_script_t>;

// The table, read on the first call.
motion_table_t& motion_table();
// Empties the table and lets the next call of motion_table read the file again.
void reset_motion_table();

// The script of (id, variant), else that of (id, 0); null when neither exists.
const motion_script_t* find_motion(uint32_t id, uint32_t variant);

// Reads a document's entries into `table`, merging entries whose key pair is
// there already. A root that is no map reads nothing.
void parse_motion_document(motion_table_t& table, std::span<const uint8_t> bytes);
// The same on a document already read.
void parse_motion_root(motion_table_t& table, const kdl::node_t& root);

// The first of 0x100, 0x200, 0x400, 0x800, 0x1000 set in `bits` that differs
// from `current`; 0 when there is none.
uint32_t next_time_base(uint32_t bits, uint32_t current);

// A part's place on the action's timeline for its time base and time.
double resolve_time(const timing_t& timing, uint32_t base, double t);

// The parameters of one item: the elements after the code, and the code's
// flag bits.
struct part_params_t {
    std::span<const kdl::node_t> values;
    uint32_t flags = 0;
};

// Makes a part of `kind` from the parameters into `schedule` at (base, time)
// and records its three queries in the script's bytes; kinds outside the
// table make nothing.
void make_part(part_schedule_t& schedule, uint32_t kind, uint32_t base, const part_params_t& params,
               motion_script_t& script, double time);

// A part of `kind` made from the parameters; null for a kind outside the table.
std::shared_ptr<part_t> new_part(uint32_t kind, const part_params_t& params);

}  // namespace dunvel::battle::act
