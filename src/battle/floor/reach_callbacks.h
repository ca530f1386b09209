// The callbacks the reach and target code hands to the passive and
// floor-object walks. Passive callbacks answer true to end the walk;
// "continues" means they answer false. Each holds references to its
// creator's variables.
//
//   passive_w_bit8           true when w has bit 8
//   or_passive_w             ORs w into a flag word; continues
//   clear_blocked_actions    clears action-mask bits by w's two low bytes; continues
//   clear_blocked_actions_b  the same, also byte 0 bit 0x02 by w bit 0x02
//   passive_w_bit1           true when w has bit 1 (0x02)
//   target_passive_note      hands the record and a value to a note routine; continues
//   passive_id_match(_b)     w equal to an id: stores i1 and (i2 == 0) / (i2 != 0); true
//   target_passive_apply     hands the record and a value to a routine; continues
//   passive_check_b          forwards to a checker
//   placement_blocker        floor object: false for a unit-kind object (kind 6..11)
//                            whose id is the captured id, else true
//
// Main thread only.
#pragma once

#include "battle/floor/lower.h"
#include "battle/floor/passive_values.h"

#include <array>
#include <cstdint>
#include <functional>

namespace dunvel::battle::logic {

struct passive_w_bit8 {
    bool operator()(const info::passiveinf_t& row) const { return (passive_w(row) & 0x100) != 0; }
};

struct or_passive_w {
    uint32_t& flags;
    bool operator()(const info::passiveinf_t& row) const {
        flags |= static_cast<uint32_t>(passive_w(row));
        return false;
    }
};

// The action mask's byte 0 loses 0x08, 0x10, 0x20 as w's low byte holds
// them; byte 1 loses 0x01, 0x02, 0x04, 0x08 as w's next byte holds them.
void clear_action_bits(std::array<uint8_t, 2>& mask, int32_t w, bool with_bit1);

struct clear_blocked_actions {
    std::array<uint8_t, 2>& mask;
    bool operator()(const info::passiveinf_t& row) const {
        clear_action_bits(mask, passive_w(row), false);
        return false;
    }
};

struct clear_blocked_actions_b {
    std::array<uint8_t, 2>& mask;
    bool operator()(const info::passiveinf_t& row) const {
        clear_action_bits(mask, passive_w(row), true);
        return false;
    }
};

struct passive_w_bit1 {
    bool operator()(const info::passiveinf_t& row) const { return (passive_w(row) & 0x02) != 0; }
};

using passive_note_fn = std::function<void(const info::passiveinf_t&, int32_t)>;

struct target_passive_note {
    const passive_note_fn& note;
    int32_t value;
    bool operator()(const info::passiveinf_t& row) const {
        if (note) note(row, value);
        return false;
    }
};

struct passive_id_match {
    int32_t id;
    int32_t& first;
    bool& second_clear;
    bool operator()(const info::passiveinf_t& row) const {
        if (passive_w(row) != id) return false;
        first = passive_i(row, 1);
        second_clear = passive_i(row, 2) == 0;
        return true;
    }
};

struct passive_id_match_b {
    int32_t id;
    int32_t& first;
    bool& second_set;
    bool operator()(const info::passiveinf_t& row) const {
        if (passive_w(row) != id) return false;
        first = passive_i(row, 1);
        second_set = passive_i(row, 2) != 0;
        return true;
    }
};

struct target_passive_apply {
    const passive_note_fn& apply;
    int32_t value;
    bool operator()(const info::passiveinf_t& row) const {
        if (apply) apply(row, value);
        return false;
    }
};

struct passive_check_b {
    const std::function<bool(const info::passiveinf_t&)>& check;
    bool operator()(const info::passiveinf_t& row) const { return check && check(row); }
};

struct placement_blocker {
    uint32_t id;
    bool operator()(const unit::lower_t& object) const {
        const int32_t kind = object.info() ? object.info().type() : 0;
        return !(kind >= 6 && kind <= 11 && object.id() == id);
    }
};

}  // namespace dunvel::battle::logic
